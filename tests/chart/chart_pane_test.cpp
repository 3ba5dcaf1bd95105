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

}  // namespace
