#include "platform/dialogs.h"

#include <imgui.h>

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

void Dialogs::draw() {
    if (pending_.empty()) return;
    const MessageDialog& d = pending_.front();
    // The id is per dialog instance so two dialogs with one title don't merge.
    std::string id = fold_symbols(d.title) + "###message_dialog";
    if (!ImGui::IsPopupOpen(id.c_str())) ImGui::OpenPopup(id.c_str());
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.4f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(320, 0), ImVec2(640, io.DisplaySize.y * 0.8f));
    int chosen = -1;
    if (ImGui::BeginPopupModal(id.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        const char* icon = d.level == Level::Error ? "\xE2\x9B\x94 " : d.level == Level::Warning ? "\xE2\x9A\xA0 " : "";
        ImGui::PushTextWrapPos(600);
        ImGui::TextUnformatted((std::string(icon) + fold_symbols(d.text)).c_str());
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        for (std::size_t i = 0; i < d.buttons.size(); ++i) {
            if (i) ImGui::SameLine();
            if (ImGui::Button(d.buttons[i].c_str(), ImVec2(96, 0))) chosen = static_cast<int>(i);
        }
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) chosen = static_cast<int>(d.buttons.size()) - 1;
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) chosen = 0;
        if (chosen >= 0) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (chosen >= 0) answer(chosen);
}

}  // namespace platform
