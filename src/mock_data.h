// Mock data generator: typed values and their SQL literals, multi-row INSERT
// batches, the value generators, the first guess of a generator per column,
// and the rules read from CHECK constraints. Also the SQL type classifier
// and the small text helpers the data tools share. Pure code, no I/O.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "civil_date.h"
#include "db/result.h"
#include "dialect.h"

namespace mock_data {

enum class Class : std::uint8_t {
    Integer = 0,
    OtherNumber = 1,
    Boolean = 2,
    Date = 3,
    DateTime = 4,
    Time = 5,
    Uuid = 6,
    Json = 7,
    Binary = 8,
    Text = 9,
    Other = 10,
};

// The broad class of a column type name of any engine.
Class class_of(std::string_view type_name);

// Precision and scale from the first parenthesised part of a type text.
std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> precision_scale(std::string_view type_text);

// A SQLite column for decimals of this precision and scale: SQLite turns
// every number into a 64-bit integer or a double, so decimals with more
// digits than those hold exactly are kept as their text.
std::string sqlite_decimal_type(std::uint32_t precision, std::uint32_t scale, std::string exact_type);

// A name as the data tools write it: on MySQL and MariaDB the loaders' own
// rule (db::mysql::quote_name, always in backquotes); elsewhere
// Dialect::quote_ident.
std::string ident(Dialect d, std::string_view name);
// A table in its schema the same way (Dialect::qualified elsewhere).
std::string qualified(Dialect d, std::string_view schema, std::string_view name);

// 1234567 -> "1,234,567".
std::string group_digits(std::uint64_t n);

// ---- Values and literals ----

// A value on its way into an INSERT statement. Its text is never checked:
// what the user typed goes through as typed.
struct Value {
    struct Null { bool operator==(const Null&) const = default; };
    struct Number { std::string text; bool operator==(const Number&) const = default; };  // written exactly as held
    struct Bool { bool value = false; bool operator==(const Bool&) const = default; };
    struct Text { std::string text; bool operator==(const Text&) const = default; };
    struct Date { std::string text; bool operator==(const Date&) const = default; };       // YYYY-MM-DD
    struct Timestamp { std::string text; bool operator==(const Timestamp&) const = default; };  // date, blank, time
    struct Time { std::string text; bool operator==(const Time&) const = default; };       // HH:MM:SS
    // Read back from the database, with its result column's kind.
    struct Typed {
        std::string text;
        db::ValueKind kind = db::ValueKind::Other;
        bool operator==(const Typed&) const = default;
    };
    using Variant = std::variant<Null, Number, Bool, Text, Date, Timestamp, Time, Typed>;
    Variant v;

    // The literal for the dialect; the one place a value becomes SQL text.
    std::string sql(Dialect d) const;
    // "NULL", "true"/"false", else the text: the form keys are compared in.
    std::string display() const;

    bool operator==(const Value&) const = default;
};

// A value from text the user typed, for a column of the class.
Value typed(Class cls, std::string_view text);
// The constant one operand of a CHECK expression holds, unquoted.
std::optional<std::string> literal(std::string_view operand);
// The text with the suffix, cut to at most max characters; the suffix
// survives whole whenever it fits.
std::string fit(std::string text, std::optional<std::uint64_t> max, std::string_view suffix);

// Days since 1970-01-01 in the proleptic civil calendar.
std::optional<std::int64_t> parse_date(std::string_view text);
std::string format_date(std::int64_t day);
using civil::Civil;
using civil::civil_from_days;
using civil::days_from_civil;

// ---- Row batches and text helpers ----

inline constexpr std::size_t kBatchRows = 100;

// INSERT statements for rows of ready literals: 100 rows to a statement
// (Oracle as INSERT ALL), one statement per row on ODBC.
std::vector<std::string> insert_batches(Dialect d, std::string_view table, std::span<const std::string> columns,
                                        std::vector<std::vector<std::string>> rows);
// Declared length of a character type; 0 counts as none.
std::optional<std::uint64_t> max_len(std::string_view type_text);
// Whether the expression names the column as a whole word (ASCII case folded).
bool mentions(std::string_view expression, std::string_view name);

// ---- Value generators ----

enum class Gen : std::uint8_t {
    Default, Null, Sequence, Integer, Decimal, Boolean, Date, Timestamp, Time, FirstName, LastName, FullName,
    Email, Phone, UserName, Company, Street, City, Country, PostalCode, Url, Words, Title, Code, Uuid, OneOf,
    Same, Reference,
};
inline constexpr std::size_t kGenCount = 28;
std::string_view label(Gen g);

// One SplitMix64 state: every draw of a generation comes from it in order.
struct Random {
    std::uint64_t state = 0;
    std::uint64_t draw();
    std::uint64_t below(std::uint64_t n) { return draw() % n; }
    // In [0, 1).
    double fraction();
};

struct Rule;

struct ColumnPlan {
    std::optional<std::pair<std::size_t, std::size_t>> fk;  // (foreign key index, position in it)
    std::optional<std::uint64_t> max_len;
    std::string name;
    std::string type;
    std::string from;
    std::string to;
    std::string values;
    std::vector<std::string> checks;
    bool nullable = false;
    bool unique = false;
    bool auto_ = false;  // the database fills it
    Class class_ = Class::Other;
    Gen gen = Gen::Default;
    std::uint8_t null_share = 0;

    // The generators the column may use, in list order.
    std::vector<Gen> choices() const;
    // Applies one CHECK rule to the generator and its settings.
    void narrow(const Rule& rule);
};

using Row = std::vector<std::optional<std::string>>;

struct FkValues {
    std::vector<db::ValueKind> kinds;
    std::vector<Row> rows;
};

struct Prepared {
    std::vector<FkValues> fk_values;
    std::vector<std::set<std::string>> existing;
    std::map<std::string, std::int64_t> maxima;
};

// The made-up person every column of one row speaks of.
struct Person {
    std::string_view first;
    std::string_view last;
};

extern const std::array<std::string_view, 50> first_names;
extern const std::array<std::string_view, 50> last_names;
// Reserved example domains: no generated address can reach a real mailbox or site.
extern const std::array<std::string_view, 4> email_domains;
extern const std::string_view web_domain;

// One column's value for one row. `picked` holds the referenced row chosen
// for each foreign key of the plan (null when the table had none).
Value value(const ColumnPlan& col, const Prepared& prepared, std::span<const Row* const> picked,
            const Person& person, std::uint64_t row_index, std::uint64_t serial, Random& random);
// Whether `value` gives the column a different value (NULL aside) for every
// row of one generation whose serials stay within `serial_digits` digits:
// the value holds the row's index or serial whole, where nothing else in it
// can be taken for it, and no length cut reaches it.
bool distinct_per_row(const ColumnPlan& col, std::size_t serial_digits);

// How many different values the column's generator can make at most, and
// why, where its settings alone say so (a short code, yes/no, a list, one
// value): none otherwise. A key that needs more is refused before a row is
// made; others run out while the rows are made.
struct Capacity {
    std::uint64_t values = 0;
    std::string why;
};
std::optional<Capacity> capacity(const ColumnPlan& col);

// ---- Generator suggestion ----

// Proposes a generator and its settings from the column's name and type.
void suggest(ColumnPlan& col, std::string_view table, std::int64_t today);

// ---- CHECK rules ----

struct Rule {
    struct OneOf { std::vector<std::string> values; bool operator==(const OneOf&) const = default; };
    struct Lower { double bound = 0; bool strict = false; bool operator==(const Lower&) const = default; };
    struct Upper { double bound = 0; bool strict = false; bool operator==(const Upper&) const = default; };
    struct MaxLen { std::uint64_t n = 0; bool operator==(const MaxLen&) const = default; };
    std::variant<OneOf, Lower, Upper, MaxLen> v;
    bool operator==(const Rule&) const = default;
};

// Column rules from one CHECK expression, in conjunct order; shapes not
// understood give no rule.
std::vector<std::pair<std::string, Rule>> check_rules(std::string_view expression);
// A trimmed text read as a finite number (optional leading "+"); inf, nan
// and out-of-range texts give none.
std::optional<double> finite_number(std::string_view text);
// Trimmed, without parentheses that enclose all of it.
std::string_view strip_parens(std::string_view text);
// Top-level pieces at a keyword (and, or) or at "," (separator ","), trimmed,
// empty ones dropped.
std::vector<std::string_view> split_top(std::string_view text, std::string_view separator);
// Comma-separated items, trimmed, empty ones dropped; no quote handling.
std::vector<std::string_view> list_values(std::string_view text);

}  // namespace mock_data
