// The client's capability bytes.
#include "oracle_net/capabilities.h"

#include <utility>

namespace oracle_net {

// Builds the capability bytes the client offers, then narrows them to what the server reports.
// make() must run first, because the later adjustment edits compile_caps by index. The field
// version lives both in field_version and in compile_caps[7], 24 at first, and the two change
// together.
Capabilities Capabilities::make() {
    Capabilities c;
    c.compile_caps.assign(53, 0);
    constexpr std::pair<int, std::uint8_t> set[] = {
        {0, 6},     {4, 0xEA},  {5, 0x18},  {7, 24},    {8, 1},     {9, 1},    {15, 0x29}, {16, 0x90},
        {17, 3},    {18, 7},    {19, 3},    {21, 1},    {23, 0xCF}, {26, 4},   {27, 1},    {31, 0x10},
        {34, 0x0C}, {35, 0x20}, {37, 0xB8}, {39, 8},    {40, 0x44}, {42, 5},   {44, 0x3E}, {52, 3},
    };
    for (auto [i, v] : set) c.compile_caps[i] = v;
    c.runtime_caps.assign(11, 0);
    c.runtime_caps[0] = 2;
    c.runtime_caps[6] = 5;
    return c;
}

void Capabilities::adjust_for_server_compile_caps(const std::vector<std::uint8_t>& server) {
    // A server byte of 20 lowers 24 to 20; a higher byte, or a list shorter than 8, changes
    // nothing.
    if (server.size() >= 8 && server[7] < field_version) {
        field_version = server[7];
        compile_caps[7] = server[7];
    }
    if (server.size() >= 41 && (server[40] & 0x40)) request_boundaries = true;
    if (field_version <= 23 && end_of_response) {
        compile_caps[40] &= static_cast<std::uint8_t>(~0x20);
        end_of_response = false;
    }
}

}  // namespace oracle_net
