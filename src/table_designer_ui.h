// The table designer window: one table of one connection, new or existing,
// edited on four tabs while the statements it makes show below. It only
// draws and says what the user chose; the application runs the statements,
// opens the console and closes the window.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/catalog.h"
#include "ddl_ui.h"
#include "native_window.h"
#include "table_designer.h"

namespace complete {
struct Catalog;
}

namespace table_designer {

enum class Tab : std::uint8_t { Columns, Keys, Indexes, Checks };

struct DesignerAction {
    enum class Kind : std::uint8_t { Close, Execute, OpenInConsole };
    Kind kind = Kind::Close;
    std::vector<std::string> statements;  // Execute
    std::string script;                   // OpenInConsole
    bool operator==(const DesignerAction&) const = default;
};

struct TableDesigner {
    std::string connection, database, schema;
    std::optional<db::DbObject> target;  // none: a new table
    std::optional<Design> design;        // none while the table's details load
    std::optional<std::string> error;
    bool busy = false;
    Tab tab = Tab::Columns;
    Dialect dialect;

    static TableDesigner new_table(std::string connection, std::string database, std::string schema, Dialect dialect);
    static TableDesigner existing(std::string connection, std::string database, db::DbObject table, Dialect dialect);

    std::string title() const;
    // One frame in the window "table_designer"; closing the window is Close.
    native_window::WindowOutput<std::optional<DesignerAction>> show(std::vector<menu::Command>& edits,
                                                                    const complete::Catalog* catalog);
    std::optional<DesignerAction> contents(const complete::Catalog* catalog);
    // Whether this designer serves that connection and table (none: a new table).
    bool is_for(std::string_view connection_id, const std::optional<db::ObjId>& table) const;
};

// ---- what the tabs derive from the design, every frame ----

// Dialects whose tables and columns take comments.
bool has_comments(Dialect d);
// The designed table itself first (once it has a name), then the catalog's
// tables that aren't views, without the designed one a second time.
std::vector<ddl::RefTable> fk_targets(const Design& design, const complete::Catalog* catalog);
// " (n)" after the label when n live items, nothing when none.
std::string counted(std::string_view label, std::size_t live);
// The default name of an item added to a list of `existing` items: the table
// word, the suffix, the number; upper case on Oracle.
std::string new_item_name(const Design& design, std::string_view suffix, std::size_t existing);
// Every key's and index's column named `from` becomes `to`.
void carry_rename(Design& design, const std::string& from, const std::string& to);

}  // namespace table_designer
