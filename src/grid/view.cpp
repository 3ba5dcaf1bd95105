// The result grid's table: our own, drawn with draw lists and virtualised on
// both axes (the toolkit's tables stop at 64 columns and a transposed result
// needs one column per row). Only the visible rows and columns are laid out,
// so a frame costs the same for a hundred rows or a million.
#include "grid/view.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <tuple>

#include "grid/cells.h"
#include "grid/copy.h"
#include "grid/grid_menu.h"
#include "grid/keys.h"
#include "grid/value_view.h"
#include "menu.h"
#include "platform/clipboard.h"
#include "platform/fonts.h"
#include "settings.h"

namespace grid {

namespace {

// Draws the result grid and turns mouse and keyboard input into changes of GridState and one
// GridAction for the caller. In a frame, show brings the row order up to date, draws the bars
// above the table, handles keys, settles fonts and widths, has a Table draw itself, and then
// applies what the table asked for. Cells on screen are addressed by display position; row_order
// and visible_columns turn these into result indices, by which edits, added and deleted rows are
// kept. Transposing swaps the screen axes, not the meaning of a position. The open inline editor
// is moved out of GridState while drawing and is lost unless it's put back afterwards.
constexpr ImU32 kRed = IM_COL32(220, 80, 70, 255);
constexpr ImU32 kGreen = IM_COL32(70, 170, 90, 255);
constexpr float kMinColumn = 36.0f;
constexpr float kCellPad = 4.0f;

// A premultiplied tint as the toolkit's straight-alpha colour.
ImU32 straight(Rgba c) {
    // A fully transparent colour has nothing to divide by, so it's returned as 0.
    if (c[3] == 0) return 0;
    // Undoes the multiplication by alpha, rounding to nearest: a channel of 50 at alpha 100
    // becomes (50 * 255 + 50) / 100 = 128. The limit of 255 catches a channel larger than its
    // alpha.
    auto ch = [&](std::uint8_t v) { return static_cast<ImU32>(std::min(255, (v * 255 + c[3] / 2) / c[3])); };
    return IM_COL32(ch(c[0]), ch(c[1]), ch(c[2]), c[3]);
}

bool pressed(ImGuiKey key, bool repeat = true) {
    int i = ImGui::GetKeyIndex(key);
    // The index is negative for a key the window backend hasn't mapped, and must not reach
    // IsKeyPressed.
    return i >= 0 && ImGui::IsKeyPressed(i, repeat);
}

// Keys the toolkit has no name for, by their slot: the window backend's
// (GLFW's) key codes.
constexpr int kKeyN = 'N';
constexpr int kKeyF2 = 291;
bool pressed_slot(int slot) { return ImGui::IsKeyPressed(slot, false); }

// Keeps a press from reaching widgets drawn later in the frame.
void consume(ImGuiKey key) {
    int i = ImGui::GetKeyIndex(key);
    ImGuiIO& io = ImGui::GetIO();
    // The toolkit treats a down time of exactly 0 as a fresh press. Making it slightly larger
    // hides the press from later checks in this frame while the key still counts as held.
    if (i >= 0 && io.KeysDownDuration[i] == 0.0f) io.KeysDownDuration[i] = 1e-6f;
}

bool command_held() {
    const ImGuiIO& io = ImGui::GetIO();
    return io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl;
}

// A paste that holds more than one cell: a tab or a line feed before its
// trailing line ends.
bool multi_cell(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // "42\r\n" is one cell, since its line end has been stripped, while "1\t2" and "1\n2" are
    // several. A trailing tab isn't stripped, so "1\t" counts as several too.
    return text.find_first_of("\t\n") != std::string_view::npos;
}

// The reverse of Table::result_cell, by a linear search. It gives nothing when the row isn't in
// the row order or the column is filtered away, and callers must handle that.
std::optional<Position> display_position(const GridState& g, std::size_t row, std::size_t column) {
    auto rp = std::find(g.row_order.begin(), g.row_order.end(), row);
    auto cp = std::find(g.visible_columns.begin(), g.visible_columns.end(), column);
    if (rp == g.row_order.end() || cp == g.visible_columns.end()) return std::nullopt;
    return Position{static_cast<std::size_t>(rp - g.row_order.begin()),
                    static_cast<std::size_t>(cp - g.visible_columns.begin())};
}

ImU32 rgb(const settings::Rgb& c) { return IM_COL32(c[0], c[1], c[2], 255); }

std::optional<ImU32> value_colour(const settings::DataSettings& data, db::ValueKind kind, bool dark) {
    const settings::TypeColor* t = nullptr;
    switch (kind) {
        case db::ValueKind::Text: t = &data.strings; break;
        case db::ValueKind::Integer:
        case db::ValueKind::Float: t = &data.numbers; break;
        case db::ValueKind::Boolean: t = &data.booleans; break;
        case db::ValueKind::DateTime: t = &data.dates; break;
        default: break;
    }
    // Without a value the caller falls back to the normal text colour; that covers kinds with no
    // setting and settings that are switched off.
    if (!t || !t->enabled) return std::nullopt;
    return rgb(dark ? t->dark : t->light);
}

// Per-frame values shared by the header, the body and the cells.
struct Look {
    ImFont* body = nullptr;
    float body_size = 0;
    ImFont* mono = nullptr;
    float mono_size = 0;
    ImFont* bold = nullptr;  // none: the body font drawn twice
    float row_h = 0;
    float header_h = 0;
    float digit = 0;
    ImU32 text = 0;
    ImU32 weak = 0;
    bool dark = true;
    Tints tints{};
    ImU32 selection = 0;
    ImU32 cursor = 0;
};

struct Label {
    // Only a view: the string behind it must live until draw_label returns.
    std::string_view text;
    ImFont* font = nullptr;
    float size = 0;
    ImU32 colour = 0;
    bool right = false;
    bool strike = false;
    bool bold = false;
};

// One line of text in a cell, cut with "…" at the cell's edge.
void draw_label(ImDrawList* dl, const ImRect& cell, const Label& l) {
    const float avail = cell.GetWidth() - 2 * kCellPad;
    if (avail <= 0) return;
    const char* b = l.text.data();
    const char* e = b + l.text.size();
    float w = l.font->CalcTextSizeA(l.size, FLT_MAX, 0, b, e).x;
    std::string cut;
    if (w > avail) {
        static const char* dots = "\xE2\x80\xA6";
        float dw = l.font->CalcTextSizeA(l.size, FLT_MAX, 0, dots).x;
        const char* stop = e;
        // Asks how much of the text fits beside the dots; stop receives the end of the part that
        // does. With 50 pixels available and dots 8 wide, the text gets 42.
        l.font->CalcTextSizeA(l.size, std::max(0.0f, avail - dw), 0, b, e, &stop);
        cut.assign(b, stop);
        cut += dots;
        b = cut.data();
        e = b + cut.size();
        // The shortened text is measured again because right alignment and the strike line both
        // depend on its real width.
        w = l.font->CalcTextSizeA(l.size, FLT_MAX, 0, b, e).x;
    }
    float x = l.right ? cell.Max.x - kCellPad - w : cell.Min.x + kCellPad;
    float y = cell.Min.y + (cell.GetHeight() - l.size) * 0.5f;
    ImVec4 clip(cell.Min.x, cell.Min.y, cell.Max.x, cell.Max.y);
    dl->AddText(l.font, l.size, ImVec2(x, y), l.colour, b, e, 0, &clip);
    // Stands in for a bold font by drawing the text a second time, 0.7 pixels to the right.
    if (l.bold) dl->AddText(l.font, l.size, ImVec2(x + 0.7f, y), l.colour, b, e, 0, &clip);
    if (l.strike) {
        float sy = std::floor(y + l.size * 0.55f) + 0.5f;
        dl->AddLine(ImVec2(x, sy), ImVec2(std::min(x + w, cell.Max.x), sy), l.colour, 1.0f);
    }
}

// What the table asks for while it is drawn, applied after it.
struct Requests {
    // Keep leaves the inline editor open for the next frame, Commit stages its text, and Cancel
    // drops it.
    enum class Editor : std::uint8_t { Keep, Commit, Cancel } editor = Editor::Keep;
    std::optional<std::tuple<std::size_t, std::size_t, bool>> tab;  // row, column, forward
    // The cells in these requests are result indices, not display positions, so they can be staged
    // directly.
    std::optional<std::pair<std::size_t, std::size_t>> stage_null;
    std::optional<std::pair<std::size_t, std::size_t>> revert;
    std::optional<std::pair<std::size_t, std::size_t>> start_edit;
    bool focus_grid = false;
    std::optional<std::size_t> sort_by;
};

std::uint64_t table_key(const GridState& g, const settings::DataSettings& data) {
    // Packs what identifies a table layout into one number, with the generation above the three
    // low bits. Generation 5 with column_order 1, no primary key first and transposed gives 40 + 4
    // + 0 + 1 = 45. A different key makes settle_widths start again and forget widths the user
    // dragged.
    return g.generation * 8 + static_cast<std::uint64_t>(data.column_order) * 4 +
           static_cast<std::uint64_t>(data.primary_key_first) * 2 + static_cast<std::uint64_t>(g.transposed);
}

float transposed_width(const db::ResultSet& result, std::size_t row, float digit) {
    float w = digit * static_cast<float>(row_width(result.rows, row)) + 16.0f;
    // The width is held between 60 pixels and 40 digits, or 60 if that's larger. With 7-pixel
    // digits, 10 characters give 70 + 16 = 86, 2 characters give 30 and are raised to 60, and 100
    // characters give 716 and are cut to 280.
    w = std::min(std::max(w, 60.0f), std::max(40.0f * digit, 60.0f));
    return std::max(w, kMinColumn);
}

// The widths the table starts with, for a new table identity; rows added
// since get theirs when first drawn.
void settle_widths(GridState& g, const db::ResultSet& result, const settings::DataSettings& data, const Look& look) {
    std::uint64_t key = table_key(g, data);
    if (key != g.table_key) {
        g.table_key = key;
        g.table_widths.clear();
        // The meaning of table_widths depends on the layout. Transposed, slot 0 is the column of
        // names and slot r + 1 belongs to result row r; otherwise slot c belongs to result column
        // c. Both go by result index, so sorting or filtering doesn't move a width to another row
        // or column.
        if (g.transposed) {
            std::size_t longest = 0;
            for (std::size_t c : g.visible_columns) longest = std::max(longest, char_count(result.columns[c]));
            g.table_widths.push_back(std::max(60.0f, static_cast<float>(longest + 4) * look.digit));
        } else {
            for (std::size_t c = 0; c < result.columns.size(); ++c) {
                float w = g.widths && c < g.widths->size() ? (*g.widths)[c] : 80.0f;
                g.table_widths.push_back(std::max(w, kMinColumn));
            }
        }
    }
    if (g.transposed) {
        // The loop adds what is missing up to one slot per row plus the name column. With one slot
        // present, size() - 1 is 0, so the next width is measured from result row 0.
        while (g.table_widths.size() < result.row_count() + 1)
            g.table_widths.push_back(transposed_width(result, g.table_widths.size() - 1, look.digit));
    } else {
        while (g.table_widths.size() < result.columns.size()) g.table_widths.push_back(80.0f);
    }
}

// Lives for one frame and borrows what it's given. draw must fill x_, inner_, body_top_ and the
// scroll offsets before the coordinate helpers are used. Table columns count from 0, the
// row-number or name column, so data starts at table column 1. Edits that come from the table go
// into Requests, so the maps being read for drawing aren't changed by them halfway through.
class Table {
public:
    Table(const db::ResultSet& result, GridState& g, const settings::DataSettings& data, const Look& look,
          Requests& req, GridAction& action, std::optional<InlineEdit>& editing)
        : result_(result), g_(g), data_(data), look_(look), req_(req), action_(action), editing_(editing) {}

    void draw(bool reveal);

private:
    // Table column `tc` (0: the row-number or header column) and line.
    std::size_t lines() const { return g_.transposed ? g_.visible_columns.size() : g_.row_order.size(); }
    std::size_t data_columns() const { return g_.transposed ? g_.row_order.size() : g_.visible_columns.size(); }
    // Returns a reference so that a resize drag can write to it. Table column 0 is valid only when
    // transposed; in the normal layout the row-number column has no slot, and tc - 1 would wrap
    // around.
    float& width_of(std::size_t tc) {
        if (g_.transposed) return g_.table_widths[tc == 0 ? 0 : g_.row_order[tc - 1] + 1];
        return g_.table_widths[g_.visible_columns[tc - 1]];
    }
    Position position(std::size_t line, std::size_t tc) const {
        return g_.transposed ? Position{tc - 1, line} : Position{line, tc - 1};
    }
    std::pair<std::size_t, std::size_t> result_cell(Position p) const {
        return {g_.row_order[p.first], g_.visible_columns[p.second]};
    }
    // Also valid for the table column after the last, where it gives the right edge of the table.
    float col_x(std::size_t tc) const { return inner_.Min.x + (x_[tc] - scroll_x_); }
    // The product is computed in double before the scroll offset is taken off. A million rows of
    // 20 pixels reach 20,000,000, beyond 16,777,216, from where a float can't hold each whole
    // number, and far rows would be drawn out of place.
    float line_y(std::size_t line) const {
        return body_top_ + static_cast<float>(static_cast<double>(line) * look_.row_h - scroll_y_);
    }
    // Finds the last left edge at or before x. With edges 0, 40, 120 and a total of 200, an offset
    // of 39 gives 0, 40 gives 1, and 250 gives 3, one past the last column. Callers have to limit
    // or reject that result.
    std::size_t column_at(float x) const {
        float cx = x - inner_.Min.x + scroll_x_;
        auto it = std::upper_bound(x_.begin(), x_.end(), cx);
        return it == x_.begin() ? 0 : static_cast<std::size_t>(it - x_.begin()) - 1;
    }

    void header_label(ImDrawList* dl, const ImRect& r, std::size_t column, bool hovered);
    void header_cell_input(std::size_t column, bool with_menu);
    void row_number(ImDrawList* dl, const ImRect& r, std::size_t rp);
    void data_cell(ImDrawList* dl, const ImRect& r, Position p);
    void inline_editor();
    void cell_menu();
    void header_menu();

    const db::ResultSet& result_;
    GridState& g_;
    const settings::DataSettings& data_;
    const Look& look_;
    Requests& req_;
    GridAction& action_;
    std::optional<InlineEdit>& editing_;

    std::vector<float> x_;  // left edge of each table column, then the total width
    ImRect inner_;
    float body_top_ = 0;
    float scroll_x_ = 0;
    double scroll_y_ = 0;
};

void Table::header_label(ImDrawList* dl, const ImRect& r, std::size_t column, bool hovered) {
    std::string text = platform::fold_symbols(header_text(result_, column));
    if (g_.sort && g_.sort->column == column)
        text += g_.sort->direction == SortDirection::Ascending ? " \u25B2" : " \u25BC";
    ImFont* font = look_.bold ? look_.bold : look_.body;
    // When there is no bold font, the last flag makes draw_label imitate one.
    draw_label(dl, r, Label{text, font, look_.body_size, look_.text, false, false, look_.bold == nullptr});
    if (hovered) dl->AddRect(r.Min, r.Max, ImGui::GetColorU32(ImGuiCol_HeaderHovered));
}

void Table::header_cell_input(std::size_t column, bool with_menu) {
    ImGui::SetTooltip("%s\nClick to sort", result_.columns[column].c_str());
    // The sort is only noted here and done at the end of show, because the table is still reading
    // the row order.
    if (ImGui::IsMouseClicked(0)) req_.sort_by = column;
    if (with_menu && ImGui::IsMouseClicked(1)) {
        g_.menu_column = column;
        menu::open_at_pointer("header_menu");
    }
}

void Table::row_number(ImDrawList* dl, const ImRect& r, std::size_t rp) {
    // This is the place in the current order, not the result row, so the numbers run from 1
    // downwards however the rows are sorted.
    std::string n = std::to_string(rp + 1);
    std::size_t row = g_.row_order[rp];
    ImU32 colour = g_.added.contains(row) ? kGreen : g_.deleted.contains(row) ? kRed : look_.weak;
    draw_label(dl, r, Label{n, look_.mono, look_.mono_size, colour, false, g_.deleted.contains(row), false});
}

// The layers are painted from the bottom up: deleted or added row, staged edit, search match,
// selection, cursor frame, then the text. Moving one changes which state stays visible when
// several apply to the same cell.
void Table::data_cell(ImDrawList* dl, const ImRect& r, Position p) {
    auto [row, column] = result_cell(p);
    const bool added = g_.added.contains(row);
    const bool deleted = g_.deleted.contains(row);
    auto staged = g_.edits.find({row, column});
    const bool has_staged = staged != g_.edits.end();
    if (deleted) dl->AddRectFilled(r.Min, r.Max, straight(look_.tints.deleted));
    else if (added) dl->AddRectFilled(r.Min, r.Max, straight(look_.tints.added));
    // Cells of an added row keep the row's own tint even when they have staged values.
    if (has_staged && !added) dl->AddRectFilled(r.Min, r.Max, straight(look_.tints.staged));
    if (!g_.find.matches.empty() && g_.find.is_match(p)) dl->AddRectFilled(r.Min, r.Max, straight(look_.tints.match));
    if (g_.anchor && g_.cursor) {
        // The cursor may lie above or left of the anchor, so both ranges are put in order before
        // the test.
        auto [r0, r1] = std::minmax(g_.anchor->first, g_.cursor->first);
        auto [c0, c1] = std::minmax(g_.anchor->second, g_.cursor->second);
        if (p.first >= r0 && p.first <= r1 && p.second >= c0 && p.second <= c1)
            dl->AddRectFilled(r.Min, r.Max, look_.selection);
    }
    if (g_.cursor && *g_.cursor == p)
        dl->AddRect(ImVec2(r.Min.x + 1, r.Min.y + 1), ImVec2(r.Max.x - 1, r.Max.y - 1), look_.cursor, 2.0f, 0, 1.5f);
    if (editing_ && editing_->row == row && editing_->column == column) return;  // the editor is drawn there

    // kinds may be shorter than the list of columns; a column without one is drawn as Other,
    // left-aligned and in the normal colour.
    db::ValueKind kind = column < result_.kinds.size() ? result_.kinds[column] : db::ValueKind::Other;
    const bool right = data_.right_align_numbers && (kind == db::ValueKind::Integer || kind == db::ValueKind::Float);
    // A cell of a new row that nobody has filled in is different from one staged as NULL: the
    // first shows "<default>", the second falls through to "<null>".
    if (added && !has_staged) {
        draw_label(dl, r, Label{"<default>", look_.body, look_.body_size, look_.weak, false, false, false});
        return;
    }
    // An edit with no value means a staged NULL. It must not fall back to the stored value, or
    // setting NULL would seem to have no effect.
    std::optional<std::string_view> v = has_staged ? (staged->second ? std::optional<std::string_view>(*staged->second)
                                                                     : std::nullopt)
                                                   : result_.cell(row, column);
    if (!v) {
        draw_label(dl, r, Label{"<null>", look_.body, look_.body_size, look_.weak, right, deleted, false});
        return;
    }
    std::string text = label_text(kind, *v);
    ImU32 colour = value_colour(data_, kind, look_.dark).value_or(look_.text);
    draw_label(dl, r, Label{text, look_.mono, look_.mono_size, colour, right, deleted, false});
}

void Table::inline_editor() {
    auto pos = display_position(g_, editing_->row, editing_->column);
    // While a filter hides the cell, nothing is drawn and the request stays at Keep, so the open
    // edit and its text survive until the cell is visible again.
    if (!pos) return;
    std::size_t line = g_.transposed ? pos->second : pos->first;
    std::size_t tc = (g_.transposed ? pos->first : pos->second) + 1;
    ImVec2 at(col_x(tc), line_y(line));
    float w = x_[tc + 1] - x_[tc];
    ImGui::SetCursorScreenPos(at);
    ImGui::PushFont(look_.mono);
    // The vertical padding makes the input exactly as high as the row: a 13-pixel font in a
    // 23-pixel row gets 5 pixels above and below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(kCellPad - 1, std::max(0.0f, (look_.row_h - ImGui::GetFontSize()) * 0.5f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
    // Focus is requested once, just before the input it's meant for. Repeating it in later frames
    // would pull the keyboard back to the cell.
    if (editing_->focus) {
        ImGui::SetKeyboardFocusHere();
        editing_->focus = false;
    }
    ImGui::SetNextItemWidth(w);
    // The cell is part of the id, so moving to another cell makes a new input instead of carrying
    // over the toolkit's editing state from the last one.
    std::string id = "##inline_" + std::to_string(editing_->row) + "_" + std::to_string(editing_->column);
    // Claiming Tab keeps the toolkit's focus from moving on: Tab commits
    // and opens the next editable cell instead.
    auto no_completion = [](ImGuiInputTextCallbackData*) { return 0; };
    ImGui::InputText(id.c_str(), &editing_->text, ImGuiInputTextFlags_CallbackCompletion, no_completion);
    // Leaving the input commits, unless Escape was what ended it. If Tab has already chosen Commit
    // in show, that choice stands.
    if (ImGui::IsItemDeactivated() && req_.editor == Requests::Editor::Keep)
        req_.editor = pressed(ImGuiKey_Escape, false) ? Requests::Editor::Cancel : Requests::Editor::Commit;
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
}

void Table::cell_menu() {
    if (!ImGui::BeginPopup("cell_menu")) {
        g_.menu_cell.reset();
        return;
    }
    // The order or the visible columns can change while the menu is open, so the remembered
    // position is checked before it's used as an index.
    if (!g_.menu_cell || g_.menu_cell->first >= g_.row_order.size() ||
        g_.menu_cell->second >= g_.visible_columns.size()) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const Position p = *g_.menu_cell;
    auto [row, column] = result_cell(p);
    // The grid:: prefix is required, since the plain name would find this member function instead
    // of the one that builds the entries.
    for (const CellMenuEntry& e : grid::cell_menu(result_, g_, g_.visible_columns, p)) {
        if (!e.command) {
            ImGui::Separator();
            continue;
        }
        if (!e.item.show()) continue;
        // Commands on a single cell's value become requests applied after the table, copies go to
        // the clipboard at once, and the rest becomes the frame's action, replacing one set
        // earlier.
        switch (*e.command) {
            case CellCommand::Copy:
                if (auto t = g_.copy_text(result_, g_.visible_columns, CopyFormat::Selection))
                    platform::set_clipboard_text(std::move(*t));
                break;
            case CellCommand::Paste:
                if (auto t = menu::clipboard_text()) action_ = {GridAction::Paste{std::move(*t)}};
                break;
            case CellCommand::CopyRow:
                platform::set_clipboard_text(row_tsv(result_, g_, g_.visible_columns, row));
                break;
            case CellCommand::Edit: req_.start_edit = {row, column}; break;
            case CellCommand::SetNull: req_.stage_null = {row, column}; break;
            case CellCommand::RevertCell: req_.revert = {row, column}; break;
            case CellCommand::AddRow: action_ = {GridAction::AddRow{}}; break;
            // Deletes the selected rows, which may be more than the one that was clicked.
            case CellCommand::DeleteRows: action_ = {GridAction::DeleteRows{g_.selected_rows()}}; break;
            case CellCommand::CopyAllTsv:
                if (auto t = g_.copy_text(result_, g_.visible_columns, CopyFormat::Tsv))
                    platform::set_clipboard_text(std::move(*t));
                break;
            case CellCommand::CopyAllCsv:
                if (auto t = g_.copy_text(result_, g_.visible_columns, CopyFormat::Csv))
                    platform::set_clipboard_text(std::move(*t));
                break;
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void Table::header_menu() {
    if (!ImGui::BeginPopup("header_menu")) {
        g_.menu_column.reset();
        return;
    }
    // menu_column is a result index, so it's checked against the result's columns rather than the
    // visible ones.
    if (g_.menu_column && *g_.menu_column < result_.columns.size() &&
        menu::Item::make("", "Copy Column Name").show()) {
        ImGui::SetClipboardText(result_.columns[*g_.menu_column].c_str());
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void Table::draw(bool reveal) {
    const std::size_t nlines = lines();
    const std::size_t ncols = data_columns();
    // One entry for column 0, one for each data column and one for the total. Widths of 40, 80 and
    // 80 give 0, 40, 120, 200, so column tc spans x_[tc] to x_[tc + 1].
    x_.assign(ncols + 2, 0.0f);
    x_[1] = g_.transposed ? width_of(0) : row_number_width(result_.row_count(), look_.digit);
    for (std::size_t tc = 1; tc <= ncols; ++tc) x_[tc + 1] = x_[tc] + width_of(tc);
    const float total_w = x_.back();
    const double total_h = look_.header_h + static_cast<double>(nlines) * look_.row_h;

    // Must come before BeginChild. It gives the scrollbars their range, since the cells that are
    // drawn cover just the visible part.
    ImGui::SetNextWindowContentSize(ImVec2(total_w, static_cast<float>(total_h)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The toolkit keeps scroll positions by window id, so each combination of column order, key
    // placement and orientation has its own.
    std::string id = "table_" + std::to_string(static_cast<int>(data_.column_order)) +
                     (data_.primary_key_first ? "k" : "n") + (g_.transposed ? "t" : "r");
    ImGui::BeginChild(id.c_str(), ImVec2(0, 0), true,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = window->DrawList;
    inner_ = window->InnerClipRect;
    scroll_x_ = ImGui::GetScrollX();
    scroll_y_ = ImGui::GetScrollY();
    body_top_ = inner_.Min.y + look_.header_h;
    const float body_h = std::max(0.0f, inner_.Max.y - body_top_);
    const ImGuiIO& io = ImGui::GetIO();

    // Visible lines and columns.
    std::size_t first = std::min(nlines, static_cast<std::size_t>(std::max(0.0, scroll_y_ / look_.row_h)));
    std::size_t last = std::min(nlines, first + static_cast<std::size_t>(body_h / look_.row_h) + 2);
    std::size_t first_tc = column_at(inner_.Min.x);
    // Right of the table column_at gives one past the last column, so the result is limited to a
    // real one.
    std::size_t last_tc = std::min(ncols, column_at(inner_.Max.x));

    // Scroll the cursor cell into view.
    if (reveal && g_.cursor && g_.cursor->first < g_.row_order.size() &&
        g_.cursor->second < g_.visible_columns.size()) {
        std::size_t line = g_.transposed ? g_.cursor->second : g_.cursor->first;
        std::size_t tc = (g_.transposed ? g_.cursor->first : g_.cursor->second) + 1;
        double top = static_cast<double>(line) * look_.row_h;
        // A new scroll position takes effect in the next frame; this one is still drawn at the old
        // offset, in step with scroll_y_.
        if (top < scroll_y_) ImGui::SetScrollY(static_cast<float>(top));
        else if (top + look_.row_h > scroll_y_ + body_h) ImGui::SetScrollY(static_cast<float>(top + look_.row_h - body_h));
        // Horizontally, a column wider than the view is aligned at its left edge: the smaller of
        // the two offsets wins, so the start of the value is what shows.
        float inner_w = inner_.GetWidth();
        if (x_[tc] < scroll_x_) ImGui::SetScrollX(x_[tc]);
        else if (x_[tc + 1] > scroll_x_ + inner_w) ImGui::SetScrollX(std::min(x_[tc], x_[tc + 1] - inner_w));
    }

    // Widgets first (column resizing, the inline editor), in their own
    // draw channel above the cells; the header goes on top of everything.
    dl->ChannelsSplit(3);
    dl->ChannelsSetCurrent(1);
    bool resizing = false;
    // In the normal layout column 0 gets no handle, because its width is computed from the row
    // count in each frame. Transposed, it holds the names and can be resized.
    for (std::size_t tc = g_.transposed ? first_tc : std::max<std::size_t>(first_tc, 1); tc <= last_tc; ++tc) {
        float edge = col_x(tc + 1);
        // The handle is 6 pixels wide and centred on the column's right edge.
        ImGui::SetCursorScreenPos(ImVec2(edge - 3, inner_.Min.y));
        // The id is the column's slot in table_widths rather than its place on screen, so a drag
        // stays with the same row or column.
        std::size_t key = g_.transposed ? (tc == 0 ? 0 : g_.row_order[tc - 1] + 1) : g_.visible_columns[tc - 1];
        ImGui::PushID(static_cast<int>(key));
        ImGui::InvisibleButton("##resize", ImVec2(6, look_.header_h));
        ImGui::PopID();
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (ImGui::IsItemActive()) {
            resizing = true;
            float& w = width_of(tc);
            // x_ has already been computed, so the new width shows from the next frame.
            w = std::max(kMinColumn, w + io.MouseDelta.x);
        }
    }
    if (editing_) {
        // Keeps an editor on a partly scrolled row from being drawn over the header.
        ImGui::PushClipRect(ImVec2(inner_.Min.x, body_top_), inner_.Max, true);
        inline_editor();
        ImGui::PopClipRect();
    }

    // Where the pointer is.
    const ImVec2 mouse = io.MousePos;
    // Resize handles and the inline editor are submitted before this test, so a pointer on one of
    // them doesn't also select, sort or open a menu in the grid underneath.
    const bool over = ImGui::IsWindowHovered() && inner_.Contains(mouse) && !resizing && !ImGui::IsAnyItemHovered() &&
                      !ImGui::IsAnyItemActive();
    std::optional<std::size_t> hover_tc, hover_line;
    bool hover_header = false;
    if (over) {
        std::size_t tc = column_at(mouse.x);
        if (tc <= ncols) hover_tc = tc;
        hover_header = mouse.y < body_top_;
        if (!hover_header) {
            // The reverse of line_y. Below the last row the result is out of range and no line is
            // hovered.
            auto line = static_cast<std::size_t>((mouse.y - body_top_ + scroll_y_) / look_.row_h);
            if (line < nlines) hover_line = line;
        }
    }
    std::optional<Position> hover_cell;
    if (hover_tc && *hover_tc >= 1 && hover_line) hover_cell = position(*hover_line, *hover_tc);

    // The body.
    dl->ChannelsSetCurrent(0);
    ImGui::PushClipRect(ImVec2(inner_.Min.x, body_top_), inner_.Max, true);
    const ImU32 stripe = ImGui::GetColorU32(ImGuiCol_TableRowBgAlt);
    const ImU32 hover_bg = ImGui::GetColorU32(ImGuiCol_HeaderHovered, 0.25f);
    const ImU32 line_col = ImGui::GetColorU32(ImGuiCol_TableBorderLight);
    // Backgrounds end at the last column when the table is narrower than its window.
    const float right = std::min(inner_.Max.x, col_x(ncols + 1));
    for (std::size_t line = first; line < last; ++line) {
        float y = line_y(line);
        ImRect row_rect(ImVec2(inner_.Min.x, y), ImVec2(right, y + look_.row_h));
        // The stripe follows the line's index, not its place on screen, so it moves with the row
        // while scrolling.
        if (line % 2 == 1) dl->AddRectFilled(row_rect.Min, row_rect.Max, stripe);
        if (hover_line && *hover_line == line) dl->AddRectFilled(row_rect.Min, row_rect.Max, hover_bg);
        for (std::size_t tc = first_tc; tc <= last_tc; ++tc) {
            ImRect r(ImVec2(col_x(tc), y), ImVec2(col_x(tc + 1), y + look_.row_h));
            if (tc == 0) {
                if (g_.transposed) {
                    std::size_t column = g_.visible_columns[line];
                    header_label(dl, r, column, hover_tc == 0u && hover_line == line);
                } else {
                    row_number(dl, r, line);
                }
            } else {
                data_cell(dl, r, position(line, tc));
            }
        }
    }
    // The column lines stop at the last row if the rows don't fill the body.
    for (std::size_t tc = first_tc; tc <= last_tc; ++tc) {
        float x = col_x(tc + 1) - 0.5f;
        dl->AddLine(ImVec2(x, body_top_), ImVec2(x, std::min(inner_.Max.y, line_y(nlines))), line_col);
    }
    ImGui::PopClipRect();

    // The header row, sticky at the top.
    dl->ChannelsSetCurrent(2);
    ImGui::PushClipRect(inner_.Min, inner_.Max, true);
    dl->AddRectFilled(inner_.Min, ImVec2(right, body_top_), ImGui::GetColorU32(ImGuiCol_TableHeaderBg));
    for (std::size_t tc = first_tc; tc <= last_tc; ++tc) {
        ImRect r(ImVec2(col_x(tc), inner_.Min.y), ImVec2(col_x(tc + 1), body_top_));
        if (tc == 0) {
            draw_label(dl, r, Label{g_.transposed ? "Column" : "#", look_.body, look_.body_size, look_.weak});
        } else if (g_.transposed) {
            std::string n = std::to_string(tc);
            draw_label(dl, r, Label{n, look_.mono, look_.mono_size, look_.weak});
        } else {
            header_label(dl, r, g_.visible_columns[tc - 1], hover_header && hover_tc == tc);
        }
        dl->AddLine(ImVec2(r.Max.x - 0.5f, r.Min.y), ImVec2(r.Max.x - 0.5f, r.Max.y), line_col);
    }
    dl->AddLine(ImVec2(inner_.Min.x, body_top_ - 0.5f), ImVec2(right, body_top_ - 0.5f),
                ImGui::GetColorU32(ImGuiCol_TableBorderStrong));
    ImGui::PopClipRect();
    dl->ChannelsMerge();

    // Pointer gestures.
    if (!ImGui::IsMouseDown(0)) g_.dragging = false;
    // While dragging, only the cursor follows the pointer and the anchor stays, which is what
    // stretches the selection. The frame of the click itself is left out, as it's handled further
    // down.
    if (g_.dragging && ImGui::IsMouseDown(0) && !ImGui::IsMouseClicked(0) && inner_.Contains(mouse) &&
        mouse.y >= body_top_) {
        std::size_t tc = column_at(mouse.x);
        auto line = static_cast<std::size_t>((mouse.y - body_top_ + scroll_y_) / look_.row_h);
        if (tc >= 1 && tc <= ncols && line < nlines) {
            Position p = position(line, tc);
            if (g_.cursor != p) g_.cursor = p;
        }
    }
    // Column names are in the top row normally and in column 0 when transposed, so the same input
    // handling is reached by two routes. Only the normal layout offers the context menu.
    if (hover_header && hover_tc && *hover_tc >= 1 && !g_.transposed) {
        header_cell_input(g_.visible_columns[*hover_tc - 1], true);
    } else if (g_.transposed && hover_tc == 0u && hover_line) {
        header_cell_input(g_.visible_columns[*hover_line], false);
    } else if (!g_.transposed && hover_tc == 0u && hover_line) {
        std::size_t row = g_.row_order[*hover_line];
        if (g_.added.contains(row)) ImGui::SetTooltip("A new row: Submit inserts it");
        else if (g_.deleted.contains(row)) ImGui::SetTooltip("Marked for deletion: Submit deletes it");
    } else if (hover_cell) {
        const Position p = *hover_cell;
        auto [row, column] = result_cell(p);
        if (ImGui::IsMouseClicked(0)) {
            if (!g_.dragging) {
                // A plain click starts a new selection; with Shift an existing anchor is kept, so
                // the selection extends to the clicked cell.
                if (!(io.KeyShift && g_.anchor)) g_.anchor = p;
                g_.cursor = p;
                g_.dragging = true;
            }
            req_.focus_grid = true;
        }
        if (ImGui::IsMouseClicked(1)) {
            req_.focus_grid = true;
            select_for_menu(g_, p);
            g_.menu_cell = p;
            menu::open_at_pointer("cell_menu");
        }
        if (ImGui::IsMouseDoubleClicked(0)) req_.start_edit = {row, column};
        if (!g_.dragging) {
            auto v = g_.current_value(result_, row, column);
            // The text is cut to 41 characters before counting, so hovering over a huge value
            // doesn't scan all of it. A value of exactly 40 characters gets no tooltip.
            if (v && char_count(first_chars(*v, 41)) > 40) {
                std::string tip(hover_text(*v));
                ImGui::SetTooltip("%s", tip.c_str());
            }
        }
    }
    cell_menu();
    header_menu();
    ImGui::EndChild();
}

}  // namespace

// The steps depend on their order. The row order and the visible columns must be settled before
// positions are used, keys come before drawing so their effect shows in the same frame, and
// requests are applied after the table has finished reading the state.
GridAction show(const db::ResultSet& result, GridState& g, const settings::DataSettings& data, const ViewStyle& style) {
    GridAction action;
    // 1. What background sorts and copies finished, then rows appended or
    // removed since the order was built.
    g.take_sorted(result);
    if (auto copied = g.take_copied()) platform::set_clipboard_text(std::move(*copied));
    // row_order is used to index the result's rows, so a difference in count has to be repaired
    // before anything below reads it.
    if (g.row_order.size() != result.row_count()) g.resort(result);
    // 2.
    if (result.columns.empty()) {
        ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), "Statement returned no columns");
        return action;
    }
    // The generation is part of the id, so focus and scroll state kept for one result isn't picked
    // up by the next.
    ImGui::PushID(("grid" + std::to_string(g.generation)).c_str());
    ImGuiStorage* store = ImGui::GetStateStorage();
    const ImGuiID focus_id = ImGui::GetID("grid_focus");
    ImGuiContext& ctx = *ImGui::GetCurrentContext();

    // 3-6. Edit bar, column order, find bar and the matches.
    if (auto a = edit_bar(result, g, true); !a.is_none()) action = std::move(a);
    // This order goes into the search bar, which hands back the columns that stay visible. They're
    // stored before update_matches runs, because matches are tested by display position.
    std::vector<std::size_t> order =
        column_order(result, data.column_order == settings::ColumnOrder::Alphabetical, data.primary_key_first);
    SearchBarOutcome bar = search_bar(g.find, g.column_filter, result, order);
    step_match(g, bar.step);
    set_visible_columns(g, std::move(bar.visible));
    update_matches(g, result);
    if (g.visible_columns.empty()) {
        ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), "No columns match the filter");
        ImGui::PopID();
        return action;
    }

    // Keyboard focus: another text field taking the keys takes it from the grid.
    if (ctx.ActiveId != 0 && ctx.ActiveId == ctx.InputTextState.ID) store->SetBool(focus_id, false);
    // The stored flag alone isn't enough: the grid also gives up the keys while another window has
    // the focus.
    const bool focused = store->GetBool(focus_id, false) &&
                         ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    const bool cmd = command_held();
    const bool rows_ok = rows_editable(result, g);

    // 7. Keys while the grid holds the focus.
    if (focused) {
        ImGui::CaptureKeyboardFromApp(true);
        Keys keys;
        // Without rows there's nothing to move to or copy, so keys stays empty, but pasting and
        // adding a row further down still work.
        if (!g.row_order.empty()) {
            // Ctrl is checked separately because on macOS the command key is a different one;
            // Enter with either of them isn't taken as a request to edit.
            keys.edit = !cmd && !ImGui::GetIO().KeyCtrl &&
                        (pressed(ImGuiKey_Enter, false) || pressed(ImGuiKey_KeyPadEnter, false) || pressed_slot(kKeyF2));
            struct MoveKey {
                ImGuiKey key;
                long rows, columns;
            };
            static constexpr MoveKey kMoves[] = {{ImGuiKey_UpArrow, -1, 0},  {ImGuiKey_DownArrow, 1, 0},
                                                 {ImGuiKey_LeftArrow, 0, -1}, {ImGuiKey_RightArrow, 0, 1},
                                                 {ImGuiKey_PageUp, -20, 0},  {ImGuiKey_PageDown, 20, 0}};
            if (!cmd) {
                for (const MoveKey& m : kMoves) {
                    if (!pressed(m.key)) continue;
                    keys.move = Move{m.rows, m.columns, ImGui::GetIO().KeyShift};
                    consume(m.key);
                }
                // The toolkit's own navigation would move its focus too.
                if (keys.move) ImGui::NavMoveRequestCancel();
            }
            keys.select_all = cmd && pressed(ImGuiKey_A, false);
            keys.clear = pressed(ImGuiKey_Escape, false);
            if (keys.clear) consume(ImGuiKey_Escape);
            keys.copy = cmd && pressed(ImGuiKey_C, false);
        }
        KeysOutcome out = apply_keys(g, result, g.visible_columns, keys);
        if (out.copied) platform::set_clipboard_text(std::move(*out.copied));
        // The action is taken over only for an edit key, so other keys don't wipe out one the edit
        // bar has just produced.
        if (keys.edit && g.cursor) action = std::move(out.action);
        // While a cell is being edited, these shortcuts belong to its text: deleting there must
        // not delete rows.
        if (!g.inline_edit) {
            if (cmd && pressed(ImGuiKey_V, false)) {
                consume(ImGuiKey_V);
                if (auto t = menu::clipboard_text()) action = {GridAction::Paste{std::move(*t)}};
            }
            if (rows_ok && cmd) {
                if (pressed_slot(kKeyN)) {
                    action = {GridAction::AddRow{}};
                } else if (pressed(ImGuiKey_Backspace, false) || pressed(ImGuiKey_Delete, false)) {
                    std::vector<std::size_t> rows = g.selected_rows();
                    if (!rows.empty()) action = {GridAction::DeleteRows{std::move(rows)}};
                }
            }
        }
    }

    Requests req;
    // 8. A paste of several cells while a cell is edited goes to the grid.
    if (g.inline_edit && cmd && pressed(ImGuiKey_V, false)) {
        auto text = menu::clipboard_text();
        if (text && multi_cell(*text)) {
            // This has to happen before the input is drawn, or it would paste the same text into
            // the cell as well. A single value isn't consumed and reaches the input normally.
            consume(ImGuiKey_V);
            if (auto pos = display_position(g, g.inline_edit->row, g.inline_edit->column)) {
                // The open edit is dropped without being staged, and the paste starts from its
                // cell.
                g.inline_edit.reset();
                g.anchor = g.cursor = *pos;
                action = {GridAction::Paste{std::move(*text)}};
                req.focus_grid = true;
            }  // else the cell is filtered away: the text is dropped
        }
    }

    // 9. A newly added row opens its first editable visible column.
    if (auto row = std::exchange(g.focus_row, std::nullopt)) {
        // focus_row has already been cleared, so this is tried once, even if the row isn't in the
        // order.
        auto rp = std::find(g.row_order.begin(), g.row_order.end(), *row);
        if (rp != g.row_order.end()) {
            for (std::size_t cp = 0; cp < g.visible_columns.size(); ++cp) {
                auto e = g.cell_editable(result, *row, g.visible_columns[cp]);
                // The answer is editable when it holds an edit target; the other columns are
                // skipped.
                if (!std::holds_alternative<std::shared_ptr<const db::EditTarget>>(e)) continue;
                g.anchor = g.cursor = Position{static_cast<std::size_t>(rp - g.row_order.begin()), cp};
                g.reveal_cursor = true;
                action = g.start_inline(result, *row, g.visible_columns[cp]);
                break;
            }
        }
    }

    // 10. Per-frame values and, once per result, the measured widths.
    Look look;
    look.body = ImGui::GetFont();
    look.body_size = ImGui::GetFontSize();
    look.mono = style.mono ? style.mono : look.body;
    look.mono_size = style.mono ? style.mono->FontSize : look.body_size;
    look.bold = style.bold;
    const ImGuiStyle& st = ImGui::GetStyle();
    // Rounded down to whole pixels. A 13-pixel font with a vertical frame padding of 3 gives 13 +
    // 4 + 6 = 23, and a header of 25.
    look.row_h = std::floor(look.mono_size + 4 + 2 * st.FramePadding.y);
    look.header_h = look.row_h + 2;
    look.digit = look.mono->CalcTextSizeA(look.mono_size, FLT_MAX, 0, "0").x;
    look.text = ImGui::GetColorU32(ImGuiCol_Text);
    look.weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    ImVec4 bg = st.Colors[ImGuiCol_WindowBg];
    // Unless the style says so itself, the background's weighted brightness decides: a grey of 0.1
    // gives 0.1, below 0.5, and so counts as dark.
    look.dark = style.dark.value_or(0.299f * bg.x + 0.587f * bg.y + 0.114f * bg.z < 0.5f);
    look.tints = tints(look.dark);
    {
        ImVec4 s = st.Colors[ImGuiCol_TextSelectedBg];
        float k = look.dark ? 0.55f : 0.35f;
        auto ch = [&](float v) { return static_cast<std::uint8_t>(std::min(255.0f, std::round(v * 255.0f * k))); };
        // The colour is multiplied by its alpha and then converted back, so the factor k changes
        // just the opacity. On a dark theme an alpha of 0.6 becomes 0.6 * 255 * 0.55, about 84,
        // and a full channel comes back as 255.
        look.selection = straight(Rgba{ch(s.x * s.w), ch(s.y * s.w), ch(s.z * s.w), ch(s.w)});
        look.cursor = ImGui::GetColorU32(ImGuiCol_NavHighlight);
    }
    if (!g.widths || g.widths_for != g.generation || g.widths->size() != result.columns.size()) {
        FitInput in;
        in.available_width = ImGui::GetContentRegionAvail().x;
        in.row_number_width = row_number_width(result.row_count(), look.digit);
        in.item_spacing_x = st.ItemSpacing.x;
        in.scrollbar_width = st.ScrollbarSize;
        in.digit_width = look.digit;
        // Measures with symbols folded, as header_label draws them; cell text is measured
        // unchanged in the other font. Measuring something other than what is drawn would give
        // widths that don't fit.
        Measure body = [&](std::string_view t) {
            std::string s = platform::fold_symbols(t);
            return look.body->CalcTextSizeA(look.body_size, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
        };
        Measure mono = [&](std::string_view t) {
            return look.mono->CalcTextSizeA(look.mono_size, FLT_MAX, 0, t.data(), t.data() + t.size()).x;
        };
        g.widths = fit_widths(result, body, mono, in);
        g.widths_for = g.generation;
        g.table_key = 0;  // the table starts from the new widths
    }
    settle_widths(g, result, data, look);

    // 11. The editor is taken out while the table is drawn; Tab commits and moves.
    std::optional<InlineEdit> editing = std::exchange(g.inline_edit, std::nullopt);
    // Tab is settled before the input is drawn, so the commit is already decided when the input
    // loses its focus. Shift reverses the direction.
    if (editing && pressed(ImGuiKey_Tab)) {
        consume(ImGuiKey_Tab);
        req.editor = Requests::Editor::Commit;
        req.tab = std::tuple{editing->row, editing->column, !ImGui::GetIO().KeyShift};
    }
    // Read this late because the keys and a newly added row may have just asked for it; taking it
    // clears it, so the user can scroll away afterwards.
    const bool reveal = std::exchange(g.reveal_cursor, false);

    // 12-18. The table.
    Table table(result, g, data, look, req, action, editing);
    table.draw(reveal);

    // 19. Requests, in order.
    if (editing) {
        if (req.editor == Requests::Editor::Keep) {
            g.inline_edit = std::move(editing);
        } else {
            if (req.editor == Requests::Editor::Commit) {
                // Opening a NULL cell and leaving it empty must not turn NULL into an empty
                // string, so nothing is staged then. If the cell already has a staged edit, the
                // empty text is staged.
                bool was_null = !result.cell(editing->row, editing->column) &&
                                !g.edits.contains({editing->row, editing->column});
                if (!(editing->text.empty() && was_null))
                    g.stage(result, editing->row, editing->column, std::move(editing->text));
            }
            if (!req.tab) req.focus_grid = true;
        }
    }
    if (req.tab) {
        auto [row, column, forward] = *req.tab;
        // The search gives a display position, which suits the selection directly but has to be
        // turned into result indices for the edit request.
        if (auto next = g.next_editable(result, row, column, forward)) {
            g.anchor = g.cursor = *next;
            g.reveal_cursor = true;
            req.start_edit = {g.row_order[next->first], g.visible_columns[next->second]};
        }
    }
    if (req.stage_null) g.stage(result, req.stage_null->first, req.stage_null->second, std::nullopt);
    if (req.revert) {
        auto [row, column] = *req.revert;
        // A new row has no stored value to return to, so its edit is removed and the cell shows
        // "<default>" again. For other rows the stored value is staged.
        if (g.added.contains(row)) {
            if (!g.saving) g.edits.erase({row, column});
        } else {
            auto v = result.cell(row, column);
            g.stage(result, row, column, v ? std::optional<std::string>(*v) : std::nullopt);
        }
    }
    // Opening an editor takes precedence over focusing the grid: a double click asks for both, and
    // the keys must go to the editor.
    if (req.start_edit) {
        action = g.start_inline(result, req.start_edit->first, req.start_edit->second);
    } else if (req.focus_grid) {
        store->SetBool(focus_id, true);
    }
    // Sorting comes last because the requests above still look up rows through the order that was
    // drawn.
    if (req.sort_by) g.sort_by(result, *req.sort_by);

    // A click anywhere else takes the focus away.
    if ((ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1)) && !req.focus_grid && !req.start_edit &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
        if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) store->SetBool(focus_id, false);
    ImGui::PopID();
    return action;
}

}  // namespace grid
