#pragma once
// A saved-connection record that reaches one of the harness's database
// servers (postgres, mariadb, mariadb_plain) over plain TCP.
#include <cstdint>
#include <string>

#include "config.h"
#include "support/peers.h"

namespace peers {

inline config::ConnectionConfig record(const Peer& peer, config::Driver driver, std::string id) {
    config::ConnectionConfig c;
    c.id = std::move(id);
    c.driver = driver;
    c.host = peer["host"];
    c.port = static_cast<std::uint16_t>(peer.port());
    c.user = peer["user"];
    c.password = peer["password"];
    c.database = peer["database"];
    c.ssl_mode = config::SslMode::Disable;
    return c;
}

}  // namespace peers
