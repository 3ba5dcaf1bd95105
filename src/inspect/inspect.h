// Checks the names of a console's SQL against the completion catalog while
// the user types: unknown tables, columns and aliases, the columns behind
// each select-list star, and every alias, common table expression and
// table name with the places where it is used. Pure: the console calls it
// on the interface thread and keeps the result beside a hash of its inputs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "complete.h"
#include "dialect.h"

namespace inspect {

// Byte offsets [start, end) into the analysed text.
using Range = std::pair<std::size_t, std::size_t>;

struct Problem {
    Range range;
    std::string message;
    bool operator==(const Problem&) const = default;
};

enum class SymbolKind : std::uint8_t { Alias, Cte, Table };

// An alias, common table expression or table name of one statement; the
// first occurrence is where it was made.
struct Symbol {
    std::string name;
    std::vector<Range> occurrences;
    SymbolKind kind = SymbolKind::Alias;
};

// A `*` or `q.*` item of a select list and the texts that stand for it,
// ready to insert; none when they cannot be known (then `reason` may say why).
struct Star {
    std::optional<std::vector<std::string>> columns;
    Range range;
    Range statement;  // the top-level statement it lies in, without the ";"
    std::string reason;
};

struct Analysis {
    std::vector<Problem> problems;  // at most one per start, by start
    std::vector<Symbol> symbols;    // in the order they were made
    std::vector<Star> stars;        // at most one per start, by start
    std::vector<std::string> unknown_tables;  // reported as missing, "schema.name" or "name"
};

Analysis analyze(std::string_view text, const complete::Catalog& catalog);

// Whether a name belongs to the engine itself (its catalogs and pseudo
// tables) and is never reported.
bool system_name(Dialect dialect, std::optional<std::string_view> schema, std::string_view name);

using Formatter = std::function<std::expected<std::string, std::string>(std::string_view)>;

// Replaces every known star by its columns and formats each statement that
// changed; none when no star is known.
std::optional<std::string> expand_stars(std::string_view text, const std::vector<Star>& stars,
                                        const Formatter& format);

// Writes the new name (quoted as the dialect needs) at every occurrence.
std::string rename(std::string_view text, const Symbol& symbol, std::string_view new_name, Dialect dialect);

}  // namespace inspect
