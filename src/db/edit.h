// What a query's text says about where its result rows come from, so that
// the grid knows which columns it may write back.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "dialect.h"

namespace db::edit {

// Every table reference the text reads, one entry per occurrence, each the
// name parts as written (plain words lower-cased, quoted names unquoted).
// Function calls after FROM are not references.
std::vector<std::vector<std::string>> table_reads(std::string_view text, Dialect dialect);

}  // namespace db::edit
