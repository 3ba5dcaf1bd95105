#include "platform/os.h"

#include <fstream>

#include "platform/child.h"

namespace platform {

std::expected<void, std::string> open_path(const std::string& target) {
    if (target.empty()) return std::unexpected("Nothing to open.");
    // "--" is not understood by xdg-open; a leading "-" would be taken for
    // an option, so make such relative paths explicit.
    std::string arg = target.front() == '-' ? "./" + target : target;
    if (auto started = child::start_detached({"xdg-open", arg}); !started)
        return std::unexpected(std::string("Couldn't open \u201C") + target + "\u201D: " + started.error().message());
    return {};
}

std::string os_version(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        std::string v = line.substr(12);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        if (!v.empty()) return v;
    }
    return "Linux";
}

}  // namespace platform
