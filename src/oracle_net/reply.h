// Readers of the server's TTC replies: the closing error block, column
// descriptions, row headers, bit vectors, column values, and the query,
// fetch, DML and error-only replies built from them. Pure code over bytes.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "oracle_net/buffer.h"
#include "oracle_net/capabilities.h"
#include "oracle_net/row.h"
#include "oracle_net/statement.h"

namespace oracle_net {

// Rows read for showing as text: string and NUMBER values are written out
// as text while they are read (no value is made for them); any other value
// is kept as it is, for the caller to turn into text.
struct TextCells {
    static constexpr std::uint64_t kNull = std::uint64_t(1) << 63;
    static constexpr std::uint64_t kKept = std::uint64_t(1) << 62;
    std::string text;
    // Per cell, row after row: the end of its text in `text`, with kNull or
    // kKept set for a cell without text. A kept cell's value is the next
    // one in `kept`.
    std::vector<std::uint64_t> ends;
    std::vector<std::size_t> row_starts;  // each row's first cell in `ends`
    std::vector<Value> kept;

    std::size_t rows() const { return row_starts.size(); }
    // Cells [first, last) of row i in `ends`.
    std::pair<std::size_t, std::size_t> row(std::size_t i) const {
        return {row_starts[i], i + 1 < row_starts.size() ? row_starts[i + 1] : ends.size()};
    }
    // Where cell i's text lies in `text` (empty for NULL and kept cells).
    std::pair<std::size_t, std::size_t> span_of(std::size_t i) const {
        constexpr auto mask = ~(kNull | kKept);
        return {i == 0 ? 0 : ends[i - 1] & mask, ends[i] & mask};
    }
    void clear();
};

struct QueryResult {
    std::vector<ColumnInfo> columns;
    std::vector<Row> rows;
    // The rows instead, when they were asked for as text.
    TextCells cells;
    std::uint64_t row_count = 0;
    std::uint16_t cursor_id = 0;
    bool has_more_rows = false;
};

struct ErrorInfo {
    std::optional<std::string> message;
    std::uint32_t error_number = 0;
    std::uint16_t cursor_id = 0;
    std::uint64_t row_count = 0;
};

// TTC reply message types.
inline constexpr std::uint8_t kMsgError = 4;
inline constexpr std::uint8_t kMsgRowHeader = 6;
inline constexpr std::uint8_t kMsgRowData = 7;
inline constexpr std::uint8_t kMsgParameter = 8;
inline constexpr std::uint8_t kMsgStatus = 9;
inline constexpr std::uint8_t kMsgIoVector = 11;
inline constexpr std::uint8_t kMsgLobData = 14;
inline constexpr std::uint8_t kMsgDescribeInfo = 16;
inline constexpr std::uint8_t kMsgFlushOutBinds = 19;
inline constexpr std::uint8_t kMsgBitVector = 21;
inline constexpr std::uint8_t kMsgImplicitResultset = 27;
inline constexpr std::uint8_t kMsgEndOfResponse = 29;

inline constexpr std::uint32_t kNoDataFound = 1403;

// The error block after its type byte.
Result<ErrorInfo> parse_error_info_with_rowcount(ReadBuffer& r);
// The same without the row count: number, message, cursor id.
Result<std::tuple<std::uint32_t, std::optional<std::string>, std::uint16_t>> parse_error_info(ReadBuffer& r);
// Message (empty when absent), number, and whether the number is 0.
Result<std::tuple<std::string, std::uint32_t, bool>> parse_error_message_info(ReadBuffer& r);
// A reply known to carry an error (after a marker reset); never succeeds.
Result<QueryResult> parse_error_response(std::span<const std::uint8_t> payload);
// The reply of a non-query statement.
Result<QueryResult> parse_dml_response(std::span<const std::uint8_t> payload);
// The body of a parameter message; the per-row counts of an array DML when
// asked for and present.
Result<std::optional<std::vector<std::uint64_t>>> parse_return_parameters_internal(ReadBuffer& r,
                                                                                   bool with_row_counts);

Result<std::vector<ColumnInfo>> parse_describe_info(ReadBuffer& r, std::uint8_t field_version);
Result<void> parse_row_header(ReadBuffer& r);
Result<Row> parse_row_data_with_bitvector(ReadBuffer& r, std::span<const ColumnInfo> columns,
                                          std::uint8_t field_version, const std::vector<std::uint8_t>* bitvector,
                                          const std::vector<Value>* previous);
Result<Value> parse_column_value(ReadBuffer& r, const ColumnInfo& column, std::uint8_t field_version);

// A query or fetch reply read as its packets arrive: each call goes on from
// the last whole message, so a reply spread over many packets is read once.
class ReplyReader {
public:
    enum class Kind : std::uint8_t { Query, Fetch };
    // Rows as `Row` values, or as text cells (QueryResult::cells).
    enum class Form : std::uint8_t { Values, Text };
    ReplyReader(Kind kind, std::uint8_t field_version, std::vector<ColumnInfo> columns, Form form = Form::Values);
    // Room for about this many rows of text cells, so a page is not grown
    // step by step.
    void expect_rows(std::size_t n);

    // `payload` is the whole reply so far (data flags first), grown by
    // appending. The result when the reply ended; nullopt when its last
    // message is not whole yet.
    Result<std::optional<QueryResult>> resume(std::span<const std::uint8_t> payload);
    // What a reply that ends here lacked.
    const Error& shortfall() const { return shortfall_; }

private:
    Result<std::optional<QueryResult>> message(ReadBuffer& r, std::uint8_t type);
    QueryResult finish(std::uint64_t row_count, std::uint16_t cursor_id, bool more);
    Result<void> text_row(ReadBuffer& r);
    Result<void> text_cell(ReadBuffer& r, const ColumnInfo& c);

    Kind kind_;
    Form form_;
    TextCells cells_;
    std::size_t prev_kept_ = 0;  // the previous text row's first kept value in cells_.kept
    std::vector<std::uint8_t> scratch_;
    std::uint8_t fv_;
    std::vector<ColumnInfo> columns_;
    std::vector<Row> rows_;
    std::optional<std::vector<std::uint8_t>> bitvector_;
    bool has_previous_ = false;
    std::size_t at_ = 2;
    bool after_status_ = false;
    Error shortfall_ = Error::BufferUnderflow{1, 0};
};

Result<QueryResult> parse_query_response(std::span<const std::uint8_t> payload, const Capabilities& caps);
Result<QueryResult> parse_query_response_with_columns(std::span<const std::uint8_t> payload, const Capabilities& caps,
                                                      std::vector<ColumnInfo> columns);
Result<QueryResult> parse_fetch_response(std::span<const std::uint8_t> payload, const Capabilities& caps,
                                         std::span<const ColumnInfo> columns);

}  // namespace oracle_net
