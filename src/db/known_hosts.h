// Trust on first use for SSH jump hosts, against OpenSSH's known_hosts file:
// a key not on file for the host is learned (appended), a key that
// contradicts the file is refused with a message naming the line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace db::known_hosts {

// A public key in the SSH wire encoding; its type is the first string in it.
struct Key {
    std::string blob;

    static std::optional<Key> from_base64(std::string_view b64);
    // The type name inside the blob ("ssh-ed25519", "ssh-rsa", ...), empty
    // when the blob is malformed.
    std::string type() const;
    std::string base64() const;
    // OpenSSH's form: "SHA256:" and the unpadded Base64 digest.
    std::string fingerprint() const;
};

// "~/.ssh/known_hosts" with the home folder put in.
std::filesystem::path default_file();

// The name a host is filed under: lower case (as OpenSSH compares names),
// alone on port 22, else "[host]:port".
std::string host_text(std::string_view host, std::uint16_t port);

enum class Verdict : std::uint8_t { Known, New, Changed, Revoked, Failed };

struct Lookup {
    Verdict verdict = Verdict::New;
    std::size_t line = 0;  // Changed, Revoked: the 1-based line
    std::string error;     // Failed
};

Lookup lookup(const std::filesystem::path& file, std::string_view host_text, const Key& key);

// Appends "host_text type base64" as a line, creating the folder and file
// when missing and ending a last line that lacks its line feed.
std::expected<void, std::string> record(const std::filesystem::path& file, std::string_view host_text, const Key& key);

// The whole check: nullopt when the key is accepted (known, or new and
// learned), else the refusal's message. `host` is the jump host as the
// user typed it (trimmed), used in the messages.
std::optional<std::string> check_server_key(const std::filesystem::path& file, std::string_view host, std::uint16_t port,
                                            const Key& key);

std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace db::known_hosts
