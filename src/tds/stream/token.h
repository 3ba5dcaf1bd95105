// The token stream of one response: one decoded token per step, the first
// ERROR reported once more when the response ends, and the round-trip bound
// on the wait for each next token.
//
//   TokenStream tokens(conn);                       // right after a send
//   for (;;) {
//       auto t = co_await tokens.next();            // token, error, or nullopt at the end
//       if (!t) ...error...;  if (!*t) break;
//   }
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "tds/byte_reader.h"
#include "tds/codec/token/col_metadata.h"
#include "tds/codec/token/env_change.h"
#include "tds/codec/token/login_tokens.h"
#include "tds/codec/token/message.h"
#include "tds/codec/token/result_tokens.h"
#include "tds/context.h"
#include "tds/error.h"
#include "tds/task.h"

namespace tds::stream {

namespace received {
struct ColMetaData {
    std::shared_ptr<const codec::TokenColMetaData> meta;
};
struct AltMetaData {
    std::shared_ptr<const codec::TokenAltMetaData> meta;
};
struct Done {
    codec::TokenDone done;
};
struct DoneInProc {
    codec::TokenDone done;
};
struct DoneProc {
    codec::TokenDone done;
};
struct ReturnStatus {
    std::uint32_t value = 0;
};
}  // namespace received

// ROW and NBCROW both give a TokenRow.
using ReceivedToken =
    std::variant<received::ColMetaData, received::AltMetaData, codec::TokenRow, codec::TokenAltRow, received::Done,
                 received::DoneInProc, received::DoneProc, received::ReturnStatus, codec::TokenReturnValue,
                 codec::TokenOrder, codec::TokenColInfo, codec::TokenTabName, codec::TokenEnvChange, codec::TokenInfo,
                 codec::TokenLoginAck, codec::TokenSspi, codec::TokenFeatureExtAck, codec::TokenSessionState,
                 codec::TokenFedAuthInfo, TokenError>;

// A token, or nullopt at the end of the response; or an error.
using Step = std::expected<std::optional<ReceivedToken>, Error>;

// The stepping machine over a byte reader: reads exactly one token per
// step and updates the context. After an error, or after the end, it
// yields only the end.
class TokenReader {
public:
    TokenReader(ByteReader& r, Context& ctx) : r_(r), ctx_(ctx) {}
    Task<Step> step();

private:
    Task<Step> token();

    ByteReader& r_;
    Context& ctx_;
    std::optional<Error> pending_;
    bool finished_ = false;
};

// "30s", "300ms", "1.5s".
std::string duration_debug(std::chrono::milliseconds d);
// The error of a wait that outlived the bound.
Error timed_out(std::chrono::milliseconds bound);

}  // namespace tds::stream
