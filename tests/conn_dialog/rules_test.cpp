// The dialog's rules as plain functions: engine switches, the Save rule, the
// tabs, the password sources and their status lines, and the texts derived
// from the working copy.
#include "conn_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <thread>

#include "db/credentials_testing.h"
#include "mcp_command.h"

namespace conn_dialog {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StatusLine. Without it a failed comparison would not show the kind and text in this form.
void PrintTo(const StatusLine& l, std::ostream* os) { *os << static_cast<int>(l.kind) << " \"" << l.text << "\""; }
}  // namespace conn_dialog

namespace {

using config::AuthSource;
using config::Driver;
using conn_dialog::StatusLine;
using testing_cred::TempHome;

// The pair test below walks this list twice, so its ten entries give 100 switches. An engine added
// to the enumeration is tested only once it is added here by hand.
constexpr Driver kAll[] = {Driver::Postgres, Driver::Sqlite, Driver::Snowflake, Driver::MySql, Driver::Oracle,
                           Driver::MsSql,    Driver::Odbc,   Driver::MariaDb,   Driver::DuckDb, Driver::MongoDb};

// The engines for which a switch proposes no host. That takes in Snowflake and ODBC as well as the
// two file engines, so it doesn't mean that the database is a local file.
bool serverless(Driver d) {
    return d == Driver::Sqlite || d == Driver::DuckDb || d == Driver::Snowflake || d == Driver::Odbc;
}

// Works on a copy, so a caller can try several targets from one starting point. The driver is set
// first and switch_defaults gets nothing but the config: it has to tell an old default from a
// typed value by the value itself, without being told the engine before.
config::ConnectionConfig switched(config::ConnectionConfig c, Driver to) {
    c.driver = to;
    conn_dialog::switch_defaults(c);
    return c;
}

TEST(SwitchDefaults, EveryEnginePairFromDefaults) {
    for (Driver from : kAll) {
        for (Driver to : kAll) {
            // Starts each pair from the defaults of the engine it leaves, not from those of
            // make_default. Pairs of an engine with itself are included, and there the defaults
            // must come out unchanged.
            const auto before = switched(config::ConnectionConfig::make_default(), from);
            auto c = switched(before, to);
            SCOPED_TRACE(std::string(conn_dialog::driver_label(from)) + " -> " + std::string(conn_dialog::driver_label(to)));
            EXPECT_EQ(c.port, conn_dialog::default_port(to));
            EXPECT_EQ(c.host, serverless(to) ? "" : "localhost");
            // Postgres to Oracle turns "postgres" into "FREEPDB1", and Oracle to MySQL turns that
            // into an empty name. A default left over from the engine before would fail here.
            EXPECT_EQ(c.database, to == Driver::Postgres ? "postgres" : to == Driver::Oracle ? "FREEPDB1" : "");
            // The login name is no MongoDB user: there an empty user means no sign-in.
            // With no login name known, the engines that sign in with a user
            // propose their own administrator; the others keep what was there.
            const bool login = std::getenv("USER") || std::getenv("USERNAME");
            const bool admin = to == Driver::Postgres || to == Driver::MySql || to == Driver::MariaDb ||
                               to == Driver::MsSql || to == Driver::Oracle;
            // The order of the cases matters: MongoDB comes before the login name, and the login
            // name before the administrator. With no login name, MariaDB to SQLite keeps "root",
            // while MongoDB to SQLite starts from an empty user and so falls back to
            // whoami_user().
            EXPECT_EQ(c.user, to == Driver::MongoDb ? ""
                              : login               ? config::whoami_user()
                              : admin               ? std::string(conn_dialog::admin_user(to))
                              : before.user.empty() ? config::whoami_user()
                                                    : before.user);
        }
    }
}

// The environment without a login name for the test's length.
struct NoLogin {
    // Copies, because the pointer from getenv need not outlive the unsetenv calls below. The
    // optional keeps a variable that was not set apart from one that was set to nothing.
    std::optional<std::string> user, username;
    NoLogin() {
        if (const char* v = std::getenv("USER")) user = v;
        if (const char* v = std::getenv("USERNAME")) username = v;
        unsetenv("USER");
        unsetenv("USERNAME");
    }
    ~NoLogin() {
        if (user) setenv("USER", user->c_str(), 1);
        if (username) setenv("USERNAME", username->c_str(), 1);
    }
};

TEST(SwitchDefaults, WithoutALoginNameEachEngineProposesItsOwnUser) {
    const NoLogin none;
    auto c = config::ConnectionConfig::make_default();
    // The starting point of the walk: with neither variable set, the default config already
    // proposes the Postgres administrator.
    ASSERT_EQ(c.user, "postgres");
    struct Step {
        Driver to;
        const char* user;
    };
    // Each step starts from the result of the one before. SQLite has no administrator and keeps
    // MySQL's "root"; the step to Postgres then replaces it, so a proposed name still counts as a
    // default after passing through an engine that doesn't use it. MongoDB empties the user, and
    // MariaDB fills it again.
    const Step walk[] = {{Driver::MariaDb, "root"}, {Driver::MsSql, "sa"},      {Driver::Oracle, "SYSTEM"},
                         {Driver::MySql, "root"},   {Driver::Sqlite, "root"},   {Driver::Postgres, "postgres"},
                         {Driver::MongoDb, ""},     {Driver::MariaDb, "root"}};
    for (const Step& s : walk) {
        c = switched(c, s.to);
        EXPECT_EQ(c.user, s.user) << conn_dialog::driver_label(s.to);
    }
    // A user typed in is the user's, whichever engine it goes to.
    c.user = "alice";
    // Each target is tried from the same config, since switched() changes a copy. Even MongoDB,
    // which clears a proposed user, leaves a typed one alone.
    for (Driver to : {Driver::MsSql, Driver::Postgres, Driver::MongoDb}) EXPECT_EQ(switched(c, to).user, "alice");
}

TEST(SwitchDefaults, ALoginNameIsEveryEnginesUser) {
    const NoLogin none;
    // Set after NoLogin has removed both variables, so USERNAME can't interfere and "carol" is the
    // one login name there is.
    setenv("USER", "carol", 1);
    auto c = config::ConnectionConfig::make_default();
    for (Driver to : {Driver::MariaDb, Driver::MsSql, Driver::Oracle, Driver::Postgres}) {
        c = switched(c, to);
        EXPECT_EQ(c.user, "carol");
    }
    // "carol" equals the login name and so counts as a proposal, which MongoDB drops. A typed
    // "alice" stays in the test above.
    EXPECT_EQ(switched(c, Driver::MongoDb).user, "");
}

TEST(SwitchDefaults, TypedValuesSurvive) {
    auto c = config::ConnectionConfig::make_default();
    c.port = 6543;
    c.host = "db.internal";
    c.database = "shop";
    c.user = "alice";
    // The config is carried from step to step, so the values must also survive engines that have
    // no use for them. SQLite needs no host or port, yet the step back to Postgres must still find
    // db.internal and 6543.
    for (Driver to : {Driver::MySql, Driver::MongoDb, Driver::Oracle, Driver::Sqlite, Driver::Postgres}) {
        c = switched(c, to);
        EXPECT_EQ(c.port, 6543);
        EXPECT_EQ(c.host, "db.internal");
        EXPECT_EQ(c.database, "shop");
        EXPECT_EQ(c.user, "alice");
    }
    // Only exactly "postgres" is a default; "Postgres" is the user's.
    c.database = "Postgres";
    EXPECT_EQ(switched(c, Driver::MySql).database, "Postgres");
    // The documented walk: MySQL, then Oracle.
    auto d = switched(config::ConnectionConfig::make_default(), Driver::MySql);
    // The port and database change together: 5432 with "postgres" becomes 3306 with no database,
    // and the next step gives 1521 with "FREEPDB1". The empty database of MySQL therefore counts
    // as a default that Oracle may fill.
    EXPECT_EQ(std::make_pair(d.port, d.database), std::make_pair(std::uint16_t{3306}, std::string()));
    d = switched(d, Driver::Oracle);
    EXPECT_EQ(std::make_pair(d.port, d.database), std::make_pair(std::uint16_t{1521}, std::string("FREEPDB1")));
}

// A server engine needs a host and a user that are more than spaces. The user may be missing where
// the source brings its own, as Kerberos, an option file or a login path do; a password command
// yields just a password, so there the user is still needed. MongoDB is content with either a URI
// or a host, a file engine with a path, ODBC with its string.
TEST(SaveRule, ByEngineAndSource) {
    struct Case {
        Driver driver;
        std::string host, user, path, odbc, uri;
        AuthSource auth = AuthSource::Password;
        // A {} in a row gives the enumeration's zero value, not this default. The Snowflake rows,
        // where the field matters, name theirs: connections.toml needs neither account nor user, a
        // key pair needs both.
        config::SnowflakeAuth sf = config::SnowflakeAuth::AccessToken;
        bool enabled;
    };
    const Case cases[] = {
        {Driver::Postgres, "localhost", "ada", "", "", "", AuthSource::Password, {}, true},
        {Driver::Postgres, "localhost", " ", "", "", "", AuthSource::Password, {}, false},
        {Driver::Postgres, "  ", "ada", "", "", "", AuthSource::Password, {}, false},
        {Driver::MsSql, "db", "", "", "", "", AuthSource::Kerberos, {}, true},
        {Driver::MySql, "db", "", "", "", "", AuthSource::OptionFile, {}, true},
        {Driver::MySql, "db", "", "", "", "", AuthSource::LoginPath, {}, true},
        {Driver::MariaDb, "db", "", "", "", "", AuthSource::OptionFile, {}, true},
        {Driver::MySql, "db", "", "", "", "", AuthSource::Command, {}, false},
        {Driver::Sqlite, "", "", "~/a.db", "", "", AuthSource::Password, {}, true},
        {Driver::DuckDb, "", "", " ", "", "", AuthSource::Password, {}, false},
        {Driver::Odbc, "", "", "", "DSN=x", "", AuthSource::Password, {}, true},
        {Driver::Odbc, "", "", "", "", "", AuthSource::Password, {}, false},
        {Driver::MongoDb, "", "", "", "", "mongodb://h", AuthSource::Password, {}, true},
        {Driver::MongoDb, "", "", "", "", "", AuthSource::Password, {}, false},
        {Driver::MongoDb, "h", "", "", "", "", AuthSource::Password, {}, true},
        {Driver::Snowflake, "", "", "", "", "", AuthSource::Password, config::SnowflakeAuth::ConnectionsToml, true},
        {Driver::Snowflake, "acct", "", "", "", "", AuthSource::Password, config::SnowflakeAuth::KeyPair, false},
        {Driver::Snowflake, "acct", "JS", "", "", "", AuthSource::Password, config::SnowflakeAuth::KeyPair, true},
    };
    for (const auto& k : cases) {
        // All fields that the rows vary are assigned below, so an empty string in a row is really
        // empty in the config and no default can hide a missing value.
        config::ConnectionConfig c;
        c.driver = k.driver;
        c.host = k.host;
        c.user = k.user;
        c.path = k.path;
        c.odbc_connection_string = k.odbc;
        c.mongo_uri = k.uri;
        c.auth = k.auth;
        c.snowflake_auth = k.sf;
        EXPECT_EQ(conn_dialog::can_save(c), k.enabled) << conn_dialog::driver_label(k.driver) << " host='" << k.host
                                                       << "' user='" << k.user << "'";
    }
    // A new connection from defaults can be saved at once.
    EXPECT_TRUE(conn_dialog::can_save(config::ConnectionConfig::make_default()));
}

TEST(Tabs, ListsAndPageFixUp) {
    // Joins the labels into one string, so a single comparison checks the names, their number and
    // their order.
    auto labels = [](Driver d) {
        std::string out;
        for (auto& t : conn_dialog::tab_list(d)) out += t.label + "|";
        return out;
    };
    EXPECT_EQ(labels(Driver::Postgres), "General|SSL / TLS|SSH|Options|Advanced|");
    for (Driver d : {Driver::MySql, Driver::MariaDb, Driver::Oracle, Driver::MsSql, Driver::MongoDb})
        EXPECT_EQ(labels(d), "General|SSL / TLS|SSH|Options|");
    // Engines without a server of their own to reach lose the SSL and SSH tabs, and their first
    // tab shows a file cabinet in place of networked computers.
    for (Driver d : {Driver::Sqlite, Driver::Snowflake, Driver::Odbc, Driver::DuckDb}) {
        EXPECT_EQ(labels(d), "General|Options|");
        EXPECT_EQ(conn_dialog::tab_list(d)[0].icon, "\U0001F5C4");
    }
    EXPECT_EQ(conn_dialog::tab_list(Driver::Postgres)[0].icon, "\U0001F5A7");

    using conn_dialog::Page;
    // A page stays open across a switch when the new engine has that tab too; otherwise General
    // takes its place. SSH therefore survives a move to MongoDB but not one to ODBC, and Advanced
    // stays for Postgres but not for MySQL.
    EXPECT_EQ(conn_dialog::fix_page(Page::SslTls, Driver::Sqlite), Page::General);
    EXPECT_EQ(conn_dialog::fix_page(Page::Ssh, Driver::Odbc), Page::General);
    EXPECT_EQ(conn_dialog::fix_page(Page::Advanced, Driver::MySql), Page::General);
    EXPECT_EQ(conn_dialog::fix_page(Page::Options, Driver::DuckDb), Page::Options);
    EXPECT_EQ(conn_dialog::fix_page(Page::Ssh, Driver::MongoDb), Page::Ssh);
    EXPECT_EQ(conn_dialog::fix_page(Page::Advanced, Driver::Postgres), Page::Advanced);
}

TEST(Sources, OfferedPerEngine) {
    // The label depends on the engine as well as on the source, so both are passed. The order is
    // part of the check, because it is the order in which the sources are offered.
    auto names = [](Driver d) {
        std::string out;
        for (AuthSource a : conn_dialog::offered_sources(d)) out += std::string(conn_dialog::source_label(a, d)) + "|";
        return out;
    };
    EXPECT_EQ(names(Driver::Postgres), "User & password|pgpass file|Password command (e.g. 1Password)|No password|");
    EXPECT_EQ(names(Driver::MySql), "User & password|Option file (~/.my.cnf)|Login path (~/.mylogin.cnf)|"
                                    "Password command (e.g. 1Password)|No password|");
    EXPECT_EQ(names(Driver::MsSql), "User & password|Kerberos ticket (kinit)|Password command (e.g. 1Password)|");
    EXPECT_EQ(names(Driver::Snowflake), "Typed or Keychain|Password command (e.g. 1Password)|");
    // SQLite offers no source at all, so nothing is joined.
    EXPECT_EQ(names(Driver::Sqlite), "");
}

TEST(Sources, PgpassStatusByFileMode) {
    TempHome t;
    auto env = t.env();
    auto c = config::ConnectionConfig::make_default();
    c.auth = AuthSource::PgPass;
    c.user = "ada";
    // Captures by reference, so each call looks again at the current config and the files in the
    // temporary home. The test can change a field or a file mode and simply ask again.
    auto line = [&] { return conn_dialog::source_status(c, env); };

    EXPECT_EQ(line(), (StatusLine{StatusLine::Kind::Warning,
                                  "\u26A0 ~/.pgpass doesn't exist yet. Create it with lines like "
                                  "host:port:database:user:password, then chmod 600 ~/.pgpass."}));
    auto file = t.write(".pgpass", "# comment\nother:5432:*:ada:x\nlocalhost:5432:postgres:ada:secret\n", 0644);
    EXPECT_EQ(line(), (StatusLine{StatusLine::Kind::Warning,
                                  "\u26A0 ~/.pgpass is ignored because other users can read it: chmod 600 ~/.pgpass"}));
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(line(), (StatusLine{StatusLine::Kind::Ok, "\U0001F511 Uses the password from ~/.pgpass (line 3)"}));
    c.user = "bob";
    EXPECT_EQ(line()->text, "\u26A0 No line in ~/.pgpass matches this host, port, database and user. Add one: "
                            "host:port:database:user:password (* matches anything).");
    c.auth = AuthSource::Password;
    // A typed password has no file to report on, so there is no status line at all, rather than an
    // empty one.
    EXPECT_FALSE(line());
}

TEST(Sources, OptionFileAndLoginPathLines) {
    TempHome t;
    auto env = t.env();
    auto c = config::ConnectionConfig::make_default();
    c.driver = Driver::MySql;
    c.auth = AuthSource::OptionFile;
    // The file names a user as well as a password. The status line shows that user, ada, because
    // it is the one that signs in, whatever the user field holds.
    t.write(".my.cnf", "[client]\nuser=ada\npassword=pw\n");
    EXPECT_EQ(conn_dialog::source_status(c, env),
              (StatusLine{StatusLine::Kind::Ok, "\U0001F511 Uses the password from ~/.my.cnf [client] and its user, ada"}));
    // No .mylogin.cnf was written in this home, and the config's login path was left as it came.
    // The hint then names the path "client", so the command can be pasted after filling in the
    // user.
    c.auth = AuthSource::LoginPath;
    auto l = conn_dialog::source_status(c, env);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->text, "\u26A0 ~/.mylogin.cnf doesn't exist. Create one with: mysql_config_editor set "
                       "--login-path=client --user=\u2026 --password");
}

TEST(PasswordCommand, CountsCharactersAndReportsErrors) {
    struct Case {
        std::string command;
        conn_dialog::CommandOutcome want;
    };
    // The first command prints 13 bytes, and its trailing newline is not counted, which leaves 12.
    // The second prints 10 bytes, but its two umlauts take two bytes each, which makes 8
    // characters. The last one, true, succeeds without output, and that is an error all the same.
    const Case cases[] = {
        {"printf 'abcdefghijkl\\n'", 12},
        {"printf 'p\xC3\xA4ssw\xC3\xB6rd'", 8},  // characters, not bytes
        {"  ", std::unexpected(std::string("Enter a command that prints the password"))},
        {"true", std::unexpected(std::string("The password command printed nothing"))},
    };
    for (const auto& k : cases) EXPECT_EQ(conn_dialog::test_command(k.command), k.want) << k.command;

    // A Test runs fresh even when a result is cached.
    TempHome t;
    auto counter = t.home() / "runs";
    // Each run appends one line to the file, so its content counts the runs. The command still
    // prints a password, so both runs succeed and a cache would have something to hand back.
    std::string cmd = "echo x >> '" + counter.string() + "'; printf pw";
    conn_dialog::test_command(cmd);
    conn_dialog::test_command(cmd);
    std::ifstream in(counter);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // Two lines mean two runs. A second answer taken from a cache would leave just one.
    EXPECT_EQ(all, "x\nx\n");
}

TEST(PasswordCommand, DialogRunsOneTestAndCollectsIt) {
    auto c = config::ConnectionConfig::make_default();
    c.auth = AuthSource::Command;
    // The sleep keeps the command going long enough for the checks on the running state to see it.
    c.password_command = "sleep 0.2; printf 'abcdefghijkl'";
    conn_dialog::ConnDialog d(c, true);
    int repaints = 0;
    d.repaint = [&] { ++repaints; };
    d.start_command_test();
    ASSERT_TRUE(d.command_test);
    EXPECT_EQ(conn_dialog::command_status(d.command_result, true)->text, "Running the command\u2026");
    // A busy machine may be slow to run it: wait up to a minute.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // collect_command_test is polled and clears command_test once it has taken the result. The
    // loop can also end at the deadline, so the assertion after it is what tells a finished test
    // from one that hung.
    while (d.command_test && std::chrono::steady_clock::now() < end) {
        d.collect_command_test();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(d.command_test);
    EXPECT_EQ(conn_dialog::command_status(d.command_result, false),
              (StatusLine{StatusLine::Kind::Ok, "\u2714 The command returned a password (12 characters)"}));
    // One repaint for the whole test: the polls that found nothing yet must not ask for any.
    EXPECT_EQ(repaints, 1);
}

TEST(Texts, PostgresUrlNote) {
    auto c = config::ConnectionConfig::make_default();
    c.user = "ada";
    c.database.clear();
    c.ssl_mode = config::SslMode::Require;
    // An empty database is written out as "postgres". The user is in the URL, but no password is.
    EXPECT_EQ(conn_dialog::postgres_url(c), "postgresql://ada@localhost:5432/postgres?sslmode=require");
    c.database = "shop";
    c.ssl_mode = config::SslMode::VerifyFull;
    // The mode is written as libpq spells it, with a hyphen, not as the enumerator is named.
    EXPECT_EQ(conn_dialog::postgres_url(c), "postgresql://ada@localhost:5432/shop?sslmode=verify-full");
}

TEST(Texts, NamePlaceholders) {
    auto c = config::ConnectionConfig::make_default();
    c.user = "admin";
    c.host = "db1";
    c.port = 5433;
    EXPECT_EQ(conn_dialog::server_name_placeholder(c), "admin@db1:5433");
    EXPECT_EQ(conn_dialog::mongo_name_placeholder(c), "admin@db1:5433");
    // A URI of spaces counts as none, so the name still comes from user, host and port. A real URI
    // gives the fixed name "MongoDB", and nothing of its text, which may hold a password, is
    // shown.
    c.mongo_uri = "   ";
    EXPECT_EQ(conn_dialog::mongo_name_placeholder(c), "admin@db1:5433");
    c.mongo_uri = "mongodb://x";
    EXPECT_EQ(conn_dialog::mongo_name_placeholder(c), "MongoDB");
    EXPECT_EQ(conn_dialog::file_name_placeholder(""), "My database");
    EXPECT_EQ(conn_dialog::file_name_placeholder("~/data/shop.db"), "shop.db");
    // A path that ends in a slash has no file name, so it gets the same fallback as an empty path.
    EXPECT_EQ(conn_dialog::file_name_placeholder("/"), "My database");
}

// A failed Apply must not show the text's password: not in the error, and
// the field stays masked while the password is in it.
TEST(Import, PasswordOfAFailedApplyIsHidden) {
    struct Case {
        std::string text;
        std::optional<std::string> secret;
    };
    // The secret is returned as it is spelled in the text, so "p%40ss" is not decoded: it has to
    // be found again in an error message that quotes the text. It must also be found where the
    // text doesn't parse, as in the second row, whose IPv6 host has no closing bracket. The
    // password may sit in the user part, in the query or in a keyword string.
    const Case cases[] = {
        {"postgres://ada:s3cret@db/shop", "s3cret"},
        {"postgresql://ada:p%40ss@[::1/x", "p%40ss"},
        {"postgres://db/shop?password=qq&sslmode=bogus", "qq"},
        {"host=db password=hunter2 port=x", "hunter2"},
        {"postgres://ada@db/shop", std::nullopt},
    };
    for (const auto& k : cases) EXPECT_EQ(conn_dialog::import_secret(k.text), k.secret) << k.text;

    // Three ways to fail: a bracket that isn't closed, a port above 65535 and an unknown sslmode.
    // Each text holds a password that the error could repeat.
    for (std::string text : {"postgresql://ada:s3cret@[::1/x", "postgres://ada:s3cret@db:99999/x",
                             "host=db password=s3cret sslmode=bogus"}) {
        auto c = config::ConnectionConfig::make_default();
        auto r = c.apply_connection_string(text);
        // The error may be read only after a failure, so the test stops here if the text was
        // accepted.
        ASSERT_FALSE(r) << text;
        std::string shown = conn_dialog::redact_secret(r.error(), text);
        EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
    }
    // libpq quotes a damaged URL whole: the password goes, the rest stays.
    auto c = config::ConnectionConfig::make_default();
    std::string text = "postgresql://ada:s3cret@[::1/x";
    std::string shown = conn_dialog::redact_secret(c.apply_connection_string(text).error(), text);
    // The check above would also pass for an empty message. This one proves that the user and the
    // text around the password are still shown.
    EXPECT_NE(shown.find("ada:****@"), std::string::npos) << shown;
}

// Which password a Save keeps when the string held one: the one that
// signed in.
TEST(Save, StringPasswordBecomesTheConnections) {
    // Here left is what remains of the string, and the two fields ending in _after are what the
    // config holds once the password has moved. The string loses its password in each row that has
    // one, even where the typed password is the one that is kept.
    struct Case {
        Driver driver;
        std::string text, user;
        AuthSource auth;
        std::string password, left, user_after;
        AuthSource auth_after;
    } cases[] = {
        // The string's PWD wins over the typed one when connecting.
        {Driver::Odbc, "DSN=S;PWD=s3cret", "bob", AuthSource::Password, "s3cret", "DSN=S;", "bob", AuthSource::Password},
        {Driver::MongoDb, "mongodb://app:s3cret@h/", "", AuthSource::Password, "s3cret", "mongodb://app@h/", "", AuthSource::Password},
        // A typed user signs in with the typed password: the string's was unused.
        {Driver::MongoDb, "mongodb://app:s3cret@h/", "bob", AuthSource::Password, "typed", "mongodb://app@h/", "bob", AuthSource::Password},
        // Without a password source the string's user signed in with it.
        {Driver::MongoDb, "mongodb://app:s3cret@h/", "stale", AuthSource::NoPassword, "s3cret", "mongodb://app@h/", "", AuthSource::Password},
        {Driver::Odbc, "DSN=S", "bob", AuthSource::Password, "typed", "DSN=S", "bob", AuthSource::Password},
    };
    // The fourth row changes the most: with NoPassword the string's own user signed in, so the
    // stale user is cleared, s3cret becomes the password and the source turns into Password. In
    // the last row the string holds no password and nothing changes.
    for (auto& t : cases) {
        auto c = config::ConnectionConfig::make_default();
        c.driver = t.driver;
        (t.driver == Driver::Odbc ? c.odbc_connection_string : c.mongo_uri) = t.text;
        c.user = t.user;
        c.auth = t.auth;
        // The same typed password in all rows, so a result of s3cret can only have come out of the
        // string.
        c.password = "typed";
        conn_dialog::move_string_password(c);
        EXPECT_EQ(t.driver == Driver::Odbc ? c.odbc_connection_string : c.mongo_uri, t.left) << t.text;
        EXPECT_EQ(c.password, t.password) << t.text;
        EXPECT_EQ(c.user, t.user_after) << t.text;
        EXPECT_EQ(c.auth, t.auth_after) << t.text;
    }
}

TEST(Texts, OdbcChoicesAreBracedAndEscaped) {
    // A plain DSN name stays bare, while a driver name is put in braces even when it is simple.
    EXPECT_EQ(conn_dialog::odbc_dsn_string("Sales"), "DSN=Sales");
    EXPECT_EQ(conn_dialog::odbc_driver_string("PostgreSQL Unicode"), "Driver={PostgreSQL Unicode};");
    // A name that would end the value or add a key stays one value.
    EXPECT_EQ(conn_dialog::odbc_dsn_string("a;UID=x"), "DSN={a;UID=x}");
    // Within braces a closing brace would end the value, so it is doubled: "odd}name;" becomes
    // "odd}}name;". The semicolon needs no escape there.
    EXPECT_EQ(conn_dialog::odbc_driver_string("odd}name;"), "Driver={odd}}name;};");
}

TEST(Texts, SizesAndFileNotes) {
    // The units are powers of 1000, and the unit is chosen before rounding: 999999 bytes are still
    // below a megabyte, so they show as "1000 KB" and not as "1.0 MB". Kilobytes have no decimals,
    // the larger units have one.
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 bytes"},        {999, "999 bytes"},   {1000, "1 KB"},         {999999, "1000 KB"},
        {1000000, "1.0 MB"},   {1500000000, "1.5 GB"},
    };
    for (auto [n, text] : sizes) EXPECT_EQ(conn_dialog::size_text(n), text);

    TempHome t;
    auto env = t.env();
    // 1234 bytes round to the "1 KB" expected below.
    t.write("x.duckdb", std::string(1234, 'x'));
    std::filesystem::create_directories(t.home() / "folder");
    auto c = config::ConnectionConfig::make_default();
    c.driver = Driver::DuckDb;
    const std::string home = t.home().string();
    struct Case {
        std::string path;
        bool create;
        std::optional<std::string> note;
    };
    // A path of spaces gives no note. "~/" stands for the temporary home and is written out in the
    // note, but "~user" is left as typed. Allowing creation changes just the text for a missing
    // file, and a folder is reported as such rather than as missing.
    const Case cases[] = {
        {"   ", false, std::nullopt},
        {"~/x.duckdb", false, home + "/x.duckdb \u00B7 1 KB"},
        {home + "/folder", false, home + "/folder is not a file"},
        {"~/missing.duckdb", false, home + "/missing.duckdb doesn't exist"},
        {"~/missing.duckdb", true, home + "/missing.duckdb will be created"},
        {"~user/x", false, "~user/x doesn't exist"},
    };
    for (const auto& k : cases) {
        c.path = k.path;
        c.create_if_missing = k.create;
        EXPECT_EQ(conn_dialog::file_note(c, env), k.note) << k.path;
    }
}

TEST(Texts, ShortVersionAndConnectedText) {
    // Three ways to shorten: Postgres is cut before " on ", SQL Server keeps its year and loses
    // the build number, and Azure SQL Edge loses its version. The ODBC text comes back whole,
    // although it contains a number and brackets.
    EXPECT_EQ(conn_dialog::short_version("PostgreSQL 16.2 on x86_64-pc-linux-gnu"), "PostgreSQL 16.2");
    EXPECT_EQ(conn_dialog::short_version("SQL Server 2022 16.0.1000"), "SQL Server 2022");
    EXPECT_EQ(conn_dialog::short_version("Azure SQL Edge 15"), "Azure SQL Edge");
    EXPECT_EQ(conn_dialog::short_version("psqlODBC 13.2 (ODBC)"), "psqlODBC 13.2 (ODBC)");
    EXPECT_EQ(conn_dialog::connected_text("PostgreSQL 16.2 on x", 3), "PostgreSQL 16.2 \u00B7 3 database(s) visible");
}

// The registration command is pasted into a shell: the path must come back
// as one word whatever it holds.
TEST(McpCommand, ProgramPathIsShellQuoted) {
    // A path of harmless characters stays unquoted, and a space is enough to bring in the quotes.
    EXPECT_EQ(mcp::claude_add_command("/usr/bin/quilvane"), "claude mcp add quilvane -- /usr/bin/quilvane --mcp");
    EXPECT_EQ(mcp::claude_add_command("/opt/My Apps/quilvane"),
              "claude mcp add quilvane -- '/opt/My Apps/quilvane' --mcp");
    // Within single quotes the shell leaves the double quote and $(x) alone. A single quote can't
    // be escaped there, so the string is closed, an escaped quote follows, and a new string is
    // opened.
    EXPECT_EQ(mcp::claude_add_command("/tmp/a\"b$(x)'c"), "claude mcp add quilvane -- '/tmp/a\"b$(x)'\\''c' --mcp");
    EXPECT_EQ(mcp::claude_add_command(std::nullopt), "claude mcp add quilvane -- Quilvane --mcp");
    // With no argument the path depends on where the test runs, so only the end of the command can
    // be compared.
    EXPECT_TRUE(mcp::claude_add_command().ends_with(" --mcp"));
}

TEST(Texts, SnowflakeAndOracleLines) {
    TempHome t;
    auto env = t.env();
    auto c = config::ConnectionConfig::make_default();
    c.driver = Driver::Snowflake;
    c.snowflake_auth = config::SnowflakeAuth::ConnectionsToml;
    // The home has no connections.toml yet, so the line can only warn.
    EXPECT_EQ(conn_dialog::snowflake_line(c, env).kind, StatusLine::Kind::Warning);
    (*t.vars)["SNOWFLAKE_DEFAULT_CONNECTION_NAME"] = "prod";
    // The config names no connection, so the variable set above picks [prod]. It was set after env
    // was made, and the result expected below needs env to see it. The private_key_file entry is
    // what makes the line say "key pair".
    t.write(".snowflake/connections.toml",
            "[prod]\naccount = \"org-acct\"\nuser = \"JS\"\n"
            "private_key_file = \"/k.p8\"\n[bad]\naccount = \"x\"\n");
    EXPECT_EQ(conn_dialog::snowflake_line(c, env),
              (StatusLine{StatusLine::Kind::Ok, "\U0001F511 Uses \"prod\": account org-acct, user JS, key pair"}));
    // A name in the config wins over the variable, which still says "prod".
    c.snowflake_connection = "bad";
    EXPECT_EQ(conn_dialog::snowflake_line(c, env).text,
              "\u26A0 \"bad\": the connection has no token, password or private_key_file");

    auto o = config::ConnectionConfig::make_default();
    o.driver = Driver::Oracle;
    o.oracle_tns_file = t.write("tns/tnsnames.ora", "SALES = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCPS)(HOST = db)"
                                                    "(PORT = 2484))(CONNECT_DATA = (SERVICE_NAME = sales.example)))\n")
                            .string();
    o.oracle_tns_alias = "SALES";
    EXPECT_EQ(conn_dialog::tns_line(o, env),
              (StatusLine{StatusLine::Kind::Ok, "\u2192 tcps://db:2484 service sales.example"}));
    // The file is still the same and readable, so the warning is about the alias, not about the
    // file.
    o.oracle_tns_alias = "NOPE";
    EXPECT_EQ(conn_dialog::tns_line(o, env).text, "\u26A0 tnsnames.ora has no alias \"NOPE\"");
}

}  // namespace
