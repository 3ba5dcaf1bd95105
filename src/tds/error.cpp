// Display and debug texts of the wire client's errors.
#include "tds/error.h"

#include <asio/error.hpp>

#include "overloaded.h"

namespace tds {

const char* to_string(IoKind k) {
    switch (k) {
    case IoKind::NotFound: return "NotFound";
    case IoKind::PermissionDenied: return "PermissionDenied";
    case IoKind::ConnectionRefused: return "ConnectionRefused";
    case IoKind::ConnectionReset: return "ConnectionReset";
    case IoKind::ConnectionAborted: return "ConnectionAborted";
    case IoKind::NotConnected: return "NotConnected";
    case IoKind::AddrInUse: return "AddrInUse";
    case IoKind::AddrNotAvailable: return "AddrNotAvailable";
    case IoKind::BrokenPipe: return "BrokenPipe";
    case IoKind::AlreadyExists: return "AlreadyExists";
    case IoKind::WouldBlock: return "WouldBlock";
    case IoKind::InvalidInput: return "InvalidInput";
    case IoKind::InvalidData: return "InvalidData";
    case IoKind::TimedOut: return "TimedOut";
    case IoKind::WriteZero: return "WriteZero";
    case IoKind::Interrupted: return "Interrupted";
    case IoKind::Unsupported: return "Unsupported";
    case IoKind::UnexpectedEof: return "UnexpectedEof";
    case IoKind::OutOfMemory: return "OutOfMemory";
    case IoKind::Other: return "Other";
    }
    return "Other";
}

namespace {

const char* parse_int_text(ParseIntKind k) {
    switch (k) {
    case ParseIntKind::Empty: return "cannot parse integer from empty string";
    case ParseIntKind::InvalidDigit: return "invalid digit found in string";
    case ParseIntKind::Overflow: return "number too large to fit in target type";
    }
    return "invalid digit found in string";
}

const char* parse_int_name(ParseIntKind k) {
    switch (k) {
    case ParseIntKind::Empty: return "Empty";
    case ParseIntKind::InvalidDigit: return "InvalidDigit";
    case ParseIntKind::Overflow: return "PosOverflow";
    }
    return "InvalidDigit";
}

// Quoted as the debug form shows texts: quotes and backslashes escaped.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

IoKind kind_of(const std::error_code& given) {
    if (given == asio::error::eof) return IoKind::UnexpectedEof;
    // A socket's errors come in Asio's own category, which std::errc
    // doesn't compare with; their values are the system's errno.
    const std::error_code ec = given.category() == asio::error::get_system_category()
                                   ? std::error_code(given.value(), std::system_category())
                                   : given;
    if (ec == std::errc::timed_out) return IoKind::TimedOut;
    if (ec == std::errc::broken_pipe) return IoKind::BrokenPipe;
    if (ec == std::errc::connection_refused) return IoKind::ConnectionRefused;
    if (ec == std::errc::connection_reset) return IoKind::ConnectionReset;
    if (ec == std::errc::connection_aborted) return IoKind::ConnectionAborted;
    if (ec == std::errc::not_connected) return IoKind::NotConnected;
    if (ec == std::errc::address_in_use) return IoKind::AddrInUse;
    if (ec == std::errc::address_not_available) return IoKind::AddrNotAvailable;
    if (ec == std::errc::permission_denied) return IoKind::PermissionDenied;
    if (ec == std::errc::no_such_file_or_directory || ec == asio::error::host_not_found) return IoKind::NotFound;
    if (ec == std::errc::invalid_argument) return IoKind::InvalidInput;
    if (ec == std::errc::interrupted) return IoKind::Interrupted;
    if (ec == std::errc::not_enough_memory) return IoKind::OutOfMemory;
    return IoKind::Other;
}

}  // namespace

std::string TokenError::to_string() const {
    return "'" + message + "' on server " + server + " executing " + procedure + " on line " + std::to_string(line) +
           " (code: " + std::to_string(code) + ", state: " + std::to_string(state) +
           ", class: " + std::to_string(class_) + ")";
}

std::string TokenError::debug() const {
    return "TokenError { code: " + std::to_string(code) + ", state: " + std::to_string(state) +
           ", class: " + std::to_string(class_) + ", message: " + quoted(message) + ", server: " + quoted(server) +
           ", procedure: " + quoted(procedure) + ", line: " + std::to_string(line) + " }";
}

Error Error::from_io(const std::error_code& ec) { return err::Io{kind_of(ec), ec.message()}; }

std::string Error::to_string() const {
    return std::visit(
        overloaded{
            [](const err::Io& e) { return "An error occurred during the attempt of performing I/O: " + e.message; },
            [](const err::Protocol& e) { return "Protocol error: " + e.text; },
            [](const err::Encoding& e) { return "Encoding error: " + e.text; },
            [](const err::Conversion& e) { return "Conversion error: " + e.text; },
            [](const err::Utf8&) { return std::string("UTF-8 error"); },
            [](const err::Utf16&) { return std::string("UTF-16 error"); },
            [](const err::ParseInt& e) { return std::string("Error parsing an integer: ") + parse_int_text(e.kind); },
            [](const err::Server& e) { return "Token error: " + e.error.to_string(); },
            [](const err::Tls& e) { return "Error forming TLS connection: " + e.text; },
            [](const err::Gssapi& e) { return "GSSAPI Error: " + e.text; },
            [](const err::Routing& e) {
                return "Server requested a connection to an alternative address: `" + e.host + ":" +
                       std::to_string(e.port) + "`";
            },
            [](const err::BulkInput& e) { return "BULK UPLOAD input failure: " + e.text; },
        },
        v);
}

std::string Error::debug() const {
    return std::visit(
        overloaded{
            [](const err::Io& e) {
                return std::string("Io { kind: ") + tds::to_string(e.kind) + ", message: " + quoted(e.message) + " }";
            },
            [](const err::Protocol& e) { return "Protocol(" + quoted(e.text) + ")"; },
            [](const err::Encoding& e) { return "Encoding(" + quoted(e.text) + ")"; },
            [](const err::Conversion& e) { return "Conversion(" + quoted(e.text) + ")"; },
            [](const err::Utf8&) { return std::string("Utf8"); },
            [](const err::Utf16&) { return std::string("Utf16"); },
            [](const err::ParseInt& e) {
                return std::string("ParseInt(ParseIntError { kind: ") + parse_int_name(e.kind) + " })";
            },
            [](const err::Server& e) { return "Server(" + e.error.debug() + ")"; },
            [](const err::Tls& e) { return "Tls(" + quoted(e.text) + ")"; },
            [](const err::Gssapi& e) { return "Gssapi(" + quoted(e.text) + ")"; },
            [](const err::Routing& e) {
                return "Routing { host: " + quoted(e.host) + ", port: " + std::to_string(e.port) + " }";
            },
            [](const err::BulkInput& e) { return "BulkInput(" + quoted(e.text) + ")"; },
        },
        v);
}

}  // namespace tds
