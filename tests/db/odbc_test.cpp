// ODBC sessions through unixODBC against the harness's SQLite, PostgreSQL
// and MariaDB drivers, plus the adapter's pure text rules.
#include "db/odbc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "config.h"
#include "db/connect.h"
#include "db/odbc_catalog.h"
#include "db/run.h"
#include "db/session.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/wait.h"
#include "support/ungated.h"

namespace fs = std::filesystem;
using namespace db;
using namespace std::chrono_literals;

namespace {

// ---- pure rules ----

TEST(OdbcText, FullConnectionString) {
    // Trailing semicolons and outer blanks are trimmed from the base before UID and PWD are added,
    // so "DSN=Sales;;" gains just one ";" while the blank inside "DSN=Sales ;" stays. A key
    // already present is kept as written, whatever its case: " uid = bob" wins over the user
    // "alice". A blank user is left out, but a password of two spaces counts as a password and is
    // sent as {  }.
    struct Case {
        std::string base, user, password, want;
    } cases[] = {
        {"DSN=Sales;;", "bob", "a+b", "DSN=Sales;UID=bob;PWD={a+b}"},
        {" DSN=Sales ; ", "bob", "", "DSN=Sales ;UID=bob"},
        {"DSN=Sales; uid = bob", "alice", "pw", "DSN=Sales; uid = bob;PWD=pw"},
        // The braced value hides "uid=", and Pwd is found.
        {"DSN=Sales;Pwd={x;uid=y}", "bob", "pw", "DSN=Sales;Pwd={x;uid=y};UID=bob"},
        {"DSN=Sales", "   ", "  ", "DSN=Sales;PWD={  }"},
        {"", "bob", "", "UID=bob"},
        // Values the driver would read differently are braced, '}' doubled.
        {"DSN=S", "", "p;w}d", "DSN=S;PWD={p;w}}d}"},
        {"DSN=S", "", "a=b", "DSN=S;PWD={a=b}"},
        {"DSN=S", "", "{x", "DSN=S;PWD={{x}"},
        {"DSN=S", "", " x", "DSN=S;PWD={ x}"},
        {"DSN=S", "", "plain", "DSN=S;PWD=plain"},
    };
    for (auto& c : cases) {
        config::ConnectionConfig cfg;
        cfg.odbc_connection_string = c.base;
        cfg.user = c.user;
        cfg.password = c.password;
        // The message shows the base and the user but not the password, which is enough to find
        // the row.
        EXPECT_EQ(odbc::full_connection_string(cfg), c.want) << c.base << " / " << c.user;
    }
    // An unclosed brace ends the key scan.
    EXPECT_EQ(odbc::connection_keys("A=1;PWD={x;UID=2"), (std::vector<std::string>{"A", "PWD"}));
}

// Saving a connection takes the password out of its string; connecting
// adds it back as PWD.
TEST(OdbcText, PasswordTakenOutOfTheString) {
    // `left` is what remains in the string that was passed in; `password` is nullopt when no such
    // key was found. In the third row "{a;b}}c}" loses its outer braces and the doubled brace
    // becomes one, giving a;b}c, and the blank before the key goes with it. A key must match whole
    // (PWDX doesn't), and text inside another key's braces isn't a key.
    struct Case {
        std::string text, left;
        std::optional<std::string> password;
    } cases[] = {
        {"DSN=Sales;UID=bob;PWD=s3cret", "DSN=Sales;UID=bob;", "s3cret"},
        {" pwd=s3cret;DSN=Sales", "DSN=Sales", "s3cret"},
        {"DSN=Sales; Password={a;b}}c};Port=5", "DSN=Sales;Port=5", "a;b}c"},
        // A driver reads the first of repeated keys; none of them is kept.
        {"PWD=one;DSN=S;PWD=two", "DSN=S;", "one"},
        {"DSN=S;PWD={unclosed;UID=x", "DSN=S;", "unclosed;UID=x"},
        {"DSN=S;UID={PWD=x}", "DSN=S;UID={PWD=x}", std::nullopt},
        {"DSN=S;PWDX=1", "DSN=S;PWDX=1", std::nullopt},
    };
    for (auto& c : cases) {
        // take_password edits its argument, so it gets a copy: `c` refers to the table row, and
        // the row's text is still needed for the failure messages.
        std::string text = c.text;
        EXPECT_EQ(odbc::take_password(text), c.password) << c.text;
        EXPECT_EQ(text, c.left) << c.text;
        config::ConnectionConfig cfg;
        cfg.odbc_connection_string = text;
        cfg.password = c.password.value_or("");
        // What is left has no "PWD=" in any row with a password, so a hit here can come only from
        // the password that was added back. The rows without one are skipped because "UID={PWD=x}"
        // would match by itself.
        if (c.password) EXPECT_NE(odbc::full_connection_string(cfg).find("PWD="), std::string::npos) << c.text;
    }
}

TEST(OdbcText, TypeText) {
    // Size and digits are written only where the type takes them. DECIMAL with 10 and 2 gives
    // decimal(10,2), but INTEGER with 10 and 0 stays bare. A name that already has parentheses
    // gets no second pair, a size of 0 is dropped, and NUMERIC with a size but no digits gets
    // neither.
    struct Case {
        const char* name;
        std::optional<std::int32_t> size;
        std::optional<std::int16_t> digits;
        std::int16_t type;
        const char* want;
    } cases[] = {
        {"VARCHAR", 40, std::nullopt, 12, "varchar(40)"},     {"DECIMAL", 10, 2, 3, "decimal(10,2)"},
        {"INTEGER", 10, 0, 4, "integer"},                     {"VARCHAR(MAX)", 99, std::nullopt, 12, "varchar(max)"},
        {"CHAR", 0, std::nullopt, 1, "char"},                 {"NUMERIC", 5, std::nullopt, 2, "numeric"},
        {"VARBINARY", std::nullopt, std::nullopt, -3, "varbinary"},
    };
    for (auto& c : cases) EXPECT_EQ(odbc::type_text(c.name, c.size, c.digits, c.type), c.want) << c.name;
}

TEST(OdbcText, StatusLines) {
    using O = odbc::Outcome;
    // Builds a result set with one integer column and the given number of rows, each holding "1".
    // The width is set before the rows go in and has to match the single column and kind.
    auto set = [](std::size_t rows, bool more) {
        odbc::SetResult s;
        s.columns = {"a"};
        s.kinds = {ValueKind::Integer};
        s.rows.set_width(1);
        for (std::size_t i = 0; i < rows; ++i) s.rows.push_row({std::optional<std::string_view>("1")});
        s.more = more;
        return s;
    };
    // Four statements: one with an unknown row count, two with counts, and one that returned two
    // result sets. The unknown count reads "done", not "0 rows affected", and the count of 1 takes
    // the singular.
    std::vector<O> many;
    many.push_back(O{O::Affected{std::nullopt}});
    many.push_back(O{O::Affected{1}});
    many.push_back(O{O::Affected{0}});
    // Both sets belong to the same statement, so both status lines carry the number 4 instead of
    // counting on to 5.
    many.push_back(O{O::Sets{{}}});
    std::get<O::Sets>(many.back().value).sets.push_back(set(1, false));
    std::get<O::Sets>(many.back().value).sets.push_back(set(0, true));
    auto q = odbc::to_outcome(std::move(many), std::chrono::steady_clock::now());
    EXPECT_EQ(q.messages, (std::vector<std::string>{"Statement 1: done", "Statement 2: 1 row affected",
                                                    "Statement 3: 0 rows affected", "Statement 4: 1 row",
                                                    "Statement 4: 0 rows (more not fetched)"}));
    ASSERT_TRUE(q.result);
    // Of the two sets only the second was made with `more`, so this flag shows which one became
    // the visible result.
    EXPECT_TRUE(q.result->more);
    EXPECT_EQ(q.result->dialect, Dialect::Odbc);
    // There is one entry per column. Here it holds a string, the reason why the column can't be
    // edited.
    ASSERT_EQ(q.result->edit.size(), 1u);
    EXPECT_EQ(std::get<std::string>(q.result->edit[0]), "editing ODBC results isn't supported yet");

    std::vector<O> one;
    // A script of one statement gets its status line without the "Statement 1:" prefix.
    one.push_back(O{O::Affected{7}});
    EXPECT_EQ(odbc::to_outcome(std::move(one), {}).messages, std::vector<std::string>{"7 rows affected"});
}

// A MySQL or MariaDB server reads a backslash in '...' and a name in "..."
// as its sql_mode says: names and text go in forms every mode reads alike.
// Other servers keep the ODBC forms (PostgreSQL's setting is pinned).
TEST(OdbcText, LiteralsForTheServerBehindTheSource) {
    // For MySQL and MariaDB, text holding a backslash is written as the hex of its UTF-8 bytes, so
    // no sql_mode can reread it: a single backslash becomes X'5C'. Text without one keeps plain
    // quotes, doubled inside. Names are put in backticks only where needed ("my t", the keyword
    // "select"), with an inner backtick doubled. The server name matches in any case and with a
    // version after it. The other servers get "..." around each name and leave the backslash
    // alone.
    struct Case {
        std::string dbms, name, quoted, text, literal;
    } cases[] = {
        {"MariaDB", "id", "id", "plain", "'plain'"},
        {"MariaDB", "my t", "`my t`", "it's", "'it''s'"},
        {"MariaDB", "a`b\"c", "`a``b\"c`", R"(x\' OR id = 'v' -- )", "_utf8mb4 X'785C27204F52206964203D20277627202D2D20'"},
        {"MySQL", "select", "`select`", "\\", "_utf8mb4 X'5C'"},
        {"mysql 8.0.36", "Name", "Name", "\"q\"", "'\"q\"'"},
        {"PostgreSQL", "id", "\"id\"", "a\\b", "'a\\b'"},
        {"SQLite", "my t", "\"my t\"", "it's", "'it''s'"},
        {"ODBC", "a`b", "\"a`b\"", "a\\b", "'a\\b'"},
    };
    for (const auto& c : cases) {
        const Dialect d = odbc::dialect_for(c.dbms);
        // Each of these dialects compares equal to Dialect::Odbc although they quote differently,
        // so an equality check can't tell which server is behind the source.
        EXPECT_EQ(d, Dialect::Odbc) << c.dbms;
        EXPECT_EQ(d.quote_ident(c.name), c.quoted) << c.dbms << " " << c.name;
        EXPECT_EQ(d.string_literal(c.text), c.literal) << c.dbms << " " << c.text;
        // The typed form has to agree with string_literal for text, or a value would be written in
        // two ways depending on the caller.
        EXPECT_EQ(d.literal(ValueKind::Text, c.text), c.literal) << c.dbms << " " << c.text;
    }
    // "(default)" stands for having no schema, so it must not appear as a qualifier in the SQL; a
    // real schema is written before the dot.
    EXPECT_EQ(odbc::dialect_for("MariaDB").qualified("(default)", "t u"), "`t u`");
    EXPECT_EQ(odbc::dialect_for("MariaDB").qualified("shop", "t"), "shop.t");
}

// Restores ODBCSYSINI as it was.
struct EnvGuard {
    // nullopt means the variable wasn't set, which is not the same as set to an empty string; the
    // destructor needs the difference.
    std::optional<std::string> saved;
    EnvGuard() {
        // The text is copied because the pointer from getenv may no longer be valid after the
        // setenv calls in the test.
        if (const char* v = std::getenv("ODBCSYSINI")) saved = v;
    }
    // Runs also when an assertion ends the test early, so later tests in the same process don't
    // inherit a path inside a deleted temporary directory.
    ~EnvGuard() {
        if (saved) setenv("ODBCSYSINI", saved->c_str(), 1);
        else unsetenv("ODBCSYSINI");
    }
};

// The directories pile up during the test: none is removed, and each step adds one that ranks
// above those already there. That gives the order /etc, then Homebrew, then /usr/local. The
// variable is cleared before each later call because a value that is already set ends the search.
TEST(OdbcText, InitConfigPath) {
    EnvGuard guard;
    peers::TempDir root;
    // Makes an empty odbcinst.ini; its being there is enough for the lookup. `dir` must start with
    // a slash since it is appended straight to the root's path.
    auto touch = [&](const std::string& dir) {
        fs::create_directories(root.path().string() + dir);
        std::ofstream(root.path().string() + dir + "/odbcinst.ini") << "";
    };
    std::string brew = root.path().string() + "/home/linuxbrew/.linuxbrew/etc";
    std::string local = root.path().string() + "/usr/local/etc";

    setenv("ODBCSYSINI", "", 1);
    touch("/usr/local/etc");
    odbc::init_config_path(root.path().string());
    EXPECT_STREQ(std::getenv("ODBCSYSINI"), "");  // set, even empty: left alone

    unsetenv("ODBCSYSINI");
    odbc::init_config_path(root.path().string());
    EXPECT_EQ(std::string(std::getenv("ODBCSYSINI")), local);

    unsetenv("ODBCSYSINI");
    touch("/home/linuxbrew/.linuxbrew/etc");
    odbc::init_config_path(root.path().string());
    // /usr/local/etc still has its file, so this also shows that the Homebrew directory comes
    // first.
    EXPECT_EQ(std::string(std::getenv("ODBCSYSINI")), brew);

    unsetenv("ODBCSYSINI");
    touch("/etc");
    odbc::init_config_path(root.path().string());
    // With a file in /etc the variable stays unset, although both other directories could have
    // been chosen.
    EXPECT_EQ(std::getenv("ODBCSYSINI"), nullptr);
}

// ---- against the drivers ----

class OdbcTest : public ::testing::Test {
protected:
    rt::Runtime runtime;
    // GoogleTest builds a new fixture for each test, so each one starts with an empty directory
    // and no SQLite file from an earlier test.
    peers::TempDir tmp;
    peers::Peer odbc_peer = peers::get("odbc");

    // The peer's environment has to be exported before a test first reaches the ODBC driver
    // manager, so it is done here and not in the helpers.
    void SetUp() override { peers::export_env(odbc_peer); }

    // Runs a coroutine to its end on the fixture's runtime. block_on's own error means the task
    // didn't finish properly and is thrown. What is returned is the task's value, often an
    // expected itself, so the database error is still there for the test to check.
    template <class T>
    T run(asio::awaitable<T> task) {
        auto r = rt::block_on(runtime, std::move(task));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }

    config::ConnectionConfig sqlite_cfg() {
        config::ConnectionConfig c;
        c.id = "o1";
        c.driver = config::Driver::Odbc;
        // The path is fixed within one test, so opening this configuration twice gives two
        // connections to the same file. The tests that look for committed rows from a second
        // session depend on that.
        c.odbc_connection_string = "DRIVER={SQLite3};Database=" + (tmp / "t.sqlite").string();
        return c;
    }
    // The data source name comes from the ODBC peer, the user and password from the server's own
    // peer. They are put in their own fields, not in the string, so connecting has to add them.
    config::ConnectionConfig server_cfg(const char* peer, const char* dsn_key) {
        auto p = peers::get(peer);
        config::ConnectionConfig c;
        c.id = peer;
        c.driver = config::Driver::Odbc;
        c.odbc_connection_string = "DSN=" + odbc_peer[dsn_key];
        c.user = p["user"];
        c.password = p["password"];
        return c;
    }
    config::ConnectionConfig pg_cfg() { return server_cfg("postgres", "dsn_postgres"); }
    config::ConnectionConfig my_cfg() { return server_cfg("mariadb", "dsn_mariadb"); }

    // Connects through the adapter itself, without db::open. A failed connection is thrown, which
    // ends the test with the driver's message.
    odbc::OdbcSession open(const config::ConnectionConfig& c) {
        auto s = run(odbc::connect(c));
        if (!s) throw std::runtime_error(s.error().message);
        return std::move(*s);
    }
    // Hands the error back instead of throwing, for tests that expect a failure; `ok` is the one
    // for scripts that must succeed.
    std::expected<QueryOutcome, DbError> query(const odbc::OdbcSession& s, std::string sql, std::size_t limit = 100) {
        return run(odbc::run_query(s, ungated(std::move(sql)), limit));
    }
    // Runs the script and fails the test when it fails.
    QueryOutcome ok(const odbc::OdbcSession& s, std::string sql, std::size_t limit = 100) {
        auto q = query(s, sql, limit);
        if (!q) throw std::runtime_error(sql + ": " + q.error().message);
        return std::move(*q);
    }
    // Reads the first cell of the first row. A NULL gives nullopt, while a missing row throws, so
    // the two can't be confused. The text is copied because the cell is a view into a result that
    // dies on return.
    std::optional<std::string> cell(const odbc::OdbcSession& s, std::string sql) {
        auto q = ok(s, std::move(sql));
        if (!q.result || q.result->row_count() == 0) throw std::runtime_error("no row");
        auto v = q.result->cell(0, 0);
        return v ? std::optional<std::string>(*v) : std::nullopt;
    }
};

TEST_F(OdbcTest, DriversAndDataSources) {
    // The machine may have other drivers and sources too, so the test looks for the harness's own
    // entries and doesn't compare whole lists.
    auto found = odbc::installed();
    for (auto d : {"SQLite3", "PostgreSQL Unicode", "MariaDB Unicode"})
        EXPECT_NE(std::find(found.drivers.begin(), found.drivers.end(), d), found.drivers.end()) << d;
    for (auto k : {"dsn_sqlite", "dsn_postgres", "dsn_mariadb"})
        EXPECT_NE(std::find(found.sources.begin(), found.sources.end(), odbc_peer[k]), found.sources.end()) << k;
}

TEST_F(OdbcTest, OpeningThroughTheSessionLayer) {
    auto c = sqlite_cfg();
    // A timeout of 0 must not make the connection fail at once: the open below has to succeed with
    // it.
    c.connect_timeout_secs = 0;
    auto s = run(db::open(c, ""));
    ASSERT_TRUE(s) << s.error().message;
    ASSERT_TRUE(std::holds_alternative<Session::Odbc>(s->engine));
    EXPECT_EQ(s->dialect(), Dialect::Odbc);
    EXPECT_TRUE(s->is_live());
    auto handle = s->cancel_handle();
    ASSERT_TRUE(std::holds_alternative<CancelHandle::Odbc>(handle.engine));
    EXPECT_TRUE(run(handle.cancel()));  // nothing running: does nothing
    // run_query takes a shared handle, so the session is moved into one; `s` is not used for a
    // session after this.
    auto session = std::make_shared<Session>(std::move(*s));
    auto q = run(db::run_query(session, "select 1 as a", 10));
    ASSERT_TRUE(q) << q.error().message;
    EXPECT_EQ(q->messages, std::vector<std::string>{"1 row"});

    // Three places where opening can fail: a blank string is refused with the program's own
    // message, an unknown source with the driver manager's IM002, and a failing init script with a
    // prefix that sets it apart from a failed connection. In the last row "select 1" succeeds
    // first, so a later statement's error is reported too.
    struct Bad {
        std::string conn, init;
        DbErrorKind kind;
        std::string starts;
    } bad[] = {
        {"  ", "", DbErrorKind::Other, "Enter a connection string or choose a data source"},
        {"DSN=quilvane_no_such_dsn", "", DbErrorKind::Sql, "State: IM002, Native error: "},
        {c.odbc_connection_string, "select 1; select * from no_such_table", DbErrorKind::Sql, "Init SQL failed: State: "},
    };
    for (auto& b : bad) {
        auto cfg = sqlite_cfg();
        cfg.odbc_connection_string = b.conn;
        cfg.init_sql = b.init;
        auto r = run(db::open(cfg, ""));
        ASSERT_FALSE(r) << b.conn;
        EXPECT_EQ(r.error().kind, b.kind) << r.error().message;
        // Only the start is compared, since the rest of the message is worded by the driver or the
        // driver manager.
        EXPECT_TRUE(r.error().message.starts_with(b.starts)) << r.error().message;
    }
}

TEST_F(OdbcTest, VersionLabelsAndDatabaseNames) {
    struct Case {
        config::ConnectionConfig cfg;
        std::string label;
    } cases[] = {{sqlite_cfg(), "SQLite (ODBC)"}, {pg_cfg(), "PostgreSQL (ODBC)"}, {my_cfg(), "MariaDB (ODBC)"}};
    for (auto& c : cases) {
        auto s = open(c.cfg);
        EXPECT_EQ(s.version_label(), c.label);
        EXPECT_FALSE(s.is_closed());
        // The SQLite name depends on the file, so here it only has to be there; the two servers'
        // names are checked exactly below.
        EXPECT_FALSE(odbc::database_name(s).empty());
    }
    EXPECT_EQ(odbc::database_name(open(pg_cfg())), "quilvane_test");
    EXPECT_EQ(odbc::database_name(open(my_cfg())), "quilvane_test");
}

TEST_F(OdbcTest, ScriptsStatusLinesAndRowLimit) {
    // The same script and the same expected status lines go through the three drivers, so a
    // difference between drivers has to be evened out in the adapter. The trace names the
    // configuration that failed.
    for (auto cfg : {sqlite_cfg(), pg_cfg(), my_cfg()}) {
        SCOPED_TRACE(cfg.id);
        auto s = open(cfg);
        ok(s, "drop table if exists odbc_rows");
        ok(s, "create table odbc_rows (id integer, label varchar(20))");
        auto ins = ok(s, "insert into odbc_rows values (1, 'a'), (2, ''), (3, null)");
        EXPECT_EQ(ins.messages, std::vector<std::string>{"3 rows affected"});

        auto two = ok(s, "select 1; select 2");
        EXPECT_EQ(two.messages, (std::vector<std::string>{"Statement 1: 1 row", "Statement 2: 1 row"}));

        // The limit equals the number of rows. The status must not claim that more are waiting, so
        // reaching the limit isn't by itself proof that rows were left behind.
        auto all = ok(s, "select id, label from odbc_rows order by id", 3);
        EXPECT_EQ(all.messages, std::vector<std::string>{"3 rows"});
        ASSERT_TRUE(all.result);
        EXPECT_EQ(all.result->columns, (std::vector<std::string>{"id", "label"}));
        EXPECT_EQ(all.result->kinds[0], ValueKind::Integer);
        EXPECT_EQ(all.result->kinds[1], ValueKind::Text);
        // The empty string and NULL must stay apart: row 2 holds '' and row 3 holds null.
        EXPECT_EQ(all.result->cell(1, 1), std::optional<std::string_view>(""));
        EXPECT_EQ(all.result->cell(2, 1), std::nullopt);
        EXPECT_EQ(ok(s, "select id from odbc_rows", 2).messages, std::vector<std::string>{"2 rows (more not fetched)"});
        // With a limit of 0 no row is kept, yet the status still has to tell that the table isn't
        // empty.
        EXPECT_EQ(ok(s, "select id from odbc_rows", 0).messages, std::vector<std::string>{"0 rows (more not fetched)"});

        EXPECT_EQ(ok(s, "update odbc_rows set id = 9 where id = 99").messages, std::vector<std::string>{"0 rows affected"});
        // A comment isn't a statement, so the script succeeds without a status line.
        EXPECT_TRUE(ok(s, "-- only a comment").messages.empty());

        // The second of three statements fails. The error carries its number, and the update
        // before it stays, because a script doesn't run in one transaction.
        auto failed = query(s, "update odbc_rows set id = 4 where id = 1; select * from no_such_table; select 1");
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().message.starts_with("Statement 2: State: ")) << failed.error().message;
        EXPECT_EQ(cell(s, "select count(*) from odbc_rows where id = 4"), "1");  // autocommit kept the first
        auto single = query(s, "select * from no_such_table");
        ASSERT_FALSE(single);
        EXPECT_TRUE(single.error().message.starts_with("State: ")) << single.error().message;
        EXPECT_EQ(single.error().kind, DbErrorKind::Sql);
        ok(s, "drop table odbc_rows");
    }
}

TEST_F(OdbcTest, CellsOfAnyLength) {
    auto s = open(pg_cfg());
    auto v = cell(s, "select repeat('xy', 20000) || 'é'");
    ASSERT_TRUE(v);
    // 20000 times "xy" is 40000 bytes and "é" takes two in UTF-8, which makes 40002. Text of this
    // length shows whether a long value is cut short, and the ending shows whether the last
    // character arrives whole.
    EXPECT_EQ(v->size(), 40002u);
    EXPECT_TRUE(v->ends_with("yé"));
}

TEST_F(OdbcTest, CancelStopsALongPostgresQuery) {
    // The session is put together by hand around an adapter session, so the test needs no
    // db::open.
    auto session = std::make_shared<Session>(Session::Odbc{std::make_shared<odbc::OdbcSession>(open(pg_cfg()))});
    // The handle is taken before the query starts and is used while the session is busy with it.
    auto handle = session->cancel_handle();
    // A cancel before the server runs the statement does nothing: cancel
    // once, when the server shows this very statement running (the marker
    // tells it from other tests' sleeps on the shared server). Uncancelled,
    // it ends on its own within a minute and the test fails.
    const std::string marker = "odbc_cancel_" + std::to_string(::getpid());
    // The query runs in the background, leaving this thread free to watch for it and to cancel it.
    auto running = rt::spawn_future(runtime, db::run_query(session, "select pg_sleep(60) as " + marker, 10));
    // The first session is busy sleeping, so a second connection has to do the watching.
    auto watch = open(pg_cfg());
    EXPECT_TRUE(test_wait::within_a_minute([&] {
        // The watching query holds the same marker in its own text and would find itself; leaving
        // out its own pid prevents that.
        return cell(watch, "select count(*) from pg_stat_activity where state = 'active' and pid <> pg_backend_pid() "
                           "and query like '%pg_sleep(60) as " + marker + "%'") == "1";
    }));
    EXPECT_TRUE(session->is_live());  // busy is alive
    EXPECT_TRUE(rt::block_on(runtime, handle.cancel()).value());
    auto r = running.get();
    // The first check is for the task, which must finish normally; the second is for the query,
    // which must have failed, and with the kind for a cancel and not as a plain SQL error.
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().kind, DbErrorKind::Cancelled) << r->error().message;
    // The session goes on.
    auto after = run(db::run_query(session, "select 5", 10));
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->result->cell(0, 0), std::optional<std::string_view>("5"));
}

TEST_F(OdbcTest, EditsOneRowEachOrNothing) {
    for (auto cfg : {sqlite_cfg(), pg_cfg(), my_cfg()}) {
        SCOPED_TRACE(cfg.id);
        auto s = open(cfg);
        ok(s, "drop table if exists odbc_edit");
        ok(s, "create table odbc_edit (id integer primary key, v varchar(10))");
        ok(s, "insert into odbc_edit values (1, 'a'), (2, 'b'), (3, 'c')");

        // With the last argument true each statement must change exactly one row. The first edit
        // ends in " ;" to show that a trailing semicolon does no harm. The edits in this test set
        // values the rows don't have yet, so a server that counts just the changed rows gives the
        // same numbers.
        auto applied = run(odbc::apply_updates(s,
                                               ungated_writes({"update odbc_edit set v = 'x' where id = 1 ;",
                                                               "update odbc_edit set v = 'y' where id = 2"}),
                                               true));
        ASSERT_TRUE(applied) << applied.error();
        EXPECT_EQ(*applied, 2u);

        // The edit of row 3 succeeds and the one after it finds no row, so the first has to be
        // undone along with it. The error names the count 0 and the statement that missed.
        std::string miss = "update odbc_edit set v = 'z' where id = 42";
        auto none =
            run(odbc::apply_updates(s, ungated_writes({"update odbc_edit set v = 'q' where id = 3", miss}), true));
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error(), not_one_row(0, miss));
        // Without a WHERE clause the update reaches the three rows, and the error reports that 3.
        auto wide = run(odbc::apply_updates(s, ungated_writes({"update odbc_edit set v = 'q'"}), true));
        ASSERT_FALSE(wide);
        EXPECT_EQ(wide.error(), not_one_row(3, "update odbc_edit set v = 'q'"));
        EXPECT_EQ(cell(s, "select v from odbc_edit where id = 3"), "c");  // rolled back

        // Without the check every statement counts once, whatever it changed.
        auto loose = run(odbc::apply_updates(s, ungated_writes({"update odbc_edit set v = 'q'", miss}), false));
        ASSERT_TRUE(loose) << loose.error();
        // The first statement changed three rows and the second none, yet the result is 2: the
        // number of statements.
        EXPECT_EQ(*loose, 2u);
        // Turning the check off doesn't turn off the transaction. The second statement fails, so
        // the 'r' of the first is rolled back and row 3 still reads 'q'.
        auto bad = run(odbc::apply_updates(
            s, ungated_writes({"update odbc_edit set v = 'r'", "update no_such_table set v = 1"}), false));
        ASSERT_FALSE(bad);
        EXPECT_TRUE(bad.error().starts_with("State: ")) << bad.error();
        EXPECT_EQ(cell(s, "select v from odbc_edit where id = 3"), "q");
        // Autocommit is back on: a change made now stays without a commit.
        ok(s, "update odbc_edit set v = 'k' where id = 1");
        // Read through a new connection, which sees only committed data; the session that made the
        // change would see it either way.
        EXPECT_EQ(cell(open(cfg), "select v from odbc_edit where id = 1"), "k");
        ok(s, "drop table odbc_edit");
    }
}

TEST_F(OdbcTest, UnknownRowCountFailsTheOneRowRule) {
    // psqlODBC gives the count of a statement that has none as unknown.
    auto s = open(pg_cfg());
    ok(s, "drop table if exists odbc_unknown");
    ok(s, "create table odbc_unknown (id integer)");
    // SET is valid SQL without a row count, and the insert before it does change one row. So the
    // batch can fail only because of the unknown count, which must not pass for one row.
    std::string set = "set search_path to public";
    auto r = run(odbc::apply_updates(s, ungated_writes({"insert into odbc_unknown values (1)", set}), true));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The ODBC driver didn't report how many rows an edit changed, so no changes were saved: " + set);
    // The insert was fine by itself, but it goes back together with the rest of the batch.
    EXPECT_EQ(cell(s, "select count(*) from odbc_unknown"), "0");
    ok(s, "drop table odbc_unknown");
}

TEST_F(OdbcTest, DryRunsRollBack) {
    for (auto cfg : {sqlite_cfg(), pg_cfg(), my_cfg()}) {
        SCOPED_TRACE(cfg.id);
        auto s = open(cfg);
        ok(s, "drop table if exists odbc_dry");
        ok(s, "create table odbc_dry (id integer)");
        // The select sees the row of the insert before it, which shows that both run in one
        // transaction; the count is 0 again afterwards. The ";;" shows that extra semicolons at
        // the end are accepted.
        auto r = run(odbc::dry_run(s, ungated_list({"insert into odbc_dry values (1);;", "select count(*) from odbc_dry"}), 10));
        ASSERT_TRUE(r) << r.error().message;
        ASSERT_EQ(r->size(), 2u);
        EXPECT_EQ((*r)[0].messages, std::vector<std::string>{"1 row affected"});
        EXPECT_EQ((*r)[1].result->cell(0, 0), std::optional<std::string_view>("1"));
        EXPECT_EQ(cell(s, "select count(*) from odbc_dry"), "0");

        // A failure halfway has to roll back as well, or the insert would stay from a run that
        // promised to change nothing.
        auto failed = run(odbc::dry_run(s, ungated_list({"insert into odbc_dry values (1)", "select * from no_such_table"}), 10));
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().message.starts_with("State: ")) << failed.error().message;
        EXPECT_EQ(cell(s, "select count(*) from odbc_dry"), "0");
        ok(s, "insert into odbc_dry values (2)");  // autocommit on again
        // A second connection finds the row, so it was committed without an explicit commit. The
        // count is 1 and not more, so neither dry run left a row behind.
        EXPECT_EQ(cell(open(cfg), "select count(*) from odbc_dry"), "1");
        ok(s, "drop table odbc_dry");
    }
}

TEST_F(OdbcTest, AFaultBreaksTheSessionForGood) {
    auto s = open(sqlite_cfg());
    // `locked` lends the connection's handle to the function it is given and turns an exception
    // from it into an error. Nothing is known about the state the handle was left in, so the
    // session is marked as broken for good. The int is there only to give the call a result type.
    auto thrown = odbc::locked(*s.inner, [](odbc::Handle) -> std::expected<int, DbError> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().message, "Internal error (boom); the operation didn't finish");
    EXPECT_TRUE(s.is_closed());
    // The SQLite connection itself was never harmed, so this refusal comes from the mark on the
    // session. Queries, edits and dry runs each have to check it. Edits report errors as plain
    // text, so there the message is compared instead of the kind.
    auto q = query(s, "select 1");
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error().message, "the connection failed earlier; reconnect");
    EXPECT_EQ(q.error().kind, DbErrorKind::ConnectionLost);
    auto edit = run(odbc::apply_updates(s, ungated_writes({"select 1"}), false));
    ASSERT_FALSE(edit);
    EXPECT_EQ(edit.error(), "the connection failed earlier; reconnect");
    auto dry = run(odbc::dry_run(s, ungated_list({"select 1"}), 10));
    ASSERT_FALSE(dry);
    EXPECT_EQ(dry.error().kind, DbErrorKind::ConnectionLost);
}

TEST_F(OdbcTest, AConnectionTheServerEndedIsClosed) {
    auto s = open(pg_cfg());
    // The session has to tell its own backend pid while it still works; the other connection uses
    // it to end that backend.
    auto pid = cell(s, "select pg_backend_pid()");
    ASSERT_TRUE(pid);
    auto other = open(pg_cfg());
    ok(other, "select pg_terminate_backend(" + *pid + ")");
    // The backend ends on its own time; wait until it has gone.
    ASSERT_TRUE(test_wait::within_a_minute(
        [&] { return cell(other, "select count(*) from pg_stat_activity where pid = " + *pid) == "0"; }));
    // This query runs into the ended connection. The message is the driver's, with its state, but
    // the kind must be ConnectionLost and the session must count as closed, so that callers can
    // tell it from bad SQL.
    auto q = query(s, "select 1");
    ASSERT_FALSE(q);
    EXPECT_TRUE(q.error().message.starts_with("State: ")) << q.error().message;
    EXPECT_EQ(q.error().kind, DbErrorKind::ConnectionLost) << q.error().message;
    EXPECT_TRUE(s.is_closed());
}

// In MariaDB a script can move the session to another database with USE. The answer is false right
// after connecting and true once the current database is no longer the one connected to.
TEST_F(OdbcTest, LeftCatalog) {
    auto s = open(my_cfg());
    EXPECT_FALSE(run(odbc::left_catalog(s)).value());
    ok(s, "use information_schema");
    EXPECT_TRUE(run(odbc::left_catalog(s)).value());
}

// Tables a_b and axb, whose names one pattern matches, in schemas q_s and
// qxs, likewise.
// The ODBC dialect writes '...' with quotes doubled and a backslash left as
// it is; a PostgreSQL role or the init SQL may turn standard_conforming_strings
// off, where a backslash escapes. The statements the program writes still
// store each value as it is, also after a script turned the setting off.
TEST_F(OdbcTest, PostgresLiteralsReadAsTheProgramWroteThem) {
    auto c = pg_cfg();
    // The init SQL turns the setting off while connecting, so the first pass already starts from
    // the unfavourable state.
    c.init_sql = "SET standard_conforming_strings = off";
    auto opened = run(db::connect(c, ""));
    ASSERT_TRUE(opened) << opened.error().message;
    auto h = std::make_shared<db::Session>(std::move(*opened));
    // Runs statements through the session layer, as the program does for its own. Both the task's
    // error and the database's are thrown, so a failed write can't go unnoticed.
    auto statements = [&](std::vector<std::string> list) {
        auto r = rt::block_on(runtime, db::run_statements(h, std::move(list), false));
        if (!r || !*r) throw std::runtime_error(r ? r->error() : r.error());
    };
    statements({"DROP TABLE IF EXISTS odbc_lit", "CREATE TABLE odbc_lit (id int, v text)"});
    const Dialect d(Dialect::Odbc);
    // With backslash escapes on, the second value would do harm: written as 'x\'' OR true --' its
    // \' would be a quote inside the text, the next quote would end the string, and OR true would
    // be read as SQL.
    const std::vector<std::string> values = {"a\\b", "x\\' OR true --", "\\", "it's \\\\n"};
    // Pass 0 relies on the setting from the init SQL. Pass 1 has a user's script turn it off again
    // in the middle of the session, after the program has already written statements.
    for (std::size_t pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            auto off = rt::block_on(runtime, db::run_query(h, "SET standard_conforming_strings = off", 10));
            ASSERT_TRUE(off && *off) << (off ? off->error().message : off.error());
        }
        // Clears the rows of the pass before, so the row count below can be compared with the
        // number of values.
        std::vector<std::string> list = {"DELETE FROM odbc_lit"};
        // The index is stored as the id, so ORDER BY id brings the rows back in the order of
        // `values`.
        for (std::size_t i = 0; i < values.size(); ++i)
            list.push_back("INSERT INTO odbc_lit VALUES (" + std::to_string(i) + ", " + d.string_literal(values[i]) + ")");
        statements(std::move(list));
        auto read = rt::block_on(runtime, db::run_query(h, "SELECT v FROM odbc_lit ORDER BY id", 100));
        ASSERT_TRUE(read && *read && (*read)->result) << pass;
        const auto& rs = *(*read)->result;
        ASSERT_EQ(rs.row_count(), values.size()) << pass;
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(rs.cell(i, 0), values[i]) << pass;
    }
    statements({"DROP TABLE odbc_lit"});
}

TEST_F(OdbcTest, PostgresCatalogTakesNamesLiterally) {
    auto s = open(pg_cfg());
    // Schemas left by a run that stopped early are dropped first. In an ODBC catalog pattern "_"
    // matches any one character, so q_s would also find qxs, and a_b would also find axb.
    ok(s, "drop schema if exists q_s cascade; drop schema if exists qxs cascade; create schema q_s; create schema qxs");
    ok(s,
       "create table q_s.a_b (id integer primary key, name varchar(40) not null default 'n', amount decimal(10,2));"
       "create table q_s.axb (other text);"
       "create table qxs.a_b (elsewhere integer);"
       "create table q_s.child (id integer, a_id integer references q_s.a_b(id) on delete cascade,"
       "  constraint child_pk primary key (id));"
       "create unique index child_a on q_s.child (a_id desc);"
       "create view q_s.v_ab as select id from q_s.a_b");

    auto schemas = run(odbc::list_schemas(s, false));
    ASSERT_TRUE(schemas) << schemas.error();
    EXPECT_NE(std::find(schemas->begin(), schemas->end(), "q_s"), schemas->end());
    // With false as the argument the server's own schemas are left out of the list.
    EXPECT_EQ(std::find(schemas->begin(), schemas->end(), "pg_catalog"), schemas->end());
    EXPECT_TRUE(std::is_sorted(schemas->begin(), schemas->end()));

    auto objects = run(odbc::list_objects(s, "q_s"));
    ASSERT_TRUE(objects) << objects.error();
    // Two groups come back, tables first and then views.
    ASSERT_EQ(objects->size(), 2u);
    std::vector<std::string> tables, views;
    for (auto& o : (*objects)[0].objects) tables.push_back(o.name);
    for (auto& o : (*objects)[1].objects) views.push_back(o.name);
    EXPECT_EQ((*objects)[0].label, "tables");
    // If the schema were taken as a pattern, the a_b of qxs would show up here as a second a_b.
    EXPECT_EQ(tables, (std::vector<std::string>{"a_b", "axb", "child"}));
    EXPECT_EQ(views, std::vector<std::string>{"v_ab"});

    auto d = run(odbc::relation_details(s, "q_s", "a_b"));
    ASSERT_TRUE(d) << d.error();
    // Exactly three columns: "other" from q_s.axb or "elsewhere" from qxs.a_b would raise the
    // count if either name were read as a pattern.
    ASSERT_EQ(d->columns.size(), 3u);
    EXPECT_EQ(d->columns[0].name, "id");
    EXPECT_TRUE(d->columns[0].primary_key);
    EXPECT_EQ(d->columns[1].data_type, "varchar(40)");
    EXPECT_TRUE(d->columns[1].not_null);
    // Only its presence is checked, since the wording of the default is the server's.
    EXPECT_TRUE(d->columns[1].default_.has_value());
    // Declared as decimal, but PostgreSQL knows the type as numeric, and the details show the
    // server's name for it.
    EXPECT_EQ(d->columns[2].data_type, "numeric(10,2)");

    auto child = run(odbc::relation_details(s, "q_s", "child"));
    ASSERT_TRUE(child) << child.error();
    // The primary key comes before the foreign key. The foreign key's target is also given in
    // parts, so it can be followed without parsing the definition.
    ASSERT_EQ(child->keys.size(), 2u);
    EXPECT_EQ(child->keys[0].kind, KeyKind::Primary);
    EXPECT_EQ(child->keys[0].name, "child_pk");
    EXPECT_EQ(child->keys[1].kind, KeyKind::Foreign);
    EXPECT_EQ(child->keys[1].definition, "FOREIGN KEY (a_id) REFERENCES q_s.a_b(id) ON DELETE CASCADE");
    EXPECT_EQ(child->keys[1].target, (FkTarget{"q_s", "a_b", {"id"}}));

    // The text is rebuilt from the catalog, not taken from what was typed: integer appears as
    // int4, and the foreign key has the name PostgreSQL chose for it. The index behind the primary
    // key isn't written as a CREATE INDEX, since the constraint already makes it.
    auto text = run(odbc::ddl(s, DbObject{"q_s", "child", "", std::nullopt, 0, ObjKind::Table}));
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text,
              "CREATE TABLE \"q_s\".\"child\" (\n"
              "    \"id\" int4 NOT NULL,\n"
              "    \"a_id\" int4,\n"
              "    CONSTRAINT \"child_pk\" PRIMARY KEY (id),\n"
              "    CONSTRAINT \"child_a_id_fkey\" FOREIGN KEY (a_id) REFERENCES q_s.a_b(id) ON DELETE CASCADE\n"
              ");\n"
              "CREATE UNIQUE INDEX \"child_a\" ON \"q_s\".\"child\" (\"a_id\" DESC);");
    auto view = run(odbc::ddl(s, DbObject{"q_s", "v_ab", "", std::nullopt, 0, ObjKind::View}));
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error(), "ODBC drivers don't provide view definitions");

    auto cat = run(odbc::load_catalog(s, {"q_s"}));
    ASSERT_TRUE(cat) << cat.error();
    std::vector<std::string> names;
    for (auto& t : *cat) names.push_back(t.name + ":" + t.kind);
    // Tables carry the kind "r" and views "v", both in one list.
    EXPECT_EQ(names, (std::vector<std::string>{"a_b:r", "axb:r", "child:r", "v_ab:v"}));
    EXPECT_EQ((*cat)[0].columns.front(), (std::pair<std::string, std::string>{"id", "int4"}));
    ok(s, "drop schema q_s cascade; drop schema qxs cascade");
}

TEST_F(OdbcTest, SchemalessSqliteCatalog) {
    auto s = open(sqlite_cfg());
    ok(s,
       "create table a_b (id integer primary key, v varchar(20));"
       "create table axb (w integer, x integer);"
       "create index axb_w on axb (w);"
       "create view v as select id from a_b");
    auto schemas = run(odbc::list_schemas(s, false));
    ASSERT_TRUE(schemas) << schemas.error();
    // SQLite through ODBC has no schemas, so the list holds one placeholder; the calls below take
    // it where a schema is expected.
    EXPECT_EQ(*schemas, std::vector<std::string>{"(default)"});
    auto objects = run(odbc::list_objects(s, "(default)"));
    ASSERT_TRUE(objects) << objects.error();
    ASSERT_EQ((*objects)[0].objects.size(), 2u);
    EXPECT_EQ((*objects)[0].objects[0].schema, "(default)");
    ASSERT_EQ((*objects)[1].objects.size(), 1u);

    auto d = run(odbc::relation_details(s, "(default)", "a_b"));
    ASSERT_TRUE(d) << d.error();
    // a_b and axb have two columns each, so a pattern match would give four.
    ASSERT_EQ(d->columns.size(), 2u);
    EXPECT_EQ(d->columns[1].name, "v");
    auto text = run(odbc::ddl(s, DbObject{"(default)", "axb", "", std::nullopt, 0, ObjKind::Table}));
    ASSERT_TRUE(text) << text.error();
    // The placeholder schema must not appear in the text, or SQLite couldn't run it. DEFAULT NULL
    // is there although the table was created without defaults.
    EXPECT_EQ(*text,
              "CREATE TABLE \"axb\" (\n"
              "    \"w\" integer DEFAULT NULL,\n"
              "    \"x\" integer DEFAULT NULL\n"
              ");\n"
              "CREATE INDEX \"axb_w\" ON \"axb\" (\"w\");");

    // Two unnamed keys to different tables stay two keys.
    ok(s, "create table refs (p integer references a_b(id), q integer references axb(w))");
    auto refs = run(odbc::relation_details(s, "(default)", "refs"));
    ASSERT_TRUE(refs) << refs.error();
    // Keys without a name can't be told apart by it. Joined into one, p and q would look like a
    // single two-column key to one table.
    ASSERT_EQ(refs->keys.size(), 2u);
    EXPECT_EQ(refs->keys[0].definition, "FOREIGN KEY (p) REFERENCES a_b(id)");
    EXPECT_EQ(refs->keys[1].definition, "FOREIGN KEY (q) REFERENCES axb(w)");

    auto cat = run(odbc::load_catalog(s, *schemas));
    ASSERT_TRUE(cat) << cat.error();
    // Three tables and the view: a_b, axb, refs and v.
    ASSERT_EQ(cat->size(), 4u);
    EXPECT_EQ((*cat)[0].schema, "(default)");
}

TEST_F(OdbcTest, MariaDbCatalog) {
    auto s = open(my_cfg());
    // The database on the server outlives the test, so tables from a run that stopped early are
    // dropped first.
    ok(s, "drop table if exists a_b, axb");
    ok(s, "create table a_b (id int primary key, note varchar(30)); create table axb (z int)");
    auto schemas = run(odbc::list_schemas(s, false));
    ASSERT_TRUE(schemas) << schemas.error();
    auto objects = run(odbc::list_objects(s, schemas->front()));
    ASSERT_TRUE(objects) << objects.error();
    std::vector<std::string> tables;
    for (auto& o : (*objects)[0].objects) tables.push_back(o.name);
    // Other tables may exist in this database, so the test looks for its own and doesn't compare
    // the whole list.
    EXPECT_NE(std::find(tables.begin(), tables.end(), "a_b"), tables.end());
    auto d = run(odbc::relation_details(s, schemas->front(), "a_b"));
    ASSERT_TRUE(d) << d.error();
    // Two columns, id and note; the z of axb would be a third if "_" were read as a wildcard.
    ASSERT_EQ(d->columns.size(), 2u);
    EXPECT_TRUE(d->columns[0].primary_key);
    EXPECT_EQ(d->keys.size(), 1u);
    ok(s, "drop table a_b, axb");
}

}  // namespace
