// A process-wide sink; a plain atomic pair so that the trace check is cheap.
#include "tds/log.h"

#include <atomic>

namespace tds::log {

namespace {
std::atomic<Sink> sink_{nullptr};
std::atomic<std::uint8_t> max_{0};
}  // namespace

void set_sink(Sink sink, Level max) {
    sink_.store(sink);
    max_.store(sink ? static_cast<std::uint8_t>(max) : 0);
}

bool enabled(Level level) { return static_cast<std::uint8_t>(level) <= max_.load(std::memory_order_relaxed); }

void write(Level level, std::string_view line) {
    if (!enabled(level)) return;
    if (auto s = sink_.load()) s(level, line);
}

}  // namespace tds::log
