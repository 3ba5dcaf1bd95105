/*
 * Draws a colour swatch button with Dear ImGui and edits the caller's Rgb in place from its popup.
 * color_button opens the popup and runs chooser inside it; chooser draws the two tab icons and
 * hands the colour to wheel_tab or crayon_box, whose result travels back up to the caller. The
 * wheel works in HSV and converts to bytes only when the user moves something. Between frames,
 * file-level variables keep the shared tab and, per popup id, the last HSV triple and the hex text
 * being edited. The drawing functions need a current ImGui window, while the conversions and name
 * lookups depend on nothing but their arguments.
 */
#include "color_chooser.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace color_chooser {

namespace {

// Equals 12 pencil cells of 24 in crayon_box, so a change here has to go together with the cell
// size there.
constexpr float kWidth = 288;
// Hue is stored as a fraction of a turn, 0 to 1; multiplying by this gives the angle in radians.
constexpr float kTurn = 2 * std::numbers::pi_v<float>;

// The casts keep the low eight bits after each shift: 0xff8000 gives 255, 128, 0.
constexpr Rgb hex(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// The order is the layout: entry i lands in column i % 12, row i / 12 of the pencil box, so moving
// an entry moves its pencil. No two entries share a colour, which lets crayon_name give one answer
// and crayon_box mark one pencil. The count 48 is repeated in crayon_box's loop.
constexpr Crayon kCrayons[48] = {
    {"Licorice", hex(0x000000)},   {"Lead", hex(0x191919)},      {"Tungsten", hex(0x333333)},
    {"Iron", hex(0x4c4c4c)},       {"Steel", hex(0x666666)},     {"Tin", hex(0x7f7f7f)},
    {"Nickel", hex(0x808080)},     {"Aluminum", hex(0x999999)},  {"Magnesium", hex(0xb3b3b3)},
    {"Silver", hex(0xcccccc)},     {"Mercury", hex(0xe6e6e6)},   {"Snow", hex(0xffffff)},
    {"Cayenne", hex(0x800000)},    {"Mocha", hex(0x804000)},     {"Asparagus", hex(0x808000)},
    {"Fern", hex(0x408000)},       {"Clover", hex(0x008000)},    {"Moss", hex(0x008040)},
    {"Teal", hex(0x008080)},       {"Ocean", hex(0x004080)},     {"Midnight", hex(0x000080)},
    {"Eggplant", hex(0x400080)},   {"Plum", hex(0x800080)},      {"Maroon", hex(0x800040)},
    {"Maraschino", hex(0xff0000)}, {"Tangerine", hex(0xff8000)}, {"Lemon", hex(0xffff00)},
    {"Lime", hex(0x80ff00)},       {"Spring", hex(0x00ff00)},    {"Sea Foam", hex(0x00ff80)},
    {"Turquoise", hex(0x00ffff)},  {"Aqua", hex(0x0080ff)},      {"Blueberry", hex(0x0000ff)},
    {"Grape", hex(0x8000ff)},      {"Magenta", hex(0xff00ff)},   {"Strawberry", hex(0xff0080)},
    {"Salmon", hex(0xff6666)},     {"Cantaloupe", hex(0xffcc66)}, {"Banana", hex(0xffff66)},
    {"Honeydew", hex(0xccff66)},   {"Flora", hex(0x66ff66)},     {"Spindrift", hex(0x66ffcc)},
    {"Ice", hex(0x66ffff)},        {"Sky", hex(0x66ccff)},       {"Orchid", hex(0x6666ff)},
    {"Lavender", hex(0xcc66ff)},   {"Bubblegum", hex(0xff66ff)}, {"Carnation", hex(0xff6fcf)},
};

// Temporary memory: gone when the program ends, never written anywhere.
Tab g_tab = Tab::Wheel;
// An HSV triple with the bytes it was stored for. The triple counts only while the caller's colour
// still equals those bytes; otherwise the colour was changed elsewhere and wheel_tab works the
// triple out again.
struct Cached {
    Rgb color;
    Hsv hsv;
};
std::map<ImGuiID, Cached> g_hsv;
// Holds an entry while the hex field is being edited; wheel_tab erases it in a frame where the
// field is not active.
std::map<ImGuiID, std::string> g_hex;

ImU32 opaque(Rgb c) { return IM_COL32(c[0], c[1], c[2], 255); }
ImU32 from_hsv(float h, float s, float v) { return opaque(hsv_to_rgb({h, s, v})); }

// Moves each channel the fraction k of the way to toward. The difference is taken as an int, so
// darkening works too: 100 with k 0.25 becomes 139 toward 255 and 75 toward 0. With k from 0 to 1
// the result stays within a byte.
Rgb mix(Rgb c, std::uint8_t toward, float k) {
    Rgb out;
    for (int i = 0; i < 3; ++i) out[i] = static_cast<std::uint8_t>(std::lround(c[i] + (toward - c[i]) * k));
    return out;
}

// Asks about the last submitted item, so it has to be called before another widget follows.
void hand_cursor_if_hovered() {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

}  // namespace

// Returns h, s and v from 0 to 1. For 255, 128, 0 the largest channel is red and d is 1, so h is
// 0.502 / 6, about 0.084, with s and v both 1.
Hsv rgb_to_hsv(Rgb c) {
    const float r = c[0] / 255.0f, g = c[1] / 255.0f, b = c[2] / 255.0f;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const float d = mx - mn;
    Hsv out;
    out.v = mx;
    // Black would otherwise divide zero by zero.
    out.s = mx == 0 ? 0 : d / mx;
    // Greys have no hue; 0 stands in and the divisions by d are avoided.
    if (d == 0) {
        out.h = 0;
    } else {
        float h;
        // Exact comparison works because mx is a copy of one of the three. On a tie red goes
        // before green: yellow takes this branch and gets 1 / 6.
        if (mx == r) {
            // fmod keeps the sign, so colours between magenta and red come out negative: 255, 0,
            // 128 gives -0.502, moved to 5.498 by adding 6.
            h = std::fmod((g - b) / d, 6.0f);
            if (h < 0) h += 6;
        } else if (mx == g) {
            h = (b - r) / d + 2;
        } else {
            h = (r - g) / d + 4;
        }
        out.h = h / 6;
    }
    return out;
}

Rgb hsv_to_rgb(Hsv c) {
    // Wraps the hue, so 1.0 means the same as 0 and -0.25 the same as 0.75.
    float frac = c.h - std::floor(c.h);
    float h6 = frac * 6;
    // chroma is the spread between the strongest and weakest channel, x the middle channel's share
    // of it, and m the amount added to all three afterwards. With h6 at 0.5 and s and v at 1, x is
    // 0.5 and the result is 255, 128, 0.
    float chroma = c.v * c.s;
    float x = chroma * (1 - std::fabs(std::fmod(h6, 2.0f) - 1));
    float m = c.v - chroma;
    float r, g, b;
    switch (static_cast<int>(std::floor(h6))) {
        case 0: r = chroma, g = x, b = 0; break;
        case 1: r = x, g = chroma, b = 0; break;
        case 2: r = 0, g = chroma, b = x; break;
        case 3: r = 0, g = x, b = chroma; break;
        case 4: r = x, g = 0, b = chroma; break;
        // Takes sector 5 and also h6 equal to 6, which occurs when a tiny negative hue rounds up
        // to a whole turn; x is then 0 and the result is correctly red.
        default: r = chroma, g = 0, b = x; break;
    }
    // Clamps before the cast, because converting an out-of-range float to an integer type is
    // undefined in C++.
    auto byte = [&](float ch) {
        float v = std::round((ch + m) * 255.0f);
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    return {byte(r), byte(g), byte(b)};
}

// Trims blanks at both ends, then number signs at the front, and accepts exactly three or six hex
// digits after that. " #0af " becomes "00aaff" and so 0, 170, 255; an empty text gives nullopt.
std::optional<Rgb> from_hex(std::string_view t) {
    // A fixed list does not depend on the locale, and unlike std::isspace it is defined for
    // negative char values.
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; };
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    std::string six;
    if (t.size() == 3) {
        // The short form doubles each digit, so "f" means ff and not f0.
        for (char ch : t) six += std::string(2, ch);
    } else if (t.size() == 6) {
        six = t;
    } else {
        return std::nullopt;
    }
    // -1 marks a character that is no hex digit; the loop below tests for it before combining the
    // pair.
    auto digit = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    Rgb out;
    for (int i = 0; i < 3; ++i) {
        int hi = digit(six[2 * i]), lo = digit(six[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

// The buffer fits exactly: a number sign, six digits and the terminating zero. Each channel is at
// most FF, so two digits are enough.
std::string to_hex(Rgb c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c[0], c[1], c[2]);
    return buf;
}

std::span<const Crayon> crayons() { return kCrayons; }

// Matches all three bytes exactly: 0x808080 is "Nickel", 0x818181 has no name. The returned view
// points at a string literal, so callers may keep it.
std::optional<std::string_view> crayon_name(Rgb c) {
    for (const Crayon& k : kCrayons)
        if (k.color == c) return k.name;
    return std::nullopt;
}

Tab current_tab() { return g_tab; }

// Builds a disc as one mesh with a colour per vertex: hue follows the angle, saturation the
// distance from the centre, and blending between vertices fills the rest. Both segments and rings
// must be at least 1.
void paint_wheel(ImDrawList* dl, float cx, float cy, float radius, float value, int segments, int rings) {
    const int vtx = 1 + segments * rings;
    // These counts must match the writes below, since PrimReserve makes room for exactly that
    // many. With 120 segments and 24 rings they are 2881 vertices and 120 + 2 * 120 * 23 = 5640
    // triangles.
    const int tris = segments + 2 * segments * (rings - 1);
    // The white texel of the font texture leaves the vertex colours unchanged.
    const ImVec2 uv = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    const unsigned base = dl->_VtxCurrentIdx;
    dl->PrimReserve(tris * 3, vtx);
    dl->PrimWriteVtx(ImVec2(cx, cy), uv, from_hsv(0, 0, value));
    // Vertices are written ring by ring from the inside out, the order at() relies on. Screen y
    // grows downwards, so hue runs clockwise from the right, as wheel_tab reads it back.
    for (int r = 1; r <= rings; ++r) {
        for (int j = 0; j < segments; ++j) {
            float a = kTurn * static_cast<float>(j) / static_cast<float>(segments);
            float d = radius * static_cast<float>(r) / static_cast<float>(rings);
            dl->PrimWriteVtx(ImVec2(cx + std::cos(a) * d, cy + std::sin(a) * d), uv,
                             from_hsv(static_cast<float>(j) / static_cast<float>(segments),
                                      static_cast<float>(r) / static_cast<float>(rings), value));
        }
    }
    // Rings count from 1, and the extra 1 skips the centre vertex. The modulo closes the ring:
    // with 120 segments, segment 120 is segment 0 again.
    auto at = [&](int ring, int seg) { return static_cast<ImDrawIdx>(base + 1 + (ring - 1) * segments + seg % segments); };
    // The innermost ring is a fan around the centre vertex.
    for (int j = 0; j < segments; ++j) {
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base));
        dl->PrimWriteIdx(at(1, j));
        dl->PrimWriteIdx(at(1, j + 1));
    }
    // Each patch between two rings is split along the diagonal a to d into two triangles.
    for (int r = 1; r < rings; ++r) {
        for (int j = 0; j < segments; ++j) {
            ImDrawIdx a = at(r, j), b = at(r, j + 1), c = at(r + 1, j), d = at(r + 1, j + 1);
            dl->PrimWriteIdx(a), dl->PrimWriteIdx(c), dl->PrimWriteIdx(d);
            dl->PrimWriteIdx(a), dl->PrimWriteIdx(d), dl->PrimWriteIdx(b);
        }
    }
}

void pencil(ImDrawList* dl, float left, float top, float right, float bottom, Rgb color, bool selected) {
    const float w = right - left, h = bottom - top;
    // The floor of 0.5 keeps a gap between the icon's narrow pencils, where 5.2 / 12 would give
    // only 0.43.
    const float inset = std::max(w / 12, 0.5f);
    const float bl = left + inset, br = right - inset, mid = (left + right) / 2;
    const ImVec2 tip(mid, top + 0.06f * h);
    const float cone_end = top + 0.44f * h;
    // Corners go clockwise on screen, which ImGui's anti-aliased fills expect.
    dl->AddTriangleFilled(tip, ImVec2(mid, cone_end), ImVec2(bl, cone_end), IM_COL32(0xf4, 0xe0, 0xbe, 255));
    dl->AddTriangleFilled(tip, ImVec2(br, cone_end), ImVec2(mid, cone_end), IM_COL32(0xe7, 0xcb, 0xa0, 255));
    // Height and half width use the same 0.38, so the lead's edges lie along the edges of the
    // wooden cone.
    const float lead_y = tip.y + (cone_end - tip.y) * 0.38f;
    const float lead_half = 0.38f * (br - bl) / 2;
    dl->AddTriangleFilled(tip, ImVec2(mid + lead_half, lead_y), ImVec2(mid - lead_half, lead_y), opaque(color));
    dl->AddRectFilled(ImVec2(bl, cone_end), ImVec2(br, bottom), opaque(color));
    // The left third is lightened and the right third darkened; the middle keeps the plain colour.
    const float third = (br - bl) / 3;
    dl->AddRectFilled(ImVec2(bl, cone_end), ImVec2(bl + third, bottom), opaque(mix(color, 255, 0.25f)));
    dl->AddRectFilled(ImVec2(br - third, cone_end), ImVec2(br, bottom), opaque(mix(color, 0, 0.25f)));
    if (selected) dl->AddRect(ImVec2(bl - 1, cone_end - 1), ImVec2(br + 1, bottom + 1), IM_COL32_WHITE, 2, 0, 2);
}

// Lays the crayons out as 12 columns by 4 rows with a caption beneath. A click sets the colour and
// closes the popup, unlike the wheel, which stays open for further dragging.
bool crayon_box(Rgb& color) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The height 264 is 8 for the lift of the top row plus 4 rows of 64.
    dl->AddRectFilled(p, ImVec2(p.x + kWidth, p.y + 264), IM_COL32(0x1c, 0x1c, 0x1c, 255), 8);
    dl->PushClipRect(ImVec2(p.x - 2, p.y - 2), ImVec2(p.x + kWidth + 2, p.y + 266), true);
    // The choice is held back until the loop is over, so one frame draws all pencils against the
    // same current colour.
    std::optional<std::string_view> hovered;
    std::optional<Rgb> clicked;
    for (int i = 0; i < 48; ++i) {
        const Crayon& k = kCrayons[i];
        // Entry 13 sits in column 1, row 1: 24 to the right and 72 down.
        ImVec2 cell(p.x + 24.0f * static_cast<float>(i % 12), p.y + 8 + 64.0f * static_cast<float>(i / 12));
        ImGui::SetCursorScreenPos(cell);
        ImGui::PushID("crayon");
        // The buttons share one label; the index is what gives them separate ids.
        ImGui::PushID(i);
        bool hit = ImGui::InvisibleButton("##pencil", ImVec2(24, 64));
        ImGui::PopID();
        ImGui::PopID();
        const bool over = ImGui::IsItemHovered();
        const bool selected = k.color == color;
        // Only the drawing is lifted. The button stays in its cell, so the area under the mouse
        // does not move when a pencil rises.
        float lift = selected ? 8.0f : over ? 4.8f : 0.0f;
        pencil(dl, cell.x, cell.y - lift, cell.x + 24, cell.y + 64 - lift, k.color, selected);
        if (over) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            hovered = k.name;
        }
        if (hit) clicked = k.color;
    }
    dl->PopClipRect();
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 264 + 4));
    // The pencil under the mouse takes precedence over the current colour's name. With neither, an
    // empty line is still submitted, which keeps the popup's height steady.
    std::optional<std::string_view> name = hovered ? hovered : crayon_name(color);
    std::string text = name ? std::string(*name) : std::string();
    float tw = ImGui::CalcTextSize(text.c_str()).x;
    ImGui::SetCursorScreenPos(ImVec2(p.x + (kWidth - tw) / 2, ImGui::GetCursorScreenPos().y));
    ImGui::TextUnformatted(text.c_str());
    if (clicked) {
        color = *clicked;
        ImGui::CloseCurrentPopup();
        return true;
    }
    return false;
}

// The wheel and the bar edit a copy of the HSV triple, color is written if that copy changed, then
// the hex field may replace it, and last the triple is stored for the next frame.
bool wheel_tab(Rgb& color, unsigned popup_id) {
    // The popup id seeds both hashes, so choosers with different ids keep separate state.
    const ImGuiID hsv_key = ImHashStr("hsv", 0, popup_id);
    const ImGuiID hex_key = ImHashStr("hex", 0, popup_id);
    Hsv start;
    auto cached = g_hsv.find(hsv_key);
    // Bytes alone lose information: once brightness is dragged to 0, rgb_to_hsv would return hue
    // and saturation 0 and the marker would jump to the centre. The stored triple keeps its place.
    if (cached != g_hsv.end() && cached->second.color == color) start = cached->second.hsv;
    else start = rgb_to_hsv(color);
    Hsv hsv = start;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiIO& io = ImGui::GetIO();
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##wheel", ImVec2(kWidth, 208));
    const ImVec2 c(p.x + kWidth / 2, p.y + 104);
    // The item stays active while the button is held, so a drag may leave the wheel; saturation
    // then stops at 1.
    if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        ImVec2 d(io.MousePos.x - c.x, io.MousePos.y - c.y);
        // atan2 gives -0.5 to 0.5 of a turn and the floor moves it to 0 to 1: straight up is
        // -0.25, hence 0.75.
        float a = std::atan2(d.y, d.x) / kTurn;
        hsv.h = a - std::floor(a);
        hsv.s = std::min(1.0f, std::sqrt(d.x * d.x + d.y * d.y) / 100.0f);
        // On a nearly black colour a newly picked hue would not be visible, so picking restores
        // full brightness.
        if (hsv.v < 0.05f) hsv.v = 1;
    }
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
    // The floor of 0.15 applies to the painting only and keeps the hues recognisable for dark
    // colours; hsv.v is untouched.
    paint_wheel(dl, c.x, c.y, 100, std::max(hsv.v, 0.15f), 120, 24);
    ImVec2 mark(c.x + std::cos(hsv.h * kTurn) * hsv.s * 100, c.y + std::sin(hsv.h * kTurn) * hsv.s * 100);
    dl->AddCircle(mark, 6, IM_COL32_WHITE, 0, 2.5f);
    dl->AddCircle(mark, 7.5f, IM_COL32(0, 0, 0, 160), 0, 1);

    ImGui::Dummy(ImVec2(0, 8));
    p = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##value", ImVec2(kWidth, 18));
    if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left))
        hsv.v = std::clamp((io.MousePos.x - p.x) / kWidth, 0.0f, 1.0f);
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    {
        const ImVec2 uv = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
        const unsigned base = dl->_VtxCurrentIdx;
        // 33 columns of two vertices make 66, and the 32 strips between them take six indices
        // each.
        dl->PrimReserve(32 * 6, 66);
        for (int i = 0; i <= 32; ++i) {
            float x = p.x + kWidth * static_cast<float>(i) / 32;
            ImU32 col = from_hsv(hsv.h, hsv.s, static_cast<float>(i) / 32);
            dl->PrimWriteVtx(ImVec2(x, p.y), uv, col);
            dl->PrimWriteVtx(ImVec2(x, p.y + 18), uv, col);
        }
        for (unsigned i = 0; i < 32; ++i) {
            // Vertices alternate top and bottom, so column i has its top at 2i and its bottom at
            // 2i + 1.
            auto v = [&](unsigned k) { return static_cast<ImDrawIdx>(base + k); };
            dl->PrimWriteIdx(v(2 * i)), dl->PrimWriteIdx(v(2 * i + 1)), dl->PrimWriteIdx(v(2 * i + 3));
            dl->PrimWriteIdx(v(2 * i)), dl->PrimWriteIdx(v(2 * i + 3)), dl->PrimWriteIdx(v(2 * i + 2));
        }
        dl->AddRect(p, ImVec2(p.x + kWidth, p.y + 18), ImGui::GetColorU32(ImGuiCol_Border), 3, 0, 1);
        float hx = p.x + kWidth * hsv.v;
        dl->AddRectFilled(ImVec2(hx - 3, p.y - 3), ImVec2(hx + 3, p.y + 21), IM_COL32_WHITE, 2);
        dl->AddRect(ImVec2(hx - 3, p.y - 3), ImVec2(hx + 3, p.y + 21), IM_COL32(0, 0, 0, 160), 2, 0, 1);
    }

    bool changed = false;
    // Without a move, color is not written, so merely showing it never rounds it through HSV.
    if (!(hsv == start)) {
        color = hsv_to_rgb(hsv);
        changed = true;
    }

    ImGui::Dummy(ImVec2(0, 8));
    p = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(p, ImVec2(p.x + 36, p.y + 22), opaque(color), 4);
    dl->AddRect(p, ImVec2(p.x + 36, p.y + 22), ImGui::GetColorU32(ImGuiCol_Border), 4, 0, 1);
    ImGui::Dummy(ImVec2(36, 22));
    if (auto name = crayon_name(color)) {
        ImGui::SameLine();
        ImGui::TextUnformatted(name->data(), name->data() + name->size());
    }
    const float label_w = ImGui::CalcTextSize("Hex").x;
    // SameLine counts from the window's left edge, hence the added offset of p. Label, gap and the
    // 80 wide field end at kWidth: with a label of 24 and spacing of 8, the label starts at 176.
    ImGui::SameLine(kWidth - 80 - label_w - ImGui::GetStyle().ItemSpacing.x + (p.x - ImGui::GetWindowPos().x));
    ImGui::TextDisabled("Hex");
    ImGui::SameLine();
    auto kept = g_hex.find(hex_key);
    // During editing the field gets its own text back; otherwise the text is made from color, so
    // wheel and bar moves show here in the same frame.
    std::string text = kept != g_hex.end() ? kept->second : to_hex(color);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s", text.c_str());
    ImGui::SetNextItemWidth(80);
    // Valid text applies at each keystroke: on the way to six digits, "#ff8" already sets 255,
    // 255, 136. Invalid text leaves color as it was.
    if (ImGui::InputText("##hex", buf, sizeof buf)) {
        if (auto v = from_hex(buf); v && *v != color) {
            color = *v;
            changed = true;
        }
    }
    // Has to follow InputText directly, as it asks about the last item.
    if (ImGui::IsItemActive()) g_hex[hex_key] = buf;
    else g_hex.erase(hex_key);

    // A colour typed in the hex field no longer matches the triple.
    g_hsv[hsv_key] = Cached{color, color == hsv_to_rgb(hsv) ? hsv : rgb_to_hsv(color)};
    return changed;
}

// The pushed id separates widgets such as "##wheel" between popups.
bool chooser(Rgb& color, unsigned popup_id) {
    ImGui::PushID(static_cast<int>(popup_id));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // 92 is two tab buttons of 44 with a gap of 4.
    const float left = p.x + (kWidth - 92) / 2;
    for (int i = 0; i < 2; ++i) {
        const Tab t = i == 0 ? Tab::Wheel : Tab::Pencils;
        ImVec2 b(left + static_cast<float>(i) * 48, p.y);
        ImGui::SetCursorScreenPos(b);
        ImGui::PushID(i);
        bool hit = ImGui::InvisibleButton("##tab", ImVec2(44, 34));
        ImGui::PopID();
        const bool over = ImGui::IsItemHovered();
        if (g_tab == t) dl->AddRectFilled(b, ImVec2(b.x + 44, b.y + 34), ImGui::GetColorU32(ImGuiCol_ButtonActive), 7);
        else if (over) dl->AddRectFilled(b, ImVec2(b.x + 44, b.y + 34), ImGui::GetColorU32(ImGuiCol_ButtonHovered), 7);
        hand_cursor_if_hovered();
        if (over) ImGui::SetTooltip(t == Tab::Wheel ? "Color wheel" : "Pencils");
        if (t == Tab::Wheel) {
            paint_wheel(dl, b.x + 22, b.y + 17, 12, 1, 36, 4);
        } else {
            const Rgb six[6] = {hex(0xff0000), hex(0xff8000), hex(0xffff00), hex(0x00c800), hex(0x0080ff), hex(0x8000ff)};
            float x0 = b.x + 22 - 6 * 5.2f / 2;
            for (int k = 0; k < 6; ++k)
                pencil(dl, x0 + 5.2f * static_cast<float>(k), b.y + 5, x0 + 5.2f * static_cast<float>(k + 1), b.y + 29,
                       six[k], false);
        }
        // The highlights were drawn with the old tab, but the body below already uses the new one.
        if (hit) g_tab = t;
    }
    // The cursor returns to the left edge under the buttons, and the Dummy claims the full width
    // for the popup's automatic size.
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 34));
    ImGui::Dummy(ImVec2(kWidth, 6));
    bool changed = g_tab == Tab::Wheel ? wheel_tab(color, popup_id) : crayon_box(color);
    ImGui::PopID();
    return changed;
}

// The popup id is derived from the button's id, and chooser derives its state keys from that, so
// each button id in a window has its own popup and state.
bool color_button(const char* id, Rgb& color) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID bid = window->GetID(id);
    const ImGuiID popup = ImHashStr("color_chooser", 0, bid);
    // A frame height of 20 would give 30, so the minimum of 36 applies; 30 gives 45.
    const ImVec2 size(std::max(ImGui::GetFrameHeight() * 1.5f, 36.0f), ImGui::GetFrameHeight());
    const ImVec2 p = ImGui::GetCursorScreenPos();
    bool pressed = ImGui::InvisibleButton(id, size);
    const bool open = ImGui::IsPopupOpen(popup, 0);
    ImGuiCol border = open ? ImGuiCol_ButtonActive : ImGui::IsItemHovered() ? ImGuiCol_ButtonHovered : ImGuiCol_Border;
    float grow = open || ImGui::IsItemHovered() ? 1.0f : 0.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Painted before the popup runs, so a colour picked in this frame reaches the swatch in the
    // next. The growth is drawn outside the item and does not shift the layout.
    dl->AddRectFilled(ImVec2(p.x - grow, p.y - grow), ImVec2(p.x + size.x + grow, p.y + size.y + grow), opaque(color), 3);
    dl->AddRect(ImVec2(p.x - grow, p.y - grow), ImVec2(p.x + size.x + grow, p.y + size.y + grow),
                ImGui::GetColorU32(border), 3, 0, 1);
    hand_cursor_if_hovered();
    if (pressed && !open) {
        ImGui::OpenPopupEx(popup);
        ImGui::SetNextWindowPos(ImVec2(p.x, p.y + size.y + 2));
    }
    bool changed = false;
    // Asked again rather than using open, so a popup opened just above is drawn in the same frame.
    if (ImGui::IsPopupOpen(popup, 0)) {
        ImGui::SetNextWindowPos(ImVec2(p.x, p.y + size.y + 2), ImGuiCond_Appearing);
        if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                           ImGuiWindowFlags_NoSavedSettings)) {
            changed = chooser(color, popup);
            ImGui::EndPopup();
        }
    }
    return changed;
}

}  // namespace color_chooser
