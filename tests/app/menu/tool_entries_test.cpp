// Entries that open a tool window this build doesn't have: disabled, and
// hovering one tells why, wherever the entry is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "support/app_harness.h"
#include "support/imgui_headless.h"

namespace {

std::string squeezed(std::string s) {
    std::erase(s, ' ');
    return s;
}

TEST(ToolEntries, HoveringADisabledEntryShowsWhy) {
    app_test::Env env;
    struct Case {
        const char* what;
        const char* open;        // clicked first (right-clicked when `menu` is set); none: nothing
        bool menu;
        const char* entry;       // the disabled entry to hover
        const char* window;      // where the entry is drawn
        const char* want;
    };
    const Case cases[] = {
        {"explorer menu", "Local", true, "Dump", "##Popup",
         "DuckDB files can't be dumped here: run EXPORT DATABASE 'folder' in a console (and IMPORT DATABASE to restore)."},
    };
    for (const Case& c : cases) {
        ui_test::Headless ui;
        app::QuilvaneApp a(std::make_shared<app::Context>());
        std::size_t i = a.new_tab("local", "memory", "c", "select 1");
        db::QueryOutcome o;
        db::ResultSet rs;
        rs.columns = {"n"};
        rs.rows = db::Rows(1);
        rs.rows.begin_row();
        rs.rows.add_cell("1");
        o.result = std::move(rs);
        a.tabs[i].outcome = std::move(o);
        a.tabs[i].grid.reset(&*a.tabs[i].outcome->result);
        auto draw = [&] { a.ui(); };
        ui.frames(3, draw);
        if (c.open) {
            auto at = ui_test::find_text(c.open, c.menu ? "explorer" : "##MainMenuBar");
            ASSERT_TRUE(at) << c.what << ": no " << c.open;
            ui.click(*at, draw, c.menu ? 1 : 0);
            ui.frames(2, draw);
        }
        auto at = ui_test::find_text(c.entry, c.window);
        ASSERT_TRUE(at) << c.what << ": no " << c.entry;
        ui.move(*at, draw);
        ui.frames(2, draw);
        EXPECT_EQ(ui_test::tooltip_text(), squeezed(c.want)) << c.what << ": " << c.entry;
        // A click on it does nothing else.
        a.status = "Ready";
        ui.click(*at, draw);
        ui.frames(2, draw);
        EXPECT_EQ(a.status, "Ready") << c.what;
    }
}

// The panels that stand where a missing tool would be say so too.
TEST(ToolEntries, PanelsOfMissingToolsSayWhy) {
    app_test::Env env;
    struct Case {
        menu::Command shows;
        const char* window;
        const char* want;
    };
    const Case cases[] = {
        // The assistant is built: its panel asks for an engine instead.
        {menu::Command::ToggleAiPanel, "ai_panel", "No AI is set up yet."},
    };
    for (const Case& c : cases) {
        ui_test::Headless ui;
        app::QuilvaneApp a(std::make_shared<app::Context>());
        auto draw = [&] { a.ui(); };
        a.execute(c.shows);
        ui.frames(3, draw);
        EXPECT_TRUE(ui_test::find_text(c.want, c.window)) << menu::name(c.shows);
    }
}

}  // namespace
