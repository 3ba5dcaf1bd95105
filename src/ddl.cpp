// Key, index and drop statements by dialect, and the type suggestions.
#include "ddl.h"

#include <type_traits>

#include "mql/lex.h"
#include "mql/refs.h"
#include "strutil.h"

namespace ddl {

namespace {

std::string s(std::string_view v) { return std::string(v); }

std::string count_error(std::size_t n) {
    const std::string k = std::to_string(n);
    return "Choose " + k + " referenced column(s) to match the key's " + k;
}

}  // namespace

std::string Target::table_sql() const { return dialect.qualified(schema, table); }

std::string Target::cols(const std::vector<std::string>& names) const {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ", ";
        out += dialect.quote_ident(n);
    }
    return out;
}

Sql KeySpec::body(const Target& t) const {
    const Dialect d = t.dialect;
    if (columns.empty()) return std::unexpected("Choose at least one column");
    if (kind == db::KeyKind::Primary) return "PRIMARY KEY (" + t.cols(columns) + ")";
    if (kind == db::KeyKind::Unique) return "UNIQUE (" + t.cols(columns) + ")";
    if (!ref_table) return std::unexpected("Choose the table the key references");
    std::string ref;
    bool ref_list = true;
    if (d == Dialect::Sqlite) {
        // SQLite keys refer to a table of the same schema; no columns means its primary key.
        if (!ref_columns.empty() && ref_columns.size() != columns.size())
            return std::unexpected(count_error(columns.size()));
        ref = d.quote_ident(ref_table->second);
        ref_list = !ref_columns.empty();
    } else {
        if (ref_columns.size() != columns.size()) return std::unexpected(count_error(columns.size()));
        ref = d.qualified(ref_table->first, ref_table->second);
    }
    std::string out = "FOREIGN KEY (" + t.cols(columns) + ") REFERENCES " + ref;
    if (ref_list) out += " (" + t.cols(ref_columns) + ")";
    if (d == Dialect::Oracle) {
        if (on_delete != "CASCADE" && on_delete != "SET NULL" && on_delete != no_action)
            return std::unexpected("Oracle doesn't support ON DELETE " + s(on_delete));
        if (on_update != no_action) return std::unexpected("Oracle foreign keys have no ON UPDATE action");
    }
    if (d == Dialect::MsSql && (on_delete == "RESTRICT" || on_update == "RESTRICT"))
        return std::unexpected("SQL Server has no RESTRICT action; NO ACTION behaves the same");
    if (on_delete != no_action) out += " ON DELETE " + s(on_delete);
    if (on_update != no_action) out += " ON UPDATE " + s(on_update);
    return out;
}

Sql KeySpec::sql(const Target& t) const {
    const Dialect d = t.dialect;
    if (d == Dialect::Sqlite && kind == db::KeyKind::Primary)
        return std::unexpected("SQLite can't add a primary key to an existing table; the table has to be recreated.");
    if (d == Dialect::Sqlite && kind == db::KeyKind::Foreign)
        return std::unexpected("SQLite can't add a foreign key to an existing table; the table has to be recreated.");
    // DuckDB's ALTER TABLE adds a primary key and nothing else.
    if (d == Dialect::DuckDb && kind == db::KeyKind::Foreign)
        return std::unexpected("DuckDB can't add a foreign key to an existing table; the table has to be recreated.");
    if (columns.empty()) return std::unexpected("Choose at least one column");
    const std::string_view trimmed = strutil::trim(name);
    if (trimmed.empty()) return std::unexpected("Enter a key name");
    // SQLite's only key that can be added afterwards is a unique index.
    if (d == Dialect::Sqlite)
        return "CREATE UNIQUE INDEX " + d.quote_ident(t.schema) + "." + d.quote_ident(trimmed) + " ON " +
               d.quote_ident(t.table) + " (" + t.cols(columns) + ");";
    if (d == Dialect::DuckDb && kind == db::KeyKind::Unique)
        return "CREATE UNIQUE INDEX " + d.quote_ident(trimmed) + " ON " + t.table_sql() + " (" + t.cols(columns) + ");";
    auto clause = body(t);
    if (!clause) return clause;
    return "ALTER TABLE " + t.table_sql() + " ADD CONSTRAINT " + d.quote_ident(trimmed) + " " + *clause + ";";
}

Sql IndexSpec::sql(const Target& t) const {
    const Dialect d = t.dialect;
    if (d == Dialect::Snowflake) return std::unexpected("Snowflake tables have no indexes.");
    if (columns.empty()) return std::unexpected("Choose at least one column");
    const std::string_view trimmed = strutil::trim(name);
    if (trimmed.empty()) return std::unexpected("Enter an index name");
    const std::string_view where = strutil::trim(predicate);
    if ((d == Dialect::MySql || d == Dialect::Oracle || d == Dialect::DuckDb) && !where.empty())
        return std::unexpected(std::string(d == Dialect::MySql ? "MySQL" : d == Dialect::Oracle ? "Oracle" : "DuckDB") +
                               " doesn't support partial (WHERE) indexes");
    std::string out = "CREATE ";
    if (unique) out += "UNIQUE ";
    out += "INDEX ";
    if (concurrently && d == Dialect::Postgres) out += "CONCURRENTLY ";
    if (if_not_exists && d != Dialect::MySql && d != Dialect::Oracle && d != Dialect::MsSql) out += "IF NOT EXISTS ";
    switch (d) {
    case Dialect::Oracle: out += d.qualified(t.schema, trimmed) + " ON " + t.table_sql(); break;
    // These put the schema on the index's name, never on the table's.
    case Dialect::Sqlite:
    case Dialect::Mongo:
        out += d.quote_ident(t.schema) + "." + d.quote_ident(trimmed) + " ON " + d.quote_ident(t.table);
        break;
    default: {
        out += d.quote_ident(trimmed) + " ON " + t.table_sql();
        const std::string_view m = strutil::trim(method);
        if (!m.empty() && m != "btree") out += " USING " + s(m);
    }
    }
    out += " (" + t.cols(columns) + ")";
    if (!where.empty()) out += " WHERE " + s(where);
    return out + ";";
}

std::string_view DropItem::kind_name() const {
    static constexpr std::array<std::string_view, 4> names = {"Table", "Column", "Index", "Key"};
    return names[item.index()];
}

const std::string& DropItem::name() const {
    static const std::string none;
    if (auto* c = std::get_if<Column>(&item)) return c->name;
    if (auto* i = std::get_if<Index>(&item)) return i->name;
    if (auto* k = std::get_if<Key>(&item)) return k->name;
    return none;
}

std::string mssql_drop_default(const std::string& table, std::string_view column) {
    const Dialect d = Dialect::MsSql;
    std::string doubled;
    for (char c : table) {
        doubled.push_back(c);
        if (c == '\'') doubled.push_back(c);
    }
    return "DECLARE @df sysname = (SELECT dc.name FROM sys.default_constraints dc JOIN sys.columns c ON "
           "c.default_object_id = dc.object_id WHERE c.object_id = OBJECT_ID(" +
           d.string_literal(table) + ") AND c.name = " + d.string_literal(column) +
           ");\nDECLARE @sql nvarchar(max) = N'ALTER TABLE " + doubled +
           " DROP CONSTRAINT ' + QUOTENAME(@df);\nIF @df IS NOT NULL EXEC (@sql)";
}

namespace {

Sql mongo_drop(const DropItem& drop, const Target& t) {
    const std::string coll = db::mongo::collection_ref(t.table);
    if (drop.is_table()) return coll + ".drop()";
    if (std::holds_alternative<DropItem::Column>(drop.item))
        return coll + ".updateMany({}, {$unset: {" + mql::lex::quote(drop.name()) + ": \"\"}})";
    if (drop.name() == "_id_") return std::unexpected("The _id index can't be deleted");
    return coll + ".dropIndex(" + mql::lex::quote(drop.name()) + ")";
}

// SQL Server keeps a column's default as a constraint of its own, which has
// to go before the column can.
std::string mssql_drop_column(const std::string& table, const std::string& column) {
    return mssql_drop_default(table, column) + ";\nALTER TABLE " + table + " DROP COLUMN " +
           Dialect(Dialect::MsSql).quote_ident(column) + ";";
}

}  // namespace

Sql DropItem::sql(const Target& t) const {
    const Dialect d = t.dialect;
    if (d == Dialect::Mongo) return mongo_drop(*this, t);
    const std::string table = t.table_sql();
    const std::string quoted = d.quote_ident(name());
    return std::visit(
        [&](const auto& x) -> Sql {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Table>) {
                return "DROP TABLE " + table + ";";
            } else if constexpr (std::is_same_v<T, Column>) {
                if (d == Dialect::MsSql) return mssql_drop_column(table, x.name);
                return "ALTER TABLE " + table + " DROP COLUMN " + quoted + ";";
            } else if constexpr (std::is_same_v<T, Index>) {
                if (d == Dialect::MySql) {
                    if (x.name == "PRIMARY") return "ALTER TABLE " + table + " DROP PRIMARY KEY;";
                    return "DROP INDEX " + quoted + " ON " + table + ";";
                }
                if (d == Dialect::Sqlite) {
                    if (x.name.size() > 16 && x.name.starts_with("sqlite_autoindex_"))
                        return std::unexpected(
                            "SQLite made this index for a PRIMARY KEY or UNIQUE constraint; it can't be deleted on "
                            "its own.");
                    return "DROP INDEX " + d.qualified(t.schema, x.name) + ";";
                }
                if (x.as_constraint) return "ALTER TABLE " + table + " DROP CONSTRAINT " + quoted + ";";
                if (d == Dialect::MsSql) return "DROP INDEX " + quoted + " ON " + table + ";";
                return "DROP INDEX " + d.qualified(t.schema, x.name) + ";";
            } else {
                if (d == Dialect::MySql) {
                    if (x.kind == db::KeyKind::Primary) return "ALTER TABLE " + table + " DROP PRIMARY KEY;";
                    if (x.kind == db::KeyKind::Unique) return "DROP INDEX " + quoted + " ON " + table + ";";
                    return "ALTER TABLE " + table + " DROP FOREIGN KEY " + quoted + ";";
                }
                if (d == Dialect::Sqlite || d == Dialect::DuckDb)
                    return std::unexpected(std::string(d == Dialect::Sqlite ? "SQLite" : "DuckDB") +
                                           " can't remove a key from an existing table; the table has to be "
                                           "recreated.");
                return "ALTER TABLE " + table + " DROP CONSTRAINT " + quoted + ";";
            }
        },
        item);
}

namespace {

constexpr std::string_view kPostgres[] = {
    "integer", "bigint", "smallint", "numeric(12,2)", "real", "double precision", "boolean",
    "text",    "varchar(255)", "char(1)", "date", "time", "timestamp", "timestamptz",
    "interval", "uuid", "json", "jsonb", "bytea", "inet", "text[]"};
constexpr std::string_view kSqlite[] = {"INTEGER", "REAL", "NUMERIC", "TEXT", "BLOB", "BOOLEAN", "DATE", "DATETIME"};
constexpr std::string_view kSnowflake[] = {"NUMBER(38,0)", "NUMBER(12,2)", "INTEGER",       "FLOAT",
                                           "BOOLEAN",      "VARCHAR",      "VARCHAR(255)",  "DATE",
                                           "TIME",         "TIMESTAMP_NTZ", "TIMESTAMP_LTZ", "TIMESTAMP_TZ",
                                           "VARIANT",      "OBJECT",       "ARRAY",         "BINARY"};
constexpr std::string_view kMySql[] = {"INT",  "BIGINT", "SMALLINT", "TINYINT(1)", "DECIMAL(12,2)", "DOUBLE",
                                       "VARCHAR(255)", "TEXT", "CHAR(1)", "DATE", "TIME", "DATETIME",
                                       "TIMESTAMP", "JSON", "BLOB", "ENUM('a','b')"};
constexpr std::string_view kOracle[] = {"NUMBER(10)", "NUMBER(12,2)", "NUMBER", "INTEGER", "BINARY_DOUBLE",
                                        "VARCHAR2(255)", "NVARCHAR2(255)", "CHAR(1)", "CLOB", "DATE", "TIMESTAMP",
                                        "TIMESTAMP WITH TIME ZONE", "BOOLEAN", "RAW(16)", "BLOB", "JSON"};
constexpr std::string_view kMsSql[] = {"int",  "bigint", "smallint", "bit", "decimal(12,2)", "float",
                                       "nvarchar(255)", "nvarchar(max)", "varchar(255)", "nchar(1)", "date",
                                       "time", "datetime2", "datetimeoffset", "uniqueidentifier", "varbinary(max)"};
constexpr std::string_view kOdbc[] = {"INTEGER", "BIGINT", "SMALLINT", "DECIMAL(12,2)", "DOUBLE PRECISION", "VARCHAR(255)",
                                      "CHAR(1)", "BOOLEAN", "DATE", "TIME", "TIMESTAMP"};
constexpr std::string_view kDuckDb[] = {"INTEGER", "BIGINT", "SMALLINT", "HUGEINT", "DECIMAL(12,2)", "DOUBLE",
                                        "BOOLEAN", "VARCHAR", "DATE", "TIME", "TIMESTAMP", "TIMESTAMPTZ",
                                        "INTERVAL", "UUID", "JSON", "BLOB", "VARCHAR[]",
                                        "STRUCT(a INTEGER, b VARCHAR)", "MAP(VARCHAR, INTEGER)"};

}  // namespace

std::span<const std::string_view> type_suggestions(Dialect d) {
    switch (d) {
    case Dialect::Postgres: return kPostgres;
    case Dialect::Sqlite: return kSqlite;
    case Dialect::Snowflake: return kSnowflake;
    case Dialect::MySql: return kMySql;
    case Dialect::Oracle: return kOracle;
    case Dialect::MsSql: return kMsSql;
    case Dialect::Odbc: return kOdbc;
    case Dialect::DuckDb: return kDuckDb;
    case Dialect::Mongo: return {};
    }
    return {};
}

std::string_view default_text_type(Dialect d) {
    for (std::string_view t : type_suggestions(d)) {
        const std::string lower = strutil::ascii_lower(t);
        if (lower.find("varchar") != std::string::npos || lower == "text") return t;
    }
    return "TEXT";
}

}  // namespace ddl
