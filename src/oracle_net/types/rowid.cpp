// ROWID text: fixed-width base-64 numerals, most significant digit first.
#include "oracle_net/types/rowid.h"

namespace oracle_net {

namespace {

// Spells the four parts of a row address at fixed widths, six bits to a character.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void put(std::string& out, std::uint64_t v, int width) {
    // Value 65 at width 3 gives digits 0, 1, 1, so "ABB"; small values are padded with A.
    for (int i = width - 1; i >= 0; --i) out += kAlphabet[(v >> (6 * i)) & 63];
}

}  // namespace

std::optional<std::string> RowId::to_string() const {
    if (rba == 0 && partition_id == 0 && block_num == 0 && slot_num == 0) return std::nullopt;
    std::string s;
    s.reserve(18);
    put(s, rba, 6);
    put(s, partition_id, 3);
    put(s, block_num, 6);
    put(s, slot_num, 3);
    return s;
}

}  // namespace oracle_net
