// The menu bar's commands: what each entry is called, where it sits, its
// shortcut, when it is enabled or checked, and the menu bar itself, drawn
// as the window's main menu. Choosing an entry or pressing its shortcut only
// queues the command; the frame loop performs it in the next frame.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace menu {

enum class Command : std::uint8_t {
    NewConnection, OpenSqlite, NewConsole, SaveQuery, NewTable, ImportCsv, FormatSql, Explain, ExplainAnalyze,
    DryRun, CloseTab, ExportCsv, Settings, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll, Find, Run, Cancel,
    SubmitChanges, RevertChanges, AddRow, DeleteRows, RefreshExplorer, CompareTables, CompareData, ToggleAiPanel,
    ToggleExplorer, ShowSavedQueries, ToggleViewData, ToggleTranspose, ToggleJsonView, CollapseExplorer,
    ThemeSystem, ThemeLight, ThemeDark, ZoomIn, ZoomOut, ZoomReset, NextTab, PrevTab, PostgresDocs, About,
    ReportIssue, RequestFeature,
};
inline constexpr std::size_t kCommandCount = 49;

// The command's name, which is also its menu entry's identifier.
std::string_view name(Command c);
// The first command (in order) whose name is the identifier; none for the
// identifiers of entries the program does not handle itself.
std::optional<Command> parse(std::string_view identifier);

struct Entry {
    Command command;
    const char* title;
    const char* accelerator;  // "Ctrl+Shift+KeyN"; empty: none
    bool check;
};
const Entry& entry(Command c);

// A parsed accelerator. `key` is the key's slot in ImGui's KeysDown: the
// letter, digit or punctuation's ASCII code (the GLFW key code), or the
// mapped slot of Enter.
struct Shortcut {
    int key = -1;
    bool ctrl = false, shift = false, alt = false;
    char label = 0;  // what the menu prints: 'N', '1', ',', '\n' for Enter …
    bool operator==(const Shortcut&) const = default;
};
// Modifiers (Ctrl, Shift, Alt) joined with "+", then one key: KeyA…KeyZ,
// Digit0…Digit9, Comma, Period, Enter, Equal, Minus, BracketLeft,
// BracketRight. Anything else is none.
std::optional<Shortcut> parse_accelerator(std::string_view text);
// "Ctrl+Shift+N" for the menu's right column.
std::string shortcut_text(const Shortcut& s);

// The application state the menu needs each frame.
struct MenuState {
    bool console_open = false;
    bool query_running = false;
    bool has_result = false;
    bool explorer_shown = false;
    bool saved_shown = false;
    bool has_edits = false;
    bool rows_editable = false;
    bool view_data = false;
    bool transpose = false;
    bool json_view = false;
    bool compare_ready = false;
    bool ai_panel = false;
    std::uint8_t theme = 2;  // 0 dark, 1 light, 2 follow the system
    bool operator==(const MenuState&) const = default;
};
bool enabled(Command c, const MenuState& s);
bool checked(Command c, const MenuState& s);

// What an edit command becomes for the focused window: a key with the
// Ctrl modifier (and Shift), or a cut, copy or paste.
struct EditEvent {
    enum Kind : std::uint8_t { Key, CutEvent, CopyEvent, PasteEvent } kind = Key;
    char key = 0;  // 'Z', 'A' for Key
    bool shift = false;
    std::string text;  // PasteEvent
    bool operator==(const EditEvent&) const = default;
};
std::optional<EditEvent> edit_event(Command c);
bool is_edit(Command c);

// The clipboard's plain text; none when it can't be read or holds no text.
std::optional<std::string> clipboard_text();

// One entry of an in-window context menu.
struct Item {
    std::optional<std::string> reason;  // hover text while disabled
    std::string icon;
    std::string label;
    std::string shortcut;
    bool enabled = true;

    static Item make(std::string icon, std::string label) { return Item{{}, std::move(icon), std::move(label)}; }
    // Draws the entry; true when clicked this frame (the enclosing popup closes).
    bool show() const;
};

// Context menus. ImGui puts a popup at the keyboard-navigation cursor when
// keys were used last, which is not where the user clicked: these open it
// at the pointer. open_at_pointer() replaces OpenPopup for a menu opened
// by a click; begin_context_item() replaces BeginPopupContextItem (opens on
// a right-button release over the last item; EndPopup when true).
void open_at_pointer(const char* id);
bool begin_context_item(const char* id);

// The menu bar. draw() runs once per frame inside the main window and
// appends what was chosen (or pressed) to `chosen`; sync() hands it the
// state it enables and checks entries by.
class NativeMenu {
public:
    static NativeMenu install();
    void sync(const MenuState& s);
    void draw(std::vector<Command>& chosen);
    // Shortcuts pressed this frame, in command order. The edit shortcuts
    // that text fields handle themselves are left to them, so that a key
    // press reaches a field once.
    void poll_shortcuts(std::vector<Command>& chosen) const;
    bool enabled(Command c) const { return enabled_[static_cast<std::size_t>(c)]; }
    bool checked(Command c) const { return checked_[static_cast<std::size_t>(c)]; }
    const std::optional<MenuState>& last() const { return last_; }
    std::uint64_t applied() const { return applied_; }  // how often sync changed entries

private:
    std::array<std::optional<Shortcut>, kCommandCount> shortcuts_{};
    std::array<bool, kCommandCount> enabled_{};
    std::array<bool, kCommandCount> checked_{};
    std::optional<MenuState> last_;
    std::uint64_t applied_ = 0;
};

// The menus in bar order, each a list of commands; kSeparator between groups
// and kAppearance for the theme submenu.
inline constexpr int kSeparator = -1;
inline constexpr int kAppearance = -2;
struct MenuModel {
    const char* title;
    std::vector<int> entries;  // command index, kSeparator or kAppearance
};
const std::vector<MenuModel>& model();

}  // namespace menu
