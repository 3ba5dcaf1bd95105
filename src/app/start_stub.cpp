// Stands in for the start page until it is merged.
#include <imgui.h>

#include "app/app.h"

namespace app {

void QuilvaneApp::start_page() { ImGui::TextDisabled("No console open"); }

}  // namespace app
