// The application with its saved queries in a folder: saving writes the
// file and brings its git badge, outside edits come back within a check,
// Commit runs in the background, the setting moves the library, and the
// start page lists what the panel lists.
#include <gtest/gtest.h>
#include <imgui.h>

#include <fstream>

#include "db/credentials.h"
#include "saved/saved_env.h"
#include "settings.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using BK = saved::BrowserAction::Kind;
using saved_test::git;
using saved_test::put;
using saved_test::slurp;

struct FolderApp {
    app_test::Env env;
    fs::path folder;
    ui_test::Headless ui;
    std::unique_ptr<app::QuilvaneApp> a;

    explicit FolderApp(bool folder_mode, bool with_git = true) {
        folder = env.dir / "queries";
        if (with_git) saved_test::git_init(folder);
        else fs::create_directories(folder);
        if (folder_mode) env.write("settings.json", "{\"queries_folder\": \"" + folder.string() + "\"}");
        a = std::make_unique<app::QuilvaneApp>(std::make_shared<app::Context>());
    }
    ~FolderApp() { a.reset(); }
    saved::Library& lib() { return a->saved_queries(); }
    void frame() { ui.frame([&] { a->ui(); }); }
    template <class P>
    bool pump(P pred, std::chrono::milliseconds within = 1min) {
        return app_test::pump(*a, ui, pred, within);
    }
    // Saves the text of a new console under that name through the dialog.
    std::string save(const std::string& name, const std::string& sql) {
        a->new_tab("", "", "Console", sql);
        a->save_query();
        EXPECT_TRUE(a->save_query_slot);
        if (!a->save_query_slot) return {};
        a->save_query_slot->dialog.query.name = name;
        frame();  // laid out unseen
        frame();
        auto p = ui_test::find_text("Save", "Save Query###save_query/");
        EXPECT_TRUE(p);
        if (p) ui.click(*p, [&] { a->ui(); });
        EXPECT_FALSE(a->save_query_slot);
        return lib().queries.empty() ? std::string() : lib().queries[0].id;
    }
};

TEST(SavedFolder, SaveWritesTheFileAndOutsideEditsReloadWithinACheck) {
    FolderApp f(true);
    const std::string id = f.save("Answer", "select 42");
    const std::string text = slurp(f.folder / "Answer.sql");
    EXPECT_TRUE(text.starts_with("-- name: Answer\n")) << text;
    EXPECT_NE(text.find("\n\nselect 42\n"), std::string::npos) << text;
    // The git status follows the save: the file is new to git.
    ASSERT_TRUE(f.pump([&] { return f.lib().git_change(id) == '?'; }));
    f.a->sidebar = app::Sidebar::Saved;
    f.a->sidebar_width = 600;
    f.frame();
    EXPECT_TRUE(ui_test::find_text("new", "explorer"));
    EXPECT_TRUE(ui_test::find_text("1 change", "explorer"));

    put(f.folder / "Answer.sql", "-- name: Answer\n-- id: " + id + "\n\nselect 43\n");
    ASSERT_TRUE(f.pump([&] { return !f.lib().queries.empty() && f.lib().queries[0].sql == "select 43"; }));
    EXPECT_EQ(f.a->status, "Saved queries changed in their folder: reloaded");
    f.frame();
    EXPECT_TRUE(ui_test::find_text("Answer", "explorer"));
}

// Commit runs git on the blocking pool: the frame goes on while git waits
// for the branch's lock, and the answer lands in the status line. (A hook
// can't hold it: the program's git runs start none of the folder's.)
TEST(SavedFolder, CommitRunsInTheBackgroundAndReportsGit) {
    struct Case {
        std::string lock;  // what the test does with the branch's lock
        std::string status_prefix;
        bool committed;
    };
    for (const Case& c : {Case{"released", "[main (root-commit) ", true},
                          Case{"held", "Git commit failed: fatal: cannot lock ref 'HEAD'", false}}) {
        FolderApp f(true);
        // git waits for a held ref lock this long (a minute) before it gives up.
        if (c.committed) git(f.folder, {"config", "core.filesRefLockTimeout", "60000"});
        const fs::path lock = f.folder / ".git/refs/heads/main.lock";
        f.save("Report", "select 1");
        put(lock, "");
        f.a->status = "Ready";
        f.a->saved_action({BK::Commit, "Add \"the\" report"});
        EXPECT_EQ(f.a->status, "Ready") << c.lock;  // not waited for
        if (c.committed) fs::remove(lock);
        ASSERT_TRUE(f.pump([&] { return f.a->status != "Ready"; })) << c.lock;
        EXPECT_TRUE(f.a->status.starts_with(c.status_prefix)) << f.a->status;
        fs::remove(lock);
        auto log = saved::git_commit(f.folder, {"log", "-1", "--format=%s"});
        EXPECT_EQ(log.value_or(""), c.committed ? "Add \"the\" report" : "") << c.lock;
        if (c.committed) {
            ASSERT_TRUE(f.lib().git);
            EXPECT_TRUE(f.lib().git->files.empty());
        }
    }
}

TEST(SavedFolder, TheSettingMovesTheLibraryAndShowFolderOpensIt) {
    FolderApp f(false, false);
    f.lib().queries = {saved::SavedQuery::make_default()};
    f.lib().queries[0].name = "Moved";
    ASSERT_TRUE(f.lib().save());
    f.a->settings->queries_folder = f.folder.string();
    f.a->settings_changed();
    EXPECT_EQ(f.a->status, "Saved queries are now .sql files in " + db::credentials::tilde(f.folder) + " (1 moved there)");
    EXPECT_EQ(f.lib().folder, f.folder);
    EXPECT_TRUE(fs::exists(f.folder / "Moved.sql"));
    EXPECT_EQ(settings::Settings::load().queries_folder, f.folder.string());

    std::vector<std::string> opened;
    f.a->folder_opener = [&](const std::string& p) -> std::expected<void, std::string> {
        opened.push_back(p);
        if (opened.size() > 1) return std::unexpected(std::string("no file manager"));
        return {};
    };
    f.a->saved_action({BK::ShowFolder, ""});
    EXPECT_EQ(opened, std::vector<std::string>{f.folder.string()});
    f.a->saved_action({BK::ShowFolder, ""});
    EXPECT_EQ(f.a->status, "Could not show the folder: no file manager");

    f.a->settings->queries_folder = "  ";
    f.a->settings_changed();
    EXPECT_EQ(f.a->status, "Saved queries are kept in Quilvane again (0 moved back)");
    EXPECT_EQ(f.lib().folder, std::nullopt);

    // The local-time switch is applied after the move, so its text is the one left.
    f.a->settings->queries_folder = f.folder.string();
    f.a->settings->data.local_timestamps = true;
    f.a->settings_changed();
    EXPECT_EQ(f.lib().folder, f.folder);
    EXPECT_EQ(f.a->status, "Timestamps will be shown in local time (re-run queries to refresh)");
}

TEST(SavedFolder, StartPageListsWhatThePanelLists) {
    app_test::Env env;
    env.write("saved_queries.json", R"([{"id":"a","name":"Alpha report","sql":"select 1","updated":2},
                                        {"id":"b","name":"Beta report","sql":"select 2","updated":1}])");
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    a.sidebar = app::Sidebar::Saved;
    ui.frames(2, [&] { a.ui(); });
    for (const char* name : {"Alpha report", "Beta report"}) {
        EXPECT_TRUE(ui_test::find_text(name, "workspace")) << name;
        EXPECT_TRUE(ui_test::find_text(name, "explorer")) << name;
    }
}

}  // namespace
