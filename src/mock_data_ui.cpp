/*
 * Draws one frame of the window from MockDialog's state and returns at most one action. In
 * contents(), problem() first decides whether the plan can be used, then a few preview rows are
 * generated from it, and only after that are the controls drawn, which write straight into the
 * plan. An edit therefore reaches the checks and the preview one frame later. The settings cells,
 * the preview grid and the footer buttons all work on that one plan, while the loaded reference
 * data is only read and may still be absent.
 */
#include "mock_data_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "footer_ui.h"
#include "form.h"
#include "platform/fonts.h"
#include "strutil.h"

namespace mock_data {

namespace {

using form::dimmed;
using form::red;
using form::text;

// Every box here has the label "##f", so the pushed name and index are what tell them apart.
// Without them ImGui would take the min and max boxes of a column, or the same box of two columns,
// for one widget and mix up their focus and text.
bool field(const char* name, std::size_t index, std::string& value, float width, const char* hint = nullptr) {
    ImGui::PushID(name);
    ImGui::PushID(static_cast<int>(index));
    ImGui::SetNextItemWidth(width);
    const bool changed = hint ? ImGui::InputTextWithHint("##f", hint, &value) : ImGui::InputText("##f", &value);
    ImGui::PopID();
    ImGui::PopID();
    return changed;
}

// min "to" max, the row every range setting shares.
void range(ColumnPlan& c, std::size_t index, float width) {
    field("min", index, c.from, width);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    text("to");
    ImGui::SameLine();
    field("max", index, c.to, width);
}

// Refers to the item drawn just before the call, so it has to follow that item directly. The flag
// lets a disabled button show its tip too, and "%s" keeps a percent sign in the text from being
// read as a format.
void tip(const std::string& s) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", platform::fold_symbols(s).c_str());
}

// Passes one optional sign followed by digits only: " -12 " passes, while "", "+" and "1.5" don't.
// No number is made, so a long row of digits passes as well.
bool whole(std::string_view s) {
    s = strutil::trim(s);
    if (s.starts_with('+') || s.starts_with('-')) s.remove_prefix(1);
    return !s.empty() && std::ranges::all_of(s, [](char ch) { return ch >= '0' && ch <= '9'; });
}

bool date(std::string_view s) { return parse_date(strutil::trim(s)).has_value(); }

// c.fk is a pair of indexes: the foreign key within plan.fks, then the column within that key's
// target. A first index out of range gives an empty text, a second one out of range shows "key" as
// the column's name.
std::string reference_text(const ColumnPlan& c, const Plan& plan, const Prepared* prepared) {
    if (!c.fk || c.fk->first >= plan.fks.size()) return {};
    const auto& target = plan.fks[c.fk->first];
    const std::string column = c.fk->second < target.columns.size() ? target.columns[c.fk->second] : "key";
    std::string count = "loading\u2026";
    if (prepared && c.fk->first < prepared->fk_values.size()) {
        const std::size_t n = prepared->fk_values[c.fk->first].rows.size();
        // A count that reaches kReferencedRows gets a "+", as the table may hold more values than
        // were read.
        count = group_digits(n) + (n >= kReferencedRows ? "+ values" : " values");
    }
    return target.table + "." + column + " (" + count + ")";
}

// The minutes and seconds since the insert began, 0:00 without a start.
std::string elapsed(const std::optional<std::chrono::steady_clock::time_point>& started) {
    std::int64_t secs = 0;
    if (started)
        secs = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *started).count());
    char buf[32];
    // Minutes run on past an hour, as there is no hours part: 75 seconds give "1:15" and 3725 give
    // "62:05".
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(secs / 60), static_cast<long long>(secs % 60));
    return buf;
}

}  // namespace

std::string console_script(const std::vector<std::string>& statements) {
    std::string out;
    // The separator goes before each statement but the first, and the last gets its ";" from the
    // return: "A" and "B" become "A;", an empty line, "B;".
    for (std::size_t i = 0; i < statements.size(); ++i) out += (i ? ";\n\n" : "") + statements[i];
    return out + ";\n";
}

std::string preview_text(const std::string& s) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only first bytes are counted
        // and the cut can't fall inside a character. It comes where the 41st character starts: a
        // text of 40 returns whole, one of 41 returns its first 40 and the "…".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars == 40) return s.substr(0, i) + "\u2026";
        ++chars;
    }
    return s;
}

// The order matters: each test makes the dereference in the next one valid. The plan has to exist,
// then the loaded data, then that data has to be a value and not an error, and only then can the
// plan be checked against the referenced values and its keys against the row count.
std::optional<std::string> MockDialog::problem() const {
    if (!plan) return "Loading the table's columns\u2026";
    if (!prepared) return "Loading values from referenced tables\u2026";
    if (!*prepared) return prepared->error();
    if (auto p = plan->problem((*prepared)->fk_values)) return p;
    return plan->keys_problem(plan->rows);
}

void settings_cell(ColumnPlan& c, std::size_t index, const Plan& plan, const Prepared* prepared) {
    ImGui::AlignTextToFramePadding();
    switch (c.gen) {
    case Gen::Default: text("filled in by the database"); break;
    case Gen::Sequence: {
        // The sequence goes on from the column's largest known value, or starts at 1 when none is
        // known. It is worked out in 128 bits, so a maximum at the top of the 64-bit range doesn't
        // wrap: a maximum of 41 shows 42, 43, 44.
        __int128 a = 1;
        if (prepared)
            if (auto it = prepared->maxima.find(c.name); it != prepared->maxima.end()) a = it->second + __int128(1);
        auto at = [&](int k) {
            __int128 v = a + k;
            const bool neg = v < 0;
            std::string digits;
            do {
                // The remainder has the sign of v, so each digit is negated on its own and v
                // itself never is. For -12 the digits come as 2, then 1, each put in front, giving
                // "-12". The loop tests at its end so that 0 still yields one digit.
                const int d = static_cast<int>(v % 10);
                digits.insert(digits.begin(), static_cast<char>('0' + (neg ? -d : d)));
                v /= 10;
            } while (v != 0);
            return (neg ? "-" : "") + digits;
        };
        text(at(0) + ", " + at(1) + ", " + at(2) + ", \u2026");
        break;
    }
    case Gen::Integer:
    case Gen::Decimal: range(c, index, 80); break;
    case Gen::Date:
    case Gen::Timestamp:
        // Defaults are set only when neither end reads as a date, for instance after a switch from
        // Integer with 1 and 100. If one end is still a date, the other is left alone, so it can
        // be half typed without being overwritten in the next frame.
        if (!date(c.from) && !date(c.to)) {
            const std::int64_t today = clock_today();
            c.from = format_date(today - 365);
            c.to = format_date(today);
        }
        range(c, index, 100);
        break;
    case Gen::Words:
    case Gen::Title:
        // The same rule for word counts: two dates left from another generator are replaced by 1
        // and 3, but an Integer range of 1 to 100 reads as whole numbers and stays.
        if (!whole(c.from) && !whole(c.to)) {
            c.from = "1";
            c.to = "3";
        }
        range(c, index, 36);
        ImGui::SameLine();
        text("words");
        break;
    case Gen::OneOf: field("values", index, c.values, 240, "red, green, blue"); break;
    case Gen::Same: field("values", index, c.values, 240); break;
    case Gen::Reference: text(reference_text(c, plan, prepared)); break;
    default: break;
    }
}

// The Values drop-down: 180 points, or wider where the longest choice
// would be cut ("From referenced table" at a larger text size).
float values_width() {
    float widest = 0;
    for (std::size_t g = 0; g < kGenCount; ++g)
        widest = std::max(widest, ImGui::CalcTextSize(platform::fold_symbols(label(static_cast<Gen>(g))).c_str()).x);
    // Besides the text, the box needs a square for its arrow, as wide as the frame is high, and
    // padding on both sides. With a 20 point frame and padding of 4, a label of 150 needs 178 and
    // gets 180, one of 170 gets 198.
    return std::max(180.0f, std::ceil(widest + ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().FramePadding.x));
}

void columns_section(Plan& plan, const Prepared* prepared) {
    ImGui::Dummy(ImVec2(0, 6));
    const float values_w = values_width();
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 3));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12, 6));
    if (ImGui::BeginTable("mock_columns", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("Column");
        ImGui::TableSetupColumn("Values");
        ImGui::TableSetupColumn("Settings");
        ImGui::TableSetupColumn("Empty");
        ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
        for (int i = 0; i < 4; ++i) {
            ImGui::TableSetColumnIndex(i);
            ImGui::TableHeader(ImGui::TableGetColumnName(i));
            if (i == 3) tip("Share of rows left empty (NULL)");
        }
        for (std::size_t i = 0; i < plan.columns.size(); ++i) {
            ColumnPlan& c = plan.columns[i];
            // Makes "##empty" and the other labels in this row unique, as each row repeats them.
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextRow();

            ImGui::TableSetColumnIndex(0);
            // Grouping turns the name and the type line into one item, so the hover test below
            // covers both.
            ImGui::BeginGroup();
            text(c.name);
            dimmed(c.type + (c.checks.empty() ? "" : " \u00b7 check"));
            ImGui::EndGroup();
            if (!c.checks.empty() && ImGui::IsItemHovered()) {
                std::string all;
                for (const auto& k : c.checks) all += (all.empty() ? "" : "\n") + k;
                ImGui::SetTooltip("%s", platform::fold_symbols(all).c_str());
            }

            ImGui::TableSetColumnIndex(1);
            ImGui::SetNextItemWidth(values_w);
            // Applies to the next window begun, which is the combo's popup: a long list of choices
            // scrolls beyond a height of 420.
            ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 420));
            const std::string face = platform::fold_symbols(label(c.gen));
            if (ImGui::BeginCombo(("##mock_gen" + std::to_string(i)).c_str(), face.c_str())) {
                for (Gen g : c.choices()) {
                    const std::string l = platform::fold_symbols(label(g));
                    // The choice takes effect at once: the settings cell further down already
                    // draws the new generator in this frame, while the closed box shows the old
                    // label until the next.
                    if (ImGui::Selectable(l.c_str(), g == c.gen)) c.gen = g;
                    if (g == c.gen) ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }

            ImGui::TableSetColumnIndex(2);
            settings_cell(c, i, plan, prepared);

            ImGui::TableSetColumnIndex(3);
            if (c.nullable && c.gen != Gen::Default && c.gen != Gen::Null) {
                // DragScalar reads the bounds through untyped pointers, so their type has to match
                // ImGuiDataType_U8 and null_share.
                const std::uint8_t lo = 0, hi = 100;
                ImGui::SetNextItemWidth(70);
                ImGui::DragScalar("##empty", ImGuiDataType_U8, &c.null_share, 0.5f, &lo, &hi, "%u %%",
                                  ImGuiSliderFlags_AlwaysClamp);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar(2);
    ImGui::Dummy(ImVec2(0, 6));
}

void preview_table(const Plan& plan, const std::vector<GeneratedRow>& rows) {
    // Holds indexes into plan.columns, which are also the indexes into each row. With {1, 3}, the
    // grid's second column shows the plan's column 3.
    const auto written = plan.filled();
    // Leaves before the child window is begun, as ImGui doesn't accept a table without columns.
    if (written.empty()) return;
    const float line = ImGui::GetTextLineHeightWithSpacing();
    ImGui::BeginChild("mock_preview", ImVec2(0, line * static_cast<float>(rows.size() + 1) + 24),
                      false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 2));
    // The count given here and both loops below share the limit of 512, so no cell is set outside
    // the declared columns.
    if (ImGui::BeginTable("mock_preview_grid", static_cast<int>(std::min<std::size_t>(written.size(), 512)),
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollX)) {
        ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
        for (std::size_t j = 0; j < written.size() && j < 512; ++j) {
            ImGui::TableSetColumnIndex(static_cast<int>(j));
            ImGui::PushID(static_cast<int>(j));
            ImGui::TableHeader(platform::fold_symbols(plan.columns[written[j]].name).c_str());
            ImGui::PopID();
        }
        for (const auto& row : rows) {
            ImGui::TableNextRow();
            for (std::size_t j = 0; j < written.size() && j < 512; ++j) {
                ImGui::TableSetColumnIndex(static_cast<int>(j));
                const Value& v = row[written[j]];
                if (std::holds_alternative<Value::Null>(v.v)) dimmed("NULL");
                else text(preview_text(v.display()));
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

std::optional<MockAction> MockDialog::contents() {
    const std::optional<std::string> trouble = problem();
    std::optional<std::expected<std::vector<GeneratedRow>, std::string>> preview;
    // These tests allow both dereferences in the call. A plan of 3 rows previews 3, a larger one
    // stops at kPreviewRows.
    if (plan && prepared && *prepared && !trouble)
        preview = generate(*plan, **prepared, std::min<std::uint64_t>(plan->rows, kPreviewRows));
    const bool can_run = !trouble && preview && *preview && !running;

    const ImGuiStyle& st = ImGui::GetStyle();
    // The footer's message wraps in a few lines at most above the buttons.
    std::string note;
    footer_ui::Tone tone = footer_ui::Tone::Plain;
    // One message is shown at a time: a stored error comes before a problem with the plan, and
    // that before a failed preview.
    if (error) note = *error, tone = footer_ui::Tone::Failed;
    else if (trouble) note = *trouble, tone = footer_ui::Tone::Dimmed;
    else if (preview && !*preview) note = preview->error(), tone = footer_ui::Tone::Failed;
    const float note_h = std::max(ImGui::GetTextLineHeightWithSpacing(), footer_ui::message_height(note));
    // The body is drawn first and has to leave this much below it, so the sum follows what the
    // footer draws: gap, message, button row, gap and the window's padding. A new footer line has
    // to be added here too.
    const float footer = 4 + note_h + ImGui::GetFrameHeightWithSpacing() + 4 + st.WindowPadding.y * 2;
    std::optional<MockAction> out;

    // Central area.
    ImGui::BeginChild("mock_body", ImVec2(0, -footer));
    // During the insert the plan's controls aren't drawn at all, so the rows being added can't be
    // edited from here.
    if (running) {
        ImGui::Dummy(ImVec2(0, ImGui::GetContentRegionAvail().y * 0.3f));
        form::spinner(24);
        ImGui::Dummy(ImVec2(0, 16));
        text("Adding " + group_digits(plan ? plan->rows : 0) + " rows to " + table.name + "\u2026");
        ImGui::Dummy(ImVec2(0, 4));
        dimmed(elapsed(started) + " \u00b7 in one transaction: nothing is saved until every row is in");
    } else if (!plan) {
        form::spinner(8);
        ImGui::SameLine();
        text("Loading the table's columns\u2026");
    } else {
        // Folds the two layers, not loaded yet and failed to load, into one null pointer for the
        // cells.
        const Prepared* data = prepared && *prepared ? &**prepared : nullptr;
        form::section("Rows", [&](form::Form& f) {
            f.row("Rows to add", [&] {
                const std::string shuffle = platform::fold_symbols("\U0001F500 Shuffle");
                // The preview for this frame is already generated, so the new seed shows in the
                // next one.
                if (ImGui::Button(shuffle.c_str())) plan->seed = clock_seed();
                tip("Make different values");
                ImGui::SameLine(0, 8 + st.ItemSpacing.x);
                for (std::uint64_t n : {100ULL, 1000ULL, 10000ULL}) {
                    // The explicit width keeps each Selectable as narrow as its number; with 0 it
                    // would take the rest of the line and leave no room for the next.
                    if (ImGui::Selectable(group_digits(n).c_str(), plan->rows == n, 0,
                                          ImVec2(ImGui::CalcTextSize(group_digits(n).c_str()).x, 0)))
                        plan->rows = n;
                    ImGui::SameLine();
                }
                const std::uint64_t lo = 1, hi = kMaxRows;
                form::number_field("##rows", plan->rows, lo, hi, "%llu", 100, 10);
            });
        });
        form::section("Columns", [&](form::Form&) { columns_section(*plan, data); });
        form::section("Preview", [&](form::Form&) {
            ImGui::Dummy(ImVec2(0, 6));
            if (preview && *preview) {
                preview_table(*plan, **preview);
            } else {
                ImGui::PushStyleVar(ImGuiStyleVar_Alpha, st.Alpha * 0.6f);
                dimmed("The first rows appear here.");
                ImGui::PopStyleVar();
            }
            ImGui::Dummy(ImVec2(0, 6));
        });
    }
    ImGui::EndChild();

    // Footer.
    ImGui::BeginChild("mock_footer", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar);
    ImGui::Dummy(ImVec2(0, 4));
    if (!note.empty()) footer_ui::message("mock_message", note, tone);
    else ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight()));

    const bool console_ok = can_run && plan && plan->rows <= kConsoleRows;
    ImGui::BeginDisabled(!console_ok);
    // console_ok is tested again because build() dereferences both layers of prepared. A failed
    // build is stored in error and shows in the next frame, as this frame's message is already
    // drawn.
    if (ImGui::Button("Open in Console") && console_ok) {
        auto statements = build(*plan, **prepared);
        if (!statements) error = statements.error();
        else out = MockAction{MockAction::Kind::OpenInConsole, console_script(*statements)};
    }
    ImGui::EndDisabled();
    tip(console_ok ? "Put the INSERT statements in a new console to review or change them"
                   : "Up to " + group_digits(kConsoleRows) + " rows can be opened in a console");

    const std::string add = "Add " + group_digits(plan ? plan->rows : 0) + " Rows";
    auto width = [&](const std::string& l) { return ImGui::CalcTextSize(l.c_str()).x + st.FramePadding.x * 2; };
    // Puts the last two buttons at the right edge: with the edge at 900, widths of 110 and 60 and
    // a spacing of 8, Cancel starts at 722.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(),
                             ImGui::GetWindowContentRegionMax().x - width(add) - st.ItemSpacing.x - width("Cancel")));
    if (ImGui::Button("Cancel") && !out) out = MockAction{MockAction::Kind::Cancel, {}};
    ImGui::SameLine();
    ImGui::BeginDisabled(!can_run);
    if (ImGui::Button(add.c_str()) && can_run && !out) out = MockAction{MockAction::Kind::Insert, {}};
    ImGui::EndDisabled();
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::EndChild();
    return out;
}

native_window::WindowOutput<std::optional<MockAction>> MockDialog::show(std::vector<menu::Command>& edits) {
    auto out = native_window::show("mock_data", "Generate Data \u2014 " + table.name, {900, 680}, edits,
                                   [&] { return contents(); });
    // Closing wins over any button pressed in the same frame, as the action is replaced.
    if (out.closed) out.action = MockAction{MockAction::Kind::Cancel, {}};
    return out;
}

}  // namespace mock_data
