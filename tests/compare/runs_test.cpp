// Data compare runs between the engines here: PostgreSQL against MariaDB
// (key ranges), SQLite against DuckDB (offset pages), an ODBC side read
// whole; exact counts and rows, sync scripts run on their targets until a
// second run finds the tables identical, stop, failures, and the pool left
// with no session under the two scopes on every path.
#include <algorithm>
#include <fstream>
#include <future>
#include <random>

#include <gtest/gtest.h>
#include <unistd.h>

#include "compare.h"
#include "data_compare.h"
#include "db/catalog.h"
#include "db/pool.h"
#include "db/run.h"
#include "rt/asio.h"
#include "rt/runtime.h"
#include "support/peers.h"
#include "support/records.h"

using namespace data_compare;
using namespace std::chrono_literals;

namespace {

// One end of a comparison. `database` is what a session opens on and `schema` is what qualifies
// table names; for MariaDB make() sets both to the same name, so SQL there can leave table names
// bare.
struct Side {
    config::ConnectionConfig conf;
    std::string database, schema;
    Dialect dialect;
};

// Owns what a test needs. Members are destroyed in reverse order, so both pools go before the
// runtime their coroutines run on, and the destructor body runs while all of them still exist.
class Env {
public:
    rt::Runtime runtime;
    db::Pool pool;     // set-up and checks
    db::Pool compare;  // the runs only: nothing else takes sessions from it
    peers::TempDir tmp;
    std::vector<std::pair<std::string, Side>> made;

    // Drops the schemas and databases that make() recorded. The results are discarded, so an SQL
    // error during the drop doesn't fail a test. SQLite and DuckDB need no drop: their files lie
    // under `tmp`.
    ~Env() {
        for (auto& [kind, s] : made) {
            if (kind == "postgres") (void)try_run(s, "DROP SCHEMA IF EXISTS " + s.schema + " CASCADE");
            if (kind == "mariadb") (void)try_run(s, "DROP DATABASE IF EXISTS " + s.schema);
        }
        // session() takes its handles under the scope "test", so this gives up what set-up and
        // checks took, after the drops that still needed it.
        pool.release("test");
    }

    // A number from 0 to 999999, which keeps test processes sharing one server from using the same
    // schema name in most cases.
    static std::string suffix() {
        std::random_device rd;
        return std::to_string(rd() % 1000000);
    }

    // Builds a side and records it in `made` for the destructor. The file engines use one file per
    // kind, so asking one Env twice for "sqlite" gives two sides on the same file.
    Side make(const std::string& kind) {
        Side s;
        if (kind == "postgres") {
            s.conf = peers::record(peers::get("postgres"), config::Driver::Postgres, "cmp-pg");
            s.database = s.conf.database;
            s.schema = "cmp_" + suffix();
            s.dialect = Dialect::Postgres;
            // Recorded before the CREATE runs: if a later step throws, the destructor still drops
            // the schema, and IF EXISTS covers the case where it was never created.
            made.emplace_back(kind, s);
            run(s, "CREATE SCHEMA " + s.schema);
        } else if (kind == "mariadb") {
            s.conf = peers::record(peers::get("mariadb"), config::Driver::MariaDb, "cmp-my");
            s.database = s.conf.database;
            s.schema = "cmp_" + suffix();
            s.dialect = Dialect::MySql;
            made.emplace_back(kind, s);
            run(s, "CREATE DATABASE " + s.schema + " CHARACTER SET utf8mb4");
            // The new database can't be connected to until it exists, so the CREATE runs on the
            // configured one and the side moves over afterwards. `made` holds a copy, hence the
            // second assignment.
            s.database = s.schema;
            made.back().second = s;
        } else {
            const bool lite = kind == "sqlite";
            s.conf.id = "cmp-" + kind;
            s.conf.driver = lite ? config::Driver::Sqlite : config::Driver::DuckDb;
            s.conf.path = (tmp / (kind + ".db")).string();
            s.conf.create_if_missing = true;
            // Asked for after driver and path are set, since the name comes from the connection
            // record.
            s.database = s.conf.default_database();
            s.dialect = lite ? Dialect::Sqlite : Dialect::DuckDb;
            s.schema = "main";
            made.emplace_back(kind, s);
        }
        return s;
    }

    // Blocks the test thread until the coroutine ends. Only a failure of the run itself throws
    // here; when T is an expected of its own, that inner error is returned for the caller to
    // check.
    template <class T>
    T wait(asio::awaitable<T> t) {
        auto r = rt::block_on(runtime, std::move(t));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    // Takes a handle from the set-up pool, not from `compare`, so that checks never disturb the
    // session count that compare_run() tests. Throws when no session can be had.
    db::SessionHandle session(const Side& s) {
        auto h = wait(pool.get(s.conf, s.database, "test"));
        if (!h) throw std::runtime_error(h.error().message);
        return *h;
    }
    // An SQL error comes back as text, but a failure to get a session still throws out of
    // session().
    std::expected<void, std::string> try_run(const Side& s, const std::string& sql) {
        auto r = wait(db::run_query(session(s), sql, 10));
        if (!r) return std::unexpected(r.error().message);
        return {};
    }
    // For set-up that must work: the exception carries the statement, so a failed test shows which
    // one broke.
    void run(const Side& s, const std::string& sql) {
        if (auto r = try_run(s, sql); !r) throw std::runtime_error(sql + ": " + r.error());
    }
    // Finds the object by name alone, across all groups of the schema, and reads its details from
    // the first match. A missing table throws, so a returned value is always a real relation.
    db::RelationDetails details(const Side& s, const std::string& table) {
        auto groups = wait(db::list_objects(session(s), s.schema, false));
        if (!groups) throw std::runtime_error(groups.error());
        for (const auto& g : *groups)
            for (const auto& o : g.objects)
                if (o.name == table) {
                    auto d = wait(db::relation_details(session(s), s.schema, o));
                    if (!d) throw std::runtime_error(d.error());
                    return *d;
                }
        throw std::runtime_error("no table " + table + " in " + s.schema);
    }

    // The plan the window builds by default: every shared column, the proposed key first.
    Plan plan(const Side& l, const std::string& lt, const Side& r, const std::string& rt) {
        auto ld = details(l, lt), rd = details(r, rt);
        auto shared = shared_columns(ld.columns, rd.columns);
        auto key = default_key(shared.columns, ld, rd);
        // Tests on tables without a usable key can't come through here; they build the Plan by
        // hand or borrow one from another table.
        if (key.empty()) throw std::runtime_error("no key");
        Plan p{{l.schema, lt, ld.dialect}, {r.schema, rt, rd.dialect}, {}, {}};
        // Key columns go first and the others follow in shared order. With shared columns a, b, c
        // and key {2}, the plan's columns become c, a, b.
        for (std::size_t k : key) p.columns.push_back(shared.columns[k]);
        for (std::size_t i = 0; i < shared.columns.size(); ++i)
            if (std::ranges::find(key, i) == key.end()) p.columns.push_back(shared.columns[i]);
        // Key positions index the plan's columns, not the shared list, so after the reordering
        // they are simply 0, 1 and so on. In the example above, {2} becomes {0}. Checks that read
        // cell 0 as the first key depend on this.
        for (std::size_t k = 0; k < key.size(); ++k) p.key.push_back(k);
        return p;
    }

    // Runs a comparison to its end on the `compare` pool. Pass a job to read its counters
    // afterwards; otherwise a throwaway one is made.
    Result compare_run(const Side& l, const Side& r, const Plan& p, std::shared_ptr<Job> job = {}) {
        if (!job) job = std::make_shared<Job>();
        auto res = wait(data_compare::run(compare, l.conf, l.database, r.conf, r.database, p, job));
        // Checked for failed runs as well as good ones, since an error comes back as a value in
        // `res`. It holds because nothing else draws on this pool.
        EXPECT_EQ(compare.size(), 0u) << "sessions left under the compare scopes";
        return res;
    }
};

// The text doubles as a sign of success: sync_and_recount() returns either this or an error
// message, and a test tells them apart by looking for " same, ".
std::string counts(const Outcome& o) {
    return std::to_string(o.same) + " same, " + std::to_string(o.changed) + " changed, " + std::to_string(o.only_left) +
           " only left, " + std::to_string(o.only_right) + " only right";
}

// Runs the sync script on its target, then compares again: the new counts,
// or why the script could not be written or run.
std::string sync_and_recount(Env& env, const Side& l, const Side& r, const Plan& p, const Outcome& o, bool to_right) {
    // `to_right` chooses the target, the side that gets changed: true writes to the right table,
    // false to the left one.
    auto script = sync_script(p, o, to_right);
    if (!script) return script.error();
    if (auto ran = env.try_run(to_right ? r : l, *script); !ran) return ran.error();
    // The same plan is run again with a new job, so the counts come from reading both tables
    // afresh and not from what the script claims to have done.
    auto again = env.compare_run(l, r, p);
    return again ? counts(**again) : again.error();
}

// Kind and first key per difference.
std::string keys(const Outcome& o) {
    std::string s;
    for (auto& d : o.rows) {
        if (!s.empty()) s += " ";
        s += d.kind == Kind::Changed ? "C" : d.kind == Kind::OnlyLeft ? "L" : "R";
        // A right-only difference has no left row, so its key comes from the right. Cell 0 is the
        // first key column alone: rows of a composite key that share it print alike.
        s += (d.left ? d.left : d.right)->at(0).value_or("NULL");
    }
    return s;
}

// 12,000 rows on each side; the right side then loses 3 rows, has 5 changed
// and gains 2. The JSON is written in another key order on each side.
void fill_items(Env& env, const Side& pg, const Side& my) {
    env.run(pg, "CREATE TABLE " + pg.schema +
                    ".items (id int PRIMARY KEY, name varchar(40), amount numeric(10,2), seen timestamp, flag boolean, "
                    "doc json)");
    env.run(pg, "INSERT INTO " + pg.schema +
                    ".items SELECT g, 'item ' || g, g * 1.5, timestamp '2024-01-01' + g * interval '1 minute', "
                    "g % 2 = 0, json_build_object('n', g, 'k', 'x') FROM generate_series(1, 12000) g");
    env.run(my, "CREATE TABLE items (id int PRIMARY KEY, name varchar(40), amount decimal(10,2), seen datetime, "
                "flag boolean, doc json)");
    env.run(my, "INSERT INTO items SELECT seq, CONCAT('item ', seq), seq * 1.5, TIMESTAMP '2024-01-01 00:00:00' + "
                "INTERVAL seq MINUTE, seq % 2 = 0, JSON_OBJECT('k', 'x', 'n', seq) FROM seq_1_to_12000");
    // One row from the first page, one from the middle and the very last. From id 5 on, the two
    // sides' pages no longer hold the same ids.
    env.run(my, "DELETE FROM items WHERE id IN (5, 6000, 12000)");
    env.run(my, "UPDATE items SET name = 'renamed' WHERE id IN (10, 20)");
    env.run(my, "UPDATE items SET amount = 0.01 WHERE id = 30");
    env.run(my, "UPDATE items SET flag = NOT flag WHERE id = 40");
    env.run(my, "UPDATE items SET seen = '2030-01-01 00:00:00' WHERE id = 50");
    // Both keys lie past the left side's last one, so they are met after the left side has run
    // out. They also bring NULLs and a quote into the cells.
    env.run(my, "INSERT INTO items VALUES (12001, 'new', 1.00, NULL, NULL, NULL), (12002, 'it''s', NULL, NULL, 1, "
                "'{\"a\": 1}')");
}

// Numeric key order: sorted as text, 10 would come before 5. Rows deleted from MariaDB show as L,
// because PostgreSQL is the left side.
const char* kItemsDiffs = "L5 C10 C20 C30 C40 C50 L6000 L12000 R12001 R12002";

}  // namespace

TEST(Runs, PostgresAgainstMariaDbThenSyncBothWays) {
    Env env;
    Side pg = env.make("postgres"), my = env.make("mariadb");
    fill_items(env, pg, my);
    Plan p = env.plan(pg, "items", my, "items");
    // Both sides must be able to page by key here; otherwise the test would pass without covering
    // that way of reading.
    ASSERT_TRUE(p.key_ranges(0) && p.key_ranges(1));
    auto job = std::make_shared<Job>();
    auto r = env.compare_run(pg, my, p, job);
    ASSERT_TRUE(r) << r.error();
    // 12000 - 3 deleted - 5 changed = 11992 the same. The right side's total agrees: 11992 + 5 + 2
    // = 11999 rows read.
    EXPECT_EQ(counts(**r), "11992 same, 5 changed, 3 only left, 2 only right");
    EXPECT_EQ(keys(**r), kItemsDiffs);
    EXPECT_EQ(job->rows_read[0].load(), 12000u);
    EXPECT_EQ(job->rows_read[1].load(), 11999u);
    // Index 3 is C30, after L5, C10 and C20. Column 2 of the plan is amount (id, name, amount),
    // and 30 * 1.5 gives 45.00 on the left against the 0.01 set on the right.
    const auto& c30 = (*r)->rows[3];
    EXPECT_EQ(c30.changed, std::vector<std::size_t>{2});
    EXPECT_EQ(c30.left->at(2), "45.00");
    EXPECT_EQ(c30.right->at(2), "0.01");

    // Make the MariaDB table match, then the PostgreSQL one match a changed MariaDB table.
    EXPECT_EQ(sync_and_recount(env, pg, my, p, **r, true), "12000 same, 0 changed, 0 only left, 0 only right");

    // Now the right side is the source, so the script must write a NULL and a JSON value into
    // PostgreSQL and delete row 8 there. That leaves 11999 rows on both sides.
    env.run(my, "UPDATE items SET doc = '{\"changed\": true}', name = NULL WHERE id = 7");
    env.run(my, "DELETE FROM items WHERE id = 8");
    auto third = env.compare_run(pg, my, p);
    ASSERT_TRUE(third);
    EXPECT_EQ(keys(**third), "C7 L8");
    EXPECT_EQ(sync_and_recount(env, pg, my, p, **third, false), "11999 same, 0 changed, 0 only left, 0 only right");
}

// A unique value moves from a row the target must lose to one it must gain:
// the script frees it before writing it again, and applies whole or not at all.
TEST(Runs, SyncScriptsApplyWholeOnTheirTarget) {
    for (const std::string kind : {"postgres", "mariadb"}) {
        SCOPED_TRACE(kind);
        Env env;
        Side s = env.make(kind);
        // PostgreSQL sessions open on the configured database, so names need the schema; a MariaDB
        // session is already inside the test's own database.
        const std::string q = kind == "postgres" ? s.schema + "." : "";
        env.run(s, "CREATE TABLE " + q + "src (id int PRIMARY KEY, code varchar(9) UNIQUE, n int)");
        // Only the target has the CHECK, so the source can hold a row that the target must refuse.
        env.run(s, "CREATE TABLE " + q + "dst (id int PRIMARY KEY, code varchar(9) UNIQUE, n int CHECK (n < 100))");
        env.run(s, "INSERT INTO " + q + "src VALUES (1, 'a', 1), (3, 'b', 3), (4, 'c', 4)");
        // Code 'b' belongs to id 3 in src and id 2 in dst. Inserting 3 before deleting 2 would
        // break the UNIQUE constraint. Id 4 differs in n (4 against 5) and id 1 matches.
        env.run(s, "INSERT INTO " + q + "dst VALUES (1, 'a', 1), (2, 'b', 2), (4, 'c', 5)");
        Plan p = env.plan(s, "src", s, "dst");
        auto r = env.compare_run(s, s, p);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(counts(**r), "1 same, 1 changed, 1 only left, 1 only right");
        EXPECT_EQ(sync_and_recount(env, s, s, p, **r, true), "3 same, 0 changed, 0 only left, 0 only right");

        // The last statement breaks the target's CHECK: nothing before it stays.
        env.run(s, "UPDATE " + q + "src SET n = 7 WHERE id = 4");
        // src now holds 3, 4 and 5, and dst holds 1, 3 and 4. So 3 matches, 4 changed, 5 is only
        // left and 1 is only right, and inserting 5 with n = 500 fails the CHECK.
        env.run(s, "INSERT INTO " + q + "src VALUES (5, 'e', 500)");
        env.run(s, "DELETE FROM " + q + "src WHERE id = 1");
        auto before = env.compare_run(s, s, p);
        ASSERT_TRUE(before) << before.error();
        const std::string was = "1 same, 1 changed, 1 only left, 1 only right";
        EXPECT_EQ(counts(**before), was);
        auto failed = sync_and_recount(env, s, s, p, **before, true);
        EXPECT_EQ(failed.find(" same, "), std::string::npos) << "the script ran: " << failed;
        (void)env.try_run(s, "ROLLBACK");
        // Reads through the other pool's sessions, which see committed data only. Had the delete
        // of id 1 stayed, only right would be 0 instead of 1.
        auto after = env.compare_run(s, s, p);
        ASSERT_TRUE(after) << after.error();
        EXPECT_EQ(counts(**after), was);
    }
}

TEST(Runs, OdbcSideIsReadWholeAndMatchedInArrivalOrder) {
    Env env;
    auto odbc_peer = peers::get("odbc");
    peers::export_env(odbc_peer);
    Side pg = env.make("postgres"), my = env.make("mariadb");
    fill_items(env, pg, my);
    // The same schema and tables as `pg`, reached by another driver: any difference from the
    // native run's result would come from the way of reading, not from the data.
    Side od = pg;
    // Starts from an empty record so that no PostgreSQL driver setting carries over; user and
    // password are then copied back.
    od.conf = config::ConnectionConfig{};
    od.conf.id = "cmp-odbc";
    od.conf.driver = config::Driver::Odbc;
    od.conf.odbc_connection_string = "DSN=" + odbc_peer["dsn_postgres"];
    od.conf.user = pg.conf.user;
    od.conf.password = pg.conf.password;
    od.dialect = Dialect::Odbc;
    // The PostgreSQL plan with its left side read through ODBC.
    Plan p = env.plan(pg, "items", my, "items");
    // Columns and key were read through the native session, and only the dialect is swapped. It
    // must match the driver in `od`, since the plan's dialect decides the SQL for that side.
    p.left.dialect = Dialect::Odbc;
    // Without an ORDER BY the rows may arrive in any order, so matching can't rely on both sides
    // advancing through the key together. The differences must still come out in key order.
    EXPECT_EQ(p.page_sql(0, std::nullopt, 0).find("ORDER BY"), std::string::npos);
    auto job = std::make_shared<Job>();
    auto r = env.compare_run(od, my, p, job);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(counts(**r), "11992 same, 5 changed, 3 only left, 2 only right");
    EXPECT_EQ(keys(**r), kItemsDiffs);
    EXPECT_EQ(job->rows_read[0].load(), 12000u);
}

TEST(Runs, SqliteAgainstDuckDbOnACompositeKey) {
    Env env;
    Side lite = env.make("sqlite"), duck = env.make("duckdb");
    env.run(lite, "CREATE TABLE t (code varchar(9), n integer, v double, d date, PRIMARY KEY (code, n))");
    // The code takes seven values, k0 to k6, and n is x itself, so neither page ends nor matches
    // can rest on the first key column alone.
    env.run(lite, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 12000) "
                  "INSERT INTO t SELECT 'k' || (x % 7), x, x / 4.0, date('2024-01-01', '+' || (x % 365) || ' days') "
                  "FROM c");
    env.run(duck, "CREATE TABLE t (code varchar(9), n integer, v double, d date, PRIMARY KEY (code, n))");
    // The end of range() is excluded, so this gives 1 to 12000, the same rows as the recursive
    // query.
    env.run(duck, "INSERT INTO t SELECT 'k' || (x % 7), x, x / 4.0, DATE '2024-01-01' + CAST(x % 365 AS INTEGER) "
                  "FROM range(1, 12001) r(x)");
    env.run(lite, "UPDATE t SET v = -1 WHERE n IN (3, 11000)");
    env.run(lite, "UPDATE t SET d = '2024-01-02 00:00:00' WHERE n = 1");  // the same day: no difference
    // 7 % 7 = 0 and 8 % 7 = 1, so these rows have codes k0 and k1 and then exist on the right
    // only.
    env.run(lite, "DELETE FROM t WHERE n IN (7, 8)");
    env.run(lite, "INSERT INTO t VALUES ('zz', 1, 0.5, NULL)");
    Plan p = env.plan(lite, "t", duck, "t");
    ASSERT_EQ(p.key.size(), 2u);
    // The text column in the key rules out key ranges, so this run covers the other way of paging.
    EXPECT_FALSE(p.key_ranges(0));
    auto r = env.compare_run(lite, duck, p);
    ASSERT_TRUE(r) << r.error();
    // 12000 - 2 deleted - 2 changed = 11996. The row 'zz' is the one only on the left, and the
    // date written with a time still counts as the same.
    EXPECT_EQ(counts(**r), "11996 same, 2 changed, 1 only left, 2 only right");
    // Text key first: k0 < k1 < ... < zz; numbers within a code (n 3 and 11000 are both k3).
    EXPECT_EQ(keys(**r), "Rk0 Rk1 Ck3 Ck3 Lzz");
    // The target is the left table: it gains k0/7 and k1/8, gets v restored in two rows and loses
    // 'zz'. Both names read main.t because both engines use that schema.
    auto script = sync_script(p, **r, false);
    ASSERT_TRUE(script) << script.error();
    EXPECT_TRUE(script->starts_with("-- Makes main.t match main.t (2 inserts, 2 updates, 1 delete)\n\n")) << *script;
    EXPECT_EQ(sync_and_recount(env, lite, duck, p, **r, false), "12000 same, 0 changed, 0 only left, 0 only right");
}

TEST(Runs, ExactPageBoundariesAndOneSidedTables) {
    Env env;
    Side lite = env.make("sqlite"), duck = env.make("duckdb");
    env.run(lite, "CREATE TABLE t (id integer PRIMARY KEY, v text)");
    // -4 to 4995 is 5000 rows: one full page with nothing after it. A full page can't tell a
    // reader that the table has ended, so the next read must cope with finding no rows.
    env.run(lite, "WITH RECURSIVE c(x) AS (SELECT -4 UNION ALL SELECT x + 1 FROM c WHERE x < 4995) "
                  "INSERT INTO t SELECT x, 'v' FROM c");  // exactly 5000 rows, negative keys first
    env.run(duck, "CREATE TABLE t (id integer PRIMARY KEY, v text)");
    env.run(duck, "CREATE TABLE e (id integer PRIMARY KEY, v text)");
    env.run(duck, "INSERT INTO t SELECT x, 'v' FROM range(-4, 4996) r(x)");
    Plan p = env.plan(lite, "t", duck, "t");
    auto job = std::make_shared<Job>();
    auto r = env.compare_run(lite, duck, p, job);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(counts(**r), "5000 same, 0 changed, 0 only left, 0 only right");
    // The right side ends at once, so the whole left table must come out as differences instead of
    // ending the run early.
    auto empty = env.compare_run(lite, duck, env.plan(lite, "t", duck, "e"));
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(counts(**empty), "0 same, 0 changed, 5000 only left, 0 only right");
}

TEST(Runs, ANullLastKeyEndsItsSideAndALongSideReadsAlone) {
    Env env;
    Side pg = env.make("postgres");
    const std::string s = pg.schema;
    // PostgreSQL sorts NULL last: the first full page ends on a NULL key,
    // which can't bound the next page.
    env.run(pg, "CREATE TABLE " + s + ".n (id int, v text)");
    // 4999 numbers and one NULL fill a page exactly. The table has no primary key, since that
    // would refuse the NULL.
    env.run(pg, "INSERT INTO " + s + ".n SELECT g, 'v' FROM generate_series(1, 4999) g UNION ALL SELECT NULL, 'v'");
    env.run(pg, "CREATE TABLE " + s + ".big (id int PRIMARY KEY, v text)");
    env.run(pg, "INSERT INTO " + s + ".big SELECT g, 'v' FROM generate_series(1, 12000) g");
    env.run(pg, "CREATE TABLE " + s + ".small (id int PRIMARY KEY, v text)");
    env.run(pg, "INSERT INTO " + s + ".small VALUES (1, 'v'), (6000, 'w'), (12000, 'v')");
    Plan p = env.plan(pg, "big", pg, "small");
    // Table n has no key to propose, so it borrows the plan made for big: the column names and
    // types are the same, and only the table name changes.
    Plan nulls = p;
    nulls.left.table = "n";
    auto job = std::make_shared<Job>();
    auto r = env.compare_run(pg, pg, nulls, job);
    ASSERT_TRUE(r) << r.error();
    // Exactly 5000 shows that no page was read twice after the NULL.
    EXPECT_EQ(job->rows_read[0].load(), 5000u);
    // Id 1 matches. Left over are 2 to 4999 (4998 rows) and the NULL, which makes 4999, while 6000
    // and 12000 exist on the right only.
    EXPECT_EQ(counts(**r), "1 same, 0 changed, 4999 only left, 2 only right");
    EXPECT_EQ((*r)->rows.back().left->at(0), std::nullopt);  // NULL keys sort last

    job = std::make_shared<Job>();
    r = env.compare_run(pg, pg, p, job);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(job->rows_read[0].load(), 12000u);
    EXPECT_EQ(job->rows_read[1].load(), 3u);
    // Ids 1 and 12000 match and 6000 differs ('v' against 'w'), leaving 11997. The right side is
    // finished after 3 rows, while the left goes on for two more pages.
    EXPECT_EQ(counts(**r), "2 same, 1 changed, 11997 only left, 0 only right");
}

// PostgreSQL pages are matched as read, cell by cell: NULL and an empty
// text stay apart, and a difference keeps its texts after its page is gone.
TEST(Runs, PostgresPagesKeepNullApartFromEmptyText) {
    Env env;
    Side pg = env.make("postgres");
    const std::string s = pg.schema;
    env.run(pg, "CREATE TABLE " + s + ".l (id bigint PRIMARY KEY, v text)");
    env.run(pg, "INSERT INTO " + s + ".l SELECT g, CASE g WHEN 3 THEN NULL WHEN 7 THEN NULL WHEN 8 THEN '' "
                "ELSE 'v' || g END FROM generate_series(1, 6000) g");
    // CREATE TABLE AS copies no constraints, so the primary key is added afterwards for plan() to
    // find. Row 3 stays NULL on both sides and must count as the same; 7 and 8 swap NULL and ''.
    env.run(pg, "CREATE TABLE " + s + ".r AS SELECT id, CASE id WHEN 7 THEN '' WHEN 8 THEN NULL WHEN 5999 THEN "
                "'changed' ELSE v END AS v FROM " + s + ".l");
    env.run(pg, "ALTER TABLE " + s + ".r ADD PRIMARY KEY (id)");
    auto r = env.compare_run(pg, pg, env.plan(pg, "l", pg, "r"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(counts(**r), "5997 same, 3 changed, 0 only left, 0 only right");
    EXPECT_EQ(keys(**r), "C7 C8 C5999");
    const auto& rows = (*r)->rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].left, (Row{"7", std::nullopt}));
    EXPECT_EQ(rows[0].right, (Row{"7", ""}));
    EXPECT_EQ(rows[1].left, (Row{"8", ""}));
    EXPECT_EQ(rows[1].right, (Row{"8", std::nullopt}));
    // Id 5999 lies on the second page, so differences from two pages are held side by side here.
    EXPECT_EQ(rows[2].left, (Row{"5999", "v5999"}));
    EXPECT_EQ(rows[2].right, (Row{"5999", "changed"}));
}

TEST(Runs, RepeatedKeysPairInArrivalOrderAndRefuseTheScript) {
    Env env;
    Side lite = env.make("sqlite"), duck = env.make("duckdb");
    env.run(lite, "CREATE TABLE t (id integer, v text)");
    env.run(lite, "INSERT INTO t VALUES (1, 'a'), (2, 'x'), (2, 'y'), (3, 'c')");
    env.run(duck, "CREATE TABLE t (id integer, v text)");
    env.run(duck, "INSERT INTO t VALUES (1, 'a'), (2, 'x'), (2, 'z'), (3, 'c')");
    // Neither table has a primary key, so the plan names id, column 0, as its key by hand. The
    // columns are filled in on the next line.
    Plan p{{"main", "t", Dialect::Sqlite}, {"main", "t", Dialect::DuckDb}, {}, {0}};
    p.columns = shared_columns(env.details(lite, "t").columns, env.details(duck, "t").columns).columns;
    auto r = env.compare_run(lite, duck, p);
    ASSERT_TRUE(r) << r.error();
    // The first 2 pairs with the first 2 ('x' with 'x') and the second with the second ('y'
    // against 'z'), which gives one change rather than an insert and a delete.
    EXPECT_EQ(counts(**r), "3 same, 1 changed, 0 only left, 0 only right");
    // Counts the rows beyond the first for a key: two rows with id 2 add 1 on their side.
    EXPECT_EQ((*r)->repeated, (std::array<std::uint64_t, 2>{1, 1}));
    // An UPDATE ... WHERE id = 2 would overwrite the row that matched.
    for (bool to_right : {true, false})
        EXPECT_EQ(sync_script(p, **r, to_right).error(),
                  "The key columns don't identify one row: t has 1 rows with a repeated key. Choose key columns "
                  "that are unique.");
}

TEST(Runs, StopFailuresAndAbnormalEndsReleaseBothScopes) {
    Env env;
    Side lite = env.make("sqlite"), duck = env.make("duckdb");
    env.run(lite, "CREATE TABLE t (id integer PRIMARY KEY, v text)");
    env.run(duck, "CREATE TABLE t (id integer PRIMARY KEY, v text)");
    Plan p = env.plan(lite, "t", duck, "t");

    // Stopped before the first page, through start: the job holds the text.
    auto job = std::make_shared<Job>();
    // Set before the start, so the result doesn't depend on how far the run gets before it sees
    // the flag.
    job->stop = true;
    std::promise<void> finished;
    // The callback holds `finished` by reference, so the wait below must end before the promise
    // goes out of scope. By the time it fires, the job must have its outcome and the sessions must
    // be released.
    start(env.runtime, env.compare, lite.conf, lite.database, duck.conf, duck.database, p, job,
          [&] { finished.set_value(); });
    finished.get_future().wait();
    ASSERT_FALSE(job->running());
    EXPECT_EQ(job->outcome()->error(), "The comparison was stopped");
    EXPECT_EQ(env.compare.size(), 0u);

    // A wrong table on the right fails its first page.
    Plan wrong = p;
    // The left table is still good, so one side fails while the other has work of its own, and the
    // message must name the table at fault.
    wrong.right.table = "nosuch";
    auto r = env.compare_run(lite, duck, wrong);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Reading nosuch: ")) << r.error();

    // The right side can't connect: the left session goes too.
    config::ConnectionConfig closed = peers::record(peers::get("postgres"), config::Driver::Postgres, "cmp-closed");
    // Nothing is expected to listen on this port, and the short timeout limits the wait should the
    // attempt hang instead of being refused.
    closed.port = 1;
    closed.connect_timeout_secs = 2;
    auto refused = env.wait(data_compare::run(env.compare, lite.conf, lite.database, closed, "x", p,
                                              std::make_shared<Job>()));
    EXPECT_FALSE(refused);
    EXPECT_EQ(env.compare.size(), 0u);
}

TEST(Runs, ACancelledRunReleasesBothScopes) {
    Env env;
    Side pg = env.make("postgres");
    env.run(pg, "CREATE TABLE " + pg.schema + ".t (id int PRIMARY KEY, v text)");
    env.run(pg, "INSERT INTO " + pg.schema + ".t VALUES (1, 'a')");
    // Reading the view waits on a lock the test holds: the run cannot end by itself.
    const std::string key = std::to_string(950000000 + ::getpid());
    // A session-level lock, held by a session of the set-up pool. PostgreSQL grants an advisory
    // lock again to the session that holds it, so the run blocks only because its sessions come
    // from the other pool.
    env.run(pg, "SELECT pg_advisory_lock(" + key + ")");
    env.run(pg, "CREATE VIEW " + pg.schema + ".slow AS SELECT t.* FROM " + pg.schema + ".t, pg_advisory_xact_lock(" +
                    key + ")");
    Plan p = env.plan(pg, "t", pg, "t");
    // Swapped in after planning: the view has no primary key of its own, so the key comes from
    // table t.
    p.right.table = "slow";
    auto cancelled = rt::block_on(env.runtime, rt::with_timeout(data_compare::run(env.compare, pg.conf, pg.database,
                                                                                  pg.conf, pg.database, p,
                                                                                  std::make_shared<Job>()),
                                                                300ms));
    // Two layers: the outer value says the runtime finished its work, the inner one is empty when
    // the time limit cancelled the run.
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->has_value()) << "the run should not have finished";
    EXPECT_EQ(env.compare.size(), 0u);
    // The unlock has to reach the session that took the lock, so it relies on the pool handing the
    // same one back. It comes before Env drops the schema, where a query still waiting in the view
    // could hold up the DROP.
    env.run(pg, "SELECT pg_advisory_unlock(" + key + ")");
}

TEST(DifferencesFile, SavedEvenWhenTheScriptIsRefused) {
    rt::Runtime runtime;
    peers::TempDir tmp;
    Plan p{{"s", "a", Dialect::Sqlite}, {"s", "b", Dialect::Sqlite}, {{"id", "id", "int", "int"}}, {0}};
    auto o = std::make_shared<Outcome>();
    // Two left-only rows with key 1, which fits the one repeated key set below. No database is
    // needed: the script and the file are both made from the plan and the outcome.
    o->rows = {DiffRow{{}, Row{"1"}, std::nullopt, Kind::OnlyLeft}, DiffRow{{}, Row{"1"}, std::nullopt, Kind::OnlyLeft}};
    o->only_left = 2;
    o->repeated = {1, 0};
    EXPECT_FALSE(sync_script(p, *o, true));
    const auto path = tmp / csv_name(p);
    auto saved = rt::block_on(runtime, save_csv(p, o, path));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, "Saved " + path.string());
    // Opened as binary so that the CRLF line ends reach the check unchanged on any platform.
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "difference,id\r\nonly left,1\r\nonly left,1\r\n");

    // A plain file stands where the path needs a directory, so opening the target fails whatever
    // rights the user running the test has.
    std::ofstream(tmp / "file") << "x";
    auto failed = rt::block_on(runtime, save_csv(p, o, tmp / "file" / "x.csv"));
    // A failed save still returns a value, the message for the user; this assertion only shows
    // that the coroutine ran to its end.
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->starts_with("\u26A0 Couldn't save " + (tmp / "file" / "x.csv").string() + ": ")) << *failed;
}

// The structure comparison on tables read live: rows print as
// "left:Diff:right" so the pairing and the verdicts show at a glance.
std::string shape(const std::vector<compare::Row>& rows) {
    std::string s;
    for (auto& r : rows) {
        if (!s.empty()) s += " ";
        s += (r.left ? r.left->name : "-") + ":" + std::string(compare::to_string(r.diff)) + ":" +
             (r.right ? r.right->name : "-");
    }
    return s;
}

TEST(StructureLive, PostgresAgainstMariaDbAndSqlite) {
    Env env;
    Side pg = env.make("postgres"), my = env.make("mariadb"), lite = env.make("sqlite");
    const std::string s = pg.schema;
    env.run(pg, "CREATE TABLE " + s + ".customers (id int PRIMARY KEY)");
    env.run(pg, "CREATE TABLE " + s + ".orders (id int PRIMARY KEY, customer_id int NOT NULL REFERENCES " + s +
                    ".customers (id), email varchar(80), total numeric(10,2) DEFAULT 0, note text)");
    // A unique index and not a constraint, so PostgreSQL lists it among the indexes but not among
    // the keys. MariaDB's UNIQUE KEY appears in both lists.
    env.run(pg, "CREATE UNIQUE INDEX orders_email ON " + s + ".orders (email)");
    env.run(my, "CREATE TABLE customers (id int PRIMARY KEY)");
    env.run(my, "CREATE TABLE orders (id int PRIMARY KEY, customer_id int NOT NULL, email varchar(80), "
                "total decimal(10,2) DEFAULT 0, extra int, CONSTRAINT orders_customer_id_fkey FOREIGN KEY "
                "(customer_id) REFERENCES customers (id), UNIQUE KEY by_email (email))");
    env.run(lite, "CREATE TABLE customers (id int PRIMARY KEY)");
    env.run(lite, "CREATE TABLE orders (id int PRIMARY KEY, customer_id int NOT NULL REFERENCES customers (id), "
                  "email varchar(80), total numeric(10,2) DEFAULT 0, note text)");
    env.run(lite, "CREATE UNIQUE INDEX orders_email ON orders (email)");
    auto pgd = env.details(pg, "orders"), myd = env.details(my, "orders"), lited = env.details(lite, "orders");

    // Each engine names the types its own way (integer, int(11), int): those
    // columns are Changed; indexes and keys pair by signature across names.
    auto c = compare::compare(pgd, myd);
    EXPECT_EQ(shape(c.columns), "id:Changed:id customer_id:Changed:customer_id email:Changed:email "
                                "total:Changed:total note:OnlyLeft:- -:OnlyRight:extra");
    // MariaDB creates an index for a foreign key on its own and PostgreSQL doesn't, which accounts
    // for the extra one on the right.
    EXPECT_EQ(shape(c.indexes), "orders_pkey:Same:PRIMARY orders_email:Same:by_email -:OnlyRight:orders_customer_id_fkey");
    EXPECT_EQ(shape(c.keys), "orders_pkey:Same:PRIMARY orders_customer_id_fkey:Same:orders_customer_id_fkey "
                             "-:OnlyRight:by_email");
    // Four changed columns, note and extra, one index and one key: 4 + 2 + 1 + 1 = 8.
    EXPECT_EQ(c.differences(), 8u);
    auto l = compare::compare(pgd, lited);
    EXPECT_EQ(shape(l.columns), "id:Changed:id customer_id:Changed:customer_id email:Changed:email total:Same:total "
                                "note:Same:note");
    // SQLite makes this automatic index because the column is declared int; INTEGER PRIMARY KEY
    // would be the rowid itself and have no index to pair with.
    EXPECT_EQ(shape(l.indexes), "orders_pkey:Same:sqlite_autoindex_orders_1 orders_email:Same:orders_email");
    EXPECT_EQ(shape(l.keys), "orders_pkey:Same:primary key orders_customer_id_fkey:Same:fk_0");
    EXPECT_EQ(l.columns[3].left->text, "numeric(10,2) DEFAULT 0");
    // A table compared with itself must give none, or the differences counted above would mean
    // little.
    EXPECT_EQ(compare::compare(pgd, pgd).differences(), 0u);
}
