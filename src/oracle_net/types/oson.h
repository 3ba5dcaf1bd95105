// OSON, the server's binary JSON image: decoder and encoder.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "oracle_net/error.h"

namespace oracle_net {

using Json = nlohmann::ordered_json;

struct OsonDecoder {
    // Malformed images end in an error, never in endless work: nesting is
    // bounded, an offset back into a container being decoded is a cycle,
    // and the nodes visited are bounded by the image size.
    static Result<Json> decode(std::span<const std::uint8_t> image);
};

struct OsonEncoder {
    // At most 255 distinct field names of at most 255 bytes each.
    static Result<std::vector<std::uint8_t>> encode(const Json& value);
};

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Low byte of the 32-bit FNV-1a hash: the name's place in the name table.
std::uint8_t oson_name_hash(std::string_view name);

}  // namespace oracle_net
