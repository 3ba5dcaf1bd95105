#include "platform/clipboard.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "strutil.h"

extern char** environ;

namespace platform {

std::expected<void, std::string> xclip(std::string_view selection, std::string_view type, std::string_view bytes) {
    // A socket for its input, so that an early exit can't raise SIGPIPE here.
    int in[2], err[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return std::unexpected(std::string(std::strerror(errno)));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(in[0]);
        ::close(in[1]);
        return std::unexpected(std::string(std::strerror(e)));
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[1], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::string sel(selection), ty(type);
    char* argv[] = {const_cast<char*>("xclip"), const_cast<char*>("-selection"), sel.data(),
                    const_cast<char*>("-t"), ty.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "xclip", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(in[0]);
        ::close(err[0]);
        return std::unexpected("xclip: " + std::string(std::strerror(rc)));
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(in[0], bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(in[0]);
    // xclip reads its input, then leaves a child behind to serve the
    // clipboard and exits; that child may keep the error pipe open, so only
    // what is there once it exited is read.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    std::string text;
    char buf[1024];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(err[0]);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    std::string why(strutil::trim(text));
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
