// The context menus of the explorer's rows as plain lists: each entry a
// menu item and the action a click on it pushes. Built every frame while a
// menu is open, from the same model the tree is drawn from, so enabled
// states follow the model at once; drawn by `show`.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/action.h"
#include "app/app.h"
#include "app/explorer_refs.h"
#include "ddl.h"
#include "menu.h"

namespace app::explorer_menu {

struct Entry {
    bool separator = false;
    menu::Item item;
    std::optional<Action> action;  // none: the entry can't do anything now
};
using Menu = std::vector<Entry>;

// `filtered` is the connection's filtered_schemas (Oracle).
Menu connection_menu(const Host& h, bool connected, std::size_t position, std::size_t count,
                     const std::optional<std::pair<std::string, std::vector<std::string>>>& filtered);
// `schemas` is the schema cache entry of the database (none: not requested).
Menu database_menu(const Host& h, const std::string& database, const Loadable<std::vector<std::string>>* schemas);
Menu schema_menu(const Host& h, const std::string& database, const std::string& schema,
                 const Loadable<std::vector<std::string>>* schemas);
// On a read-only connection the entries that change tables or rows are off.
Menu group_menu(const std::string& conn, const std::string& database, const std::string& schema,
                const std::string& label, bool read_only = false);
// "Dump…" and "Restore…" of one database, disabled with the reason where
// the engine can't be dumped that way.
Menu dump_items(const config::ConnectionConfig& c, const std::string& database);

// What the rows drawn for one object hand to its menu.
struct ObjectMenuInput {
    const Host* host = nullptr;
    std::string database, schema;
    db::DbObject object;
    compare::TableRef ref;
    const std::vector<std::shared_ptr<compare::TableRef>>* picks = nullptr;
    std::optional<ddl::DropItem> drop;
};
Menu object_menu(const ObjectMenuInput& in);

bool is_relation(db::ObjKind k);
bool is_table(db::ObjKind k);
// SQLite and DuckDB: no database rows, schemas right under the connection.
bool is_embedded(config::Driver d);
// MySQL, MariaDB, MongoDB: object groups right under the database.
bool is_schemaless(config::Driver d);

// Draws the entries into the open popup; a click pushes its entry's action.
void show(const Menu& m, std::vector<Action>& actions);

}  // namespace app::explorer_menu
