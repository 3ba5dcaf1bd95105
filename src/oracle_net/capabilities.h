// The TTC capabilities of one connection: the compile-time and run-time
// capability bytes the client offers, and what the negotiation settles.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace oracle_net {

struct Capabilities {
    std::vector<std::uint8_t> compile_caps;  // 53 bytes
    std::vector<std::uint8_t> runtime_caps;  // 11 bytes
    std::optional<std::vector<std::uint8_t>> combo_key;
    std::uint32_t sdu = 8192;
    std::uint32_t max_string_bytes = 4000;
    std::uint16_t charset = 873;
    std::uint16_t ncharset = 2000;
    bool end_of_response = false;
    bool request_boundaries = false;
    // The TTC field version both sides use.
    std::uint8_t field_version = 24;

    // Capabilities::new: the client's initial bytes.
    static Capabilities make();
    // Folds the server's compile-time capabilities in; the field version
    // only ever goes down.
    void adjust_for_server_compile_caps(const std::vector<std::uint8_t>& server);
};

}  // namespace oracle_net
