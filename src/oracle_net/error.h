// The one error type of the Oracle wire client. Every fallible operation
// returns Result<T>; nothing throws on bad server data.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace oracle_net {

struct Error {
    struct InvalidPacketType { std::uint8_t type; };
    struct InvalidMessageType { std::uint8_t type; };
    struct PacketTooShort { std::size_t expected; std::size_t actual; };
    // Packet type bytes; shown by their names.
    struct UnexpectedPacketType { std::uint8_t expected; std::uint8_t actual; };
    struct UnsupportedProtocolVersion { std::uint16_t version; std::uint16_t minimum; };
    struct Protocol { std::string message; };
    struct BufferUnderflow { std::size_t needed; std::size_t available; };
    struct BufferOverflow { std::size_t needed; std::size_t available; };
    struct InvalidLengthIndicator { std::uint8_t value; };
    struct ConnectionRefused { std::optional<std::uint32_t> code; std::optional<std::string> message; };
    struct Redirected { std::string address; };
    struct ConnectionClosed {};
    struct Connection { std::string message; };
    struct ConnectionNotReady {};
    struct CursorClosed {};
    struct InvalidCursor { std::string message; };
    struct ConnectionTimeout { std::chrono::nanoseconds after; };
    struct InvalidConnectionString { std::string message; };
    struct InvalidServiceName { std::optional<std::string> name; std::optional<std::string> message; };
    struct InvalidSid { std::optional<std::string> sid; std::optional<std::string> message; };
    struct AuthenticationFailed { std::string message; };
    struct InvalidCredentials {};
    struct UnsupportedVerifier { std::uint32_t type; };
    struct OracleError { std::uint32_t code; std::string message; };
    struct SqlExecution { std::string message; };
    struct NoDataFound {};
    struct Server { std::uint32_t code; std::string message; };
    struct InvalidDataType { std::uint16_t type; };
    struct InvalidOracleType { std::uint8_t type; };
    struct DataConversion { std::string message; };
    struct UnexpectedNull {};
    // The operating system's error; `message` is its description.
    struct Io { std::error_code code; std::string message; };
    struct FeatureNotSupported { std::string message; };
    struct NativeEncryptionRequired {};
    struct Internal { std::string message; };

    using Kind = std::variant<InvalidPacketType, InvalidMessageType, PacketTooShort, UnexpectedPacketType,
                              UnsupportedProtocolVersion, Protocol, BufferUnderflow, BufferOverflow,
                              InvalidLengthIndicator, ConnectionRefused, Redirected, ConnectionClosed, Connection,
                              ConnectionNotReady, CursorClosed, InvalidCursor, ConnectionTimeout,
                              InvalidConnectionString, InvalidServiceName, InvalidSid, AuthenticationFailed,
                              InvalidCredentials, UnsupportedVerifier, OracleError, SqlExecution, NoDataFound, Server,
                              InvalidDataType, InvalidOracleType, DataConversion, UnexpectedNull, Io,
                              FeatureNotSupported, NativeEncryptionRequired, Internal>;
    Kind kind;

    template <class K>
        requires std::is_constructible_v<Kind, K&&>
    Error(K&& k) : kind(std::forward<K>(k)) {}

    template <class K>
    bool is() const { return std::holds_alternative<K>(kind); }
    template <class K>
    const K* get() const { return std::get_if<K>(&kind); }

    static Error io(std::error_code ec) { return Io{ec, ec.message()}; }

    // The display text of the variant.
    std::string to_string() const;
};

template <class T>
using Result = std::expected<T, Error>;

// "10s", "1.5s", "250ms": how a time-out shows in messages.
std::string duration_text(std::chrono::nanoseconds d);

}  // namespace oracle_net

// Early return of a failed Result from a function (TRY) or a coroutine
// (CO_TRY); on success `var` holds the value.
#define ORA_TRY(var, expr)                                                   \
    auto var##_res_ = (expr);                                                \
    if (!var##_res_) return std::unexpected(std::move(var##_res_).error()); \
    auto var = std::move(*var##_res_)
#define ORA_CHECK(expr)                                                      \
    do {                                                                     \
        auto ora_res_ = (expr);                                              \
        if (!ora_res_) return std::unexpected(std::move(ora_res_).error()); \
    } while (0)
#define ORA_CO_TRY(var, expr)                                                   \
    auto var##_res_ = (expr);                                                   \
    if (!var##_res_) co_return std::unexpected(std::move(var##_res_).error()); \
    auto var = std::move(*var##_res_)
#define ORA_CO_CHECK(expr)                                                      \
    do {                                                                        \
        auto ora_res_ = (expr);                                                 \
        if (!ora_res_) co_return std::unexpected(std::move(ora_res_).error()); \
    } while (0)
