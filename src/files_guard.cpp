// What the file tools never reach, whatever the user shares: the program's
// own files, through which a model could widen its shares or add a
// connection whose password command runs, and the credential files the
// program reads, which a model could rewrite to point a login elsewhere.
#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "config.h"
#include "db/credentials.h"
#include "db/mycnf.h"
#include "db/pgpass.h"
#include "files.h"
#include "saved.h"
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

}  // namespace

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

    // The files each saved connection was pointed at. Read without the
    // recovery of a damaged file: looking must not change anything.
    if (auto text = strutil::read_file(config::connections_path()))
        if (auto list = config::parse_connections(*text))
            for (const auto& conn : *list)
                for (const std::string* t : {&conn.pgpass_file, &conn.mysql_option_file, &conn.snowflake_config_file,
                                             &conn.private_key_path, &conn.oracle_tns_file, &conn.ssl_root_cert,
                                             &conn.ssl_client_cert, &conn.ssl_client_key, &conn.ssh.key_file})
                    add_configured(c, *t, env);
    return g;
}

std::optional<std::string> Guard::refusal(const fs::path& path, bool change) const {
    for (const auto& e : own) {
        if (e.companions ? file_or_companion(path, e.path) : inside(path, e.path))
            return shown(path) + " is one of Quilvane's own files (settings, connections, saved queries): assistants "
                                 "can't read or change it";
    }
    if (!change) return std::nullopt;
    for (const auto& p : credentials)
        if (inside(path, p)) return shown(path) + " holds credentials Quilvane reads: assistants can't change it";
    // Moving or deleting a folder would carry these along.
    for (const auto& e : own)
        if (inside(e.path, path)) return shown(path) + " holds " + shown(e.path) + ", which assistants can't change";
    for (const auto& p : credentials)
        if (inside(p, path)) return shown(path) + " holds " + shown(p) + ", which assistants can't change";
    return std::nullopt;
}

}  // namespace files
