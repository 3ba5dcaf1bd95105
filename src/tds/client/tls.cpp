// The TLS client: OpenSSL over two memory BIOs. Handshake records are taken
// out of the write BIO and handed to the wrapper, which frames them as
// PRELOGIN packets while wrapping; incoming bytes are fed to the read BIO.
#include "tds/client/tls.h"

#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "tds/client/certs.h"
#include "tds/codec/header.h"
#include "tds/log.h"
#include "openssl_library.h"

namespace tds::client {

// With throw_if_cancelled off, a cancel that arrives between two socket
// operations would be lost; each one checks first.
asio::awaitable<std::expected<std::size_t, Error>> tcp_read_some(asio::ip::tcp::socket& s, std::span<std::uint8_t> into) {
    // Cancellation comes back as an error value like other I/O failures, instead of as an
    // exception thrown from co_await.
    co_await asio::this_coro::throw_if_cancelled(false);
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
        co_return std::unexpected(Error::from_io(std::make_error_code(std::errc::operation_canceled)));
    std::error_code ec;
    std::size_t n = co_await s.async_read_some(asio::buffer(into.data(), into.size()),
                                               asio::redirect_error(asio::use_awaitable, ec));
    // A result of 0 stands for the end of the stream, so callers must pass a non-empty span: an
    // empty one would also give 0.
    if (ec == asio::error::eof) co_return std::size_t{0};
    if (ec) co_return std::unexpected(Error::from_io(ec));
    co_return n;
}

asio::awaitable<std::expected<void, Error>> tcp_write_all(asio::ip::tcp::socket& s, std::span<const std::uint8_t> bytes) {
    co_await asio::this_coro::throw_if_cancelled(false);
    // The socket may accept only part of the bytes, so each round sends the rest and looks for a
    // cancel again. An empty span succeeds without touching the socket.
    while (!bytes.empty()) {
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
            co_return std::unexpected(Error::from_io(std::make_error_code(std::errc::operation_canceled)));
        std::error_code ec;
        std::size_t n = co_await s.async_write_some(asio::buffer(bytes.data(), bytes.size()),
                                                    asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return std::unexpected(Error::from_io(ec));
        if (n == 0) co_return std::unexpected(Error::io(IoKind::WriteZero, "failed to write whole buffer"));
        bytes = bytes.subspan(n);
    }
    co_return std::expected<void, Error>{};
}

bool is_ip_address(const std::string& s) {
    std::error_code ec;
    (void)asio::ip::make_address(s, ec);
    return !ec;
}

namespace {

bool valid_dns_name(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    if (s.back() == '.') s.remove_suffix(1);
    if (s.empty()) return false;
    bool all_digits_or_dots = true;
    std::size_t start = 0;
    // The bound is <= so that an empty last label is seen: "a.." loses one dot, and the remaining
    // "a." then fails at start 2, where the label is empty.
    while (start <= s.size()) {
        std::size_t end = s.find('.', start);
        if (end == std::string_view::npos) end = s.size();
        std::string_view label = s.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
            if (!ok) return false;
            if (!(c >= '0' && c <= '9')) all_digits_or_dots = false;
        }
        start = end + 1;
    }
    return !all_digits_or_dots;
}

}  // namespace

// ---- wrapper ----

TlsPreloginWrapper::TlsPreloginWrapper(asio::ip::tcp::socket inner, bool wrapping)
    : inner_(std::move(inner)), wrapping_(wrapping) {}

// While wrapping, the position inside a packet lives in the members, so one packet may be read
// over several calls. A full header_ means that payload_left_ bytes of its payload are still to
// come; header_filled_ at 0 means a new header is next.
asio::awaitable<std::expected<std::size_t, Error>> TlsPreloginWrapper::read_some(std::span<std::uint8_t> into) {
    if (!wrapping_) co_return co_await tcp_read_some(inner_, into);
    while (header_filled_ < header_.size()) {
        auto n = co_await tcp_read_some(inner_, std::span(header_).subspan(header_filled_));
        // An end of stream inside a header is passed on as 0, the same as one between packets.
        if (!n || *n == 0) co_return n;
        header_filled_ += *n;
        if (header_filled_ < header_.size()) continue;
        auto h = codec::PacketHeader::decode(header_);
        if (!h) co_return std::unexpected(Error::io(IoKind::Other, h.error().to_string()));
        if (h->ty != codec::PacketType::PreLogin)
            co_return std::unexpected(Error::io(IoKind::InvalidData, "expected a pre-login packet during the TLS handshake"));
        // Checked before the subtraction below, which would otherwise wrap around to a huge
        // payload size.
        if (h->length < codec::kHeaderLen)
            co_return std::unexpected(Error::io(IoKind::InvalidData, "pre-login packet length shorter than its header"));
        payload_left_ = h->length - codec::kHeaderLen;
        if (log::enabled(log::Level::Trace))
            log::write(log::Level::Trace, "Reading packet of " + std::to_string(payload_left_) + " bytes");
        // A packet with no payload must not end the call, since 0 would read as the end of the
        // stream. Resetting the count makes the loop fetch the next header.
        if (payload_left_ == 0) header_filled_ = 0;
    }
    // Never reads past the current packet, or the next header would reach OpenSSL as TLS data.
    // With a packet length of 108 and a 16384-byte buffer, at most 100 bytes are asked for.
    std::size_t want = std::min(into.size(), payload_left_);
    if (want == 0) co_return std::size_t{0};
    auto n = co_await tcp_read_some(inner_, into.first(want));
    if (!n || *n == 0) co_return n;
    payload_left_ -= *n;
    if (payload_left_ == 0) header_filled_ = 0;
    co_return n;
}

asio::awaitable<std::expected<void, Error>> TlsPreloginWrapper::write_all(std::span<const std::uint8_t> bytes) {
    if (!wrapping_) co_return co_await tcp_write_all(inner_, bytes);
    // The buffer already begins with room for the header, so the TLS bytes follow it and flush can
    // fill the header in place.
    out_buf_.insert(out_buf_.end(), bytes.begin(), bytes.end());
    co_return std::expected<void, Error>{};
}

asio::awaitable<std::expected<void, Error>> TlsPreloginWrapper::flush() {
    // A buffer no longer than the header room holds no TLS bytes, and no empty packet is sent for
    // it. In pass-through mode write_all has already sent everything.
    if (!wrapping_ || out_buf_.size() <= codec::kHeaderLen) co_return std::expected<void, Error>{};
    if (!out_header_set_) {
        // The 16-bit length limits one flight; OpenSSL's flights stay far
        // below it, so a larger one is refused rather than split.
        if (out_buf_.size() > 65535)
            co_return std::unexpected(Error::io(IoKind::InvalidInput, "TLS handshake flight of " +
                                                                          std::to_string(out_buf_.size()) +
                                                                          " bytes does not fit one pre-login packet"));
        codec::PacketHeader h;
        h.ty = codec::PacketType::PreLogin;
        h.status = codec::PacketStatus::EndOfMessage;
        // The length includes the header: a flight of 500 bytes gives 508, the counterpart of the
        // subtraction in read_some.
        h.length = static_cast<std::uint16_t>(out_buf_.size());
        h.id = 0;
        h.encode(std::span<std::uint8_t, codec::kHeaderLen>(out_buf_.data(), codec::kHeaderLen));
        out_header_set_ = true;
    }
    // Resumable: what was written leaves the front, the header is not redone.
    while (!out_buf_.empty()) {
        if (log::enabled(log::Level::Trace))
            log::write(log::Level::Trace, "Writing a packet of " + std::to_string(out_buf_.size()) + " bytes");
        std::error_code ec;
        std::size_t n = co_await inner_.async_write_some(asio::buffer(out_buf_.data(), out_buf_.size()),
                                                         asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return std::unexpected(Error::from_io(ec));
        if (n == 0) co_return std::unexpected(Error::io(IoKind::WriteZero, "failed to write whole buffer"));
        out_buf_.erase(out_buf_.begin(), out_buf_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Puts back the empty header room that the next write_all and flush rely on.
    out_buf_.assign(codec::kHeaderLen, 0);
    out_header_set_ = false;
    co_return std::expected<void, Error>{};
}

// ---- TLS session ----

struct TlsStream::Ssl {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    BIO* in = nullptr;   // network bytes for OpenSSL to read
    BIO* out = nullptr;  // records OpenSSL wrote for the network
    // SSL_set_bio in configure gives both BIOs to the session, so in and out are only borrowed
    // here and are invalid once ssl is freed.
    ~Ssl() {
        if (ssl) SSL_free(ssl);  // frees both BIOs
        if (ctx) SSL_CTX_free(ctx);
    }
};

TlsStream::TlsStream(TlsPreloginWrapper w, std::unique_ptr<Ssl> ssl) : wrapper_(std::move(w)), ssl_(std::move(ssl)) {}
// Defined here because unique_ptr needs the complete Ssl type to delete it, and the header only
// declares that type.
TlsStream::~TlsStream() = default;

std::string TlsStream::alpn() const {
    const unsigned char* p = nullptr;
    unsigned int n = 0;
    SSL_get0_alpn_selected(ssl_->ssl, &p, &n);
    // The protocol name is not zero-terminated and belongs to the session, so it is copied by its
    // length.
    return std::string(reinterpret_cast<const char*>(p), n);
}

std::string TlsStream::version() const { return SSL_get_version(ssl_->ssl); }

// Empties the write BIO into the wrapper and then flushes. While wrapping, the pieces only
// collect, so 20000 bytes leave as reads of 16384 and 3616 but travel as one packet. Call it after
// each OpenSSL step that may have produced records, or the peer waits for bytes still in memory.
asio::awaitable<std::expected<void, Error>> TlsStream::send_pending() {
    std::uint8_t buf[16384];
    for (;;) {
        int n = BIO_read(ssl_->out, buf, sizeof buf);
        if (n <= 0) break;
        auto w = co_await wrapper_.write_all(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
        if (!w) co_return w;
    }
    co_return co_await wrapper_.flush();
}

// Asks OpenSSL first, because it may still hold decrypted data from an earlier record; going to
// the socket first could wait for bytes that never come. The socket is read only when OpenSSL
// reports that it needs more input.
asio::awaitable<std::expected<std::size_t, Error>> TlsStream::read_some(std::span<std::uint8_t> into) {
    std::uint8_t buf[16384];
    for (;;) {
        std::size_t got = 0;
        // SSL_get_error also looks at the thread's error queue, so an old entry could turn a plain
        // want-read into a failure. No co_await may come between this line and the SSL_get_error
        // call, since the coroutine could resume on another thread.
        ERR_clear_error();
        int r = SSL_read_ex(ssl_->ssl, into.data(), into.size(), &got);
        if (r == 1) co_return got;
        int e = SSL_get_error(ssl_->ssl, r);
        // The server closed the TLS session in an orderly way, which callers see as the end of the
        // stream.
        if (e == SSL_ERROR_ZERO_RETURN) co_return std::size_t{0};
        if (e != SSL_ERROR_WANT_READ)
            co_return std::unexpected(Error::io(IoKind::InvalidData, certs::openssl_errors()));
        // A key update may need an answer before more can be read.
        auto s = co_await send_pending();
        if (!s) co_return std::unexpected(s.error());
        auto n = co_await wrapper_.read_some(buf);
        if (!n) co_return n;
        if (*n == 0) co_return std::size_t{0};
        // A memory BIO grows as needed, so the bytes go in without waiting. The cast cannot
        // overflow because n is at most the 16384 bytes of buf.
        BIO_write(ssl_->in, buf, static_cast<int>(*n));
    }
}

// Encrypts everything into the write BIO before the first byte goes out, so a large call holds all
// its records in memory at once. An empty span still sends records left pending.
asio::awaitable<std::expected<void, Error>> TlsStream::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        std::size_t put = 0;
        ERR_clear_error();
        if (SSL_write_ex(ssl_->ssl, bytes.data(), bytes.size(), &put) != 1)
            co_return std::unexpected(Error::io(IoKind::InvalidData, certs::openssl_errors()));
        bytes = bytes.subspan(put);
    }
    co_return co_await send_pending();
}

std::expected<std::string, Error> get_server_name(const Config& config) {
    // An explicit tls_server_name wins over the host, so a connection made through an address or
    // alias can still be checked against the name in the certificate.
    std::string name = config.tls_server_name ? *config.tls_server_name : config.get_host();
    if (valid_dns_name(name) || is_ip_address(name)) return name;
    // A host such as "my server" is neither a DNS name nor an address. The placeholder is used
    // only when no certificate is checked; otherwise there would be nothing to compare the
    // certificate with, and the login fails.
    if (config.trust.trust_all) return std::string(kPlaceholderServerName);
    return std::unexpected(Error(err::Tls{"invalid dns name"}));
}

std::string rejected_certificate_text(const std::string& reason) {
    return "the server's certificate was rejected during the TLS handshake: " + reason +
           ". To connect anyway you can: (1) trust a specific CA certificate with `Config::trust_cert_ca` (a path) or "
           "an in-memory CA bundle (bytes); (2) if the operating system's trust store is unusable, base trust on a "
           "built-in set of public root certificates instead; (3) skip certificate validation entirely with "
           "`Config::trust_cert`, which accepts any certificate and also disables host-name checking and is only "
           "safe on a trusted network; or (4) use a different TLS implementation that is more lenient toward legacy "
           "certificates. Note: SQL Server always performs a TLS handshake during login even when `Encrypt=false`, "
           "so this can occur regardless of the encryption setting.";
}

namespace {

// Appends the text of the OpenSSL error queue, so callers clear the queue before the calls whose
// failure they report.
Error tls_error(const std::string& what) { return err::Tls{what + ": " + certs::openssl_errors()}; }

// Builds the context and the session for one handshake.
std::expected<std::unique_ptr<TlsStream::Ssl>, Error> configure(const Config& config) {
    log::write(log::Level::Debug, "Using OpenSSL's default provider for TLS");
    if (auto why = openssl::library_error()) return std::unexpected(err::Tls{*why});
    // Owned from the start, so each early return below frees whatever has been built so far.
    auto s = std::make_unique<TlsStream::Ssl>();
    ERR_clear_error();
    s->ctx = SSL_CTX_new(TLS_client_method());
    if (!s->ctx) return std::unexpected(tls_error("creating the TLS context failed"));
    SSL_CTX_set_min_proto_version(s->ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(s->ctx, TLS1_3_VERSION);
    SSL_CTX_set_options(s->ctx, SSL_OP_NO_TICKET);

    if (config.trust.trust_all) {
        log::write(log::Level::Warn, "Trusting the server certificate without validation.");
        // OpenSSL still records a verification result in this mode, but the handshake goes on
        // regardless. That is why create_tls_stream looks at trust_all before it blames the
        // certificate.
        SSL_CTX_set_verify(s->ctx, SSL_VERIFY_NONE, nullptr);
    } else {
        auto store = certs::build_trust_store(config.trust);
        if (!store) return std::unexpected(store.error());
        // The context takes ownership of the store and frees it with itself, so it must not be
        // freed here.
        SSL_CTX_set_cert_store(s->ctx, *store);
        SSL_CTX_set_verify(s->ctx, SSL_VERIFY_PEER, nullptr);
    }

    if (config.client_certificate) {
        log::write(log::Level::Debug, "Presenting a client certificate for mutual TLS.");
        auto auth = certs::load_client_auth(*config.client_certificate);
        if (!auth) return std::unexpected(auth.error());
        ERR_clear_error();
        // The chain must not be empty: its first entry is the client's own certificate and the
        // others are intermediates sent along with it. OpenSSL takes its own references to the
        // certificates and the key, so auth may go away at the end of this block.
        bool ok = SSL_CTX_use_certificate(s->ctx, auth->chain[0].get()) == 1;
        for (std::size_t i = 1; ok && i < auth->chain.size(); ++i)
            ok = SSL_CTX_add1_chain_cert(s->ctx, auth->chain[i].get()) == 1;
        // The last call confirms that the key belongs to the certificate, so a mismatched pair is
        // reported here and not in the middle of a handshake.
        ok = ok && SSL_CTX_use_PrivateKey(s->ctx, auth->key.get()) == 1 && SSL_CTX_check_private_key(s->ctx) == 1;
        if (!ok) return std::unexpected(tls_error("the client certificate and key were refused"));
    }

    s->ssl = SSL_new(s->ctx);
    if (!s->ssl) return std::unexpected(tls_error("creating the TLS session failed"));
    s->in = BIO_new(BIO_s_mem());
    s->out = BIO_new(BIO_s_mem());
    // The session now owns both BIOs: it reads from the first and writes to the second. No socket
    // is attached, so all network traffic goes through send_pending and the wrapper.
    SSL_set_bio(s->ssl, s->in, s->out);
    SSL_set_connect_state(s->ssl);

    if (config.encryption_ == EncryptionLevel::Strict) {
        // ALPN lists prefix each protocol with its length: 7 counts the characters of "tds/8.0".
        // It is offered only in strict mode, where TLS comes before any TDS traffic.
        static const unsigned char kAlpn[] = {7, 't', 'd', 's', '/', '8', '.', '0'};
        SSL_set_alpn_protos(s->ssl, kAlpn, sizeof kAlpn);
    }

    auto name = get_server_name(config);
    if (!name) return std::unexpected(name.error());
    bool ip = is_ip_address(*name);
    // SNI carries host names only, so an IP address is left out.
    if (!ip) SSL_set_tlsext_host_name(s->ssl, name->c_str());
    // SSL_VERIFY_PEER alone checks the chain but not whom the certificate was issued to; this step
    // ties it to the server. An address must match an IP entry of the certificate, a name its DNS
    // entries, hence the two calls. Both copy the text, so name may end with this function.
    if (!config.trust.trust_all) {
        X509_VERIFY_PARAM* param = SSL_get0_param(s->ssl);
        if (ip)
            X509_VERIFY_PARAM_set1_ip_asc(param, name->c_str());
        else
            SSL_set1_host(s->ssl, name->c_str());
    }
    return s;
}

// What configure reads: the sign-in method, whose secrets are never
// copied, stays behind.
Config tls_settings(const Config& c) {
    // A field that configure starts to read must be copied here as well, or it will silently see
    // the default value.
    Config t;
    t.host_ = c.host_;
    t.port_ = c.port_;
    t.encryption_ = c.encryption_;
    t.trust = c.trust;
    t.tls_server_name = c.tls_server_name;
    t.client_certificate = c.client_certificate;
    return t;
}

}  // namespace

asio::awaitable<std::expected<std::unique_ptr<TlsStream>, Error>> create_tls_stream(const Config& config,
                                                                                     TlsPreloginWrapper wrapper) {
    log::write(log::Level::Debug, "Performing a TLS handshake");
    // Certificate and key files (or the system's roots) may sit on a stalled
    // mount: read them off the runtime's workers.
    auto job = [settings = tls_settings(config)] { return configure(settings); };
    auto configured = co_await rt::blocking(std::move(job));
    // There are two layers of failure: the outer one means that the blocking call itself failed,
    // the inner one carries the error from configure.
    if (!configured) co_return std::unexpected(Error::io(IoKind::Other, configured.error()));
    auto& ssl = *configured;
    if (!ssl) co_return std::unexpected(ssl.error());
    // Plain new, because the constructor is private and make_unique is not a friend.
    std::unique_ptr<TlsStream> t(new TlsStream(std::move(wrapper), std::move(*ssl)));
    std::uint8_t buf[16384];
    for (;;) {
        ERR_clear_error();
        int r = SSL_do_handshake(t->ssl_->ssl);
        int e = r == 1 ? SSL_ERROR_NONE : SSL_get_error(t->ssl_->ssl, r);
        // The error queue belongs to the thread, and the co_await below may resume on another one,
        // so the text is taken now and kept for the last return.
        std::string failure = e == SSL_ERROR_NONE || e == SSL_ERROR_WANT_READ ? std::string() : certs::openssl_errors();
        // Send what OpenSSL produced, an alert included, before judging.
        auto s = co_await t->send_pending();
        // Even a finished handshake may have left a final flight to send, so success also depends
        // on the send. The wrapper keeps the mode it came with; switching it to pass-through is up
        // to the caller.
        if (r == 1) {
            if (!s) co_return std::unexpected(s.error());
            co_return t;
        }
        if (e == SSL_ERROR_WANT_READ) {
            if (!s) co_return std::unexpected(s.error());
            auto n = co_await t->wrapper_.read_some(buf);
            if (!n) co_return std::unexpected(n.error());
            if (*n == 0)
                co_return std::unexpected(Error::io(IoKind::UnexpectedEof, "the server closed the connection during the TLS handshake"));
            BIO_write(t->ssl_->in, buf, static_cast<int>(*n));
            continue;
        }
        // Reached only when the handshake itself failed. A failed send is ignored here, since the
        // TLS error explains more. A bad verification result gets the longer advice, other
        // failures the saved OpenSSL text.
        long verify = SSL_get_verify_result(t->ssl_->ssl);
        if (!config.trust.trust_all && verify != X509_V_OK)
            co_return std::unexpected(Error(err::Tls{rejected_certificate_text(X509_verify_cert_error_string(verify))}));
        co_return std::unexpected(Error::io(IoKind::InvalidData, failure));
    }
}

}  // namespace tds::client
