// The explorer's context menus as lists: which entries each kind of row
// offers, in which order, which are disabled and why, and what they push.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/explorer_menu.h"
#include "app/explorer_refs.h"
#include "dump.h"
#include "er.h"
#include "platform/keys.h"

namespace {

using app::Host;
using app::explorer_menu::Menu;
using config::Driver;
namespace act = app::action;
namespace em = app::explorer_menu;

// Every engine gets the same config.database, and only the file engines get a path. With loaded
// false, h.databases stays at its default, which stands for a connection whose list never arrived.
// With loaded true, even an empty dbs is assigned, so it counts as a loaded list with nothing in
// it.
Host host(std::string id, Driver d, std::vector<std::string> dbs = {}, bool loaded = true) {
    Host h;
    h.config.id = std::move(id);
    h.config.driver = d;
    h.config.database = "postgres";
    if (d == Driver::Sqlite) h.config.path = "/tmp/shop.sqlite";
    if (d == Driver::DuckDb) h.config.path = "/tmp/local.duckdb";
    if (loaded) h.databases = std::move(dbs);
    return h;
}

// One line per entry: "---" for a separator, the label (with its icon when
// asked), and "[off: reason]" for a disabled entry.
std::vector<std::string> lines(const Menu& m, bool icons = false) {
    std::vector<std::string> out;
    for (auto& e : m) {
        if (e.separator) {
            out.push_back("---");
            continue;
        }
        // An entry without an icon keeps its bare label even when icons are asked for. That is why
        // "Show All Databases" stands without a symbol in the expected lists below.
        std::string s = icons && !e.item.icon.empty() ? e.item.icon + " " + e.item.label : e.item.label;
        // The wording of a missing tool's reason is the tool's own (tested
        // with the tools): here it only matters that the entry says it.
        const bool no_tool = e.item.reason && e.item.reason->ends_with(" isn't available in this version");
        // The suffix has three forms: a missing tool, the reason's own text, or a bare "[off]"
        // when there is no reason, as for Move Up on the first row. A reason on an enabled entry
        // is not printed, so these lists can't show one; ToolEntriesAreOnWithTheirActions compares
        // the reason field itself.
        if (!e.item.enabled) s += no_tool ? " [off: tool missing]" : e.item.reason ? " [off: " + *e.item.reason + "]" : " [off]";
        out.push_back(s);
    }
    return out;
}

// Finds an entry by its exact label, without the icon. The result refers into m, so a temporary
// menu may be passed only when the entry is used within the same expression.
const em::Entry& entry(const Menu& m, std::string_view label) {
    for (auto& e : m)
        if (!e.separator && e.item.label == label) return e;
    // ADD_FAILURE marks the test as failed but lets it go on, so something must still be returned.
    // The static empty entry gives the caller a valid reference.
    ADD_FAILURE() << "no entry " << label;
    static em::Entry none;
    return none;
}

// Gives the action behind an entry as type T, checking first that there is an action and then that
// it holds T, since std::get would throw on another type. The reference points into m, as with
// entry().
template <class T>
const T& pushed(const Menu& m, std::string_view label) {
    const auto& e = entry(m, label);
    // One default value for each T, returned after the failure is recorded so that the caller can
    // still read fields from it. T must be default constructible for this.
    static T none{};
    if (!e.action || !std::holds_alternative<T>(*e.action)) {
        ADD_FAILURE() << label << " pushes something else";
        return none;
    }
    return std::get<T>(*e.action);
}

using V = std::vector<std::string>;

TEST(ExplorerMenus, ConnectionMenuByEngineAndState) {
    Host local = host("local", Driver::DuckDb, {"memory"});
    Host lite = host("c2", Driver::Sqlite, {"main"});
    // Built with loaded false: the entry for choosing databases has nothing to choose from and
    // must tell the user to connect first.
    Host pg = host("c3", Driver::Postgres, {}, false);
    Host pg_some = host("c4", Driver::Postgres, {"a", "b", "c"});
    // A list chosen by the user is what brings up "Show All Databases". The plain Postgres host
    // above has none, and its expected menu lacks that entry.
    pg_some.config.explorer_databases = {"a"};
    Host ora = host("c5", Driver::Oracle, {"ORCL"});
    ora.config.explorer_schemas = {"SCOTT"};
    // The position counts from 0 and is passed along with a total of 5 connections, so 0 turns
    // Move Up off and 4 turns Move Down off. The filtered pair holds a database name and the
    // schemas known in it, and only the Oracle case supplies it.
    struct Case {
        const char* name;
        const Host* h;
        bool connected;
        std::size_t position;
        std::optional<std::pair<std::string, std::vector<std::string>>> filtered;
        V want;
    };
    // The connected flag swaps Refresh for Connect and decides whether Disconnect is on. It is
    // independent of the loaded list: the SQLite host has its databases but is passed as not
    // connected.
    std::vector<Case> cases = {
        {"local: files, dump items off, no delete",
         &local, true, 0, std::nullopt,
         {"📝 New Query Console", "---", "⟳ Refresh", "⏏ Disconnect", "---", "📄 Add Files…", "📁 Add Folder…",
          "---", "💾 Dump… [off: DuckDB files can't be dumped here: run EXPORT DATABASE 'folder' in a console (and IMPORT DATABASE to restore).]", "⟲ Restore… [off: DuckDB files can't be dumped here: run EXPORT DATABASE 'folder' in a console (and IMPORT DATABASE to restore).]", "---",
          "✏ Edit Connection…", "❐ Duplicate", "---", "▲ Move Up [off]", "▼ Move Down", "---",
          "🗑 Delete… [off: Local is built in: it's always there]"}},
        {"sqlite: no choosers, dump items before Edit",
         &lite, false, 1, std::nullopt,
         {"📝 New Query Console", "---", "🔌 Connect", "⏏ Disconnect [off]", "---", "💾 Dump…", "⟲ Restore…", "---",
          "✏ Edit Connection…", "❐ Duplicate", "---", "▲ Move Up", "▼ Move Down", "---", "🗑 Delete…"}},
        {"postgres never connected",
         &pg, false, 4, std::nullopt,
         {"📝 New Query Console", "---", "🔌 Connect", "⏏ Disconnect [off]", "---",
          "☑ Choose Databases… [off: Connect first to see the databases]", "---", "✏ Edit Connection…",
          "❐ Duplicate", "---", "▲ Move Up", "▼ Move Down [off]", "---", "🗑 Delete…"}},
        {"postgres with a chosen list",
         &pg_some, true, 2, std::nullopt,
         {"📝 New Query Console", "---", "⟳ Refresh", "⏏ Disconnect", "---", "☑ Choose Databases…",
          "Show All Databases", "---", "✏ Edit Connection…", "❐ Duplicate", "---", "▲ Move Up", "▼ Move Down", "---",
          "🗑 Delete…"}},
        {"oracle with schemas known",
         &ora, true, 3, std::pair<std::string, std::vector<std::string>>{"ORCL", {"SCOTT", "HR"}},
         {"📝 New Query Console", "---", "⟳ Refresh", "⏏ Disconnect", "---", "☑ Choose Schemas…",
          "Show All Schemas", "---", "✏ Edit Connection…", "❐ Duplicate", "---", "▲ Move Up", "▼ Move Down", "---",
          "🗑 Delete…"}},
    };
    for (auto& c : cases)
        EXPECT_EQ(lines(em::connection_menu(*c.h, c.connected, c.position, 5, c.filtered), true), c.want) << c.name;

    // Targets count positions before the move.
    auto m = em::connection_menu(pg_some, true, 2, 5, std::nullopt);
    // With 5 rows there are gaps 0 to 5 to drop into, and the row at position 2 lies between gaps
    // 2 and 3. One step down is therefore gap 4, past the next row, while one step up is gap 1.
    EXPECT_EQ(pushed<act::MoveConnection>(m, "Move Down").to, 4u);
    EXPECT_EQ(pushed<act::MoveConnection>(m, "Move Up").to, 1u);
    // The console opens on the configured database. This host's loaded list is a, b and c, so
    // "postgres" can't have come from there.
    EXPECT_EQ(pushed<act::NewConsole>(m, "New Query Console").database, "postgres");
    auto o = em::connection_menu(ora, true, 3, 5, std::pair<std::string, std::vector<std::string>>{"ORCL", {"A"}});
    EXPECT_EQ(pushed<act::ChooseSchemas>(o, "Choose Schemas…").database, "ORCL");
    // A disabled entry carries no action either, so there is nothing to push even if it were
    // activated.
    EXPECT_FALSE(entry(em::connection_menu(pg, false, 0, 5, std::nullopt), "Choose Databases…").action);
}

TEST(ExplorerMenus, DatabaseSchemaAndGroupMenus) {
    Host pg = host("c1", Driver::Postgres, {"postgres", "sales"});
    Host alone = host("c2", Driver::Postgres, {"postgres", "sales"});
    // "gone" is chosen but isn't in the loaded list, so sales is the only database really shown.
    // Hide must go by what is visible, not by the two names in the choice.
    alone.config.explorer_databases = {"sales", "gone"};
    Host mongo = host("m", Driver::MongoDb, {"shop"});
    Host my = host("y", Driver::MySql, {"shop", "crm"});
    Host ora = host("o", Driver::Oracle, {"ORCL"});
    // The two states a schema list is passed in here: loaded with two names, and still loading.
    // Passing nullptr instead means that no list is given at all.
    app::Loadable<std::vector<std::string>> two = std::vector<std::string>{"SCOTT", "HR"};
    app::Loadable<std::vector<std::string>> loading = app::Loading{};

    // Postgres keeps its tables in schemas, so the database row offers neither New Table nor
    // Import CSV. Those appear on the schema row further down.
    EXPECT_EQ(lines(em::database_menu(pg, "sales", nullptr)),
              (V{"New Query Console", "---", "Dump…", "Restore…", "---", "Refresh", "---", "Copy Name", "---", "Hide",
                 "Choose Databases…"}));
    EXPECT_EQ(lines(em::database_menu(alone, "sales", nullptr)),
              (V{"New Query Console", "---", "Dump…", "Restore…", "---", "Refresh", "---", "Copy Name", "---",
                 "Hide [off: It's the only database shown]", "Choose Databases…"}));
    auto mm = em::database_menu(mongo, "shop", nullptr);
    // The wording is taken from dump::unsupported, so a change to the text there doesn't break
    // this list. The dereference relies on MongoDB having a reason.
    const std::string no_dump = "[off: " + *dump::unsupported(Driver::MongoDb) + "]";
    EXPECT_EQ(lines(mm), (V{"New Query Console", "---", "Dump… " + no_dump, "Restore… " + no_dump, "---", "Refresh",
                            "---", "Copy Name", "---", "Hide [off: It's the only database shown]",
                            "Choose Databases…"}));
    // MongoDB has no schema level in the tree, so refreshing the database loads its objects
    // directly, with the database name standing in as the schema. The Postgres row refreshes with
    // LoadSchemas instead, which is checked below.
    auto& refresh = pushed<act::LoadObjects>(mm, "Refresh");
    EXPECT_EQ(refresh.database + "/" + refresh.schema, "shop/shop");
    // A MySQL database holds the tables itself, so its row has the table entries that Postgres
    // shows on a schema. With two databases loaded and none chosen, Hide is on.
    EXPECT_EQ(lines(em::database_menu(my, "shop", nullptr)),
              (V{"New Query Console", "New Table…", "Import CSV…", "---", "Dump…", "Restore…", "---", "Refresh", "---",
                 "Copy Name", "---", "Hide", "Choose Databases…"}));
    // The schemas are still loading, so there is nothing to choose from yet and Choose Schemas is
    // off. Dumping belongs to the schema row for Oracle, and the reason sends the user there.
    EXPECT_EQ(lines(em::database_menu(ora, "ORCL", &loading)),
              (V{"New Query Console", "---", "Dump… [off: Oracle dumps a schema at a time: right-click the schema to dump or restore it]", "Restore… [off: Oracle dumps a schema at a time: right-click the schema to dump or restore it]",
                 "---", "Refresh", "---", "Copy Name", "---", "Choose Schemas… [off: Open the database first]"}));
    EXPECT_EQ(pushed<act::LoadSchemas>(em::database_menu(pg, "sales", nullptr), "Refresh").database, "sales");

    // Compared with the Oracle list that follows, a Postgres schema has no restore entry and can't
    // be hidden or chosen.
    EXPECT_EQ(lines(em::schema_menu(pg, "sales", "public", nullptr)),
              (V{"New Query Console", "New Table…", "Import CSV…", "Show Diagram", "---",
                 "Dump Schema…", "---",
                 "Refresh", "---", "Copy Name"}));
    EXPECT_EQ(lines(em::schema_menu(ora, "ORCL", "SCOTT", &two)),
              (V{"New Query Console", "New Table…", "Import CSV…", "Show Diagram", "---",
                 "Dump Schema…", "Restore into Schema…", "---", "Refresh", "---", "Copy Name", "---", "Hide", "Choose Schemas…"}));
    ora.config.explorer_schemas = {"SCOTT"};
    EXPECT_EQ(lines(em::schema_menu(ora, "ORCL", "SCOTT", &two)).at(12), "Hide [off: It's the only schema shown]");
    // Copied with auto rather than bound by reference, because the menu is a temporary and is
    // destroyed at the end of this statement.
    auto dump = pushed<act::Dump>(em::schema_menu(pg, "sales", "public", nullptr), "Dump Schema…");
    // An ASSERT, not an EXPECT, since the next line dereferences the scope.
    ASSERT_TRUE(dump.scope);
    EXPECT_EQ(*dump.scope, dump::Scope(dump::scope::Schema{"public"}));
    EXPECT_FALSE(dump.restore);

    // group_menu takes plain names rather than a Host. The group name alone decides the list:
    // "tables" has the entries that create tables, "views" has just Refresh.
    EXPECT_EQ(lines(em::group_menu("c1", "sales", "public", "tables")),
              (V{"New Table…", "Import CSV…", "Show Diagram", "---", "Refresh"}));
    auto views = em::group_menu("c1", "sales", "public", "views");
    EXPECT_EQ(lines(views), (V{"Refresh"}));
    EXPECT_EQ(pushed<act::LoadGroup>(views, "Refresh").group, "views");
}

db::DbObject object(std::string name, db::ObjKind kind, std::string schema = "public") {
    return db::DbObject{.schema = std::move(schema), .name = std::move(name), .kind = kind};
}

compare::TableRef ref(const Host& h, const std::string& db, const db::DbObject& o) {
    return compare::TableRef{h.config.id, db, o.schema, o, o.name};
}

// Builds the menu of an object row in database "sales". The drop item decides which delete entry
// ends the menu, and nullopt leaves it out. A null picks means nothing is selected. The host and
// picks are passed on as pointers, so both must outlive the call.
Menu object_menu(const Host& h, const db::DbObject& o, std::optional<ddl::DropItem> drop,
                 const std::vector<std::shared_ptr<compare::TableRef>>* picks = nullptr) {
    return em::object_menu({&h, "sales", o.schema, o, ref(h, "sales", o), picks, std::move(drop)});
}

TEST(ExplorerMenus, ObjectMenuByEngineAndKind) {
    using ddl::DropItem;
    using db::ObjKind;
    Host pg = host("c1", Driver::Postgres);
    Host mongo = host("m", Driver::MongoDb);
    Host snow = host("s", Driver::Snowflake);
    Host ms = host("ms", Driver::MsSql);
    Host duck = host("d", Driver::DuckDb);
    Host lite = host("l", Driver::Sqlite);
    auto orders = object("orders", ObjKind::Table);
    // Without picks the two compare entries stay in the menu but are off, and the reason explains
    // how to select a second table.
    const std::string no_pick = " [off: Ctrl-click a second table in the explorer to compare it with this one]";

    EXPECT_EQ(lines(object_menu(pg, orders, DropItem::table())),
              (V{"Open Data", "Count Rows", "---", "New Table…", "Modify Table…", "Import Data…",
                 "Copy Table…", "New Column…", "New Index…", "New Key…", "---",
                 "Generate Data…", "Dump Table…", "---", "Show DDL", "Compare Structure" + no_pick,
                 "Compare Data" + no_pick, "Show Diagram", "---", "Refresh", "---", "Copy Name",
                 "Copy Qualified Name", "---", "Delete Table…"}));
    // A function has no rows to open or count, so its list begins with the separator that follows
    // those entries elsewhere.
    EXPECT_EQ(lines(object_menu(pg, object("f", ObjKind::Function), std::nullopt)),
              (V{"---", "Debug…", "Show DDL", "---", "Copy Name", "Copy Qualified Name"}));
    // MongoDB changes the wording to collections, documents and definition, and has no entries for
    // table design, comparing or diagrams.
    EXPECT_EQ(lines(object_menu(mongo, object("users", ObjKind::Table, "shop"), DropItem::table())),
              (V{"Open Data", "Count Documents", "---", "Copy Collection…", "---", "Show Definition", "---", "Refresh",
                 "---", "Copy Name", "Copy Qualified Name", "---", "Delete Collection…"}));

    // Engines without indexes or dumps.
    auto has = [](const Menu& m, std::string_view label) {
        return std::ranges::any_of(m, [&](auto& e) { return !e.separator && e.item.label == label; });
    };
    struct Engine {
        const Host* h;
        bool index, dump;
    };
    // The engine is the one thing that changes between rounds, since the object and drop item stay
    // the same. Within this loop, dump is the expected flag and hides the namespace of that name.
    for (auto [h, index, dump] : {Engine{&snow, false, false}, Engine{&ms, true, false}, Engine{&duck, true, false},
                                  Engine{&lite, true, true}}) {
        auto m = object_menu(*h, orders, DropItem::table());
        EXPECT_EQ(has(m, "New Index…"), index) << config::to_string(h->config.driver);
        EXPECT_EQ(has(m, "Dump Table…"), dump) << config::to_string(h->config.driver);
    }

    // A pinned table offers its refresh right after the count.
    auto pinned = orders;
    pinned.comment = "Pinned from Shop: select 1";
    EXPECT_EQ(lines(object_menu(duck, pinned, std::nullopt)).at(2), "Refresh from Source");
    pinned.comment = "Pinned fro";
    EXPECT_FALSE(has(object_menu(duck, pinned, std::nullopt), "Refresh from Source"));

    // A column row: the table's menu, then the delete entry for the column.
    auto col = lines(object_menu(pg, orders, DropItem::column("amount")));
    // Only the last two lines are compared, as the rest is the table's menu. The delete entry is
    // named after the drop item, so it says column although the object is a table.
    EXPECT_EQ(std::vector<std::string>(col.end() - 2, col.end()), (V{"---", "Delete Column…"}));
    EXPECT_FALSE(has(object_menu(pg, orders, std::nullopt), "Delete Table…"));

    // Deleting what SQLite can't drop on its own is disabled with the reason.
    auto auto_index = DropItem::index("sqlite_autoindex_orders_1", true);
    EXPECT_EQ(lines(object_menu(lite, orders, auto_index)).back(),
              "Delete Index… [off: SQLite made this index for a PRIMARY KEY or UNIQUE constraint; it can't be "
              "deleted on its own.]");
    EXPECT_EQ(lines(object_menu(pg, orders, auto_index)).back(), "Delete Index…");
    EXPECT_EQ(lines(object_menu(lite, orders, DropItem::key("pk", db::KeyKind::Primary))).back(),
              "Delete Key… [off: SQLite can't remove a key from an existing table; the table has to be recreated.]");
    EXPECT_EQ(lines(object_menu(mongo, orders, DropItem::index("_id_", false))).back(),
              "Delete Index… [off: The _id index can't be deleted]");

    // Simple names are joined with a dot and left unquoted. The ODBC cases below show what changes
    // when a name has a space or the server isn't known.
    EXPECT_EQ(pushed<act::CopyText>(object_menu(pg, orders, std::nullopt), "Copy Qualified Name").text,
              "public.orders");
    // An ODBC source names in its server's forms once that is known.
    Host odbc = host("o", Driver::Odbc);
    auto odd = object("odd name", ObjKind::Table);
    EXPECT_EQ(pushed<act::CopyText>(object_menu(odbc, odd, std::nullopt), "Copy Qualified Name").text,
              "\"public\".\"odd name\"");
    odbc.server_version = "MariaDB 10.11.6";
    EXPECT_EQ(pushed<act::CopyText>(object_menu(odbc, odd, std::nullopt), "Copy Qualified Name").text,
              "public.`odd name`");
}

TEST(ExplorerMenus, ComparePicksAndSelectedTablesDiagram) {
    using db::ObjKind;
    Host pg = host("c1", Driver::Postgres);
    // Tables a and b share schema s while c is in t. The diagram entry counts within one schema,
    // and this split is what lets the test tell that count from the total.
    auto a = object("a", ObjKind::Table, "s");
    auto b = object("b", ObjKind::Table, "s");
    auto c = object("c", ObjKind::Table, "t");
    // Each call makes a new TableRef, so a pick and the row's own reference are different objects
    // with the same contents.
    auto pick = [&](const db::DbObject& o) { return std::make_shared<compare::TableRef>(ref(pg, "sales", o)); };
    // Searches by the start of the label, because the full text contains a count. The pointer goes
    // into m and is null when nothing matches.
    auto find = [](const Menu& m, std::string_view prefix) -> const em::Entry* {
        for (auto& e : m)
            if (!e.separator && e.item.label.starts_with(prefix)) return &e;
        return nullptr;
    };

    // One other pick: both compare entries push the pair, the other table
    // left.
    std::vector<std::shared_ptr<compare::TableRef>> picks = {pick(b)};
    auto m = object_menu(pg, a, std::nullopt, &picks);
    // This reference points into m, which is assigned anew further down, so it must not be used
    // after that.
    auto& cs = pushed<act::CompareStructure>(m, "Compare Structure");
    ASSERT_TRUE(cs.left && cs.right);
    EXPECT_EQ(cs.left->table.name + " " + cs.right->table.name, "b a");
    EXPECT_TRUE(entry(m, "Compare Data").item.enabled);
    // The labels shown are the keys that run the commands here (desktops
    // take Ctrl+Alt+D).
    EXPECT_EQ(platform::shortcut_label(entry(m, "Compare Data").item.shortcut), "Ctrl+Alt+Shift+D");
    EXPECT_EQ(platform::shortcut_label(entry(m, "Compare Structure").item.shortcut), "Ctrl+D");

    // Two others: the hint counts all three.
    picks = {pick(a), pick(b), pick(c)};
    // The row is a, and a is among the picks too. The hint says 3 and not 4, so the row is matched
    // to its pick by contents rather than by pointer.
    m = object_menu(pg, a, std::nullopt, &picks);
    EXPECT_EQ(entry(m, "Compare Structure").item.reason, "3 tables are selected: Ctrl-click to leave just two");

    // The selected-tables diagram counts the picks of the row's schema.
    auto d = find(m, "Show Diagram of ");
    ASSERT_TRUE(d);
    // Three tables are picked, but c is in schema t. For a row in schema s the count is therefore
    // 2, and the scope names just a and b.
    EXPECT_EQ(d->item.label, "Show Diagram of 2 Selected Tables");
    auto& diagram = std::get<act::ShowDiagram>(*d->action);
    ASSERT_TRUE(diagram.scope);
    EXPECT_EQ(*diagram.scope, (er::Scope{er::Scope::Tables{{"a", "b"}}}));
    // The row's own entry shows the table with the tables linked to it.
    auto& own = std::get<act::ShowDiagram>(*entry(m, "Show Diagram").action);
    ASSERT_TRUE(own.scope);
    EXPECT_EQ(*own.scope, (er::Scope{er::Scope::Linked{"a"}}));
    // Table c is the only pick in schema t, so a diagram of the selected tables isn't offered on
    // its row.
    EXPECT_FALSE(find(object_menu(pg, c, std::nullopt, &picks), "Show Diagram of "));
}

// Each entry that opens a tool window, and those done in place, is on with
// its action and no reason.
TEST(ExplorerMenus, ToolEntriesAreOnWithTheirActions) {
    using db::ObjKind;
    Host pg = host("c1", Driver::Postgres, {"sales"});
    Host ora = host("o", Driver::Oracle, {"ORCL"});
    auto orders = object("orders", ObjKind::Table);
    // One other table is picked so that the compare entries turn on. Without it they would be off
    // with the Ctrl-click hint, and their cases would fail.
    std::vector<std::shared_ptr<compare::TableRef>> picks = {
        std::make_shared<compare::TableRef>(ref(pg, "sales", object("b", ObjKind::Table)))};
    const Menu table = object_menu(pg, orders, ddl::DropItem::table(), &picks);
    // An Oracle schema is used because its menu has "Restore into Schema…", which the Postgres
    // schema menu lacks.
    const Menu schema = em::schema_menu(ora, "ORCL", "SCOTT", nullptr);
    // The expected reason also sets the expected state: nullopt means that the entry must be
    // enabled, and a text would mean off with that text.
    struct Case {
        const Menu* m;
        const char* label;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {&table, "Import Data…", std::nullopt},
        {&table, "Copy Table…", std::nullopt},
        {&table, "Generate Data…", std::nullopt},
        {&table, "Dump Table…", std::nullopt},
        {&table, "Compare Structure", std::nullopt},
        {&table, "Compare Data", std::nullopt},
        {&table, "Show Diagram", std::nullopt},
        {&schema, "Restore into Schema…", std::nullopt},
        {&schema, "Import CSV…", std::nullopt},
        {&table, "New Table…", std::nullopt}, {&table, "Modify Table…", std::nullopt},
        {&table, "New Key…", std::nullopt}, {&table, "Open Data", std::nullopt}, {&table, "Show DDL", std::nullopt},
        {&table, "Delete Table…", std::nullopt}, {&schema, "Refresh", std::nullopt},
    };
    for (auto& c : cases) {
        const auto& e = entry(*c.m, c.label);
        EXPECT_EQ(e.item.reason, c.reason) << c.label;
        EXPECT_EQ(e.item.enabled, !c.reason) << c.label;
        ASSERT_TRUE(e.action) << c.label;
    }
}

}  // namespace
