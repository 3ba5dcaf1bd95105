// What the grid's edit bar and context menus offer, worked out from the grid
// state without drawing: labels, tooltips and which entries are enabled.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "db/result.h"
#include "grid/state.h"
#include "menu.h"

namespace grid {

// Rows can be added and deleted: not a MongoDB result, and the editable
// columns all write to one table.
bool rows_editable(const db::ResultSet& result, const GridState& g);

struct EditBarModel {
    bool row_buttons = false;
    bool saving = false;
    std::size_t count = 0;
    std::vector<std::size_t> selected;  // result rows
    std::string delete_label;
    std::string delete_tooltip;
    bool delete_enabled = false;
    std::string count_label;  // "3 pending changes", "Saving 3 changes…"
    std::optional<std::string> submit_held;  // why Submit is off besides saving

    bool row_shown() const { return count != 0 || row_buttons; }
};
EditBarModel edit_bar_model(const db::ResultSet& result, const GridState& g, bool row_buttons);

enum class CellCommand : std::uint8_t {
    Copy, Paste, CopyRow, Edit, SetNull, RevertCell, AddRow, DeleteRows, CopyAllTsv, CopyAllCsv,
};

// One line of the cell menu: an entry, or a separator (no command).
struct CellMenuEntry {
    std::optional<CellCommand> command;
    menu::Item item;
};

// The entries for the clicked cell (display position), after the
// selection was settled on it.
std::vector<CellMenuEntry> cell_menu(const db::ResultSet& result, const GridState& g,
                                     const std::vector<std::size_t>& columns, Position clicked);

// A secondary click outside the selection selects that cell alone.
void select_for_menu(GridState& g, Position clicked);

// "Delete Row", "Delete 3 Rows", "Restore Row", "Restore 3 Rows".
std::string delete_rows_label(const GridState& g, const std::vector<std::size_t>& rows);

// The row's current values in display order, tabs and line feeds as spaces,
// joined by tabs.
std::string row_tsv(const db::ResultSet& result, const GridState& g, const std::vector<std::size_t>& columns,
                    std::size_t row);

}  // namespace grid
