/*
 * Hands out open sessions by key and drops them when their settings change, they die or their
 * owner lets go. A request first removes entries of the same connection with another identity,
 * then a dead entry under its own key, and only then reuses a live session or connects. The map
 * and the time zone have a mutex each, and neither is held across an await. Dropping an entry
 * gives up the pool's reference alone, so a caller that still holds the handle keeps the session
 * open.
 */
#include "db/pool.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "db/connect.h"
#include "db/postgres.h"
#include "db/ssh.h"
#include "rt/asio.h"

namespace db {

// Mixing in the shifted running value makes the order count, so swapping database and scope
// normally changes the hash. The fenced flag flips the lowest bit.
std::size_t PoolKeyHash::operator()(const PoolKey& k) const {
    std::hash<std::string> h;
    std::size_t x = h(k.connection);
    x ^= h(k.database) + 0x9e3779b97f4a7c15ULL + (x << 6) + (x >> 2);
    x ^= h(k.scope) + 0x9e3779b97f4a7c15ULL + (x << 6) + (x >> 2);
    return x ^ static_cast<std::size_t>(k.fenced);
}

// The JSON object keeps its keys sorted, so equal settings give equal text. The password is set
// from the record itself, so a new password alone changes the identity. Text that can't be parsed,
// or isn't an object, gives "null".
std::string ConfigIdentity::of(const config::ConnectionConfig& c) {
    try {
        auto j = nlohmann::json::parse(config::to_json(c));
        if (!j.is_object()) return "null";
        j.erase("name");
        j.erase("color");
        j.erase("environment");
        j["password"] = c.password;
        return j.dump();
    } catch (...) {
        return "null";
    }
}

// Held through a shared_ptr, so a coroutine that copied the pointer can finish after its Pool
// object is gone.
struct Pool::Shared {
    mutable std::mutex mutex;  // the map only; never held across a wait
    std::unordered_map<PoolKey, Pooled, PoolKeyHash> sessions;
    mutable std::mutex tz_mutex;
    std::optional<std::string> time_zone;

    // Removes the matching entries under the lock and hands them back, so
    // that the sessions close after the lock is released.
    template <class Pred>
    std::vector<Pooled> take_if(Pred pred) {
        std::vector<Pooled> out;
        std::lock_guard lock(mutex);
        for (auto it = sessions.begin(); it != sessions.end();) {
            // The predicate runs with the mutex held, so it must not call back into the pool: the
            // mutex isn't recursive.
            if (pred(it->first, it->second)) {
                out.push_back(std::move(it->second));
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }
};

Pool::Pool() : shared_(std::make_shared<Shared>()) {}

namespace {

// The zone goes to PostgreSQL sessions only; a failure is ignored.
asio::awaitable<void> apply_time_zone(const SessionHandle& s, const std::optional<std::string>& tz) {
    if (!s) co_return;
    if (auto* p = std::get_if<Session::Postgres>(&s->engine); p && p->s) (void)co_await postgres::set_time_zone(*p->s, tz);
}

}  // namespace

asio::awaitable<std::expected<SessionHandle, DbError>> Pool::get(config::ConnectionConfig config, std::string database,
                                                                 std::string scope) {
    auto shared = shared_;
    PoolKey key{config.id, database, std::move(scope), config.model_session};
    std::string identity = ConfigIdentity::of(config);
    auto stale = shared->take_if([&](const PoolKey& k, const Pooled& p) {
        return k.connection == key.connection && p.identity != identity;
    });
    // Cleared here, not at the end of the coroutine, so the outdated sessions are let go before a
    // new one is opened.
    stale.clear();
    // A session that can't be used again closes before its replacement opens.
    auto dead = shared->take_if([&](const PoolKey& k, const Pooled& p) {
        return k == key && !(p.session && p.session->is_live());
    });
    dead.clear();
    {
        std::lock_guard lock(shared->mutex);
        if (auto it = shared->sessions.find(key); it != shared->sessions.end() && it->second.session &&
                                                  it->second.session->is_live())
            co_return it->second.session;
    }
    // No lock is held here, so two calls for one key may both connect. The later insert replaces
    // the earlier entry, whose caller keeps its own handle.
    auto session = co_await connect(std::move(config), database);
    if (!session) co_return std::unexpected(std::move(session.error()));
    auto handle = std::make_shared<Session>(std::move(*session));
    std::optional<std::string> tz;
    {
        std::lock_guard lock(shared->tz_mutex);
        tz = shared->time_zone;
    }
    if (tz) co_await apply_time_zone(handle, tz);
    {
        std::lock_guard lock(shared->mutex);
        shared->sessions.insert_or_assign(std::move(key), Pooled{std::move(identity), handle});
    }
    co_return handle;
}

void Pool::release(std::string_view scope, const std::optional<std::pair<std::string, std::string>>& keep) {
    shared_->take_if([&](const PoolKey& k, const Pooled&) {
        bool kept = keep && k.connection == keep->first && k.database == keep->second;
        return k.scope == scope && !kept;
    });
}

// The sessions are dropped before the tunnel that may carry them is closed.
void Pool::disconnect(std::string_view connection_id) {
    shared_->take_if([&](const PoolKey& k, const Pooled&) { return k.connection == connection_id; });
    ssh::close(connection_id);
}

void Pool::release_connection(std::string_view connection_id, std::string_view scope) {
    shared_->take_if([&](const PoolKey& k, const Pooled&) { return k.connection == connection_id && k.scope == scope; });
}

bool Pool::is_connected(std::string_view connection_id) const {
    std::lock_guard lock(shared_->mutex);
    for (auto& [k, p] : shared_->sessions)
        if (k.connection == connection_id && p.session && p.session->is_live()) return true;
    return false;
}

// An ordinary SQL error on a live session keeps the entry; a lost connection or a session that is
// no longer live removes it.
void Pool::forget_if_lost(const SessionHandle& session, const DbError& error) {
    if (!session) return;
    if (error.kind != DbErrorKind::ConnectionLost && session->is_live()) return;
    forget(session);
}

void Pool::forget(const SessionHandle& session) {
    if (!session) return;
    shared_->take_if([&](const PoolKey&, const Pooled& p) { return p.session == session; });
}

// The zone is stored first, so that a session being opened meanwhile can pick it up. The handles
// are then copied, because the map's lock can't be held while the statements run.
asio::awaitable<void> Pool::set_time_zone(std::optional<std::string> time_zone) {
    auto shared = shared_;
    {
        std::lock_guard lock(shared->tz_mutex);
        shared->time_zone = time_zone;
    }
    std::vector<SessionHandle> sessions;
    {
        std::lock_guard lock(shared->mutex);
        for (auto& [k, p] : shared->sessions) sessions.push_back(p.session);
    }
    for (auto& s : sessions) co_await apply_time_zone(s, time_zone);
}

std::optional<std::string> Pool::time_zone() const {
    std::lock_guard lock(shared_->tz_mutex);
    return shared_->time_zone;
}

// Counts entries, including those whose session has died but hasn't been removed yet.
std::size_t Pool::size() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->sessions.size();
}

}  // namespace db
