// Login-response tokens. Bodies announced with a u32 length are capped at
// 16 MiB before anything is read.
#include "tds/codec/token/login_tokens.h"

#include "tds/cursor.h"
#include "tds/log.h"
#include "tds/sql_read_bytes.h"
#include "tds/utf16.h"

namespace tds::codec {

namespace {

// Decodes the tokens that answer a login, each by a static decode that starts behind the token's
// type byte. LOGINACK stores the agreed protocol version in the context, which the other decoders
// here do not touch. FEDAUTHINFO and SESSIONSTATE fetch their body through capped_body and leave
// the layout to a parse function that works on plain bytes, while FEATUREEXTACK is read entry by
// entry from the stream and SSPI is kept as raw bytes.
constexpr std::uint32_t kMaxBody = 16777216;

// Matches whole values, not ranges: 0x72090002 is accepted and 0x72090001 is not. A version added
// here also reaches the code that compares Context::version.
bool accepted_version(std::uint32_t v) {
    switch (v) {
    case 0x70000000: case 0x71000000: case 0x71000001: case 0x72090002: case 0x730A0003: case 0x730B0003:
    case 0x74000004:
        return true;
    default: return false;
    }
}

// A body behind a u32 length, refused above 16 MiB before it is read.
Task<std::expected<std::vector<std::uint8_t>, Error>> capped_body(ByteReader& r, const char* token) {
    TDS_TRY(len, r.read_le<std::uint32_t>());
    // The limit itself is allowed: 16777216 passes and 16777217 fails. On refusal only the length
    // has been consumed, so the stream then stands at the start of the unread body.
    if (*len > kMaxBody)
        co_return std::unexpected(
            Error::protocol(std::string(token) + " token length " + std::to_string(*len) + " exceeds the maximum"));
    std::vector<std::uint8_t> body;
    TDS_TRY(ok, read_bytes_into(r, body, *len));
    co_return body;
}

}  // namespace

Task<std::expected<TokenLoginAck, Error>> TokenLoginAck::decode(ByteReader& r, Context& ctx) {
    TDS_TRY(len, r.read_le<std::uint16_t>());
    // Interface and version take 5 bytes, so a length up to 4 cannot hold them. The announced
    // bytes are still consumed before the error, and the check keeps the subtraction of 5 below
    // from wrapping.
    if (*len <= 4) {
        std::vector<std::uint8_t> skip;
        TDS_TRY(ok, read_bytes_into(r, skip, *len));
        co_return std::unexpected(Error::protocol("Login ACK: token length shorter than fixed header"));
    }
    TDS_TRY(interface, r.read_le<std::uint8_t>());
    // Four bytes must be buffered before peek can be read as p[0] to p[3].
    TDS_TRY(ok, r.need(4));
    const std::uint8_t* p = r.peek();
    // The version is sent high byte first, so it is put together by hand instead of with read_le:
    // 74 00 00 04 gives 0x74000004.
    std::uint32_t version = static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    r.consume(4);
    if (!accepted_version(version)) co_return std::unexpected(Error::protocol("Login ACK: Invalid TDS version"));
    std::vector<std::uint8_t> rest;
    // The interface byte and the four version bytes are already gone from the announced length; a
    // length of 30 leaves 25 to read.
    TDS_TRY(got, read_bytes_into(r, rest, *len - 5u));
    Cursor c{rest};
    auto n = c.le<std::uint8_t>();
    if (!n) co_return std::unexpected(n.error());
    auto name_bytes = c.bytes(2u * *n);
    if (!name_bytes) co_return std::unexpected(name_bytes.error());
    auto name = utf16::le_to_utf8(*name_bytes);
    if (!name) co_return std::unexpected(Error::protocol("Login ACK: ProgName is not valid UTF-16"));
    // Unlike the protocol version above, this number is read low byte first.
    auto prog_version = c.le<std::uint32_t>();
    if (!prog_version) co_return std::unexpected(prog_version.error());
    if (log::enabled(log::Level::Debug))
        log::write(log::Level::Debug, *name + " version " + std::to_string(*prog_version));
    // Set only after every field has decoded, so a failed acknowledgement leaves the previous
    // version in the context.
    ctx.version = version;
    co_return TokenLoginAck{*interface, version, std::move(*name), *prog_version};
}

// This token has no overall length: entries follow one another until the id 0xFF. An id other than
// 0x02 ends decoding with an error.
Task<std::expected<TokenFeatureExtAck, Error>> TokenFeatureExtAck::decode(ByteReader& r) {
    TokenFeatureExtAck t;
    for (;;) {
        TDS_TRY(id, r.read_le<std::uint8_t>());
        if (*id == 0xFF) break;
        if (*id != 0x02) co_return std::unexpected(Error::protocol("unsupported feature " + std::to_string(*id)));
        TDS_TRY(len, r.read_le<std::uint32_t>());
        FeatureAck ack;
        // A 32-byte entry carries a nonce, an empty one is recorded without it, and any other
        // length is an error.
        if (*len == 32) {
            std::array<std::uint8_t, 32> nonce;
            TDS_TRY(ok, r.read(nonce));
            ack.nonce = nonce;
        } else if (*len != 0) {
            co_return std::unexpected(
                Error::protocol("invalid Feature_Ext_Ack token: invalid data length " + std::to_string(*len)));
        }
        t.features.push_back(ack);
    }
    if (log::enabled(log::Level::Debug))
        log::write(log::Level::Debug, "FeatureExtAck with " + std::to_string(t.features.size()) + " features");
    co_return t;
}

// The body is a u32 count, a table of 9-byte entries (id, length, offset) and the data they point
// to. Offsets count from the start of the body, count field included: with two entries the table
// starts at 4 and 13, and data can begin at 22.
std::expected<TokenFedAuthInfo, Error> TokenFedAuthInfo::parse(std::span<const std::uint8_t> body) {
    const Error dword = Error::protocol("FEDAUTHINFO token truncated while reading a DWORD");
    Cursor c{body};
    auto count = c.le<std::uint32_t>();
    if (!count) return std::unexpected(dword);
    TokenFedAuthInfo t;
    // The 64-bit index keeps 4 + 9 * i from wrapping for any u32 count. A count larger than the
    // body can hold ends at the check below, once an entry would start past the end.
    for (std::uint64_t i = 0; i < *count; ++i) {
        std::uint64_t at = 4 + 9 * i;
        if (at >= body.size()) return std::unexpected(Error::protocol("FEDAUTHINFO token truncated while reading an option id"));
        c.at = static_cast<std::size_t>(at);
        auto id = c.le<std::uint8_t>();
        auto len = c.le<std::uint32_t>();
        if (!len) return std::unexpected(dword);
        auto off = c.le<std::uint32_t>();
        if (!off) return std::unexpected(dword);
        // The sum is formed in 64 bits because in 32 bits an offset of 0xFFFFFFF0 with length 0x20
        // would wrap to 0x10 and pass.
        if (std::uint64_t{*off} + *len > body.size())
            return std::unexpected(Error::protocol("FEDAUTHINFO token data offset out of bounds"));
        auto data = body.subspan(*off, *len);
        std::optional<std::string> text;
        // UTF-16 needs an even number of bytes. An odd length leaves text empty and so ends in the
        // same error as invalid UTF-16.
        if (*len % 2 == 0) text = utf16::le_to_utf8(data);
        if (!text) return std::unexpected(Error::protocol("FEDAUTHINFO token data is not valid UTF-16"));
        // Other ids are checked like these and then dropped. If an id repeats, the last entry
        // wins.
        if (*id == 1) t.sts_url = std::move(*text);
        else if (*id == 2) t.spn = std::move(*text);
    }
    return t;
}

Task<std::expected<TokenFedAuthInfo, Error>> TokenFedAuthInfo::decode(ByteReader& r) {
    TDS_TRY(body, capped_body(r, "FEDAUTHINFO"));
    auto t = parse(*body);
    if (t && log::enabled(log::Level::Trace))
        log::write(log::Level::Trace, "TokenFedAuthInfo { sts_url: " + t->sts_url.value_or("None") +
                                          ", spn: " + t->spn.value_or("None") + " }");
    co_return t;
}

std::expected<TokenSessionState, Error> TokenSessionState::parse(std::span<const std::uint8_t> body) {
    // This check is what allows the two reads below to be dereferenced untested. A body of exactly
    // 5 bytes is valid and has no states.
    if (body.size() < 5) return std::unexpected(Error::protocol("SESSIONSTATE token too short to contain SeqNo and Status"));
    Cursor c{body};
    TokenSessionState t;
    t.seq_no = *c.le<std::uint32_t>();
    t.status = *c.le<std::uint8_t>();
    while (c.left() > 0) {
        auto id = c.le<std::uint8_t>();
        auto len8 = c.le<std::uint8_t>();
        if (!len8) return std::unexpected(len8.error());
        std::uint64_t len = *len8;
        // 0xFF is not a length but announces a u32 length after it. A value of 254 bytes has the
        // length FE, one of 255 bytes has FF FF 00 00 00.
        if (len == 0xFF) {
            auto len32 = c.le<std::uint32_t>();
            if (!len32) return std::unexpected(len32.error());
            len = *len32;
        }
        // Must precede the read below, whose result is dereferenced without a test.
        if (len > c.left())
            return std::unexpected(Error::protocol("SESSIONSTATE entry length " + std::to_string(len) + " exceeds the " +
                                                   std::to_string(c.left()) + " bytes remaining in the token"));
        auto v = *c.bytes(static_cast<std::size_t>(len));
        // The value is copied because the span refers to a body that decode releases when it
        // finishes.
        t.states.push_back({*id, std::vector<std::uint8_t>(v.begin(), v.end())});
    }
    return t;
}

Task<std::expected<TokenSessionState, Error>> TokenSessionState::decode(ByteReader& r) {
    TDS_TRY(body, capped_body(r, "SESSIONSTATE"));
    auto t = parse(*body);
    if (t && log::enabled(log::Level::Trace))
        log::write(log::Level::Trace, "SessionState seq_no=" + std::to_string(t->seq_no) +
                                          " recoverable=" + ((t->status & 1) ? "true" : "false") +
                                          " states=" + std::to_string(t->states.size()));
    co_return t;
}

// The bytes are stored unparsed, and the log line mentions only that they arrived.
Task<std::expected<TokenSspi, Error>> TokenSspi::decode(ByteReader& r) {
    TDS_TRY(len, r.read_le<std::uint16_t>());
    TokenSspi t;
    TDS_TRY(ok, read_bytes_into(r, t.bytes, *len));
    log::write(log::Level::Trace, "SSPI response");
    co_return t;
}

}  // namespace tds::codec
