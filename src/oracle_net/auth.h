// O5LOGON: the two-phase login, its key-value lists, the session-key
// agreement and the check of the server's proof.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "oracle_net/buffer.h"
#include "oracle_net/capabilities.h"
#include "oracle_net/error.h"

namespace oracle_net {

inline constexpr std::uint32_t kVerifier11g = 6949;
inline constexpr std::uint32_t kVerifier11gAlt = 45394;
inline constexpr std::uint32_t kVerifier12c = 18453;

struct SessionData {
    std::optional<std::string> session_key;
    std::optional<std::string> verifier_data;
    std::optional<std::string> csk_salt;
    std::optional<std::string> database_id;
    std::optional<std::string> server_response;
    std::optional<std::uint32_t> vgen_count;
    std::optional<std::uint32_t> sder_count;
    std::optional<std::uint32_t> version_no;

    static SessionData from_pairs(const std::map<std::string, std::string>& pairs);
};

// What the login tells the server about this process.
struct ProcessFacts {
    std::string terminal = "unknown";
    std::string program = "lanthorn";
    std::string machine = "localhost";
    std::string os_user = "unknown";
    std::string pid;
    // ORA_SDTZ when set.
    std::optional<std::string> session_time_zone;
    // The local zone's offset from UTC now.
    long utc_offset_seconds = 0;

    static ProcessFacts gather();
};

class AuthMessage {
public:
    std::string user;  // upper-cased
    std::vector<std::uint8_t> password;
    ProcessFacts facts;
    std::string driver_name = "lanthorn : 0.1.7";
    SessionData session;
    std::optional<std::vector<std::uint8_t>> combo_key;
    std::optional<std::vector<std::uint8_t>> client_session_key;
    std::uint32_t auth_mode = 1;
    std::uint32_t verifier_type = 0;
    std::uint8_t phase = 0;
    std::uint8_t sequence = 1;

    // AuthMessage::new
    static AuthMessage make(std::string_view user, std::span<const std::uint8_t> password,
                            ProcessFacts facts = ProcessFacts::gather());
    Result<Bytes> build_request(const Capabilities& caps, bool large_sdu);
    Result<void> parse_response(std::span<const std::uint8_t> payload);
    // Whether `payload` (the packet without its header, later packets' TTC
    // bytes appended) holds the whole reply: the pairs and the status block
    // that closes the call, or an error block.
    static bool reply_complete(std::span<const std::uint8_t> payload);
    Result<void> generate_verifier();
    Result<std::optional<std::string>> generate_speedy_key();
    // The server must prove it knows the password: a missing proof fails.
    Result<void> verify_server_response();
    // Includes the closing zero byte.
    std::string get_alter_timezone_statement() const;

private:
    bool is_12c() const { return verifier_type == kVerifier12c; }
};

}  // namespace oracle_net
