// The table designer's window drawn headless: the new-table start, the
// footer and its buttons, tiles and rows per dialect, the columns grid as
// a table of edits, and the key, index and check cards.
#include <imgui_internal.h>

#include "complete.h"
#include "designer/designer.h"

namespace {

using namespace table_designer;
using designer_test::Designer;
using designer_test::sym;
using K = DesignerAction::Kind;

// The tiles and cards are looked for in the central part, messages and buttons in the footer, so
// the same word in the other part can't satisfy a check.
constexpr std::string_view kCentral = "w/designer_central";
constexpr std::string_view kFooter = "w/designer_footer";

// A column for a design. With existing set it also carries its stored state, which is what the
// designer compares against to find edits.
Col column(std::string name, std::string type, bool existing = false) {
    Col c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    // Copies just the ColumnDef part of the column. It has to come after the name and type are
    // set: a stored copy without them would make an untouched column look edited.
    if (existing) c.stored = static_cast<const ColumnDef&>(c);
    return c;
}

// An existing table: its columns, as read from the catalog.
Design existing(Dialect d, std::vector<std::string> names) {
    Design x = Design::new_table(d, "public");
    x.name = "orders";
    // stored_name is what marks the design as an existing table. It equals name, so no rename is
    // pending.
    x.stored_name = "orders";
    x.columns.clear();
    // Each column starts equal to its stored copy, so the design as returned has no changes and a
    // test sees just the edits it makes itself.
    for (auto& n : names) x.columns.push_back(column(n, "integer", true));
    return x;
}

TEST(DesignerWindow, NewTableStartsNamelessAndRunsOnceNamed) {
    Designer w;
    w.t = TableDesigner::new_table("c1", "shop", "public", Dialect::Postgres);
    EXPECT_EQ(w.t.title(), "New Table \u2014 public");
    EXPECT_EQ(w.t.tab, Tab::Columns);
    ASSERT_TRUE(w.t.design);
    // Compared with a fresh design rather than a number, so the starting columns can change
    // without touching this test.
    EXPECT_EQ(w.t.design->columns.size(), Design::new_table(Dialect::Postgres, "public").columns.size());
    EXPECT_TRUE(w.shows("Enter a table name", kFooter));
    // Disabled: clicking gives nothing.
    w.click("Create Table", kFooter);
    w.click("Open in Console", kFooter);
    EXPECT_TRUE(w.got.empty());

    // The name field has the keyboard without a click.
    w.ui.type("orders", w.draw);
    // The name is read straight from the design next, so one more frame is drawn first for the
    // typed text to arrive there.
    w.ui.frame(w.draw);
    EXPECT_EQ(w.d().name, "orders");
    // Worked out before the clicks, and used below as what both run buttons have to hand over.
    auto statements = w.d().statements();
    ASSERT_TRUE(statements && !statements->empty());
    w.click("Create Table", kFooter);
    w.click("Open in Console", kFooter);
    w.click("Cancel", kFooter);
    ASSERT_EQ(w.got.size(), 3u);
    // Execute carries the separate statements and no script; Open in Console carries them joined
    // into one script and no list. The field that isn't used stays empty.
    EXPECT_EQ(w.got[0], (DesignerAction{K::Execute, *statements, {}}));
    EXPECT_EQ(w.got[1], (DesignerAction{K::OpenInConsole, {}, w.d().script(*statements)}));
    EXPECT_EQ(w.got[2].kind, K::Close);

    // While it runs, nothing starts twice.
    w.got.clear();
    // The design is still named and complete, so busy is the one thing that can hold the button
    // back.
    w.t.busy = true;
    EXPECT_TRUE(w.shows("Creating", kFooter));
    w.click("Create Table", kFooter);
    EXPECT_TRUE(w.got.empty());
}

TEST(DesignerWindow, LoadingNoChangesAndFailures) {
    Designer w;
    // An existing table starts without a design. It is set once the catalog has been read, and
    // until then the window has a title but nothing to edit.
    w.t = TableDesigner::existing("c1", "shop", db::DbObject{.schema = "public", .name = "orders"}, Dialect::Postgres);
    EXPECT_EQ(w.t.title(), "Modify Table \u2014 orders");
    EXPECT_TRUE(w.shows("Loading the table", kCentral));
    w.t.error = "permission denied for table orders";
    EXPECT_TRUE(w.shows("permission denied", kFooter));
    // There is no design yet, so Save Changes has nothing to run and must give no action.
    w.click("Save Changes", kFooter);
    EXPECT_TRUE(w.got.empty());

    w.t.error.reset();
    w.t.design = existing(Dialect::Postgres, {"id", "qty"});
    EXPECT_TRUE(w.shows("No changes yet", kFooter));
    // The SQL pane words the same message as an SQL comment.
    EXPECT_TRUE(w.shows("-- No changes yet", "w/designer_sql"));
    // A loaded design without edits has no statements, so the button stays off although nothing
    // has failed.
    w.click("Save Changes", kFooter);
    EXPECT_TRUE(w.got.empty());
}

TEST(DesignerWindow, TilesCommentRowAndRebuildNotePerDialect) {
    // Whether the window offers the Indexes tile and the Comment row for the dialect.
    struct Case {
        Dialect d;
        bool indexes, comment;
    };
    // Snowflake is the one dialect here without the Indexes tile. Sqlite, MsSql, Odbc and Mongo
    // have no Comment row.
    const Case cases[] = {
        {Dialect::Postgres, true, true},  {Dialect::Snowflake, false, true}, {Dialect::Sqlite, true, false},
        {Dialect::MsSql, true, false},    {Dialect::Odbc, true, false},      {Dialect::Mongo, true, false},
        {Dialect::MySql, true, true},     {Dialect::Oracle, true, true},     {Dialect::DuckDb, true, true},
    };
    for (const Case& c : cases) {
        Designer w;
        w.t = TableDesigner::new_table("c1", "s", "s", c.d);
        // Compared with the flag rather than just expected, so a tile that appears where it
        // shouldn't fails as well as one that is absent.
        EXPECT_EQ(w.shows("Indexes", kCentral), c.indexes) << int(c.d.value);
        EXPECT_EQ(w.shows("Comment", kCentral), c.comment) << int(c.d.value);
    }

    // Counts of live items; a removed one doesn't count.
    Designer w;
    w.t = TableDesigner::new_table("c1", "s", "s", Dialect::Postgres);
    // The second key has a stored copy and is marked removed. Three keys are in the list, but a
    // and c are the live ones, so the tile has to say 2.
    w.d().keys = {{KeyDef{.name = "a"}}, {KeyDef{.name = "b"}, KeyDef{.name = "b"}, true}, {KeyDef{.name = "c"}}};
    w.d().indexes = {{IndexDef{.name = "i"}}};
    EXPECT_TRUE(w.shows("Keys (2)", kCentral));
    EXPECT_TRUE(w.shows("Indexes (1)", kCentral));
    // With no items the tile has no count at all, rather than a zero in brackets.
    EXPECT_FALSE(w.shows("Checks (", kCentral));

    // A SQLite change that needs the table rebuilt says so; one that doesn't, doesn't.
    const std::string note = "SQLite can't make these changes in place";
    Designer lite;
    lite.t = TableDesigner::existing("c1", "main", db::DbObject{.schema = "main", .name = "orders"}, Dialect::Sqlite);
    lite.t.design = existing(Dialect::Sqlite, {"id", "qty"});
    // SQLite can add a plain column with ALTER TABLE, so this edit alone brings no note.
    lite.d().columns.push_back(column("note", "TEXT"));
    EXPECT_FALSE(lite.shows(note, kCentral));
    // qty was stored as integer. SQLite has no statement to change a column's type, so now the
    // table must be rebuilt.
    lite.d().columns[1].data_type = "TEXT";
    EXPECT_TRUE(lite.shows(note, kCentral));
}

// Positions of the columns in the grid. They index the ImGui table's own columns, so the order
// here has to be the order in which the window sets them up.
enum Column { kKey, kName, kType, kNotNull, kDefault, kAuto, kComment, kOrder, kDelete };

// Declared here because a test uses it before its definition. Without a label it aims at a tick
// box; without before it aims at the first thing in the cell.
ImVec2 cell(Designer& w, Column c, std::string_view row, std::string_view label = {}, std::string_view before = {});

// Deleting a SQLite column brings the rebuild notice, and the rows stay
// where they were: the next click lands on the row it aimed at.
TEST(DesignerWindow, RowsStayPutWhenTheRebuildNoticeComes) {
    Designer w;
    w.t = TableDesigner::existing("c1", "main", db::DbObject{.schema = "main", .name = "orders"}, Dialect::Sqlite);
    // Four rows, so that there are some below the one being deleted. Their place on the screen is
    // what could shift when the notice appears.
    w.t.design = existing(Dialect::Sqlite, {"id", "qty", "note", "total"});
    // Dropping a key column needs the table rebuilt.
    w.d().columns[1].primary_key = w.d().columns[1].stored->primary_key = true;
    // total is the last row, so anything that grows above it or inside the grid would push it
    // down.
    const auto before = w.find("total", kCentral);
    ASSERT_TRUE(before);
    // The click goes through the grid's own button rather than setting the flag, so the frame that
    // brings the notice is the one a user would get.
    w.click_at(cell(w, kDelete, "qty", "\U0001F5D1"));
    // A stored column is just marked, since the statements still have to drop it. It keeps its
    // row, which is part of why nothing moves.
    ASSERT_TRUE(w.d().columns[1].removed);
    EXPECT_TRUE(w.shows("SQLite can't make these changes in place", kCentral));
    const auto after = w.find("total", kCentral);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->y, before->y);
}

// Keys and indexes that list a dropped column go with it: their cards say
// so, and what the window shows is what the statements do. The others stay.
TEST(DesignerWindow, ItemsOnADroppedColumnShowThatTheyGo) {
    Designer w;
    w.t = TableDesigner::existing("c1", "main", db::DbObject{.schema = "main", .name = "des2"}, Dialect::Sqlite);
    w.t.design = existing(Dialect::Sqlite, {"a", "b", "c"});
    // Makes an index that is already in the database, so leaving it out of the result counts as
    // dropping it and not as never having made it.
    auto index = [](std::string name, std::vector<std::string> cols, bool unique) {
        return Item<IndexDef>::existing(IndexDef{.name = std::move(name), .columns = std::move(cols), .unique = unique});
    };
    // One index lists b along with another column, one lists b alone and one doesn't touch it.
    // Listing b at all is enough to go.
    w.d().indexes = {index("des2_ab", {"a", "b"}, true), index("des2_b", {"b"}, false), index("des2_c", {"c"}, false)};
    w.d().keys = {Item<KeyDef>::existing(KeyDef{.name = "des2_b_key", .kind = db::KeyKind::Unique, .columns = {"b"}})};
    // Just the column is marked. The key and indexes keep their own removed flags as they are, and
    // goes_with works out from their columns that they go too.
    w.d().columns[1].removed = true;
    for (const auto& ix : w.d().indexes)
        EXPECT_EQ(w.d().goes_with(ix), ix.def.name == "des2_c" ? std::nullopt : std::optional<std::string>("b"))
            << ix.def.name;
    EXPECT_EQ(w.d().goes_with(w.d().keys[0]), "b");

    w.t.tab = Tab::Indexes;
    EXPECT_TRUE(w.shows("Dropped with the column b", kCentral));
    EXPECT_TRUE(w.shows("Index des2_ab", kCentral));
    w.t.tab = Tab::Keys;
    EXPECT_TRUE(w.shows("Unique key des2_b_key", kCentral));
    EXPECT_TRUE(w.shows("Dropped with the column b", kCentral));

    // The cards and the statements must agree, so the same design is now turned into SQL and
    // searched for the names.
    const auto statements = w.d().statements();
    ASSERT_TRUE(statements) << statements.error();
    std::string all;
    for (const auto& st : *statements) all += st + ";\n";
    // Neither may appear anywhere: a rebuild that created des2_ab again would name a column the
    // new table no longer has.
    EXPECT_EQ(all.find("des2_ab"), std::string::npos) << all;
    EXPECT_EQ(all.find("des2_b_key"), std::string::npos) << all;
    // SQLite drops a table's indexes along with the table, so the one that stays has to be named
    // in the statements to survive the rebuild.
    EXPECT_NE(all.find("des2_c"), std::string::npos) << all;
}

// However many columns the table has, the add button stays in view.
TEST(DesignerWindow, AddColumnStaysInReach) {
    std::vector<std::string> names;
    // Enough rows to overflow the window, from c0 to c29.
    for (int i = 0; i < 30; ++i) names.push_back("c" + std::to_string(i));
    Designer w;
    w.t = TableDesigner::existing("c1", "shop", db::DbObject{.schema = "public", .name = "orders"}, Dialect::Postgres);
    w.t.design = existing(Dialect::Postgres, names);
    // The button is clicked without scrolling first, so it has to sit outside the part that
    // scrolls away.
    w.click("Add Column", kCentral);
    EXPECT_EQ(w.d().columns.size(), names.size() + 1);
}

// Where the content of a column of the columns grid starts, in the last frame.
float column_x(Column c) {
    // The grid lives in a scrolling child window whose full name has a generated ending, so it is
    // found by part of its name. ImGui makes a table's ID by hashing its label with the window's
    // ID as the seed, and this repeats that. The position is that of the last frame drawn, so the
    // grid must have been drawn once.
    for (ImGuiWindow* win : GImGui->Windows)
        if (std::string_view(win->Name).find("/designer_scroll_") != std::string_view::npos)
            if (ImGuiTable* t = ImGui::TableFindByID(ImHashStr("designer_columns", 0, win->ID)))
                return t->Columns[c].WorkMinX;
    // Reached when no window holds the table, for instance when another tab is open. The 0 just
    // lets the caller go on to its own checks.
    ADD_FAILURE() << "no columns grid";
    return 0;
}

// ImGui makes a button as wide as its text plus the frame padding on both sides. The text goes
// through sym first, so the width is that of the glyph as drawn.
float button_w(std::string_view label) {
    return ImGui::CalcTextSize(sym(label).c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
}

// A box or small button of the columns grid, on the row whose name field
// shows `row`; `before`: the buttons left of it in its cell.
ImVec2 cell(Designer& w, Column c, std::string_view row, std::string_view label, std::string_view before) {
    // The row is found by its name text and gives the height to click at. The column gives the
    // horizontal place.
    auto r = w.find(row, kCentral);
    // ASSERT can't be used in a function that returns a value, so a row that isn't found is
    // reported here and the function returns by hand.
    EXPECT_TRUE(r) << row;
    if (!r) return {};
    float x = column_x(c);
    // Skips the button on the left and the gap of 2 behind it. For the down arrow the middle is
    // the cell's start, plus the up arrow's width, plus 2, plus half the down arrow's own width.
    if (!before.empty()) x += button_w(before) + 2;
    // A tick box is a square as high as a frame, so half that height is its middle.
    x += label.empty() ? ImGui::GetFrameHeight() / 2 : button_w(label) / 2;
    return ImVec2(x, r->y);
}

TEST(DesignerWindow, ColumnsGridEdits) {
    // act works the window and check then reads the design. The two are separate, so each case
    // shows what it does and what must come of it.
    struct Case {
        std::string what;
        Design start;
        std::function<void(Designer&)> act;
        std::function<void(Designer&)> check;
    };
    // Two columns that aren't stored yet, so they can be moved and are really erased when deleted.
    Design fresh = Design::new_table(Dialect::Postgres, "public");
    fresh.name = "orders";
    fresh.columns = {column("code", "text"), column("qty", "integer")};
    fresh.columns[1].default_ = "5";
    // The same table with code listed in an index, in a unique key and as the column that a
    // foreign key refers to.
    Design linked = fresh;
    linked.indexes = {{IndexDef{.name = "by_code", .columns = {"qty", "code"}}}};
    linked.keys = {{KeyDef{.name = "uq", .kind = db::KeyKind::Unique, .columns = {"code"}}},
                   {KeyDef{.name = "fk", .kind = db::KeyKind::Foreign, .columns = {"qty"},
                           .ref_table = std::pair{"public", "orders"}, .ref_columns = {"code"}}}};

    const Case cases[] = {
        {"the key box forces not null and leaves the column's own value",
         fresh,
         [](Designer& w) {
             w.click_at(cell(w, kKey, "code"));
             ASSERT_TRUE(w.d().columns[0].primary_key);
             w.click_at(cell(w, kNotNull, "code"));  // off while the key box is ticked
             EXPECT_FALSE(w.d().columns[0].not_null);
             // With the key box off, Not null works again and the next click turns it on. Had the
             // earlier click counted too, the two would cancel out and the check would find it
             // off.
             w.click_at(cell(w, kKey, "code"));
             w.click_at(cell(w, kNotNull, "code"));
         },
         [](Designer& w) {
             EXPECT_FALSE(w.d().columns[0].primary_key);
             EXPECT_TRUE(w.d().columns[0].not_null);
         }},
        {"auto turns the default off and keeps its text",
         fresh,
         [](Designer& w) {
             w.click_at(cell(w, kAuto, "qty"));
             // The default's field is off while the column numbers itself, so the 9 must not
             // arrive and the 5 stays for when auto is turned off.
             w.retype(cell(w, kDefault, "qty"), "9");
         },
         [](Designer& w) {
             EXPECT_TRUE(w.d().columns[1].auto_number);
             EXPECT_EQ(w.d().columns[1].default_, "5");
         }},
        {"a new table's rows move down and up",
         fresh, [](Designer& w) { w.click_at(cell(w, kOrder, "code", "\u2193", "\u2191")); },
         [](Designer& w) {
             // The row's down arrow stands right of its up arrow, so the click names the up arrow
             // as the button to skip.
             EXPECT_EQ(w.d().column_names(), (std::vector<std::string>{"qty", "code"}));
         }},
        {"an existing table's rows don't move",
         existing(Dialect::Postgres, {"code", "qty"}),
         [](Designer& w) {
             // No buttons to move them (the order column keeps its width,
             // so marking a row deleted moves nothing).
             EXPECT_TRUE(w.find("code", kCentral));
             EXPECT_FALSE(w.shows(sym("\u2191"), kCentral));
             EXPECT_FALSE(w.shows(sym("\u2193"), kCentral));
         },
         [](Designer& w) { EXPECT_EQ(w.d().column_names(), (std::vector<std::string>{"code", "qty"})); }},
        {"a deleted existing column is kept again",
         existing(Dialect::Postgres, {"code", "qty"}),
         [](Designer& w) {
             w.click_at(cell(w, kDelete, "code", "\U0001F5D1"));
             ASSERT_TRUE(w.d().columns[0].removed);
             // A removed row offers Keep, which clears the mark. That works because the column
             // never left the list.
             w.click("Keep", kCentral);
         },
         [](Designer& w) {
             ASSERT_EQ(w.d().columns.size(), 2u);
             EXPECT_FALSE(w.d().columns[0].removed);
         }},
        {"a deleted new column goes", fresh,
         [](Designer& w) { w.click_at(cell(w, kDelete, "code", "\U0001F5D1")); },
         [](Designer& w) { EXPECT_EQ(w.d().column_names(), (std::vector<std::string>{"qty"})); }},
        {"a rename reaches key and index columns, not referenced columns",
         linked, [](Designer& w) { w.retype(*w.find("code", kCentral), "sku"); },
         [](Designer& w) {
             EXPECT_EQ(w.d().columns[0].name, "sku");
             // The name is replaced where it stands: qty stays first, as the order matters in an
             // index.
             EXPECT_EQ(w.d().indexes[0].def.columns, (std::vector<std::string>{"qty", "sku"}));
             EXPECT_EQ(w.d().keys[0].def.columns, (std::vector<std::string>{"sku"}));
             // The renaming follows the lists of the table's own columns and leaves the referenced
             // ones, even in a key that points back to orders.
             EXPECT_EQ(w.d().keys[1].def.ref_columns, (std::vector<std::string>{"code"}));
         }},
        {"an added column gets the dialect's text type",
         fresh, [](Designer& w) { w.click("Add Column", kCentral); },
         [](Designer& w) {
             ASSERT_EQ(w.d().columns.size(), 3u);
             EXPECT_EQ(w.d().columns[2].data_type, "text");
             EXPECT_FALSE(w.d().columns[2].stored);
         }},
    };
    for (const Case& c : cases) {
        // The cases share one test body, so a failure inside a lambda would not say which case it
        // came from.
        SCOPED_TRACE(c.what);
        Designer w;
        w.t = TableDesigner::new_table("c1", "s", "public", Dialect::Postgres);
        w.t.design = c.start;
        // The designer was made for a new table, so an existing design also needs the object it
        // was read from.
        if (c.start.stored_name) w.t.target = db::DbObject{.schema = "public", .name = "orders"};
        // A failed ASSERT inside a case's lambda ends just that lambda; check still runs
        // afterwards.
        c.act(w);
        c.check(w);
    }
}

TEST(DesignerWindow, CardsNameNewItemsPickColumnsInOrderAndOfferTargets) {
    // Default names: the table word, the suffix, the count of items so far plus one.
    Design d = Design::new_table(Dialect::Postgres, "public");
    // The spaces are trimmed before the name is used: orders, the suffix and 2 + 1 give
    // orders_key3.
    d.name = " orders ";
    EXPECT_EQ(new_item_name(d, "_key", 2), "orders_key3");
    EXPECT_EQ(new_item_name(d, "_idx", 0), "orders_idx1");
    d.name = "";
    EXPECT_EQ(new_item_name(d, "_fkey", 2), "table_fkey3");
    // Oracle folds the whole proposed name to upper case, the suffix included.
    d.dialect = Dialect::Oracle;
    d.name = "orders";
    EXPECT_EQ(new_item_name(d, "_key", 2), "ORDERS_KEY3");

    // The buttons count removed items too.
    Designer w;
    w.t = TableDesigner::new_table("c1", "s", "public", Dialect::Postgres);
    w.d().name = "orders";
    w.d().columns = {column("colour", "text"), column("amount", "int"), column("batch", "int")};
    w.d().keys = {{KeyDef{.name = "k1", .columns = {"amount"}}}, {KeyDef{.name = "k2"}, KeyDef{.name = "k2"}, true}};
    w.t.tab = Tab::Keys;
    EXPECT_TRUE(w.shows("No primary key: tick", kCentral));
    // One key is live and one removed. Both count, so the new one is number 3; counting just the
    // live one would give 2.
    w.click("Unique Key", kCentral);
    ASSERT_EQ(w.d().keys.size(), 3u);
    EXPECT_EQ(w.d().keys[2].def.name, "orders_key3");
    EXPECT_EQ(w.d().keys[2].def.kind, db::KeyKind::Unique);

    // Picking in the new key's card alone.
    w.d().keys.erase(w.d().keys.begin(), w.d().keys.begin() + 2);
    // With one card left, each column's label stands for that card's own pick.
    for (const char* c : {"colour", "amount", "batch"}) w.click(c, kCentral);
    EXPECT_EQ(w.d().keys[0].def.columns, (std::vector<std::string>{"colour", "amount", "batch"}));
    EXPECT_TRUE(w.shows("3.batch", kCentral));
    w.click("amount", kCentral);
    // Unticking closes the gap, so batch moves from third to second.
    EXPECT_EQ(w.d().keys[0].def.columns, (std::vector<std::string>{"colour", "batch"}));
    EXPECT_TRUE(w.shows("2.batch", kCentral));

    // A foreign key on Oracle: no On update, no RESTRICT.
    w.d().dialect = w.t.dialect = Dialect::Oracle;
    w.click("Foreign Key", kCentral);
    // The unique key is the one item left, so the number is 1 + 1. Keys of all kinds are counted
    // together, not just foreign ones.
    EXPECT_EQ(w.d().keys.back().def.name, "ORDERS_FKEY2");
    EXPECT_TRUE(w.shows("On delete", kCentral));
    EXPECT_FALSE(w.shows("On update", kCentral));
    for (auto [dialect, want] : {std::pair{Dialect::Oracle, std::vector<std::string_view>{"NO ACTION", "CASCADE", "SET NULL"}},
                                 std::pair{Dialect::MsSql, std::vector<std::string_view>{"NO ACTION", "CASCADE", "SET NULL",
                                                                                          "SET DEFAULT"}},
                                 std::pair{Dialect::Postgres,
                                           std::vector<std::string_view>{"NO ACTION", "RESTRICT", "CASCADE", "SET NULL",
                                                                         "SET DEFAULT"}}})
        EXPECT_EQ(ddl::offered_actions(dialect), want) << int(dialect);

    // Foreign-key targets: the designed table first once named, no views, no twice.
    complete::Catalog cat;
    // orders is in the catalog with a column called old, so it can be told whether its columns
    // came from here or from the design. The view is there to be skipped.
    cat.tables = {{"public", "customers", {{"id", "int"}}, 'r'},
                  {"public", "orders", {{"old", "int"}}, 'r'},
                  {"public", "open_orders", {{"id", "int"}}, 'v'},
                  {"public", "totals", {{"n", "int"}}, 'm'}};
    Design t = Design::new_table(Dialect::Postgres, "public");
    auto names = [](const std::vector<ddl::RefTable>& v) {
        std::vector<std::string> out;
        for (auto& x : v) out.push_back(x.name);
        return out;
    };
    // The design has no name yet, so it can't be a target itself, and orders is just another table
    // from the catalog.
    EXPECT_EQ(names(fk_targets(t, &cat)), (std::vector<std::string>{"customers", "orders", "totals"}));
    t.name = "orders";
    auto targets = fk_targets(t, &cat);
    // The names now match, so the design takes the place of the catalog's entry and moves to the
    // front.
    EXPECT_EQ(names(targets), (std::vector<std::string>{"orders", "customers", "totals"}));
    EXPECT_EQ(targets[0].columns, t.column_names());
    // Without a catalog a table can still refer to itself.
    EXPECT_EQ(names(fk_targets(t, nullptr)), (std::vector<std::string>{"orders"}));
}

TEST(DesignerWindow, ReferencedTableChoiceAndExpressionIndexes) {
    complete::Catalog cat;
    cat.tables = {{"public", "customers", {{"cid", "int"}}, 'r'}, {"public", "vendors", {{"vid", "int"}}, 'r'}};
    Designer w;
    // The designer keeps a pointer, so the catalog is declared first and outlives it.
    w.catalog = &cat;
    w.t = TableDesigner::new_table("c1", "s", "public", Dialect::Postgres);
    w.d().name = "orders";
    // Starts with a finished reference, so the test can tell a kept column from an emptied one.
    w.d().keys = {{KeyDef{.name = "fk", .kind = db::KeyKind::Foreign, .columns = {"id"},
                          .ref_table = std::pair{"public", "customers"}, .ref_columns = {"cid"}}}};
    w.t.tab = Tab::Keys;
    EXPECT_TRUE(w.shows("Referenced columns", kCentral));
    // The same table again keeps the columns; another empties them.
    w.click("public.customers", kCentral);
    w.click("public.customers", "##Combo");
    EXPECT_EQ(w.d().keys[0].def.ref_columns, (std::vector<std::string>{"cid"}));
    w.click("public.customers", kCentral);
    // cid isn't a column of vendors, so keeping it would leave a key that can't be created.
    w.click("public.vendors", "##Combo");
    EXPECT_EQ(w.d().keys[0].def.ref_table, (std::pair<std::string, std::string>{"public", "vendors"}));
    EXPECT_TRUE(w.d().keys[0].def.ref_columns.empty());

    // An index over an expression shows its statement, not a picker.
    w.t.tab = Tab::Indexes;
    w.d().indexes = {{IndexDef{.name = "lower_name", .columns = {"lower(name)"},
                               .definition = "CREATE INDEX lower_name ON orders (lower(name))"}}};
    EXPECT_TRUE(w.shows("CREATE INDEX lower_name", kCentral));
    // The statement doesn't contain id, so finding it would mean that a column picker had been
    // drawn as well.
    EXPECT_FALSE(w.shows("id", kCentral));
}

}  // namespace
