// A SQL text as the client sends it: its kind, its bind placeholders, the
// server cursor that holds it once parsed, and its result columns.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oracle_net/constants.h"

namespace oracle_net {

struct ColumnInfo {
    std::string name;
    OracleType oracle_type = OracleType::Varchar;
    std::uint32_t data_size = 0;
    std::uint32_t buffer_size = 0;
    std::int16_t precision = 0;
    std::int16_t scale = 0;
    bool nullable = true;
    std::uint8_t csfrm = 0;
    // Text in the national character set (NCHAR, NVARCHAR2): it travels
    // as UTF-16, whatever form the defines send.
    bool national = false;
    std::optional<std::string> type_schema;
    std::optional<std::string> type_name;
    std::optional<std::string> domain_schema;
    std::optional<std::string> domain_name;
    bool is_json = false;
    bool is_oson = false;
    std::optional<std::uint32_t> vector_dimensions;
    std::optional<std::uint8_t> vector_format;
    std::optional<OracleType> element_type;
    bool operator==(const ColumnInfo&) const = default;
};

// The debug text: "ColumnInfo { name: ..., ... }" with all seventeen fields.
std::string debug_text(const ColumnInfo& c);

enum class StatementKind : std::uint8_t { Other = 0, Query = 1, Dml = 2, Ddl = 3, PlSql = 4 };

struct BindInfo {
    std::string name;
    bool operator==(const BindInfo&) const = default;
};

struct Statement {
    std::string sql;
    std::vector<std::uint8_t> sql_bytes;
    std::vector<BindInfo> binds;
    std::vector<ColumnInfo> columns;
    std::uint16_t cursor_id = 0;
    bool executed = false;
    bool requires_define = false;
    bool no_prefetch = false;
    StatementKind kind = StatementKind::Other;

    // Statement::new: copies the text and analyses it. Never fails.
    static Statement make(std::string sql);
    void set_columns(std::vector<ColumnInfo> c) { columns = std::move(c); }
    // The cache's copy: everything but requires_define.
    Statement clone_for_reuse() const;
    // Sets kind and binds from the text.
    void parse();
};

// The kind by the text's first keyword as the Oracle lexer reads it
// (comments and opening parentheses before it are passed over).
StatementKind statement_kind(std::string_view sql);
// The placeholders outside literals, comments and quoted names; each name
// once for PL/SQL.
std::vector<BindInfo> find_placeholders(std::string_view sql, StatementKind kind);

}  // namespace oracle_net
