// DATE, TIMESTAMP and binary float images.
#include "oracle_net/types/date.h"

#include <bit>
#include <cstdio>

namespace oracle_net {

namespace {

// Converts between Oracle's byte images and plain date, timestamp and float values. Both decoders
// check the length and then share date_part for the first seven bytes, and both encoders share
// date_bytes, so the biases in those two helpers must change together. Month and day bytes pass
// through unbiased in both directions. Binary floats go through flip and unflip, which undo each
// other.
Error conversion(std::string message) { return Error::DataConversion{std::move(message)}; }

// Time bytes are stored plus one. A zero byte stays 0 here instead of wrapping round to 255.
std::uint8_t less_one(std::uint8_t b) { return b == 0 ? 0 : static_cast<std::uint8_t>(b - 1); }

OracleDate date_part(std::span<const std::uint8_t> b) {
    // Both year bytes carry a bias of 100, and 100 * 100 + 100 = 10100 removes both at once: bytes
    // 120 and 124 give 12000 + 124 - 10100 = 2024. The caller must already have checked for seven
    // bytes.
    return {b[0] * 100 + b[1] - 10100, b[2], b[3], less_one(b[4]), less_one(b[5]), less_one(b[6])};
}

void date_bytes(std::vector<std::uint8_t>& out, std::int32_t year, std::uint8_t month, std::uint8_t day,
                std::uint8_t hour, std::uint8_t minute, std::uint8_t second) {
    // BC years (negative) store a negative century and year in century.
    std::int32_t century = year / 100;
    // Division truncates toward zero, so both parts take the sign of the year: -4712 splits into
    // -47 and -12, stored as 53 and 88.
    std::int32_t in_century = year % 100;
    out.push_back(static_cast<std::uint8_t>(century + 100));
    out.push_back(static_cast<std::uint8_t>(in_century + 100));
    out.push_back(month);
    out.push_back(day);
    out.push_back(static_cast<std::uint8_t>(hour + 1));
    out.push_back(static_cast<std::uint8_t>(minute + 1));
    out.push_back(static_cast<std::uint8_t>(second + 1));
}

}  // namespace

Result<OracleDate> decode_oracle_date(std::span<const std::uint8_t> b) {
    if (b.size() < 7) return std::unexpected(conversion("Oracle DATE requires 7 bytes, got " + std::to_string(b.size())));
    return date_part(b);
}

Result<OracleTimestamp> decode_oracle_timestamp(std::span<const std::uint8_t> b) {
    if (b.size() < 7)
        return std::unexpected(
            conversion("Oracle TIMESTAMP requires at least 7 bytes, got " + std::to_string(b.size())));
    auto d = date_part(b);
    OracleTimestamp t{d.year, d.month, d.day, d.hour, d.minute, d.second};
    // With fewer than 11 bytes there is no full fraction, and microsecond stays 0.
    if (b.size() >= 11) {
        // The fraction is big-endian nanoseconds; digits below a microsecond are dropped, so
        // 123456789 becomes 123456.
        std::uint32_t ns = std::uint32_t{b[7]} << 24 | std::uint32_t{b[8]} << 16 | std::uint32_t{b[9]} << 8 | b[10];
        t.microsecond = ns / 1000;
    }
    // A named region is read as its UTC instant: naming the region would
    // need the server's table of region ids.
    if (b.size() >= 13 && b[11] != 0 && b[12] != 0 && !(b[11] & 0x80)) {
        // The offset bytes are biased by 20 and 60: 25 and 90 mean +5:30, 15 and 30 mean -5:30.
        t.tz_hour_offset = static_cast<std::int8_t>(b[11] - 20);
        t.tz_minute_offset = static_cast<std::int8_t>(b[12] - 60);
    }
    return t;
}

std::vector<std::uint8_t> encode_oracle_date(const OracleDate& d) {
    std::vector<std::uint8_t> out;
    date_bytes(out, d.year, d.month, d.day, d.hour, d.minute, d.second);
    return out;
}

std::vector<std::uint8_t> encode_oracle_timestamp(const OracleTimestamp& t) {
    std::vector<std::uint8_t> out;
    date_bytes(out, t.year, t.month, t.day, t.hour, t.minute, t.second);
    // 999999 microseconds give 999999000, which fits in 32 bits.
    std::uint32_t ns = t.microsecond * 1000;
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(ns >> s));
    return out;
}

namespace {

// Sortable images: a clear sign bit is stored with bit 7 of the first byte
// set; a set sign bit with every byte inverted.
template <class U>
U unflip(std::span<const std::uint8_t> b) {
    U v = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>(v << 8 | b[i]);
    // The top bit tells which way the value was stored: 1.0f (3F800000) is stored as BF800000, and
    // -1.0f (BF800000) as 407FFFFF, so unsigned byte order follows numeric order.
    U top = U{1} << (sizeof(U) * 8 - 1);
    return (v & top) ? static_cast<U>(v & ~top) : static_cast<U>(~v);
}

template <class U>
std::vector<std::uint8_t> flip(U v) {
    U top = U{1} << (sizeof(U) * 8 - 1);
    v = (v & top) ? static_cast<U>(~v) : static_cast<U>(v | top);
    std::vector<std::uint8_t> out(sizeof(U));
    for (std::size_t i = 0; i < sizeof(U); ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * (sizeof(U) - 1 - i)));
    return out;
}

}  // namespace

float decode_binary_float(std::span<const std::uint8_t> b) {
    if (b.size() < 4) return 0.0f;
    return std::bit_cast<float>(unflip<std::uint32_t>(b));
}

double decode_binary_double(std::span<const std::uint8_t> b) {
    if (b.size() < 8) return 0.0;
    return std::bit_cast<double>(unflip<std::uint64_t>(b));
}

std::vector<std::uint8_t> encode_binary_float(float v) { return flip(std::bit_cast<std::uint32_t>(v)); }
std::vector<std::uint8_t> encode_binary_double(double v) { return flip(std::bit_cast<std::uint64_t>(v)); }

std::string date_text(std::int32_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                      unsigned second, char between) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u%c%02u:%02u:%02u", year, month, day, between, hour, minute, second);
    return buf;
}

}  // namespace oracle_net
