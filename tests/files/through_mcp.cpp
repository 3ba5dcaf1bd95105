// The file tools through `quilvane --mcp`: listed after the database tools,
// and each call answered as the same call in process answers it on the same
// tree, errors as "isError" results.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tree.h"

namespace {

namespace fs = std::filesystem;
using files::Json;

// `quilvane --mcp` with piped standard input and output.
class Server {
public:
    explicit Server(const std::vector<std::string>& env) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
            ::execl(QUILVANE_BIN, QUILVANE_BIN, "--mcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Server() {
        ::close(to_);
        ::close(from_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    // Sends one request and waits for its one reply line.
    Json ask(const Json& request) {
        std::string line = request.dump() + "\n";
        if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
        while (buf_.find('\n') == std::string::npos) {
            char b[65536];
            ssize_t n = ::read(from_, b, sizeof b);
            if (n <= 0) return {};
            buf_.append(b, static_cast<std::size_t>(n));
        }
        auto nl = buf_.find('\n');
        Json reply = Json::parse(buf_.substr(0, nl));
        buf_.erase(0, nl + 1);
        return reply;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buf_;
};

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

}  // namespace
