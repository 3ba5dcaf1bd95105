// The token stream over a connection, bounded by the round-trip timeout:
// each wait for the next token may last at most the connection's command
// timeout. When the bound runs out the connection is marked out of sync
// (the rest of the response stays unread) and the stream yields TimedOut.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "rt/asio.h"

#include <asio/steady_timer.hpp>

#include "tds/client/connection.h"
#include "tds/stream/token.h"

namespace tds::stream {

// The bound on each wait between two items.
class RoundTripTimeout {
public:
    RoundTripTimeout(std::optional<std::chrono::milliseconds> bound, std::shared_ptr<std::atomic<bool>> out_of_sync)
        : bound_(bound), out_of_sync_(std::move(out_of_sync)) {}

    // Reads the next packet, waiting at most until the deadline of this
    // wait (armed at its first call after an item). False when the timer
    // fired: the out-of-sync flag is then set.
    asio::awaitable<bool> next_packet(client::Connection& conn);
    // An item arrived: the next wait gets a fresh deadline.
    void item_arrived() { timer_.reset(); }
    std::optional<std::chrono::milliseconds> bound() const { return bound_; }

private:
    std::optional<std::chrono::milliseconds> bound_;
    std::shared_ptr<std::atomic<bool>> out_of_sync_;
    std::optional<asio::steady_timer> timer_;
};

class TokenStream {
public:
    // The bound is the context's command timeout.
    explicit TokenStream(client::Connection& conn);

    // The next token, nullopt at the end of the response, or an error
    // (after which only the end follows).
    asio::awaitable<Step> next();
    // Hands the next tokens to `each` as they are decoded: at least one,
    // then as many more (up to `max` in all) as the bytes already received
    // hold, so a long result costs one wait per packet rather than one per
    // row. Stops after the end, an error, or when `each` returns false.
    asio::awaitable<void> next_each(const std::function<bool(Step&&)>& each, std::size_t max);
    // Reads the login answer up to its DONE: the first ERROR or a routing
    // request fails it.
    asio::awaitable<std::expected<void, Error>> flush_done();
    // Reads until a DONE-family token acknowledges the Attention.
    asio::awaitable<std::expected<void, Error>> flush_done_attention();
    // Reads up to the first SSPI token and returns its bytes.
    asio::awaitable<std::expected<std::vector<std::uint8_t>, Error>> flush_sspi();

private:
    client::Connection& conn_;
    TokenReader reader_;
    RoundTripTimeout timeout_;
    bool timed_out_ = false;
};

}  // namespace tds::stream
