/*
 * Draws the compare window anew each frame and hands what the user asked for back to the caller as
 * a single action; it doesn't start or stop a run itself. Once both tables' details are loaded,
 * contents builds a Setup, and its flags, edited by the column choosers, become a Plan when
 * Compare is pressed. The caller passes that plan and the job back through started, and later
 * frames poll the job for row counts and its outcome. Results are drawn with that stored plan and
 * not the current setup, because the outcome's column positions refer to it.
 */
#include "data_compare_ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>

#include "compare_ui_kit.h"
#include "conn_dialog.h"
#include "form.h"
#include "mock_data.h"
#include "platform/fonts.h"
#include "strutil.h"

namespace data_compare {

using namespace compare::kit;

namespace {

// The least width of a chooser's button and of its list, in pixels.
constexpr float kChooserWidth = 360;

std::string join_names(const std::vector<std::string>& names) { return strutil::join(names, ", "); }

// Measures the folded text, the form in which labels are drawn here, so that the wrapping matches
// what appears.
float text_width(std::string_view s) {
    const std::string t = platform::fold_symbols(s);
    return ImGui::CalcTextSize(t.c_str()).x;
}

// The rows of controls wrap rather than run past the window's edge.
void beside_text(std::string_view s) { form::same_line_if_fits(text_width(s)); }
void beside_button(std::string_view label) { form::same_line_if_fits(button_width(label)); }

}  // namespace

// ---- the setup ----

Setup Setup::make(const compare::TableRef& left_table, const db::RelationDetails& left,
                  const compare::TableRef& right_table, const db::RelationDetails& right) {
    // All flags are indexed by the position in the shared columns, so the flag lists and columns
    // must keep one length and order.
    Shared shared = shared_columns(left.columns, right.columns);
    Setup s;
    s.key_flags.assign(shared.columns.size(), false);
    // This reads the shared columns, so it has to come before they are moved out below. Default
    // key positions 0 and 2 of four columns give the flags true, false, true, false.
    for (std::size_t k : default_key(shared.columns, left, right)) s.key_flags[k] = true;
    s.compare_flags.assign(shared.columns.size(), true);
    s.columns = std::move(shared.columns);
    s.left_only_columns = std::move(shared.left_only);
    s.right_only_columns = std::move(shared.right_only);
    s.left = Source{left_table.schema, left_table.table.name, left.dialect};
    s.right = Source{right_table.schema, right_table.table.name, right.dialect};
    return s;
}

// Puts the key columns first, so positions in the plan differ from those in the setup. With
// columns id, name, region and the key id plus region, the plan holds id, region, name and its key
// is 0, 1. A column with neither flag set is left out.
Plan Setup::plan() const {
    Plan p;
    p.left = left;
    p.right = right;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (key_flags[i]) {
            // The size before the push is the position the column is about to take.
            p.key.push_back(p.columns.size());
            p.columns.push_back(columns[i]);
        }
    // Key columns are compared whatever their compare flag says.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (compare_flags[i] && !key_flags[i]) p.columns.push_back(columns[i]);
    return p;
}

// ---- the column choosers ----

std::string chooser_text(const std::vector<Column>& columns, const std::vector<bool>& flags,
                         const std::vector<bool>& enabled, std::string_view empty) {
    // Only enabled columns count, whatever the flags of the others say. Two of three chosen show
    // as their names, all three as "All 3 columns", and a single enabled column by its name. Both
    // flag lists must be as long as columns.
    std::vector<std::string> chosen;
    std::size_t n_enabled = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!enabled[i]) continue;
        ++n_enabled;
        if (flags[i]) chosen.push_back(columns[i].left_name);
    }
    if (chosen.empty()) return std::string(empty);
    if (chosen.size() == n_enabled && n_enabled > 1) return "All " + std::to_string(n_enabled) + " columns";
    return join_names(chosen);
}

// A button showing the choice, with a list of checkboxes below it. It edits flags in place and
// returns true in a frame where at least one of them flipped.
bool columns_dropdown(const char* id, const std::vector<Column>& columns, std::vector<bool>& flags,
                      const std::vector<bool>& enabled, std::string_view empty) {
    bool changed = false;
    ImGui::PushID(id);
    const std::string face = platform::fold_symbols(chooser_text(columns, flags, enabled, empty));
    const ImGuiStyle& st = ImGui::GetStyle();
    const float arrow = ImGui::CalcTextSize("\u23f7").x;
    // Long text widens the button: the three paddings are the left edge, the gap before the arrow
    // and the right edge. With padding 4, an arrow of 12 and text of 400, the width is 424.
    const float width = std::max(kChooserWidth, ImGui::CalcTextSize(face.c_str()).x + arrow + st.FramePadding.x * 3);
    // A click on the button while its list is open closes the list: the
    // click itself closes the pop-up first, so last frame's state decides.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID open_key = ImGui::GetID("##open");
    // This is read before the end of the frame's work on the list overwrites it, so it still tells
    // of the frame before.
    const bool was_open = storage->GetBool(open_key);
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0, 0.5f));
    const std::string label = face + "##button";
    // It reacts to the press, not the release. By the release the list would have been closed for
    // some frames, was_open would be false and the click would open it again.
    const bool clicked = ImGui::ButtonEx(label.c_str(), ImVec2(width, 0), ImGuiButtonFlags_PressedOnClick);
    ImGui::PopStyleVar();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    // The arrow is painted over the finished button, at its right edge, since the label itself is
    // aligned left.
    ImGui::GetWindowDrawList()->AddText(ImVec2(max.x - st.FramePadding.x - arrow, min.y + st.FramePadding.y),
                                        ImGui::GetColorU32(ImGuiCol_Text), "\u23f7");
    if (clicked && !was_open) ImGui::OpenPopup("##list");

    ImGui::SetNextWindowPos(ImVec2(min.x, max.y), ImGuiCond_Appearing);
    ImGui::SetNextWindowSizeConstraints(ImVec2(kChooserWidth, 0), ImVec2(FLT_MAX, FLT_MAX));
    const bool open = ImGui::BeginPopup("##list");
    // Stored while closed too, or the next click on the button would be taken for one that closes
    // the list.
    storage->SetBool(open_key, open);
    if (open) {
        // Positions of the enabled columns. All and None go through these, so the flags of
        // disabled columns keep their values.
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (enabled[i]) positions.push_back(i);
        if (positions.empty()) text("No other columns", weak());
        auto set_all = [&](bool on) {
            for (std::size_t i : positions)
                if (flags[i] != on) {
                    flags[i] = on;
                    changed = true;
                }
        };
        if (positions.size() > 1) {
            if (ImGui::Button("All")) set_all(true);
            ImGui::SameLine();
            if (ImGui::Button("None")) set_all(false);
            ImGui::Separator();
        }
        if (!positions.empty()) {
            const float row = ImGui::GetFrameHeightWithSpacing();
            // The list grows with its rows up to 320 and then scrolls: with rows of 25, ten
            // columns take 250 and twenty stop at 320.
            const float height = std::min(320.0f, row * static_cast<float>(positions.size()));
            ImGui::BeginChild("##checks", ImVec2(0, height));
            for (std::size_t i : positions) {
                // The position serves as the ID, so names that look alike after folding stay
                // separate checkboxes.
                ImGui::PushID(static_cast<int>(i));
                // A vector of bool has no bool to point at, so the checkbox works on a copy that
                // is written back.
                bool on = flags[i];
                const std::string name = platform::fold_symbols(columns[i].left_name);
                if (ImGui::Checkbox(name.c_str(), &on)) {
                    flags[i] = on;
                    changed = true;
                }
                tip(columns[i].left_type + " \u00b7 " + columns[i].right_type);
                ImGui::PopID();
            }
            ImGui::EndChild();
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
    return changed;
}

// ---- the window ----

std::string DataCompareWindow::title() const {
    return "Compare Data \u2014 " + left_table.table.name + " \u2194 " + right_table.table.name;
}

// Forgets the setup and the run, so the next frame with both tables loaded starts from the default
// key. Dropping the job does not stop it: its stop flag is not touched here, and the run holds its
// own reference.
void DataCompareWindow::reset() {
    setup.reset();
    job.reset();
    plan.reset();
    message.reset();
}

// Keeps the plan next to its job, as the choosers can be changed once the run is over while its
// results are still shown.
void DataCompareWindow::started(Plan p, std::shared_ptr<Job> j) {
    plan = std::move(p);
    job = std::move(j);
    message.reset();
}

// Draws the summary, the export and script controls and the table for a finished run. The three
// show flags filter the table alone; the CSV file and the sync script are made from the whole
// outcome.
void DataCompareWindow::results(const Outcome& o, DataCompareAction& out) {
    using mock_data::group_digits;
    // Only differences count, so two empty tables are identical with 0 rows.
    const bool identical = o.changed == 0 && o.only_left == 0 && o.only_right == 0;
    if (identical) {
        text("\u2714 Identical: " + group_digits(o.same) + " rows", rgb(kSame));
    } else {
        bool first = true;
        auto filter = [&](const char* id, std::string_view label, bool& on, Rgb colour) {
            if (!first)
                form::same_line_if_fits(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + text_width(label));
            first = false;
            ImGui::PushStyleColor(ImGuiCol_Text, rgb(colour));
            const std::string l = platform::fold_symbols(label) + id;
            ImGui::Checkbox(l.c_str(), &on);
            ImGui::PopStyleColor();
        };
        filter("##changed", "\u2260 " + group_digits(o.changed) + " changed", show_changed, kChanged);
        filter("##only_left", "\u25c0 " + group_digits(o.only_left) + " only left", show_only_left, kOneSide);
        filter("##only_right", "\u25b6 " + group_digits(o.only_right) + " only right", show_only_right, kOneSide);
        const std::string same = "= " + group_digits(o.same) + " the same";
        beside_text(same);
        ImGui::AlignTextToFramePadding();
        text(same, weak());
        beside_button("Export CSV\u2026");
        if (button("Export CSV\u2026")) {
            // A nonzero owner marks a save panel that waits for its answer, which contents picks
            // up in this or a later frame.
            csv_owner_ = ImGui::GetID("##data_compare_csv");
            conn_dialog::open_panel(csv_owner_, {.save = true, .filters = {{"CSV", {"csv"}}}, .suggested_name = csv_name(*plan)});
        }
        beside_button("Sync Script");
        if (button("Sync Script")) ImGui::OpenPopup("##sync_menu");
        tip("INSERT, UPDATE and DELETE statements, opened in a new console to look over and run");
        ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), ImGuiCond_Appearing);
        if (ImGui::BeginPopup("##sync_menu")) {
            // Stays empty in the frames where no menu item was picked, so the script is built once
            // for each pick.
            std::optional<bool> to_right;
            if (ImGui::MenuItem("Make Right Match Left")) to_right = true;
            if (ImGui::MenuItem("Make Left Match Right")) to_right = false;
            if (to_right) {
                auto script = sync_script(*plan, o, *to_right);
                // The script changes the target, so it is sent to that table's connection and
                // database.
                const compare::TableRef& target = *to_right ? right_table : left_table;
                if (script) out = act::SyncScript{target.conn_id, target.database, std::move(*script)};
                else message = "\u26a0 " + script.error();
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    if (o.truncated) text("Showing the first " + group_digits(kMaxDiffs) + " differences", rgb(kChanged));
    if (message) wrapped(*message, weak());
    if (identical) return;

    // Pointers into the outcome's rows, rebuilt each frame; they hold as long as the outcome does,
    // which the caller keeps through this call.
    std::vector<const DiffRow*> shown;
    shown.reserve(o.rows.size());
    for (const DiffRow& d : o.rows) {
        const bool on = d.kind == Kind::Changed ? show_changed : d.kind == Kind::OnlyLeft ? show_only_left : show_only_right;
        if (on) shown.push_back(&d);
    }
    diff_table(*plan, shown);
}

// Draws one frame and returns its action. Later assignments replace earlier ones, so the choice of
// a CSV path wins over a button pressed in the same frame.
DataCompareAction DataCompareWindow::contents(const compare::SideState& l, const compare::SideState& r) {
    file_panel::Using own(files);
    DataCompareAction out = act::Nothing{};
    // Set when the body gets as far as a finished run; the export below needs it.
    std::shared_ptr<const Outcome> finished;

    // A lambda, so that its early returns skip the rest of the body but not the save panel below.
    auto body = [&] {
        text(left_table.label, strong());
        beside_text("\u2194");
        text("\u2194");
        beside_text(right_table.label);
        text(right_table.label, strong());

        if (auto m = failure(l, r)) {
            if (failure_lines(*m)) out = act::Reload{};
            return;
        }
        const auto* ld = std::get_if<compare::Loaded>(&l);
        const auto* rd = std::get_if<compare::Loaded>(&r);
        // A side can count as loaded while its details pointer is still null, so both are checked.
        if (!ld || !rd || !ld->details || !rd->details) {
            loading_line("Loading the tables' columns\u2026");
            return;
        }
        // Built once and then kept, so the user's choices last from frame to frame until reset.
        if (!setup) setup = Setup::make(left_table, *ld->details, right_table, *rd->details);
        // Read once, so the controls of one frame agree even if the run ends while they are drawn.
        const bool busy = running();
        ImGui::Separator();
        Setup& s = *setup;
        if (s.columns.empty()) {
            wrapped("The tables have no columns of the same name to compare.", rgb(kError));
            return;
        }

        ImGui::BeginDisabled(busy);
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 3));
        if (ImGui::BeginTable("data_compare_setup", 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX)) {
            const std::vector<bool> all(s.columns.size(), true);
            std::vector<bool> not_key(s.columns.size());
            // Key columns are left out of the second chooser, as they are compared anyway. Their
            // compare flags stay, so a column taken out of the key gets its earlier choice back.
            // The list is made before the key chooser is drawn, so a change there reaches the
            // second one in the next frame.
            for (std::size_t i = 0; i < s.columns.size(); ++i) not_key[i] = !s.key_flags[i];
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            text("Match rows by");
            tip("The columns that identify a row in both tables");
            ImGui::TableSetColumnIndex(1);
            columns_dropdown("data_compare_key", s.columns, s.key_flags, all, "Choose columns\u2026");
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            text("Compare");
            ImGui::TableSetColumnIndex(1);
            columns_dropdown("data_compare_columns", s.columns, s.compare_flags, not_key, "Only the key");
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
        ImGui::EndDisabled();

        std::vector<std::string> not_compared;
        if (!s.left_only_columns.empty())
            not_compared.push_back("only in the left table: " + join_names(s.left_only_columns));
        if (!s.right_only_columns.empty())
            not_compared.push_back("only in the right table: " + join_names(s.right_only_columns));
        if (!not_compared.empty()) wrapped("Not compared \u2014 " + strutil::join(not_compared, "; "), weak());

        // The run bar.
        const std::string_view no_key = "Choose the columns to match rows by";
        if (busy) {
            // This only asks: the run looks at its stop flag between page reads, so a query
            // already under way finishes first.
            if (button("\u25a0 Stop")) out = act::Stop{};
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            form::spinner(7);
            // Without input nothing else asks for a frame here, and the spinner and the row counts
            // would stand still.
            if (ctx) ctx->request_repaint_after(std::chrono::milliseconds(200));
        } else {
            // At least one key column is required, since rows are matched by key and the sync
            // script finds them by it.
            const bool has_key = std::ranges::find(s.key_flags, true) != s.key_flags.end();
            ImGui::BeginDisabled(!has_key);
            if (button("\u25b6 Compare") && has_key) out = act::Start{s.plan()};
            ImGui::EndDisabled();
            if (!has_key) {
                tip(no_key);
                beside_text(no_key);
                ImGui::AlignTextToFramePadding();
                text(no_key, rgb(kChanged));
            }
        }
        // The counts stay up after the run has ended. They move a page at a time, and relaxed
        // loads are enough because no other data is read on the strength of them.
        if (job) {
            const std::string counts = mock_data::group_digits(job->rows_read[0].load(std::memory_order_relaxed)) +
                                       " rows read on the left, " +
                                       mock_data::group_digits(job->rows_read[1].load(std::memory_order_relaxed)) +
                                       " on the right";
            beside_text(counts);
            ImGui::AlignTextToFramePadding();
            text(counts, weak());
        }
        beside_button("\u27f3 Reload Tables");
        ImGui::BeginDisabled(busy);
        if (button("\u27f3 Reload Tables")) out = act::Reload{};
        tip("Read the tables' columns and keys again");
        ImGui::EndDisabled();

        ImGui::Separator();
        if (!job) return;
        // There are three cases: no value while the run goes on, an error to show, or the outcome.
        std::optional<Result> outcome = job->outcome();
        if (!outcome) return;
        if (!*outcome) {
            wrapped("\u26a0 " + outcome->error(), rgb(kError));
            return;
        }
        // Sharing the outcome keeps it alive for this frame and, through the export action, for as
        // long as the file is being written.
        finished = **outcome;
        if (plan && finished) results(*finished, out);
    };
    body();

    // The save panel belongs to this window: drawn here, answered here.
    conn_dialog::draw_panel();
    if (csv_owner_ != 0) {
        // The choice is asked for before looking whether the panel is open, so a panel that closed
        // with a choice isn't taken for a cancelled one.
        if (auto path = conn_dialog::take_panel_choice(csv_owner_)) {
            csv_owner_ = 0;
            if (plan && finished) out = act::ExportCsv{std::move(*path), *plan, finished};
        } else if (!files.is_open()) {
            csv_owner_ = 0;
            message = "";  // cancelled
        }
    }
    return out;
}

native_window::WindowOutput<DataCompareAction> DataCompareWindow::show(std::vector<menu::Command>& edits,
                                                                       const compare::SideState& l,
                                                                       const compare::SideState& r) {
    auto out = native_window::show("data_compare", title(), {1000, 680}, edits, [&] { return contents(l, r); });
    // Closing replaces whatever action the contents gave in the same frame.
    if (out.closed) out.action = act::Close{};
    return out;
}

// ---- the differences table ----

namespace {

struct KindLook {
    const char* marker;
    const char* tip;
};

KindLook look_of(Kind k) {
    switch (k) {
        case Kind::Changed: return {"\u2260", "Different in the two tables"};
        case Kind::OnlyLeft: return {"\u25c0", "Only in the left table"};
        case Kind::OnlyRight: return {"\u25b6", "Only in the right table"};
    }
    // Reached by a value outside the three kinds.
    return {"?", ""};
}

// The view points into v, so v must outlive it. A stored text NULL looks the same as a missing
// value.
std::string_view shown_value(const std::optional<std::string>& v) { return v ? std::string_view(*v) : "NULL"; }

// A cell's text on one line: line breaks become spaces, and a long value
// is cut well past any column width (the tooltip has all of it).
std::string one_line(std::string_view s) {
    constexpr std::size_t kLimit = 400;
    // The loop below steps back to the start of a UTF-8 character so that the cut doesn't split
    // it. If a three-byte character starts at byte 399, byte 400 is a continuation byte, so n
    // becomes 399 and the whole character is dropped.
    std::size_t n = std::min(s.size(), kLimit);
    while (n < s.size() && n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    std::string out(s.substr(0, n));
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return platform::fold_symbols(out);
}

// Text in a table cell of the row height, clipped at the column's edge;
// an item, so that it can carry a tooltip. Bold is the text drawn twice.
void cell_text(std::string_view s, ImU32 colour, float row_h, bool bold = false, bool underline = false) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 pos = window->DC.CursorPos;
    const float pad = ImGui::GetStyle().CellPadding.y;
    // The height left inside the cell padding: a row of 22 with padding 3 leaves 16. Both sizes
    // are kept at 1 or more so the box isn't empty.
    const float h = std::max(1.0f, row_h - pad * 2);
    const float w = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const ImRect bb(pos, ImVec2(pos.x + w, pos.y + h));
    // The space is taken before the visibility test, so a clipped cell still keeps the layout in
    // place. The text is prepared after the test, which spares that work for cells out of view.
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, 0)) return;
    const std::string t = one_line(s);
    const float line = ImGui::GetTextLineHeight();
    const ImVec2 at(pos.x, pos.y + (h - line) * 0.5f);
    ImDrawList* dl = window->DrawList;
    dl->AddText(at, colour, t.data(), t.data() + t.size());
    if (bold) dl->AddText(ImVec2(at.x + 0.7f, at.y), colour, t.data(), t.data() + t.size());
    if (underline) {
        // The line ends with the text or at the column's edge, whichever comes first.
        const float tw = std::min(ImGui::CalcTextSize(t.data(), t.data() + t.size()).x, w);
        dl->AddLine(ImVec2(at.x, at.y + line), ImVec2(at.x + tw, at.y + line), colour, 1.0f);
    }
}

}  // namespace

// Draws the given rows and returns how many were built in this frame, which is about what fits in
// view and not the size of the list. It returns 0 when the table itself is not drawn. The pointers
// must not be null.
std::size_t diff_table(const Plan& plan, std::span<const DiffRow* const> rows) {
    // The toolkit's tables hold at most 64 columns, the marker's included:
    // wider plans are shown a page of columns at a time.
    constexpr std::size_t kPage = IMGUI_TABLE_MAX_COLUMNS - 1;
    const std::size_t n = plan.columns.size();
    std::size_t first = 0;
    if (n > kPage) {
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID key = ImGui::GetID("data_compare_column_page");
        // Rounds up: 130 columns at 63 to a page give 192 / 63, so 3 pages, the last with 4
        // columns.
        const int pages = static_cast<int>((n + kPage - 1) / kPage);
        // The stored page may come from a wider plan, so it is brought back into range.
        int page = std::clamp(storage->GetInt(key), 0, pages - 1);
        ImGui::BeginDisabled(page == 0);
        if (ImGui::ArrowButton("##columns_back", ImGuiDir_Left)) --page;
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(page == pages - 1);
        if (ImGui::ArrowButton("##columns_on", ImGuiDir_Right)) ++page;
        ImGui::EndDisabled();
        storage->SetInt(key, page);
        // Worked out after the arrows, so a click changes the columns in the same frame.
        first = static_cast<std::size_t>(page) * kPage;
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        text("Columns " + std::to_string(first + 1) + "\u2013" + std::to_string(std::min(n, first + kPage)) + " of " +
                 std::to_string(n),
             weak());
    }
    const std::size_t count = std::min(kPage, n - first);

    const float row_h = ImGui::GetTextLineHeight() + 6;
    // The body fills the space left under the header but keeps room for three rows in a low
    // window.
    const float body_h = std::max(ImGui::GetContentRegionAvail().y - row_h, row_h * 3);
    const ImGuiTableFlags flags = ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_Resizable | ImGuiTableFlags_SizingFixedFit |
                                  ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_NoSavedSettings;
    // Each page of columns keeps its own scroll position and widths.
    const std::string id = first == 0 ? "data_compare_results" : "data_compare_results_" + std::to_string(first / kPage);
    if (!ImGui::BeginTable(id.c_str(), static_cast<int>(count + 1), flags, ImVec2(0, row_h + body_h))) return 0;
    // A resized column never gets narrower than 40.
    ImGuiTable* table = ImGui::GetCurrentTable();
    // Starts at 1 to pass over the marker column. A width of zero or less is one not set yet and
    // is left to the table.
    for (std::size_t c = 1; c <= count; ++c) {
        float& width = table->Columns[static_cast<int>(c)].WidthRequest;
        if (width > 0 && width < 40) width = 40;
    }
    // The header row stays in place while the rows scroll; no column is frozen.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("##kind", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, 24);
    // The columns have no labels because the header cells are drawn by hand below, with key names
    // underlined.
    for (std::size_t c = 0; c < count; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, 140);

    const ImU32 normal = strong(), changed = rgb(kChanged), one_side = rgb(kOneSide);
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, row_h);
    for (std::size_t c = 0; c < count; ++c) {
        // False for a column scrolled out of sight, whose text need not be made.
        if (!ImGui::TableSetColumnIndex(static_cast<int>(c + 1))) continue;
        // c counts within the page and at within the plan: on the second page, c = 0 is table
        // column 1 and plan column 63.
        const std::size_t at = first + c;
        const Column& col = plan.columns[at];
        const bool key = std::ranges::find(plan.key, at) != plan.key.end();
        cell_text(col.left_name, normal, row_h, true, key);
        tip(col.left_type + " \u00b7 " + col.right_type);
    }

    std::size_t built = 0;
    const bool hovered = ImGui::IsWindowHovered();
    ImGuiListClipper clipper;
    // The clipper works out the visible range from a fixed height, so each row must be exactly
    // row_h tall; one_line keeps cells to a single line for this.
    clipper.Begin(static_cast<int>(rows.size()), row_h);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const DiffRow& d = *rows[static_cast<std::size_t>(i)];
            ++built;
            ImGui::TableNextRow(0, row_h);
            // The row under the pointer is lit.
            const float top = table->RowPosY1, mouse = ImGui::GetIO().MousePos.y;
            if (hovered && mouse >= top && mouse < top + row_h)
                ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, ImGui::GetColorU32(ImGuiCol_HeaderHovered, 0.35f));
            const KindLook look = look_of(d.kind);
            const ImU32 kind_colour = d.kind == Kind::Changed ? changed : one_side;
            if (ImGui::TableSetColumnIndex(0)) {
                cell_text(look.marker, kind_colour, row_h);
                tip(look.tip);
            }
            // A row in one table shows that table's values; a changed row shows the left one's in
            // the columns that agree.
            const std::optional<Row>& present = d.left ? d.left : d.right;
            for (std::size_t c = 0; c < count; ++c) {
                if (!ImGui::TableSetColumnIndex(static_cast<int>(c + 1))) continue;
                const std::size_t at = first + c;
                // The binary search needs changed in ascending order, and it holds plan positions,
                // not those of the page.
                if (std::ranges::binary_search(d.changed, at) && d.left && d.right) {
                    const std::string_view lv = shown_value((*d.left)[at]), rv = shown_value((*d.right)[at]);
                    cell_text(std::string(lv) + " \u2192 " + std::string(rv), changed, row_h);
                    // The tooltip text holds both full values, so it is put together just for the
                    // cell under the pointer.
                    if (ImGui::IsItemHovered()) tip("Left: " + std::string(lv) + "\nRight: " + std::string(rv));
                    continue;
                }
                const std::string_view v = present ? shown_value((*present)[at]) : "NULL";
                cell_text(v, d.kind == Kind::Changed ? normal : one_side, row_h);
                if (ImGui::IsItemHovered()) tip(v);
            }
        }
    ImGui::EndTable();
    return built;
}

}  // namespace data_compare
