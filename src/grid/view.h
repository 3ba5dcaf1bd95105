// The result grid's table view and its bars, drawn with the GUI toolkit
// once per frame on the user-interface thread.
//
// Entry point for a results pane:
//
//     grid::GridAction a = grid::show(result, state, settings.data, style);
//     // after the frame: apply `a` (Submit, AddRow, DeleteRows, Paste, ...)
//
// `show` draws the edit bar, the find bar with the column filter and the
// table into the current window, filling the rest of it. Everything it
// changes is written into `state` or staged through it; what needs the
// application comes back as the frame's one GridAction. The JSON view
// draws its own bar with `edit_bar(result, state, false)`.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "db/result.h"
#include "grid/action.h"
#include "grid/find.h"
#include "grid/state.h"

struct ImFont;

namespace settings {
struct DataSettings;
}

namespace grid {

// Fonts and theme of the host. Null fonts use the current font; the
// monospace font shows the values, the bold one the column names.
struct ViewStyle {
    ImFont* mono = nullptr;
    ImFont* bold = nullptr;
    std::optional<bool> dark;  // none: judged from the window background
};

// One frame of the grid over `result`.
GridAction show(const db::ResultSet& result, GridState& state, const settings::DataSettings& data,
                const ViewStyle& style = {});

// The strip of row buttons, pending-change count, Submit and Revert, and the
// notice line. Row buttons only when asked for and the rows can be written.
GridAction edit_bar(const db::ResultSet& result, GridState& state, bool row_buttons);

// One pattern box with its three toggles. `focus` gives the text box the
// keyboard focus with its whole text selected.
struct PatternBoxResponse {
    bool focused = false;      // has the keyboard focus now
    bool deactivated = false;  // lost it this frame
};
PatternBoxResponse pattern_box(Pattern& pattern, const char* id_salt, const char* hint, bool error, bool focus,
                               float width);

// The find box and the column filter in one row. Gives the step asked for
// and the columns of `order` that pass the filter.
struct SearchBarOutcome {
    Step step = Step::None;
    std::vector<std::size_t> visible;
};
SearchBarOutcome search_bar(Find& find, Pattern& column_filter, const db::ResultSet& result,
                            const std::vector<std::size_t>& order);

}  // namespace grid
