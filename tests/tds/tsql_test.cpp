// FreeTDS's tsql, a real TDS client, logs in to the fake server and reads
// its canned answers: the fake speaks the protocol as real servers do, not
// only as our client reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/fake_tds.h"
#include "tls_pki.h"

namespace {

// Feeds three batches to tsql through a shell pipe and returns its stdout and stderr merged. The
// arguments are pasted into the command line, so conf must be free of spaces and shell characters,
// and password of single quotes. The exit status is dropped, and a failed popen gives an empty
// string, which then fails the callers' searches for text.
std::string run_tsql(const std::string& conf, std::uint16_t port, const std::string& password = "Tsql-Pass-9") {
    // The doubled backslashes leave \n for printf to turn into newlines. Each "go" on a line of
    // its own sends a batch, hence the three batches counted below. The timeout ends a client that
    // hangs, which would otherwise block the read loop.
    std::string cmd = "printf 'select three\\ngo\\nselect error\\ngo\\nselect types\\ngo\\nexit\\n' | FREETDSCONF=" +
                      conf + " TDSVER=7.4 timeout 600 tsql -H 127.0.0.1 -p " + std::to_string(port) +
                      " -U sa -P '" + password + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

}  // namespace

TEST(Tsql, LogsInToTheFakeAndReadsItsAnswers) {
    if (std::system("command -v tsql >/dev/null 2>&1") != 0) GTEST_SKIP() << "tsql (freetds-bin) is not installed";
    struct Case {
        const char* encryption;  // freetds.conf's setting
        fake_tds::Enc server;
        bool login_tls, batch_tls;
    } cases[] = {
        {"off", fake_tds::Enc::NotSupported, false, false},
        {"request", fake_tds::Enc::Off, true, false},  // TLS for the login only
        {"require", fake_tds::Enc::Required, true, true},
    };
    // Each round has its own server and directory, so record 0 below belongs to this case's
    // connection.
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.encryption) + " against " + std::to_string(int(c.server)));
        tds_test::TempDirLite dir;
        std::ofstream(dir.at("freetds.conf")) << "[global]\n\ttds version = 7.4\n\tencryption = " << c.encryption << "\n";
        fake_tds::Options o;
        o.encryption = c.server;
        o.password = "Tsql-Pass-9";
        o.on_batch = fake_tds::canned_reply;
        o.cert_path = tds_test::pki().at("srv.pem");
        o.key_path = tds_test::pki().at("srv.key");
        fake_tds::Server server(o);
        std::string out = run_tsql(dir.at("freetds.conf"), server.port());
        // The literal after "Gr" is split in two because a hex escape takes in as many hex digits
        // as follow: without the split, the "e" would join \x9F.
        for (const char* want : {
                 "(1 row affected)", "(2 rows affected)", "(3 rows affected)",  // three results in one batch
                 "Msg 207 (severity 16, state 1) from fake Line 3:", "\"Invalid column name 'nope'.\"",
                 "(5 rows affected)",  // ROW and NBCROW rows
                 "1234567890123456789012345678.0123456789", "922337203685477.5807",
                 "\xC3\x86r\xC3\xB8 \xC3\xB1 \xE2\x82\xAC",  // code page 1252
                 "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC",  // a _UTF8 collation
                 "6F9619FF-8B86-D011-B42D-00C04FC964FF", "<a b=\"1\">\xC3\xBC\xF0\x9F\x98\x80</a>"})
            EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out.substr(0, 2000);
        ASSERT_TRUE(server.wait_closed(1));
        auto seen = server.seen().at(0);
        // The streamed part runs only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(seen.failures.empty()) << seen.failures.front();
        ASSERT_TRUE(seen.login);
        EXPECT_EQ(seen.login->user, "sa");
        EXPECT_EQ(seen.login->password, "Tsql-Pass-9");
        EXPECT_EQ(seen.login->tds_version, 0x74000004u);
        EXPECT_EQ(seen.handshakes, c.login_tls ? 1 : 0);
        EXPECT_EQ(seen.login_under_tls, c.login_tls);
        if (c.login_tls) EXPECT_EQ(seen.tls_version, "TLSv1.2");
        ASSERT_EQ(seen.batches.size(), 3u);
        // The last batch shows the state after login: with "request" the login went through TLS,
        // yet this batch must arrive in the clear.
        EXPECT_EQ(seen.batches.back().under_tls, c.batch_tls);
    }
}

TEST(Tsql, AWrongPasswordIsRefused) {
    if (std::system("command -v tsql >/dev/null 2>&1") != 0) GTEST_SKIP() << "tsql (freetds-bin) is not installed";
    tds_test::TempDirLite dir;
    std::ofstream(dir.at("freetds.conf")) << "[global]\n\ttds version = 7.4\n\tencryption = off\n";
    fake_tds::Options o;
    o.encryption = fake_tds::Enc::NotSupported;
    o.password = "Tsql-Pass-9";
    fake_tds::Server server(o);
    std::string out = run_tsql(dir.at("freetds.conf"), server.port(), "not-it");
    // The refusal must reach the user as the server's message; the next check shows that no
    // multi-row result came back.
    EXPECT_NE(out.find("Login failed for user 'sa'."), std::string::npos) << out;
    EXPECT_EQ(out.find("rows affected"), std::string::npos) << out;
}
