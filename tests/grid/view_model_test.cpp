// The grid's keys, its edit bar and its cell menu, without drawing.
#include <gtest/gtest.h>

#include "grid/grid_menu.h"
#include "grid/keys.h"
#include "grid/state.h"
#include "grid_testing.h"

namespace {

using namespace grid_testing;
using grid::Position;

// Holds a result and its grid state without drawing: 30 rows by default, where row i reads i, "n"
// + i and NULL. The tests lean on that NULL third column, both for empty fields in copied text and
// for a disabled Set to NULL.
struct Fixture {
    db::ResultSet r;
    grid::GridState g;
    explicit Fixture(std::size_t rows = 30) {
        std::vector<Row> data;
        for (std::size_t i = 0; i < rows; ++i) data.push_back({std::to_string(i), "n" + std::to_string(i), std::nullopt});
        r = result({"id", "name", "note"}, data);
        editable(r);
        g.reset(&r);
        // Set by hand because the key handling and the menu take the visible columns as an
        // argument, and no table is drawn here to fill them in.
        g.visible_columns = {0, 1, 2};
    }
    grid::KeysOutcome keys(grid::Keys k) { return grid::apply_keys(g, r, g.visible_columns, k); }
    grid::KeysOutcome move(long rows, long columns, bool extend = false) {
        return keys(grid::Keys{false, grid::Move{rows, columns, extend}});
    }
};

// With no cursor, a move counts from (0, 0), so one step down gives (1, 0). Targets are then
// clamped to the grid: 25 + 20 stops at row 29, and column 2 + 5 stays at 2.
TEST(GridKeys, MovesStartAtOriginAndStayInside) {
    Fixture f;
    f.move(1, 0);
    EXPECT_EQ(f.g.cursor, Position(1, 0));
    EXPECT_EQ(f.g.anchor, Position(1, 0));
    EXPECT_TRUE(f.g.reveal_cursor);
    f.g.cursor.reset();
    f.move(0, 1);
    EXPECT_EQ(f.g.cursor, Position(0, 1));
    f.move(-1, 0);
    EXPECT_EQ(f.g.cursor, Position(0, 1));
    f.g.cursor = Position{25, 2};
    f.move(20, 0);
    EXPECT_EQ(f.g.cursor, Position(29, 2));
    f.move(0, 5);
    EXPECT_EQ(f.g.cursor, Position(29, 2));
}

TEST(GridKeys, ShiftExtendsAndPlainMoveCollapses) {
    Fixture f;
    f.g.anchor = f.g.cursor = Position{3, 1};
    for (int i = 0; i < 3; ++i) f.move(1, 0, true);
    EXPECT_EQ(f.g.anchor, Position(3, 1));
    EXPECT_EQ(f.g.cursor, Position(6, 1));
    EXPECT_EQ(f.g.selected_rows(), (std::vector<std::size_t>{3, 4, 5, 6}));
    // A plain move starts from the cursor at (6, 1), not from the anchor, and then puts both on
    // the new cell.
    f.move(0, 1);
    EXPECT_EQ(f.g.anchor, Position(6, 2));
    EXPECT_EQ(f.g.cursor, Position(6, 2));
    // Transposed, Down steps to the next result column.
    f.g.transposed = true;
    // Positions stay (result row, result column) when transposed; only the meaning of the arrows
    // swaps, so a row step changes the second number and a column step the first.
    f.g.anchor = f.g.cursor = Position{4, 0};
    f.move(1, 0);
    EXPECT_EQ(f.g.cursor, Position(4, 1));
    f.move(0, 1);
    EXPECT_EQ(f.g.cursor, Position(5, 1));
}

TEST(GridKeys, SelectAllCopyClearAndEdit) {
    Fixture f(2);
    // Select all and copy arrive in the same call, and nothing was selected before, so the
    // selection has to be applied first for the copy to find any cells. NULL copies as an empty
    // field, hence the tab at the end of each row, and no line feed follows the last one.
    auto out = f.keys(grid::Keys{false, std::nullopt, true, false, true});
    ASSERT_TRUE(out.copied.has_value());
    EXPECT_EQ(*out.copied, "0\tn0\t\n1\tn1\t");
    // Clearing must also end a drag in progress, not only drop the two corners.
    f.g.dragging = true;
    f.keys(grid::Keys{false, std::nullopt, false, true});
    EXPECT_FALSE(f.g.anchor || f.g.cursor || f.g.dragging);
    // Edit without a cursor does nothing; with one it opens the editor.
    f.keys(grid::Keys{true});
    EXPECT_FALSE(f.g.inline_edit.has_value());
    f.g.anchor = f.g.cursor = Position{1, 1};
    f.keys(grid::Keys{true});
    ASSERT_TRUE(f.g.inline_edit.has_value());
    EXPECT_EQ(f.g.inline_edit->text, "n1");
    // A value with a line feed goes to the value viewer instead.
    f.g.inline_edit.reset();
    // The fetched text here is still "n1"; the staged edit is what decides which editor opens.
    f.g.edits[{1, 1}] = std::string("two\nlines");
    auto viewer = f.keys(grid::Keys{true});
    EXPECT_TRUE(std::holds_alternative<grid::GridAction::ViewData>(viewer.action.value));
    EXPECT_FALSE(f.g.inline_edit.has_value());
    // No rows: nothing moves.
    Fixture empty(0);
    // With zero rows there is no last row to clamp to, so the cursor has to stay unset rather than
    // land on row 0.
    empty.move(1, 0);
    EXPECT_FALSE(empty.g.cursor.has_value());
}

// Entries without a command are the separators and come out as "-", so one comparison checks both
// order and grouping.
std::vector<std::string> labels(const std::vector<grid::CellMenuEntry>& entries) {
    std::vector<std::string> out;
    for (auto& e : entries) out.push_back(e.command ? e.item.label : "-");
    return out;
}

// Returns a reference into the caller's vector, so use it before that vector is reassigned. A
// missing command throws, which fails the running test.
const grid::CellMenuEntry& entry(const std::vector<grid::CellMenuEntry>& entries, grid::CellCommand c) {
    for (auto& e : entries)
        if (e.command == c) return e;
    throw std::runtime_error("no such entry");
}

TEST(CellMenu, EntriesAndTheirEnabling) {
    Fixture f(5);
    // Selecting comes before building the menu, because the copy and delete labels depend on the
    // selection held in the state.
    grid::select_for_menu(f.g, {1, 1});
    auto m = grid::cell_menu(f.r, f.g, f.g.visible_columns, {1, 1});
    EXPECT_EQ(labels(m), (std::vector<std::string>{"Copy Value", "Paste", "Copy Row (TSV)", "-", "Edit", "Set to NULL",
                                                   "Revert Cell", "-", "Add Row", "Delete Row", "-",
                                                   "Copy All Rows (TSV)", "Copy All Rows (CSV)"}));
    EXPECT_EQ(entry(m, grid::CellCommand::Copy).item.shortcut, "Ctrl+C");
    EXPECT_EQ(entry(m, grid::CellCommand::DeleteRows).item.shortcut, "Ctrl+Backspace");
    EXPECT_TRUE(entry(m, grid::CellCommand::SetNull).item.enabled);
    EXPECT_FALSE(entry(m, grid::CellCommand::RevertCell).item.enabled);

    // Right-clicking inside a multi-cell selection keeps it.
    f.g.anchor = Position{0, 0};
    // The corners (0, 0) and (2, 1) span rows 0 to 2 and contain (1, 1), which gives the three
    // rows in the delete label.
    f.g.cursor = Position{2, 1};
    grid::select_for_menu(f.g, {1, 1});
    EXPECT_EQ(f.g.anchor, Position(0, 0));
    m = grid::cell_menu(f.r, f.g, f.g.visible_columns, {1, 1});
    EXPECT_EQ(m[0].item.label, "Copy");
    EXPECT_EQ(entry(m, grid::CellCommand::DeleteRows).item.label, "Delete 3 Rows");
    // Restore is offered only when every selected row is marked: two of three still reads Delete.
    // An empty list also reads Delete, even while other rows are marked.
    f.g.deleted = {0, 1};
    EXPECT_EQ(grid::delete_rows_label(f.g, f.g.selected_rows()), "Delete 3 Rows");
    f.g.deleted = {0, 1, 2};
    EXPECT_EQ(grid::delete_rows_label(f.g, f.g.selected_rows()), "Restore 3 Rows");
    EXPECT_EQ(grid::delete_rows_label(f.g, {1}), "Restore Row");
    EXPECT_EQ(grid::delete_rows_label(f.g, {}), "Delete 0 Rows");
    f.g.deleted.clear();

    // A NULL cell, fetched or staged, can't be set to NULL; a staged cell can be reverted.
    grid::select_for_menu(f.g, {3, 2});
    m = grid::cell_menu(f.r, f.g, f.g.visible_columns, {3, 2});
    EXPECT_FALSE(entry(m, grid::CellCommand::SetNull).item.enabled);
    // An entry holding nullopt is a staged NULL, which differs from having no entry: there is
    // nothing left to set to NULL, but there is something to revert. The selection is still on (3,
    // 2), so the revert state comes from the position passed in.
    f.g.edits[{3, 1}] = std::nullopt;
    m = grid::cell_menu(f.r, f.g, f.g.visible_columns, {3, 1});
    EXPECT_FALSE(entry(m, grid::CellCommand::SetNull).item.enabled);
    EXPECT_TRUE(entry(m, grid::CellCommand::RevertCell).item.enabled);

    // Saving: no paste, add or delete; copying still works.
    f.g.saving = true;
    m = grid::cell_menu(f.r, f.g, f.g.visible_columns, {3, 1});
    EXPECT_FALSE(entry(m, grid::CellCommand::Paste).item.enabled);
    EXPECT_FALSE(entry(m, grid::CellCommand::AddRow).item.enabled);
    EXPECT_FALSE(entry(m, grid::CellCommand::DeleteRows).item.enabled);
    EXPECT_TRUE(entry(m, grid::CellCommand::CopyRow).item.enabled);
}

TEST(CellMenu, NoRowEntriesForTwoTablesOrDocumentsOrReadOnly) {
    Fixture f(2);
    auto other = std::make_shared<const db::EditTarget>(db::EditTarget{"public.o", "note", {{"id", 0}}});
    // The third column now belongs to another table than the first two, so the add and delete
    // entries vanish together with one separator, leaving 10 of the 13 entries.
    f.r.edit[2] = other;
    grid::select_for_menu(f.g, {0, 2});
    auto m = grid::cell_menu(f.r, f.g, f.g.visible_columns, {0, 2});
    EXPECT_EQ(labels(m), (std::vector<std::string>{"Copy Value", "Paste", "Copy Row (TSV)", "-", "Edit", "Set to NULL",
                                                   "Revert Cell", "-", "Copy All Rows (TSV)", "Copy All Rows (CSV)"}));
    // Without the editable() call the columns have no edit target. Edit and Set to NULL stay
    // listed but disabled, while the row entries are left out.
    auto ro = result({"x"}, {{"1"}});
    grid::GridState g;
    g.reset(&ro);
    g.visible_columns = {0};
    m = grid::cell_menu(ro, g, g.visible_columns, {0, 0});
    EXPECT_FALSE(entry(m, grid::CellCommand::Edit).item.enabled);
    EXPECT_FALSE(entry(m, grid::CellCommand::SetNull).item.enabled);
    EXPECT_EQ(m.size(), 10u);
}

TEST(CellMenu, CopyRowTsv) {
    auto r = result({"a", "b", "c"}, {{std::nullopt, "two\nlines", "tab\there"}});
    grid::GridState g;
    g.reset(&r);
    // Fields follow the given column order, c, a, b. The tab and the line feed inside values
    // become spaces so they can't split the row, and the NULL in a leaves two tabs side by side.
    EXPECT_EQ(grid::row_tsv(r, g, {2, 0, 1}, 0), "tab here\t\ttwo lines");
}

TEST(EditBar, ButtonsCountsAndLabels) {
    Fixture f(3);
    auto m = grid::edit_bar_model(f.r, f.g, true);
    EXPECT_TRUE(m.row_buttons);
    EXPECT_TRUE(m.row_shown());
    EXPECT_EQ(m.delete_label, "➖ Delete Row");
    EXPECT_FALSE(m.delete_enabled);
    EXPECT_EQ(m.delete_tooltip, "Select the rows to delete");
    // With nothing staged, the last argument alone decides whether the bar's row shows.
    EXPECT_FALSE(grid::edit_bar_model(f.r, f.g, false).row_shown());

    f.g.edits[{0, 1}] = std::string("x");
    EXPECT_EQ(grid::edit_bar_model(f.r, f.g, false).count_label, "1 pending change");
    f.g.edits[{1, 1}] = std::string("y");
    f.g.edits[{2, 1}] = std::string("z");
    EXPECT_EQ(grid::edit_bar_model(f.r, f.g, false).count_label, "3 pending changes");
    f.g.saving = true;
    m = grid::edit_bar_model(f.r, f.g, true);
    EXPECT_EQ(m.count_label, "Saving 3 changes…");
    f.g.saving = false;

    // Rows 0 and 1 are selected and both marked, so the button restores. Unlike the menu's label,
    // this one stays singular for two rows.
    f.g.anchor = Position{0, 0};
    f.g.cursor = Position{1, 0};
    f.g.deleted = {0, 1};
    m = grid::edit_bar_model(f.r, f.g, true);
    EXPECT_EQ(m.delete_label, "↺ Restore Row");
    EXPECT_EQ(m.delete_tooltip, "Don't delete the selected rows after all");
    EXPECT_EQ(m.selected, (std::vector<std::size_t>{0, 1}));
    // One unmarked row in the selection is enough to turn the button back to Delete.
    f.g.deleted = {0};
    m = grid::edit_bar_model(f.r, f.g, true);
    EXPECT_EQ(m.delete_label, "➖ Delete Row");
    EXPECT_TRUE(m.delete_enabled);
    EXPECT_EQ(m.delete_tooltip, "Mark the selected rows for deletion (Ctrl+Backspace in the grid); Submit deletes them");

    // A join of two tables with nothing staged shows no bar.
    Fixture join(2);
    join.r.edit[2] = std::make_shared<const db::EditTarget>(db::EditTarget{"public.o", "note", {{"id", 0}}});
    EXPECT_FALSE(grid::edit_bar_model(join.r, join.g, true).row_shown());
}

}  // namespace
