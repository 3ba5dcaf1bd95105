// The response of a SQL batch as result sets and rows: one Columns item per
// COLMETADATA (with a growing result index) and one Row per ROW or NBCROW;
// every other token is dropped on the way.
#pragma once
#include <expected>
#include <optional>
#include <variant>

#include "tds/row.h"
#include "tds/stream/token.h"
#include "tds/stream/token_stream.h"

namespace tds::stream {

struct QueryColumns {
    Columns columns;
    std::size_t result_index = 0;
};

using QueryStreamItem = std::variant<QueryColumns, Row>;

// What the query stream makes of one token: an item, an error, or nothing
// (the token is dropped).
class QueryAssembler {
public:
    std::optional<std::expected<QueryStreamItem, Error>> accept(ReceivedToken&& token);

private:
    std::optional<std::size_t> index_;
    Columns columns_;
};

class QueryStream {
public:
    explicit QueryStream(TokenStream tokens) : tokens_(std::move(tokens)) {}

    // The next token, left in place for next() (nullptr at the end).
    asio::awaitable<const Step*> peek();
    // An item, nullopt at the end, or an error passed through.
    asio::awaitable<std::expected<std::optional<QueryStreamItem>, Error>> next();

private:
    TokenStream tokens_;
    QueryAssembler assembler_;
    std::optional<Step> ahead_;
    bool ended_ = false;
};

}  // namespace tds::stream
