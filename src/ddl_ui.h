// The New Column, New Index and New Key dialogs: one window, one record,
// the form of its kind and the statement it makes, previewed every frame.
// It only draws and says what the user chose; the application runs the
// statement, opens the console and closes the window.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/catalog.h"
#include "ddl.h"
#include "native_window.h"

namespace complete {
struct Catalog;
}

namespace ddl {

enum class DdlKind : std::uint8_t { Column, Index, Key };

struct DdlAction {
    enum class Kind : std::uint8_t { Close, Execute, OpenInConsole };
    Kind kind = Kind::Close;
    std::string sql;  // Execute and OpenInConsole
    bool operator==(const DdlAction&) const = default;
};

// A table a new foreign key may refer to, with its columns.
struct RefTable {
    std::string schema, name;
    std::vector<std::string> columns;
};

struct DdlDialog {
    Target target;
    std::string connection, database;
    db::DbObject object;
    std::string column_name, column_type, column_default, column_comment;
    bool not_null = false;
    IndexSpec index;
    KeySpec key;
    std::optional<std::string> error;
    bool busy = false;
    DdlKind kind = DdlKind::Column;

    static DdlDialog make(DdlKind kind, std::string connection, std::string database, Target target,
                          db::DbObject object);

    // "New Column — orders".
    std::string title() const;
    // The statement of this frame, or why there is none.
    Sql preview() const;
    Sql column_sql() const;

    // One frame in the window "ddl_dialog"; closing the window is Close.
    // `columns`: the table's column names, none while they load.
    native_window::WindowOutput<std::optional<DdlAction>> show(std::vector<menu::Command>& edits,
                                                               const std::vector<std::string>* columns,
                                                               const complete::Catalog* catalog);
    std::optional<DdlAction> contents(const std::vector<std::string>* columns, const complete::Catalog* catalog);
    void column_form();
    void index_form(const std::vector<std::string>* columns);
    void key_form(const std::vector<std::string>* columns, const complete::Catalog* catalog);
    // Whether this dialog serves that request.
    bool is_for(DdlKind k, std::string_view connection_id, const db::ObjId& table) const;
};

// The proposed names, from the table and the chosen columns.
std::string index_name(const Target& t, const IndexSpec& spec);
std::string key_name(const Target& t, const KeySpec& spec);
// The catalog's tables that aren't views, in its order.
std::vector<RefTable> ref_tables(const complete::Catalog* catalog);
// The referential actions offered on the dialect.
std::vector<std::string_view> offered_actions(Dialect d);

// A titled picker over the table's columns (none: still loading).
void column_picker(std::string_view title, const std::vector<std::string>* available, std::vector<std::string>& chosen);
// The picker's wrapping row of boxes: chosen names numbered in the order
// ticked; ticking appends, unticking removes every occurrence.
void pick_boxes(const std::vector<std::string>& available, std::vector<std::string>& chosen);
// A drop-down over the offered actions.
void action_combo(const char* id, std::string_view& chosen, const std::vector<std::string_view>& offered,
                  float width = 130);
// A drop-down over the tables a key may refer to ("Loading tables…" first
// while `loading`); choosing another table empties the referenced columns.
void ref_table_combo(const char* id, float width, std::string_view none,
                     std::optional<std::pair<std::string, std::string>>& ref_table,
                     std::vector<std::string>& ref_columns, const std::vector<RefTable>& tables, bool loading);

}  // namespace ddl
