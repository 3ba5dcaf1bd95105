// The desktop's clipboard for what the toolkit's text clipboard can't hold:
// pictures and HTML, handed to xclip.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace platform {

// Gives `bytes` of the MIME `type` to xclip for the X selection `selection`
// ("clipboard" or "primary"), started without a shell; its error text when it
// is missing or fails.
std::expected<void, std::string> xclip(std::string_view selection, std::string_view type, std::string_view bytes);

// The HTML on the clipboard, and its plain text on the primary selection
// beside it (one xclip serves one type).
std::expected<void, std::string> copy_html(const std::string& html, const std::string& text);

}  // namespace platform
