// The catalog values every engine fills: objects of a schema grouped under
// fixed labels, and the structure of one relation. Plain values, owned by
// whoever holds them; none refers back to a session.
#pragma once
#include <asio/awaitable.hpp>

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "complete.h"
#include "db/session.h"
#include "dialect.h"

namespace config {
struct ConnectionConfig;
}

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
// The detail of a row count the server wrote as a decimal number ("1500",
// "12.0"): "~" and the short count; empty for anything else.
std::string count_detail(std::string_view count);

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

// ---- CREATE TABLE text from relation details ----

// What an engine knows beyond the details and writes into its CREATE TABLE.
struct TableExtras {
    std::string_view head = "CREATE TABLE";
    std::vector<std::string> column_options;   // per column, right after the type
    std::vector<std::string> column_defaults;  // per column, in place of " DEFAULT x" when not empty
    std::string table_clauses;                 // after the closing parenthesis
    std::string tail;                          // after everything else
};

// The table's DDL for engines whose server can't write it (PostgreSQL, SQL
// Server and ODBC forms); other dialects get the PostgreSQL form.
std::string create_table_text(Dialect dialect, std::string_view schema, const DbObject& object,
                              const RelationDetails& details, const TableExtras& extras = {});

// ---- the catalog operations, whatever the engine ----
// Failures are message texts for the user; nothing partial is returned.

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_databases(SessionHandle session,
                                                                                     config::ConnectionConfig c);
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(SessionHandle session,
                                                                                   bool show_system);
asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(SessionHandle session, std::string schema,
                                                                        bool include_system);
asio::awaitable<std::expected<std::string, std::string>> server_version(SessionHandle session);
asio::awaitable<std::expected<complete::Catalog, std::string>> load_catalog(SessionHandle session, bool show_system);
// Only the object's name is used (its oid on PostgreSQL).
asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(SessionHandle session, std::string schema,
                                                                             DbObject object);
asio::awaitable<std::expected<std::string, std::string>> object_ddl(SessionHandle session, std::string schema,
                                                                   DbObject object);

}  // namespace db
