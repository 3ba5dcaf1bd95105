// The response of a SQL batch as result sets and rows: one Columns item per
// COLMETADATA (with a growing result index) and one Row per ROW or NBCROW;
// every other token is dropped on the way.
#pragma once
#include <expected>
#include <functional>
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
    // A ROW's item without the wrapping (the common case of a long
    // result); nullopt when accept must judge it.
    std::optional<Row> row(ReceivedToken& token) {
        auto* r = std::get_if<codec::TokenRow>(&token);
        if (!r || !columns_) return std::nullopt;
        return Row{std::move(r->data), columns_, *index_};
    }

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
    // Hands the next items to `each` as they are decoded, as many as the
    // received bytes hold (at least one unless the stream ends); false at
    // the end, or an error passed through.
    asio::awaitable<std::expected<bool, Error>> next_each(const std::function<void(QueryStreamItem&)>& each);

private:
    TokenStream tokens_;
    QueryAssembler assembler_;
    std::optional<Step> ahead_;
    bool ended_ = false;
};

}  // namespace tds::stream
