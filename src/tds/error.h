// The wire client's one error value. Every fallible operation of the SQL
// Server wire client returns its result or an Error; the session turns it
// into the database layer's error by variant and shows the display text.
#pragma once
#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

namespace tds {

// The operating system's I/O error categories that this client produces.
enum class IoKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    ConnectionAborted,
    NotConnected,
    AddrInUse,
    AddrNotAvailable,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    Other,
};
const char* to_string(IoKind k);

enum class ParseIntKind : std::uint8_t { Empty, InvalidDigit, Overflow };

// A server error message (ERROR or INFO token).
struct TokenError {
    std::uint32_t code = 0;
    std::uint8_t state = 0;
    std::uint8_t class_ = 0;
    std::string message;
    std::string server;
    std::string procedure;
    std::uint32_t line = 0;

    std::string to_string() const;
    std::string debug() const;
    bool operator==(const TokenError&) const = default;
};

namespace err {
struct Io {
    IoKind kind = IoKind::Other;
    std::string message;
    bool operator==(const Io&) const = default;
};
struct Protocol {
    std::string text;
    bool operator==(const Protocol&) const = default;
};
struct Encoding {
    std::string text;
    bool operator==(const Encoding&) const = default;
};
struct Conversion {
    std::string text;
    bool operator==(const Conversion&) const = default;
};
struct Utf8 {
    bool operator==(const Utf8&) const = default;
};
struct Utf16 {
    bool operator==(const Utf16&) const = default;
};
struct ParseInt {
    ParseIntKind kind = ParseIntKind::InvalidDigit;
    bool operator==(const ParseInt&) const = default;
};
struct Server {
    TokenError error;
    bool operator==(const Server&) const = default;
};
struct Tls {
    std::string text;
    bool operator==(const Tls&) const = default;
};
struct Gssapi {
    std::string text;
    bool operator==(const Gssapi&) const = default;
};
struct Routing {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const Routing&) const = default;
};
struct BulkInput {
    std::string text;
    bool operator==(const BulkInput&) const = default;
};
}  // namespace err

struct Error {
    using Variant = std::variant<err::Io, err::Protocol, err::Encoding, err::Conversion, err::Utf8, err::Utf16,
                                 err::ParseInt, err::Server, err::Tls, err::Gssapi, err::Routing, err::BulkInput>;
    Variant v;

    Error() = default;
    template <class T>
        requires std::is_constructible_v<Variant, T&&>
    Error(T&& x) : v(std::forward<T>(x)) {}

    static Error io(IoKind kind, std::string message) { return err::Io{kind, std::move(message)}; }
    static Error protocol(std::string text) { return err::Protocol{std::move(text)}; }
    static Error encoding(std::string text) { return err::Encoding{std::move(text)}; }
    static Error conversion(std::string text) { return err::Conversion{std::move(text)}; }
    // An I/O error of the operating system or of Asio.
    static Error from_io(const std::error_code& ec);
    // A GSS-API failure, given its display text.
    static Error from_gssapi(std::string text) { return err::Gssapi{std::move(text)}; }

    std::string to_string() const;
    std::string debug() const;
    bool operator==(const Error&) const = default;

    template <class T>
    const T* get() const {
        return std::get_if<T>(&v);
    }
};

// The short read every decoder of fixed-size data reports.
inline Error unexpected_eof() { return Error::io(IoKind::UnexpectedEof, "failed to fill whole buffer"); }

}  // namespace tds
