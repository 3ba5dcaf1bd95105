// The data compare window: the columns the two tables share, the key and
// compared-column choosers, the run bar of a running comparison, and the
// outcome with its filters, the differences table, the sync script menu and
// the CSV export. It never touches a database or waits on the run: the
// application hands it both tables' structures every frame, starts and
// stops the run and carries out the action it returns; the window only
// reads the shared Job.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/context.h"
#include "compare.h"
#include "compare_ui.h"
#include "data_compare.h"
#include "file_panel.h"
#include "menu.h"
#include "native_window.h"

namespace data_compare {

namespace act {
struct Nothing {};
// Stop the run the application started last, and drop the window.
struct Close {};
// Call reset and read both structures again.
struct Reload {};
// Start a run of the plan, then call started.
struct Start {
    Plan plan;
};
// Stop the run the application started last.
struct Stop {};
// Open the script in a new console on that connection and database.
struct SyncScript {
    std::string conn_id, database, script;
};
// Write the differences file (save_csv) at the path the save panel gave,
// then put its result in the window's message.
struct ExportCsv {
    std::string path;
    Plan plan;
    std::shared_ptr<const Outcome> outcome;
};
}  // namespace act
using DataCompareAction =
    std::variant<act::Nothing, act::Close, act::Reload, act::Start, act::Stop, act::SyncScript, act::ExportCsv>;

// What the user edits before a run.
struct Setup {
    std::vector<Column> columns;  // shared, left table order
    std::vector<std::string> left_only_columns, right_only_columns;
    std::vector<bool> key_flags;      // one per column: match rows by it
    std::vector<bool> compare_flags;  // one per column: compare its values
    Source left, right;

    // From both tables' structures; the key as default_key proposes it.
    static Setup make(const compare::TableRef& left_table, const db::RelationDetails& left,
                      const compare::TableRef& right_table, const db::RelationDetails& right);
    // Key columns first (ascending), then the other compared ones.
    Plan plan() const;
};

struct DataCompareWindow {
    compare::TableRef left_table, right_table;
    std::optional<Setup> setup;
    std::optional<Plan> plan;            // of the latest run started
    std::optional<std::string> message;  // the CSV result or a sync script refusal
    std::shared_ptr<Job> job;            // of the latest run started
    bool show_changed = true, show_only_left = true, show_only_right = true;
    app::ContextPtr ctx;      // repaints while running; none in tests that don't look
    file_panel::Panel files{"data compare"};  // the CSV save panel, drawn in this window only

    DataCompareWindow(compare::TableRef left, compare::TableRef right)
        : left_table(std::move(left)), right_table(std::move(right)) {}

    // "Compare Data — <left table> ↔ <right table>".
    std::string title() const;
    bool is_for(const compare::TableRef& l, const compare::TableRef& r) const {
        return left_table.same(l) && right_table.same(r);
    }
    // The latest run has not ended.
    bool running() const { return job && job->running(); }

    // One frame in the dialog host's window "data_compare" (1000 × 680);
    // closing it is Close.
    native_window::WindowOutput<DataCompareAction> show(std::vector<menu::Command>& edits, const compare::SideState& l,
                                                        const compare::SideState& r);
    // One frame of the body in the current window.
    DataCompareAction contents(const compare::SideState& l, const compare::SideState& r);

    // Forgets the setup, run and message (the filters stay).
    void reset();
    // The application started a run of `p` on `j`.
    void started(Plan p, std::shared_ptr<Job> j);

private:
    unsigned csv_owner_ = 0;  // the save panel's owner while it is open
    void results(const Outcome& outcome, DataCompareAction& out);
};

// The chooser button's text: `empty` when nothing is chosen, "All N
// columns" when every enabled one of several is, else the chosen names.
std::string chooser_text(const std::vector<Column>& columns, const std::vector<bool>& flags,
                         const std::vector<bool>& enabled, std::string_view empty);
// A button opening a checklist of the enabled columns; true when a flag
// changed. Flags of disabled columns are never changed.
bool columns_dropdown(const char* id, const std::vector<Column>& columns, std::vector<bool>& flags,
                      const std::vector<bool>& enabled, std::string_view empty);

// The differences as a table: a marker column, then one column per plan
// column; only the rows and columns in view are built. Takes the height
// left in the window. Returns the number of rows it built this frame.
std::size_t diff_table(const Plan& plan, std::span<const DiffRow* const> rows);

}  // namespace data_compare
