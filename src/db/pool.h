// The process-wide pool of open sessions, keyed by connection, database and
// scope. Copies of a Pool share one map.
#pragma once
#include <asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config.h"
#include "db/error.h"
#include "db/session.h"

namespace db {

struct PoolKey {
    std::string connection;  // ConnectionConfig::id
    std::string database;
    std::string scope;  // "query:7", "dryrun:7", "meta", "edit", "mcp", ...
    // Opened with the assistant's fence (ConnectionConfig::model_session):
    // never handed to a request that asked for none, nor the other way.
    bool fenced = false;
    friend bool operator==(const PoolKey&, const PoolKey&) = default;
};

struct PoolKeyHash {
    std::size_t operator()(const PoolKey& k) const;
};

// The settings a session was opened with: the record's JSON without name,
// colour and environment, plus the in-memory password. Compared only.
struct ConfigIdentity {
    static std::string of(const config::ConnectionConfig& c);
};

struct Pooled {
    std::string identity;
    SessionHandle session;
};

class Pool {
public:
    Pool();

    // A live pooled session, or a new one from db::connect (never under the
    // lock). A changed identity drops every entry of the connection first.
    asio::awaitable<std::expected<SessionHandle, DbError>> get(config::ConnectionConfig config, std::string database,
                                                               std::string scope);
    // Drops the scope's entries, except those of `keep` (connection id, database).
    void release(std::string_view scope, const std::optional<std::pair<std::string, std::string>>& keep = std::nullopt);
    void disconnect(std::string_view connection_id);
    // Drops one scope's entries of one connection; its other sessions and
    // its tunnel stay.
    void release_connection(std::string_view connection_id, std::string_view scope);
    bool is_connected(std::string_view connection_id) const;
    // Drops every entry holding this very session when the error says the
    // connection is lost, or the session can't be used again.
    void forget_if_lost(const SessionHandle& session, const DbError& error);
    // Drops every entry holding this very session, whatever its state.
    void forget(const SessionHandle& session);
    asio::awaitable<void> set_time_zone(std::optional<std::string> time_zone);
    std::optional<std::string> time_zone() const;

    std::size_t size() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace db
