// One decoded column value: a kind and an optional payload (absent is SQL
// NULL, which keeps the kind its column type decodes to). Values own their
// data.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tds/byte_reader.h"
#include "tds/codec/type_info.h"
#include "tds/error.h"
#include "tds/numeric.h"
#include "tds/task.h"
#include "tds/time.h"
#include "tds/xml.h"

namespace tds::codec {

// RFC 4122 byte order.
using Guid = std::array<std::uint8_t, 16>;

enum class Kind : std::uint8_t {
    U8,
    I16,
    I32,
    I64,
    F32,
    F64,
    Bit,
    String,
    Guid,
    Binary,
    Numeric,
    Xml,
    DateTime,
    SmallDateTime,
    Time,
    Date,
    DateTime2,
    DateTimeOffset,
};
const char* to_string(Kind k);

struct ColumnData {
    // Alternative k + 1 is the payload of kind k.
    using Payload = std::variant<std::monostate, std::uint8_t, std::int16_t, std::int32_t, std::int64_t, float, double,
                                 bool, std::string, Guid, std::vector<std::uint8_t>, Numeric, XmlData, time::DateTime,
                                 time::SmallDateTime, time::Time, time::Date, time::DateTime2, time::DateTimeOffset>;
    Kind kind = Kind::I32;
    Payload value;

    static ColumnData null(Kind k) { return {k, std::monostate{}}; }
    template <Kind K, class T>
    static ColumnData of(T&& v) {
        return {K, Payload(std::in_place_index<static_cast<std::size_t>(K) + 1>, std::forward<T>(v))};
    }
    bool is_null() const { return value.index() == 0; }
    template <Kind K>
    const auto* get() const {
        return std::get_if<static_cast<std::size_t>(K) + 1>(&value);
    }

    // "I32(Some(5))", "String(None)".
    std::string debug() const;
    bool operator==(const ColumnData&) const = default;

    // Reads exactly one value of the column's type.
    static Task<std::expected<ColumnData, Error>> decode(ByteReader& r, const TypeInfo& ty);
};

// The family decoders.
namespace column_data {
// Values of bounded size (fixed types, a length byte, the short u16 form)
// are decoded from bytes at hand: the awaiting decoders only wait until
// value_size() bytes are buffered. A row decoder may call try_buffered()
// first and await only when it gives nothing.
bool bounded(const TypeInfo& ty);
// The bytes a bounded value needs, judged from the bytes buffered: its
// prefix while that is incomplete or announces an invalid length (the
// decode then fails right after it), else the whole value.
std::size_t value_size(const TypeInfo& ty, std::span<const std::uint8_t> buffered);
// Decodes a bounded value whose value_size() bytes are buffered.
std::expected<ColumnData, Error> decode_buffered(ByteReader& r, const TypeInfo& ty);
// The value when it is bounded and wholly buffered, else nullopt (nothing
// consumed).
std::optional<std::expected<ColumnData, Error>> try_buffered(ByteReader& r, const TypeInfo& ty);

Task<std::expected<ColumnData, Error>> fixed_len(ByteReader& r, FixedLenType ty);
Task<std::expected<ColumnData, Error>> var_len(ByteReader& r, const VarLenContext& ctx);
// The length-prefixed bytes shared by binary, character, XML and UDT
// values; nullopt for NULL.
Task<std::expected<std::optional<std::vector<std::uint8_t>>, Error>> plp(ByteReader& r, std::size_t declared_len);
Task<std::expected<ColumnData, Error>> string(ByteReader& r, VarLenType ty, std::size_t declared_len,
                                              const std::optional<Collation>& collation);
// Character bytes to text: single-byte types by their collation, the
// others as UTF-16LE; the texts of the character-value errors.
std::expected<ColumnData, Error> string_from(VarLenType ty, std::span<const std::uint8_t> bytes,
                                             const std::optional<Collation>& collation);
// TEXT with a collation, NTEXT without.
Task<std::expected<ColumnData, Error>> text(ByteReader& r, const std::optional<Collation>& collation);
Task<std::expected<ColumnData, Error>> image(ByteReader& r);
// Money is carried exactly, as a Numeric of scale 4; len is 0, 4 or 8.
std::expected<ColumnData, Error> money(const std::uint8_t* p, std::size_t len);
std::expected<ColumnData, Error> datetimen(const std::uint8_t* p, std::size_t read_len, std::size_t declared_len);
Task<std::expected<ColumnData, Error>> sql_variant(ByteReader& r);
// The wire's mixed-endian GUID in RFC 4122 order.
Guid guid_from_wire(const std::uint8_t* w);
}  // namespace column_data

}  // namespace tds::codec
