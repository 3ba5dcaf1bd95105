// The central workspace: what its tab strip, toolbar, editor and results
// pane decide, as plain functions over a console, and the requests one
// frame records while drawing and carries out afterwards.
#pragma once
#include <chrono>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console_view.h"
#include "app/tab.h"
#include "grid/action.h"

namespace config {
enum class Driver : std::uint8_t;
}

namespace app::workspace {

// ---- tab strip ----

// Which tabs a close request closes, relative to the tab k it was made on.
enum class CloseKind : std::uint8_t { This, Others, Left, Right };
struct CloseRequest {
    CloseKind kind = CloseKind::This;
    std::size_t k = 0;
};
// Whether tab n is closed by the request.
bool closes(const CloseRequest& r, std::size_t n);
// Whether the tab menu offers the kind for tab k of `count` tabs.
bool close_enabled(CloseKind kind, std::size_t k, std::size_t count);

// ---- toolbar and editor ----

enum class ExplainAsk : std::uint8_t { None, Explain, Analyze };

// What the toolbar and the editor asked for in one frame.
struct Requests {
    std::optional<std::string> run;
    bool cancel = false;
    ExplainAsk explain = ExplainAsk::None;
    bool dry_run = false;
    bool save = false;
    bool format = false;
    bool expand_stars = false;
    std::optional<std::string> connect;
    bool catalog_wanted = false;
};

// The order the requests are carried out in after the frame is drawn.
enum class Step : std::uint8_t { Save, Format, ExpandStars, Explain, DryRun, Catalog, Cancel, Run, Connect };
std::vector<Step> steps(const Requests& r);

// Shown under a run's error above the result an earlier run left.
inline constexpr std::string_view kEarlierResult = "The result below is from an earlier run.";

// Whether "Analyze" is offered for the console's driver (none: no saved connection).
bool analyze_available(std::optional<config::Driver> driver);
// Why Explain isn't offered on the connection, or nothing: on a read-only
// SQL Server or Oracle connection the plan is asked for by statements that
// a read-only connection refuses.
std::optional<std::string> explain_unavailable(config::Driver driver, bool read_only);
// Why "✳ Expand *" is disabled, or nothing. `columns_known` is whether an
// analysis of the text exists (none) and whether any of its stars has known columns.
std::optional<std::string_view> expand_reason(std::string_view text, std::optional<bool> columns_known);

// The running label: time since the request started.
std::string elapsed_text(std::chrono::steady_clock::duration elapsed);

// ---- results pane ----

enum class View : std::uint8_t { Result, Output, Plan, DryRun, Chart };
// The view shown, from the console's four view flags.
View chosen_view(const QueryTab& t);
// Sets the view flags as a click on that view's tab does.
void choose_view(QueryTab& t, View v);

// What was clicked in the pane, carried out after drawing.
struct PaneClicks {
    bool view_data = false;
    grid::GridAction grid;
    bool export_ = false;
    bool pin = false;
    bool refresh = false;
    bool clear = false;
    bool placement = false;  // the docked viewer asked to float
    DryAnswer dry = DryAnswer::None;
};

// Why "✖ Clear" is refused, or nothing.
std::optional<std::string_view> clear_blocker(const grid::GridState& g);
// "1200 row(s) (more available)".
std::string rows_text(const db::ResultSet& rs);
// The table name a pin suggests: the console's table, else "result",
// made safe for the Local database.
std::string pin_name(const QueryTab& t);

}  // namespace app::workspace

// Small pieces drawn by the toolbar and the results pane.
namespace app::workspace {

// A spinner the height of a button, and its width.
void spinner();
float spinner_width();
// A spinner followed by the label, on one line.
void running_row(const char* label);
// The hover text of the last item (also while it is disabled, when asked).
void hover(std::string_view text, bool disabled = false);
// A thin vertical line between items of a row, kSeparatorWidth wide.
inline constexpr float kSeparatorWidth = 3;
void vertical_separator();
// One framed tab whose contents are laid out left to right.
void tab_frame(const std::function<void()>& contents);

}  // namespace app::workspace
