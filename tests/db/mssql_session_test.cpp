// The SQL Server session against the fake TDS server: configuration,
// scripts and their status lines, row bounds, errors, cancelling, redirects,
// dry runs and grid edits; value texts and error kinds as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "rt/asio.h"

#include "config.h"
#include "db/mssql.h"
#include "db/pool.h"
#include "db/run.h"
#include "db/session.h"
#include "db/tool_session.h"
#include "strutil.h"
#include "support/fake_tds.h"
#include "support/records.h"
#include "tds/tls_pki.h"
#include "tds/wire.h"
#include "support/ungated.h"

using namespace db;
using fake_tds::Bytes;
using fake_tds::Enc;
namespace tok = fake_tds::tok;

namespace {

// Joins tokens in the given order. A TDS reply is a plain run of tokens, so the order here is the
// order in which the client reads them.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// A result of INT columns: its column list, rows and a DONE.
Bytes ints(const std::string& name, std::vector<std::int32_t> values, bool more = false) {
    Bytes b = tok::int_columns({name});
    for (auto v : values) {
        auto r = tok::int_row({v});
        b.insert(b.end(), r.begin(), r.end());
    }
    // Status 0x10 says that the row count is valid, and bit 0 says that another result follows. So
    // ints("a", {1}, true) ends with status 0x11 and count 1, while the last result of a reply
    // must leave bit 0 clear or the client would go on reading for more.
    auto d = tok::done(static_cast<std::uint16_t>(0x10 | (more ? 1 : 0)), values.size());
    b.insert(b.end(), d.begin(), d.end());
    return b;
}

// Answers a batch by its text. The comparisons are case-sensitive and run from top to bottom:
// "update t ..." takes the row-count reply, while a batch with an upper-case UPDATE passes that
// line and can reach the THROW check below. Text that matches nothing here goes to the fake
// server's stock replies.
Bytes scripted(const std::string& sql) {
    if (sql == "three") return cat({ints("a", {1}, true), ints("b", {2, 3}, true), ints("c", {4})});
    if (sql == "five") return ints("n", {1, 2, 3, 4, 5});
    // The first result is complete and flagged as having a successor, and then the error arrives.
    // This is how a batch fails after it has already delivered rows.
    if (sql == "fails second")
        return cat({ints("a", {1}, true), tok::error(208, 16, "Invalid object name 'nope'."), tok::done(2)});
    if (sql.starts_with("update")) return tok::done(0x10, 3);
    // Agrees with the 3 rows that an update reports above, so a client that asks for the count
    // separately gets the same number.
    if (sql == "SELECT @@ROWCOUNT") return ints("", {3});
    if (sql == "BEGIN TRANSACTION") return cat({tok::env_begin_tran(), tok::done()});
    // Reports a commit that the client did not ask for, as a procedure with its own COMMIT would.
    // The dry-run test uses it to end the surrounding transaction from inside a statement.
    if (sql == "EXEC commits") return cat({tok::env_commit_tran(), tok::done()});
    if (sql.find("THROW 50001") != std::string::npos)
        return cat({tok::error(50001, 16, "Expected 1 row, the statement changed 0 rows"), tok::done(2)});
    // An empty reply leaves the batch without an answer, so it stays running until a test cancels
    // it or its time-out ends it.
    if (sql == "WAITFOR DELAY '00:01'") return {};
    return fake_tds::batch_reply(sql);
}

// The common starting point for the servers in these tests. Tests that need another login reply, a
// stall or a cut change their own copy before they construct the server from it.
fake_tds::Options server_options() {
    fake_tds::Options o;
    o.encryption = Enc::Off;
    o.cert_path = tds_test::pki().at("srv.pem");
    o.key_path = tds_test::pki().at("srv.key");
    o.on_batch = scripted;
    return o;
}

config::ConnectionConfig saved(std::uint16_t port) {
    auto c = fake_tds::record(port);
    c.database = "sales";
    return c;
}

// Runs one coroutine to its end and returns its result. The io_context lives for this call alone,
// so sessions and pools are created and dropped inside the task, and tests hand back plain results
// to check afterwards.
template <class T>
T block(asio::awaitable<T> task) {
    asio::io_context io;
    return tds_test::run_on(io, std::move(task));
}

// Opens a session, runs one script and lets the session go. The parameters are taken by value
// because a coroutine keeps its own copies of them; references to a caller's temporaries could
// dangle after the first suspension.
asio::awaitable<std::expected<QueryOutcome, DbError>> connect_and_run(config::ConnectionConfig c, std::string script,
                                                                      std::size_t bound,
                                                                      mssql::HostAddress address = {}) {
    auto s = co_await mssql::connect(std::move(c), "", std::move(address));
    // A failed connect comes back through the same error channel as a failed query, so the
    // redirect tests can check connection errors with this helper too.
    if (!s) co_return std::unexpected(s.error());
    co_return co_await mssql::run_query(*s, ungated(std::move(script)), bound);
}

// Flattens the batches of all connections into one list, connection by connection. It is a
// snapshot, so a caller that waits for a batch has to ask again.
std::vector<std::string> batches_seen(const fake_tds::Server& server) {
    std::vector<std::string> out;
    for (auto& s : server.seen())
        for (auto& b : s.batches) out.push_back(b.sql);
    return out;
}

// Fires the cancel once the server holds the batch: a cancel sent before
// the batch would find nothing running and be lost. Waits up to a minute.
asio::awaitable<void> cancel_when_seen(mssql::MsCancel h, const fake_tds::Server* server, std::string batch) {
    // The steady clock keeps the limit right when the system time is changed. When the limit
    // passes, the loop ends and the cancel is fired all the same.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
        auto seen = batches_seen(*server);
        // Looks for a part of the text, not for equality, so a batch with more text around the
        // wanted statement is found too.
        if (std::any_of(seen.begin(), seen.end(), [&](const std::string& b) { return b.find(batch) != std::string::npos; }))
            break;
        // Suspends instead of blocking: the query being waited for runs on the same io_context,
        // and a blocking sleep would keep it from ever sending its batch.
        co_await rt::sleep(std::chrono::milliseconds(1));
    }
    h.fire();
}

}  // namespace

// Covers how saved fields become driver settings: a blank host turns into localhost, a blank
// application name into the default one, and user and host lose their surrounding spaces.
TEST(MsConfig, FromTheSavedConnection) {
    config::ConnectionConfig c;
    c.host = "   ";
    c.port = 1500;
    c.application_name = " ";
    c.user = " sa ";
    c.password = " pw ";
    auto cfg = mssql::config(c, "");
    EXPECT_EQ(cfg.get_host(), "localhost");
    EXPECT_EQ(cfg.get_port(), 1500);
    EXPECT_EQ(cfg.application_name_, "Quilvane");
    EXPECT_FALSE(cfg.database_);
    auto* sa = std::get_if<tds::client::SqlServerAuth>(&cfg.auth.v);
    ASSERT_TRUE(sa);
    EXPECT_EQ(sa->user, "sa");
    // Unlike the user name, the password keeps its spaces, since they may be part of it.
    EXPECT_EQ(sa->password.text(), " pw ");

    c.host = " db1.corp ";
    c.auth = config::AuthSource::Kerberos;
    // The database comes from the second argument; the saved record has none set here.
    auto k = mssql::config(c, "sales");
    EXPECT_EQ(k.get_host(), "db1.corp");
    EXPECT_EQ(k.database_, "sales");
    EXPECT_TRUE(std::holds_alternative<tds::client::IntegratedSecurity>(k.auth.v));

    using M = config::SslMode;
    using L = tds::EncryptionLevel;
    // Pairs each SSL mode with the encryption level and the certificate check it should give.
    // Disable, Prefer and Require differ in level but accept any certificate; the two Verify modes
    // check it. The root path is trimmed, so " /etc/ca.pem " adds one CA and a root of two spaces
    // adds none.
    struct Case {
        M mode;
        std::string root;
        L level;
        bool trust_all;
        std::vector<tds::client::ExtraCa> ca;
    } cases[] = {
        {M::Disable, "", L::Off, true, {}},
        {M::Prefer, "", L::On, true, {}},
        {M::Require, "", L::Required, true, {}},
        {M::VerifyCa, " /etc/ca.pem ", L::Required, false, {{"/etc/ca.pem"}}},
        {M::VerifyFull, "  ", L::Required, false, {}},
    };
    // The same record is reused and just these two fields change per row, so the Kerberos sign-in
    // and host set above stay in force throughout.
    for (auto& t : cases) {
        c.ssl_mode = t.mode;
        c.ssl_root_cert = t.root;
        auto cfg2 = mssql::config(c, "");
        EXPECT_EQ(cfg2.encryption_, t.level);
        EXPECT_EQ(cfg2.trust.trust_all, t.trust_all);
        EXPECT_EQ(cfg2.trust.ca, t.ca);
    }
}

// Checks the text shown for a single value. An empty optional stands for NULL, and a date too far
// out to be a calendar date gives the same instead of an error.
TEST(MsDisplay, ValueTexts) {
    using tds::codec::ColumnData;
    using K = tds::codec::Kind;
    // The bytes are already in text order: 6F 96 19 FF has to print as 6F9619FF. Swapping the
    // first groups, as the little-endian wire layout would suggest, would break the expected text.
    tds::codec::Guid g{0x6F, 0x96, 0x19, 0xFF, 0x8B, 0x86, 0xD0, 0x11, 0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF};
    // These two sit on either side of the display limit: 64 bytes are shown whole, while 65 are
    // cut to the first 64 and marked with an ellipsis.
    std::vector<std::uint8_t> b64(64, 0xAB), b65(65, 0x01);
    std::string hex64 = "0x";
    for (int i = 0; i < 64; ++i) hex64 += "AB";
    std::string hex65 = "0x";
    for (int i = 0; i < 64; ++i) hex65 += "01";
    hex65 += "\u2026";
    // 2024-03-01 is day 738945 since 0001-01-01.
    tds::time::DateTime2 utc{{738945}, {9ull * 3600 * 10'000'000 + 15ull * 60 * 10'000'000, 7}};
    // Times count units of their scale, so at scale 7 one second is 10,000,000. A fraction is left
    // out when zero and otherwise takes 3, 6 or 9 digits: 5,000,000 gives .500 and 1,234,567 gives
    // .123456700. DateTime counts 1/300 seconds from 1900, so 300 * 3600 + 150 is 01:00:00.500. An
    // offset is added to the stored UTC value: 09:15 at -600 minutes is 23:15 on the day before,
    // 29 February.
    struct Case {
        ColumnData v;
        std::optional<std::string> want;
    } cases[] = {
        {ColumnData::of<K::I32>(-42), "-42"},
        {ColumnData::of<K::F64>(1e20), "100000000000000000000"},
        {ColumnData::of<K::F64>(0.1), "0.1"},
        {ColumnData::of<K::F64>(12345.67), "12345.67"},  // money arrives as a double
        {ColumnData::of<K::F64>(std::nan("")), "NaN"},
        {ColumnData::of<K::Bit>(true), "1"},
        {ColumnData::of<K::Bit>(false), "0"},
        {ColumnData::of<K::Guid>(g), "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {ColumnData::of<K::Binary>(b64), hex64},
        {ColumnData::of<K::Binary>(b65), hex65},
        {ColumnData::of<K::Binary>(std::vector<std::uint8_t>{}), "0x"},
        {ColumnData::of<K::Date>(tds::time::Date{738945}), "2024-03-01"},
        {ColumnData::of<K::Time>(tds::time::Time{(10ull * 3600 + 15 * 60) * 10'000'000, 7}), "10:15:00"},
        {ColumnData::of<K::Time>(tds::time::Time{(10ull * 3600 + 15 * 60 + 10) * 10'000'000 + 5'000'000, 7}),
         "10:15:10.500"},
        {ColumnData::of<K::Time>(tds::time::Time{(10ull * 3600 + 15 * 60 + 10) * 10'000'000 + 1'234'567, 7}),
         "10:15:10.123456700"},
        {ColumnData::of<K::DateTime2>(utc), "2024-03-01 09:15:00"},
        {ColumnData::of<K::DateTimeOffset>(tds::time::DateTimeOffset{utc, 60}), "2024-03-01 10:15:00 +01:00"},
        {ColumnData::of<K::DateTimeOffset>(tds::time::DateTimeOffset{utc, -600}), "2024-02-29 23:15:00 -10:00"},
        {ColumnData::of<K::DateTime>(tds::time::DateTime{45350, 300 * 3600 + 150}), "2024-03-01 01:00:00.500"},
        {ColumnData::of<K::Date>(tds::time::Date{99'999'999}), std::nullopt},
        {ColumnData::null(K::I32), std::nullopt},
    };
    // Moving the value out of the table is fine because each row is read once; the expected text
    // serves as the label on failure.
    for (auto& c : cases) EXPECT_EQ(mssql::display(std::move(c.v)), c.want) << c.want.value_or("NULL");
}

// Decimals are written in place for speed; the text must stay the codec's own.
TEST(MsDisplay, DecimalsMatchTheCodecText) {
    using tds::codec::ColumnData;
    using K = tds::codec::Kind;
    // Too large for 64-bit arithmetic, so these rows exercise the path for wide values, with the
    // decimal point at, inside and beyond the lower digits.
    const __int128 big = static_cast<__int128>(UINT64_MAX) * 1000 + 7;  // past 64 bits
    // C++ has no 128-bit literals, so the limit is built up: 10^19 still fits an unsigned 64-bit
    // number, its square 10^38 fits a signed 128-bit one, and one less is the largest value of 38
    // digits.
    const __int128 p19 = 10000000000000000000ULL;
    const __int128 max38 = p19 * p19 - 1;  // 38 nines
    // The literal rows pin down the odd cases: scale 0 still prints a decimal, as in 7.0; missing
    // digits are filled with zeros, so 5 at scale 2 is 0.05; and -5 at scale 4 keeps its sign
    // although its whole part is zero.
    struct Case {
        __int128 value;
        std::uint8_t scale;
        const char* want;  // null: only compared with the codec
    } cases[] = {
        {12345, 2, "123.45"}, {-12345, 2, "-123.45"}, {7, 0, "7.0"},      {5, 2, "0.05"},
        {-5, 4, "-0.0005"},   {0, 3, "0.000"},        {big, 0, nullptr},  {big, 19, nullptr},
        {big, 20, nullptr},   {-big, 38, nullptr},    {max38, 38, nullptr}, {-max38, 10, nullptr},
        {static_cast<__int128>(UINT64_MAX), 19, nullptr},
    };
    for (const auto& c : cases) {
        auto n = tds::Numeric::new_with_scale(c.value, c.scale);
        auto got = mssql::display(ColumnData::of<K::Numeric>(n));
        EXPECT_EQ(got, n.to_string());
        if (c.want) {
            EXPECT_EQ(got, c.want);
        }
    }
    // At scale 6 the unit is a microsecond: 3602 seconds plus 250 units is 01:00:02.000250. The
    // zeros before 250 must be kept, or the fraction would read as a larger one.
    EXPECT_EQ(mssql::display(ColumnData::of<K::Time>(tds::time::Time{(3600ull + 2) * 1'000'000 + 250, 6})),
              "01:00:02.000250");
}

// Checks which error kind a driver error becomes and what message the user reads. The three server
// errors differ in number alone, which shows that the number, not the level or the text, decides
// between Authentication and Sql.
TEST(MsErrors, KindsAndTexts) {
    auto server = [](std::uint32_t n) {
        // The fields are number, state and level in that order, so the 1 is the state and the 14
        // is the level in the expected message.
        return tds::Error(tds::err::Server{{n, 1, 14, "Login failed for user 'sa'.", "srv", "", 1}});
    };
    struct Case {
        tds::Error e;
        DbErrorKind kind;
        std::string text;
    } cases[] = {
        {server(18456), DbErrorKind::Authentication, "Msg 18456, Level 14, State 1, Line 1: Login failed for user 'sa'."},
        {server(18488), DbErrorKind::Authentication, "Msg 18488, Level 14, State 1, Line 1: Login failed for user 'sa'."},
        {server(208), DbErrorKind::Sql, "Msg 208, Level 14, State 1, Line 1: Login failed for user 'sa'."},
        {tds::Error::io(tds::IoKind::TimedOut, "connection timed out"), DbErrorKind::ConnectionLost, ""},
        {tds::Error(tds::err::Tls{"bad"}), DbErrorKind::ConnectionLost, ""},
        {tds::Error(tds::err::Routing{"h", 1}), DbErrorKind::ConnectionLost, ""},
        {tds::Error::protocol("x"), DbErrorKind::Other, ""},
    };
    for (auto& c : cases) {
        // Taken before the error is moved into err, because the moved-from object can't be relied
        // on for its text afterwards.
        std::string display = c.e.to_string();
        auto d = mssql::err(std::move(c.e));
        EXPECT_EQ(d.kind, c.kind) << display;
        // A row without a text expects the driver's own wording unchanged; just the server errors
        // are rebuilt in the "Msg ..., Level ..." form.
        EXPECT_EQ(d.message, c.text.empty() ? display : c.text);
    }
    using Rows = std::vector<std::vector<std::optional<std::string>>>;
    // The first cell of the first row, with no value for three different reasons: no rows, a row
    // without columns, and a NULL cell.
    EXPECT_EQ(mssql::first(Rows{}), std::nullopt);
    EXPECT_EQ(mssql::first(Rows{{}}), std::nullopt);
    EXPECT_EQ(mssql::first(Rows{{std::nullopt}}), std::nullopt);
    EXPECT_EQ(mssql::first(Rows{{"7"}}), "7");
}

// The allowed domain is the configured host without its first label: db1.corp.example gives
// corp.example, and the target must be a name below it. Letter case and a trailing dot don't
// matter. The match is made at a dot, so xcorp.example is refused, and so is corp.example itself.
// A single-label host or an IP address has no domain to share, so a different target is refused.
TEST(MsRedirect, OnlyWithinTheConfiguredDomain) {
    enum Outcome { Follow, Outside, OneLabel };
    struct Case {
        const char* configured;
        const char* target;
        Outcome outcome;
    } cases[] = {
        {"db1.corp.example", "db2.corp.example", Follow},
        {"db1.corp.example", "DB2.Corp.Example.", Follow},
        {"srv.database.windows.net", "node7.worker.database.windows.net", Follow},
        {"db1.corp.example", "evil.example", Outside},
        {"db1.corp.example", "corp.example", Outside},
        {"db1.corp.example", "xcorp.example", Outside},
        {"db1.corp.example", "10.0.0.2", Outside},
        {"db1", "db2", Outside},
        {"10.0.0.1", "db2.corp.example", Outside},
        // A domain of one label is a top-level domain, not the organisation's.
        {"sqlhost.com", "evil.com", OneLabel},
        {"db.local", "other.local", OneLabel},
        {"db.local.", "other.local", OneLabel},
    };
    for (auto& c : cases) {
        // No value means that the redirect may be followed. Otherwise the text starts with a
        // comma, because it is appended to the sentence that names the target.
        auto refused = mssql::redirect_refusal(c.configured, c.target);
        SCOPED_TRACE(std::string(c.configured) + " -> " + c.target);
        if (c.outcome == Follow) {
            EXPECT_EQ(refused, std::nullopt);
            continue;
        }
        ASSERT_TRUE(refused);
        // Both texts are compared with the outcome in both directions, so a refusal that gives the
        // wrong reason fails as well as one that gives none.
        EXPECT_EQ(refused->starts_with(", which is outside the configured host's domain"), c.outcome == Outside) << *refused;
        EXPECT_EQ(refused->find("is a single label that unrelated servers share") != std::string::npos,
                  c.outcome == OneLabel)
            << *refused;
    }
}

// Runs whole scripts over a real socket and checks the status lines apart from the rows that are
// kept. The table shown is the last result, while the messages cover all of them.
TEST(MsSession, ScriptsStatusLinesAndRowBounds) {
    fake_tds::Server server(server_options());
    // With "five" and a bound of 2, the message still says 5 rows, two rows are kept and more is
    // set. A script of one batch numbers its results when there are several; a script cut at GO
    // puts the batch number before its lines.
    struct Case {
        std::string script;
        std::size_t bound;
        std::vector<std::string> messages;
        std::vector<std::string> columns;
        std::size_t rows;
        bool more;
    } cases[] = {
        {"three", 100, {"result 1: 1 row", "result 2: 2 rows", "result 3: 1 row"}, {"c"}, 1, false},
        {"five", 2, {"5 rows"}, {"n"}, 2, true},
        {"update t set a = 1", 100, {"3 rows affected"}, {}, 0, false},
        {"update t set a = 1\nGO\nselect 1", 100, {"Batch 1: 3 rows affected", "Batch 2: 1 row"}, {""}, 1, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto out = block(connect_and_run(saved(server.port()), c.script, c.bound));
        ASSERT_TRUE(out) << out.error().message;
        EXPECT_EQ(out->messages, c.messages);
        // An update yields no table at all, which differs from a table with one unnamed column:
        // that list has one entry and so is not empty.
        if (c.columns.empty()) {
            EXPECT_FALSE(out->result);
            continue;
        }
        ASSERT_TRUE(out->result);
        EXPECT_EQ(out->result->columns, c.columns);
        EXPECT_EQ(out->result->row_count(), c.rows);
        EXPECT_EQ(out->result->more, c.more);
        EXPECT_EQ(out->result->kinds, std::vector<ValueKind>{ValueKind::Integer});
    }
}

// Rows that arrived before the error don't rescue the run: the outcome is the error. In a script
// of several batches the message also says which batch failed, counting from 1.
TEST(MsSession, AFailingStatementFailsTheBatch) {
    fake_tds::Server server(server_options());
    auto one = block(connect_and_run(saved(server.port()), "fails second", 100));
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().kind, DbErrorKind::Sql);
    EXPECT_EQ(one.error().message, "Msg 208, Level 16, State 1, Line 1: Invalid object name 'nope'.");
    auto two = block(connect_and_run(saved(server.port()), "select 1\nGO\nfails second\nGO\nselect 1", 100));
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().message, "Batch 2: Msg 208, Level 16, State 1, Line 1: Invalid object name 'nope'.");
}

// GO is a separator for clients and not a statement the server knows, so it must not be sent.
// Lines between separators stay together in one batch, and the final newline is dropped.
TEST(MsSession, StartUpSqlIsCutAtGo) {
    fake_tds::Server server(server_options());
    auto c = saved(server.port());
    c.init_sql = "SET NOCOUNT ON;\nSET ANSI_NULLS ON\nGO\nSET XACT_ABORT ON\n";
    auto out = block(connect_and_run(std::move(c), "select 1", 10));
    ASSERT_TRUE(out) << out.error().message;
    auto seen = batches_seen(server);
    // The two start-up batches come first and the script after them. The check is for at least
    // three, so further batches of the session's own don't break it.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "SET NOCOUNT ON;\nSET ANSI_NULLS ON");
    EXPECT_EQ(seen[1], "SET XACT_ABORT ON");
}

// Covers the two refusals: a target outside the configured host's domain, and a target that can't
// be reached because the connection goes through an SSH tunnel.
TEST(MsSession, RedirectsFollowedOnceAndOnlyWhereAllowed) {
    // The first server sends every login to the second.
    fake_tds::Server second(server_options());
    auto first_opts = server_options();
    // The login succeeds and the routing token comes before the closing DONE, so the client learns
    // of the redirect within the login reply.
    first_opts.login_reply = cat({tok::login_ack(), tok::env_routing("localhost", second.port()), tok::done()});
    fake_tds::Server first(first_opts);

    auto c = saved(first.port());
    auto outside = block(connect_and_run(c, "select 1", 10));
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().kind, DbErrorKind::ConnectionLost);
    EXPECT_TRUE(outside.error().message.starts_with("The server redirected the connection to localhost:" +
                                                    std::to_string(second.port()) + ", which is outside"))
        << outside.error().message;

    // With a tunnel the configured port is a local end that leads to one server, so a redirect
    // target can't be reached through it. The message gives that reason in place of the domain
    // one.
    c.tunnel_port = first.port();
    auto tunnelled = block(connect_and_run(c, "select 1", 10));
    ASSERT_FALSE(tunnelled);
    EXPECT_EQ(tunnelled.error().message, "The server redirected the connection to localhost:" +
                                             std::to_string(second.port()) + ", which the SSH tunnel doesn't lead to");
    // Holds for both attempts together: neither of them opened a connection to the target, so no
    // login went there.
    EXPECT_TRUE(second.seen().empty());
}

// Runs a dry run and then a grid edit on one session, so the edit also shows that the session
// still works after the dry run failed.
TEST(MsSession, DryRunsAndEdits) {
    fake_tds::Server server(server_options());
    auto run = [](config::ConnectionConfig c) -> asio::awaitable<std::pair<std::string, std::string>> {
        auto s = co_await mssql::connect(std::move(c), "");
        if (!s) {
            std::pair<std::string, std::string> failed(s.error().message, "");
            co_return failed;
        }
        // The second statement commits the dry run's transaction. From there on a rollback can't
        // undo the first update, and the third would be kept for good if it ran, so the dry run
        // has to stop and say so.
        std::vector<std::string> statements{"update t set a = 1", "EXEC commits", "update t set b = 2"};
        auto dry = co_await mssql::dry_run(*s, ungated_list(std::move(statements)), 10);
        std::vector<std::string> edits{"UPDATE t SET a = 1 WHERE id = 9"};
        // The edit's batch carries its own row check, a THROW with number 50001. The fake server
        // answers with that error, as if no row matched.
        auto edit = co_await mssql::apply_updates(*s, ungated_writes(std::move(edits)), true);
        std::pair<std::string, std::string> out(dry ? std::string("ok") : dry.error().message,
                                                edit ? std::string("ok") : edit.error());
        co_return out;
    };
    auto [dry, edit] = block(run(saved(server.port())));
    EXPECT_EQ(dry, "Statement 2 ended the dry run's transaction, so its changes (and those before it) may have been kept");
    EXPECT_EQ(edit, "Msg 50001, Level 16, State 1, Line 1: Expected 1 row, the statement changed 0 rows");
    auto seen = batches_seen(server);
    // The rollback is conditional because the transaction may already be gone, and SQL Server
    // reports an error for a ROLLBACK without one.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "update t set b = 2"), seen.end());
}

// A cancelled query must leave the session in step with the server, so that the next query reads
// its own reply and not the remains of the cancelled one.
TEST(MsSession, CancelSendsOneAttentionAndTheSessionGoesOn) {
    fake_tds::Server server(server_options());
    struct Out {
        std::string cancelled;
        std::optional<std::string> after;
        bool live = false;
    };
    auto run = [](config::ConnectionConfig c, const fake_tds::Server* server) -> asio::awaitable<Out> {
        Out out;
        auto s = co_await mssql::connect(std::move(c), "");
        if (!s) {
            out.cancelled = s.error().message;
            co_return out;
        }
        auto handle = mssql::cancel_handle(*s);
        // If this early cancel were remembered, it would stop the next batch before the real one
        // or add a second Attention to the count checked below.
        handle.fire();  // nothing runs: changes nothing
        // Started on the same executor, so it takes turns with the query below. It has to be
        // spawned first, because the query doesn't return until it is cancelled.
        asio::co_spawn(co_await asio::this_coro::executor,
                       cancel_when_seen(handle, server, "WAITFOR DELAY '00:01'"), asio::detached);
        auto r = co_await mssql::run_query(*s, ungated("WAITFOR DELAY '00:01'\nGO\nselect 2"), 10);
        out.cancelled = r ? std::string("ran") : r.error().message;
        // Uses the same session again without reconnecting; a value of 1 shows that the cancelled
        // batch left nothing unread.
        auto next = co_await mssql::run_query(*s, ungated("select 1"), 10);
        if (next && next->result) out.after = next->result->cell(0, 0).value_or("NULL");
        out.live = s->is_live();
        co_return out;
    };
    auto out = block(run(saved(server.port()), &server));
    EXPECT_EQ(out.cancelled, "Batch 1: Query cancelled");
    EXPECT_EQ(out.after, "1");
    EXPECT_TRUE(out.live);
    EXPECT_EQ(server.seen().at(0).attentions, 1);
    // The cancel stopped the script: its second batch never ran.
    auto seen = batches_seen(server);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "select 2"), seen.end());
}

// Follows one allowed redirect to its end, then checks that a chain of two is stopped after the
// first.
TEST(MsSession, ARedirectWithinTheDomainIsFollowedOnce) {
    // Names under corp.test stand for loopback.
    auto address = [](const std::string& host) { return host.ends_with(".corp.test") ? "127.0.0.1" : host; };
    auto routes_to = [](const std::string& host, std::uint16_t port) {
        auto o = server_options();
        o.login_reply = cat({tok::login_ack(), tok::env_routing(host, port), tok::done()});
        return o;
    };
    // The target is started first because its port goes into the other server's login reply.
    fake_tds::Server target(server_options());
    fake_tds::Server first(routes_to("db2.corp.test", target.port()));
    auto c = saved(first.port());
    c.host = "db1.corp.test";
    auto out = block(connect_and_run(c, "select 1", 10, address));
    ASSERT_TRUE(out) << out.error().message;
    ASSERT_TRUE(out->result);
    EXPECT_EQ(out->result->cell(0, 0), "1");
    auto seen = target.seen();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(seen[0].login);
    // The second login names the redirect target and not the configured host, and carries the
    // credentials again.
    EXPECT_EQ(seen[0].login->server, "db2.corp.test");
    EXPECT_EQ(seen[0].login->password, "Pw-123");

    // A second redirect is not followed.
    fake_tds::Server third(server_options());
    // Built from the end backwards, as each reply needs the next port: start leads to again, and
    // again leads to third. All the names share corp.test, so what stops the second hop is the
    // count and not the domain.
    fake_tds::Server again(routes_to("db3.corp.test", third.port()));
    fake_tds::Server start(routes_to("db2.corp.test", again.port()));
    c.port = start.port();
    auto twice = block(connect_and_run(c, "select 1", 10, address));
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().kind, DbErrorKind::ConnectionLost);
    EXPECT_EQ(twice.error().message, "Server requested a connection to an alternative address: `db3.corp.test:" +
                                         std::to_string(third.port()) + "`");
    EXPECT_TRUE(third.seen().empty());
}

// The Attention is acknowledged after the rest of the batch's response, or
// after several responses: the acknowledgement is looked for in each next
// response, nine in all, and a session whose acknowledgement never came is
// lost.
TEST(MsSession, TheAttentionAcknowledgementIsLookedForInTheNextResponses) {
    // The limit is nine responses. With 8 before it the acknowledgement is the ninth and is found;
    // with 9 before it, it would be the tenth, so the session gives up and is lost.
    struct Case {
        int responses_before;
        std::string result;
        bool live;
    } cases[] = {
        {1, "Query cancelled", true},
        {8, "Query cancelled", true},
        {9, "Protocol error: Never got a DONE token acknowledging the Attention signal.", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.responses_before);
        auto o = server_options();
        // Queues that many ordinary results to follow the Attention, and then a DONE whose status
        // bit 0x0020 is the acknowledgement.
        o.attention_replies.assign(static_cast<std::size_t>(c.responses_before), ints("w", {7}));
        o.attention_replies.push_back(tok::done(0x0020));
        fake_tds::Server server(o);
        struct Out {
            std::string result;
            bool live = false;
            std::optional<std::string> after;
        };
        auto run = [](config::ConnectionConfig saved, const fake_tds::Server* server) -> asio::awaitable<Out> {
            Out out;
            auto s = co_await mssql::connect(std::move(saved), "");
            if (!s) {
                out.result = s.error().message;
                co_return out;
            }
            asio::co_spawn(co_await asio::this_coro::executor,
                           cancel_when_seen(mssql::cancel_handle(*s), server, "WAITFOR DELAY '00:01'"), asio::detached);
            auto r = co_await mssql::run_query(*s, ungated("WAITFOR DELAY '00:01'"), 10);
            out.result = r ? std::string("ran") : r.error().message;
            out.live = s->is_live();
            // A lost session can't run another query, so the follow-up is made just for the cases
            // that survive.
            if (!out.live) co_return out;
            auto next = co_await mssql::run_query(*s, ungated("select 1"), 10);
            if (next && next->result) out.after = next->result->cell(0, 0).value_or("NULL");
            co_return out;
        };
        auto out = block(run(saved(server.port()), &server));
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.live, c.live);
        // The queued results hold 7, so reading 1 here proves that they were all drained and not
        // taken for the new query's answer.
        if (c.live) {
            EXPECT_EQ(out.after, "1");
        }
        EXPECT_EQ(server.seen().at(0).attentions, 1);
    }
}

// A batch whose response the command time-out abandoned, and one whose task
// was dropped while the request was still being written, leave the
// connection unusable: the session is lost and the pool opens a new one.
// SQL Server has no read-only mode to set: on a read-only connection only
// queries reach the server, from the console, Dry Run and the tools alike.
TEST(MsSession, AReadOnlyConnectionRunsOnlyQueries) {
    fake_tds::Server server(server_options());
    // The check reads the script's words and doesn't ask the server. "five" is refused although
    // the fake server would return rows for it, and "select * into" is refused for its INTO
    // because it creates a table. A bare procedure name is refused too, since SQL Server runs it
    // without EXEC at the start of a batch.
    struct Case {
        std::string script;
        std::string refused;  // empty: runs
    };
    const std::vector<Case> cases = {
        {"UPDATE dbo.items SET qty = 99 WHERE id = 1", "refused: UPDATE"},
        {"select 1\nGO\ndelete from t", "refused: DELETE"},
        {"select * into copy from t", "refused: INTO"},
        {"EXEC sp_rename 't', 'u'", "refused: EXEC"},
        {"sp_configure 'x', 1", "refused: SP_CONFIGURE"},
        {"MERGE t USING u ON 1 = 1 WHEN MATCHED THEN DELETE;", "refused: MERGE"},
        {"five", "refused: FIVE"},
        {"select 1", ""},
        {"with x as (select 1 as a) select a from x", ""},
    };
    // The lambda captures by reference, and its coroutine reads the captures through the lambda
    // object. Both it and the cases must therefore stay alive until block returns.
    auto run = [&](config::ConnectionConfig c) -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> out;
        Pool pool;
        auto a = co_await pool.get(c, "", "query:1");
        if (!a) co_return std::vector<std::string>{a.error().message};
        // One pooled session serves all the rows, so the queries at the end also show that earlier
        // refusals did not spoil it.
        for (const auto& k : cases) {
            auto r = co_await db::run_query(*a, k.script, 10);
            out.push_back(r ? std::string() : r.error().message);
        }
        // The dry run and the tools' statements add their results after the script cases, which is
        // why they are found at cases.size() and the index after it.
        std::vector<std::string> dry{"update t set a = 1"};
        auto d = co_await db::dry_run(*a, std::move(dry), 10);
        out.push_back(d ? std::string() : d.error().message);
        std::vector<std::string> edits{"UPDATE t SET a = 1 WHERE id = 9"};
        auto e = co_await db::run_statements(*a, std::move(edits), true);
        out.push_back(e ? std::string() : e.error());
        co_return out;
    };
    auto c = saved(server.port());
    c.read_only = true;
    auto got = block(run(c));
    ASSERT_EQ(got.size(), cases.size() + 2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].script);
        if (cases[i].refused.empty()) EXPECT_EQ(got[i], "");
        else EXPECT_EQ(got[i], "This connection is read-only, so only queries can run (" + cases[i].refused + ")");
    }
    EXPECT_EQ(got[cases.size()], "This connection is read-only, so only queries can run (refused: UPDATE)");
    EXPECT_EQ(got[cases.size() + 1], "This connection is read-only");
    // The messages alone would not prove that nothing was sent, so the server's own record is
    // searched as well, in lower case to catch either spelling.
    for (const auto& b : batches_seen(server)) {
        EXPECT_EQ(strutil::ascii_lower(b).find("update"), std::string::npos) << b;
        EXPECT_EQ(strutil::ascii_lower(b).find("delete"), std::string::npos) << b;
    }
}

// A connection left in the middle of a reply or of a request can't be used again, as the next
// bytes would be misread. Both ways of getting there must mark the session dead and make the pool
// open another.
TEST(MsSession, ALostSessionIsReplacedByThePool) {
    enum class How { TimedOut, DroppedMidWrite };
    for (How how : {How::TimedOut, How::DroppedMidWrite}) {
        SCOPED_TRACE(how == How::TimedOut ? "timed out" : "dropped mid-write");
        auto o = server_options();
        // Three seconds is far longer than the 300 ms that the write gets below, so the query is
        // dropped while its request is still partly unsent.
        if (how == How::DroppedMidWrite) o.stall_long_batches = std::chrono::seconds(3);
        fake_tds::Server server(o);
        struct Out {
            std::string first, again;
            // Starts as true so that a run which ends early fails the check for a dead session
            // instead of passing it by accident.
            bool live = true;
            std::optional<std::string> after;
        };
        auto run = [](config::ConnectionConfig c, How how) -> asio::awaitable<Out> {
            Out out;
            Pool pool;
            auto a = co_await pool.get(c, "", "query:1");
            if (!a) {
                out.first = a.error().message;
                co_return out;
            }
            auto& ms = *std::get<Session::MsSql>((*a)->engine).s;
            if (how == How::TimedOut) {
                // Shortens the limit on this one connection so that the unanswered batch runs into
                // it quickly.
                ms.conn->context().command_timeout = std::chrono::milliseconds(200);
                auto r = co_await db::run_query(*a, "WAITFOR DELAY '00:01'", 10);
                out.first = r ? std::string("ran") : r.error().message;
            } else {
                // Far more than the socket buffers hold: the write waits.
                std::string big = "SELECT '" + std::string(8u << 20, 'x') + "'";
                // When the sleep ends first, the query's coroutine is destroyed where it stands,
                // in the middle of the write. Index 1 means that the sleep won.
                auto r = co_await rt::first_of(db::run_query(*a, std::move(big), 10),
                                               rt::sleep(std::chrono::milliseconds(300)));
                out.first = r.index() == 1 ? "dropped" : "finished";
            }
            out.live = (*a)->is_live();
            // Two layers of result: an empty outer value means that the minute ran out, and the
            // inner one holds the query's outcome or error.
            auto again = co_await rt::with_timeout(db::run_query(*a, "select 1", 10), std::chrono::minutes(1));
            out.again = !again ? "still waiting" : *again ? "ran" : (*again).error().message;
            // Gives up the dead session before asking the pool with the same arguments, so what
            // comes back can't be owed to this handle still holding it.
            a->reset();
            auto b = co_await pool.get(c, "", "query:1");
            if (!b) {
                out.after = b.error().message;
                co_return out;
            }
            auto next = co_await db::run_query(*b, "select 1", 10);
            if (next && next->result) out.after = next->result->cell(0, 0).value_or("NULL");
            co_return out;
        };
        auto c = saved(server.port());
        c.id = "ms-lost";
        auto out = block(run(c, how));
        if (how == How::TimedOut)
            EXPECT_NE(out.first.find("did not send the next part of the command result"), std::string::npos)
                << out.first;
        else
            EXPECT_EQ(out.first, "dropped");
        EXPECT_FALSE(out.live);
        // The old connection refuses every later batch by itself.
        EXPECT_EQ(out.again, std::string("Protocol error: ") + (how == How::TimedOut ? tds::client::kOutOfSyncText
                                                                                    : tds::client::kCancelledWriteText));
        // The new session is a new connection.
        EXPECT_EQ(out.after, "1");
        // One connection before the loss and one after it. The refused query in between must not
        // have opened another.
        EXPECT_EQ(server.seen().size(), 2u);
    }
}

// The server ends the connection while a batch waits for its answer (or,
// for a large one, while it is still being written): the run ends with the
// connection lost, the tools give the session up as the console does, and
// the next session is a new connection. The limit is only a safety net.
TEST(MsSession, AConnectionCutMidStatementEndsTheRunAndTheNextReconnects) {
    using fake_tds::Cut;
    struct Case {
        const char* name;
        Cut cut;
        bool large;
    };
    // The small batches are cut after the server has read them, at different points of the answer;
    // the large ones are cut while the client is still writing, when the failure shows up on the
    // sending side.
    const Case cases[] = {
        {"closed", Cut::Close, false},
        {"reset", Cut::Reset, false},
        {"closed within a packet header", Cut::InHeader, false},
        {"closed within a packet", Cut::MidPacket, false},
        {"closed at the cancel's Attention", Cut::AtAttention, false},
        {"closed while a large batch is written", Cut::Close, true},
        {"reset while a large batch is written", Cut::Reset, true},
    };
    const std::string insert = "INSERT INTO t (a) VALUES (1)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = server_options();
        if (c.large) {
            o.cut_long_batches = c.cut;
        } else {
            // Cuts just the batch with the INSERT. The later "select 1" reaches the same server
            // and must be answered, or the new session could not prove itself.
            o.cut = [&](const std::string& sql) { return sql.find(insert) != std::string::npos ? c.cut : Cut::None; };
        }
        fake_tds::Server server(o);
        struct Out {
            std::string first;
            // The starting values are the failing ones: a run that returns early leaves Other and
            // a live session, and both checks below reject that.
            DbErrorKind kind = DbErrorKind::Other;
            bool live = true;
            std::string again;
            std::optional<std::string> after;
        };
        auto run = [&](config::ConnectionConfig cfg) -> asio::awaitable<Out> {
            Out out;
            Pool pool;
            auto a = co_await pool.get(cfg, "", "edit");
            if (!a) {
                out.first = a.error().message;
                co_return out;
            }
            // This cut waits for an Attention, so something has to cancel the batch; without the
            // cancel the server would go on holding it.
            if (c.cut == Cut::AtAttention)
                asio::co_spawn(co_await asio::this_coro::executor,
                               cancel_when_seen(mssql::cancel_handle(*std::get<Session::MsSql>((*a)->engine).s),
                                                &server, insert),
                               asio::detached);
            // The 8 MiB value (8 * 2^20 characters) is more than the socket buffers take, so the
            // write is still under way when the connection ends.
            std::string batch = c.large ? insert + ", ('" + std::string(8u << 20, 'x') + "')" : insert;
            auto r = co_await rt::with_timeout(db::run_query(*a, std::move(batch), 10), std::chrono::minutes(5));
            if (!r) {
                out.first = "still waiting";
            } else if (*r) {
                out.first = "ran";
            } else {
                out.first = (*r).error().message;
                out.kind = (*r).error().kind;
            }
            out.live = (*a)->is_live();
            // The old connection refuses a batch at once; it doesn't wait on
            // the ended stream.
            auto again = co_await rt::with_timeout(db::run_query(*a, "select 1", 10), std::chrono::minutes(5));
            out.again = !again ? "still waiting" : *again ? "ran" : (*again).error().message;
            // Has to come before the reset below, because it looks at the session to decide
            // whether the pool should drop it.
            co_await db::forget_if_lost(pool, *a);
            a->reset();
            auto b = co_await pool.get(cfg, "", "edit");
            if (!b) {
                out.after = b.error().message;
                co_return out;
            }
            auto next = co_await db::run_query(*b, "select 1", 10);
            // Keeps a missing result, a NULL and an error apart, so a failure of the check for 1
            // shows which of them happened.
            out.after = next && next->result ? next->result->cell(0, 0).value_or("NULL")
                                             : (next ? std::string("no result") : next.error().message);
            co_return out;
        };
        auto cfg = saved(server.port());
        cfg.id = "ms-cut";
        auto out = block(run(cfg));
        EXPECT_EQ(out.kind, DbErrorKind::ConnectionLost) << out.first;
        EXPECT_FALSE(out.live) << out.first;
        // The exact wording depends on how the connection ended, so the checks ask just that the
        // old session answered with an error and did not hang or run.
        EXPECT_NE(out.again, "still waiting") << out.first;
        EXPECT_NE(out.again, "ran") << out.first;
        EXPECT_EQ(out.after, "1") << out.first;
        EXPECT_EQ(server.seen().size(), 2u) << out.first;
    }
}
