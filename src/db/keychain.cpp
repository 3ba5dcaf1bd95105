// The keychain's backends and the rules for which items a connection keeps.
#include "db/keychain.h"
#include "overloaded.h"

#include "config.h"
#include "db/keychain_secret.h"
#include "strutil.h"


namespace db::keychain {

static const char* const not_found_text = "The specified item could not be found in the keychain.";
static const char* const locked_text = "the keychain is locked";

static void wait(const MemoryStore& mem) {
    if (mem.hold.valid()) mem.hold.wait_for(std::chrono::minutes(1));
}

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
    if (account.empty() || !strutil::valid_utf8(account))
        return std::unexpected(std::string("the keychain can't use an empty or non-text account name"));
    return {};
}

std::expected<std::optional<std::string>, std::string> Keychain::read(std::string_view service,
                                                                     std::string_view account) {
    std::lock_guard lock(m_);
    return std::visit(overloaded{
                          [&](SecretService&) { return secret::read(service, account); },
                          [&](MemoryStore& mem) -> std::expected<std::optional<std::string>, std::string> {
                              wait(mem);
                              if (mem.failing_reads > 0) {
                                  --mem.failing_reads;
                                  return std::unexpected(std::string(locked_text));
                              }
                              auto it = mem.items.find({std::string(service), std::string(account)});
                              if (it == mem.items.end()) return std::nullopt;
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
                              wait(mem);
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
                              wait(mem);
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
    // Only a read that answered says what the keychain holds; after any other
    // outcome the field stays "not loaded" and a save keeps the item.
    auto load = [&](const std::string& account, std::string& field, bool& loaded) {
        auto got = kc.read(service_name, account);
        if (!got) return;
        if (*got) field = std::move(**got);
        loaded = true;
    };
    if (cfg.ssh.enabled && is_tunnel_driver(cfg.driver) && cfg.ssh.save_secret)
        load(ssh_account(cfg), cfg.ssh.secret, cfg.ssh_secret_loaded);
    if (cfg.save_password && !is_file_driver(cfg.driver)) load(cfg.id, cfg.password, cfg.password_loaded);
}

namespace {

enum class Step : std::uint8_t { Write, Remove, Keep };

// What a save does with one item: a filled field is written; an empty one
// removes the item only when it was loaded (the user cleared it), since an
// empty field may also be a read that failed.
Step step_for(bool wanted, const std::string& field, bool loaded) {
    if (!wanted) return Step::Remove;
    if (!field.empty()) return Step::Write;
    return loaded ? Step::Remove : Step::Keep;
}

}  // namespace

std::expected<void, std::string> store_password(const config::ConnectionConfig& cfg, Keychain& kc) {
    bool wrote = false;
    auto apply = [&](const std::string& account, Step step,
                     const std::string& field) -> std::expected<void, std::string> {
        if (step == Step::Write) {
            if (auto ok = kc.write(service_name, account, field); !ok) return ok;
            wrote = true;
        } else if (step == Step::Remove) {
            (void)kc.remove(service_name, account);
        }
        return {};
    };

    const std::string ssh_acc = ssh_account(cfg);
    if (auto ok = kc.open(service_name, ssh_acc); !ok) return ok;
    const auto& ssh = cfg.ssh;
    bool ssh_wanted = ssh.enabled && is_tunnel_driver(cfg.driver) && ssh.save_secret &&
                      ssh.auth != config::SshAuth::Agent && strutil::is_blank(ssh.secret_command);
    if (auto ok = apply(ssh_acc, step_for(ssh_wanted, ssh.secret, cfg.ssh_secret_loaded), ssh.secret); !ok) return ok;

    if (auto ok = kc.open(service_name, cfg.id); !ok) return ok;
    bool db_wanted = cfg.save_password && keychain_rule(cfg);
    if (auto ok = apply(cfg.id, step_for(db_wanted, cfg.password, cfg.password_loaded), cfg.password); !ok) return ok;

    // Say so rather than pretend: the stand-in forgets everything at exit.
    if (wrote && kc.is_stand_in()) return std::unexpected(std::string(no_secret_service_text));
    return {};
}

void forget_password(const config::ConnectionConfig& cfg, Keychain& kc) {
    (void)kc.remove(service_name, cfg.id);
    (void)kc.remove(service_name, ssh_account(cfg));
}

}  // namespace db::keychain
