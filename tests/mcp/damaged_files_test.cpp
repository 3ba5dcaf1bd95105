// `quilvane --mcp` reads the program's files without recovering them: a
// damaged connections, saved-queries or settings file stays as it is, a
// missing one is not put back from its backup, and no copy is made beside
// it, while the listings answer from a good backup where there is one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "../config/scratch.h"
#include "../files/mcp_server.h"

namespace {

namespace fs = std::filesystem;
using mcp_child::Json;

// Every file below the folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        out[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? scratch::read(e.path()).value_or("?") : "/";
    return out;
}

std::vector<std::string> names(const Json& listing) {
    std::vector<std::string> out;
    for (auto& q : listing["queries"]) out.push_back(q["name"].get<std::string>());
    return out;
}

TEST(McpDamagedFiles, ReadingChangesNoFile) {
    const std::string good_queries = R"([{"id": "b", "name": "from backup", "sql": "select 1"}])";
    struct Case {
        std::string what;
        std::map<std::string, std::string> files;  // absent: not there
        std::vector<std::string> listed;           // saved queries the listing shows
    };
    const std::vector<Case> cases = {
        {"not JSON", {{"c.json", "[{"}, {"q.json", "[{\"id\""}, {"s.json", "{"}}, {}},
        {"one entry of a wrong type",
         {{"c.json", R"([{"id": "a", "name": 5, "driver": "Postgres", "mcp_enabled": true}])"},
          {"q.json", R"([{"id": "q", "name": "n", "sql": "s"}, {"id": "r", "name": "m", "sql": "s", "tags": "x"}])"},
          {"s.json", R"({"queries_folder": 5})"}},
         {}},
        {"a NUL escape",
         {{"c.json", R"([{"id": "a\u0000", "name": "x\u0000", "driver": "Postgres"}])"},
          {"q.json", R"([{"id": "q\u0000", "name": "n\u0000", "sql": "select 1\u0000"}])"},
          {"s.json", R"({"queries_folder": "/nowhere\u0000/x"})"}},
         {}},
        {"damaged with a good backup",
         {{"c.json", "["}, {"c.json.bak", "[]"}, {"q.json", "[{"}, {"q.json.bak", good_queries}, {"s.json", "{"},
          {"s.json.bak", "{}"}},
         {"from backup"}},
        {"missing with a good backup", {{"c.json.bak", "[]"}, {"q.json.bak", good_queries}, {"s.json.bak", "{}"}},
         {"from backup"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch::Dir dir;
        for (const auto& [name, bytes] : c.files) scratch::write(dir / name, bytes);
        const auto before = snapshot(dir.path());
        {
            mcp_child::Server s({"QUILVANE_CONFIG=" + (dir / "c.json").string(),
                                 "QUILVANE_QUERIES=" + (dir / "q.json").string(),
                                 "QUILVANE_SETTINGS=" + (dir / "s.json").string(),
                                 "XDG_CONFIG_HOME=" + (dir / "home").string()});
            int id = 1;
            auto call = [&](const std::string& name, const Json& args) {
                return s.ask({{"jsonrpc", "2.0"}, {"id", id++}, {"method", "tools/call"},
                              {"params", {{"name", name}, {"arguments", args}}}})["result"];
            };
            // Twice: the second call meets what the first left.
            for (int round = 0; round < 2; ++round) {
                EXPECT_EQ(names(call("list_saved_queries", Json::object())["structuredContent"]), c.listed);
                EXPECT_EQ(call("list_connections", Json::object())["structuredContent"]["connections"].size(), 0u);
                EXPECT_EQ(call("get_saved_query", {{"name", "from backup"}}).contains("isError"), c.listed.empty());
                EXPECT_EQ(call("list_databases", {{"connection", "x"}})["isError"], true);
                EXPECT_EQ(call("list_shared_folders", Json::object())["isError"], nullptr);
            }
        }
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

}  // namespace
