// SSH tunnels: a listening port on 127.0.0.1 whose every connection is
// carried through one SSH session with a jump host to the database's host
// and port (local port forwarding), and the process-wide registry that
// shares one tunnel among all sessions of a connection.
//
//   co_await db::ssh::route(copy)   // opens or reuses the tunnel; sets copy.tunnel_port
//   db::ssh::close(connection_id)   // ends that connection's tunnels; never waits
//
// Failure texts are the user's; they begin with "SSH: " (the one exception
// is a local port that cannot be read back: the system's text alone).
#pragma once
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config.h"
#include "db/known_hosts.h"

namespace db::ssh {

class Session;     // one SSH session and the thread that moves its bytes
struct Listener;  // the local port and its accept loop

// One open tunnel. Dropping it stops the accept loop (closing the port),
// then releases its share of the session; forwarded connections still
// running keep the session until they end.
struct Tunnel {
    std::uint16_t local_port = 0;
    std::shared_ptr<Session> session;
    std::shared_ptr<Listener> accept;

    Tunnel() = default;
    Tunnel(const Tunnel&) = delete;
    Tunnel& operator=(const Tunnel&) = delete;
    ~Tunnel();

    // Usable for a new connect: the SSH session is still up and the port
    // still accepts.
    bool open() const;
    // Keep-alive intervals the session has come through, the jump host
    // heard from recently enough each time (tests and status).
    std::uint64_t keepalive_rounds() const;
};

// Opens a tunnel to db_host:db_port through the jump host of `ssh`. `limit`
// bounds the check that the jump host reaches the database (the caller
// bounds the whole call).
asio::awaitable<std::expected<std::shared_ptr<Tunnel>, std::string>> open(std::string db_host, std::chrono::seconds limit,
                                                                          const config::SshTunnel& ssh, std::uint16_t db_port);

// The SSH password or key passphrase: the secret command's output when one
// is set, else the secret held in memory.
asio::awaitable<std::expected<std::string, std::string>> secret(const config::SshTunnel& ssh);

// A tnsnames.ora alias names its own address, which a tunnel can't lead to.
inline constexpr const char* kAliasWithTunnel =
    "An SSH tunnel can't be used with a tnsnames.ora alias: enter the host, port and service";

// Puts a tunnel in front of the copy when its settings ask for one: reuses
// the registered tunnel under the copy's key, waits for the one another
// connect is opening under that key, or opens a new one; sets
// copy.tunnel_port. Tunnels under other keys open at the same time. Does
// nothing for engines a tunnel cannot serve.
asio::awaitable<std::expected<void, std::string>> route(config::ConnectionConfig& copy);

// The registry key: connection id, database address, SSH settings.
std::string registry_key(const config::ConnectionConfig& copy);

// Ends the tunnels of one connection. Returns at once on any thread; the
// tunnels close shortly after.
void close(std::string_view connection_id);

// The known_hosts files the host-key check reads: ~/.ssh/known_hosts and
// the system-wide file, unless set here (tests).
void set_known_hosts_files(std::optional<known_hosts::Files> files);
known_hosts::Files known_hosts_files();

// The tunnel registered under `key`, if any, without waiting (tests and
// status; null when the registry is busy).
std::shared_ptr<Tunnel> registered(const std::string& key);

// SSH sessions not yet fully ended (their pump joined). Closing is
// asynchronous; whoever stops a runtime the pumps post to waits for zero.
std::size_t sessions_alive();

}  // namespace db::ssh
