// Running SQL on a PostgreSQL session: a script sent whole and streamed row
// by row up to the fetch limit, grid edits, statement lists in one
// transaction, and dry runs that are always rolled back.
#include <chrono>

#include "db/postgres.h"
#include "db/postgres_io.h"
#include "db/run.h"
#include "sql_lex.h"

namespace db::postgres {

namespace {

using Clock = std::chrono::steady_clock;

// The result being filled: its description and the statement it came from.
struct Open {
    ResultSet rs;
    std::size_t index = 0;
    std::vector<ColumnSource> columns;
};

Open open_result(const PGresult* r, std::size_t index) {
    Open o;
    o.index = index;
    o.rs.dialect = Dialect::Postgres;
    int w = PQnfields(r);
    o.rs.columns.reserve(w);
    o.columns.reserve(w);
    for (int i = 0; i < w; ++i) {
        o.rs.columns.emplace_back(PQfname(r, i));
        o.columns.push_back(ColumnSource{PQftype(r, i), PQftable(r, i), PQftablecol(r, i)});
    }
    o.rs.rows.set_width(w);
    return o;
}

void append_row(Rows& rows, const PGresult* r) {
    int w = PQnfields(r);
    rows.begin_row();
    for (int i = 0; i < w; ++i) {
        if (PQgetisnull(r, 0, i)) rows.add_null();
        else rows.add_cell(std::string_view(PQgetvalue(r, 0, i), PQgetlength(r, 0, i)));
    }
}

std::string count_of(const PGresult* r) {
    const char* n = PQcmdTuples(const_cast<PGresult*>(r));
    return n && *n ? n : "0";
}

std::string statement_at(std::string_view script, std::size_t index) {
    auto ranges = sql_lex::split(script, Dialect::Postgres, true);
    if (index >= ranges.size()) return {};
    return std::string(script.substr(ranges[index].start, ranges[index].end - ranges[index].start));
}

// The script on a request already held.
asio::awaitable<std::expected<QueryOutcome, DbError>> run_script(Request& req, PgSession s,
                                                                 const std::string& script, std::size_t limit) {
    auto start = Clock::now();
    QueryOutcome out;
    if (auto sent = co_await req.send(script); !sent) co_return std::unexpected(sent.error().error());
    PQsetSingleRowMode(req.pg());

    std::optional<Open> open, kept;
    std::size_t completed = 0;
    bool draining = false, cancel_sent = false, cancelled = false;
    std::optional<Clock::time_point> since;
    std::optional<Failure> failed;
    while (true) {
        auto next = co_await req.next();
        if (!next) {
            failed = next.error();
            break;
        }
        if (!*next) break;
        const PGresult* r = next->r;
        switch (PQresultStatus(r)) {
        case PGRES_SINGLE_TUPLE:
            if (!open) open = open_result(r, completed);
            if (open->rs.rows.size() < limit) {
                append_row(open->rs.rows, r);
            } else {
                open->rs.more = true;
                draining = true;
            }
            break;
        case PGRES_TUPLES_OK:
            if (!open) open = open_result(r, completed);
            out.messages.push_back(count_of(r) + " row(s) fetched");
            kept = std::move(open);
            open.reset();
            ++completed;
            break;
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY:
            out.messages.push_back(count_of(r) + " row(s) affected");
            ++completed;
            break;
        case PGRES_FATAL_ERROR:
        case PGRES_BAD_RESPONSE:
            if (!failed && !cancelled) {
                Failure f = failure_of(req.pg(), r);
                if (cancel_sent && f.sqlstate == "57014") cancelled = true;
                else failed = std::move(f);
            }
            break;
        default: break;
        }
        if (draining && !cancel_sent) {
            if (!since) {
                since = Clock::now();
            } else if (Clock::now() - *since > std::chrono::seconds(1)) {
                cancel_sent = true;
                (void)co_await s.cancel->cancel();
            }
        }
    }
    if (failed) {
        DbError e = failed->error();
        auto notices = s.take_notices();
        if (!notices.empty()) {
            e.message += "\n";
            for (auto& n : notices) e.message += "\n" + n;
        }
        co_return std::unexpected(std::move(e));
    }
    if (open) kept = std::move(open);
    if (kept) {
        auto meta = co_await column_meta_in(req, statement_at(script, kept->index), kept->columns);
        kept->rs.kinds = std::move(meta.kinds);
        kept->rs.key_positions = std::move(meta.key_positions);
        kept->rs.edit = std::move(meta.edit);
        out.result = std::move(kept->rs);
    }
    out.elapsed = Clock::now() - start;
    if (draining)
        out.messages.push_back("Fetch stopped after " + std::to_string(limit) +
                               " rows (raise the limit in connection settings)");
    if (cancelled) {
        // The server ran the script as one transaction unless it held its own
        // transaction statements: say what the earlier lines now stand for.
        std::string line = "The script was cancelled after the fetch limit was reached; statements after that point didn't run";
        if (completed > 0)
            line += ", and the " + std::to_string(completed) +
                    " statement(s) before it were rolled back unless the script committed them itself";
        out.messages.push_back(std::move(line));
    }
    out.notices = s.take_notices();
    co_return out;
}

}  // namespace

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(PgSession s, std::string script,
                                                                std::size_t fetch_limit) {
    auto req = co_await Request::begin(s.conn);
    if (!req) co_return std::unexpected(req.error());
    auto r = co_await run_script(**req, s, script, fetch_limit);
    (*req)->finish();
    co_return r;
}

asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(PgSession s,
                                                                         std::vector<std::string> stmts) {
    auto req = co_await Request::begin(s.conn);
    if (!req) co_return std::unexpected(req.error().message);
    Request& q = **req;
    auto body = [&]() -> asio::awaitable<std::expected<std::uint64_t, std::string>> {
        if (auto b = co_await q.exec("BEGIN"); !b) co_return std::unexpected(b.error().text);
        for (auto& st : stmts) {
            std::optional<std::string> failed;
            if (auto sent = co_await q.send(st, no_args()); !sent) {
                failed = sent.error().text + "\n" + st;
            } else {
                std::optional<std::string> count;
                while (true) {
                    auto r = co_await q.next();
                    if (!r) {
                        failed = r.error().text + "\n" + st;
                        break;
                    }
                    if (!*r) break;
                    auto status = PQresultStatus(r->r);
                    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) {
                        if (!failed) failed = failure_of(q.pg(), r->r).text + "\n" + st;
                    } else {
                        count = count_of(r->r);
                    }
                }
                if (!failed && count != "1") {
                    // A statement without a count (not an edit) counts as no row.
                    std::uint64_t n = 0;
                    if (count) n = std::strtoull(count->c_str(), nullptr, 10);
                    failed = not_one_row(n, st);
                }
            }
            if (failed) {
                (void)co_await q.exec("ROLLBACK");
                co_return std::unexpected(std::move(*failed));
            }
        }
        if (auto c = co_await q.exec("COMMIT"); !c) co_return std::unexpected(c.error().text);
        co_return static_cast<std::uint64_t>(stmts.size());
    };
    auto r = co_await body();
    q.finish();
    co_return r;
}

asio::awaitable<std::expected<void, std::string>> run_in_transaction(
    PgSession s, std::vector<std::string> stmts, std::shared_ptr<std::atomic<std::uint64_t>> progress) {
    auto req = co_await Request::begin(s.conn);
    if (!req) co_return std::unexpected(req.error().message);
    Request& q = **req;
    auto body = [&]() -> asio::awaitable<std::expected<void, std::string>> {
        if (auto b = co_await q.exec("BEGIN"); !b) co_return std::unexpected(b.error().text);
        for (auto& st : stmts) {
            if (auto r = co_await q.exec(st); !r) {
                (void)co_await q.exec("ROLLBACK");
                co_return std::unexpected(r.error().text);
            }
            if (progress) progress->fetch_add(1);
        }
        if (auto c = co_await q.exec("COMMIT"); !c) co_return std::unexpected(c.error().text);
        co_return std::expected<void, std::string>{};
    };
    auto r = co_await body();
    q.finish();
    co_return r;
}

asio::awaitable<std::expected<void, DbError>> keep_read_only(PgSession s) {
    auto req = co_await Request::begin(s.conn);
    if (!req) co_return std::unexpected(req.error());
    Request& q = **req;
    std::optional<std::string> again;
    switch (PQtransactionStatus(q.pg())) {
    case PQTRANS_IDLE: again = "SET default_transaction_read_only = on"; break;
    // Turning an open transaction read-only is always allowed.
    case PQTRANS_INTRANS: again = "SET default_transaction_read_only = on; SET transaction_read_only = on"; break;
    default: break;
    }
    std::expected<void, DbError> r;
    if (again)
        if (auto e = co_await q.exec(*again); !e) r = std::unexpected(e.error().error());
    q.finish();
    co_return r;
}

asio::awaitable<std::expected<bool, DbError>> transaction_open(PgSession s) {
    auto req = co_await Request::begin(s.conn);
    if (!req) co_return std::unexpected(req.error());
    bool open = PQtransactionStatus((*req)->pg()) != PQTRANS_IDLE;
    (*req)->finish();
    co_return open;
}

namespace {

// A mark that lives exactly as long as the dry run's transaction: a
// statement that commits (even one that then begins again) takes it away.
constexpr const char* kBegin = "BEGIN; SELECT set_config('quilvane.dry_run', 'on', true)";
constexpr const char* kStillOpen = "select coalesce(current_setting('quilvane.dry_run', true), '') = 'on'";

}  // namespace

asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(PgSession s,
                                                                           std::vector<std::string> stmts,
                                                                           std::size_t fetch_limit) {
    auto req = co_await Request::begin(s.conn);
    if (!req) co_return std::unexpected(req.error());
    Request& q = **req;
    auto body = [&]() -> asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> {
        if (auto b = co_await q.exec(kBegin); !b) {
            if (PQtransactionStatus(q.pg()) != PQTRANS_IDLE) (void)co_await q.exec("ROLLBACK");
            co_return std::unexpected(b.error().error());
        }
        DryRunSteps steps;
        for (const auto& st : stmts) {
            auto r = co_await run_script(q, s, st, fetch_limit);
            if (!r) {
                steps.failed = std::move(r.error());
                break;
            }
            steps.outcomes.push_back(std::move(*r));
            bool open = PQtransactionStatus(q.pg()) == PQTRANS_INTRANS;
            if (open) {
                auto mark = co_await q.rows(kStillOpen, no_args());
                open = mark && !mark->empty() && !mark->front().empty() && mark->front()[0] == "t";
            }
            if (!open) {
                steps.ended = true;
                break;
            }
        }
        if (PQtransactionStatus(q.pg()) != PQTRANS_IDLE)
            if (auto rb = co_await q.exec("ROLLBACK"); !rb) steps.rollback = rb.error().error();
        co_return dry_run_result(std::move(steps));
    };
    auto r = co_await body();
    q.finish();
    co_return r;
}

}  // namespace db::postgres
