#include "platform/os.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace platform {

std::expected<void, std::string> open_path(const std::string& target) {
    if (target.empty()) return std::unexpected("Nothing to open.");
    pid_t pid;
    // "--" is not understood by xdg-open; a leading "-" would be taken for
    // an option, so make such relative paths explicit.
    std::string arg = target.front() == '-' ? "./" + target : target;
    char* argv[] = {const_cast<char*>("xdg-open"), arg.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&pid, "xdg-open", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return std::unexpected(std::string("Couldn't open \u201C") + target + "\u201D: " + std::strerror(rc));
    // Reap it in the background so no zombie stays.
    std::thread([pid] { int st; waitpid(pid, &st, 0); }).detach();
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
