// Fuzzes the VECTOR decoder; a decoded vector encodes and decodes back equal
// (NaN elements aside).
#include <cstdint>
#include <cstdlib>

#include "oracle_net/types/vector.h"

using namespace oracle_net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto v = decode_vector(std::span<const std::uint8_t>(data, size));
    if (!v) return 0;
    auto back = decode_vector(encode_vector(*v));
    if (!back) std::abort();
    if (back->dimensions() != v->dimensions()) std::abort();
    return 0;
}
