// The Oracle catalog: the statements it sends to the ALL_ dictionary views,
// the mappers that turn their rows into catalog values, and the catalog
// operations over an Oracle session. Names enter every statement only as
// Oracle string literals.
#pragma once
#include <asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "complete.h"
#include "db/catalog.h"

namespace db::oracle {

struct OraSession;

// One catalog row: a text per cell, nullopt for NULL.
using CatalogRow = std::vector<std::optional<std::string>>;
using CatalogRows = std::vector<CatalogRow>;

// ---- mappers ----

// One key constraint, its rows grouped: columns and referenced columns in
// position order.
struct KeyTuple {
    std::string name;
    KeyKind kind = KeyKind::Primary;
    std::vector<std::string> columns;
    std::string ref_owner;
    std::string ref_table;
    std::vector<std::string> ref_columns;
    std::string delete_rule;
};

// The columns of every primary key, in order (duplicates stay).
std::vector<std::string> primary_key_columns(const std::vector<KeyTuple>& keys);
// Rows of (name, data type, char length, precision, scale, nullable,
// default, comment); shorter rows read as if padded with NULLs.
std::vector<ColumnInfo> map_columns(const CatalogRows& rows, const std::vector<std::string>& pk_columns);
std::vector<KeyInfo> map_keys(const std::vector<KeyTuple>& keys);

// ---- relation details ----

std::string columns_statement(std::string_view owner, std::string_view table, bool with_default);
std::string constraints_statement(std::string_view owner, std::string_view table, bool with_checks);
std::string indexes_statement(std::string_view owner, std::string_view table, bool with_expression);

struct Constraints {
    std::vector<KeyTuple> keys;
    std::vector<std::pair<std::string, std::string>> checks;  // name, clause
};
// Constraint rows into keys (a column repeated by the joins counted once)
// and checks (one per name).
Constraints group_constraints(const CatalogRows& rows);
std::vector<IndexInfo> map_indexes(const CatalogRows& rows, std::string_view owner, std::string_view table);
RelationDetails details_from_rows(const CatalogRows& columns, const CatalogRows& constraints,
                                  const CatalogRows& indexes, std::string_view owner, std::string_view table);

// ---- schemas, objects, version, completion, DDL ----

std::string schemas_statement(bool show_system);
std::string objects_statement(std::string_view schema);
// Rows of (name, object type, row count, comment) into the Oracle groups.
SchemaObjects group_objects(const CatalogRows& rows, std::string_view schema);
inline constexpr std::string_view kBannerStatement =
    "SELECT banner_full FROM v$version WHERE banner_full LIKE 'Oracle%'";
// The label of a v$version banner.
std::string version_label(std::string_view banner);
std::string catalog_statement(bool show_system);
inline constexpr std::string_view kCurrentSchemaStatement = "SELECT SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA') FROM dual";
// Rows of (owner, table, kind, column, type), ordered by owner and table.
complete::Catalog catalog_from_rows(const CatalogRows& rows);
inline constexpr std::string_view kDdlTransform =
    "BEGIN DBMS_METADATA.SET_TRANSFORM_PARAM(DBMS_METADATA.SESSION_TRANSFORM, 'SEGMENT_ATTRIBUTES', FALSE); "
    "DBMS_METADATA.SET_TRANSFORM_PARAM(DBMS_METADATA.SESSION_TRANSFORM, 'SQLTERMINATOR', TRUE); END;";
// DBMS_METADATA's object type for a listed object.
std::string_view metadata_type(const DbObject& object);
std::string ddl_statement(std::string_view schema, const DbObject& object);

// ---- the operations ----

std::vector<std::string> list_databases(const OraSession& s);
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(OraSession& s, bool show_system);
asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(OraSession& s, std::string schema);
asio::awaitable<std::expected<std::string, std::string>> server_version(OraSession& s);
asio::awaitable<std::expected<complete::Catalog, std::string>> load_catalog(OraSession& s, bool show_system);
asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(OraSession& s, std::string owner,
                                                                             std::string table);
asio::awaitable<std::expected<std::string, std::string>> object_ddl(OraSession& s, std::string schema,
                                                                   DbObject object);

}  // namespace db::oracle
