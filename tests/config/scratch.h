// Test helpers for file-based tests: a scratch folder, scoped environment
// variables, whole-file reads and writes, and running a step as an
// unprivileged user (permission checks don't stop root).
#pragma once
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace scratch {

namespace fs = std::filesystem;

class Dir {
 public:
    Dir() {
        std::string tmpl = (fs::temp_directory_path() / "quilvane-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~Dir() {
        std::error_code ec;
        // Folders a test made read-only must become writable to be removed.
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, ec);
        }
        fs::permissions(path_, fs::perms::owner_all, ec);
        fs::remove_all(path_, ec);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
    fs::path path_;
};

// Sets (or unsets, with nullopt) a variable and restores it afterwards.
class Env {
 public:
    Env(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value) ::setenv(name_.c_str(), value->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ~Env() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

 private:
    std::string name_;
    std::optional<std::string> old_;
};

inline void write(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

inline std::optional<std::string> read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Files in a folder whose names start with prefix.
inline std::vector<fs::path> files_starting(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    return out;
}

// Runs step in a child process as the user "nobody" when this process is root
// (directly otherwise) and returns the text the step returned. Empty optional
// when the switch of user was impossible.
inline std::optional<std::string> as_unprivileged(const std::function<std::string()>& step) {
    if (::geteuid() != 0) return step();
    const passwd* pw = ::getpwnam("nobody");
    if (!pw) return std::nullopt;
    uid_t uid = pw->pw_uid;
    gid_t gid = pw->pw_gid;
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        std::string out = step();
        std::size_t off = 0;
        while (off < out.size()) {
            ssize_t n = ::write(fds[1], out.data() + off, out.size() - off);
            if (n <= 0) break;
            off += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// Lets "nobody" reach a scratch folder (they are made 0700).
inline void open_to_all(const fs::path& p) {
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace scratch
