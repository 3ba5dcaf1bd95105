// The SQL Server catalog: the catalog statements sent through the session's
// row reader, and the plain mappers from their rows to the catalog records
// (kept apart so they can be checked without a server). Names enter a
// statement only as N'...' literals or bracket-quoted identifiers.
#pragma once
#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "complete.h"
#include "db/catalog.h"

namespace config {
struct ConnectionConfig;
}

namespace db::mssql {

struct MsSession;

using TextRows = std::vector<std::vector<std::optional<std::string>>>;

// ---- statements ----
inline constexpr std::string_view kDatabasesSql =
    "SELECT name FROM sys.databases WHERE state = 0 AND HAS_DBACCESS(name) = 1 ORDER BY name";
inline constexpr std::string_view kVersionSql =
    "SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)), CAST(SERVERPROPERTY('Edition') AS "
    "nvarchar(128)), @@VERSION";
inline constexpr std::string_view kSearchPathSql = "SELECT SCHEMA_NAME()";

std::string schemas_sql(bool show_system);
std::string objects_sql(std::string_view schema);
std::string catalog_sql(bool show_system);

// The four statements of a relation's details, in the order they run.
struct DetailStatements {
    std::string columns, indexes, foreign_keys, checks;
};
DetailStatements details_sql(std::string_view schema, std::string_view table);
std::string definition_sql(std::string_view schema, std::string_view name);
std::string sequence_sql(std::string_view schema, std::string_view name);

// ---- rows to records ----
// A column's type text from its type name, max_length and precision and scale texts.
std::string type_text(std::string_view name, std::int64_t max_length, std::string_view precision,
                      std::string_view scale);
std::vector<std::string> database_names(const TextRows& rows, bool show_system);
SchemaObjects objects_from_rows(const std::string& schema, const TextRows& rows);
// Tables and the schema names met, in first-seen order; search path and dialect left to the caller.
complete::Catalog catalog_from_rows(const TextRows& rows);
RelationDetails details_from_rows(std::string_view schema, std::string_view table, const TextRows& columns,
                                  const TextRows& indexes, const TextRows& foreign_keys, const TextRows& checks);
std::string version_label(const TextRows& rows);
// A sequence's CREATE statement from the sys.sequences row (none: empty texts).
std::string sequence_ddl(std::string_view schema, std::string_view name, const TextRows& rows);

inline constexpr std::string_view kDefinitionHidden = "the definition isn't visible (encrypted, or no permission)";

// ---- the operations ----
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_databases(MsSession& s,
                                                                                     const config::ConnectionConfig& c);
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(MsSession& s, bool show_system);
asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(MsSession& s, std::string schema);
asio::awaitable<std::expected<complete::Catalog, std::string>> load_catalog(MsSession& s, bool show_system);
asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(MsSession& s, std::string schema,
                                                                             std::string table);
asio::awaitable<std::expected<std::string, std::string>> object_ddl(MsSession& s, std::string schema, DbObject object);
asio::awaitable<std::expected<std::string, std::string>> server_version(MsSession& s);

}  // namespace db::mssql
