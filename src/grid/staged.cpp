// Staged edits: which cells can be written, staging values, the inline
// editor, added and deleted rows, reverting, and taking saved edits into
// the result.
#include <algorithm>

#include "grid/reasons.h"
#include "grid/state.h"
#include "mql/cells.h"

namespace grid {

namespace {

// Keeps changes apart from the fetched cells until they are saved: values in edits, new rows in
// added and marks in deleted, all by result row index. Added rows are also real rows appended to
// the result, so they sit after the fetched ones, and removing and reverting rely on that.
// cell_editable decides whether a cell can be written and has to be asked first, as stage itself
// doesn't check. While saving is set, nothing can be staged, added, deleted or reverted;
// commit_edits doesn't look at it and writes the staged state into the result.
bool is_target(const Editable& e) { return std::holds_alternative<std::shared_ptr<const db::EditTarget>>(e); }

// The rows without those listed; the arena is built afresh once.
void erase_rows(db::Rows& rows, const std::set<std::size_t>& gone) {
    if (gone.empty()) return;
    db::Rows kept(rows.width());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (gone.contains(r)) continue;
        kept.begin_row();
        for (std::size_t c = 0; c < rows.width(); ++c) kept.add(rows.cell(r, c));
    }
    rows = std::move(kept);
}

}  // namespace

// Gives nothing both for NULL, staged or fetched, and for a cell outside the result. The view
// points into edits or the result, so it must not be kept across a change to them.
std::optional<std::string_view> GridState::current_value(const db::ResultSet& result, std::size_t row,
                                                         std::size_t column) const {
    if (auto e = edits.find({row, column}); e != edits.end()) {
        if (!e->second) return std::nullopt;
        return std::string_view(*e->second);
    }
    if (row >= result.row_count() || column >= result.columns.size()) return std::nullopt;
    return result.cell(row, column);
}

void GridState::stage(const db::ResultSet& result, std::size_t row, std::size_t column,
                      std::optional<std::string> value) {
    if (saving) return;
    if (added.contains(row)) {
        // An added row has no stored value to go back to, so even NULL is kept as an edit.
        edits[{row, column}] = std::move(value);
        return;
    }
    // Cells that show the same table value change together, each compared with its own stored
    // value: with "5" stored, staging "7" and then "5" removes the edit again.
    for (auto [r, c] : same_cells(result, row, column)) {
        std::optional<std::string_view> stored;
        if (r < result.row_count() && c < result.columns.size()) stored = result.cell(r, c);
        bool same = value ? (stored && *stored == *value) : !stored;
        if (same) edits.erase({r, c});
        else edits[{r, c}] = value;
    }
}

Editable GridState::cell_editable(const db::ResultSet& result, std::size_t row, std::size_t column) const {
    if (deleted.contains(row)) return std::string(reason::kDeleted);
    // An added row has no fetched table row behind it, so the column's own entry decides. Fetched
    // rows outside MongoDB are judged cell by cell through cell_target.
    if (added.contains(row)) {
        if (column >= result.edit.size()) return std::string(reason::kUnknown);
        if (auto* why = std::get_if<std::string>(&result.edit[column])) return *why;
        return std::get<std::shared_ptr<const db::EditTarget>>(result.edit[column]);
    }
    if (result.mongo) {
        if (column >= result.edit.size()) return std::string(reason::kUnknown);
        return result.edit[column];
    }
    return cell_target(result, row, column);
}

GridAction GridState::start_inline(const db::ResultSet& result, std::size_t row, std::size_t column) {
    if (saving) return {};
    auto e = cell_editable(result, row, column);
    if (auto* why = std::get_if<std::string>(&e)) {
        std::string name = column < result.columns.size() ? result.columns[column] : std::string();
        notice = "“" + name + "” can't be edited: " + *why + ".";
        return {};
    }
    auto value = current_value(result, row, column);
    // A value with a line break goes to the data view through the returned action; NULL opens
    // inline as empty text.
    if (value && value->find('\n') != std::string_view::npos) return {GridAction::ViewData{}};
    notice.reset();
    inline_edit = InlineEdit{value ? std::string(*value) : std::string(), row, column, true};
    return {};
}

std::optional<Position> GridState::next_editable(const db::ResultSet& result, std::size_t row, std::size_t column,
                                                 bool forward) const {
    auto rp = std::find(row_order.begin(), row_order.end(), row);
    auto cp = std::find(visible_columns.begin(), visible_columns.end(), column);
    if (rp == row_order.end() || cp == visible_columns.end()) return std::nullopt;
    std::size_t width = visible_columns.size();
    std::size_t total = row_order.size() * width;
    // Cells are numbered row by row in display order: with 3 columns, row 1, column 2 is 5, and
    // the next, 6, is row 2, column 0. The search crosses rows but doesn't wrap round at either
    // end.
    std::size_t start = static_cast<std::size_t>(rp - row_order.begin()) * width +
                        static_cast<std::size_t>(cp - visible_columns.begin());
    auto qualifies = [&](std::size_t i) {
        return is_target(cell_editable(result, row_order[i / width], visible_columns[i % width]));
    };
    if (forward) {
        for (std::size_t i = start + 1; i < total; ++i)
            if (qualifies(i)) return Position{i / width, i % width};
    } else {
        for (std::size_t i = start; i-- > 0;)
            if (qualifies(i)) return Position{i / width, i % width};
    }
    return std::nullopt;
}

std::size_t GridState::edit_count() const {
    std::size_t n = added.size() + deleted.size();
    // An added or deleted row counts once, whatever its cells hold: one added row with 4 filled
    // cells and 2 edited cells elsewhere make 3.
    for (auto& [cell, value] : edits)
        if (!added.contains(cell.first) && !deleted.contains(cell.first)) ++n;
    return n;
}

void GridState::add_row(db::ResultSet& result) {
    if (saving || !is_target(row_table(result))) return;
    std::size_t row = result.row_count();
    result.rows.begin_row();
    for (std::size_t c = 0; c < result.rows.width(); ++c) result.rows.add_null();
    added.insert(row);
    resort(result);
    focus_row = row;
    notice.reset();
}

void GridState::delete_rows(db::ResultSet& result, const std::vector<std::size_t>& rows) {
    if (saving || !is_target(row_table(result))) return;
    // Row indices can shift below, which would leave an open inline editor on another row.
    inline_edit.reset();
    std::set<std::size_t> drop;
    for (std::size_t r : rows)
        if (added.contains(r)) drop.insert(r);
    // Highest first, so each removal shifts only rows already settled.
    for (auto it = drop.rbegin(); it != drop.rend(); ++it) {
        std::size_t gone = *it;
        erase_rows(result.rows, {gone});
        result.longest = {};
        // Indices above the removed row move down by one in added, edits and focus_row. The marks
        // in deleted stay as they are, since they belong to fetched rows, which come first.
        std::set<std::size_t> moved;
        for (std::size_t r : added)
            if (r != gone) moved.insert(r > gone ? r - 1 : r);
        added = std::move(moved);
        decltype(edits) shifted;
        for (auto& [cell, value] : edits) {
            if (cell.first == gone) continue;
            shifted[{cell.first > gone ? cell.first - 1 : cell.first, cell.second}] = std::move(value);
        }
        edits = std::move(shifted);
        if (focus_row == gone) focus_row.reset();
        else if (focus_row && *focus_row > gone) --*focus_row;
    }
    for (std::size_t r : rows) {
        if (drop.contains(r) || r >= result.row_count() || added.contains(r)) continue;
        // A fetched row is only marked and stays in the result until commit_edits removes it; its
        // edits go at once.
        deleted.insert(r);
        std::erase_if(edits, [&](const auto& e) { return e.first.first == r; });
    }
    if (!drop.empty()) {
        resort(result);
        clear_selection();
    }
}

void GridState::revert(db::ResultSet& result) {
    if (saving) return;
    if (!added.empty()) {
        // The lowest added index is where the fetched rows end, so one cut drops all added rows.
        result.rows.truncate(*added.begin());
        result.longest = {};  // measured again when next asked
    }
    clear_staged();
    resort(result);
    clear_selection();
}

bool GridState::commit_edits(db::ResultSet& result) {
    ++version;
    if (result.mongo) {
        auto meta = std::make_shared<mql::cells::MongoMeta>(*result.mongo);
        for (auto& [cell, value] : edits) {
            auto [r, c] = cell;
            if (r >= meta->types.size() || c >= meta->types[r].size()) continue;
            db::ValueKind kind = c < result.kinds.size() ? result.kinds[c] : db::ValueKind::Other;
            std::optional<std::string_view> v;
            if (value) v = *value;
            meta->types[r][c] = mql::cells::type_after_edit(kind, meta->types[r][c], v);
        }
        result.mongo = std::move(meta);
    }
    for (auto& [cell, value] : edits) {
        auto [r, c] = cell;
        if (r >= result.row_count() || c >= result.rows.width()) continue;
        std::optional<std::string_view> v;
        if (value) v = *value;
        result.rows.set_cell(r, c, v);
    }
    std::set<std::size_t> gone;
    for (std::size_t r : deleted)
        if (r < result.row_count()) gone.insert(r);
    // Comes after the cells are written, because edits use the indices from before: with row 2
    // removed first, an edit of row 5 would land on the old row 6.
    erase_rows(result.rows, gone);
    result.longest = {};  // values changed: measured again when next asked
    // Taken before added is cleared. The added rows now hold what was staged and NULL elsewhere,
    // not values the database filled in itself.
    bool had_added = !added.empty();
    edits.clear();
    added.clear();
    deleted.clear();
    focus_row.reset();
    resort(result);
    clear_selection();
    notice.reset();
    return had_added;
}

}  // namespace grid
