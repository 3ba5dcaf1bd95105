// Spreading the import's passes over every row across a few threads: the
// file is read, proposed types and checked on the blocking pool, and each
// pass looks at every value of a file that may hold millions of rows.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace import {

// Calls fn(i) for every i below n on up to eight threads, this one among
// them; fn may only write what belongs to its own i.
template <class Fn>
void on_threads(std::size_t n, Fn fn) {
    const std::size_t threads = std::min<std::size_t>({n, 8, std::max(1u, std::thread::hardware_concurrency())});
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < n;) fn(i);
    };
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
}

}  // namespace import
