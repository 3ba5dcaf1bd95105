// Drawing the debugger window. What the window decides (its title, which
// snapshot and location it shows, how a source is laid out) are plain
// functions; the drawing stays thin.
#include "app/debug_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "dialect.h"
#include "fonts.h"
#include "form.h"
#include "native_window.h"
#include "overloaded.h"
#include "sql_highlight.h"

namespace debugger {

namespace {

// These numbers go to ImGui::IsKeyPressed unchanged in contents(), so they hold only while ImGui
// takes the window backend's own key numbers and that backend is GLFW.
constexpr int kKeyF7 = 296, kKeyF8 = 297, kKeyF9 = 298;  // GLFW's key numbers

ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.f, g / 255.f, b / 255.f, 1.f); }
ImU32 col(editor_theme::Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// The text goes to ImGui as a begin and end pointer, so a view that isn't zero-terminated is fine
// and a percent sign is drawn as it stands. weak() and mono() do the same.
void strong(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_Text));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void weak(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// Without a colour the text keeps the current one. The push and the pop hang on the same test, so
// ImGui's style stack stays balanced either way.
void mono(std::string_view text, std::optional<ImVec4> color = std::nullopt) {
    ImGui::PushFont(settings::text_font(settings::TextStyle::Monospace));
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (color) ImGui::PopStyleColor();
    ImGui::PopFont();
}

void null_cell() { mono("NULL", ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled)); }

// The number of characters of a UTF-8 text, counted up to `cap`.
std::size_t glyphs(std::string_view text, std::size_t cap) {
    // Bytes of the form 10xxxxxx continue a character and are skipped, so the two bytes of "é"
    // count as one. The count is compared after it grows, so `cap` has to be at least 1 to stop
    // the loop; stopping there keeps a very long cell cheap to measure.
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80 && ++n == cap) break;
    return n;
}

// The call's result as a striped grid. Toolkit tables stop at 64 columns,
// so the grid is drawn by hand and only the cells in view are drawn; the
// scroll area gets the whole grid's size.
void rows_grid(const db::ResultSet& rs) {
    // Rows past the first 200 are neither drawn nor counted in the grid's size. A cell's text
    // widens its column by 60 characters at most, and what doesn't fit is cut off by the cell's
    // clip rectangle.
    constexpr std::size_t kRows = 200, kWidestCell = 60;
    const std::size_t cols = rs.columns.size();
    const std::size_t rows = std::min(rs.rows.size(), kRows);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 pad = style.CellPadding;
    ImFont* header_font = ImGui::GetFont();
    const float header_size = ImGui::GetFontSize();
    // The monospace font is pushed just to read its size and character width. It has to be popped
    // before the column loop, which measures the header names in the font that was current on
    // entry.
    ImGui::PushFont(settings::text_font(settings::TextStyle::Monospace));
    ImFont* cell_font = ImGui::GetFont();
    const float cell_size = ImGui::GetFontSize();
    const float char_width = ImGui::CalcTextSize("0").x;
    ImGui::PopFont();
    const float row_h = std::max(header_size, cell_size) + 2 * pad.y;

    // Column edges; a cell's width is read from its length, since the cells
    // are monospace and measuring every glyph of 200 rows each frame is not.
    std::vector<float> edge(cols + 1, 0.0f);
    // Running sums: edge[c] is a column's left side and edge[c + 1] its right, both relative to
    // the grid. Text widths of 50 and 70 with a padding of 4 give 0, 58 and 136. The edges never
    // decrease, which the binary search for the first visible column relies on.
    for (std::size_t c = 0; c < cols; ++c) {
        float w = ImGui::CalcTextSize(rs.columns[c].c_str()).x;
        for (std::size_t r = 0; r < rows; ++r) {
            auto cell = rs.cell(r, c);
            w = std::max(w, char_width * static_cast<float>(glyphs(cell ? *cell : "NULL", kWidestCell)));
        }
        edge[c + 1] = edge[c] + w + 2 * pad.x;
    }

    // The cursor's screen position already includes the scrolling, so subtracting it from the clip
    // rectangle gives the visible part in the grid's own coordinates.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 view_min = dl->GetClipRectMin(), view_max = dl->GetClipRectMax();
    // The first column whose right edge is in view, and the rows in view
    // (row 0 is the header).
    const auto first_col =
        static_cast<std::size_t>(std::upper_bound(edge.begin() + 1, edge.end(), view_min.x - origin.x) - edge.begin() - 1);
    // The quotient is raised to zero before the cast, because converting a negative float to an
    // unsigned type is undefined. It is negative when the grid starts below the top of the view.
    auto row_at = [&](float y) { return static_cast<std::size_t>(std::max(0.0f, (y - origin.y) / row_h)); };
    // The end is exclusive: one is added for a row that is partly in view, and the limit is rows +
    // 1 because the header counts as a row. With rows 20 high and a view from 45 to 130 below the
    // origin, rows 2 to 6 are drawn. A grid scrolled out above leaves an empty range.
    const std::size_t first_row = row_at(view_min.y), end_row = std::min(rows + 1, row_at(view_max.y) + 1);
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text), weak_text = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const ImU32 stripe = ImGui::GetColorU32(ImGuiCol_TableRowBgAlt);
    for (std::size_t r = first_row; r < end_row; ++r) {
        const float y = origin.y + static_cast<float>(r) * row_h;
        // The header and the first data row stay plain and the second data row gets the first
        // stripe. Parity comes from the row's own number, not its place in the view, so stripes
        // don't swap while scrolling.
        if (r > 0 && r % 2 == 0)
            dl->AddRectFilled(ImVec2(std::max(origin.x, view_min.x), y),
                              ImVec2(std::min(origin.x + edge[cols], view_max.x), y + row_h), stripe);
        for (std::size_t c = first_col; c < cols && origin.x + edge[c] < view_max.x; ++c) {
            // The clip ends one padding before the column's right edge, so a long value can't run
            // into its neighbour.
            const ImVec4 clip(origin.x + edge[c], y, origin.x + edge[c + 1] - pad.x, y + row_h);
            const ImVec2 at(origin.x + edge[c] + pad.x, y + pad.y);
            if (r == 0) {
                const std::string& name = rs.columns[c];
                dl->AddText(header_font, header_size, at, text, name.data(), name.data() + name.size(), 0, &clip);
                continue;
            }
            // Grid row 1 is result row 0. The colour follows whether the cell has a value, not its
            // text, so a string that reads NULL is drawn in the normal colour and a real null in
            // the weak one.
            auto cell = rs.cell(r - 1, c);
            std::string_view shown = cell ? *cell : std::string_view("NULL");
            dl->AddText(cell_font, cell_size, at, cell ? text : weak_text, shown.data(), shown.data() + shown.size(), 0,
                        &clip);
        }
    }
    // Drawing through the draw list doesn't move the layout cursor. This item reserves the grid's
    // area, which gives the scroll range and puts the messages that outcome_ui() prints next below
    // the grid.
    ImGui::Dummy(ImVec2(edge[cols], row_h * static_cast<float>(rows + 1)));
}

// A disabled button never returns true. Its tooltip still needs AllowWhenDisabled, since ImGui
// otherwise reports a disabled item as not hovered, and a greyed button couldn't explain itself.
bool button(const char* label, bool enabled, std::optional<ImVec4> color = std::nullopt, const char* tip = nullptr) {
    if (!enabled) ImGui::BeginDisabled();
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
    bool hit = ImGui::Button(label);
    if (color) ImGui::PopStyleColor();
    if (tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
    if (!enabled) ImGui::EndDisabled();
    return hit;
}

// A draggable bar between two panels; `size` grows by what `sign` says.
void splitter(const char* id, bool vertical, float& size, float sign, float min, float max) {
    ImVec2 bar = vertical ? ImVec2(4, ImGui::GetContentRegionAvail().y) : ImVec2(ImGui::GetContentRegionAvail().x, 4);
    ImGui::InvisibleButton(id, bar);
    // The button stays active while the mouse is held, even when the pointer leaves the 4 pixel
    // bar, so a fast drag isn't lost.
    if (ImGui::IsItemActive()) {
        float d = vertical ? ImGui::GetIO().MouseDelta.x : ImGui::GetIO().MouseDelta.y;
        // A sign of -1 suits a panel to the right of the bar or below it: moving the mouse 10
        // pixels left gives a delta of -10 and makes the panel 10 wider. The inner max is needed
        // because std::clamp is undefined when its upper bound is below the lower one, as in a
        // very small window.
        size = std::clamp(size + sign * d, min, std::max(min, max));
    }
    if (ImGui::IsItemHovered() || ImGui::IsItemActive())
        ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
}

// The numbers callers pass are positions in the Phase variant: 1 is setup, 2 running, 3 stopped, 4
// and 5 the two ended phases. Reordering the variant's alternatives would still compile but change
// what each of these tests means.
bool is(const Phase& p, std::size_t index) { return p.index() == index; }

}  // namespace

std::string phase_text(const Phase& p) {
    // Each phase has its own arm and there is no catch-all, so a phase added to the variant has to
    // be given a text here before this compiles.
    return std::visit(overloaded{
                          [](const phase::Checking&) -> std::string { return "Checking the server\u2026"; },
                          [](const phase::Setup&) -> std::string { return "Enter the arguments, then Debug"; },
                          [](const phase::Running&) -> std::string { return "Running\u2026"; },
                          [](const phase::Stopped& s) -> std::string {
                              return "Paused in " + s.snapshot.stop.target + " at line " +
                                     std::to_string(s.snapshot.stop.line);
                          },
                          [](const phase::Failed& f) -> std::string {
                              return f.stopped ? "Stopped" : "Finished with an error";
                          },
                          [](const phase::Finished&) -> std::string { return "Finished"; },
                      },
                      p);
}

// Splits a source into lines and removes the indentation they share. It returns exactly one entry
// per source line, blank ones included, because source_view() takes an entry's index plus one as
// the line number for breakpoints and the current line.
std::vector<std::string> shown_lines(std::string_view source) {
    std::vector<std::string_view> lines;
    // The text after the last newline is a line too, even when empty: "a\nb\n" gives "a", "b" and
    // "", and an empty source gives one empty line.
    for (std::size_t at = 0;;) {
        auto nl = source.find('\n', at);
        lines.push_back(source.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    auto lead = [](std::string_view l) {
        std::size_t n = 0;
        while (n < l.size() && (l[n] == ' ' || l[n] == '\t' || l[n] == '\r')) ++n;
        return n;
    };
    // The smallest indentation of the lines that aren't blank; blank ones would pull it down to
    // nothing. Lines indented by 2 and 4 give 2, so they end up with 0 and 2. A tab counts as one
    // character. With blank lines alone it stays unset and nothing is cut.
    std::optional<std::size_t> indent;
    for (auto l : lines) {
        std::size_t n = lead(l);
        if (n == l.size()) continue;  // blank
        indent = indent ? std::min(*indent, n) : n;
    }
    std::vector<std::string> out;
    for (auto l : lines) {
        std::size_t cut = indent.value_or(0);
        bool splits = cut < l.size() && (static_cast<unsigned char>(l[cut]) & 0xC0) == 0x80;
        // A blank line can be shorter than the shared indentation, and substr throws when it
        // starts past the end. Such a line is cut by its own whitespace instead and becomes empty.
        if (l.size() < cut || splits) out.emplace_back(l.substr(std::min(lead(l), l.size())));
        else out.emplace_back(l.substr(cut));
        // The split is at the newline alone, so a source with CRLF endings leaves a carriage
        // return on each line, which must not reach the drawing.
        if (!out.back().empty() && out.back().back() == '\r') out.back().pop_back();
    }
    return out;
}

std::string DebugWindow::title() const {
    // The explorer's detail of a routine is its argument list in
    // parentheses and then its result; the title takes the arguments only.
    std::string_view args = routine.detail;
    // The depth finds the parenthesis that closes the list, not the first closing one. For "(a
    // numeric(10,2)) integer" it goes 1, 2, 1, 0 and the title keeps "a numeric(10,2)". If nothing
    // closes the list, just the opening parenthesis is dropped.
    if (args.starts_with('(')) {
        int depth = 0;
        std::size_t close = std::string_view::npos;
        for (std::size_t i = 0; i < args.size() && close == std::string_view::npos; ++i) {
            if (args[i] == '(') ++depth;
            else if (args[i] == ')' && --depth == 0) close = i;
        }
        args = close == std::string_view::npos ? args.substr(1) : args.substr(1, close - 1);
    }
    return "Debug \u2014 " + schema + "." + routine.name + "(" + std::string(args) + ")";
}

bool DebugWindow::is_for(std::string_view conn, std::string_view db, const db::ObjId& id) const {
    return conn_id == conn && database == db && routine.id() == id;
}

// While stopped this is the current snapshot, otherwise the last one kept, so the panels stay
// filled while the function runs on and after it ends. It is null before there is any stop. The
// pointer leads into `phase` or `last_stop` and is good only until that member changes.
const Snapshot* DebugWindow::displayed() const {
    if (auto* s = std::get_if<phase::Stopped>(&phase)) return &s->snapshot;
    return last_stop ? &*last_stop : nullptr;
}

// The place of the frame picked in the call stack. When no frame of the snapshot has that level,
// the place of the stop itself is used.
std::optional<Location> DebugWindow::location() const {
    const Snapshot* snap = displayed();
    if (!snap) return std::nullopt;
    for (auto& f : snap->stack)
        if (f.level == selected_frame) return Location{f.function, f.line};
    return Location{snap->stop.function, snap->stop.line};
}

DebugWindow::Shown DebugWindow::show(const editor_theme::Theme& theme, std::vector<menu::Command>& edits) {
    auto out = native_window::show("debugger", title(), {1150, 760}, edits, [&] { return contents(theme); });
    Shown s{std::move(out.action), out.focused};
    // Closing the window replaces whatever action its contents gave in the same frame.
    if (out.closed) s.action = act::Close{};
    return s;
}

DebugAction DebugWindow::contents(const editor_theme::Theme& theme) {
    // A frame gives one action at most. The keys are read first, then the toolbar and the panels
    // write to the same variable, so a later click replaces an earlier key press.
    DebugAction out = act::NoAction{};
    if (std::holds_alternative<phase::Stopped>(phase)) {
        const ImGuiIO& io = ImGui::GetIO();
        // The keys count only without modifiers, leaving combinations such as Ctrl+F8 alone. The
        // false passed to IsKeyPressed turns key repeat off, so holding a key down makes a single
        // step.
        if (!io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper) {
            if (ImGui::IsKeyPressed(kKeyF7, false)) out = act::StepInto{};
            if (ImGui::IsKeyPressed(kKeyF8, false)) out = act::StepOver{};
            if (ImGui::IsKeyPressed(kKeyF9, false)) out = act::Continue{};
        }
    }
    toolbar(out);
    if (error) {
        ImGui::PushFont(settings::text_font(settings::TextStyle::Small));
        ImGui::PushStyleColor(ImGuiCol_Text, rgb(220, 80, 70));
        ImGui::TextWrapped("%s", error->c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    ImGui::Separator();
    if (std::holds_alternative<phase::Checking>(phase)) return out;
    // The phase is looked at again here because the toolbar's Change Arguments button may just
    // have switched it to Setup. setup_ui() reads that alternative with std::get, which throws in
    // any other phase.
    if (std::holds_alternative<phase::Setup>(phase)) setup_ui(out);
    else debug_ui(out, theme);
    return out;
}

void DebugWindow::toolbar(DebugAction& out) {
    // These flags are taken once, before any button. The toolbar therefore keeps the same buttons
    // to the end of the frame even when Change Arguments replaces the phase halfway through.
    const bool setup = is(phase, 1), stopped = is(phase, 3), running = is(phase, 2);
    const bool ended = is(phase, 4) || is(phase, 5);
    const ImVec4 green = rgb(60, 170, 80);
    if (setup) {
        // A note says why the server can't debug yet, so Debug stays greyed for as long as there
        // is one.
        const bool noted = std::get<phase::Setup>(phase).note.has_value();
        if (button("\u25B6 Debug", !noted, green)) out = act::Start{arguments};
        ImGui::SameLine();
    } else if (ended) {
        if (button("\u21BB Debug Again", true, green)) out = act::Start{arguments};
        ImGui::SameLine();
    }
    // The step buttons stay in place, greyed, when there is no stop to step from, so the toolbar
    // doesn't shift between running and paused. Stop also works while running.
    if (!setup) {
        if (button("Step Over", stopped, std::nullopt, "Run the current statement (F8)")) out = act::StepOver{};
        ImGui::SameLine();
        if (button("Step Into", stopped, std::nullopt, "Go into a function the statement calls (F7)"))
            out = act::StepInto{};
        ImGui::SameLine();
        if (button("Continue", stopped, std::nullopt, "Run to the next breakpoint or the end (F9)"))
            out = act::Continue{};
        ImGui::SameLine();
        if (button("\u23F9 Stop", stopped || running, rgb(220, 80, 70), "Stop the function; its call fails"))
            out = act::Abort{};
        ImGui::SameLine();
    }
    if (ended) {
        // Goes back to setup without a note. `arguments` isn't cleared, so the values of the last
        // run are there to be edited.
        if (ImGui::Button("Change Arguments\u2026")) phase = phase::Setup{parameters, std::nullopt};
        ImGui::SameLine();
    }
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    if (is(phase, 0) || running) {
        form::spinner(6.0f);
        ImGui::SameLine();
    }
    strong(phase_text(phase));
}

void DebugWindow::setup_ui(DebugAction& out) {
    auto& setup = std::get<phase::Setup>(phase);
    if (setup.note) {
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
        // The child's height must be known before its contents are laid out, so it is added up
        // here: the wrapped note, two text lines, one button row and 20 for the padding above and
        // below. The wrap width leaves out the same 20 for the left and right.
        const float wrap = ImGui::GetContentRegionAvail().x - 20;
        const float h = ImGui::CalcTextSize(setup.note->c_str(), nullptr, false, wrap).y +
                        ImGui::GetTextLineHeightWithSpacing() * 2 + ImGui::GetFrameHeightWithSpacing() + 20;
        ImGui::BeginChild("debug_note", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar);
        strong("This server can't debug functions yet");
        ImGui::TextWrapped("%s", setup.note->c_str());
        // The button depends on the wording of the note: it appears only when the text contains
        // this statement, so rewording the note can remove it.
        if (setup.note->find("CREATE EXTENSION pldbgapi") != std::string::npos && ImGui::Button("Create Extension"))
            out = act::CreateExtension{};
        ImGui::EndChild();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
        space(8);
    }
    // Makes one text per parameter before the loop below indexes them. Values already typed are
    // kept and new entries start empty, which stands for NULL.
    arguments.resize(setup.parameters.size());
    // The explorer's detail is the argument list in parentheses and the result.
    mono(routine.detail.starts_with('(') ? routine.name + routine.detail : routine.name + "(" + routine.detail + ")");
    space(6);
    if (!setup.parameters.empty()) {
        ImGui::TextUnformatted("Arguments (SQL: 42, 'text', now(), ARRAY[1,2]; empty is NULL):");
        space(4);
        if (ImGui::BeginTable("debug_args", 3, ImGuiTableFlags_SizingFixedFit)) {
            form::set_field_width(320);
            for (std::size_t i = 0; i < setup.parameters.size(); ++i) {
                auto& [name, type, fallback] = setup.parameters[i];
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                mono(name.empty() ? "(unnamed)" : name);
                ImGui::TableNextColumn();
                weak(type);
                ImGui::TableNextColumn();
                // All the fields share the label "##arg", so the row number is what gives each its
                // own ImGui id. Without it they would clash.
                ImGui::PushID(static_cast<int>(i));
                form::text_field("##arg", arguments[i], "NULL");
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    } else {
        weak("It takes no arguments.");
    }
    space(10);
    ImGui::PushFont(settings::text_font(settings::TextStyle::Small));
    ImGui::TextWrapped(
        "The function runs in a session of its own and stops before its first statement. Changes it makes are "
        "real: wrap its work in a transaction you roll back if that matters.");
    ImGui::PopFont();
}

void DebugWindow::debug_ui(DebugAction& out, const editor_theme::Theme& theme) {
    const bool ended = is(phase, 4) || is(phase, 5);
    const float total = ImGui::GetContentRegionAvail().y;
    // A height of 0 lets the child fill the window. Once the call has ended, room is left below
    // for the 4 pixel splitter and the result: with 600 in total and a result height of 200 the
    // upper part gets 396. The clamp keeps about 40 for the upper part when the window shrinks.
    float top = ended ? total - std::clamp(result_height, 20.0f, std::max(20.0f, total - 40)) - 4 : 0;
    ImGui::BeginChild("debug_main", ImVec2(0, top), false);
    const Snapshot* snap = displayed();
    if (!snap) {
        weak("Starting the function\u2026");
    } else {
        Snapshot shown = *snap;  // the panels below may change the phase
        Location at = location().value_or(Location{});
        const float avail = ImGui::GetContentRegionAvail().x;
        // Done every frame, not just while dragging, so narrowing the window also shrinks the side
        // panel and leaves the source about 100 pixels. The panel never goes below 96.
        side_width = std::clamp(side_width, 96.0f, std::max(96.0f, avail - 100));
        ImGui::BeginChild("debug_source_area", ImVec2(avail - side_width - 4, 0), false);
        source_view(out, theme, shown, at);
        ImGui::EndChild();
        ImGui::SameLine(0, 0);
        splitter("##side_split", true, side_width, -1, 96, avail - 100);
        ImGui::SameLine(0, 0);
        ImGui::BeginChild("debug_side", ImVec2(0, 0), false);
        side_panel(out, shown);
        ImGui::EndChild();
    }
    ImGui::EndChild();
    if (ended) {
        splitter("##result_split", false, result_height, -1, 20, total - 40);
        ImGui::BeginChild("debug_result", ImVec2(0, 0), false);
        ImGui::BeginChild("debug_outcome", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
        outcome_ui();
        ImGui::EndChild();
        ImGui::EndChild();
    }
}

void DebugWindow::source_view(DebugAction& out, const editor_theme::Theme& theme, const Snapshot& snap, Location at) {
    auto it = snap.sources.find(at.function);
    // A function whose source isn't in the snapshot is shown as one empty line.
    const std::vector<std::string> lines = shown_lines(it != snap.sources.end() ? it->second : std::string());
    ImFont* font = settings::text_font(settings::TextStyle::Monospace);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(col(theme.background)));
    ImGui::PushFont(font);
    const float row = ImGui::GetTextLineHeight() + 2;
    // One child per function, so that each keeps its own scroll position.
    ImGui::BeginChild(ImGui::GetID(("debug_source_" + std::to_string(at.function)).c_str()), ImVec2(0, 0), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    if (shown_location != at) {
        float y = (static_cast<float>(at.line) - 0.5f) * row - ImGui::GetWindowHeight() * 0.5f;
        ImGui::SetScrollY(std::max(0.0f, y));
        shown_location = at;
    }
    const bool stopped = is(phase, 3);
    // After the call ended the gutter edits the breakpoints the next run starts with.
    const bool editable = stopped || is(phase, 4) || is(phase, 5);
    // While stopped the marks are those of the snapshot, otherwise the window's own list. A click
    // changes neither here: it sends an action, and the dot follows once the list has changed.
    const std::vector<Breakpoint>& marks = stopped ? snap.breakpoints : breakpoints;
    const float width = std::max(600.0f, ImGui::GetContentRegionAvail().x);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const sql_highlight::Font hfont{sql_highlight::FontFamily::Monospace, ImGui::GetFontSize()};
    ImGuiListClipper clip;
    clip.Begin(static_cast<int>(lines.size()), row);
    while (clip.Step()) {
        for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
            const std::int32_t line = i + 1;
            ImVec2 p = ImGui::GetCursorScreenPos();
            ImGui::PushID(i);
            // The invisible button takes up the row and answers the hover test; everything visible
            // is then painted over it at the position saved before.
            ImGui::InvisibleButton("##row", ImVec2(width, row));
            const bool hovered = ImGui::IsItemHovered();
            ImGui::PopID();
            const bool has_bp = std::find(marks.begin(), marks.end(), Breakpoint{at.function, line}) != marks.end();
            if (line == at.line) dl->AddRectFilled(p, ImVec2(p.x + width, p.y + row), IM_COL32(45, 37, 12, 50));
            const ImVec2 dot(p.x + 9, p.y + row * 0.5f);
            if (has_bp) dl->AddCircleFilled(dot, 5, IM_COL32(220, 70, 70, 255));
            const float mx = ImGui::GetIO().MousePos.x;
            // The first 48 pixels of a row are the gutter. Hovering there previews a breakpoint as
            // a hollow circle, and the click sends the state that is wanted, on or off, rather
            // than a bare toggle.
            if (editable && hovered && mx < p.x + 48) {
                if (!has_bp) dl->AddCircle(dot, 5, IM_COL32(220, 70, 70, 255), 0, 1.0f);
                ImGui::SetTooltip("%s", has_bp ? "Remove the breakpoint" : "Stop here (breakpoint)");
                if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
                    out = act::ToggleBreakpoint{at.function, line, !has_bp};
            }
            // The number is right-aligned to end 40 pixels in, the current line's arrow starts at
            // 44 and the code at 60, so the columns don't depend on how many digits there are.
            std::string num = std::to_string(line);
            dl->AddText(ImVec2(p.x + 40 - ImGui::CalcTextSize(num.c_str()).x, p.y + 1), col(theme.comment),
                        num.c_str());
            if (line == at.line) dl->AddText(ImVec2(p.x + 44, p.y + 1), IM_COL32(230, 170, 40, 255), "\u25B6");
            auto job = sql_highlight::highlight_marked(lines[i], Dialect::Postgres, hfont, theme, {});
            float x = p.x + 60;
            std::size_t drawn = 0;
            // Draws one piece of the line and moves `x` on by its width. Empty or reversed ranges
            // are ignored, so the loop below can pass a gap without checking that there is one.
            auto put = [&](std::size_t from, std::size_t to, ImU32 c) {
                if (to <= from) return;
                const char* b = job.text.data() + from;
                const char* e = job.text.data() + to;
                dl->AddText(ImVec2(x, p.y + 1), c, b, e);
                x += ImGui::CalcTextSize(b, e).x;
            };
            // Text between sections gets the plain colour. For "x := 1;" with a single section
            // from 5 to 6, the pieces are 0 to 5 plain, 5 to 6 in the section's colour, and the
            // rest, 6 to 7, by the call after the loop. The sections have to come in text order.
            for (auto& s : job.sections) {
                put(drawn, s.start, col(theme.foreground));
                put(s.start, s.end, col(s.format.color));
                drawn = std::max(drawn, s.end);
            }
            put(drawn, job.text.size(), col(theme.foreground));
        }
    }
    ImGui::EndChild();
    ImGui::PopFont();
    ImGui::PopStyleColor();
}

void DebugWindow::side_panel(DebugAction& out, const Snapshot& snap) {
    const bool stopped = is(phase, 3);
    strong("Variables");
    // Variables read for a chosen frame take the place of those of the stop itself when they are
    // there.
    const std::vector<Variable>& vars = frame_variables ? *frame_variables : snap.variables;
    ImGui::BeginChild("debug_vars", ImVec2(0, ImGui::GetContentRegionAvail().y * 0.6f), false);
    if (ImGui::BeginTable("debug_var_grid", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        for (std::size_t i = 0; i < vars.size(); ++i) {
            const Variable& v = vars[i];
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            mono(v.unique ? v.name : v.name + " (line " + std::to_string(v.line) + ")");
            ImGui::TableNextColumn();
            ImGui::PushFont(settings::text_font(settings::TextStyle::Small));
            weak(v.type);
            ImGui::PopFont();
            ImGui::TableNextColumn();
            // Values can be changed only in frame 0 and only while stopped; in other frames and
            // phases they are plain text.
            const bool editable = stopped && selected_frame == 0;
            if (editing && editable && editing->name == v.name && editing->line == v.line) {
                // Focus is asked for once, in the first frame of the edit. Asking in every frame
                // would pull the focus back each time and the user couldn't leave the field.
                if (editing_focus) {
                    ImGui::SetKeyboardFocusHere();
                    editing_focus = false;
                }
                form::set_field_width(140);
                ImGui::PushFont(settings::text_font(settings::TextStyle::Monospace));
                form::text_field("##edit", editing->text, "");
                ImGui::PopFont();
                // The edit ends when the field loses focus. Enter sends the new value; any other
                // way out, such as clicking elsewhere, drops it. The action takes its name, text
                // and line before the reset, which destroys them.
                if (ImGui::IsItemDeactivated()) {
                    const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
                    if (enter) out = act::SetVariable{editing->name, editing->text, editing->line};
                    editing.reset();
                }
            } else {
                if (v.value) mono(*v.value);
                else null_cell();
                if (editable && ImGui::IsItemHovered()) {
                    ImGui::SetTooltip("Double-click to change");
                    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                        // A null value starts the edit as empty text. The line is kept with the
                        // name because the name alone may match several variables.
                        editing = Editing{v.name, v.line, v.value.value_or("")};
                        editing_focus = true;
                    }
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::EndChild();
    space(8);
    strong("Call Stack");
    for (std::size_t i = 0; i < snap.stack.size(); ++i) {
        const auto& f = snap.stack[i];
        std::string label = f.target + "  line " + std::to_string(f.line);
        if (!f.args.empty()) label += "  (" + f.args + ")";
        ImGui::PushID(static_cast<int>(i));
        if (!stopped) ImGui::BeginDisabled();
        // Clicking the frame already chosen sends nothing. The selection isn't changed here
        // either; the action only asks for it.
        if (ImGui::Selectable(label.c_str(), f.level == selected_frame) && f.level != selected_frame)
            out = act::SelectFrame{f.level};
        if (!stopped) ImGui::EndDisabled();
        ImGui::PopID();
    }
}

void DebugWindow::outcome_ui() {
    if (auto* f = std::get_if<phase::Failed>(&phase)) {
        // Stop cancels the call: the server's cancel error and the
        // debugger's own notices are no failure of the routine.
        if (f->stopped) return;
        std::string shown;
        // Rebuilds the message without the lines that contain the debugger's marker:
        // "a\nPLDBGBREAK\nb" becomes "a\nb". When no newline is left, `nl` is set to the end, so
        // the last line is still handled and the next start lies past the size, which ends the
        // loop.
        for (std::size_t at = 0; at <= f->message.size();) {
            std::size_t nl = f->message.find('\n', at);
            if (nl == std::string::npos) nl = f->message.size();
            std::string_view line = std::string_view(f->message).substr(at, nl - at);
            if (line.find("PLDBGBREAK") == std::string_view::npos) {
                if (!shown.empty()) shown += '\n';
                shown += line;
            }
            at = nl + 1;
        }
        mono(shown, rgb(220, 80, 70));
        return;
    }
    auto* done = std::get_if<phase::Finished>(&phase);
    if (!done) return;
    const db::QueryOutcome& o = done->outcome;
    // A result without columns has no grid to draw, so such a call shows just its messages and
    // then its notices, the debugger's own left out.
    if (o.result && !o.result->columns.empty()) rows_grid(*o.result);
    for (auto& m : o.messages) mono(m, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    for (auto& n : o.notices)
        if (n.find("PLDBGBREAK") == std::string::npos) mono(n, rgb(200, 160, 60));
}

}  // namespace debugger
