// The edit bar's and the cell menu's entries, labels and enabled states.
#include "grid/grid_menu.h"

#include <algorithm>

#include "platform/keys.h"

namespace grid {

// Both surfaces take their answers from one set of tests over the grid state: whether the result's
// rows have an edit target, whether the clicked cell has one, and whether the selected rows are
// already marked deleted. A right click should first pass through select_for_menu, because
// cell_menu reads the anchor, the cursor and the selected rows as they stand. Apart from
// select_for_menu, which moves the selection, the functions only read the state. Positions are
// display coordinates until cell_menu maps them through row_order and the column list to result
// indices.
bool rows_editable(const db::ResultSet& result, const GridState& g) {
    return std::holds_alternative<std::shared_ptr<const db::EditTarget>>(g.row_table(result));
}

namespace {

// The emptiness test is needed because all_of is true for an empty range, which would turn the
// label into "Restore" with nothing selected. A mixed selection, such as one marked row and one
// unmarked, counts as not deleted and so offers Delete.
bool all_deleted(const GridState& g, const std::vector<std::size_t>& rows) {
    return !rows.empty() && std::all_of(rows.begin(), rows.end(), [&](std::size_t r) { return g.deleted.contains(r); });
}

bool writable(const GridState& g, const db::ResultSet& result, std::size_t row, std::size_t column) {
    return std::holds_alternative<std::shared_ptr<const db::EditTarget>>(g.cell_editable(result, row, column));
}

}  // namespace

EditBarModel edit_bar_model(const db::ResultSet& result, const GridState& g, bool row_buttons) {
    EditBarModel m;
    m.count = g.edit_count();
    m.saving = g.saving;
    m.submit_held = g.submit_held;
    m.row_buttons = row_buttons && !result.mongo && rows_editable(result, g);
    if (m.row_buttons) {
        m.selected = g.selected_rows();
        if (all_deleted(g, m.selected)) {
            m.delete_label = "\xE2\x86\xBA Restore Row";  // ↺
            m.delete_tooltip = "Don't delete the selected rows after all";
        } else {
            m.delete_label = "\xE2\x9E\x96 Delete Row";  // ➖
            m.delete_tooltip = "Mark the selected rows for deletion (" + platform::shortcut_label("⌘⌫") +
                               " in the grid); Submit deletes them";
        }
        // While a save runs the button stays visible but disabled, so the bar keeps its layout.
        // The empty-selection tooltip below replaces the one chosen above.
        m.delete_enabled = !m.selected.empty() && !m.saving;
        if (m.selected.empty()) m.delete_tooltip = "Select the rows to delete";
    }
    if (m.count != 0) {
        std::string s = m.count == 1 ? "" : "s";
        std::string n = std::to_string(m.count);
        m.count_label = m.saving ? "Saving " + n + " change" + s + "\xE2\x80\xA6" : n + " pending change" + s;
    }
    return m;
}

std::string delete_rows_label(const GridState& g, const std::vector<std::size_t>& rows) {
    std::size_t n = rows.size();
    std::string verb = all_deleted(g, rows) ? "Restore" : "Delete";
    return n == 1 ? verb + " Row" : verb + " " + std::to_string(n) + " Rows";
}

// Anchor and cursor are opposite corners in either order, so each axis is sorted first. With
// anchor (5, 2) and cursor (3, 4) the selection spans rows 3 to 5 and columns 2 to 4: a click at
// (4, 3) keeps it, one at (6, 3) collapses it to that cell.
void select_for_menu(GridState& g, Position clicked) {
    if (g.anchor && g.cursor) {
        auto [r0, r1] = std::minmax(g.anchor->first, g.cursor->first);
        auto [c0, c1] = std::minmax(g.anchor->second, g.cursor->second);
        if (clicked.first >= r0 && clicked.first <= r1 && clicked.second >= c0 && clicked.second <= c1) return;
    }
    g.anchor = g.cursor = clicked;
}

std::string row_tsv(const db::ResultSet& result, const GridState& g, const std::vector<std::size_t>& columns,
                    std::size_t row) {
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // The tab depends on the index and not on what was written, so a NULL still takes up its
        // field: "a", NULL, "b" becomes a, two tabs, b.
        if (i) out.push_back('\t');
        auto v = g.current_value(result, row, columns[i]);
        if (!v) continue;
        for (char c : *v) out.push_back(c == '\t' || c == '\n' ? ' ' : c);
    }
    return out;
}

std::vector<CellMenuEntry> cell_menu(const db::ResultSet& result, const GridState& g,
                                     const std::vector<std::size_t>& columns, Position clicked) {
    std::vector<CellMenuEntry> out;
    auto entry = [&](CellCommand c, std::string icon, std::string label, std::string shortcut, bool enabled) {
        menu::Item item = menu::Item::make(std::move(icon), std::move(label));
        item.shortcut = shortcut.empty() ? std::string() : platform::shortcut_label(shortcut);
        item.enabled = enabled;
        out.push_back(CellMenuEntry{c, std::move(item)});
    };
    auto separator = [&] { out.push_back(CellMenuEntry{}); };
    // A position outside the displayed rows or columns yields an empty menu; both lookups below
    // rely on this check.
    if (clicked.first >= g.row_order.size() || clicked.second >= columns.size()) return out;
    const std::size_t row = g.row_order[clicked.first];
    const std::size_t column = columns[clicked.second];
    const bool one_cell = g.anchor && g.cursor && *g.anchor == *g.cursor;
    const bool can_edit = writable(g, result, row, column);

    entry(CellCommand::Copy, "", one_cell ? "Copy Value" : "Copy", "⌘C", true);
    entry(CellCommand::Paste, "", "Paste", "⌘V", !g.saving);
    entry(CellCommand::CopyRow, "", "Copy Row (TSV)", "", true);
    separator();
    entry(CellCommand::Edit, "\xE2\x9C\x8F", "Edit", "\xE2\x86\xA9", can_edit);  // ✏ ↩
    // Disabled for a cell that is already NULL, counting a staged NULL, since current_value looks
    // through the edits.
    entry(CellCommand::SetNull, "", "Set to NULL", "", can_edit && g.current_value(result, row, column).has_value());
    entry(CellCommand::RevertCell, "\xE2\x86\xBA", "Revert Cell", "", g.edits.contains({row, column}));
    if (rows_editable(result, g)) {
        separator();
        entry(CellCommand::AddRow, "\xE2\x9E\x95", "Add Row", "", !g.saving);  // ➕
        std::vector<std::size_t> rows = g.selected_rows();
        entry(CellCommand::DeleteRows, "\xE2\x9E\x96", delete_rows_label(g, rows), "⌘⌫", !rows.empty() && !g.saving);
    }
    separator();
    entry(CellCommand::CopyAllTsv, "", "Copy All Rows (TSV)", "", true);
    entry(CellCommand::CopyAllCsv, "", "Copy All Rows (CSV)", "", true);
    return out;
}

}  // namespace grid
