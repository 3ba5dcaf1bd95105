// UTF-8 to UTF-16LE and back, as the TDS wire carries text. Encoding writes
// into caller-sized memory so that secrets are never moved by a growth.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tds::utf16 {

// Number of UTF-16 code units of the text (invalid UTF-8 counts as U+FFFD).
std::size_t units(std::string_view utf8);
// Writes exactly units(utf8) * 2 bytes at out.
void write_le(std::string_view utf8, std::uint8_t* out);
void append_le(std::vector<std::uint8_t>& out, std::string_view utf8);
// Strict: an unpaired surrogate gives nullopt.
std::optional<std::string> to_utf8(std::span<const std::uint16_t> units);
std::optional<std::string> le_to_utf8(std::span<const std::uint8_t> bytes);
// Invalid sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tds::utf16
