// Rules read from CHECK constraints, and the text splitting they share.
#include "mock_data.h"
#include "mql/lex.h"
#include "overloaded.h"
#include "strutil.h"

#include <re2/re2.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace mock_data {
namespace {

// Turns the text of a CHECK constraint into column rules and applies such rules to a column's
// generator settings. check_rules normalises the text, strips enclosing parentheses and splits at
// top-level "and"; a piece is tried as a list of allowed values, then as a comparison, and is
// dropped if it fits neither. ColumnPlan::narrow tightens the settings already in the plan, so its
// result depends on what earlier rules left there. The views made while splitting point into
// check_rules' local string, and the rules it returns hold copies.
bool word_char(char32_t c) { return c == '_' || mql::lex::is_alphabetic(c) || mql::lex::is_numeric(c); }

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The character before byte `at` is a letter, digit or "_".
bool word_before(std::string_view s, std::size_t at) {
    if (at == 0) return false;
    // Steps back over UTF-8 continuation bytes to the lead byte, four bytes at most, so that a
    // non-ASCII letter counts as a word character too.
    std::size_t start = at - 1;
    while (start > 0 && at - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    return word_char(mql::lex::char_at(s, start).cp);
}

// "name", `name` and [name] become the bare name.
std::string unquote_names(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        char close = c == '"' ? '"' : c == '`' ? '`' : c == '[' ? ']' : 0;
        if (close) {
            std::size_t end = s.find(close, i + 1);
            // A bracket opens a name only when a letter or "_" follows it and no word character
            // precedes it: [status] becomes status, while ARRAY['a', 'b'] keeps the brackets
            // list_rule looks for. Without a closing mark the character is copied as it stands.
            bool ok = end != s.npos;
            if (ok && c == '[')
                ok = end > i + 1 && (ascii_letter(s[i + 1]) || s[i + 1] == '_') && !word_before(s, i);
            if (ok) {
                out.append(s.substr(i + 1, end - i - 1));
                i = end + 1;
                continue;
            }
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

std::string normalise(std::string_view text) {
    std::string s(strutil::trim(text));
    // Has to run before the introducer pattern, which wants the quote right behind the character
    // set: _utf8mb4\'new\' becomes _utf8mb4'new' here and 'new' below.
    for (std::size_t at = s.find("\\'"); at != s.npos; at = s.find("\\'", at)) s.erase(at, 1);
    if (s.size() >= 5 && strutil::iequals_ascii(std::string_view(s).substr(0, 5), "check")) s.erase(0, 5);
    s = unquote_names(s);
    static const RE2 casts(R"(::[a-zA-Z_][a-zA-Z0-9_ ]*(\([0-9, ]*\))?(\[\])?)");
    static const RE2 introducers(R"(_[a-z0-9]+')");
    // BETWEEN is rewritten so that its "and" is not lost among those joining conditions: qty
    // between 1 and 5 becomes qty >= 1 AND qty <= 5, which check_rules splits into two rules. The
    // \w+ needs names already unquoted.
    static const RE2 between(R"((?i)(\w+)\s+between\s+(\S+)\s+and\s+(\S+))");
    RE2::GlobalReplace(&s, casts, "");
    RE2::GlobalReplace(&s, introducers, "'");
    RE2::GlobalReplace(&s, between, R"(\1 >= \2 AND \1 <= \3)");
    return s;
}


// One operand that is no constant voids the whole list, since a list with a value missing is not
// the set the constraint allows.
std::optional<std::vector<std::string>> one_of(const std::vector<std::string_view>& operands) {
    std::vector<std::string> out;
    for (auto op : operands) {
        auto c = literal(op);
        if (!c) return std::nullopt;
        out.push_back(std::move(*c));
    }
    return out;
}

std::optional<std::pair<std::string, Rule>> list_rule(std::string_view c) {
    // PostgreSQL writes the column of a varchar check in parentheses: (status)::text = ANY (...).
    static const RE2 in_list(R"((?is)^\(?(\w+)\)?\s+in\s*\((.*)\)$)");
    static const RE2 any_array(R"((?is)^\(?(\w+)\)?\s*=\s*any\s*\(\(?\s*array\s*\[(.*)\]\s*\)?\)$)");
    static const RE2 equality(R"((?s)^(\w+)\s*=\s*(.+)$)");
    std::string column, list;
    if (RE2::FullMatch(c, in_list, &column, &list) || RE2::FullMatch(c, any_array, &column, &list)) {
        if (auto values = one_of(split_top(list, ","))) return std::pair{column, Rule{Rule::OneOf{*values}}};
        return std::nullopt;
    }
    auto parts = split_top(c, "or");
    // A single equality is no list, and comparison_rule has no "=" either, so x = 5 gives no rule.
    if (parts.size() < 2) return std::nullopt;
    std::vector<std::string> values;
    std::string first;
    for (auto part : parts) {
        std::string col, rhs;
        if (!RE2::FullMatch(strip_parens(part), equality, &col, &rhs)) return std::nullopt;
        // An empty list marks the first part. Later parts must name the same column, because a = 1
        // or b = 2 limits neither column by itself.
        if (values.empty()) first = col;
        else if (col != first) return std::nullopt;
        auto v = literal(rhs);
        if (!v) return std::nullopt;
        values.push_back(std::move(*v));
    }
    return std::pair{first, Rule{Rule::OneOf{std::move(values)}}};
}

std::optional<std::pair<std::string, Rule>> comparison_rule(std::string_view c) {
    static const RE2 cmp(R"((?i)^(\(?[\w(). ]+?\)?)\s*(>=|<=|>|<)\s*(.+)$)");
    static const RE2 length(R"((?i)^(?:char_length|character_length|length|len)\s*\(\s*(\w+)\s*\)$)");
    static const RE2 word(R"(^\w+$)");
    std::string g1, op, g3;
    if (!RE2::FullMatch(c, cmp, &g1, &op, &g3)) return std::nullopt;
    std::string_view left = strip_parens(g1), right = strip_parens(g3);
    std::string_view side;
    std::optional<double> bound;
    auto constant = [](std::string_view t) -> std::optional<double> {
        auto l = literal(t);
        return l ? finite_number(*l) : std::nullopt;
    };
    if ((bound = constant(right))) {
        side = left;
    } else if ((bound = constant(left))) {
        side = right;
        // With the constant on the left the comparison is mirrored: 5 < qty is handled as qty > 5.
        op = op == ">" ? "<" : op == "<" ? ">" : op == ">=" ? "<=" : ">=";
    } else {
        return std::nullopt;
    }
    std::string column;
    if (RE2::FullMatch(side, length, &column)) {
        // Only an upper limit on the length has a setting to go into.
        if (op != "<" && op != "<=") return std::nullopt;
        double b = *bound;
        // Casting a double that the integer type cannot hold is undefined, hence the clamping at
        // both ends. length(code) < 20 gives 20 here and 19 after the next line, whose n > 0 test
        // keeps 0 from wrapping round.
        std::uint64_t n = b <= 0 ? 0 : b >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(b);
        if (op == "<" && n > 0) --n;
        return std::pair{column, Rule{Rule::MaxLen{n}}};
    }
    // \w+ matches digits as well, so without the second test 1 < 2 would give a rule for a column
    // named 1.
    if (!RE2::FullMatch(side, word) || reads_as_float(side)) return std::nullopt;
    bool strict = op.size() == 1;
    if (op[0] == '>') return std::pair{std::string(side), Rule{Rule::Lower{*bound, strict}}};
    return std::pair{std::string(side), Rule{Rule::Upper{*bound, strict}}};
}

// A setting written back: whole numbers rounded half away from zero, other
// numbers in the shortest text that reads back the same, never an exponent.
std::string number_text(double v, bool whole) {
    if (whole) v = std::round(v);
    // Catches negative zero too, which rounding -0.3 gives.
    if (v == 0) return "0";
    // The largest double takes 309 digits in fixed notation and the smallest some 326 characters,
    // so 400 are enough.
    std::string out(400, '\0');
    auto [end, ec] = std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::fixed);
    out.resize(ec == std::errc() ? static_cast<std::size_t>(end - out.data()) : 0);
    return out;
}

}  // namespace

// A finite number only: a bound of inf or nan would end up written bare.
std::optional<double> finite_number(std::string_view text) {
    text = strutil::trim(text);
    if (!reads_as_finite(text)) return std::nullopt;
    // std::from_chars takes a leading minus but no plus.
    if (text.starts_with('+')) text.remove_prefix(1);
    double v = 0;
    // Out of range (1e999) is no bound at all, not 0.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Peels one pair per round, so ((x > 1)) becomes x > 1. In (a) and (b) the first parenthesis
// closes before the end, so the text stays whole.
std::string_view strip_parens(std::string_view text) {
    std::string_view t = strutil::trim(text);
    while (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
        int depth = 0;
        bool quoted = false;
        std::size_t close = std::string_view::npos;
        for (std::size_t i = 0; i < t.size(); ++i) {
            char c = t[i];
            // A doubled quote inside a string flips the flag twice and leaves it unchanged.
            if (c == '\'') quoted = !quoted;
            if (quoted) continue;
            if (c == '(') ++depth;
            if (c == ')' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close != t.size() - 1) break;
        t = strutil::trim(t.substr(1, t.size() - 2));
    }
    return t;
}

}  // namespace mock_data

namespace mock_data {

std::vector<std::string_view> split_top(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> out;
    auto add = [&](std::string_view piece) {
        piece = strutil::trim(piece);
        if (!piece.empty()) out.push_back(piece);
    };
    bool comma = separator == ",";
    std::string k = strutil::ascii_lower(separator);
    // Lower-casing ASCII keeps byte positions, so an index found in the copy is valid in the
    // original text.
    std::string lowered = strutil::ascii_lower(text);
    std::string_view l = lowered;
    std::string spaced = " " + k + " ", broken = ")\n" + k + " ";
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\'') quoted = !quoted;
        else if (!quoted && (c == '(' || c == '[')) ++depth;
        else if (!quoted && (c == ')' || c == ']')) --depth;
        // A ")" that brings the depth back to 0 passes this test, which the match on a ")" with a
        // line break behind it relies on.
        if (depth != 0 || quoted) continue;
        if (comma) {
            if (c == ',') {
                add(text.substr(start, i - start));
                start = i + 1;
            }
        } else if (l.substr(i).starts_with(spaced)) {
            add(text.substr(start, i - start));
            start = i + spaced.size();
            // The loop's own increment then lands on the start of the next piece.
            i = start - 1;
        } else if (l.substr(i).starts_with(broken)) {
            // The ")" closes the left piece and stays with it.
            add(text.substr(start, i + 1 - start));
            start = i + broken.size();
            i = start - 1;
        }
    }
    add(text.substr(std::min(start, text.size())));
    return out;
}

std::vector<std::string_view> list_values(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string_view item = strutil::trim(text.substr(start, comma == text.npos ? text.npos : comma - start));
        if (!item.empty()) out.push_back(item);
        if (comma == text.npos) break;
        start = comma + 1;
    }
    return out;
}

// CHECK ((qty > 0) AND (qty <= 10)) gives a strict lower bound of 0 and an inclusive upper bound
// of 10 for qty. A conjunct that gives no rule leaves the others valid, as all of them must hold.
std::vector<std::pair<std::string, Rule>> check_rules(std::string_view expression) {
    std::string s = normalise(expression);
    std::vector<std::pair<std::string, Rule>> out;
    // Without stripping the outer pair first, each "and" would sit at depth 1 and nothing would
    // split.
    for (std::string_view conjunct : split_top(strip_parens(s), "and")) {
        std::string_view c = strip_parens(conjunct);
        if (auto r = list_rule(c)) out.push_back(std::move(*r));
        else if (auto r = comparison_rule(c)) out.push_back(std::move(*r));
    }
    return out;
}

void ColumnPlan::narrow(const Rule& rule) {
    if (auto* one = std::get_if<Rule::OneOf>(&rule.v)) {
        gen = Gen::OneOf;
        values = strutil::join(one->values, ", ");
        return;
    }
    if (auto* m = std::get_if<Rule::MaxLen>(&rule.v)) {
        max_len = max_len ? std::min(*max_len, m->n) : m->n;
        return;
    }
    bool whole = class_ == Class::Integer;
    // Ranges concern number columns only, and a list of allowed values outranks a range.
    if ((!whole && class_ != Class::OtherNumber) || gen == Gen::OneOf) return;
    // The from and to settings are inclusive, so a strict bound moves by one step: > 0 becomes 1
    // for whole numbers and 0.01 for others.
    double step = whole ? 1 : 0.01;
    Gen numeric = whole ? Gen::Integer : Gen::Decimal;
    constexpr double lowest = std::numeric_limits<double>::lowest(), highest = std::numeric_limits<double>::max();
    if (auto* lo = std::get_if<Rule::Lower>(&rule.v)) {
        double b = lo->strict ? lo->bound + step : lo->bound;
        // Any other generator gives way to a numeric one reaching 1000 above the bound: qty > 0 on
        // a whole-number column with Default and empty settings ends as 1 to 1001.
        if (gen != Gen::Sequence && gen != Gen::Integer && gen != Gen::Decimal) {
            gen = numeric;
            to = number_text(std::max(b, 0.0) + 1000, whole);
        }
        // An unreadable setting counts as no limit; a readable one is replaced only by a tighter
        // bound. Whole bounds round inwards, so >= 2.5 gives 3.
        if (b > finite_number(from).value_or(lowest)) from = number_text(whole ? std::ceil(b) : b, whole);
        // Keeps the range from being reversed: 1 to 100 under >= 500 becomes 500 to 1500.
        if (auto t = finite_number(to); t && *t < b) to = number_text(b + 1000, whole);
    } else if (auto* up = std::get_if<Rule::Upper>(&rule.v)) {
        double b = up->strict ? up->bound - step : up->bound;
        // Sequence is not spared here as it is for a lower bound, because it counts upwards
        // without an end.
        if (gen != Gen::Integer && gen != Gen::Decimal) {
            gen = numeric;
            from = number_text(std::min(b, 0.0), whole);
        }
        if (b < finite_number(to).value_or(highest)) to = number_text(whole ? std::floor(b) : b, whole);
        // 20 to 100 under <= 10 becomes 10 to 10.
        if (auto f = finite_number(from); f && *f > b) from = number_text(b, whole);
    }
}

}  // namespace mock_data
