// Key files as the openssl tool writes them, the fingerprint and the JWT,
// each checked against the openssl tool itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "db/snowflake.h"
#include "db/snowflake_testing.h"
#include "net/http.h"
#include "rt/asio.h"
#include "support/peers.h"

namespace sf = db::snowflake;
namespace fs = std::filesystem;

namespace {

// Makes one RSA key with the openssl command line, then loads it through the Snowflake key code
// and compares fingerprints, error texts and signed tokens with what openssl reports. The suite
// setup writes the key files into a shared temporary folder before the first test, and the tests
// pick them by name. Shell commands go through a helper that returns standard output and records a
// test failure on a non-zero exit. A small base64url decoder opens the parts of a token. The last
// test sends the same key through a whole connect to the fake API.
std::string sh(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // pclose waits for the command to end, so its output is drained first. For a pipeline the
    // status is that of the last command only.
    int rc = ::pclose(p);
    if (rc != 0) ADD_FAILURE() << "command failed: " << cmd;
    return out;
}

// Maps the URL alphabet to the plain one, pads to a multiple of four, then gathers six bits per
// character. "TWE" gives 19, 22, 4: after W val is 1238 and bits is 4, so 1238 >> 4 = 77 is 'M';
// after E the next byte is 97, 'a'.
std::string from_base64url(std::string s) {
    for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (s.size() % 4) s += '=';
    static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // bits is the number of unread bits minus eight, so zero or more means a whole byte is waiting
    // and is also the shift that reaches it.
    int val = 0, bits = -8;
    for (char c : s) {
        if (c == '=') break;
        val = (val << 6) + static_cast<int>(abc.find(c));
        bits += 6;
        if (bits >= 0) {
            // val is not cleared between bytes, so the mask drops the bits of earlier characters.
            out.push_back(static_cast<char>((val >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

// One RSA key in every file form, made once for the suite.
class SnowflakeKeys : public ::testing::Test {
protected:
    static inline fs::path dir;
    static void SetUpTestSuite() {
        dir = peers::temp_dir();
        const std::string d = dir.string();
        // The other RSA files are derived from this one, so it has to be made first. The redirect
        // hides the progress marks of key generation.
        sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + d + "/k8.pem 2>/dev/null");
        sh("openssl pkey -in " + d + "/k8.pem -traditional -out " + d + "/k1.pem");
        // This file and the scrypt one share a passphrase but derive the cipher key differently,
        // so each takes its own path through decryption.
        sh("openssl pkcs8 -topk8 -in " + d + "/k8.pem -v2 aes-256-cbc -v2prf hmacWithSHA256 -passout pass:s3cret -out " +
           d + "/pbkdf2.pem");
        sh("openssl pkcs8 -topk8 -in " + d + "/k8.pem -scrypt -passout pass:s3cret -out " + d + "/scrypt.pem");
        sh("openssl pkey -in " + d + "/k8.pem -outform DER -out " + d + "/k8.der");
        sh("openssl pkey -in " + d + "/k8.pem -pubout -out " + d + "/pub.pem");
        sh("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + d + "/ec.pem 2>/dev/null");
    }
    static std::string path(std::string_view name) { return (dir / name).string(); }
};

TEST_F(SnowflakeKeys, EveryFileFormLoadsTheSameKey) {
    // The expected fingerprint is the SHA-256 of the public key in DER form, in base64. The base64
    // tool ends its output with a newline, which is cut off before comparing.
    const std::string expected = sh("openssl pkey -in " + path("k8.pem") +
                                    " -pubout -outform DER | openssl dgst -sha256 -binary | base64");
    ASSERT_FALSE(expected.empty());
    struct Case {
        std::string_view file, passphrase;
    } cases[] = {{"k1.pem", ""}, {"k8.pem", ""}, {"pbkdf2.pem", "s3cret"}, {"scrypt.pem", "s3cret"}};
    for (const auto& c : cases) {
        auto key = sf::read_private_key(path(c.file), c.passphrase);
        ASSERT_TRUE(key) << c.file << ": " << key.error();
        auto fp = sf::public_key_fingerprint(*key);
        ASSERT_TRUE(fp) << fp.error();
        EXPECT_EQ(*fp, "SHA256:" + expected.substr(0, expected.find('\n'))) << c.file;
    }
}

TEST_F(SnowflakeKeys, ErrorTexts) {
    auto missing = sf::read_private_key(path("nope.pem"), "");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Could not read the private key " + path("nope.pem") + ": ")) << missing.error();

    auto der = sf::read_private_key(path("k8.der"), "");  // binary: not PEM text
    ASSERT_FALSE(der);
    EXPECT_TRUE(der.error().starts_with("Could not read the private key ")) << der.error();

    // An encrypted file with an empty passphrase asks for one instead of reporting a failed
    // decryption.
    auto no_pass = sf::read_private_key(path("scrypt.pem"), "");
    ASSERT_FALSE(no_pass);
    EXPECT_EQ(no_pass.error(), "The private key is encrypted: enter its passphrase.");

    for (auto file : {"pbkdf2.pem", "scrypt.pem"}) {
        auto wrong = sf::read_private_key(path(file), "wrong");
        ASSERT_FALSE(wrong);
        EXPECT_TRUE(wrong.error().starts_with("Could not decrypt the private key: ")) << wrong.error();
        // A longer text than the prefix proves that a reason follows it.
        EXPECT_GT(wrong.error().size(), std::string_view("Could not decrypt the private key: ").size());
    }

    // This file and the public key are proper PEM text but hold no RSA private key, so they fail
    // later than the DER file and with another prefix.
    auto ec = sf::read_private_key(path("ec.pem"), "");
    ASSERT_FALSE(ec);
    EXPECT_TRUE(ec.error().starts_with("Invalid private key: ")) << ec.error();

    auto pub = sf::read_private_key(path("pub.pem"), "");
    ASSERT_FALSE(pub);
    EXPECT_TRUE(pub.error().starts_with("Invalid private key: ")) << pub.error();
}

TEST_F(SnowflakeKeys, JwtVerifiesWithTheOpensslTool) {
    auto key = sf::read_private_key(path("k8.pem"), "");
    ASSERT_TRUE(key);
    // The issue time is passed in, so the claims can be compared as text: 1700000000 + 3600 =
    // 1700003600.
    auto jwt = sf::make_jwt(*key, "ACCT.USER.SHA256:abc", "ACCT.USER", 1700000000);
    ASSERT_TRUE(jwt) << jwt.error();
    // The signature covers the header and claims with the dot between them, so the signed input is
    // everything before the last dot.
    const auto dot2 = jwt->rfind('.');
    const std::string input = jwt->substr(0, dot2);
    const auto dot1 = input.find('.');
    EXPECT_EQ(from_base64url(input.substr(0, dot1)), R"({"alg":"RS256","typ":"JWT"})");
    EXPECT_EQ(from_base64url(input.substr(dot1 + 1)),
              R"({"iss":"ACCT.USER.SHA256:abc","sub":"ACCT.USER","iat":1700000000,"exp":1700003600})");
    EXPECT_EQ(jwt->find('='), std::string::npos);
    // Each temporary stream closes at the end of its statement, so both files are complete before
    // openssl reads them.
    std::ofstream(dir / "input.txt", std::ios::binary) << input;
    std::ofstream(dir / "sig.bin", std::ios::binary) << from_base64url(jwt->substr(dot2 + 1));
    EXPECT_EQ(sh("openssl dgst -sha256 -verify " + path("pub.pem") + " -signature " + path("sig.bin") + " " +
                 path("input.txt")),
              "Verified OK\n");
}

TEST_F(SnowflakeKeys, TokenIsReusedUntilItsRenewalAge) {
    auto key = sf::read_private_key(path("k1.pem"), "");
    ASSERT_TRUE(key);
    sf::Inner in;
    in.base = "https://acct.example";
    in.auth = sf::KeyPairAuth{"ACCT.U.fp", "ACCT.U", *key};
    std::uint64_t now = 1000;
    // The test moves this clock by hand. A token made at 1000 is still reused at age 3299 and
    // replaced at 3300; the new one then counts its age from 4300.
    in.timing.now = [&] { return now; };
    auto token = [&] {
        auto r = in.request("GET", "/x");
        EXPECT_TRUE(r);
        EXPECT_EQ(r->url, "https://acct.example/x");
        EXPECT_EQ(r->headers.at(1).value, "KEYPAIR_JWT");
        EXPECT_TRUE(r->headers.at(0).sensitive);
        return r->headers.at(0).value;
    };
    const std::string first = token();
    // A JSON object that opens with a brace and a quote starts with "ey" in base64url.
    EXPECT_TRUE(first.starts_with("Bearer ey"));
    now = 1000 + 3299;
    EXPECT_EQ(token(), first);
    now = 1000 + 3300;
    const std::string renewed = token();
    EXPECT_NE(renewed, first);
    now = 1000 + 3300 + 3299;
    EXPECT_EQ(token(), renewed);
}

}  // namespace

namespace {

// Key-pair sign-in end to end: the probe carries a JWT whose issuer names
// the account part, the user and the key's fingerprint.
TEST_F(SnowflakeKeys, KeyPairSignInSendsTheJwt) {
    rt::Runtime runtime;
    fake::SqlApi api;
    api.script({sftest::one_row()});
    auto cfg = sftest::record(api);
    cfg.snowflake_auth = config::SnowflakeAuth::KeyPair;
    cfg.private_key_path = path("scrypt.pem");
    cfg.password = "s3cret";  // the passphrase, used as given
    auto s = rt::block_on(runtime, sf::connect(cfg, "db"));
    ASSERT_TRUE(s && *s) << (s && !*s ? s->error().message : "");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("x-snowflake-authorization-token-type"), "KEYPAIR_JWT");
    const std::string auth = reqs[0].header("authorization");
    ASSERT_TRUE(auth.starts_with("Bearer "));
    const std::string jwt = auth.substr(7);
    const auto dot1 = jwt.find('.'), dot2 = jwt.rfind('.');
    auto claims = nlohmann::json::parse(from_base64url(jwt.substr(dot1 + 1, dot2 - dot1 - 1)));
    // The plain file holds the same key as the scrypt file used to connect, so it gives the
    // fingerprint the issuer must end with.
    auto key = sf::read_private_key(path("k8.pem"), "");
    ASSERT_TRUE(key);
    // The account of a loopback address is "127.0.0.1:<port>"; its part before the first dot is the account part.
    EXPECT_EQ(claims["iss"], "127.SOMEONE." + sf::public_key_fingerprint(*key).value());
    EXPECT_EQ(claims["sub"], "127.SOMEONE");
    EXPECT_EQ(claims["exp"].get<std::uint64_t>(), claims["iat"].get<std::uint64_t>() + 3600);

    cfg.password = "";
    auto locked = rt::block_on(runtime, sf::connect(cfg, "db"));
    ASSERT_TRUE(locked);
    ASSERT_FALSE(*locked);
    EXPECT_EQ(locked->error().message, "The private key is encrypted: enter its passphrase.");
    // The count is still one, so the locked key stopped the second connect before it sent a
    // request.
    EXPECT_EQ(api.requests().size(), 1u);
}

}  // namespace
