// The plan view in a narrow results pane (the main window at 1280 x 800
// with the explorer and the AI panel open): every column keeps the width
// of its heading and the share bars, and the plan scrolls sideways.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "explain_ui.h"
#include "support/imgui_headless.h"

namespace {

using explain::Plan;
using explain::PlanNode;

TEST(PlanFit, NarrowPaneScrollsInsteadOfSqueezing) {
    ui_test::Headless ui;
    Plan p;
    p.analyzed = true;
    PlanNode scan;
    scan.label = "Seq Scan";
    scan.detail = "on public.order_lines_with_a_rather_long_name ol";
    scan.est_rows = 1200000, scan.actual_rows = 1180000, scan.loops = 1, scan.actual_ms = 840, scan.cost = 45210.5;
    PlanNode join;
    join.label = "Hash Join";
    join.detail = "(ol.order_id = o.id) and (ol.product_id = p.id)";
    join.est_rows = 1200000, join.actual_rows = 1180000, join.loops = 1, join.actual_ms = 1500, join.cost = 98000;
    join.children = {scan};
    p.roots = {join};
    explain::ViewState view;
    for (float width : {380.0f, 460.0f}) {
        auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 400));
            ImGui::Begin("results");
            explain::show(p, view);
            ImGui::End();
        };
        ui.frames(3, draw);
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ImGuiTable* table = nullptr;
        for (int i = 0; i < g.Tables.GetMapSize(); ++i)
            if (ImGuiTable* t = g.Tables.TryGetMapData(i); t && t->ColumnsCount == 7) table = t;
        ASSERT_NE(table, nullptr);
        const char* heads[] = {"Step", "Rows (est.)", "Rows", "Loops", "Time", "Cost", "Share"};
        for (int c = 0; c < 7; ++c)
            EXPECT_GE(table->Columns[c].WidthGiven + 0.5f, ImGui::CalcTextSize(heads[c]).x)
                << heads[c] << " squeezed at " << width;
        // The share column holds its 70-point bar and the percentage.
        EXPECT_GE(table->Columns[6].WidthGiven, 70.0f) << width;
        ASSERT_NE(table->InnerWindow, nullptr);
        EXPECT_GT(table->InnerWindow->ScrollMax.x, 0.0f) << "no way to reach the columns past the edge at " << width;
    }
}

}  // namespace
