// What the data tools write for MySQL and MariaDB keeps the values it is
// given, against the harness's MariaDB: names that are reserved words, a
// value the column would clip (refused, naming the load's row, in either
// way a batch is sent), and rows sized around the server's packet limit.
#include <gtest/gtest.h>

#include <random>

#include "db/load_rows.h"
#include "db/mysql_load.h"
#include "db/mysql_types.h"
#include "db/run.h"
#include "rt/asio.h"
#include "support/engine_session.h"

namespace {

using namespace db::mysql;

TEST(MySqlTypes, NamesTypesAndTableOptions) {
    EXPECT_EQ(quote_name("rows"), "`rows`");
    EXPECT_EQ(quote_name("a`b"), "`a``b`");
    EXPECT_EQ(qualified_name("shop", "lines"), "`shop`.`lines`");
    EXPECT_EQ(qualified_name("", "t"), "`t`");

    const std::pair<std::string_view, unsigned> fractions[] = {
        {"2024-01-05 23:59:59.123456", 6}, {"2024-01-05T23:59:59.5", 1}, {"23:59:59.120", 3},
        {"2024-01-05 23:59:59", 0},        {"2024-01-05 23:59", 0},      {"2024-01-05 23:59:59.1234567", 6},
        {"2024-01-05 23:59:59.25+02:00", 2}, {"2024-01-05", 0},           {"12:30:45.", 0},
    };
    for (auto [text, n] : fractions) EXPECT_EQ(fraction_digits(text), n) << text;
    EXPECT_EQ(datetime_type(0), "DATETIME");
    EXPECT_EQ(datetime_type(3), "DATETIME(3)");
    EXPECT_EQ(datetime_type(9), "DATETIME(6)");
    EXPECT_EQ(time_type(0), "TIME");
    EXPECT_EQ(time_type(6), "TIME(6)");

    const std::pair<std::size_t, std::string_view> texts[] = {
        {0, "TEXT"}, {65535, "TEXT"}, {65536, "MEDIUMTEXT"}, {16777215, "MEDIUMTEXT"}, {16777216, "LONGTEXT"},
    };
    for (auto [bytes, type] : texts) EXPECT_EQ(text_type_for_bytes(bytes), type) << bytes;
    EXPECT_EQ(with_utf8mb4("CREATE TABLE `t` (\n    `a` INT\n);\n"), "CREATE TABLE `t` (\n    `a` INT\n) DEFAULT CHARSET=utf8mb4");
}

TEST(MySqlTypes, RowNamedByAMessage) {
    EXPECT_EQ(at_load_row("Out of range value for column 'n' at row 3 [22003]", 200),
              "Out of range value for column 'n' at row 203 [22003]");
    EXPECT_EQ(at_load_row("Out of range value for column 'n' at row 3", 0), "Out of range value for column 'n' at row 3");
    EXPECT_EQ(at_load_row("Duplicate entry '5' for key 'PRIMARY'", 200), "Duplicate entry '5' for key 'PRIMARY'");
    EXPECT_EQ(named_row("Data too long for column 'x' at row 17"), std::optional<std::uint64_t>(17));
    EXPECT_EQ(named_row("Duplicate entry '5' for key 'PRIMARY'"), std::nullopt);
}

using Execute = BulkInsert::Execute;

class MySqlStrict : public ::testing::TestWithParam<Execute>, protected EngineSession {
protected:
    std::string schema;

    MySqlStrict() : EngineSession("test") {}
    void SetUp() override {
        open_engine("mariadb", "strict");
        std::random_device rd;
        schema = "strict_" + std::to_string(rd() % 1000000);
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
    std::string table(std::string_view name) const { return qualified_name(schema, name); }

    // Arrays through load_rows, as the import, the copy and mock data load;
    // the many-row INSERT of MySQL servers on the connection itself, in the
    // session's strict mode as the load path sets it.
    std::expected<void, std::string> load(db::RowLoad rows) {
        if (GetParam() == Execute::Arrays) return wait(db::load_rows(session(), {}, std::move(rows), nullptr));
        auto job = [rows = std::move(rows)](st_mysql* m) -> std::expected<void, std::string> {
            if (auto r = exec(m, kStrictMode); !r) return std::unexpected(r.error().message);
            auto insert = BulkInsert::prepare(m, rows.schema, rows.table, rows.columns, Execute::Rows);
            std::expected<void, std::string> out;
            if (!insert) out = std::unexpected(insert.error());
            else if (out = insert->put(rows.rows); out) out = insert->finish();
            (void)exec(m, kRestoreMode);
            return out;
        };
        auto s = session();
        return wait(with_connection(*std::get<db::Session::MySql>(s->engine).s, std::move(job)));
    }
};

// A MyISAM table under the server's own mode would take row 320's value
// clipped to the column's range, with a warning: the load fails naming row
// 320 of the load (not of its batch), the columns' names are reserved
// words, and the session's mode is the server's again afterwards.
TEST_P(MySqlStrict, ClippedValueFailsNamingTheLoadsRow) {
    run("CREATE TABLE " + table("lines") + " (`rows` INT, `dec` SMALLINT, `read` VARCHAR(10)) ENGINE=MyISAM");
    db::RowLoad rows{schema, "lines", {"rows", "dec", "read"}, {}};
    for (int i = 1; i <= 350; ++i)
        rows.rows.push_back({std::to_string(i), i == 320 ? "100000" : std::to_string(i), "'r" + std::to_string(i) + "'"});
    auto r = load(rows);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("Out of range value for column 'dec' at row 320"), std::string::npos) << r.error();
    EXPECT_EQ(cell("SELECT count(*) FROM " + table("lines") + " WHERE `dec` <> `rows`"), std::optional<std::string>("0"));
    EXPECT_EQ(cell("SELECT @@SESSION.sql_mode = @@GLOBAL.sql_mode"), std::optional<std::string>("1"));

    // Too long for its column: refused too, not cut.
    db::RowLoad long_text{schema, "lines", {"rows", "dec", "read"}, {{"1", "1", "'fits'"}, {"2", "2", "'far too long'"}}};
    auto cut = load(long_text);
    ASSERT_FALSE(cut);
    EXPECT_NE(cut.error().find("Data too long for column 'read' at row 2"), std::string::npos) << cut.error();
    EXPECT_EQ(cell("SELECT count(*) FROM " + table("lines") + " WHERE `read` = 'far too l'"), std::optional<std::string>("0"));
}

// Without the strict mode (a caller that sends rows itself) the server
// clips the value and only warns: the warning fails the rows all the same,
// naming the row, in either way a batch is sent.
TEST_P(MySqlStrict, WarningFailsWithoutTheStrictMode) {
    run("CREATE TABLE " + table("loose") + " (n INT, `dec` SMALLINT) ENGINE=MyISAM");
    auto job = [this, how = GetParam()](st_mysql* m) -> std::expected<void, std::string> {
        if (auto r = exec(m, "SET SESSION sql_mode = ''"); !r) return std::unexpected(r.error().message);
        auto insert = BulkInsert::prepare(m, schema, "loose", {"n", "dec"}, how);
        std::expected<void, std::string> out;
        if (!insert) out = std::unexpected(insert.error());
        else if (out = insert->put(std::vector<std::vector<std::string>>{{"1", "1"}, {"2", "70000"}, {"3", "3"}}); out)
            out = insert->finish();
        (void)exec(m, "SET SESSION sql_mode = DEFAULT");
        return out;
    };
    auto s = session();
    auto r = wait(with_connection(*std::get<db::Session::MySql>(s->engine).s, std::move(job)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Out of range value for column 'dec' at row 2 [Warning 1264]");
}

// Rows that fit the server's packet one by one but not together go in
// several executes; a row that can't fit is refused before it is sent,
// and the session stays usable.
TEST_P(MySqlStrict, RowsSizedUnderThePacketLimit) {
    run("CREATE TABLE " + table("big") + " (id INT, body LONGTEXT)");
    const std::size_t most = std::stoull(cell("SELECT @@SESSION.max_allowed_packet").value_or("0"));
    ASSERT_GT(most, 0u);
    db::RowLoad rows{schema, "big", {"id", "body"}, {}};
    const std::string third = "'" + std::string(most / 3, 'x') + "'";
    for (int i = 1; i <= 7; ++i) rows.rows.push_back({std::to_string(i), third});
    auto fit = load(rows);
    ASSERT_TRUE(fit) << fit.error();
    EXPECT_EQ(cell("SELECT count(*) FROM " + table("big") + " WHERE length(body) = " + std::to_string(most / 3)),
              std::optional<std::string>("7"));

    db::RowLoad over{schema, "big", {"id", "body"}, {{"8", "'small'"}, {"9", "'" + std::string(most, 'y') + "'"}}};
    auto refused = load(over);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("more than the server takes in one message (max_allowed_packet is " +
                                   std::to_string(most) + " bytes) at row 2"),
              std::string::npos)
        << refused.error();
    EXPECT_EQ(cell("SELECT count(*) FROM " + table("big")), std::optional<std::string>("7"));
}

INSTANTIATE_TEST_SUITE_P(Ways, MySqlStrict, ::testing::Values(Execute::Arrays, Execute::Rows),
                         [](const auto& info) { return info.param == Execute::Arrays ? "arrays" : "rows"; });

}  // namespace
