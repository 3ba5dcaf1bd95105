// libmongoc, opened on first use.
#pragma once
#include <optional>
#include <string>

namespace db::mongo {

// Opens the library if not yet done; why it can't be used, if it can't.
// Call before the first driver function.
std::optional<std::string> library_error();

}  // namespace db::mongo
