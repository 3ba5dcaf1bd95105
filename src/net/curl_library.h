// libcurl, opened on first use.
#pragma once
#include <optional>
#include <string>

namespace net::curl {

// Opens the library if not yet done; why it can't be used, if it can't.
// Call before the first libcurl function.
std::optional<std::string> library_error();

}  // namespace net::curl
