// Made rows into a table over ODBC (the postgres peer through its data
// source), the engine that takes INSERT statements: each batch of
// statements is made just before it runs, inside the one transaction, and
// a stop between batches keeps nothing.
#include <gtest/gtest.h>

#include <random>

#include "db/pool.h"
#include "db/run.h"
#include "mock_data_plan.h"
#include "mock_data_plan_load.h"
#include "rt/asio.h"
#include "rt/sync.h"
#include "support/peers.h"
#include "support/wait.h"

using namespace mock_data;

namespace {

class MockOdbc : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the pool goes before the runtime declared above
    // it.
    rt::Runtime runtime;
    db::Pool pool;
    peers::Peer odbc_peer = peers::get("odbc");
    config::ConnectionConfig conf;
    std::string schema;

    // Blocks until the coroutine ends. A failure of block_on itself is thrown, while the task's
    // own result, often an expected, is returned for the caller to test; that is why scoped checks
    // again after wait.
    template <class T>
    T wait(asio::awaitable<T> task) {
        auto r = rt::block_on(runtime, std::move(task));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    // The helpers that return a value throw on failure, because gtest's ASSERT macros work only in
    // functions returning void.
    db::SessionHandle scoped(const std::string& scope) {
        auto s = wait(pool.get(conf, conf.default_database(), scope));
        if (!s) throw std::runtime_error(s.error().message);
        return *s;
    }
    // A NULL cell comes back as the text NULL, and a result without rows throws, so neither can
    // pass for a count of 0.
    std::string scalar(const std::string& sql) {
        auto r = wait(db::run_query(scoped("test"), sql, 1));
        if (!r) throw std::runtime_error(sql + "\n-> " + r.error().message);
        if (!r->result || r->result->row_count() == 0) throw std::runtime_error("no rows: " + sql);
        return std::string(r->result->cell(0, 0).value_or("NULL"));
    }
    void run(const std::string& sql) {
        auto r = wait(db::run_query(scoped("test"), sql, 1));
        if (!r) throw std::runtime_error(sql + "\n-> " + r.error().message);
    }
    // Nothing is quoted here, so the schema and the table must have names that need no quotes.
    std::string q(const std::string& table) const { return schema + "." + table; }

    void SetUp() override {
        peers::export_env(odbc_peer);
        auto pg = peers::get("postgres");
        conf.id = "mock-odbc";
        conf.driver = config::Driver::Odbc;
        conf.odbc_connection_string = "DSN=" + odbc_peer["dsn_postgres"];
        conf.user = pg["user"];
        conf.password = pg["password"];
        std::random_device rd;
        // A random suffix keeps runs on the same server apart. If the name is already taken,
        // CREATE SCHEMA fails and the set-up throws, so two runs don't share a table.
        schema = "mock_odbc_" + std::to_string(rd() % 1000000);
        run("CREATE SCHEMA " + schema);
        run("CREATE TABLE " + q("few") + " (k integer NOT NULL UNIQUE, name varchar(20))");
    }
    void TearDown() override {
        // The DROP runs on the test session, so that one is released last. The other two go first,
        // since in PostgreSQL a DROP waits for any session holding a lock on the table.
        pool.release("edit");
        pool.release("meta");
        run("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
        pool.release("test");
    }

    // The table as the catalog gives it: k a unique key.
    Plan plan_of(std::uint64_t rows, std::string_view keys_to) {
        db::RelationDetails d;
        d.dialect = Dialect::Odbc;
        d.columns.push_back({.name = "k", .data_type = "integer", .not_null = true});
        d.columns.push_back({.name = "name", .data_type = "varchar(20)"});
        d.keys.push_back({.name = "few_k_key", .kind = db::KeyKind::Unique, .columns = {"k"}});
        Plan plan = Plan::make(Dialect::Odbc, schema, "few", d);
        // Column 0 is k, the first one pushed above. Its generator and bounds are replaced after
        // Plan::make, so the caller decides how many keys exist: a keys_to of 150 leaves at most
        // 150 for a unique column.
        plan.columns[0].gen = Gen::Integer;
        plan.columns[0].from = "1";
        plan.columns[0].to = std::string(keys_to);
        plan.rows = rows;
        return plan;
    }
};

// 150 different keys for 300 rows: the generator runs out in the second
// batch, after the first batch has run; the failure keeps nothing. With
// keys enough, every row arrives, batch by batch.
TEST_F(MockOdbc, StatementsAreMadeAndRunABatchAtATime) {
    Plan plan = plan_of(300, "150");
    auto prepared = wait(prepare(scoped("meta"), plan));
    ASSERT_TRUE(prepared) << prepared.error();
    auto stop = std::make_shared<InsertStop>();
    // The callback holds these by reference, so they must outlive the insert, which wait ensures
    // by blocking until it ends.
    std::atomic<std::uint64_t> heard{0}, total{0};
    stop->heard = [&](std::uint64_t done, std::uint64_t of) {
        heard = std::max<std::uint64_t>(heard, done);
        total = of;
    };
    // The insert gets a copy of prepared, so the second insert below starts from the values as
    // they were read.
    auto r = wait(insert_rows(scoped("edit"), plan, std::make_shared<Prepared>(*prepared), stop));
    ASSERT_FALSE(r);
    // Only the first digit of the count is fixed: Only 150 and Only 148 would both pass.
    EXPECT_TRUE(r.error().starts_with("Only 1")) << r.error();
    EXPECT_EQ(heard, 1u) << "the first batch didn't run before the rest was made";
    EXPECT_EQ(scalar("SELECT count(*) FROM " + q("few")), "0");

    plan.columns[0].to = "100000";
    // Since the callback keeps the maximum, the reset makes sure the 3 expected below comes from
    // this insert alone.
    heard = 0;
    auto done = wait(insert_rows(scoped("edit"), plan, std::make_shared<Prepared>(*prepared), stop));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->rows, 300u);
    EXPECT_EQ(heard, 3u);
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(scalar("SELECT count(DISTINCT k) FROM " + q("few")), "300");
    EXPECT_EQ(scalar("SELECT count(*) FROM " + q("few") + " WHERE k NOT BETWEEN 1 AND 100000"), "0");
}

// Cancel pressed after a batch: before the last one it keeps nothing;
// after the last, COMMIT is due and the rows are kept.
TEST_F(MockOdbc, StopBetweenBatchesKeepsNothingAndAfterTheLastKeepsAll) {
    struct Case {
        std::uint64_t pressed_after;
        bool kept;
    };
    // 250 rows make three batches, so 1 and 2 press Cancel with work still to come and 3 presses
    // it after the last.
    for (const Case c : {Case{1, false}, Case{2, false}, Case{3, true}}) {
        SCOPED_TRACE(c.pressed_after);
        Plan plan = plan_of(250, "100000");
        auto prepared = wait(prepare(scoped("meta"), plan));
        ASSERT_TRUE(prepared) << prepared.error();
        auto signal = std::make_shared<rt::Semaphore>(0);
        auto stop = std::make_shared<InsertStop>();
        struct Seen {
            std::atomic<bool> held{false};
            std::atomic<std::uint64_t> last{0};
        };
        auto seen = std::make_shared<Seen>();
        // The stop owns this callback, so capturing it as a shared_ptr would form a cycle that is
        // never freed; hence the weak one. The signal and seen are shared, so they stay alive as
        // long as the callback does.
        stop->heard = [seen, signal, weak = std::weak_ptr<InsertStop>(stop), at = c.pressed_after](std::uint64_t done,
                                                                                                  std::uint64_t) {
            if (done == at) {
                signal->release();
                // The batch is held here until the stop has been asked for. Without the hold, the
                // insert could run on through later batches before the press was noticed.
                seen->held = test_wait::within_a_minute([&] {
                    auto s = weak.lock();
                    return s && s->asked();
                });
            }
            // Stored after held, so once the wait below sees last reach pressed_after, held
            // already has its final value.
            seen->last = done;
        };
        auto r = wait(stoppable_insert(scoped("edit"), plan, std::make_shared<Prepared>(*prepared), signal, stop));
        EXPECT_TRUE(test_wait::within_a_minute([&] { return seen->last >= c.pressed_after; }));
        EXPECT_TRUE(seen->held) << "the stop was never asked for";
        if (c.kept) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->rows, 250u);
            EXPECT_EQ(scalar("SELECT count(*) FROM " + q("few")), "250");
            // The cases share one table, so 250 kept rows would spoil the count of any case that
            // followed.
            run("DELETE FROM " + q("few"));
        } else {
            ASSERT_FALSE(r);
            // Comparing the exact text tells a stop from an insert that failed for another reason,
            // which would also leave the table empty.
            EXPECT_EQ(r.error(), kInsertStopped);
            EXPECT_EQ(scalar("SELECT count(*) FROM " + q("few")), "0");
        }
    }
}

}  // namespace
