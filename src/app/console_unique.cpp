// The result columns that take part in UNIQUE constraints of the result's
// table: rows added or pasted in the grid leave them out, as they do the key.
#include <string_view>

#include "app/app.h"
#include "db/catalog.h"

namespace app {

namespace {

// Whether the ObjId text (schema "." name ":" kind "#" oid) names the table
// that is `target` once qualified. Schema and name may both hold dots, so
// every split is tried.
bool names_target(std::string_view id_text, const Dialect& d, std::string_view target) {
    auto colon = id_text.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string_view both = id_text.substr(0, colon);
    for (auto dot = both.find('.'); dot != std::string_view::npos; dot = both.find('.', dot + 1))
        if (d.qualified(both.substr(0, dot), both.substr(dot + 1)) == target) return true;
    return false;
}

const db::EditTarget* target_of(const db::EditEntry& e) {
    auto* t = std::get_if<std::shared_ptr<const db::EditTarget>>(&e);
    return t ? t->get() : nullptr;
}

}  // namespace

std::optional<std::vector<std::size_t>> QuilvaneApp::unique_columns(std::size_t index) {
    if (index >= tabs.size()) return std::nullopt;
    const QueryTab& t = tabs[index];
    if (!t.outcome || !t.outcome->result || t.outcome->result->mongo) return std::nullopt;
    const db::ResultSet& rs = *t.outcome->result;

    // The one table every editable column writes to.
    std::optional<std::string> table;
    for (auto& e : rs.edit)
        if (const db::EditTarget* target = target_of(e)) {
            if (table && *table != target->table) return std::nullopt;
            table = target->table;
        }
    if (!table) return std::nullopt;

    for (auto& [key, entry] : details) {
        auto& [conn, database, id] = key;
        if (conn != t.conn_id || database != t.database || !names_target(id, rs.dialect, *table)) continue;
        auto* loaded = std::get_if<std::shared_ptr<db::RelationDetails>>(&entry);
        if (!loaded || !*loaded) return std::nullopt;
        std::vector<std::size_t> columns;
        for (auto& k : (*loaded)->keys) {
            if (k.kind != db::KeyKind::Unique) continue;
            for (auto& name : k.columns) {
                std::string quoted = rs.dialect.quote_ident(name);
                for (std::size_t c = 0; c < rs.edit.size(); ++c)
                    if (const db::EditTarget* target = target_of(rs.edit[c]); target && target->column == quoted)
                        columns.push_back(c);
            }
        }
        return columns;
    }

    // Not cached: when the explorer lists the table, its details are asked
    // for and a later call finds them.
    for (auto& [key, entry] : objects) {
        auto& [conn, database, schema] = key;
        auto* loaded = std::get_if<std::shared_ptr<std::vector<db::ObjectGroup>>>(&entry);
        if (conn != t.conn_id || database != t.database || !loaded || !*loaded) continue;
        for (auto& g : **loaded)
            for (auto& o : g.objects)
                if (rs.dialect.qualified(o.schema, o.name) == *table) {
                    load_details(conn, database, schema, o);
                    return std::nullopt;
                }
    }
    return std::nullopt;
}

}  // namespace app
