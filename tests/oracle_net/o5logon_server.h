#pragma once
// The server side of an O5LOGON login for the fake server, written straight
// from the login's formulas with OpenSSL, apart from the client's code.
#include <cstdint>
#include <string>
#include <vector>

namespace fake_o5logon {

using Bytes = std::vector<std::uint8_t>;

struct Server {
    std::string password;
    bool twelve_c = true;
    std::uint32_t vgen = 4096;
    std::uint32_t sder = 3;
    // What the server does wrong on purpose.
    bool send_proof = true;
    bool short_key_part = false;
    bool large_sdu = true;

    // What the server learnt.
    bool password_ok = false;
    std::string user;
    std::string alter_session;

    // DATA packet answers to the phase-one and phase-two requests.
    Bytes phase_one(const Bytes& request);
    Bytes phase_two(const Bytes& request);

    Bytes salt, csk_salt, server_part, key, password_key;
};

// A DATA packet refusing the login: error block ORA-01017.
Bytes error_reply(bool large_sdu = true);

}  // namespace fake_o5logon
