#include "db/load_rows.h"

#include <duckdb.h>
#include <sqlite3.h>

#include <charconv>
#include <array>
#include <cstdlib>
#include <span>
#include <thread>

#include "civil_date.h"
#include "db/duckdb.h"
#include "db/duckdb_with.h"
#include "db/load_steps.h"
#include "db/mysql_load.h"
#include "db/postgres_io.h"
#include "db/sqlite.h"
#include "db/sqlite_with.h"
#include "db/stop_on_exit.h"

namespace db {

namespace {

using namespace db::bulk;
using Progress = std::shared_ptr<std::atomic<std::uint64_t>>;

// The cell a literal of the forms RowLoad holds stands for. A text with a
// doubled quote inside is undone into `scratch` and its cell left for the
// caller to point there (the scratch may still move): false then.
std::expected<bool, std::string> cell_of_literal(const std::string& literal, Cell& cell, std::string& scratch) {
    if (literal == "NULL") {
        cell = {};
        return true;
    }
    if (literal == "TRUE" || literal == "FALSE") {
        cell = {Cell::Kind::Bool, literal == "TRUE" ? "true" : "false"};
        return true;
    }
    const std::string_view l = literal;
    if (l.size() >= 2 && l.front() == '\'' && l.back() == '\'') {
        const std::string_view inner = l.substr(1, l.size() - 2);
        if (inner.find('\'') == std::string_view::npos) {
            cell = {Cell::Kind::Text, inner};
            return true;
        }
        auto value = literal_value(literal);
        if (!value || !*value) return std::unexpected("Can't load the value " + literal);
        cell = {Cell::Kind::Text, {}};
        scratch += **value;
        return false;
    }
    if (l.starts_with("E'")) {
        auto value = literal_value(literal);
        if (!value || !*value) return std::unexpected("Can't load the value " + literal);
        cell = {Cell::Kind::Text, {}};
        scratch += **value;
        return false;
    }
    if (l.empty() || l.find_first_not_of("0123456789.+-eE") != std::string_view::npos)
        return std::unexpected("Can't load the value " + literal);
    cell = {Cell::Kind::Number, l};
    return true;
}

// The rows of a RowLoad as a stream of cells that view its literals; the
// load outlives the stream.
RowSource literal_source(const RowLoad& load) {
    struct State {
        const RowLoad& load;
        std::size_t at = 0;
        std::string scratch;
        std::vector<std::pair<std::size_t, std::size_t>> undone;  // (cell, end in scratch)
    };
    auto st = std::make_shared<State>(State{.load = load});
    return [st](std::vector<Cell>& cells) -> std::expected<std::size_t, std::string> {
        cells.clear();
        st->scratch.clear();
        st->undone.clear();
        const std::size_t width = st->load.columns.size();
        std::size_t n = 0;
        for (; n < kRowsPerStep && st->at < st->load.rows.size(); ++n, ++st->at) {
            const auto& row = st->load.rows[st->at];
            if (row.size() != width) return std::unexpected(wrong_width(row.size(), width));
            for (const auto& literal : row) {
                auto whole = cell_of_literal(literal, cells.emplace_back(), st->scratch);
                if (!whole) return std::unexpected(whole.error());
                if (!*whole) st->undone.emplace_back(cells.size() - 1, st->scratch.size());
            }
        }
        std::size_t from = 0;
        for (auto [cell, end] : st->undone) {
            cells[cell].text = std::string_view(st->scratch).substr(from, end - from);
            from = end;
        }
        return n;
    };
}

RowStream stream_of(const RowLoad& load) { return {load.schema, load.table, load.columns, literal_source(load)}; }

// The stream's next batches made on a thread of its own while the engine
// writes the current one, so that reading and checking rows overlap with
// the engine's work. A ring of batches is made ahead, handed over by two
// counters alone: neither side takes a lock, and one waits only when the
// ring is empty (the writer) or full (the maker). Each batch's cells view
// its own copy of their text, as the source's buffer is reused.
class ReadAhead {
public:
    explicit ReadAhead(RowSource source) : source_(std::move(source)) {}
    ~ReadAhead() {
        quit_.store(true);
        // Room in the ring wakes a maker waiting for it.
        tail_.fetch_add(kSlots);
        tail_.notify_all();
        if (maker_.joinable()) maker_.join();
    }

    std::expected<std::size_t, std::string> next(std::vector<Cell>& cells) {
        if (!maker_.joinable()) maker_ = std::thread([this] { make(); });
        const std::uint32_t t = tail_.load(std::memory_order_relaxed);
        if (holding_) {
            // The batch handed out before goes back to be made again.
            holding_ = false;
            tail_.store(t + 1, std::memory_order_release);
            tail_.notify_one();
            return next(cells);
        }
        if (over_) {
            cells.clear();
            return last_;
        }
        for (std::uint32_t h; (h = head_.load(std::memory_order_acquire)) == t;) head_.wait(h, std::memory_order_acquire);
        Batch& b = slots_[t % kSlots];
        holding_ = true;
        over_ = !b.result || *b.result == 0;
        if (over_) last_ = b.result;
        // The caller's vector goes to the slot, to be filled again there.
        cells.swap(b.cells);
        return b.result;
    }

private:
    static constexpr std::uint32_t kSlots = 16;
    struct Batch {
        std::vector<Cell> cells;
        std::string text;
        std::expected<std::size_t, std::string> result{0};
    };
    RowSource source_;
    std::thread maker_;
    std::array<Batch, kSlots> slots_;
    // Batches made and batches given back, counted from the start: the
    // maker alone moves head_, the writer alone tail_.
    std::atomic<std::uint32_t> head_{0}, tail_{0};
    std::atomic<bool> quit_{false};
    // The writer's side: a batch handed out and not yet given back, the
    // stream's end seen and what it said.
    bool holding_ = false, over_ = false;
    std::expected<std::size_t, std::string> last_{0};

    void make() {
        std::vector<Cell> got;
        for (std::uint32_t h = 0;; ++h) {
            for (std::uint32_t t; h - (t = tail_.load(std::memory_order_acquire)) >= kSlots && !quit_.load();)
                tail_.wait(t, std::memory_order_acquire);
            if (quit_.load()) return;
            Batch& b = slots_[h % kSlots];
            b.result = source_(got);
            b.cells.assign(got.begin(), got.end());
            std::size_t size = 0;
            for (const Cell& c : got) size += c.text.size();
            b.text.clear();
            // Held on the heap, so that the views survive the batch
            // handed over (a short string's own buffer would move).
            b.text.reserve(std::max<std::size_t>(size, 64));
            for (Cell& c : b.cells) {
                const std::size_t at = b.text.size();
                b.text += c.text;
                c.text = std::string_view(b.text).substr(at, c.text.size());
            }
            const bool last = !b.result || *b.result == 0;
            head_.store(h + 1, std::memory_order_release);
            head_.notify_one();
            if (last) return;
        }
    }
};

RowSource read_ahead(RowSource source) {
    auto ahead = std::make_shared<ReadAhead>(std::move(source));
    return [ahead](std::vector<Cell>& cells) { return ahead->next(cells); };
}

// Every batch of the stream handed row by row to write_row (the row's
// cells), each batch then one step; a caller's between or a stop ends the
// rows early. For the embedded engines, whose calls block.
template <class WriteRow>
std::expected<void, std::string> each_batch(const RowStream& rows, Steps& steps, const std::atomic<bool>* stop,
                                            WriteRow write_row) {
    const std::size_t width = rows.columns.size();
    std::vector<Cell> cells;
    while (true) {
        auto n = next_batch(rows, cells);
        if (!n) return std::unexpected(std::move(n.error()));
        if (*n == 0) return {};
        for (std::size_t r = 0; r < *n; ++r)
            if (auto w = write_row(std::span<const Cell>(cells).subspan(r * width, width)); !w) return w;
        if (auto done = batch_done(steps, stop); !done) return done;
    }
}

namespace duck {

using namespace db::duckdb;

struct Appender {
    duckdb_appender a = nullptr;
    ~Appender() {
        if (a) duckdb_appender_destroy(&a);
    }
    std::string error() const {
        duckdb_error_data e = a ? duckdb_appender_error_data(a) : nullptr;
        const char* m = e ? duckdb_error_data_message(e) : nullptr;
        std::string out = err(m && *m ? m : "DuckDB's appender failed").message;
        if (e) duckdb_destroy_error_data(&e);
        return out;
    }
};

// How a column takes a cell that needs no cast by DuckDB: whole numbers
// into integer columns, numbers into DOUBLE, booleans into BOOLEAN, and
// dates and timestamps of the one plain shape into DATE and TIMESTAMP. The
// rest goes in as text and DuckDB casts it to the column's type, as it does
// a quoted literal in an INSERT.
enum class Direct : std::uint8_t { None, Integer, Double, Boolean, Date, Timestamp };

std::vector<Direct> direct_columns(duckdb_appender a, std::size_t columns) {
    std::vector<Direct> out(columns, Direct::None);
    if (duckdb_appender_column_count(a) != columns) return out;
    for (std::size_t k = 0; k < columns; ++k) {
        duckdb_logical_type t = duckdb_appender_column_type(a, k);
        if (!t) continue;
        switch (duckdb_get_type_id(t)) {
        case DUCKDB_TYPE_TINYINT:
        case DUCKDB_TYPE_SMALLINT:
        case DUCKDB_TYPE_INTEGER:
        case DUCKDB_TYPE_BIGINT: out[k] = Direct::Integer; break;
        case DUCKDB_TYPE_DOUBLE: out[k] = Direct::Double; break;
        case DUCKDB_TYPE_BOOLEAN: out[k] = Direct::Boolean; break;
        case DUCKDB_TYPE_DATE: out[k] = Direct::Date; break;
        case DUCKDB_TYPE_TIMESTAMP: out[k] = Direct::Timestamp; break;
        default: break;
        }
        duckdb_destroy_logical_type(&t);
    }
    return out;
}

// The digits of t[at, at + n) as a number; nothing unless all are digits.
std::optional<int> digits_at(std::string_view t, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        v = v * 10 + (t[i] - '0');
    }
    return v;
}

// "YYYY-MM-DD" of a real day from year 1 to 9999 as days since 1970-01-01;
// nothing for any other text, which DuckDB then reads itself (padding, BC,
// infinity, other separators).
std::optional<std::int32_t> plain_date(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    const auto y = digits_at(t, 0, 4), m = digits_at(t, 5, 2), d = digits_at(t, 8, 2);
    if (!y || !m || !d || *y < 1 || *m < 1 || *m > 12 || *d < 1 || *d > civil::days_in_month(*y, *m))
        return std::nullopt;
    return static_cast<std::int32_t>(civil::days_from_civil(*y, *m, *d));
}

// "YYYY-MM-DD HH:MM:SS" with up to six digits of fraction as microseconds
// since 1970-01-01 00:00:00; nothing for any other text.
std::optional<std::int64_t> plain_timestamp(std::string_view t) {
    if (t.size() < 19 || t[10] != ' ' || t[13] != ':' || t[16] != ':') return std::nullopt;
    const auto day = plain_date(t.substr(0, 10));
    const auto h = digits_at(t, 11, 2), mi = digits_at(t, 14, 2), s = digits_at(t, 17, 2);
    if (!day || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    std::int64_t micros = 0;
    if (t.size() > 19) {
        const std::size_t n = t.size() - 20;
        if (t[19] != '.' || n < 1 || n > 6) return std::nullopt;
        const auto f = digits_at(t, 20, n);
        if (!f) return std::nullopt;
        micros = *f;
        for (std::size_t i = n; i < 6; ++i) micros *= 10;
    }
    return ((std::int64_t{*day} * 24 + *h) * 60 + *mi) * 60'000'000 + std::int64_t{*s} * 1'000'000 + micros;
}

// The cell appended without a cast where its column and form allow it;
// nothing when it must go as text.
std::optional<duckdb_state> append_direct(duckdb_appender a, Direct how, const db::Cell& cell) {
    if (how == Direct::Boolean && cell.kind == db::Cell::Kind::Bool) return duckdb_append_bool(a, cell.text == "true");
    if (how == Direct::Date && cell.kind == db::Cell::Kind::Text) {
        if (auto days = plain_date(cell.text)) return duckdb_append_date(a, {*days});
        return std::nullopt;
    }
    if (how == Direct::Timestamp && cell.kind == db::Cell::Kind::Text) {
        if (auto micros = plain_timestamp(cell.text)) return duckdb_append_timestamp(a, {*micros});
        return std::nullopt;
    }
    if (cell.kind != db::Cell::Kind::Number) return std::nullopt;
    std::string_view t = cell.text;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    const char* end = t.data() + t.size();
    if (how == Direct::Integer) {
        std::int64_t n = 0;
        auto [at, ec] = std::from_chars(t.data(), end, n);
        if (ec == std::errc() && at == end) return duckdb_append_int64(a, n);
    } else if (how == Direct::Double) {
        double x = 0;
        auto [at, ec] = std::from_chars(t.data(), end, x);
        if (ec == std::errc() && at == end) return duckdb_append_double(a, x);
    }
    return std::nullopt;
}

std::expected<void, std::string> append(duckdb_connection c, const RowStream& rows, Steps& steps,
                                        const std::atomic<bool>* stop) {
    Appender app;
    if (duckdb_appender_create_ext(c, nullptr, rows.schema.empty() ? nullptr : rows.schema.c_str(), rows.table.c_str(),
                                   &app.a) == DuckDBError)
        return std::unexpected(app.error());
    for (const auto& name : rows.columns)
        if (duckdb_appender_add_column(app.a, name.c_str()) == DuckDBError) return std::unexpected(app.error());
    const std::vector<Direct> direct = direct_columns(app.a, rows.columns.size());
    auto written = each_batch(rows, steps, stop, [&](std::span<const db::Cell> row) -> std::expected<void, std::string> {
        for (std::size_t k = 0; k < row.size(); ++k) {
            const db::Cell& cell = row[k];
            std::optional<duckdb_state> st;
            if (cell.kind == db::Cell::Kind::Null) st = duckdb_append_null(app.a);
            else if (direct[k] != Direct::None) st = append_direct(app.a, direct[k], cell);
            if (!st) st = duckdb_append_varchar_length(app.a, cell.text.data(), cell.text.size());
            if (*st == DuckDBError) return std::unexpected(app.error());
        }
        if (duckdb_appender_end_row(app.a) == DuckDBError) return std::unexpected(app.error());
        return {};
    });
    if (!written) return written;
    // The appender writes its rows out in chunks of its own size: the
    // last, partly filled one now.
    if (duckdb_appender_flush(app.a) == DuckDBError) return std::unexpected(app.error());
    return {};
}

std::expected<void, std::string> load(duckdb_connection c, const std::vector<std::string>& before, const RowStream& rows,
                                      Steps steps, const std::atomic<bool>* stop, bool commit = true) {
    return in_transaction([c](const std::string& sql) { return exec_text(c, sql); },
                          [&] { return append(c, rows, steps, stop); }, before, steps, stop, "BEGIN", commit);
}

std::expected<void, std::string> load(duckdb_connection c, const std::vector<std::string>& before, const RowLoad& rows,
                                      Steps steps, const std::atomic<bool>* stop, bool commit = true) {
    return load(c, before, stream_of(rows), steps, stop, commit);
}

}  // namespace duck

namespace lite {

std::expected<void, std::string> exec(sqlite3* db, const std::string& sql) {
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(sqlite::err(db, rc).message);
    return {};
}

struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

// A cell bound as the value its literal makes in an INSERT, so that the
// column's affinity turns it into the same stored value: a whole number
// that fits 64 bits as an integer, any other number as a real. The text is
// bound in place: it outlives the statement's step.
int bind_cell(sqlite3_stmt* st, int at, const db::Cell& cell) {
    switch (cell.kind) {
    case db::Cell::Kind::Null: return sqlite3_bind_null(st, at);
    case db::Cell::Kind::Bool: return sqlite3_bind_int(st, at, cell.text == "true" ? 1 : 0);
    case db::Cell::Kind::Text:
        return sqlite3_bind_text64(st, at, cell.text.data(), cell.text.size(), SQLITE_STATIC, SQLITE_UTF8);
    case db::Cell::Kind::Number: break;
    }
    std::string_view digits = cell.text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    const char* end = digits.data() + digits.size();
    if (digits.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t n = 0;
        auto [at_end, ec] = std::from_chars(digits.data(), end, n);
        if (ec == std::errc() && at_end == end) return sqlite3_bind_int64(st, at, n);
    }
    double x = 0;
    if (auto [at_end, ec] = std::from_chars(digits.data(), end, x); ec != std::errc() || at_end != end)
        x = std::strtod(std::string(digits).c_str(), nullptr);
    return sqlite3_bind_double(st, at, x);
}

std::expected<void, std::string> insert(sqlite3* db, const RowStream& rows, Steps& steps, const std::atomic<bool>* stop) {
    const Dialect d(Dialect::Sqlite);
    std::string sql = "INSERT INTO " + d.qualified(rows.schema, rows.table) + " (";
    for (std::size_t i = 0; i < rows.columns.size(); ++i) sql += (i ? ", " : "") + d.quote_ident(rows.columns[i]);
    sql += ") VALUES (";
    for (std::size_t i = 0; i < rows.columns.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
    Statement s;
    if (const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s.st, nullptr); rc != SQLITE_OK)
        return std::unexpected(sqlite::err(db, rc).message);
    return each_batch(rows, steps, stop, [&](std::span<const db::Cell> row) -> std::expected<void, std::string> {
        for (std::size_t k = 0; k < row.size(); ++k)
            if (const int rc = bind_cell(s.st, static_cast<int>(k) + 1, row[k]); rc != SQLITE_OK)
                return std::unexpected(sqlite::err(db, rc).message);
        const int rc = sqlite3_step(s.st);
        sqlite3_reset(s.st);
        if (rc != SQLITE_DONE) return std::unexpected(sqlite::err(db, rc).message);
        return {};
    });
}

std::expected<void, std::string> load(sqlite3* db, const std::vector<std::string>& before, const RowStream& rows,
                                      Steps steps, const std::atomic<bool>* stop) {
    return in_transaction([db](const std::string& sql) { return exec(db, sql); },
                          [&] { return insert(db, rows, steps, stop); }, before, steps, stop);
}

std::expected<void, std::string> load(sqlite3* db, const std::vector<std::string>& before, const RowLoad& rows,
                                      Steps steps, const std::atomic<bool>* stop) {
    return load(db, before, stream_of(rows), steps, stop);
}

}  // namespace lite

namespace pg {

using namespace db::postgres;

bool integer_type(Oid t) { return t == 20 || t == 21 || t == 23; }

// What an INSERT makes of a number literal in an integer column: rounded
// half away from zero. COPY would refuse "42.000" or "4.2e1" instead.
std::string whole_number(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    std::string digits;
    long point = -1, exponent = 0;
    std::size_t i = 0;
    for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
        if (t[i] == '.') point = static_cast<long>(digits.size());
        else digits.push_back(t[i]);
    }
    if (point < 0) point = static_cast<long>(digits.size());
    if (i < t.size()) exponent = std::strtol(std::string(t.substr(i + 1)).c_str(), nullptr, 10);
    const long whole = point + exponent;  // digits before the point
    std::string out;
    if (whole > 0) {
        out = digits.substr(0, static_cast<std::size_t>(std::min<long>(whole, static_cast<long>(digits.size()))));
        out.append(static_cast<std::size_t>(std::max<long>(0, whole - static_cast<long>(digits.size()))), '0');
    }
    const bool up = whole >= 0 && static_cast<std::size_t>(whole) < digits.size() && digits[whole] >= '5';
    if (up) {
        std::size_t k = out.size();
        while (k > 0 && out[k - 1] == '9') out[--k] = '0';
        if (k == 0) out.insert(out.begin(), '1');
        else ++out[k - 1];
    }
    const auto first = out.find_first_not_of('0');
    out = first == std::string::npos ? "0" : out.substr(first);
    return negative && out != "0" ? "-" + out : out;
}

// One value in COPY's text format.
void put_value(std::string& out, std::string_view v) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char ch = v[i];
        const char* escaped = ch == '\\' ? "\\\\" : ch == '\n' ? "\\n" : ch == '\r' ? "\\r" : ch == '\t' ? "\\t" : nullptr;
        if (!escaped) continue;
        out.append(v.substr(from, i - from));
        out.append(escaped);
        from = i + 1;
    }
    out.append(v.substr(from));
}

asio::awaitable<std::expected<void, Failure>> copy(Request& q, const RowStream& rows, Steps& steps) {
    const Dialect d(Dialect::Postgres);
    std::string names;
    for (const auto& c : rows.columns) names += (names.empty() ? "" : ", ") + d.quote_ident(c);
    const std::string table = d.qualified(rows.schema, rows.table);

    // The columns' types decide how a bare number is written.
    std::vector<bool> integer(rows.columns.size(), false);
    if (auto s = co_await q.send("SELECT " + names + " FROM " + table + " LIMIT 0"); !s) co_return s;
    std::optional<Failure> failed;
    while (true) {
        auto r = co_await q.next();
        if (!r) co_return std::unexpected(r.error());
        if (!*r) break;
        if (PQresultStatus(r->r) == PGRES_TUPLES_OK) {
            for (int i = 0; i < PQnfields(r->r) && static_cast<std::size_t>(i) < integer.size(); ++i)
                integer[static_cast<std::size_t>(i)] = integer_type(PQftype(r->r, i));
        } else if (!failed) {
            failed = failure_of(q.pg(), r->r);
        }
    }
    if (failed) co_return std::unexpected(std::move(*failed));

    if (auto s = co_await q.start_copy("COPY " + table + " (" + names + ") FROM STDIN"); !s) co_return s;
    const std::size_t width = rows.columns.size();
    std::string chunk;
    std::vector<db::Cell> cells;
    while (true) {
        auto n = next_batch(rows, cells);
        if (!n) {
            (void)co_await q.end_copy("a row can't be sent");
            co_return std::unexpected(Failure{.text = std::move(n.error())});
        }
        if (*n == 0) break;
        chunk.clear();
        for (std::size_t r = 0; r < *n; ++r) {
            for (std::size_t k = 0; k < width; ++k) {
                if (k) chunk.push_back('\t');
                const db::Cell& cell = cells[r * width + k];
                if (cell.kind == db::Cell::Kind::Null) chunk += "\\N";
                else if (cell.kind == db::Cell::Kind::Number && integer[k] &&
                         cell.text.find_first_of(".eE") != std::string_view::npos)
                    chunk += whole_number(cell.text);
                else put_value(chunk, cell.text);
            }
            chunk.push_back('\n');
        }
        if (auto s = co_await q.put_copy(chunk); !s) co_return s;
        if (!steps.step()) {
            (void)co_await q.end_copy("stopped");
            co_return std::unexpected(Failure{.text = std::string(kStoppedBetween)});
        }
    }
    if (auto s = co_await q.end_copy(); !s) co_return s;
    co_return std::expected<void, Failure>{};
}

// A caller that stops waiting drops the request, which shuts the
// connection: nothing of the open transaction stays.
asio::awaitable<std::expected<void, std::string>> load(PgSession s, std::vector<std::string> before, RowStream rows,
                                                       Steps steps) {
    auto req = co_await Request::begin(s.conn);
    if (!req) co_return std::unexpected(req.error().message);
    Request& q = **req;
    auto body = [&]() -> asio::awaitable<std::expected<void, Failure>> {
        if (auto b = co_await q.exec("BEGIN"); !b) co_return b;
        for (const auto& st : before) {
            if (auto r = co_await q.exec(st); !r) co_return r;
            if (!steps.step()) co_return std::unexpected(Failure{.text = std::string(kStoppedBetween)});
        }
        if (auto r = co_await copy(q, rows, steps); !r) co_return r;
        co_return co_await q.exec("COMMIT");
    };
    auto r = co_await body();
    if (!r) (void)co_await q.exec("ROLLBACK");
    q.finish();
    if (!r) co_return std::unexpected(std::move(r.error().text));
    co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<void, std::string>> load(PgSession s, std::vector<std::string> before, RowLoad rows,
                                                       Steps steps) {
    co_return co_await load(std::move(s), std::move(before), stream_of(rows), steps);
}

}  // namespace pg

}  // namespace

std::size_t load_steps(std::size_t rows) { return (rows + kRowsPerStep - 1) / kRowsPerStep; }

bool has_bulk_path(Dialect d) {
    return d == Dialect::DuckDb || d == Dialect::Postgres || d == Dialect::Sqlite || d == Dialect::MySql;
}

std::optional<std::optional<std::string>> literal_value(std::string_view literal) {
    if (literal == "NULL") return std::optional<std::string>{};
    // TRUE and FALSE read as text the way DuckDB writes a boolean.
    if (literal == "TRUE") return std::optional<std::string>{"true"};
    if (literal == "FALSE") return std::optional<std::string>{"false"};
    if (literal.size() >= 2 && literal.front() == '\'' && literal.back() == '\'') {
        std::string out;
        out.reserve(literal.size() - 2);
        for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
            out.push_back(literal[i]);
            if (literal[i] == '\'') {
                if (literal[i + 1] != '\'' || i + 2 == literal.size()) return std::nullopt;
                ++i;
            }
        }
        return std::optional<std::string>{std::move(out)};
    }
    // How a PostgreSQL text holding a backslash is written: backslashes
    // and quotes doubled, no other escape.
    if (literal.size() >= 3 && literal.starts_with("E'") && literal.back() == '\'') {
        std::string out;
        out.reserve(literal.size() - 3);
        for (std::size_t i = 2; i + 1 < literal.size(); ++i) {
            const char c = literal[i];
            if (c == '\'' || c == '\\') {
                if (literal[i + 1] != c || i + 2 == literal.size()) return std::nullopt;
                ++i;
            }
            out.push_back(c);
        }
        return std::optional<std::string>{std::move(out)};
    }
    // A bare number.
    if (literal.empty() || literal.find_first_not_of("0123456789.+-eE") != std::string_view::npos) return std::nullopt;
    return std::optional<std::string>{std::string(literal)};
}

bool loadable(const std::vector<std::vector<std::string>>& rows) {
    auto plain = [](std::string_view l) {
        if (l == "NULL" || l == "TRUE" || l == "FALSE") return true;
        if (l.size() >= 2 && l.front() == '\'' && l.back() == '\'') return true;
        if (l.size() >= 3 && l.starts_with("E'") && l.back() == '\'') return true;
        return !l.empty() && l.find_first_not_of("0123456789.+-eE") == std::string_view::npos;
    };
    for (const auto& row : rows)
        for (const auto& cell : row)
            if (!plain(cell)) return false;
    return true;
}

namespace {

// The rows, made beforehand (RowLoad) or streamed (RowStream), into the
// session's engine: every engine's path takes both.
template <class Rows>
asio::awaitable<std::expected<void, std::string>> load_into(SessionHandle session, std::vector<std::string> before,
                                                            Rows rows, Progress progress, Between between,
                                                            Commit commit) {
    if (!session) co_return std::unexpected(std::string("There is no session to load the rows into"));
    if (commit == Commit::Later && !std::holds_alternative<Session::DuckDb>(session->engine))
        co_return std::unexpected(std::string("Rows are left uncommitted only in DuckDB"));
    // A load writes: the gate refuses it on a read-only session.
    auto writes = gate::admit_writes(*session, std::move(before));
    if (!writes) co_return std::unexpected(std::move(writes.error()));
    if (auto* my = std::get_if<Session::MySql>(&session->engine); my && my->s)
        co_return co_await mysql::load(*my->s, std::move(*writes), std::move(rows), std::move(progress),
                                       std::move(between));
    // The other engines' loads are this file's own.
    before = std::move(*writes).take();
    if (auto* p = std::get_if<Session::Postgres>(&session->engine); p && p->s)
        co_return co_await pg::load(*p->s, std::move(before), std::move(rows), Steps{progress.get(), &between});
    StopOnExit stop;
    if (auto* d = std::get_if<Session::DuckDb>(&session->engine); d && d->s) {
        auto job = [before = std::move(before), rows = std::move(rows), progress, between = std::move(between),
                    flag = stop.flag, commit](duckdb_connection c) {
            return duck::load(c, before, rows, Steps{progress.get(), &between}, flag.get(), commit == Commit::Now);
        };
        co_return co_await duckdb::with(*d->s, std::move(job));
    }
    if (auto* l = std::get_if<Session::Sqlite>(&session->engine); l && l->s) {
        auto job = [before = std::move(before), rows = std::move(rows), progress, between = std::move(between),
                    flag = stop.flag](sqlite3* db) {
            return lite::load(db, before, rows, Steps{progress.get(), &between}, flag.get());
        };
        co_return co_await sqlite::with(*l->s, std::move(job));
    }
    co_return std::unexpected("Rows can't be loaded in bulk into " + std::string(engine_label(session->engine.index())));
}

}  // namespace

asio::awaitable<std::expected<void, std::string>> load_rows(SessionHandle session, std::vector<std::string> before,
                                                            RowLoad load, Progress progress, Between between,
                                                            Commit commit) {
    co_return co_await load_into(std::move(session), std::move(before), std::move(load), std::move(progress),
                                 std::move(between), commit);
}

asio::awaitable<std::expected<void, std::string>> load_stream(SessionHandle session, std::vector<std::string> before,
                                                              RowStream rows, Progress progress, Between between) {
    // The reading thread starts with the first batch asked for.
    rows.next = read_ahead(std::move(rows.next));
    co_return co_await load_into(std::move(session), std::move(before), std::move(rows), std::move(progress),
                                 std::move(between), Commit::Now);
}

asio::awaitable<std::expected<void, std::string>> load_held(SessionHandle session, std::vector<std::string> before,
                                                            RowStream rows, Progress progress, Between between,
                                                            Commit commit) {
    co_return co_await load_into(std::move(session), std::move(before), std::move(rows), std::move(progress),
                                 std::move(between), commit);
}

asio::awaitable<std::expected<void, std::string>> end_load(SessionHandle session, bool commit) {
    auto* d = session ? std::get_if<Session::DuckDb>(&session->engine) : nullptr;
    if (!d || !d->s) co_return std::unexpected(std::string("Rows are left uncommitted only in DuckDB"));
    auto job = [commit](duckdb_connection c) -> std::expected<void, std::string> {
        auto r = duckdb::exec_text(c, commit ? "COMMIT" : "ROLLBACK");
        // A COMMIT that fails has already ended the transaction; the
        // ROLLBACK is for one that failed before getting that far.
        if (!r && commit) (void)duckdb::exec_text(c, "ROLLBACK");
        return r;
    };
    co_return co_await duckdb::with(*d->s, std::move(job));
}

asio::awaitable<std::expected<SessionHandle, std::string>> load_beside(SessionHandle session) {
    auto* d = session ? std::get_if<Session::DuckDb>(&session->engine) : nullptr;
    if (!d || !d->s) co_return SessionHandle{};
    auto job = [s = *d->s] { return duckdb::connect_beside_blocking(s); };
    auto made = co_await rt::blocking(std::move(job));
    if (!made) co_return std::unexpected(std::move(made.error()));
    if (!*made) co_return std::unexpected(std::move(made->error()));
    auto out = std::make_shared<Session>(Session::DuckDb{std::make_shared<duckdb::DuckSession>(std::move(**made))});
    out->read_only = session->read_only;
    co_return out;
}

}  // namespace db
