// Statements DuckDB itself makes several of (a PIVOT without its IN list,
// COPY FROM DATABASE) run as DuckDB splits them, with the program's one
// status line per statement.
#include <gtest/gtest.h>

#include "config.h"
#include "db/duckdb.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/ungated.h"

using namespace db;

namespace {

TEST(DuckExpand, StatementsDuckDbSplitsRun) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> messages;
        std::vector<std::string> columns;  // of the last result
        std::size_t rows = 0;
    };
    rt::Runtime runtime;
    peers::TempDir tmp;
    const std::string setup =
        "create table s(c varchar, k varchar, v int); insert into s values ('a', 'x', 1), ('a', 'y', 2), ('b', 'x', 3);\n";
    const std::vector<std::string> made = {"CREATE completed", "3 row(s) affected"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = made;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        {"pivot without an IN list", setup + "PIVOT s ON k USING sum(v) ORDER BY c", with({"2 row(s) fetched"}),
         {"c", "x", "y"}, 2},
        {"pivot in a subquery", setup + "SELECT * FROM (PIVOT s ON k USING sum(v)) ORDER BY c",
         with({"2 row(s) fetched"}), {"c", "x", "y"}, 2},
        {"pivot in a with", setup + "WITH p AS (PIVOT s ON k USING sum(v)) SELECT count(*) AS n FROM p",
         with({"1 row(s) fetched"}), {"n"}, 1},
        {"pivot then a query", setup + "PIVOT s ON k USING sum(v); SELECT 42 AS answer",
         with({"2 row(s) fetched", "1 row(s) fetched"}), {"answer"}, 1},
        {"copy from database", setup + "ATTACH ':memory:' AS other; COPY FROM DATABASE {db} TO other; "
                                       "SELECT count(*) AS n FROM other.s",
         with({"ATTACH completed", "COPY completed", "1 row(s) fetched"}), {"n"}, 1},
    };
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file of its own each: a closed database's instance goes on the blocking pool.
        const std::string db = "d" + std::to_string(n++);
        std::string script = c.script;
        if (auto at = script.find("{db}"); at != std::string::npos) script.replace(at, 4, db);
        config::ConnectionConfig cfg;
        cfg.id = "c1";
        cfg.driver = config::Driver::DuckDb;
        cfg.path = (tmp / (db + ".duckdb")).string();
        cfg.create_if_missing = true;
        auto s = rt::block_on(runtime, duckdb::connect(cfg, ""));
        ASSERT_TRUE(s && *s) << (s ? s->error() : s.error());
        auto out = rt::block_on(runtime, duckdb::run_query(**s, ungated(script), 1000));
        ASSERT_TRUE(out);
        ASSERT_TRUE(*out) << out->error().message;
        EXPECT_EQ((*out)->messages, c.messages);
        ASSERT_TRUE((*out)->result);
        EXPECT_EQ((*out)->result->columns, c.columns);
        EXPECT_EQ((*out)->result->row_count(), c.rows);
    }
}

}  // namespace
