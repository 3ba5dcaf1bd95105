// Snowflake's transfer forms of cells (day counts, seconds with a fraction,
// an offset coded as minutes plus 1440) turned into display text, and the
// type texts of catalog columns. Pure text work: no date library, no zones.
#include <charconv>
#include <cstdlib>

#include "db/snowflake.h"

namespace db::snowflake {

namespace {

// Reads the whole text or nothing: "+5" gives 5, while "", "5x" and a number beyond 64 bits give
// no value. The check after the plus is needed because from_chars would take the "-5" left over
// from "+-5".
std::optional<std::int64_t> read_int(std::string_view s) {
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Pads to two digits and leaves longer numbers whole: 7 gives "07", 123 gives "123".
std::string two(std::int64_t v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

// Days since 1970-01-01 to a proleptic Gregorian date.
struct Ymd {
    std::int64_t y;
    unsigned m, d;
};
// Day 0 becomes 719468, which is era 4, day 135080 of that era, year 369 of it and day 306 counted
// from 1 March. That makes month index 10, so January 1, and the year is 369 + 1600 + 1 = 1970.
Ymd civil(std::int64_t days) {
    // Moves day zero to 0000-03-01. With years starting in March the leap day falls last, so month
    // lengths follow one formula.
    days += 719468;
    // Division truncates toward zero, so negative days are shifted first to get the floor; doe
    // then stays within 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March year that began before them, so they add one to get
    // the calendar year.
    return {yoe + era * 400 + (m <= 2), m, d};
}

std::string date_text(std::int64_t days) {
    Ymd c = civil(days);
    std::string year = std::to_string(c.y < 0 ? -c.y : c.y);
    // The sign counts toward the four characters: year 33 gives "0033" and year -5 gives "-005".
    const std::size_t width = c.y < 0 ? 3 : 4;
    if (year.size() < width) year.insert(0, width - year.size(), '0');
    if (c.y < 0) year.insert(0, 1, '-');
    return year + "-" + two(c.m) + "-" + two(c.d);
}

// 10^n minus the n-digit decimal f, as n digits.
std::string complement(std::string_view f) {
    // For "51" the digits turn into "48" and plus one makes "49". A 9 becomes 0 and carries to the
    // left: "50" turns into "49" and comes back as "50".
    std::string out(f);
    for (char& c : out) c = static_cast<char>('9' - (c - '0'));
    for (std::size_t i = out.size(); i-- > 0;) {  // plus one
        if (out[i] == '9') {
            out[i] = '0';
            continue;
        }
        ++out[i];
        break;
    }
    return out;
}

}  // namespace

ValueKind value_kind(std::string_view t) {
    // Snowflake sends NUMBER columns as "fixed" whatever their scale, so values with decimals get
    // the Integer kind too.
    if (t == "fixed" || t == "decfloat") return ValueKind::Integer;
    if (t == "real") return ValueKind::Float;
    if (t == "text") return ValueKind::Text;
    if (t == "boolean") return ValueKind::Boolean;
    if (t == "date" || t == "time" || t == "timestamp_ntz" || t == "timestamp_ltz" || t == "timestamp_tz")
        return ValueKind::DateTime;
    return ValueKind::Other;
}

// Splits into whole seconds rounded down and a fraction that counts forward from them, so
// timestamp can treat the two parts separately. "-1.25" becomes -2 and "75", because -2 + 0.75 is
// -1.25. Trailing zeros are dropped, so "5.500" gives 5 and "5".
std::optional<std::pair<std::int64_t, std::string>> split_seconds(std::string_view text) {
    const auto dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string fraction(dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1));
    auto seconds = read_int(whole);
    if (!seconds) return std::nullopt;
    if (text.starts_with('-') && fraction.find_first_not_of('0') != std::string::npos) {
        std::string_view f = fraction;
        if (f.starts_with('+')) f.remove_prefix(1);
        if (!all_digits(f)) return std::nullopt;
        // One less than the smallest integer would overflow, so that value is refused.
        if (*seconds == INT64_MIN) return std::nullopt;
        fraction = complement(f);
        *seconds -= 1;
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return std::pair{*seconds, std::move(fraction)};
}

std::string timestamp(std::int64_t s, std::string_view fraction) {
    std::int64_t days = s / 86400;
    // Rounds the day down for times before 1970: -1 second is day -1 with 86399 seconds left, so
    // 1969-12-31 23:59:59.
    if (s % 86400 < 0) --days;
    const std::int64_t sod = s - days * 86400;
    std::string out = date_text(days) + " " + two(sod / 3600) + ":" + two(sod / 60 % 60) + ":" + two(sod % 60);
    if (!fraction.empty()) out += "." + std::string(fraction);
    return out;
}

// Text that doesn't parse as its type promises is returned unchanged, so an odd cell still shows
// something. Types with no branch here are returned as they came.
std::string display_value(std::string_view type, std::string_view cell) {
    const std::string same(cell);
    if (type == "timestamp_ntz" || type == "timestamp_ltz") {
        auto sf = split_seconds(cell);
        if (!sf) return same;
        return timestamp(sf->first, sf->second) + (type == "timestamp_ltz" ? " +00:00" : "");
    }
    if (type == "timestamp_tz") {
        const auto space = cell.find(' ');
        std::string_view secs = cell.substr(0, space);
        // A cell without an offset is given 1440, which stands for zero minutes.
        std::string_view offset = space == std::string_view::npos ? std::string_view("1440") : cell.substr(space + 1);
        auto sf = split_seconds(secs);
        auto h = read_int(offset);
        if (!sf || !h) return same;
        // "0 1500" has an offset of 60 minutes, so the clock moves on by 3600 seconds and the
        // result is "1970-01-01 01:00:00 +01:00". The sign is written apart from the absolute
        // value so that -90 gives "-01:30".
        const std::int64_t minutes = *h - 1440;
        const std::int64_t a = minutes < 0 ? -minutes : minutes;
        return timestamp(sf->first + minutes * 60, sf->second) + " " + (minutes >= 0 ? "+" : "-") + two(a / 60) + ":" +
               two(a % 60);
    }
    if (type == "date") {
        auto d = read_int(cell);
        return d ? date_text(*d) : same;
    }
    if (type == "time") {
        auto sf = split_seconds(cell);
        if (!sf) return same;
        const std::int64_t s = sf->first, h = s / 3600;
        // 3723 seconds is hour 1, minute 62 - 60 = 2 and second 3, so "01:02:03".
        std::string out = two(h) + ":" + two(s / 60 - h * 60) + ":" + two(s % 60);
        if (!sf->second.empty()) out += "." + sf->second;
        return out;
    }
    return same;
}

std::vector<std::vector<std::optional<std::string>>> display_rows(std::vector<std::vector<std::optional<std::string>>> rows,
                                                                  const std::vector<std::string>& types) {
    // NULL cells stay NULL. A cell beyond the list of types keeps its text.
    for (auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            if (row[i]) *row[i] = display_value(i < types.size() ? std::string_view(types[i]) : std::string_view(), *row[i]);
    return rows;
}

std::string column_type(std::string_view name, std::optional<std::string_view> length,
                        std::optional<std::string_view> precision, std::optional<std::string_view> scale) {
    if (name == "NUMBER") {
        // Both parts are needed for the bracketed form, as in NUMBER(38,0); with one missing the
        // bare name is used.
        if (precision && scale) return "NUMBER(" + std::string(*precision) + "," + std::string(*scale) + ")";
        return "NUMBER";
    }
    if (name == "TEXT") return length ? "VARCHAR(" + std::string(*length) + ")" : "VARCHAR";
    return std::string(name);
}

}  // namespace db::snowflake
