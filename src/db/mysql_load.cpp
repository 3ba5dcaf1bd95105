#include "db/mysql_load.h"

#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <optional>
#include <utility>

#include "db/load_steps.h"
#include "db/stop_on_exit.h"
#include "dialect.h"
#include "rt/asio.h"

namespace db::mysql {

namespace {

// What a literal makes in an INSERT, which decides how it is bound: a
// whole number that fits 64 bits is an integer, other plain numbers are
// exact decimals, a number with an exponent is a double.
enum class Kind { Null, Int, Decimal, Double, Text };

struct Value {
    Kind kind = Kind::Null;
    std::string_view text;  // the digits of a number, the bytes of a text
    std::int64_t whole = 0;
    double real = 0;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Texts that need unescaping are kept in scratch.
std::optional<Value> read_literal(std::string_view literal, std::deque<std::string>& scratch) {
    if (literal == "NULL") return Value{};
    if (literal == "TRUE") return Value{Kind::Int, "1", 1};
    if (literal == "FALSE") return Value{Kind::Int, "0", 0};
    // A text holding a backslash is written in hex, which every sql_mode
    // reads alike.
    constexpr std::string_view hex_head = "_utf8mb4 X'";
    if (literal.starts_with(hex_head) && literal.size() > hex_head.size() && literal.back() == '\'') {
        const std::string_view digits = literal.substr(hex_head.size(), literal.size() - hex_head.size() - 1);
        if (digits.size() % 2) return std::nullopt;
        std::string& out = scratch.emplace_back();
        out.reserve(digits.size() / 2);
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            const int hi = hex_digit(digits[i]), lo = hex_digit(digits[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
        }
        return Value{Kind::Text, out};
    }
    if (literal.front() == '\'') {
        const std::string_view inner = literal.size() >= 2 ? literal.substr(1, literal.size() - 2) : std::string_view();
        if (literal.size() >= 2 && literal.back() == '\'' && inner.find('\'') == std::string_view::npos)
            return Value{Kind::Text, inner};
        auto v = literal_value(literal);
        if (!v || !*v) return std::nullopt;
        return Value{Kind::Text, scratch.emplace_back(std::move(**v))};
    }
    std::string_view digits = literal;
    if (digits.empty() || digits.find_first_not_of("0123456789.+-eE") != std::string_view::npos) return std::nullopt;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.find_first_of("eE") != std::string_view::npos) {
        char* end = nullptr;
        const std::string copy(digits);
        const double d = std::strtod(copy.c_str(), &end);
        if (end != copy.c_str() + copy.size()) return std::nullopt;
        return Value{Kind::Double, digits, 0, d};
    }
    if (digits.find('.') == std::string_view::npos) {
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc() && end == digits.data() + digits.size()) return Value{Kind::Int, digits, n};
    }
    return Value{Kind::Decimal, digits};
}

// What a stream's cell makes in an INSERT: its text is bound as it is.
std::optional<Value> read_cell(const Cell& cell) {
    switch (cell.kind) {
    case Cell::Kind::Null: return Value{};
    case Cell::Kind::Bool: return cell.text == "true" ? Value{Kind::Int, "1", 1} : Value{Kind::Int, "0", 0};
    case Cell::Kind::Text: return Value{Kind::Text, cell.text};
    case Cell::Kind::Number: break;
    }
    std::deque<std::string> none;  // a bare number is never unescaped
    return read_literal(cell.text, none);
}

// The kind a column's cells share in one execute, or nothing when the new
// cell needs a kind of its own. An integer goes as a decimal beside
// decimals, with the same stored value; nothing else mixes.
std::optional<Kind> joined(Kind so_far, Kind next) {
    if (next == Kind::Null || next == so_far) return so_far;
    if (so_far == Kind::Null) return next;
    if ((so_far == Kind::Int && next == Kind::Decimal) || (so_far == Kind::Decimal && next == Kind::Int))
        return Kind::Decimal;
    return std::nullopt;
}

// One column's arrays for an execute.
struct Column {
    std::vector<std::int64_t> wholes;
    std::vector<double> reals;
    std::vector<const char*> texts;
    std::vector<unsigned long> lengths;
    std::vector<char> indicators;
};

// Rows in one execute at most: bounds the packet, and an INSERT's
// placeholders to the protocol's 65,535.
std::size_t most_rows(BulkInsert::Execute how, std::size_t width) {
    constexpr std::size_t kMaxArray = 1000;
    if (how == BulkInsert::Execute::Arrays || width == 0) return kMaxArray;
    return std::clamp<std::size_t>(65535 / width, 1, kMaxArray);
}

}  // namespace

BulkInsert::BulkInsert(BulkInsert&& o) noexcept
    : m_(std::exchange(o.m_, nullptr)),
      st_(std::exchange(o.st_, nullptr)),
      st_rows_(o.st_rows_),
      head_(std::move(o.head_)),
      width_(o.width_),
      how_(o.how_) {}

BulkInsert::~BulkInsert() {
    if (st_) mysql_stmt_close(st_);
}

std::expected<void, std::string> BulkInsert::fail() const {
    return std::unexpected(
        err(LibError{mysql_stmt_errno(st_), mysql_stmt_error(st_), mysql_stmt_sqlstate(st_)}).message);
}

std::expected<void, std::string> BulkInsert::statement(std::size_t rows) {
    if (st_ && st_rows_ == rows) return {};
    if (st_) mysql_stmt_close(st_);
    st_rows_ = 0;
    st_ = mysql_stmt_init(m_);
    if (!st_) return std::unexpected(err(LibError{2008, "MySQL client ran out of memory", "HY000"}).message);
    std::string group = "(";
    for (std::size_t i = 0; i < width_; ++i) group += i ? ", ?" : "?";
    group += ")";
    std::string sql = head_;
    for (std::size_t r = 0; r < rows; ++r) sql += (r ? ", " : " ") + group;
    if (mysql_stmt_prepare(st_, sql.data(), sql.size())) return fail();
    st_rows_ = rows;
    return {};
}

std::expected<BulkInsert, std::string> BulkInsert::prepare(st_mysql* m, std::string_view schema,
                                                           std::string_view table,
                                                           const std::vector<std::string>& columns) {
    unsigned long caps = 0, extended = 0;
    mariadb_get_infov(m, MARIADB_CONNECTION_SERVER_CAPABILITIES, &caps);
    mariadb_get_infov(m, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended);
    const bool arrays = !(caps & CLIENT_MYSQL) && (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32));
    return prepare(m, schema, table, columns, arrays ? Execute::Arrays : Execute::Rows);
}

std::expected<BulkInsert, std::string> BulkInsert::prepare(st_mysql* m, std::string_view schema,
                                                           std::string_view table,
                                                           const std::vector<std::string>& columns, Execute how) {
    const Dialect d(Dialect::MySql);
    BulkInsert b;
    b.m_ = m;
    b.width_ = columns.size();
    b.how_ = how;
    b.head_ = "INSERT INTO " + d.qualified(schema, table) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) b.head_ += (i ? ", " : "") + d.quote_ident(columns[i]);
    b.head_ += ") VALUES";
    // Prepared now so that a wrong table or column fails before any row.
    const std::size_t rows = how == Execute::Arrays ? 1 : std::min(kRowsPerStep, most_rows(how, b.width_));
    if (auto s = b.statement(rows); !s) return std::unexpected(s.error());
    return b;
}

std::expected<void, std::string> BulkInsert::put(std::span<const std::vector<std::string>> rows) {
    // Unescaped texts, kept until the call ends (a deque never moves them).
    std::deque<std::string> scratch;
    return put_rows(rows.size(), [&](std::size_t r, std::vector<Value>& values) -> std::expected<void, std::string> {
        const auto& row = rows[r];
        if (row.size() != width_)
            return std::unexpected(std::string("A row has ") + std::to_string(row.size()) + " values for " +
                                   std::to_string(width_) + " columns");
        for (std::size_t c = 0; c < width_; ++c) {
            auto v = read_literal(row[c], scratch);
            if (!v) return std::unexpected("Can't bind the value " + row[c]);
            values[c] = *v;
        }
        return {};
    });
}

std::expected<void, std::string> BulkInsert::put(std::span<const Cell> cells) {
    const std::size_t width = width_ ? width_ : 1;
    if (cells.size() % width)
        return std::unexpected(std::string("A row has ") + std::to_string(cells.size() % width) + " values for " +
                               std::to_string(width_) + " columns");
    return put_rows(cells.size() / width, [&](std::size_t r, std::vector<Value>& values) -> std::expected<void, std::string> {
        for (std::size_t c = 0; c < width_; ++c) {
            const Cell& cell = cells[r * width_ + c];
            auto v = read_cell(cell);
            if (!v) return std::unexpected("Can't bind the value " + std::string(cell.text));
            values[c] = *v;
        }
        return {};
    });
}

template <class ReadRow>
std::expected<void, std::string> BulkInsert::put_rows(std::size_t rows, ReadRow read_row) {
    const std::size_t width = width_;
    std::vector<Value> values;  // the run's rows, row after row
    std::vector<Kind> kinds(width, Kind::Null);
    std::vector<Column> cols(width);
    std::vector<MYSQL_BIND> binds;
    std::vector<unsigned long> lengths;

    // Each column's cells in arrays of their shared kind.
    auto send_arrays = [&](std::size_t n) -> std::expected<void, std::string> {
        binds.assign(width, MYSQL_BIND{});
        for (std::size_t c = 0; c < width; ++c) {
            Column& col = cols[c];
            col.wholes.assign(n, 0);
            col.reals.assign(n, 0);
            col.texts.assign(n, nullptr);
            col.lengths.assign(n, 0);
            col.indicators.assign(n, STMT_INDICATOR_NONE);
            for (std::size_t r = 0; r < n; ++r) {
                const Value& v = values[r * width + c];
                if (v.kind == Kind::Null) {
                    col.indicators[r] = STMT_INDICATOR_NULL;
                    continue;
                }
                col.wholes[r] = v.whole;
                col.reals[r] = v.real;
                col.texts[r] = v.text.data();
                col.lengths[r] = static_cast<unsigned long>(v.text.size());
            }
            MYSQL_BIND& b = binds[c];
            b.u.indicator = col.indicators.data();
            switch (kinds[c]) {
            case Kind::Int:
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = col.wholes.data();
                break;
            case Kind::Double:
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = col.reals.data();
                break;
            case Kind::Null:
            case Kind::Decimal:
            case Kind::Text:
                // A decimal goes as its digits for the server to read
                // exactly, as it reads the literal.
                b.buffer_type = kinds[c] == Kind::Decimal ? MYSQL_TYPE_NEWDECIMAL : MYSQL_TYPE_STRING;
                b.buffer = col.texts.data();
                b.length = col.lengths.data();
                break;
            }
        }
        unsigned int size = static_cast<unsigned int>(n);
        if (mysql_stmt_attr_set(st_, STMT_ATTR_ARRAY_SIZE, &size)) return fail();
        if (mysql_stmt_bind_param(st_, binds.data()) || mysql_stmt_execute(st_)) return fail();
        return {};
    };
    // Each cell its own placeholder, bound as its own kind.
    auto send_rows = [&](std::size_t n) -> std::expected<void, std::string> {
        if (auto s = statement(n); !s) return s;
        binds.assign(n * width, MYSQL_BIND{});
        lengths.assign(n * width, 0);
        for (std::size_t i = 0; i < n * width; ++i) {
            Value& v = values[i];
            MYSQL_BIND& b = binds[i];
            switch (v.kind) {
            case Kind::Null: b.buffer_type = MYSQL_TYPE_NULL; break;
            case Kind::Int:
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &v.whole;
                break;
            case Kind::Double:
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &v.real;
                break;
            case Kind::Decimal:
            case Kind::Text:
                b.buffer_type = v.kind == Kind::Decimal ? MYSQL_TYPE_NEWDECIMAL : MYSQL_TYPE_STRING;
                b.buffer = const_cast<char*>(v.text.data());
                b.buffer_length = lengths[i] = static_cast<unsigned long>(v.text.size());
                b.length = &lengths[i];
                break;
            }
        }
        if (mysql_stmt_bind_param(st_, binds.data()) || mysql_stmt_execute(st_)) return fail();
        return {};
    };
    // Sends the rows gathered so far in one execute.
    auto send = [&]() -> std::expected<void, std::string> {
        const std::size_t n = values.size() / (width ? width : 1);
        if (n == 0) return {};
        if (auto s = how_ == Execute::Arrays ? send_arrays(n) : send_rows(n); !s) return s;
        values.clear();
        kinds.assign(width, Kind::Null);
        return {};
    };

    std::vector<Value> row_values(width);
    for (std::size_t r = 0; r < rows; ++r) {
        if (auto read = read_row(r, row_values); !read) return read;
        bool fits = true;
        for (std::size_t c = 0; c < width; ++c)
            fits = fits && (how_ == Execute::Rows || joined(kinds[c], row_values[c].kind));
        if (!fits || values.size() / (width ? width : 1) == most_rows(how_, width))
            if (auto s = send(); !s) return s;
        for (std::size_t c = 0; c < width; ++c) kinds[c] = joined(kinds[c], row_values[c].kind).value_or(Kind::Text);
        values.insert(values.end(), row_values.begin(), row_values.end());
    }
    return send();
}

std::expected<void, std::string> BulkInsert::finish() {
    if (st_ && mysql_stmt_close(st_)) {
        st_ = nullptr;
        return std::unexpected(err(LibError{mysql_errno(m_), mysql_error(m_), mysql_sqlstate(m_)}).message);
    }
    st_ = nullptr;
    return {};
}

namespace {

// The statements, then the rows that send_rows(insert, steps, stop) puts,
// in one transaction on the held connection.
template <class SendRows>
asio::awaitable<std::expected<void, std::string>> in_transaction(const MySession& s, std::vector<std::string> before,
                                                                 std::string schema, std::string table,
                                                                 std::vector<std::string> columns,
                                                                 std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                                                 Between between, SendRows send_rows) {
    StopOnExit stop;
    auto job = [before = std::move(before), schema = std::move(schema), table = std::move(table),
                columns = std::move(columns), progress = std::move(progress), between = std::move(between),
                send_rows = std::move(send_rows), flag = stop.flag](st_mysql* m) -> std::expected<void, std::string> {
        bulk::Steps steps{progress.get(), &between};
        auto text = [m](std::string_view sql) -> std::expected<void, std::string> {
            if (auto r = exec(m, sql); !r) return std::unexpected(std::move(r.error().message));
            return {};
        };
        auto rows = [&]() -> std::expected<void, std::string> {
            auto insert = BulkInsert::prepare(m, schema, table, columns);
            if (!insert) return std::unexpected(std::move(insert.error()));
            if (auto r = send_rows(*insert, steps, flag.get()); !r) return r;
            return insert->finish();
        };
        return bulk::in_transaction(text, rows, before, steps, flag.get(), "START TRANSACTION");
    };
    co_return co_await with_connection(s, std::move(job));
}

}  // namespace

asio::awaitable<std::expected<void, std::string>> load(const MySession& s, std::vector<std::string> before,
                                                       RowLoad rows,
                                                       std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                                       Between between) {
    auto send = [rows = std::move(rows.rows)](BulkInsert& insert, bulk::Steps& steps,
                                              const std::atomic<bool>* stop) -> std::expected<void, std::string> {
        const std::span<const std::vector<std::string>> all(rows);
        for (std::size_t at = 0; at < all.size(); at += kRowsPerStep) {
            if (auto r = insert.put(all.subspan(at, std::min(kRowsPerStep, all.size() - at))); !r) return r;
            if (auto r = bulk::batch_done(steps, stop); !r) return r;
        }
        return {};
    };
    co_return co_await in_transaction(s, std::move(before), std::move(rows.schema), std::move(rows.table),
                                      std::move(rows.columns), std::move(progress), std::move(between), std::move(send));
}

asio::awaitable<std::expected<void, std::string>> load(const MySession& s, std::vector<std::string> before,
                                                       RowStream rows,
                                                       std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                                       Between between) {
    // The stream keeps its columns: each batch is checked to hold whole rows.
    auto send = [stream = RowStream{{}, {}, rows.columns, std::move(rows.next)}](
                    BulkInsert& insert, bulk::Steps& steps,
                    const std::atomic<bool>* stop) -> std::expected<void, std::string> {
        std::vector<Cell> cells;
        while (true) {
            auto n = bulk::next_batch(stream, cells);
            if (!n) return std::unexpected(std::move(n.error()));
            if (*n == 0) return {};
            if (auto r = insert.put(std::span<const Cell>(cells)); !r) return r;
            if (auto r = bulk::batch_done(steps, stop); !r) return r;
        }
    };
    co_return co_await in_transaction(s, std::move(before), std::move(rows.schema), std::move(rows.table),
                                      std::move(rows.columns), std::move(progress), std::move(between), std::move(send));
}

}  // namespace db::mysql
