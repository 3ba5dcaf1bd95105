/*
 * Draws the body of a dialog that copies a result into a table, and reports what the user chose.
 * Each call to contents() draws one frame and returns Pin, Cancel or nothing; the copying is left
 * to the caller. The name and the replace flag are edited in place, while busy and error are only
 * read here to show progress and failure.
 */
#include "pin_dialog.h"

#include <imgui.h>

#include "form.h"
#include "mock_data.h"
#include "motion.h"
#include "platform/fonts.h"

namespace local {

// A name that is empty or all whitespace finds no other character, so it can't be pinned; " a "
// can.
bool PinDialog::can_pin() const {
    return !busy && name.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

// Only a count of exactly 1 is singular: 0 gives "0 rows".
std::string PinDialog::heading() const {
    return "Copy " + mock_data::group_digits(rows) + " row" + (rows == 1 ? "" : "s") + " and " +
           std::to_string(columns) + " column" + (columns == 1 ? "" : "s") + " from " + label +
           " into the Local connection as a table, to join with other pinned results and files in a Local console.";
}

std::optional<PinAction> PinDialog::contents() {
    std::optional<PinAction> out;
    // Taken once, before the field below can change the name, so BeginDisabled and EndDisabled
    // stay paired within the frame.
    const bool possible = can_pin();
    const ImGuiStyle& st = ImGui::GetStyle();
    const float footer = ImGui::GetFrameHeightWithSpacing() + st.WindowPadding.y;
    // A negative height makes the child stop that far above the bottom edge, leaving room for the
    // footer.
    ImGui::BeginChild("pin_body", ImVec2(0, -footer));
    ImGui::TextWrapped("%s", platform::fold_symbols(heading()).c_str());
    if (more)
        ImGui::TextColored(ImVec4(0.95f, 0.7f, 0.2f, 1),
                           "The query had more rows than the connection fetches, so only these are pinned. Raise Max "
                           "rows fetched in the connection's settings to pin more.");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
    if (ImGui::BeginTable("pin_grid", 2)) {
        ImGui::TableSetupColumn("l", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("c", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Table name");
        ImGui::TableNextColumn();
        form::set_field_width(260);
        form::text_field("##pin_name", name, "");
        // Deactivation alone also happens on Tab or a click elsewhere, hence the key test.
        if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) && possible)
            out = PinAction::Pin;
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TableNextColumn();
        ImGui::Checkbox("Replace a table with this name", &replace);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    if (error) ImGui::TextColored(ImVec4(220 / 255.f, 80 / 255.f, 70 / 255.f, 1), "%s", error->c_str());
    ImGui::EndChild();

    // Footer: spinner while busy, Cancel and Pin at the right edge.
    ImGui::Separator();
    if (busy) {
        const char* frames = "|/-\\";
        // Eight steps per clock unit: at 0.3, 2.4 truncates to 2 and shows "-".
        ImGui::Text("%c Pinning\u2026", frames[static_cast<int>(motion::clock() * 8) % 4]);
        ImGui::SameLine();
    }
    // Both labels, padding on two sides of two buttons, and the one gap between them.
    const float bw = ImGui::CalcTextSize("Cancel").x + ImGui::CalcTextSize("Pin").x + st.FramePadding.x * 4 + st.ItemSpacing.x;
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - bw);
    // Stays enabled while busy, unlike Pin.
    if (ImGui::Button("Cancel")) out = PinAction::Cancel;
    ImGui::SameLine();
    if (!possible) ImGui::BeginDisabled();
    if (ImGui::Button("Pin")) out = PinAction::Pin;
    if (!possible) ImGui::EndDisabled();
    return out;
}

}  // namespace local
