// The import window: the file and how it is read, the new table or the
// mapping onto the chosen one, the rows that can't go in, a preview of
// every row, and the start button. Reading and parsing the file run on the
// blocking pool; the frame only shows that they run and takes the result.
#include "import_ui.h"

#include "rt/asio.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <mutex>

#include "ddl.h"
#include "file_panel.h"
#include "form.h"
#include "native_window.h"
#include "strutil.h"

namespace import {

namespace {

// Ties a panel to its answer: pick_file opens with this id and contents asks for the result with
// the same one.
enum Owner : unsigned { kChooseFile = 1 };

// What a read or parse off the frame gives back.
struct ReadResult {
    // Copied from the window's counter when the job starts. take_read compares the two, so a
    // result is only used if no newer read has begun since.
    std::uint64_t seq = 0;
    // The file and its plan travel as a pair because the plan's column positions index into that
    // file's rows; on failure only the error text comes back.
    std::expected<std::pair<CsvFile, ImportPlan>, std::string> done;
};

}  // namespace

// Created by state_of on first need and held by the dialog through a shared pointer. All of it is
// touched from the frame except the slot, which the completion callback also writes.
struct ImportWindowState {
    file_panel::Panel files{"import"};
    // Not owned. Null means that start falls back to the global runtime.
    rt::Runtime* runtime = nullptr;
    // May be null, so each use tests it first.
    app::ContextPtr ctx;
    std::uint64_t seq = 0;  // the read whose result counts; older ones are dropped
    // Set by start and cleared by take_read once the result with the current seq arrives. While it
    // is set, contents hides the mapping and the preview and keeps the import button disabled.
    bool busy = false;
    std::string reading_path;
    // The one place where the callback and the frame meet. The result may only be touched with the
    // mutex held.
    struct Slot {
        std::mutex mutex;
        std::optional<ReadResult> result;
    };
    // Shared rather than a plain member: the callback keeps its own reference, so a read that ends
    // after the window state is gone still writes into live memory.
    std::shared_ptr<Slot> slot = std::make_shared<Slot>();
};

namespace {

constexpr ImU32 kRed = IM_COL32(220, 80, 70, 255);
constexpr ImU32 kWarn = IM_COL32(230, 150, 40, 255);

std::string not_utf8_text(std::uint64_t line) {
    return "Line " + std::to_string(line) +
           " isn't valid UTF-8, so the whole file is read as Latin-1 (Windows-1252): check its accented letters "
           "below before importing.";
}

// Creates the state when it is missing. reading and take_read don't go through here, which is why
// they test the window pointer themselves.
ImportWindowState& state_of(ImportDialog& d) {
    if (!d.window) d.window = std::make_shared<ImportWindowState>();
    return *d.window;
}

// The parameters are taken by value because the coroutine outlives the call in start: its frame
// must own the job and the number. A failure is wrapped with the same seq as a success, so
// take_read can treat both alike.
asio::awaitable<ReadResult> off_frame(std::uint64_t seq,
                                       std::function<std::expected<std::pair<CsvFile, ImportPlan>, std::string>()> job) {
    auto r = co_await rt::blocking(std::move(job));
    if (!r) co_return ReadResult{seq, std::unexpected(r.error())};
    co_return ReadResult{seq, std::move(*r)};
}

// Begins a read or a reparse and makes every earlier one stale by raising the counter. If seq was
// 3, this job carries 4, and a result that still carries 3 is thrown away by take_read. The text
// in what is shown after "Reading" while the job runs.
void start(ImportWindowState& w, std::string what,
           std::function<std::expected<std::pair<CsvFile, ImportPlan>, std::string>()> job) {
    const std::uint64_t seq = ++w.seq;
    w.busy = true;
    w.reading_path = std::move(what);
    rt::Runtime& runtime = w.runtime ? *w.runtime : rt::global();
    // The callback captures copies of the slot, the context and the number, never the window state
    // itself, since the window may be closed before it runs.
    rt::spawn(runtime, off_frame(seq, std::move(job)),
              [slot = w.slot, ctx = w.ctx, seq](std::expected<ReadResult, std::string> r) {
                  {
                      std::lock_guard lock(slot->mutex);
                      // A spawn that fails as a whole has no ReadResult to hand over, so one is
                      // made from the captured seq. Without it busy would stay set and the error
                      // would never be shown.
                      slot->result = r ? std::move(*r) : ReadResult{seq, std::unexpected(r.error())};
                  }
                  // Runs after the lock's scope has ended, so nothing is called with the mutex
                  // held. The repaint is what brings contents, and with it take_read, to the new
                  // result.
                  if (ctx) ctx->request_repaint();
              });
}

// Only the colour changes; the font stays as it is. The end pointer is passed because a
// string_view need not end in a zero byte.
void weak_italic(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void red(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, kRed);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// Cuts after n code points rather than n bytes, so a character is never split. The lead byte gives
// the length: for "éa" with n = 1, the first byte 0xC3 is at least 0x80 and below 0xE0, so two
// bytes are kept and the result is "é".
std::string first_chars(std::string_view text, std::size_t n) {
    std::size_t at = 0, count = 0;
    while (at < text.size() && count < n) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        at += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++count;
    }
    // A sequence that breaks off at the end of the text can carry the position past the size; the
    // min brings it back.
    return std::string(text.substr(0, std::min(at, text.size())));
}

// A section's title without a card: what follows is a grid of its own.
void heading(const std::string& title) {
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::TextUnformatted(title.c_str());
    ImGui::Dummy(ImVec2(0, 4));
}

// Used for the closed combo and for its list, so a column reads the same in both.
std::string existing_label(const TableColumn& c) { return c.name + "  (" + c.type + ")"; }

}  // namespace

// start looks at the runtime at the moment it spawns, so a call here affects later reads and not
// one already under way. The pointer is kept, not owned, and has to stay valid for as long as
// reads may be started.
void set_runtime(ImportDialog& d, rt::Runtime* runtime, app::ContextPtr ctx) {
    ImportWindowState& w = state_of(d);
    w.runtime = runtime;
    w.ctx = std::move(ctx);
}

// Progress is counted in statements, and the rows are estimated from their share: with 1 of 4
// statements done and 1000 rows, the fraction is 0.25 and the label says 250. The count is capped
// at the number of statements so the label can't pass the total, and zero statements give 0
// instead of a division by zero.
std::string progress_label(const Running& r) {
    const std::uint64_t done = r.done ? r.done->load() : 0;
    const double fraction =
        r.statements == 0 ? 0.0 : static_cast<double>(std::min<std::uint64_t>(done, r.statements)) / r.statements;
    const auto rows = static_cast<std::uint64_t>(fraction * static_cast<double>(r.rows));
    return mock_data::group_digits(rows) + " of " + mock_data::group_digits(r.rows) + " rows";
}

// Judges one value under the plan's options, for display only. Every path returns a cell, and
// contents relies on that when it uses the result without testing it.
std::optional<PreviewCell> preview_cell(const ImportPlan& plan, const Loaded& column, std::string_view value) {
    PreviewCell cell;
    // Trimming comes before the test for empty, so a value of three spaces becomes NULL when both
    // options are on, but stays text when trimming is off.
    if (plan.options.trim) value = strutil::trim(value);
    if (value.empty() && plan.options.empty_is_null) {
        cell.null = true;
        cell.text = "NULL";
        // A NULL is refused just where the column demands a value. The cell is then both null and
        // refused.
        cell.refused = column.required;
        return cell;
    }
    // Only the shown text is cut to 40 characters. The checks below get the whole value, so a
    // fault further along still marks the cell.
    cell.text = first_chars(value, 40);
    const mock_data::Class cls = mock_data::class_of(column.type);
    // Two ways to be refused: the value can't be converted to the column's class, or it converts
    // but the column's exact type would alter it. An empty value gets here too when empty values
    // aren't NULL.
    cell.refused = !convert(value, cls, plan.dialect).has_value() ||
                   changed_by_column(value, cls, column.type, plan.dialect).has_value();
    return cell;
}

std::string ImportDialog::title() const {
    if (chosen_table) return "Import Data \u2014 " + chosen_table->name;
    return "Import CSV \u2014 " + schema;
}

bool ImportDialog::reading() const { return window && window->busy; }

// Only opens the panel, starting in the current file's folder if there is one. The choice is
// picked up by contents on a later frame.
void ImportDialog::pick_file() {
    file_panel::Request r;
    r.filters = {{"CSV and text", {"csv", "tsv", "txt", "tab"}}, {"All files", {"*"}}};
    if (file) r.start_folder = file->path.parent_path().string();
    state_of(*this).files.open(kChooseFile, std::move(r));
}

void ImportDialog::read_file(std::filesystem::path path, const db::RelationDetails* details) {
    std::optional<std::pair<std::string, db::RelationDetails>> existing;
    // The job runs off the frame, so the details are copied here instead of keeping the pointer.
    // If no table is chosen or its details aren't there yet, this stays empty and the plan is
    // built without an existing table.
    if (chosen_table && details) existing.emplace(chosen_table->name, *details);
    // The job captures copies and not the dialog, which the frame goes on using meanwhile.
    start(state_of(*this), path.string(),
          [path, existing = std::move(existing), schema = schema,
           dialect = dialect]() -> std::expected<std::pair<CsvFile, ImportPlan>, std::string> {
              auto opened = open_file(path);
              if (!opened) return std::unexpected(opened.error());
              // Only the separator is guessed from the text; the other options start at their
              // defaults for each newly opened file.
              const ImportOptions detected{.separator = detect_delimiter(opened->text)};
              // The plan has to be built before the file is moved into the pair on the next line,
              // because building reads from it.
              ImportPlan built = ImportPlan::build(*opened, schema, dialect, detected, existing);
              return std::pair{std::move(*opened), std::move(built)};
          });
}

// Takes a finished read over into the dialog and returns true if there was one that counts,
// whether it worked or failed. Called at the top of every frame by contents.
bool ImportDialog::take_read() {
    if (!window) return false;
    std::optional<ReadResult> got;
    {
        std::lock_guard lock(window->slot->mutex);
        got = std::move(window->slot->result);
        // Moving from an optional leaves it engaged with a hollow value. Without the reset the
        // next frame would take that as a second result.
        window->slot->result.reset();
    }
    // With the window at seq 5, a result carrying 4 ends here. busy stays set, because the read
    // numbered 5 is still expected.
    if (!got || got->seq != window->seq) return false;
    window->busy = false;
    if (!got->done) {
        // On failure this only sets the message and skips the hand-over to use, so file and plan
        // aren't touched here.
        error = got->done.error();
        return true;
    }
    use(std::move(got->done->first), std::move(got->done->second));
    return true;
}

ImportDialog::Shown ImportDialog::show(std::vector<menu::Command>& edits, const db::RelationDetails* details) {
    auto out = native_window::show("import_data", title(), {980, 720}, edits, [&] { return contents(details); });
    Shown s{out.action, out.focused};
    // Closing the window outranks a button pressed in the same frame, since it overwrites the
    // action.
    if (out.closed) s.action = act::Cancel{};
    return s;
}

// Draws one frame and returns the button pressed, if any; nothing is imported from here. The read
// result is taken first, so that everything drawn below sees one settled file and plan for the
// whole frame.
std::optional<ImportAction> ImportDialog::contents(const db::RelationDetails* details) {
    ImportWindowState& w = state_of(*this);
    take_read();
    // Opens the file panel by itself just once. With a chosen table it waits until the details are
    // loaded, since read_file needs them to build the mapping.
    if (pick_on_open && (!chosen_table || details)) {
        pick_on_open = false;
        pick_file();
    }
    if (auto chosen = w.files.take(kChooseFile); chosen && !chosen->empty()) read_file(chosen->front(), details);

    // Null while a read runs or when there is nothing checked, so every use below tests it. It is
    // fetched once, ahead of the widgets: an edit to the plan further down is counted on a later
    // frame.
    const Checked* c = reading() ? nullptr : checked();
    std::optional<std::string> problem = plan && !reading() ? plan->problem() : std::nullopt;
    // The plan's own problem goes first; the header's is shown only when the plan has none.
    if (!problem && c && c->header_problem) problem = *c->header_problem;
    std::optional<ImportAction> action;

    // Footer: the buttons at the right; left of them the message, wrapped,
    // with the footer as high as an error's lines need (DETAIL and HINT
    // lines included), up to a part of the window.
    const ImGuiStyle& st = ImGui::GetStyle();
    const std::uint64_t good = c ? c->lines.size() : 0;
    const std::string import_label = "Import " + mock_data::group_digits(good) + " Rows";
    const float buttons = ImGui::CalcTextSize(import_label.c_str()).x + ImGui::CalcTextSize("Cancel").x +
                          st.FramePadding.x * 4 + st.ItemSpacing.x;
    const float text_w = std::max(50.0f, ImGui::GetContentRegionAvail().x - buttons - st.ItemSpacing.x);
    float message_h = ImGui::GetFrameHeight();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. For example, with a 20 pixel frame height and 700 available, the cap is 280: an
    // error 75 high gets 75, one 400 high gets 280 and a single short line gets 20.
    if (!running && error)
        message_h = std::clamp(ImGui::CalcTextSize(error->c_str(), nullptr, false, text_w).y, message_h,
                               std::max(message_h, ImGui::GetContentRegionAvail().y * 0.4f));
    const float footer_h = message_h + st.ItemSpacing.y * 2 + 12;
    // A negative height means "all but this much", which leaves room for the footer drawn after
    // it.
    ImGui::BeginChild("import_body", ImVec2(0, -footer_h), false);
    // While an import runs nothing in the body can be changed. The matching EndDisabled comes just
    // before the body ends.
    ImGui::BeginDisabled(running.has_value());

    // File section.
    bool changed = false;
    form::section("File", [&](form::Form& f) {
        f.row("File", [&] {
            if (ImGui::Button("Choose File…")) pick_file();
            ImGui::SameLine();
            if (reading()) {
                form::spinner(ImGui::GetTextLineHeight() / 2);
                ImGui::SameLine();
                weak_italic("Reading " + w.reading_path + "…");
            } else if (!file && chosen_table && !details) {
                form::spinner(ImGui::GetTextLineHeight() / 2);
                ImGui::SameLine();
                ImGui::TextUnformatted("Loading the table…");
            } else if (file) {
                ImGui::TextUnformatted(file->path.string().c_str());
                ImGui::SameLine();
                ImGui::TextDisabled("%s", (mock_data::group_digits(file->rows.size()) + " rows \u00b7 " +
                                           std::string(file->encoding))
                                              .c_str());
            }
        });
        // Leaves only this section's lambda; without a file there is nothing to set options for.
        if (!file) return;
        f.divider();
        // No option can change while a read is out, so a second reparse can't be started from
        // these controls.
        ImGui::BeginDisabled(reading());
        // Too many controls for one form row: they wrap instead.
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Separator");
        static constexpr std::pair<const char*, char> kSeps[] = {
            {"Comma", ','}, {"Semicolon", ';'}, {"Tab", '\t'}, {"Pipe", '|'}};
        for (auto [label, sep] : kSeps) {
            ImGui::SameLine();
            // Remembered before the button is drawn. A click changes the separator between the
            // push and the pop, and testing it again there would leave the style stack unbalanced.
            const bool cur = options.separator == sep;
            if (cur) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
            if (ImGui::Button(label) && !cur) {
                options.separator = sep;
                changed = true;
            }
            if (cur) ImGui::PopStyleColor();
        }
        for (auto [label, flag] : {std::pair{"First row has column names", &options.header},
                                   std::pair{"Empty values are NULL", &options.empty_is_null},
                                   std::pair{"Trim spaces", &options.trim}}) {
            form::same_line_if_fits(ImGui::CalcTextSize(label).x + ImGui::GetFrameHeight() * 2);
            changed |= ImGui::Checkbox(label, flag);
        }
        ImGui::EndDisabled();
    });
    // A changed option means parsing again. The job gets copies of the file, the plan and the
    // options because the dialog keeps its own while it runs, and it is mutable so that it can
    // move out of those copies.
    if (changed && file && plan) {
        start(w, file->path.string(),
              [f = *file, p = *plan, o = options]() mutable -> std::expected<std::pair<CsvFile, ImportPlan>, std::string> {
                  // Reparsing needs the file, so it comes before the move into the pair.
                  ImportPlan again = reparsed(f, std::move(p), o);
                  return std::pair{std::move(f), std::move(again)};
              });
    }

    // Hidden during a read: edits made to the old plan would not be in the copy the job is working
    // on.
    if (file && plan && !reading()) {
        if (auto* n = std::get_if<Target::New>(&plan->target.v)) {
            form::section("New table", [&](form::Form& f) {
                f.row("Name", [&] {
                    ImGui::SetNextItemWidth(320);
                    ImGui::InputText("##import_table", &n->table);
                });
            });
            ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
            if (ImGui::BeginTable("import_new", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
                for (const char* h : {"Import", "File column", "Column name", "Type"}) ImGui::TableSetupColumn(h);
                ImGui::TableHeadersRow();
                const auto suggestions = ddl::type_suggestions(plan->dialect);
                // Columns and header names share the index i, so the loop stops at the shorter of
                // the two.
                for (std::size_t i = 0; i < n->columns.size() && i < file->header.size(); ++i) {
                    // The widget labels are the same in every row. The pushed index is what gives
                    // each row its own ids; without it ImGui would mix their input up.
                    ImGui::PushID(static_cast<int>(i));
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    // A column that is left out is an empty optional. It keeps its place in the
                    // vector, so later columns still line up with the file's.
                    bool on = n->columns[i].has_value();
                    if (ImGui::Checkbox("##import_on", &on)) {
                        if (on) {
                            // Ticking a column again makes a fresh name from the header and a
                            // fresh type from the file's data, because unticking threw away
                            // whatever had been typed.
                            std::string name = identifier(file->header[i]);
                            if (plan->dialect.value == Dialect::Oracle) name = strutil::ascii_upper(name);
                            n->columns[i] = NewColumn{name, column_type(plan->dialect, *file, i, plan->options.trim)};
                        } else {
                            n->columns[i].reset();
                        }
                    }
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(file->header[i].c_str());
                    // Tested after the checkbox, which may just have filled or emptied this entry,
                    // so the fields below never reach into an empty one.
                    if (n->columns[i]) {
                        ImGui::TableNextColumn();
                        ImGui::SetNextItemWidth(220);
                        ImGui::InputText("##import_name", &n->columns[i]->name);
                        ImGui::TableNextColumn();
                        ImGui::SetNextItemWidth(180);
                        ImGui::InputText("##import_ty", &n->columns[i]->type);
                        ImGui::SameLine(0, 2);
                        // The type is free text; the combo is only an arrow beside it that fills
                        // in one of the dialect's suggestions.
                        if (ImGui::BeginCombo("##import_types", "", ImGuiComboFlags_NoPreview)) {
                            for (std::string_view t : suggestions) {
                                const std::string s(t);
                                if (ImGui::Selectable(s.c_str(), s == n->columns[i]->type)) n->columns[i]->type = s;
                            }
                            ImGui::EndCombo();
                        }
                    } else {
                        ImGui::TableNextColumn();
                        weak_italic("left out");
                        ImGui::TableNextColumn();
                    }
                    ImGui::PopID();
                }
                ImGui::EndTable();
            }
            ImGui::PopStyleVar();
        } else if (auto* e = std::get_if<Target::Existing>(&plan->target.v)) {
            heading("Into " + e->table);
            ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
            if (ImGui::BeginTable("import_map", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
                for (const char* h : {"File column", "", "Table column"}) ImGui::TableSetupColumn(h);
                ImGui::TableHeadersRow();
                // One row per file column; each mapping entry holds the index of a table column or
                // nothing for "Skip".
                for (std::size_t i = 0; i < e->mapping.size() && i < file->header.size(); ++i) {
                    ImGui::PushID(static_cast<int>(i));
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(file->header[i].c_str());
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted("→");
                    ImGui::TableNextColumn();
                    auto& m = e->mapping[i];
                    // The index is checked against the column list before use, and one out of
                    // range is shown as "Skip".
                    const std::string face = m && *m < e->columns.size() ? existing_label(e->columns[*m]) : "Skip";
                    ImGui::SetNextItemWidth(280);
                    // Applies to the next window, here the combo's popup, and limits its height
                    // for tables with many columns.
                    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 360));
                    if (ImGui::BeginCombo("##import_column", face.c_str())) {
                        if (ImGui::Selectable("Skip", !m)) m.reset();
                        for (std::size_t k = 0; k < e->columns.size(); ++k) {
                            ImGui::PushID(static_cast<int>(k));
                            // An empty optional never equals an index, so no column is highlighted
                            // while the entry is skipped.
                            if (ImGui::Selectable(existing_label(e->columns[k]).c_str(), m == k)) m = k;
                            ImGui::PopID();
                        }
                        ImGui::EndCombo();
                    }
                    ImGui::PopID();
                }
                ImGui::EndTable();
            }
            ImGui::PopStyleVar();
        }

        // Short rows are tested on their own so that the fill checkbox stays reachable once
        // ticked, even if no bad rows remain; otherwise it couldn't be unticked.
        if (c && (c->bad_rows > 0 || c->short_rows > 0)) {
            form::section("Problems", [&](form::Form&) {
                if (c->bad_rows > 0) {
                    ImGui::TextUnformatted((mock_data::group_digits(c->bad_rows) + " of " +
                                            mock_data::group_digits(c->bad_rows + c->lines.size()) +
                                            " rows can't be imported as they are:")
                                               .c_str());
                    // A row's problem can run longer than the window is wide: it wraps.
                    ImGui::PushTextWrapPos(0);
                    for (const auto& m : c->messages) ImGui::TextUnformatted(("• " + m).c_str());
                    ImGui::PopTextWrapPos();
                    // There can be fewer messages than bad rows; the dots say that the list isn't
                    // complete.
                    if (c->bad_rows > c->messages.size()) ImGui::TextUnformatted("…");
                }
                // Filled short rows are no longer among the bad ones: their
                // lines stay in sight while they are imported.
                if (c->short_rows > 0 && plan->fill_short_rows) {
                    ImGui::TextUnformatted((mock_data::group_digits(c->short_rows) +
                                            " rows have fewer values than the file has columns:")
                                               .c_str());
                    ImGui::PushTextWrapPos(0);
                    for (const auto& m : c->short_messages) ImGui::TextUnformatted(("• " + m).c_str());
                    ImGui::PopTextWrapPos();
                    if (c->short_rows > c->short_messages.size()) ImGui::TextUnformatted("…");
                }
                if (c->short_rows > 0) {
                    const std::string fill = "Import the " + mock_data::group_digits(c->short_rows) +
                                             " short rows with their missing values empty";
                    // Written straight into the plan. It doesn't set changed, so no reparse
                    // starts; the row check picks it up.
                    ImGui::Checkbox(fill.c_str(), &plan->fill_short_rows);
                }
                if (c->bad_rows > 0) {
                    const std::string skip =
                        "Skip these rows and import the other " + mock_data::group_digits(c->lines.size());
                    ImGui::Checkbox(skip.c_str(), &plan->skip_problem_rows);
                }
            });
        }

        // The column keeps no zone: the same instant, said before anything runs.
        if (c && c->in_utc > 0)
            ImGui::TextWrapped("%s", (mock_data::group_digits(c->in_utc) +
                                      (c->in_utc == 1 ? " time carries" : " times carry") +
                                      " a time zone its column's type doesn't keep: written in UTC, the same instant "
                                      "(the first on line " +
                                      std::to_string(c->in_utc_line) + ")")
                                         .c_str());
        heading("Preview");
        // A guessed encoding changes every accent in the file: said where
        // the rows are looked at, before anything is imported.
        if (file->not_utf8_line) {
            ImGui::PushStyleColor(ImGuiCol_Text, kWarn);
            ImGui::TextWrapped("%s", not_utf8_text(*file->not_utf8_line).c_str());
            ImGui::PopStyleColor();
        }
        // Asked for after the widgets above, so the preview already follows an edit made in this
        // frame.
        const auto cols = plan->loaded();
        // At least 240 high even when the sections above have used up the space; the body then
        // scrolls.
        ImGui::BeginChild("import_preview", ImVec2(0, std::max(240.0f, ImGui::GetContentRegionAvail().y)), true,
                          ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 2));
        // One more column than the plan loads, for the line number. ScrollY is needed for the
        // frozen header row below.
        if (ImGui::BeginTable("import_preview_grid", static_cast<int>(cols.size()) + 1,
                              ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollY)) {
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Line");
            for (const auto& l : cols) ImGui::TableSetupColumn(l.name.c_str());
            ImGui::TableHeadersRow();
            // Only the rows in view are drawn, so preview_cell converts a screenful of values per
            // frame and not the whole file.
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(file->rows.size()));
            while (clipper.Step()) {
                for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                    const Record rec = file->row(static_cast<std::size_t>(r));
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::Text("%llu", static_cast<unsigned long long>(rec.line));
                    for (const auto& l : cols) {
                        ImGui::TableNextColumn();
                        // A short row has no value at this position. It is given an empty one,
                        // which preview_cell then treats like any other empty value.
                        const std::string_view v =
                            l.position < rec.values.size() ? std::string_view(rec.values[l.position]) : std::string_view();
                        auto cell = preview_cell(*plan, l, v);
                        // Refused is tested before null: a NULL in a required column is both, and
                        // has to show in red.
                        if (cell->refused) red(cell->text);
                        else if (cell->null) weak_italic(cell->text);
                        else ImGui::TextUnformatted(cell->text.c_str());
                    }
                }
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
        ImGui::EndChild();
    }
    ImGui::EndDisabled();
    ImGui::EndChild();

    ImGui::BeginChild("import_footer", ImVec2(0, 0), false);
    ImGui::Dummy(ImVec2(0, 4));
    if (running) {
        const std::uint64_t done = running->done ? running->done->load() : 0;
        // The same capped share as in progress_label, so the bar and its text agree.
        const float fraction = running->statements == 0
                                    ? 0.f
                                    : static_cast<float>(std::min<std::uint64_t>(done, running->statements)) /
                                          static_cast<float>(running->statements);
        ImGui::ProgressBar(fraction, ImVec2(text_w, 0), progress_label(*running).c_str());
        // The counter rises without any input in this window, so the next frame has to be asked
        // for.
        if (w.ctx) w.ctx->request_repaint_after(std::chrono::milliseconds(100));
    } else {
        ImGui::AlignTextToFramePadding();
        if (error) {
            // The group makes the wrapped lines one item, so that SameLine below puts the buttons
            // beside the whole message.
            ImGui::BeginGroup();
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + text_w);
            red(*error);
            ImGui::PopTextWrapPos();
            ImGui::EndGroup();
        } else if (!file) weak_italic("Choose a file to import");
        else if (problem) weak_italic(*problem);
        else ImGui::TextUnformatted("");
    }
    // Pushes the buttons to the right edge, but never left of the cursor.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - buttons));
    ImGui::BeginDisabled(running.has_value());
    if (ImGui::Button("Cancel")) action = act::Cancel{};
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Needs a settled plan without a problem and at least one good row. With 97 good and 3 bad
    // rows it stays off until skipping is ticked; with no bad rows that box doesn't matter.
    const bool can = !running && !reading() && plan && !problem && good > 0 && c &&
                     (c->bad_rows == 0 || plan->skip_problem_rows);
    ImGui::BeginDisabled(!can);
    if (ImGui::Button(import_label.c_str())) action = act::Import{};
    ImGui::EndDisabled();
    ImGui::EndChild();

    // Drawn last and outside both child windows. A file chosen here is taken near the top of a
    // later frame.
    w.files.draw();
    // Keeps the spinner turning while the job works.
    if (reading() && w.ctx) w.ctx->request_repaint_after(std::chrono::milliseconds(100));
    return action;
}

}  // namespace import
