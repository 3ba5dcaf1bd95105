// Reading certificates and keys with OpenSSL. The file's extension decides
// the format, so a mislabelled file fails with a text naming it rather than
// being guessed at.
#include "tds/client/certs.h"

#include <algorithm>
#include <string_view>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "strutil.h"
#include "tds/log.h"

namespace tds::client::certs {

// Turns certificate and key files, or CA bytes held in memory, into OpenSSL objects for a TLS
// client. File contents are read whole, parsed as PEM or DER, and returned in owning pointers,
// with failures reported as an Error that names the source. Both the client's own chain and
// file-based CA sources go through certs_from_file; trust_anchors adds in-memory bundles and
// refuses an empty result, and build_trust_store collects the anchors into one store. The
// functions share OpenSSL's per-thread error queue, so it is cleared before the parsing and
// loading steps whose errors are read afterwards.
void X509Free::operator()(X509* x) const { X509_free(x); }
void PkeyFree::operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }

// Pops entries oldest first until the queue returns 0, so two queued errors come out as "first;
// second". Because reading empties the queue, a second call straight after gives "unknown error";
// take the text once and keep it.
std::string openssl_errors() {
    std::string out;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!out.empty()) out += "; ";
        out += buf;
    }
    return out.empty() ? "unknown error" : out;
}

namespace {

// Gives the lower-case extension without its dot, so "Server.CRT" yields "crt". A name without an
// extension yields an empty string, which the callers' format checks reject as unsupported.
std::string lower_ext(const std::string& path) {
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: in "/etc/ca.d/root" the dot is at 7 and
    // the slash at 9, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot + 1);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

// The file's bytes, or the OS error text. Only a regular file is read, so a
// FIFO fails at once instead of blocking.
std::expected<std::vector<std::uint8_t>, std::string> read_all(const std::string& path) {
    auto text = strutil::read_file(path);
    if (!text) return std::unexpected(text.error().message());
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

std::string_view drop_bom(std::string_view s) {
    if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
    return s;
}

// Every CERTIFICATE block of the PEM text; other blocks are skipped.
std::expected<std::vector<X509Ptr>, std::string> pem_certs(std::string_view text) {
    std::vector<X509Ptr> out;
    // The loop's end is recognised from the last queued error, so one left by earlier OpenSSL work
    // must not be there to be mistaken for it.
    ERR_clear_error();
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    for (;;) {
        X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (x) {
            out.emplace_back(x);
            continue;
        }
        unsigned long e = ERR_peek_last_error();
        // Running out of text also makes the reader return null, with "no start line" as the
        // reason. That is the normal end, even when no block was found, so text without
        // certificates gives an empty list and the caller decides whether that is an error.
        if (ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE) {
            ERR_clear_error();
            break;
        }
        // Any other reason means a damaged block, and the whole text is refused: certificates
        // already parsed are released with the list instead of being returned as a partial result.
        BIO_free(bio);
        return std::unexpected(openssl_errors());
    }
    BIO_free(bio);
    return out;
}

std::expected<X509Ptr, std::string> der_cert(std::span<const std::uint8_t> der) {
    // d2i_X509 advances the pointer it is given, so it gets a local copy. One certificate is
    // parsed, which is why DER input yields at most one.
    const unsigned char* p = der.data();
    ERR_clear_error();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x) return std::unexpected(openssl_errors());
    return X509Ptr(x);
}

// The marker counts at the very start or right after a line break, so explanatory text above the
// first block is accepted. A byte order mark would hide a marker on the first line, so it has to
// be dropped before this check.
bool looks_like_pem(std::string_view s) {
    return s.starts_with("-----BEGIN") || s.find("\n-----BEGIN") != std::string_view::npos ||
           s.find("\r-----BEGIN") != std::string_view::npos;
}

Error no_usable(const ExtraCa& source) {
    return Error::io(IoKind::InvalidData, "the CA source `" + source_name(source) + "` contained no usable certificates");
}

}  // namespace

std::expected<std::vector<X509Ptr>, Error> certs_from_file(const std::string& path) {
    auto bytes = read_all(path);
    // Reading comes before the extension check, so a missing file is reported as unreadable even
    // if its extension is unsupported too.
    if (!bytes) return std::unexpected(Error::io(IoKind::InvalidData, "Could not read certificate " + path + ": " + bytes.error()));
    std::string ext = lower_ext(path);
    if (ext == "pem" || ext == "crt") {
        std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        auto certs = pem_certs(drop_bom(text));
        if (!certs)
            return std::unexpected(
                Error::io(IoKind::InvalidData, "Failed to parse PEM certificate " + path + ": " + certs.error()));
        return std::move(*certs);
    }
    if (ext == "der") {
        std::vector<X509Ptr> out;
        // An empty DER file is an empty list, not a parse error, matching PEM text without
        // certificates; both callers then report it in their own words.
        if (bytes->empty()) return out;
        auto c = der_cert(*bytes);
        if (!c) return std::unexpected(Error::io(IoKind::InvalidData, "Failed to parse DER certificate " + path + ": " + c.error()));
        out.push_back(std::move(*c));
        return out;
    }
    return std::unexpected(Error::io(IoKind::InvalidInput, "Certificate " + path +
                                                               " has an unsupported file-extension! Supported types "
                                                               "are pem, crt and der."));
}

std::string source_name(const ExtraCa& source) {
    if (source.bytes) return "in-memory CA bundle (" + std::to_string(source.bytes->size()) + " bytes)";
    return source.path;
}

Error invalid_cert_error(const ExtraCa& source, const std::string& tls_error) {
    return Error::io(IoKind::InvalidData,
                     "the CA source `" + source_name(source) + "` contains an invalid certificate: " + tls_error);
}

// In-memory bytes take precedence over the path. A file's format follows its extension, but bytes
// have no name, so their content decides: a PEM marker selects PEM, anything else non-empty is
// tried as DER. On success the list holds at least one certificate.
std::expected<std::vector<X509Ptr>, Error> trust_anchors(const ExtraCa& source) {
    std::vector<X509Ptr> certs;
    if (!source.bytes) {
        auto c = certs_from_file(source.path);
        if (!c) return std::unexpected(c.error());
        certs = std::move(*c);
    } else {
        std::string_view text(reinterpret_cast<const char*>(source.bytes->data()), source.bytes->size());
        text = drop_bom(text);
        if (looks_like_pem(text)) {
            auto c = pem_certs(text);
            if (!c) return std::unexpected(Error::io(IoKind::InvalidData, "Failed to parse PEM CA bundle: " + c.error()));
            certs = std::move(*c);
        } else if (!text.empty()) {
            auto c = der_cert({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
            if (!c) return std::unexpected(invalid_cert_error(source, c.error()));
            certs.push_back(std::move(*c));
        }
    }
    // Reached with an empty list by an empty file or bundle, one holding just a byte order mark,
    // or PEM text with no certificate block.
    if (certs.empty()) return std::unexpected(no_usable(source));
    return certs;
}

// The chain keeps the order of the certificates in the file. It is loaded and checked for
// emptiness before the key file is opened, so when both are bad the certificate's error is the one
// reported.
std::expected<ClientAuth, Error> load_client_auth(const ClientCertificate& cert) {
    auto chain = certs_from_file(cert.cert_path);
    if (!chain) return std::unexpected(chain.error());
    if (chain->empty())
        return std::unexpected(
            Error::io(IoKind::InvalidInput, "Client certificate file " + cert.cert_path + " contains no certificates"));
    auto bytes = read_all(cert.key_path);
    if (!bytes)
        return std::unexpected(
            Error::io(IoKind::InvalidData, "Could not read private key " + cert.key_path + ": " + bytes.error()));
    // The key's extensions differ from the certificate's: "key" is accepted as PEM here, while
    // "crt" is not.
    std::string ext = lower_ext(cert.key_path);
    EVP_PKEY* key = nullptr;
    ERR_clear_error();
    if (ext == "der") {
        const unsigned char* p = bytes->data();
        key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(bytes->size()));
        if (!key) {
            key = nullptr;
            // The second attempt starts again from the first byte through its own BIO. The queue
            // is not cleared in between, so if this fails as well the message carries the errors
            // of both attempts.
            BIO* bio = BIO_new_mem_buf(bytes->data(), static_cast<int>(bytes->size()));
            key = d2i_PrivateKey_bio(bio, nullptr);
            BIO_free(bio);
        }
        if (!key)
            return std::unexpected(Error::io(IoKind::InvalidData,
                                             "Failed to parse DER private key " + cert.key_path + ": " + openssl_errors()));
    } else if (ext == "pem" || ext == "key") {
        BIO* bio = BIO_new_mem_buf(bytes->data(), static_cast<int>(bytes->size()));
        key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (!key)
            return std::unexpected(Error::io(IoKind::InvalidData,
                                             "Failed to parse PEM private key " + cert.key_path + ": " + openssl_errors()));
    } else {
        return std::unexpected(Error::io(IoKind::InvalidInput, "Private key " + cert.key_path +
                                                                   " has an unsupported file-extension! Supported "
                                                                   "types are pem, key and der."));
    }
    OPENSSL_cleanse(bytes->data(), bytes->size());
    return ClientAuth{std::move(*chain), PkeyPtr(key)};
}

std::expected<X509_STORE*, Error> build_trust_store(const TrustConfig& trust) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return std::unexpected(Error::io(IoKind::OutOfMemory, "X509_STORE_new failed"));
    // A configured CA is trusted alone: adding the system roots would let any
    // public CA vouch for a server the user pinned to a private one.
    if (!trust.ca.empty()) {
        for (const auto& source : trust.ca) {
            auto certs = trust_anchors(source);
            if (!certs) {
                // The store is a raw pointer until it is handed over, so each error return from
                // here on has to free it.
                X509_STORE_free(store);
                return std::unexpected(certs.error());
            }
            for (auto& c : *certs) {
                ERR_clear_error();
                // The store takes its own reference to the certificate, so the list may release
                // its pointers at the end of each round.
                if (X509_STORE_add_cert(store, c.get()) != 1) {
                    unsigned long e = ERR_peek_last_error();
                    // A certificate that is already present, for example because two sources list
                    // the same root, is passed over so that overlapping bundles still load.
                    if (ERR_GET_REASON(e) == X509_R_CERT_ALREADY_IN_HASH_TABLE) {
                        ERR_clear_error();
                        continue;
                    }
                    X509_STORE_free(store);
                    return std::unexpected(invalid_cert_error(source, openssl_errors()));
                }
            }
        }
        return store;
    }
    ERR_clear_error();
    // The environment variable OpenSSL defines for this overrides the built-in file path; the
    // built-in one applies when the variable is unset.
    const char* file = std::getenv(X509_get_default_cert_file_env());
    if (!file) file = X509_get_default_cert_file();
    // A failed load is not final here: the text is logged, and the count below decides. The flag
    // is kept to choose between the two final messages.
    bool errors = X509_STORE_load_file(store, file) != 1;
    std::string error_text = errors ? openssl_errors() : std::string();
    if (errors) log::write(log::Level::Debug, "loading platform certificates reported errors: " + error_text);
    // This registers the directory for lookup by name hash during verification and loads nothing
    // now, so its certificates are not part of the count that follows.
    X509_STORE_load_path(store, X509_get_default_cert_dir());
    ERR_clear_error();
    int added = sk_X509_OBJECT_num(X509_STORE_get0_objects(store));
    if (log::enabled(log::Level::Trace))
        log::write(log::Level::Trace, "native trust store added " + std::to_string(added) + " certs");
    if (added == 0) {
        X509_STORE_free(store);
        return std::unexpected(Error::io(IoKind::NotFound, errors ? "could not load platform certificates"
                                                                  : "no usable CA certificates found in the platform "
                                                                    "trust store"));
    }
    return store;
}

}  // namespace tds::client::certs
