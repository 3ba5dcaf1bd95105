// The central area of the main window: the start page when no console is
// open, otherwise the tab strip, the active console's toolbar, its editor
// panel and its results. What is asked for while drawing is carried out
// after drawing, so the list of consoles never changes under the loop.
#include "app/workspace.h"

#include <imgui.h>

#include <algorithm>
#include <functional>

#include "app/app.h"
#include "app/console.h"
#include "config.h"
#include "editor.h"
#include "editor_theme.h"
#include "menu.h"
#include "platform/fonts.h"
#include "platform/keys.h"
#include "settings.h"

namespace app {

namespace workspace {

// Draws the contents one frame padding in from the cursor, then measures what they took and puts
// an outline round it, since the size isn't known beforehand. With padding (4, 3), a start at
// (100, 50) and contents ending at (180, 70), the frame ends at (184, 73).
void tab_frame(const std::function<void()>& contents) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(start.x + style.FramePadding.x, start.y + style.FramePadding.y));
    ImGui::BeginGroup();
    contents();
    ImGui::EndGroup();
    // After EndGroup the group itself is the last item, so this is the lower right corner of
    // everything contents() drew.
    ImVec2 inner = ImGui::GetItemRectMax();
    ImVec2 end(inner.x + style.FramePadding.x, inner.y + style.FramePadding.y);
    // Going back to the start and laying down a blank item of the full size makes the outer group
    // as large as the frame. Without it a SameLine after the tab would continue from the contents
    // and overlap the right padding.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));
    ImGui::EndGroup();
    ImGui::GetWindowDrawList()->AddRect(start, end, ImGui::GetColorU32(ImGuiCol_Separator), 4, 0, 1);
}

}  // namespace workspace

namespace {

// Works for LF and CRLF text: "SELECT 1\r\nFROM t" gives "SELECT 1". Without a newline find
// returns npos and substr takes the whole text; empty text gives an empty string.
std::string first_line(std::string_view text) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

}  // namespace

// Keeps one status line for the window and a remembered copy in each console. main_ui calls it
// once per frame before the tab strip, so a tab clicked in one frame gets its line back in the
// next.
void QuilvaneApp::follow_front_status() {
    if (tabs.empty()) return;
    // What the line says while a console is in front is that console's, and
    // coming back shows it again.
    QueryTab& front = tabs[std::min(active_tab, tabs.size() - 1)];
    // While the same console stays in front its copy follows the line. On a change the new front's
    // copy replaces the line; if that copy is empty the old line stays, and the next call stores
    // it as this console's own.
    if (front.id == status_console) {
        front.status = status;
    } else {
        status_console = front.id;
        if (!front.status.empty()) status = front.status;
    }
}

// Closes the tabs the predicate picks and keeps the same console in front if it survives. The
// predicate gets indices into the list as it was before the first tab closes.
void QuilvaneApp::close_tabs(const std::function<bool(std::size_t)>& closes) {
    std::optional<std::uint64_t> active_id;
    if (active_tab < tabs.size()) active_id = tabs[active_tab].id;
    // Which consoles close is decided on the list as it stands: closing one
    // moves the indices (and the active one) under a test that reads them.
    std::vector<std::uint64_t> going;
    for (std::size_t n = 0; n < tabs.size(); ++n)
        if (closes(n)) going.push_back(tabs[n].id);
    // From the back, so that a removal doesn't shift the tabs still to be visited.
    for (std::size_t n = tabs.size(); n-- > 0;)
        if (std::ranges::find(going, tabs[n].id) != going.end()) close_tab(n);
    // Must come before the clamp: with no tabs left, size() - 1 would wrap round to a huge index.
    if (tabs.empty()) return;
    if (active_tab >= tabs.size()) active_tab = tabs.size() - 1;
    // The active console is found again by its id. With tabs A B C D and C active at 2, closing A
    // and B leaves C at 0. If the active one was closed, the index stays as clamped above.
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (active_id && tabs[i].id == *active_id) active_tab = i;
}

// Draws the tabs and reports a wish to close, which main_ui carries out once the strip is drawn;
// only the switch to a clicked tab happens at once. One request is returned, so a later one in the
// same frame replaces an earlier one. new_console_asked is only ever set to true here, so the
// caller must start it at false.
std::optional<workspace::CloseRequest> QuilvaneApp::tab_strip(bool& new_console_asked) {
    using workspace::CloseKind;
    std::optional<workspace::CloseRequest> close;
    const ImGuiStyle& style = ImGui::GetStyle();
    float p = style.FramePadding.y;
    // A tab's height: tab_frame's padding above and below, the taller of a framed item and a
    // padded text line, and two pixels to spare. The child below adds the scrollbar's size so that
    // the bar doesn't cover the tabs.
    float row = 2 * p + std::max(ImGui::GetFrameHeight(), ImGui::GetTextLineHeight() + 2 * p) + 2;
    ImGui::BeginChild("##console_tab_strip", ImVec2(0, row + style.ScrollbarSize), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        QueryTab& t = tabs[i];
        // The console's id rather than its index, so the widgets keep their state when a tab to
        // the left closes, and two tabs with the same title don't clash.
        ImGui::PushID(static_cast<int>(t.id));
        if (i) ImGui::SameLine(0, 2);
        workspace::tab_frame([&] {
            // Grey unless the tab's connection is found, whose own colour then takes over.
            ImVec4 mark(160 / 255.f, 160 / 255.f, 160 / 255.f, 1);
            if (const Host* h = find_host(t.conn_id))
                mark = ImVec4(h->config.color[0] / 255.f, h->config.color[1] / 255.f, h->config.color[2] / 255.f, 1);
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(mark, "%s", "\u25A0");
            ImGui::SameLine();
            std::string title = platform::fold_symbols(t.running ? "\u23F3 " + t.title : t.title);
            // An explicit width is needed because a Selectable of width 0 takes all the room left
            // in the row.
            ImVec2 size = ImGui::CalcTextSize(title.c_str());
            size.y = ImGui::GetFrameHeight();
            if (ImGui::Selectable((title + "##title").c_str(), i == active_tab, 0, size)) active_tab = i;
            // Refers to the last item drawn, so it has to stay right behind the Selectable.
            if (ImGui::IsItemClicked(ImGuiMouseButton_Middle)) close = {CloseKind::This, i};
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", platform::fold_symbols(t.database + " \u00B7 " + first_line(t.editor)).c_str());
            if (menu::begin_context_item("tab_menu")) {
                auto item = [&](const char* icon, const char* label, std::string shortcut, CloseKind kind) {
                    menu::Item it = menu::Item::make(icon, label);
                    it.shortcut = std::move(shortcut);
                    it.enabled = workspace::close_enabled(kind, i, tabs.size());
                    if (it.show()) close = {kind, i};
                };
                item("\u2716", "Close Tab", platform::shortcut_label("\u2318W"), CloseKind::This);
                ImGui::Separator();
                item("", "Close Other Tabs", {}, CloseKind::Others);
                item("", "Close Tabs to the Left", {}, CloseKind::Left);
                item("", "Close Tabs to the Right", {}, CloseKind::Right);
                ImGui::EndPopup();
            }
            ImGui::SameLine();
            if (ImGui::SmallButton("\u2716")) close = {CloseKind::This, i};
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Close tab");
        });
        ImGui::PopID();
    }
    ImGui::SameLine(0, 2);
    // tab_frame shifts its contents down by the same padding, so this lines the button up with the
    // titles.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + style.FramePadding.y);
    if (ImGui::SmallButton("\u2795")) new_console_asked = true;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("New Query Console (%s)", platform::shortcut_label("\u2318T").c_str());
    ImGui::EndChild();
    return close;
}

// Picks the dark or light editor theme by the brightness of the window background, using the usual
// luma weights, which add up to 1: black gives 0 (dark), white 1 (light). Without settings two
// fixed theme names are used, without a theme store a default Theme.
Theme QuilvaneApp::frame_theme() const {
    if (!themes) return Theme{};
    ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
    bool dark = 0.299f * bg.x + 0.587f * bg.y + 0.114f * bg.z < 0.5f;
    return themes->for_mode(settings ? settings->editor_theme_dark : "Darcula",
                            settings ? settings->editor_theme_light : "IntelliJ Light", dark);
}

void QuilvaneApp::main_ui() {
    if (tabs.empty()) {
        start_page();
        return;
    }
    // follow_front_status and the reference to the front console below both index with it, so it
    // is brought into range first.
    active_tab = std::min(active_tab, tabs.size() - 1);
    follow_front_status();

    bool new_console_asked = false;
    if (auto close = tab_strip(new_console_asked)) {
        close_consoles([&](std::size_t n) { return workspace::closes(*close, n); });
        if (tabs.empty()) return;
    }
    // Closing and opening both change the list of tabs, so they come before the reference t is
    // taken; a reference taken earlier could dangle.
    if (new_console_asked) new_console();
    ImGui::Separator();

    workspace::Requests requests;
    toolbar(requests);

    // The completion catalog of the console's target is fetched as soon as
    // its connection is open, so the popup has names when it first opens.
    QueryTab& t = tabs[active_tab];
    // The list of databases may not be there yet, or may hold something other than names, so both
    // are tested.
    if (const Host* h = find_host(t.conn_id); h && h->databases && std::holds_alternative<std::vector<std::string>>(*h->databases))
        ensure_catalog(t.conn_id, t.database);

    Theme theme = frame_theme();

    // The editor panel: per-console height kept in the toolkit's storage.
    std::string panel_id = "editor_panel" + std::to_string(t.id);
    // A console seen for the first time starts at 190. The reference points into this window's
    // storage, where adding another key can move the entries, so nothing between here and the drag
    // below should add one.
    float& height = *ImGui::GetStateStorage()->GetFloatRef(ImGui::GetID(panel_id.c_str()), 190.0f);
    height = std::max(height, 60.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(theme.background.r / 255.f, theme.background.g / 255.f,
                                                   theme.background.b / 255.f, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 2));
    ImGui::BeginChild(panel_id.c_str(), ImVec2(0, height), false, ImGuiWindowFlags_AlwaysUseWindowPadding |
                                                                      ImGuiWindowFlags_NoScrollbar |
                                                                      ImGuiWindowFlags_NoScrollWithMouse);
    // BeginChild has already read the padding and background, so they are popped here and don't
    // spread to what the editor draws inside.
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    console_editor(active_tab, theme, requests);
    ImGui::EndChild();
    // The panel's lower edge drags its height.
    ImGui::InvisibleButton("##editor_panel_edge", ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x), 6));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    // The panel is already drawn at its old height, so a drag shows in the next frame. The height
    // stops at 60: from 62, a move of -5 gives 60, not 57.
    if (ImGui::IsItemActive()) height = std::max(60.0f, height + ImGui::GetIO().MouseDelta.y);

    ImGui::BeginChild(("results" + std::to_string(t.id)).c_str(), ImVec2(0, 0), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    results_ui(active_tab);
    ImGui::EndChild();

    carry_out(requests);
}

}  // namespace app
