// The data compare's plan, canonical cell forms and the streaming matcher.
#include "data_compare.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "copy_table.h"
#include "strutil.h"

namespace data_compare {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// True for an empty string as well, which is what lets normalize_number accept ".5" and "5.",
// where one half has no digits.
bool digits_only(std::string_view s) { return std::ranges::all_of(s, is_digit); }

// The code point that ends at `end` (exclusive) or starts at `at`, for trimming.
bool unicode_space(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes the UTF-8 sequence at s[i]; its length in len (1 for a stray byte).
char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
    // Plain char may be signed, so the byte is made unsigned before it is compared with the
    // lead-byte limits; otherwise every non-ASCII byte could look negative.
    auto b = static_cast<unsigned char>(s[i]);
    len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text is read as one stray byte, so the loop below never
    // reads past s.
    if (len == 1 || i + len > s.size()) {
        len = 1;
        return b;
    }
    char32_t cp = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    // Each continuation byte adds six bits: E3 80 80 starts as 3, becomes 0xC0 and then 0x3000,
    // the ideographic space that unicode_space accepts.
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

// The result is a view into the caller's text, not a copy, so it is valid only as long as that
// text is.
std::string_view trim_unicode(std::string_view s) {
    std::size_t len = 0;
    while (!s.empty() && unicode_space(decode(s, 0, len))) s.remove_prefix(len);
    while (!s.empty()) {
        // Going backwards, the last byte may be the tail of a longer sequence, so i steps back
        // over continuation bytes to the lead byte first.
        std::size_t i = s.size() - 1;
        while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
        // The length check makes sure the decoded sequence reaches exactly to the end of s; if
        // stray bytes follow it, trimming stops instead of removing the wrong bytes.
        if (!unicode_space(decode(s, i, len)) || i + len != s.size()) break;
        s.remove_suffix(len);
    }
    return s;
}

std::string lower_ascii(std::string_view s) { return strutil::ascii_lower(s); }

// A number as parsed for ordering keys; NaN when it isn't one.
double as_double(std::string_view s) {
    s = trim_unicode(s);
    // std::from_chars takes a minus sign but no plus sign, so a leading '+' is dropped by hand.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = std::nan("");
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be used up: "12abc" gives NaN and not 12, and so does a value out of
    // range for a double.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nan("");
    return v;
}

// Picks the one class by which both sides of a column are normalized. It works on the numeric
// values of the enumerators, so reordering or inserting values in Class changes its results. A
// value of 0 or 1 on either side gives OtherNumber; otherwise the left class wins, unless it is 9
// or above and the right one isn't Other.
Class combined(Class l, Class r) {
    auto L = static_cast<int>(l), R = static_cast<int>(r);
    if (L <= 1 || R <= 1) return Class::OtherNumber;
    if (r == Class::Other || L < 9) return l;
    return r;
}

// ---- sorted JSON: a small tree that keeps each number's own text ----

struct JNode {
    enum T : std::uint8_t { Null, Bool, Num, Str, Arr, Obj } t = Null;
    std::string s;  // Bool: "true"/"false"; Num: canonical text; Str: the value
    std::vector<JNode> items;
    // Kept in the order read; write sorts pointers to the members, so the tree itself isn't
    // rearranged.
    std::vector<std::pair<std::string, JNode>> members;
};

constexpr std::size_t kMaxJsonDepth = 512;  // deeper documents compare as text

// Builds the JNode tree from the parser's events. A handler that returns false stops the parse,
// which is how too deep a document is given up early.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    JNode root;
    bool too_deep = false;

    bool null() override { return put(JNode{}); }
    bool boolean(bool v) override { return put(JNode{JNode::Bool, v ? "true" : "false"}); }
    bool number_integer(number_integer_t v) override { return number(std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(std::to_string(v)); }
    // The number's own text: 1.0 and 1 meet in normalize_number, and long digits stay exact.
    bool number_float(number_float_t, const string_t& s) override { return number(s); }
    bool string(string_t& v) override { return put(JNode{JNode::Str, std::move(v)}); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(JNode::Obj); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JNode::Arr); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // The containers still open, innermost last. The pointers lead into the vectors of the
    // parents, and they hold because a parent gets no new element while one of its children is
    // open: only the top of the stack grows.
    std::vector<JNode*> stack_;
    std::vector<std::string> keys_;  // the key each open object was placed under
    // The key event comes before its value, so the key waits here until place uses it.
    std::string key_;
    bool started_ = false;

    JNode* place(JNode n) {
        if (stack_.empty()) {
            root = std::move(n);
            started_ = true;
            return &root;
        }
        JNode* top = stack_.back();
        if (top->t == JNode::Arr) {
            top->items.push_back(std::move(n));
            return &top->items.back();
        }
        // A key given twice keeps its last value, as the usual readers do.
        for (auto& m : top->members)
            if (m.first == key_) {
                // Overwriting is sound for the pointers in stack_ too: the earlier value of this
                // key was closed before the key could come again.
                m.second = std::move(n);
                return &m.second;
            }
        top->members.emplace_back(std::move(key_), std::move(n));
        return &top->members.back().second;
    }
    bool put(JNode n) {
        place(std::move(n));
        return true;
    }
    bool number(std::string_view text) { return put(JNode{JNode::Num, normalize_number(text)}); }
    bool open(JNode::T t) {
        // Counted before the new container is pushed: 512 may be open at once and the 513th ends
        // the parse. This also bounds the recursion of write.
        if (stack_.size() >= kMaxJsonDepth) {
            too_deep = true;
            return false;
        }
        stack_.push_back(place(JNode{t}));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
};

void write(const JNode& n, std::string& out) {
    switch (n.t) {
    case JNode::Null: out += "null"; break;
    case JNode::Bool:
    case JNode::Num: out += n.s; break;
    // With the replace handler, dump writes U+FFFD for ill-formed UTF-8 where the default one
    // throws. That matters because sorted_json calls write outside its try block.
    case JNode::Str: out += nlohmann::json(n.s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); break;
    case JNode::Arr:
        out += '[';
        for (std::size_t i = 0; i < n.items.size(); ++i) {
            if (i) out += ',';
            write(n.items[i], out);
        }
        out += ']';
        break;
    case JNode::Obj: {
        std::vector<const std::pair<std::string, JNode>*> sorted;
        for (auto& m : n.members) sorted.push_back(&m);
        // std::string compares as unsigned bytes, so the order depends on no locale and is the
        // same for both tables' cells.
        std::ranges::sort(sorted, [](auto* a, auto* b) { return a->first < b->first; });
        out += '{';
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (i) out += ',';
            out += nlohmann::json(sorted[i]->first).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            out += ':';
            write(sorted[i]->second, out);
        }
        out += '}';
        break;
    }
    }
}

}  // namespace

// ---- the plan ----

bool Plan::key_ranges(int side) const {
    // The columns check lets callers use key[0] as an index once this has returned true; Matcher's
    // constructor and page_sql both do so.
    if (key.size() != 1 || key[0] >= columns.size()) return false;
    const auto& c = columns[key[0]];
    // Each side is judged by its own type, so one table can be paged by key range while the other
    // is paged by offset.
    return mock_data::class_of(side == 0 ? c.left_type : c.right_type) == Class::Integer;
}

std::string Plan::page_sql(int side, std::optional<std::string_view> after, std::uint64_t offset) const {
    const Source& src = source(side);
    const Dialect d = src.dialect;
    auto name = [&](const Column& c) -> const std::string& { return side == 0 ? c.left_name : c.right_name; };
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) sql += ", ";
        // The select list follows plan.columns on both sides, so cell i of a left row and cell i
        // of a right row belong to the same column pair.
        sql += copy_table::read_expr(d, name(columns[i]), side == 0 ? columns[i].left_type : columns[i].right_type);
    }
    sql += " FROM " + d.qualified(src.schema, src.table);
    // No ORDER BY and no limit here: the rows come in whatever order the source gives, which is
    // why Matcher doesn't use its ordered walk for ODBC.
    if (d == Dialect::Odbc) return sql;
    std::string order;
    for (std::size_t k : key) {
        if (!order.empty()) order += ", ";
        // at() throws for a key position outside columns, whereas key_ranges just answers false
        // for it.
        order += d.quote_ident(name(columns.at(k)));
    }
    if (key_ranges(side)) {
        // The value goes into the SQL as it is, without quotes, so it has to be the text of an
        // integer. The first page has no value and so no WHERE.
        if (after) sql += " WHERE " + d.quote_ident(name(columns[key[0]])) + " > " + std::string(*after);
        // The WHERE clause already skips the rows read before, so adding the offset would skip as
        // many again. After key 5000 the page is "> 5000" with OFFSET 0.
        offset = 0;
    }
    // OFFSET paging needs a fixed order to give each row once, and SQL Server rejects OFFSET
    // without ORDER BY, so the key must not be empty.
    sql += " ORDER BY " + order;
    if (d == Dialect::Oracle || d == Dialect::MsSql)
        sql += " OFFSET " + std::to_string(offset) + " ROWS FETCH NEXT " + std::to_string(kPageRows) + " ROWS ONLY";
    else
        sql += " LIMIT " + std::to_string(kPageRows) + " OFFSET " + std::to_string(offset);
    return sql;
}

namespace {

// Numbered by the database (identity, auto-increment): generated, but not
// a computed or a row-version column, which take no IDENTITY_INSERT.
bool numbered(const db::ColumnInfo& c) {
    if (!c.generated) return false;
    const std::string type = strutil::ascii_lower(strutil::trim(c.data_type));
    return !type.starts_with("as ") && type != "timestamp" && type != "rowversion";
}

}  // namespace

Shared shared_columns(const std::vector<db::ColumnInfo>& left, const std::vector<db::ColumnInfo>& right) {
    Shared out;
    for (const auto& l : left) {
        // Left Id, Name against right name, ID, age gives the pairs Id/ID and Name/name, and age
        // ends up in right_only.
        auto r = std::ranges::find_if(right, [&](auto& c) { return strutil::iequals_ascii(c.name, l.name); });
        if (r == right.end()) {
            out.left_only.push_back(l.name);
            continue;
        }
        out.columns.push_back(Column{l.name, r->name, l.data_type, r->data_type, numbered(l), numbered(*r)});
    }
    for (const auto& r : right)
        if (std::ranges::none_of(left, [&](auto& c) { return strutil::iequals_ascii(c.name, r.name); }))
            out.right_only.push_back(r.name);
    return out;
}

std::vector<std::size_t> default_key(const std::vector<Column>& columns, const db::RelationDetails& left,
                                     const db::RelationDetails& right) {
    // The left side is tried first, and the right one only when the left key is missing or not
    // wholly shared.
    for (int side = 0; side < 2; ++side) {
        const auto& d = side == 0 ? left : right;
        std::vector<std::string> names = d.primary_key_columns();
        // When the details name no key columns, the flags on the columns themselves are used
        // instead.
        if (names.empty())
            for (const auto& c : d.columns)
                if (c.primary_key) names.push_back(c.name);
        std::vector<std::size_t> key;
        for (const auto& n : names) {
            auto it = std::ranges::find_if(columns, [&](auto& c) {
                return strutil::iequals_ascii(side == 0 ? c.left_name : c.right_name, n);
            });
            // One key column that isn't shared rules out this side's key, as part of a key need
            // not be unique. With a left key (a, b) and no b on the right, the left is given up,
            // and a right key (a) is still found.
            if (it == columns.end()) break;
            key.push_back(static_cast<std::size_t>(it - columns.begin()));
        }
        if (!names.empty() && key.size() == names.size()) return key;
    }
    // Plan.key may not be empty, so a caller that gets this has to choose key columns some other
    // way.
    return {};
}

// ---- canonical forms ----

std::string normalize_number(std::string_view text) {
    // Text that is a plain decimal is canonicalized digit by digit, so no precision is lost
    // however long it is; only other spellings, such as exponents, go through a double. "+007.50"
    // becomes "7.5", ".5" becomes "0.5" and "1e3" becomes "1000".
    const std::string_view t = trim_unicode(text);
    const bool negative = !t.empty() && t.front() == '-';
    std::string_view s = t;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    // A lone "." has no digits on either side and would otherwise come out as "0".
    if (!s.empty() && s != ".") {
        auto dot = s.find('.');
        std::string_view whole = s.substr(0, dot), frac = dot == std::string_view::npos ? "" : s.substr(dot + 1);
        if (digits_only(whole) && digits_only(frac)) {
            while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
            while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
            std::string out;
            const bool zero = whole.empty() && frac.empty();
            // The sign is dropped for zero, so "-0.00" and "0" meet as "0".
            if (negative && !zero) out += '-';
            out += whole.empty() ? "0" : whole;
            if (!frac.empty()) out += "." + std::string(frac);
            return out;
        }
    }
    std::string_view p = t;
    if (!p.empty() && p.front() == '+') p.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    if (ec == std::errc() && end == p.data() + p.size() && std::isfinite(v) && !p.empty() && p.front() != '+') {
        // Large enough for any finite double in fixed form: the largest has 309 digits, and the
        // smallest need a little over 320 decimals.
        char buf[512];
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        // The fixed form holds only a sign, digits and at most one point, so this call ends in the
        // digit branch above and goes no deeper.
        if (r.ec == std::errc()) return normalize_number(std::string_view(buf, r.ptr));
    }
    // What is no finite number, such as "NaN", or too large for a double, such as "1E400",
    // compares as trimmed text without regard to ASCII case.
    return lower_ascii(t);
}

std::string normalize_datetime(std::string_view text) {
    // Only the spelling is made uniform; times aren't converted between zones.
    // "2024-01-02T03:04:05.500Z" becomes "2024-01-02 03:04:05.5+00", while 10:00+02 and 08:00+00
    // stay different, and so do a time with an offset and one without.
    std::string s(trim_unicode(text));
    if (s.empty()) return s;
    std::string z;
    // Position 10 follows a ten-character date, and the dash at 4 checks for year-first order, so
    // a T elsewhere is left alone.
    if (s.size() >= 11 && s[10] == 'T' && s[4] == '-') s[10] = ' ';
    if (s.ends_with('Z')) {
        s.pop_back();
        z = "+00";
    } else if (s.ends_with(" UTC")) {
        s.resize(s.size() - 4);
        z = "+00";
    } else if (auto p = s.find_last_of("+-"); p != std::string::npos && p > 0) {
        std::string digits;
        for (char c : std::string_view(s).substr(p + 1))
            if (c != ':') digits += c;
        // An offset counts only after a time. In "2024-01-02" the last dash has no colon before
        // it, so the day isn't taken for an offset.
        const bool colon_before = std::string_view(s).substr(0, p).find(':') != std::string_view::npos;
        if (colon_before && (digits.size() == 2 || digits.size() == 4) && digits_only(digits)) {
            z = std::string(1, s[p]) + digits.substr(0, 2);
            // Zero minutes are dropped: "+0500", "+05:00" and "+05" all become "+05", while
            // "+0530" becomes "+05:30".
            if (digits.size() == 4 && digits.substr(2) != "00") z += ":" + digits.substr(2);
            // The new string is built before it is assigned, as the view it is made from points
            // into s itself.
            s = std::string(strutil::trim_end(std::string_view(s).substr(0, p)));
        }
    }
    if (auto dot = s.rfind('.'); dot != std::string::npos && dot > 0) {
        std::string_view before = std::string_view(s).substr(0, dot), after = std::string_view(s).substr(dot + 1);
        // The colon marks the dot as the start of a fraction of a second, so a date such as
        // "01.02.2024" keeps all of its parts.
        if (before.find(':') != std::string_view::npos && digits_only(after)) {
            while (!after.empty() && after.back() == '0') after.remove_suffix(1);
            s = std::string(before) + (after.empty() ? "" : "." + std::string(after));
        }
    }
    if (z == "-00") z = "+00";
    return s + z;
}

std::optional<std::string> sorted_json(std::string_view text) {
    Builder b;
    bool ok = false;
    try {
        // The two flags ask for strict parsing and no comments: text after the document makes it
        // fail. {"b":1.0,"a":[2]} comes out as {"a":[2],"b":1}.
        ok = nlohmann::json::sax_parse(text, &b, nlohmann::json::input_format_t::json, true, false);
    } catch (...) {
        ok = false;
    }
    if (!ok || b.too_deep) return std::nullopt;
    std::string out;
    write(b.root, out);
    return out;
}

// ---- matching ----

namespace {

// A plain integer ("-" and digits only), exactly; nothing for any other
// text. 38 digits always fit.
std::optional<__int128> plain_integer(std::string_view s) {
    const bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    // The largest 38-digit number is below 2^127, so v can't overflow. Leading zeros count as
    // digits here, and a plus sign or blanks give nothing.
    if (s.empty() || s.size() > 38) return std::nullopt;
    __int128 v = 0;
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

std::string integer_text(__int128 v) {
    if (v == 0) return "0";
    const bool negative = v < 0;
    std::string out;
    // The remainder is negated and not v, because the lowest __int128 has no positive counterpart.
    // Digits come out last first: -120 gives "021-", which is then reversed.
    for (; v != 0; v /= 10) out += static_cast<char>('0' + static_cast<int>(negative ? -(v % 10) : v % 10));
    if (negative) out += '-';
    std::ranges::reverse(out);
    return out;
}

// A cell's text, from a row of strings or a page's views.
std::optional<std::string_view> text_of(const std::optional<std::string>& c) {
    return c ? std::optional<std::string_view>(*c) : std::nullopt;
}
std::optional<std::string_view> text_of(const std::optional<std::string_view>& c) { return c; }

// The columns (ascending) whose cells differ in canonical form; a cell the
// right row lacks is NULL.
template <class Left, class Right, class Norm>
std::vector<std::size_t> differing(const Left& left, const Right& right, const Norm& norm) {
    std::vector<std::size_t> changed;
    // Only positions of the left row are looked at; cells the right row has beyond them are
    // ignored.
    for (std::size_t i = 0; i < left.size(); ++i) {
        const auto l = text_of(left[i]);
        const auto r = i < right.size() ? text_of(right[i]) : std::nullopt;
        if (!l && !r) continue;
        // NULL against any text is a change, an empty text included.
        if (!l || !r) {
            changed.push_back(i);
            continue;
        }
        if (*l == *r) continue;  // equal texts have equal forms
        if (norm(i, *l) != norm(i, *r)) changed.push_back(i);
    }
    return changed;
}

// Copies the text, so the result can outlive the page that the cell views.
std::optional<std::string> owned(const db::CellPage::Cell& c) {
    return c ? std::optional<std::string>(std::string(*c)) : std::nullopt;
}

Row row_of(std::span<const db::CellPage::Cell> cells) {
    Row row;
    row.reserve(cells.size());
    for (const auto& c : cells) row.push_back(owned(c));
    return row;
}

std::vector<Row> rows_of(const db::CellPage& page, std::size_t from) {
    std::vector<Row> rows;
    for (std::size_t i = from; i < page.rows(); ++i) {
        Row& row = rows.emplace_back();
        row.reserve(page.width());
        for (std::size_t c = 0; c < page.width(); ++c) row.push_back(owned(page.cell(i, c)));
    }
    return rows;
}

// Rows of strings as a page; short rows read as NULL to the widest one's
// width.
db::CellPage page_of(std::vector<Row> rows) {
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    // Counted before the rows are moved away on the next line.
    const std::size_t n = rows.size();
    // The cells handed out are views into these strings; the page gets the shared pointer, so they
    // live as long as it does.
    auto held = std::make_shared<const std::vector<Row>>(std::move(rows));
    auto read = [](const void* storage, std::size_t r, std::size_t c) -> db::CellPage::Cell {
        const Row& row = (*static_cast<const std::vector<Row>*>(storage))[r];
        return c < row.size() ? text_of(row[c]) : std::nullopt;
    };
    return db::CellPage(std::move(held), n, width, read);
}

std::size_t hash_cells(const std::vector<std::optional<std::string>>& cells) {
    std::size_t h = 0x9e3779b97f4a7c15ull;
    for (const auto& v : cells) {
        // NULL has a hash value of its own, so it mixes differently from an empty text. Two keys
        // with the same hash do no harm, as Key also compares the cells.
        std::size_t x = v ? std::hash<std::string>{}(*v) : 0x51ed270b27a1d2b3ull;
        h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    return h;
}

}  // namespace

Matcher::Matcher(const Plan& plan) : key_(plan.key) {
    // classes_ must be complete before ordered_ is worked out below, since that looks up the class
    // of the key column.
    classes_.reserve(plan.columns.size());
    for (const auto& c : plan.columns)
        classes_.push_back(combined(copy_table::read_class(plan.left.dialect, c.left_type),
                                    copy_table::read_class(plan.right.dialect, c.right_type)));
    // Pages of such a key come ordered by it (ODBC reads in no order).
    ordered_ = plan.key_ranges(0) && plan.key_ranges(1) && plan.left.dialect != Dialect::Odbc &&
               plan.right.dialect != Dialect::Odbc &&
               (classes_[key_[0]] == Class::Integer || classes_[key_[0]] == Class::OtherNumber);
}

std::optional<std::string> Matcher::norm(std::size_t column, const std::optional<std::string>& value) const {
    // NULL stays apart from every text form, so it can't match an empty string.
    if (!value) return std::nullopt;
    return norm_text(column, *value);
}

std::string Matcher::norm_text(std::size_t column, std::string_view v) const {
    switch (column < classes_.size() ? classes_[column] : Class::Text) {
    case Class::Integer:
    case Class::OtherNumber: return normalize_number(v);
    case Class::Boolean: {
        std::string b = lower_ascii(trim_unicode(v));
        if (b == "0" || b == "f" || b == "n" || b == "no" || b == "off" || b == "false") return "false";
        if (b == "1" || b == "t" || b == "y" || b == "on" || b == "yes" || b == "true") return "true";
        return b;
    }
    case Class::Date: {
        std::string d = normalize_datetime(v);
        // A date type read with a time part then matches a plain date: "2024-01-02 00:00:00"
        // becomes "2024-01-02". A zero fraction has already been cut by normalize_datetime; any
        // other time of day is kept.
        if (d.size() >= 9 && d.ends_with(" 00:00:00")) d.resize(d.size() - 9);
        return d;
    }
    case Class::DateTime:
    case Class::Time: return normalize_datetime(v);
    case Class::Uuid: {
        std::string_view u = trim_unicode(v);
        while (!u.empty() && (u.front() == '{' || u.front() == '}')) u.remove_prefix(1);
        while (!u.empty() && (u.back() == '{' || u.back() == '}')) u.remove_suffix(1);
        return lower_ascii(u);
    }
    case Class::Json: {
        // Text that isn't JSON, or is nested too deeply, is compared as it stands.
        if (auto j = sorted_json(v)) return std::move(*j);
        return std::string(v);
    }
    case Class::Binary: return lower_ascii(trim_unicode(v));
    case Class::Text:
    case Class::Other: break;
    }
    // Text is compared byte for byte: case and blanks at either end count.
    return std::string(v);
}

std::vector<std::size_t> Matcher::pair(const Row& left, const Row& right) const {
    return differing(left, right, [this](std::size_t i, std::string_view v) { return norm_text(i, v); });
}

// Orders rows by the raw key cells, column by column, with NULL after every value. Numeric columns
// compare by value, so "9" comes before "10"; as text it would come after.
std::strong_ordering Matcher::cmp_keys(const Row& a, const Row& b) const {
    for (std::size_t k : key_) {
        const auto& x = a.at(k);
        const auto& y = b.at(k);
        if (!x && !y) continue;
        if (!x) return std::strong_ordering::greater;
        if (!y) return std::strong_ordering::less;
        const Class c = k < classes_.size() ? classes_[k] : Class::Text;
        if (c == Class::Integer || c == Class::OtherNumber) {
            // Exact for integers: doubles part no keys beyond 2^53.
            auto i = plain_integer(*x), j = plain_integer(*y);
            if (i && j) {
                if (*i != *j) return *i < *j ? std::strong_ordering::less : std::strong_ordering::greater;
                // Equal values with different spellings, such as "07" and "7", are no difference:
                // the next key column decides.
                continue;
            }
            double p = as_double(*x), q = as_double(*y);
            if (!std::isnan(p) && !std::isnan(q)) {
                if (p < q) return std::strong_ordering::less;
                if (p > q) return std::strong_ordering::greater;
                continue;
            }
        }
        // Reached by other classes, and by numeric cells of which at least one isn't a number.
        if (auto o = x->compare(*y); o != 0) return o < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return std::strong_ordering::equal;
}

bool Matcher::full() {
    // Call this only with a difference in hand, since it marks the outcome as truncated. Exactly
    // kMaxDiffs differences therefore leave truncated false; the next one sets it.
    if (out_.rows.size() < kMaxDiffs) return false;
    out_.truncated = true;
    return true;
}

void Matcher::keep(DiffRow d) {
    if (!full()) out_.rows.push_back(std::move(d));
}

Matcher::Key Matcher::key_of(const Row& row) const {
    Key key;
    key.cells.reserve(key_.size());
    // The key is made of canonical cells, so "1.0" on one side finds "1" on the other when the
    // column is numeric. A cell missing from a short row counts as NULL.
    for (std::size_t k : key_) key.cells.push_back(norm(k, k < row.size() ? row[k] : std::nullopt));
    key.hash = hash_cells(key.cells);
    return key;
}

void Matcher::add(int side, std::vector<Row> rows) {
    if (!ordered_) return add_hashed(side, rows, 0);
    add(side, page_of(std::move(rows)));
}

void Matcher::add(int side, db::CellPage page) {
    if (!ordered_) {
        // The map keeps rows beyond this call, so they are copied out of the page.
        auto rows = rows_of(page, 0);
        return add_hashed(side, rows, 0);
    }
    if (page.empty()) return;
    Lane& lane = lanes_[side];
    // The lane's copy is the one its rows view.
    db::CellPage& held = lane.pages.emplace_back(std::move(page), 0).first;
    const std::size_t n = held.rows();
    std::size_t i = 0;
    for (; i < n; ++i) {
        const Cells row = held.row(i);
        const auto& cell = key_[0] < row.size() ? row[key_[0]] : db::CellPage::Cell{};
        const auto key = cell ? plain_integer(*cell) : std::nullopt;
        // An equal key passes, as the walk can handle repeats; NULL, text that isn't a plain
        // integer, or a smaller key ends the ordered way.
        if (!key || (lane.last && *key < *lane.last)) break;
        // In order, a repeated key follows its first row.
        if (lane.last && *key == *lane.last) ++out_.repeated[side];
        lane.last = key;
        lane.rows.push_back(Ordered{*key, row});
        ++lane.added;
    }
    // A running total over all pages of the lane, to compare with passed: with two pages of 5000
    // rows, the first is let go at 5000 and the second at 10000.
    lane.pages.back().second = lane.added;
    if (i < n) {
        // A row the walk can't place: the rest of the page goes to the map.
        auto rest = rows_of(held, i);
        // Pairs what can still be paired in order; leave_ordered relies on at most one lane having
        // rows left after this.
        walk();
        leave_ordered();
        return add_hashed(side, rest, 0);
    }
    walk();
}

void Matcher::walk() {
    auto& [l, r] = lanes_;
    const auto norm = [this](std::size_t i, std::string_view v) { return norm_text(i, v); };
    // Stops when either side runs out, as the next page of that side may still hold partners for
    // the rows left on the other.
    while (l.head < l.rows.size() && r.head < r.rows.size()) {
        const Ordered& a = l.rows[l.head];
        const Ordered& b = r.rows[r.head];
        // The other side has passed this key: it has no partner there.
        if (a.key < b.key) {
            // Copied, because the page behind the view may be let go at the end of this walk.
            alone_[0].push_back(row_of(a.row));
            ++l.head;
            ++l.passed;
            continue;
        }
        if (b.key < a.key) {
            alone_[1].push_back(row_of(b.row));
            ++r.head;
            ++r.passed;
            continue;
        }
        // Repeated keys pair one to one in the order read: with 5, 5 on the left and 5, 6 on the
        // right, the second 5 is left alone. a and b stay valid, as rows are erased only after the
        // loop.
        ++l.head;
        ++l.passed;
        ++r.head;
        ++r.passed;
        auto changed = differing(a.row, b.row, norm);
        if (changed.empty()) {
            ++out_.same;
            continue;
        }
        ++out_.changed;
        // full() is asked first, so past the cap no cells are copied and only the count goes up.
        if (!full()) out_.rows.push_back(DiffRow{std::move(changed), row_of(a.row), row_of(b.row), Kind::Changed});
    }
    for (Lane& lane : lanes_) {
        if (lane.head == lane.rows.size()) {
            lane.rows.clear();
            lane.head = 0;
        } else if (lane.head > lane.rows.size() / 2) {
            // Erasing only when more than half has been walked keeps the cost of moving the
            // remaining rows small. head starts again at 0, but passed goes on counting, as the
            // page totals are measured against it.
            lane.rows.erase(lane.rows.begin(), lane.rows.begin() + static_cast<std::ptrdiff_t>(lane.head));
            lane.head = 0;
        }
        // A page every row of which has been walked past is no longer viewed.
        while (!lane.pages.empty() && lane.pages.front().second <= lane.passed) lane.pages.pop_front();
    }
}

void Matcher::leave_ordered() {
    ordered_ = false;
    // After a walk at most one side holds unwalked rows, and they all come
    // after every row given up on the other side: none of them pair.
    for (int side = 0; side < 2; ++side) {
        Lane& lane = lanes_[side];
        for (Row& row : alone_[side]) {
            // Rows go straight to place and not through add_hashed: their repeats were counted
            // when they were read, and counting them again would inflate the total.
            Key key = key_of(row);
            place(side, std::move(key), std::move(row));
        }
        for (std::size_t i = lane.head; i < lane.rows.size(); ++i) {
            Row row = row_of(lane.rows[i].row);
            Key key = key_of(row);
            place(side, std::move(key), std::move(row));
        }
        if (lane.last) {
            Key key;
            // Written in the form key_of gives a numeric key, so that a row repeating this key is
            // recognized even when the first one was already paired and is held nowhere.
            key.cells.push_back(normalize_number(integer_text(*lane.last)));
            key.hash = hash_cells(key.cells);
            last_[side] = std::move(key);
        }
        alone_[side].clear();
        // Lets go of all the pages, so every row still needed must have been copied by now.
        lane = Lane{};
    }
}

void Matcher::place(int side, Key key, Row row) {
    // A key already waiting keeps its queue and the row joins the end, so the earliest row is
    // paired first.
    pending_[side].try_emplace(std::move(key)).first->second.rows.push_back(std::move(row));
}

void Matcher::add_hashed(int side, std::vector<Row>& rows, std::size_t from) {
    const int other = 1 - side;
    for (std::size_t i = from; i < rows.size(); ++i) {
        Row& row = rows[i];
        Key key = key_of(row);
        // Checked before the row is placed, or each row would find itself waiting and count as a
        // repeat.
        if ((last_[side] && *last_[side] == key) || pending_[side].contains(key)) ++out_.repeated[side];
        // A copy, since key may be moved into the map a few lines down.
        last_[side] = key;
        auto it = pending_[other].find(key);
        // A row waits only when the other side has none for its key, so no key is ever waiting on
        // both sides.
        if (it == pending_[other].end()) {
            place(side, std::move(key), std::move(row));
            continue;
        }
        Queue& q = it->second;
        Row partner = std::move(q.rows[q.head++]);
        // An emptied queue is removed, so finding a key in the map means that a row is waiting.
        // The partner was moved out before, as q is gone after this.
        if (q.head == q.rows.size()) pending_[other].erase(it);
        // The row just read may be of either side; the result has the left table's row on the left
        // regardless of which came first.
        Row& left = side == 0 ? row : partner;
        Row& right = side == 0 ? partner : row;
        auto changed = pair(left, right);
        if (changed.empty()) {
            ++out_.same;
            continue;
        }
        ++out_.changed;
        keep(DiffRow{std::move(changed), std::move(left), std::move(right), Kind::Changed});
    }
}

Outcome Matcher::finish() && {
    // Walked rows still held have no partner: the other side has ended.
    for (int side = 0; side < 2; ++side) {
        Lane& lane = lanes_[side];
        // Both lanes can't have rows left here, since each add ends with a walk that empties one
        // of them.
        for (std::size_t i = lane.head; i < lane.rows.size(); ++i) alone_[side].push_back(row_of(lane.rows[i].row));
        lane = Lane{};
    }
    // Each one-sided row is counted, but only kept while there is room under the cap.
    auto one_sided = [this](int side, Row row) {
        DiffRow d;
        if (side == 0) {
            ++out_.only_left;
            d.left = std::move(row);
            d.kind = Kind::OnlyLeft;
        } else {
            ++out_.only_right;
            d.right = std::move(row);
            d.kind = Kind::OnlyRight;
        }
        keep(std::move(d));
    };
    for (int side = 0; side < 2; ++side) {
        for (Row& row : alone_[side]) one_sided(side, std::move(row));
        alone_[side].clear();
        // Rows before head were moved out when they were paired, so the queue is read from there.
        for (auto& [key, q] : pending_[side])
            for (std::size_t i = q.head; i < q.rows.size(); ++i) one_sided(side, std::move(q.rows[i]));
        pending_[side].clear();
    }
    // Changed rows were stored while reading, one-sided rows follow them, and the map gives its
    // rows in no set order, so all are sorted at the end. The cap was applied before this: a
    // truncated outcome holds the first differences found, not the lowest keys.
    std::ranges::stable_sort(out_.rows, [this](const DiffRow& a, const DiffRow& b) {
        // Each difference has at least one side, and for a changed row the left one supplies the
        // key.
        return cmp_keys(a.left ? *a.left : *a.right, b.left ? *b.left : *b.right) < 0;
    });
    return std::move(out_);
}

}  // namespace data_compare

namespace csv {

std::string field(std::string_view text) {
    // Text with none of these characters goes out unchanged, an empty one as nothing at all.
    if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        // The extra quote goes in front of each inner one: say "hi" becomes "say ""hi""".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace csv
