// Opening Oracle sessions: the service name, the wire client's settings
// from the saved connection (alias, SID, time limit, TCPS, the certificate
// name behind a tunnel), and the cancel's checks before it sends anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config.h"
#include "db/oracle.h"
#include "rt/asio.h"
#include "support/oracle_fake.h"
#include "support/peers.h"
#include "tds/tls_pki.h"

using namespace db;
using namespace std::chrono_literals;

namespace {

// Baseline that the tests change on a copy of their own. The blanks around user and password
// matter: AddressUserTimeLimit expects the user trimmed to "scott" and the password kept as "
// tiger ", and without them it could not tell the two treatments apart.
config::ConnectionConfig saved() {
    config::ConnectionConfig c;
    c.driver = config::Driver::Oracle;
    c.host = "db.example.com";
    c.port = 1521;
    c.user = "  scott ";
    c.password = " tiger ";
    c.database = "ORCLPDB";
    c.ssl_mode = config::SslMode::Disable;
    return c;
}

class OracleOpen : public ::testing::Test {
protected:
    rt::Runtime rt;
    // Two results are nested here. A failure of the runtime itself throws, since gtest's ASSERT
    // macros can't be used in a function that returns a value; the inner result goes back to the
    // test, so a refused configuration can be examined there.
    std::expected<oracle_net::Config, DbError> wire(const config::ConnectionConfig& c, std::string service = "SVC") {
        auto r = rt::block_on(rt, oracle::wire_config(c, std::move(service)));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
};

}  // namespace

// The override wins and is taken as given, blanks included: " SALES " stays " SALES ". The saved
// database is trimmed instead, and when nothing is left of it the default FREEPDB1 applies, so
// three blanks and an empty name end alike.
TEST(OracleServiceName, OverrideThenDatabaseThenDefault) {
    struct Case {
        const char* database;
        const char* override_name;
        const char* want;
    } cases[] = {
        {"ORCLPDB", " SALES ", " SALES "},
        {"  ORCLPDB  ", "", "ORCLPDB"},
        {"   ", "", "FREEPDB1"},
        {"", "", "FREEPDB1"},
    };
    for (const auto& k : cases) {
        auto c = saved();
        c.database = k.database;
        EXPECT_EQ(oracle::service_name(c, k.override_name), k.want) << "'" << k.database << "' '" << k.override_name << "'";
    }
}

TEST_F(OracleOpen, AddressUserTimeLimit) {
    auto c = saved();
    // Zero does not mean unlimited: both 0 and 1 give one second, and 30 gives 30.
    struct Case {
        std::uint64_t secs;
        std::chrono::nanoseconds want;
    } cases[] = {{0, 1s}, {1, 1s}, {30, 30s}};
    for (const auto& k : cases) {
        c.connect_timeout_secs = k.secs;
        auto cfg = wire(c);
        ASSERT_TRUE(cfg) << cfg.error().message;
        EXPECT_EQ(cfg->connect_timeout, k.want) << k.secs;
        EXPECT_EQ(cfg->host, "db.example.com");
        EXPECT_EQ(cfg->port, 1521);
        EXPECT_EQ(cfg->username, "scott");
        EXPECT_EQ(cfg->password, " tiger ");  // used as held
        ASSERT_TRUE(std::holds_alternative<oracle_net::ServiceName>(cfg->service));
        EXPECT_EQ(std::get<oracle_net::ServiceName>(cfg->service).name, "SVC");
    }
}

TEST_F(OracleOpen, TcpsBySslMode) {
    using config::SslMode;
    // Prefer counts as plain here, the same as Disable; TCPS starts at Require.
    struct Case {
        SslMode mode;
        bool tls;
    } cases[] = {{SslMode::Disable, false},
                 {SslMode::Prefer, false},
                 {SslMode::Require, true},
                 {SslMode::VerifyCa, true},
                 {SslMode::VerifyFull, true}};
    for (const auto& k : cases) {
        auto c = saved();
        c.ssl_mode = k.mode;
        auto cfg = wire(c);
        ASSERT_TRUE(cfg);
        EXPECT_EQ(cfg->use_tls, k.tls) << config::to_string(k.mode);
        if (!k.tls) continue;
        ASSERT_TRUE(cfg->tls);
        EXPECT_FALSE(cfg->tls->ca_cert_path);  // Require needs no root certificate
        // No name override without a tunnel: the host dialled is already the one the certificate
        // should name.
        EXPECT_FALSE(cfg->tls->server_name);
    }
    auto c = saved();
    c.ssl_mode = SslMode::VerifyFull;
    c.ssl_root_cert = "  /etc/ca.pem ";
    auto cfg = wire(c);
    ASSERT_TRUE(cfg && cfg->tls);
    EXPECT_EQ(cfg->tls->ca_cert_path, "/etc/ca.pem");
}

TEST_F(OracleOpen, TunnelDialsLocallyButChecksTheConfiguredHost) {
    auto c = saved();
    c.ssl_mode = config::SslMode::VerifyFull;
    c.tunnel_port = 40001;
    // Only the address moves to the tunnel's local end; the name for the certificate check stays
    // the saved host. The test starts no listener on 40001, as the settings come back without a
    // connection.
    auto cfg = wire(c);
    ASSERT_TRUE(cfg && cfg->tls);
    EXPECT_EQ(cfg->host, "127.0.0.1");
    EXPECT_EQ(cfg->port, 40001);
    EXPECT_EQ(cfg->tls->server_name, "db.example.com");
}

TEST_F(OracleOpen, TnsAlias) {
    peers::TempDir dir;
    auto file = dir.path() / "tnsnames.ora";
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before wire() reads it.
    std::ofstream(file) << "SALES = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = sales.example.com)(PORT = 1600))"
                           "(CONNECT_DATA = (SERVICE_NAME = sales.svc)))\n"
                           "OLD = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = old.example.com)(PORT = 1521))"
                           "(CONNECT_DATA = (SID = ORCL)))\n"
                           "SAFE = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCPS)(HOST = safe.example.com)(PORT = 2484))"
                           "(CONNECT_DATA = (SERVICE_NAME = safe.svc)))\n";
    auto c = saved();
    c.oracle_tns_file = file.string();

    // The blanks are dropped before the lookup, and host, port and service all come from the
    // entry: the "ignored" argument and the saved address lose.
    c.oracle_tns_alias = " SALES ";
    auto cfg = wire(c, "ignored");
    ASSERT_TRUE(cfg) << cfg.error().message;
    EXPECT_EQ(cfg->host, "sales.example.com");
    EXPECT_EQ(cfg->port, 1600);
    EXPECT_EQ(std::get<oracle_net::ServiceName>(cfg->service).name, "sales.svc");
    EXPECT_FALSE(cfg->use_tls);

    c.oracle_tns_alias = "OLD";
    cfg = wire(c, "ignored");
    ASSERT_TRUE(cfg);
    ASSERT_TRUE(std::holds_alternative<oracle_net::Sid>(cfg->service));
    EXPECT_EQ(std::get<oracle_net::Sid>(cfg->service).sid, "ORCL");
    EXPECT_NE(cfg->build_connect_string()->find("(SID=ORCL)"), std::string::npos) << *cfg->build_connect_string();

    c.oracle_tns_alias = "SAFE";
    cfg = wire(c);
    ASSERT_TRUE(cfg);
    EXPECT_TRUE(cfg->use_tls);  // the alias's protocol, whatever ssl_mode says

    // An unknown alias is an error that names it; there is no fall-back to the saved host.
    c.oracle_tns_alias = "NOPE";
    cfg = wire(c);
    ASSERT_FALSE(cfg);
    EXPECT_EQ(cfg.error().kind, DbErrorKind::Other);
    EXPECT_NE(cfg.error().message.find("NOPE"), std::string::npos) << cfg.error().message;
}

TEST_F(OracleOpen, AliasWithTunnelIsRefused) {
    auto c = saved();
    c.oracle_tns_alias = "SALES";
    // The file does not exist, so getting the tunnel message rather than a file error shows that
    // the combination is refused without needing the file.
    c.oracle_tns_file = "/nonexistent/tnsnames.ora";
    for (int way = 0; way < 2; ++way) {
        // Either sign of a tunnel is enough: SSH enabled with no local port set, or a local port
        // with the SSH switch left alone.
        auto t = c;
        if (way == 0) t.ssh.enabled = true;
        else t.tunnel_port = 40001;
        auto cfg = wire(t);
        ASSERT_FALSE(cfg);
        EXPECT_EQ(cfg.error().message,
                  "An SSH tunnel can't be used with a tnsnames.ora alias: enter the host, port and service");
        auto s = rt::block_on(rt, oracle::connect(t, ""));
        ASSERT_TRUE(s);
        ASSERT_FALSE(*s);
        EXPECT_EQ(s->error().message, cfg.error().message);
    }
}

TEST_F(OracleOpen, CancelRefusesAnUnknownSessionIdBeforeSending) {
    // Port 1 on loopback: nothing would answer if the cancel tried.
    for (const char* id : {"", "-42", "4294967296", "4 2", " 42", "x", "+"}) {
        auto c = saved();
        c.host = "127.0.0.1";
        c.port = 1;
        // The handle owns its configuration through the unique_ptr, hence a fresh copy per id.
        // 4294967296 is 2^32, one more than 32 bits hold. A dial would bring a connection error
        // instead of the message expected below.
        oracle::OraCancel handle("SVC", id, std::make_unique<config::ConnectionConfig>(c));
        auto r = rt::block_on(rt, oracle::cancel(handle));
        ASSERT_TRUE(r);
        ASSERT_FALSE(*r) << id;
        EXPECT_EQ(r->error(), "this session's id is unknown") << "'" << id << "'";
    }
}

// Through a tunnel the socket reaches 127.0.0.1, which the test certificate
// names too: only checking the configured host tells the two apart.
TEST_F(OracleOpen, TcpsThroughTunnelChecksTheConfiguredHost) {
    struct Case {
        const char* host;
        bool tls_accepted;
    } cases[] = {{"db.example.com", false}, {"localhost", true}};
    for (const auto& k : cases) {
        // The listener drops the connection after the CONNECT packet, so a
        // passed certificate check ends in a closed connection instead.
        oracle_fake::Peer peer({oracle_fake::ReadPacket{}, oracle_fake::Close{}},
                               oracle_fake::TlsServer{tds_test::pki().at("srv.pem"), tds_test::pki().at("srv.key")});
        auto c = saved();
        c.host = k.host;
        // The fake server plays the tunnel's local end, so the socket goes to loopback while
        // c.host supplies the name to check.
        c.tunnel_port = peer.port();
        c.ssl_mode = config::SslMode::VerifyFull;
        c.ssl_root_cert = tds_test::pki().at("ca.pem");
        auto r = rt::block_on(rt, oracle::open(c, "SVC"));
        ASSERT_TRUE(r);
        // Both cases fail to open, so the outcome alone proves nothing; the error text tells a
        // refused certificate from a connection closed later. The words searched for are
        // OpenSSL's.
        ASSERT_FALSE(*r) << k.host;
        bool cert_refused = r->error().message.find("certificate verify failed") != std::string::npos;
        EXPECT_EQ(cert_refused, !k.tls_accepted) << k.host << ": " << r->error().message;
    }
}
