// Display texts of the wire client's errors.
#include "oracle_net/error.h"

#include <cstdio>

#include "oracle_net/constants.h"
#include "overloaded.h"

namespace oracle_net {

namespace {

std::string num(std::uint64_t v) { return std::to_string(v); }

std::string packet_name(std::uint8_t b) {
    if (auto t = packet_type_from(b)) return std::string(oracle_net::to_string(*t));
    return std::to_string(b);
}

// Fractional digits without trailing zeros.
std::string trimmed(std::int64_t whole, std::int64_t frac, int digits) {
    std::string s = std::to_string(whole);
    if (frac == 0) return s;
    std::string f = std::to_string(frac);
    f.insert(0, static_cast<std::size_t>(digits) - f.size(), '0');
    while (!f.empty() && f.back() == '0') f.pop_back();
    return s + "." + f;
}

}  // namespace

std::string duration_text(std::chrono::nanoseconds d) {
    std::int64_t ns = d.count();
    if (ns < 0) ns = 0;
    if (ns >= 1'000'000'000) return trimmed(ns / 1'000'000'000, ns % 1'000'000'000, 9) + "s";
    if (ns >= 1'000'000) return trimmed(ns / 1'000'000, ns % 1'000'000, 6) + "ms";
    if (ns >= 1'000) return trimmed(ns / 1'000, ns % 1'000, 3) + "µs";
    return std::to_string(ns) + "ns";
}

std::string Error::to_string() const {
    return std::visit(
        overloaded{
            [](const InvalidPacketType& e) { return "invalid packet type: " + num(e.type); },
            [](const InvalidMessageType& e) { return "invalid message type: " + num(e.type); },
            [](const PacketTooShort& e) {
                return "packet too short: expected at least " + num(e.expected) + " bytes, got " + num(e.actual);
            },
            [](const UnexpectedPacketType& e) {
                return "unexpected packet type: expected " + packet_name(e.expected) + ", got " + packet_name(e.actual);
            },
            [](const UnsupportedProtocolVersion& e) {
                return "server protocol version " + num(e.version) + " not supported (minimum: " + num(e.minimum) + ")";
            },
            [](const Protocol& e) { return "protocol error: " + e.message; },
            [](const BufferUnderflow& e) {
                return "buffer underflow: need " + num(e.needed) + " bytes but only " + num(e.available) + " available";
            },
            [](const BufferOverflow& e) {
                return "buffer overflow: need " + num(e.needed) + " bytes but only " + num(e.available) + " available";
            },
            [](const InvalidLengthIndicator& e) { return "invalid length indicator: " + num(e.value); },
            [](const ConnectionRefused& e) {
                std::string code = e.code ? " (error " + num(*e.code) + ")" : "";
                return "connection refused" + code + ": " + e.message.value_or("unknown reason");
            },
            [](const Redirected& e) { return "connection redirected to: " + e.address; },
            [](const ConnectionClosed&) { return std::string("connection closed unexpectedly"); },
            [](const Connection& e) { return e.message; },
            [](const ConnectionNotReady&) { return std::string("connection not ready"); },
            [](const CursorClosed&) { return std::string("cursor is closed"); },
            [](const InvalidCursor& e) { return "invalid cursor: " + e.message; },
            [](const ConnectionTimeout& e) { return "connection timeout after " + duration_text(e.after); },
            [](const InvalidConnectionString& e) { return "invalid connection string: " + e.message; },
            [](const InvalidServiceName& e) {
                return "invalid service name" + (e.name ? ": " + *e.name : "") + ": " +
                       e.message.value_or("service not found");
            },
            [](const InvalidSid& e) {
                return "invalid SID" + (e.sid ? ": " + *e.sid : "") + ": " + e.message.value_or("SID not found");
            },
            [](const AuthenticationFailed& e) { return "authentication failed: " + e.message; },
            [](const InvalidCredentials&) { return std::string("invalid username or password"); },
            [](const UnsupportedVerifier& e) {
                char b[16];
                std::snprintf(b, sizeof b, "%#x", e.type);
                return "unsupported verifier type: " + std::string(b);
            },
            [](const OracleError& e) {
                char b[24];
                std::snprintf(b, sizeof b, "ORA-%05u: ", e.code);
                return b + e.message;
            },
            [](const SqlExecution& e) { return "SQL execution error: " + e.message; },
            [](const NoDataFound&) { return std::string("no data found"); },
            [](const Server& e) { return "server error (" + num(e.code) + "): " + e.message; },
            [](const InvalidDataType& e) { return "invalid data type: " + num(e.type); },
            [](const InvalidOracleType& e) { return "invalid Oracle type: " + num(e.type); },
            [](const DataConversion& e) { return "data conversion error: " + e.message; },
            [](const UnexpectedNull&) { return std::string("unexpected NULL value"); },
            [](const Io& e) { return "I/O error: " + e.message; },
            [](const FeatureNotSupported& e) { return "feature not supported: " + e.message; },
            [](const NativeEncryptionRequired&) {
                return std::string("native network encryption and data integrity is required but not supported");
            },
            [](const Internal& e) { return "internal error: " + e.message; },
        },
        kind);
}

}  // namespace oracle_net
