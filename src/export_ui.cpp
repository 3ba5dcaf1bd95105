// The Export Data window: the output kind and its options at the left, ten
// rows of the output at the right, and the file and clipboard buttons. It
// only draws and answers one action a frame; the application writes the
// file, fills the clipboard and keeps the settings.
#include "export_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "file_panel.h"
#include "fonts.h"
#include "platform/fonts.h"
#include "strutil.h"

namespace export_data {

namespace fs = std::filesystem;
using K = settings::ExportExtractor;

namespace {

// The tag passed to the file panel's open() and again to take(), which ties an answer to the
// request made here.
enum Owner : unsigned { kChooseOutput = 1 };

// ImGui adds its item spacing after the dummy as well, so the visible gap is larger than h.
void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Measures as ImGui::Button does: text after "##" is not counted and the padding is taken from the
// current style. Call it with the same style variables pushed as for the button itself.
float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

// The kinds after the presets, in the drop-down's order.
constexpr std::array<K, 7> kOtherKinds = {K::Excel, K::Json, K::Markdown, K::Html, K::Xml, K::SqlInserts, K::SqlUpdates};

// These two kinds need a table name, so they bring up the Table field in the settings.
bool sql_kind(K k) { return k == K::SqlInserts || k == K::SqlUpdates; }

// A button that is greyed out, with its own hover text either way.
bool button(const char* label, bool enabled, std::string_view hover = {}) {
    // A disabled button never reports a click, so callers can act on the result without testing
    // the condition again.
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    // Disabled items don't count as hovered by default; the flag lets a greyed button still
    // explain itself. The text is printed through "%.*s" because a string_view need not end in a
    // zero and may hold percent signs.
    if (!hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
    return clicked;
}

void caption(const char* text, bool first) {
    space(first ? 4 : 12);
    ImGui::TextUnformatted(text);
    space(2 - ImGui::GetStyle().ItemSpacing.y);
}

}  // namespace

// Only 1 takes the singular, so an empty result reads "0 rows".
std::string rows_label(std::size_t rows) { return std::to_string(rows) + (rows == 1 ? " row" : " rows"); }

// For 12 fetched rows of a longer result this gives "12 rows (only the fetched rows are exported;
// the query has more)".
std::string rows_note(const Preview& p) {
    std::string text = rows_label(p.row_count());
    if (p.more) text += " (" + std::string(kFetchedOnly) + ")";
    return text;
}

// Html and Excel get their own hint because they are offered for pasting as a table or as cells;
// the other kinds share the plain one.
std::string_view copy_hint(settings::ExportExtractor kind) {
    if (kind == K::Html) return "Copy as a table that pastes into LibreOffice Writer or a mail program";
    if (kind == K::Excel) return "Copy as tab-separated text, which pastes into Excel's cells";
    return "Copy the text";
}

// Splits at line feeds and makes tabs and carriage returns visible, so the separators of a
// delimited format can be checked by eye. A line feed at the end adds no empty line: "a\nb\n"
// gives two lines, "a\n\nb" gives three.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string line;
        for (char c : text.substr(at, end - at)) {
            if (c == '\t') line += "→";
            else if (c == '\r') line += "␍";
            else line += c;
        }
        lines.push_back(std::move(line));
        // For a last line without a line feed this lands one past the size, which ends the loop.
        at = end + 1;
    }
    return lines;
}

// Draws the text as numbered, striped lines in a scrolling child window. It serves both the export
// window and the CSV Formats editor; a null font keeps the current one.
void preview_ui(std::string_view text, ImFont* font) {
    const auto lines = split_lines(text);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
    ImGui::BeginChild("export_preview_frame", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    if (font) ImGui::PushFont(font);
    // Laid out by hand, not as a table: a table sizes its columns from what
    // earlier frames held, so a window's first frames cut the lines short.
    constexpr float pad_x = 7, pad_y = 1;
    // The highest number is the widest, so its width fits the whole column: 120 lines reserve room
    // for "120". This and the text widths below must be measured after the font is pushed, or they
    // would belong to another font.
    const float number_w = ImGui::CalcTextSize(std::to_string(std::max<std::size_t>(lines.size(), 1)).c_str()).x;
    const float text_x = number_w + 2 * pad_x;
    float widest = 0;
    for (const auto& l : lines) widest = std::max(widest, ImGui::CalcTextSize(l.c_str()).x);
    // The stripes reach across the visible area at least, and further when a line is longer, so
    // they don't stop short when the view is scrolled sideways.
    const float row_w = std::max(ImGui::GetContentRegionAvail().x, text_x + widest + pad_x);
    // Whole pixels, so that every line's text stays sharp.
    const float row_h = std::floor(ImGui::GetTextLineHeight() + 2 * pad_y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 alt = ImGui::GetColorU32(ImGuiCol_TableRowBgAlt);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (i % 2 == 1) dl->AddRectFilled(at, ImVec2(at.x + row_w, at.y + row_h), alt);
        // Each piece is placed at an absolute position worked out from the row's corner, which
        // keeps ImGui's item spacing from adding to the row height.
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + pad_y));
        ImGui::TextDisabled("%zu", i + 1);
        ImGui::SetCursorScreenPos(ImVec2(at.x + text_x, at.y + pad_y));
        ImGui::TextUnformatted(lines[i].c_str());
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + row_h));
    }
    if (font) ImGui::PopFont();
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

// Draws the export window and, while it is open, the CSV Formats editor as a second window. The
// editor's answer is dealt with here, after its own body has returned, because applying or
// cancelling destroys the editor object. Closing the export window replaces whatever action its
// body gave this frame.
native_window::WindowOutput<ExportAction> ExportDialog::show(const Preview& p, std::vector<menu::Command>& edits) {
    auto out = native_window::show("export_data", "Export Data", {980, 620}, edits, [&] { return contents(p); });
    if (out.closed) out.action = act::Close{};
    if (window && window->formats) {
        auto ed = native_window::show("csv_formats", "CSV Formats", {1000, 660}, edits,
                                      [&] { return window->formats->contents(p); });
        // The two windows count as one for focus, so working in the editor still reports the
        // export window as focused.
        out.focused = out.focused || ed.focused;
        // Closing the editor by its window frame means the same as Cancel: its list of formats is
        // thrown away and the presets stay as they were.
        if (ed.closed || std::holds_alternative<formats_act::Cancel>(ed.action)) {
            window->formats.reset();
        } else if (std::holds_alternative<formats_act::Apply>(ed.action)) {
            presets = std::move(window->formats->formats);
            // The selection is read before reset() frees the editor. The presets are replaced
            // before set_extractor, since the index refers to the new list.
            const std::size_t chosen = window->formats->selected;
            window->formats.reset();
            set_extractor(K::Csv, chosen);
            out.action = act::FormatsChanged{};
        }
    }
    return out;
}

// More rows are asked for while the formats editor is open, as its preview has a row limit of its
// own.
std::size_t ExportDialog::shown_rows() const { return window && window->formats ? kFormatsRows : kPreviewRows; }

// Closes the front window first: with the editor open, the command drops it together with its
// changes and answers false, and only the next call lets the export window go.
bool ExportDialog::close_front() {
    if (window && window->formats) {
        window->formats.reset();
        return false;
    }
    return true;
}

// Draws the settings, the preview and the footer, and returns what the user asked for. The preview
// is rendered once at the top from the current state, so a setting changed further down shows in
// the next frame. Its success also decides whether the copy and export buttons are enabled.
ExportAction ExportDialog::contents(const Preview& p) {
    // Created on the first frame, so the code below may use window without a test. The header only
    // declares the type, which a shared_ptr member allows.
    if (!window) window = std::make_shared<ExportWindowState>();
    ExportAction action = act::Nothing{};
    const auto preview = preview_text(p);
    const ImGuiStyle& st = ImGui::GetStyle();

    // The height of the footer child, added up from its parts: a gap of 6, a button row 4 higher
    // than usual through its extra padding, a gap of 4, and the item spacing between these three.
    // Change it together with the footer code below.
    const float footer_h = 6 + ImGui::GetFrameHeight() + 4 + 4 + st.ItemSpacing.y * 2;
    ImGui::BeginChild("export_settings", ImVec2(400, -footer_h), false);
    {
        caption("Source:", true);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float w = ImGui::GetContentRegionAvail().x;
        const float h = ImGui::GetTextLineHeight() + 10;
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + w, at.y + h), ImGui::GetColorU32(ImGuiCol_FrameBg),
                                                  4);
        ImGui::SetCursorScreenPos(ImVec2(at.x + 8, at.y + 5));
        ImGui::TextUnformatted(name.c_str());
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + h));
        // Moving the cursor alone doesn't enlarge the child window's content; an item has to
        // follow, so this empty one claims the box drawn above.
        ImGui::Dummy(ImVec2(w, 0));

        caption("Extractor:", false);
        ImGui::SetNextItemWidth(240);
        // Applies to the drop-down's popup, the next window to begin, and makes a long list of
        // presets scroll beyond 400 pixels.
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 400));
        const std::string face = extractor_name(extractor);
        if (ImGui::BeginCombo("##extractor", face.c_str())) {
            auto entry = [&](const std::string& label, Extractor e, int id) {
                ImGui::PushID(id);
                // Equality covers the preset index as well, so of several CSV entries only the
                // chosen one is marked. Choosing the marked entry again does not call
                // set_extractor.
                const bool cur = e == extractor;
                if (ImGui::Selectable(label.c_str(), cur) && !cur) set_extractor(e.kind, e.preset);
                ImGui::PopID();
            };
            // Each entry gets its own id, so two presets with the same name remain separate items.
            // Presets use their index; the other kinds count down from -1, so kind value 2 gets
            // -3.
            for (std::size_t i = 0; i < presets.size(); ++i)
                entry(presets[i].name, {K::Csv, i}, static_cast<int>(i));
            ImGui::Separator();
            for (K k : kOtherKinds) {
                const Extractor e{k, 0};
                entry(extractor_name(e), e, -1 - static_cast<int>(k));
            }
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        const bool csv = extractor.kind == K::Csv;
        if (button("CSV Formats…", csv,
                   csv ? "Add or change delimited formats"
                       : "Choose a delimited format (CSV, TSV, …) to change its settings")) {
            // The editor is made from a copy of the presets and starts at the one in use. Nothing
            // here changes until its OK is handled in show().
            native_window::open("csv_formats", window->formats, [](const FormatsDialog&) { return true; },
                                [&] { return FormatsDialog::make(presets, extractor.preset); });
        }

        if (sql_kind(extractor.kind)) {
            // Filled from the result when an SQL kind is first shown. After that the text is the
            // user's: it survives a change of kind, and clearing the field leaves it empty and
            // does not bring the default back.
            if (!table) table = p.target.table;
            caption("Table:", false);
            ImGui::SetNextItemWidth(-1);
            ImGui::InputText("##table", &*table);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Written as is: quote it if it needs quotes");
            if (extractor.kind == K::SqlUpdates && !p.target.key.empty()) {
                std::vector<std::string> keys;
                // A key position without a matching column gives an empty name here and no read
                // past the end.
                for (std::size_t k : p.target.key) keys.push_back(k < p.columns.size() ? p.columns[k] : std::string());
                ImGui::TextDisabled("Rows are matched on %s", strutil::join(keys, ", ").c_str());
            }
        }

        caption("Output file:", false);
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 36);
        ImGui::InputText("##output", &path);
        ImGui::SameLine();
        if (button(platform::fold_symbols("\U0001F5C1").c_str(), true, "Choose…")) {
            file_panel::Request r;
            r.save = true;
            r.filters = {{extractor_name(extractor), {std::string(extension(extractor, presets))}}};
            // The path typed so far is split to give the panel its suggested name and start
            // folder, so choosing a file continues from what the field says.
            const fs::path cur(strutil::trim(path));
            r.suggested_name = cur.filename().string();
            r.start_folder = cur.parent_path().string();
            window->files.open(kChooseOutput, std::move(r));
        }
        if (auto chosen = window->files.take(kChooseOutput); chosen && !chosen->empty()) path = chosen->front();
    }
    ImGui::EndChild();
    ImGui::SameLine();

    ImGui::BeginChild("export_central", ImVec2(0, -footer_h), false);
    if (extractor.kind == K::Excel)
        ImGui::Text("Export preview (the first %zu rows of the sheet's cells):", kPreviewRows);
    else
        ImGui::Text("Export preview (first %zu rows are shown):", kPreviewRows);
    space(2 - st.ItemSpacing.y);
    if (!preview) {
        space(8);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.86f, 0.31f, 0.27f, 1));
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(("⚠ " + preview.error()).c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    } else {
        preview_ui(*preview, settings::text_font(settings::TextStyle::Monospace));
    }
    ImGui::EndChild();

    ImGui::BeginChild("export_footer", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar);
    space(6);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(st.FramePadding.x + 6, st.FramePadding.y + 2));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(rows_note(p).c_str());
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // Measured after the larger padding is pushed, since button_width reads the current style;
    // measured before, the sum would be too small and the last button would pass the right edge.
    // Three buttons have two gaps between them.
    const float right = button_width("Export to File") + button_width("Copy to Clipboard") + button_width("Cancel") + 2 * gap;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - right));
    if (button("Cancel", true)) action = act::Close{};
    ImGui::SameLine();
    if (button("Copy to Clipboard", preview.has_value(), copy_hint(extractor.kind))) action = act::Copy{};
    ImGui::SameLine();
    // Trimmed before the test, so a path of blanks counts as empty and keeps the export button
    // disabled.
    const std::string target(strutil::trim(path));
    if (button("Export to File", preview.has_value() && !target.empty())) action = act::WriteFile{target};
    ImGui::PopStyleVar();
    space(4);
    ImGui::EndChild();

    window->files.draw();
    return action;
}

// A drop-down of known values with a text field for anything else. The entry shown is the first
// whose value equals the current one; a value matching none, such as ";;", shows as "Custom…" with
// the field open. Returns true only if the value itself changed.
bool preset_combo(const char* label, std::string& value, std::span<const std::pair<std::string, std::string>> presets,
                  bool& custom) {
    const std::pair<std::string, std::string>* match = nullptr;
    for (const auto& p : presets)
        if (p.second == value) {
            match = &p;
            break;
        }
    // The flag is needed besides the match: right after "Custom…" is picked the value still equals
    // a preset, and without the flag the field would not appear.
    const bool typing = custom || !match;
    bool changed = false;
    ImGui::PushID(label);
    ImGui::SetNextItemWidth(170);
    const std::string face = typing ? "Custom…" : match->first;
    if (ImGui::BeginCombo(label, face.c_str())) {
        for (std::size_t i = 0; i < presets.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(presets[i].first.c_str(), !custom && presets[i].second == value)) {
                changed = value != presets[i].second;
                value = presets[i].second;
                custom = false;
            }
            ImGui::PopID();
        }
        if (ImGui::Selectable("Custom…", typing)) custom = true;
        ImGui::EndCombo();
    }
    // Asked again and not taken from typing, because the drop-down above may just have set or
    // cleared custom.
    if (custom || !match) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(170);
        changed |= ImGui::InputTextWithHint("##custom", "Text to use", &value);
    }
    ImGui::PopID();
    return changed;
}

bool icon(const char* glyph, const char* hover, bool enabled) { return button(glyph, enabled, hover); }

std::string quote_label(const settings::Quote& q) {
    return q.open + "  " + q.close + "   Escape: " + (q.escape == Escape::Duplicate ? "duplicate" : "backslash");
}

// An empty list is replaced by the built-in formats, because the editor needs a current format to
// work on. The index is limited to the list, so a stale one picks the last format.
FormatsDialog FormatsDialog::make(std::vector<CsvFormat> presets, std::size_t selected) {
    FormatsDialog d;
    d.formats = presets.empty() ? CsvFormat::builtin() : std::move(presets);
    d.select(std::min(selected, d.formats.size() - 1));
    return d;
}

// All changes of the current format end here, so the state that belongs to one format is set
// afresh: the first quotation is selected, the affix fields show only if one has text, and the
// custom fields close. The list must not be empty, since size() - 1 would wrap around.
void FormatsDialog::select(std::size_t i) {
    selected = std::min(i, formats.size() - 1);
    const CsvFormat& f = formats[selected];
    quote = f.quotes.empty() ? std::nullopt : std::optional<std::size_t>(0);
    affixes = !f.row_prefix.empty() || !f.row_suffix.empty();
    custom_value_sep = custom_row_sep = custom_null = false;
}

// The number in the name is the new length of the list: with four formats the next is "Format 5".
void FormatsDialog::add() {
    formats.push_back(CsvFormat::with_separator("Format " + std::to_string(formats.size() + 1), ","));
    select(formats.size() - 1);
}

void FormatsDialog::duplicate() {
    // Works on a separate copy, because the insertion below may move the vector's elements. With
    // index 1 selected, the copy goes in at 2 and becomes the selected one.
    CsvFormat copy = formats[selected];
    copy.name += " copy";
    formats.insert(formats.begin() + static_cast<std::ptrdiff_t>(selected) + 1, std::move(copy));
    select(selected + 1);
}

void FormatsDialog::remove() {
    if (!can_remove()) return;
    formats.erase(formats.begin() + static_cast<std::ptrdiff_t>(selected));
    // Keeps the index, which now means the following format; after removing the last one it steps
    // back. Of three formats, removing index 2 selects 1, and removing index 0 selects the new 0.
    select(std::min(selected, formats.size() - 1));
}

void FormatsDialog::move_up() {
    if (selected == 0) return;
    std::swap(formats[selected], formats[selected - 1]);
    // The selection follows the format that moved, so pressing the button again moves the same one
    // further.
    select(selected - 1);
}

void FormatsDialog::move_down() {
    // Written with selected + 1 so that nothing is subtracted from the unsigned size.
    if (selected + 1 >= formats.size()) return;
    std::swap(formats[selected], formats[selected + 1]);
    select(selected + 1);
}

void FormatsDialog::add_quote() {
    auto& q = current().quotes;
    // Goes to the end of the list, so quotations that are already there keep their precedence.
    q.push_back(settings::Quote::make("\""));
    quote = q.size() - 1;
}

void FormatsDialog::remove_quote() {
    auto& q = current().quotes;
    if (!quote || *quote >= q.size()) return;
    q.erase(q.begin() + static_cast<std::ptrdiff_t>(*quote));
    // With none left there is no selection, which hides the fields for the open and close text.
    // Otherwise the index stays in range: removing the last of three selects index 1.
    if (q.empty()) quote.reset();
    else quote = std::min(*quote, q.size() - 1);
}

void FormatsDialog::move_quote_up() {
    auto& q = current().quotes;
    if (!quote || *quote == 0 || *quote >= q.size()) return;
    // The order has meaning, as the first quotation is the one used for writing. The selected
    // index moves along with its entry.
    std::swap(q[*quote], q[*quote - 1]);
    --*quote;
}

void FormatsDialog::move_quote_down() {
    auto& q = current().quotes;
    if (!quote || *quote + 1 >= q.size()) return;
    std::swap(q[*quote], q[*quote + 1]);
    ++*quote;
}

namespace {

using Choices = std::vector<std::pair<std::string, std::string>>;
const Choices kValueSeps = {{"Comma", ","}, {"Tab", "\t"}, {"Pipe", "|"}, {"Semicolon", ";"}, {"Space", " "}};
const Choices kRowSeps = {{"Newline", "\n"}, {"CRLF (Windows)", "\r\n"}};
const Choices kNulls = {{"Empty string", ""}, {"NULL", "NULL"}, {"\\N", "\\N"}};

// Starts a table row with the label and leaves the cursor in the second column, so the caller's
// next widget lands beside it.
void label_cell(const char* text) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::TableNextColumn();
}

}  // namespace

// All widgets edit this dialog's own list of formats in place. Cancel and OK are only reported;
// show() throws the list away or hands it to the export window.
FormatsAction FormatsDialog::contents(const Preview& p) {
    FormatsAction action = formats_act::Nothing{};
    const ImGuiStyle& st = ImGui::GetStyle();
    const float footer_h = ImGui::GetFrameHeight() + st.ItemSpacing.y * 2 + 10;

    ImGui::BeginChild("csv_settings", ImVec2(360, -footer_h), false);
    {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Formats:");
        ImGui::PushID("formats");
        // Laid out from the right edge: down, up, duplicate, remove, add.
        const float w = ImGui::GetFrameHeight() + 8;
        ImGui::SameLine(ImGui::GetContentRegionMax().x - 5 * (w + st.ItemSpacing.x));
        if (icon("+", "Add", true)) add();
        ImGui::SameLine();
        // These buttons act at once, so each condition below is worked out from the list as the
        // button before it left it.
        if (icon("−", "Remove", can_remove())) remove();
        ImGui::SameLine();
        if (icon("❐", "Duplicate", true)) duplicate();
        ImGui::SameLine();
        if (icon("\u25B2", "Move Up", selected > 0)) move_up();
        ImGui::SameLine();
        if (icon("\u25BC", "Move Down", selected + 1 < formats.size())) move_down();
        ImGui::PopID();
        const float list_h = std::min(140.0f, ImGui::GetTextLineHeightWithSpacing() * formats.size() + 8);
        ImGui::BeginChild("csv_format_list", ImVec2(0, list_h), true);
        for (std::size_t i = 0; i < formats.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(formats[i].name.c_str(), i == selected) && i != selected) select(i);
            ImGui::PopID();
        }
        ImGui::EndChild();

        // Taken only after the toolbar and the list: adding, removing or selecting may move the
        // vector's elements or change the current one, and an earlier reference would point to the
        // wrong format or to freed memory.
        CsvFormat& f = current();
        if (ImGui::BeginTable("csv_format_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
            label_cell("Name:");
            ImGui::SetNextItemWidth(-1);
            ImGui::InputText("##name", &f.name);
            label_cell("Value separator:");
            preset_combo("##value_sep", f.value_separator, kValueSeps, custom_value_sep);
            label_cell("Row separator:");
            preset_combo("##row_sep", f.row_separator, kRowSeps, custom_row_sep);
            label_cell("Null value text:");
            preset_combo("##null_text", f.null_text, kNulls, custom_null);
            if (affixes) {
                label_cell("Row prefix:");
                ImGui::SetNextItemWidth(170);
                ImGui::InputText("##row_prefix", &f.row_prefix);
                label_cell("Row suffix:");
                ImGui::SetNextItemWidth(170);
                ImGui::InputText("##row_suffix", &f.row_suffix);
            }
            ImGui::EndTable();
        }
        if (!affixes) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
            // Given the size of its text, the item looks and clicks like a link. The two fields
            // appear from the next frame, as the table above is already drawn, and stay until
            // another format is selected, even while both are empty.
            if (ImGui::Selectable("Add row prefix/suffix", false, 0, ImGui::CalcTextSize("Add row prefix/suffix")))
                affixes = true;
            ImGui::PopStyleColor();
        }

        ImGui::Dummy(ImVec2(0, 6));
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Quotation:");
        ImGui::PushID("quotes");
        ImGui::SameLine(ImGui::GetContentRegionMax().x - 4 * (w + st.ItemSpacing.x));
        if (icon("+", "Add", true)) add_quote();
        ImGui::SameLine();
        if (icon("−", "Remove", quote.has_value())) remove_quote();
        ImGui::SameLine();
        if (icon("\u25B2", "Move Up", quote && *quote > 0)) move_quote_up();
        ImGui::SameLine();
        if (icon("\u25BC", "Move Down", quote && *quote + 1 < f.quotes.size())) move_quote_down();
        ImGui::PopID();
        // Grows with its entries up to 70 pixels and then scrolls. At least one line is reserved,
        // for the "No quoting" text.
        ImGui::BeginChild("csv_quote_list", ImVec2(0, std::min(70.0f, ImGui::GetTextLineHeightWithSpacing() *
                                                                          std::max<std::size_t>(1, f.quotes.size()) +
                                                                      8)),
                          true);
        if (f.quotes.empty()) ImGui::TextDisabled("No quoting");
        for (std::size_t i = 0; i < f.quotes.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(quote_label(f.quotes[i]).c_str(), quote == i)) quote = i;
            ImGui::PopID();
        }
        ImGui::EndChild();
        // Tested again because the buttons above may have removed the selected quotation within
        // this same frame.
        if (quote && *quote < f.quotes.size()) {
            settings::Quote& q = f.quotes[*quote];
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted("Open");
            ImGui::SameLine();
            ImGui::SetNextItemWidth(28);
            ImGui::InputText("##open", &q.open);
            ImGui::SameLine();
            ImGui::TextUnformatted("Close");
            ImGui::SameLine();
            ImGui::SetNextItemWidth(28);
            ImGui::InputText("##close", &q.close);
            ImGui::SameLine();
            ImGui::TextUnformatted("Escape");
            ImGui::SameLine();
            ImGui::SetNextItemWidth(110);
            if (ImGui::BeginCombo("##quote_escape", q.escape == Escape::Duplicate ? "duplicate" : "backslash")) {
                if (ImGui::Selectable("duplicate", q.escape == Escape::Duplicate)) q.escape = Escape::Duplicate;
                if (ImGui::Selectable("backslash", q.escape == Escape::Backslash)) q.escape = Escape::Backslash;
                ImGui::EndCombo();
            }
        }
        ImGui::TextDisabled("The first quotation is used when writing.");
        if (ImGui::BeginTable("csv_quote_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
            label_cell("Quote values:");
            static constexpr std::pair<const char*, QuoteMode> kModes[] = {
                {"When needed", QuoteMode::WhenNeeded}, {"Always", QuoteMode::Always}, {"Never", QuoteMode::Never}};
            // Stays as it is only if the mode matches no entry of the table.
            const char* face = "When needed";
            for (auto [l, m] : kModes)
                if (m == f.quote_values) face = l;
            ImGui::SetNextItemWidth(170);
            if (ImGui::BeginCombo("##quote_values", face)) {
                for (auto [l, m] : kModes)
                    if (ImGui::Selectable(l, m == f.quote_values)) f.quote_values = m;
                ImGui::EndCombo();
            }
            ImGui::EndTable();
        }
        ImGui::Checkbox("Trim whitespaces", &f.trim);
        ImGui::Checkbox("First row is header", &f.header);
    }
    ImGui::EndChild();
    ImGui::SameLine();

    ImGui::BeginChild("csv_preview", ImVec2(0, -footer_h), false);
    // A view of the first rows, without copying them; a result with fewer rows is shown whole.
    const std::span<const Row> rows(p.rows.data(), std::min(kFormatsRows, p.rows.size()));
    // Runs after the widgets, so the preview shows this frame's edits. It goes through the same
    // write() as any delimited text, which makes it exact for the rows shown.
    preview_ui(write(current(), p.columns, rows), settings::text_font(settings::TextStyle::Monospace));
    ImGui::EndChild();

    ImGui::BeginChild("csv_footer", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar);
    ImGui::Dummy(ImVec2(0, 4));
    const float right = button_width("OK") + button_width("Cancel") + st.ItemSpacing.x;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - right));
    if (ImGui::Button("Cancel")) action = formats_act::Cancel{};
    ImGui::SameLine();
    if (ImGui::Button("OK")) action = formats_act::Apply{};
    ImGui::EndChild();
    return action;
}

}  // namespace export_data
