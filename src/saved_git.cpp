// Noticing outside changes to a saved-queries folder, and its git status and
// commits. git is run with an argument vector, never through a shell, with
// no terminal to prompt on.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "saved.h"
#include "strutil.h"

extern char** environ;

namespace saved {

namespace fs = std::filesystem;

namespace {

struct Fnv {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ULL;
    }
    template <class T>
    void value(T v) { bytes(&v, sizeof v); }
};

struct Ran {
    int status = -1;  // the exit code; -1 when it ended otherwise
    std::string out, err;
};

// Runs git with args and `env_extra` added to the environment, stdin from
// /dev/null; the error is the system's text when it can't start.
std::expected<Ran, std::string> run_git(const std::vector<std::string>& args,
                                        const std::vector<std::string>& env_extra) {
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return std::unexpected(std::string(std::strerror(e)));
    }
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view kv = *e;
        const auto name = kv.substr(0, kv.find('='));
        const bool replaced = std::any_of(env_extra.begin(), env_extra.end(), [&](const std::string& x) {
            return x.starts_with(name) && x.size() > name.size() && x[name.size()] == '=';
        });
        if (!replaced) env.emplace_back(kv);
    }
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{"git"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "git", &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return std::unexpected(std::string(std::strerror(rc)));
    }
    // Both pipes at once, so a child that fills one while we wait on the
    // other can't hang.
    Ran ran;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&ran.out, &ran.err};
    int open_fds = 2;
    char buf[8192];
    while (open_fds > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

std::string decoded(const std::string& s) { return std::string(strutil::trim(strutil::lossy_utf8(s))); }

// The status runs must not take index.lock (the user's own git commands
// would fail meanwhile) nor start a program the folder's config names.
const std::vector<std::string> status_env = {"GIT_TERMINAL_PROMPT=0", "GIT_OPTIONAL_LOCKS=0"};

std::vector<std::string> status_args(const fs::path& folder, std::initializer_list<const char*> rest) {
    std::vector<std::string> a = {"-c", "core.fsmonitor=false", "-C", folder.string()};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

}  // namespace

std::uint64_t signature(const fs::path& folder) {
    Fnv h;
    for (const fs::path& p : sql_files(folder)) {
        const std::string& text = p.native();
        h.value<std::uint64_t>(text.size());
        h.bytes(text.data(), text.size());
        struct stat st{};
        if (::stat(p.c_str(), &st) != 0) continue;
        h.value<std::uint64_t>(static_cast<std::uint64_t>(st.st_size));
        h.value<std::uint8_t>(1);
        h.value<std::int64_t>(st.st_mtim.tv_sec);
        h.value<std::uint32_t>(static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
    }
    return h.h;
}

GitStatus parse_status(std::string_view output, const fs::path& top) {
    GitStatus st;
    bool skip_next = false;  // a rename's old path follows its new one
    while (!output.empty()) {
        const auto end = output.find('\0');
        const std::string_view entry = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        if (skip_next) {
            skip_next = false;
            continue;
        }
        if (entry.size() <= 2) continue;
        if (entry.starts_with("## ")) {
            const std::string_view b = entry.substr(3);
            st.branch = strutil::trim(b.substr(0, b.find("...")));
            continue;
        }
        if (entry.size() == 3) continue;
        const char x = entry[0], y = entry[1];
        const char state = x == '?' || x == 'A' || x == 'R' ? x : (x == 'D' || y == 'D') ? 'D' : 'M';
        skip_next = x == 'R' || x == 'C' || y == 'R' || y == 'C';
        st.files.emplace_back(top / fs::path(std::string(entry.substr(3))), state);
    }
    return st;
}

std::optional<GitStatus> git_status(const fs::path& folder) {
    auto top = run_git(status_args(folder, {"rev-parse", "--show-toplevel"}), status_env);
    if (!top || top->status != 0) return std::nullopt;
    auto status = run_git(
        status_args(folder, {"status", "--porcelain=v1", "-z", "-b", "--untracked-files=all", "--", "."}),
        status_env);
    if (!status || status->status != 0) return std::nullopt;
    return parse_status(status->out, fs::path(decoded(top->out)));
}

std::expected<std::string, std::string> git_commit(const fs::path& folder, const std::vector<std::string>& args) {
    std::vector<std::string> a = {"-C", folder.string()};
    a.insert(a.end(), args.begin(), args.end());
    auto ran = run_git(a, {"GIT_TERMINAL_PROMPT=0"});
    if (!ran) return std::unexpected("git: " + ran.error());
    if (ran->status != 0) return std::unexpected(decoded(ran->err));
    return decoded(ran->out);
}

FolderCheck Library::check(const fs::path& folder, std::uint64_t sig) {
    if (saved::signature(folder) == sig) return {FolderCheck::Unchanged{git_status(folder)}};
    Library lib = load_from(folder);
    // Loading runs no git; the status is read here, off the interface.
    lib.git = git_status(folder);
    return {FolderCheck::Reloaded{std::move(lib)}};
}

bool Library::apply(const fs::path& at, std::uint64_t sig, FolderCheck result) {
    if (!folder || *folder != at || signature != sig) return false;
    if (auto* r = std::get_if<FolderCheck::Reloaded>(&result.result)) {
        *this = std::move(r->library);
        return true;
    }
    git = std::move(std::get<FolderCheck::Unchanged>(result.result).git);
    return false;
}

std::optional<char> Library::git_change(std::string_view id) const {
    const auto it = stored.find(std::string(id));
    if (it == stored.end() || !git) return std::nullopt;
    std::error_code ec;
    fs::path p = fs::canonical(it->second.path, ec);
    if (ec) p = it->second.path;
    for (const auto& [path, state] : git->files) {
        if (path == it->second.path) return state;
        std::error_code ec2;
        const fs::path c = fs::canonical(path, ec2);
        if (!ec2 && c == p) return state;
    }
    return std::nullopt;
}

}  // namespace saved
