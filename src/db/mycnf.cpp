// MySQL option files and login paths. Only read, never written.
#include "db/mycnf.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <system_error>

#include "config.h"

namespace db::mycnf {

namespace fs = std::filesystem;
using credentials::Env;
using credentials::trim;

static char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

static std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string normal_name(std::string_view name) {
    std::string out = lower(name);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

std::vector<fs::path> files(std::string_view mysql_option_file, const Env& env) {
    std::string_view chosen = trim(mysql_option_file);
    if (!chosen.empty()) return {credentials::expand_home(chosen, env)};
    std::vector<fs::path> out;
    for (auto p : {"/etc/my.cnf", "/etc/mysql/my.cnf", "/usr/local/etc/my.cnf", "/opt/homebrew/etc/my.cnf"})
        out.push_back(env.system_file(p));
    if (env.home) out.push_back(*env.home / ".my.cnf");
    return out;
}

std::expected<ReadOutcome, std::string> read_file(const fs::path& path, Groups& groups, int depth, const Env& env) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return ReadOutcome::NotThere;
    std::string shown = credentials::tilde(path, env);
    // Opening a FIFO would wait for a writer.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return std::unexpected(shown + " is ignored because it is not a regular file");
    if (st.st_mode & S_IWOTH) return std::unexpected(shown + " is ignored because anyone can change it: chmod 600 " + shown);
    std::error_code ec;
    if (fs::is_directory(path, ec)) return std::unexpected(std::make_error_code(std::errc::is_a_directory).message());
    auto text = credentials::read_file(path);
    if (!text) return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()).message());
    if (!credentials::valid_utf8(*text))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    parse_into(*text, path.parent_path(), groups, depth, env);
    return ReadOutcome::Read;
}

namespace {

// Backslash escapes of option values; a lone final backslash stays.
std::string unescape(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        char c = v[++i];
        switch (c) {
            case 'b': out += '\b'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 's': out += ' '; break;
            default: out += c; break;
        }
    }
    return out;
}

std::string option_value(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front())
        return unescape(v.substr(1, v.size() - 2));
    auto hash = v.find(" #");
    if (hash != std::string_view::npos) v = v.substr(0, hash);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n' ||
                          v.back() == '\f' || v.back() == '\v'))
        v.remove_suffix(1);
    return unescape(v);
}

fs::path include_target(std::string_view rest, const std::optional<fs::path>& folder, const Env& env) {
    fs::path p = credentials::expand_home(trim(rest), env);
    if (p.is_relative() && folder) p = *folder / p;
    return p;
}

}  // namespace

void parse_into(std::string_view text, const std::optional<fs::path>& folder, Groups& groups, int depth,
                const Env& env) {
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        line = trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;

        if (line.starts_with("!includedir")) {
            if (depth >= max_include_depth) continue;
            fs::path dir = include_target(line.substr(11), folder, env);
            std::error_code ec;
            std::vector<fs::path> found;
            fs::directory_iterator it(dir, ec), end;
            if (ec) continue;
            for (; it != end; it.increment(ec)) {
                if (ec) break;
                auto ext = it->path().extension();
                if (ext == ".cnf" || ext == ".ini") found.push_back(it->path());
            }
            std::sort(found.begin(), found.end());
            for (const auto& f : found) (void)read_file(f, groups, depth + 1, env);
            continue;
        }
        if (line.starts_with("!include")) {
            if (depth >= max_include_depth) continue;
            (void)read_file(include_target(line.substr(8), folder, env), groups, depth + 1, env);
            continue;
        }
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            groups.push_back(Group{lower(trim(line.substr(1, line.size() - 2))), {}});
            continue;
        }
        if (groups.empty()) continue;
        auto eq = line.find('=');
        std::string_view name = trim(line.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : option_value(trim(line.substr(eq + 1)));
        groups.back().options[normal_name(name)] = std::move(value);
    }
}

std::expected<credentials::Resolved, std::string> option_file(const config::ConnectionConfig& cfg, const Env& env) {
    std::vector<std::string_view> wanted = {"client", "mysql"};
    if (cfg.driver == config::Driver::MariaDb) wanted = {"client", "client-server", "client-mariadb", "mysql"};

    credentials::Resolved found;
    std::optional<std::string> first_error;
    bool any_read = false;
    for (const auto& file : files(cfg.mysql_option_file, env)) {
        Groups groups;
        auto r = read_file(file, groups, 0, env);
        if (!r) {
            if (!first_error) first_error = r.error();
            continue;
        }
        if (*r == ReadOutcome::NotThere) continue;
        any_read = true;
        for (auto name : wanted) {
            for (const auto& g : groups) {
                if (g.name != name || g.options.empty()) continue;
                const auto& o = g.options;
                if (auto it = o.find("password"); it != o.end()) {
                    found.password = it->second;
                    found.label = credentials::tilde(file, env) + " [" + g.name + "]";
                }
                if (auto it = o.find("user"); it != o.end()) found.user = it->second;
                if (auto it = o.find("host"); it != o.end()) found.host = it->second;
                if (auto it = o.find("port"); it != o.end())
                    if (auto p = credentials::parse_port(it->second)) found.port = p;
            }
        }
    }
    if (found.password) return found;
    if (first_error) return std::unexpected(*first_error);

    std::string_view chosen = trim(cfg.mysql_option_file);
    std::string file_name = chosen.empty() ? std::string("~/.my.cnf (or the system option files)")
                                           : credentials::tilde(credentials::expand_home(chosen, env), env);
    if (any_read) {
        std::string joined;
        for (auto name : wanted) {
            if (!joined.empty()) joined += "], [";
            joined += name;
        }
        return std::unexpected(file_name + " has no password in a [" + joined + "] group");
    }
    return std::unexpected(file_name + " doesn't exist");
}

namespace {

constexpr std::string_view login_file_shown = "~/.mylogin.cnf";

// One ECB decryption of a record; nothing when OpenSSL refuses.
std::optional<std::string> decrypt_ecb(const unsigned char key[16], const unsigned char* data, std::size_t len) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) != 1) return std::nullopt;
    // Padding is checked by hand below, as the file format defines it.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string out(len, '\0');
    int n = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n, data,
                          static_cast<int>(len)) != 1)
        return std::nullopt;
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &tail) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

}  // namespace

std::expected<Groups, std::string> login_paths(const Env& env) {
    fs::path file;
    if (auto v = env.get_nonempty("MYSQL_TEST_LOGIN_FILE")) file = *v;
    else if (env.home) file = *env.home / ".mylogin.cnf";
    else return std::unexpected(std::string("no home folder"));

    const std::string shown(login_file_shown);
    auto bytes = credentials::read_file(file);
    if (!bytes) return std::unexpected(shown + " doesn't exist");
    if (bytes->size() < 24) return std::unexpected(shown + " is too short");

    const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
    unsigned char key[16] = {};
    for (int i = 0; i < 20; ++i) key[i % 16] ^= data[4 + i];

    std::string plain;
    std::size_t pos = 24;
    const std::size_t size = bytes->size();
    while (size - pos >= 4) {
        std::uint32_t len = std::uint32_t(data[pos]) | std::uint32_t(data[pos + 1]) << 8 |
                            std::uint32_t(data[pos + 2]) << 16 | std::uint32_t(data[pos + 3]) << 24;
        pos += 4;
        if (len == 0 || len % 16 != 0 || len > size - pos) return std::unexpected(shown + " is damaged");
        auto record = decrypt_ecb(key, data + pos, len);
        if (!record) return std::unexpected(shown + " is damaged");
        unsigned pad = static_cast<unsigned char>(record->back());
        if (pad < 1 || pad > 16) return std::unexpected(shown + " is damaged");
        record->resize(record->size() - pad);
        plain += *record;
        pos += len;
    }
    if (!credentials::valid_utf8(plain)) return std::unexpected(shown + " is damaged");
    Groups groups;
    parse_into(plain, std::nullopt, groups, 0, env);
    return groups;
}

std::expected<credentials::Resolved, std::string> login_path(std::string_view mysql_login_path, const Env& env) {
    std::string name(trim(mysql_login_path));
    if (name.empty()) name = "client";
    auto groups = login_paths(env);
    if (!groups) return std::unexpected(groups.error());
    for (const auto& g : *groups) {
        if (!credentials::iequals_ascii(g.name, name)) continue;
        credentials::Resolved found;
        const auto& o = g.options;
        if (auto it = o.find("user"); it != o.end()) found.user = it->second;
        if (auto it = o.find("password"); it != o.end()) found.password = it->second;
        if (auto it = o.find("host"); it != o.end()) found.host = it->second;
        if (auto it = o.find("port"); it != o.end()) found.port = credentials::parse_port(it->second);
        found.label = std::string(login_file_shown) + " [" + name + "]";
        return found;
    }
    return std::unexpected(std::string(login_file_shown) + " has no login path named \"" + name + "\"");
}

}  // namespace db::mycnf
