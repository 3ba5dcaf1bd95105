// Rows loaded into MariaDB through the bulk path (one prepared INSERT
// executed over arrays of rows) against the harness's MariaDB: the same
// cells the INSERT statements store, all or nothing, stop and a caller that
// stops waiting.
#include <gtest/gtest.h>

#include <future>
#include <random>

#include "db/load_rows.h"
#include "db/mysql_load.h"
#include "db/run.h"
#include "rt/asio.h"
#include "support/engine_session.h"

namespace {

class MySqlLoad : public ::testing::Test, protected EngineSession {
protected:
    std::string schema;

    MySqlLoad() : EngineSession("test") {}
    void SetUp() override {
        open_engine("mariadb", "load");
        std::random_device rd;
        schema = "load_" + std::to_string(rd() % 1000000);
        run("CREATE DATABASE " + schema);
        database = schema;
    }
    void TearDown() override {
        run("DROP DATABASE IF EXISTS " + schema);
        pool.release("test");
    }

    void run(const std::string& sql) {
        if (auto r = wait(db::run_query(session(), sql, 1)); !r) throw std::runtime_error(sql + ": " + r.error().message);
    }
    std::optional<std::string> cell(const std::string& sql) {
        auto r = wait(db::run_query(session(), sql, 1));
        if (!r) throw std::runtime_error(sql + ": " + r.error().message);
        if (!r->result || r->result->row_count() == 0) return std::nullopt;
        auto c = r->result->cell(0, 0);
        return c ? std::optional<std::string>(*c) : std::nullopt;
    }
    std::string table(std::string_view name) const { return dialect.qualified(schema, name); }
    std::string count(std::string_view name) { return cell("SELECT count(*) FROM " + table(name)).value_or("?"); }

    // Rows of (id, name) with ids 1..n; the id at `duplicate` repeats 5.
    db::RowLoad numbered(std::string_view name, int n, int duplicate = 0) {
        db::RowLoad load{schema, std::string(name), {"id", "name"}, {}};
        for (int i = 1; i <= n; ++i)
            load.rows.push_back({std::to_string(i == duplicate ? 5 : i), dialect.string_literal("n" + std::to_string(i))});
        return load;
    }
};

using Execute = db::mysql::BulkInsert::Execute;

// Both ways a batch can reach the server: arrays through load_rows (what
// MariaDB takes), and the many-row INSERT MySQL servers get, run here too.
class MySqlLoadWays : public MySqlLoad, public ::testing::WithParamInterface<Execute> {
protected:
    std::expected<void, std::string> load(db::RowLoad rows, std::shared_ptr<std::atomic<std::uint64_t>> progress) {
        if (GetParam() == Execute::Arrays) return wait(db::load_rows(session(), {}, std::move(rows), progress));
        auto job = [rows = std::move(rows)](st_mysql* m) -> std::expected<void, std::string> {
            auto insert = db::mysql::BulkInsert::prepare(m, rows.schema, rows.table, rows.columns, Execute::Rows);
            if (!insert) return std::unexpected(insert.error());
            if (auto r = insert->put(rows.rows); !r) return r;
            return insert->finish();
        };
        auto s = session();
        return wait(db::mysql::with_connection(*std::get<db::Session::MySql>(s->engine).s, std::move(job)));
    }
};

// Every kind of value the callers write, in one load whose columns change
// kind from row to row: the table equals the same rows sent as an INSERT
// statement, cell by cell.
TEST_P(MySqlLoadWays, SameCellsAsInsertStatements) {
    const std::string columns =
        " (id INT, small SMALLINT, big BIGINT, real_ DOUBLE, money DECIMAL(18,4), huge DECIMAL(30,0), day DATE, "
        "stamp DATETIME(6), flag BOOLEAN, note VARCHAR(200), word VARCHAR(40)) DEFAULT CHARSET=utf8mb4";
    run("CREATE TABLE " + table("bulk") + columns);
    run("CREATE TABLE " + table("ref") + columns);
    auto text = [&](std::string_view t) { return dialect.string_literal(t); };
    const std::vector<std::vector<std::string>> rows = {
        {"1", "42.000", "9223372036854775807", "0.1", "12.34565", "99999999999999999999", text("2020-02-29"),
         text("2020-01-02 03:04:05"), "TRUE", text("it's \"quoted\""), "42.000"},
        {"2", "4.2e1", "-9223372036854775808", "1e-7", "-0.00005", "-1", text("1970-01-01"),
         text("2020-01-02 03:04:05.123456"), "FALSE", text("two\nlines"), "1e3"},
        {"3", "+7", "0", "123456789.123456789", "99999999999999.9999", "0.5", text("1000-01-01"),
         text("1999-12-31 23:59:59"), "1", text("back\\slash \\n"), "-0.50"},
        {"4", "-0", "1e3", "1.7976931348623157e308", "1", "12345678901234567890123456789", text("9999-12-31"),
         text("2000-01-01"), "0", text("tab\there\r\n"), "007"},
        {"5", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
        {"6", "2.5", "2", "-2.5e-3", "0.1", "2.5", text("2020-01-01"), text("2020-01-01 00:00:00"), "TRUE",
         text("NULL"), text("")},
        {"7", "-2.5", "4", "5", "6.5", "-2.5", text("2021-06-30"), text("2021-06-30 12:00:00"), "FALSE",
         text("Zo\xC3\xAB \xE2\x82\xAC ''"), text("\xF0\x9F\x98\x80")},
        {"8", "3", "-1", "0", "-0", "1e2", text("2021-06-30"), text("2021-06-30T12:00:00.5"), "NULL",
         text("\\"), text("'")},
    };
    const std::vector<std::string> names = {"id",  "small", "big",  "real_", "money", "huge",
                                            "day", "stamp", "flag", "note",  "word"};
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto loaded = load(db::RowLoad{schema, "bulk", names, rows}, progress);
    ASSERT_TRUE(loaded) << loaded.error();
    if (GetParam() == Execute::Arrays) EXPECT_EQ(progress->load(), db::load_steps(rows.size()));

    std::string insert = "INSERT INTO " + table("ref") + " (";
    for (std::size_t i = 0; i < names.size(); ++i) insert += (i ? ", " : "") + names[i];
    insert += ") VALUES ";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        insert += r ? ", (" : "(";
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            // A number with an exponent goes as its text, read for the column
            // as the server reads a quoted one: as an approximate literal it
            // would lose digits in a DECIMAL column.
            const std::string& v = rows[r][i];
            const bool exponent = v.find_first_of("eE") != std::string::npos &&
                                  v.find_first_not_of("0123456789.+-eE") == std::string::npos;
            insert += (i ? ", " : "") + (exponent ? "'" + v + "'" : v);
        }
        insert += ")";
    }
    run(insert);

    EXPECT_EQ(count("bulk"), std::to_string(rows.size()));
    for (auto [a, b] : {std::pair{"bulk", "ref"}, std::pair{"ref", "bulk"}})
        EXPECT_EQ(cell("SELECT count(*) FROM (SELECT * FROM " + table(a) + " EXCEPT ALL SELECT * FROM " + table(b) +
                       ") d"),
                  "0")
            << a << " holds rows " << b << " doesn't";
    // The values the INSERT stores, spelled out where a wrong binding would
    // still compare equal to itself.
    struct Expect {
        std::string sql, value;
    } expects[] = {
        {"SELECT small FROM " + table("bulk") + " WHERE id = 2", "42"},
        {"SELECT small FROM " + table("bulk") + " WHERE id = 6", "3"},
        {"SELECT money FROM " + table("bulk") + " WHERE id = 1", "12.3457"},
        {"SELECT word FROM " + table("bulk") + " WHERE id = 1", "42.000"},
        {"SELECT word FROM " + table("bulk") + " WHERE id = 2", "1e3"},
        {"SELECT note FROM " + table("bulk") + " WHERE id = 3", "back\\slash \\n"},
        {"SELECT note FROM " + table("bulk") + " WHERE id = 6", "NULL"},
        {"SELECT count(*) FROM " + table("bulk") + " WHERE small IS NULL AND note IS NULL", "1"},
    };
    for (const auto& e : expects) EXPECT_EQ(cell(e.sql), e.value) << e.sql;
}

INSTANTIATE_TEST_SUITE_P(Ways, MySqlLoadWays, ::testing::Values(Execute::Arrays, Execute::Rows),
                         [](const auto& info) { return info.param == Execute::Arrays ? "arrays" : "rows"; });

// A row the server refuses after several batches have gone in: nothing of
// the load stays, nor the statements before it, and the session is out of
// the transaction.
TEST_F(MySqlLoad, FailingRowRollsBackEverything) {
    run("CREATE TABLE " + table("keyed") + " (id INT PRIMARY KEY, name VARCHAR(20))");
    run("INSERT INTO " + table("keyed") + " VALUES (1000, 'kept')");
    const std::vector<std::string> before{"INSERT INTO " + table("keyed") + " VALUES (2000, 'before')"};
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto r = wait(db::load_rows(session(), before, numbered("keyed", 350, 320), progress));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("Duplicate entry '5'"), std::string::npos) << r.error();
    EXPECT_EQ(progress->load(), 4u);  // the statement and three batches
    EXPECT_EQ(count("keyed"), "1");
    EXPECT_EQ(cell("SELECT @@in_transaction"), "0");

    // A value that isn't one the bulk path can send fails the same way.
    auto odd = numbered("keyed", 150);
    odd.rows[120][1] = "CONCAT('a', 'b')";
    auto refused = wait(db::load_rows(session(), {}, std::move(odd), nullptr));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Can't bind the value CONCAT('a', 'b')");
    EXPECT_EQ(count("keyed"), "1");

    // The same rows go in, a whole batch of them without a name.
    auto good = numbered("keyed", 350);
    for (std::size_t i = 100; i < 200; ++i) good.rows[i][1] = "NULL";
    ASSERT_TRUE(wait(db::load_rows(session(), before, std::move(good), nullptr)));
    EXPECT_EQ(count("keyed"), "352");
    EXPECT_EQ(cell("SELECT count(*) FROM " + table("keyed") + " WHERE name IS NULL"), "100");
}

// Stop asked between two batches: kStoppedBetween, nothing kept.
TEST_F(MySqlLoad, StopBetweenBatchesRollsBack) {
    run("CREATE TABLE " + table("t") + " (id INT, name VARCHAR(20))");
    std::vector<std::uint64_t> heard;
    db::Between between = [&heard](std::uint64_t done) {
        heard.push_back(done);
        return done < 3;
    };
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    const std::vector<std::string> before{"INSERT INTO " + table("t") + " VALUES (0, 'before')"};
    auto r = wait(db::load_rows(session(), before, numbered("t", 450), progress, between));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), db::kStoppedBetween);
    EXPECT_EQ(heard, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(progress->load(), 3u);
    EXPECT_EQ(count("t"), "0");
    EXPECT_EQ(cell("SELECT @@in_transaction"), "0");
}

// The caller stops waiting while a batch is in flight: the load rolls back
// at its next step, and the next statement on the session waits for that.
TEST_F(MySqlLoad, CallerThatStopsWaitingLeavesNothing) {
    run("CREATE TABLE " + table("t") + " (id INT, name VARCHAR(20))");
    std::promise<void> reached, go;
    auto reached_f = reached.get_future().share();
    auto go_f = go.get_future().share();
    db::Between between = [&reached, go_f](std::uint64_t done) {
        if (done == 2) {
            reached.set_value();
            go_f.wait();
        }
        return true;
    };
    auto load = db::load_rows(session(), {}, numbered("t", 450), nullptr, between);
    auto held = [reached_f]() -> std::expected<void, std::string> {
        reached_f.wait();
        return {};
    };
    auto raced = wait(rt::first_of(std::move(load), rt::blocking(std::move(held))));
    EXPECT_EQ(raced.index(), 1u);
    go.set_value();
    EXPECT_EQ(count("t"), "0");
    EXPECT_EQ(cell("SELECT @@in_transaction"), "0");
}

}  // namespace
