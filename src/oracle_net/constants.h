// Codes of the Oracle protocol shared by every layer of the wire client:
// the server's data type codes and the TNS packet types.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "oracle_net/error.h"

namespace oracle_net {


// The server's type code, as in column descriptions and value images.
enum class OracleType : std::uint8_t {
    Varchar = 1,
    Number = 2,
    BinaryInteger = 3,
    Long = 8,
    Rowid = 11,
    Date = 12,
    Raw = 23,
    LongRaw = 24,
    Char = 96,
    BinaryFloat = 100,
    BinaryDouble = 101,
    Cursor = 102,
    Object = 109,
    Clob = 112,
    Blob = 113,
    Bfile = 114,
    Json = 119,
    Vector = 127,
    Timestamp = 180,
    TimestampTz = 181,
    IntervalYm = 182,
    IntervalDs = 183,
    Urowid = 208,
    TimestampLtz = 231,
    Boolean = 252,
};

// The name for a known code, nullopt otherwise.
std::optional<std::string_view> oracle_type_name(std::uint8_t code);
std::string_view to_string(OracleType t);
// OracleType::try_from: InvalidOracleType for a byte not in the table.
Result<OracleType> oracle_type_from(std::uint8_t code);

// TNS packet type, byte 4 of every packet header.
enum class PacketType : std::uint8_t {
    Connect = 1,
    Accept = 2,
    Ack = 3,
    Refuse = 4,
    Redirect = 5,
    Data = 6,
    Null = 7,
    Abort = 9,
    Resend = 11,
    Marker = 12,
    Attention = 13,
    Control = 14,
};

std::optional<PacketType> packet_type_from(std::uint8_t b);
std::string_view to_string(PacketType t);

// MARKER packet kinds (packet offset 10).
inline constexpr std::uint8_t kMarkerBreak = 1;
inline constexpr std::uint8_t kMarkerReset = 2;

}  // namespace oracle_net
