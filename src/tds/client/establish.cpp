// The login sequence: optional strict TLS, PRELOGIN, the agreed encryption,
// TLS inside PRELOGIN packets, LOGIN7 with one of four methods, and the
// login answer up to its DONE. Secrets are zeroed on every path out.
#include <variant>

#include "tds/client/config.h"
#include "tds/client/connection.h"
#include "tds/client/gss.h"
#include "tds/client/tls.h"
#include "tds/codec/login.h"
#include "tds/log.h"
#include "tds/stream/token_stream.h"

namespace tds::client {

namespace {

// Takes a connected TCP socket to a logged-in Connection. connect puts the time bound around
// establish, which exchanges PRELOGIN messages, settles the encryption level, starts TLS where the
// level needs it and calls login. Each login path sends LOGIN7 before it passes the connection
// through post_login_encryption, because that step may take TLS away. The Kerberos path then reads
// a challenge and may send a reply token. Whatever the method, establish reads the login answer up
// to its DONE.
std::string seconds_debug(std::chrono::milliseconds d) { return stream::duration_debug(d); }

Error handshake_timed_out(std::chrono::milliseconds d) {
    return Error::io(IoKind::TimedOut,
                     "the connection handshake (prelogin, TLS negotiation and login) did not complete within " +
                         seconds_debug(d) +
                         "; the server accepted the TCP connection but did not finish the handshake in time (it may "
                         "have stalled, or be responding too slowly for the configured bound). Check that the host "
                         "and port lead to a SQL Server, that its encryption setting matches the connection's "
                         "SSL mode, and that the server isn't overloaded.");
}

// Releases the holder of a secret whichever way the scope is left.
struct ReleaseOnExit {
    Secret* s;
    // Runs on early returns and also when a suspended coroutine is destroyed in the middle of a
    // wait. The secret it points to lives in the configuration, which must outlive the guard.
    ~ReleaseOnExit() {
        if (s) s->release();
    }
};

asio::awaitable<std::expected<void, Error>> kerberos(Connection& conn, codec::LoginMessage msg, EncryptionLevel level) {
    const std::string spn = conn.context().spn.value_or("");
    GssLayer layer = gss_layer();
    // The closure owns its copies of the layer and the SPN, so it doesn't refer to this frame
    // while rt::blocking runs it.
    auto start = [layer, spn]() -> std::expected<std::pair<GssContext, std::vector<std::uint8_t>>, std::string> {
        auto ctx = layer(spn);
        if (!ctx) return std::unexpected(ctx.error());
        auto first = ctx->step({});
        if (!first) return std::unexpected(first.error());
        return std::pair{std::move(*ctx), std::move(*first)};
    };
    auto started = co_await rt::blocking(std::move(start));
    // Two results are nested: the outer one fails when the blocking call itself fails, the inner
    // one when the GSS layer or its first step does.
    if (!started) co_return std::unexpected(Error::from_gssapi(started.error()));
    if (!*started) co_return std::unexpected(Error::from_gssapi(started->error()));
    GssContext ctx = std::move((*started)->first);
    // LOGIN7 has to carry a first token, so an empty one is an error here, unlike the empty reply
    // further down.
    if ((*started)->second.empty()) co_return std::unexpected(Error::protocol("GSSAPI produced no initial token"));
    msg.integrated_security(std::move((*started)->second));
    auto header = codec::PacketHeader::login(conn.context().next_packet_id());
    auto sent = co_await conn.send(header, std::move(msg));
    if (!sent) co_return sent;
    // Must happen before the challenge is read: at level Off the server's answer no longer comes
    // through TLS.
    conn = Connection::post_login_encryption(std::move(conn), level);

    stream::TokenStream tokens(conn);
    auto challenge = co_await tokens.flush_sspi();
    if (!challenge) co_return std::unexpected(challenge.error());
    auto next = [ctx, input = std::move(*challenge)]() { return ctx.step(input); };
    auto reply = co_await rt::blocking(std::move(next));
    if (!reply) co_return std::unexpected(Error::from_gssapi(reply.error()));
    if (!*reply) co_return std::unexpected(Error::from_gssapi(reply->error()));
    if (log::enabled(log::Level::Trace))
        log::write(log::Level::Trace, (*reply)->empty() ? std::string("Kerberos: no reply token")
                                                        : "Kerberos reply token of " +
                                                              std::to_string((*reply)->size()) + " bytes");
    // An empty reply means the negotiation has nothing more to send, and the caller goes on to
    // read the login answer.
    if ((*reply)->empty()) co_return std::expected<void, Error>{};
    codec::TokenSspi token{std::move(**reply)};
    auto reply_header = codec::PacketHeader::login(conn.context().next_packet_id());
    co_return co_await conn.send(reply_header, std::move(token));
}

// LOGIN7 by the configured method; the answer is read by the caller.
asio::awaitable<std::expected<void, Error>> login(Connection& conn, Config& config, const codec::PreloginMessage& reply,
                                                  EncryptionLevel level) {
    codec::LoginMessage msg = codec::LoginMessage::make();
    if (config.database_) msg.database = *config.database_;
    // This is the host as configured, not get_host(): "." is sent as it stands, and an unset host
    // keeps what make() put there.
    if (config.host_) msg.server_name = *config.host_;
    if (config.application_name_) msg.app_name = *config.application_name_;
    if (config.client_hostname) msg.host_name = *config.client_hostname;
    msg.readonly(config.readonly);
    if (config.packet_size) msg.packet_size = *config.packet_size;

    if (auto* sa = std::get_if<SqlServerAuth>(&config.auth.v)) {
        ReleaseOnExit guard{&sa->password};
        msg.user_name = sa->user;
        msg.password(sa->password.text());
        auto encoded = std::move(msg).encode_to_boxed_slice();
        // Released before the result is checked, so a failed encode doesn't leave this copy of the
        // password behind.
        msg.password_.release();
        if (!encoded) co_return std::unexpected(encoded.error());
        // The encoded login carries the password from here on, so the configuration's copy is
        // wiped before the network wait; the guard covers the exits above.
        sa->password.wipe();
        auto header = codec::PacketHeader::login(conn.context().next_packet_id());
        auto sent = co_await conn.send_sensitive_login(header, std::move(*encoded));
        if (!sent) co_return sent;
        conn = Connection::post_login_encryption(std::move(conn), level);
        co_return std::expected<void, Error>{};
    }
    if (auto* aad = std::get_if<AadToken>(&config.auth.v)) {
        ReleaseOnExit guard{&aad->token};
        // The token goes in together with the fed-auth flag and nonce from the server's PRELOGIN
        // answer, which is why login needs that reply.
        msg.aad_token(aad->token.text(), reply.fed_auth_required, reply.nonce);
        auto encoded = std::move(msg).encode_to_boxed_slice();
        msg.feature_ext.reset();
        if (!encoded) co_return std::unexpected(encoded.error());
        auto header = codec::PacketHeader::login(conn.context().next_packet_id());
        auto sent = co_await conn.send_sensitive_login(header, std::move(*encoded));
        if (!sent) co_return sent;
        conn = Connection::post_login_encryption(std::move(conn), level);
        co_return std::expected<void, Error>{};
    }
    // kerberos drops TLS itself, because that step belongs between its first send and the reading
    // of the challenge.
    if (std::holds_alternative<IntegratedSecurity>(config.auth.v)) {
        co_return co_await kerberos(conn, std::move(msg), level);
    }
    // No secret was put into the message on this path, so the ordinary send with its reused buffer
    // will do.
    auto header = codec::PacketHeader::login(conn.context().next_packet_id());
    auto sent = co_await conn.send(header, std::move(msg));
    if (!sent) co_return sent;
    conn = Connection::post_login_encryption(std::move(conn), level);
    co_return std::expected<void, Error>{};
}

}  // namespace

std::expected<EncryptionLevel, Error> negotiate_encryption(EncryptionLevel configured, EncryptionLevel server) {
    using E = EncryptionLevel;
    // A strict client is already inside TLS when PRELOGIN is sent, so the server's answer can't
    // change the level.
    if (configured == E::Strict) return E::Strict;
    // Folding Strict into On keeps the cases below short: a client set to Required then meets On
    // and gets On.
    if (server == E::Strict) server = E::On;
    switch (configured) {
    case E::Off:
        return server == E::Off ? E::Off : E::On;
    case E::NotSupported:
        if (server == E::NotSupported) return E::NotSupported;
        return E::On;
    case E::On:
    case E::Required:
        // These two settings insist on encryption. A server answering Off or NotSupported leads to
        // the error below instead of a weaker connection.
        if (server == E::On || server == E::Required) return E::On;
        break;
    case E::Strict: break;
    }
    return std::unexpected(Error::protocol("Server does not allow the requested encryption level."));
}

asio::awaitable<std::expected<void, Error>> Connection::start_tls(const Config& config) {
    // Leftover bytes belong to the plain PRELOGIN exchange and must not be decoded as the start of
    // what arrives through TLS.
    framed_.reset_buffers();
    // Takes the socket out of the framed transport, so after a failed handshake this connection
    // has no stream to go on with. The true turns on the wrapping of handshake bytes in PRELOGIN
    // packets.
    TlsPreloginWrapper wrapper(framed_.stream().take_tcp(), true);
    auto tls = co_await create_tls_stream(config, std::move(wrapper));
    if (!tls) co_return std::unexpected(tls.error());
    (*tls)->wrapper().set_wrapping(false);
    // Wrapping is off by now: TLS records go to the socket bare, and the TDS packets travel inside
    // them.
    framed_.set_stream(MaybeTlsStream(std::move(*tls)));
    co_return std::expected<void, Error>{};
}

asio::awaitable<std::expected<Connection, Error>> Connection::establish(Config config, asio::ip::tcp::socket tcp) {
    Context ctx;
    // The defaults of the configuration enter here: with no host, port or instance name this gives
    // MSSQLSvc/localhost:1433.
    ctx.spn = "MSSQLSvc/" + config.get_host() + ":" + std::to_string(config.get_port());
    MaybeTlsStream transport(std::move(tcp));
    if (config.encryption_ == EncryptionLevel::Strict) {
        log::write(log::Level::Debug, "Performing a TLS handshake (TDS 8.0 strict)");
        // With false the handshake goes over the socket without PRELOGIN packets around it, since
        // no TDS exchange has taken place yet.
        TlsPreloginWrapper wrapper(transport.take_tcp(), false);
        auto tls = co_await create_tls_stream(config, std::move(wrapper));
        if (!tls) co_return std::unexpected(tls.error());
        log::write(log::Level::Debug, "TLS handshake successful");
        transport = MaybeTlsStream(std::move(*tls));
    }
    Connection conn(std::move(transport), std::move(ctx));
    log::write(log::Level::Debug, "Handshake stage: sending TDS prelogin");

    codec::PreloginMessage hello = codec::PreloginMessage::make();
    hello.encryption = config.encryption_;
    hello.instance = config.instance_name;
    hello.fed_auth_required = std::holds_alternative<AadToken>(config.auth.v);
    auto hello_header = codec::PacketHeader::pre_login(conn.context().next_packet_id());
    auto sent = co_await conn.send(hello_header, std::move(hello));
    if (!sent) co_return std::unexpected(sent.error());

    std::vector<std::uint8_t> answer;
    for (;;) {
        auto p = co_await conn.next_packet();
        if (!p) co_return std::unexpected(p.error());
        if (!*p) break;
        // The answer may span several packets, and each payload is valid only until the next read,
        // so the bytes are copied together before decoding.
        answer.insert(answer.end(), (*p)->payload.begin(), (*p)->payload.end());
        if ((*p)->header.status == codec::PacketStatus::EndOfMessage) break;
    }
    auto reply = codec::PreloginMessage::decode(answer);
    if (!reply) co_return std::unexpected(reply.error());
    if (auto v = codec::validate_instance(*reply, config.instance_name); !v) co_return std::unexpected(v.error());

    auto level = negotiate_encryption(config.encryption_, reply->encryption);
    if (!level) co_return std::unexpected(level.error());
    log::write(log::Level::Debug,
               std::string("Handshake stage: prelogin complete, negotiated encryption = ") + to_string(*level));

    switch (*level) {
    // Off needs the handshake too, as the login itself is still encrypted at that level.
    case EncryptionLevel::Off:
    case EncryptionLevel::On:
    case EncryptionLevel::Required: {
        log::write(log::Level::Debug, "Performing a TLS handshake");
        auto t = co_await conn.start_tls(config);
        if (!t) co_return std::unexpected(t.error());
        log::write(log::Level::Debug, "TLS handshake successful");
        break;
    }
    case EncryptionLevel::NotSupported:
        log::write(log::Level::Warn,
                   "TLS encryption is not enabled. All traffic including the login credentials are not encrypted.");
        break;
    case EncryptionLevel::Strict:
        log::write(log::Level::Trace, "Already in a TLS stream (TDS 8.0 strict), skipping handshake.");
        break;
    }

    log::write(log::Level::Debug, "Handshake stage: sending login");
    auto l = co_await login(conn, config, *reply, *level);
    if (!l) co_return std::unexpected(l.error());
    stream::TokenStream tokens(conn);
    auto done = co_await tokens.flush_done();
    if (!done) co_return std::unexpected(done.error());
    log::write(log::Level::Debug, "Handshake stage: login complete");
    // Set after the login is complete, so the configured command time-out applies to later
    // requests and not to the handshake.
    conn.context().command_timeout = config.command_timeout;
    co_return std::move(conn);
}

asio::awaitable<std::expected<Connection, Error>> Connection::connect(Config config, asio::ip::tcp::socket tcp) {
    // Copied out before config is moved into establish, and needed again for the error text.
    // Without a value the attempt runs with no time limit.
    auto bound = config.handshake_timeout;
    if (!bound) co_return co_await establish(std::move(config), std::move(tcp));
    auto attempt = establish(std::move(config), std::move(tcp));
    auto r = co_await rt::with_timeout(std::move(attempt), *bound);
    // The outer result fails when the time runs out. The inner one is the outcome of establish,
    // success or error, and is passed on unchanged.
    if (!r) co_return std::unexpected(handshake_timed_out(*bound));
    co_return std::move(*r);
}

}  // namespace tds::client
