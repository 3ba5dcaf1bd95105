// The chart's toolbar at the widths a results pane has (the main window at
// 1280 x 800 with the explorer and the AI panel open or closed) and with a
// larger font: nothing cut off; and a picture being taken shows no tooltip.
#include <gtest/gtest.h>

#include <string>

#include "chart_ui.h"
#include "db/result.h"
#include "result_rows.h"
#include "support/imgui_headless.h"

namespace {

using chart_test::Cells;
using chart_test::result;
using Kind = db::ValueKind;

// Draws the chart headless over twenty rows of numbers and squares and reads back the texts that
// reach the screen. One test goes through six pairs of font scale and pane width and lists each
// text that is cut off. The other hovers and clicks Copy Image and checks that the tooltip is gone
// from the frames that follow. In both, one lambda draws each frame, so the chart state carries
// over from one frame to the next.
db::ResultSet squares() {
    std::vector<Cells> rows;
    for (int g = 1; g <= 20; ++g) rows.push_back({std::to_string(g), std::to_string(g * g)});
    return result({"g", "sq"}, {Kind::Integer, Kind::Integer}, rows);
}

TEST(ChartFit, ToolbarFitsEveryPaneWidthAndFont) {
    for (float scale : {1.0f, 1.4f}) {
        for (float width : {460.0f, 760.0f, 1000.0f}) {
            // A fresh UI and chart state for each pair, so no layout or choice is left over from
            // the width before.
            ui_test::Headless ui;
            ui.io().FontGlobalScale = scale;
            chart::ChartState state;
            const db::ResultSet rs = squares();
            auto draw = [&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(width, 500));
                ImGui::Begin("chart");
                state.ui(rs, 3, 1);
                ImGui::End();
            };
            ui.frames(3, draw);
            const auto cut = ui_test::cut_texts("chart");
            std::string listed;
            for (const auto& c : cut) listed += "\n  " + c;
            EXPECT_TRUE(cut.empty()) << width << " points at scale " << scale << ":" << listed;
            EXPECT_TRUE(ui_test::find_text("Automatic")) << width << " at " << scale;
        }
    }
}

TEST(ChartFit, CopyImageTakesNoTooltipIntoThePicture) {
    ui_test::Headless ui;
    chart::ChartState state;
    const db::ResultSet rs = squares();
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 600));
        ImGui::Begin("chart");
        state.ui(rs, 4, 1);
        ImGui::End();
    };
    ui.frames(2, draw);
    const auto button = ui_test::find_text("Copy Image");
    ASSERT_TRUE(button);
    ui.move(*button, draw);
    // Resting on the button first proves that it has a tooltip; without that, the empty texts
    // checked below would show nothing.
    ui.wait(1.0f, draw);
    ASSERT_EQ(ui_test::tooltip_text(), "Copythechartasapicture") << "hovered, the button says what it does";
    ui.click(*button, draw);
    ASSERT_TRUE(state.pending);
    EXPECT_EQ(ui_test::tooltip_text(), "") << "the frame the picture is taken of";
    // Nobody answers with a screenshot here, so the tooltip has to stay away for this frame too.
    ui.frame(draw);
    EXPECT_EQ(ui_test::tooltip_text(), "");
}

}  // namespace
