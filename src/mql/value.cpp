// Evaluation of shell expressions into BSON, and BSON written back as shell
// text. There are no variables: only literals, four names, the fixed
// constructors, "!", "+", "-", "*", "/", "%", and Extended JSON objects.
#include "mql/value.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <locale.h>
#include <random>
#include <stdlib.h>
#include <unordered_map>

#include "civil_date.h"
#include "db/bson_library.h"
#include "mql/fill.h"
#include "mql/lex.h"

namespace mql::value {

using namespace parse;

namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

bool fits_i32(std::int64_t v) { return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max(); }
Value int_value(std::int64_t v) { return fits_i32(v) ? Value::int32(static_cast<std::int32_t>(v)) : Value::int64(v); }

bool is_int(const Value& v) { return v.type() == BSON_TYPE_INT32 || v.type() == BSON_TYPE_INT64; }
std::int64_t int_of(const Value& v) { return v.type() == BSON_TYPE_INT32 ? v.raw().value.v_int32 : v.raw().value.v_int64; }

// Saturating double to int64 conversion, NaN to 0 (as a cast that can't fail).
std::int64_t sat_i64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return kI64Max;
    if (d <= -9223372036854775808.0) return kI64Min;
    return static_cast<std::int64_t>(d);
}
std::int32_t sat_i32(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI64Max : kI64Min;
    return r;
}

// Signed integer in a base, with an optional sign; the whole text must match.
template <class T>
std::optional<T> read_int(std::string_view t, int base) {
    if (t.size() > 1 && t[0] == '+' && t[1] != '-') t.remove_prefix(1);
    T v{};
    auto r = std::from_chars(t.data(), t.data() + t.size(), v, base);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

// A decimal floating-point text; out-of-range texts give infinity or zero.
std::optional<double> read_double(std::string_view t) {
    if (t.size() > 1 && t[0] == '+' && t[1] != '-') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ptr != t.data() + t.size()) return std::nullopt;
    if (r.ec == std::errc()) return v;
    if (r.ec != std::errc::result_out_of_range) return std::nullopt;
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string s(t);
    return strtod_l(s.c_str(), nullptr, c_locale);
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}


// RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM).
std::optional<std::int64_t> read_rfc3339(std::string_view s) {
    auto num = [&](std::size_t at, std::size_t len) -> std::optional<int> {
        if (at + len > s.size()) return std::nullopt;
        int v = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    auto ch = [&](std::size_t at, char c) { return at < s.size() && (s[at] == c || (c == 'T' && s[at] == 't') || (c == 'Z' && s[at] == 'z')); };
    auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), se = num(17, 2);
    if (!y || !mo || !d || !h || !mi || !se || !ch(4, '-') || !ch(7, '-') || !ch(10, 'T') || !ch(13, ':') || !ch(16, ':'))
        return std::nullopt;
    if (*mo < 1 || *mo > 12 || *d < 1 || *d > civil::days_in_month(*y, *mo) || *h > 23 ||
        *mi > 59 || *se > 59)
        return std::nullopt;
    std::size_t p = 19;
    int ms = 0;
    if (p < s.size() && s[p] == '.') {
        std::size_t q = p + 1;
        int digits = 0;
        while (q < s.size() && s[q] >= '0' && s[q] <= '9') {
            if (digits < 3) ms = ms * 10 + (s[q] - '0');
            ++digits;
            ++q;
        }
        if (digits == 0) return std::nullopt;
        for (int k = digits; k < 3; ++k) ms *= 10;
        p = q;
    }
    std::int64_t offset = 0;
    if (ch(p, 'Z') && p + 1 == s.size()) {
    } else if (p < s.size() && (s[p] == '+' || s[p] == '-') && p + 6 == s.size() && s[p + 3] == ':') {
        auto oh = num(p + 1, 2), om = num(p + 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        offset = (*oh * 60 + *om) * 60;
        if (s[p] == '-') offset = -offset;
    } else {
        return std::nullopt;
    }
    std::int64_t secs = civil::days_from_civil(*y, *mo, *d) * 86400 + *h * 3600 + *mi * 60 + *se - offset;
    return secs * 1000 + ms;
}

Result type_needs(std::size_t s, std::size_t e, std::string_view name, std::string_view what) {
    return err(s, e, fill("{}() needs {}", {name, what}));
}

// Shortest text of a double without an exponent: 1.5, 2, NaN, inf.
std::string plain_double(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// The number text of a constructor's first argument.
std::optional<std::string> number_text(const std::vector<Value>& a) {
    if (a.empty()) return std::nullopt;
    const Value& v = a[0];
    switch (v.type()) {
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64: return std::to_string(int_of(v));
    case BSON_TYPE_DOUBLE: return plain_double(v.raw().value.v_double);
    case BSON_TYPE_UTF8: return std::string(v.string());
    default: return std::nullopt;
    }
}

std::optional<std::array<std::uint8_t, 16>> read_uuid(std::string_view s) {
    if (s.size() == 45 && s.substr(0, 9) == "urn:uuid:") s.remove_prefix(9);
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    std::string hex;
    if (s.size() == 36) {
        for (std::size_t i = 0; i < 36; ++i) {
            bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash != (s[i] == '-')) return std::nullopt;
            if (!dash) hex.push_back(s[i]);
        }
    } else if (s.size() == 32) {
        hex = s;
    } else {
        return std::nullopt;
    }
    auto bytes = decode_hex(hex);
    if (!bytes) return std::nullopt;
    std::array<std::uint8_t, 16> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

std::array<std::uint8_t, 16> new_uuid() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::array<std::uint8_t, 16> u;
    for (std::size_t i = 0; i < 16; i += 8) {
        std::uint64_t r = rng();
        std::memcpy(u.data() + i, &r, 8);
    }
    u[6] = static_cast<std::uint8_t>((u[6] & 0x0F) | 0x40);
    u[8] = static_cast<std::uint8_t>((u[8] & 0x3F) | 0x80);
    return u;
}

// Value read back by libbson's Extended JSON reader from `{"v": json}`.
std::optional<Value> from_ext_json(std::string_view json, std::string* error) {
    std::string wrapped = "{\"v\":";
    wrapped += json;
    wrapped += '}';
    auto d = Doc::from_json(wrapped, error);
    if (!d) return std::nullopt;
    auto v = d->get("v");
    if (!v && error) *error = "no value";
    return v;
}

// Base64 with the unused bits of its last character cleared ("MC==" reads
// as "MA=="): JavaScript runtimes ignore those bits, the BSON reader refuses
// them when they aren't zero.
std::string clear_padding_bits(std::string_view b64) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out(b64);
    std::size_t pad = 0;
    while (pad < out.size() && pad < 2 && out[out.size() - 1 - pad] == '=') ++pad;
    if (pad == 0 || out.size() % 4 != 0) return out;
    char& last = out[out.size() - 1 - pad];
    std::size_t v = kAlphabet.find(last);
    if (v == std::string_view::npos) return out;
    last = kAlphabet[v & (pad == 1 ? 0x3C : 0x30)];
    return out;
}

std::optional<Value> base64_binary(std::uint8_t subtype, std::string_view b64, std::string* error) {
    auto v = from_ext_json("{\"$binary\":{\"base64\":" + lex::quote(clear_padding_bits(b64)) + ",\"subType\":\"00\"}}", error);
    if (!v) return std::nullopt;
    if (v->type() != BSON_TYPE_BINARY) {
        if (error) *error = "not binary data";
        return std::nullopt;
    }
    auto& b = v->raw().value.v_binary;
    return Value::binary(subtype, {b.data, b.data_len});
}

// The other date texts new Date(…) reads in JavaScript and the manuals
// use, in the local time zone as JavaScript reads them: "01/31/2012" and
// "July 22, 2013" (or "Jul 22 2013"), each optionally followed by a time
// "14:00" or "14:00:00".
std::optional<std::int64_t> js_local_date(std::string_view text) {
    std::size_t p = 0;
    auto spaces = [&] {
        while (p < text.size() && text[p] == ' ') ++p;
    };
    auto number = [&](std::size_t min_digits, std::size_t max_digits) -> std::optional<int> {
        std::size_t from = p;
        int v = 0;
        while (p < text.size() && p - from < max_digits && text[p] >= '0' && text[p] <= '9') v = v * 10 + (text[p++] - '0');
        if (p - from < min_digits || (p < text.size() && text[p] >= '0' && text[p] <= '9')) return std::nullopt;
        return v;
    };
    auto lit = [&](char c) {
        if (p >= text.size() || text[p] != c) return false;
        ++p;
        return true;
    };
    static constexpr std::string_view kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                                   "july",    "august",   "september", "october", "november", "december"};
    spaces();
    std::optional<int> month, day, year;
    if (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        month = number(1, 2);
        if (!month || !lit('/') || !(day = number(1, 2)) || !lit('/') || !(year = number(4, 4))) return std::nullopt;
    } else {
        std::string word;
        while (p < text.size() && std::isalpha(static_cast<unsigned char>(text[p])))
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[p++]))));
        for (int m = 0; m < 12 && word.size() >= 3; ++m)
            if (kMonths[m].starts_with(word)) month = m + 1;
        lit('.');
        spaces();
        if (!month || !(day = number(1, 2))) return std::nullopt;
        lit(',');
        spaces();
        if (!(year = number(4, 4))) return std::nullopt;
    }
    int hour = 0, minute = 0, second = 0;
    spaces();
    if (p < text.size()) {
        auto h = number(1, 2);
        std::optional<int> mi, se = 0;
        if (!h || !lit(':') || !(mi = number(2, 2))) return std::nullopt;
        if (lit(':') && !(se = number(2, 2))) return std::nullopt;
        hour = *h, minute = *mi, second = *se;
        spaces();
        if (p < text.size()) return std::nullopt;
    }
    if (*month < 1 || *month > 12 || *day < 1 || *day > civil::days_in_month(*year, *month) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    auto secs = local_seconds(*year, *month - 1, *day, hour, minute, second);
    if (!secs) return std::nullopt;
    return *secs * 1000;
}

Result date_call(std::size_t s, std::size_t e, std::string_view name, const std::vector<Value>& a, bool is_new) {
    if (a.empty()) return Value::date(now_ms());
    if (name == "Date" && !is_new) return err(s, e, "Use new Date(…) or ISODate(…) for a date");
    if (a.size() == 1) {
        const Value& v = a[0];
        switch (v.type()) {
        case BSON_TYPE_UTF8: {
            if (auto ms = parse_date(v.string())) return Value::date(*ms);
            if (name == "Date")
                if (auto ms = js_local_date(v.string())) return Value::date(*ms);
            return err(s, e, fill("Not a date: “{}” (use 2024-05-01 or 2024-05-01T10:00:00Z)", {v.string()}));
        }
        case BSON_TYPE_DOUBLE: {
            // A date is 64-bit milliseconds: nothing past them is stored.
            double d = v.raw().value.v_double;
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
                return err(s, e, fill("Out of range for a date (milliseconds from -9223372036854775808 to "
                                      "9223372036854775807): {}", {render(v)}));
            return Value::date(static_cast<std::int64_t>(d));
        }
        case BSON_TYPE_INT32:
        case BSON_TYPE_INT64: return Value::date(int_of(v));
        case BSON_TYPE_DATE_TIME: return v;
        default: return err(s, e, "Expected a date string or milliseconds");
        }
    }
    for (auto& v : a)
        if (!is_int(v)) return err(s, e, "Expected a date string or milliseconds");
    auto part = [&](std::size_t i, std::int64_t def) { return i < a.size() ? int_of(a[i]) : def; };
    auto year = static_cast<std::int32_t>(part(0, 0));
    auto month0 = static_cast<std::int32_t>(part(1, 0));
    auto day = static_cast<std::int32_t>(part(2, 1));
    auto hour = static_cast<std::int32_t>(part(3, 0));
    auto minute = static_cast<std::int32_t>(part(4, 0));
    auto second = static_cast<std::int32_t>(part(5, 0));
    std::int64_t millis = part(6, 0);
    if (month0 < 0 || month0 > 11 || day < 1 || day > civil::days_in_month(year, month0 + 1) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return err(s, e, "Not a valid date");
    auto secs = local_seconds(year, month0, day, hour, minute, second);
    std::int64_t ms = 0;
    // Years far outside the calendar's use have no millisecond instant.
    if (!secs || __builtin_mul_overflow(*secs, 1000, &ms) || __builtin_add_overflow(ms, millis, &ms))
        return err(s, e, "Not a valid date");
    return Value::date(ms);
}

// A Timestamp part: a whole number from 0 to 2^32 - 1, written as an
// integer or as a whole double (5.0). Nothing for anything else.
std::optional<std::uint32_t> timestamp_part(const Value& v) {
    if (is_int(v)) {
        std::int64_t n = int_of(v);
        if (n < 0 || n > 4294967295) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    if (v.type() == BSON_TYPE_DOUBLE) {
        double d = v.raw().value.v_double;
        if (!(d >= 0 && d <= 4294967295.0) || std::trunc(d) != d) return std::nullopt;
        return static_cast<std::uint32_t>(d);
    }
    return std::nullopt;
}

// For a plain decimal text ("-12", "3.75"): whether its whole part lies
// from lo to hi. Nothing for other texts (exponents, hex, inf), which only
// a double can read. A double alone can't tell -2^63 - 1 from -2^63.
std::optional<bool> whole_part_fits(std::string_view t, std::int64_t lo, std::int64_t hi) {
    bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
    std::size_t dot = t.find('.');
    std::string_view whole = t.substr(0, dot);
    if (whole.empty() && dot == std::string_view::npos) return std::nullopt;
    for (std::size_t k = 0; k < t.size(); ++k)
        if (k != dot && (t[k] < '0' || t[k] > '9')) return std::nullopt;
    __int128 v = 0;
    for (char c : whole) {
        v = v * 10 + (c - '0');
        if (v > (static_cast<__int128>(1) << 64)) return false;
    }
    if (negative) v = -v;
    return v >= lo && v <= hi;
}

}  // namespace

Result err(std::size_t start, std::size_t end, std::string message) {
    return std::unexpected(ValueError{std::move(message), start, end});
}

std::optional<std::string> callee_name(const Expr& e) {
    if (auto* id = e.as<Ident>()) return id->name;
    if (auto* m = e.as<Member>()) {
        auto base = callee_name(*m->object);
        if (!base) return std::nullopt;
        return *base + "." + m->name;
    }
    return std::nullopt;
}

Value regex(std::string_view pattern, std::string_view flags) {
    std::string f(flags);
    std::sort(f.begin(), f.end());
    f.erase(std::unique(f.begin(), f.end()), f.end());
    return Value::regex(pattern, f);
}

namespace {

// BSON keeps a pattern and its flags as C strings, which a NUL would cut.
Result checked_regex(std::size_t s, std::size_t e, std::string_view pattern, std::string_view flags) {
    for (std::string_view part : {pattern, flags})
        if (part.find('\0') != std::string_view::npos)
            return err(s, e, fill("Regular expressions can't hold the character U+0000: {}", {lex::quote(part)}));
    return regex(pattern, flags);
}

// Whether the text is a decimal number as Extended JSON writes one: a sign,
// digits with a fraction or not, an exponent or not.
bool decimal_text(std::string_view t) {
    std::size_t i = 0, n = t.size();
    auto digits = [&] {
        std::size_t from = i;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
        return i - from;
    };
    if (i < n && t[i] == '-') ++i;
    std::size_t whole = digits(), fraction = 0;
    if (i < n && t[i] == '.') {
        ++i;
        fraction = digits();
    }
    if (whole + fraction == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == n;
}

// Whole decimal digits with an optional minus that fit the type.
template <typename T>
bool whole_text(std::string_view t) {
    if (t.empty() || t[0] == '+' || (t[0] == '-' && t.size() == 1)) return false;
    if (t.find_first_not_of("-0123456789", 0) != std::string_view::npos || t.find('-', 1) != std::string_view::npos)
        return false;
    T v{};
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc{} && r.ptr == t.data() + t.size();
}

// What libbson's reader would take loosely in a marker's text (reading a
// number from its start, dropping what it doesn't know): the refusal that
// names it, or none when the text reads exactly.
std::optional<std::string> marker_refusal(std::string_view marker, const Value& inner) {
    auto text = [&] { return lex::quote(inner.string()); };
    if (marker == "$numberDouble" && inner.type() == BSON_TYPE_UTF8) {
        std::string_view t = inner.string();
        if (t != "Infinity" && t != "-Infinity" && t != "NaN" && !decimal_text(t))
            return fill("$numberDouble must be a decimal number, Infinity, -Infinity or NaN, not {}", {text()});
    }
    if (marker == "$numberInt" && inner.type() == BSON_TYPE_UTF8 && !whole_text<std::int32_t>(inner.string()))
        return fill("$numberInt must be a whole number from -2147483648 to 2147483647, not {}", {text()});
    if (marker == "$numberLong" && inner.type() == BSON_TYPE_UTF8 && !whole_text<std::int64_t>(inner.string()))
        return fill("$numberLong must be a whole number from -9223372036854775808 to 9223372036854775807, not {}",
                    {text()});
    if (marker == "$oid" && inner.type() == BSON_TYPE_UTF8) {
        std::string_view t = inner.string();
        auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        if (t.size() != 24 || !std::all_of(t.begin(), t.end(), hex))
            return fill("$oid must be 24 hex digits, not {}", {text()});
    }
    if (marker == "$regularExpression" && inner.type() == BSON_TYPE_DOCUMENT) {
        auto options = inner.doc().get("options");
        if (options && options->type() == BSON_TYPE_UTF8)
            for (char c : options->string())
                if (std::string_view("ilmsux").find(c) == std::string_view::npos)
                    return fill("$regularExpression has an option it doesn't know: {} (the options are i, l, m, s, u and x)",
                                {lex::quote(std::string(1, c))});
    }
    return std::nullopt;
}

// Whether a string anywhere in the document holds a NUL.
bool holds_nul(const Doc& d) {
    bool found = false;
    d.each([&](std::string_view, const bson_value_t& v) {
        if (found) return;
        if (v.value_type == BSON_TYPE_UTF8) found = std::string_view(v.value.v_utf8.str, v.value.v_utf8.len).find('\0') != std::string_view::npos;
        else if (v.value_type == BSON_TYPE_DOCUMENT || v.value_type == BSON_TYPE_ARRAY) found = holds_nul(mql::bson::doc_of(v));
    });
    return found;
}

// libbson's Extended JSON reader takes $code as a C string and cuts it at a
// NUL: the code read back is put whole again from the string it was given.
Value with_code(const Value& read, std::string_view code) {
    if (read.type() == BSON_TYPE_CODE) return Value::code(code);
    if (read.type() != BSON_TYPE_CODEWSCOPE) return read;
    bson_value_t v = read.raw();
    std::string text(code);
    v.value.v_codewscope.code = text.data();
    v.value.v_codewscope.code_len = static_cast<std::uint32_t>(text.size());
    return Value::from(v);
}

Result number(const Expr& e, std::string_view written) {
    std::string t;
    for (char c : written)
        if (c != '_') t.push_back(c);
    auto not_number = [&] { return err(e.start, e.end, fill("Not a number: {}", {written})); };
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        auto v = read_int<std::int64_t>(std::string_view(t).substr(2), 16);
        if (!v) return not_number();
        return int_value(*v);
    }
    if (!t.empty() && t.back() == 'n') {
        auto v = read_int<std::int64_t>(std::string_view(t).substr(0, t.size() - 1), 10);
        if (!v) return err(e.start, e.end, fill("Too large for a 64-bit integer: {}", {written}));
        return Value::int64(*v);
    }
    if (t.find_first_of(".eE") != std::string::npos) {
        auto d = read_double(t);
        if (!d) return not_number();
        return Value::dbl(*d);
    }
    // The shell reads a leading zero followed only by octal digits as a
    // legacy octal literal: 017 is 15, while 019 is decimal.
    if (t.size() >= 2 && t[0] == '0' && t.find_first_not_of("01234567") == std::string::npos)
        if (auto v = read_int<std::int64_t>(t, 8)) return int_value(*v);
    if (auto v = read_int<std::int64_t>(t, 10)) return int_value(*v);
    if (auto d = read_double(t)) return Value::dbl(*d);
    return not_number();
}

Result object(const Expr& e, const Object& o) {
    std::vector<std::pair<std::string, Value>> entries;
    std::unordered_map<std::string_view, std::size_t> seen;  // views into the expression's keys
    for (const auto& en : o.entries) {
        auto v = to_bson(en.value);
        if (!v) return v;
        auto [it, fresh] = seen.emplace(en.key, entries.size());
        if (fresh)
            entries.emplace_back(en.key, std::move(*v));
        else
            entries[it->second].second = std::move(*v);
    }
    Doc d;
    for (auto& [k, v] : entries)
        if (!d.append(k, v)) return err(e.start, e.end, fill("Field names can't hold the character U+0000: {}", {lex::quote(k)}));
    static constexpr std::string_view kMarkers[] = {"$oid", "$date", "$uuid", "$code", "$binary", "$minKey", "$maxKey",
                                                    "$symbol", "$numberInt", "$timestamp", "$undefined", "$dbPointer",
                                                    "$numberLong", "$numberDouble", "$numberDecimal", "$regularExpression"};
    if (!entries.empty() && std::find(std::begin(kMarkers), std::end(kMarkers), entries[0].first) != std::end(kMarkers)) {
        const auto& [marker, inner] = entries[0];
        // The reader cuts the other markers' texts at a NUL too ($numberDecimal
        // "1\u00002" would read as 1); only $symbol's it keeps whole.
        if (marker != "$code" && marker != "$symbol" && holds_nul(d))
            return err(e.start, e.end, fill("Not valid Extended JSON: {} can't hold the character U+0000", {marker}));
        // The reader makes NaN of a decimal text it can't hold exactly
        // (out of range, over 34 digits, no number at all); NumberDecimal
        // refuses those, and so does the marker.
        if (marker == "$numberDecimal" && inner.type() == BSON_TYPE_UTF8) {
            bson_decimal128_t dec;
            if (!bson_decimal128_from_string(std::string(inner.string()).c_str(), &dec))
                return err(e.start, e.end, fill("Not a decimal: {}", {inner.string()}));
        }
        // The reader keeps the low byte of a longer $binary subtype (and
        // takes "-1" for 255); it is one or two hex digits.
        if (marker == "$binary") {
            auto type = inner.type() == BSON_TYPE_DOCUMENT ? inner.doc().get("subType") : d.get("$type");
            if (type && type->type() == BSON_TYPE_UTF8) {
                const std::string_view t = type->string();
                auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
                if (t.empty() || t.size() > 2 || !std::all_of(t.begin(), t.end(), hex))
                    return err(e.start, e.end,
                               fill("Not valid Extended JSON: $binary subType must be a hex number from 00 to ff, not {}",
                                    {render(*type)}));
            }
        }
        if (auto refused = marker_refusal(marker, inner))
            return err(e.start, e.end, fill("Not valid Extended JSON: {}", {*refused}));
        // The reader wraps a $timestamp part past 32 bits.
        if (marker == "$timestamp" && inner.type() == BSON_TYPE_DOCUMENT) {
            Doc parts = inner.doc();
            for (const char* key : {"t", "i"}) {
                auto part = parts.get(key);
                if (part && !timestamp_part(*part))
                    return err(e.start, e.end,
                               fill("Not valid Extended JSON: $timestamp {} must be a whole number from 0 to "
                                    "4294967295, not {}",
                                    {key, render(*part)}));
            }
        }
        std::string error;
        auto v = from_ext_json(d.relaxed_json(), &error);
        if (!v) return err(e.start, e.end, fill("Not valid Extended JSON: {}", {error}));
        if (marker == "$code" && inner.type() == BSON_TYPE_UTF8) return with_code(*v, inner.string());
        return *v;
    }
    return Value::document(d);
}

// Whether an expression is the decimal literal of these digits. The
// literals 2^31 and 2^63 alone don't fit their type, but negated they are
// the smallest 32-bit and 64-bit integers.
bool is_decimal_literal(const Expr& e, std::string_view want) {
    auto* n = e.as<Number>();
    if (!n) return false;
    std::string digits;
    for (char c : n->text) {
        if (c == '_') continue;
        if (c < '0' || c > '9') return false;
        if (c != '0' || !digits.empty()) digits.push_back(c);
    }
    return digits == want;
}

Result unary(const Expr& e, const Unary& u) {
    if (u.op == '-' && is_decimal_literal(*u.operand, "9223372036854775808")) return Value::int64(kI64Min);
    if (u.op == '-' && is_decimal_literal(*u.operand, "2147483648"))
        return Value::int32(std::numeric_limits<std::int32_t>::min());
    auto v = to_bson(*u.operand);
    if (!v) return v;
    if (u.op == '!') return Value::boolean(!truthy(*v));
    auto not_number = [&] { return err(e.start, e.end, fill("{} only applies to numbers here", {std::string(1, u.op)})); };
    if (u.op == '+') {
        if (v->type() == BSON_TYPE_DOUBLE || is_int(*v)) return v;
        return not_number();
    }
    switch (v->type()) {
    case BSON_TYPE_DOUBLE: return Value::dbl(-v->raw().value.v_double);
    case BSON_TYPE_INT32: return int_value(-static_cast<std::int64_t>(v->raw().value.v_int32));
    case BSON_TYPE_INT64: {
        auto x = static_cast<std::uint64_t>(v->raw().value.v_int64);
        return Value::int64(static_cast<std::int64_t>(~x + 1));
    }
    case BSON_TYPE_DECIMAL128: {
        char buf[BSON_DECIMAL128_STRING];
        bson_decimal128_to_string(&v->raw().value.v_decimal128, buf);
        // Negating a negative decimal drops its sign rather than writing "--".
        std::string text = buf[0] == '-' ? std::string(buf + 1) : "-" + std::string(buf);
        bson_decimal128_t d;
        if (!bson_decimal128_from_string(text.c_str(), &d)) return err(e.start, e.end, "Can't negate this decimal");
        return Value::decimal(d);
    }
    default: return not_number();
    }
}

Result binary_expr(const Expr& e, const Binary& b) {
    auto l = to_bson(*b.left);
    if (!l) return l;
    auto r = to_bson(*b.right);
    if (!r) return r;
    char op = b.op;
    if (op == '+' && l->type() == BSON_TYPE_UTF8 && r->type() == BSON_TYPE_UTF8) {
        std::string s(l->string());
        s += r->string();
        return Value::str(s);
    }
    if (l->type() == BSON_TYPE_DATE_TIME && (is_int(*r) || r->type() == BSON_TYPE_DOUBLE) && (op == '+' || op == '-')) {
        std::int64_t delta = is_int(*r) ? int_of(*r) : sat_i64(r->raw().value.v_double);
        std::int64_t base = l->raw().value.v_datetime;
        if (op == '+') return Value::date(sat_add(base, delta));
        if (delta == kI64Min) return Value::date(base >= 0 ? kI64Max : sat_add(sat_add(base, kI64Max), 1));
        return Value::date(sat_add(base, -delta));
    }
    if (is_int(*l) && is_int(*r) && op != '/') {
        std::int64_t x = int_of(*l), y = int_of(*r), out = 0;
        bool overflow = false;
        switch (op) {
        case '+': overflow = __builtin_add_overflow(x, y, &out); break;
        case '-': overflow = __builtin_sub_overflow(x, y, &out); break;
        case '*': overflow = __builtin_mul_overflow(x, y, &out); break;
        case '%':
            overflow = y == 0 || (x == kI64Min && y == -1);
            if (!overflow) out = x % y;
            break;
        }
        if (!overflow) return int_value(out);
    }
    auto num = [](const Value& v) -> std::optional<double> {
        if (v.type() == BSON_TYPE_DATE_TIME) return static_cast<double>(v.raw().value.v_datetime);
        return as_f64(v);
    };
    auto x = num(*l), y = num(*r);
    if (!x || !y) return err(e.start, e.end, fill("{} only works on numbers and dates here", {std::string(1, op)}));
    switch (op) {
    case '+': return Value::dbl(*x + *y);
    case '-': return Value::dbl(*x - *y);
    case '*': return Value::dbl(*x * *y);
    case '/': return Value::dbl(*x / *y);
    default: return Value::dbl(std::fmod(*x, *y));
    }
}

}  // namespace

Result to_bson(const Expr& e) {
    switch (e.kind()) {
    case ExprKind::Ident: {
        const auto& n = e.as<Ident>()->name;
        if (n == "Infinity") return Value::dbl(std::numeric_limits<double>::infinity());
        if (n == "NaN") return Value::dbl(std::numeric_limits<double>::quiet_NaN());
        if (n == "MinKey") return Value::min_key();
        if (n == "MaxKey") return Value::max_key();
        return err(e.start, e.end, fill("Unknown name “{}”: variables aren't supported, write the value", {n}));
    }
    case ExprKind::Str: return Value::str(e.as<Str>()->value);
    case ExprKind::Number: return number(e, e.as<Number>()->text);
    case ExprKind::Bool: return Value::boolean(e.as<Bool>()->value);
    case ExprKind::Null: return Value::null();
    case ExprKind::Undefined: return Value::undefined();
    case ExprKind::Regex: return checked_regex(e.start, e.end, e.as<Regex>()->pattern, e.as<Regex>()->flags);
    case ExprKind::Object: return object(e, *e.as<Object>());
    case ExprKind::Array: {
        Doc d;
        std::size_t i = 0;
        for (const auto& item : e.as<Array>()->items) {
            auto v = to_bson(item);
            if (!v) return v;
            d.append(std::to_string(i++), *v);
        }
        return Value::array(d);
    }
    case ExprKind::Member:
    case ExprKind::Index: return err(e.start, e.end, "Expected a value, not a property");
    case ExprKind::Call: {
        const auto* c = e.as<Call>();
        return call(e.start, e.end, *c->callee, c->args, false);
    }
    case ExprKind::New: {
        const auto* n = e.as<New>();
        return call(e.start, e.end, *n->callee, n->args, true);
    }
    case ExprKind::Unary: return unary(e, *e.as<Unary>());
    case ExprKind::Binary: return binary_expr(e, *e.as<Binary>());
    }
    return err(e.start, e.end, "Expected a value");
}

Result call(std::size_t s, std::size_t e, const Expr& callee, const std::vector<Expr>& args, bool is_new) {
    auto full = callee_name(callee);
    if (!full) return err(s, e, "Expected a value");
    std::string_view name = *full;
    for (std::string_view prefix : {"bson.", "BSON.", "mongodb."}) {
        if (name.starts_with(prefix)) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    std::vector<Value> a;
    a.reserve(args.size());
    for (const auto& arg : args) {
        auto v = to_bson(arg);
        if (!v) return v;
        a.push_back(std::move(*v));
    }
    auto first_is = [&](bson_type_t t) { return !a.empty() && a[0].type() == t; };

    if (name == "ObjectId" || name == "ObjectID" || name == "ObjectId.createFromHexString") {
        if (a.empty()) {
            bson_oid_t oid;
            bson_oid_init(&oid, nullptr);
            return Value::oid(oid);
        }
        if (first_is(BSON_TYPE_UTF8)) {
            auto t = a[0].string();
            if (t.size() != 24 || !bson_oid_is_valid(t.data(), t.size()))
                return err(s, e, fill("Not an ObjectId: “{}” (24 hex digits)", {t}));
            bson_oid_t oid;
            bson_oid_init_from_string(&oid, std::string(t).c_str());
            return Value::oid(oid);
        }
        if (first_is(BSON_TYPE_OID)) return a[0];
        return type_needs(s, e, name, "24 hex digits as a string");
    }
    if (name == "Date" || name == "ISODate") return date_call(s, e, name, a, is_new);
    if (name == "Date.now") return Value::date(now_ms());
    if (name == "NumberInt" || name == "Int32") {
        auto t = number_text(a);
        if (!t) return type_needs(s, e, name, "a number");
        if (auto v = read_int<std::int32_t>(*t, 10)) return Value::int32(*v);
        if (auto d = read_double(*t)) {
            auto fits = whole_part_fits(*t, INT32_MIN, INT32_MAX);
            if (fits ? !*fits : std::trunc(*d) > 2147483647.0 || std::trunc(*d) < -2147483648.0)
                return err(s, e, fill("Out of range for a 32-bit integer (-2147483648 to 2147483647): {}", {*t}));
            return Value::int32(sat_i32(*d));
        }
        return err(s, e, fill("Not a 32-bit integer: {}", {*t}));
    }
    if (name == "NumberLong" || name == "Long" || name == "Long.fromString" || name == "Long.fromNumber") {
        auto t = number_text(a);
        if (!t) return type_needs(s, e, name, "a number");
        if (auto v = read_int<std::int64_t>(*t, 10)) return Value::int64(*v);
        if (auto d = read_double(*t)) {
            // 2^63 is the first double past the range; a plain decimal text
            // is judged by its digits, which the double may round across it.
            auto fits = whole_part_fits(*t, INT64_MIN, INT64_MAX);
            if (fits ? !*fits : *d >= 9223372036854775808.0 || *d < -9223372036854775808.0)
                return err(s, e, fill("Out of range for a 64-bit integer (-9223372036854775808 to "
                                      "9223372036854775807): {}", {*t}));
            return Value::int64(sat_i64(*d));
        }
        return err(s, e, fill("Not a 64-bit integer: {}", {*t}));
    }
    if (name == "NumberDecimal" || name == "Decimal128" || name == "Decimal128.fromString") {
        auto t = number_text(a);
        if (!t) return type_needs(s, e, name, "the number as a string");
        bson_decimal128_t d;
        if (t->find('\0') != std::string::npos || !bson_decimal128_from_string(t->c_str(), &d))
            return err(s, e, fill("Not a decimal: {}", {*t}));
        return Value::decimal(d);
    }
    if (name == "Double") {
        if (!a.empty())
            if (auto d = as_f64(a[0])) return Value::dbl(*d);
        if (auto t = number_text(a))
            if (auto d = read_double(*t)) return Value::dbl(*d);
        return type_needs(s, e, name, "a number");
    }
    if (name == "UUID") {
        if (a.empty()) {
            auto u = new_uuid();
            return Value::binary(BSON_SUBTYPE_UUID, u);
        }
        if (first_is(BSON_TYPE_UTF8)) {
            auto u = read_uuid(a[0].string());
            if (!u) return err(s, e, fill("Not a UUID: {}", {a[0].string()}));
            return Value::binary(BSON_SUBTYPE_UUID, *u);
        }
        return type_needs(s, e, name, "the UUID as a string");
    }
    constexpr std::string_view kBinNeeds = "a subtype and base64 data: BinData(0, \"…\")";
    auto subtype_range = [&](const Value& sub) -> Result {
        return err(s, e, fill("Out of range for a binary subtype (0 to 255): {}", {render(sub)}));
    };
    auto bindata = [&](const Value& sub, const Value& data) -> Result {
        if (data.type() != BSON_TYPE_UTF8) return type_needs(s, e, name, kBinNeeds);
        // A subtype written as a string ("1") would be read as 0 here.
        if (!is_int(sub) && sub.type() != BSON_TYPE_DOUBLE)
            return err(s, e, fill("{}() needs its subtype as a number, not {}", {name, render(sub)}));
        if (is_int(sub) && (int_of(sub) < 0 || int_of(sub) > 255)) return subtype_range(sub);
        // A number written with a fraction or an exponent is a double: a
        // whole one in range is that subtype, any other is refused.
        std::int64_t subtype_value = is_int(sub) ? int_of(sub) : 0;
        if (sub.type() == BSON_TYPE_DOUBLE) {
            const double d = sub.raw().value.v_double;
            if (!(d >= 0 && d <= 255 && d == std::trunc(d))) return subtype_range(sub);
            subtype_value = static_cast<std::int64_t>(d);
        }
        auto subtype = static_cast<std::uint8_t>(subtype_value);
        std::string error;
        auto v = base64_binary(subtype, data.string(), &error);
        if (!v) return err(s, e, fill("Not base64: {}", {error}));
        return *v;
    };
    if (name == "BinData" || name == "Binary") {
        if (a.size() != 2) return type_needs(s, e, name, kBinNeeds);
        return bindata(a[0], a[1]);
    }
    if (name == "Binary.createFromBase64") {
        if (a.size() == 1) {
            if (!first_is(BSON_TYPE_UTF8)) return type_needs(s, e, name, kBinNeeds);
            return bindata(Value::int32(0), a[0]);
        }
        if (a.size() == 2) {
            if (first_is(BSON_TYPE_UTF8)) return bindata(is_int(a[1]) ? a[1] : Value::int32(0), a[0]);
            return bindata(a[0], a[1]);
        }
        return type_needs(s, e, name, kBinNeeds);
    }
    if (name == "HexData") {
        if (a.size() < 2 || !is_int(a[0]) || a[1].type() != BSON_TYPE_UTF8) return type_needs(s, e, name, "a subtype and hex digits");
        if (int_of(a[0]) < 0 || int_of(a[0]) > 255) return subtype_range(a[0]);
        auto bytes = decode_hex(a[1].string());
        if (!bytes) return err(s, e, fill("Not hex digits: {}", {a[1].string()}));
        return Value::binary(static_cast<std::uint8_t>(int_of(a[0])), *bytes);
    }
    if (name == "Code") {
        if (!first_is(BSON_TYPE_UTF8)) return type_needs(s, e, name, "the code as a string");
        return Value::code(a[0].string());
    }
    if (name == "MinKey") return Value::min_key();
    if (name == "MaxKey") return Value::max_key();
    if (name == "RegExp" || name == "BSONRegExp") {
        if (first_is(BSON_TYPE_REGEX)) return a[0];
        if (first_is(BSON_TYPE_UTF8)) {
            if (a.size() == 1) return checked_regex(s, e, a[0].string(), "");
            if (a[1].type() == BSON_TYPE_UTF8) return checked_regex(s, e, a[0].string(), a[1].string());
        }
        return type_needs(s, e, name, "a pattern string");
    }
    if (name == "Timestamp") {
        if (a.empty()) return Value::timestamp(0, 0);
        std::optional<Value> t, i;
        if (a.size() == 1 && first_is(BSON_TYPE_DOCUMENT)) {
            Doc d = a[0].doc();
            t = d.get("t");
            i = d.get("i");
        } else {
            t = a[0];
            if (a.size() > 1) i = a[1];
        }
        // Each part is an unsigned 32-bit number; anything else is refused
        // rather than wrapped or read as 0.
        std::uint32_t parts[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const std::optional<Value>& part = k == 0 ? t : i;
            if (!part) continue;
            if (auto v = timestamp_part(*part)) {
                parts[k] = *v;
            } else if (is_int(*part)) {
                return err(s, e, fill("Out of range for a Timestamp part (0 to 4294967295): {}", {std::to_string(int_of(*part))}));
            } else {
                return err(s, e, fill("Not a whole number for a Timestamp part (0 to 4294967295): {}", {render(*part)}));
            }
        }
        return Value::timestamp(parts[0], parts[1]);
    }
    if (name == "DBRef") {
        if (a.size() < 2 || !first_is(BSON_TYPE_UTF8)) return type_needs(s, e, name, "a collection name and an id");
        Doc d;
        d.append("$ref", a[0]);
        d.append("$id", a[1]);
        if (a.size() >= 3 && a[2].type() == BSON_TYPE_UTF8) d.append("$db", a[2]);
        return Value::document(d);
    }
    return err(s, e, fill("Unknown function {}()", {*full}));
}

std::expected<Value, std::string> parse(std::string_view text) {
    // Values are libbson's: without the library there are none.
    if (auto why = db::bson::library_error()) return std::unexpected(*why);
    auto e = parse_value(text);
    if (!e) return std::unexpected(e.error().located(text));
    auto v = to_bson(*e);
    if (!v) return std::unexpected(v.error().located(text));
    return std::move(*v);
}

std::optional<std::int64_t> parse_date(std::string_view text) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::string t(text);
    std::replace(t.begin(), t.end(), ' ', 'T');
    if (t.size() < 10) return std::nullopt;
    if (t.size() == 10) {
        t += "T00:00:00Z";
    } else if (t.size() == 16) {
        t += ":00Z";
    } else if (t.back() != 'Z') {
        if ((static_cast<unsigned char>(t[10]) & 0xC0) == 0x80) return std::nullopt;
        if (t.find_first_of("+-", 10) == std::string::npos) t += 'Z';
    }
    return read_rfc3339(t);
}

bool truthy(const Value& v) {
    switch (v.type()) {
    case BSON_TYPE_DOUBLE: {
        double d = v.raw().value.v_double;
        return d != 0 && !std::isnan(d);
    }
    case BSON_TYPE_UTF8: return !v.string().empty();
    case BSON_TYPE_BOOL: return v.raw().value.v_bool;
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64: return int_of(v) != 0;
    case BSON_TYPE_NULL:
    case BSON_TYPE_UNDEFINED: return false;
    default: return true;
    }
}

std::optional<double> as_f64(const Value& v) {
    switch (v.type()) {
    case BSON_TYPE_DOUBLE: return v.raw().value.v_double;
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64: return static_cast<double>(int_of(v));
    case BSON_TYPE_DATE_TIME: return static_cast<double>(v.raw().value.v_datetime);
    default: return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view t) {
    if (t.size() % 2) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out;
    out.reserve(t.size() / 2);
    for (std::size_t i = 0; i < t.size(); i += 2) {
        int hi = digit(t[i]), lo = digit(t[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

std::optional<std::int64_t> local_seconds(std::int64_t year, int month0, int day, int hour, int minute, int second) {
    std::int64_t t0 = civil::days_from_civil(year, month0 + 1, day) * 86400 + hour * 3600 +
                      minute * 60 + second;
    tzset();
    // The offsets in force around that wall time; each gives a candidate
    // instant, kept when the zone maps it back to the same wall time.
    std::vector<long> offsets;
    for (int k = -4; k <= 4; ++k) {
        std::time_t probe = static_cast<std::time_t>(t0 + k * 43200);
        std::tm tm{};
        if (!localtime_r(&probe, &tm)) continue;
        if (std::find(offsets.begin(), offsets.end(), tm.tm_gmtoff) == offsets.end()) offsets.push_back(tm.tm_gmtoff);
    }
    std::vector<std::int64_t> hits;
    for (long off : offsets) {
        std::int64_t cand = t0 - off;
        std::time_t ct = static_cast<std::time_t>(cand);
        std::tm tm{};
        if (!localtime_r(&ct, &tm)) continue;
        if (tm.tm_year + 1900LL == year && tm.tm_mon == month0 && tm.tm_mday == day && tm.tm_hour == hour && tm.tm_min == minute &&
            tm.tm_sec == second && std::find(hits.begin(), hits.end(), cand) == hits.end())
            hits.push_back(cand);
    }
    if (hits.size() != 1) return std::nullopt;
    return hits[0];
}

// ---- BSON as shell text ----

std::string double_text(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    std::size_t epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.') digits.push_back(c);
    int exp = 0;
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+'), sci.data() + sci.size(), exp);
    double mag = std::fabs(d);
    if (mag == 0 || (mag >= 1e-4 && mag < 1e16)) {
        if (exp >= 0) {
            auto int_len = static_cast<std::size_t>(exp) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, int_len);
                out += '.';
                out += digits.substr(int_len);
            }
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exp);
    return out;
}

std::optional<std::string> date_text(std::int64_t ms) {
    std::int64_t days = ms / 86400000;
    std::int64_t rem = ms % 86400000;
    if (rem < 0) {
        rem += 86400000;
        --days;
    }
    const auto [y, m, d] = civil::civil_from_days(days);
    if (y < 0 || y > 9999) return std::nullopt;
    char buf[40];
    auto secs = rem / 1000;
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60), static_cast<int>(rem % 1000));
    std::string out(buf);
    if (out.ends_with(".000Z")) out.replace(out.size() - 5, 5, "Z");
    return out;
}

namespace {

std::string base64_of(const bson_value_t& v) {
    Doc d;
    bson_append_value(d.get(), "v", 1, &v);
    std::size_t len = 0;
    char* js = bson_as_canonical_extended_json(d.get(), &len);
    std::string_view s(js ? js : "", js ? len : 0);
    std::string out;
    std::size_t k = s.find("\"base64\"");
    if (k != std::string_view::npos) {
        std::size_t q1 = s.find('"', k + 8);
        std::size_t q2 = q1 == std::string_view::npos ? q1 : s.find('"', q1 + 1);
        if (q2 != std::string_view::npos) out = s.substr(q1 + 1, q2 - q1 - 1);
    }
    bson_free(js);
    return out;
}

// JSON without the white space outside its strings.
std::string compact_json(std::string_view s) {
    std::string out;
    bool in_str = false, esc = false;
    for (char c : s) {
        if (in_str) {
            out.push_back(c);
            if (esc) esc = false;
            else if (c == '\\') esc = true;
            else if (c == '"') in_str = false;
        } else if (c == '"') {
            in_str = true;
            out.push_back(c);
        } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            out.push_back(c);
        }
    }
    return out;
}

void write_uuid(std::string& out, const std::uint8_t* b) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 15]);
    }
}

void write_elements(std::string& out, const std::uint8_t* data, std::uint32_t len, bool keys) {
    bson_t view;
    bson_iter_t it;
    if (!bson_init_static(&view, data, len) || !bson_iter_init(&it, &view)) {
        out += keys ? "{}" : "[]";
        return;
    }
    out += keys ? '{' : '[';
    bool first = true;
    while (bson_iter_next(&it)) {
        if (!first) out += ", ";
        first = false;
        if (keys) {
            out += lex::quote(std::string_view(bson_iter_key(&it), bson_iter_key_len(&it)));
            out += ": ";
        }
        write(out, *bson_iter_value(&it));
    }
    out += keys ? '}' : ']';
}

}  // namespace

void write(std::string& out, const bson_value_t& v) {
    switch (v.value_type) {
    case BSON_TYPE_DOUBLE: out += double_text(v.value.v_double); break;
    case BSON_TYPE_UTF8: out += lex::quote({v.value.v_utf8.str, v.value.v_utf8.len}); break;
    case BSON_TYPE_DOCUMENT: write_elements(out, v.value.v_doc.data, v.value.v_doc.data_len, true); break;
    case BSON_TYPE_ARRAY: write_elements(out, v.value.v_doc.data, v.value.v_doc.data_len, false); break;
    case BSON_TYPE_BOOL: out += v.value.v_bool ? "true" : "false"; break;
    case BSON_TYPE_NULL: out += "null"; break;
    case BSON_TYPE_REGEX: {
        std::string_view pat = v.value.v_regex.regex ? v.value.v_regex.regex : "";
        out += '/';
        if (pat.empty()) out += "(?:)";
        bool escaped = false;
        for (char c : pat) {
            if (c == '/' && !escaped) {
                out += "\\/";
                continue;
            }
            out += c;
            escaped = c == '\\' && !escaped;
        }
        out += '/';
        out += v.value.v_regex.options ? v.value.v_regex.options : "";
        break;
    }
    case BSON_TYPE_CODE:
        out += "Code(" + lex::quote({v.value.v_code.code, v.value.v_code.code_len}) + ")";
        break;
    case BSON_TYPE_CODEWSCOPE:
        out += "Code(" + lex::quote({v.value.v_codewscope.code, v.value.v_codewscope.code_len}) + ")";
        break;
    case BSON_TYPE_INT32: out += std::to_string(v.value.v_int32); break;
    case BSON_TYPE_INT64: out += "NumberLong(" + std::to_string(v.value.v_int64) + ")"; break;
    case BSON_TYPE_TIMESTAMP:
        out += "Timestamp(" + std::to_string(v.value.v_timestamp.timestamp) + ", " + std::to_string(v.value.v_timestamp.increment) + ")";
        break;
    case BSON_TYPE_BINARY:
        if (v.value.v_binary.subtype == BSON_SUBTYPE_UUID && v.value.v_binary.data_len == 16) {
            out += "UUID(\"";
            write_uuid(out, v.value.v_binary.data);
            out += "\")";
        } else {
            out += "BinData(" + std::to_string(static_cast<unsigned>(v.value.v_binary.subtype)) + ", " + lex::quote(base64_of(v)) + ")";
        }
        break;
    case BSON_TYPE_OID: {
        char hex[25];
        bson_oid_to_string(&v.value.v_oid, hex);
        out += "ObjectId(\"";
        out += hex;
        out += "\")";
        break;
    }
    case BSON_TYPE_DATE_TIME:
        if (auto t = date_text(v.value.v_datetime))
            out += "ISODate(\"" + *t + "\")";
        else
            out += "new Date(" + std::to_string(v.value.v_datetime) + ")";
        break;
    case BSON_TYPE_SYMBOL: out += lex::quote({v.value.v_symbol.symbol, v.value.v_symbol.len}); break;
    case BSON_TYPE_DECIMAL128: {
        char buf[BSON_DECIMAL128_STRING];
        bson_decimal128_to_string(&v.value.v_decimal128, buf);
        out += "NumberDecimal(\"";
        out += buf;
        out += "\")";
        break;
    }
    case BSON_TYPE_UNDEFINED: out += "undefined"; break;
    case BSON_TYPE_MAXKEY: out += "MaxKey()"; break;
    case BSON_TYPE_MINKEY: out += "MinKey()"; break;
    case BSON_TYPE_DBPOINTER: {
        Doc d;
        bson_append_value(d.get(), "v", 1, &v);
        std::string js = compact_json(d.relaxed_json());
        // Strip the {"v": ... } wrapper.
        if (js.size() > 6) out += js.substr(5, js.size() - 6);
        break;
    }
    default: out += "undefined"; break;
    }
}

void write_doc(std::string& out, const bson_t* doc) { write_elements(out, bson_get_data(doc), doc->len, true); }

std::string render(const bson_value_t& v) {
    std::string out;
    write(out, v);
    return out;
}
std::string render(const Value& v) { return render(v.raw()); }
std::string render_doc(const Doc& doc) {
    std::string out;
    write_doc(out, doc);
    return out;
}

}  // namespace mql::value
