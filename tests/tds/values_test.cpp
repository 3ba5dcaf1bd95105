// Column values of every type, their NULL forms and refusals, the decimal
// and money texts, and the calendar conversions.
#include <gtest/gtest.h>

#include "feed.h"
#include "tds/code_page.h"
#include "tds/codec/column_data.h"
#include "tds/codec/token/col_metadata.h"
#include "tds/from_sql.h"

using namespace tds;
using namespace tds::codec;
using tds_test::Bytes;
using tds_test::hex;

namespace {

// The bytes carry no type of their own, so the column type decides how they are read. When fed is
// given, it reports how many bytes were left over, which run() uses to catch a decoder that stops
// short.
std::expected<ColumnData, Error> decode(const TypeInfo& ty, const Bytes& b, tds_test::Fed* fed = nullptr) {
    return tds_test::decode_both(b, [&ty](ByteReader& r) { return ColumnData::decode(r, ty); }, fed);
}

// Builds a column type that has a length. The collation is left out by default, which suits
// numbers, dates and binary; a BigVarChar column without one is refused with "string column
// missing collation".
TypeInfo var(VarLenType t, std::size_t len, std::optional<Collation> c = std::nullopt) {
    return ti::VarLenSized{{t, len, c}};
}
TypeInfo fixed(FixedLenType t) { return ti::FixedLen{t}; }

// LCID 0x0409 with sort ID 0 selects Windows-1252: the tables below decode byte 0x80 under it as
// the euro sign.
const Collation k1252{0x0409, 0};

Error proto(const std::string& s) { return Error::protocol(s); }
// Expected where the input stops in the middle of a value, such as two bytes for a four-byte Int4.
const Error kEof = Error::io(IoKind::UnexpectedEof, "No more packets in the wire");

// The value's debug text, or the error.
struct Want : std::expected<std::string, Error> {
    // Both constructors are implicit on purpose, so that a table row can hold either a plain
    // string literal or an Error in the same place.
    Want(const char* debug) : std::expected<std::string, Error>(debug) {}
    // The unexpect tag puts the Error on the failure side, which is what run() tests to tell the
    // two sorts of row apart.
    Want(Error e) : std::expected<std::string, Error>(std::unexpect, std::move(e)) {}
};

// One table row. The bytes are hex text, and the spaces in them merely group the fields for the
// reader.
struct Case {
    TypeInfo ty;
    const char* bytes;
    Want debug;
};

// Decodes each row and compares the outcome. A failed ASSERT returns from this function, so the
// remaining rows are skipped while the calling test goes on.
void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        tds_test::Fed fed;
        auto v = decode(c.ty, hex(c.bytes), &fed);
        // Tests which side the row holds, not whether its text is empty.
        if (c.debug) {
            ASSERT_TRUE(v) << c.bytes << ": " << v.error().to_string();
            EXPECT_EQ(v->debug(), *c.debug) << c.bytes;
            // A good value must use up its input exactly, or the next column in a row would start
            // at the wrong byte. Refused rows are not checked for this, so they can end right
            // after the byte that causes the refusal.
            EXPECT_EQ(fed.left, 0u) << c.bytes;
        } else {
            ASSERT_FALSE(v) << c.bytes << " gave " << v->debug();
            EXPECT_EQ(v.error(), c.debug.error()) << c.bytes;
        }
    }
}

}  // namespace

// These types have no length prefix, and numbers are little-endian: FEFF is 0xFFFE, so -2. Null
// reads no bytes at all and still yields a typed I32(None). A Bit is true for 02 as well as 01.
// Money counts ten-thousandths: 10270000 is 0x2710, or 10000, so 1.0000. Datetime4 accepts 1440
// here, though that is past the end of the day; the conversion in from_sql refuses it.
TEST(ColumnValues, FixedLengthTypes) {
    run({
        {fixed(FixedLenType::Null), "", "I32(None)"},
        {fixed(FixedLenType::Int1), "FF", "U8(Some(255))"},
        {fixed(FixedLenType::Bit), "02", "Bit(Some(true))"},
        {fixed(FixedLenType::Bit), "00", "Bit(Some(false))"},
        {fixed(FixedLenType::Int2), "FEFF", "I16(Some(-2))"},
        {fixed(FixedLenType::Int4), "05000000", "I32(Some(5))"},
        {fixed(FixedLenType::Int8), "FFFFFFFFFFFFFF7F", "I64(Some(9223372036854775807))"},
        {fixed(FixedLenType::Float4), "0000C03F", "F32(Some(1.5))"},
        {fixed(FixedLenType::Float8), "000000000000F03F", "F64(Some(1.0))"},
        {fixed(FixedLenType::Money4), "10270000", "Numeric(Some(1.0000))"},
        {fixed(FixedLenType::Money), "FFFFFFFF FFFFFFFF", "Numeric(Some(-0.0001))"},
        {fixed(FixedLenType::Datetime), "FFFFFFFF 2B010000", "DateTime(Some(DateTime { days: -1, seconds_fragments: 299 }))"},
        {fixed(FixedLenType::Datetime4), "0100 A005", "SmallDateTime(Some(SmallDateTime { days: 1, seconds_fragments: 1440 }))"},
        {fixed(FixedLenType::Int4), "0500", kEof},
    });
}

// Eight-byte money sends its high half first, each half little-endian. "FFFFFF7F FFFFFFFF" is
// therefore 0x7FFFFFFF above 0xFFFFFFFF, or 9223372036854775807 ten-thousandths. Reading it as one
// little-endian number would give a different value. The variable form puts a length byte in
// front, where 0 means NULL.
TEST(ColumnValues, MoneyIsExact) {
    // Both extremes keep every digit; doubles would round them.
    run({
        {fixed(FixedLenType::Money), "FFFFFF7F FFFFFFFF", "Numeric(Some(922337203685477.5807))"},
        {fixed(FixedLenType::Money), "00000080 00000000", "Numeric(Some(-922337203685477.5808))"},
        {fixed(FixedLenType::Money4), "FFFFFF7F", "Numeric(Some(214748.3647))"},
        {fixed(FixedLenType::Money4), "00000080", "Numeric(Some(-214748.3648))"},
        {var(VarLenType::Money, 8), "08 00000000 10270000", "Numeric(Some(1.0000))"},
        {var(VarLenType::Money, 4), "00", "Numeric(None)"},
        {var(VarLenType::Money, 8), "05", proto("money: length of 5 is invalid")},
    });
}

// A length byte comes first and 0 means NULL, so the kind of a NULL has to come from the column's
// size: Intn of size 2 gives I16(None), and the odd size 3 falls back to I64(None). For a value
// that is present, its own length decides instead: an 8-byte Floatn column holding 4 bytes gives
// F32, and an 8-byte Datetimen holding 4 gives SmallDateTime. Datetimen of size 6 is refused even
// for a NULL, and its errors quote the column size, not the value's length.
TEST(ColumnValues, VariableLengthNumbersDatesAndGuids) {
    // A time's scale fixes its byte count: 3 bytes at scale 0, 4 at scale 3, 5 at scale 7. A
    // datetime2 of scale 3 thus has 4 + 3 date bytes, and an offset adds 2 more. Decimal lengths
    // include the sign byte, where 00 is negative: 39300000 is 12345, at scale 2 giving -123.45.
    // The sign is checked before the length, so "06 02" reports the sign. Magnitudes stop at 2^127
    // - 1. The rows without bytes show that an unsupported type is refused before input is read.
    run({
        {var(VarLenType::Intn, 1), "01 07", "U8(Some(7))"},
        {var(VarLenType::Intn, 2), "02 0700", "I16(Some(7))"},
        {var(VarLenType::Intn, 4), "04 07000000", "I32(Some(7))"},
        {var(VarLenType::Intn, 8), "08 0700000000000000", "I64(Some(7))"},
        {var(VarLenType::Intn, 1), "00", "U8(None)"},
        {var(VarLenType::Intn, 2), "00", "I16(None)"},
        {var(VarLenType::Intn, 4), "00", "I32(None)"},
        {var(VarLenType::Intn, 8), "00", "I64(None)"},
        {var(VarLenType::Intn, 3), "00", "I64(None)"},
        {var(VarLenType::Intn, 4), "03 010203", proto("intn: length of 3 is invalid")},
        {var(VarLenType::Bitn, 1), "01 01", "Bit(Some(true))"},
        {var(VarLenType::Bitn, 1), "00", "Bit(None)"},
        {var(VarLenType::Bitn, 1), "02 0101", proto("bitn: length of 2 is invalid")},
        {var(VarLenType::Floatn, 4), "00", "F32(None)"},
        {var(VarLenType::Floatn, 8), "00", "F64(None)"},
        {var(VarLenType::Floatn, 8), "04 0000C03F", "F32(Some(1.5))"},
        {var(VarLenType::Floatn, 8), "02 0000", proto("floatn: length of 2 is invalid")},
        {var(VarLenType::Guid, 16), "10 000102030405060708090A0B0C0D0E0F",
         "Guid(Some(03020100-0504-0706-0809-0a0b0c0d0e0f))"},
        {var(VarLenType::Guid, 16), "00", "Guid(None)"},
        {var(VarLenType::Guid, 16), "0F", proto("guid: length of 15 is invalid")},
        {var(VarLenType::Daten, 3), "03 000000", "Date(Some(Date(0)))"},
        {var(VarLenType::Daten, 3), "00", "Date(None)"},
        {var(VarLenType::Daten, 3), "04", proto("daten: length of 4 is invalid")},
        {var(VarLenType::Timen, 7), "05 FFFFFFFFFF", "Time(Some(Time { increments: 1099511627775, scale: 7 }))"},
        {var(VarLenType::Timen, 0), "03 010000", "Time(Some(Time { increments: 1, scale: 0 }))"},
        {var(VarLenType::Timen, 3), "05 0000000000", proto("timen: invalid length 3")},
        {var(VarLenType::Timen, 3), "06", proto("timen: invalid value length 6")},
        {var(VarLenType::Timen, 3), "00", "Time(None)"},
        {var(VarLenType::Datetime2, 3), "07 01000000 020000",
         "DateTime2(Some(DateTime2 { date: Date(2), time: Time { increments: 1, scale: 3 } }))"},
        {var(VarLenType::Datetime2, 3), "02", proto("datetime2: invalid value length 2")},
        {var(VarLenType::Datetime2, 3), "00", "DateTime2(None)"},
        {var(VarLenType::DatetimeOffsetn, 7), "0A 0100000000 010000 C4FF",
         "DateTimeOffset(Some(DateTimeOffset { datetime2: DateTime2 { date: Date(1), time: Time { increments: 1, "
         "scale: 7 } }, offset: -60 }))"},
        {var(VarLenType::DatetimeOffsetn, 7), "04", proto("datetimeoffset: invalid value length 4")},
        {var(VarLenType::Datetimen, 8), "08 00000000 00000000", "DateTime(Some(DateTime { days: 0, seconds_fragments: 0 }))"},
        {var(VarLenType::Datetimen, 8), "04 0000 0000", "SmallDateTime(Some(SmallDateTime { days: 0, seconds_fragments: 0 }))"},
        {var(VarLenType::Datetimen, 4), "00", "SmallDateTime(None)"},
        {var(VarLenType::Datetimen, 8), "00", "DateTime(None)"},
        {var(VarLenType::Datetimen, 8), "05", proto("datetimen: length of 8 is invalid")},
        {var(VarLenType::Datetimen, 6), "00", proto("datetimen: length of 6 is invalid")},
        {ti::VarLenSizedPrecision{VarLenType::Decimaln, 17, 5, 2}, "05 00 39300000", "Numeric(Some(-123.45))"},
        {ti::VarLenSizedPrecision{VarLenType::Numericn, 17, 5, 3}, "05 01 05000000", "Numeric(Some(0.005))"},
        {ti::VarLenSizedPrecision{VarLenType::Numericn, 17, 5, 0}, "05 01 07000000", "Numeric(Some(7.0))"},
        {ti::VarLenSizedPrecision{VarLenType::Numericn, 17, 5, 2}, "05 00 05000000", "Numeric(Some(-0.05))"},
        {ti::VarLenSizedPrecision{VarLenType::Numericn, 17, 38, 0}, "11 01 FFFFFFFFFFFFFFFF FFFFFFFFFFFFFF7F",
         "Numeric(Some(170141183460469231731687303715884105727.0))"},
        {ti::VarLenSizedPrecision{VarLenType::Numericn, 17, 38, 0}, "11 01 0000000000000000 0000000000000080",
         proto("decimal/numeric: magnitude exceeds the representable range")},
        {ti::VarLenSizedPrecision{VarLenType::Numericn, 17, 5, 0}, "00", "Numeric(None)"},
        {ti::VarLenSizedPrecision{VarLenType::Numericn, 17, 5, 0}, "06 01", proto("decimal/numeric: invalid length of 6 received")},
        {ti::VarLenSizedPrecision{VarLenType::Numericn, 17, 5, 0}, "06 02", proto("decimal: invalid sign")},
        {ti::VarLenSizedPrecision{VarLenType::Intn, 4, 5, 0}, "",
         proto("unexpected type Intn for a precision/scale-typed column")},
        {var(VarLenType::Decimaln, 17), "", proto("unsupported column type: Decimaln")},
        {var(VarLenType::Xml, 17), "", proto("unsupported column type: Xml")},
    });
}

// Short values have a two-byte length, where FFFF is NULL and 0000 is an empty string; the two
// must not be confused. UTF-16 data needs an even byte count and paired surrogates, so 00D8 alone
// (0xD800) is refused. For single-byte columns the collation picks the decoder: the higher bits of
// 0x24D00409 switch the same LCID 0x0409 to UTF-8, so C3 BC becomes one character, and LCID 1081
// reads the column's bytes as UTF-16.
TEST(ColumnValues, CharacterBinaryAndPlpValues) {
    // A size of 0xFFFF selects the chunked PLP form: an eight-byte total, then chunks that each
    // have a four-byte length, up to a chunk of length zero. A total of all FF bytes is NULL, and
    // FE followed by FF bytes means the length is unknown. Chunks are joined before decoding: 2
    // bytes for "a" and 4 for "bc" give "abc".
    const auto nvarchar_max = var(VarLenType::NVarchar, 0xFFFF, k1252);
    // In the size limit rows, 1 byte already held plus a chunk of 0x7FFFFFFF makes 2^31, one over
    // the limit. In the text pointer rows, a pointer length of 0 is NULL; otherwise the pointer,
    // eight more bytes, a four-byte data length and the data follow. Pointers of 16 bytes and of 1
    // byte both work. An odd ntext length is refused before its data is read. A lone surrogate
    // gives a Utf16 error in ntext but a protocol error in nvarchar and xml.
    run({
        {var(VarLenType::NVarchar, 20, k1252), "0400 6100E900", "String(Some(\"a\xC3\xA9\"))"},
        {var(VarLenType::NVarchar, 20, k1252), "0000", "String(Some(\"\"))"},
        {var(VarLenType::NVarchar, 20, k1252), "FFFF", "String(None)"},
        {var(VarLenType::NVarchar, 20, k1252), "0300 610062", proto("nvarchar: invalid plp length")},
        {var(VarLenType::NVarchar, 20, k1252), "0200 00D8", proto("nvarchar: invalid UTF-16 sequence")},
        {var(VarLenType::BigVarChar, 20, k1252), "0300 41 80 81", "String(Some(\"A\xE2\x82\xAC\xC2\x81\"))"},
        {var(VarLenType::BigVarChar, 20, Collation{1054, 0}), "0100 DB", Error::encoding("invalid sequence")},
        {var(VarLenType::BigVarChar, 20), "0100 41", proto("string column missing collation")},
        {var(VarLenType::BigChar, 20, Collation{0, 0}), "0100 41",
         Error::encoding("encoding: unspported encoding (LCID: 0x00, sort ID: 0)")},
        {var(VarLenType::BigVarChar, 20, Collation{1081, 0}), "0200 4100", "String(Some(\"A\"))"},
        {var(VarLenType::BigVarChar, 20, Collation{0x24D00409, 0}), "0400 47 C3 BC 21", "String(Some(\"G\xC3\xBC!\"))"},
        {var(VarLenType::BigVarBin, 20), "0300 010203", "Binary(Some([1, 2, 3]))"},
        {var(VarLenType::BigBinary, 20), "FFFF", "Binary(None)"},
        // PLP: unknown length then the terminator is empty, not NULL.
        {nvarchar_max, "FEFFFFFFFFFFFFFF 00000000", "String(Some(\"\"))"},
        {nvarchar_max, "0000000000000000 00000000", "String(Some(\"\"))"},
        {nvarchar_max, "FFFFFFFFFFFFFFFF", "String(None)"},
        {nvarchar_max, "FEFFFFFFFFFFFFFF 02000000 6100 04000000 62006300 00000000", "String(Some(\"abc\"))"},
        {var(VarLenType::BigVarBin, 0xFFFF), "0300000000000000 01000000 01 02000000 0203 00000000",
         "Binary(Some([1, 2, 3]))"},
        // Exactly 2^31 - 1 bytes may come (here the stream then ends); one more is refused unread.
        {var(VarLenType::BigVarBin, 0xFFFF), "FEFFFFFFFFFFFFFF FFFFFF7F 01", kEof},
        {var(VarLenType::BigVarBin, 0xFFFF), "FEFFFFFFFFFFFFFF 01000000 01 FFFFFF7F",
         proto("PLP value exceeds the maximum supported size of 2147483647 bytes")},
        {ti::Xml{nullptr, kUnknownPlpLen}, "FEFFFFFFFFFFFFFF 02000000 6100 00000000",
         "Xml(Some(XmlData { data: \"a\", schema: None }))"},
        {ti::Xml{nullptr, kUnknownPlpLen}, "FEFFFFFFFFFFFFFF 03000000 610062 00000000", proto("nvarchar: invalid plp length")},
        {ti::Xml{nullptr, kUnknownPlpLen}, "FEFFFFFFFFFFFFFF 02000000 00DC 00000000",
         proto("nvarchar: invalid UTF-16 sequence")},
        {ti::Xml{nullptr, kUnknownPlpLen}, "FFFFFFFFFFFFFFFF", "Xml(None)"},
        {ti::Udt{}, "FEFFFFFFFFFFFFFF 01000000 09 00000000", "Binary(Some([9]))"},
        // Text pointer form.
        {var(VarLenType::Text, 0x7FFFFFFF, k1252), "00", "String(None)"},
        {var(VarLenType::Text, 0x7FFFFFFF, k1252), "10 00000000000000000000000000000000 0000000000000000 02000000 4142",
         "String(Some(\"AB\"))"},
        {var(VarLenType::Text, 0x7FFFFFFF, k1252), "01 00 0000000000000000 00000000", "String(Some(\"\"))"},
        {var(VarLenType::NText, 0x7FFFFFFF, k1252), "01 00 0000000000000000 04000000 41004200", "String(Some(\"AB\"))"},
        {var(VarLenType::NText, 0x7FFFFFFF, k1252), "01 00 0000000000000000 03000000",
         proto("ntext: odd byte length 3 is invalid")},
        {var(VarLenType::NText, 0x7FFFFFFF, k1252), "01 00 0000000000000000 02000000 00D8", Error(err::Utf16{})},
        {var(VarLenType::Image, 0x7FFFFFFF), "01 00 0000000000000000 02000000 0102", "Binary(Some([1, 2]))"},
        {var(VarLenType::Image, 0x7FFFFFFF), "00", "Binary(None)"},
    });
}

TEST(ColumnValues, XmlValuesShareTheColumnSchema) {
    // Held by shared_ptr so that many values can point at one schema.
    auto schema = std::make_shared<const XmlSchema>(XmlSchema{"d", "o", "c"});
    TypeInfo ty = ti::Xml{schema, kUnknownPlpLen};
    auto a = decode(ty, hex("FEFFFFFFFFFFFFFF 02000000 6100 00000000"));
    auto b = decode(ty, hex("FEFFFFFFFFFFFFFF 02000000 6200 00000000"));
    ASSERT_TRUE(a && b);
    // Compares addresses, not contents: a decoder that copied the schema for each value would
    // produce equal text and still fail here.
    EXPECT_EQ(a->get<Kind::Xml>()->schema.get(), schema.get());
    EXPECT_EQ(b->get<Kind::Xml>()->schema.get(), schema.get());
}

// Here the kind comes from the column type with no bytes at hand. It can differ from what decoding
// a NULL gives: Datetimen of size 4 is DateTime here, while decode() yields SmallDateTime for the
// same column.
TEST(ColumnValues, NullValuesOfColumnTypes) {
    struct Case {
        TypeInfo ty;
        Kind kind;
    } cases[] = {
        {fixed(FixedLenType::Null), Kind::I32},          {fixed(FixedLenType::Int4), Kind::I32},
        {fixed(FixedLenType::Int1), Kind::U8},           {fixed(FixedLenType::Int8), Kind::I64},
        {fixed(FixedLenType::Float4), Kind::F32},        {fixed(FixedLenType::Money4), Kind::Numeric},
        {fixed(FixedLenType::Datetime4), Kind::SmallDateTime}, {fixed(FixedLenType::Datetime), Kind::DateTime},
        {var(VarLenType::Intn, 8), Kind::I64},           {var(VarLenType::Intn, 3), Kind::I64},
        {var(VarLenType::Intn, 2), Kind::I16},           {var(VarLenType::Floatn, 8), Kind::F64},
        {var(VarLenType::Floatn, 4), Kind::F32},         {var(VarLenType::Money, 8), Kind::Numeric},
        {var(VarLenType::Guid, 16), Kind::Guid},         {var(VarLenType::Datetimen, 4), Kind::DateTime},
        {var(VarLenType::Timen, 7), Kind::Time},         {var(VarLenType::SSVariant, 8009), Kind::String},
        {var(VarLenType::Image, 1), Kind::Binary},       {var(VarLenType::Xml, 0), Kind::Xml},
        {ti::VarLenSizedPrecision{VarLenType::Intn, 4, 0, 0}, Kind::I32},
        {ti::VarLenSizedPrecision{VarLenType::Decimaln, 17, 5, 0}, Kind::Numeric},
        {ti::Xml{}, Kind::Xml},                          {ti::Udt{}, Kind::Binary},
    };
    for (const auto& c : cases) {
        BaseMetaDataColumn m{0, c.ty, std::nullopt};
        auto v = m.null_value();
        EXPECT_TRUE(v.is_null());
        EXPECT_EQ(v.kind, c.kind) << to_string(c.kind);
    }
}

TEST(CodePages, WhatwgMappingsWhereGlibcRefuses) {
    // An empty utf8 means that the whole input must be refused, not decoded in part or with
    // replacement characters.
    struct Case {
        Encoding e;
        Bytes bytes;
        std::optional<std::string> utf8;
    } cases[] = {
        {Encoding::Windows1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D}, "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {Encoding::Windows1252, {0x80, 0xE9}, "\xE2\x82\xAC\xC3\xA9"},
        {Encoding::Windows1250, {0x81, 0x98}, "\xC2\x81\xC2\x98"},
        {Encoding::Windows1251, {0x98, 0xC0}, "\xC2\x98\xD0\x90"},
        {Encoding::Windows1255, {0xCA}, "\xD6\xBA"},
        {Encoding::Windows874, {0x81, 0xA1}, "\xC2\x81\xE0\xB8\x81"},
        {Encoding::Windows874, {0xDB}, std::nullopt},
        {Encoding::Windows874, {0xFF}, std::nullopt},
        {Encoding::Windows1253, {0xAA}, std::nullopt},
        {Encoding::Windows1255, {0xFB}, std::nullopt},
        {Encoding::Windows1257, {0xA1}, std::nullopt},
        {Encoding::Windows1258, {0x9E, 0xD2}, "\xC2\x9E\xCC\x89"},
        {Encoding::ShiftJis, {0x82, 0xA0}, "\xE3\x81\x82"},
        {Encoding::ShiftJis, {0x82}, std::nullopt},  // cut off
        {Encoding::Utf8, {0xE2, 0x82, 0xAC}, "\xE2\x82\xAC"},
        {Encoding::Utf8, {0xE2, 0x82}, std::nullopt},
        {Encoding::EucKr, {0xB0, 0xA1}, "\xEA\xB0\x80"},
        {Encoding::Gb18030, {0xC4, 0xE3}, "\xE4\xBD\xA0"},
        {Encoding::Big5, {0xA4, 0x40}, "\xE4\xB8\x80"},
        {Encoding::Big5, {0xFF, 0xFF}, std::nullopt},
        {Encoding::Utf16Le, {0x41, 0x00}, "A"},
        {Encoding::Utf16Le, {0x41}, std::nullopt},
    };
    // Comparing the optionals covers both outcomes at once. Unassigned bytes such as 0x81 in
    // Windows-1252 map to the control character of the same number, U+0081, while 0xDB in
    // Windows-874 has no mapping and is refused. A multi-byte character that is cut off, such as
    // E2 82 in UTF-8, is refused too. In Windows-1258, 0xD2 stays a separate combining mark,
    // U+0309, and is not merged with a letter.
    for (const auto& c : cases) EXPECT_EQ(decode_strict(c.e, c.bytes), c.utf8) << name(c.e);
}

// A variant carries its own type: a four-byte total, the base type, a property count, the
// properties and then the value. The total leaves out its own four bytes, so the value's length is
// the total less 2 and less the properties.
TEST(SqlVariant, EnvelopeCasesAndFailures) {
    const TypeInfo v = var(VarLenType::SSVariant, 8009);
    auto bin = [](std::size_t n) {
        // BigVarBin with n data bytes: total n + 4, two property bytes.
        Bytes b;
        // The 4 covers the base type, the property count and the two property bytes; 8000 data
        // bytes give a total of 8004.
        std::uint32_t total = static_cast<std::uint32_t>(n + 4);
        // Writes the total low byte first.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(total >> (8 * i)));
        // The properties declare a maximum length of 0x1F40, or 8000. It stays the same when n is
        // 8001, so the data length alone changes between the two calls below.
        b.insert(b.end(), {0xA5, 0x02, 0x40, 0x1F});
        b.resize(b.size() + n, 0x11);
        return b;
    };
    // 8000 bytes is the largest value accepted; the next case goes one byte over.
    auto ok8000 = decode(v, bin(8000));
    ASSERT_TRUE(ok8000);
    EXPECT_EQ(ok8000->get<Kind::Binary>()->size(), 8000u);
    auto too_long = decode(v, bin(8001));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), proto("sql_variant: value length 8001 exceeds the maximum"));

    // A total of 0 is NULL and shows as a String. Lengths are checked against the total before the
    // value is read: "11000000 24 00" reports 15 bytes for a Guid, not the end of input. For
    // -123.45 the total 9 is 2 header bytes, 2 properties (precision 5, scale 2), a sign byte and
    // 4 magnitude bytes. Character types have 7 property bytes, five of collation and two of
    // maximum length, so each value chooses its own code page. Here a bad byte is reported with a
    // "sql_variant:" prefix.
    run({
        {v, "00000000", "String(None)"},
        {v, "01000000", proto("sql_variant: invalid total length 1")},
        {v, "06000000 38 00 05000000", "I32(Some(5))"},
        {v, "07000000 38 01 00 05000000", proto("sql_variant: fixed base type Int4 must not carry property bytes")},
        {v, "03000000 26 00", proto("sql_variant: unsupported base type Intn")},
        {v, "03000000 05 00", proto("sql_variant: unknown base type 0x05")},
        {v, "03000000 38 05", proto("sql_variant: total length 3 too small for 5 property bytes")},
        {v, "12000000 24 00 000102030405060708090A0B0C0D0E0F", "Guid(Some(03020100-0504-0706-0809-0a0b0c0d0e0f))"},
        {v, "11000000 24 00", proto("sql_variant: expected value length 16, got 15")},
        {v, "12000000 24 01", proto("sql_variant: expected 0 property byte(s), got 1")},
        {v, "05000000 28 00 010000", "Date(Some(Date(1)))"},
        {v, "06000000 28 00", proto("sql_variant: expected value length 3, got 4")},
        {v, "08000000 29 01 07 0100000000", "Time(Some(Time { increments: 1, scale: 7 }))"},
        {v, "07000000 29 01 07 01000000", proto("timen: invalid length 7")},
        {v, "09000000 2A 01 00 010000 020000", "DateTime2(Some(DateTime2 { date: Date(2), time: Time { increments: 1, scale: 0 } }))"},
        {v, "05000000 2A 01 00 0000", proto("sql_variant: datetime2 value too short")},
        {v, "07000000 2B 01 00 00000000", proto("sql_variant: datetimeoffset value too short")},
        {v, "0B000000 2B 01 00 010000 020000 3C00", "DateTimeOffset(Some(DateTimeOffset { datetime2: DateTime2 { date: Date(2), time: Time { increments: 1, scale: 0 } }, offset: 60 }))"},
        {v, "09000000 6A 02 05 02 00 39300000", "Numeric(Some(-123.45))"},
        {v, "0A000000 6C 02 05 02 01 0100000000", proto("sql_variant: invalid numeric magnitude length 5")},
        {v, "04000000 6C 02 05 02", proto("sql_variant: empty numeric value")},
        {v, "09000000 6C 02 05 27 01 01000000", proto("sql_variant: invalid numeric scale 39")},
        {v, "09000000 6C 02 05 02 02 01000000", proto("sql_variant: invalid numeric sign")},
        {v, "15000000 6C 02 26 00 01 0000000000000000 0000000000000080", proto("sql_variant: numeric magnitude out of range")},
        {v, "08000000 6C 01 05 02 01 010000", proto("sql_variant: expected 2 property byte(s), got 1")},
        {v, "0C000000 A7 07 09040000 00 0A00 4180 81", "String(Some(\"A\xE2\x82\xAC\xC2\x81\"))"},
        {v, "0A000000 A7 07 1E040000 00 0A00 DB", Error::encoding("sql_variant: invalid sequence")},
        {v, "0A000000 AF 07 00000000 00 0A00 41", Error::encoding("encoding: unspported encoding (LCID: 0x00, sort ID: 0)")},
        {v, "0D000000 E7 07 09040000 00 0A00 41004200", "String(Some(\"AB\"))"},
        {v, "0C000000 EF 07 09040000 00 0A00 410042", proto("sql_variant: invalid nchar length")},
        {v, "0B000000 E7 07 09040000 00 0A00 00D8", Error(err::Utf16{})},
    });
}

// The results have two levels: the outer one tells whether the conversion worked, the inner
// optional whether the value was non-NULL. That is why the checks test both r and *r.
TEST(FromSql, CalendarConversions) {
    using from_sql::NaiveDate, from_sql::NaiveDateTime, from_sql::NaiveTime, from_sql::FixedOffsetDateTime;
    using from_sql::from_sql;
    using namespace std::chrono;
    using date::year;
    // Days count from 1900-01-01, so -1 is the last day of 1899. The fragments are 300ths of a
    // second: 299/300 s is 996666666.67 ns, cut to whole nanoseconds and not rounded up.
    auto dt = ColumnData::of<Kind::DateTime>(time::DateTime{-1, 299});
    auto a = from_sql<NaiveDateTime>(dt);
    ASSERT_TRUE(a && *a);
    EXPECT_EQ((*a)->date, year(1899) / 12 / 31);
    EXPECT_EQ((*a)->time.since_midnight, nanoseconds(996666666));

    // The field called seconds_fragments holds minutes for this type: 1440 x 60 is 86400, the
    // first second of the next day, so it is refused. 1439 is the last valid minute.
    auto small = from_sql<NaiveDateTime>(ColumnData::of<Kind::SmallDateTime>(time::SmallDateTime{0, 1440}));
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error(), proto("smalldatetime seconds-of-day 86400 is out of range"));
    auto small_ok = from_sql<NaiveDateTime>(ColumnData::of<Kind::SmallDateTime>(time::SmallDateTime{1, 1439}));
    ASSERT_TRUE(small_ok && *small_ok);
    EXPECT_EQ((*small_ok)->time.since_midnight, minutes(1439));

    // Date counts from 0001-01-01, so 0 is a real date and not a marker for NULL. 3652058 is the
    // last day of year 9999.
    auto day0 = from_sql<NaiveDate>(ColumnData::of<Kind::Date>(time::Date{0}));
    ASSERT_TRUE(day0 && *day0);
    EXPECT_EQ(**day0, year(1) / 1 / 1);
    auto last = from_sql<NaiveDate>(ColumnData::of<Kind::Date>(time::Date{3652058}));
    ASSERT_TRUE(last && *last);
    EXPECT_EQ(**last, year(9999) / 12 / 31);

    // The largest day count must end in an error, not wrap around to some plausible date.
    auto far = from_sql<NaiveDateTime>(ColumnData::of<Kind::DateTime>(time::DateTime{2147483647, 0}));
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error(), proto("date day offset 2147483647 is out of the representable range"));

    // Tries both signs on each side of the limit, since 14 hours is 840 minutes and the limit
    // itself is allowed.
    for (int off : {840, -840, 841, -841}) {
        auto v = ColumnData::of<Kind::DateTimeOffset>(
            time::DateTimeOffset{{time::Date{0}, time::Time{0, 7}}, static_cast<std::int16_t>(off)});
        auto r = from_sql<FixedOffsetDateTime>(v);
        if (off == 840 || off == -840) {
            ASSERT_TRUE(r && *r) << off;
            // The wire value is in minutes and the converted one in seconds: 840 becomes 50400.
            EXPECT_EQ((*r)->offset, seconds(off * 60));
        } else {
            ASSERT_FALSE(r) << off;
            EXPECT_EQ(r.error(), proto("datetimeoffset offset " + std::to_string(off) +
                                       " minutes is outside the valid -14:00..=+14:00 range"));
        }
    }

    // At scale 7 an increment is 100 ns, so 12345678 of them make 1234567800 ns.
    auto t = from_sql<NaiveTime>(ColumnData::of<Kind::Time>(time::Time{12345678, 7}));
    ASSERT_TRUE(t && *t);
    EXPECT_EQ((*t)->since_midnight, nanoseconds(1234567800));
    // The largest count of whole seconds does not fit in 64 bits once turned into nanoseconds. The
    // test fixes just the bound, a time below 24 hours, and not which time comes out.
    auto huge = from_sql<NaiveTime>(ColumnData::of<Kind::Time>(time::Time{~0ull, 0}));
    ASSERT_TRUE(huge && *huge);
    EXPECT_LT((*huge)->since_midnight, hours(24));
    // NULL is a successful conversion with an empty optional, unlike the wrong kind below, which
    // is an error that quotes the value.
    auto null_time = from_sql<NaiveTime>(ColumnData::null(Kind::Time));
    ASSERT_TRUE(null_time);
    EXPECT_FALSE(*null_time);
    auto wrong = from_sql<NaiveTime>(ColumnData::of<Kind::I32>(5));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), Error::conversion("cannot interpret I32(Some(5)) as an NaiveTime value"));
}
