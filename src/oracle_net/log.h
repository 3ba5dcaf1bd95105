// Structured trace events of the wire client: a target, a fixed message and
// named fields. Nothing is written anywhere unless a sink is installed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace oracle_net {

enum class LogLevel : std::uint8_t { Trace, Warn };

struct LogEvent {
    LogLevel level = LogLevel::Trace;
    std::string target;
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;
};

using LogSink = std::function<void(const LogEvent&)>;

// Replaces the process-wide sink (empty: events are dropped); returns the
// previous one.
LogSink set_log_sink(LogSink sink);
bool log_enabled();
void log_event(LogEvent event);

}  // namespace oracle_net
