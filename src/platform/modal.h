// Modal windows, all begun the one way. A modal takes the keys from the
// windows behind it, and a window that appears in the frame a modal first
// shows in must not stop the program.
#pragma once
#include <imgui.h>

namespace platform {

// ImGui::BeginPopupModal. The toolkit looks for the modal a newly shown
// window must go behind among the modals shown in the frame before, and
// stops the program when it finds none; so a modal in its first frame is
// counted as shown before.
bool begin_modal(const char* id, bool* open = nullptr, ImGuiWindowFlags flags = 0);

// Whether an open modal stands over the window being drawn: one not begun
// inside that modal. Such a window takes no keys.
bool modal_above();

}  // namespace platform
