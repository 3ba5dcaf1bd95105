/*
 * Draws the window that compares two tables' structure with Dear ImGui. CompareWindow::show hosts
 * contents, which puts the two labels on top and then shows an error with a retry button, a
 * loading line, or the comparison in three sections. The comparison is worked out anew in each
 * frame from the details the caller passes in. Nothing is loaded here: Retry and Refresh only
 * return CompareAction::Reload for the caller to act on. The helpers in kit fold symbols before
 * they measure or draw, so widths agree with what appears.
 */
#include "compare_ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "compare_ui_kit.h"
#include "fonts.h"
#include "form.h"
#include "mock_data.h"
#include "platform/fonts.h"

namespace compare {

namespace kit {

ImU32 rgb(Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }
ImU32 weak() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }
ImU32 strong() { return ImGui::GetColorU32(ImGuiCol_Text); }

// The text is drawn unformatted, so a percent sign in a name or message has no special meaning.
void text(std::string_view s, std::optional<ImU32> colour) {
    const std::string t = platform::fold_symbols(s);
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    ImGui::TextUnformatted(t.c_str());
    if (colour) ImGui::PopStyleColor();
}

// A wrap position of 0 wraps at the right edge of the window's content.
void wrapped(std::string_view s, ImU32 colour) {
    ImGui::PushTextWrapPos(0.0f);
    text(s, colour);
    ImGui::PopTextWrapPos();
}

// Belongs to the item submitted just before it, so it must be called directly after that item.
// Long texts wrap at 40 font sizes.
void tip(std::string_view s) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    const std::string t = platform::fold_symbols(s);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40);
    ImGui::TextUnformatted(t.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

bool button(std::string_view label) {
    const std::string l = platform::fold_symbols(label);
    return ImGui::Button(l.c_str());
}

// Repeats the folding and padding that button applies, so a caller can place the button before
// drawing it.
float button_width(std::string_view label) {
    const std::string l = platform::fold_symbols(label);
    return ImGui::CalcTextSize(l.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
}

// Takes up exactly width by one frame height whatever the text, which keeps columns aligned; text
// that does not fit ends in an ellipsis. The font is pushed before anything is measured and popped
// on both paths.
void fixed_text(std::string_view s, float width, ImU32 colour, ImFont* font) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (font) ImGui::PushFont(font);
    const std::string t = platform::fold_symbols(s);
    const ImVec2 pos = window->DC.CursorPos;
    const float h = ImGui::GetFrameHeight();
    const ImRect bb(pos, ImVec2(pos.x + width, pos.y + h));
    // The space is claimed even when ItemAdd reports the box as clipped and drawing is skipped, so
    // scrolling does not change the layout.
    ImGui::ItemSize(bb);
    if (ImGui::ItemAdd(bb, 0)) {
        // Centres the line in the frame: a frame of 20 and a line of 14 leave 3 above.
        const float y = pos.y + (h - ImGui::GetTextLineHeight()) * 0.5f;
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::RenderTextEllipsis(window->DrawList, ImVec2(pos.x, y), ImVec2(bb.Max.x, bb.Max.y), bb.Max.x, bb.Max.x,
                                  t.data(), t.data() + t.size(), nullptr);
        ImGui::PopStyleColor();
    }
    if (font) ImGui::PopFont();
}

// If both sides failed, only the left message is reported. The view refers to the state's own
// message, so use it while l and r are alive.
std::optional<std::string_view> failure(const SideState& l, const SideState& r) {
    if (auto* f = std::get_if<Failed>(&l)) return f->message;
    if (auto* f = std::get_if<Failed>(&r)) return f->message;
    return std::nullopt;
}

// True in the frame in which Retry is pressed.
bool failure_lines(std::string_view message) {
    ImGui::Dummy(ImVec2(0, 8));
    wrapped("\u26a0 " + std::string(message), rgb(kError));
    return button("\u27f3 Retry");
}

void loading_line(std::string_view text_) {
    ImGui::Dummy(ImVec2(0, 8));
    form::spinner(7);
    ImGui::SameLine();
    text(text_);
}

}  // namespace kit

using namespace kit;

namespace {

struct Marker {
    const char* symbol;
    const char* tip;
};

Marker marker_of(Diff d) {
    switch (d) {
        case Diff::Same: return {"=", "Same on both sides"};
        case Diff::Changed: return {"\u2260", "Different"};
        case Diff::OnlyLeft: return {"\u25c0", "Only in the left table"};
        case Diff::OnlyRight: return {"\u25b6", "Only in the right table"};
    }
    return {"?", ""};
}

// The colour of a row's marker, names and texts; nothing for Same rows,
// whose names are strong and texts weak.
std::optional<ImU32> row_colour(Diff d) {
    switch (d) {
        case Diff::Same: return std::nullopt;
        case Diff::Changed: return rgb(kChanged);
        case Diff::OnlyLeft:
        case Diff::OnlyRight: return rgb(kOneSide);
    }
    return std::nullopt;
}

// One side of one row, w wide: its name in a column of name_w, then its
// text in monospace up to the cell's end; "—" when the side is absent.
void cell(const std::optional<Side>& side, std::optional<ImU32> colour, float name_w, float w) {
    // An absent side takes the full width w, so the row keeps the same shape.
    if (!side) {
        fixed_text("\u2014", w, weak());
        return;
    }
    const std::string whole = side->name + "  " + side->text;
    // Without spacing, name and text together fill exactly w: with w 300 and name_w 100 they take
    // 100 and 200.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    fixed_text(side->name, std::min(name_w, w), colour.value_or(strong()));
    // Set on both halves with the complete text, since either may be cut short.
    tip(whole);
    ImGui::SameLine();
    // The lower limit of 0 covers a name column as wide as the cell or wider.
    fixed_text(side->text, std::max(0.0f, w - name_w), colour.value_or(weak()),
               settings::text_font(settings::TextStyle::Monospace));
    tip(whole);
    ImGui::PopStyleVar();
}

void section(std::string_view title, const std::vector<Row>& rows, bool only_differences, float w) {
    ImGui::Dummy(ImVec2(0, 6));
    text(section_heading(title, rows), strong());
    // Points into rows, which must not change until the table is drawn.
    std::vector<const Row*> shown;
    for (const Row& r : rows)
        if (!only_differences || r.diff != Diff::Same) shown.push_back(&r);
    // "none" means the list itself is empty, "no differences" that the filter hid its rows.
    // Returning here comes before the style push, so there is nothing to pop.
    if (shown.empty()) {
        text(rows.empty() ? "none" : "no differences", weak());
        return;
    }
    // Measured over the shown rows only, so switching the filter can change where the texts start.
    const float left_w = name_width(shown, true, w), right_w = name_width(shown, false, w);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 2));
    // The title serves as the table's id, so titles must differ between sections of one window.
    const std::string id(title);
    if (ImGui::BeginTable(id.c_str(), 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_NoPadOuterX |
                                             ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoKeepColumnsVisible)) {
        ImGui::TableSetupColumn("##marker", ImGuiTableColumnFlags_WidthFixed, 20);
        ImGui::TableSetupColumn("##left", ImGuiTableColumnFlags_WidthFixed, w);
        ImGui::TableSetupColumn("##right", ImGuiTableColumnFlags_WidthFixed, w);
        ImFont* mono = settings::text_font(settings::TextStyle::Monospace);
        for (const Row* r : shown) {
            ImGui::TableNextRow();
            const std::optional<ImU32> colour = row_colour(r->diff);
            const Marker m = marker_of(r->diff);
            ImGui::TableSetColumnIndex(0);
            fixed_text(m.symbol, 20, colour.value_or(weak()), mono);
            tip(m.tip);
            ImGui::TableSetColumnIndex(1);
            cell(r->left, colour, left_w, w);
            ImGui::TableSetColumnIndex(2);
            cell(r->right, colour, right_w, w);
        }
        // Called only when BeginTable returned true, as ImGui requires; the style pop below runs
        // either way.
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

}  // namespace

// Both sides get this width: 760 available gives (760 - 60) / 2 = 350. From 300 downwards the
// minimum of 120 holds.
float side_width(float available) { return std::max(120.0f, (available - 28 - 16 - 16) * 0.5f); }

// The widest name plus a gap of 12, with the name part capped at half the side: for a side of 350,
// a name of 80 gives 92 and one of 400 gives 187. Names are measured in the current font, the one
// cell draws them with. If no row has this side, the gap alone is returned.
float name_width(const std::vector<const Row*>& rows, bool left_side, float side) {
    float widest = 0;
    bool any = false;
    for (const Row* r : rows) {
        const std::optional<Side>& s = left_side ? r->left : r->right;
        if (!s) continue;
        any = true;
        const std::string t = platform::fold_symbols(s->name);
        widest = std::max(widest, ImGui::CalcTextSize(t.c_str()).x);
    }
    if (!any) return 12;
    return std::min(widest, side * 0.5f) + 12;
}

// Both numbers cover all rows, including those the filter hides. Twelve rows with three differing
// read "Columns  12  ·  3 different"; the second part is dropped when nothing differs.
std::string section_heading(std::string_view title, const std::vector<Row>& rows) {
    const auto k = static_cast<std::uint64_t>(std::ranges::count_if(rows, [](const Row& r) { return r.diff != Diff::Same; }));
    std::string out = std::string(title) + "  " + mock_data::group_digits(rows.size());
    if (k > 0) out += "  \u00b7  " + mock_data::group_digits(k) + " different";
    return out;
}

std::string differences_text(std::size_t n) {
    if (n == 0) return "\u2714 Identical structure";
    return mock_data::group_digits(n) + (n == 1 ? " difference" : " differences");
}

std::string CompareWindow::title() const {
    return "Compare Structure \u2014 " + left.table.name + " \u2194 " + right.table.name;
}

// Returns an action only in the frame of the click. The labels come first, so they stay visible
// during loading and after a failure.
std::optional<CompareAction> CompareWindow::contents(const SideState& l, const SideState& r) {
    std::optional<CompareAction> out;
    const float w = side_width(ImGui::GetContentRegionAvail().x);

    // The 20 wide Dummy and the spacing of 8 mirror the table in section, with its marker column
    // of 20 and cell padding of 4 on each side of a boundary, so the labels stand above their
    // columns.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ImGui::GetStyle().ItemSpacing.y));
    ImGui::Dummy(ImVec2(20, ImGui::GetFrameHeight()));
    for (const TableRef* t : {&left, &right}) {
        ImGui::SameLine();
        fixed_text(t->label, w, strong());
        tip(t->label);
    }
    ImGui::PopStyleVar();

    const auto* ld = std::get_if<Loaded>(&l);
    const auto* rd = std::get_if<Loaded>(&r);
    // Checked before loading, so one failed side shows its error even while the other is still on
    // its way.
    if (auto message = failure(l, r)) {
        if (failure_lines(*message)) out = CompareAction::Reload;
        return out;
    }
    // A Loaded state without details also counts as loading; past this point both pointers can be
    // dereferenced.
    if (!ld || !rd || !ld->details || !rd->details) {
        loading_line("Loading table structure\u2026");
        return out;
    }

    const Comparison c = compare(*ld->details, *rd->details);
    const std::size_t n = c.differences();
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::AlignTextToFramePadding();
    text(differences_text(n), rgb(n == 0 ? kSame : kChanged));
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    ImGui::Checkbox("Only differences", &only_differences);
    const std::string_view refresh = "\u27f3 Refresh";
    // Aligns the button to the right by taking its own width off the content's right edge.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - button_width(refresh)));
    if (button(refresh)) out = CompareAction::Reload;
    ImGui::Separator();

    // The child takes the remaining space and scrolls by itself, so labels and toolbar stay in
    // place. EndChild is due whatever BeginChild returned.
    ImGui::BeginChild("compare_sections", ImVec2(0, 0));
    section("Columns", c.columns, only_differences, w);
    section("Indexes", c.indexes, only_differences, w);
    section("Keys", c.keys, only_differences, w);
    ImGui::EndChild();
    return out;
}

native_window::WindowOutput<std::optional<CompareAction>> CompareWindow::show(std::vector<menu::Command>& edits,
                                                                              const SideState& l, const SideState& r) {
    // The action from contents comes back inside the WindowOutput.
    return native_window::show("compare_window", title(), {960, 640}, edits, [&] { return contents(l, r); });
}

}  // namespace compare
