// SQL Server sessions over the TDS wire client: the saved connection turned
// into the client's configuration, the login (a redirect followed once, and
// only within the configured host's domain), one batch at a time with its
// result sets rendered as text, cancelling by Attention, scripts cut at GO,
// dry runs inside a transaction that is always rolled back.
#pragma once
#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/error.h"
#include "db/gate_text.h"
#include "db/result.h"
#include "tds/client/config.h"
#include "tds/codec/column_data.h"
#include "tds/error.h"

namespace config {
struct ConnectionConfig;
}
namespace rt {
class Mutex;
class Notifier;
}  // namespace rt
namespace tds::client {
class Connection;
}

namespace db::mssql {

inline constexpr const char* kUnverifiedWarning =
    "The server's certificate wasn't verified: choose Verify CA or Verify Full to protect the password";

// The wire client's configuration for one attempt.
tds::client::Config config(const config::ConnectionConfig& c, const std::string& database);

// One result set as the session keeps it.
struct SetResult {
    std::vector<std::string> names;
    std::vector<ValueKind> kinds;
    db::Rows rows;  // the kept rows
    std::uint64_t total = 0;
};

// What a cancel shares with the session: a notification and which run of a
// script it is meant for, so a cancel between two batches still stops the
// script while a cancel with nothing running changes nothing.
struct CancelState;

struct MsSession {
    std::shared_ptr<CancelState> cancel;
    std::shared_ptr<rt::Mutex> lock;
    std::shared_ptr<tds::client::Connection> conn;
    std::shared_ptr<std::atomic<bool>> lost = std::make_shared<std::atomic<bool>>(false);
    // Set at the connect when the password went under an unchecked certificate.
    std::optional<std::string> warning;
    std::shared_ptr<std::atomic<bool>> warned = std::make_shared<std::atomic<bool>>(false);

    // One batch; the bound limits the rows kept per result set.
    asio::awaitable<std::expected<std::vector<SetResult>, DbError>> run(std::string batch, std::size_t row_bound);
    // The rows of the batch's last result set.
    asio::awaitable<std::expected<std::vector<std::vector<std::optional<std::string>>>, std::string>> rows(
        std::string batch);
    bool is_live() const { return !lost->load(); }
    // The warning, the first time it is asked for: it is shown once, where
    // the session is first used.
    std::optional<std::string> take_warning() const;
};

struct MsCancel {
    std::shared_ptr<CancelState> state;
    // Wakes the running batch; never waits.
    void fire() const;
};
MsCancel cancel_handle(const MsSession& s);

// The address to dial for a host name; tests map made-up names to loopback.
using HostAddress = std::function<std::string(const std::string& host)>;

// Connects (through the tunnel when one is open) and logs in; follows one
// redirect.
asio::awaitable<std::expected<MsSession, DbError>> connect(config::ConnectionConfig c, std::string database,
                                                           HostAddress address = {});

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(MsSession& s, gate::Text script,
                                                                std::size_t row_bound);
asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(MsSession& s,
                                                                           gate::Texts statements,
                                                                           std::size_t row_bound);
// Grid edits as one batch (see edit_batch); the count of statements.
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(MsSession& s, gate::Writes writes,
                                                                         bool check_one_row);

// The text of one value; nullopt for NULL.
std::optional<std::string> display(tds::codec::ColumnData v);
// Appends the text of one value; false, with nothing appended, for NULL.
bool display_into(const tds::codec::ColumnData& v, std::string& out);
std::string display_time(std::uint64_t increments, std::uint8_t scale);
DbError err(tds::Error e);
std::optional<std::string> first(std::vector<std::vector<std::optional<std::string>>> rows);
ValueKind kind_of(tds::codec::ColumnType t);
// Why a redirect to `target` is not followed, as the tail of the message
// that names it; nullopt when it lies in the configured host's domain.
std::optional<std::string> redirect_refusal(const std::string& configured_host, const std::string& target);

}  // namespace db::mssql
