// What the sessions of the engines that run inside the process share: one
// connection behind a mutex, refused for good once a closure ended
// abnormally while holding it.
#pragma once
#include <asio/awaitable.hpp>

#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace db::embedded {

// Runs f(c.handle) with c.mutex held. f returns std::expected<T, E> with E
// std::string or DbError. A connection whose `unusable` flag is set refuses
// with `unusable_text`; an exception escaping f sets the flag and becomes
// the failure text.
template <class Conn, class F>
auto locked(Conn& c, std::string_view unusable_text, F&& f) -> decltype(f(c.handle)) {
    using R = decltype(f(c.handle));
    using E = typename R::error_type;
    std::lock_guard lock(c.mutex);
    if (c.unusable) return std::unexpected(E(std::string(unusable_text)));
    try {
        return f(c.handle);
    } catch (const std::exception& e) {
        c.unusable = true;
        return std::unexpected(E("Internal error (" + std::string(e.what()) + "); the operation didn't finish"));
    } catch (...) {
        c.unusable = true;
        return std::unexpected(E(std::string("Internal error (unknown); the operation didn't finish")));
    }
}

// A blocking job's result (its own failure text outside) as the closure's
// expected value; a failed job becomes E of its text.
template <class T, class E>
asio::awaitable<std::expected<T, E>> flatten(asio::awaitable<std::expected<std::expected<T, E>, std::string>> job) {
    auto r = co_await std::move(job);
    if (!r) co_return std::unexpected(E(std::move(r.error())));
    co_return std::move(*r);
}

}  // namespace db::embedded
