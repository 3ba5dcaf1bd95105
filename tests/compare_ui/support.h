// What the compare window tests share: drawing a window's body headless at
// a fixed place, and the texts as the test font shows them.
#pragma once
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/imgui_headless.h"

namespace compare_test {

// The test font has Latin-1 only: every other character shows as '?'.
inline std::string shown(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, utf8.data() + i, utf8.data() + utf8.size());
        if (n <= 0) break;
        if (c > 0xFF) out += '?';
        else out.append(utf8.substr(i, static_cast<std::size_t>(n)));
        i += static_cast<std::size_t>(n);
    }
    return out;
}

inline ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }
inline const ImU32 kAmber = rgb(220, 160, 60), kBlue = rgb(110, 170, 230), kGreen = rgb(110, 180, 110),
                   kRed = rgb(220, 80, 70);

// A body drawn in a window "w" of the given size at the top left corner.
struct Screen {
    ui_test::Headless ui;
    ImVec2 size;
    std::function<void()> body;
    ui_test::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
        body();
        ImGui::End();
    };
    explicit Screen(ImVec2 s, std::function<void()> b) : ui(ImVec2(s.x + 100, s.y + 100)), size(s), body(std::move(b)) {}

    std::optional<ImVec2> find(std::string_view text) {
        ui.frames(2, draw);
        return ui_test::find_text(shown(text));
    }
    std::optional<ImU32> colour(std::string_view text) {
        ui.frames(2, draw);
        return ui_test::text_color(shown(text));
    }
    // Moves the pointer there and returns the tooltip that comes up.
    std::string hover(ImVec2 at) {
        ui.move(at, draw);
        ui.wait(1.0f, draw);
        return ui_test::tooltip_text();
    }
    bool click(std::string_view text) {
        auto p = find(text);
        if (!p) return false;
        ui.wait(0.5f, draw);
        ui.click(*p, draw);
        return true;
    }
};

// Shows a window through the dialog host frame by frame (`show` is true
// when the host reported it closed), clicks into it and presses Escape:
// true when it closed then, and not before.
inline bool closes_on_escape(const std::function<bool()>& show) {
    ui_test::Headless ui(ImVec2(1280, 800));
    bool closed = false;
    auto draw = [&] { closed = show() || closed; };
    ui.frames(2, draw);
    ui.click(ImVec2(640, 400), draw);
    if (closed) return false;
    ui.key(ImGuiKey_Escape, draw);
    return closed;
}

// The tooltip reader drops spaces and line breaks.
inline std::string squeezed(std::string_view s) {
    std::string out;
    for (char c : shown(s))
        if (c != ' ' && c != '\n') out += c;
    return out;
}

}  // namespace compare_test
