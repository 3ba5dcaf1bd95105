// Snowflake sign-in: account and name forms, the RSA key file, its public
// key fingerprint, the RS256 JWT, and the headers every request carries.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <nlohmann/json.hpp>

#include "db/credentials.h"
#include "db/snowflake.h"
#include "db/snowflake_text.h"
#include "net/http.h"
#include "strutil.h"

namespace db::snowflake {

namespace {

// Guards domain_setting, which sign-ins on any thread may read while it is being replaced.
std::mutex domain_mutex;
std::string domain_setting(kDefaultServiceDomain);

// The text of the most recent OpenSSL error, or `fallback`.
std::string ssl_error(std::string_view fallback) {
    // Drains the calling thread's OpenSSL queue, oldest error first, and keeps the last one.
    // Callers run ERR_clear_error before their own OpenSSL work, otherwise an error left by
    // unrelated code could be reported here.
    unsigned long code = 0, last = 0;
    while ((code = ERR_get_error()) != 0) last = code;
    if (!last) return std::string(fallback);
    char buf[256];
    ERR_error_string_n(last, buf, sizeof buf);
    return buf;
}

// One decoded PEM block: the words after BEGIN, and the Base64 body as binary DER.
struct Pem {
    std::string label;
    std::vector<unsigned char> der;
};

// Decodes the first PEM block in the text; later blocks are not looked at. The label is left for
// the caller to check, since the DER bytes alone don't say which parser to use.
std::expected<Pem, std::string> read_pem(const std::string& text) {
    // The memory BIO reads the text in place without copying it, so the text has to outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    if (!bio || PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1)
        return std::unexpected(ssl_error("no PEM block found"));
    // The three buffers were allocated by OpenSSL, so name and data are copied out before
    // OPENSSL_free releases them.
    Pem out{name, std::vector<unsigned char>(data, data + len)};
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    return out;
}

// Takes over the caller's reference: EVP_PKEY_free runs when the last shared copy goes, so the
// caller must not free the key itself.
PrivateKey own(EVP_PKEY* k) { return PrivateKey(k, EVP_PKEY_free); }

std::expected<PrivateKey, std::string> rsa_from_pkcs8(const PKCS8_PRIV_KEY_INFO* info) {
    EVP_PKEY* k = EVP_PKCS82PKEY(info);
    if (!k) return std::unexpected(ssl_error("not a PKCS#8 private key"));
    // Owned before the type check, so that a key of another type is released on the error return.
    auto key = own(k);
    if (EVP_PKEY_get_base_id(k) != EVP_PKEY_RSA) return std::unexpected(std::string("the key is not an RSA key"));
    return key;
}

// Works in two stages: the outer structure is parsed first, then decrypted with the passphrase
// into a plain PKCS#8 structure that rsa_from_pkcs8 turns into a key.
std::expected<PrivateKey, std::string> decrypt_pkcs8(const std::string& text, std::string_view passphrase) {
    auto pem = read_pem(text);
    if (!pem) return std::unexpected(pem.error());
    if (pem->label != "ENCRYPTED PRIVATE KEY")
        return std::unexpected("the PEM block is labelled " + pem->label + ", not ENCRYPTED PRIVATE KEY");
    // The d2i functions advance the pointer they are given, so they get a separate variable rather
    // than the buffer's own pointer.
    const unsigned char* p = pem->der.data();
    std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)> sig(d2i_X509_SIG(nullptr, &p, static_cast<long>(pem->der.size())),
                                                            X509_SIG_free);
    if (!sig) return std::unexpected(ssl_error("not a PKCS#8 EncryptedPrivateKeyInfo"));
    std::string pass(passphrase);
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
        PKCS8_decrypt(sig.get(), pass.c_str(), static_cast<int>(pass.size())), PKCS8_PRIV_KEY_INFO_free);
    // Wipes the local copy of the passphrase before the result is checked, so the failure path
    // wipes it too.
    OPENSSL_cleanse(pass.data(), pass.size());
    if (!info) return std::unexpected(ssl_error("wrong passphrase or unsupported encryption"));
    return rsa_from_pkcs8(info.get());
}

// Reads an unencrypted key. The label is the one read_private_key found in the text, and the first
// block must carry it: a file that starts with, say, a certificate is refused with both labels
// named.
std::expected<PrivateKey, std::string> plain_key(const std::string& text, std::string_view label) {
    auto pem = read_pem(text);
    if (!pem) return std::unexpected(pem.error());
    if (pem->label != label) return std::unexpected("the PEM block is labelled " + pem->label + ", not " + std::string(label));
    const unsigned char* p = pem->der.data();
    const long n = static_cast<long>(pem->der.size());
    if (label == "RSA PRIVATE KEY") {
        // PKCS#1: the RSA key alone, read as rsaEncryption.
        EVP_PKEY* k = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, n);
        if (!k) return std::unexpected(ssl_error("not a PKCS#1 RSA private key"));
        return own(k);
    }
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, n),
                                                                                  PKCS8_PRIV_KEY_INFO_free);
    if (!info) return std::unexpected(ssl_error("not a PKCS#8 PrivateKeyInfo"));
    return rsa_from_pkcs8(info.get());
}

std::string base64(const unsigned char* data, std::size_t n) {
    // Every 3 bytes, the last group possibly short, become 4 characters, and EVP_EncodeBlock also
    // writes a terminating NUL, hence the extra byte. A 32-byte digest needs 4 * 11 + 1 = 45 bytes
    // and is then cut to 44.
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
    out.resize(static_cast<std::size_t>(len));
    return out;
}

// The URL-safe alphabet without padding, as JWT parts require. The fingerprint uses plain base64
// instead and keeps its "=".
std::string base64url(std::string_view bytes) {
    std::string out = base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return out;
}

std::uint64_t system_now() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 gives 0; cast directly, the negative count would wrap to a huge
    // time.
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace

std::string service_domain() {
    std::lock_guard lock(domain_mutex);
    return domain_setting;
}

void set_service_domain(std::string domain) {
    std::lock_guard lock(domain_mutex);
    domain_setting = std::move(domain);
}

namespace {

// The setting without scheme, surrounding blanks and trailing "/".
std::string_view bare_host(std::string_view setting) {
    std::string_view s = trim_unicode(setting);
    if (s.starts_with("https://")) s.remove_prefix(8);
    else if (s.starts_with("http://")) s.remove_prefix(7);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

bool in_domain(std::string_view host, std::string_view domain) {
    // The character before the suffix must be a dot, so "ab12.example.com" lies in "example.com"
    // but "myexample.com" and "example.com" itself do not.
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::string account_host(std::string_view setting, std::string_view domain) {
    std::string_view s = bare_host(setting);
    for (std::string_view d : {domain, kChinaDomain})
        if (in_domain(s, d)) {
            s.remove_suffix(d.size() + 1);
            break;
        }
    return std::string(s);
}

std::string account_host(std::string_view setting) { return account_host(setting, service_domain()); }

bool plain_host_name(std::string_view name) {
    // Explicit ASCII ranges keep the answer independent of the locale and refuse every non-ASCII
    // byte. An empty name is refused too.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

std::string account_domain(std::string_view setting) {
    return in_domain(bare_host(setting), kChinaDomain) ? std::string(kChinaDomain) : service_domain();
}

// Examples: my_tab becomes MY_TAB, and "a""b" in quotes becomes a"b. An unquoted name with other
// characters, such as a blank or a hyphen, is only trimmed and keeps its case.
std::string stored_name(std::string_view name) {
    std::string_view s = trim_unicode(name);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        std::string out;
        std::string_view in = s.substr(1, s.size() - 2);
        for (std::size_t i = 0; i < in.size(); ++i) {
            out.push_back(in[i]);
            // A doubled quote stands for one: the first is already copied, so the second is
            // skipped.
            if (in[i] == '"' && i + 1 < in.size() && in[i + 1] == '"') ++i;
        }
        return out;
    }
    auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    };
    if (std::all_of(s.begin(), s.end(), plain)) return ascii_upper(s);
    return std::string(s);
}

// "ab12.eu-west-1" gives "AB12". Without a dot, find returns npos and substr keeps the whole name.
std::string jwt_account(std::string_view account) { return ascii_upper(account.substr(0, account.find('.'))); }

std::expected<PrivateKey, std::string> read_private_key(std::string_view path_setting, std::string_view passphrase) {
    const auto path = credentials::expand_home(strutil::trim(path_setting));
    auto text = strutil::read_file(path);
    if (!text) return std::unexpected("Could not read the private key " + path.string() + ": " + text.error().message());
    // Rejects binary files, such as a key saved as raw DER, with a clear message before any PEM
    // parsing.
    if (!strutil::valid_utf8(*text))
        return std::unexpected("Could not read the private key " + path.string() + ": the file is not PEM text");
    ERR_clear_error();
    // Tested first because an encrypted key needs a passphrase; for the other two forms the
    // passphrase is ignored.
    if (text->find("ENCRYPTED PRIVATE KEY") != std::string::npos) {
        if (passphrase.empty()) return std::unexpected(std::string("The private key is encrypted: enter its passphrase."));
        auto key = decrypt_pkcs8(*text, passphrase);
        if (!key) return std::unexpected("Could not decrypt the private key: " + key.error());
        return key;
    }
    const bool pkcs1 = text->find("BEGIN RSA PRIVATE KEY") != std::string::npos;
    auto key = plain_key(*text, pkcs1 ? "RSA PRIVATE KEY" : "PRIVATE KEY");
    if (!key) return std::unexpected("Invalid private key: " + key.error());
    return key;
}

std::expected<std::string, std::string> public_key_fingerprint(const PrivateKey& key) {
    ERR_clear_error();
    unsigned char* der = nullptr;
    // With a null pointer passed in, i2d_PUBKEY allocates the buffer itself, which is why it is
    // released below, before the digest result is checked.
    int len = i2d_PUBKEY(key.get(), &der);
    if (len <= 0) return std::unexpected(ssl_error("the public key could not be encoded"));
    unsigned char digest[32];
    unsigned int dlen = 0;
    const bool ok = EVP_Digest(der, static_cast<std::size_t>(len), digest, &dlen, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!ok) return std::unexpected(ssl_error("SHA-256 failed"));
    return "SHA256:" + base64(digest, dlen);
}

std::expected<std::string, std::string> make_jwt(const PrivateKey& key, std::string_view iss, std::string_view sub,
                                                 std::uint64_t now) {
    // ordered_json keeps the fields in the order they are added.
    nlohmann::ordered_json header = {{"alg", "RS256"}, {"typ", "JWT"}};
    nlohmann::ordered_json claims;
    claims["iss"] = iss;
    claims["sub"] = sub;
    claims["iat"] = now;
    claims["exp"] = now + 3600;
    // The signature covers exactly this text, so the same string is both signed and sent.
    const std::string input = base64url(header.dump()) + "." + base64url(claims.dump());
    ERR_clear_error();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t len = 0;
    // The first EVP_DigestSign call has no output buffer and only reports the largest signature
    // size; the second one signs and sets the real length, to which the string is then cut.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
        return std::unexpected(ssl_error("the token could not be signed"));
    std::string sig(len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
        return std::unexpected(ssl_error("the token could not be signed"));
    sig.resize(len);
    return input + "." + base64url(sig);
}

// Token sign-in copies fixed values and needs no lock. Key-pair sign-in goes through the cached
// JWT, so most requests don't pay for an RSA signature.
std::expected<net::Request, std::string> Inner::request(std::string method, std::string_view path) {
    std::string token, type;
    if (auto* t = std::get_if<TokenAuth>(&auth)) {
        token = t->token;
        type = t->type;
    } else {
        auto& kp = std::get<KeyPairAuth>(auth);
        const std::uint64_t now = timing.now ? timing.now() : system_now();
        // Held while signing, so requests racing a renewal reuse its token.
        std::lock_guard lock(jwt_mutex_);
        // Renewed 300 seconds before it expires, so a request doesn't leave with a token about to
        // lapse. Issued at 1000, a token is reused up to 4299 and replaced from 4300, while its
        // exp is 4600.
        if (!jwt_ || now >= jwt_->second + 3300) {
            auto made = make_jwt(kp.key, kp.iss, kp.sub, now);
            // Nothing is stored when signing fails, so the next request tries again.
            if (!made) return std::unexpected(std::move(made.error()));
            jwt_.emplace(std::move(*made), now);
        }
        token = jwt_->first;
        type = "KEYPAIR_JWT";
    }
    net::Request r;
    r.method = std::move(method);
    r.url = base + std::string(path);
    r.headers.push_back({"Authorization", "Bearer " + token, true});
    r.headers.push_back({"X-Snowflake-Authorization-Token-Type", std::move(type)});
    r.headers.push_back({"Accept", "application/json"});
    return r;
}

// Leaves a pending cancel request in place; only clear_running and forget_cancel drop it.
void Inner::set_running(std::string handle) {
    std::lock_guard lock(running_mutex_);
    running_ = std::move(handle);
}

void Inner::clear_running() {
    // Both slots are reset under one lock, so no other thread sees the handle gone with the old
    // cancel request still set.
    std::lock_guard lock(running_mutex_);
    running_.reset();
    cancel_requested_ = false;
}

void Inner::request_cancel() {
    std::lock_guard lock(running_mutex_);
    cancel_requested_ = true;
}

// Drops the request but keeps the running handle, unlike clear_running.
void Inner::forget_cancel() {
    std::lock_guard lock(running_mutex_);
    cancel_requested_ = false;
}

bool Inner::cancel_requested() const {
    std::lock_guard lock(running_mutex_);
    return cancel_requested_;
}

std::optional<std::string> Inner::running() const {
    std::lock_guard lock(running_mutex_);
    // Returns a copy, which stays valid after the lock is released even if the statement ends
    // meanwhile.
    return running_;
}

}  // namespace db::snowflake
