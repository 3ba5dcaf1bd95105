#include "chart.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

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
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s[0] == '-') return std::nullopt;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

struct Civil {
    std::int64_t year, month, day;
};

Civil civil_from_days(std::int64_t days) {
    // 128-bit so that days held at the ends of the range can't overflow.
    using W = __int128;
    const W z = W(days) + 719468;
    const W era = (z >= 0 ? z : z - 146096) / 146097;
    const W doe = z - era * 146097;
    const W yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const W doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const W m = (5 * doy + 2) / 153;
    const W d = doy - (153 * m + 2) / 5 + 1;
    const W month = m < 10 ? m + 3 : m - 9;
    const W year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<std::int64_t>(year), static_cast<std::int64_t>(month), static_cast<std::int64_t>(d)};
}

// Whole days of a time value, held at the ends of the 64-bit range.
std::int64_t days_of(double seconds) {
    const double d = std::floor(seconds / 86400.0);
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

}  // namespace

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (month <= 2) year -= 1;
    const std::int64_t era = floor_div(year, 400);
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::optional<double> parse_date(std::string_view text) {
    const std::string_view t = strutil::trim(text);
    if (t.size() < 10) return std::nullopt;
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
    if (auto z = rest.find_last_of("+-Z"); z != std::string_view::npos && z >= 5) {
        time = rest.substr(0, z);
        zone = rest.substr(z);
    }

    double parts[3] = {0, 0, 0};
    std::size_t count = 0;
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
    if (!(seconds < 61) || !(minutes < 60) || !(hours < 24)) return std::nullopt;
    value += hours * 3600 + minutes * 60 + seconds;

    if (zone.empty() || zone == "Z") return value;
    if (zone.size() == 1) return std::nullopt;
    std::string digits;
    for (char c : zone.substr(1))
        if (c >= '0' && c <= '9') digits += c;
    double offset = 0;
    if (digits.size() == 2) offset = std::stoi(digits) * 3600.0;
    else if (digits.size() == 4) offset = std::stoi(digits.substr(0, 2)) * 3600.0 + std::stoi(digits.substr(2)) * 60.0;
    else return std::nullopt;
    return zone[0] == '-' ? value + offset : value - offset;
}

std::string format_date(double seconds, double span) {
    const std::int64_t days = days_of(seconds);
    const Civil c = civil_from_days(days);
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

std::string format_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (std::fabs(value) < 1e15 && value == std::trunc(value))
        return std::to_string(static_cast<std::int64_t>(value));
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.4f", value);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace chart
