// The catalog values every engine fills: objects of a schema grouped under
// fixed labels, and the structure of one relation. Plain values, owned by
// whoever holds them; none refers back to a session.
#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialect.h"

namespace db {

// The number is the value's order; the names are its text form (ObjId's text).
enum class ObjKind : std::uint8_t {
    Table,
    PartitionedTable,
    View,
    MatView,
    ForeignTable,
    Sequence,
    Function,
    Procedure,
    Type,
    Index,
    Trigger,
};
std::string_view to_string(ObjKind k);

// Survives a reload: the detail and the comment are not part of it.
struct ObjId {
    std::string schema;
    std::string name;
    std::uint32_t oid = 0;
    ObjKind kind = ObjKind::Table;

    bool operator==(const ObjId&) const = default;
    auto operator<=>(const ObjId&) const = default;
    // schema "." name ":" kind "#" oid; the explorer's expansion keys use it.
    std::string to_string() const;
};

struct DbObject {
    std::string schema;
    std::string name;
    std::string detail;
    std::optional<std::string> comment;
    std::uint32_t oid = 0;
    ObjKind kind = ObjKind::Table;

    bool operator==(const DbObject&) const = default;
    ObjId id() const { return ObjId{schema, name, oid, kind}; }
};

// One group of a schema's objects. The label is one of the fixed texts below.
struct ObjectGroup {
    std::string label;
    std::vector<DbObject> objects;

    bool operator==(const ObjectGroup&) const = default;
};

// Groups in the engine's fixed order.
using SchemaObjects = std::vector<ObjectGroup>;

namespace group {
inline constexpr std::string_view tables = "tables";
inline constexpr std::string_view views = "views";
inline constexpr std::string_view mat_views = "materialized views";
inline constexpr std::string_view foreign_tables = "foreign tables";
inline constexpr std::string_view sequences = "sequences";
inline constexpr std::string_view functions = "functions";
inline constexpr std::string_view procedures = "procedures";
inline constexpr std::string_view packages = "packages";
inline constexpr std::string_view types = "types";
inline constexpr std::string_view triggers = "triggers";
inline constexpr std::string_view indexes = "indexes";
inline constexpr std::string_view macros = "macros";
inline constexpr std::string_view collections = "collections";
}  // namespace group

// The detail of a row estimate: "~" and the short count; empty when the
// estimate is negative (never analysed).
std::string estimate_detail(double estimate);

struct ColumnInfo {
    std::string name;
    std::string data_type;
    bool not_null = false;
    std::optional<std::string> default_;  // `default` is a keyword
    bool primary_key = false;
    std::optional<std::string> comment;
    bool generated = false;

    bool operator==(const ColumnInfo&) const = default;
};

enum class KeyKind : std::uint8_t { Primary, Unique, Foreign };
std::string_view to_string(KeyKind k);

struct FkTarget {
    std::string schema;
    std::string table;
    std::vector<std::string> columns;

    bool operator==(const FkTarget&) const = default;
};

struct KeyInfo {
    std::string name;
    KeyKind kind = KeyKind::Primary;
    std::vector<std::string> columns;
    std::optional<std::string> references;  // foreign keys only
    std::optional<FkTarget> target;         // foreign keys only
    std::string definition;                 // without a CONSTRAINT prefix

    bool operator==(const KeyInfo&) const = default;
};

struct IndexInfo {
    std::string name;
    std::string definition;  // complete CREATE statement, no ";"
    std::vector<std::string> columns;
    std::optional<std::string> filter;
    bool primary = false;
    bool unique = false;

    bool operator==(const IndexInfo&) const = default;
};

struct RelationDetails {
    std::vector<ColumnInfo> columns;
    std::vector<KeyInfo> keys;
    std::vector<IndexInfo> indexes;
    std::vector<std::pair<std::string, std::string>> checks;    // name, clause
    std::vector<std::pair<std::string, std::string>> triggers;  // name, CREATE TRIGGER (SQLite only)
    Dialect dialect = Dialect::Postgres;

    bool operator==(const RelationDetails&) const = default;
    RelationDetails clone() const { return *this; }
    // Every key column of every Primary key, in list order.
    std::vector<std::string> primary_key_columns() const;
};

// "schema.table (a, b)" for a foreign key's display text.
std::string references_text(std::string_view schema, std::string_view table,
                            const std::vector<std::string>& columns);

}  // namespace db

namespace complete {

// One entry of the completion catalog: a table or view with its columns in
// order. Kind 'v' is a view, 'm' a materialized view, anything else a table.
struct Table {
    std::string schema;
    std::string name;
    std::vector<std::pair<std::string, std::string>> columns;  // name, type text
    char kind = 'r';

    bool operator==(const Table&) const = default;
};

}  // namespace complete
