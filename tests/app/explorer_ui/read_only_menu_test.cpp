// On a read-only connection the explorer's delete entries are disabled with
// the reason, for every engine and every kind of object they delete; the
// reading entries stay as they are.
#include <gtest/gtest.h>

#include "app/explorer_menu.h"
#include "app/explorer_refs.h"

namespace {

using config::Driver;
namespace em = app::explorer_menu;

// Finds an entry by exact label and returns null when the menu lacks it, which the tests use
// either to stop or to skip. The pointer goes into m, so the menu has to be kept in a variable for
// as long as the entry is read.
const em::Entry* find(const em::Menu& m, std::string_view label) {
    for (auto& e : m)
        if (!e.separator && e.item.label == label) return &e;
    return nullptr;
}

TEST(ExplorerReadOnly, DeleteEntriesDisabledWithTheReason) {
    struct Case {
        Driver driver;
        ddl::DropItem drop;
        std::string label;
    };
    // Postgres appears with both a table and a column, which shows that the rule covers each kind
    // of drop item and not just tables. MongoDB is here for its different label.
    const std::vector<Case> cases = {
        {Driver::Postgres, ddl::DropItem::table(), "Delete Table…"},
        {Driver::MariaDb, ddl::DropItem::table(), "Delete Table…"},
        {Driver::Sqlite, ddl::DropItem::table(), "Delete Table…"},
        {Driver::MongoDb, ddl::DropItem::table(), "Delete Collection…"},
        {Driver::MsSql, ddl::DropItem::table(), "Delete Table…"},
        {Driver::Postgres, ddl::DropItem::column("amount"), "Delete Column…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(config::to_string(c.driver)) + " " + c.label);
        // The writable round comes first and shows that the entry is normally on. Without it, an
        // entry disabled for some other reason could pass as read-only handling.
        for (bool read_only : {false, true}) {
            app::Host h;
            h.config.id = "c";
            h.config.driver = c.driver;
            h.config.read_only = read_only;
            db::DbObject o{.schema = "public", .name = "orders", .kind = db::ObjKind::Table};
            compare::TableRef ref{h.config.id, "sales", o.schema, o, o.name};
            auto menu = em::object_menu({&h, "sales", o.schema, o, ref, nullptr, c.drop});
            const em::Entry* e = find(menu, c.label);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->item.enabled, !read_only);
            if (read_only) EXPECT_EQ(e->item.reason, "This connection is read-only");
            // Reading stays available.
            const em::Entry* open = find(menu, "Open Data");
            ASSERT_TRUE(open);
            EXPECT_TRUE(open->item.enabled);
        }
    }
}

// The entries that open a tool to change tables or rows are off on a
// read-only connection, with the reason, in every menu that has them.
TEST(ExplorerReadOnly, ToolsThatChangeTablesAreDisabledWithTheReason) {
    // Labels from several menus in one list. A menu needn't have all of them, so the loop below
    // skips those it can't find.
    const std::vector<std::string> changing = {"New Table…",  "Modify Table…", "Import Data…", "Import CSV…",
                                               "New Column…", "New Index…",    "New Key…",     "Generate Data…"};
    for (Driver driver : {Driver::Sqlite, Driver::Postgres, Driver::MySql, Driver::MsSql}) {
        SCOPED_TRACE(config::to_string(driver));
        for (bool read_only : {false, true}) {
            app::Host h;
            h.config.id = "c";
            h.config.driver = driver;
            h.config.read_only = read_only;
            db::DbObject o{.schema = "main", .name = "orders", .kind = db::ObjKind::Table};
            compare::TableRef ref{h.config.id, "sales", o.schema, o, o.name};
            // The object, schema, group and database menus, in that order. The group menu gets no
            // Host, so it has to be told read_only on its own. The nullopt leaves out the delete
            // entry, which the test above covers.
            const std::vector<em::Menu> menus = {em::object_menu({&h, "sales", o.schema, o, ref, nullptr, std::nullopt}),
                                                 em::schema_menu(h, "sales", o.schema, nullptr),
                                                 em::group_menu("c", "sales", o.schema, "tables", read_only),
                                                 em::database_menu(h, "sales", nullptr)};
            // Counts the entries really checked. As missing labels are skipped, renaming them
            // could otherwise leave the test passing with nothing compared. A Postgres table has 7
            // of them, its schema 2 and the tables group 2, so 11 in all, above the minimum of 9.
            std::size_t seen = 0;
            for (const auto& m : menus)
                for (const auto& label : changing) {
                    const em::Entry* e = find(m, label);
                    if (!e) continue;
                    ++seen;
                    SCOPED_TRACE(label);
                    EXPECT_EQ(e->item.enabled, !read_only);
                    if (read_only) EXPECT_EQ(e->item.reason, "This connection is read-only");
                }
            EXPECT_GE(seen, 9u);
            // The object menu was put first in the list, and it is the one that has Open Data.
            const em::Entry* open = find(menus.front(), "Open Data");
            ASSERT_TRUE(open);
            EXPECT_TRUE(open->item.enabled);
        }
    }
}

// A restore writes into the database: off on a read-only connection, with
// the reason, where a dump (which only reads) stays.
TEST(ExplorerReadOnly, RestoreIsOffOnAReadOnlyDatabase) {
    for (Driver driver : {Driver::MsSql, Driver::Postgres, Driver::MySql}) {
        SCOPED_TRACE(config::to_string(driver));
        for (bool read_only : {false, true}) {
            app::Host h;
            h.config.id = "c";
            h.config.driver = driver;
            h.config.read_only = read_only;
            // No database list is loaded on this host, so the state of both entries has to follow
            // from the engine and the read-only flag.
            const em::Menu menu = em::database_menu(h, "sales", nullptr);
            const em::Entry* restore = find(menu, "Restore…");
            const em::Entry* dump = find(menu, "Dump…");
            // Both pointers are dereferenced below, so a missing entry must end the test here.
            ASSERT_TRUE(restore && dump);
            EXPECT_EQ(restore->item.enabled, !read_only);
            if (read_only) EXPECT_EQ(restore->item.reason, "This connection is read-only");
            EXPECT_TRUE(dump->item.enabled);
        }
    }
}

}  // namespace
