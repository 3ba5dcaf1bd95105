// Shell values to BSON and back: evaluates literal expressions and the fixed
// constructors (no variables, no script), and writes BSON as single-line
// shell text that reads back to the same value.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mql/bson.h"
#include "mql/parse.h"

namespace mql::value {

using bson::Doc;
using bson::Value;
using parse::Expr;

// Same shape as a ParseError and located the same way.
struct ValueError {
    std::string message;
    std::size_t start = 0;
    std::size_t end = 0;

    std::string located(std::string_view text) const { return parse::ParseError{message, start, end}.located(text); }
};

using Result = std::expected<Value, ValueError>;

Result to_bson(const Expr& e);
Result call(std::size_t start, std::size_t end, const Expr& callee, const std::vector<Expr>& args, bool is_new);
// "a", "a.b.c" for names and member chains; nothing otherwise.
std::optional<std::string> callee_name(const Expr& e);
Result err(std::size_t start, std::size_t end, std::string message);
// Options sorted, repeats removed; unknown flags kept.
Value regex(std::string_view pattern, std::string_view flags);

// One shell value from text; the error is "message (line L, column C)".
std::expected<Value, std::string> parse(std::string_view text);
// A user-typed date: UTC milliseconds, or nothing.
std::optional<std::int64_t> parse_date(std::string_view text);
bool truthy(const Value& v);
std::optional<double> as_f64(const Value& v);
std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text);

// Shell text of BSON.
void write(std::string& out, const bson_value_t& v);
inline void write(std::string& out, const Value& v) { write(out, v.raw()); }
void write_doc(std::string& out, const bson_t* doc);
inline void write_doc(std::string& out, const Doc& doc) { write_doc(out, doc.get()); }
std::string render(const Value& v);
std::string render(const bson_value_t& v);
std::string render_doc(const Doc& doc);
// RFC 3339 in UTC, ".000Z" shortened to "Z"; nothing outside years 0-9999.
std::optional<std::string> date_text(std::int64_t ms);
std::string double_text(double d);

// The local time zone's instant of a wall-clock time, or nothing when that
// time is skipped or repeated there (a daylight-saving change).
std::optional<std::int64_t> local_seconds(std::int64_t year, int month0, int day, int hour, int minute, int second);

}  // namespace mql::value
