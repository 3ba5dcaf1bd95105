// The statement cache: a dense vector in slot order with a hash index into
// it; eviction swaps the last entry into the freed slot.
#include "oracle_net/statement_cache.h"

#include <algorithm>

#include "oracle_net/log.h"

namespace oracle_net {

namespace {

// Returns before building anything when logging is off. An empty text is left out of the event
// only above Trace level, as for the warning about a full cache, which concerns no single
// statement.
void trace(const char* message, const std::string& sql, std::optional<std::uint16_t> cursor = std::nullopt,
           LogLevel level = LogLevel::Trace) {
    if (!log_enabled()) return;
    LogEvent e{level, "lanthorn::statement_cache", message, {}};
    if (!sql.empty() || level == LogLevel::Trace) e.fields.emplace_back("sql", sql);
    if (cursor) e.fields.emplace_back("cursor_id", std::to_string(*cursor));
    log_event(std::move(e));
}

}  // namespace

// A maximum of 0 turns the cache off: get() then finds nothing and put() stores nothing.
StatementCache::StatementCache(std::size_t max_size) : max_size_(max_size) {
    entries_.reserve(max_size);
    index_.reserve(max_size);
}

// Lends out a copy and marks the entry in use until put() or return_statement() frees it. While it
// is lent, the same text gets nullopt, so two callers never receive the same cached cursor at
// once.
std::optional<Statement> StatementCache::get(const std::string& sql) {
    if (max_size_ == 0) return std::nullopt;
    auto it = index_.find(sql);
    if (it == index_.end()) {
        trace("Statement cache miss", sql);
        return std::nullopt;
    }
    auto& entry = entries_[it->second].second;
    // Refreshed even when the entry turns out to be in use, so a text in demand is evicted later.
    entry.last_used = now();
    if (entry.in_use) {
        trace("Statement cache hit but in use, returning fresh", sql);
        return std::nullopt;
    }
    entry.in_use = true;
    trace("Statement cache hit", sql, entry.statement.cursor_id);
    return entry.statement.clone_for_reuse();
}

void StatementCache::release(std::uint16_t cursor_id) {
    // Cursor 0 stands for no cursor. The search keeps an id from being queued for closing twice.
    if (cursor_id != 0 && std::find(to_close_.begin(), to_close_.end(), cursor_id) == to_close_.end())
        to_close_.push_back(cursor_id);
}

void StatementCache::remove_at(std::size_t slot) {
    // The index entry must go first, while the slot still holds its key. Then the last entry fills
    // the gap: removing slot 0 of three moves slot 2 there and points its index at 0. Slot numbers
    // held from before the call may be stale afterwards.
    index_.erase(entries_[slot].first);
    if (slot + 1 != entries_.size()) {
        entries_[slot] = std::move(entries_.back());
        index_[entries_[slot].first] = slot;
    }
    entries_.pop_back();
}

void StatementCache::put(std::string sql, Statement statement) {
    if (max_size_ == 0) return;
    if (statement.kind == StatementKind::Ddl) {
        trace("Not caching DDL statement", sql);
        return;
    }
    if (statement.cursor_id == 0) {
        trace("Not caching statement without cursor_id", sql);
        return;
    }
    // Here the statement replaces the entry in place, so the slot and the index stay valid. An
    // unchanged cursor is not released, since the entry goes on using it.
    if (auto it = index_.find(sql); it != index_.end()) {
        auto& entry = entries_[it->second].second;
        // A copy in use still drives its cursor: closing it is its
        // caller's business.
        if (!entry.in_use && entry.statement.cursor_id != statement.cursor_id) release(entry.statement.cursor_id);
        // Overwrites the old cursor_id, so the release above has to come before it.
        entry.statement = std::move(statement);
        entry.in_use = false;
        entry.last_used = now();
        trace("Updated existing cache entry", sql);
        return;
    }
    if (entries_.size() >= max_size_) {
        // Picks the least recently used entry among those not in use; a lent one is never evicted.
        std::optional<std::size_t> pick;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const auto& e = entries_[i].second;
            if (e.in_use) continue;
            // Strictly older only: among equal instants the first slot goes.
            if (!pick || e.last_used < entries_[*pick].second.last_used) pick = i;
        }
        if (pick) {
            // Text and cursor are copied out because remove_at destroys the entry.
            std::string old_sql = entries_[*pick].first;
            std::uint16_t old_cursor = entries_[*pick].second.statement.cursor_id;
            remove_at(*pick);
            trace("Evicted LRU statement from cache", old_sql, old_cursor);
            release(old_cursor);
        } else {
            // Nothing can be evicted, yet the statement is still added below, so size() can exceed
            // max_size().
            trace("Statement cache full and all statements in use", "", std::nullopt, LogLevel::Warn);
        }
    }
    trace("Adding statement to cache", sql, statement.cursor_id);
    // The new slot number is the size before the append, and the key must be copied into the index
    // before sql is moved into the entry.
    index_[sql] = entries_.size();
    entries_.emplace_back(std::move(sql), CachedStatement{std::move(statement), now(), false});
}

// Ends a loan without storing anything back: the cached statement and its last_used time stay as
// they were. An unknown text is ignored.
void StatementCache::return_statement(const std::string& sql) {
    auto it = index_.find(sql);
    if (it == index_.end()) return;
    entries_[it->second].second.in_use = false;
    trace("Statement returned to cache", sql);
}

void StatementCache::mark_cursor_closed(const std::string& sql) {
    auto it = index_.find(sql);
    if (it == index_.end()) return;
    auto& st = entries_[it->second].second.statement;
    if (st.cursor_id == 0) return;
    // Queued before the id is cleared. The entry itself stays, so a later get() still finds the
    // text, but without a cursor.
    release(st.cursor_id);
    st.cursor_id = 0;
    st.executed = false;
    trace("Cursor closed, reset cursor_id to 0", sql);
}

void StatementCache::forget_cursor(std::uint16_t cursor_id) {
    if (cursor_id == 0) return;
    // Searches by cursor rather than by text, so it visits every entry. Nothing is released here,
    // as the cursor is already closed; it is also struck from the queue below.
    for (auto& [sql, e] : entries_) {
        if (e.statement.cursor_id != cursor_id) continue;
        e.statement.cursor_id = 0;
        e.statement.executed = false;
        trace("Cursor closed, reset cursor_id to 0", sql);
    }
    std::erase(to_close_, cursor_id);
}

std::vector<std::uint16_t> StatementCache::take_cursors_to_close() { return std::exchange(to_close_, {}); }

}  // namespace oracle_net
