// SQL INSERT and UPDATE scripts of exported rows.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "export.h"

namespace export_data {

namespace {

// Whole text is a number that converts to a finite double ("1e999" does not).
bool finite_number(std::string_view t) {
    if (!reads_as_finite(t)) return false;
    // from_chars takes a leading minus but no plus, so "+5" is parsed as "5". Only this local view
    // is shortened; sql_literal still writes the cell as stored.
    if (t.front() == '+') t.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // All of the text has to be consumed: "12abc" would convert to 12 but stops early, so it is
    // refused and ends up as a string literal.
    return ec == std::errc() && end == t.data() + t.size() && std::isfinite(v);
}

// The boolean words each dialect takes bare; nullptr: written as a string.
const char* boolean_literal(Dialect d, std::string_view t) {
    bool yes = t == "true" || t == "t" || t == "1";
    bool no = t == "false" || t == "f" || t == "0";
    if (!yes && !no) return nullptr;
    // The three spellings are told apart because dialects differ in which of them they take: "t"
    // is a letter, "1" a digit, "true" a word.
    bool word = t == "true" || t == "false", letter = t == "t" || t == "f", digit = !word && !letter;
    switch (d.value) {
    // A digit is left to the string form here, since PostgreSQL does not assign a bare integer to
    // a boolean column.
    case Dialect::Postgres: return digit ? nullptr : yes ? "TRUE" : "FALSE";
    case Dialect::Sqlite: return yes ? "1" : "0";
    case Dialect::MySql: return letter ? nullptr : yes ? "TRUE" : "FALSE";
    case Dialect::MsSql: return letter ? nullptr : yes ? "1" : "0";
    case Dialect::Snowflake:
    case Dialect::Oracle:
    case Dialect::DuckDb: return word ? (yes ? "TRUE" : "FALSE") : nullptr;
    case Dialect::Odbc:
    case Dialect::Mongo: return nullptr;
    }
    return nullptr;
}

// A row shorter than the columns reads as NULL past its end, the same as a cell that holds no
// value.
std::string literal_at(const SqlTarget& target, std::span<const db::ValueKind> kinds, const Row& row, std::size_t c) {
    if (c >= row.size() || !row[c]) return "NULL";
    return sql_literal(target.dialect, kind_at(kinds, c), *row[c]);
}

}  // namespace

std::string sql_literal(Dialect d, db::ValueKind kind, std::optional<std::string_view> cell) {
    if (!cell) return "NULL";
    switch (kind) {
    case db::ValueKind::Integer:
    case db::ValueKind::Float:
        if (finite_number(*cell)) return std::string(*cell);
        break;
    case db::ValueKind::Boolean:
        if (const char* b = boolean_literal(d, *cell)) return b;
        break;
    default: break;
    }
    return d.string_literal(*cell);
}

// Writes one complete statement per row, so the output can be streamed and each line runs by
// itself. The column list is the same for all rows and is built once; with no rows nothing is
// written.
void write_inserts(std::string_view table, const SqlTarget& target, std::span<const db::ValueKind> kinds,
                   std::span<const Row> rows, Sink& out) {
    std::string head = "INSERT INTO " + std::string(table) + " (";
    for (std::size_t c = 0; c < target.columns.size(); ++c) head += (c ? ", " : "") + target.columns[c];
    head += ") VALUES (";
    std::string line;
    for (const Row& row : rows) {
        line = head;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c) line += ", ";
            line += literal_at(target, kinds, row, c);
        }
        line += ");\n";
        out.put(line);
    }
}

// Key columns go into WHERE and all others into SET. With integer columns id and qty, key {0} and
// the row 7, 3, the line is UPDATE t SET qty = 3 WHERE id = 7; and a compound key joins its parts
// with AND.
std::expected<void, std::string> write_updates(std::string_view table, const SqlTarget& target,
                                               std::span<const db::ValueKind> kinds, std::span<const Row> rows,
                                               Sink& out) {
    if (target.key.empty())
        return std::unexpected(
            "The primary key of this result isn't known, so rows can't be matched for UPDATE statements. Export "
            "from a table (or a query on one table that includes its primary key), or use SQL Inserts.");
    auto is_key = [&](std::size_t c) { return std::find(target.key.begin(), target.key.end(), c) != target.key.end(); };
    auto name = [&](std::size_t c) { return c < target.columns.size() ? target.columns[c] : std::string(); };
    std::string line;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        bool null_key = false;
        // One missing part is enough to skip the row: in SQL "k = NULL" is never true, so such an
        // UPDATE would match nothing. A key position past the end of a short row counts as NULL
        // too.
        for (std::size_t k : target.key) null_key |= k >= row.size() || !row[k];
        if (null_key) {
            // The row number counts from 1 within the exported rows, and the note is an SQL
            // comment, so the script still runs.
            out.put("-- row " + std::to_string(r + 1) + ": skipped, its primary key is NULL\n");
            continue;
        }
        std::string set;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (is_key(c)) continue;
            if (!set.empty()) set += ", ";
            set += name(c) + " = " + literal_at(target, kinds, row, c);
        }
        // A row made only of key columns has nothing to set, and "SET  WHERE" would be a syntax
        // error, so it gives no statement.
        if (set.empty()) continue;
        line = "UPDATE " + std::string(table) + " SET " + set + " WHERE ";
        for (std::size_t i = 0; i < target.key.size(); ++i) {
            if (i) line += " AND ";
            line += name(target.key[i]) + " = " + literal_at(target, kinds, row, target.key[i]);
        }
        line += ";\n";
        out.put(line);
    }
    return {};
}

}  // namespace export_data
