// The payload buffer: consumed bytes are dropped in bulk, not per read.
#include "tds/byte_reader.h"

#include <algorithm>

namespace tds {

void ByteReader::append(std::span<const std::uint8_t> bytes) {
    if (pos_ > 0 && (pos_ == buf_.size() || pos_ >= 4096)) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
        pos_ = 0;
    }
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
}

void ByteReader::consume(std::size_t n) {
    pos_ += n;
    if (pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    }
}

std::size_t ByteReader::take_available(std::span<std::uint8_t> out) {
    std::size_t n = std::min(out.size(), available());
    if (n) std::memcpy(out.data(), peek(), n);
    consume(n);
    return n;
}

}  // namespace tds
