// The guard dialog and the dry-run report drawn in headless frames: typing
// the name confirms, Escape cancels, and the report's set index stays in range.
#include <gtest/gtest.h>

#include "app/console.h"
#include "app/console_view.h"
#include "editor.h"
#include "console_testing.h"
#include "safety.h"
#include "settings.h"

namespace {

using config::Driver;
using config::Environment;
using console_test::Program;

TEST(ConsoleView, GuardDialogConfirmsOnlyTheTypedName) {
    Program p;
    p.add("postgres", Driver::Postgres, "prod", Environment::Production);
    std::size_t i = p.console("prod");
    std::string database = p.tab(i).database;
    auto draw = [&] { p.a().ui(); };

    p.a().run_tab_checked(i, "drop table if exists never_made", false);
    p.ui.frames(2, draw);
    p.ui.type("x" + database, draw);
    EXPECT_EQ(p.a().guard->typed, "x" + database);
    p.ui.key(ImGuiKey_Enter, draw);  // not the name: nothing happens
    ASSERT_TRUE(p.a().guard.has_value());
    EXPECT_FALSE(p.tab(i).running);

    p.a().guard->typed = database;
    p.ui.frames(2, draw);
    p.ui.key(ImGuiKey_Escape, draw);
    EXPECT_FALSE(p.a().guard.has_value());
    EXPECT_EQ(p.a().status, "Not run");
    EXPECT_EQ(p.tab(i).run, 0u);
    // The modal is gone too: it does not keep blocking the window.
    bool open = true;
    p.ui.frame([&] {
        p.a().ui();
        open = ImGui::IsPopupOpen("production_guard");
    });
    EXPECT_FALSE(open);

    p.a().run_tab_checked(i, "drop table if exists never_made", false);
    p.ui.frames(2, draw);
    p.ui.type(database, draw);
    p.ui.key(ImGuiKey_Enter, draw);
    EXPECT_FALSE(p.a().guard.has_value());
    ASSERT_TRUE(p.pump([&] { return !p.tab(i).running; }));
    EXPECT_EQ(p.tab(i).run, 1u);
    EXPECT_FALSE(p.tab(i).message) << *p.tab(i).message;
}

// While the guard is up it has the keys: what is typed then never reaches
// the console's editor behind it, also when the editor had the keyboard.
// A window that shows in the frame the guard first shows in (a message)
// leaves the program running, and the guard can be opened again.
TEST(ConsoleView, GuardKeepsTheKeysFromTheEditorBehind) {
    Program p;
    p.add("postgres", Driver::Postgres, "prod", Environment::Production);
    std::size_t i = p.console("prod");
    const std::string sql = "WITH d AS (DELETE FROM scratch RETURNING *) SELECT * FROM d";
    p.tab(i).editor = sql;
    auto draw = [&] { p.a().ui(); };
    editor::state(app::console::editor_id(p.tab(i).id)).focus_request = true;
    p.ui.frames(2, draw);

    for (int round = 0; round < 3; ++round) {
        p.a().run_tab_checked(i, sql, false);
        if (round > 0) p.a().dialogs.show({platform::Level::Info, "Note", "a message in the same frame", {"OK"}, {}});
        p.ui.frames(2, draw);
        ASSERT_TRUE(p.a().guard.has_value());
        p.ui.type("quilvane_test", draw);
        for (int k = 0; k < 3; ++k) p.ui.key(ImGuiKey_Backspace, draw);
        p.ui.key(ImGuiKey_Enter, draw);
        p.ui.key(ImGuiKey_A, draw, {.ctrl = true});
        p.ui.key(ImGuiKey_Delete, draw);
        EXPECT_EQ(p.tab(i).editor, sql);
        p.a().guard.reset();
        p.ui.frames(2, draw);
        while (!p.a().dialogs.empty()) p.a().dialogs.answer(0);
    }
    // With the guard gone, the editor has the keys again.
    p.ui.type("x", draw);
    EXPECT_EQ(p.tab(i).editor.size(), sql.size() + 1);
}

TEST(ConsoleView, DryRunViewKeepsTheSetInRange) {
    ui_test::Headless ui;
    safety::Report r;
    r.kind = safety::Kind::Update;
    db::ResultSet rs;
    rs.columns = {"a"};
    rs.rows.set_width(1);
    rs.rows.push_row({std::string_view("1")});
    r.before = rs;
    r.after = rs;
    r.after->more = true;
    std::size_t set = 5;
    grid::GridState g;
    app::workspace::DryAnswer answer{};
    ui.frame([&] {
        ImGui::Begin("w");
        answer = app::workspace::dry_run_view(r, set, g, settings::DataSettings{});
        app::workspace::env_tag(config::Environment::Staging, {200, 100, 0});
        ImGui::End();
    });
    EXPECT_EQ(set, 1u);
    EXPECT_EQ(answer, app::workspace::DryAnswer::None);
}

}  // namespace
