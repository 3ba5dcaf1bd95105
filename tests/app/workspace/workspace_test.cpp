// The central workspace: the order requests are carried out in, closing
// tabs, elapsed-time texts, which view the results pane shows, Clear while
// edits are staged, and whole frames of the real program headless (a run
// on the Local connection by its shortcut, the completion list opening in
// the console's editor).
#include "app/workspace.h"

#include <gtest/gtest.h>

#include <thread>

#include <imgui_internal.h>

#include "app/app.h"
#include "app/console.h"
#include "compare_ui.h"
#include "config.h"
#include "db/duckdb.h"
#include "editor.h"
#include "native_window.h"
#include "safety.h"
#include "settings.h"
#include "support/app_harness.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using app::workspace::CloseKind;
using app::workspace::Step;
using app::workspace::View;

TEST(Workspace, RequestsAreCarriedOutInTheirFixedOrder) {
    app::workspace::Requests all;
    all.run = "select 1";
    all.cancel = true;
    all.explain = app::workspace::ExplainAsk::Analyze;
    all.dry_run = all.save = all.format = all.expand_stars = all.catalog_wanted = true;
    all.connect = "pg";
    EXPECT_EQ(app::workspace::steps(all),
              (std::vector<Step>{Step::Save, Step::Format, Step::ExpandStars, Step::Explain, Step::DryRun,
                                 Step::Catalog, Step::Cancel, Step::Run, Step::Connect}));

    // A run recorded with a connect: the run goes first, on the target it was asked on.
    app::workspace::Requests some;
    some.connect = "pg";
    some.run = "";
    some.catalog_wanted = true;
    EXPECT_EQ(app::workspace::steps(some), (std::vector<Step>{Step::Catalog, Step::Run, Step::Connect}));
    EXPECT_TRUE(app::workspace::steps({}).empty());
}

TEST(Workspace, CloseKindsAndTheirMenuEntries) {
    struct Case {
        CloseKind kind;
        std::size_t k;
        std::vector<bool> closed;  // for tabs 0..3
    };
    for (const Case& c : std::vector<Case>{{CloseKind::This, 1, {false, true, false, false}},
                                           {CloseKind::Others, 1, {true, false, true, true}},
                                           {CloseKind::Left, 2, {true, true, false, false}},
                                           {CloseKind::Right, 2, {false, false, false, true}}}) {
        for (std::size_t n = 0; n < 4; ++n)
            EXPECT_EQ(app::workspace::closes({c.kind, c.k}, n), c.closed[n]) << int(c.kind) << " n=" << n;
    }
    EXPECT_FALSE(app::workspace::close_enabled(CloseKind::Others, 0, 1));
    EXPECT_TRUE(app::workspace::close_enabled(CloseKind::Others, 0, 2));
    EXPECT_FALSE(app::workspace::close_enabled(CloseKind::Left, 0, 3));
    EXPECT_TRUE(app::workspace::close_enabled(CloseKind::Left, 1, 3));
    EXPECT_FALSE(app::workspace::close_enabled(CloseKind::Right, 2, 3));
    EXPECT_TRUE(app::workspace::close_enabled(CloseKind::Right, 1, 3));
    EXPECT_TRUE(app::workspace::close_enabled(CloseKind::This, 0, 1));
}

TEST(Workspace, ClosingTabsKeepsOrPicksTheActiveConsole) {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    auto titles = [&] {
        std::string s;
        for (auto& t : a.tabs) s += t.title;
        return s;
    };
    auto four = [&] {
        a.tabs.clear();
        for (const char* t : {"A", "B", "C", "D"}) a.new_tab("local", "", t, "");
    };
    struct Case {
        std::size_t active;
        CloseKind kind;
        std::size_t k;
        std::string left;
        std::string active_after;
    };
    for (const Case& c : std::vector<Case>{
             {0, CloseKind::Others, 2, "C", "C"},   // not the active one: it stays, and becomes active
             {2, CloseKind::Left, 2, "CD", "C"},    // the active one stays active, now first
             {3, CloseKind::Right, 1, "AB", "B"},   // the active one went: the clicked one
             {1, CloseKind::This, 1, "ACD", "A"},   // the active one closed: where close_tab left it
             {3, CloseKind::This, 0, "BCD", "D"}}) {
        four();
        a.active_tab = c.active;
        app::workspace::CloseRequest r{c.kind, c.k};
        a.close_tabs([&](std::size_t n) { return app::workspace::closes(r, n); });
        EXPECT_EQ(titles(), c.left) << int(c.kind) << " k=" << c.k;
        ASSERT_LT(a.active_tab, a.tabs.size());
        EXPECT_EQ(a.tabs[a.active_tab].title, c.active_after) << int(c.kind) << " k=" << c.k;
    }

    // The last console closed: the next frames draw the start page without trouble.
    a.close_tabs([](std::size_t) { return true; });
    EXPECT_TRUE(a.tabs.empty());
    ui.frames(2, [&] { a.ui(); });
}

TEST(Workspace, ElapsedTimeTexts) {
    struct Case {
        std::chrono::milliseconds ms;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{0ms, "0 ms"},
                                           {850ms, "850 ms"},
                                           {999ms, "999 ms"},
                                           {1000ms, "1.00 s"},
                                           {1250ms, "1.25 s"},
                                           {1500ms, "1.50 s"},
                                           {59990ms, "59.99 s"},
                                           {61000ms, "1m 01s"},
                                           {65000ms, "1m 05s"},
                                           {125000ms, "2m 05s"}})
        EXPECT_EQ(app::workspace::elapsed_text(c.ms), c.text) << c.ms.count();
}

TEST(Workspace, ViewFlagsChooseOneViewByPrecedence) {
    struct Case {
        bool output, plan, dry, chart;
        View view;
    };
    for (const Case& c : std::vector<Case>{{false, false, false, false, View::Result},
                                           {true, false, false, false, View::Output},
                                           {true, true, false, false, View::Plan},
                                           {true, true, true, false, View::DryRun},
                                           {false, true, false, true, View::Chart},
                                           {true, true, true, true, View::Chart},
                                           {false, false, true, false, View::DryRun}}) {
        app::QueryTab t;
        t.show_output = c.output, t.show_plan = c.plan, t.show_dry_run = c.dry, t.show_chart = c.chart;
        EXPECT_EQ(app::workspace::chosen_view(t), c.view) << c.output << c.plan << c.dry << c.chart;
    }
    // Plan and Chart both set: a click on Plan clears Chart and shows the plan.
    app::QueryTab t;
    t.show_plan = t.show_chart = true;
    app::workspace::choose_view(t, View::Plan);
    EXPECT_EQ(app::workspace::chosen_view(t), View::Plan);
    // Result clears every flag; Output keeps none of the others.
    t.show_dry_run = true;
    app::workspace::choose_view(t, View::Output);
    EXPECT_EQ(app::workspace::chosen_view(t), View::Output);
    app::workspace::choose_view(t, View::Result);
    EXPECT_FALSE(t.show_output || t.show_plan || t.show_dry_run || t.show_chart);
}

TEST(Workspace, ExpandAndAnalyzeAvailability) {
    EXPECT_EQ(app::workspace::expand_reason("select 1", std::nullopt), "There's no SELECT * in the editor");
    EXPECT_EQ(app::workspace::expand_reason("select * from t", std::nullopt),
              "Connect to the database so its columns can be looked up");
    EXPECT_TRUE(app::workspace::expand_reason("select * from t", false)->starts_with("The columns behind this *"));
    EXPECT_FALSE(app::workspace::expand_reason("select * from t", true));
    EXPECT_TRUE(app::workspace::analyze_available(std::nullopt));
    EXPECT_TRUE(app::workspace::analyze_available(config::Driver::DuckDb));
    EXPECT_FALSE(app::workspace::analyze_available(config::Driver::Sqlite));
    EXPECT_FALSE(app::workspace::analyze_available(config::Driver::MongoDb));
}

// A console on Local holding a result of two rows with a writable column.
struct Pane {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a{std::make_shared<app::Context>()};
    std::size_t i = a.new_tab("local", "", "c", "select 1");

    Pane() {
        db::QueryOutcome o;
        db::ResultSet rs;
        rs.columns = {"id", "name"};
        rs.rows = db::Rows(2);
        for (const char* n : {"ann", "bob"}) {
            rs.rows.begin_row();
            rs.rows.add_cell(n == std::string("ann") ? "1" : "2");
            rs.rows.add_cell(n);
        }
        for (std::size_t c = 0; c < 2; ++c) {
            auto t = std::make_shared<db::EditTarget>();
            t->table = "main.people";
            t->column = rs.columns[c];
            t->key = {{"id", 0}};
            rs.edit.push_back(std::shared_ptr<const db::EditTarget>(std::move(t)));
        }
        o.result = std::move(rs);
        o.elapsed = 1500ms;
        a.tabs[i].outcome = std::move(o);
        a.tabs[i].grid.reset(&*a.tabs[i].outcome->result);
        a.tabs[i].plan = std::unexpected(std::string("no plan"));
    }
    app::QueryTab& t() { return a.tabs[i]; }
    void clear() {
        app::workspace::PaneClicks c;
        c.clear = true;
        a.results_after(i, c);
    }
};

TEST(Workspace, ClearIsRefusedWhileEditsAreStaged) {
    Pane p;
    p.ui.frames(2, [&] { p.a.ui(); });
    p.t().grid.stage(*p.t().outcome->result, 0, 1, std::string("carl"));
    ASSERT_EQ(p.t().grid.edit_count(), 1u);
    EXPECT_EQ(app::workspace::clear_blocker(p.t().grid), "Save or discard your changes first");
    p.clear();
    EXPECT_TRUE(p.t().outcome.has_value()) << "a staged edit was thrown away";

    p.t().grid.revert(*p.t().outcome->result);
    p.t().grid.saving = true;  // a save under way refuses too
    p.clear();
    EXPECT_TRUE(p.t().outcome.has_value());

    p.t().grid.saving = false;
    p.t().message = "old failure";
    p.clear();
    EXPECT_FALSE(p.t().outcome);
    EXPECT_FALSE(p.t().message);
    EXPECT_TRUE(p.t().plan.has_value()) << "Clear leaves the plan";
    EXPECT_EQ(p.a.status, "Results cleared");
    p.ui.frames(2, [&] { p.a.ui(); });
}

TEST(Workspace, DeleteRowsUnmarksWhenAllAreMarkedAndPinSuggestsAName) {
    Pane p;
    app::workspace::PaneClicks c;
    c.grid.value = grid::GridAction::DeleteRows{{0, 1}};
    p.a.results_after(p.i, c);
    EXPECT_EQ(p.t().grid.deleted, (std::set<std::size_t>{0, 1}));
    c.grid.value = grid::GridAction::DeleteRows{{0, 1}};
    p.a.results_after(p.i, c);
    EXPECT_TRUE(p.t().grid.deleted.empty());

    c = {};
    c.pin = true;
    p.a.results_after(p.i, c);
    ASSERT_TRUE(p.a.pin_dialog);
    EXPECT_EQ(p.a.pin_dialog->name, "result");
    EXPECT_EQ(p.a.pin_dialog->rows, 2u);
    p.a.pin_dialog.reset();
    p.t().table = std::make_pair(std::string("main"), std::string("Order Lines"));
    p.a.results_after(p.i, c);
    ASSERT_TRUE(p.a.pin_dialog);
    EXPECT_EQ(p.a.pin_dialog->name, db::duckdb::table_name("Order Lines"));
}

TEST(Workspace, EveryViewDrawsAndTheHeaderCountsRows) {
    Pane p;
    p.t().outcome->result->more = true;
    EXPECT_EQ(app::workspace::rows_text(*p.t().outcome->result), "2 row(s) (more available)");
    for (View v : {View::Result, View::Output, View::Plan, View::DryRun, View::Chart}) {
        app::workspace::choose_view(p.t(), v);
        p.ui.frames(2, [&] { p.a.ui(); });
    }
    // The JSON view with the value viewer docked beside it, then floating.
    app::workspace::choose_view(p.t(), View::Result);
    p.t().grid.json_view = true;
    p.a.settings->data.view_data = p.a.settings->data.value_panel_pinned = true;
    p.ui.frames(3, [&] { p.a.ui(); });
    ASSERT_TRUE(p.t().json_doc.editor);
    EXPECT_NE(p.t().json_doc.doc_text.find("\"ann\""), std::string::npos) << p.t().json_doc.doc_text;
    EXPECT_TRUE(p.a.value_viewer);
    p.a.settings->data.value_panel_pinned = false;
    p.ui.frames(2, [&] { p.a.ui(); });

    p.t().running = true;
    p.t().started = std::chrono::steady_clock::now();
    p.ui.frames(2, [&] { p.a.ui(); });
}

// The whole window at 1280 x 800 with the program's own fonts: nothing of
// the toolbar, the results header or the View Data panel is cut off at a
// window's edge, on a Production console with a long status, while a query
// runs, and with the viewer docked and no cell chosen; and no mark is
// drawn as the '?' of a missing glyph.
TEST(Workspace, EverythingFitsTheWindow) {
    Pane p;  // the program's fonts are in the atlas from its start
    auto draw = [&] { p.a.ui(); };
    p.a.find_host("local")->config.environment = config::Environment::Production;
    p.t().outcome->result->more = true;
    p.t().outcome->elapsed = 65s;
    p.ui.frames(3, draw);
    EXPECT_EQ(ui_test::cut_windows(), std::vector<std::string>{}) << "Production, long status";
    p.t().running = true;
    p.t().started = std::chrono::steady_clock::now() - 65s;
    p.ui.frames(3, draw);
    EXPECT_EQ(ui_test::cut_windows(), std::vector<std::string>{}) << "running";
    // Running beside the AI panel: the target choosers and the column
    // filter move to a line of their own rather than cut what they show.
    p.a.find_host("local")->config.name = "Local analytics";
    p.t().database = "reporting";
    p.a.settings->ai.panel_visible = true;
    p.ui.frames(3, draw);
    EXPECT_EQ(ui_test::cut_windows(), std::vector<std::string>{}) << "running, AI panel";
    const auto cut = ui_test::cut_texts("workspace");
    EXPECT_TRUE(cut.empty()) << cut.front();
    p.a.settings->ai.panel_visible = false;
    p.t().running = false;
    p.a.settings->data.view_data = p.a.settings->data.value_panel_pinned = true;
    p.ui.frames(3, draw);
    EXPECT_EQ(ui_test::cut_windows(), std::vector<std::string>{}) << "View Data docked";
    EXPECT_EQ(ui_test::stand_in_glyphs(), 0);
}

// Texts longer than their room are cut with "…" (whole on hover) or wrap,
// never drawn under what stands beside them: a long status beside the
// console's target, and a dry run's note at 1280 x 800 with the AI panel.
TEST(Workspace, LongTextsAreCutOrWrappedNotDrawnOverOthers) {
    Pane p;
    auto draw = [&] { p.a.ui(); };
    // Longer than its room, shorter than the window (so its tooltip fits).
    std::string status;
    while (status.size() < 150) status += "Copied rows to the clipboard ";
    status.resize(144);
    status += " END";
    p.a.status = status;
    p.ui.frames(3, draw);
    ASSERT_TRUE(ui_test::find_text("Local", "status_bar")) << "the console's target";
    EXPECT_FALSE(ui_test::find_text("END", "status_bar")) << "the status runs under the target";
    const auto start = ui_test::find_text("Copied rows", "status_bar");
    ASSERT_TRUE(start);
    p.ui.move(*start, draw);
    p.ui.frames(2, draw);
    std::string bare = status;
    std::erase(bare, ' ');
    EXPECT_EQ(ui_test::tooltip_text(), bare) << "the status is not whole on hover";

    p.a.status = "Ready";
    p.a.settings->ai.panel_visible = true;
    safety::Report r;
    r.text = "delete from people where id = 1";
    r.verb = "DELETE";
    r.notes = {"Nothing was changed: the statement ran in a transaction that was rolled back."};
    r.lines = {"1 row would be deleted from people, and the rows of order_lines that refer to it by their keys."};
    p.t().dry_report = std::make_shared<safety::Report>(std::move(r));
    app::workspace::choose_view(p.t(), View::DryRun);
    p.ui.frames(3, draw);
    const auto cut = ui_test::cut_texts("workspace");
    EXPECT_TRUE(cut.empty()) << cut.front();
    EXPECT_TRUE(ui_test::find_text("rolled back.", "workspace")) << "the note's end is not shown";
}

// A red notice over the grid longer than the pane is wide wraps: its
// last words are on the screen, none cut at the edge.
TEST(Workspace, LongGridNoticeWraps) {
    Pane p;
    auto draw = [&] { p.a.ui(); };
    p.t().grid.notice =
        "An edit matched 0 rows instead of one, so it and the edits after it were not saved: the row may have been "
        "changed or deleted by someone else since it was read; refresh the result and make the edit again END";
    p.ui.frames(3, draw);
    const auto cut = ui_test::cut_texts("workspace");
    EXPECT_TRUE(cut.empty()) << cut.front();
    EXPECT_TRUE(ui_test::find_text("again END", "workspace")) << "the notice's end is not shown";
    EXPECT_EQ(ui_test::cut_windows(), std::vector<std::string>{});
}

// Close Tab › Save put "Saving changes…" on the status line; the answer
// for the console it closes takes its place, also with another console in
// front meanwhile, and stays once the console is gone.
TEST(Workspace, SaveOfAClosingConsoleReplacesSavingChanges) {
    Pane p;
    auto draw = [&] { p.a.ui(); };
    const std::size_t other = p.a.new_tab("local", "", "d", "select 2");
    p.ui.frames(2, draw);
    const std::uint64_t closing = p.t().id, generation = p.t().grid.generation;
    p.a.status = std::string(app::console::kSavingChanges);
    p.t().grid.saving = true;
    p.a.close_after_save.insert(closing);
    p.a.active_tab = other;
    p.ui.frames(2, draw);
    app::msg::EditsSaved m{closing, generation, std::uint64_t{1}};
    p.a.apply_console(m);
    EXPECT_EQ(p.a.status, "Saved 1 row");
    p.ui.frames(2, draw);
    EXPECT_EQ(p.a.status, "Saved 1 row");
    EXPECT_EQ(p.a.tabs.size(), 1u) << "the console was not closed after its save";
}

// On a read-only SQL Server or Oracle connection Explain says that it isn't
// available and why, rather than refusing words the user never wrote.
TEST(Workspace, ExplainOnAReadOnlySqlServerOrOracleSaysWhy) {
    using config::Driver;
    const struct {
        Driver driver;
        bool read_only;
        const char* says;  // part of the reason; none: Explain is offered
    } cases[] = {
        {Driver::MsSql, true, "read-only SQL Server connection: SQL Server gives a plan only after SET SHOWPLAN_XML ON"},
        {Driver::Oracle, true, "read-only Oracle connection: Oracle's EXPLAIN PLAN writes the plan into PLAN_TABLE"},
        {Driver::MsSql, false, nullptr},
        {Driver::Oracle, false, nullptr},
        {Driver::Postgres, true, nullptr},
        {Driver::MySql, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(config::to_string(c.driver));
        const auto why = app::workspace::explain_unavailable(c.driver, c.read_only);
        if (!c.says) {
            EXPECT_FALSE(why) << *why;
            continue;
        }
        ASSERT_TRUE(why);
        EXPECT_TRUE(why->starts_with("Explain isn't available on a ")) << *why;
        EXPECT_NE(why->find(c.says), std::string::npos) << *why;
    }

    // The shortcut's way says it on the status line and runs nothing.
    Pane p;
    auto& cfg = p.a.find_host("local")->config;
    cfg.driver = Driver::MsSql;
    cfg.read_only = true;
    p.a.explain_tab(p.i, false);
    EXPECT_TRUE(p.a.status.starts_with("Explain isn't available on a read-only SQL Server connection")) << p.a.status;
    EXPECT_FALSE(p.t().running);
}

// A run that failed or was cancelled leaves the earlier result below its
// error, said to be the earlier one; with no earlier result nothing is said.
TEST(Workspace, ResultUnderAFailedRunIsMarkedAsEarlier) {
    Pane p;
    auto draw = [&] { p.a.ui(); };
    p.t().message = "ORA-01013: user requested cancel of current operation";
    app::workspace::choose_view(p.t(), View::Result);
    p.ui.frames(3, draw);
    EXPECT_TRUE(ui_test::find_text("ORA-01013", "workspace"));
    const auto note = ui_test::find_text(app::workspace::kEarlierResult, "workspace");
    const auto row = ui_test::find_text("ann", "workspace");
    ASSERT_TRUE(note) << "the old result is not marked" << ui_test::drawn_layout("workspace");
    ASSERT_TRUE(row);
    EXPECT_LT(note->y, row->y);
    p.t().outcome.reset();
    p.ui.frames(3, draw);
    EXPECT_FALSE(ui_test::find_text(app::workspace::kEarlierResult, "workspace"));
}

TEST(Workspace, RunShortcutRunsTheEditorOnLocal) {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    auto draw = [&] { a.ui(); };
    ui.frame(draw);
    a.new_console();
    ASSERT_EQ(a.tabs.size(), 1u);
    EXPECT_EQ(a.tabs[0].conn_id, "local");
    ui.frames(3, draw);
    // The shortcut while the completion list is open runs the text as typed:
    // the list does not take it as an acceptance.
    ui.type("sel", draw);
    ASSERT_TRUE(a.tabs[0].popup.open);
    ui.key(ImGuiKey_Enter, draw, {.ctrl = true});
    EXPECT_EQ(a.tabs[0].editor, "sel");
    ASSERT_TRUE(app_test::pump(a, ui, [&] { return !a.tabs[0].running && a.tabs[0].run == 1; }));
    EXPECT_TRUE(a.tabs[0].message) << "\"sel\" ran";

    ui.key(ImGuiKey_A, draw, {.ctrl = true});
    ui.type("select 42 as x", draw);
    ui.key(ImGuiKey_Enter, draw, {.ctrl = true});
    ASSERT_TRUE(app_test::pump(a, ui, [&] { return a.tabs[0].outcome.has_value() || a.tabs[0].message; }));
    ASSERT_FALSE(a.tabs[0].message) << *a.tabs[0].message;
    EXPECT_EQ(a.tabs[0].editor, "select 42 as x") << "the shortcut also broke the line";
    ASSERT_TRUE(a.tabs[0].outcome->result);
    EXPECT_EQ(a.tabs[0].outcome->result->cell(0, 0), "42");
}

// Compare Structure compares the tables as they are: opened again it reads
// both again, and a schema change run in a console reads an open window's
// tables on that database again.
TEST(Workspace, StructureCompareReadsTheTablesAgain) {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    auto draw = [&] { a.ui(); };
    ui.frame(draw);
    a.new_console();
    ui.frames(2, draw);
    auto run = [&](std::string sql) {
        const std::uint64_t before = a.tabs[0].run;
        a.run_tab_now(0, sql);
        a.tabs[0].editor = sql;  // what the console's text says it changed
        ASSERT_TRUE(app_test::pump(a, ui, [&] { return !a.tabs[0].running && a.tabs[0].run > before; }));
        ASSERT_FALSE(a.tabs[0].message) << *a.tabs[0].message;
    };
    run("create table l (a int); create table r (a int)");
    const std::string database = a.tabs[0].database;
    auto side = [&](const char* name) {
        return compare::TableRef{"local", database, "main",
                                 db::DbObject{.schema = "main", .name = name, .kind = db::ObjKind::Table}, name};
    };
    const compare::TableRef left = side("l"), right = side("r");
    auto columns = [&]() -> std::optional<std::size_t> {
        auto s = a.side_state(right);
        auto* l = std::get_if<compare::Loaded>(&s);
        if (!l) return std::nullopt;
        return l->details->columns.size();
    };
    a.open_compare(left, right);
    ASSERT_TRUE(app_test::pump(a, ui, [&] { return columns() == 1u; }));

    run("alter table r add column b int");
    EXPECT_TRUE(app_test::pump(a, ui, [&] { return columns() == 2u; })) << "the open window kept the old structure";

    // Changed where the program doesn't see it (here: its cache put back):
    // asked again, the window reads the table again.
    run("alter table r add column c int");
    ASSERT_TRUE(app_test::pump(a, ui, [&] { return columns() == 3u; }));
    auto& cached = a.details.at({"local", database, right.table.id().to_string()});
    auto old = std::make_shared<db::RelationDetails>(*std::get<std::shared_ptr<db::RelationDetails>>(cached));
    old->columns.resize(1);
    cached = old;
    ASSERT_EQ(columns(), 1u);
    a.open_compare(left, right);
    EXPECT_TRUE(app_test::pump(a, ui, [&] { return columns() == 3u; })) << "opened again, it showed an earlier read";
}

TEST(Workspace, TypingInTheConsoleOpensTheCompletionList) {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    auto draw = [&] { a.ui(); };
    a.new_console();
    ui.frames(3, draw);
    ui.type("sel", draw);
    EXPECT_TRUE(a.tabs[0].popup.open);
    ASSERT_FALSE(a.tabs[0].popup.suggestions.empty());
    EXPECT_EQ(a.tabs[0].popup.suggestions[0].label, "select");
    ui.key(ImGuiKey_Tab, draw);
    EXPECT_EQ(a.tabs[0].editor, "select");
    // Loading the catalog was asked for through the cache once the list wanted names.
    ui.type(" * from ", draw);
    EXPECT_TRUE(app_test::pump(a, ui, [&] { return a.catalogs.contains({"local", a.tabs[0].database}); }));
}

}  // namespace

namespace {

// The status bar is drawn before the tab strip: a click on another tab
// asks for the frame that shows that console's own status line.
TEST(Workspace, SwitchingTabsShowsTheNewTabsStatusWithoutMoreInput) {
    app_test::Env env;
    ui_test::Headless ui;
    auto ctx = std::make_shared<app::Context>();
    app::QuilvaneApp a(ctx);
    auto draw = [&] { a.ui(); };
    a.new_tab("local", "memory", "Alpha", "");
    a.new_tab("local", "memory", "Beta", "");
    a.tabs[0].status = "Alpha said one";
    a.tabs[1].status = "Beta said two";
    a.active_tab = 0;
    ui.frames(3, draw);
    ASSERT_TRUE(ui_test::find_text("Alpha said one", "status_bar"));
    (void)ctx->take_deadline();
    ui.frame(draw);
    EXPECT_FALSE(ctx->take_deadline()) << "an idle frame asks for no other";

    auto beta = ui_test::find_text("Beta", "workspace");
    ASSERT_TRUE(beta);
    ui.click(*beta, draw);
    ASSERT_EQ(a.active_tab, 1u);
    EXPECT_TRUE(ctx->take_deadline()) << "the switch asked for no frame";
    ui.frame(draw);
    EXPECT_TRUE(ui_test::find_text("Beta said two", "status_bar"));
    EXPECT_FALSE(ui_test::find_text("Alpha said one", "status_bar"));
}

}  // namespace

// Frames as the window loop shows them: one laid out by the frame before's
// sizes (a grid that just got its rows has no scroll bar yet) is drawn
// again at once, and only the settled one is seen.
TEST(Workspace, ALargeResultIsFirstShownWithItsScrollBar) {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    auto draw = [&] { a.ui(); };
    auto shown = [&] {
        ui.frame(draw);
        for (int n = 0; native_window::hold_back(n); ++n) ui.frame(draw);
    };
    shown();
    a.new_console();
    ASSERT_EQ(a.tabs.size(), 1u);
    for (int n = 0; n < 3; ++n) shown();
    a.tabs[0].editor = "select range as n from range(200000)";
    ui.key(ImGuiKey_Enter, draw, {.ctrl = true});
    test_wait::within_a_minute([&] {
        shown();
        return a.tabs[0].outcome || a.tabs[0].message;
    });
    ASSERT_TRUE(a.tabs[0].outcome && a.tabs[0].outcome->result) << a.tabs[0].message.value_or("no answer");
    ImGuiWindow* grid = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::string_view(w->Name).starts_with("workspace/") &&
            std::string_view(w->Name).find("/table_") != std::string_view::npos)
            grid = w;
    ASSERT_NE(grid, nullptr) << "no grid drawn";
    EXPECT_TRUE(grid->ScrollbarY) << "the first frame shown with the rows has no vertical scroll bar";
}
