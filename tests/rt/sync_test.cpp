// Async mutex, semaphore and notifier under real worker threads.
#include "rt/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "rt/asio.h"
#include "support/wait.h"

using namespace std::chrono_literals;
using asio::awaitable;

// Coroutines take what they use as parameters: a capturing lambda coroutine
// would read its captures from a closure that is gone after the call.
namespace {

// Plain ints, not atomics: tasks change them only while they hold the mutex, and the test reads
// them after the futures are done. A peak above 1 would mean that two tasks were inside together.
struct Counts {
    int inside = 0, peak = 0, total = 0;
};

awaitable<void> locked_work(rt::Mutex& m, Counts& c) {
    for (int k = 0; k < 5; ++k) {
        // The lock lives for one round of the loop. It is given up after the decrement below, so
        // the next holder starts from inside == 0.
        auto lock = co_await m.lock();
        ++c.inside;
        c.peak = std::max(c.peak, c.inside);
        // While this task sleeps, the workers are free to run the others; a lock that failed to
        // exclude them would let inside reach 2.
        co_await rt::sleep(100us);  // held across a wait on purpose
        ++c.total;
        --c.inside;
    }
}

awaitable<void> record_turn(rt::Semaphore& s, std::vector<int>& order, int i) {
    // The permit is kept until the coroutine ends, so the append happens under it and the next
    // waiter is served only afterwards.
    auto p = co_await s.acquire();
    order.push_back(i);
}

awaitable<void> try_briefly(rt::Semaphore& s, std::atomic<int>& won) {
    // An empty p means the time ran out first; such a task ends without counting itself.
    auto p = co_await rt::with_timeout(s.acquire(), 200us);
    if (p) {
        ++won;
        co_await rt::sleep(50us);
    }
}

// The permit goes back as soon as it is obtained, so a completed call leaves the count as it found
// it.
awaitable<void> hold(rt::Semaphore& s) { auto p = co_await s.acquire(); }

}  // namespace

TEST(Mutex, SerialisesCriticalSectionsAcrossWorkers) {
    rt::Runtime r;
    rt::Mutex m;
    Counts c;  // guarded by m alone
    std::vector<std::future<rt::Result<void>>> fs;
    for (int i = 0; i < 20; ++i) fs.push_back(rt::spawn_future(r, locked_work(m, c)));
    for (auto& f : fs) EXPECT_TRUE(f.get());
    EXPECT_EQ(c.peak, 1);
    // 20 tasks times 5 rounds; an increment lost to a race would leave less.
    EXPECT_EQ(c.total, 100);
    EXPECT_FALSE(m.locked());
}

TEST(Mutex, TryLockAndRelease) {
    rt::Mutex m;
    auto a = m.try_lock();
    ASSERT_TRUE(a);
    EXPECT_TRUE(m.locked());
    EXPECT_FALSE(m.try_lock());
    a->release();
    // The optional a still has a value here; it is the permit inside that has become empty.
    EXPECT_FALSE(*a);
    a->release();  // twice is harmless
    EXPECT_FALSE(m.locked());
    {
        auto b = m.try_lock();
        EXPECT_TRUE(b);
        // The move leaves b holding an empty permit, so the end of the block unlocks once, through
        // moved.
        rt::Permit moved = std::move(*b);
        EXPECT_TRUE(m.locked());
    }
    EXPECT_FALSE(m.locked());
}

TEST(Semaphore, ServesWaitersInOrder) {
    rt::Runtime r(rt::Options{.workers = 1});
    rt::Semaphore s(1);
    auto held = s.try_acquire();
    ASSERT_TRUE(held);
    std::vector<int> order;  // one worker: no data race
    std::vector<std::future<rt::Result<void>>> fs;
    for (int i = 0; i < 5; ++i) {
        // The next task is spawned only once this one is counted as waiting, so the queue order is
        // the order of i.
        fs.push_back(rt::spawn_future(r, record_turn(s, order, i)));
        while (s.waiting() < static_cast<std::size_t>(i + 1)) std::this_thread::sleep_for(1ms);
    }
    // One release serves all five: each task appends its number, then returns the permit, which
    // goes to the next in the queue.
    held->release();
    for (auto& f : fs) EXPECT_TRUE(f.get());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(s.available(), 1u);
}

TEST(Semaphore, CountsSeveralPermits) {
    rt::Semaphore s(2);
    auto a = s.try_acquire(), b = s.try_acquire();
    EXPECT_TRUE(a && b);
    EXPECT_FALSE(s.try_acquire());
    // Destroying the optional returns its permit while b keeps the other: 2 - 2 + 1 = 1.
    a.reset();
    EXPECT_EQ(s.available(), 1u);
}

TEST(Semaphore, CancelledWaiterLeavesTheQueue) {
    rt::Runtime r;
    rt::Semaphore s(1);
    auto held = s.try_acquire();
    auto got = rt::block_on(r, rt::with_timeout(s.acquire(), 20ms));
    // Two layers: the outer result says the task itself ran without error, the inner optional is
    // empty because the wait timed out.
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->has_value());
    EXPECT_EQ(s.waiting(), 0u);
    // The permit is not lost to the departed waiter.
    held->release();
    EXPECT_EQ(s.available(), 1u);
    // The long limit turns a lost permit into a failed check instead of a hang.
    auto again = rt::block_on(r, rt::with_timeout(s.acquire(), 1min));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->has_value());
}

TEST(Semaphore, ManyTimeoutsRacingReleasesLoseNoPermit) {
    rt::Runtime r;
    rt::Semaphore s(1);
    std::atomic<int> won{0};
    std::vector<std::future<rt::Result<void>>> fs;
    for (int i = 0; i < 200; ++i)
        fs.push_back(rt::spawn_future(r, try_briefly(s, won)));
    for (auto& f : fs) EXPECT_TRUE(f.get());
    // How many tasks win depends on timing, so only a lower bound is checked.
    EXPECT_GT(won.load(), 0);
    // A permit granted to a task just as its wait timed out must have come back, or this would be
    // 0.
    EXPECT_EQ(s.available(), 1u);
    EXPECT_EQ(s.waiting(), 0u);
}

TEST(Semaphore, WaiterDestroyedAtShutdownDoesNotCrash) {
    // Declared outside the block, so the semaphore outlives the runtime and the waiter destroyed
    // with it.
    rt::Semaphore s(1);
    auto held = s.try_acquire();
    std::future<rt::Result<void>> f;
    {
        rt::Runtime r;
        f = rt::spawn_future(r, hold(s));
        while (s.waiting() == 0) std::this_thread::sleep_for(1ms);
    }
    auto got = f.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), rt::kCancelledText);
    // The destroyed waiter must not swallow the permit.
    held.reset();
    EXPECT_EQ(s.available(), 1u);
}

TEST(Semaphore, PermitHandedToATaskThatNeverRunsComesBack) {
    rt::Semaphore s(1);
    auto held = s.try_acquire();
    std::future<rt::Result<void>> f;
    {
        rt::Runtime r(rt::Options{.workers = 1});
        f = rt::spawn_future(r, hold(s));
        while (s.waiting() == 0) std::this_thread::sleep_for(1ms);
        // Keep the only worker busy until shutdown has stopped the
        // io_context, hand the permit over meanwhile: the waiter never runs.
        std::atomic<bool> busy{false};
        asio::post(r.io(), [&] {
            busy = true;
            auto end = std::chrono::steady_clock::now() + 1min;
            while (!r.io().stopped() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        });
        while (!busy) std::this_thread::sleep_for(1ms);
        // With its one worker occupied, the runtime can't resume the waiter, though the permit is
        // already on its way to it.
        held.reset();
        r.shutdown();
    }
    auto got = f.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), rt::kCancelledText);
    EXPECT_EQ(s.available(), 1u);
    EXPECT_EQ(s.waiting(), 0u);
}

TEST(Semaphore, PlainThreadSignalsATask) {
    rt::Runtime r;
    // Starts with no permits, so release() here acts as a signal: it adds one that nobody had
    // acquired.
    auto done = std::make_shared<rt::Semaphore>(0);
    auto f = rt::spawn_future(r, hold(*done));
    // It doesn't matter whether the task is waiting yet: a release that comes first stays in the
    // count for the later acquire.
    std::thread([done] { done->release(); }).join();
    EXPECT_TRUE(f.get());
    EXPECT_EQ(done->available(), 1u);  // hold() gave its permit back
}

TEST(Notifier, WakesOnlyCurrentWaiters) {
    rt::Runtime r;
    rt::Notifier n;
    std::atomic<int> woke{0};
    // Capturing is fine here because the closure is a named local that outlives both tasks: get()
    // waits for them below.
    auto waiter = [&]() -> awaitable<void> {
        co_await n.wait();
        ++woke;
    };
    auto a = rt::spawn_future(r, waiter());
    auto b = rt::spawn_future(r, waiter());
    while (n.waiting() < 2) std::this_thread::sleep_for(1ms);
    n.notify_all();
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
    EXPECT_EQ(woke.load(), 2);

    // A notification with nobody waiting is not remembered.
    n.notify_all();
    auto late = rt::block_on(r, rt::with_timeout(n.wait(), 30ms));
    ASSERT_TRUE(late);
    EXPECT_FALSE(*late);
    EXPECT_EQ(n.waiting(), 0u);
}

// A state changed and notified before the wait began ends the wait at
// once; one changed while it waits wakes it.
TEST(Notifier, WaitUnlessSeesAStateNotifiedBeforeItWaited) {
    rt::Runtime r;
    rt::Notifier n;
    std::atomic<int> count{0};
    auto changed = [&] { return count.load() != 0; };
    ++count;
    n.notify_all();
    EXPECT_TRUE(rt::block_on(r, n.wait_unless(changed)));
    EXPECT_EQ(n.waiting(), 0u);

    // Back to 0, so the condition is false and the next wait really has to queue.
    count = 0;
    auto f = rt::spawn_future(r, n.wait_unless(changed));
    ASSERT_TRUE(test_wait::within_a_minute([&] { return n.waiting() >= 1; }));
    // The state changes before the notification. In the other order a task could check the old 0
    // after the notification had passed, and then wait with nothing left to wake it.
    ++count;
    n.notify_all();
    EXPECT_TRUE(f.get());
}
