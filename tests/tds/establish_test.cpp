// Logging in to the fake SQL Server: the encryption matrix, strict TLS,
// certificates, the handshake bound, login answers, secrets, Kerberos.
#include <gtest/gtest.h>

#include <mutex>

#include "rt/asio.h"

#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>

#include "support/fake_tds.h"
#include "tds/client/config.h"
#include "tds/client/connection.h"
#include "tds/client/gss.h"
#include "tds/client/tls.h"
#include "tds/codec/batch_request.h"
#include "tds/log.h"
#include "tds/stream/token_stream.h"
#include "tds/wiped.h"
#include "tls_pki.h"

using namespace tds;
using namespace tds::client;
using asio::ip::tcp;
using fake_tds::Enc;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Log lines of the wire client while a test runs.
struct LogLines {
    static inline std::mutex m;
    static inline std::vector<std::string> lines;
    LogLines() {
        std::lock_guard lock(m);
        lines.clear();
        log::set_sink(&sink, log::Level::Trace);
    }
    ~LogLines() { log::set_sink(nullptr, log::Level::Error); }
    static void sink(log::Level, std::string_view line) {
        std::lock_guard lock(m);
        lines.emplace_back(line);
    }
    // A line must equal the text in full; a part of it does not match.
    bool has(std::string_view text) const {
        std::lock_guard lock(m);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

// A failed connect, login or send all end up in login. The value stays empty when no query was
// asked for or no integer row came back, and tls_version stays empty when the transport has no TLS
// once the login is over.
struct Outcome {
    std::expected<void, Error> login;
    std::optional<std::int32_t> value;  // the answer to "select 1"
    std::string tls_version;
};

// One whole client session: TCP connect, Connection::connect, then on request one batch and its
// answer. The connection is a local of the coroutine, so it closes when the coroutine ends, and
// that close is what wait_closed on the server waits for.
asio::awaitable<Outcome> login_and_query(std::uint16_t port, Config cfg, bool query) {
    Outcome out;
    tcp::socket s(co_await asio::this_coro::executor);
    std::error_code ec;
    // redirect_error puts a failed connect into ec instead of throwing, so it is reported in
    // Outcome like the other failures.
    co_await s.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                             asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        out.login = std::unexpected(Error::from_io(ec));
        co_return out;
    }
    auto conn = co_await Connection::connect(std::move(cfg), std::move(s));
    if (!conn) {
        out.login = std::unexpected(conn.error());
        co_return out;
    }
    if (auto* t = conn->transport().tls()) out.tls_version = t->version();
    if (!query) co_return out;
    codec::BatchRequest b{"select 1", conn->context().transaction_desc};
    auto header = codec::PacketHeader::batch(conn->context().next_packet_id());
    auto sent = co_await conn->send(header, std::move(b));
    if (!sent) {
        out.login = std::unexpected(sent.error());
        co_return out;
    }
    stream::TokenStream tokens(*conn);
    for (;;) {
        auto t = co_await tokens.next();
        // Both an error and the end of the tokens stop the loop. An error here is not stored in
        // login, so a test that cares about the answer must check value.
        if (!t || !*t) break;
        if (auto* row = std::get_if<codec::TokenRow>(&**t))
            if (!row->data.empty())
                if (auto* i = std::get_if<std::int32_t>(&row->data[0].value)) out.value = *i;
    }
    co_return out;
}

// Every call has its own io context and blocks until the session is over, so the fake server has
// to make progress by itself. An exception from the coroutine is thrown again out of io.run;
// otherwise the handler has filled out before io.run returns, and the dereference is valid.
Outcome run(std::uint16_t port, Config cfg, bool query = true) {
    asio::io_context io;
    std::optional<Outcome> out;
    asio::co_spawn(io, login_and_query(port, std::move(cfg), query), [&out](std::exception_ptr e, Outcome o) {
        if (e) std::rethrow_exception(e);
        out.emplace(std::move(o));
    });
    io.run();
    return std::move(*out);
}

fake_tds::Options tls_server(Enc enc) {
    fake_tds::Options o;
    o.encryption = enc;
    o.cert_path = tds_test::pki().at("srv.pem");
    o.key_path = tds_test::pki().at("srv.key");
    return o;
}

// The host is used for certificate and service names only, since login_and_query always dials the
// loopback address with the port it is given. Tests may therefore set a name such as db1 that
// resolves nowhere.
Config config(EncryptionLevel level) {
    Config c;
    c.host("localhost").database("sales").application_name("quilvane-test").encryption(level);
    c.authentication(AuthMethod::sql_server("sa", "Secret-Pass-123"));
    c.trust_cert_ca(tds_test::pki().at("ca.pem"));
    return c;
}

std::string text(const Error& e) { return e.to_string(); }

}  // namespace

TEST(Establish, EncryptionMatrix) {
    using L = EncryptionLevel;
    // The outcomes are compared by address further down, which works because the table stores
    // these same four pointers. A literal written straight into a case might not compare equal.
    const char* refused = "refused";
    const char* login_only = "login only";
    const char* always = "always";
    const char* never = "never";
    // All five client levels meet all four server answers. "login only" means TLS covers the login
    // and is then removed, so the batch travels in clear; that happens for Off against Off alone.
    // On and Required are refused when the server answers Off or NotSupported.
    struct Case {
        L client;
        Enc server;
        const char* tls;
    } cases[] = {
        {L::Off, Enc::Off, login_only},        {L::Off, Enc::On, always},
        {L::Off, Enc::NotSupported, always},   {L::Off, Enc::Required, always},
        {L::On, Enc::Off, refused},            {L::On, Enc::On, always},
        {L::On, Enc::NotSupported, refused},   {L::On, Enc::Required, always},
        {L::NotSupported, Enc::Off, always},   {L::NotSupported, Enc::On, always},
        {L::NotSupported, Enc::NotSupported, never}, {L::NotSupported, Enc::Required, always},
        {L::Required, Enc::Off, refused},      {L::Required, Enc::On, always},
        {L::Required, Enc::NotSupported, refused}, {L::Required, Enc::Required, always},
        {L::Strict, Enc::Off, always},         {L::Strict, Enc::On, always},
        {L::Strict, Enc::NotSupported, always}, {L::Strict, Enc::Required, always},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(to_string(c.client)) + " x server " + std::to_string(int(c.server)));
        LogLines logs;
        auto o = tls_server(c.server);
        // A strict client starts TLS before the prelogin, so the fake must expect a handshake as
        // the first thing on the socket.
        o.strict = c.client == L::Strict;
        fake_tds::Server server(o);
        auto out = run(server.port(), config(c.client));
        // Waiting for the close lets the server finish its record of the session before it is
        // read.
        ASSERT_TRUE(server.wait_closed(1));
        auto seen = server.seen().at(0);
        EXPECT_TRUE(seen.failures.empty()) << seen.failures.front();
        if (c.tls == refused) {
            ASSERT_FALSE(out.login);
            // The refusal must come after the prelogin answer and before any login byte, or the
            // password could leave without the encryption that was asked for.
            EXPECT_EQ(out.login.error(), Error::protocol("Server does not allow the requested encryption level."));
            EXPECT_TRUE(seen.prelogin);
            EXPECT_FALSE(seen.login) << "login bytes were sent";
            EXPECT_EQ(seen.handshakes, 0);
            continue;
        }
        // The message after the macro is evaluated only when the check fails. That matters here,
        // because error() may not be called on a login that succeeded.
        ASSERT_TRUE(out.login) << text(out.login.error());
        EXPECT_EQ(out.value, 1);
        ASSERT_TRUE(seen.login);
        EXPECT_EQ(seen.login->password, "Secret-Pass-123");
        EXPECT_EQ(seen.login->user, "sa");
        EXPECT_EQ(seen.login->database, "sales");
        ASSERT_EQ(seen.batches.size(), 1u);
        // Strict also counts one handshake: the one before the prelogin serves the whole session.
        // For "login only" the count is 1 as well, with login_under_tls true and the batch flag
        // false.
        EXPECT_EQ(seen.handshakes, c.tls == never ? 0 : 1);
        EXPECT_EQ(seen.login_under_tls, c.tls != never);
        EXPECT_EQ(seen.batches[0].under_tls, c.tls == always);
        EXPECT_EQ(seen.prelogin_under_tls, c.client == L::Strict);
        if (c.client == L::Strict)
            EXPECT_EQ(seen.alpn_offered, std::vector<std::string>{"tds/8.0"});
        else
            EXPECT_TRUE(seen.alpn_offered.empty());
        // The warning must appear exactly when neither side supports TLS, and in none of the other
        // 19 cases.
        EXPECT_EQ(logs.has("TLS encryption is not enabled. All traffic including the login credentials are not encrypted."),
                  c.tls == never);
    }
}

TEST(Establish, StrictNegotiatesTds8AndNeverHandshakesTwice) {
    LogLines logs;
    // The server answers Off, which for other clients would mean no TLS after the login. Strict
    // must keep the TLS it already has and not start another handshake inside it.
    auto o = tls_server(Enc::Off);
    o.strict = true;
    fake_tds::Server server(o);
    auto out = run(server.port(), config(EncryptionLevel::Strict));
    ASSERT_TRUE(out.login) << text(out.login.error());
    ASSERT_TRUE(server.wait_closed(1));
    auto seen = server.seen().at(0);
    EXPECT_EQ(seen.handshakes, 1);
    EXPECT_TRUE(seen.prelogin_under_tls);
    EXPECT_EQ(seen.client_encryption, 3) << "strict goes on the wire as Required";
    EXPECT_EQ(out.tls_version, "TLSv1.3");
    EXPECT_TRUE(logs.has("Already in a TLS stream (TDS 8.0 strict), skipping handshake."));
}

TEST(Establish, TlsVersionsTwelveAndThirteen) {
    // The limit is set on the server only, so the client has to accept 1.2 when nothing better is
    // offered and must pick 1.3 when it is.
    for (int max : {12, 13}) {
        auto o = tls_server(Enc::Required);
        o.max_tls = max;
        fake_tds::Server server(o);
        auto out = run(server.port(), config(EncryptionLevel::Required));
        ASSERT_TRUE(out.login) << text(out.login.error());
        EXPECT_EQ(out.tls_version, max == 12 ? "TLSv1.2" : "TLSv1.3");
        EXPECT_EQ(out.value, 1);
    }
}

TEST(Establish, ServerCertificateChecks) {
    const std::string rejected = "the server's certificate was rejected during the TLS handshake: ";
    // Each tweak changes one thing in a configuration that would log in. The name in
    // tls_server_name takes the place of the host for the certificate check, while the connection
    // still goes to the loopback address. The empty trust settings drop the test CA set by
    // config().
    struct Case {
        const char* name;
        std::function<void(Config&)> tweak;
        std::string error_start;  // empty: logs in
    } cases[] = {
        {"CA file", [](Config&) {}, ""},
        {"IP address", [](Config& c) { c.host("127.0.0.1"); }, ""},
        {"wrong host name", [](Config& c) { c.tls_server_name = "db.example.com"; }, rejected + "hostname mismatch."},
        {"no CA", [](Config& c) { c.trust = {}; }, rejected + "unable to get local issuer certificate."},
        {"accept any", [](Config& c) {
             // The CA is missing and the name is wrong, so the login can succeed only if both the
             // chain check and the name check are off.
             c.trust = {};
             c.trust_cert();
             c.tls_server_name = "db.example.com";
         }, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines logs;
        fake_tds::Server server(tls_server(Enc::On));
        Config cfg = config(EncryptionLevel::On);
        c.tweak(cfg);
        // Read before the move, since cfg may not be used once run has taken it.
        bool trust_all = cfg.trust.trust_all;
        auto out = run(server.port(), std::move(cfg));
        if (c.error_start.empty()) {
            EXPECT_TRUE(out.login) << text(out.login.error());
            EXPECT_EQ(logs.has("Trusting the server certificate without validation."), trust_all);
        } else {
            ASSERT_FALSE(out.login);
            ASSERT_TRUE(out.login.error().get<err::Tls>()) << text(out.login.error());
            // Only the start is compared, so the error may carry further detail after the reason.
            EXPECT_TRUE(out.login.error().get<err::Tls>()->text.starts_with(c.error_start))
                << out.login.error().get<err::Tls>()->text;
            EXPECT_FALSE(server.seen().at(0).login);
        }
    }
}

TEST(Establish, ConfiguredCaIsTrustedAlone) {
    // The server's CA is in the system store through SSL_CERT_FILE, but a
    // configured CA file that did not issue it must still refuse it.
    tds_test::TempDirLite dir;
    std::string other = dir.at("other");
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=Other "
                      "-keyout " + other + ".key -out " + other + ".pem 2>/dev/null";
    // The test needs the openssl program and a shell. The new certificate is self-signed and
    // unrelated to the server's CA.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    setenv("SSL_CERT_FILE", tds_test::pki().at("ca.pem").c_str(), 1);
    fake_tds::Server server(tls_server(Enc::On));
    Config system_store = config(EncryptionLevel::On);
    system_store.trust = {};
    // This login proves that the system store does accept the server. Without it, the refusal
    // below could just mean that SSL_CERT_FILE had no effect.
    auto ok = run(server.port(), std::move(system_store));
    EXPECT_TRUE(ok.login) << text(ok.login.error());
    Config pinned = config(EncryptionLevel::On);
    pinned.trust = {};
    pinned.trust_cert_ca(other + ".pem");
    auto refused = run(server.port(), std::move(pinned));
    // The variable belongs to the whole process and is removed before the assertions, because a
    // failing ASSERT returns at once and would leave it set for later tests.
    unsetenv("SSL_CERT_FILE");
    ASSERT_FALSE(refused.login);
    EXPECT_TRUE(refused.login.error().get<err::Tls>()) << text(refused.login.error());
}

TEST(Establish, WrongPacketTypeDuringTheWrappedHandshake) {
    auto o = tls_server(Enc::On);
    // Outside strict mode the TLS handshake travels inside pre-login packets. The fake answers
    // with another packet type, and the client must report that as an I/O error instead of feeding
    // the payload to TLS.
    o.wrong_handshake_packet = true;
    fake_tds::Server server(o);
    auto out = run(server.port(), config(EncryptionLevel::On));
    ASSERT_FALSE(out.login);
    auto* io = out.login.error().get<err::Io>();
    ASSERT_TRUE(io) << text(out.login.error());
    EXPECT_EQ(io->message, "expected a pre-login packet during the TLS handshake");
}

TEST(Establish, SilentPeerHitsTheHandshakeBound) {
    fake_tds::Options o;
    // The fake accepts the connection and never answers, so the client is stuck waiting for the
    // prelogin reply and only the 1s bound can end the attempt.
    o.silent = true;
    fake_tds::Server server(o);
    Config cfg = config(EncryptionLevel::NotSupported);
    cfg.handshake_timeout = std::chrono::seconds(1);
    auto start = std::chrono::steady_clock::now();
    auto out = run(server.port(), std::move(cfg));
    ASSERT_FALSE(out.login);
    auto* io = out.login.error().get<err::Io>();
    ASSERT_TRUE(io) << text(out.login.error());
    EXPECT_EQ(io->kind, IoKind::TimedOut);
    EXPECT_TRUE(io->message.starts_with(
        "the connection handshake (prelogin, TLS negotiation and login) did not complete within 1s; the server "
        "accepted the TCP connection but did not finish the handshake in time"))
        << io->message;
    // The advice names what a user can check, not a setting of the wire client.
    EXPECT_EQ(io->message.find("Config::"), std::string::npos) << io->message;
    // The text is shown to users, so it has to keep its advice on the host and port.
    EXPECT_NE(io->message.find("Check that the host and port lead to a SQL Server"), std::string::npos) << io->message;
    // The silent peer would hold it for ever; generous for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(5));
    // The dropped attempt released its socket: the fake sees the close.
    EXPECT_TRUE(server.wait_closed(1));
}

TEST(Establish, LoginAnswers) {
    using namespace fake_tds;
    // Joins encoded tokens into one login reply, in the order the client will read them.
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    Bytes ack = tok::login_ack();
    // The cases fix an order of precedence. A server error wins over everything, and the first of
    // several is kept; a missing DONE comes next; routing is reported only when the reply was
    // complete. So an acknowledgement with routing but no DONE gives "Never got DONE token.",
    // while an error without DONE still gives the error.
    struct Case {
        const char* name;
        Bytes reply;
        Error want;
    } cases[] = {
        {"routing", cat({ack, tok::env_routing("replica.corp.example", 14330), tok::done()}),
         err::Routing{"replica.corp.example", 14330}},
        {"error then done", cat({tok::error(18456, 14, "Login failed for user 'sa'."), tok::done(0x0002)}),
         err::Server{{18456, 1, 14, "Login failed for user 'sa'.", "fake", "", 1}}},
        {"two errors keep the first", cat({tok::error(4060, 11, "first"), tok::error(18456, 14, "second"), tok::done(2)}),
         err::Server{{4060, 1, 11, "first", "fake", "", 1}}},
        {"error beats routing", cat({tok::env_routing("r", 1), tok::error(18456, 14, "no"), tok::done(2)}),
         err::Server{{18456, 1, 14, "no", "fake", "", 1}}},
        {"no done", cat({ack}), Error::protocol("Never got DONE token.")},
        {"no done, routing", cat({ack, tok::env_routing("r", 1)}), Error::protocol("Never got DONE token.")},
        {"no done, error", cat({tok::error(18456, 14, "no")}), err::Server{{18456, 1, 14, "no", "fake", "", 1}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        o.encryption = Enc::NotSupported;
        o.login_reply = c.reply;
        Server server(o);
        auto out = run(server.port(), config(EncryptionLevel::NotSupported), false);
        // Routing counts as a failed login even though the server acknowledged it, because the
        // caller has to connect again elsewhere.
        ASSERT_FALSE(out.login);
        EXPECT_EQ(out.login.error(), c.want) << text(out.login.error());
    }
}

namespace {
// Keeps the size of every freed buffer, not just a count, so that a test can pick out one secret
// by its length. The mutex is there because buffers may be freed on more than one thread.
struct Wipes {
    static inline std::mutex m;
    static inline std::vector<std::pair<std::size_t, bool>> freed;  // size, all zero
    Wipes() {
        std::lock_guard lock(m);
        freed.clear();
        set_wipe_hook(&hook);
    }
    ~Wipes() { set_wipe_hook(nullptr); }
    static void hook(std::span<const std::uint8_t> b) {
        std::lock_guard lock(m);
        freed.emplace_back(b.size(), std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; }));
    }
    // True needs two things: no buffer of any size was freed with data in it, and at least one of
    // the given size was freed. For size 15, a clean record of {15, 40} passes, {40} alone fails,
    // and one dirty 40 fails as well.
    static bool all_zero_and_freed(std::size_t size) {
        std::lock_guard lock(m);
        bool seen = false;
        for (auto& [n, zero] : freed) {
            if (!zero) return false;
            seen = seen || n == size;
        }
        return seen;
    }
};
}  // namespace

TEST(Establish, SecretsAreZeroWhenFreed) {
    const std::size_t password_len = std::string("Secret-Pass-123").size();
    // The four ways an attempt can end: logged in, refused by the server, and timed out on either
    // side of the login being sent. A time-out drops the coroutine wherever it is suspended, so
    // there the wiping depends on destructors alone.
    struct Case {
        const char* name;
        fake_tds::Options server;
        bool ok;
    } cases[] = {
        {"success", tls_server(Enc::Off), true},
        {"failure", [] {
             auto o = tls_server(Enc::On);
             o.login_reply = fake_tds::tok::error(18456, 14, "Login failed");
             return o;
         }(), false},
        {"time-out before login", [] {
             fake_tds::Options o;
             o.silent = true;
             return o;
         }(), false},
        {"time-out after login", [] {
             auto o = tls_server(Enc::On);
             o.stall_after_login = true;
             return o;
         }(), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wipes wipes;
        fake_tds::Server server(c.server);
        Config cfg = config(EncryptionLevel::On);
        // A client set to On would be refused by a server answering Off, and the success case
        // would never reach the login.
        if (c.server.encryption == Enc::Off) cfg.encryption(EncryptionLevel::Off);
        // Ends the two cases in which the server goes silent; the other two should finish well
        // within it.
        cfg.handshake_timeout = std::chrono::milliseconds(500);
        auto out = run(server.port(), std::move(cfg), false);
        EXPECT_EQ(out.login.has_value(), c.ok);
        // The configuration was moved into run and is destroyed by now, so the password holder
        // must already have been freed.
        EXPECT_TRUE(Wipes::all_zero_and_freed(password_len));
        // The encoded login and the packet cut from it were freed zeroed too.
        if (auto seen = server.seen(); !seen.empty() && seen[0].login) {
            EXPECT_TRUE(Wipes::all_zero_and_freed(seen[0].login->length));
            // The login is short enough for one packet, so that packet's buffer is the login plus
            // the 8-byte header.
            EXPECT_TRUE(Wipes::all_zero_and_freed(seen[0].login->length + 8));
        }
    }
}

TEST(Establish, TokenLoginEchoesAndWipesTheToken) {
    Wipes wipes;
    fake_tds::Server server(tls_server(Enc::On));
    Config cfg = config(EncryptionLevel::On);
    // The token replaces the password that config() put in. That password is freed here too and
    // has to be zero, since all_zero_and_freed fails on any dirty buffer.
    cfg.authentication(AuthMethod::aad_token("eyJ-access-token"));
    auto out = run(server.port(), std::move(cfg), false);
    ASSERT_TRUE(out.login) << text(out.login.error());
    auto seen = server.seen().at(0);
    ASSERT_TRUE(seen.login);
    EXPECT_TRUE(seen.login->fed_auth);
    EXPECT_TRUE(Wipes::all_zero_and_freed(std::string("eyJ-access-token").size()));
}

namespace {
// Stands in for the Kerberos library by replacing the function behind gss_layer(). The old one is
// saved before the constructor body runs and put back by the destructor, so a test that fails
// early does not leave the stub installed.
struct GssStub {
    static inline std::mutex m;
    static inline std::vector<std::string> spns;
    static inline std::vector<Bytes> inputs;
    static inline Bytes first{'T', 'O', 'K', '1'};
    static inline std::optional<std::string> fail;
    GssLayer saved = gss_layer();
    GssStub() {
        spns.clear();
        inputs.clear();
        first = {'T', 'O', 'K', '1'};
        fail.reset();
        // The lambda captures nothing and works on the statics. It records the name asked for,
        // then either fails or returns a context whose step function gives first for empty input
        // and REP2 for a challenge. The two locks are never held together, as the step runs after
        // this call has returned.
        gss_layer() = [](const std::string& spn) -> std::expected<GssContext, std::string> {
            std::lock_guard lock(m);
            spns.push_back(spn);
            if (fail) return std::unexpected(*fail);
            return GssContext{[](const Bytes& in) -> std::expected<Bytes, std::string> {
                std::lock_guard lock(m);
                inputs.push_back(in);
                return in.empty() ? first : Bytes{'R', 'E', 'P', '2'};
            }};
        };
    }
    ~GssStub() { gss_layer() = saved; }
};
}  // namespace

TEST(Establish, KerberosOneExchange) {
    GssStub gss;
    auto o = tls_server(Enc::On);
    // This makes the fake ask for one more round. The client sends TOK1 in the login, receives
    // CHAL, passes it to the context and must answer with REP2 before the login completes.
    o.sspi_challenge = Bytes{'C', 'H', 'A', 'L'};
    fake_tds::Server server(o);
    Config cfg = config(EncryptionLevel::On);
    cfg.authentication(AuthMethod::integrated());
    auto out = run(server.port(), std::move(cfg));
    ASSERT_TRUE(out.login) << text(out.login.error());
    EXPECT_EQ(out.value, 1);
    auto seen = server.seen().at(0);
    ASSERT_TRUE(seen.login);
    EXPECT_EQ(seen.login->sspi, (Bytes{'T', 'O', 'K', '1'}));
    EXPECT_EQ(seen.sspi_replies, std::vector<Bytes>{(Bytes{'R', 'E', 'P', '2'})});
    // The name carries the port from the configuration, 1433 by default, and not the port the fake
    // listens on.
    EXPECT_EQ(GssStub::spns, std::vector<std::string>{"MSSQLSvc/localhost:1433"});
    // The first step gets empty input because no challenge exists yet; the second gets the
    // server's bytes unchanged.
    EXPECT_EQ(GssStub::inputs, (std::vector<Bytes>{{}, {'C', 'H', 'A', 'L'}}));
}

TEST(Establish, KerberosFailuresAndServicePrincipalNames) {
    // A named instance changes the port in the service name from 1433 to 1434. In the second case
    // the library fails before a context exists, so its first token is never asked for.
    struct Case {
        const char* name;
        std::optional<std::string> instance;
        Bytes first;
        std::optional<std::string> fail;
        std::string spn;
        std::optional<Error> want;
    } cases[] = {
        {"no first token", std::nullopt, {}, std::nullopt, "MSSQLSvc/db1:1433",
         Error::protocol("GSSAPI produced no initial token")},
        {"library error", "SQLEXPRESS", {1}, "No Kerberos credentials available", "MSSQLSvc/db1:1434",
         Error::from_gssapi("No Kerberos credentials available")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        GssStub gss;
        // Set after the stub is built, because its constructor resets both values.
        GssStub::first = c.first;
        GssStub::fail = c.fail;
        fake_tds::Options o;
        o.encryption = Enc::NotSupported;
        fake_tds::Server server(o);
        Config cfg = config(EncryptionLevel::NotSupported);
        cfg.host("db1");
        cfg.instance_name = c.instance;
        cfg.authentication(AuthMethod::integrated());
        auto out = run(server.port(), std::move(cfg), false);
        ASSERT_FALSE(out.login);
        EXPECT_EQ(out.login.error(), *c.want);
        EXPECT_EQ(GssStub::spns, std::vector<std::string>{c.spn});
        // The instance name travels in the prelogin, so the server has seen it although the client
        // gave up before the login.
        EXPECT_EQ(server.seen().at(0).instance, c.instance.value_or(""));
    }
}

TEST(Establish, Krb5LayerWithoutCredentialsFails) {
    // This runs the real Kerberos layer. Pointing it at a cache file that does not exist and an
    // empty configuration keeps tickets on the test machine from making it succeed.
    setenv("KRB5CCNAME", "FILE:/nonexistent/krb5cc", 1);
    setenv("KRB5_CONFIG", "/dev/null", 1);
    auto ctx = krb5_gss_layer()("MSSQLSvc/db1:1433");
    // Both variables are removed before the assertions, so a failure here cannot affect later
    // tests.
    unsetenv("KRB5CCNAME");
    unsetenv("KRB5_CONFIG");
    ASSERT_FALSE(ctx);
    EXPECT_FALSE(ctx.error().empty());
}
