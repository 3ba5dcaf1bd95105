// Tab-separated text pasted at the cursor, staged cell by cell; pasting
// below a row added in the grid adds rows.
#include <algorithm>

#include "grid/state.h"

namespace grid {

namespace {

// Cuts the pasted text into lines and tab-separated cells and stages the non-empty ones that can
// be written, going right and down from the cursor in display order. When the paste starts on an
// added row, lines past the last row get new rows through add_row; otherwise they are dropped.
// Tallies kept on the way become one notice at the end. The cells are views into the pasted text
// and are copied when staged.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string plural(std::size_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

}  // namespace

void GridState::paste(db::ResultSet& result, std::string_view text, const std::vector<std::size_t>& unique_columns) {
    if (saving) return;
    if (transposed) {
        notice = "Paste into the grid when it isn't transposed.";
        return;
    }
    if (!cursor) {
        notice = "Select the cell to paste into first.";
        return;
    }
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    std::vector<std::vector<std::string_view>> lines;
    std::size_t width = 0;
    for (std::string_view line : split(text, '\n')) {
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(split(line, '\t'));
        width = std::max(width, lines.back().size());
    }

    // Text as wide as the grid is taken as whole rows and starts at the first column, wherever the
    // cursor is. With 5 visible columns and the cursor on the 4th, 5 cells fill the row, while 3
    // start at the cursor and only 2 fit.
    std::size_t first = width == visible_columns.size() ? 0 : cursor->second;
    std::size_t usable = visible_columns.size() > first ? visible_columns.size() - first : 0;
    std::size_t start = cursor->first;
    bool on_added = start < row_order.size() && added.contains(row_order[start]);

    std::vector<std::size_t> keys;
    auto table = row_table(result);
    bool one_table = !result.mongo && std::holds_alternative<std::shared_ptr<const db::EditTarget>>(table);
    if (one_table)
        for (auto& k : std::get<std::shared_ptr<const db::EditTarget>>(table)->key) keys.push_back(k.second);
    auto listed = [](const std::vector<std::size_t>& v, std::size_t c) { return std::find(v.begin(), v.end(), c) != v.end(); };

    std::size_t pasted = 0, skipped = 0, dropped = 0;
    std::set<std::size_t> left_out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t p = start + i;
        if (p >= row_order.size()) {
            if (on_added && !saving && one_table) {
                add_row(result);
                // add_row puts the focus on its new row; a paste, which may add many, takes that
                // back.
                focus_row.reset();
            }
            if (p >= row_order.size()) {
                ++dropped;
                continue;
            }
        }
        std::size_t row = row_order[p];
        bool new_row = added.contains(row);
        for (std::size_t j = 0; j < lines[i].size() && j < usable; ++j) {
            std::string_view cell = lines[i][j];
            // An empty cell leaves the grid's value as it is, so a paste can't stage empty text or
            // NULL.
            if (cell.empty()) continue;
            std::size_t col = visible_columns[first + j];
            // Key and unique values copied from another row would clash with it, so a new row
            // leaves them unset. The set names each such column once, however many rows are
            // pasted.
            if (new_row && (listed(keys, col) || listed(unique_columns, col))) {
                left_out.insert(col);
                continue;
            }
            if (!std::holds_alternative<std::shared_ptr<const db::EditTarget>>(cell_editable(result, row, col))) {
                ++skipped;
                continue;
            }
            stage(result, row, col, std::string(cell));
            ++pasted;
        }
    }

    std::vector<std::string> parts{"Pasted " + plural(pasted, "value")};
    if (!left_out.empty()) {
        std::string names;
        for (std::size_t c : left_out) {
            if (!names.empty()) names += ", ";
            names += c < result.columns.size() ? result.columns[c] : std::string();
        }
        parts.push_back("left out " + names + " in the new row (a key: fill it in, or leave it to the database)");
    }
    if (skipped) parts.push_back(std::to_string(skipped) + " into cells that can't be edited skipped");
    if (dropped) parts.push_back(plural(dropped, "line") + " past the last row dropped");
    // Success alone needs no message, but a paste that staged nothing does. With 3 values and one
    // line too many it reads "Pasted 3 values; 1 line past the last row dropped."
    if (parts.size() == 1 && pasted > 0) {
        notice.reset();
        return;
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += "; ";
        out += parts[i];
    }
    notice = out + ".";
}

}  // namespace grid
