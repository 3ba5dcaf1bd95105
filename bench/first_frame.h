// What a window under test reports to bench_first_frame: the time from the
// driver's exec to the end of the first frame, and the resident memory after
// the first frames.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace first_frame {

// Frames drawn before the resident memory is read.
constexpr int kFrames = 30;

inline long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Milliseconds since the driver started this process.
inline double since_launch_ms() {
    const char* at = std::getenv("QV_LAUNCH_NS");
    return at ? static_cast<double>(now_ns() - std::atoll(at)) / 1e6 : 0.0;
}

inline double rss_mib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

inline void report(double first_ms) {
    std::printf("first_frame_ms=%.1f rss_mib=%.1f\n", first_ms, rss_mib());
    std::fflush(stdout);
}

}  // namespace first_frame
