// The text form of an extended ROWID.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace oracle_net {

struct RowId {
    std::uint32_t rba = 0;
    std::uint16_t partition_id = 0;
    std::uint32_t block_num = 0;
    std::uint16_t slot_num = 0;

    // 18 base-64 characters; none when all parts are zero.
    std::optional<std::string> to_string() const;
    // The text, or "NULL".
    std::string display() const { return to_string().value_or("NULL"); }
    bool operator==(const RowId&) const = default;
};

}  // namespace oracle_net
