// The type classifier: knows type names of every engine at once and takes
// no dialect, so the data tools agree on what a column holds.
#include "mock_data.h"
#include "db/mysql_types.h"
#include "mql/lex.h"
#include "strutil.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace mock_data {
namespace {

using strutil::trim;

template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& names) {
    for (std::string_view n : names) {
        if (s == n) return true;
    }
    return false;
}

// The first word of the part must be digits throughout: " 10 char" gives 10, while "max", "10x",
// "-1" and an empty part give none, as does a number too large for 32 bits.
std::optional<std::uint32_t> leading_number(std::string_view part) {
    part = trim(part);
    std::string_view word = part.substr(0, part.find(' '));
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || p != word.data() + word.size() || word.empty()) return std::nullopt;
    return v;
}

}  // namespace

// Reads the first parenthesised group: "numeric(10,2)" gives 10 and 2, "varchar(255)" gives 255
// and no scale, and "text" or an unclosed parenthesis gives neither. The two are parsed
// separately, so one can be missing while the other is set.
std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> precision_scale(std::string_view t) {
    std::size_t open = t.find('(');
    if (open == std::string_view::npos) return {};
    std::size_t close = t.find(')', open + 1);
    if (close == std::string_view::npos) return {};
    std::string_view inner = t.substr(open + 1, close - open - 1);
    std::size_t comma = inner.find(',');
    // Without a comma the position is npos, and substr then takes the whole group.
    std::optional<std::uint32_t> precision = leading_number(inner.substr(0, comma));
    std::optional<std::uint32_t> scale;
    if (comma != std::string_view::npos) {
        std::string_view rest = inner.substr(comma + 1);
        scale = leading_number(rest.substr(0, rest.find(',')));
    }
    return {precision, scale};
}

// Returns the caller's exact_type when the decimal fits without loss, otherwise TEXT. Precision 18
// with scale 0 keeps it and 19 does not; with scale 2 the limit lies between 15 and 16.
std::string sqlite_decimal_type(std::uint32_t precision, std::uint32_t scale, std::string exact_type) {
    // Whole numbers up to 18 digits fit a 64-bit integer; a double keeps 15.
    const bool exact = scale == 0 ? precision <= 18 : precision <= 15;
    return exact ? std::move(exact_type) : "TEXT";
}

// Same split as qualified(): MySQL names go to the db::mysql helpers, the rest to the dialect's
// own quoting.
std::string ident(Dialect d, std::string_view name) {
    if (d != Dialect::MySql) return d.quote_ident(name);
    return db::mysql::quote_name(name);
}

std::string qualified(Dialect d, std::string_view schema, std::string_view name) {
    if (d != Dialect::MySql) return d.qualified(schema, name);
    return db::mysql::qualified_name(schema, name);
}

std::string group_digits(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits left are a multiple of three: 1234567 gets one with
        // 6 left and one with 3 left, giving 1,234,567. The i > 0 test keeps 123456 from starting
        // with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// Column names are quoted here, but the table and the row values are inserted as given, so they
// must already be valid SQL. Each row needs one value per column, in the same order. No rows give
// no statements, and the statements carry no closing semicolon.
std::vector<std::string> insert_batches(Dialect d, std::string_view table, std::span<const std::string> columns,
                                        std::vector<std::vector<std::string>> rows) {
    std::string names;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) names += ", ";
        names += ident(d, columns[i]);
    }
    auto group = [](const std::vector<std::string>& row) {
        std::string g = "(";
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) g += ", ";
            g += row[i];
        }
        return g + ")";
    };
    std::string head = "INSERT INTO " + std::string(table) + " (" + names + ") VALUES";
    std::vector<std::string> out;
    if (d == Dialect::Odbc) {
        // Drivers differ on multi-row VALUES; one row per statement works everywhere.
        for (const auto& row : rows) out.push_back(head + " " + group(row));
        return out;
    }
    // Each pass takes up to kBatchRows rows, and the last takes what is left: one row more than a
    // full batch makes two statements.
    for (std::size_t start = 0; start < rows.size(); start += kBatchRows) {
        std::size_t end = std::min(rows.size(), start + kBatchRows);
        std::string s;
        if (d == Dialect::Oracle) {
            s = "INSERT ALL\n";
            for (std::size_t i = start; i < end; ++i)
                s += "    INTO " + std::string(table) + " (" + names + ") VALUES " + group(rows[i]) + "\n";
            // INSERT ALL needs a closing query and runs its INTO clauses once per row of it; dual
            // has a single row, so each record is inserted once.
            s += "SELECT 1 FROM dual";
        } else {
            s = head + "\n    ";
            for (std::size_t i = start; i < end; ++i) {
                if (i > start) s += ",\n    ";
                s += group(rows[i]);
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Limited to text classes, so the 11 in "int(11)" is not taken for a length. "varchar(255)" gives
// 255; "text", "varchar(max)" and a length of 0 give none.
std::optional<std::uint64_t> max_len(std::string_view type_text) {
    if (class_of(type_text) != Class::Text) return std::nullopt;
    auto [n, scale] = precision_scale(strutil::ascii_lower(type_text));
    if (!n || *n == 0) return std::nullopt;
    return *n;
}

// Whole-word search that ignores ASCII case: "price" is found in "Price * 2" but not in
// "unit_price", as the underscore belongs to the word. It does not parse the expression, so a name
// inside a string literal counts too.
bool mentions(std::string_view expression, std::string_view name) {
    if (name.empty()) return false;
    std::string e = strutil::ascii_lower(expression), n = strutil::ascii_lower(name);
    auto word = [](char32_t c) { return c == '_' || mql::lex::is_alphabetic(c) || mql::lex::is_numeric(c); };
    for (std::size_t at = e.find(n); at != std::string::npos; at = e.find(n, at + n.size())) {
        if (at > 0) {
            std::size_t start = at - 1;
            // Back to the first byte of the character before the match.
            while (start > 0 && at - start < 4 && (static_cast<unsigned char>(e[start]) & 0xC0) == 0x80) --start;
            if (word(mql::lex::char_at(e, start).cp)) continue;
        }
        // The end of the expression counts as a word boundary, and the size test also keeps
        // char_at within the text.
        std::size_t after = at + n.size();
        if (after < e.size() && word(mql::lex::char_at(e, after).cp)) continue;
        return true;
    }
    return false;
}

// The tests run in order and the first match wins, exact names mostly before looser prefix and
// substring tests. "NUMERIC(10,0)" becomes base "numeric" with precision 10 and scale 0, hence
// Integer.
Class class_of(std::string_view type_name) {
    std::string whole(type_name);
    for (char& c : whole) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    std::string_view all = whole;
    // Everything from the parenthesis on is dropped, so "timestamp(3) with time zone" is judged as
    // "timestamp".
    std::string_view base = trim(all.substr(0, all.find('(')));
    auto [precision, scale] = precision_scale(all);

    // Compared as whole names, which keeps "interval" and "int4range" out of the integers.
    static constexpr std::array<std::string_view, 14> kIntegers = {
        "int", "int2", "int4", "int8", "integer", "smallint", "tinyint", "mediumint", "bigint",
        "serial", "serial4", "serial8", "smallserial", "bigserial"};
    // Compares the full text, as base has already lost the (1) that sets this type apart.
    if (one_of(base, kIntegers)) return all == "tinyint(1)" ? Class::Boolean : Class::Integer;
    // For suffixed names such as "bigint unsigned"; "bigint(20) unsigned" was cut to "bigint" and
    // has matched above.
    if (base.size() >= 9 && (base.ends_with(" unsigned") || base.ends_with(" identity"))) return Class::Integer;

    static constexpr std::array<std::string_view, 3> kBooleans = {"bit", "bool", "boolean"};
    static constexpr std::array<std::string_view, 10> kOtherNumbers = {
        "real", "float", "float4", "float8", "double", "double precision", "money", "smallmoney",
        "binary_float", "binary_double"};
    if (one_of(base, kBooleans)) return Class::Boolean;
    if (one_of(base, kOtherNumbers)) return Class::OtherNumber;
    if (base == "numeric" || base == "decimal") {
        return precision && scale && *scale == 0 ? Class::Integer : Class::OtherNumber;
    }
    // Unlike numeric, a precision alone is enough: number(10) is Integer, while bare number and
    // number(10,2) are OtherNumber.
    if (base == "number") return !precision || (scale && *scale != 0) ? Class::OtherNumber : Class::Integer;
    if (base == "date") return Class::Date;
    // The space in the prefix admits "time without time zone" and leaves "timestamp" to the next
    // test.
    if (base == "time" || base == "timetz" || base.starts_with("time ")) return Class::Time;
    if (base.starts_with("timestamp") || base.starts_with("datetime")) return Class::DateTime;

    static constexpr std::array<std::string_view, 2> kUuids = {"uuid", "uniqueidentifier"};
    static constexpr std::array<std::string_view, 4> kJson = {"json", "jsonb", "object", "variant"};
    static constexpr std::array<std::string_view, 10> kBinary = {
        "raw", "blob", "bytea", "image", "binary", "varbinary", "tinyblob", "mediumblob", "longblob", "long raw"};
    // Needs its own test, since the "datetime" prefix above does not match it.
    if (base == "smalldatetime") return Class::DateTime;
    if (one_of(base, kUuids)) return Class::Uuid;
    if (one_of(base, kJson)) return Class::Json;
    if (one_of(base, kBinary)) return Class::Binary;

    static constexpr std::array<std::string_view, 4> kTextNames = {"set", "enum", "string", "citext"};
    // Substring tests cover families such as "nvarchar2", "character varying", "mediumtext" and
    // "nclob" without listing them.
    if (base.find("char") != std::string_view::npos || base.find("text") != std::string_view::npos ||
        base.find("clob") != std::string_view::npos || one_of(base, kTextNames)) {
        return Class::Text;
    }
    return Class::Other;
}

}  // namespace mock_data
