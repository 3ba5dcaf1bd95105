// Small views of the console area: the dry-run report, the environment
// badge and the rename dialog's contents. Drawn with the GUI toolkit; the
// decisions they make are plain functions beside them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "app/tab.h"

namespace config {
enum class Environment : std::uint8_t;
}
namespace safety {
struct Report;
}
namespace settings {
struct DataSettings;
}

namespace app::workspace {

enum class DryAnswer : std::uint8_t { None, MakeChange, Discard };

// The report's headline, notes and row sets; `dry_set` is limited to the
// last set and a click on another set resets `dry_grid` on it. The set
// shows in the result grid, read-only.
DryAnswer dry_run_view(const safety::Report& report, std::size_t& dry_set, grid::GridState& dry_grid,
                       const settings::DataSettings& data);

// The "DEV", "STAGING" or "PRODUCTION" badge; nothing without environment.
void env_tag(config::Environment env, std::array<std::uint8_t, 3> color);
// Black text on a light badge colour, white on a dark one.
bool dark_text_on(std::array<std::uint8_t, 3> color);

}  // namespace app::workspace

namespace app::console {

enum class RenameAnswer : std::uint8_t { None, Rename, Close };

// Whether the new name (trimmed) is usable: not empty and not the old name.
bool rename_enabled(const RenameState& r);
// The contents of the rename dialog; `kind_word` is "alias" or "CTE".
RenameAnswer rename_dialog(RenameState& r, const char* kind_word);

}  // namespace app::console
