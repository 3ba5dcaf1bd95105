// A console tab as the application core sees it: its identity, its run
// counter and what the last run left. The console itself (editor, grid,
// toolbar) lives with the workspace.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chart.h"
#include "complete_popup.h"
#include "db/result.h"
#include "explain_ui.h"
#include "grid/json_view.h"
#include "grid/state.h"

namespace db {
struct CancelHandle;
}
namespace safety {
struct Report;
}

namespace inspect {
struct Analysis;
}

namespace app {

// An open rename of an alias or common table expression in the editor.
enum class RenameKind : std::uint8_t { Alias, Cte };
struct RenameState {
    std::string new_name;
    std::string name;  // as it stood when the dialog opened
    std::pair<std::size_t, std::size_t> first;  // first occurrence, byte offsets
    bool focus = true;  // the field still has to take the keyboard focus
    RenameKind kind = RenameKind::Alias;
};

struct QueryTab {
    std::uint64_t id = 0;
    std::string title;
    std::uint64_t run = 0;  // incremented by every run, explain and dry run
    std::string conn_id;
    std::string database;
    std::string editor;
    bool running = false;
    std::shared_ptr<db::CancelHandle> cancel;
    std::optional<std::string> message;
    std::string status;  // the status line this console last wrote, shown again when it comes to the front
    std::optional<db::QueryOutcome> outcome;

    std::optional<std::pair<std::string, std::string>> table;  // (schema, table) it was opened on
    std::optional<std::string> last_sql;  // text of the latest run; Refresh runs it again
    grid::GridState grid;
    std::optional<std::expected<std::shared_ptr<explain::Plan>, std::string>> plan;
    explain::ViewState plan_view;  // starts afresh with every plan
    chart::ChartState chart;       // kept across runs
    std::optional<std::expected<std::shared_ptr<safety::Report>, std::string>> dry_report;
    grid::GridState dry_grid;
    std::size_t dry_set = 0;  // the dry-run row set on show
    std::optional<RenameState> rename;
    // The editor inspections of `editor`, for the hash of that text and the catalog.
    std::shared_ptr<const inspect::Analysis> analysis;
    std::uint64_t analysis_hash = 0;
    std::size_t inspected_bytes = 0;  // the text's size when last inspected
    std::optional<std::string> saved_id;
    std::optional<std::chrono::steady_clock::time_point> started;
    std::optional<std::size_t> menu_at;  // byte offset where the editor's context menu opened
    bool refresh = false;  // the run going is a refresh: the grid keeps its state for the same columns
    bool show_output = false, show_plan = false, show_dry_run = false, show_chart = false;
    complete::Popup popup;  // the editor's completion list
    grid::json::JsonDoc json_doc;  // the result as JSON text
};

}  // namespace app
