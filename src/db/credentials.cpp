// Password commands, the shared path helpers and the environment seen by the
// credential readers.
#include "db/credentials.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "config.h"
#include "platform/child.h"

namespace db::credentials {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- environment -------------------------------------------------------

Env Env::process() {
    Env env;
    const char* h = ::getenv("HOME");
    if (h && *h) {
        env.home = fs::path(h);
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
        env.home = fs::path(pw->pw_dir);
    }
    env.var = [](std::string_view name) -> std::optional<std::string> {
        const char* v = ::getenv(std::string(name).c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    };
    return env;
}

std::optional<std::string> Env::get(std::string_view name) const {
    if (!var) return std::nullopt;
    return var(name);
}

std::optional<std::string> Env::get_nonempty(std::string_view name) const {
    auto v = get(name);
    if (v && v->empty()) return std::nullopt;
    return v;
}

fs::path Env::system_file(std::string_view absolute) const {
    while (!absolute.empty() && absolute.front() == '/') absolute.remove_prefix(1);
    return root / fs::path(absolute);
}

// ---- text helpers ------------------------------------------------------

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid.
static std::size_t utf8_len(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else return 0;
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_len(s, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_len(s, i);
        if (n) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

std::optional<std::string> read_file(const fs::path& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer; on a regular
    // file the flag changes nothing.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::optional<std::uint16_t> parse_port(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

// ---- paths -------------------------------------------------------------

fs::path expand_home(std::string_view text, const Env& env) {
    if (text.size() >= 2 && text.substr(0, 2) == "~/" && env.home) return *env.home / fs::path(text.substr(2));
    return fs::path(text);
}

std::string tilde(const fs::path& path, const Env& env) {
    if (env.home) {
        auto h = env.home->begin(), he = env.home->end();
        auto p = path.begin(), pe = path.end();
        // A trailing separator shows up as an empty last component.
        auto skip_empty = [](auto& it, auto end) {
            while (it != end && it->empty()) ++it;
        };
        bool inside = true;
        for (; h != he; ++h) {
            if (h->empty()) continue;
            skip_empty(p, pe);
            if (p == pe || *p != *h) {
                inside = false;
                break;
            }
            ++p;
        }
        if (inside) {
            std::string rest;
            for (; p != pe; ++p) {
                if (p->empty()) continue;
                if (!rest.empty()) rest += '/';
                rest += p->native();
            }
            return lossy_utf8("~/" + rest);
        }
    }
    return lossy_utf8(path.native());
}

// ---- found credentials -------------------------------------------------

void apply_found(config::ConnectionConfig& cfg, Resolved found) {
    if (found.password) cfg.password = std::move(*found.password);
    if (found.user && !is_blank(*found.user)) cfg.user = std::move(*found.user);
}

// ---- password commands -------------------------------------------------

namespace {

struct CacheEntry {
    std::string output;
    Clock::time_point stored;
};

// One command at a time in the process; a waiter then finds the result of
// the caller before it in the cache.
std::mutex command_running;
std::mutex cache_mutex;
std::atomic<bool> errors_to_log{false};
std::unique_ptr<std::map<std::string, CacheEntry, std::less<>>> command_cache;

constexpr auto cache_life = std::chrono::seconds(600);

std::string status_text(int status) {
    if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        std::string s = "signal: " + std::to_string(sig);
        if (const char* name = ::sigabbrev_np(sig)) s += std::string(" (SIG") + name + ")";
        if (WCOREDUMP(status)) s += " (core dumped)";
        return s;
    }
    return "status " + std::to_string(status);
}

// The limit as the time-out message gives it: whole minutes when it is
// that, else seconds (rounded up, so a short limit never reads "0").
std::string limit_text(std::chrono::milliseconds limit) {
    auto plural = [](long long n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    if (limit >= std::chrono::minutes(1) && limit % std::chrono::minutes(1) == std::chrono::milliseconds(0))
        return plural(std::chrono::duration_cast<std::chrono::minutes>(limit).count(), "minute");
    return plural(std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(limit).count()), "second");
}

std::string first_nonblank_line(std::string_view text) {
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!is_blank(line)) return std::string(trim(line));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return {};
}

}  // namespace

std::expected<std::string, std::string> password_from_command(std::string_view command,
                                                              const CommandOptions& options) {
    std::string cmd(trim(command));
    if (cmd.empty()) return std::unexpected("Enter a command that prints the password");

    std::lock_guard running(command_running);
    auto now = [&] { return options.now ? options.now() : Clock::now(); };

    {
        std::lock_guard lock(cache_mutex);
        if (command_cache) {
            auto it = command_cache->find(cmd);
            if (it != command_cache->end() && now() - it->second.stored < cache_life) return it->second.output;
        }
    }

    std::optional<std::string> path_var;
    if (options.env) path_var = options.env->get("PATH");
    else path_var = Env::process().get("PATH");
    std::string path_value = path_var && valid_utf8(*path_var) ? *path_var : std::string();
    path_value += ":/usr/local/bin:/usr/bin:/bin";

    // "--": a command starting with "-" is still the command, not the shell's options.
    platform::child::Command c{.argv = {"/bin/sh", "-c", "--", cmd}};
    c.env = {"PATH=" + path_value};
    // Its own group, so that a time-out also ends the programs it started.
    c.own_group = true;
    c.limit = options.limit;
    // Both pipes share two seconds after the child ended, so a program that
    // holds both open delays the answer once, not twice; output still held
    // open then counts as nothing.
    c.linger = std::chrono::seconds(2);
    auto ran = platform::child::run(c);
    if (!ran) return std::unexpected("Couldn't run the password command: " + ran.error().message());
    if (ran->timed_out)
        return std::unexpected("The password command didn't finish within " + limit_text(options.limit));
    std::string out = ran->out_whole ? std::move(ran->out) : std::string();
    std::string err = ran->err_whole ? lossy_utf8(ran->err) : std::string();

    if (!ran->ok()) {
        std::string line = first_nonblank_line(err);
        if (errors_to_log && !line.empty()) {
            // The program's standard error is the user's log.
            std::string text(trim(err));
            std::fprintf(stderr, "Quilvane: the password command failed (%s): %s\n", status_text(ran->status).c_str(),
                         text.c_str());
            line.clear();
        }
        if (!line.empty()) return std::unexpected("The password command failed: " + line);
        return std::unexpected("The password command failed (" + status_text(ran->status) + ")");
    }
    if (!valid_utf8(out)) return std::unexpected("The password command printed non-text");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (!out.empty() && out.back() == '\r') out.pop_back();
    if (out.empty()) return std::unexpected("The password command printed nothing");

    std::lock_guard lock(cache_mutex);
    if (!command_cache) command_cache = std::make_unique<std::map<std::string, CacheEntry, std::less<>>>();
    (*command_cache)[cmd] = CacheEntry{out, now()};
    return out;
}

void keep_command_errors_in_log() { errors_to_log = true; }

void forget_command(std::string_view command) {
    std::lock_guard lock(cache_mutex);
    if (command_cache) {
        auto it = command_cache->find(trim(command));
        if (it != command_cache->end()) command_cache->erase(it);
    }
}

}  // namespace db::credentials
