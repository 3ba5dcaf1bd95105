// Running a job: each step's tool as a child process (posix_spawn with an
// argument vector, never a shell), its output copied line by line into the
// masked log, its input fed from a file, a stop request honoured within a
// poll; and the dump task that resolves the password and the tunnel before
// planning and running on the blocking pool.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <variant>

#include "db/connect.h"
#include "db/ssh.h"
#include "dump.h"
#include "persist.h"
#include "platform/child.h"
#include "rt/asio.h"
#include "strutil.h"

extern char** environ;

namespace dump {

namespace fs = std::filesystem;
using config::Driver;

namespace {

std::mutex poll_mutex;
std::function<int(int, int*, int)> poll_hook;

std::mutex feed_mutex;
std::function<void(std::string_view)> feed_hook;

void feed_check(std::string_view piece) {
    std::lock_guard lock(feed_mutex);
    if (feed_hook) feed_hook(piece);
}

pid_t poll_child(pid_t pid, int* status, int options) {
    {
        std::lock_guard lock(poll_mutex);
        if (poll_hook) return poll_hook(pid, status, options);
    }
    return ::waitpid(pid, status, options);
}

std::string error_text(int e) { return std::strerror(e); }

// Opens a file for writing as the owner's alone: created 0600, or an
// existing one made 0600 before it is emptied, so its contents are never
// readable by others, not even for a moment. The error is errno.
std::expected<int, int> open_private(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return std::unexpected(errno);
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        return std::unexpected(e);
    }
    return fd;
}

std::expected<void, std::string> write_file(const fs::path& path, std::string_view text) {
    auto fd = open_private(path);
    if (!fd) return std::unexpected("Could not write " + path.string() + ": " + error_text(fd.error()));
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(*fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(*fd);
            return std::unexpected("Could not write " + path.string() + ": " + error_text(e));
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(*fd);
    return {};
}

// The inherited environment less env_remove, with env set in order.
std::vector<std::string> child_env(const Step& step) {
    std::vector<std::string> out;
    auto name_of = [](std::string_view kv) { return kv.substr(0, kv.find('=')); };
    for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        std::string_view name = name_of(kv);
        bool drop = false;
        for (auto& r : step.env_remove) drop = drop || name == r;
        if (!drop) out.emplace_back(kv);
    }
    for (auto& [name, value] : step.env) {
        std::erase_if(out, [&](const std::string& kv) { return name_of(kv) == name; });
        out.push_back(name + "=" + value);
    }
    // A client command that opens an editor or a pager gets one that does
    // nothing: the restore's input would otherwise be read as its keys.
    for (std::string_view name : {"EDITOR", "VISUAL", "PAGER", "PSQL_EDITOR", "PSQL_PAGER"}) {
        std::erase_if(out, [&](const std::string& kv) { return name_of(kv) == name; });
        out.push_back(std::string(name) + "=" + std::string(kNoProgram));
    }
    return out;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Copies a stream into the log, one line at a time.
void pump(int fd, const Shared& shared) {
    char buf[8192];
    std::string line;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            line += buf[i];
            if (buf[i] == '\n') {
                shared.say(strutil::lossy_utf8(line));
                line.clear();
            }
        }
    }
    if (!line.empty()) shared.say(strutil::lossy_utf8(line));
    ::close(fd);
}

// The plan's scan of a script, run again over the bytes on their way to the
// tool: what the tool gets was scanned, whatever the file turned into since.
class FeedScan {
public:
    explicit FeedScan(ScriptScan kind) {
        if (kind == ScriptScan::Psql) scan_.emplace<CommandScan>();
        if (kind == ScriptScan::MySql) scan_.emplace<MyCommandScan>();
        if (kind == ScriptScan::Sqlite) scan_.emplace<SqliteCommandScan>();
    }
    // The plan refused a script holding a NUL (a client reading lines as C
    // strings stops there): the line and column of one written in since.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> nul(std::string_view bytes) {
        for (char c : bytes) {
            if (c == '\0') return std::pair{line_, column_};
            if (c == '\n') {
                ++line_;
                column_ = 1;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++column_;
            }
        }
        return std::nullopt;
    }
    std::optional<ScriptCommand> take(std::string_view bytes) {
        return std::visit(
            [&]<class S>(S& s) -> std::optional<ScriptCommand> {
                if constexpr (std::is_same_v<S, std::monostate>) return std::nullopt;
                else {
                    s.take(bytes);
                    return s.found;
                }
            },
            scan_);
    }
    std::optional<ScriptCommand> finish() {
        return std::visit(
            []<class S>(S& s) -> std::optional<ScriptCommand> {
                if constexpr (std::is_same_v<S, std::monostate>) return std::nullopt;
                else return s.finish();
            },
            scan_);
    }

private:
    std::variant<std::monostate, CommandScan, MyCommandScan, SqliteCommandScan> scan_;
    std::uint64_t line_ = 1, column_ = 1;
};

// Feeds the input file to the child; a child that stops reading ends the
// feed quietly. Closes the pipe's end (and sets fd to -1), so the child sees
// the end; on a throw fd is left to the caller. A command the scan finds now
// was not there when the plan read the file: the child is killed before it
// sees the end of its input, and `refused` set.
std::expected<void, std::string> feed(int& fd, const fs::path& input, const Step& step, pid_t child, bool& refused,
                                      const Shared& shared) {
    const ScriptGuard guard = step.script_guard;
    // A write to a child that has gone must fail with EPIPE, not end the program.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    auto done = [&](std::expected<void, std::string> r) {
        close_fd(fd);
        return r;
    };
    int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return done(std::unexpected("Could not read " + input.string() + ": " + error_text(errno)));
    struct CloseIn {
        int& fd;
        ~CloseIn() { close_fd(fd); }
    } close_in{in};
    // Writes all of bytes; false when the child stopped reading.
    auto put = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t w = ::write(fd, bytes.data(), bytes.size());
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(w));
        }
        return true;
    };
    PairFilter pairs;
    // A key the script can't know, so no "\unrestrict" in it lifts this.
    // Ended by "\\" on the script's first line: psql's line numbers stay the file's.
    if (guard == ScriptGuard::Restricted) {
        std::string key = persist::new_uuid();
        std::erase(key, '-');
        if (!put("\\restrict " + key + " \\\\ ")) {
            close_fd(in);
            return done({});
        }
    }
    FeedScan scan(step.scan);
    // Killed with the pipe still open, so it can't take what it holds for a
    // whole script.
    auto stop = [&](const std::string& where, const std::string& what) {
        ::kill(child, SIGKILL);
        refused = true;
        close_fd(in);
        return done(std::unexpected(where + " of " + input.string() + " holds " + what +
                                    ", which it didn't hold when it was checked: the restore was stopped."));
    };
    auto refuse = [&](const ScriptCommand& found) {
        return stop("Line " + std::to_string(found.line), found.why.empty() ? found.name : found.why);
    };
    std::vector<char> buf(256 * 1024);
    for (;;) {
        if (shared.stop->load()) break;
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            close_fd(in);
            return done(std::unexpected("Could not read " + input.string() + ": " + error_text(e)));
        }
        if (n == 0) {
            if (auto found = scan.finish()) return refuse(*found);
            if (guard != ScriptGuard::None) put(pairs.finish());
            break;
        }
        std::string_view read(buf.data(), static_cast<std::size_t>(n));
        feed_check(read);
        if (auto at = scan.nul(read))
            return stop("Line " + std::to_string(at->first) + ", column " + std::to_string(at->second),
                        "a NUL character");
        if (auto found = scan.take(read)) return refuse(*found);
        if (!(guard == ScriptGuard::None ? put(read) : put(pairs.take(read)))) {
            close_fd(in);
            return done({});
        }
        shared.fed->fetch_add(static_cast<std::uint64_t>(n));
        if (shared.repaint) shared.repaint();
    }
    close_fd(in);
    return done({});
}

// The umask is the process's: the spawn sets it for the child under this
// lock. Files other threads create meanwhile only come out stricter.
std::mutex spawn_mutex;

struct Started {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;  // the parent's ends, -1 when not piped
};

std::expected<Started, std::string> spawn_step(const Step& step) {
    Started s;
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    int out_file = -1;
    auto cleanup = [&] {
        for (int* fd : {&in_pipe[0], &in_pipe[1], &out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1], &out_file})
            close_fd(*fd);
    };
    if (step.output) {
        auto fd = open_private(*step.output);
        if (!fd) return std::unexpected("Could not write " + step.output->string() + ": " + error_text(fd.error()));
        out_file = *fd;
    }
    auto make_pipe = [&](int (&p)[2]) { return ::pipe2(p, O_CLOEXEC) == 0; };
    if ((step.input && !make_pipe(in_pipe)) || (!step.output && !make_pipe(out_pipe)) || !make_pipe(err_pipe)) {
        int e = errno;
        cleanup();
        return std::unexpected("Could not run " + step.program.string() + ": " + error_text(e));
    }

    std::vector<std::string> env_text = child_env(step);
    std::vector<char*> envp = platform::child::c_strings(env_text);
    std::vector<std::string> argv_text{step.program.string()};
    argv_text.insert(argv_text.end(), step.args.begin(), step.args.end());
    std::vector<char*> argv = platform::child::c_strings(argv_text);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    if (step.input) posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, step.output ? out_file : out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    posix_spawnattr_setflags(&attr, platform::child::default_signals(attr));
    int rc;
    {
        // What the tool writes itself (pg_dump's --file, a backup copy)
        // is the owner's alone.
        std::lock_guard lock(spawn_mutex);
        mode_t old = ::umask(077);
        rc = ::posix_spawn(&s.pid, argv_text[0].c_str(), &fa, &attr, argv.data(), envp.data());
        ::umask(old);
    }
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close_fd(in_pipe[0]);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    close_fd(out_file);
    if (rc != 0) {
        cleanup();
        return std::unexpected("Could not run " + step.program.string() + ": " + error_text(rc));
    }
    s.in = std::exchange(in_pipe[1], -1);
    s.out = std::exchange(out_pipe[0], -1);
    s.err = std::exchange(err_pipe[0], -1);
    return s;
}

std::expected<void, std::string> run_step(const Step& step, const Shared& shared) {
    if (shared.stop->load()) return std::unexpected("Cancelled");
    shared.say("\u25B8 " + step.label);
    shared.say("$ " + shown_command(step, shared.secrets));

    // The step's files go when the step ends, however it ends.
    struct Remove {
        const Step& step;
        ~Remove() {
            std::error_code ec;
            for (auto& f : step.files) fs::remove(f.first, ec);
        }
    } remove_files{step};
    for (auto& [path, text] : step.files)
        if (auto w = write_file(path, text); !w) return w;

    const std::string tool = step.program.has_filename() ? strutil::lossy_utf8(step.program.filename().native()) : "";
    auto started = spawn_step(step);
    if (!started) return std::unexpected(started.error());
    const pid_t pid = started->pid;

    std::thread out_pump, err_pump, feeder;
    std::expected<void, std::string> fed_result;
    bool refused = false;
    if (started->out >= 0) out_pump = std::thread(pump, started->out, std::cref(shared));
    err_pump = std::thread(pump, started->err, std::cref(shared));
    if (step.input) {
        feeder = std::thread([&, fd = started->in, input = *step.input]() mutable {
            // A feeder that fails stops the client before it sees the end of
            // its input, which would read as the whole script.
            auto failed = [&](std::string_view why) {
                ::kill(pid, SIGKILL);
                close_fd(fd);
                refused = true;
                fed_result = std::unexpected("Feeding " + input.string() + " to " + tool + " failed (" +
                                             std::string(why) + "): the restore was stopped.");
            };
            try {
                fed_result = feed(fd, input, step, pid, refused, shared);
            } catch (const std::exception& e) {
                failed(e.what());
            } catch (...) {
                failed("unknown cause");
            }
        });
    }
    auto join_all = [&] {
        if (feeder.joinable()) feeder.join();
        if (out_pump.joinable()) out_pump.join();
        if (err_pump.joinable()) err_pump.join();
    };

    int status = 0;
    for (;;) {
        if (shared.stop->load()) ::kill(pid, SIGKILL);
        pid_t r = poll_child(pid, &status, WNOHANG);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            const std::string why = error_text(errno);
            // Not left running: killed and reaped as for a stop.
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            join_all();
            return std::unexpected(why);
        }
        if (r == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    join_all();

    if (shared.stop->load()) return std::unexpected("Cancelled");
    if (refused) return fed_result;
    if (WIFSIGNALED(status)) return std::unexpected(tool + " was stopped");
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code != 0 && step.warn_code && code == *step.warn_code)
        return std::unexpected(tool + " finished, but with errors: see the output");
    if (code != 0) return std::unexpected(tool + " stopped with an error (exit status " + std::to_string(code) + ")");
    return fed_result;
}

std::string crash_text(std::string_view why) {
    return "Internal error (" + std::string(why.empty() ? "unknown cause" : why) + "); the operation didn't finish";
}

asio::awaitable<std::expected<void, std::string>> job_task(config::ConnectionConfig connection, Request request,
                                                            Toolkit tools, Shared shared) {
    // A password file without a matching line only leaves a note: the dump
    // goes on without a password.
    auto prepared = co_await db::credentials::resolve(std::move(connection), request.database);
    if (!prepared) co_return std::unexpected("Could not get the connection's password: " + prepared.error());
    config::ConnectionConfig copy = std::move(prepared->config);
    if (auto routed = co_await db::ssh::route(copy); !routed) co_return std::unexpected(routed.error());
    shared.secrets = secrets(copy);

    auto work = [copy = std::move(copy), request = std::move(request), tools = std::move(tools),
                 shared]() -> std::expected<void, std::string> {
        auto dir = PrivateDir::make();
        if (!dir) return std::unexpected(dir.error());
        auto steps = plan(request, copy, tools, dir->path());
        if (!steps) return std::unexpected(steps.error());
        // A dump over an existing file: the tool keeps that file's
        // permissions when it empties it, so they become the owner's alone first.
        if (!request.restore && request.driver != Driver::Oracle) {
            const fs::path target = db::credentials::expand_home(strutil::trim(request.file));
            std::error_code ec;
            if (fs::is_regular_file(fs::symlink_status(target, ec)))
                fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
        }
        return run_steps(*steps, shared);
    };
    auto done = co_await rt::blocking(std::move(work));
    if (!done) co_return std::unexpected(crash_text(done.error()));
    co_return *done;
}

}  // namespace

void Shared::say(std::string_view line) const {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::string masked = redact(line, secrets);
    {
        std::lock_guard lock(log->mutex);
        log->lines.push_back(std::move(masked));
    }
    if (repaint) repaint();
}

bool Job::running() const {
    std::lock_guard lock(outcome->mutex);
    return !outcome->value.has_value();
}

std::optional<bool> Job::take_finished(std::chrono::steady_clock::time_point now) {
    if (taken) return std::nullopt;
    std::optional<bool> ok;
    {
        std::lock_guard lock(outcome->mutex);
        if (outcome->value) ok = outcome->value->has_value();
    }
    if (!ok) return std::nullopt;
    taken = true;
    elapsed = now - started;
    return ok;
}

std::vector<std::string> Job::log_lines() const {
    std::lock_guard lock(log->mutex);
    return log->lines;
}

std::optional<std::string> Job::failure() const {
    std::lock_guard lock(outcome->mutex);
    if (outcome->value && !outcome->value->has_value()) return outcome->value->error();
    return std::nullopt;
}

Job new_job(const Request& request, const db::credentials::Env& env) {
    Job job;
    if (request.driver == Driver::Oracle) return job;
    const fs::path path = db::credentials::expand_home(strutil::trim(request.file), env);
    if (request.restore) {
        std::error_code ec;
        if (fs::is_regular_file(path, ec)) {
            auto size = fs::file_size(path, ec);
            job.input_size = ec ? 0 : size;
        }
    } else {
        job.dump_file = path;
    }
    return job;
}

std::expected<PrivateDir, std::string> PrivateDir::make() {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return std::unexpected("Could not make a temporary folder: " + ec.message());
    fs::path dir = tmp / ("quilvane-" + persist::new_uuid());
    if (fs::exists(dir, ec)) return std::unexpected("Could not make a temporary folder: " + dir.string() + " exists");
    if (auto made = persist::create_private_folder(dir); !made)
        return std::unexpected("Could not make a temporary folder: " + made.error());
    return PrivateDir(std::move(dir));
}

PrivateDir::~PrivateDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::expected<void, std::string> run_steps(const std::vector<Step>& steps, const Shared& shared) {
    for (const Step& s : steps)
        if (auto r = run_step(s, shared); !r) return r;
    return {};
}

void start(rt::Runtime& runtime, config::ConnectionConfig connection, Request request, Toolkit tools, const Job& job,
           std::function<void()> repaint) {
    Shared shared;
    shared.log = job.log;
    shared.stop = job.stop;
    shared.fed = job.fed;
    shared.repaint = repaint;
    rt::spawn(runtime, job_task(std::move(connection), std::move(request), std::move(tools), std::move(shared)),
              [outcome = job.outcome, repaint](rt::Result<std::expected<void, std::string>> r) {
                  {
                      std::lock_guard lock(outcome->mutex);
                      if (r) outcome->value = std::move(*r);
                      else outcome->value = std::unexpected(r.error() == rt::kCancelledText ? r.error()
                                                                                             : crash_text(r.error()));
                  }
                  if (repaint) repaint();
              });
}

std::optional<std::uint64_t> output_size(const fs::path& path) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return std::nullopt;
    if (!fs::is_directory(st)) {
        auto n = fs::file_size(path, ec);
        return ec ? std::nullopt : std::optional<std::uint64_t>(n);
    }
    std::uint64_t total = 0;
    fs::directory_iterator it(path, ec);
    if (ec) return std::nullopt;
    for (auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        // A subfolder counts its own entry, not what it holds.
        struct stat st_entry {};
        if (::lstat(it->path().c_str(), &st_entry) == 0) total += static_cast<std::uint64_t>(st_entry.st_size);
    }
    return total;
}

std::string format_bytes(std::uint64_t n) {
    if (n < 1000) return std::to_string(n) + " bytes";
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    double x = static_cast<double>(n) / 1000.0;
    std::size_t unit = 0;
    while (x >= 1000.0 && unit < 3) {
        x /= 1000.0;
        ++unit;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f %s", x, units[unit]);
    return buf;
}

void set_child_poll(std::function<int(int, int*, int)> poll) {
    std::lock_guard lock(poll_mutex);
    poll_hook = std::move(poll);
}

void set_feed_hook(std::function<void(std::string_view)> hook) {
    std::lock_guard lock(feed_mutex);
    feed_hook = std::move(hook);
}

}  // namespace dump
