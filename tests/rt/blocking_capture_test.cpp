// Blocking jobs whose closures own things (strings, shared handles): the
// closure must be moved or copied exactly as written, run once, and released
// once. Meant to be run under AddressSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "rt/asio.h"
#include "rt/runtime.h"

using namespace std::chrono_literals;
using asio::awaitable;

namespace {

// The closure ends on the blocking thread, which may be just after the
// awaiter has resumed.
bool becomes_unique(const std::shared_ptr<int>& p) {
    auto until = std::chrono::steady_clock::now() + 1min;
    while (p.use_count() != 1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    return p.use_count() == 1;
}

// Each spelling a caller may use; a coroutine lambda takes its inputs as
// parameters (it must not capture).
awaitable<std::string> named_moved(std::string s, std::shared_ptr<int> p) {
    auto job = [s, p] { return s + std::to_string(*p); };
    auto r = co_await rt::blocking(std::move(job));
    co_return r.value_or("failed");
}

awaitable<std::string> copied(std::string s, std::shared_ptr<int> p) {
    auto job = [s, p] { return s + std::to_string(*p); };
    auto r = co_await rt::blocking(job);
    auto again = co_await rt::blocking(job);  // the named one is still whole
    co_return r.value_or("failed") + "|" + again.value_or("failed");
}

awaitable<std::string> made_outside(awaitable<rt::Result<std::string>> job) {
    auto r = co_await std::move(job);
    co_return r.value_or("failed");
}

awaitable<std::string> under_timeout(std::string s, std::shared_ptr<int> p) {
    auto job = [s, p] { return s + std::to_string(*p); };
    auto r = co_await rt::with_timeout(rt::blocking(std::move(job)), 1min);
    co_return r ? r->value_or("failed") : "timed out";
}

}  // namespace

TEST(BlockingCapture, OwningClosuresRunOnceAndAreReleased) {
    rt::Runtime r;
    std::string text(64, 's');  // past the short-string buffer: heap owned
    struct Case {
        const char* name;
        std::function<awaitable<std::string>(std::string, std::shared_ptr<int>)> task;
        std::string want_suffix;
    };
    std::vector<Case> cases = {
        {"named and moved", named_moved, "7"},
        {"copied twice", copied, "7|" + text + "7"},
        {"under a time-out", under_timeout, "7"},
        {"closure built outside the task",
         [&r](std::string s, std::shared_ptr<int> p) { return made_outside(rt::blocking(r, [s, p] { return s + std::to_string(*p); })); },
         "7"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = std::make_shared<int>(7);
        auto got = rt::block_on(r, c.task(text, p));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, text + c.want_suffix);
        EXPECT_TRUE(becomes_unique(p)) << "use_count " << p.use_count();
    }
}

TEST(BlockingCapture, AbandonedJobReleasesItsClosureWhenItEnds) {
    rt::Runtime r;
    auto p = std::make_shared<int>(1);
    std::atomic<bool> release{false};
    auto job = [p, text = std::string(64, 'x'), &release] {
        while (!release) std::this_thread::sleep_for(1ms);
        return text.size();
    };
    auto got = rt::block_on(r, rt::with_timeout(rt::blocking(r, std::move(job)), 10ms));
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->has_value());
    EXPECT_GT(p.use_count(), 1);  // still held by the running job
    release = true;
    EXPECT_TRUE(becomes_unique(p));
}

TEST(BlockingCapture, JobNeverAwaitedFreesItsClosure) {
    auto p = std::make_shared<int>(1);
    {
        auto never = rt::blocking([p] { return *p; });
        EXPECT_EQ(p.use_count(), 2);
    }
    EXPECT_EQ(p.use_count(), 1);
}

TEST(BlockingCapture, RuntimeIsTheAwaitersNotTheCallers) {
    // Made on this (non-runtime) thread, awaited on r's worker: runs on r.
    rt::Runtime r;
    auto got = rt::block_on(r, rt::blocking([] { return rt::Runtime::current(); }));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value_or(nullptr), &r);
}

namespace {

std::atomic<int> made{0}, ended{0};

struct Counted {
    Counted() { ++made; }
    Counted(const Counted&) { ++made; }
    Counted(Counted&&) noexcept { ++made; }
    ~Counted() { ++ended; }
};

awaitable<int> temporary_counted() {
    auto r = co_await rt::blocking([c = Counted{}] { return 1; });
    co_return r.value_or(0);
}

awaitable<std::string> temporary_owning(std::string s, std::shared_ptr<int> p) {
    auto r = co_await rt::blocking([s, p] { return s + std::to_string(*p); });
    co_return r.value_or("failed");
}

}  // namespace

// The spelling `co_await rt::blocking([s] { ... })`: no library can make it
// safe where the compiler itself destroys the closure twice (g++ 12 does, for
// any brace-built object inside a co_await). Count first with a harmless
// capture; only where the count balances is the owning case run. The counts
// are read after the probe's runtime is gone: its shutdown joins the blocking
// threads, so every copy has ended by then. Read earlier, an extra
// destruction on the awaiter's side can balance a copy the blocking thread
// still holds.
TEST(BlockingCapture, ClosureBuiltInsideCoAwait) {
    made = 0;
    ended = 0;
    {
        rt::Runtime probe;
        auto n = rt::block_on(probe, temporary_counted());
        ASSERT_TRUE(n);
        EXPECT_EQ(*n, 1);
    }
    if (ended > made)
        GTEST_SKIP() << "this compiler destroys a closure built inside co_await " << ended - made
                     << " extra time(s); name the closure before awaiting it";
    EXPECT_EQ(ended.load(), made.load());

    auto p = std::make_shared<int>(3);
    std::string text(64, 't');
    {
        rt::Runtime r;
        auto got = rt::block_on(r, temporary_owning(text, p));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, text + "3");
    }
    EXPECT_EQ(p.use_count(), 1);
}
