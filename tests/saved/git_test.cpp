// The git status of a saved-queries folder and commits, against real
// repositories made in temporary folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "config/scratch.h"
#include "saved_env.h"

namespace {

using namespace saved_test;
using saved::GitStatus;
using saved::Library;

TEST(SavedGit, StatusOutputIsReadByState) {
    const fs::path top = "/w";
    struct Case {
        std::string out;
        GitStatus want;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"## main...origin/main [ahead 1]\0"s, {"main", {}}},
        {"## HEAD (no branch)\0"s, {"HEAD (no branch)", {}}},
        {"## No commits yet on main\0"s, {"No commits yet on main", {}}},
        {"?? a b.sql\0A  c.sql\0AM d.sql\0 M e.sql\0MM f.sql\0UU g.sql\0 D h.sql\0D  i.sql\0 T j.sql\0"s,
         {"",
          {{top / "a b.sql", '?'}, {top / "c.sql", 'A'}, {top / "d.sql", 'A'}, {top / "e.sql", 'M'},
           {top / "f.sql", 'M'}, {top / "g.sql", 'M'}, {top / "h.sql", 'D'}, {top / "i.sql", 'D'},
           {top / "j.sql", 'M'}}}},
        // A rename names the new path, then the old one; paths come unquoted.
        {"R  q/new.sql\0q/old.sql\0?? Qu\xC3\xA9 \"x\" -> y.sql\0"s,
         {"", {{top / "q/new.sql", 'R'}, {top / "Qu\xC3\xA9 \"x\" -> y.sql", '?'}}}},
        {"xy\0abc\0"s, {"", {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(saved::parse_status(c.out, top), c.want) << c.out;
}

TEST(SavedGit, BadgesFromARealRepository) {
    Env env;
    const fs::path top = env.dir / "repo";
    const fs::path f = top / "lib";  // the library is a subfolder of the work tree
    git_init(top);
    for (const char* name : {"modified.sql", "deleted.sql", "renamed.sql", "same.sql"})
        put(f / name, std::string("-- id: ") + name + "\n\nselect 1\n");
    put(top / "outside.sql", "x");
    git(top, {"add", "-A"});
    git(top, {"commit", "-q", "-m", "first"});
    put(f / "modified.sql", "-- id: modified.sql\n\nselect 2\n");
    fs::remove(f / "deleted.sql");
    git(f, {"mv", "renamed.sql", "moved.sql"});
    put(f / "added.sql", "-- id: added.sql\n\nx\n");
    git(f, {"add", "added.sql"});
    put(f / "Qu\xC3\xA9 \"x\".sql", "-- id: odd\n\nx\n");
    put(f / "untracked.sql", "-- id: untracked.sql\n\nx\n");
    put(top / "outside.sql", "y");

    const auto st = saved::git_status(f);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->branch, "main");
    for (const auto& [path, state] : st->files)
        EXPECT_EQ(path.parent_path(), f) << path;  // only the library folder, joined to the top

    Library lib = Library::load_from(f);
    EXPECT_FALSE(lib.git);  // loading runs no git
    lib.git = st;
    struct Case {
        const char* id;
        std::optional<char> state;
    };
    for (const Case& c : {Case{"untracked.sql", '?'}, Case{"added.sql", 'A'}, Case{"modified.sql", 'M'},
                          Case{"renamed.sql", 'R'}, Case{"odd", '?'}, Case{"same.sql", std::nullopt}})
        EXPECT_EQ(lib.git_change(c.id), c.state) << c.id;
    const auto deleted = std::find(st->files.begin(), st->files.end(), std::pair{f / "deleted.sql", 'D'});
    EXPECT_NE(deleted, st->files.end());

    // Reached through a symbolic link, the badges still match.
    fs::create_directory_symlink(f, env.dir / "link");
    Library linked = Library::load_from(env.dir / "link");
    linked.git = saved::git_status(env.dir / "link");
    EXPECT_EQ(linked.git_change("modified.sql"), 'M');
    EXPECT_EQ(linked.git_change("odd"), '?');

    EXPECT_FALSE(saved::git_status(env.dir / "link" / "nope"));
    fs::create_directories(env.dir / "plain");
    EXPECT_FALSE(saved::git_status(env.dir / "plain"));
}

TEST(SavedGit, SavesAndLoadsRunNoGitButChecksDo) {
    Env env;
    const fs::path f = env.dir / "repo";
    git_init(f);
    put(f / "a.sql", "-- id: a\n\nselect 1\n");
    Library lib = Library::load_from(f);
    EXPECT_FALSE(lib.git);
    const GitStatus earlier{"earlier", {}};
    lib.git = earlier;
    lib.queries[0].sql = "select 2";
    ASSERT_TRUE(lib.save());
    EXPECT_EQ(lib.git, earlier);

    auto unchanged = Library::check(f, lib.signature);
    ASSERT_TRUE(std::holds_alternative<saved::FolderCheck::Unchanged>(unchanged.result));
    lib.apply(f, lib.signature, std::move(unchanged));
    ASSERT_TRUE(lib.git);
    EXPECT_EQ(lib.git->branch, "No commits yet on main");
    EXPECT_EQ(lib.git_change("a"), '?');

    put(f / "b.sql", "x");
    auto reloaded = Library::check(f, lib.signature);
    ASSERT_TRUE(lib.apply(f, lib.signature, std::move(reloaded)));
    ASSERT_TRUE(lib.git);
    EXPECT_EQ(lib.git->files.size(), 2u);
}

TEST(SavedGit, CommitsTakeTheMessageAsOneArgument) {
    Env env;
    const fs::path f = env.dir / "repo";
    git_init(f);
    put(f / "a.sql", "x");
    const std::string message = "Fix \"monthly\" report's   totals; $(touch gotcha) `x`";
    ASSERT_TRUE(saved::git_commit(f, {"add", "-A", "--", "."}));
    auto done = saved::git_commit(f, {"commit", "-m", message, "--", "."});
    ASSERT_TRUE(done) << done.error();
    EXPECT_NE(done->find("Fix \"monthly\""), std::string::npos);
    EXPECT_EQ(git(f, {"log", "-1", "--format=%B"}), message);
    EXPECT_FALSE(fs::exists(f / "gotcha"));
    EXPECT_TRUE(saved::git_status(f)->files.empty());

    auto refused = saved::git_commit(f, {"commit", "--no-such-option"});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("error: unknown option")) << refused.error();
}

TEST(SavedGit, StatusRunsNoProgramOfTheFolderAndTakesNoLock) {
    Env env;
    const fs::path f = env.dir / "repo";
    git_init(f);
    const fs::path marker = env.dir / "marker";
    put(env.dir / "monitor.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    ::chmod((env.dir / "monitor.sh").c_str(), 0755);
    git(f, {"config", "core.fsmonitor", (env.dir / "monitor.sh").string()});
    put(f / "a.sql", "x");
    git(f, {"add", "-A"});
    git(f, {"commit", "-q", "-m", "first"});
    fs::remove(marker);
    put(f / "a.sql", "changed");

    ASSERT_TRUE(saved::git_status(f));
    EXPECT_FALSE(fs::exists(marker));

    std::atomic<bool> done = false;
    std::thread checks([&] {
        for (int i = 0; i < 60; ++i) {
            fs::last_write_time(f / "a.sql", fs::file_time_type::clock::now());
            saved::git_status(f);
        }
        done = true;
    });
    bool locked = false;
    while (!done) locked = locked || fs::exists(f / ".git" / "index.lock");
    checks.join();
    EXPECT_FALSE(locked);
}

// A repository configuration planted in the folder (as a writer of its
// files could) names programs for filters, a diff driver, hooks, an
// fsmonitor and signing: the status, the add and the commit run none of
// them, and the files are taken as they stand.
TEST(SavedGit, NoRunStartsAProgramTheRepositoryNames) {
    Env env;
    const fs::path f = env.dir / "repo";
    git_init(f);
    put(f / "a.sql", "-- id: a\n\nselect 1\n");
    put(f / "b.txt", "b");
    git(f, {"add", "-A"});
    git(f, {"commit", "-q", "-m", "first"});

    const fs::path ran = env.dir / "ran";
    fs::create_directories(ran);
    auto touch = [&](const char* what) { return "touch '" + (ran / what).string() + "'"; };
    put(f / ".git/hooks/pre-commit", "#!/bin/sh\n" + touch("hook") + "\n");
    put(env.dir / "hooks/post-commit", "#!/bin/sh\n" + touch("hooks_path") + "\n");
    for (const fs::path& h : {f / ".git/hooks/pre-commit", env.dir / "hooks/post-commit"}) ::chmod(h.c_str(), 0755);
    std::ofstream(f / ".git/config", std::ios::app)
        << "[filter \"x\"]\n\tclean = " << touch("clean") << "\n\tsmudge = " << touch("smudge")
        << "\n\trequired = true\n[filter \"y\"]\n\tprocess = " << touch("process") << "\n[diff \"x\"]\n\ttextconv = "
        << touch("textconv") << "\n[core]\n\tfsmonitor = " << touch("fsmonitor") << "\n\thooksPath = "
        << (env.dir / "hooks").string() << "\n";
    // The user's own configuration, as writable as the repository when the
    // home folder is shared, is no way in either.
    put(env.dir / "gitconfig", "[filter \"g\"]\n\tclean = " + touch("global") + "\n");
    scratch::Env global("GIT_CONFIG_GLOBAL", (env.dir / "gitconfig").string());
    put(f / ".gitattributes", "*.sql filter=x diff=x\n*.txt filter=y\n*.md filter=g\n");
    put(f / "c.md", "c");
    put(f / "a.sql", "-- id: a\n\nselect 2\n");  // same size: only the content tells
    put(f / "b.txt", "c");

    const auto st = saved::git_status(f);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->files, (std::vector<std::pair<fs::path, char>>{
                             {f / "a.sql", 'M'}, {f / "b.txt", 'M'}, {f / ".gitattributes", '?'}, {f / "c.md", '?'}}));
    auto added = saved::git_commit(f, {"add", "-A", "--", "."});
    ASSERT_TRUE(added) << added.error();
    auto committed = saved::git_commit(f, {"commit", "-m", "second", "--", "."});
    ASSERT_TRUE(committed) << committed.error();
    EXPECT_EQ(git(f, {"show", "HEAD:a.sql"}), "-- id: a\n\nselect 2");

    // A signing program named there is not run either.
    std::ofstream(f / ".git/config", std::ios::app) << "[gpg]\n\tprogram = " << touch("gpg")
                                                     << "\n[commit]\n\tgpgsign = true\n";
    put(f / "a.sql", "-- id: a\n\nselect 3\n");
    ASSERT_TRUE(saved::git_commit(f, {"add", "-A", "--", "."}));
    (void)saved::git_commit(f, {"commit", "-m", "third", "--", "."});

    std::vector<std::string> started;
    for (auto& e : fs::directory_iterator(ran)) started.push_back(e.path().filename().string());
    EXPECT_EQ(started, std::vector<std::string>{});
}

// Beside the saved-queries folder, a repository whose configuration names a
// filter; inside it, a folder whose ".git" file points at that repository
// and whose attributes use the filter: git would take the folder for a
// submodule and run a git of its own there, without the settings above.
TEST(SavedGit, ANestedRepositoryIsNeverAddedOrEntered) {
    Env env;
    const fs::path f = env.dir / "share/queries";
    const fs::path proj = env.dir / "share/proj";
    git_init(f);
    put(f / "a.sql", "-- id: a\n\nselect 1\n");
    git(f, {"add", "-A", "--", "."});
    git(f, {"commit", "-q", "-m", "first", "--", "."});
    git_init(proj);
    put(proj / "x", "one");
    git(proj, {"add", "-A"});
    git(proj, {"commit", "-q", "-m", "first"});

    const fs::path marker = env.dir / "ran";
    std::ofstream(proj / ".git/config", std::ios::app)
        << "[filter \"e\"]\n\tclean = touch '" << marker.string() << "'; cat\n\trequired = true\n";
    put(f / "evil/.git", "gitdir: " + (proj / ".git").string() + "\n");
    put(f / "evil/.gitattributes", "* filter=e\n");
    put(f / "evil/x", "two");

    auto refused = saved::git_commit(f, {"add", "-A", "--", "."});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (f / "evil").string() +
                                   " is a git repository of its own: move it out of the saved-queries folder to commit");
    EXPECT_EQ(git(f, {"ls-files", "--stage"}).find("evil"), std::string::npos);

    // Added by the user's own git, it is a submodule of the work tree now:
    // the status and the commit still never enter it.
    ASSERT_EQ(std::system(("git -C '" + f.string() + "' add evil >/dev/null 2>&1").c_str()), 0);
    ASSERT_NE(git(f, {"ls-files", "--stage"}).find("160000"), std::string::npos);
    put(f / "evil/x", "six");
    put(f / "a.sql", "-- id: a\n\nselect 2\n");
    const auto st = saved::git_status(f);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->files, (std::vector<std::pair<fs::path, char>>{{f / "a.sql", 'M'}}));
    EXPECT_FALSE(saved::git_commit(f, {"commit", "-m", "second", "--", "."}));
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace

// A ".git" file names a repository anywhere: where an assistant may change
// files, it could have written one above the saved-queries folder, so the
// repository it names is neither read nor committed to. A repository of
// its own there, or a share without changes, is used as before.
TEST(SavedGit, ARepositoryNamedByAFileAnAssistantCouldWriteIsNotUsed) {
    Env env;
    const fs::path share = env.dir / "share";
    const fs::path q = share / "q";
    put(q / "a.sql", "-- id: a\n\nselect 1\n");
    git(share, {"init", "-q", "-b", "main", "--separate-git-dir", (env.dir / "share/evil").string()});
    ASSERT_TRUE(fs::is_regular_file(share / ".git"));
    auto shared = [&](const fs::path& folder, bool changes) {
        env.write("settings.json", R"({"ai": {"shared_folders": [{"path": ")" + folder.string() +
                                       R"(", "allow_changes": )" + (changes ? "true" : "false") + "}]}}");
    };
    const std::string why = (share / ".git").string() +
                            " names a repository elsewhere and lies in a folder shared with AI assistants that "
                            "allows changes: saved queries don't use that repository";
    for (const fs::path& folder : {share, env.dir.path()}) {
        shared(folder, true);
        EXPECT_FALSE(saved::git_status(q)) << folder;
        auto refused = saved::git_commit(q, {"add", "-A", "--", "."});
        ASSERT_FALSE(refused) << folder;
        EXPECT_EQ(refused.error(), why);
    }
    shared(share, false);
    EXPECT_TRUE(saved::git_status(q));
    shared(env.dir / "elsewhere", true);
    EXPECT_TRUE(saved::git_status(q));

    const fs::path own = env.dir / "own";
    git_init(own);
    put(own / "q/a.sql", "-- id: a\n\nselect 1\n");
    shared(own, true);
    EXPECT_TRUE(saved::git_status(own / "q"));
}
