// What the two compare windows and the differences table draw alike: their
// fixed colours and a few small widgets.
#pragma once
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "compare_ui.h"

namespace compare::kit {

struct Rgb {
    std::uint8_t r, g, b;
};
inline constexpr Rgb kChanged{220, 160, 60};   // changed rows and values, amber notes
inline constexpr Rgb kOneSide{110, 170, 230};  // items and rows of one side only
inline constexpr Rgb kSame{110, 180, 110};     // "identical"
inline constexpr Rgb kError{220, 80, 70};

ImU32 rgb(Rgb c);
// The style's weak (disabled) and strong (normal) text colours.
ImU32 weak();
ImU32 strong();

// Text with its symbols folded for the atlas, in a colour when given.
void text(std::string_view s, std::optional<ImU32> colour = std::nullopt);
// The same, wrapped at the window's edge.
void wrapped(std::string_view s, ImU32 colour);
// A tooltip for the last item, also while it is disabled.
void tip(std::string_view s);
bool button(std::string_view label);
float button_width(std::string_view label);
// One line of text in a cell of exactly `width` and the frame height,
// cut short with an ellipsis; an item, so that it can carry a tooltip.
void fixed_text(std::string_view s, float width, ImU32 colour, ImFont* font = nullptr);

// The message to show of two sides' states: the left one's failure, else
// the right one's.
std::optional<std::string_view> failure(const SideState& l, const SideState& r);
// "⚠ message" in the error colour and "⟳ Retry"; true when it was clicked.
bool failure_lines(std::string_view message);
// A spinner and the text, 8 below what came before.
void loading_line(std::string_view text);

}  // namespace compare::kit
