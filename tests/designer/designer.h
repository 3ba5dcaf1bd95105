// A designer or DDL dialog drawn headless in a plain window, clicked and
// typed into by what it shows.
#pragma once
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ddl_ui.h"
#include "platform/fonts.h"
#include "support/imgui_headless.h"
#include "table_designer_ui.h"

namespace designer_test {

inline std::string sym(std::string_view s) { return platform::fold_symbols(s); }

template <class Self>
struct Drawn {
    ui_test::Headless ui{ImVec2(1200, 860)};

    ui_test::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 820));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        static_cast<Self*>(this)->body();
        ImGui::End();
    };
    // Where the text shows now (in the windows whose names start with `in`).
    std::optional<ImVec2> find(std::string_view text, std::string_view in = {}) {
        // A field that takes the keyboard hides its window's text for a frame or two.
        ui.frames(4, draw);
        return ui_test::find_text(text, in.empty() ? std::string_view("w") : in);
    }
    bool shows(std::string_view text, std::string_view in = {}) { return find(text, in).has_value(); }
    void click_at(ImVec2 p) {
        ui.wait(0.6f, draw);
        ui.click(p, draw);
        ui.frame(draw);
    }
    void click(std::string_view text, std::string_view in = {}) {
        auto p = find(text, in);
        ASSERT_TRUE(p) << "not drawn: " << text;
        click_at(*p);
    }
    // Replaces the text of the field at p.
    void retype(ImVec2 p, std::string_view text) {
        click_at(p);
        ui.key(ImGuiKey_A, draw, {.ctrl = true});
        ui.type(text, draw);
        ui.frame(draw);
        ui.key(ImGuiKey_Enter, draw);
        ui.frame(draw);
    }
};

struct Designer : Drawn<Designer> {
    table_designer::TableDesigner t;
    const complete::Catalog* catalog = nullptr;
    std::vector<table_designer::DesignerAction> got;
    void body() {
        if (auto a = t.contents(catalog)) got.push_back(*a);
    }
    table_designer::Design& d() { return *t.design; }
};

struct Dialog : Drawn<Dialog> {
    ddl::DdlDialog x;
    std::optional<std::vector<std::string>> columns;
    const complete::Catalog* catalog = nullptr;
    std::vector<ddl::DdlAction> got;
    void body() {
        if (auto a = x.contents(columns ? &*columns : nullptr, catalog)) got.push_back(*a);
    }
};

}  // namespace designer_test
