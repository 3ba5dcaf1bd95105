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

// The user's sentence for a Secret Service failure: libsecret's own texts
// name D-Bus object paths ("No such secret collection at path: /org/…"),
// which say nothing to someone who wants a password kept.
std::string readable_error(std::string_view raw, std::string_view fallback);

}  // namespace db::keychain::secret
