// What a model reaches through `quilvane --mcp` on connections that allow
// changes: a SQLite connection changes its own database and no other file;
// what the engines print never reaches the protocol's stream; a failing
// password command's error output stays out of the reply.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../config/scratch.h"
#include "../files/mcp_server.h"

namespace {

namespace fs = std::filesystem;
using mcp_child::Json;

struct Child {
    scratch::Dir dir;
    std::unique_ptr<mcp_child::Server> server;
    int id = 1;

    explicit Child(const Json& connections) {
        scratch::write(dir / "c.json", connections.dump());
        fs::permissions(dir / "c.json", fs::perms::owner_read | fs::perms::owner_write);
        server = std::make_unique<mcp_child::Server>(std::vector<std::string>{
            "QUILVANE_CONFIG=" + (dir / "c.json").string(), "QUILVANE_QUERIES=" + (dir / "q.json").string(),
            "QUILVANE_SETTINGS=" + (dir / "s.json").string(), "XDG_CONFIG_HOME=" + (dir / "home").string()});
    }
    // The reply's result; every reply must be one JSON-RPC line.
    Json query(const std::string& connection, const std::string& sql) {
        Json r = server->ask({{"jsonrpc", "2.0"}, {"id", id++}, {"method", "tools/call"},
                              {"params", {{"name", "run_query"}, {"arguments", {{"connection", connection}, {"sql", sql}}}}}});
        return r["result"];
    }
    static std::string error(const Json& result) {
        return result.value("isError", false) ? result["content"][0]["text"].get<std::string>() : std::string();
    }
};

Json file_connection(const std::string& id, const std::string& driver, const fs::path& path) {
    return {{"id", id},          {"name", id},          {"driver", driver},          {"path", path.string()},
            {"create_if_missing", true}, {"mcp_enabled", true}, {"mcp_allow_writes", true}};
}

TEST(McpSessions, SqliteWithChangesAllowedReachesOnlyItsOwnDatabase) {
    scratch::Dir files;
    const fs::path own = files / "own.sqlite", other = files / "other.sqlite", made = files / "made";
    Child c(Json::array({file_connection("lite", "Sqlite", own)}));
    ASSERT_EQ(Child::error(c.query("lite", "create table t(x); insert into t values (1)")), "");
    // Another file the user can write, as a second connection's would be.
    {
        Child seed(Json::array({file_connection("other", "Sqlite", other)}));
        ASSERT_EQ(Child::error(seed.query("other", "create table t(x); insert into t values ('before')")), "");
    }
    const std::string m = made.string(), o = other.string();
    const std::vector<std::string> refused = {
        "ATTACH '" + m + "' AS k; CREATE TABLE k.t(x); INSERT INTO k.t VALUES ('key')",
        "ATTACH 'file:" + m + "?mode=rwc' AS k",
        "ATTACH '" + o + "' AS o; UPDATE o.t SET x = 'after'",
        "attach database '' as scratch",
        "DETACH temp",
        "VACUUM INTO '" + m + "'",
        "vacuum main into '" + m + "'",
        "SELECT fts3_tokenizer('simple')",
        "SELECT fts3_tokenizer('evil', x'4141414141414141')",
        "select load_extension('" + m + "')",
        "PRAGMA writable_schema = 1",
        "pragma main.schema_version = 99",
        "PRAGMA trusted_schema = on",
        "PRAGMA temp_store_directory = '" + files.path().string() + "'",
    };
    for (const auto& sql : refused) {
        SCOPED_TRACE(sql);
        const std::string why = Child::error(c.query("lite", sql));
        // Refused by the fence, at prepare or at run time, not failing otherwise.
        EXPECT_TRUE(why.find("not authorized") != std::string::npos ||
                    why.find("this session reaches only its own database") != std::string::npos)
            << why;
        EXPECT_FALSE(fs::exists(made));
    }
    // The other file is as it was.
    {
        Child check(Json::array({file_connection("other", "Sqlite", other)}));
        auto r = check.query("other", "select x from t");
        ASSERT_EQ(Child::error(r), "");
        EXPECT_EQ(r["structuredContent"]["rows"], Json::parse(R"([["before"]])"));
    }
    // Its own database still takes changes, the temporary schema too, and
    // the pragmas answer when only read.
    for (const std::string sql : {"insert into t values (2)", "create temp table s(y); insert into s values (1)",
                                  "create virtual table v using fts4(body); insert into v values ('a b')",
                                  "pragma schema_version", "pragma user_version = 7"})
        EXPECT_EQ(Child::error(c.query("lite", sql)), "") << sql;
    auto r = c.query("lite", "select count(*) from t");
    EXPECT_EQ(r["structuredContent"]["rows"], Json::parse(R"([["2"]])"));
}

TEST(McpSessions, AFailingPasswordCommandsErrorOutputStaysOutOfTheReply) {
    Json pg = {{"id", "pg"},           {"name", "pg"},          {"driver", "Postgres"},
               {"host", "127.0.0.1"},  {"port", 9},             {"user", "u"},
               {"database", "d"},      {"auth", "Command"},     {"mcp_enabled", true},
               {"password_command", "echo 'Password: hunter2-secret' >&2; exit 3"}};
    Child c(Json::array({pg}));
    const std::string why = Child::error(c.query("pg", "select 1"));
    EXPECT_NE(why.find("The password command failed (exit status: 3)"), std::string::npos) << why;
    EXPECT_EQ(why.find("hunter2"), std::string::npos) << why;
}

TEST(McpSessions, DuckDbPrintsNothingIntoTheStreamAndLoggingIsRefused) {
    scratch::Dir files;
    Child c(Json::array({file_connection("duck", "DuckDb", files / "w.duckdb")}));
    // Each reply parses as one line of JSON; the bar's printing stays off.
    EXPECT_EQ(Child::error(c.query("duck", "PRAGMA enable_progress_bar; SELECT count(*) FROM range(1000)")), "");
    EXPECT_NE(Child::error(c.query("duck", "SET enable_progress_bar_print = true")), "");
    EXPECT_NE(Child::error(c.query("duck", "PRAGMA enable_print_progress_bar")).find("is refused"), std::string::npos);
    auto printing = c.query("duck", "select current_setting('enable_progress_bar_print')");
    EXPECT_EQ(printing["structuredContent"]["rows"], Json::parse(R"([["false"]])"));
    const std::string log = (files / "log").string();
    const std::vector<std::string> refused = {
        "CALL enable_logging(storage = 'file', storage_path = '" + log + "')",
        "select * from system.main.\"ENABLE_LOGGING\"(storage = 'file', storage_path = '" + log + "')",
        "select * from query('select * from enable_' || 'logging(storage = ''file'', storage_path = ''" + log +
            "'')')",
        "SELECT * FROM Query ('select 1')",
    };
    for (const auto& sql : refused) {
        SCOPED_TRACE(sql);
        EXPECT_NE(Child::error(c.query("duck", sql)).find("is refused"), std::string::npos);
        auto after = c.query("duck", "select 42");
        ASSERT_EQ(Child::error(after), "");
        EXPECT_EQ(after["structuredContent"]["rows"], Json::parse(R"([["42"]])"));
    }
    // A column of that name is no call.
    EXPECT_EQ(Child::error(c.query("duck", "create table q(query text); select query from q")), "");
}

}  // namespace
