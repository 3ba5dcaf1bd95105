// Fake advanced networking negotiation: a server that wants none of it.
#include "ano_server.h"

#include <string>

#include "support/oracle_fake.h"

namespace fake_ano {

namespace {

constexpr std::uint8_t kMagic[4] = {0xDE, 0xAD, 0xBE, 0xEF};

void u16(Bytes& o, std::uint16_t v) { o.insert(o.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }
void u32(Bytes& o, std::uint32_t v) {
    o.insert(o.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

// A sub-packet: length, type, value.
void sub(Bytes& o, std::uint16_t type, const Bytes& value) {
    u16(o, std::uint16_t(value.size()));
    u16(o, type);
    o.insert(o.end(), value.begin(), value.end());
}

void service(Bytes& o, std::uint16_t kind, std::uint16_t subs) {
    u16(o, kind);
    u16(o, subs);
    u32(o, 0);  // no error
}

}  // namespace

bool is_request(const Bytes& p) {
    return p.size() >= 14 && p[4] == 6 && p[10] == kMagic[0] && p[11] == kMagic[1] && p[12] == kMagic[2] &&
           p[13] == kMagic[3];
}

Bytes reply(const Bytes& request, bool large_sdu) {
    // The version the client announced, echoed back.
    Bytes version = request.size() >= 20 ? Bytes(request.begin() + 16, request.begin() + 20) : Bytes{0x17, 0x70, 0, 0};
    Bytes body;
    // Supervisor: version, status, the services the server runs.
    service(body, 4, 3);
    sub(body, 5, version);
    sub(body, 6, {0x00, 0x1F});
    Bytes ids(kMagic, kMagic + 4);
    u16(ids, 3);  // an array of UB2
    u32(ids, 4);
    for (std::uint16_t s = 1; s <= 4; ++s) u16(ids, s);
    sub(body, 1, ids);
    // Authentication: no adapter.
    service(body, 1, 2);
    sub(body, 5, version);
    sub(body, 6, {0xFB, 0xFF});
    // Encryption and data integrity: algorithm 0, none.
    for (std::uint16_t s : {2, 3}) {
        service(body, s, 2);
        sub(body, 5, version);
        sub(body, 2, {0x00});
    }
    Bytes ano(kMagic, kMagic + 4);
    u16(ano, std::uint16_t(13 + body.size()));
    ano.insert(ano.end(), version.begin(), version.end());
    u16(ano, 4);
    ano.push_back(0);
    ano.insert(ano.end(), body.begin(), body.end());
    return oracle_fake::data(ano, large_sdu);
}

}  // namespace fake_ano
