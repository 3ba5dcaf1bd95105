// The sidebar's tab strip and the panel below it.
#include "app/sidebar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/explorer_panel.h"
#include "platform/fonts.h"

namespace app {

// The contents are drawn first, shifted by the padding, and measured through the inner group. With
// padding (4, 3), start (10, 10) and contents of 60 by 16, end is (74, 29), the Dummy is 68 by 22
// and the border runs to (78, 32).
bool tab_frame(const std::function<bool()>& contents) {
    // A frame drawn around the contents once their size is known: the
    // draw list is split so that the stroke lies under nothing.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 pad(std::round(style.FramePadding.x), std::round(style.FramePadding.y));
    // The outer group makes the padded frame a single item, so SameLine in sidebar_ui places the
    // next tab beside the border and not beside the text.
    ImGui::BeginGroup();
    ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x + pad.x, start.y + pad.y));
    ImGui::BeginGroup();
    bool r = contents();
    ImGui::EndGroup();
    ImVec2 end = ImGui::GetItemRectMax();
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(end.x + pad.x - start.x, end.y + pad.y - start.y));
    ImGui::EndGroup();
    ImGui::GetWindowDrawList()->AddRect(start, ImVec2(end.x + pad.x, end.y + pad.y), ImGui::GetColorU32(ImGuiCol_Border),
                                        4.0f, 0, 1.0f);
    return r;
}

void sidebar_ui(QuilvaneApp& app) {
    ImGui::Dummy(ImVec2(0, 2));
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button_h = std::max(ImGui::GetFrameHeight(), ImGui::GetTextLineHeight() + 2 * style.FramePadding.y);
    const float min_h = button_h + 2 * style.FramePadding.y + 2;
    // Narrows the gap between the tabs only. It is popped before the panel is drawn, which keeps
    // the normal spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, style.ItemSpacing.y));
    float row_top = ImGui::GetCursorPosY();
    struct Tab {
        const char* label;
        Sidebar value;
    };
    const Tab tabs[] = {{"🗄 Databases", Sidebar::Explorer}, {"📑 Saved Queries", Sidebar::Saved}};
    for (std::size_t i = 0; i < 2; ++i) {
        if (i) ImGui::SameLine();
        const Tab& t = tabs[i];
        std::string label = platform::fold_symbols(t.label);
        bool clicked = tab_frame([&] {
            // The explicit width is needed because a Selectable of width 0 stretches over the rest
            // of the row.
            return ImGui::Selectable(label.c_str(), app.sidebar == t.value, 0,
                                     ImVec2(ImGui::CalcTextSize(label.c_str()).x, 0));
        });
        explorer::log_item(t.label);
        if (clicked) app.sidebar = t.value;
    }
    ImGui::PopStyleVar();
    // Keeps the separator at least min_h below the row's top, however short the tabs turn out.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), row_top + min_h));
    ImGui::Separator();
    if (app.sidebar == Sidebar::Saved) {
        app.saved_ui();
    } else {
        explorer::explorer_ui(app);
    }
}

}  // namespace app
