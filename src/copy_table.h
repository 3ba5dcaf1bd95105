// Copying a table to another connection: column types and names translated
// between engines, defaults carried over, cells turned into the target's
// literals, the plan of one copy, the SELECT of each page and every statement
// the copy runs. Pure code; no I/O. The data compare reads and writes values
// through read_class, read_expr and literal_typed too.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/catalog.h"
#include "ddl.h"
#include "dialect.h"
#include "mock_data.h"
#include "table_designer.h"

namespace copy_table {

using mock_data::Class;

// ---- Type translation ----

// Lower-cased text before the first "(", trimmed.
std::string base(std::string_view type);

struct IntSize {
    std::uint8_t size = 2;  // 0 small, 1 32-bit, 2 64-bit, 3 wider
    std::uint32_t digits = 20;
    bool operator==(const IntSize&) const = default;
};
IntSize int_size(std::string_view type, Dialect source);
bool is_float(std::string_view type);
bool is_single(std::string_view type);
bool has_tz(std::string_view type);
std::string decimal_type(Dialect target, std::optional<std::uint32_t> precision, std::optional<std::uint32_t> scale);
// "int identity" -> "int"; "identity" alone stays.
std::string strip_identity(std::string_view type);
// The column's type in the copy. `keyed`: the column is in a key or index,
// so long text needs a bounded type.
std::string translate_type(std::string_view type, Dialect source, Dialect target, bool keyed);
// Names folded between engines that fold unquoted names differently.
std::string fold_name(std::string_view name, Dialect source, Dialect target);
// A PostgreSQL type for the sampled type(s) of a MongoDB field ("int|long").
std::string pg_type_of_field(std::string_view sampled);

// ---- Reading values and writing literals ----

// The class a value of the type arrives in when read with read_expr.
Class read_class(Dialect source, std::string_view type);
// The SELECT expression of the column: binary columns as hexadecimal text.
std::string read_expr(Dialect source, std::string_view name, std::string_view type);

using Literal = std::expected<std::string, std::string>;
// A value read as `source_class` written for a target column.
Literal literal_typed(Dialect target, Class target_class, std::string_view target_type, std::string_view value,
                      Class source_class);
// A string literal; Oracle texts over 1000 characters as TO_CLOB pieces.
std::string text_literal(Dialect d, std::string_view text);

struct Split {
    std::string date, time;
    std::optional<std::string> zone;  // "+05:30"
    bool operator==(const Split&) const = default;
};
// A date or timestamp text in its pieces; only strictly shaped pieces count,
// since they are written into SQL without quoting.
std::optional<Split> split_timestamp(std::string_view value);
// The whole text is one finite number, safe to write bare.
bool plain_number(std::string_view text);
// The source default as the copy's default, or nothing when it can't carry over.
std::optional<std::string> translate_default(std::string_view def, Dialect source, Dialect target, Class cls);

// ---- The plan ----

inline constexpr std::uint64_t kPageRows = 5000;

struct CopyColumn {
    std::string source_name;
    std::string source_type;
    std::string target_name;
    std::string target_type;
    std::string default_;
    std::string comment;
    bool not_null = false;
    bool primary_key = false;
    bool auto_number = false;
    bool generated = false;  // SQL Server fills it: created, never written

    bool operator==(const CopyColumn&) const = default;
};

struct Paging {
    std::uint8_t mode = 0;  // 0 whole, 1 key ranges, 2 offset pages
    std::size_t key = 0;    // position of the key among the inserted columns (mode 1)
    bool operator==(const Paging&) const = default;
};

struct Steps {
    std::vector<std::string> create;
    std::vector<std::string> after;
    std::string drop;
    std::optional<std::pair<std::string, std::string>> identity_insert;  // on, off
};

struct Notes {
    std::vector<std::string> computed;          // server-filled columns written as plain ones
    std::vector<std::string> dropped_defaults;  // defaults left out
    bool operator==(const Notes&) const = default;
};

struct CopyPlan {
    std::string source_schema;
    std::string source_table;
    std::string target_schema;
    std::string target_table;
    std::vector<CopyColumn> columns;
    std::string comment;
    db::RelationDetails details;
    bool same_place = true;
    bool copy_rows = true;
    bool copy_indexes = true;
    bool copy_foreign_keys = true;
    bool copy_checks = true;
    Dialect source_dialect;
    Dialect target_dialect;

    // A plan for copying the table onto the same connection as "{}_copy".
    static CopyPlan make(Dialect source, std::string schema, std::string table, std::string comment,
                         db::RelationDetails details);

    std::vector<CopyColumn> translated_columns() const;
    table_designer::Design design() const;
    std::optional<std::string> problem() const;
    std::string object_name(std::string_view name) const;
    std::optional<std::vector<std::string>> mapped_all(const std::vector<std::string>& names) const;
    Notes notes() const;

    Paging paging() const;
    std::string page_sql(std::optional<std::string_view> key, std::uint64_t offset) const;
    std::string table_sql() const;

    std::vector<ddl::IndexSpec> index_specs() const;
    std::vector<ddl::KeySpec> foreign_keys_specs() const;
    std::expected<Steps, std::string> steps() const;
    std::expected<std::string, std::string> script() const;
    std::string insert_select() const;
    std::vector<std::string> insert_columns() const;
    std::expected<std::vector<std::string>, std::string> row_literals(
        const std::vector<std::optional<std::string>>& row) const;
    std::optional<std::string> oracle_blob_check() const;

private:
    std::vector<const CopyColumn*> inserted() const;
    std::string target_trimmed() const;
    ddl::Target target() const;
};

}  // namespace copy_table
