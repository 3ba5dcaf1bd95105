// Names of the protocol codes, for diagnostics and error texts.
#include "oracle_net/constants.h"

namespace oracle_net {

// Translates between raw protocol bytes, the enums for data types and packet types, and their
// printable names. The type name table doubles as the list of valid type codes: oracle_type_from()
// accepts a byte only if it has a name there. Packet types are instead checked by number ranges,
// apart from their name table.
std::optional<std::string_view> oracle_type_name(std::uint8_t code) {
    switch (code) {
        case 1: return "Varchar";
        case 2: return "Number";
        case 3: return "BinaryInteger";
        case 8: return "Long";
        case 11: return "Rowid";
        case 12: return "Date";
        case 23: return "Raw";
        case 24: return "LongRaw";
        case 96: return "Char";
        case 100: return "BinaryFloat";
        case 101: return "BinaryDouble";
        case 102: return "Cursor";
        case 109: return "Object";
        case 112: return "Clob";
        case 113: return "Blob";
        case 114: return "Bfile";
        case 119: return "Json";
        case 127: return "Vector";
        case 180: return "Timestamp";
        case 181: return "TimestampTz";
        case 182: return "IntervalYm";
        case 183: return "IntervalDs";
        case 208: return "Urowid";
        case 231: return "TimestampLtz";
        case 252: return "Boolean";
        default: return std::nullopt;
    }
}

// Gives "?" for an enum value cast from a code outside the table.
std::string_view to_string(OracleType t) { return oracle_type_name(static_cast<std::uint8_t>(t)).value_or("?"); }

Result<OracleType> oracle_type_from(std::uint8_t code) {
    // A new OracleType enumerator also needs a case in oracle_type_name(), or its code is refused
    // here: 12 becomes Date, 13 is an error.
    if (!oracle_type_name(code)) return std::unexpected(Error::InvalidOracleType{code});
    return static_cast<OracleType>(code);
}

std::optional<PacketType> packet_type_from(std::uint8_t b) {
    // The gaps follow the enum: 0, 8, 10 and anything above 14 give nullopt. A new packet type
    // must be added here as well as in to_string().
    if ((b >= 1 && b <= 7) || b == 9 || (b >= 11 && b <= 14)) return static_cast<PacketType>(b);
    return std::nullopt;
}

std::string_view to_string(PacketType t) {
    switch (t) {
        case PacketType::Connect: return "Connect";
        case PacketType::Accept: return "Accept";
        case PacketType::Ack: return "Ack";
        case PacketType::Refuse: return "Refuse";
        case PacketType::Redirect: return "Redirect";
        case PacketType::Data: return "Data";
        case PacketType::Null: return "Null";
        case PacketType::Abort: return "Abort";
        case PacketType::Resend: return "Resend";
        case PacketType::Marker: return "Marker";
        case PacketType::Attention: return "Attention";
        case PacketType::Control: return "Control";
    }
    // Reached only by a value that matches no enumerator, such as an unchecked cast of 8.
    return "?";
}

}  // namespace oracle_net
