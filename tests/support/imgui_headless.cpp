#include "support/imgui_headless.h"

#include <cstdint>
#include <string>

namespace ui_test {

namespace {
constexpr float kFrameSeconds = 1.0f / 60.0f;
}

Headless::Headless(ImVec2 size) {
  // An atlas per context: contexts in one test never share font state.
  fonts_ = IM_NEW(ImFontAtlas);
  ctx_ = ImGui::CreateContext(fonts_);
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = size;
  io.DeltaTime = kFrameSeconds;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Before 1.87 keys travel through KeysDown[] indexed by KeyMap[]: map each
  // named key onto its own slot so tests can say ImGuiKey_Enter directly.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  io.Fonts->AddFontDefault();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
}

Headless::~Headless() {
  ImGui::DestroyContext(ctx_);
  IM_DELETE(fonts_);
}

ImGuiIO& Headless::io() {
  ImGui::SetCurrentContext(ctx_);
  return ImGui::GetIO();
}

void Headless::frame(const Draw& draw) {
  ImGui::SetCurrentContext(ctx_);
  ImGui::GetIO().DeltaTime = kFrameSeconds;
  ImGui::NewFrame();
  if (draw) draw();
  ImGui::Render();
}

void Headless::frames(int n, const Draw& draw) {
  for (int i = 0; i < n; ++i) frame(draw);
}

void Headless::wait(float seconds, const Draw& draw) {
  frames(static_cast<int>(seconds / kFrameSeconds) + 1, draw);
}

void Headless::move(ImVec2 pos, const Draw& draw) {
  io().MousePos = pos;
  frame(draw);
}

void Headless::click(ImVec2 pos, const Draw& draw, int button) {
  move(pos, draw);
  io().MouseDown[button] = true;
  frame(draw);
  io().MouseDown[button] = false;
  frame(draw);
}

void Headless::double_click(ImVec2 pos, const Draw& draw) {
  click(pos, draw);
  io().MouseDown[0] = true;
  frame(draw);
  io().MouseDown[0] = false;
  frame(draw);
}

void Headless::drag(ImVec2 from, ImVec2 to, const Draw& draw, int button) {
  move(from, draw);
  io().MouseDown[button] = true;
  frame(draw);
  // Several steps so drag thresholds and hover changes are seen on the way.
  constexpr int kSteps = 4;
  for (int i = 1; i <= kSteps; ++i) {
    float t = static_cast<float>(i) / kSteps;
    io().MousePos = ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
    frame(draw);
  }
  io().MouseDown[button] = false;
  frame(draw);
}

void Headless::scroll(ImVec2 pos, float wheel_y, const Draw& draw) {
  move(pos, draw);
  io().MouseWheel = wheel_y;
  frame(draw);
}

void Headless::type(std::string_view utf8, const Draw& draw) {
  std::string text(utf8);
  io().AddInputCharactersUTF8(text.c_str());
  frame(draw);
}

void Headless::set_mods(Mods m) {
  ImGuiIO& o = io();
  o.KeyCtrl = m.ctrl;
  o.KeyShift = m.shift;
  o.KeyAlt = m.alt;
  o.KeySuper = m.super;
}

void Headless::key(ImGuiKey key, const Draw& draw, Mods mods) {
  set_mods(mods);
  io().KeysDown[key] = true;
  frame(draw);
  io().KeysDown[key] = false;
  frame(draw);
  set_mods({});
}

int Headless::vertex_count() const {
  ImGui::SetCurrentContext(ctx_);
  ImDrawData* d = ImGui::GetDrawData();
  return d && d->Valid ? d->TotalVtxCount : 0;
}

ImVec2 item_center() {
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}
ImVec2 item_min() { return ImGui::GetItemRectMin(); }
ImVec2 item_max() { return ImGui::GetItemRectMax(); }

}  // namespace ui_test
