// Type codes and the type description of a column (TYPE_INFO), its flags
// and its public column type.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "tds/collation.h"

namespace tds::codec {

// The values are the wire codes. A new entry also needs its code in fixed_len_type and a case in
// to_string and of_fixed.
enum class FixedLenType : std::uint8_t {
    Null = 0x1F,
    Int1 = 0x30,
    Bit = 0x32,
    Int2 = 0x34,
    Int4 = 0x38,
    Datetime4 = 0x3A,
    Float4 = 0x3B,
    Money = 0x3C,
    Datetime = 0x3D,
    Float8 = 0x3E,
    Money4 = 0x7A,
    Int8 = 0x7F,
};

// Wire codes too, sharing no value with FixedLenType. A new entry needs its place in var_len_type,
// to_string and of_var.
enum class VarLenType : std::uint8_t {
    Guid = 0x24,
    Intn = 0x26,
    Daten = 0x28,
    Timen = 0x29,
    Datetime2 = 0x2A,
    DatetimeOffsetn = 0x2B,
    Bitn = 0x68,
    Decimaln = 0x6A,
    Numericn = 0x6C,
    Floatn = 0x6D,
    Money = 0x6E,
    Datetimen = 0x6F,
    BigVarBin = 0xA5,
    BigVarChar = 0xA7,
    BigBinary = 0xAD,
    BigChar = 0xAF,
    NVarchar = 0xE7,
    NChar = 0xEF,
    Xml = 0xF1,
    Udt = 0xF0,
    Text = 0x23,
    Image = 0x22,
    NText = 0x63,
    SSVariant = 0x62,
};

std::optional<FixedLenType> fixed_len_type(std::uint8_t code);
std::optional<VarLenType> var_len_type(std::uint8_t code);
const char* to_string(FixedLenType t);
const char* to_string(VarLenType t);

// The declared length of a PLP (MAX) column, and of XML.
inline constexpr std::size_t kUnknownPlpLen = 0xFFFFFFFFFFFFFFFEull;

// What len means depends on type, so it can't be read as a byte count without checking type first.
// column_type relies on it to size Intn and Floatn.
struct VarLenContext {
    VarLenType type = VarLenType::Intn;
    std::size_t len = 0;  // for the time types the scale; Daten 3
    std::optional<Collation> collation;
    bool operator==(const VarLenContext&) const = default;
};

struct XmlSchema {
    std::string db_name;
    std::string owner;
    std::string collection;
    bool operator==(const XmlSchema&) const = default;
};

struct UdtInfo {
    std::uint16_t max_byte_size = 0;
    std::string db_name;
    std::string schema_name;
    std::string type_name;
    std::string assembly_qualified_name;
    bool operator==(const UdtInfo&) const = default;
};

namespace ti {
// As the first alternative of TypeInfo, this is what a default-constructed one holds. Its ty is
// then zero, which is no listed code, and column_type reports Null.
struct FixedLen {
    FixedLenType ty;
    bool operator==(const FixedLen&) const = default;
};
struct VarLenSized {
    VarLenContext ctx;
    bool operator==(const VarLenSized&) const = default;
};
// Carries precision and scale beside the size. Only ty affects the public column type, but all
// four fields count in a comparison.
struct VarLenSizedPrecision {
    VarLenType ty;
    std::size_t size = 0;
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    bool operator==(const VarLenSizedPrecision&) const = default;
};
struct Xml {
    // May be null. The object is const and shared, so copies of a type info point to the same
    // schema.
    std::shared_ptr<const XmlSchema> schema;
    std::size_t size = kUnknownPlpLen;
    // By the schema's contents, not its address.
    bool operator==(const Xml& o) const {
        // The pointer test comes first and covers both a shared schema and two nulls. If just one
        // is null the result is false, and the contents are compared only when both exist.
        return size == o.size && (schema == o.schema || (schema && o.schema && *schema == *o.schema));
    }
};
struct Udt {
    UdtInfo info;
    bool operator==(const Udt&) const = default;
};
}  // namespace ti

using TypeInfo = std::variant<ti::FixedLen, ti::VarLenSized, ti::VarLenSizedPrecision, ti::Xml, ti::Udt>;

// Column flag bits; 0x0040, 0x0080, 0x0200 and 0x1000 are no flags.
namespace column_flag {
inline constexpr std::uint16_t Nullable = 0x0001, CaseSensitive = 0x0002, Updateable = 0x0004,
                               UpdateableUnknown = 0x0008, Identity = 0x0010, Computed = 0x0020,
                               FixedLenClrType = 0x0100, SparseColumnSet = 0x0400, Encrypted = 0x0800,
                               Hidden = 0x2000, Key = 0x4000, NullableUnknown = 0x8000;
// Exactly the bits named above. A new flag has to join both this mask and the table in
// flags_debug.
inline constexpr std::uint16_t kMask = 0xED3F;
}  // namespace column_flag
// "Nullable | Identity", or "<empty>".
std::string flags_debug(std::uint16_t flags);

// The values just count up from zero and aren't wire codes, so never cast a wire byte to this
// type. Both wire families map into it, and Money stands for the fixed and the variable-length
// form alike.
enum class ColumnType : std::uint8_t {
    Null,
    Bit,
    Int1,
    Int2,
    Int4,
    Int8,
    Datetime4,
    Float4,
    Float8,
    Money,
    Datetime,
    Money4,
    Guid,
    Intn,
    Bitn,
    Decimaln,
    Numericn,
    Floatn,
    Datetimen,
    Daten,
    Timen,
    Datetime2,
    DatetimeOffsetn,
    BigVarBin,
    BigVarChar,
    BigBinary,
    BigChar,
    NVarchar,
    NChar,
    Xml,
    Udt,
    Text,
    Image,
    NText,
    SSVariant,
};
ColumnType column_type(const TypeInfo& ty);

}  // namespace tds::codec
