// The decode context: state the login, every response and every request of
// one connection share for the connection's whole life. Only the task that
// holds the connection touches it.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tds {

namespace codec {
struct TokenColMetaData;
struct TokenAltMetaData;
}  // namespace codec

struct Context {
    std::optional<std::string> spn;
    std::optional<std::chrono::milliseconds> command_timeout;
    std::map<std::uint16_t, std::shared_ptr<const codec::TokenAltMetaData>> alt_metas;
    std::array<std::uint8_t, 8> transaction_desc{};
    std::shared_ptr<const codec::TokenColMetaData> last_meta;
    std::uint32_t version = 0x74000004;
    std::uint32_t packet_size = 4096;
    std::uint8_t packet_id = 0;

    std::uint8_t next_packet_id() { return packet_id++; }
    void set_last_meta(std::shared_ptr<const codec::TokenColMetaData> meta) { last_meta = std::move(meta); }
    // Filed under the record's compute id; a record with the same id is
    // replaced.
    template <class Alt = codec::TokenAltMetaData>
    void set_alt_meta(std::shared_ptr<const Alt> meta) {
        auto id = meta->id;
        alt_metas[id] = std::move(meta);
    }
    std::shared_ptr<const codec::TokenAltMetaData> alt_meta(std::uint16_t id) const {
        auto it = alt_metas.find(id);
        return it == alt_metas.end() ? nullptr : it->second;
    }
};

}  // namespace tds
