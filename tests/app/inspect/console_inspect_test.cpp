// The console side of the inspections in headless frames that draw the
// editor themselves, as the console's editor frame does: marks before the
// editor, the tooltip, F2 and the rename dialog after it, and Expand Stars.
#include "app/console_inspect.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/console.h"
#include "inspect/inspect.h"
#include "settings.h"
#include "support/app_harness.h"

namespace {

using namespace app;

// Builds a fresh object on each call, which the re-analysis test relies on: equal contents in a
// new object still count as a changed catalog. Tests depend on these exact columns: t has a and b,
// orders has id and total.
std::shared_ptr<const complete::Catalog> catalog(Dialect d = Dialect::Postgres) {
    auto c = std::make_shared<complete::Catalog>();
    c->dialect = d;
    c->schemas = {"public"};
    c->search_path = {"public"};
    c->tables.push_back({"public", "t", {{"a", "int"}, {"b", "int"}}, 'r'});
    c->tables.push_back({"public", "orders", {{"id", "int"}, {"total", "int"}}, 'r'});
    return c;
}

// One console tab with its own app, drawn a frame at a time. The text lives in two places, the
// tab's editor string and the editor's state, so a test that calls set_text and then reads the tab
// must set both or draw a frame that copies it over.
struct Console {
    // Members are built in this order and destroyed in reverse, so the environment and the
    // headless UI are in place before the app and outlast it.
    app_test::Env env;
    ui_test::Headless ui;
    QuilvaneApp app{std::make_shared<Context>()};
    std::size_t tab = 0;
    std::string id;
    // What the latest draw produced; tests read these after a frame, so they are stale until one
    // has been drawn.
    editor::Marks marks;
    editor::Output out;
    bool menu_open = false, tooltip = false;

    explicit Console(const std::string& text, config::Driver driver = config::Driver::Postgres) {
        config::ConnectionConfig c;
        c.id = "c1";
        c.driver = driver;
        c.database = "db";
        app.hosts.push_back(Host{c});
        // The key must match the connection id and database given to new_tab below. Every driver
        // but MariaDb gets a Postgres catalog, MongoDb included.
        app.catalogs[{"c1", "db"}] = std::shared_ptr<const complete::Catalog>(
            catalog(driver == config::Driver::MariaDb ? Dialect::MySql : Dialect::Postgres));
        tab = app.new_tab("c1", "db", "c", text);
        id = console::editor_id(app.tabs[tab].id);
        editor::state(id).set_text(text);
    }
    // The editor's state is kept by id outside this struct, so it has to be dropped here or it
    // would outlive the tab.
    ~Console() { editor::forget(id); }

    QueryTab& t() { return app.tabs[tab]; }
    editor::State& st() { return editor::state(id); }

    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 500));
        ImGui::Begin("console");
        editor::Options o;
        o.language = editor::Language::Sql;
        // The marks are needed by show, and inspect_after needs what show returns, so these steps
        // can't change places.
        o.marks = console::inspect_before(app, tab, st());
        marks = o.marks;
        out = editor::show(st(), id, o);
        if (out.changed) t().editor = st().text();
        console::inspect_after(app, tab, st(), out);
        // Popup ids are hashed with the current window's id, so this has to be asked before End.
        menu_open = ImGui::IsPopupOpen(("##inspect_menu" + std::to_string(t().id)).c_str());
        ImGui::End();
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        // ImGui keeps a tooltip's window after it is hidden, so finding it isn't enough: Active
        // says whether it was drawn in this frame. The pointer is null until a first tooltip has
        // been shown.
        tooltip = tip && tip->Active;
    }
    void frame() {
        ui.frame([&] { draw(); });
    }
    // The pointer over the character at `at` (the caret is moved there to find it).
    ImVec2 point_at(std::size_t at) {
        st().set_cursor({at, at});
        frame();
        // The caret stands at the left edge of the character, so three pixels to the right and
        // half the line's height down lands on the character itself.
        return ImVec2(out.caret.x0 + 3, (out.caret.y0 + out.caret.y1) / 2);
    }
};

TEST(ConsoleInspect, ProblemsUnderlinedWithTheirMessageOnHover) {
    const std::string sql = "SELECT zz FROM t";
    Console c(sql);
    c.frame();
    ASSERT_TRUE(c.t().analysis);
    ASSERT_EQ(c.marks.problems.size(), 1u);
    // "SELECT " takes offsets 0 to 6, so zz starts at 7 and its end, one past the last letter, is
    // 9.
    EXPECT_EQ(c.marks.problems[0].start, 7u);
    EXPECT_EQ(c.marks.problems[0].end, 9u);
    EXPECT_EQ(c.t().analysis->problems[0].message, "t has no column named zz");

    ImVec2 on_zz = c.point_at(7);
    c.ui.move(on_zz, [&] { c.draw(); });
    c.frame();
    EXPECT_EQ(c.out.hover_offset, std::optional<std::size_t>(7));
    EXPECT_TRUE(c.tooltip);
    ImVec2 on_from = c.point_at(11);
    c.ui.move(on_from, [&] { c.draw(); });
    c.frame();
    EXPECT_FALSE(c.tooltip);
}

TEST(ConsoleInspect, AnalysedAgainOnlyWhenTextOrCatalogChange) {
    Console c("SELECT a FROM t");
    c.frame();
    auto first = c.t().analysis;
    c.frame();
    EXPECT_EQ(c.t().analysis, first);
    c.st().set_text("SELECT b FROM t");
    c.frame();
    EXPECT_NE(c.t().analysis, first);
    auto second = c.t().analysis;
    // Same contents, same text, but another catalog object: that alone must give a new analysis.
    c.app.catalogs[{"c1", "db"}] = std::shared_ptr<const complete::Catalog>(catalog());
    c.frame();
    EXPECT_NE(c.t().analysis, second);

    // Turned off, or without a catalog, or on MongoDB: nothing is kept.
    c.app.settings->check_sql_names = false;
    c.frame();
    EXPECT_FALSE(c.t().analysis);
    EXPECT_TRUE(c.marks.problems.empty());
    // Turned on again first, so that the missing catalog is the sole reason for the next empty
    // result.
    c.app.settings->check_sql_names = true;
    c.app.catalogs.clear();
    c.frame();
    EXPECT_FALSE(c.t().analysis);

    // This console does have a catalog, so it is the driver that leaves the analysis empty.
    Console m("db.t.find({})", config::Driver::MongoDb);
    m.frame();
    EXPECT_FALSE(m.t().analysis);
}

TEST(ConsoleInspect, OtherUsesOfTheNameUnderTheCaret) {
    const std::string sql = "SELECT o.id FROM orders o WHERE o.total > 1";
    Console c(sql);
    c.st().set_cursor({8, 8});  // just after the first o (both ends count)
    c.frame();
    std::vector<std::size_t> starts;
    for (auto& r : c.marks.marked) starts.push_back(r.start);
    std::sort(starts.begin(), starts.end());
    // The alias at its use, its declaration and its use in WHERE; the o that begins orders at 17
    // isn't among them.
    EXPECT_EQ(starts, (std::vector<std::size_t>{7, 24, 32}));
    c.st().set_cursor({0, 0});
    c.frame();
    EXPECT_TRUE(c.marks.marked.empty());
}

TEST(ConsoleInspect, RenameWithF2IsOneUndoStep) {
    const std::string sql = "SELECT o.id FROM orders o WHERE o.total > 1; SELECT o.id FROM orders o";
    Console c(sql);
    c.st().focus_request = true;
    // Offset 24 is where the alias is declared, after "orders ".
    c.st().set_cursor({24, 24});
    c.frame();
    c.ui.key(static_cast<ImGuiKey>(console::kRenameKey), [&] { c.draw(); });
    ASSERT_TRUE(c.t().rename);
    EXPECT_EQ(c.t().rename->name, "o");
    EXPECT_EQ(c.t().rename->kind, RenameKind::Alias);
    c.frame();
    c.ui.type("my o", [&] { c.draw(); });
    EXPECT_EQ(c.t().rename->new_name, "my o");
    c.ui.key(ImGuiKey_Enter, [&] { c.draw(); });
    EXPECT_FALSE(c.t().rename);
    // The new name holds a space, so it is quoted in all three places. The second statement has
    // its own alias o, which stays as it was.
    EXPECT_EQ(c.st().text(),
              "SELECT \"my o\".id FROM orders \"my o\" WHERE \"my o\".total > 1; SELECT o.id FROM orders o");
    EXPECT_EQ(c.t().editor, c.st().text());
    EXPECT_EQ(c.app.status, "Renamed o to my o (3 places)");
    ASSERT_TRUE(c.st().undo());
    EXPECT_EQ(c.st().text(), sql);
}

TEST(ConsoleInspect, RightClickOffersRenameAndAChangedTextRenamesNothing) {
    const std::string sql = "WITH c AS (SELECT a FROM t) SELECT a FROM c";
    Console c(sql);
    c.frame();
    ImVec2 on_c = c.point_at(42);
    c.ui.click(on_c, [&] { c.draw(); }, 1);
    EXPECT_TRUE(c.menu_open);
    EXPECT_EQ(c.t().menu_at, std::optional<std::size_t>(42));
    // A right-click on a table name offers nothing.
    c.ui.key(ImGuiKey_Escape, [&] { c.draw(); });
    ImVec2 on_t = c.point_at(25);
    c.ui.click(on_t, [&] { c.draw(); }, 1);
    EXPECT_FALSE(c.menu_open);

    // The dialog opened for c, then the text changed under it.
    c.ui.frame([&] {
        c.draw();
        // Begin with the same name adds to the window that draw has just ended, giving the popup a
        // window to belong to.
        ImGui::Begin("console");
        ImGui::OpenPopup("probe");
        if (ImGui::BeginPopup("probe")) {
            EXPECT_TRUE(console::rename_menu_item(c.app, c.tab, 42));
            EXPECT_FALSE(console::rename_menu_item(c.app, c.tab, 25));
            ImGui::EndPopup();
        }
        ImGui::End();
    });
    c.t().rename = RenameState{"d", "c", {5, 6}, true, RenameKind::Cte};
    // The added line is nine characters long, so c moves from 5 to 14 and the remembered range 5
    // to 6 now covers the v of "moved".
    c.st().set_text("-- moved\n" + sql);
    c.t().editor = c.st().text();
    c.ui.frames(3, [&] { c.draw(); });
    c.ui.key(ImGuiKey_Enter, [&] { c.draw(); });
    // The dialog closes even though the rename is refused.
    EXPECT_FALSE(c.t().rename);
    EXPECT_EQ(c.app.status, "The name has changed since: nothing renamed");
    EXPECT_EQ(c.st().text(), "-- moved\n" + sql);
}

TEST(ConsoleInspect, ExpandStarsStatesAndOneUndoStep) {
    struct Case {
        std::string sql;
        config::Driver driver;
        bool catalog;
        std::string reason;
    };
    for (const auto& k : std::vector<Case>{
             {"SELECT 1", config::Driver::Postgres, true, "There's no SELECT * in the editor"},
             {"SELECT 2 * 3", config::Driver::Postgres, true, "There's no SELECT * in the editor"},
             {"SELECT * FROM t", config::Driver::Postgres, false, "Connect to the database so its columns can be looked up"},
             {"SELECT * FROM nosuch", config::Driver::Postgres, true,
              "The columns behind this * aren't known (an unknown table, a table function, or an unnamed expression)"},
             {"SELECT * FROM t JOIN orders USING (a)", config::Driver::MariaDb, true,
              "A join with USING or NATURAL merges columns behind this *, so it isn't expanded"},
         }) {
        Console c(k.sql, k.driver);
        if (!k.catalog) c.app.catalogs.clear();
        // Asked before a frame is drawn, so the answer can't depend on an analysis left by
        // drawing.
        auto s = console::expand_state(c.app, c.tab);
        EXPECT_FALSE(s.enabled) << k.sql;
        EXPECT_EQ(s.reason, k.reason) << k.sql;
    }

    const std::string sql = "select * from t;\nselect o.* from orders o";
    Console c(sql);
    c.frame();
    EXPECT_TRUE(console::expand_state(c.app, c.tab).enabled);
    console::expand_stars(c.app, c.tab);
    EXPECT_EQ(c.app.status, "Expanded 2 *s into their columns");
    EXPECT_EQ(c.t().editor.find('*'), std::string::npos) << c.t().editor;
    // The star written as o.* keeps its qualifier on the columns it becomes.
    EXPECT_NE(c.t().editor.find("o.total"), std::string::npos) << c.t().editor;
    // One undo brings back both stars, though they stand in separate statements.
    ASSERT_TRUE(c.st().undo());
    EXPECT_EQ(c.st().text(), sql);

    Console one("SELECT * FROM t");
    console::expand_stars(one.app, one.tab);
    EXPECT_EQ(one.app.status, "Expanded * into its columns");
}

}  // namespace

namespace {

// A script that arrives whole naming a table the catalog doesn't hold (made
// since it was read): the catalog is dropped to be read again, once per such
// name; a name being typed never asks.
TEST(ConsoleInspect, AScriptNamingTablesTheCatalogLacksReadsItAgainOnce) {
    Console c("");
    const std::pair<std::string, std::string> key{"c1", "db"};
    c.frame();
    ASSERT_TRUE(c.app.catalogs.contains(key));

    // Typed a character at a time: no new read.
    for (char ch : std::string("select * from mad")) {
        // One character and one frame at a time, ending with mad, a table the catalog lacks, as
        // its name would look half typed.
        c.st().type(std::string(1, ch));
        c.t().editor = c.st().text();
        c.frame();
    }
    EXPECT_TRUE(c.app.catalogs.contains(key)) << "typing read the catalog again";

    // A sync script put in whole.
    const std::string script = "insert into made_later (id) select id from orders;";
    c.st().set_text(script);
    c.t().editor = script;
    c.frame();
    EXPECT_FALSE(c.app.catalogs.contains(key)) << "the catalog wasn't read again";

    // Read again and still without it: not asked for again.
    c.app.catalogs[key] = catalog();
    // Emptied and drawn in between, so the script arrives whole a second time and the name already
    // asked for is what prevents another read.
    c.st().set_text("");
    c.frame();
    c.st().set_text(script);
    c.frame();
    EXPECT_TRUE(c.app.catalogs.contains(key)) << "read again for the same name";
    EXPECT_FALSE(c.marks.problems.empty()) << "the missing table is still marked";
}

}  // namespace
