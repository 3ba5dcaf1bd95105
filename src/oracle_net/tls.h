// TCPS settings of one connection: trust roots, client certificate and the
// wallet directory.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oracle_net/error.h"

namespace asio::ssl {
class context;
}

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
    // Trust roots and client certificate as a TLS client context. Wallet
    // key problems are reported, not passed over.
    Result<std::shared_ptr<asio::ssl::context>> build_client_config() const;
};

// DER certificates, in file order; damaged blocks are skipped.
Result<std::vector<std::vector<unsigned char>>> load_certs_from_file(const std::string& path);
// "ewallet.pem" of the folder; "cwallet.sso" is refused.
Result<std::vector<std::vector<unsigned char>>> load_certs_from_wallet(const std::string& directory);
// A DNS name or an IP address.
bool valid_server_name(const std::string& name);

}  // namespace oracle_net
