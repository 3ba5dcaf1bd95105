// Spreading the import's passes over every row across a few threads: the
// file is read, proposed types and checked on the blocking pool, and each
// pass looks at every value of a file that may hold millions of rows.
#pragma once
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <thread>
#include <vector>

namespace import {

// The cores this process may run on: fewer than the machine's when it is
// pinned to some.
inline std::size_t usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<std::size_t>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// The parts a pass over every row is cut into: several for each thread,
// so that the threads that finish theirs first take the rest rather than
// wait for the slowest.
inline constexpr std::size_t kMostParts = 64;

// Calls fn(i) for every i below n on up to `most` threads (and no more
// than the cores), this one among them; fn may only write what belongs to
// its own i.
template <class Fn>
void on_threads(std::size_t n, Fn fn, std::size_t most = 8) {
    const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>({n, most, usable_cores()}));
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < n;) fn(i);
    };
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
}

}  // namespace import
