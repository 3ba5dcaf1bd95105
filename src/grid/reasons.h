// The grid's reasons why a cell or a row can't be written: short lower-case
// phrases that messages wrap.
#pragma once
#include <string_view>

namespace grid::reason {

inline constexpr std::string_view kDeleted = "its row is marked for deletion";
inline constexpr std::string_view kUnknown = "column details are unknown for this query";
inline constexpr std::string_view kNoRow = "no table row is behind it (the join found no match)";
inline constexpr std::string_view kTwoTables = "the results combine rows from more than one table";
inline constexpr std::string_view kNotEditable = "the results can't be edited";
inline constexpr std::string_view kDocuments = "adding and deleting documents isn't supported yet";
inline constexpr std::string_view kNoKey = "its table has no key to find the row by";

}  // namespace grid::reason
