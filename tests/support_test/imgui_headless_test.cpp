#include "support/imgui_headless.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One window with a button, a text field and a checkbox; records where each
// widget was laid out so the test can aim at it.
struct Form {
  int pressed = 0;
  char text[64] = "";
  bool entered = false;
  bool checked = false;
  ImVec2 button, field, box;

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("form");
    if (ImGui::Button("Press")) ++pressed;
    button = ui_test::item_center();
    if (ImGui::InputText("field", text, sizeof text, ImGuiInputTextFlags_EnterReturnsTrue))
      entered = true;
    field = ui_test::item_center();
    ImGui::Checkbox("box", &checked);
    box = ui_test::item_center();
    ImGui::End();
  }
};

TEST(Headless, ClickPressesAButtonOnceAndOnlyOnRelease) {
  ui_test::Headless ui;
  Form f;
  auto draw = [&] { f.draw(); };
  ui.frame(draw);
  EXPECT_GT(ui.vertex_count(), 0);

  ui.move(f.button, draw);
  ui.io().MouseDown[0] = true;
  ui.frame(draw);
  EXPECT_EQ(f.pressed, 0) << "a button fires on release";
  ui.io().MouseDown[0] = false;
  ui.frame(draw);
  EXPECT_EQ(f.pressed, 1);

  ui.wait(0.5f, draw);
  ui.click(f.button, draw);
  EXPECT_EQ(f.pressed, 2);
  ui.click(ImVec2(600, 600), draw);  // outside the window
  EXPECT_EQ(f.pressed, 2);
}

TEST(Headless, TypingReachesTheFocusedFieldAndEnterSubmits) {
  ui_test::Headless ui;
  Form f;
  auto draw = [&] { f.draw(); };
  ui.frame(draw);
  ui.click(f.field, draw);
  ui.type("héllo ✓", draw);
  EXPECT_EQ(std::string(f.text), "héllo ✓");
  EXPECT_FALSE(f.entered);
  ui.key(ImGuiKey_Backspace, draw);
  EXPECT_EQ(std::string(f.text), "héllo ");
  ui.key(ImGuiKey_Enter, draw);
  EXPECT_TRUE(f.entered);
}

TEST(Headless, ContextsAreIndependent) {
  ui_test::Headless a(ImVec2(800, 600)), b(ImVec2(300, 200));
  Form fa, fb;
  auto draw_a = [&] { fa.draw(); };
  auto draw_b = [&] { fb.draw(); };
  a.frame(draw_a);
  b.frame(draw_b);
  a.click(fa.box, draw_a);
  b.frame(draw_b);
  EXPECT_TRUE(fa.checked);
  EXPECT_FALSE(fb.checked);
  EXPECT_EQ(b.io().DisplaySize.x, 300);
}

TEST(Headless, DragMovesASlider) {
  ui_test::Headless ui;
  float value = 0.0f;
  ImVec2 lo, hi;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 200));
    ImGui::Begin("s");
    ImGui::SetNextItemWidth(300);
    ImGui::SliderFloat("v", &value, 0.0f, 100.0f);
    lo = ui_test::item_min();
    hi = ui_test::item_max();
    ImGui::End();
  };
  ui.frame(draw);
  float y = (lo.y + hi.y) * 0.5f;
  ui.drag(ImVec2(lo.x + 2, y), ImVec2(hi.x - 2, y), draw);
  EXPECT_GT(value, 95.0f);
}

}  // namespace
