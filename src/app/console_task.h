// The background work of the consoles: each task answers with exactly one
// message; runs, explains and dry runs send their cancel handle first.
// Include only where tasks are started: it pulls in Asio.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/channel.h"
#include "app/context.h"
#include "app/msg.h"
#include "config.h"
#include "db/pool.h"
#include "dialect.h"
#include "explain.h"
#include "rt/asio.h"
#include "rt/sync.h"
#include "safety.h"

namespace db {
struct DbObject;
}

namespace app::console {

// The console's pooled session for a purpose ("query", "dryrun"); drops the
// console's sessions of that purpose on any other connection or database.
asio::awaitable<std::expected<db::SessionHandle, db::DbError>> tab_session(db::Pool pool,
                                                                           config::ConnectionConfig config,
                                                                           std::string database, std::string purpose,
                                                                           std::uint64_t console);

// Cancel while a request is still connecting, before its session (and so
// its cancel handle) exists: the connect is given up. Fired from any thread;
// a fire before the request waits on it still counts.
struct ConnectStop {
    rt::Semaphore fired{0};
    std::atomic<bool> asked{false};  // for the user-interface thread
    void fire() {
        asked = true;
        fired.release();
    }
};
inline constexpr const char* kConnectCancelled = "Connecting was cancelled";

// Where a console request reports its cancel handle.
struct Link {
    Channel<Msg>::Sender sender;
    ContextPtr ctx;
    std::uint64_t console = 0;
    std::uint64_t run = 0;
    std::shared_ptr<ConnectStop> stop;  // none: the connect can't be given up
};

asio::awaitable<Msg> run_task(db::Pool pool, config::ConnectionConfig config, std::string database, std::string text,
                              std::size_t fetch_limit, Link link);
// nested: what runs instead when the session has a transaction open.
asio::awaitable<Msg> explain_task(db::Pool pool, config::ConnectionConfig config, std::string database,
                                  std::string script, std::optional<std::string> fallback,
                                  std::optional<explain::InTransaction> nested, Dialect dialect, bool analyze,
                                  Link link);
// The text is planned again on the dry run's own session, read as that
// session reads it (MySQL's sql_mode and version).
asio::awaitable<Msg> dry_run_task(db::Pool pool, config::ConnectionConfig config, std::string database,
                                  std::string text, std::size_t fetch_limit, Link link);
asio::awaitable<Msg> save_task(db::Pool pool, config::ConnectionConfig config, std::string database,
                               std::vector<std::string> statements, std::uint64_t console, std::uint64_t generation);
asio::awaitable<Msg> ddl_load_task(db::Pool pool, config::ConnectionConfig config, std::string database,
                                   std::string schema, std::shared_ptr<db::DbObject> object, std::uint64_t console);
asio::awaitable<Msg> ddl_run_task(db::Pool pool, config::ConnectionConfig config, std::string database,
                                  std::string schema, std::shared_ptr<db::DbObject> object, std::string sql);
// Asks the server to stop the statement; what comes of it shows in the
// run's own result.
asio::awaitable<void> cancel_task(std::shared_ptr<db::CancelHandle> handle);

}  // namespace app::console
