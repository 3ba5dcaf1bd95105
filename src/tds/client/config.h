// Everything one connection attempt needs, built by the session and
// consumed by the connect.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tds/client/auth.h"
#include "tds/codec/pre_login.h"

namespace tds::client {

struct ExtraCa {
    std::string path;  // a CA certificate file
    std::optional<std::vector<std::uint8_t>> bytes;  // or a PEM or DER bundle in memory
    bool operator==(const ExtraCa&) const = default;
};

struct TrustConfig {
    std::vector<ExtraCa> ca;
    bool trust_all = false;
};

struct ClientCertificate {
    std::string cert_path;
    std::string key_path;
};

struct Config {
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    std::optional<std::string> instance_name;
    std::optional<std::string> database_;
    std::optional<std::string> application_name_;
    EncryptionLevel encryption_ = EncryptionLevel::Required;
    TrustConfig trust;
    AuthMethod auth;
    bool readonly = false;
    std::optional<std::chrono::milliseconds> handshake_timeout = std::chrono::seconds(15);
    std::optional<std::chrono::milliseconds> command_timeout = std::chrono::seconds(30);
    std::optional<std::uint32_t> packet_size;
    std::optional<std::string> tls_server_name;
    std::optional<std::string> client_hostname;
    std::optional<ClientCertificate> client_certificate;

    Config& host(std::string_view h) { return host_ = std::string(h), *this; }
    Config& port(std::uint16_t p) { return port_ = p, *this; }
    Config& database(std::string_view d) { return database_ = std::string(d), *this; }
    Config& application_name(std::string_view a) { return application_name_ = std::string(a), *this; }
    Config& encryption(EncryptionLevel e) { return encryption_ = e, *this; }
    // Replacing the method drops the old one, wiping its secrets.
    Config& authentication(AuthMethod a) { return auth = std::move(a), *this; }
    // Accept any server certificate. The two trust choices exclude each
    // other; mixing them is a programming error that stops the process.
    Config& trust_cert();
    Config& trust_cert_ca(std::string_view path);
    Config& trust_cert_ca_bytes(std::vector<std::uint8_t> bundle);

    std::string get_host() const;
    std::uint16_t get_port() const;
    std::string get_addr() const;
};

}  // namespace tds::client
