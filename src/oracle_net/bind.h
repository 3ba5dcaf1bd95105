// One bind parameter of a PL/SQL call: its value, size, direction and
// declared type.
#pragma once
#include <cstdint>
#include <optional>

#include "oracle_net/row.h"

namespace oracle_net {

inline constexpr std::uint8_t kBindIn = 32;
inline constexpr std::uint8_t kBindOut = 16;
inline constexpr std::uint8_t kBindInOut = 48;

struct BindParam {
    std::optional<Value> value;
    // 0: derived from the value.
    std::uint32_t max_size = 0;
    std::uint8_t direction = kBindIn;
    OracleType oracle_type = OracleType::Varchar;

    // The value sent for the parameter: its own, or for one without a value
    // the neutral value of its declared type.
    Value placeholder_value() const;
};

}  // namespace oracle_net
