// SQLite: sqlite3 against the connection's own database file, copying it
// with .backup and .restore or writing and reading SQL text.
#include <algorithm>

#include "dump.h"
#include "strutil.h"

namespace dump {

std::string sqlite_arg(std::string_view text) {
    if (text.find('\'') == std::string_view::npos) return "'" + std::string(text) + "'";
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    return out + "\"";
}

bool sqlite_database(const std::filesystem::path& path) {
    auto head = file_head(path, 16);
    return head && *head == std::string_view("SQLite format 3\0", 16);
}

std::expected<std::vector<Step>, std::string> plan_sqlite(const Checked& c) {
    const Request& r = c.request;
    const auto db_text = strutil::trim(c.connection.path);
    if (db_text.empty()) return std::unexpected("The connection has no database file");
    const std::string db = db::credentials::expand_home(db_text, c.env).string();
    // sqlite3 reads options after the database too and takes no "--".
    if (db.starts_with('-'))
        return std::unexpected("The database file " + db + " starts with \"-\", which sqlite3 would take for an "
                               "option: give its full path in the connection");
    const std::string timeout = ".timeout " + std::to_string(std::max<std::uint64_t>(c.connection.busy_timeout_ms, 1000));
    const std::string file = c.path.string();

    Step s;
    if (r.restore) {
        s.label = "Restoring " + file + " into " + db;
        s.program = c.tools.folder / c.tools.client;
        if (sqlite_database(c.path)) {
            s.args = {"-bail", "-cmd", timeout, db, ".restore " + sqlite_arg(file)};
        } else {
            // The script is read as sqlite3 input, where dot-commands such as
            // .shell would run too: safe mode refuses most of them, and the
            // scan the rest (.trace and .testcase write files even so).
            auto found = sqlite_command(c.path);
            if (!found) return std::unexpected(found.error());
            if (*found)
                return std::unexpected("Line " + std::to_string((*found)->line) + " of " + file +
                                       " holds the sqlite3 command " + (*found)->name +
                                       ", which could reach this machine's files: take it out of the script to "
                                       "restore it.");
            s.args = {"-bail", "-safe", "-cmd", timeout, db};
            s.input = c.path;
            s.scan = ScriptScan::Sqlite;
        }
        return std::vector<Step>{std::move(s)};
    }

    s.program = c.tools.folder / c.tools.dump;
    s.args = {"-bail", "-readonly", "-cmd", timeout, db};
    std::string command = r.content == Content::StructureOnly ? ".schema"
                          : r.content == Content::DataOnly    ? ".dump --data-only"
                                                              : ".dump";
    s.label = "Dumping " + db + " to " + file;
    if (auto* t = std::get_if<scope::Table>(&r.scope)) {
        s.args.push_back(command + " " + sqlite_arg(t->name));
        s.output = c.path;
        s.label = "Dumping table " + t->name + " to " + file;
    } else if (r.sqlite_format == SqliteFormat::Script) {
        s.args.push_back(command);
        s.output = c.path;
    } else {
        s.args.push_back(".backup " + sqlite_arg(file));
    }
    return std::vector<Step>{std::move(s)};
}

}  // namespace dump
