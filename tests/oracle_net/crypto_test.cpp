// The login's primitives against published test vectors.
#include <gtest/gtest.h>

#include "oracle_net/crypto.h"

using namespace oracle_net;
using namespace oracle_net::crypto;

namespace {

Buf bytes(std::string_view s) { return Buf(s.begin(), s.end()); }
Buf hex(std::string_view s) { return hex_decode(s).value(); }
std::string lower_hex(const Buf& b) {
    std::string s = hex_upper(b);
    for (char& c : s) c = static_cast<char>(std::tolower(c));
    return s;
}

}  // namespace

TEST(Crypto, DigestsAndPbkdf2) {
    EXPECT_EQ(lower_hex(sha1(bytes("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(lower_hex(md5(bytes("abc"))), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(lower_hex(sha512(bytes("abc"))),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
              "454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(lower_hex(pbkdf2_derive(bytes("password"), bytes("salt"), 1, 64)),
              "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252c02d470a285a0501bad999bfe943c08f"
              "050235d7d68b1da55e63f73b60a57fce");
    EXPECT_EQ(lower_hex(pbkdf2_derive(bytes("password"), bytes("salt"), 2, 64)),
              "e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53cf76cab2868a39b9f7840edce4fef5a82"
              "be67335c77a6068e04112754f27ccf4e");
    // 0 iterations act as 1.
    EXPECT_EQ(pbkdf2_derive(bytes("password"), bytes("salt"), 0, 64), pbkdf2_derive(bytes("password"), bytes("salt"), 1, 64));
    Buf h11 = generate_11g_password_hash(bytes("ab"), bytes("c"));
    Buf want = sha1(bytes("abc"));
    want.insert(want.end(), 4, 0);
    EXPECT_EQ(h11, want);
    EXPECT_EQ(generate_12c_password_hash(bytes("pw"), bytes("salt"), 2).size(), 32u);
}

TEST(Crypto, AesCbc) {
    // FIPS-197 vectors; with the zero IV the first CBC block is the plain cipher.
    Buf plain = hex("00112233445566778899AABBCCDDEEFF");
    Buf k192 = hex("000102030405060708090A0B0C0D0E0F1011121314151617");
    Buf k256 = hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    auto c192 = encrypt_cbc_192(k192, plain).value();
    ASSERT_EQ(c192.size(), 32u);
    EXPECT_EQ(hex_upper(Buf(c192.begin(), c192.begin() + 16)), "DDA97CA4864CDFE06EAF70A0EC0D7191");
    auto c256 = encrypt_cbc_256_internal(k256, plain, true).value();
    EXPECT_EQ(hex_upper(Buf(c256.begin(), c256.begin() + 16)), "8EA2B7CA516745BFEAFC49904B496089");
    // Padding stays on after decryption: 16 bytes of value 16.
    auto back = decrypt_cbc_256(k256, c256).value();
    EXPECT_EQ(Buf(back.begin(), back.begin() + 16), plain);
    EXPECT_EQ(Buf(back.begin() + 16, back.end()), Buf(16, 16));
    EXPECT_EQ(encrypt_cbc_192(k192, Buf(20, 1))->size(), 32u);
    EXPECT_EQ(decrypt_cbc_192(k192, encrypt_cbc_192(k192, Buf(20, 1)).value())->size(), 32u);

    EXPECT_EQ(decrypt_cbc_256(k256, Buf(20, 0)).error().to_string(),
              "protocol error: Ciphertext length must be a multiple of 16 bytes, got 20");
    EXPECT_EQ(encrypt_cbc_192(k256, plain).error().to_string(), "protocol error: AES-192 key must be 24 bytes, got 32");
    EXPECT_EQ(decrypt_cbc_256(k192, plain).error().to_string(), "protocol error: AES-256 key must be 32 bytes, got 24");
}

TEST(Crypto, ComboKeysAndHex) {
    Buf server(48, 0x11), client(48, 0x22);
    EXPECT_EQ(generate_11g_combo_key(server, client)->size(), 24u);
    Buf x(24, 0x33);
    Buf want = md5(Buf(16, 0x33));
    Buf tail = md5(Buf(8, 0x33));
    want.insert(want.end(), tail.begin(), tail.begin() + 8);
    EXPECT_EQ(generate_11g_combo_key(server, client).value(), want);
    Buf c12(32, 0), s12(32, 0);
    c12[0] = 0x0A;
    c12[1] = 0xFF;
    std::string p = "0AFF" + std::string(60, '0') + std::string(64, '0');
    EXPECT_EQ(generate_12c_combo_key(s12, c12, bytes("salt"), 3).value(), pbkdf2_derive(bytes(p), bytes("salt"), 3, 32));
    // Short key parts fail the login instead of reading past them.
    EXPECT_TRUE(generate_11g_combo_key(Buf(39, 0), client).error().is<Error::AuthenticationFailed>());
    EXPECT_TRUE(generate_12c_combo_key(s12, Buf(31, 0), bytes("s"), 1).error().is<Error::AuthenticationFailed>());

    EXPECT_EQ(generate_session_key_part(32)->size(), 32u);
    EXPECT_NE(generate_session_key_part(32).value(), generate_session_key_part(32).value());
    EXPECT_EQ(hex_decode("0aFf").value(), (Buf{0x0A, 0xFF}));
    EXPECT_FALSE(hex_decode("ABC"));
    EXPECT_FALSE(hex_decode("ZZ"));
}
