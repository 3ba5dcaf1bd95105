// Small facts and services of the operating system.
#pragma once
#include <expected>
#include <string>

namespace platform {

// Opens a file, folder or URL with the desktop's default handler
// (xdg-open), without a shell; returns at once.
std::expected<void, std::string> open_path(const std::string& path_or_url);

// "Debian GNU/Linux 12 (bookworm)" from /etc/os-release (PRETTY_NAME),
// else "Linux".
std::string os_version(const std::string& os_release = "/etc/os-release");

}  // namespace platform
