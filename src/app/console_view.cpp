// Drawing the production guard, the dry-run report, the environment badge
// and the rename dialog.
#include "app/console_view.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/console.h"
#include "config.h"
#include "fonts.h"
#include "form.h"
#include "grid/view.h"
#include "platform/fonts.h"
#include "platform/modal.h"
#include "platform/keys.h"
#include "safety.h"
#include "strutil.h"

namespace app {

namespace {

const ImVec4 kDanger(220 / 255.f, 80 / 255.f, 70 / 255.f, 1);

ImVec4 rgb(std::array<std::uint8_t, 3> c, float a = 1) { return ImVec4(c[0] / 255.f, c[1] / 255.f, c[2] / 255.f, a); }

void tooltip_when_hovered(const char* text, bool disabled = false) {
    if (ImGui::IsItemHovered(disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) ImGui::SetTooltip("%s", text);
}

}  // namespace

void QuilvaneApp::guard_dialog() {
    const char* id = "production_guard";
    if (!guard) {
        // Answered from elsewhere: the modal must not stay open and block the window.
        if (ImGui::IsPopupOpen(id) && platform::begin_modal(id)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    std::string name;
    std::array<std::uint8_t, 3> color{220, 80, 70};
    if (Host* h = find_host(guard->connection)) {
        name = h->config.display_name();
        color = h->config.color;
    }
    GuardAnswer answer = GuardAnswer::None;
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowSize(ImVec2(440, 0));
    if (platform::begin_modal(id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize)) {
        workspace::env_tag(config::Environment::Production, color);
        ImGui::SameLine();
        ImGui::TextUnformatted(platform::fold_symbols(name).c_str());
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushTextWrapPos(0);
        for (auto& line : guard->lines) ImGui::TextUnformatted(platform::fold_symbols("\u2022 " + line).c_str());
        ImGui::PopTextWrapPos();
        bool ok = guard::matches(*guard);
        if (guard->expected) {
            ImGui::Dummy(ImVec2(0, 8));
            ImGui::TextUnformatted("Type");
            ImGui::SameLine();
            ImGui::TextUnformatted(guard->expected->c_str());
            ImGui::SameLine();
            ImGui::TextUnformatted("to confirm:");
            form::set_field_width(ImGui::GetContentRegionAvail().x);
            if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
            form::text_field("##typed", guard->typed, "");
            ok = guard::matches(*guard);
            if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) && ok)
                answer = GuardAnswer::Confirm;
        }
        ImGui::Dummy(ImVec2(0, 10));
        std::string label(guard::confirm_label(*guard));
        ImGui::BeginDisabled(!ok);
        ImGui::PushStyleColor(ImGuiCol_Text, kDanger);
        if (ImGui::Button(label.c_str())) answer = GuardAnswer::Confirm;
        ImGui::PopStyleColor();
        ImGui::EndDisabled();
        if (!ok) tooltip_when_hovered("Type the name above first", true);
        auto* run = std::get_if<Guarded::Run>(&guard->guarded.work);
        if (run && run->dry_run_offered) {
            ImGui::SameLine();
            if (ImGui::Button("Dry Run")) answer = GuardAnswer::DryRun;
            tooltip_when_hovered("See what it would change, then roll it back");
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
            answer = GuardAnswer::Cancel;
        if (answer != GuardAnswer::None) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    answer_guard(answer);
}

namespace workspace {

bool dark_text_on(std::array<std::uint8_t, 3> c) {
    double luminance = (0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]) / 255.0;
    return luminance > 0.6;
}

void env_tag(config::Environment env, std::array<std::uint8_t, 3> color) {
    const char* text = env == config::Environment::Development ? "DEV"
                       : env == config::Environment::Staging   ? "STAGING"
                       : env == config::Environment::Production ? "PRODUCTION"
                                                                : nullptr;
    if (!text) return;
    const ImVec2 pad(4, 1);
    ImVec2 size = ImGui::CalcTextSize(text);
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImVec2 q(p.x + size.x + 2 * pad.x, p.y + size.y + 2 * pad.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImU32 fill = ImGui::GetColorU32(rgb(color));
    ImU32 ink;
    if (env == config::Environment::Production) {
        dl->AddRectFilled(p, q, fill, 3);
        ink = dark_text_on(color) ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255);
    } else {
        dl->AddRect(p, q, fill, 3, 0, 1);
        ink = fill;
    }
    dl->AddText(ImVec2(p.x + pad.x, p.y + pad.y), ink, text);
    ImGui::Dummy(ImVec2(q.x - p.x, q.y - p.y));
}

DryAnswer dry_run_view(const safety::Report& report, std::size_t& dry_set, grid::GridState& dry_grid,
                       const settings::DataSettings& data) {
    DryAnswer answer = DryAnswer::None;
    const ImGuiStyle& style = ImGui::GetStyle();
    float discard_w = ImGui::CalcTextSize("Discard").x + 2 * style.FramePadding.x;
    float make_w = ImGui::CalcTextSize("Make Change").x + 2 * style.FramePadding.x;
    float right = ImGui::GetWindowContentRegionMax().x;
    // The headline has the room left of its time and the two buttons: a
    // longer one is cut with "…" and shown whole on hover.
    const std::string when = "\u00B7 " + duration_text(report.elapsed);
    const std::string head = platform::fold_symbols(report.headline());
    const float room = right - make_w - discard_w - ImGui::CalcTextSize(when.c_str()).x - 3 * style.ItemSpacing.x -
                       ImGui::GetCursorPosX();
    const std::string shown = form::cut_to_fit(head, std::max(room, 1.0f), [](std::string_view t) {
        return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
    });
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(shown.c_str());
    if (shown != head) tooltip_when_hovered(head.c_str());
    ImGui::SameLine();
    ImGui::TextDisabled("%s", when.c_str());
    ImGui::SameLine(std::max(0.0f, right - discard_w - style.ItemSpacing.x - make_w));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(60 / 255.f, 170 / 255.f, 80 / 255.f, 1));
    if (ImGui::Button("Make Change")) answer = DryAnswer::MakeChange;
    ImGui::PopStyleColor();
    tooltip_when_hovered("Run the statement for real. If the data changed since the dry run, the result can differ.");
    ImGui::SameLine();
    if (ImGui::Button("Discard")) answer = DryAnswer::Discard;
    tooltip_when_hovered("Close the dry run");

    // The notes and lines wrap at the pane's edge.
    ImGui::PushTextWrapPos(0.0f);
    for (auto& note : report.notes) ImGui::TextDisabled("%s", platform::fold_symbols(note).c_str());
    auto sets = dry_row_sets(report);
    if (sets.empty()) {
        ImGui::Dummy(ImVec2(0, 4));
        for (auto& line : report.lines) ImGui::TextUnformatted(platform::fold_symbols(line).c_str());
        ImGui::PopTextWrapPos();
        return answer;
    }
    ImGui::PopTextWrapPos();
    dry_set = std::min(dry_set, sets.size() - 1);
    ImGui::Dummy(ImVec2(0, 4));
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const db::ResultSet& rs = *sets[i].second;
        std::string label = sets[i].first + (rs.more ? " (first " : " (") + std::to_string(rs.row_count()) + ")";
        if (i) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(label.c_str(), i == dry_set, 0, ImGui::CalcTextSize(label.c_str())) && i != dry_set) {
            dry_set = i;
            dry_grid.reset(&rs);
        }
        ImGui::PopID();
    }
    ImGui::Separator();
    // Read-only here: what the grid answers is not acted on.
    grid::ViewStyle look;
    look.mono = settings::text_font(settings::TextStyle::Monospace);
    (void)grid::show(*sets[dry_set].second, dry_grid, data, look);
    return answer;
}

}  // namespace workspace

namespace console {

bool rename_enabled(const RenameState& r) {
    std::string_view n = strutil::trim(r.new_name);
    return !n.empty() && n != r.name;
}

RenameAnswer rename_dialog(RenameState& r, const char* kind_word) {
    RenameAnswer answer = RenameAnswer::None;
    ImGui::Dummy(ImVec2(320, 0));
    ImGui::TextUnformatted(platform::fold_symbols(std::string("Rename ") + kind_word + " " + r.name).c_str());
    ImGui::Dummy(ImVec2(0, 6));
    if (r.focus) {
        ImGui::SetKeyboardFocusHere();
        r.focus = false;
    }
    form::set_field_width(320);
    form::text_field("##rename", r.new_name, "");
    if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)))
        answer = RenameAnswer::Rename;
    ImGui::Dummy(ImVec2(0, 4));
    std::string note = "Every use in this statement is renamed. Undo (" + platform::shortcut_label("\u2318Z") + ") puts it back.";
    ImGui::TextDisabled("%s", platform::fold_symbols(note).c_str());
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::BeginDisabled(!rename_enabled(r));
    if (ImGui::Button("Rename")) answer = RenameAnswer::Rename;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) answer = RenameAnswer::Close;
    return answer;
}

}  // namespace console

}  // namespace app
