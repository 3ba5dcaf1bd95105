// Server messages, read whole into memory and parsed from the copy.
#include "tds/codec/token/message.h"

#include "tds/cursor.h"
#include "tds/sql_read_bytes.h"
#include "tds/utf16.h"

namespace tds::codec {

namespace {

// Decodes the shared body of the ERROR and INFO tokens into a TokenError. decode_error_info_body
// reads the announced bytes and hands them to parse together with the context's version, which
// decides how wide the line number is.
std::expected<std::string, Error> text(Cursor& c, std::size_t units) {
    auto b = c.bytes(2 * units);
    if (!b) return std::unexpected(b.error());
    auto s = utf16::le_to_utf8(*b);
    if (!s) return std::unexpected(Error::protocol("ERROR/INFO token string is not valid UTF-16"));
    return std::move(*s);
}

std::expected<TokenError, Error> parse(std::span<const std::uint8_t> body, std::uint32_t version) {
    Cursor c{body};
    TokenError e;
    auto code = c.le<std::uint32_t>();
    // An earlier failure is passed down the chain, so testing cls alone covers all three reads.
    auto state = code ? c.le<std::uint8_t>() : std::unexpected(code.error());
    auto cls = state ? c.le<std::uint8_t>() : std::unexpected(state.error());
    if (!cls) return std::unexpected(cls.error());
    e.code = *code, e.state = *state, e.class_ = *cls;
    // The order of this list is the wire order. The message has a u16 length and the two names a
    // one-byte length, all counted in UTF-16 units.
    for (auto [field, wide] : {std::pair{&e.message, true}, {&e.server, false}, {&e.procedure, false}}) {
        std::size_t n = 0;
        if (wide) {
            auto v = c.le<std::uint16_t>();
            if (!v) return std::unexpected(v.error());
            n = *v;
        } else {
            auto v = c.le<std::uint8_t>();
            if (!v) return std::unexpected(v.error());
            n = *v;
        }
        auto s = text(c, n);
        if (!s) return std::unexpected(s.error());
        *field = std::move(*s);
    }
    // From 0x72090002 on the line number takes 4 bytes, while 0x71000001 still uses 2.
    if (version > 0x72090001) {
        auto line = c.le<std::uint32_t>();
        if (!line) return std::unexpected(line.error());
        e.line = *line;
    } else {
        auto line = c.le<std::uint16_t>();
        if (!line) return std::unexpected(line.error());
        e.line = *line;
    }
    return e;
}

}  // namespace

// The version must already be in the context, as TokenLoginAck::decode leaves it.
Task<std::expected<TokenError, Error>> decode_error_info_body(ByteReader& r, const Context& ctx) {
    TDS_TRY(len, r.read_le<std::uint16_t>());
    std::vector<std::uint8_t> body;
    TDS_TRY(ok, read_bytes_into(r, body, *len));
    co_return parse(body, ctx.version);
}

}  // namespace tds::codec
