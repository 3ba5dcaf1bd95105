// The grid's keys while it holds the keyboard focus, as plain data, and
// what they do to the selection: moves, select all, clear, copy and the
// request to edit the cursor cell.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "db/result.h"
#include "grid/action.h"

namespace grid {

struct GridState;

struct Move {
    long rows = 0;
    long columns = 0;
    bool extend = false;  // Shift: the anchor stays
};

struct Keys {
    bool edit = false;
    std::optional<Move> move;
    bool select_all = false;
    bool clear = false;
    bool copy = false;
};

struct KeysOutcome {
    GridAction action;
    std::optional<std::string> copied;  // for the clipboard
};

// Applies one frame's keys to the selection. `columns` are the visible
// columns in display order.
KeysOutcome apply_keys(GridState& g, const db::ResultSet& result, const std::vector<std::size_t>& columns,
                       const Keys& keys);

}  // namespace grid
