// The compare windows opened from the explorer's picks and the menu, fed
// from the details cache in the frame's pass, and a data comparison started
// from its window: the outcome shows there, and its script and file go out.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>

#include "app/explorer_refs.h"
#include "compare_ui.h"
#include "data_compare_ui.h"
#include "native_window.h"
#include "tools_testing.h"

namespace {

using tools_test::Program;
namespace act = app::action;
namespace fs = std::filesystem;

// orders and other: one row the same, one changed, one on each side only.
struct Pair {
    std::shared_ptr<compare::TableRef> left, right;
};
Pair two_tables(Program& p) {
    p.run(p.pg, "create table " + p.schema + ".other (id bigint primary key, code text not null, qty int)");
    p.run(p.pg, "insert into " + p.schema + ".orders values (1, 'a', 1), (2, 'b', 2), (3, 'c', 3)");
    p.run(p.pg, "insert into " + p.schema + ".other values (1, 'a', 1), (2, 'B', 2), (4, 'd', 4)");
    auto ref = [&](const char* name) {
        return std::make_shared<compare::TableRef>(
            compare::TableRef{"pg", p.db("pg"), p.schema, p.listed("pg", p.schema, name), name});
    };
    return {ref("orders"), ref("other")};
}

bool drawn(const char* id) {
    ImGuiWindow* w = ImGui::FindWindowByID(native_window::viewport_id(id));
    return w && w->LastFrameActive == ImGui::GetFrameCount();
}

bool loaded(const compare::SideState& s) { return std::holds_alternative<compare::Loaded>(s); }

TEST(ToolsCompare, PicksOpenBothWindowsFromTheMenuAndTheExplorer) {
    Program p;
    auto& a = p.a();
    auto [orders, other] = two_tables(p);
    // Two picks: the menu's commands are ready and take them in pick order.
    p.apply(app::Action{act::PickTable{orders}});
    a.execute(menu::Command::CompareTables);
    EXPECT_FALSE(a.compare_window);
    p.apply(app::Action{act::TogglePick{other}});
    ASSERT_TRUE(a.menu_state().compare_ready);
    a.execute(menu::Command::CompareTables);
    ASSERT_TRUE(a.compare_window);
    EXPECT_EQ(a.compare_window->left.table.name + " " + a.compare_window->right.table.name, "orders other");
    a.execute(menu::Command::CompareData);
    ASSERT_TRUE(a.data_compare_window);
    EXPECT_TRUE(a.data_compare_window->is_for(*orders, *other));

    // Both windows are drawn in the pass with the details the cache got.
    ASSERT_TRUE(p.pump([&] { return loaded(a.side_state(*orders)) && loaded(a.side_state(*other)); }));
    p.frame();
    EXPECT_TRUE(drawn("compare_window"));
    EXPECT_TRUE(drawn("data_compare"));
    ASSERT_TRUE(a.data_compare_window->setup);

    // The explorer's entry, built on the row clicked with the other pick as
    // the left side: B against A replaces the window.
    auto pair = app::explorer::compare_pair(a.picks, *orders);
    ASSERT_TRUE(pair);
    p.apply(app::Action{act::CompareStructure{std::make_shared<compare::TableRef>(pair->first),
                                              std::make_shared<compare::TableRef>(pair->second)}});
    EXPECT_EQ(a.compare_window->left.table.name + " " + a.compare_window->right.table.name, "other orders");

    // Refresh reads both sides again; Close Tab closes the focused one. The
    // window opened again reads both tables anew first.
    ASSERT_TRUE(p.pump([&] { return loaded(a.side_state(*orders)) && loaded(a.side_state(*other)); }));
    p.frame();
    auto at = ui_test::find_text("\u27f3 Refresh");
    ASSERT_TRUE(at);
    p.ui.click(*at, [&] { a.ui(); });
    EXPECT_TRUE(std::holds_alternative<compare::Loading>(a.side_state(*orders)) ||
                std::holds_alternative<compare::Loading>(a.side_state(*other)));
    a.focused = app::Focused::Compare;
    a.execute(menu::Command::CloseTab);
    EXPECT_FALSE(a.compare_window);
    EXPECT_TRUE(a.data_compare_window);
    a.focused = app::Focused::DataCompare;
    a.execute(menu::Command::CloseTab);
    EXPECT_FALSE(a.data_compare_window);
}

TEST(ToolsCompare, ADataComparisonStartedInItsWindowShowsItsOutcome) {
    Program p;
    auto& a = p.a();
    auto [orders, other] = two_tables(p);
    p.apply(app::Action{act::CompareData{orders, other}});
    ASSERT_TRUE(p.pump([&] { return a.data_compare_window && a.data_compare_window->setup.has_value(); }));
    auto draw = [&] { a.ui(); };
    p.frame();
    auto compare = ui_test::find_text("\u25b6 Compare");
    ASSERT_TRUE(compare);
    p.ui.click(*compare, draw);
    ASSERT_TRUE(a.data_compare_window->job);
    ASSERT_TRUE(p.pump([&] { return !a.data_compare_window->running(); }));
    auto outcome = a.data_compare_window->job->outcome();
    ASSERT_TRUE(outcome && *outcome) << (outcome ? outcome->error() : "none");
    EXPECT_EQ((**outcome)->changed + (**outcome)->only_left + (**outcome)->only_right, 3u);
    p.frame();
    EXPECT_TRUE(ui_test::find_text("\u2260 1 changed"));

    // The sync script goes into a new console, unrun, with the status line.
    const std::size_t consoles = a.tabs.size();
    auto sync = ui_test::find_text("Sync Script");
    ASSERT_TRUE(sync);
    p.ui.click(*sync, draw);
    p.ui.frames(2, draw);
    auto right = ui_test::find_text("Make Right Match Left");
    ASSERT_TRUE(right);
    p.ui.click(*right, draw);
    p.frame();
    ASSERT_EQ(a.tabs.size(), consoles + 1);
    EXPECT_EQ(a.status, "The sync script is in a new console: look it over, then run it");
    EXPECT_NE(a.tabs.back().editor.find("DELETE"), std::string::npos) << a.tabs.back().editor;
    EXPECT_FALSE(a.tabs.back().outcome);

    // The differences file is written off the frame; the window shows the result.
    const fs::path csv = p.dir / "diff.csv";
    conn_dialog::set_panel_answerer([&](const conn_dialog::PanelRequest&) { return std::optional(csv.string()); });
    auto save = ui_test::find_text("Export CSV\u2026");
    ASSERT_TRUE(save);
    p.ui.click(*save, draw);
    conn_dialog::set_panel_answerer({});
    ASSERT_TRUE(p.pump([&] { return a.data_compare_window->message.value_or("").starts_with("Saved"); }))
        << a.data_compare_window->message.value_or("(none)");
    std::ifstream in(csv);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\r\n"), std::string::npos) << text;

    // Close stops a running comparison with its window.
    p.apply(app::Action{act::CompareData{orders, other}});  // the same pair: kept
    auto job = std::make_shared<data_compare::Job>();
    a.data_compare_window->job = job;
    a.focused = app::Focused::DataCompare;
    a.execute(menu::Command::CloseTab);
    EXPECT_FALSE(a.data_compare_window);
    EXPECT_TRUE(job->stop);
}

}  // namespace
