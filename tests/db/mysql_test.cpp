// MySQL/MariaDB sessions against the harness's MariaDB (with TLS) and a
// second MariaDB without TLS; pure value and catalog steps without a server.
#include "db/mysql.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "config.h"
#include "db/connect.h"
#include "db/run.h"
#include "db/session.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"
#include "support/wait.h"
#include "support/ungated.h"

using namespace db;
using namespace std::chrono_literals;

namespace {

// The kind depends on the type code and the charset number together: 253 is Text with charset 45
// but Other with 63. The charset alone doesn't make text either, as 245 with 45 is Other.
TEST(MySqlValues, KindsByTypeCode) {
    struct Case {
        unsigned type, charset;
        ValueKind kind;
    } cases[] = {
        {0, 63, ValueKind::Integer},    {246, 63, ValueKind::Integer}, {13, 63, ValueKind::Integer},
        {4, 63, ValueKind::Float},      {5, 63, ValueKind::Float},     {12, 63, ValueKind::DateTime},
        {11, 63, ValueKind::DateTime},  {253, 45, ValueKind::Text},    {253, 63, ValueKind::Other},
        {252, 63, ValueKind::Other},    {247, 45, ValueKind::Text},    {245, 45, ValueKind::Other},
        {16, 63, ValueKind::Other},     {255, 63, ValueKind::Other},   {6, 63, ValueKind::Other},
    };
    // The pair is printed on failure because one line checks every case and wouldn't otherwise say
    // which one broke.
    for (const auto& c : cases) EXPECT_EQ(mysql::value_kind(c.type, c.charset), c.kind) << c.type << "/" << c.charset;
    EXPECT_TRUE(mysql::is_binary_column(253, 63));
    EXPECT_FALSE(mysql::is_binary_column(16, 63));  // BIT shows as text when it can
    EXPECT_FALSE(mysql::is_binary_column(253, 45));
}

// The flag of display_bytes asks for hex whatever the bytes are, so an empty value gives x''.
// Without the flag the bytes show as text if they can, and as hex if they can't: "A" stays A,
// while the byte FF, which is not valid UTF-8, becomes x'FF'.
TEST(MySqlValues, DisplayForms) {
    // NULL stays an absent value and doesn't turn into an empty string, so a caller can tell the
    // two apart.
    EXPECT_EQ(mysql::display_bytes(std::nullopt, false), std::nullopt);
    EXPECT_EQ(mysql::display_bytes(std::string_view(""), true), "x''");
    EXPECT_EQ(mysql::display_bytes(std::string_view("\xff"), false), "x'FF'");
    EXPECT_EQ(mysql::display_bytes(std::string_view("A"), false), "A");
    // One byte more than is shown. The expected size is 2 for x and the opening quote, 128 hex
    // digits for 64 bytes, 1 for the closing quote and 3 for the ellipsis in UTF-8, 134 in all.
    // The mark comes after the closing quote.
    std::string b65(65, '\x01');
    auto h = mysql::display_bytes(std::string_view(b65), true);
    EXPECT_EQ(h->size(), 2 + 128 + 1 + 3);
    EXPECT_TRUE(h->ends_with("'\u2026"));
    // A time of exactly midnight is left out. Once any part of it is set, microseconds are padded
    // to six digits, so 120 reads .000120 and not .120.
    EXPECT_EQ(mysql::display(mysql::DateTime{2024, 3, 1, 0, 0, 0, 0}), "2024-03-01");
    EXPECT_EQ(mysql::display(mysql::DateTime{2024, 3, 1, 7, 5, 9, 120}), "2024-03-01 07:05:09.000120");
    // The days go into the hours: 1 day and 2 hours make 26, with the sign in front.
    EXPECT_EQ(mysql::display(mysql::Time{true, 1, 2, 5, 0, 0}), "-26:05:00");
    EXPECT_EQ(mysql::display(0.1), "0.1");
    EXPECT_EQ(mysql::display(1e20), "100000000000000000000");
    EXPECT_EQ(mysql::display(std::int64_t{-5}), "-5");
}

TEST(MySqlErrors, KindsByCode) {
    struct Case {
        unsigned code;
        DbErrorKind kind;
    } cases[] = {{1045, DbErrorKind::Authentication}, {1698, DbErrorKind::Authentication},
                 {1317, DbErrorKind::Cancelled},      {1053, DbErrorKind::ConnectionLost},
                 {1064, DbErrorKind::Sql},            {2013, DbErrorKind::ConnectionLost},
                 {2006, DbErrorKind::ConnectionLost}, {2003, DbErrorKind::ConnectionLost},
                 {2026, DbErrorKind::ConnectionLost}, {2047, DbErrorKind::Other}};
    // Each case carries the same state, 42000, so the kind can only come from the error code.
    for (const auto& c : cases) EXPECT_EQ(mysql::err({c.code, "m", "42000"}).kind, c.kind) << c.code;
    // The state is added in brackets to the server's statement error but left off the lost
    // connection with HY000 below.
    EXPECT_EQ(mysql::err({1064, "You have an error", "42000"}).message, "You have an error [42000]");
    EXPECT_EQ(mysql::err({2013, "Lost connection", "HY000"}).message, "Lost connection");
}

TEST(MySqlOptions, FromTheRecord) {
    config::ConnectionConfig c;
    c.driver = config::Driver::MySql;
    // Blanks around the host are trimmed, and a user of blanks alone becomes empty. Start-up SQL
    // of blanks alone is dropped altogether, but SQL with content is passed on with its blanks
    // untouched, as the " SET @a = 1 " case below shows.
    c.host = " db.example ";
    c.port = 3307;
    c.user = "  ";
    c.init_sql = " \n ";
    c.connect_timeout_secs = 0;
    // A timeout of 0 seconds is raised to 1, so the limit never becomes zero.
    EXPECT_EQ(mysql::connect_limit_secs(c), 1u);
    auto o = mysql::opts(c, "", mysql::ssl_opts(c));
    EXPECT_EQ(o.host, "db.example");
    EXPECT_EQ(o.port, 3307);
    EXPECT_EQ(o.user, "");
    // An empty database name means none is asked for: the option is absent, not an empty string.
    EXPECT_FALSE(o.database);
    EXPECT_FALSE(o.init_sql);
    ASSERT_TRUE(o.tls);  // Prefer
    EXPECT_FALSE(o.tls->verify_chain);
    c.init_sql = " SET @a = 1 ";
    EXPECT_EQ(mysql::opts(c, "shop", std::nullopt).init_sql, " SET @a = 1 ");
    // Disable gives no TLS options at all. Prefer above gives options that don't verify, so a
    // missing value and an unverified one are different cases.
    c.ssl_mode = config::SslMode::Disable;
    EXPECT_FALSE(mysql::ssl_opts(c));
    c.ssl_mode = config::SslMode::VerifyCa;
    c.ssl_root_cert = " /tmp/ca.pem ";
    // VerifyCa checks the certificate chain but not the host name, and the path is trimmed like
    // the host. Only VerifyFull, next, adds the host check.
    EXPECT_EQ(*mysql::ssl_opts(c), (mysql::TlsOpts{true, false, "/tmp/ca.pem"}));
    c.ssl_mode = config::SslMode::VerifyFull;
    EXPECT_TRUE(mysql::ssl_opts(c)->verify_host);
    // The decision rests on the message text, in either spelling of TLS or SSL. A refused login
    // must not match: PreferFallsBackToPlainOnlyForTls expects a wrong password to come back as an
    // Authentication error.
    EXPECT_TRUE(mysql::is_tls_unsupported("SSL connection error: SSL is required"));
    EXPECT_TRUE(mysql::is_tls_unsupported("server doesn't support Tls"));
    EXPECT_FALSE(mysql::is_tls_unsupported("Access denied for user"));
}

// The label keeps the digits before the first dash. The word MariaDB, in any case of letters,
// picks the product; without it the server is called MySQL.
TEST(MySqlCatalog, VersionLabels) {
    EXPECT_EQ(mysql::version_label("10.11.6-MariaDB-log"), "MariaDB 10.11.6");
    EXPECT_EQ(mysql::version_label("8.0.36"), "MySQL 8.0.36");
    EXPECT_EQ(mysql::version_label("11.4.2-mariadb"), "MariaDB 11.4.2");
}

TEST(MySqlCatalog, KeysMergeByNameAndKindAndQuoteColumns) {
    using R = std::vector<std::optional<std::string>>;
    // Cells are the key's name, its kind, its column, then the referenced schema, table and
    // column, and last the actions on delete and on update. Rows may stop before the actions, so
    // reading them must allow for short rows.
    mysql::TextRows rows = {
        R{"PRIMARY", "PRIMARY KEY", "a", std::nullopt, std::nullopt, std::nullopt},
        R{"PRIMARY", "PRIMARY KEY", "select", std::nullopt, std::nullopt, std::nullopt},
        R{"k", "UNIQUE", "x", std::nullopt, std::nullopt, std::nullopt},
        R{"k", "UNIQUE", "y", "shop", "other table", "id"},  // the foreign key's row, seen through the name join
        R{"k", "FOREIGN KEY", "x", std::nullopt, std::nullopt, std::nullopt},
        R{"k", "FOREIGN KEY", "y", "shop", "other table", "id", "CASCADE", "RESTRICT"},
        R{"k2", "FOREIGN KEY", "z", "shop", "t", "id", "SET NULL", "NO ACTION"},
    };
    // Seven rows make four keys, grouped by name and kind together. For k, the UNIQUE row that has
    // a target is skipped and so is the FOREIGN KEY row that lacks one, which leaves the unique
    // key with x only and the foreign key with y only.
    auto keys = mysql::build_keys(rows);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].definition, "PRIMARY KEY (a, `select`)");
    // Quoting belongs to the definition. The column list keeps bare names, so a comparison with a
    // table's columns works for a reserved word such as select.
    EXPECT_EQ(keys[0].columns, (std::vector<std::string>{"a", "select"}));
    EXPECT_EQ(keys[1].kind, KeyKind::Unique);
    EXPECT_EQ(keys[1].columns, std::vector<std::string>{"x"});
    EXPECT_FALSE(keys[1].target);
    EXPECT_EQ(keys[2].kind, KeyKind::Foreign);
    // The actions a key has, past the default RESTRICT, end its definition.
    EXPECT_EQ(keys[2].definition, "FOREIGN KEY (y) REFERENCES shop.`other table` (id) ON DELETE CASCADE");
    // NO ACTION on update is left out, like RESTRICT in the key before, so only the delete action
    // shows.
    EXPECT_EQ(keys[3].definition, "FOREIGN KEY (z) REFERENCES shop.t (id) ON DELETE SET NULL");
    // This text is for display and has no quotes; the target holds the same names as separate
    // parts.
    EXPECT_EQ(keys[2].references, "shop.other table (id)");
    EXPECT_EQ(keys[2].target, (FkTarget{"shop", "other table", {"id"}}));
}

TEST(MySqlCatalog, IndexesFromStatistics) {
    using R = std::vector<std::optional<std::string>>;
    // Cells are the index's name, "0" for unique or "1" for not, the column, and the expression
    // when the index is built on one. Rows of one name merge in order, so five rows make four
    // indexes.
    mysql::TextRows rows = {
        R{"PRIMARY", "0", "id", std::nullopt},
        R{"by_mail", "0", std::nullopt, "lcase(`email`)"},
        R{"by_name", "1", "last", std::nullopt},
        R{"by_name", "1", "order", std::nullopt},
        R{"old", "1", std::nullopt, std::nullopt},
    };
    auto idx = mysql::build_indexes(rows, "shop", "users");
    ASSERT_EQ(idx.size(), 4u);
    EXPECT_TRUE(idx[0].primary);
    // A primary key can't be created with CREATE INDEX, so its definition must not read like such
    // a statement.
    EXPECT_EQ(idx[0].definition.find("CREATE"), std::string::npos);
    // An expression in an index needs parentheses of its own inside those of the column list,
    // hence the doubled ones. The column entry below keeps the inner pair.
    EXPECT_EQ(idx[1].definition, "CREATE UNIQUE INDEX by_mail ON shop.users ((lcase(`email`)))");
    EXPECT_EQ(idx[1].columns, std::vector<std::string>{"(lcase(`email`))"});
    EXPECT_EQ(idx[2].definition, "CREATE INDEX by_name ON shop.users (last, `order`)");
    // With neither a column nor an expression, the index is kept with one empty name instead of
    // vanishing from the list.
    EXPECT_EQ(idx[3].columns, std::vector<std::string>{""});
}

// ---- against the servers ----

class MySqlLive : public ::testing::Test {
protected:
    // Sessions are locals of the test bodies, so they are gone before this runtime is destroyed
    // with the fixture.
    rt::Runtime runtime;
    peers::Peer my = peers::get("mariadb");

    config::ConnectionConfig record(const peers::Peer& p) { return peers::record(p, config::Driver::MariaDb, "my1"); }
    // Two kinds of failure are kept apart here. If the task itself didn't complete, this throws
    // and the test fails; the database's own success or error is inside the returned value for the
    // test to look at.
    template <class T>
    T block(asio::awaitable<T> t) {
        auto r = rt::block_on(runtime, std::move(t));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    // For tests where opening is only a precondition, so a refusal throws. A test that expects a
    // refusal calls block(mysql::open(...)) and checks the error it gets.
    mysql::MySession open(const config::ConnectionConfig& c, std::string db = "quilvane_test") {
        auto s = block(mysql::open(c, std::move(db)));
        if (!s) throw std::runtime_error(s.error().message);
        return std::move(*s);
    }
    // Throws on a database error, as open does. For a script the outcome holds a message for each
    // statement but the result of the last one.
    QueryOutcome run(const mysql::MySession& s, std::string sql, std::uint64_t limit = 1000) {
        auto r = block(mysql::run_query(s, ungated(std::move(sql)), limit));
        if (!r) throw std::runtime_error(r.error().message);
        return std::move(*r);
    }
};

TEST_F(MySqlLive, StatusLinesCountsAndLimit) {
    auto s = open(record(my));
    // Messages are numbered once a script has more than one statement; single statements further
    // down give a bare "5 rows".
    auto o = run(s, "SELECT 1; SELECT 2");
    EXPECT_EQ(o.messages, (std::vector<std::string>{"Statement 1: 1 row", "Statement 2: 1 row"}));
    ASSERT_TRUE(o.result);
    EXPECT_EQ(o.result->cell(0, 0), "2");
    EXPECT_EQ(o.result->dialect, Dialect::MySql);

    // Every v is already 1, so the UPDATE below matches five rows and changes none. Counting
    // changed rows would report 0 there.
    run(s, "DROP TABLE IF EXISTS t5; CREATE TABLE t5 (id INT PRIMARY KEY, v INT); "
           "INSERT INTO t5 VALUES (1,1),(2,1),(3,1),(4,1),(5,1)");
    // Found rows: matched, not changed.
    EXPECT_EQ(run(s, "UPDATE t5 SET v = 1").messages, std::vector<std::string>{"5 rows affected"});

    // The limit equals the number of rows, the edge where more must stay false: five rows arrived
    // and there is no sixth.
    auto exact = run(s, "SELECT * FROM t5", 5);
    EXPECT_EQ(exact.messages, std::vector<std::string>{"5 rows"});
    EXPECT_FALSE(exact.result->more);
    // Past the limit the server stops sending, so the total is not known;
    // a locking read is read whole, as every row it reads must be locked.
    const std::string stopped = "Fetch stopped after 4 rows (raise the limit in connection settings)";
    // All three statements hand back 4 rows with more set. They differ in the message: the plain
    // read doesn't know its total, while the locking reads went through all 5 rows and say so.
    for (auto& [sql, line] : {std::pair<std::string, std::string>{"SELECT * FROM t5", stopped},
                              {"SELECT * FROM t5 FOR UPDATE", "5 rows"},
                              {"SELECT * FROM t5 LOCK IN SHARE MODE", "5 rows"}}) {
        auto more = run(s, sql, 4);
        EXPECT_EQ(more.result->row_count(), 4u) << sql;
        EXPECT_TRUE(more.result->more) << sql;
        EXPECT_EQ(more.messages, std::vector<std::string>{line}) << sql;
        // Edit entries are the session layer's, worked out after the run.
        EXPECT_TRUE(more.result->edit.empty());
    }
    // The cap leaves what the script writes whole, and the session's own
    // cap as it was.
    auto made = run(s, "DROP TABLE IF EXISTS t6; CREATE TABLE t6 AS SELECT * FROM t5; "
                       "INSERT INTO t6 SELECT * FROM t5; SELECT COUNT(*) FROM t6", 2);
    // Five rows come from CREATE TABLE ... AS and five from INSERT ... SELECT. Had the limit of 2
    // reached either of them, the count would be below 10.
    EXPECT_EQ(made.result->cell(0, 0).value_or(""), "10");
    // Read with a limit of UINT64_MAX. The "3" further down shows that such a read reports the
    // session's own cap, not the limit it was run with.
    auto cap = [&] { return std::string(run(s, "SELECT @@SESSION.sql_select_limit", UINT64_MAX).result->cell(0, 0).value_or("")); };
    // This is 2^64 - 1, the server's value for no cap.
    EXPECT_EQ(cap(), "18446744073709551615");
    run(s, "SET SESSION sql_select_limit = 3");
    // The session's cap of 3 is below the fetch limit of 4, so the lower one applies. The rows end
    // there as an ordinary result, with no line about a stopped fetch, and the cap must still be 3
    // afterwards.
    EXPECT_EQ(run(s, "SELECT * FROM t5", 4).messages, std::vector<std::string>{"3 rows"});
    EXPECT_EQ(cap(), "3");
}

// A statement's own LIMIT passes the session's cap, so past the fetch
// limit the server sends on: a caller that asks has the script stopped on
// the server there; otherwise (the console's) the rest is read and the
// script goes on.
TEST_F(MySqlLive, PastTheLimitTheScriptStopsOnlyWhenAsked) {
    auto s = open(record(my));
    // Unlike run, this passes the fourth argument, which asks for the script to be stopped on the
    // server at the limit. The limit is 3 for every case.
    auto stopped = [&](std::string sql) {
        auto r = block(mysql::run_query(s, ungated(std::move(sql)), 3, OpenTransaction::OnlyReads));
        if (!r) throw std::runtime_error(r.error().message);
        return std::move(*r);
    };
    // The sequence table makes its rows as they are read and stores nothing. Reading a hundred
    // billion of them to the end would not finish in any useful time, so the test completes only
    // if the server is really stopped.
    const std::string endless = "SELECT seq FROM seq_1_to_100000000000 LIMIT 100000000000";
    const std::string fetch = "Fetch stopped after 3 rows (raise the limit in connection settings)";
    const std::string cancelled =
        "The script was cancelled after the fetch limit was reached; statements after that point didn't run";
    // sql, the messages
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {endless, {fetch, cancelled}},
        {"SELECT 1 AS one; " + endless + "; SELECT 2 AS two", {"Statement 1: 1 row", "Statement 2: " + fetch, cancelled}},
        {endless + " FOR UPDATE", {fetch, cancelled}},
        // The session's cap stops the server by itself: nothing to cancel.
        {"SELECT seq FROM seq_1_to_10", {fetch}},
    };
    for (const auto& [sql, messages] : cases) {
        auto o = stopped(sql);
        EXPECT_EQ(o.messages, messages) << sql;
        ASSERT_TRUE(o.result) << sql;
        // In the second case SELECT 2 AS two comes after the stop and must not run, so the outcome
        // holds the stopped statement's column seq and not two.
        EXPECT_EQ(o.result->columns, std::vector<std::string>{"seq"}) << sql;
        EXPECT_EQ(o.result->row_count(), 3u) << sql;
        EXPECT_EQ(o.result->cell(2, 0), "3") << sql;
        EXPECT_TRUE(o.result->more) << sql;
        // The same session goes on, its own cap as it was.
        EXPECT_EQ(run(s, "SELECT @@SESSION.sql_select_limit", UINT64_MAX).result->cell(0, 0), "18446744073709551615")
            << sql;
    }
    // The same kind of read without the request to stop: the other 997 rows are read and dropped,
    // the second statement runs, and its result is the one kept.
    auto kept = run(s, "SELECT seq FROM seq_1_to_1000 LIMIT 1000; SELECT 2 AS two", 3);
    EXPECT_EQ(kept.messages, (std::vector<std::string>{"Statement 1: " + fetch, "Statement 2: 1 row"}));
    EXPECT_EQ(kept.result->cell(0, 0), "2");
}

TEST_F(MySqlLive, ValuesAsText) {
    auto s = open(record(my));
    // Both columns have the same type but show differently by value: 01000001 is 65, the letter A,
    // while 11111111 is the byte FF, which isn't text and falls back to hex.
    run(s, "DROP TABLE IF EXISTS bits; CREATE TABLE bits (a BIT(8), b BIT(8)); INSERT INTO bits VALUES (b'01000001', b'11111111')");
    auto o = run(s, "SELECT CAST(0xFF AS BINARY(1)), a, b, CAST('' AS BINARY(0)), "
                    "CAST('2024-05-01 10:00:00' AS DATETIME), 1.50, 2.5e0, NULL, JSON_OBJECT('a', 1), "
                    "CAST(REPEAT('a', 65) AS BINARY) FROM bits");
    ASSERT_TRUE(o.result);
    const auto& r = *o.result;
    EXPECT_EQ(r.cell(0, 0), "x'FF'");
    EXPECT_EQ(r.cell(0, 1), "A");
    EXPECT_EQ(r.cell(0, 2), "x'FF'");
    EXPECT_EQ(r.cell(0, 3), "x''");
    EXPECT_EQ(r.cell(0, 4), "2024-05-01 10:00:00");
    EXPECT_EQ(r.cell(0, 5), "1.50");
    // A decimal counts as Integer here, as type 246 does in KindsByTypeCode, and keeps its
    // trailing zero in 1.50. Only the literal with an exponent is Float.
    EXPECT_EQ(r.kinds[5], ValueKind::Integer);
    EXPECT_EQ(r.kinds[6], ValueKind::Float);
    EXPECT_EQ(r.cell(0, 7), std::nullopt);
    // The bytes are all printable, so the hex comes from the binary type, and 65 of them are one
    // more than is shown.
    EXPECT_TRUE(r.cell(0, 9)->ends_with("'\u2026"));
}

TEST_F(MySqlLive, ErrorKinds) {
    auto s = open(record(my));
    auto bad = block(mysql::run_query(s, ungated("SELEC 1"), 10));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, DbErrorKind::Sql);
    EXPECT_TRUE(bad.error().message.ends_with("[42000]")) << bad.error().message;

    auto wrong = record(my);
    wrong.password = "not the password";
    // Goes through block and not open, because the refusal is what the test wants to look at.
    auto denied = block(mysql::open(wrong, ""));
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().kind, DbErrorKind::Authentication);

    // A killed connection is lost.
    auto victim = open(record(my));
    // A second session does the killing. The victim isn't told in advance and finds its connection
    // gone only when it sends the next query.
    auto killer = open(record(my));
    run(killer, "KILL CONNECTION " + std::to_string(victim.connection_id));
    auto lost = block(mysql::run_query(victim, ungated("SELECT 1"), 10));
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind, DbErrorKind::ConnectionLost) << lost.error().message;
}

TEST_F(MySqlLive, CancelStopsALongQuery) {
    auto c = record(my);
    auto session = std::make_shared<Session>(Session::MySql{std::make_shared<mysql::MySession>(open(c))});
    // Taken from the session before the query starts, since the query then keeps the session busy
    // until it is cancelled.
    auto handle = session->cancel_handle();
    // Ten minutes of sleep can't pass by themselves within the test, so an early end comes from
    // the cancel.
    auto fut = rt::spawn_future(runtime, run_query(session, "SELECT SLEEP(600)", 10));
    // The cancel is handed over as a callable because one sent before SLEEP has begun on the
    // server would find nothing to interrupt.
    ASSERT_TRUE(test_wait::cancel_until_ready(
        [&] {
            auto sent = block(handle.cancel());
            EXPECT_TRUE(sent) << sent.error();
        },
        fut));
    auto r = fut.get();
    // The outer value says the task completed; the inner one, tested next, is the database's
    // answer and may be an error.
    ASSERT_TRUE(r);
    // SLEEP reports an interrupt as the value 1, or the statement fails with 1317.
    if (*r) EXPECT_EQ((*r)->result->cell(0, 0), "1");
    else EXPECT_EQ(r->error().kind, DbErrorKind::Cancelled);
    // A cancel ends the statement, not the connection, so the same session must answer again.
    auto again = block(run_query(session, "SELECT 7", 10));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->result->cell(0, 0), "7");
}

TEST_F(MySqlLive, TlsModes) {
    // The record is changed step by step and each check inherits what the ones before it set, so
    // their order matters.
    auto c = record(my);
    c.ssl_mode = config::SslMode::Require;
    EXPECT_NO_THROW(open(c));

    c.ssl_mode = config::SslMode::VerifyCa;
    c.ssl_root_cert = my["ca_cert"];
    c.host = "localhost";  // the certificate names 127.0.0.1 only
    // Passes although the host name doesn't match the certificate. VerifyFull below fails with the
    // same host and the same CA, so the name is the only thing that can have made the difference.
    EXPECT_NO_THROW(open(c));
    c.ssl_mode = config::SslMode::VerifyFull;
    EXPECT_FALSE(block(mysql::open(c, "")));
    c.host = "127.0.0.1";
    EXPECT_NO_THROW(open(c));
    // The host name is right by now, so the refusal under VerifyCa can only come from a CA that
    // didn't sign the server's certificate.
    c.ssl_root_cert = my["other_ca_cert"];
    c.ssl_mode = config::SslMode::VerifyCa;
    EXPECT_FALSE(block(mysql::open(c, "")));
}

TEST_F(MySqlLive, PreferFallsBackToPlainOnlyForTls) {
    auto plain = peers::get("mariadb_plain");
    auto c = record(plain);
    c.ssl_mode = config::SslMode::Prefer;
    auto s = open(c);
    EXPECT_FALSE(s.options->tls);  // the retry's options are kept
    c.ssl_mode = config::SslMode::Require;
    // The same server as above, but Require has no plain fallback, so opening must fail where
    // Prefer succeeded.
    auto refused = block(mysql::open(c, ""));
    ASSERT_FALSE(refused);
    c.ssl_mode = config::SslMode::Prefer;
    // The server has no TLS, so the login is refused on a plain connection. The error has to be
    // that refusal, not the earlier lack of TLS.
    c.password = "wrong";
    auto denied = block(mysql::open(c, ""));
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().kind, DbErrorKind::Authentication);
}

TEST_F(MySqlLive, ReadOnlyAndStartUpStatements) {
    auto c = record(my);
    c.read_only = true;
    // A user variable lives on one connection, so reading 42 back shows that the statement ran on
    // this very session.
    c.init_sql = "SET @quilvane_marker = 42";
    auto s = open(c);
    EXPECT_EQ(run(s, "SELECT @quilvane_marker").result->cell(0, 0), "42");
    run(s, "SELECT 1");
    EXPECT_FALSE(block(mysql::run_query(s, ungated("START TRANSACTION; CREATE TEMPORARY TABLE IF NOT EXISTS x(a int); "
                                           "INSERT INTO t5 VALUES (99, 1)"), 10)));
}

TEST_F(MySqlLive, EditsChangeExactlyOneRowOrRollBack) {
    auto s = open(record(my));
    // Ids 2 and 3 share v = 20 so that one UPDATE can match two rows. InnoDB matters because a
    // rollback needs a transactional table.
    run(s, "DROP TABLE IF EXISTS e1; CREATE TABLE e1 (id INT PRIMARY KEY, v INT) ENGINE=InnoDB; "
           "INSERT INTO e1 VALUES (1, 10), (2, 20), (3, 20)");
    auto ok = block(mysql::apply_edits(s, ungated_writes({"UPDATE e1 SET v = 11 WHERE id = 1"}), true));
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(*ok, 1u);
    // The first UPDATE is fine by itself; the second matches two rows, which fails the whole list.
    // The message names the count and the statement at fault.
    auto two = block(mysql::apply_edits(
        s, ungated_writes({"UPDATE e1 SET v = 12 WHERE id = 1", "UPDATE e1 SET v = 0 WHERE v = 20"}), true));
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().message, not_one_row(2, "UPDATE e1 SET v = 0 WHERE v = 20"));
    // No matching row is refused just like two: each edit must hit exactly one.
    auto none = block(mysql::apply_edits(s, ungated_writes({"DELETE FROM e1 WHERE id = 99"}), true));
    ASSERT_FALSE(none);
    // Here the list fails through an error from the server after a valid first edit, the other way
    // an edit can end early.
    auto bad = block(
        mysql::apply_edits(s, ungated_writes({"UPDATE e1 SET v = 13 WHERE id = 1", "UPDATE nope SET v = 1"}), true));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, DbErrorKind::Sql);
    // Nothing of the failed edits stayed, and no transaction was left open.
    EXPECT_EQ(run(s, "SELECT v FROM e1 ORDER BY id").result->cell(0, 0), "11");
    EXPECT_EQ(run(s, "SELECT @@in_transaction").result->cell(0, 0), "0");
}

TEST_F(MySqlLive, DryRunRollsBackAndSeesEndedTransactions) {
    auto s = open(record(my));
    run(s, "DROP TABLE IF EXISTS d1; CREATE TABLE d1 (id INT PRIMARY KEY, v INT) ENGINE=InnoDB; "
           "INSERT INTO d1 VALUES (1, 1), (2, 2)");
    auto r = block(mysql::dry_run(s, ungated_list({"UPDATE d1 SET v = v + 1"}), 100));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->rolled_back);
    // The transaction was still open after the last statement, so the rollback had something to
    // undo.
    EXPECT_TRUE(r->transaction_open);
    EXPECT_EQ(r->outcomes.at(0).messages, std::vector<std::string>{"2 rows affected"});
    // 1 + 2 as inserted; had the update stayed, the sum would be 5.
    EXPECT_EQ(run(s, "SELECT SUM(v) FROM d1").result->cell(0, 0), "3");
    // DDL commits implicitly: the runner sees the transaction gone.
    auto ended = block(mysql::dry_run(s, ungated_list({"CREATE TABLE d2 (a INT)", "DELETE FROM d1"}), 100));
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->transaction_open);
    // Only CREATE TABLE has an outcome. With the transaction gone, DELETE could no longer be
    // undone, so it isn't run and both rows of d1 remain.
    EXPECT_EQ(ended->outcomes.size(), 1u);
    EXPECT_EQ(run(s, "SELECT COUNT(*) FROM d1").result->cell(0, 0), "2");
    // The implicit commit made d2 permanent, so the test must drop it or the next run's CREATE
    // TABLE would fail.
    run(s, "DROP TABLE d2");
}

TEST_F(MySqlLive, CatalogOfAFixtureSchema) {
    auto s = open(record(my));
    // The schema's name has a quote and a backslash, and one table is called select, so catalog
    // queries must escape both literals and names. The unique key and the foreign key are both
    // named fk_p on purpose. The last USE goes back to the usual database, which the search path
    // check below relies on.
    run(s, "DROP DATABASE IF EXISTS `cat'a\\log`; CREATE DATABASE `cat'a\\log`; USE `cat'a\\log`; "
           "CREATE TABLE parent (a INT, b INT, note VARCHAR(20) DEFAULT 'x' COMMENT 'the note', "
           "PRIMARY KEY (a, b)) COMMENT 'parents'; "
           "CREATE TABLE `select` (id INT AUTO_INCREMENT PRIMARY KEY, pa INT, pb INT, qty INT, "
           "email VARCHAR(50), total INT AS (qty * 2) STORED, CONSTRAINT qty_pos CHECK (qty > 0), "
           "UNIQUE KEY fk_p (pa, pb), CONSTRAINT fk_p FOREIGN KEY (pa, pb) REFERENCES parent (a, b), "
           "INDEX by_q (qty, email) ); "
           "CREATE VIEW v AS SELECT a FROM parent; "
           "CREATE PROCEDURE p1() SELECT 1; "
           "CREATE TRIGGER trg BEFORE INSERT ON parent FOR EACH ROW SET NEW.note = 'y'; "
           "USE quilvane_test");
    const std::string db = "cat'a\\log";
    auto objs = block(mysql::objects(s, db));
    ASSERT_TRUE(objs) << objs.error();
    // One group for tables and one for views; the procedure and the trigger add none.
    ASSERT_EQ(objs->size(), 2u);
    EXPECT_EQ((*objs)[0].label, "tables");
    ASSERT_EQ((*objs)[0].objects.size(), 2u);
    EXPECT_EQ((*objs)[0].objects[0].name, "parent");
    EXPECT_EQ((*objs)[0].objects[0].comment, "parents");
    EXPECT_TRUE((*objs)[0].objects[0].detail.starts_with("~"));
    ASSERT_EQ((*objs)[1].objects.size(), 1u);
    EXPECT_EQ((*objs)[1].objects[0].kind, ObjKind::View);
    EXPECT_TRUE((*objs)[1].objects[0].detail.empty());

    auto d = block(mysql::relation_details(s, db, "select"));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->dialect, Dialect::MySql);
    ASSERT_EQ(d->columns.size(), 6u);
    EXPECT_TRUE(d->columns[0].primary_key);
    // An AUTO_INCREMENT column and one computed from an expression (total, at index 5) both count
    // as generated; the plain column pa doesn't.
    EXPECT_TRUE(d->columns[0].generated);
    EXPECT_TRUE(d->columns[5].generated);
    EXPECT_FALSE(d->columns[1].generated);
    // The unique key and the foreign key share a name but stay two keys.
    ASSERT_EQ(d->keys.size(), 3u);
    EXPECT_EQ(d->keys[0].kind, KeyKind::Primary);
    EXPECT_EQ(d->keys[1].kind, KeyKind::Unique);
    EXPECT_EQ(d->keys[1].columns, (std::vector<std::string>{"pa", "pb"}));
    EXPECT_EQ(d->keys[2].kind, KeyKind::Foreign);
    EXPECT_EQ(d->keys[2].columns, (std::vector<std::string>{"pa", "pb"}));
    // The order pairs with the key's own columns: pa refers to a and pb to b.
    EXPECT_EQ(d->keys[2].target->columns, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(d->checks.size(), 1u);
    EXPECT_EQ(d->checks[0].first, "qty_pos");
    EXPECT_TRUE(d->checks[0].second.starts_with("CHECK ("));
    // MariaDB has no expression column: the second index query answers.
    auto by_q = std::ranges::find_if(d->indexes, [](const IndexInfo& i) { return i.name == "by_q"; });
    ASSERT_NE(by_q, d->indexes.end());
    EXPECT_EQ(by_q->columns, (std::vector<std::string>{"qty", "email"}));
    EXPECT_FALSE(by_q->unique);
    EXPECT_TRUE(d->indexes[0].primary);

    auto parent = block(mysql::relation_details(s, db, "parent"));
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->keys.at(0).definition, "PRIMARY KEY (a, b)");
    EXPECT_TRUE(parent->columns[0].primary_key && parent->columns[1].primary_key);
    EXPECT_EQ(parent->columns[2].comment, "the note");
    // The default is kept as an SQL literal with its quotes, so the text x can't be mistaken for a
    // name or an expression.
    EXPECT_EQ(parent->columns[2].default_, "'x'");

    DbObject table{db, "select", "", std::nullopt, 0, ObjKind::Table};
    auto ddl = block(mysql::object_ddl(s, db, table));
    ASSERT_TRUE(ddl) << ddl.error();
    EXPECT_TRUE(ddl->starts_with("CREATE TABLE `select`")) << *ddl;
    EXPECT_TRUE(ddl->ends_with(";"));
    DbObject view{db, "v", "", std::nullopt, 0, ObjKind::View};
    auto vddl = block(mysql::object_ddl(s, db, view));
    ASSERT_TRUE(vddl) << vddl.error();
    // Looks for the word anywhere, because the server puts clauses such as the algorithm and the
    // definer between CREATE and VIEW.
    EXPECT_NE(vddl->find("VIEW"), std::string::npos);

    auto version = block(mysql::server_version(s));
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->starts_with("MariaDB 10.")) << *version;

    auto cat = block(mysql::load_catalog(s, false));
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->search_path, std::vector<std::string>{"quilvane_test"});
    EXPECT_EQ(std::ranges::count(cat->schemas, "mysql"), 0);
    auto sel = std::ranges::find_if(cat->tables, [&](const complete::Table& t) { return t.schema == db && t.name == "select"; });
    ASSERT_NE(sel, cat->tables.end());
    EXPECT_EQ(sel->columns.size(), 6u);
    auto vv = std::ranges::find_if(cat->tables, [&](const complete::Table& t) { return t.schema == db && t.name == "v"; });
    ASSERT_NE(vv, cat->tables.end());
    EXPECT_EQ(vv->kind, 'v');

    auto c = record(my);
    c.show_all_databases = false;
    // With show_all_databases off, the answer is the record's own database, trimmed. Nothing in
    // this test creates shop, so the name comes from the record and not from the server.
    c.database = " shop ";
    EXPECT_EQ(*block(mysql::list_databases(s, c)), std::vector<std::string>{"shop"});
    c.show_all_databases = true;
    auto all = block(mysql::list_databases(s, c));
    ASSERT_TRUE(all);
    EXPECT_EQ(std::ranges::count(*all, db), 1);
    EXPECT_EQ(std::ranges::count(*all, "mysql"), 0);
    // A failed ASSERT above skips this line; the DROP DATABASE IF EXISTS at the start clears what
    // such a run leaves.
    run(s, "DROP DATABASE `cat'a\\log`");
}

TEST_F(MySqlLive, LiteralsFollowTheSessionsSqlMode) {
    auto s = open(record(my));
    // In this mode a backslash in a string literal is an ordinary character. Doubling it, as the
    // usual mode requires, would ask for a schema with two backslashes and find no table. CONCAT
    // keeps the modes the session already had.
    run(s, "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES'); "
           "DROP DATABASE IF EXISTS `back\\slash`; CREATE DATABASE `back\\slash`; "
           "CREATE TABLE `back\\slash`.t (a INT)");
    auto objs = block(mysql::objects(s, "back\\slash"));
    ASSERT_TRUE(objs) << objs.error();
    ASSERT_EQ((*objs)[0].objects.size(), 1u);
    run(s, "DROP DATABASE `back\\slash`");
}

TEST_F(MySqlLive, OpenThroughTheSessionLayer) {
    auto c = record(my);
    auto s = block(db::open(c, "quilvane_test"));
    ASSERT_TRUE(s) << s.error().message;
    // The record's driver is MariaDb, yet both the session and its cancel handle hold the MySql
    // alternative: the two servers share one engine.
    EXPECT_TRUE(std::holds_alternative<Session::MySql>(s->engine));
    EXPECT_EQ(s->dialect(), Dialect::MySql);
    EXPECT_TRUE(std::holds_alternative<CancelHandle::MySql>(s->cancel_handle().engine));
}

// ---- a hostile server ----

// Speaks just enough of the protocol to let anyone in, then answers every
// query with a LOCAL INFILE request for a file of its own choosing and keeps
// whatever the client sends back.
class FileAskingServer {
public:
    // The port in the address is left at zero, so the system picks a free one and getsockname
    // reads it back. The thread starts last because serve needs the listening socket and port()
    // must be valid once the constructor returns.
    explicit FileAskingServer(std::string wanted) : wanted_(std::move(wanted)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("the fake server can't listen");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Waits for serve to end before closing the listener it uses. That happens when the client
    // disconnects or a wait in ready runs out, so a client should be destroyed before this object.
    ~FileAskingServer() {
        thread_.join();
        close(listener_);
    }
    std::uint16_t port() const { return port_; }
    // Returns a copy made under the lock, since the serving thread may still be appending.
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    // Waits up to 60 seconds. A timeout or an error counts as not ready, so a silent client ends
    // serve and the destructor's join doesn't block for good.
    static bool ready(int fd) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 60000) == 1;
    }
    // One recv may bring fewer bytes than asked for, so this loops until n have arrived. A length
    // of zero succeeds at once, which read_packet needs for an empty packet.
    static bool read_all(int fd, char* out, std::size_t n) {
        while (n > 0) {
            if (!ready(fd)) return false;
            auto got = recv(fd, out, n, 0);
            if (got <= 0) return false;
            out += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    // One packet's payload and sequence number; nothing at the end.
    static std::optional<std::pair<std::string, unsigned>> read_packet(int fd) {
        // The bytes are unsigned so that the shifts don't spread a sign bit. The first three are
        // the length, lowest first, and the fourth is the sequence number: 05 01 00 02 means 261
        // bytes, packet 2.
        unsigned char head[4];
        if (!read_all(fd, reinterpret_cast<char*>(head), 4)) return std::nullopt;
        std::string body(head[0] | head[1] << 8 | head[2] << 16, '\0');
        if (!read_all(fd, body.data(), body.size())) return std::nullopt;
        return std::make_pair(std::move(body), unsigned(head[3]));
    }
    // Writes the same four-byte header that read_packet reads: seven bytes with sequence 2 start
    // with 07 00 00 02. MSG_NOSIGNAL keeps a client that has already hung up from ending the test
    // process with SIGPIPE.
    static void send_packet(int fd, std::string_view body, unsigned seq) {
        std::string out{char(body.size() & 0xff), char(body.size() >> 8 & 0xff), char(body.size() >> 16), char(seq)};
        out += body;
        (void)send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }
    // Serves a single connection: greeting, login, then commands until the client quits or goes
    // away.
    void serve() {
        if (!ready(listener_)) return;
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        // Protocol 41, secure connection, plugin auth, local files, multi statements and results.
        const std::uint32_t caps = 0x1 | 0x4 | 0x8 | 0x80 | 0x200 | 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x80000;
        // The literal is split because a hex escape takes every hex digit that follows, and the 5
        // of the version would become part of it.
        std::string hello = "\x0a" "5.7.99-fake";
        // The length is given because the bytes contain zeros, where a plain C string would end.
        // They are the zero closing the version, four bytes of connection id, eight of the
        // scramble and a zero: 1 + 4 + 8 + 1 = 14.
        hello += std::string("\0\x07\0\0\0" "abcdefgh" "\0", 14);
        // The capability bits travel in two halves, the low 16 before the charset and status and
        // the high 16 after. The final 21 is the scramble's length: 8 bytes sent above, 12 below
        // and the closing zero.
        hello += {char(caps & 0xff), char(caps >> 8 & 0xff), char(45), char(2), char(0), char(caps >> 16 & 0xff),
                  char(caps >> 24), char(21)};
        hello += std::string(10, '\0') + "ijklmnopqrst" + std::string(1, '\0') + "mysql_native_password" +
                 std::string(1, '\0');
        send_packet(fd, hello, 0);
        const std::string ok("\0\0\0\x02\0\0\0", 7);
        // The login's content is never looked at, so any user gets in. The reply must carry the
        // next sequence number, or the client would reject it as out of order.
        if (auto login = read_packet(fd)) send_packet(fd, ok, login->second + 1);
        // Numbering starts again at 0 with each command, which is why the first reply to one is
        // sent as 1.
        while (auto command = read_packet(fd)) {
            if (command->first.empty() || command->first[0] == 0x01) break;  // COM_QUIT
            if (command->first[0] != 0x03) {
                send_packet(fd, ok, 1);
                continue;
            }
            // The byte FB in place of a normal reply asks the client for a local file, and the
            // rest of the packet is the name of the file.
            send_packet(fd, "\xfb" + wanted_, 1);
            // A client sends the file in packets and ends with an empty one. One that sends no
            // content sends only the empty packet, numbered 2, and the closing OK then goes out as
            // 3.
            unsigned seq = 1;
            while (auto part = read_packet(fd)) {
                seq = part->second;
                if (part->first.empty()) break;
                // Held only while appending, not while waiting for the socket, so received() never
                // waits for the client.
                std::lock_guard lock(mutex_);
                received_ += part->first;
            }
            send_packet(fd, ok, seq + 1);
        }
        close(fd);
    }

    std::string wanted_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    // Guards received_, the one member the serving thread writes while the test may read it.
    std::mutex mutex_;
    std::string received_;
};

TEST(MySqlLocalFiles, AServerThatAsksForAFileGetsNothing) {
    peers::TempDir tmp;
    // Each stream is a temporary, so the file is written and closed by the end of its line. The
    // file must exist with content, or an empty answer at the end would prove nothing.
    std::ofstream(tmp / "secret.txt") << "the user's secret\n";
    std::ofstream(tmp / "data.csv") << "1,2\n";
    // Declared before the runtime and the session, which are therefore destroyed first. That
    // closes the connection and lets the server's thread finish before its destructor joins it.
    FileAskingServer server((tmp / "secret.txt").string());
    config::ConnectionConfig c;
    c.driver = config::Driver::MariaDb;
    c.host = "127.0.0.1";
    c.port = server.port();
    c.user = "anyone";
    // The fake server speaks only the plain protocol and doesn't offer TLS.
    c.ssl_mode = config::SslMode::Disable;
    c.connect_timeout_secs = 120;
    rt::Runtime runtime;
    auto s = rt::block_on(runtime, mysql::open(c, ""));
    // Two layers again: the task has to complete and the open inside it has to succeed, and the
    // message shows whichever failed.
    ASSERT_TRUE(s && *s) << (s ? (*s).error().message : s.error());
    // The statement names one file; the server asks for another.
    (void)rt::block_on(runtime, mysql::run_query(**s, ungated("LOAD DATA LOCAL INFILE '" + (tmp / "data.csv").string() +
                                                          "' INTO TABLE t"), 10));
    // The outcome of the statement is ignored on purpose; what counts is that no byte of either
    // file reached the server.
    EXPECT_EQ(server.received(), "");
}

}  // namespace
