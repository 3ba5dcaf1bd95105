#include "platform/modal.h"

#include <imgui_internal.h>

namespace platform {

bool begin_modal(const char* id, bool* open, ImGuiWindowFlags flags) {
    if (!ImGui::BeginPopupModal(id, open, flags)) return false;
    ImGui::GetCurrentWindow()->WasActive = true;
    return true;
}

bool modal_above() {
    ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    ImGuiWindow* here = ImGui::GetCurrentWindow();
    return modal && (modal->Active || modal->WasActive) && here && !ImGui::IsWindowWithinBeginStackOf(here, modal);
}

}  // namespace platform
