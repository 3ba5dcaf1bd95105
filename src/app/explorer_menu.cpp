// The entries of the connection, database, schema, group and object menus,
// in their order, with what each click pushes.
#include "app/explorer_menu.h"

#include <imgui.h>

#include "app/host_dialect.h"
#include "config.h"
#include "dump.h"
#include "er.h"
#include "overloaded.h"
#include "platform/keys.h"

namespace app::explorer_menu {

namespace {

using config::Driver;
namespace act = action;

// Gathers the entries in display order; the menu functions below fill one and hand out its list.
// The reference that add returns points into the vector, so it holds only until the next add or
// sep, which may reallocate. Switch an entry off before adding another.
struct Builder {
    Menu m;
    void sep() { m.push_back(Entry{true, {}, std::nullopt}); }
    // With no action the entry is still listed, but show pushes nothing for it; callers pair that
    // case with off so that the user sees why.
    Entry& add(std::string icon, std::string label, std::optional<Action> a) {
        m.push_back(Entry{false, menu::Item::make(std::move(icon), std::move(label)), std::move(a)});
        return m.back();
    }
    // Disabled, with the reason as its hover text when there is one.
    void off(Entry& e, std::optional<std::string> reason = std::nullopt) {
        // The action stays in place; only the item is marked. The reason is overwritten each time,
        // so the last call wins, and a call without a reason clears an earlier one.
        e.item.enabled = false;
        e.item.reason = std::move(reason);
    }
};

// The entries that open a tool to change the database's tables or rows.
bool changes(const Action& a) {
    // The cast picks the std::variant base that std::visit works on. A restore counts as a change
    // and a dump doesn't. The generic lambda answers false for every other action, so a new action
    // that writes needs its own line here. DropObject falls there too: object_menu switches that
    // entry off itself.
    return std::visit(overloaded{
                          [](const act::NewTable&) { return true; },
                          [](const act::ModifyTable&) { return true; },
                          [](const act::ImportData&) { return true; },
                          [](const act::OpenDdlDialog&) { return true; },
                          [](const act::GenerateData&) { return true; },
                          [](const act::Dump& d) { return d.restore; },
                          [](const auto&) { return false; },
                      },
                      static_cast<const action::Variant&>(a));
}

// On a read-only connection those are off with the reason, rather than
// opening a tool whose work the engine (or the session) then refuses.
void keep_read_only(Builder& b, bool read_only) {
    if (!read_only) return;
    // Sees only the entries added so far, so callers run it last. It also replaces a reason given
    // earlier: a restore the engine can't do shows the read-only text on such a connection.
    for (auto& e : b.m)
        if (!e.separator && e.action && changes(*e.action)) b.off(e, "This connection is read-only");
}

// Null both when nothing was requested and when the Loadable holds something other than the list,
// so callers need a single test. The result points into the caller's Loadable and lives no longer
// than it.
const std::vector<std::string>* loaded(const Loadable<std::vector<std::string>>* l) {
    return l ? std::get_if<std::vector<std::string>>(l) : nullptr;
}

// How many of `all` the explorer shows: all of them when `chosen` is empty.
std::size_t shown_count(const std::vector<std::string>& all, const std::vector<std::string>& chosen) {
    return explorer::shown(all, chosen).size();
}

// A default scope stands for the entire schema, in contrast to the Linked and Tables scopes that
// object_menu builds.
std::shared_ptr<er::Scope> whole_schema() { return std::make_shared<er::Scope>(); }

}  // namespace

// Decides which objects get the row entries in object_menu: open, count, compare and refresh. A
// MongoDB collection has the kind Table and so passes too; entries that don't suit it test the
// driver as well.
bool is_relation(db::ObjKind k) {
    using db::ObjKind;
    return k == ObjKind::Table || k == ObjKind::PartitionedTable || k == ObjKind::View || k == ObjKind::MatView ||
           k == ObjKind::ForeignTable;
}

// Narrower than is_relation: views, materialized views and foreign tables are left out, so they
// get no entries for modifying, generating or importing.
bool is_table(db::ObjKind k) { return k == db::ObjKind::Table || k == db::ObjKind::PartitionedTable; }

bool is_embedded(Driver d) { return d == Driver::Sqlite || d == Driver::DuckDb; }

// For these the database name doubles as the schema name, as the Refresh and New Table entries of
// database_menu show.
bool is_schemaless(Driver d) { return d == Driver::MySql || d == Driver::MariaDb || d == Driver::MongoDb; }

Menu dump_items(const config::ConnectionConfig& c, const std::string& database) {
    Builder b;
    // A reason from the dump module comes first; the Oracle text is used only when there is none.
    // Either one switches off both entries, which stay visible.
    std::optional<std::string> reason = dump::unsupported(c.driver);
    if (!reason && c.driver == Driver::Oracle)
        reason = "Oracle dumps a schema at a time: right-click the schema to dump or restore it";
    for (bool restore : {false, true}) {
        auto& e = b.add(restore ? "⟲" : "💾", restore ? "Restore…" : "Dump…",
                        act::Dump{restore, std::make_shared<dump::Scope>(), c.id, database});
        if (reason) b.off(e, reason);
    }
    // A member isn't moved implicitly on return, so without std::move the whole list would be
    // copied.
    return std::move(b.m);
}

// position is the connection's zero-based row and count the number of rows; they only serve the
// two move entries. filtered matters for Oracle alone.
Menu connection_menu(const Host& h, bool connected, std::size_t position, std::size_t count,
                     const std::optional<std::pair<std::string, std::vector<std::string>>>& filtered) {
    const auto& c = h.config;
    const std::string& id = c.id;
    const bool oracle = c.driver == Driver::Oracle;
    Builder b;
    b.add("📝", "New Query Console", act::NewConsole{id, c.default_database()});
    b.sep();
    // One action serves both cases; only the icon and the label depend on the state.
    b.add(connected ? "⟳" : "🔌", connected ? "Refresh" : "Connect", act::Connect{id});
    auto& disconnect = b.add("⏏", "Disconnect", act::Disconnect{id});
    if (!connected) b.off(disconnect);
    if (!is_embedded(c.driver)) {
        b.sep();
        // Stays empty until there is a list to choose from: the filtered schemas for Oracle, a
        // loaded database list for the others. An empty action then becomes a disabled entry that
        // says to connect first.
        std::optional<Action> choose;
        if (oracle && filtered) choose = act::ChooseSchemas{id, filtered->first};
        if (!oracle && h.databases && std::holds_alternative<std::vector<std::string>>(*h.databases))
            choose = act::ChooseDatabases{id};
        // Taken before choose is moved into the entry, so the test doesn't lean on a moved-from
        // value.
        bool none = !choose;
        auto& e = b.add("☑", oracle ? "Choose Schemas…" : "Choose Databases…", std::move(choose));
        if (none) b.off(e, std::string("Connect first to see the ") + (oracle ? "schemas" : "databases"));
        // An empty choice already means that everything is shown, so the "Show All" entries appear
        // only while a choice is stored.
        if (oracle && !c.explorer_schemas.empty()) b.add("", "Show All Schemas", act::ShowAllSchemas{id});
        if (!oracle && !c.explorer_databases.empty()) b.add("", "Show All Databases", act::ShowAllDatabases{id});
    }
    b.sep();
    if (c.driver == Driver::DuckDb) {
        b.add("📄", "Add Files…", act::AddLocalFiles{false});
        b.add("📁", "Add Folder…", act::AddLocalFiles{true});
        b.sep();
    }
    if (is_embedded(c.driver)) {
        // Embedded engines have no database rows to carry these entries, so they sit on the
        // connection, with its default database as the target.
        for (auto& e : dump_items(c, c.default_database())) b.m.push_back(std::move(e));
        b.sep();
    }
    b.add("✏", "Edit Connection…", act::EditConnection{id});
    b.add("\u2750", "Duplicate", act::DuplicateConnection{id});
    b.sep();
    // The positions are unsigned: 0 - 1 would wrap to a huge number, so the first row gets target
    // 0 and is switched off below.
    auto& up = b.add("\u25B2", "Move Up", act::MoveConnection{id, position > 0 ? position - 1 : 0});
    if (position == 0) b.off(up);
    // Targets count positions before the move: one below the next connection.
    auto& down = b.add("\u25BC", "Move Down", act::MoveConnection{id, position + 2});
    // Written as a sum because count - 1 would wrap for a count of 0.
    if (position + 1 >= count) b.off(down);
    b.sep();
    auto& del = b.add("🗑", "Delete…", act::DeleteConnection{id});
    if (id == "local") b.off(del, "Local is built in: it's always there");
    return std::move(b.m);
}

Menu database_menu(const Host& h, const std::string& name, const Loadable<std::vector<std::string>>* schemas) {
    const auto& c = h.config;
    const std::string& id = c.id;
    const bool my = c.driver == Driver::MySql || c.driver == Driver::MariaDb;
    Builder b;
    b.add("📝", "New Query Console", act::NewConsole{id, name});
    if (my) {
        // The name goes in twice, as database and as schema, because MySQL and MariaDB have no
        // schema level between the two.
        b.add("⊞", "New Table…", act::NewTable{id, name, name});
        b.add("⇩", "Import CSV…", act::ImportData{std::nullopt, id, name, name});
    }
    b.sep();
    // Shown even where they can't run, with the reason on the item.
    for (auto& e : dump_items(c, name)) b.m.push_back(std::move(e));
    b.sep();
    // Without a schema level the objects are loaded directly; otherwise the list of schemas is
    // what a refresh of the database reads.
    if (is_schemaless(c.driver)) b.add("⟳", "Refresh", act::LoadObjects{id, name, name});
    else b.add("⟳", "Refresh", act::LoadSchemas{id, name});
    b.sep();
    b.add("", "Copy Name", act::CopyText{name});
    b.sep();
    // Oracle narrows the explorer by schema, the others by database, so only the others can hide a
    // database here.
    if (c.driver == Driver::Oracle) {
        auto& choose = b.add("☑", "Choose Schemas…", act::ChooseSchemas{id, name});
        if (!loaded(schemas)) b.off(choose, "Open the database first");
        if (!c.explorer_schemas.empty()) b.add("", "Show All Schemas", act::ShowAllSchemas{id});
    } else {
        auto& hide = b.add("", "Hide", act::HideDatabase{id, name});
        const std::vector<std::string>* dbs = h.databases ? loaded(&*h.databases) : nullptr;
        // Hiding the last visible row is refused, also while the list isn't loaded. With databases
        // a, b, c and only b chosen, the count is 1 and Hide is off; with nothing chosen it is 3
        // and Hide is on.
        if (!dbs || shown_count(*dbs, c.explorer_databases) <= 1) b.off(hide, "It's the only database shown");
        b.add("☑", "Choose Databases…", act::ChooseDatabases{id});
    }
    keep_read_only(b, c.read_only);
    return std::move(b.m);
}

Menu schema_menu(const Host& h, const std::string& database, const std::string& schema,
                 const Loadable<std::vector<std::string>>* schemas) {
    const auto& c = h.config;
    const std::string& id = c.id;
    const bool oracle = c.driver == Driver::Oracle;
    Builder b;
    b.add("📝", "New Query Console", act::NewConsole{id, database});
    b.add("⊞", "New Table…", act::NewTable{id, database, schema});
    b.add("⇩", "Import CSV…", act::ImportData{std::nullopt, id, database, schema});
    b.add("⧉", "Show Diagram", act::ShowDiagram{id, database, schema, whole_schema()});
    // Restoring into a schema is offered for Oracle only, whose database-level entries in
    // dump_items are switched off and point here.
    if (oracle || c.driver == Driver::Postgres) {
        b.sep();
        b.add("💾", "Dump Schema…",
              act::Dump{false, std::make_shared<dump::Scope>(dump::scope::Schema{schema}), id, database});
        if (oracle)
            b.add("⟲", "Restore into Schema…",
                  act::Dump{true, std::make_shared<dump::Scope>(dump::scope::Schema{schema}), id, database});
    }
    b.sep();
    b.add("⟳", "Refresh", act::LoadObjects{id, database, schema});
    b.sep();
    b.add("", "Copy Name", act::CopyText{schema});
    if (oracle) {
        b.sep();
        auto& hide = b.add("", "Hide", act::HideSchema{id, database, schema});
        const std::vector<std::string>* list = loaded(schemas);
        // The same limit as in database_menu: at least two schemas must be visible before one can
        // be hidden.
        if (!list || shown_count(*list, c.explorer_schemas) < 2) b.off(hide, "It's the only schema shown");
        b.add("☑", "Choose Schemas…", act::ChooseSchemas{id, database});
    }
    keep_read_only(b, c.read_only);
    return std::move(b.m);
}

// Gets plain strings instead of a Host, so the caller has to pass the read-only state along.
Menu group_menu(const std::string& conn, const std::string& database, const std::string& schema,
                const std::string& label, bool read_only) {
    Builder b;
    if (label == db::group::tables) {
        b.add("⊞", "New Table…", act::NewTable{conn, database, schema});
        b.add("⇩", "Import CSV…", act::ImportData{std::nullopt, conn, database, schema});
        b.add("⧉", "Show Diagram", act::ShowDiagram{conn, database, schema, whole_schema()});
        b.sep();
    }
    b.add("⟳", "Refresh", act::LoadGroup{conn, database, schema, label});
    keep_read_only(b, read_only);
    return std::move(b.m);
}

Menu object_menu(const ObjectMenuInput& in) {
    // Without a host the menu is still built: Postgres entries, the id from the object's
    // reference, and no read-only limits.
    const Driver driver = in.host ? in.host->config.driver : Driver::Postgres;
    const std::string conn = in.host ? in.host->config.id : in.ref.conn_id;
    const std::string& db = in.database;
    const std::string& schema = in.schema;
    const db::DbObject& o = in.object;
    const bool relation = is_relation(o.kind);
    const bool table = is_table(o.kind);
    const bool mongo = driver == Driver::MongoDb;
    const Dialect dialect = in.host ? host_dialect(in.host) : dialect_of(driver);
    Builder b;
    if (relation) {
        b.add("⊞", "Open Data", act::OpenTable{conn, db, schema, o.name});
        b.add("#", mongo ? "Count Documents" : "Count Rows", act::CountRows{conn, db, schema, o.name});
    }
    // Recognised purely by the table's comment, which must begin with exactly these 11 characters,
    // case included.
    if (driver == Driver::DuckDb && o.kind == db::ObjKind::Table && o.comment && o.comment->size() >= 11 &&
        o.comment->starts_with("Pinned from"))
        b.add("⟳", "Refresh from Source", act::RefreshPin{conn, db, o.name});
    if (!mongo && table) {
        b.sep();
        b.add("⊞", "New Table…", act::NewTable{conn, db, schema});
        b.add("✏", "Modify Table…", act::ModifyTable{conn, db, schema, o});
        b.add("⇩", "Import Data…", act::ImportData{o, conn, db, schema});
        b.add("⧉", "Copy Table…", act::CopyTable{conn, db, schema, o});
        b.add("➕", "New Column…", act::OpenDdlDialog{DdlKind::Column, conn, db, schema, o});
        if (driver != Driver::Snowflake)
            b.add("☰", "New Index…", act::OpenDdlDialog{DdlKind::Index, conn, db, schema, o});
        b.add("🔑", "New Key…", act::OpenDdlDialog{DdlKind::Key, conn, db, schema, o});
        b.sep();
        b.add("🎲", "Generate Data…", act::GenerateData{conn, db, schema, o});
        // For other drivers the entry is left out, unlike in dump_items, where it stays with a
        // reason.
        if (driver == Driver::Postgres || driver == Driver::Sqlite || driver == Driver::MySql ||
            driver == Driver::Oracle || driver == Driver::MariaDb)
            b.add("💾", "Dump Table…",
                  act::Dump{false, std::make_shared<dump::Scope>(dump::scope::Table{schema, o.name}), conn, db});
    }
    if (mongo && o.kind == db::ObjKind::Table) {
        b.sep();
        b.add("⧉", "Copy Collection…", act::CopyTable{conn, db, schema, o});
    }
    b.sep();
    if (driver == Driver::Postgres && (o.kind == db::ObjKind::Function || o.kind == db::ObjKind::Procedure))
        b.add("🐞", "Debug…", act::DebugRoutine{conn, db, schema, o});
    b.add("📄", mongo ? "Show Definition" : "Show DDL", act::ShowDdl{conn, db, schema, o});
    if (relation && !mongo) {
        // Static, so that picks below can refer to a lasting empty list when the caller gave none.
        static const std::vector<std::shared_ptr<compare::TableRef>> no_picks;
        const auto& picks = in.picks ? *in.picks : no_picks;
        for (bool data : {false, true}) {
            // Asked anew in each round because the two references are moved out of the result. On
            // failure it carries the reason shown on the disabled entry.
            auto pair = explorer::compare_pair(picks, in.ref);
            std::optional<Action> a;
            if (pair) {
                auto left = std::make_shared<compare::TableRef>(std::move(pair->first));
                auto right = std::make_shared<compare::TableRef>(std::move(pair->second));
                if (data) a = act::CompareData{left, right};
                else a = act::CompareStructure{left, right};
            }
            auto& e = b.add(data ? "⇆" : "↔", data ? "Compare Data" : "Compare Structure", std::move(a));
            // Compare Data is bound with Shift here, as desktops take Ctrl+Alt+D.
            e.item.shortcut = data ? "⌥⇧⌘D" : "⌘D";
            if (!pair) b.off(e, pair.error());
        }
    }
    if (table && !mongo) {
        b.add("⧉", "Show Diagram",
              act::ShowDiagram{conn, db, schema, std::make_shared<er::Scope>(er::Scope{er::Scope::Linked{o.name}})});
        std::vector<std::string> names;
        bool mine = false;
        // Counts only picks from this very connection, database and schema, and skips null ones.
        // Two picks here and one in another schema give "Show Diagram of 2 Selected Tables", and
        // only when the clicked table is one of the two.
        if (in.picks)
            for (auto& p : *in.picks)
                if (p && p->conn_id == conn && p->database == db && p->schema == schema) {
                    names.push_back(p->table.name);
                    mine = mine || p->table.name == o.name;
                }
        if (names.size() >= 2 && mine) {
            // The label reads the size before names is moved into the scope.
            std::string label = "Show Diagram of " + std::to_string(names.size()) + " Selected Tables";
            b.add("⧉", std::move(label),
                  act::ShowDiagram{conn, db, schema,
                                   std::make_shared<er::Scope>(er::Scope{er::Scope::Tables{std::move(names)}})});
        }
    }
    b.sep();
    if (relation) {
        b.add("⟳", "Refresh", act::LoadDetails{conn, db, schema, o});
        b.sep();
    }
    b.add("", "Copy Name", act::CopyText{o.name});
    b.add("", "Copy Qualified Name", act::CopyText{dialect.qualified(schema, o.name)});
    if (in.drop) {
        b.sep();
        // Built only to learn whether the drop can be written for this dialect; the action carries
        // a copy of the drop item, not this text.
        auto sql = in.drop->sql(ddl::Target{schema, o.name, dialect});
        // A MongoDB collection is the table its menu deletes.
        const std::string kind = mongo && in.drop->is_table() ? "Collection" : std::string(in.drop->kind_name());
        auto& e = b.add("🗑", "Delete " + kind + "…",
                        act::DropObject{std::make_shared<ddl::DropItem>(*in.drop), conn, db, schema, o});
        // The failure to build the statement outranks the read-only reason.
        if (!sql) b.off(e, sql.error());
        else if (in.host && in.host->config.read_only) b.off(e, "This connection is read-only");
    }
    keep_read_only(b, in.host && in.host->config.read_only);
    return std::move(b.m);
}

void show(const Menu& m, std::vector<Action>& actions) {
    for (std::size_t i = 0; i < m.size(); ++i) {
        const Entry& e = m[i];
        if (e.separator) {
            ImGui::Separator();
            continue;
        }
        // The index keeps ImGui's ids apart even if two entries share icon and label.
        ImGui::PushID(static_cast<int>(i));
        bool clicked = false;
        if (e.item.shortcut.empty()) {
            clicked = e.item.show();
        } else {
            // Works on a copy because the menu is const; its stored shortcut stays in the ⌘
            // notation.
            menu::Item local = e.item;  // ⌘ is Ctrl on this desktop
            local.shortcut = platform::shortcut_label(local.shortcut);
            clicked = local.show();
        }
        ImGui::PopID();
        if (clicked && e.action) {
            // Clicks are only collected here, for the caller to carry out. The action is copied,
            // so it outlives the menu.
            actions.push_back(*e.action);
            ImGui::CloseCurrentPopup();
        }
    }
}

}  // namespace app::explorer_menu
