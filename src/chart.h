// Charts of result columns: the tab's chart settings, which columns are
// charted, the result's text cells turned into series, and the date and
// number texts of the axes, which the saved-query files and the file tools
// use too. All times are UTC.
#pragma once
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "civil_date.h"

namespace db {
struct ResultSet;
}

namespace chart {

// Seconds since 1970-01-01 UTC of "YYYY-MM-DD", optionally followed by "T"
// or a space, "hh:mm[:ss[.fff]]" and a zone ("Z", "+hh", "-hh:mm", "+hhmm");
// none for any other text.
std::optional<double> parse_date(std::string_view text);

// Days since 1970-01-01 of a proleptic Gregorian date (any year).
using civil::days_from_civil;

// "2024-03-07" when span (the width in seconds of what is labelled) is over
// two days, else "2024-03-07 14:05".
std::string format_date(double seconds, double span);

// Whole numbers as integers, others with at most four decimals.
std::string format_number(double value);

enum class ChartKind : std::uint8_t { Automatic, Bar, Line, Scatter, Pie };
const char* kind_name(ChartKind kind);

// A picture export waiting for the window's pixels.
struct SaveShot {
    std::string path;
};
struct CopyShot {};
using ShotRequest = std::variant<SaveShot, CopyShot>;

// A rectangle in points, as the toolkit lays things out.
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The data ranges a plot shows once the user zoomed or panned it.
struct PlotView {
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
};

// Columns that hold numbers: integer and float columns, and text columns
// whose every non-NULL cell is a finite number (at least one).
std::vector<std::size_t> number_columns(const db::ResultSet& rs);

struct Series {
    std::string name;
    std::vector<std::pair<double, double>> points;  // x, y
};
// How x values read: plain numbers, times (parse_date), or label indices.
struct Axis {
    enum class Kind : std::uint8_t { Number, Date, Categories } kind = Kind::Number;
    std::vector<std::string> labels;  // Categories only
};
struct Prepared {
    std::vector<Series> series;
    std::vector<std::string> notes;  // shown in this order above the chart
    Axis axis;
    ChartKind kind = ChartKind::Bar;  // never Automatic
};

// Largest minus smallest x over all points, 0 when none.
double x_span(const Prepared& prepared);

// The range of the points' finite x and y values (empty ranges when there
// are none) and the x span: known with the data, so that no frame passes
// over every point for them.
struct Extent {
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    double span = 0;
};
Extent extent(const Prepared& prepared);

// What the chart view draws for one state of a result and one choice of
// columns and kind: worked out once (a large result's off the window
// thread) and drawn from until either changes.
struct ChartKey {
    std::uint64_t rows = 0;  // the caller's key: changes whenever the cells do
    std::size_t row_count = 0, column_count = 0;
    std::optional<std::string> x;
    std::optional<std::vector<std::string>> y;
    ChartKind kind = ChartKind::Automatic;
    bool same_rows(const ChartKey& o) const {
        return rows == o.rows && row_count == o.row_count && column_count == o.column_count;
    }
    bool operator==(const ChartKey&) const = default;
};
struct ChartData {
    ChartKey key;
    std::vector<std::size_t> numbers;  // number_columns
    std::size_t x = 0;                 // ChartState::columns
    std::vector<std::size_t> y;
    std::optional<Prepared> prepared;  // none without a Y column
    Extent extent;                     // of prepared
};

// The series' points where a frame of the plot last placed them, thinned
// to what its pixels show (chart_ui.cpp): frames with the same ranges and
// place draw them again without passing over the data.
struct Placed {
    std::weak_ptr<const ChartData> of;
    std::array<double, 4> ranges{};  // x0, x1, y0, y1
    std::array<float, 4> area{};     // the plot's corners on screen
    struct Point {
        float x, y;
        std::size_t index;  // in its series
    };
    std::vector<std::vector<Point>> series;
};

// Results of at least this many rows are charted in the background.
inline constexpr std::size_t kBackgroundRows = 5'000;

// The chart data over a snapshot of a result, run once on any thread.
struct ChartJob {
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::shared_ptr<const db::ResultSet> result;
    ChartKey key;
    std::optional<std::vector<std::size_t>> numbers;  // already known for these rows
    std::shared_ptr<const ChartData> data;            // once done; none when it failed
    void run();
};

// The chart settings and export state of one console tab, kept for the
// tab's life. Choices are held by column name so that they survive a
// re-run and fall back to the defaults when the names are gone.
struct ChartState {
    std::optional<std::string> x;
    std::optional<std::vector<std::string>> y;  // an empty list is a choice: no Y column
    ChartKind kind = ChartKind::Automatic;
    std::optional<std::string> message;  // the last export's outcome
    bool message_ok = false;
    std::optional<ShotRequest> pending;
    std::optional<Rect> last_rect;
    // None while the plot fits its data; a double-click on the plot returns to that.
    std::optional<PlotView> view;
    // The last chart data worked out, and the job working out newer data.
    std::shared_ptr<const ChartData> data;
    std::shared_ptr<ChartJob> job;
    Placed placed;
    std::optional<ChartKey> failed;  // the data that could not be made (out of memory)

    // The X column and the Y columns to chart now.
    std::pair<std::size_t, std::vector<std::size_t>> columns(const db::ResultSet& rs) const;
    // The same, given the result's number columns.
    std::pair<std::size_t, std::vector<std::size_t>> columns(const db::ResultSet& rs,
                                                             const std::vector<std::size_t>& numbers) const;
    // What the data must have been made from, now.
    ChartKey key(const db::ResultSet& rs, std::uint64_t rows_key) const;
    // Takes a finished job's answer; a job nobody started since the last
    // frame is run here. Called at the start of every frame of the view.
    void collect();
    // Makes `data` fit `want`: at once for a small result, else through a
    // job for the caller to start (job_to_start).
    void settle(const db::ResultSet& rs, const ChartKey& want);
    // The job for the caller to start on a pool, once.
    std::shared_ptr<ChartJob> job_to_start();
    // One frame of the chart view (chart_ui.cpp); chart_id is the tab's id;
    // rows_key changes whenever the result's cells change.
    void ui(const db::ResultSet& rs, std::uint64_t chart_id, std::uint64_t rows_key);
};

// The result's cells as series; cells that don't fit are left out and told
// in the notes. y holds at least one column.
Prepared prepare(const db::ResultSet& rs, std::size_t x, const std::vector<std::size_t>& y, ChartKind kind);

// The chart data for `key`'s choices over the result (the number columns
// worked out when not given).
ChartData chart_data(const db::ResultSet& rs, const ChartKey& key,
                     std::optional<std::vector<std::size_t>> numbers = std::nullopt);

}  // namespace chart
