// Where the cursor stands in a SQL statement, which sources fit there, and
// the ranking every completion list goes through.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "complete.h"

namespace complete {

// What a rebuild of the list produces.
struct Result {
    Suggestions list;
    std::size_t replace_start = 0;  // the typed word, replaced on accept
    std::size_t replace_end = 0;
    bool loading = false;   // no catalog yet
    bool autoshow = false;  // MongoDB only
};

// Filters by the typed word, orders, drops neighbouring duplicates, keeps
// 50, and empties a list whose only entry is the word already typed.
void rank(Suggestions& list, std::string_view typed);

// The tables a statement names after from, join, into and update.
std::vector<TableRef> references(std::span<const Token> stmt);

// The list for the cursor at byte `cursor`; the catalog's dialect wins
// over the console's when there is a catalog.
Result sql_complete(std::string_view text, std::size_t cursor, const Catalog* catalog, Dialect dialect,
                    bool explicit_request);

}  // namespace complete
