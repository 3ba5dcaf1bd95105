// Makes one value readable: re-indents JSON (also when cut off), XML and
// MongoDB shell values, and colours the result for display.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sql_highlight.h"
#include "theme.h"

namespace pretty {

enum class PrettyKind : std::uint8_t { Json, JsonPart, Xml, Shell };

struct Pretty {
    PrettyKind kind = PrettyKind::Json;
    std::string text;
};

// Texts longer than this are never beautified.
inline constexpr std::size_t max_input = 8 * 1024 * 1024;

// Nothing when the text is none of the kinds, or is damaged beyond them.
std::optional<Pretty> beautify(std::string_view text);

sql_highlight::LayoutJob highlight(std::string_view text, PrettyKind kind, sql_highlight::Font font,
                                   const Theme& theme);

// The partial-JSON output with the unreadable rest put on a new line at `depth`.
std::string with_tail(std::string out, std::string_view rest, std::size_t depth);

}  // namespace pretty
