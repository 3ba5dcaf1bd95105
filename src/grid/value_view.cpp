// The value viewer; see value_view.h.
#include "grid/value_view.h"

#include <imgui.h>

#include <functional>

#include "editor.h"
#include "form.h"
#include "mock_data.h"
#include "platform/fonts.h"
#include "platform/keys.h"
#include "pretty.h"

namespace grid {

// Shows the grid's one selected cell as text, formatted where possible, and turns typing and
// button presses into changes for the caller to stage. In a frame, value_view resolves the
// selection with shown_cell, lets refresh decide whether the text on screen must be replaced, then
// draws the header, the buttons and the editor. State between frames lives in ValueView: shown is
// the text on screen, while source is the raw value it came from. Formatting goes through pretty,
// which remembers its last input by hash, so an unchanged value isn't formatted again in the next
// frame.
std::optional<std::pair<std::uint8_t, std::shared_ptr<const std::string>>> ValueView::pretty(std::string_view text) {
    std::uint64_t h = std::hash<std::string_view>{}(text);
    if (pretty_kind == 254 || h != pretty_hash) {
        pretty_hash = h;
        if (auto p = pretty::beautify(text)) {
            pretty_kind = static_cast<std::uint8_t>(p->kind);
            pretty_text = std::make_shared<const std::string>(std::move(p->text));
        } else {
            // 255 is remembered like a real kind, so text that can't be formatted isn't parsed
            // again while it stays selected.
            pretty_kind = 255;
            pretty_text.reset();
        }
    }
    if (pretty_kind == 255) return std::nullopt;
    return std::pair{pretty_kind, pretty_text};
}

namespace {

// Weak text that wraps at the panel's edge instead of being cut there.
void weak_text(const ImVec4& weak, const std::string& text) {
    ImGui::PushTextWrapPos(0);
    // The text is passed as an argument to "%s", so a percent sign in a message or column value
    // isn't read as a format.
    ImGui::TextColored(weak, "%s", text.c_str());
    ImGui::PopTextWrapPos();
}

float text_width(const std::string& text) { return ImGui::CalcTextSize(text.c_str()).x; }

}  // namespace

std::string_view kind_label(std::uint8_t kind) {
    switch (kind) {
    case 0: return "JSON";
    case 1: return "JSON (incomplete)";
    case 2: return "XML";
    case 3: return "MongoDB JSON";
    }
    return "";
}

std::string_view kind_tooltip(std::uint8_t kind) {
    switch (kind) {
    case 0: return "Format this JSON value";
    case 1:
        return "Indent this value: it starts as JSON but isn't complete (it may have been cut short where it was "
               "stored), so it's indented as far as it goes";
    case 2: return "Format this XML value";
    case 3: return "Format this document";
    }
    return "";
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
    // characters: "é" is two bytes, 0xC3 0xA9, and adds 1.
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // The scan stops at the lead byte after the last wanted character, so a character is
            // never split. For "aéb" and n = 2 it passes "a" and both bytes of "é", then stops at
            // "b" and returns three bytes.
            if (n == 0) break;
            --n;
        }
    }
    return text.substr(0, i);
}

std::optional<ShownCell> shown_cell(const json::Source& src, const Selection& sel, bool saving) {
    // Anchor and cursor are equal when a single cell is selected. They are display positions, so
    // they're checked against the current row order and visible columns before being turned into
    // result indices.
    if (!sel.anchor || !sel.cursor || *sel.anchor != *sel.cursor || !sel.visible_columns) return std::nullopt;
    auto [rp, cp] = *sel.cursor;
    if (rp >= src.row_order.size() || cp >= sel.visible_columns->size()) return std::nullopt;
    ShownCell c;
    c.row = src.row_order[rp];
    c.column = (*sel.visible_columns)[cp];
    c.stored = src.result.cell(c.row, c.column);
    c.current = src.current(c.row, c.column);
    c.edited = src.edits.contains({c.row, c.column});
    // A running save makes the cell read-only whatever write_reason would answer.
    c.reason = saving ? std::optional<std::string>("changes are being saved") : json::write_reason(src, c.row, c.column);
    return c;
}

// NULL equals only NULL here; it differs from an empty string, so a change between the two still
// counts as a change.
static bool same(const std::optional<std::string>& a, std::optional<std::string_view> b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// The early return is what protects typing: as long as the grid's generation, the cell and its raw
// value are the same as last time, shown is left alone. With force the text is rebuilt even then,
// which is needed when only the Beautify setting changed.
void refresh(ValueView& view, const ShownCell& cell, std::uint64_t generation, bool force) {
    std::optional<std::pair<std::uint8_t, std::shared_ptr<const std::string>>> p;
    if (cell.current) p = view.pretty(*cell.current);
    if (!force && view.shown && view.generation == generation && view.row == cell.row && view.column == cell.column &&
        same(view.source, cell.current))
        return;
    if (view.beautify && p) view.shown = *p->second;
    else view.shown = std::string(cell.current.value_or(""));
    // The raw value is kept here, not the formatted text, because the next call compares it with
    // the cell's raw value.
    view.source = cell.current ? std::optional<std::string>(*cell.current) : std::nullopt;
    view.generation = generation;
    view.row = cell.row;
    view.column = cell.column;
}

std::optional<std::string> typed_value(ValueView& view, const ShownCell& cell) {
    std::string baseline(cell.stored.value_or(""));
    if (view.beautify && cell.stored)
        if (auto p = view.pretty(*cell.stored)) baseline = *p->second;
    std::optional<std::string> value;
    // The text is compared with the stored value as it would be displayed. If {"a":1} is shown
    // indented and an edit is undone, the result is the stored {"a":1}, not the indented form. For
    // a stored NULL the baseline is empty, so clearing the text gives NULL again.
    if (view.shown.value_or("") == baseline) {
        if (cell.stored) value = std::string(*cell.stored);
    } else {
        value = view.shown.value_or("");
    }
    // Once the grid has staged this value, the next refresh finds source equal to the cell and
    // keeps the text as typed instead of reformatting it under the user's caret.
    view.source = value;
    return value;
}

ValueViewResult value_view(const json::Source* src, const Selection& sel, std::uint64_t generation, bool saving,
                           bool pinned, ValueView& view, const Theme& theme) {
    ValueViewResult res;
    const ImVec4 weak = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    const ImVec2 area_min = ImGui::GetCursorScreenPos();
    const ImVec2 area_max(area_min.x + ImGui::GetContentRegionAvail().x, area_min.y + ImGui::GetContentRegionAvail().y);
    bool pressed = false;
    for (int b = 0; b < 3; ++b) pressed |= ImGui::IsMouseClicked(b);
    if (pressed && ImGui::IsMouseHoveringRect(area_min, area_max)) res.take_focus = true;

    std::optional<ShownCell> cell;
    if (src) cell = shown_cell(*src, sel, saving);
    if (cell) refresh(view, *cell, generation);
    std::optional<std::pair<std::uint8_t, std::shared_ptr<const std::string>>> kind;
    if (cell && cell->current) kind = view.pretty(*cell->current);

    // Header.
    ImGui::Dummy(ImVec2(0, 2));
    if (pinned) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    if (ImGui::Button(platform::fold_symbols("\xF0\x9F\x93\x8C").c_str())) res.pin_clicked = true;
    if (pinned) ImGui::PopStyleColor();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", pinned ? "Pinned to the right of the results. Click to unpin into its own window."
                                       : "Pin to the right of the results");
    ImGui::SameLine();
    if (!cell) {
        ImGui::TextUnformatted("Value");
        ImGui::Separator();
        if (src && sel.anchor && sel.cursor && *sel.anchor != *sel.cursor) {
            // The ends are inclusive and may come in either order: from 5 to 3 is 3 rows.
            auto span = [](std::size_t a, std::size_t b) { return (a > b ? a - b : b - a) + 1; };
            std::string text = std::to_string(span(sel.anchor->first, sel.cursor->first)) + " \u00d7 " +
                               std::to_string(span(sel.anchor->second, sel.cursor->second)) +
                               " cells selected. " + platform::shortcut_label("\u2318C") +
                               " copies them as tab-separated text.";
            weak_text(weak, text);
        } else {
            weak_text(weak, "Select a cell in the results to see its full value.");
        }
        return res;
    }
    // This copies the full shown text, formatted if Beautify is on, even when the editor below
    // holds just its first part.
    if (ImGui::SmallButton("Copy")) ImGui::SetClipboardText(view.shown.value_or("").c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy the value as shown");
    // The header's items go on to the next line where the panel is narrow.
    const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
    form::same_line_if_fits(box + text_width("Wrap"));
    ImGui::Checkbox("Wrap", &view.wrap);
    // The checkbox works on a copy, so the change can be detected and applied after the header is
    // drawn.
    bool beautify = view.beautify;
    if (kind) {
        form::same_line_if_fits(box + text_width("Beautify"));
        ImGui::Checkbox("Beautify", &beautify);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(kind_tooltip(kind->first)).c_str());
        const std::string label(kind_label(kind->first));
        form::same_line_if_fits(text_width(label));
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_NavHighlight), "%s", label.c_str());
    }
    const std::string& column = src->result.columns[cell->column];
    std::string size = cell->current ? mock_data::group_digits(char_count(*cell->current)) + " chars" : "NULL";
    form::same_line_if_fits(text_width(column));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(column.c_str());
    form::same_line_if_fits(text_width(size));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(weak, "%s", size.c_str());
    if (cell->edited) {
        form::same_line_if_fits(text_width("edited"));
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(ImVec4(230 / 255.f, 170 / 255.f, 40 / 255.f, 1), "edited");
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", (column + "  " + size + (cell->edited ? "  edited" : "")).c_str());
    ImGui::Separator();
    if (beautify != view.beautify) {
        view.beautify = beautify;
        // An edited cell keeps its text when Beautify is switched, so what the user typed isn't
        // rewritten.
        if (!cell->edited) refresh(view, *cell, generation, true);
    }

    bool set_null = false, revert = false;
    if (cell->reason) {
        weak_text(weak, "Read-only: " + *cell->reason + ".");
    } else {
        ImGui::BeginDisabled(!cell->current);
        set_null = ImGui::Button("Set NULL");
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(!cell->edited);
        revert = ImGui::Button("Revert");
        ImGui::EndDisabled();
        const std::string staged = "Edits are staged until you Submit.";
        form::same_line_if_fits(std::min(text_width(staged), ImGui::GetContentRegionAvail().x));
        ImGui::AlignTextToFramePadding();
        weak_text(weak, staged);
    }
    // A value is certain here: with a cell present, refresh has either just set shown or returned
    // early because it was set.
    const std::string& shown = *view.shown;
    const bool cut = char_count(shown) > kMaxShownChars;
    if (cut) {
        std::string notice = "Showing the first " + mock_data::group_digits(kMaxShownChars) + " of " +
                             mock_data::group_digits(char_count(cell->current.value_or(""))) +
                             " characters, read-only. Copy copies the whole value.";
        weak_text(weak, notice);
    }

    editor::State& st = editor::state("value_scroll");
    editor::Language lang = kind ? editor::language_of(static_cast<pretty::PrettyKind>(kind->first)) : editor::Language::Plain;
    std::string_view text = cut ? first_chars(shown, kMaxShownChars) : std::string_view(shown);
    st.set_language(lang, Dialect{}, theme);
    // The text is replaced only when it differs. After typing, shown was taken from the editor
    // itself, so the two match and the editor isn't reset in the middle of an edit.
    if (st.text() != text) st.set_text(text);
    editor::Options o;
    o.language = lang;
    o.theme = &theme;
    // A cut text must stay read-only: the editor holds the first 100,000 characters, and staging
    // an edit of them would drop the rest of the value.
    o.read_only = cell->reason.has_value() || cut;
    o.wrap = view.wrap;
    if (!cell->current) o.hint = "NULL";
    editor::Output out = editor::show(st, "value_scroll", o);
    if (out.changed) {
        view.shown = st.text();
        // typed_value reads view.shown, so the editor's text has to be stored there first.
        res.stage.push_back(json::Change{cell->row, cell->column, typed_value(view, *cell)});
    }
    // The list is applied in order, so a button pressed in the same frame as a text change comes
    // after it and wins.
    if (set_null) res.stage.push_back(json::Change{cell->row, cell->column, std::nullopt});
    if (revert)
        res.stage.push_back(json::Change{cell->row, cell->column,
                                         cell->stored ? std::optional<std::string>(*cell->stored) : std::nullopt});
    return res;
}

}  // namespace grid
