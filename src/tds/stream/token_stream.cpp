// Driving the token reader from the socket, racing each packet read
// against the deadline of the current wait.
#include "tds/stream/token_stream.h"

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>

namespace tds::stream {

namespace {

asio::awaitable<void> wait(asio::steady_timer& t) {
    co_await asio::this_coro::throw_if_cancelled(false);
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
    std::error_code ec;
    co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace

asio::awaitable<bool> RoundTripTimeout::next_packet(client::Connection& conn) {
    if (!bound_) {
        co_await conn.fill();
        co_return true;
    }
    using clock = asio::steady_timer::clock_type;
    if (!timer_) {
        timer_.emplace(co_await asio::this_coro::executor);
        auto now = clock::now();
        auto bound = std::chrono::duration_cast<clock::duration>(*bound_);
        // A bound past the clock's range never fires.
        timer_->expires_at(clock::time_point::max() - now < bound ? clock::time_point::max() : now + bound);
    }
    auto first = co_await rt::first_of(conn.fill(), wait(*timer_));
    if (first.index() == 0) co_return true;
    if (clock::now() < timer_->expiry()) co_return true;  // woken without firing: nothing read
    timer_.reset();
    out_of_sync_->store(true, std::memory_order_release);
    co_return false;
}

TokenStream::TokenStream(client::Connection& conn)
    : conn_(conn),
      reader_(conn.reader(), conn.context()),
      timeout_(conn.context().command_timeout, conn.out_of_sync()) {}

asio::awaitable<Step> TokenStream::next() {
    std::optional<Step> one;
    const std::function<bool(Step&&)> keep = [&one](Step&& s) {
        one.emplace(std::move(s));
        return false;
    };
    co_await next_each(keep, 1);
    co_return std::move(*one);
}

asio::awaitable<void> TokenStream::next_each(const std::function<bool(Step&&)>& each, std::size_t max) {
    if (timed_out_) {
        each(std::optional<ReceivedToken>{});
        co_return;
    }
    auto& r = conn_.reader();
    // A dropped wait must not leave the reader pointing into a freed task.
    struct Guard {
        ByteReader& r;
        ~Guard() { r.abandon(); }
    } guard{r};
    for (std::size_t n = 0;;) {
        auto task = reader_.step();
        task.start();
        while (!task.done()) {
            if (r.ready()) {
                r.resume();
                continue;
            }
            // A packet already received needs no wait, nor a bound on one.
            if (conn_.fill_buffered()) continue;
            if (!co_await timeout_.next_packet(conn_)) {
                timed_out_ = true;
                each(std::unexpected(timed_out(*timeout_.bound())));
                co_return;
            }
        }
        timeout_.item_arrived();
        Step step = task.take();
        bool last = !step || !*step;
        if (!each(std::move(step)) || last || ++n >= max) co_return;
        // The payload buffer is drained: hand over what we have before
        // the next packet is taken.
        if (r.available() == 0 && !r.message_end()) co_return;
    }
}

asio::awaitable<std::expected<void, Error>> TokenStream::flush_done() {
    std::optional<TokenError> first_error;
    std::optional<err::Routing> routing;
    for (;;) {
        auto t = co_await next();
        if (!t) co_return std::unexpected(t.error());
        if (!*t) break;
        if (auto* e = std::get_if<TokenError>(&**t)) {
            if (!first_error) first_error = std::move(*e);
        } else if (auto* env = std::get_if<codec::TokenEnvChange>(&**t)) {
            if (auto* r = std::get_if<codec::env::Routing>(&env->v)) routing = err::Routing{r->host, r->port};
        } else if (std::holds_alternative<received::Done>(**t)) {
            if (first_error) co_return std::unexpected(Error(err::Server{std::move(*first_error)}));
            if (routing) co_return std::unexpected(Error(std::move(*routing)));
            co_return std::expected<void, Error>{};
        }
    }
    co_return std::unexpected(Error::protocol("Never got DONE token."));
}

asio::awaitable<std::expected<void, Error>> TokenStream::flush_done_attention() {
    for (;;) {
        auto t = co_await next();
        if (!t) co_return std::unexpected(t.error());
        if (!*t) break;
        const codec::TokenDone* d = nullptr;
        if (auto* x = std::get_if<received::Done>(&**t)) d = &x->done;
        if (auto* x = std::get_if<received::DoneProc>(&**t)) d = &x->done;
        if (auto* x = std::get_if<received::DoneInProc>(&**t)) d = &x->done;
        if (d && (d->status & 0x0020)) co_return std::expected<void, Error>{};
    }
    co_return std::unexpected(Error::protocol("Never got a DONE token acknowledging the Attention signal."));
}

asio::awaitable<std::expected<std::vector<std::uint8_t>, Error>> TokenStream::flush_sspi() {
    std::optional<TokenError> first_error;
    for (;;) {
        auto t = co_await next();
        if (!t) co_return std::unexpected(t.error());
        if (!*t) break;
        if (auto* e = std::get_if<TokenError>(&**t)) {
            if (!first_error) first_error = std::move(*e);
        } else if (auto* s = std::get_if<codec::TokenSspi>(&**t)) {
            co_return std::move(s->bytes);
        }
    }
    if (first_error) co_return std::unexpected(Error(err::Server{std::move(*first_error)}));
    co_return std::unexpected(Error::protocol("Never got SSPI token."));
}

}  // namespace tds::stream
