// Everything one Oracle connection needs before it opens: where the server
// is, which service to ask for, the credentials and protocol defaults.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "oracle_net/error.h"
#include "oracle_net/tls.h"

namespace oracle_net {

struct ServiceName { std::string name; };
struct Sid { std::string sid; };
using ServiceTarget = std::variant<ServiceName, Sid>;

struct Config {
    ServiceTarget service;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    // Kept in memory only.
    std::string password;
    std::optional<TlsConfig> tls;
    bool use_tls = false;
    std::chrono::nanoseconds connect_timeout = std::chrono::seconds(10);
    std::size_t statement_cache_size = 20;
    std::uint32_t sdu = 8192;
    std::uint16_t charset_id = 873;
    std::uint16_t ncharset_id = 2000;

    // Config::new: connect by service name.
    static Config make(std::string host, std::uint16_t port, std::string service_name, std::string username,
                       std::string password);
    static Config with_sid(std::string host, std::uint16_t port, std::string sid, std::string username,
                           std::string password);
    // Stores the TCPS settings (replacing earlier ones) and switches TCPS on.
    Config tls_config(TlsConfig t) &&;

    // "host:port" for the TCP connect.
    std::string socket_addr() const;
    // Host, service or SID holding "(", ")", "=", a quote or a control
    // character would change the descriptor's structure, and port 0 reaches
    // no listener: refused here, naming the field.
    Result<void> check() const;
    // The connect descriptor of the CONNECT packet; fails as check() does.
    Result<std::string> build_connect_string() const;
};

}  // namespace oracle_net
