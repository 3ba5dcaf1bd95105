// Tool windows' footer messages, wrapped and bounded.
#include "footer_ui.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "platform/fonts.h"

namespace footer_ui {

namespace {

// Sizes a message to its wrapped text, up to a limit in lines past which it scrolls. Measuring and
// drawing fold the text and size it the same way, so the height reserved beforehand fits if width,
// font and limit match.
struct Box {
    float height = 0;
    bool scrolls = false;
};

Box measure(const std::string& text, float lines) {
    if (text.empty()) return {};
    const float width = std::max(ImGui::GetContentRegionAvail().x, 40.0f);
    // With 13-pixel text and 4 of spacing, a limit of 3 gives 51: three wrapped lines (39) fit,
    // four (52) scroll.
    const float most = lines * ImGui::GetTextLineHeightWithSpacing();
    const char* b = text.data();
    const char* e = b + text.size();
    const float full = ImGui::CalcTextSize(b, e, false, width).y;
    if (full <= most) return {full, false};
    return {most, true};
}

}  // namespace

float message_height(std::string_view text, float lines) {
    const Box box = measure(platform::fold_symbols(text), lines);
    // Adds the gap that follows the child; an empty message reserves nothing.
    return box.height > 0 ? box.height + ImGui::GetStyle().ItemSpacing.y : 0;
}

void message(const char* id, std::string_view text, Tone tone, float lines) {
    const std::string shown = platform::fold_symbols(text);
    const Box box = measure(shown, lines);
    // A child of height 0 would fill the remaining space.
    if (box.height <= 0) return;
    ImGui::BeginChild(id, ImVec2(0, box.height), false, box.scrolls ? 0 : ImGuiWindowFlags_NoScrollbar);
    // Each tone but Plain must push exactly one colour, to match the single pop.
    const bool colored = tone != Tone::Plain;
    if (tone == Tone::Failed) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(220 / 255.0f, 80 / 255.0f, 70 / 255.0f, 1.0f));
    if (tone == Tone::Dimmed) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopTextWrapPos();
    if (colored) ImGui::PopStyleColor();
    ImGui::EndChild();
}

}  // namespace footer_ui
