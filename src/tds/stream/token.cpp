// One token per step, routed by its type byte. The end of a response is
// seen only between tokens.
#include "tds/stream/token.h"

#include <cstdio>

#include "tds/log.h"

namespace tds::stream {

Task<Step> TokenReader::step() {
    if (finished_) co_return std::optional<ReceivedToken>{};
    if (r_.message_end() && r_.available() == 0) {
        finished_ = true;
        if (pending_) co_return std::unexpected(std::move(*pending_));
        co_return std::optional<ReceivedToken>{};
    }
    auto t = co_await token();
    if (!t) finished_ = true;
    co_return t;
}

Task<Step> TokenReader::token() {
    using namespace codec;
    const bool trace = log::enabled(log::Level::Trace);
    TDS_TRY(ty, r_.read_le<std::uint8_t>());
    switch (*ty) {
    case 0x81: {
        TDS_TRY(m, TokenColMetaData::decode(r_));
        auto shared = std::make_shared<const TokenColMetaData>(std::move(*m));
        ctx_.set_last_meta(shared);
        if (trace) log::write(log::Level::Trace, "meta=" + shared->debug());
        co_return ReceivedToken{received::ColMetaData{std::move(shared)}};
    }
    case 0x88: {
        TDS_TRY(m, TokenAltMetaData::decode(r_));
        auto shared = std::make_shared<const TokenAltMetaData>(std::move(*m));
        ctx_.set_alt_meta(shared);
        if (trace) log::write(log::Level::Trace, "meta=" + shared->debug());
        co_return ReceivedToken{received::AltMetaData{std::move(shared)}};
    }
    // Two cases: g++ 12 destroys a task chosen by ?: inside co_await twice.
    case 0xD1: {
        TDS_TRY(row, TokenRow::decode(r_, ctx_));
        if (trace) log::write(log::Level::Trace, row->debug());
        co_return ReceivedToken{std::move(*row)};
    }
    case 0xD2: {
        TDS_TRY(row, TokenRow::decode_nbc(r_, ctx_));
        if (trace) log::write(log::Level::Trace, row->debug());
        co_return ReceivedToken{std::move(*row)};
    }
    case 0xD3: {
        TDS_TRY(row, TokenAltRow::decode(r_, ctx_));
        co_return ReceivedToken{std::move(*row)};
    }
    case 0xFD:
    case 0xFE:
    case 0xFF: {
        TDS_TRY(done, TokenDone::decode(r_, ctx_));
        if (trace) log::write(log::Level::Trace, done->to_string());
        if (*ty == 0xFD) co_return ReceivedToken{received::Done{*done}};
        if (*ty == 0xFE) co_return ReceivedToken{received::DoneProc{*done}};
        co_return ReceivedToken{received::DoneInProc{*done}};
    }
    case 0x79: {
        TDS_TRY(v, r_.read_le<std::uint32_t>());
        co_return ReceivedToken{received::ReturnStatus{*v}};
    }
    case 0xAC: {
        TDS_TRY(v, TokenReturnValue::decode(r_));
        co_return ReceivedToken{std::move(*v)};
    }
    case 0xA9: {
        TDS_TRY(v, TokenOrder::decode(r_));
        co_return ReceivedToken{std::move(*v)};
    }
    case 0xA5: {
        TDS_TRY(v, TokenColInfo::decode(r_));
        co_return ReceivedToken{std::move(*v)};
    }
    case 0xA4: {
        TDS_TRY(v, TokenTabName::decode(r_));
        co_return ReceivedToken{std::move(*v)};
    }
    case 0xE3: {
        TDS_TRY(v, TokenEnvChange::decode(r_, ctx_));
        co_return ReceivedToken{std::move(*v)};
    }
    case 0xAA: {
        TDS_TRY(e, decode_error_info_body(r_, ctx_));
        if (!pending_) pending_ = Error(err::Server{*e});
        if (log::enabled(log::Level::Error))
            log::write(log::Level::Error, e->message + " (code: " + std::to_string(e->code) + ")");
        co_return ReceivedToken{std::move(*e)};
    }
    case 0xAB: {
        TDS_TRY(e, decode_error_info_body(r_, ctx_));
        if (log::enabled(log::Level::Debug)) log::write(log::Level::Debug, e->message);
        co_return ReceivedToken{TokenInfo{std::move(*e)}};
    }
    case 0xAD: {
        TDS_TRY(v, TokenLoginAck::decode(r_, ctx_));
        co_return ReceivedToken{std::move(*v)};
    }
    case 0xED: {
        TDS_TRY(v, TokenSspi::decode(r_));
        co_return ReceivedToken{std::move(*v)};
    }
    case 0xAE: {
        TDS_TRY(v, TokenFeatureExtAck::decode(r_));
        co_return ReceivedToken{std::move(*v)};
    }
    case 0xE4: {
        TDS_TRY(v, TokenSessionState::decode(r_));
        co_return ReceivedToken{std::move(*v)};
    }
    case 0xEE: {
        TDS_TRY(v, TokenFedAuthInfo::decode(r_));
        co_return ReceivedToken{std::move(*v)};
    }
    default: break;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", *ty);
    co_return std::unexpected(Error::protocol(std::string("invalid token type ") + hex));
}

std::string duration_debug(std::chrono::milliseconds d) {
    auto ms = d.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
    if (ms < 1000) return std::to_string(ms) + "ms";
    std::string frac = std::to_string(ms % 1000);
    frac.insert(0, 3 - frac.size(), '0');
    while (frac.back() == '0') frac.pop_back();
    return std::to_string(ms / 1000) + "." + frac + "s";
}

Error timed_out(std::chrono::milliseconds bound) {
    return Error::io(IoKind::TimedOut,
                     "the server did not send the next part of the command result within " + duration_debug(bound) +
                         " (it may have stalled, or be responding too slowly for the configured bound); the connection "
                         "is now out of sync and must be dropped. Check the network and the server's load, then "
                         "connect again.");
}

}  // namespace tds::stream
