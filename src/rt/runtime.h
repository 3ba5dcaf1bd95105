// The program's async runtime: one io_context run by worker threads, plus an
// elastic pool of plain threads for blocking library calls (SQLite, DuckDB,
// ODBC, libmongoc, file walks). This header stays free of Asio so that
// records and UI code can hold a Runtime& without paying for it; code that
// awaits includes "rt/asio.h" (coroutine helpers) and "rt/sync.h" (async
// mutex, semaphore, notifier).
//
// Threads: workers are named "quilvane-db", blocking threads "quilvane-blk".
// A coroutine running on a worker can find its runtime with
// Runtime::current(); the blocking helpers use that, and otherwise global().
//
// Shutdown (destructor or shutdown()): the io_context stops at once, the
// workers are joined, blocking jobs already running are waited for (or, with
// leave_blocking_after, for that long: a job still running then is left to
// end with the process, its thread detached), queued blocking jobs are
// dropped. Suspended tasks are never resumed again; they
// are destroyed (their destructors run) with the Runtime. A task spawned
// with rt::spawn / rt::spawn_future then reports rt::kCancelledText.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace asio {
class io_context;
}

namespace rt {

// What a task reports when it was destroyed before finishing.
inline constexpr const char* kCancelledText = "A background task was cancelled before it finished";

struct Options {
    std::size_t workers = 2;
    // Workers started with the runtime; the others wait for
    // start_workers(). None: all of them. A thread costs its start and
    // its exit, which a short run never makes up for. Zero: tasks run only
    // once start_workers() or a thread's work_here() gives them one.
    std::optional<std::size_t> first_workers;
    std::string worker_name = "quilvane-db";
    // Blocking threads start on demand, up to this many; extra jobs queue.
    std::size_t max_blocking = 32;
    std::string blocking_name = "quilvane-blk";
    // How long shutdown waits for blocking jobs still running: a library
    // call stuck in a read (a server that never answers) can't be
    // interrupted, and a program that quits must not wait on it. None:
    // shutdown waits for every job.
    std::optional<std::chrono::milliseconds> leave_blocking_after;
};

class Runtime {
    struct Impl;

public:
    explicit Runtime(Options options = {});
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& io();
    // Starts the workers that first_workers held back; from any thread,
    // any number of times. After shutdown it does nothing.
    void start_workers();
    // Workers started so far.
    std::size_t worker_threads() const;
    // The calling thread runs tasks as one more worker until the
    // io_context stops (io().stop(), or shutdown from another thread): a
    // thread that would only wait for the runtime serves it instead.
    void work_here();
    // Queue a plain job on the blocking pool. Jobs must not throw (the
    // awaiting helper in rt/asio.h catches for them). Returns false when
    // the runtime is shutting down and the job was dropped.
    bool post_blocking(std::function<void()> job);
    // Idempotent; called by the destructor. Never call it from one of the
    // runtime's own threads.
    void shutdown();
    bool stopped() const;

    // Threads of the blocking pool started so far (for tests and status).
    std::size_t blocking_threads() const;
    // Jobs waiting for a blocking thread.
    std::size_t blocking_queued() const;
    // Threads of the blocking pool waiting for a job.
    std::size_t blocking_idle() const;
    // Blocking threads shutdown left running (their jobs never ended in time).
    std::size_t blocking_left() const;

    // For tests: while a Hold lives no blocking job starts (they queue), so
    // a test sees work still running without racing it. Jobs already
    // running go on. Release it before the runtime is destroyed; shutdown()
    // may come first and drops the held jobs as it drops any queued one.
    class Hold {
    public:
        Hold(Hold&& o) noexcept : impl_(std::exchange(o.impl_, nullptr)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;
        ~Hold() { release(); }
        void release();

    private:
        friend class Runtime;
        explicit Hold(Impl* impl) : impl_(impl) {}
        Impl* impl_;
    };
    [[nodiscard]] Hold hold_blocking();

    // The runtime whose worker or blocking thread is calling, or null.
    static Runtime* current();
    // True on a thread of some runtime's blocking pool, where blocking is fine.
    static bool in_blocking_pool();

private:
    void start_workers_locked(std::size_t count);
    std::unique_ptr<Impl> impl_;
};

// The process-wide runtime, started on first use with the default options.
Runtime& global();

}  // namespace rt
