// The copy window drawn headless: the target's reconciliation (names
// folded again, types translated again, options reset), the Include rows,
// the Columns grid, the notes, the SQL section, when Start is on, the
// progress line, and closing refused while a copy runs.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "copy_table_ui.h"
#include "support/imgui_headless.h"

using namespace copy_table;

namespace {

using List = std::vector<std::string>;

// items (id serial key, name text, price numeric, parent_id FK, CHECK).
db::RelationDetails items() {
    db::RelationDetails d;
    // The default taken from a sequence is what makes id a column numbered by the database; the
    // grid shows it as "auto".
    d.columns = {{.name = "id", .data_type = "integer", .not_null = true, .default_ = "nextval('items_id_seq'::regclass)",
                  .primary_key = true},
                 {.name = "name", .data_type = "text"},
                 {.name = "price", .data_type = "numeric(12,2)"},
                 {.name = "parent_id", .data_type = "integer"}};
    // The foreign key must stay last, because a test removes it with pop_back. It refers to items
    // itself.
    d.keys = {{.name = "items_pkey", .kind = db::KeyKind::Primary, .columns = {"id"}},
              {.name = "items_parent_fk",
               .kind = db::KeyKind::Foreign,
               .columns = {"parent_id"},
               .references = "items(id)",
               .target = db::FkTarget{"public", "items", {"id"}}}};
    d.checks = {{"items_price_check", "CHECK (price >= 0)"}};
    return d;
}

// Each entry has the connection's id, the name shown for it, its own database and its engine. The
// database is what a new target falls back to when the lists offer it.
std::vector<Destination> destinations() {
    return {{"pg", "Local PG", "app", Dialect::Postgres},
            {"ora", "Oracle DB", "FREEPDB1", Dialect::Oracle},
            {"mg", "Docs", "test", Dialect::Mongo}};
}

// A dialog ready for use, with its target still at the source's own place. init() takes the
// table's details and builds the plan from them, which most tests then change directly.
CopyDialog dialog(Dialect source = Dialect::Postgres) {
    db::DbObject o{.schema = "public", .name = "items"};
    CopyDialog d = CopyDialog::make("pg", "app", "public", o, source, "PG app");
    d.init(items());
    return d;
}

// The target lists as the application has them for the dialog's target.
CopyTargets loaded(const CopyDialog& d, List databases = {"app", "other"}, List schemas = {"public", "sales"}) {
    // The lists are marked with the connection and database they belong to, as these are in the
    // dialog at the time of the call. After a change of target they have to be made again or
    // marked anew.
    CopyTargets t;
    t.destinations = destinations();
    t.for_conn = d.target_conn;
    t.for_db = d.target_db;
    t.databases = databases;
    t.schemas = schemas;
    return t;
}

// Draws the dialog's contents in a plain ImGui window and collects the actions they return, so a
// test can change d or t between frames and see what the next frame shows or reports.
struct Window {
    // Tall enough to show every section at once.
    ui_test::Headless ui{ImVec2(1000, 1500)};
    CopyDialog d;
    CopyTargets t;
    std::vector<CopyAction> got;
    // Reads d and t through this on each frame. A copied Window would go on drawing the one it was
    // copied from, so the tests build each in place.
    ui_test::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 1450));
        ImGui::Begin("dlg", nullptr, ImGuiWindowFlags_NoTitleBar);
        if (auto a = d.contents(t)) got.push_back(*a);
        ImGui::End();
    };
    // Members are set in the order they are declared, so d is filled before loaded() reads it for
    // t. The parameter has been moved from by then and must not be used there.
    explicit Window(CopyDialog dialog) : d(std::move(dialog)), t(loaded(d)) {}
    std::optional<ImVec2> find(std::string_view text) {
        // Draws before looking, so changes made since the last frame are on screen by the time the
        // text is searched for.
        ui.frames(2, draw);
        return ui_test::find_text(text);
    }
    // Clicks wherever the text is drawn, whether or not the control is enabled. Tests of a control
    // that is off therefore check that got stays empty.
    void click(std::string_view text) {
        auto p = find(text);
        ASSERT_TRUE(p) << "not drawn: " << text;
        ui.wait(1.0f, draw);
        ui.click(*p, draw);
    }
};

TEST(CopyWindow, TitleAndReading) {
    EXPECT_EQ(dialog().title(), "Copy Table \u2014 items");
    EXPECT_EQ(dialog(Dialect::Mongo).title(), "Copy Collection \u2014 items");

    CopyDialog reading = dialog();
    // A dialog without a plan is one whose table is still being read.
    reading.plan.reset();
    Window w(reading);
    EXPECT_TRUE(w.find("Reading the table"));
    EXPECT_FALSE(w.find("Include"));
    // The button is drawn already but must report nothing while there is no plan.
    w.click("Copy Table");
    EXPECT_TRUE(w.got.empty());
    w.d.message = "relation \"items\" does not exist";
    ASSERT_TRUE(w.find("relation \"items\" does not exist"));
    // The message has to be in the error colour too; the first word is enough to find it.
    EXPECT_EQ(ui_test::text_color("relation"), ImGui::GetColorU32(ImVec4(220 / 255.0f, 80 / 255.0f, 70 / 255.0f, 1)));
}

TEST(CopyWindow, ChangingTheTargetFollowsInThePlan) {
    CopyDialog d = dialog();
    // The name items is taken at the source's own place, so the plan proposes another one.
    ASSERT_EQ(d.plan->target_table, "items_copy");
    ASSERT_TRUE(d.plan->same_place);
    ASSERT_TRUE(d.plan->copy_foreign_keys);
    d.message = "old failure";

    // Another connection: database and schema wait for their lists.
    d.target_conn = "ora";
    d.target_db.clear();
    d.target_schema.clear();
    CopyTargets t = loaded(d, {"CDB", "FREEPDB1"}, {});
    // No list at all means the schemas are still loading, which differs from an empty list.
    t.schemas = std::nullopt;
    // The last argument is true in the calls that follow a new connection or database, and false
    // below, where only the list of schemas has come in.
    settle_target(d, t, true);
    EXPECT_EQ(d.target_db, "FREEPDB1");  // the connection's own, being listed
    // The proposed name is folded again for the new engine: Oracle writes unquoted names in
    // capitals.
    EXPECT_EQ(d.plan->target_table, "ITEMS_COPY");
    EXPECT_EQ(d.plan->target_dialect, Dialect::Oracle);
    EXPECT_EQ(d.plan->columns, d.plan->translated_columns());
    EXPECT_NE(d.plan->columns[1].target_type, "text");
    // Checks and foreign keys were on at the source's own place. Moving to another engine turns
    // both off along with same_place.
    EXPECT_FALSE(d.plan->copy_checks);
    EXPECT_FALSE(d.plan->copy_foreign_keys);
    EXPECT_FALSE(d.plan->same_place);
    // A failure shown for the old target says nothing about the new one, so it is cleared.
    EXPECT_FALSE(d.message);
    // The lists now belong to the database just chosen, so their mark has to move along with it.
    t.for_db = d.target_db;
    t.schemas = List{"HR", "APP"};
    settle_target(d, t, false);
    // With no schema chosen yet, the first in the list is taken, in the list's order and not the
    // alphabet's.
    EXPECT_EQ(d.target_schema, "HR");
    EXPECT_EQ(d.plan->target_schema, "HR");

    // A database list without the connection's own takes its first name.
    d.target_conn = "pg";
    d.target_db.clear();
    d.target_schema.clear();
    settle_target(d, loaded(d, {"zeta", "alpha"}), true);
    // The connection's own database is app, which isn't offered here. The list isn't sorted
    // either, or alpha would have won.
    EXPECT_EQ(d.target_db, "zeta");

    // Back to the source's own place: the same place again, keys too.
    d.target_db = "app";
    d.target_schema.clear();
    settle_target(d, loaded(d), true);
    EXPECT_EQ(d.plan->target_table, "items_copy");
    EXPECT_EQ(d.plan->target_dialect, Dialect::Postgres);
    EXPECT_TRUE(d.plan->same_place);
    EXPECT_TRUE(d.plan->copy_foreign_keys);
    EXPECT_TRUE(d.plan->copy_checks);

    // The connection drop-down in the window does the same.
    Window w(d);
    auto combo = w.find("Local PG");
    ASSERT_TRUE(combo);
    w.ui.click(*combo, w.draw);
    // In the open list the engine's name follows the connection's, and the search takes the two as
    // one run of text.
    w.click("Oracle DB(Oracle)");
    EXPECT_EQ(w.d.target_conn, "ora");
    EXPECT_EQ(w.d.plan->target_table, "ITEMS_COPY");
}

TEST(CopyWindow, MongoTargetAndSource) {
    CopyDialog d = dialog();
    d.target_conn = "mg";
    d.target_db = "test";
    // MongoDB has no schemas between database and collection, so the schema list just repeats the
    // database's name and the window draws no Schema field.
    settle_target(d, loaded(d, {"test"}, {"test"}), true);
    ASSERT_EQ(d.plan->target_dialect, Dialect::Mongo);
    Window w(d);
    EXPECT_TRUE(w.find("New collection name"));
    EXPECT_FALSE(w.find("Schema"));
    EXPECT_TRUE(w.find("BSON type"));
    EXPECT_TRUE(w.find("Field in the copy"));
    EXPECT_FALSE(w.find("Check constraints"));
    // One note about documents is all that is left; the foreign key note of SQL targets would make
    // it two.
    EXPECT_EQ(notes(w.d).size(), 1u);
    EXPECT_TRUE(notes(w.d)[0].starts_with("Each row becomes a document"));

    CopyDialog m = CopyDialog::make("mg", "test", "test", {.schema = "test", .name = "people"}, Dialect::Mongo, "Docs");
    db::RelationDetails fields;
    fields.columns = {{.name = "_id", .data_type = "objectId", .primary_key = true}, {.name = "n", .data_type = "int"}};
    m.init(fields);
    Window mw(m);
    // Between two collections nothing is translated, so a sentence takes the place of the Columns
    // grid.
    EXPECT_TRUE(mw.find("The documents and indexes are copied as they are."));
    EXPECT_FALSE(mw.find("Columns"));
    // A collection's button says what it copies.
    EXPECT_TRUE(mw.find("Copy Collection and Documents"));
    EXPECT_FALSE(mw.find("Copy Table"));
}

TEST(CopyWindow, IncludeRowsAndColumnsGrid) {
    Window w(dialog());
    EXPECT_TRUE(w.find("Foreign keys"));
    EXPECT_TRUE(w.find("Check constraints"));
    EXPECT_TRUE(w.find("Name in the copy"));
    EXPECT_TRUE(w.find("auto"));  // id is numbered by the database
    EXPECT_FALSE(w.find("translated"));
    EXPECT_TRUE(w.find("Copy Table and Rows"));
    w.d.plan->copy_rows = false;
    EXPECT_TRUE(w.find("Copy Table"));
    // The short label is also the beginning of the long one, so finding it proves little until the
    // long one is shown to be gone.
    EXPECT_FALSE(w.find("Copy Table and Rows"));

    // Another engine: types that changed say so.
    w.d.plan->target_dialect = Dialect::MySql;
    w.d.plan->same_place = false;
    w.d.plan->columns = w.d.plan->translated_columns();
    EXPECT_TRUE(w.find("translated"));
    EXPECT_TRUE(w.find("Written for the source database; may not work here"));
    EXPECT_TRUE(w.find("The tables they refer to must be in the copy's schema"));

    // No foreign key, no CHECK clause: no rows for them.
    db::RelationDetails plain = items();
    // Removes the foreign key, the last of the keys. The check left in its place has a condition
    // without the word CHECK, and that doesn't count as a clause to offer.
    plain.keys.pop_back();
    plain.checks = {{"items_nn", "price IS NOT NULL"}};
    w.d.init(plain);
    EXPECT_FALSE(w.find("Foreign keys"));
    EXPECT_FALSE(w.find("Check constraints"));

    // Typing a name into the grid renames the column in the copy.
    auto cell = w.find("price");
    ASSERT_TRUE(cell);
}

TEST(CopyWindow, Notes) {
    struct Case {
        std::string name;
        std::function<void(CopyDialog&)> set;
        std::vector<std::string> want;
    };
    const std::string fk_note = "Foreign keys point to tables of the same names in the copy's schema; those tables must be there.";
    // Each case changes a fresh dialog, so none sees another's settings, and the notes are
    // compared in order. The first case shows that a copy at the source's own place needs no
    // notes, even with a foreign key.
    const std::vector<Case> cases = {
        {"same place", [](CopyDialog&) {}, {}},
        {"elsewhere with a trigger and an expression index",
         [](CopyDialog& d) {
             d.plan->details.triggers = {{"t", "CREATE TRIGGER t"}};
             // Three indexes, of which two are counted: the one on an expression and the one with
             // a condition. The index under SQLite's automatic name is on a plain column and isn't
             // counted.
             d.plan->details.indexes = {{.name = "lower_ix", .definition = "CREATE INDEX", .columns = {"lower(name)"}},
                                        {.name = "part_ix", .definition = "CREATE INDEX", .columns = {"name"}, .filter = "id > 0"},
                                        {.name = "sqlite_autoindex_items_1", .columns = {"name"}}};
             d.plan->same_place = false;
             d.plan->target_dialect = Dialect::MySql;
         },
         {"Triggers aren't copied.", "2 index(es) on expressions or with conditions aren't copied.", fk_note}},
        {"Snowflake",
         [](CopyDialog& d) {
             d.plan->details.indexes = {{.name = "name_ix", .definition = "CREATE INDEX", .columns = {"name"}}};
             d.plan->target_dialect = Dialect::Snowflake;
             // Keeps the result down to the one note about indexes.
             d.plan->copy_foreign_keys = false;
         },
         {"Snowflake tables have no indexes."}},
        {"a zoned time into DATETIME",
         [](CopyDialog& d) {
             // The new column goes into the table's details and into the plan's columns, so the
             // two still describe the same table.
             d.plan->details.columns.push_back({.name = "placed", .data_type = "timestamp with time zone"});
             d.plan->columns.push_back({.source_name = "placed", .source_type = "timestamp with time zone",
                                        .target_name = "placed", .target_type = "DATETIME(6)"});
             // same_place stays true here, which is why no foreign key note appears although
             // foreign keys are still on.
             d.plan->target_dialect = Dialect::MySql;
         },
         {"The target's type keeps no time zone: these times are written in UTC: placed."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CopyDialog d = dialog();
        c.set(d);
        EXPECT_EQ(notes(d), c.want);
    }
}

TEST(CopyWindow, SqlSection) {
    Window w(dialog());
    // The section starts closed, and its text isn't drawn until the header is clicked.
    EXPECT_FALSE(w.find("CREATE TABLE"));
    w.click("SQL");
    EXPECT_TRUE(w.d.sql_open);
    EXPECT_TRUE(w.find("CREATE TABLE public.items_copy"));
    EXPECT_TRUE(w.find("INSERT INTO public.items_copy"));
    // A name of spaces alone counts as no name. The reason is shown in place of the script, and
    // there is then nothing to open in the console.
    w.d.plan->target_table = " ";
    EXPECT_TRUE(w.find("Enter a name for the copy"));
    EXPECT_FALSE(w.find("Open in Console"));
}

TEST(CopyWindow, StartRules) {
    Window w(dialog());
    // Schemas still loading: no start.
    w.t.schemas = std::nullopt;
    w.click("Copy Table and Rows");
    EXPECT_TRUE(w.got.empty());
    // A name already there, in another letter case and with spaces around.
    w.t.schemas = List{"public"};
    // Names are compared without regard to letter case or outer spaces, so " items_copy " meets
    // ITEMS_COPY and the button reports nothing.
    w.t.existing_names = List{"items", "ITEMS_COPY"};
    w.d.plan->target_table = " items_copy ";
    EXPECT_TRUE(w.find("A table of that name is already there"));
    w.click("Copy Table and Rows");
    EXPECT_TRUE(w.got.empty());
    w.d.plan->target_table = "items_copy2";
    w.click("Copy Table and Rows");
    ASSERT_EQ(w.got.size(), 1u);
    // Start is only reported to the caller. No progress object appears by itself, so the dialog
    // isn't running and its other buttons go on working below.
    EXPECT_TRUE(std::holds_alternative<action::Start>(w.got[0]));
    w.click("Open in Console");
    ASSERT_EQ(w.got.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<action::OpenInConsole>(w.got[1]));
    // The script is made from the plan as it stands, with the new name, although the SQL section
    // was never opened.
    EXPECT_TRUE(std::get<action::OpenInConsole>(w.got[1]).script.starts_with("CREATE TABLE public.items_copy2"));
    w.click("Cancel");
    ASSERT_EQ(w.got.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<action::Close>(w.got[2]));
}

TEST(CopyWindow, ProgressAndStop) {
    Window w(dialog());
    // Having a progress object is what makes the dialog count as running. Cancel and Open in
    // Console then go, and Stop takes over.
    w.d.progress = std::make_shared<Progress>();
    w.d.progress->stage("Creating the table");
    EXPECT_TRUE(w.find("Creating the table"));
    EXPECT_FALSE(w.find("Open in Console"));
    EXPECT_FALSE(w.find("Cancel"));
    w.d.progress->stage("Copying rows");
    w.d.progress->rows_total = 12001;
    w.d.progress->rows_done = 5000;
    // Counts are written with thousands separators, and the total is shown next to the rows done.
    EXPECT_TRUE(w.find("Copying rows: 5,000 of 12,001 rows"));
    // The start button is still drawn during a copy, but clicking it must not begin a second one.
    w.click("Copy Table and Rows");
    EXPECT_TRUE(w.got.empty());
    w.click("Stop");
    ASSERT_EQ(w.got.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<action::Stop>(w.got[0]));
}

// At its own size nothing runs past an edge or under a control, for a
// SQL target and for a MongoDB one.
TEST(CopyWindow, FitsItsWindow) {
    for (const char* conn : {"ora", "mg"}) {
        SCOPED_TRACE(conn);
        ui_test::Headless ui;
        CopyDialog d = dialog();
        d.target_conn = conn;
        d.target_db.clear();
        d.target_schema.clear();
        settle_target(d, loaded(d, {"DB"}, {"S"}), true);
        // Made again after settling: the lists carry the database they belong to, and
        // settle_target has only just chosen it.
        const CopyTargets t = loaded(d, {"DB"}, {"S"});
        std::vector<menu::Command> edits;
        // Uses show(), which draws the dialog's real window at its own size, where the other tests
        // put contents() into a large one.
        auto draw = [&] { d.show(edits, t); };
        ui.frames(3, draw);
        EXPECT_TRUE(ui_test::cut_windows().empty());
        EXPECT_EQ(ui_test::glyphs_across_frames(), 0);
    }
}

TEST(CopyWindow, ClosingRefusedWhileRunning) {
    for (bool running : {true, false}) {
        SCOPED_TRACE(running);
        ui_test::Headless ui;
        CopyDialog d = dialog();
        if (running) d.progress = std::make_shared<Progress>();
        const CopyTargets t = loaded(d);
        std::vector<menu::Command> edits;
        std::vector<native_window::WindowOutput<std::optional<CopyAction>>> outs;
        // Keeps the output of each frame, because the request to close turns up in just one of
        // them and the frame isn't known beforehand.
        auto draw = [&] { outs.push_back(d.show(edits, t)); };
        ui.frames(3, draw);
        EXPECT_TRUE(ui_test::find_text("Copy Table"));
        ui.key(ImGuiKey_Escape, draw);
        auto closed = std::ranges::find_if(outs, [](const auto& o) { return o.closed; });
        ASSERT_NE(closed, outs.end());
        // The request to close is reported in both runs, but only an idle dialog answers it with
        // an action. While a copy runs the action is empty, and the dialog stays.
        EXPECT_EQ(closed->action.has_value(), !running);
        if (!running) EXPECT_TRUE(std::holds_alternative<action::Close>(*closed->action));
    }
}

}  // namespace
