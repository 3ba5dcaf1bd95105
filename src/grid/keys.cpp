// Moving the cursor and the selection by keys.
#include "grid/keys.h"

#include <algorithm>

#include "grid/state.h"

namespace grid {

// Applies move, select all, clear, copy and edit in that fixed order, so a copy sees the selection
// as the same frame's move left it, and an edit after a clear finds no cursor. Cursor and anchor
// are display positions, turned into result indices when the inline editor starts. Without rows or
// columns, no key has an effect.
KeysOutcome apply_keys(GridState& g, const db::ResultSet& result, const std::vector<std::size_t>& columns,
                       const Keys& keys) {
    KeysOutcome out;
    const std::size_t rows = g.row_order.size();
    if (rows == 0 || columns.empty()) return out;
    if (keys.move) {
        long dr = keys.move->rows, dc = keys.move->columns;
        // Transposed, the vertical keys step through the result's columns,
        // which are then drawn as lines.
        if (g.transposed) std::swap(dr, dc);
        Position start = g.cursor.value_or(Position{0, 0});
        auto clamp = [](std::size_t at, long delta, std::size_t count) {
            // Signed, so that a step before the first cell stops at 0: from 2, a move of -5 gives
            // -3, then 0. The early return keeps count above 0, which std::clamp needs.
            long v = static_cast<long>(at) + delta;
            return static_cast<std::size_t>(std::clamp(v, 0L, static_cast<long>(count) - 1));
        };
        Position to{clamp(start.first, dr, rows), clamp(start.second, dc, columns.size())};
        if (!(keys.move->extend && g.anchor)) g.anchor = to;
        g.cursor = to;
        g.reveal_cursor = true;
    }
    if (keys.select_all) {
        g.anchor = Position{0, 0};
        g.cursor = Position{rows - 1, columns.size() - 1};
    }
    if (keys.clear) {
        g.anchor.reset();
        g.cursor.reset();
        g.dragging = false;
    }
    if (keys.copy) out.copied = g.copy_text(result, columns, CopyFormat::Selection);
    if (keys.edit && g.cursor && g.cursor->first < rows && g.cursor->second < columns.size())
        out.action = g.start_inline(result, g.row_order[g.cursor->first], columns[g.cursor->second]);
    return out;
}

}  // namespace grid
