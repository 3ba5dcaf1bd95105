// libbson, opened on first use.
#pragma once
#include <optional>
#include <string>

namespace db::bson {

// Opens the library if not yet done; why it can't be used, if it can't.
// Call before the first of its functions.
std::optional<std::string> library_error();

}  // namespace db::bson
