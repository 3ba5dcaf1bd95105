#pragma once
// Dear ImGui frames with no window and no GL, for tests of drawing code.
//
//   ui_test::Headless ui;                 // own context, 1280x800
//   ImVec2 button;
//   auto draw = [&] { ImGui::Begin("w"); if (ImGui::Button("Go")) ++go;
//                     button = ui_test::item_center(); ImGui::End(); };
//   ui.frame(draw);                       // lay out once to learn where things are
//   ui.click(button, draw);               // press and release in separate frames
//   ui.type("héllo", draw);
//   ui.key(ImGuiKey_Enter, draw);
//
// Each helper runs whole frames (NewFrame, draw, Render), with a fixed time
// step, so input reaches widgets exactly as it would from a window.
#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui_test {

using Draw = std::function<void()>;

// Modifier keys held while a key is pressed.
struct Mods {
  bool ctrl = false, shift = false, alt = false, super = false;
};

class Headless {
 public:
  explicit Headless(ImVec2 size = ImVec2(1280, 800));
  ~Headless();
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  ImGuiContext* context() const { return ctx_; }
  ImGuiIO& io();

  // Runs one frame. The draw data of the last frame stays readable until the next.
  void frame(const Draw& draw);
  void frames(int n, const Draw& draw);
  // Lets `seconds` of time pass in frames (so a second click is not a double click).
  void wait(float seconds, const Draw& draw);

  // Mouse: moves there in one frame, presses in the next, releases in the next.
  void move(ImVec2 pos, const Draw& draw);
  void click(ImVec2 pos, const Draw& draw, int button = 0);
  void double_click(ImVec2 pos, const Draw& draw);
  void drag(ImVec2 from, ImVec2 to, const Draw& draw, int button = 0);
  void scroll(ImVec2 pos, float wheel_y, const Draw& draw);

  // Keyboard: text arrives as characters in one frame; a key is pressed in
  // one frame and released in the next, with modifiers held for both.
  void type(std::string_view utf8, const Draw& draw);
  void key(ImGuiKey key, const Draw& draw, Mods mods = {});

  // Number of vertices drawn in the last frame (a cheap "something was drawn").
  int vertex_count() const;

 private:
  void set_mods(Mods m);

  ImGuiContext* ctx_ = nullptr;
  ImFontAtlas* fonts_ = nullptr;
};

// Layout checks on the last frame drawn (call after a frame):
// Windows whose items reach past their right edge although they cannot
// scroll sideways, so what lies past the edge is cut off; their names.
std::vector<std::string> cut_windows();
// Text glyphs that cross the edge of a text field, drop-down or other
// frame drawn in the style's frame colours: text running under a control
// (a control's own text is clipped to its frame and never crosses it).
// With a window name, only that window (and its children) is looked at.
int glyphs_across_frames(std::string_view window = {});
// Windows (by name, in those whose names begin with `window`) holding text
// fields, check boxes or drop-downs that can't be seen: their fill in the
// style's frame colour hardly differs from what the window is filled with,
// and no outline is drawn around them either.
std::vector<std::string> faint_frames(std::string_view window = {});
// Glyphs drawn as a font's stand-in for a character it lacks (the '?' of
// a missing glyph); a scene checked with it must hold no real '?'.
int stand_in_glyphs();

// Texts cut off at the right edge of their clip rectangle (a field, a
// drop-down, a child or the window): "window: text up to the cut" for
// each, in the windows whose names begin with `window`. A window that
// scrolls sideways cuts at its edge by design and is left out.
std::vector<std::string> cut_texts(std::string_view window = {});
// Every glyph drawn in the last frame with its place, in the windows whose
// names begin with `window`: equal for two frames that look the same.
std::string drawn_layout(std::string_view window);

// Text drawn in the last frame, read back from the glyphs (spaces draw
// nothing, so they are left out of both sides): the centre of the first
// place `text` shows on screen (in the windows whose names begin with
// `window`, child windows included), and the text a tooltip shows (empty
// when none is up).
std::optional<ImVec2> find_text(std::string_view text, std::string_view window = {});
std::string tooltip_text();
// The box (top left, bottom right) of the first place `text` shows and
// of what follows it on its line.
std::optional<std::pair<ImVec2, ImVec2>> line_box(std::string_view text, std::string_view window = {});
// The colour the first glyph of `text` is drawn in, where it shows.
std::optional<ImU32> text_color(std::string_view text, std::string_view window = {});

// Centre and rectangle of the last item submitted (call inside the draw function).
ImVec2 item_center();
ImVec2 item_min();
ImVec2 item_max();

}  // namespace ui_test
