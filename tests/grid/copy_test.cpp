// Copying the selection and whole results as TSV and CSV; a copy pastes
// back into the same shape.
#include "grid/copy.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>

#include "grid/grid_testing.h"
#include "grid/state.h"

using namespace grid_testing;
using grid::GridState;

namespace {

// A copy has two shapes. One cell is given as it is, line break included, while a block joins
// cells with tabs and rows with line breaks, so a tab or line feed inside a cell has to become a
// space.
TEST(GridCopy, SelectionText) {
    auto r = result({"id", "a", "b"}, {{"1", "two\nlines", "t\tab"}, {"2", std::nullopt, "cr\r"}});
    editable(r);
    GridState g;
    g.reset(&r);
    std::vector<std::size_t> cols{0, 1, 2};
    // With no anchor or cursor set there is nothing to copy, which is told apart from copying an
    // empty cell.
    EXPECT_FALSE(g.selection_text(r, cols));
    g.anchor = g.cursor = grid::Position{0, 1};
    EXPECT_EQ(g.selection_text(r, cols), "two\nlines");
    g.cursor = grid::Position{1, 2};
    // The NULL in row 1 becomes an empty field, so the row still has its tab and the next value
    // stays in its column.
    EXPECT_EQ(g.selection_text(r, cols), "two lines\tt ab\n\tcr\r");
    g.stage(r, 1, 1, "staged");
    EXPECT_EQ(g.selection_text(r, cols), "two lines\tt ab\nstaged\tcr\r");
    // The anchor now lies below and to the right of the cursor: the block is the rectangle between
    // them, whichever corner came first.
    g.anchor = grid::Position{1, 2};
    g.cursor = grid::Position{0, 0};
    EXPECT_EQ(g.selection_text(r, cols), "1\ttwo lines\tt ab\n2\tstaged\tcr\r");
}

TEST(GridCopy, AllRowsAsTsvAndCsv) {
    auto r = result({"a,b", "t\tn", "q"}, {{"\"x\"", "a,b", " lead"}, {std::nullopt, "", "l1\nl2"}, {"r\r", "\t", "p"}});
    // Rows come out in the order of this list, not that of the result: 2, 0, 1.
    std::vector<std::size_t> rows{2, 0, 1}, cols{0, 1, 2};
    EXPECT_EQ(grid::to_tsv(r, rows, cols), "a,b\tt\tn\tq\nr\r\t \tp\n\"x\"\ta,b\t lead\n\t\tl1 l2\n");
    // A comma, quote, CR or LF gets a field quoted, and inner quotes are doubled; a tab or a
    // leading space does not. Unlike TSV, CSV keeps the line break in "l1\nl2".
    EXPECT_EQ(grid::to_csv(r, rows, cols), "\"a,b\",t\tn,q\n\"r\r\",\t,p\n\"\"\"x\"\"\",\"a,b\", lead\n,,\"l1\nl2\"\n");
    auto empty = result({"only"}, {});
    EXPECT_EQ(grid::to_tsv(empty, {}, {0}), "only\n");
    EXPECT_EQ(grid::to_csv(empty, {}, {0}), "only\n");
    EXPECT_EQ(grid::csv_escape(std::nullopt), "");
    EXPECT_EQ(grid::csv_escape(""), "");
}

// Copies of many rows are built by a job on another thread and come from
// take_copied, the same text a copy in place gives: the whole result as TSV
// and CSV in the grid's order, and a selection with a staged value.
TEST(GridCopy, LargeCopiesAreBuiltInTheBackground) {
    std::vector<Row> rows;
    const std::size_t n = grid::kBackgroundRows + 5;
    // Every tenth value is NULL and the others hold a comma and a quote, so the CSV copy has both
    // empty and escaped fields.
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back({std::to_string(i), i % 10 == 0 ? Cell() : Cell("a,\"" + std::to_string(n - i))});
    auto r = result({"id", "a"}, rows);
    editable(r);
    GridState g;
    g.reset(&r);
    g.sort_by(r, 1);
    g.take_sorted(r);
    g.visible_columns = {1, 0};
    // Staging takes a row of the result, so row_order turns the seventh position, counted from 0,
    // into that row. The whole-result copies are built from r alone and don't see the edit.
    g.stage(r, g.row_order[7], 1, "staged");
    struct Case {
        grid::CopyFormat format;
        std::function<std::string()> now;
    };
    // The expected texts are functions because the selection they read is set only below.
    const std::vector<Case> cases = {
        {grid::CopyFormat::Tsv, [&] { return grid::to_tsv(r, g.row_order, g.visible_columns); }},
        {grid::CopyFormat::Csv, [&] { return grid::to_csv(r, g.row_order, g.visible_columns); }},
        {grid::CopyFormat::Selection, [&] { return *g.selection_text(r, g.visible_columns); }},
    };
    g.anchor = grid::Position{1, 0};
    g.cursor = grid::Position{n - 1, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        const std::string expected = c.now();
        EXPECT_FALSE(g.copy_text(r, g.visible_columns, c.format));
        auto jobs = g.jobs_to_start();
        ASSERT_EQ(jobs.size(), 1u);
        // The latch holds the job back until the checks and the change below are done, so "still
        // building" doesn't depend on thread timing.
        std::latch go(1);
        std::thread worker([&] {
            go.wait();
            jobs[0]->run();
        });
        EXPECT_FALSE(g.take_copied());  // still building
        // The grid's result changes meanwhile; the copy shows it as it was.
        r.rows.set_cell(g.row_order[2], 0, "changed");
        go.count_down();
        worker.join();
        EXPECT_EQ(g.take_copied(), expected);
        EXPECT_FALSE(g.copying);
        // The id column holds the row's own number, so this restores the cell before the next
        // format is copied.
        r.rows.set_cell(g.row_order[2], 0, std::to_string(g.row_order[2]));
    }
    // A small copy comes at once.
    g.anchor = g.cursor = grid::Position{7, 0};
    // Visible column 0 is result column 1, so this is the cell staged above.
    EXPECT_EQ(g.copy_text(r, g.visible_columns, grid::CopyFormat::Selection), "staged");
    EXPECT_FALSE(g.copying);
}

TEST(GridCopy, ACopiedBlockPastesBackInTheSameShape) {
    auto r = result({"id", "a", "b", "c"}, {{"1", "a1", "b1", "c1"}, {"2", "a2", "b2", "c2"}, {"3", "a3", "b3", "c3"}});
    editable(r);
    GridState g;
    g.reset(&r);
    g.visible_columns = {0, 1, 2, 3};
    g.anchor = grid::Position{0, 1};
    g.cursor = grid::Position{1, 3};
    auto text = g.selection_text(r, g.visible_columns);
    ASSERT_TRUE(text);
    g.anchor = g.cursor = grid::Position{1, 1};
    g.paste(r, *text, {});
    EXPECT_FALSE(g.notice);
    // Two rows by three columns, starting at row 1, column 1, make six edits that end at row 2,
    // column 3.
    EXPECT_EQ(g.edits.size(), 6u);
    EXPECT_EQ(g.edits.at({1, 1}), "a1");
    EXPECT_EQ(g.edits.at({2, 3}), "c2");
}

}  // namespace
