// OpenSSL (libssl and libcrypto), opened on first use.
#pragma once
#include <optional>
#include <string>

namespace openssl {

// Opens the libraries if not yet done; why they can't be used, if they can't.
// Call before the first of their functions.
std::optional<std::string> library_error();

}  // namespace openssl
