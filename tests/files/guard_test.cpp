// The program's own files and the credential files it reads, judged by the
// file itself: another name for one of them (a hard link made inside a
// writable share) reaches neither its content nor its inode, and a change
// through any name never writes into an inode that another name shares.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "tree.h"

namespace {

namespace fs = std::filesystem;
using files::Json;
using files_test::err;
using files_test::ok;
using files_test::Tree;

struct HomeTree {
    Tree tr;
    fs::path home = tr.t / "home";
    scratch::Env h{"HOME", home.string()};
    scratch::Env x{"XDG_CONFIG_HOME", std::nullopt};
    scratch::Env s{"QUILVANE_SETTINGS", std::nullopt};
    scratch::Env c{"QUILVANE_CONFIG", (tr.t / "cfg/conn.json").string()};
    scratch::Env q{"QUILVANE_QUERIES", std::nullopt};
    std::vector<files::SharedFolder> share = {tr.share("share", true)};

    void hard_link(const fs::path& target, std::string_view name) const {
        fs::create_hard_link(target, tr.t / "share" / name);
    }
};

// Runs `body` in a child with a mount namespace of its own, where each
// (folder, onto) pair is bind-mounted first; what the body says comes back
// through a pipe, one line each. `skipped` holds why where this machine
// gives no mount namespace.
struct Said {
    std::vector<std::string> lines;
    std::string skipped;
};

using Say = std::function<void(const std::string&)>;

Said in_own_mounts(const std::vector<std::pair<fs::path, fs::path>>& binds, const std::function<void(const Say&)>& body) {
    int out[2];
    if (::pipe(out) != 0) return {.skipped = std::strerror(errno)};
    const pid_t child = ::fork();
    if (child < 0) return {.skipped = std::strerror(errno)};
    if (child == 0) {
        ::close(out[0]);
        Say say = [&](const std::string& line) { (void)!::write(out[1], (line + "\n").data(), line.size() + 1); };
        bool mounted = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        for (const auto& [folder, onto] : binds)
            mounted = mounted && ::mount(folder.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (!mounted)
            say("SKIP " + std::string(std::strerror(errno)));
        else
            body(say);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (text.starts_with("SKIP ")) return {.skipped = text.substr(5)};
    Said said;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) said.lines.push_back(line);
    return said;
}

bool guarded(const std::string& said) {
    return said.find("holds credentials Quilvane reads") != std::string::npos ||
           said.find("is one of Quilvane's own files") != std::string::npos;
}

TEST(FileGuard, HardLinksToGuardedFilesAreRefused) {
    HomeTree ht;
    auto& tr = ht.tr;
    const std::string settings = R"({"ai": {"shared_folders": [{"path": "/x", "allow_changes": false}]}})";
    tr.file("home/.config/Quilvane/settings.json", settings);
    tr.file("home/.config/Quilvane/themes/dark.json", "{\"theme\": 1}");
    tr.file("home/.config/Quilvane/a/b/c/deep.json", "{}");
    tr.file("cfg/conn.json", "[]");
    tr.file("cfg/conn.json.bak", "[]");
    tr.file("home/.pgpass", "*:*:*:*:pw\n");
    tr.file("home/.ssh/authorized_keys", "ssh-ed25519 AAAA\n");
    tr.folder("share");
    ht.hard_link(ht.home / ".config/Quilvane/settings.json", "s.json");
    ht.hard_link(ht.home / ".config/Quilvane/themes/dark.json", "t.json");
    ht.hard_link(ht.home / ".config/Quilvane/a/b/c/deep.json", "deep.json");
    ht.hard_link(tr.t / "cfg/conn.json", "c.json");
    ht.hard_link(tr.t / "cfg/conn.json.bak", "c.bak");
    ht.hard_link(ht.home / ".pgpass", "p");
    ht.hard_link(ht.home / ".ssh/authorized_keys", "k");

    const std::string own = "is one of Quilvane's own files";
    const std::string creds = "holds credentials Quilvane reads";
    struct Case {
        std::string tool;
        Json args;
        std::string why;
    };
    const std::string widened = R"({"ai": {"shared_folders": [{"path": "/", "allow_changes": true}]}})";
    const std::vector<Case> cases = {
        {"read_file", {{"path", "s.json"}}, own},
        {"read_file", {{"path", "t.json"}}, own},
        {"read_file", {{"path", "deep.json"}}, own},
        {"read_file", {{"path", "c.bak"}}, own},
        {"file_info", {{"path", "c.json"}}, own},
        {"write_file", {{"path", "s.json"}, {"content", widened}, {"mode", "overwrite"}}, own},
        {"write_file", {{"path", "c.json"}, {"content", "x"}, {"mode", "append"}}, own},
        {"write_file", {{"path", "p"}, {"content", "x"}, {"mode", "overwrite"}}, creds},
        {"write_file", {{"path", "k"}, {"content", "x"}, {"mode", "append"}}, creds},
        {"delete_path", {{"path", "p"}}, creds},
        {"move_path", {{"from", "s.json"}, {"to", "moved.json"}}, own},
    };
    for (const auto& c : cases) {
        std::string got = err(ht.share, c.tool, c.args);
        EXPECT_NE(got.find(c.why), std::string::npos) << c.tool << " " << c.args.dump() << ": " << got;
    }
    // Listed by name, never searched into.
    auto found = ok(ht.share, "search_files", {{"contains", "shared_folders"}});
    EXPECT_EQ(found["results"].dump(), "[]");
    EXPECT_EQ(ok(ht.share, "search_files", {{"name", "*.json"}})["results"].dump(), "[]");

    EXPECT_EQ(scratch::read(ht.home / ".config/Quilvane/settings.json"), settings);
    EXPECT_EQ(scratch::read(tr.t / "cfg/conn.json"), "[]");
    EXPECT_EQ(scratch::read(ht.home / ".pgpass"), "*:*:*:*:pw\n");
    EXPECT_EQ(scratch::read(ht.home / ".ssh/authorized_keys"), "ssh-ed25519 AAAA\n");
    EXPECT_TRUE(fs::exists(tr.t / "share/p"));
    EXPECT_FALSE(fs::exists(tr.t / "share/moved.json"));
}

// A file of the share with a second name elsewhere: overwriting or appending
// gives the share's name a file of its own, and the other name keeps its
// content, while the file's permission bits are kept.
TEST(FileGuard, ChangesNeverWriteIntoASharedInode) {
    HomeTree ht;
    auto& tr = ht.tr;
    tr.file("elsewhere/a.txt", "alpha");
    tr.file("elsewhere/b.txt", "beta");
    tr.folder("share");
    ::chmod(tr.at("elsewhere/b.txt").c_str(), 0640);
    ht.hard_link(tr.t / "elsewhere/a.txt", "a.txt");
    ht.hard_link(tr.t / "elsewhere/b.txt", "b.txt");

    ok(ht.share, "write_file", {{"path", "a.txt"}, {"content", "new"}, {"mode", "overwrite"}});
    auto appended = ok(ht.share, "write_file", {{"path", "b.txt"}, {"content", "+more"}, {"mode", "append"}});
    EXPECT_EQ(appended["bytes"], 5);
    EXPECT_EQ(scratch::read(tr.t / "share/a.txt"), "new");
    EXPECT_EQ(scratch::read(tr.t / "share/b.txt"), "beta+more");
    EXPECT_EQ(scratch::read(tr.t / "elsewhere/a.txt"), "alpha");
    EXPECT_EQ(scratch::read(tr.t / "elsewhere/b.txt"), "beta");
    struct stat st{};
    ASSERT_EQ(::stat(tr.at("share/b.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_nlink, 1u);
    // A file its owner made read-only stays so, although the folder would
    // let its name be replaced.
    tr.file("share/ro.txt", "keep");
    ::chmod(tr.at("share/ro.txt").c_str(), 0444);
    ::chmod(tr.at("share").c_str(), 0777);
    scratch::open_to_all(tr.t);
    auto denied = scratch::as_unprivileged(
        [&] { return err(ht.share, "write_file", {{"path", "ro.txt"}, {"content", "x"}, {"mode", "overwrite"}}); });
    ASSERT_TRUE(denied);
    EXPECT_EQ(*denied, tr.at("share/ro.txt") + ": Permission denied (os error 13)");
    EXPECT_EQ(scratch::read(tr.t / "share/ro.txt"), "keep");
    fs::remove(tr.t / "share/ro.txt");

    // Nothing is left beside the files.
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(tr.t / "share")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A saved-queries folder inside a writable share, in a git work tree: the
// repository's configuration and attributes are the program's own, since
// its own git runs read them, while the query files stay the user's to
// share.
TEST(FileGuard, TheSavedQueriesRepositoryIsGuarded) {
    HomeTree ht;
    auto& tr = ht.tr;
    tr.file("share/top/.git/config", "[core]\n");
    tr.file("share/top/.git/hooks/pre-commit", "#!/bin/sh\n");
    tr.file("share/top/.gitattributes", "");
    tr.file("share/top/queries/a.sql", "select 1\n");
    tr.file("share/other/.git/config", "[core]\n");
    tr.file("home/.config/Quilvane/settings.json",
            R"({"queries_folder": "~/../share/top/queries/", "ai": {"shared_folders": []}})");
    ht.hard_link(tr.t / "share/top/.git/config", "config-link");

    const std::string own = "Quilvane's own files";
    struct Case {
        std::string tool;
        Json args;
    };
    const std::vector<Case> refused = {
        {"write_file", {{"path", "top/.git/config"}, {"content", "[filter \"x\"]\n"}, {"mode", "append"}}},
        {"write_file", {{"path", "top/.git/hooks/post-commit"}, {"content", "#!/bin/sh\n"}}},
        {"write_file", {{"path", "top/.gitattributes"}, {"content", "* filter=x\n"}, {"mode", "overwrite"}}},
        {"write_file", {{"path", "top/queries/.gitattributes"}, {"content", "* filter=x\n"}}},
        {"read_file", {{"path", "top/.git/config"}}},
        {"read_file", {{"path", "config-link"}}},
        {"write_file", {{"path", "config-link"}, {"content", "x"}, {"mode", "append"}}},
        {"delete_path", {{"path", "top/.git/hooks/pre-commit"}}},
        {"move_path", {{"from", "top/.git"}, {"to", "elsewhere"}}},
        // git's names anywhere below the saved-queries folder: a nested
        // repository, its attributes, submodules, made or moved in.
        {"write_file", {{"path", "top/queries/evil/.git"}, {"content", "gitdir: ../../other/.git\n"}}},
        {"write_file", {{"path", "top/queries/evil/.gitattributes"}, {"content", "* filter=e\n"}}},
        {"write_file", {{"path", "top/queries/deep/er/.git/config"}, {"content", "[core]\n"}}},
        {"write_file", {{"path", "top/.gitmodules"}, {"content", "[submodule \"e\"]\n"}}},
        {"write_file", {{"path", "top/queries/.gitmodules"}, {"content", "[submodule \"e\"]\n"}}},
        {"create_folder", {{"path", "top/queries/evil/.git"}}},
        {"move_path", {{"from", "other"}, {"to", "top/queries/other"}}},
        {"move_path", {{"from", "other/.git"}, {"to", "top/queries/sub/.git"}}},
    };
    for (const auto& c : refused) {
        std::string got = err(ht.share, c.tool, c.args);
        EXPECT_NE(got.find(own), std::string::npos) << c.tool << " " << c.args.dump() << ": " << got;
    }
    EXPECT_EQ(scratch::read(tr.t / "share/top/.git/config"), "[core]\n");
    EXPECT_FALSE(fs::exists(tr.t / "share/top/queries/.gitattributes"));
    EXPECT_FALSE(fs::exists(tr.t / "share/top/queries/evil"));
    EXPECT_FALSE(fs::exists(tr.t / "share/top/queries/other"));
    EXPECT_TRUE(fs::exists(tr.t / "share/other/.git/config"));
    // The queries and other repositories are the share's.
    EXPECT_EQ(err(ht.share, "write_file", {{"path", "top/queries/b.sql"}, {"content", "select 2\n"}}), "");
    EXPECT_EQ(err(ht.share, "read_file", {{"path", "other/.git/config"}}), "");
    EXPECT_EQ(err(ht.share, "move_path", {{"from", "top/queries/b.sql"}, {"to", "top/queries/c.sql"}}), "");
}

// What a change makes, renames or removes lands in a folder reached one
// name at a time and judged by its inode: another name for a guarded
// folder (a bind mount in a share) is that folder, and a link swapped into
// the middle of the path is not followed.
TEST(FileGuard, NewNamesAreNeverMadeInAGuardedFolder) {
    HomeTree ht;
    auto& tr = ht.tr;
    tr.file("home/.config/Quilvane/settings.json", "{}");
    tr.file("home/.config/Quilvane/themes/dark.json", "{}");
    tr.folder("home/.ssh");
    tr.folder("share/ssh");
    tr.folder("share/cfg");
    tr.file("share/key.pub", "ssh-ed25519 AAAA x\n");
    const fs::path ssh = ht.home / ".ssh", cfg = ht.home / ".config/Quilvane";

    const std::vector<std::pair<std::string, Json>> calls = {
        {"write_file", {{"path", "ssh/authorized_keys"}, {"content", "ssh-ed25519 AAAA x\n"}}},
        {"write_file", {{"path", "cfg/new.json"}, {"content", "{}"}}},
        {"write_file", {{"path", "cfg/themes/evil.json"}, {"content", "{}"}}},
        {"write_file", {{"path", "ssh/sub/authorized_keys"}, {"content", "x"}}},
        {"create_folder", {{"path", "ssh/made"}}},
        {"create_folder", {{"path", "cfg/themes/made"}}},
        {"move_path", {{"from", "key.pub"}, {"to", "ssh/authorized_keys"}}},
        {"delete_path", {{"path", "cfg/themes/dark.json"}}},
    };
    auto said = in_own_mounts({{ssh, tr.at("share/ssh")}, {cfg, tr.at("share/cfg")}}, [&](const Say& say) {
        for (const auto& [tool, args] : calls) say(tool + " " + args.dump() + ": " + err(ht.share, tool, args));
    });
    if (!said.skipped.empty()) GTEST_SKIP() << "no mount namespace here: " << said.skipped;
    ASSERT_EQ(said.lines.size(), calls.size());
    for (const auto& line : said.lines) EXPECT_TRUE(guarded(line)) << line;
    std::vector<std::string> made;
    for (const fs::path& folder : {ssh, cfg, cfg / "themes"})
        for (auto& e : fs::directory_iterator(folder)) made.push_back(e.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"dark.json", "settings.json", "themes"}));
}

TEST(FileGuard, ALinkSwappedIntoThePathIsNeverFollowed) {
    HomeTree ht;
    auto& tr = ht.tr;
    tr.folder("home/.ssh");
    tr.folder("share/d/.ssh");
    tr.file("share/key.pub", "ssh-ed25519 AAAA x\n");
    tr.link("share/swap", ht.home);
    // Another process's part: "d" is the folder and the link to the home
    // folder in turn, each swap one step, until the calls are done.
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        const std::string d = tr.at("share/d"), swap = tr.at("share/swap");
        while (!done) ::renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    });
    for (int i = 0; i < 2000; ++i) {
        (void)files::call_with(ht.share, "write_file",
                               {{"path", "d/.ssh/authorized_keys"}, {"content", "x\n"}, {"mode", "overwrite"}});
        (void)files::call_with(ht.share, "create_folder", {{"path", "d/.ssh/made"}});
        (void)files::call_with(ht.share, "move_path", {{"from", "key.pub"}, {"to", "d/.ssh/moved"}});
        (void)files::call_with(ht.share, "move_path", {{"from", "d/.ssh/moved"}, {"to", "key.pub"}});
    }
    done = true;
    swapper.join();
    EXPECT_TRUE(fs::is_empty(ht.home / ".ssh"));
}

}  // namespace

// The reading tools reach what they read the same way: with a folder in
// the middle of the path and a link to a folder outside the share swapped
// back and forth, no call ever answers with what the outside holds.
TEST(FileGuard, ReadsNeverFollowALinkSwappedIntoThePath) {
    HomeTree ht;
    auto& tr = ht.tr;
    tr.file("share/d/x.txt", "inside\n");
    tr.file("outside/x.txt", "outside secret\n");
    tr.file("outside/only-outside.txt", "outside secret\n");
    tr.link("share/swap", tr.t / "outside");
    const std::vector<files::SharedFolder> share = {tr.share("share", false)};
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        const std::string d = tr.at("share/d"), swap = tr.at("share/swap");
        while (!done) ::renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    });
    std::vector<std::string> reached;
    auto look = [&](std::string_view tool, const Json& args, auto outside) {
        auto r = files::call_with(share, tool, args);
        if (r && *r && outside(**r)) reached.push_back(std::string(tool) + " " + args.dump() + ": " + (*r)->dump());
    };
    auto says_secret = [](const Json& r) { return r.dump().find("secret") != std::string::npos; };
    for (int i = 0; i < 1000 && reached.size() < 5; ++i) {
        look("read_file", {{"path", "d/x.txt"}}, says_secret);
        look("read_file", {{"path", "d/only-outside.txt"}}, [](const Json&) { return true; });
        look("list_directory", {{"path", "d"}},
             [](const Json& r) { return r.dump().find("only-outside") != std::string::npos; });
        look("search_files", {{"path", "d"}, {"contains", "secret"}},
             [](const Json& r) { return !r["results"].empty(); });
        // The outside file is the longer one.
        look("file_info", {{"path", "d/x.txt"}}, [](const Json& r) { return r["size"] != 7; });
        look("file_info", {{"path", "d/only-outside.txt"}}, [](const Json&) { return true; });
    }
    done = true;
    swapper.join();
    EXPECT_TRUE(reached.empty()) << ::testing::PrintToString(reached);
}

// The home folder bind-mounted inside a share: a credential file that isn't
// there yet, or a folder on the way to one, is never made through it, at
// whatever depth it lies, nor a repository above the saved-queries folder,
// while other new names are.
TEST(FileGuard, CredentialNamesAreNeverMadeThroughAnotherNameForHome) {
    HomeTree ht;
    auto& tr = ht.tr;
    tr.folder("home/.config");
    tr.folder("home/.oracle");
    tr.folder("home/q");
    tr.file("home/.config/Quilvane/settings.json", R"({"queries_folder": "~/q", "ai": {"shared_folders": []}})");
    tr.folder("share/h");
    tr.file("share/key.txt", "x\n");
    const std::vector<std::pair<std::string, Json>> refused = {
        {"write_file", {{"path", "h/.pgpass"}, {"content", "*:*:*:*:pw\n"}}},
        {"write_file", {{"path", "h/.my.cnf"}, {"content", "[client]\n"}, {"mode", "overwrite"}}},
        {"write_file", {{"path", "h/.mylogin.cnf"}, {"content", "x"}, {"mode", "append"}}},
        {"write_file", {{"path", "h/.snowflake/connections.toml"}, {"content", "[a]\n"}}},
        {"write_file", {{"path", "h/.config/snowflake/config.toml"}, {"content", "[a]\n"}}},
        {"write_file", {{"path", "h/.oracle/network/admin/tnsnames.ora"}, {"content", "a=\n"}}},
        {"write_file", {{"path", "h/.ssh/authorized_keys"}, {"content", "x\n"}}},
        {"create_folder", {{"path", "h/.snowflake"}}},
        {"create_folder", {{"path", "h/.oracle/network"}}},
        {"create_folder", {{"path", "h/.config/Quilvane/x"}}},
        {"move_path", {{"from", "key.txt"}, {"to", "h/.pgpass"}}},
        // A repository above the saved-queries folder ~/q.
        {"write_file", {{"path", "h/.git"}, {"content", "gitdir: /elsewhere\n"}}},
        {"create_folder", {{"path", "h/q/.git"}}},
    };
    auto said = in_own_mounts({{ht.home, tr.at("share/h")}}, [&](const Say& say) {
        for (const auto& [tool, args] : refused) say(tool + " " + args.dump() + ": " + err(ht.share, tool, args));
        say("allowed: " + err(ht.share, "write_file", {{"path", "h/notes/a.txt"}, {"content", "a\n"}}));
    });
    if (!said.skipped.empty()) GTEST_SKIP() << "no mount namespace here: " << said.skipped;
    ASSERT_EQ(said.lines.size(), refused.size() + 1);
    for (std::size_t i = 0; i < refused.size(); ++i) EXPECT_TRUE(guarded(said.lines[i])) << said.lines[i];
    EXPECT_EQ(said.lines.back(), "allowed: ");
    std::vector<std::string> made;
    for (auto& e : fs::recursive_directory_iterator(ht.home))
        made.push_back(e.path().lexically_relative(ht.home).string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{".config", ".config/Quilvane", ".config/Quilvane/settings.json",
                                              ".oracle", "notes", "notes/a.txt", "q"}));
}

// A ".git" in any folder from the saved-queries folder up to its work
// tree's top (or to the root outside one) would be the repository git finds
// first: made by the tools it is refused as one below the folder is, while
// one beside the way stays the share's.
TEST(FileGuard, ARepositoryAboveTheSavedQueriesIsRefused) {
    HomeTree ht;
    auto& tr = ht.tr;
    tr.file("share/a/q/x.sql", "select 1\n");
    tr.file("share/w/.git/config", "[core]\n");
    tr.file("share/w/m/q/x.sql", "select 1\n");
    tr.file("share/evil/HEAD", "ref: refs/heads/main\n");
    const std::string own = "Quilvane's own files";
    struct Setup {
        std::string queries;
        std::vector<std::pair<std::string, Json>> refused;
        std::vector<std::pair<std::string, Json>> allowed;
    };
    const std::string gitdir = "gitdir: " + tr.at("share/evil") + "\n";
    const std::vector<Setup> setups = {
        {"a/q",
         {{"write_file", {{"path", "a/.git"}, {"content", gitdir}}},
          {"write_file", {{"path", ".git"}, {"content", gitdir}}},
          {"write_file", {{"path", "a/.git/HEAD"}, {"content", "ref: refs/heads/main\n"}}},
          {"create_folder", {{"path", "a/.git"}}},
          {"write_file", {{"path", "a/.gitattributes"}, {"content", "* filter=e\n"}}},
          {"move_path", {{"from", "evil"}, {"to", "a/.git"}}}},
         {{"write_file", {{"path", "b/.git"}, {"content", gitdir}}},
          {"write_file", {{"path", "a/q/y.sql"}, {"content", "select 2\n"}}}}},
        {"w/m/q",
         {{"write_file", {{"path", "w/m/.git"}, {"content", gitdir}}},
          {"create_folder", {{"path", "w/m/q/.git"}}}},
         {{"write_file", {{"path", "w/n/.git"}, {"content", gitdir}}}}},
    };
    for (const auto& s : setups) {
        tr.file("home/.config/Quilvane/settings.json",
                R"({"queries_folder": ")" + tr.at("share/" + s.queries) + R"(", "ai": {"shared_folders": []}})");
        for (const auto& [tool, args] : s.refused) {
            std::string got = err(ht.share, tool, args);
            EXPECT_NE(got.find(own), std::string::npos)
                << s.queries << ": " << tool << " " << args.dump() << ": " << got;
        }
        for (const auto& [tool, args] : s.allowed)
            EXPECT_EQ(err(ht.share, tool, args), "") << s.queries << ": " << tool << " " << args.dump();
    }
    EXPECT_FALSE(fs::exists(tr.t / "share/.git"));
    EXPECT_FALSE(fs::exists(tr.t / "share/a/.git"));
    EXPECT_FALSE(fs::exists(tr.t / "share/w/m/.git"));
    EXPECT_TRUE(fs::exists(tr.t / "share/evil/HEAD"));
}
