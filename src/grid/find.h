// The find bar's and the column filter's patterns, and the find state of a
// grid: compiling a pattern, stepping through matches, narrowing columns.
// The regular expressions stay behind this header (RE2 for plain searches,
// PCRE2 when whole words are asked for, since RE2's \b knows only ASCII).
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/result.h"

namespace grid {

struct GridState;
struct FindJob;

// A compiled pattern; matches anywhere in a text.
class Matcher {
public:
    struct Impl;
    explicit Matcher(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    bool search(std::string_view text) const;

private:
    std::shared_ptr<const Impl> impl_;
};

struct Pattern {
    std::string text;
    bool match_case = false;
    bool whole_word = false;
    bool regex = false;
    bool had_focus = false;

    // None for an empty text; else the compiled expression or the one-line
    // reason it did not compile.
    std::expected<std::optional<Matcher>, std::string> matcher() const;
};

// (row position, column position)
using Cell = std::pair<std::size_t, std::size_t>;

struct Find {
    std::optional<std::size_t> current;
    Pattern pattern;
    std::vector<Cell> matches;  // ascending by row, then column
    std::optional<std::string> error;
    std::uint64_t fingerprint = 0;
    bool focus_request = false;
    // The matches of a large result being worked out in the background; a
    // change of the pattern, the rows or the columns drops it.
    std::shared_ptr<FindJob> searching;
    std::size_t searching_rows = 0;  // how many rows it reads

    bool is_match(Cell c) const;
};

enum class Step : std::uint8_t { None, Next, Previous };

// The find's error when a background search failed (out of memory).
inline constexpr std::string_view kSearchFailed = "The search ran out of memory";

// The compiled size above which an expression is refused, in bytes.
inline constexpr std::size_t kPatternSizeLimit = 8u << 20;

// The matches' fingerprint: the find text and flags, the generation, the
// row order (by its version), the visible columns and the staged values.
std::uint64_t find_fingerprint(const GridState& g);

// Recomputes the matches when their fingerprint changed; the current match
// becomes the first at or after the cursor, which moves there. Over a large
// result the search goes to a job (`find.searching`) and its answer is taken
// here in a later frame (one never started by then is run here).
void update_matches(GridState& g, const db::ResultSet& result);

// Moves to the next or previous match, wrapping around.
void step_match(GridState& g, Step step);

// Stores a newly filtered column list; a change clears the selection.
void set_visible_columns(GridState& g, std::vector<std::size_t> columns);

// Columns of `order` whose name the filter matches (all of them when the
// filter is empty or does not compile).
std::vector<std::size_t> filter_columns(const db::ResultSet& result, const std::vector<std::size_t>& order,
                                        const Pattern& filter);

}  // namespace grid
