// Column metadata: user type (dropped), flags, TYPE_INFO, and for text,
// ntext and image the table name, which is read and dropped.
#include "tds/codec/token/col_metadata.h"

#include "overloaded.h"
#include "tds/sql_read_bytes.h"

namespace tds::codec {

namespace {

// Reads the column descriptions that precede result rows and supplies the typed null for a column.
// The token decoders read a count, then for each column call BaseMetaDataColumn::decode, which
// calls decode_type_info, and finally read the column name. Everything comes from one forward-only
// ByteReader, so fields must be read in wire order and in full even when their values are dropped;
// one wrong width misaligns all that follows. TDS_TRY is used for each read that may fail. The
// debug functions render the decoded structures as text for diagnosis.
bool has_collation(VarLenType t) {
    switch (t) {
    case VarLenType::BigChar: case VarLenType::BigVarChar: case VarLenType::NChar: case VarLenType::NVarchar:
    case VarLenType::Text: case VarLenType::NText:
        return true;
    default: return false;
    }
}

Task<std::expected<std::size_t, Error>> declared_len(ByteReader& r, VarLenType t) {
    switch (t) {
    // A date carries no length on the wire, so nothing is read and its fixed size of 3 bytes is
    // supplied.
    case VarLenType::Daten: co_return std::size_t{3};
    case VarLenType::BigVarBin: case VarLenType::BigVarChar: case VarLenType::BigBinary: case VarLenType::BigChar:
    case VarLenType::NVarchar: case VarLenType::NChar: {
        // Two bytes wide; 0xFFFF, which marks a (max) type in TDS, is passed on as 65535.
        TDS_TRY(n, r.read_le<std::uint16_t>());
        co_return std::size_t{*n};
    }
    case VarLenType::Text: case VarLenType::NText: case VarLenType::Image: case VarLenType::SSVariant: {
        // These large types declare their maximum size in four bytes.
        TDS_TRY(n, r.read_le<std::uint32_t>());
        co_return std::size_t{*n};
    }
    default: {
        // The remaining types use one byte. For Timen, Datetime2 and DatetimeOffsetn TDS sends the
        // scale here, so len then holds a scale and not a size.
        TDS_TRY(n, r.read_le<std::uint8_t>());
        co_return std::size_t{*n};
    }
    }
}

}  // namespace

Task<std::expected<TypeInfo, Error>> decode_type_info(ByteReader& r) {
    TDS_TRY(code, r.read_le<std::uint8_t>());
    // Fixed-length types are described completely by their code, so no further bytes are read.
    // Other codes are looked up as variable-length types, and a code found in neither table is an
    // error, because the size of its description would be unknown.
    if (auto f = fixed_len_type(*code)) co_return TypeInfo{ti::FixedLen{*f}};
    auto v = var_len_type(*code);
    if (!v) co_return std::unexpected(Error::protocol("invalid or unsupported column type: " + std::to_string(*code)));
    // Xml has no length field, so it must be handled before declared_len, which would take one of
    // its bytes for a length.
    if (*v == VarLenType::Xml) {
        TDS_TRY(present, r.read_le<std::uint8_t>());
        ti::Xml x;
        // The three schema names follow only when this byte is 1; otherwise the description ends
        // here and schema stays empty.
        if (*present == 1) {
            TDS_TRY(db, read_b_varchar(r));
            TDS_TRY(owner, read_b_varchar(r));
            TDS_TRY(collection, read_us_varchar(r));
            x.schema = std::make_shared<const XmlSchema>(XmlSchema{std::move(*db), std::move(*owner), std::move(*collection)});
        }
        co_return TypeInfo{std::move(x)};
    }
    if (*v == VarLenType::Udt) {
        ti::Udt u;
        // A UDT has a two-byte maximum size and four names, the last with a two-byte length
        // prefix. It too returns before declared_len, whose default would read one byte.
        TDS_TRY(max, r.read_le<std::uint16_t>());
        u.info.max_byte_size = *max;
        TDS_TRY(db, read_b_varchar(r));
        TDS_TRY(schema, read_b_varchar(r));
        TDS_TRY(type, read_b_varchar(r));
        TDS_TRY(aqn, read_us_varchar(r));
        u.info.db_name = std::move(*db);
        u.info.schema_name = std::move(*schema);
        u.info.type_name = std::move(*type);
        u.info.assembly_qualified_name = std::move(*aqn);
        co_return TypeInfo{std::move(u)};
    }
    TDS_TRY(len, declared_len(r, *v));
    std::optional<Collation> collation;
    // The collation is 5 bytes, a 32-bit word and a sort id, and comes directly after the length.
    // Binary types and SSVariant have none here, so their collation stays nullopt.
    if (has_collation(*v)) {
        TDS_TRY(info, r.read_le<std::uint32_t>());
        TDS_TRY(sort, r.read_le<std::uint8_t>());
        collation = Collation{*info, *sort};
    }
    if (*v == VarLenType::Decimaln || *v == VarLenType::Numericn) {
        TDS_TRY(precision, r.read_le<std::uint8_t>());
        TDS_TRY(scale, r.read_le<std::uint8_t>());
        // Bounds what later code has to handle: precision 10 with scale 2 passes, while 39 with 0
        // or 10 with 11 is refused.
        if (*precision > 38 || *scale > *precision)
            co_return std::unexpected(Error::protocol("decimal/numeric: invalid precision " + std::to_string(*precision) +
                                                      " / scale " + std::to_string(*scale)));
        co_return TypeInfo{ti::VarLenSizedPrecision{*v, *len, *precision, *scale}};
    }
    co_return TypeInfo{ti::VarLenSized{VarLenContext{*v, *len, collation}}};
}

Task<std::expected<BaseMetaDataColumn, Error>> BaseMetaDataColumn::decode(ByteReader& r) {
    TDS_TRY(user_type, r.read_le<std::uint32_t>());
    TDS_TRY(flags, r.read_le<std::uint16_t>());
    TDS_TRY(ty, decode_type_info(r));
    if (auto* v = std::get_if<ti::VarLenSized>(&*ty)) {
        auto t = v->ctx.type;
        // The table name comes as a count of parts, each with its own two-byte length prefix. It
        // must be read although it is dropped, since the column name follows right behind it.
        if (t == VarLenType::Image || t == VarLenType::Text || t == VarLenType::NText) {
            TDS_TRY(parts, r.read_le<std::uint8_t>());
            for (int i = 0; i < *parts; ++i) {
                TDS_TRY(part, read_us_varchar(r));
            }
        }
    }
    // The flags are reduced to the bits in kMask, and the table name is left as nullopt.
    co_return BaseMetaDataColumn{static_cast<std::uint16_t>(*flags & column_flag::kMask), std::move(*ty), std::nullopt};
}

Task<std::expected<TokenColMetaData, Error>> TokenColMetaData::decode(ByteReader& r) {
    TDS_TRY(count, r.read_le<std::uint16_t>());
    TokenColMetaData t;
    // 0xFFFF is the TDS mark for no metadata, not a count, and gives an empty column list.
    if (*count == 0xFFFF) co_return t;
    // The count comes from the wire and can reach 65534, so the advance reservation is capped;
    // beyond 8192 the vector grows as columns really arrive.
    t.columns.reserve(std::min<std::size_t>(*count, 8192));
    for (std::size_t i = 0; i < *count; ++i) {
        TDS_TRY(base, BaseMetaDataColumn::decode(r));
        TDS_TRY(name, read_b_varchar(r));
        t.columns.push_back({std::move(*base), std::move(*name)});
    }
    co_return t;
}

Task<std::expected<TokenAltMetaData, Error>> TokenAltMetaData::decode(ByteReader& r) {
    TDS_TRY(count, r.read_le<std::uint16_t>());
    TDS_TRY(id, r.read_le<std::uint16_t>());
    // One byte, so at most 255 grouping columns, each a two-byte number, stand between the id and
    // the column descriptions.
    TDS_TRY(by, r.read_le<std::uint8_t>());
    TokenAltMetaData t;
    t.id = *id;
    for (int i = 0; i < *by; ++i) {
        TDS_TRY(col, r.read_le<std::uint16_t>());
        t.by_columns.push_back(*col);
    }
    t.columns.reserve(std::min<std::size_t>(*count, 8192));
    for (std::size_t i = 0; i < *count; ++i) {
        // The operator and the operand column come before the usual column description, unlike in
        // TokenColMetaData.
        TDS_TRY(op, r.read_le<std::uint8_t>());
        TDS_TRY(operand, r.read_le<std::uint16_t>());
        TDS_TRY(base, BaseMetaDataColumn::decode(r));
        TDS_TRY(name, read_b_varchar(r));
        t.columns.push_back({*op, *operand, std::move(*base), std::move(*name)});
    }
    co_return t;
}

std::string debug(const TypeInfo& ty) {
    // The visitor has one lambda per alternative, and each must return std::string; a new TypeInfo
    // alternative needs its own lambda here and in null_value.
    return std::visit(
        overloaded{
            [](const ti::FixedLen& f) { return std::string("FixedLen(") + to_string(f.ty) + ")"; },
            [](const ti::VarLenSized& v) {
                return std::string("VarLenSized(VarLenContext { type: ") + to_string(v.ctx.type) +
                       ", len: " + std::to_string(v.ctx.len) +
                       ", collation: " + (v.ctx.collation ? "Some(" + v.ctx.collation->debug() + ")" : "None") + " })";
            },
            [](const ti::VarLenSizedPrecision& p) {
                return std::string("VarLenSizedPrecision { ty: ") + to_string(p.ty) + ", size: " + std::to_string(p.size) +
                       ", precision: " + std::to_string(p.precision) + ", scale: " + std::to_string(p.scale) + " }";
            },
            [](const ti::Xml& x) {
                return std::string("Xml { schema: ") + (x.schema ? "Some(..)" : "None") +
                       ", size: " + std::to_string(x.size) + " }";
            },
            [](const ti::Udt& u) { return "Udt(UdtInfo { type_name: " + u.info.type_name + " })"; },
        },
        ty);
}

std::string debug(const BaseMetaDataColumn& c) {
    return "BaseMetaDataColumn { flags: " + flags_debug(c.flags) + ", ty: " + debug(c.ty) + ", table_name: None }";
}

std::string TokenColMetaData::debug() const {
    std::string s = "TokenColMetaData { columns: [";
    // The call is qualified as codec::debug because the member function debug hides the free
    // functions of that name. The separator is put before each element but the first.
    for (std::size_t i = 0; i < columns.size(); ++i)
        s += (i ? ", " : "") + std::string("MetaDataColumn { base: ") + codec::debug(columns[i].base) +
             ", col_name: \"" + columns[i].col_name + "\" }";
    return s + "] }";
}

std::string TokenAltMetaData::debug() const {
    std::string s = "TokenAltMetaData { id: " + std::to_string(id) + ", by_columns: [";
    for (std::size_t i = 0; i < by_columns.size(); ++i) s += (i ? ", " : "") + std::to_string(by_columns[i]);
    s += "], columns: [";
    for (std::size_t i = 0; i < columns.size(); ++i)
        s += (i ? ", " : "") + std::string("AltMetaDataColumn { op: ") + std::to_string(columns[i].op) +
             ", operand: " + std::to_string(columns[i].operand) + ", base: " + codec::debug(columns[i].base) +
             ", col_name: \"" + columns[i].col_name + "\" }";
    return s + "] }";
}

ColumnData BaseMetaDataColumn::null_value() const {
    // Picks the integer kind by the declared width; one byte is U8, because tinyint is unsigned.
    // Widths other than 1, 2 and 4 give I64, so an Intn column with len 8 yields an I64 null.
    auto by_len_int = [](std::size_t len) {
        switch (len) {
        case 1: return Kind::U8;
        case 2: return Kind::I16;
        case 4: return Kind::I32;
        default: return Kind::I64;
        }
    };
    auto var = [&by_len_int](VarLenType t, std::size_t len) {
        switch (t) {
        case VarLenType::Intn: return by_len_int(len);
        // A Floatn of 4 bytes is F32, and another length is taken as F64.
        case VarLenType::Floatn: return len == 4 ? Kind::F32 : Kind::F64;
        case VarLenType::Guid: return Kind::Guid;
        case VarLenType::Bitn: return Kind::Bit;
        case VarLenType::Decimaln: case VarLenType::Numericn: case VarLenType::Money: return Kind::Numeric;
        case VarLenType::Datetimen: return Kind::DateTime;
        case VarLenType::Daten: return Kind::Date;
        case VarLenType::Timen: return Kind::Time;
        case VarLenType::Datetime2: return Kind::DateTime2;
        case VarLenType::DatetimeOffsetn: return Kind::DateTimeOffset;
        // Character types share one kind whether they are Unicode or not; SSVariant, whose real
        // type comes with each value, is given String as well.
        case VarLenType::BigVarChar: case VarLenType::BigChar: case VarLenType::NVarchar: case VarLenType::NChar:
        case VarLenType::Text: case VarLenType::NText: case VarLenType::SSVariant:
            return Kind::String;
        case VarLenType::BigVarBin: case VarLenType::BigBinary: case VarLenType::Image: case VarLenType::Udt:
            return Kind::Binary;
        case VarLenType::Xml: return Kind::Xml;
        }
        // Reached only for a value that is none of the enumerators.
        return Kind::String;
    };
    Kind k = std::visit(overloaded{
                            [](const ti::FixedLen& f) {
                                switch (f.ty) {
                                // The Null type has no kind of its own and is given I32.
                                case FixedLenType::Null: case FixedLenType::Int4: return Kind::I32;
                                case FixedLenType::Int1: return Kind::U8;
                                case FixedLenType::Int2: return Kind::I16;
                                case FixedLenType::Int8: return Kind::I64;
                                case FixedLenType::Bit: return Kind::Bit;
                                case FixedLenType::Float4: return Kind::F32;
                                case FixedLenType::Float8: return Kind::F64;
                                case FixedLenType::Money: case FixedLenType::Money4: return Kind::Numeric;
                                case FixedLenType::Datetime4: return Kind::SmallDateTime;
                                case FixedLenType::Datetime: return Kind::DateTime;
                                }
                                return Kind::I32;
                            },
                            [&var](const ti::VarLenSized& v) { return var(v.ctx.type, v.ctx.len); },
                            [&var](const ti::VarLenSizedPrecision& p) {
                                // decode_type_info builds this alternative just for Decimaln and
                                // Numericn, which pass on to var and give Numeric. The two early
                                // returns serve values constructed elsewhere and do not look at
                                // size.
                                if (p.ty == VarLenType::Intn) return Kind::I32;
                                if (p.ty == VarLenType::Floatn) return Kind::F32;
                                return var(p.ty, p.size);
                            },
                            [](const ti::Xml&) { return Kind::Xml; },
                            [](const ti::Udt&) { return Kind::Binary; },
                        },
                        ty);
    // The null keeps the column's kind, so a missing value in an Int2 column is still an I16.
    return ColumnData::null(k);
}

}  // namespace tds::codec
