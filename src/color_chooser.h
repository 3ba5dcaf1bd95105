// A connection's colour: a swatch button whose popup offers a colour wheel
// with a brightness bar and a hex field, or a box of 48 named pencils. The
// bytes are edited in place; the little state it keeps (the tab, the last
// hue and saturation, a half-typed hex text) lives only while the program runs.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct ImDrawList;

namespace color_chooser {

using Rgb = std::array<std::uint8_t, 3>;

enum class Tab : std::uint8_t { Wheel, Pencils };

struct Hsv {
    float h = 0, s = 0, v = 0;
    bool operator==(const Hsv&) const = default;
};

Hsv rgb_to_hsv(Rgb c);
Rgb hsv_to_rgb(Hsv c);
// "#RRGGBB", "RRGGBB" or "RGB", in either case, blanks and number signs
// around it allowed; nothing for anything else.
std::optional<Rgb> from_hex(std::string_view text);
std::string to_hex(Rgb c);

struct Crayon {
    std::string_view name;
    Rgb color;
};
std::span<const Crayon> crayons();
// The crayon whose colour is exactly this one.
std::optional<std::string_view> crayon_name(Rgb c);

// The swatch button and, while open, its popup; true in a frame in which
// the colour changed.
bool color_button(const char* id, Rgb& color);
// The popup's content; true when the colour changed this frame.
bool chooser(Rgb& color, unsigned popup_id);
bool wheel_tab(Rgb& color, unsigned popup_id);
bool crayon_box(Rgb& color);

// Painting, in screen points.
void paint_wheel(ImDrawList* dl, float cx, float cy, float radius, float value, int segments, int rings);
void pencil(ImDrawList* dl, float left, float top, float right, float bottom, Rgb color, bool selected);

// The tab every chooser opens on (shared by all of them).
Tab current_tab();

}  // namespace color_chooser
