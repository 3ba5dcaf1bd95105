// Values sent for PL/SQL parameters.
#include "oracle_net/bind.h"

namespace oracle_net {

Value BindParam::placeholder_value() const {
    if (value) return *value;
    switch (oracle_type) {
        case OracleType::Varchar:
        case OracleType::Long:
        case OracleType::Char: return Value(std::string());
        case OracleType::Number:
        case OracleType::BinaryInteger: return Value(std::int64_t{0});
        case OracleType::Raw:
        case OracleType::LongRaw: return Value(std::vector<std::uint8_t>{});
        case OracleType::BinaryFloat:
        case OracleType::BinaryDouble: return Value(0.0);
        case OracleType::Cursor: return Value(RefCursor{});
        case OracleType::Boolean: return Value(false);
        default: return Value();
    }
}

}  // namespace oracle_net
