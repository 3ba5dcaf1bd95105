// The statements a connection has parsed on the server, by SQL text, so the
// same text runs again on its cursor without a new parse. Touched only under
// the connection's lock.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "oracle_net/statement.h"

namespace oracle_net {

struct CachedStatement {
    Statement statement;
    std::chrono::steady_clock::time_point last_used;
    bool in_use = false;
};

class StatementCache {
public:
    explicit StatementCache(std::size_t max_size);

    std::optional<Statement> get(const std::string& sql);
    void put(std::string sql, Statement statement);
    void return_statement(const std::string& sql);
    void mark_cursor_closed(const std::string& sql);
    // The session closed this cursor: no entry may run it again, and it is
    // not closed a second time.
    void forget_cursor(std::uint16_t cursor_id);

    // Server cursors the cache let go of (evicted, replaced or finished):
    // they stay open on the server until the connection closes them with
    // its next call. Taking them empties the list.
    std::vector<std::uint16_t> take_cursors_to_close();
    const std::vector<std::uint16_t>& cursors_to_close() const { return to_close_; }

    std::size_t size() const { return entries_.size(); }
    std::size_t max_size() const { return max_size_; }
    // Entries in slot order (for tests).
    const std::vector<std::pair<std::string, CachedStatement>>& entries() const { return entries_; }

    // Steady clock unless a test sets one.
    std::chrono::steady_clock::time_point (*now)() = &std::chrono::steady_clock::now;

private:
    void release(std::uint16_t cursor_id);
    void remove_at(std::size_t slot);

    std::size_t max_size_;
    std::vector<std::pair<std::string, CachedStatement>> entries_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::uint16_t> to_close_;
};

}  // namespace oracle_net
