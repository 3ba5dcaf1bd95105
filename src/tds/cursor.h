// Reading fields from a token body already held in memory. Running past the
// end is the short read of every fixed-size decoder.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <type_traits>

#include "tds/error.h"

namespace tds {

struct Cursor {
    std::span<const std::uint8_t> b;
    std::size_t at = 0;

    std::size_t left() const { return b.size() - at; }
    template <class T>
    std::expected<T, Error> le() {
        if (left() < sizeof(T)) return std::unexpected(unexpected_eof());
        std::make_unsigned_t<T> v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::make_unsigned_t<T>>(b[at + i]) << (8 * i);
        at += sizeof(T);
        return static_cast<T>(v);
    }
    std::expected<std::span<const std::uint8_t>, Error> bytes(std::size_t n) {
        if (left() < n) return std::unexpected(unexpected_eof());
        auto s = b.subspan(at, n);
        at += n;
        return s;
    }
};

}  // namespace tds
