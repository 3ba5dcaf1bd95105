// The payload bytes of received packets as one continuous stream, read by
// the decoders through awaits. A read of n bytes completes in place when n
// bytes are buffered; otherwise the decoder suspends until its driver has
// appended enough (or reported that no more will come) and is resumed right
// at that read. A read never returns fewer bytes than asked for.
#pragma once
#include <coroutine>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "tds/error.h"
#include "tds/task.h"

namespace tds {

class ByteReader {
public:
    // --- The driver's side.
    void append(std::span<const std::uint8_t> bytes);
    // Whether the last packet appended ended its message; with an empty
    // buffer that marks the end of a response.
    void set_message_end(bool end) { message_end_ = end; }
    bool message_end() const { return message_end_; }
    // No more bytes will come: every read that is short gets this error.
    void fail(Error e) { failure_ = std::move(e); }
    void clear_failure() { failure_.reset(); }
    // Drops every buffered byte and a recorded failure (a new request).
    void clear_payload() {
        buf_.clear();
        pos_ = 0;
        failure_.reset();
    }
    // A decoder waits and can go on (enough bytes, or the failure).
    bool ready() const { return waiting_ && (available() >= want_ || failure_); }
    bool waiting() const { return static_cast<bool>(waiting_); }
    void resume() { std::exchange(waiting_, {}).resume(); }
    // Forgets a waiter whose task was dropped.
    void abandon() { waiting_ = {}; }

    // --- The decoders' side.
    std::size_t available() const { return buf_.size() - pos_; }
    const std::uint8_t* peek() const { return buf_.data() + pos_; }
    void consume(std::size_t n);

    // Awaitable: n bytes are buffered (peek/consume them), or the failure.
    auto need(std::size_t n) { return Need{*this, n}; }
    // Awaitable: fills `out` exactly, or the failure.
    auto read(std::span<std::uint8_t> out) { return Read{*this, out}; }
    // Awaitable: one little-endian integer.
    template <class T>
    auto read_le() {
        return ReadInt<T>{*this};
    }
    // Moves up to out.size() buffered bytes into out; what a cut-off value
    // keeps.
    std::size_t take_available(std::span<std::uint8_t> out);

private:
    struct Wait {
        ByteReader& r;
        std::size_t n;
        bool await_ready() const noexcept { return r.available() >= n || r.failure_; }
        void await_suspend(std::coroutine_handle<> h) noexcept {
            r.waiting_ = h;
            r.want_ = n;
        }
        std::expected<void, Error> check() const {
            if (r.available() >= n) return {};
            return std::unexpected(*r.failure_);
        }
    };
    struct Need : Wait {
        std::expected<void, Error> await_resume() const { return check(); }
    };
    struct Read : Wait {
        std::span<std::uint8_t> out;
        Read(ByteReader& r, std::span<std::uint8_t> o) : Wait{r, o.size()}, out(o) {}
        std::expected<void, Error> await_resume() const {
            if (auto c = check(); !c) return c;
            if (!out.empty()) std::memcpy(out.data(), r.peek(), out.size());
            r.consume(out.size());
            return {};
        }
    };
    template <class T>
    struct ReadInt : Wait {
        explicit ReadInt(ByteReader& r) : Wait{r, sizeof(T)} {}
        std::expected<T, Error> await_resume() const {
            if (auto c = check(); !c) return std::unexpected(c.error());
            std::make_unsigned_t<T> v = 0;
            const std::uint8_t* p = r.peek();
            for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::make_unsigned_t<T>>(p[i]) << (8 * i);
            r.consume(sizeof(T));
            return static_cast<T>(v);
        }
    };

    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
    std::coroutine_handle<> waiting_;
    std::size_t want_ = 0;
    std::optional<Error> failure_;
    bool message_end_ = false;
};

// Runs a decoder over packets from memory: `next(reader)` appends the next
// payload (or calls fail) whenever the decoder waits, and returns false when
// it has nothing more (the reader then fails with the end-of-stream error).
template <class T, class Next>
T drive(Task<T> task, ByteReader& r, Next next) {
    task.start();
    while (!task.done()) {
        while (!r.ready())
            if (!next(r)) r.fail(Error::io(IoKind::UnexpectedEof, "No more packets in the wire"));
        r.resume();
    }
    return task.take();
}

}  // namespace tds
