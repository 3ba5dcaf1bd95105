// The compiled-in keyword and function lists of the SQL dialects.
#pragma once
#include <span>
#include <string_view>

#include "dialect.h"

namespace complete {

// Empty for Mongo: MongoDB consoles take their names from their own completion.
std::span<const std::string_view> keyword_list(Dialect d);
std::span<const std::string_view> function_list(Dialect d);

}  // namespace complete
