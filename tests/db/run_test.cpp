// Statement lists in one transaction, cancelling, dry runs and checked edits
// through the engine-independent entry points, on every engine that runs
// here: SQLite and DuckDB files, and the PostgreSQL and MariaDB peers.
#include "db/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#include "db/connect.h"
#include "db/duckdb.h"
#include "db/pool.h"
#include "db/session.h"
#include "db/sqlite.h"
#include "rt/asio.h"
#include "safety.h"
#include "support/peers.h"
#include "support/wait.h"
#include "support/records.h"
#include "support/tcp_bytes.h"
#include "support/ungated.h"

using namespace db;
using namespace std::chrono_literals;

namespace {

class Held;

class RunTest : public ::testing::TestWithParam<std::string> {
protected:
    friend class Held;
    rt::Runtime runtime;
    peers::TempDir tmp;
    std::string table;

    void SetUp() override {
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        test = test.substr(0, test.find('/'));
        std::transform(test.begin(), test.end(), test.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        // The servers are shared by tests running side by side.
        table = "run_" + test + "_" + GetParam();
        auto h = open();
        (void)wait(run_query(h, "DROP TABLE IF EXISTS " + table, 10));
        sql(h, "CREATE TABLE " + table + " (id INT PRIMARY KEY, v INT)");
        sql(h, "INSERT INTO " + table + " VALUES (1, 10), (2, 20), (3, 20)");
    }

    bool server() const { return GetParam() == "postgres" || GetParam() == "mariadb"; }

    config::ConnectionConfig conf() const {
        config::ConnectionConfig c;
        c.id = "run-" + GetParam();
        const std::string& e = GetParam();
        if (e == "sqlite" || e == "duckdb") {
            c.driver = e == "sqlite" ? config::Driver::Sqlite : config::Driver::DuckDb;
            c.path = (tmp / (e + ".db")).string();
            c.create_if_missing = true;
            c.database.clear();
            return c;
        }
        return peers::record(peers::get(e), e == "postgres" ? config::Driver::Postgres : config::Driver::MariaDb, c.id);
    }

    // A statement that runs until it is cancelled, and one that takes a few
    // hundred milliseconds.
    std::string forever() const {
        const std::string& e = GetParam();
        if (e == "sqlite") return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c";
        if (e == "duckdb") return "SELECT sum(i % 7) FROM range(1000000000000) t(i)";
        if (e == "postgres") return "SELECT pg_sleep(600)";
        // Not SLEEP(): MariaDB answers a SLEEP killed just as it starts
        // with its row (1) and no error; a scan checks the kill every row.
        return "SELECT count(*) FROM seq_1_to_1000000000000 WHERE seq % 7 = 3";
    }
    std::string a_while() const {
        const std::string& e = GetParam();
        if (e == "sqlite")
            return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000) SELECT max(x) FROM c";
        if (e == "duckdb") return "SELECT max(i) FROM (SELECT i FROM range(3000000) t(i) ORDER BY i * 7 % 1000003)";
        if (e == "postgres") return "SELECT pg_sleep(0.4)";
        return "SELECT SLEEP(0.4)";
    }

    template <class T>
    T wait(asio::awaitable<T> task) {
        auto r = rt::block_on(runtime, std::move(task));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }

    SessionHandle open() {
        auto c = conf();
        auto s = wait(db::connect(c, c.database));
        if (!s) throw std::runtime_error(s.error().message);
        return std::make_shared<Session>(std::move(*s));
    }

    QueryOutcome sql(const SessionHandle& h, std::string text) {
        auto r = wait(run_query(h, std::move(text), 100));
        if (!r) throw std::runtime_error(r.error().message);
        return std::move(*r);
    }
    std::string one(const SessionHandle& h, std::string text) {
        auto out = sql(h, std::move(text));
        if (!out.result || out.result->row_count() == 0) return "(none)";
        return std::string(out.result->cell(0, 0).value_or("NULL"));
    }
    std::string values(const SessionHandle& h) {
        auto out = sql(h, "SELECT v FROM " + table + " ORDER BY id");
        std::string s;
        for (std::size_t r = 0; r < out.result->row_count(); ++r) s += std::string(out.result->cell(r, 0).value_or("NULL")) + ",";
        return s;
    }
    std::string insert(int id) const { return "INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", 0)"; }
};

// The middle statement waits on something a second session of the test
// holds, so the test sees the run in its middle however slow the machine
// is, and lets it go on once it has. PostgreSQL and MariaDB: a lock the
// test's own session takes first; SQLite: an exclusive lock on an attached
// file, which the run's busy wait sits out; DuckDB: reading a FIFO that
// the test writes to.
class Held {
public:
    explicit Held(RunTest& t) : t_(t), key_(t.table) {
        const std::string& e = t.GetParam();
        if (e == "postgres" || e == "mariadb") {
            holder_ = t.open();
            t.sql(holder_, e == "postgres" ? "SELECT pg_advisory_lock(hashtext('" + key_ + "'))"
                                           : "SELECT GET_LOCK('" + key_ + "', 0)");
        } else if (e == "sqlite") {
            path_ = (t.tmp / "held.db").string();
            sqlite3_open(path_.c_str(), &lite_);
            exec_lite("CREATE TABLE t (x INT)");
        } else {
            path_ = (t.tmp / "held.csv").string();
            if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        }
    }
    ~Held() { release(); }

    // Called on the run's session before the run; SQLite attaches the held
    // file now (ATTACH can't come inside a transaction, and reads the
    // file's schema) and only then locks it.
    void prepare(const SessionHandle& h) {
        if (!lite_) return;
        t_.sql(h, "ATTACH '" + path_ + "' AS held");
        exec_lite("BEGIN EXCLUSIVE");
    }

    std::string statement() const {
        const std::string& e = t_.GetParam();
        if (e == "postgres") return "SELECT pg_advisory_xact_lock(hashtext('" + key_ + "'))";
        if (e == "mariadb") return "SELECT GET_LOCK('" + key_ + "', 60)";
        if (e == "sqlite") return "SELECT count(*) FROM held.t";
        return "SELECT count(*) FROM read_csv('" + path_ + "', header = false, columns = {'x': 'INTEGER'})";
    }

    // MariaDB's count does not move while the list runs: there the server
    // shows the statement waiting for the lock.
    bool waiting() {
        return t_.one(holder_, "SELECT count(*) FROM information_schema.processlist WHERE id <> CONNECTION_ID() "
                               "AND info LIKE '%GET_LOCK(''" + key_ + "'', 60)%'") == "1";
    }

    void release() {
        if (released_) return;
        released_ = true;
        const std::string& e = t_.GetParam();
        if (e == "postgres") t_.sql(holder_, "SELECT pg_advisory_unlock(hashtext('" + key_ + "'))");
        if (e == "mariadb") t_.sql(holder_, "SELECT RELEASE_LOCK('" + key_ + "')");
        if (lite_) {
            exec_lite("COMMIT");
            sqlite3_close(lite_);
        }
        if (e == "duckdb") {
            // The reader may not have opened the FIFO yet.
            int fd = -1;
            test_wait::within_a_minute([&] {
                if (fd < 0) fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                return fd >= 0;
            });
            if (fd >= 0) {
                (void)!::write(fd, "1\n", 2);
                ::close(fd);
            }
        }
    }

private:
    void exec_lite(const std::string& sql) {
        if (sqlite3_exec(lite_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(lite_));
    }

    RunTest& t_;
    std::string key_, path_;
    SessionHandle holder_;
    sqlite3* lite_ = nullptr;
    bool released_ = false;
};

TEST_P(RunTest, ProgressCountsInALongTransaction) {
    auto c = conf();
    c.busy_timeout_ms = 60000;  // SQLite: the held statement waits, not fails
    auto opened = wait(db::connect(c, c.database));
    ASSERT_TRUE(opened) << opened.error().message;
    auto h = std::make_shared<Session>(std::move(*opened));
    Held held(*this);
    held.prepare(h);
    std::vector<std::string> list;
    for (int i = 10; i < 15; ++i) list.push_back(insert(i));
    list.push_back(held.statement());
    for (int i = 15; i < 20; ++i) list.push_back(insert(i));
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto fut = rt::spawn_future(runtime, run_in_transaction_progress(h, list, progress));
    // The engines that run the list themselves count each statement as it
    // ends; MariaDB's form sets the count once the whole list is in.
    if (GetParam() != "mariadb") {
        EXPECT_TRUE(test_wait::within_a_minute([&] { return progress->load() == 5; })) << progress->load();
    } else {
        EXPECT_TRUE(test_wait::within_a_minute([&] { return held.waiting(); }));
        EXPECT_EQ(progress->load(), 0u);
    }
    EXPECT_NE(fut.wait_for(0s), std::future_status::ready);
    held.release();
    auto r = fut.get();
    ASSERT_TRUE(r && *r) << (r ? r->error() : r.error());
    EXPECT_EQ(progress->load(), list.size());
    EXPECT_EQ(one(h, "SELECT count(*) FROM " + table), "13");

    // A failure rolls everything back; the count stops at the statements done.
    progress->store(0);
    auto failed = wait(run_in_transaction_progress(h, {insert(30), insert(31), insert(30), insert(32)}, progress));
    ASSERT_FALSE(failed);
    if (GetParam() != "mariadb") EXPECT_EQ(progress->load(), 2u);
    else EXPECT_EQ(progress->load(), 0u);
    EXPECT_EQ(one(h, "SELECT count(*) FROM " + table), "13");
}

TEST_P(RunTest, ALongQueryCancelledFromAnotherTask) {
    auto h = open();
    // MariaDB makes a sequence table on its first use: a kill that lands
    // there fails the discovery ("Engine SEQUENCE failed to discover
    // table"), not the scan, so the table is made before the timed part.
    if (GetParam() == "mariadb") EXPECT_EQ(one(h, "SELECT seq FROM seq_1_to_1000000000000 LIMIT 1"), "1");
    auto handle = h->cancel_handle();
    auto fut = rt::spawn_future(runtime, run_query(h, forever(), 10));
    ASSERT_TRUE(test_wait::cancel_until_ready(
        [&] {
            auto sent = rt::block_on(runtime, handle.cancel());
            EXPECT_TRUE(sent && *sent) << (sent ? sent->error() : sent.error());
        },
        fut));
    auto r = fut.get();
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().kind, DbErrorKind::Cancelled) << r->error().message;
    EXPECT_EQ(one(h, "SELECT 41 + 1"), "42");
}

TEST_P(RunTest, CancelHandleOutlivesItsSession) {
    auto h = open();
    auto handle = h->cancel_handle();
    h.reset();  // released: the session closes
    auto r = rt::block_on(runtime, handle.cancel());
    ASSERT_TRUE(r);
    // The embedded engines only interrupt; a server may answer that the
    // session is gone, which is a text, never a crash.
    if (!server()) {
        EXPECT_TRUE(*r) << r->error();
    }
}

TEST_P(RunTest, AnAbandonedTransactionLeavesNothingOpen) {
    Pool pool;
    auto c = conf();
    auto h = wait(pool.get(c, c.database, "abandon"));
    ASSERT_TRUE(h) << h.error().message;
    auto list = std::vector<std::string>{insert(40), a_while(), insert(41)};
    auto gave_up = wait(rt::with_timeout(run_in_transaction_progress(*h, list, nullptr), 60ms));
    ASSERT_FALSE(gave_up) << "the run ended before it could be abandoned";

    // The next run from the pool: either the same session with nothing left
    // open, or (when it could not be cleaned) a new one.
    auto next = wait(pool.get(c, c.database, "abandon"));
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(one(*next, "SELECT count(*) FROM " + table), "3");
    ASSERT_TRUE(wait(run_in_transaction_progress(*next, {insert(42)}, nullptr)));
    EXPECT_EQ(one(open(), "SELECT count(*) FROM " + table + " WHERE id >= 40"), "1");
    if (GetParam() == "mariadb") {
        EXPECT_EQ(one(*next, "SELECT @@in_transaction"), "0");
    }
}

TEST_P(RunTest, DryRunOfAnUpdateKeepsTheTable) {
    auto h = open();
    auto out = wait(dry_run(h, {"UPDATE " + table + " SET v = v + 1 WHERE v = 20"}, 10));
    ASSERT_TRUE(out) << out.error().message;
    ASSERT_EQ(out->size(), 1u);
    ASSERT_FALSE(out->front().messages.empty());
    auto driver = conf().driver;
    EXPECT_EQ(safety::status_count(out->front().messages.back(), driver), 2u) << out->front().messages.back();
    EXPECT_EQ(values(h), "10,20,20,");

    // A failing second statement: its error, and the first one undone.
    auto failed = wait(dry_run(h, {"UPDATE " + table + " SET v = 0", "UPDATE no_such_table SET v = 1"}, 10));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().kind, DbErrorKind::Other) << failed.error().message;
    EXPECT_EQ(values(h), "10,20,20,");
    ASSERT_TRUE(wait(dry_run(h, {}, 10)));
}

TEST_P(RunTest, DryRunThatWouldEndItsTransactionIsRefused) {
    auto h = open();
    const std::string update = "UPDATE " + table + " SET v = 0";
    for (const auto& list : std::vector<std::vector<std::string>>{
             {update, "COMMIT"}, {update + "; commit"}, {"rollback"}, {update, "END"}}) {
        auto r = wait(dry_run(h, list, 10));
        ASSERT_FALSE(r) << list.back();
        EXPECT_EQ(r.error().kind, DbErrorKind::Sql);
        EXPECT_TRUE(r.error().message.ends_with(" ends the transaction that Dry Run rolls back, so it can't be dry-run"))
            << r.error().message;
    }
    EXPECT_EQ(values(h), "10,20,20,");
}

// PostgreSQL, SQLite and DuckDB stop reading at a NUL, so the WHERE after
// one would be lost; the text is refused before any engine sees it.
TEST_P(RunTest, TextHoldingANulIsRefusedWhereItStands) {
    auto h = open();
    using namespace std::string_literals;
    struct Nul {
        std::string text, where;
    };
    const std::vector<Nul> cases = {
        {"DELETE FROM " + table + "\0 WHERE id = 1"s, "line 1, column " + std::to_string(13 + table.size())},
        {"UPDATE " + table + " SET v = 5\0 WHERE id = 1"s, "line 1, column " + std::to_string(18 + table.size())},
        {"DELETE FROM " + table + " -- \0\nWHERE id = 1"s, "line 1, column " + std::to_string(17 + table.size())},
        {"SELECT 1;\nDELETE FROM " + table + " /* é\0 */ WHERE id = 1"s,
         "line 2, column " + std::to_string(18 + table.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        auto r = wait(run_query(h, c.text, 10));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, DbErrorKind::Sql);
        EXPECT_EQ(r.error().message, "The text holds a NUL character at " + c.where +
                                         ": the database would stop reading there, so nothing was run");
        auto dry = wait(dry_run(h, {c.text}, 10));
        ASSERT_FALSE(dry);
        EXPECT_EQ(dry.error().message, r.error().message);
    }
    EXPECT_EQ(values(h), "10,20,20,");
}

TEST_P(RunTest, EditsMatchingOtherThanOneRowRollBack) {
    auto h = open();
    const std::string first = "UPDATE " + table + " SET v = 11 WHERE id = 1";
    struct Case {
        std::string statement;
        std::uint64_t count;
    };
    for (const auto& c : std::vector<Case>{{"UPDATE " + table + " SET v = 0 WHERE id = 99", 0},
                                           {"UPDATE " + table + " SET v = 0 WHERE v = 20", 2},
                                           {"DELETE FROM " + table + " WHERE id > 1", 2}}) {
        auto r = wait(run_statements(h, {first, c.statement}, true));
        ASSERT_FALSE(r) << c.statement;
        EXPECT_EQ(r.error(), not_one_row(c.count, c.statement));
        EXPECT_EQ(values(h), "10,20,20,");
    }
    // A statement without an affected-row count (MariaDB reports none for a
    // SELECT) is not one row either.
    auto unknown = wait(run_statements(h, {first, "SELECT 1 FROM " + table + " WHERE id = 99"}, true));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(values(h), "10,20,20,");

    auto ok = wait(run_statements(h, {first, "UPDATE " + table + " SET v = 22 WHERE id = 2"}, true));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, 2u);
    EXPECT_EQ(values(h), "11,22,20,");

    // Unchecked, as the data tools use it: every engine but PostgreSQL and
    // SQLite (which always check) lets a many-row statement through.
    auto many = wait(run_statements(h, {"UPDATE " + table + " SET v = 1", insert(50)}, false));
    if (GetParam() == "postgres" || GetParam() == "sqlite") {
        ASSERT_FALSE(many);
    } else {
        ASSERT_TRUE(many) << many.error();
        EXPECT_EQ(*many, 4u);  // rows changed: 3 and 1
    }
}

// A result far over the limit: the rows kept, the flag, and on a server
// little more on the wire than those rows; the user's transaction (with an
// insert in it) is neither ended nor spoilt by stopping early.
TEST_P(RunTest, ABigResultStopsAtTheLimitAndKeepsTheTransaction) {
    const std::string& e = GetParam();
    const std::string big =
        e == "postgres" ? "SELECT g, repeat('x', 100) FROM generate_series(1, 200000) g"
        : e == "mariadb" ? "SELECT seq, REPEAT('x', 100) FROM seq_1_to_200000"
        : e == "duckdb"  ? "SELECT i, repeat('x', 100) FROM range(200000) t(i)"
                         : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200000) "
                           "SELECT x, printf('%.100c', 'x') FROM c";
    auto h = open();
    std::optional<SessionHandle> other;
    if (server()) other = open();
    int port = server() ? peers::get(e).port() : 0;
    for (bool in_transaction : {false, true}) {
        SCOPED_TRACE(in_transaction ? "in a transaction" : "on its own");
        if (in_transaction) {
            sql(h, "BEGIN");
            sql(h, insert(60));
        }
        auto before = peers::tcp_bytes_received(port);
        auto out = wait(run_query(h, big, 1000));
        auto after = peers::tcp_bytes_received(port);
        ASSERT_TRUE(out) << out.error().message;
        ASSERT_TRUE(out->result);
        EXPECT_EQ(out->result->row_count(), 1000u);
        EXPECT_TRUE(out->result->more);
        EXPECT_EQ(out->result->cell(999, 0).value_or(""), e == "duckdb" ? "999" : "1000");
        if (server()) {
            ASSERT_TRUE(before && after) << "no TCP connection to port " << port;
            EXPECT_LT(*after - *before, 2u << 20);
        }
        // The session still answers, and the transaction is still open.
        EXPECT_EQ(one(h, "SELECT 41 + 1"), "42");
        if (!in_transaction) continue;
        if (other) EXPECT_EQ(one(*other, "SELECT count(*) FROM " + table + " WHERE id = 60"), "0");
        sql(h, "COMMIT");
        EXPECT_EQ(one(other ? *other : h, "SELECT count(*) FROM " + table + " WHERE id = 60"), "1");
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RunTest, ::testing::Values("sqlite", "duckdb", "postgres", "mariadb"),
                         [](const auto& info) { return info.param; });

// ---- what the embedded adapters see when a statement ends the transaction ----

TEST(DryRunSteps, EndedTransactionOrFailedRollbackSaysChangesMayBeKept) {
    QueryOutcome o;
    struct Case {
        DryRunSteps steps;
        std::string message;  // empty: success
    };
    std::vector<Case> cases;
    cases.push_back({DryRunSteps{{o}, std::nullopt, false, std::nullopt}, ""});
    cases.push_back({DryRunSteps{{o, o}, std::nullopt, true, std::nullopt},
                     "Statement 2 ended the dry run's transaction, so its changes (and those before it) may have been kept"});
    cases.push_back({DryRunSteps{{o}, std::nullopt, false, DbError("gone", DbErrorKind::ConnectionLost)},
                     "The dry run's changes may have been kept: the rollback failed: gone"});
    cases.push_back({DryRunSteps{{}, DbError::sql("bad"), false, std::nullopt}, "bad"});
    cases.push_back({DryRunSteps{{}, DbError::sql("bad"), false, DbError("gone")},
                     "bad (changes may have been kept: the rollback failed, so check the data)"});
    for (auto& c : cases) {
        auto r = dry_run_result(c.steps);
        if (c.message.empty()) {
            EXPECT_TRUE(r);
            continue;
        }
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().message, c.message);
    }
    auto lost = dry_run_result(DryRunSteps{{o}, std::nullopt, false, DbError("gone", DbErrorKind::ConnectionLost)});
    EXPECT_EQ(lost.error().kind, DbErrorKind::ConnectionLost);
}

TEST(DryRunSteps, EmbeddedEnginesNoticeACommit) {
    rt::Runtime runtime;
    peers::TempDir tmp;
    for (auto driver : {config::Driver::Sqlite, config::Driver::DuckDb}) {
        config::ConnectionConfig c;
        c.driver = driver;
        c.path = (tmp / (driver == config::Driver::Sqlite ? "a.sqlite" : "a.duckdb")).string();
        c.create_if_missing = true;
        auto s = rt::block_on(runtime, db::connect(c, ""));
        ASSERT_TRUE(s && *s);
        auto h = std::make_shared<Session>(std::move(**s));
        ASSERT_TRUE(rt::block_on(runtime, run_query(h, "CREATE TABLE t (v INT); INSERT INTO t VALUES (1)", 10)));
        const std::vector<std::string> list = {"UPDATE t SET v = 2", "COMMIT"};
        std::expected<DryRunSteps, DbError> steps;
        if (auto* l = std::get_if<Session::Sqlite>(&h->engine)) steps = *rt::block_on(runtime, sqlite::dry_run(*l->s, ungated_list(list), 10));
        if (auto* d = std::get_if<Session::DuckDb>(&h->engine)) steps = *rt::block_on(runtime, duckdb::dry_run(*d->s, ungated_list(list), 10));
        ASSERT_TRUE(steps);
        auto r = dry_run_result(std::move(*steps));
        ASSERT_FALSE(r);
        // SQLite refuses the COMMIT before it runs; DuckDB sees it happened.
        if (driver == config::Driver::Sqlite) EXPECT_NE(r.error().message.find("may begin, commit or roll back"), std::string::npos) << r.error().message;
        else EXPECT_NE(r.error().message.find("may have been kept"), std::string::npos) << r.error().message;
    }
}

// ---- SQL Server's checked edit batch (text only) ----

TEST(MsSqlEditBatch, GoldenText) {
    const std::string batch = mssql::edit_batch(
        {"  UPDATE [t] SET [v] = N'it''s 50%' WHERE [id] = 1;; ", "DELETE FROM [t] WHERE [v] LIKE '%x' ; ;"}, true);
    const std::string golden =
        "SET XACT_ABORT ON;\n"
        "DECLARE @qzt_rows int, @qzt_msg nvarchar(4000);\n"
        "BEGIN TRANSACTION;\n"
        "UPDATE [t] SET [v] = N'it''s 50%' WHERE [id] = 1;\n"
        "SET @qzt_rows = @@ROWCOUNT;\n"
        "IF @qzt_rows <> 1 BEGIN SET @qzt_msg = FORMATMESSAGE(N'An edit matched %d rows instead of one, so no changes "
        "were saved (the row may have changed or been deleted since it was read): UPDATE [t] SET [v] = N''it''''s 50%%'' "
        "WHERE [id] = 1', @qzt_rows); THROW 50001, @qzt_msg, 1; END;\n"
        "DELETE FROM [t] WHERE [v] LIKE '%x' ; ;\n"
        "SET @qzt_rows = @@ROWCOUNT;\n"
        "IF @qzt_rows <> 1 BEGIN SET @qzt_msg = FORMATMESSAGE(N'An edit matched %d rows instead of one, so no changes "
        "were saved (the row may have changed or been deleted since it was read): DELETE FROM [t] WHERE [v] LIKE "
        "''%%x'' ; ', @qzt_rows); THROW 50001, @qzt_msg, 1; END;\n"
        "COMMIT;";
    EXPECT_EQ(batch, golden);

    EXPECT_EQ(mssql::edit_batch({}, true),
              "SET XACT_ABORT ON;\nDECLARE @qzt_rows int, @qzt_msg nvarchar(4000);\nBEGIN TRANSACTION;\nCOMMIT;");
    EXPECT_EQ(mssql::edit_batch({"DELETE FROM t;"}, false),
              "SET XACT_ABORT ON;\nDECLARE @qzt_rows int, @qzt_msg nvarchar(4000);\nBEGIN TRANSACTION;\n"
              "DELETE FROM t;\nCOMMIT;");
}

TEST(TrimmedStatement, BlanksThenTrailingSemicolons) {
    EXPECT_EQ(trimmed_statement("  select 1 ;\n"), "select 1 ");
    EXPECT_EQ(trimmed_statement("x; ;"), "x; ");
    EXPECT_EQ(trimmed_statement(";;;"), "");
    EXPECT_EQ(trimmed_statement("a;;"), "a");
}

}  // namespace
