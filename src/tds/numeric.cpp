// Decimal values: sign byte, then a 4-, 8-, 12- or 16-byte magnitude.
#include "tds/numeric.h"

#include "tds/fatal.h"

namespace tds {

std::string u128_to_string(unsigned __int128 v) {
    char buf[48];
    int i = sizeof buf;
    do {
        buf[--i] = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v);
    return std::string(buf + i, buf + sizeof buf);
}

Numeric Numeric::new_with_scale(__int128 value, std::uint8_t scale) {
    if (scale > MAX_NUMERIC_SCALE) fatal("numeric scale above 38");
    return {value, scale};
}

std::string Numeric::to_string() const {
    unsigned __int128 div = 1;
    for (int i = 0; i < scale; ++i) div *= 10;
    unsigned __int128 mag = value < 0 ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    std::string out = value < 0 ? "-" : "";
    out += u128_to_string(mag / div);
    out += '.';
    std::string frac = u128_to_string(mag % div);
    if (frac.size() < scale) out.append(scale - frac.size(), '0');
    return out + frac;
}

Task<std::expected<std::optional<Numeric>, Error>> Numeric::decode(ByteReader& r, std::uint8_t scale) {
    TDS_TRY(len, r.read_le<std::uint8_t>());
    if (*len == 0) co_return std::optional<Numeric>{};
    TDS_TRY(sign, r.read_le<std::uint8_t>());
    if (*sign > 1) co_return std::unexpected(Error::protocol("decimal: invalid sign"));
    std::size_t width = *len - 1u;
    if (width != 4 && width != 8 && width != 12 && width != 16)
        co_return std::unexpected(
            Error::protocol("decimal/numeric: invalid length of " + std::to_string(*len) + " received"));
    TDS_TRY(ok, r.need(width));
    auto n = from_wire(r.peek(), width, *sign == 1, scale);
    r.consume(width);
    if (!n) co_return std::unexpected(n.error());
    co_return std::optional<Numeric>(*n);
}

std::expected<Numeric, Error> Numeric::from_wire(const std::uint8_t* p, std::size_t width, bool positive,
                                                 std::uint8_t scale) {
    unsigned __int128 mag = 0;
    for (std::size_t i = 0; i < width; ++i) mag |= static_cast<unsigned __int128>(p[i]) << (8 * i);
    if (width == 16 && (mag >> 127))
        return std::unexpected(Error::protocol("decimal/numeric: magnitude exceeds the representable range"));
    auto v = static_cast<__int128>(mag);
    return new_with_scale(positive ? v : -v, scale);
}

}  // namespace tds
