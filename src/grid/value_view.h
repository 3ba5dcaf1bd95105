// The value viewer: the whole value of the grid's selected cell, formatted
// and coloured when it is JSON, XML or a MongoDB document, editable, with
// every change staged in the grid.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grid/json_view.h"
#include "theme.h"

namespace grid {

// Values longer than this (in characters) are shown cut and read-only.
inline constexpr std::size_t kMaxShownChars = 100'000;

struct ValueView {
    std::optional<std::string> shown;
    std::optional<std::string> source;  // none = NULL
    std::uint64_t generation = 0;
    std::size_t row = 0;
    std::size_t column = 0;
    std::uint64_t pretty_hash = 0;
    std::uint8_t pretty_kind = 254;  // 0 JSON, 1 cut-off JSON, 2 XML, 3 MongoDB, 255 none, 254 not computed
    std::shared_ptr<const std::string> pretty_text;
    bool wrap = false;
    bool beautify = true;

    // The kind and formatted text of `text`, through a one-entry cache.
    std::optional<std::pair<std::uint8_t, std::shared_ptr<const std::string>>> pretty(std::string_view text);
};

// "JSON", "JSON (incomplete)", "XML", "MongoDB JSON".
std::string_view kind_label(std::uint8_t kind);
std::string_view kind_tooltip(std::uint8_t kind);

// The grid's selection, in display positions (row position, column position).
struct Selection {
    std::optional<std::pair<std::size_t, std::size_t>> anchor;
    std::optional<std::pair<std::size_t, std::size_t>> cursor;
    const std::vector<std::size_t>* visible_columns = nullptr;
};

// The one cell the viewer shows, worked out from the grid.
struct ShownCell {
    std::size_t row = 0;
    std::size_t column = 0;
    std::optional<std::string_view> stored;
    std::optional<std::string_view> current;
    bool edited = false;
    std::optional<std::string> reason;  // why it can't be edited
};

// The single selected cell, or nothing (no selection or more than one cell).
std::optional<ShownCell> shown_cell(const json::Source& src, const Selection& sel, bool saving);

// Brings `shown` up to date with the cell (keeping the user's typing while
// the cell's value and the grid are unchanged).
void refresh(ValueView& view, const ShownCell& cell, std::uint64_t generation, bool force = false);

// What to stage after the user changed `shown`: the stored value when the
// text equals it (as shown), else the text.
std::optional<std::string> typed_value(ValueView& view, const ShownCell& cell);

// Code points in UTF-8 text, and the first `n` of them.
std::size_t char_count(std::string_view text);
std::string_view first_chars(std::string_view text, std::size_t n);

struct ValueViewResult {
    bool pin_clicked = false;
    bool take_focus = false;  // the grid gives up the keyboard focus
    std::vector<json::Change> stage;  // applied in order with the grid's stage
};

// Draws the viewer. `src` is none without a result or grid.
ValueViewResult value_view(const json::Source* src, const Selection& sel, std::uint64_t generation, bool saving,
                           bool pinned, ValueView& view, const Theme& theme);

}  // namespace grid
