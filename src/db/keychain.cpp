// The keychain's backends and the rules for which items a connection keeps.
#include "db/keychain.h"
#include "overloaded.h"

#include "config.h"
#include "db/credentials.h"
#include "db/keychain_secret.h"

namespace db::keychain {

static const char* const not_found_text = "The specified item could not be found in the keychain.";

std::expected<Keychain, std::string> Keychain::secret_service() {
    if (auto ok = secret::probe(); !ok) return std::unexpected(ok.error());
    return Keychain(SecretService{});
}

bool Keychain::is_stand_in() {
    std::lock_guard lock(m_);
    auto* mem = std::get_if<MemoryStore>(&backend_);
    return mem && mem->stand_in;
}

std::expected<void, std::string> Keychain::open(std::string_view, std::string_view account) {
    // Secret Service attributes are UTF-8 text; an account that is not can't name an item.
    if (account.empty() || !credentials::valid_utf8(account))
        return std::unexpected(std::string("the keychain can't use an empty or non-text account name"));
    return {};
}

std::expected<std::string, std::string> Keychain::read(std::string_view service, std::string_view account) {
    std::lock_guard lock(m_);
    return std::visit(overloaded{
                          [&](SecretService&) { return secret::read(service, account); },
                          [&](MemoryStore& mem) -> std::expected<std::string, std::string> {
                              auto it = mem.items.find({std::string(service), std::string(account)});
                              if (it == mem.items.end()) return std::unexpected(std::string(not_found_text));
                              return it->second;
                          },
                      },
                      backend_);
}

std::expected<void, std::string> Keychain::write(std::string_view service, std::string_view account,
                                                 std::string_view secret_text) {
    std::lock_guard lock(m_);
    return std::visit(overloaded{
                          [&](SecretService&) { return secret::write(service, account, secret_text); },
                          [&](MemoryStore& mem) -> std::expected<void, std::string> {
                              mem.items[{std::string(service), std::string(account)}] = std::string(secret_text);
                              return {};
                          },
                      },
                      backend_);
}

std::expected<void, std::string> Keychain::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(m_);
    return std::visit(overloaded{
                          [&](SecretService&) { return secret::remove(service, account); },
                          [&](MemoryStore& mem) -> std::expected<void, std::string> {
                              if (mem.items.erase({std::string(service), std::string(account)}) == 0)
                                  return std::unexpected(std::string(not_found_text));
                              return {};
                          },
                      },
                      backend_);
}

Keychain& system() {
    static Keychain kc = [] {
        if (auto ss = Keychain::secret_service()) return std::move(*ss);
        return Keychain(MemoryStore{{}, true});
    }();
    return kc;
}

bool is_tunnel_driver(config::Driver d) {
    using config::Driver;
    switch (d) {
        case Driver::Postgres:
        case Driver::MySql:
        case Driver::Oracle:
        case Driver::MsSql:
        case Driver::MariaDb:
        case Driver::MongoDb: return true;
        case Driver::Sqlite:
        case Driver::Snowflake:
        case Driver::Odbc:
        case Driver::DuckDb: return false;
    }
    return false;
}

static bool is_file_driver(config::Driver d) { return d == config::Driver::Sqlite || d == config::Driver::DuckDb; }

bool keychain_rule(const config::ConnectionConfig& cfg) {
    if (is_file_driver(cfg.driver)) return true;
    if (cfg.auth != config::AuthSource::Password) return false;
    return !(cfg.driver == config::Driver::Snowflake && cfg.snowflake_auth == config::SnowflakeAuth::ConnectionsToml);
}

std::string ssh_account(const config::ConnectionConfig& cfg) { return cfg.id + ".ssh"; }

void load_password(config::ConnectionConfig& cfg, Keychain& kc) {
    if (cfg.ssh.enabled && is_tunnel_driver(cfg.driver) && cfg.ssh.save_secret)
        if (auto s = kc.read(service_name, ssh_account(cfg))) cfg.ssh.secret = std::move(*s);
    if (cfg.save_password && !is_file_driver(cfg.driver))
        if (auto p = kc.read(service_name, cfg.id)) cfg.password = std::move(*p);
}

std::expected<void, std::string> store_password(const config::ConnectionConfig& cfg, Keychain& kc) {
    bool wrote = false;
    const std::string ssh_acc = ssh_account(cfg);
    if (auto ok = kc.open(service_name, ssh_acc); !ok) return ok;
    const auto& ssh = cfg.ssh;
    if (ssh.enabled && is_tunnel_driver(cfg.driver) && ssh.save_secret && ssh.auth != config::SshAuth::Agent &&
        credentials::is_blank(ssh.secret_command) && !ssh.secret.empty()) {
        if (auto ok = kc.write(service_name, ssh_acc, ssh.secret); !ok) return ok;
        wrote = true;
    } else {
        (void)kc.remove(service_name, ssh_acc);
    }

    if (auto ok = kc.open(service_name, cfg.id); !ok) return ok;
    if (cfg.save_password && !cfg.password.empty() && keychain_rule(cfg)) {
        if (auto ok = kc.write(service_name, cfg.id, cfg.password); !ok) return ok;
        wrote = true;
    } else {
        (void)kc.remove(service_name, cfg.id);
    }
    // Say so rather than pretend: the stand-in forgets everything at exit.
    if (wrote && kc.is_stand_in()) return std::unexpected(std::string(no_secret_service_text));
    return {};
}

void forget_password(const config::ConnectionConfig& cfg, Keychain& kc) {
    (void)kc.remove(service_name, cfg.id);
    (void)kc.remove(service_name, ssh_account(cfg));
}

}  // namespace db::keychain
