/*
 * Turns a query result into series of points, axis labels and notes ready to be drawn.
 * chosen_columns settles which columns are X and Y, prepare() reads their cells as dates, numbers
 * or categories and builds the series, and chart_data() bundles this with the key it was made for.
 * ChartState caches that bundle: settle() makes small charts on the spot and sets up a ChartJob
 * for large ones, job_to_start() hands the job to a worker, and collect() takes the answer. The
 * two atomic flags of the job are what the threads agree through.
 */
#include "chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <tuple>
#include <unordered_map>

#include "db/result.h"
#include "strutil.h"

namespace chart {

namespace {

// An optional sign and then digits only, the whole text.
std::optional<std::int64_t> whole_number(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        i = 1;
    }
    // Catches the empty text as well as a lone sign.
    if (i == s.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');  // at most four digits here
    }
    return negative ? -v : v;
}

// A decimal number, the whole text; a leading "+" is allowed.
std::optional<double> decimal(std::string_view s) {
    // from_chars refuses a leading "+", so it is removed here; "+-5" would then pass as -5 and is
    // turned away. from_chars ignores the locale and skips no blanks, but it does read "inf" and
    // "nan", which callers have to handle.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s[0] == '-') return std::nullopt;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Whole days of a time value, held at the ends of the 64-bit range.
std::int64_t days_of(double seconds) {
    // floor rather than truncation, so that times before 1970 fall on the right day: -1 second is
    // day -1, not day 0.
    const double d = std::floor(seconds / 86400.0);
    if (std::isnan(d)) return 0;
    // Converting a double outside the 64-bit range is undefined, hence the tests against 2^63
    // before the cast.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

}  // namespace

// Reads YYYY-MM-DD, optionally followed by "T" or a blank, a time and a zone, as seconds since
// 1970 in UTC. A time without a zone counts as UTC. "1970-01-02T01:30+01:00" gives 86400 + 5400 -
// 3600 = 88200.
std::optional<double> parse_date(std::string_view text) {
    const std::string_view t = strutil::trim(text);
    if (t.size() < 10) return std::nullopt;
    // A UTF-8 continuation byte here means the tenth byte is in the middle of a character, so this
    // is no date.
    if (t.size() > 10 && (static_cast<unsigned char>(t[10]) & 0xC0) == 0x80) return std::nullopt;
    if (t[4] != '-' || t[7] != '-') return std::nullopt;
    const auto year = whole_number(t.substr(0, 4));
    const auto month = whole_number(t.substr(5, 2));
    const auto day = whole_number(t.substr(8, 2));
    if (!year || !month || !day) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    double value = static_cast<double>(days_from_civil(*year, *month, *day)) * 86400.0;
    if (t.size() == 10) return value;

    std::string_view rest = t.substr(10);
    if (rest[0] != 'T' && rest[0] != ' ') return std::nullopt;
    rest.remove_prefix(1);

    std::string_view time = rest, zone;
    // A sign or Z counts as the zone only from position 5 on, after at least "HH:MM".
    if (auto z = rest.find_last_of("+-Z"); z != std::string_view::npos && z >= 5) {
        time = rest.substr(0, z);
        zone = rest.substr(z);
    }

    double parts[3] = {0, 0, 0};
    std::size_t count = 0;
    // Splits at the colons into two or three parts; a fourth part, an empty one or one that is no
    // number refuses the whole text. The parts may have decimals, as in "05.25" seconds.
    for (std::size_t start = 0;;) {
        const std::size_t colon = time.find(':', start);
        const std::string_view piece = time.substr(start, colon == std::string_view::npos ? colon : colon - start);
        if (count == 3) return std::nullopt;
        const auto v = decimal(piece);
        if (!v) return std::nullopt;
        parts[count++] = *v;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (count < 2) return std::nullopt;
    const double hours = parts[0], minutes = parts[1], seconds = parts[2];
    // Written as negated comparisons so that NaN, which decimal() can return, is refused too.
    // Seconds up to 60.999 allow for a leap second.
    if (!(seconds < 61) || !(minutes < 60) || !(hours < 24)) return std::nullopt;
    value += hours * 3600 + minutes * 60 + seconds;

    if (zone.empty() || zone == "Z") return value;
    if (zone.size() == 1) return std::nullopt;
    std::string digits;
    // Dropping the colon lets "+0530" and "+05:30" end up the same; two digits are hours alone.
    for (char c : zone.substr(1))
        if (c >= '0' && c <= '9') digits += c;
    double offset = 0;
    if (digits.size() == 2) offset = std::stoi(digits) * 3600.0;
    else if (digits.size() == 4) offset = std::stoi(digits.substr(0, 2)) * 3600.0 + std::stoi(digits.substr(2)) * 60.0;
    else return std::nullopt;
    // A zone ahead of UTC has the later clock, so its offset is taken away to get UTC.
    return zone[0] == '-' ? value + offset : value - offset;
}

// span is the width of the X axis in seconds. Above two days the date alone is returned, otherwise
// hours and minutes follow.
std::string format_date(double seconds, double span) {
    const std::int64_t days = days_of(seconds);
    const civil::Civil c = civil::civil_from_days(days);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(c.year),
                  static_cast<long long>(c.month), static_cast<long long>(c.day));
    std::string out = buf;
    if (span > 172800) return out;
    double of_day = std::round(seconds - static_cast<double>(days) * 86400.0);
    if (!(std::fabs(of_day) < 1e15)) of_day = 0;  // far outside any calendar
    const auto secs = static_cast<std::int64_t>(of_day);
    std::snprintf(buf, sizeof buf, " %02lld:%02lld", static_cast<long long>(secs / 3600),
                  static_cast<long long>((secs / 60) % 60));
    return out + buf;
}

// Whole numbers below 1e15 are printed exactly, without decimals. Others get at most four, with
// trailing zeros removed: 2.5 gives "2.5" and 0.00001 gives "0".
std::string format_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (std::fabs(value) < 1e15 && value == std::trunc(value))
        return std::to_string(static_cast<std::int64_t>(value));
    // The largest double has 309 digits before the point, so 400 characters hold every value with
    // its sign and four decimals.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.4f", value);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

const char* kind_name(ChartKind kind) {
    switch (kind) {
        case ChartKind::Automatic: return "Automatic";
        case ChartKind::Bar: return "Bar";
        case ChartKind::Line: return "Line";
        case ChartKind::Scatter: return "Scatter";
        case ChartKind::Pie: return "Pie";
    }
    return "";
}

namespace {

// A cell trimmed and read as a finite number.
std::optional<double> finite(std::optional<std::string_view> cell) {
    if (!cell) return std::nullopt;
    auto v = decimal(strutil::trim(*cell));
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// The declared kind decides where it is clear. For Text and Other, or without a kind, the cells
// are read: each one that isn't NULL must be a finite number, and a column of NULLs alone doesn't
// count.
bool is_number_column(const db::ResultSet& rs, std::size_t c) {
    if (c < rs.kinds.size()) {
        switch (rs.kinds[c]) {
            case db::ValueKind::Integer: case db::ValueKind::Float: return true;
            case db::ValueKind::Boolean: case db::ValueKind::DateTime: return false;
            case db::ValueKind::Text: case db::ValueKind::Other: break;
        }
    }
    bool any = false;
    for (std::size_t r = 0; r < rs.row_count(); ++r) {
        auto cell = c < rs.rows.width() ? rs.cell(r, c) : std::nullopt;
        if (!cell) continue;
        if (!finite(cell)) return false;
        any = true;
    }
    return any;
}

std::optional<std::string_view> cell_at(const db::ResultSet& rs, std::size_t r, std::size_t c) {
    return c < rs.rows.width() ? rs.cell(r, c) : std::nullopt;
}

// Ignores the declared kind and reads the cells, so a text column of dates counts too. One cell
// that is no date settles it as false, as does a column with no values.
bool is_date_column(const db::ResultSet& rs, std::size_t c) {
    bool any = false;
    for (std::size_t r = 0; r < rs.row_count(); ++r) {
        auto cell = cell_at(rs, r, c);
        if (!cell) continue;
        if (!parse_date(*cell)) return false;
        any = true;
    }
    return any;
}

// Orders floats totally (as IEEE totalOrder), so NaN has a place too.
bool total_less(double a, double b) {
    auto key = [](double d) {
        std::int64_t i;
        static_assert(sizeof i == sizeof d);
        std::memcpy(&i, &d, sizeof i);
        // For a negative number the shift gives all ones and the mask flips every bit but the
        // sign, because negative doubles compare the wrong way round as integers. Positive ones
        // are left alone.
        return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
    };
    return key(a) < key(b);
}

// Replaces each "{}" with the next value. Placeholders beyond the last value stay as they are, and
// a "{}" inside a value is not replaced in turn.
std::string fill(std::string_view pattern, std::initializer_list<std::string> values) {
    std::string out;
    auto it = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.substr(i, 2) == "{}" && it != values.end()) {
            out += *it++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace

// The result is in ascending order, which the binary search in chosen_columns relies on.
std::vector<std::size_t> number_columns(const db::ResultSet& rs) {
    std::vector<std::size_t> out;
    for (std::size_t c = 0; c < rs.columns.size(); ++c)
        if (is_number_column(rs, c)) out.push_back(c);
    return out;
}

namespace {

// The X column and the Y columns for the chosen names, given the number columns.
std::pair<std::size_t, std::vector<std::size_t>> chosen_columns(const db::ResultSet& rs,
                                                                const std::vector<std::size_t>& numbers,
                                                                const std::optional<std::string>& x,
                                                                const std::optional<std::vector<std::string>>& y) {
    // The default X is the first column that isn't a number, or column 0 when all are numbers.
    // With columns name, a, b and numbers {1, 2}, X is 0 and Y is {1, 2}.
    std::size_t default_x = 0;
    for (std::size_t c = 0; c < rs.columns.size(); ++c)
        if (!std::binary_search(numbers.begin(), numbers.end(), c)) {
            default_x = c;
            break;
        }
    std::vector<std::size_t> default_y;
    for (std::size_t c : numbers)
        if (c != default_x && default_y.size() < 6) default_y.push_back(c);

    auto find = [&](const std::string& name) -> std::optional<std::size_t> {
        auto it = std::find(rs.columns.begin(), rs.columns.end(), name);
        if (it == rs.columns.end()) return std::nullopt;
        return static_cast<std::size_t>(it - rs.columns.begin());
    };
    std::size_t xi = default_x;
    // A name that isn't in this result, perhaps kept from an earlier query, leaves the default in
    // place.
    if (x)
        if (auto found = find(*x)) xi = *found;
    if (!y) return {xi, default_y};
    // An empty choice means no Y column and is kept, unlike no choice at all. If names were chosen
    // but none is found, the defaults come back.
    if (y->empty()) return {xi, {}};
    std::vector<std::size_t> yi;
    for (const auto& name : *y)
        if (auto found = find(name)) yi.push_back(*found);
    if (yi.empty()) return {xi, default_y};
    return {xi, yi};
}

}  // namespace

std::pair<std::size_t, std::vector<std::size_t>> ChartState::columns(const db::ResultSet& rs) const {
    return chosen_columns(rs, number_columns(rs), x, y);
}

// For callers that already have the number columns, which saves reading the cells again.
std::pair<std::size_t, std::vector<std::size_t>> ChartState::columns(const db::ResultSet& rs,
                                                                     const std::vector<std::size_t>& numbers) const {
    return chosen_columns(rs, numbers, x, y);
}

// Holds what the chart depends on; settle() compares keys to tell whether a chart is still
// current. rows_key must change whenever the cells do, since otherwise only the row and column
// counts would show it.
ChartKey ChartState::key(const db::ResultSet& rs, std::uint64_t rows_key) const {
    return ChartKey{rows_key, rs.row_count(), rs.columns.size(), x, y, kind};
}

// NaN is skipped. Without points hi stays below lo and the span is 0.
double x_span(const Prepared& p) {
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& s : p.series)
        for (const auto& [x, y] : s.points)
            if (!std::isnan(x)) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    return hi >= lo ? std::max(hi - lo, 0.0) : 0.0;
}

// Infinite and NaN coordinates are skipped one by one, so a point with a bad Y still widens the X
// range. Without finite values the bounds keep their initial values.
Extent extent(const Prepared& p) {
    Extent e;
    for (const auto& s : p.series)
        for (const auto& [x, y] : s.points) {
            if (std::isfinite(x)) e.x0 = std::min(e.x0, x), e.x1 = std::max(e.x1, x);
            if (std::isfinite(y)) e.y0 = std::min(e.y0, y), e.y1 = std::max(e.y1, y);
        }
    e.span = x_span(p);
    return e;
}

ChartData chart_data(const db::ResultSet& rs, const ChartKey& key, std::optional<std::vector<std::size_t>> numbers) {
    ChartData out;
    out.key = key;
    out.numbers = numbers ? std::move(*numbers) : number_columns(rs);
    std::tie(out.x, out.y) = chosen_columns(rs, out.numbers, key.x, key.y);
    // Without a Y column prepared stays unset, which differs from a prepared chart without points.
    if (!out.y.empty()) {
        out.prepared = prepare(rs, out.x, out.y, key.kind);
        out.extent = extent(*out.prepared);
    }
    return out;
}

// May run on a worker or, through collect(), on the drawing thread, and must run once only: it
// moves numbers out and gives up result.
void ChartJob::run() {
    try {
        data = std::make_shared<const ChartData>(chart_data(*result, key, std::move(numbers)));
    } catch (...) {
        data.reset();  // out of memory: the view says the chart could not be made
    }
    result.reset();  // the shared rows go back as soon as possible
    // Has to be the last step. The release pairs with the acquire in collect(), which makes data
    // visible to the thread that sees done as true.
    done.store(true, std::memory_order_release);
}

void ChartState::collect() {
    if (!job) return;
    // exchange returns the old value, so of this and job_to_start() only one gets to run the job.
    // A job no worker took is run here, and its result is picked up in the same call.
    if (!job->started.exchange(true)) job->run();  // nobody started it since the last frame
    if (!job->done.load(std::memory_order_acquire)) return;
    // Moving the job out empties the slot, so settle() can set up another.
    std::shared_ptr<ChartJob> finished = std::move(job);
    // After a failure the previous chart stays in data, and the key is remembered so that settle()
    // doesn't try it again.
    if (finished->data) data = std::move(finished->data);
    else failed = finished->key;
}

// Makes sure a chart for want exists, is being made or has failed.
void ChartState::settle(const db::ResultSet& rs, const ChartKey& want) {
    if (job && !(job->key == want)) job.reset();  // outdated: its answer is dropped
    if (job || (data && data->key == want) || failed == want) return;
    // The number columns depend on the rows alone.
    std::optional<std::vector<std::size_t>> numbers;
    // Reusing the list saves reading all cells again when only the chosen columns or the chart
    // kind changed.
    if (data && data->key.same_rows(want)) numbers = data->numbers;
    if (rs.row_count() < kBackgroundRows) {
        data = std::make_shared<const ChartData>(chart_data(rs, want, std::move(numbers)));
        return;
    }
    auto j = std::make_shared<ChartJob>();
    j->result = std::make_shared<const db::ResultSet>(rs);  // shares the rows
    j->key = want;
    j->numbers = std::move(numbers);
    job = std::move(j);
}

// Returns the job to one caller only; later calls get null. The shared pointer keeps the job alive
// while it runs, even if settle() drops it meanwhile.
std::shared_ptr<ChartJob> ChartState::job_to_start() {
    if (job && !job->started.exchange(true)) return job;
    return nullptr;
}

// Builds the drawable series for the given columns. Line and scatter charts over a date or number
// X keep one point per row; everything else adds rows up by label.
Prepared prepare(const db::ResultSet& rs, std::size_t x, const std::vector<std::size_t>& y, ChartKind kind) {
    Prepared out;
    const std::size_t rows = rs.row_count();
    const bool date_x = is_date_column(rs, x);
    // Dates go first, so a column that reads as dates is not tested as numbers.
    const bool number_x = !date_x && x < rs.columns.size() && is_number_column(rs, x);
    if (kind == ChartKind::Automatic) {
        if (date_x) {
            kind = ChartKind::Line;
        } else if (number_x) {
            // Equal neighbours still count as rising and cells without a number are passed over:
            // 1, 2, 2, 5 makes a line, 1, 3, 2 a scatter chart.
            bool rising = true;
            std::optional<double> last;
            for (std::size_t r = 0; r < rows && rising; ++r) {
                auto v = finite(cell_at(rs, r, x));
                if (!v) continue;
                if (last && *v < *last) rising = false;
                last = v;
            }
            kind = rising ? ChartKind::Line : ChartKind::Scatter;
        } else {
            kind = ChartKind::Bar;
        }
    }
    out.kind = kind;
    const std::string x_name = x < rs.columns.size() ? rs.columns[x] : std::string();

    // A line or scatter chart over a text column falls through to the categories below but keeps
    // its kind.
    const bool numeric = (kind == ChartKind::Line || kind == ChartKind::Scatter) && (date_x || number_x);
    if (numeric) {
        out.axis.kind = date_x ? Axis::Kind::Date : Axis::Kind::Number;
        std::size_t left_out = 0;
        for (std::size_t c : y) {
            Series s;
            s.name = c < rs.columns.size() ? rs.columns[c] : std::string();
            for (std::size_t r = 0; r < rows; ++r) {
                auto xc = cell_at(rs, r, x);
                std::optional<double> xv;
                if (!date_x) xv = finite(xc);
                else if (xc) xv = parse_date(*xc);
                auto yv = finite(cell_at(rs, r, c));
                if (!xv || !yv) {
                    // Counted per Y column: a row without an X value counts twice when two columns
                    // are drawn.
                    ++left_out;
                    continue;
                }
                s.points.emplace_back(*xv, *yv);
            }
            // A line joins its points in order, so they must rise in X; the stable sort keeps the
            // row order of points with the same X.
            if (kind == ChartKind::Line)
                std::stable_sort(s.points.begin(), s.points.end(),
                                 [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
            out.series.push_back(std::move(s));
        }
        if (left_out > 0)
            out.notes.push_back(fill("{} values with no number (NULL) are left out", {std::to_string(left_out)}));
        return out;
    }

    // Categories: one sum per label and Y column, labels in first-seen order.
    out.axis.kind = Axis::Kind::Categories;
    const std::vector<std::size_t> used = kind == ChartKind::Pie && !y.empty() ? std::vector<std::size_t>{y.front()} : y;
    std::vector<std::string> labels;
    std::vector<std::vector<double>> sums(used.size());
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t r = 0; r < rows; ++r) {
        auto xc = cell_at(rs, r, x);
        std::string label = xc ? std::string(*xc) : std::string("NULL");
        // The map keeps its own copy of the label with its position in labels, so the label can be
        // moved afterwards.
        auto [it, fresh] = index.try_emplace(label, labels.size());
        if (fresh) {
            labels.push_back(std::move(label));
            // Each sum list grows along with labels, so one position fits both. Rows (a, 1), (b,
            // 2), (a, 3) give labels a, b and sums 4, 2.
            for (auto& s : sums) s.push_back(0);
        }
        // Cells without a finite number add nothing, but their label remains, with a sum of 0 if
        // nothing else adds to it.
        for (std::size_t k = 0; k < used.size(); ++k)
            if (auto v = finite(cell_at(rs, r, used[k]))) sums[k][it->second] += *v;
    }
    if (labels.size() < rows)
        out.notes.push_back(fill("{} rows in {} categories: rows with the same {} are added up",
                                 {std::to_string(rows), std::to_string(labels.size()), x_name}));
    auto name_of = [&](std::size_t c) { return c < rs.columns.size() ? rs.columns[c] : std::string(); };

    if (kind != ChartKind::Pie) {
        constexpr std::size_t kMaxLabels = 200;
        if (labels.size() > kMaxLabels) {
            out.notes.push_back(fill("Showing the first {} of {} categories",
                                     {std::to_string(kMaxLabels), std::to_string(labels.size())}));
            // Comes after the note, which needs the full count. The loop below goes by labels, so
            // sums past the limit are not drawn.
            labels.resize(kMaxLabels);
        }
        for (std::size_t k = 0; k < used.size(); ++k) {
            Series s;
            s.name = name_of(used[k]);
            for (std::size_t i = 0; i < labels.size(); ++i) s.points.emplace_back(static_cast<double>(i), sums[k][i]);
            out.series.push_back(std::move(s));
        }
        out.axis.labels = std::move(labels);
        return out;
    }

    // Pie: the twelve largest sums, the rest folded into one more slice.
    const std::vector<double> sum = sums.empty() ? std::vector<double>(labels.size(), 0) : sums.front();
    std::vector<std::size_t> order(labels.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The arguments are swapped to sort the largest first; equal sums stay in first-seen order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return total_less(sum[b], sum[a]); });
    if (std::any_of(sum.begin(), sum.end(), [](double v) { return v < 0; }))
        out.notes.push_back("Negative values can't be shown in a pie and are left out");
    // Negative sums count as 0, so their labels can still appear among the slices.
    auto value = [&](std::size_t i) { return sum[i] > 0 ? sum[i] : 0.0; };
    constexpr std::size_t kSlices = 12;
    Series s;
    s.name = used.empty() ? std::string() : name_of(used.front());
    for (std::size_t k = 0; k < order.size() && k < kSlices; ++k) {
        s.points.emplace_back(static_cast<double>(k), value(order[k]));
        out.axis.labels.push_back(labels[order[k]]);
    }
    // With 15 labels the first 12 get slices of their own, and the last three are added up as
    // "Other (3)" at position 12.
    if (order.size() > kSlices) {
        double other = 0;
        for (std::size_t k = kSlices; k < order.size(); ++k) other += value(order[k]);
        s.points.emplace_back(static_cast<double>(kSlices), other);
        out.axis.labels.push_back(fill("Other ({})", {std::to_string(order.size() - kSlices)}));
    }
    out.series.push_back(std::move(s));
    return out;
}

}  // namespace chart
