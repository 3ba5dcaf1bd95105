// One frame of the main window: apply what arrived, then draw the panels
// and the modals, and decide when the next frame is needed.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/app.h"
#include "app/prefs.h"
#include "app/sidebar.h"
#include "form.h"
#include "native_window.h"
#include "platform/fonts.h"
#include "persist.h"
#include "platform/keys.h"
#include "settings.h"

namespace app {

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings;

bool begin_panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 padding) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    bool open = ImGui::Begin(id, nullptr, kPanelFlags);
    ImGui::PopStyleVar(2);
    return open;
}

// A thin handle on a panel's edge that drags its width within limits.
void splitter(const char* id, ImVec2 pos, float height, float& width, float min_w, float max_w, bool left_edge) {
    ImGui::SetNextWindowPos(ImVec2(pos.x - 3, pos.y));
    ImGui::SetNextWindowSize(ImVec2(6, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin(id, nullptr, kPanelFlags | ImGuiWindowFlags_NoBackground);
    ImGui::InvisibleButton("##drag", ImVec2(6, height));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive()) {
        float dx = ImGui::GetIO().MouseDelta.x;
        width = std::clamp(width + (left_edge ? -dx : dx), min_w, max_w);
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

// A click or a key press reached the program in this frame.
bool user_acted() {
    for (int b = 0; b < ImGuiMouseButton_COUNT; ++b)
        if (ImGui::IsMouseClicked(b)) return true;
    const ImGuiIO& io = ImGui::GetIO();
    for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown); ++k)
        if (ImGui::IsKeyPressed(k, false)) return true;
    return io.InputQueueCharacters.Size > 0;
}

}  // namespace

void QuilvaneApp::status_bar() {
    bool ai_open = settings && settings->ai.panel_visible;
    const char* ai_label = "\xE2\x9C\xA8 AI";
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    float right = ImGui::GetWindowContentRegionMax().x;
    float bw = ImGui::CalcTextSize(ai_label).x + ImGui::GetStyle().FramePadding.x * 2;
    std::string target;
    if (active_tab < tabs.size()) target = platform::fold_symbols(tab_target(tabs[active_tab]));
    const float tw = target.empty() ? 0.0f : ImGui::CalcTextSize(target.c_str()).x + gap;
    // The status has the room left of the target and the button: a longer
    // one is cut with "…" and shown whole on hover.
    const std::string full = platform::fold_symbols(status);
    const float room = right - bw - tw - gap - ImGui::GetCursorPosX();
    const std::string shown = form::cut_to_fit(full, std::max(room, 1.0f), [](std::string_view t) {
        return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
    });
    ImGui::TextUnformatted(shown.c_str());
    if (shown != full && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", full.c_str());
    if (!target.empty()) {
        ImGui::SameLine(right - bw - tw);
        ImGui::TextUnformatted(target.c_str());
    }
    ImGui::SameLine(right - bw);
    if (ImGui::Selectable(ai_label, ai_open, 0, ImVec2(bw, 0))) ai_button_clicked = true;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("AI Assistant (%s)", platform::shortcut_label("\xE2\x87\xA7\xE2\x8C\x98" "A").c_str());
}

void QuilvaneApp::ui() {
    if (!status_until_input.empty() && user_acted()) {
        if (status == status_until_input) status = "Ready";
        status_until_input.clear();
    }
    // 2. Background results.
    process_messages();

    // Files dropped on the window: databases open as connections, the rest go to Local.
    if (ctx_)
        if (auto dropped = ctx_->take_dropped(); !dropped.empty()) open_dropped(dropped);

    // 3. A console asked for by another part of the program.
    if (pending_console) {
        auto [conn, db, sql] = std::move(*pending_console);
        pending_console.reset();
        std::string title = "Console " + std::to_string(console_counter++);
        std::size_t i = new_tab(std::move(conn), std::move(db), std::move(title), {});
        tabs[i].editor = std::move(sql);
    }

    // 4. Start-up problems, once.
    if (!startup_problems.empty()) {
        std::string text;
        for (auto& p : startup_problems) {
            if (!text.empty()) text += "\n\n";
            text += p;
        }
        startup_problems.clear();
        dialogs.show({platform::Level::Warning, "Some settings could not be loaded", std::move(text), {"OK"}, {}});
    }

    // 5. The saved-queries folder, checked for outside changes.
    check_saved_folder();

    // 6. The look follows the theme preference.
    if (settings) native_window::sync_theme(settings->theme);

    // The menu bar, and 7. the commands chosen there (last frame) or by
    // shortcut (this frame), in arrival order.
    std::vector<menu::Command> chosen;
    if (menu) {
        // While a modal (a file panel, a question) is up, its window has the
        // keys: a shortcut must not open a window under it.
        if (!ImGui::GetTopMostPopupModal()) menu->poll_shortcuts(chosen);
        menu->draw(chosen);
    }
    for (menu::Command c : chosen) commands.send(c);
    if (!chosen.empty() && ctx_) ctx_->request_repaint();
    while (auto c = command_queue.try_recv()) execute(*c);

    // 9. Edit commands go to the main window when it has the focus.
    if (native_window::focused_viewport() == native_window::kMainViewport) {
        focused = Focused::Main;
        native_window::take_edits(native_window::kMainViewport, pending_edits);
        native_window::take_input(native_window::kMainViewport);
    }

    const ImGuiIO& io = ImGui::GetIO();
    const float top = menu ? ImGui::GetFrameHeight() : 0.0f;
    const bool condensed = settings && settings->density == settings::Density::Condensed;
    const float m = condensed ? 8.0f : 12.0f;
    const ImVec2 side_pad = condensed ? ImVec2(8, 2) : ImVec2(12, 8);

    // 10. Status bar, across the whole width: the console in front says
    // what the line shows, also when it came to the front in the last frame.
    follow_front_status();
    status_drawn = {status, active_tab < tabs.size() ? tabs[active_tab].id : 0};
    ai_button_clicked = false;
    float bar_h = ImGui::GetFrameHeight() + 8;
    if (begin_panel("status_bar", ImVec2(0, io.DisplaySize.y - bar_h), ImVec2(io.DisplaySize.x, bar_h), ImVec2(8, 4)))
        status_bar();
    ImGui::End();
    float body_h = io.DisplaySize.y - bar_h - top;

    // 11. Sidebar.
    float left = 0;
    if (sidebar_shown) {
        if (begin_panel("explorer", ImVec2(0, top), ImVec2(sidebar_width, body_h), side_pad)) sidebar_ui(*this);
        ImGui::End();
        left = sidebar_width;
        splitter("##explorer_edge", ImVec2(left, top), body_h, sidebar_width, 180, 700, false);
    }

    // 12. The status bar's AI button flips the panel and saves at once.
    if (ai_button_clicked && settings) {
        settings->ai.panel_visible = !settings->ai.panel_visible;
        save_settings();
    }

    // 14. AI panel; the assistant's tool calls go on whether it shows or not.
    ai_step();
    float right = io.DisplaySize.x;
    if (settings && settings->ai.panel_visible) {
        right -= ai_width;
        if (begin_panel("ai_panel", ImVec2(right, top), ImVec2(ai_width, body_h), side_pad)) ai_panel();
        ImGui::End();
        splitter("##ai_edge", ImVec2(right, top), body_h, ai_width, 260, 900, true);
    }

    // 15. Central workspace.
    if (begin_panel("workspace", ImVec2(left, top), ImVec2(std::max(0.0f, right - left), body_h), ImVec2(m, m)))
        main_ui();
    ImGui::End();

    // 16. Modals and hosted windows.
    window_pass();

    // 17. Edits no window took are dropped.
    pending_edits.clear();

    // The status bar is drawn before the tab strip and the windows: a switch
    // of console or a new status text there is shown by the next frame,
    // asked for now rather than on the next input.
    follow_front_status();
    if (ctx_ && status_drawn != std::pair(status, active_tab < tabs.size() ? tabs[active_tab].id : std::uint64_t{0}))
        ctx_->request_repaint();

    // 18. The menu's enabled and checked entries.
    if (menu) menu->sync(menu_state());

    // 19. Keep timers moving while something runs; queued edit events go
    // one per frame.
    repeat_cancels();
    if ((any_running() || !cancels_sent.empty()) && ctx_) ctx_->request_repaint_after(std::chrono::milliseconds(100));
    if ((native_window::input_pending() || native_window::settling()) && ctx_) ctx_->request_repaint();
    native_window::end_frame();
}

void QuilvaneApp::window_pass() {
    // In a fixed order; a window later in it that reports the focus wins.
    conn_dialog_window();
    // The database and schema chooser, and a pinned table's refresh
    // waiting for its confirmation.
    explorer_modals();
    // The password prompt, over the main window.
    if (password_prompt) answer_password(app::password_prompt(*password_prompt, prompt_line(password_prompt->conn_id)));
    // The production guard's confirmation, while one is pending.
    guard_dialog();
    // Preferences: a change is applied and saved in the frame it settles in.
    if (prefs && settings && fonts && themes) {
        auto shown = prefs->show(*settings, *fonts, *themes, pending_edits);
        if (shown.focused) focused = Focused::Prefs;
        if (shown.changed) settings_changed();
    }

    // View Data in a window of its own, over the active console's grid.
    if (settings && settings->data.view_data && !settings->data.value_panel_pinned) {
        auto out = native_window::show("view_data_window", "View Data", {460, 320}, pending_edits, [&] {
            return value_panel(active_tab < tabs.size() ? &tabs[active_tab] : nullptr, frame_theme(), false);
        });
        if (out.focused) focused = Focused::ValuePanel;
        if (out.action) {
            settings->data.value_panel_pinned = true;
            settings_changed();
        }
        if (out.closed) {
            settings->data.view_data = false;
            save_settings();
        }
    }

    save_query_window();
    ddl_window();
    mock_window();
    designer_window();
    import_window();
    copy_window();
    dump_window_pass();
    compare_window_pass();
    data_compare_window_pass();
    er_window_pass();
    debugger_window();
    // About and the licences list.
    info_windows();
    export_window();

    // Pin result. Pinning itself runs with the console's results.
    if (pin_dialog) {
        auto out = native_window::show("pin_result_window", "Pin Result", {460, 300}, pending_edits,
                                       [&] { return pin_dialog->contents(); });
        if (out.focused) focused = Focused::Pin;
        if (out.closed && !out.action) out.action = local::PinAction::Cancel;
        if (out.action == local::PinAction::Cancel && !pin_dialog->busy) {
            pin_dialog.reset();
        } else if (out.action == local::PinAction::Pin) {
            auto t = std::find_if(tabs.begin(), tabs.end(), [&](const QueryTab& q) { return q.id == pin_dialog->tab; });
            if (t == tabs.end()) pin_dialog->error = "The tab this result was in has been closed";
            else if (!t->outcome || !t->outcome->result) pin_dialog->error = "The tab no longer has a result";
            else start_pin();
        }
    }

    dialogs.draw(pending_edits);
}

void QuilvaneApp::answer_password(PromptAnswer a) {
    if (!a.connect && !a.cancel) return;
    wipe_password_field();
    if (a.cancel) {
        // A password the server refused isn't tried again by the next
        // connect: its prompt would show the old refusal before anything
        // was tried.
        if (password_prompt->error)
            if (Host* h = find_host(password_prompt->conn_id)) wipe(h->config.password);
        password_prompt.reset();
        if (status.starts_with("Password required for ")) status = "Ready";
        return;
    }
    const std::string id = password_prompt->conn_id;
    if (Host* h = find_host(id)) {
        wipe(h->config.password);
        h->config.password = password_prompt->password;
        h->config.password_loaded = true;
        h->password_looked_up = true;
        // The save choice decides whether the keychain keeps it.
        bool store = password_prompt->save || password_prompt->save != h->config.save_password;
        h->config.save_password = password_prompt->save;
        if (store) store_secrets(h->config, true);
        save_hosts();
    }
    password_prompt.reset();
    connect(id);
}

}  // namespace app
