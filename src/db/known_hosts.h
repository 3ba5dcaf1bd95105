// Trust on first use for SSH jump hosts, against OpenSSH's known_hosts files
// (the user's own, then the system-wide one): a key on file for neither is
// learned into the user's file, a key that contradicts either is refused
// with a message naming the file and line, and a file that exists but
// cannot be read refuses every key.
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

// The system-wide file: read, never written.
inline constexpr const char* kGlobalFile = "/etc/ssh/ssh_known_hosts";

// The files a check reads, in this order. An empty path is no file.
struct Files {
    std::filesystem::path user;    // learned keys are appended here
    std::filesystem::path global;  // read only
};

// Whether a host text matches one known_hosts host field: a comma list of
// patterns with "*" and "?" wildcards, "!" negation (a matching negated
// pattern rules the line out) and hashed "|1|salt|hash" entries, letter
// case ignored.
bool host_matches(std::string_view field, std::string_view host_text);

// The name a host is filed under: lower case (as OpenSSH compares names),
// alone on port 22, else "[host]:port".
std::string host_text(std::string_view host, std::uint16_t port);

enum class Verdict : std::uint8_t { Known, New, Changed, Revoked, Failed };

struct Lookup {
    Verdict verdict = Verdict::New;
    std::size_t line = 0;        // Known, Changed, Revoked: the 1-based line
    std::filesystem::path file;  // ... of this file
    std::string error;           // Failed
};

// A missing file ("no such file") holds nothing; any other failure to read
// one is Failed.
Lookup lookup(const Files& files, std::string_view host_text, const Key& key);

// Appends "host_text type base64" as a line, creating the folder and file
// when missing and ending a last line that lacks its line feed.
std::expected<void, std::string> record(const std::filesystem::path& file, std::string_view host_text, const Key& key);

// The whole check: nullopt when the key is accepted (known, or new and
// learned), else the refusal's message. `host` is the jump host as the
// user typed it (trimmed), used in the messages.
std::optional<std::string> check_server_key(const Files& files, std::string_view host, std::uint16_t port,
                                            const Key& key);

std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace db::known_hosts
