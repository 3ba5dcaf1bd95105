/*
 * Formats raw bytes as x'…' text, cut at 64 bytes so a large value stays short; the vector
 * overload only views its bytes as characters and calls the other.
 */
#include "db/oracle.h"

namespace db::oracle {

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const std::size_t n = bytes.size() < 64 ? bytes.size() : 64;
    std::string out;
    // Six more for x', the closing quote and the ellipsis, three bytes in UTF-8.
    out.reserve(2 * n + 6);
    out += "x'";
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, since a negative char would index before kDigits.
        auto b = static_cast<unsigned char>(bytes[i]);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    out += '\'';
    if (bytes.size() > 64) out += "\u2026";
    return out;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    return hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace db::oracle
