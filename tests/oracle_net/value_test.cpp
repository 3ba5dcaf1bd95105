// Pickled collections, objects and the value model's texts.
#include <gtest/gtest.h>

#include "oracle_net/row.h"
#include "oracle_net/types/pickle.h"

using namespace oracle_net;
using B = std::vector<std::uint8_t>;

namespace {

// Without an element type the elements are encoded and decoded as text, as the first test shows.
DbObjectType nested(std::optional<OracleType> element) {
    return DbObjectType::collection("HR", "NAMES", CollectionType::NestedTable, element);
}

// Debug text names the kind of value as well as its content, so an integer 1 can't pass for the
// string "1".
std::vector<std::string> debugs(const DbObject& o) {
    std::vector<std::string> out;
    for (const auto& e : o.elements) out.push_back(e.debug());
    return out;
}

}  // namespace

TEST(Pickle, EncodeAndDecodeBack) {
    DbObject names("HR.NAMES");
    names.is_collection = true;
    names.elements = {Value("a"), Value("bc")};
    // FE introduces a four-byte length, 0x10 = 16, which counts the entire image including its
    // header. Byte 9 is 02 for a nested table and byte 10 is the element count, so elements start
    // at byte 11, each behind its own length: 01 61 is "a", 02 62 63 is "bc".
    B image{0x88, 0x01, 0xFE, 0x00, 0x00, 0x00, 0x10, 0x01, 0x01, 0x02, 0x02, 0x01, 0x61, 0x02, 0x62, 0x63};
    EXPECT_EQ(encode_collection(names, nested(std::nullopt)).value(), image);
    auto back = decode_collection(nested(std::nullopt), image).value();
    EXPECT_EQ(back.type_name, "HR.NAMES");
    EXPECT_TRUE(back.is_collection);
    EXPECT_EQ(debugs(back), (std::vector<std::string>{R"(String("a"))", R"(String("bc"))"}));

    // An index-by table has 01 at byte 9 and puts a four-byte index before each element. The
    // single NULL therefore takes 00 00 00 00 and then FF.
    auto by_index = DbObjectType::collection("HR", "T", CollectionType::IndexBy, OracleType::Number);
    DbObject one("HR.T");
    one.is_collection = true;
    one.elements = {Value()};
    EXPECT_EQ(encode_collection(one, by_index).value(),
              (B{0x88, 0x01, 0xFE, 0x00, 0x00, 0x00, 0x10, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF}));

    DbObject longer("HR.NAMES");
    // 246 bytes is too long for the one-byte length, so the element starts with FE and four bytes
    // holding 0xF6.
    longer.elements = {Value(std::string(246, 'x'))};
    auto img = encode_collection(longer, nested(std::nullopt)).value();
    EXPECT_EQ(B(img.begin() + 11, img.begin() + 16), (B{0xFE, 0x00, 0x00, 0x00, 0xF6}));
    EXPECT_EQ(decode_collection(nested(std::nullopt), img)->elements[0].to_string(), std::string(246, 'x'));

    auto pkg = nested(OracleType::Varchar);
    pkg.package_name = "PKG";
    // An image of no bytes decodes to an empty collection, not an error. The package name goes
    // between schema and type.
    EXPECT_EQ(decode_collection(pkg, B{})->type_name, "HR.PKG.NAMES");
    EXPECT_TRUE(decode_collection(pkg, B{})->elements.empty());
}

TEST(Pickle, ElementsByType) {
    // The length byte is a fixed 10 although the images differ in size, so these cases also rest
    // on the decoder not comparing it with the real size.
    auto image = [](B elements, std::uint8_t count) {
        B out{0x88, 0x01, 0x10, 0x01, 0x01, 0x02, count};
        out.insert(out.end(), elements.begin(), elements.end());
        return out;
    };
    struct Case {
        OracleType type;
        // The bytes after the header. Each element brings its own length byte, and one of the
        // wrong width for its type decodes as Null: BINARY_INTEGER and BINARY_DOUBLE need 4 and 8.
        B elements;
        std::uint8_t count;
        std::vector<std::string> want;
    };
    // In a NUMBER each digit byte is a base-100 digit plus 1, and the first byte gives the scale:
    // C2 02 18 is 1 * 100 + 23 = 123. The 25-digit value exceeds 64 bits and stays a Number.
    // Positive floats have the top bit set, so BF F0 is read as 3F F0, which is 1. In the date 78
    // 7C is 20 and 24, each less 100, for 2024, and hour, minute and second are stored plus 1, so
    // 0B 1F 01 is 10:30:00.
    std::vector<Case> cases = {
        {OracleType::Number, {0x03, 0xC2, 0x02, 0x18}, 1, {"Integer(123)"}},
        {OracleType::Number, {0x02, 0xC0, 0x33}, 1, {R"(Number(OracleNumber { value: "0.5", is_integer: false, is_max_negative: false }))"}},
        {OracleType::Number, {0x0E, 0xCD, 0x0A, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 1,
         {R"(Number(OracleNumber { value: "9999999999999999999999999", is_integer: true, is_max_negative: false }))"}},
        // Signed: -1 is not 4294967295.
        {OracleType::BinaryInteger, {0x04, 0xFF, 0xFF, 0xFF, 0xFF}, 1, {"Integer(-1)"}},
        {OracleType::BinaryInteger, {0x02, 0x01, 0x02}, 1, {"Null"}},
        {OracleType::BinaryDouble, {0x04, 0xBF, 0xF0, 0, 0, 0x08, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}, 2, {"Null", "Float(1)"}},
        {OracleType::BinaryFloat, {0x04, 0xBF, 0x80, 0, 0}, 1, {"Float(1)"}},
        {OracleType::Boolean, {0x04, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0xFD, 0x00}, 4,
         {"Boolean(true)", "Boolean(false)", "Null", "Null"}},
        {OracleType::Date, {0x07, 0x78, 0x7C, 0x01, 0x0F, 0x0B, 0x1F, 0x01}, 1,
         {"Date(OracleDate { year: 2024, month: 1, day: 15, hour: 10, minute: 30, second: 0 })"}},
        {OracleType::Raw, {0x02, 0x01, 0x02}, 1, {"Bytes([1, 2])"}},
        {OracleType::Clob, {0x01, 0x07}, 1, {"Bytes([7])"}},
    };
    for (const auto& c : cases) {
        auto r = decode_collection(nested(c.type), image(c.elements, c.count));
        ASSERT_TRUE(r) << to_string(c.type) << ": " << r.error().to_string();
        EXPECT_EQ(debugs(*r), c.want) << to_string(c.type);
    }
    // The image stops after two bytes, just where the length should begin.
    EXPECT_EQ(decode_collection(nested(std::nullopt), B{0x88, 0x01}).error().to_string(),
              "buffer underflow: need 1 bytes but only 0 available");
    // 98 is 88 with the bit 0x10 added, and that bit alone changes the outcome to a refusal.
    EXPECT_EQ(decode_collection(nested(std::nullopt), B{0x98, 0x01, 0x10, 0x01, 0x01, 0x02, 0x00}).error().to_string(),
              "data conversion error: DbObject stored in LOB is not supported");
    // C3 opens a two-byte sequence, but 28 can't continue one, so the invalid part is the single
    // byte at index 0.
    EXPECT_EQ(decode_collection(nested(std::nullopt), image({0x02, 0xC3, 0x28}, 1)).error().to_string(),
              "data conversion error: Invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 0");
    // A count of four billion with two bytes behind it ends at the bytes.
    EXPECT_TRUE(decode_collection(nested(std::nullopt),
                                  B{0x88, 0x01, 0x10, 0x01, 0x01, 0x02, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x41})
                    .error()
                    .is<Error::BufferUnderflow>());
}

TEST(Pickle, EncoderRefusals) {
    auto bi = nested(OracleType::BinaryInteger);
    DbObject o("HR.NAMES");
    o.elements = {Value(std::int64_t{-1})};
    auto img = encode_collection(o, bi).value();
    EXPECT_EQ(decode_collection(bi, img)->elements[0].debug(), "Integer(-1)");
    // 4294967296 needs 33 bits. It has to be refused, since cutting it to the four bytes of the
    // element would store 0.
    o.elements = {Value(std::int64_t{1} << 32)};
    EXPECT_FALSE(encode_collection(o, bi));
    o.elements = {Value(RowId{1, 2, 3, 4})};
    EXPECT_EQ(encode_collection(o, nested(std::nullopt)).error().to_string(),
              "data conversion error: Type RowId(RowId { rba: 1, partition_id: 2, block_num: 3, slot_num: 4 }) not "
              "supported in collections");
    // The double follows the NUMBER rules: C1 is scale 0, 02 is 1 and 0x33 = 51 is 50 hundredths,
    // so 1.5. The timestamp is accepted in the same collection although the element type is
    // Number.
    o.elements = {Value(1.5), Value(OracleTimestamp{2024, 1, 15, 10, 30, 0, 500000})};
    auto mixed = encode_collection(o, nested(OracleType::Number)).value();
    EXPECT_EQ(B(mixed.begin() + 11, mixed.begin() + 15), (B{0x03, 0xC1, 0x02, 0x33}));
}

TEST(DbObjects, AttributesByUpperCaseName) {
    DbObject o("HR.ITEM");
    // Names are folded to upper case when set and when looked up, so the second call replaces the
    // first value and doesn't add another attribute.
    o.set("Price", Value(std::int64_t{1}));
    o.set("PRICE", Value(std::int64_t{2}));
    EXPECT_EQ(o.values.size(), 1u);
    ASSERT_TRUE(o.get("price"));
    EXPECT_EQ(o.get("price")->debug(), "Integer(2)");
    // Value takes a copy here, since o is an lvalue, and o can be changed for the next check.
    EXPECT_EQ(Value(o).to_string(), "<OBJECT HR.ITEM: 1 attributes>");
    o.is_collection = true;
    o.elements = {Value(), Value()};
    EXPECT_EQ(Value(o).to_string(), "<COLLECTION HR.ITEM: 2 elements>");
}

TEST(Values, AsI64AndTexts) {
    // Doubles are cut towards zero, clamped to the 64-bit range, and NaN becomes 0. An
    // OracleNumber with a fraction gives no value instead of being cut, and text isn't parsed at
    // all.
    EXPECT_EQ(Value(2.9).as_i64(), 2);
    EXPECT_EQ(Value(-2.9).as_i64(), -2);
    EXPECT_EQ(Value(1e30).as_i64(), INT64_MAX);
    EXPECT_EQ(Value(std::nan("")).as_i64(), 0);
    EXPECT_EQ(Value(OracleNumber{"1.5", false, false}).as_i64(), std::nullopt);
    EXPECT_EQ(Value(OracleNumber{"-12", true, false}).as_i64(), -12);
    EXPECT_EQ(Value("x").as_i64(), std::nullopt);

    struct Case {
        Value v;
        std::string want;
    };
    LobLocator loc;
    loc.size = 4096;
    // For zoned times the hour and minute offsets both carry the sign: 10:30 UTC with -5 and -30
    // is 05:00. The offset can move the date too, as 23:00:59 on 31 December plus 5:30 falls in
    // the next year. Doubles are written out without an exponent, early years are padded to four
    // digits, and a binary vector has eight dimensions per byte, so two bytes make 16.
    std::vector<Case> cases = {
        {Value(), "NULL"},
        {Value(B{1, 2, 3}), "<3 bytes>"},
        {Value(std::int64_t{-7}), "-7"},
        {Value(100.0), "100"},
        {Value(1e21), "1000000000000000000000"},
        {Value(0.1), "0.1"},
        {Value(std::numeric_limits<double>::infinity()), "inf"},
        {Value(-std::numeric_limits<double>::infinity()), "-inf"},
        {Value(std::nan("")), "NaN"},
        {Value(OracleNumber{"", false, true}), ""},
        {Value(OracleDate{2024, 1, 15, 10, 30, 0}), "2024-01-15 10:30:00"},
        {Value(OracleDate{33, 1, 2, 3, 4, 5}), "0033-01-02 03:04:05"},
        {Value(OracleTimestamp{2024, 1, 15, 10, 30, 0, 500000}), "2024-01-15 10:30:00.500000"},
        // A zoned value holds UTC: the text is the wall time at its offset.
        {Value(OracleTimestamp{2024, 1, 15, 10, 30, 0, 500000, -5, -30}), "2024-01-15 05:00:00.500000 -05:-30"},
        {Value(OracleTimestamp{2024, 1, 15, 10, 30, 0, 0, 0, 30}), "2024-01-15 11:00:00.000000 +00:30"},
        {Value(OracleTimestamp{2023, 12, 31, 23, 0, 59, 0, 5, 30}), "2024-01-01 04:30:59.000000 +05:30"},
        {Value(RowId{}), "NULL"},
        {Value(true), "true"},
        {Value(LobValue{LobValue::Empty{}}), "<empty LOB>"},
        {Value(LobValue{LobValue::Null{}}), "NULL"},
        {Value(LobValue{LobValue::Inline{Bytes(B(5, 0))}}), "<LOB: 5 bytes inline>"},
        {Value(LobValue{LobValue::Locator{loc}}), "<LOB: 4096 bytes, locator>"},
        {Value(Json::parse(R"({"a":[1,2]})")), R"({"a":[1,2]})"},
        {Value(OracleVector{VectorData{VectorData::Binary{{1, 2}}}}), "<VECTOR: 16 dimensions>"},
        {Value(RefCursor{{ColumnInfo{}, ColumnInfo{}}, 7, false}), "<CURSOR: id=7, 2 columns>"},
    };
    // The debug text in the message identifies the failing case, because several cases share the
    // same expected text.
    for (const auto& c : cases) EXPECT_EQ(c.v.to_string(), c.want) << c.v.debug();
    EXPECT_EQ(Value(LobValue{LobValue::Empty{}}).debug(), "Lob(Empty)");
    Row row{{Value(std::int64_t{1}), Value("a")}, std::nullopt};
    // The move is required to hand the values over, so row must not be used after this line.
    EXPECT_EQ(std::move(row).into_values().size(), 2u);
}
