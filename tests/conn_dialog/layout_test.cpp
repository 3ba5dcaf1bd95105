// The dialog's page area holds still: a new dialog starts at the top of its
// page, a test's outcome appearing moves no field, and a change of engine
// leaves no outcome of the engine before.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "conn_dialog.h"
#include "support/imgui_headless.h"

namespace {

using config::Driver;
using conn_dialog::ConnDialog;

// Draws the dialog n times in a window of fixed place and size, so that two drawings can be
// compared. Each pass overwrites the action, so the caller gets the one from the last frame.
std::optional<conn_dialog::DialogAction> frame(ui_test::Headless& ui, ConnDialog& d, int n = 1) {
    std::optional<conn_dialog::DialogAction> action;
    ui.frames(n, [&] {
        // ImGui uses these two settings up at the next Begin, so they are repeated for each frame.
        ImGui::SetNextWindowPos(ImVec2(40, 40));
        ImGui::SetNextWindowSize(ImVec2(800, 520));
        ImGui::Begin("New Connection###conn_dialog");
        action = d.contents();
        ImGui::End();
    });
    return action;
}

// ImGui builds a child window's name from its parent's name, its own and an id, so the page area
// is found by a part of its name. The result is null when no active window matches.
ImGuiWindow* page_area() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::string_view(w->Name).find("##page") != std::string_view::npos) return w;
    return nullptr;
}

TEST(DialogLayout, ANewDialogStartsAtTheTopOfItsPage) {
    ui_test::Headless ui;
    auto c = config::ConnectionConfig::make_default();
    {
        // The inner scope destroys this dialog while the ImGui context in ui lives on. The second
        // dialog draws the same window names, so a scroll offset ImGui kept for them would carry
        // over to it.
        ConnDialog first(c, true);
        frame(ui, first, 3);
        ImGuiWindow* page = page_area();
        ASSERT_NE(page, nullptr);
        ASSERT_GT(page->ScrollMax.y, 0) << "the page must be taller than its area";
        ui.scroll(ImVec2(page->Pos.x + 100, page->Pos.y + 100), -20, [&] {
            ImGui::SetNextWindowPos(ImVec2(40, 40));
            ImGui::SetNextWindowSize(ImVec2(800, 520));
            ImGui::Begin("New Connection###conn_dialog");
            first.contents();
            ImGui::End();
        });
        frame(ui, first, 2);
        // Proves that the wheel really moved the page; otherwise the zeros expected below would
        // hold for any dialog.
        ASSERT_GT(page_area()->Scroll.y, 0);
    }
    ConnDialog second(c, true);
    frame(ui, second, 2);
    EXPECT_EQ(page_area()->Scroll.y, 0);
    // Another page starts at its top too.
    second.page = conn_dialog::Page::Options;
    frame(ui, second, 2);
    EXPECT_EQ(page_area()->Scroll.y, 0);
}

TEST(DialogLayout, AnOutcomeMovesNoField) {
    ui_test::Headless ui;
    ConnDialog d(config::ConnectionConfig::make_default(), true);
    frame(ui, d, 3);
    const std::string before = ui_test::drawn_layout("New Connection###conn_dialog/##page");
    // Two empty layouts would compare equal and let the loop below pass without checking anything.
    ASSERT_FALSE(before.empty());
    // Long enough that the message can't fit on one line of the 800 pixel wide window.
    const std::string long_failure(400, 'x');
    for (conn_dialog::TestOutcome o : {conn_dialog::TestOutcome{conn_dialog::Testing{}},
                                       conn_dialog::TestOutcome{conn_dialog::Connected{"PostgreSQL 16.2 · 3 database(s) visible"}},
                                       conn_dialog::TestOutcome{conn_dialog::TestFailed{"connection refused " + long_failure}}}) {
        d.test_outcome = o;
        frame(ui, d, 3);
        EXPECT_EQ(before, ui_test::drawn_layout("New Connection###conn_dialog/##page")) << o.index();
        // The buttons stay in the window.
        EXPECT_TRUE(ui_test::find_text("Save", "New Connection###conn_dialog")) << o.index();
        EXPECT_EQ(ui_test::cut_windows(), std::vector<std::string>{});
    }
}

TEST(DialogLayout, ChangingTheEngineDropsTheLastOutcome) {
    ui_test::Headless ui;
    ConnDialog d(config::ConnectionConfig::make_default(), true);
    d.test_outcome = conn_dialog::Connected{"PostgreSQL 16.2 · 3 database(s) visible"};
    d.test_warning = "the server's certificate wasn't checked";
    d.test_run = 7;
    frame(ui, d, 2);
    ASSERT_TRUE(ui_test::find_text("Connected"));
    // Picking MariaDB in the engine list.
    const auto combo = ui_test::find_text("PostgreSQL", "New Connection###conn_dialog");
    ASSERT_TRUE(combo);
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(40, 40));
        ImGui::SetNextWindowSize(ImVec2(800, 520));
        ImGui::Begin("New Connection###conn_dialog");
        d.contents();
        ImGui::End();
    };
    ui.click(*combo, draw);
    // The click opens the list, and one more frame draws its entries. They are then searched
    // without a window name, because ImGui shows a combo's list in a popup window of its own.
    ui.frame(draw);
    const auto item = ui_test::find_text("MariaDB");
    ASSERT_TRUE(item);
    ui.click(*item, draw);
    frame(ui, d, 2);
    ASSERT_EQ(d.config.driver, Driver::MariaDb);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(d.test_outcome));
    EXPECT_FALSE(d.test_warning);
    EXPECT_EQ(d.test_run, 0u) << "a result of the earlier test would still be taken";
    EXPECT_FALSE(ui_test::find_text("Connected"));
}

}  // namespace
