// Shared readers. Nothing here sizes a buffer from an announced length
// beyond what a 16-bit count allows.
#include "tds/sql_read_bytes.h"

#include <algorithm>

#include "tds/utf16.h"

namespace tds {

Task<std::expected<void, Error>> read_bytes_into(ByteReader& r, std::vector<std::uint8_t>& out, std::size_t len) {
    while (len > 0) {
        std::size_t step = std::min<std::size_t>(len, 8192);
        std::size_t at = out.size();
        out.resize(at + step);
        auto got = co_await r.read(std::span(out.data() + at, step));
        if (!got) {
            out.resize(at + r.take_available(std::span(out.data() + at, step)));
            co_return std::unexpected(got.error());
        }
        len -= step;
    }
    co_return std::expected<void, Error>{};
}

Task<std::expected<std::string, Error>> read_utf16(ByteReader& r, std::size_t units) {
    if (r.available() >= 2 * units) {
        auto s = utf16::le_to_utf8({r.peek(), 2 * units});
        if (!s) co_return std::unexpected(invalid_utf16());
        r.consume(2 * units);
        co_return std::move(*s);
    }
    std::vector<std::uint16_t> u;
    u.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        auto v = co_await r.read_le<std::uint16_t>();
        if (!v) co_return std::unexpected(v.error());
        u.push_back(*v);
    }
    auto s = utf16::to_utf8(u);
    if (!s) co_return std::unexpected(invalid_utf16());
    co_return std::move(*s);
}

Task<std::expected<std::string, Error>> read_b_varchar(ByteReader& r) {
    auto n = co_await r.read_le<std::uint8_t>();
    if (!n) co_return std::unexpected(n.error());
    co_return co_await read_utf16(r, *n);
}

Task<std::expected<std::string, Error>> read_us_varchar(ByteReader& r) {
    auto n = co_await r.read_le<std::uint16_t>();
    if (!n) co_return std::unexpected(n.error());
    co_return co_await read_utf16(r, *n);
}

}  // namespace tds
