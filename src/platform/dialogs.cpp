#include "platform/dialogs.h"

#include <imgui.h>

#include "native_window.h"
#include "platform/fonts.h"

namespace platform {

void Dialogs::show(MessageDialog d) {
    if (answerer_) {
        if (auto a = answerer_(d)) {
            if (d.then) d.then(*a);
            return;
        }
    }
    pending_.push_back(std::move(d));
}

void Dialogs::answer(int button) {
    if (pending_.empty()) return;
    MessageDialog d = std::move(pending_.front());
    pending_.erase(pending_.begin());
    if (d.then) d.then(button);
}

void Dialogs::draw(std::vector<menu::Command>& edits) {
    if (pending_.empty()) return;
    const MessageDialog& d = pending_.front();
    // A question blocks the window that asked it until it is answered.
    native_window::answer_first("message_dialog");
    auto out = native_window::show("message_dialog", d.title, {460, 220}, edits, [&]() -> int {
        const char* icon = d.level == Level::Error ? "\xE2\x9B\x94 " : d.level == Level::Warning ? "\xE2\x9A\xA0 " : "";
        const float buttons_h = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
        ImGui::BeginChild("message", ImVec2(0, -buttons_h));
        ImGui::TextWrapped("%s", (std::string(icon) + fold_symbols(d.text)).c_str());
        ImGui::EndChild();
        ImGui::Separator();
        int chosen = -1;
        for (std::size_t i = 0; i < d.buttons.size(); ++i) {
            if (i) ImGui::SameLine();
            if (ImGui::Button(d.buttons[i].c_str(), ImVec2(96, 0))) chosen = static_cast<int>(i);
        }
        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false))
            chosen = static_cast<int>(d.buttons.size()) - 1;
        return chosen;
    });
    if (out.action >= 0) answer(out.action);
    else if (out.closed) answer(0);
}

}  // namespace platform
