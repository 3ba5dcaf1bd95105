// Oracle DATE and TIMESTAMP images, and BINARY_FLOAT / BINARY_DOUBLE images.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "oracle_net/error.h"

namespace oracle_net {

struct OracleDate {
    std::int32_t year = 0;  // negative: BC
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    bool operator==(const OracleDate&) const = default;
};

// The fields as stored; never shifted by the offsets.
struct OracleTimestamp {
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t microsecond = 0;
    std::int8_t tz_hour_offset = 0;
    std::int8_t tz_minute_offset = 0;
    bool operator==(const OracleTimestamp&) const = default;
};

Result<OracleDate> decode_oracle_date(std::span<const std::uint8_t> image);
// For TIMESTAMP, TIMESTAMP WITH TIME ZONE and WITH LOCAL TIME ZONE.
Result<OracleTimestamp> decode_oracle_timestamp(std::span<const std::uint8_t> image);
std::vector<std::uint8_t> encode_oracle_date(const OracleDate& d);
// 11 bytes; the offsets are not written.
std::vector<std::uint8_t> encode_oracle_timestamp(const OracleTimestamp& t);

// Short images give 0.0.
float decode_binary_float(std::span<const std::uint8_t> image);
double decode_binary_double(std::span<const std::uint8_t> image);
std::vector<std::uint8_t> encode_binary_float(float v);
std::vector<std::uint8_t> encode_binary_double(double v);

// "YYYY-MM-DD HH:MI:SS" (year padded to four digits).
std::string date_text(std::int32_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                      unsigned second, char between = ' ');

}  // namespace oracle_net
