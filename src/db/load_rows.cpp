#include "db/load_rows.h"

#include <duckdb.h>
#include <sqlite3.h>

#include <charconv>
#include <cstdlib>

#include "db/duckdb.h"
#include "db/duckdb_with.h"
#include "db/mysql_load.h"
#include "db/postgres_io.h"
#include "db/sqlite.h"
#include "db/sqlite_with.h"
#include "db/stop_on_exit.h"

namespace db {

namespace {

using Progress = std::shared_ptr<std::atomic<std::uint64_t>>;

// Statements and batches of rows done so far, told to the progress counter
// and to the caller's between.
struct Steps {
    std::atomic<std::uint64_t>* progress = nullptr;
    const Between* between = nullptr;
    std::uint64_t done = 0;

    // One more done; false when the caller wants the load stopped.
    bool step() {
        if (progress) progress->fetch_add(1);
        ++done;
        return !between || !*between || (*between)(done);
    }
};

// The statements, then the rows, in one transaction on an embedded
// engine's connection: exec runs one statement, send_rows the rows.
template <class Exec, class SendRows>
std::expected<void, std::string> in_transaction(Exec exec, SendRows send_rows, const std::vector<std::string>& before,
                                                Steps& steps, const std::atomic<bool>* stop) {
    if (stop && stop->load()) return std::unexpected(std::string(rt::kAbandonedText));
    if (auto r = exec("BEGIN"); !r) return r;
    auto inside = [&]() -> std::expected<void, std::string> {
        for (const auto& s : before) {
            if (stop && stop->load()) return std::unexpected(std::string(rt::kAbandonedText));
            if (auto r = exec(s); !r) return r;
            if (!steps.step()) return std::unexpected(std::string(kStoppedBetween));
        }
        return send_rows();
    };
    auto r = inside();
    if (r) r = exec("COMMIT");
    // A session must never stay inside a failed transaction.
    if (!r) (void)exec("ROLLBACK");
    return r;
}

namespace duck {

using namespace db::duckdb;

std::expected<void, std::string> exec(duckdb_connection c, const std::string& sql) {
    duckdb_result r{};
    const bool failed = duckdb_query(c, sql.c_str(), &r) == DuckDBError;
    std::string message;
    if (failed) {
        const char* m = duckdb_result_error(&r);
        message = err(m && *m ? m : "DuckDB reported an error without a message").message;
    }
    duckdb_destroy_result(&r);
    if (failed) return std::unexpected(std::move(message));
    return {};
}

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

// Every cell goes in as text and DuckDB casts it to the column's type, as
// it does a quoted literal in an INSERT.
std::expected<void, std::string> append(duckdb_connection c, const RowLoad& load, Steps& steps,
                                        const std::atomic<bool>* stop) {
    Appender app;
    if (duckdb_appender_create_ext(c, nullptr, load.schema.empty() ? nullptr : load.schema.c_str(), load.table.c_str(),
                                   &app.a) == DuckDBError)
        return std::unexpected(app.error());
    for (const auto& name : load.columns)
        if (duckdb_appender_add_column(app.a, name.c_str()) == DuckDBError) return std::unexpected(app.error());
    std::size_t in_step = 0;
    for (const auto& row : load.rows) {
        if (row.size() != load.columns.size())
            return std::unexpected(std::string("A row has ") + std::to_string(row.size()) + " values for " +
                                   std::to_string(load.columns.size()) + " columns");
        for (const auto& literal : row) {
            auto value = literal_value(literal);
            if (!value) return std::unexpected("Can't add the value " + literal + " through DuckDB's appender");
            const duckdb_state st = *value ? duckdb_append_varchar_length(app.a, (*value)->data(), (*value)->size())
                                           : duckdb_append_null(app.a);
            if (st == DuckDBError) return std::unexpected(app.error());
        }
        if (duckdb_appender_end_row(app.a) == DuckDBError) return std::unexpected(app.error());
        if (++in_step == kRowsPerStep) {
            in_step = 0;
            // The appender writes its rows out in chunks of its own size.
            if (!steps.step()) return std::unexpected(std::string(kStoppedBetween));
            if (stop && stop->load()) return std::unexpected(std::string(rt::kAbandonedText));
        }
    }
    if (duckdb_appender_flush(app.a) == DuckDBError) return std::unexpected(app.error());
    if (in_step != 0 && !steps.step()) return std::unexpected(std::string(kStoppedBetween));
    return {};
}

std::expected<void, std::string> load(duckdb_connection c, const std::vector<std::string>& before, const RowLoad& rows,
                                      Steps steps, const std::atomic<bool>* stop) {
    return in_transaction([c](const std::string& sql) { return exec(c, sql); },
                          [&] { return append(c, rows, steps, stop); }, before, steps, stop);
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
// that fits 64 bits as an integer, any other number as a real. -1 for a
// literal that isn't one of the forms RowLoad holds.
int bind_cell(sqlite3_stmt* st, int at, std::string_view literal) {
    if (literal.empty()) return -1;
    if (literal == "NULL") return sqlite3_bind_null(st, at);
    if (literal == "TRUE" || literal == "FALSE") return sqlite3_bind_int(st, at, literal == "TRUE" ? 1 : 0);
    if (literal.front() == '\'') {
        // Most texts hold no quote: bound straight from the row, which
        // outlives the statement's step.
        const std::string_view inner = literal.size() >= 2 ? literal.substr(1, literal.size() - 2) : std::string_view();
        if (literal.size() >= 2 && literal.back() == '\'' && inner.find('\'') == std::string_view::npos)
            return sqlite3_bind_text64(st, at, inner.data(), inner.size(), SQLITE_STATIC, SQLITE_UTF8);
        auto value = literal_value(literal);
        if (!value || !*value) return -1;
        return sqlite3_bind_text64(st, at, (*value)->data(), (*value)->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    std::string_view digits = literal;
    if (digits.find_first_not_of("0123456789.+-eE") != std::string_view::npos) return -1;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc() && end == digits.data() + digits.size()) return sqlite3_bind_int64(st, at, n);
    }
    return sqlite3_bind_double(st, at, std::strtod(std::string(digits).c_str(), nullptr));
}

std::expected<void, std::string> insert(sqlite3* db, const RowLoad& load, Steps& steps, const std::atomic<bool>* stop) {
    const Dialect d(Dialect::Sqlite);
    std::string sql = "INSERT INTO " + d.qualified(load.schema, load.table) + " (";
    for (std::size_t i = 0; i < load.columns.size(); ++i) sql += (i ? ", " : "") + d.quote_ident(load.columns[i]);
    sql += ") VALUES (";
    for (std::size_t i = 0; i < load.columns.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
    Statement s;
    if (const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s.st, nullptr); rc != SQLITE_OK)
        return std::unexpected(sqlite::err(db, rc).message);
    std::size_t in_step = 0;
    for (const auto& row : load.rows) {
        if (row.size() != load.columns.size())
            return std::unexpected(std::string("A row has ") + std::to_string(row.size()) + " values for " +
                                   std::to_string(load.columns.size()) + " columns");
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int rc = bind_cell(s.st, static_cast<int>(i) + 1, row[i]);
            if (rc < 0) return std::unexpected("Can't bind the value " + row[i]);
            if (rc != SQLITE_OK) return std::unexpected(sqlite::err(db, rc).message);
        }
        const int rc = sqlite3_step(s.st);
        sqlite3_reset(s.st);
        if (rc != SQLITE_DONE) return std::unexpected(sqlite::err(db, rc).message);
        if (++in_step == kRowsPerStep) {
            in_step = 0;
            if (!steps.step()) return std::unexpected(std::string(kStoppedBetween));
            if (stop && stop->load()) return std::unexpected(std::string(rt::kAbandonedText));
        }
    }
    if (in_step != 0 && !steps.step()) return std::unexpected(std::string(kStoppedBetween));
    return {};
}

std::expected<void, std::string> load(sqlite3* db, const std::vector<std::string>& before, const RowLoad& rows,
                                      Steps steps, const std::atomic<bool>* stop) {
    return in_transaction([db](const std::string& sql) { return exec(db, sql); },
                          [&] { return insert(db, rows, steps, stop); }, before, steps, stop);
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
void put_value(std::string& out, const std::string& v) {
    for (char ch : v) {
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out.push_back(ch);
        }
    }
}

asio::awaitable<std::expected<void, Failure>> copy(Request& q, const RowLoad& load, Steps& steps) {
    const Dialect d(Dialect::Postgres);
    std::string names;
    for (const auto& c : load.columns) names += (names.empty() ? "" : ", ") + d.quote_ident(c);
    const std::string table = d.qualified(load.schema, load.table);

    // The columns' types decide how a bare number is written.
    std::vector<bool> integer(load.columns.size(), false);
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
    std::string chunk;
    std::size_t in_step = 0;
    for (const auto& row : load.rows) {
        if (row.size() != load.columns.size()) {
            (void)co_await q.end_copy("a row has the wrong number of values");
            co_return std::unexpected(Failure{.text = "A row has " + std::to_string(row.size()) + " values for " +
                                                      std::to_string(load.columns.size()) + " columns"});
        }
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) chunk.push_back('\t');
            auto value = literal_value(row[i]);
            if (!value) {
                (void)co_await q.end_copy("a value can't be sent");
                co_return std::unexpected(Failure{.text = "Can't send the value " + row[i] + " through COPY"});
            }
            if (!*value) chunk += "\\N";
            else if (integer[i] && row[i].front() != '\'' && row[i].find_first_of(".eE") != std::string::npos)
                chunk += whole_number(**value);
            else put_value(chunk, **value);
        }
        chunk.push_back('\n');
        if (++in_step == kRowsPerStep) {
            in_step = 0;
            if (auto s = co_await q.put_copy(chunk); !s) co_return s;
            chunk.clear();
            if (!steps.step()) {
                (void)co_await q.end_copy("stopped");
                co_return std::unexpected(Failure{.text = std::string(kStoppedBetween)});
            }
        }
    }
    if (!chunk.empty())
        if (auto s = co_await q.put_copy(chunk); !s) co_return s;
    if (auto s = co_await q.end_copy(); !s) co_return s;
    if (in_step != 0 && !steps.step()) co_return std::unexpected(Failure{.text = std::string(kStoppedBetween)});
    co_return std::expected<void, Failure>{};
}

// A caller that stops waiting drops the request, which shuts the
// connection: nothing of the open transaction stays.
asio::awaitable<std::expected<void, std::string>> load(PgSession s, std::vector<std::string> before, RowLoad rows,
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
    // A bare number.
    if (literal.empty() || literal.find_first_not_of("0123456789.+-eE") != std::string_view::npos) return std::nullopt;
    return std::optional<std::string>{std::string(literal)};
}

bool loadable(const std::vector<std::vector<std::string>>& rows) {
    auto plain = [](std::string_view l) {
        if (l == "NULL" || l == "TRUE" || l == "FALSE") return true;
        if (l.size() >= 2 && l.front() == '\'' && l.back() == '\'') return true;
        return !l.empty() && l.find_first_not_of("0123456789.+-eE") == std::string_view::npos;
    };
    for (const auto& row : rows)
        for (const auto& cell : row)
            if (!plain(cell)) return false;
    return true;
}

asio::awaitable<std::expected<void, std::string>> load_rows(SessionHandle session, std::vector<std::string> before,
                                                            RowLoad load, Progress progress, Between between) {
    if (!session) co_return std::unexpected(std::string("There is no session to load the rows into"));
    if (auto* p = std::get_if<Session::Postgres>(&session->engine); p && p->s)
        co_return co_await pg::load(*p->s, std::move(before), std::move(load), Steps{progress.get(), &between});
    if (auto* my = std::get_if<Session::MySql>(&session->engine); my && my->s)
        co_return co_await mysql::load(*my->s, std::move(before), std::move(load), std::move(progress), std::move(between));
    StopOnExit stop;
    if (auto* d = std::get_if<Session::DuckDb>(&session->engine); d && d->s) {
        auto job = [before = std::move(before), load = std::move(load), progress, between = std::move(between),
                    flag = stop.flag](duckdb_connection c) {
            return duck::load(c, before, load, Steps{progress.get(), &between}, flag.get());
        };
        co_return co_await duckdb::with(*d->s, std::move(job));
    }
    if (auto* l = std::get_if<Session::Sqlite>(&session->engine); l && l->s) {
        auto job = [before = std::move(before), load = std::move(load), progress, between = std::move(between),
                    flag = stop.flag](sqlite3* db) {
            return lite::load(db, before, load, Steps{progress.get(), &between}, flag.get());
        };
        co_return co_await sqlite::with(*l->s, std::move(job));
    }
    co_return std::unexpected("Rows can't be loaded in bulk into " + std::string(engine_label(session->engine.index())));
}

}  // namespace db
