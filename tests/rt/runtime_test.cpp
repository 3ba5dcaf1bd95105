// The runtime: workers, blocking pool, spawning from plain code, time-outs,
// cancellation and shutdown with work still in flight.
#include "rt/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <asio/post.hpp>

#include "rt/asio.h"
#include "support/wait.h"

using namespace std::chrono_literals;
using asio::awaitable;

namespace {

std::string thread_name() {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}

awaitable<int> answer() { co_return 42; }

awaitable<int> throws_after_wait() {
    co_await rt::sleep(1ms);
    throw std::runtime_error("boom");
}

awaitable<int> slow_value(std::chrono::milliseconds d, int v) {
    co_await rt::sleep(d);
    co_return v;
}

// A blocking job's value, or 0 when it failed (the job stays the error case
// of the inner Result; the task itself does not fail).
awaitable<int> value_of(awaitable<rt::Result<int>> job) { co_return (co_await std::move(job)).value_or(0); }

}  // namespace

TEST(Runtime, WorkersAreNamedAndKnowTheirRuntime) {
    rt::Runtime r;
    auto got = rt::block_on(r, []() -> awaitable<std::string> {
        EXPECT_NE(rt::Runtime::current(), nullptr);
        co_return thread_name();
    }());
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "quilvane-db");
    EXPECT_EQ(rt::Runtime::current(), nullptr);
}

TEST(Runtime, SpawnReportsValueAndExceptionText) {
    rt::Runtime r;
    auto ok = rt::block_on(r, answer());
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 42);

    auto bad = rt::block_on(r, throws_after_wait());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "boom");

    auto v = rt::block_on(r, []() -> awaitable<void> { co_return; }());
    EXPECT_TRUE(v);
}

TEST(Runtime, SpawnWithCallbackRunsOnAWorker) {
    rt::Runtime r;
    std::promise<std::string> where;
    rt::spawn(r, answer(), [&](rt::Result<int> v) {
        EXPECT_EQ(v.value_or(0), 42);
        where.set_value(thread_name());
    });
    EXPECT_EQ(where.get_future().get(), "quilvane-db");
}

// Workers held back start only when asked, once however often; meanwhile
// a thread that serves the runtime itself runs its tasks (which find their
// runtime) until the loop stops; after shutdown none start.
TEST(Runtime, HeldBackWorkersStartWhenAskedAndACallerCanServe) {
    rt::Runtime r(rt::Options{.workers = 3, .first_workers = 0});
    EXPECT_EQ(r.worker_threads(), 0u);
    std::string ran_on;
    bool found = false;
    rt::spawn(r, []() -> awaitable<std::string> { co_return thread_name(); }(), [&](rt::Result<std::string> v) {
        ran_on = v.value_or("?");
        found = rt::Runtime::current() == &r;
        r.io().stop();
    });
    r.work_here();
    EXPECT_EQ(ran_on, thread_name());
    EXPECT_TRUE(found);
    EXPECT_EQ(rt::Runtime::current(), nullptr);
    EXPECT_EQ(r.worker_threads(), 0u);

    r.io().restart();
    r.start_workers();
    r.start_workers();
    EXPECT_EQ(r.worker_threads(), 3u);
    auto got = rt::block_on(r, []() -> awaitable<std::string> { co_return thread_name(); }());
    EXPECT_EQ(got.value_or("?"), "quilvane-db");
    r.shutdown();
    r.start_workers();
    EXPECT_EQ(r.worker_threads(), 3u);
}

TEST(Blocking, RunsOffTheWorkersAndResumesOnThem) {
    rt::Runtime r;
    auto got = rt::block_on(r, []() -> awaitable<std::pair<std::string, std::string>> {
        auto inside = co_await rt::blocking([] { return thread_name(); });
        co_return std::pair{inside.value_or("?"), thread_name()};
    }());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, "quilvane-blk");
    EXPECT_EQ(got->second, "quilvane-db");
}

TEST(Blocking, ExceptionBecomesErrorText) {
    rt::Runtime r;
    struct Case {
        std::function<int()> job;
        std::string error;
    };
    std::vector<Case> cases = {
        {[]() -> int { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {[]() -> int { throw 7; }, "unknown exception"},
    };
    for (auto& c : cases) {
        auto got = rt::block_on(r, rt::blocking(c.job));
        ASSERT_TRUE(got);  // the task itself did not fail
        ASSERT_FALSE(*got);
        EXPECT_EQ(got->error(), c.error);
    }
    auto v = rt::block_on(r, []() -> awaitable<rt::Result<void>> {
        co_return co_await rt::blocking([] { throw std::logic_error("void job"); });
    }());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->error(), "void job");
}

TEST(Blocking, ManyJobsRunConcurrentlyAndPoolGrows) {
    rt::Runtime r(rt::Options{.max_blocking = 8});
    std::atomic<int> inside{0}, peak{0};
    auto job = [&] {
        int now = ++inside;
        int p = peak.load();
        while (now > p && !peak.compare_exchange_weak(p, now)) {
        }
        // Each job stays until a second one runs beside it; a pool that
        // did not grow leaves it alone here until the bound.
        test_wait::within_a_minute([&] { return peak.load() >= 2; });
        --inside;
        return 1;
    };
    std::vector<std::future<rt::Result<int>>> fs;
    for (int i = 0; i < 6; ++i)
        fs.push_back(rt::spawn_future(r, value_of(rt::blocking(r, job))));
    for (auto& f : fs) EXPECT_EQ(f.get().value_or(0), 1);
    EXPECT_GE(peak.load(), 2);
    EXPECT_LE(r.blocking_threads(), 8u);
}

TEST(Blocking, JobsQueueBeyondTheLimit) {
    rt::Runtime r(rt::Options{.max_blocking = 1});
    std::atomic<int> inside{0}, peak{0};
    std::vector<std::future<rt::Result<int>>> fs;
    for (int i = 0; i < 4; ++i)
        fs.push_back(rt::spawn_future(r, value_of(rt::blocking(r, [&] {
                                          int now = ++inside;
                                          if (now > peak) peak = now;
                                          std::this_thread::sleep_for(5ms);
                                          --inside;
                                          return 2;
                                      }))));
    for (auto& f : fs) EXPECT_EQ(f.get().value_or(0), 2);
    EXPECT_EQ(peak.load(), 1);
    EXPECT_EQ(r.blocking_threads(), 1u);
}

TEST(Blocking, AHoldKeepsJobsQueuedUntilReleased) {
    rt::Runtime r;
    auto hold = r.hold_blocking();
    std::atomic<int> inside{0};
    // Each job waits for the other: after the release both need a thread.
    auto job = [&] {
        ++inside;
        return test_wait::within_a_minute([&] { return inside.load() == 2; }) ? 1 : 0;
    };
    auto first = rt::spawn_future(r, value_of(rt::blocking(r, job)));
    auto second = rt::spawn_future(r, value_of(rt::blocking(r, job)));
    ASSERT_TRUE(test_wait::within_a_minute([&] { return r.blocking_queued() == 2; }));
    EXPECT_EQ(inside.load(), 0);
    hold.release();
    EXPECT_EQ(first.get().value_or(0), 1);
    EXPECT_EQ(second.get().value_or(0), 1);
}

// Two jobs posted one right after the other while one thread is idle: the
// thread woken for the first has not taken it yet, and the second must get a
// thread of its own rather than wait behind the first.
TEST(Blocking, JobsPostedTogetherGetAThreadEach) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> go{false}, second_ran{false};  // outlive the runtime's jobs
        rt::Runtime r;
        ASSERT_TRUE(r.post_blocking([] {}));
        ASSERT_TRUE(test_wait::within_a_minute([&] { return r.blocking_idle() == 1; }));
        r.post_blocking([&] { test_wait::within_a_minute([&] { return go.load(); }); });
        r.post_blocking([&] { second_ran = true; });
        EXPECT_TRUE(test_wait::within_a_minute([&] { return second_ran.load(); })) << "round " << round;
        go = true;
        if (!second_ran) break;
    }
}

TEST(Timeout, FastTaskWinsSlowTaskIsCancelled) {
    rt::Runtime r;
    // The slow sides take an hour and the time-outs a minute: a busy
    // machine stays far from either.
    auto fast = rt::block_on(r, rt::with_timeout(slow_value(1ms, 5), 1min));
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->value_or(-1), 5);

    auto t0 = std::chrono::steady_clock::now();
    auto slow = rt::block_on(r, rt::with_timeout(slow_value(1h, 5), 20ms));
    ASSERT_TRUE(slow);
    EXPECT_FALSE(slow->has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1min) << "waited for the cancelled side";

    auto done = rt::block_on(r, rt::with_timeout(rt::sleep(1ms), 1min));
    EXPECT_TRUE(done.value_or(false));
    auto late = rt::block_on(r, rt::with_timeout(rt::sleep(1h), 10ms));
    ASSERT_TRUE(late);
    EXPECT_FALSE(*late);
}

TEST(Timeout, ExceptionOfTheWinnerPropagates) {
    rt::Runtime r;
    auto got = rt::block_on(r, rt::with_timeout(throws_after_wait(), 1min));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "boom");
}

TEST(Timeout, CancelledTaskRunsItsCleanup) {
    rt::Runtime r;
    auto cleaned = std::make_shared<std::atomic<bool>>(false);
    auto task = [](std::shared_ptr<std::atomic<bool>> c) -> awaitable<int> {
        struct Flag {
            std::shared_ptr<std::atomic<bool>> c;
            ~Flag() { *c = true; }
        } f{c};
        co_await rt::sleep(1h);
        co_return 1;
    };
    auto got = rt::block_on(r, rt::with_timeout(task(cleaned), 10ms));
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->has_value());
    EXPECT_TRUE(cleaned->load());
}

TEST(Timeout, AbandonedBlockingJobDoesNotHoldTheAwaiter) {
    rt::Runtime r;
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    // The job ends only once released, after block_on returned: an awaiter
    // held by it would wait out the job's own bound of a minute.
    auto got = rt::block_on(r, rt::with_timeout(rt::blocking(r, [&] {
                                                    test_wait::within_a_minute([&] { return release.load(); });
                                                    finished = true;
                                                    return 1;
                                                }),
                                                20ms));
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->has_value());
    EXPECT_FALSE(finished.load()) << "the awaiter waited for the job";
    release = true;
    ASSERT_TRUE(test_wait::within_a_minute([&] { return finished.load(); }));
    // The pool still works after the dropped result.
    auto again = rt::block_on(r, rt::blocking(r, [] { return 3; }));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value_or(0), 3);
}

TEST(FirstOf, ReportsWhichSideWon) {
    rt::Runtime r;
    auto got = rt::block_on(r, []() -> awaitable<std::size_t> {
        auto v = co_await rt::first_of(slow_value(1h, 1), slow_value(1ms, 2));
        co_return v.index() * 10 + static_cast<std::size_t>(std::get<1>(v));
    }());
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 12u);
}

// The sides of a race share one strand: one side's completion cancels the
// other, which therefore must never be running on the second worker.
awaitable<int> busy_side(std::atomic<int>& inside, std::atomic<int>& overlaps, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        if (inside++ > 0) ++overlaps;
        auto until = std::chrono::steady_clock::now() + 100us;
        while (std::chrono::steady_clock::now() < until) {
        }
        --inside;
        co_await rt::sleep(0ms);
    }
    co_return rounds;
}

// The same, then waits for good: the side that can't win whatever the
// timers' order on a loaded machine.
awaitable<int> busy_then_wait(std::atomic<int>& inside, std::atomic<int>& overlaps, int rounds) {
    co_await busy_side(inside, overlaps, rounds);
    co_await rt::sleep(1h);
    co_return rounds;
}

TEST(FirstOf, SidesNeverRunAtOnce) {
    rt::Runtime r;
    std::atomic<int> inside{0}, overlaps{0};
    auto got = rt::block_on(r, [](std::atomic<int>& in, std::atomic<int>& ov) -> awaitable<std::size_t> {
        auto v = co_await rt::first_of(busy_side(in, ov, 200), busy_then_wait(in, ov, 300));
        co_return v.index();
    }(inside, overlaps));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 0u);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(Shutdown, PendingTasksReportCancelled) {
    std::future<rt::Result<int>> sleeping, queued_blocking;
    std::atomic<bool> job_ran{false};
    {
        rt::Runtime r(rt::Options{.max_blocking = 1});
        sleeping = rt::spawn_future(r, slow_value(60s, 1));
        // A queued job must be dropped, not run, at shutdown; the hold
        // keeps it queued until then.
        auto hold = r.hold_blocking();
        queued_blocking = rt::spawn_future(r, value_of(rt::blocking([&] {
                                                  job_ran = true;
                                                  return 2;
                                              })));
        ASSERT_TRUE(test_wait::within_a_minute([&] { return r.blocking_queued() == 1; }));
        r.shutdown();
    }
    auto s = sleeping.get();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), rt::kCancelledText);
    auto q = queued_blocking.get();
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error(), rt::kCancelledText);
    EXPECT_FALSE(job_ran.load());
}

TEST(Shutdown, ATaskThatNeverStartedReportsCancelled) {
    std::future<rt::Result<int>> never;
    std::atomic<bool> busy{false};
    {
        rt::Runtime r(rt::Options{.workers = 1});
        // The only worker is busy until the shutdown has begun, so the task
        // spawned behind it never starts.
        asio::post(r.io(), [&] {
            busy = true;
            test_wait::within_a_minute([&] { return r.stopped(); });
        });
        ASSERT_TRUE(test_wait::within_a_minute([&] { return busy.load(); }));
        never = rt::spawn_future(r, slow_value(0ms, 1));
        r.shutdown();
    }
    auto v = never.get();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), rt::kCancelledText);
}

TEST(Shutdown, SpawnAfterShutdownReportsCancelled) {
    rt::Runtime r;
    r.shutdown();
    EXPECT_TRUE(r.stopped());
    auto f = rt::spawn_future(r, []() -> awaitable<rt::Result<int>> { co_return co_await rt::blocking([] { return 1; }); }());
    // Nothing runs any more; the task is destroyed with the runtime.
    EXPECT_EQ(f.wait_for(50ms), std::future_status::timeout);
    EXPECT_FALSE(r.post_blocking([] {}));
}

TEST(Shutdown, AJobStuckPastTheGraceIsLeftAndTheRuntimeGoes) {
    // The job stands for a library call stuck in a read: it ends only when
    // the test lets it, after the runtime is gone.
    std::promise<void> unstick;
    std::shared_future<void> stuck = unstick.get_future().share();
    std::atomic<bool> started{false}, ended{false};
    auto r = std::make_unique<rt::Runtime>(rt::Options{.leave_blocking_after = 20ms});
    // Its awaiter stays suspended for good: the job that would resume it is left.
    auto awaiting = rt::spawn_future(*r, value_of(rt::blocking([stuck, &started, &ended] {
                                         started = true;
                                         stuck.wait();
                                         ended = true;
                                         return 1;
                                     })));
    ASSERT_TRUE(test_wait::within_a_minute([&] { return started.load(); }));
    auto gone = std::async(std::launch::async, [&] { r.reset(); });
    const bool went = gone.wait_for(1min) == std::future_status::ready;
    EXPECT_FALSE(ended.load());
    unstick.set_value();
    gone.wait();
    EXPECT_TRUE(went) << "shutdown waited for the stuck job";
    // The job left behind still ends without harm once its call returns.
    EXPECT_TRUE(test_wait::within_a_minute([&] { return ended.load(); }));

    // A job that ends within the grace is waited for as before.
    std::atomic<bool> began{false}, quick{false};
    {
        rt::Runtime q(rt::Options{.leave_blocking_after = 1min});
        std::promise<void> go;
        auto released = go.get_future().share();
        ASSERT_TRUE(q.post_blocking([&, released] {
            began = true;
            released.wait();
            quick = true;
        }));
        ASSERT_TRUE(test_wait::within_a_minute([&] { return began.load(); }));
        // Let go from beside the shutdown: it waits for the job either way.
        auto letting_go = std::async(std::launch::async, [&] { go.set_value(); });
        q.shutdown();
        letting_go.wait();
        EXPECT_EQ(q.blocking_left(), 0u);
    }
    EXPECT_TRUE(quick.load());
}
