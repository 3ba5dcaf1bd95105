// Async primitives Asio lacks: a semaphore (one permit by default), a mutex
// built on it, and a notifier that wakes only the tasks already waiting.
//
//   rt::Mutex m;                 auto lock = co_await m.lock();      // RAII Permit
//   rt::Semaphore s(1);          auto p = co_await s.acquire();      // p.release() or scope end
//   rt::Notifier n;              co_await n.wait();  ...  n.notify_all();
//
// Waiters are served first come, first served; a permit is handed straight
// to the next waiter on release. A waiting task that is cancelled (a
// time-out, first_of) leaves the queue and sees operation_aborted.
// Never hold a std::mutex across these waits. All members are thread-safe.
#pragma once
// Standard headers first, as in rt/asio.h: Asio's allocator choice depends
// on it.
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/query.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace rt {

namespace detail {

struct WaitList;

// A permit on its way to a waiter: when the waiter is destroyed before it
// runs (runtime shutdown), the permit goes back to its semaphore instead
// of being lost.
struct Grant {
    std::shared_ptr<WaitList> home;
    Grant() = default;
    explicit Grant(std::shared_ptr<WaitList> h) : home(std::move(h)) {}
    Grant(Grant&&) noexcept = default;
    Grant& operator=(Grant&&) noexcept = default;
    Grant(const Grant&) = delete;
    Grant& operator=(const Grant&) = delete;
    ~Grant();
};

struct Waiter {
    virtual ~Waiter() = default;
    // Resumes the waiting task, handing it `permit` when it carries one;
    // false when the task was already resumed or dropped.
    virtual bool complete(std::error_code ec, Grant permit = {}) = 0;
    // Destroys the waiting task without resuming it (runtime shutdown).
    virtual void drop() = 0;
};

// Parked waiters live in our queues, not in the io_context, so its
// destruction would not reach them; this service destroys them at
// shutdown as the io_context does with its own queued handlers.
class ParkingService : public asio::detail::execution_context_service_base<ParkingService> {
public:
    explicit ParkingService(asio::execution_context& ctx)
        : asio::detail::execution_context_service_base<ParkingService>(ctx) {}
    void shutdown() override;
    void park(const std::shared_ptr<Waiter>& w);
    void unpark(const Waiter* w);

private:
    std::mutex m_;
    std::map<const Waiter*, std::weak_ptr<Waiter>> parked_;
    bool down_ = false;
};

template <class Handler>
struct WaiterOf final : Waiter {
    using Executor = asio::associated_executor_t<Handler, asio::any_io_executor>;
    using Work = asio::executor_work_guard<Executor>;
    std::mutex m;
    std::optional<Handler> handler;
    std::optional<Work> work;
    ParkingService* parking = nullptr;

    explicit WaiterOf(Handler h) : handler(std::move(h)) {
        auto ex = asio::get_associated_executor(*handler, asio::any_io_executor{});
        work.emplace(ex);
        parking = &asio::use_service<ParkingService>(asio::query(ex, asio::execution::context));
    }
    bool complete(std::error_code ec, Grant permit = {}) override {
        std::optional<Handler> h;
        std::optional<Work> w;
        {
            std::lock_guard lk(m);
            if (!handler) return false;
            h.emplace(std::move(*handler));
            handler.reset();
            w.emplace(std::move(*work));
            work.reset();
        }
        parking->unpark(this);
        auto ex = asio::get_associated_executor(*h, asio::any_io_executor{});
        asio::post(ex, [h = std::move(*h), ec, g = std::move(permit)]() mutable {
            g.home.reset();  // the task takes it from here
            std::move(h)(ec);
        });
        return true;
    }
    void drop() override {
        std::optional<Handler> h;
        {
            std::lock_guard lk(m);
            if (!handler) return;
            h.emplace(std::move(*handler));
            handler.reset();
            work.reset();
        }
        // h is destroyed here, outside the lock: that destroys the task.
    }
};

struct WaitList : std::enable_shared_from_this<WaitList> {
    mutable std::mutex m;
    std::size_t permits = 0;
    std::list<std::shared_ptr<Waiter>> waiters;
    // Under m: takes w out of the queue; false when it was already served.
    bool remove(const Waiter* w);
    // Hands one permit to the first live waiter, else keeps it.
    void give();
};

struct CancelWait {
    std::weak_ptr<WaitList> list;
    std::weak_ptr<Waiter> waiter;
    void operator()(asio::cancellation_type);
};

// Waits in `list` unless take_now (called under the list's lock) says the
// caller may go on at once.
template <class TakeNow>
asio::awaitable<void> wait_in(std::shared_ptr<WaitList> list, TakeNow take_now) {
    {
        std::lock_guard lk(list->m);
        if (take_now(*list)) co_return;
    }
    auto init = [&list, &take_now](auto handler) {
        using H = decltype(handler);
        std::unique_lock lk(list->m);
        if (take_now(*list)) {  // served between the check above and now
            lk.unlock();
            auto ex = asio::get_associated_executor(handler, asio::any_io_executor{});
            asio::post(ex, [h = std::move(handler)]() mutable { std::move(h)(std::error_code{}); });
            return;
        }
        auto w = std::make_shared<WaiterOf<H>>(std::move(handler));
        w->parking->park(w);
        list->waiters.push_back(w);
        auto slot = asio::get_associated_cancellation_slot(*w->handler);
        if (slot.is_connected()) slot.template emplace<CancelWait>(CancelWait{list, w});
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(init, asio::use_awaitable);
}

}  // namespace detail

// A held permit; gives it back when released or destroyed.
class Permit {
public:
    Permit() = default;
    Permit(Permit&& o) noexcept : list_(std::move(o.list_)) {}
    Permit& operator=(Permit&& o) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    void release();
    explicit operator bool() const { return list_ != nullptr; }

private:
    friend class Semaphore;
    explicit Permit(std::shared_ptr<detail::WaitList> l) : list_(std::move(l)) {}
    std::shared_ptr<detail::WaitList> list_;
};

class Semaphore {
public:
    explicit Semaphore(std::size_t permits = 1);
    asio::awaitable<Permit> acquire();
    std::optional<Permit> try_acquire();
    // Adds one permit that no acquire took, waking the first waiter: lets
    // a plain thread signal a task (a semaphore made with 0 permits).
    void release();
    std::size_t available() const;
    std::size_t waiting() const;

private:
    std::shared_ptr<detail::WaitList> list_;
};

class Mutex {
public:
    asio::awaitable<Permit> lock() { return s_.acquire(); }
    std::optional<Permit> try_lock() { return s_.try_acquire(); }
    bool locked() const { return s_.available() == 0; }

private:
    Semaphore s_{1};
};

class Notifier {
public:
    Notifier();
    // Resumes at the next notify_all() made after this call started.
    asio::awaitable<void> wait();
    // Resumes at once when done() says so, else as wait(). done() is read
    // under the same lock notify_all() takes, so a state changed just
    // before a notify_all() (a counter bumped ahead of it) is never missed,
    // however the two race.
    template <class Done>
    asio::awaitable<void> wait_unless(Done done) {
        co_await detail::wait_in(list_, [&done](detail::WaitList&) { return done(); });
    }
    // Wakes the tasks waiting now; later waiters wait for the next call.
    void notify_all();
    std::size_t waiting() const;

private:
    std::shared_ptr<detail::WaitList> list_;
};

}  // namespace rt
