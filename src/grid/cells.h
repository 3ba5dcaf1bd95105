// How grid cells read and how wide the columns start: the one-line display
// text of a value, the tints of a cell's states, and the column widths
// measured once per result and fitted into the view.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/result.h"

namespace grid {

// Longer values are cut before anything is laid out.
inline constexpr std::size_t kMaxCellChars = 300;
inline constexpr std::size_t kMaxHoverChars = 2000;

// "🔑 ", shown before a key column's name.
inline constexpr std::string_view kKeyMark = "\xF0\x9F\x94\x91 ";

// The first 300 characters on one line: "↵" for line ends (also U+2028 and
// U+2029), "⇥" for tabs,
// "…" when the value was longer.
std::string display(std::string_view text);

// The first 2000 characters, for a cell's hover text.
std::string_view hover_text(std::string_view text);

// "true" / "false" for a boolean column's "t" / "f", else the display text.
std::string label_text(db::ValueKind kind, std::string_view value);

// The widest of a row's cells in characters: NULL counts 6, any value at most 40.
std::size_t row_width(const db::Rows& rows, std::size_t row);

// 8 points per decimal digit of the row count (at least one) + 14; never
// narrower than the digits in the monospace font (`digit`, the width of
// its "0") with the cell's padding, so a large font shows every digit.
float row_number_width(std::size_t rows, float digit = 0.0f);

// Premultiplied RGBA.
using Rgba = std::array<std::uint8_t, 4>;
struct Tints {
    Rgba staged, added, deleted, match;
};
Tints tints(bool dark);

// The header text of a result column: the key mark for a key column, then the name.
std::string header_text(const db::ResultSet& result, std::size_t column);

// Laid-out width of a text in one font.
using Measure = std::function<float(std::string_view)>;

// One width per result column: the header (in the body font) or the three
// longest values (in the monospace font), plus the margin, within 40 and
// max(40, limit).
std::vector<float> natural_widths(const db::ResultSet& result, const Measure& body, const Measure& mono,
                                  float cell_margin, float limit);

// What the view has for its columns.
struct FitInput {
    float available_width = 0;  // the view's whole width
    float row_number_width = 0;
    float item_spacing_x = 0;
    float scrollbar_width = 0;
    float digit_width = 0;
};

// The natural widths capped, then the spare room shared out (at most four
// passes), never past a column's natural width.
std::vector<float> fit_widths(const db::ResultSet& result, const Measure& body, const Measure& mono,
                              const FitInput& in);

}  // namespace grid
