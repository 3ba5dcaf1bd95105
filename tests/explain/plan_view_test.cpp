// The plan view: its per-row marks (share, hot node, misestimates), the
// time and property texts, and the whole view drawn headless: header
// figures, folding subtrees, the Tree/Raw switch and the colours.
#include <gtest/gtest.h>

#include <string>

#include "explain_ui.h"
#include "support/imgui_headless.h"

namespace {

using explain::Plan;
using explain::PlanNode;

PlanNode node(std::string label, std::optional<double> ms, std::vector<PlanNode> children = {}) {
    PlanNode n;
    n.label = std::move(label);
    n.actual_ms = ms;
    n.children = std::move(children);
    return n;
}

// An analyzed plan of 100 ms: the join alone takes `join_own` of it and
// the rest is spread evenly over six nodes below it.
Plan timed(double join_own) {
    Plan p;
    p.analyzed = true;
    const double r = (100 - join_own) / 6;
    p.roots.push_back(node("Hash Join", 100,
                           {node("Seq Scan", r), node("Hash", 2 * r, {node("Index Scan", r)}), node("Sort", r),
                            node("Unique", r), node("Append", r)}));
    return p;
}

TEST(PlanView, HotNodeAndShares) {
    // The costliest node is hot only when it takes more than a fifth.
    struct Case {
        double join_own;
        bool join_hot;
        double join_share;
    } cases[] = {{60, true, 0.6}, {15, false, 0.15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.join_own);
        Plan p = timed(c.join_own);
        const double top = explain::max_share(p);
        auto join = explain::row_marks(p, p.roots[0], top);
        ASSERT_TRUE(join.share);
        EXPECT_NEAR(*join.share, c.join_share, 1e-9);
        EXPECT_EQ(join.hot, c.join_hot);
        for (const PlanNode* n : p.all())
            if (n != &p.roots[0]) {
                EXPECT_FALSE(explain::row_marks(p, *n, top).hot) << n->label;
            }
    }
    // Two equal largest shares above a fifth are both hot.
    Plan two;
    two.analyzed = true;
    two.roots.push_back(node("Append", 100, {node("Scan a", 40), node("Scan b", 40)}));
    const double top = explain::max_share(two);
    EXPECT_TRUE(explain::row_marks(two, two.roots[0].children[0], top).hot);
    EXPECT_TRUE(explain::row_marks(two, two.roots[0].children[1], top).hot);
    // No costs and no times: no shares at all.
    Plan bare;
    bare.roots.push_back(node("SCAN t", std::nullopt));
    EXPECT_EQ(explain::max_share(bare), 0);
    EXPECT_FALSE(explain::row_marks(bare, bare.roots[0], 0).share);
}

TEST(PlanView, Misestimates) {
    struct Case {
        std::optional<double> est, actual, loops;
        std::optional<std::string> flag;
    } cases[] = {
        {100, 1000, 10, std::nullopt},
        {100, 5, std::nullopt, "Estimated 100 rows but got 5: the planner's statistics may be out of date"},
        {0, 5, std::nullopt, std::nullopt},
        {10, 200, std::nullopt, "Estimated 10 rows but got 200: the planner's statistics may be out of date"},
        {std::nullopt, 5, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        PlanNode n = node("Scan", std::nullopt);
        n.est_rows = c.est;
        n.actual_rows = c.actual;
        n.loops = c.loops;
        Plan p;
        p.roots.push_back(n);
        EXPECT_EQ(explain::row_marks(p, p.roots[0], 0).misestimate, c.flag) << c.est.value_or(-1);
    }
}

TEST(PlanView, Texts) {
    struct {
        double ms;
        const char* text;
    } times[] = {{1500, "1.50 s"}, {12.5, "12.50 ms"}, {999.999, "1000.00 ms"}, {0, "0.00 ms"}};
    for (auto& t : times) EXPECT_EQ(explain::time_text(t.ms), t.text);

    PlanNode n = node("Scan", std::nullopt);
    n.props = {{"Filter", std::string(80, 'x')}};
    EXPECT_EQ(explain::property_summary(n), "Filter: " + std::string(52, 'x') + "\u2026");
    n.props = {{"", "using index"}, {"Rows", "3"}};
    EXPECT_EQ(explain::property_summary(n), "using index");
    // Cut by characters: a two-byte letter is never split.
    n.props = {{"", std::string(59, 'a') + "\u00e9\u00e9"}};
    EXPECT_EQ(explain::property_summary(n), std::string(59, 'a') + "\u00e9\u2026");
}

ImVec4 rgb(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

TEST(PlanView, DrawnTreeFoldsAndSwitches) {
    ui_test::Headless ui;
    Plan p = timed(60);
    p.planning_ms = 1.2;
    p.execution_ms = 1500;
    p.roots[0].cost = 100;
    p.roots[0].children[0].est_rows = 9000;
    p.roots[0].children[0].actual_rows = 42;
    p.raw = "Hash Join  (cost=0..100)\n  -> Seq Scan on rawtable";
    explain::ViewState view;
    view.collapsed.insert({0, 1});  // a mark deeper down, kept through folding
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 700));
        ImGui::Begin("plan");
        explain::show(p, view);
        ImGui::End();
    };
    ui.frames(2, draw);
    EXPECT_TRUE(ui_test::find_text("Explain Analyze (measured)"));
    EXPECT_TRUE(ui_test::find_text("Estimated cost 100 \u00B7 Planning 1.20 ms \u00B7 Execution 1.50 s"));
    for (const char* h : {"Step", "Rows (est.)", "Loops", "Share"}) EXPECT_TRUE(ui_test::find_text(h)) << h;
    EXPECT_TRUE(ui_test::find_text("60%"));
    EXPECT_TRUE(ui_test::find_text("Hash"));
    EXPECT_FALSE(ui_test::find_text("Index Scan")) << "its parent's mark hides it";

    // The hot label and the misestimated rows in their colours.
    ImVec4 hot = rgb(*ui_test::text_color("Hash Join"));
    EXPECT_NEAR(hot.x * 255, 230, 1);
    EXPECT_NEAR(hot.y * 255, 120, 1);
    ImVec4 off = rgb(*ui_test::text_color("42"));
    EXPECT_NEAR(off.x * 255, 220, 1);
    EXPECT_NEAR(off.y * 255, 150, 1);
    ImVec4 plain = rgb(*ui_test::text_color("Seq Scan"));
    EXPECT_NEAR(plain.y, 1, 0.01);

    // Fold the join: every descendant goes; the deeper mark stays.
    auto label = *ui_test::find_text("Hash Join");
    const float width = ImGui::CalcTextSize("Hash Join").x;
    const ImVec2 arrow(label.x - width / 2 - ImGui::GetStyle().ItemSpacing.x - 9, label.y);
    ui.click(arrow, draw);
    EXPECT_TRUE(view.collapsed.contains({0}));
    EXPECT_TRUE(view.collapsed.contains({0, 1}));
    ui.frame(draw);
    EXPECT_FALSE(ui_test::find_text("Seq Scan"));
    EXPECT_TRUE(ui_test::find_text("Hash Join"));
    ui.click(arrow, draw);
    ui.frame(draw);
    EXPECT_TRUE(ui_test::find_text("Seq Scan"));
    EXPECT_FALSE(ui_test::find_text("Index Scan"));

    // Raw shows the engine's own text; Tree goes back.
    ui.click(*ui_test::find_text("Raw"), draw);
    EXPECT_TRUE(view.raw);
    ui.frame(draw);
    EXPECT_TRUE(ui_test::find_text("rawtable"));
    EXPECT_FALSE(ui_test::find_text("60%"));
    ui.click(*ui_test::find_text("Tree"), draw);
    EXPECT_FALSE(view.raw);
}

TEST(PlanView, EstimatedPlanWithoutFigures) {
    ui_test::Headless ui;
    Plan p;
    p.roots.push_back(node("SCAN t", std::nullopt));
    explain::ViewState view;
    auto draw = [&] {
        ImGui::SetNextWindowSize(ImVec2(900, 400));
        ImGui::Begin("plan");
        explain::show(p, view);
        ImGui::End();
    };
    ui.frames(2, draw);
    EXPECT_TRUE(ui_test::find_text("Explain Plan (estimated)"));
    EXPECT_FALSE(ui_test::find_text("Estimated cost"));
    EXPECT_FALSE(ui_test::find_text("%"));
    EXPECT_TRUE(ui_test::find_text("SCAN t"));
}

}  // namespace
