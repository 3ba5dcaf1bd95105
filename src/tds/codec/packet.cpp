// Cutting packets out of the incoming stream. Room for a whole packet is
// reserved at once, so a large packet is gathered without repeated growth.
#include "tds/codec/packet.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tds/log.h"

namespace tds::codec {

// Writes packets and gathers arriving bytes until a whole packet can be handed on.
// PacketCodec::decode learns the packet's size from its header, reserves what is missing and
// returns nullopt; the caller then fills space(), calls commit and decodes again. A returned
// payload is a view into the ReadBuffer, so it must be used before a later reserve moves the
// bytes.
void Packet::encode(std::vector<std::uint8_t>& dst) const {
    std::size_t at = dst.size();
    header.encode(dst);
    dst.insert(dst.end(), payload.begin(), payload.end());
    std::size_t len = payload.size() + kHeaderLen;
    dst[at + 2] = static_cast<std::uint8_t>(len >> 8);
    dst[at + 3] = static_cast<std::uint8_t>(len);
}

void ReadBuffer::reserve(std::size_t n) {
    if (data_.size() - end_ >= n) return;
    // Sliding the unread bytes to the front reclaims consumed room and may make growing
    // unnecessary.
    if (begin_ > 0) {
        std::memmove(data_.data(), data_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // Never less than a read's worth, so small packets don't cost a read each.
    if (data_.size() - end_ < n) data_.resize(end_ + std::max<std::size_t>(n, 65536));
}

bool ReadBuffer::has_packet() const {
    if (size() < kHeaderLen) return false;
    auto b = bytes();
    std::size_t len = static_cast<std::size_t>(b[2] << 8 | b[3]);
    // A length below 8 counts as ready, so that decode gets to report it.
    return len < kHeaderLen || size() >= len;
}

std::expected<std::optional<Packet>, Error> PacketCodec::decode(ReadBuffer& buf) {
    auto b = buf.bytes();
    if (b.size() < kHeaderLen) {
        buf.reserve(kHeaderLen - b.size());
        return std::nullopt;
    }
    std::size_t len = static_cast<std::size_t>(b[2] << 8 | b[3]);
    if (b.size() < len) {
        // With 8 bytes buffered and a length of 4096, this asks for 4088 more.
        buf.reserve(len - b.size());
        return std::nullopt;
    }
    if (len < kHeaderLen) return std::unexpected(Error::protocol("Invalid packet length"));
    auto h = PacketHeader::decode(b);
    buf.consume(kHeaderLen);
    if (!h) return std::unexpected(h.error());
    if (log::enabled(log::Level::Trace))
        log::write(log::Level::Trace,
                   std::string("Reading a ") + to_string(h->ty) + " (" + std::to_string(len) + " bytes)");
    Packet p{*h, b.subspan(kHeaderLen, len - kHeaderLen)};
    // Moves the start index without touching the bytes, so the payload view stays readable.
    buf.consume(len - kHeaderLen);
    return p;
}

std::expected<std::optional<Packet>, Error> PacketCodec::decode_eof(ReadBuffer& buf) {
    auto r = decode(buf);
    // Passes on errors and packets; what remains is nullopt, where leftover bytes mean a truncated
    // packet.
    if (!r || *r) return r;
    if (buf.size() > 0) return std::unexpected(Error::io(IoKind::Other, "bytes remaining on stream"));
    return std::nullopt;
}

}  // namespace tds::codec
