// Tokens of the login response: LOGINACK, FEATUREEXTACK, FEDAUTHINFO,
// SESSIONSTATE and SSPI.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tds/byte_reader.h"
#include "tds/context.h"
#include "tds/error.h"
#include "tds/task.h"

namespace tds::codec {

// Holds the decoded form of the login response tokens, each struct with a static decode that reads
// it from the stream. The results own their data, so they outlive the buffers they were read from.
// Where a parse is declared beside decode, it does the work on a body already in memory and needs
// no reader.
struct TokenLoginAck {
    std::uint8_t interface = 0;
    std::uint32_t tds_version = 0;
    std::string prog_name;
    std::uint32_t version = 0;

    // Sets the context's TDS version.
    static Task<std::expected<TokenLoginAck, Error>> decode(ByteReader& r, Context& ctx);
};

struct FeatureAck {
    std::optional<std::array<std::uint8_t, 32>> nonce;  // federated authentication
};

// Entries stand in the order received, and one without a nonce is kept too.
struct TokenFeatureExtAck {
    std::vector<FeatureAck> features;
    static Task<std::expected<TokenFeatureExtAck, Error>> decode(ByteReader& r);
};

// An option that the server did not send stays unset, which differs from one sent with empty text.
struct TokenFedAuthInfo {
    std::optional<std::string> sts_url;
    std::optional<std::string> spn;
    static Task<std::expected<TokenFedAuthInfo, Error>> decode(ByteReader& r);
    static std::expected<TokenFedAuthInfo, Error> parse(std::span<const std::uint8_t> body);
};

struct SessionStateValue {
    std::uint8_t state_id = 0;
    std::vector<std::uint8_t> value;
};

// A state id that occurs twice gives two entries in states; nothing is merged.
struct TokenSessionState {
    std::uint32_t seq_no = 0;
    std::uint8_t status = 0;  // bit 0: recoverable
    std::vector<SessionStateValue> states;
    static Task<std::expected<TokenSessionState, Error>> decode(ByteReader& r);
    static std::expected<TokenSessionState, Error> parse(std::span<const std::uint8_t> body);
};

struct TokenSspi {
    std::vector<std::uint8_t> bytes;
    static Task<std::expected<TokenSspi, Error>> decode(ByteReader& r);
    // The reply of the integrated login: the bytes alone.
    std::expected<void, Error> encode(std::vector<std::uint8_t>& dst) && {
        // Appends, so whatever dst already holds stays in front.
        dst.insert(dst.end(), bytes.begin(), bytes.end());
        return {};
    }
};

}  // namespace tds::codec
