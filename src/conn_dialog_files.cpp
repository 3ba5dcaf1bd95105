// The dialog's file rows and the panel that chooses a file: a modal browser
// over the file system, standing in for a desktop file panel. Tests answer
// the panel without drawing it.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "conn_dialog.h"
#include "conn_dialog_widgets.h"
#include "platform/fonts.h"

namespace conn_dialog {

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    bool folder = false;
};

struct Panel {
    unsigned owner = 0;
    PanelRequest request;
    fs::path folder;
    std::string folder_text;
    std::string name;
    std::size_t filter = 0;
    bool fresh = true;
    std::vector<Entry> entries;
    std::string error;
};

std::optional<Panel> g_panel;
std::optional<std::pair<unsigned, std::string>> g_choice;
PanelAnswerer g_answerer;

bool matches(const FileFilter& f, const std::string& name) {
    for (const auto& ext : f.extensions) {
        if (ext == "*") return true;
        std::string dot = "." + ext;
        if (name.size() > dot.size() && std::equal(dot.rbegin(), dot.rend(), name.rbegin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
    }
    return false;
}

void list_folder(Panel& p) {
    p.entries.clear();
    p.error.clear();
    p.folder_text = p.folder.string();
    std::error_code ec;
    fs::directory_iterator it(p.folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        p.error = ec.message();
        return;
    }
    for (const auto& e : it) {
        std::error_code ec2;
        bool dir = e.is_directory(ec2);
        std::string name = e.path().filename().string();
        if (!dir && !p.request.filters.empty() && !matches(p.request.filters[std::min(p.filter, p.request.filters.size() - 1)], name))
            continue;
        p.entries.push_back({std::move(name), dir});
    }
    std::sort(p.entries.begin(), p.entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return a.name < b.name;
    });
}

void choose(Panel& p) {
    if (p.name.empty()) return;
    g_choice = std::make_pair(p.owner, (p.folder / p.name).string());
    g_panel.reset();
    ImGui::CloseCurrentPopup();
}

}  // namespace

void set_panel_answerer(PanelAnswerer a) { g_answerer = std::move(a); }

void open_panel(unsigned owner, PanelRequest request) {
    if (g_answerer) {
        if (auto chosen = g_answerer(request)) g_choice = std::make_pair(owner, std::move(*chosen));
        return;
    }
    Panel p;
    p.owner = owner;
    p.name = request.suggested_name;
    p.request = std::move(request);
    auto home = db::credentials::Env::process().home;
    std::error_code ec;
    p.folder = home ? *home : fs::current_path(ec);
    list_folder(p);
    g_panel = std::move(p);
}

std::optional<std::string> take_panel_choice(unsigned owner) {
    if (!g_choice || g_choice->first != owner) return std::nullopt;
    std::string path = std::move(g_choice->second);
    g_choice.reset();
    return path;
}

void draw_panel() {
    if (!g_panel) return;
    Panel& p = *g_panel;
    const char* title = p.request.save ? "Save As###file_panel" : "Open###file_panel";
    if (p.fresh) {
        ImGui::OpenPopup(title);
        p.fresh = false;
    }
    ImGui::SetNextWindowSize(ImVec2(560, 420), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_NoSavedSettings)) {
        g_panel.reset();  // closed from outside (Escape)
        return;
    }
    if (ImGui::Button("\u2191")) {
        p.folder = p.folder.parent_path();
        list_folder(p);
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputText("##folder", &p.folder_text, ImGuiInputTextFlags_EnterReturnsTrue)) {
        p.folder = db::credentials::expand_home(p.folder_text);
        list_folder(p);
    }
    const float footer = ImGui::GetFrameHeightWithSpacing() * 2 + 8;
    ImGui::BeginChild("##entries", ImVec2(0, -footer), true);
    if (!p.error.empty()) ui::colored_text(ui::warning_color(), p.error);
    std::optional<fs::path> into;
    for (const auto& e : p.entries) {
        std::string label = (e.folder ? "\u25B8 " : "  ") + e.name;
        if (ImGui::Selectable(platform::fold_symbols(label).c_str(), !e.folder && e.name == p.name,
                              ImGuiSelectableFlags_AllowDoubleClick)) {
            if (e.folder) {
                into = p.folder / e.name;
            } else {
                p.name = e.name;
                if (ImGui::IsMouseDoubleClicked(0)) {
                    choose(p);
                    ImGui::EndChild();
                    ImGui::EndPopup();
                    return;
                }
            }
        }
    }
    ImGui::EndChild();
    if (into) {
        p.folder = *into;
        list_folder(p);
    }
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##name", "File name", &p.name);
    if (!p.request.filters.empty()) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        std::vector<std::size_t> idx(p.request.filters.size());
        for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
        if (ui::combo<std::size_t>("##filter", p.filter, idx, [&](std::size_t i) { return p.request.filters[i].name; },
                                   ImGui::GetContentRegionAvail().x))
            list_folder(p);
    }
    if (ImGui::Button("Cancel")) {
        g_panel.reset();
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::SameLine();
    if (p.name.empty()) ImGui::BeginDisabled();
    bool go = ImGui::Button(p.request.save ? "Save" : "Open");
    if (p.name.empty()) ImGui::EndDisabled();
    if (go) choose(p);
    ImGui::EndPopup();
}

void file_row(form::Form& f, std::string_view label, std::string& path, std::string_view placeholder, bool enabled) {
    f.row(label, [&] {
        if (!enabled) ImGui::BeginDisabled();
        const ImGuiStyle& st = ImGui::GetStyle();
        const auto fw = form::field_width();
        const float width = fw ? *fw - 90 : 150;
        const char* choose_label = "Choose\u2026";
        const float choose_w = ImGui::CalcTextSize(choose_label).x + st.FramePadding.x * 2;
        const ImVec2 start = ImGui::GetCursorScreenPos();
        // The clear button comes first so that its click already shows the
        // placeholder in this frame's field.
        if (!path.empty()) {
            ImGui::SetCursorScreenPos(ImVec2(start.x + width + choose_w + st.ItemSpacing.x * 2, start.y));
            if (ImGui::Button(platform::fold_symbols("\u2716").c_str())) path.clear();
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Clear");
            ImGui::SetCursorScreenPos(start);
        }
        std::string ph(placeholder);
        ui::text("##path", path, ph.c_str(), width);
        ImGui::SameLine();
        const unsigned owner = ImGui::GetID("##choose");
        if (ImGui::Button(choose_label)) open_panel(owner, PanelRequest{});
        if (auto chosen = take_panel_choice(owner)) path = std::move(*chosen);
        if (!enabled) ImGui::EndDisabled();
    });
}

}  // namespace conn_dialog
