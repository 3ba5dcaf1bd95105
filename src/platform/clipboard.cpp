#include "platform/clipboard.h"

#include "platform/child.h"
#include "strutil.h"

namespace platform {

std::expected<void, std::string> xclip(std::string_view selection, std::string_view type, std::string_view bytes) {
    child::Command c{.argv = {"xclip", "-selection", std::string(selection), "-t", std::string(type)}};
    c.input = std::string(bytes);
    c.out = child::Stream::null;
    // xclip reads its input, then leaves a child behind to serve the
    // clipboard and exits; that child may keep the error pipe open, so only
    // what is there once it exited is read.
    c.linger = std::chrono::milliseconds(0);
    auto ran = child::run(c);
    if (!ran) return std::unexpected("xclip: " + ran.error().message());
    if (ran->ok()) return {};
    std::string why(strutil::trim(ran->err));
    if (why.empty()) why = "xclip failed";
    return std::unexpected(why);
}

std::expected<void, std::string> copy_html(const std::string& html, const std::string& text) {
    if (auto r = xclip("clipboard", "text/html", html); !r) return r;
    // The HTML is in; a missing plain alternative is no reason to say it failed.
    (void)xclip("primary", "UTF8_STRING", text);
    return {};
}

}  // namespace platform
