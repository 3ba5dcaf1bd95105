// The query stream: tokens in, result sets and rows out.
#include "tds/stream/query.h"

namespace tds::stream {

std::optional<std::expected<QueryStreamItem, Error>> QueryAssembler::accept(ReceivedToken&& token) {
    if (auto* m = std::get_if<received::ColMetaData>(&token)) {
        auto cols = std::make_shared<std::vector<Column>>();
        cols->reserve(m->meta->columns.size());
        for (const auto& c : m->meta->columns) cols->push_back({c.col_name, codec::column_type(c.base.ty)});
        columns_ = std::move(cols);
        index_ = index_ ? *index_ + 1 : 0;
        return QueryStreamItem{QueryColumns{columns_, *index_}};
    }
    if (auto* r = std::get_if<codec::TokenRow>(&token)) {
        if (!columns_) return std::unexpected(Error::protocol("ROW token arrived before any column metadata"));
        return QueryStreamItem{Row{std::move(r->data), columns_, *index_}};
    }
    return std::nullopt;
}

asio::awaitable<const Step*> QueryStream::peek() {
    if (!ahead_ && !ended_) {
        ahead_ = co_await tokens_.next();
        if (*ahead_ && !**ahead_) {
            ended_ = true;
            ahead_.reset();
        }
    }
    co_return ahead_ ? &*ahead_ : nullptr;
}

asio::awaitable<std::expected<std::optional<QueryStreamItem>, Error>> QueryStream::next() {
    using Out = std::expected<std::optional<QueryStreamItem>, Error>;
    for (;;) {
        if (!ahead_) {
            if (ended_) co_return Out{};
            ahead_ = co_await tokens_.next();
        }
        Step step = std::move(*ahead_);
        ahead_.reset();
        if (!step) co_return std::unexpected(std::move(step.error()));
        if (!*step) {
            ended_ = true;
            co_return Out{};
        }
        if (auto item = assembler_.accept(std::move(**step))) {
            if (!*item) co_return std::unexpected(std::move(item->error()));
            co_return std::move(**item);
        }
    }
}

asio::awaitable<std::expected<bool, Error>> QueryStream::next_each(const std::function<void(QueryStreamItem&)>& each) {
    // A packet holds a few dozen rows; this bounds the work between waits.
    constexpr std::size_t kMaxTokens = 256;
    std::optional<Error> failed;
    bool handed = false;
    const std::function<bool(Step&&)> take = [&](Step&& step) {
        if (!step) {
            failed = std::move(step.error());
            return false;
        }
        if (!*step) {
            ended_ = true;
            return false;
        }
        if (auto row = assembler_.row(**step)) {
            QueryStreamItem item{std::move(*row)};
            handed = true;
            each(item);
            return true;
        }
        if (auto item = assembler_.accept(std::move(**step))) {
            if (!*item) {
                failed = std::move(item->error());
                return false;
            }
            handed = true;
            each(**item);
        }
        return true;
    };
    while (!handed && !ended_ && !failed) {
        if (ahead_) {
            Step step = std::move(*ahead_);
            ahead_.reset();
            take(std::move(step));
        } else {
            co_await tokens_.next_each(take, kMaxTokens);
        }
    }
    if (failed) co_return std::unexpected(std::move(*failed));
    co_return handed;
}

}  // namespace tds::stream
