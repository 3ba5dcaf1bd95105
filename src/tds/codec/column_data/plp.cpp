// Length-prefixed bytes (short form and the chunked PLP form), character
// values, and the text-pointer form of TEXT, NTEXT and IMAGE. Buffers grow
// only as data arrives, never from an announced length.
#include <algorithm>

#include "tds/code_page.h"
#include "tds/codec/column_data.h"
#include "tds/sql_read_bytes.h"
#include "tds/utf16.h"

namespace tds::codec::column_data {

namespace {

constexpr std::uint64_t kPlpNull = 0xFFFFFFFFFFFFFFFFull;
constexpr std::uint64_t kPlpUnknown = 0xFFFFFFFFFFFFFFFEull;
// Limits the bytes collected from all chunks together, not one chunk.
constexpr std::uint64_t kPlpMax = 2147483647;

// Skips the text pointer and the timestamp; false when the pointer length
// is 0 (NULL).
Task<std::expected<bool, Error>> text_pointer(ByteReader& r) {
    TDS_TRY(len, r.read_le<std::uint8_t>());
    // A NULL ends with this one byte: no pointer, timestamp or data length follows, so reading on
    // would eat into the next value.
    if (*len == 0) co_return false;
    std::vector<std::uint8_t> skip;
    TDS_TRY(ptr, read_bytes_into(r, skip, *len));
    // The timestamp is eight bytes, read as two halves and dropped. With a pointer of 16 bytes the
    // header takes 1 + 16 + 8 = 25 bytes.
    TDS_TRY(ts1, r.read_le<std::uint32_t>());
    TDS_TRY(ts2, r.read_le<std::uint32_t>());
    co_return true;
}

// A u32 byte count and then that many bytes. Shared by image() and the collation branch of text();
// it expects text_pointer() to have run first.
Task<std::expected<std::vector<std::uint8_t>, Error>> sized_data(ByteReader& r) {
    TDS_TRY(len, r.read_le<std::uint32_t>());
    std::vector<std::uint8_t> data;
    TDS_TRY(ok, read_bytes_into(r, data, *len));
    co_return data;
}

}  // namespace

Task<std::expected<std::optional<std::vector<std::uint8_t>>, Error>> plp(ByteReader& r, std::size_t declared_len) {
    using Out = std::optional<std::vector<std::uint8_t>>;
    std::vector<std::uint8_t> buf;
    // Short form: one u16 length and the bytes. The limit matches the one in bounded().
    if (declared_len < 0xFFFF) {
        TDS_TRY(len, r.read_le<std::uint16_t>());
        if (*len == 0xFFFF) co_return Out{};
        TDS_TRY(ok, read_bytes_into(r, buf, *len));
        co_return Out{std::move(buf)};
    }
    TDS_TRY(total, r.read_le<std::uint64_t>());
    if (*total == kPlpNull) co_return Out{};
    // The announced total is only a hint for the first allocation, capped at 8192: a total of
    // 1000000000 still reserves 8192 bytes.
    if (*total != kPlpUnknown) buf.reserve(std::min<std::uint64_t>(*total, 8192));
    for (;;) {
        TDS_TRY(chunk, r.read_le<std::uint32_t>());
        // The zero-length chunk ends the value, whether or not a total was announced. When it
        // comes first, the result is present and empty, which differs from the NULL above.
        if (*chunk == 0) co_return Out{std::move(buf)};
        // Checked before the chunk is read, and added in 64 bits so the sum cannot wrap:
        // 2147483640 bytes held plus a chunk of 8 is one byte over the limit and fails.
        if (buf.size() + std::uint64_t{*chunk} > kPlpMax)
            co_return std::unexpected(
                Error::protocol("PLP value exceeds the maximum supported size of " + std::to_string(kPlpMax) + " bytes"));
        TDS_TRY(ok, read_bytes_into(r, buf, *chunk));
    }
}

Task<std::expected<ColumnData, Error>> string(ByteReader& r, VarLenType ty, std::size_t declared_len,
                                              const std::optional<Collation>& collation) {
    TDS_TRY(bytes, plp(r, declared_len));
    // Only an absent buffer is NULL; an empty one goes on and is decoded as text.
    if (!*bytes) co_return ColumnData::null(Kind::String);
    co_return string_from(ty, **bytes, collation);
}

std::expected<ColumnData, Error> string_from(VarLenType ty, std::span<const std::uint8_t> b,
                                             const std::optional<Collation>& collation) {
    // Only these two types use the collation. Everything else takes the UTF-16 path below,
    // including the Xml type that ColumnData::decode() passes in.
    if (ty == VarLenType::BigVarChar || ty == VarLenType::BigChar) {
        if (!collation) return std::unexpected(Error::protocol("string column missing collation"));
        auto enc = collation->encoding();
        if (!enc) return std::unexpected(enc.error());
        auto s = decode_strict(*enc, b);
        if (!s) return std::unexpected(Error::encoding("invalid sequence"));
        return ColumnData::of<Kind::String>(std::move(*s));
    }
    if (b.size() % 2) return std::unexpected(Error::protocol("nvarchar: invalid plp length"));
    auto s = utf16::le_to_utf8(b);
    if (!s) return std::unexpected(Error::protocol("nvarchar: invalid UTF-16 sequence"));
    return ColumnData::of<Kind::String>(std::move(*s));
}

Task<std::expected<ColumnData, Error>> text(ByteReader& r, const std::optional<Collation>& collation) {
    TDS_TRY(present, text_pointer(r));
    if (!*present) co_return ColumnData::null(Kind::String);
    if (collation) {
        // The encoding is settled before the data is read, so an unusable collation fails with the
        // length and text still in the reader.
        auto enc = collation->encoding();
        if (!enc) co_return std::unexpected(enc.error());
        TDS_TRY(data, sized_data(r));
        auto s = decode_strict(*enc, *data);
        if (!s) co_return std::unexpected(Error::encoding("invalid sequence"));
        co_return ColumnData::of<Kind::String>(std::move(*s));
    }
    // The length is read here and not through sized_data(), so that an odd count is refused before
    // its bytes are waited for.
    TDS_TRY(len, r.read_le<std::uint32_t>());
    if (*len % 2)
        co_return std::unexpected(Error::protocol("ntext: odd byte length " + std::to_string(*len) + " is invalid"));
    std::vector<std::uint8_t> data;
    TDS_TRY(ok, read_bytes_into(r, data, *len));
    auto s = utf16::le_to_utf8(data);
    if (!s) co_return std::unexpected(Error(err::Utf16{}));
    co_return ColumnData::of<Kind::String>(std::move(*s));
}

Task<std::expected<ColumnData, Error>> image(ByteReader& r) {
    TDS_TRY(present, text_pointer(r));
    // A null image has kind Binary, the same kind as a present one.
    if (!*present) co_return ColumnData::null(Kind::Binary);
    TDS_TRY(data, sized_data(r));
    co_return ColumnData::of<Kind::Binary>(std::move(*data));
}

}  // namespace tds::codec::column_data
