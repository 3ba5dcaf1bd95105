// The AI panel, its transcript and model menu, and the AI page of the
// preferences. The prompt box does its own Return and ↑/↓ handling: the
// toolkit's history callback only works on single-line fields.
#include "ai_ui.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <functional>

#include "app/workspace.h"
#include "conn_dialog_widgets.h"
#include "db/credentials.h"
#include "file_panel.h"
#include "files.h"
#include "fonts.h"
#include "form.h"
#include "menu.h"
#include "platform/fonts.h"
#include "strutil.h"

namespace ai {

using settings::text_font;
using settings::TextStyle;
using conn_dialog::ui::warning_color;

namespace {

constexpr ImU32 kErrorColor = IM_COL32(220, 120, 80, 255);
// Counted in characters, not bytes, and applied by tool_line() to the display alone: the stored
// result keeps its full length.
constexpr std::size_t kShownResult = 4000;

void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Text goes through here before it is drawn. Code that measures a width has to measure the folded
// string too, or the size would belong to a different text than the one on screen.
std::string shown(std::string_view s) { return platform::fold_symbols(s); }

void label(std::string_view text) { ImGui::TextUnformatted(shown(text).c_str()); }

// A wrap_at of 0 wraps at the right edge of the content region. Any positive value is an x
// position inside the window, not a width, which is why callers add their width to
// GetCursorPosX().
void wrapped(std::string_view text, float wrap_at = 0) {
    ImGui::PushTextWrapPos(wrap_at);
    ImGui::TextUnformatted(shown(text).c_str());
    ImGui::PopTextWrapPos();
}

void colored(ImU32 color, std::string_view text, bool wrap = false) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    if (wrap) wrapped(text);
    else label(text);
    ImGui::PopStyleColor();
}

// Read from the style on each call instead of being kept, so it follows a theme change and the
// reduced alpha of a disabled section.
ImU32 weak() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }

void small_weak(std::string_view text, bool wrap) {
    ImGui::PushFont(text_font(TextStyle::Small));
    colored(weak(), text, wrap);
    ImGui::PopFont();
}

// Ollama and OpenAI-compatible servers may run without a key. Both engine_problem() and listable()
// go by this answer, so a provider added to the enum counts as needing no key until it is named
// here.
bool needs_key(Provider p) { return p == Provider::Anthropic || p == Provider::OpenAi || p == Provider::Gemini; }

// Doesn't look at the model, unlike engine_ready(): the list must be loadable before a model is
// chosen, since the user picks one from it.
bool listable(const AiEngine& e) {
    return !strutil::is_blank(e.base_url) && (!needs_key(e.provider) || !strutil::is_blank(e.api_key));
}

// The pointer leads into s.engines and holds only until that vector changes. Null means the id has
// no engine in the settings, and callers have to expect that.
const AiEngine* engine_of(const AiSettings& s, std::string_view id) {
    for (auto& e : s.engines)
        if (e.id == id) return &e;
    return nullptr;
}

// Measures the line in the button font and takes the larger of that and the normal frame height,
// so the row fits both the buttons and the model menu.
float button_height() {
    const ImGuiStyle& st = ImGui::GetStyle();
    ImGui::PushFont(text_font(TextStyle::Button));
    float line = ImGui::GetTextLineHeight();
    ImGui::PopFont();
    return std::max(ImGui::GetFrameHeight(), line + st.FramePadding.y * 2);
}

// A key press this frame, taken away from the widgets drawn after.
bool take_key(ImGuiKey key) {
    int index = ImGui::GetKeyIndex(key);
    // The `true` lets key repeat through, so holding an arrow keeps stepping through the prompts.
    if (!ImGui::IsKeyPressed(index, true)) return false;
    // Hidden by moving the press a hair into the past: marking the key up
    // would make the next frame see a new press, once per frame while held.
    float& t = ImGui::GetIO().KeysDownDuration[index];
    // ImGui sets the duration to 0 in the frame of the press and adds the frame time afterwards. A
    // tiny positive value therefore no longer reads as a new press to later widgets, yet goes on
    // counting as the same hold.
    if (t == 0.0f) t = 1e-6f;
    return true;
}

// What the prompt box's callback is told and tells back.
struct BoxState {
    std::optional<std::string> replace;  // put this text in, cursor at the end
    bool enter = false;                  // Return (without Shift) this frame
    bool dropped_break = false;
    int cursor = 0;
};

// Runs inside InputTextMultiline while the box is active. The order matters: the replacement goes
// in first, then a trailing line break is dropped, and the cursor is noted last so that it fits
// the text as it finally stands.
int box_callback(ImGuiInputTextCallbackData* data) {
    auto* st = static_cast<BoxState*>(data->UserData);
    if (st->replace) {
        // An active box edits its own copy of the text and writes it back, so assigning chat.input
        // alone would be lost. The replacement has to be made through the callback's data.
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, st->replace->c_str());
        data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
        st->replace.reset();
    }
    // The multi-line box has already inserted a break for Return. "SELECT 1\n" goes back to
    // "SELECT 1", and dropped_break tells input_area() not to strip a second one, which could be a
    // line the user added on purpose.
    if (st->enter && data->BufTextLen > 0 && data->Buf[data->BufTextLen - 1] == '\n') {
        data->DeleteChars(data->BufTextLen - 1, 1);
        st->dropped_break = true;
        st->enter = false;
    }
    st->cursor = data->CursorPos;
    return 0;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is the bytes C3 A9 and
// counts once.
std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The first n characters of s.
std::string_view first_chars(std::string_view s, std::size_t n) {
    // Stops at the lead byte of character n + 1, so a character is never split. For "aéb" and n =
    // 2, the loop passes 'a' and both bytes of 'é', breaks at index 3 and returns "aé". A shorter
    // text comes back whole.
    std::size_t i = 0, seen = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (seen == n) break;
        ++seen;
    }
    return s.substr(0, i);
}

// Prompt recall on ↑ and ↓; true when the text changed.
bool recall(Chat& chat, int cursor) {
    const ImGuiIO& io = ImGui::GetIO();
    // With Ctrl or Cmd held, the arrows are left to the text box.
    if (io.KeyCtrl || io.KeySuper) return false;
    // The cursor is a byte offset noted in an earlier frame, and the text may have become shorter
    // since; without the clamp it could point past the end.
    std::size_t c = std::min<std::size_t>(static_cast<std::size_t>(std::max(cursor, 0)), chat.input.size());
    // In "a\nb" the break is at 1: a cursor at 0 or 1 is on the first line, at 2 on the last.
    // Without a break find() gives npos, the largest value, so the text counts as first and last
    // line at once.
    const bool first_line = chat.input.find('\n') >= c;
    const bool last_line = chat.input.find('\n', c) == std::string::npos;
    bool up = false, down = false;
    // An arrow is taken only where it would leave the text: ↑ on the first line, ↓ on the last.
    // Elsewhere the press stays with the box and moves the cursor between lines.
    if (first_line) {
        up = take_key(ImGuiKey_UpArrow);
        if (!up && last_line) down = take_key(ImGuiKey_DownArrow);
    } else if (last_line) {
        down = take_key(ImGuiKey_DownArrow);
    }
    if (up) {
        // saved_input does two jobs: it keeps the unsent draft, and its being set means that
        // history is being browsed. history_pos has a meaning only during that time. The first ↑
        // saves the draft and goes to the newest prompt.
        if (!chat.saved_input) {
            if (chat.history.empty()) return false;
            chat.saved_input = chat.input;
            chat.history_pos = chat.history.size() - 1;
        } else if (chat.history_pos >= chat.history.size()) {
            // The history shrank under the browsing: back to what was typed.
            chat.input = *std::exchange(chat.saved_input, std::nullopt);
            return true;
        } else if (chat.history_pos == 0) {
            // Already at the oldest prompt. The text stays, though the key press has been used up.
            return false;
        } else {
            --chat.history_pos;
        }
        chat.input = chat.history[chat.history_pos];
        return true;
    }
    // ↓ does nothing to the text unless browsing has begun. With three prompts, the first ↑ sets
    // the position to 2; ↓ then finds that 2 + 1 is not below 3 and brings the draft back, and
    // clearing saved_input ends the browsing.
    if (down && chat.saved_input) {
        if (chat.history_pos + 1 < chat.history.size()) {
            ++chat.history_pos;
            chat.input = chat.history[chat.history_pos];
        } else {
            chat.input = *std::exchange(chat.saved_input, std::nullopt);
        }
        return true;
    }
    return false;
}

// Draws the text box first and the buttons second, so that the test for sending sees the text as
// it stands after this frame's typing. Sending, stopping and starting over are only reported
// through `actions`; the text itself is edited in chat.input.
void input_area(Chat& chat, const AiEngine& engine, const std::optional<ModelList>& list,
                std::vector<PanelAction>& actions) {
    const ImGuiStyle& st = ImGui::GetStyle();
    const float h = ImGui::GetTextLineHeight();
    const float b = button_height();
    const float s = st.ItemSpacing.y;
    // The smallest height of the box: three lines and a margin. panel() repeats this sum for the
    // least height of the whole area, so the two have to change together.
    const float t = 3 * h + 4;
    const bool idle = std::holds_alternative<busy::Idle>(chat.busy);
    space(4);
    if (auto problem = engine_problem(engine)) colored(warning_color(), "\u26A0 " + *problem, true);

    ImGui::PushID("ai_text");
    // The engine's id goes into the ID stack so that every engine has its own box state, cursor
    // and stored hash; switching tabs doesn't carry them over.
    ImGui::PushID(engine.id.c_str());
    ImGuiStorage* store = ImGui::GetStateStorage();
    // Worked out ahead of the widget to learn whether the box is already active. It matches only
    // while the label and the ID stack are the same as at the InputTextMultiline call below.
    const ImGuiID box_id = ImGui::GetID("##box");
    const ImGuiID cursor_key = ImGui::GetID("cursor");
    const ImGuiID seen_key = ImGui::GetID("seen");
    const bool focused = ImGui::GetActiveID() == box_id;
    BoxState box;
    // Has to run before the box is drawn, because take_key() can hide an arrow only from widgets
    // that come later. The cursor used here is therefore the one stored in the previous frame.
    if (focused && recall(chat, store->GetInt(cursor_key, 0))) box.replace = chat.input;
    // A text put in from outside (sent and emptied, or recalled) replaces
    // what the active box holds.
    const int seen = static_cast<int>(std::hash<std::string>{}(chat.input));
    // The stored hash describes the text as the box left it last frame. A different hash now means
    // that other code changed chat.input in between, and the active box would overwrite that
    // change with its own copy.
    if (focused && !box.replace && store->GetInt(seen_key, 0) != seen) box.replace = chat.input;
    const ImGuiIO& io = ImGui::GetIO();
    // Without key repeat, so holding Return doesn't send again and again.
    const bool return_pressed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) && !io.KeyShift;
    box.enter = focused && return_pressed;
    // The box gets the room that is left above the button row. The lower bound keeps it usable
    // when the area is very small.
    const float box_h = std::max(ImGui::GetContentRegionAvail().y - b - 2 * s - 4, t);
    const std::string hint = "Ask " + engine.name + "\u2026  (Enter sends, Shift+Enter for a new line, \u2191 \u2193 for earlier prompts)";
    const std::string shown_hint = shown(hint);
    // The multi-line box has no hint of its own: it is drawn over the empty box.
    ImVec2 box_pos = ImGui::GetCursorScreenPos();
    ImGui::InputTextMultiline("##box", &chat.input, ImVec2(ImGui::GetContentRegionAvail().x, box_h),
                              ImGuiInputTextFlags_CallbackAlways, box_callback, &box);
    // Shown only while the box is empty and inactive, so the hint vanishes on a click and not just
    // with the first letter.
    if (chat.input.empty() && ImGui::GetActiveID() != box_id) {
        ImGui::PushClipRect(box_pos, ImVec2(box_pos.x + ImGui::GetItemRectSize().x, box_pos.y + box_h), true);
        ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                                            ImVec2(box_pos.x + st.FramePadding.x, box_pos.y + st.FramePadding.y),
                                            weak(), shown_hint.c_str(), nullptr,
                                            ImGui::GetItemRectSize().x - st.FramePadding.x * 2);
        ImGui::PopClipRect();
    }
    // Looks at the state before and after drawing, since the box can become active or inactive
    // while it is being drawn.
    const bool armed = (focused || ImGui::IsItemActive()) && return_pressed;
    // Takes off the break when the callback hasn't done so. With dropped_break set, a break still
    // at the end belongs to the text and stays.
    if (armed && !box.dropped_break && !chat.input.empty() && chat.input.back() == '\n') chat.input.pop_back();
    store->SetInt(cursor_key, box.cursor);
    // Stored after the break has been removed, so that the box's own edits and this clean-up don't
    // look like an outside change in the next frame.
    store->SetInt(seen_key, static_cast<int>(std::hash<std::string>{}(chat.input)));
    ImGui::PopID();
    ImGui::PopID();

    // The button row.
    const float row_y = ImGui::GetCursorPosY();
    // The model can't be changed during a turn. The menu is still drawn, dimmed, so the row keeps
    // its layout.
    if (!idle) ImGui::BeginDisabled();
    ImGui::SetCursorPosY(row_y + (b - ImGui::GetFrameHeight()) / 2);
    model_menu(engine, list, actions);
    if (!idle) ImGui::EndDisabled();
    const float right = ImGui::GetWindowContentRegionMax().x;
    auto width_of = [&](const char* text) { return ImGui::CalcTextSize(text).x + st.FramePadding.x * 2; };
    if (idle) {
        // Governs the button and the Return key alike: with a problem in the engine's settings or
        // a blank prompt, Return does nothing.
        const bool can_send = engine_ready(engine) && !strutil::is_blank(chat.input);
        const float send_w = width_of("Send"), new_w = width_of("New Chat");
        ImGui::SameLine(right - send_w - new_w - st.ItemSpacing.x);
        ImGui::BeginDisabled(chat.turns.empty());
        if (ImGui::Button("New Chat")) actions.push_back(action::NewChat{engine.id});
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Start over");
        ImGui::EndDisabled();
        ImGui::SameLine(right - send_w);
        ImGui::BeginDisabled(!can_send);
        bool send = ImGui::Button("Send");
        ImGui::EndDisabled();
        // The action carries only the engine's id. The prompt stays in chat.input for the code
        // that carries the action out, and the box isn't emptied here.
        if ((send || armed) && can_send) actions.push_back(action::Send{engine.id});
    } else {
        ImGui::SameLine();
        const auto* tools = std::get_if<busy::Tools>(&chat.busy);
        const char* what = std::holds_alternative<busy::Waiting>(chat.busy) ? "Thinking\u2026"
                           : tools && tools->running                        ? "Running SQL\u2026"
                                                                            : "Working\u2026";
        const std::string stop = shown("\u23F9 Stop");
        const float stop_x = right - width_of(stop.c_str());
        app::workspace::spinner();
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        // A narrow panel cuts the label rather than run it under Stop.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // stop_x is relative to the window while clip rectangles use screen coordinates, hence the
        // window position is added. The max() below keeps the rectangle from turning inside out
        // when there is no room at all.
        const float stop_screen = ImGui::GetWindowPos().x + stop_x - st.ItemSpacing.x;
        ImGui::PushClipRect(at, ImVec2(std::max(at.x, stop_screen), at.y + b), true);
        colored(weak(), what);
        ImGui::PopClipRect();
        ImGui::SameLine(stop_x);
        if (ImGui::Button(stop.c_str())) actions.push_back(action::StopChat{engine.id});
    }
    space(2);
}

// Gives an empty text for a missing key, for a value that isn't a string and for input that isn't
// an object, since a model may send arguments of any shape. Use has_text() where an empty string
// has to be told from none.
std::string json_text(const Json& v, std::string_view key) {
    auto it = v.is_object() ? v.find(std::string(key)) : v.end();
    if (it != v.end() && it->is_string()) return it->get<std::string>();
    return {};
}
bool has_text(const Json& v, std::string_view key) {
    auto it = v.is_object() ? v.find(std::string(key)) : v.end();
    return it != v.end() && it->is_string();
}

}  // namespace

// ---- readiness ----------------------------------------------------------------

std::optional<std::string> engine_problem(const AiEngine& e) {
    // Only the first problem is reported, so an engine with nothing filled in asks for the model
    // first and names the next gap once that is fixed. engine_ready() is the same check, so a
    // button is never disabled by a condition that has no message here.
    if (strutil::is_blank(e.model)) return "Choose a model in Settings \u203A AI.";
    if (strutil::is_blank(e.base_url)) return "Enter the server's base URL in Settings \u203A AI.";
    if (needs_key(e.provider) && strutil::is_blank(e.api_key)) return "Add an API key in Settings \u203A AI.";
    return std::nullopt;
}

bool engine_ready(const AiEngine& e) { return !engine_problem(e); }

// ---- panel --------------------------------------------------------------------

std::vector<PanelAction> panel(AiState& state, const AiSettings& settings) {
    // Collects what the user asked for and returns it to be carried out by the caller. What
    // changes here directly is the state of the panel itself: the active tab, the prompt being
    // typed and the mark that a model list is loading.
    std::vector<PanelAction> actions;
    const ImGuiStyle& st = ImGui::GetStyle();

    // Header.
    ImGui::AlignTextToFramePadding();
    ImGui::PushFont(text_font(TextStyle::Heading));
    label("\u2728 AI");
    ImGui::PopFont();
    {
        const std::string hide = shown("\u2716"), gear = shown("\u2699");
        const float right = ImGui::GetWindowContentRegionMax().x;
        const float hide_w = ImGui::CalcTextSize(hide.c_str()).x + st.FramePadding.x * 2;
        const float gear_w = ImGui::CalcTextSize(gear.c_str()).x + st.FramePadding.x * 2;
        ImGui::SameLine(right - hide_w - st.ItemSpacing.x - gear_w);
        if (ImGui::SmallButton(gear.c_str())) actions.push_back(action::OpenSettings{});
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("AI Settings");
        ImGui::SameLine(right - hide_w);
        if (ImGui::SmallButton(hide.c_str())) actions.push_back(action::HidePanel{});
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Hide the AI panel");
    }

    // Without a chat there is neither tab nor transcript to draw, so the panel ends after a button
    // that leads to the settings.
    if (state.chats.empty()) {
        space(20);
        const float w = ImGui::GetContentRegionAvail().x;
        const char* none = "No AI is set up yet.";
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - ImGui::CalcTextSize(none).x) / 2));
        colored(weak(), none);
        space(6);
        const std::string set_up = shown("Set Up AI\u2026");
        const float bw = ImGui::CalcTextSize(set_up.c_str()).x + st.FramePadding.x * 2;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - bw) / 2));
        if (ImGui::Button(set_up.c_str())) actions.push_back(action::OpenSettings{});
        return actions;
    }

    // Tab strip.
    const float b = button_height();
    // The height includes the scrollbar, so the tabs aren't covered when there are too many to fit
    // and it appears.
    ImGui::BeginChild("ai_tabs", ImVec2(0, b + st.FramePadding.y * 2 + 2 + st.ScrollbarSize), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    for (std::size_t i = 0; i < state.chats.size(); ++i) {
        const Chat& c = state.chats[i];
        // A chat can refer to an engine that the settings don't hold; its tab then shows "?" and
        // choosing it draws nothing below the strip.
        const AiEngine* e = engine_of(settings, c.engine_id);
        std::string name = e ? e->name : "?";
        if (!std::holds_alternative<busy::Idle>(c.busy)) name = "\u23F3 " + name;
        if (i) ImGui::SameLine(0, 2);
        // Engine names are free text and may coincide, so the id keeps the tabs apart.
        ImGui::PushID(c.engine_id.c_str());
        app::workspace::tab_frame([&] {
            const std::string text = shown(name);
            if (ImGui::Selectable(text.c_str(), c.engine_id == state.active, 0, ImGui::CalcTextSize(text.c_str())))
                state.active = c.engine_id;
        });
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::Separator();

    // Looked up after the strip has been drawn, so a click on a tab shows its chat in the same
    // frame.
    const AiEngine* engine = engine_of(settings, state.active);
    if (!engine) return actions;

    // Model-list refresh.
    const std::string signature = list_signature(*engine);
    auto entry = state.models.find(engine->id);
    if ((entry == state.models.end() || entry->second.first != signature) && listable(*engine)) {
        // Marked as loading, with the new signature, before the request goes out. Otherwise the
        // next frame would find the entry still missing or out of date and ask again, once per
        // frame. A failed list under the same signature is kept too, until the user refreshes it.
        state.models[engine->id] = {signature, model_list::Loading{}};
        actions.push_back(action::ListModels{engine->id});
    }
    // Copied out of the map, so drawing doesn't depend on the entry staying in place. It remains
    // empty when the map has no entry for this engine.
    std::optional<ModelList> list;
    if (auto it = state.models.find(engine->id); it != state.models.end()) list = it->second.second;

    Chat* chat = state.find(state.active);
    if (!chat) return actions;

    // Input area height: default H, dragged between H and 70 % of the room.
    const float h = ImGui::GetTextLineHeight();
    const float s = st.ItemSpacing.y;
    const float t = 3 * h + 4;
    // An engine that isn't ready needs one more line for the warning. With a text line of 16,
    // spacing of 4 and a button height of 24, t is 52 and H is 24 + 52 + 4 + 8 + 4 = 92; with the
    // warning, w is 24 and H becomes 112.
    const float w = engine_ready(*engine) ? 4 : h + s + 4;
    const float H = b + t + w + 2 * s + 4;
    const float avail = ImGui::GetContentRegionAvail().y;
    // std::clamp needs its upper bound to be no less than the lower. With 100 available and H at
    // 92, 70 % would give 70, so H is used for both and the area can't be resized.
    const float top_max = std::max(H, avail * 0.7f);
    ImGui::PushID("ai_input");
    ImGui::PushID(engine->id.c_str());
    // Taken from the panel's own window before any child begins, as a child has a storage of its
    // own. The key includes the engine's id, so each chat remembers its height.
    ImGuiStorage* store = ImGui::GetStateStorage();
    const ImGuiID height_key = ImGui::GetID("height");
    // Clamped again in each frame, because the window may have shrunk since the height was stored.
    float input_h = std::clamp(store->GetFloat(height_key, H), H, top_max);
    ImGui::PopID();
    ImGui::PopID();
    const float grip = 4;

    // Transcript over the rest; its actions come after the input area's.
    std::vector<PanelAction> transcript_actions;
    ImGui::PushID("ai_transcript");
    ImGui::BeginChild(engine->id.c_str(), ImVec2(0, std::max(1.0f, avail - input_h - grip - s)), false);
    // Measured before this frame's content is added. A reader who is at the bottom, give or take a
    // pixel, is kept there as text arrives; one who has scrolled up is left in place.
    const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1;
    transcript(*chat, *engine, transcript_actions);
    if (at_bottom) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
    ImGui::PopID();

    // The input area's top edge drags its height.
    ImGui::PushID("ai_input");
    ImGui::PushID(engine->id.c_str());
    ImGui::InvisibleButton("##grip", ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x), grip));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    // Dragging up gives a negative delta, so subtracting it makes the area taller: 120 with a
    // delta of -5 becomes 125. The transcript above has already been laid out with the old height
    // and follows in the next frame.
    if (ImGui::IsItemActive()) input_h = std::clamp(input_h - ImGui::GetIO().MouseDelta.y, H, top_max);
    store->SetFloat(height_key, input_h);
    ImGui::BeginChild("area", ImVec2(0, input_h), false, ImGuiWindowFlags_NoScrollbar);
    input_area(*chat, *engine, list, actions);
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopID();

    for (auto& a : transcript_actions) actions.push_back(std::move(a));
    return actions;
}

// ---- model menu -------------------------------------------------------------------

void model_menu(const AiEngine& engine, const std::optional<ModelList>& list, std::vector<PanelAction>& actions) {
    // The closed menu shows the display name if the loaded list has one for this model, and
    // otherwise the plain id. The id is trimmed for the comparison, as the settings page lets it
    // be typed freely.
    const std::string current(strutil::trim(engine.model));
    const auto* loaded = list ? std::get_if<model_list::Loaded>(&*list) : nullptr;
    std::string closed = current.empty() ? "Choose a model" : current;
    if (loaded)
        for (auto& m : loaded->models)
            if (m.id == current && m.display_name) closed = *m.display_name;

    ImGui::PushID("ai_model");
    ImGui::PushID(engine.id.c_str());
    ImGui::SetNextItemWidth(190);
    // Applies to the next window begun, which is the menu's popup, and so must stand before
    // BeginCombo. It caps the height of a long list.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 360));
    // The closed text is drawn over the box in the small style: a font
    // pushed around the combo would be popped inside its popup.
    ImDrawList* host = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImGuiStyle& st = ImGui::GetStyle();
    // The preview is left empty because the text is painted separately below. `host` and `at` were
    // taken beforehand: once the popup is open, it is the current window, and asking then would
    // give its draw list and cursor.
    const bool open = ImGui::BeginCombo("##menu", "");
    if (!open && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown("Model for " + engine.name).c_str());
    {
        ImFont* small = text_font(TextStyle::Small);
        const std::string text = shown(closed);
        const float h = ImGui::GetFrameHeight();
        // Stops short of the right end by one frame height, the square that holds the arrow, so a
        // long name is cut off there.
        const ImVec4 clip(at.x, at.y, at.x + 190 - h, at.y + h);
        const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);  // dimmed by the disabled alpha while busy
        host->AddText(small, small->FontSize, ImVec2(at.x + st.FramePadding.x, at.y + (h - small->FontSize) / 2), col,
                      text.c_str(), nullptr, 0.0f, &clip);
    }
    if (open) {
        // Keeps the configured model visible when the list doesn't contain it, for instance one
        // typed by hand, or when listing failed. The entry is marked as selected and clicking it
        // changes nothing.
        auto current_entry = [&](const std::vector<ModelInfo>* models) {
            if (current.empty()) return;
            if (models && std::any_of(models->begin(), models->end(), [&](auto& m) { return m.id == current; })) return;
            ImGui::Selectable(shown(current).c_str(), true);
        };
        auto refresh = [&] {
            ImGui::Separator();
            if (ImGui::Button(shown("\u27F3 Refresh list").c_str())) actions.push_back(action::ListModels{engine.id});
        };
        if (!list) {
            small_weak("Add the API key in Settings \u203A AI to list models", false);
        } else if (std::holds_alternative<model_list::Loading>(*list)) {
            app::workspace::spinner();
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            colored(weak(), "Loading models\u2026");
        } else if (loaded) {
            current_entry(&loaded->models);
            for (std::size_t i = 0; i < loaded->models.size(); ++i) {
                const ModelInfo& m = loaded->models[i];
                // Two models may have the same display name; the index gives each entry its own
                // ID.
                ImGui::PushID(static_cast<int>(i));
                const bool selected = m.id == current;
                // Choosing the model that is already set reports no action.
                if (ImGui::Selectable(shown(m.display_name.value_or(m.id)).c_str(), selected) && !selected)
                    actions.push_back(action::SetModel{engine.id, m.id});
                if (m.display_name && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m.id.c_str());
                ImGui::PopID();
            }
            refresh();
        } else if (const auto* failed = std::get_if<model_list::Failed>(&*list)) {
            current_entry(nullptr);
            ImGui::PushFont(text_font(TextStyle::Small));
            colored(warning_color(), "\u26A0 Couldn't list models: " + failed->message, true);
            ImGui::PopFont();
            refresh();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    ImGui::PopID();
}

// ---- transcript -------------------------------------------------------------------

std::vector<TextSegment> split_fences(std::string_view text) {
    // Goes through the text line by line, flipping between prose and code at each fence.
    // "Hi\n```sql\nSELECT 1\n```" gives a prose segment "Hi\n" and then a code segment with info
    // "sql" and body "SELECT 1\n". Each line in a body ends in a break, even if the last line of
    // the text had none.
    std::vector<TextSegment> out;
    bool code = false;
    std::string info, buffer;
    std::size_t pos = 0;
    auto handle = [&](std::string_view line) {
        std::string_view rest = line;
        while (!rest.empty() && strutil::is_space(rest.front())) rest.remove_prefix(1);
        if (rest.starts_with("```")) {
            // A closing fence always yields a segment, even for an empty block, whereas empty
            // prose before an opening fence is left out. `info` is stored first and then cleared,
            // as it belongs to the block just ended.
            if (code) {
                out.push_back({true, info, buffer});
                info.clear();
            } else {
                if (!buffer.empty()) out.push_back({false, {}, buffer});
                info = std::string(strutil::trim(rest.substr(3)));
            }
            buffer.clear();
            code = !code;
            return;
        }
        buffer.append(line);
        buffer.push_back('\n');
    };
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // Drops the carriage return of a Windows line ending, which would otherwise end up in the
        // SQL.
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        handle(line);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    // Prose after the last fence, or a block whose closing fence hasn't come, as in a reply that
    // was cut short. The latter still counts as code and keeps its info.
    if (!buffer.empty()) out.push_back({code, code ? info : std::string(), buffer});
    return out;
}

bool console_language(std::string_view info) {
    // A block without a language is taken to be meant for the console. The whole info text is
    // compared, so a tag followed by anything more doesn't match.
    if (info.empty()) return true;
    for (std::string_view l : {"sql", "mql", "js", "javascript", "mongodb"})
        if (strutil::iequals_ascii(info, l)) return true;
    return false;
}

// Tries the console tools first, then lets files::describe() recognise the file tools, and finally
// falls back to the bare name, so a call always gets a line. The arguments come from the model, so
// a missing connection is shown as "?".
std::string tool_description(const ToolUse& call) {
    const Json& in = call.input;
    if (call.name == "run_sql") return "Ran SQL";
    if (call.name == "get_schema")
        return has_text(in, "schema") ? "Read the schema of " + json_text(in, "schema") : "Read the schema";
    if (call.name == "set_target")
        return "Switched the console to " + (has_text(in, "connection") ? json_text(in, "connection") : "?");
    if (call.name == "get_console") return "Looked at its console";
    if (call.name == "set_console_sql") return "Wrote SQL to the console";
    if (auto d = files::describe(call.name, in)) return *d;
    return "Used " + call.name;
}

// A null result means the chat holds no answer to the call, shown by an ellipsis. Otherwise the
// first line of the result follows the description: a failed run_sql with "syntax error\nLINE 1"
// reads "⚠ Ran SQL — syntax error".
std::string tool_summary(const ToolUse& call, const ToolResult* result) {
    std::string marker = !result ? "\u2026" : result->is_error ? "\u26A0" : "\u2699";
    std::string tail;
    if (result) {
        std::string_view first = result->content;
        first = first.substr(0, first.find('\n'));
        if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
        if (!first.empty()) tail = " \u2014 " + std::string(first);
    }
    return marker + " " + tool_description(call) + tail;
}

// Measures the folded text, as it will be drawn, in a font that needn't be the current one.
// tool_line() relies on this, since it cuts its summary before pushing the small font. A null font
// means the current one.
float fit(std::string_view text, ImFont* font) {
    const std::string t = shown(text);
    ImFont* f = font ? font : ImGui::GetFont();
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, t.c_str()).x;
}

void user_bubble(const std::string& text) {
    space(6);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The background's height is known only once the text has been laid out, but it has to lie
    // underneath. The text therefore goes into channel 1, the rectangle is added to channel 0
    // afterwards, and merging puts channel 0 first.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(start.x + 8, start.y + 6));
    ImGui::BeginGroup();
    // The cursor is already 8 in from the left, so adding width - 16 puts the wrap position 8
    // short of the right edge, and both margins are equal.
    wrapped(text, ImGui::GetCursorPosX() + width - 16);
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + 6;
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(start, ImVec2(start.x + width, bottom), ImGui::GetColorU32(ImGuiCol_FrameBg, 0.5f), 6);
    dl->AddRect(start, ImVec2(start.x + width, bottom), ImGui::GetColorU32(ImGuiCol_Border), 6);
    dl->ChannelsMerge();
    // Moving the cursor alone doesn't extend the layout. The empty item of full width makes the
    // window count the bubble's lower padding, so the next item starts below it.
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    ImGui::Dummy(ImVec2(width, 0));
    space(4);
}

void assistant_text(const std::string& text, const std::string& engine_id, std::vector<PanelAction>& actions) {
    // Numbers the code blocks only, to tell apart the buttons that have the same label in each of
    // them.
    int block = 0;
    for (const TextSegment& seg : split_fences(text)) {
        if (!seg.is_code) {
            std::string_view prose = strutil::trim(seg.body);
            if (!prose.empty()) wrapped(prose);
            continue;
        }
        ImGui::PushID(block++);
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->ChannelsSplit(2);
        dl->ChannelsSetCurrent(1);
        ImGui::SetCursorScreenPos(ImVec2(start.x + 6, start.y + 6));
        ImGui::BeginGroup();
        ImGui::PushFont(text_font(TextStyle::Monospace));
        // Only the end is trimmed here, so the first line keeps its indentation. The text handed
        // to the console or the clipboard below is trimmed on both sides.
        wrapped(strutil::trim_end(seg.body), ImGui::GetCursorPosX() + width - 12);
        ImGui::PopFont();
        // Both buttons, Copy included, appear just for languages the console takes; other blocks
        // show their text alone.
        if (console_language(seg.info)) {
            const std::string body(strutil::trim(seg.body));
            if (ImGui::SmallButton("Use in Console")) actions.push_back(action::UseInConsole{engine_id, body});
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Replace the console's SQL with this");
            ImGui::SameLine();
            if (ImGui::SmallButton("Copy")) ImGui::SetClipboardText(body.c_str());
        }
        ImGui::EndGroup();
        const float bottom = ImGui::GetItemRectMax().y + 6;
        dl->ChannelsSetCurrent(0);
        dl->AddRectFilled(start, ImVec2(start.x + width, bottom), ImGui::GetColorU32(ImGuiCol_FrameBg), 4);
        dl->ChannelsMerge();
        ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
        ImGui::Dummy(ImVec2(width, 0));
        ImGui::PopID();
    }
}

void tool_line(const ToolUse& call, const ToolResult* result, std::size_t turn, std::size_t block) {
    const ImGuiStyle& st = ImGui::GetStyle();
    ImFont* small = text_font(TextStyle::Small);
    std::string summary = tool_summary(call, result);
    // The width left for the summary after the header's arrow, about one font size wide, and the
    // padding around it.
    const float room = ImGui::GetContentRegionAvail().x - ImGui::GetFontSize() - st.FramePadding.x * 2;
    summary = cut_to_fit(summary, room, [&](std::string_view s) { return fit(s, small); });
    const ImU32 color = result && result->is_error ? kErrorColor : weak();
    ImGui::PushID("ai_tool");
    ImGui::PushID(static_cast<int>(turn));
    ImGui::PushID(static_cast<int>(block));
    ImGui::PushFont(small);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    // Everything after "###" alone makes up the ID, so the line stays open when its summary
    // changes, as it does when the result arrives. The turn and block numbers pushed above keep
    // equal "line" IDs apart.
    const bool open = ImGui::CollapsingHeader((shown(summary) + "###line").c_str());
    // Popped before the contents are drawn, so an error colours the header but not the SQL or the
    // result under it.
    ImGui::PopStyleColor();
    if (open) {
        if (has_text(call.input, "sql")) wrapped(json_text(call.input, "sql"));
        if (result) {
            std::string content = result->content;
            // Cut by characters so that the ellipsis never follows half of one. The limit of 4000
            // leaves a result of exactly 4000 characters untouched.
            if (char_count(content) > kShownResult) content = std::string(first_chars(content, kShownResult)) + "\u2026";
            colored(weak(), content, true);
        }
    }
    ImGui::PopFont();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
}

void transcript(const Chat& chat, const AiEngine& engine, std::vector<PanelAction>& actions) {
    if (chat.turns.empty()) {
        space(8);
        colored(weak(), "Ask " + engine.name + " about your data. It can read the schema, write SQL in the console and run it.",
                true);
    }
    // Results are blocks of their own, apart from the calls they answer, so they are gathered by
    // call id before anything is drawn. The pointers lead into chat.turns, which must not change
    // during this function. If an id occurs twice, the later result wins.
    std::map<std::string, const ToolResult*> results;
    for (const Turn& turn : chat.turns)
        for (const Block& b : turn.blocks)
            if (const auto* r = std::get_if<ToolResult>(&b)) results[r->tool_use_id] = r;
    for (std::size_t i = 0; i < chat.turns.size(); ++i) {
        const Turn& turn = chat.turns[i];
        for (std::size_t j = 0; j < turn.blocks.size(); ++j) {
            const Block& b = turn.blocks[j];
            if (const auto* text = std::get_if<Text>(&b)) {
                ImGui::PushID(static_cast<int>(i));
                ImGui::PushID(static_cast<int>(j));
                if (turn.role == Role::User) user_bubble(text->text);
                else assistant_text(text->text, engine.id, actions);
                ImGui::PopID();
                ImGui::PopID();
            } else if (const auto* call = std::get_if<ToolUse>(&b)) {
                auto it = results.find(call->id);
                tool_line(*call, it == results.end() ? nullptr : it->second, i, j);
            }
        }
    }
    if (chat.note) {
        space(4);
        // No italic face: the note is told apart by its colour.
        colored(weak(), *chat.note, true);
    }
    space(6);
}

// ---- the AI page of the preferences ---------------------------------------------------

std::string provider_label(Provider p) {
    // Without a default case, compilers can warn when an enum value has no label. The empty text
    // at the end is for a value outside the enum.
    switch (p) {
        case Provider::Anthropic: return "Anthropic (Claude)";
        case Provider::OpenAi: return "OpenAI";
        case Provider::Gemini: return "Google Gemini";
        case Provider::Ollama: return "Ollama (local)";
        case Provider::OpenAiCompatible: return "OpenAI-compatible";
    }
    return {};
}

// Tries the plain name, then numbers from 2 upwards: with "OpenAI" and "OpenAI 2" taken, the
// result is "OpenAI 3". It ends because a finite list can't hold every number.
std::string unique_name(const std::vector<AiEngine>& engines, const std::string& base) {
    std::string name = base;
    for (int counter = 2;; ++counter) {
        if (std::none_of(engines.begin(), engines.end(), [&](const AiEngine& e) { return e.name == name; })) return name;
        name = base + " " + std::to_string(counter);
    }
}

namespace {

// Sets the order in both the provider box and the menu for adding an engine. A new provider can't
// be chosen in either until it is listed here.
constexpr Provider kProviders[] = {Provider::Anthropic, Provider::OpenAi, Provider::Gemini, Provider::Ollama,
                                   Provider::OpenAiCompatible};

// The folder picker's owner id on the window's file panel.
unsigned folder_owner() { return ImGui::GetID("ai_share_folder"); }

// Changes the engine in place but only notes a removal in `remove`: the caller is still looping
// over the vector that `e` refers to, and erasing here would leave the rows below with a dangling
// reference.
void engine_rows(form::Form& f, AiEngine& e, std::map<std::string, std::string>& typed,
                 std::set<std::string>& revealed, std::optional<std::size_t>& remove, std::size_t index) {
    // Uses the engine's id rather than its index, so that a field keeps its editing state when an
    // engine before it is removed.
    ImGui::PushID(e.id.c_str());
    f.row("Enabled", [&] {
        form::toggle("##enabled", e.enabled);
        ImGui::SameLine();
        if (ImGui::Button("Remove")) remove = index;
    });
    f.row("Name", [&] {
        ImGui::SetNextItemWidth(240);
        ImGui::InputText("##name", &e.name);
    });
    f.row("Provider", [&] {
        ImGui::SetNextItemWidth(240);
        ImGui::PushID("ai_provider");
        if (ImGui::BeginCombo("##provider", provider_label(e.provider).c_str())) {
            for (Provider p : kProviders)
                if (ImGui::Selectable(provider_label(p).c_str(), p == e.provider) && p != e.provider) {
                    // The old model and address mean nothing to another provider, so both take the
                    // new one's defaults. The name, id and key are kept. Picking the provider
                    // already set is ignored, which keeps a hand-typed model or address from being
                    // reset.
                    AiEngine fresh = AiEngine::make(p);
                    e.provider = p;
                    e.model = fresh.model;
                    e.base_url = fresh.base_url;
                }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    });
    f.row_with_hint("Model", "model id", [&] {
        ImGui::SetNextItemWidth(240);
        ImGui::InputText("##model", &e.model);
    });
    if (e.provider == Provider::Ollama || e.provider == Provider::OpenAiCompatible)
        f.row_with_hint("Base URL", "https://\u2026/v1", [&] {
            ImGui::SetNextItemWidth(240);
            ImGui::InputText("##base_url", &e.base_url);
        });
    if (e.provider != Provider::Ollama)
        f.row("API key", [&] {
            const bool clear = revealed.contains(e.id);
            // The field edits a copy held in `typed`. try_emplace fills it from the stored key the
            // first time and afterwards leaves it alone, so that half-typed text survives from
            // frame to frame.
            auto it = typed.try_emplace(e.id, e.api_key).first;
            // 👁 sits right of the field but is handled first, so that the
            // field shows or hides the key in the frame of the click.
            const ImVec2 start = ImGui::GetCursorScreenPos();
            ImGui::SetCursorScreenPos(ImVec2(start.x + 210 + ImGui::GetStyle().ItemSpacing.x, start.y));
            if (ImGui::Button(shown("\U0001F441").c_str())) {
                if (clear) revealed.erase(e.id);
                else revealed.insert(e.id);
            }
            if (ImGui::IsItemHovered()) ImGui::SetTooltip(clear ? "Hide key" : "Show key");
            ImGui::SetCursorScreenPos(start);
            ImGui::SetNextItemWidth(210);
            // Asks `revealed` again instead of using `clear`, which was read before the button
            // could change it.
            ImGui::InputTextWithHint("##key", "stored in your keychain", &it->second,
                                     revealed.contains(e.id) ? 0 : ImGuiInputTextFlags_Password);
            // The key is taken over when the field is left, not with each letter, so other code
            // doesn't see it half typed. Spaces and breaks picked up in pasting are trimmed off.
            if (ImGui::IsItemDeactivated() && it->second != e.api_key) e.api_key = std::string(strutil::trim(it->second));
        });
    ImGui::PopID();
}

}  // namespace

void files_ui(std::vector<SharedFolder>& folders) {
    std::optional<std::size_t> remove;
    bool add = false;
    form::section("Files", [&](form::Form& f) {
        if (folders.empty()) small_weak("No folders are shared: assistants can't read or change your files.", true);
        for (std::size_t i = 0; i < folders.size(); ++i) {
            SharedFolder& folder = folders[i];
            std::error_code ec;
            // The overload with an error code reports failure as false instead of throwing, so a
            // folder that can't be examined is shown as not existing. It is checked in every
            // frame, and the hint follows the disk.
            const bool exists = std::filesystem::is_directory(db::credentials::expand_home(folder.path), ec);
            const char* hint = !exists ? "This folder doesn't exist" : folder.allow_changes ? "Read and change files" : "Read only";
            ImGui::PushID(static_cast<int>(i));
            f.row_with_hint(db::credentials::tilde(folder.path), hint, [&] {
                form::toggle("##allow", folder.allow_changes);
                ImGui::SameLine();
                ImGui::PushFont(text_font(TextStyle::Small));
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted("Allow changes");
                ImGui::PopFont();
                ImGui::SameLine();
                if (ImGui::Button("Remove")) remove = i;
            });
            ImGui::PopID();
        }
        if (ImGui::Button(shown("Share a Folder\u2026").c_str())) add = true;
    });
    space(4);
    small_weak("Assistants in the AI panel, and AI apps connected to Quilvane over MCP (Claude Desktop, Claude Code, "
               "\u2026), can read the files in these folders and the folders inside them. With Allow changes on, they "
               "can also create, change, move and delete files there. Nothing outside these folders is reachable.",
               true);
    // Done after the form is finished, because the loop holds references into `folders`.
    if (remove) folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(*remove));
    // The picker is the window's own file panel: the choice comes back in a later frame.
    const unsigned owner = folder_owner();
    // The owner id depends on the ID stack at the point where it is computed. It is taken once, at
    // the same place in each frame, so the choice collected below is found under the id the picker
    // was opened with.
    if (add) {
        file_panel::Request r;
        r.title = "Share a Folder with AI Assistants";
        r.folder = true;
        file_panel::current().open(owner, std::move(r));
    }
    // An answer without a path adds nothing, and neither does a path already in the list; paths
    // are compared as plain text. A new folder starts without permission for changes.
    if (auto chosen = file_panel::current().take(owner); chosen && !chosen->empty()) {
        std::string path = strutil::lossy_utf8(chosen->front());
        if (std::none_of(folders.begin(), folders.end(), [&](const SharedFolder& f) { return f.path == path; }))
            folders.push_back(SharedFolder{std::move(path), false});
    }
}

// Edits `ai` directly. `typed` and `revealed` are keyed by engine id and have to be kept by the
// caller between frames, as a key being typed would otherwise be lost.
void settings_ui(AiSettings& ai, std::map<std::string, std::string>& typed, std::set<std::string>& revealed) {
    form::section("Behavior", [&](form::Form& f) {
        f.row_with_hint("Ask before running SQL", "Confirm each statement an assistant wants to run",
                        [&] { form::toggle("##confirm_sql", ai.confirm_sql); });
    });
    space(4);
    small_weak("Assistants can read your schema and write and run SQL in their own console, including statements that "
               "change data. API keys are stored in your keychain.",
               true);
    space(6);
    files_ui(ai.shared_folders);
    space(6);
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < ai.engines.size(); ++i)
        form::section(i == 0 ? "AI Engines" : "",
                      [&](form::Form& f) { engine_rows(f, ai.engines[i], typed, revealed, remove, i); });
    // Runs once all sections are drawn, since the loop needs the vector unchanged. The id is
    // copied first because erasing destroys the engine that holds it. Its typed key and its
    // revealed state go too, so neither outlives the engine.
    if (remove && *remove < ai.engines.size()) {
        const std::string id = ai.engines[*remove].id;
        ai.engines.erase(ai.engines.begin() + static_cast<std::ptrdiff_t>(*remove));
        typed.erase(id);
        revealed.erase(id);
    }
    if (ai.engines.empty())
        form::section("AI Engines", [&](form::Form&) { small_weak("No AI engines yet. Add one below.", false); });
    space(8);
    const std::string add = shown("\u2795 Add AI Engine");
    // OpenPopup and BeginPopup have to run under the same ID stack for the name to mean the same
    // popup.
    if (ImGui::Button(add.c_str())) ImGui::OpenPopup("ai_add_engine");
    if (ImGui::BeginPopup("ai_add_engine")) {
        for (Provider p : kProviders)
            if (menu::Item::make("", provider_label(p)).show()) {
                AiEngine e = AiEngine::make(p);
                // The default name is made distinct because the tabs show engines by name. The new
                // engine gets its section in the next frame, as this frame's have already been
                // drawn.
                e.name = unique_name(ai.engines, e.name);
                ai.engines.push_back(std::move(e));
            }
        ImGui::EndPopup();
    }
}

}  // namespace ai
