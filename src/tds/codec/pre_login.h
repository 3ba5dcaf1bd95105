// The PRELOGIN exchange: what the client announces, and what it reads from
// the server's answer.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tds/error.h"

namespace tds {

// The value is the PRELOGIN ENCRYPTION byte; Strict (TLS before PRELOGIN)
// goes on the wire as Required.
enum class EncryptionLevel : std::uint8_t { Off = 0, On = 1, NotSupported = 2, Required = 3, Strict = 4 };
const char* to_string(EncryptionLevel e);

}  // namespace tds

namespace tds::codec {

struct TraceId {
    std::array<std::uint8_t, 16> guid{};  // in the GUID's textual order
    std::uint32_t sequence = 0;
    bool operator==(const TraceId&) const = default;
};

struct PreloginMessage {
    std::uint32_t version = 0;
    std::uint16_t subbuild = 0;
    EncryptionLevel encryption = EncryptionLevel::NotSupported;
    std::optional<std::string> instance;
    std::uint32_t thread_id = 0;
    bool mars = false;
    std::optional<TraceId> trace_id;
    bool fed_auth_required = false;
    std::optional<std::array<std::uint8_t, 32>> nonce;

    // The defaults: the driver version, encryption NotSupported.
    static PreloginMessage make();

    std::expected<void, Error> encode(std::vector<std::uint8_t>& dst) &&;
    static std::expected<PreloginMessage, Error> decode(std::span<const std::uint8_t> payload);
};

// Fails when an instance was requested and the server's reply names one
// (its validity byte was non-zero).
std::expected<void, Error> validate_instance(const PreloginMessage& reply, const std::optional<std::string>& requested);

// The client version from the package version text.
std::uint64_t get_driver_version();

}  // namespace tds::codec
