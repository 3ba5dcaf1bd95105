// The PL/SQL reply: I/O vector, out-bind rows, implicit result sets and the
// closing error block, where 1403 is an error.
#include "oracle_net/plsql.h"

namespace oracle_net {

// `params` is kept as a span, so the caller's binds must outlive the reader.
PlsqlReader::PlsqlReader(std::uint8_t fv, std::span<const BindParam> params) : fv_(fv), params_(params) {}

// Moves the collected result out, so it is to be called once, as the last step on a reader.
PlsqlResult PlsqlReader::finish(std::uint64_t row_count) {
    result_.row_count = row_count;
    return std::move(result_);
}

namespace {

ColumnInfo out_column(const BindParam& p, std::size_t position) {
    ColumnInfo c;
    c.name = "OUT_" + std::to_string(position);
    c.oracle_type = p.oracle_type;
    c.data_size = c.buffer_size = p.max_size;
    c.csfrm = 0;
    // An object bind may carry its element type as an integer under "_element_type". It is taken
    // over only if it fits a byte and names a known type; otherwise element_type keeps its
    // default.
    if (p.value)
        if (auto* o = std::get_if<DbObject>(&p.value->v))
            if (const Value* e = o->get("_element_type"))
                if (auto* n = std::get_if<std::int64_t>(&e->v); n && *n >= 0 && *n <= 255)
                    if (auto t = oracle_type_from(static_cast<std::uint8_t>(*n))) c.element_type = *t;
    return c;
}

}  // namespace

// true: the reply ended with this message. Changes state only when the
// whole message was read.
Result<bool> PlsqlReader::message(ReadBuffer& r, std::uint8_t type) {
    switch (type) {
        case kMsgError: {
            ORA_TRY(info, parse_error_info_with_rowcount(r));
            if (info.error_number != 0)
                return std::unexpected(Error::OracleError{info.error_number, info.message.value_or("")});
            result_.row_count = info.row_count;
            return true;
        }
        case kMsgRowHeader: ORA_CHECK(parse_row_header(r)); return false;
        case kMsgRowData: {
            // With no out columns there is nothing to decode a row with, so the reply ends here
            // with row count 0.
            if (out_columns_.empty()) {
                result_.row_count = 0;
                return true;
            }
            ORA_TRY(row, parse_row_data_with_bitvector(r, out_columns_, fv_, nullptr, nullptr));
            for (std::size_t k = 0; k < row.values.size(); ++k) {
                auto& v = row.values[k];
                // Only the first nonzero cursor id is recorded. The check comes before the moves
                // below because `c` points into `v`.
                if (auto* c = std::get_if<RefCursor>(&v.v); c && !result_.ref_cursor_id && c->cursor_id != 0)
                    result_.ref_cursor_id = c->cursor_id;
                // Values are stored by position, so a second row of three values replaces the
                // first row's three instead of growing the list to six.
                if (k < result_.out_values.size())
                    result_.out_values[k] = std::move(v);
                else
                    result_.out_values.push_back(std::move(v));
            }
            return false;
        }
        case kMsgParameter: ORA_CHECK(parse_return_parameters_internal(r, false)); return false;
        case kMsgStatus:
            ORA_CHECK(r.read_ub4());
            ORA_CHECK(r.read_ub2());
            return false;
        case kMsgIoVector: {
            ORA_CHECK(r.skip(1));
            ORA_TRY(requests, r.read_ub2());
            ORA_TRY(iterations, r.read_ub4());
            ORA_CHECK(r.read_ub4());
            ORA_CHECK(r.read_ub2());
            ORA_TRY(bits, r.read_ub2());
            ORA_CHECK(r.skip(bits));
            ORA_TRY(rowid, r.read_ub4());
            if (rowid != 0) ORA_CHECK(r.skip_raw_bytes_chunked());
            // The count comes in two parts: 1 iteration and 2 requests give 1 * 256 + 2 = 258. The
            // sum is made in 64 bits because a 32-bit iteration count times 256 can overflow, then
            // capped at the number of binds so that params_[i] stays in range.
            std::uint64_t described = std::uint64_t{iterations} * 256 + requests;
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(described, params_.size()));
            std::vector<ColumnInfo> cols;
            for (std::size_t i = 0; i < n; ++i) {
                ORA_TRY(direction, r.read_u8());
                // Input binds get no column, since rows carry only output values. Names keep the
                // bind's own position: IN, OUT, OUT gives OUT_1 and OUT_2.
                if (direction == kBindOut || direction == kBindInOut) cols.push_back(out_column(params_[i], i));
            }
            // Replaced only once every direction byte is read: resume restores result_ after an
            // underflow, but not out_columns_.
            out_columns_ = std::move(cols);
            return false;
        }
        case kMsgDescribeInfo: {
            ORA_CHECK(r.skip_raw_bytes_chunked());
            ORA_CHECK(parse_describe_info(r, fv_));
            return false;
        }
        case kMsgFlushOutBinds: return false;
        case kMsgImplicitResultset: {
            ORA_TRY(k, r.read_ub4());
            ImplicitResults results;
            for (std::uint32_t i = 0; i < k; ++i) {
                ORA_TRY(l, r.read_u8());
                ORA_CHECK(r.skip(l));
                ORA_TRY(cols, parse_describe_info(r, fv_));
                ORA_TRY(cursor, r.read_ub2());
                // Only the columns and the cursor id come with this message, so the rows start
                // empty and `fetched` starts false.
                results.push_back(ImplicitResult{std::move(cols), {}, cursor, false});
            }
            result_.implicit_results = std::move(results);
            return false;
        }
        default: result_.row_count = 0; return true;
    }
}

// Each call takes the payload from its first byte, grown since the last call, and skips to at_.
// That starts at 2, past the data flags, and then moves on by whole messages.
Result<std::optional<PlsqlResult>> PlsqlReader::resume(std::span<const std::uint8_t> payload) {
    if (payload.size() <= 2) return std::unexpected(Error::Protocol{"PL/SQL response too short"});
    ReadBuffer r(Bytes::borrow(payload));
    (void)r.skip(at_);
    while (r.remaining() > 0) {
        std::size_t start = r.position();
        std::uint8_t type = *r.read_u8();
        auto before = result_;
        auto done = message(r, type);
        if (!done) {
            // Only an underflow can be cured by more bytes. The result and position go back to the
            // start of the message, which is read again in full on the next call; other errors end
            // the reply.
            if (!done.error().is<Error::BufferUnderflow>()) return std::unexpected(std::move(done).error());
            result_ = std::move(before);
            shortfall_ = std::move(done).error();
            at_ = start;
            at_end_ = false;
            return std::nullopt;
        }
        if (*done) return finish(result_.row_count);
        at_ = r.position();
    }
    // The bytes ran out exactly between two messages. If no more come, callers then finish with
    // what was read instead of reporting the shortfall.
    at_end_ = true;
    return std::nullopt;
}

// The one-call form for a payload already complete: a message cut short is an error here, as
// nothing can be added.
Result<PlsqlResult> parse_plsql_response(std::span<const std::uint8_t> payload, const Capabilities& caps,
                                         std::span<const BindParam> params) {
    PlsqlReader reader(caps.field_version, params);
    ORA_TRY(done, reader.resume(payload));
    if (done) return std::move(*done);
    // A reply that stops between two messages ends with row count 0.
    if (reader.at_message_end()) return reader.finish(0);
    return std::unexpected(reader.shortfall());
}

}  // namespace oracle_net
