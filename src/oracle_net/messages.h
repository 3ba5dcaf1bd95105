// The messages that open a session: CONNECT (with its continuation), the
// server's ACCEPT, the protocol negotiation and the data-types negotiation.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "oracle_net/buffer.h"
#include "oracle_net/capabilities.h"
#include "oracle_net/config.h"
#include "oracle_net/packet.h"

namespace oracle_net {

// The descriptor rides inside CONNECT only up to this length.
inline constexpr std::size_t kMaxInlineConnectData = 230;

struct ConnectMessage {
    std::string connect_data;
    std::uint32_t sdu = 8192;
    std::uint32_t tdu = 65535;
    std::uint16_t version = 319;
    std::uint16_t min_version = 300;
    std::uint16_t service_options = 0x0401;
    std::uint16_t characteristics = 0x4F98;
    std::uint32_t flags1 = 0;
    std::uint32_t flags2 = 1;
    std::uint8_t nsi_flags = 0x84;

    // Fails when the settings do not make a safe descriptor.
    static Result<ConnectMessage> from_config(const Config& config);
    Result<Bytes> build() const;
    // The CONNECT packet and, for a descriptor over 230 bytes, the DATA
    // packet that carries it.
    Result<std::pair<Bytes, std::optional<Bytes>>> build_with_continuation() const;
};

struct AcceptMessage {
    std::uint16_t version = 0;
    std::uint16_t service_options = 0;
    std::uint32_t sdu = 0;
    std::uint16_t tdu = 0;
    std::uint32_t flags = 0;
    std::uint8_t nsi_flags = 0;
    bool oob = false;

    static Result<AcceptMessage> parse(const Packet& packet);
};

struct ProtocolMessage {
    std::optional<std::string> banner;
    std::optional<std::vector<std::uint8_t>> server_compile_caps;
    std::optional<std::vector<std::uint8_t>> server_runtime_caps;
    std::uint8_t server_version = 0;
    std::uint8_t server_flags = 0;

    static Result<Bytes> build_request(bool large_sdu);
    // `payload` is the packet without its 8 header bytes.
    Result<void> parse_response(std::span<const std::uint8_t> payload, Capabilities& caps);
    // Whether `payload` holds the whole reply (it may come in pieces).
    static bool reply_complete(std::span<const std::uint8_t> payload);
};

struct DataTypesMessage {
    static Result<Bytes> build_request(const Capabilities& caps, bool large_sdu);
    // Whether `payload` holds the whole reply: its rows up to the closing
    // zero. The rows themselves are not used.
    static bool reply_complete(std::span<const std::uint8_t> payload);
};

}  // namespace oracle_net
