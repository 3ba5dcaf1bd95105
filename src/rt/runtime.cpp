// Worker threads around one io_context, and the blocking pool beside it.
#include "rt/runtime.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace rt {

namespace {

thread_local Runtime* t_current = nullptr;
thread_local bool t_blocking = false;

void name_thread(const std::string& name) {
    // Linux allows 15 characters plus the terminator.
    std::string n = name.substr(0, 15);
    pthread_setname_np(pthread_self(), n.c_str());
}

}  // namespace

struct Runtime::Impl {
    Options options;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_alive;
    mutable std::mutex workers_m;
    std::vector<std::thread> workers;  // under workers_m
    std::size_t workers_started = 0;   // under workers_m
    bool workers_joined = false;       // under workers_m: shutdown took them

    // Blocking pool: grows while every thread is busy, up to the limit.
    mutable std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> blockers;
    std::size_t idle = 0;
    std::size_t alive = 0;  // blocking threads not yet returned
    std::size_t left = 0;   // of them, left running by shutdown
    std::condition_variable gone;  // a blocking thread returned
    std::size_t holds = 0;  // live Runtime::Hold objects
    bool stopping = false;
    std::atomic<bool> stopped{false};
    std::once_flag shut_once;
    // Last, so that it is destroyed first: destroying it destroys suspended
    // tasks, whose destructors may still reach the members above.
    asio::io_context io;
};

Runtime::Runtime(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    if (impl_->options.workers == 0) impl_->options.workers = 1;
    if (impl_->options.max_blocking == 0) impl_->options.max_blocking = 1;
    impl_->keep_alive.emplace(impl_->io.get_executor());
    const std::size_t first = std::min(impl_->options.first_workers.value_or(impl_->options.workers), impl_->options.workers);
    std::lock_guard lk(impl_->workers_m);
    start_workers_locked(first);
}

void Runtime::start_workers_locked(std::size_t count) {
    for (; impl_->workers_started < count; ++impl_->workers_started) {
        impl_->workers.emplace_back([this] {
            t_current = this;
            name_thread(impl_->options.worker_name);
            // A task that escapes with an exception is already turned into
            // a value by the spawn helpers; anything else is a bug, but a
            // worker must not die of it.
            for (;;) {
                try {
                    impl_->io.run();
                    break;
                } catch (...) {
                }
            }
        });
    }
}

void Runtime::start_workers() {
    std::lock_guard lk(impl_->workers_m);
    if (!impl_->workers_joined) start_workers_locked(impl_->options.workers);
}

void Runtime::work_here() {
    Runtime* const before = std::exchange(t_current, this);
    for (;;) {
        try {
            impl_->io.run();
            break;
        } catch (...) {
        }
    }
    t_current = before;
}

std::size_t Runtime::worker_threads() const {
    std::lock_guard lk(impl_->workers_m);
    return impl_->workers_started;
}

Runtime::~Runtime() {
    shutdown();
    // Threads left running still use the state (and post their jobs' ends
    // to the io_context): it stays for the rest of the process.
    if (impl_->left > 0) (void)impl_.release();
}

asio::io_context& Runtime::io() { return impl_->io; }

bool Runtime::stopped() const { return impl_->stopped.load(); }

Runtime* Runtime::current() { return t_current; }

bool Runtime::in_blocking_pool() { return t_blocking; }

std::size_t Runtime::blocking_threads() const {
    std::lock_guard lk(impl_->m);
    return impl_->blockers.size();
}

std::size_t Runtime::blocking_queued() const {
    std::lock_guard lk(impl_->m);
    return impl_->jobs.size();
}

std::size_t Runtime::blocking_idle() const {
    std::lock_guard lk(impl_->m);
    return impl_->idle;
}

std::size_t Runtime::blocking_left() const {
    std::lock_guard lk(impl_->m);
    return impl_->left;
}

Runtime::Hold Runtime::hold_blocking() {
    std::lock_guard lk(impl_->m);
    ++impl_->holds;
    return Hold(impl_.get());
}

void Runtime::Hold::release() {
    if (!impl_) return;
    {
        std::lock_guard lk(impl_->m);
        --impl_->holds;
    }
    impl_->cv.notify_all();
    impl_ = nullptr;
}

bool Runtime::post_blocking(std::function<void()> job) {
    std::unique_lock lk(impl_->m);
    if (impl_->stopping) return false;
    impl_->jobs.push_back(std::move(job));
    // An idle thread counts as idle until it wakes and takes its job, so a
    // job posted right after another must not count on the same thread:
    // each queued job needs an idle thread of its own, else it would wait
    // behind a long one. Held, every idle thread waits for the release.
    const bool enough = impl_->idle >= impl_->jobs.size();
    if (enough) {
        impl_->cv.notify_one();
        return true;
    }
    if (impl_->blockers.size() >= impl_->options.max_blocking) return true;
    ++impl_->alive;
    // The thread holds the state, not the Runtime: shutdown may leave it
    // running after the Runtime is gone.
    impl_->blockers.emplace_back([this, im = impl_.get()] {
        t_current = this;
        t_blocking = true;
        name_thread(im->options.blocking_name);
        std::unique_lock lk(im->m);
        for (;;) {
            if (im->stopping) {
                --im->alive;
                im->gone.notify_all();
                return;
            }
            if (im->jobs.empty() || im->holds > 0) {
                ++im->idle;
                im->cv.wait(lk, [&] { return im->stopping || (!im->jobs.empty() && im->holds == 0); });
                --im->idle;
                continue;
            }
            auto job = std::move(im->jobs.front());
            im->jobs.pop_front();
            lk.unlock();
            try {
                job();
            } catch (...) {
            }
            job = nullptr;  // free captures before taking the lock again
            lk.lock();
        }
    });
    return true;
}

void Runtime::shutdown() {
    std::call_once(impl_->shut_once, [this] {
        impl_->stopped = true;
        impl_->keep_alive.reset();
        impl_->io.stop();
        std::vector<std::thread> workers;
        {
            std::lock_guard lk(impl_->workers_m);
            impl_->workers_joined = true;
            workers.swap(impl_->workers);
        }
        for (auto& t : workers)
            if (t.joinable()) t.join();
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lk(impl_->m);
            impl_->stopping = true;
            dropped.swap(impl_->jobs);
        }
        impl_->cv.notify_all();
        if (const auto& after = impl_->options.leave_blocking_after) {
            std::unique_lock lk(impl_->m);
            if (!impl_->gone.wait_for(lk, *after, [&] { return impl_->alive == 0; })) {
                impl_->left = impl_->alive;
                lk.unlock();
                for (auto& t : impl_->blockers)
                    if (t.joinable()) t.detach();
            }
        }
        for (auto& t : impl_->blockers)
            if (t.joinable()) t.join();
        // Dropped jobs own the handlers of tasks waiting on them; free them
        // while the io_context still exists.
        dropped.clear();
        // Handlers still queued on the io_context (suspended tasks) are
        // destroyed with it, in the destructor.
    });
}

Runtime& global() {
    static Runtime r;
    return r;
}

}  // namespace rt
