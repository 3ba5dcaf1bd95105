// Charts of result columns: the tab's chart settings, which columns are
// charted, the result's text cells turned into series, and the date and
// number texts of the axes, which the saved-query files and the file tools
// use too. All times are UTC.
#pragma once
#include <cstddef>
#include <cstdint>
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

    // The X column and the Y columns to chart now.
    std::pair<std::size_t, std::vector<std::size_t>> columns(const db::ResultSet& rs) const;
    // One frame of the chart view (chart_ui.cpp); chart_id is the tab's id.
    void ui(const db::ResultSet& rs, std::uint64_t chart_id);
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

// The result's cells as series; cells that don't fit are left out and told
// in the notes. y holds at least one column.
Prepared prepare(const db::ResultSet& rs, std::size_t x, const std::vector<std::size_t>& y, ChartKind kind);

}  // namespace chart
