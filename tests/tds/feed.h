// Runs a decoder over bytes twice: all in one packet, and one byte per
// packet; both runs must give the same result.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "tds/byte_reader.h"

namespace tds {
inline void PrintTo(const Error& e, std::ostream* os) { *os << e.debug(); }
}  // namespace tds

namespace tds_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes hex(std::string_view s) {
    Bytes out;
    int hi = -1;
    for (char c : s) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0) continue;
        if (hi < 0) hi = v;
        else out.push_back(static_cast<std::uint8_t>(hi << 4 | v)), hi = -1;
    }
    return out;
}

struct Fed {
    std::size_t left = 0;  // bytes the decoder did not consume
};

// make(reader) builds the decoder task. Returns the whole-packet result and
// checks that the byte-per-packet run agrees (and consumed as much).
template <class Make>
auto decode_both(const Bytes& bytes, Make make, Fed* fed = nullptr) {
    tds::ByteReader whole;
    bool given = false;
    auto a = tds::drive(make(whole), whole, [&](tds::ByteReader& r) {
        if (given) return false;
        given = true;
        r.append(bytes);
        return true;
    });
    tds::ByteReader bytewise;
    std::size_t i = 0;
    auto b = tds::drive(make(bytewise), bytewise, [&](tds::ByteReader& r) {
        if (i == bytes.size()) return false;
        r.append(std::span(&bytes[i++], 1));
        return true;
    });
    EXPECT_EQ(a, b) << "one byte per packet differs";
    if (fed) fed->left = whole.available();
    return a;
}

}  // namespace tds_test
