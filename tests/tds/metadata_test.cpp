// Column metadata, type codes and collations.
#include <gtest/gtest.h>

#include "feed.h"
#include "tds/codec/token/col_metadata.h"
#include "tds/collation.h"

using namespace tds;
using namespace tds::codec;
using tds_test::Bytes;
using tds_test::hex;

namespace {

// Goes through both feeding runs, so each expectation below also covers input split at every byte
// boundary. When fed is given, its count of unread bytes comes from the whole-packet run.
std::expected<BaseMetaDataColumn, Error> decode(const Bytes& b, tds_test::Fed* fed = nullptr) {
    return tds_test::decode_both(b, [](ByteReader& r) { return BaseMetaDataColumn::decode(r); }, fed);
}

// User type 0, then flags, then the type info.
Bytes col(std::string_view flags_and_type) { return hex("00000000 " + std::string(flags_and_type)); }

}  // namespace

TEST(ColumnMetadata, FlagsAreMaskedToTheKnownBits) {
    // The flags are little-endian, and 38 is a type with no further bytes, which keeps the input
    // short. With every bit set, 0xFFFF comes back as 0xED3F: bits 6, 7, 9 and 12 are dropped and
    // the twelve named below stay.
    auto all = decode(col("FFFF 38"));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->flags, 0xED3F);
    EXPECT_EQ(flags_debug(all->flags),
              "Nullable | CaseSensitive | Updateable | UpdateableUnknown | Identity | Computed | FixedLenClrType | "
              "SparseColumnSet | Encrypted | Hidden | Key | NullableUnknown");
    // Bytes C0 00 read as 0x00C0, which is bits 6 and 7. Both lie outside the mask, so a column
    // may send them and still decode, with no flags left.
    auto none = decode(col("C000 38"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->flags, 0);
    EXPECT_EQ(flags_debug(none->flags), "<empty>");
}

// Multi-byte lengths are little-endian, so 0A00 is 10. A collation is four bytes of info and then
// the sort id: 09040000 34 gives 0x0409 and 52. Type 28 carries no length byte, yet its decoded
// length is 3.
TEST(ColumnMetadata, DeclaredLengthsAndColumnTypes) {
    const Collation latin{0x0409, 0};
    struct Case {
        const char* bytes;  // after the user type
        TypeInfo ty;
        // Depends on the length as well as the type code: 26 with length 8 is Int8, but with
        // length 3 it stays Intn. Floatn splits the same way into Float4 and Float8, while Money
        // with length 4 remains Money.
        ColumnType ct;
    } cases[] = {
        {"0100 38", ti::FixedLen{FixedLenType::Int4}, ColumnType::Int4},
        {"0100 26 08", ti::VarLenSized{{VarLenType::Intn, 8, {}}}, ColumnType::Int8},
        {"0100 26 03", ti::VarLenSized{{VarLenType::Intn, 3, {}}}, ColumnType::Intn},
        {"0100 6D 04", ti::VarLenSized{{VarLenType::Floatn, 4, {}}}, ColumnType::Float4},
        {"0100 6D 08", ti::VarLenSized{{VarLenType::Floatn, 8, {}}}, ColumnType::Float8},
        {"0100 6E 04", ti::VarLenSized{{VarLenType::Money, 4, {}}}, ColumnType::Money},
        {"0100 24 10", ti::VarLenSized{{VarLenType::Guid, 16, {}}}, ColumnType::Guid},
        {"0100 68 01", ti::VarLenSized{{VarLenType::Bitn, 1, {}}}, ColumnType::Bitn},
        {"0100 6F 08", ti::VarLenSized{{VarLenType::Datetimen, 8, {}}}, ColumnType::Datetimen},
        {"0100 28", ti::VarLenSized{{VarLenType::Daten, 3, {}}}, ColumnType::Daten},
        {"0100 29 07", ti::VarLenSized{{VarLenType::Timen, 7, {}}}, ColumnType::Timen},
        {"0100 2A 03", ti::VarLenSized{{VarLenType::Datetime2, 3, {}}}, ColumnType::Datetime2},
        {"0100 2B 07", ti::VarLenSized{{VarLenType::DatetimeOffsetn, 7, {}}}, ColumnType::DatetimeOffsetn},
        {"0100 A5 FFFF", ti::VarLenSized{{VarLenType::BigVarBin, 0xFFFF, {}}}, ColumnType::BigVarBin},
        {"0100 AD 1000", ti::VarLenSized{{VarLenType::BigBinary, 16, {}}}, ColumnType::BigBinary},
        {"0100 A7 3200 0904D000 00", ti::VarLenSized{{VarLenType::BigVarChar, 50, Collation{0xD00409, 0}}},
         ColumnType::BigVarChar},
        {"0100 AF 0A00 09040000 34", ti::VarLenSized{{VarLenType::BigChar, 10, Collation{0x0409, 52}}},
         ColumnType::BigChar},
        {"0100 E7 FFFF 09040000 00", ti::VarLenSized{{VarLenType::NVarchar, 0xFFFF, latin}}, ColumnType::NVarchar},
        {"0100 EF 1400 09040000 00", ti::VarLenSized{{VarLenType::NChar, 20, latin}}, ColumnType::NChar},
        {"0100 62 491F0000", ti::VarLenSized{{VarLenType::SSVariant, 8009, {}}}, ColumnType::SSVariant},
        {"0100 6A 11 26 0A", ti::VarLenSizedPrecision{VarLenType::Decimaln, 17, 38, 10}, ColumnType::Decimaln},
        {"0100 6C 05 00 00", ti::VarLenSizedPrecision{VarLenType::Numericn, 5, 0, 0}, ColumnType::Numericn},
        {"0100 6A 11 26 26", ti::VarLenSizedPrecision{VarLenType::Decimaln, 17, 38, 38}, ColumnType::Decimaln},
        // Text with a three-part table name: all of it consumed.
        {"0100 23 FFFFFF7F 09040000 00 03 0100 6100 0100 6200 0200 63006300", ti::VarLenSized{{VarLenType::Text, 0x7FFFFFFF, latin}},
         ColumnType::Text},
        {"0100 22 FFFFFF7F 00", ti::VarLenSized{{VarLenType::Image, 0x7FFFFFFF, {}}}, ColumnType::Image},
        {"0100 F1 00", ti::Xml{nullptr, kUnknownPlpLen}, ColumnType::Xml},
        {"0100 F1 02", ti::Xml{nullptr, kUnknownPlpLen}, ColumnType::Xml},
        {"0100 F0 0800 01 6400 01 7300 01 7400 0100 6100",
         ti::Udt{UdtInfo{8, "d", "s", "t", "a"}}, ColumnType::Udt},
    };
    for (const auto& c : cases) {
        tds_test::Fed fed;
        auto m = decode(col(c.bytes), &fed);
        // Has to be an ASSERT, because the checks after it dereference m. The first case that
        // fails to decode therefore ends the whole test.
        ASSERT_TRUE(m) << c.bytes << ": " << m.error().to_string();
        EXPECT_EQ(m->ty, c.ty) << c.bytes;
        EXPECT_EQ(column_type(m->ty), c.ct) << c.bytes;
        // Holds for the Text case too: its name parts a, b and cc are read from the wire but not
        // kept in the column.
        EXPECT_FALSE(m->table_name);
        // Catches a decoder that stops early, for instance before the table name, and still
        // returns the expected column. Leftover bytes would be taken for the start of whatever
        // follows.
        EXPECT_EQ(fed.left, 0u) << c.bytes;
    }
    // The schema is read exactly when its byte is 1.
    auto xml = decode(col("0100 F1 01 01 6400 01 6F00 0100 6300"));
    // After the 01 byte come three UTF-16 strings. The first two have a one-byte character count
    // (01 6400 is "d"), the third a two-byte one (0100 6300 is "c"). The F1 00 and F1 02 cases
    // above end at that byte and leave the schema null.
    ASSERT_TRUE(xml);
    auto* x = std::get_if<ti::Xml>(&xml->ty);
    // Covers both pointers before the next line follows them: x is null if another type was
    // decoded, and schema is null if none was read.
    ASSERT_TRUE(x && x->schema);
    EXPECT_EQ(*x->schema, (XmlSchema{"d", "o", "c"}));
}

// Precision and scale are the last two bytes of the decimal cases: 27 is 39, one above the
// accepted 38, and 0A 0B has a scale larger than its precision. 00D8 is a high surrogate with no
// partner. The last case stops after two of the collation's bytes, so the reader runs out of
// packets.
TEST(ColumnMetadata, Refusals) {
    struct Case {
        const char* bytes;
        Error error;
    } cases[] = {
        {"0100 25 10", Error::protocol("invalid or unsupported column type: 37")},
        {"0100 27 10", Error::protocol("invalid or unsupported column type: 39")},
        {"0100 6A 11 27 00", Error::protocol("decimal/numeric: invalid precision 39 / scale 0")},
        {"0100 6C 11 0A 0B", Error::protocol("decimal/numeric: invalid precision 10 / scale 11")},
        {"0100 F1 01 01 00D8", Error::io(IoKind::InvalidData, "Invalid UTF-16 data.")},
        {"0100 A7 3200 0904", Error::io(IoKind::UnexpectedEof, "No more packets in the wire")},
    };
    for (const auto& c : cases) {
        auto m = decode(col(c.bytes));
        // Reading error() from a result that holds a value is undefined, so a case that decodes
        // must stop here.
        ASSERT_FALSE(m) << c.bytes;
        EXPECT_EQ(m.error(), c.error) << c.bytes;
    }
}

TEST(Collations, SortIdsAndLocales) {
    struct Case {
        std::uint32_t info;
        // Zero leaves the choice to info. Otherwise the sort id decides alone: 0x0411 with sort id
        // 52 is windows-1252, while the same locale with sort id 0 (written 1041 below) is
        // Shift_JIS.
        std::uint8_t sort_id;
        const char* name;
    } cases[] = {
        {0x0409, 0, "windows-1252"},
        {0x00D00409, 0, "windows-1252"},  // comparison flags don't change the code page
        {0x24D00409, 0, "UTF-8"},         // a _UTF8 collation's flag does
        {0x0000, 52, "windows-1252"},
        {0x0411, 52, "windows-1252"},   // the sort id wins
        {0x0000, 80, "windows-1250"},    {0x0000, 104, "windows-1251"}, {0x0000, 124, "windows-1253"},
        {0x0000, 130, "windows-1254"},   {0x0000, 137, "windows-1255"}, {0x0000, 146, "windows-1256"},
        {0x0000, 160, "windows-1257"},   {0x0000, 200, "Shift_JIS"},    {0x0000, 195, "EUC-KR"},
        {0x0000, 202, "Big5"},           {0x0000, 203, "gb18030"},      {0x0000, 205, "windows-874"},
        {1054, 0, "windows-874"},        {1050, 0, "windows-1250"},     {1049, 0, "windows-1251"},
        {3082, 0, "windows-1252"},       {1032, 0, "windows-1253"},     {1055, 0, "windows-1254"},
        {1037, 0, "windows-1255"},       {1025, 0, "windows-1256"},     {16385, 0, "windows-1256"},
        {1062, 0, "windows-1257"},       {1066, 0, "windows-1258"},     {1041, 0, "Shift_JIS"},
        {1042, 0, "EUC-KR"},             {2052, 0, "gb18030"},          {3076, 0, "Big5"},
        {1081, 0, "UTF-16LE"},           {1100, 0, "UTF-16LE"},
    };
    for (const auto& c : cases) {
        Collation col{c.info, c.sort_id};
        // The cast makes the sort id print as a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(col.to_string(), c.name) << c.info << "/" << int(c.sort_id);
    }
    auto zero = Collation{0, 0}.encoding();
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error(), Error::encoding("encoding: unspported encoding (LCID: 0x00, sort ID: 0)"));
    // An unknown sort id is an error even beside a known locale. There is no fallback to 0x0409,
    // which gives windows-1252 when the sort id is 0.
    auto one = Collation{0x0409, 1}.encoding();
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error(), Error::encoding("encoding: unspported encoding (LCID: 0x409, sort ID: 1)"));
    // Where encoding() fails, to_string() still returns a text. The extra parentheses keep the
    // macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ((Collation{0, 0}).to_string(), "None");
    // This is 17409, one step of 1024 past the table's 16385, which still maps to windows-1256. A
    // locale beyond the known ones is refused, not matched by its low bits.
    EXPECT_FALSE((Collation{1025 + 1024 * 16, 0}).encoding());
}
