// The colour chooser's conversions, hex texts, crayon names, and the popup
// driven headless.
#include "color_chooser.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "support/imgui_headless.h"

namespace {

using color_chooser::Hsv;
using color_chooser::Rgb;

TEST(Color, HexTexts) {
    struct Case {
        const char* text;
        std::optional<Rgb> want;
    };
    const Case cases[] = {
        {"#1A2b3C", Rgb{26, 43, 60}}, {"1a2b3c", Rgb{26, 43, 60}}, {"##fff", Rgb{255, 255, 255}},
        {"abc", Rgb{0xaa, 0xbb, 0xcc}}, {"  #ff0000 ", Rgb{255, 0, 0}}, {"ff000", std::nullopt},
        {"#ff00000", std::nullopt},   {"#gg0000", std::nullopt},     {"", std::nullopt},
    };
    for (const auto& k : cases) EXPECT_EQ(color_chooser::from_hex(k.text), k.want) << k.text;
    EXPECT_EQ(color_chooser::to_hex({74, 144, 217}), "#4A90D9");
}

TEST(Color, Conversions) {
    struct Case {
        Rgb rgb;
        Hsv hsv;
    };
    const Case cases[] = {
        {{255, 0, 0}, {0, 1, 1}},         {{0, 255, 0}, {1.0f / 3, 1, 1}}, {{0, 0, 255}, {2.0f / 3, 1, 1}},
        {{255, 0, 255}, {5.0f / 6, 1, 1}}, {{0, 0, 0}, {0, 0, 0}},          {{128, 128, 128}, {0, 0, 128 / 255.0f}},
    };
    for (const auto& k : cases) {
        Hsv h = color_chooser::rgb_to_hsv(k.rgb);
        EXPECT_NEAR(h.h, k.hsv.h, 1e-6);
        EXPECT_NEAR(h.s, k.hsv.s, 1e-6);
        EXPECT_NEAR(h.v, k.hsv.v, 1e-6);
        EXPECT_EQ(color_chooser::hsv_to_rgb(k.hsv), k.rgb);
    }
    // Every byte triple on a coarse grid survives the round trip.
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17) {
                Rgb c{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
                EXPECT_EQ(color_chooser::hsv_to_rgb(color_chooser::rgb_to_hsv(c)), c);
            }
    // Hues outside 0..1 wrap.
    EXPECT_EQ(color_chooser::hsv_to_rgb({-1.0f / 3, 1, 1}), (Rgb{0, 0, 255}));
    EXPECT_EQ(color_chooser::hsv_to_rgb({1.0f, 1, 1}), (Rgb{255, 0, 0}));
}

TEST(Color, CrayonNames) {
    EXPECT_EQ(color_chooser::crayons().size(), 48u);
    EXPECT_EQ(color_chooser::crayon_name({0x7f, 0x7f, 0x7f}), "Tin");
    EXPECT_EQ(color_chooser::crayon_name({0x80, 0x80, 0x80}), "Nickel");
    EXPECT_EQ(color_chooser::crayon_name({0x7f, 0x7f, 0x80}), std::nullopt);
    EXPECT_EQ(color_chooser::crayon_name({0xff, 0x6f, 0xcf}), "Carnation");
}

TEST(Color, WheelMeshSize) {
    ui_test::Headless ui;
    int vtx = 0, idx = 0;
    ui.frame([&] {
        ImGui::Begin("w");
        ImDrawList* dl = ImGui::GetWindowDrawList();
        int v0 = dl->VtxBuffer.Size, i0 = dl->IdxBuffer.Size;
        color_chooser::paint_wheel(dl, 100, 100, 100, 1, 120, 24);
        vtx = dl->VtxBuffer.Size - v0;
        idx = dl->IdxBuffer.Size - i0;
        ImGui::End();
    });
    EXPECT_EQ(vtx, 2881);
    EXPECT_EQ(idx, 5640 * 3);
}

TEST(Color, PopupPicksOnWheelAndPencils) {
    ui_test::Headless ui;
    Rgb color{74, 144, 217};
    Rgb untouched = color;
    ImVec2 button;
    int changes = 0;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoMove);
        if (color_chooser::color_button("##c", color)) ++changes;
        button = ui_test::item_center();
        ImGui::End();
    };
    ui.frame(draw);
    ui.click(button, draw);
    ui.frames(2, draw);
    // Opening and leaving it alone changes nothing.
    EXPECT_EQ(color, untouched);
    EXPECT_EQ(changes, 0);

    // The popup opens under the button: the wheel's centre is 144 points in
    // and about half its height down. A click on the centre gives a grey.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ImGuiWindow* w = g.OpenPopupStack.back().Window;
    ASSERT_NE(w, nullptr);
    ImVec2 origin = w->DC.CursorStartPos;
    const float top = origin.y + 34 + 6 + ImGui::GetStyle().ItemSpacing.y;  // below the tab buttons
    ImVec2 right_edge(origin.x + 144 + 99, top + 104);
    ui.click(right_edge, draw);
    EXPECT_GT(changes, 0);
    // A saturated red at the colour's own brightness (217 of 255).
    EXPECT_EQ(color[0], 217) << int(color[1]) << "," << int(color[2]);
    EXPECT_LT(color[1], 10);
    EXPECT_LT(color[2], 10);
    EXPECT_TRUE(g.OpenPopupStack.size() == 1);  // the wheel keeps it open

    // Pencils: the tab, then the first pencil of the bright row (Maraschino).
    ui.click(ImVec2(origin.x + (288 - 92) / 2.0f + 48 + 22, origin.y + 17), draw);
    EXPECT_EQ(color_chooser::current_tab(), color_chooser::Tab::Pencils);
    ui.click(ImVec2(origin.x + 12 + 24 * 1, top + 8 + 64 * 2 + 30), draw);
    EXPECT_EQ(color, (Rgb{0xff, 0x80, 0x00}));  // Tangerine: second pencil of the bright row
    ui.frame(draw);
    EXPECT_TRUE(g.OpenPopupStack.empty());  // a pencil closes the popup
}

}  // namespace
