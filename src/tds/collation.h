// A column's collation and the code page it picks for single-byte text.
#pragma once
#include <cstdint>
#include <expected>
#include <string>

#include "tds/code_page.h"
#include "tds/error.h"

namespace tds {

struct Collation {
    std::uint32_t info = 0;  // LCID in the low 20 bits, flags and version above
    std::uint8_t sort_id = 0;

    static constexpr std::uint32_t kUtf8Flag = 0x04000000;

    std::uint16_t lcid() const { return static_cast<std::uint16_t>(info & 0xFFFF); }
    // UTF-8 when the collation's flag says so; else the legacy sort id
    // decides when set, else the LCID.
    std::expected<Encoding, Error> encoding() const;
    // The encoding's name, or "None".
    std::string to_string() const;
    std::string debug() const;
    bool operator==(const Collation&) const = default;
};

}  // namespace tds
