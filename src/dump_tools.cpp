// Finding the engines' dump tools: the folders searched, the version each
// dump tool reports, and the search on a thread of its own.
//
// Only the folder the user chose, PATH and the places packages and
// installers use are searched: a program that was merely downloaded (say
// into ~/Downloads) is never started unless the user picks its folder.
#include <algorithm>
#include <thread>

#include "dump.h"
#include "platform/child.h"
#include "strutil.h"

namespace dump {

using config::Driver;

namespace {

// Program names of one tool family, to be joined to a folder. The views point at string literals,
// so they stay valid after the vector holding the set is gone.
struct ToolSet {
    std::string_view dump, restore, client;
};

// The order within a driver is a preference: find_tools takes the first set whose dump program is
// present in a folder. MySQL and MariaDB each accept the other's tools as second choice.
// SqlPackage is listed in two spellings because file names can be case-sensitive. An empty list
// means no known tool, which find_tools turns into an error.
std::vector<ToolSet> tool_sets(Driver d) {
    switch (d) {
    case Driver::Postgres: return {{"pg_dump", "pg_restore", "psql"}};
    case Driver::Sqlite: return {{"sqlite3", "sqlite3", "sqlite3"}};
    case Driver::MySql: return {{"mysqldump", "mysql", "mysql"}, {"mariadb-dump", "mariadb", "mariadb"}};
    case Driver::MariaDb: return {{"mariadb-dump", "mariadb", "mariadb"}, {"mysqldump", "mysql", "mysql"}};
    case Driver::Oracle: return {{"expdp", "impdp", "impdp"}};
    case Driver::MsSql: return {{"sqlpackage", "sqlpackage", "sqlpackage"}, {"SqlPackage", "SqlPackage", "SqlPackage"}};
    default: return {};
    }
}

// Links are followed, so a link to a regular file counts, while a folder with its execute bit set
// doesn't.
bool executable(const std::filesystem::path& p) {
    std::error_code ec;
    auto st = std::filesystem::status(p, ec);
    if (ec || !std::filesystem::is_regular_file(st)) return false;
    using std::filesystem::perms;
    // One execute bit of the three is enough. That doesn't prove this user may run the file, so
    // callers still have to handle a failed start.
    return (st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

// Runs the program with stdin on the null device and returns what it wrote
// to standard output (standard error is read and dropped); nothing when it
// can't be started. Waits for it to end.
std::optional<std::string> output_of(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     bool telemetry_off) {
    // Always a path, never a name to look up in PATH.
    std::string prog = program.string();
    // A bare name such as "psql" becomes "./psql", since a name without a slash would be looked up
    // in PATH.
    if (prog.find('/') == std::string::npos) prog = "./" + prog;
    platform::child::Command c{.argv = {prog}};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    if (telemetry_off) c.env = {"DACFX_TELEMETRY_OPTOUT=1"};
    // The exit status isn't looked at here, so text in the result doesn't mean the program
    // succeeded.
    auto ran = platform::child::run(c);
    if (!ran) return std::nullopt;
    return std::move(ran->out);
}

// Splits at runs of white space. Leading, trailing and repeated spaces give no empty words.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && strutil::is_space(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !strutil::is_space(line[i])) ++i;
        if (i > start) out.emplace_back(line.substr(start, i - start));
    }
    return out;
}

bool starts_with_digit(std::string_view w) { return !w.empty() && w[0] >= '0' && w[0] <= '9'; }

// The version word of the first line that isn't blank.
std::string version_from(std::string_view text, bool mysql_family) {
    // The views below point into this copy, so it has to stay a named local for as long as they
    // are used.
    const std::string all = strutil::lossy_utf8(text);
    std::string_view rest = all;
    std::vector<std::string> ws;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!strutil::is_blank(line)) {
            ws = words(line);
            break;
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    std::string version;
    // In this family's output the version is the word right after "Ver", "Distrib" or "from". Only
    // the first of these words on the line is tried: if no digit follows it, the version stays
    // empty. A trailing comma is cut below, so "1.2.3," becomes "1.2.3".
    if (mysql_family) {
        auto key = std::ranges::find_if(ws, [](auto& w) { return w == "Ver" || w == "Distrib" || w == "from"; });
        if (key != ws.end() && key + 1 != ws.end() && starts_with_digit(*(key + 1))) version = *(key + 1);
    } else {
        // Elsewhere the first word starting with a digit is taken: in "pg_dump (PostgreSQL) 14.5"
        // that is "14.5".
        auto it = std::ranges::find_if(ws, [](auto& w) { return starts_with_digit(w); });
        if (it != ws.end()) version = *it;
    }
    while (version.ends_with(',')) version.pop_back();
    return version;
}

std::string_view version_arg(Driver d) {
    switch (d) {
    case Driver::Sqlite: return "-version";
    case Driver::MsSql: return "/Version";
    default: return "--version";
    }
}

}  // namespace

// Returns the programs that can't be run from the toolkit's folder, empty when the job can start.
// A restore needs both the restore and the client program, a dump only the dump program.
std::vector<std::string> Toolkit::missing(bool restore_job) const {
    std::vector<std::string_view> needed;
    if (restore_job) needed = {restore, client};
    else needed = {dump};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < needed.size(); ++i) {
        // Several sets use one program for both roles, such as sqlite3, which is then checked and
        // reported once.
        if (i > 0 && needed[i] == needed[i - 1]) continue;
        if (!executable(folder / needed[i])) out.emplace_back(needed[i]);
    }
    return out;
}

std::vector<std::filesystem::path> glob_dirs(std::string_view pattern) {
    const auto star = pattern.find('*');
    if (star == std::string_view::npos) return {std::filesystem::path(std::string(pattern))};
    const std::string_view before = pattern.substr(0, star);
    const auto slash = before.rfind('/');
    // With the slash at position 0 the text before it is empty, so the root has to be named
    // outright.
    std::filesystem::path folder = slash == std::string_view::npos ? "."
                                   : slash == 0                     ? "/"
                                                                    : std::string(before.substr(0, slash));
    const std::string_view prefix = slash == std::string_view::npos ? before : before.substr(slash + 1);
    std::string_view after = pattern.substr(star + 1);
    const auto next = after.find('/');
    const std::string_view suffix = after.substr(0, next);
    const std::string_view tail = next == std::string_view::npos ? std::string_view() : after.substr(next + 1);

    std::vector<std::filesystem::path> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // A folder that is absent or can't be read is no error, just a place with no matches.
    if (ec) return {};
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // The converted name serves only for matching. The path returned is the entry's own, so
        // unusual bytes in it survive.
        const std::string name = strutil::lossy_utf8(it->path().filename().native());
        if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
        std::error_code dir_ec;
        // Only the matched entry is checked, not the tail added to it; find_tools finds out
        // whether a program is there.
        if (!std::filesystem::is_directory(it->path(), dir_ec)) continue;
        found.push_back(tail.empty() ? it->path() : it->path() / std::string(tail));
    }
    // Descending: of numbered folders of one width the highest comes first.
    std::ranges::sort(found, std::greater<>());
    return found;
}

// The order of this list is the order of preference: the chosen folder, PATH, ORACLE_HOME, the
// usual install places, then folders under home. find_tools relies on the chosen folder coming
// first.
std::vector<std::filesystem::path> search_dirs(const std::optional<std::string>& tools_folder,
                                               const db::credentials::Env& env) {
    std::vector<std::filesystem::path> dirs;
    if (tools_folder) dirs.emplace_back(*tools_folder);
    if (auto path = env.get("PATH")) {
        std::string_view rest = *path;
        // An empty entry would mean the current folder, which is never a
        // place to start programs from.
        while (true) {
            auto colon = rest.find(':');
            auto entry = rest.substr(0, colon);
            if (!entry.empty()) dirs.emplace_back(std::string(entry));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (auto home = env.get_nonempty("ORACLE_HOME")) {
        dirs.push_back(std::filesystem::path(*home) / "bin");
        dirs.emplace_back(*home);
    }
    for (const char* pattern :
         {"/usr/bin", "/usr/local/bin", "/usr/lib/postgresql/*/bin", "/opt/mssql-tools*/bin", "/usr/local/sqlpackage",
          "/opt/sqlpackage", "/opt/oracle/instantclient*", "/usr/local/oracle/instantclient*",
          "/usr/local/instantclient*"})
        for (auto& d : glob_dirs(pattern)) dirs.push_back(std::move(d));
    // SqlPackage and Instant Client come as archives, often unpacked at home.
    if (env.home)
        for (const char* pattern : {".dotnet/tools", "sqlpackage", "instantclient*", "oracle/instantclient*"})
            for (auto& d : glob_dirs((*env.home / pattern).string())) dirs.push_back(std::move(d));

    // Of equal paths the first is kept, so a folder holds its best place and its tools aren't
    // started twice. Paths are compared as written: two links to one folder both stay.
    std::vector<std::filesystem::path> out;
    for (auto& d : dirs)
        if (std::ranges::find(out, d) == out.end()) out.push_back(std::move(d));
    return out;
}

// The leading number of a version: "14.5" gives 14. Text without a leading digit gives 0, which
// find_tools sorts last.
std::uint32_t major(std::string_view version) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    for (; i < version.size() && version[i] >= '0' && version[i] <= '9'; ++i) {
        n = n * 10 + static_cast<std::uint64_t>(version[i] - '0');
        // Checked after each digit, so the 64-bit sum can't overflow: 4294967296 is one too large
        // for the result and gives 0.
        if (n > UINT32_MAX) return 0;
    }
    return i == 0 ? 0 : static_cast<std::uint32_t>(n);
}

// Walks the folders in order, probing the tools it finds, and returns one toolkit. Folder order
// outranks set order: a second-choice set in an earlier folder beats the first choice in a later
// one.
std::expected<Toolkit, std::string> find_tools(Driver driver, const std::optional<std::string>& tools_folder,
                                               const db::credentials::Env& env) {
    const auto sets = tool_sets(driver);
    const bool mysql_family = driver == Driver::MySql || driver == Driver::MariaDb;
    const std::optional<std::filesystem::path> chosen =
        tools_folder ? std::optional<std::filesystem::path>(*tools_folder) : std::nullopt;
    std::vector<Toolkit> found;
    for (const auto& dir : search_dirs(tools_folder, env)) {
        auto set = std::ranges::find_if(sets, [&](const ToolSet& s) { return executable(dir / s.dump); });
        if (set != sets.end()) {
            Toolkit t{dir, {}, set->dump, set->restore, set->client};
            // Oracle's tool isn't started here, so its version stays empty.
            if (driver != Driver::Oracle) {
                // A tool that can't be started is still kept, with an empty version.
                if (auto out = output_of(dir / t.dump, {std::string(version_arg(driver))}, true))
                    t.version = version_from(*out, mysql_family);
            }
            // Support for \restrict is read from psql's own help text rather than worked out from
            // a version number.
            if (driver == Driver::Postgres && executable(dir / t.client)) {
                auto help = output_of(dir / t.client, {"--help=commands"}, false);
                t.psql_restrict = help && help->find("\\restrict") != std::string::npos;
            }
            if (mysql_family) {
                auto out = output_of(dir / t.dump, {"--version"}, false);
                // The name alone doesn't settle it: a program called mysqldump may be MariaDB's,
                // and then its version line says so.
                t.mariadb = t.dump.starts_with("mariadb") || (out && out->find("MariaDB") != std::string::npos);
                if (executable(dir / t.client)) {
                    auto help = output_of(dir / t.client, {"--help"}, false);
                    t.sandbox = help && help->find("--sandbox") != std::string::npos;
                }
            }
            found.push_back(std::move(t));
        }
        // A chosen folder that holds a tool ends the search, for PostgreSQL too. One without a
        // tool doesn't: the other folders are tried next.
        if (chosen && dir == *chosen && !found.empty()) break;
        // PostgreSQL goes on through all folders, because several versions are often installed
        // side by side and pg_dump refuses a server of a newer major version than its own.
        if (driver != Driver::Postgres && !found.empty()) break;
    }
    if (found.empty()) {
        std::vector<std::string> names;
        for (auto& s : sets) names.emplace_back(s.dump);
        if (names.empty()) return std::unexpected(unsupported(driver).value_or("No dump tool is known for this engine."));
        return std::unexpected(strutil::join(names, " or ") + " wasn't found.");
    }
    // The highest major version wins unless the user's folder supplied the tool. The sort is
    // stable, so 14.2 in an earlier folder stays ahead of 14.5 in a later one.
    if (driver == Driver::Postgres && !(chosen && found.front().folder == *chosen))
        std::ranges::stable_sort(found, [](const Toolkit& a, const Toolkit& b) { return major(a.version) > major(b.version); });
    return std::move(found.front());
}

// Returns at once; the result arrives in the slot. The thread is detached and owns all it uses,
// and its share of the slot keeps the mutex alive even if the caller lets go first.
void search_in_background(Driver driver, std::optional<std::string> tools_folder, std::shared_ptr<ToolSlot> slot,
                          std::function<void()> done) {
    {
        std::lock_guard lock(slot->mutex);
        // Emptied before the thread starts, so that a reader can't take an earlier search's result
        // for this one's.
        slot->result.reset();
    }
    std::thread([driver, folder = std::move(tools_folder), slot = std::move(slot), done = std::move(done)] {
        std::expected<Toolkit, std::string> result = std::unexpected(std::string());
        try {
            // An exception leaving a thread's function would end the whole process, so it is
            // turned into an error result.
            result = find_tools(driver, folder);
        } catch (const std::exception& e) {
            result = std::unexpected("Internal error (" + std::string(e.what()) + "); the operation didn't finish");
        }
        {
            std::lock_guard lock(slot->mutex);
            slot->result = std::move(result);
        }
        // Called on the search thread, after the result is stored and the lock released, so it may
        // lock the slot itself. It may be empty, and it must not throw, being outside the try.
        if (done) done();
    }).detach();
}

}  // namespace dump
