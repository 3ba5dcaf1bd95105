// The result tokens besides column metadata: rows, DONE, RETURNVALUE,
// ORDER, COLINFO and TABNAME.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tds/byte_reader.h"
#include "tds/codec/column_data.h"
#include "tds/codec/token/col_metadata.h"
#include "tds/context.h"
#include "tds/error.h"
#include "tds/task.h"

namespace tds::codec {

// One value per metadata column, in column order, with nulls included. The row doesn't carry its
// metadata, so a reader has to pair the two by position.
struct TokenRow {
    std::vector<ColumnData> data;
    // ROW and NBCROW, against the context's last metadata.
    static Task<std::expected<TokenRow, Error>> decode(ByteReader& r, const Context& ctx);
    static Task<std::expected<TokenRow, Error>> decode_nbc(ByteReader& r, const Context& ctx);
    std::string debug() const;
};

// A computed row. Its id names the metadata set that was used, looked up in the context's
// alt_metas and not in last_meta.
struct TokenAltRow {
    std::uint16_t id = 0;
    std::vector<ColumnData> data;
    static Task<std::expected<TokenAltRow, Error>> decode(ByteReader& r, const Context& ctx);
};

namespace done_status {
inline constexpr std::uint16_t More = 0x0001, Error = 0x0002, Inexact = 0x0004, Count = 0x0010,
                               Attention = 0x0020, RpcInBatch = 0x0080, SrvError = 0x0100;
// The union of the seven flags above. A new flag has to be added here too, or TokenDone::decode
// strips it, and to the table in done_status_debug to be printed by name.
inline constexpr std::uint16_t kMask = 0x01B7;
}  // namespace done_status

struct TokenDone {
    std::uint64_t done_rows = 0;
    std::uint16_t status = 0;  // done_status bits
    std::uint16_t cur_cmd = 0;
    // The row count is a u64 from TDS 7.2 on, a u32 before.
    static Task<std::expected<TokenDone, Error>> decode(ByteReader& r, const Context& ctx);
    // "Done with status BitFlags<DoneStatus>(0b1, More) (5 rows left)".
    std::string to_string() const;
    bool operator==(const TokenDone&) const = default;
};
std::string done_status_debug(std::uint16_t status);

struct TokenReturnValue {
    std::uint16_t param_ordinal = 0;
    std::string param_name;
    // True when the wire status was 2, false when it was 1; no other status gets through decode.
    bool udf = false;
    BaseMetaDataColumn meta;
    ColumnData value;
    static Task<std::expected<TokenReturnValue, Error>> decode(ByteReader& r);
};

struct TokenOrder {
    std::vector<std::uint16_t> column_indexes;
    static Task<std::expected<TokenOrder, Error>> decode(ByteReader& r);
};

// The three numbers are kept as the raw bytes of the entry.
struct ColInfo {
    std::uint8_t col_num = 0;
    std::uint8_t table_num = 0;
    std::uint8_t status = 0;
    // Set only when status has bit 0x20. A name of length zero is then present but empty, which
    // compares unequal to no name.
    std::optional<std::string> col_name;
    bool operator==(const ColInfo&) const = default;
};

struct TokenColInfo {
    std::vector<ColInfo> columns;
    static Task<std::expected<TokenColInfo, Error>> decode(ByteReader& r);
};

// The parts of one table name in wire order, as UTF-8.
struct TableName {
    std::vector<std::string> parts;
    bool operator==(const TableName&) const = default;
};

struct TokenTabName {
    std::vector<TableName> tables;
    static Task<std::expected<TokenTabName, Error>> decode(ByteReader& r);
    // Works on a body already in memory, without its length prefix; decode reads that prefix and
    // the bytes, then calls this.
    static std::expected<TokenTabName, Error> parse(std::span<const std::uint8_t> body);
};

}  // namespace tds::codec
