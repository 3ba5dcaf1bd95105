// The gate between a tool's path and the disk: hostile and ordinary paths on
// a real tree, with nested, repeated, look-alike and missing shares.
#include <gtest/gtest.h>

#include "tree.h"

namespace {

using files_test::Tree;

TEST(Resolve, PathsAgainstSharedFolders) {
    Tree tr;
    tr.file("rw/sub/a.txt", "a");
    tr.file("rw/ro/r.txt", "r");
    tr.file("outside/secret.txt", "s");
    tr.file("abc/f", "f");
    tr.folder("ab");
    tr.link("rw/out_link", tr.t / "outside");
    tr.link("rw/in_link", tr.t / "rw/sub");
    tr.link("rw/to_ro", tr.t / "rw/ro");
    tr.link("rw/dangling", tr.t / "rw/nothing");
    scratch::Env home("HOME", tr.at("rw"));

    const std::string T = tr.t.string();
    const std::vector<files::SharedFolder> main = {
        {"  " + tr.at("missing"), true}, tr.share("rw", true), tr.share("rw/ro", false), tr.share("ab", true)};
    const std::vector<files::SharedFolder> gone = {tr.share("missing", true), {"", true}};
    const std::vector<files::SharedFolder> twice = {tr.share("rw", true), tr.share("rw", false)};
    const std::string none =
        "No folders are shared with AI assistants. The user can share one in Quilvane: Settings \u203a AI Engines "
        "\u203a Files.";
    auto outside = [&](const std::string& p) {
        return p + " isn't in a folder shared with AI assistants (shared: " + T + "/rw, " + T + "/rw/ro, " + T +
               "/ab)";
    };
    auto read_only = [&](const std::string& root) {
        return root + " is shared read-only. The user can allow changes in Quilvane: Settings \u203a AI Engines "
                      "\u203a Files.";
    };

    struct Case {
        const std::vector<files::SharedFolder>* folders;
        std::string path;
        bool change;
        std::string want;  // "=path|root" when it resolves, else the message
    };
    auto at = [&](const std::string& p, const std::string& root) { return "=" + T + "/" + p + "|" + T + "/" + root; };
    const std::vector<files::SharedFolder> empty;
    std::vector<Case> cases = {
        {&empty, "x", false, none},
        {&gone, "   ", false, none},
        {&main, " \t ", false, "path is required"},
        // Relative paths: under the first folder that exists.
        {&main, "sub/a.txt", false, at("rw/sub/a.txt", "rw")},
        {&main, "./sub/./a.txt", true, at("rw/sub/a.txt", "rw")},
        {&main, ".", false, at("rw", "rw")},
        {&main, "  ~/sub/a.txt  ", false, at("rw/sub/a.txt", "rw")},
        {&main, "new/deeper/f.txt", true, at("rw/new/deeper/f.txt", "rw")},
        {&main, "sub/a.txt/x", false, at("rw/sub/a.txt/x", "rw")},
        // "..": the system resolves it where folders exist; refused where they don't.
        {&main, "sub/../sub/a.txt", false, at("rw/sub/a.txt", "rw")},
        {&main, "sub/../../outside/secret.txt", false, outside(T + "/outside/secret.txt")},
        {&main, "..", false, outside(T)},
        {&main, "new/../x", true, "new/../x isn't a valid path"},
        {&main, "new/..", true, "new/.. isn't a valid path"},
        {&main, "new/../../../../etc/passwd", false, "new/../../../../etc/passwd isn't a valid path"},
        // Absolute paths, NUL bytes, the root, look-alike names, letter case.
        {&main, "/etc/passwd", false, outside("/etc/passwd")},
        {&main, "/", false, outside("/")},
        {&main, std::string("sub/a.txt\0/../../../outside/secret.txt", 38), false,
         std::string("sub/a.txt\0/../../../outside/secret.txt", 38) + " isn't a valid path"},
        {&main, T + "/abc/f", false, outside(T + "/abc/f")},
        {&main, T + "/ab/f", true, at("ab/f", "ab")},
        {&main, T + "/RW/sub/a.txt", false, outside(T + "/RW/sub/a.txt")},
        {&main, "RO/r.txt", true, at("rw/RO/r.txt", "rw")},
        // Links: followed, and the target must be shared.
        {&main, "out_link/secret.txt", false, outside(T + "/outside/secret.txt")},
        {&main, "out_link", false, outside(T + "/outside")},
        {&main, "out_link/new.txt", true, outside(T + "/outside/new.txt")},
        {&main, "in_link/a.txt", true, at("rw/sub/a.txt", "rw")},
        {&main, "to_ro/r.txt", true, read_only(T + "/rw/ro")},
        {&main, "dangling", false, "dangling: No such file or directory (os error 2)"},
        {&main, "dangling/x", true, "dangling/x: No such file or directory (os error 2)"},
        // Nested and repeated shares: the deepest, then the later one, decides.
        {&main, "ro/r.txt", false, at("rw/ro/r.txt", "rw/ro")},
        {&main, "ro/r.txt", true, read_only(T + "/rw/ro")},
        {&main, "ro", true, read_only(T + "/rw/ro")},
        {&main, "sub/a.txt", true, at("rw/sub/a.txt", "rw")},
        {&twice, "f", true, read_only(T + "/rw")},
        {&twice, "f", false, at("rw/f", "rw")},
    };
    for (const auto& c : cases) {
        auto r = files::resolve(*c.folders, c.path, c.change);
        std::string got = r ? "=" + r->path.string() + "|" + r->root.string() : r.error();
        EXPECT_EQ(got, c.want) << "path " << c.path << " change " << c.change;
    }
}

TEST(Resolve, RootsAndTheStoredList) {
    Tree tr;
    tr.folder("a");
    tr.link("l", tr.t / "a");
    scratch::Env home("HOME", tr.t.string());
    auto rs = files::roots({{" ~/l ", true}, tr.share("missing", true), {"~", true}, tr.share("a", false)});
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].path, tr.t / "a");
    EXPECT_TRUE(rs[0].allow_changes);
    EXPECT_EQ(rs[1].path, tr.t / "a");
    EXPECT_FALSE(rs[1].allow_changes);

    // Read from the settings file at every call: blanks dropped, the rest as stored.
    tr.file("s.json", R"({"ai": {"shared_folders": [{"path": " ~/a ", "allow_changes": true}, ["  ", true],
                         ["/nowhere", false]]}})");
    scratch::Env settings("QUILVANE_SETTINGS", tr.at("s.json"));
    EXPECT_EQ(files::shared(), (std::vector<files::SharedFolder>{{" ~/a ", true}, {"/nowhere", false}}));
    tr.file("s.json", R"({"ai": {"shared_folders": [{"path": "/p"}]}})");
    EXPECT_TRUE(files::shared().empty());
    auto none = files::call("read_file", {{"path", "x"}});
    ASSERT_TRUE(none && !*none);
    EXPECT_TRUE(none->error().starts_with("No folders are shared")) << none->error();
    EXPECT_FALSE(files::call("read_files", {{"path", "x"}}));
}

}  // namespace
