// The editor inspections in a console: problems underlined with their
// message on hover, the other uses of the name under the cursor, Rename
// (F2 or the editor's context menu) and Expand Stars, each edit one undo
// step. The console's editor frame calls `inspect_before` for the marks to
// draw with and `inspect_after` with the editor's output.
#pragma once
#include <cstddef>
#include <string>

#include "editor.h"

namespace app {
class QuilvaneApp;
}

namespace app::console {

// The key slot of F2 (the GLFW key code, as the menu's shortcuts use).
inline constexpr int kRenameKey = 291;

// Analyses the tab's editor text when the hash of text and catalog changed
// (drops the analysis when inspections don't apply) and returns the
// problem ranges and the marked uses of the symbol under the caret.
editor::Marks inspect_before(QuilvaneApp& app, std::size_t tab, const editor::State& st);

// The tooltip of the problem under the pointer, the rename menu on a
// right-click and F2 at an alias or CTE, and the rename dialog.
void inspect_after(QuilvaneApp& app, std::size_t tab, editor::State& st, const editor::Output& out);

// Inside an open context menu: "Rename Alias o…" when `at` lies in an alias
// or CTE of the tab's analysis; true when the item was shown.
bool rename_menu_item(QuilvaneApp& app, std::size_t tab, std::size_t at);

// Expand Stars: whether it can run and, when not, why.
struct ExpandState {
    bool enabled = false;
    std::string reason;
};
ExpandState expand_state(QuilvaneApp& app, std::size_t tab);
void expand_stars(QuilvaneApp& app, std::size_t tab);

}  // namespace app::console
