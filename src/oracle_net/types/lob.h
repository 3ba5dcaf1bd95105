// LOB values as rows carry them: the locator the server hands out, or
// nothing.
#pragma once
#include <cstdint>
#include <variant>

#include "oracle_net/buffer.h"
#include "oracle_net/constants.h"

namespace oracle_net {

struct LobLocator {
    // Sent back unchanged in LOB calls.
    Bytes locator;
    std::uint64_t size = 0;
    std::uint32_t chunk_size = 0;
    OracleType oracle_type = OracleType::Blob;
    std::uint8_t _csfrm = 0;
};

struct LobValue {
    struct Inline { Bytes data; };
    struct Locator { LobLocator locator; };
    struct Empty {};
    struct Null {};
    std::variant<Inline, Locator, Empty, Null> v = Null{};
};

}  // namespace oracle_net
