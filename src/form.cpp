/*
 * Draws dialog sections, label-and-control rows and the small widgets inside them, all in ImGui's
 * immediate mode. section() hands its body a Form, and each row runs begin_row, the control, then
 * end_row. begin_row places the control from the width end_row stored for that row id in an
 * earlier frame, and end_row measures the control again for the next one. The row in progress sits
 * in file-level variables, so rows can't nest. Widths are kept in the root window's storage, while
 * number_field keeps its typing state in a map of its own.
 */
#include "form.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "motion.h"
#include "platform/fonts.h"

namespace form {

namespace {

// A row's control is drawn from its right edge; ImGui learns a control's
// width by drawing it, so each row keeps last frame's width.
struct RowFrame {
    ImVec2 origin;
    float width = 0, height = 0;
    float room = 0;  // what the control may take beside the label
    float placed = 0;  // the control's width it was placed for
    ImGuiID id = 0;
};
// Set from begin_row to end_row and empty otherwise, which is how fitted_text tells whether it is
// drawn as a row's control.
std::optional<RowFrame> g_row;
// The last frame a row was placed wrong in, with its context: tests run
// many contexts, each counting frames from 0.
ImGuiContext* g_misplaced_ctx = nullptr;
// Starts at -1, which no frame count equals, so nothing reads as misplaced before the first row is
// drawn.
int g_misplaced_frame = -1;
std::string g_row_label;  // "form_row_label"

// Takes a style colour with its strength multiplied by k. Colour and alpha are scaled together as
// premultiplied bytes, then divided back to the straight alpha ImGui expects. Opaque white with k
// 0.5 gives 128 for each channel and for the alpha, and comes back as 255, 255, 255 with alpha
// 128.
ImU32 scaled(ImGuiCol col, float k) {
    ImVec4 c = ImGui::GetStyleColorVec4(col);
    // Scaled as premultiplied bytes, capped.
    auto ch = [&](float v) { return std::min(255.0f, std::round(v * c.w * 255.0f * k)); };
    float a = std::min(255.0f, std::round(c.w * 255.0f * k));
    // A fully transparent colour would divide by zero below.
    if (a <= 0) return 0;
    return IM_COL32(ch(c.x) * 255.0f / a, ch(c.y) * 255.0f / a, ch(c.z) * 255.0f / a, a);
}

// The root window's storage, not the current one's, so a value set in a dialog is also found from
// its child regions.
ImGuiStorage& window_storage() { return ImGui::GetCurrentWindow()->RootWindow->StateStorage; }

}  // namespace

// The frame's height is known only after the body has run, yet the frame must lie beneath it. So
// the body is drawn into channel 1, the frame into channel 0 afterwards, and the merge puts
// channel 0 first. ImGui does not support splitting a draw list that is already split, so a
// section can't hold another one in the same window.
void section(std::string_view title, const std::function<void(Form&)>& body) {
    ImGui::Dummy(ImVec2(0, 10));
    if (!title.empty()) {
        std::string t = platform::fold_symbols(title);
        ImGui::TextUnformatted(t.c_str());
        ImGui::Dummy(ImVec2(0, 4));
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(top.x + 12, top.y + 4));
    ImGui::BeginGroup();
    // Rows read this width back through CalcItemWidth, so it is how the section tells them how
    // wide to be: a frame of 400 leaves rows of 376, 12 in from either side.
    ImGui::PushItemWidth(width - 24);
    // The body's rows span the frame's inner width.
    ImGui::Dummy(ImVec2(width - 24, 0));
    Form f;
    body(f);
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    // The group is the last item here, so its rectangle covers all the body drew; 4 matches the
    // padding at the top.
    const float bottom = ImGui::GetItemRectMax().y + 4;
    dl->ChannelsSetCurrent(0);
    // The red channel of the window background stands for its brightness: below one half, the
    // frame is tinted with faint white, otherwise with faint black.
    const bool dark = ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f;
    dl->AddRectFilled(top, ImVec2(top.x + width, bottom), dark ? IM_COL32(255, 255, 255, 8) : IM_COL32(0, 0, 0, 8), 8);
    dl->AddRect(top, ImVec2(top.x + width, bottom), scaled(ImGuiCol_Separator, 0.6f), 8, 0, 1);
    dl->ChannelsMerge();
    // The cursor is still where the group left it. Moving it to the frame's bottom and submitting
    // an empty item makes the window count the frame in its content and starts what follows below
    // it.
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
    ImGui::Dummy(ImVec2(width, 0));
}

// Draws a line above each row but the first. It goes straight to the draw list and leaves the
// cursor alone, so begin_row can read the row's origin right after it.
void Form::divider() {
    if (!first_) {
        ImVec2 p = ImGui::GetCursorScreenPos();
        float w = ImGui::CalcItemWidth();
        ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + w, p.y), scaled(ImGuiCol_Separator, 0.5f), 1);
    }
    first_ = false;
}

// Draws the label and hint, then moves the cursor to where the control should start and opens a
// group around it. end_row must follow, as it closes the group and the id pushed here.
void Form::begin_row(std::string_view label, std::optional<std::string_view> hint) {
    divider();
    RowFrame r;
    r.origin = ImGui::GetCursorScreenPos();
    r.width = ImGui::CalcItemWidth();
    r.height = hint ? 44.0f : 30.0f;
    std::string l = platform::fold_symbols(label);
    // The id comes from the label and the current id stack, so labels must differ within one
    // scope, or two rows would share one stored width.
    r.id = ImGui::GetID(l.c_str());
    const float line = ImGui::GetTextLineHeight();
    // 0 for a row not measured before: its control then starts at the right edge, and end_row
    // marks the frame as misplaced.
    const float last = window_storage().GetFloat(r.id, 0.0f);
    r.placed = last;
    if (hint) {
        // The hint wraps in the room left of the control; a hint of more
        // lines makes the row taller rather than run under the control.
        const std::string h = platform::fold_symbols(*hint);
        // A row 376 wide with a control of 120 and a spacing of 8 leaves the hint 240. The floor
        // of eight line heights keeps a wide control from squeezing the hint into a sliver.
        const float room = std::max(r.width - last - 2 * ImGui::GetStyle().ItemSpacing.x, 8 * line);
        const float hint_h = ImGui::CalcTextSize(h.c_str(), nullptr, false, room).y;
        // The base height of 44 already counts one hint line, so only further lines add to it.
        // With lines of 16, a hint of three lines (48) makes the row 76 high, and the text block
        // then starts 5.5 below its top.
        r.height += std::max(0.0f, hint_h - line);
        float y = r.origin.y + (r.height - line - hint_h - 1) * 0.5f;
        ImGui::SetCursorScreenPos(ImVec2(r.origin.x, y));
        ImGui::TextUnformatted(l.c_str());
        ImGui::SetCursorScreenPos(ImVec2(r.origin.x, y + line + 1));
        // The wrap position is counted from the window's left, unlike the screen positions used
        // around it, hence GetCursorPos.
        ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + room);
        ImGui::TextDisabled("%s", h.c_str());
        ImGui::PopTextWrapPos();
    } else {
        ImGui::SetCursorScreenPos(ImVec2(r.origin.x, r.origin.y + (r.height - line) * 0.5f));
        ImGui::TextUnformatted(l.c_str());
    }
    g_row_label = std::string(label);
    // Depends on the label, not on the control's last width, so a fitted text's width does not
    // feed back into its own limit. It is negative when the label is wider than the row.
    r.room = r.width - ImGui::CalcTextSize(l.c_str()).x - 2 * ImGui::GetStyle().ItemSpacing.x;
    // Last frame's width, taken back from the right edge: a control of 120 in a row of 376 starts
    // at 256. The height is centred for a control one frame high.
    ImGui::SetCursorScreenPos(ImVec2(r.origin.x + r.width - last, r.origin.y + (r.height - ImGui::GetFrameHeight()) * 0.5f));
    // Lets rows use the same control id, such as "##value", without clashing.
    ImGui::PushID(r.id);
    ImGui::BeginGroup();
    g_row = r;
}

// Closing the group makes it the last item, so its size is the width the whole control took, even
// when it was made of several widgets.
void Form::end_row() {
    ImGui::EndGroup();
    ImGui::PopID();
    RowFrame r = *g_row;
    g_row.reset();
    g_row_label.clear();
    const float width = ImGui::GetItemRectSize().x;
    // Differences up to half a pixel are taken as rounding; beyond that the control missed the
    // right edge, and frame_misplaced reports it for this frame.
    if (std::abs(width - r.placed) > 0.5f) {
        g_misplaced_ctx = ImGui::GetCurrentContext();
        g_misplaced_frame = ImGui::GetFrameCount();
    }
    window_storage().SetFloat(r.id, width);
    // The control may have left the cursor anywhere, so the next row's start is set from this
    // row's own origin and height.
    ImGui::SetCursorScreenPos(ImVec2(r.origin.x, r.origin.y + r.height));
    ImGui::Dummy(ImVec2(r.width, 0));
}

std::string current_row_label() { return g_row_label; }

bool frame_misplaced() {
    return g_misplaced_ctx == ImGui::GetCurrentContext() && g_misplaced_frame == ImGui::GetFrameCount();
}

// The key is hashed without the id stack, so a width set at the top of a window is found from
// inside a row, where begin_row has pushed an id.
void set_field_width(float width) { window_storage().SetFloat(ImHashStr("form_field_width"), width); }

std::optional<float> field_width() {
    const ImGuiStorage& s = window_storage();
    const ImGuiID key = ImHashStr("form_field_width");
    // -1 stands for a width that was not set, so a negative width passed to set_field_width reads
    // as none.
    float v = s.GetFloat(key, -1.0f);
    if (v < 0) return std::nullopt;
    return v;
}

namespace {
// Lets ImGui edit a std::string in place. When the text's length changes, the string is resized to
// it, and since that may move its buffer, ImGui must get the new pointer back.
int resize_string(ImGuiInputTextCallbackData* d) {
    if (d->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(d->UserData);
        s->resize(static_cast<std::size_t>(d->BufTextLen));
        d->Buf = s->data();
    }
    return 0;
}
}  // namespace

bool text_field(const char* id, std::string& text, const char* hint) {
    ImGui::SetNextItemWidth(field_width().value_or(240.0f));
    // The buffer size counts the closing zero byte, which capacity() leaves out.
    return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                    resize_string, &text);
}

// Accepts digits with spaces around them and a plus in front: " +42 " is 42, while "-5", "4.5" and
// an empty text are refused. A refused text returns old as it is, without holding it to the
// limits. With limits 1 to 100, 500 gives 100 and the note "Set to 100 (1 to 100)".
TypedNumber typed_number(std::string_view text, std::uint64_t old, std::uint64_t lo, std::uint64_t hi) {
    const std::string range = std::to_string(lo) + " to " + std::to_string(hi);
    while (!text.empty() && (text.front() == ' ' || text.front() == '+')) text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {old, "Not a whole number: " + range};
    // Digits past what 64 bits hold are simply above any limit.
    std::uint64_t n = 0;
    bool over = false;
    for (char c : text) {
        const unsigned d = static_cast<unsigned>(c - '0');
        // Checks that n * 10 + d fits before it is worked out, as unsigned arithmetic would wrap
        // silently. After 1844674407370955161 a digit 5 still fits, giving the largest 64-bit
        // value, and a 6 does not.
        if (n > (UINT64_MAX - d) / 10) {
            over = true;
            break;
        }
        n = n * 10 + d;
    }
    // The overflow flag counts before n is compared, because n then holds just the digits read so
    // far.
    if (over || n > hi) return {hi, "Set to " + std::to_string(hi) + " (" + range + ")"};
    if (n < lo) return {lo, "Set to " + std::to_string(lo) + " (" + range + ")"};
    return {n, {}};
}

namespace {

// Per field, by its id: the text being typed and the note left beside it.
struct NumberFieldState {
    int drawn = -1;  // the last frame the field was drawn in
    // Whether the field was being typed in when last drawn; the change from true to false is how
    // the end of typing is noticed.
    bool typing = false;
    // Set by a click and used up by the next frame.
    bool type_next = false;
    // The value when typing began, put back if the text is refused.
    std::uint64_t before = 0;
    std::string text;
    std::string note;
    std::uint64_t noted = 0;  // the value the note speaks of
};
// References to the map's elements stay valid when others are added, so number_field can hold one
// while it draws.
std::unordered_map<ImGuiID, NumberFieldState>& number_fields() {
    static std::unordered_map<ImGuiID, NumberFieldState> m;
    return m;
}

}  // namespace

// Draws a drag field and follows it through three states: being typed in, typing just ended, and a
// press just released. The work is done on a copy, x, written to value near the end. A value that
// comes in outside the limits is therefore brought inside and reported as changed without any
// input.
bool number_field(const char* id, std::uint64_t& value, std::uint64_t lo, std::uint64_t hi, const char* format,
                  float width, float speed) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiID iid = ImGui::GetID(id);
    NumberFieldState& st = number_fields()[iid];
    // A field not drawn in the last frame belongs to a window that closed
    // (or a page left) since: what it said then is not about this value.
    if (st.drawn < g.FrameCount - 1) st = NumberFieldState{};
    st.drawn = g.FrameCount;
    // The toolkit types into a drag field on a double click only: a plain
    // click (a press and a release without a drag) asks for it here.
    if (st.type_next) {
        st.type_next = false;
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::SetNextItemWidth(width);
    std::uint64_t x = std::clamp(value, lo, hi);
    if (speed <= 0) speed = hi > 100000 ? 10.0f : 1.0f;
    ImGui::DragScalar(id, ImGuiDataType_U64, &x, speed, &lo, &hi, format, ImGuiSliderFlags_AlwaysClamp);
    const bool typing = ImGui::TempInputIsActive(iid);
    if (typing) {
        // Taken from value before x is written back to it below, so it is the number from before
        // any typing.
        if (!st.typing) st.before = value;
        // Copied every frame, because once typing has ended the toolkit's state may no longer hold
        // this field's text.
        if (g.InputTextState.ID == iid) st.text = g.InputTextState.TextA.Data ? g.InputTextState.TextA.Data : "";
    } else if (st.typing) {
        // Typing ended (Enter, a click elsewhere): the text decides, not the
        // toolkit's reading of it.
        TypedNumber t = typed_number(st.text, st.before, lo, hi);
        x = t.value;
        st.note = std::move(t.note);
        st.noted = x;
    } else if (ImGui::IsItemDeactivated()) {
        const float threshold = g.IO.MouseDragThreshold;
        // Both sides are squared distances. With a threshold of 6, a press that moved 3 across and
        // 4 down has 25 against 36 and counts as a click, so the field opens for typing in the
        // next frame, as focus must be asked for before the field is drawn. A real drag sets a new
        // value, so the old note goes.
        if (g.IO.MouseDragMaxDistanceSqr[0] < threshold * threshold) st.type_next = true;
        else st.note.clear();
    }
    st.typing = typing;
    // A second clamp, since a refused text brings back the earlier value, which may lie outside
    // the limits.
    x = std::clamp(x, lo, hi);
    // Set some other way since (a preset, another table's plan): the note
    // no longer speaks of the value shown.
    if (!st.note.empty() && x != st.noted) st.note.clear();
    bool changed = false;
    if (x != value) {
        value = x;
        changed = true;
    }
    if (!st.note.empty()) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(220 / 255.0f, 80 / 255.0f, 70 / 255.0f, 1.0f));
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(st.note.c_str());
        ImGui::PopStyleColor();
    }
    return changed;
}

// An invisible button takes the click and the space, and the switch is painted over it after the
// flip, so the new state shows in the same frame. With a frame height of 20 it is 40 by 22, and
// the knob's centre moves from 11 to 29.
bool toggle(const char* id, bool& on) {
    const float fh = ImGui::GetFrameHeight();
    const ImVec2 size(2.0f * fh, 1.1f * fh);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    bool changed = false;
    if (ImGui::InvisibleButton(id, size)) {
        on = !on;
        changed = true;
    }
    // The track is painted by hand from the raw style colour, which leaves out the fading
    // BeginDisabled applies, so it is dimmed here.
    const bool disabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) != 0;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = std::round(size.y / 2);
    ImU32 track = scaled(on ? ImGuiCol_Header : ImGuiCol_FrameBg, disabled ? 0.5f : 1.0f);
    dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), track, r);
    const float knob = size.y / 2 - 2;
    const float cx = on ? p.x + size.x - size.y / 2 : p.x + size.y / 2;
    dl->AddCircleFilled(ImVec2(cx, p.y + size.y / 2), knob, IM_COL32_WHITE);
    dl->AddCircle(ImVec2(cx, p.y + size.y / 2), knob, ImGui::GetColorU32(ImGuiCol_Border), 0, 0.5f);
    return changed;
}

void text(std::string_view s) {
    const std::string t = platform::fold_symbols(s);
    ImGui::TextUnformatted(t.c_str());
}

// Text that fits is drawn as usual; otherwise an item as wide as the room is laid out by hand and
// the text drawn into it with an ellipsis.
void fitted_text(std::string_view s) {
    const std::string t = platform::fold_symbols(s);
    const float full = ImGui::CalcTextSize(t.c_str()).x;
    const float room = g_row ? g_row->room : ImGui::GetContentRegionAvail().x;
    if (full <= room) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(t.c_str());
        return;
    }
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 pos = window->DC.CursorPos;
    const float h = ImGui::GetFrameHeight();
    // The room may be negative when a row's label fills it, so the width stops at 0. One frame
    // height keeps it level with other controls.
    const ImRect bb(pos, ImVec2(pos.x + std::max(room, 0.0f), pos.y + h));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, 0)) return;
    const float y = pos.y + (h - ImGui::GetTextLineHeight()) * 0.5f;
    ImGui::RenderTextEllipsis(window->DrawList, ImVec2(pos.x, y), bb.Max, bb.Max.x, bb.Max.x, t.data(),
                              t.data() + t.size(), nullptr);
    if (ImGui::IsItemHovered()) wrapped_tooltip(t);
}

void wrapped_tooltip(std::string_view s) {
    const std::string t = platform::fold_symbols(s);
    ImGui::BeginTooltip();
    // With a font size of 16 the limit is 640, but a display 700 wide brings it down to 560.
    ImGui::PushTextWrapPos(std::min(ImGui::GetFontSize() * 40, ImGui::GetIO().DisplaySize.x * 0.8f));
    ImGui::TextUnformatted(t.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Binary search over how many characters to keep, so measure must not shrink as the text grows.
// With one unit per character and a width of 4, "abcdef" tries 3 (fits), 5 and 4 (too wide) and
// gives "abc…". If not even one character fits, the mark alone is returned, whatever its width.
std::string cut_to_fit(std::string_view text, float width, const std::function<float(std::string_view)>& measure) {
    if (width <= 0 || measure(text) <= width) return std::string(text);
    // Where each character starts, so a cut never splits one.
    std::vector<std::size_t> starts;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are passed over; the text's end is
    // added after the loop as the last possible cut.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(text.size());
    std::size_t low = 0, high = starts.size() - 1;
    while (low < high) {
        // Rounded up so that low = mid moves forward: with low 2 and high 3, rounding down would
        // try 2 forever.
        const std::size_t mid = (low + high + 1) / 2;
        if (measure(std::string(text.substr(0, starts[mid])) + "\u2026") > width) high = mid - 1;
        else low = mid;
    }
    return std::string(text.substr(0, starts[low])) + "\u2026";
}

bool begin_combo(const char* id, std::string_view face, float width) {
    const std::string full = platform::fold_symbols(face);
    const ImGuiStyle& style = ImGui::GetStyle();
    // What is left for the face beside the square arrow button and the padding: 200 wide, a frame
    // height of 20 and a padding of 4 leave 172.
    const float room = width - ImGui::GetFrameHeight() - 2 * style.FramePadding.x;
    // cut_to_fit takes a width of 0 or less as no limit, so the room is held to at least 1 to make
    // a very narrow combo still cut its face.
    const std::string shown =
        cut_to_fit(full, std::max(room, 1.0f), [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; });
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo(id, shown.c_str());
    if (!open && shown != full && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", full.c_str());
    return open;
}

void dimmed(std::string_view s) {
    const std::string t = platform::fold_symbols(s);
    ImGui::TextDisabled("%s", t.c_str());
}

void red(std::string_view s) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(220 / 255.0f, 80 / 255.0f, 70 / 255.0f, 1.0f));
    // 0 wraps at the end of the content region; text() draws unwrapped unless a wrap position is
    // pushed.
    ImGui::PushTextWrapPos(0.0f);
    text(s);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void footnote(std::string_view text) {
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Indent(4);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::SetWindowFontScale(0.9f);
    ImGui::TextWrapped("%s", platform::fold_symbols(text).c_str());
    // Goes back to a scale of 1, not to whatever was set before, so call it in a window at normal
    // scale.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor();
    ImGui::Unindent(4);
}

void same_line_if_fits(float w) {
    // Measured from the last item, before SameLine moves the cursor.
    const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
    // The last item's edge is in screen coordinates and the content region's is relative to the
    // window, so the window's position is added. An item ending at 300 with a spacing of 8 and w
    // of 100 needs 408, so it wraps if the edge is at 400.
    if (x + w <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
}

// All tabs share the width of the widest label, plus 10 either side and at least 84. The scale
// repeats the rounding tab_bar applies to its label size: at 16 the labels are drawn at 14, so a
// label measured at 100 counts as 87.5.
float tab_width(const std::vector<Tab>& tabs) {
    float widest = 0;
    const float scale = std::round(ImGui::GetFontSize() * 0.9f) / ImGui::GetFontSize();
    for (auto& t : tabs) widest = std::max(widest, ImGui::CalcTextSize(t.label.c_str()).x * scale);
    return std::max(widest + 20, 84.0f);
}

void tab_bar(int& current, const std::vector<Tab>& tabs) {
    ImGui::Dummy(ImVec2(0, 6));
    const float w = tab_width(tabs);
    const float row = static_cast<float>(tabs.size()) * (w + 4);
    // Centres the tabs, each counted with a gap of 4: three tabs of 84 take 264, so 500 of room
    // gives an indent of 118. Tabs too wide for the window start at its left with no indent.
    const float indent = std::round(std::max(0.0f, ImGui::GetContentRegionAvail().x - row) / 2 * 32) / 32;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
    ImFont* font = ImGui::GetFont();
    const float label_size = std::round(ImGui::GetFontSize() * 0.9f);
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const Tab& t = tabs[i];
        if (i) ImGui::SameLine(0, 4);
        ImVec2 p = ImGui::GetCursorScreenPos();
        // The buttons share one label, so the index is what tells them apart.
        ImGui::PushID(static_cast<int>(i));
        bool clicked = ImGui::InvisibleButton("##tab", ImVec2(w, 50));
        ImGui::PopID();
        const bool selected = t.value == current;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (selected) dl->AddRectFilled(p, ImVec2(p.x + w, p.y + 50), scaled(ImGuiCol_Header, 0.35f), 6);
        else if (ImGui::IsItemHovered()) dl->AddRectFilled(p, ImVec2(p.x + w, p.y + 50), ImGui::GetColorU32(ImGuiCol_FrameBgHovered), 6);
        ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
        std::string icon = platform::fold_symbols(t.icon);
        const float icon_size = ImGui::GetFontSize() * 1.4f;
        // Icon and label are painted over the button at sizes of their own, so each is measured at
        // its size to be centred; the icon sits 6 from the top and the label 6 from the bottom.
        ImVec2 is = font->CalcTextSizeA(icon_size, FLT_MAX, 0, icon.c_str());
        dl->AddText(font, icon_size, ImVec2(p.x + (w - is.x) / 2, p.y + 6), col, icon.c_str());
        ImVec2 ls = font->CalcTextSizeA(label_size, FLT_MAX, 0, t.label.c_str());
        dl->AddText(font, label_size, ImVec2(p.x + (w - ls.x) / 2, p.y + 50 - 6 - ls.y), col, t.label.c_str());
        if (clicked) current = t.value;
    }
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::Separator();
}

void spinner(float radius) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImVec2 c(p.x + radius, p.y + ImGui::GetTextLineHeight() * 0.5f);
    // The angle follows the shared clock and no state is kept here, so the arc turns only while
    // frames keep being drawn. It spans 4.5 radians, about 258 degrees, which leaves the gap that
    // makes the turning visible.
    float a = static_cast<float>(motion::clock()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, radius, a, a + 4.5f, 12);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), false, 2.0f);
    ImGui::Dummy(ImVec2(radius * 2, ImGui::GetTextLineHeight()));
}

}  // namespace form
