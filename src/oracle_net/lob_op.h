// LOB operations: the LOB-operation request (function 96) and the readers
// of its reply. The client only ever reads a whole LOB.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "oracle_net/buffer.h"
#include "oracle_net/capabilities.h"
#include "oracle_net/types/lob.h"

namespace oracle_net {

// BLOB and BFILE content, or CLOB text.
struct LobData {
    std::variant<Bytes, std::string> v;
};

inline constexpr std::uint32_t kLobRead = 2;

struct LobOpMessage {
    std::optional<LobLocator> source_locator;
    std::uint64_t source_offset = 0;
    std::uint64_t dest_offset = 0;
    std::uint64_t amount = 0;
    std::optional<std::span<const std::uint8_t>> data;
    std::uint32_t operation = kLobRead;
    std::uint32_t dest_length = 0;
    bool send_amount = false;
    std::uint8_t sequence = 1;

    // A read of the whole LOB from offset 1.
    static LobOpMessage read(const LobLocator& locator, std::uint8_t sequence);
    Result<Bytes> build_message_only(const Capabilities& caps) const;
    Result<Bytes> build_request(const Capabilities& caps, bool large_sdu) const;
};

// The reply after its 8-byte header (data flags first).
Result<LobData> parse_lob_read_response(std::span<const std::uint8_t> payload, const LobLocator& locator);
// The error block after a marker reset; never succeeds.
Result<LobData> parse_lob_error(ReadBuffer& r);

}  // namespace oracle_net
