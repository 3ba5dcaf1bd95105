/*
 * Drives the app without a real window and checks what menu commands, dialogs and keyboard
 * shortcuts do to its state. A test builds a QuilvaneApp, sets its public fields directly, then
 * acts by calling execute(), by queuing on a.commands, or by typing and clicking through drawn
 * frames. execute() takes effect at once, while queued commands, the menu's enabled and checked
 * marks and the popups need a frame drawn by a.ui() first. Steps within a test share one app, so
 * later checks often rely on the state earlier ones left behind.
 */
#include "app/app.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>

#include "app/action.h"
#include "app/workspace.h"
#include "grid/grid_testing.h"
#include "mql/cells.h"
#include "persist.h"
#include "settings.h"
#include "support/app_harness.h"
#include "support/imgui_headless.h"
#include "support/peers.h"

namespace {

using menu::Command;

using app_test::Env;

// What a command changes, as one comparable record.
struct Seen {
    bool sidebar_shown;
    app::Sidebar sidebar;
    bool ai;
    bool view_data;
    settings::ThemeMode theme;
    float ui_size, editor_size;
    // Index into the app's tabs; it may point at no tab when none are open.
    std::size_t active;
    bool transpose, json;
    // The explorer nodes and the pending edits are compared by count only, so a swap of one entry
    // for another would go unnoticed.
    std::size_t expanded;
    std::string status;
    std::size_t edits;
    std::size_t tabs;
    // Memberwise comparison: a field added here takes part in the checks without further code, but
    // seen() has to fill it in the same order.
    bool operator==(const Seen&) const = default;
};

// Takes the snapshot. With no tab at active_tab, t is null and the two grid flags read as false
// instead of indexing past the end.
Seen seen(const app::QuilvaneApp& a) {
    const app::QueryTab* t = a.active_tab < a.tabs.size() ? &a.tabs[a.active_tab] : nullptr;
    return Seen{a.sidebar_shown, a.sidebar, a.settings->ai.panel_visible, a.settings->data.view_data,
                a.settings->theme, a.settings->ui_size, a.settings->editor_size, a.active_tab,
                t && t->grid.transposed, t && t->grid.json_view, a.expanded.size(), a.status, a.pending_edits.size(),
                a.tabs.size()};
}

// Each case states only the difference it expects. Comparing the whole record then also catches a
// command that changes something it shouldn't.
TEST(Commands, EachCommandDoesItsPart) {
    Env env;
    ui_test::Headless ui;
    struct Case {
        Command c;
        // Left empty when the record must stay as it was.
        std::function<void(Seen&)> change;  // from the starting state
    };
    // The order matters, since open tabs carry over from case to case. PrevTab expects index 2 and
    // NewConsole index 3, so both need exactly three tabs at that point. NewConsole makes four,
    // and CloseTab after it brings the count back to three.
    const Case cases[] = {
        {Command::ToggleExplorer, [](Seen& s) { s.sidebar_shown = false; }},
        {Command::ShowSavedQueries, [](Seen& s) { s.sidebar = app::Sidebar::Saved; }},
        {Command::ToggleAiPanel, [](Seen& s) { s.ai = true; }},
        {Command::ToggleViewData, [](Seen& s) { s.view_data = true; }},
        {Command::ThemeLight, [](Seen& s) { s.theme = settings::ThemeMode::Light; }},
        {Command::ThemeDark, [](Seen& s) { s.theme = settings::ThemeMode::Dark; }},
        {Command::ZoomIn, [](Seen& s) { s.ui_size = 15; s.editor_size = 15; }},
        {Command::ZoomOut, [](Seen& s) { s.ui_size = 13; s.editor_size = 13; }},
        {Command::ZoomReset, [](Seen& s) { s.ui_size = 13; s.editor_size = 14; }},
        {Command::NextTab, [](Seen& s) { s.active = 1; }},
        {Command::PrevTab, [](Seen& s) { s.active = 2; }},
        {Command::ToggleTranspose, [](Seen& s) { s.transpose = true; }},
        {Command::ToggleJsonView, [](Seen& s) { s.json = true; }},
        {Command::CollapseExplorer, [](Seen& s) { s.expanded = 0; }},
        {Command::Copy, [](Seen& s) { s.edits = 1; }},
        {Command::SelectAll, [](Seen& s) { s.edits = 1; }},
        // New Table and Import without a schema chosen in the explorer, the
        // compare commands without two picked tables.
        {Command::NewTable, [](Seen& s) { s.status = "Select a schema (or a table in it) in the explorer to make a new table there"; }},
        {Command::ImportCsv, [](Seen& s) { s.status = "Select a schema or table in the explorer to import a file there"; }},
        {Command::CompareTables, [](Seen& s) { s.status = "Pick two tables in the explorer (Ctrl-click the second) to compare them"; }},
        {Command::CompareData, [](Seen& s) { s.status = "Pick two tables in the explorer (Ctrl-click the second) to compare them"; }},
        // The console commands on an empty console.
        {Command::NewConsole, [](Seen& s) { s.active = 3; ++s.tabs; }},
        {Command::CloseTab, [](Seen& s) { --s.tabs; }},  // the main window has the focus
        {Command::FormatSql, [](Seen& s) { s.status = "Nothing to format"; }},
        {Command::SaveQuery, [](Seen& s) { s.status = "Nothing to save: the editor is empty"; }},
        {Command::Explain, [](Seen& s) { s.status = "There's no statement to explain"; }},
        {Command::ExplainAnalyze, [](Seen& s) { s.status = "There's no statement to explain"; }},
        // Nothing this record shows changes: they open windows, or need a
        // result, a selection or picked tables.
        {Command::NewConnection, {}}, {Command::OpenSqlite, {}}, {Command::ExportCsv, {}},
        {Command::DryRun, {}}, {Command::Settings, {}},
        {Command::Find, {}}, {Command::Run, {}}, {Command::Cancel, {}}, {Command::SubmitChanges, {}},
        {Command::RevertChanges, {}}, {Command::AddRow, {}}, {Command::DeleteRows, {}},
        {Command::RefreshExplorer, {}},
        {Command::About, {}}, {Command::ThemeSystem, {}},
        // The mail commands, with a mail program that can't start.
        {Command::ReportIssue, [](Seen& s) { s.status = "Could not open your mail app: not here"; }},
        {Command::RequestFeature, [](Seen& s) { s.status = "Could not open your mail app: not here"; }},
    };
    app::QuilvaneApp a(std::make_shared<app::Context>());
    // Stands in for starting a mail program. The returned text is the error, which ends up behind
    // "Could not open your mail app: " in the status.
    a.mail_launcher = [](const std::vector<std::string>&) -> std::optional<std::string> { return "not here"; };
    // Three tabs tell the two directions apart: from tab 0, NextTab goes to 1 while PrevTab wraps
    // to 2. With two tabs both would land on 1.
    a.new_tab("local", "memory", "Console 1", "");
    a.new_tab("local", "memory", "Console 2", "");
    a.new_tab("local", "memory", "Console 3", "");
    for (auto& c : cases) {
        // The same starting state for every command.
        *a.settings = settings::Settings{};
        // Set by hand because these live in the app, outside the settings that were just replaced.
        a.sidebar_shown = true;
        a.sidebar = app::Sidebar::Explorer;
        // Opening a console brings it to the front, so without this the first case would start on
        // tab 2.
        a.active_tab = 0;
        for (auto& t : a.tabs) t.grid.transposed = t.grid.json_view = false;
        // One open node gives CollapseExplorer something to clear.
        a.expanded = {"h:local"};
        a.status = "Ready";
        // Copy and SelectAll are expected to add an entry here. No frame is drawn inside the loop,
        // so the entry is still there to be counted.
        a.pending_edits.clear();
        // Taken after the reset and before the command runs, so the change is applied to the true
        // starting state.
        Seen want = seen(a);
        // Calling an empty std::function throws, hence the test first.
        if (c.change) c.change(want);
        a.execute(c.c);
        EXPECT_EQ(seen(a), want) << menu::name(c.c);
    }
}

TEST(Commands, LimitsAndRepeats) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    // The interface font starts at its upper limit and the editor font below its own, which shows
    // that the two are limited separately: 36 stays 36 while 30 becomes 31.
    a.settings->ui_size = 36;
    a.settings->editor_size = 30;
    a.execute(Command::ZoomIn);
    EXPECT_EQ(a.settings->ui_size, 36);
    EXPECT_EQ(a.settings->editor_size, 31);
    // Now the lower limit for the interface font. The editor font still steps down, from 31 to 30,
    // and that is the value looked for in the saved settings below.
    a.settings->ui_size = 8;
    a.execute(Command::ZoomOut);
    EXPECT_EQ(a.settings->ui_size, 8);
    // Saved as it changes.
    EXPECT_EQ(settings::Settings::load().editor_size, 30);
    // Tabs wrap around; with none the tab commands do nothing.
    a.execute(Command::NextTab);
    EXPECT_EQ(a.active_tab, 0u);
    // The third console opened is in front, at index 2. NextTab therefore wraps to 0, and PrevTab
    // from there wraps back to 2.
    for (int i = 0; i < 3; ++i) a.new_tab("local", "memory", "c", "");
    a.execute(Command::NextTab);
    EXPECT_EQ(a.active_tab, 0u);
    a.execute(Command::PrevTab);
    EXPECT_EQ(a.active_tab, 2u);
    // The explorer toggle switches from the saved queries instead of hiding.
    a.sidebar = app::Sidebar::Saved;
    a.execute(Command::ToggleExplorer);
    EXPECT_TRUE(a.sidebar_shown);
    EXPECT_EQ(a.sidebar, app::Sidebar::Explorer);
    // View Data docked: a second toggle turns it off.
    a.execute(Command::ToggleViewData);
    a.execute(Command::ToggleViewData);
    EXPECT_FALSE(a.settings->data.view_data);
    // A selected schema is a target for New Table.
    a.selected_node = "h:local/d:memory/s:main/o:t";
    // The selected path names a host, a database, a schema and an object inside it. The target
    // stops at the schema, so "h:local/d:memory/s:main/o:t" gives local, memory and main.
    EXPECT_EQ(a.new_table_target(), std::make_tuple(std::string("local"), std::string("memory"), std::string("main")));
    // There New Table opens the designer.
    a.execute(Command::NewTable);
    // Has to hold before the title is read through it.
    ASSERT_TRUE(a.designer);
    EXPECT_EQ(a.designer->title(), "New Table \u2014 main");
}

// The result commands on a console holding rows of one table, of two
// tables, of documents, or rows being saved: what the menu offers and what
// the command does to the grid.
TEST(Commands, ResultCommandsFollowWhetherRowsCanBeEdited) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    a.new_tab("local", "memory", "c", "");
    // The reference is used to the end of the test, so no tab may be opened or closed after this
    // line.
    app::QueryTab& t = a.tabs[0];
    // Puts a fresh result of two rows and two columns in the console. The shape function runs
    // after editable() because it overrides part of what that sets up, such as the edit target of
    // one column.
    auto load = [&](std::function<void(db::ResultSet&)> shape) {
        auto r = grid_testing::result({"id", "name"}, {{"1", "a"}, {"2", "b"}});
        grid_testing::editable(r);
        if (shape) shape(r);
        t.outcome = db::QueryOutcome{};
        t.outcome->result = std::move(r);
        // Clears the staged edits, the notice and the saving flag left by the case before.
        t.grid = {};
        // The grid is given the result's address inside the tab, so this comes after the move; the
        // local r is gone once the lambda returns.
        t.grid.reset(&*t.outcome->result);
    };
    // The menu's enabled marks are brought up to date while a frame is drawn, so this runs before
    // they are read.
    auto frame = [&] { ui.frame([&] { a.ui(); }); };
    struct Case {
        const char* name;
        std::function<void(db::ResultSet&)> shape;
        bool saving;
        std::optional<std::string> refused;  // the reason rows can't be added
    };
    const Case cases[] = {
        {"one table", {}, false, std::nullopt},
        {"two tables",
         [](db::ResultSet& r) {
             // Column 1 now belongs to another table than column 0, which is enough to make the
             // rows a mix of two tables.
             r.edit[1] = std::make_shared<const db::EditTarget>(db::EditTarget{"public.o", "\"name\"", {{"\"id\"", 0}}});
         },
         false, "the results combine rows from more than one table"},
        {"documents", [](db::ResultSet& r) { r.mongo = std::make_shared<mql::cells::MongoMeta>(); }, false,
         "adding and deleting documents isn't supported yet"},
        {"being saved", {}, true, "changes are being saved"},
    };
    for (auto& c : cases) {
        load(c.shape);
        // Set after load(), which replaces the grid and would clear the flag.
        t.grid.saving = c.saving;
        frame();
        EXPECT_EQ(a.menu->enabled(Command::AddRow), !c.refused) << c.name;
        EXPECT_EQ(a.menu->enabled(Command::DeleteRows), !c.refused) << c.name;
        // Off in every case, since nothing has been staged yet.
        EXPECT_FALSE(a.menu->enabled(Command::SubmitChanges)) << c.name;
        // Runs even where the menu item is disabled, so the command itself has to refuse and give
        // its reason in the grid's notice.
        a.execute(Command::AddRow);
        if (c.refused) {
            EXPECT_EQ(t.grid.notice, "A row can't be added: " + *c.refused + ".") << c.name;
            EXPECT_EQ(t.outcome->result->row_count(), 2u) << c.name;
        } else {
            // The new row joins the result at once, before anything is submitted: two rows become
            // three.
            EXPECT_EQ(t.outcome->result->row_count(), 3u) << c.name;
            frame();
            EXPECT_TRUE(a.menu->enabled(Command::SubmitChanges)) << c.name;
            EXPECT_TRUE(a.menu->enabled(Command::RevertChanges)) << c.name;
        }
    }

    // Delete needs a selection; Revert drops every staged change.
    load({});
    a.execute(Command::DeleteRows);
    EXPECT_EQ(t.grid.notice, "Select the rows to delete first.");
    // Anchor and cursor on the same cell select just row 1, counted from zero.
    t.grid.anchor = t.grid.cursor = grid::Position{1, 0};
    a.execute(Command::DeleteRows);
    // Deleting only marks the row by its index.
    EXPECT_EQ(t.grid.deleted, (std::set<std::size_t>{1}));
    // Adds a changed cell in row 0 beside the deletion of row 1, so Revert has two kinds of change
    // to drop.
    t.grid.stage(*t.outcome->result, 0, 1, "changed");
    a.execute(Command::RevertChanges);
    EXPECT_EQ(t.grid.edit_count(), 0u);

    // Find leaves the messages for the grid and puts the focus in its search field.
    app::workspace::choose_view(t, app::workspace::View::Output);
    a.execute(Command::Find);
    EXPECT_EQ(app::workspace::chosen_view(t), app::workspace::View::Result);
    EXPECT_TRUE(t.grid.find.focus_request);
    frame();
    EXPECT_FALSE(t.grid.find.focus_request);  // the search bar took it

    // Run waits for the running query (a shortcut reaches here even so).
    t.editor = "select 1";
    t.running = true;
    // The tab's run is copied first; finding it equal afterwards shows that no new run took the
    // place of the one in progress.
    const auto run = t.run;
    a.execute(Command::Run);
    EXPECT_EQ(t.run, run);
}

TEST(Commands, FrameAppliesQueuedCommandsInOrderAndSyncsTheMenu) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    // Sending only queues. Light comes before Dark so that the final theme reveals the order:
    // applied the other way round, it would end as Light.
    a.commands.send(Command::ThemeLight);
    a.commands.send(Command::ThemeDark);
    a.commands.send(Command::ToggleAiPanel);
    ui.frame([&] { a.ui(); });
    EXPECT_EQ(a.settings->theme, settings::ThemeMode::Dark);
    ASSERT_TRUE(a.menu && a.menu->last());
    EXPECT_TRUE(a.menu->checked(Command::ThemeDark));
    EXPECT_TRUE(a.menu->checked(Command::ToggleAiPanel));
    // No console is open yet, so there is nothing to run. In the second frame Run stays disabled
    // for another reason: the console is already running a query.
    EXPECT_FALSE(a.menu->enabled(Command::Run));
    a.new_tab("local", "memory", "c", "");
    a.tabs[0].running = true;
    ui.frame([&] { a.ui(); });
    EXPECT_TRUE(a.menu->enabled(Command::Cancel));
    EXPECT_FALSE(a.menu->enabled(Command::Run));
}

TEST(PasswordPrompt, EnterConnectsAndTheTypedTextIsWiped) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    a.password_prompt.emplace("local", std::nullopt, true);
    // A host that isn't in the list gives an empty line.
    EXPECT_EQ(a.prompt_line("gone"), "");
    EXPECT_TRUE(a.prompt_line("local").find(" as ") != std::string::npos);
    auto draw = [&] { a.ui(); };
    // Two frames let the popup open and its field take the keyboard, since the text is typed
    // without a click first.
    ui.frames(2, draw);
    ui.type("s3cret", draw);
    ASSERT_TRUE(a.password_prompt);
    EXPECT_EQ(a.password_prompt->password, "s3cret");
    // Enter closes the prompt, hands the password to the connection and marks it as looked up.
    ui.key(ImGuiKey_Enter, draw);
    EXPECT_FALSE(a.password_prompt);
    EXPECT_EQ(a.hosts.front().config.password, "s3cret");
    EXPECT_TRUE(a.hosts.front().password_looked_up);
    // Nothing of the typed text is left in the toolkit's field buffers.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Looks for the six typed characters in raw memory. The length test comes first, so an empty
    // buffer is never searched.
    auto holds = [](const void* p, std::size_t n) {
        return n >= 6 && memmem(p, n, "s3cret", 6) != nullptr;
    };
    // Searches the whole capacity, not just the size in use, because clearing an ImVector by its
    // size would leave the old bytes behind the end.
    EXPECT_FALSE(holds(g.InputTextState.TextA.Data, static_cast<std::size_t>(g.InputTextState.TextA.Capacity)));
    EXPECT_FALSE(holds(g.InputTextState.InitialTextA.Data, static_cast<std::size_t>(g.InputTextState.InitialTextA.Capacity)));
    // Starts as true so that the check fails unless the lambda below really ran and found the
    // popup closed.
    bool shown = true;
    // Popup names are resolved against the current window, so the question is asked inside a
    // frame.
    ui.frames(2, [&] {
        a.ui();
        shown = ImGui::IsPopupOpen("Password required###pw_prompt");
    });
    EXPECT_FALSE(shown);  // gone from the screen too
}

TEST(PasswordPrompt, CancelAndEscapeLeaveTheConnectionAlone) {
    for (bool escape : {false, true}) {
        Env env;
        ui_test::Headless ui;
        app::QuilvaneApp a(std::make_shared<app::Context>());
        a.password_prompt.emplace("local", std::string("password authentication failed"), false);
        // Worked out anew on each frame, as the window's place and size are known only once it has
        // been drawn.
        ImVec2 cancel{};
        auto draw = [&] {
            a.ui();
            // Aims 10 pixels into the button right of Connect, at half height of the bottom row.
            // With window padding 8, text width 50, frame padding 4 and spacing 8, x is 8 + 50 + 8
            // + 8 + 10 = 84 from the window's left edge.
            if (ImGuiWindow* w = ImGui::FindWindowByName("Password required###pw_prompt"))
                cancel = ImVec2(w->Pos.x + ImGui::GetStyle().WindowPadding.x + ImGui::CalcTextSize("Connect").x +
                                    ImGui::GetStyle().FramePadding.x * 2 + ImGui::GetStyle().ItemSpacing.x + 10,
                                w->Pos.y + w->Size.y - ImGui::GetStyle().WindowPadding.y - ImGui::GetFrameHeight() / 2);
        };
        ui.frames(2, draw);
        // Gives the prompt something to throw away; the password checked below has to stay empty.
        ui.type("nope", draw);
        if (escape) ui.key(ImGuiKey_Escape, draw);
        else ui.click(cancel, draw);
        EXPECT_FALSE(a.password_prompt) << (escape ? "Escape" : "Cancel");
        EXPECT_EQ(a.hosts.front().config.password, "") << (escape ? "Escape" : "Cancel");
    }
}

// The window loop draws a frame only on input or when one is asked for: a
// prompt that opens while the user keeps still asks for every frame it
// needs to show, dimming included.
TEST(PasswordPrompt, AnOpenedPromptAsksForTheFramesThatShowIt) {
    Env env;
    ui_test::Headless ui;
    // Kept outside the app so the test can read how many repaints were asked for.
    auto ctx = std::make_shared<app::Context>();
    app::QuilvaneApp a(ctx);
    auto draw = [&] { a.ui(); };
    // Idle: nothing asks for frames.
    std::uint64_t asked = 0;
    // Lets the start-up frames pass. A frame that leaves the count unchanged asked for nothing
    // more, which ends the loop; if all 20 ask, the assertion after it fails.
    for (int n = 0; n < 20; ++n) {
        asked = ctx->repaint_count();
        ui.frame(draw);
        if (ctx->repaint_count() == asked) break;
    }
    ASSERT_EQ(ctx->repaint_count(), asked) << "an idle window kept asking for frames";
    a.password_prompt.emplace("local", std::nullopt, false);
    int frames = 0;
    // Behaves like the window loop: one frame for the opening, then another only if the last one
    // asked for it. The cap of 100 turns an endless request into a failure instead of a hang.
    do {
        asked = ctx->repaint_count();
        ui.frame(draw);
        ++frames;
    } while (ctx->repaint_count() != asked && frames < 100);
    EXPECT_LT(frames, 100) << "frames asked for without end";
    ImGuiWindow* w = ImGui::FindWindowByName("Password required###pw_prompt");
    ASSERT_NE(w, nullptr);
    // A popup can be active yet hidden while ImGui measures it, so both flags are checked.
    EXPECT_TRUE(w->Active && !w->Hidden) << "the prompt was left unseen after " << frames << " frames";
    // ImGui fades the dimming in over several frames, and 1 means the fade has finished.
    EXPECT_EQ(ImGui::GetCurrentContext()->DimBgRatio, 1.0f) << "the dimming stopped half way";
}

TEST(PinDialog, HeadingAndPinRules) {
    ui_test::Headless ui;
    // The name is only spaces, which can_pin() treats as no name.
    local::PinDialog d{.name = "  ", .label = "Local \u203A memory", .rows = 1, .columns = 1};
    EXPECT_EQ(d.heading(),
              "Copy 1 row and 1 column from Local \u203A memory into the Local connection as a table, to join with other "
              "pinned results and files in a Local console.");
    d.rows = 1234;
    d.columns = 2;
    EXPECT_TRUE(d.heading().starts_with("Copy 1,234 rows and 2 columns from"));
    EXPECT_FALSE(d.can_pin());
    d.name = "t";
    EXPECT_TRUE(d.can_pin());
    // While a pin is under way, a second one can't be started.
    d.busy = true;
    EXPECT_FALSE(d.can_pin());
}

TEST(PinDialog, PinningFromAClosedTabSaysSo) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    // No tab is open, so the number 99 matches none.
    a.pin_dialog = local::PinDialog{.name = "t", .label = "x", .tab = 99};
    ImVec2 pin{};
    auto draw = [&] {
        a.ui();
        // The button sits at the right end of the bottom row, so the aim is 8 pixels in from the
        // padded right edge.
        if (ImGuiWindow* w = ImGui::FindWindowByName("Pin Result###pin_result_window"))
            pin = ImVec2(w->Pos.x + w->Size.x - ImGui::GetStyle().WindowPadding.x - 8,
                         w->Pos.y + w->Size.y - ImGui::GetStyle().WindowPadding.y - ImGui::GetFrameHeight() / 2);
    };
    ui.frames(2, draw);
    ui.click(pin, draw);
    // The failed pin keeps the dialog open, with the reason shown in it.
    ASSERT_TRUE(a.pin_dialog);
    EXPECT_EQ(a.pin_dialog->error, "The tab this result was in has been closed");
    // Close Tab while the dialog has the focus closes it.
    a.execute(Command::CloseTab);
    EXPECT_FALSE(a.pin_dialog);
}

}  // namespace

// A shortcut held for several frames, as a hand holds a key for ~100 ms.
void hold(ui_test::Headless& ui, int key, int frames, const ui_test::Draw& draw) {
    // Ctrl and the key stay down for all the frames, so a shortcut that acted on every frame, or
    // on key repeat, would fire more than once.
    ui.io().KeyCtrl = true;
    ui.io().KeysDown[key] = true;
    ui.frames(frames, draw);
    ui.io().KeysDown[key] = false;
    ui.io().KeyCtrl = false;
    // One frame with the keys up lets the release be seen; without it, the next hold would look
    // like the same press going on.
    ui.frame(draw);
}

TEST(Shortcuts, OneCtrlWClosesOneConsoleAndStagedEditsAsk) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    auto draw = [&] { a.ui(); };
    // Joins the titles in tab order, so "ABC" shows both which consoles are left and where they
    // stand.
    auto titles = [&] {
        std::string s;
        for (auto& t : a.tabs) s += t.title;
        return s;
    };
    for (const char* t : {"A", "B", "C", "D"}) a.new_tab("local", "memory", t, "");
    // B holds a staged edit; D is in front.
    app::QueryTab& b = a.tabs[1];
    b.outcome = db::QueryOutcome{};
    b.outcome->result = grid_testing::result({"id", "name"}, {{"1", "a"}});
    grid_testing::editable(*b.outcome->result);
    // The grid is attached once the result is in its final place, and only then is the edit staged
    // in it.
    b.grid.reset(&*b.outcome->result);
    b.grid.stage(*b.outcome->result, 0, 1, "changed");
    ASSERT_EQ(b.grid.edit_count(), 1u);
    ui.frames(3, draw);

    hold(ui, 'W', 6, draw);
    EXPECT_EQ(titles(), "ABC") << "one press closes the console in front only";
    EXPECT_EQ(a.dialogs.size(), 0u);
    // The release in between makes this a new press. It closes C, which came to the front when D
    // closed.
    hold(ui, 'W', 6, draw);
    EXPECT_EQ(titles(), "AB");

    // B is in front now: its edit is asked about, and nothing closes meanwhile.
    ASSERT_EQ(a.tabs[a.active_tab].title, "B");
    hold(ui, 'W', 6, draw);
    EXPECT_EQ(titles(), "AB");
    // Six frames of holding raise one question, not one per frame.
    EXPECT_EQ(a.dialogs.size(), 1u);
    EXPECT_EQ(a.tabs[1].grid.edit_count(), 1u);

    // Other shortcuts act once per press too.
    const std::size_t before = a.tabs.size();
    // The question about B is still waiting here, and Ctrl+T opens its console all the same: two
    // tabs become three.
    hold(ui, 'T', 6, draw);
    EXPECT_EQ(a.tabs.size(), before + 1) << "Ctrl+T held opens one console";
}
