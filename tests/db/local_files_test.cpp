// Views over data files in the Local database. The files are written by
// DuckDB's own COPY.
#include <gtest/gtest.h>

#include <fstream>

#include "local_testing.h"

using namespace db;
using local_testing::LocalDb;
namespace fs = std::filesystem;

namespace {

class Files : public LocalDb {
protected:
    // Writes rows of (id, name) to a file in the format its name says.
    void write(const fs::path& path, int rows = 2) {
        fs::create_directories(path.parent_path());
        std::string name = path.filename().string();
        std::string format = name.find(".parquet") != std::string::npos ? "parquet"
                             : name.find("json") != std::string::npos   ? "json"
                                                                         : "csv";
        std::string options = "FORMAT " + format;
        if (name.ends_with(".gz")) options += ", COMPRESSION gzip";
        if (name.ends_with(".zst")) options += ", COMPRESSION zstd";
        sql("COPY (select range as id, 'n' || range as name from range(" + std::to_string(rows) + ")) TO " +
            Dialect(Dialect::DuckDb).string_literal(path.string()) + " (" + options + ")");
    }
    std::expected<std::vector<std::string>, std::string> add(std::vector<fs::path> paths) {
        return run(duckdb::register_files(*session, std::move(paths)));
    }
    using Names = std::vector<std::string>;
};

TEST_F(Files, SameFileTwiceIsOneViewAndNamesClash) {
    write(tmp / "a" / "sales.csv");
    write(tmp / "b" / "sales.csv", 3);
    EXPECT_EQ(add({tmp / "a" / "sales.csv"}), Names{"sales"});
    EXPECT_EQ(add({tmp / "a" / "sales.csv"}), Names{"sales"});
    EXPECT_EQ(add({tmp / "b" / "sales.csv"}), Names{"sales_2"});
    EXPECT_EQ(add({tmp / "b" / "sales.csv"}), Names{"sales_2"});
    EXPECT_EQ(one("select count(*) from sales"), "2");
    EXPECT_EQ(one("select count(*) from sales_2"), "3");
    EXPECT_EQ(one("select comment from duckdb_views() where view_name = 'sales'"), "File: " + (tmp / "a" / "sales.csv").string());

    // The user's own table keeps its name.
    sql("create table orders(x int)");
    write(tmp / "orders.json");
    EXPECT_EQ(add({tmp / "orders.json"}), Names{"orders_2"});
    EXPECT_EQ(one("select count(*) from orders_2"), "2");
}

TEST_F(Files, EveryFormatAndCompression) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"p.parquet", "p"}, {"j.json", "j"}, {"n.ndjson", "n"}, {"g.csv.gz", "g"}, {"z.json.zst", "z"},
        {"report.final.csv", "report"}, {".csv", "t"}, {"it's.csv", "it_s"},
    };
    for (auto& [file, view] : cases) {
        write(tmp / "in" / file);
        auto r = add({tmp / "in" / file});
        ASSERT_TRUE(r) << file << ": " << r.error();
        EXPECT_EQ(*r, Names{view}) << file;
        EXPECT_EQ(one("select count(*), max(name) from " + Dialect(Dialect::DuckDb).quote_ident(view)), "2|n1") << file;
    }
}

TEST_F(Files, FoldersGiveOneViewPerReaderAndSuffix) {
    write(tmp / "Logs" / "2024" / "jan.csv");
    write(tmp / "Logs" / "2024" / "deep" / "feb.csv", 3);
    EXPECT_EQ(add({tmp / "Logs"}), Names{"logs"});
    EXPECT_EQ(one("select count(*) from logs"), "5");
    EXPECT_EQ(one("select comment from duckdb_views() where view_name = 'logs'"),
              "File: " + (tmp / "Logs" / "**" / "*.csv").string());

    write(tmp / "Sales" / "a.csv");
    write(tmp / "Sales" / "b.parquet");
    write(tmp / "Sales" / "c.json");
    write(tmp / "Sales" / "report.final.csv");
    fs::create_directories(tmp / "Sales" / "x");
    write(tmp / "Sales" / "x" / "Data.CSV");
    std::ofstream(tmp / "Sales" / "notes.md") << "not data";
    auto names = add({tmp / "Sales"});
    ASSERT_TRUE(names) << names.error();
    // Suffixes CSV, csv, final.csv; their views sort by reader, then suffix.
    EXPECT_EQ(*names, (Names{"sales_csv", "sales_csv_2", "sales_final_csv", "sales_json", "sales_parquet"}));
    EXPECT_EQ(one("select count(*) from sales_csv_2"), "4");  // a.csv and report.final.csv
}

TEST_F(Files, FailuresAddNothing) {
    write(tmp / "ok.csv");
    std::ofstream(tmp / "notes.md") << "x";
    fs::create_directories(tmp / "empty");
    auto bad = add({tmp / "ok.csv", tmp / "notes.md"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "notes.md isn't a CSV, Parquet or JSON file");
    auto empty = add({tmp / "empty"});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), (tmp / "empty").string() + " has no CSV, Parquet or JSON files");
    EXPECT_EQ(one("select count(*) from duckdb_views() where not internal"), "0");

    Session other{Session::Engine{Session::Sqlite{}}};
    EXPECT_EQ(run(duckdb::register_files(other, {tmp / "ok.csv"})).error(), "Files can only be added to a DuckDB database");
    EXPECT_EQ(run(duckdb::pin_source(other, "x")).error(), "Only tables in a DuckDB database are pinned");
}

TEST_F(Files, FolderWalkVisitsEachFolderOnce) {
    write(tmp / "loop" / "a.csv");
    fs::create_directory_symlink(tmp / "loop", tmp / "loop" / "again");
    fs::create_directory_symlink(tmp / "loop", tmp / "loop" / "twice");
    auto v = duckdb::file_views(tmp / "loop");
    ASSERT_TRUE(v) << v.error();
    ASSERT_EQ(v->size(), 1u);
    auto where = (tmp / "loop" / "**" / "*.csv").string();
    EXPECT_EQ((*v)[0], (duckdb::ViewEntry{"loop", "read_csv", where, where}));
}

// Characters DuckDB reads as a glob are part of the name when a path holds
// them: a[1].csv is read, not a1.csv beside it.
TEST_F(Files, GlobCharactersInPathsAreLiteral) {
    write(tmp / "a[1].csv", 3);
    write(tmp / "a1.csv", 2);
    write(tmp / "we[ir]d*" / "x?.csv", 4);
    auto r = add({tmp / "a[1].csv", tmp / "we[ir]d*"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (Names{"a_1", "we_ir_d"}));
    EXPECT_EQ(one("select count(*) from a_1"), "3");
    EXPECT_EQ(one("select count(*) from we_ir_d"), "4");
    EXPECT_EQ(one("select comment from duckdb_views() where view_name = 'a_1'"), "File: " + (tmp / "a[1].csv").string());
}

// A file name cannot change the statement that makes its view.
TEST_F(Files, QuotesInPathsStayInsideTheLiteral) {
    fs::path odd = tmp / "x'); drop table keep; --" / "d.csv";
    write(odd);
    sql("create table keep(a int)");
    auto r = add({odd});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(one("select count(*) from d"), "2");
    EXPECT_EQ(one("select count(*) from keep"), "0");
    EXPECT_EQ(one("select comment from duckdb_views() where view_name = 'd'"), "File: " + odd.string());
}

}  // namespace
