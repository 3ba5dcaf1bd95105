// Wire buffers. Every read checks the remaining count before it touches the
// data, so malformed input ends in an error value, never a bad read.
#include "oracle_net/buffer.h"

#include <algorithm>
#include <cstring>

#include "strutil.h"

namespace oracle_net {

Bytes::Bytes(std::vector<std::uint8_t> v)
    : buf_(std::make_shared<const std::vector<std::uint8_t>>(std::move(v))), off_(0), len_(buf_->size()) {}

Bytes Bytes::borrow(std::span<const std::uint8_t> s) {
    Bytes b;
    b.view_ = s.data();
    b.len_ = s.size();
    return b;
}

Bytes Bytes::slice(std::size_t from, std::size_t to) const {
    Bytes b;
    to = std::min(to, len_);
    from = std::min(from, to);
    b.buf_ = buf_;
    b.view_ = view_ ? view_ + from : nullptr;
    b.off_ = buf_ ? off_ + from : 0;
    b.len_ = to - from;
    return b;
}

// ---- writer

WriteBuffer::WriteBuffer() { buf_.reserve(8192); }

WriteBuffer WriteBuffer::with_capacity(std::size_t n) {
    WriteBuffer w;
    w.buf_ = {};
    w.buf_.reserve(n);
    return w;
}

Result<void> WriteBuffer::room(std::size_t n) const {
    if (!max_size || buf_.size() + n <= *max_size) return {};
    std::size_t avail = buf_.size() < *max_size ? *max_size - buf_.size() : 0;
    return std::unexpected(Error::BufferOverflow{n, avail});
}

Result<void> WriteBuffer::write_u8(std::uint8_t v) {
    ORA_CHECK(room(1));
    buf_.push_back(v);
    return {};
}

Result<void> WriteBuffer::write_u16_be(std::uint16_t v) {
    ORA_CHECK(room(2));
    buf_.push_back(static_cast<std::uint8_t>(v >> 8));
    buf_.push_back(static_cast<std::uint8_t>(v));
    return {};
}

Result<void> WriteBuffer::write_u16_le(std::uint16_t v) {
    ORA_CHECK(room(2));
    buf_.push_back(static_cast<std::uint8_t>(v));
    buf_.push_back(static_cast<std::uint8_t>(v >> 8));
    return {};
}

Result<void> WriteBuffer::write_u32_be(std::uint32_t v) {
    ORA_CHECK(room(4));
    for (int s = 24; s >= 0; s -= 8) buf_.push_back(static_cast<std::uint8_t>(v >> s));
    return {};
}

Result<void> WriteBuffer::write_u64_be(std::uint64_t v) {
    ORA_CHECK(room(8));
    for (int s = 56; s >= 0; s -= 8) buf_.push_back(static_cast<std::uint8_t>(v >> s));
    return {};
}

Result<void> WriteBuffer::write_bytes(std::span<const std::uint8_t> s) {
    ORA_CHECK(room(s.size()));
    buf_.insert(buf_.end(), s.begin(), s.end());
    return {};
}

Result<void> WriteBuffer::write_zeros(std::size_t n) {
    ORA_CHECK(room(n));
    buf_.insert(buf_.end(), n, 0);
    return {};
}

// Shortest of 0, 1, 2, 4 and 8 value bytes; 3, 5, 6 and 7 are never written.
Result<void> WriteBuffer::write_var(std::uint64_t v, std::size_t max_len) {
    std::size_t n = v == 0 ? 0 : v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFFull ? 4 : 8;
    n = std::min(n, max_len);
    ORA_CHECK(room(1 + n));
    buf_.push_back(static_cast<std::uint8_t>(n));
    for (std::size_t i = n; i-- > 0;) buf_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return {};
}

Result<void> WriteBuffer::write_ub2(std::uint16_t v) { return write_var(v, 2); }
Result<void> WriteBuffer::write_ub4(std::uint32_t v) { return write_var(v, 4); }
Result<void> WriteBuffer::write_ub8(std::uint64_t v) { return write_var(v, 8); }

Result<void> WriteBuffer::write_bytes_with_length(std::optional<std::span<const std::uint8_t>> s) {
    if (!s) return write_u8(0xFF);
    if (s->empty()) return write_u8(0);
    if (s->size() <= 252) {
        ORA_CHECK(room(1 + s->size()));
        buf_.push_back(static_cast<std::uint8_t>(s->size()));
        buf_.insert(buf_.end(), s->begin(), s->end());
        return {};
    }
    ORA_CHECK(write_u8(0xFE));
    constexpr std::size_t kChunk = 32767;
    for (std::size_t at = 0; at < s->size(); at += kChunk) {
        std::size_t n = std::min(kChunk, s->size() - at);
        ORA_CHECK(write_ub4(static_cast<std::uint32_t>(n)));
        ORA_CHECK(write_bytes(s->subspan(at, n)));
    }
    return write_ub4(0);
}

Bytes WriteBuffer::freeze() && { return Bytes(std::move(buf_)); }

// ---- reader

Result<void> ReadBuffer::need(std::size_t n) const {
    if (remaining() < n) return std::unexpected(Error::BufferUnderflow{n, remaining()});
    return {};
}

Result<std::uint8_t> ReadBuffer::read_u8() {
    ORA_CHECK(need(1));
    return data_[pos_++];
}

Result<std::uint16_t> ReadBuffer::read_u16_be() {
    ORA_CHECK(need(2));
    auto v = static_cast<std::uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
    pos_ += 2;
    return v;
}

Result<std::uint16_t> ReadBuffer::read_u16_le() {
    ORA_CHECK(need(2));
    auto v = static_cast<std::uint16_t>(data_[pos_ + 1] << 8 | data_[pos_]);
    pos_ += 2;
    return v;
}

Result<std::uint64_t> ReadBuffer::read_be(std::size_t n) {
    ORA_CHECK(need(n));
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | data_[pos_ + i];
    pos_ += n;
    return v;
}

Result<std::uint32_t> ReadBuffer::read_u32_be() {
    ORA_TRY(v, read_be(4));
    return static_cast<std::uint32_t>(v);
}

Result<std::uint64_t> ReadBuffer::read_u64_be() { return read_be(8); }

Result<void> ReadBuffer::skip(std::size_t n) {
    ORA_CHECK(need(n));
    pos_ += n;
    return {};
}

Result<std::span<const std::uint8_t>> ReadBuffer::peek(std::size_t n) const {
    ORA_CHECK(need(n));
    return data_.span().subspan(pos_, n);
}

Result<std::vector<std::uint8_t>> ReadBuffer::read_bytes_vec(std::size_t n) {
    ORA_CHECK(need(n));
    std::vector<std::uint8_t> v(data_.begin() + pos_, data_.begin() + pos_ + n);
    pos_ += n;
    return v;
}

// The high bit of the length byte is ignored; the byte stays consumed when
// the value bytes are missing.
Result<std::uint64_t> ReadBuffer::read_var(std::uint8_t max_len) {
    ORA_TRY(b, read_u8());
    std::uint8_t n = b & 0x7F;
    if (n == 0) return 0;
    if (n > max_len) return std::unexpected(Error::InvalidLengthIndicator{n});
    ORA_CHECK(need(n));
    std::uint64_t v = 0;
    for (std::uint8_t i = 0; i < n; ++i) v = v << 8 | data_[pos_ + i];
    pos_ += n;
    return v;
}

Result<std::uint16_t> ReadBuffer::read_ub2() {
    ORA_TRY(v, read_var(2));
    return static_cast<std::uint16_t>(v);
}

Result<std::uint32_t> ReadBuffer::read_ub4() {
    ORA_TRY(v, read_var(4));
    return static_cast<std::uint32_t>(v);
}

Result<std::uint64_t> ReadBuffer::read_ub8() { return read_var(8); }

Result<std::int16_t> ReadBuffer::read_sb2() {
    std::size_t start = pos_;
    ORA_TRY(v, read_var(2));
    std::size_t n = data_[start] & 0x7F;
    if (n == 1) return static_cast<std::int16_t>(static_cast<std::int8_t>(v));
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

Result<void> ReadBuffer::skip_var() {
    ORA_TRY(b, read_u8());
    return skip(b & 0x7F);
}

Result<void> ReadBuffer::read_chunks(std::vector<std::uint8_t>* out) {
    for (;;) {
        ORA_TRY(n, read_ub4());
        if (n == 0) return {};
        // The chunk's bytes must be here before anything is allocated for it.
        ORA_CHECK(need(n));
        if (out) out->insert(out->end(), data_.begin() + pos_, data_.begin() + pos_ + n);
        pos_ += n;
    }
}

Result<std::optional<std::vector<std::uint8_t>>> ReadBuffer::read_bytes_with_length() {
    ORA_TRY(b, read_u8());
    switch (b) {
        case 0xFF: return std::nullopt;
        case 0x00: return std::vector<std::uint8_t>{};
        case 0xFD: {
            ORA_TRY(n, read_u8());
            return read_bytes_vec(n);
        }
        case 0xFE: {
            std::vector<std::uint8_t> out;
            ORA_CHECK(read_chunks(&out));
            return out;
        }
        default: return read_bytes_vec(b);
    }
}

Result<std::optional<std::span<const std::uint8_t>>> ReadBuffer::read_bytes_view_slow(std::vector<std::uint8_t>& scratch) {
    ORA_TRY(b, read_u8());
    std::size_t n = b;
    switch (b) {
        case 0xFF: return std::nullopt;
        case 0xFD: {
            ORA_TRY(len, read_u8());
            n = len;
            break;
        }
        case 0xFE:
            scratch.clear();
            ORA_CHECK(read_chunks(&scratch));
            return std::span<const std::uint8_t>(scratch);
        default: break;
    }
    ORA_CHECK(need(n));
    std::span<const std::uint8_t> v(data_.data() + pos_, n);
    pos_ += n;
    return v;
}

Result<std::vector<std::uint8_t>> ReadBuffer::read_raw_bytes_chunked() {
    ORA_TRY(b, read_u8());
    if (b != 0xFE) return read_bytes_vec(b);
    std::vector<std::uint8_t> out;
    ORA_CHECK(read_chunks(&out));
    return out;
}

Result<void> ReadBuffer::skip_raw_bytes_chunked() {
    ORA_TRY(b, read_u8());
    if (b != 0xFE) return skip(b);
    return read_chunks(nullptr);
}

Result<std::optional<std::string>> ReadBuffer::read_string_with_length() {
    ORA_TRY(v, read_bytes_with_length());
    if (!v) return std::nullopt;
    if (auto bad = utf8_error(*v)) return std::unexpected(Error::DataConversion{*bad});
    return std::string(v->begin(), v->end());
}

Result<std::optional<std::string>> ReadBuffer::read_string_with_ub4_length() {
    ORA_TRY(present, read_ub4());
    if (present == 0) return std::nullopt;
    return read_string_with_length();
}

namespace {

// One step over UTF-8 at s[i]: the length of a valid character, or the
// number of bytes that make up an invalid (or, at the end, incomplete)
// sequence.
struct Utf8Step {
    std::size_t len;
    bool valid;
    bool incomplete;
};

Utf8Step utf8_step(std::span<const std::uint8_t> s, std::size_t i) {
    std::uint8_t c = s[i];
    if (c < 0x80) return {1, true, false};
    std::size_t n;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return {1, false, false};
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= s.size()) return {k, false, true};
        std::uint8_t b = s[i + k];
        bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return {k, false, false};
    }
    return {n, true, false};
}

}  // namespace

std::optional<std::string> utf8_error(std::span<const std::uint8_t> s) {
    for (std::size_t i = 0; i < s.size();) {
        auto st = utf8_step(s, i);
        if (st.incomplete) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
        if (!st.valid)
            return "invalid utf-8 sequence of " + std::to_string(st.len) + " bytes from index " + std::to_string(i);
        i += st.len;
    }
    return std::nullopt;
}

std::string utf8_lossy(std::span<const std::uint8_t> s) {
    return strutil::lossy_utf8({reinterpret_cast<const char*>(s.data()), s.size()});
}

void append_utf8_lossy(std::span<const std::uint8_t> s, std::string& out) {
    std::string_view text(reinterpret_cast<const char*>(s.data()), s.size());
    // Plain ASCII, the usual case, needs no temporary.
    bool ascii = true;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        ascii &= (w & 0x8080808080808080ull) == 0;
    }
    for (; i < s.size(); ++i) ascii &= s[i] < 0x80;
    if (ascii)
        out += text;
    else
        out += strutil::lossy_utf8(text);
}

}  // namespace oracle_net
