// TCPS: trust roots from a CA file, a wallet or the system store, an
// optional client certificate, and the TLS handshake with the chain and
// the server name always verified.
#include "oracle_net/tls.h"
#include "openssl_library.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <filesystem>

#include <asio/redirect_error.hpp>

#include "oracle_net/stream.h"
#include "rt/asio.h"
#include "strutil.h"

namespace oracle_net {

namespace {

namespace fs = std::filesystem;
using Der = std::vector<unsigned char>;

Error internal(std::string m) { return Error::Internal{std::move(m)}; }

std::string ssl_error() {
    unsigned long e = ERR_get_error();
    if (e == 0) return "unknown error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return buf;
}

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// Only a regular file is read, so a FIFO fails at once instead of blocking.
Result<std::string> read_text(const std::string& path, const char* what) {
    auto text = strutil::read_file(path);
    if (!text)
        return std::unexpected(internal(std::string("Failed to open ") + what + " " + path + ": " + text.error().message()));
    return std::move(*text);
}

// Every CERTIFICATE block, each decoded on its own so a damaged one is
// skipped rather than ending the list.
std::vector<Der> pem_certificates(const std::string& text) {
    static const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    std::vector<Der> out;
    for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
        std::size_t stop = text.find(end, at);
        if (stop == std::string::npos) break;
        std::string block = text.substr(at, stop + end.size() - at);
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(block.data(), static_cast<int>(block.size())));
        X509Ptr x(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!x) {
            ERR_clear_error();
            continue;
        }
        int n = i2d_X509(x.get(), nullptr);
        Der der(static_cast<std::size_t>(n));
        unsigned char* p = der.data();
        i2d_X509(x.get(), &p);
        out.push_back(std::move(der));
    }
    return out;
}

X509Ptr from_der(const Der& d) {
    const unsigned char* p = d.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(d.size())));
}

int password_callback(char* buf, int size, int, void* user) {
    const auto* pw = static_cast<const std::string*>(user);
    int n = static_cast<int>(std::min<std::size_t>(pw->size(), static_cast<std::size_t>(size)));
    std::memcpy(buf, pw->data(), static_cast<std::size_t>(n));
    return n;
}

// The first private key block of the text; an encrypted one needs the password.
KeyPtr read_key(const std::string& text, const std::string* password) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    static std::string none;
    KeyPtr k(PEM_read_bio_PrivateKey(bio.get(), nullptr, password_callback,
                                     const_cast<std::string*>(password ? password : &none)));
    ERR_clear_error();
    return k;
}

Result<void> use_client_auth(SSL_CTX* ctx, const std::vector<Der>& certs, EVP_PKEY* key, const char* what) {
    auto fail = [&] { return std::unexpected(internal(std::string(what) + ": " + ssl_error())); };
    X509Ptr leaf = from_der(certs[0]);
    if (!leaf || SSL_CTX_use_certificate(ctx, leaf.get()) != 1) return fail();
    for (std::size_t i = 1; i < certs.size(); ++i) {
        X509* extra = from_der(certs[i]).release();
        if (!extra || SSL_CTX_add_extra_chain_cert(ctx, extra) != 1) {
            X509_free(extra);
            return fail();
        }
    }
    if (SSL_CTX_use_PrivateKey(ctx, key) != 1 || SSL_CTX_check_private_key(ctx) != 1) return fail();
    return {};
}

bool dns_name(const std::string& n) {
    if (n.empty() || n.size() > 253) return false;
    std::size_t label = 0;
    for (std::size_t i = 0; i < n.size(); ++i) {
        char c = n[i];
        if (c == '.') {
            if (label == 0 || n[i - 1] == '-') return false;
            label = 0;
            continue;
        }
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok || (label == 0 && c == '-') || ++label > 63) return false;
    }
    return true;
}

}  // namespace

bool valid_server_name(const std::string& name) {
    std::error_code ec;
    (void)asio::ip::make_address(name, ec);
    return !ec || dns_name(name);
}

Result<std::vector<Der>> load_certs_from_file(const std::string& path) {
    ORA_TRY(text, read_text(path, "cert file"));
    auto certs = pem_certificates(text);
    if (certs.empty()) return std::unexpected(internal("No certificates found in " + path));
    return certs;
}

Result<std::vector<Der>> load_certs_from_wallet(const std::string& directory) {
    fs::path dir(directory);
    std::error_code ec;
    if (fs::exists(dir / "ewallet.pem", ec)) return load_certs_from_file((dir / "ewallet.pem").string());
    if (fs::exists(dir / "cwallet.sso", ec))
        return std::unexpected(Error::FeatureNotSupported{"Auto-login wallet (cwallet.sso) parsing not yet implemented"});
    return std::unexpected(internal("No wallet file found in " + directory));
}

Result<std::shared_ptr<asio::ssl::context>> TlsConfig::build_client_config() const {
    if (auto why = openssl::library_error()) return std::unexpected(internal(*why));
    auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    SSL_CTX* raw = ctx->native_handle();
    auto add_roots = [&](const std::vector<Der>& certs, const char* what) -> Result<void> {
        X509_STORE* store = X509_STORE_new();
        SSL_CTX_set_cert_store(raw, store);
        for (const auto& d : certs) {
            X509Ptr x = from_der(d);
            if (!x || X509_STORE_add_cert(store, x.get()) != 1)
                return std::unexpected(internal(std::string(what) + ": " + ssl_error()));
        }
        return {};
    };
    if (ca_cert_path) {
        ORA_TRY(certs, load_certs_from_file(*ca_cert_path));
        ORA_CHECK(add_roots(certs, "Failed to add CA cert"));
    } else if (wallet_path) {
        ORA_TRY(certs, load_certs_from_wallet(*wallet_path));
        ORA_CHECK(add_roots(certs, "Failed to add wallet cert"));
    } else {
        ctx->set_default_verify_paths();
    }

    if (client_cert_path && client_key_path) {
        ORA_TRY(certs, load_certs_from_file(*client_cert_path));
        ORA_TRY(text, read_text(*client_key_path, "key file"));
        KeyPtr key = read_key(text, nullptr);
        if (!key) return std::unexpected(internal("No private key found in " + *client_key_path));
        ORA_CHECK(use_client_auth(raw, certs, key.get(), "Failed to configure client auth"));
    } else if (wallet_path) {
        // A wallet used for trust only has no key; a key that is there but
        // cannot be used is an error of its own, not a later login failure.
        auto file = (fs::path(*wallet_path) / "ewallet.pem").string();
        auto certs = load_certs_from_wallet(*wallet_path);
        auto text = read_text(file, "wallet file");
        if (certs && text) {
            bool encrypted = text->find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos;
            bool plain = text->find("PRIVATE KEY-----") != std::string::npos;
            if (encrypted && !wallet_password)
                return std::unexpected(internal("The wallet's private key is encrypted and no wallet password is set"));
            if (plain) {
                KeyPtr key = read_key(*text, wallet_password ? &*wallet_password : nullptr);
                if (!key) return std::unexpected(internal("The wallet's private key cannot be read in " + file));
                ORA_CHECK(use_client_auth(raw, *certs, key.get(), "Failed to configure wallet client auth"));
            }
        }
    }
    ctx->set_verify_mode(asio::ssl::verify_peer);
    return ctx;
}

asio::awaitable<Result<std::unique_ptr<OracleStream>>> connect_tls(asio::ip::tcp::socket tcp, const TlsConfig& config,
                                                                    const std::string& host) {
    // Certificate, key and wallet files may sit on a stalled mount: read
    // them off the runtime's workers.
    auto job = [config] { return config.build_client_config(); };
    auto built = co_await rt::blocking(std::move(job));
    if (!built) co_return std::unexpected(internal(built.error()));
    ORA_CO_TRY(ctx, std::move(*built));
    std::string name = config.server_name.value_or(host);
    if (!valid_server_name(name)) co_return std::unexpected(internal("Invalid server name for TLS: " + name));
    OracleStream::Tls tls{ctx, std::make_unique<TlsOracleStream>(std::move(tcp), *ctx)};
    SSL* ssl = tls.stream->native_handle();
    std::error_code addr_ec;
    (void)asio::ip::make_address(name, addr_ec);
    if (addr_ec) SSL_set_tlsext_host_name(ssl, name.c_str());
    tls.stream->set_verify_callback(asio::ssl::host_name_verification(name));
    std::error_code ec;
    co_await tls.stream->async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(Error::io(ec));
    co_return std::make_unique<OracleStream>(std::move(tls));
}

}  // namespace oracle_net
