// TCPS settings of one connection: trust roots, client certificate and the
// wallet directory.
#pragma once
#include <optional>
#include <string>

namespace oracle_net {

struct TlsConfig {
    // Name checked against the server certificate; the host when absent.
    std::optional<std::string> server_name;
    std::optional<std::string> ca_cert_path;
    std::optional<std::string> client_cert_path;
    std::optional<std::string> client_key_path;
    std::optional<std::string> wallet_path;
    std::optional<std::string> wallet_password;

    TlsConfig with_ca_cert(std::string path) && {
        ca_cert_path = std::move(path);
        return std::move(*this);
    }
};

}  // namespace oracle_net
