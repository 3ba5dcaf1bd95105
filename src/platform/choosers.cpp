#include "platform/choosers.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {

namespace {

ChooserAnswerer& answerer() {
    static ChooserAnswerer a;
    return a;
}

std::optional<std::string> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// Runs the program without a shell and returns its first output line when
// it exits with 0 (the choosers exit with 1 on Cancel).
std::optional<std::string> run(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n > 0) out.append(buf, static_cast<std::size_t>(n));
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
    }
    ::close(fds[0]);
    if (rc != 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    if (auto nl = out.find('\n'); nl != std::string::npos) out.resize(nl);
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::filesystem::path> ask(const ChooserRequest& r) {
    if (answerer()) return answerer()(r);
    const bool folder = r.filters.empty();
    if (auto zenity = find_program("zenity")) {
        std::vector<std::string> argv{*zenity, "--file-selection", "--modal", "--title=" + r.title};
        if (folder) argv.push_back("--directory");
        for (auto& f : r.filters) {
            std::string spec = "--file-filter=" + f.name + " |";
            for (auto& e : f.extensions) spec += e == "*" ? " *" : " *." + e;
            argv.push_back(spec);
        }
        if (auto p = run(argv)) return std::filesystem::path(*p);
        return std::nullopt;
    }
    if (auto kdialog = find_program("kdialog")) {
        std::vector<std::string> argv{*kdialog, "--title", r.title};
        if (folder) {
            argv.insert(argv.end(), {"--getexistingdirectory", "."});
        } else {
            std::string filter;
            for (auto& f : r.filters) {
                if (!filter.empty()) filter += "\n";
                std::string pats;
                for (auto& e : f.extensions) pats += (pats.empty() ? "" : " ") + (e == "*" ? std::string("*") : "*." + e);
                filter += f.name + " (" + pats + ")";
            }
            argv.insert(argv.end(), {"--getopenfilename", ".", filter});
        }
        if (auto p = run(argv)) return std::filesystem::path(*p);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> choose_file(const std::string& title, const std::vector<FileFilter>& filters) {
    return ask({title, filters.empty() ? std::vector<FileFilter>{{"All files", {"*"}}} : filters});
}

std::optional<std::filesystem::path> choose_folder(const std::string& title) { return ask({title, {}}); }

void set_chooser_answerer(ChooserAnswerer a) { answerer() = std::move(a); }

}  // namespace platform
