// Oracle sessions through the session core against the SQL-answering fake
// server: what an open reads and sets, cancelling from a second connection,
// a lost connection in the pool, dry runs and grid edits.
#include <gtest/gtest.h>

#include <algorithm>

#include "config.h"
#include "db/connect.h"
#include "db/oracle.h"
#include "db/pool.h"
#include "db/run.h"
#include "db/session.h"
#include "rt/asio.h"
#include "safety.h"
#include "support/oracle_sql_fake.h"

using namespace db;
namespace fake = oracle_sql_fake;

namespace {

// Expected word for word. The fake looks its answers up by the statement's text, so kSid must
// match what an open sends or no session id is found.
const char* kSid = "SELECT SYS_CONTEXT('USERENV', 'SID') FROM dual";
const char* kDates = "ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS'";
// Expected for two causes: ORA-00942 when reading the view and ORA-01031 when sending the ALTER
// SYSTEM.
const char* kPrivilege = "cancelling a statement needs access to V$SESSION and the ALTER SYSTEM privilege";

fake::Rows one_text(const char* name, fake::Cell cell) { return fake::Rows{{{name, 1, 100}}, {{std::move(cell)}}}; }
fake::Rows serial(const char* value) { return fake::Rows{{{"SERIAL#", 2, 22}}, {{std::string(value)}}}; }

config::ConnectionConfig saved(std::uint16_t port) {
    config::ConnectionConfig c;
    c.id = "ora-" + std::to_string(port);
    c.driver = config::Driver::Oracle;
    c.host = "127.0.0.1";
    c.port = port;
    c.user = "scott";
    c.password = "tiger";
    c.database = "FREEPDB1";
    c.ssl_mode = config::SslMode::Disable;
    c.connect_timeout_secs = 120;
    return c;
}

// The statements the server was asked to run, of one connection (or all),
// in order; a re-executed statement counts each time.
std::vector<std::string> sent(const fake::Server& db, std::optional<std::size_t> connection = std::nullopt) {
    std::vector<std::string> out;
    for (const auto& r : db.requests()) {
        if (connection && r.connection != *connection) continue;
        if (r.call == fake::Call::Query || r.call == fake::Call::Execute || r.call == fake::Call::Plsql ||
            r.call == fake::Call::Reexecute)
            out.push_back(r.sql);
    }
    return out;
}

bool has(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Moves the opened session into a shared handle, the form the cancel, run and edit helpers take;
// an error passes through unchanged.
asio::awaitable<std::expected<SessionHandle, DbError>> opened(config::ConnectionConfig c) {
    auto s = co_await db::open(std::move(c), "");
    if (!s) co_return std::unexpected(std::move(s.error()));
    co_return std::make_shared<Session>(std::move(*s));
}

// The session handle is held by value, so the session stays alive for the whole cancel, and the
// cancel handle lives in this coroutine's frame until the await ends.
asio::awaitable<std::expected<void, std::string>> cancel_of(SessionHandle s) {
    CancelHandle h = s->cancel_handle();
    co_return co_await h.cancel();
}

class OracleSession : public ::testing::Test {
protected:
    rt::Runtime rt;
    fake::Server db;

    // Each open asks for its session id, so this answer must be in place before a test opens one;
    // 42 is the id in the cancel statements below.
    void SetUp() override { db.on(kSid, one_text("SID", std::string("42"))); }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    void TearDown() override { EXPECT_TRUE(db.failures().empty()) << db.failures().front(); }

    template <class T>
    T run(asio::awaitable<T> task) {
        // Only a failure of the runtime throws here. What the task itself reports, success or
        // error, is inside T and goes back to the test.
        auto r = rt::block_on(rt, std::move(task));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    // For tests that need a working session; those that expect a refusal call run(opened(...)) and
    // read the error.
    SessionHandle open(config::ConnectionConfig c) {
        auto s = run(opened(std::move(c)));
        if (!s) throw std::runtime_error(s.error().message);
        return *s;
    }
};

}  // namespace

TEST_F(OracleSession, OpenReadsTheSessionIdSetsTheDateFormatAndRunsInitSql) {
    auto c = saved(db.port());
    c.init_sql = "ALTER SESSION SET CURRENT_SCHEMA = HR;\nUPDATE audit_log SET seen = 1";
    auto s = open(c);
    ASSERT_TRUE(std::holds_alternative<Session::Oracle>(s->engine));
    // The order is fixed: the session id, the date format, then the start-up script split into its
    // statements. The list is complete, so the UPDATE in init_sql is followed by no COMMIT.
    EXPECT_EQ(sent(db), (std::vector<std::string>{kSid, kDates, "ALTER SESSION SET CURRENT_SCHEMA = HR",
                                                  "UPDATE audit_log SET seen = 1"}));
    // A reference into the session, valid while s is held. The cancel handle carries a
    // configuration of its own, password included, because the cancel logs in a second time.
    auto& ora = *std::get<Session::Oracle>(s->engine).s;
    auto h = ora.cancel_handle();
    EXPECT_EQ(h.session_id, "42");
    EXPECT_EQ(h.service, "FREEPDB1");
    ASSERT_TRUE(h.config);
    EXPECT_EQ(h.config->password, "tiger");
    EXPECT_TRUE(s->is_live());
}

TEST_F(OracleSession, OpenFailures) {
    {
        // The first start-up statement fails: no session, the second not run.
        auto c = saved(db.port());
        c.init_sql = "CREATE SYNONYM broken FOR nowhere;\nUPDATE audit_log SET seen = 1";
        db.on("CREATE SYNONYM broken FOR nowhere", fake::Fail{980, "ORA-00980: synonym translation is no longer valid"});
        auto s = run(opened(c));
        ASSERT_FALSE(s);
        EXPECT_NE(s.error().message.find("ORA-00980"), std::string::npos) << s.error().message;
        EXPECT_FALSE(has(sent(db), "UPDATE audit_log SET seen = 1"));
    }
    {
        // The session id query fails: kind other, its message.
        fake::Server other;
        // A second server, as the fixture's already answers the id query. The date format missing
        // from its list shows that the id comes first and that its failure ends the open.
        other.on(kSid, fake::Fail{});
        auto s = run(opened(saved(other.port())));
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().kind, DbErrorKind::Other);
        EXPECT_NE(s.error().message.find("ORA-00942"), std::string::npos) << s.error().message;
        EXPECT_FALSE(has(sent(other), kDates));
    }
    {
        auto c = saved(db.port());
        c.password = "wrong";
        auto s = run(opened(c));
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().kind, DbErrorKind::Authentication) << s.error().message;
    }
}

TEST_F(OracleSession, CancelFromASecondConnection) {
    auto s = open(saved(db.port()));
    struct Case {
        const char* name;
        std::optional<fake::Answer> serial_answer;
        // With nullopt nothing is registered: the case must end before that statement is sent.
        std::optional<fake::Answer> alter_answer;
        std::optional<std::string> want_error;  // nullopt: success
        bool alter_sent;
    } cases[] = {
        {"cancelled", serial("7"), fake::Affected{0}, std::nullopt, true},
        {"session gone", fake::Rows{{{"SERIAL#", 2, 22}}, {}}, std::nullopt, "the session has ended", false},
        {"serial NULL", fake::Rows{{{"SERIAL#", 2, 22}}, {{nullptr}}}, std::nullopt, "the session has ended", false},
        {"no view", fake::Fail{942, "ORA-00942: table or view does not exist"}, std::nullopt, kPrivilege, false},
        {"no privilege", serial("7"), fake::Fail{1031, "ORA-01031: insufficient privileges"}, kPrivilege, true},
        {"other failure", serial("7"), fake::Fail{27, "ORA-00027: cannot kill current session"},
         "ORA-00027: cannot kill current session", true},
    };
    // The lookup uses the id 42 read at open and its answer supplies the 7, giving '42, 7'. No row
    // and a NULL serial both mean the session has ended; a missing view or privilege gives the
    // explanation in kPrivilege, and the other Oracle error goes through as it is.
    const std::string lookup = "SELECT serial# FROM v$session WHERE sid = 42";
    const std::string alter = "ALTER SYSTEM CANCEL SQL '42, 7'";
    for (const auto& k : cases) {
        // once() answers a single request, so no case inherits the answer of the one before.
        if (k.serial_answer) db.once(lookup, *k.serial_answer);
        if (k.alter_answer) db.once(alter, *k.alter_answer);
        // Connections are numbered from 0, so the count taken now is the number the cancel's
        // connection will get.
        std::size_t before = db.connections();
        auto r = run(cancel_of(s));
        EXPECT_EQ(db.connections(), before + 1) << k.name;
        auto second = sent(db, before);
        EXPECT_EQ(second.front(), lookup) << k.name;
        EXPECT_EQ(has(second, alter), k.alter_sent) << k.name;
        if (k.want_error) {
            ASSERT_FALSE(r) << k.name;
            EXPECT_EQ(r.error(), *k.want_error) << k.name;
        } else {
            EXPECT_TRUE(r) << k.name << ": " << r.error();
        }
        // The second connection logs off whatever happened.
        auto reqs = db.requests();
        EXPECT_TRUE(std::any_of(reqs.begin(), reqs.end(), [&](const fake::Request& q) {
            return q.connection == before && q.call == fake::Call::Logoff;
        })) << k.name;
    }
    // The busy session itself was never used by a cancel.
    EXPECT_EQ(sent(db, 0), (std::vector<std::string>{kSid, kDates}));
}

// The console's way: the handle is taken before the run, the cancel runs
// while the statement is busy, and the statement fails as cancelled.
TEST_F(OracleSession, CancelStopsTheRunningStatement) {
    db.on("SELECT serial# FROM v$session WHERE sid = 42", serial("7"));
    // Names the full statement with both numbers, so a cancel aimed at another session would not
    // release the query.
    db.once("SELECT a FROM slow", fake::Break{.until = "ALTER SYSTEM CANCEL SQL '42, 7'"});
    auto s = open(saved(db.port()));
    auto busy = rt::spawn_future(rt, run_query(s, "SELECT a FROM slow", 100));
    auto cancelled = run(cancel_of(s));
    EXPECT_TRUE(cancelled) << cancelled.error();
    auto r = busy.get();
    ASSERT_TRUE(r) << r.error();
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().kind, DbErrorKind::Cancelled) << r->error().message;
    EXPECT_TRUE(s->is_live());
    // A leftover of the cancelled call would disturb this statement, so its success shows that the
    // session can be used again.
    db.on("UPDATE t SET x = 1", fake::Affected{1});
    auto next = run(run_query(s, "UPDATE t SET x = 1", 100));
    EXPECT_TRUE(next) << next.error().message;
}

TEST_F(OracleSession, CancelReadsTheSessionIdAsAnUnsignedNumber) {
    auto c = saved(db.port());
    db.on("SELECT serial# FROM v$session WHERE sid = 42", serial("7"));
    // A plus sign is accepted and dropped, so "+42" asks for sid 42. An empty id, a minus sign, a
    // blank inside and 4294967296, one past the 32-bit range, are refused without opening a
    // connection.
    struct Case {
        const char* id;
        bool sent;
    } cases[] = {{"+42", true}, {"42", true}, {"", false}, {"-42", false}, {"4294967296", false}, {"4 2", false}};
    for (const auto& k : cases) {
        oracle::OraCancel h("FREEPDB1", k.id, std::make_unique<config::ConnectionConfig>(c));
        std::size_t before = db.connections();
        auto r = run(oracle::cancel(h));
        EXPECT_EQ(db.connections() > before, k.sent) << k.id;
        if (k.sent) {
            EXPECT_TRUE(r) << k.id << ": " << r.error();
            EXPECT_TRUE(has(sent(db, before), "ALTER SYSTEM CANCEL SQL '42, 7'")) << k.id;
        } else {
            ASSERT_FALSE(r) << k.id;
            EXPECT_EQ(r.error(), "this session's id is unknown") << k.id;
        }
    }
}

TEST_F(OracleSession, NullSessionIdOpensButCannotCancel) {
    // Replaces the answer from SetUp. A NULL id is no reason to fail the open; it only takes the
    // cancel away, and that is refused without a second connection.
    db.on(kSid, one_text("SID", nullptr));
    auto s = open(saved(db.port()));
    std::size_t before = db.connections();
    auto r = run(cancel_of(s));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "this session's id is unknown");
    EXPECT_EQ(db.connections(), before);
}

TEST_F(OracleSession, LostConnectionMakesThePoolOpenANewSession) {
    Pool pool;
    auto c = saved(db.port());
    auto a = run(pool.get(c, "", "query:1"));
    ASSERT_TRUE(a) << a.error().message;
    // The dropped connection is noticed by the query that meets it, which leaves the session no
    // longer live; the next get() for the same key then has to open another.
    db.once("SELECT 1 FROM dual", fake::Hangup{});
    auto r = run(run_query(*a, "SELECT 1 FROM dual", 100));
    ASSERT_FALSE(r);
    EXPECT_FALSE((*a)->is_live());
    auto b = run(pool.get(c, "", "query:1"));
    ASSERT_TRUE(b) << b.error().message;
    // The test still holds the old session, so its address can't have been reused and different
    // pointers mean different sessions.
    EXPECT_NE(a->get(), b->get());
    EXPECT_TRUE((*b)->is_live());
    EXPECT_EQ(db.connections(), 2u);
}

TEST_F(OracleSession, DryRunRollsBackAndRefusesSchemaChanges) {
    auto s = open(saved(db.port()));
    db.on("UPDATE t SET x = 1", fake::Affected{3});
    auto r = run(dry_run(s, {"UPDATE t SET x = 1"}, 100));
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->front().messages, (std::vector<std::string>{"3 rows affected"}));
    auto all = sent(db, 0);
    // The open itself has sent two statements, so the list is long enough for end() - 2, and only
    // the tail matters.
    EXPECT_EQ(std::vector<std::string>(all.end() - 2, all.end()),
              (std::vector<std::string>{"UPDATE t SET x = 1", "ROLLBACK"}));
    EXPECT_FALSE(has(all, "COMMIT"));

    // A failing statement is reported, and still rolled back.
    db.on("DELETE FROM t", fake::Fail{2292, "ORA-02292: integrity constraint violated - child record found"});
    auto failed = run(dry_run(s, {"DELETE FROM t"}, 100));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("ORA-02292"), std::string::npos) << failed.error().message;
    EXPECT_EQ(sent(db, 0).back(), "ROLLBACK");

    // DDL would commit the open transaction: refused before anything is sent.
    std::size_t before = sent(db).size();
    for (const char* ddl : {"CREATE TABLE t2 (x NUMBER)", "DROP TABLE t", "ALTER TABLE t ADD (y NUMBER)"}) {
        auto refused = run(dry_run(s, {ddl}, 100));
        ASSERT_FALSE(refused) << ddl;
        EXPECT_EQ(refused.error().kind, DbErrorKind::Sql);
        // The refusal must be the one safety::plan gives for the same text, so the test compares
        // the two directly and holds no wording of its own.
        auto plan = safety::plan(ddl, config::Driver::Oracle);
        ASSERT_FALSE(plan) << ddl;
        EXPECT_EQ(refused.error().message, plan.error());
    }
    EXPECT_EQ(sent(db).size(), before);
}

TEST_F(OracleSession, EditsCommitOnlyWhenEachChangesOneRow) {
    auto s = open(saved(db.port()));
    db.on("UPDATE t SET x = 1 WHERE id = 1", fake::Affected{1});
    db.on("UPDATE t SET x = 2 WHERE id = 2", fake::Affected{1});
    db.on("UPDATE t SET x = 3 WHERE k = 3", fake::Affected{2});
    db.on("UPDATE t SET x = 4 WHERE id = 4", fake::Fail{1407, "ORA-01407: cannot update to NULL"});

    // Trimmed text is sent; the changed rows are counted; COMMIT ends it.
    auto ok = run(run_statements(s, {"  UPDATE t SET x = 1 WHERE id = 1;", "UPDATE t SET x = 2 WHERE id = 2"}, true));
    ASSERT_TRUE(ok) << ok.error();
    // With true each statement must change exactly one row; the result is the total, 1 + 1 = 2.
    EXPECT_EQ(*ok, 2u);
    auto all = sent(db, 0);
    EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
              (std::vector<std::string>{"UPDATE t SET x = 1 WHERE id = 1", "UPDATE t SET x = 2 WHERE id = 2", "COMMIT"}));

    // Two rows where one was meant: rolled back, nothing committed.
    auto two = run(run_statements(s, {"UPDATE t SET x = 1 WHERE id = 1", "UPDATE t SET x = 3 WHERE k = 3;"}, true));
    ASSERT_FALSE(two);
    // The first UPDATE changed one row as it should, but it shares the transaction, so the
    // rollback undoes it too. The error is built from the statement as it was passed in, semicolon
    // included.
    EXPECT_EQ(two.error(), not_one_row(2, "UPDATE t SET x = 3 WHERE k = 3;"));
    EXPECT_EQ(sent(db, 0).back(), "ROLLBACK");

    // Without the check the count is the sum.
    auto unchecked = run(run_statements(s, {"UPDATE t SET x = 3 WHERE k = 3", "UPDATE t SET x = 2 WHERE id = 2"}, false));
    ASSERT_TRUE(unchecked) << unchecked.error();
    // The same two-row UPDATE is now accepted: 2 + 1 = 3, and the work is committed.
    EXPECT_EQ(*unchecked, 3u);
    EXPECT_EQ(sent(db, 0).back(), "COMMIT");

    auto bad = run(run_statements(s, {"UPDATE t SET x = 4 WHERE id = 4"}, true));
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("ORA-01407"), std::string::npos) << bad.error();
    EXPECT_EQ(sent(db, 0).back(), "ROLLBACK");
}

TEST_F(OracleSession, RunGoesThroughTheScriptRunnerAndCommits) {
    auto s = open(saved(db.port()));
    db.on("UPDATE t SET x = 1", fake::Affected{1});
    auto r = run(run_query(s, "UPDATE t SET x = 1", 100));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->messages, (std::vector<std::string>{"1 row affected"}));
    EXPECT_EQ(sent(db, 0).back(), "COMMIT");
}

// Oracle's read-only transaction ends at the next COMMIT or DDL: on a
// read-only connection only queries reach the server.
TEST_F(OracleSession, AReadOnlyConnectionRunsOnlyQueries) {
    auto c = saved(db.port());
    c.read_only = true;
    auto s = open(c);
    db.on("SELECT 1 FROM dual", one_text("ONE", std::string("1")));
    struct Case {
        const char* script;
        const char* refused;  // nullptr: runs
    };
    // The third script starts with a query and is still refused; the message names the DROP.
    const Case cases[] = {
        {"UPDATE t SET x = 1", "refused: UPDATE"},
        {"BEGIN DELETE FROM t; END;", "refused: BEGIN"},
        {"SELECT 1 FROM dual;\nDROP TABLE t", "refused: DROP"},
        {"TRUNCATE TABLE t", "refused: TRUNCATE"},
        {"SELECT 1 FROM dual", nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.script);
        auto r = run(run_query(s, k.script, 100));
        if (!k.refused) {
            EXPECT_TRUE(r) << r.error().message;
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message,
                  std::string("This connection is read-only, so only queries can run (") + k.refused + ")");
    }
    // Looks at all connections, since no number is passed to sent().
    for (const auto& sql : sent(db))
        EXPECT_FALSE(sql.starts_with("UPDATE") || sql.starts_with("DROP") || sql.starts_with("TRUNCATE") ||
                     sql.starts_with("BEGIN"))
            << sql;
    // The query itself runs in a read-only transaction, Oracle's own fence.
    auto all = sent(db);
    auto q = std::find(all.begin(), all.end(), "SELECT 1 FROM dual");
    ASSERT_NE(q, all.end());
    // Both neighbours of the query are read next, so it must be neither first nor last in the
    // list.
    ASSERT_TRUE(q != all.begin() && q + 1 != all.end());
    EXPECT_EQ(*(q - 1), "SET TRANSACTION READ ONLY");
    // Ended by ROLLBACK, not COMMIT: a query leaves nothing to keep, and a transaction left open
    // would stretch into the next one.
    EXPECT_EQ(*(q + 1), "ROLLBACK");
    // A failing query ends its transaction too.
    auto failed = run(run_query(s, "SELECT x FROM nope", 100));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("ORA-00942"), std::string::npos) << failed.error().message;
    // The error must not leave the read-only transaction open for whatever runs next.
    EXPECT_EQ(sent(db).back(), "ROLLBACK");
}
