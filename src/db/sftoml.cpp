// Snowflake connection files. Read only; the program never writes them.
#include "db/sftoml.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "config.h"

namespace db::sftoml {

namespace fs = std::filesystem;
using credentials::Env;
using credentials::trim;

namespace {

const char* const no_files_text =
    "no connections.toml found (in $SNOWFLAKE_HOME, ~/.snowflake or ~/.config/snowflake)";

constexpr std::string_view kPasswordRefused =
    "the connection signs in with a password, which Snowflake's SQL API doesn't accept; use a programmatic access "
    "token (token or token_file_path), a key pair (private_key_file) or OAuth";

// Keys whose values let anyone who reads the file sign in.
constexpr std::string_view secret_keys[] = {"token", "password", "private_key_file_pwd", "private_key_passphrase"};

bool holds_secret(const toml::table& conn) {
    for (auto key : secret_keys)
        if (auto v = conn[key].value<std::string>(); v && !credentials::is_blank(*v)) return true;
    return false;
}

bool has_file(const fs::path& folder, const char* name) {
    std::error_code ec;
    return fs::exists(folder / name, ec);
}

std::vector<fs::path> files_to_read(std::string_view chosen_setting, const Env& env) {
    std::string_view chosen = trim(chosen_setting);
    if (!chosen.empty()) return {credentials::expand_home(chosen, env)};
    std::vector<fs::path> folders;
    if (auto v = env.get_nonempty("SNOWFLAKE_HOME")) folders.push_back(credentials::expand_home(credentials::lossy_utf8(*v), env));
    if (env.home) {
        folders.push_back(*env.home / ".snowflake");
        folders.push_back(*env.home / ".config" / "snowflake");
    }
    for (const auto& f : folders)
        if (has_file(f, "connections.toml") || has_file(f, "config.toml"))
            return {f / "config.toml", f / "connections.toml"};
    return {};
}

// The string at key, else at alt; only string values count.
std::optional<std::string> string_of(const toml::table& t, std::string_view key, std::string_view alt = {}) {
    if (auto v = t[key].value<std::string>()) return v;
    if (!alt.empty())
        if (auto v = t[alt].value<std::string>()) return v;
    return std::nullopt;
}

// Trimmed, and nothing when blank.
std::optional<std::string> setting(const toml::table& t, std::string_view key, std::string_view alt = {}) {
    auto v = string_of(t, key, alt);
    if (!v) return std::nullopt;
    std::string s(trim(*v));
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace

void merge(std::vector<Connection>& list, Connection item) {
    std::erase_if(list, [&](const Connection& c) { return c.first == item.first; });
    list.push_back(std::move(item));
}

std::expected<Connections, std::string> connections(std::string_view snowflake_config_file, const Env& env) {
    auto files = files_to_read(snowflake_config_file, env);
    Connections out;
    if (auto v = env.get_nonempty("SNOWFLAKE_DEFAULT_CONNECTION_NAME")) out.default_name = *v;

    bool any_read = false;
    for (const auto& file : files) {
        auto text = credentials::read_file(file);
        if (!text) continue;
        any_read = true;
        toml::table doc;
        try {
            doc = toml::parse(*text, file.string());
        } catch (const toml::parse_error& e) {
            std::ostringstream where;
            where << e.source().begin;
            return std::unexpected(credentials::tilde(file, env) + ": " + std::string(e.description()) + " (" +
                                   where.str() + ")");
        }

        std::vector<Connection> found;
        auto take_tables = [&](const toml::table& t) {
            for (const auto& [k, v] : t)
                if (const auto* tab = v.as_table()) found.emplace_back(std::string(k.str()), *tab);
        };
        if (file.filename() == "config.toml") {
            if (out.default_name.empty())
                if (auto d = doc["default_connection_name"].value<std::string>()) out.default_name = *d;
            if (const auto* conns = doc["connections"].as_table()) take_tables(*conns);
        } else {
            take_tables(doc);
        }

        // A file that lets other users read a token or key passphrase is
        // refused, as libpq refuses such a .pgpass.
        struct stat st{};
        if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) &&
            std::any_of(found.begin(), found.end(), [](const Connection& c) { return holds_secret(c.second); })) {
            std::string shown = credentials::tilde(file, env);
            return std::unexpected(shown + " was ignored because other users can read it; run: chmod 600 " + shown);
        }
        for (auto& c : found) merge(out.list, std::move(c));
    }

    if (!any_read) {
        std::string_view chosen = trim(snowflake_config_file);
        if (!chosen.empty())
            return std::unexpected(credentials::tilde(credentials::expand_home(chosen, env), env) + " doesn't exist");
        return std::unexpected(std::string(no_files_text));
    }
    if (out.default_name.empty()) out.default_name = "default";
    return out;
}

std::expected<Connection, std::string> entry(const config::ConnectionConfig& cfg, const Env& env) {
    auto all = connections(cfg.snowflake_config_file, env);
    if (!all) return std::unexpected(all.error());
    std::string wanted(trim(cfg.snowflake_connection));
    if (wanted.empty()) wanted = all->default_name;
    for (auto& c : all->list)
        if (c.first == wanted) return std::move(c);
    return std::unexpected("no Snowflake connection named \"" + wanted + "\"");
}

std::expected<config::SnowflakeAuth, std::string> apply(config::ConnectionConfig& cfg, const toml::table& t,
                                                        const Env& env, std::vector<std::string>* notes) {
    if (auto v = setting(t, "account", "accountname")) cfg.host = *v;
    if (auto v = setting(t, "user", "username")) cfg.user = *v;
    if (auto v = setting(t, "database", "dbname")) cfg.database = *v;
    if (auto v = setting(t, "warehouse")) cfg.warehouse = *v;
    if (auto v = setting(t, "role", "rolename")) cfg.role = *v;
    if (auto v = setting(t, "schema", "schemaname")) cfg.schema = *v;

    std::string authenticator;
    if (auto v = setting(t, "authenticator"))
        for (char c : *v) authenticator += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    auto key_file = setting(t, "private_key_file", "private_key_path");
    auto passphrase = setting(t, "private_key_file_pwd", "private_key_passphrase");

    std::optional<std::string> token = setting(t, "token");
    if (!token)
        if (auto p = setting(t, "token_file_path")) {
            fs::path file = credentials::expand_home(*p, env);
            auto text = credentials::read_file(file);
            if (text && credentials::valid_utf8(*text)) {
                token = std::string(trim(*text));
                // Only a warning: token files are often handed out by a platform
                // (a container's session token) whose modes the user can't change.
                struct stat st{};
                if (notes && ::stat(file.c_str(), &st) == 0 && (st.st_mode & 077)) {
                    std::string shown = credentials::tilde(file, env);
                    notes->push_back(shown + " holds a token that other users can read; run: chmod 600 " + shown);
                }
            }
        }

    if (authenticator == "SNOWFLAKE_JWT" || (authenticator.empty() && key_file)) {
        if (!key_file) return std::unexpected(std::string("the connection uses a key pair but names no private_key_file"));
        cfg.private_key_path = *key_file;
        cfg.password = passphrase.value_or("");
        return config::SnowflakeAuth::KeyPair;
    }
    if (authenticator == "OAUTH") {
        if (!token) return std::unexpected(std::string("the OAuth connection has no token or token_file_path"));
        cfg.password = *token;
        return config::SnowflakeAuth::OAuth;
    }
    if (authenticator == "EXTERNALBROWSER" || authenticator == "USERNAME_PASSWORD_MFA")
        return std::unexpected("the connection signs in with " + authenticator +
                               ", which Quilvane doesn't support yet; use a programmatic access token, a key pair or "
                               "OAuth");
    if (token) {
        cfg.password = *token;
    } else if (setting(t, "password")) {
        // The SQL API has no password sign-in, and a password must never go
        // out as a bearer token.
        return std::unexpected(std::string(kPasswordRefused));
    } else {
        return std::unexpected(std::string("the connection has no token, password or private_key_file"));
    }
    return config::SnowflakeAuth::AccessToken;
}

}  // namespace db::sftoml
