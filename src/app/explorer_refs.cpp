// The compare pair and the dump refusals.
#include "app/explorer_refs.h"

#include "config.h"

namespace app::later {

bool TableRef::same(const TableRef& a, const TableRef& b) {
    return a.connection == b.connection && a.database == b.database && a.object.id() == b.object.id();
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

std::optional<std::string> dump_unsupported(config::Driver driver) {
    using config::Driver;
    switch (driver) {
    case Driver::Snowflake: return "Snowflake has no dump tool. To copy a database, use CREATE DATABASE \u2026 CLONE.";
    case Driver::Odbc: return "ODBC connections can't be dumped here: use the database's own tools.";
    case Driver::DuckDb:
        return "DuckDB files can't be dumped here: run EXPORT DATABASE 'folder' in a console (and IMPORT DATABASE to "
               "restore).";
    case Driver::MongoDb:
        return "MongoDB databases can't be dumped here yet: use mongodump and mongorestore (brew install "
               "mongodb-database-tools).";
    default: return std::nullopt;
    }
}

}  // namespace app::explorer
