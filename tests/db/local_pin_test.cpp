// Pinning results into a DuckDB database: types inferred from the values,
// the metadata rows, replacing, and refreshing only the pin itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "db/duckdb_with.h"
#include "local.h"
#include "local_testing.h"
#include "support/ungated.h"

using namespace db;
using local_testing::LocalDb;
namespace fs = std::filesystem;

namespace {

using Values = std::vector<std::optional<std::string>>;
const duckdb::PinSource kSource{"pg1", "shop", "select * from sales"};

class Pins : public LocalDb {
protected:
    std::expected<std::uint64_t, std::string> pin(std::string table, ResultSet rs, bool replace = false,
                                                  std::optional<duckdb::PinSource> source = kSource,
                                                  std::string comment = "Pinned from test", bool refresh = false) {
        return run(db::pin_result(session, std::move(source), std::move(table), std::move(rs), std::move(comment),
                                  replace, refresh));
    }
    std::expected<duckdb::PinSource, std::string> source_of(std::string table) {
        return run(duckdb::pin_source(*session, std::move(table)));
    }
    static ResultSet two_rows() {
        return result({"id", "name"}, {ValueKind::Integer, ValueKind::Text}, {{"1", "a"}, {"2", std::nullopt}});
    }
};

TEST_F(Pins, TypesFollowTheValuesOfEachKind) {
    struct Case {
        std::string column;
        ValueKind kind;
        Values values;
        std::string type;
    };
    std::string digits38 = std::string(20, '9') + "." + std::string(18, '1');
    std::string digits39 = std::string(20, '9') + "." + std::string(19, '1');
    const std::vector<Case> cases = {
        {"int", ValueKind::Integer, {"1", "-2", std::nullopt}, "BIGINT"},
        {"dec", ValueKind::Integer, {"1", "1.5"}, "DECIMAL(2,1)"},
        {"dbl", ValueKind::Float, {"1", "1e3"}, "DOUBLE"},
        {"word", ValueKind::Integer, {"1", "abc"}, "VARCHAR"},
        {"lead", ValueKind::Float, {"007.10", "-12.5"}, "DECIMAL(4,2)"},
        {"d38", ValueKind::Integer, {digits38}, "DECIMAL(38,18)"},
        {"d39", ValueKind::Integer, {digits39}, "VARCHAR"},
        {"day", ValueKind::DateTime, {"2024-01-31"}, "DATE"},
        {"clock", ValueKind::DateTime, {"12:30:15"}, "TIME"},
        {"stamp", ValueKind::DateTime, {"2024-01-31 12:30:00"}, "TIMESTAMP"},
        {"zoned", ValueKind::DateTime, {"2024-01-31 12:30:00+02"}, "TIMESTAMP WITH TIME ZONE"},
        {"span", ValueKind::DateTime, {"1 day"}, "INTERVAL"},
        {"flag", ValueKind::Boolean, {"true", "false"}, "BOOLEAN"},
        {"nulls", ValueKind::Integer, {std::nullopt, std::nullopt}, "BIGINT"},
        {"nulldt", ValueKind::DateTime, {std::nullopt}, "DATE"},
        {"nulltext", ValueKind::Text, {std::nullopt}, "VARCHAR"},
        {"numtext", ValueKind::Text, {"1", "2"}, "VARCHAR"},
        {"blob", ValueKind::Other, {"\\x00"}, "VARCHAR"},
    };
    std::vector<std::string> cols;
    std::vector<ValueKind> kinds;
    std::size_t height = 0;
    for (auto& c : cases) {
        cols.push_back(c.column);
        kinds.push_back(c.kind);
        height = std::max(height, c.values.size());
    }
    std::vector<Values> rows(height, Values(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (std::size_t r = 0; r < cases[i].values.size(); ++r) rows[r][i] = cases[i].values[r];
    // One column beyond the kinds list counts as other.
    cols.push_back("extra");
    for (auto& r : rows) r.push_back("5");

    auto n = pin("kinds", result(cols, kinds, rows));
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, height);
    auto types = lines("select column_name, data_type from duckdb_columns() where table_name = 'kinds' order by column_index");
    ASSERT_EQ(types.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(types[i], cases[i].column + "|" + cases[i].type);
    EXPECT_EQ(types.back(), "extra|VARCHAR");
    EXPECT_EQ(one("select lead::varchar, dec::varchar, zoned is not null from kinds order by lead nulls last limit 1"),
              "-12.50|1.5|false");
    // The staging table is gone.
    EXPECT_EQ(one("select count(*) from duckdb_tables() where temporary"), "0");
}

TEST_F(Pins, MetadataRowsAndSources) {
    auto before = source_of("sales");
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error(), "sales wasn't pinned from a query, so there's nothing to refresh it from");

    std::string comment = "Pinned from pg: select 'it''s'";
    ASSERT_TRUE(pin("Sales", two_rows(), false, kSource, comment));
    EXPECT_EQ(one("select comment from duckdb_tables() where table_name = 'Sales'"), comment);
    EXPECT_EQ(one("select table_name, conn_id, database, sql, rows, truncated from quilvane.pins"),
              "sales|pg1|shop|select * from sales|2|false");
    auto src = source_of("SALES");
    ASSERT_TRUE(src) << src.error();
    EXPECT_EQ(*src, kSource);

    auto map = run([](duckdb::DuckSession s) -> asio::awaitable<std::expected<std::size_t, std::string>> {
        auto job = [](duckdb_connection c) -> std::expected<std::size_t, std::string> {
            auto p = duckdb::pins(c);
            return p.count("sales") && p["sales"].second == 2 ? p.size() : 0;
        };
        co_return co_await duckdb::with(s, std::move(job));
    }(duck));
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, 1u);

    // Without replace the existing table and its row stay as they were.
    auto again = pin("sales", result({"x"}, {ValueKind::Text}, {{"new"}}));
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("already exists"), std::string::npos) << again.error();
    EXPECT_EQ(one("select count(*), max(id) from sales"), "2|2");
    EXPECT_EQ(one("select count(*) from quilvane.pins"), "1");

    // With replace, a result cut at the fetch limit; then a pin without
    // source leaves no row behind.
    auto cut = result({"x"}, {ValueKind::Text}, {{"new"}});
    cut.more = true;
    ASSERT_TRUE(pin("sales", std::move(cut), true));
    EXPECT_EQ(one("select x from sales"), "new");
    EXPECT_EQ(one("select rows, truncated from quilvane.pins"), "1|true");
    ASSERT_TRUE(pin("sales", two_rows(), true, std::nullopt));
    EXPECT_EQ(one("select count(*) from quilvane.pins"), "0");
    EXPECT_FALSE(source_of("sales"));
}

TEST_F(Pins, EmptyResultsAndColumnNames) {
    auto rs = result({"id", "ID", "", "when"}, {ValueKind::Integer, ValueKind::Float, ValueKind::Text, ValueKind::DateTime}, {});
    auto n = pin("empty", std::move(rs));
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 0u);
    EXPECT_EQ(lines("select column_name || ' ' || data_type from duckdb_columns() where table_name = 'empty' "
                    "order by column_index"),
              (std::vector<std::string>{"id BIGINT", "ID_2 BIGINT", "column VARCHAR", "when DATE"}));
    EXPECT_EQ(one("select rows from quilvane.pins"), "0");

    auto none = pin("nocols", result({}, {}, {}));
    EXPECT_FALSE(none);
    EXPECT_EQ(run(db::pin_result(nullptr, std::nullopt, "x", two_rows(), "c", false)).error(),
              "Results can only be pinned into a DuckDB database");
}

// A pinned table that the user dropped and made again under the same name is
// the user's table: not shown as pinned, and a refresh never overwrites it.
TEST_F(Pins, UsersTableOfAPinsNameIsNotThePin) {
    ASSERT_TRUE(pin("sales", two_rows()));
    auto objects = run(duckdb::list_objects(duck, "main"));
    ASSERT_TRUE(objects);
    ASSERT_EQ((*objects)[0].objects.size(), 1u);
    EXPECT_NE((*objects)[0].objects[0].detail.find("pinned"), std::string::npos);

    // A refresh while the table is still the pin replaces it.
    auto src = source_of("sales");
    ASSERT_TRUE(src);
    ASSERT_TRUE(pin("sales", result({"id"}, {ValueKind::Integer}, {{"9"}}), true, *src, "Pinned from test", true));
    EXPECT_EQ(one("select id from sales"), "9");

    sql("drop table sales; create table sales(mine varchar); insert into sales values ('keep')");
    objects = run(duckdb::list_objects(duck, "main"));
    ASSERT_TRUE(objects);
    ASSERT_EQ((*objects)[0].objects.size(), 1u);
    EXPECT_EQ((*objects)[0].objects[0].detail.find("pinned"), std::string::npos) << (*objects)[0].objects[0].detail;

    // A refresh that read its source before the table changed is refused.
    auto refresh = pin("sales", two_rows(), true, *src, "Pinned from test", true);
    ASSERT_FALSE(refresh);
    EXPECT_EQ(refresh.error(), "sales isn't the pinned table any more, so Refresh from Source won't replace it");
    EXPECT_EQ(one("select mine from sales"), "keep");

    auto gone = source_of("sales");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "sales wasn't pinned from a query, so there's nothing to refresh it from");
    EXPECT_EQ(one("select count(*) from quilvane.pins"), "0");

    // A table replaced through SQL loses its pin the same way.
    ASSERT_TRUE(pin("other", two_rows()));
    sql("create or replace table other as select 1 as x");
    EXPECT_FALSE(source_of("other"));
}

TEST(LocalFile, DatabaseAndLogAreTheUsersAlone) {
    rt::Runtime runtime;
    peers::TempDir tmp;
    fs::path folder = tmp / "Quilvane";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    config::ConnectionConfig c;
    c.id = "local";
    c.driver = config::Driver::DuckDb;
    c.path = (folder / "local.duckdb").string();
    c.create_if_missing = true;
    auto s = rt::block_on(runtime, duckdb::connect(c, ""));
    ASSERT_TRUE(s && *s);
    auto mode = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(folder), 0700);
    EXPECT_EQ(mode(folder / "local.duckdb"), 0600);
    auto w = rt::block_on(runtime, duckdb::run_query(**s, ungated("create table t(a int); insert into t values (1)"), 10));
    ASSERT_TRUE(w && *w);
    ASSERT_TRUE(fs::exists(folder / "local.duckdb.wal"));
    EXPECT_EQ(mode(folder / "local.duckdb.wal"), 0600);
    // After a checkpoint DuckDB writes a new log.
    w = rt::block_on(runtime, duckdb::run_query(**s, ungated("checkpoint; insert into t values (2)"), 10));
    ASSERT_TRUE(w && *w);
    EXPECT_EQ(mode(folder / "local.duckdb.wal"), 0600);
}

}  // namespace
