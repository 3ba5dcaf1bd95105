// TCPS against the fake server with a CA made for the test, and the trust
// and wallet rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "o5logon_server.h"
#include "oracle_net/tls.h"
#include "oracle_net/transport.h"
#include "rt/asio.h"
#include "support/oracle_fake.h"

using namespace oracle_net;
using namespace std::chrono_literals;
namespace fake = oracle_fake;
namespace fs = std::filesystem;

namespace {

// A CA and a server certificate for localhost and 127.0.0.1, made once.
struct Pki {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // files. The destructor removes the whole tree, including what the tests add below it.
    fs::path dir;
    Pki() {
        dir = fs::temp_directory_path() / ("oracle-tls-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // These names go into the server certificate through -extfile. LoginOverTls connects once
        // by name and once by address, so it needs both the DNS and the IP entry.
        std::ofstream(dir / "san.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        std::string d = dir.string();
        // Four openssl runs joined by &&, so the first failure stops the rest and gives the
        // non-zero status checked below. They make a self-signed CA, a server key with its
        // request, the certificate signed by that CA, and an encrypted copy of the server key that
        // the wallet test uses.
        std::string cmd =
            "cd " + d + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
            "-subj /CN=TestCA -keyout ca.key -out ca.pem 2>/dev/null && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost "
            "-keyout srv.key -out srv.csr 2>/dev/null && "
            "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out srv.pem "
            "-extfile san.cnf 2>/dev/null && "
            "openssl pkcs8 -topk8 -in srv.key -passout pass:secret -out enc.key 2>/dev/null";
        // A throw here leaves the static in pki() unconstructed, so the next call to pki() runs
        // this constructor again.
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificates");
    }
    // The error_code overload reports a failed removal instead of throwing, which a destructor
    // must not do.
    ~Pki() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string at(const char* name) const { return (dir / name).string(); }
};

// The function static is built on first use and destroyed at program exit, so tests that need no
// certificates don't pay for openssl, and paths from at() stay good for the whole run.
Pki& pki() {
    static Pki p;
    return p;
}

// The stream isn't checked, so a file that can't be opened reads as an empty string.
std::string read(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Connects and reduces the outcome to success or an error, dropping the connection on return. A
// connection that isn't Ready counts as an error too. The config is taken by value so that it
// lives in the coroutine's own frame.
asio::awaitable<Result<void>> open(Config config) {
    auto c = co_await Connection::connect_with_config(std::move(config));
    if (!c) co_return std::unexpected(c.error());
    if (c->inner->inner.state != ConnectionState::Ready) co_return std::unexpected(Error::Internal{"not ready"});
    co_return Result<void>{};
}

// After the accept step the remaining reads pass true, which selects packets with the four-byte
// length. The lambdas hold their own shared pointer, so the server outlives the caller's copy
// while the peer still runs the script.
std::vector<fake::Step> login(std::shared_ptr<fake_o5logon::Server> s) {
    return {fake::ReadPacket{}, fake::Send{fake::accept(318)}, fake::ReadPacket{true}, fake::Send{fake::protocol_reply()},
            fake::ReadPacket{true}, fake::Send{fake::data_types_reply()},
            fake::Respond{[s](const fake::Bytes& p) { return s->phase_one(p); }, true},
            fake::Respond{[s](const fake::Bytes& p) { return s->phase_two(p); }, true}};
}

class Tcps : public ::testing::Test {
protected:
    rt::Runtime rt;
    // Keeps two kinds of failure apart: an error from the runtime itself is thrown, while a failed
    // connect or login comes back as the Result for the test to inspect.
    Result<void> run(std::uint16_t port, TlsConfig tls, std::string host = "localhost") {
        auto c = Config::make(std::move(host), port, "FREEPDB1", "scott", "tiger").tls_config(std::move(tls));
        c.connect_timeout = 2min;
        auto r = rt::block_on(rt, open(std::move(c)));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    fake::TlsServer server_tls() { return {pki().at("srv.pem"), pki().at("srv.key")}; }
};

}  // namespace

TEST_F(Tcps, LoginOverTls) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
        // The script covers a single login, so each host gets a new server and a new peer.
        auto server = std::make_shared<fake_o5logon::Server>();
        server->password = "tiger";
        fake::Peer peer(login(server), server_tls());
        auto r = run(peer.port(), TlsConfig{}.with_ca_cert(pki().at("ca.pem")), host);
        ASSERT_TRUE(r) << host << ": " << r.error().to_string();
        // The Result shows only the client's side; this flag shows what the fake server made of
        // the password it received.
        EXPECT_TRUE(server->password_ok);
    }
}

TEST_F(Tcps, ServerNameAndTrustAreChecked) {
    {
        // The empty script has no packet to exchange, so the error expected below has to come from
        // setting up TLS and not from the login.
        fake::Peer peer({}, server_tls());
        TlsConfig t = TlsConfig{}.with_ca_cert(pki().at("ca.pem"));
        // The connection still goes to localhost. Only the name to be verified changes, and the
        // certificate doesn't carry this one.
        t.server_name = "db.example.com";
        auto r = run(peer.port(), t);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is<Error::Io>()) << r.error().to_string();
    }
    {
        // The system store does not know the test CA.
        fake::Peer peer({}, server_tls());
        auto r = run(peer.port(), TlsConfig{});
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is<Error::Io>()) << r.error().to_string();
    }
    {
        // A name that can't be used at all gives an Internal error, unlike the Io errors of the
        // two failed handshakes above.
        fake::Peer peer({}, server_tls());
        TlsConfig t = TlsConfig{}.with_ca_cert(pki().at("ca.pem"));
        t.server_name = "bad name!";
        EXPECT_EQ(run(peer.port(), t).error().to_string(), "internal error: Invalid server name for TLS: bad name!");
    }
}

TEST_F(Tcps, CertificateFilesAndWallets) {
    auto dir = pki().dir / "w";
    fs::create_directories(dir);
    std::string ca = read(pki().at("ca.pem"));

    // A damaged block is skipped; the good one is kept.
    std::ofstream(dir / "mixed.pem") << "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n" << ca;
    EXPECT_EQ(load_certs_from_file((dir / "mixed.pem").string())->size(), 1u);
    std::ofstream(dir / "none.pem") << "nothing here\n";
    EXPECT_EQ(load_certs_from_file((dir / "none.pem").string()).error().to_string(),
              "internal error: No certificates found in " + (dir / "none.pem").string());
    // rfind with position 0 tests for a prefix, which leaves the path and anything after it out of
    // the comparison.
    EXPECT_EQ(load_certs_from_file((dir / "missing.pem").string()).error().to_string().rfind(
                  "internal error: Failed to open cert file ", 0),
              0u);

    fs::create_directories(dir / "empty");
    EXPECT_EQ(load_certs_from_wallet((dir / "empty").string()).error().to_string(),
              "internal error: No wallet file found in " + (dir / "empty").string());
    fs::create_directories(dir / "sso");
    // The content is no real wallet; finding a file of this name is enough for the expected error.
    std::ofstream(dir / "sso" / "cwallet.sso") << "x";
    EXPECT_EQ(load_certs_from_wallet((dir / "sso").string()).error().to_string(),
              "feature not supported: Auto-login wallet (cwallet.sso) parsing not yet implemented");

    // A wallet of trust only; then one whose key is encrypted.
    fs::create_directories(dir / "trust");
    // The wallet holds a certificate and no key. The login below sets no CA file, so it can
    // succeed only if the wallet's CA is trusted.
    std::ofstream(dir / "trust" / "ewallet.pem") << ca;
    TlsConfig trust;
    trust.wallet_path = (dir / "trust").string();
    EXPECT_TRUE(trust.build_client_config());
    {
        auto server = std::make_shared<fake_o5logon::Server>();
        server->password = "tiger";
        fake::Peer peer(login(server), server_tls());
        auto r = run(peer.port(), trust);
        EXPECT_TRUE(r) << r.error().to_string();
    }
    fs::create_directories(dir / "enc");
    // Certificate, CA and encrypted key share one file, so building the config has to pick each
    // out. The same wallet is then tried with no password, a wrong one and the right one.
    std::ofstream(dir / "enc" / "ewallet.pem") << read(pki().at("srv.pem")) << ca << read(pki().at("enc.key"));
    TlsConfig enc;
    enc.wallet_path = (dir / "enc").string();
    // Reported now, not left to fail the login later.
    EXPECT_EQ(enc.build_client_config().error().to_string(),
              "internal error: The wallet's private key is encrypted and no wallet password is set");
    enc.wallet_password = "wrong";
    EXPECT_FALSE(enc.build_client_config());
    enc.wallet_password = "secret";
    // The streamed part is evaluated only when the expectation fails, so error() isn't called on a
    // good result.
    EXPECT_TRUE(enc.build_client_config()) << enc.build_client_config().error().to_string();
    // A CA file wins for trust while the wallet still gives the key.
    enc.ca_cert_path = (dir / "none.pem").string();
    // The wallet built with this password a moment ago, so the failure comes from none.pem, which
    // contains no certificate. It shows that the wallet's CA isn't used as a fallback.
    EXPECT_FALSE(enc.build_client_config());

    TlsConfig client;
    client.client_cert_path = pki().at("srv.pem");
    // This file is never created, so the certificate loads and the key is what fails.
    client.client_key_path = (dir / "nokey.pem").string();
    EXPECT_EQ(client.build_client_config().error().to_string().rfind("internal error: Failed to open key file ", 0), 0u);
    client.client_key_path = pki().at("srv.key");
    EXPECT_TRUE(client.build_client_config());

    EXPECT_TRUE(valid_server_name("db-1.example.com"));
    EXPECT_TRUE(valid_server_name("::1"));
    // Two dots in a row leave an empty label between them.
    EXPECT_FALSE(valid_server_name("a..b"));
    EXPECT_FALSE(valid_server_name(""));
}
