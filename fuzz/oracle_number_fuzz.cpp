// Fuzzes the NUMBER codec: any image decodes or fails cleanly, and a decoded
// text encodes back to an image that decodes to the same text; any text
// either encodes to an image of at most 22 bytes or fails.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "oracle_net/types/number.h"

using namespace oracle_net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    if (auto n = decode_oracle_number(in); n && !n->is_max_negative) {
        (void)n->to_i64();
        auto img = encode_oracle_number(n->value);
        // Texts from a valid image stay within 40 digits only when the image
        // did; a longer mantissa may be refused, never misread.
        if (img) {
            auto back = decode_oracle_number(*img);
            if (!back || back->value != n->value) std::abort();
        }
    }
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto img = encode_oracle_number(text)) {
        if (img->size() > 22) std::abort();
        auto back = decode_oracle_number(*img);
        if (!back) std::abort();
        auto again = encode_oracle_number(back->value);
        if (!again || *again != *img) std::abort();
    }
    return 0;
}
