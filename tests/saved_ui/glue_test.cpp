// The application's side of the saved queries: opening one in a console,
// the Save Query dialog from a console or from the panel, delete, commit,
// the folder watched for outside changes, and moving the library.
#include <gtest/gtest.h>
#include <imgui.h>

#include <fstream>

#include "app/console.h"
#include "app/workspace.h"
#include "console/console_testing.h"
#include "editor.h"
#include "saved/saved_env.h"
#include "settings.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using saved::BrowserAction;
using BK = saved::BrowserAction::Kind;
using saved_test::git;
using saved_test::put;
using saved_test::slurp;

// A whole program with one PostgreSQL connection, id "pg" and name "Shop". The tests call the
// application's entry points directly or press keys and buttons through the headless UI, then
// check tabs, library, status line and file.
struct Glue : console_test::Program {
    Glue() {
        add("postgres", config::Driver::Postgres, "pg").config.name = "Shop";
        // The callback reads the answer member when a question comes up, so a test can change it
        // between questions. It also holds this object's address, so a Glue has to stay where it
        // was built.
        a().dialogs.set_answerer([this](const platform::MessageDialog& d) -> std::optional<int> {
            asked.push_back(d.title + ": " + d.text);
            return answer;
        });
    }
    saved::Library& lib() { return a().saved_queries(); }
    std::string db() { return a().find_host("pg")->config.database; }
    // The dialog's footer button with that label, clicked.
    void click_in_dialog(std::string_view label) {
        // The search below goes by what was drawn, so a frame is drawn first to bring a just
        // opened or changed dialog onto the screen.
        frame();
        auto p = ui_test::find_text(label, "Save Query###save_query/");
        // The window's title tells the two modes apart: a new query is saved, a linked or edited
        // one is updated. The helper tries both, so callers name just the button.
        if (!p) p = ui_test::find_text(label, "Update Saved Query###save_query/");
        // A failed ASSERT leaves just this helper, not the test that called it; the label in the
        // message tells which click was missed.
        ASSERT_TRUE(p) << label;
        ui.click(*p, [&] { a().ui(); });
    }
    std::vector<std::string> asked;
    // Handed to each message dialog as the chosen button: 1 confirms a delete, 0 declines it, and
    // nullopt leaves the question open.
    std::optional<int> answer = 1;
};

TEST(SavedGlue, OpenSavedReusesTheLinkedConsoleAndRunsOnlyWhereTheConnectionExists) {
    Glue g;
    // Put straight into memory without a save. q1 points at the live connection; q2 names a
    // connection id that no host has.
    g.lib().queries = {{.id = "q1", .name = "Answer", .sql = "select 42", .conn_id = "pg", .database = g.db()},
                       {.id = "q2", .name = "Orphan", .sql = "select 1", .conn_id = "gone"}};
    g.a().open_saved("q1", false);
    ASSERT_EQ(g.a().tabs.size(), 1u);
    // Text and title are both changed so that the second open has something to undo: the linked
    // console is found by its saved_id and takes the stored SQL and name again.
    g.tab(0).editor = "edited meanwhile";
    g.tab(0).title = "Renamed";
    // With a second tab present, reuse shows as two tabs and active_tab 0; a console opened anew
    // would make three.
    g.console("pg", "other");
    g.a().open_saved("q1", true);
    ASSERT_EQ(g.a().tabs.size(), 2u);
    EXPECT_EQ(g.a().active_tab, 0u);
    EXPECT_EQ(g.tab(0).editor, "select 42");
    EXPECT_EQ(g.tab(0).title, "Answer");
    EXPECT_EQ(g.tab(0).saved_id, "q1");
    // The run goes on in the background, so frames are pumped until it has both stopped and left
    // an outcome; not running alone would also hold for a query that never started.
    ASSERT_TRUE(g.pump([&] { return !g.tab(0).running && g.tab(0).outcome; }));
    EXPECT_EQ(g.first_cell(0), "42");

    // Asked to run, but the connection is gone: the SQL still opens in a third tab, with an empty
    // conn_id and a message in place of a run.
    g.a().open_saved("q2", true);
    ASSERT_EQ(g.a().tabs.size(), 3u);
    EXPECT_EQ(g.tab(2).conn_id, "");
    EXPECT_FALSE(g.tab(2).running);
    EXPECT_EQ(g.tab(2).message,
              "The connection this query was saved with no longer exists. Choose one above, then Run.");
    g.a().open_saved("nope", true);
    EXPECT_EQ(g.a().tabs.size(), 3u);
}

TEST(SavedGlue, SaveQueryFillsTheDialogFromTheConsole) {
    struct Case {
        std::string what, text;
        std::optional<std::pair<std::size_t, std::size_t>> selection;
        std::optional<std::string> link;   // the console's saved_id
        bool on_table;
        // Expected: the dialog's mode, name and SQL, or the status text.
        bool editing;
        // An empty status means the dialog is expected to open; otherwise no dialog may open and
        // the status line must carry this text.
        std::string name, sql, status;
    };
    // In the first case "select 1;" and its line break fill offsets 0 to 9, so 10 to 26 takes the
    // second line with its line break; trimming leaves "select 2 -- two", which serves as both SQL
    // and name. In the second, 0 to 2 covers just two blanks, so the whole text is taken and
    // trimmed.
    const Case cases[] = {
        {"selection", "select 1;\nselect 2 -- two\n", std::pair<std::size_t, std::size_t>{10, 26}, {}, false, false,
         "select 2 -- two", "select 2 -- two"},
        {"blank selection saves all", "  select 3  ", std::pair<std::size_t, std::size_t>{0, 2}, {}, false, false,
         "select 3", "select 3"},
        {"blanks", " \n\t ", {}, {}, false, false, "", "", "Nothing to save: the editor is empty"},
        {"linked query deleted", "select 4", {}, "gone", false, false, "select 4", "select 4"},
        {"table console", "SELECT * FROM orders", {}, {}, true, false, "orders", "SELECT * FROM orders"},
        {"linked query", "select 5", {}, "q1", false, true, "Kept", "select 5"},
    };
    for (const Case& c : cases) {
        Glue g;
        g.lib().queries = {{.id = "q1", .name = "Kept", .sql = "select 0"}};
        const std::size_t i = g.console("pg", c.text);
        // Each case has this title, yet only the table console gets "orders" as its query name;
        // the other new queries are named after their SQL, which shows that the tab's title alone
        // doesn't count.
        g.tab(i).title = "orders";
        if (c.on_table) g.tab(i).table = std::pair<std::string, std::string>{"public", "orders"};
        g.tab(i).saved_id = c.link;
        // The selection lives in the editor's state, which is looked up by the tab's id, so text
        // and cursor are set there before save_query reads them.
        editor::State& st = editor::state(app::console::editor_id(g.tab(i).id));
        st.set_text(c.text);
        if (c.selection) st.set_cursor({c.selection->first, c.selection->second});
        g.a().status = "Ready";
        g.a().save_query();
        if (!c.status.empty()) {
            EXPECT_EQ(g.a().status, c.status) << c.what;
            EXPECT_FALSE(g.a().save_query_slot) << c.what;
            continue;
        }
        ASSERT_TRUE(g.a().save_query_slot) << c.what;
        const saved::SaveDialog& d = g.a().save_query_slot->dialog;
        EXPECT_EQ(d.editing, c.editing) << c.what;
        EXPECT_EQ(d.query.name, c.name) << c.what;
        EXPECT_EQ(d.query.sql, c.sql) << c.what;
        EXPECT_EQ(d.query.conn_id, "pg") << c.what;
        EXPECT_EQ(d.query.database, g.db()) << c.what;
        EXPECT_EQ(d.target, "Shop \u203A " + g.db()) << c.what;
        // The slot remembers the console by id rather than by index, as indexes shift when tabs
        // close.
        EXPECT_EQ(g.a().save_query_slot->tab, g.tab(i).id) << c.what;
        if (c.editing) EXPECT_EQ(d.query.id, "q1");
    }
}

TEST(SavedGlue, ShortcutAndToolbarOpenTheDialogAndSaveStoresAndLinks) {
    Glue g;
    const std::size_t i = g.console("pg", "select 42");
    g.frame();  // the menu learns that a console is open
    g.ui.key(static_cast<ImGuiKey>('S'), [&] { g.a().ui(); }, {.ctrl = true, .shift = true});
    ASSERT_TRUE(g.a().save_query_slot);
    g.frame();
    EXPECT_EQ(g.a().focused, app::Focused::SaveQuery);
    g.a().save_query_slot->dialog.query.name = "Answer";
    g.a().save_query_slot->dialog.tags = "a, b";
    g.click_in_dialog("Save");
    EXPECT_FALSE(g.a().save_query_slot);
    EXPECT_EQ(g.a().status, "Saved \u201CAnswer\u201D");
    ASSERT_EQ(g.lib().queries.size(), 1u);
    // A copy, because the update further down changes the library and the old id is still needed
    // for comparison.
    const saved::SavedQuery q = g.lib().queries[0];
    EXPECT_EQ(q.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(g.tab(i).saved_id, q.id);
    EXPECT_EQ(g.tab(i).title, "Answer");
    // Read back from disk: the save has to reach the file, not just the library in memory.
    auto file = saved::parse_queries(slurp(g.dir / "saved_queries.json"));
    ASSERT_TRUE(file && file->size() == 1u);
    EXPECT_EQ((*file)[0].conn_id, "pg");

    // The toolbar's Save on the linked console: Update, with the console's SQL.
    g.tab(i).editor = "select 43";
    // The tab and the editor's state each hold the text, so both get the new SQL.
    editor::state(app::console::editor_id(g.tab(i).id)).set_text("select 43");
    app::workspace::Requests r;
    r.save = true;
    g.a().carry_out(r);
    ASSERT_TRUE(g.a().save_query_slot);
    EXPECT_TRUE(g.a().save_query_slot->dialog.editing);
    g.click_in_dialog("Update");
    // Still one query with the same id: Update replaces the entry, where a second save as new
    // would have added one.
    ASSERT_EQ(g.lib().queries.size(), 1u);
    EXPECT_EQ(g.lib().queries[0].sql, "select 43");
    EXPECT_EQ(g.lib().queries[0].id, q.id);
}

TEST(SavedGlue, EditDetailsSaveAsNewEscapeAndCloseTab) {
    Glue g;
    g.lib().queries = {{.id = "q1", .name = "Report", .sql = "select 1", .conn_id = "pg", .database = g.db()}};
    g.a().saved_action({BK::Edit, "q1"});
    ASSERT_TRUE(g.a().save_query_slot);
    // Opened from the panel, the dialog belongs to no console, so there is no tab to link after
    // saving.
    EXPECT_EQ(g.a().save_query_slot->tab, std::nullopt);
    g.frame();
    g.a().save_query_slot->dialog.query.sql = "select 2";
    g.click_in_dialog("Save as New");
    ASSERT_EQ(g.lib().queries.size(), 2u);
    // The new query goes to the front, which moves q1 to index 1; the checks from here on rely on
    // that order.
    EXPECT_NE(g.lib().queries[0].id, "q1");
    EXPECT_EQ(g.lib().queries[0].sql, "select 2");
    EXPECT_EQ(g.lib().queries[1].sql, "select 1");  // the original stays

    // Escape in the dialog, and Close Tab while it has the focus, cancel.
    struct Way {
        std::string what;
        std::function<void()> close;
    };
    for (const Way& w : {Way{"escape", [&] { g.ui.key(ImGuiKey_Escape, [&] { g.a().ui(); }); }},
                         Way{"close tab", [&] { g.a().execute(menu::Command::CloseTab); }}}) {
        g.a().saved_action({BK::Edit, "q1"});
        g.frame();
        g.frame();
        // Close Tab acts on what has the focus, so the dialog must hold it before either way of
        // closing is tried.
        ASSERT_EQ(g.a().focused, app::Focused::SaveQuery) << w.what;
        g.a().save_query_slot->dialog.query.name = "Changed";
        w.close();
        g.frame();
        EXPECT_FALSE(g.a().save_query_slot) << w.what;
        EXPECT_EQ(g.lib().queries[1].name, "Report") << w.what;
    }
}

TEST(SavedGlue, OneDialogKeptForTheSameConsoleAndSavedAfterItsConsoleClosed) {
    Glue g;
    g.console("pg", "select 1");
    g.a().save_query();
    g.a().save_query_slot->dialog.query.name = "Typed";
    g.a().save_query();  // the same console: the open dialog stays as it is
    EXPECT_EQ(g.a().save_query_slot->dialog.query.name, "Typed");
    g.console("pg", "select 2");
    g.a().save_query();  // another console: its dialog replaces it
    EXPECT_EQ(g.a().save_query_slot->dialog.query.sql, "select 2");
    EXPECT_EQ(g.a().save_query_slot->tab, g.tab(1).id);
    // The dialog outlives its console: the slot now names a tab id that no longer exists, and
    // saving must neither fail nor link the console that is left.
    g.a().close_tab(1);
    g.frame();
    g.click_in_dialog("Save");
    ASSERT_EQ(g.lib().queries.size(), 1u);
    EXPECT_EQ(g.lib().queries[0].sql, "select 2");
    EXPECT_EQ(g.tab(0).saved_id, std::nullopt);
}

TEST(SavedGlue, DeleteAsksFirstAndUnlinksTheConsoles) {
    Glue g;
    g.lib().queries = {{.id = "q1", .name = "Report", .sql = "select 1", .conn_id = "pg", .database = g.db()},
                       {.id = "q2", .name = "Other", .sql = "select 2", .conn_id = "pg"}};
    g.a().open_saved("q1", false);
    struct Case {
        std::optional<int> answer;  // none: left open
        bool gone;
    };
    // The cases share one program, so their order matters: the two that keep the query come first,
    // and the confirmed delete ends the loop.
    for (const Case& c : {Case{std::nullopt, false}, Case{0, false}, Case{1, true}}) {
        g.answer = c.answer;
        g.asked.clear();
        g.a().saved_action({BK::Delete, "q1"});
        EXPECT_EQ(g.asked, std::vector<std::string>{
                               "Delete Saved Query: Delete the saved query \u201CReport\u201D? This can't be undone."});
        // The question never holds the frame: unanswered, nothing happened yet.
        if (!c.answer) {
            EXPECT_EQ(g.a().dialogs.size(), 1u);
            g.frame();
            // Declining clears the open question, so that the next case starts with none pending.
            g.a().dialogs.answer(0);
        }
        EXPECT_EQ(saved_test::find(g.lib(), "q1") == nullptr, c.gone);
        EXPECT_EQ(g.tab(0).saved_id.has_value(), !c.gone);
    }
    EXPECT_EQ(g.tab(0).editor, "select 1");  // text and title stay
    EXPECT_EQ(g.tab(0).title, "Report");
    // The queries were only set in memory above, so the file with q2 alone was written by the
    // delete.
    auto file = saved::parse_queries(slurp(g.dir / "saved_queries.json"));
    ASSERT_TRUE(file && file->size() == 1u);
    EXPECT_EQ((*file)[0].id, "q2");
    // A later save from that console makes a new query.
    g.a().save_query();
    ASSERT_TRUE(g.a().save_query_slot);
    EXPECT_FALSE(g.a().save_query_slot->dialog.editing);
}

TEST(SavedGlue, CopySqlAndAGoneIdDoNothingElse) {
    Glue g;
    g.lib().queries = {{.id = "q1", .name = "Report", .sql = "select 1 -- copied", .conn_id = "pg"}};
    // Emptied first, so that the text found afterwards can only come from CopySql.
    ImGui::SetClipboardText("");
    g.a().saved_action({BK::CopySql, "q1"});
    EXPECT_STREQ(ImGui::GetClipboardText(), "select 1 -- copied");
    // Ids can go stale when the library reloads or a query is deleted; these actions then open no
    // tab, no dialog and no question.
    for (BK k : {BK::Run, BK::Open, BK::Edit, BK::Delete, BK::CopySql}) g.a().saved_action({k, "gone"});
    EXPECT_TRUE(g.a().tabs.empty());
    EXPECT_FALSE(g.a().save_query_slot);
    EXPECT_TRUE(g.asked.empty());
}

}  // namespace
