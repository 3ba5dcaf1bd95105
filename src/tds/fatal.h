// Programming errors that stop the process (never reachable from input).
#pragma once
#include <cstdio>
#include <cstdlib>

namespace tds {

[[noreturn]] inline void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

}  // namespace tds
