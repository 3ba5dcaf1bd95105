// Pickled collections. The element count comes from the image, so nothing
// is reserved for it: each element is read only as its bytes are there.
#include "oracle_net/types/pickle.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "oracle_net/row.h"
#include "overloaded.h"

namespace oracle_net {

namespace {

// Translates collections between DbObject values and their pickled byte image. Encoding writes a
// header, the element count and then each element behind its own length; decoding walks the same
// layout and hands each payload to a converter chosen by the element type. Both directions take
// that type from the DbObjectType and fall back to Varchar when it names none. Index-by tables
// carry a four-byte key before each element, written as the element's position and skipped on
// reading.
constexpr std::uint8_t kNull = 0xFF;
constexpr std::uint8_t kNullAlt = 0xFD;
constexpr std::uint8_t kLong = 0xFE;

Error conversion(std::string m) { return Error::DataConversion{std::move(m)}; }

// Takes a first byte other than FE as the length itself, so a caller that may meet a null marker
// must test for it first. 05 gives 5; FE 00 00 01 2C gives 300.
Result<std::uint32_t> read_length(ReadBuffer& rb) {
    ORA_TRY(b, rb.read_u8());
    if (b != kLong) return std::uint32_t{b};
    return rb.read_u32_be();
}

// Reads four bytes unchecked; both callers test the payload size first.
std::uint32_t be32(std::span<const std::uint8_t> b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// p is one payload without its length prefix. decode_collection turns zero lengths into nulls
// itself, so p has at least one byte when called from there.
Result<Value> element(OracleType type, std::span<const std::uint8_t> p) {
    switch (type) {
        case OracleType::Varchar:
        case OracleType::Char:
            if (auto bad = utf8_error(p)) return std::unexpected(conversion("Invalid UTF-8: " + *bad));
            return Value(std::string(p.begin(), p.end()));
        case OracleType::Number: {
            ORA_TRY(n, decode_oracle_number(p));
            // Integers that fit 64 bits become plain integers; larger ones and fractions stay an
            // OracleNumber, so no digits are lost.
            if (n.is_integer)
                if (auto i = n.to_i64()) return Value(*i);
            return Value(std::move(n));
        }
        case OracleType::BinaryInteger:
            // Signed: PL/SQL BINARY_INTEGER is a 32-bit signed integer.
            if (p.size() < 4) return Value();
            // The inner cast restores the sign before widening: FF FF FF FE becomes -2, where
            // widening the unsigned value would give 4294967294.
            return Value(std::int64_t{static_cast<std::int32_t>(be32(p))});
        case OracleType::Date: {
            ORA_TRY(d, decode_oracle_date(p));
            return Value(d);
        }
        case OracleType::Raw: return Value(std::vector<std::uint8_t>(p.begin(), p.end()));
        case OracleType::BinaryFloat:
            // A wrong size yields the same empty Value as a null marker, not an error.
            if (p.size() != 4) return Value();
            return Value(static_cast<double>(decode_binary_float(p)));
        case OracleType::BinaryDouble:
            if (p.size() != 8) return Value();
            return Value(decode_binary_double(p));
        case OracleType::Timestamp:
        case OracleType::TimestampTz:
        case OracleType::TimestampLtz: {
            ORA_TRY(t, decode_oracle_timestamp(p));
            return Value(t);
        }
        case OracleType::Boolean:
            // Four bytes are the form write_element produces; for anything shorter the last byte
            // decides.
            if (p.size() >= 4) return Value(be32(p) != 0);
            return Value(!p.empty() && p.back() != 0);
        default: return Value(std::vector<std::uint8_t>(p.begin(), p.end()));
    }
}

// Shortest round-trip text without an exponent, for NUMBER images.
std::string plain_text(double v) {
    if (!std::isfinite(v)) return v != v ? "NaN" : v < 0 ? "-inf" : "inf";
    // Fixed notation of a double needs at most some 330 characters, for the tiniest values, so the
    // buffer suffices and the result's error code needs no test.
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// Encodes before writing anything, because the length prefix depends on the encoded size.
Result<void> write_number(WriteBuffer& w, std::string_view text) {
    ORA_TRY(img, encode_oracle_number(text));
    ORA_CHECK(write_length(w, static_cast<std::uint32_t>(img.size())));
    return w.write_bytes(img);
}

// The element type steers only integers and doubles. Other values are written by the alternative
// they hold, whatever type says.
Result<void> write_element(WriteBuffer& w, const Value& v, OracleType type) {
    auto sized = [&](std::span<const std::uint8_t> b) -> Result<void> {
        ORA_CHECK(write_length(w, static_cast<std::uint32_t>(b.size())));
        return w.write_bytes(b);
    };
    return std::visit(
        overloaded{
            [&](const Value::Null&) -> Result<void> { return w.write_u8(kNull); },
            [&](const std::string& s) -> Result<void> {
                // An empty string is written as length 0, which decode_collection reads back as a
                // null element.
                return sized({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
            },
            [&](const std::vector<std::uint8_t>& b) -> Result<void> { return sized(b); },
            [&](std::int64_t i) -> Result<void> {
                if (type == OracleType::BinaryInteger) {
                    // Keeping only the low bits would bind another number.
                    if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
                        return std::unexpected(
                            conversion("Value " + std::to_string(i) + " does not fit a BINARY_INTEGER"));
                    ORA_CHECK(w.write_u8(4));
                    // Stores two's complement, which element undoes: -2 goes out as FF FF FF FE.
                    return w.write_u32_be(static_cast<std::uint32_t>(static_cast<std::int32_t>(i)));
                }
                return write_number(w, std::to_string(i));
            },
            [&](double f) -> Result<void> {
                if (type == OracleType::BinaryFloat) {
                    ORA_CHECK(w.write_u8(4));
                    return w.write_bytes(encode_binary_float(static_cast<float>(f)));
                }
                if (type == OracleType::BinaryDouble) {
                    ORA_CHECK(w.write_u8(8));
                    return w.write_bytes(encode_binary_double(f));
                }
                return write_number(w, plain_text(f));
            },
            [&](const OracleNumber& n) -> Result<void> { return write_number(w, n.value); },
            [&](const OracleDate& d) -> Result<void> {
                // This literal is the length prefix, so it must equal the number of bytes written
                // after it, as in the other fixed-size arms.
                ORA_CHECK(w.write_u8(7));
                return w.write_bytes(encode_oracle_date(d));
            },
            [&](const OracleTimestamp& t) -> Result<void> {
                ORA_CHECK(w.write_u8(11));
                return w.write_bytes(encode_oracle_timestamp(t));
            },
            [&](bool b) -> Result<void> {
                ORA_CHECK(w.write_u8(4));
                return w.write_u32_be(b ? 1 : 0);
            },
            [&](const auto&) -> Result<void> {
                return std::unexpected(conversion("Type " + v.debug() + " not supported in collections"));
            },
        },
        v.v);
}

}  // namespace

Result<void> write_length(WriteBuffer& w, std::uint32_t n) {
    // 246 to 255 would fit one byte but take the long form, which keeps lengths apart from the
    // markers FD, FE and FF. 200 is written as C8, 250 as FE 00 00 00 FA.
    if (n < 246) return w.write_u8(static_cast<std::uint8_t>(n));
    ORA_CHECK(w.write_u8(kLong));
    return w.write_u32_be(n);
}

Result<std::vector<std::uint8_t>> encode_collection(const DbObject& object, const DbObjectType& type) {
    WriteBuffer w;
    (void)w.write_u8(0x88);
    (void)w.write_u8(0x01);
    (void)w.write_u8(kLong);
    (void)w.write_u32_be(0);
    (void)w.write_u8(0x01);
    (void)w.write_u8(0x01);
    (void)w.write_u8(static_cast<std::uint8_t>(type.collection_type));
    ORA_CHECK(write_length(w, static_cast<std::uint32_t>(object.elements.size())));
    OracleType et = type.element_type.value_or(OracleType::Varchar);
    std::uint32_t index = 0;
    for (const auto& e : object.elements) {
        // The key is the zero-based position, four bytes ahead of the element's length.
        if (type.collection_type == CollectionType::IndexBy) ORA_CHECK(w.write_u32_be(index++));
        ORA_CHECK(write_element(w, e, et));
    }
    auto& out = w.bytes();
    auto total = static_cast<std::uint32_t>(out.size());
    // Fills the four zero bytes left after 88 01 FE with the size of the whole image, header
    // included. An empty collection takes 11 bytes, so they become 00 00 00 0B.
    for (int i = 0; i < 4; ++i) out[3 + i] = static_cast<std::uint8_t>(total >> (24 - 8 * i));
    // out is a reference, so a plain return would copy the buffer.
    return std::move(out);
}

Result<DbObject> decode_collection(const DbObjectType& type, std::span<const std::uint8_t> image) {
    DbObject obj(type.qualified_name());
    obj.is_collection = true;
    // An empty image is a collection without elements, not an error.
    if (image.empty()) return obj;
    auto rb = ReadBuffer::from_slice(image);
    ORA_TRY(flags, rb.read_u8());
    ORA_CHECK(rb.skip(1));  // version
    ORA_TRY(total_form, rb.read_u8());
    // The total is passed over unchecked. In its short form it is the single byte just read, so
    // there is nothing more to skip.
    if (total_form == kLong) ORA_CHECK(rb.skip(4));
    if (flags & 0x10) return std::unexpected(conversion("DbObject stored in LOB is not supported"));
    ORA_TRY(prefix, rb.peek(1));
    // The encoder's 01 01 pair is optional here: it is skipped only when its first byte is there.
    if (prefix[0] == 1) ORA_CHECK(rb.skip(2));
    ORA_CHECK(rb.skip(1));  // collection type code
    ORA_TRY(count, read_length(rb));
    OracleType et = type.element_type.value_or(OracleType::Varchar);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (type.collection_type == CollectionType::IndexBy) ORA_CHECK(rb.skip(4));
        ORA_TRY(first, rb.peek(1));
        // Must come before read_length, which would take FF as a length of 255 and swallow the
        // elements that follow.
        if (first[0] == kNull || first[0] == kNullAlt) {
            ORA_CHECK(rb.skip(1));
            obj.elements.emplace_back();
            continue;
        }
        ORA_TRY(len, read_length(rb));
        if (len == 0) {
            obj.elements.emplace_back();
            continue;
        }
        // Peeking hands element exactly this element's bytes; the position moves on only after
        // they have been converted.
        ORA_TRY(payload, rb.peek(len));
        ORA_TRY(v, element(et, payload));
        ORA_CHECK(rb.skip(len));
        obj.elements.push_back(std::move(v));
    }
    return obj;
}

}  // namespace oracle_net
