// Small widgets the connection dialog's pages share: number fields held to
// their limits, drop-downs over a list of values, masked fields, status
// lines. Only the dialog's own files include this (it pulls in ImGui).
#pragma once
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conn_dialog.h"

namespace conn_dialog::ui {

inline constexpr ImU32 kGreen = IM_COL32(60, 170, 80, 255);
inline constexpr ImU32 kRed = IM_COL32(220, 80, 70, 255);

// The remembered field width, 240 when the window never set one.
float field_width();
ImU32 warning_color();

// A status line 2 points below the previous row.
void status_line(const StatusLine& line);
void colored_text(ImU32 color, std::string_view text);

bool text(const char* id, std::string& s, const char* placeholder, float width, ImGuiInputTextFlags flags = 0);
// A masked field; marks `loaded` when the user edits it.
bool secret(const char* id, std::string& s, bool show, float width, bool& loaded);
bool eye(const char* id, bool& on);

// Typed or dragged; a value outside the limits is brought to the nearest one.
bool number(const char* id, std::uint64_t& v, std::uint64_t lo, std::uint64_t hi, const char* format, float width = 130);
// Typed only, held to 1 … 65535.
bool port(const char* id, std::uint16_t& v, float width = 90);

// A drop-down over `values` showing `label(value)`; true when another value was chosen.
template <class T, class Label>
bool combo(const char* id, T& value, std::span<const T> values, Label label, float width,
           std::function<void(const T&)> hover = {}) {
    bool changed = false;
    ImGui::SetNextItemWidth(width);
    std::string face(label(value));
    if (ImGui::BeginCombo(id, face.c_str())) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            std::string l(label(values[i]));
            const bool cur = values[i] == value;
            if (ImGui::Selectable(l.c_str(), cur) && !cur) {
                value = values[i];
                changed = true;
            }
            if (hover && ImGui::IsItemHovered()) hover(values[i]);
            if (cur) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

// A drop-down of plain entries with a fixed face; the index chosen, or -1.
int menu_combo(const char* id, std::string_view face, const std::vector<std::string>& entries, float width,
               std::string_view current = {});

}  // namespace conn_dialog::ui
