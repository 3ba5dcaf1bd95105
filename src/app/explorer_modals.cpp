// The explorer's modals: the database and schema chooser, the confirmation
// a pinned table's refresh waits for, and the main window's file panel.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/app.h"
#include "app/explorer.h"
#include "platform/fonts.h"
#include "platform/modal.h"
#include "strutil.h"

namespace app {

// Draws the explorer's modal popups from state the app holds and turns the user's answer into a
// call or a reset. Each frame, explorer_modals shows a prompt while its optional state is set; the
// drawing functions return an empty optional while the question is open and a value in the frame
// that settles it. Ticks, filter and typed name are written into that state, so they outlast the
// frame. The file panel is drawn last, followed by the pickup of its chosen files.
bool PinRefreshPrompt::matches() const { return !expected || strutil::trim(typed) == *expected; }

namespace {

// Folds byte by byte. The cast to unsigned char matters because std::tolower is undefined for
// negative values other than EOF, which UTF-8 bytes give where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

}  // namespace

// A blank filter matches any name; otherwise the trimmed filter may occur anywhere, ignoring case:
// " Pub" matches both "public" and "Republic".
bool DbChooser::matches(std::string_view name) const {
    std::string needle = lower(strutil::trim(filter));
    return needle.empty() || lower(name).find(needle) != std::string::npos;
}

// Entries hidden by the filter keep their ticks: with "tmp" typed, None unticks the names
// containing tmp and leaves the others as they were.
void DbChooser::check_matching(bool checked) {
    for (auto& [n, c] : entries)
        if (matches(n)) c = checked;
}

// Counts hidden entries too, because Done depends on the whole selection and not on what the
// filter shows.
std::size_t DbChooser::checked() const {
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](auto& e) { return e.second; }));
}

// Ticks go straight into c.entries, so Cancel undoes nothing here; the caller discards the chooser
// instead.
std::optional<ChooserAnswer> db_chooser_ui(DbChooser& c, const std::string& name, const std::string& default_name) {
    const bool schemas = c.database.has_value();
    const std::string plural = schemas ? "schemas" : "databases";
    // ImGui builds the ID from the part starting at ###, so both titles name the same popup.
    const char* id = schemas ? "Choose Schemas###db_chooser" : "Choose Databases###db_chooser";
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    bool open = true;
    if (!platform::begin_modal(id, &open, ImGuiWindowFlags_AlwaysAutoResize)) return ChooserAnswer::Cancel;
    std::optional<ChooserAnswer> answer;
    const float w = 340;
    ImGui::Dummy(ImVec2(w, 0));
    ImGui::TextUnformatted(schemas ? "Choose Schemas" : "Choose Databases");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextUnformatted(
        platform::fold_symbols("The " + plural + " of " + name + " to list in the explorer.").c_str());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 4));
    if (c.entries.size() > 8) {
        ImGui::SetNextItemWidth(w);
        // ImGui edits this copy, at most 255 bytes and a terminator, and the filter is replaced
        // only in a frame where the text changed.
        char buf[256];
        std::snprintf(buf, sizeof buf, "%s", c.filter.c_str());
        std::string hint = platform::fold_symbols("🔍 Filter " + plural);
        if (ImGui::InputTextWithHint("##filter", hint.c_str(), buf, sizeof buf)) c.filter = buf;
    }
    if (ImGui::Button("All")) c.check_matching(true);
    ImGui::SameLine();
    if (ImGui::Button("None")) c.check_matching(false);
    ImGui::SameLine();
    ImGui::TextDisabled("%zu of %zu shown", c.checked(), c.entries.size());
    ImGui::Separator();
    // Tall enough for the entries plus one spare row, capped at 320 pixels, after which the list
    // scrolls.
    ImGui::BeginChild("##entries", ImVec2(w, std::min(320.0f, ImGui::GetFrameHeightWithSpacing() *
                                                                   static_cast<float>(c.entries.size() + 1))));
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        auto& [n, checked] = c.entries[i];
        if (!c.matches(n)) continue;
        // The index serves as ID, so two names that fold to the same text still get separate
        // checkboxes.
        ImGui::PushID(static_cast<int>(i));
        ImGui::Checkbox(platform::fold_symbols(n).c_str(), &checked);
        if (n == default_name) {
            ImGui::SameLine();
            ImGui::TextDisabled("default");
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::Separator();
    // Counted after the checkboxes are drawn, so unticking the last entry disables Done in the
    // same frame.
    bool none = c.checked() == 0;
    ImGui::BeginDisabled(none);
    if (ImGui::Button("Done")) answer = ChooserAnswer::Done;
    ImGui::EndDisabled();
    if (none && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Choose at least one %s", schemas ? "schema" : "database");
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) answer = ChooserAnswer::Cancel;
    // Escape, or the close request: "Done" clicked in the same frame wins.
    if (!answer && (!open || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))) answer = ChooserAnswer::Cancel;
    // Has to come before EndPopup, since it closes the popup currently being built.
    if (answer) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return answer;
}

// Gives true for Refresh, false for Cancel and an empty optional while undecided, including a
// frame in which the modal does not begin.
std::optional<bool> pin_refresh_prompt(PinRefreshPrompt& p) {
    const char* id = "Refresh from Source###pin_refresh";
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.45f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    if (!platform::begin_modal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar))
        return std::nullopt;
    std::optional<bool> answer;
    const float w = 440;
    ImGui::Dummy(ImVec2(w, 0));
    ImGui::TextUnformatted("Refresh from Source");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextUnformatted(platform::fold_symbols("Run this query on " + p.source_label + " again and replace " +
                                                  p.table + " in " + p.target_label + " with its rows?")
                               .c_str());
    ImGui::PopTextWrapPos();
    // The size counts the string's terminator, and the read-only flag keeps ImGui from editing the
    // query in place.
    ImGui::InputTextMultiline("##sql", p.sql.data(), p.sql.size() + 1, ImVec2(w, 120), ImGuiInputTextFlags_ReadOnly);
    if (p.expected) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextUnformatted(platform::fold_symbols("Type " + *p.expected + " to confirm:").c_str());
        ImGui::SetNextItemWidth(w);
        char buf[256];
        std::snprintf(buf, sizeof buf, "%s", p.typed.c_str());
        if (ImGui::InputText("##typed", buf, sizeof buf)) p.typed = buf;
    }
    ImGui::Dummy(ImVec2(0, 10));
    // Checked after the input field, so the button becomes usable in the same frame the typed name
    // is completed.
    ImGui::BeginDisabled(!p.matches());
    if (ImGui::Button("Refresh")) answer = true;
    ImGui::EndDisabled();
    if (!p.matches() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Type the name above first");
    ImGui::SameLine();
    // Assigned after Refresh, so Escape in the same frame overrides it, the reverse of the
    // chooser's order.
    if (ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) answer = false;
    if (answer) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return answer;
}

void QuilvaneApp::explorer_modals() {
    // A chooser whose connection was deleted meanwhile has nothing to choose for.
    if (db_chooser && !find_host(db_chooser->conn_id)) db_chooser.reset();
    if (db_chooser) {
        // Not null: a chooser whose connection cannot be found was reset just above.
        Host* h = find_host(db_chooser->conn_id);
        std::string name = h->config.display_name();
        // The schema an Oracle user owns is the user's name in upper case.
        std::string def = db_chooser->database ? h->config.user : h->config.database;
        if (db_chooser->database)
            for (auto& ch : def) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (auto answer = db_chooser_ui(*db_chooser, name, def)) {
            if (*answer == ChooserAnswer::Done) chooser_done();
            else db_chooser.reset();
        }
    }
    if (pin_refresh)
        if (auto answer = pin_refresh_prompt(*pin_refresh)) answer_pin_refresh(*answer);
    files.draw();
    take_chosen_files();
}

}  // namespace app
