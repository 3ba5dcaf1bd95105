/*
 * Draws the connection dialog's shared widgets as immediate-mode ImGui calls. The input widgets
 * write an edit straight into the caller's variable and return whether it changed, while
 * menu_combo returns the index picked. The caller owns the strings, numbers and flags between
 * frames; nothing is kept here. Style colours and IDs pushed in a function are popped before it
 * returns, since ImGui keeps them on stacks shared by the whole window.
 */
#include "conn_dialog_widgets.h"

#include <imgui_stdlib.h>

#include <algorithm>

#include "form.h"
#include "platform/fonts.h"

namespace conn_dialog::ui {

float field_width() { return form::field_width().value_or(240.0f); }

ImU32 warning_color() {
    // Judges the theme by the red channel of the window background alone; below 0.5 counts as dark
    // and gets the lighter orange.
    const bool dark = ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f;
    return dark ? IM_COL32(255, 143, 0, 255) : IM_COL32(255, 100, 0, 255);
}

void colored_text(ImU32 color, std::string_view text) {
    std::string t = platform::fold_symbols(text);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    // Position 0 wraps at the window's right edge. TextUnformatted prints a % in the text as it
    // stands.
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(t.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void status_line(const StatusLine& line) {
    ImGui::Dummy(ImVec2(0, 2));
    switch (line.kind) {
        case StatusLine::Kind::Ok: colored_text(kGreen, line.text); break;
        case StatusLine::Kind::Warning: colored_text(warning_color(), line.text); break;
        case StatusLine::Kind::Weak: colored_text(ImGui::GetColorU32(ImGuiCol_TextDisabled), line.text); break;
    }
}

bool text(const char* id, std::string& s, const char* placeholder, float width, ImGuiInputTextFlags flags) {
    ImGui::SetNextItemWidth(width);
    return ImGui::InputTextWithHint(id, placeholder, &s, flags);
}

bool secret(const char* id, std::string& s, bool show, float width, bool& loaded) {
    bool changed = text(id, s, "", width, show ? 0 : ImGuiInputTextFlags_Password);
    // Whatever the field holds now is what the user wants stored.
    if (changed) loaded = true;
    return changed;
}

bool eye(const char* id, bool& on) {
    ImGui::PushID(id);
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    bool hit = ImGui::Button(platform::fold_symbols("\U0001F441").c_str(), ImVec2(ImGui::GetFrameHeight() + 4, 0));
    // Must run before `on` is flipped below, so that the pop matches the push above.
    if (on) ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Show");
    ImGui::PopID();
    if (hit) on = !on;
    return hit;
}

bool number(const char* id, std::uint64_t& v, std::uint64_t lo, std::uint64_t hi, const char* format, float width) {
    return form::number_field(id, v, lo, hi, format, width);
}

bool port(const char* id, std::uint16_t& v, float width) {
    // A plain typed field: a port is typed, never dragged, so one click
    // puts the cursor in it. Edited as a wider integer so that a typed
    // 70000 clamps instead of wrapping.
    ImGui::SetNextItemWidth(width);
    // A stored 0 starts as 1, differs from v below, and so is written back and reported as a
    // change even when nothing was typed.
    int x = std::clamp<int>(v, 1, 65535);
    const int lo = 1, hi = 65535;
    bool changed = ImGui::InputScalar(id, ImGuiDataType_S32, &x, nullptr, nullptr, "%d");
    x = std::clamp(x, lo, hi);
    if (x != v) {
        v = static_cast<std::uint16_t>(x);
        changed = true;
    }
    return changed;
}

int menu_combo(const char* id, std::string_view face, const std::vector<std::string>& entries, float width,
               std::string_view current) {
    int chosen = -1;
    ImGui::SetNextItemWidth(width);
    std::string f = platform::fold_symbols(face);
    if (ImGui::BeginCombo(id, f.c_str())) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The index as ID keeps two entries with equal text apart.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(platform::fold_symbols(entries[i]).c_str(), entries[i] == current))
                chosen = static_cast<int>(i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return chosen;
}

}  // namespace conn_dialog::ui
