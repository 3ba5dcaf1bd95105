// Column types proposed from a file column's values, and each value checked
// against the column it goes into. A value is written as a bare number only
// when the whole text reads as a finite number.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "copy_table.h"
#include "db/mysql_types.h"
#include "import.h"
#include "import_threads.h"
#include "mql/lex.h"
#include "strutil.h"

namespace import {
namespace {

using mock_data::Class;
using mock_data::Value;

bool digit(char c) { return c >= '0' && c <= '9'; }
bool digits_only(std::string_view s) {
    for (char c : s)
        if (!digit(c)) return false;
    return true;
}

// Leading minus signs, then no '0' followed by another digit.
bool no_leading_zero(std::string_view s) {
    while (!s.empty() && s[0] == '-') s.remove_prefix(1);
    return !(s.size() > 1 && s[0] == '0' && digit(s[1]));
}

bool integer_text(std::string_view s) {
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    if (body.empty() || !digits_only(body) || !no_leading_zero(s)) return false;
    // Eighteen digits always fit in 64 bits.
    if (body.size() <= 18) return true;
    if (s[0] == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

bool decimal_text(std::string_view s) {
    // A plain decimal of 15 characters or fewer reads as a finite double:
    // most values are, and reading them is the costly part.
    std::string_view plain = s;
    if (!plain.empty() && (plain[0] == '+' || plain[0] == '-')) plain.remove_prefix(1);
    if (plain.size() <= 15) {
        const std::size_t dot = plain.find('.');
        const std::string_view whole = plain.substr(0, dot);
        const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : plain.substr(dot + 1);
        if (digits_only(whole) && digits_only(fraction) && whole.size() + fraction.size() > 0) return no_leading_zero(s);
    }
    if (!std::all_of(s.begin(), s.end(), [](char c) { return digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }))
        return false;
    if (!no_leading_zero(s)) return false;
    std::string_view body = s.starts_with('+') ? s.substr(1) : s;
    double v = 0;
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (p != body.data() + body.size() || body.empty()) return false;
    if (ec == std::errc()) return std::isfinite(v);
    // Too small for a double still reads as a (zero) finite number.
    auto shape = decimal_shape(s);
    return ec == std::errc::result_out_of_range && shape && shape->digits == 0;
}

bool bool_text(std::string_view s) {
    // One word per length: t or f, no, yes, true, false.
    static constexpr std::string_view kWords[] = {"", "t", "no", "yes", "true", "false"};
    if (s.size() > 5) return false;
    if (s.size() == 1) return strutil::iequals_ascii(s, "t") || strutil::iequals_ascii(s, "f");
    return strutil::iequals_ascii(s, kWords[s.size()]);
}

bool date_text(std::string_view s) {
    if (s.size() != 10) return false;
    for (std::size_t i = 0; i < 10; ++i)
        if (i == 4 || i == 7 ? s[i] != '-' : !digit(s[i])) return false;
    return true;
}

// A date (as date_text shapes it) that is a day of the calendar the
// engines have: years 1 to 9999, the month's days, February's 29th in leap
// years only. Any other loads nowhere, so it isn't proposed as a date.
bool calendar_date(std::string_view s) {
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
        return v;
    };
    const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
    if (y < 1 || m < 1 || m > 12 || d < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap);
}

// At least 16 characters: a date, 'T' or a blank, then hours and minutes
// with one colon among the next five characters.
bool datetime_text(std::string_view s) {
    // Fewer bytes than 16 are fewer characters too.
    if (s.size() < 16 || !date_text(s.substr(0, 10)) || (s[10] != 'T' && s[10] != ' ')) return false;
    // Sixteen ASCII bytes are sixteen characters.
    const std::string_view time = s.substr(11, 5);
    if (std::ranges::all_of(time, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::ranges::count(time, ':') == 1;
    if (mql::lex::char_count(s) < 16) return false;
    int colons = 0;
    for (std::size_t i = 11, n = 0; n < 5; ++n) {
        colons += s[i] == ':';
        i += mql::lex::char_at(s, i).len;
    }
    return colons == 1;
}

// Whether a timestamp type that keeps `digits` digits after the seconds
// keeps the date and time as written: no more digits that aren't zero (the
// engines round or cut the rest, PostgreSQL into the next day), and no
// leap second, which PostgreSQL turns into the next minute.
bool timestamp_keeps(std::string_view s, std::size_t digits = 6) {
    const std::size_t first = s.find(':');
    if (first == std::string_view::npos) return true;
    const std::size_t second = s.find(':', first + 1);
    if (second == std::string_view::npos) return true;
    std::size_t i = second + 1;
    const std::size_t seconds = i;
    while (i < s.size() && digit(s[i])) ++i;
    if (i - seconds == 2 && s.substr(seconds, 2) >= "60") return false;
    if (i >= s.size() || s[i] != '.') return true;
    std::size_t last = 0, n = 0;
    for (++i; i < s.size() && digit(s[i]); ++i)
        if (++n, s[i] != '0') last = n;
    return last <= digits;
}

// Whether a date and time text ends in a zone: Z, or an offset such as
// +02:00, -0530 or +02 after the hours and minutes.
bool zoned_text(std::string_view s) {
    if (s.size() <= 16) return false;
    const std::string_view rest = strutil::trim(s.substr(16));
    if (rest.empty()) return false;
    if (rest.back() == 'Z' || rest.back() == 'z') return true;
    return rest.find_first_of("+-") != std::string_view::npos;
}

// The zoned type where the dialect has one whose literals take these
// texts as they are; none elsewhere, where such values go in as text.
std::optional<std::string_view> zoned_type(Dialect d) {
    switch (d) {
    case Dialect::Postgres: return "timestamptz";
    case Dialect::DuckDb: return "TIMESTAMPTZ";
    case Dialect::Snowflake: return "TIMESTAMP_TZ";
    default: return std::nullopt;
    }
}

// An exponent: optional sign, digits, magnitude at most 10000.
std::optional<std::int64_t> exponent(std::string_view s) {
    std::string_view body = !s.empty() && (s[0] == '+' || s[0] == '-') ? s.substr(1) : s;
    if (body.empty() || !digits_only(body)) return std::nullopt;
    if (s[0] == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v > 10000 || v < -10000) return std::nullopt;
    return v;
}

// Where the first 'e' or 'E' is.
std::size_t exponent_mark(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == 'e' || s[i] == 'E') return i;
    return std::string_view::npos;
}

struct Parts {
    std::string_view whole, fraction;
    std::int64_t exp = 0;
};

// Mantissa digits split at the point, and the exponent.
std::optional<Parts> number_parts(std::string_view s) {
    Parts p;
    if (std::size_t e = exponent_mark(s); e != std::string_view::npos) {
        auto x = exponent(s.substr(e + 1));
        if (!x) return std::nullopt;
        p.exp = *x;
        s = s.substr(0, e);
    }
    std::size_t dot = 0;
    while (dot < s.size() && s[dot] != '.') ++dot;
    if (dot == s.size()) dot = std::string_view::npos;
    p.whole = s.substr(0, dot);
    p.fraction = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    if (!digits_only(p.whole) || !digits_only(p.fraction) || (p.whole.empty() && p.fraction.empty())) return std::nullopt;
    return p;
}

// A number's significant digits and where its point goes after them
// (0.0125 is "125" and -1); none for zero.
std::pair<std::string, std::int64_t> significant(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    auto p = number_parts(s);
    if (!p) return {};
    std::string digits = std::string(p->whole) + std::string(p->fraction);
    std::int64_t point = static_cast<std::int64_t>(p->whole.size()) + p->exp;
    const std::size_t zeros = std::min(digits.find_first_not_of('0'), digits.size());
    digits.erase(0, zeros);
    point -= static_cast<std::int64_t>(zeros);
    digits.erase(std::min(digits.find_last_not_of('0') + 1, digits.size()));
    if (digits.empty()) point = 0;
    return {std::move(digits), point};
}

// Whether a float of the width keeps the number as written: finite, not
// rounded to 0, and its shortest text the same digits.
template <class F>
bool float_keeps(std::string_view s) {
    const std::string_view body = s.starts_with('+') ? s.substr(1) : s;
    F v = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    // Out of range: past the largest value, or closer to 0 than the smallest.
    if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(v)) return false;
    char buf[64];
    auto out = std::to_chars(buf, buf + sizeof buf, v);
    return significant(std::string_view(buf, out.ptr)) == significant(s);
}

// Whether a double reads back as the same number. A plain decimal of 15
// characters or fewer has at most 15 digits and lies well inside a
// double's range; any other is judged by its value.
bool double_exact(std::string_view s) {
    if (s.size() <= 15 && exponent_mark(s) == std::string_view::npos) return true;
    return float_keeps<double>(s);
}

enum class Kind { Integer, Decimal, Float, Boolean, Date, DateTime, Text };

// Text types by the longest value: 50, 100, 255, 1000, 4000, else none.
std::optional<std::size_t> bucket(std::size_t longest) {
    for (std::size_t n : {50u, 100u, 255u, 1000u, 4000u})
        if (longest <= n) return n;
    return std::nullopt;
}

// `longest` in characters, `bytes` the longest value's size in UTF-8.
std::string text_type(Dialect d, std::size_t longest, std::size_t bytes) {
    const auto n = bucket(longest);
    const std::string len = std::to_string(n.value_or(4000));
    switch (d) {
    case Dialect::Postgres: return "text";
    case Dialect::Sqlite: return "TEXT";
    case Dialect::Snowflake: return "VARCHAR";
    // TEXT holds 65,535 bytes, not characters: longer values need the wider types.
    case Dialect::MySql: return n && *n <= 1000 ? "VARCHAR(" + len + ")" : db::mysql::text_type_for_bytes(bytes);
    case Dialect::Oracle: return n ? "VARCHAR2(" + len + ")" : "CLOB";
    case Dialect::MsSql: return n ? "nvarchar(" + len + ")" : "nvarchar(max)";
    case Dialect::Odbc: return "VARCHAR(" + len + ")";
    case Dialect::DuckDb: return "VARCHAR";
    case Dialect::Mongo: return "";
    }
    return "";
}

std::string decimal_type(Dialect d, std::uint32_t p, std::uint32_t s) {
    const std::string ps = std::to_string(p) + "," + std::to_string(s);
    switch (d) {
    case Dialect::Postgres: return "numeric";
    case Dialect::Sqlite: return mock_data::sqlite_decimal_type(p, s, "REAL");
    case Dialect::Snowflake:
    case Dialect::Oracle: return "NUMBER(" + ps + ")";
    case Dialect::MySql:
    case Dialect::Odbc:
    case Dialect::DuckDb: return "DECIMAL(" + ps + ")";
    case Dialect::MsSql: return "decimal(" + ps + ")";
    case Dialect::Mongo: return "";
    }
    return "";
}

std::string_view fixed_type(Dialect d, Kind k) {
    // Rows: integer, floating point, boolean, date, date and time; columns by dialect.
    static constexpr std::string_view kTypes[5][8] = {
        {"bigint", "INTEGER", "NUMBER(38,0)", "BIGINT", "NUMBER(19)", "bigint", "BIGINT", "BIGINT"},
        {"numeric", "REAL", "FLOAT", "DOUBLE", "NUMBER", "float", "DOUBLE PRECISION", "DOUBLE"},
        {"boolean", "BOOLEAN", "BOOLEAN", "BOOLEAN", "NUMBER(1)", "bit", "BOOLEAN", "BOOLEAN"},
        {"date", "DATE", "DATE", "DATE", "DATE", "date", "DATE", "DATE"},
        {"timestamp", "DATETIME", "TIMESTAMP_NTZ", "DATETIME", "TIMESTAMP", "datetime2", "TIMESTAMP", "TIMESTAMP"},
    };
    if (d == Dialect::Mongo) return "";
    int row = k == Kind::Integer ? 0 : k == Kind::Float ? 1 : k == Kind::Boolean ? 2 : k == Kind::Date ? 3 : 4;
    return kTypes[row][static_cast<int>(d.value)];
}

// Digits with an optional sign and point: a finite number as the checks
// below read it, whole without the point. Most numbers in a file are
// written so, and are told without reading them as a float.
struct Plain {
    bool number = false, whole = false;
};

Plain plain_number(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    std::size_t i = 0, digits = 0;
    for (; i < s.size() && digit(s[i]); ++i) ++digits;
    const bool point = i < s.size() && s[i] == '.';
    if (point)
        for (++i; i < s.size() && digit(s[i]); ++i) ++digits;
    if (digits == 0 || i != s.size()) return {};
    return {true, !point};
}

// Whether a text that passes the whole-number test stands for a value a
// signed 64-bit integer holds.
bool whole_fits_64_bits(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    auto p = number_parts(s);
    if (!p) return false;
    // The digits before the point once the exponent has moved it.
    const std::string digits = std::string(p->whole) + std::string(p->fraction);
    const std::int64_t point = static_cast<std::int64_t>(p->whole.size()) + p->exp;
    std::string whole;
    if (point > 0) {
        const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
        if (point - static_cast<std::int64_t>(first) > 19) return false;
        whole = digits.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(point, static_cast<std::int64_t>(digits.size()))));
        whole.append(static_cast<std::size_t>(std::max<std::int64_t>(0, point - static_cast<std::int64_t>(digits.size()))), '0');
    }
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    const std::string_view most = negative ? "9223372036854775808" : "9223372036854775807";
    return whole.size() < most.size() || (whole.size() == most.size() && whole <= most);
}

// The first 40 characters of the value in curly quotes, and the phrase.
std::string refused(std::string_view text, std::string_view phrase) {
    std::size_t end = 0;
    for (int i = 0; i < 40 && end < text.size(); ++i) end += mql::lex::char_at(text, end).len;
    return "\u201c" + std::string(text.substr(0, end)) + "\u201d isn't " + std::string(phrase);
}

}  // namespace

std::optional<Shape> decimal_shape(std::string_view text) {
    while (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    auto p = number_parts(text);
    if (!p) return std::nullopt;
    // Leading zeros of the mantissa's digits, the point left out.
    std::int64_t zeros = static_cast<std::int64_t>(std::min(p->whole.find_first_not_of('0'), p->whole.size()));
    if (zeros == static_cast<std::int64_t>(p->whole.size()))
        zeros += static_cast<std::int64_t>(std::min(p->fraction.find_first_not_of('0'), p->fraction.size()));
    auto len = [](std::string_view s) { return static_cast<std::int64_t>(s.size()); };
    auto cap = [](std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 1000)); };
    const std::int64_t digits = p->exp + len(p->whole) - zeros;
    const std::int64_t scale = p->exp == 0 ? len(p->fraction) : len(p->fraction) - p->exp;
    return Shape{cap(digits), cap(scale)};
}

bool past_scale(std::string_view text, std::uint32_t scale) {
    const auto [digits, point] = significant(text);
    return static_cast<std::int64_t>(digits.size()) - point > static_cast<std::int64_t>(scale);
}

bool is_whole_number(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    if (text.empty() || text[0] == 'e' || text[0] == 'E') return false;
    auto p = number_parts(text);
    if (!p) return false;
    // The mantissa's digits, the point left out, up to the last one not
    // zero: whole when they reach no further than the exponent moves it.
    std::size_t significant = 0;
    if (std::size_t last = p->fraction.find_last_not_of('0'); last != std::string_view::npos)
        significant = p->whole.size() + last + 1;
    else if (last = p->whole.find_last_not_of('0'); last != std::string_view::npos)
        significant = last + 1;
    else
        return true;
    return static_cast<std::int64_t>(significant) <= static_cast<std::int64_t>(p->whole.size()) + p->exp;
}

namespace {

// Leading zeros of a run of digits: all of them for zeros alone.
std::size_t leading_zeros(std::string_view digits) { return std::min(digits.find_first_not_of('0'), digits.size()); }

}  // namespace

void TypeGuess::add(std::string_view v) {
    if (trim && strutil::has_edge_space(v)) {
        const std::size_t size = v.size();
        v = strutil::trim(v);
        untrimmed = untrimmed || v.size() != size;
    }
    if (v.empty()) return;
    any = true;
    if (!add_common(v)) add_each(v);
}

// The shapes most values have (a plain whole number or decimal, a date, a
// date and time without a zone, a short word) and any value of a column
// already known to be text: what each check of add_each would find, told
// from one look at the value. False leaves the value to add_each.
bool TypeGuess::add_common(std::string_view v) {
    const std::size_t n = v.size();
    auto settle = [&](std::size_t chars) {
        longest = std::max(longest, chars);
        longest_bytes = std::max(longest_bytes, n);
    };
    if (!integer && !decimal && !boolean && !date && !datetime) {
        bool ascii = true, e = false;
        for (char c : v) {
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            e = e || c == 'e' || c == 'E';
        }
        settle(ascii ? n : mql::lex::char_count(v));
        exponent = exponent || e;
        return true;
    }
    const char* p = v.data();
    std::size_t i = p[0] == '-' ? 1 : 0;
    const std::size_t body = i;
    while (i < n && digit(p[i])) ++i;
    const std::size_t whole = i - body;
    // Fifteen characters without an exponent read back the same from a
    // double; a leading zero before another digit makes the value text.
    const bool short_number = n <= 15 && !(whole > 1 && p[body] == '0');
    if (i == n) {
        if (whole == 0 || !short_number) return false;
        settle(n);
        // A whole number is a decimal too, of its digits but a lone zero.
        if (measured && (integer || decimal)) digits = std::max(digits, static_cast<std::uint32_t>(whole - (p[body] == '0')));
        boolean = date = datetime = false;
        return true;
    }
    if (p[i] == '.') {
        const std::size_t from = ++i;
        while (i < n && digit(p[i])) ++i;
        const std::size_t fraction = i - from;
        if (i != n || whole + fraction == 0 || !short_number) return false;
        settle(n);
        integer = false;
        if (measured && decimal) {
            // Its digits before the point but leading zeros, and after it.
            digits = std::max(digits, static_cast<std::uint32_t>(whole - leading_zeros(v.substr(body, whole))));
            scale = std::max(scale, static_cast<std::uint32_t>(fraction));
        }
        boolean = date = datetime = false;
        return true;
    }
    auto digits_at = [&](std::size_t at, std::size_t count) {
        for (std::size_t k = at; k < at + count; ++k)
            if (!digit(p[k])) return false;
        return true;
    };
    if (body == 0 && whole == 4 && n >= 10 && p[4] == '-' && p[7] == '-' && digits_at(5, 2) && digits_at(8, 2)) {
        // A date, or a date and time with seconds and no zone.
        if (n == 10) {
            settle(n);
            integer = decimal = boolean = datetime = false;
            date = date && calendar_date(v);
            return true;
        }
        if (n < 19 || (p[10] != ' ' && p[10] != 'T') || !digits_at(11, 2) || p[13] != ':' || !digits_at(14, 2) ||
            p[16] != ':' || !digits_at(17, 2))
            return false;
        if (n > 19 && (p[19] != '.' || n == 20 || !digits_at(20, n - 20))) return false;
        settle(n);
        integer = decimal = boolean = date = false;
        datetime = datetime && calendar_date(v.substr(0, 10));
        if (datetime) {
            // No leap second, and no digit that isn't zero past the sixth.
            std::size_t last = 0;
            for (std::size_t k = 20; k < n; ++k)
                if (p[k] != '0') last = k - 19;
            exact_time = exact_time && p[17] < '6' && last <= 6;
            fraction = std::max(fraction, static_cast<std::uint32_t>(std::min<std::size_t>(n > 19 ? n - 20 : 0, 6)));
            unzoned = true;
        }
        return true;
    }
    // A short word: true and false, or text.
    if (n <= 5 && std::ranges::all_of(v, [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; })) {
        settle(n);
        integer = decimal = date = datetime = false;
        exponent = exponent || v.find_first_of("eE") != std::string_view::npos;
        boolean = boolean && bool_text(v);
        return true;
    }
    return false;
}

void TypeGuess::add_each(std::string_view v) {
    integer = integer && integer_text(v);
    // Most values are ASCII: their length in characters is their size. A
    // whole number is ASCII digits without an exponent.
    bool ascii = true, e = false;
    if (!integer)
        for (char c : v) {
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            e = e || c == 'e' || c == 'E';
        }
    longest = std::max(longest, ascii ? v.size() : mql::lex::char_count(v));
    longest_bytes = std::max(longest_bytes, v.size());
    // A whole number in 64 bits reads as a finite double too.
    decimal = decimal && (integer || decimal_text(v));
    if (integer && measured) {
        // A whole number's shape: its digits but leading zeros.
        const std::string_view body = v[0] == '+' || v[0] == '-' ? v.substr(1) : v;
        const std::size_t zeros = std::min(body.find_first_not_of('0'), body.size());
        digits = std::max(digits, static_cast<std::uint32_t>(body.size() - zeros));
    } else if (decimal && measured) {
        if (auto shape = decimal_shape(v)) {
            digits = std::max(digits, shape->digits);
            scale = std::max(scale, shape->scale);
        } else {
            measured = false;
        }
    }
    exponent = exponent || e;
    if (decimal && !integer) doubles = doubles && double_exact(v);
    boolean = boolean && bool_text(v);
    date = date && date_text(v) && calendar_date(v);
    datetime = datetime && datetime_text(v) && calendar_date(v.substr(0, 10));
    if (datetime) {
        exact_time = exact_time && timestamp_keeps(v);
        fraction = std::max(fraction, db::mysql::fraction_digits(v));
        (zoned_text(v) ? zoned : unzoned) = true;
    }
}

// Every call inlined into the loop: the guess of one value is a few
// comparisons, and the calls' own entry and exit cost a tenth of the read.
[[gnu::flatten]] void guess_record(std::vector<TypeGuess>& guesses, std::span<const std::string_view> values) {
    if (guesses.size() < values.size()) guesses.resize(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) guesses[k].add(values[k]);
}

void TypeGuess::join(const TypeGuess& o) {
    any = any || o.any;
    integer = integer && o.integer;
    decimal = decimal && o.decimal;
    measured = measured && o.measured;
    exponent = exponent || o.exponent;
    doubles = doubles && o.doubles;
    boolean = boolean && o.boolean;
    date = date && o.date;
    datetime = datetime && o.datetime;
    digits = std::max(digits, o.digits);
    scale = std::max(scale, o.scale);
    longest = std::max(longest, o.longest);
    longest_bytes = std::max(longest_bytes, o.longest_bytes);
    fraction = std::max(fraction, o.fraction);
    exact_time = exact_time && o.exact_time;
    zoned = zoned || o.zoned;
    unzoned = unzoned || o.unzoned;
    untrimmed = untrimmed || o.untrimmed;
}

std::string TypeGuess::type(Dialect d) const {
    if (d == Dialect::Mongo) return "";
    if (!any) return text_type(d, longest, longest_bytes);
    if (integer) return std::string(fixed_type(d, Kind::Integer));
    if (decimal) {
        if (measured && scale <= 30 && digits + scale <= 38) return decimal_type(d, digits + scale, scale);
        // A float only where every value reads back as written; otherwise
        // the exact decimals that hold any such value, else text.
        if (exponent && (doubles || d == Dialect::Oracle)) return std::string(fixed_type(d, Kind::Float));
        return d == Dialect::Postgres ? "numeric" : text_type(d, longest, longest_bytes);
    }
    if (boolean) return std::string(fixed_type(d, Kind::Boolean));
    if (date) return std::string(fixed_type(d, Kind::Date));
    if (datetime) {
        // A value no timestamp type holds as written is kept as text.
        if (!exact_time) return text_type(d, longest, longest_bytes);
        // A zone kept by a zoned type, else by text: a plain timestamp
        // would drop it and move the instant. A column of both kinds has
        // no one type that keeps both.
        if (zoned) {
            const auto z = zoned_type(d);
            if (z && !unzoned) return std::string(*z);
            return text_type(d, longest, longest_bytes);
        }
        // Fractional seconds kept as written, where the type would round them.
        if (d == Dialect::MySql) return db::mysql::datetime_type(fraction);
        return std::string(fixed_type(d, Kind::DateTime));
    }
    return text_type(d, longest, longest_bytes);
}

std::string infer_type(Dialect d, std::span<const std::string_view> values) {
    TypeGuess g;
    for (std::string_view v : values) g.add(v);
    return g.type(d);
}

std::vector<std::string> column_types(Dialect d, const CsvFile& file, bool trim) {
    const std::size_t width = file.header.size(), n = file.rows.size();
    // The parse's own, made with the values trimmed.
    if (trim && file.guesses) {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < width; ++k)
            out.push_back(k < file.guesses->size() ? (*file.guesses)[k].type(d) : TypeGuess{}.type(d));
        return out;
    }
    // The rows in parts on a few threads, each part's guesses joined.
    const std::size_t count = std::min<std::size_t>(kMostParts, n / 10000 + 1);
    std::vector<std::vector<TypeGuess>> parts(count, std::vector<TypeGuess>(width));
    on_threads(count, [&](std::size_t p) {
        const std::size_t from = n * p / count, to = n * (p + 1) / count;
        // Gathered apart from the other parts, which may share its cache lines.
        std::vector<TypeGuess> guesses(width, TypeGuess{.trim = trim});
        RecordReader r = file.reader(from);
        for (std::size_t i = from; i < to && r.next(); ++i) {
            const auto values = r.values();
            for (std::size_t k = 0; k < width && k < values.size(); ++k) guesses[k].add(values[k]);
        }
        parts[p] = std::move(guesses);
    });
    std::vector<std::string> out;
    for (std::size_t k = 0; k < width; ++k) {
        for (std::size_t p = 1; p < count; ++p) parts[0][k].join(parts[p][k]);
        out.push_back(parts[0][k].type(d));
    }
    return out;
}

std::string column_type(Dialect d, const CsvFile& file, std::size_t column, bool trim) {
    TypeGuess g{.trim = trim};
    RecordReader r = file.reader(0);
    for (std::size_t i = 0; i < file.rows.size() && r.next(); ++i)
        if (column < r.values().size()) g.add(r.values()[column]);
    return g.type(d);
}

namespace {

// SQLite's NUMERIC affinity, which every declared type has that names no
// other one.
bool numeric_affinity(std::string_view type) {
    const std::string t = strutil::ascii_upper(strutil::trim(type));
    if (t.empty()) return false;
    for (std::string_view other : {"INT", "CHAR", "CLOB", "TEXT", "BLOB", "REAL", "FLOA", "DOUB"})
        if (t.contains(other)) return false;
    return true;
}

// The digits after the seconds a timestamp column of the type keeps, on
// the engines that round or cut the rest rather than refuse them: the
// precision it declares, else the engine's own (none on MySQL and MariaDB,
// 6 on PostgreSQL; DuckDB's TIMESTAMP_S, _MS and _NS keep 0, 3 and 9).
std::optional<std::size_t> kept_fraction(std::string_view type, Dialect d) {
    if (d == Dialect::DuckDb) {
        const std::string t = strutil::ascii_upper(strutil::trim(type));
        return t == "TIMESTAMP_S" ? 0 : t == "TIMESTAMP_MS" ? 3 : t == "TIMESTAMP_NS" ? 9 : 6;
    }
    if (d != Dialect::Postgres && d != Dialect::MySql) return std::nullopt;
    if (auto declared = mock_data::precision_scale(strutil::ascii_lower(type)).first) return *declared;
    return d == Dialect::MySql ? 0 : 6;
}

using Float = ColumnCheck::Float;

// The floating-point type a number column of the type stores its values
// in, by the engine's own names for them.
Float float_kind(std::string_view type, Dialect d) {
    const std::string t = strutil::ascii_lower(strutil::trim(type));
    const std::string_view base = strutil::trim(std::string_view(t).substr(0, t.find('(')));
    const auto precision = mock_data::precision_scale(t).first;
    switch (d) {
    case Dialect::Sqlite:
        // REAL affinity, which keeps every number as a double: the names
        // that give another affinity first don't have it.
        for (std::string_view other : {"int", "char", "clob", "text", "blob"})
            if (t.contains(other)) return Float::None;
        for (std::string_view name : {"real", "floa", "doub"})
            if (t.contains(name)) return Float::Double;
        return Float::None;
    case Dialect::Postgres:
        if (base == "real" || base == "float4") return Float::Single;
        if (base == "float") return precision && *precision <= 24 ? Float::Single : Float::Double;
        return base == "float8" || base == "double precision" ? Float::Double : Float::None;
    case Dialect::DuckDb:
        if (base == "real" || base == "float" || base == "float4") return Float::Single;
        return base == "double" || base == "float8" ? Float::Double : Float::None;
    case Dialect::MySql:
        if (base == "float") return precision && *precision > 24 ? Float::Double : Float::Single;
        return base == "double" || base == "double precision" || base == "real" || base.starts_with("double ")
                   ? Float::Double
                   : Float::None;
    case Dialect::MsSql:
        if (base == "real") return Float::Single;
        if (base == "float") return precision && *precision <= 24 ? Float::Single : Float::Double;
        return Float::None;
    case Dialect::Oracle:
        return base == "binary_float" ? Float::Single : base == "binary_double" ? Float::Double : Float::None;
    case Dialect::Snowflake:
        for (std::string_view name : {"float", "float4", "float8", "double", "double precision", "real"})
            if (base == name) return Float::Double;
        return Float::None;
    default: return Float::None;
    }
}

// What a float of the kind would store for a number it doesn't keep.
std::string stored_as(std::string_view text, Float kind) {
    const std::string_view body = text.starts_with('+') ? text.substr(1) : text;
    double v = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // Too large, or too close to 0, for any double.
        const auto [digits, point] = significant(text);
        if (point > 0) return text.starts_with('-') ? "-infinity" : "infinity";
        return "0";
    }
    char buf[64];
    std::to_chars_result out;
    if (kind == Float::Single) {
        const float f = static_cast<float>(v);
        if (std::isinf(f)) return v < 0 ? "-infinity" : "infinity";
        out = std::to_chars(buf, buf + sizeof buf, f);
    } else {
        out = std::to_chars(buf, buf + sizeof buf, v);
    }
    return std::string(buf, out.ptr);
}

}  // namespace

ColumnCheck::ColumnCheck(Class c, std::string_view t, Dialect d) : cls(c), type(t), dialect(d) {
    switch (cls) {
    case Class::DateTime:
        kept = kept_fraction(type, d);
        may_change = kept.has_value();
        to_utc = !copy_table::has_tz(type) && copy_table::zones_to_utc(d);
        break;
    case Class::Text:
        may_change = d == Dialect::MySql;
        if (may_change) {
            // MariaDB's own words for a TEXT overflow read like a charset
            // fault; a lax session would cut the value.
            const std::string lower = strutil::ascii_lower(strutil::trim(type));
            text_base = strutil::trim(std::string_view(lower).substr(0, lower.find('(')));
            if (text_base == "tinytext") bytes = 255;
            else if (text_base == "text") bytes = 65535;
            else if (text_base == "mediumtext") bytes = 16777215;
            else if (text_base == "varchar" || text_base == "char") chars = mock_data::precision_scale(lower).first;
        }
        break;
    case Class::OtherNumber:
        numeric_affinity = d == Dialect::Sqlite && import::numeric_affinity(type);
        floats = float_kind(type, d);
        may_change = numeric_affinity || floats != Float::None;
        break;
    default: break;
    }
}

std::optional<std::string> ColumnCheck::why_changed(std::string_view text) const {
    if (cls == Class::DateTime) {
        if (timestamp_keeps(text, *kept)) return std::nullopt;
        const std::string what = *kept == 0 ? std::string("no digits") : "at most " + std::to_string(*kept) + " digits";
        return refused(text, "a date and time the column holds as written (" + what +
                                 " after the seconds, no leap second)");
    }
    if (cls == Class::Text) {
        if (bytes && text.size() > *bytes)
            return refused(text, "text this column holds: it is " + mock_data::group_digits(text.size()) +
                                     " bytes, longer than the " + mock_data::group_digits(*bytes) + " bytes of " +
                                     strutil::ascii_upper(text_base));
        if (chars && mql::lex::char_count(text) > *chars)
            return refused(text, "text this column holds: it is " + mock_data::group_digits(mql::lex::char_count(text)) +
                                     " characters, longer than the " + mock_data::group_digits(*chars) + " it holds");
        return std::nullopt;
    }
    if (numeric_affinity) {
        // NUMERIC affinity stores a number as a 64-bit integer when it is
        // written as one, else as a double, which keeps 15 digits.
        const Plain plain = plain_number(text);
        if (plain.whole && whole_fits_64_bits(text)) return std::nullopt;
        if (significant(text).first.size() > 15)
            return refused(text, "a number this column keeps as written (15 significant digits, or a whole number "
                                 "from -9223372036854775808 to 9223372036854775807)");
        if (double_exact(text)) return std::nullopt;
        return refused(text, "a number this column keeps as written: it would be stored as " +
                                 stored_as(text, Float::Double));
    }
    // A float type stores infinity for a number past its range, 0 for one
    // too close to 0, and the nearest value it has for any other.
    if (floats == Float::None || !reads_as_finite(text)) return std::nullopt;
    if (floats == Float::Single ? float_keeps<float>(text) : double_exact(text)) return std::nullopt;
    return refused(text, "a number this column keeps as written: its floating-point type would store it as " +
                             stored_as(text, floats));
}

std::optional<std::string> ColumnCheck::in_utc(std::string_view text) const {
    // A zone is a Z at the end, or a sign at least five characters past the
    // date and the T or blanks after it.
    std::size_t end = text.size();
    while (end > 0 && strutil::is_space(text[end - 1])) --end;
    bool zone = end > 10 && text[end - 1] == 'Z';
    for (std::size_t i = 15; i < end && !zone; ++i) zone = text[i] == '+' || text[i] == '-';
    if (!zone) return std::nullopt;
    return copy_table::utc_text(dialect, cls, type, text);
}

std::optional<std::string> changed_by_column(std::string_view text, Class cls, std::string_view type, Dialect d) {
    return ColumnCheck(cls, type, d).changed(text);
}

bool may_change(Class cls, std::string_view type, Dialect d) { return ColumnCheck(cls, type, d).may_change; }

std::optional<std::string> in_utc(std::string_view text, Class cls, std::string_view type, Dialect d) {
    return ColumnCheck(cls, type, d).utc(text);
}

std::expected<db::Cell, std::string> cell_of(std::string_view text, Class cls, Dialect d) {
    using K = db::Cell::Kind;
    switch (cls) {
    case Class::Integer:
        if (plain_number(text).whole || (is_whole_number(text) && reads_as_finite(text))) {
            // SQLite keeps a whole number past 64 bits in an integer column
            // as a float, with its last digits gone; the other engines refuse it.
            if (d == Dialect::Sqlite && !(text.size() < 19 && plain_number(text).whole) && !whole_fits_64_bits(text))
                return std::unexpected(
                    refused(text, "a whole number from -9223372036854775808 to 9223372036854775807"));
            return db::Cell{K::Number, text};
        }
        return std::unexpected(refused(text, "a whole number"));
    case Class::OtherNumber:
        if (plain_number(text).number || reads_as_finite(text)) return db::Cell{K::Number, text};
        return std::unexpected(refused(text, "a number"));
    case Class::Boolean: {
        // 1, t, y, yes, true and 0, f, n, no, false in any case.
        const char one = text.size() != 1 ? '\0' : text[0] >= 'A' && text[0] <= 'Z' ? static_cast<char>(text[0] + 32) : text[0];
        if (one == '1' || one == 't' || one == 'y' || strutil::iequals_ascii(text, "yes") ||
            strutil::iequals_ascii(text, "true"))
            return db::Cell{K::Bool, "true"};
        if (one == '0' || one == 'f' || one == 'n' || strutil::iequals_ascii(text, "no") ||
            strutil::iequals_ascii(text, "false"))
            return db::Cell{K::Bool, "false"};
        return std::unexpected(refused(text, "true or false"));
    }
    case Class::Date:
        if (d == Dialect::Oracle && !date_text(text)) return std::unexpected(refused(text, "a date (YYYY-MM-DD)"));
        break;
    case Class::DateTime:
        if ((d == Dialect::Oracle || d == Dialect::MsSql) &&
            (mql::lex::char_count(text) < 16 || !date_text(text.substr(0, 10))))
            return std::unexpected(refused(text, "a date and time (YYYY-MM-DD HH:MM:SS)"));
        break;
    default: break;
    }
    return db::Cell{K::Text, text};
}

std::expected<Value, std::string> convert(std::string_view text, Class cls, Dialect d) {
    auto cell = cell_of(text, cls, d);
    if (!cell) return std::unexpected(std::move(cell.error()));
    std::string s(text);
    switch (cell->kind) {
    case db::Cell::Kind::Number: return Value{Value::Number{std::move(s)}};
    case db::Cell::Kind::Bool: return Value{Value::Bool{cell->text == "true"}};
    default: break;
    }
    if (cls == Class::Date)
        return d == Dialect::Oracle ? Value{Value::Date{std::move(s)}} : Value{Value::Typed{std::move(s), db::ValueKind::Text}};
    if (cls == Class::DateTime && (d == Dialect::Oracle || d == Dialect::MsSql)) {
        std::ranges::replace(s, 'T', ' ');
        return Value{Value::Timestamp{std::move(s)}};
    }
    return Value{Value::Text{std::move(s)}};
}

}  // namespace import
