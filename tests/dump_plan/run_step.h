// Runs one planned step the way the job runner will: its files written
// 0600, the environment edited as the step says, input and output files
// attached. Enough to try plans against the real tools and servers.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dump.h"

extern char** environ;

namespace dump_test {

struct Ran {
    int code = -1;     // exit status, -1 when it didn't start or ended by a signal
    std::string text;  // standard error, and standard output when it has no file
};

inline Ran run(const dump::Step& step) {
    for (auto& [path, text] : step.files) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return {};
        (void)!::write(fd, text.data(), text.size());
        ::close(fd);
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        std::string_view name = kv.substr(0, kv.find('='));
        bool drop = false;
        for (auto& r : step.env_remove) drop |= name == r;
        for (auto& [n, v] : step.env) drop |= name == n;
        if (!drop) env.emplace_back(kv);
    }
    for (auto& [n, v] : step.env) env.push_back(n + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{step.program.string()};
    argv_text.insert(argv_text.end(), step.args.begin(), step.args.end());
    std::vector<char*> argv;
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (step.input) posix_spawn_file_actions_addopen(&fa, 0, step.input->c_str(), O_RDONLY, 0);
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (step.output) posix_spawn_file_actions_addopen(&fa, 1, step.output->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    else posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 2);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv_text[0].c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipe_fds[1]);
    Ran ran;
    if (rc == 0) {
        char buf[4096];
        for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            ran.text.append(buf, static_cast<std::size_t>(n));
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) ran.code = WEXITSTATUS(status);
    }
    ::close(pipe_fds[0]);
    for (auto& f : step.files) std::filesystem::remove(f.first);
    return ran;
}

// The engine's tools as the search finds them on this machine.
inline dump::Toolkit tools(config::Driver d) {
    auto t = dump::find_tools(d, std::nullopt);
    if (!t) throw std::runtime_error(t.error());
    return *t;
}

// A name no other test run uses at the same time on a shared server.
inline std::string unique(std::string prefix) { return prefix + std::to_string(::getpid()); }

}  // namespace dump_test
