// Drop statements by dialect and the compare pair.
#include "app/explorer_refs.h"

#include "config.h"
#include "mql/lex.h"
#include "mql/refs.h"

namespace app::later {

bool TableRef::same(const TableRef& a, const TableRef& b) {
    return a.connection == b.connection && a.database == b.database && a.object.id() == b.object.id();
}

std::string_view DropItem::kind_name() const {
    switch (kind) {
    case DropKind::Table: return "Table";
    case DropKind::Column: return "Column";
    case DropKind::Index: return "Index";
    case DropKind::Key: return "Key";
    }
    return "Table";
}

namespace {

std::expected<std::string, std::string> mongo_drop(const DropItem& item, const DropTarget& t) {
    std::string coll = db::mongo::collection_ref(t.table);
    switch (item.kind) {
    case DropKind::Table: return coll + ".drop()";
    case DropKind::Column: return coll + ".updateMany({}, {$unset: {" + mql::lex::quote(item.name) + ": \"\"}})";
    case DropKind::Index:
    case DropKind::Key:
        if (item.name == "_id_") return std::unexpected("The _id index can't be deleted");
        return coll + ".dropIndex(" + mql::lex::quote(item.name) + ")";
    }
    return std::unexpected("Nothing to drop");
}

// SQL Server keeps a column's default as a constraint of its own, which has
// to go before the column can.
std::string mssql_drop_column(const std::string& table, const std::string& column) {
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
           " DROP CONSTRAINT ' + QUOTENAME(@df);\nIF @df IS NOT NULL EXEC (@sql);\nALTER TABLE " + table +
           " DROP COLUMN " + d.quote_ident(column) + ";";
}

}  // namespace

std::expected<std::string, std::string> DropItem::sql(const DropTarget& t) const {
    const Dialect d = t.dialect;
    if (d == Dialect::Mongo) return mongo_drop(*this, t);
    const std::string table = d.qualified(t.schema, t.table);
    const std::string quoted = d.quote_ident(name);
    switch (kind) {
    case DropKind::Table: return "DROP TABLE " + table + ";";
    case DropKind::Column:
        if (d == Dialect::MsSql) return mssql_drop_column(table, name);
        return "ALTER TABLE " + table + " DROP COLUMN " + quoted + ";";
    case DropKind::Index:
        if (d == Dialect::MySql) {
            if (name == "PRIMARY") return "ALTER TABLE " + table + " DROP PRIMARY KEY;";
            return "DROP INDEX " + quoted + " ON " + table + ";";
        }
        if (d == Dialect::Sqlite) {
            if (name.size() > 16 && name.starts_with("sqlite_autoindex_"))
                return std::unexpected(
                    "SQLite made this index for a PRIMARY KEY or UNIQUE constraint; it can't be deleted on its own.");
            return "DROP INDEX " + d.qualified(t.schema, name) + ";";
        }
        if (as_constraint) return "ALTER TABLE " + table + " DROP CONSTRAINT " + quoted + ";";
        if (d == Dialect::MsSql) return "DROP INDEX " + quoted + " ON " + table + ";";
        return "DROP INDEX " + d.qualified(t.schema, name) + ";";
    case DropKind::Key:
        if (d == Dialect::MySql) {
            if (key == db::KeyKind::Primary) return "ALTER TABLE " + table + " DROP PRIMARY KEY;";
            if (key == db::KeyKind::Unique) return "DROP INDEX " + quoted + " ON " + table + ";";
            return "ALTER TABLE " + table + " DROP FOREIGN KEY " + quoted + ";";
        }
        if (d == Dialect::Sqlite)
            return std::unexpected("SQLite can't remove a key from an existing table; the table has to be recreated.");
        return "ALTER TABLE " + table + " DROP CONSTRAINT " + quoted + ";";
    }
    return std::unexpected("Nothing to drop");
}

}  // namespace app::later

namespace app::explorer {

std::expected<std::pair<later::TableRef, later::TableRef>, std::string> compare_pair(
    const std::vector<std::shared_ptr<later::TableRef>>& picks, const later::TableRef& clicked) {
    std::vector<const later::TableRef*> others;
    for (auto& p : picks)
        if (p && !later::TableRef::same(*p, clicked)) others.push_back(p.get());
    if (others.size() == 1) return std::pair{*others.front(), clicked};
    if (others.empty()) return std::unexpected("\u2318-click a second table in the explorer to compare it with this one");
    return std::unexpected(std::to_string(others.size() + 1) + " tables are selected: \u2318-click to leave just two");
}

}  // namespace app::explorer
