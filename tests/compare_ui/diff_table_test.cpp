// The differences table drawn headless: what each kind of row shows and in
// which colour, the tooltips, the headers, the column sizes, the smallest
// body, and over 100,000 rows and 70 columns that only what is in view is
// built.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "compare_ui/support.h"
#include "data_compare_ui.h"

using namespace data_compare;
using compare_test::Screen;

namespace {

// Column i is named "col" plus i counted from 0, so the 64th column is "col63". The two sides
// share the name but differ in type, and column 0 is the key.
Plan plan_of(std::size_t columns) {
    Plan p;
    for (std::size_t i = 0; i < columns; ++i) {
        const std::string n = "col" + std::to_string(i);
        p.columns.push_back({n, n, "integer", "bigint"});
    }
    p.key = {0};
    return p;
}

// id (key), name, amount.
Plan small_plan() {
    Plan p;
    p.columns = {{"id", "id", "integer", "integer"}, {"name", "name", "text", "text"},
                 {"amount", "amount", "numeric(10,2)", "numeric(12,2)"}};
    p.key = {0};
    return p;
}

// Holds the data and redraws it on each frame. The pointers in shown aim into rows and the body
// captures this, so a Table must not be copied or moved, and rows must not grow after
// construction. Nothing is drawn until a test asks for a frame, which leaves time to set height or
// poke first.
struct Table {
    Plan plan;
    std::vector<DiffRow> rows;
    std::vector<const DiffRow*> shown;
    std::size_t built = 0;
    float height = 600;  // of the area the table gets
    std::function<void(ImGuiTable*)> poke;  // runs on the table before the next frame
    ImGuiTable* table = nullptr;
    Screen s{ImVec2(1000, 700), [this] {
                 ImGui::BeginChild("area", ImVec2(0, height));
                 built = diff_table(plan, shown);
                 // The ID depends on the window it is asked in, so the lookup has to stay between
                 // BeginChild and EndChild, where diff_table made the table.
                 table = ImGui::TableFindByID(ImGui::GetID("data_compare_results"));
                 if (poke && table) poke(table);
                 // Cleared after each frame so that a poke acts once; a scroll or width set again
                 // on each frame would hide what the table does with it by itself.
                 poke = nullptr;
                 ImGui::EndChild();
             }};
    Table(Plan p, std::vector<DiffRow> r) : plan(std::move(p)), rows(std::move(r)) {
        for (const DiffRow& d : rows) shown.push_back(&d);
    }
    // A text line plus 6, the height the tests below reckon with for the header and for each row.
    float row_h() const { return ImGui::GetTextLineHeight() + 6; }
};

// Indexes in changed count plan columns from 0, so 2 is the amount. std::nullopt is a NULL value,
// while a row found on one side leaves the other side unset.
std::vector<DiffRow> sample() {
    using R = data_compare::Row;
    return {{.changed = {2}, .left = R{"1", "Ann", "10"}, .right = R{"1", "Ann", "12"}, .kind = Kind::Changed},
            {.changed = {2}, .left = R{"2", "Bo", std::nullopt}, .right = R{"2", "Bo", "5"}, .kind = Kind::Changed},
            {.right = R{"3", "Cyd", std::nullopt}, .kind = Kind::OnlyRight},
            {.left = R{"4", "Dee", "9"}, .kind = Kind::OnlyLeft}};
}

TEST(DiffTable, CellsShowTheirRowsValuesInTheirColours) {
    Table t(small_plan(), sample());
    t.s.ui.frame(t.s.draw);
    const ImU32 normal = ImGui::GetColorU32(ImGuiCol_Text);
    struct Case {
        const char* text;
        ImU32 colour;
        const char* tooltip;
    };
    const Case cases[] = {
        {"10 \u2192 12", compare_test::kAmber, "Left: 10\nRight: 12"},
        {"NULL \u2192 5", compare_test::kAmber, "Left: NULL\nRight: 5"},
        {"Ann", normal, "Ann"},  // equal in a changed row
        {"Cyd", compare_test::kBlue, "Cyd"},
        {"Dee", compare_test::kBlue, "Dee"},
        {"9", compare_test::kBlue, "9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.s.colour(c.text), c.colour) << c.text;
        // The position is dereferenced below, hence the ASSERT: a missing text must end the test
        // here.
        auto at = t.s.find(c.text);
        ASSERT_TRUE(at) << c.text;
        EXPECT_EQ(t.s.hover(*at), compare_test::squeezed(c.tooltip)) << c.text;
    }
    // The only-right row's missing amount and its key, from the right row.
    auto three = t.s.find("3");
    ASSERT_TRUE(three);
    EXPECT_EQ(t.s.colour("3"), compare_test::kBlue);
    // Only the columns listed in changed turn amber, so the key of row 1 keeps the normal text
    // colour.
    EXPECT_EQ(t.s.colour("1"), normal) << "a changed row's key";

    // Markers: their tooltips, by row.
    struct Marker {
        const char* row_text;
        const char* tooltip;
    };
    for (const Marker& m : {Marker{"Ann", "Different in the two tables"}, Marker{"Cyd", "Only in the right table"},
                            Marker{"Dee", "Only in the left table"}}) {
        auto at = t.s.find(m.row_text);
        ASSERT_TRUE(at);
        // The marker is reached by position: x is the middle of the marker column, 24 wide and
        // starting at the window padding, and y comes from a text in the same row.
        EXPECT_EQ(t.s.hover(ImVec2(ImGui::GetStyle().WindowPadding.x + 12, at->y)), compare_test::squeezed(m.tooltip));
    }
}

TEST(DiffTable, HeadersAndColumnSizes) {
    Table t(small_plan(), {});
    EXPECT_EQ(t.built, 0u);
    auto amount = t.s.find("amount");
    ASSERT_TRUE(amount) << "an empty list still has its header";
    EXPECT_EQ(t.s.hover(*amount), compare_test::squeezed("numeric(10,2) \u00b7 numeric(12,2)"));
    auto name = t.s.find("name");
    ASSERT_TRUE(name);
    EXPECT_EQ(t.s.hover(*name), compare_test::squeezed("text \u00b7 text")) << "equal types are shown too";

    ASSERT_TRUE(t.table);
    // Table column 0 is the marker, so plan column i is table column i + 1: 1 is "id" and 2,
    // resized below, is "name".
    EXPECT_FLOAT_EQ(t.table->Columns[0].WidthGiven, 24);
    EXPECT_FLOAT_EQ(t.table->Columns[1].WidthGiven, 140);
    // A column dragged narrower than 40 stays at 40.
    t.poke = [](ImGuiTable* table) { table->Columns[2].WidthRequest = 12; };
    // The poke runs at the end of the first of these frames, after the table is drawn, so the new
    // width is only laid out from the second one on.
    t.s.ui.frames(3, t.s.draw);
    EXPECT_FLOAT_EQ(t.table->Columns[2].WidthGiven, 40);
    t.poke = [](ImGuiTable* table) { table->Columns[2].WidthRequest = 400; };
    t.s.ui.frames(3, t.s.draw);
    EXPECT_FLOAT_EQ(t.table->Columns[2].WidthGiven, 400) << "no upper bound";
}

TEST(DiffTable, TheBodyNeverGetsShorterThanThreeRows) {
    for (float height : {20.0f, 600.0f}) {
        Table t(small_plan(), sample());
        t.height = height;
        t.s.ui.frames(2, t.s.draw);
        ASSERT_TRUE(t.table);
        const float row = t.row_h();
        // Four rows are the header and three body rows. If a row were 19 high, an area of 20 would
        // want max(20, 76) = 76 and an area of 600 would want 600.
        const float want = std::max(height, 4 * row);
        EXPECT_NEAR(t.table->OuterRect.GetHeight(), want, 1.0f) << height;
    }
}

TEST(DiffTable, OnlyRowsAndColumnsInViewAreBuilt) {
    std::vector<DiffRow> rows;
    rows.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        data_compare::Row r;
        r.push_back("k" + std::to_string(i));
        // Each text names its row and column, so a hit or a miss in the checks below tells exactly
        // which cell was drawn.
        for (int c = 1; c < 70; ++c) r.push_back("r" + std::to_string(i) + "c" + std::to_string(c));
        rows.push_back({.left = r, .kind = Kind::OnlyLeft});
    }
    Table t(plan_of(70), std::move(rows));
    t.s.ui.frames(2, t.s.draw);
    const float row = t.row_h();
    EXPECT_GT(t.built, 0u);
    // The rows that fit in 600, plus 2 for those cut at the upper and lower edge. With a row
    // height of 19 that is 31 + 2 = 33 of the 100,000.
    EXPECT_LE(t.built, static_cast<std::size_t>(600 / row) + 2);
    EXPECT_TRUE(t.s.find("k0"));
    EXPECT_TRUE(t.s.find("r0c3"));
    // With columns 140 wide, column 3 starts near 24 + 3 * 140 = 444, inside the 1000 wide window,
    // and column 20 near 2824, far outside.
    EXPECT_FALSE(t.s.find("r0c20")) << "a column out of view";
    EXPECT_FALSE(t.s.find("k500"));

    // To the end of the list: the last rows, still only those in view.
    t.poke = [](ImGuiTable* table) { ImGui::SetScrollY(table->InnerWindow, table->InnerWindow->ScrollMax.y); };
    t.s.ui.frames(3, t.s.draw);
    EXPECT_TRUE(t.s.find("k99999"));
    EXPECT_FALSE(t.s.find("k0"));
    EXPECT_LE(t.built, static_cast<std::size_t>(600 / row) + 2);
    EXPECT_TRUE(t.s.find("col1")) << "the header stays in place";

    // Sideways: the far columns of the first page come into view.
    t.poke = [](ImGuiTable* table) { ImGui::SetScrollX(table->InnerWindow, table->InnerWindow->ScrollMax.x); };
    t.s.ui.frames(3, t.s.draw);
    // Column 62 is the 63rd and last of this page. The row is still 99999 because the sideways
    // scroll leaves the vertical one alone.
    EXPECT_TRUE(t.s.find("r99999c62"));
    EXPECT_FALSE(t.s.find("r99999c3"));

    // 70 columns are more than one table holds: the next page has the rest.
    EXPECT_TRUE(t.s.find("Columns 1\u201363 of 70"));
    EXPECT_FALSE(t.s.find("col63"));
    // The middle of the second of two square buttons in a line: the padding, one whole button, the
    // spacing, then half a button.
    const float arrow = ImGui::GetStyle().WindowPadding.x + ImGui::GetFrameHeight() * 1.5f + ImGui::GetStyle().ItemSpacing.x;
    auto line = t.s.find("Columns 1\u201363 of 70");
    ASSERT_TRUE(line);
    t.s.ui.click(ImVec2(arrow, line->y), t.s.draw);
    EXPECT_TRUE(t.s.find("Columns 64\u201370 of 70"));
    // Column 64 in the label, which counts from 1, is "col63" here.
    EXPECT_TRUE(t.s.find("col63"));
}

}  // namespace
