// Certificate files and CA sources for the TLS client: which files are
// read, in which format, and the texts that say what was wrong with them.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "tds/client/config.h"
#include "tds/error.h"

namespace tds::client::certs {

struct X509Free {
    void operator()(X509* x) const;
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const;
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The certificates in one file, chosen by its extension (pem, crt, der).
std::expected<std::vector<X509Ptr>, Error> certs_from_file(const std::string& path);
// The certificates of one CA source (a file, or PEM/DER bytes).
std::expected<std::vector<X509Ptr>, Error> trust_anchors(const ExtraCa& source);
// The name a message uses for a CA source.
std::string source_name(const ExtraCa& source);
Error invalid_cert_error(const ExtraCa& source, const std::string& tls_error);

struct ClientAuth {
    std::vector<X509Ptr> chain;
    PkeyPtr key;
};
std::expected<ClientAuth, Error> load_client_auth(const ClientCertificate& cert);

// The roots to verify the server against: the configured CA sources alone
// when there are any, else the system's trust store. The store is
// X509_STORE, owned by the caller.
std::expected<X509_STORE*, Error> build_trust_store(const TrustConfig& trust);

// The OpenSSL error queue as one text (and the queue emptied).
std::string openssl_errors();

}  // namespace tds::client::certs
