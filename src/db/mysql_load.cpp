#include "db/mysql_load.h"

#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <utility>

#include "db/load_steps.h"
#include "db/mysql_types.h"
#include "db/stop_on_exit.h"
#include "dialect.h"
#include "rt/asio.h"
#include "safety.h"

namespace db::mysql {

namespace {

// What a literal makes in an INSERT, which decides how it is bound: a
// whole number that fits 64 bits is an integer, other plain numbers the
// server's decimals hold are exact decimals. A number with an exponent, or
// too long for a decimal, goes as its text, which the server reads for
// the column exactly as it reads the literal: bound as a double it would
// lose digits in a DECIMAL column.
enum class Kind { Null, Int, Decimal, Text };

struct Value {
    Kind kind = Kind::Null;
    std::string_view text;  // the digits of a number, the bytes of a text
    std::int64_t whole = 0;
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
    if (digits.find_first_of("eE") != std::string_view::npos) return Value{Kind::Text, digits};
    if (digits.find('.') == std::string_view::npos) {
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc() && end == digits.data() + digits.size()) return Value{Kind::Int, digits, n};
    }
    // The most digits a MariaDB or MySQL DECIMAL has.
    if (std::ranges::count_if(digits, [](char c) { return c >= '0' && c <= '9'; }) > 65) return Value{Kind::Text, digits};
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

// What one value adds to an execute besides its bytes: its length and
// indicator, its type and a place in the NULL bitmap, with room to spare.
constexpr std::size_t kValueOverhead = 16;
// What an execute carries besides its values.
constexpr std::size_t kExecuteOverhead = 4096;

// The first column of the first row of a query, as a number.
std::optional<std::uint64_t> server_number(st_mysql* m, std::string_view sql) {
    if (mysql_real_query(m, sql.data(), sql.size())) return std::nullopt;
    MYSQL_RES* res = mysql_store_result(m);
    if (!res) return std::nullopt;
    std::optional<std::uint64_t> out;
    if (MYSQL_ROW row = mysql_fetch_row(res); row && row[0]) {
        std::uint64_t n = 0;
        const std::string_view t = row[0];
        if (auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n); ec == std::errc() && end == t.data() + t.size())
            out = n;
    }
    mysql_free_result(res);
    return out;
}

// The first warning the last statement left, as its message, level and
// code; none when it left notes only (a decimal rounded to the column's
// scale, as every engine rounds it).
std::optional<std::string> first_warning(st_mysql* m) {
    constexpr std::string_view q = "SHOW WARNINGS";
    if (mysql_real_query(m, q.data(), q.size())) return "The server warned about a value";
    MYSQL_RES* res = mysql_store_result(m);
    if (!res) return "The server warned about a value";
    std::optional<std::string> out;
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        if (mysql_num_fields(res) < 3 || !row[0] || std::string_view(row[0]) == "Note") continue;
        out = std::string(row[2] ? row[2] : "The server warned about a value") + " [" + row[0] + " " +
              (row[1] ? row[1] : "") + "]";
        break;
    }
    mysql_free_result(res);
    return out;
}

}  // namespace

std::optional<std::uint64_t> named_row(std::string_view message) {
    constexpr std::string_view mark = " at row ";
    for (std::size_t at = message.find(mark); at != std::string_view::npos; at = message.find(mark, at + 1)) {
        const std::size_t from = at + mark.size();
        std::size_t end = from;
        while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
        std::uint64_t n = 0;
        if (end > from && std::from_chars(message.data() + from, message.data() + end, n).ec == std::errc())
            return n;
    }
    return std::nullopt;
}

std::string at_load_row(std::string message, std::uint64_t before) {
    constexpr std::string_view mark = " at row ";
    const std::size_t at = message.find(mark);
    if (at == std::string::npos || before == 0) return message;
    const std::size_t from = at + mark.size();
    std::size_t end = from;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
    std::uint64_t n = 0;
    if (end == from || std::from_chars(message.data() + from, message.data() + end, n).ec != std::errc()) return message;
    return message.replace(from, end - from, std::to_string(before + n));
}

BulkInsert::BulkInsert(BulkInsert&& o) noexcept
    : m_(std::exchange(o.m_, nullptr)),
      st_(std::exchange(o.st_, nullptr)),
      st_rows_(o.st_rows_),
      head_(std::move(o.head_)),
      width_(o.width_),
      how_(o.how_),
      budget_(o.budget_),
      packet_limit_(o.packet_limit_),
      sent_(o.sent_) {}

BulkInsert::~BulkInsert() {
    if (st_) mysql_stmt_close(st_);
}

std::expected<void, std::string> BulkInsert::fail() const {
    return std::unexpected(at_load_row(
        err(LibError{mysql_stmt_errno(st_), mysql_stmt_error(st_), mysql_stmt_sqlstate(st_)}).message, sent_));
}

std::expected<void, std::string> BulkInsert::executed() {
    // A value the server changed to fit (clipped, rounded, cut) shows
    // only as a warning where the session isn't strict for its table.
    if (mysql_warning_count(m_) > 0)
        if (auto w = first_warning(m_)) return std::unexpected(at_load_row(std::move(*w), sent_));
    return {};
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
    BulkInsert b;
    b.m_ = m;
    b.width_ = columns.size();
    b.how_ = how;
    b.head_ = "INSERT INTO " + qualified_name(schema, table) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) b.head_ += (i ? ", " : "") + quote_name(columns[i]);
    b.head_ += ") VALUES";
    // A packet over the server's limit ends the session, so executes are
    // sized under it.
    const auto limit = server_number(m, "SELECT @@SESSION.max_allowed_packet");
    if (!limit) return std::unexpected(err(LibError{mysql_errno(m), mysql_error(m), mysql_sqlstate(m)}).message);
    b.packet_limit_ = static_cast<std::size_t>(*limit);
    b.budget_ = b.packet_limit_ > 2 * kExecuteOverhead ? b.packet_limit_ - kExecuteOverhead : b.packet_limit_ / 2;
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
    std::size_t bytes = 0;  // of the values gathered for the next execute

    // Each column's cells in arrays of their shared kind.
    auto send_arrays = [&](std::size_t n) -> std::expected<void, std::string> {
        binds.assign(width, MYSQL_BIND{});
        for (std::size_t c = 0; c < width; ++c) {
            Column& col = cols[c];
            col.wholes.assign(n, 0);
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
        return executed();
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
        return executed();
    };
    // Sends the rows gathered so far in one execute.
    auto send = [&]() -> std::expected<void, std::string> {
        const std::size_t n = values.size() / (width ? width : 1);
        if (n == 0) return {};
        if (auto s = how_ == Execute::Arrays ? send_arrays(n) : send_rows(n); !s) return s;
        sent_ += n;
        values.clear();
        kinds.assign(width, Kind::Null);
        bytes = 0;
        return {};
    };

    std::vector<Value> row_values(width);
    for (std::size_t r = 0; r < rows; ++r) {
        if (auto read = read_row(r, row_values); !read) return read;
        bool fits = true;
        std::size_t row_bytes = 0;
        for (std::size_t c = 0; c < width; ++c) {
            fits = fits && (how_ == Execute::Rows || joined(kinds[c], row_values[c].kind));
            row_bytes += row_values[c].text.size() + kValueOverhead;
        }
        const std::size_t pending = values.size() / (width ? width : 1);
        // Refused here, before it is sent: the server would end the session.
        if (budget_ && row_bytes > budget_)
            return std::unexpected("A row of " + std::to_string(row_bytes) +
                                   " bytes is more than the server takes in one message (max_allowed_packet is " +
                                   std::to_string(packet_limit_) + " bytes) at row " +
                                   std::to_string(sent_ + pending + 1));
        if (!fits || pending == most_rows(how_, width) || (budget_ && bytes + row_bytes > budget_))
            if (auto s = send(); !s) return s;
        bytes += row_bytes;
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

// The name a load's LOAD DATA LOCAL asks for: the server's request must
// echo it, and nothing but the stream's rows is ever sent for it.
constexpr std::string_view kInfileName = "quilvane-rows";
constexpr std::string_view kRefused = "The server asked for a local file, which Quilvane never sends";

// The rows of a stream as LOAD DATA reads them (fields ended by a tab,
// lines by a newline, backslash escapes, \N for NULL), made a batch at a
// time as the client library asks for the next bytes.
struct Infile {
    const RowStream* rows = nullptr;
    bulk::Steps* steps = nullptr;
    const std::atomic<bool>* stop = nullptr;
    std::vector<Cell> cells;
    std::string text;  // the current batch, as lines
    std::size_t at = 0;
    std::uint64_t made = 0;  // rows made into lines so far
    bool over = false, asked = false;
    std::optional<std::string> failure;  // why the client ended the data

    // The next batch as lines; false at the end or on a failure.
    bool fill() {
        text.clear();
        at = 0;
        auto n = bulk::next_batch(*rows, cells);
        if (!n) {
            failure = std::move(n.error());
            return false;
        }
        if (*n == 0) return false;
        const std::size_t width = rows->columns.size();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& c = cells[i];
            switch (c.kind) {
            case Cell::Kind::Null: text += "\\N"; break;
            case Cell::Kind::Bool: text += c.text == "true" ? '1' : '0'; break;
            case Cell::Kind::Number: text += c.text; break;
            case Cell::Kind::Text: escape(c.text); break;
            }
            text += (i + 1) % width ? '\t' : '\n';
        }
        made += *n;
        if (auto done = bulk::batch_done(*steps, stop); !done) {
            failure = std::move(done.error());
            return false;
        }
        return true;
    }

    void escape(std::string_view v) {
        std::size_t from = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            char e;
            switch (v[i]) {
            case '\\': e = '\\'; break;
            case '\t': e = 't'; break;
            case '\n': e = 'n'; break;
            case '\r': e = 'r'; break;
            case '\0': e = '0'; break;
            default: continue;
            }
            text.append(v.data() + from, i - from);
            text += '\\';
            text += e;
            from = i + 1;
        }
        text.append(v.data() + from, v.size() - from);
    }
};

int infile_init(void** ptr, const char* name, void* userdata) {
    auto* in = static_cast<Infile*>(userdata);
    *ptr = in;
    if (!in || !name || name != kInfileName || in->asked) return 1;
    in->asked = true;
    return 0;
}

int infile_read(void* ptr, char* buf, unsigned int len) {
    auto* in = static_cast<Infile*>(ptr);
    if (!in) return -1;
    std::size_t put = 0;
    while (put < len) {
        if (in->at == in->text.size()) {
            if (in->over || !in->fill()) {
                in->over = true;
                if (in->failure) return -1;
                break;
            }
        }
        const std::size_t n = std::min<std::size_t>(len - put, in->text.size() - in->at);
        std::memcpy(buf + put, in->text.data() + in->at, n);
        put += n;
        in->at += n;
    }
    return static_cast<int>(put);
}

void infile_end(void*) {}

int infile_error(void* ptr, char* buf, unsigned int len) {
    auto* in = static_cast<Infile*>(ptr);
    const std::string_view m = in && in->failure ? std::string_view(*in->failure) : kRefused;
    const std::size_t n = std::min<std::size_t>(m.size(), len ? len - 1 : 0);
    std::memcpy(buf, m.data(), n);
    if (len) buf[n] = '\0';
    return 2000;
}

// Only a load in progress answers the server's request for a file.
void arm(st_mysql* m, Infile* in) {
    mysql_set_local_infile_handler(m, infile_init, infile_read, infile_end, infile_error, in);
}

// The server takes no LOAD DATA LOCAL from this client, which can't then
// have sent any of the rows.
bool infile_refused(unsigned int code) {
    return code == ER_NOT_ALLOWED_COMMAND || code == ER_LOAD_INFILE_CAPABILITY_DISABLED;
}

// A text as a quoted literal for the connection's character set.
std::string quoted(st_mysql* m, std::string_view text) {
    std::string out(text.size() * 2 + 3, '\0');
    out[0] = '\'';
    const unsigned long n = mysql_real_escape_string(m, out.data() + 1, text.data(), static_cast<unsigned long>(text.size()));
    out.resize(n + 1);
    out += '\'';
    return out;
}

// Whether the table's storage engine undoes a ROLLBACK's rows.
bool rolls_back(st_mysql* m, std::string_view schema, std::string_view table) {
    const std::string sql = "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = " +
                            (schema.empty() ? std::string("DATABASE()") : quoted(m, schema)) +
                            " AND TABLE_NAME = " + quoted(m, table);
    if (mysql_real_query(m, sql.data(), sql.size())) return false;
    MYSQL_RES* res = mysql_store_result(m);
    if (!res) return false;
    MYSQL_ROW row = mysql_fetch_row(res);
    const bool out = row && row[0] && safety::engine_rolls_back(row[0]);
    mysql_free_result(res);
    return out;
}

// The stream's rows in one LOAD DATA LOCAL fed from memory; nothing when
// the server doesn't take one before any row went, for the caller's
// INSERTs.
std::optional<std::expected<void, std::string>> load_infile(st_mysql* m, const RowStream& rows, bulk::Steps& steps,
                                                            const std::atomic<bool>* stop) {
    // A LOAD DATA LOCAL goes on past a failing value, so that a table
    // whose engine can't roll back would keep the rows after it too, and
    // the value clipped: such a table takes INSERTs, which stop there.
    if (!rolls_back(m, rows.schema, rows.table)) return std::nullopt;
    std::string sql = "LOAD DATA LOCAL INFILE '" + std::string(kInfileName) + "' INTO TABLE " +
                      qualified_name(rows.schema, rows.table) +
                      " CHARACTER SET utf8mb4 FIELDS TERMINATED BY '\\t' ESCAPED BY '\\\\' LINES TERMINATED BY '\\n' (";
    for (std::size_t i = 0; i < rows.columns.size(); ++i) sql += (i ? ", " : "") + quote_name(rows.columns[i]);
    sql += ")";
    Infile in{.rows = &rows, .steps = &steps, .stop = stop};
    arm(m, &in);
    const bool failed = mysql_real_query(m, sql.data(), sql.size()) != 0;
    arm(m, nullptr);
    if (failed) {
        if (in.failure) return std::unexpected(std::move(*in.failure));
        if (!in.asked && infile_refused(mysql_errno(m))) return std::nullopt;
        return std::unexpected(err(LibError{mysql_errno(m), mysql_error(m), mysql_sqlstate(m)}).message);
    }
    // A LOAD DATA LOCAL turns every failing value into a warning and
    // goes on: the first one fails the load, naming its row.
    if (mysql_warning_count(m) > 0)
        if (auto w = first_warning(m)) return std::unexpected(std::move(*w));
    if (const std::uint64_t took = mysql_affected_rows(m); took != in.made)
        return std::unexpected("The server took " + std::to_string(took) + " of the " + std::to_string(in.made) +
                               " rows");
    return std::expected<void, std::string>{};
}

// Notes (a decimal rounded to its column's scale) aren't kept while the
// rows go in, so that the warnings a load is judged by are never crowded
// out of the server's list by them.
constexpr std::string_view kQuietNotes = "SET @quilvane_sql_notes = @@SESSION.sql_notes, SESSION sql_notes = 0";
constexpr std::string_view kRestoreNotes = "SET SESSION sql_notes = @quilvane_sql_notes";

// The statements, then the rows that send_rows(m, steps, stop) puts, in
// one transaction on the held connection.
template <class SendRows>
asio::awaitable<std::expected<void, std::string>> in_transaction(const MySession& s, std::vector<std::string> before,
                                                                 std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                                                 Between between, SendRows send_rows) {
    StopOnExit stop;
    auto job = [before = std::move(before), progress = std::move(progress), between = std::move(between),
                send_rows = std::move(send_rows), flag = stop.flag](st_mysql* m) -> std::expected<void, std::string> {
        bulk::Steps steps{progress.get(), &between};
        auto text = [m](std::string_view sql) -> std::expected<void, std::string> {
            if (auto r = exec(m, sql); !r) return std::unexpected(std::move(r.error().message));
            return {};
        };
        auto rows = [&]() { return send_rows(m, steps, flag.get()); };
        // Strict for the load only: the session goes back to its own mode.
        if (auto r = text(kStrictMode); !r) return r;
        if (auto r = text(kQuietNotes); !r) {
            (void)text(kRestoreMode);
            return r;
        }
        auto r = bulk::in_transaction(text, rows, before, steps, flag.get(), "START TRANSACTION");
        (void)text(kRestoreNotes);
        (void)text(kRestoreMode);
        return r;
    };
    co_return co_await with_connection(s, std::move(job));
}

// Rows put through a BulkInsert prepared for them, then finished.
template <class Put>
std::expected<void, std::string> inserted(st_mysql* m, std::string_view schema, std::string_view table,
                                          const std::vector<std::string>& columns, Put put) {
    auto insert = BulkInsert::prepare(m, schema, table, columns);
    if (!insert) return std::unexpected(std::move(insert.error()));
    if (auto r = put(*insert); !r) return r;
    return insert->finish();
}

}  // namespace

void guard_local_infile(st_mysql* m) { arm(m, nullptr); }

asio::awaitable<std::expected<void, std::string>> load(const MySession& s, gate::Writes before,
                                                       RowLoad rows,
                                                       std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                                       Between between) {
    auto send = [rows = std::move(rows)](st_mysql* m, bulk::Steps& steps,
                                         const std::atomic<bool>* stop) -> std::expected<void, std::string> {
        return inserted(m, rows.schema, rows.table, rows.columns, [&](BulkInsert& insert) -> std::expected<void, std::string> {
            const std::span<const std::vector<std::string>> all(rows.rows);
            for (std::size_t at = 0; at < all.size(); at += kRowsPerStep) {
                if (auto r = insert.put(all.subspan(at, std::min(kRowsPerStep, all.size() - at))); !r) return r;
                if (auto r = bulk::batch_done(steps, stop); !r) return r;
            }
            return {};
        });
    };
    co_return co_await in_transaction(s, std::move(before).take(), std::move(progress), std::move(between),
                                      std::move(send));
}

asio::awaitable<std::expected<void, std::string>> load(const MySession& s, gate::Writes before,
                                                       RowStream rows,
                                                       std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                                       Between between) {
    auto send = [rows = std::move(rows)](st_mysql* m, bulk::Steps& steps,
                                         const std::atomic<bool>* stop) -> std::expected<void, std::string> {
        if (auto r = load_infile(m, rows, steps, stop)) return std::move(*r);
        return inserted(m, rows.schema, rows.table, rows.columns, [&](BulkInsert& insert) -> std::expected<void, std::string> {
            std::vector<Cell> cells;
            while (true) {
                auto n = bulk::next_batch(rows, cells);
                if (!n) return std::unexpected(std::move(n.error()));
                if (*n == 0) return {};
                if (auto r = insert.put(std::span<const Cell>(cells)); !r) return r;
                if (auto r = bulk::batch_done(steps, stop); !r) return r;
            }
        });
    };
    co_return co_await in_transaction(s, std::move(before).take(), std::move(progress), std::move(between),
                                      std::move(send));
}

}  // namespace db::mysql
