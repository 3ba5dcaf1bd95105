// Noticing outside changes to a saved-queries folder, and its git status and
// commits. git is run with an argument vector, never through a shell, with
// no terminal to prompt on, and never runs a program that the folder's
// repository names, nor a git of a repository nested in the folder.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "db/credentials.h"
#include "platform/child.h"
#include "saved.h"
#include "settings.h"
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
std::expected<platform::child::Ran, std::string> run_raw(const std::vector<std::string>& args,
                                                         const std::vector<std::string>& env_extra) {
    platform::child::Command c{.argv = {"git"}, .env = env_extra};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    auto ran = platform::child::run(c);
    if (!ran) return std::unexpected(ran.error().message());
    return std::move(*ran);
}

std::string decoded(const std::string& s) { return std::string(strutil::trim(strutil::lossy_utf8(s))); }

using Setting = std::pair<std::string, std::string>;

// The environment that gives git these settings at the scope of its
// command line, which outranks every configuration file; key and value go
// apart, so no name can be misread as a value.
std::vector<std::string> with_settings(std::vector<std::string> env, const std::vector<Setting>& settings) {
    env.push_back("GIT_CONFIG_NOSYSTEM=1");
    env.push_back("GIT_ATTR_NOSYSTEM=1");
    env.push_back("GIT_CONFIG_PARAMETERS=");
    env.push_back("GIT_CONFIG_COUNT=" + std::to_string(settings.size()));
    for (std::size_t i = 0; i < settings.size(); ++i) {
        env.push_back("GIT_CONFIG_KEY_" + std::to_string(i) + "=" + settings[i].first);
        env.push_back("GIT_CONFIG_VALUE_" + std::to_string(i) + "=" + settings[i].second);
    }
    return env;
}

// What a configuration name makes git run, made harmless: the program a
// filter or a diff driver runs, a signing program. None for other names.
std::optional<std::string> harmless(std::string_view name) {
    const auto first = name.find('.');
    const auto last = name.rfind('.');
    if (first == std::string_view::npos) return std::nullopt;
    const std::string section = strutil::ascii_lower(name.substr(0, first));
    const std::string key = strutil::ascii_lower(name.substr(last + 1));
    const bool sub = last != first;
    if (section == "filter" && sub) {
        if (key == "clean" || key == "smudge" || key == "process") return "";  // an empty command runs nothing
        if (key == "required") return "false";  // else a filter that runs nothing fails the command
    }
    if (section == "diff" && ((sub && (key == "textconv" || key == "command")) || (!sub && key == "external")))
        return "";
    if (section == "gpg" && key == "program") {
        const std::string_view kind = sub ? name.substr(first + 1, last - first - 1) : "openpgp";
        return kind == "x509" ? "gpgsm" : kind == "ssh" ? "ssh-keygen" : "gpg";
    }
    if (section == "gpg" && sub && key == "defaultkeycommand") return "";
    return std::nullopt;
}

// The settings every git run of the saved queries gets, so that nothing the
// folder's repository holds starts a program: no hooks, no fsmonitor, and
// every program a configuration names (a filter, a diff driver, a signing
// program) replaced, the user's own global one included, since a shared
// home folder leaves it as writable as the repository; the system's
// configuration is not read. Submodules are never looked into: git runs a
// git of their own for them, and that one is started without these
// settings, with the nested repository's configuration.
std::vector<std::string> fenced_env(const fs::path& folder, const std::vector<std::string>& env) {
    std::vector<Setting> settings = {{"core.hooksPath", "/dev/null"},
                                     {"core.fsmonitor", "false"},
                                     {"submodule.recurse", "false"},
                                     {"diff.ignoreSubmodules", "all"},
                                     {"status.submoduleSummary", "false"}};
    auto listed = run_raw({"-C", folder.string(), "config", "--list", "--name-only", "-z"},
                          with_settings(env, settings));
    if (listed && listed->ok()) {
        std::string_view out = listed->out;
        // Names, each ended by a NUL.
        while (!out.empty()) {
            const auto end = out.find('\0');
            if (end == std::string_view::npos) break;
            const std::string_view name = out.substr(0, end);
            out.remove_prefix(end + 1);
            if (auto value = harmless(name)) settings.emplace_back(std::string(name), std::move(*value));
        }
    }
    return with_settings(env, settings);
}

// git -C folder args, fenced as above.
std::expected<platform::child::Ran, std::string> run_git(const fs::path& folder, std::vector<std::string> args,
                                                         const std::vector<std::string>& env) {
    args.insert(args.begin(), {"-C", folder.string()});
    return run_raw(args, fenced_env(folder, env));
}

// A folder below `folder` that holds a ".git" of its own (a repository, or
// a file naming one elsewhere), the first by name of the first folder that
// has one; links are not followed.
std::optional<fs::path> nested_repository(const fs::path& folder) {
    std::vector<fs::path> stack{folder};
    while (!stack.empty()) {
        const fs::path at = std::move(stack.back());
        stack.pop_back();
        std::vector<std::string> names;
        if (DIR* d = ::opendir(at.c_str())) {
            while (auto* e = ::readdir(d)) {
                const std::string_view n = e->d_name;
                if (n != "." && n != ".." && n != ".git") names.emplace_back(n);
            }
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        std::vector<fs::path> below;
        for (const auto& name : names) {
            fs::path p = at / name;
            struct stat st{};
            if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            struct stat dot{};
            if (::lstat((p / ".git").c_str(), &dot) == 0) return p;
            below.push_back(std::move(p));
        }
        stack.insert(stack.end(), std::make_move_iterator(below.rbegin()), std::make_move_iterator(below.rend()));
    }
    return std::nullopt;
}

// Why the folder's repository isn't used: the ".git" git would find for it
// (the nearest from the folder up) is a file or link naming a repository
// elsewhere, and lies in a folder shared with AI assistants that allows
// changes, where an assistant could have written it. None when it is used.
std::optional<std::string> unused_repository(const fs::path& folder) {
    std::error_code ec;
    fs::path at = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    for (;; at = at.parent_path()) {
        const fs::path dot_git = at / ".git";
        struct stat st{};
        if (::lstat(dot_git.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return std::nullopt;
            auto text = strutil::read_file(settings::settings_path());
            if (!text) return std::nullopt;
            auto s = settings::from_json(*text);
            if (!s) return std::nullopt;
            for (const auto& f : s->ai.shared_folders) {
                const auto path = strutil::trim(f.path);
                if (!f.allow_changes || path.empty()) continue;
                const fs::path shared = fs::canonical(db::credentials::expand_home(path), ec);
                if (ec) continue;
                const std::string& p = dot_git.native();
                const std::string& r = shared.native();
                if (r == "/" || (p.starts_with(r) && p.size() > r.size() && p[r.size()] == '/'))
                    return strutil::lossy_utf8(p) +
                           " names a repository elsewhere and lies in a folder shared with AI assistants that allows "
                           "changes: saved queries don't use that repository";
            }
            return std::nullopt;
        }
        if (at == at.parent_path() || !at.has_relative_path()) return std::nullopt;
    }
}

// The status runs must not take index.lock (the user's own git commands
// would fail meanwhile).
const std::vector<std::string> status_env = {"GIT_TERMINAL_PROMPT=0", "GIT_OPTIONAL_LOCKS=0"};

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
    if (unused_repository(folder)) return std::nullopt;
    auto top = run_git(folder, {"rev-parse", "--show-toplevel"}, status_env);
    if (!top || !top->ok()) return std::nullopt;
    auto status =
        run_git(folder,
                {"status", "--porcelain=v1", "-z", "-b", "--untracked-files=all", "--ignore-submodules=all", "--", "."},
                status_env);
    if (!status || !status->ok()) return std::nullopt;
    return parse_status(status->out, fs::path(decoded(top->out)));
}

std::expected<std::string, std::string> git_commit(const fs::path& folder, const std::vector<std::string>& args) {
    if (auto why = unused_repository(folder)) return std::unexpected(std::move(*why));
    // Added, a nested repository would become a submodule, which later runs
    // would have to enter.
    if (!args.empty() && (args.front() == "add" || args.front() == "commit"))
        if (auto nested = nested_repository(folder))
            return std::unexpected(strutil::lossy_utf8(nested->native()) +
                                   " is a git repository of its own: move it out of the saved-queries folder to "
                                   "commit");
    auto ran = run_git(folder, args, {"GIT_TERMINAL_PROMPT=0"});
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
