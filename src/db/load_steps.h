// What the engines' bulk paths share: progress counted in steps, whole-row
// batches from a stream, and the transaction around the rows on a
// connection whose calls block.
#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/between.h"
#include "db/load_rows.h"
#include "rt/asio.h"

namespace db::bulk {

// Statements and batches of rows done so far, told to the progress counter
// and to the caller's between.
struct Steps {
    std::atomic<std::uint64_t>* progress = nullptr;
    const Between* between = nullptr;
    std::uint64_t done = 0;

    // One more done; false when the caller wants the load stopped.
    bool step() {
        if (progress) progress->fetch_add(1);
        ++done;
        return !between || !*between || (*between)(done);
    }
};

// One more batch done: an error when the caller wants the load stopped or
// has stopped waiting for it.
inline std::expected<void, std::string> batch_done(Steps& steps, const std::atomic<bool>* stop) {
    if (!steps.step()) return std::unexpected(std::string(kStoppedBetween));
    if (stop && stop->load()) return std::unexpected(std::string(rt::kAbandonedText));
    return {};
}

inline std::string wrong_width(std::size_t values, std::size_t columns) {
    return "A row has " + std::to_string(values) + " values for " + std::to_string(columns) + " columns";
}

// The next batch from the stream, checked to hold whole rows.
inline std::expected<std::size_t, std::string> next_batch(const RowStream& rows, std::vector<Cell>& cells) {
    auto n = rows.next(cells);
    if (n && cells.size() != *n * rows.columns.size()) return std::unexpected(wrong_width(cells.size(), rows.columns.size()));
    return n;
}

// The statements, then the rows, in one transaction on a connection whose
// calls block: exec runs one statement, send_rows the rows. A failure, a
// stop or a caller that stopped waiting rolls it all back. With commit
// false a transaction that succeeded stays open for the caller to end.
template <class Exec, class SendRows>
std::expected<void, std::string> in_transaction(Exec exec, SendRows send_rows, const std::vector<std::string>& before,
                                                Steps& steps, const std::atomic<bool>* stop,
                                                const char* begin = "BEGIN", bool commit = true) {
    if (stop && stop->load()) return std::unexpected(std::string(rt::kAbandonedText));
    if (auto r = exec(begin); !r) return r;
    auto inside = [&]() -> std::expected<void, std::string> {
        for (const auto& s : before) {
            if (stop && stop->load()) return std::unexpected(std::string(rt::kAbandonedText));
            if (auto r = exec(s); !r) return r;
            if (!steps.step()) return std::unexpected(std::string(kStoppedBetween));
        }
        return send_rows();
    };
    auto r = inside();
    if (r && commit) r = exec("COMMIT");
    // A session must never stay inside a failed transaction: the engines'
    // libraries don't roll back by themselves.
    if (!r) (void)exec("ROLLBACK");
    return r;
}

}  // namespace db::bulk
