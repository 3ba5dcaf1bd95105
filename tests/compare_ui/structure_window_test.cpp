// The structure compare window drawn headless: which body the two sides'
// states give, Retry and Refresh, the toolbar's count, the filter, the
// section headings, the computed widths, and each kind of row's marker,
// colour and tooltip.
#include <gtest/gtest.h>
#include <imgui.h>

#include "compare_ui.h"
#include "compare_ui/support.h"

using namespace compare;
using compare_test::Screen;
using compare_test::shown;

namespace {

// The type is passed as text and not_null is off unless asked for.
db::ColumnInfo col(std::string name, std::string type, bool not_null = false) {
    return {.name = std::move(name), .data_type = std::move(type), .not_null = not_null};
}

// Columns: id same, title changed, email same, legacy left only, created
// right only; one index paired by signature; the primary keys the same.
std::shared_ptr<const db::RelationDetails> left_details() {
    db::RelationDetails d;
    // Together with the right side this gives five rows, id, title, email, legacy and created, of
    // which title, legacy and created differ. The counts expected in the tests below rest on these
    // lists.
    d.columns = {col("id", "integer", true), col("title", "varchar(20)"), col("email", "text"), col("legacy", "int")};
    // The right side has the same columns and uniqueness under another name, so the two indexes
    // pair up and add nothing to the count of differences.
    d.indexes = {{.name = "idx_email", .columns = {"email"}, .unique = true}};
    d.keys = {{.name = "pk", .kind = db::KeyKind::Primary, .columns = {"id"}}};
    return std::make_shared<const db::RelationDetails>(std::move(d));
}
std::shared_ptr<const db::RelationDetails> right_details() {
    db::RelationDetails d;
    d.columns = {col("id", "integer", true), col("title", "varchar(40)"), col("email", "text"), col("created", "date")};
    d.indexes = {{.name = "ix_mail", .columns = {"email"}, .unique = true}};
    d.keys = {{.name = "pk", .kind = db::KeyKind::Primary, .columns = {"id"}}};
    return std::make_shared<const db::RelationDetails>(std::move(d));
}

// The label is what the window's header shows. Its separator lies outside Latin-1, so a search for
// it has to go through shown(), as Screen::find does.
TableRef ref(std::string conn, std::string table) {
    return {.conn_id = conn, .database = "app", .schema = "public", .table = {.schema = "public", .name = table},
            .label = conn + " \u203a app \u203a public." + table};
}

// The body reads l and r anew on each frame, so a test may replace them at any time before it
// draws. The lambda captures this, so a Window must not be copied or moved.
struct Window {
    CompareWindow w{ref("pg", "orders"), ref("lite", "orders_copy")};
    SideState l = Loaded{left_details()}, r = Loaded{right_details()};
    std::vector<CompareAction> got;
    Screen s{ImVec2(960, 640), [this] {
                 // At most one action comes from each frame; got keeps them in order, so a test
                 // can also notice one sent twice.
                 if (auto a = w.contents(l, r)) got.push_back(*a);
             }};
};

TEST(StructureWindow, TheSidesStatesChooseTheBody) {
    const SideState loading = Loading{}, left_failed = Failed{"left broke"}, right_failed = Failed{"right broke"};
    const SideState loaded_l = Loaded{left_details()}, loaded_r = Loaded{right_details()};
    struct Case {
        SideState l, r;
        std::string shows, hides;
    };
    // A failure wins over a side that is still loading, and the left failure over the right one:
    // with both failed only "left broke" shows. One loaded side is not enough for the comparison,
    // and Refresh is absent until both are loaded.
    const Case cases[] = {
        {loading, loading, "Loading table structure\u2026", "Refresh"},
        {loaded_l, loading, "Loading table structure\u2026", "Refresh"},
        {loading, loaded_r, "Loading table structure\u2026", "Refresh"},
        {left_failed, right_failed, "\u26a0 left broke", "right broke"},
        {left_failed, loaded_r, "\u26a0 left broke", "Refresh"},
        {loading, right_failed, "\u26a0 right broke", "Loading"},
        {loaded_l, right_failed, "\u26a0 right broke", "Refresh"},
        {loaded_l, loaded_r, "3 differences", "Loading"},
    };
    for (const Case& c : cases) {
        // A new window for each case, so that no state carries over from the one before.
        Window t;
        t.l = c.l;
        t.r = c.r;
        EXPECT_TRUE(t.s.find(c.shows)) << c.shows;
        EXPECT_FALSE(t.s.find(c.hides)) << c.shows;
        // Both headers stay, whatever the state.
        EXPECT_TRUE(t.s.find("pg \u203a app \u203a public.orders")) << c.shows;
        if (c.shows.starts_with("\u26a0")) EXPECT_EQ(t.s.colour(c.shows), compare_test::kRed);
    }
}

TEST(StructureWindow, RetryAndRefreshAskForAReload) {
    Window t;
    t.r = Failed{"permission denied"};
    ASSERT_TRUE(t.s.click("\u27f3 Retry"));
    // Comparing the whole vector demands exactly one Reload. The side stays Failed here, as the
    // test does not act on the request.
    EXPECT_EQ(t.got, std::vector{CompareAction::Reload});

    Window u;
    u.w.only_differences = true;
    ASSERT_TRUE(u.s.click("\u27f3 Refresh"));
    EXPECT_EQ(u.got, std::vector{CompareAction::Reload});
    EXPECT_TRUE(u.w.only_differences) << "a reload keeps the filter";
}

TEST(StructureWindow, CountsHeadingsAndTheFilter) {
    EXPECT_EQ(differences_text(0), "\u2714 Identical structure");
    EXPECT_EQ(differences_text(1), "1 difference");
    EXPECT_EQ(differences_text(2), "2 differences");
    EXPECT_EQ(differences_text(1234), "1,234 differences");

    // The namespace has to be written out, since with the using directive the bare name could mean
    // the namespace or the function.
    const Comparison c = compare::compare(*left_details(), *right_details());
    // Five rows are the union of both column lists. The second part counts the rows that are not
    // the same, and is dropped when there are none, as for the keys.
    EXPECT_EQ(section_heading("Columns", c.columns), "Columns  5  \u00b7  3 different");
    EXPECT_EQ(section_heading("Keys", c.keys), "Keys  1");
    EXPECT_EQ(section_heading("Indexes", {}), "Indexes  0");

    Window t;
    EXPECT_EQ(t.s.colour("3 differences"), compare_test::kAmber);
    EXPECT_TRUE(t.s.find("Columns  5  \u00b7  3 different"));
    EXPECT_TRUE(t.s.find("Keys  1"));
    // Finding "Keys  1" does not show that the heading ends there, so the separator is ruled out
    // on its own.
    EXPECT_FALSE(t.s.find("Keys  1  \u00b7"));
    EXPECT_TRUE(t.s.find("email"));
    ASSERT_TRUE(t.s.click("Only differences"));
    EXPECT_TRUE(t.w.only_differences);
    EXPECT_FALSE(t.s.find("email")) << "Same rows are hidden";
    EXPECT_TRUE(t.s.find("legacy"));
    EXPECT_TRUE(t.s.find("Keys  1"));
    // The keys and the index pair are the same on both sides, so with the filter on their sections
    // have rows but none to show.
    EXPECT_TRUE(t.s.find("no differences"));
    EXPECT_TRUE(t.s.find("Columns  5  \u00b7  3 different")) << "the heading counts every row";

    // Identical tables; the section without rows says "none".
    Window same;
    // A copy that is not const, so its indexes can be cleared. Both sides then share it, which
    // makes every row the same.
    auto d = std::make_shared<db::RelationDetails>(*left_details());
    d->indexes.clear();
    same.l = same.r = Loaded{d};
    EXPECT_EQ(same.s.colour("\u2714 Identical structure"), compare_test::kGreen);
    same.w.only_differences = true;
    // The heading and the note beside it are read as one text with nothing between. A section
    // without rows says "none" even with the filter on; "no differences" is for one whose rows are
    // all hidden.
    EXPECT_TRUE(same.s.find("Indexes  0none"));
    EXPECT_TRUE(same.s.find("Keys  1no differences"));
    EXPECT_TRUE(same.s.find("Columns  4no differences"));
}

TEST(StructureWindow, EachKindOfRowHasItsMarkerColourAndTooltip) {
    Window t;
    const ImU32 strong = [&] {
        t.s.ui.frame(t.s.draw);
        return ImGui::GetColorU32(ImGuiCol_Text);
    }();
    struct Case {
        const char* name;
        const char* tooltip;
        ImU32 colour;
    };
    const Case cases[] = {
        {"email", "Same on both sides", strong},
        {"title", "Different", compare_test::kAmber},
        {"legacy", "Only in the left table", compare_test::kBlue},
        {"created", "Only in the right table", compare_test::kBlue},
    };
    // The marker is found by position: this x lies just inside the window's left edge, and y is
    // taken from the name in the same row.
    const float marker_x = ImGui::GetStyle().WindowPadding.x + 10;
    for (const Case& c : cases) {
        auto at = t.s.find(c.name);
        ASSERT_TRUE(at) << c.name;
        EXPECT_EQ(t.s.colour(c.name), c.colour) << c.name;
        EXPECT_EQ(t.s.hover(ImVec2(marker_x, at->y)), compare_test::squeezed(c.tooltip)) << c.name;
    }
    // A changed row's texts carry its colour on both sides; a same row's text is weak.
    EXPECT_EQ(t.s.colour("varchar(40)"), compare_test::kAmber);
    t.s.ui.frame(t.s.draw);
    // The index row counts as the same although the names differ, so its definition is drawn in
    // the weak colour.
    EXPECT_EQ(t.s.colour("UNIQUE (email)"), ImGui::GetColorU32(ImGuiCol_TextDisabled));
    // An index paired by its signature shows both names.
    EXPECT_TRUE(t.s.find("idx_email"));
    EXPECT_TRUE(t.s.find("ix_mail"));
}

TEST(StructureWindow, SideAndNameWidths) {
    struct Case {
        float available, side;
    };
    // The widths fit half of what remains after 60, with a floor of 120: (1000 - 60) / 2 = 470,
    // (300 - 60) / 2 = 120 exactly, while 200 would give 70 and is raised to 120.
    for (const Case& c : {Case{1000, 470}, Case{300, 120}, Case{200, 120}, Case{0, 120}})
        EXPECT_FLOAT_EQ(side_width(c.available), c.side) << c.available;

    ui_test::Headless ui;
    // Measuring text needs a current font, which exists only within a frame, so the checks run
    // inside one.
    ui.frame([] {
        const Row short_name{Side{"id", "integer"}, std::nullopt, Diff::OnlyLeft};
        const Row long_name{Side{std::string(200, 'n'), "text"}, std::nullopt, Diff::OnlyLeft};
        const float id_w = ImGui::CalcTextSize("id").x;
        EXPECT_FLOAT_EQ(name_width({&short_name}, true, 400), id_w + 12);
        // The cap of 400 / 2 = 200 applies to the widest name before the gap of 12 is added,
        // giving 212. Without any name on the side only the gap remains.
        EXPECT_FLOAT_EQ(name_width({&short_name, &long_name}, true, 400), 200 + 12) << "capped at half the side";
        EXPECT_FLOAT_EQ(name_width({&short_name, &long_name}, false, 400), 12) << "no row has a right side";
    });
}

TEST(StructureWindow, LongNamesAreCutAndReadableInTheTooltip) {
    const std::string name = "a_column_whose_name_goes_on_and_on_far_beyond_half_of_the_side_of_this_window_ok";
    auto d = std::make_shared<db::RelationDetails>();
    d->columns = {col(name, "bigint", true)};
    Window t;
    t.l = t.r = Loaded{d};
    // Narrowing the window narrows each side, so that this name no longer fits and is cut.
    t.s.size = ImVec2(640, 400);
    EXPECT_FALSE(t.s.find(name));
    // The first 12 characters, "a_column_who", survive the cut and serve to find where the name
    // starts.
    auto part = t.s.find(name.substr(0, 12));
    ASSERT_TRUE(part);
    EXPECT_EQ(t.s.hover(*part), compare_test::squeezed(name + "  bigint NOT NULL"));
    // The table's text starts within w * 0.5 + 12 of the name.
    const float w = side_width(640 - 2 * ImGui::GetStyle().WindowPadding.x);
    auto type = t.s.find("bigint");
    ASSERT_TRUE(type);
    // The last 40 is tolerance. The type also appears on the right side, but that lies more than a
    // whole side width away and would exceed this bound.
    EXPECT_LT(type->x, part->x + w * 0.5f + 12 + 40);
}

// At the host's smallest size (80 % × 60 % of 960 × 640) nothing is cut off.
TEST(StructureWindow, AtItsSmallestSizeNothingIsCutOff) {
    Window t;
    // A label far longer than a side is wide, set before the first frame, so the header too is
    // tried at its tightest.
    t.w.left.label = "Production PostgreSQL \u203a warehouse_analytics \u203a reporting.customer_orders_by_region";
    t.s.size = ImVec2(768, 384);
    // Both checks below read the last frame drawn, so the layout gets three frames to settle
    // first.
    t.s.ui.frames(3, t.s.draw);
    EXPECT_TRUE(ui_test::cut_windows().empty());
    EXPECT_EQ(ui_test::glyphs_across_frames(), 0);
}

TEST(StructureWindow, TitleAndClosingWithEscape) {
    CompareWindow w{ref("pg", "orders"), ref("lite", "orders_copy")};
    // The title uses the bare table names, without schema or connection.
    EXPECT_EQ(w.title(), "Compare Structure \u2014 orders \u2194 orders_copy");
    EXPECT_TRUE(w.is_for(ref("pg", "orders"), ref("lite", "orders_copy")));
    // The order of the sides matters: the same two tables swapged are a different comparison.
    EXPECT_FALSE(w.is_for(ref("lite", "orders_copy"), ref("pg", "orders")));

    std::vector<menu::Command> edits;
    const SideState l = Loaded{left_details()}, r = Loaded{right_details()};
    // The helper draws with its own ImGui setup and calls show once per frame, so w, edits and
    // both states have to outlive the call. It clicks the middle of the display first, and a
    // window that closes before Escape fails the test.
    EXPECT_TRUE(compare_test::closes_on_escape([&] { return w.show(edits, l, r).closed; }));
}

}  // namespace
