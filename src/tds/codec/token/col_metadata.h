// The metadata of one result column (COLMETADATA ColumnData, also used by
// ALTMETADATA and RETURNVALUE).
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tds/byte_reader.h"
#include "tds/codec/column_data.h"
#include "tds/codec/type_info.h"
#include "tds/error.h"
#include "tds/task.h"

namespace tds::codec {

struct BaseMetaDataColumn {
    std::uint16_t flags = 0;  // column_flag bits
    TypeInfo ty = ti::FixedLen{FixedLenType::Null};
    std::optional<std::vector<std::string>> table_name;  // never filled

    static Task<std::expected<BaseMetaDataColumn, Error>> decode(ByteReader& r);
    // The NULL value of the column's type.
    ColumnData null_value() const;
    bool operator==(const BaseMetaDataColumn&) const = default;
};

struct MetaDataColumn {
    BaseMetaDataColumn base;
    std::string col_name;
    bool operator==(const MetaDataColumn&) const = default;
};

struct TokenColMetaData {
    std::vector<MetaDataColumn> columns;
    // Count 0xFFFF: no metadata, no columns.
    static Task<std::expected<TokenColMetaData, Error>> decode(ByteReader& r);
    std::string debug() const;
};

struct AltMetaDataColumn {
    std::uint8_t op = 0;
    std::uint16_t operand = 0;
    BaseMetaDataColumn base;
    std::string col_name;
};

struct TokenAltMetaData {
    std::uint16_t id = 0;  // compute id
    std::vector<std::uint16_t> by_columns;
    std::vector<AltMetaDataColumn> columns;
    static Task<std::expected<TokenAltMetaData, Error>> decode(ByteReader& r);
    std::string debug() const;
};

std::string debug(const TypeInfo& ty);
std::string debug(const BaseMetaDataColumn& c);

// The type description alone (TYPE_INFO), as sql_variant and the metadata
// read it.
Task<std::expected<TypeInfo, Error>> decode_type_info(ByteReader& r);

}  // namespace tds::codec
