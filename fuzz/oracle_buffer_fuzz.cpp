// Fuzzes the wire reader: the input's first bytes choose a sequence of reads
// that then run over the rest. No read may crash, overrun or move past the
// end; a value read back must write and read again unchanged.
#include <cstdint>
#include <cstdlib>

#include "oracle_net/buffer.h"

using namespace oracle_net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t nops = std::min<std::size_t>(data[0] % 16, size - 1);
    const std::uint8_t* ops = data + 1;
    auto rb = ReadBuffer::from_slice(std::span(data + 1 + nops, size - 1 - nops));
    for (std::size_t i = 0; i < nops; ++i) {
        bool ok = true;
        switch (ops[i] % 14) {
            case 0: ok = rb.read_ub2().has_value(); break;
            case 1: ok = rb.read_ub4().has_value(); break;
            case 2: ok = rb.read_ub8().has_value(); break;
            case 3: ok = rb.read_sb2().has_value(); break;
            case 4: ok = rb.skip_ub4().has_value(); break;
            case 5: {
                auto v = rb.read_bytes_with_length();
                ok = v.has_value();
                if (ok) {
                    WriteBuffer w;
                    if (*v) {
                        if (!w.write_bytes_with_length(std::span<const std::uint8_t>(**v))) std::abort();
                    } else if (!w.write_bytes_with_length(std::nullopt)) {
                        std::abort();
                    }
                    auto again = ReadBuffer(std::move(w).freeze()).read_bytes_with_length();
                    if (!again || *again != *v) std::abort();
                }
                break;
            }
            case 6: ok = rb.read_raw_bytes_chunked().has_value(); break;
            case 7: ok = rb.skip_raw_bytes_chunked().has_value(); break;
            case 8: ok = rb.read_string_with_length().has_value(); break;
            case 9: ok = rb.read_string_with_ub4_length().has_value(); break;
            case 10: ok = rb.read_u16_be().has_value(); break;
            case 11: ok = rb.read_u32_be().has_value(); break;
            case 12: ok = rb.read_bytes_vec(ops[i] / 14).has_value(); break;
            case 13: ok = rb.read_u16_le().has_value(); break;
        }
        if (rb.position() > rb.len()) std::abort();
        if (!ok) break;
    }
    return 0;
}
