// ENVCHANGE bodies, read whole and parsed from the copy.
#include "tds/codec/token/env_change.h"

#include <cstdio>

#include "overloaded.h"
#include "tds/log.h"
#include "tds/cursor.h"
#include "tds/sql_read_bytes.h"
#include "tds/utf16.h"

namespace tds::codec {

// Turns one ENVCHANGE token into a TokenEnvChange and carries its effect over to the decode
// context. TokenEnvChange::decode takes the length and the body off the stream, parse picks a
// variant alternative by the leading type byte, and decode then updates transaction_desc or
// packet_size for the alternatives that concern them. parse and its helpers work on a Cursor over
// the copied body and never touch the stream or the context, so a body that does not parse leaves
// the context as it was. The to_string functions supply the text of the debug line.
const char* to_string(EnvChangeTy t) {
    switch (t) {
    case EnvChangeTy::Database: return "Database";
    case EnvChangeTy::Language: return "Language";
    case EnvChangeTy::CharacterSet: return "CharacterSet";
    case EnvChangeTy::PacketSize: return "PacketSize";
    case EnvChangeTy::UnicodeDataSortingLID: return "UnicodeDataSortingLID";
    case EnvChangeTy::UnicodeDataSortingCFL: return "UnicodeDataSortingCFL";
    case EnvChangeTy::SqlCollation: return "SqlCollation";
    case EnvChangeTy::BeginTransaction: return "BeginTransaction";
    case EnvChangeTy::CommitTransaction: return "CommitTransaction";
    case EnvChangeTy::RollbackTransaction: return "RollbackTransaction";
    case EnvChangeTy::EnlistDTCTransaction: return "EnlistDTCTransaction";
    case EnvChangeTy::DefectTransaction: return "DefectTransaction";
    case EnvChangeTy::RTLS: return "RTLS";
    case EnvChangeTy::PromoteTransaction: return "PromoteTransaction";
    case EnvChangeTy::TransactionManagerAddress: return "TransactionManagerAddress";
    case EnvChangeTy::TransactionEnded: return "TransactionEnded";
    case EnvChangeTy::ResetConnection: return "ResetConnection";
    case EnvChangeTy::UserName: return "UserName";
    case EnvChangeTy::Routing: return "Routing";
    }
    // Reached only for a value without an enumerator, such as 14. The switch has no default, so a
    // compiler that checks enum switches can point out a newly added enumerator here.
    return "?";
}

// std::visit needs a lambda for every alternative of the variant and the same return type from all
// of them. A new alternative therefore has to get a lambda here before this compiles, and bare
// literals are wrapped in std::string.
std::string TokenEnvChange::to_string() const {
    return std::visit(
        overloaded{
            [](const env::Database& d) { return "Database change from '" + d.old_name + "' to '" + d.new_name + "'"; },
            [](const env::PacketSize& p) {
                return "Packet size change from '" + std::to_string(p.old_size) + "' to '" +
                       std::to_string(p.new_size) + "'";
            },
            [](const env::SqlCollation& c) {
                if (c.old_value && c.new_value)
                    return "SQL collation change from " + c.old_value->to_string() + " to " + c.new_value->to_string();
                // Only the new collation is known at this point. The line below covers the rest:
                // neither value present, or just the old one.
                if (c.new_value) return "SQL collation changed to " + c.new_value->to_string();
                return std::string("SQL collation change");
            },
            [](const env::BeginTransaction&) { return std::string("Begin transaction"); },
            [](const env::CommitTransaction&) { return std::string("Commit transaction"); },
            [](const env::RollbackTransaction&) { return std::string("Rollback transaction"); },
            [](const env::DefectTransaction&) { return std::string("Defect transaction"); },
            [](const env::Routing& r) {
                return "Server requested routing to a new address: " + r.host + ":" + std::to_string(r.port);
            },
            [](const env::MirrorPartner& m) { return "Fallback mirror server: `" + m.name + "`"; },
            [](const env::Ignored& i) { return std::string("Ignored env change: `") + codec::to_string(i.ty) + "`"; },
        },
        v);
}

namespace {

// B_VARCHAR texts of ENVCHANGE: invalid UTF-16 is Error::Utf16.
std::expected<std::string, Error> read_b_varchar(Cursor& c) {
    // The length byte counts UTF-16 units, not bytes, hence the doubling: a count of 3 takes 6
    // bytes, and the largest count, 255, takes 510.
    auto n = c.le<std::uint8_t>();
    if (!n) return std::unexpected(n.error());
    auto b = c.bytes(2u * *n);
    if (!b) return std::unexpected(b.error());
    auto s = utf16::le_to_utf8(*b);
    if (!s) return std::unexpected(Error(err::Utf16{}));
    return std::move(*s);
}

// A decimal u32: an optional '+', then digits only.
std::expected<std::uint32_t, Error> parse_u32(const std::string& s) {
    if (s.empty()) return std::unexpected(Error(err::ParseInt{ParseIntKind::Empty}));
    std::size_t i = s[0] == '+' ? 1 : 0;
    // A lone "+" has no digits and is reported as InvalidDigit, while an empty text was already
    // reported as Empty.
    if (i == s.size()) return std::unexpected(Error(err::ParseInt{ParseIntKind::InvalidDigit}));
    std::uint64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::unexpected(Error(err::ParseInt{ParseIntKind::InvalidDigit}));
        v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
        // Checking after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit accumulator cannot wrap however long the text is. "4294967295" passes and
        // "4294967296" is Overflow. In a long text the overflow is reported before a bad character
        // further on is seen.
        if (v > 0xFFFFFFFFull) return std::unexpected(Error(err::ParseInt{ParseIntKind::Overflow}));
    }
    return static_cast<std::uint32_t>(v);
}

// Reads a collation behind a one-byte length. The announced bytes are consumed whatever the length
// is, so the cursor stands at the next value even when the result is empty.
std::expected<std::optional<Collation>, Error> collation_value(Cursor& c) {
    auto n = c.le<std::uint8_t>();
    if (!n) return std::unexpected(n.error());
    auto b = c.bytes(*n);
    if (!b) return std::unexpected(b.error());
    // Only a 5-byte value holds a collation; any other length, 0 included, yields an empty
    // optional rather than an error.
    if (*n != 5) return std::optional<Collation>{};
    const auto& x = *b;
    // The first four bytes form a little-endian u32 and the fifth is kept apart: 09 04 D0 00 34
    // gives 0x00D00409 and 0x34. x[3] is widened to unsigned before the shift because shifting it
    // by 24 as an int could reach the sign bit.
    return Collation{static_cast<std::uint32_t>(x[0] | x[1] << 8 | x[2] << 16 | static_cast<std::uint32_t>(x[3]) << 24), x[4]};
}

std::expected<TokenEnvChange, Error> parse(std::span<const std::uint8_t> body) {
    Cursor c{body};
    auto ty = c.le<std::uint8_t>();
    if (!ty) return std::unexpected(ty.error());
    // These are the byte values without an enumerator, so the cast below always yields a named
    // EnvChangeTy. The type appears in hex in the error: 21 is shown as "15".
    if (*ty == 0 || *ty == 14 || *ty > 20) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%x", *ty);
        return std::unexpected(Error::protocol(std::string("invalid envchange type ") + hex));
    }
    auto t = static_cast<EnvChangeTy>(*ty);
    switch (t) {
    case EnvChangeTy::Database:
    case EnvChangeTy::PacketSize: {
        // The new value comes first on the wire and the old one second, whereas the env structs
        // declare old before new. The initializers below swap them back, so keep both orders in
        // mind when editing.
        auto now = read_b_varchar(c);
        if (!now) return std::unexpected(now.error());
        auto old = read_b_varchar(c);
        if (!old) return std::unexpected(old.error());
        if (t == EnvChangeTy::Database) return TokenEnvChange{env::Database{std::move(*old), std::move(*now)}};
        // Packet sizes travel as decimal text, so "4096" becomes 4096 here. Both texts must parse,
        // even though decode applies just the new size.
        auto n = parse_u32(*now);
        if (!n) return std::unexpected(n.error());
        auto o = parse_u32(*old);
        if (!o) return std::unexpected(o.error());
        return TokenEnvChange{env::PacketSize{*o, *n}};
    }
    case EnvChangeTy::SqlCollation: {
        // As with the texts above, the new value is read before the old one. Either may be empty
        // without failing the token.
        auto now = collation_value(c);
        if (!now) return std::unexpected(now.error());
        auto old = collation_value(c);
        if (!old) return std::unexpected(old.error());
        return TokenEnvChange{env::SqlCollation{*old, *now}};
    }
    case EnvChangeTy::BeginTransaction:
    // Enlisting in a distributed transaction carries an 8-byte descriptor too and yields the same
    // alternative, so decode stores its descriptor just as it does for a begun transaction.
    case EnvChangeTy::EnlistDTCTransaction: {
        auto n = c.le<std::uint8_t>();
        if (!n) return std::unexpected(n.error());
        // The descriptor array holds exactly 8 bytes, so any other length is refused before the
        // copy.
        if (*n != 8)
            return std::unexpected(
                Error::protocol("ENVCHANGE transaction descriptor length " + std::to_string(*n) + ", expected 8"));
        auto b = c.bytes(8);
        if (!b) return std::unexpected(b.error());
        env::BeginTransaction begin;
        std::copy(b->begin(), b->end(), begin.descriptor.begin());
        return TokenEnvChange{begin};
    }
    // The type byte alone decides these three; whatever follows it in the body is not looked at.
    case EnvChangeTy::CommitTransaction: return TokenEnvChange{env::CommitTransaction{}};
    case EnvChangeTy::RollbackTransaction: return TokenEnvChange{env::RollbackTransaction{}};
    case EnvChangeTy::DefectTransaction: return TokenEnvChange{env::DefectTransaction{}};
    case EnvChangeTy::RTLS: {
        auto name = read_b_varchar(c);
        if (!name) return std::unexpected(name.error());
        return TokenEnvChange{env::MirrorPartner{std::move(*name)}};
    }
    case EnvChangeTy::Routing: {
        // Each read runs only if the one before it succeeded, and otherwise passes the earlier
        // error along. The single check of units thus covers all four, and port is known to hold a
        // value when it is used below.
        auto data_len = c.le<std::uint16_t>();
        auto protocol = data_len ? c.le<std::uint8_t>() : std::unexpected(data_len.error());
        auto port = protocol ? c.le<std::uint16_t>() : std::unexpected(protocol.error());
        auto units = port ? c.le<std::uint16_t>() : std::unexpected(port.error());
        if (!units) return std::unexpected(units.error());
        // The host length is a u16 count of UTF-16 units, unlike the one-byte count that
        // read_b_varchar expects, so the text is read by hand.
        auto b = c.bytes(2u * *units);
        if (!b) return std::unexpected(b.error());
        auto host = utf16::le_to_utf8(*b);
        if (!host) return std::unexpected(Error(err::Utf16{}));
        return TokenEnvChange{env::Routing{std::move(*host), *port}};
    }
    // Known types without a case of their own, such as Language or ResetConnection, keep just
    // their type. Their data needs no skipping because decode has already taken the whole body off
    // the stream.
    default: return TokenEnvChange{env::Ignored{t}};
    }
}

}  // namespace

// Order matters here: the full body is consumed before parsing, so the stream stands behind the
// token even when parse fails, and the context changes only after parse has succeeded.
Task<std::expected<TokenEnvChange, Error>> TokenEnvChange::decode(ByteReader& r, Context& ctx) {
    TDS_TRY(len, r.read_le<std::uint16_t>());
    std::vector<std::uint8_t> body;
    TDS_TRY(ok, read_bytes_into(r, body, *len));
    auto change = parse(body);
    if (!change) co_return std::unexpected(change.error());
    if (auto* b = std::get_if<env::BeginTransaction>(&change->v)) {
        ctx.transaction_desc = b->descriptor;
    } else if (std::holds_alternative<env::CommitTransaction>(change->v) ||
               std::holds_alternative<env::RollbackTransaction>(change->v) ||
               std::holds_alternative<env::DefectTransaction>(change->v)) {
        // The end of a transaction by any of these three ways resets the descriptor to its empty
        // value, so that the old one is not kept in the context.
        ctx.transaction_desc = {};
    } else if (auto* p = std::get_if<env::PacketSize>(&change->v)) {
        // Both bounds are inclusive: 512 and 32767 pass, 511 and 32768 fail. The check comes
        // before the assignment, so a refused size leaves packet_size unchanged.
        if (p->new_size < 512 || p->new_size > 32767)
            co_return std::unexpected(
                Error::protocol("server requested an invalid packet size of " + std::to_string(p->new_size)));
        ctx.packet_size = p->new_size;
    }
    // The text is built only when it will be logged, and before the value is moved out below.
    if (log::enabled(log::Level::Debug)) log::write(log::Level::Debug, change->to_string());
    co_return std::move(*change);
}

}  // namespace tds::codec
