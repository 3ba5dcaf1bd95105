// Small text and file helpers shared by every module: ASCII trimming, strict
// UTF-8 checks, showing invalid bytes, and reading a whole regular file.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace strutil {

// ASCII white space: blank, tab, line feed, carriage return, vertical tab, form feed.
bool is_space(char c);
std::string_view trim(std::string_view s);
// Whether trim would take anything off: told without a call for the
// values of a big file, most of which have none.
inline bool has_edge_space(std::string_view s) {
    auto space = [](char c) { return static_cast<unsigned char>(c) <= ' ' && is_space(c); };
    return !s.empty() && (space(s.front()) || space(s.back()));
}
std::string_view trim_end(std::string_view s);
// Nothing but white space (or nothing at all).
bool is_blank(std::string_view s);

// ASCII letters only; every other byte (UTF-8 included) is kept.
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

// The parts with sep between each two.
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// Every byte but RFC 3986's unreserved characters as %XX (upper-case hex).
std::string percent_encode(std::string_view s);

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s);
// Invalid sequences replaced by U+FFFD, one for each maximal invalid part.
std::string lossy_utf8(std::string_view s);
// Invalid bytes written as \xNN, so a message shows which bytes they were
// and stays valid UTF-8.
std::string escape_invalid(std::string_view s);

// The whole content of a regular file. Anything else (a folder, a FIFO, a
// device) is refused without being opened for reading, so a FIFO can't block
// the caller; the error then compares equal to std::errc::invalid_argument
// and says "not a regular file".
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

}  // namespace strutil
