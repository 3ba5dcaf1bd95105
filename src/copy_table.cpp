// Type translation, typed literals and defaults of a table copy.
#include "copy_table.h"

#include <algorithm>
#include <cstdio>
#include "copy_table_text.h"

#include "civil_date.h"
#include "complete.h"
#include "db/mysql_types.h"
#include "strutil.h"

namespace copy_table {

using namespace strutil;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Empty text is refused explicitly, because all_of is true for an empty range.
bool all_digits(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_digit); }

// The source as the copy reads it: MongoDB fields take their PostgreSQL type.
struct Source {
    std::string type;
    Dialect dialect;
};

// Changes the dialect together with the type, so the rest of translate_type handles only SQL
// types. A field sampled as "long" arrives as {"bigint", Postgres}.
Source as_sql(std::string_view type, Dialect source) {
    if (source == Dialect::Mongo) return {pg_type_of_field(type), Dialect::Postgres};
    return {std::string(type), source};
}

}  // namespace

// ---- Type translation ----

std::string base(std::string_view type) {
    // Drops everything from the first parenthesis on: "DECIMAL(10,2)" gives "decimal", and
    // "timestamp(3) with time zone" gives "timestamp". That is why has_tz searches the whole type
    // instead.
    std::string l = ascii_lower(type);
    if (auto p = l.find('('); p != std::string::npos) l.resize(p);
    return std::string(trim(l));
}

// The n of a MySQL BIT(n), 1 when no width is written, and nothing for other dialects or types.
// Callers ask this before class_of, because the width decides between a boolean, a 64-bit integer
// and a decimal.
std::optional<std::uint32_t> bit_width(Dialect d, std::string_view type) {
    if (d != Dialect::MySql || base(type) != "bit") return std::nullopt;
    return mock_data::precision_scale(ascii_lower(type)).first.value_or(1);
}

// Ranks an integer type: 0 small, 1 regular, 2 big, 3 a decimal of `digits` digits. translate_type
// and mongo_type pick the target's name by it; digits counts only with size 3.
IntSize int_size(std::string_view type, Dialect source) {
    // BIT(n) is read as the unsigned number its bits make.
    if (auto bits = bit_width(source, type)) return *bits < 64 ? IntSize{2, 20} : IntSize{3, 20};
    std::string b = base(type);
    // An unsigned type moves one size up, as its top value passes the signed range: "int unsigned"
    // reaches 4294967295 and gets size 2, "bigint unsigned" reaches 18446744073709551615, twenty
    // digits, and becomes a decimal. Read before the suffix is cut off below.
    const bool unsigned_ = b.ends_with(" unsigned");
    const std::uint8_t plus = unsigned_ ? 1 : 0;
    while (b.ends_with(" unsigned")) b.resize(b.size() - 9);
    while (b.ends_with(" identity")) b.resize(b.size() - 9);
    auto big = [&] { return unsigned_ ? IntSize{3, 20} : IntSize{2, 20}; };
    // SQLite integers hold up to 64 bits whatever the declared name says, so even a "tinyint" is
    // taken as big.
    if (source == Dialect::Sqlite) return big();
    if (b == "tinyint" || b == "smallint" || b == "int2" || b == "smallserial") return {std::uint8_t(0 + plus), 20};
    if (b == "int" || b == "int4" || b == "integer" || b == "serial" || b == "serial4" || b == "mediumint")
        return {std::uint8_t(1 + plus), 20};
    if (b == "number" || b == "numeric" || b == "decimal") {
        auto p = mock_data::precision_scale(ascii_lower(type)).first;
        // Snowflake's INTEGER is itself NUMBER(38,0), so a precision of 38 is read there as a
        // plain integer, as is a type with no precision.
        if (!p || (source == Dialect::Snowflake && *p == 38)) return big();
        // Four digits end at 9999, inside 16 bits, and nine at 999999999, inside 32; a fifth or
        // tenth digit could pass the limit and needs the next size.
        if (*p <= 4) return {std::uint8_t(0 + plus), 20};
        if (*p <= 9) return {std::uint8_t(1 + plus), 20};
        if (*p <= 19) return big();
        return {3, *p};
    }
    return big();
}

bool is_float(std::string_view type) {
    std::string b = base(type);
    return b == "real" || b == "float" || b == "float4" || b == "float8" || b == "double" || b == "binary_float" ||
           b == "binary_double" || b == "double precision";
}

// REAL is 4 bytes on PostgreSQL, DuckDB and SQL Server; SQLite's, MySQL's,
// Snowflake's and Oracle's REAL is a double.
bool is_single(std::string_view type, Dialect source) {
    std::string b = base(type);
    if (b == "real")
        return source != Dialect::Sqlite && source != Dialect::MySql && source != Dialect::Snowflake &&
               source != Dialect::Oracle;
    return b == "binary_float" || b == "float4";
}

bool has_tz(std::string_view type) {
    std::string l = ascii_lower(type);
    // PostgreSQL names its plain types "... without time zone".
    return (l.contains("time zone") && !l.contains("without time zone")) || l.starts_with("timestamptz") || l.starts_with("timetz") ||
           l.starts_with("datetimeoffset") || l.starts_with("timestamp_tz") || l.starts_with("timestamp_ltz");
}

// Builds the target's exact decimal type, cutting numbers that pass the limits coded here:
// numeric(70,40) becomes DECIMAL(65,30) on MySQL. A missing scale counts as 0. translate_type also
// sends money and integers wider than 64 bits here.
std::string decimal_type(Dialect target, std::optional<std::uint32_t> precision, std::optional<std::uint32_t> scale) {
    std::uint32_t s = scale.value_or(0);
    switch (target) {
    case Dialect::Postgres:
    case Dialect::Mongo:
        return precision ? fill("numeric({},{})", *precision, s) : "numeric";
    // SQLite keeps a number as a 64-bit integer or a double: decimals of
    // any width, as import does, are kept as their text.
    case Dialect::Sqlite:
        return precision ? mock_data::sqlite_decimal_type(*precision, s, fill("NUMERIC({},{})", *precision, s))
                         : "TEXT";
    case Dialect::Snowflake:
        return precision ? fill("NUMBER({},{})", std::min(*precision, 38u), s) : "NUMBER(38,10)";
    case Dialect::MySql:
        return precision ? fill("DECIMAL({},{})", std::min(*precision, 65u), std::min(s, 30u))
                         : "DECIMAL(65,30)";
    case Dialect::Oracle: return precision ? fill("NUMBER({},{})", std::min(*precision, 38u), s) : "NUMBER";
    case Dialect::MsSql:
        return precision ? fill("decimal({},{})", std::min(*precision, 38u), std::min(s, 38u))
                         : "decimal(38,10)";
    case Dialect::Odbc:
    case Dialect::DuckDb:
        return precision ? fill("DECIMAL({},{})", std::min(*precision, 38u), std::min(s, 38u))
                         : "DECIMAL(38,10)";
    }
    return "numeric";
}

// Removes a trailing " identity" in any letter case and keeps the rest as written: "INT IDENTITY"
// gives "INT". Nine is the length of that suffix with its space.
std::string strip_identity(std::string_view type) {
    std::string_view t = trim(type);
    if (t.size() > 9 && iequals_ascii(t.substr(t.size() - 9), " identity")) return std::string(trim_end(t.substr(0, t.size() - 9)));
    return std::string(t);
}

namespace {

std::string mongo_type(std::string_view type, Dialect source) {
    std::string b = base(type);
    // On SQL Server, timestamp is another name for rowversion, a binary counter and no point in
    // time. It must be settled by dialect before class_of, which sees only the name.
    if (source == Dialect::MsSql && (b == "timestamp" || b == "rowversion")) return "binData";
    if (source == Dialect::Oracle && b == "date") return "date";
    if (auto bits = bit_width(source, type)) return *bits == 1 ? "bool" : *bits < 64 ? "long" : "decimal";
    switch (mock_data::class_of(type)) {
    case Class::Integer: {
        auto s = int_size(type, source).size;
        return s <= 1 ? "int" : s == 2 ? "long" : "decimal";
    }
    case Class::OtherNumber: return is_float(type) ? "double" : "decimal";
    case Class::Boolean: return "bool";
    case Class::Date:
    case Class::DateTime: return "date";
    case Class::Json: return "object";
    case Class::Binary: return "binData";
    default: return "string";
    }
}

// Uses a sized type while the length is within the limit coded here, and the large-object type
// beyond it or without a length: 3000 bytes give VARBINARY(3000) on MySQL but BLOB on Oracle.
std::string binary_type(Dialect target, std::optional<std::uint64_t> len) {
    switch (target) {
    case Dialect::Postgres:
    case Dialect::Mongo: return "bytea";
    case Dialect::Sqlite: return "BLOB";
    case Dialect::Snowflake: return "BINARY";
    case Dialect::MySql: return len && *len < 65536 ? fill("VARBINARY({})", *len) : "LONGBLOB";
    case Dialect::Oracle: return len && *len <= 2000 ? fill("RAW({})", *len) : "BLOB";
    case Dialect::MsSql: return len && *len <= 8000 ? fill("varbinary({})", *len) : "varbinary(max)";
    case Dialect::Odbc: return len ? fill("VARBINARY({})", *len) : "BLOB";
    case Dialect::DuckDb: return "BLOB";
    }
    return "bytea";
}

// Tries fixed width, then variable width, then unbounded text. A length too large for one form
// falls to the next, so a fixed 300 on MySQL becomes VARCHAR(300) and an unkeyed 20000 becomes
// LONGTEXT. `keyed` matters only in the last form: MySQL, Oracle and SQL Server can't use their
// large text types whole in a key, so a bounded type replaces them.
std::string text_type(Dialect target, std::optional<std::uint64_t> len, bool fixed, bool keyed) {
    // Limits of the fixed and variable forms; nullopt: no limit.
    std::optional<std::uint64_t> fixed_max, var_max;
    switch (target) {
    case Dialect::MySql: fixed_max = 255, var_max = 16383; break;
    case Dialect::Oracle: fixed_max = 2000, var_max = 4000; break;
    case Dialect::MsSql: fixed_max = 4000, var_max = 4000; break;
    default: break;
    }
    if (len && fixed && (!fixed_max || *len <= *fixed_max)) {
        switch (target) {
        case Dialect::Postgres:
        case Dialect::Mongo: return fill("char({})", *len);
        case Dialect::Sqlite: return "TEXT";
        case Dialect::Snowflake: return fill("VARCHAR({})", *len);
        case Dialect::MySql: return fill("CHAR({})", *len);
        case Dialect::Oracle: return fill("CHAR({} CHAR)", *len);
        case Dialect::MsSql: return fill("nchar({})", *len);
        case Dialect::Odbc: return fill("VARCHAR({})", *len);
        case Dialect::DuckDb: return "VARCHAR";
        }
    }
    if (len && var_max && *len > *var_max) len.reset();
    if (len) {
        switch (target) {
        case Dialect::Postgres:
        case Dialect::Mongo: return fill("varchar({})", *len);
        case Dialect::Sqlite: return "TEXT";
        case Dialect::Snowflake:
        case Dialect::MySql:
        case Dialect::Odbc: return fill("VARCHAR({})", *len);
        case Dialect::Oracle: return fill("VARCHAR2({} CHAR)", *len);
        case Dialect::MsSql: return fill("nvarchar({})", *len);
        case Dialect::DuckDb: return "VARCHAR";
        }
    }
    switch (target) {
    case Dialect::Postgres:
    case Dialect::Mongo: return "text";
    case Dialect::Sqlite: return "TEXT";
    case Dialect::Snowflake:
    case Dialect::DuckDb: return "VARCHAR";
    case Dialect::MySql: return keyed ? "VARCHAR(255)" : "LONGTEXT";
    case Dialect::Oracle: return keyed ? "VARCHAR2(1000 CHAR)" : "CLOB";
    case Dialect::MsSql: return keyed ? "nvarchar(450)" : "nvarchar(max)";
    case Dialect::Odbc: return keyed ? "VARCHAR(255)" : "VARCHAR(4000)";
    }
    return "text";
}

// MySQL's DATETIME and TIME keep as many digits of a second as the source's
// type holds, up to the 6 they can; 6 where the source doesn't say.
unsigned mysql_fraction(std::optional<std::uint32_t> source_digits) {
    return std::min(source_digits.value_or(6), 6u);
}

// One row of the fixed choices: PostgreSQL (and ODBC), SQLite, Snowflake,
// MySQL, Oracle, SQL Server, DuckDB.
using Row = std::array<std::string_view, 7>;

// The indexes must match the column order of Row. ODBC shares PostgreSQL's column; a MongoDB
// target has already left translate_type through mongo_type.
std::string_view pick(const Row& row, Dialect target) {
    switch (target) {
    case Dialect::Postgres:
    case Dialect::Odbc:
    case Dialect::Mongo: return row[0];
    case Dialect::Sqlite: return row[1];
    case Dialect::Snowflake: return row[2];
    case Dialect::MySql: return row[3];
    case Dialect::Oracle: return row[4];
    case Dialect::MsSql: return row[5];
    case Dialect::DuckDb: return row[6];
    }
    return row[0];
}

}  // namespace

// A MongoDB target leaves at once, a MongoDB source is first recast as PostgreSQL, and equal
// dialects return the type unchanged. Otherwise the class from read_class selects a row of names,
// or one of decimal_type, binary_type and text_type where a length or precision counts. A class of
// Other ends as unbounded text.
std::string translate_type(std::string_view type_in, Dialect source_in, Dialect target, bool keyed) {
    if (target == Dialect::Mongo) return mongo_type(type_in, source_in);
    auto [type, source] = as_sql(type_in, source_in);
    if (source == target) return std::string(trim(type));
    const std::string lower = ascii_lower(type);
    const std::string b = base(type);
    auto [precision, scale] = mock_data::precision_scale(lower);
    Class cls = read_class(source, type);
    const bool tz = has_tz(type);
    switch (cls) {
    case Class::Integer: {
        static constexpr Row small{"smallint", "INTEGER", "NUMBER(38,0)", "SMALLINT", "NUMBER(5)", "smallint", "SMALLINT"};
        static constexpr Row regular{"integer", "INTEGER", "NUMBER(38,0)", "INT", "NUMBER(10)", "int", "INTEGER"};
        static constexpr Row big{"bigint", "INTEGER", "NUMBER(38,0)", "BIGINT", "NUMBER(19)", "bigint", "BIGINT"};
        auto size = int_size(type, source);
        // MySQL's "bigint unsigned" arrives here with 20 digits, so PostgreSQL gets numeric(20,0).
        if (size.size == 3) return decimal_type(target, std::min(size.digits, 38u), 0u);
        return std::string(pick(size.size == 0 ? small : size.size == 1 ? regular : big, target));
    }
    case Class::OtherNumber: {
        static constexpr Row single{"real", "REAL", "FLOAT", "FLOAT", "BINARY_FLOAT", "real", "REAL"};
        static constexpr Row dbl{"double precision", "REAL", "FLOAT", "DOUBLE", "BINARY_DOUBLE", "float", "DOUBLE"};
        if (is_float(type)) return std::string(pick(is_single(type, source) ? single : dbl, target));
        // A money type names no precision, so its 19 digits with 4 decimals are supplied here.
        if (b.contains("money")) return decimal_type(target, 19u, 4u);
        return decimal_type(target, precision, scale);
    }
    case Class::Boolean: {
        static constexpr Row row{"boolean", "BOOLEAN", "BOOLEAN", "BOOLEAN", "NUMBER(1)", "bit", "BOOLEAN"};
        return std::string(pick(row, target));
    }
    case Class::Date: {
        static constexpr Row row{"date", "DATE", "DATE", "DATE", "DATE", "date", "DATE"};
        return std::string(pick(row, target));
    }
    case Class::DateTime: {
        static constexpr Row plain{"timestamp", "DATETIME", "TIMESTAMP_NTZ", "DATETIME(6)", "TIMESTAMP", "datetime2",
                                   "TIMESTAMP"};
        static constexpr Row zoned{"timestamp with time zone", "DATETIME", "TIMESTAMP_TZ", "DATETIME(6)",
                                   "TIMESTAMP WITH TIME ZONE", "datetimeoffset", "TIMESTAMPTZ"};
        // Built rather than picked from the row, to carry the source's digits: timestamp(3) keeps
        // 3, and a type without a number gets 6.
        if (target == Dialect::MySql) return db::mysql::datetime_type(mysql_fraction(precision));
        return std::string(pick(tz ? zoned : plain, target));
    }
    case Class::Time: {
        // Oracle has no type for a time of day alone, so the value is kept there as text.
        static constexpr Row plain{"time", "TIME", "TIME", "TIME(6)", "VARCHAR2(32)", "time", "TIME"};
        static constexpr Row zoned{"time with time zone", "TIME", "TIME", "TIME(6)", "VARCHAR2(32)", "time", "TIME"};
        if (target == Dialect::MySql) return db::mysql::time_type(mysql_fraction(precision));
        return std::string(pick(tz ? zoned : plain, target));
    }
    case Class::Uuid: {
        static constexpr Row row{"uuid", "TEXT", "VARCHAR(36)", "CHAR(36)", "VARCHAR2(36)", "uniqueidentifier", "UUID"};
        return std::string(pick(row, target));
    }
    case Class::Json: {
        static constexpr Row row{"jsonb", "TEXT", "VARCHAR", "JSON", "CLOB", "nvarchar(max)", "JSON"};
        if ((target == Dialect::Postgres || target == Dialect::Odbc) && b == "json") return "json";
        return std::string(pick(row, target));
    }
    case Class::Binary: {
        std::optional<std::uint64_t> len;
        // The number in parentheses is a byte length here. "max" sets no bound, so len stays empty
        // and binary_type picks the large form.
        if (precision && !lower.contains("max")) len = *precision;
        return binary_type(target, len);
    }
    case Class::Text:
        return text_type(target, mock_data::max_len(type),
                         b == "char" || b == "nchar" || b == "bpchar" || b == "character", keyed);
    case Class::Other: break;
    }
    return text_type(target, std::nullopt, false, keyed);
}

// Oracle and Snowflake fold unquoted names to upper case, the others here don't. Only a name
// wholly in the source's usual case is changed: "orders" becomes "ORDERS" on Oracle, while
// "OrderId" has a case of its own and stays. Between two engines of the same kind nothing changes.
std::string fold_name(std::string_view name, Dialect source, Dialect target) {
    auto upper_folding = [](Dialect d) { return d == Dialect::Oracle || d == Dialect::Snowflake; };
    if (upper_folding(target) && !upper_folding(source)) {
        if (complete::lower_utf8(name) == name) return complete::upper_utf8(name);
    } else if (upper_folding(source) && !upper_folding(target)) {
        if (complete::upper_utf8(name) == name) return complete::lower_utf8(name);
    }
    return std::string(name);
}

// Picks one column type for a field sampled with several, such as "int|null|long". Empty parts,
// null and undefined are dropped, as they say nothing about the type. A single kind maps directly;
// several need a type that takes them all, here bigint, and a mix without one becomes text.
std::string pg_type_of_field(std::string_view sampled) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The <= lets an empty part after a trailing bar be read too; the last pass sets start to size
    // + 1, which ends the loop.
    while (start <= sampled.size()) {
        auto bar = sampled.find('|', start);
        if (bar == std::string_view::npos) bar = sampled.size();
        std::string_view p = trim(sampled.substr(start, bar - start));
        if (!p.empty() && p != "null" && p != "undefined") parts.emplace_back(p);
        start = bar + 1;
    }
    // unique removes only equal neighbours, so the sort has to come first.
    std::ranges::sort(parts);
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    if (parts.empty()) return "text";
    if (parts.size() == 1) {
        const std::string& p = parts[0];
        if (p == "int") return "integer";
        if (p == "long") return "bigint";
        if (p == "double") return "double precision";
        if (p == "decimal") return "numeric";
        if (p == "bool") return "boolean";
        if (p == "date" || p == "timestamp") return "timestamp with time zone";
        if (p == "array" || p == "object") return "jsonb";
        if (p == "binData") return "bytea";
        if (p == "objectId") return "varchar(24)";
        return "text";
    }
    auto all_in = [&](std::initializer_list<std::string_view> names) {
        return std::ranges::all_of(parts, [&](const std::string& p) { return std::ranges::find(names, p) != names.end(); });
    };
    // The order matters: each numeric test accepts what the one before did and more, so the
    // narrowest type wins. "int|double" fails here and gives double precision; with decimal added
    // it gives numeric.
    if (all_in({"int", "long"})) return "bigint";
    if (all_in({"int", "long", "double"})) return "double precision";
    if (all_in({"int", "long", "double", "decimal"})) return "numeric";
    if (all_in({"array", "object"})) return "jsonb";
    if (all_in({"date", "timestamp"})) return "timestamp with time zone";
    return "text";
}

// ---- Reading values and writing literals ----

Class read_class(Dialect source, std::string_view type) {
    // Corrects class_of where one name means different things: SQL Server's timestamp is bytes,
    // Oracle's DATE also holds a time of day, and MySQL's BIT is a boolean at width 1 and a number
    // above it. With class_of alone, translate_type would turn an Oracle DATE into a plain date
    // and lose its time.
    std::string b = base(type);
    if (source == Dialect::MsSql && (b == "rowversion" || b == "timestamp")) return Class::Binary;
    if (source == Dialect::Oracle && b == "date") return Class::DateTime;
    if (auto bits = bit_width(source, type)) return *bits == 1 ? Class::Boolean : Class::Integer;
    return mock_data::class_of(type);
}

// Builds the SELECT expression for one column so that its value arrives as text literal_typed can
// write back: MySQL BIT as a number, 4-byte floats widened to doubles, binary as hex digits. Any
// other column is read by its identifier alone.
std::string read_expr(Dialect source, std::string_view name, std::string_view type) {
    std::string q = mock_data::ident(source, name);
    std::string b = base(type);
    const bool binary = mock_data::class_of(type) == Class::Binary ||
                        (source == Dialect::MsSql && (b == "rowversion" || b == "timestamp"));
    // A 4-byte float is read as the double it widens to exactly: its own
    // text is cut to 6 digits on MySQL and MariaDB, and its shortest text
    // elsewhere is another number once a double holds it.
    const auto p = mock_data::precision_scale(ascii_lower(type)).first;
    // A bare FLOAT is 4 bytes on DuckDB, and on MySQL when its precision is missing or at most 24;
    // a MySQL FLOAT(30) is already a double.
    const bool single = is_single(type, source) ||
                        (b == "float" && (source == Dialect::DuckDb || (source == Dialect::MySql && (!p || *p <= 24))));
    // BIT(n) as the number its bits make: its text is the raw bytes.
    if (bit_width(source, type)) return fill("CAST({} AS UNSIGNED)", q);
    if (single) {
        switch (source) {
        case Dialect::Postgres: return fill("CAST({} AS double precision)", q);
        case Dialect::MySql:
        case Dialect::DuckDb: return fill("CAST({} AS DOUBLE)", q);
        case Dialect::MsSql: return fill("CAST({} AS float)", q);
        case Dialect::Oracle: return fill("TO_BINARY_DOUBLE({})", q);
        default: break;
        }
    }
    if (!binary) return q;
    // The conversions yield hex digits without a 0x prefix (style 2 does that on SQL Server),
    // because literal_typed rejects a binary value that holds any other character.
    switch (source) {
    case Dialect::Postgres: return fill("encode({}, 'hex')", q);
    case Dialect::Snowflake: return fill("TO_VARCHAR({}, 'HEX')", q);
    case Dialect::Oracle:
        return b == "blob" ? fill("RAWTOHEX(DBMS_LOB.SUBSTR({}, 2000, 1))", q) : fill("RAWTOHEX({})", q);
    case Dialect::MsSql: return fill("CONVERT(varchar(max), {}, 2)", q);
    // SQLite's hex() gives '' for NULL, which would come back as an empty blob.
    case Dialect::Sqlite: return fill("CASE WHEN {} IS NULL THEN NULL ELSE hex({}) END", q, q);
    case Dialect::MySql:
    case Dialect::DuckDb: return fill("hex({})", q);
    case Dialect::Odbc:
    case Dialect::Mongo: return q;
    }
    return q;
}

// Takes the listed spellings in any letter case, with spaces around them. Other text gives nothing
// and the caller decides: literal_typed makes it an error for a boolean target but goes on with
// the text for a numeric one.
std::optional<bool> boolean_word(std::string_view value) {
    std::string l = ascii_lower(trim(value));
    for (std::string_view t : {"1", "t", "y", "on", "yes", "true"})
        if (l == t) return true;
    for (std::string_view f : {"0", "f", "n", "no", "off", "false"})
        if (l == f) return false;
    return std::nullopt;
}

// The first 40 characters (not bytes) of a value, for a message.
std::string clip40(std::string_view s) {
    std::size_t i = 0, chars = 0;
    // Each pass steps over one lead byte and then its continuation bytes, those of the form
    // 10xxxxxx, so the cut never splits a UTF-8 character.
    while (i < s.size() && chars < 40) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return std::string(s.substr(0, i));
}

namespace {

bool hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Digits and colons with at most one fraction: "10:20:30.5".
bool time_shaped(std::string_view t) {
    // Checks the characters only, not their ranges. The first must be a digit, so an empty time or
    // one starting with a colon fails.
    if (t.empty() || !is_digit(t[0])) return false;
    auto dot = t.find('.');
    std::string_view whole = t.substr(0, dot);
    if (!std::ranges::all_of(whole, [](char c) { return is_digit(c) || c == ':'; })) return false;
    if (dot == std::string_view::npos) return true;
    return all_digits(t.substr(dot + 1));
}

bool date_shaped(std::string_view d) {
    return d.size() == 10 && all_digits(d.substr(0, 4)) && d[4] == '-' && all_digits(d.substr(5, 2)) && d[7] == '-' &&
           all_digits(d.substr(8, 2));
}

std::string not_binary(std::string_view value) { return fill("\u201c{}\u201d isn't binary data", clip40(value)); }
std::string not_boolean(std::string_view value) { return fill("\u201c{}\u201d isn't true or false", clip40(value)); }

// A plain number's exact decimal value: its significant digits (no leading
// or trailing zeros) and how many of them stand before the point.
struct Digits {
    bool negative = false;
    std::string significant;
    // Where the decimal point stands, counted from the first significant digit: "12.50" is 125
    // with point 2, "1200" is 12 with point 4, and "0.005" is 5 with point -2.
    std::int64_t point = 0;

    std::int64_t whole() const { return significant.empty() ? 0 : std::max<std::int64_t>(point, 0); }
    std::int64_t fraction() const {
        return std::max<std::int64_t>(static_cast<std::int64_t>(significant.size()) - point, 0);
    }
};

// Reads a sign, digits with at most one point, and an exponent; any other text, such as NaN or
// trailing letters, gives nothing. No floating-point type is involved, so a value of any length
// keeps its digits. "1.5e3" collects 15 with one digit before the point, and the exponent moves
// the point to 4.
std::optional<Digits> digits_of(std::string_view t) {
    Digits d;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) d.negative = t[i++] == '-';
    std::string all;
    std::int64_t before = 0;
    bool dot = false;
    for (; i < t.size() && (is_digit(t[i]) || (t[i] == '.' && !dot)); ++i) {
        if (t[i] == '.') dot = true;
        else {
            all += t[i];
            if (!dot) ++before;
        }
    }
    if (all.empty()) return std::nullopt;
    std::int64_t exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) minus = t[i++] == '-';
        if (i == t.size()) return std::nullopt;
        // The exponent stops growing once it reaches 100000, so a long run of digits can't
        // overflow it; the remaining digits are still consumed.
        for (; i < t.size() && is_digit(t[i]); ++i)
            if (exponent < 100000) exponent = exponent * 10 + (t[i] - '0');
        if (minus) exponent = -exponent;
    }
    if (i != t.size()) return std::nullopt;
    std::size_t lead = all.find_first_not_of('0');
    // With no significant digits, whole() and fraction() are both 0, so zero passes the precision
    // and scale tests. The sign of "-0" is dropped.
    if (lead == std::string::npos) return Digits{};  // zero
    std::size_t last = all.find_last_not_of('0');
    d.significant = all.substr(lead, last - lead + 1);
    d.point = before - static_cast<std::int64_t>(lead) + exponent;
    return d;
}

// A whole number within a signed 64-bit integer.
bool fits_int64(const Digits& d) {
    if (d.fraction() > 0) return false;
    if (d.whole() < 19) return true;
    if (d.whole() > 19) return false;
    // Trailing zeros were stripped, so they are put back to reach 19 digits; at equal length,
    // comparing the strings compares the numbers. Without a fraction there are at most 19
    // significant digits here, so the count can't go below zero.
    std::string padded = d.significant + std::string(19 - d.significant.size(), '0');
    return padded <= (d.negative ? "9223372036854775808" : "9223372036854775807");
}

// SQLite keeps a number as a 64-bit integer, or else as a double, which
// holds 15 significant digits.
bool sqlite_holds(const Digits& d) { return fits_int64(d) || d.significant.size() <= 15; }

// Precision and scale a decimal type without them has on the target;
// nothing where the type holds any number of digits.
std::optional<std::pair<std::uint32_t, std::uint32_t>> default_decimal(Dialect target) {
    switch (target) {
    case Dialect::MySql: return std::pair{10u, 0u};
    case Dialect::MsSql: return std::pair{18u, 0u};
    case Dialect::DuckDb: return std::pair{18u, 3u};
    case Dialect::Snowflake: return std::pair{38u, 0u};
    default: return std::nullopt;
    }
}

}  // namespace

namespace {

// Digits of a second a time text carries, trailing zeros not counted.
std::size_t fraction_digits(std::string_view time) {
    // Counts only the digits right after the point, so a zone behind them doesn't matter:
    // "10:20:30.500+02" gives "500", then "5", and the result is 1.
    auto dot = time.find('.');
    if (dot == std::string_view::npos) return 0;
    std::string_view f = time.substr(dot + 1);
    f = f.substr(0, std::min(f.size(), static_cast<std::size_t>(std::ranges::find_if_not(f, is_digit) - f.begin())));
    while (!f.empty() && f.back() == '0') f.remove_suffix(1);
    return f.size();
}

// A MySQL DATETIME(n), TIMESTAMP(n) or TIME(n) rounds away the digits of a
// second past its n (none without one).
std::optional<std::string> fraction_lost(std::string_view target_type, std::string_view time, std::string_view value) {
    // Gives a message when digits would be lost, else nothing; types other than these three aren't
    // checked. "10:20:30.1234" carries 4 digits and is refused for datetime(3), while
    // "10:20:30.1200" needs only 2 and passes.
    const std::string_view type = trim(target_type);
    if (type.empty()) return std::nullopt;
    const std::string b = base(type);
    if (b != "datetime" && b != "timestamp" && b != "time") return std::nullopt;
    const std::uint32_t keeps = mock_data::precision_scale(ascii_lower(type)).first.value_or(0);
    if (fraction_digits(time) <= keeps) return std::nullopt;
    return fill("\u201c{}\u201d has more digits of a second than {} keeps; give the column a type that holds them",
                clip40(trim(value)), type);
}

}  // namespace

// Returns a message when this check finds that the column can't hold the number exactly;
// literal_typed and cell_typed pass it on as their error. Floats are left out, since rounding is
// in their nature, and text that digits_of can't read isn't judged.
std::optional<std::string> inexact_number(Dialect target, std::string_view target_type, std::string_view number) {
    const std::string_view type = trim(target_type);
    if (type.empty() || is_float(type)) return std::nullopt;
    const auto d = digits_of(trim(number));
    if (!d) return std::nullopt;
    const std::string b = base(type);
    const Class cls = mock_data::class_of(type);
    bool holds = true;
    if (target == Dialect::Sqlite) {
        // SQLite is judged by how it stores numbers, not by the declared precision, and only for
        // the numeric classes.
        if (cls == Class::Integer || cls == Class::OtherNumber) holds = sqlite_holds(*d);
    } else if (b == "numeric" || b == "decimal" || b == "dec" || b == "number") {
        auto [p, s] = mock_data::precision_scale(ascii_lower(type));
        std::optional<std::pair<std::uint32_t, std::uint32_t>> ps;
        // A precision without a scale means scale 0. With neither, the engine's default applies:
        // "12.5" into a bare DECIMAL on MySQL is held to (10,0) and refused, while PostgreSQL has
        // no default and takes it.
        if (p) ps = std::pair{*p, s.value_or(0)};
        else if (b != "number") ps = default_decimal(target);
        if (ps) {
            const auto [precision, scale] = *ps;
            // Both sides of the point are tested: decimal(5,2) leaves 5 - 2 = 3 digits before it,
            // so 123.45 fits, 1234.5 fails on its 4 whole digits and 1.234 on its 3 decimals.
            holds = d->fraction() <= scale && d->whole() <= static_cast<std::int64_t>(precision) - scale;
        } else if (target == Dialect::Oracle) {
            holds = d->significant.size() <= 38;
        }
    } else if (cls == Class::Integer) {
        // The engines round a fraction away when it goes into a whole number.
        holds = d->fraction() == 0;
    }
    if (holds) return std::nullopt;
    return fill("\u201c{}\u201d can't be stored exactly as {}; give the column a type that holds it",
                clip40(trim(number)), type);
}

// Oracle limits a string literal to 4000 bytes by default, and 1000 characters of at most 4 bytes
// stay within that. Longer text becomes TO_CLOB pieces joined with ||: 2500 characters give pieces
// of 1000, 1000 and 500.
std::string text_literal(Dialect d, std::string_view text) {
    if (d != Dialect::Oracle) return d.string_literal(text);
    // Cut at character boundaries: a piece never splits a UTF-8 sequence.
    std::vector<std::string_view> pieces;
    std::size_t i = 0, start = 0, chars = 0;
    while (i < text.size()) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        if (++chars == 1000) {
            pieces.push_back(text.substr(start, i - start));
            start = i, chars = 0;
        }
    }
    // Adds what is left after the last full piece. With exactly 1000 characters chars is 0 again,
    // so no empty piece follows and the text stays a plain literal.
    if (chars > 0) pieces.push_back(text.substr(start));
    if (pieces.size() <= 1) return d.string_literal(text);
    std::string out;
    for (auto p : pieces) {
        if (!out.empty()) out += " || ";
        out += fill("TO_CLOB({})", d.string_literal(p));
    }
    return out;
}

// Only the date is required: "2024-05-01" gets time 00:00:00 and no zone,
// "2024-05-01T10:20:30+0530" gets zone "+05:30", and a trailing Z reads as "+00:00". For text of
// another shape nothing comes back; literal_typed then quotes the value whole.
std::optional<Split> split_timestamp(std::string_view value) {
    std::string_view v = trim(value);
    if (v.size() < 10 || !date_shaped(v.substr(0, 10))) return std::nullopt;
    Split s{std::string(v.substr(0, 10)), "00:00:00", std::nullopt};
    std::string_view rest = v.substr(10);
    while (!rest.empty() && (rest[0] == 'T' || rest[0] == ' ')) rest.remove_prefix(1);
    if (rest.empty()) return s;
    if (rest.ends_with('Z')) {
        s.time = std::string(trim(rest.substr(0, rest.size() - 1)));
        s.zone = "+00:00";
    } else {
        while (rest.ends_with(" UTC")) rest.remove_suffix(4);
        auto sign = rest.find_last_of("+-");
        // A zone follows at least HH:MM, five characters. An earlier + or - stays in the time, and
        // time_shaped then rejects the text.
        if (sign != std::string_view::npos && sign >= 5) {
            std::string_view z = trim(rest.substr(sign + 1));
            std::string_view hours, minutes = "00";
            if (auto colon = z.find(':'); colon != std::string_view::npos) {
                hours = z.substr(0, colon), minutes = z.substr(colon + 1);
            } else if (z.size() == 4) {
                hours = z.substr(0, 2), minutes = z.substr(2);
            } else {
                hours = z;
            }
            if (!all_digits(hours) || !all_digits(minutes)) return std::nullopt;
            s.time = std::string(trim(rest.substr(0, sign)));
            s.zone = fill("{}{}:{}", rest[sign], hours, minutes);
        } else {
            s.time = std::string(rest);
        }
    }
    // The pieces go into SQL unquoted: anything but a plain time is no split.
    if (!time_shaped(s.time)) return std::nullopt;
    return s;
}

bool plain_number(std::string_view text) { return reads_as_finite(text); }

// Shifts a split time to UTC, which can change the date: 2024-01-01 01:30 at +02:00 becomes
// 2023-12-31 23:30:00. The zone must be six characters like "+02:00", since the offset is read at
// fixed positions; without one nothing comes back.
std::optional<Split> in_utc(const Split& s) {
    if (!s.zone || s.zone->size() != 6) return std::nullopt;
    auto num = [](std::string_view t) {
        std::int64_t v = 0;
        for (char c : t) v = v * 10 + (c - '0');
        return v;
    };
    const std::string_view t = s.time;
    const std::size_t dot = t.find('.');
    const std::string_view clock = t.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : t.substr(dot);
    std::int64_t parts[3] = {0, 0, 0};
    std::size_t n = 0;
    // Reads up to three pieces between colons and counts them in n. The last piece leaves through
    // the break, which skips the loop's own ++n, hence the one inside.
    for (std::size_t at = 0; at <= clock.size() && n < 3; ++n) {
        std::size_t colon = clock.find(':', at);
        if (colon == std::string_view::npos) colon = clock.size();
        std::string_view piece = clock.substr(at, colon - at);
        if (piece.empty() || piece.size() > 2) return std::nullopt;
        parts[n] = num(piece);
        at = colon + 1;
        if (colon == clock.size()) {
            ++n;
            break;
        }
    }
    if (n < 2) return std::nullopt;
    const std::string_view z = *s.zone;
    // Says how far local time is ahead of UTC, so it is subtracted below: "+02:00" is 7200
    // seconds, "-03:30" is -12600.
    const std::int64_t offset = (z[0] == '-' ? -1 : 1) * (num(z.substr(1, 2)) * 3600 + num(z.substr(4, 2)) * 60);
    const std::string_view d = s.date;
    std::int64_t seconds = civil::days_from_civil(num(d.substr(0, 4)), num(d.substr(5, 2)), num(d.substr(8, 2))) * 86400 +
                           parts[0] * 3600 + parts[1] * 60 + parts[2] - offset;
    // Rounds down rather than toward zero, so a negative count lands on the right day: -1 second
    // gives day -1, and the next line leaves 86399 seconds, 23:59:59.
    std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    seconds -= days * 86400;
    const civil::Civil c = civil::civil_from_days(days);
    char date[32], time[16];
    std::snprintf(date, sizeof date, "%04lld-%02lld-%02lld", static_cast<long long>(c.year),
                  static_cast<long long>(c.month), static_cast<long long>(c.day));
    std::snprintf(time, sizeof time, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    // The offset is whole minutes, so the fraction of a second passes through untouched.
    return Split{date, std::string(time) + std::string(fraction), std::string("+00:00")};
}

// Targets for which utc_text shifts a zoned value bound for a type without a zone. literal_typed
// does MySQL's shift in its own branch instead, after testing the fraction.
bool zones_to_utc(Dialect target) {
    return target == Dialect::Postgres || target == Dialect::DuckDb || target == Dialect::MySql ||
           target == Dialect::Snowflake;
}

// Gives nothing when no shift applies: the column isn't a date-time, its type keeps the zone, the
// target isn't in zones_to_utc, or the value has no zone. "2024-05-01 10:00:00+02:00" gives
// "2024-05-01 08:00:00", with the zone left off.
std::optional<std::string> utc_text(Dialect target, Class target_class, std::string_view target_type,
                                    std::string_view value) {
    if (target_class != Class::DateTime || has_tz(target_type) || !zones_to_utc(target)) return std::nullopt;
    const auto s = split_timestamp(value);
    if (!s || !s->zone) return std::nullopt;
    const auto utc = in_utc(*s);
    if (!utc) return std::nullopt;
    return utc->date + " " + utc->time;
}

// Writes one value as an SQL literal, or returns a message when a check finds it unreadable or not
// exactly storable. A binary source is handled first, as its value is the hex text made by
// read_expr; after that the target class decides. Numbers and dates that aren't recognised are
// quoted as text.
Literal literal_typed(Dialect target, Class target_class, std::string_view target_type, std::string_view value,
                      Class source_class) {
    if (source_class == Class::Binary) {
        // The digits go between quotes or after 0x as they are, so anything but hex must stop
        // here.
        if (!std::ranges::all_of(value, hex_digit)) return std::unexpected(not_binary(value));
        if (target_class != Class::Binary) return target.string_literal(value);
        switch (target) {
        case Dialect::Postgres: return fill("decode('{}', 'hex')", value);
        case Dialect::Snowflake: return fill("TO_BINARY('{}', 'HEX')", value);
        case Dialect::Oracle: return fill("HEXTORAW('{}')", value);
        case Dialect::MsSql: return fill("0x{}", value);
        case Dialect::DuckDb: return fill("from_hex('{}')", value);
        case Dialect::Sqlite:
        case Dialect::MySql:
        case Dialect::Odbc:
        case Dialect::Mongo: return fill("X'{}'", value);
        }
    }
    switch (target_class) {
    case Class::Integer:
    case Class::OtherNumber: {
        std::string text(trim(value));
        // A boolean source may spell its values as words, so "t" becomes 1 and "f" becomes 0
        // before the number test.
        if (source_class == Class::Boolean)
            if (auto b = boolean_word(value)) text = *b ? "1" : "0";
        // Only a finite number goes in bare; "NaN" or other text is quoted, for the engine to
        // accept or refuse.
        if (!plain_number(text)) return target.string_literal(text);
        if (auto why = inexact_number(target, target_type, text)) return std::unexpected(std::move(*why));
        return text;
    }
    case Class::Boolean: {
        auto b = boolean_word(value);
        if (!b) return std::unexpected(not_boolean(value));
        return mock_data::Value{mock_data::Value::Bool{*b}}.sql(target);
    }
    case Class::Date:
    case Class::DateTime: {
        // A type without a zone would drop it, moving the instant.
        if (target != Dialect::MySql)
            if (auto utc = utc_text(target, target_class, target_type, value)) return target.string_literal(*utc);
        // The other engines convert the quoted text themselves.
        if (target != Dialect::MySql && target != Dialect::Oracle && target != Dialect::MsSql)
            return target.string_literal(value);
        auto s = split_timestamp(value);
        if (!s) return target.string_literal(value);
        std::string zone = has_tz(target_type) && s->zone ? *s->zone : "";
        switch (target) {
        case Dialect::MySql:
            if (target_class == Class::Date) return fill("'{}'", s->date);
            if (auto lost = fraction_lost(target_type, s->time, value)) return std::unexpected(std::move(*lost));
            // DATETIME holds no zone: a zoned time goes in as UTC, the same
            // instant whatever zone the source wrote it in.
            if (auto utc = in_utc(*s)) return fill("'{} {}'", utc->date, utc->time);
            return fill("'{} {}'", s->date, s->time);
        case Dialect::Oracle:
            // Midnight needs no time part. Any other time takes the TIMESTAMP form, because an
            // Oracle DATE also holds hours, minutes and seconds.
            if (target_class == Class::Date && s->time == "00:00:00") return fill("DATE '{}'", s->date);
            if (!zone.empty()) return fill("TIMESTAMP '{} {} {}'", s->date, s->time, zone);
            return fill("TIMESTAMP '{} {}'", s->date, s->time);
        case Dialect::MsSql: {
            if (target_class == Class::Date) return fill("'{}'", s->date);
            std::string b = base(target_type);
            std::string time = s->time;
            if (auto dot = time.find('.'); dot != std::string::npos) {
                // SQL Server's datetime takes at most 3 digits of a second from text:
                // "10:20:30.123456" becomes "10:20:30.123". smalldatetime gets none, and other
                // types keep what the value has.
                if (b == "datetime") time = fill("{}.{}", time.substr(0, dot), time.substr(dot + 1, 3));
                else if (b == "smalldatetime") time.resize(dot);
            }
            // The T form reads the same under any language or date-format setting of the session;
            // with a space, datetime could swap day and month.
            return fill("'{}T{}{}'", s->date, time, zone);
        }
        default: break;
        }
        return target.string_literal(value);
    }
    case Class::Time:
        if (target == Dialect::MySql)
            if (auto lost = fraction_lost(target_type, value, value)) return std::unexpected(std::move(*lost));
        return text_literal(target, value);
    default: return text_literal(target, value);
    }
}

// Follows literal_typed branch by branch for a target whose string literal
// is the text quoted: a quoted literal reads back as its text, a bare
// number as itself, TRUE and FALSE as booleans.
std::expected<std::optional<db::Cell>, std::string> cell_typed(Dialect target, Class target_class,
                                                               std::string_view target_type, std::string_view value,
                                                               Class source_class) {
    using Kind = db::Cell::Kind;
    using Out = std::optional<db::Cell>;
    if (source_class == Class::Binary) {
        if (!std::ranges::all_of(value, hex_digit)) return std::unexpected(not_binary(value));
        // No cell at all: the value is only the hex spelling of the bytes, and a text cell would
        // hold those letters instead.
        if (target_class == Class::Binary) return Out{};
        return Out{db::Cell{Kind::Text, value}};
    }
    switch (target_class) {
    case Class::Integer:
    case Class::OtherNumber: {
        std::string_view text = trim(value);
        if (source_class == Class::Boolean)
            if (auto b = boolean_word(value)) text = *b ? "1" : "0";
        if (!plain_number(text)) return Out{db::Cell{Kind::Text, text}};
        if (auto why = inexact_number(target, target_type, text)) return std::unexpected(std::move(*why));
        return Out{db::Cell{Kind::Number, text}};
    }
    case Class::Boolean: {
        auto b = boolean_word(value);
        if (!b) return std::unexpected(not_boolean(value));
        return Out{db::Cell{Kind::Bool, *b ? "true" : "false"}};
    }
    default: return Out{db::Cell{Kind::Text, value}};
    }
}

namespace {

// Parentheses that enclose the whole text, with a balanced inside.
bool enclosed(std::string_view t) {
    if (t.size() < 2 || t.front() != '(' || t.back() != ')') return false;
    int depth = 0;
    for (char c : t.substr(1, t.size() - 2)) {
        // A depth below zero means the first parenthesis closed early: "(a)+(b)" has the inside
        // "a)+(b", so stripping its ends would break the expression.
        if (c == '(') ++depth;
        else if (c == ')' && --depth < 0) return false;
    }
    return depth == 0;
}

}  // namespace

// Carries over a quoted literal, a number, true or false, or a known word for the current time or
// date. Any other expression gives nothing, so no SQL the target may not know is passed on.
std::optional<std::string> translate_default(std::string_view def, Dialect source, Dialect target, Class cls) {
    std::string_view t = trim(def);
    if (t.empty()) return std::nullopt;
    std::string lower = ascii_lower(t);
    // A sequence belongs to the source database, so a default that draws on one is dropped even
    // between equal dialects; this test must stay ahead of that return.
    if (lower.contains("nextval") || lower.contains("iseq$$")) return std::nullopt;
    if (source == target) return std::string(t);
    while (enclosed(t)) t = trim(t.substr(1, t.size() - 2));
    // SQL Server stores defaults in parentheses, and "((0))" is down to "0" by now. The N is
    // dropped from this copy only, so t still holds "NULL" whole for the test further down.
    std::string_view s = t;
    if (!s.empty() && s[0] == 'N') s.remove_prefix(1);
    if (!s.empty() && s[0] == '\'') {
        std::string content;
        std::size_t i = 1;
        bool closed = false;
        while (i < s.size()) {
            if (s[i] == '\'') {
                // A doubled quote is one quote of the content and doesn't end it: 'it''s' gives
                // it's.
                if (i + 1 < s.size() && s[i + 1] == '\'') {
                    content += '\'';
                    i += 2;
                    continue;
                }
                closed = true;
                ++i;
                break;
            }
            content += s[i++];
        }
        if (!closed) return std::nullopt;
        std::string_view after = trim(s.substr(i));
        // Only a PostgreSQL cast may follow the closing quote, as in 'new'::text, and it is
        // dropped. Anything else, such as 'a' || 'b', is an expression and isn't carried over.
        if (!after.empty() && !after.starts_with("::")) return std::nullopt;
        // The content passes as text and the column's class decides the form, so '5' on an integer
        // column comes out as a bare 5.
        auto lit = literal_typed(target, cls, "", content, Class::Text);
        if (!lit) return std::nullopt;
        return *lit;
    }
    std::string_view expr = t.substr(0, t.find("::"));
    std::string e = ascii_lower(trim(expr));
    if (e == "null") return std::nullopt;
    if (e == "true" || e == "false" || plain_number(e)) {
        auto lit = literal_typed(target, cls, "", e, Class::Other);
        if (!lit) return std::nullopt;
        return *lit;
    }
    static constexpr std::string_view now_words[] = {
        "now()", "sysdate", "getdate()", "systimestamp", "sysdatetime()", "localtimestamp", "localtimestamp()",
        "datetime('now')", "current_timestamp", "current_timestamp()"};
    if (std::ranges::find(now_words, e) != std::end(now_words) || e.starts_with("current_timestamp(")) {
        // The source spellings above all become the standard word, and only for a date-time
        // column; another class gets no default.
        if (cls == Class::DateTime) return "CURRENT_TIMESTAMP";
        return std::nullopt;
    }
    if (e == "curdate()" || e == "current_date") {
        // MySQL accepts this default only inside parentheses, and SQL Server has its own date
        // functions, so neither gets CURRENT_DATE.
        if (cls == Class::Date && target != Dialect::MySql && target != Dialect::MsSql) return "CURRENT_DATE";
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace copy_table
