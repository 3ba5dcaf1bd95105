// Noticing outside changes to a saved-queries folder, and its git status and
// commits. git is run with an argument vector, never through a shell, with
// no terminal to prompt on.
#include <sys/stat.h>

#include "platform/child.h"
#include "saved.h"
#include "strutil.h"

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

// Runs git with args and `env_extra` added to the environment, stdin from
// /dev/null; the error is the system's text when it can't start.
std::expected<platform::child::Ran, std::string> run_git(const std::vector<std::string>& args,
                                                         const std::vector<std::string>& env_extra) {
    platform::child::Command c{.argv = {"git"}, .env = env_extra};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    auto ran = platform::child::run(c);
    if (!ran) return std::unexpected(ran.error().message());
    return std::move(*ran);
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
    if (!top || !top->ok()) return std::nullopt;
    auto status = run_git(
        status_args(folder, {"status", "--porcelain=v1", "-z", "-b", "--untracked-files=all", "--", "."}),
        status_env);
    if (!status || !status->ok()) return std::nullopt;
    return parse_status(status->out, fs::path(decoded(top->out)));
}

std::expected<std::string, std::string> git_commit(const fs::path& folder, const std::vector<std::string>& args) {
    std::vector<std::string> a = {"-C", folder.string()};
    a.insert(a.end(), args.begin(), args.end());
    auto ran = run_git(a, {"GIT_TERMINAL_PROMPT=0"});
    if (!ran) return std::unexpected("git: " + ran.error());
    if (!ran->ok()) return std::unexpected(decoded(ran->err));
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
