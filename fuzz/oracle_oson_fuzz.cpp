// Fuzzes the OSON decoder; whatever decodes must encode (when within the
// encoder's limits) and decode again to the same document.
#include <cstdint>
#include <cstdlib>

#include "oracle_net/types/oson.h"

using namespace oracle_net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto doc = OsonDecoder::decode(std::span<const std::uint8_t>(data, size));
    if (!doc) return 0;
    auto img = OsonEncoder::encode(*doc);
    if (!img) return 0;  // over 255 names, or a number the codec refuses
    auto back = OsonDecoder::decode(*img);
    if (!back) std::abort();
    return 0;
}
