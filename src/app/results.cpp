// The results pane of a console: a header with the environment badge, the
// view tabs, the grid's toggles, the last outcome's row count and time and
// the result toolbar, then the chosen view. Clicks are carried out after
// the whole pane is drawn.
#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/console_view.h"
#include "app/workspace.h"
#include "config.h"
#include "chart.h"
#include "explain_ui.h"
#include "file_panel.h"
#include "fonts.h"
#include "form.h"
#include "grid/view.h"
#include "native_window.h"
#include "overloaded.h"
#include "platform/fonts.h"
#include "platform/keys.h"
#include "rt/runtime.h"
#include "safety.h"
#include "settings.h"

namespace app {

namespace {

const ImVec4 kError(220 / 255.f, 80 / 255.f, 70 / 255.f, 1);
const ImVec4 kNotice(200 / 255.f, 160 / 255.f, 60 / 255.f, 1);

// The text has to end in a space, since none is added before the bracket.
std::string with_key(const char* text, const char* mac_key) {
    return std::string(text) + "(" + platform::shortcut_label(mac_key) + ")";
}

// Leaves out whatever follows "##" in the label, as the drawn text does. The header measures with
// this before placing a toggle and the toggle is drawn at the same width, so the wrapping decision
// matches what appears.
float toggle_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// A selectable as wide as its label and as high as a button.
bool toggle(const char* label, bool selected) {
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    ImVec2 size(toggle_width(label), ImGui::GetFrameHeight());
    bool clicked = ImGui::Selectable(label, selected, 0, size);
    ImGui::PopStyleVar();
    return clicked;
}

void error_text(const std::string& text) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(kError, "%s", platform::fold_symbols(text).c_str());
    ImGui::PopTextWrapPos();
}

// A sort or copy too big for the frame goes to the blocking pool on the
// grid's copy of the result; the first frame after it ends takes its answer.
void start_grid_jobs(rt::Runtime& runtime, const ContextPtr& ctx, grid::GridState& g) {
    for (std::shared_ptr<grid::GridJob>& job : g.jobs_to_start()) {
        // The lambda holds its own shared pointer, so the job outlives a grid that is reset before
        // the pool gets to it. Without a context the job still runs, but nothing asks for the
        // frame that would pick up its answer.
        bool queued = runtime.post_blocking([job, ctx] {
            job->run();
            if (ctx) ctx->request_repaint();
        });
        // A pool that has stopped: the job runs here.
        if (!queued) job->run();
    }
}

// The chart of a large result is worked out on the pool the same way.
void start_chart_job(rt::Runtime& runtime, const ContextPtr& ctx, chart::ChartState& c) {
    std::shared_ptr<chart::ChartJob> job = c.job_to_start();
    if (!job) return;
    bool queued = runtime.post_blocking([job, ctx] {
        job->run();
        if (ctx) ctx->request_repaint();
    });
    if (!queued) job->run();
}

// A null colour keeps the current text colour.
void mono_lines(const std::vector<std::string>& lines, const ImVec4* color) {
    for (auto& line : lines) {
        if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
        ImGui::TextUnformatted(platform::fold_symbols(line).c_str());
        if (color) ImGui::PopStyleColor();
    }
}

}  // namespace

// Draws the pane for one tab and gathers the toolbar's and grid's requests in a PaneClicks, which
// goes to results_after at the end. The wait matters: Clear, for one, drops the outcome that the
// body below the toolbar still reads in the same frame. Transpose, JSON and Table change the
// grid's state at once, and as the body is drawn after them they show in this frame.
void QuilvaneApp::results_ui(std::size_t index) {
    if (index >= tabs.size()) return;
    QueryTab& t = tabs[index];
    using workspace::View;
    // Static because the reference below is used for the whole frame. These defaults are never
    // written to: results_after changes the View Data settings only when real ones exist.
    static const settings::DataSettings kNoData;
    const settings::DataSettings& data = settings ? settings->data : kNoData;
    workspace::PaneClicks c;

    std::optional<std::string_view> blocker = refresh_blocker(index);
    const Host* h = find_host(t.conn_id);
    // Tells whether there is a result at all, not whether it has any rows: a query that matched
    // nothing still gets the toolbar and the grid.
    const bool has_rows = t.outcome && t.outcome->result;
    // Fixed before the tabs are drawn, so a click on a tab changes the highlight and the body from
    // the next frame on.
    const View view = workspace::chosen_view(t);

    // ---- header row ----
    // The row wraps where it would run past the pane's edge: every item
    // goes to the next line when it no longer fits on this one.
    bool first = true;
    // Called with an item's width just before the item is drawn. The first item in the row has
    // nothing to stand beside, so it skips the fit test.
    auto next = [&](float w) {
        if (!first) form::same_line_if_fits(w);
        first = false;
        ImGui::AlignTextToFramePadding();
    };
    ImGui::AlignTextToFramePadding();
    if (h && h->config.environment != config::Environment::None) {
        // The badge is placed without the helper above, so it clears the flag itself; otherwise
        // the Result tab would start a line of its own below it.
        first = false;
        ImVec2 at = ImGui::GetCursorScreenPos();
        float badge_h = ImGui::GetTextLineHeight() + 2;
        // Centres the smaller badge in the row: with a frame height of 24 and a text height of 15
        // the badge is 17 high and moves down 3.5.
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (ImGui::GetFrameHeight() - badge_h) / 2));
        ImGui::PushFont(settings::text_font(settings::TextStyle::Small));
        workspace::env_tag(h->config.environment, h->config.color);
        ImGui::PopFont();
        ImGui::SameLine();
        // Undoes the badge's vertical shift, so the separator starts at the row's top.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
        workspace::vertical_separator();
    }
    auto tab = [&](const char* label, View v) {
        next(toggle_width(label));
        if (toggle(label, view == v)) workspace::choose_view(t, v);
    };
    auto separator = [&] {
        next(workspace::kSeparatorWidth);
        workspace::vertical_separator();
    };
    tab("Result", View::Result);
    tab("Output", View::Output);
    if (t.plan) tab("Plan", View::Plan);
    // The second test shows the tab during a dry run that has no report yet, so its progress has a
    // place to appear.
    if (t.dry_report || (t.running && t.show_dry_run)) tab("Dry Run", View::DryRun);
    ImGui::BeginDisabled(!has_rows);
    tab("Chart", View::Chart);
    ImGui::EndDisabled();
    if (has_rows) workspace::hover("Plot the results as a bar, line, scatter or pie chart");
    separator();
    next(toggle_width("View Data"));
    // Only a request is noted here: whether it opens, closes or raises the viewer depends on where
    // the viewer is, which results_after works out.
    if (toggle("View Data", data.view_data)) c.view_data = true;
    workspace::hover(with_key("Show the selected cell's full value ", "\u21E7\u2318D"));
    separator();
    next(toggle_width("Transpose"));
    if (toggle("Transpose", t.grid.transposed)) t.grid.transposed = !t.grid.transposed;
    workspace::hover(with_key("Columns down the left, rows across the top ", "\u21E7\u2318T"));
    // MongoDB results get a pair of toggles that each set one state, so clicking the selected one
    // changes nothing. Other results get a single JSON toggle that flips.
    if (has_rows && t.outcome->result->mongo) {
        next(toggle_width("JSON"));
        if (toggle("JSON", t.grid.json_view)) t.grid.json_view = true;
        workspace::hover(with_key("Show the documents as MongoDB JSON, which can be edited ", "\u2325\u2318J"));
        next(toggle_width("Table"));
        if (toggle("Table", !t.grid.json_view)) t.grid.json_view = false;
        workspace::hover(with_key("One column per field; sub-documents and arrays show as JSON, edited in View Data ",
                       "\u2325\u2318J"));
    } else {
        next(toggle_width("JSON"));
        if (toggle("JSON", t.grid.json_view)) t.grid.json_view = !t.grid.json_view;
        workspace::hover(with_key("Show the results as JSON, which can be edited where the grid can ", "\u2325\u2318J"));
    }
    separator();
    if (t.outcome) {
        std::string took = duration_text(t.outcome->elapsed);
        if (has_rows) {
            const ImGuiStyle& style = ImGui::GetStyle();
            const std::string rows = workspace::rows_text(*t.outcome->result);
            took = "\u00B7 " + took;
            next(ImGui::CalcTextSize(rows.c_str()).x);
            ImGui::TextUnformatted(rows.c_str());
            next(ImGui::CalcTextSize(took.c_str()).x);
            ImGui::TextDisabled("%s", took.c_str());
            // The result toolbar, right to left from the row's end: on the
            // status's line when there is room, else on the next.
            const std::string labels[] = {platform::fold_symbols("Export\u2026"),
                                          platform::fold_symbols("\U0001F4CC Pin\u2026"),
                                          platform::fold_symbols("\u27F3 Refresh"),
                                          platform::fold_symbols("\u2716 Clear")};
            // Starts one spacing below zero because four buttons have three gaps. With buttons 60,
            // 50, 70 and 50 wide and a spacing of 8, the sum is -8 + 68 + 58 + 78 + 58 = 254.
            float total = -style.ItemSpacing.x;
            for (const std::string& l : labels) total += ImGui::CalcTextSize(l.c_str()).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
            next(total);
            // Aligns the buttons with the right edge: at 900 with a total of 254 they start at
            // 646. In a pane narrower than the buttons the difference falls left of the cursor,
            // and the maximum keeps them where the row has reached.
            ImGui::SetCursorPosX(std::max(ImGui::GetWindowContentRegionMax().x - total, ImGui::GetCursorPosX()));
            if (ImGui::Button(labels[0].c_str())) c.export_ = true;
            workspace::hover("Export the results: CSV, Excel, JSON, SQL, Markdown, HTML or XML");
            ImGui::SameLine();
            if (ImGui::Button(labels[1].c_str())) c.pin = true;
            workspace::hover("Copy these rows into the Local connection as a table, to join them with results from other "
                  "connections and with files");
            ImGui::SameLine();
            ImGui::BeginDisabled(blocker.has_value());
            if (ImGui::Button(labels[2].c_str())) c.refresh = true;
            ImGui::EndDisabled();
            if (blocker) workspace::hover(std::string(*blocker), true);
            else workspace::hover("Run the query again for the latest data");
            ImGui::SameLine();
            // Asked again in results_after before anything is cleared, because the grid or the
            // value viewer, drawn later in this frame, may stage an edit.
            auto clear_no = workspace::clear_blocker(t.grid);
            ImGui::BeginDisabled(clear_no.has_value());
            if (ImGui::Button(labels[3].c_str())) c.clear = true;
            ImGui::EndDisabled();
            if (clear_no) workspace::hover(std::string(*clear_no), true);
            else workspace::hover("Clear the results");
        } else {
            next(ImGui::CalcTextSize(took.c_str()).x);
            ImGui::TextDisabled("%s", took.c_str());
        }
    }
    ImGui::Separator();

    // ---- body ----
    ImFont* mono = settings::text_font(settings::TextStyle::Monospace);
    switch (view) {
    case View::Chart:
        if (t.running && !has_rows) workspace::running_row("Executing\u2026");
        else if (!has_rows) ImGui::TextDisabled("Run a query that returns rows to chart them.");
        else {
            // Save PNG… asks through the main window's own file panel.
            file_panel::Using panel(files);
            const auto before = t.chart.message;
            // The grid's generation and version change whenever its result's cells do.
            t.chart.ui(*t.outcome->result, t.id, t.grid.generation << 32 ^ t.grid.version);
            // Comes after the drawing, so a job that the drawing asks for is queued in the same
            // frame.
            start_chart_job(*runtime_, ctx_, t.chart);
            // An export's outcome shows in the next frame, input or not.
            if (t.chart.message != before && ctx_) ctx_->request_repaint();
        }
        break;
    case View::DryRun:
        // Tested first, so a report from an earlier dry run is hidden, and can't be answered,
        // while the tab is running.
        if (t.running) {
            workspace::running_row("Dry run\u2026");
        } else if (t.dry_report && !*t.dry_report) {
            // The outer layer of dry_report tells whether a dry run has ended, the next whether it
            // worked. The error may be read only when the first is set and the second is not.
            error_text(t.dry_report->error());
            ImGui::TextDisabled("Nothing was changed.");
        } else if (t.dry_report) {
            c.dry = workspace::dry_run_view(***t.dry_report, t.dry_set, t.dry_grid, data);
        }
        break;
    case View::Plan:
        // The plan has one more layer than the tests for an error cover: it can be present without
        // an error and still be null, and then nothing is drawn.
        if (t.running) {
            workspace::running_row("Explaining\u2026");
        } else if (t.plan && !*t.plan) {
            error_text(t.plan->error());
        } else if (t.plan && **t.plan) {
            explain::show(***t.plan, t.plan_view);
        }
        break;
    case View::Output: {
        ImGui::BeginChild("output", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::PushFont(mono);
        // The message and the outcome are independent, so an error can stand above the output of
        // an earlier run.
        if (t.message) mono_lines({*t.message}, &kError);
        if (t.outcome) {
            mono_lines(t.outcome->messages, nullptr);
            mono_lines(t.outcome->notices, &kNotice);
        }
        ImGui::PopFont();
        ImGui::EndChild();
        break;
    }
    case View::Result: {
        if (t.message) {
            ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
            ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0);
            ImGui::PushFont(mono);
            std::string text = platform::fold_symbols(*t.message);
            // The 16 is the padding of 8 on both sides, taken off the wrapping width here and
            // added to the height below. Text 30 high gets a box of 46; text 300 high gets the
            // limit of 200 and scrolls inside it.
            float wrap = ImGui::GetContentRegionAvail().x - 16;
            float text_h = ImGui::CalcTextSize(text.c_str(), nullptr, false, wrap).y;
            ImGui::BeginChild("message", ImVec2(0, std::min(text_h + 16, 200.0f)), false,
                              ImGuiWindowFlags_AlwaysUseWindowPadding);
            ImGui::PushTextWrapPos(0);
            ImGui::TextColored(kError, "%s", text.c_str());
            ImGui::PopTextWrapPos();
            ImGui::EndChild();
            ImGui::PopFont();
            ImGui::PopStyleVar(2);
            ImGui::PopStyleColor();
            // What stays below the error is what an earlier run left.
            if (t.outcome) ImGui::TextDisabled("%s", std::string(workspace::kEarlierResult).c_str());
            ImGui::Dummy(ImVec2(0, 6));
        }
        // The running row appears only when there is no outcome to draw. If one is still held
        // while the tab runs, its rows or messages stay on show.
        if (!t.outcome) {
            if (t.running) workspace::running_row("Executing\u2026");
        } else if (!t.outcome->result) {
            for (auto& line : t.outcome->messages) ImGui::TextUnformatted(platform::fold_symbols(line).c_str());
        } else {
            Theme theme = frame_theme();
            grid::ViewStyle style;
            style.mono = mono;
            style.dark = theme.dark;
            float gap = 6;
            // Doubles as the flag for the docked layout: it is non-null exactly when the grid's
            // child window has been begun and must be ended.
            float* panel_w = nullptr;
            if (data.view_data && data.value_panel_pinned) {
                // The width lives in this window's state storage, starting at 320. It has to be
                // fetched before the child begins, since a child window has a storage of its own.
                panel_w = ImGui::GetStateStorage()->GetFloatRef(ImGui::GetID("view_data_panel"), 320);
                *panel_w = std::clamp(*panel_w, 160.0f, 1200.0f);
                // Leaves room for the edge and the panel: 1000 available with a panel of 320 gives
                // the grid 674. In a narrow pane the grid still gets 80.
                ImGui::BeginChild("result_grid", ImVec2(std::max(80.0f, ImGui::GetContentRegionAvail().x - *panel_w - gap), 0));
            }
            if (t.grid.json_view) {
                c.grid = json_result(t, theme);
            } else {
                // The JSON view sets this hold from the state of its text. The table clears it, so
                // a hold left by that view doesn't carry over.
                t.grid.submit_held.reset();
                c.grid = grid::show(*t.outcome->result, t.grid, data, style);
            }
            // Runs after either view is drawn, so a sort or copy asked for in this frame starts
            // without waiting for another.
            start_grid_jobs(*runtime_, ctx_, t.grid);
            if (panel_w) {
                ImGui::EndChild();
                ImGui::SameLine(0, 0);
                // The toolkit asserts on an invisible button with no size, hence the minimum
                // height of 1.
                ImGui::InvisibleButton("##view_data_edge", ImVec2(gap, std::max(1.0f, ImGui::GetContentRegionAvail().y)));
                if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
                // The panel is on the right, so moving the mouse right narrows it: a move of 10
                // takes 320 to 310. The grid, already drawn, takes up the change in the next
                // frame.
                if (ImGui::IsItemActive()) *panel_w = std::clamp(*panel_w - ImGui::GetIO().MouseDelta.x, 160.0f, 1200.0f);
                ImGui::SameLine(0, 0);
                bool condensed = settings && settings->density == settings::Density::Condensed;
                ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, condensed ? ImVec2(8, 2) : ImVec2(12, 8));
                ImGui::BeginChild("view_data_panel", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
                ImGui::PopStyleVar();
                // The viewer stages its edits through the same grid after the table has been
                // drawn, so the table shows them in the next frame.
                c.placement = value_panel(&t, theme, true);
                ImGui::EndChild();
            }
        }
        break;
    }
    }

    results_after(index, c);
}

// Acts on one frame's requests in a fixed order. The grid's own request comes before Submit and
// Clear, so the changes it makes are already in place when those look at the grid.
void QuilvaneApp::results_after(std::size_t index, workspace::PaneClicks& c) {
    QueryTab& t = tabs[index];
    // 1. View Data: opening from the pane always docks the viewer.
    if (c.view_data && settings) {
        auto& d = settings->data;
        // Three outcomes: a closed viewer opens docked; one that is docked, or whose own window
        // has the focus, closes; one in a window without the focus comes to the front instead, so
        // a click never closes a viewer the user has merely lost sight of.
        if (!d.view_data) {
            d.view_data = d.value_panel_pinned = true;
            settings_changed();
        } else if (d.value_panel_pinned ||
                   native_window::focused_viewport() == native_window::viewport_id("view_data_window")) {
            d.view_data = false;
            settings_changed();
        } else {
            native_window::bring_to_front("view_data_window");
        }
    }
    // 2. and 3. The grid's request.
    db::ResultSet* rs = t.outcome && t.outcome->result ? &*t.outcome->result : nullptr;
    // The result pointer is null when the last outcome has no rows to offer, so the handlers that
    // change rows test it first. Submit has an empty handler because it is acted on after the
    // visit.
    std::visit(overloaded{
                   [](grid::GridAction::None&) {},
                   [&](grid::GridAction::ViewData&) {
                       if (!settings) return;
                       auto& d = settings->data;
                       // Unlike the header's toggle, this never closes the viewer: if it is
                       // already docked, nothing happens.
                       if (!d.view_data) {
                           d.view_data = d.value_panel_pinned = true;
                           settings_changed();
                       } else if (!d.value_panel_pinned) {
                           native_window::bring_to_front("view_data_window");
                       }
                   },
                   [&](grid::GridAction::AddRow&) {
                       // Asks for the table's details, so a paste into the new row finds them.
                       (void)unique_columns(index);
                       if (rs) t.grid.add_row(*rs);
                   },
                   [&](grid::GridAction::DeleteRows& d) {
                       if (!rs) return;
                       bool all_marked = std::all_of(d.rows.begin(), d.rows.end(),
                                                     [&](std::size_t r) { return t.grid.deleted.contains(r); });
                       // Delete works as a toggle over the selection. With rows 2 and 3 selected
                       // and only 2 marked, both are passed on to be marked; with both marked,
                       // both marks are removed.
                       if (all_marked) {
                           for (std::size_t r : d.rows) t.grid.deleted.erase(r);
                           // The marks were changed directly, so the version is raised by hand;
                           // the chart and the JSON text use it to tell that their source has
                           // changed.
                           ++t.grid.version;
                       } else {
                           t.grid.delete_rows(*rs, d.rows);
                       }
                   },
                   [&](grid::GridAction::Revert&) {
                       if (rs) t.grid.revert(*rs);
                   },
                   [&](grid::GridAction::Paste& p) {
                       auto unique = unique_columns(index);
                       // When the unique columns aren't known the paste still goes ahead, with an
                       // empty list.
                       if (rs) t.grid.paste(*rs, p.text, unique.value_or(std::vector<std::size_t>{}));
                   },
                   [&](grid::GridAction::Submit&) {},
               },
               c.grid.value);
    // 4. Submit.
    if (std::holds_alternative<grid::GridAction::Submit>(c.grid.value)) submit_edits(index);
    // 5. Export: the pane is the active console's.
    if (c.export_ && rs) open_export();
    // 6. Pin.
    if (c.pin && rs) {
        local::PinDialog p;
        // Kept by id rather than by index, which could name another tab if the list changed while
        // the dialog is open.
        p.tab = t.id;
        p.rows = rs->row_count();
        p.columns = rs->columns.size();
        p.more = rs->more;
        p.name = workspace::pin_name(t);
        p.label = explorer::target_label(hosts, t.conn_id, t.database);
        pin_dialog = std::move(p);
    }
    // 7. Refresh.
    if (c.refresh) refresh_tab(index);
    // 8. Clear.
    if (c.clear && !workspace::clear_blocker(tabs[index].grid)) {
        QueryTab& q = tabs[index];
        // Drops the outcome, the error and the grid's state together, so no edit or selection
        // refers to rows that are gone. The plan and the dry-run report stay.
        q.outcome.reset();
        q.message.reset();
        q.grid.reset(nullptr);
        status = "Results cleared";
    }
    // 9. The viewer moves between the panel and its own window.
    if (c.placement && settings) {
        settings->data.value_panel_pinned = !settings->data.value_panel_pinned;
        settings_changed();
    }
    // 10. and 11. The dry-run report's answer.
    if (c.dry != workspace::DryAnswer::None && index < tabs.size()) {
        QueryTab& q = tabs[index];
        std::string statement;
        // Copied out before the reset below, which releases the report that holds the text.
        if (q.dry_report && *q.dry_report) statement = (**q.dry_report)->text;
        q.dry_report.reset();
        q.show_dry_run = false;
        // Either answer closes the report, but only MakeChange runs anything, and what it runs is
        // the report's own statement, not the console's present text. An empty statement, as when
        // there is no report, is not run.
        if (c.dry == workspace::DryAnswer::MakeChange && !statement.empty()) run_tab_checked(index, statement, true);
    }
}

}  // namespace app
