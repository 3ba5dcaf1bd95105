// What the file tools never reach, whatever the user shares: the program's
// own files, through which a model could widen its shares or add a
// connection whose password command runs, and the credential files the
// program reads, which a model could rewrite to point a login elsewhere.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "config.h"
#include "db/credentials.h"
#include "db/mycnf.h"
#include "db/pgpass.h"
#include "files.h"
#include "saved.h"
#include "settings.h"
#include "strutil.h"

namespace files {

namespace fs = std::filesystem;
using detail::inside;
using detail::shown;

namespace {

// The path as it will be met after resolution: the longest existing part
// made canonical (links included), the rest appended as written.
fs::path settled(fs::path p) {
    std::error_code ec;
    if (p.is_relative()) p = fs::absolute(p, ec);
    p = p.lexically_normal();
    fs::path base = p;
    fs::path rest;
    struct stat st{};
    while (::lstat(base.c_str(), &st) != 0 && base.has_relative_path()) {
        rest = rest.empty() ? base.filename() : base.filename() / rest;
        base = base.parent_path();
    }
    char* real = ::realpath(base.c_str(), nullptr);
    if (!real) return p;
    fs::path out(real);
    std::free(real);
    if (!rest.empty()) out /= rest;
    // A path ending in "/" keeps an empty last name: dropped, as resolve's paths never have one.
    if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
    return out;
}

// A configured file path: blank is none, "~/" is the home folder.
void add_configured(std::vector<fs::path>& out, std::string_view text, const db::credentials::Env& env) {
    auto t = strutil::trim(text);
    if (!t.empty()) out.push_back(settled(db::credentials::expand_home(t, env)));
}

// Whether p is the file or one of the copies kept beside it: its backup
// (".bak"), a set-aside damaged copy, a temporary file of an atomic write.
bool file_or_companion(const fs::path& p, const fs::path& file) {
    if (p == file) return true;
    if (p.parent_path() != file.parent_path()) return false;
    const std::string name = p.filename().native();
    const std::string own = file.filename().native();
    return name.starts_with(own + ".") || name.starts_with("." + own + ".");
}

// Folders are followed this far down for the files they hold (a few levels
// are enough for a repository's configuration and hooks and the credential
// folders, which are shallow; the program's own folder is followed to
// every depth).
constexpr std::size_t node_cap = 4096;
constexpr int every_level = 1 << 20;

const char* const own_text =
    " is one of Quilvane's own files (settings, connections, saved queries): assistants can't read or change it";
const char* const credential_text = " holds credentials Quilvane reads: assistants can't change it";

// The repository that holds a saved-queries folder: its ".git" (and the
// folder a ".git" file points to), its ".gitmodules", and the
// ".gitattributes" of the folders from the work tree's top down to the
// saved-queries folder. A ".git" made in any folder on the way up would be
// the one git finds first, so those names count in every such folder, up
// to the top, or to the root outside a work tree.
std::vector<fs::path> git_files(const fs::path& folder) {
    std::vector<fs::path> out;
    for (fs::path at = folder;; at = at.parent_path()) {
        out.push_back(at / ".gitattributes");
        const fs::path dot_git = at / ".git";
        out.push_back(dot_git);
        out.push_back(at / ".gitmodules");
        struct stat st{};
        if (::lstat(dot_git.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                if (auto text = strutil::read_file(dot_git)) {
                    std::string_view t = strutil::trim(*text);
                    if (t.starts_with("gitdir:")) {
                        fs::path named(std::string(strutil::trim(t.substr(7))));
                        out.push_back(settled(named.is_relative() ? at / named : named));
                    }
                }
            return out;
        }
        if (at == at.parent_path() || !at.has_relative_path()) break;
    }
    return out;
}

// The names git reads as its own wherever they are in a work tree: a
// repository (or a file naming one), attributes that pick filters, and
// submodules.
bool git_name(const fs::path& name) { return name == ".git" || name == ".gitattributes" || name == ".gitmodules"; }

// Whether a name below `folder` on the way to `path` is one of git's.
bool git_name_below(const fs::path& path, const fs::path& folder) {
    if (!inside(path, folder) || path == folder) return false;
    for (const auto& name : path.lexically_relative(folder))
        if (git_name(name)) return true;
    return false;
}

}  // namespace

void Guard::add_nodes(const fs::path& path, bool is_own, int levels) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return;
    nodes.push_back({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), is_own});
    if (!S_ISDIR(st.st_mode)) return;
    // What the folder holds, without following links: a link is judged by
    // where it leads when it is used.
    // A repository's objects are its content, already readable in the
    // work tree, and many: not walked.
    const bool repository = path.filename() == ".git";
    std::size_t added = 0;
    std::vector<std::pair<fs::path, int>> stack{{path, levels}};
    while (!stack.empty() && added < node_cap) {
        auto [folder, levels] = std::move(stack.back());
        stack.pop_back();
        for (const auto& name : detail::entries(folder)) {
            if (repository && folder == path && name == "objects") continue;
            fs::path p = folder / name;
            struct stat e{};
            if (::lstat(p.c_str(), &e) != 0) continue;
            if (!S_ISREG(e.st_mode) && !S_ISDIR(e.st_mode)) continue;
            nodes.push_back({static_cast<std::uint64_t>(e.st_dev), static_cast<std::uint64_t>(e.st_ino), is_own});
            if (++added >= node_cap) break;
            if (S_ISDIR(e.st_mode) && levels > 1) stack.emplace_back(std::move(p), levels - 1);
        }
    }
}

void Guard::add_missing(const fs::path& path, bool is_own, bool companions) {
    if (!path.is_absolute()) return;
    struct stat st{};
    // A guarded path that is there is known by its inode; only its copies beside it may still be made.
    const bool there = ::lstat(path.c_str(), &st) == 0;
    if (there && !companions) return;
    fs::path folder = path.parent_path();
    fs::path next = path.filename();
    while (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (!folder.has_relative_path()) return;
        next = folder.filename();
        folder = folder.parent_path();
    }
    missing.push_back({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), next.native(),
                       companions && next == path.filename(), is_own});
}

std::optional<std::string> Guard::made(int folder_fd, const std::string& name, const fs::path& path) const {
    struct stat st{};
    if (missing.empty() || ::fstat(folder_fd, &st) != 0) return std::nullopt;
    for (const auto& m : missing) {
        if (m.dev != static_cast<std::uint64_t>(st.st_dev) || m.ino != static_cast<std::uint64_t>(st.st_ino)) continue;
        const bool same = name == m.name || (m.companions && (name.starts_with(m.name + ".") ||
                                                              name.starts_with("." + m.name + ".")));
        if (same) return shown(path) + (m.own ? own_text : credential_text);
    }
    return std::nullopt;
}

Guard Guard::process() {
    const auto env = db::credentials::Env::process();
    Guard g;
    g.own.push_back({settled(config::app_file("settings.json").parent_path()), false});
    const fs::path named[] = {config::connections_path(), settings::settings_path(), saved::Library::json_path()};
    for (const auto& f : named)
        if (!f.empty()) g.own.push_back({settled(f), true});

    auto& c = g.credentials;
    if (auto p = db::pgpass::path("", env)) c.push_back(settled(*p));
    for (const auto& f : db::mycnf::files("", env)) c.push_back(settled(f));
    if (auto v = env.get_nonempty("MYSQL_TEST_LOGIN_FILE")) c.push_back(settled(*v));
    std::vector<fs::path> snowflake;
    if (auto v = env.get_nonempty("SNOWFLAKE_HOME")) snowflake.push_back(db::credentials::expand_home(*v, env));
    if (auto v = env.get_nonempty("TNS_ADMIN")) c.push_back(settled(*v));
    if (auto v = env.get_nonempty("ORACLE_HOME")) c.push_back(settled(fs::path(*v) / "network/admin"));
    if (env.home) {
        const fs::path& h = *env.home;
        c.push_back(settled(h / ".pgpass"));
        c.push_back(settled(h / ".my.cnf"));
        c.push_back(settled(h / ".mylogin.cnf"));
        c.push_back(settled(h / ".ssh"));
        c.push_back(settled(h / ".oracle/network/admin"));
        snowflake.push_back(h / ".snowflake");
        snowflake.push_back(h / ".config" / "snowflake");
    }
    for (const auto& f : snowflake) {
        c.push_back(settled(f / "connections.toml"));
        c.push_back(settled(f / "config.toml"));
    }

    // A saved-queries folder under git: its repository's configuration and
    // attributes can name programs that the program's own git runs start.
    if (auto text = strutil::read_file(settings::settings_path()))
        if (auto s = settings::from_json(*text); s && s->queries_folder && !strutil::is_blank(*s->queries_folder)) {
            fs::path folder = settled(db::credentials::expand_home(strutil::trim(*s->queries_folder), env));
            for (auto& p : git_files(folder)) g.own.push_back({std::move(p), false});
            g.git_folders.push_back(std::move(folder));
        }

    // The files each saved connection was pointed at. Read without the
    // recovery of a damaged file: looking must not change anything.
    if (auto text = strutil::read_file(config::connections_path()))
        if (auto list = config::parse_connections(*text))
            for (const auto& conn : *list)
                for (const std::string* t : {&conn.pgpass_file, &conn.mysql_option_file, &conn.snowflake_config_file,
                                             &conn.private_key_path, &conn.oracle_tns_file, &conn.ssl_root_cert,
                                             &conn.ssl_client_cert, &conn.ssl_client_key, &conn.ssh.key_file})
                    add_configured(c, *t, env);

    for (const auto& e : g.own) {
        g.add_nodes(e.path, true, &e == &g.own.front() ? every_level : 3);
        if (!e.companions) continue;
        for (const auto& name : detail::entries(e.path.parent_path()))
            if (fs::path p = e.path.parent_path() / name; p != e.path && file_or_companion(p, e.path))
                g.add_nodes(p, true);
    }
    for (const auto& p : g.credentials) g.add_nodes(p, false);
    for (const auto& e : g.own) g.add_missing(e.path, true, e.companions);
    for (const auto& p : g.credentials) g.add_missing(p, false, false);
    return g;
}

std::optional<std::string> Guard::refusal(const fs::path& path, bool change) const {
    for (const auto& e : own) {
        if (e.companions ? file_or_companion(path, e.path) : inside(path, e.path)) return shown(path) + own_text;
    }
    for (const auto& f : git_folders)
        if (git_name_below(path, f)) return shown(path) + own_text;
    if (!change) return std::nullopt;
    for (const auto& p : credentials)
        if (inside(path, p)) return shown(path) + credential_text;
    // Moving or deleting a folder would carry these along.
    for (const auto& e : own)
        if (inside(e.path, path)) return shown(path) + " holds " + shown(e.path) + ", which assistants can't change";
    for (const auto& p : credentials)
        if (inside(p, path)) return shown(path) + " holds " + shown(p) + ", which assistants can't change";
    return std::nullopt;
}

std::optional<std::string> Guard::moved_in(const fs::path& from, const fs::path& to) const {
    std::vector<const fs::path*> into;
    for (const auto& f : git_folders)
        if (inside(to, f)) into.push_back(&f);
    struct stat st{};
    if (into.empty() || ::lstat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    // The whole folder is looked through: what it holds lands in the
    // saved-queries folder at any depth.
    std::vector<fs::path> stack{from};
    while (!stack.empty()) {
        const fs::path at = std::move(stack.back());
        stack.pop_back();
        for (const auto& name : detail::entries(at)) {
            const fs::path p = at / name;
            if (git_name(name)) return shown(p) + " would become one of Quilvane's own files in " + shown(*into.front()) +
                                       ": assistants can't move it there";
            struct stat e{};
            if (::lstat(p.c_str(), &e) == 0 && S_ISDIR(e.st_mode)) stack.push_back(p);
        }
    }
    return std::nullopt;
}

std::optional<std::string> Guard::refusal(const struct stat& st, const fs::path& path, bool change) const {
    const auto dev = static_cast<std::uint64_t>(st.st_dev);
    const auto ino = static_cast<std::uint64_t>(st.st_ino);
    for (const auto& n : nodes) {
        if (n.dev != dev || n.ino != ino) continue;
        if (n.own) return shown(path) + own_text;
        if (change) return shown(path) + credential_text;
    }
    return std::nullopt;
}

}  // namespace files
