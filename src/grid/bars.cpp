// The bars above the table: the edit bar and the find bar with the column
// filter.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "grid/grid_menu.h"
#include "grid/view.h"
#include "motion.h"
#include "platform/fonts.h"
#include "platform/keys.h"

namespace grid {

namespace {

const ImVec4 kRed(220 / 255.f, 80 / 255.f, 70 / 255.f, 1);
const ImVec4 kAmber(230 / 255.f, 170 / 255.f, 40 / 255.f, 1);

ImVec4 weak() { return ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled); }

// Speaks of the last item drawn, so call it straight after that item. ImGui does not report a
// disabled item as hovered unless asked, so when_disabled is needed for a greyed button to explain
// itself.
void tooltip(const std::string& text, bool when_disabled = false) {
    if (ImGui::IsItemHovered(when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0))
        ImGui::SetTooltip("%s", text.c_str());
}

// A key the platform layer has not mapped has a negative index and counts as not pressed. Repeats
// are off, so a held key acts once.
bool key_pressed(ImGuiKey key) {
    int i = ImGui::GetKeyIndex(key);
    return i >= 0 && ImGui::IsKeyPressed(i, false);
}

// Takes up a full frame height and centres the arc on the text line inside it, so it lines up with
// the buttons after it.
void spinner() {
    const float r = ImGui::GetTextLineHeight() * 0.4f;
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImVec2 c(pos.x + r + 1, pos.y + ImGui::GetStyle().FramePadding.y + ImGui::GetTextLineHeight() * 0.5f);
    ImGui::Dummy(ImVec2(2 * r + 2, ImGui::GetFrameHeight()));
    float t = static_cast<float>(motion::clock()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, t, t + 4.5f, 16);
    dl->PathStroke(ImGui::GetColorU32(kAmber), 0, 2.0f);
}

// Joins the current line by itself, so something must be drawn before it. The button's colour
// shows the state from before this frame's click.
bool toggle(const char* label, bool& flag, const char* tip, bool underline = false) {
    ImGui::SameLine(0, 4);
    if (flag) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    bool clicked = ImGui::Button(label);
    if (flag) ImGui::PopStyleColor();
    if (underline) {
        ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        float pad = ImGui::GetStyle().FramePadding.x;
        float y = b.y - ImGui::GetStyle().FramePadding.y;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x + pad, y), ImVec2(b.x - pad, y), ImGui::GetColorU32(ImGuiCol_Text));
    }
    tooltip(tip);
    // Flipped last: the push and the pop of the colour both test flag, and a change between them
    // would leave the style stack unbalanced.
    if (clicked) flag = !flag;
    return clicked;
}

// Draws the text box with its three option buttons and reports its focus. Errors and focus are
// decided by the caller; the box itself clears its text on Escape.
PatternBoxResponse draw_pattern_box(Pattern& p, const char* salt, const char* hint, bool error, bool focus,
                                    bool select_all, float width) {
    const bool escape = key_pressed(ImGuiKey_Escape);
    ImGui::PushID(salt);
    ImGuiStorage* store = ImGui::GetStateStorage();
    // Hashed under the salt, so each box in the window has its own countdown.
    const ImGuiID pending = ImGui::GetID("select_all");
    if (focus) {
        // Applies to the next item, so it has to come before the text box.
        ImGui::SetKeyboardFocusHere();
        // Focus may arrive a frame or more after it is asked for, so select-all stays armed for up
        // to three frames: the counter reads 3, 2, 1 and then 0. It drops to 0 as soon as the box
        // is active, so a later mouse click places the cursor without selecting everything.
        if (select_all) store->SetInt(pending, 3);
    }
    int left = store->GetInt(pending, 0);
    ImGuiInputTextFlags flags = left > 0 ? ImGuiInputTextFlags_AutoSelectAll : 0;
    if (left > 0) store->SetInt(pending, left - 1);
    if (error) ImGui::PushStyleColor(ImGuiCol_Text, kRed);
    ImGui::SetNextItemWidth(width);
    ImGui::InputTextWithHint("##text", hint, &p.text, flags);
    if (error) ImGui::PopStyleColor();
    PatternBoxResponse r;
    // These ask about the last item, so they must be read before the option buttons are drawn.
    r.focused = ImGui::IsItemActive();
    r.deactivated = ImGui::IsItemDeactivated();
    if (r.focused) store->SetInt(pending, 0);
    // Emptied after the text box ran: its own Escape restores the text it
    // had when it took the focus.
    if (p.had_focus && escape) p.text.clear();
    // Updated after the Escape test, which needs the focus of the frame before: the key itself
    // takes the focus away, so this frame's answer may already be false.
    p.had_focus = r.focused;
    toggle("Aa", p.match_case, "Match Case");
    toggle("ab", p.whole_word, "Match Whole Word", true);
    toggle(".*", p.regex, "Use Regular Expression");
    ImGui::PopID();
    return r;
}

}  // namespace

// For callers outside this file: a focus request also selects the whole text, which search_bar
// decides for itself.
PatternBoxResponse pattern_box(Pattern& p, const char* salt, const char* hint, bool error, bool focus, float width) {
    return draw_pattern_box(p, salt, hint, error, focus, true, width);
}

// Draws what edit_bar_model worked out and turns a click into the returned action; nothing is
// written or deleted here. With no click the action stays None.
GridAction edit_bar(const db::ResultSet& result, GridState& g, bool row_buttons) {
    const EditBarModel m = edit_bar_model(result, g, row_buttons);
    GridAction action;
    if (m.row_shown()) {
        if (m.row_buttons) {
            ImGui::BeginDisabled(m.saving);
            if (ImGui::Button(platform::fold_symbols("\xE2\x9E\x95 Add Row").c_str())) action = {GridAction::AddRow{}};
            ImGui::EndDisabled();
            tooltip("Add a row to the table (" + platform::shortcut_label("⌘N") + " in the grid); Submit inserts it",
                    true);
            ImGui::SameLine(0, 4);
            ImGui::BeginDisabled(!m.delete_enabled);
            if (ImGui::Button((m.delete_label + "##delete_rows").c_str())) action = {GridAction::DeleteRows{m.selected}};
            ImGui::EndDisabled();
            tooltip(m.delete_tooltip, true);
            // The divider is drawn only when the pending changes follow it.
            if (m.count != 0) {
                ImGui::SameLine(0, 4);
                ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
                ImGui::SameLine(0, 4);
            }
        }
        if (m.count != 0) {
            if (m.saving) {
                spinner();
                ImGui::SameLine(0, 4);
            }
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(kAmber, "%s", m.count_label.c_str());
            ImGui::SameLine(0, 4);
            // Submit is held back both while saving and when the model gives a reason, and that
            // reason then replaces the usual tooltip. Revert waits just for the saving to end.
            ImGui::BeginDisabled(m.saving || m.submit_held);
            if (ImGui::Button("Submit")) action = {GridAction::Submit{}};
            ImGui::EndDisabled();
            tooltip(m.submit_held ? *m.submit_held
                                  : "Write the changes to the database (" + platform::shortcut_label("⌘S") + ")",
                    true);
            ImGui::SameLine(0, 4);
            ImGui::BeginDisabled(m.saving);
            if (ImGui::Button("Revert")) action = {GridAction::Revert{}};
            ImGui::EndDisabled();
            tooltip("Discard the changes", true);
        }
    }
    // Stands apart from the row of buttons, so a notice shows even when there is nothing to edit.
    if (g.notice) {
        // Wrapped short of the close button: a long notice is read whole.
        const char* close = "\xE2\x9C\x96";
        const float close_w = ImGui::CalcTextSize(close).x + ImGui::GetStyle().FramePadding.x * 2 + 4;
        ImGui::AlignTextToFramePadding();
        // The wrap position is relative to the window. With 500 of room and a close button needing
        // 30, the text wraps 470 from its start; the floor of 80 keeps it readable in a very
        // narrow pane.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - close_w, 80.0f));
        ImGui::TextColored(kRed, "%s", g.notice->c_str());
        ImGui::PopTextWrapPos();
        ImGui::SameLine(0, 4);
        if (ImGui::SmallButton("\xE2\x9C\x96##notice")) g.notice.reset();  // ✖
    }
    return action;
}

// Draws the find box, the state of the search and the column filter. It does not search: it shows
// the matches, error and progress already in f and returns the step asked for. The visible columns
// start as the full order and are narrowed if a filter applies.
SearchBarOutcome search_bar(Find& f, Pattern& filter, const db::ResultSet& result,
                            const std::vector<std::size_t>& order) {
    SearchBarOutcome out;
    out.visible = order;
    ImGuiStorage* store = ImGui::GetStateStorage();
    const ImGuiID refocus = ImGui::GetID("find_refocus");
    const bool focus = f.focus_request;
    // Used up at once, so a request takes the focus one time and does not hold it there.
    f.focus_request = false;
    const bool again = store->GetBool(refocus, false);
    // Also good for one frame: the flag was left by Enter in the frame before.
    store->SetBool(refocus, false);

    const std::string hint = platform::fold_symbols("\xF0\x9F\x94\x8D Find  (") + platform::shortcut_label("⌘F") + ")";
    // Both reasons give the box the focus, but only an outside request arms select-all, so
    // stepping with Enter does not ask for the text to be selected.
    PatternBoxResponse box = draw_pattern_box(f.pattern, "find_box", hint.c_str(), f.error.has_value(),
                                              focus || again, focus, 220);
    // Enter ends the editing, and testing the key tells it from a click elsewhere. The flag brings
    // the focus back next frame, so Enter can be pressed again and again. A step can be set even
    // with no matches, so the caller must cope with that.
    if (box.deactivated && (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter))) {
        out.step = ImGui::GetIO().KeyShift ? Step::Previous : Step::Next;
        store->SetBool(refocus, true);
    }
    if (!f.pattern.text.empty()) {
        ImGui::SameLine(0, 4);
        ImGui::AlignTextToFramePadding();
        if (f.error) {
            ImGui::TextColored(kRed, "%s", *f.error == kSearchFailed ? "Search failed" : "Invalid regex");
            tooltip(*f.error);
        } else if (f.searching) {
            ImGui::TextColored(weak(), "%s", platform::fold_symbols("Searching\u2026").c_str());
            tooltip("Searching " + std::to_string(f.searching_rows) + " rows in the background");
        } else if (!f.matches.empty()) {
            std::string n = std::to_string(f.matches.size());
            // current counts from 0, so index 2 among 17 matches reads "3 of 17"; with no current
            // match it reads "17 found".
            std::string label = f.current ? std::to_string(*f.current + 1) + " of " + n : n + " found";
            ImGui::TextUnformatted(label.c_str());
        } else {
            ImGui::TextColored(weak(), "No results");
        }
        ImGui::SameLine(0, 4);
        ImGui::BeginDisabled(f.matches.empty());
        if (ImGui::Button("\u25B2##find_prev")) out.step = Step::Previous;
        tooltip("Previous Match (Shift+Enter)", true);
        ImGui::SameLine(0, 4);
        if (ImGui::Button("\u25BC##find_next")) out.step = Step::Next;
        tooltip("Next Match (Enter)", true);
        ImGui::EndDisabled();
        ImGui::SameLine(0, 4);
        // Outside the disabled block, so a text that finds nothing can still be cleared.
        if (ImGui::SmallButton("\xE2\x9C\x96##find_clear")) f.pattern.text.clear();
        tooltip("Clear (Esc)");
    }
    // The column filter and its options go to the next line when the pane
    // is too narrow for them beside the find box (the AI panel open).
    const ImGuiStyle& st = ImGui::GetStyle();
    // Gap, separator, gap and the text box of 160; this must agree with what is drawn below. Each
    // option button then adds its gap, label and padding: a label 16 wide with a padding of 4 adds
    // 28.
    float filter_w = 4 + 1 + 4 + 160;
    for (const char* t : {"Aa", "ab", ".*"}) filter_w += 4 + ImGui::CalcTextSize(t).x + 2 * st.FramePadding.x;
    const float line_end = ImGui::GetItemRectMax().x + 4 + filter_w;
    // Without SameLine the cursor is already at the start of the next line, so the narrow case
    // needs no code.
    if (line_end <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) {
        ImGui::SameLine(0, 4);
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine(0, 4);
    }

    // The first result only colours the box, which has to be known before it is drawn; the second
    // decides the columns, so typing takes effect in this frame.
    auto compiled = filter.matcher();
    draw_pattern_box(filter, "column_filter_box", "Filter columns", !compiled.has_value(), false, false, 160);
    compiled = filter.matcher();  // the box may have changed the text
    // Three outcomes: a pattern that does not compile leaves every column visible and shows the
    // error, an empty result means no filter, and a matcher narrows the columns.
    if (!compiled) {
        ImGui::SameLine(0, 4);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(kRed, "Invalid regex");
        tooltip(compiled.error());
    } else if (*compiled) {
        out.visible = filter_columns(result, order, filter);
        ImGui::SameLine(0, 4);
        ImGui::AlignTextToFramePadding();
        std::string label = std::to_string(out.visible.size()) + " of " + std::to_string(order.size()) + " columns";
        ImGui::TextColored(weak(), "%s", label.c_str());
        ImGui::SameLine(0, 4);
        if (ImGui::SmallButton("\xE2\x9C\x96##filter_clear")) {
            filter.text.clear();
            // The narrowed list was already worked out above, so it is put back to match the
            // emptied filter.
            out.visible = order;
        }
        tooltip("Clear (Esc)");
    }
    return out;
}

}  // namespace grid
