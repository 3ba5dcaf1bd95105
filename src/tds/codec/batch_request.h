// The SQL batch message: ALL_HEADERS with the transaction descriptor, then
// the SQL text as UTF-16LE.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "tds/error.h"

namespace tds::codec {

struct BatchRequest {
    std::string sql;
    std::array<std::uint8_t, 8> transaction_descriptor{};

    std::expected<void, Error> encode(std::vector<std::uint8_t>& dst) &&;
};

}  // namespace tds::codec
