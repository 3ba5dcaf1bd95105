// Drawing helpers shared by the start page and the About window: scaled
// accent colours, text sizes relative to the interface font, the theme's
// strong, normal and weak text colours.
#pragma once
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace info_draw {

// A colour × f of premultiplied bytes: the hue stays, the opacity scales.
inline ImU32 scale(ImU32 c, float f) {
    const unsigned a = (c >> IM_COL32_A_SHIFT) & 0xFF;
    const unsigned na = std::min(255u, static_cast<unsigned>(a * f + 0.5f));
    return (c & ~IM_COL32_A_MASK) | (na << IM_COL32_A_SHIFT);
}

// Text sizes are given for a 13-point interface font and follow the
// user's font size.
inline float text_px(float size) { return size * ImGui::GetFontSize() / 13.0f; }

inline bool dark_mode() {
    const ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
    return 0.299f * bg.x + 0.587f * bg.y + 0.114f * bg.z < 0.5f;
}

inline ImU32 strong() { return ImGui::GetColorU32(ImGuiCol_Text); }
inline ImU32 weak() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }
inline ImU32 normal() {
    const ImVec4 a = ImGui::GetStyleColorVec4(ImGuiCol_Text), b = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    return ImGui::GetColorU32(ImVec4(a.x + (b.x - a.x) * 0.25f, a.y + (b.y - a.y) * 0.25f, a.z + (b.z - a.z) * 0.25f, a.w));
}

inline float round32(float v) { return std::round(v * 32.0f) / 32.0f; }

// Text of a size and colour as one item at the cursor.
inline void text(std::string_view s, float size, ImU32 colour) {
    ImFont* f = ImGui::GetFont();
    const float px = text_px(size);
    const ImVec2 sz = f->CalcTextSizeA(px, FLT_MAX, 0.0f, s.data(), s.data() + s.size());
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddText(f, px, p, colour, s.data(), s.data() + s.size());
    ImGui::Dummy(sz);
}

inline ImVec2 text_size(std::string_view s, float size) {
    return ImGui::GetFont()->CalcTextSizeA(text_px(size), FLT_MAX, 0.0f, s.data(), s.data() + s.size());
}

}  // namespace info_draw
