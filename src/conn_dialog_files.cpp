// The dialog's file rows, and its way to the file panel of the window it is
// drawn in (file_panel.h).
#include <imgui.h>
#include <imgui_stdlib.h>

#include "conn_dialog.h"
#include "conn_dialog_widgets.h"
#include "file_panel.h"
#include "platform/fonts.h"

namespace conn_dialog {

namespace {

// Takes the request by value, so the moves empty this copy and not the caller's object.
file_panel::Request request_of(PanelRequest r) {
    file_panel::Request out;
    out.save = r.save;
    out.filters = std::move(r.filters);
    out.suggested_name = std::move(r.suggested_name);
    return out;
}

}  // namespace

// An empty answerer clears the one file_panel holds. Otherwise the single path it returns is
// wrapped as a list of one, so "a.sql" becomes {"a.sql"}, and nullopt passes through unchanged.
void set_panel_answerer(PanelAnswerer a) {
    if (!a) return file_panel::set_answerer({});
    file_panel::set_answerer([a = std::move(a)](const file_panel::Request& r) -> std::optional<std::vector<std::string>> {
        if (auto chosen = a(PanelRequest{r.save, r.filters, r.suggested_name})) return std::vector<std::string>{std::move(*chosen)};
        return std::nullopt;
    });
}

void open_panel(unsigned owner, PanelRequest request) { file_panel::current().open(owner, request_of(std::move(request))); }

// An answer with an empty list counts as no choice, and of several paths the first is returned.
std::optional<std::string> take_panel_choice(unsigned owner) {
    auto paths = file_panel::current().take(owner);
    if (!paths || paths->empty()) return std::nullopt;
    return std::move(paths->front());
}

void draw_panel() { file_panel::current().draw(); }

void file_row(form::Form& f, std::string_view label, std::string& path, std::string_view placeholder, bool enabled) {
    f.row(label, [&] {
        if (!enabled) ImGui::BeginDisabled();
        const ImGuiStyle& st = ImGui::GetStyle();
        // The 90 leaves room for the two buttons: a field width of 320 gives the text 230. Without
        // a set width the text gets 150.
        const auto fw = form::field_width();
        const float width = fw ? *fw - 90 : 150;
        const char* choose_label = "Choose\u2026";
        const float choose_w = ImGui::CalcTextSize(choose_label).x + st.FramePadding.x * 2;
        const ImVec2 start = ImGui::GetCursorScreenPos();
        // The clear button comes first so that its click already shows the
        // placeholder in this frame's field.
        if (!path.empty()) {
            // Jumps past the text field and the Choose button, where neither has been drawn yet;
            // the cursor must return to start afterwards.
            ImGui::SetCursorScreenPos(ImVec2(start.x + width + choose_w + st.ItemSpacing.x * 2, start.y));
            if (ImGui::Button(platform::fold_symbols("\u2716").c_str())) path.clear();
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Clear");
            ImGui::SetCursorScreenPos(start);
        }
        std::string ph(placeholder);
        ui::text("##path", path, ph.c_str(), width);
        ImGui::SameLine();
        // Opening and taking must use the same id, or the chosen path would not come back to this
        // row. It is asked for in each frame the row is drawn, and path stays as it is until there
        // is an answer.
        const unsigned owner = ImGui::GetID("##choose");
        if (ImGui::Button(choose_label)) open_panel(owner, PanelRequest{});
        if (auto chosen = take_panel_choice(owner)) path = std::move(*chosen);
        if (!enabled) ImGui::EndDisabled();
    });
}

}  // namespace conn_dialog
