// Values of bounded size, decoded from bytes already buffered. Lengths are
// checked right after the length prefix, before any value byte is needed.
#include <bit>
#include <cstring>

#include "tds/codec/column_data.h"

namespace tds::codec::column_data {

namespace {

// Assembles sizeof(T) little-endian bytes one at a time, so neither the alignment of p nor the
// host byte order matters: bytes 34 12 give 0x1234. The work is done in the unsigned type so that
// a set top bit never shifts into a sign; the last cast brings the sign back, and FF FF read as
// int16 is -1. The caller must have sizeof(T) bytes at p.
template <class T>
T le(const std::uint8_t* p) {
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::make_unsigned_t<T>>(p[i]) << (8 * i);
    return static_cast<T>(v);
}

// value_size() returns this as the whole size, because a fixed type has no prefix. Null occupies
// no bytes, so it decodes even from an empty buffer.
std::size_t fixed_width(FixedLenType t) {
    switch (t) {
    case FixedLenType::Null: return 0;
    case FixedLenType::Int1: case FixedLenType::Bit: return 1;
    case FixedLenType::Int2: return 2;
    case FixedLenType::Int4: case FixedLenType::Float4: case FixedLenType::Money4: case FixedLenType::Datetime4:
        return 4;
    case FixedLenType::Int8: case FixedLenType::Float8: case FixedLenType::Money: case FixedLenType::Datetime:
        return 8;
    }
    return 0;
}

// Types with a u16 length prefix. bounded(), value_size() and decode_at() all branch on this set,
// so a type added here changes all three together.
bool short_form(VarLenType t) {
    switch (t) {
    case VarLenType::BigVarBin: case VarLenType::BigBinary: case VarLenType::BigVarChar: case VarLenType::BigChar:
    case VarLenType::NVarchar: case VarLenType::NChar:
        return true;
    default: return false;
    }
}

// Types with a one-byte length prefix. A type added here also needs a case in valid_len() and in
// var_at(); without the first, each of its lengths counts as invalid and only the prefix is
// requested.
bool length_byte(VarLenType t) {
    switch (t) {
    case VarLenType::Intn: case VarLenType::Bitn: case VarLenType::Floatn: case VarLenType::Money:
    case VarLenType::Datetimen: case VarLenType::Guid: case VarLenType::Daten: case VarLenType::Timen:
    case VarLenType::Datetime2: case VarLenType::DatetimeOffsetn:
        return true;
    default: return false;
    }
}

// The trailing test on len refuses a time part of zero bytes whatever time_len() returns. A
// Datetime2 of n = 3 is thus invalid: it would hold a date and no time.
bool time_fits(std::size_t scale, std::size_t len) { return time::time_len(static_cast<std::uint8_t>(scale)) == len && len; }

// Whether a length byte announces a value this type can have.
bool valid_len(const VarLenContext& c, std::size_t n) {
    // For Timen, Datetime2 and DatetimeOffsetn c.len is the scale, not a byte count. The 3 taken
    // off is the date, the 5 is the date plus a two-byte offset; the n >= 3 and n >= 5 tests come
    // first so the unsigned subtraction cannot wrap.
    switch (c.type) {
    case VarLenType::Intn: return n == 0 || n == 1 || n == 2 || n == 4 || n == 8;
    case VarLenType::Bitn: return n <= 1;
    case VarLenType::Floatn: case VarLenType::Money: return n == 0 || n == 4 || n == 8;
    case VarLenType::Datetimen: return n == 4 || n == 8 || (n == 0 && (c.len == 4 || c.len == 8));
    case VarLenType::Guid: return n == 0 || n == 16;
    case VarLenType::Daten: return n == 0 || n == 3;
    case VarLenType::Timen: return n == 0 || time_fits(c.len, n);
    case VarLenType::Datetime2: return n == 0 || (n >= 3 && time_fits(c.len, n - 3));
    case VarLenType::DatetimeOffsetn: return n == 0 || (n >= 5 && time_fits(c.len, n - 5));
    default: return false;
    }
}

// One sign byte plus a magnitude of 4, 8, 12 or 16 bytes.
bool valid_decimal(std::size_t len) { return len == 5 || len == 9 || len == 13 || len == 17; }

Error bad_len(const char* what, std::size_t len) {
    return Error::protocol(std::string(what) + ": length of " + std::to_string(len) + " is invalid");
}

// Reads fixed_width(t) bytes at p without checking that they are there. var_at() reuses it for the
// nullable integer, bit and float types once the length byte has chosen the width.
std::expected<ColumnData, Error> fixed_at(const std::uint8_t* p, FixedLenType t) {
    switch (t) {
    case FixedLenType::Null: return ColumnData::null(Kind::I32);
    case FixedLenType::Int1: return ColumnData::of<Kind::U8>(p[0]);
    case FixedLenType::Bit: return ColumnData::of<Kind::Bit>(p[0] != 0);
    case FixedLenType::Int2: return ColumnData::of<Kind::I16>(le<std::int16_t>(p));
    case FixedLenType::Int4: return ColumnData::of<Kind::I32>(le<std::int32_t>(p));
    case FixedLenType::Int8: return ColumnData::of<Kind::I64>(le<std::int64_t>(p));
    case FixedLenType::Float4: return ColumnData::of<Kind::F32>(std::bit_cast<float>(le<std::uint32_t>(p)));
    case FixedLenType::Float8: return ColumnData::of<Kind::F64>(std::bit_cast<double>(le<std::uint64_t>(p)));
    case FixedLenType::Money: return money(p, 8);
    case FixedLenType::Money4: return money(p, 4);
    case FixedLenType::Datetime: return datetimen(p, 8, 8);
    case FixedLenType::Datetime4: return datetimen(p, 4, 8);
    }
    return ColumnData::null(Kind::I32);
}

// A length-byte value: p points at the value bytes, n of them.
std::expected<ColumnData, Error> var_at(const VarLenContext& c, const std::uint8_t* p, std::size_t n) {
    // Only the time cases use this, where c.len carries the scale. time_fits() narrows it the same
    // way, so both judge the same scale.
    const auto scale = static_cast<std::uint8_t>(c.len);
    switch (c.type) {
    // The received length picks the kind of a present value, the declared length only that of a
    // NULL: in a column declared with 8 bytes, a value of n = 4 gives I32 while n = 0 gives a null
    // I64.
    case VarLenType::Intn:
        switch (n) {
        case 0: return ColumnData::null(c.len == 1 ? Kind::U8 : c.len == 2 ? Kind::I16 : c.len == 4 ? Kind::I32 : Kind::I64);
        case 1: return fixed_at(p, FixedLenType::Int1);
        case 2: return fixed_at(p, FixedLenType::Int2);
        case 4: return fixed_at(p, FixedLenType::Int4);
        case 8: return fixed_at(p, FixedLenType::Int8);
        default: return std::unexpected(bad_len("intn", n));
        }
    case VarLenType::Bitn:
        if (n == 0) return ColumnData::null(Kind::Bit);
        if (n != 1) return std::unexpected(bad_len("bitn", n));
        return fixed_at(p, FixedLenType::Bit);
    case VarLenType::Floatn:
        if (n == 0) return ColumnData::null(c.len == 4 ? Kind::F32 : Kind::F64);
        if (n == 4) return fixed_at(p, FixedLenType::Float4);
        if (n == 8) return fixed_at(p, FixedLenType::Float8);
        return std::unexpected(bad_len("floatn", n));
    case VarLenType::Money: return money(p, n);
    case VarLenType::Datetimen: return datetimen(p, n, c.len);
    case VarLenType::Guid:
        if (n == 0) return ColumnData::null(Kind::Guid);
        // For an invalid length value_size() asked for the length byte alone, so the value bytes
        // may not be buffered. This check, like its siblings in the other cases, has to return
        // before p is read.
        if (n != 16) return std::unexpected(bad_len("guid", n));
        return ColumnData::of<Kind::Guid>(guid_from_wire(p));
    case VarLenType::Daten:
        if (n == 0) return ColumnData::null(Kind::Date);
        if (n != 3) return std::unexpected(bad_len("daten", n));
        return ColumnData::of<Kind::Date>(time::date_at(p));
    case VarLenType::Timen: {
        if (n == 0) return ColumnData::null(Kind::Time);
        if (n < 3 || n > 5) return std::unexpected(Error::protocol("timen: invalid value length " + std::to_string(n)));
        if (auto ok = time::check_time_len(scale, n); !ok) return std::unexpected(ok.error());
        return ColumnData::of<Kind::Time>(time::time_at(p, scale, n));
    }
    case VarLenType::Datetime2: {
        if (n == 0) return ColumnData::null(Kind::DateTime2);
        if (n < 3) return std::unexpected(Error::protocol("datetime2: invalid value length " + std::to_string(n)));
        if (auto ok = time::check_time_len(scale, n - 3); !ok) return std::unexpected(ok.error());
        // The time comes first and the date fills the last three bytes: with n = 8 the time is
        // p[0..4] and the date p[5..7].
        return ColumnData::of<Kind::DateTime2>(time::DateTime2{time::date_at(p + n - 3), time::time_at(p, scale, n - 3)});
    }
    case VarLenType::DatetimeOffsetn: {
        if (n == 0) return ColumnData::null(Kind::DateTimeOffset);
        if (n < 5) return std::unexpected(Error::protocol("datetimeoffset: invalid value length " + std::to_string(n)));
        const std::size_t t = n - 5;
        if (auto ok = time::check_time_len(scale, t); !ok) return std::unexpected(ok.error());
        // Time, date, then a signed 16-bit offset. With n = 10, t is 5, the date starts at p + 5
        // and the offset at p + 8.
        time::DateTime2 dt{time::date_at(p + t), time::time_at(p, scale, t)};
        return ColumnData::of<Kind::DateTimeOffset>(time::DateTimeOffset{dt, le<std::int16_t>(p + t + 3)});
    }
    default: break;
    }
    // Reached by types without a case above, such as the Udt and Xml that bounded() lets through.
    // p has not been read at this point.
    return std::unexpected(Error::protocol(std::string("unsupported column type: ") + to_string(c.type)));
}

}  // namespace

// The first three groups are little-endian on the wire and get reversed; the last eight bytes keep
// their order. Wire bytes 33 22 11 00 55 44 77 66 become 00 11 22 33 44 55 66 77. Needs 16
// readable bytes; sql_variant() shares it.
Guid guid_from_wire(const std::uint8_t* w) {
    return {w[3], w[2], w[1], w[0], w[5], w[4], w[7], w[6], w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15]};
}

// An exact count of ten-thousandths: doubles would lose the low digits of
// large amounts.
std::expected<ColumnData, Error> money(const std::uint8_t* p, std::size_t len) {
    if (len == 0) return ColumnData::null(Kind::Numeric);
    // A count of 123400 stands for 12.3400.
    if (len == 4) return ColumnData::of<Kind::Numeric>(Numeric::new_with_scale(le<std::int32_t>(p), 4));
    if (len == 8) {
        // The eight-byte form sends the high half first, each half little-endian. Both halves are
        // read unsigned, so the low one cannot sign-extend over the high one. High 1 and low 0
        // give 4294967296, which is 429496.7296; all bits set give -1, which is -0.0001.
        auto high = static_cast<std::uint64_t>(le<std::uint32_t>(p));
        auto v = static_cast<std::int64_t>(high << 32 | le<std::uint32_t>(p + 4));
        return ColumnData::of<Kind::Numeric>(Numeric::new_with_scale(v, 4));
    }
    return std::unexpected(Error::protocol("money: length of " + std::to_string(len) + " is invalid"));
}

// read_len chooses the layout of a present value. declared_len matters once there is no value to
// measure, when it decides which of the two kinds the NULL has.
std::expected<ColumnData, Error> datetimen(const std::uint8_t* p, std::size_t read_len, std::size_t declared_len) {
    if (read_len == 8)
        return ColumnData::of<Kind::DateTime>(time::DateTime{le<std::int32_t>(p), le<std::uint32_t>(p + 4)});
    if (read_len == 4)
        return ColumnData::of<Kind::SmallDateTime>(time::SmallDateTime{le<std::uint16_t>(p), le<std::uint16_t>(p + 2)});
    if (read_len == 0 && declared_len == 4) return ColumnData::null(Kind::SmallDateTime);
    if (read_len == 0 && declared_len == 8) return ColumnData::null(Kind::DateTime);
    return std::unexpected(bad_len("datetimen", declared_len));
}

bool bounded(const TypeInfo& ty) {
    if (std::holds_alternative<ti::FixedLen>(ty) || std::holds_alternative<ti::VarLenSizedPrecision>(ty)) return true;
    if (auto* v = std::get_if<ti::VarLenSized>(&ty)) {
        auto t = v->ctx.type;
        // A declared length of 0xFFFF or more means the chunked form, whose size is not known up
        // front; plp() splits on the same limit and the two must agree.
        if (short_form(t)) return v->ctx.len < 0xFFFF;
        // The last four types have no layout in this family. Counting them as bounded sends them
        // to decode_at() with a size of 0, where they end in an error without waiting for input.
        return length_byte(t) || t == VarLenType::Decimaln || t == VarLenType::Numericn || t == VarLenType::Udt ||
               t == VarLenType::Xml;
    }
    return false;
}

// Callers ask again as bytes arrive, so the answer can grow from prefix to whole value. While the
// prefix is incomplete the result exceeds b.size(); a caller that compares it with available()
// therefore never decodes half a prefix.
std::size_t value_size(const TypeInfo& ty, std::span<const std::uint8_t> b) {
    if (auto* f = std::get_if<ti::FixedLen>(&ty)) return fixed_width(f->ty);
    if (auto* p = std::get_if<ti::VarLenSizedPrecision>(&ty)) {
        // Size 0 makes decode_at() report the unexpected type without reading anything.
        if (p->ty != VarLenType::Decimaln && p->ty != VarLenType::Numericn) return 0;
        // A zero length byte is NULL and has no sign byte after it, so asking for two bytes here
        // could wait for data that belongs to the next value or never comes.
        if (b.empty() || b[0] == 0) return 1;
        // Length and sign are both judged before the magnitude is requested. A length of 5 with
        // sign 1 needs 6 bytes in all; a length of 6 stops at 2, and decode_at() then rejects it.
        if (b.size() < 2 || b[1] > 1 || !valid_decimal(b[0])) return 2;
        return 1 + b[0];
    }
    const auto& c = std::get<ti::VarLenSized>(ty).ctx;
    if (short_form(c.type)) {
        if (b.size() < 2) return 2;
        // A length of 0 is an empty value, not NULL, and also gives 2. A length of 6 gives 8.
        std::size_t n = le<std::uint16_t>(b.data());
        return n == 0xFFFF ? 2 : 2 + n;
    }
    // Types that are neither short-form nor length-byte consume nothing and fail in decode_at().
    if (!length_byte(c.type)) return 0;
    if (b.empty()) return 1;
    return valid_len(c, b[0]) ? 1 + b[0] : 1;
}

namespace {

// The value in the n = value_size() bytes at p.
std::expected<ColumnData, Error> decode_at(const std::uint8_t* p, const TypeInfo& ty, std::size_t n) {
    // The checks below run in the order that value_size() relies on: whatever it cut short at the
    // prefix must be refused here before a byte past the prefix is touched.
    if (auto* f = std::get_if<ti::FixedLen>(&ty)) return fixed_at(p, f->ty);
    if (auto* d = std::get_if<ti::VarLenSizedPrecision>(&ty)) {
        if (n == 0)
            return std::unexpected(Error::protocol(std::string("unexpected type ") + to_string(d->ty) +
                                                   " for a precision/scale-typed column"));
        if (p[0] == 0) return ColumnData::null(Kind::Numeric);
        if (p[1] > 1) return std::unexpected(Error::protocol("decimal: invalid sign"));
        if (!valid_decimal(p[0]))
            return std::unexpected(
                Error::protocol("decimal/numeric: invalid length of " + std::to_string(p[0]) + " received"));
        // The length counts the sign byte, so the magnitude is one byte shorter and starts after
        // length and sign. Sign 1 is passed on as true.
        auto v = Numeric::from_wire(p + 2, p[0] - 1u, p[1] == 1, d->scale);
        if (!v) return std::unexpected(v.error());
        return ColumnData::of<Kind::Numeric>(*v);
    }
    const auto& c = std::get<ti::VarLenSized>(ty).ctx;
    if (short_form(c.type)) {
        // n == 2 alone does not mean NULL, since an empty value has that size too; the marker
        // itself tells them apart.
        if (n == 2 && le<std::uint16_t>(p) == 0xFFFF)
            return ColumnData::null(c.type == VarLenType::BigVarBin || c.type == VarLenType::BigBinary ? Kind::Binary
                                                                                                       : Kind::String);
        std::span<const std::uint8_t> bytes(p + 2, n - 2);
        if (c.type == VarLenType::BigVarBin || c.type == VarLenType::BigBinary)
            return ColumnData::of<Kind::Binary>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        return string_from(c.type, bytes, c.collation);
    }
    if (n == 0) return var_at(c, p, 0);  // a type this family does not carry
    return var_at(c, p + 1, p[0]);
}

}  // namespace

// Call only with value_size() bytes buffered, as when_buffered() ensures; nothing is checked here.
// The bytes are consumed after decoding because decode_at() still reads through peek(), and they
// are consumed on failure as well.
std::expected<ColumnData, Error> decode_buffered(ByteReader& r, const TypeInfo& ty) {
    std::size_t n = value_size(ty, {r.peek(), r.available()});
    auto v = decode_at(r.peek(), ty, n);
    r.consume(n);
    return v;
}

std::optional<std::expected<ColumnData, Error>> try_buffered(ByteReader& r, const TypeInfo& ty) {
    if (!bounded(ty)) return std::nullopt;
    std::size_t n = value_size(ty, {r.peek(), r.available()});
    // Nothing has been consumed yet, so the caller can await the same value from its first byte.
    if (n > r.available()) return std::nullopt;
    auto v = decode_at(r.peek(), ty, n);
    r.consume(n);
    return v;
}

}  // namespace tds::codec::column_data
