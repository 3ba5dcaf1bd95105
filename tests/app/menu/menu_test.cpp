/*
 * Holds the menu's command table and the state rules built on it to fixed expectations, then
 * checks the interface's texts against the same table. The first tests cover names, accelerators,
 * enabling and check marks as plain functions of a command and a state. The next ones run an
 * installed menu under a headless ImGui, where a state has to be synced before shortcuts are
 * polled, because the state decides which commands a key press may send. The last part reads the
 * program's sources from disk, pulls out their string literals, finds the keys named in them and
 * looks each up among the table's accelerators. Both sides are compared as text, so they have to
 * be in the one form that shortcut_text gives.
 */
#include "menu.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "mql/lex.h"
#include "platform/keys.h"
#include "support/imgui_headless.h"

namespace {

using menu::Command;

TEST(Menu, EveryCommandHasOneEntryAndParsesByName) {
    std::set<std::string_view> names;
    int checks = 0;
    std::set<int> in_menus;
    for (auto& m : menu::model())
        for (int e : m.entries) {
            // Only entries from 0 up are commands. The set refuses a second insert, so a command
            // listed in two places fails here with its name.
            if (e >= 0) EXPECT_TRUE(in_menus.insert(e).second) << menu::name(static_cast<Command>(e));
            // The appearance entry stands for the values 37 to 39, which are added by hand so that
            // the check below finds them in a menu. The numbers are positions in the enum: a
            // command inserted ahead of them means changing them here too.
            if (e == menu::kAppearance) for (int t = 37; t <= 39; ++t) in_menus.insert(t);
        }
    // Each value has to survive two round trips: the entry found for it names the same command,
    // and its name parses back to it.
    for (std::size_t i = 0; i < menu::kCommandCount; ++i) {
        auto c = static_cast<Command>(i);
        EXPECT_EQ(menu::entry(c).command, c);
        EXPECT_TRUE(names.insert(menu::name(c)).second);
        EXPECT_EQ(menu::parse(menu::name(c)), c);
        checks += menu::entry(c).check;
        EXPECT_TRUE(in_menus.contains(static_cast<int>(i))) << menu::name(c);
    }
    // The names were just shown to be distinct, so this pins the number of commands. A new command
    // changes the 49, and a new item with a check mark changes the 9 as well.
    EXPECT_EQ(names.size(), 49u);
    EXPECT_EQ(checks, 9);
    // Entries the program doesn't handle itself send nothing.
    for (auto id : {"hide", "services", "Hide", "", "quit"}) EXPECT_FALSE(menu::parse(id)) << id;
    // The title ends in the single ellipsis character, not in three full stops.
    EXPECT_EQ(std::string(menu::entry(Command::NewConnection).title), "New Connection\u2026");
    EXPECT_EQ(std::string(menu::entry(Command::Quit).title), "Quit Quilvane");
}

TEST(Menu, AcceleratorsParse) {
    using S = menu::Shortcut;
    // The three flags of a Shortcut are Ctrl, Shift and Alt in that order, so
    // Ctrl+Shift+BracketRight is true, true, false. The rejected texts fix the notation: a
    // modifier may not repeat, a letter after Key is a capital, Digit takes one digit, and a
    // modifier with no key is nothing.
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
    // The shown form drops the notation's prefixes, so KeyN comes out as N, while a named key such
    // as Enter keeps its name.
    EXPECT_EQ(menu::shortcut_text(*menu::parse_accelerator("Ctrl+Shift+Enter")), "Ctrl+Shift+Enter");
    EXPECT_EQ(menu::shortcut_text(*menu::parse_accelerator("Ctrl+Alt+KeyN")), "Ctrl+Alt+N");
}

TEST(Menu, ShortcutsAreDistinctAndLeaveTheDesktopsKeysAlone) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < menu::kCommandCount; ++i) {
        const char* a = menu::entry(static_cast<Command>(i)).accelerator;
        // A command without a shortcut has an empty accelerator, which would fail the parse
        // asserted below.
        if (!*a) continue;
        auto s = menu::parse_accelerator(a);
        ASSERT_TRUE(s) << a;
        // Compared by the shown text and not by the accelerator, so two spellings of one key press
        // would also count as a clash.
        EXPECT_TRUE(seen.insert(menu::shortcut_text(*s)).second) << a;
    }
    // These have to be written in the shown form. Ctrl+Alt+KeyL, for one, could never be in the
    // set, and the check would pass whatever the table holds.
    for (auto taken : {"Ctrl+Alt+L", "Ctrl+Alt+T", "Ctrl+Alt+D"}) EXPECT_FALSE(seen.contains(taken)) << taken;
}

TEST(Menu, EnablingFollowsTheState) {
    using M = menu::MenuState;
    // A state names only the flags its case is about, the rest keep their defaults. The two lists
    // needn't cover every command: one that is in neither is not checked for that state.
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

// The commands that open tool windows are on once their state allows.
TEST(Menu, ToolCommandsAreOnWhenTheStateAllows) {
    // query_running is left out on purpose of the name: none of the commands below is among those
    // that the cases above switch by it.
    const menu::MenuState everything{.console_open = true, .has_result = true, .has_edits = true,
                                     .rows_editable = true, .compare_ready = true};
    for (Command c : {Command::SaveQuery, Command::NewTable, Command::ImportCsv, Command::ExportCsv,
                      Command::CompareTables, Command::CompareData, Command::OpenSqlite, Command::Find,
                      Command::SubmitChanges, Command::ShowSavedQueries, Command::ToggleAiPanel})
        EXPECT_TRUE(menu::enabled(c, everything)) << menu::name(c);
}

TEST(Menu, ExactlyOneAppearanceItemIsChecked) {
    // Theme 0 is dark, 1 is light and 2 is system. All three items are asked for each value, so
    // for 2 the dark and light ones have to be unchecked, not just the system one checked.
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
    // Before the first sync there is no last state, so that sync counts as a change even though it
    // brings only defaults.
    EXPECT_FALSE(m.last());
    menu::MenuState s;
    m.sync(s);
    m.sync(s);
    // Two syncs with equal states leave the count at 1: the second found nothing to apply.
    EXPECT_EQ(m.applied(), 1u);
    EXPECT_FALSE(m.enabled(Command::Run));
    // Check items are never disabled.
    EXPECT_TRUE(m.enabled(Command::ToggleTranspose));
    s.console_open = true;
    s.theme = 0;
    m.sync(s);
    // Two fields changed before one sync, and the count rises by one: it counts syncs that had
    // something to apply, not fields.
    EXPECT_EQ(m.applied(), 2u);
    EXPECT_TRUE(m.enabled(Command::Run));
    EXPECT_TRUE(m.checked(Command::ThemeDark));
    EXPECT_FALSE(m.checked(Command::ThemeSystem));
}

TEST(Menu, EditCommandsBecomeEvents) {
    // Not used by name, but the clipboard calls below need an ImGui context.
    ui_test::Headless ui;
    using E = menu::EditEvent;
    EXPECT_EQ(menu::edit_event(Command::Undo), (E{E::Key, 'Z', false, {}}));
    // Undo and Redo are the same key and differ only in the flag, as Ctrl+Z and Ctrl+Shift+Z do.
    EXPECT_EQ(menu::edit_event(Command::Redo), (E{E::Key, 'Z', true, {}}));
    EXPECT_EQ(menu::edit_event(Command::SelectAll), (E{E::Key, 'A', false, {}}));
    EXPECT_EQ(menu::edit_event(Command::Cut), (E{E::CutEvent, 0, false, {}}));
    EXPECT_EQ(menu::edit_event(Command::Copy), (E{E::CopyEvent, 0, false, {}}));
    EXPECT_FALSE(menu::edit_event(Command::Run));
    // Emptied first, so that the result doesn't hang on what the clipboard held before.
    ImGui::SetClipboardText("");
    EXPECT_FALSE(menu::edit_event(Command::Paste));  // nothing to paste: no event
    ImGui::SetClipboardText("abc");
    EXPECT_EQ(menu::edit_event(Command::Paste), (E{E::PasteEvent, 0, false, "abc"}));
}

TEST(Menu, ShortcutsSendTheirCommandsButLeaveTextKeysToTheFields) {
    ui_test::Headless ui;
    auto m = menu::NativeMenu::install();
    // Only the console is open: Run and New Console can be sent, while commands that need a result
    // or two tables stay off.
    m.sync(menu::MenuState{.console_open = true});
    std::vector<Command> got;
    auto draw = [&] { m.poll_shortcuts(got); };
    auto press = [&](int key, ui_test::Mods mods) {
        // Cleared before each press, so that the comparison sees this press alone.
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
    // These belong to the text field that has the focus. Sending them as commands too would do the
    // edit twice, once by the field and once by the menu. Ctrl+Shift+Z above is sent, as Redo.
    for (int k : {'C', 'V', 'X', 'A', 'Z'}) {
        press(k, {.ctrl = true});
        EXPECT_TRUE(got.empty()) << char(k);
    }
}

// ---- the keys the interface's texts name ----

// The string literals of a C++ source as the compiler reads them: escapes
// decoded, literals that follow each other joined, comments and character
// literals skipped.
std::vector<std::string> string_literals(const std::string& src) {
    std::vector<std::string> out;
    std::string joined;
    bool open = false;  // a literal ended and only white space came since
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    while (i < src.size()) {
        const char c = src[i];
        // White space leaves `open` as it is, and so do the comments skipped below. That is what
        // joins literals split over several lines, even with a comment between them.
        if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
        if (src.compare(i, 2, "//") == 0) { i = src.find('\n', i); if (i == std::string::npos) break; continue; }
        if (src.compare(i, 2, "/*") == 0) { i = src.find("*/", i); if (i == std::string::npos) break; i += 2; continue; }
        // A quote right after a letter or digit is taken for a digit separator: in 1'000 it must
        // not start a character literal, or the scan would swallow code up to the next quote.
        if (c == '\'' && !(i > 0 && std::isalnum(static_cast<unsigned char>(src[i - 1])))) {
            // The character after a backslash is stepped over, so '\'' ends at its last quote and
            // '"' opens no string.
            for (++i; i < src.size() && src[i] != '\''; ++i)
                if (src[i] == '\\') ++i;
            ++i;
            if (open) { out.push_back(joined); joined.clear(); open = false; }
            continue;
        }
        // Any other character of code ends a run of literals: in f("a", "b") the comma makes them
        // two.
        if (c != '"') {
            if (open) { out.push_back(joined); joined.clear(); open = false; }
            ++i;
            continue;
        }
        if (i > 0 && src[i - 1] == 'R') {  // R"delim( ... )delim"
            const std::size_t paren = src.find('(', i);
            // The closing mark repeats the delimiter: R"x(a)x" ends at )x" and R"(a)" at )".
            // Nothing in between is decoded, since a raw literal has no escapes.
            const std::string end = ")" + src.substr(i + 1, paren - i - 1) + "\"";
            const std::size_t stop = src.find(end, paren);
            joined += src.substr(paren + 1, stop - paren - 1);
            i = stop + end.size();
            open = true;
            continue;
        }
        for (++i; i < src.size() && src[i] != '"'; ++i) {
            if (src[i] != '\\') { joined += src[i]; continue; }
            const char e = src[++i];
            // A hex escape takes all the hex digits that follow, as in C++, and gives one byte.
            if (e == 'x') {
                std::uint32_t v = 0;
                while (i + 1 < src.size() && hex(src[i + 1])) v = v * 16 + std::stoul(std::string(1, src[++i]), nullptr, 16);
                joined += static_cast<char>(v);
            } else if (e == 'u' || e == 'U') {
                const std::size_t n = e == 'u' ? 4 : 8;
                mql::lex::append_utf8(joined, static_cast<char32_t>(std::stoul(src.substr(i + 1, n), nullptr, 16)));
                i += n;
            } else if (e == 'n') {
                joined += '\n';
            } else if (e == 't') {
                joined += '\t';
            } else if (e >= '0' && e <= '7') {
                joined += '\0';
                while (i + 1 < src.size() && src[i + 1] >= '0' && src[i + 1] <= '7') ++i;
            } else {
                joined += e;
            }
        }
        ++i;
        open = true;
    }
    // A literal is stored when something else follows it, so one that ends the source is still
    // waiting here.
    if (open) out.push_back(joined);
    return out;
}

// Each key a text names, the way it is shown here: the Mac's symbols
// (⇧⌘T) through platform::shortcut_label, and keys already written
// "Ctrl+Shift+T".
std::vector<std::string> named_keys(std::string_view text) {
    static constexpr std::string_view kSymbols[] = {"\u2318", "\u2303", "\u2325", "\u21E7"};
    // The length of the modifier at `at`; "Alt+" and "Shift+" only after another.
    auto modifier = [&](std::size_t at, bool first) -> std::size_t {
        const std::string_view rest = text.substr(at);
        for (auto m : kSymbols)
            if (rest.starts_with(m)) return m.size();
        if (rest.starts_with("Ctrl+")) return 5;
        if (!first && rest.starts_with("Alt+")) return 4;
        if (!first && rest.starts_with("Shift+")) return 6;
        return 0;
    };
    auto alnum = [&](std::size_t at) { return at < text.size() && std::isalnum(static_cast<unsigned char>(text[at])); };
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (modifier(i, true) == 0) { ++i; continue; }
        const std::size_t start = i;
        // Takes modifiers for as long as they come. Only the one at `start` counts as first, so
        // Alt+ and Shift+ are accepted from the second on.
        for (std::size_t n; (n = modifier(i, i == start)) > 0;) i += n;
        std::size_t end = i;
        // The key is a whole run of letters and digits, such as T or Return, or else a single
        // character.
        if (alnum(end)) {
            while (alnum(end)) ++end;
        } else if (end < text.size() && text[end] != ' ' && text[end] != '"') {
            // A symbol such as ⌫ takes several bytes in UTF-8. Those after the first have 10 as
            // their top bits and belong to the same key.
            ++end;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        }
        // Nothing was added when a space, a quote or the end of the text follows the modifiers: "⌘
        // alone" names no key.
        if (end > i) {
            const std::string_view whole = text.substr(start, end - start);
            out.push_back(whole.starts_with("Ctrl+") ? std::string(whole) : platform::shortcut_label(whole));
        }
        i = std::max(end, i);
    }
    return out;
}

TEST(Menu, TextsNameKeysTheProgramKnows) {
    const std::vector<std::pair<std::string_view, std::vector<std::string>>> cases = {
        {"Transpose (\u21E7\u2318T)", {"Ctrl+Shift+T"}},
        {"Run (\u2318\u21A9) or \u2318Return", {"Ctrl+Enter", "Ctrl+Return"}},
        {"\u2325\u21E7\u2318D, \u2318\u232B and \u2318=", {"Ctrl+Alt+Shift+D", "Ctrl+Backspace", "Ctrl+="}},
        {"keys Ctrl+Alt+L and Ctrl+Shift+F; Ctrl-click", {"Ctrl+Alt+L", "Ctrl+Shift+F"}},
        {"out += \"Ctrl+\"; Alt+ alone, \u2318 alone", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(named_keys(text), want) << text;
    // "A" is a literal of its own because directly after \x98 it would be read as one more hex
    // digit. The keys inside the two comments must not turn up in the result.
    const auto lits = string_literals("a(\"x \\u2318\" \"T\", 'q', 1'000); // \"\u2325L\"\n"
                                      "b(\"\\xE2\\x87\\xA7\\xE2\\x8C\\x98\" \"A\") /* \"\u2318Q\" */ R\"(\u2318W)\"");
    EXPECT_EQ(lits, (std::vector<std::string>{"x \u2318T", "\u21E7\u2318A", "\u2318W"}));
}

// Every key a text of the interface names (a hover text, a hint, a note, a
// context menu's label) is one the program answers: a menu command's
// accelerator, or one of the keys the grid reads itself (Ctrl+N adds a
// row, Ctrl+Backspace marks rows for deletion; tests/grid/view_test.cpp).
TEST(Menu, EveryKeyATextNamesIsBound) {
    std::set<std::string> bound = {"Ctrl+N", "Ctrl+Backspace"};
    // An empty accelerator parses to nothing, so commands without a shortcut add no key.
    for (std::size_t i = 0; i < menu::kCommandCount; ++i)
        if (auto s = menu::parse_accelerator(menu::entry(static_cast<Command>(i)).accelerator))
            bound.insert(menu::shortcut_text(*s));
    const std::filesystem::path src = std::filesystem::path(QUILVANE_SOURCE_DIR) / "src";
    std::map<std::string, std::string> named;  // key -> the file that first names it
    // The order of the walk is unspecified. Where several files name a key, the one reported may
    // vary, but not whether the test passes.
    for (const auto& e : std::filesystem::recursive_directory_iterator(src)) {
        const auto ext = e.path().extension();
        if ((ext != ".cpp" && ext != ".h") || e.path().filename() == "menu.cpp") continue;  // the table itself
        std::ifstream in(e.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& lit : string_literals(text))
            for (auto& key : named_keys(lit)) named.emplace(key, e.path().filename().string());
    }
    // Without a key known to be in the sources, a scan that found nothing would pass the loop
    // below with nothing to check.
    ASSERT_TRUE(named.contains("Ctrl+Shift+S")) << "the scan found the Save Query hints";
    for (const auto& [key, file] : named) EXPECT_TRUE(bound.contains(key)) << key << " in " << file;
}

}  // namespace
