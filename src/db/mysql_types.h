// What the data tools (import, table copy, mock data) write for MySQL and
// MariaDB, so that what a table is given is what it keeps: names always in
// backquotes, fractional seconds and long text sized from the values, new
// tables in utf8mb4, and a session strict about values while rows load.
// Plain text functions, so that every area can use them.
#pragma once
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace db::mysql {

// A name in backquotes (a backquote inside doubled), whatever the word:
// the servers' lists of reserved words differ by version and grow, and a
// bare name that is one of them breaks the statement.
inline std::string quote_name(std::string_view name) {
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out += '`';
        out += c;
    }
    out += '`';
    return out;
}

// A table in its database, both quoted; the table alone without one.
inline std::string qualified_name(std::string_view schema, std::string_view table) {
    return schema.empty() ? quote_name(table) : quote_name(schema) + "." + quote_name(table);
}

// The digits of fraction after the seconds of a time or date-time text
// ("23:59:59.123" has 3), at most 6, the most the servers keep.
inline unsigned fraction_digits(std::string_view value) {
    // The seconds are the second colon's field; the fraction follows a point.
    const std::size_t first = value.find(':');
    if (first == std::string_view::npos) return 0;
    const std::size_t second = value.find(':', first + 1);
    if (second == std::string_view::npos) return 0;
    std::size_t i = second + 1;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') ++i;
    if (i >= value.size() || value[i] != '.') return 0;
    unsigned n = 0;
    for (++i; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) ++n;
    return std::min(n, 6u);
}

// DATETIME or TIME keeping that many digits of fraction; the plain type
// (whole seconds) for none.
inline std::string datetime_type(unsigned fraction) {
    fraction = std::min(fraction, 6u);
    return fraction ? "DATETIME(" + std::to_string(fraction) + ")" : "DATETIME";
}
inline std::string time_type(unsigned fraction) {
    fraction = std::min(fraction, 6u);
    return fraction ? "TIME(" + std::to_string(fraction) + ")" : "TIME";
}

// The smallest unbounded text type that holds a value of that many bytes:
// TEXT holds 65,535, MEDIUMTEXT 16,777,215, LONGTEXT 4 GiB.
inline std::string text_type_for_bytes(std::size_t bytes) {
    if (bytes <= 65535) return "TEXT";
    if (bytes <= 16777215) return "MEDIUMTEXT";
    return "LONGTEXT";
}

// A new table's CREATE TABLE in utf8mb4, so that a database whose default
// is latin1 still takes every character of the file or the source. The
// statement is one CREATE TABLE without a trailing semicolon.
inline std::string with_utf8mb4(std::string create) {
    while (!create.empty() && (create.back() == ';' || create.back() == ' ' || create.back() == '\n'))
        create.pop_back();
    return create + " DEFAULT CHARSET=utf8mb4";
}

// The session's sql_mode strict for a load, added to the server's mode
// rather than replacing it: a value the column can't hold fails its row
// instead of being clipped with a warning, on every storage engine.
// NO_BACKSLASH_ESCAPES is taken out, as LOAD DATA's ESCAPED BY '\\' is
// written for the server's usual reading of a backslash (the load's texts
// with one go in hex, which reads alike either way). The mode in force
// before is kept in a session variable for kRestoreMode.
inline constexpr std::string_view kStrictMode =
    "SET @quilvane_sql_mode = @@SESSION.sql_mode, SESSION sql_mode = "
    "TRIM(BOTH ',' FROM REPLACE(CONCAT(',', @@SESSION.sql_mode, ',STRICT_ALL_TABLES,'), ',NO_BACKSLASH_ESCAPES,', "
    "','))";
inline constexpr std::string_view kRestoreMode = "SET SESSION sql_mode = @quilvane_sql_mode";

}  // namespace db::mysql
