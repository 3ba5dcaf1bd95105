// The explorer tree drawn in headless frames: what clicks on each level
// push, the filter, error rows, badges, dragging connections, object rows
// and their child groups, the sidebar's tabs and the clipping of big groups.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/action.h"
#include "app/app.h"
#include "app/explorer.h"
#include "app/explorer_panel.h"
#include "app/explorer_refs.h"
#include "app/sidebar.h"
#include "settings.h"
#include "support/app_harness.h"

namespace {

using app::Action;
using app::Host;
using config::Driver;
namespace act = app::action;
namespace ex = app::explorer;
using V = std::vector<std::string>;

// Leaves databases at its default, as for a connection that was never opened. Tests that need more
// assign the list, or a failure, themselves.
Host host(std::string id, Driver d, std::string name) {
    Host h;
    h.config.id = std::move(id);
    h.config.name = std::move(name);
    h.config.driver = d;
    h.config.database = "postgres";
    return h;
}

db::DbObject obj(std::string name, db::ObjKind kind = db::ObjKind::Table, std::string schema = "public") {
    return db::DbObject{.schema = std::move(schema), .name = std::move(name), .kind = kind};
}

// Wraps the groups in the shared pointer that the app's objects map stores for a loaded schema.
std::shared_ptr<db::SchemaObjects> groups(std::vector<db::ObjectGroup> g) {
    return std::make_shared<db::SchemaObjects>(std::move(g));
}

// A short text per action, for comparing what a click pushed.
std::string say(const Action& a) {
    // Types without a text of their own all become "other". They still take a place in the list,
    // so a comparison of a whole list notices an action that wasn't expected.
    return std::visit(
        [](auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, act::ToggleNode>) return "Toggle " + x.key;
            else if constexpr (std::is_same_v<T, act::SelectNode>) return "Select " + x.key;
            else if constexpr (std::is_same_v<T, act::Connect>) return "Connect " + x.connection;
            else if constexpr (std::is_same_v<T, act::LoadSchemas>) return "LoadSchemas " + x.database;
            else if constexpr (std::is_same_v<T, act::LoadObjects>) return "LoadObjects " + x.database + "/" + x.schema;
            else if constexpr (std::is_same_v<T, act::LoadDetails>) return "LoadDetails " + x.object.name;
            else if constexpr (std::is_same_v<T, act::MoveConnection>)
                return "Move " + x.connection + " " + std::to_string(x.to);
            else if constexpr (std::is_same_v<T, act::ChooseDatabases>) return "ChooseDatabases " + x.connection;
            else if constexpr (std::is_same_v<T, act::OpenTable>) return "OpenTable " + x.table;
            else if constexpr (std::is_same_v<T, act::ShowDdl>) return "ShowDdl " + x.object.name;
            else if constexpr (std::is_same_v<T, act::PickTable>) return "Pick " + x.table->table.name;
            else if constexpr (std::is_same_v<T, act::TogglePick>) return "TogglePick " + x.table->table.name;
            else if constexpr (std::is_same_v<T, act::CopyText>) return "Copy " + x.text;
            else return "other";
        },
        static_cast<const act::Variant&>(a));
}

// Draws the tree in a window of fixed size and gathers what it pushes. The explorer's actions are
// collected but not applied, so a click changes nothing in the app by itself, and each test sets
// the next state by hand. Members are built in the order written, so the environment and the frame
// driver exist before the app.
struct Tree : ::testing::Test {
    app_test::Env env;
    ui_test::Headless ui{ImVec2(420, 600)};
    app::QuilvaneApp a{std::make_shared<app::Context>()};
    std::vector<Action> pushed;
    ex::RowLog log;
    bool sidebar = false;
    // The row log is emptied at the start of each frame and describes the latest one only. The
    // pushed actions aren't emptied here; they pile up over frames until said() or a clear.
    ui_test::Draw draw = [this] {
        log.rows.clear();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 600));
        ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration);
        // With the sidebar on, the app draws the panel and nothing is added to pushed. Those tests
        // look at the app's state instead.
        if (sidebar) app::sidebar_ui(a);
        else ex::explorer_panel(a, pushed);
        ImGui::End();
    };

    // The log is reached through a global pointer, so the destructor sets it back to null.
    // Otherwise drawing in a later test could write to a destroyed fixture.
    Tree() { ex::row_log = &log; }
    ~Tree() override { ex::row_log = nullptr; }

    // Draws a frame and then looks the row up. The reference is into the log, which the next frame
    // clears, so a caller that draws again has to copy the row first.
    const ex::RowLog::Row& row(std::string_view label) {
        ui.frame(draw);
        const auto* r = log.find(label);
        if (!r) {
            ADD_FAILURE() << "no row " << label;
            static ex::RowLog::Row none;
            return none;
        }
        return *r;
    }
    bool shows(std::string_view label) {
        ui.frame(draw);
        return log.find(label) != nullptr;
    }
    // Returns the actions gathered so far and empties the list, so a second call reports only what
    // came after the first.
    V said() {
        V out;
        for (auto& p : pushed) out.push_back(say(p));
        pushed.clear();
        return out;
    }
    // A click on the label (or the triangle), and what it pushed.
    V click(std::string_view label, bool triangle = false) {
        // A copy, because the waiting below draws more frames and rebuilds the log.
        auto r = row(label);
        pushed.clear();
        ui.wait(0.5f, draw);  // not a double click of an earlier one
        // Cleared again after the wait: frames drawn without any click can push actions too, such
        // as the loader of an open schema whose objects are missing.
        pushed.clear();
        ui.click(triangle ? r.triangle_center : r.label_center, draw);
        return said();
    }
    // Rows drawn this frame, as "depth label hint".
    V rows() {
        ui.frame(draw);
        V out;
        for (auto& r : log.rows)
            out.push_back(std::to_string(r.depth) + " " + r.label + (r.hint.empty() ? "" : " " + r.hint));
        return out;
    }
};

TEST_F(Tree, EachLevelPushesItsLoaderOnlyWhenItsEntryIsMissing) {
    a.hosts = {host("pg", Driver::Postgres, "Shop")};
    // Never connected: a click selects and connects rather than toggles.
    EXPECT_EQ(click("Shop"), (V{"Select h:pg", "Connect pg"}));
    // A failure is a known state, so a click now toggles the row to show the error instead of
    // connecting. The message row cuts the text at the line break, including the carriage return.
    a.hosts[0].databases = app::Failed{"could not connect\r\nsecond line"};
    EXPECT_EQ(click("Shop"), (V{"Select h:pg", "Toggle h:pg"}));
    a.expanded.insert("h:pg");
    EXPECT_TRUE(shows("⚠ could not connect"));

    a.hosts[0].databases = std::vector<std::string>{"postgres", "sales"};
    // This is the database named in the connection's config, which is what earns it the "default"
    // hint.
    EXPECT_EQ(row("postgres").hint, "default");
    // The triangle toggles without selecting. The loader is pushed along with it because there is
    // no entry for the schemas of sales yet.
    EXPECT_EQ(click("sales", true), (V{"Toggle h:pg/d:sales", "LoadSchemas sales"}));
    a.expanded.insert("h:pg/d:sales");
    // With this entry in place the next click on sales only selects and toggles.
    a.schemas[{"pg", "sales"}] = std::vector<std::string>{"public"};
    EXPECT_EQ(click("sales"), (V{"Select h:pg/d:sales", "Toggle h:pg/d:sales"}));
    EXPECT_EQ(click("public"), (V{"Select h:pg/d:sales/s:public", "Toggle h:pg/d:sales/s:public",
                                  "LoadObjects sales/public"}));

    // An open schema whose objects were forgotten asks for them by itself.
    a.expanded.insert("h:pg/d:sales/s:public");
    pushed.clear();
    // No click here: merely drawing the open schema asks for its objects.
    ui.frame(draw);
    EXPECT_EQ(said(), (V{"LoadObjects sales/public"}));
    // A loading entry counts as present. Without that, the tree would push the same request on
    // every frame until the answer came.
    a.objects[{"pg", "sales", "public"}] = app::Loading{};
    ui.frame(draw);
    EXPECT_EQ(said(), V{});
}

// An error row's hover text holds the whole message, wrapped within the
// screen: what to do at its end can be read.
TEST_F(Tree, ErrorHoverTextWrapsWithinTheScreen) {
    a.hosts = {host("pg", Driver::Postgres, "Shop")};
    a.hosts[0].databases = app::Failed{
        "SSH: bastion.example.com's host key has changed (now SHA256:3f9a0c6e1b2d4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9); it "
        "doesn't match line 12 of ~/.ssh/known_hosts. If the server was rebuilt, remove that line and try again."};
    a.expanded.insert("h:pg");
    // The message has no line break, so the row's label is the whole text even though the panel is
    // too narrow to show it.
    ASSERT_TRUE(shows("\u26A0 SSH: bastion.example.com's host key has changed (now "
                      "SHA256:3f9a0c6e1b2d4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9); it doesn't match line 12 of "
                      "~/.ssh/known_hosts. If the server was rebuilt, remove that line and try again."));
    const auto at = ui_test::find_text("SSH:", "side");
    ASSERT_TRUE(at);
    ui.move(*at, draw);
    // The mouse must rest on the row while more frames are drawn before the hover text is there to
    // read.
    ui.frames(2, draw);
    // The words are run together because the text is read back without spaces. Finding the end of
    // the message shows that it wasn't cut off.
    EXPECT_NE(ui_test::tooltip_text().find("removethatlineandtryagain."), std::string::npos) << ui_test::tooltip_text();
    // Goes through ImGui's internal window list, where windows of earlier frames can remain, hence
    // the check for active ones. A right edge beyond the display width would mean that the text
    // wasn't wrapped.
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip)) {
            EXPECT_LE(w->Rect().Max.x, ImGui::GetIO().DisplaySize.x) << "the hover text runs past the screen";
        }
    }
}

// An ODBC connection's hover text names its source from the connection
// string, never a password nor the defaults of other engines.
TEST(TreeHover, OdbcNamesItsSource) {
    config::ConnectionConfig c;
    c.driver = Driver::Odbc;
    // The braces hold a value that has a semicolon in it. Splitting at every semicolon would leave
    // "x}" as a part of its own, and a piece of the password could then show. The user name is
    // left out as well.
    c.odbc_connection_string = "DSN=sales;UID=ann;PWD={s3cret;x}";
    EXPECT_EQ(ex::host_hover(c), "ODBC · DSN=sales");
    // Here the braces are removed from the driver's value, and the password key is recognised
    // although it is written "Pwd" and not "PWD".
    c.odbc_connection_string = "Driver={PostgreSQL Unicode};Server=db1;Database=shop;Pwd=s3cret";
    EXPECT_EQ(ex::host_hover(c), "ODBC · Driver=PostgreSQL Unicode · Server=db1 · Database=shop");
}

TEST_F(Tree, FilterGroupsAndEmptySchemas) {
    a.hosts = {host("pg", Driver::Postgres, "Shop")};
    a.hosts[0].databases = std::vector<std::string>{"sales"};
    a.schemas[{"pg", "sales"}] = std::vector<std::string>{"public", "fresh"};
    a.objects[{"pg", "sales", "public"}] =
        groups({{"tables", {obj("orders"), obj("CUSTOMER_ORDERS"), obj("users")}}, {"views", {obj("v_orders")}}});
    // All groups are loaded but empty. The schema then shows a single "empty" row in place of
    // three groups with nothing in them.
    a.objects[{"pg", "sales", "fresh"}] = groups({{"tables", {}}, {"views", {}}, {"functions", {}}});
    a.expanded = {"h:pg", "h:pg/d:sales", "h:pg/d:sales/s:public", "h:pg/d:sales/s:fresh"};

    // "tables" starts open, other groups closed; the hint counts matches.
    EXPECT_EQ(rows(), (V{"0 Shop", "1 sales", "2 public", "3 tables 3", "4 orders", "4 CUSTOMER_ORDERS", "4 users",
                         "3 views 1", "2 fresh", "0 empty"}));
    // The spaces around the filter are ignored and so is case: "Ord" finds orders and
    // CUSTOMER_ORDERS but not users, so the hint drops from 3 to 2. The closed views group still
    // counts its match. The empty schema now says "no matches" instead of "empty".
    a.explorer_filter = "  Ord ";
    EXPECT_EQ(rows(), (V{"0 Shop", "1 sales", "2 public", "3 tables 2", "4 orders", "4 CUSTOMER_ORDERS", "3 views 1",
                         "2 fresh", "0 no matches"}));
    a.explorer_filter = "zzz";
    EXPECT_TRUE(shows("no matches"));
    EXPECT_FALSE(shows("tables"));
    a.explorer_filter.clear();

    // Closing "tables" puts its key into the open set.
    EXPECT_EQ(click("tables"), (V{"Toggle h:pg/d:sales/s:public/g:tables"}));
}

TEST_F(Tree, BadgesAndShownDatabases) {
    a.hosts = {host("pg", Driver::Postgres, "Shop")};
    a.hosts[0].databases = std::vector<std::string>{"a", "b", "c", "d", "e"};
    a.hosts[0].config.explorer_databases = {"b", "d"};
    a.expanded = {"h:pg"};
    // Copied because rows() draws again before the badge's position is used.
    auto r = row("Shop");
    EXPECT_EQ(rows(), (V{"0 Shop", "1 b", "1 d"}));
    pushed.clear();
    ui.click(r.badge_center, draw);
    EXPECT_EQ(said(), (V{"ChooseDatabases pg"}));
    EXPECT_EQ(*ex::host_badge(a, a.hosts[0]), (std::pair<std::string, std::string>{"(2 of 5)",
                                                                                   "Choose the databases to show"}));
    // "gone" isn't among the five loaded databases, so the badge counts 1 and not 2.
    a.hosts[0].config.explorer_databases = {"b", "gone"};
    EXPECT_EQ(ex::host_badge(a, a.hosts[0])->first, "(1 of 5)");
    // An empty choice means that everything is shown, so there is no badge at all.
    a.hosts[0].config.explorer_databases.clear();
    EXPECT_FALSE(ex::host_badge(a, a.hosts[0]));

    // Oracle counts the schemas of its database against its chosen schemas.
    a.hosts.push_back(host("o", Driver::Oracle, "Ora"));
    a.hosts[1].databases = std::vector<std::string>{"ORCL"};
    a.schemas[{"o", "ORCL"}] = std::vector<std::string>{"SCOTT", "HR", "APP"};
    // Two of the three schemas loaded for ORCL are chosen. The badge counts schemas here, although
    // the connection has a database list as well.
    a.hosts[1].config.explorer_schemas = {"SCOTT", "HR"};
    EXPECT_EQ(*ex::host_badge(a, a.hosts[1]), (std::pair<std::string, std::string>{"(2 of 3)",
                                                                                   "Choose the schemas to show"}));
}

TEST_F(Tree, EmbeddedAndSchemalessEnginesSkipALevel) {
    a.hosts = {host("lite", Driver::Sqlite, "Lite"), host("my", Driver::MySql, "My")};
    a.hosts[0].databases = std::vector<std::string>{"main"};
    // The SQLite database row is left out and its schemas move up to depth 1.
    a.schemas[{"lite", "main"}] = std::vector<std::string>{"main", "temp"};
    a.hosts[1].databases = std::vector<std::string>{"shop"};
    // MySQL skips the schema row instead: the groups lie right under the database, and the objects
    // are stored with the database name as the schema.
    a.objects[{"my", "shop", "shop"}] = groups({{"tables", {obj("items", db::ObjKind::Table, "shop")}}});
    a.expanded = {"h:lite", "h:my", "h:my/d:shop"};
    EXPECT_EQ(rows(), (V{"0 Lite", "1 main", "1 temp", "0 My", "1 shop", "2 tables 1", "3 items"}));
}

TEST_F(Tree, DraggingAConnectionMovesIt) {
    a.hosts.clear();
    for (int i = 0; i < 5; ++i) a.hosts.push_back(host("c" + std::to_string(i), Driver::Postgres, "C" + std::to_string(i)));
    // The target is a gap between rows, as in MoveConnection. Above the centre of C0 gives gap 0,
    // below the centre of C4 gives gap 5, and 60 pixels further down, in the empty part of the
    // tree, still gives 5.
    struct Case {
        const char* to_label;
        float dy;  // from the target row's centre
        std::size_t want;
    };
    for (auto [label, dy, want] : {Case{"C0", -4, 0}, Case{"C4", 4, 5}, Case{"C4", 60, 5}}) {
        auto from = row("C2").label_center;
        auto to = row(label).label_center;
        to.y += dy;
        pushed.clear();
        ui.drag(from, to, draw);
        EXPECT_EQ(said(), (V{"Move c2 " + std::to_string(want)})) << label << " " << dy;
        // ImGui keeps the payload for a moment after the release, so a few frames pass before
        // checking that the drag has really ended.
        ui.frames(2, draw);
        EXPECT_EQ(ImGui::GetDragDropPayload(), nullptr);
    }
    // Dropped outside the tree: nothing.
    pushed.clear();
    // The point is outside the window of 420 by 600, so no row and no empty tree area can take the
    // drop.
    ui.drag(row("C2").label_center, ImVec2(600, 700), draw);
    EXPECT_EQ(said(), V{});
}

TEST_F(Tree, OnlyLocalShowsTheEmptyState) {
    // The built-in connection alone still counts as having none, so the note is shown next to it.
    // Adding any other connection removes it.
    a.hosts = {host("local", Driver::DuckDb, "Local")};
    EXPECT_TRUE(shows("No connections yet"));
    a.hosts.push_back(host("pg", Driver::Postgres, "Shop"));
    EXPECT_FALSE(shows("No connections yet"));
}

// A connection opened down to one schema with five kinds of groups. Each group except "tables"
// needs its key in the expanded set, because "tables" is open without one.
struct Objects : Tree {
    Objects() {
        a.hosts = {host("pg", Driver::Postgres, "Shop")};
        a.hosts[0].databases = std::vector<std::string>{"sales"};
        a.schemas[{"pg", "sales"}] = std::vector<std::string>{"public"};
        auto f = obj("f", db::ObjKind::Function);
        // The detail is appended to the name, so the row is labelled "f(a integer)" and the tests
        // must look for that.
        f.detail = "(a integer)";
        a.objects[{"pg", "sales", "public"}] =
            groups({{"tables", {obj("orders"), obj("empty_t")}},
                    {"views", {obj("v", db::ObjKind::View)}},
                    {"materialized views", {obj("mv", db::ObjKind::MatView)}},
                    {"sequences", {obj("seq", db::ObjKind::Sequence)}},
                    {"functions", {f}}});
        a.expanded = {"h:pg", "h:pg/d:sales", "h:pg/d:sales/s:public", "h:pg/d:sales/s:public/g:views",
                      "h:pg/d:sales/s:public/g:materialized views", "h:pg/d:sales/s:public/g:sequences",
                      "h:pg/d:sales/s:public/g:functions"};
    }
    std::string key(const std::string& name, db::ObjKind k = db::ObjKind::Table) {
        return ex::object_key("pg", "sales", "public", obj(name, k).id());
    }
    // Stores the details under the object's id and opens its row. Both are needed: an open row
    // without an entry would have no child groups to draw, and details of a closed row stay
    // hidden.
    void details(const std::string& name, db::ObjKind k, db::RelationDetails d) {
        a.details[{"pg", "sales", obj(name, k).id().to_string()}] = std::make_shared<db::RelationDetails>(std::move(d));
        a.expanded.insert(key(name, k));
    }
};

TEST_F(Objects, ClicksOnObjectRows) {
    // Copied, as the clicks below redraw the log before the position is used for the double click.
    auto fn = row("f(a integer)");
    EXPECT_FALSE(fn.expandable);
    EXPECT_EQ(fn.hint, "");
    EXPECT_EQ(click("f(a integer)"), (V{"Select " + key("f", db::ObjKind::Function)}));
    ui.wait(0.5f, draw);
    pushed.clear();
    ui.double_click(fn.label_center, draw);
    auto got = said();
    // A double click is made of single clicks that push their own actions, so the test looks for
    // ShowDdl anywhere in the list.
    EXPECT_NE(std::ranges::find(got, "ShowDdl f"), got.end());

    EXPECT_EQ(click("v"), (V{"Select " + key("v", db::ObjKind::View), "Pick v", "OpenTable v"}));
    // With Ctrl held, a click on a view changes the picks and neither selects nor opens it. A
    // sequence can't be picked, so there Ctrl makes no difference. The key stays down until it is
    // reset below.
    ui.io().KeyCtrl = true;
    EXPECT_EQ(click("v"), (V{"TogglePick v"}));
    EXPECT_EQ(click("seq"), (V{"Select " + key("seq", db::ObjKind::Sequence)}));
    ui.io().KeyCtrl = false;

    EXPECT_EQ(click("orders", true), (V{"Toggle " + key("orders"), "LoadDetails orders"}));
    a.expanded.insert(key("orders"));
    // A failure counts as an entry, so neither closing nor reopening the row asks for the details
    // again. The error row shows just the first line of the message.
    a.details[{"pg", "sales", obj("orders").id().to_string()}] = app::Failed{"permission denied\nDETAIL: x"};
    EXPECT_EQ(click("orders", true), (V{"Toggle " + key("orders")}));
    EXPECT_TRUE(shows("⚠ permission denied"));
    a.expanded.erase(key("orders"));
    EXPECT_EQ(click("orders", true), (V{"Toggle " + key("orders")}));

    // A picked table is drawn selected; picks are kept by the actions.
    auto view = obj("v", db::ObjKind::View);
    // These actions are applied to the app for real. Picking v and toggling orders gives two
    // picks. Toggling v again goes through a newly made reference and still removes it, so picks
    // are matched by contents and orders is left.
    a.apply(act::PickTable{std::make_shared<compare::TableRef>(ex::table_ref(a.hosts[0], "sales", "public", view))});
    a.apply(act::TogglePick{std::make_shared<compare::TableRef>(ex::table_ref(a.hosts[0], "sales", "public", obj("orders")))});
    ASSERT_EQ(a.picks.size(), 2u);
    a.apply(act::TogglePick{std::make_shared<compare::TableRef>(ex::table_ref(a.hosts[0], "sales", "public", view))});
    ASSERT_EQ(a.picks.size(), 1u);
    EXPECT_EQ(a.picks[0]->label, "Shop › sales › public.orders");
}

TEST_F(Objects, ChildGroupsFollowTheKind) {
    db::RelationDetails d;
    // The primary key is placed second and the names are out of alphabetical order, so the
    // expected rows show which ordering was used.
    d.columns = {{.name = "b", .data_type = "text"},
                 {.name = "id", .data_type = "integer", .not_null = true, .primary_key = true},
                 {.name = "A", .data_type = "numeric"}};
    d.indexes = {{.name = "orders_pkey", .columns = {"id"}, .primary = true}};
    d.checks = {{"positive", "CHECK (id > 0)"}};
    details("orders", db::ObjKind::Table, d);
    details("empty_t", db::ObjKind::Table, db::RelationDetails{});
    // Replaces the fixture's objects with fewer groups, to keep the expected list to the kinds
    // that have child groups.
    a.objects[{"pg", "sales", "public"}] = groups({{"tables", {obj("orders"), obj("empty_t")}},
                                                   {"views", {obj("v", db::ObjKind::View)}},
                                                   {"materialized views", {obj("mv", db::ObjKind::MatView)}}});
    details("v", db::ObjKind::View, d);
    details("mv", db::ObjKind::MatView, db::RelationDetails{});
    std::string ok = key("orders");
    // Columns are open from the start, but keys are not. Opening the keys group, which has nothing
    // in it, shows its "none" row.
    a.expanded.insert(ok + "/keys");
    // Natural keeps the order given, b, id, A, and the second setting then moves the key to the
    // front, which gives id, b, A.
    a.settings->data.column_order = settings::ColumnOrder::Natural;
    a.settings->data.primary_key_first = true;
    // The table has columns, keys and indexes, the plain view has no keys or indexes, and the
    // materialized view has no keys. The view was given the same details as orders, so its index
    // is left out because of its kind. The constraints row is missing for empty_t, which has no
    // checks.
    EXPECT_EQ(rows(), (V{"0 Shop", "1 sales", "2 public", "3 tables 2", "4 orders", "5 columns 3", "6 id integer not null",
                         "6 b text", "6 A numeric", "5 keys 0", "0 none", "5 indexes 1", "5 constraints 1",
                         "4 empty_t", "5 columns 0", "5 keys 0", "5 indexes 0", "3 views 1", "4 v", "5 columns 3",
                         "6 id integer not null", "6 b text", "6 A numeric", "5 constraints 1",
                         "3 materialized views 1", "4 mv", "5 columns 0", "5 indexes 0"}));
    // Clicking "columns" closes it and records that.
    EXPECT_EQ(click("columns"), (V{"Toggle " + ok + "/columns"}));
    ui.wait(0.5f, draw);
    pushed.clear();
    ui.double_click(row("b").label_center, draw);
    // The single clicks within the double click may push actions first, so only the last one is
    // compared.
    EXPECT_EQ(said().back(), "Copy b");
}

TEST(ObjectRows, TextsAndColumnOrder) {
    std::vector<db::ColumnInfo> cols = {{.name = "b"}, {.name = "id", .primary_key = true}, {.name = "A"}};
    auto names = [](const std::vector<const db::ColumnInfo*>& v) {
        V out;
        for (auto* c : v) out.push_back(c->name);
        return out;
    };
    // The first flag sorts by name and the second puts primary keys ahead of the rest. With both
    // off the front, as in the third call, id takes its place in the alphabet.
    EXPECT_EQ(names(ex::ordered_columns(cols, true, true)), (V{"id", "A", "b"}));
    EXPECT_EQ(names(ex::ordered_columns(cols, false, true)), (V{"id", "b", "A"}));
    EXPECT_EQ(names(ex::ordered_columns(cols, true, false)), (V{"A", "b", "id"}));

    db::ColumnInfo amount{.name = "amount", .data_type = "numeric", .not_null = true, .default_ = "0",
                          .comment = "in cents"};
    EXPECT_EQ(ex::column_hint(amount), "numeric not null");
    // The hover text adds what the hint leaves out: the default on its own line, then the comment
    // after an empty line.
    EXPECT_EQ(ex::column_hover(amount), "amount numeric\ndefault 0\n\nin cents");

    struct Index {
        db::IndexInfo ix;
        std::string want;
    };
    // The hint is put together from the parts that exist, so an index with no columns listed shows
    // the word "unique" and no empty brackets.
    for (auto& [ix, want] : {Index{{.name = "u", .unique = true}, "unique"},
                             Index{{.name = "i", .columns = {"a", "b"}}, "(a, b)"},
                             Index{{.name = "p", .columns = {"id"}, .primary = true}, "PK (id)"}})
        EXPECT_EQ(ex::index_hint(ix), want);
    // With no target known, the arrow is still drawn with a question mark, so the key can be
    // recognised as a foreign one.
    EXPECT_EQ(ex::key_hint({.name = "fk", .kind = db::KeyKind::Foreign, .columns = {"a", "b"}}), "(a, b) → ?");
    EXPECT_EQ(ex::key_hint({.name = "fk", .kind = db::KeyKind::Foreign, .columns = {"c"}, .references = "t(id)"}),
              "(c) → t(id)");
    EXPECT_EQ(ex::key_hint({.name = "pk", .kind = db::KeyKind::Primary, .columns = {"id"}}), "PK (id)");

    Host lite = host("l", Driver::Sqlite, "Lite");
    // SQLite has no database row in the tree, and its label leaves the database out too. A
    // Postgres label has one more part, as in "Shop › sales › public.orders".
    EXPECT_EQ(ex::table_ref(lite, "main", "main", obj("orders", db::ObjKind::Table, "main")).label,
              "Lite › main.orders");
    EXPECT_EQ(ex::first_line("one\r\ntwo"), "one");
    EXPECT_EQ(ex::first_line("only"), "only");
}

TEST_F(Tree, SidebarTabsSwitchPanelsAndKeepTheTree) {
    // From here on the whole sidebar is drawn, and a click on a tab changes the app directly. The
    // checks therefore read a.sidebar and not the pushed actions.
    sidebar = true;
    a.hosts = {host("pg", Driver::Postgres, "Shop")};
    a.hosts[0].databases = std::vector<std::string>{"sales"};
    a.expanded = {"h:pg"};
    EXPECT_TRUE(shows("sales"));
    ui.click(row("📑 Saved Queries").label_center, draw);
    EXPECT_EQ(a.sidebar, app::Sidebar::Saved);
    EXPECT_FALSE(shows("sales"));
    // Clicking the tab that is already active must not switch back to the tree.
    ui.click(row("📑 Saved Queries").label_center, draw);
    EXPECT_EQ(a.sidebar, app::Sidebar::Saved);
    ui.click(row("🗄 Databases").label_center, draw);
    EXPECT_EQ(a.sidebar, app::Sidebar::Explorer);
    // The open connection was not closed by the visit to the other tab, so its database shows
    // again without a click.
    EXPECT_TRUE(shows("sales"));
}

TEST_F(Tree, ABigGroupDrawsOnlyTheRowsInView) {
    a.hosts = {host("lite", Driver::Sqlite, "Lite")};
    a.hosts[0].databases = std::vector<std::string>{"main"};
    a.schemas[{"lite", "main"}] = std::vector<std::string>{"main"};
    std::vector<db::DbObject> many;
    for (int i = 0; i < 20000; ++i) many.push_back(obj("t" + std::to_string(i), db::ObjKind::Table, "main"));
    a.objects[{"lite", "main", "main"}] = groups({{"tables", many}});
    // The key still contains the database part, although SQLite draws no row for that level.
    a.expanded = {"h:lite", "h:lite/d:main/s:main"};
    ui.frame(draw);
    EXPECT_TRUE(shows("t0"));
    // The bound is loose on purpose-free grounds of height: a window 600 pixels tall has room for
    // only a few dozen rows, while drawing all of them would log over 20000.
    EXPECT_LT(log.rows.size(), 60u);
    EXPECT_FALSE(log.find("t19999"));
    // The skipped rows still take their room: scrolled to the end, the last shows.
    ui.scroll(ImVec2(200, 300), -100000, draw);
    EXPECT_TRUE(shows("t19999"));
    EXPECT_FALSE(shows("t0"));
    EXPECT_LT(log.rows.size(), 60u);
}

TEST_F(Tree, FilesDraggedOverShowTheDropNoteUntilTheyLeave) {
    a.hosts = {host("local", Driver::DuckDb, "Local")};
    const char* first = "Drop CSV, Parquet or JSON files";
    const char* second = "to query them in Local";
    ui.frame(draw);
    EXPECT_FALSE(ui_test::find_text(first, "side"));

    // The flag is set on the context that the app was built with, which stands in for files being
    // dragged over the window.
    a.context()->set_files_dragged_over(true);
    ui.frame(draw);
    auto top = ui_test::find_text(first, "side");
    auto bottom = ui_test::find_text(second, "side");
    ASSERT_TRUE(top && bottom);
    // Two lines, each centred in the panel (the window less its padding).
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    // Half of the window's width of 420. The tolerance allows for positions rounded to pixels.
    EXPECT_NEAR(top->x, 210, 1.5f);
    EXPECT_NEAR(bottom->x, 210, 1.5f);
    EXPECT_LT(top->y, bottom->y);
    // The middle of the two lines must be the middle of the padded area. The padding cancels out:
    // with 8 it is 8 + 584 / 2 = 300, half of the window's height.
    EXPECT_NEAR((top->y + bottom->y) / 2, pad.y + (600 - 2 * pad.y) / 2, 1.5f);
    EXPECT_EQ(ui_test::text_color(first, "side"), ImGui::GetColorU32(ImGuiCol_Text));
    // Over the tree: drawn by the tree's own window, after its rows.
    EXPECT_TRUE(ui_test::find_text(first, "side/"));

    // The note must vanish with the next frame once the flag is off, without any drop having taken
    // place.
    a.context()->set_files_dragged_over(false);
    ui.frame(draw);
    EXPECT_FALSE(ui_test::find_text(first, "side"));
    EXPECT_FALSE(ui_test::find_text(second, "side"));
}

}  // namespace
