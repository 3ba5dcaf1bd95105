// What the kernel took in on this process's TCP connections to a port:
// the bytes a server sent, whether or not the client has read them yet.
#pragma once
#include <cstdint>
#include <optional>

namespace peers {

// nullopt when the process has no TCP connection to the port.
std::optional<std::uint64_t> tcp_bytes_received(int port);

}  // namespace peers
