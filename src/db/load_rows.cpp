#include "db/load_rows.h"

#include <duckdb.h>

#include "db/duckdb.h"
#include "db/duckdb_with.h"
#include "db/stop_on_exit.h"

namespace db {

namespace {

using Progress = std::shared_ptr<std::atomic<std::uint64_t>>;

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
std::expected<void, std::string> append(duckdb_connection c, const RowLoad& load, std::atomic<std::uint64_t>* progress,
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
            // A flushed batch is where a stop is read, as between INSERTs.
            if (duckdb_appender_flush(app.a) == DuckDBError) return std::unexpected(app.error());
            if (progress) progress->fetch_add(1);
            if (stop && stop->load()) return std::unexpected(std::string(rt::kAbandonedText));
        }
    }
    if (duckdb_appender_flush(app.a) == DuckDBError) return std::unexpected(app.error());
    if (in_step != 0 && progress) progress->fetch_add(1);
    return {};
}

std::expected<void, std::string> load(duckdb_connection c, const std::vector<std::string>& before, const RowLoad& rows,
                                      std::atomic<std::uint64_t>* progress, const std::atomic<bool>* stop) {
    if (stop && stop->load()) return std::unexpected(std::string(rt::kAbandonedText));
    if (auto r = exec(c, "BEGIN"); !r) return r;
    auto inside = [&]() -> std::expected<void, std::string> {
        for (const auto& s : before) {
            if (stop && stop->load()) return std::unexpected(std::string(rt::kAbandonedText));
            if (auto r = exec(c, s); !r) return r;
            if (progress) progress->fetch_add(1);
        }
        return append(c, rows, progress, stop);
    };
    auto r = inside();
    if (r) r = exec(c, "COMMIT");
    // A session must never stay inside a failed transaction.
    if (!r) (void)exec(c, "ROLLBACK");
    return r;
}

}  // namespace duck

}  // namespace

std::size_t load_steps(std::size_t rows) { return (rows + kRowsPerStep - 1) / kRowsPerStep; }

bool has_bulk_path(Dialect d) { return d == Dialect::DuckDb; }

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
    if (literal.empty()) return std::nullopt;
    for (char ch : literal)
        if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'e' || ch == 'E'))
            return std::nullopt;
    return std::optional<std::string>{std::string(literal)};
}

asio::awaitable<std::expected<void, std::string>> load_rows(SessionHandle session, std::vector<std::string> before,
                                                            RowLoad load, Progress progress) {
    if (!session) co_return std::unexpected(std::string("There is no session to load the rows into"));
    StopOnExit stop;
    if (auto* d = std::get_if<Session::DuckDb>(&session->engine); d && d->s) {
        auto job = [before = std::move(before), load = std::move(load), progress,
                    flag = stop.flag](duckdb_connection c) {
            return duck::load(c, before, load, progress.get(), flag.get());
        };
        co_return co_await duckdb::with(*d->s, std::move(job));
    }
    co_return std::unexpected("Rows can't be loaded in bulk into " + std::string(engine_label(session->engine.index())));
}

}  // namespace db
