// The planner's common checks and dispatch, the texts the window shares with
// it, and the masked, shell-quoted command line the log shows.
#include "dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "strutil.h"

namespace dump {

using config::Driver;

namespace {

// Oracle is asked for a name and not for a choice of file, in line with plan(), which doesn't look
// for its dump on this machine.
std::string_view file_message(const Request& r) {
    if (r.driver == Driver::Oracle) return "Enter the dump file's name";
    return r.restore ? "Choose the dump to restore" : "Choose where to save the dump";
}

bool is_mysql_family(Driver d) { return d == Driver::MySql || d == Driver::MariaDb; }

// psql and sqlite3 read a script line by line as C strings, so a NUL ends
// its line for them, and what the guards read past it is not what runs:
// the refusal naming where the first one stands, or nothing.
std::expected<std::optional<std::string>, std::string> nul_in_script(const std::filesystem::path& path) {
    // These live outside the callback because a line may run on from one piece into the next.
    std::uint64_t line = 1, column = 1;
    std::optional<std::string> found;
    auto read = read_pieces(path, [&](std::string_view piece) {
        for (char c : piece) {
            if (c == '\0') {
                found = "Line " + std::to_string(line) + ", column " + std::to_string(column) + " of " +
                        path.string() +
                        " holds a NUL character, where the client would stop reading the line: take it out of the "
                        "script to restore it.";
                return false;
            }
            if (c == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                // UTF-8 continuation bytes (10xxxxxx) don't move the column, so it counts
                // characters. In a line starting with é (C3 A9) and then a NUL, only C3 counts and
                // the NUL is reported at column 2.
                ++column;
            }
        }
        return true;
    });
    // Three outcomes leave here: an error if the file couldn't be read, a message if it holds a
    // NUL, and an empty optional if it doesn't.
    if (!read) return std::unexpected(read.error());
    return found;
}

}  // namespace

// Checks run from the cheapest to the one that reads the whole script, and the first that fails
// supplies the message. Only a request that passes them all reaches its driver's planner.
std::expected<std::vector<Step>, std::string> plan(const Request& r, const config::ConnectionConfig& connection,
                                                   const Toolkit& tools, const std::filesystem::path& private_dir,
                                                   const db::credentials::Env& env) {
    // The window refuses it too; a job started any other way stops here.
    if (r.restore && connection.read_only) return std::unexpected(std::string("The connection is read-only"));
    // A view into r.file, so a name made of spaces counts as empty here and surrounding spaces
    // never reach the path.
    const std::string_view file = strutil::trim(r.file);
    if (file.empty()) return std::unexpected(std::string(file_message(r)));
    std::filesystem::path path = db::credentials::expand_home(file, env);
    // Oracle is left out, so its file name isn't required to exist here.
    if (r.restore && r.driver != Driver::Oracle) {
        std::error_code ec;
        // The error_code form reports through ec instead of throwing. It follows symbolic links,
        // so a link to a script counts as a regular file below.
        const auto st = std::filesystem::status(path, ec);
        if (ec || !std::filesystem::exists(st)) return std::unexpected(path.string() + " doesn't exist");
        // A script (not an archive or a database file) is read for a NUL;
        // a FIFO is left alone, as reading it would take what it feeds.
        bool script = (r.driver == Driver::Postgres && !pg_archive(path)) || is_mysql_family(r.driver) ||
                      (r.driver == Driver::Sqlite && !sqlite_database(path));
        if (script && std::filesystem::is_regular_file(st)) {
            auto nul = nul_in_script(path);
            if (!nul) return std::unexpected(nul.error());
            // The outer star opens the expected, the inner one the optional inside it.
            if (*nul) return std::unexpected(std::move(**nul));
        }
    }
    std::string target(strutil::trim(r.target));
    // Sqlite is exempt because it restores into a file and has no database to name. A dump may
    // leave the target empty.
    if (r.restore && r.driver != Driver::Sqlite && target.empty())
        return std::unexpected("Enter the database to restore into");

    // Takes over path and target by move, so neither may be read after this line.
    const Checked c{r, connection, tools, std::move(path), std::move(target), env};
    switch (r.driver) {
    case Driver::Postgres: return plan_postgres(c);
    case Driver::MySql:
    case Driver::MariaDb: return plan_mysql(c);
    case Driver::Sqlite: return plan_sqlite(c);
    case Driver::MsSql: return plan_mssql(c);
    case Driver::Oracle: return plan_oracle(c, private_dir);
    case Driver::Snowflake:
    case Driver::Odbc:
    case Driver::DuckDb:
    // These drivers have no planner; they leave the switch for the message from unsupported().
    case Driver::MongoDb: break;
    }
    // The fallback text serves only a driver value that unsupported() has no message for.
    return std::unexpected(unsupported(r.driver).value_or("This connection can't be dumped here."));
}

// Gives up to `max` bytes, fewer if the file is shorter. An empty string means nothing was there
// to read, whereas nullopt means the file couldn't be opened or read.
std::optional<std::string> file_head(const std::filesystem::path& path, std::size_t max) {
    // Opened without blocking: a FIFO or device named as the dump must not
    // hold the planner up.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string buf(max, '\0');
    std::size_t got = 0;
    bool failed = false;
    // One read may return less than asked for, so the loop goes on until the buffer is full or the
    // file ends. A signal's EINTR is retried and not taken as a failure.
    while (got < max) {
        ssize_t n = ::read(fd, buf.data() + got, max - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Checked after the close, so the descriptor is released on this path too.
    if (failed) return std::nullopt;
    // Cuts off the unread zero bytes, which would otherwise look like content of the file.
    buf.resize(got);
    return buf;
}

std::string describe_scope(const Request& r) {
    if (auto* s = std::get_if<scope::Schema>(&r.scope)) return "schema " + s->name;
    if (auto* t = std::get_if<scope::Table>(&r.scope)) {
        // In the MySQL family a schema and a database are the same thing, so only the table is
        // named. Elsewhere the result reads like "table public.users".
        if (is_mysql_family(r.driver) || t->schema.empty()) return "table " + t->name;
        return "table " + t->schema + "." + t->name;
    }
    return r.database;
}

// nullopt means that plan() has a planner for the driver, so the two switches must be changed
// together.
std::optional<std::string> unsupported(Driver driver) {
    switch (driver) {
    case Driver::Snowflake: return "Snowflake has no dump tool. To copy a database, use CREATE DATABASE \u2026 CLONE.";
    case Driver::Odbc: return "ODBC connections can't be dumped here: use the database's own tools.";
    case Driver::DuckDb:
        return "DuckDB files can't be dumped here: run EXPORT DATABASE 'folder' in a console (and IMPORT DATABASE to "
               "restore).";
    case Driver::MongoDb:
        // Debian has no package of these tools, so no install command is given.
        return "MongoDB databases can't be dumped here yet: use mongodump and mongorestore.";
    default: return std::nullopt;
    }
}

std::string with_extension(std::string_view file, std::string_view extension) {
    // Left alone, as adding an extension to a blank name would make up a file name nobody entered.
    if (strutil::is_blank(file)) return std::string(file);
    std::filesystem::path p{std::string(file)};
    // Only the last extension is dropped or replaced: `a.tar.gz` with "sql" becomes `a.tar.sql`.
    // The extension may be given with or without its point.
    if (extension.empty()) p.replace_extension();
    else p.replace_extension(std::string(extension));
    return p.string();
}

// Turns a database name into one usable as a single file name: `a/b:c` becomes `a_b_c`. A blank
// one becomes "dump".
std::string sanitize(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == '/' || c == ':' || c == '\\') c = '_';
    if (strutil::is_blank(out)) return "dump";
    return out;
}

std::vector<std::string> secrets(const config::ConnectionConfig& connection) {
    std::vector<std::string> out;
    if (!connection.password.empty()) out.push_back(connection.password);
    if (!connection.ssh.secret.empty()) out.push_back(connection.ssh.secret);
    // A connection string may carry the password in a quoted form that the plain one wouldn't
    // match, so both are listed when they differ.
    if (connection.driver == Driver::MsSql && !connection.password.empty()) {
        std::string quoted = cs_value(connection.password);
        if (quoted != connection.password) out.push_back(std::move(quoted));
    }
    return out;
}

std::string redact(std::string_view text, const std::vector<std::string>& secrets) {
    // Points into the caller's vector, so sorting copies no secret. The size test also keeps out
    // an empty string, which find would match at the same place forever.
    std::vector<const std::string*> order;
    for (auto& s : secrets)
        if (s.size() > 2) order.push_back(&s);
    // Longest first, so no part of a secret that holds another is left.
    std::ranges::stable_sort(order, [](auto* a, auto* b) { return a->size() > b->size(); });
    std::string out(text);
    for (const std::string* s : order) {
        std::string next;
        std::size_t from = 0;
        // The search goes on behind each match and the result is built in `next`, so a mask just
        // written isn't searched again for the same secret.
        for (std::size_t at; (at = out.find(*s, from)) != std::string::npos; from = at + s->size()) {
            next.append(out, from, at - from);
            next += mask;
        }
        // Adds what follows the last match, or the whole text if there was none.
        next.append(out, from);
        out = std::move(next);
    }
    return out;
}

std::string shell_word(std::string_view word) {
    auto plain = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-_=./:,@%+").find(static_cast<char>(c)) != std::string_view::npos;
    };
    // An empty word must be quoted as '', or the argument would vanish from the line.
    if (!word.empty() && std::ranges::all_of(word, plain)) return std::string(word);
    std::string out = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // written and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::vector<std::string> command_line(const std::vector<std::string>& args, const std::vector<std::string>& secrets) {
    std::vector<std::string> out;
    out.reserve(args.size());
    // Masking must come first: quoting rewrites a secret that holds a single quote, and redact
    // would no longer find it.
    for (auto& a : args) out.push_back(shell_word(redact(a, secrets)));
    return out;
}

std::string shown_command(const Step& step, const std::vector<std::string>& secrets) {
    // Only the program's file name is shown. A path without one, such as one ending in a slash, is
    // shown whole.
    std::string line = step.program.has_filename() ? strutil::lossy_utf8(step.program.filename().native())
                                                   : step.program.string();
    for (auto& word : command_line(step.args, secrets)) line += " " + word;
    // The step's input and output files are written as shell redirections, quoted like any other
    // word.
    if (step.input) line += " < " + shell_word(step.input->string());
    if (step.output) line += " > " + shell_word(step.output->string());
    return line;
}

}  // namespace dump
