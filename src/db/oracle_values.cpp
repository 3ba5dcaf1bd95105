// Oracle values, column types and errors in the common result model.

#include "db/oracle.h"
#include "overloaded.h"

namespace db::oracle {

namespace on = oracle_net;

namespace {

// Zero-padded to `width` characters, a minus sign counted in them.
std::string padded(std::int64_t v, std::size_t width) {
    // The minus sign takes one of the `width` places: padded(-44, 4) pads "44" to three digits and
    // gives "-044", and padded(7, 2) gives "07". A number with more digits than the room is
    // returned whole, not cut.
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::size_t room = width - (v < 0 ? 1 : 0);
    if (digits.size() < room) digits.insert(0, room - digits.size(), '0');
    return v < 0 ? "-" + digits : digits;
}

}  // namespace

// Only a null becomes nullopt; an empty string stays an empty string, so a caller can tell the two
// apart. Types without a lambda of their own fall to the last one, which uses the value's own
// to_string.
std::optional<std::string> display(const on::Value& v) {
    return std::visit(
        overloaded{
            [](const on::Value::Null&) -> std::optional<std::string> { return std::nullopt; },
            [](const std::string& s) -> std::optional<std::string> { return s; },
            [](const std::vector<std::uint8_t>& b) -> std::optional<std::string> { return hex(b); },
            [](const on::OracleDate& d) -> std::optional<std::string> {
                // An Oracle DATE carries a time even when only the day was meant, so midnight is
                // shown as the bare day: 5 March 2024 at 00:00:00 gives "2024-03-05". The cost is
                // that a real midnight looks the same.
                if (d.hour == 0 && d.minute == 0 && d.second == 0)
                    return padded(d.year, 4) + "-" + padded(d.month, 2) + "-" + padded(d.day, 2);
                return on::Value(d).to_string();
            },
            [](const on::Json& j) -> std::optional<std::string> {
                // Text that isn't UTF-8 must not throw out of a cell.
                return j.dump(-1, ' ', false, on::Json::error_handler_t::replace);
            },
            [&v](const auto&) -> std::optional<std::string> { return v.to_string(); },
        },
        v.v);
}

std::string type_text(std::string_view t, const std::optional<std::string>& length,
                      const std::optional<std::string>& precision, const std::optional<std::string>& scale) {
    // These types are written with a length; without one, "1" is used, so CHAR becomes "CHAR(1)".
    if (t == "CHAR" || t == "NCHAR" || t == "VARCHAR2" || t == "NVARCHAR2" || t == "RAW")
        return std::string(t) + "(" + length.value_or("1") + ")";
    if (t == "FLOAT") return precision ? "FLOAT(" + *precision + ")" : "FLOAT";
    if (t == "NUMBER") {
        // Precision "10" with scale "2" gives "NUMBER(10,2)", and scale "0" gives "NUMBER(10)". No
        // precision with scale "0" gives "INTEGER"; the remaining combinations give plain
        // "NUMBER".
        if (precision && scale) return *scale == "0" ? "NUMBER(" + *precision + ")"
                                                     : "NUMBER(" + *precision + "," + *scale + ")";
        if (!precision && scale == "0") return "INTEGER";
        return "NUMBER";
    }
    return std::string(t);
}

ValueKind kind_of(on::OracleType t) {
    // The cast lets the cases compare raw type numbers. A number not listed is not an error: it
    // falls to Other.
    switch (static_cast<unsigned>(t)) {
        case 1:
        case 8:
        case 96:
        case 112: return ValueKind::Text;
        case 2:
        case 3: return ValueKind::Integer;
        case 100:
        case 101: return ValueKind::Float;
        case 252: return ValueKind::Boolean;
        case 12:
        case 180:
        case 181:
        case 231: return ValueKind::DateTime;
        default: return ValueKind::Other;
    }
}

std::vector<ValueKind> column_kinds(const std::vector<on::ColumnInfo>& columns) {
    std::vector<ValueKind> out;
    out.reserve(columns.size());
    // One kind per column in the columns' own order, so an index into the result is also an index
    // into `columns`.
    for (const auto& c : columns) out.push_back(kind_of(c.oracle_type));
    return out;
}

namespace {

DbErrorKind kind_of_number(std::uint32_t code) {
    // The codes are plain integers, so the leading zeros of the printed form are absent: ORA-01017
    // is matched as 1017. Codes not listed count as ordinary SQL errors.
    switch (code) {
        case 1005:
        case 1017:
        case 28000:
        case 28001: return DbErrorKind::Authentication;
        case 1013: return DbErrorKind::Cancelled;
        case 3113:
        case 3114:
        case 3135:
        case 12170:
        case 12514:
        case 12541:
        case 12543:
        case 12545: return DbErrorKind::ConnectionLost;
        default: return DbErrorKind::Sql;
    }
}

DbError server_error(std::uint32_t code, std::string message) {
    // The prefix is added only when the message lacks one, so it can't appear twice. Code 942 is
    // padded to five places and gives "ORA-00942: " before the message.
    if (!message.starts_with("ORA-")) message = "ORA-" + padded(code, 5) + ": " + message;
    return DbError(std::move(message), kind_of_number(code));
}

}  // namespace

DbError err(on::Error e) {
    using E = on::Error;
    // The two kinds that carry a server code come first, because their DbErrorKind depends on the
    // code; in the visit below they would end up as Other. Moving the message out is fine since
    // both branches return at once.
    if (auto* x = std::get_if<E::OracleError>(&e.kind)) return server_error(x->code, std::move(x->message));
    if (auto* x = std::get_if<E::Server>(&e.kind)) return server_error(x->code, std::move(x->message));
    DbErrorKind kind = std::visit(
        overloaded{
            [](const E::ConnectionRefused&) { return DbErrorKind::ConnectionLost; },
            [](const E::ConnectionClosed&) { return DbErrorKind::ConnectionLost; },
            [](const E::Connection&) { return DbErrorKind::ConnectionLost; },
            [](const E::ConnectionNotReady&) { return DbErrorKind::ConnectionLost; },
            [](const E::ConnectionTimeout&) { return DbErrorKind::ConnectionLost; },
            [](const E::Io&) { return DbErrorKind::ConnectionLost; },
            [](const E::AuthenticationFailed&) { return DbErrorKind::Authentication; },
            [](const E::InvalidCredentials&) { return DbErrorKind::Authentication; },
            [](const E::SqlExecution&) { return DbErrorKind::Sql; },
            [](const auto&) { return DbErrorKind::Other; },
        },
        e.kind);
    std::string text = e.to_string();
    // The bound is the connection's own; say what to look at.
    if (e.is<E::ConnectionTimeout>())
        text += ": the listener didn't finish the connect in time; check the host, port and service name, and "
                "that the listener is running";
    return DbError(std::move(text), kind);
}

}  // namespace db::oracle
