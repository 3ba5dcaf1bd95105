// A small lazily started coroutine for the decoders. A decoder awaits the
// byte reader; when the bytes are buffered the await completes in place,
// otherwise the whole chain of decoders suspends back to whoever drives it
// (the connection, or a test feeding packets from memory), which resumes it
// exactly there once more bytes arrived. Nested decoders hand control to
// each other by symmetric transfer, so no stack grows with the nesting.
//
//   tds::Task<std::expected<int, Error>> f(ByteReader& r) { auto v = co_await r.read_le<std::uint16_t>(); ... }
//
// Frames come from a small per-thread free list: decoders run once per value.
#pragma once
#include <coroutine>
#include <cstddef>
#include <exception>
#include <optional>
#include <utility>

// Inside a Task: awaits an expected-valued awaitable and returns its error
// from the enclosing task, else names the value.
#define TDS_TRY(name, ...)                                          \
    auto name = co_await (__VA_ARGS__);                             \
    if (!name) co_return std::unexpected(std::move(name).error())

namespace tds {

namespace detail {
void* frame_alloc(std::size_t n);
void frame_free(void* p, std::size_t n) noexcept;
}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    struct promise_type {
        std::optional<T> value;
        std::coroutine_handle<> continuation;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Final {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto c = h.promise().continuation;
                return c ? c : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Final final_suspend() noexcept { return {}; }
        template <class U>
        void return_value(U&& u) {
            value.emplace(std::forward<U>(u));
        }
        // Decoders report errors as values; anything thrown is a fault.
        void unhandled_exception() noexcept { std::terminate(); }
        static void* operator new(std::size_t n) { return detail::frame_alloc(n); }
        static void operator delete(void* p, std::size_t n) noexcept { detail::frame_free(p, n); }
    };

    Task() = default;
    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    ~Task() {
        if (h_) h_.destroy();
    }

    // Awaited from another task: runs it, resuming the awaiter when it ends.
    auto operator co_await() && noexcept {
        struct Awaiter {
            std::coroutine_handle<promise_type> h;
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> c) noexcept {
                h.promise().continuation = c;
                return h;
            }
            T await_resume() { return std::move(*h.promise().value); }
        };
        return Awaiter{h_};
    }

    // For the driver: start (or continue) the task from the top.
    void start() { h_.resume(); }
    bool done() const { return !h_ || h_.done(); }
    T take() { return std::move(*h_.promise().value); }

private:
    explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
    std::coroutine_handle<promise_type> h_;
};

}  // namespace tds
