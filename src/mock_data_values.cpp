// Typed values and their literals, the readers of typed and CHECK constants,
// the length cut, and the day-number calendar.
#include "mock_data.h"
#include "mql/lex.h"
#include "overloaded.h"
#include "strutil.h"

#include <charconv>

namespace mock_data {
namespace {

using strutil::trim;

// Dates and times never take a dialect's string prefix or escapes.
std::string plain_quoted(std::string_view text) {
    // Doubles each quote inside the text, so that it can't end the literal early: a'b becomes
    // 'a''b'.
    std::string out = "'";
    for (char c : text) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    out.push_back('\'');
    return out;
}

std::string unquote_single(std::string_view inside) {
    std::string out;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        out.push_back(inside[i]);
        // Of a doubled quote the first is kept and the second skipped, so it''s reads as it's. The
        // bounds test lets a single quote at the very end stay as it is.
        if (inside[i] == '\'' && i + 1 < inside.size() && inside[i + 1] == '\'') ++i;
    }
    return out;
}

// Reads a whole number without a minus sign. from_chars takes no "+", so one is removed first, but
// it would take a "-", so that is refused by hand, also after the plus. "+7" and "007" give 7;
// "12x", an empty piece and a number too large for 64 bits give nothing.
std::optional<std::int64_t> whole(std::string_view piece) {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty() || piece[0] == '-' || piece[0] == '+') return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    if (ec != std::errc() || p != piece.data() + piece.size()) return std::nullopt;
    return v;
}

}  // namespace

// Oracle and SQL Server get 1 and 0 for booleans. Oracle's DATE and TIMESTAMP keywords make the
// literal independent of the session's date format. A Number goes out unquoted, so its text must
// have been checked before, as typed() does.
std::string Value::sql(Dialect d) const {
    bool oracle = d == Dialect::Oracle, mssql = d == Dialect::MsSql;
    return std::visit(overloaded{
                          [](const Null&) -> std::string { return "NULL"; },
                          [](const Number& n) { return n.text; },
                          [&](const Bool& b) -> std::string {
                              if (oracle || mssql) return b.value ? "1" : "0";
                              return b.value ? "TRUE" : "FALSE";
                          },
                          [&](const Text& t) { return d.string_literal(t.text); },
                          [&](const Date& t) { return oracle ? "DATE " + plain_quoted(t.text) : plain_quoted(t.text); },
                          [&](const Timestamp& t) {
                              if (oracle) return "TIMESTAMP " + plain_quoted(t.text);
                              if (!mssql) return plain_quoted(t.text);
                              std::string s = t.text;
                              // SQL Server can read the form with a space differently by session
                              // language, but not the one with a T: 2024-05-01 10:30:00 is written
                              // as 2024-05-01T10:30:00.
                              for (char& c : s)
                                  if (c == ' ') c = 'T';
                              return plain_quoted(s);
                          },
                          [](const Time& t) { return plain_quoted(t.text); },
                          [&](const Typed& t) { return d.literal(t.kind, t.text); },
                      },
                      v);
}

std::string Value::display() const {
    // The generic branch serves each alternative that has a text member. Null and Bool have their
    // own branches, which overload resolution prefers to the template.
    return std::visit(overloaded{
                          [](const Null&) -> std::string { return "NULL"; },
                          [](const Bool& b) -> std::string { return b.value ? "true" : "false"; },
                          [](const auto& t) -> std::string { return t.text; },
                      },
                      v);
}

Value typed(Class cls, std::string_view text) {
    std::string s(text);
    switch (cls) {
    case Class::Boolean: {
        std::string l = strutil::ascii_lower(text);
        if (l == "0" || l == "f" || l == "n" || l == "no" || l == "false") return {Value::Bool{false}};
        if (l == "1" || l == "t" || l == "y" || l == "yes" || l == "true") return {Value::Bool{true}};
        // A word that isn't a known boolean is kept as text, not turned into false.
        return {Value::Text{std::move(s)}};
    }
    case Class::Date: return {Value::Date{std::move(s)}};
    case Class::DateTime: return {Value::Timestamp{std::move(s)}};
    case Class::Time: return {Value::Time{std::move(s)}};
    case Class::Integer:
    case Class::OtherNumber:
        // Only finite numbers go bare: inf or NaN would break the INSERT.
        if (reads_as_finite(text)) return {Value::Number{std::move(s)}};
        break;
    default: break;
    }
    // Reached by number classes whose text isn't finite and by classes without a case above.
    if (strutil::iequals_ascii(text, "null")) return {Value::Null{}};
    return {Value::Text{std::move(s)}};
}

// Returns a constant's value without its quotes, or a number just as it is spelled; N'it''s' gives
// it's. Anything else, such as a column name, gives nothing.
std::optional<std::string> literal(std::string_view operand) {
    std::string_view t = strip_parens(operand);
    auto string_constant = [](std::string_view q) -> std::optional<std::string> {
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (q.size() > 1 && q.front() == '\'' && q.back() == '\'') return unquote_single(q.substr(1, q.size() - 2));
        return std::nullopt;
    };
    if (t.size() > 1 && t.front() == '\'' && t.back() == '\'') return string_constant(t);
    if (t.starts_with("N'")) return string_constant(t.substr(1));
    if (reads_as_float(t)) return std::string(t);
    return std::nullopt;
}

// Counts characters, not bytes, and gives the suffix precedence: the text is shortened to make
// room for it. With a maximum of 10, "lorem ipsum" and "-12" keep 7 characters and give "lorem
// i-12". Without a maximum nothing is cut.
std::string fit(std::string text, std::optional<std::uint64_t> max, std::string_view suffix) {
    if (!max) return text + std::string(suffix);
    // Byte length of the first n characters of s.
    auto prefix = [](std::string_view s, std::uint64_t n) {
        std::size_t pos = 0;
        for (std::uint64_t i = 0; i < n && pos < s.size(); ++i) pos += mql::lex::char_at(s, pos).len;
        return pos;
    };
    std::uint64_t suffix_chars = mql::lex::char_count(suffix);
    std::uint64_t keep = suffix_chars >= *max ? 0 : *max - suffix_chars;
    text.resize(prefix(text, keep));
    text += suffix;
    // Matters when the suffix alone is over the maximum: with a maximum of 2, "-123" leaves no
    // room for the text and is itself cut to "-1".
    text.resize(prefix(text, *max));
    return text;
}

std::optional<std::int64_t> parse_date(std::string_view text) {
    std::string_view t = trim(text);
    std::size_t a = t.find('-');
    if (a == std::string_view::npos) return std::nullopt;
    std::size_t b = t.find('-', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    auto y = whole(t.substr(0, a)), m = whole(t.substr(a + 1, b - a - 1)), d = whole(t.substr(b + 1));
    if (!y || !m || !d) return std::nullopt;
    if (*y < 1 || *y > 9999 || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
    std::int64_t day = days_from_civil(*y, *m, *d);
    // The range test lets through days that a month lacks. Converting the day number back shows
    // them: 2023-02-30 returns as another date and is refused.
    if (civil_from_days(day) != Civil{*y, *m, *d}) return std::nullopt;
    return day;
}

std::string format_date(std::int64_t day) {
    Civil c = civil_from_days(day);
    char buf[64];
    // Pads to the form that parse_date reads back. Three numbers of up to 20 characters, two
    // dashes and the end fit in 64 bytes, so n stays below the buffer's size.
    int n = std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(c.year),
                          static_cast<long long>(c.month), static_cast<long long>(c.day));
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace mock_data
