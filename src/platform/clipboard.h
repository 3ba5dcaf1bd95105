// The desktop's clipboard for what the toolkit's text clipboard can't hold:
// HTML with its plain text beside it, served by the program itself, and
// pictures, handed to xclip.
#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Gives `bytes` of the MIME `type` to xclip for the X selection `selection`
// ("clipboard" or "primary"), started without a shell; its error text when it
// is missing or fails.
std::expected<void, std::string> xclip(std::string_view selection, std::string_view type, std::string_view bytes);

// One form of the clipboard's contents: an X target name ("text/html",
// "UTF8_STRING", …) and its bytes.
struct ClipOffer {
    std::string target;
    std::string bytes;
};

// Makes the program the owner of the CLIPBOARD selection, answering every
// target of `offers` (and TARGETS, TIMESTAMP) until another program takes
// it; its error text when there is no X display or the selection can't be
// had.
std::expected<void, std::string> own_clipboard(std::vector<ClipOffer> offers);

// The HTML on the clipboard with its plain text as the alternative, so a
// plain paste gets the text and a rich one the table.
std::expected<void, std::string> copy_html(const std::string& html, const std::string& text);

}  // namespace platform
