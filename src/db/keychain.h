// Connection passwords and SSH secrets in the desktop's keychain: items
// named by a service and an account, never in a plain-text file.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace config {
struct ConnectionConfig;
enum class Driver : std::uint8_t;
}

namespace db::keychain {

inline constexpr std::string_view service_name = "Quilvane";

// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret.
struct SecretService {};

// Secrets held in this process only: for tests, and as the stand-in when no
// Secret Service answers (then saving says that nothing was kept).
struct MemoryStore {
    std::map<std::pair<std::string, std::string>, std::string> items;
    bool stand_in = false;
    int failing_reads = 0;  // so many next reads fail, as a locked keychain's or a dismissed prompt's do
    // When set, every call first waits for it (a minute at most), as one
    // held by an unlock prompt does: tests decide when the keychain answers.
    std::shared_future<void> hold;
};

using Backend = std::variant<SecretService, MemoryStore>;

class Keychain {
public:
    explicit Keychain(Backend b) : backend_(std::move(b)) {}

    // The Secret Service when it answers, else the error text.
    static std::expected<Keychain, std::string> secret_service();

    // Whether an item under this account can be used at all.
    std::expected<void, std::string> open(std::string_view service, std::string_view account);
    // The item's secret, nothing when there is no such item, or why the
    // keychain could not be read.
    std::expected<std::optional<std::string>, std::string> read(std::string_view service, std::string_view account);
    std::expected<void, std::string> write(std::string_view service, std::string_view account,
                                           std::string_view secret);
    std::expected<void, std::string> remove(std::string_view service, std::string_view account);

    // True when writes only last for this run.
    bool is_stand_in();

    Keychain(Keychain&& o) noexcept : backend_(std::move(o.backend_)) {}

private:
    std::mutex m_;
    Backend backend_;
};

// The process's keychain, chosen on first use.
Keychain& system();

// The text returned by a save when no Secret Service answered.
inline constexpr std::string_view no_secret_service_text =
    "No Secret Service answered, so the password is kept only until Quilvane quits; start a keyring such as "
    "GNOME Keyring to save it";

bool is_tunnel_driver(config::Driver d);
// Whether the keychain holds this connection's sign-in password.
bool keychain_rule(const config::ConnectionConfig& cfg);
std::string ssh_account(const config::ConnectionConfig& cfg);

// Fills password and ssh.secret from the keychain and marks them loaded (a
// missing item loads as empty); a failed read leaves a field and its mark.
void load_password(config::ConnectionConfig& cfg, Keychain& kc = system());
// Writes or removes the two items after a save; the keychain's text on
// failure. An empty field removes its item only when it was loaded.
std::expected<void, std::string> store_password(const config::ConnectionConfig& cfg, Keychain& kc = system());
// Removes both items, ignoring failures.
void forget_password(const config::ConnectionConfig& cfg, Keychain& kc = system());

}  // namespace db::keychain
