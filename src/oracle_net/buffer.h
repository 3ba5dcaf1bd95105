// The byte writer and reader of every Oracle message: fixed-width integers,
// the TTC variable-length integers (UB2, UB4, UB8, SB2) and length-prefixed
// byte strings with their chunked long form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "oracle_net/error.h"

namespace oracle_net {

// An immutable shared byte buffer; slices share the bytes.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::vector<std::uint8_t> v);
    static Bytes copy(std::span<const std::uint8_t> s) { return Bytes(std::vector<std::uint8_t>(s.begin(), s.end())); }
    // A view of bytes someone else owns: only for a reader that lives
    // shorter than them.
    static Bytes borrow(std::span<const std::uint8_t> s);

    const std::uint8_t* data() const { return buf_ ? buf_->data() + off_ : view_; }
    std::size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }
    std::span<const std::uint8_t> span() const { return {data(), len_}; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + len_; }
    // Bytes [from, to) of this buffer, sharing its storage.
    Bytes slice(std::size_t from, std::size_t to) const;
    std::vector<std::uint8_t> to_vec() const { return {begin(), end()}; }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> buf_;
    const std::uint8_t* view_ = nullptr;
    std::size_t off_ = 0;
    std::size_t len_ = 0;
};

class WriteBuffer {
public:
    // Reserves 8192 bytes: the default session data unit, so a typical
    // request never regrows.
    WriteBuffer();
    static WriteBuffer with_capacity(std::size_t n);

    // When set, a write that would pass it fails with BufferOverflow and
    // appends nothing.
    std::optional<std::size_t> max_size;

    Result<void> write_u8(std::uint8_t v);
    Result<void> write_u16_be(std::uint16_t v);
    Result<void> write_u16_le(std::uint16_t v);
    Result<void> write_u32_be(std::uint32_t v);
    Result<void> write_u64_be(std::uint64_t v);
    Result<void> write_bytes(std::span<const std::uint8_t> s);
    Result<void> write_zeros(std::size_t n);
    Result<void> write_ub2(std::uint16_t v);
    Result<void> write_ub4(std::uint32_t v);
    Result<void> write_ub8(std::uint64_t v);
    // nullopt is NULL (FF); 253 bytes and more take the chunked form.
    Result<void> write_bytes_with_length(std::optional<std::span<const std::uint8_t>> s);

    std::size_t len() const { return buf_.size(); }
    std::vector<std::uint8_t>& bytes() { return buf_; }
    const std::vector<std::uint8_t>& bytes() const { return buf_; }
    // Hands the bytes over without copying; the writer is left empty.
    Bytes freeze() &&;

private:
    Result<void> room(std::size_t n) const;
    Result<void> write_var(std::uint64_t v, std::size_t max_len);
    std::vector<std::uint8_t> buf_;
};

class ReadBuffer {
public:
    ReadBuffer() = default;
    explicit ReadBuffer(Bytes data) : data_(std::move(data)) {}
    static ReadBuffer from_slice(std::span<const std::uint8_t> s) { return ReadBuffer(Bytes::copy(s)); }

    std::size_t position() const { return pos_; }
    std::size_t len() const { return data_.size(); }
    std::size_t remaining() const { return data_.size() - pos_; }
    const Bytes& data() const { return data_; }

    Result<std::uint8_t> read_u8();
    Result<std::uint16_t> read_u16_be();
    Result<std::uint16_t> read_u16_le();
    Result<std::uint32_t> read_u32_be();
    Result<std::uint64_t> read_u64_be();
    Result<void> skip(std::size_t n);
    // The next n bytes without consuming them.
    Result<std::span<const std::uint8_t>> peek(std::size_t n) const;
    Result<std::vector<std::uint8_t>> read_bytes_vec(std::size_t n);

    Result<std::uint16_t> read_ub2();
    Result<std::uint32_t> read_ub4();
    Result<std::uint64_t> read_ub8();
    Result<std::int16_t> read_sb2();
    Result<void> skip_ub2() { return skip_var(); }
    Result<void> skip_ub4() { return skip_var(); }
    Result<void> skip_ub8() { return skip_var(); }

    // nullopt is NULL.
    Result<std::optional<std::vector<std::uint8_t>>> read_bytes_with_length();
    // The same bytes without a copy: a view of the buffer, or of `scratch`
    // when they come in chunks. Valid until the next read into `scratch`.
    Result<std::optional<std::span<const std::uint8_t>>> read_bytes_view(std::vector<std::uint8_t>& scratch) {
        // The short form, nearly every value of a row, without a call.
        if (pos_ < data_.size()) {
            std::uint8_t b = data_[pos_];
            if (b < 0xFD && b < data_.size() - pos_) {
                std::span<const std::uint8_t> v(data_.data() + pos_ + 1, b);
                pos_ += 1 + std::size_t(b);
                return v;
            }
        }
        return read_bytes_view_slow(scratch);
    }
    Result<std::vector<std::uint8_t>> read_raw_bytes_chunked();
    Result<void> skip_raw_bytes_chunked();
    Result<std::optional<std::string>> read_string_with_length();
    // A UB4 says whether a string follows; the string has its own length.
    Result<std::optional<std::string>> read_string_with_ub4_length();

private:
    Result<std::optional<std::span<const std::uint8_t>>> read_bytes_view_slow(std::vector<std::uint8_t>& scratch);
    Result<void> need(std::size_t n) const;
    Result<std::uint64_t> read_be(std::size_t n);
    Result<std::uint64_t> read_var(std::uint8_t max_len);
    Result<void> skip_var();
    // Appends the FE chunks after the FE byte; `out` null skips them.
    Result<void> read_chunks(std::vector<std::uint8_t>* out);

    Bytes data_;
    std::size_t pos_ = 0;
};

// Empty when `bytes` is valid UTF-8, else the position of the first bad
// sequence, as "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes);
// The text with each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
// utf8_lossy appended to `out`.
void append_utf8_lossy(std::span<const std::uint8_t> bytes, std::string& out);

}  // namespace oracle_net
