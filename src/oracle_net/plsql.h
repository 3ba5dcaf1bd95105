// PL/SQL blocks with input and output binds: the result type and the reply
// reader, which goes on from its last whole message as packets arrive.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "oracle_net/bind.h"
#include "oracle_net/reply.h"

namespace oracle_net {

struct ImplicitResult {
    std::vector<ColumnInfo> columns;
    std::vector<Row> rows;
    std::uint16_t cursor_id = 0;
    bool fetched = false;
};
using ImplicitResults = std::vector<ImplicitResult>;

struct PlsqlResult {
    std::vector<Value> out_values;
    ImplicitResults implicit_results;
    std::uint64_t row_count = 0;
    std::optional<std::uint16_t> ref_cursor_id;
};

class PlsqlReader {
public:
    PlsqlReader(std::uint8_t field_version, std::span<const BindParam> params);
    // As ReplyReader::resume: the result once the reply ended, nullopt while
    // its last message is not whole.
    Result<std::optional<PlsqlResult>> resume(std::span<const std::uint8_t> payload);
    const Error& shortfall() const { return shortfall_; }
    // The bytes so far end between two messages.
    bool at_message_end() const { return at_end_; }
    // What was read so far, as a reply that ends here.
    PlsqlResult finish(std::uint64_t row_count);

private:
    Result<bool> message(ReadBuffer& r, std::uint8_t type);

    std::uint8_t fv_;
    std::span<const BindParam> params_;
    std::vector<ColumnInfo> out_columns_;
    PlsqlResult result_;
    std::size_t at_ = 2;
    bool at_end_ = false;
    Error shortfall_ = Error::BufferUnderflow{1, 0};
};

Result<PlsqlResult> parse_plsql_response(std::span<const std::uint8_t> payload, const Capabilities& caps,
                                         std::span<const BindParam> params);

}  // namespace oracle_net
