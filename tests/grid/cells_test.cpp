// Cell display text and column widths.
#include <gtest/gtest.h>

#include "grid/cells.h"
#include "grid_testing.h"

namespace {

using namespace grid_testing;

TEST(CellDisplay, CutsAndFoldsLines) {
    std::string exact(300, 'x');
    EXPECT_EQ(grid::display(exact), exact);
    EXPECT_EQ(grid::display(exact + "y"), exact + "…");
    // Characters, not bytes: 300 two-byte letters still show whole.
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "é";
    EXPECT_EQ(grid::display(wide), wide);
    EXPECT_EQ(grid::display("a\r\nb"), "a↵b");
    EXPECT_EQ(grid::display("a\rb\nc"), "a↵b↵c");
    EXPECT_EQ(grid::display("a\tb"), "a⇥b");
    // The Unicode line and paragraph separators end lines as CR and LF do;
    // other characters of their block stay.
    EXPECT_EQ(grid::display("ls\u2028end"), "ls↵end");
    EXPECT_EQ(grid::display("p\u2029q\u2028"), "p↵q↵");
    EXPECT_EQ(grid::display("a\u2026b\u20ACc\u202F"), "a\u2026b\u20ACc\u202F");
    EXPECT_EQ(grid::display("\xE2\x80"), "\xE2\x80");
    EXPECT_EQ(grid::label_text(db::ValueKind::Boolean, "t"), "true");
    EXPECT_EQ(grid::label_text(db::ValueKind::Boolean, "f"), "false");
    EXPECT_EQ(grid::label_text(db::ValueKind::Boolean, "yes"), "yes");
    EXPECT_EQ(grid::label_text(db::ValueKind::Text, "t"), "t");
    EXPECT_EQ(grid::row_number_width(100000), 62.0f);
    EXPECT_EQ(grid::row_number_width(0), 22.0f);
    EXPECT_EQ(grid::row_number_width(99999), 54.0f);
}

TEST(CellDisplay, RowWidthForTransposedColumns) {
    auto r = result({"a", "b"}, {{std::nullopt, "abc"}, {std::string(90, 'x'), "y"}, {"ab", "abcd"}});
    EXPECT_EQ(grid::row_width(r.rows, 0), 6u);
    EXPECT_EQ(grid::row_width(r.rows, 1), 40u);
    EXPECT_EQ(grid::row_width(r.rows, 2), 4u);
}

// One point per byte, so the tests can count.
float bytes(std::string_view s) { return static_cast<float>(s.size()); }

TEST(ColumnWidths, NaturalFromHeaderOrLongestValues) {
    auto r = result({"a_very_long_header_name", "v", "k"},
                    {{"1", "short", "x"}, {"2", std::nullopt, "y"}, {"3", "a little longer", "z"}});
    r.key_positions = {std::nullopt, std::nullopt, 0u};
    auto w = grid::natural_widths(r, bytes, bytes, 30, 1000);
    EXPECT_FLOAT_EQ(w[0], 1.06f * 23 + 30);  // the header wins
    EXPECT_FLOAT_EQ(w[1], 15 + 30);          // "a little longer"
    EXPECT_FLOAT_EQ(w[2], 40);               // "🔑 k" is narrow: the minimum
    // The limit caps, the minimum stays 40 even under a smaller limit.
    auto capped = grid::natural_widths(r, bytes, bytes, 30, 20);
    EXPECT_FLOAT_EQ(capped[0], 40);
    // Long values are measured by their display text (cut to 300 + "…").
    auto big = result({"x"}, {{std::string(5000, 'q')}});
    EXPECT_FLOAT_EQ(grid::natural_widths(big, bytes, bytes, 0, 10000)[0], 303);
    // No rows: the header alone.
    EXPECT_FLOAT_EQ(grid::natural_widths(result({"header_of_50_chars_xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}, {}), bytes,
                                         bytes, 0, 1000)[0],
                    1.06f * 50);
}

// The longest values are measured with the fetch, or here for rows added
// since; either way the widths are those of one scan in fetched order, which
// stops at a column once its three longest pass 400 characters.
TEST(ColumnWidths, LongestMeasuredWithTheFetchOrInParts) {
    std::string wide;
    for (int i = 0; i < 500; ++i) wide += "é";  // 500 characters, 1000 bytes
    const std::string long401(401, 'l');
    std::vector<Row> rows = {{"ab", long401}, {std::nullopt, long401}, {"abcdefgh", long401},
                             {"abc", wide},    {"é", "x"},              {"abcd", std::nullopt}};
    // Column a: "abcdefgh" is longest; column b stops before the wide value,
    // so every listed value shows as 300 letters and "…".
    const float a = 8 + 50, b = 303 + 50;
    struct Case {
        const char* name;
        std::size_t measured_first;  // rows measured as the fetch would; the rest added later
        bool stale;                  // measured on rows since taken away
    };
    const Case cases[] = {{"never measured", 0, false}, {"measured whole", rows.size(), false},
                          {"rows added since", 2, false}, {"measure older than the rows", rows.size(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = result({"a", "b"}, std::vector<Row>(rows.begin(), rows.begin() + c.measured_first));
        if (c.measured_first) db::measure_longest(r.rows, r.longest);
        for (std::size_t i = c.measured_first; i < rows.size(); ++i) r.rows.push_row(rows[i]);
        if (c.stale) {
            r.rows.truncate(2);
            r.rows.push_row(Row{"z", "z"});  // a's longest is now the NULL
        }
        auto w = grid::natural_widths(r, bytes, bytes, 50, 10000);
        EXPECT_FLOAT_EQ(w[0], c.stale ? 6 + 50 : a);
        EXPECT_FLOAT_EQ(w[1], b);
    }
}

TEST(ColumnWidths, FitSharesSpareRoomUpToNatural) {
    // A wide view with few columns: each grows to its natural width, no further.
    auto r = result({"a", "b"}, {{std::string(100, 'a'), std::string(500, 'b')}});
    grid::FitInput in{2000, 22, 8, 14, 8};
    auto w = grid::fit_widths(r, bytes, bytes, in);
    float cap = std::max(std::min(45.0f * 8, 0.4f * (2000 - 22 - 10 * 3 - 14 - 24)), 160.0f);
    EXPECT_FLOAT_EQ(w[0], 100 + 26);
    EXPECT_FLOAT_EQ(w[1], std::min(303.0f + 26, 2.5f * cap));
    // A narrow view: every column stops at the cap.
    grid::FitInput narrow{300, 22, 8, 14, 8};
    auto n = grid::fit_widths(r, bytes, bytes, narrow);
    EXPECT_FLOAT_EQ(n[0], 126);
    EXPECT_FLOAT_EQ(n[1], 160);
}

}  // namespace
