// The file panel's listing, choosing and drawing.
#include "file_panel.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "db/credentials.h"
#include "strutil.h"
#include "platform/fonts.h"
#include "platform/modal.h"

namespace file_panel {

namespace fs = std::filesystem;

struct Entry {
    std::string name;
    bool folder = false;
};

struct Panel::State {
    unsigned owner = 0;
    Request request;
    fs::path folder;
    std::string folder_text;
    std::string name;             // the file typed or clicked; a folder's in folder mode
    std::set<std::string> picked;  // several files, when many are asked for
    std::size_t filter = 0;
    bool fresh = true;
    std::vector<Entry> entries;
    std::string error;
    bool inner_popup = false;  // the filter list was open at the end of the last frame
    bool focus_name = false;   // a save panel types into its name box from the start
    unsigned opening = 0;      // which opening of a panel this is (the name box's id)
};

namespace {

Answerer g_answerer;
Panel* g_current = nullptr;
unsigned g_openings = 0;
// Per kind of window, the folder its last choice was made in (user-interface thread only).
std::map<std::string, fs::path>& last_folders() {
    static std::map<std::string, fs::path> folders;
    return folders;
}

bool matches(const Filter& f, const std::string& name) {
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

void list_folder(Panel::State& p) {
    p.entries.clear();
    p.error.clear();
    p.picked.clear();
    if (p.request.folder) p.name.clear();
    p.folder_text = p.folder.string();
    std::error_code ec;
    fs::directory_iterator it(p.folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        p.error = ec.message();
        return;
    }
    const auto& filters = p.request.filters;
    for (const auto& e : it) {
        std::error_code ec2;
        bool dir = e.is_directory(ec2);
        std::string name = e.path().filename().string();
        if (!dir && p.request.folder) continue;
        if (!dir && !filters.empty() && !matches(filters[std::min(p.filter, filters.size() - 1)], name)) continue;
        p.entries.push_back({std::move(name), dir});
    }
    std::sort(p.entries.begin(), p.entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return a.name < b.name;
    });
}

// What Open (or Choose, or Save) would hand back now; empty: nothing yet.
std::vector<std::string> chosen_paths(const Panel::State& p) {
    if (p.request.folder) return {(p.name.empty() ? p.folder : p.folder / p.name).string()};
    if (p.request.many && !p.picked.empty()) {
        std::vector<std::string> out;
        for (auto& n : p.picked) out.push_back((p.folder / n).string());
        return out;
    }
    const std::string_view name = strutil::trim(p.name);
    if (name.empty()) return {};
    // A typed path may be a full one or start at the home folder.
    return {(p.folder / db::credentials::expand_home(std::string(name))).string()};
}

std::string window_title(const Request& r) {
    std::string t = !r.title.empty() ? r.title : r.save ? "Save As" : "Open";
    return platform::fold_symbols(t) + "###file_panel";
}

}  // namespace

void set_answerer(Answerer a) { g_answerer = std::move(a); }

Panel::Panel(std::string kind) : kind_(std::move(kind)) {}
Panel::~Panel() = default;
Panel::Panel(Panel&&) noexcept = default;
Panel& Panel::operator=(Panel&&) noexcept = default;

void Panel::open(unsigned owner, Request request) {
    if (g_answerer) {
        state_.reset();
        if (auto chosen = g_answerer(request)) {
            if (!chosen->empty()) last_folders()[kind_] = fs::path(chosen->front()).parent_path();
            choice_ = std::make_pair(owner, std::move(*chosen));
        }
        return;
    }
    auto p = std::make_unique<State>();
    p->owner = owner;
    p->opening = ++g_openings;
    p->name = request.suggested_name;
    p->focus_name = request.save && !request.folder;
    p->request = std::move(request);
    auto home = db::credentials::Env::process().home;
    std::error_code ec;
    p->folder = home ? *home : fs::current_path(ec);
    if (auto last = last_folders().find(kind_); last != last_folders().end() && fs::is_directory(last->second, ec))
        p->folder = last->second;
    if (!p->request.start_folder.empty() && fs::is_directory(p->request.start_folder, ec))
        p->folder = p->request.start_folder;
    list_folder(*p);
    state_ = std::move(p);
}

std::optional<std::vector<std::string>> Panel::take(unsigned owner) {
    if (!choice_ || choice_->first != owner) return std::nullopt;
    std::vector<std::string> paths = std::move(choice_->second);
    choice_.reset();
    return paths;
}

void Panel::draw() {
    if (!state_) return;
    State& p = *state_;
    const std::string title = window_title(p.request);
    if (p.fresh) {
        ImGui::OpenPopup(title.c_str());
        p.fresh = false;
    }
    ImGui::SetNextWindowSize(ImVec2(560, 420), ImGuiCond_Appearing);
    // Opaque: the window that asked must not show through the listing.
    ImGui::SetNextWindowBgAlpha(1.0f);
    if (!platform::begin_modal(title.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings)) {
        state_.reset();  // closed from outside (Escape)
        return;
    }
    auto finish = [&](std::vector<std::string> paths) {
        if (!paths.empty()) {
            // The folder the choice lies in, also when a full path was typed;
            // in folder mode the folder shown when it is the one chosen.
            const fs::path first(paths.front());
            last_folders()[kind_] = p.request.folder && first == p.folder ? p.folder : first.parent_path();
            choice_ = std::make_pair(p.owner, std::move(paths));
        }
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        state_.reset();
    };

    // Escape closes the panel and nothing else: the window under it stays,
    // and the press reaches none of its widgets. With the filter list open
    // the press closed that list (the toolkit did), and only that.
    {
        ImGuiIO& io = ImGui::GetIO();
        const int esc = io.KeyMap[ImGuiKey_Escape];
        if (esc >= 0 && !p.inner_popup && !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper &&
            ImGui::IsKeyPressed(esc, false)) {
            io.KeysDownDuration[esc] = 1e-6f;
            return finish({});
        }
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
    if (!p.error.empty()) ImGui::TextColored(ImVec4(0.86f, 0.63f, 0.24f, 1), "%s", p.error.c_str());
    std::optional<fs::path> into;
    bool open_now = false;
    const bool add = ImGui::GetIO().KeyCtrl || ImGui::GetIO().KeySuper;
    for (const auto& e : p.entries) {
        std::string label = (e.folder ? "\u25B8 " : "  ") + e.name;
        const bool selected = p.request.many ? p.picked.contains(e.name) : (p.request.folder || !e.folder) && e.name == p.name;
        if (!ImGui::Selectable(platform::fold_symbols(label).c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick))
            continue;
        const bool twice = ImGui::IsMouseDoubleClicked(0);
        if (e.folder) {
            // In folder mode one click marks the folder; a double click, as
            // anywhere else, goes into it.
            if (p.request.folder && !twice) p.name = e.name;
            else into = p.folder / e.name;
            continue;
        }
        if (p.request.many) {
            if (!add) p.picked.clear();
            if (add && p.picked.contains(e.name)) p.picked.erase(e.name);
            else p.picked.insert(e.name);
        }
        p.name = e.name;
        if (twice) open_now = true;
    }
    ImGui::EndChild();
    if (open_now) return finish(chosen_paths(p));
    if (into) {
        p.folder = *into;
        list_folder(p);
    }

    ImGui::SetNextItemWidth(300);
    if (p.request.folder) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(platform::fold_symbols(chosen_paths(p).front()).c_str());
    } else if (p.request.many && p.picked.size() > 1) {
        ImGui::AlignTextToFramePadding();
        ImGui::Text("%zu files", p.picked.size());
    } else {
        // Asked again until the box holds the focus: the toolkit gives it
        // on a later frame, and not while the panel is still appearing.
        if (p.focus_name) ImGui::SetKeyboardFocusHere();
        // Every panel shares one window, so the box of an earlier panel
        // would lend this one its caret and scroll (the proposed name out of
        // sight, typing added behind it): each opening edits afresh, its
        // name selected.
        ImGui::PushID(static_cast<int>(p.opening));
        if (ImGui::InputTextWithHint("##name", "File name", &p.name)) {
            p.picked.clear();
            if (!p.name.empty()) p.picked.insert(p.name);
        }
        ImGui::PopID();
        if (ImGui::IsItemActive()) p.focus_name = false;
        // Enter in the name opens or saves, as the button does; a folder's name goes into it.
        const ImGuiIO& io = ImGui::GetIO();
        const bool entered = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Enter], false) ||
                                                            ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_KeyPadEnter], false));
        if (entered && !strutil::trim(p.name).empty()) {
            std::error_code ec;
            const fs::path typed = p.folder / db::credentials::expand_home(std::string(strutil::trim(p.name)));
            if (fs::is_directory(typed, ec)) {
                p.folder = typed;
                p.name.clear();
                p.picked.clear();
                list_folder(p);
            } else {
                return finish(chosen_paths(p));
            }
        }
    }
    const auto& filters = p.request.filters;
    if (!filters.empty() && !p.request.folder) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        const std::size_t cur = std::min(p.filter, filters.size() - 1);
        if (ImGui::BeginCombo("##filter", filters[cur].name.c_str())) {
            for (std::size_t i = 0; i < filters.size(); ++i)
                if (ImGui::Selectable(filters[i].name.c_str(), i == cur) && i != cur) {
                    p.filter = i;
                    list_folder(p);
                }
            ImGui::EndCombo();
        }
    }
    if (ImGui::Button("Cancel")) return finish({});
    ImGui::SameLine();
    const std::vector<std::string> paths = chosen_paths(p);
    ImGui::BeginDisabled(paths.empty());
    const bool go = ImGui::Button(p.request.save ? "Save" : p.request.folder ? "Choose" : "Open");
    ImGui::EndDisabled();
    if (go) return finish(paths);
    p.inner_popup = ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId);
    ImGui::EndPopup();
}

Panel& current() {
    static Panel shared;
    return g_current ? *g_current : shared;
}

Using::Using(Panel& p) : previous_(g_current) { g_current = &p; }
Using::~Using() { g_current = previous_; }

}  // namespace file_panel
