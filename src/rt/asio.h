// Coroutine helpers over the runtime. Include this only where code awaits:
// it pulls in Asio (slow to compile).
//
//   asio::awaitable<T> task();                       // a task
//   co_await rt::blocking(fn)                        // run fn on the blocking pool
//       -> std::expected<R, std::string>             //   exception -> its what() text
//   co_await rt::with_timeout(task(), 5s)            // std::optional<T> (nullopt: timed out)
//   co_await rt::first_of(a(), b())                  // std::variant<A, B>: the first to finish
//   co_await rt::both(a(), b())                      // std::pair<A, B>: both to their end
//   co_await rt::sleep(100ms)
//   rt::spawn(runtime, task(), [](std::expected<T, std::string> r) { ... });
//   rt::spawn_future(runtime, task())                // std::future<std::expected<T, std::string>>
//   rt::block_on(runtime, task())                    // waits; never from a runtime thread
//
// Cancellation: the loser of with_timeout / first_of is cancelled through
// Asio's cancellation slots; the cancelled coroutine sees an
// asio::system_error (operation_aborted) at its next co_await. A blocking
// job cannot be interrupted: when its awaiter is cancelled, the awaiter
// gets rt::kAbandonedText at once and the job's result is dropped when it
// ends.
//
// Pitfall: a lambda coroutine must not capture ([&], [x]): its frame reads
// the captures from the closure, which is gone after the call. Pass what
// it needs as parameters instead.
//
// The two sides of first_of (and with_timeout), and the group that races
// them, run on one strand, never at the same time: the winner's completion
// cancels the loser, which must not be running on the other worker
// meanwhile. A side that waits on a blocking job leaves the strand free
// while the job runs.
#pragma once
// Standard headers first: Asio picks its aligned allocator by whether libstdc++
// has announced aligned_alloc yet, and every file must make the same choice
// (else memory from operator new is handed to free).
#include <chrono>
#include <exception>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "rt/runtime.h"

namespace rt {

// What an awaiter of a blocking job gets when it was cancelled first.
inline constexpr const char* kAbandonedText = "The operation was cancelled";

template <class T>
using Result = std::expected<T, std::string>;

inline asio::any_io_executor executor(Runtime& r) { return r.io().get_executor(); }

namespace detail {

inline std::string exception_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown exception";
    }
}

template <class R, class F>
Result<R> run_catching(F& fn) {
    try {
        if constexpr (std::is_void_v<R>) {
            fn();
            return {};
        } else {
            return fn();
        }
    } catch (...) {
        return std::unexpected(exception_text(std::current_exception()));
    }
}

// The state of one blocking job: completes its handler once, either with
// the job's result or (when the awaiter was cancelled) with kAbandonedText.
template <class Handler, class Out>
struct BlockingOp {
    using OutType = Out;
    using Work = asio::executor_work_guard<asio::associated_executor_t<Handler, asio::any_io_executor>>;
    std::mutex m;
    std::optional<Handler> handler;
    std::optional<Work> work;

    explicit BlockingOp(Handler h) : handler(std::move(h)) {
        work.emplace(asio::get_associated_executor(*handler, asio::any_io_executor{}));
    }

    void finish(Out value) {
        std::optional<Handler> h;
        std::optional<Work> w;
        {
            std::lock_guard lk(m);
            if (!handler) return;
            h.emplace(std::move(*handler));
            handler.reset();
            w.emplace(std::move(*work));
            work.reset();
        }
        auto ex = asio::get_associated_executor(*h, asio::any_io_executor{});
        asio::post(ex, [h = std::move(*h), v = std::move(value)]() mutable { std::move(h)(std::move(v)); });
    }
};

template <class Op>
struct AbandonOnCancel {
    std::weak_ptr<Op> op;
    void operator()(asio::cancellation_type) {
        if (auto o = op.lock()) o->finish(typename Op::OutType(std::unexpect, kAbandonedText));
    }
};

}  // namespace detail

namespace detail {

// The one coroutine behind rt::blocking. It takes the job already boxed, so
// no closure is ever a coroutine parameter; the box moves into the pool's
// job, which then alone owns the closure (it ends on the blocking thread).
// A null runtime means the awaiter's own (Runtime::current()) or global(),
// looked up when the awaiter runs, not when the awaitable was made.
template <class R, class F>
asio::awaitable<Result<R>> run_blocking(Runtime* chosen, std::shared_ptr<F> fn) {
    using Out = Result<R>;
    Runtime* cur = chosen ? chosen : Runtime::current();
    Runtime& r = cur ? *cur : global();
    auto init = [&r, &fn](auto handler) {
        using H = decltype(handler);
        using Op = BlockingOp<H, Out>;
        auto op = std::make_shared<Op>(std::move(handler));
        auto slot = asio::get_associated_cancellation_slot(*op->handler);
        if (slot.is_connected()) slot.template emplace<AbandonOnCancel<Op>>(AbandonOnCancel<Op>{op});
        bool queued = r.post_blocking([op, fn = std::move(fn)] { op->finish(run_catching<R>(*fn)); });
        if (!queued) op->finish(Out(std::unexpect, kCancelledText));
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Out)>(init, asio::use_awaitable);
}

}  // namespace detail

// Runs fn() on the runtime's blocking pool and resumes the caller on its own
// executor with the result. The runtime is the caller's (Runtime::current())
// or global(). An exception thrown by fn becomes the error text.
//
// Plain functions, not coroutines: fn moves into a heap box at the call.
// Still, g++ 12 builds a closure (or any brace-initialised object) that is
// written inside a co_await expression twice and destroys both copies, so
// name a closure with captures before awaiting it:
//   auto job = [s] { ... };  auto r = co_await rt::blocking(std::move(job));
template <class F>
auto blocking(Runtime& r, F fn) -> asio::awaitable<Result<std::invoke_result_t<F&>>> {
    return detail::run_blocking<std::invoke_result_t<F&>>(&r, std::make_shared<F>(std::move(fn)));
}

template <class F>
auto blocking(F fn) -> asio::awaitable<Result<std::invoke_result_t<F&>>> {
    return detail::run_blocking<std::invoke_result_t<F&>>(nullptr, std::make_shared<F>(std::move(fn)));
}

inline asio::awaitable<void> sleep(std::chrono::steady_clock::duration d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

namespace detail {

template <class T>
struct Slot {
    using type = T;
};
template <>
struct Slot<void> {
    using type = std::monostate;
};

// The optional keeps the parallel group from needing a default T.
template <class T>
asio::awaitable<std::optional<typename Slot<T>::type>> wrap(asio::awaitable<T> t) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
        co_return std::monostate{};
    } else {
        co_return co_await std::move(t);
    }
}

}  // namespace detail

namespace detail {

// The strand a race runs on: the caller's own when it already runs on one
// (a race inside a race), else a new one over the caller's executor.
inline asio::any_io_executor race_strand(const asio::any_io_executor& ex) {
    // By type id: this Asio's target<T>() casts without checking the type.
    if (ex.target_type() == typeid(asio::strand<asio::any_io_executor>)) return ex;
    return asio::make_strand(ex);
}

}  // namespace detail

namespace detail {

template <class A, class B>
using Race = std::variant<typename Slot<A>::type, typename Slot<B>::type>;

// Runs on the strand: the group's launch may emit the cancellation itself
// (when a side finished before the launch did), and that must not overlap
// the sides either.
template <class A, class B>
asio::awaitable<std::optional<Race<A, B>>> race_on(asio::any_io_executor strand, asio::awaitable<A> a,
                                                   asio::awaitable<B> b) {
    using V = Race<A, B>;
    auto [order, ex0, r0, ex1, r1] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(strand, wrap(std::move(a)), asio::experimental::deferred),
            asio::co_spawn(strand, wrap(std::move(b)), asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::bind_executor(strand, asio::use_awaitable));
    if (order[0] == 0) {
        if (ex0) std::rethrow_exception(ex0);
        co_return V(std::in_place_index<0>, std::move(*r0));
    }
    if (ex1) std::rethrow_exception(ex1);
    co_return V(std::in_place_index<1>, std::move(*r1));
}

}  // namespace detail

// Both run at once; the first to finish, value or exception, wins and the
// other is cancelled and waited for. The winner's exception propagates. A
// side without a value shows as std::monostate.
template <class A, class B>
auto first_of(asio::awaitable<A> a, asio::awaitable<B> b) -> asio::awaitable<detail::Race<A, B>> {
    auto here = co_await asio::this_coro::executor;
    auto strand = detail::race_strand(here);
    // Already on the strand (a race inside a race): no hop.
    if (strand == here) co_return std::move(*co_await detail::race_on(strand, std::move(a), std::move(b)));
    // The optional keeps co_spawn from needing a default value.
    co_return std::move(
        *co_await asio::co_spawn(strand, detail::race_on(strand, std::move(a), std::move(b)), asio::use_awaitable));
}

// Both run at once on one strand, each to its end; an exception from either
// propagates once both have ended.
template <class A, class B>
asio::awaitable<std::pair<A, B>> both(asio::awaitable<A> a, asio::awaitable<B> b) {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto [order, ea, ra, eb, rb] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(strand, std::move(a), asio::experimental::deferred),
                                                         asio::co_spawn(strand, std::move(b), asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    if (ea) std::rethrow_exception(ea);
    if (eb) std::rethrow_exception(eb);
    co_return std::pair<A, B>{std::move(ra), std::move(rb)};
}

// nullopt when the time ran out first (the task was then cancelled).
template <class T>
asio::awaitable<std::optional<T>> with_timeout(asio::awaitable<T> task, std::chrono::steady_clock::duration d) {
    auto r = co_await first_of(std::move(task), sleep(d));
    if (r.index() == 0) co_return std::move(std::get<0>(r));
    co_return std::nullopt;
}

// For a task without a value: true when it finished in time.
inline asio::awaitable<bool> with_timeout(asio::awaitable<void> task, std::chrono::steady_clock::duration d) {
    auto r = co_await first_of(std::move(task), sleep(d));
    co_return r.index() == 0;
}

namespace detail {

// Reports exactly once: the task's result, its exception text, or (when the
// frame is destroyed first, at shutdown) kCancelledText.
// Reports exactly once: the result, or cancelled when it goes unreported.
// Passed to the coroutine as a parameter, it lives in the frame from the
// start, so a task destroyed before it ever ran still reports.
template <class T, class F>
struct Reporter {
    F done;
    bool reported = false;
    Reporter(F f) : done(std::move(f)) {}
    Reporter(Reporter&& o) : done(std::move(o.done)), reported(o.reported) { o.reported = true; }
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;
    Reporter& operator=(Reporter&&) = delete;
    void report(Result<T> r) {
        reported = true;
        done(std::move(r));
    }
    ~Reporter() {
        if (!reported) {
            reported = true;
            done(Result<T>(std::unexpect, kCancelledText));
        }
    }
};

template <class T, class F>
asio::awaitable<void> run_reporting(asio::awaitable<T> task, Reporter<T, F> rep) {
    std::exception_ptr err;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            rep.report({});
        } else {
            T v = co_await std::move(task);
            rep.report(std::move(v));
        }
    } catch (...) {
        err = std::current_exception();
    }
    if (err) rep.report(std::unexpected(exception_text(err)));
}

}  // namespace detail

// Starts a task on the runtime from any thread; done(Result<T>) is called
// once on a worker thread (or on the destroying thread at shutdown). done
// must not throw.
template <class T, class F>
void spawn(Runtime& r, asio::awaitable<T> task, F done) {
    asio::co_spawn(r.io(), detail::run_reporting<T, F>(std::move(task), detail::Reporter<T, F>(std::move(done))),
                   asio::detached);
}

template <class T>
std::future<Result<T>> spawn_future(Runtime& r, asio::awaitable<T> task) {
    auto p = std::make_shared<std::promise<Result<T>>>();
    auto f = p->get_future();
    spawn(r, std::move(task), [p](Result<T> v) { p->set_value(std::move(v)); });
    return f;
}

// Waits for a task from plain code (tests, start-up). Deadlocks when called
// on one of the runtime's own threads.
template <class T>
Result<T> block_on(Runtime& r, asio::awaitable<T> task) {
    return spawn_future(r, std::move(task)).get();
}

}  // namespace rt
