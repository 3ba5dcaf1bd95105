#pragma once
// Saved-connection records that reach one of the harness's database servers
// (postgres, mariadb, mariadb_plain) or the fake SQL Server over plain TCP.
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

namespace fake_tds {

// Signs in to the fake SQL Server on loopback as sa; `c` brings the rest
// (make_default() where the defaults matter).
inline config::ConnectionConfig record(std::uint16_t port, config::ConnectionConfig c = {}) {
    c.driver = config::Driver::MsSql;
    c.host = "127.0.0.1";
    c.port = port;
    c.user = "sa";
    c.password = "Pw-123";
    c.ssl_mode = config::SslMode::Disable;
    return c;
}

}  // namespace fake_tds
