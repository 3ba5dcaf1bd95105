// A tool window's footer message: it wraps in a box a few lines high at
// most, which scrolls when the message is longer, so the buttons below it
// always stay in sight.
#pragma once
#include <string_view>

namespace footer_ui {

// The height message() takes in the current window's width (0 for none).
float message_height(std::string_view text, float lines = 4);
enum class Tone { Plain, Dimmed, Failed };
// Draws the message wrapped; a failure in red.
void message(const char* id, std::string_view text, Tone tone = Tone::Plain, float lines = 4);

}  // namespace footer_ui
