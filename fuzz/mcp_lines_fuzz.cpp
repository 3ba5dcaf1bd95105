// Fuzzes the MCP line reader and dispatcher: input arrives in pieces whose
// sizes the first byte picks; every line is read as the read loop reads it,
// and every reply must be one line of JSON-RPC.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp.h"
#include "strutil.h"

namespace {

void check(const std::string& reply) {
    if (reply.find('\n') != std::string::npos) std::abort();
    auto v = nlohmann::json::parse(reply, nullptr, false);
    if (v.is_discarded() || !v.is_object() || v["jsonrpc"] != "2.0" || !v.contains("id")) std::abort();
}

// One message as the read loop takes it: refused, dropped or answered.
void message(const mcp::Message& m) {
    // An id's kept text must read back as JSON.
    for (auto* t : {&m.id, &m.request_id})
        if (*t && nlohmann::json::parse(**t, nullptr, false).is_discarded()) std::abort();
    auto st = mcp::standing(m);
    if (st.reply) check(*st.reply);
    if (!st.serve) return;
    if (mcp::method_of(m.value) == "tools/call") {
        if (auto r = mcp::call_refusal(m)) check(*r);
        return;
    }
    if (auto r = mcp::answer(m)) check(*r);
}

void line(const std::string& l) {
    if (strutil::is_blank(l)) return;
    if (!strutil::valid_utf8(l)) return check(mcp::error_reply("null", -32700, "parse error: not UTF-8"));
    auto m = mcp::parse_line(l);
    if (!m) return check(mcp::error_reply(m.error().id.value_or("null"), -32700, "parse error: " + m.error().message));
    if (m->batch.size() != (m->value.is_array() ? m->value.size() : 0)) std::abort();
    for (const auto& e : m->batch) message(e);
    message(*m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t step = data[0] % 16 + 1;
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    mcp::LineSplitter split;
    for (std::size_t at = 0; at < in.size(); at += step) {
        split.feed(in.substr(at, step));
        while (auto l = split.next()) line(*l);
    }
    if (auto l = split.rest()) line(*l);
    return 0;
}
