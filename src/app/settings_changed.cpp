// Applying changed settings: what lives outside the settings record is
// brought in line with it, and the record is saved.
#include <imgui.h>

#include "app/app.h"
#include "app/queries_place.h"
#include "fonts.h"
#include "settings.h"

namespace app {

// The steps run in a fixed order and a later step's status text replaces an
// earlier one's: a failed save of the file is what the user sees last.
void QuilvaneApp::settings_changed() {
    if (!settings) return;
    // The theme reaches the toolkit through the frame's sync_theme, which
    // applies any preference it has not seen yet.
    //
    // A new saved-queries place takes the queries along; a failed move
    // puts the old place back into the setting saved below.
    if (auto moved = move_queries(saved_queries(), settings->queries_folder)) {
        status = *moved;
        last_saved_check = {};
    }
    ++settings_round;
    ai_settings_applied();
    settings::apply(settings->density, ImGui::GetStyle(), ImGui::GetStyle());
    // The fonts follow in before_frame: this frame still draws with the old atlas.
    if (ctx_) ctx_->request_repaint();
    // The key save answers after these steps; what they say is what a key
    // error saved at its own place in the order would have given way to.
    // Pooled sessions follow the local-time switch at once, not after a restart.
    const bool zone_text = apply_time_zone();
    const bool save_text = save_settings();
    settings_round_later_text = zone_text || save_text;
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
