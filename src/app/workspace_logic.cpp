// The decisions of the central workspace, kept apart from the drawing so
// that they are tested without the GUI toolkit.
#include "app/workspace.h"

#include "app/app.h"
#include "config.h"
#include "db/duckdb.h"

namespace app::workspace {

// With the request made on tab 1 of four, This closes 1, Others 0, 2 and 3, Left 0, and Right 2
// and 3. n and r.k must be indices into the same unchanged list.
bool closes(const CloseRequest& r, std::size_t n) {
    switch (r.kind) {
    case CloseKind::This: return n == r.k;
    case CloseKind::Others: return n != r.k;
    case CloseKind::Left: return n < r.k;
    case CloseKind::Right: return n > r.k;
    }
    return false;
}

// True exactly when closes() would pick at least one of the tabs, so the menu doesn't offer an
// entry without effect. For the first of three tabs Left is off; for a single tab only This is on.
bool close_enabled(CloseKind kind, std::size_t k, std::size_t count) {
    switch (kind) {
    case CloseKind::This: return true;
    case CloseKind::Others: return count > 1;
    case CloseKind::Left: return k > 0;
    // Written as k + 1 < count because count - 1 would wrap round for a count of 0.
    case CloseKind::Right: return k + 1 < count;
    }
    return false;
}

// The order is fixed here, not by the order of the clicks, and follows the Step enum. A frame that
// asks for both cancel and run yields Cancel, then Run. An empty Requests gives an empty list.
std::vector<Step> steps(const Requests& r) {
    std::vector<Step> out;
    if (r.save) out.push_back(Step::Save);
    if (r.format) out.push_back(Step::Format);
    if (r.expand_stars) out.push_back(Step::ExpandStars);
    if (r.explain != ExplainAsk::None) out.push_back(Step::Explain);
    if (r.dry_run) out.push_back(Step::DryRun);
    if (r.catalog_wanted) out.push_back(Step::Catalog);
    if (r.cancel) out.push_back(Step::Cancel);
    // Tests whether a text is present, not whether it has characters: an empty string still makes
    // a Run step.
    if (r.run) out.push_back(Step::Run);
    if (r.connect) out.push_back(Step::Connect);
    return out;
}

// The text is shown to the user as it stands. Drivers not named here, and connections that may
// write, get nothing, which means Explain is offered.
std::optional<std::string> explain_unavailable(config::Driver driver, bool read_only) {
    if (!read_only) return std::nullopt;
    if (driver == config::Driver::MsSql)
        return "Explain isn't available on a read-only SQL Server connection: SQL Server gives a plan only after "
               "SET SHOWPLAN_XML ON, a session setting that a read-only connection refuses";
    if (driver == config::Driver::Oracle)
        return "Explain isn't available on a read-only Oracle connection: Oracle's EXPLAIN PLAN writes the plan "
               "into PLAN_TABLE, which a read-only connection refuses";
    return std::nullopt;
}

// A driver without a case is offered Analyze, so a new driver that can't do it must be added to
// the list.
bool analyze_available(std::optional<config::Driver> driver) {
    if (!driver) return true;
    switch (*driver) {
    case config::Driver::Sqlite:
    case config::Driver::Snowflake:
    case config::Driver::Oracle:
    case config::Driver::Odbc:
    case config::Driver::MongoDb: return false;
    default: return true;
    }
}

// The reasons go from the most basic to the most specific, and the first that applies is returned.
// A star anywhere in the text passes the first test, also the one in "a * b". The views point at
// literals, so they stay valid.
std::optional<std::string_view> expand_reason(std::string_view text, std::optional<bool> columns_known) {
    if (text.find('*') == std::string_view::npos) return "There's no SELECT * in the editor";
    if (!columns_known) return "Connect to the database so its columns can be looked up";
    if (!*columns_known)
        return "The columns behind this * aren't known (an unknown table, a table function, or an unnamed "
               "expression)";
    return std::nullopt;
}

std::string elapsed_text(std::chrono::steady_clock::duration elapsed) {
    return duration_text(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
}

// Several flags can be set at once; the first one tested wins. With show_output and show_plan both
// set, the view is Plan.
View chosen_view(const QueryTab& t) {
    if (t.show_chart) return View::Chart;
    if (t.show_dry_run) return View::DryRun;
    if (t.show_plan) return View::Plan;
    if (t.show_output) return View::Output;
    return View::Result;
}

// Each case clears at least the flags that chosen_view tests before its own, or the click would
// have no effect. Plan and DryRun leave the lower flags as they are, while Chart clears the other
// three.
void choose_view(QueryTab& t, View v) {
    switch (v) {
    case View::Result: t.show_output = t.show_plan = t.show_dry_run = t.show_chart = false; break;
    case View::Output:
        t.show_output = true;
        t.show_plan = t.show_dry_run = t.show_chart = false;
        break;
    case View::Plan:
        t.show_plan = true;
        t.show_dry_run = t.show_chart = false;
        break;
    case View::DryRun:
        t.show_dry_run = true;
        t.show_chart = false;
        break;
    case View::Chart:
        t.show_chart = true;
        t.show_output = t.show_plan = t.show_dry_run = false;
        break;
    }
}

// edit_count() covers edits not yet saved, g.saving a save under way.
std::optional<std::string_view> clear_blocker(const grid::GridState& g) {
    if (g.edit_count() > 0 || g.saving) return "Save or discard your changes first";
    return std::nullopt;
}

std::string rows_text(const db::ResultSet& rs) {
    return std::to_string(rs.row_count()) + " row(s)" + (rs.more ? " (more available)" : "");
}

std::string pin_name(const QueryTab& t) { return db::duckdb::table_name(t.table ? t.table->second : "result"); }

}  // namespace app::workspace
