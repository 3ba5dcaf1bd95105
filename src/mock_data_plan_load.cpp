// Made rows into the table a batch at a time, in one transaction that a
// stop can end up to the moment COMMIT is sent.
#include "mock_data_plan_load.h"

#include "db/run.h"
#include "db/run_batches.h"
#include "rt/asio.h"
#include "rt/sync.h"

namespace mock_data {

std::optional<db::RowLoad> bulk_load(const Plan& plan, const std::vector<GeneratedRow>& rows) {
    if (!db::has_bulk_path(plan.dialect)) return std::nullopt;
    db::RowLoad load{plan.schema, plan.table, {}, {}};
    const auto written = plan.filled();
    for (std::size_t i : written) load.columns.push_back(plan.columns[i].name);
    load.rows.reserve(rows.size());
    for (const auto& row : rows) {
        std::vector<std::string> cells;
        cells.reserve(written.size());
        for (std::size_t i : written) cells.push_back(row[i].sql(plan.dialect));
        load.rows.push_back(std::move(cells));
    }
    if (!db::loadable(load.rows)) return std::nullopt;
    return load;
}

bool InsertStop::request() {
    asked_ = true;
    State running = State::Running;
    if (state_.compare_exchange_strong(running, State::Stopped)) return true;
    return state_.load() == State::Stopped;
}

bool InsertStop::go_on(std::uint64_t done, std::uint64_t total) {
    bool on = state_.load() != State::Stopped;
    // The last batch is in: from here COMMIT is sent, unless the stop came
    // first.
    if (on && done >= total) {
        State running = State::Running;
        on = state_.compare_exchange_strong(running, State::Committing) || running == State::Committing;
    }
    if (heard) heard(done, total);
    return on;
}

namespace {

using Kind = db::Cell::Kind;

// A value as the bulk path reads it, standing for what Value::sql writes:
// the cell views the value's own text.
db::Cell cell_of(const Value& v, Dialect d) {
    return std::visit(
        [&](const auto& x) -> db::Cell {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Value::Null>) return {};
            else if constexpr (std::is_same_v<T, Value::Bool>) return {Kind::Bool, x.value ? "true" : "false"};
            else if constexpr (std::is_same_v<T, Value::Number>) return {Kind::Number, x.text};
            else if constexpr (std::is_same_v<T, Value::Typed>) {
                // Dialect::literal writes a number of a number kind bare.
                const bool bare = d != Dialect::Postgres &&
                                  (x.kind == db::ValueKind::Integer || x.kind == db::ValueKind::Float) &&
                                  reads_as_finite(x.text);
                return {bare ? Kind::Number : Kind::Text, x.text};
            } else return {Kind::Text, x.text};
        },
        v.v);
}

// The generated rows a batch at a time, for the bulk path. Lives on the
// heap: the generator reads the plan and prepared data it holds.
struct Batches {
    Plan plan;
    std::shared_ptr<const Prepared> prepared;
    std::vector<std::size_t> filled;
    std::optional<Generator> generator;
    std::vector<GeneratedRow> batch;  // the cells handed out view it

    std::expected<std::size_t, std::string> next(std::vector<db::Cell>& cells) {
        cells.clear();
        auto rows = generator->next(db::kRowsPerStep);
        if (!rows) return std::unexpected(std::move(rows.error()));
        batch = std::move(*rows);
        cells.reserve(batch.size() * filled.size());
        for (const auto& row : batch)
            for (std::size_t i : filled) cells.push_back(cell_of(row[i], plan.dialect));
        return batch.size();
    }
};

}  // namespace

asio::awaitable<std::expected<Added, std::string>> insert_rows(db::SessionHandle session, Plan plan,
                                                               std::shared_ptr<const Prepared> prepared,
                                                               std::shared_ptr<InsertStop> stop) {
    if (!prepared) prepared = std::make_shared<const Prepared>();
    if (!stop) stop = std::make_shared<InsertStop>();
    const std::uint64_t count = plan.rows;
    if (db::has_bulk_path(plan.dialect)) {
        auto batches = std::make_shared<Batches>();
        batches->plan = std::move(plan);
        batches->prepared = std::move(prepared);
        batches->filled = batches->plan.filled();
        auto started = Generator::start(batches->plan, *batches->prepared, count);
        if (!started) co_return std::unexpected(std::move(started.error()));
        batches->generator.emplace(std::move(*started));
        db::RowStream rows{batches->plan.schema, batches->plan.table, {}, {}};
        for (std::size_t i : batches->filled) rows.columns.push_back(batches->plan.columns[i].name);
        rows.next = [batches](std::vector<db::Cell>& cells) { return batches->next(cells); };
        const std::uint64_t total = db::load_steps(count);
        db::Between between = [stop, total](std::uint64_t done) { return stop->go_on(done, total); };
        auto r = co_await db::load_stream(session, {}, std::move(rows), nullptr, std::move(between));
        if (!r) co_return std::unexpected(std::move(r.error()));
        co_return Added{count, {}};
    }
    // The other engines take INSERT statements, made a batch at a time on
    // the blocking pool just before the batch runs, so the memory they take
    // is one batch's whatever the count.
    struct Statements {
        Plan plan;
        std::shared_ptr<const Prepared> prepared;
        std::optional<Generator> generator;
        std::vector<std::string> names;
    };
    auto made = std::make_shared<Statements>();
    made->plan = std::move(plan);
    made->prepared = std::move(prepared);
    auto started = Generator::start(made->plan, *made->prepared, count);
    if (!started) co_return std::unexpected(std::move(started.error()));
    made->generator.emplace(std::move(*started));
    for (std::size_t i : made->plan.filled()) made->names.push_back(made->plan.columns[i].name);
    db::BatchTarget target{made->plan.schema, made->plan.table, made->names};
    db::NextBatchInto next = [made](const std::string& into) -> db::Batch {
        if (made->generator->done()) return std::nullopt;
        auto rows = made->generator->next(kBatchRows);
        if (!rows) return std::unexpected(std::move(rows.error()));
        return insert_batches(made->plan.dialect, into, made->names, literal_rows(made->plan, *rows));
    };
    const std::uint64_t total = (count + kBatchRows - 1) / kBatchRows;
    db::Between between = [stop, total](std::uint64_t done) { return stop->go_on(done, total); };
    auto r = co_await db::run_batches_in_transaction(session, std::move(target), std::move(next), std::move(between));
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return Added{count, std::move(r->note)};
}

namespace {

// The engines whose running statement the insert's stop also cancels, as
// the console's Cancel does: a statement that runs long or waits on a lock
// then ends at once. SQL Server's cancel belongs to the run it was made
// for, Oracle's names the statement running then; a PostgreSQL COPY ends
// as failed at its next batch anyway, but what waits on a lock before it
// needs the cancel.
bool cancels_statement(const db::CancelHandle& h) {
    return std::holds_alternative<db::CancelHandle::MsSql>(h.engine) ||
           std::holds_alternative<db::CancelHandle::Oracle>(h.engine) ||
           std::holds_alternative<db::CancelHandle::Postgres>(h.engine);
}

// Who came first: the insert's end or the stop. The watcher's cancels, once
// begun, are waited for, so none reaches a later statement.
struct Watch {
    enum : int { Running, Finished, Stopping };
    std::atomic<int> phase{Running};
    rt::Semaphore ended{0};   // the insert has ended (after a stop)
    rt::Semaphore passed{0};  // a Stopping watcher is done
};

// Waits for the stop; when the insert can still keep nothing, passes it
// on to the engine, again each second where the engine drops a cancel
// that comes before its statement starts, until the insert ends.
asio::awaitable<void> watch_stop(std::shared_ptr<rt::Semaphore> signal, std::shared_ptr<InsertStop> stop,
                                 std::shared_ptr<Watch> watch, std::shared_ptr<const db::CancelHandle> cancel) {
    {
        auto permit = co_await signal->acquire();
    }
    int running = Watch::Running;
    if (!watch->phase.compare_exchange_strong(running, Watch::Stopping)) co_return;
    const bool send = stop->request() && cancel && cancels_statement(*cancel);
    if (send) (void)co_await cancel->cancel();
    stop->mark_passed_on();
    while (send && db::cancel_may_be_lost(*cancel)) {
        auto ended = co_await rt::with_timeout(watch->ended.acquire(), std::chrono::seconds(1));
        if (ended) break;
        (void)co_await cancel->cancel();
    }
    watch->passed.release();
}

}  // namespace

asio::awaitable<std::expected<Added, std::string>> stoppable_insert(
    db::SessionHandle session, Plan plan, std::shared_ptr<const Prepared> prepared,
    std::shared_ptr<rt::Semaphore> stop_signal, std::shared_ptr<InsertStop> stop) {
    if (!stop) stop = std::make_shared<InsertStop>();
    auto watch = std::make_shared<Watch>();
    auto cancel = session ? std::make_shared<const db::CancelHandle>(session->cancel_handle()) : nullptr;
    // Off the strand of a race this insert may be a side of: a bulk load
    // that never waits would keep the watcher from hearing the stop.
    auto executor = co_await asio::this_coro::executor;
    using Strand = asio::strand<asio::any_io_executor>;
    if (executor.target_type() == typeid(Strand)) executor = executor.target<Strand>()->get_inner_executor();
    asio::co_spawn(executor, watch_stop(stop_signal, stop, watch, cancel), asio::detached);
    // Ends the watcher when no stop came, also when this task is dropped.
    struct Finish {
        Watch& watch;
        rt::Semaphore& signal;
        bool first() {
            int running = Watch::Running;
            if (!watch.phase.compare_exchange_strong(running, Watch::Finished)) return false;
            signal.release();
            return true;
        }
        ~Finish() { first(); }
    } finish{*watch, *stop_signal};
    auto done = co_await insert_rows(std::move(session), std::move(plan), std::move(prepared), stop);
    if (!finish.first()) {
        watch->ended.release();
        auto passed = co_await watch->passed.acquire();
    }
    // Rolled back by the stop, at a batch's end or by the cancel.
    if (!done && stop->state() == InsertStop::State::Stopped) co_return std::unexpected(std::string(kInsertStopped));
    co_return done;
}

}  // namespace mock_data
