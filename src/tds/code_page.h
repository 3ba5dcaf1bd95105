// The text encodings of SQL Server collations, by their Encoding Standard
// names, decoded strictly: no replacement, no byte-order-mark handling.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tds {

enum class Encoding : std::uint8_t {
    Windows874,
    Windows1250,
    Windows1251,
    Windows1252,
    Windows1253,
    Windows1254,
    Windows1255,
    Windows1256,
    Windows1257,
    Windows1258,
    ShiftJis,
    EucKr,
    Gb18030,
    Big5,
    Utf16Le,
    Utf8,  // the _UTF8 collations (SQL Server 2019 on)
};

const char* name(Encoding e);
// The text as UTF-8, or nullopt when a byte sequence is not valid.
std::optional<std::string> decode_strict(Encoding e, std::span<const std::uint8_t> bytes);

}  // namespace tds
