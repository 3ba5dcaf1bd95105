// Fake O5LOGON server: verifier, session key, password check and proof.
#include "o5logon_server.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "oracle_net/buffer.h"
#include "support/oracle_fake.h"
#include "support/oracle_ttc.h"

namespace fake_o5logon {

namespace {

Bytes rnd(std::size_t n) {
    Bytes b(n);
    RAND_bytes(b.data(), static_cast<int>(n));
    return b;
}

std::string hex(const Bytes& b) {
    static const char* k = "0123456789ABCDEF";
    std::string s;
    for (auto x : b) {
        s += k[x >> 4];
        s += k[x & 15];
    }
    return s;
}

// Takes either letter case. An odd last digit is dropped, and std::stoi throws when a pair does
// not start with a hex digit.
Bytes unhex(const std::string& s) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(std::uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
    return b;
}

// The key length picks the cipher: 24 bytes for AES-192, otherwise AES-256, which needs 32.
// Padding is off, so input must be whole 16-byte blocks and output has the same length; callers
// add or strip padding themselves. The zero IV is set afresh on each call, so no chaining state
// passes between values.
Bytes aes(const Bytes& key, const Bytes& in, bool encrypt) {
    const EVP_CIPHER* c = key.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    unsigned char iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 32);
    int a = 0, b = 0;
    EVP_CipherInit_ex(ctx, c, nullptr, key.data(), iv, encrypt);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &a, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + a, &b);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(a + b));
    return out;
}

Bytes pbkdf2(const Bytes& pw, const Bytes& salt, std::uint32_t iters, int len) {
    Bytes out(static_cast<std::size_t>(len));
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(pw.data()), static_cast<int>(pw.size()), salt.data(),
                      static_cast<int>(salt.size()), static_cast<int>(iters), EVP_sha512(), len, out.data());
    return out;
}

Bytes md(const EVP_MD* m, const Bytes& in) {
    // 64 bytes hold the largest digest used here, SHA-512; the resize then trims to 20 for SHA-1
    // or 16 for MD5.
    Bytes out(64);
    unsigned int n = 0;
    EVP_Digest(in.data(), in.size(), out.data(), &n, m, nullptr);
    out.resize(n);
    return out;
}

// A length byte comes first, then the value in big-endian order: 0 is 00, 200 is 01 C8, and 18453
// is 04 00 00 48 15. Values from 256 up go straight to the four-byte form.
void put_ub4(Bytes& o, std::uint32_t v) {
    if (v == 0) {
        o.push_back(0);
    } else if (v < 256) {
        o.insert(o.end(), {1, std::uint8_t(v)});
    } else {
        o.insert(o.end(), {4, std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    }
}

// The length goes out twice, once as a ub4 and once as the single byte before the text, so the
// text must fit one length byte. The longest value sent is 96 hex digits. An empty text is the
// zero ub4 alone.
void put_text(Bytes& o, const std::string& s) {
    put_ub4(o, static_cast<std::uint32_t>(s.size()));
    if (s.empty()) return;
    o.push_back(std::uint8_t(s.size()));
    o.insert(o.end(), s.begin(), s.end());
}

Bytes pairs_reply(const std::vector<std::tuple<std::string, std::string, std::uint32_t>>& pairs, bool large) {
    // The pair count is written in put_ub4's one-byte form, which holds for 1 to 255 pairs.
    Bytes ttc{0x08, 0x01, std::uint8_t(pairs.size())};
    for (const auto& [k, v, f] : pairs) {
        put_text(ttc, k);
        put_text(ttc, v);
        put_ub4(ttc, f);
    }
    // The call ends with a status block, as every call does.
    auto end = oracle_fake::ttc::error(0);
    ttc.insert(ttc.end(), end.begin(), end.end());
    return oracle_fake::data(ttc, large);
}

// The pairs of a login request, read after the user name.
std::map<std::string, std::string> request_pairs(const Bytes& packet, std::string& user) {
    // The packet must have at least ten bytes, since subspan past the end is undefined.
    auto rb = oracle_net::ReadBuffer::from_slice(std::span(packet).subspan(10));
    // Turns a failed read into an exception, so a malformed request stops the parse at once
    // instead of yielding shifted fields.
    auto need = [](auto r) {
        if (!r) throw std::runtime_error("fake server: bad login request");
        return *r;
    };
    need(rb.skip(3));
    need(rb.skip(1));  // the token number (field version 24)
    bool has_user = need(rb.read_u8()) == 1;
    need(rb.read_ub4());
    need(rb.read_ub4());
    need(rb.read_u8());
    std::uint32_t count = need(rb.read_ub4());
    need(rb.skip(2));
    if (has_user) {
        auto u = need(rb.read_bytes_with_length());
        user.assign(u->begin(), u->end());
    }
    std::map<std::string, std::string> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        // This length is read only to move past it, because the bytes that follow carry their own
        // length.
        need(rb.read_ub4());
        auto k = need(rb.read_bytes_with_length());
        std::uint32_t vlen = need(rb.read_ub4());
        std::string v;
        // A zero length has no byte string after it, just as put_text writes it. Reading one
        // anyway would consume the number that ends the pair.
        if (vlen > 0) {
            auto b = need(rb.read_bytes_with_length());
            v.assign(b->begin(), b->end());
        }
        need(rb.read_ub4());
        out[std::string(k->begin(), k->end())] = v;
    }
    return out;
}

}  // namespace

// Leaves salt, key, server_part and, for twelve_c, csk_salt and password_key in the object.
// phase_two works from these, so it must follow on the same Server.
Bytes Server::phase_one(const Bytes& request) {
    auto pairs = request_pairs(request, user);
    if (!pairs.contains("AUTH_PID")) throw std::runtime_error("fake server: phase one lacks AUTH_PID");
    Bytes pw(password.begin(), password.end());
    salt = rnd(16);
    if (twelve_c) {
        Bytes speedy_salt = salt;
        std::string tag = "AUTH_PBKDF2_SPEEDY_KEY";
        speedy_salt.insert(speedy_salt.end(), tag.begin(), tag.end());
        Bytes pk = pbkdf2(pw, speedy_salt, vgen, 64);
        // The copy must be taken before the salt is appended below, because phase_two compares
        // exactly these 64 bytes.
        password_key = pk;
        pk.insert(pk.end(), salt.begin(), salt.end());
        key = md(EVP_sha512(), pk);
        // SHA-512 gives 64 bytes; the first 32 form the AES-256 key.
        key.resize(32);
        server_part = rnd(short_key_part ? 16 : 32);
        csk_salt = rnd(16);
        return pairs_reply({{"AUTH_SESSKEY", hex(aes(key, server_part, true)), 0},
                            {"AUTH_VFR_DATA", hex(salt), 18453},
                            {"AUTH_PBKDF2_CSK_SALT", hex(csk_salt), 0},
                            {"AUTH_PBKDF2_VGEN_COUNT", std::to_string(vgen), 0},
                            {"AUTH_PBKDF2_SDER_COUNT", std::to_string(sder), 0}},
                           large_sdu);
    }
    Bytes both = pw;
    both.insert(both.end(), salt.begin(), salt.end());
    key = md(EVP_sha1(), both);
    // SHA-1 gives 20 bytes, and four zeros bring the key to the 24 that make aes choose AES-192.
    key.insert(key.end(), 4, 0);
    server_part = rnd(short_key_part ? 32 : 48);
    return pairs_reply({{"AUTH_SESSKEY", hex(aes(key, server_part, true)), 0}, {"AUTH_VFR_DATA", hex(salt), 6949}},
                       large_sdu);
}

Bytes Server::phase_two(const Bytes& request) {
    // The name in this request goes to a local, so user keeps what phase one recorded.
    std::string u;
    auto pairs = request_pairs(request, u);
    // A missing pair reads as an empty string through operator[], so alter_session is then empty.
    alter_session = pairs["AUTH_ALTER_SESSION"];
    Bytes client_part = aes(key, unhex(pairs["AUTH_SESSKEY"]), false);
    Bytes combo;
    if (twelve_c) {
        Bytes c32(client_part.begin(), client_part.begin() + 32);
        // The derivation hashes hex text, not raw bytes, so upper case and the order of client
        // part before server part both matter. A client that differs in either gets another key.
        std::string text = hex(c32) + hex(server_part);
        combo = pbkdf2(Bytes(text.begin(), text.end()), csk_salt, sder, 32);
    } else {
        Bytes x(24);
        // Bytes 16 to 39 of the two parts are combined, so each must be at least 40 bytes long.
        for (int i = 0; i < 24; ++i) x[i] = server_part[16 + i] ^ client_part[16 + i];
        combo = md(EVP_md5(), Bytes(x.begin(), x.begin() + 16));
        // The first 16 mixed bytes give a 16-byte MD5 and the other 8 add half of a second one, 24
        // bytes in all for AES-192.
        Bytes tail = md(EVP_md5(), Bytes(x.begin() + 16, x.end()));
        combo.insert(combo.end(), tail.begin(), tail.begin() + 8);
    }
    Bytes plain = aes(combo, unhex(pairs["AUTH_PASSWORD"]), false);
    // The last byte tells the padding length. An 8-character password follows 16 random bytes and
    // is padded with 8 bytes to 32, so characters 16 to 23 are compared. The size test below keeps
    // the range valid when a wrong key leaves a random last byte.
    std::size_t pad = plain.empty() ? 0 : plain.back();
    if (plain.size() >= 16 + pad) password_ok = std::string(plain.begin() + 16, plain.end() - pad) == password;
    // The speedy key proves the password key too: random block, then the key.
    if (twelve_c) {
        Bytes speedy = aes(combo, unhex(pairs["AUTH_PBKDF2_SPEEDY_KEY"]), false);
        // 80 is the 16-byte random block plus the 64-byte password key; the length is tested first
        // so that the comparison stays inside the buffer.
        if (speedy.size() < 80 || !std::equal(password_key.begin(), password_key.end(), speedy.begin() + 16))
            password_ok = false;
    }
    if (!password_ok) return error_reply(large_sdu);
    std::vector<std::tuple<std::string, std::string, std::uint32_t>> out{{"AUTH_VERSION_NO", "386465536", 0}};
    if (send_proof) {
        // The 16 random bytes and the 16-character tag fill two AES blocks exactly, as aes needs
        // with padding off.
        Bytes proof = rnd(16);
        std::string tag = "SERVER_TO_CLIENT";
        proof.insert(proof.end(), tag.begin(), tag.end());
        out.emplace_back("AUTH_SVR_RESPONSE", hex(aes(combo, proof, true)), 0);
    }
    return pairs_reply(out, large_sdu);
}

Bytes error_reply(bool large_sdu) {
    return oracle_fake::data(oracle_fake::ttc::error(1017, 0, 0, "ORA-01017: invalid username/password; logon denied"),
                             large_sdu);
}

}  // namespace fake_o5logon
