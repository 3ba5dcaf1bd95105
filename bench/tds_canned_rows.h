// A canned SQL Server response of 1M rows x 10 columns (int, bigint,
// nvarchar, decimal, datetime2, float, bit, varbinary, and NULLs through
// NBCROW): the token stream of one result set and its DONE, without packet
// headers. Shared by the decode-only and the session benchmarks.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace bench {

inline constexpr int kCannedRows = 1'000'000;

inline void put(std::vector<std::uint8_t>& b, std::initializer_list<int> bytes) {
    for (int x : bytes) b.push_back(static_cast<std::uint8_t>(x));
}

inline void column(std::vector<std::uint8_t>& b, std::initializer_list<int> type_info, char name) {
    put(b, {0, 0, 0, 0, 0x01, 0x00});
    put(b, type_info);
    put(b, {1, name, 0});
}

inline const std::vector<std::uint8_t>& canned_rows() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b;
        put(b, {0x81, 10, 0});
        column(b, {0x26, 4}, 'a');                            // int
        column(b, {0x26, 8}, 'b');                            // bigint
        column(b, {0xE7, 200, 0, 0x09, 0x04, 0, 0, 0}, 'c');  // nvarchar(100)
        column(b, {0x6A, 9, 18, 2}, 'd');                     // decimal(18,2)
        column(b, {0x2A, 7}, 'e');                            // datetime2(7)
        column(b, {0x6D, 8}, 'f');                            // float
        column(b, {0x68, 1}, 'g');                            // bit
        column(b, {0xA5, 50, 0}, 'h');                        // varbinary(50)
        column(b, {0xE7, 40, 0, 0x09, 0x04, 0, 0, 0}, 'i');   // nvarchar(20), NULL
        column(b, {0x26, 4}, 'j');                            // int, NULL
        for (int row = 0; row < kCannedRows; ++row) {
            put(b, {0xD2, 0x00, 0x03});  // columns 9 and 10 NULL
            put(b, {4, row & 0xFF, row >> 8 & 0xFF, row >> 16 & 0xFF, 0});
            put(b, {8, 1, 2, 3, 4, 5, 6, 7, 0});
            put(b, {20, 0});
            for (char c : std::string("row value!")) put(b, {c, 0});
            put(b, {9, 1, 0x39, 0x30, 0, 0, 0, 0, 0, 0});
            put(b, {8, 1, 2, 3, 4, 5, 0xA0, 0x86, 0x0B});
            put(b, {8, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
            put(b, {1, 1});
            put(b, {8, 0, 1, 2, 3, 4, 5, 6, 7, 8});
        }
        put(b, {0xFD, 0x10, 0, 0xC1, 0, 0x40, 0x42, 0x0F, 0, 0, 0, 0, 0});
        return b;
    }();
    return bytes;
}

}  // namespace bench
