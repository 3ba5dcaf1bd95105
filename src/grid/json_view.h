// A result shown and edited as one JSON text: an array with one object (or
// one MongoDB shell document) per row. Edits to the text are parsed at once
// and become staged cell changes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/result.h"
#include "theme.h"

namespace editor {
class State;
}

namespace grid::json {

using Edits = std::map<std::pair<std::size_t, std::size_t>, std::optional<std::string>>;

// The JSON view's text of a grid.
struct JsonDoc {
    std::optional<std::uint64_t> doc_key;
    std::string doc_text;
    std::optional<std::string> parse_error;
    bool indented = true;
    bool too_large = false;
    // The grid's staged edits when the text was made: while the user's text
    // is refused, the cells go back to them, so that nothing staged on the
    // way to it stays.
    Edits made_with;
    // The editor's state (caret, undo) lives and dies with the grid's text.
    std::shared_ptr<editor::State> editor;
};

// Longer texts are not kept.
inline constexpr std::size_t kMaxText = 8'388'608;


// One cell to stage: result row, result column and the new value (none = NULL).
struct Change {
    std::size_t row = 0;
    std::size_t column = 0;
    std::optional<std::string> value;
    friend bool operator==(const Change&, const Change&) = default;
};

// What the text is made from and checked against: the grid's rows in
// display order, its staged edits and marks, and its rules for writing a cell.
struct Source {
    const db::ResultSet& result;
    const std::vector<std::size_t>& row_order;
    const Edits& edits;
    const std::set<std::size_t>& added;
    const std::set<std::size_t>& deleted;
    // Why a fetched row's cell can't be written; nothing when it can.
    std::function<std::optional<std::string>(std::size_t row, std::size_t column)> cell_reason;
    // The other cells that show the same table value as (row, column).
    std::function<std::vector<std::pair<std::size_t, std::size_t>>(std::size_t row, std::size_t column)> same_cells;

    // The staged value when there is one, else the fetched cell.
    std::optional<std::string_view> current(std::size_t row, std::size_t column) const;
};

std::string_view kind_noun(db::ValueKind kind);

// Why (row, column) can't be written: a deleted row, an added row's column
// entry, else the source's rule; nothing when it can.
std::optional<std::string> write_reason(const Source& src, std::size_t row, std::size_t column);

// "[]", or one row per line indented by two spaces.
std::string rows_array(const std::vector<std::string>& rows);

// Re-lays out JSON text: every object and array spread one value per line,
// or only the outermost one.
std::string reformat(std::string_view text, bool every_level);

// MongoDB shell array text: formatted, or one document per line.
std::string relayout_documents(std::string_view text, bool indented);

// The cell text for a JSON value; booleans follow the stored cell's style.
std::optional<std::string> cell_text(const nlohmann::json& value, std::optional<std::string_view> stored);

// The JSON value of a cell of the given kind.
nlohmann::json json_value(db::ValueKind kind, std::optional<std::string_view> cell);

std::string json_text(const Source& src, const std::vector<std::size_t>& columns, bool indented);

std::uint64_t json_key(std::uint64_t generation, std::uint64_t version, const std::vector<std::size_t>& row_order,
                       const std::vector<std::size_t>& columns, const Edits& edits);

std::expected<std::vector<Change>, std::string> json_changes(const Source& src, const std::vector<std::size_t>& columns,
                                                             std::string_view text);

// Why the text can't be edited, first that applies; nothing when it can.
std::optional<std::string> read_only_reason(const db::ResultSet& result, const std::vector<std::size_t>& columns,
                                            bool saving);

// Keeps the text in step with the grid: generates it again when `key` differs.
void keep(JsonDoc& doc, std::uint64_t key, const Source& src, const std::vector<std::size_t>& columns);

// Beautify or Compact clicked: re-lays out the text when it parses, else
// keeps it and sets the error.
void relayout(JsonDoc& doc, bool indented, bool mongo);

// The changes that take every cell back to the edits the text was made
// with (a stored value unstages the cell).
std::vector<Change> back_to_made(const JsonDoc& doc, const Source& src);

// Why Submit waits while the text is refused; nothing while it reads.
std::optional<std::string> submit_held(const JsonDoc& doc);

// Draws the view below the edit bar, which the host draws. Gives the
// changes to stage when the user's text changed and reads as valid rows,
// or, when it is refused, those that take back what the text staged on the
// way; the host stages them and then sets `doc_key` to the key after staging.
std::optional<std::vector<Change>> show(JsonDoc& doc, const Source& src, const std::vector<std::size_t>& columns,
                                        std::uint64_t generation, bool saving, const Theme& theme);

}  // namespace grid::json
