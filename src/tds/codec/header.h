// The 8-byte TDS packet header as the client writes and checks it.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "tds/error.h"

namespace tds::codec {

enum class PacketType : std::uint8_t {
    SQLBatch = 1,
    PreTDSv7Login = 2,
    Rpc = 3,
    TabularResult = 4,
    AttentionSignal = 6,
    BulkLoad = 7,
    Fat = 8,
    TransactionManagerReq = 14,
    TDSv7Login = 16,
    Sspi = 17,
    PreLogin = 18,
};
const char* to_string(PacketType t);

enum class PacketStatus : std::uint8_t {
    NormalMessage = 0x00,
    EndOfMessage = 0x01,
    IgnoreEvent = 0x03,
    ResetConnection = 0x08,
    ResetConnectionSkipTran = 0x10,
};

inline constexpr std::size_t kHeaderLen = 8;
// The 16-bit length counts the header.
inline constexpr std::size_t kMaxPayload = 65535 - kHeaderLen;

struct PacketHeader {
    PacketType ty = PacketType::TDSv7Login;
    PacketStatus status = PacketStatus::ResetConnection;
    std::uint16_t length = 0;
    std::uint16_t spid = 0;
    std::uint8_t id = 0;
    std::uint8_t window = 0;

    // Stops the process when length exceeds 65,535: a programming error.
    static PacketHeader make(std::size_t length, std::uint8_t id);
    static PacketHeader batch(std::uint8_t id);
    static PacketHeader login(std::uint8_t id);
    static PacketHeader attention(std::uint8_t id);
    static PacketHeader pre_login(std::uint8_t id);

    void encode(std::vector<std::uint8_t>& dst) const;
    void encode(std::span<std::uint8_t, kHeaderLen> dst) const;
    // Consumes 8 bytes; the caller guarantees they are there.
    static std::expected<PacketHeader, Error> decode(std::span<const std::uint8_t> src);

    bool operator==(const PacketHeader&) const = default;
};

}  // namespace tds::codec
