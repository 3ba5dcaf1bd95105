// The wire client's event sink.
#include "oracle_net/log.h"

#include <atomic>
#include <mutex>

namespace oracle_net {

namespace {
std::mutex g_mutex;
LogSink g_sink;
std::atomic<bool> g_on{false};
}  // namespace

LogSink set_log_sink(LogSink sink) {
    std::lock_guard lk(g_mutex);
    g_on.store(static_cast<bool>(sink), std::memory_order_relaxed);
    std::swap(g_sink, sink);
    return sink;
}

// Checked before building the fields: a statement's text is copied only
// when someone listens.
bool log_enabled() { return g_on.load(std::memory_order_relaxed); }

void log_event(LogEvent event) {
    if (!log_enabled()) return;
    std::lock_guard lk(g_mutex);
    if (g_sink) g_sink(event);
}

}  // namespace oracle_net
