/*
 * Keeps the command table and turns it into the main menu bar, its shortcuts and the context-menu
 * helpers. NativeMenu::install() validates the table and parses its accelerators, sync() derives
 * the enabled and checked arrays from a MenuState, and draw() and poll_shortcuts() read those
 * arrays and append commands to the caller's vector. The tables and arrays are indexed by the
 * Command's number, so their order must follow the enum. Call sync() before draw() and
 * poll_shortcuts() in a frame, or they work from the previous state. The popup and clipboard
 * helpers keep no state here and work on ImGui's current context.
 */
#include "menu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/fonts.h"

namespace menu {

namespace {

using C = Command;

// Titles and accelerators. The desktops here take Ctrl+Alt+L (lock),
// Ctrl+Alt+T (terminal) and Ctrl+Alt+D (show desktop), so Format SQL,
// Transpose Results and Compare Table Data use other keys.
constexpr std::array<Entry, kCommandCount> kEntries{{
    {C::NewConnection, "New Connection\u2026", "Ctrl+Shift+KeyN", false},
    {C::OpenSqlite, "Open SQLite Database\u2026", "Ctrl+KeyO", false},
    {C::NewConsole, "New Query Console", "Ctrl+KeyT", false},
    {C::SaveQuery, "Save Query\u2026", "Ctrl+Shift+KeyS", false},
    {C::NewTable, "New Table\u2026", "Ctrl+Alt+KeyN", false},
    {C::ImportCsv, "Import CSV\u2026", "Ctrl+Shift+KeyI", false},
    {C::FormatSql, "Format SQL", "Ctrl+Shift+KeyF", false},
    {C::Explain, "Explain Plan", "Ctrl+KeyE", false},
    {C::ExplainAnalyze, "Explain Analyze", "Ctrl+Alt+KeyE", false},
    {C::DryRun, "Dry Run", "Ctrl+Shift+Enter", false},
    {C::CloseTab, "Close Tab", "Ctrl+KeyW", false},
    {C::ExportCsv, "Export Results as CSV\u2026", "Ctrl+Shift+KeyE", false},
    {C::Settings, "Settings\u2026", "Ctrl+Comma", false},
    {C::Quit, "Quit Quilvane", "Ctrl+KeyQ", false},
    {C::Undo, "Undo", "Ctrl+KeyZ", false},
    {C::Redo, "Redo", "Ctrl+Shift+KeyZ", false},
    {C::Cut, "Cut", "Ctrl+KeyX", false},
    {C::Copy, "Copy", "Ctrl+KeyC", false},
    {C::Paste, "Paste", "Ctrl+KeyV", false},
    {C::SelectAll, "Select All", "Ctrl+KeyA", false},
    {C::Find, "Find in Results", "Ctrl+KeyF", false},
    {C::Run, "Run", "Ctrl+Enter", false},
    {C::Cancel, "Cancel Running Query", "Ctrl+Period", false},
    {C::SubmitChanges, "Submit Changes", "Ctrl+KeyS", false},
    {C::RevertChanges, "Revert Changes", "", false},
    {C::AddRow, "Add Row", "", false},
    {C::DeleteRows, "Delete Selected Rows", "", false},
    {C::RefreshExplorer, "Refresh Explorer", "Ctrl+KeyR", false},
    {C::CompareTables, "Compare Table Structure", "Ctrl+KeyD", false},
    {C::CompareData, "Compare Table Data", "Ctrl+Alt+Shift+KeyD", false},
    {C::ToggleAiPanel, "AI Assistant", "Ctrl+Shift+KeyA", true},
    {C::ToggleExplorer, "Database Explorer", "Ctrl+Digit1", true},
    {C::ShowSavedQueries, "Saved Queries", "Ctrl+Digit2", true},
    {C::ToggleViewData, "View Data", "Ctrl+Shift+KeyD", true},
    {C::ToggleTranspose, "Transpose Results", "Ctrl+Shift+KeyT", true},
    {C::ToggleJsonView, "Results as JSON", "Ctrl+Alt+KeyJ", true},
    {C::CollapseExplorer, "Collapse All in Explorer", "", false},
    {C::ThemeSystem, "Use System Setting", "", true},
    {C::ThemeLight, "Light", "", true},
    {C::ThemeDark, "Dark", "", true},
    {C::ZoomIn, "Bigger", "Ctrl+Equal", false},
    {C::ZoomOut, "Smaller", "Ctrl+Minus", false},
    {C::ZoomReset, "Actual Size", "Ctrl+Digit0", false},
    {C::NextTab, "Show Next Tab", "Ctrl+Shift+BracketRight", false},
    {C::PrevTab, "Show Previous Tab", "Ctrl+Shift+BracketLeft", false},
    {C::PostgresDocs, "PostgreSQL Documentation", "", false},
    {C::About, "About Quilvane", "", false},
    {C::ReportIssue, "Report Issue\u2026", "", false},
    {C::RequestFeature, "Request Feature\u2026", "", false},
}};

// Parallel to the enum, slot by slot. install() compares the order of kEntries but not of this
// list, so two names swapped here would go unnoticed and make name() and parse() answer with the
// wrong command.
constexpr std::array<std::string_view, kCommandCount> kNames{
    "NewConnection", "OpenSqlite", "NewConsole", "SaveQuery", "NewTable", "ImportCsv", "FormatSql", "Explain",
    "ExplainAnalyze", "DryRun", "CloseTab", "ExportCsv", "Settings", "Quit", "Undo", "Redo", "Cut", "Copy",
    "Paste", "SelectAll", "Find", "Run", "Cancel", "SubmitChanges", "RevertChanges", "AddRow", "DeleteRows",
    "RefreshExplorer", "CompareTables", "CompareData", "ToggleAiPanel", "ToggleExplorer", "ShowSavedQueries",
    "ToggleViewData", "ToggleTranspose", "ToggleJsonView", "CollapseExplorer", "ThemeSystem", "ThemeLight",
    "ThemeDark", "ZoomIn", "ZoomOut", "ZoomReset", "NextTab", "PrevTab", "PostgresDocs", "About", "ReportIssue",
    "RequestFeature",
};

// The enum starts at 0 and has no gaps, so a command's number is also its slot in both tables.
constexpr std::size_t idx(Command c) { return static_cast<std::size_t>(c); }

}  // namespace

std::string_view name(Command c) { return kNames[idx(c)]; }

// Exact, case-sensitive search through kNames; the slot that matches is cast back to the command,
// so "OpenSqlite" in slot 1 gives Command 1. An empty identifier matches nothing.
std::optional<Command> parse(std::string_view identifier) {
    for (std::size_t i = 0; i < kCommandCount; ++i)
        if (kNames[i] == identifier) return static_cast<Command>(i);
    return std::nullopt;
}

const Entry& entry(Command c) { return kEntries[idx(c)]; }

// Strips one modifier per '+' from the front and reads what remains as the key. "Ctrl+Shift+KeyN"
// sets ctrl, then shift, leaves "KeyN", and ends with label 'N' and key 78. Modifiers may come in
// any order, and the spelling is case-sensitive.
std::optional<Shortcut> parse_accelerator(std::string_view text) {
    Shortcut s;
    while (true) {
        auto plus = text.find('+');
        if (plus == std::string_view::npos) break;
        std::string_view mod = text.substr(0, plus);
        // Testing that the flag is still unset makes a repeated modifier fall through to the
        // rejection, so "Ctrl+Ctrl+KeyA" is none.
        if (mod == "Ctrl" && !s.ctrl) s.ctrl = true;
        else if (mod == "Shift" && !s.shift) s.shift = true;
        else if (mod == "Alt" && !s.alt) s.alt = true;
        else return std::nullopt;
        text.remove_prefix(plus + 1);
    }
    struct Named { std::string_view name; char key; };
    static constexpr Named kNamed[] = {{"Comma", ','}, {"Period", '.'}, {"Equal", '='}, {"Minus", '-'},
                                       {"BracketLeft", '['}, {"BracketRight", ']'}};
    // The length test comes first so that text[3] is in bounds; it also turns away longer words
    // that begin with "Key".
    if (text.size() == 4 && text.starts_with("Key") && text[3] >= 'A' && text[3] <= 'Z') {
        s.label = text[3];
    } else if (text.size() == 6 && text.starts_with("Digit") && text[5] >= '0' && text[5] <= '9') {
        s.label = text[5];
    } else if (text == "Enter") {
        s.label = '\n';
        // The slot comes from the current context's key map, with 257 standing in when there is no
        // context. It is looked up once per parse, and install() stores the result, so a key map
        // changed afterwards is not followed.
        s.key = ImGui::GetCurrentContext() ? ImGui::GetKeyIndex(ImGuiKey_Enter) : 257;
        return s;
    } else {
        auto it = std::find_if(std::begin(kNamed), std::end(kNamed), [&](const Named& n) { return n.name == text; });
        if (it == std::end(kNamed)) return std::nullopt;
        s.label = it->key;
    }
    // Letters, digits and punctuation use their character code as the slot, '1' giving 49. Enter
    // has returned before this point, since its label '\n' would give 10 instead of its mapped
    // slot.
    s.key = static_cast<unsigned char>(s.label);
    return s;
}

// Modifiers print in the fixed order Ctrl, Alt, Shift, however the accelerator listed them:
// "Ctrl+Shift+Enter" stays as it is, and "Ctrl+Comma" becomes "Ctrl+,". Enter is spelled out
// because its label is a line break.
std::string shortcut_text(const Shortcut& s) {
    std::string out;
    if (s.ctrl) out += "Ctrl+";
    if (s.alt) out += "Alt+";
    if (s.shift) out += "Shift+";
    if (s.label == '\n') out += "Enter";
    else out += s.label;
    return out;
}

// Depends on the given state alone. Commands without a case are enabled, so a new command that
// needs a precondition must be added here.
bool enabled(Command c, const MenuState& s) {
    switch (c) {
        case C::Run: case C::Explain: case C::ExplainAnalyze: case C::DryRun:
            return s.console_open && !s.query_running;
        case C::SaveQuery: case C::FormatSql: case C::CloseTab: case C::NextTab: case C::PrevTab:
            return s.console_open;
        // Independent of console_open: with the console closed and a query still running, Run is
        // off while Cancel stays on.
        case C::Cancel: return s.query_running;
        case C::Find: case C::ExportCsv: return s.has_result;
        case C::SubmitChanges: case C::RevertChanges: return s.has_edits;
        case C::AddRow: case C::DeleteRows: return s.rows_editable;
        case C::CompareTables: case C::CompareData: return s.compare_ready;
        default: return true;
    }
}

// An entry whose check flag is set in kEntries needs a case here, otherwise its mark never shows.
// The three theme entries compare one value, so at most one of them is marked.
bool checked(Command c, const MenuState& s) {
    switch (c) {
        case C::ToggleAiPanel: return s.ai_panel;
        case C::ToggleExplorer: return s.explorer_shown;
        case C::ShowSavedQueries: return s.saved_shown;
        case C::ToggleViewData: return s.view_data;
        case C::ToggleTranspose: return s.transpose;
        case C::ToggleJsonView: return s.json_view;
        case C::ThemeSystem: return s.theme == 2;
        case C::ThemeLight: return s.theme == 1;
        case C::ThemeDark: return s.theme == 0;
        default: return false;
    }
}

// Lists the same six commands that edit_event() translates; keep the two in step. poll_shortcuts()
// uses it to decide which keys to leave to text fields.
bool is_edit(Command c) {
    return c == C::Undo || c == C::Redo || c == C::Cut || c == C::Copy || c == C::Paste || c == C::SelectAll;
}

// Undo and Redo are both the key 'Z' and differ in the shift flag alone. Commands that are not
// edits give none.
std::optional<EditEvent> edit_event(Command c) {
    switch (c) {
        case C::Undo: return EditEvent{EditEvent::Key, 'Z', false, {}};
        case C::Redo: return EditEvent{EditEvent::Key, 'Z', true, {}};
        case C::Cut: return EditEvent{EditEvent::CutEvent, 0, false, {}};
        case C::Copy: return EditEvent{EditEvent::CopyEvent, 0, false, {}};
        case C::Paste:
            // The clipboard is read at the moment of this call. With no text there is no event at
            // all, so a PasteEvent made here carries at least one byte.
            if (auto t = clipboard_text()) return EditEvent{EditEvent::PasteEvent, 0, false, std::move(*t)};
            return std::nullopt;
        case C::SelectAll: return EditEvent{EditEvent::Key, 'A', false, {}};
        default: return std::nullopt;
    }
}

std::optional<std::string> clipboard_text() {
    // ImGui reaches the clipboard through its current context, so without one there is nothing to
    // ask.
    if (!ImGui::GetCurrentContext()) return std::nullopt;
    const char* t = ImGui::GetClipboardText();
    if (!t || !*t) return std::nullopt;
    // Copied because the buffer behind the pointer is not the caller's to keep and a later
    // clipboard call may replace it.
    return std::string(t);
}

// OpenPopup has to come first, as it pushes the stack entry whose position is then overwritten.
// When the mouse position is not valid, the position ImGui chose stays. The id is hashed with the
// current ID stack, so open and begin the popup at the same level.
void open_at_pointer(const char* id) {
    ImGui::OpenPopup(id);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The popup just opened is the last of the open ones; its window takes
    // this place when it first shows.
    if (!g.OpenPopupStack.empty() && ImGui::IsMousePosValid())
        g.OpenPopupStack.back().OpenPopupPos = g.IO.MousePos;
}

// Call it directly after the item it belongs to, since the hover test looks at the last item
// submitted. It must run in each frame the menu is to stay up, not just on the click. The hover
// flag lets a right click count even while another popup is open.
bool begin_context_item(const char* id) {
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Right) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup))
        open_at_pointer(id);
    // GetID(id) hashes the same string at the same stack level as OpenPopup did, which is what
    // ties this window to the popup opened above.
    return ImGui::BeginPopupEx(ImGui::GetID(id), ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                                     ImGuiWindowFlags_NoSavedSettings);
}

// The row is a Selectable without visible text, which supplies the click area and highlight; icon,
// label and shortcut are then painted over it in columns of their own.
bool Item::show() const {
    const float h = ImGui::GetTextLineHeight();
    const ImGuiStyle& st = ImGui::GetStyle();
    // Row height grows with the frame height beyond 18: a text height of 14 and a frame height of
    // 22 give 14 + 8 + 4 = 26, while a frame height of 18 or less adds nothing.
    const float min_h = h + 8 + std::max(ImGui::GetFrameHeight() - 18.0f, 0.0f);
    std::string icon_text = platform::fold_symbols(icon);
    std::string label_text = platform::fold_symbols(label);
    // Text painted through the draw list does not count towards layout, so the width must include
    // it or an auto-sized popup would cut it off. The first 1.4 text heights are the icon column,
    // 19.6 for a height of 14.
    float width = std::max(ImGui::GetContentRegionAvail().x,
                           1.4f * h + ImGui::CalcTextSize(label_text.c_str()).x +
                               (shortcut.empty() ? 0 : st.ItemSpacing.x * 2 + ImGui::CalcTextSize(shortcut.c_str()).x));
    // Saved before the Selectable, which moves the cursor on to the next row.
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // The Selectable's own id is the same for all items, so the label tells them apart; labels
    // within one popup should differ.
    ImGui::PushID(label.c_str());
    if (!enabled) ImGui::BeginDisabled();
    bool clicked = ImGui::Selectable("##item", false, 0, ImVec2(width, min_h));
    if (!enabled) ImGui::EndDisabled();
    // Must follow the Selectable directly, as it asks about the last item. A disabled item reports
    // no hover without this flag.
    if (!enabled && reason && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", reason->c_str());
    ImGui::PopID();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float ty = pos.y + (min_h - h) * 0.5f;
    ImU32 col = ImGui::GetColorU32(enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled);
    dl->AddText(ImVec2(pos.x, ty), col, icon_text.c_str());
    dl->AddText(ImVec2(pos.x + 1.4f * h, ty), col, label_text.c_str());
    if (!shortcut.empty()) {
        float sw = ImGui::CalcTextSize(shortcut.c_str()).x;
        // Right-aligned by subtracting the text's own width from the row's right edge.
        dl->AddText(ImVec2(pos.x + width - sw, ty), ImGui::GetColorU32(ImGuiCol_TextDisabled), shortcut.c_str());
    }
    return clicked && enabled;
}

// Built on the first call and kept, so the reference stays valid. Entries are plain ints so that
// the negative markers can sit among command numbers. A command left out here would still answer
// to its shortcut, because poll_shortcuts() walks the table and not this list.
const std::vector<MenuModel>& model() {
    auto i = [](Command c) { return static_cast<int>(c); };
    constexpr int S = kSeparator;
    // The macOS-only standard entries (Services, Hide, Minimize, Zoom,
    // Bring All to Front, Enter Full Screen) have no counterpart here.
    static const std::vector<MenuModel> m{
        {"Quilvane", {i(C::About), S, i(C::Settings), S, i(C::Quit)}},
        {"File",
         {i(C::NewConnection), i(C::OpenSqlite), i(C::NewConsole), i(C::SaveQuery), S, i(C::NewTable),
          i(C::ImportCsv), S, i(C::CloseTab), S, i(C::ExportCsv)}},
        {"Edit",
         {i(C::Undo), i(C::Redo), S, i(C::Cut), i(C::Copy), i(C::Paste), i(C::SelectAll), S, i(C::Find)}},
        {"Query",
         {i(C::Run), i(C::Cancel), i(C::FormatSql), S, i(C::Explain), i(C::ExplainAnalyze), i(C::DryRun), S,
          i(C::SubmitChanges), i(C::RevertChanges), i(C::AddRow), i(C::DeleteRows), S, i(C::RefreshExplorer),
          i(C::CompareTables), i(C::CompareData)}},
        {"View",
         {i(C::ToggleExplorer), i(C::ShowSavedQueries), i(C::ToggleViewData), i(C::ToggleAiPanel),
          i(C::ToggleTranspose), i(C::ToggleJsonView), i(C::CollapseExplorer), S, i(C::ZoomIn), i(C::ZoomOut),
          i(C::ZoomReset), S, kAppearance}},
        {"Window", {i(C::NextTab), i(C::PrevTab)}},
        {"Help", {i(C::PostgresDocs), S, i(C::ReportIssue), i(C::RequestFeature)}},
    };
    return m;
}

// A bad table ends the program at startup instead of showing one command under another's title.
// Until the first sync(), all commands are enabled and none is checked.
NativeMenu NativeMenu::install() {
    NativeMenu m;
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        const Entry& e = kEntries[i];
        if (e.command != static_cast<Command>(i)) {
            std::fprintf(stderr, "Quilvane: menu table out of order\n");
            std::abort();
        }
        // An empty accelerator leaves the slot without a shortcut; one that is written but doesn't
        // parse is fatal.
        if (*e.accelerator) {
            m.shortcuts_[i] = parse_accelerator(e.accelerator);
            if (!m.shortcuts_[i]) {
                std::fprintf(stderr, "Quilvane: accelerator\n");
                std::abort();
            }
        }
        m.enabled_[i] = true;
    }
    return m;
}

void NativeMenu::sync(const MenuState& s) {
    // last_ is empty at first, so the first call does the full pass even for a default MenuState.
    if (last_ && *last_ == s) return;
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        auto c = static_cast<Command>(i);
        // Check entries stay enabled whatever the state. The menu:: prefix is needed because the
        // member functions of the same names hide the free ones.
        if (kEntries[i].check) {
            enabled_[i] = true;
            checked_[i] = menu::checked(c, s);
        } else {
            enabled_[i] = menu::enabled(c, s);
        }
    }
    last_ = s;
    ++applied_;
}

void NativeMenu::draw(std::vector<Command>& chosen) {
    if (!ImGui::BeginMainMenuBar()) return;
    auto item = [&](int i) {
        auto c = static_cast<Command>(i);
        std::string keys = shortcuts_[i] ? shortcut_text(*shortcuts_[i]) : std::string();
        // MenuItem just prints the shortcut text; the key press itself is handled in
        // poll_shortcuts().
        if (ImGui::MenuItem(kEntries[i].title, keys.empty() ? nullptr : keys.c_str(), checked_[i], enabled_[i]))
            chosen.push_back(c);
    };
    for (const MenuModel& m : model()) {
        // EndMenu may be called only after BeginMenu returned true, so a closed menu is skipped
        // whole.
        if (!ImGui::BeginMenu(m.title)) continue;
        for (int e : m.entries) {
            if (e == kSeparator) {
                ImGui::Separator();
            } else if (e == kAppearance) {
                if (ImGui::BeginMenu("Appearance")) {
                    for (Command c : {C::ThemeSystem, C::ThemeLight, C::ThemeDark}) item(static_cast<int>(c));
                    ImGui::EndMenu();
                }
            } else {
                item(e);
            }
        }
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
}

void NativeMenu::poll_shortcuts(std::vector<Command>& chosen) const {
    const ImGuiIO& io = ImGui::GetIO();
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        const auto& s = shortcuts_[i];
        // Reads the enabled flags of the last sync(), so a shortcut obeys the same rule as its
        // menu entry.
        if (!s || !enabled_[i]) continue;
        auto c = static_cast<Command>(i);
        // Text fields take these keys themselves; Redo's Ctrl+Shift+Z is not one of them.
        if (is_edit(c) && c != C::Redo) continue;
        // Modifiers must match exactly, pressed and unpressed alike. Ctrl+E, Ctrl+Shift+E and
        // Ctrl+Alt+E are three commands, and a looser test would fire Explain along with the other
        // two.
        if (io.KeyCtrl != s->ctrl || io.KeyShift != s->shift || io.KeyAlt != s->alt) continue;
        // The false turns key repeat off, so holding the keys queues the command once.
        bool pressed = ImGui::IsKeyPressed(s->key, false);
        // The keypad's Enter counts as Enter.
        if (!pressed && s->label == '\n' && ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter) >= 0)
            pressed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
        if (pressed) chosen.push_back(c);
    }
}

}  // namespace menu
