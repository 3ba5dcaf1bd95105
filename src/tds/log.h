// The wire client's diagnostics: handshake stages at debug level, packets
// and tokens at trace level, warnings for unencrypted traffic. Nothing is
// written unless a sink is installed, and trace stays off unless asked for.
#pragma once
#include <cstdint>
#include <string_view>

namespace tds::log {

enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

using Sink = void (*)(Level, std::string_view);

// Installs a sink that receives lines up to `max` (null: none).
void set_sink(Sink sink, Level max);
bool enabled(Level level);
void write(Level level, std::string_view line);

}  // namespace tds::log
