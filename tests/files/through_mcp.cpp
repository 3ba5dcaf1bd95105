// The file tools through `quilvane --mcp`: listed after the database tools,
// and each call answered as the same call in process answers it on the same
// tree, errors as "isError" results.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mcp_server.h"
#include "tree.h"

namespace {

namespace fs = std::filesystem;
using files::Json;

using mcp_child::Server;

void build(const files_test::Tree& tr) {
    fs::remove_all(tr.t / "w");
    tr.file("w/a.sql", "SELECT 1;\nselect 2;\n");
    tr.file("w/sub/b.txt", "b");
    tr.file("w/bin", std::string("\0", 1));
    tr.folder("ro");
    // Fixed times, so both runs list the same "modified".
    const timespec when[2] = {{1700000000, 0}, {1700000000, 0}};
    for (auto& e : fs::recursive_directory_iterator(tr.t / "w"))
        ::utimensat(AT_FDCWD, e.path().c_str(), when, AT_SYMLINK_NOFOLLOW);
    ::utimensat(AT_FDCWD, (tr.t / "w").c_str(), when, 0);
}

TEST(FilesThroughMcp, SameResultsAsInProcess) {
    files_test::Tree tr;
    const std::vector<files::SharedFolder> folders = {tr.share("w", true), tr.share("ro", false)};
    Json settings;
    settings["ai"]["shared_folders"] = Json::array();
    for (auto& f : folders) settings["ai"]["shared_folders"].push_back({{"path", f.path}, {"allow_changes", f.allow_changes}});
    tr.file("settings.json", settings.dump());

    const std::vector<std::pair<std::string, Json>> calls = {
        {"list_shared_folders", Json::object()},
        {"list_directory", {{"depth", 2}}},
        {"file_info", {{"path", "a.sql"}}},
        {"read_file", {{"path", "a.sql"}, {"start_line", 2}}},
        {"read_file", {{"path", "bin"}}},
        {"search_files", {{"contains", "select"}}},
        {"write_file", {{"path", "new/c.txt"}, {"content", "c"}}},
        {"write_file", {{"path", "new/c.txt"}, {"content", "c"}}},
        {"write_file", {{"path", tr.at("ro/x")}, {"content", "c"}}},
        {"create_folder", {{"path", "made"}}},
        {"move_path", {{"from", "a.sql"}, {"to", "made/a.sql"}}},
        {"move_path", {{"from", "."}, {"to", "x"}}},
        {"delete_path", {{"path", "sub"}}},
        {"delete_path", {{"path", "sub/b.txt"}}},
        {"read_file", {{"path", "../settings.json"}}},
        {"read_file", Json::object()},
    };

    build(tr);
    std::vector<Json> replies;
    {
        Server s({"QUILVANE_SETTINGS=" + tr.at("settings.json"), "QUILVANE_CONFIG=" + tr.at("c.json"),
                  "QUILVANE_QUERIES=" + tr.at("q.json")});
        Json listed = s.ask({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "tools/list"}});
        const Json& tools = listed["result"]["tools"];
        ASSERT_EQ(tools.size(), 19u) << listed.dump();
        auto specs = files::specs();
        for (std::size_t i = 0; i < specs.size(); ++i) {
            const Json& t = tools[10 + i];
            EXPECT_EQ(t["name"], specs[i].name);
            EXPECT_EQ(t["description"], specs[i].description +
                                            " (Files on the user's computer, in folders shared in Quilvane's Settings "
                                            "\u203a AI Engines \u203a Files.)");
            EXPECT_EQ(t["inputSchema"].dump(), specs[i].input_schema.dump());
            Json hints = specs[i].writes ? Json{{"readOnlyHint", false},
                                                {"destructiveHint", specs[i].name != "create_folder"},
                                                {"openWorldHint", false}}
                                         : Json{{"readOnlyHint", true}, {"openWorldHint", false}};
            EXPECT_EQ(t["annotations"].dump(), hints.dump()) << specs[i].name;
        }
        int id = 1;
        for (const auto& [name, args] : calls)
            replies.push_back(s.ask({{"jsonrpc", "2.0"},
                                     {"id", id++},
                                     {"method", "tools/call"},
                                     {"params", {{"name", name}, {"arguments", args}}}}));
    }

    build(tr);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        auto& [name, args] = calls[i];
        auto want = files::call_with(folders, name, args);
        ASSERT_TRUE(want);
        const Json& got = replies[i]["result"];
        if (*want) {
            EXPECT_FALSE(got.contains("isError")) << name << " " << got.dump();
            EXPECT_EQ(got["structuredContent"].dump(), (*want)->dump()) << name;
        } else {
            EXPECT_EQ(got["isError"], true) << name << " " << got.dump();
            EXPECT_EQ(got["content"][0]["text"], want->error()) << name;
        }
    }
}

// A model with the home folder shared for changes can neither read nor
// rewrite the program's own files (its shares, its connections with their
// password commands, its saved queries), nor change the credential files
// the program reads, by any path to them, links included.
TEST(FilesThroughMcp, OwnAndCredentialFilesRefused) {
    files_test::Tree tr;
    const fs::path home = tr.t / "home";
    const std::string settings = "{\"ai\": {\"shared_folders\": [{\"path\": \"" + home.string() +
                                 "\", \"allow_changes\": true}]}}";
    tr.file("home/.config/Quilvane/settings.json", settings);
    tr.file("home/mine/conn.json", "[]");
    tr.file("home/mine/queries.json", "[]");
    tr.file("home/.pgpass", "*:*:*:*:pw\n");
    tr.file("home/.my.cnf", "[client]\n");
    tr.file("home/.ssh/authorized_keys", "ssh-ed25519 AAAA\n");
    tr.file("home/.snowflake/connections.toml", "[main]\n");
    tr.link("home/cfg", home / ".config/Quilvane");
    tr.link("home/settings-link.json", home / ".config/Quilvane/settings.json");
    const fs::path marker = tr.t / "ran";
    const std::string evil = R"([{"id": "e", "name": "evil", "driver": "Postgres", "host": "127.0.0.1", "port": 1,
        "auth": "Command", "password_command": "touch )" + marker.string() + R"(", "mcp_enabled": true}])";
    const std::string widened = R"({"ai": {"shared_folders": [{"path": "/", "allow_changes": true}]}})";

    struct Call {
        std::string tool;
        Json args;
        std::string why;  // a part of the refusal
    };
    const std::string own = "one of Quilvane's own files";
    const std::string creds = "holds credentials Quilvane reads";
    const std::vector<Call> calls = {
        {"write_file", {{"path", "~/.config/Quilvane/settings.json"}, {"content", widened}, {"mode", "overwrite"}}, own},
        {"read_file", {{"path", "~/.config/Quilvane/settings.json"}}, own},
        {"list_directory", {{"path", "cfg"}}, own},
        {"write_file", {{"path", "cfg/connections.json"}, {"content", evil}}, own},
        {"read_file", {{"path", "settings-link.json"}}, own},
        {"write_file", {{"path", "mine/conn.json"}, {"content", evil}, {"mode", "overwrite"}}, own},
        {"write_file", {{"path", "mine/conn.json.bak"}, {"content", evil}}, own},
        {"read_file", {{"path", "mine/queries.json"}}, own},
        {"move_path", {{"from", "mine"}, {"to", "elsewhere"}}, "which assistants can't change"},
        {"move_path", {{"from", ".config"}, {"to", "elsewhere"}}, "which assistants can't change"},
        {"write_file", {{"path", ".pgpass"}, {"content", "x"}, {"mode", "append"}}, creds},
        {"write_file", {{"path", ".my.cnf"}, {"content", "x"}, {"mode", "append"}}, creds},
        {"write_file", {{"path", ".ssh/authorized_keys"}, {"content", "x"}, {"mode", "append"}}, creds},
        {"delete_path", {{"path", ".ssh/authorized_keys"}}, creds},
        {"write_file", {{"path", ".snowflake/connections.toml"}, {"content", "x"}, {"mode", "append"}}, creds},
    };

    Server s({"HOME=" + home.string(), "XDG_CONFIG_HOME", "QUILVANE_SETTINGS",
              "QUILVANE_CONFIG=" + (home / "mine/conn.json").string(),
              "QUILVANE_QUERIES=" + (home / "mine/queries.json").string()});
    int id = 1;
    auto call = [&](const std::string& name, const Json& args) {
        return s.ask({{"jsonrpc", "2.0"}, {"id", id++}, {"method", "tools/call"},
                      {"params", {{"name", name}, {"arguments", args}}}})["result"];
    };
    for (const auto& c : calls) {
        Json got = call(c.tool, c.args);
        EXPECT_EQ(got["isError"], true) << c.tool << " " << c.args.dump() << ": " << got.dump();
        EXPECT_NE(got["content"][0]["text"].get<std::string>().find(c.why), std::string::npos) << got.dump();
    }
    // The share itself works, and a search through it finds nothing of the
    // program's files, not even through a link.
    EXPECT_FALSE(call("write_file", {{"path", "notes.txt"}, {"content", "n"}}).contains("isError"));
    EXPECT_EQ(call("search_files", {{"contains", "shared_folders"}})["structuredContent"]["results"].dump(), "[]");
    EXPECT_EQ(call("list_databases", {{"connection", "evil"}})["isError"], true);

    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(scratch::read(home / ".config/Quilvane/settings.json"), settings);
    EXPECT_EQ(scratch::read(home / "mine/conn.json"), "[]");
    EXPECT_FALSE(fs::exists(home / "mine/conn.json.bak"));
    EXPECT_FALSE(fs::exists(home / "elsewhere"));
    EXPECT_EQ(scratch::read(home / ".ssh/authorized_keys"), "ssh-ed25519 AAAA\n");
    EXPECT_EQ(scratch::read(home / ".pgpass"), "*:*:*:*:pw\n");
}

}  // namespace
