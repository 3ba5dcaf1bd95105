// sql_variant: an envelope with the base type and its properties, checked
// strictly, around a value in the base type's own layout.
#include <cstdio>

#include "tds/code_page.h"
#include "tds/codec/column_data.h"
#include "tds/sql_read_bytes.h"
#include "tds/utf16.h"

namespace tds::codec::column_data {

namespace {

Error fail(std::string text) { return Error::protocol("sql_variant: " + std::move(text)); }

// Run before the properties are read, so each case reads just as many property bytes as the
// envelope announced and the value starts where D assumes.
std::expected<void, Error> check_prop_bytes(std::size_t actual, std::size_t expected) {
    if (actual == expected) return {};
    return std::unexpected(
        fail("expected " + std::to_string(expected) + " property byte(s), got " + std::to_string(actual)));
}

std::expected<void, Error> check_data_len(std::size_t actual, std::size_t expected) {
    if (actual == expected) return {};
    return std::unexpected(fail("expected value length " + std::to_string(expected) + ", got " + std::to_string(actual)));
}

// Gathers len bytes into a vector of its own. Callers that index into the result check its size
// first.
Task<std::expected<std::vector<std::uint8_t>, Error>> read_bytes(ByteReader& r, std::size_t len) {
    std::vector<std::uint8_t> out;
    TDS_TRY(ok, read_bytes_into(r, out, len));
    co_return out;
}

// Takes five bytes: a u32 and a sort byte. With the u16 after it in the character cases this makes
// the seven property bytes they check for.
Task<std::expected<Collation, Error>> read_collation(ByteReader& r) {
    TDS_TRY(info, r.read_le<std::uint32_t>());
    TDS_TRY(sort, r.read_le<std::uint8_t>());
    co_return Collation{*info, *sort};
}

// len counts the sign byte, so it must be at least 1 before len - 1 is formed. With len = 5, scale
// 2, sign 1 and magnitude bytes 39 30 00 00, the count is 12345 and the value 123.45; sign 0 makes
// it -123.45.
Task<std::expected<ColumnData, Error>> decode_numeric(ByteReader& r, std::size_t len, std::uint8_t scale) {
    if (len == 0) co_return std::unexpected(fail("empty numeric value"));
    if (scale > MAX_NUMERIC_SCALE) co_return std::unexpected(fail("invalid numeric scale " + std::to_string(scale)));
    TDS_TRY(sign, r.read_le<std::uint8_t>());
    if (*sign > 1) co_return std::unexpected(fail("invalid numeric sign"));
    TDS_TRY(mag, read_bytes(r, len - 1));
    std::size_t n = mag->size();
    if (n != 4 && n != 8 && n != 12 && n != 16)
        co_return std::unexpected(fail("invalid numeric magnitude length " + std::to_string(n)));
    // The magnitude is little-endian. Each byte is widened before the shift, which reaches 120
    // bits for the sixteenth byte.
    unsigned __int128 m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= static_cast<unsigned __int128>((*mag)[i]) << (8 * i);
    // Below 2^127, so the negation cannot overflow.
    if (m >> 127) co_return std::unexpected(fail("numeric magnitude out of range"));
    auto v = static_cast<__int128>(m);
    co_return ColumnData::of<Kind::Numeric>(Numeric::new_with_scale(*sign ? v : -v, scale));
}

}  // namespace

Task<std::expected<ColumnData, Error>> sql_variant(ByteReader& r) {
    // The total counts everything after itself: base type, property count, P property bytes and D
    // value bytes. A four-byte integer has L = 6, P = 0, D = 4; two UTF-16 units have L = 13, P =
    // 7, D = 4.
    TDS_TRY(total, r.read_le<std::uint32_t>());
    const std::size_t L = *total;
    // A NULL carries no base type to take a kind from, so String stands in for it.
    if (L == 0) co_return ColumnData::null(Kind::String);
    // One byte cannot hold both the base type and the property count, which are read next.
    if (L == 1) co_return std::unexpected(fail("invalid total length " + std::to_string(L)));
    TDS_TRY(base, r.read_le<std::uint8_t>());
    TDS_TRY(props, r.read_le<std::uint8_t>());
    const std::size_t P = *props;
    // Must come before the subtraction: with L = 5 and P = 7 the unsigned D would wrap to a huge
    // length.
    if (L < P + 2)
        co_return std::unexpected(
            fail("total length " + std::to_string(L) + " too small for " + std::to_string(P) + " property bytes"));
    const std::size_t D = L - 2 - P;
    // D sizes the reads below, so it is limited before any of them starts.
    if (D > 8000) co_return std::unexpected(fail("value length " + std::to_string(D) + " exceeds the maximum"));

    // With no properties the value follows at once, in the same layout as a fixed column, so
    // fixed_len() can decode it from here.
    if (auto f = fixed_len_type(*base)) {
        if (P != 0)
            co_return std::unexpected(
                fail(std::string("fixed base type ") + to_string(*f) + " must not carry property bytes"));
        co_return co_await fixed_len(r, *f);
    }
    auto v = var_len_type(*base);
    if (!v) {
        // A byte prints as two hex digits at most, so the buffer has room to spare.
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x", *base);
        co_return std::unexpected(fail(std::string("unknown base type 0x") + hex));
    }
    switch (*v) {
    case VarLenType::Guid: {
        if (auto c = check_prop_bytes(P, 0); !c) co_return std::unexpected(c.error());
        if (auto c = check_data_len(D, 16); !c) co_return std::unexpected(c.error());
        TDS_TRY(bytes, read_bytes(r, 16));
        // guid_from_wire() reads 16 bytes unconditionally, hence the size test on what arrived.
        if (bytes->size() < 16) co_return std::unexpected(fail("short guid"));
        co_return ColumnData::of<Kind::Guid>(guid_from_wire(bytes->data()));
    }
    case VarLenType::Daten: {
        if (auto c = check_prop_bytes(P, 0); !c) co_return std::unexpected(c.error());
        if (auto c = check_data_len(D, 3); !c) co_return std::unexpected(c.error());
        TDS_TRY(date, time::decode_date(r));
        co_return ColumnData::of<Kind::Date>(*date);
    }
    case VarLenType::Timen: {
        if (auto c = check_prop_bytes(P, 1); !c) co_return std::unexpected(c.error());
        // The scale is the single property byte and must be read before the value, whose time part
        // it describes. D is then the length of the time.
        TDS_TRY(scale, r.read_le<std::uint8_t>());
        TDS_TRY(t, time::decode_time(r, *scale, D));
        co_return ColumnData::of<Kind::Time>(*t);
    }
    case VarLenType::Datetime2: {
        if (auto c = check_prop_bytes(P, 1); !c) co_return std::unexpected(c.error());
        TDS_TRY(scale, r.read_le<std::uint8_t>());
        // Keeps D - 3, the length of the time part without the date, from wrapping below zero.
        if (D < 3) co_return std::unexpected(fail("datetime2 value too short"));
        TDS_TRY(t, time::decode_datetime2(r, *scale, D - 3));
        co_return ColumnData::of<Kind::DateTime2>(*t);
    }
    case VarLenType::DatetimeOffsetn: {
        if (auto c = check_prop_bytes(P, 1); !c) co_return std::unexpected(c.error());
        TDS_TRY(scale, r.read_le<std::uint8_t>());
        if (D < 5) co_return std::unexpected(fail("datetimeoffset value too short"));
        // The time length is narrowed to a byte below. Without this test D = 266 would give 261,
        // which narrows to 5 and looks like an ordinary length.
        if (D - 5 > 255) co_return std::unexpected(fail("datetimeoffset time length too large"));
        TDS_TRY(t, time::decode_datetimeoffset(r, *scale, static_cast<std::uint8_t>(D - 5)));
        co_return ColumnData::of<Kind::DateTimeOffset>(*t);
    }
    case VarLenType::Decimaln:
    case VarLenType::Numericn: {
        if (auto c = check_prop_bytes(P, 2); !c) co_return std::unexpected(c.error());
        // The precision is read only to reach the scale; decoding depends on D and the scale
        // alone.
        TDS_TRY(precision, r.read_le<std::uint8_t>());
        TDS_TRY(scale, r.read_le<std::uint8_t>());
        co_return co_await decode_numeric(r, D, *scale);
    }
    case VarLenType::BigVarBin:
    case VarLenType::BigBinary: {
        if (auto c = check_prop_bytes(P, 2); !c) co_return std::unexpected(c.error());
        // The maximum length is read to step over it. The value's size comes from D.
        TDS_TRY(max, r.read_le<std::uint16_t>());
        TDS_TRY(bytes, read_bytes(r, D));
        co_return ColumnData::of<Kind::Binary>(std::move(*bytes));
    }
    case VarLenType::BigVarChar:
    case VarLenType::BigChar: {
        if (auto c = check_prop_bytes(P, 7); !c) co_return std::unexpected(c.error());
        TDS_TRY(collation, read_collation(r));
        TDS_TRY(max, r.read_le<std::uint16_t>());
        TDS_TRY(bytes, read_bytes(r, D));
        // The value bytes are already taken from the reader here, so neither an unknown encoding
        // nor a bad sequence leaves them behind.
        auto enc = collation->encoding();
        if (!enc) co_return std::unexpected(enc.error());
        auto s = decode_strict(*enc, *bytes);
        if (!s) co_return std::unexpected(Error::encoding("sql_variant: invalid sequence"));
        co_return ColumnData::of<Kind::String>(std::move(*s));
    }
    case VarLenType::NVarchar:
    case VarLenType::NChar: {
        if (auto c = check_prop_bytes(P, 7); !c) co_return std::unexpected(c.error());
        // The collation has to be stepped over, but UTF-16 decoding does not use it.
        TDS_TRY(collation, read_collation(r));
        TDS_TRY(max, r.read_le<std::uint16_t>());
        TDS_TRY(bytes, read_bytes(r, D));
        if (D % 2) co_return std::unexpected(fail("invalid nchar length"));
        auto s = utf16::le_to_utf8(*bytes);
        if (!s) co_return std::unexpected(Error(err::Utf16{}));
        co_return ColumnData::of<Kind::String>(std::move(*s));
    }
    default: break;
    }
    // Base types that var_len_type() recognises but that have no case above end here, with the
    // properties and value still unread.
    co_return std::unexpected(fail(std::string("unsupported base type ") + to_string(*v)));
}

}  // namespace tds::codec::column_data
