// Login methods and the holder their secrets live in.
#pragma once
#include <string>
#include <string_view>
#include <variant>

#include "tds/wiped.h"

namespace tds::client {

// UTF-8 text in an exact-size buffer that is zeroed before release.
using Secret = WipedBytes;

// Copies the text into a new holder, then zeroes and frees the text's own
// storage.
Secret secret_from_string(std::string&& text);

struct SqlServerAuth {
    std::string user;
    Secret password;
};

struct IntegratedSecurity {};

struct AadToken {
    Secret token;
};

struct NoCredentials {};

struct AuthMethod {
    std::variant<SqlServerAuth, IntegratedSecurity, AadToken, NoCredentials> v = NoCredentials{};

    // The caller's password text is left as it is; only the holder keeps it.
    static AuthMethod sql_server(std::string_view user, std::string_view password);
    static AuthMethod aad_token(std::string_view token);
    static AuthMethod integrated() { return {IntegratedSecurity{}}; }
};

}  // namespace tds::client
