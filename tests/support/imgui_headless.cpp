/*
 * Drives Dear ImGui in memory for tests: a callback submits the UI, mouse and key state is written
 * straight into ImGuiIO, and the result is read back from the draw data. Headless owns the context
 * and steps it frame by frame, so input takes effect once a later frame runs. The free functions
 * after it inspect the last rendered frame of the current context, so a frame must have run first.
 * They tell text from shapes by texture coordinates and turn glyph quads back into characters
 * through the fonts' glyph tables. Spaces leave no quad, so the texts recovered here contain none.
 */
#include "support/imgui_headless.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstdint>
#include <optional>
#include <string>

namespace ui_test {

namespace {
// A fixed step makes ImGui's timers depend on the number of frames run, not on the speed of the
// machine.
constexpr float kFrameSeconds = 1.0f / 60.0f;
}

// Sets up everything NewFrame needs: a display size, a time step and a built font atlas.
Headless::Headless(ImVec2 size) {
  // An atlas per context: contexts in one test never share font state.
  fonts_ = IM_NEW(ImFontAtlas);
  ctx_ = ImGui::CreateContext(fonts_);
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  // With no ini file, window positions and sizes are neither loaded nor saved, so one test's
  // layout can't leak into the next.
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
  // Called for its side effect: it builds the atlas, which NewFrame requires. The pixels belong to
  // the atlas and are not used here.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  // No renderer reads the draw data here, so this id is not looked up as a texture.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
}

Headless::~Headless() {
  // The context was given its atlas and so doesn't free it. It goes first because it still points
  // at the atlas while shutting down.
  ImGui::DestroyContext(ctx_);
  IM_DELETE(fonts_);
}

// Makes this context current before returning its IO, so two Headless objects can be used in turn.
ImGuiIO& Headless::io() {
  ImGui::SetCurrentContext(ctx_);
  return ImGui::GetIO();
}

// Runs one whole frame; an empty callback gives a frame without test UI. The draw data made by
// Render stays readable until the next NewFrame.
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

// Rounds down and adds one frame, so the time has passed when it returns: 0.51 s is 30.6 steps,
// which runs 31 frames. Zero still runs one.
void Headless::wait(float seconds, const Draw& draw) {
  frames(static_cast<int>(seconds / kFrameSeconds) + 1, draw);
}

void Headless::move(ImVec2 pos, const Draw& draw) {
  io().MousePos = pos;
  frame(draw);
}

// Takes three frames: hover, press, release. ImGui finds clicks by comparing the button with the
// previous frame, so a press and release without a frame between them would go unnoticed.
void Headless::click(ImVec2 pos, const Draw& draw, int button) {
  move(pos, draw);
  io().MouseDown[button] = true;
  frame(draw);
  io().MouseDown[button] = false;
  frame(draw);
}

// The second press comes two frames after the first, about 0.033 s, well within ImGui's default
// double-click time of 0.30 s, and the mouse hasn't moved.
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
  // From x = 0 to x = 100 the mouse stops at 25, 50, 75 and 100. The last step reaches the target
  // with the button still down, so the drop target is hovered before the release.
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
  // Needs no reset afterwards: ImGui clears the wheel at the end of the frame.
  io().MouseWheel = wheel_y;
  frame(draw);
}

void Headless::type(std::string_view utf8, const Draw& draw) {
  // The copy supplies the terminating zero that a string_view doesn't promise and the call below
  // relies on.
  std::string text(utf8);
  io().AddInputCharactersUTF8(text.c_str());
  frame(draw);
}

// Overwrites all four modifiers, which then stay held over later frames until the next call.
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
  // This also drops modifiers a test set through set_mods before calling key, so set them again
  // for a following click. The change is seen from the next frame on.
  set_mods({});
}

// Gives 0 before the first rendered frame, when there is no valid draw data.
int Headless::vertex_count() const {
  ImGui::SetCurrentContext(ctx_);
  ImDrawData* d = ImGui::GetDrawData();
  return d && d->Valid ? d->TotalVtxCount : 0;
}

// Names the windows whose content runs past their right edge with no horizontal scrollbar to reach
// it. Windows that show one, or whose flags permit one, are skipped.
std::vector<std::string> cut_windows() {
  std::vector<std::string> out;
  for (ImGuiWindow* w : GImGui->Windows) {
    if (!w->Active || w->Hidden || w->ScrollbarX) continue;
    if (w->Flags & (ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_AlwaysHorizontalScrollbar)) continue;
    // Compares the furthest point layout reached with the visible inner edge, allowing one pixel:
    // with the edge at 300, content up to 301 passes and 302 is reported.
    if (w->DC.CursorMaxPos.x > w->InnerClipRect.Max.x + 1) out.emplace_back(w->Name);
  }
  return out;
}

namespace {

// Starts inside out, so the first point added sets both corners and a box without points counts as
// empty.
struct Box {
  ImVec2 min{FLT_MAX, FLT_MAX}, max{-FLT_MAX, -FLT_MAX};
  void add(ImVec2 p) {
    min = ImVec2(std::min(min.x, p.x), std::min(min.y, p.y));
    max = ImVec2(std::max(max.x, p.x), std::max(max.y, p.y));
  }
  // A draw command's clip rectangle holds left, top, right, bottom in x, y, z, w. A box wholly
  // outside it comes back inside out, which empty() detects.
  Box clipped(const ImVec4& c) const {
    Box b = *this;
    b.min = ImVec2(std::max(min.x, c.x), std::max(min.y, c.y));
    b.max = ImVec2(std::min(max.x, c.z), std::min(max.y, c.w));
    return b;
  }
  bool empty() const { return min.x >= max.x || min.y >= max.y; }
};

struct Glyph {
  Box at;  // on screen, within its clip rectangle
  Box uv;  // in the atlas
};

// The last frame's draw data read back as glyphs and frames.
struct Scene {
  std::vector<Glyph> glyphs;
  std::vector<Box> frames;
};

// Sorts the triangles by texture coordinates: those on the white pixel are flat shapes, those in
// the line area are lines, and other pairs are taken as glyphs. An empty `window` reads all draw
// lists.
Scene read_scene(std::string_view window = {}) {
  Scene out;
  ImDrawData* d = ImGui::GetDrawData();
  if (!d || !d->Valid) return out;
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const ImVec2 white = atlas->TexUvWhitePixel;
  // Anti-aliased lines are textured too: their texels are no glyph.
  ImVec4 lines(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const ImVec4& l : atlas->TexUvLines)
    lines = ImVec4(std::min(lines.x, l.x), std::min(lines.y, l.y), std::max(lines.z, l.z), std::max(lines.w, l.w));
  auto in_lines = [&](ImVec2 uv) { return uv.x >= lines.x && uv.x <= lines.z && uv.y >= lines.y && uv.y <= lines.w; };
  // A frame's colours, also at the alpha of a disabled control; compared
  // whole, since title bars and grips share the frames' hues.
  const ImGuiStyle& st = ImGui::GetStyle();
  // Vertices hold packed colours with the style's alpha multiplied in, so the same is done here.
  // With Alpha 1 and DisabledAlpha 0.6, a colour of alpha 0.5 is looked for at 0.5 and 0.3.
  // Colours pushed only while drawing are not in the style any more and don't match.
  std::vector<ImU32> frames;
  for (ImGuiCol c : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive})
    for (float a : {st.Alpha, st.Alpha * st.DisabledAlpha}) {
      ImVec4 v = st.Colors[c];
      v.w *= a;
      frames.push_back(ImGui::ColorConvertFloat4ToU32(v));
    }
  auto is_frame = [&](ImU32 c) { return std::find(frames.begin(), frames.end(), c) != frames.end(); };
  for (int l = 0; l < d->CmdListsCount; ++l) {
    const ImDrawList* dl = d->CmdLists[l];
    // Matching by prefix takes in child windows, whose names begin with their parent's name.
    if (!window.empty() && !(dl->_OwnerName && std::string_view(dl->_OwnerName).starts_with(window))) continue;
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
      if (cmd.UserCallback) continue;
      const ImDrawIdx* idx = dl->IdxBuffer.Data + cmd.IdxOffset;
      const ImDrawVert* vtx = dl->VtxBuffer.Data + cmd.VtxOffset;
      // Consecutive triangles of one frame colour make one frame (a
      // rounded frame is a fan with a fringe); two textured triangles
      // make one glyph.
      std::optional<ImU32> run;
      Box box;
      // Ends the current run and stores its visible part; a frame clipped away entirely is
      // dropped.
      auto close = [&] {
        if (run && !box.clipped(cmd.ClipRect).empty()) out.frames.push_back(box.clipped(cmd.ClipRect));
        run.reset();
        box = Box{};
      };
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const ImDrawVert* t[3] = {&vtx[idx[i]], &vtx[idx[i + 1]], &vtx[idx[i + 2]]};
        const bool flat = std::all_of(t, t + 3, [&](const ImDrawVert* v) { return v->uv.x == white.x && v->uv.y == white.y; });
        // One vertex in a frame colour is enough: the outer vertices of an anti-aliased fringe
        // have zero alpha, so their packed colour differs.
        const ImDrawVert* const* framed = std::find_if(t, t + 3, [&](const ImDrawVert* v) { return is_frame(v->col); });
        if (flat && framed != t + 3) {
          if (run && *run != (*framed)->col) close();
          run = (*framed)->col;
          for (auto* v : t) box.add(v->pos);
          continue;
        }
        close();
        const bool line = std::all_of(t, t + 3, [&](const ImDrawVert* v) { return in_lines(v->uv); });
        if (!flat && !line && i + 5 < cmd.ElemCount) {
          Glyph g;
          for (unsigned k = 0; k < 6; ++k) {
            g.at.add(vtx[idx[i + k]].pos);
            g.uv.add(vtx[idx[i + k]].uv);
          }
          // Only the screen box is clipped. The texture box stays whole, so stand_in_glyphs can
          // still compare it with the font's.
          g.at = g.at.clipped(cmd.ClipRect);
          if (!g.at.empty()) out.glyphs.push_back(g);
          // Together with the loop's own step this passes both triangles of the quad.
          i += 3;
        }
      }
      // A run can't continue into the next command, which may have another clip rectangle.
      close();
    }
  }
  return out;
}

}  // namespace

// Counts pairs of a glyph and a frame whose edge it crosses, so a glyph crossing two frames counts
// twice. Text wholly inside or wholly outside a frame is fine.
int glyphs_across_frames(std::string_view window) {
  const Scene scene = read_scene(window);
  int crossing = 0;
  for (const Glyph& glyph : scene.glyphs)
    for (const Box& f : scene.frames) {
      const Box& g = glyph.at;
      const bool meets = g.min.x < f.max.x && g.max.x > f.min.x && g.min.y < f.max.y && g.max.y > f.min.y;
      // With a frame from x = 10 to 110, a glyph ending at 110.4 is still inside, while one from
      // 105 to 112 crosses.
      const bool inside = g.min.x >= f.min.x - 0.5f && g.max.x <= f.max.x + 0.5f && g.min.y >= f.min.y - 0.5f &&
                          g.max.y <= f.max.y + 0.5f;
      if (meets && !inside) ++crossing;
    }
  return crossing;
}

// Names the windows whose input frames hardly differ from what lies behind them, by fill or by
// border. Looks for frames in the plain FrameBg colour, not hovered, active or disabled ones.
std::vector<std::string> faint_frames(std::string_view window) {
  std::vector<std::string> out;
  ImDrawData* d = ImGui::GetDrawData();
  if (!d || !d->Valid) return out;
  const ImGuiStyle& st = ImGui::GetStyle();
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  // Ordinary alpha blending onto an opaque background.
  auto over = [](ImVec4 top, ImVec4 under) {
    return ImVec4(top.x * top.w + under.x * (1 - top.w), top.y * top.w + under.y * (1 - top.w),
                  top.z * top.w + under.z * (1 - top.w), 1);
  };
  // The largest difference in one colour channel, on a scale of 0 to 1.
  auto apart = [](ImVec4 a, ImVec4 b) {
    return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z)});
  };
  ImVec4 fill = st.Colors[ImGuiCol_FrameBg];
  fill.w *= st.Alpha;
  const ImU32 fill32 = ImGui::ColorConvertFloat4ToU32(fill);
  for (int l = 0; l < d->CmdListsCount; ++l) {
    const ImDrawList* dl = d->CmdLists[l];
    if (!dl->_OwnerName || !std::string_view(dl->_OwnerName).starts_with(window)) continue;
    bool framed = false;
    for (const ImDrawVert& v : dl->VtxBuffer)
      if (v.col == fill32 && v.uv.x == white.x && v.uv.y == white.y) framed = true;
    if (!framed) continue;
    // What the frames sit on: the fill of the window, or of the nearest
    // window around it that has one (a child is drawn without its own).
    ImVec4 under = st.Colors[ImGuiCol_WindowBg];
    for (const ImGuiWindow* w = ImGui::FindWindowByName(dl->_OwnerName); w; w = w->ParentWindow) {
      if (w->Flags & ImGuiWindowFlags_NoBackground) continue;
      // A submenu carries both the child and the popup flag and is painted as a popup.
      const bool child = (w->Flags & ImGuiWindowFlags_ChildWindow) && !(w->Flags & ImGuiWindowFlags_Popup);
      const ImVec4 c = st.Colors[child ? ImGuiCol_ChildBg
                                       : (w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) ? ImGuiCol_PopupBg
                                                                                                            : ImGuiCol_WindowBg];
      // A fully transparent background lets the parent show through, so the walk goes on upwards.
      // If no window has a fill, WindowBg stands.
      if (c.w > 0.0f) {
        under = ImVec4(c.x, c.y, c.z, 1);
        break;
      }
    }
    // White at alpha 0.04 over a grey of 0.10 shifts it by 0.036 and is too faint; at alpha 0.10
    // the shift is 0.09 and it counts as filled. A border needs a shift of 0.15 and a non-zero
    // width.
    const bool filled = apart(over(fill, under), under) >= 0.05f;
    const bool outlined = st.FrameBorderSize > 0 && apart(over(st.Colors[ImGuiCol_Border], under), under) >= 0.15f;
    if (!filled && !outlined) out.emplace_back(dl->_OwnerName);
  }
  return out;
}

// Counts glyphs drawn with a font's fallback image, which ImGui uses for characters the font
// lacks. The fallback character itself, drawn on purpose, counts too.
int stand_in_glyphs() {
  std::vector<Box> stand_ins;
  for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
    if (const ImFontGlyph* g = f->FallbackGlyph) {
      Box b;
      b.add(ImVec2(g->U0, g->V0));
      b.add(ImVec2(g->U1, g->V1));
      stand_ins.push_back(b);
    }
  int n = 0;
  for (const Glyph& g : read_scene().glyphs)
    for (const Box& s : stand_ins)
      if (g.uv.min.x == s.min.x && g.uv.min.y == s.min.y && g.uv.max.x == s.max.x && g.uv.max.y == s.max.y) ++n;
  return n;
}

namespace {

struct Char {
  ImWchar c;
  Box at;
  ImU32 col = 0;
  bool cut = false;  // its clip rectangle cuts it at the right
};

// The glyphs of one draw list as characters, in drawing order; glyphs
// clipped away entirely are not on screen and are left out.
std::vector<Char> read_chars(const ImDrawList* dl) {
  std::vector<Char> out;
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  struct Known {
    ImVec2 uv0;
    ImWchar c;
    float u1;
  };
  // Maps the top left texture corner of every visible glyph, over all fonts, to its character.
  // ImGui copies these coordinates into the vertices unchanged, so exact comparison works.
  std::vector<Known> known;
  for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph& g : f->Glyphs)
      if (g.Visible) known.push_back({ImVec2(g.U0, g.V0), static_cast<ImWchar>(g.Codepoint), g.U1});
  for (const ImDrawCmd& cmd : dl->CmdBuffer) {
    if (cmd.UserCallback) continue;
    const ImDrawIdx* idx = dl->IdxBuffer.Data + cmd.IdxOffset;
    const ImDrawVert* vtx = dl->VtxBuffer.Data + cmd.VtxOffset;
    for (unsigned i = 0; i + 5 < cmd.ElemCount; i += 3) {
      const ImDrawVert& first = vtx[idx[i]];
      if (first.uv.x == white.x && first.uv.y == white.y) continue;
      Box at, uv;
      for (unsigned k = 0; k < 6; ++k) {
        at.add(vtx[idx[i + k]].pos);
        uv.add(vtx[idx[i + k]].uv);
      }
      auto it = std::find_if(known.begin(), known.end(),
                             [&](auto& g) { return g.uv0.x == uv.min.x && g.uv0.y == uv.min.y; });
      // Not a known glyph: move on by one triangle, not two, so the scan falls back into step
      // after other shapes. A glyph trimmed at its left or top on the CPU also ends here, since
      // its corner has moved.
      if (it == known.end()) continue;
      i += 3;
      // Cut by the draw command's clip rectangle, or trimmed on the CPU
      // (a field's or drop-down's own text): less of the glyph than it has.
      const bool cut = (at.min.x < cmd.ClipRect.z && at.max.x > cmd.ClipRect.z + 0.5f) || uv.max.x < it->u1 - 1e-6f;
      // Must follow the test for `cut`, which needs the full width: with the clip edge at 200, a
      // glyph from 195 to 203 is cut, and its box then ends at 200.
      at = at.clipped(cmd.ClipRect);
      if (!at.empty()) out.push_back(Char{it->c, at, first.col, cut});
    }
  }
  return out;
}

// Prepares a search text for comparison with read_chars, so "Save as" and "Saveas" are the same to
// the searches.
std::u32string without_spaces(std::string_view utf8) {
  std::u32string out;
  for (const char* p = utf8.data(), *end = p + utf8.size(); p < end;) {
    unsigned int c = 0;
    int n = ImTextCharFromUtf8(&c, p, end);
    if (n <= 0) break;
    p += n;
    if (c != ' ') out.push_back(c);
  }
  return out;
}

// The glyphs of the first place `text` shows, in the windows whose names
// begin with `window`; with `to_line_end`, also those after it on its line.
std::optional<std::vector<Char>> first_place(std::string_view text, std::string_view window,
                                             bool to_line_end = false) {
  // Only characters are compared, not positions, so a match may run over a line break or from one
  // item into the next. Text that is empty or all spaces is never found.
  const std::u32string want = without_spaces(text);
  ImDrawData* d = ImGui::GetDrawData();
  if (!d || !d->Valid || want.empty()) return std::nullopt;
  for (int l = 0; l < d->CmdListsCount; ++l) {
    const char* owner = d->CmdLists[l]->_OwnerName;
    if (!window.empty() && !(owner && std::string_view(owner).starts_with(window))) continue;
    const std::vector<Char> chars = read_chars(d->CmdLists[l]);
    for (std::size_t i = 0; i + want.size() <= chars.size(); ++i) {
      std::size_t k = 0;
      while (k < want.size() && chars[i + k].c == want[k]) ++k;
      if (k < want.size()) continue;
      // Follows the drawing order while the next glyph's top is within 4 pixels of the last one's
      // and it doesn't start further left; a jump back to the left margin ends the line.
      if (to_line_end)
        while (i + k < chars.size() && std::abs(chars[i + k].at.min.y - chars[i + k - 1].at.min.y) < 4 &&
               chars[i + k].at.min.x >= chars[i + k - 1].at.min.x)
          ++k;
      return std::vector<Char>(chars.begin() + i, chars.begin() + i + k);
    }
  }
  return std::nullopt;
}

}  // namespace

// Returns the middle of the text's visible part, a position that can be passed to click or move.
std::optional<ImVec2> find_text(std::string_view text, std::string_view window) {
  auto place = first_place(text, window);
  if (!place) return std::nullopt;
  Box b;
  for (const Char& ch : *place) {
    b.add(ch.at.min);
    b.add(ch.at.max);
  }
  return ImVec2((b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2);
}

// Returns the top left and bottom right corners around the match and the rest of its line.
std::optional<std::pair<ImVec2, ImVec2>> line_box(std::string_view text, std::string_view window) {
  auto place = first_place(text, window, true);
  if (!place) return std::nullopt;
  Box b;
  for (const Char& ch : *place) {
    b.add(ch.at.min);
    b.add(ch.at.max);
  }
  return std::pair(b.min, b.max);
}

// The packed colour of the first matched glyph, including its alpha.
std::optional<ImU32> text_color(std::string_view text, std::string_view window) {
  auto place = first_place(text, window);
  if (!place) return std::nullopt;
  return place->front().col;
}

namespace {

template <class Each>
void each_list(std::string_view window, Each&& each) {
  ImDrawData* d = ImGui::GetDrawData();
  if (!d || !d->Valid) return;
  for (int l = 0; l < d->CmdListsCount; ++l) {
    const char* owner = d->CmdLists[l]->_OwnerName;
    if (!window.empty() && !(owner && std::string_view(owner).starts_with(window))) continue;
    each(owner ? owner : "", read_chars(d->CmdLists[l]));
  }
}

void append_utf8(std::string& out, ImWchar c) {
  // Room for a character of up to four bytes and its terminating zero.
  char buf[8];
  ImTextCharToUtf8(buf, c);
  out += buf;
}

}  // namespace

// Reports text cut off at the right, as the window's name and the glyphs up to the first cut one.
std::vector<std::string> cut_texts(std::string_view window) {
  std::vector<std::string> out;
  each_list(window, [&](const char* owner, const std::vector<Char>& chars) {
    // Content wider than its window scrolls sideways: the edge cuts
    // whichever text lies there (a grid's last visible column).
    if (ImGuiWindow* w = ImGui::FindWindowByName(owner); w && w->ScrollMax.x > 0) return;
    for (std::size_t i = 0; i < chars.size(); ++i) {
      if (!chars[i].cut) continue;
      // The run of glyphs on the same line that leads up to the cut one.
      std::size_t from = i;
      while (from > 0 && std::abs(chars[from - 1].at.min.y - chars[i].at.min.y) < 2 &&
             chars[from - 1].at.max.x <= chars[from].at.min.x + 1 && i - from < 40)
        --from;
      std::string text = std::string(owner) + ": ";
      for (std::size_t k = from; k <= i; ++k) append_utf8(text, chars[k].c);
      // The loop below skips the cut glyphs that follow on this line, so one overflowing text
      // gives one entry.
      out.push_back(std::move(text));
      while (i + 1 < chars.size() && chars[i + 1].cut && std::abs(chars[i + 1].at.min.y - chars[i].at.min.y) < 2) ++i;
    }
  });
  return out;
}

// Turns what is drawn into a string that tests can compare. An "A" at (10.4, 20) becomes "A@10,20
// "; rounding to whole pixels hides small shifts.
std::string drawn_layout(std::string_view window) {
  std::string out;
  each_list(window, [&](const char* owner, const std::vector<Char>& chars) {
    out += owner;
    out += '\n';
    for (const Char& ch : chars) {
      append_utf8(out, ch.c);
      out += '@' + std::to_string(static_cast<int>(std::lround(ch.at.min.x))) + ',' +
             std::to_string(static_cast<int>(std::lround(ch.at.min.y))) + ' ';
    }
    out += '\n';
  });
  return out;
}

std::string tooltip_text() {
  // ImGui's own name for its first tooltip window. The window outlives the tooltip, so Active
  // tells whether it was submitted in the last frame.
  ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  if (!tip || !tip->Active) return {};
  std::string out;
  for (const Char& ch : read_chars(tip->DrawList)) {
    char buf[8];
    ImTextCharToUtf8(buf, ch.c);
    out += buf;
  }
  return out;
}

// Refers to the item submitted last, so call it inside the draw callback, right after that item;
// the same holds for item_min and item_max.
ImVec2 item_center() {
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}
ImVec2 item_min() { return ImGui::GetItemRectMin(); }
ImVec2 item_max() { return ImGui::GetItemRectMax(); }

}  // namespace ui_test
