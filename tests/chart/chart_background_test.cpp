// The chart's data worked out once per result and choice: in the background
// for a large result, with the view saying so meanwhile; outdated answers
// dropped; and long lines thinned to what the pixels show.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <latch>
#include <thread>

#include "chart_ui.h"
#include "db/result.h"
#include "result_rows.h"
#include "support/imgui_headless.h"

namespace {

using chart::ChartKind;
using chart_test::Cells;
using chart_test::result;
using Kind = db::ValueKind;

// `n` rows: a label of 50 kinds, and a number.
db::ResultSet labelled(std::size_t n) {
    std::vector<Cells> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back({"k" + std::to_string(i % 50), std::to_string(i)});
    return result({"k", "v"}, {Kind::Text, Kind::Integer}, rows);
}

struct View {
    ui_test::Headless ui;
    chart::ChartState state;
    db::ResultSet rs;
    std::uint64_t rows_key = 1;
    ui_test::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 600));
        ImGui::Begin("chart");
        state.ui(rs, 7, rows_key);
        ImGui::End();
    };
    explicit View(db::ResultSet r) : rs(std::move(r)) { ui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset; }
};

// A large result: the view says it is preparing while the job is held on
// another thread, then draws the chart from the job's answer. A new choice
// of kind keeps the toolbar (the number columns are known) and reuses them.
TEST(ChartInBackground, PreparingUntilTheJobEnds) {
    const std::size_t n = chart::kBackgroundRows + 1;
    View v(labelled(n));
    v.ui.frame(v.draw);
    const std::string preparing = "Preparing the chart of " + std::to_string(n) + " rows";
    EXPECT_TRUE(ui_test::find_text(preparing));
    auto job = v.state.job_to_start();
    ASSERT_TRUE(job);
    EXPECT_FALSE(v.state.job_to_start());  // handed out once
    std::latch go(1);
    std::thread worker([&] {
        go.wait();
        job->run();
    });
    v.ui.frames(2, v.draw);
    EXPECT_TRUE(ui_test::find_text(preparing));
    EXPECT_FALSE(ui_test::find_text("Chart:"));
    EXPECT_FALSE(v.state.last_rect);
    go.count_down();
    worker.join();
    v.ui.frame(v.draw);
    EXPECT_TRUE(ui_test::find_text("Chart:"));
    EXPECT_TRUE(ui_test::find_text(std::to_string(n) + " rows in 50 categories"));
    ASSERT_TRUE(v.state.last_rect);
    ASSERT_TRUE(v.state.data && v.state.data->prepared);
    EXPECT_EQ(v.state.data->prepared->kind, ChartKind::Bar);

    v.state.kind = ChartKind::Pie;
    v.ui.frame(v.draw);
    EXPECT_TRUE(ui_test::find_text("Chart:"));
    EXPECT_TRUE(ui_test::find_text(preparing));
    auto pie = v.state.job_to_start();
    ASSERT_TRUE(pie);
    EXPECT_EQ(pie->numbers, std::vector<std::size_t>{1});
    pie->run();
    v.ui.frame(v.draw);
    EXPECT_FALSE(ui_test::find_text(preparing));
    EXPECT_EQ(v.state.data->prepared->kind, ChartKind::Pie);
}

// The data stays while the key and the choices do, whatever the cells hold
// meanwhile; a new key works it out again. An answer for an earlier choice
// never becomes the data.
TEST(ChartInBackground, DataFollowsTheKeyAndTheChoices) {
    auto rs = labelled(10);
    chart::ChartState s;
    s.collect();
    s.settle(rs, s.key(rs, 1));
    ASSERT_TRUE(s.data && s.data->prepared);
    const auto first = s.data;
    EXPECT_FALSE(s.job);  // a small result is charted at once
    rs.rows.set_cell(0, 1, "100");
    s.settle(rs, s.key(rs, 1));
    EXPECT_EQ(s.data, first);
    s.settle(rs, s.key(rs, 2));
    ASSERT_NE(s.data, first);
    EXPECT_EQ(s.data->prepared->series[0].points[0].second, 100);

    auto large = labelled(chart::kBackgroundRows);
    s.collect();
    s.settle(large, s.key(large, 3));
    auto bars = s.job_to_start();
    ASSERT_TRUE(bars);
    s.kind = ChartKind::Line;
    s.settle(large, s.key(large, 3));
    ASSERT_TRUE(s.job);
    EXPECT_NE(s.job, bars);
    bars->run();
    s.collect();  // the line's job was never started: it runs here
    EXPECT_FALSE(s.job);
    ASSERT_TRUE(s.data && s.data->prepared);
    EXPECT_EQ(s.data->key, s.key(large, 3));
    EXPECT_EQ(s.data->prepared->kind, ChartKind::Line);
}

// A line through 200,000 points is drawn from a few points per pixel
// column, and a single spike among them is still one of them.
TEST(ChartInBackground, LongLinesAreThinnedKeepingExtremes) {
    std::vector<Cells> rows;
    const std::size_t n = 200'000, spike = 123'457;
    for (std::size_t i = 0; i < n; ++i) rows.push_back({std::to_string(i), i == spike ? "1000" : "0"});
    View v(result({"x", "y"}, {Kind::Integer, Kind::Integer}, rows));
    v.state.x = "x";
    v.state.y = std::vector<std::string>{"y"};
    v.state.kind = ChartKind::Line;
    v.ui.frames(3, v.draw);
    ASSERT_TRUE(v.state.last_rect);
    ASSERT_EQ(v.state.placed.series.size(), 1u);
    const auto& shown = v.state.placed.series[0];
    EXPECT_LT(shown.size(), 4u * 1000);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const auto& p) { return p.index == spike; }));
    EXPECT_EQ(shown.front().index, 0u);
    EXPECT_EQ(shown.back().index, n - 1);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(),
                               [](const auto& a, const auto& b) { return a.index < b.index; }));
}

}  // namespace
