// The catalog of an ODBC data source through the driver's catalog
// functions: schemas, objects, the completion catalog, relation details,
// indexes and CREATE TABLE text. Data sources without schemas show the one
// pseudo-schema "(default)".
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
#include "db/odbc.h"

namespace db::odbc {

inline constexpr std::string_view kDefaultSchema = "(default)";

struct Index {
    std::string name;
    bool unique = false;
    std::vector<std::string> columns;  // a descending column ends in " DESC"

    bool operator==(const Index&) const = default;
};

// The type text of a column: "varchar(40)", "decimal(10,2)", "integer".
std::string type_text(std::string_view type_name, std::optional<std::int32_t> size, std::optional<std::int16_t> digits,
                      std::int16_t sql_type);

// The one database entry of an ODBC session: its catalog, else its DBMS name.
std::string database_name(const OdbcSession& s);

// ---- blocking bodies, each under the connection lock ----

std::expected<std::vector<std::string>, std::string> list_schemas_blocking(Inner& in, bool show_system);
std::expected<SchemaObjects, std::string> list_objects_blocking(Inner& in, const std::string& schema);
std::expected<std::vector<complete::Table>, std::string> load_catalog_blocking(Inner& in,
                                                                               const std::vector<std::string>& schemas);
std::expected<RelationDetails, std::string> relation_details_blocking(Inner& in, const std::string& schema,
                                                                      const std::string& table);
// Blocking, on a connection the caller holds.
std::expected<std::vector<Index>, std::string> statistics(Handle conn, const std::string& catalog,
                                                          const std::string& schema, const std::string& table);
// CREATE TABLE text from a table's details.
std::string ddl_text(const RelationDetails& d, const std::string& schema, const std::string& table);

// ---- the session's operations ----

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(OdbcSession s, bool show_system);
asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(OdbcSession s, std::string schema);
asio::awaitable<std::expected<std::vector<complete::Table>, std::string>> load_catalog(OdbcSession s,
                                                                                        std::vector<std::string> schemas);
asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(OdbcSession s, std::string schema,
                                                                              std::string table);
asio::awaitable<std::expected<std::string, std::string>> ddl(OdbcSession s, DbObject object);

}  // namespace db::odbc
