// The intents the explorer, its menus and a few commands push while a frame
// is drawn; QuilvaneApp::apply performs them after the panels, in push
// order. The alternative's index is the action's number.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "db/catalog.h"

namespace dump {
struct Scope;  // the whole database, a schema or a table
}
namespace ddl {
struct DropItem;  // what a drop confirmation removes
}
namespace er {
struct Scope;  // the whole schema, one table and its links, or a list of tables
}
namespace compare {
struct TableRef;  // a table of the compare tools
}

namespace app {

enum class DdlKind : std::uint8_t { Column, Index, Key };

namespace action {

struct ToggleNode { std::string key; };
struct SelectNode { std::string key; };
struct Connect { std::string connection; };
struct Disconnect { std::string connection; };
struct LoadSchemas { std::string connection, database; };
struct LoadObjects { std::string connection, database, schema; };
struct LoadGroup { std::string connection, database, schema, group; };
struct LoadDetails { std::string connection, database, schema; db::DbObject object; };
struct OpenTable { std::string connection, database, schema, table; };
struct CountRows { std::string connection, database, schema, table; };
struct ShowDdl { std::string connection, database, schema; db::DbObject object; };
struct NewConsole { std::string connection, database; };
struct AddLocalFiles { bool folder = false; };
struct RefreshPin { std::string connection, database, name; };
struct EditConnection { std::string connection; };
struct DuplicateConnection { std::string connection; };
struct DeleteConnection { std::string connection; };
struct MoveConnection { std::string connection; std::size_t to = 0; };
struct ChooseDatabases { std::string connection; };
struct HideDatabase { std::string connection, database; };
struct ShowAllDatabases { std::string connection; };
struct ChooseSchemas { std::string connection, database; };
struct HideSchema { std::string connection, database, schema; };
struct ShowAllSchemas { std::string connection; };
struct CopyText { std::string text; };
struct OpenDdlDialog { DdlKind kind = DdlKind::Column; std::string connection, database, schema; db::DbObject object; };
struct GenerateData { std::string connection, database, schema; db::DbObject object; };
struct CopyTable { std::string connection, database, schema; db::DbObject object; };
struct NewTable { std::string connection, database, schema; };
struct ImportData { std::optional<db::DbObject> object; std::string connection, database, schema; };
struct Dump { bool restore = false; std::shared_ptr<dump::Scope> scope; std::string connection, database; };
struct ModifyTable { std::string connection, database, schema; db::DbObject object; };
struct DropObject { std::shared_ptr<ddl::DropItem> item; std::string connection, database, schema; db::DbObject object; };
struct PickTable { std::shared_ptr<compare::TableRef> table; };
struct TogglePick { std::shared_ptr<compare::TableRef> table; };
struct CompareStructure { std::shared_ptr<compare::TableRef> left, right; };
struct CompareData { std::shared_ptr<compare::TableRef> left, right; };
struct DebugRoutine { std::string connection, database, schema; db::DbObject object; };
struct ShowDiagram { std::string connection, database, schema; std::shared_ptr<er::Scope> scope; };

using Variant = std::variant<ToggleNode, SelectNode, Connect, Disconnect, LoadSchemas, LoadObjects, LoadGroup,
                             LoadDetails, OpenTable, CountRows, ShowDdl, NewConsole, AddLocalFiles, RefreshPin,
                             EditConnection, DuplicateConnection, DeleteConnection, MoveConnection, ChooseDatabases,
                             HideDatabase, ShowAllDatabases, ChooseSchemas, HideSchema, ShowAllSchemas, CopyText,
                             OpenDdlDialog, GenerateData, CopyTable, NewTable, ImportData, Dump, ModifyTable,
                             DropObject, PickTable, TogglePick, CompareStructure, CompareData, DebugRoutine,
                             ShowDiagram>;

}  // namespace action

// A struct rather than an alias so that app.h can name it without this header.
struct Action : action::Variant {
    using action::Variant::Variant;
};

static_assert(std::variant_size_v<action::Variant> == 39);

}  // namespace app
