// Shortcut labels: the interface writes shortcuts with the Mac's symbols
// (⇧⌘A); on this desktop ⌘ is Ctrl, so labels are shown the local way.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// "⇧⌘A" -> "Ctrl+Shift+A"; modifiers in Ctrl, Alt, Shift order.
std::string shortcut_label(std::string_view mac);

}  // namespace platform
