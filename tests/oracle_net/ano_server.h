#pragma once
// The server's answer to the advanced networking option packet (DE AD BE
// EF) that a client sends when the ACCEPT leaves the NA services on: one
// answer per service, choosing no authentication adapter, no encryption and
// no checksums.
#include <cstdint>
#include <vector>

namespace fake_ano {

using Bytes = std::vector<std::uint8_t>;

// True when a DATA packet carries the option packet.
bool is_request(const Bytes& packet);
// The DATA packet answering it.
Bytes reply(const Bytes& request, bool large_sdu = true);

}  // namespace fake_ano
