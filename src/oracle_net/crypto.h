// The cryptographic primitives of the O5LOGON login, over OpenSSL.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "oracle_net/error.h"

namespace oracle_net::crypto {

using Buf = std::vector<std::uint8_t>;
using In = std::span<const std::uint8_t>;

Buf sha1(In data);
Buf sha512(In data);
Buf md5(In data);
// PBKDF2 with HMAC-SHA-512; 0 iterations act as 1.
Buf pbkdf2_derive(In password, In salt, std::uint32_t iterations, std::size_t key_length);
Buf generate_11g_password_hash(In password, In salt);
Buf generate_12c_password_key(In password, In salt, std::uint32_t iterations);
Buf generate_12c_password_hash(In password, In salt, std::uint32_t iterations);
Result<Buf> generate_session_key_part(std::size_t length);
// Key parts shorter than the formulas read fail instead of reading past them.
Result<Buf> generate_11g_combo_key(In server, In client);
Result<Buf> generate_12c_combo_key(In server, In client, In salt, std::uint32_t iterations);
// CBC with a zero IV; the data gains 1 to 16 bytes of padding.
Result<Buf> encrypt_cbc_192(In key, In data);
Result<Buf> encrypt_cbc_256_internal(In key, In data, bool pad);
// The padding stays on.
Result<Buf> decrypt_cbc_192(In key, In data);
Result<Buf> decrypt_cbc_256(In key, In data);

std::string hex_upper(In data);
// Either case; the error text says what is wrong.
std::expected<Buf, std::string> hex_decode(std::string_view text);

}  // namespace oracle_net::crypto
