#include "platform/keys.h"

namespace platform {

std::string shortcut_label(std::string_view s) {
    bool ctrl = false, alt = false, shift = false;
    std::string key;
    while (!s.empty()) {
        if (s.starts_with("\xE2\x8C\x98")) { ctrl = true; s.remove_prefix(3); }        // ⌘
        else if (s.starts_with("\xE2\x8C\x83")) { ctrl = true; s.remove_prefix(3); }   // ⌃
        else if (s.starts_with("\xE2\x8C\xA5")) { alt = true; s.remove_prefix(3); }    // ⌥
        else if (s.starts_with("\xE2\x87\xA7")) { shift = true; s.remove_prefix(3); }  // ⇧
        else { key.assign(s); break; }
    }
    if (key == "\xE2\x8F\x8E" || key == "\xE2\x86\xA9") key = "Enter";  // ⏎ ↩
    else if (key == "\xE2\x8E\x8B") key = "Esc";                         // ⎋
    else if (key == "\xE2\x8C\xAB") key = "Backspace";                   // ⌫
    std::string out;
    if (ctrl) out += "Ctrl+";
    if (alt) out += "Alt+";
    if (shift) out += "Shift+";
    return out + key;
}

}  // namespace platform
