// Every tool window at the main window's own size (1280 x 800), with the AI
// panel shown and hidden: its first shown frame is already the settled one,
// and nothing in it is cut off at an edge or runs under a control.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>

#include "app/explorer.h"
#include "dump.h"
#include "er.h"
#include "form.h"
#include "native_window.h"
#include "settings.h"
#include "support/imgui_headless.h"
#include "tools_testing.h"

namespace {

using tools_test::Program;
namespace act = app::action;

// One row of the table below. Several rows share an id, such as the five table designers, so the
// id alone doesn't tell which row failed.
struct Tool {
    const char* id;  // the window's id
    std::function<void(Program&)> open;
    // A row that writes {} here gets an empty function, not this default. The loop tests for that
    // before it calls, since calling an empty std::function throws.
    std::function<bool(app::QuilvaneApp&)> ready = [](app::QuilvaneApp&) { return true; };
    // False skips only the comparison of the first and last layouts. The checks for cut and
    // overlapping text still run on such a row.
    bool settles = true;  // shows nothing that loads after it opens
};

// ImGui keeps a window's record after the window is no longer drawn, so finding it by id isn't
// enough. Active tells whether it was submitted in the current frame.
ImGuiWindow* window_of(const char* id) {
    ImGuiWindow* w = ImGui::FindWindowByID(native_window::viewport_id(id));
    return w && w->Active ? w : nullptr;
}

// Each row must open its window afresh, because many requests keep a window that is already open.
// A tool window with a slot of its own has to be reset here too.
void close_all(app::QuilvaneApp& a) {
    a.mock_dialog.reset(), a.import_dialog.reset(), a.er_window.reset(), a.designer.reset(), a.ddl_dialog.reset();
    a.dump_window.reset(), a.export_dialog.reset(), a.conn_dialog_slot.reset(), a.copy_dialog.reset();
    a.compare_window.reset(), a.data_compare_window.reset();
}

// For failure messages: each entry goes on its own indented line. An empty list gives an empty
// string.
template <class V>
std::string listed(const V& v) {
    std::string out;
    for (const auto& s : v) out += "\n  " + s;
    return out;
}

TEST(ToolsFit, EveryToolWindowFitsAndShowsSettledFromItsFirstFrame) {
    Program p;
    const std::string pgdb = p.db("pg"), schema = p.schema;
    // Names long enough to need their room.
    p.run(p.pg, "alter table " + schema + ".orders add column shipped_at timestamp with time zone, "
                "add column customer_reference character varying(80)");
    p.run(p.pg, "create table " + schema + ".fit_customers (id int primary key); create table " + schema +
                    ".fit_shipments (id int primary key, customer_id int references " + schema + ".fit_customers)");
    const std::size_t my = p.console("my");
    // The table is dropped at the end of the test, but a failed ASSERT returns before that. "if
    // not exists" lets the next run start with the table left over.
    p.run(my, "create table if not exists fit_lines (id int primary key, note varchar(40))");
    const std::size_t lite = p.console("lite");
    p.run(lite, "create table if not exists fit_books (id integer primary key, isbn text unique, title text)");
    auto side = [&](const char* name) {
        return std::make_shared<compare::TableRef>(
            compare::TableRef{"pg", pgdb, schema, p.table(schema, name), name});
    };
    // The request is captured by value and wrapped in a new Action at each opening, since every
    // row is opened twice, once for each state of the AI panel.
    auto action = [](auto x) { return [x](Program& q) { q.apply(app::Action{x}); }; };
    // Modifying a table opens the designer before its design is there. The checks wait until the
    // optional has a value.
    auto designed = [](app::QuilvaneApp& a) { return a.designer && a.designer->design.has_value(); };
    // The preview grid fills once the plan's data is prepared, on another thread.
    auto prepared = [](app::QuilvaneApp& a) { return a.mock_dialog && a.mock_dialog->plan && a.mock_dialog->prepared; };
    const db::DbObject orders = p.listed("pg", schema, "orders");

    const Tool tools[] = {
        {"import_data",
         [&](Program& q) {
             q.apply(app::Action{act::ImportData{std::nullopt, "pg", pgdb, schema}});
             // Turned off between opening and the first frame. Any later and the window would
             // already have been drawn once with it on.
             q.a().import_dialog->pick_on_open = false;
         }},
        {"copy_table", action(act::CopyTable{"pg", pgdb, schema, orders}), {}, false},
        {"table_designer", action(act::NewTable{"pg", pgdb, schema})},
        {"table_designer", action(act::NewTable{"my", p.db("my"), p.db("my")})},
        // The Keys tab with a foreign key whose generated name is long.
        {"table_designer",
         [&](Program& q) {
             q.apply(app::Action{act::NewTable{"pg", pgdb, schema}});
             // The design is filled in before a frame is drawn, so the long key name takes part in
             // the very first layout, and the Keys tab is the one that layout shows.
             auto& t = *q.a().designer;
             t.design->name = "customer_shipments";
             table_designer::KeyDef k{.name = "customer_shipments_customer_reference_fkey",
                                      .kind = db::KeyKind::Foreign};
             t.design->keys.push_back({std::move(k), std::nullopt, false});
             t.tab = table_designer::Tab::Keys;
         }},
        {"table_designer", action(act::ModifyTable{"pg", pgdb, schema, orders}), designed, false},
        {"table_designer", action(act::ModifyTable{"lite", "main", "main", p.listed("lite", "main", "fit_books")}),
         designed, false},
        {"ddl_dialog", action(act::OpenDdlDialog{app::DdlKind::Column, "pg", pgdb, schema, orders}), {}, false},
        {"ddl_dialog", action(act::OpenDdlDialog{app::DdlKind::Key, "pg", pgdb, schema, orders}), {}, false},
        {"mock_data", action(act::GenerateData{"pg", pgdb, schema, orders}), prepared, false},
        // A foreign key: its values come "From referenced table".
        {"mock_data", action(act::GenerateData{"pg", pgdb, schema, p.listed("pg", schema, "fit_shipments")}), prepared,
         false},
        {"dump_window", action(act::Dump{false, std::make_shared<dump::Scope>(), "pg", pgdb}), {}, false},
        {"er_diagram", action(act::ShowDiagram{"pg", pgdb, schema, std::make_shared<er::Scope>()}),
         [](app::QuilvaneApp& a) { return a.er_window && !std::holds_alternative<er::Loading>(a.er_window->state); },
         false},
        {"compare_window", action(act::CompareStructure{side("orders"), side("orders")}), {}, false},
        {"data_compare", action(act::CompareData{side("orders"), side("orders")}), {}, false},
        {"conn_dialog", [](Program& q) { q.a().open_conn_dialog(q.a().find_host("pg")->config, false); }},
        {"export_data",
         [](Program& q) {
             // The export window takes its result from the active console, so the console is made
             // active and given a one-row result before the window is asked for.
             q.a().active_tab = q.pg;
             q.run(q.pg, "select 1 as n");
             q.a().open_export();
         }},
    };
    for (bool ai : {false, true}) {
        // Set before the two empty frames below, so the main window has taken up the panel's
        // change by the time a tool window opens.
        p.a().settings->ai.panel_visible = ai;
        for (const Tool& t : tools) {
            // The row's index comes from its address in the array: the designer for "my" with the
            // panel shown is "table_designer #3, AI panel".
            const std::string what = std::string(t.id) + " #" + std::to_string(&t - tools) + (ai ? ", AI panel" : "");
            // Two frames without a tool window let the last row's window go inactive. Otherwise a
            // row with the same id could find the old one and pass.
            close_all(p.a());
            p.frame();
            p.frame();
            t.open(p);
            // The first frame lays the window out unseen; the next shows it.
            p.frame();
            ImGuiWindow* w = window_of(t.id);
            ASSERT_NE(w, nullptr) << what;
            EXPECT_TRUE(w->Hidden) << what << ": shown in the frame that laid it out";
            // The second frame must be asked for by the window itself. A program that draws only
            // on demand would otherwise leave it hidden until the next input.
            EXPECT_TRUE(native_window::settling()) << what << ": no frame asked for";
            p.frame();
            ASSERT_FALSE(w->Hidden) << what;
            // Taken before anything is waited for, so it is what the user sees first. It must not
            // be empty, or two empty layouts would compare equal below.
            const std::string first = ui_test::drawn_layout(w->Name);
            EXPECT_FALSE(first.empty()) << what;
            EXPECT_TRUE(p.pump([&] { return !t.ready || t.ready(p.a()); })) << what << ": never ready";
            // Data that has just arrived needs some frames to be laid out before the edges are
            // measured.
            p.ui.frames(3, [&] { p.a().ui(); });
            // As the program does: a frame laid out for last frame's widths
            // isn't shown, the next one is.
            for (int n = 0; form::frame_misplaced() && native_window::hold_back(n); ++n) p.frame();
            if (t.settles) EXPECT_EQ(first, ui_test::drawn_layout(w->Name)) << what << ": moved after its first frame";

            std::vector<std::string> cut;
            // ImGui starts a child window's name with its parent's, so the prefix match takes in
            // the tool window's own panes and leaves out the main window's.
            for (const std::string& n : ui_test::cut_windows())
                if (n.starts_with(w->Name)) cut.push_back(n);
            EXPECT_EQ(cut, std::vector<std::string>{}) << what;
            const auto texts = ui_test::cut_texts(w->Name);
            EXPECT_TRUE(texts.empty()) << what << ": texts cut off" << listed(texts);
            EXPECT_EQ(ui_test::glyphs_across_frames(w->Name), 0) << what << ": text under a control";
        }
    }
    close_all(p.a());
    p.run(my, "drop table if exists fit_lines");
}

}  // namespace

namespace {

// The modal prompts over the main window, in each theme: every field and
// check box in them can be seen, and nothing is cut off or runs under one.
TEST(ToolsFit, ThePromptsFitAndShowTheirFieldsInEveryTheme) {
    Program p;
    auto& a = p.a();
    // The prompts have no request to apply: they are opened and closed by setting and resetting
    // the app's state directly.
    struct Prompt {
        const char* window;
        std::function<void()> open;
        std::function<void()> close;
    };
    // ImGui makes the id from "###" onwards, so the lookup by name holds even if the title in
    // front of it changes.
    const Prompt prompts[] = {
        {"Password required###pw_prompt",
         [&] { a.password_prompt.emplace("pg", std::string("password authentication failed for user"), true); },
         [&] { a.password_prompt.reset(); }},
        {"production_guard",
         [&] {
             a.guard = app::GuardPrompt{"pg", {"A schema change"}, "", std::string("quilvane_test"), {}};
         },
         [&] { a.guard.reset(); }},
    };
    for (auto theme : {settings::ThemeMode::Dark, settings::ThemeMode::Light}) {
        a.settings->theme = theme;
        for (const Prompt& pr : prompts) {
            const std::string what = std::string(pr.window) + (theme == settings::ThemeMode::Light ? ", light" : ", dark");
            pr.open();
            // A new window can stay hidden while ImGui measures it. Four frames get past that, as
            // the check below needs it shown.
            p.ui.frames(4, [&] { a.ui(); });
            ImGuiWindow* w = ImGui::FindWindowByName(pr.window);
            ASSERT_TRUE(w && w->Active && !w->Hidden) << what;
            // Comparing with an empty list, rather than testing for emptiness, prints the
            // offending fields when it fails.
            EXPECT_EQ(ui_test::faint_frames(pr.window), std::vector<std::string>{}) << what << ": fields that can't be seen";
            EXPECT_EQ(ui_test::cut_texts(pr.window), std::vector<std::string>{}) << what;
            EXPECT_EQ(ui_test::glyphs_across_frames(pr.window), 0) << what << ": text under a control";
            pr.close();
            // The prompt must be gone from the screen before the next one opens, or before the
            // theme changes.
            p.ui.frames(2, [&] { a.ui(); });
        }
    }
}

}  // namespace
