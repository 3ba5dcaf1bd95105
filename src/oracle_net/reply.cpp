// TTC reply readers. Every read that runs past the end fails with the
// buffer's underflow error; nothing partial is returned.
#include "oracle_net/reply.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "oracle_net/log.h"
#include "oracle_net/text.h"
#include "oracle_net/types/pickle.h"

namespace oracle_net {

namespace {

// The count is an int, so a ub2 count fits while a ub4 one might not. That is why the ub4-counted
// lists below run their own loops. Stops at the first failed skip and hands its error up.
Result<void> skip_ubs(ReadBuffer& r, int n) {
    for (int i = 0; i < n; ++i) ORA_CHECK(r.skip_ub4());
    return {};
}

// Pads to five digits: 942 gives "ORA-00942". The longest 32-bit number has ten digits, so the
// text and its terminator fit in 24 bytes.
std::string ora_code(std::uint32_t n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "ORA-%05u", n);
    return buf;
}

// The check for logging comes first so that no event is built when it is off. The caller has
// already paid for building the message by then.
void warn(std::string message) {
    if (!log_enabled()) return;
    log_event(LogEvent{LogLevel::Warn, "lanthorn::connection", std::move(message), {}});
}

// The skip's result is dropped, so `at` must lie within the payload. The callers first check that
// there are more than two bytes, and ReplyReader passes a position it reached in an earlier,
// shorter form of the same payload.
ReadBuffer reader_at(std::span<const std::uint8_t> payload, std::size_t at) {
    ReadBuffer r(Bytes::borrow(payload));
    (void)r.skip(at);
    return r;
}

// ReplyReader::resume uses this to tell "wait for more packets" from a real failure. Any other
// error ends the reply.
bool is_underflow(const Error& e) { return e.is<Error::BufferUnderflow>(); }

// A describe message in a reply has this chunked run before the body that parse_describe_info
// reads. A Cursor column has a single byte there instead, so the prefix is not part of
// parse_describe_info.
Result<void> skip_describe_prefix(ReadBuffer& r) { return r.skip_raw_bytes_chunked(); }

}  // namespace

// ---- error block

Result<ErrorInfo> parse_error_info_with_rowcount(ReadBuffer& r) {
    // The block is positional: fields that nobody needs must still be read at their exact width,
    // or the error number and row count further on are taken from the wrong bytes.
    ErrorInfo info;
    ORA_CHECK(r.read_ub4());           // call status
    ORA_CHECK(skip_ubs(r, 5));         // sequence, row number, short error, array errors
    ORA_TRY(cursor, r.read_ub2());
    info.cursor_id = cursor;
    ORA_CHECK(r.read_sb2());           // error position
    ORA_CHECK(r.skip(6));
    ORA_CHECK(skip_ubs(r, 2));         // row id block address, partition
    ORA_CHECK(r.skip(1));
    ORA_CHECK(skip_ubs(r, 3));         // block, slot, OS error
    ORA_CHECK(r.skip(2));
    ORA_CHECK(skip_ubs(r, 2));         // padding, successful iterations
    ORA_TRY(logical, r.read_ub4());
    // The value just read serves as a presence flag; the chunked run carries its own lengths. With
    // 0 no run follows, and skipping one would eat the next field.
    if (logical != 0) ORA_CHECK(r.skip_raw_bytes_chunked());
    ORA_TRY(codes, r.read_ub2());
    // The three lists that follow share a shape: a count, then one extra byte and the entries if
    // the count is not 0. The extra byte is absent for an empty list.
    if (codes != 0) {
        ORA_CHECK(r.skip(1));
        ORA_CHECK(skip_ubs(r, codes));
    }
    ORA_TRY(offsets, r.read_ub4());
    if (offsets != 0) {
        ORA_CHECK(r.skip(1));
        // The count is a full ub4, so the loop uses an unsigned 32-bit index instead of skip_ubs.
        // A count larger than the data ends in an underflow when the bytes run out.
        for (std::uint32_t i = 0; i < offsets; ++i) ORA_CHECK(r.skip_ub4());
    }
    ORA_TRY(messages, r.read_ub2());
    if (messages != 0) {
        ORA_CHECK(r.skip(1));
        for (std::uint16_t i = 0; i < messages; ++i) {
            ORA_CHECK(r.skip_ub4());
            ORA_CHECK(r.read_string_with_length());
            ORA_CHECK(r.skip(2));
        }
    }
    ORA_TRY(number, r.read_ub4());
    info.error_number = number;
    ORA_TRY(rows, r.read_ub8());
    info.row_count = rows;
    ORA_CHECK(skip_ubs(r, 2));
    // Text follows only for a nonzero number. An absent string leaves `message` as nullopt, and
    // each caller picks its own fallback.
    if (number != 0) {
        ORA_TRY(message, r.read_string_with_length());
        if (message) info.message = text::trim(*message);
    }
    return info;
}

Result<std::tuple<std::uint32_t, std::optional<std::string>, std::uint16_t>> parse_error_info(ReadBuffer& r) {
    ORA_TRY(info, parse_error_info_with_rowcount(r));
    return std::tuple{info.error_number, std::move(info.message), info.cursor_id};
}

// The flag is true for number 0 alone. kNoDataFound gives false here, although parse_dml_response
// and ReplyReader accept that number as a normal end.
Result<std::tuple<std::string, std::uint32_t, bool>> parse_error_message_info(ReadBuffer& r) {
    ORA_TRY(info, parse_error_info_with_rowcount(r));
    return std::tuple{info.message.value_or(""), info.error_number, info.error_number == 0};
}

Result<QueryResult> parse_error_response(std::span<const std::uint8_t> payload) {
    if (payload.size() <= 2) return std::unexpected(Error::Protocol{"Error response too short"});
    // The first two bytes are the data flags, so the message type is at index 2 and the error
    // block starts at 3.
    if (payload[2] != kMsgError)
        return std::unexpected(Error::Protocol{"Expected error message type 4, got " + std::to_string(payload[2])});
    auto r = reader_at(payload, 3);
    ORA_TRY(info, parse_error_info_with_rowcount(r));
    // Falls back to the bare code when there is no text, or when the number is 0, since a 0 still
    // comes out of here as an error ("ORA-00000").
    std::string message = info.error_number != 0 && info.message ? *info.message : ora_code(info.error_number);
    return std::unexpected(Error::OracleError{info.error_number, std::move(message)});
}

// Reads four parts in a fixed order: a list of ub4 values, a run of bytes, key and value pairs
// each with a trailing ub4, and another run of bytes. The per-row counts come last, so the rest
// must be consumed even when the caller wants nothing else.
Result<std::optional<std::vector<std::uint64_t>>> parse_return_parameters_internal(ReadBuffer& r,
                                                                                   bool with_row_counts) {
    ORA_TRY(n, r.read_ub2());
    ORA_CHECK(skip_ubs(r, n));
    ORA_TRY(l, r.read_ub2());
    ORA_CHECK(r.skip(l));
    ORA_TRY(pairs, r.read_ub2());
    for (std::uint16_t i = 0; i < pairs; ++i) {
        ORA_CHECK(r.read_bytes_with_length());
        ORA_CHECK(r.read_bytes_with_length());
        ORA_CHECK(r.skip_ub4());
    }
    ORA_TRY(g, r.read_ub2());
    ORA_CHECK(r.skip(g));
    // Too little left counts as "no row counts", not as an error: with 3 bytes remaining the
    // result is nullopt. Without `with_row_counts` the reader stays right behind the last run, at
    // the next message.
    if (!with_row_counts || r.remaining() < 4) return std::nullopt;
    ORA_TRY(c, r.read_ub4());
    // Grown value by value with no reserve from the count, so an oversized count meets the end of
    // the buffer before it can cause a large allocation.
    std::vector<std::uint64_t> counts;
    for (std::uint32_t i = 0; i < c; ++i) {
        ORA_TRY(v, r.read_ub8());
        counts.push_back(v);
    }
    return counts;
}

Result<QueryResult> parse_dml_response(std::span<const std::uint8_t> payload) {
    if (payload.size() <= 2) return std::unexpected(Error::Protocol{"DML response too short"});
    auto r = reader_at(payload, 2);
    QueryResult out;
    // The error block does not end the loop, since it also closes a successful reply: with number
    // 0 or kNoDataFound it delivers the row count and cursor id. Should a second block follow, its
    // values replace the first.
    while (r.remaining() > 0) {
        ORA_TRY(type, r.read_u8());
        if (type == kMsgError) {
            ORA_TRY(info, parse_error_info_with_rowcount(r));
            if (info.error_number != 0 && info.error_number != kNoDataFound)
                return std::unexpected(Error::OracleError{info.error_number, info.message.value_or("")});
            out.row_count = info.row_count;
            out.cursor_id = info.cursor_id;
        } else if (type == kMsgParameter) {
            ORA_CHECK(parse_return_parameters_internal(r, false));
        } else if (type == kMsgStatus) {
            ORA_CHECK(r.read_ub4());
            ORA_CHECK(r.read_ub2());
        } else if (type == kMsgBitVector) {
            ORA_CHECK(r.read_ub2());
            if (r.remaining() > 0) ORA_CHECK(r.skip(1));
        } else if (type == kMsgEndOfResponse) {
            break;
        }
    }
    return out;
}

// ---- describe info and rows

Result<std::vector<ColumnInfo>> parse_describe_info(ReadBuffer& r, std::uint8_t fv) {
    // `fv` is the field version that decides which optional fields each column carries. It must
    // match what the server wrote: one wrong gate shifts every later read, in this column and the
    // ones after it.
    std::vector<ColumnInfo> cols;
    ORA_CHECK(r.skip_ub4());  // maximum row size
    ORA_TRY(n, r.read_ub4());
    if (n == 0) return cols;
    ORA_CHECK(r.skip(1));
    // Each column takes well over one byte: a count beyond the bytes left is
    // refused before anything is reserved for it.
    if (n > r.remaining()) return std::unexpected(Error::BufferUnderflow{n, r.remaining()});
    cols.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        ColumnInfo c;
        ORA_TRY(type, r.read_u8());
        auto known = oracle_type_from(type);
        // An unknown type code does not fail the description. The column is treated as Varchar, so
        // parse_column_value reads its values as length-prefixed text.
        c.oracle_type = known ? *known : OracleType::Varchar;
        ORA_CHECK(r.skip(1));
        ORA_TRY(precision, r.read_u8());
        ORA_TRY(scale, r.read_u8());
        c.precision = precision;
        c.scale = scale;
        ORA_TRY(buffer_size, r.read_ub4());
        ORA_CHECK(skip_ubs(r, 2));
        ORA_CHECK(r.read_bytes_with_length());  // type OID
        ORA_CHECK(skip_ubs(r, 2));
        ORA_TRY(form, r.read_u8());  // the defines send 0 whatever it is
        c.national = form == 2;
        ORA_TRY(size, r.read_ub4());
        // A column size of 0 falls back to the buffer size read earlier: size 0 with buffer size
        // 22 gives 22.
        c.data_size = size != 0 ? size : buffer_size;
        if (fv >= 8) ORA_CHECK(r.skip_ub4());
        ORA_CHECK(r.skip(2));  // nullability, and one more
        ORA_TRY(has_name, r.read_ub4());
        // The ub4 only says whether a string follows; the string has its own length. The schema
        // and type name below work the same way, but stay nullopt when absent, while a missing
        // name leaves `name` as it was constructed.
        if (has_name != 0) {
            ORA_TRY(name, r.read_string_with_length());
            c.name = name.value_or("");
        }
        ORA_TRY(has_schema, r.read_ub4());
        if (has_schema != 0) {
            ORA_TRY(schema, r.read_string_with_length());
            c.type_schema = std::move(schema);
        }
        ORA_TRY(has_type, r.read_ub4());
        if (has_type != 0) {
            ORA_TRY(tname, r.read_string_with_length());
            c.type_name = std::move(tname);
        }
        ORA_CHECK(skip_ubs(r, 2));
        if (fv >= 17) {
            ORA_CHECK(r.read_string_with_ub4_length());
            ORA_CHECK(r.read_string_with_ub4_length());
        }
        if (fv >= 20) {
            ORA_TRY(count, r.read_ub4());
            if (count != 0) {
                ORA_CHECK(r.skip(1));
                ORA_TRY(k, r.read_ub4());
                ORA_CHECK(r.skip(1));
                // Each entry is an optional key, an optional value and a ub4. None is kept, but
                // the entries vary in size, so they have to be walked one by one to reach the next
                // column.
                for (std::uint32_t j = 0; j < k; ++j) {
                    ORA_TRY(has_key, r.read_ub4());
                    if (has_key != 0) ORA_CHECK(r.read_string_with_length());
                    ORA_TRY(has_value, r.read_ub4());
                    if (has_value != 0) ORA_CHECK(r.read_string_with_length());
                    ORA_CHECK(r.skip_ub4());
                }
                ORA_CHECK(r.skip_ub4());
            }
        }
        if (fv >= 24) {
            ORA_CHECK(r.skip_ub4());
            ORA_CHECK(r.skip(2));
        }
        cols.push_back(std::move(c));
    }
    // These trailing fields belong to the describe body and are read so that the reader stops
    // exactly at what comes next: another message, or the cursor id of a nested Cursor column.
    ORA_TRY(date, r.read_ub4());
    if (date != 0) ORA_CHECK(r.skip_raw_bytes_chunked());
    ORA_CHECK(skip_ubs(r, 4));
    ORA_TRY(more, r.read_ub4());
    if (more != 0) ORA_CHECK(r.skip_raw_bytes_chunked());
    return cols;
}

namespace {

// The row header; its bit vector is kept when `bitvector` is given.
Result<void> read_row_header(ReadBuffer& r, std::optional<std::vector<std::uint8_t>>* bitvector) {
    ORA_CHECK(r.skip(1));
    ORA_CHECK(skip_ubs(r, 4));
    ORA_TRY(n, r.read_ub4());
    // The byte count covers the bit vector itself; the single byte skipped before it is not
    // included.
    if (n != 0) {
        ORA_CHECK(r.skip(1));
        if (bitvector) {
            ORA_TRY(bits, r.read_bytes_vec(n));
            *bitvector = std::move(bits);
        } else {
            ORA_CHECK(r.skip(n));
        }
    }
    ORA_TRY(rowid, r.read_ub4());
    if (rowid != 0) ORA_CHECK(r.skip_raw_bytes_chunked());
    return {};
}

// Two ways to hold no data are kept apart: a leading length of 0 is a NULL LOB, while a nonzero
// length with an empty locator is an empty LOB. Size and chunk size are not sent for a Bfile, so
// reading them there would eat into its locator.
Result<Value> lob_value(ReadBuffer& r, const ColumnInfo& c) {
    ORA_TRY(len, r.read_ub4());
    if (len == 0) return Value(LobValue{LobValue::Null{}});
    LobLocator loc;
    loc.oracle_type = c.oracle_type;
    loc._csfrm = c.csfrm;
    if (c.oracle_type != OracleType::Bfile) {
        ORA_TRY(size, r.read_ub8());
        ORA_TRY(chunk, r.read_ub4());
        loc.size = size;
        loc.chunk_size = chunk;
    }
    ORA_TRY(bytes, r.read_bytes_with_length());
    if (!bytes || bytes->empty()) return Value(LobValue{LobValue::Empty{}});
    loc.locator = Bytes(std::move(*bytes));
    return Value(LobValue{LobValue::Locator{std::move(loc)}});
}

// JSON and VECTOR: a length, a size and chunk size, the image and a locator.
Result<std::optional<std::vector<std::uint8_t>>> locator_image(ReadBuffer& r) {
    ORA_TRY(len, r.read_ub4());
    if (len == 0) return std::nullopt;
    ORA_CHECK(r.read_ub8());
    ORA_CHECK(r.read_ub4());
    ORA_TRY(image, r.read_bytes_with_length());
    // The locator is not used, but it must be read before the check for an empty image. Otherwise
    // the next column would start inside this one.
    ORA_CHECK(r.read_bytes_with_length());
    if (!image || image->empty()) return std::nullopt;
    return std::move(*image);
}

// Three optional leading parts, a ub2, the data length and another ub2 come before the image. A
// zero length or an empty image gives a NULL value.
Result<Value> object_value(ReadBuffer& r, const ColumnInfo& c) {
    ORA_TRY(toid, r.read_ub4());
    if (toid != 0) ORA_CHECK(r.skip(toid));
    ORA_TRY(oid, r.read_ub4());
    if (oid != 0) ORA_CHECK(r.skip(oid));
    ORA_TRY(snapshot, r.read_ub4());
    if (snapshot != 0) ORA_CHECK(r.skip_raw_bytes_chunked());
    ORA_CHECK(r.read_ub2());
    ORA_TRY(data_len, r.read_ub4());
    ORA_CHECK(r.read_ub2());
    if (data_len == 0) return Value();
    ORA_TRY(image, r.read_bytes_with_length());
    if (!image || image->empty()) return Value();
    std::string type_name = c.type_name.value_or("UNKNOWN");
    // This bit in the image's first byte selects the collection path. The element type falls back
    // to Varchar when the column carries none.
    if ((*image)[0] & 0x08) {
        auto type = DbObjectType::collection(c.type_schema.value_or(""), type_name, CollectionType::NestedTable,
                                             c.element_type.value_or(OracleType::Varchar));
        auto decoded = decode_collection(type, *image);
        if (decoded) return Value(std::move(*decoded));
        // A collection that does not decode is not an error: the value becomes the raw image
        // bytes, and a warning shows at most the first 20 of them. Callers must therefore expect
        // bytes where a collection was described.
        std::string head = "[";
        for (std::size_t i = 0; i < std::min<std::size_t>(20, image->size()); ++i)
            head += (i ? ", " : "") + std::to_string((*image)[i]);
        warn("Failed to decode collection: " + decoded.error().to_string() + ", data: " + head + "]");
        return Value(std::move(*image));
    }
    // Other objects are not taken apart here. The whole image is stored under the attribute
    // "_raw_data".
    DbObject o(type_name);
    o.set("_raw_data", Value(std::move(*image)));
    return Value(std::move(o));
}

}  // namespace

// Passes no target, so the bit vector is skipped. ReplyReader::message calls read_row_header
// itself because a fetch needs those bits.
Result<void> parse_row_header(ReadBuffer& r) { return read_row_header(r, nullptr); }

namespace {

// INTERVAL images: big-endian fields offset to sort as unsigned bytes,
// shown as Oracle writes them: +YY-MM, +DD HH:MI:SS.FFFFFFFFF.
std::optional<std::string> interval_text(OracleType type, std::span<const std::uint8_t> b) {
    // Subtracting 0x80000000 undoes the offset: bytes 80 00 00 02 give 2, and 7F FF FF FF give -1.
    // The 64-bit result keeps the subtraction from wrapping.
    auto u32 = [&](std::size_t at) {
        return std::int64_t(std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
                            std::uint32_t(b[at + 2]) << 8 | b[at + 3]) - 0x80000000LL;
    };
    char out[64];
    if (type == OracleType::IntervalYm && b.size() >= 5) {
        std::int64_t y = u32(0), m = std::int64_t(b[4]) - 60;
        // Fields are printed as absolute values, so the sign has to come from all of them: 0 years
        // and -3 months gives "-00-03". Bytes 80 00 00 02 3F give 2 years and 63 - 60 = 3 months,
        // "+02-03".
        bool neg = y < 0 || m < 0;
        std::snprintf(out, sizeof out, "%c%02lld-%02lld", neg ? '-' : '+', std::llabs(y), std::llabs(m));
        return out;
    }
    if (type == OracleType::IntervalDs && b.size() >= 11) {
        std::int64_t d = u32(0), h = b[4] - 60, mi = b[5] - 60, s = b[6] - 60, f = u32(7);
        bool neg = d < 0 || h < 0 || mi < 0 || s < 0 || f < 0;
        std::snprintf(out, sizeof out, "%c%02lld %02lld:%02lld:%02lld.%09lld", neg ? '-' : '+', std::llabs(d),
                      std::llabs(h), std::llabs(mi), std::llabs(s), std::llabs(f));
        return out;
    }
    // Another type or too short an image gives no text; parse_column_value then shows the bytes as
    // UTF-8.
    return std::nullopt;
}

}  // namespace

Result<Value> parse_column_value(ReadBuffer& r, const ColumnInfo& c, std::uint8_t fv) {
    // The types in this first switch have their own layout and must be handled before the generic
    // length-prefixed read below. They also win over `is_json`: a Blob column with that flag is
    // still read as a LOB.
    switch (c.oracle_type) {
        case OracleType::Clob:
        case OracleType::Blob:
        case OracleType::Bfile: return lob_value(r, c);
        case OracleType::Vector: {
            ORA_TRY(image, locator_image(r));
            if (!image) return Value();
            // An image that does not decode fails the value, as NUMBER and
            // DATE do: a NULL would read as data.
            ORA_TRY(v, decode_vector(*image));
            return Value(std::move(v));
        }
        case OracleType::Cursor: {
            ORA_CHECK(r.skip(1));
            ORA_TRY(cols, parse_describe_info(r, fv));
            // The cursor id comes straight after the nested description, so any misread in
            // parse_describe_info would show up here as a wrong id.
            ORA_TRY(id, r.read_ub2());
            return Value(RefCursor{std::move(cols), id, false});
        }
        case OracleType::Object: return object_value(r, c);
        case OracleType::Rowid: {
            // Row data carries a ROWID as its parts behind a length byte.
            ORA_TRY(len, r.read_u8());
            // Lengths 0 and 0xFF both mean NULL, and nothing follows them. Any other length is
            // just a sign that the parts are present; each part is then read in its own encoding.
            if (len == 0 || len == 0xFF) return Value();
            ORA_TRY(rba, r.read_ub4());
            ORA_TRY(partition, r.read_ub2());
            ORA_CHECK(r.skip(1));
            ORA_TRY(block, r.read_ub4());
            ORA_TRY(slot, r.read_ub2());
            return Value(RowId{rba, partition, block, slot});
        }
        default: break;
    }
    if (c.oracle_type == OracleType::Json || c.is_json) {
        ORA_TRY(image, locator_image(r));
        // A missing image gives a JSON null, not the plain NULL value the other types return, so
        // is_null on the result may not be the same test.
        if (!image) return Value(Json(nullptr));
        ORA_TRY(j, OsonDecoder::decode(*image));
        return Value(std::move(j));
    }
    ORA_TRY(bytes, r.read_bytes_with_length());
    // NULL and zero-length values are both returned as NULL. The decoders below can count on at
    // least one byte, which `b.back()` for Boolean depends on.
    if (!bytes || bytes->empty()) return Value();
    const auto& b = *bytes;
    switch (c.oracle_type) {
        case OracleType::Number: {
            ORA_TRY(n, decode_oracle_number(b));
            return Value(std::move(n.value));
        }
        case OracleType::Date: {
            ORA_TRY(d, decode_oracle_date(b));
            return Value(d);
        }
        case OracleType::Raw:
        case OracleType::LongRaw: return Value(std::move(*bytes));
        case OracleType::Timestamp:
        case OracleType::TimestampTz:
        case OracleType::TimestampLtz: {
            ORA_TRY(t, decode_oracle_timestamp(b));
            return Value(t);
        }
        case OracleType::BinaryFloat: return Value(static_cast<double>(decode_binary_float(b)));
        case OracleType::BinaryDouble: return Value(decode_binary_double(b));
        case OracleType::Boolean: return Value(b.back() != 0);
        case OracleType::IntervalYm:
        case OracleType::IntervalDs:
            if (auto text = interval_text(c.oracle_type, b)) return Value(std::move(*text));
            return Value(utf8_lossy(b));
        case OracleType::Varchar:
        case OracleType::Char:
        case OracleType::Long:
            // National character columns hold UTF-16 big-endian, so decoding them as UTF-8 would
            // garble them. text_cell leaves such columns to this branch for the same reason.
            if (c.national) return Value(text::utf16be(b));
            return Value(utf8_lossy(b));
        default: return Value(utf8_lossy(b));
    }
}

Result<Row> parse_row_data_with_bitvector(ReadBuffer& r, std::span<const ColumnInfo> columns, std::uint8_t fv,
                                          const std::vector<std::uint8_t>* bits, const std::vector<Value>* previous) {
    Row row;
    row.values.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Bit i, lowest bit first, says whether column i is in the message: column 10 is bit 2 of
        // byte 1. With no vector, or one too short for the column, the value counts as sent.
        bool sent = !bits || i / 8 >= bits->size() || ((*bits)[i / 8] >> (i % 8)) & 1;
        if (sent) {
            ORA_TRY(v, parse_column_value(r, columns[i], fv));
            row.values.push_back(std::move(v));
        } else if (previous && i < previous->size()) {
            row.values.push_back((*previous)[i]);
        } else {
            row.values.emplace_back();
        }
    }
    return row;
}

// ---- query and fetch replies

void TextCells::clear() {
    text.clear();
    ends.clear();
    row_starts.clear();
    kept.clear();
}

ReplyReader::ReplyReader(Kind kind, std::uint8_t fv, std::vector<ColumnInfo> columns, Form form)
    : kind_(kind), form_(form), fv_(fv), columns_(std::move(columns)) {}

void ReplyReader::expect_rows(std::size_t n) {
    if (form_ != Form::Text) return;
    // A guess of 8 bytes a cell, bounded: the text grows on past it if need be.
    constexpr std::size_t kMostCells = std::size_t(1) << 17;
    // For 1000 rows of 10 columns this reserves 10000 cells and 80000 bytes of text. The cap of
    // 131072 cells limits the text to 1 MiB up front. The columns must be known by now, or the
    // cell count is 0.
    std::size_t cells = std::min(n * columns_.size(), kMostCells);
    cells_.row_starts.reserve(std::min(n, kMostCells));
    cells_.ends.reserve(cells);
    cells_.text.reserve(cells * 8);
}

// Moves the columns, rows and cells out, so the reader is spent once a result has been returned.
QueryResult ReplyReader::finish(std::uint64_t row_count, std::uint16_t cursor_id, bool more) {
    return QueryResult{std::move(columns_), std::move(rows_), std::move(cells_), row_count, cursor_id, more};
}

// Strings and NUMBERs go straight into the text; their cell is the same as
// the value's display would give.
Result<void> ReplyReader::text_cell(ReadBuffer& r, const ColumnInfo& c) {
    auto& t = cells_;
    bool plain_text = (c.oracle_type == OracleType::Varchar || c.oracle_type == OracleType::Char ||
                       c.oracle_type == OracleType::Long) && !c.national;
    // JSON columns are kept out even when their type is a string type, since their bytes need
    // decoding first.
    if (!c.is_json && (plain_text || c.oracle_type == OracleType::Number)) {
        ORA_TRY(bytes, r.read_bytes_view(scratch_));
        if (!bytes || bytes->empty()) {
            // The current text size is stored along with the flag because span_of takes the next
            // cell's start from it. After "AB", a NULL and "C" the ends are 2, 2 with kNull, and
            // 3, so "C" spans 2 to 3.
            t.ends.push_back(t.text.size() | TextCells::kNull);
            return {};
        }
        if (plain_text)
            append_utf8_lossy(*bytes, t.text);
        else
            ORA_CHECK(append_number_text(*bytes, t.text));
        t.ends.push_back(t.text.size());
        return {};
    }
    ORA_TRY(v, parse_column_value(r, c, fv_));
    if (v.is_null()) {
        t.ends.push_back(t.text.size() | TextCells::kNull);
        return {};
    }
    t.kept.push_back(std::move(v));
    t.ends.push_back(t.text.size() | TextCells::kKept);
    return {};
}

// One row data message as text cells; on failure the cells are as before.
Result<void> ReplyReader::text_row(ReadBuffer& r) {
    auto& t = cells_;
    // These sizes are the rollback point for a row that breaks off midway.
    const std::size_t text_at = t.text.size(), cells_at = t.ends.size(), kept_at = t.kept.size();
    const bool has_prev = !t.row_starts.empty();
    // Must be taken before any cell is added: the last row has no successor, so row() ends it at
    // ends.size(), which would soon include the new row's cells.
    const auto [prev_first, prev_last] = has_prev ? t.row(t.rows() - 1) : std::pair<std::size_t, std::size_t>{0, 0};
    const std::vector<std::uint8_t>* bits = bitvector_ ? &*bitvector_ : nullptr;
    // The loop runs in a lambda so that an ORA_CHECK failure returns into `done` and not out of
    // text_row, which would skip the rollback below.
    auto done = [&]() -> Result<void> {
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            bool sent = !bits || i / 8 >= bits->size() || ((*bits)[i / 8] >> (i % 8)) & 1;
            if (sent) {
                ORA_CHECK(text_cell(r, columns_[i]));
                continue;
            }
            // Repeated from the previous row: its text, or a copy of its value.
            if (!has_prev || i >= prev_last - prev_first) {
                t.ends.push_back(t.text.size() | TextCells::kNull);
                continue;
            }
            std::uint64_t e = t.ends[prev_first + i];
            if (e & TextCells::kKept) {
                std::size_t k = prev_kept_;
                // A kept cell does not store its index, so it is found by counting the kept cells
                // before it in the row. With prev_kept_ at 5 and one kept cell ahead of this one,
                // the value is kept[6].
                for (std::size_t j = prev_first; j < prev_first + i; ++j) k += (t.ends[j] & TextCells::kKept) != 0;
                Value copy = t.kept[k];
                t.kept.push_back(std::move(copy));
                t.ends.push_back(t.text.size() | TextCells::kKept);
                continue;
            }
            if (e & TextCells::kNull) {
                t.ends.push_back(t.text.size() | TextCells::kNull);
                continue;
            }
            auto [begin, end] = t.span_of(prev_first + i);
            t.text.append(t.text, begin, end - begin);
            t.ends.push_back(t.text.size());
        }
        return {};
    }();
    if (!done) {
        t.text.resize(text_at);
        t.ends.resize(cells_at);
        t.kept.resize(kept_at);
        return done;
    }
    // Recorded only once the row is whole, so rows() does not count a partial row, and prev_kept_
    // still describes the last good row when a message is retried.
    t.row_starts.push_back(cells_at);
    prev_kept_ = kept_at;
    return {};
}

// One whole message, or an error; an underflow means the message is not
// whole yet and leaves the state as it was before the message.
Result<std::optional<QueryResult>> ReplyReader::message(ReadBuffer& r, std::uint8_t type) {
    bool fetch = kind_ == Kind::Fetch;
    switch (type) {
        case kMsgError: {
            ORA_TRY(info, parse_error_info_with_rowcount(r));
            if (info.error_number != 0 && info.error_number != kNoDataFound)
                return std::unexpected(Error::OracleError{info.error_number, info.message.value_or("")});
            // Number 0 means the server may have more rows, while kNoDataFound means the end. A
            // query without columns returns no rows, so it has none to wait for. A fetch reports
            // row count and cursor id as 0.
            bool more = info.error_number == 0 && (fetch || !columns_.empty());
            if (fetch) return finish(0, 0, more);
            return finish(info.row_count, info.cursor_id, more);
        }
        case kMsgRowHeader: {
            // Read into a local first: if the header breaks off after its bit vector, bitvector_
            // must not have changed. A header without bits leaves an earlier vector in place.
            std::optional<std::vector<std::uint8_t>> bits;
            ORA_CHECK(read_row_header(r, fetch ? &bits : nullptr));
            if (bits) bitvector_ = std::move(bits);
            return std::nullopt;
        }
        case kMsgRowData: {
            if (form_ == Form::Text) {
                ORA_CHECK(text_row(r));
                bitvector_.reset();
                return std::nullopt;
            }
            // Points into rows_, so it is valid only until the push_back below, by which time the
            // new row holds its own copies.
            const std::vector<Value>* prev = rows_.empty() ? nullptr : &rows_.back().values;
            ORA_TRY(row, parse_row_data_with_bitvector(r, columns_, fv_, bitvector_ ? &*bitvector_ : nullptr, prev));
            // A bit vector applies to one row. It is dropped only after the row has been read,
            // because a retry after an underflow needs it again.
            bitvector_.reset();
            rows_.push_back(std::move(row));
            return std::nullopt;
        }
        case kMsgParameter: ORA_CHECK(parse_return_parameters_internal(r, false)); return std::nullopt;
        case kMsgStatus:
            ORA_CHECK(r.read_ub4());
            ORA_CHECK(r.read_ub2());
            return std::nullopt;
        case kMsgDescribeInfo: {
            ORA_CHECK(skip_describe_prefix(r));
            ORA_TRY(cols, parse_describe_info(r, fv_));
            columns_ = std::move(cols);
            return std::nullopt;
        }
        case kMsgBitVector: {
            ORA_CHECK(r.read_ub2());
            if (!columns_.empty()) {
                // One bit per column, rounded up to whole bytes: 8 columns take 1 byte, 9 take 2.
                ORA_TRY(bits, r.read_bytes_vec((columns_.size() + 7) / 8));
                bitvector_ = std::move(bits);
            }
            return std::nullopt;
        }
        default:
            // Reading on would cut the rows short without a word.
            return std::unexpected(Error::Protocol{"Unknown message type " + std::to_string(type) + " in a " +
                                                   (fetch ? "fetch" : "query") + " reply"});
    }
}

Result<std::optional<QueryResult>> ReplyReader::resume(std::span<const std::uint8_t> payload) {
    if (payload.size() <= 2)
        return std::unexpected(
            Error::Protocol{kind_ == Kind::Fetch ? "Fetch response too short" : "Query response too short"});
    auto r = reader_at(payload, at_);
    while (r.remaining() > 0) {
        std::size_t start = r.position();
        // Dereferenced without a check because the loop condition guarantees at least one byte.
        std::uint8_t type = *r.read_u8();
        auto done = message(r, type);
        if (!done) {
            if (!is_underflow(done.error())) return std::unexpected(std::move(done).error());
            shortfall_ = std::move(done).error();
            // Goes back to the type byte, not just past it, so the next call reads the broken-off
            // message again from its start with the longer payload. The messages before it are not
            // read twice.
            at_ = start;
            after_status_ = false;
            return std::nullopt;
        }
        if (*done) return std::move(*done);
        at_ = r.position();
        after_status_ = type == kMsgStatus;
    }
    // A query reply may end on a status message with no error block, giving a result with row
    // count and cursor id 0. A fetch in the same position still waits for its error block.
    if (after_status_ && kind_ == Kind::Query) return finish(0, 0, false);
    shortfall_ = Error::BufferUnderflow{1, 0};
    return std::nullopt;
}

// For a reply that is already complete: there is one call to resume, and "not whole yet" becomes
// the underflow error. `columns` serves until a describe message in the reply replaces it.
Result<QueryResult> parse_query_response_with_columns(std::span<const std::uint8_t> payload, const Capabilities& caps,
                                                      std::vector<ColumnInfo> columns) {
    ReplyReader reader(ReplyReader::Kind::Query, caps.field_version, std::move(columns));
    ORA_TRY(done, reader.resume(payload));
    if (!done) return std::unexpected(reader.shortfall());
    return std::move(*done);
}

Result<QueryResult> parse_query_response(std::span<const std::uint8_t> payload, const Capabilities& caps) {
    return parse_query_response_with_columns(payload, caps, {});
}

// Row data cannot be read without knowing the columns, so a fetch takes them from the caller. They
// are copied into the reader, which later moves them into the result.
Result<QueryResult> parse_fetch_response(std::span<const std::uint8_t> payload, const Capabilities& caps,
                                         std::span<const ColumnInfo> columns) {
    ReplyReader reader(ReplyReader::Kind::Fetch, caps.field_version, {columns.begin(), columns.end()});
    ORA_TRY(done, reader.resume(payload));
    if (!done) return std::unexpected(reader.shortfall());
    return std::move(*done);
}

}  // namespace oracle_net
