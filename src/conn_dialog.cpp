// The connection dialog's rules: tabs per engine, the Save rule, defaults on
// an engine switch, the status lines of the password sources, and the texts
// the pages derive from the working copy. Nothing here draws.
#include "conn_dialog.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "db/mongo.h"
#include "db/mycnf.h"
#include "db/odbc.h"
#include "db/pgpass.h"
#include "db/sftoml.h"
#include "db/tns.h"
#include "app/prompt.h"

namespace conn_dialog {

using config::AuthSource;
using config::Driver;
using db::credentials::is_blank;
using db::credentials::trim;

namespace {

constexpr std::string_view kLoopback = "localhost";

bool filled(std::string_view s) { return !is_blank(s); }

bool file_engine(Driver d) { return d == Driver::Sqlite || d == Driver::DuckDb; }
// Decides which engines get two tabs in fix_page and no proposed host in switch_defaults.
// Snowflake belongs here although can_save may still ask for its host, because localhost is never
// a useful proposal for it.
bool serverless(Driver d) { return file_engine(d) || d == Driver::Snowflake || d == Driver::Odbc; }

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for non-ASCII bytes.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

}  // namespace

// The alias is read from the member config because c has already been moved from. Members are
// initialised in declaration order, so config has to stay declared before use_tns.
ConnDialog::ConnDialog(config::ConnectionConfig c, bool new_connection)
    : config(std::move(c)), is_new(new_connection), use_tns(filled(config.oracle_tns_alias)) {}

// The set of pages per engine must agree with fix_page, which moves the user off a page that has
// no tab here. A new engine needs a case in this switch, otherwise it ends up with no tabs.
std::vector<form::Tab> tab_list(Driver d) {
    const std::string general = "\U0001F5A7", ssl = "\U0001F512", ssh = "\U0001F5A5", options = "\u2699",
                      advanced = "\U0001F527", file = "\U0001F5C4";
    auto tab = [](const std::string& icon, Page p, const char* label) {
        return form::Tab{icon, static_cast<int>(p), label};
    };
    switch (d) {
        case Driver::Postgres:
            return {tab(general, Page::General, "General"), tab(ssl, Page::SslTls, "SSL / TLS"),
                    tab(ssh, Page::Ssh, "SSH"), tab(options, Page::Options, "Options"),
                    tab(advanced, Page::Advanced, "Advanced")};
        case Driver::MySql:
        case Driver::MariaDb:
        case Driver::Oracle:
        case Driver::MsSql:
        case Driver::MongoDb:
            return {tab(general, Page::General, "General"), tab(ssl, Page::SslTls, "SSL / TLS"),
                    tab(ssh, Page::Ssh, "SSH"), tab(options, Page::Options, "Options")};
        case Driver::Sqlite:
        case Driver::Snowflake:
        case Driver::Odbc:
        case Driver::DuckDb: return {tab(file, Page::General, "General"), tab(options, Page::Options, "Options")};
    }
    return {};
}

// Keeps the current page across an engine switch when the new engine has it, and otherwise falls
// back to General. Advanced survives only for PostgreSQL, so Advanced with MySQL gives General,
// and SSH with SQLite does too. General and Options exist for every engine and pass through
// unchanged.
Page fix_page(Page page, Driver d) {
    const bool two_tabs = serverless(d);
    if (two_tabs && page == Page::SslTls) return Page::General;
    if (page == Page::Advanced && d != Driver::Postgres) return Page::General;
    if (page == Page::Ssh && two_tabs) return Page::General;
    return page;
}

// Tests only that the fields an engine can't do without are not blank; passwords and files are not
// looked at. A PostgreSQL record with host db1 and no user is refused with a pgpass file but
// accepted with Kerberos. MongoDB needs no user, as an empty one means no sign-in.
bool can_save(const config::ConnectionConfig& c) {
    switch (c.driver) {
        case Driver::Sqlite:
        case Driver::DuckDb: return filled(c.path);
        case Driver::Odbc: return filled(c.odbc_connection_string);
        case Driver::MongoDb: return filled(c.host) || filled(c.mongo_uri);
        case Driver::Snowflake:
            // The connections.toml entry brings the account and user itself, so nothing has to be
            // typed. The other Snowflake sign-ins fall through to the host and user test below.
            if (c.snowflake_auth == config::SnowflakeAuth::ConnectionsToml) return true;
            [[fallthrough]];
        default:
            // An option file or login path can name the user and a Kerberos ticket identifies one,
            // so a blank user is fine with these three. The remaining sources need it typed.
            return filled(c.host) && (c.auth == AuthSource::OptionFile || c.auth == AuthSource::LoginPath ||
                                      c.auth == AuthSource::Kerberos || filled(c.user));
    }
}

// Engines without a port of their own share 5432. That value is also in the list switch_defaults
// recognises, so going from PostgreSQL through SQLite to MySQL still ends at 3306.
std::uint16_t default_port(Driver d) {
    switch (d) {
        case Driver::MySql:
        case Driver::MariaDb: return 3306;
        case Driver::Oracle: return 1521;
        case Driver::MsSql: return 1433;
        case Driver::MongoDb: return 27017;
        case Driver::Snowflake: return 443;
        default: return 5432;
    }
}

namespace {

// Unlike config::whoami_user(), this returns nothing when neither variable holds a name, so
// switch_defaults can tell a real login name from the "postgres" fallback.
std::optional<std::string> login_name() {
    for (const char* name : {"USER", "USERNAME"})
        if (const char* v = std::getenv(name); v && !is_blank(v)) return std::string(v);
    return std::nullopt;
}

// Has to list every name admin_user can return. A name missing here would be taken for the user's
// own and stay in place on the next engine switch.
bool is_admin_user(std::string_view user) {
    return user == "postgres" || user == "root" || user == "sa" || user == "SYSTEM";
}

}  // namespace

std::string_view admin_user(Driver d) {
    switch (d) {
        case Driver::MySql:
        case Driver::MariaDb: return "root";
        case Driver::MsSql: return "sa";
        case Driver::Oracle: return "SYSTEM";
        default: return "postgres";
    }
}

// Expects c.driver to hold the new engine already. The previous engine isn't known, so a default
// is recognised by its value alone: port 3306 becomes 5432 on a switch to PostgreSQL, while 6000
// is kept.
void switch_defaults(config::ConnectionConfig& c) {
    for (std::uint16_t p : {443, 1433, 1521, 3306, 5432, 27017})
        if (c.port == p) {
            c.port = default_port(c.driver);
            break;
        }
    // Clears the names proposed for PostgreSQL and Oracle, so that the end of the function can
    // fill in the right one. Switching from PostgreSQL to Oracle turns "postgres" into "FREEPDB1";
    // switching to MySQL leaves the field empty.
    if (c.database == "postgres" || c.database == "FREEPDB1") c.database.clear();
    // The login name is every other engine's default user; on MongoDB an
    // empty user means no sign-in, so it starts without one. With no login
    // name known, each engine proposes its own administrator instead, and
    // another engine's one gives way to it.
    const std::optional<std::string> login = login_name();
    // With no login name, "sa" left from SQL Server counts as a proposal and becomes "SYSTEM" on
    // Oracle. With the login name ann, "sa" must have been typed and is kept.
    const bool proposed = c.user == config::whoami_user() || (!login && is_admin_user(c.user));
    const bool admin = c.driver == Driver::Postgres || c.driver == Driver::MySql || c.driver == Driver::MariaDb ||
                       c.driver == Driver::MsSql || c.driver == Driver::Oracle;
    if (c.driver == Driver::MongoDb) {
        if (proposed) c.user.clear();
    } else if (admin && (is_blank(c.user) || proposed)) {
        c.user = login ? *login : std::string(admin_user(c.driver));
    } else if (is_blank(c.user)) {
        // Reached by Snowflake, ODBC and the file engines, where only a blank user is filled and
        // an existing one is left alone.
        c.user = config::whoami_user();
    }
    // Returns before the host and database proposals below, which make sense only for a server. A
    // host cleared here comes back as localhost when a server engine is chosen later.
    if (serverless(c.driver)) {
        if (c.host == kLoopback) c.host.clear();
        return;
    }
    if (is_blank(c.host)) c.host = kLoopback;
    // MySQL, MariaDB, SQL Server and MongoDB get no proposal, so their database stays empty.
    if (is_blank(c.database)) {
        if (c.driver == Driver::Postgres) c.database = "postgres";
        else if (c.driver == Driver::Oracle) c.database = "FREEPDB1";
    }
}

std::span<const Driver> driver_order() {
    // The order on screen is independent of the enum's, so a new engine must be added here by
    // hand. The array is static because the returned span only points at it.
    static constexpr Driver order[] = {Driver::Postgres, Driver::MySql,  Driver::MariaDb, Driver::Oracle,
                                       Driver::MsSql,    Driver::Snowflake, Driver::Sqlite, Driver::DuckDb,
                                       Driver::MongoDb,  Driver::Odbc};
    return order;
}

std::string_view driver_label(Driver d) { return config::engine_label(d); }

// The sources an engine's sign-in choice may offer, with Password first wherever there are any.
// The file engines have no sign-in and get an empty span. The arrays are static so that the spans
// outlive the call.
std::span<const AuthSource> offered_sources(Driver d) {
    using A = AuthSource;
    static constexpr A pg[] = {A::Password, A::PgPass, A::Command, A::NoPassword};
    static constexpr A my[] = {A::Password, A::OptionFile, A::LoginPath, A::Command, A::NoPassword};
    static constexpr A maria[] = {A::Password, A::OptionFile, A::Command, A::NoPassword};
    static constexpr A ms[] = {A::Password, A::Kerberos, A::Command};
    static constexpr A two[] = {A::Password, A::Command};
    static constexpr A mongo[] = {A::Password, A::Command, A::NoPassword};
    switch (d) {
        case Driver::Postgres: return pg;
        case Driver::MySql: return my;
        case Driver::MariaDb: return maria;
        case Driver::MsSql: return ms;
        case Driver::Oracle:
        case Driver::Snowflake:
        case Driver::Odbc: return two;
        case Driver::MongoDb: return mongo;
        case Driver::Sqlite:
        case Driver::DuckDb: return {};
    }
    return {};
}

std::string_view source_label(AuthSource a, Driver d) {
    switch (a) {
        case AuthSource::Password: return d == Driver::Snowflake ? "Typed or Keychain" : "User & password";
        case AuthSource::PgPass: return "pgpass file";
        case AuthSource::OptionFile: return "Option file (~/.my.cnf)";
        case AuthSource::LoginPath: return "Login path (~/.mylogin.cnf)";
        case AuthSource::Command: return "Password command (e.g. 1Password)";
        case AuthSource::Kerberos: return "Kerberos ticket (kinit)";
        case AuthSource::NoPassword: return "No password";
    }
    return "";
}

namespace {

StatusLine ok(std::string t) { return {StatusLine::Kind::Ok, std::move(t)}; }
StatusLine warn(std::string t) { return {StatusLine::Kind::Warning, "\u26A0 " + std::move(t)}; }

// Names where the password came from and, if the source also supplies a user, that user. The
// password itself must never enter this text.
StatusLine found_line(const db::credentials::Resolved& r) {
    std::string t = "\U0001F511 Uses the password from " + r.label;
    if (r.user) t += " and its user, " + *r.user;
    return ok(std::move(t));
}

}  // namespace

// Gives a line only for the sources that are looked up in a file. A password command yields
// nothing here and is not run; its line comes from command_status after an explicit test.
std::optional<StatusLine> source_status(const config::ConnectionConfig& c, const db::credentials::Env& env) {
    switch (c.auth) {
        case AuthSource::PgPass: {
            const std::string path = db::pgpass::display_path(c, env);
            auto outcome = db::pgpass::lookup(c, c.database, env);
            if (auto* f = std::get_if<db::pgpass::Found>(&outcome))
                return ok("\U0001F511 Uses the password from " + path + " (line " + std::to_string(f->line) + ")");
            if (std::holds_alternative<db::pgpass::NoMatch>(outcome))
                return warn("No line in " + path +
                            " matches this host, port, database and user. Add one: "
                            "host:port:database:user:password (* matches anything).");
            if (std::holds_alternative<db::pgpass::Unsafe>(outcome))
                return warn(path + " is ignored because other users can read it: chmod 600 " + path);
            if (std::holds_alternative<db::pgpass::NotRegular>(outcome))
                return warn(path + " is ignored because it is not a regular file");
            // Any outcome not handled above is reported as a missing file.
            return warn(path +
                        " doesn't exist yet. Create it with lines like host:port:database:user:password, then chmod "
                        "600 " +
                        path + ".");
        }
        case AuthSource::OptionFile: {
            auto r = db::mycnf::option_file(c, env);
            if (!r) return warn(r.error());
            return found_line(*r);
        }
        case AuthSource::LoginPath: {
            auto r = db::mycnf::login_path(c.mysql_login_path, env);
            if (!r)
                return warn(r.error() +
                            ". Create one with: mysql_config_editor set --login-path=client --user=\u2026 --password");
            // A login path can be found and still hold no password, so this test comes before
            // found_line, which would claim there is one.
            if (!r->password) return warn(r->label + " has no password");
            return found_line(*r);
        }
        default: return std::nullopt;
    }
}

// A running test hides the previous result. When nothing is running and r holds neither a count
// nor an error text, there is no line to show.
std::optional<StatusLine> command_status(const CommandResult& r, bool running) {
    if (running) return StatusLine{StatusLine::Kind::Weak, "Running the command\u2026"};
    if (auto* n = std::get_if<std::size_t>(&r))
        return ok("\u2714 The command returned a password (" + std::to_string(*n) + " characters)");
    if (auto* e = std::get_if<std::string>(&r)) return warn(*e);
    return std::nullopt;
}

std::size_t char_count(std::string_view utf8) {
    std::size_t n = 0;
    // Continuation bytes of UTF-8 have the form 10xxxxxx and are skipped. For "é", bytes C3 A9,
    // the first is counted and the second isn't, giving 1.
    for (unsigned char ch : utf8)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

CommandOutcome test_command(const std::string& command) {
    // Forgotten first, so that the test runs the command again and doesn't answer with an earlier
    // result.
    db::credentials::forget_command(command);
    auto r = db::credentials::password_from_command(command);
    if (!r) return std::unexpected(std::move(r.error()));
    // Counted before the wipe, as only the number may leave this function; the password is erased
    // before returning.
    std::size_t n = char_count(*r);
    app::wipe(*r);
    return n;
}

std::string_view ssl_mode_label(config::SslMode m) {
    // Indexed by the enum's value, so the order must match the declaration of SslMode. The
    // spelling is that of PostgreSQL's sslmode parameter, because postgres_url puts it into the
    // address.
    static constexpr std::string_view names[] = {"disable", "prefer", "require", "verify-ca", "verify-full"};
    return names[static_cast<int>(m)];
}

std::string postgres_url(const config::ConnectionConfig& c) {
    return "postgresql://" + c.user + "@" + c.host + ":" + std::to_string(c.port) + "/" +
           (c.database.empty() ? std::string("postgres") : c.database) + "?sslmode=" + std::string(ssl_mode_label(c.ssl_mode));
}

namespace {

// The value of a key=value pair, single-quoted with backslash escapes or bare.
std::optional<std::string> keyword_value(std::string_view text, std::string_view key) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t k = i;
        while (i < text.size() && text[i] != '=' && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::string_view name = text.substr(k, i - k);
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        // A word with no equals sign after it ends the search without a result. Blanks at the end
        // of the text arrive here too, with an empty name.
        if (i >= text.size() || text[i] != '=') return std::nullopt;
        ++i;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::string value;
        if (i < text.size() && text[i] == '\'') {
            ++i;
            while (i < text.size() && text[i] != '\'') {
                // Skips the backslash and takes the next character literally, so 'it\'s' reads as
                // it's. A backslash that is the very last character is kept.
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                value += text[i++];
            }
            // Steps over the closing quote. If it is missing, i ends one past the text's size,
            // which is harmless because every loop tests i < text.size() before reading.
            ++i;
        } else {
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) value += text[i++];
        }
        if (name == key) return value;
    }
    return std::nullopt;
}

std::string percent_decoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits are checked first because std::stoi throws on text it can't convert. An
        // incomplete or invalid sequence is copied as it stands: p%40ss becomes p@ss, while 100%
        // and %zz stay unchanged.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

void replace_all(std::string& s, std::string_view what, std::string_view with) {
    // An empty search text matches at every position, so the loop below would never end.
    if (what.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // isn't replaced again.
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

}  // namespace

// Finds the password in a pasted connection string without decoding it: for a URL the result is
// still percent-encoded. An empty password counts as none. redact_secret relies on getting the
// spelling the text uses.
std::optional<std::string> import_secret(std::string_view text) {
    text = trim(text);
    std::optional<std::string> found;
    for (std::string_view scheme : {"postgresql://", "postgres://"}) {
        if (!text.starts_with(scheme)) continue;
        std::string_view rest = text.substr(scheme.size());
        std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        // The last @ separates the host, and the first colon before it ends the user name, so
        // unescaped characters in a password survive: ann:p@s:s@db1 yields p@s:s.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view info = authority.substr(0, at);
            if (auto colon = info.find(':'); colon != std::string_view::npos) found = std::string(info.substr(colon + 1));
        }
        if (auto q = rest.find('?'); q != std::string_view::npos) {
            std::string_view query = rest.substr(q + 1);
            // Allowing i to equal the size lets an empty query or a trailing & end as an empty
            // pair. A password parameter replaces the one found before the @.
            for (std::size_t i = 0; i <= query.size();) {
                std::size_t amp = query.find('&', i);
                std::string_view pair = query.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i);
                // Only a pair that begins with the key matches, so sslpassword= is passed over.
                // The 9 is the length of "password=".
                if (pair.starts_with("password=")) found = std::string(pair.substr(9));
                if (amp == std::string_view::npos) break;
                i = amp + 1;
            }
        }
        if (found && found->empty()) found.reset();
        // Text with a URL scheme ends here even without a password; it is never read as key=value
        // pairs.
        return found;
    }
    found = keyword_value(text, "password");
    if (found && found->empty()) found.reset();
    return found;
}

// Masks the password in a parser's message before it is shown. The message may quote the text as
// pasted or the decoded value, so for p%40ss both that and p@ss are replaced. Without a password
// in the text the message is returned unchanged.
std::string redact_secret(std::string error, std::string_view text) {
    auto secret = import_secret(text);
    if (!secret) return error;
    replace_all(error, *secret, "****");
    replace_all(error, percent_decoded(*secret), "****");
    return error;
}

// Moves a password embedded in an ODBC string or MongoDB address into the password field, so it is
// kept like a typed one. Other engines have no such string and are left untouched.
void move_string_password(config::ConnectionConfig& c) {
    std::optional<std::string> found;
    if (c.driver == Driver::Odbc) found = db::odbc::take_password(c.odbc_connection_string);
    else if (c.driver == Driver::MongoDb) found = db::mongo::take_password(c.mongo_uri);
    if (!found) return;
    // A MongoDB user typed in the dialog signs in with the dialog's
    // password: the string's was never used.
    bool unused = c.driver == Driver::MongoDb && c.auth != AuthSource::NoPassword && !is_blank(c.user);
    // An empty or unused password is dropped and the password field keeps what it had.
    if (found->empty() || unused) {
        app::wipe(*found);
        return;
    }
    // The old password is wiped before the assignment, since a move alone doesn't promise to erase
    // the previous characters.
    app::wipe(c.password);
    c.password = std::move(*found);
    // Marks the field as known. Otherwise it would be treated as not yet read from the keychain
    // when the record is saved.
    c.password_loaded = true;
    // The string's user signed in with it; the password now needs a source
    // that keeps it, and the hidden user field must not replace that user.
    if (c.auth == AuthSource::NoPassword) {
        c.auth = AuthSource::Password;
        c.user.clear();
    }
}

std::string server_name_placeholder(const config::ConnectionConfig& c) {
    return c.user + "@" + c.host + ":" + std::to_string(c.port);
}

std::string mongo_name_placeholder(const config::ConnectionConfig& c) {
    // With an address in mongo_uri the host and port fields need not describe the connection, so a
    // fixed name is proposed.
    return filled(c.mongo_uri) ? std::string("MongoDB") : server_name_placeholder(c);
}

std::string file_name_placeholder(std::string_view path) {
    std::filesystem::path p{std::string(path)};
    std::string name = p.filename().string();
    // A path ending in a slash has an empty file name, so /data/ gives this text while
    // /data/shop.db gives shop.db.
    if (name.empty() || name == "." || name == "..") return "My database";
    return db::credentials::lossy_utf8(name);
}

StatusLine tns_line(const config::ConnectionConfig& c, const db::credentials::Env& env) {
    auto t = db::tns::resolve(c, env);
    if (!t) return warn(t.error());
    return ok("\u2192 " + std::string(t->tcps ? "tcps://" : "") + t->host + ":" + std::to_string(t->port) + " " +
              (t->sid ? "SID" : "service") + " " + t->service);
}

std::string_view snowflake_auth_label(config::SnowflakeAuth a) {
    // Indexed by the enum's value, so the labels must follow the declaration order of
    // SnowflakeAuth.
    static constexpr std::string_view labels[] = {"Programmatic access token", "Key pair", "OAuth token",
                                                  "connections.toml"};
    return labels[static_cast<int>(a)];
}

StatusLine snowflake_line(const config::ConnectionConfig& c, const db::credentials::Env& env) {
    auto e = db::sftoml::entry(c, env);
    if (!e) return warn(e.error());
    // The entry is applied to a copy, so that showing this line doesn't change the record being
    // edited.
    config::ConnectionConfig clone = c;
    auto kind = db::sftoml::apply(clone, e->second, env);
    // Done before the error check, so the copy's password is erased on both ways out.
    app::wipe(clone.password);
    const std::string quoted = "\"" + e->first + "\"";
    if (!kind) return warn(quoted + ": " + kind.error());
    return ok("\U0001F511 Uses " + quoted + ": account " + clone.host + ", user " + clone.user + ", " +
              lower(snowflake_auth_label(*kind)));
}

std::string odbc_dsn_string(std::string_view name) { return "DSN=" + db::odbc::escape_value(name); }

std::string odbc_driver_string(std::string_view name) {
    // Always braced: a driver's name is read up to the matching brace, and a
    // closing brace inside it is doubled.
    std::string out = "Driver={";
    // The name a}b gives Driver={a}}b};
    for (char ch : name) {
        out += ch;
        if (ch == '}') out += '}';
    }
    return out + "};";
}

std::span<const std::string_view> file_extensions(Driver d) {
    static constexpr std::string_view sqlite[] = {"sqlite", "sqlite3", "db", "db3"};
    static constexpr std::string_view duck[] = {"duckdb", "ddb", "db"};
    if (d == Driver::DuckDb) return duck;
    // Any engine other than DuckDB gets the SQLite list.
    return sqlite;
}

// Units are decimal, with 1000 bytes to the KB. The unit is picked from the exact number before
// rounding: 999 is "999 bytes" and 2340000 is "2.3 MB".
std::string size_text(std::uint64_t n) {
    char buf[64];
    if (n <= 999) return std::to_string(n) + " bytes";
    if (n < 1000000) {
        // std::round takes halves away from zero, whereas the format alone would usually round
        // them to even: 2500 bytes is 2.5 and shows as "3 KB", not "2 KB".
        std::snprintf(buf, sizeof buf, "%.0f KB", std::round(static_cast<double>(n) / 1000.0));
    } else if (n < 1000000000) {
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(n) / 1e6);
    } else {
        std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(n) / 1e9);
    }
    return buf;
}

std::optional<std::string> file_note(const config::ConnectionConfig& c, const db::credentials::Env& env) {
    std::string_view t = trim(c.path);
    if (t.empty()) return std::nullopt;
    std::string shown(t);
    // Only a leading ~/ is expanded, and only when the home folder is known. The expanded path is
    // both the one tested and the one shown.
    if (t.starts_with("~/") && env.home) shown = (*env.home / std::string(t.substr(2))).string();
    struct stat st{};
    // stat follows symbolic links, so a link to a regular file gets a size, while a folder is
    // reported as not a file.
    if (::stat(shown.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) return shown + " \u00B7 " + size_text(static_cast<std::uint64_t>(st.st_size));
        return shown + " is not a file";
    }
    return shown + (c.create_if_missing ? " will be created" : " doesn't exist");
}

// Shortens a server's version text to product and number: "PostgreSQL 16.2 on x86_64" becomes
// "PostgreSQL 16.2". Text ending in "(ODBC)" is returned whole. Fewer words than the limit are all
// kept, and empty text stays empty.
std::string short_version(std::string_view version) {
    if (version.ends_with("(ODBC)")) return std::string(version);
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < version.size()) {
        while (i < version.size() && std::isspace(static_cast<unsigned char>(version[i]))) ++i;
        std::size_t start = i;
        while (i < version.size() && !std::isspace(static_cast<unsigned char>(version[i]))) ++i;
        if (i > start) words.push_back(version.substr(start, i - start));
    }
    std::size_t n = 2;
    // These product names take two words, so a third is needed to reach what follows: "SQL Server
    // 2022 Express" becomes "SQL Server 2022".
    if (words.size() >= 2 && ((words[0] == "SQL" && words[1] == "Server") || (words[0] == "Azure" && words[1] == "SQL")))
        n = 3;
    std::string out;
    for (std::size_t k = 0; k < words.size() && k < n; ++k) {
        if (k) out += ' ';
        out += words[k];
    }
    return out;
}

std::string connected_text(std::string_view version, std::size_t databases) {
    return short_version(version) + " \u00B7 " + std::to_string(databases) + " database(s) visible";
}

}  // namespace conn_dialog
