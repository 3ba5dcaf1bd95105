#include "native_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "form.h"
#include "platform/fonts.h"
#include "settings.h"

namespace native_window {

namespace {

struct TextTarget {
    ImGuiID input = 0;
    ImGuiID window = 0;  // the window the field sits in (a panel, the dialog or a child)
};

struct Injected {
    int key = -1;
    bool down = false;
    float duration = -1;
    bool ctrl = false, shift = false, alt = false, super = false;
    ImGuiKeyModFlags mods = 0;
};

// The host's memory for one GUI context. Opening the menu bar moves
// ImGui's focus to the bar, so the window that had the focus before, and
// its last active text field, are remembered here.
struct State {
    ImGuiContext* owner = nullptr;
    int last_frame = -1;
    int focus_frame = -1;
    ViewportId focus = kMainViewport;
    std::set<ViewportId> dialogs;
    std::set<ViewportId> front_requests;
    std::map<ViewportId, TextTarget> targets;
    std::deque<std::pair<ViewportId, menu::EditEvent>> queue;
    std::optional<Injected> injected;
    int settling_frame = -1;  // the last frame that laid a window out unseen
    // A popup (a drop-down, a menu, a file panel) was open when the last
    // frame ended: Escape now is that popup's, which closes, not the window.
    bool popup_open = false;
    int unsettled_frame = -1;  // the last frame a window drew other than the frame before
    int unsettled_held = 0;    // frames held back in a row for that alone
    std::map<ViewportId, std::uint64_t> layouts;  // each window's last drawn layout
    // The main window's panels and children: their sizes and scroll bars.
    std::map<ImGuiID, std::uint64_t> extents;
    // The window to be answered first (a message dialog): shown last frame,
    // and the one asked for this frame.
    ViewportId first = 0, first_next = 0;
    std::vector<bool> held;  // per begin: drawn disabled under `first`
};

State& state() {
    static State s;
    ImGuiContext* g = ImGui::GetCurrentContext();
    // A new context (or one that started again) forgets the old one's windows.
    if (s.owner != g || g->FrameCount < s.last_frame) s = State{.owner = g};
    s.last_frame = g->FrameCount;
    return s;
}

bool is_menu(const ImGuiWindow* w) {
    if (!w) return true;
    if (w->Flags & (ImGuiWindowFlags_ChildMenu | ImGuiWindowFlags_Popup)) return !(w->Flags & ImGuiWindowFlags_Modal);
    return std::string_view(w->Name).starts_with("##MainMenuBar");
}

ViewportId viewport_of(State& s, const ImGuiWindow* w) {
    if (!w) return kMainViewport;
    ViewportId root = w->RootWindow ? w->RootWindow->ID : w->ID;
    return s.dialogs.contains(root) ? root : kMainViewport;
}

}  // namespace

ViewportId viewport_id(std::string_view id) {
    std::string name = "###" + std::string(id);
    return ImHashStr(name.c_str());
}

ViewportId focused_viewport() {
    State& s = state();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (s.focus_frame != g.FrameCount) {
        s.focus_frame = g.FrameCount;
        if (!is_menu(g.NavWindow)) s.focus = viewport_of(s, g.NavWindow);
    }
    return s.focus;
}

Frame begin(std::string_view id, std::string_view title, Size size, std::vector<menu::Command>& edits) {
    State& s = state();
    const ViewportId vid = viewport_id(id);
    s.dialogs.insert(vid);
    std::string name = platform::fold_symbols(title) + "###" + std::string(id);
    const ImGuiIO& io = ImGui::GetIO();
    // Sizes are of the window's inside; the toolkit's are of the whole window.
    const float title_h = ImGui::GetFrameHeight();
    ImGui::SetNextWindowSize(ImVec2(size.width, size.height + title_h), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(size.width * 0.8f, size.height * 0.6f + title_h), ImVec2(FLT_MAX, FLT_MAX));
    // Under a window to be answered first, another comes no further forward
    // than it: asked to the front, it brings that one.
    const bool held = s.first != 0 && s.first != vid;
    if (s.front_requests.erase(vid)) {
        if (held) s.front_requests.insert(s.first);
        else ImGui::SetNextWindowFocus();
    }

    Frame f;
    f.focused = focused_viewport() == vid;
    bool open = true;
    // A window of its own is opaque: the main window must not show through.
    ImGui::SetNextWindowBgAlpha(1.0f);
    const ImGuiWindow* before = ImGui::FindWindowByID(vid);
    const bool appearing = !before || before->LastFrameActive < ImGui::GetFrameCount() - 1;
    f.visible = ImGui::Begin(name.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    if (appearing) {
        // Tables and right-aligned rows size themselves from the frame
        // before: the first frame lays the window out unseen (its children
        // too) and the next one, asked for here, shows it settled.
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        w->Hidden = true;
        w->HiddenFramesCannotSkipItems = std::max<ImS8>(w->HiddenFramesCannotSkipItems, 1);
        s.settling_frame = ImGui::GetFrameCount();
    }
    // The window to be answered stays above the others, and they wait for it.
    if (vid == s.first) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if (held) {
        ImGui::BeginDisabled();
        // Neither its close button nor a click closes or takes it over: the
        // answer would find it gone. The keys stay with the question.
        if (!open || f.focused) s.front_requests.insert(s.first);
        open = true;
        f.focused = false;
    }
    s.held.push_back(held);
    if (f.focused) {
        take_edits(vid, edits);
        if (!open) {
            f.closed = true;
        } else if (!s.popup_open && !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper &&
                   ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
            // Consumed: the window's widgets don't see this press, and the
            // key counts as up until the platform reports it again.
            ImGuiIO& w = ImGui::GetIO();
            const int esc = ImGui::GetKeyIndex(ImGuiKey_Escape);
            w.KeysDown[esc] = false;
            w.KeysDownDuration[esc] = -1.0f;
            // Keyboard navigation maps Escape to its cancel input, which a
            // text field also obeys.
            w.NavInputs[ImGuiNavInput_Cancel] = 0.0f;
            w.NavInputsDownDuration[ImGuiNavInput_Cancel] = -1.0f;
            f.closed = true;
        }
        take_input(vid);
    } else if (!open) {
        f.closed = true;
    }
    return f;
}

void end() {
    State& s = state();
    if (!s.held.empty()) {
        if (s.held.back()) ImGui::EndDisabled();
        s.held.pop_back();
    }
    ImGui::End();
}

void answer_first(std::string_view id) { state().first_next = viewport_id(id); }

void bring_to_front(std::string_view id) { state().front_requests.insert(viewport_id(id)); }

void apply_theme(settings::ThemeMode preference) {
    bool dark = true;
    switch (preference) {
        case settings::ThemeMode::Dark: dark = true; break;
        case settings::ThemeMode::Light: dark = false; break;
        case settings::ThemeMode::System: {
            // Linux has no one appearance setting; GTK_THEME is the closest.
            const char* gtk = std::getenv("GTK_THEME");
            dark = !(gtk && std::string_view(gtk).find("light") != std::string_view::npos);
            break;
        }
    }
    if (dark) {
        ImGui::StyleColorsDark();
        ImGuiStyle& st = ImGui::GetStyle();
        auto grey = [](int v) { return ImVec4(v / 255.f, v / 255.f, v / 255.f, 1.f); };
        st.Colors[ImGuiCol_Text] = grey(220);
        st.Colors[ImGuiCol_TextDisabled] = grey(150);
    } else {
        ImGui::StyleColorsLight();
    }
    // Menus and drop-downs are opaque: what lies under them must not show
    // through their items.
    ImGui::GetStyle().Colors[ImGuiCol_PopupBg].w = 1.0f;
    // The light fields are as white as the prompts they sit in: an outline
    // keeps them (and check boxes) visible there.
    ImGui::GetStyle().FrameBorderSize = dark ? 0.0f : 1.0f;
}

void sync_theme(settings::ThemeMode preference) {
    ImGuiStorage* store = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("window_theme");
    const int value = static_cast<int>(preference) + 1;  // 0: nothing sent yet
    if (store->GetInt(key, 0) == value) return;
    store->SetInt(key, value);
    apply_theme(preference);
}

void deliver_edits(ViewportId viewport, const std::vector<menu::EditEvent>& events) {
    State& s = state();
    for (auto& e : events) s.queue.emplace_back(viewport, e);
}

bool take_edits(ViewportId viewport, std::vector<menu::Command>& edits) {
    if (focused_viewport() != viewport) return false;
    std::vector<menu::EditEvent> events;
    for (menu::Command c : edits)
        if (auto e = menu::edit_event(c)) events.push_back(std::move(*e));
    edits.clear();
    deliver_edits(viewport, events);
    return true;
}

void take_input(ViewportId viewport) {
    State& s = state();
    if (s.injected || s.queue.empty() || s.queue.front().first != viewport) return;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Give the window's last text field its focus back (the menu took it);
    // a field reads keys from the frame after it became active again.
    if (auto it = s.targets.find(viewport); it != s.targets.end()) {
        ImGuiWindow* w = ImGui::FindWindowByID(it->second.window);
        if (w && g.InputTextState.ID == it->second.input && g.ActiveId != it->second.input) {
            ImGui::FocusWindow(w);
            ImGui::SetActiveID(it->second.input, w);
            return;
        }
    }
    menu::EditEvent e = std::move(s.queue.front().second);
    s.queue.pop_front();

    // ImGui 1.86 reads keys as state: the event becomes this frame's press
    // of Ctrl and one key, undone in end_frame().
    ImGuiKey key = ImGuiKey_C;
    switch (e.kind) {
        case menu::EditEvent::CutEvent: key = ImGuiKey_X; break;
        case menu::EditEvent::CopyEvent: key = ImGuiKey_C; break;
        case menu::EditEvent::PasteEvent: key = ImGuiKey_V; break;
        case menu::EditEvent::Key:
            // Text fields here redo with Ctrl+Y.
            if (e.key == 'Z') key = e.shift ? ImGuiKey_Y : ImGuiKey_Z;
            else key = ImGuiKey_A;
            break;
    }
    ImGuiIO& io = ImGui::GetIO();
    const int k = io.KeyMap[key];
    if (k < 0) return;
    s.injected = Injected{k, io.KeysDown[k], io.KeysDownDuration[k], io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper,
                          io.KeyMods};
    io.KeysDown[k] = true;
    io.KeysDownDuration[k] = 0.0f;
    io.KeyCtrl = true;
    io.KeyShift = io.KeyAlt = io.KeySuper = false;
    io.KeyMods = ImGuiKeyModFlags_Ctrl;
}

bool input_pending() { return !state().queue.empty(); }

bool settling() {
    const State& s = state();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (s.settling_frame == g.FrameCount) return true;
    // The toolkit lays a popup or an auto-sized window out unseen in the
    // frame it appears: it is first drawn in the next one.
    for (const ImGuiWindow* w : g.Windows)
        if (w->Active && w->Appearing && w->Hidden) return true;
    // A modal's dimming fades in (and out) over a few frames.
    return ImGui::GetTopMostPopupModal() ? g.DimBgRatio < 1.0f : g.DimBgRatio > 0.0f;
}

bool unsettled() { return state().unsettled_frame == ImGui::GetFrameCount(); }

bool hold_back(int unshown) {
    State& s = state();
    if (unshown == 0) s.unsettled_held = 0;
    if (form::frame_misplaced()) {
        // The frame after it still scrolls over this one's extent, so the
        // few tries for settling count from here.
        s.unsettled_held = 0;
        return unshown < 8;
    }
    return unsettled() && s.unsettled_held++ < 3 && unshown < 12;
}

namespace {

// Where a window and its children put their text and images this frame,
// and each one's size and scroll room: equal for two frames laid out the
// same. Shapes alone are left out, so a spinner turning or a caret
// blinking is no change of layout, and colours are, so hovering isn't.
std::uint64_t layout_of(const ImGuiWindow* root) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](float v) {
        // Half pixels: finer drift is not a move anyone sees.
        h = (h ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(v * 2.0f))) * 1099511628211ull;
    };
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImFontAtlas* atlas = g.IO.Fonts;
    // Shapes are drawn from the atlas's white pixel or its baked lines.
    const ImVec2 white = atlas->TexUvWhitePixel;
    ImVec4 lines(0, 0, 0, 0);
    if (atlas->PackIdLines >= 0) {
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(atlas->PackIdLines);
        ImVec2 a, b;
        atlas->CalcCustomRectUV(r, &a, &b);
        lines = ImVec4(a.x, a.y, b.x, b.y);
    }
    auto shape = [&](ImVec2 uv) {
        if (uv.x == white.x && uv.y == white.y) return true;
        return uv.x >= lines.x && uv.x <= lines.z && uv.y >= lines.y && uv.y <= lines.w;
    };
    for (ImGuiWindow* w : g.Windows) {
        if (w->RootWindow != root || !w->Active) continue;
        mix(w->Pos.x), mix(w->Pos.y), mix(w->Size.x), mix(w->Size.y);
        mix(w->Scroll.x), mix(w->Scroll.y), mix(w->ScrollMax.x), mix(w->ScrollMax.y);
        mix(w->ScrollbarX ? 1.0f : 0.0f), mix(w->ScrollbarY ? 1.0f : 0.0f);
        // What is cut off where: a column too narrow for its heading draws
        // the same glyphs, clipped sooner.
        for (const ImDrawCmd& c : w->DrawList->CmdBuffer)
            if (c.ElemCount) mix(c.ClipRect.x), mix(c.ClipRect.y), mix(c.ClipRect.z), mix(c.ClipRect.w);
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (!shape(v.uv)) mix(v.pos.x), mix(v.pos.y);
    }
    return h;
}

// A window's size, content size and scroll bars, in half pixels.
std::uint64_t extent_of(const ImGuiWindow* w) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](float v) { h = (h ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(v * 2.0f))) * 1099511628211ull; };
    mix(w->Size.x), mix(w->Size.y), mix(w->ContentSize.x), mix(w->ContentSize.y);
    mix(w->ScrollbarX ? 1.0f : 0.0f), mix(w->ScrollbarY ? 1.0f : 0.0f);
    return h;
}

}  // namespace

void end_frame() {
    State& s = state();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    s.first = std::exchange(s.first_next, 0);
    // A window whose layout changed since the last frame may have placed
    // things by last frame's sizes (tables, grids, editors, scroll bars,
    // content that just arrived): such a frame is not shown, and the next,
    // drawn at once, is when it comes out the same.
    for (auto it = s.layouts.begin(); it != s.layouts.end();) {
        ImGuiWindow* w = ImGui::FindWindowByID(it->first);
        if (!w || w->LastFrameActive < g.FrameCount - 1) it = s.layouts.erase(it);
        else ++it;
    }
    for (ViewportId vid : s.dialogs) {
        ImGuiWindow* w = ImGui::FindWindowByID(vid);
        if (!w || w->LastFrameActive != g.FrameCount) continue;
        const std::uint64_t now = layout_of(w);
        auto [it, added] = s.layouts.try_emplace(vid, now);
        if (added || it->second != now || w->Hidden) s.unsettled_frame = g.FrameCount;
        it->second = now;
    }
    // The main window's panels are judged by their extents alone: a scroll
    // bar is placed from the frame before's content, so a grid that just
    // got its rows shows its bar one frame late. Their text changes all
    // the time (timers, typing) without moving anything.
    for (auto it = s.extents.begin(); it != s.extents.end();) {
        ImGuiWindow* w = ImGui::FindWindowByID(it->first);
        if (!w || w->LastFrameActive < g.FrameCount - 1) it = s.extents.erase(it);
        else ++it;
    }
    for (ImGuiWindow* w : g.Windows) {
        const ImGuiWindow* root = w->RootWindow ? w->RootWindow : w;
        if (!w->Active || w->Hidden || (root->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) ||
            s.dialogs.contains(root->ID))
            continue;
        const std::uint64_t now = extent_of(w);
        auto [it, added] = s.extents.try_emplace(w->ID, now);
        if (added || it->second != now) s.unsettled_frame = g.FrameCount;
        it->second = now;
    }
    if (s.injected) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[s.injected->key] = s.injected->down;
        io.KeysDownDuration[s.injected->key] = s.injected->duration;
        io.KeyCtrl = s.injected->ctrl;
        io.KeyShift = s.injected->shift;
        io.KeyAlt = s.injected->alt;
        io.KeySuper = s.injected->super;
        io.KeyMods = s.injected->mods;
        s.injected.reset();
    }
    if (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID && g.ActiveIdWindow)
        s.targets[viewport_of(s, g.ActiveIdWindow)] = TextTarget{g.ActiveId, g.ActiveIdWindow->ID};
    s.popup_open = !g.OpenPopupStack.empty();
}

}  // namespace native_window
