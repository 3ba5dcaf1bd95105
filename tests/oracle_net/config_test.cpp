// Connection settings and the connect descriptor.
#include <gtest/gtest.h>

#include "oracle_net/config.h"

using namespace oracle_net;

TEST(OracleConfig, Defaults) {
    auto c = Config::make("db1", 1521, "ORCLPDB1", "scott", "tiger");
    EXPECT_EQ(c.statement_cache_size, 20u);
    EXPECT_EQ(c.sdu, 8192u);
    EXPECT_EQ(c.charset_id, 873);
    EXPECT_EQ(c.ncharset_id, 2000);
    EXPECT_EQ(c.connect_timeout, std::chrono::seconds(10));
    EXPECT_FALSE(c.tls);
    EXPECT_FALSE(c.use_tls);
    EXPECT_EQ(c.socket_addr(), "db1:1521");

    auto t = std::move(c).tls_config(TlsConfig{}.with_ca_cert("/a.pem"));
    t = std::move(t).tls_config(TlsConfig{}.with_ca_cert("/b.pem"));
    EXPECT_TRUE(t.use_tls);
    EXPECT_EQ(t.tls->ca_cert_path, "/b.pem");
}

TEST(OracleConfig, Descriptors) {
    struct Case {
        Config c;
        const char* want;
    };
    std::vector<Case> cases = {
        {Config::make("db1", 1521, "ORCLPDB1", "u", "p"),
         "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db1)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=ORCLPDB1)))"},
        {Config::with_sid("db1", 2484, "ORCL", "u", "p").tls_config({}),
         "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCPS)(HOST=db1)(PORT=2484))(CONNECT_DATA=(SID=ORCL)))"},
        {Config::make("db1", 1521, "", "u", "p"),
         "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db1)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=)))"},
        {Config::make("db-1.example.com", 1, "pdb.example.com", "u", "p"),
         "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db-1.example.com)(PORT=1))"
         "(CONNECT_DATA=(SERVICE_NAME=pdb.example.com)))"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.c.build_connect_string().value(), c.want);
}

// Values that would add or end descriptor elements are refused, naming the
// field, before anything is sent.
TEST(OracleConfig, RefusedValues) {
    struct Case {
        Config c;
        const char* field;
    };
    std::vector<Case> cases = {
        {Config::make("db1)(HOST=evil", 1521, "S", "u", "p"), "host"},
        {Config::make("db1", 1521, "S))(CONNECT_DATA=(SID=X", "u", "p"), "service name"},
        {Config::make("db1", 1521, "a=b", "u", "p"), "service name"},
        {Config::make("db1", 1521, "S\"", "u", "p"), "service name"},
        {Config::make("db1", 1521, "S'", "u", "p"), "service name"},
        {Config::make("db\n1", 1521, "S", "u", "p"), "host"},
        {Config::with_sid("db1", 1521, "OR(CL", "u", "p"), "SID"},
        {Config::with_sid("db1", 1521, std::string("OR\0CL", 5), "u", "p"), "SID"},
        {Config::make("db1", 0, "S", "u", "p"), "port"},
    };
    for (const auto& c : cases) {
        auto r = c.c.build_connect_string();
        ASSERT_FALSE(r) << c.field;
        EXPECT_TRUE(r.error().is<Error::InvalidConnectionString>());
        EXPECT_NE(r.error().to_string().find(std::string("the ") + c.field + " must not"), std::string::npos)
            << r.error().to_string();
    }
}
