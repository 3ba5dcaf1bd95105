// Result tokens. Row values are taken straight from the buffer when the
// whole value is there, and awaited otherwise.
#include "tds/codec/token/result_tokens.h"

#include "tds/cursor.h"
#include "tds/sql_read_bytes.h"
#include "tds/utf16.h"

namespace tds::codec {

namespace {

// Takes the value from the buffer when try_buffered returns a result, which may itself be an
// error, and otherwise awaits the full decoder. That decoder starts at the value's first byte, so
// an empty result has to leave the reader where it was. ALTROW and RETURNVALUE go through here;
// read_values makes the same choice inline.
Task<std::expected<ColumnData, Error>> value_of(ByteReader& r, const TypeInfo& ty) {
    if (auto v = column_data::try_buffered(r, ty)) co_return std::move(*v);
    co_return co_await ColumnData::decode(r, ty);
}

std::string values_debug(const std::vector<ColumnData>& data) {
    std::string s = "[";
    for (std::size_t i = 0; i < data.size(); ++i) s += (i ? ", " : "") + data[i].debug();
    return s + "]";
}

}  // namespace

namespace {

// One value per column; columns whose bit is set in the bitmap (NBCROW)
// are NULL and take no bytes. Values wholly buffered are taken without
// starting a decoder.
Task<std::expected<TokenRow, Error>> read_values(ByteReader& r, const TokenColMetaData& meta,
                                                 std::span<const std::uint8_t> nulls) {
    TokenRow row;
    row.data.reserve(meta.columns.size());
    for (std::size_t i = 0; i < meta.columns.size(); ++i) {
        const auto& col = meta.columns[i];
        // Bit i sits in byte i / 8, lowest bit first: column 10 is bit 2 of byte 1. An empty span
        // means a plain ROW, where no column is skipped. The null is still pushed, so data keeps
        // one entry per column and its positions match the metadata.
        if (!nulls.empty() && (nulls[i / 8] >> (i % 8) & 1)) {
            row.data.push_back(col.base.null_value());
            continue;
        }
        // An empty result falls through to the awaiting decoder below. A present one may still
        // hold an error, hence the check before the double dereference.
        if (auto v = column_data::try_buffered(r, col.base.ty)) {
            if (!*v) co_return std::unexpected(v->error());
            row.data.push_back(std::move(**v));
            continue;
        }
        TDS_TRY(v, ColumnData::decode(r, col.base.ty));
        row.data.push_back(std::move(*v));
    }
    co_return row;
}

}  // namespace

Task<std::expected<TokenRow, Error>> TokenRow::decode(ByteReader& r, const Context& ctx) {
    // The shared_ptr copy keeps the metadata alive while this coroutine is suspended, as
    // read_values only holds a reference to it. Column count and types come from it alone, so a
    // row without it can't be decoded.
    auto meta = ctx.last_meta;
    if (!meta) co_return std::unexpected(Error::protocol("ROW token arrived before any COLMETADATA"));
    co_return co_await read_values(r, *meta, {});
}

Task<std::expected<TokenRow, Error>> TokenRow::decode_nbc(ByteReader& r, const Context& ctx) {
    auto meta = ctx.last_meta;
    if (!meta) co_return std::unexpected(Error::protocol("NBCROW token arrived before any COLMETADATA"));
    const std::size_t n = meta->columns.size();
    // The bitmap of up to 256 columns stays off the heap.
    std::array<std::uint8_t, 32> small;
    std::vector<std::uint8_t> large;
    // One bit per column, rounded up to whole bytes: 10 columns take 2 bytes, 256 take 32, and 257
    // take 33 and move to the vector. The span has to be repointed before the read. Both buffers
    // live in this coroutine's frame, so the span stays valid while read_values is awaited.
    std::span<std::uint8_t> bitmap(small.data(), (n + 7) / 8);
    if (bitmap.size() > small.size()) {
        large.resize(bitmap.size());
        bitmap = large;
    }
    TDS_TRY(got, r.read(bitmap));
    co_return co_await read_values(r, *meta, bitmap);
}

std::string TokenRow::debug() const { return "TokenRow { data: " + values_debug(data) + " }"; }

Task<std::expected<TokenAltRow, Error>> TokenAltRow::decode(ByteReader& r, const Context& ctx) {
    // The id selects the metadata, so it is read first. When the context has no entry for it,
    // decoding stops with the row's values still unread.
    TDS_TRY(id, r.read_le<std::uint16_t>());
    auto meta = ctx.alt_meta(*id);
    if (!meta) co_return std::unexpected(Error::protocol("ALTROW for unknown compute id " + std::to_string(*id)));
    TokenAltRow row{*id, {}};
    row.data.reserve(meta->columns.size());
    for (const auto& col : meta->columns) {
        TDS_TRY(v, value_of(r, col.base.ty));
        row.data.push_back(std::move(*v));
    }
    co_return row;
}

Task<std::expected<TokenDone, Error>> TokenDone::decode(ByteReader& r, const Context& ctx) {
    TDS_TRY(status, r.read_le<std::uint16_t>());
    TDS_TRY(cmd, r.read_le<std::uint16_t>());
    // Bits outside the mask are dropped before storing: 0x0211 becomes 0x0011. Comparison and
    // debug text therefore never see them on a decoded token.
    TokenDone d{0, static_cast<std::uint16_t>(*status & done_status::kMask), *cmd};
    // The width has to match the negotiated version. Reading 4 bytes of an 8-byte count would
    // leave the other 4 to be taken for the next token.
    if (ctx.version >= 0x72090002) {
        TDS_TRY(rows, r.read_le<std::uint64_t>());
        d.done_rows = *rows;
    } else {
        TDS_TRY(rows, r.read_le<std::uint32_t>());
        d.done_rows = *rows;
    }
    co_return d;
}

// Writes the bits in binary without leading zeros, then the names in table order: 0x0011 gives
// "BitFlags<DoneStatus>(0b10001, More | Count)". Zero gives "0b0" and no names, and a bit without
// a name shows only in the binary part.
std::string done_status_debug(std::uint16_t status) {
    static const std::pair<std::uint16_t, const char*> names[] = {
        {done_status::More, "More"},         {done_status::Error, "Error"},       {done_status::Inexact, "Inexact"},
        {done_status::Count, "Count"},       {done_status::Attention, "Attention"},
        {done_status::RpcInBatch, "RpcInBatch"}, {done_status::SrvError, "SrvError"},
    };
    std::string bits;
    // Each lower bit is taken first and pushed to the front, so the highest set bit ends up
    // leftmost.
    for (std::uint16_t v = status; v; v >>= 1) bits.insert(bits.begin(), static_cast<char>('0' + (v & 1)));
    if (bits.empty()) bits = "0";
    std::string s = "BitFlags<DoneStatus>(0b" + bits;
    std::string set;
    for (auto [bit, name] : names)
        if (status & bit) set += (set.empty() ? "" : " | ") + std::string(name);
    if (!set.empty()) s += ", " + set;
    return s + ")";
}

std::string TokenDone::to_string() const {
    std::string s = "Done with status " + done_status_debug(status);
    if (done_rows == 1) s += " (1 row left)";
    else if (done_rows > 1) s += " (" + std::to_string(done_rows) + " rows left)";
    return s;
}

// The fields are read in wire order. The type description has to come before the value, because
// value_of needs it to know how to read the bytes.
Task<std::expected<TokenReturnValue, Error>> TokenReturnValue::decode(ByteReader& r) {
    TDS_TRY(ordinal, r.read_le<std::uint16_t>());
    TDS_TRY(name, read_b_varchar(r));
    TDS_TRY(status, r.read_le<std::uint8_t>());
    // Only 1 and 2 are accepted, compared as whole numbers and not as bits; 2 sets udf.
    if (*status != 1 && *status != 2) co_return std::unexpected(Error::protocol("ReturnValue: invalid status"));
    TDS_TRY(meta, BaseMetaDataColumn::decode(r));
    TDS_TRY(v, value_of(r, meta->ty));
    co_return TokenReturnValue{*ordinal, std::move(*name), *status == 2, std::move(*meta), std::move(*v)};
}

Task<std::expected<TokenOrder, Error>> TokenOrder::decode(ByteReader& r) {
    TDS_TRY(len, r.read_le<std::uint16_t>());
    // The length counts bytes, and each index takes two, so an odd length is refused before any
    // index is read.
    if (*len % 2)
        co_return std::unexpected(Error::protocol("ORDER token length " + std::to_string(*len) + " is not a multiple of 2"));
    TokenOrder t;
    // A u16 length allows up to 32767 indexes. The reservation stops at 8192, and the vector grows
    // beyond that only as indexes really arrive.
    t.column_indexes.reserve(std::min<std::size_t>(*len / 2, 8192));
    for (int i = 0; i < *len / 2; ++i) {
        TDS_TRY(col, r.read_le<std::uint16_t>());
        t.column_indexes.push_back(*col);
    }
    co_return t;
}

Task<std::expected<TokenColInfo, Error>> TokenColInfo::decode(ByteReader& r) {
    TDS_TRY(len, r.read_le<std::uint16_t>());
    TokenColInfo t;
    std::size_t used = 0;
    // used counts the bytes taken so far and never passes the length, since each check comes
    // before its read. That keeps the unsigned subtractions below from wrapping.
    while (used < *len) {
        if (*len - used < 3) co_return std::unexpected(Error::protocol("COLINFO entry header extends past the token length"));
        std::array<std::uint8_t, 3> head;
        TDS_TRY(ok, r.read(head));
        used += 3;
        ColInfo info{head[0], head[1], head[2], std::nullopt};
        // This bit says a name follows: one byte counting UTF-16 units, then two bytes per unit.
        // An entry with a 4-unit name takes 3 + 1 + 8 = 12 bytes. Without the bit, col_name stays
        // empty.
        if (info.status & 0x20) {
            if (used >= *len)
                co_return std::unexpected(Error::protocol("COLINFO ColName length byte extends past the token length"));
            TDS_TRY(n, r.read_le<std::uint8_t>());
            used += 1;
            if (*len - used < 2u * *n)
                co_return std::unexpected(Error::protocol("COLINFO ColName extends past the token length"));
            std::vector<std::uint8_t> units;
            TDS_TRY(got, read_bytes_into(r, units, 2u * *n));
            used += 2u * *n;
            auto name = utf16::le_to_utf8(units);
            if (!name) co_return std::unexpected(Error::protocol("COLINFO ColName is not valid UTF-16"));
            info.col_name = std::move(*name);
        }
        t.columns.push_back(std::move(info));
    }
    co_return t;
}

// Reads tables until the body runs out. Each is a part count followed by that many names, each
// with a u16 length in UTF-16 units. A count of zero gives a table without parts, and an empty
// body gives no tables.
std::expected<TokenTabName, Error> TokenTabName::parse(std::span<const std::uint8_t> body) {
    Cursor c{body};
    TokenTabName t;
    while (c.left() > 0) {
        // The loop condition guarantees one byte, so this read can't fail and is dereferenced
        // unchecked.
        std::uint8_t parts = *c.le<std::uint8_t>();
        TableName name;
        for (int i = 0; i < parts; ++i) {
            auto n = c.le<std::uint16_t>();
            if (!n) return std::unexpected(Error::protocol("TABNAME token truncated while reading part length"));
            auto b = c.bytes(2u * *n);
            if (!b) return std::unexpected(Error::protocol("TABNAME token truncated while reading part name"));
            auto s = utf16::le_to_utf8(*b);
            if (!s) return std::unexpected(Error::protocol("TABNAME token part is not valid UTF-16"));
            name.parts.push_back(std::move(*s));
        }
        t.tables.push_back(std::move(name));
    }
    return t;
}

Task<std::expected<TokenTabName, Error>> TokenTabName::decode(ByteReader& r) {
    TDS_TRY(len, r.read_le<std::uint16_t>());
    std::vector<std::uint8_t> body;
    // The whole body is in memory before parsing, so parse needs no awaiting and can't read into
    // the next token.
    TDS_TRY(ok, read_bytes_into(r, body, *len));
    co_return parse(body);
}

}  // namespace tds::codec
