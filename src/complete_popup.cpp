// The completion popup: keys, insertion, placeholders, opening rules and
// drawing. Everything runs on the UI thread inside the console's frame.
#include "complete_popup.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "form.h"
#include "mql/complete.h"

namespace complete {

namespace {

// With repeat on, a held key fires again and again, which suits the arrows, Backspace and Delete.
// The keys that accept, step or close pass false, so holding one acts once.
bool key_pressed(ImGuiKey k, bool repeat = true) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), repeat); }
void take(ImGuiKey k) { editor::take_key(ImGui::GetKeyIndex(k)); }

std::size_t chars(std::string_view s) { return editor::char_index(s, s.size()); }

// Back to the start of the character that holds byte `pos`.
std::size_t char_start(std::string_view s, std::size_t pos) {
    // The end of the text is a valid answer and stops the loop at once. Bytes of the form 10xxxxxx
    // continue a UTF-8 character: in C3 A9, position 1 holds A9, A9 & C0 is 80, and the result is
    // 0.
    pos = std::min(pos, s.size());
    while (pos > 0 && pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
    return pos;
}

// Snippet stops count characters, the editor's cursor counts bytes, and this is where one becomes
// the other. Equal ends give a plain caret.
void select_chars(editor::State& st, std::size_t start, std::size_t end) {
    const std::string& t = st.text();
    st.set_cursor(editor::Cursor{editor::byte_offset(t, start), editor::byte_offset(t, end)});
}

// Identifies a text and caret position, so after_editor asks for a new signature only when one of
// them changes. The byte FF never occurs in UTF-8, so it marks clearly where the text ends and the
// eight cursor bytes begin.
std::uint64_t fnv(std::string_view text, std::uint64_t cursor) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](unsigned char b) { h = (h ^ b) * 1099511628211ull; };
    for (char c : text) mix(static_cast<unsigned char>(c));
    mix(0xFF);
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(cursor >> (8 * i)));
    return h;
}

// A MongoDB console's list: the shell completion in the popup's shape.
Result mongo_complete(std::string_view text, std::size_t cursor, const Catalog* catalog, bool explicit_request) {
    auto c = mql::complete::complete(text, cursor, catalog, explicit_request);
    Result r;
    r.list = std::move(c.suggestions);
    // Both ends are held inside the text, because insert later uses them as byte offsets.
    r.replace_start = std::min(c.start, text.size());
    r.replace_end = std::min(c.end, text.size());
    r.loading = c.loading;
    r.autoshow = c.at_key;
    return r;
}

}  // namespace

// Drawn by hand with 6 pixels of padding at the sides and 3 above and below: text of 100 by 13
// gives a box of 112 by 19.
void code_block(std::string_view text) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6, 3));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    float size = std::max(11.0f, ImGui::GetFontSize() * 0.9f);
    ImFont* font = ImGui::GetFont();
    // The drawing calls need a terminating zero, which a string_view does not promise.
    std::string t(text);
    ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.c_str());
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImVec2 q(p.x + ts.x + 12, p.y + ts.y + 6);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, q, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    dl->AddText(font, size, ImVec2(p.x + 6, p.y + 3), ImGui::GetColorU32(ImGuiCol_Text), t.c_str());
    // The draw list does not move the layout, so an empty item of the same size reserves the
    // space.
    ImGui::Dummy(ImVec2(q.x - p.x, q.y - p.y));
    ImGui::PopStyleVar(2);
}

// Runs ahead of the editor, so that keys meant for the popup can be taken first. It changes no
// text: it leaves accept and tab_step for apply_accept, and typed, deleted and enter for trigger.
void Popup::before_editor(bool editor_focused) {
    typed.reset();
    deleted = false;
    enter = false;
    ImGuiIO& io = ImGui::GetIO();
    const bool sig_shown = signature && signature->second && !signature_dismissed;
    if (!editor_focused) {
        // The editor can lose focus through the very Escape that should only close the popup.
        // Focus is then requested back and the key is handled further down; any other loss of
        // focus closes the list.
        if (had_focus && (open || sig_shown) && key_pressed(ImGuiKey_Escape, false)) {
            if (auto* st = editor::find(editor_id)) st->focus_request = true;
        } else {
            open = false;
            return;
        }
    }

    if (io.KeyCtrl && key_pressed(ImGuiKey_Space, false)) {
        take(ImGuiKey_Space);
        open = explicit_request = true;
        structural = false;
        // Without a build on record, trigger answers Rebuild even if caret and catalog are
        // unchanged.
        built_for.reset();
        // The space of the shortcut must neither enter the text nor count as a typed character,
        // which would close the list again.
        auto& q = io.InputQueueCharacters;
        q.erase(std::remove(q.begin(), q.end(), static_cast<ImWchar>(' ')), q.end());
    }

    bool accepted = false;
    bool enter_taken = false;
    if (open && !suggestions.empty()) {
        const std::size_t n = suggestions.size();
        if (key_pressed(ImGuiKey_DownArrow)) {
            take(ImGuiKey_DownArrow);
            // Wraps at both ends. With three entries, down from 2 gives 0 and up from 0 gives (0 +
            // 3 - 1) % 3 = 2; adding n first keeps the unsigned value from going below zero.
            selected = (selected + 1) % n;
            structural = false;
            scroll_to_selected = true;
        } else if (key_pressed(ImGuiKey_UpArrow)) {
            take(ImGuiKey_UpArrow);
            selected = (selected + n - 1) % n;
            structural = false;
            scroll_to_selected = true;
        }
        // A list that opened by itself after a bracket or a new line leaves Enter to the editor,
        // and Tab too while a snippet is active. Moving with an arrow clears structural, and from
        // then on both keys accept.
        if (structural) {
            if (!snippet && key_pressed(ImGuiKey_Tab, false)) {
                take(ImGuiKey_Tab);
                accepted = true;
            }
        } else if (key_pressed(ImGuiKey_Enter, false) || key_pressed(ImGuiKey_KeyPadEnter, false)) {
            take(ImGuiKey_Enter);
            take(ImGuiKey_KeyPadEnter);
            accepted = enter_taken = true;
        } else if (key_pressed(ImGuiKey_Tab, false)) {
            take(ImGuiKey_Tab);
            accepted = true;
        }
        if (accepted) accept = selected;
    }
    // Accepting comes first, so one Tab never both inserts an entry and leaves a tab stop.
    if (!accepted && snippet && key_pressed(ImGuiKey_Tab, false)) {
        take(ImGuiKey_Tab);
        tab_step = io.KeyShift ? -1 : 1;
        open = false;
    }
    enter = !enter_taken && (key_pressed(ImGuiKey_Enter, false) || key_pressed(ImGuiKey_KeyPadEnter, false));
    // One press closes one thing: the list first, the signature only when no list is open.
    if (key_pressed(ImGuiKey_Escape, false)) {
        if (open) {
            open = false;
            take(ImGuiKey_Escape);
        } else if (sig_shown) {
            signature_dismissed = true;
            take(ImGuiKey_Escape);
        }
    }
    if (!io.InputQueueCharacters.empty()) {
        // Each character is its own text event in this toolkit: the last one wins.
        ImWchar c = io.InputQueueCharacters.back();
        std::string s;
        // UTF-8 by hand: U+00E9 becomes C3 A9 in the two-byte branch, and U+20AC becomes E2 82 AC
        // in the three-byte one.
        if (c < 0x80) s += static_cast<char>(c);
        else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        typed = s;
    }
    deleted = key_pressed(ImGuiKey_Backspace) || key_pressed(ImGuiKey_Delete);
}

void Popup::apply_accept(editor::State& st) {
    // Exchanging with zero uses the step up, so it cannot act again in a later frame.
    int step = std::exchange(tab_step, 0);
    if (step != 0 && snippet) {
        // Signed, because Shift+Tab on the first stop gives -1, which is ignored. A step past the
        // last stop puts the caret behind the inserted text and ends the snippet.
        long idx = static_cast<long>(snippet->current) + step;
        if (idx >= 0) {
            if (static_cast<std::size_t>(idx) < snippet->stops.size()) {
                snippet->current = static_cast<std::size_t>(idx);
                select_chars(st, snippet->stops[snippet->current].first, snippet->stops[snippet->current].second);
            } else {
                select_chars(st, snippet->span_end, snippet->span_end);
                snippet.reset();
            }
        }
    }
    if (auto a = std::exchange(accept, std::nullopt)) insert(st, *a);
}

void Popup::insert(editor::State& st, std::size_t index) {
    // The index was recorded earlier and the list may have become shorter since.
    if (index >= suggestions.size()) return;
    const Suggestion s = suggestions[index];
    const std::string& text = st.text();
    // The text may have changed since the list was built: never cut inside a character.
    std::size_t a = char_start(text, replace_start);
    std::size_t b = std::max(a, char_start(text, replace_end));
    // Taken before the replacement. Tab stops count characters from the start of the inserted
    // text, so a stop at 6 in an entry inserted at character 10 lands at 16.
    const std::size_t f = editor::char_index(text, a);
    const std::size_t h = f + chars(s.insert);
    st.replace(a, b, s.insert, editor::Cursor{a + s.insert.size(), a + s.insert.size()});
    st.undo_point();
    open = explicit_request = structural = false;
    built_for.reset();
    // An entry without stops leaves a running snippet in place, and follow_snippet then decides
    // whether it survives.
    if (!s.tab_stops.empty()) {
        Snippet sn;
        for (auto [x, y] : s.tab_stops) sn.stops.emplace_back(x + f, y + f);
        sn.span_start = f;
        sn.span_end = h;
        sn.char_count = chars(st.text());
        snippet = std::move(sn);
        select_chars(st, snippet->stops[0].first, snippet->stops[0].second);
    }
}

// Keeps the stops in step with typing, given the caret k and the text length n in characters. Only
// edits inside the current stop are followed; others end the snippet.
void Popup::follow_snippet(std::size_t k, std::size_t n) {
    if (!snippet) return;
    Snippet& sn = *snippet;
    auto [s, e] = sn.stops[sn.current];
    auto within = [&] { return k >= sn.span_start && k <= sn.span_end; };
    // With the length unchanged, the snippet lives while the caret stays within its span. With a
    // changed length, a caret before the current stop means the edit was elsewhere.
    if (k < s || n == sn.char_count) {
        if (!(n == sn.char_count && within())) snippet.reset();
        return;
    }
    // Typing one character over a selected stop 10 to 13 gives d = -2 with the caret at 11. The
    // stop becomes 10 to 11, and a later one at 15 to 16 moves to 13 to 14.
    long d = static_cast<long>(n) - static_cast<long>(sn.char_count);
    if (static_cast<long>(e) + std::max(d, 0L) < static_cast<long>(k)) {
        snippet.reset();
        return;
    }
    // Never below the start of the current stop, however much was deleted.
    auto moved = [&](std::size_t v) { return static_cast<std::size_t>(std::max(static_cast<long>(v) + d, static_cast<long>(s))); };
    sn.stops[sn.current].second = moved(e);
    for (std::size_t i = sn.current + 1; i < sn.stops.size(); ++i)
        sn.stops[i] = {moved(sn.stops[i].first), moved(sn.stops[i].second)};
    sn.span_end = moved(sn.span_end);
    sn.char_count = n;
}

// Decides from this frame's input whether the list is hidden, kept or built again. The order
// counts: typed characters, then other edits, then caret moves, and last the state of an unchanged
// text.
Popup::Step Popup::trigger(bool changed, std::size_t cursor, const Catalog* catalog, bool mongo) {
    auto close = [&] {
        open = explicit_request = false;
        built_for.reset();
        return Step::Hide;
    };
    if (changed && typed) {
        char32_t c = typed->empty() ? 0 : last_char(*typed);
        if (!typed->empty() && (is_alnum(c) || c == '$' || c == '.' || c == '_')) {
            open = true;
            structural = false;
            return Step::Rebuild;
        }
        // The list is built but may stay unseen: after_editor drops a structural one unless
        // autoshow is set.
        if (mongo && (c == '[' || c == '{' || c == '(' || c == ',')) {
            open = explicit_request = structural = true;
            return Step::Rebuild;
        }
        return close();
    }
    if (changed) {
        if (mongo && enter) {
            open = explicit_request = structural = true;
            return Step::Rebuild;
        }
        // Deleting refreshes an open list but never opens one.
        if (deleted) {
            if (open) return Step::Rebuild;
            explicit_request = false;
            built_for.reset();
            return Step::Hide;
        }
        return close();
    }
    // The caret moved without an edit, so the recorded word no longer applies.
    if (built_for && built_for->first != cursor) return close();
    if (!open) {
        explicit_request = false;
        built_for.reset();
        return Step::Hide;
    }
    // The catalog pointer is part of the key, so a list built while loading is replaced once a
    // catalog arrives.
    if (built_for && *built_for == std::pair{cursor, catalog}) return Step::Keep;
    return Step::Rebuild;
}

void Popup::draw_signature(const editor::Output& out) {
    if (!signature || !signature->second || signature_dismissed) return;
    const editor::State* st = editor::find(editor_id);
    if (st && !st->cursor().empty()) return;
    // The selected entry shows its own syntax under the list, and two such boxes would compete.
    if (open && selected < suggestions.size() && !suggestions[selected].syntax.empty()) return;
    const Signature& sig = *signature->second;

    const float top = out.caret.y0, x = out.caret.x0;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float visible_top = std::max(out.rect.y0, vp->Pos.y);
    // The height is the one measured in the previous frame, as the window is not laid out yet. The
    // pivot (0, 1) sets the lower left corner, so the box grows upwards from the caret.
    if (top - signature_h - 8 >= visible_top - 40) {
        ImGui::SetNextWindowPos(ImVec2(x, top - 4), ImGuiCond_Always, ImVec2(0, 1));
    } else if (open) {
        return;
    } else {
        ImGui::SetNextWindowPos(ImVec2(x, std::min(out.rect.y1, vp->Pos.y + vp->Size.y) + 6));
    }
    const std::string area = editor_id + "##signature";
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(520, FLT_MAX));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
    ImGui::Begin(area.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoInputs);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::TextUnformatted(sig.label.c_str());
    if (!sig.note.empty()) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", sig.note.c_str());
    }
    // If the code only repeats the label, it is left out and all parameters are listed; otherwise
    // only the current one is.
    const bool code_is_label = sig.code.size() == 1 && sig.code[0] == sig.label;
    if (!code_is_label)
        for (const auto& line : sig.code) code_block(line);
    const ImVec4 highlight = ImGui::GetStyleColorVec4(ImGuiCol_PlotHistogram);
    for (std::size_t i = 0; i < sig.params.size(); ++i) {
        const bool current = sig.highlight && i == sig.active;
        if (!code_is_label && !current) continue;
        const auto& [name, help] = sig.params[i];
        if (current) ImGui::TextColored(highlight, "%s", name.c_str());
        else ImGui::TextUnformatted(name.c_str());
        if (!help.empty()) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", help.c_str());
        }
    }
    if (!sig.doc.empty() && !sig.highlight) ImGui::TextWrapped("%s", sig.doc.c_str());
    signature_w = ImGui::GetWindowWidth();
    signature_h = ImGui::GetWindowHeight();
    ImGui::End();
    ImGui::PopStyleColor();
}

// Runs after the editor has drawn, with its final caret and text for this frame. The result is
// true only while the catalog is still loading and a list was wanted.
bool Popup::after_editor(std::string_view id, editor::State& st, const editor::Output& out,
                         const std::shared_ptr<const Catalog>& catalog, Dialect dialect) {
    editor_id = std::string(id);
    had_focus = out.focused;

    // Rows are used up each frame, so an early return leaves no old rectangles to click on.
    auto last_rows = std::exchange(rows, std::nullopt);
    const ImGuiIO& io = ImGui::GetIO();
    // Must come before the focus test, since pressing the mouse on the popup can take focus from
    // the editor and would close the list before the click counted.
    if (last_rows && open && ImGui::IsMouseClicked(0) && popup_rect.contains(io.MousePos.x, io.MousePos.y)) {
        st.focus_request = true;
        for (const auto& [r, i] : *last_rows)
            if (r.contains(io.MousePos.x, io.MousePos.y)) {
                insert(st, i);
                break;
            }
        return false;
    }
    if (!out.focused) {
        open = false;
        return false;
    }

    const std::string& text = st.text();
    const std::size_t cursor = std::min(st.cursor().caret, text.size());
    if (out.changed) signature_dismissed = false;
    // Before trigger and any drawing, so the stops already match the edited text.
    follow_snippet(editor::char_index(text, cursor), chars(text));

    const bool mongo = dialect == Dialect::Mongo || (catalog && catalog->dialect == Dialect::Mongo);
    // SQL has no signatures: no need to hash a long script every frame.
    // The MongoDB signatures come with the MongoDB completion.
    std::uint64_t h = mongo ? fnv(text, cursor) : 0;
    if (!signature || signature->first != h || !mongo)
        signature.emplace(h, mongo ? mql::complete::signature(text, cursor) : std::nullopt);

    // Uses the list state from before trigger runs, so a change in the list reaches the signature
    // one frame later.
    draw_signature(out);

    switch (trigger(out.changed, cursor, catalog.get(), mongo)) {
    case Step::Hide: return false;
    case Step::Keep: break;
    case Step::Rebuild: {
        std::optional<std::string> remembered;
        if (selected < suggestions.size()) remembered = suggestions[selected].label;
        const std::size_t old_start = replace_start;
        Result r;
        if (!mongo) r = sql_complete(text, cursor, catalog.get(), dialect, explicit_request);
        else r = mongo_complete(text, cursor, catalog.get(), explicit_request);
        suggestions = std::move(r.list);
        replace_start = r.replace_start;
        replace_end = r.replace_end;
        loading = r.loading;
        autoshow = r.autoshow;
        built_for = std::pair{cursor, catalog.get()};
        selected = 0;
        // The choice survives a rebuild only while the same word is being typed; a new word start
        // selects the first entry.
        if (remembered && replace_start == old_start)
            for (std::size_t i = 0; i < suggestions.size(); ++i)
                if (suggestions[i].label == *remembered) {
                    selected = i;
                    break;
                }
        scroll_to_selected = true;
        break;
    }
    }

    if ((structural && !autoshow) || (suggestions.empty() && !loading)) {
        open = false;
        return loading;
    }

    // The list, beside the caret.
    const std::string area = editor_id + "##autocomplete";
    ImGui::SetNextWindowPos(ImVec2(out.caret.x0, out.caret.y1 + 2));
    ImGui::SetNextWindowSize(ImVec2(380, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
    ImGui::Begin(area.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const float row_h = ImGui::GetFrameHeight();
    if (!suggestions.empty()) {
        // At most 260 pixels, then it scrolls: rows of 19 with 4 of spacing give 115 for five
        // entries, and 260 instead of 1150 for fifty.
        const float list_h = std::min(260.0f, static_cast<float>(suggestions.size()) *
                                                  (row_h + ImGui::GetStyle().ItemSpacing.y));
        ImGui::BeginChild("ac_list", ImVec2(0, list_h), false, ImGuiWindowFlags_NoNav);
        const ImVec2 clip_min = ImGui::GetWindowPos();
        const ImVec2 clip_max(clip_min.x + ImGui::GetWindowWidth(), clip_min.y + ImGui::GetWindowHeight());
        std::vector<std::pair<editor::Rect, std::size_t>> drawn;
        const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
        const ImU32 strong = ImGui::GetColorU32(ImGuiCol_Text);
        for (std::size_t i = 0; i < suggestions.size(); ++i) {
            const Suggestion& s = suggestions[i];
            ImGui::PushID(static_cast<int>(i));
            const ImVec2 p = ImGui::GetCursorScreenPos();
            bool clicked = ImGui::Selectable("##row", i == selected, 0, ImVec2(0, row_h));
            const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const float ty = p.y + (row_h - ImGui::GetTextLineHeight()) * 0.5f;
            std::string m(mark(s.kind));
            dl->AddText(ImVec2(p.x + 2, ty), weak, m.c_str());
            dl->AddText(ImVec2(p.x + 20, ty), strong, s.label.c_str());
            if (!s.detail.empty()) {
                float w = ImGui::CalcTextSize(s.detail.c_str()).x;
                dl->AddText(ImVec2(b.x - w - 4, ty), weak, s.detail.c_str());
            }
            if (i == selected && scroll_to_selected) {
                ImGui::SetScrollHereY();
                scroll_to_selected = false;
            }
            // Cut to the visible part of the list. A row scrolled out of view ends up with no
            // height and is not recorded, so it cannot catch a click.
            editor::Rect r{std::max(a.x, clip_min.x), std::max(a.y, clip_min.y), std::min(b.x, clip_max.x),
                           std::min(b.y, clip_max.y)};
            if (r.y0 < r.y1) drawn.emplace_back(r, i);
            ImGui::PopID();
            if (clicked) {
                insert(st, i);
                st.focus_request = true;
                break;
            }
        }
        ImGui::EndChild();
        rows = std::move(drawn);
        if (selected < suggestions.size() &&
            (!suggestions[selected].syntax.empty() || !suggestions[selected].doc.empty())) {
            ImGui::Separator();
            if (!suggestions[selected].syntax.empty()) code_block(suggestions[selected].syntax);
            if (!suggestions[selected].doc.empty()) ImGui::TextWrapped("%s", suggestions[selected].doc.c_str());
        }
    }
    if (loading) {
        form::spinner(6.0f);
        ImGui::SameLine();
        ImGui::TextDisabled("Loading tables\u2026");
    }
    const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
    // Kept for the click test at the start of the next frame.
    popup_rect = editor::Rect{wp.x, wp.y, wp.x + ws.x, wp.y + ws.y};
    ImGui::End();
    ImGui::PopStyleColor();
    return loading;
}

}  // namespace complete
