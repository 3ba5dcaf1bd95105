// Exact decimals: decimal and numeric values, and money carried as a count
// of ten-thousandths.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "tds/byte_reader.h"
#include "tds/error.h"
#include "tds/task.h"

namespace tds {

inline constexpr std::uint8_t MAX_NUMERIC_SCALE = 38;

struct Numeric {
    __int128 value = 0;
    std::uint8_t scale = 0;

    // The scale must be at most 38: callers check before.
    static Numeric new_with_scale(__int128 value, std::uint8_t scale);
    // The magnitude of `width` bytes at p with a sign byte (1 positive);
    // fails for a 16-byte magnitude with its top bit set.
    static std::expected<Numeric, Error> from_wire(const std::uint8_t* p, std::size_t width, bool positive,
                                                   std::uint8_t scale);
    // The decimal column form; nullopt for NULL.
    static Task<std::expected<std::optional<Numeric>, Error>> decode(ByteReader& r, std::uint8_t scale);

    // "-123.45"; scale 0 prints "7.0".
    std::string to_string() const;
    std::string debug() const { return to_string(); }
    bool operator==(const Numeric&) const = default;
};

// Decimal digits of an unsigned 128-bit number.
std::string u128_to_string(unsigned __int128 v);

}  // namespace tds
