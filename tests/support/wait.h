// Waiting in tests without betting on the machine's speed: a condition is
// polled for up to a minute, which a passing test never waits out and a
// busy machine does not come near.
#pragma once
#include <chrono>
#include <future>
#include <thread>

namespace test_wait {

// True as soon as pred() is seen true once: a state that holds only for a
// moment (a job on a blocking thread) is not asked for again.
template <class P>
bool within_a_minute(P pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Calls cancel() again until fut is ready, for up to a minute: a cancel
// that comes before the statement started is not kept, and a busy machine
// may be slow to start it.
template <class C, class F>
bool cancel_until_ready(C cancel, F& fut) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    do {
        cancel();
    } while (fut.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
             std::chrono::steady_clock::now() < end);
    return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace test_wait
