// The values every layer of the wire client shares: one column, bind or
// attribute value, a row, and a cursor returned as a value.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "oracle_net/dbobject.h"
#include "oracle_net/statement.h"
#include "oracle_net/types/date.h"
#include "oracle_net/types/lob.h"
#include "oracle_net/types/number.h"
#include "oracle_net/types/oson.h"
#include "oracle_net/types/rowid.h"
#include "oracle_net/types/vector.h"

namespace oracle_net {

struct RefCursor {
    std::vector<ColumnInfo> columns;
    std::uint16_t cursor_id = 0;
    bool fetched = false;
    bool operator==(const RefCursor&) const = default;
};

struct Value {
    struct Null { bool operator==(const Null&) const = default; };
    using Payload = std::variant<Null, std::string, std::vector<std::uint8_t>, std::int64_t, double, OracleNumber,
                                 OracleDate, OracleTimestamp, RowId, bool, LobValue, Json, OracleVector, RefCursor,
                                 DbObject>;
    Payload v = Null{};

    Value() = default;
    template <class T>
        requires std::is_constructible_v<Payload, T&&> && (!std::is_same_v<std::decay_t<T>, Value>)
    Value(T&& x) : v(std::forward<T>(x)) {}
    // Without this a literal would pick bool.
    Value(const char* s) : v(std::string(s)) {}

    bool is_null() const { return std::holds_alternative<Null>(v); }
    std::optional<std::int64_t> as_i64() const;
    // The text the session shows.
    std::string to_string() const;
    // "Null", or the variant's name with its payload.
    std::string debug() const;
};

struct Row {
    std::vector<Value> values;
    std::optional<std::vector<std::string>> names;
    std::vector<Value> into_values() && { return std::move(values); }
};

// Shortest text that reads back as the same double, never in exponent form.
std::string float_text(double v);

}  // namespace oracle_net
