// Secrets move into their holder without leaving a copy in released memory.
#include "tds/client/auth.h"

#include <cstring>

namespace tds::client {

Secret secret_from_string(std::string&& text) {
    Secret s = WipedBytes::copy_of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    // The whole storage, short-string buffer or heap block alike.
    cleanse(text.data(), text.capacity());
    text.clear();
    text.shrink_to_fit();
    return s;
}

AuthMethod AuthMethod::sql_server(std::string_view user, std::string_view password) {
    return {SqlServerAuth{std::string(user), secret_from_string(std::string(password))}};
}

AuthMethod AuthMethod::aad_token(std::string_view token) { return {AadToken{secret_from_string(std::string(token))}}; }

}  // namespace tds::client
