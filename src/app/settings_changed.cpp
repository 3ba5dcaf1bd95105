// Applying changed settings: what lives outside the settings record is
// brought in line with it, and the record is saved.
#include <imgui.h>

#include "app/app.h"
#include "fonts.h"
#include "settings.h"

namespace app {

void QuilvaneApp::settings_changed() {
    if (!settings) return;
    // The theme reaches the toolkit through the frame's sync_theme, which
    // applies any preference it has not seen yet.
    settings::apply(settings->density, ImGui::GetStyle(), ImGui::GetStyle());
    // The fonts follow in before_frame: this frame still draws with the old atlas.
    if (ctx_) ctx_->request_repaint();
    // Pooled sessions follow the local-time switch at once, not after a restart.
    apply_time_zone();
    save_settings();
}

bool QuilvaneApp::before_frame() {
    if (!fonts || !settings || !fonts->needs_apply(*settings)) return false;
    fonts->apply(*settings);
    return true;
}

void QuilvaneApp::after_frame() {
    if (fonts && fonts->note_frame(ImGui::GetDrawData()) && ctx_) ctx_->request_repaint();
}

}  // namespace app
