// Fuzzes the PRELOGIN reply decoder; a decoded reply must encode again and
// decode to the same options.
#include <cstdint>
#include <cstdlib>

#include "tds/codec/pre_login.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto m = tds::codec::PreloginMessage::decode({data, size});
    if (!m) return 0;
    (void)tds::codec::validate_instance(*m, std::string("X"));
    auto copy = *m;
    std::vector<std::uint8_t> out;
    if (!std::move(copy).encode(out)) std::abort();
    auto back = tds::codec::PreloginMessage::decode(out);
    if (!back) std::abort();
    if (back->version != m->version || back->thread_id != m->thread_id || back->mars != m->mars ||
        back->fed_auth_required != m->fed_auth_required || back->trace_id != m->trace_id)
        std::abort();
    return 0;
}
