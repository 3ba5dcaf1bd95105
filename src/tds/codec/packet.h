// TDS packets and the stateless codec that cuts them out of a byte buffer.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "tds/codec/header.h"
#include "tds/error.h"

namespace tds::codec {

// A header and its payload. A decoded payload points into the codec's
// buffer and stays valid until the buffer is next changed.
struct Packet {
    PacketHeader header;
    std::span<const std::uint8_t> payload;

    // Header, payload, then the length field set to payload + 8.
    void encode(std::vector<std::uint8_t>& dst) const;
};

// The incoming bytes: a window [begin, end) of a vector that grows only
// when a whole packet needs more room than it has.
class ReadBuffer {
public:
    std::span<const std::uint8_t> bytes() const { return {data_.data() + begin_, end_ - begin_}; }
    std::size_t size() const { return end_ - begin_; }
    void consume(std::size_t n) { begin_ += n; }
    // Makes room for at least n more bytes behind the buffered ones.
    void reserve(std::size_t n);
    // The free room behind the buffered bytes, and marking bytes read into it.
    std::span<std::uint8_t> space() { return {data_.data() + end_, data_.size() - end_}; }
    void commit(std::size_t n) { end_ += n; }
    void clear() { begin_ = end_ = 0; }
    // Whether decoding needs no more bytes: a whole packet, or a header
    // whose length is already known to be wrong.
    bool has_packet() const;

private:
    std::vector<std::uint8_t> data_;
    std::size_t begin_ = 0, end_ = 0;
};

struct PacketCodec {
    // A packet, nullopt when none is complete yet (room is then reserved
    // for it), or an error; header errors leave the header consumed.
    static std::expected<std::optional<Packet>, Error> decode(ReadBuffer& buf);
    // At the end of the stream: a packet, nullopt at a clean end, or the
    // error for a packet cut off.
    static std::expected<std::optional<Packet>, Error> decode_eof(ReadBuffer& buf);
    static void encode(const Packet& p, std::vector<std::uint8_t>& dst) { p.encode(dst); }
};

}  // namespace tds::codec
