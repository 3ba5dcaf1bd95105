// The editor colour theme record. The settings layer builds, loads and
// stores themes; the SQL and MongoDB colouring only read them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace editor_theme {

// 8 bits per channel, kept independent of the GUI toolkit's packed colour.
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

struct Theme {
    std::string name;
    bool dark = true;
    Color background;
    Color foreground;
    Color keyword;
    Color type;
    Color string;
    Color number;
    Color comment;
    Color quoted_name;
    Color selection;
    Color cursor;
    std::optional<Color> function;  // absent: names before "(" use foreground
    std::optional<Color> operator_; // absent: operators use foreground
    bool builtin = false;
};

}  // namespace editor_theme

using editor_theme::Theme;
