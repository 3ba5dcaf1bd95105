// Plans on the engines that run here (PostgreSQL 15, MariaDB, SQLite,
// DuckDB): a table with an auto-numbered key, a foreign key, a composite
// unique key, unique columns, CHECK constraints and rows already there is
// read through the catalog, prepared on a "meta" session, generated and
// built, and the statements run in one transaction on an "edit" session.
#include <gtest/gtest.h>

#include "ddl/engines.h"
#include "db/load_rows.h"
#include "db/tool_session.h"
#include "mock_data_plan.h"
#include "mock_data_plan_load.h"
#include "rt/sync.h"
#include "support/wait.h"

using namespace mock_data;

namespace {

// The table designer's engines fixture: a pooled session per engine and a
// schema of its own whose name holds " ` ] ' and a space.
class MockEngines : public ddl_engines::DdlEngines {
protected:
    const std::string table = "order lines";

    void TearDown() override {
        pool.release("meta");
        pool.release("edit");
        DdlEngines::TearDown();
    }
    db::SessionHandle scoped(const std::string& scope) {
        auto s = wait(pool.get(conf, database, scope));
        if (!s) throw std::runtime_error(s.error().message);
        return *s;
    }
    std::string scalar(const std::string& sql) {
        auto r = wait(db::run_query(session(), sql, 1));
        if (!r) throw std::runtime_error(sql + "\n-> " + r.error().message);
        if (!r->result || r->result->row_count() == 0) throw std::runtime_error("no rows: " + sql);
        return std::string(r->result->cell(0, 0).value_or("NULL"));
    }
    std::string q(const std::string& name) const { return dialect.qualified(schema, name); }

    // Parent and child tables, each engine spelling its own auto-numbered
    // key; SQLite's reference names no column (the parent's key is meant).
    void make_tables() {
        std::string pk, ref;
        switch (dialect) {
        case Dialect::Postgres: pk = "id serial PRIMARY KEY"; break;
        case Dialect::MySql: pk = "id int AUTO_INCREMENT PRIMARY KEY"; break;
        case Dialect::Sqlite: pk = "id INTEGER PRIMARY KEY"; break;
        default:
            run("CREATE SEQUENCE " + q("seq_parent"));
            run("CREATE SEQUENCE " + q("seq_child"));
            pk = "id integer PRIMARY KEY DEFAULT nextval('" + schema + ".seq_@')";
        }
        auto key = [&](std::string which) {
            std::string out = pk;
            if (auto at = out.find('@'); at != std::string::npos) out.replace(at, 1, which);
            return out;
        };
        ref = dialect == Dialect::Sqlite ? "REFERENCES parent" : "REFERENCES " + q("parent") + " (id)";
        run("CREATE TABLE " + q("parent") + " (" + key("parent") + ", name varchar(20) NOT NULL)");
        run("CREATE TABLE " + q(table) + " (" + key("child") + ", parent_id integer NOT NULL " + ref +
            ", slot integer NOT NULL CHECK (slot BETWEEN 1 AND 100000)"
            ", code varchar(20) NOT NULL UNIQUE"
            ", ticket integer NOT NULL UNIQUE"
            ", qty integer NOT NULL CHECK (qty > 0 AND qty <= 10)"
            ", status varchar(10) NOT NULL CHECK (status IN ('new', 'paid', 'sent'))"
            ", price numeric(8,2) CHECK (price >= 1)"
            ", UNIQUE (parent_id, slot))");
        for (const char* name : {"a", "b", "c", "d", "e"})
            run("INSERT INTO " + q("parent") + " (name) VALUES ('" + name + "')");
        for (int i = 1; i <= 3; ++i)
            run("INSERT INTO " + q(table) + " (parent_id, slot, code, ticket, qty, status, price) VALUES (1, " +
                std::to_string(i) + ", 'X-" + std::to_string(i) + "', " + std::to_string(i * 100) +
                ", 1, 'new', 2)");
    }
};

TEST_P(MockEngines, ThousandRowsInsertAndKeepEveryRule) {
    make_tables();
    Plan plan = Plan::make(dialect, schema, table, details(table));
    plan.rows = 1000;
    // What the plan took from the catalog.
    ASSERT_EQ(plan.fks.size(), 1u);
    for (const auto& c : plan.columns) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.auto_, c.name == "id");
        if (c.name == "parent_id") EXPECT_EQ(c.gen, Gen::Reference);
        if (c.name == "ticket") EXPECT_EQ(c.gen, Gen::Sequence);
        if (c.name == "qty" || c.name == "slot" || c.name == "status" || c.name == "price")
            EXPECT_FALSE(c.checks.empty());
    }

    auto prepared = wait(prepare(scoped("meta"), plan));
    ASSERT_TRUE(prepared) << prepared.error();
    ASSERT_EQ(prepared->fk_values.size(), 1u);
    EXPECT_EQ(prepared->fk_values[0].rows.size(), 5u);
    EXPECT_EQ(prepared->maxima.at("ticket"), 300);
    // The auto-numbered key loads nothing; the code column its three texts.
    for (std::size_t s = 0; s < plan.unique_sets.size(); ++s) {
        const auto& set = plan.unique_sets[s];
        if (set.size() == 1 && plan.columns[set[0]].name == "id") EXPECT_TRUE(prepared->existing[s].empty());
        if (set.size() == 1 && plan.columns[set[0]].name == "code")
            EXPECT_EQ(prepared->existing[s], (std::set<std::string>{"X-1", "X-2", "X-3"}));
        if (set.size() == 2) EXPECT_TRUE(prepared->existing[s].contains(key_text(std::vector<std::string>{"1", "2"})));
    }

    auto statements = build(plan, *prepared);
    ASSERT_TRUE(statements) << statements.error();
    auto done = wait(db::run_in_transaction_progress(scoped("edit"), *statements, nullptr));
    ASSERT_TRUE(done) << done.error();

    const std::string t = q(table);
    EXPECT_EQ(scalar("SELECT count(*) FROM " + t), "1003");
    EXPECT_EQ(scalar("SELECT count(*) FROM " + t +
                     " WHERE NOT (slot BETWEEN 1 AND 100000 AND qty > 0 AND qty <= 10"
                     " AND status IN ('new', 'paid', 'sent') AND (price IS NULL OR price >= 1))"),
              "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM " + t + " WHERE parent_id NOT IN (SELECT id FROM " + q("parent") + ")"),
              "0");
    EXPECT_EQ(scalar("SELECT count(DISTINCT code) FROM " + t), "1003");
    // The new tickets run on from the highest one there.
    EXPECT_EQ(scalar("SELECT min(ticket) FROM " + t + " WHERE ticket > 300"), "301");
    EXPECT_EQ(scalar("SELECT max(ticket) FROM " + t), "1300");
}

TEST_P(MockEngines, FirstFailingQueryIsTheError) {
    make_tables();
    Plan plan = Plan::make(dialect, schema, table, details(table));
    plan.table = "no such table";
    auto prepared = wait(prepare(scoped("meta"), plan));
    ASSERT_FALSE(prepared);
    EXPECT_FALSE(prepared.error().empty());
}

// Made rows sent through the engine's bulk path must store what their
// INSERT statements store, type by type, NULLs included.
TEST_P(MockEngines, BulkPathStoresWhatInsertsStore) {
    const std::string columns =
        " (id integer, name varchar(40), price numeric(8,2), ratio double precision, day date, stamp timestamp,"
        " flag boolean, note text)";
    for (const char* name : {"bulk", "ref"}) run("CREATE TABLE " + q(name) + columns);
    Plan plan = Plan::make(dialect, schema, "bulk", details("bulk"));
    plan.rows = 300;
    auto prepared = wait(prepare(scoped("meta"), plan));
    ASSERT_TRUE(prepared) << prepared.error();
    auto rows = generate(plan, *prepared, plan.rows);
    ASSERT_TRUE(rows) << rows.error();

    auto load = bulk_load(plan, *rows);
    ASSERT_EQ(load.has_value(), db::has_bulk_path(dialect));
    if (!load) return;
    auto loaded = wait(db::load_rows(scoped("edit"), {}, std::move(*load), nullptr));
    ASSERT_TRUE(loaded) << loaded.error();
    Plan ref = plan;
    ref.table = "ref";
    auto inserted = wait(db::run_in_transaction_progress(scoped("edit"), insert_statements(ref, *rows), nullptr));
    ASSERT_TRUE(inserted) << inserted.error();

    EXPECT_EQ(scalar("SELECT count(*) FROM " + q("bulk")), "300");
    // The window's insert, its rows made a batch at a time into cells.
    run("CREATE TABLE " + q("streamed") + columns);
    Plan streamed = plan;
    streamed.table = "streamed";
    auto added = wait(insert_rows(scoped("edit"), streamed, std::make_shared<Prepared>(*prepared), nullptr));
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(added->rows, 300u);
    // SQLite compares the stored types too, but has no EXCEPT ALL.
    const std::string except = dialect == Dialect::Sqlite ? " EXCEPT " : " EXCEPT ALL ";
    for (auto [a, b] : {std::pair{"bulk", "ref"}, std::pair{"ref", "bulk"}, std::pair{"streamed", "ref"},
                        std::pair{"ref", "streamed"}})
        EXPECT_EQ(scalar("SELECT count(*) FROM (SELECT * FROM " + q(a) + except + "SELECT * FROM " + q(b) + ") d"), "0")
            << a << " holds rows " << b << " doesn't";
}

// The window's insert makes its rows a batch at a time: the first batch is
// in before the generator runs out of keys further on, and the failure
// then keeps nothing.
TEST_P(MockEngines, WindowsInsertMakesRowsABatchAtATime) {
    run("CREATE TABLE " + q("few") + " (k integer NOT NULL UNIQUE, name varchar(20))");
    Plan plan = Plan::make(dialect, schema, "few", details("few"));
    ASSERT_EQ(plan.columns[0].name, "k");
    // 150 different keys for 300 rows: the rows run out in the second batch.
    plan.columns[0].gen = Gen::Integer;
    plan.columns[0].from = "1";
    plan.columns[0].to = "150";
    plan.rows = 300;
    auto prepared = wait(prepare(scoped("meta"), plan));
    ASSERT_TRUE(prepared) << prepared.error();
    auto stop = std::make_shared<InsertStop>();
    std::atomic<std::uint64_t> heard{0};
    stop->heard = [&](std::uint64_t done, std::uint64_t) { heard = std::max<std::uint64_t>(heard, done); };
    auto r = wait(insert_rows(scoped("edit"), plan, std::make_shared<Prepared>(*prepared), stop));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Only 1")) << r.error();
    EXPECT_TRUE(r.error().ends_with(" rows can have different keys in \u201ck\u201d with these values; add fewer rows")) << r.error();
    if (db::has_bulk_path(dialect)) EXPECT_GE(heard, 1u) << "no batch went in before the rest was made";
    EXPECT_EQ(scalar("SELECT count(*) FROM " + q("few")), "0");

    // With keys enough every row arrives, as its INSERT statements store it.
    plan.columns[0].to = "100000";
    auto rows = generate(plan, *prepared, plan.rows);
    ASSERT_TRUE(rows) << rows.error();
    run("CREATE TABLE " + q("ref") + " (k integer NOT NULL UNIQUE, name varchar(20))");
    Plan ref = plan;
    ref.table = "ref";
    auto inserted = wait(db::run_in_transaction_progress(scoped("edit"), insert_statements(ref, *rows), nullptr));
    ASSERT_TRUE(inserted) << inserted.error();
    auto added = wait(insert_rows(scoped("edit"), plan, std::make_shared<Prepared>(*prepared), nullptr));
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(added->rows, 300u);
    const std::string except = dialect == Dialect::Sqlite ? " EXCEPT " : " EXCEPT ALL ";
    for (auto [a, b] : {std::pair{"few", "ref"}, std::pair{"ref", "few"}})
        EXPECT_EQ(scalar("SELECT count(*) FROM (SELECT * FROM " + q(a) + except + "SELECT * FROM " + q(b) + ") d"), "0")
            << a << " holds rows " << b << " doesn't";
}

// Cancel pressed while the insert runs: heard before the last batch's
// check it keeps nothing; once COMMIT is due the insert ends and its
// answer is the rows the table then holds.
TEST_P(MockEngines, StopBeforeTheCommitKeepsNothingAndAfterItSaysWhatIsKept) {
    // PostgreSQL hears its batches on the runtime's own thread, which the
    // hold below would block; the others on a thread of their own.
    if (dialect == Dialect::Postgres) GTEST_SKIP() << "batches are heard on the runtime's thread";
    run("CREATE TABLE " + q("stops") + " (k integer, name varchar(20))");
    Plan plan = Plan::make(dialect, schema, "stops", details("stops"));
    plan.rows = 250;  // three batches
    struct Case {
        std::uint64_t pressed_after;  // the batch after whose check Cancel is pressed
        bool kept;
    };
    for (const Case c : {Case{2, false}, Case{3, true}}) {
        SCOPED_TRACE(c.pressed_after);
        auto signal = std::make_shared<rt::Semaphore>(0);
        auto stop = std::make_shared<InsertStop>();
        // Shared with the insert's thread, which an abandoned insert leaves
        // running to its rollback.
        struct Seen {
            std::atomic<bool> held{false};
            std::atomic<std::uint64_t> last{0};
        };
        auto seen = std::make_shared<Seen>();
        stop->heard = [seen, signal, weak = std::weak_ptr<InsertStop>(stop), at = c.pressed_after](std::uint64_t done,
                                                                                                  std::uint64_t) {
            if (done == at) {
                signal->release();
                seen->held = test_wait::within_a_minute([&] {
                    auto s = weak.lock();
                    return s && s->asked();
                });
            }
            seen->last = done;
        };
        auto r = wait(stoppable_insert(scoped("edit"), plan, std::make_shared<Prepared>(), signal, stop));
        // The insert's thread is past the press (an abandoned one may still
        // be on its way to the rollback).
        EXPECT_TRUE(test_wait::within_a_minute([&] { return seen->last >= c.pressed_after; }));
        EXPECT_TRUE(seen->held) << "the stop was never asked for";
        const std::string count = scalar("SELECT count(*) FROM " + q("stops"));
        if (c.kept) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->rows, 250u);
            EXPECT_EQ(count, "250");
            run("DELETE FROM " + q("stops"));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), kInsertStopped);
            EXPECT_EQ(count, "0");
        }
    }
}

// Cancel pressed on PostgreSQL while the rows go in through COPY, and held
// until the stop reached the insert: the COPY is ended as failed and
// rolled back before the answer comes, so the server runs no COPY of ours
// any more, holds no lock on the table and has none of the rows.
TEST_P(MockEngines, StopEndsTheCopyOnTheServer) {
    if (dialect != Dialect::Postgres) GTEST_SKIP() << "PostgreSQL's COPY";
    run("CREATE TABLE " + q("copy stops") + " (k integer, name varchar(20))");
    Plan plan = Plan::make(dialect, schema, "copy stops", details("copy stops"));
    plan.rows = 5000;
    auto signal = std::make_shared<rt::Semaphore>(0);
    auto stop = std::make_shared<InsertStop>();
    struct Seen {
        std::atomic<bool> held{false};
    };
    auto seen = std::make_shared<Seen>();
    stop->heard = [seen, signal, weak = std::weak_ptr<InsertStop>(stop)](std::uint64_t done, std::uint64_t) {
        if (done != 2) return;
        signal->release();
        seen->held = test_wait::within_a_minute([&] {
            auto s = weak.lock();
            return s && s->passed_on();
        });
    };
    auto edit = scoped("edit");
    const std::string pid = [&] {
        auto r = wait(db::run_query(edit, "SELECT pg_backend_pid()", 1));
        if (!r || !r->result) throw std::runtime_error("no backend pid");
        return std::string(r->result->cell(0, 0).value_or(""));
    }();
    auto r = wait(stoppable_insert(edit, plan, std::make_shared<Prepared>(), signal, stop));
    EXPECT_TRUE(seen->held) << "the stop never reached the insert";
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kInsertStopped);
    EXPECT_EQ(scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid +
                     " AND (state <> 'idle' OR query ILIKE 'COPY%')"),
              "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM pg_locks WHERE pid = " + pid + " AND relation = " +
                     dialect.literal(db::ValueKind::Text, q("copy stops")) + "::regclass"),
              "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM " + q("copy stops")), "0");
}

// The server ends the tool's session between two adds (another session
// terminates it): at most the add that finds it ended fails, and the next
// runs on a new session, as the console's next run does.
TEST_P(MockEngines, AnAddAfterTheServerEndedTheSessionReconnects) {
    if (dialect != Dialect::Postgres && dialect != Dialect::MySql) GTEST_SKIP() << "a server session to end";
    run("CREATE TABLE " + q("ended") + " (k integer, name varchar(20))");
    Plan plan = Plan::make(dialect, schema, "ended", details("ended"));
    plan.rows = 150;
    std::function<asio::awaitable<std::expected<Added, std::string>>(db::SessionHandle)> work =
        [plan](db::SessionHandle s) { return insert_rows(std::move(s), plan, std::make_shared<Prepared>(), nullptr); };
    auto add = [&] {
        auto r = wait(db::with_tool_session<Added>(pool, conf, database, "edit", work));
        return r ? std::string("added") : r.error();
    };
    ASSERT_EQ(add(), "added");
    const std::string id = [&] {
        auto s = scoped("edit");
        auto r = wait(db::run_query(s, dialect == Dialect::Postgres ? "SELECT pg_backend_pid()" : "SELECT CONNECTION_ID()", 1));
        if (!r || !r->result) throw std::runtime_error("no session id");
        return std::string(r->result->cell(0, 0).value_or(""));
    }();
    if (dialect == Dialect::Postgres) scalar("SELECT pg_terminate_backend(" + id + ")");
    else run("KILL " + id);
    const std::string first = add();
    EXPECT_EQ(add(), "added") << "after: " << first;
    EXPECT_EQ(scalar("SELECT count(*) FROM " + q("ended")), first == "added" ? "450" : "300");
}

// Names that some engine reserves (MariaDB reserves dec, rows and read)
// are quoted in every query and statement the generator writes.
TEST_P(MockEngines, ReservedWordsAsColumnNames) {
    auto name = [&](std::string_view n) { return ident(dialect, n); };
    run("CREATE TABLE " + q("words") + " (" + name("dec") + " integer NOT NULL UNIQUE, " + name("rows") +
        " varchar(20), " + name("read") + " integer)");
    run("INSERT INTO " + q("words") + " VALUES (7, 'x', 1)");
    Plan plan = Plan::make(dialect, schema, "words", details("words"));
    plan.rows = 20;
    auto prepared = wait(prepare(scoped("meta"), plan));
    ASSERT_TRUE(prepared) << prepared.error();
    auto statements = build(plan, *prepared);
    ASSERT_TRUE(statements) << statements.error();
    auto done = wait(db::run_in_transaction_progress(scoped("edit"), *statements, nullptr));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(scalar("SELECT count(DISTINCT " + name("dec") + ") FROM " + q("words")), "21");
}

INSTANTIATE_TEST_SUITE_P(Engines, MockEngines, ::testing::Values("postgres", "mariadb", "sqlite", "duckdb"),
                         [](const auto& info) { return info.param; });

}  // namespace
