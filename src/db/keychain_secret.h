// The Secret Service backend of the keychain (libsecret). Kept apart so that
// GLib's headers stay out of the keychain's interface.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace db::keychain::secret {

std::expected<void, std::string> probe();
std::expected<std::optional<std::string>, std::string> read(std::string_view service, std::string_view account);
std::expected<void, std::string> write(std::string_view service, std::string_view account, std::string_view secret);
std::expected<void, std::string> remove(std::string_view service, std::string_view account);

}  // namespace db::keychain::secret
