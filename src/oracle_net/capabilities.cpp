// The client's capability bytes.
#include "oracle_net/capabilities.h"

#include <utility>

namespace oracle_net {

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

}  // namespace oracle_net
