// O5LOGON. The password never leaves in the clear: phase two sends it
// encrypted with the key both sides derive from the session-key halves.
#include "oracle_net/auth.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "oracle_net/crypto.h"
#include "oracle_net/packet.h"
#include "oracle_net/reply.h"

namespace oracle_net {

namespace {

using crypto::Buf;

std::optional<std::uint32_t> parse_u32(const std::string& s) {
    std::string_view v = s;
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Result<void> write_key_value(WriteBuffer& w, std::string_view key, std::string_view value, std::uint32_t flags) {
    ORA_CHECK(w.write_ub4(static_cast<std::uint32_t>(key.size())));
    ORA_CHECK(w.write_bytes_with_length(as_bytes(key)));
    ORA_CHECK(w.write_ub4(static_cast<std::uint32_t>(value.size())));
    if (!value.empty()) ORA_CHECK(w.write_bytes_with_length(as_bytes(value)));
    return w.write_ub4(flags);
}

Result<std::string> read_auth_string(ReadBuffer& rb) {
    ORA_TRY(len, rb.read_ub4());
    if (len == 0) return std::string();
    ORA_TRY(b, rb.read_bytes_with_length());
    if (!b) return std::string();
    return utf8_lossy(*b);
}

// A region name (Europe/Paris, Etc/GMT+5) or an offset (+05:30).
bool valid_zone(std::string_view z) {
    if (z.size() == 6 && (z[0] == '+' || z[0] == '-') && z[3] == ':') {
        for (std::size_t i : {1, 2, 4, 5})
            if (z[i] < '0' || z[i] > '9') return false;
        return true;
    }
    if (z.empty()) return false;
    for (char c : z) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '/' ||
                  c == '+' || c == '-';
        if (!ok) return false;
    }
    return true;
}

Result<Buf> hex_field(const std::optional<std::string>& v, const char* missing, const char* what) {
    if (!v) return std::unexpected(Error::AuthenticationFailed{missing});
    auto b = crypto::hex_decode(*v);
    if (!b) return std::unexpected(Error::Protocol{std::string("Invalid ") + what + " hex: " + b.error()});
    return std::move(*b);
}

}  // namespace

SessionData SessionData::from_pairs(const std::map<std::string, std::string>& p) {
    SessionData s;
    auto text = [&](const char* k) -> std::optional<std::string> {
        auto it = p.find(k);
        return it == p.end() ? std::nullopt : std::optional(it->second);
    };
    auto num = [&](const char* k) -> std::optional<std::uint32_t> {
        auto it = p.find(k);
        return it == p.end() ? std::nullopt : parse_u32(it->second);
    };
    s.session_key = text("AUTH_SESSKEY");
    s.verifier_data = text("AUTH_VFR_DATA");
    s.csk_salt = text("AUTH_PBKDF2_CSK_SALT");
    s.database_id = text("AUTH_GLOBALLY_UNIQUE_DBID");
    s.server_response = text("AUTH_SVR_RESPONSE");
    s.vgen_count = num("AUTH_PBKDF2_VGEN_COUNT");
    s.sder_count = num("AUTH_PBKDF2_SDER_COUNT");
    s.version_no = num("AUTH_VERSION_NO");
    return s;
}

ProcessFacts ProcessFacts::gather() {
    ProcessFacts f;
    auto env_text = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        std::string s(v);
        if (utf8_error(as_bytes(s))) return std::nullopt;
        return s;
    };
    if (auto t = env_text("TERM")) f.terminal = *t;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) f.program = utf8_lossy(as_bytes(exe.filename().string()));
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) f.machine = utf8_lossy(as_bytes(host));
    if (auto u = env_text("USER")) {
        f.os_user = *u;
    } else if (auto n = env_text("USERNAME")) {
        f.os_user = *n;
    }
    f.pid = std::to_string(getpid());
    f.session_time_zone = env_text("ORA_SDTZ");
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) f.utc_offset_seconds = local.tm_gmtoff;
    return f;
}

AuthMessage AuthMessage::make(std::string_view user, std::span<const std::uint8_t> password, ProcessFacts facts) {
    AuthMessage m;
    m.user = std::string(user);
    for (char& c : m.user)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    m.password.assign(password.begin(), password.end());
    m.facts = std::move(facts);
    return m;
}

std::string AuthMessage::get_alter_timezone_statement() const {
    std::string zone;
    // The value goes inside a quoted literal: anything but a zone name or
    // an offset falls back to the local offset.
    if (facts.session_time_zone && valid_zone(*facts.session_time_zone)) {
        zone = *facts.session_time_zone;
    } else {
        long o = facts.utc_offset_seconds;
        long a = o < 0 ? -o : o;
        char buf[48];
        std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", o < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
        zone = buf;
    }
    return "ALTER SESSION SET TIME_ZONE='" + zone + "'" + std::string(1, '\0');
}

Result<Bytes> AuthMessage::build_request(const Capabilities& caps, bool large_sdu) {
    if (phase > 1) return std::unexpected(Error::Protocol{"Authentication already complete"});
    bool two = phase == 1;
    std::string sesskey, speedy, password_hex;
    if (two) {
        if (!combo_key) return std::unexpected(Error::Protocol{"Combo key not generated"});
        ORA_TRY(salt, crypto::generate_session_key_part(16));
        Buf plain = salt;
        plain.insert(plain.end(), password.begin(), password.end());
        auto enc = is_12c() ? crypto::encrypt_cbc_256_internal(*combo_key, plain, true)
                            : crypto::encrypt_cbc_192(*combo_key, plain);
        if (!enc) return std::unexpected(enc.error());
        password_hex = crypto::hex_upper(*enc);
        if (!client_session_key) return std::unexpected(Error::Protocol{"Client session key not generated"});
        sesskey = crypto::hex_upper(*client_session_key).substr(0, is_12c() ? 64 : 96);
        ORA_TRY(sk, generate_speedy_key());
        if (sk) speedy = *sk;
    }
    auto w = WriteBuffer::with_capacity(two ? 1024 : 512);
    ORA_CHECK(w.write_zeros(8));
    ORA_CHECK(w.write_u16_be(0));
    ORA_CHECK(w.write_u8(3));
    ORA_CHECK(w.write_u8(two ? 0x73 : 0x76));
    ORA_CHECK(w.write_u8(two ? 2 : sequence));
    if (caps.field_version >= 18) ORA_CHECK(two ? w.write_ub8(0) : w.write_u8(0));
    ORA_CHECK(w.write_u8(user.empty() ? 0 : 1));
    ORA_CHECK(w.write_ub4(static_cast<std::uint32_t>(user.size())));
    ORA_CHECK(w.write_ub4(two ? (auth_mode | 0x100) : auth_mode));
    ORA_CHECK(w.write_u8(1));
    ORA_CHECK(w.write_ub4(two ? (is_12c() ? 7 : 6) : 5));
    ORA_CHECK(w.write_u8(1));
    ORA_CHECK(w.write_u8(1));
    if (!user.empty()) ORA_CHECK(w.write_bytes_with_length(as_bytes(user)));
    if (!two) {
        ORA_CHECK(write_key_value(w, "AUTH_TERMINAL", facts.terminal, 0));
        ORA_CHECK(write_key_value(w, "AUTH_PROGRAM_NM", facts.program, 0));
        ORA_CHECK(write_key_value(w, "AUTH_MACHINE", facts.machine, 0));
        ORA_CHECK(write_key_value(w, "AUTH_PID", facts.pid, 0));
        ORA_CHECK(write_key_value(w, "AUTH_SID", facts.os_user, 0));
    } else {
        ORA_CHECK(write_key_value(w, "AUTH_SESSKEY", sesskey, 1));
        if (is_12c()) ORA_CHECK(write_key_value(w, "AUTH_PBKDF2_SPEEDY_KEY", speedy, 0));
        ORA_CHECK(write_key_value(w, "AUTH_PASSWORD", password_hex, 0));
        ORA_CHECK(write_key_value(w, "SESSION_CLIENT_CHARSET", "873", 0));
        ORA_CHECK(write_key_value(w, "SESSION_CLIENT_DRIVER_NAME", driver_name, 0));
        ORA_CHECK(write_key_value(w, "SESSION_CLIENT_VERSION", "54530048", 0));
        ORA_CHECK(write_key_value(w, "AUTH_ALTER_SESSION", get_alter_timezone_statement(), 1));
    }
    return finish_packet(std::move(w), PacketType::Data, large_sdu);
}

Result<void> AuthMessage::parse_response(std::span<const std::uint8_t> payload) {
    ReadBuffer rb(Bytes::borrow(payload));
    ORA_CHECK(rb.skip(2));
    ORA_TRY(type, rb.read_u8());
    if (type == 4) return std::unexpected(Error::AuthenticationFailed{"Server returned error"});
    ORA_TRY(count, rb.read_ub2());
    std::map<std::string, std::string> pairs;
    std::uint32_t vfr_type = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        ORA_TRY(key, read_auth_string(rb));
        ORA_TRY(value, read_auth_string(rb));
        ORA_TRY(flags, rb.read_ub4());
        if (key == "AUTH_VFR_DATA") vfr_type = flags;
        pairs[key] = std::move(value);
    }
    session = SessionData::from_pairs(pairs);
    if (vfr_type != 0) verifier_type = vfr_type;
    if (phase == 0) {
        phase = 1;
        return generate_verifier();
    }
    if (phase == 1) {
        phase = 2;
        return verify_server_response();
    }
    return {};
}

bool AuthMessage::reply_complete(std::span<const std::uint8_t> payload) {
    ReadBuffer rb(Bytes::borrow(payload));
    auto done = [&]() -> Result<bool> {
        ORA_CHECK(rb.skip(2));
        ORA_TRY(type, rb.read_u8());
        if (type == 8) {
            ORA_TRY(count, rb.read_ub2());
            for (std::uint16_t i = 0; i < count; ++i) {
                ORA_CHECK(read_auth_string(rb));
                ORA_CHECK(read_auth_string(rb));
                ORA_CHECK(rb.read_ub4());
            }
            // Some other message after the pairs: nothing to wait for.
            ORA_TRY(next, rb.read_u8());
            if (next != 4) return true;
        } else if (type != 4) {
            return true;
        }
        ORA_CHECK(parse_error_info_with_rowcount(rb));
        return true;
    }();
    return done.value_or(false);
}

Result<void> AuthMessage::generate_verifier() {
    ORA_TRY(salt, hex_field(session.verifier_data, "Missing AUTH_VFR_DATA", "AUTH_VFR_DATA"));
    ORA_TRY(server_enc, hex_field(session.session_key, "Missing AUTH_SESSKEY", "AUTH_SESSKEY"));
    if (verifier_type == kVerifier11g || verifier_type == kVerifier11gAlt) {
        Buf k = crypto::generate_11g_password_hash(password, salt);
        ORA_TRY(s, crypto::decrypt_cbc_192(k, server_enc));
        ORA_TRY(c, crypto::generate_session_key_part(s.size()));
        ORA_TRY(csk, crypto::encrypt_cbc_192(k, c));
        client_session_key = csk;
        ORA_TRY(combo, crypto::generate_11g_combo_key(s, c));
        combo_key = combo;
        return {};
    }
    if (verifier_type == kVerifier12c) {
        if (!session.vgen_count) return std::unexpected(Error::AuthenticationFailed{"Missing AUTH_PBKDF2_VGEN_COUNT"});
        Buf k = crypto::generate_12c_password_hash(password, salt, *session.vgen_count);
        ORA_TRY(s, crypto::decrypt_cbc_256(k, server_enc));
        ORA_TRY(c, crypto::generate_session_key_part(s.size()));
        ORA_TRY(csk, crypto::encrypt_cbc_256_internal(k, c, true));
        client_session_key = csk;
        if (!session.csk_salt) return std::unexpected(Error::AuthenticationFailed{"Missing AUTH_PBKDF2_CSK_SALT"});
        auto csk_salt = crypto::hex_decode(*session.csk_salt);
        if (!csk_salt) return std::unexpected(Error::Protocol{"Invalid CSK_SALT hex: " + csk_salt.error()});
        if (!session.sder_count) return std::unexpected(Error::AuthenticationFailed{"Missing AUTH_PBKDF2_SDER_COUNT"});
        ORA_TRY(combo, crypto::generate_12c_combo_key(s, c, *csk_salt, *session.sder_count));
        combo_key = combo;
        return {};
    }
    return std::unexpected(Error::UnsupportedVerifier{verifier_type});
}

Result<std::optional<std::string>> AuthMessage::generate_speedy_key() {
    if (!is_12c()) return std::nullopt;
    if (!combo_key) return std::unexpected(Error::Protocol{"Combo key not generated"});
    ORA_TRY(salt, hex_field(session.verifier_data, "Missing AUTH_VFR_DATA", "AUTH_VFR_DATA"));
    if (!session.vgen_count) return std::unexpected(Error::AuthenticationFailed{"Missing iterations"});
    Buf pk = crypto::generate_12c_password_key(password, salt, *session.vgen_count);
    ORA_TRY(plain, crypto::generate_session_key_part(16));
    plain.insert(plain.end(), pk.begin(), pk.end());
    ORA_TRY(enc, crypto::encrypt_cbc_256_internal(*combo_key, plain, true));
    enc.resize(80);
    return crypto::hex_upper(enc);
}

Result<void> AuthMessage::verify_server_response() {
    if (!session.server_response)
        return std::unexpected(Error::AuthenticationFailed{"the server sent no proof that it knows the password"});
    if (!combo_key) return std::unexpected(Error::Protocol{"Combo key not available"});
    auto enc = crypto::hex_decode(*session.server_response);
    if (!enc) return std::unexpected(Error::Protocol{"Invalid server response hex: " + enc.error()});
    ORA_TRY(plain, is_12c() ? crypto::decrypt_cbc_256(*combo_key, *enc) : crypto::decrypt_cbc_192(*combo_key, *enc));
    static constexpr char kProof[] = "SERVER_TO_CLIENT";
    if (plain.size() < 32 || !std::equal(plain.begin() + 16, plain.begin() + 32, kProof))
        return std::unexpected(Error::AuthenticationFailed{"Invalid server response"});
    return {};
}

}  // namespace oracle_net
