#include "app/text.h"

#include <cstring>
#include <string>

namespace app {
namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct Sip13 {
    std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                  v3 = 0x7465646279746573ULL;  // keys are zero, so no xor
    std::uint64_t tail = 0;
    std::size_t ntail = 0, total = 0;

    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    void block(std::uint64_t m) {
        v3 ^= m;
        round();  // one compression round
        v0 ^= m;
    }
    void write(const unsigned char* p, std::size_t n) {
        total += n;
        while (n--) {
            tail |= std::uint64_t(*p++) << (8 * ntail);
            if (++ntail == 8) {
                block(tail);
                tail = 0;
                ntail = 0;
            }
        }
    }
    std::uint64_t finish() {
        std::uint64_t b = (std::uint64_t(total & 0xff) << 56) | tail;
        block(b);
        v2 ^= 0xff;
        round(); round(); round();  // three finalisation rounds
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

}  // namespace

std::uint64_t hash_text(std::string_view text, std::uint64_t n) {
    Sip13 h;
    h.write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    unsigned char ff = 0xFF;
    h.write(&ff, 1);
    unsigned char le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(n >> (8 * i));
    h.write(le, 8);
    return h.finish();
}

std::size_t char_to_byte(std::string_view text, std::size_t index) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < index; ++i) {
        if (pos >= text.size()) return text.size();
        unsigned char c = static_cast<unsigned char>(text[pos]);
        pos += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
    return pos < text.size() ? pos : text.size();
}

}  // namespace app
