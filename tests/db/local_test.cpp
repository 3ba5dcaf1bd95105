// The Local connection's pure helpers: pin comments, whether a pin can be
// refreshed, dropped files, pinned column names, view names and readers.
#include "local.h"

#include <gtest/gtest.h>

#include <chrono>

#include "config.h"
#include "db/duckdb.h"

using namespace db::duckdb;

namespace {

const std::string kNoQuery = "There's no query to run again";

std::string refused(const std::string& what) {
    return "The table was pinned from a script with " + what +
           " in it, which Refresh from Source won't run again. Run it yourself and pin the result.";
}

TEST(PinComment, CollapsesWhiteSpaceAndKeepsThreeHundredCharacters) {
    EXPECT_EQ(local::pin_comment("pg · shop", "select *\n\tfrom  t\r\n"), "Pinned from pg · shop: select * from t");
    EXPECT_EQ(local::pin_comment("pg", " \n\t "), "Pinned from pg");
    std::string long_sql(1000, 'x');
    EXPECT_EQ(local::pin_comment("L", long_sql), "Pinned from L: " + std::string(300, 'x'));
    // Characters, not bytes: 400 two-byte letters keep 300 of them.
    std::string wide;
    for (int i = 0; i < 400; ++i) wide += "é";
    std::string kept;
    for (int i = 0; i < 300; ++i) kept += "é";
    EXPECT_EQ(local::pin_comment("L", wide), "Pinned from L: " + kept);
}

TEST(CheckRefreshable, OnlyPlainQueriesRunAgain) {
    using config::Driver;
    struct Case {
        std::string sql;
        Driver driver;
        std::optional<std::string> refusal;  // none: refreshable
    };
    const Case cases[] = {
        {"", Driver::Postgres, kNoQuery},
        {"-- only a comment", Driver::Postgres, kNoQuery},
        {"select 1", Driver::Postgres, std::nullopt},
        {"with x as (select 1) select * from x; values (1)", Driver::Postgres, std::nullopt},
        {"from 'data.csv'", Driver::DuckDb, std::nullopt},
        {"show tables", Driver::MySql, std::nullopt},
        {"select 1; update t set a = 1", Driver::Postgres, refused("UPDATE")},
        {"select 1; vacuum", Driver::Postgres, refused("VACUUM")},
        {"with d as (delete from t returning *) select * from d", Driver::Postgres, refused("DELETE")},
        {"select * into t2 from t", Driver::Postgres, refused("SELECT INTO")},
        {"select * from t into outfile '/tmp/x'", Driver::MySql, refused("SELECT INTO")},
        {"explain analyze delete from t", Driver::Postgres, refused("DELETE")},
        {"pragma journal_mode = wal", Driver::Sqlite, refused("PRAGMA")},
        {"call p()", Driver::MySql, refused("CALL")},
        {"(select 1)", Driver::Postgres, refused("a statement that isn't a query")},
        {"db.c.find({})", Driver::MongoDb, std::nullopt},
        {"", Driver::MongoDb, kNoQuery},
    };
    for (const auto& c : cases) {
        auto r = local::check_refreshable(c.sql, c.driver);
        if (c.refusal) {
            ASSERT_FALSE(r) << c.sql;
            EXPECT_EQ(r.error(), *c.refusal) << c.sql;
        } else {
            EXPECT_TRUE(r) << c.sql << ": " << r.error();
        }
    }
    auto write = local::check_refreshable("db.c.find({}); db.c.deleteMany({})", Driver::MongoDb);
    ASSERT_FALSE(write);
    EXPECT_TRUE(write.error().starts_with("The table was pinned from a script with ")) << write.error();
}

TEST(SortDropped, DatabaseFilesByExtensionInInputOrder) {
    using config::Driver;
    using P = std::filesystem::path;
    auto d = local::sort_dropped({"a.SQLITE", "b.duckdb", "c.csv", "d.db", "e", "f.DDB", "g.sqlite3", "h.db3"});
    using Pairs = std::vector<std::pair<Driver, P>>;
    EXPECT_EQ(d.databases, (Pairs{{Driver::Sqlite, "a.SQLITE"},
                                  {Driver::DuckDb, "b.duckdb"},
                                  {Driver::DuckDb, "f.DDB"},
                                  {Driver::Sqlite, "g.sqlite3"},
                                  {Driver::Sqlite, "h.db3"}}));
    EXPECT_EQ(d.others, (std::vector<P>{"c.csv", "d.db", "e"}));
}

TEST(UniqueColumns, ClashesIgnoreAsciiCaseAndBlanksBecomeColumn) {
    using V = std::vector<std::string>;
    EXPECT_EQ(unique_columns(V{"a", "A", "a_2", "a"}), (V{"a", "A_2", "a_2_2", "a_3"}));
    EXPECT_EQ(unique_columns(V{"", " ", "\t"}), (V{"column", "column_2", "column_3"}));
    EXPECT_EQ(unique_columns(V{" x ", "id", "ID", "id"}), (V{" x ", "id", "ID_2", "id_3"}));
    // Only ASCII letters fold: É and é are different names.
    EXPECT_EQ(unique_columns(V{"É", "é"}), (V{"É", "é"}));
}

TEST(FileNames, ViewNamesAndReaders) {
    EXPECT_EQ(table_name("Sales 2024 (final)"), "sales_2024_final");
    EXPECT_EQ(table_name("2024-Q1"), "t_2024_q1");
    EXPECT_EQ(table_name("Ümlaut"), "mlaut");
    EXPECT_EQ(table_name("---"), "t");
    EXPECT_EQ(table_name(""), "t");
    EXPECT_EQ(table_name("a'b\"c;d"), "a_b_c_d");

    struct Case {
        const char* path;
        std::optional<std::string> reader;
    };
    const Case cases[] = {{"Sales.CSV", "read_csv"},      {"a.tsv.gz", "read_csv"},      {"x/notes.txt", "read_csv"},
                          {"log.ndjson.zst", "read_json"}, {"a.jsonl", "read_json"},      {"a.json", "read_json"},
                          {"p.parquet", "read_parquet"},   {"p.PQ", "read_parquet"},      {"archive.gz", std::nullopt},
                          {"README", std::nullopt},        {"notes.md", std::nullopt},    {"dir/", std::nullopt}};
    for (auto& c : cases) EXPECT_EQ(reader_for(c.path), c.reader) << c.path;
}

TEST(NameList, DuckDbListText) {
    using V = std::vector<std::string>;
    EXPECT_EQ(name_list("[a, b, c]"), (V{"a", "b", "c"}));
    EXPECT_EQ(name_list("[]"), V{});
    EXPECT_EQ(name_list("  "), V{});
    EXPECT_EQ(name_list("[a,b]"), V{"a,b"});
    EXPECT_EQ(name_list("[[x]]"), V{"x"});
}

TEST(PinnedWhen, YearOnlyForAnotherYear) {
    using namespace std::chrono;
    auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::string recent = pinned_when(now - 60'000);
    std::string old = pinned_when(now - 800LL * 86'400'000);
    ASSERT_FALSE(recent.empty());
    ASSERT_FALSE(old.empty());
    // "Mar 5 14:07" has two blanks; "Dec 30 2023 09:15" three.
    EXPECT_EQ(std::count(recent.begin(), recent.end(), ' '), 2) << recent;
    EXPECT_EQ(std::count(old.begin(), old.end(), ' '), 3) << old;
    EXPECT_EQ(pinned_when(std::numeric_limits<std::int64_t>::max()), "");
    EXPECT_EQ(pinned_when(std::numeric_limits<std::int64_t>::min()), "");
}

}  // namespace
