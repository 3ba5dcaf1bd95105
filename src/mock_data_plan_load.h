// Made rows going into the table: the engine's bulk path (db::load_rows,
// db::load_stream) where it has one, else INSERT statements; rows made a
// batch at a time, so that any number of them pass through the memory of
// one batch, and a stop heard up to the moment COMMIT is sent.
#pragma once
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/load_rows.h"
#include "db/session.h"
#include "mock_data_plan.h"

namespace rt {
class Semaphore;
}

namespace mock_data {

// The rows as literals for load_rows, when the plan's engine has a bulk
// path and every value is a plain literal; otherwise nothing, and they go
// in as insert_statements.
std::optional<db::RowLoad> bulk_load(const Plan& plan, const std::vector<GeneratedRow>& rows);

// Where a running insert stands, shared by the insert and whoever may stop
// it. A stop is heard after every batch; once the last batch is in and the
// stop wasn't asked for, the insert is committing and can't be stopped any
// more: its result then says what the database holds.
class InsertStop {
public:
    enum class State : std::uint8_t { Running, Committing, Stopped };

    // Asks the insert to stop: true when it will keep nothing, false when
    // it is already committing.
    bool request();
    State state() const { return state_.load(); }
    // Whether a stop has been asked for, heard or not.
    bool asked() const { return asked_.load(); }
    // Whether the stop has also gone to the engine, for the statement
    // running at the time (set once it was sent, or when there is none to
    // send).
    bool passed_on() const { return passed_on_.load(); }
    void mark_passed_on() { passed_on_ = true; }

    // The insert's side: after `done` of `total` batches, whether to go on.
    bool go_on(std::uint64_t done, std::uint64_t total);
    // Called after each verdict of go_on (tests hold the insert there).
    std::function<void(std::uint64_t done, std::uint64_t total)> heard;

private:
    std::atomic<State> state_{State::Running};
    std::atomic<bool> asked_{false};
    std::atomic<bool> passed_on_{false};
};

// The plan's rows, made a batch at a time, into the table in one
// transaction. Through the bulk path the next batch is made on a thread of
// its own while the engine takes one; the other engines (ODBC, SQL Server,
// Oracle, Snowflake) get INSERT statements made a batch at a time on the
// blocking pool, each batch just before it runs
// (db::run_batches_in_transaction). The result is the rows added; a stop
// heard in time rolls everything back (db::kStoppedBetween).
struct Added {
    std::uint64_t rows = 0;
    std::string note;  // what the insert has to say beside the count (empty: nothing)
};
asio::awaitable<std::expected<Added, std::string>> insert_rows(db::SessionHandle session, Plan plan,
                                                               std::shared_ptr<const Prepared> prepared,
                                                               std::shared_ptr<InsertStop> stop);

// The answer of an insert stopped before anything was kept.
inline constexpr std::string_view kInsertStopped = "The insert was stopped before it finished";

// insert_rows until `stop_signal` is released: a stop while rows go in
// ends the server's work too (the running statement cancelled as the
// console's Cancel does, a COPY ended as failed at its next batch), and
// the answer, kInsertStopped, comes once the transaction is rolled back,
// so nothing of it holds the table's lock any more; a stop once COMMIT is
// due lets the insert end, and its result is what the table holds.
asio::awaitable<std::expected<Added, std::string>> stoppable_insert(
    db::SessionHandle session, Plan plan, std::shared_ptr<const Prepared> prepared,
    std::shared_ptr<rt::Semaphore> stop_signal, std::shared_ptr<InsertStop> stop = nullptr);

}  // namespace mock_data
