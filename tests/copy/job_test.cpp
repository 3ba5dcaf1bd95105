// The copy job on the engines here: whole tables with keys, a foreign key,
// an index, numbering, binary, date and NULL values copied and read back;
// paging in every mode; stop, failures and the removal of the copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <utility>
#include <thread>

#include "copy/env.h"
#include "strutil.h"
#include "support/wait.h"

using namespace copy_table;
using copy_env::Cells;
using copy_env::Env;
using copy_env::Place;

namespace {

std::string hex_of(const Place& p, std::string_view hex) {
    return p.dialect == Dialect::Postgres ? "decode('" + std::string(hex) + "', 'hex')" : "X'" + std::string(hex) + "'";
}

// parents (3 rows) and items (n rows) with a key, a unique name, a foreign
// key to parents, an index, numbering, binary, date and NULL values.
void make_tables(Env& env, const Place& p, int n) {
    const std::string parents = p.dialect.qualified(p.schema, "parents"), items = p.dialect.qualified(p.schema, "items");
    if (p.dialect == Dialect::Postgres) {
        env.run(p, "CREATE TABLE " + parents + " (id serial PRIMARY KEY, label text)");
        env.run(p, "CREATE TABLE " + items + " (id serial PRIMARY KEY, parent_id integer REFERENCES " + parents +
                       " (id), name varchar(40) NOT NULL UNIQUE, born date, doc bytea, note text)");
        env.run(p, "CREATE INDEX items_born_ix ON " + items + " (born)");
    } else if (p.dialect == Dialect::MySql) {
        env.run(p, "CREATE TABLE " + parents + " (id INT AUTO_INCREMENT PRIMARY KEY, label TEXT)");
        env.run(p, "CREATE TABLE " + items + " (id INT AUTO_INCREMENT PRIMARY KEY, parent_id INT, name VARCHAR(40) NOT "
                       "NULL UNIQUE, born DATE, doc VARBINARY(64), note TEXT, CONSTRAINT items_parent_fk FOREIGN KEY "
                       "(parent_id) REFERENCES " + parents + " (id))");
        env.run(p, "CREATE INDEX items_born_ix ON " + items + " (born)");
    } else {
        env.run(p, "CREATE TABLE parents (id INTEGER PRIMARY KEY, label TEXT)");
        env.run(p, "CREATE TABLE items (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parents (id), name "
                   "VARCHAR(40) NOT NULL UNIQUE, born DATE, doc BLOB, note TEXT)");
        env.run(p, "CREATE INDEX items_born_ix ON items (born)");
    }
    env.run(p, "INSERT INTO " + parents + " (id, label) VALUES (1, 'one'), (2, NULL), (3, 'O''Brien')");
    std::string values;
    for (int i = 1; i <= n; ++i) {
        const std::string id = std::to_string(i), day = std::to_string(i % 19 + 10);
        values += (values.empty() ? "(" : ", (") + id + ", " + (i % 7 ? std::to_string(i % 3 + 1) : "NULL") + ", 'n" + id +
                  "', " + (i % 5 ? "'2024-02-" + day + "'" : "NULL") + ", " +
                  (i % 4 ? hex_of(p, i % 2 ? "00ff10" : "") : "NULL") + ", " + (i % 3 ? "'it''s " + id + "'" : "NULL") +
                  ")";
    }
    if (n == 0) return;
    env.run(p, "INSERT INTO " + items + " (id, parent_id, name, born, doc, note) VALUES " + values);
}

// Every cell of the copied columns in the same read form on both sides.
std::vector<Cells> read_rows(Env& env, const Place& p, const CopyPlan& plan, bool copy_side) {
    std::string list;
    for (const auto& c : plan.columns) {
        if (!list.empty()) list += ", ";
        list += read_expr(p.dialect, copy_side ? c.target_name : c.source_name, copy_side ? c.target_type : c.source_type);
    }
    const std::string table = copy_side ? p.dialect.qualified(plan.target_schema, plan.target_table)
                                        : p.dialect.qualified(plan.source_schema, plan.source_table);
    auto rows = env.run(p, "SELECT " + list + " FROM " + table + " ORDER BY 1");
    for (auto& r : rows)
        for (auto& c : r)
            if (c) c = strutil::ascii_lower(*c);
    return rows;
}

struct Pair {
    std::string source, target;
};
void PrintTo(const Pair& p, std::ostream* os) { *os << p.source << " to " << p.target; }

class CopyTables : public ::testing::TestWithParam<Pair> {};

TEST_P(CopyTables, RowsKeysAndNumberingArrive) {
    Env env;
    const Pair pair = GetParam();
    Place src = env.make(pair.source, "s");
    const bool same = pair.source == pair.target;
    Place dst = same ? src : env.make(pair.target, "t");
    constexpr int n = 5003;  // two pages
    make_tables(env, src, n);

    if (!same) {
        // The referenced table first; on MariaDB its key gets wider, which
        // the foreign-key column of the next copy must follow.
        CopyPlan parents = env.plan(src, "parents", dst, "parents");
        if (dst.dialect == Dialect::MySql) parents.columns[0].target_type = "bigint";
        auto r = env.copy(src, dst, parents);
        ASSERT_TRUE(r) << message(r.error());
        EXPECT_EQ(*r, 3u);
    }
    CopyPlan plan = env.plan(src, "items", dst, "items_copy");
    plan.copy_foreign_keys = dst.dialect != Dialect::DuckDb && dst.dialect != Dialect::Sqlite;
    auto progress = std::make_shared<Progress>();
    auto r = env.copy(src, dst, plan, progress);
    ASSERT_TRUE(r) << message(r.error());
    EXPECT_EQ(*r, static_cast<std::uint64_t>(n));
    EXPECT_EQ(progress->rows_done, static_cast<std::uint64_t>(n));
    EXPECT_EQ(progress->rows_total, static_cast<std::uint64_t>(n));

    const std::string copy = dst.dialect.qualified(dst.schema, "items_copy");
    EXPECT_EQ(env.one(dst, "SELECT count(*) FROM " + copy), std::to_string(n));
    EXPECT_EQ(read_rows(env, src, plan, false), read_rows(env, dst, plan, true));

    db::RelationDetails d = env.details(dst, "items_copy");
    EXPECT_EQ(d.primary_key_columns(), std::vector<std::string>{"id"});
    EXPECT_TRUE(std::ranges::any_of(d.indexes, [](const db::IndexInfo& i) { return i.name == "items_copy_born_ix"; }));
    EXPECT_TRUE(std::ranges::any_of(d.keys, [](const db::KeyInfo& k) { return k.kind == db::KeyKind::Unique; }));
    EXPECT_EQ(std::ranges::any_of(d.keys, [](const db::KeyInfo& k) { return k.kind == db::KeyKind::Foreign; }),
              plan.copy_foreign_keys);
    if (dst.dialect == Dialect::MySql) {
        auto parent = std::ranges::find(d.columns, "parent_id", &db::ColumnInfo::name);
        ASSERT_NE(parent, d.columns.end());
        EXPECT_TRUE(strutil::ascii_lower(parent->data_type).starts_with("bigint")) << parent->data_type;
    }
    if (dst.dialect != Dialect::DuckDb) {
        env.run(dst, "INSERT INTO " + copy + " (name) VALUES ('after')");
        EXPECT_EQ(env.one(dst, "SELECT id FROM " + copy + " WHERE name = 'after'"), std::to_string(n + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, CopyTables,
                         ::testing::Values(Pair{"postgres", "mariadb"}, Pair{"mariadb", "sqlite"},
                                           Pair{"sqlite", "duckdb"}, Pair{"mariadb", "postgres"},
                                           Pair{"postgres", "postgres"}),
                         [](const auto& info) { return info.param.source + "_to_" + info.param.target; });

// 12,001 rows by each paging mode: no key, an integer key, a text key.
TEST(CopyPaging, EveryModeReadsEveryRowOnce) {
    Env env;
    Place src = env.make("sqlite", "pages");
    Place dst = env.make("duckdb", "pages");
    const std::vector<std::pair<std::string, std::uint8_t>> tables = {
        {"CREATE TABLE whole (k INTEGER, v TEXT)", 0},
        {"CREATE TABLE ranges (k INTEGER PRIMARY KEY, v TEXT)", 1},
        {"CREATE TABLE offsets (k TEXT PRIMARY KEY, v TEXT)", 2},
    };
    for (const auto& [ddl, mode] : tables) {
        env.run(src, ddl);
        const std::string name = ddl.substr(13, ddl.find(' ', 13) - 13);
        env.run(src, "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 12001) INSERT INTO " +
                         name + " SELECT " + (mode == 2 ? "printf('k%06d', i)" : "i") + ", 'v' || i FROM s");
        CopyPlan plan = env.plan(src, name, dst, name + "_copy");
        ASSERT_EQ(plan.paging().mode, mode) << name;
        auto progress = std::make_shared<Progress>();
        auto r = env.copy(src, dst, plan, progress);
        ASSERT_TRUE(r) << message(r.error());
        EXPECT_EQ(*r, 12001u) << name;
        EXPECT_EQ(progress->rows_done, 12001u) << name;
        EXPECT_EQ(env.one(dst, "SELECT count(DISTINCT k) FROM " + name + "_copy"), "12001") << name;
        EXPECT_EQ(env.one(dst, "SELECT sum(CAST(substr(v, 2) AS BIGINT)) FROM " + name + "_copy"), "72018001") << name;
    }
}

TEST(CopyPaging, ReaderPagesAndStops) {
    Env env;
    Place src = env.make("sqlite", "reader");
    env.run(src, "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)");
    env.run(src, "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 10000) INSERT INTO t "
                 "SELECT i, NULL FROM s");
    CopyPlan plan = env.plan(src, "t", src, "t_copy");
    Progress progress;
    auto session = env.session(src);
    // Exactly two full pages: the third read is empty and ends the reading.
    Reader reader(plan);
    std::vector<std::size_t> sizes;
    for (;;) {
        auto page = env.block(reader.next(session, plan, progress));
        ASSERT_TRUE(page) << page.error();
        if (!*page) break;
        sizes.push_back((*page)->size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{5000, 5000, 0}));
    EXPECT_EQ(reader.rows_read, 10000u);

    // A stop between pages fails the next read and reads nothing more.
    Reader stopped(plan);
    ASSERT_TRUE(env.block(stopped.next(session, plan, progress)));
    progress.stop = true;
    auto next = env.block(stopped.next(session, plan, progress));
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error(), kStopped);
    EXPECT_EQ(stopped.rows_read, 5000u);

    // A page query the server refuses names the source.
    CopyPlan gone = plan;
    gone.source_table = "missing";
    Progress fresh;
    Reader failing(gone);
    auto failed = env.block(failing.next(session, gone, fresh));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Reading main.missing: ")) << failed.error();
}

// A PostgreSQL source's pages come whole, NULL apart from empty text; a
// page the server refuses names the source.
TEST(CopyPaging, PostgresPagesWholeOrNamedWhenRefused) {
    Env env;
    Place src = env.make("postgres", "pgread");
    const std::string t = src.dialect.qualified(src.schema, "t");
    env.run(src, "CREATE TABLE " + t + " (k integer PRIMARY KEY, v text)");
    env.run(src, "INSERT INTO " + t + " VALUES (1, NULL), (2, ''), (3, E'a\\tb')");
    CopyPlan plan = env.plan(src, "t", src, "t_copy");
    ASSERT_EQ(plan.paging().mode, 1);
    Progress progress;
    auto session = env.session(src);
    Reader reader(plan);
    auto page = env.block(reader.next(session, plan, progress));
    ASSERT_TRUE(page && *page) << (page ? "" : page.error());
    ASSERT_EQ((*page)->size(), 3u);
    EXPECT_EQ((*page)->cell(0, 1), std::nullopt);
    EXPECT_EQ((*page)->cell(1, 1), "");
    EXPECT_EQ((*page)->cell(2, 0), "3");
    EXPECT_EQ((*page)->cell(2, 1), "a\tb");

    CopyPlan gone = plan;
    gone.source_table = "missing";
    Reader failing(gone);
    auto failed = env.block(failing.next(session, gone, progress));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Reading " + src.schema + ".missing: ")) << failed.error();
    EXPECT_TRUE(failed.error().contains("does not exist")) << failed.error();
}

// A stop asked for while the first page is read: the page's first batch
// hears it, the page rolls back and the copy is removed.
TEST(CopyPaging, StopBetweenPagesRemovesTheCopy) {
    Env env;
    Place src = env.make("postgres", "stop");
    Place dst = env.make("sqlite", "stop");
    const std::string t = src.dialect.qualified(src.schema, "t");
    env.run(src, "CREATE TABLE " + t + " (k integer PRIMARY KEY, v text)");
    env.run(src, "INSERT INTO " + t + " SELECT i, 'v' || i FROM generate_series(1, 12001) i");
    // The second read of the view in a session (the first page, after the
    // count) waits on a lock the test holds until the stop is asked for.
    const std::string key = std::to_string(960000000 + ::getpid());
    env.run(src, "CREATE FUNCTION " + src.schema + ".slow_once() RETURNS boolean LANGUAGE plpgsql AS $$ "
                 "DECLARE n integer := coalesce(nullif(current_setting('copytest.reads', true), ''), '0')::integer + 1; "
                 "BEGIN PERFORM set_config('copytest.reads', n::text, false); "
                 "IF n = 2 THEN PERFORM pg_advisory_xact_lock(" + key + "); END IF; RETURN true; END $$");
    env.run(src, "CREATE VIEW " + src.schema + ".slow AS SELECT * FROM " + t + " WHERE (SELECT " + src.schema +
                     ".slow_once())");
    CopyPlan plan = env.plan(src, "t", dst, "t_copy");
    plan.source_table = "slow";
    ASSERT_EQ(plan.paging().mode, 1);
    auto progress = std::make_shared<Progress>();
    auto holder = env.session(src, "holder");
    ASSERT_TRUE(env.block(db::run_query(holder, "SELECT pg_advisory_lock(" + key + ")", 10)));
    std::atomic<bool> held_up{false};
    std::thread stopper([&] {
        held_up = test_wait::within_a_minute([&] {
            auto n = env.block(db::run_query(holder, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' "
                                                     "AND NOT granted AND objid = " + key, 10));
            return n && n->result && n->result->cell(0, 0) == "1";
        });
        progress->stop = true;
        env.block(db::run_query(holder, "SELECT pg_advisory_unlock(" + key + ")", 10));
    });
    auto r = env.copy(src, dst, plan, progress);
    stopper.join();
    EXPECT_TRUE(held_up) << "the page's read never waited on the lock";
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<failure::NotMade>(r.error()));
    EXPECT_EQ(message(r.error()), kStopped);
    EXPECT_EQ(progress->rows_done, 100u);
    EXPECT_EQ(progress->rows_total, 12001u);
    EXPECT_FALSE(env.object(dst, "t_copy"));
}

// A source without a key is read in one page. A stop heard after the
// page's first batch rolls the page back and removes the copy; meanwhile
// the counter has moved by that batch, not waited for the whole page.
TEST(CopyPaging, StopWithinOnePageRemovesTheCopy) {
    Env env;
    Place src = env.make("postgres", "stop1");
    Place dst = env.make("sqlite", "stop1");
    const std::string t = src.dialect.qualified(src.schema, "t");
    env.run(src, "CREATE TABLE " + t + " (v integer, w text)");
    env.run(src, "INSERT INTO " + t + " SELECT i, 'w' || i FROM generate_series(1, 1000000) i");
    CopyPlan plan = env.plan(src, "t", dst, "t_copy");
    ASSERT_EQ(plan.paging().mode, 0);

    // The job waits after its first batch until the test has pressed Stop.
    auto progress = std::make_shared<Progress>();
    std::promise<std::uint64_t> first_batch;
    std::promise<void> stop_pressed;
    std::shared_future<void> pressed = stop_pressed.get_future().share();
    bool held = false;
    progress->moved = [&] {
        if (std::exchange(held, true)) return;
        first_batch.set_value(progress->rows_done);
        pressed.wait();
    };
    auto job = std::async(std::launch::async, [&] { return env.copy(src, dst, plan, progress); });
    // Released on every way out, so a failed check never leaves the job waiting.
    struct Press {
        std::promise<void>& p;
        bool done = false;
        void operator()() {
            if (!std::exchange(done, true)) p.set_value();
        }
        ~Press() { (*this)(); }
    } press{stop_pressed};

    auto at = first_batch.get_future();
    ASSERT_EQ(at.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_EQ(at.get(), 100u);
    EXPECT_EQ(progress->rows_total, 1000000u);
    progress->stop = true;
    press();
    ASSERT_EQ(job.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    auto r = job.get();
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<failure::NotMade>(r.error()));
    EXPECT_EQ(message(r.error()), kStopped);
    EXPECT_FALSE(env.object(dst, "t_copy"));
}

// Failures after the copy exists remove it again; the message says what.
TEST(CopyFailures, RemovedOrLeftBehind) {
    Env env;
    Place src = env.make("postgres", "fail");
    make_tables(env, src, 12);
    const std::string copy = src.dialect.qualified(src.schema, "items_copy");
    auto exists = [&] { return env.object(src, "items_copy").has_value(); };

    // Stopped before the first page: made, then removed. (A copy within
    // one place reads no pages, so it can't be stopped.)
    CopyPlan paged = env.plan(src, "items", src, "items_copy");
    paged.same_place = false;
    {
        auto progress = std::make_shared<Progress>();
        progress->stop = true;
        auto r = env.copy(src, src, paged, progress);
        ASSERT_FALSE(r);
        ASSERT_TRUE(std::holds_alternative<failure::NotMade>(r.error()));
        EXPECT_EQ(message(r.error()), kStopped);
        EXPECT_EQ(progress->stage(), "Removing the unfinished copy");
        EXPECT_FALSE(exists());
    }
    // A page the target refuses.
    CopyPlan bad = paged;
    bad.columns[2].target_type = "integer";  // a name such as n1 is no number
    {
        auto r = env.copy(src, src, bad);
        ASSERT_FALSE(r);
        ASSERT_TRUE(std::holds_alternative<failure::NotMade>(r.error()));
        EXPECT_FALSE(exists());
    }
    // The same, with the removal refused too.
    env.run(src, "CREATE FUNCTION " + src.schema + ".no_drop() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
                 "IF current_query() LIKE '%" + src.schema + ".items_copy%' THEN RAISE EXCEPTION 'drop refused'; "
                 "END IF; END $$");
    env.run(src, "CREATE EVENT TRIGGER " + src.schema + "_no_drop ON ddl_command_start WHEN TAG IN ('DROP TABLE') "
                 "EXECUTE FUNCTION " + src.schema + ".no_drop()");
    auto r = env.copy(src, src, bad);
    env.run(src, "DROP EVENT TRIGGER " + src.schema + "_no_drop");
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<failure::LeftBehind>(r.error())) << message(r.error());
    const std::string& m = message(r.error());
    EXPECT_TRUE(m.contains("\n\nThe copy couldn't be removed again (")) << m;
    EXPECT_TRUE(m.contains("drop refused")) << m;
    EXPECT_TRUE(m.ends_with("), so it may hold some of the rows.")) << m;
    EXPECT_TRUE(exists());
    env.run(src, "DROP TABLE " + copy);

    // The first statement fails (the name is taken): nothing is removed.
    env.run(src, "CREATE TABLE " + copy + " (keep integer)");
    env.run(src, "INSERT INTO " + copy + " VALUES (7)");
    auto taken = env.copy(src, src, env.plan(src, "items", src, "items_copy"));
    ASSERT_FALSE(taken);
    EXPECT_TRUE(std::holds_alternative<failure::NotMade>(taken.error()));
    EXPECT_EQ(env.one(src, "SELECT keep FROM " + copy), "7");
}

// Into DuckDB a page is written while the one before it commits: a page
// whose key the page before already holds still fails the copy.
TEST(CopyFailures, LaterPageClashingWithAnEarlierOne) {
    Env env;
    Place src = env.make("sqlite", "clash");
    Place dst = env.make("duckdb", "clash");
    env.run(src, "CREATE TABLE t (k TEXT PRIMARY KEY, v TEXT)");
    // Read in text order: 000001 … 005000 fill the first page, and 1, the
    // same number once it is an integer, starts the second.
    env.run(src, "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 5000) INSERT INTO t "
                 "SELECT printf('%06d', i), 'v' || i FROM s");
    env.run(src, "INSERT INTO t VALUES ('1', 'again')");
    CopyPlan plan = env.plan(src, "t", dst, "t_copy");
    ASSERT_EQ(plan.paging().mode, 2);
    plan.columns[0].target_type = "INTEGER";
    auto r = env.copy(src, dst, plan);
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<failure::NotMade>(r.error()));
    // Heard while the page's rows go in, or at its commit.
    EXPECT_TRUE(strutil::ascii_lower(message(r.error())).contains("duplicate key")) << message(r.error());
    EXPECT_FALSE(env.object(dst, "t_copy"));

    // Without the clash both pages arrive.
    env.run(src, "DELETE FROM t WHERE k = '1'");
    auto ok = env.copy(src, dst, plan);
    ASSERT_TRUE(ok) << message(ok.error());
    EXPECT_EQ(env.one(dst, "SELECT count(*) || ' ' || sum(k) FROM t_copy"), "5000 12502500");
}

// Into DuckDB a page commits while the next one goes in: the counter the
// window shows never runs ahead of the rows the copy holds.
TEST(CopyPaging, DuckDbCountsAPageOnceItIsCommitted) {
    Env env;
    Place src = env.make("sqlite", "count");
    Place dst = env.make("duckdb", "count");
    env.run(src, "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)");
    env.run(src, "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 15003) INSERT INTO t "
                 "SELECT i, 'v' || i FROM s");
    CopyPlan plan = env.plan(src, "t", dst, "t_copy");
    ASSERT_EQ(plan.paging().mode, 1);
    auto progress = std::make_shared<Progress>();
    auto reader = env.session(dst, "reader");
    std::atomic<std::uint64_t> ahead{0}, looked{0};
    progress->moved = [&] {
        const std::uint64_t shown = progress->rows_done;
        auto n = rt::block_on(env.runtime, db::run_query(reader, "SELECT count(*) FROM t_copy", 1));
        if (!n || !*n || !(*n)->result) return;  // the table is made, so this doesn't happen
        ++looked;
        const std::uint64_t held = std::stoull(std::string((*n)->result->cell(0, 0).value_or("0")));
        if (shown > held) ahead = std::max<std::uint64_t>(ahead, shown - held);
    };
    auto r = env.copy(src, dst, plan, progress);
    ASSERT_TRUE(r) << message(r.error());
    EXPECT_EQ(*r, 15003u);
    EXPECT_GT(looked, 0u);
    EXPECT_EQ(ahead, 0u) << "the counter showed rows the copy didn't hold yet";
    EXPECT_EQ(progress->rows_done, 15003u);
    EXPECT_EQ(env.one(dst, "SELECT count(*) FROM t_copy"), "15003");
}

TEST(CopyFailures, ReadOnlyTargetRefusedBeforeAnythingIsMade) {
    Env env;
    Place src = env.make("sqlite", "ro");
    env.run(src, "CREATE TABLE t (k INTEGER PRIMARY KEY)");
    Place ro = env.make("postgres", "ro", true);
    auto r = env.copy(src, ro, env.plan(src, "t", ro, "t_copy"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<failure::NotMade>(r.error()));
    Place rw = ro;
    rw.conf.read_only = false;
    rw.conf.id = "c-pg-rw";
    EXPECT_FALSE(env.object(rw, "t_copy"));
}

// Within one place the rows never leave the server; the result is what the
// INSERT itself reports, also when counting the source failed.
TEST(CopySamePlace, ResultIsTheInsertsOwnCount) {
    Env env;
    Place p = env.make("postgres", "same");
    make_tables(env, p, 40);
    // A view that can be read only by an INSERT: counting it fails.
    env.run(p, "CREATE FUNCTION " + p.schema + ".uncounted() RETURNS boolean LANGUAGE plpgsql AS $$ BEGIN "
               "IF current_query() NOT ILIKE 'INSERT%' THEN RAISE EXCEPTION 'no counting'; END IF; "
               "RETURN true; END $$");
    env.run(p, "CREATE VIEW " + p.schema + ".shown AS SELECT * FROM " + p.schema + ".items WHERE " + p.schema +
                   ".uncounted()");
    CopyPlan plan = env.plan(p, "items", p, "shown_copy");
    plan.source_table = "shown";
    plan.copy_foreign_keys = false;
    auto progress = std::make_shared<Progress>();
    auto r = env.copy(p, p, plan, progress);
    ASSERT_TRUE(r) << message(r.error());
    EXPECT_EQ(progress->rows_total, 0u);
    EXPECT_EQ(*r, 40u);
    EXPECT_EQ(progress->rows_done, 40u);
    EXPECT_EQ(env.one(p, "SELECT count(*) FROM " + p.schema + ".shown_copy"), "40");
}

TEST(CopySamePlace, AffectedRowsOfEachEngine) {
    struct Case {
        std::vector<std::string> messages;
        std::optional<std::uint64_t> rows;
    };
    const std::vector<Case> cases = {
        {{"12 row(s) affected"}, 12},
        {{"1 row affected"}, 1},
        {{"Statement 2: 0 rows affected"}, 0},
        {{"5 row(s) fetched"}, std::nullopt},
        {{"INSERT completed"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        db::QueryOutcome out;
        out.messages = c.messages;
        EXPECT_EQ(affected_rows(out), c.rows) << (c.messages.empty() ? "" : c.messages[0]);
    }
}

TEST(CopyEmpty, NoRowsStillGetsIndexes) {
    Env env;
    Place src = env.make("mariadb", "empty");
    make_tables(env, src, 0);
    Place dst = env.make("sqlite", "empty");
    auto r = env.copy(src, dst, env.plan(src, "items", dst, "items_copy"));
    ASSERT_TRUE(r) << message(r.error());
    EXPECT_EQ(*r, 0u);
    EXPECT_TRUE(std::ranges::any_of(env.details(dst, "items_copy").indexes,
                                    [](const db::IndexInfo& i) { return i.name == "items_copy_born_ix"; }));
}

}  // namespace
