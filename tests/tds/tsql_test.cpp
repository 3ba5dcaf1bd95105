// FreeTDS's tsql, a real TDS client, logs in to the fake server and runs
// "select 1": the fake speaks the protocol as real servers do, not only as
// our client reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/fake_tds.h"
#include "tls_pki.h"

namespace {

std::string run_tsql(const std::string& conf, std::uint16_t port) {
    std::string cmd = "printf 'select 1\\ngo\\nexit\\n' | FREETDSCONF=" + conf +
                      " TDSVER=7.4 timeout 20 tsql -H 127.0.0.1 -p " + std::to_string(port) +
                      " -U sa -P 'Tsql-Pass-9' 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

}  // namespace

TEST(Tsql, LogsInToTheFakeAndSelectsOne) {
    if (std::system("command -v tsql >/dev/null 2>&1") != 0) GTEST_SKIP() << "tsql (freetds-bin) is not installed";
    struct Case {
        const char* encryption;  // freetds.conf's setting
        fake_tds::Enc server;
        bool tls;
    } cases[] = {
        {"off", fake_tds::Enc::NotSupported, false},
        {"require", fake_tds::Enc::Required, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.encryption);
        tds_test::TempDirLite dir;
        std::ofstream(dir.at("freetds.conf")) << "[global]\n\ttds version = 7.4\n\tencryption = " << c.encryption << "\n";
        fake_tds::Options o;
        o.encryption = c.server;
        o.cert_path = tds_test::pki().at("srv.pem");
        o.key_path = tds_test::pki().at("srv.key");
        // FreeTDS 1.3 sends its last TLS 1.3 flight unframed, which no
        // SQL Server of the 7.x protocol meets: they speak TLS 1.2 there.
        o.max_tls = 12;
        fake_tds::Server server(o);
        std::string out = run_tsql(dir.at("freetds.conf"), server.port());
        EXPECT_NE(out.find("\n1\n"), std::string::npos) << out;
        EXPECT_NE(out.find("(1 row affected)"), std::string::npos) << out;
        ASSERT_TRUE(server.wait_closed(1));
        auto seen = server.seen().at(0);
        EXPECT_TRUE(seen.failures.empty()) << seen.failures.front();
        ASSERT_TRUE(seen.login);
        EXPECT_EQ(seen.login->user, "sa");
        EXPECT_EQ(seen.login->password, "Tsql-Pass-9");
        EXPECT_EQ(seen.login->tds_version, 0x74000004u);
        EXPECT_EQ(seen.handshakes, c.tls ? 1 : 0);
        EXPECT_EQ(seen.login_under_tls, c.tls);
        ASSERT_FALSE(seen.batches.empty());
        EXPECT_NE(seen.batches.back().sql.find("select 1"), std::string::npos);
    }
}
