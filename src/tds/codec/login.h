// The LOGIN7 message. It carries credentials, so it is encoded into one
// buffer of exactly computed size that never grows and is wiped by its
// owner; password and token live in wiping holders.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tds/error.h"
#include "tds/wiped.h"

namespace tds::codec {

struct FedAuthExt {
    WipedBytes token;  // UTF-8
    std::optional<std::array<std::uint8_t, 32>> nonce;
    bool fed_auth_echo = false;
};

struct LoginMessage {
    std::uint32_t tds_version = 0x74000004;
    std::uint32_t packet_size = 4096;
    std::uint32_t client_prog_ver = 0;
    std::uint32_t client_pid = 0;
    std::uint32_t connection_id = 0;
    std::uint8_t option_flags1 = 0x60;
    std::uint8_t option_flags2 = 0x03;
    std::uint8_t type_flags = 0x00;
    std::uint8_t option_flags3 = 0x08;
    std::int32_t client_time_zone = 0;
    std::uint32_t client_lcid = 0;
    std::string host_name;
    std::string user_name;
    WipedBytes password_;  // UTF-8
    std::string app_name = "kestrane";
    std::string server_name;
    std::string database;
    std::optional<std::vector<std::uint8_t>> sspi;
    std::optional<FedAuthExt> feature_ext;

    // The defaults, with the machine's host name.
    static LoginMessage make();

    void password(std::string_view text);
    void aad_token(std::string_view token, bool echo, std::optional<std::array<std::uint8_t, 32>> nonce);
    void integrated_security(std::optional<std::vector<std::uint8_t>> bytes);
    void readonly(bool on);

    // The exact encoded size.
    std::size_t encoded_len() const;
    // Consumes the message; the caller owns the bytes and their wipe.
    std::expected<WipedBytes, Error> encode_to_boxed_slice() &&;
    // For logins without secrets only: appends to a growable buffer.
    std::expected<void, Error> encode(std::vector<std::uint8_t>& dst) &&;
};

// The machine's host name, empty (with an error line in the log) when the
// system cannot tell.
std::string machine_host_name();

}  // namespace tds::codec
