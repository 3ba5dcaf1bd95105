// The results pane of a console shows the chart and the plan tree from the
// tab's own state.
#include <gtest/gtest.h>

#include "app/app.h"
#include "explain.h"
#include "support/app_harness.h"
#include "support/imgui_headless.h"

namespace {

TEST(ChartPane, ChartAndPlanViews) {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    std::size_t i = a.new_tab("local", "memory", "c", "select 1");
    db::QueryOutcome o;
    db::ResultSet rs;
    rs.columns = {"g", "sq"};
    rs.kinds = {db::ValueKind::Integer, db::ValueKind::Integer};
    rs.rows = db::Rows(2);
    for (int g = 1; g <= 5; ++g) rs.rows.push_row({std::to_string(g), std::to_string(g * g)});
    o.result = std::move(rs);
    a.tabs[i].outcome = std::move(o);
    a.tabs[i].grid.reset(&*a.tabs[i].outcome->result);
    auto draw = [&] { a.ui(); };
    ui.frames(3, draw);
    // The Chart tab is enabled and shows the chart of this tab.
    ui.click(*ui_test::find_text("Chart", "workspace"), draw);
    ui.frames(2, draw);
    EXPECT_TRUE(a.tabs[i].show_chart);
    EXPECT_TRUE(ui_test::find_text("Save PNG", "workspace"));
    EXPECT_TRUE(a.tabs[i].chart.last_rect);

    auto plan = std::make_shared<explain::Plan>();
    explain::PlanNode scan;
    scan.label = "Function Scan";
    scan.cost = 12;
    plan->roots.push_back(scan);
    a.tabs[i].plan = plan;
    a.tabs[i].show_plan = true;
    a.tabs[i].show_chart = false;
    ui.frames(2, draw);
    EXPECT_TRUE(ui_test::find_text("Explain Plan (estimated)", "workspace"));
    EXPECT_TRUE(ui_test::find_text("Function Scan", "workspace"));
    EXPECT_TRUE(ui_test::find_text("Estimated cost 12", "workspace"));
}

// At the main window's own size, with the AI panel hidden and shown, the
// chart's toolbar keeps every control on screen: the kind, X and Y
// choosers and both export buttons, nothing cut at the pane's edge.
TEST(ChartPane, ToolbarFitsBesideTheAiPanel) {
    app_test::Env env;
    ui_test::Headless ui(ImVec2(1280, 800));
    app::QuilvaneApp a(std::make_shared<app::Context>());
    std::size_t i = a.new_tab("local", "memory", "c", "select 1");
    db::QueryOutcome o;
    db::ResultSet rs;
    rs.columns = {"shipped_on", "revenue", "basket"};
    rs.kinds = {db::ValueKind::Integer, db::ValueKind::Integer, db::ValueKind::Integer};
    rs.rows = db::Rows(3);
    for (int g = 1; g <= 5; ++g) rs.rows.push_row({std::to_string(g), std::to_string(g * g), std::to_string(g * 3)});
    o.result = std::move(rs);
    a.tabs[i].outcome = std::move(o);
    a.tabs[i].grid.reset(&*a.tabs[i].outcome->result);
    a.tabs[i].show_chart = true;
    auto draw = [&] { a.ui(); };
    for (bool ai : {false, true}) {
        a.settings->ai.panel_visible = ai;
        ui.frames(4, draw);
        ASSERT_TRUE(a.tabs[i].chart.last_rect) << "AI panel " << ai;
        for (const char* label : {"Chart:", "X:", "Y:", "Copy Image", "Save PNG"})
            EXPECT_TRUE(ui_test::find_text(label, "workspace")) << label << ", AI panel " << ai;
        EXPECT_EQ(ui_test::cut_windows(), std::vector<std::string>{}) << "AI panel " << ai;
        const auto cut = ui_test::cut_texts("workspace");
        EXPECT_TRUE(cut.empty()) << cut.front() << ", AI panel " << ai;
    }
}

}  // namespace
