#include "menu.h"

#include <gtest/gtest.h>

#include <set>

#include "support/imgui_headless.h"

namespace {

using menu::Command;

TEST(Menu, EveryCommandHasOneEntryAndParsesByName) {
    std::set<std::string_view> names;
    int checks = 0;
    std::set<int> in_menus;
    for (auto& m : menu::model())
        for (int e : m.entries) {
            if (e >= 0) EXPECT_TRUE(in_menus.insert(e).second) << menu::name(static_cast<Command>(e));
            if (e == menu::kAppearance) for (int t = 37; t <= 39; ++t) in_menus.insert(t);
        }
    for (std::size_t i = 0; i < menu::kCommandCount; ++i) {
        auto c = static_cast<Command>(i);
        EXPECT_EQ(menu::entry(c).command, c);
        EXPECT_TRUE(names.insert(menu::name(c)).second);
        EXPECT_EQ(menu::parse(menu::name(c)), c);
        checks += menu::entry(c).check;
        EXPECT_TRUE(in_menus.contains(static_cast<int>(i))) << menu::name(c);
    }
    EXPECT_EQ(names.size(), 49u);
    EXPECT_EQ(checks, 9);
    // Entries the program doesn't handle itself send nothing.
    for (auto id : {"hide", "services", "Hide", "", "quit"}) EXPECT_FALSE(menu::parse(id)) << id;
    EXPECT_EQ(std::string(menu::entry(Command::NewConnection).title), "New Connection\u2026");
    EXPECT_EQ(std::string(menu::entry(Command::Quit).title), "Quit Quilvane");
}

TEST(Menu, AcceleratorsParse) {
    using S = menu::Shortcut;
    struct Case { const char* text; std::optional<S> want; };
    const Case cases[] = {
        {"Ctrl+KeyO", S{'O', true, false, false, 'O'}},
        {"Ctrl+Shift+BracketRight", S{']', true, true, false, ']'}},
        {"Ctrl+Alt+Shift+KeyD", S{'D', true, true, true, 'D'}},
        {"Ctrl+Digit0", S{'0', true, false, false, '0'}},
        {"Ctrl+Comma", S{',', true, false, false, ','}},
        {"Ctrl+Minus", S{'-', true, false, false, '-'}},
        {"Cmd+KeyO", std::nullopt},       // not this desktop's notation
        {"Ctrl+Ctrl+KeyO", std::nullopt},
        {"Ctrl+Keyo", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"Ctrl+Digit10", std::nullopt},
        {"", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(menu::parse_accelerator(c.text), c.want) << c.text;
    EXPECT_EQ(menu::shortcut_text(*menu::parse_accelerator("Ctrl+Shift+Enter")), "Ctrl+Shift+Enter");
    EXPECT_EQ(menu::shortcut_text(*menu::parse_accelerator("Ctrl+Alt+KeyN")), "Ctrl+Alt+N");
}

TEST(Menu, ShortcutsAreDistinctAndLeaveTheDesktopsKeysAlone) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < menu::kCommandCount; ++i) {
        const char* a = menu::entry(static_cast<Command>(i)).accelerator;
        if (!*a) continue;
        auto s = menu::parse_accelerator(a);
        ASSERT_TRUE(s) << a;
        EXPECT_TRUE(seen.insert(menu::shortcut_text(*s)).second) << a;
    }
    for (auto taken : {"Ctrl+Alt+L", "Ctrl+Alt+T", "Ctrl+Alt+D"}) EXPECT_FALSE(seen.contains(taken)) << taken;
}

TEST(Menu, EnablingFollowsTheState) {
    using M = menu::MenuState;
    struct Case { const char* what; M state; std::vector<Command> on, off; };
    M none;
    M running{.console_open = true, .query_running = true};
    M idle{.console_open = true};
    M closed_but_flags{.query_running = true, .has_result = true, .has_edits = true};
    M two_tables{.compare_ready = true};
    const Case cases[] = {
        {"no console", none,
         {Command::NewConnection, Command::Copy, Command::RefreshExplorer, Command::About},
         {Command::SaveQuery, Command::FormatSql, Command::Explain, Command::ExplainAnalyze, Command::DryRun,
          Command::CloseTab, Command::Run, Command::NextTab, Command::PrevTab, Command::Cancel, Command::Find,
          Command::ExportCsv, Command::SubmitChanges, Command::AddRow, Command::CompareTables, Command::CompareData}},
        {"running", running, {Command::Cancel, Command::FormatSql, Command::CloseTab},
         {Command::Run, Command::Explain, Command::ExplainAnalyze, Command::DryRun}},
        {"idle", idle, {Command::Run, Command::Explain, Command::NextTab}, {Command::Cancel, Command::Find}},
        // Without a console these still follow their own flags.
        {"flags only", closed_but_flags, {Command::Cancel, Command::Find, Command::RevertChanges},
         {Command::Run, Command::NextTab}},
        {"two tables", two_tables, {Command::RefreshExplorer, Command::CompareTables, Command::CompareData}, {}},
    };
    for (auto& c : cases) {
        for (Command x : c.on) EXPECT_TRUE(menu::enabled(x, c.state)) << c.what << " " << menu::name(x);
        for (Command x : c.off) EXPECT_FALSE(menu::enabled(x, c.state)) << c.what << " " << menu::name(x);
    }
}

// The commands of tool windows this build doesn't have are disabled in any
// state and say why; the others have no such reason.
TEST(Menu, ToolCommandsSayTheirToolIsMissing) {
    const menu::MenuState everything{.console_open = true, .has_result = true, .has_edits = true,
                                     .rows_editable = true, .compare_ready = true};
    struct Case { Command c; std::optional<std::string> reason; };
    const Case cases[] = {
        {Command::SaveQuery, std::nullopt},
        {Command::NewTable, std::nullopt},
        {Command::ImportCsv, std::nullopt},
        {Command::ExportCsv, std::nullopt},
        {Command::CompareTables, std::nullopt},
        {Command::CompareData, std::nullopt},
        {Command::OpenSqlite, std::nullopt}, {Command::Find, std::nullopt}, {Command::SubmitChanges, std::nullopt},
        {Command::ShowSavedQueries, std::nullopt}, {Command::ToggleAiPanel, std::nullopt},
    };
    for (auto& c : cases) {
        EXPECT_EQ(menu::unavailable(c.c), c.reason) << menu::name(c.c);
        EXPECT_EQ(menu::enabled(c.c, everything), !c.reason) << menu::name(c.c);
    }
    // One wording for every tool that isn't built.
    for (int t = 0; t <= static_cast<int>(tools::Tool::AiAssistant); ++t) {
        auto tool = static_cast<tools::Tool>(t);
        if (tools::built(tool)) EXPECT_FALSE(tools::unavailable(tool));
        else EXPECT_EQ(tools::unavailable(tool), std::string(tools::name(tool)) + " isn't available in this version");
    }
}

TEST(Menu, ExactlyOneAppearanceItemIsChecked) {
    for (std::uint8_t t = 0; t < 3; ++t) {
        menu::MenuState s{.theme = t};
        Command want = t == 0 ? Command::ThemeDark : t == 1 ? Command::ThemeLight : Command::ThemeSystem;
        for (Command c : {Command::ThemeDark, Command::ThemeLight, Command::ThemeSystem})
            EXPECT_EQ(menu::checked(c, s), c == want) << int(t) << menu::name(c);
    }
    menu::MenuState s{.saved_shown = true, .transpose = true, .ai_panel = true};
    EXPECT_TRUE(menu::checked(Command::ShowSavedQueries, s));
    EXPECT_TRUE(menu::checked(Command::ToggleTranspose, s));
    EXPECT_TRUE(menu::checked(Command::ToggleAiPanel, s));
    EXPECT_FALSE(menu::checked(Command::ToggleExplorer, s));
    EXPECT_FALSE(menu::checked(Command::ToggleJsonView, s));
}

TEST(Menu, SyncTouchesEntriesOnlyWhenTheStateChanges) {
    ui_test::Headless ui;
    auto m = menu::NativeMenu::install();
    EXPECT_FALSE(m.last());
    menu::MenuState s;
    m.sync(s);
    m.sync(s);
    EXPECT_EQ(m.applied(), 1u);
    EXPECT_FALSE(m.enabled(Command::Run));
    // Check items are never disabled.
    EXPECT_TRUE(m.enabled(Command::ToggleTranspose));
    s.console_open = true;
    s.theme = 0;
    m.sync(s);
    EXPECT_EQ(m.applied(), 2u);
    EXPECT_TRUE(m.enabled(Command::Run));
    EXPECT_TRUE(m.checked(Command::ThemeDark));
    EXPECT_FALSE(m.checked(Command::ThemeSystem));
}

TEST(Menu, EditCommandsBecomeEvents) {
    ui_test::Headless ui;
    using E = menu::EditEvent;
    EXPECT_EQ(menu::edit_event(Command::Undo), (E{E::Key, 'Z', false, {}}));
    EXPECT_EQ(menu::edit_event(Command::Redo), (E{E::Key, 'Z', true, {}}));
    EXPECT_EQ(menu::edit_event(Command::SelectAll), (E{E::Key, 'A', false, {}}));
    EXPECT_EQ(menu::edit_event(Command::Cut), (E{E::CutEvent, 0, false, {}}));
    EXPECT_EQ(menu::edit_event(Command::Copy), (E{E::CopyEvent, 0, false, {}}));
    EXPECT_FALSE(menu::edit_event(Command::Run));
    ImGui::SetClipboardText("");
    EXPECT_FALSE(menu::edit_event(Command::Paste));  // nothing to paste: no event
    ImGui::SetClipboardText("abc");
    EXPECT_EQ(menu::edit_event(Command::Paste), (E{E::PasteEvent, 0, false, "abc"}));
}

TEST(Menu, ShortcutsSendTheirCommandsButLeaveTextKeysToTheFields) {
    ui_test::Headless ui;
    auto m = menu::NativeMenu::install();
    m.sync(menu::MenuState{.console_open = true});
    std::vector<Command> got;
    auto draw = [&] { m.poll_shortcuts(got); };
    auto press = [&](int key, ui_test::Mods mods) {
        got.clear();
        ui.key(static_cast<ImGuiKey>(key), draw, mods);
    };
    press('T', {.ctrl = true});
    EXPECT_EQ(got, std::vector<Command>{Command::NewConsole});
    press('F', {.ctrl = true, .shift = true});
    EXPECT_EQ(got, std::vector<Command>{Command::FormatSql});
    press('F', {.ctrl = true});
    EXPECT_TRUE(got.empty());  // Find needs a result
    press('Z', {.ctrl = true, .shift = true});
    EXPECT_EQ(got, std::vector<Command>{Command::Redo});
    press(ImGuiKey_Enter, {.ctrl = true});
    EXPECT_EQ(got, std::vector<Command>{Command::Run});
    press('D', {.ctrl = true, .shift = true, .alt = true});
    EXPECT_TRUE(got.empty());  // Compare Table Data needs two tables
    press('J', {.ctrl = true, .alt = true});
    EXPECT_EQ(got, std::vector<Command>{Command::ToggleJsonView});
    for (int k : {'C', 'V', 'X', 'A', 'Z'}) {
        press(k, {.ctrl = true});
        EXPECT_TRUE(got.empty()) << char(k);
    }
}

}  // namespace
