// Type codes, their names, and the public column type of a type info.
#include "tds/codec/type_info.h"

#include "overloaded.h"

namespace tds::codec {

// Turns a wire byte into the enum only when the byte is listed, so the cast always yields a named
// value. Anything else gives an empty result, not an error, and the caller decides what that
// means. No byte is listed both here and in var_len_type, so the order in which the two are tried
// doesn't matter.
std::optional<FixedLenType> fixed_len_type(std::uint8_t c) {
    switch (c) {
    case 0x1F: case 0x30: case 0x32: case 0x34: case 0x38: case 0x3A: case 0x3B: case 0x3C: case 0x3D: case 0x3E:
    case 0x7A: case 0x7F:
        return static_cast<FixedLenType>(c);
    default: return std::nullopt;
    }
}

// Works like fixed_len_type for the variable-length family. A type added to the enum is refused
// here until its code joins the list: 0x26 gives Intn, while 0x38 gives nothing because it belongs
// to the fixed family.
std::optional<VarLenType> var_len_type(std::uint8_t c) {
    switch (c) {
    case 0x22: case 0x23: case 0x24: case 0x26: case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x62: case 0x63:
    case 0x68: case 0x6A: case 0x6C: case 0x6D: case 0x6E: case 0x6F: case 0xA5: case 0xA7: case 0xAD: case 0xAF:
    case 0xE7: case 0xEF: case 0xF0: case 0xF1:
        return static_cast<VarLenType>(c);
    default: return std::nullopt;
    }
}

// The switch has no default, so compilers that warn about unhandled enumerators can point at a
// missing case. The "?" after it is reached only by a value outside the enum, which fixed_len_type
// never produces.
const char* to_string(FixedLenType t) {
    switch (t) {
    case FixedLenType::Null: return "Null";
    case FixedLenType::Int1: return "Int1";
    case FixedLenType::Bit: return "Bit";
    case FixedLenType::Int2: return "Int2";
    case FixedLenType::Int4: return "Int4";
    case FixedLenType::Datetime4: return "Datetime4";
    case FixedLenType::Float4: return "Float4";
    case FixedLenType::Money: return "Money";
    case FixedLenType::Datetime: return "Datetime";
    case FixedLenType::Float8: return "Float8";
    case FixedLenType::Money4: return "Money4";
    case FixedLenType::Int8: return "Int8";
    }
    return "?";
}

// The returned pointers are string literals, so they stay valid and need no freeing. Money has the
// same text here as in the fixed family, so the name alone doesn't tell the two apart.
const char* to_string(VarLenType t) {
    switch (t) {
    case VarLenType::Guid: return "Guid";
    case VarLenType::Intn: return "Intn";
    case VarLenType::Daten: return "Daten";
    case VarLenType::Timen: return "Timen";
    case VarLenType::Datetime2: return "Datetime2";
    case VarLenType::DatetimeOffsetn: return "DatetimeOffsetn";
    case VarLenType::Bitn: return "Bitn";
    case VarLenType::Decimaln: return "Decimaln";
    case VarLenType::Numericn: return "Numericn";
    case VarLenType::Floatn: return "Floatn";
    case VarLenType::Money: return "Money";
    case VarLenType::Datetimen: return "Datetimen";
    case VarLenType::BigVarBin: return "BigVarBin";
    case VarLenType::BigVarChar: return "BigVarChar";
    case VarLenType::BigBinary: return "BigBinary";
    case VarLenType::BigChar: return "BigChar";
    case VarLenType::NVarchar: return "NVarchar";
    case VarLenType::NChar: return "NChar";
    case VarLenType::Xml: return "Xml";
    case VarLenType::Udt: return "Udt";
    case VarLenType::Text: return "Text";
    case VarLenType::Image: return "Image";
    case VarLenType::NText: return "NText";
    case VarLenType::SSVariant: return "SSVariant";
    }
    return "?";
}

// Joins the names of the set bits in table order, lowest bit first: 0x4001 gives "Nullable | Key".
// Bits without a name leave no trace, so 0x0040 alone gives "<empty>", just like zero.
std::string flags_debug(std::uint16_t flags) {
    using namespace column_flag;
    static const std::pair<std::uint16_t, const char*> names[] = {
        {Nullable, "Nullable"},   {CaseSensitive, "CaseSensitive"},     {Updateable, "Updateable"},
        {UpdateableUnknown, "UpdateableUnknown"}, {Identity, "Identity"}, {Computed, "Computed"},
        {FixedLenClrType, "FixedLenClrType"},     {SparseColumnSet, "SparseColumnSet"},
        {Encrypted, "Encrypted"}, {Hidden, "Hidden"}, {Key, "Key"}, {NullableUnknown, "NullableUnknown"},
    };
    std::string out;
    for (auto [bit, n] : names)
        if (flags & bit) out += (out.empty() ? "" : " | ") + std::string(n);
    return out.empty() ? "<empty>" : out;
}

namespace {

// Maps by type code alone, one to one, without looking at the length. The narrowing of Intn and
// Floatn happens earlier, in column_type, so a caller that skips that step gets the general type.
ColumnType of_var(VarLenType t) {
    switch (t) {
    case VarLenType::Guid: return ColumnType::Guid;
    case VarLenType::Intn: return ColumnType::Intn;
    case VarLenType::Daten: return ColumnType::Daten;
    case VarLenType::Timen: return ColumnType::Timen;
    case VarLenType::Datetime2: return ColumnType::Datetime2;
    case VarLenType::DatetimeOffsetn: return ColumnType::DatetimeOffsetn;
    case VarLenType::Bitn: return ColumnType::Bitn;
    case VarLenType::Decimaln: return ColumnType::Decimaln;
    case VarLenType::Numericn: return ColumnType::Numericn;
    case VarLenType::Floatn: return ColumnType::Floatn;
    case VarLenType::Money: return ColumnType::Money;
    case VarLenType::Datetimen: return ColumnType::Datetimen;
    case VarLenType::BigVarBin: return ColumnType::BigVarBin;
    case VarLenType::BigVarChar: return ColumnType::BigVarChar;
    case VarLenType::BigBinary: return ColumnType::BigBinary;
    case VarLenType::BigChar: return ColumnType::BigChar;
    case VarLenType::NVarchar: return ColumnType::NVarchar;
    case VarLenType::NChar: return ColumnType::NChar;
    case VarLenType::Xml: return ColumnType::Xml;
    case VarLenType::Udt: return ColumnType::Udt;
    case VarLenType::Text: return ColumnType::Text;
    case VarLenType::Image: return ColumnType::Image;
    case VarLenType::NText: return ColumnType::NText;
    case VarLenType::SSVariant: return ColumnType::SSVariant;
    }
    // Reached only by a value outside the enum; such a type is reported as Null.
    return ColumnType::Null;
}

// The fixed types have their size in the code itself, so this mapping is complete without a
// length.
ColumnType of_fixed(FixedLenType t) {
    switch (t) {
    case FixedLenType::Null: return ColumnType::Null;
    case FixedLenType::Int1: return ColumnType::Int1;
    case FixedLenType::Bit: return ColumnType::Bit;
    case FixedLenType::Int2: return ColumnType::Int2;
    case FixedLenType::Int4: return ColumnType::Int4;
    case FixedLenType::Datetime4: return ColumnType::Datetime4;
    case FixedLenType::Float4: return ColumnType::Float4;
    case FixedLenType::Money: return ColumnType::Money;
    case FixedLenType::Datetime: return ColumnType::Datetime;
    case FixedLenType::Float8: return ColumnType::Float8;
    case FixedLenType::Money4: return ColumnType::Money4;
    case FixedLenType::Int8: return ColumnType::Int8;
    }
    return ColumnType::Null;
}

}  // namespace

// Picks the public type by which alternative the variant holds. The visitor lists every
// alternative without a catch-all, so adding one to TypeInfo stops this from compiling until it is
// handled here.
ColumnType column_type(const TypeInfo& ty) {
    return std::visit(overloaded{
                          [](const ti::FixedLen& f) { return of_fixed(f.ty); },
                          [](const ti::VarLenSized& v) {
                              // A nullable integer shares one code for all sizes, and the declared
                              // length tells them apart. Intn with length 4 becomes Int4, the same
                              // answer as the fixed Int4 type; a length such as 3 stays Intn.
                              if (v.ctx.type == VarLenType::Intn) {
                                  switch (v.ctx.len) {
                                  case 1: return ColumnType::Int1;
                                  case 2: return ColumnType::Int2;
                                  case 4: return ColumnType::Int4;
                                  case 8: return ColumnType::Int8;
                                  default: return ColumnType::Intn;
                                  }
                              }
                              // The same narrowing for floats: 4 bytes give Float4, 8 give Float8,
                              // and any other length stays Floatn.
                              if (v.ctx.type == VarLenType::Floatn) {
                                  if (v.ctx.len == 4) return ColumnType::Float4;
                                  if (v.ctx.len == 8) return ColumnType::Float8;
                                  return ColumnType::Floatn;
                              }
                              // The remaining types keep their general form whatever the length,
                              // so Bitn, Money and Datetimen aren't narrowed.
                              return of_var(v.ctx.type);
                          },
                          [](const ti::VarLenSizedPrecision& p) { return of_var(p.ty); },
                          [](const ti::Xml&) { return ColumnType::Xml; },
                          [](const ti::Udt&) { return ColumnType::Udt; },
                      },
                      ty);
}

}  // namespace tds::codec
