/*
 * Starts other programs with posix_spawn and, for a caller that waits, feeds their input and
 * collects their output in one poll loop on the calling thread. spawn prepares streams,
 * environment and signals and returns the pid with our ends of the streams. run then works those
 * ends until the child is gone and they are closed, or until a deadline passes. A detached start
 * shares spawn but leaves only a thread that reaps.
 */
#include "platform/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace platform::child {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor, -1 meaning none. A move leaves -1 in the source, so each descriptor is
// closed once, and declaring the moves also rules out copies.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd = std::exchange(o.fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    bool open() const { return fd >= 0; }
};

std::error_code last_error() { return {errno, std::system_category()}; }

bool make_pipe(Fd& ours, Fd& theirs) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    ours = Fd(p[0]);
    theirs = Fd(p[1]);
    return true;
}

struct Started {
    pid_t pid = -1;
    Fd in, out, err;
};

// `extra` entries replace the variables of the same name.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view kv = *e;
        // A variable goes only when an entry has exactly its name before the '='. With LANG=C in
        // extra, LANG=en_US is dropped and LANGUAGE=de stays.
        const auto name = kv.substr(0, kv.find('='));
        const bool replaced = std::ranges::any_of(extra, [&](const std::string& x) {
            return x.size() > name.size() && x.starts_with(name) && x[name.size()] == '=';
        });
        if (!replaced) env.emplace_back(kv);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

void direct(posix_spawn_file_actions_t& fa, int target, Stream how, const Fd& pipe_end) {
    switch (how) {
    case Stream::capture: posix_spawn_file_actions_adddup2(&fa, pipe_end.fd, target); break;
    case Stream::null: posix_spawn_file_actions_addopen(&fa, target, "/dev/null", O_WRONLY, 0); break;
    case Stream::inherit: break;
    }
}

// The child's ends are closed here when this returns. If this process kept a writing end, reading
// our end would never report the end of the output.
std::expected<Started, std::error_code> spawn(const Command& c) {
    if (c.argv.empty() || c.argv[0].empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    Started s;
    // Every end is close-on-exec: only the copies put on 0, 1 and 2 reach
    // the child, and no other program started meanwhile inherits one.
    Fd in_theirs, out_theirs, err_theirs;
    if (c.input) {
        // A socket rather than a pipe, so that a child that ends before
        // reading everything can't raise SIGPIPE here (send has a flag).
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return std::unexpected(last_error());
        s.in = Fd(sv[0]);
        in_theirs = Fd(sv[1]);
    }
    if (c.out == Stream::capture && !make_pipe(s.out, out_theirs)) return std::unexpected(last_error());
    if (c.err == Stream::capture && !make_pipe(s.err, err_theirs)) return std::unexpected(last_error());

    // c_strings only points into these strings, so the copies must stay alive and unchanged until
    // the spawn call has returned.
    std::vector<std::string> env_text = environment(c.env);
    std::vector<char*> envp = c_strings(env_text);
    std::vector<std::string> argv_text = c.argv;
    std::vector<char*> argv = c_strings(argv_text);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    if (c.input) posix_spawn_file_actions_adddup2(&fa, in_theirs.fd, 0);
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    direct(fa, 1, c.out, out_theirs);
    direct(fa, 2, c.err, err_theirs);
    // File actions run in the child before exec, so a relative argv[0] with a slash is found from
    // the new folder.
    if (c.folder) posix_spawn_file_actions_addchdir_np(&fa, c.folder->c_str());
    short flags = default_signals(attr);
    if (c.own_group) {
        // 0 gives the group the child's own pid as its id, which lets run kill the whole group
        // through -pid.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
    // A name without a slash is looked up in PATH; a path is used as it is.
    const int rc = ::posix_spawnp(&s.pid, argv[0], &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));
    // Only our ends become non-blocking, so run can't hang on one stream while another needs
    // service; the child still sees ordinary blocking ones.
    for (const Fd* f : {&s.in, &s.out, &s.err})
        if (f->open()) ::fcntl(f->fd, F_SETFL, ::fcntl(f->fd, F_GETFL) | O_NONBLOCK);
    return s;
}

// True once the child is gone (also when something else reaped it).
bool reap(pid_t pid, int& status, int flags) {
    pid_t r;
    while ((r = ::waitpid(pid, &status, flags)) < 0 && errno == EINTR) {
    }
    return r == pid || (r < 0 && errno == ECHILD);
}

// Reads what is there now; false once the pipe is closed (or failed).
bool read_some(Fd& fd, std::string& sink, bool until_empty) {
    // Needs a non-blocking descriptor, since EAGAIN is what ends an until_empty read on an open
    // pipe. Otherwise one call takes at most 16384 bytes, so a busy stream can't hold up the
    // others.
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd.fd, buf, sizeof buf);
        if (n > 0) {
            sink.append(buf, static_cast<std::size_t>(n));
            if (!until_empty) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        fd.reset();
        return false;
    }
}

int poll_timeout(std::optional<Clock::time_point> until) {
    if (!until) return -1;
    // Rounded up, so 0.3 ms left gives 1; a 0 would make the caller spin until the deadline. A
    // deadline already past gives 0, and none at all gives -1, poll's endless wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

// The child may exit normally just before the kill arrives, so timed_out is tested as well and
// such a run still counts as failed.
bool Ran::ok() const { return !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

int Ran::exit_code() const { return !timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

std::expected<Ran, std::error_code> run(const Command& c) {
    auto started = spawn(c);
    if (!started) return std::unexpected(started.error());
    Started& s = *started;
    Ran ran;
    // Becomes readable when the child ends, so its end wakes the same poll
    // as its output. Without it (an old kernel) the loop looks every 50 ms.
    Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, s.pid, 0)));
    const std::optional<Clock::time_point> give_up =
        c.limit ? std::optional(Clock::now() + *c.limit) : std::nullopt;
    std::optional<Clock::time_point> stop_reading;
    bool exited = false;
    // Bytes of the input sent so far. An empty input matches 0 on the first pass, so the socket is
    // closed at once and the child reads end of file.
    std::size_t fed = 0;

    for (;;) {
        if (!exited && !ended.open()) exited = reap(s.pid, ran.status, WNOHANG);
        if (exited && c.linger && !stop_reading) stop_reading = Clock::now() + *c.linger;
        // Input left once it ended was for nobody else.
        if (s.in.open() && (exited || fed == c.input->size())) s.in.reset();
        // The child's end alone doesn't stop the loop: without linger, a program it left behind
        // keeps it going while it holds an output pipe open.
        if (exited && !s.in.open() && !s.out.open() && !s.err.open()) break;
        const auto now = Clock::now();
        // With a linger of 0 this is reached in the pass that saw the child end, so the pipes are
        // drained once. read_some gives true for a pipe that is still open, which makes that
        // output not whole.
        if (stop_reading && now >= *stop_reading) {
            // What is in the pipes now still counts; the rest is left.
            ran.out_whole = !s.out.open() || !read_some(s.out, ran.out, true);
            ran.err_whole = !s.err.open() || !read_some(s.err, ran.err, true);
            break;
        }
        if (!exited && give_up && now >= *give_up) {
            if (c.own_group) ::kill(-s.pid, SIGKILL);
            ::kill(s.pid, SIGKILL);
            // SIGKILL can't be caught or ignored, so a blocking wait is fine here, and it keeps
            // the child from staying a zombie.
            reap(s.pid, ran.status, 0);
            ran.timed_out = true;
            break;
        }

        pollfd fds[4];
        nfds_t n = 0;
        // Skips closed ends and returns the entry's place, or -1, because the places shift as
        // streams close. Four entries are enough: three streams and the pidfd.
        auto add = [&](const Fd& f, short events) {
            if (!f.open()) return -1;
            fds[n] = pollfd{f.fd, events, 0};
            return static_cast<int>(n++);
        };
        const int in_at = add(s.in, POLLOUT);
        const int out_at = add(s.out, POLLIN);
        const int err_at = add(s.err, POLLIN);
        const int end_at = exited ? -1 : add(ended, POLLIN);
        std::optional<Clock::time_point> wake = stop_reading;
        if (!exited && give_up) wake = wake ? std::min(*wake, *give_up) : *give_up;
        int timeout = poll_timeout(wake);
        if (!exited && !ended.open()) timeout = timeout < 0 ? 50 : std::min(timeout, 50);
        if (::poll(fds, n, timeout) < 0) {
            if (errno == EINTR) continue;
            // Nothing more can be read; the child is still reaped.
            ran.out_whole = !s.out.open();
            // Both flags are taken before the resets, after which no end would look open.
            ran.err_whole = !s.err.open();
            s.in.reset();
            s.out.reset();
            s.err.reset();
            if (!exited) reap(s.pid, ran.status, 0);
            break;
        }
        // Any event counts, not just the one asked for: a closed pipe may report only POLLHUP, and
        // the read it leads to then finds the end and closes our side.
        auto ready = [&](int at) { return at >= 0 && fds[at].revents != 0; };
        if (ready(in_at)) {
            // May accept only part of the input; fed marks where the next round goes on. An error
            // such as EPIPE means nobody reads any more, so the rest is dropped while the run
            // itself continues.
            const ssize_t w = ::send(s.in.fd, c.input->data() + fed, c.input->size() - fed, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0) fed += static_cast<std::size_t>(w);
            else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) s.in.reset();
        }
        if (ready(out_at)) read_some(s.out, ran.out, false);
        if (ready(err_at)) read_some(s.err, ran.err, false);
        if (ready(end_at)) exited = reap(s.pid, ran.status, 0);
    }
    return ran;
}

std::expected<void, std::error_code> start_detached(const std::vector<std::string>& argv) {
    Command c;
    c.argv = argv;
    c.out = c.err = Stream::null;
    auto started = spawn(c);
    if (!started) return std::unexpected(started.error());
    try {
        // Takes the pid by value, as started is gone once this function returns.
        std::thread([pid = started->pid] {
            int status;
            reap(pid, status, 0);
        }).detach();
    } catch (const std::system_error&) {
        // No thread for it: it stays a zombie until this process ends.
    }
    return {};
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

short default_signals(posix_spawnattr_t& attr) {
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so without this a parent that ignores SIGPIPE
    // would pass that on to the child.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    return POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
}

}  // namespace platform::child
