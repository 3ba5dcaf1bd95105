// Oracle NUMBER: the base-100 image and its exact decimal text. No floating
// point is involved either way.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "oracle_net/error.h"

namespace oracle_net {

struct OracleNumber {
    // Canonical decimal text: no exponent, no "+", no trailing fraction
    // zeros, "0" for zero; empty only for the maximum-negative marker.
    std::string value;
    bool is_integer = false;
    bool is_max_negative = false;

    Result<std::int64_t> to_i64() const;
    bool operator==(const OracleNumber&) const = default;
};

Result<OracleNumber> decode_oracle_number(std::span<const std::uint8_t> image);
// The decimal text of the image appended to `out` (nothing for the
// maximum-negative marker); on failure `out` may hold part of it.
struct NumberShape {
    bool is_integer = false;
    bool is_max_negative = false;
};
Result<NumberShape> append_number_text(std::span<const std::uint8_t> image, std::string& out);
Result<std::vector<std::uint8_t>> encode_oracle_number(std::string_view text);

// Signed 64-bit decimal parse with the reasons the NUMBER texts report.
Result<std::int64_t> parse_i64(std::string_view text);

}  // namespace oracle_net
