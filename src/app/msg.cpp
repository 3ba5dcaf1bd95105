#include "app/msg.h"

namespace app {

std::string panic_message(bool cancelled, std::string_view text) {
    if (cancelled) return "A background task was cancelled before it finished";
    std::string why = text.empty() || text == "unknown exception" ? "unknown cause" : std::string(text);
    return "Internal error (" + why + "); the operation didn't finish";
}

}  // namespace app
