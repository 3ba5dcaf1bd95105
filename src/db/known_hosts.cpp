// known_hosts lookup and learning. Host names compare in lower case, as
// OpenSSH files and compares them; marker lines are read for what they
// are: @revoked refuses its key, @cert-authority is not a host key. A file
// that is there but cannot be read refuses: taking it for empty would
// trust any key.
#include "db/known_hosts.h"
#include "strutil.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "db/credentials.h"

namespace db::known_hosts {

namespace {

// A character's position is its six-bit value, so find() decodes and a subscript encodes: "A" is 0
// and "/" is 63. The padding sign is left out and handled separately.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is defined only for unsigned char values and EOF, so a byte above 127 must not reach
    // it as a negative char.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

using strutil::valid_utf8;

// The pieces are views into the line and must not outlive its text. Runs of blanks count as one
// separator, and a blank line gives an empty list.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// Returns the 20 raw digest bytes, not hex, so the result compares directly with a decoded hash
// field.
std::string hmac_sha1(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &len);
    return std::string(reinterpret_cast<char*>(out), len);
}

// OpenSSH's wildcards over lower-case text: "*" any run, "?" one byte.
bool wildcard(std::string_view p, std::string_view s) {
    // star remembers the latest "*" and resume the host position where its run ends. On a mismatch
    // the run grows by one byte and matching restarts after the star. "*.lan" against "a.b.lan"
    // first tries "a" as the run, fails at "b", and succeeds once the run is "a.b".
    std::size_t pi = 0, si = 0, star = std::string_view::npos, resume = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            resume = si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++resume;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // Stars left over match an empty run; any other leftover pattern text means the host was too
    // short.
    return pi == p.size();
}

// One pattern, without its "!", against the lower-case host text.
bool pattern_matches(std::string_view pattern, std::string_view host) {
    // Hashed entries must be handled before the lower-casing below, since Base64 is
    // case-sensitive. The salt is the HMAC key and the host text the message, so the host must be
    // lower case already. A malformed entry matches nothing.
    if (pattern.starts_with("|1|")) {
        auto rest = pattern.substr(3);
        auto bar = rest.find('|');
        if (bar == std::string_view::npos) return false;
        auto salt = base64_decode(rest.substr(0, bar));
        auto hash = base64_decode(rest.substr(bar + 1));
        if (!salt || !hash || hash->size() != 20) return false;
        return hmac_sha1(*salt, host) == *hash;
    }
    return wildcard(lower(pattern), host);
}

// The whole file, or nullopt when there is no such file.
std::expected<std::optional<std::string>, std::string> read_text(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a file that isn't there counts as absent. A permission error, for one, goes back as
        // an error, so the key is refused rather than learned.
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(std::string(std::strerror(errno)));
    }
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // close() may overwrite errno, so it is saved first. An interrupted read never gets
            // here and simply runs again.
            int e = errno;
            ::close(fd);
            return std::unexpected(std::string(std::strerror(e)));
        }
    }
    ::close(fd);
    return text;
}

// What one file says about the key. `stop` ends the walk at once
// (Changed, Revoked, Failed).
struct Scan {
    std::optional<Lookup> stop;
    // Line numbers, counted from 1, of the first line holding this very key and the first holding
    // a key of another type for the host.
    std::optional<std::size_t> match, other_type;
};

// A match doesn't end the walk, because a later line may still revoke the key or contradict it.
// Only a stop verdict returns early.
Scan scan(const std::filesystem::path& file, std::string_view host, const Key& key) {
    auto stop = [&](Verdict v, std::size_t line, std::string why = {}) {
        return Scan{Lookup{v, line, file, std::move(why)}, {}, {}};
    };
    const std::string where = db::credentials::tilde(file);
    auto text = read_text(file);
    if (!text) return stop(Verdict::Failed, 0, "couldn't read " + where + ": " + text.error());
    Scan out;
    if (!*text) return out;
    const std::string type = key.type();
    // The lines and fields below are views into text, which must stay alive and unchanged until
    // the walk ends.
    std::string_view rest = **text;
    std::size_t number = 0;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        ++number;
        // Files with CRLF line ends would otherwise carry the carriage return into the last field,
        // where it would spoil the Base64.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto at = [&] { return "line " + std::to_string(number) + " of " + where; };
        if (!valid_utf8(line)) return stop(Verdict::Failed, number, at() + " isn't valid UTF-8 text");
        if (line.starts_with("#")) continue;
        auto f = fields(line);
        bool revoked = false;
        if (!f.empty() && f[0].starts_with("@")) {
            // Certificate authorities sign host certificates; they are no
            // host's key. Unknown markers are passed over as OpenSSH does.
            if (f[0] != "@revoked") continue;
            revoked = true;
            // Dropping the marker puts the host field at index 0, so marked and plain lines share
            // the checks below.
            f.erase(f.begin());
        }
        // A usable line has host, type and key. The written type is not consulted: the type
        // compared below comes from inside the key blob.
        if (f.size() < 3 || !host_matches(f[0], host)) continue;
        auto filed = Key::from_base64(f[2]);
        // An unreadable key stops the check only on a line that matches this host; lines for other
        // hosts were passed over above.
        if (!filed) return stop(Verdict::Failed, number, at() + " holds a key that can't be read");
        if (revoked) {
            // A revoked line speaks only about the one key it holds. A different key there neither
            // accepts nor contradicts the one offered.
            if (filed->blob == key.blob) return stop(Verdict::Revoked, number);
            continue;
        }
        if (filed->type() != type) {
            if (!out.other_type) out.other_type = number;
            continue;
        }
        // Same host and same type but other bytes is a contradiction, even when an earlier line
        // matched.
        if (filed->blob != key.blob) return stop(Verdict::Changed, number);
        if (!out.match) out.match = number;
    }
    return out;
}

}  // namespace

// A matching negated pattern wins wherever it stands: for "db.lan", both "*.lan,!db.lan" and
// "!db.lan,*.lan" give false. A list in which only negated patterns could match never gives true.
bool host_matches(std::string_view field, std::string_view host_text) {
    const std::string host = lower(host_text);
    bool positive = false;
    std::size_t i = 0;
    for (;;) {
        auto comma = field.find(',', i);
        auto p = field.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
        bool negated = p.starts_with("!");
        if (negated) p.remove_prefix(1);
        if (!p.empty() && pattern_matches(p, host)) {
            if (negated) return false;
            positive = true;
        }
        if (comma == std::string_view::npos) break;
        i = comma + 1;
    }
    return positive;
}

// Each character adds six bits, and a byte leaves once eight are waiting. "TQ==" gives 19 and 16,
// so 1232 in twelve bits; shifting out the low four leaves 77, "M". Higher bits left in buf are
// masked off or pushed out, so long input does no harm.
std::optional<std::string> base64_decode(std::string_view text) {
    std::string out;
    unsigned buf = 0;
    int bits = 0;
    std::size_t pad = 0;
    for (char c : text) {
        if (c == '=') {
            ++pad;
            continue;
        }
        if (pad) return std::nullopt;  // data after padding
        auto at = kAlphabet.find(c);
        if (at == std::string_view::npos) return std::nullopt;
        buf = (buf << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buf >> bits) & 0xFF));
        }
    }
    // Six bits left over mean a last group of a single character, which can't hold a byte. Two or
    // four spare bits are dropped without a check, and missing padding is accepted.
    if (pad > 2 || bits >= 6) return std::nullopt;
    return out;
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    unsigned buf = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        buf = (buf << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kAlphabet[(buf >> bits) & 63]);
        }
    }
    // The leftover bits move to the top of a last six-bit group. The single byte 77 emits 19, "T",
    // and keeps two bits, which become 16, "Q"; padding then makes it "TQ==".
    if (bits > 0) out.push_back(kAlphabet[(buf << (6 - bits)) & 63]);
    while (out.size() % 4) out.push_back('=');
    return out;
}

std::optional<Key> Key::from_base64(std::string_view b64) {
    auto blob = base64_decode(b64);
    if (!blob) return std::nullopt;
    Key k{std::move(*blob)};
    // A blob without a readable type is refused here, so a key obtained this way has a non-empty
    // type that scan() can compare.
    if (k.type().empty()) return std::nullopt;
    return k;
}

// The blob opens with a four-byte big-endian length and then the name: 0, 0, 0, 11 is followed by
// the eleven bytes of "ssh-ed25519". The casts to uint8_t stop bytes above 127 from being
// sign-extended into the length.
std::string Key::type() const {
    if (blob.size() < 4) return {};
    std::uint32_t n = (std::uint32_t(std::uint8_t(blob[0])) << 24) | (std::uint32_t(std::uint8_t(blob[1])) << 16) |
                      (std::uint32_t(std::uint8_t(blob[2])) << 8) | std::uint32_t(std::uint8_t(blob[3]));
    // The limit of 64 is tested before the addition, so 4 + n can't wrap around for a huge length.
    if (n == 0 || n > 64 || 4 + n > blob.size()) return {};
    return blob.substr(4, n);
}

std::string Key::base64() const { return base64_encode(blob); }

std::string Key::fingerprint() const {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(blob.data(), blob.size(), md, &len, EVP_sha256(), nullptr);
    // The 32 digest bytes encode to 44 characters, the last of them padding, so 43 remain after
    // the trim.
    auto b = base64_encode(std::string_view(reinterpret_cast<char*>(md), len));
    while (!b.empty() && b.back() == '=') b.pop_back();
    return "SHA256:" + b;
}

std::filesystem::path default_file() { return db::credentials::expand_home("~/.ssh/known_hosts"); }

// Port 2222 on "DB.lan" gives "[db.lan]:2222", so one host can have separate keys on different
// ports.
std::string host_text(std::string_view host, std::uint16_t port) {
    if (port == 22) return lower(host);
    return "[" + lower(host) + "]:" + std::to_string(port);
}

Lookup lookup(const Files& files, std::string_view host_text, const Key& key) {
    // One run of lines, the user's file first: a contradiction in either
    // refuses, whatever the other holds.
    std::optional<Lookup> known, other;
    for (const auto* file : {&files.user, &files.global}) {
        if (file->empty()) continue;
        auto r = scan(*file, host_text, key);
        // Only a refusal returns from inside the loop. A known key must wait, since the
        // system-wide file may still revoke or contradict it.
        if (r.stop) return std::move(*r.stop);
        if (r.match && !known) known = Lookup{Verdict::Known, *r.match, *file, {}};
        if (r.other_type && !other) other = Lookup{Verdict::Changed, *r.other_type, *file, {}};
    }
    if (known) return std::move(*known);
    // The host is on file with keys of other types only: a server that
    // suddenly offers a new type is as suspect as a changed key.
    if (other) return std::move(*other);
    // A default Lookup has the verdict New: neither file holds a key for this host.
    return {};
}

std::expected<void, std::string> record(const std::filesystem::path& file, std::string_view host_text, const Key& key) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    // Reading is needed as well as writing, because the last byte is inspected below. O_APPEND
    // puts the write at the end even if the file has grown since its size was taken.
    int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    std::string text;
    off_t size = ::lseek(fd, 0, SEEK_END);
    char last = 0;
    if (size < 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(std::string(std::strerror(err)));
    }
    // End a last line that lacks its line feed; a new file starts at once.
    if (size > 0 && (::pread(fd, &last, 1, size - 1) != 1 || last != '\n')) text = "\n";
    // The host goes in lower case and the type comes from the blob, so the line agrees with what
    // scan() will compare later.
    text += lower(host_text) + " " + key.type() + " " + key.base64() + "\n";
    ssize_t n = ::write(fd, text.data(), text.size());
    int err = errno;
    ::close(fd);
    // A short write sets no errno, so it is reported as an I/O error. The earlier copy in err
    // keeps close() from replacing the real cause.
    if (n != static_cast<ssize_t>(text.size())) return std::unexpected(std::string(std::strerror(n < 0 ? err : EIO)));
    return {};
}

std::optional<std::string> check_server_key(const Files& files, std::string_view host, std::uint16_t port,
                                            const Key& key) {
    // The same text serves the lookup and the recording; if they differed, a learned key would not
    // be found next time.
    auto filed_as = host_text(host, port);
    auto r = lookup(files, filed_as, key);
    switch (r.verdict) {
        case Verdict::Known:
            return std::nullopt;
        // With an empty user path the key is accepted but filed nowhere, so a later check with the
        // same files finds it new again.
        case Verdict::New:
            // Trusted for this session even when recording fails.
            if (!files.user.empty()) (void)record(files.user, filed_as, key);
            return std::nullopt;
        case Verdict::Changed:
            return "SSH: " + std::string(host) + "'s host key has changed (now " + key.fingerprint() +
                   "); it doesn't match line " + std::to_string(r.line) + " of " + db::credentials::tilde(r.file) +
                   ". If the server was rebuilt, remove that line and try again.";
        case Verdict::Revoked:
            return "SSH: " + std::string(host) + "'s host key (" + key.fingerprint() + ") is revoked by line " +
                   std::to_string(r.line) + " of " + db::credentials::tilde(r.file);
        case Verdict::Failed:
            // Failed leaves the switch for the message below, whose error text already names the
            // file or the line at fault.
            break;
    }
    return "SSH: couldn't check " + std::string(host) + "'s host key: " + r.error;
}

}  // namespace db::known_hosts
