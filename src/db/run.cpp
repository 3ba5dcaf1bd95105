/*
 * Runs scripts, write lists and batches of statements on whichever engine the session holds, a
 * variant whose alternatives the dispatchers try in turn until one fits. Queries and dry runs pass
 * gate::admit, writes pass gate::admit_writes or a writer from gate::admit_writer, and what the
 * gate returns is moved into the engine's call. Query results are then measured for the grid and,
 * on request, given edit targets. Dry runs from several engines end in dry_run_result, which
 * decides what to report when a statement or the rollback failed. The session handle is held by
 * value across the awaits, because the engine calls work on references into the session.
 */
#include "db/run.h"

#include <algorithm>

#include "db/duckdb.h"
#include "db/edit.h"
#include "db/gate.h"
#include "db/mysql.h"
#include "db/postgres.h"
#include "db/run_batches.h"
#include "db/mongo.h"
#include "db/odbc.h"
#include "db/oracle.h"
#include "db/mssql.h"
#include "db/snowflake.h"
#include "db/sqlite.h"
#include "db/stop_on_exit.h"
#include "rt/asio.h"
#include "safety.h"

namespace db {

namespace {

std::string no_session() { return "There is no session to run the statements on"; }

constexpr std::string_view kNotAdmitted = "The text was checked for another session, so it wasn't run";

// The first statement that would end the dry run's own transaction, as the
// refusal text. MySQL also ends it with BEGIN and START TRANSACTION.
std::optional<std::string> ends_transaction(const std::vector<std::string>& statements, Dialect d) {
    // Compared with each statement's verb as a whole and in this spelling, so the MySQL entry
    // START stands for START TRANSACTION.
    std::vector<std::string_view> enders = {"COMMIT", "END", "ROLLBACK", "ABORT"};
    if (d == Dialect::MySql) {
        enders.push_back("BEGIN");
        enders.push_back("START");
    }
    // One text may hold several statements, so it is split first: "INSERT ...; COMMIT" is refused
    // for its second statement.
    for (const auto& text : statements) {
        for (const auto& st : safety::statements(safety::script_statements(text, d), d)) {
            if (std::find(enders.begin(), enders.end(), st.verb) != enders.end())
                return st.verb + " ends the transaction that Dry Run rolls back, so it can't be dry-run";
        }
    }
    return std::nullopt;
}

// Takes the session by reference, so the caller must keep it alive across the await; text_reading
// does so with its own handle. Another engine, a MySQL session without its connection and a call
// that yields nothing all give nullopt.
asio::awaitable<std::optional<sql_lex::MySqlSession>> text_reading_of(const Session& session) {
    if (auto* m = std::get_if<Session::MySql>(&session.engine); m && m->s)
        if (auto r = co_await mysql::text_reading(*m->s)) co_return *r;
    co_return std::nullopt;
}

// Brings MySQL's dry run into the common DryRunSteps form, so that dry_run_result words its
// failures as it does for SQLite and DuckDB.
std::expected<std::vector<QueryOutcome>, DbError> from_mysql(std::expected<mysql::DryRun, DbError> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    DryRunSteps steps;
    steps.outcomes = std::move(r->outcomes);
    steps.failed = std::move(r->failed);
    // The flag is turned round: a transaction no longer open after the statements means that one
    // of them ended it.
    steps.ended = !r->transaction_open;
    steps.rollback = std::move(r->rollback_error);
    return dry_run_result(std::move(steps));
}

// Only what the gate admitted reaches an engine.
asio::awaitable<std::expected<QueryOutcome, DbError>> run_admitted(SessionHandle session, gate::Admitted admitted,
                                                                   std::size_t fetch_limit, OpenTransaction around) {
    // Admitted for this session, not another one that judges differently.
    if (&admitted.session() != session.get()) co_return std::unexpected(DbError(std::string(kNotAdmitted)));
    // Takes the text out of admitted, so the session check has to come before it.
    gate::Text script = std::move(admitted).script();
    if (auto* d = std::get_if<Session::DuckDb>(&session->engine))
        co_return co_await duckdb::run_query(*d->s, std::move(script), fetch_limit);
    // MySQL and PostgreSQL are the two engines told about the surrounding transaction; on the
    // others `around` has no effect.
    if (auto* m = std::get_if<Session::MySql>(&session->engine))
        co_return co_await mysql::run_query(*m->s, std::move(script), fetch_limit, around);
    if (auto* l = std::get_if<Session::Sqlite>(&session->engine))
        co_return co_await sqlite::run_query(*l->s, std::move(script), fetch_limit);
    if (auto* p = std::get_if<Session::Postgres>(&session->engine); p && p->s)
        co_return co_await postgres::run_query(*p->s, std::move(script), fetch_limit, around);
    if (auto* o = std::get_if<Session::Odbc>(&session->engine))
        co_return co_await odbc::run_query(*o->s, std::move(script), fetch_limit);
    if (auto* m = std::get_if<Session::Mongo>(&session->engine); m && m->s)
        co_return co_await mongo::run_query(*m->s, std::move(script), fetch_limit);
    if (auto* f = std::get_if<Session::Snowflake>(&session->engine); f && f->s)
        co_return co_await snowflake::run_query(*f->s, std::move(script), fetch_limit);
    if (auto* m = std::get_if<Session::MsSql>(&session->engine); m && m->s)
        co_return co_await mssql::run_query(*m->s, std::move(script), fetch_limit);
    if (auto* o = std::get_if<Session::Oracle>(&session->engine); o && o->s) {
        // Oracle's read-only sessions run through a function of their own, so this test must stay
        // ahead of the general call.
        if (session->read_only) co_return co_await oracle::run_script_read_only(*o->s, std::move(script), fetch_limit);
        co_return co_await oracle::run_script(*o->s, std::move(script), fetch_limit, true);
    }
    // Reached when no alternative matched, or when one matched but its `s` was null in a branch
    // that tests it.
    co_return std::unexpected(DbError(not_available(engine_label(session->engine.index()))));
}

asio::awaitable<std::expected<QueryOutcome, DbError>> run_on_engine(SessionHandle session, std::string script,
                                                                    std::size_t fetch_limit, OpenTransaction around) {
    // Has to come first, as the gate is given *session.
    if (!session) co_return std::unexpected(DbError("There is no session to run the script on"));
    std::vector<std::string> texts;
    // The gate takes a list of texts. Pushing the script in moves it, where a braced initializer
    // list would copy it.
    texts.push_back(std::move(script));
    auto admitted = co_await gate::admit(*session, std::move(texts));
    if (!admitted) co_return std::unexpected(std::move(admitted.error()));
    // Moving the handle leaves the Session at the same address, so run_admitted's comparison with
    // the session that was admitted still holds.
    co_return co_await run_admitted(std::move(session), std::move(*admitted), fetch_limit, around);
}

// As run_admitted, for a dry run's statements.
asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run_admitted(SessionHandle session,
                                                                                    gate::Admitted admitted,
                                                                                    std::size_t fetch_limit) {
    if (&admitted.session() != session.get()) co_return std::unexpected(DbError(std::string(kNotAdmitted)));
    // Takes the statements as a list, where run_admitted takes one script: a dry run reports an
    // outcome for each statement.
    gate::Texts statements = std::move(admitted).take();
    if (auto* p = std::get_if<Session::Postgres>(&session->engine); p && p->s)
        co_return co_await postgres::dry_run(*p->s, std::move(statements), fetch_limit);
    if (auto* l = std::get_if<Session::Sqlite>(&session->engine); l && l->s) {
        // SQLite, DuckDB and MySQL report raw steps that dry_run_result still has to judge; the
        // other engines return a finished result. An error of the call itself is passed on
        // unchanged.
        auto r = co_await sqlite::dry_run(*l->s, std::move(statements), fetch_limit);
        if (!r) co_return std::unexpected(std::move(r.error()));
        co_return dry_run_result(std::move(*r));
    }
    if (auto* d = std::get_if<Session::DuckDb>(&session->engine); d && d->s) {
        auto r = co_await duckdb::dry_run(*d->s, std::move(statements), fetch_limit);
        if (!r) co_return std::unexpected(std::move(r.error()));
        co_return dry_run_result(std::move(*r));
    }
    if (auto* m = std::get_if<Session::MySql>(&session->engine); m && m->s)
        co_return from_mysql(co_await mysql::dry_run(*m->s, std::move(statements), fetch_limit));
    if (auto* o = std::get_if<Session::Odbc>(&session->engine); o && o->s)
        co_return co_await odbc::dry_run(*o->s, std::move(statements), fetch_limit);
    if (auto* f = std::get_if<Session::Snowflake>(&session->engine); f && f->s)
        co_return co_await snowflake::dry_run(*f->s, std::move(statements), fetch_limit);
    if (auto* m = std::get_if<Session::MsSql>(&session->engine); m && m->s)
        co_return co_await mssql::dry_run(*m->s, std::move(statements), fetch_limit);
    if (auto* o = std::get_if<Session::Oracle>(&session->engine); o && o->s)
        co_return co_await oracle::dry_run(*o->s, std::move(statements), fetch_limit);
    co_return std::unexpected(DbError(not_available(engine_label(session->engine.index()))));
}

}  // namespace

// Holds the handle by value while text_reading_of works on a reference to the session. No session
// gives the same answer as no MySQL reading.
asio::awaitable<std::optional<sql_lex::MySqlSession>> text_reading(SessionHandle session) {
    if (!session) co_return std::nullopt;
    co_return co_await text_reading_of(*session);
}

// The longest values, which the grid's widths read, are measured here with
// the fetch: a large result off the runtime's threads.
asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(SessionHandle session, std::string script,
                                                                std::size_t fetch_limit, OpenTransaction around) {
    auto out = co_await run_on_engine(std::move(session), std::move(script), fetch_limit, around);
    // An error, or a script that yielded no result set, has nothing to measure.
    if (!out || !out->result) co_return out;
    ResultSet& res = *out->result;
    // Counted in cells, not rows: 9,999 rows of 10 columns are measured right here, 10,000 rows of
    // 10 columns go to the blocking job.
    if (res.row_count() * res.rows.width() < 100'000) {
        measure_longest(res.rows, res.longest);
        co_return out;
    }
    // A named closure: g++ 12 corrupts closure temporaries inside co_await.
    auto job = [rows = std::move(res.rows)]() mutable {
        Longest longest;
        measure_longest(rows, longest);
        // The closure is mutable so that the rows can be moved out again; from a const capture
        // they would be copied, leaving both copies marked as shared.
        return std::pair{std::move(rows), std::move(longest)};
    };
    auto measured = co_await rt::blocking(std::move(job));
    // The rows went into the job and are lost if it fails, so the whole query is reported as
    // failed rather than returned without them.
    if (!measured) co_return std::unexpected(DbError(std::move(measured.error())));
    // The rows come back before anything else reads the result; until this line res.rows is empty.
    res.rows = std::move(measured->first);
    res.longest = std::move(measured->second);
    co_return out;
}

// Runs the query first and then settles which cells can be edited. The script is copied into
// run_query because edit::resolve may need its text again afterwards.
asio::awaitable<std::expected<QueryOutcome, DbError>> run_query_editable(SessionHandle session, std::string script,
                                                                         std::size_t fetch_limit) {
    auto out = co_await run_query(session, script, fetch_limit);
    // A null session has come back from run_query as an error, so from here on the handle can be
    // dereferenced.
    if (!out || !out->result) co_return out;
    // PostgreSQL and SQLite name each column's table while they run.
    bool traced = std::holds_alternative<Session::Postgres>(session->engine) ||
                  std::holds_alternative<Session::Sqlite>(session->engine) ||
                  std::holds_alternative<Session::Mongo>(session->engine);
    // For the other engines the tables behind the columns are worked out after the run, from the
    // script. This stays ahead of the read-only refusal, which has to have the last word on each
    // cell.
    if (!traced) co_await edit::resolve(session, std::move(script), *out->result);
    // Shown as the reason of every cell, so the grid stages nothing to refuse later.
    if (session->read_only) edit::refuse_all(*out->result, edit::kReadOnlyReason);
    co_return out;
}

namespace {

// Each engine's write functions take the gate's Writes, never strings.
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_on(const SessionHandle& session, gate::Writes writes,
                                                                    bool check_one_row) {
    // Lives in this coroutine's frame for as long as the engine call is awaited; SQLite, DuckDB
    // and MySQL are given its flag. The session comes in by reference, so both callers keep their
    // own handle until this returns.
    StopOnExit stop;
    // PostgreSQL and SQLite apply the one-row rule whatever the caller asks.
    if (auto* p = std::get_if<Session::Postgres>(&session->engine); p && p->s)
        co_return co_await postgres::apply_updates(*p->s, std::move(writes));
    if (auto* l = std::get_if<Session::Sqlite>(&session->engine); l && l->s)
        co_return co_await sqlite::apply_updates(*l->s, std::move(writes), stop.flag);
    if (auto* d = std::get_if<Session::DuckDb>(&session->engine); d && d->s)
        co_return co_await duckdb::apply_updates(*d->s, std::move(writes), check_one_row, stop.flag);
    if (auto* m = std::get_if<Session::MySql>(&session->engine); m && m->s) {
        auto r = co_await mysql::apply_edits(*m->s, std::move(writes), check_one_row, stop.flag);
        // MySQL reports a DbError, but the callers expect plain text, so just its message goes on.
        if (!r) co_return std::unexpected(std::move(r.error().message));
        co_return *r;
    }
    if (auto* o = std::get_if<Session::Odbc>(&session->engine); o && o->s)
        co_return co_await odbc::apply_updates(*o->s, std::move(writes), check_one_row);
    // MongoDB checks every edit matches one document, then applies them.
    if (auto* m = std::get_if<Session::Mongo>(&session->engine); m && m->s)
        co_return co_await mongo::apply_updates(*m->s, std::move(writes));
    if (auto* f = std::get_if<Session::Snowflake>(&session->engine); f && f->s)
        co_return co_await snowflake::apply_updates(*f->s, std::move(writes), check_one_row);
    if (auto* m = std::get_if<Session::MsSql>(&session->engine); m && m->s)
        co_return co_await mssql::apply_updates(*m->s, std::move(writes), check_one_row);
    if (auto* o = std::get_if<Session::Oracle>(&session->engine); o && o->s)
        co_return co_await oracle::apply_updates(*o->s, std::move(writes), check_one_row);
    // No engine took the writes, so nothing was applied and there is no count to return.
    co_return std::unexpected(not_available(engine_label(session->engine.index())));
}

}  // namespace

// Passes the list through the gate as a whole and then to the session's engine, returning the
// engine's count. One refusal by the gate stops the whole list before a statement has run.
asio::awaitable<std::expected<std::uint64_t, std::string>> run_statements(SessionHandle session,
                                                                          std::vector<std::string> statements,
                                                                          bool check_one_row) {
    if (!session) co_return std::unexpected(no_session());
    // Every caller writes (grid edits, the designer, import, copy, mock
    // rows): the gate refuses them on a read-only session.
    auto writes = gate::admit_writes(*session, std::move(statements));
    if (!writes) co_return std::unexpected(std::move(writes.error()));
    // The writes are moved, so the list can't be applied a second time from here.
    co_return co_await apply_on(session, std::move(*writes), check_one_row);
}

// Runs a list of writes that may each touch any number of rows, reporting how far it got.
// PostgreSQL, SQLite and DuckDB are handed the counter and the callback and report while they run;
// the rest go through apply_on and report once.
asio::awaitable<std::expected<void, std::string>> run_in_transaction_progress(
    SessionHandle session, std::vector<std::string> statements, std::shared_ptr<std::atomic<std::uint64_t>> progress,
    Between between) {
    if (!session) co_return std::unexpected(no_session());
    auto writes = gate::admit_writes(*session, std::move(statements));
    if (!writes) co_return std::unexpected(std::move(writes.error()));
    // Stays alive until the awaited call below returns, as SQLite and DuckDB are given its flag.
    StopOnExit stop;
    if (auto* p = std::get_if<Session::Postgres>(&session->engine); p && p->s)
        co_return co_await postgres::run_in_transaction(*p->s, std::move(*writes), std::move(progress),
                                                        std::move(between));
    if (auto* l = std::get_if<Session::Sqlite>(&session->engine); l && l->s)
        co_return co_await sqlite::run_in_transaction(*l->s, std::move(*writes), std::move(progress), stop.flag,
                                                      std::move(between));
    if (auto* d = std::get_if<Session::DuckDb>(&session->engine); d && d->s)
        co_return co_await duckdb::run_in_transaction(*d->s, std::move(*writes), std::move(progress), stop.flag,
                                                      std::move(between));
    // The other engines run the list as unchecked edits; the count only
    // moves, and `between` only hears, once the whole list is in.
    const std::uint64_t n = writes->statements().size();
    // The count was taken above because this move gives the list away. With false, the engines
    // that ask don't demand that each statement changes exactly one row.
    auto r = co_await apply_on(session, std::move(*writes), false);
    if (!r) co_return std::unexpected(std::move(r.error()));
    // The counter may be null, as it is when run_batches_in_transaction calls this. After a list
    // of 500 statements it jumps from its old value to 500.
    if (progress) progress->store(n);
    // The answer is ignored: the list is already in, so a wish to stop comes too late.
    if (between) between(n);
    co_return std::expected<void, std::string>{};
}

namespace {

// The engines whose transaction is a run of requests on the session: the
// run holds the session handle, so the session lives until it ends.
asio::awaitable<std::expected<BatchesRun, std::string>> batches_on(SessionHandle session, gate::Writer writer,
                                                                   BatchTarget target, NextBatchInto next,
                                                                   Between between) {
    // Worked out before target is moved into the Snowflake call.
    const std::string into = session->dialect().qualified(target.schema, target.table);
    // Shared, so no blocking job ever holds the only copy.
    auto make = std::make_shared<NextBatchInto>(std::move(next));
    // Fixes the table name, so the engines that write straight into the target can ask for the
    // next batch without knowing where it goes.
    NextBatch bound = [make, into] { return (*make)(into); };
    // Snowflake gets the target and an unbound maker, so it names the table each batch is written
    // for. It also returns a BatchesRun of its own, where the two engines below return a count.
    if (auto* f = std::get_if<Session::Snowflake>(&session->engine); f && f->s) {
        NextBatchInto each = [make](const std::string& table) { return (*make)(table); };
        co_return co_await snowflake::apply_batches(*f->s, std::move(writer), std::move(target), std::move(each),
                                                    std::move(between));
    }
    // Starts out as the error and is replaced once an engine matches, so a session without its
    // connection needs no branch of its own.
    std::expected<std::uint64_t, std::string> ran = std::unexpected(not_available(engine_label(session->engine.index())));
    if (auto* m = std::get_if<Session::MsSql>(&session->engine); m && m->s)
        ran = co_await mssql::apply_batches(*m->s, std::move(writer), std::move(bound), std::move(between));
    else if (auto* o = std::get_if<Session::Oracle>(&session->engine); o && o->s)
        ran = co_await oracle::apply_batches(*o->s, std::move(writer), std::move(bound), std::move(between));
    if (!ran) co_return std::unexpected(std::move(ran.error()));
    // SQL Server and Oracle give back just the number, so the second member stays empty.
    co_return BatchesRun{*ran, {}};
}

// The task run to its end even when its awaiter is cancelled: it hears a
// stop through `between` instead, between two batches, where it can still
// end its transaction.
template <class T>
asio::awaitable<T> to_its_end(asio::awaitable<T> task) {
    // The task is started on the executor this coroutine runs on, unless that is a strand, which
    // is unwrapped below.
    auto executor = co_await asio::this_coro::executor;
    // Off the strand of a race it may be a side of, which the stop racing
    // it needs meanwhile (by type id: target<T>() casts unchecked).
    using Strand = asio::strand<asio::any_io_executor>;
    if (executor.target_type() == typeid(Strand)) executor = executor.template target<Strand>()->get_inner_executor();
    // The slot is empty and connected to no signal, so a cancellation of the awaiter is not passed
    // on to the spawned task.
    auto unstoppable = asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable);
    // Waits for the task's own end, so its result or exception still reaches the caller.
    co_return co_await asio::co_spawn(executor, std::move(task), unstoppable);
}

}  // namespace

// Makes a batch on a blocking thread, runs its statements one after another, then asks whether to
// go on. With batches of 3 and 2 statements, run hears the numbers 1 to 5, between hears 1 and 2,
// and the result is 5. It opens no transaction and undoes nothing, so the caller must see to both.
asio::awaitable<std::expected<std::uint64_t, std::string>> run_each_batch(NextBatch make, RunStatement run,
                                                                          Between between) {
    // Shared, not copied, into each job: the maker keeps its place between calls.
    auto maker = std::make_shared<NextBatch>(std::move(make));
    std::uint64_t statements = 0, batches = 0;
    for (;;) {
        // Each job is awaited before the next is made, so the shared maker is never called by two
        // jobs of this loop at once.
        auto job = [maker] { return (*maker)(); };
        auto made = co_await rt::blocking(std::move(job));
        // Two layers of failure: first the blocking job itself, then on the next line the maker's
        // own error.
        if (!made) co_return std::unexpected(std::move(made.error()));
        if (!*made) co_return std::unexpected(std::move(made->error()));
        // A missing batch marks the end. A batch that is present but empty does not: it runs
        // nothing and still counts for between.
        if (!**made) co_return statements;
        for (auto& statement : ***made) {
            // Named first: g++ 12 destroys some temporaries of a co_await
            // expression twice.
            auto ran = run(std::move(statement), ++statements);
            // The first failure ends the run at once; the statements before it have already been
            // run.
            if (auto r = co_await std::move(ran); !r) co_return std::unexpected(std::move(r.error()));
        }
        // Asked after the batch is in, with the number of batches so far. A false answer is
        // reported as an error, so the caller can tell a stop from a finished run.
        if (between && !between(++batches)) co_return std::unexpected(std::string(kStoppedBetween));
    }
}

// Writes batches as they are made, by one of three ways: ODBC pulls them itself, the engines in
// `requests` do so inside a task that outlives a cancelled awaiter, and the rest get one list
// built beforehand. The batches are wrapped in the gate's check first, so each of the three ways
// goes through it.
asio::awaitable<std::expected<BatchesRun, std::string>> run_batches_in_transaction(SessionHandle session,
                                                                                   BatchTarget target,
                                                                                   NextBatchInto next,
                                                                                   Between between) {
    if (!session) co_return std::unexpected(no_session());
    // Asked before the first batch is made, so a refusal here costs no work and reaches no engine.
    // The wrapper below keeps a copy of the writer, which leaves this one free to be moved into
    // the engine's call.
    auto writer = gate::admit_writer(*session);
    if (!writer) co_return std::unexpected(std::move(writer.error()));
    // Each batch, as it is made, passes the gate's NUL check too.
    next = [next = std::move(next), check = *writer](const std::string& table) -> Batch {
        auto batch = next(table);
        // The maker's error and its end mark pass through untouched; there are no statements to
        // check in either.
        if (!batch || !*batch) return batch;
        auto writes = check.admit(std::move(**batch));
        // A batch the gate refuses turns into the maker's error, which the engine meets when it
        // asks for its next batch.
        if (!writes) return std::unexpected(std::move(writes.error()));
        return std::move(*writes).take();
    };
    // The name is built while target is still whole, since the branch for the request engines
    // moves it away.
    const std::string into = session->dialect().qualified(target.schema, target.table);
    if (auto* o = std::get_if<Session::Odbc>(&session->engine); o && o->s) {
        NextBatch bound = [next = std::move(next), into] { return next(into); };
        auto ran = co_await odbc::apply_batches(*o->s, std::move(*writer), std::move(bound), std::move(between));
        if (!ran) co_return std::unexpected(std::move(ran.error()));
        co_return BatchesRun{*ran, {}};
    }
    // Decided before the session is moved in the call below.
    const bool requests = std::holds_alternative<Session::MsSql>(session->engine) ||
                          std::holds_alternative<Session::Oracle>(session->engine) ||
                          std::holds_alternative<Session::Snowflake>(session->engine);
    if (requests)
        co_return co_await to_its_end(batches_on(std::move(session), std::move(*writer), std::move(target),
                                                 std::move(next), std::move(between)));
    // The other engines take the whole list in one call, and hear no stop
    // between batches (as with run_in_transaction_progress's list whole).
    auto make_all = [next = std::move(next), into]() -> std::expected<std::vector<std::string>, std::string> {
        // The whole list is held in memory at once: batches of 1,000, 1,000 and 200 statements
        // become one list of 2,200.
        std::vector<std::string> all;
        for (;;) {
            auto batch = next(into);
            // One failed batch drops what was collected so far, and since nothing has been sent
            // yet, the table is unchanged.
            if (!batch) return std::unexpected(std::move(batch.error()));
            if (!*batch) return all;
            for (auto& s : **batch) all.push_back(std::move(s));
        }
    };
    auto made = co_await rt::blocking(std::move(make_all));
    // As in run_each_batch, the job's failure is told apart from the maker's error, one layer
    // further in.
    if (!made) co_return std::unexpected(std::move(made.error()));
    if (!*made) co_return std::unexpected(std::move(made->error()));
    // Read before the list is moved into the next call, as the count is what the caller gets back.
    const std::uint64_t n = (*made)->size();
    // No counter and no callback are passed. This call takes plain strings, so the list goes
    // through gate::admit_writes as well.
    auto r = co_await run_in_transaction_progress(session, std::move(**made), nullptr);
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return BatchesRun{n, {}};
}

// Refuses what can't be rolled back before an engine sees it, then admits the statements and runs
// them through dry_run_admitted.
asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(SessionHandle session,
                                                                           std::vector<std::string> statements,
                                                                           std::size_t fetch_limit) {
    if (!session) co_return std::unexpected(DbError(no_session()));
    if (std::holds_alternative<Session::Mongo>(session->engine))
        co_return std::unexpected(DbError::sql("Dry Run isn't available for MongoDB"));
    // Looks at the statements before they are moved to the gate. A COMMIT anywhere in the list
    // refuses all of them, so none has run by then.
    if (auto refused = ends_transaction(statements, session->dialect()))
        co_return std::unexpected(DbError::sql(std::move(*refused)));
    auto admitted = co_await gate::admit(*session, std::move(statements));
    if (!admitted) co_return std::unexpected(std::move(admitted.error()));
    co_return co_await dry_run_admitted(std::move(session), std::move(*admitted), fetch_limit);
}

// PostgreSQL and DuckDB can answer. For the others the result is an error and not false, so a
// caller can't mistake "unknown" for "no transaction".
asio::awaitable<std::expected<bool, DbError>> transaction_open(SessionHandle session) {
    if (!session) co_return std::unexpected(DbError(no_session()));
    if (auto* p = std::get_if<Session::Postgres>(&session->engine); p && p->s)
        co_return co_await postgres::transaction_open(*p->s);
    if (auto* d = std::get_if<Session::DuckDb>(&session->engine); d && d->s)
        co_return co_await duckdb::transaction_open(*d->s);
    co_return std::unexpected(DbError("Can't tell whether a transaction is open on " +
                                      std::string(engine_label(session->engine.index()))));
}

// The gate supplies the statement to run, already admitted for this session, so it goes straight
// to run_admitted. Its outcome is dropped; just a failure is reported.
asio::awaitable<std::expected<void, DbError>> release_session_locks(SessionHandle session) {
    if (!session) co_return std::unexpected(DbError(no_session()));
    auto release = gate::release_locks(*session);
    // Nothing to release for this session counts as success.
    if (!release) co_return std::expected<void, DbError>{};
    // A limit of 1 row is enough, as no rows are read here. Kept is passed on as the transaction
    // setting, which MySQL and PostgreSQL receive.
    auto r = co_await run_admitted(session, std::move(*release), 1, OpenTransaction::Kept);
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return std::expected<void, DbError>{};
}

// The statement number is shown as it comes, so callers count from 1.
DbError dry_run_ended(std::size_t statement) {
    return DbError::sql("Statement " + std::to_string(statement) +
                        " ended the dry run's transaction, so its changes (and those before it) may have been kept");
}

// Puts the warning in front of the rollback's own message and keeps the rest of that error as it
// was.
DbError dry_run_rollback_failed(DbError rollback) {
    rollback.message = "The dry run's changes may have been kept: the rollback failed: " + rollback.message;
    return rollback;
}

std::expected<std::vector<QueryOutcome>, DbError> dry_run_result(DryRunSteps steps) {
    // A failed statement outranks an ended transaction, and that outranks a failed rollback, so
    // one error is returned even when several apply.
    if (steps.failed) {
        // The statement's error comes first, but not at the price of
        // hiding that the rollback after it did not happen.
        if (steps.rollback) steps.failed->message += " (changes may have been kept: the rollback failed, so check the data)";
        return std::unexpected(std::move(*steps.failed));
    }
    // The number of outcomes serves as the number of the statement: with 3 outcomes the message
    // names statement 3. The steps must therefore stop at the statement that ended the
    // transaction.
    if (steps.ended) return std::unexpected(dry_run_ended(steps.outcomes.size()));
    if (steps.rollback) return std::unexpected(dry_run_rollback_failed(std::move(*steps.rollback)));
    // A member of a parameter is not moved by a plain return, so without std::move the outcomes
    // would be copied.
    return std::move(steps.outcomes);
}

// Strips blanks at both ends first and the semicolons after that, since a semicolon followed by a
// newline is not yet the last character: "  UPDATE t;\n" becomes "UPDATE t". Blank text gives an
// empty string.
std::string trimmed_statement(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    while (!s.empty() && s.back() == ';') s.remove_suffix(1);
    return std::string(s);
}

namespace mssql {

namespace {

// Goes through the text once and doesn't look at what it inserted, so replacing % by %% doubles
// each sign exactly once.
std::string replace_all(std::string_view text, char from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == from) out.append(to);
        else out.push_back(c);
    }
    return out;
}

// The one-row message for FORMATMESSAGE: the statement's own percent signs
// doubled first, so only the count's placeholder is one; quotes doubled
// last, for the N'...' literal.
std::string check_message(std::string_view statement) {
    // For a statement with 'a%' in it, this step gives 'a%%' and the last one ''a%%'', which
    // FORMATMESSAGE and the literal turn back into 'a%'.
    std::string text = not_one_row(0, replace_all(statement, '%', "%%"));
    // The message is made for a count of 0, and that count is swapped for the placeholder that
    // @qzt_rows fills on the server. Text without "0 rows" is used as it is, with no count.
    if (auto at = text.find("0 rows"); at != std::string::npos) text.replace(at, 6, "%d rows");
    return replace_all(text, '\'', "''");
}

}  // namespace

// Builds one T-SQL batch that applies the statements in a single transaction. XACT_ABORT makes a
// run-time error, the THROW below included, roll the whole transaction back, so the COMMIT at the
// end is reached when every statement went through.
std::string edit_batch(const std::vector<std::string>& statements, bool check_one_row) {
    std::string out =
        "SET XACT_ABORT ON;\n"
        "DECLARE @qzt_rows int, @qzt_msg nvarchar(4000);\n"
        "BEGIN TRANSACTION;\n";
    for (const auto& s : statements) {
        std::string t = trimmed_statement(s);
        // The statement was trimmed of its own semicolons, so it is followed by exactly one before
        // the next line of the batch.
        out += t + ";\n";
        if (!check_one_row) continue;
        // Has to follow the statement directly, because @@ROWCOUNT is reset by the statements
        // after it. The variable keeps the count for both the test and the message.
        out += "SET @qzt_rows = @@ROWCOUNT;\n";
        // THROW takes a constant or a variable but no expression, so the message is formatted into
        // @qzt_msg first. A count of 0 or 2 raises the error, and the statements after it don't
        // run.
        out += "IF @qzt_rows <> 1 BEGIN SET @qzt_msg = FORMATMESSAGE(N'" + check_message(t) +
               "', @qzt_rows); THROW 50001, @qzt_msg, 1; END;\n";
    }
    out += "COMMIT;";
    return out;
}

}  // namespace mssql

}  // namespace db
