// Running SQL on a PostgreSQL session: a lone query read through a cursor up
// to the fetch limit, any other script sent whole and streamed row by row,
// grid edits, statement lists in one transaction, and dry runs that are
// always rolled back.
#include <algorithm>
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

std::string stopped_line(std::size_t limit) {
    return "Fetch stopped after " + std::to_string(limit) + " rows (raise the limit in connection settings)";
}

DbError with_notices(const Failure& f, const PgSession& s) {
    DbError e = f.error();
    auto notices = s.take_notices();
    if (!notices.empty()) {
        e.message += "\n";
        for (auto& n : notices) e.message += "\n" + n;
    }
    return e;
}

// The words of a statement outside strings, quoted names and comments.
std::vector<std::string_view> words_of(std::string_view stmt) {
    std::vector<std::string_view> out;
    for (auto& t : sql_lex::tokens(stmt, Dialect::Postgres))
        if (t.kind == sql_lex::Kind::Word) out.push_back(t.text(stmt));
    return out;
}

// A query DECLARE takes as it stands: it starts as one, writes nothing,
// makes no table and locks nothing. Anything in doubt is streamed instead.
bool cursor_query(std::string_view stmt) {
    auto toks = sql_lex::tokens(stmt, Dialect::Postgres);
    auto first = std::find_if(toks.begin(), toks.end(), [](auto& t) { return !t.is_comment(); });
    if (first == toks.end() || first->kind != sql_lex::Kind::Word) return false;
    auto lead = first->text(stmt);
    using sql_lex::word_is;
    if (!word_is(lead, "select") && !word_is(lead, "values") && !word_is(lead, "table") && !word_is(lead, "with"))
        return false;
    // A locking read (FOR UPDATE, FOR SHARE) must lock every row, not only
    // those fetched.
    for (auto w : words_of(stmt))
        for (auto k : {"insert", "update", "delete", "merge", "into", "share"})
            if (word_is(w, k)) return false;
    return true;
}

// Whether the script ends, opens or marks a transaction itself.
bool controls_transaction(std::string_view script) {
    static constexpr std::string_view kWords[] = {"begin", "start", "commit", "end", "rollback", "abort",
                                                  "savepoint", "release", "prepare"};
    for (auto& r : sql_lex::split(script, Dialect::Postgres, true)) {
        auto words = words_of(script.substr(r.start, r.end - r.start));
        if (words.empty()) continue;
        for (auto k : kWords)
            if (sql_lex::word_is(words.front(), k)) return true;
    }
    return false;
}

constexpr const char* kCursor = "quilvane_fetch";
// The server makes all of a FETCH's rows before it sends the first: above
// this limit the rows are streamed as they are made instead.
constexpr std::size_t kCursorMost = 100'000;

std::size_t characters(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The server counts an error's position in the text it was sent: moved
// from the DECLARE's text to the user's script.
void shift_position(Failure& f, std::size_t sent_before, std::size_t script_before) {
    constexpr std::string_view kTag = "\nPOSITION: ";
    auto at = f.text.find(kTag);
    if (at == std::string::npos) return;
    auto from = at + kTag.size();
    auto to = f.text.find('\n', from);
    if (to == std::string::npos) to = f.text.size();
    std::size_t pos = std::strtoull(f.text.substr(from, to - from).c_str(), nullptr, 10);
    if (pos <= sent_before) return;
    f.text.replace(from, to - from, std::to_string(pos - sent_before + script_before));
}

// A lone query read through a cursor: the server makes and sends only the
// rows kept plus one, so a big result costs neither transfer nor server
// time. Inside the user's transaction the cursor lives in it and is closed
// after; otherwise a transaction of its own holds it.
asio::awaitable<std::expected<QueryOutcome, DbError>> run_cursor(Request& req, PgSession s, std::string_view script,
                                                                 std::size_t at, std::string_view stmt,
                                                                 std::size_t limit, bool own) {
    auto start = Clock::now();
    QueryOutcome out;
    std::string declare = std::string(own ? "BEGIN; " : "") + "DECLARE " + kCursor + " NO SCROLL CURSOR FOR ";
    const std::size_t sent_before = declare.size();
    // The line feed ends a trailing line comment.
    declare += std::string(stmt) + "\n";
    auto rollback = [&]() -> asio::awaitable<void> {
        if (own && PQtransactionStatus(req.pg()) != PQTRANS_IDLE) (void)co_await req.exec("ROLLBACK");
    };
    if (auto d = co_await req.exec(declare); !d) {
        co_await rollback();
        Failure f = d.error();
        shift_position(f, sent_before, characters(script.substr(0, at)));
        co_return std::unexpected(with_notices(f, s));
    }
    if (auto sent = co_await req.send("FETCH FORWARD " + std::to_string(limit + 1) + " FROM " + kCursor); !sent)
        co_return std::unexpected(sent.error().error());
    PQsetSingleRowMode(req.pg());
    std::optional<Open> open;
    std::optional<Failure> failed;
    std::size_t fetched = 0;
    while (true) {
        auto next = co_await req.next();
        if (!next) co_return std::unexpected(next.error().error());
        if (!*next) break;
        const PGresult* r = next->r;
        switch (PQresultStatus(r)) {
        case PGRES_SINGLE_TUPLE:
            if (!open) open = open_result(r, 0);
            // FETCH asked for one row past the limit: a server that sends
            // more is not read to its end. Leaving the request unfinished
            // shuts the connection.
            if (++fetched > limit + 1)
                co_return std::unexpected(DbError("The server sent more rows than FETCH asked for (" +
                                                      std::to_string(limit + 1) + "); the connection was closed",
                                                  DbErrorKind::ConnectionLost));
            if (open->rs.rows.size() < limit) append_row(open->rs.rows, r);
            else open->rs.more = true;
            break;
        case PGRES_TUPLES_OK:
            if (!open) open = open_result(r, 0);
            break;
        case PGRES_FATAL_ERROR:
        case PGRES_BAD_RESPONSE:
            if (!failed) failed = failure_of(req.pg(), r);
            break;
        default: break;
        }
    }
    if (!failed)
        if (auto c = co_await req.exec(std::string("CLOSE ") + kCursor + (own ? "; COMMIT" : "")); !c)
            failed = c.error();
    if (!failed && !open) failed = Failure{"FETCH returned no row description", "", DbErrorKind::Other};
    if (failed) {
        co_await rollback();
        co_return std::unexpected(with_notices(*failed, s));
    }
    if (open->rs.more)
        out.messages.push_back(stopped_line(limit));
    else out.messages.push_back(std::to_string(fetched) + " row(s) fetched");
    auto meta = co_await column_meta_in(req, std::string(stmt), open->columns);
    open->rs.kinds = std::move(meta.kinds);
    open->rs.key_positions = std::move(meta.key_positions);
    open->rs.edit = std::move(meta.edit);
    out.result = std::move(open->rs);
    out.elapsed = Clock::now() - start;
    out.notices = s.take_notices();
    co_return out;
}

// The script on a request already held.
asio::awaitable<std::expected<QueryOutcome, DbError>> run_script(Request& req, PgSession s,
                                                                 const std::string& script, std::size_t limit,
                                                                 OpenTransaction around) {
    auto txn = PQtransactionStatus(req.pg());
    auto ranges = sql_lex::split(script, Dialect::Postgres, true);
    if (ranges.size() == 1 && limit < kCursorMost && (txn == PQTRANS_IDLE || txn == PQTRANS_INTRANS)) {
        auto stmt = std::string_view(script).substr(ranges[0].start, ranges[0].end - ranges[0].start);
        if (cursor_query(stmt))
            co_return co_await run_cursor(req, s, script, ranges[0].start, stmt, limit, txn == PQTRANS_IDLE);
    }
    // Cancelling the drain would abort a transaction the user holds or the
    // script opens: there the extra rows are read to their end instead. One
    // the caller rolls back after anyway is no loss, and a server that
    // streams without end would hold the call.
    bool may_cancel = around != OpenTransaction::Kept || (txn == PQTRANS_IDLE && !controls_transaction(script));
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
        if (draining && !cancel_sent && may_cancel) {
            if (!since) {
                since = Clock::now();
            } else if (Clock::now() - *since > std::chrono::seconds(1)) {
                cancel_sent = true;
                (void)co_await s.cancel->cancel();
            }
        }
    }
    if (failed) co_return std::unexpected(with_notices(*failed, s));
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
        out.messages.push_back(stopped_line(limit));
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

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(PgSession s, gate::Text text,
                                                                std::size_t fetch_limit, OpenTransaction around) {
    const std::string script = std::move(text).take();
    auto req = co_await Request::begin(s.conn);
    if (!req) co_return std::unexpected(req.error());
    auto r = co_await run_script(**req, s, script, fetch_limit, around);
    // A lost connection (or one given up on) is left unfinished: shut.
    if (r || r.error().kind != DbErrorKind::ConnectionLost) (*req)->finish();
    co_return r;
}

asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(PgSession s, gate::Writes writes) {
    std::vector<std::string> stmts = std::move(writes).take();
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
    PgSession s, gate::Writes writes, std::shared_ptr<std::atomic<std::uint64_t>> progress, Between between) {
    std::vector<std::string> stmts = std::move(writes).take();
    auto req = co_await Request::begin(s.conn);
    if (!req) co_return std::unexpected(req.error().message);
    Request& q = **req;
    auto body = [&]() -> asio::awaitable<std::expected<void, std::string>> {
        if (auto b = co_await q.exec("BEGIN"); !b) co_return std::unexpected(b.error().text);
        std::uint64_t done = 0;
        for (auto& st : stmts) {
            if (auto r = co_await q.exec(st); !r) {
                (void)co_await q.exec("ROLLBACK");
                co_return std::unexpected(r.error().text);
            }
            if (progress) progress->fetch_add(1);
            if (between && !between(++done)) {
                (void)co_await q.exec("ROLLBACK");
                co_return std::unexpected(std::string(kStoppedBetween));
            }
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

asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(PgSession s, gate::Texts texts,
                                                                           std::size_t fetch_limit) {
    const std::vector<std::string> stmts = gate::strings(std::move(texts));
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
            // Later statements still need the transaction a cancel would abort.
            auto r = co_await run_script(q, s, st, fetch_limit, OpenTransaction::Kept);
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
