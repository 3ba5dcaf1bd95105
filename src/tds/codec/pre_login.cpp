// PRELOGIN: a table of 5-byte entries (token, big-endian offset and length)
// ended by 0xFF, then the option data in table order.
#include "tds/codec/pre_login.h"

#include <cstdio>

#include "tds/utf16.h"

namespace tds {

// Builds the client's PRELOGIN message and parses the server's answer. make fills in the driver
// version, encode gathers the option data first and then writes the table in front of it, and
// decode walks the table and follows each offset into the payload. Offsets count from the start of
// the payload, table included. After decoding, validate_instance compares the answer with the
// instance the client asked for, quoting both names through escaped when it fails.
const char* to_string(EncryptionLevel e) {
    switch (e) {
    case EncryptionLevel::Off: return "Off";
    case EncryptionLevel::On: return "On";
    case EncryptionLevel::NotSupported: return "NotSupported";
    case EncryptionLevel::Required: return "Required";
    case EncryptionLevel::Strict: return "Strict";
    }
    return "?";
}

}  // namespace tds

namespace tds::codec {

namespace {

// Parsed by get_driver_version, so it must stay dotted decimal numbers.
constexpr const char* kPackageVersion = "0.13.0";

enum Token : std::uint8_t {
    Version = 0,
    Encryption = 1,
    InstOpt = 2,
    ThreadId = 3,
    Mars = 4,
    TraceIdTok = 5,
    FedAuthRequired = 6,
    NonceOpt = 7,
    Terminator = 0xFF,
};

void put_be(std::vector<std::uint8_t>& d, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_le(std::vector<std::uint8_t>& d, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Bounds-checked reads from the reply; every overrun is the same short read.
struct Reader {
    std::span<const std::uint8_t> b;
    // The first test keeps the subtraction from wrapping, so even a huge offset is refused rather
    // than read.
    bool has(std::size_t at, std::size_t n) const { return at <= b.size() && n <= b.size() - at; }
    std::expected<std::uint64_t, Error> be(std::size_t at, int n) const {
        if (!has(at, n)) return std::unexpected(unexpected_eof());
        std::uint64_t v = 0;
        // The first byte ends up highest: 01 02 gives 0x0102, or 258.
        for (int i = 0; i < n; ++i) v = v << 8 | b[at + i];
        return v;
    }
};

// Quoted and escaped: quotes and backslashes get a backslash, control
// characters (C0, DEL and C1, the latter as UTF-8 C2 80..9F) become \u{hex}.
std::string escaped(const std::string& s) {
    std::string out = "\"";
    auto hex = [&out](unsigned u) {
        char tmp[16];
        std::snprintf(tmp, sizeof tmp, "\\u{%x}", u);
        out += tmp;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto u = static_cast<unsigned char>(s[i]);
        // Zero at the end of the string, so a final 0xC2 is copied as it stands.
        auto next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0u;
        if (s[i] == '"' || s[i] == '\\') {
            out += '\\';
            out += s[i];
        } else if (u < 0x20 || u == 0x7F) {
            hex(u);
        } else if (u == 0xC2 && next >= 0x80 && next <= 0x9F) {
            hex(next);
            ++i;
        } else {
            out += s[i];
        }
    }
    return out + "\"";
}

}  // namespace

std::uint64_t get_driver_version() {
    std::string_view v = kPackageVersion;
    std::uint64_t out = 0;
    // Part i goes to bit 8 * i, the first part lowest. For 0.13.0 only 13 contributes, shifted by
    // 8, which gives 0x0D00. A part that is empty or not a number adds nothing but still takes up
    // its place.
    for (int i = 0; i < 6 && !v.empty(); ++i) {
        auto dot = v.find('.');
        auto part = v.substr(0, dot);
        v = dot == std::string_view::npos ? std::string_view{} : v.substr(dot + 1);
        std::uint64_t n = 0;
        bool ok = !part.empty();
        for (char c : part) {
            // The limit is tested before multiplying, so n * 10 plus a digit cannot overflow.
            if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) {
                ok = false;
                break;
            }
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (ok) out |= n << (8 * i);
    }
    return out;
}

PreloginMessage PreloginMessage::make() {
    PreloginMessage m;
    auto v = get_driver_version();
    // The first four parts form the version and the next two the subbuild; with three parts the
    // subbuild is 0.
    m.version = static_cast<std::uint32_t>(v);
    m.subbuild = static_cast<std::uint16_t>(v >> 32);
    return m;
}

std::expected<void, Error> PreloginMessage::encode(std::vector<std::uint8_t>& dst) && {
    // Collected apart from dst, because the offsets depend on how many options there are, which is
    // known only at the end.
    std::vector<std::uint8_t> data;
    data.reserve(512);
    struct Opt {
        std::uint8_t token;
        std::size_t len;
    };
    std::vector<Opt> opts;
    // An option's length is what data has grown by since start, so s must be taken before its
    // bytes are appended.
    auto add = [&opts, &data](std::uint8_t token, std::size_t start) { opts.push_back({token, data.size() - start}); };

    std::size_t s = data.size();
    put_be(data, version, 4);
    put_be(data, subbuild, 2);
    add(Version, s);

    s = data.size();
    // Strict has the value 4 in the enum, but 3 is sent, the value of Required.
    data.push_back(encryption == EncryptionLevel::Strict ? 3 : static_cast<std::uint8_t>(encryption));
    add(Encryption, s);

    s = data.size();
    if (instance) data.insert(data.end(), instance->begin(), instance->end());
    // The terminating NUL is sent even without an instance, so this option is at least one byte
    // long.
    data.push_back(0);
    add(InstOpt, s);

    s = data.size();
    put_be(data, thread_id, 4);
    add(ThreadId, s);

    s = data.size();
    data.push_back(mars ? 1 : 0);
    add(Mars, s);

    if (trace_id) {
        s = data.size();
        const auto& g = trace_id->guid;
        // The GUID's first three groups (4, 2 and 2 bytes) travel little-endian, so each is
        // reversed; the last 8 bytes keep their order.
        for (int i : {3, 2, 1, 0, 5, 4, 7, 6}) data.push_back(g[i]);
        data.insert(data.end(), g.begin() + 8, g.end());
        put_le(data, trace_id->sequence, 4);
        add(TraceIdTok, s);
    }
    // Sent only when set; leaving the option out stands for false.
    if (fed_auth_required) {
        s = data.size();
        data.push_back(1);
        add(FedAuthRequired, s);
    }

    // Five bytes per entry plus the terminator. With the five fixed options the data starts at 26:
    // version at 26 (6 bytes), encryption at 32, instance at 33, and so on.
    std::size_t offset = 5 * opts.size() + 1;
    for (const auto& o : opts) {
        dst.push_back(o.token);
        put_be(dst, offset, 2);
        put_be(dst, o.len, 2);
        offset += o.len;
    }
    dst.push_back(Terminator);
    dst.insert(dst.end(), data.begin(), data.end());
    return {};
}

std::expected<PreloginMessage, Error> PreloginMessage::decode(std::span<const std::uint8_t> payload) {
    // Options missing from the answer keep these defaults, so version stays the driver's own
    // unless the server sends one. If a token is repeated, the later entry wins.
    PreloginMessage m = make();
    Reader r{payload};
    std::size_t at = 0;
    for (;;) {
        // A table that runs out before its terminator is a short read, not a normal end.
        if (at >= payload.size()) return std::unexpected(unexpected_eof());
        std::uint8_t token = payload[at];
        if (token == Terminator) return m;
        auto off = r.be(at + 1, 2);
        if (!off) return std::unexpected(off.error());
        auto len = r.be(at + 3, 2);
        if (!len) return std::unexpected(len.error());
        std::size_t o = *off;
        switch (token) {
        case Version: {
            auto v = r.be(o, 4);
            if (!v) return std::unexpected(v.error());
            auto sb = r.be(o + 4, 2);
            if (!sb) return std::unexpected(sb.error());
            m.version = static_cast<std::uint32_t>(*v);
            m.subbuild = static_cast<std::uint16_t>(*sb);
            break;
        }
        case Encryption: {
            auto v = r.be(o, 1);
            if (!v) return std::unexpected(v.error());
            // Checked before the cast, so that the result is a named level.
            if (*v > 4) return std::unexpected(Error::protocol("invalid encryption value: " + std::to_string(*v)));
            m.encryption = static_cast<EncryptionLevel>(*v);
            break;
        }
        case InstOpt: {
            if (!r.has(o, 1)) return std::unexpected(unexpected_eof());
            // The name ends at its NUL or at the end of the payload; the table's length is not
            // consulted. An empty name clears the field, which validate_instance takes as
            // acceptance.
            std::size_t end = o;
            while (end < payload.size() && payload[end] != 0) ++end;
            if (end == o) {
                m.instance.reset();
            } else {
                std::string raw(reinterpret_cast<const char*>(payload.data() + o), end - o);
                m.instance = utf16::utf8_lossy(raw);
            }
            break;
        }
        case ThreadId:
            // An empty thread id is valid and read as 0; apart from that, exactly 4 bytes are
            // accepted.
            if (*len == 0) {
                m.thread_id = 0;
            } else if (*len == 4) {
                auto v = r.be(o, 4);
                if (!v) return std::unexpected(v.error());
                m.thread_id = static_cast<std::uint32_t>(*v);
            } else {
                return std::unexpected(Error::protocol("prelogin: invalid threadid length: " + std::to_string(*len)));
            }
            break;
        case Mars: {
            auto v = r.be(o, 1);
            if (!v) return std::unexpected(v.error());
            m.mars = *v != 0;
            break;
        }
        case TraceIdTok: {
            if (!r.has(o, 20)) return std::unexpected(unexpected_eof());
            TraceId t;
            const std::uint8_t* p = payload.data() + o;
            int order[8] = {3, 2, 1, 0, 5, 4, 7, 6};
            // Undoes the reversal made by encode: wire byte 0 goes to guid[3] and wire byte 4 to
            // guid[5].
            for (int i = 0; i < 8; ++i) t.guid[order[i]] = p[i];
            for (int i = 8; i < 16; ++i) t.guid[i] = p[i];
            // The top byte is widened to unsigned first, since shifting it by 24 as an int could
            // reach the sign bit.
            t.sequence = static_cast<std::uint32_t>(p[16] | p[17] << 8 | p[18] << 16 | static_cast<std::uint32_t>(p[19]) << 24);
            m.trace_id = t;
            break;
        }
        case FedAuthRequired: {
            auto v = r.be(o, 1);
            if (!v) return std::unexpected(v.error());
            m.fed_auth_required = *v != 0;
            break;
        }
        case NonceOpt: {
            if (!r.has(o, 32)) return std::unexpected(unexpected_eof());
            std::array<std::uint8_t, 32> n;
            for (int i = 0; i < 32; ++i) n[i] = payload[o + i];
            m.nonce = n;
            break;
        }
        default:
            return std::unexpected(Error::protocol("unsupported prelogin token: " + std::to_string(token)));
        }
        at += 5;
    }
}

std::expected<void, Error> validate_instance(const PreloginMessage& reply, const std::optional<std::string>& requested) {
    if (requested && reply.instance)
        return std::unexpected(Error::protocol("server rejected the requested instance " + escaped(*requested) +
                                               " (INSTOPT validity byte was non-zero, got " +
                                               escaped(*reply.instance) + ")"));
    return {};
}

}  // namespace tds::codec
