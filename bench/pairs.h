// Timing two sides of a comparison in alternating pairs: our path and the
// tool a user would pick instead, one after the other, the first of each
// pair alternating, so that a machine whose speed drifts (other work, a
// warming cache) weighs on both alike. The ratio is taken pair by pair.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench_pairs {

// QUILVANE_BENCH_PAIRS, else `fallback` (never fewer than one).
inline std::size_t count(std::size_t fallback = 5) {
    const char* n = std::getenv("QUILVANE_BENCH_PAIRS");
    const long v = n ? std::atol(n) : 0;
    return v > 0 ? static_cast<std::size_t>(v) : fallback;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

inline Spread spread(std::vector<double> v) {
    if (v.empty()) return {};
    std::ranges::sort(v);
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {v.front(), median, v.back()};
}

struct Pairs {
    std::vector<double> ours, theirs, ratios;  // seconds, seconds, ours / theirs
};

// Each side returns its seconds (it may time only the part it means).
inline Pairs run(std::size_t pairs, const std::function<double()>& ours, const std::function<double()>& theirs) {
    Pairs p;
    for (std::size_t i = 0; i < pairs; ++i) {
        double a = 0, b = 0;
        if (i % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        p.ours.push_back(a);
        p.theirs.push_back(b);
        p.ratios.push_back(b > 0 ? a / b : 0);
    }
    return p;
}

// Counters <prefix>_min/_median/_max for the ratio and each side's median
// seconds, and one printed line, so the figure survives any output format.
inline void report(benchmark::State& state, const std::string& what, const std::string& prefix, const Pairs& p) {
    const Spread r = spread(p.ratios), a = spread(p.ours), b = spread(p.theirs);
    state.counters[prefix + "_min"] = r.min;
    state.counters[prefix + "_median"] = r.median;
    state.counters[prefix + "_max"] = r.max;
    state.counters["ours_median_s"] = a.median;
    state.counters["theirs_median_s"] = b.median;
    std::printf("%s: %s over %zu alternating pairs min %.3f median %.3f max %.3f (medians %.3f s and %.3f s)\n",
                what.c_str(), prefix.c_str(), p.ratios.size(), r.min, r.median, r.max, a.median, b.median);
    std::fflush(stdout);
}

template <class F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace bench_pairs
