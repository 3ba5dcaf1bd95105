// Rows as tab- and comma-separated text for the clipboard.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/result.h"

namespace grid {

// Header line, then one line per row; NULL is an empty field.
std::string to_tsv(const db::ResultSet& result, const std::vector<std::size_t>& rows,
                   const std::vector<std::size_t>& columns);
std::string to_csv(const db::ResultSet& result, const std::vector<std::size_t>& rows,
                   const std::vector<std::size_t>& columns);
std::string csv_escape(std::optional<std::string_view> value);

}  // namespace grid
