// ERROR and INFO tokens: a server message.
#pragma once
#include <expected>

#include "tds/byte_reader.h"
#include "tds/context.h"
#include "tds/error.h"
#include "tds/task.h"

namespace tds::codec {

struct TokenInfo : TokenError {};

// The shared body of ERROR and INFO; the line number is a u32 from TDS 7.2
// on, a u16 before.
Task<std::expected<TokenError, Error>> decode_error_info_body(ByteReader& r, const Context& ctx);

}  // namespace tds::codec
