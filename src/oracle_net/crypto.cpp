// O5LOGON primitives. Published algorithms only, all from OpenSSL.
#include "oracle_net/crypto.h"

#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>

namespace oracle_net::crypto {

namespace {

// Provides the hashing, key derivation, AES-CBC and hex steps of the O5LOGON login on top of
// OpenSSL. The 11g functions build 24-byte keys for AES-192 from SHA-1 and MD5, while the 12c ones
// build 32-byte keys for AES-256 from PBKDF2 and SHA-512. Every encryption and decryption goes
// through one CBC routine that checks key and data lengths first. Nothing is kept between calls.
Buf cat(In a, In b) {
    Buf out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

In text_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

Buf digest(const EVP_MD* md, In data) {
    Buf out(EVP_MD_get_size(md));
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr);
    out.resize(n);
    return out;
}

Result<Buf> cbc(const EVP_CIPHER* cipher, In key, In data, bool encrypt, bool pad) {
    std::size_t key_len = static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher));
    // Checked here because OpenSSL takes only a pointer and would read past the end of a shorter
    // key.
    if (key.size() != key_len)
        return std::unexpected(Error::Protocol{std::string(key_len == 24 ? "AES-192" : "AES-256") + " key must be " +
                                               std::to_string(key_len) + " bytes, got " + std::to_string(key.size())});
    Buf in(data.begin(), data.end());
    if (encrypt && pad) {
        // Between 1 and 16 bytes are added, each holding the count: 20 bytes get 12 of value 12,
        // and 16 bytes get a full extra block. Empty input becomes 16 bytes and so passes the next
        // test.
        std::size_t n = 16 - in.size() % 16;
        in.insert(in.end(), n, static_cast<std::uint8_t>(n));
    }
    // Applies to decryption and to encryption without padding, which need whole blocks; empty
    // input is refused too.
    if (in.empty() || in.size() % 16 != 0)
        return std::unexpected(Error::Protocol{"Ciphertext length must be a multiple of 16 bytes, got " +
                                               std::to_string(in.size())});
    std::uint8_t iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Buf out(in.size() + 16);
    int n1 = 0, n2 = 0;
    // The chain stops at the first failure, a null context included. OpenSSL's own padding is
    // turned off because it was added by hand above; after decryption, padding bytes therefore
    // remain in the output for the caller to handle.
    bool ok = ctx && EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
    // Runs on success and failure alike; OpenSSL accepts a null context here.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::unexpected(Error::Internal{"AES-CBC failed"});
    out.resize(static_cast<std::size_t>(n1 + n2));
    return out;
}

}  // namespace

Buf sha1(In data) { return digest(EVP_sha1(), data); }
Buf sha512(In data) { return digest(EVP_sha512(), data); }
Buf md5(In data) { return digest(EVP_md5(), data); }

Buf pbkdf2_derive(In password, In salt, std::uint32_t iterations, std::size_t key_length) {
    Buf out(key_length);
    // An iteration count of 0 is raised to 1, the smallest PBKDF2 allows.
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()), salt.data(),
                      static_cast<int>(salt.size()), static_cast<int>(iterations == 0 ? 1 : iterations), EVP_sha512(),
                      static_cast<int>(key_length), out.data());
    return out;
}

Buf generate_11g_password_hash(In password, In salt) {
    Buf h = sha1(cat(password, salt));
    // SHA-1 gives 20 bytes; four zero bytes bring it to the 24 that AES-192 needs.
    h.insert(h.end(), 4, 0);
    return h;
}

Buf generate_12c_password_key(In password, In salt, std::uint32_t iterations) {
    // The label is appended to the salt, not the password, and the 64-byte result is hashed again
    // in generate_12c_password_hash().
    return pbkdf2_derive(password, cat(salt, text_bytes("AUTH_PBKDF2_SPEEDY_KEY")), iterations, 64);
}

Buf generate_12c_password_hash(In password, In salt, std::uint32_t iterations) {
    Buf h = sha512(cat(generate_12c_password_key(password, salt, iterations), salt));
    // Keeps the first 32 of the 64 digest bytes, the AES-256 key length.
    h.resize(32);
    return h;
}

Result<Buf> generate_session_key_part(std::size_t length) {
    Buf out(length);
    // Failure is an error, so the zero-filled buffer is never returned as a key. A length of 0
    // gives an empty buffer.
    if (length > 0 && RAND_bytes(out.data(), static_cast<int>(length)) != 1)
        return std::unexpected(Error::Internal{"no random bytes available"});
    return out;
}

Result<Buf> generate_11g_combo_key(In server, In client) {
    // The loop below reads bytes 16 to 39 of both parts, hence the minimum of 40.
    if (server.size() < 40 || client.size() < 40)
        return std::unexpected(Error::AuthenticationFailed{"session key parts are too short"});
    Buf x(24);
    for (std::size_t i = 0; i < 24; ++i) x[i] = server[16 + i] ^ client[16 + i];
    // Two MD5 digests, of the first 16 and the last 8 mixed bytes, give 32 bytes; the first 24
    // become the key.
    Buf key = md5(In(x).first(16));
    Buf tail = md5(In(x).subspan(16, 8));
    key.insert(key.end(), tail.begin(), tail.end());
    key.resize(24);
    return key;
}

Result<Buf> generate_12c_combo_key(In server, In client, In salt, std::uint32_t iterations) {
    if (server.size() < 32 || client.size() < 32)
        return std::unexpected(Error::AuthenticationFailed{"session key parts are too short"});
    // The PBKDF2 password is the uppercase hex text, 128 characters, not the raw bytes. Client
    // comes before server, and swapping them or changing the case gives another key. Bytes past
    // the first 32 of each part are ignored.
    std::string p = hex_upper(client.first(32)) + hex_upper(server.first(32));
    return pbkdf2_derive(text_bytes(p), salt, iterations, 32);
}

// Only encryption can pad: this call always does, the AES-256 one leaves it to its caller.
Result<Buf> encrypt_cbc_192(In key, In data) { return cbc(EVP_aes_192_cbc(), key, data, true, true); }
Result<Buf> encrypt_cbc_256_internal(In key, In data, bool pad) { return cbc(EVP_aes_256_cbc(), key, data, true, pad); }
Result<Buf> decrypt_cbc_192(In key, In data) { return cbc(EVP_aes_192_cbc(), key, data, false, false); }
Result<Buf> decrypt_cbc_256(In key, In data) { return cbc(EVP_aes_256_cbc(), key, data, false, false); }

std::string hex_upper(In data) {
    static constexpr char k[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(data.size() * 2);
    for (auto b : data) {
        // High half first: 0x3F gives 3, then F.
        s += k[b >> 4];
        s += k[b & 15];
    }
    return s;
}

std::expected<Buf, std::string> hex_decode(std::string_view t) {
    // Refused up front, so the loop can read t[i + 1] at every step.
    if (t.size() % 2 != 0) return std::unexpected("Odd number of digits");
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Buf out;
    out.reserve(t.size() / 2);
    for (std::size_t i = 0; i < t.size(); i += 2) {
        int hi = nibble(t[i]), lo = nibble(t[i + 1]);
        // Reports the first bad digit of the pair, counting from 0: "1G" names G at position 1.
        if (hi < 0 || lo < 0)
            return std::unexpected("Invalid character '" + std::string(1, hi < 0 ? t[i] : t[i + 1]) + "' at position " +
                                   std::to_string(hi < 0 ? i : i + 1));
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

}  // namespace oracle_net::crypto
