// The desktop's clipboard for what the toolkit's text clipboard can't hold:
// HTML with its plain text beside it and large texts, served by the program
// itself, and pictures, handed to xclip.
#pragma once
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Gives `bytes` of the MIME `type` to xclip for the X selection `selection`
// ("clipboard" or "primary"), started without a shell; its error text when it
// is missing or fails.
std::expected<void, std::string> xclip(std::string_view selection, std::string_view type, std::string_view bytes);

// One form of the clipboard's contents: an X target name ("text/html",
// "UTF8_STRING", …) and its bytes, which several forms may share.
struct ClipOffer {
    std::string target;
    std::shared_ptr<const std::string> bytes;
};

// Makes the program the owner of the CLIPBOARD selection, answering every
// target of `offers` (and TARGETS, TIMESTAMP) until another program takes
// it; its error text when there is no X display or the selection can't be
// had.
std::expected<void, std::string> own_clipboard(std::vector<ClipOffer> offers);

// Connects the owner to the X server ahead of a large text being built, so
// the hand-over later needn't wait for that.
void prepare_clipboard();

// The HTML on the clipboard with its plain text as the alternative, so a
// plain paste gets the text and a rich one the table.
std::expected<void, std::string> copy_html(std::shared_ptr<const std::string> html,
                                           std::shared_ptr<const std::string> text);

// Plain text on the clipboard, without a copy of it.
std::expected<void, std::string> copy_text(std::shared_ptr<const std::string> text);

// From this size on a text goes to the program's own owner: the window
// library copies a text it is given, and answers a request in one part,
// which the X server refuses beyond its request size.
inline constexpr std::size_t kOwnedTextBytes = 64 * 1024;

// Text for the clipboard from anywhere in the program: a large one through
// copy_text, a small one (or one no X display can hold) through the
// toolkit's clipboard.
void set_clipboard_text(std::shared_ptr<const std::string> text);
void set_clipboard_text(std::string text);

}  // namespace platform
