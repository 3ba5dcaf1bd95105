// Pasting tab-separated text at the cursor, and the notice it leaves.
#include "grid/state.h"

#include <gtest/gtest.h>

#include "grid/grid_testing.h"

using namespace grid_testing;
using grid::GridState;

namespace {

struct Fixture {
    db::ResultSet r;
    GridState g;
    Fixture() {
        r = result({"id", "a", "b", "c"}, {{"1", "a1", "b1", "c1"}, {"2", "a2", "b2", "c2"}, {"3", "a3", "b3", "c3"}});
        editable(r);
        g.reset(&r);
        g.visible_columns = {0, 1, 2, 3};
    }
};

TEST(GridPaste, BlocksFromTheCursor) {
    struct Case {
        std::string text;
        grid::Position cursor;
        std::map<std::pair<std::size_t, std::size_t>, std::optional<std::string>> edits;
        std::optional<std::string> notice;
    };
    // Keys in `edits` are result row and column, the same as screen positions here because nothing
    // is sorted. In the wide case the four values start at column 0 although the cursor is in
    // column 2, and "2" equals the stored id, so only three edits remain. Three lines pasted at
    // row 2, the last, leave two to drop.
    std::vector<Case> cases = {
        {"x\ty\nz\tw\n", {0, 1}, {{{0, 1}, "x"}, {{0, 2}, "y"}, {{1, 1}, "z"}, {{1, 2}, "w"}}, std::nullopt},
        {"x\ty\r\nz\tw\r\n", {0, 1}, {{{0, 1}, "x"}, {{0, 2}, "y"}, {{1, 1}, "z"}, {{1, 2}, "w"}}, std::nullopt},
        // As wide as the grid: lands in the first column.
        {"2\tp\tq\tr", {1, 2}, {{{1, 1}, "p"}, {{1, 2}, "q"}, {{1, 3}, "r"}}, std::nullopt},
        // An empty cell keeps the grid's value; NULL is four letters.
        {"\tNULL", {0, 1}, {{{0, 2}, "NULL"}}, std::nullopt},
        // Quotes are pasted as they stand.
        {"\"q\"", {0, 3}, {{{0, 3}, "\"q\""}}, std::nullopt},
        {"x\ny\nz", {2, 1}, {{{2, 1}, "x"}}, "Pasted 1 value; 2 lines past the last row dropped."},
        {"", {0, 1}, {}, "Pasted 0 values."},
    };
    for (auto& c : cases) {
        Fixture f;
        f.g.anchor = f.g.cursor = c.cursor;
        f.g.paste(f.r, c.text, {});
        EXPECT_EQ(f.g.edits, c.edits) << c.text;
        EXPECT_EQ(f.g.notice, c.notice) << c.text;
        EXPECT_EQ(f.g.cursor, c.cursor);
    }
}

TEST(GridPaste, BelowAnAddedRowAddsRowsAndLeavesOutKeys) {
    Fixture f;
    f.g.add_row(f.r);
    f.g.anchor = f.g.cursor = grid::Position{3, 0};
    // The first line fills the added row 3 and the other two lines add rows 4 and 5. Of the twelve
    // values, id is left out as the key and b because column 2 is passed in, so a and c in three
    // rows make the six in the notice.
    f.g.paste(f.r, "1\ta1\tb1\tc1\n2\ta2\tb2\tc2\n3\ta3\tb3\tc3\n", {2});
    EXPECT_EQ(f.r.row_count(), 6u);
    EXPECT_EQ(f.g.added, (std::set<std::size_t>{3, 4, 5}));
    // add_row had set a row to focus; the paste clears it.
    EXPECT_FALSE(f.g.focus_row);
    EXPECT_EQ(f.g.edits.at({5, 3}), "c3");
    EXPECT_FALSE(f.g.edits.contains({5, 0}));
    EXPECT_EQ(f.g.notice,
              "Pasted 6 values; left out id, b in the new row (a key: fill it in, or leave it to the database).");
}

TEST(GridPaste, RefusalsAndSkippedCells) {
    Fixture f;
    f.g.paste(f.r, "x", {});
    EXPECT_EQ(f.g.notice, "Select the cell to paste into first.");
    f.g.anchor = f.g.cursor = grid::Position{0, 2};
    f.g.transposed = true;
    f.g.paste(f.r, "x", {});
    EXPECT_EQ(f.g.notice, "Paste into the grid when it isn't transposed.");
    f.g.transposed = false;
    f.r.edit[2] = std::string("it is computed");
    f.g.paste(f.r, "x", {});
    EXPECT_EQ(f.g.notice, "Pasted 0 values; 1 into cells that can't be edited skipped.");
    // x falls on the read-only b and is skipped, while y lands in c; a refused cell doesn't stop
    // the rest of the line.
    f.g.paste(f.r, "x\ty", {});
    EXPECT_EQ(f.g.notice, "Pasted 1 value; 1 into cells that can't be edited skipped.");
    EXPECT_EQ(f.g.edits.size(), 1u);
}

}  // namespace
