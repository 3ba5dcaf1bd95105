// Opening the tool windows: which request keeps an open window and which
// replaces it, what a new one starts with, the compare picks and hints, the
// menu's commands and Close Tab.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/explorer.h"
#include "app/explorer_refs.h"
#include "dump.h"
#include "er.h"
#include "settings.h"
#include "tools_testing.h"

namespace {

using tools_test::Program;
namespace act = app::action;
namespace fs = std::filesystem;

// A window's marker: set on the open window, found again when it was kept.
struct Window {
    // Used only in the failure message, together with the case's index.
    const char* name;
    std::function<void(app::QuilvaneApp&)> mark;
    std::function<bool(app::QuilvaneApp&)> marked;
};

// Builds a marker from two member pointers: the app's optional slot and a string field of the
// window in it. A replaced window is built anew and has lost the "mark" text, and a closed one
// counts as not kept. The field must be one that a repeated request leaves alone, or a kept window
// would look replaced. Setting the mark dereferences the slot unchecked, so the window has to be
// open by then.
template <class Slot, class Field>
Window window(const char* name, Slot slot, Field field) {
    return {name, [=](app::QuilvaneApp& a) { (*(a.*slot)).*field = "mark"; },
            [=](app::QuilvaneApp& a) { return (a.*slot).has_value() && (*(a.*slot)).*field == "mark"; }};
}

TEST(ToolsOpen, EachWindowKeepsOrReplacesByItsRule) {
    Program p;
    const std::string pgdb = p.db("pg"), schema = p.schema;
    const db::DbObject orders = p.orders(), other = p.table(schema, "other");
    // A second console on the same connection, so that two export requests can differ in nothing
    // but their tab.
    const std::size_t second_tab = p.console("pg");
    // Both consoles are given a result by hand, without running a query. An export request on a
    // console without one opens no window.
    p.tab(p.pg).outcome = db::QueryOutcome{{}, {}, db::ResultSet{{"n"}}, {}};
    p.tab(second_tab).outcome = db::QueryOutcome{{}, {}, db::ResultSet{{"n"}}, {}};

    const Window mock = window("mock", &app::QuilvaneApp::mock_dialog, &mock_data::MockDialog::error);
    const Window import = window("import", &app::QuilvaneApp::import_dialog, &import::ImportDialog::error);
    const Window er = window("er", &app::QuilvaneApp::er_window, &er::ErWindow::search);
    const Window designer = window("designer", &app::QuilvaneApp::designer, &table_designer::TableDesigner::error);
    const Window ddl = window("ddl", &app::QuilvaneApp::ddl_dialog, &ddl::DdlDialog::error);
    const Window dump = window("dump", &app::QuilvaneApp::dump_window, &dump::DumpWindow::connection_name);
    const Window exported = window("export", &app::QuilvaneApp::export_dialog, &export_data::ExportDialog::path);
    const Window conn = window("conn", &app::QuilvaneApp::conn_dialog_slot, &conn_dialog::ConnDialog::import_text);
    const Window copy = window("copy", &app::QuilvaneApp::copy_dialog, &copy_table::CopyDialog::source_label);
    // Marked by a flag instead of a text. This works as long as a new compare window starts with
    // the flag off.
    const Window structure{"compare", [](app::QuilvaneApp& a) { a.compare_window->only_differences = true; },
                           [](app::QuilvaneApp& a) { return a.compare_window && a.compare_window->only_differences; }};
    const Window data = window("data compare", &app::QuilvaneApp::data_compare_window,
                               &data_compare::DataCompareWindow::message);

    using Open = std::function<void(app::QuilvaneApp&)>;
    // The request is copied into the function, so each case owns its own and can be run after this
    // line's temporaries are gone.
    auto action = [&](auto x) -> Open { return [x](app::QuilvaneApp& a) { a.apply(app::Action{x}); }; };
    // An export request names no console. It takes the active one, so that is switched first.
    auto in_tab = [&](std::size_t i) -> Open {
        return [i](app::QuilvaneApp& a) {
            a.active_tab = i;
            a.open_export();
        };
    };
    // Both requests copy the same host's settings and change the id, so only the id and is_new can
    // decide whether the window stays.
    auto edit = [&](std::string id, bool is_new) -> Open {
        return [id, is_new](app::QuilvaneApp& a) {
            config::ConnectionConfig c = a.find_host("pg")->config;
            c.id = id;
            a.open_conn_dialog(c, is_new);
        };
    };
    // Each call makes a new TableRef. Two calls with the same arguments give different pointers to
    // equal contents, so the kept compare cases show that the sides are compared by value.
    // Connections other than "pg" use the database "main".
    auto side = [&](const char* name, std::string conn = "pg") {
        return std::make_shared<compare::TableRef>(
            compare::TableRef{conn, conn == "pg" ? pgdb : "main", schema, p.table(schema, name), name});
    };
    // The job is put in after the window has opened, so the second request meets a busy window.
    // That is why its case is kept although it asks for b against c instead of a against b.
    auto running = [&](auto x) -> Open {
        return [x](app::QuilvaneApp& a) {
            a.apply(app::Action{x});
            a.data_compare_window->job = std::make_shared<data_compare::Job>();  // no outcome yet: running
        };
    };
    // Both requests of a case can share one of these scopes, so the scope is then no reason to
    // replace the window. The diagram case that expects a replacement for its scope builds a new
    // one, linked to "orders".
    auto whole_db = std::make_shared<dump::Scope>();
    auto diagram = std::make_shared<er::Scope>();
    // first opens the window, second is the request under test, and kept says whether the marked
    // window must still be there afterwards.
    struct Case {
        const Window* w;
        Open first, second;
        bool kept;
    };
    // Most replaced cases change one part of the request, which shows that this part counts. Some
    // kept cases differ on purpose: an import without a chosen table stays when only the schema
    // changes, but not when the database does. Two new connections share a window even with the
    // ids "x" and "y", while editing "other" after "pg" replaces it.
    const Case cases[] = {
        {&mock, action(act::GenerateData{"pg", pgdb, schema, orders}), action(act::GenerateData{"pg", pgdb, schema, orders}), true},
        {&mock, action(act::GenerateData{"pg", pgdb, schema, orders}), action(act::GenerateData{"pg", pgdb, schema, other}), false},
        {&mock, action(act::GenerateData{"pg", pgdb, schema, orders}), action(act::GenerateData{"lite", "main", schema, orders}), false},
        {&import, action(act::ImportData{std::nullopt, "pg", pgdb, schema}), action(act::ImportData{std::nullopt, "pg", pgdb, "public"}), true},
        {&import, action(act::ImportData{std::nullopt, "pg", pgdb, schema}), action(act::ImportData{std::nullopt, "pg", "postgres", schema}), false},
        {&import, action(act::ImportData{std::nullopt, "pg", pgdb, schema}), action(act::ImportData{orders, "pg", pgdb, schema}), false},
        {&import, action(act::ImportData{orders, "pg", pgdb, schema}), action(act::ImportData{orders, "pg", pgdb, schema}), true},
        {&er, action(act::ShowDiagram{"pg", pgdb, schema, diagram}), action(act::ShowDiagram{"pg", pgdb, schema, diagram}), true},
        {&er, action(act::ShowDiagram{"pg", pgdb, schema, diagram}), action(act::ShowDiagram{"pg", pgdb, "public", diagram}), false},
        {&er, action(act::ShowDiagram{"pg", pgdb, schema, diagram}),
         action(act::ShowDiagram{"pg", pgdb, schema, std::make_shared<er::Scope>(er::Scope{er::Scope::Linked{"orders"}})}), false},
        // A new-table designer stays only for the same connection, database and schema.
        {&designer, action(act::NewTable{"pg", pgdb, schema}), action(act::NewTable{"pg", pgdb, schema}), true},
        {&designer, action(act::NewTable{"pg", pgdb, schema}), action(act::NewTable{"pg", pgdb, "public"}), false},
        {&designer, action(act::NewTable{"pg", pgdb, schema}), action(act::NewTable{"pg", "postgres", schema}), false},
        {&designer, action(act::ModifyTable{"pg", pgdb, schema, orders}), action(act::ModifyTable{"pg", pgdb, schema, orders}), true},
        {&designer, action(act::ModifyTable{"pg", pgdb, schema, orders}), action(act::NewTable{"pg", pgdb, schema}), false},
        {&ddl, action(act::OpenDdlDialog{app::DdlKind::Index, "pg", pgdb, schema, orders}),
         action(act::OpenDdlDialog{app::DdlKind::Index, "pg", pgdb, schema, orders}), true},
        {&ddl, action(act::OpenDdlDialog{app::DdlKind::Index, "pg", pgdb, schema, orders}),
         action(act::OpenDdlDialog{app::DdlKind::Key, "pg", pgdb, schema, orders}), false},
        {&dump, action(act::Dump{false, whole_db, "pg", pgdb}), action(act::Dump{false, whole_db, "pg", pgdb}), true},
        {&dump, action(act::Dump{false, whole_db, "pg", pgdb}), action(act::Dump{true, whole_db, "pg", pgdb}), false},
        {&dump, action(act::Dump{false, whole_db, "pg", pgdb}), action(act::Dump{false, whole_db, "pg", "postgres"}), false},
        {&exported, in_tab(p.pg), in_tab(p.pg), true},
        {&exported, in_tab(p.pg), in_tab(second_tab), false},
        {&copy, action(act::CopyTable{"pg", pgdb, schema, orders}), action(act::CopyTable{"pg", pgdb, schema, orders}), true},
        {&copy, action(act::CopyTable{"pg", pgdb, schema, orders}), action(act::CopyTable{"pg", pgdb, schema, other}), false},
        // The compare windows' sides are ordered: B against A is another comparison.
        {&structure, action(act::CompareStructure{side("a"), side("b")}), action(act::CompareStructure{side("a"), side("b")}), true},
        {&structure, action(act::CompareStructure{side("a"), side("b")}), action(act::CompareStructure{side("b"), side("a")}), false},
        {&structure, action(act::CompareStructure{side("a"), side("b")}), action(act::CompareStructure{side("a"), side("b", "lite")}), false},
        {&data, action(act::CompareData{side("a"), side("b")}), action(act::CompareData{side("a"), side("b")}), true},
        {&data, action(act::CompareData{side("a"), side("b")}), action(act::CompareData{side("b"), side("a")}), false},
        {&data, running(act::CompareData{side("a"), side("b")}), action(act::CompareData{side("b"), side("c")}), true},
        {&conn, edit("pg", false), edit("pg", false), true},
        {&conn, edit("x", true), edit("y", true), true},
        {&conn, edit("pg", false), edit("other", false), false},
    };
    for (const Case& c : cases) {
        auto& a = p.a();
        // All slots are emptied, so the second request can meet only the window that the first one
        // opened.
        a.mock_dialog.reset(), a.import_dialog.reset(), a.er_window.reset(), a.designer.reset(), a.ddl_dialog.reset();
        a.dump_window.reset(), a.export_dialog.reset(), a.conn_dialog_slot.reset(), a.copy_dialog.reset();
        a.compare_window.reset(), a.data_compare_window.reset();
        c.first(a);
        // The mark goes in between the two requests: before the first there is no window to mark,
        // and after the second it would prove nothing.
        c.w->mark(a);
        c.second(a);
        // The index is the row's place in the array. "copy case 23", for example, is the copy
        // request for another table, where the mark must be gone.
        EXPECT_EQ(c.w->marked(a), c.kept) << c.w->name << " case " << (&c - cases);
    }
}

// A running copy is only brought forward, and keeps the target lists it has.
TEST(ToolsOpen, ARunningCopyKeepsItsWindowAndTheDatabaseLists) {
    Program p;
    auto& a = p.a();
    const db::DbObject orders = p.orders(), other = p.table(p.schema, "other");
    a.apply(app::Action{act::CopyTable{"pg", p.db("pg"), p.schema, orders}});
    ASSERT_TRUE(a.copy_dialog);
    EXPECT_EQ(a.copy_dialog->source_dialect, Dialect::Postgres);
    // The expected label comes from the explorer's own function, so the window and the explorer
    // must name the target alike.
    EXPECT_EQ(a.copy_dialog->source_label, app::explorer::target_label(a.hosts, "pg", p.db("pg")));
    // An entry planted by hand. It shows whether a request cleared the lists: a fresh copy window
    // drops them, a kept one must not.
    a.all_databases["my"] = std::vector<std::string>{"kept"};
    // A progress object, even one that has done nothing yet, is what makes the copy count as
    // running.
    a.copy_dialog->progress = std::make_shared<copy_table::Progress>();
    // For an idle window this request would bring a replacement, as it names another table. Here
    // the source must still be "orders".
    a.apply(app::Action{act::CopyTable{"pg", p.db("pg"), p.schema, other}});
    EXPECT_EQ(a.copy_dialog->source_object.name, "orders");
    EXPECT_TRUE(a.all_databases.contains("my"));
    // Once it has finished, another table gets a fresh window and fresh lists.
    a.copy_dialog->progress.reset();
    // The same request as before. Only the missing progress differs, so the opposite outcome is
    // down to that alone.
    a.apply(app::Action{act::CopyTable{"pg", p.db("pg"), p.schema, other}});
    EXPECT_EQ(a.copy_dialog->source_object.name, "other");
    EXPECT_FALSE(a.all_databases.contains("my"));
}

TEST(ToolsOpen, SeedsCarryTheTargetAndTheConnectionsDialect) {
    Program p;
    // The dialect isn't part of the request. It has to be looked up from the connection's id.
    p.apply(app::Action{act::GenerateData{"lite", "main", "main", p.table("main", "t")}});
    ASSERT_TRUE(p.a().mock_dialog);
    EXPECT_EQ(p.a().mock_dialog->dialect, Dialect::Sqlite);
    EXPECT_EQ(p.a().mock_dialog->table.name, "t");
    // No host with that id: PostgreSQL's dialect.
    p.apply(app::Action{act::ImportData{std::nullopt, "gone", "d", "s"}});
    ASSERT_TRUE(p.a().import_dialog);
    EXPECT_EQ(p.a().import_dialog->dialect, Dialect::Postgres);
    EXPECT_EQ(p.a().import_dialog->schema, "s");
    EXPECT_FALSE(p.a().import_dialog->chosen_table);
    // The import window asks for the chosen table's details.
    p.apply(app::Action{act::ImportData{p.orders(), "pg", p.db("pg"), p.schema}});
    // Details are keyed by connection, database and the object's id as text. Only the entry's
    // presence is checked, not whether the details have arrived.
    EXPECT_TRUE(p.a().details.contains({"pg", p.db("pg"), p.orders().id().to_string()}));
    // The window opened for "gone" had no table, so finding one here also shows that it was
    // replaced.
    EXPECT_EQ(p.a().import_dialog->chosen_table->name, "orders");
}

TEST(ToolsOpen, ExportAndDumpStartInTheExportFolderElseDownloads) {
    Program p;
    // A home folder inside the test's own directory, so the result doesn't depend on the folders
    // of whoever runs it.
    const fs::path home = p.dir / "home";
    fs::create_directories(home / "Fetched");
    fs::create_directories(home / "Downloads");
    const char* old_home = std::getenv("HOME");
    // Copied before HOME is changed, because the pointer from getenv may not survive a setenv. The
    // test uses no ASSERT, so a failed check still reaches the line that puts HOME back.
    const std::string saved_home = old_home ? old_home : "";
    setenv("HOME", home.c_str(), 1);
    p.tab(p.pg).outcome = db::QueryOutcome{{}, {}, db::ResultSet{{"n"}}, {}};
    p.tab(p.pg).title = "orders";
    p.a().active_tab = p.pg;
    auto export_folder = [&] {
        p.a().export_dialog.reset();
        p.a().open_export();
        return p.a().export_dialog ? fs::path(p.a().export_dialog->path).parent_path() : fs::path("<none>");
    };
    // The same steps for the dump window, which holds its default file in the request. Both
    // windows must follow the same order of folders.
    auto dump_folder = [&] {
        p.a().dump_window.reset();
        p.apply(app::Action{act::Dump{false, std::make_shared<dump::Scope>(), "pg", p.db("pg")}});
        return p.a().dump_window ? fs::path(p.a().dump_window->request.file).parent_path() : fs::path("<none>");
    };
    const fs::path chosen = p.dir / "exports";
    fs::create_directories(chosen);
    // An empty export_dir means that the setting isn't there, and an empty user_dirs that no such
    // file is written.
    struct Case {
        std::optional<std::string> export_dir;
        std::optional<std::string> user_dirs;  // the desktop's downloads line
        fs::path expected;
    };
    // The export folder wins if it exists, then the folder named in the desktop's file, then
    // Downloads. In the last case "missing" is passed over and $HOME/Fetched is read as the
    // Fetched folder in the test's home, although Downloads exists too.
    const Case cases[] = {
        {chosen.string(), std::nullopt, chosen},
        // A folder that is gone falls back to the downloads folder.
        {(p.dir / "missing").string(), std::nullopt, home / "Downloads"},
        {std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"", home / "Fetched"},
        {(p.dir / "missing").string(), "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"", home / "Fetched"},
    };
    for (const Case& c : cases) {
        p.a().settings->export_dir = c.export_dir;
        // Removes what the case before may have written, or its downloads line would decide this
        // one as well. Removing a file that isn't there is no error.
        fs::remove(p.dir / "user-dirs.dirs");
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the folders are asked for. The leading "#" line must be skipped by
        // whatever reads it.
        if (c.user_dirs) std::ofstream(p.dir / "user-dirs.dirs") << "# made by a test\n" << *c.user_dirs << "\n";
        EXPECT_EQ(export_folder(), c.expected) << (&c - cases);
        EXPECT_EQ(dump_folder(), c.expected) << (&c - cases);
    }
    // Fetched still exists, but with the desktop's file gone nothing points to it, so only the
    // home folder is left.
    fs::remove_all(home / "Downloads");
    fs::remove(p.dir / "user-dirs.dirs");
    p.a().settings->export_dir.reset();
    // Without a downloads folder the home folder: the default file is never a bare name.
    EXPECT_EQ(export_folder(), home);
    EXPECT_EQ(dump_folder(), home);
    // No result in the active console: no window.
    p.a().export_dialog.reset();
    // The window was closed just above, so one found after the next request could only be a new
    // one.
    p.tab(p.pg).outcome.reset();
    p.a().open_export();
    EXPECT_FALSE(p.a().export_dialog);
    setenv("HOME", saved_home.c_str(), 1);
}

TEST(ToolsOpen, PicksMakeThePairAndTheHints) {
    Program p;
    // Each call makes a new object, so a toggle can find an earlier pick only by its contents. The
    // database is the same for every connection, which leaves the connection as the only
    // difference between the two tables named b.
    auto ref = [&](const char* name, std::string conn = "pg") {
        return std::make_shared<compare::TableRef>(
            compare::TableRef{conn, p.db("pg"), p.schema, p.table(p.schema, name), name});
    };
    // Lists the names in pick order, each followed by a space, so two picks read "a b ". The
    // connection isn't shown.
    auto names = [&] {
        std::string s;
        for (auto& r : p.a().picks) s += r->table.name + " ";
        return s;
    };
    p.apply(app::Action{act::PickTable{ref("a")}});
    EXPECT_FALSE(p.a().menu_state().compare_ready);
    // The second argument is the table the comparison is asked on. It is already the only pick
    // here, so there is no second table to pair it with.
    EXPECT_EQ(app::explorer::compare_pair(p.a().picks, *ref("a")).error(),
              "Ctrl-click a second table in the explorer to compare it with this one");
    p.apply(app::Action{act::TogglePick{ref("b")}});
    EXPECT_EQ(names(), "a b ");
    EXPECT_TRUE(p.a().menu_state().compare_ready);
    // Asked on b, which is already picked, so the count stays at two. The sides follow the order
    // of picking, not the table asked on: a comes first.
    auto pair = app::explorer::compare_pair(p.a().picks, *ref("b"));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first.table.name + " " + pair->second.table.name, "a b");
    // The same name on another connection is another table.
    p.apply(app::Action{act::TogglePick{ref("b", "lite")}});
    EXPECT_EQ(names(), "a b b ");
    EXPECT_FALSE(p.a().menu_state().compare_ready);
    // The table asked on counts too when it isn't among the picks: three picks and c make the 4 in
    // the message.
    EXPECT_EQ(app::explorer::compare_pair(p.a().picks, *ref("c")).error(),
              "4 tables are selected: Ctrl-click to leave just two");
    // Toggling a picked table takes it out again. The connection is part of the match, so only the
    // pick on "lite" goes, and after a is toggled as well a single b is left.
    p.apply(app::Action{act::TogglePick{ref("b", "lite")}});
    p.apply(app::Action{act::TogglePick{ref("a")}});
    EXPECT_EQ(names(), "b ");
    // A plain pick replaces the whole selection, where a toggle would have given "b c ".
    p.apply(app::Action{act::PickTable{ref("c")}});
    EXPECT_EQ(names(), "c ");
}

TEST(ToolsOpen, MenuCommandsOpenTheirWindowsAndCloseTabClosesTheFocusedOne) {
    Program p;
    auto& a = p.a();
    // Nothing selected: the commands say what they need.
    a.execute(menu::Command::ImportCsv);
    EXPECT_FALSE(a.import_dialog);
    EXPECT_EQ(a.status, "Select a schema or table in the explorer to import a file there");
    // The selected node's key carries connection, database and schema. The next two commands take
    // their target from it, as they have no arguments.
    a.selected_node = app::explorer::schema_key("pg", p.db("pg"), p.schema);
    a.execute(menu::Command::NewTable);
    ASSERT_TRUE(a.designer);
    EXPECT_EQ(a.designer->schema, p.schema);
    a.execute(menu::Command::ImportCsv);
    ASSERT_TRUE(a.import_dialog);
    EXPECT_EQ(a.import_dialog->schema, p.schema);
    // The export command works on the active console, not on the selected node, and needs a result
    // there.
    p.tab(p.pg).outcome = db::QueryOutcome{{}, {}, db::ResultSet{{"n"}}, {}};
    a.active_tab = p.pg;
    a.execute(menu::Command::ExportCsv);
    ASSERT_TRUE(a.export_dialog);
    p.apply(app::Action{act::GenerateData{"pg", p.db("pg"), p.schema, p.orders()}});
    p.apply(app::Action{act::ShowDiagram{"pg", p.db("pg"), p.schema, std::make_shared<er::Scope>()}});
    ASSERT_TRUE(a.mock_dialog && a.er_window);

    // Close Tab closes the window of the focused kind, and only that one.
    using F = app::Focused;
    // All five windows are open at this point, and they are closed in this order.
    const std::pair<F, std::function<bool()>> closes[] = {
        {F::Export, [&] { return a.export_dialog.has_value(); }},
        {F::Er, [&] { return a.er_window.has_value(); }},
        {F::Mock, [&] { return a.mock_dialog.has_value(); }},
        {F::Import, [&] { return a.import_dialog.has_value(); }},
        {F::Designer, [&] { return a.designer.has_value(); }},
    };
    for (std::size_t i = 0; i < std::size(closes); ++i) {
        // Set by hand. No frame is drawn in this test, so no drawing pass can record another kind
        // in between.
        a.focused = closes[i].first;
        a.execute(menu::Command::CloseTab);
        // Every window is looked at after each step. After i = 1 the export window and the diagram
        // are gone, while the data generator, the import and the designer must still be open.
        for (std::size_t j = 0; j < std::size(closes); ++j)
            EXPECT_EQ(closes[j].second(), j > i) << "after closing " << i << ", window " << j;
    }
    // A running import stays open.
    a.execute(menu::Command::ImportCsv);
    a.import_dialog->running = import::Running{};
    a.focused = F::Import;
    a.execute(menu::Command::CloseTab);
    EXPECT_TRUE(a.import_dialog);
}

TEST(ToolsOpen, OpenWindowsAreDrawnInTheFramesPass) {
    Program p;
    p.apply(app::Action{act::GenerateData{"pg", p.db("pg"), p.schema, p.orders()}});
    p.apply(app::Action{act::ImportData{std::nullopt, "pg", p.db("pg"), p.schema}});
    // Turned off before the first frame, as the window would otherwise act on it when it is first
    // drawn.
    p.a().import_dialog->pick_on_open = false;
    p.apply(app::Action{act::ShowDiagram{"pg", p.db("pg"), p.schema, std::make_shared<er::Scope>()}});
    p.frame();
    p.frame();
    for (const char* id : {"mock_data", "import_data", "er_diagram"}) {
        // A window's record outlives its drawing, so finding it isn't enough. It must have been
        // active in the very last frame.
        ImGuiWindow* w = ImGui::FindWindowByID(native_window::viewport_id(id));
        EXPECT_TRUE(w && w->LastFrameActive == ImGui::GetFrameCount()) << id;
    }
    // The diagram's load ran and answered with its token.
    EXPECT_TRUE(p.pump([&] { return !std::holds_alternative<er::Loading>(p.a().er_window->state); }));
    EXPECT_TRUE(std::holds_alternative<er::Diagram>(p.a().er_window->state));
}

}  // namespace

namespace {

// A console holding a result of two rows, shown in its grid.
std::size_t with_result(Program& p) {
    // The title matters to the export test: it becomes the export's name and, with the kind's
    // ending, its default file name.
    const std::size_t i = p.a().new_tab("pg", p.db("pg"), "fruit", "select 1");
    db::ResultSet rs;
    rs.columns = {"name", "qty"};
    rs.rows = db::Rows(2);
    for (auto [n, q] : {std::pair{"apple", "3"}, std::pair{"pear", "5"}}) {
        // A row is begun before its cells are added, and each gets as many cells as there are
        // columns.
        rs.rows.begin_row();
        rs.rows.add_cell(n);
        rs.rows.add_cell(q);
    }
    p.tab(i).outcome = db::QueryOutcome{{}, {}, std::move(rs), {}};
    // The grid is given the address of the result inside the tab, so this must follow the move
    // into the outcome. The address of the local rs would be dangling after the return.
    p.tab(i).grid.reset(&*p.tab(i).outcome->result);
    p.a().active_tab = i;
    return i;
}

// Reads the whole file as it is. A file that can't be opened gives an empty string, not an error.
std::string contents(const fs::path& f) {
    std::ifstream in(f);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ToolsOpen, ExportButtonOpensTheWindowAndSavingRemembersTheKind) {
    Program p;
    with_result(p);
    auto draw = [&] { p.a().ui(); };
    p.ui.frames(3, draw);
    // Looks for the button's text in what was drawn, so frames have to run first. The position is
    // dereferenced for the click, hence the ASSERT.
    auto at = ui_test::find_text("Export\u2026", "workspace");
    ASSERT_TRUE(at);
    p.ui.click(*at, draw);
    ASSERT_TRUE(p.a().export_dialog);
    EXPECT_EQ(p.a().export_dialog->name, "fruit");

    // Over an existing file: only Replace writes it.
    const fs::path out = p.dir / "out" / "fruit.json";
    fs::create_directories(out.parent_path());
    // The temporary stream closes the file at once, so "old" is on disk before the save looks at
    // it.
    std::ofstream(out) << "old";
    p.a().export_dialog->set_extractor(settings::ExportExtractor::Json, 0);
    // The answer the next question gets: 0 declines and 1 replaces. It must be set before the save
    // that asks.
    p.answer = 0;
    p.a().save_export(out.string());
    EXPECT_EQ(contents(out), "old");
    // Declining leaves the window open, so the user can choose another name.
    ASSERT_TRUE(p.a().export_dialog);
    ASSERT_FALSE(p.asked.empty());
    EXPECT_EQ(p.asked.back(), "Replace File: \u201C" + out.string() + "\u201D already exists. Do you want to replace it?");
    p.answer = 1;
    // Only the write is off the frame. The question is answered and the busy line set before this
    // call returns.
    p.a().save_export(out.string());
    // Written off the frame: a busy line first, the answer in a later frame.
    EXPECT_EQ(p.a().status, "Exporting 2 rows to " + out.string() + "\u2026");
    // The window closes when the write has been answered, so the file and the final status may be
    // read only after this wait.
    ASSERT_TRUE(p.pump([&] { return !p.a().export_dialog; }));
    // The quotes are part of the search: they show that the cell was written as a JSON string.
    EXPECT_NE(contents(out).find("\"pear\""), std::string::npos) << contents(out);
    EXPECT_FALSE(p.a().export_dialog);
    EXPECT_EQ(p.a().status, "Exported 2 rows to " + out.string());
    // The folder and the kind become settings with the save. The folder is the chosen file's
    // parent, not the file itself.
    EXPECT_EQ(p.a().settings->export_dir, out.parent_path().string());
    EXPECT_EQ(p.a().settings->export_extractor, settings::ExportExtractor::Json);
    // The next window starts there, with that kind.
    p.a().open_export();
    ASSERT_TRUE(p.a().export_dialog);
    EXPECT_EQ(p.a().export_dialog->path, (out.parent_path() / "fruit.json").string());
}

}  // namespace

namespace {

// The window brought to the front reports the focus, and the pass records
// its kind, which Close Tab then closes.
TEST(ToolsOpen, TheFocusedWindowSetsItsKind) {
    Program p;
    auto& a = p.a();
    with_result(p);
    a.open_export();
    p.apply(app::Action{act::GenerateData{"pg", p.db("pg"), p.schema, p.orders()}});
    p.apply(app::Action{act::ImportData{std::nullopt, "pg", p.db("pg"), p.schema}});
    // Turned off before a frame is drawn, so that the import window doesn't interfere with the
    // focus being tested.
    a.import_dialog->pick_on_open = false;
    p.apply(app::Action{act::ShowDiagram{"pg", p.db("pg"), p.schema, std::make_shared<er::Scope>()}});
    p.apply(app::Action{act::CopyTable{"pg", p.db("pg"), p.schema, p.orders()}});
    // The windows have to be drawn once before one of them can be brought to the front.
    p.frame();
    using F = app::Focused;
    // The data generator comes twice. The second time its kind must be recorded again after others
    // have had the focus, and it leaves that window focused for Close Tab.
    const std::pair<const char*, F> cases[] = {
        {"mock_data", F::Mock}, {"import_data", F::Import}, {"copy_table", F::Copy},
        {"er_diagram", F::Er},  {"export_data", F::Export}, {"mock_data", F::Mock},
    };
    for (auto [id, kind] : cases) {
        native_window::bring_to_front(id);
        // Two frames give the focus time to move and the drawing pass time to record it. The
        // recorded kind is read only after that.
        p.frame();
        p.frame();
        EXPECT_EQ(a.focused, kind) << id;
    }
    // Here the kind comes from the drawing pass and isn't set by hand. Only the last focused
    // window may close, and the other four must stay open.
    a.execute(menu::Command::CloseTab);
    EXPECT_FALSE(a.mock_dialog);
    EXPECT_TRUE(a.import_dialog && a.copy_dialog && a.er_window && a.export_dialog);
}

}  // namespace
