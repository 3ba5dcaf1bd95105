// Packet I/O of one Oracle connection: the shared connection state, sending
// (split by the session data unit), receiving, response continuation, the
// MARKER reset exchange, and the handle callers hold.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "oracle_net/buffer.h"
#include "oracle_net/capabilities.h"
#include "oracle_net/config.h"
#include "oracle_net/error.h"
#include "oracle_net/lob_op.h"
#include "oracle_net/plsql.h"
#include "oracle_net/reply.h"
#include "oracle_net/statement_cache.h"
#include "rt/sync.h"

namespace oracle_net {

struct OracleStream;

// A received packet length above this is refused before anything is
// allocated for it: the largest SDU is 64 KiB.
inline constexpr std::uint32_t kMaxPacketLength = 2u << 20;

enum class ConnectionState : std::uint8_t {
    Disconnected = 0,
    Connected = 1,
    ProtocolNegotiated = 2,
    DataTypesNegotiated = 3,
    Ready = 4,
    Closed = 5,
};

// What the server reported during the handshake.
struct ServerInfo {
    std::string banner;
    std::uint16_t protocol_version = 0;
    bool oob_breaks = false;
};

struct ConnectionInner {
    std::unique_ptr<OracleStream> stream;
    Capabilities capabilities = Capabilities::make();
    ServerInfo server_info;
    std::size_t statement_cache_size = 0;
    // Present when the configured size is above 0.
    std::optional<StatementCache> statement_cache;
    std::uint16_t sdu = 8192;
    // Packet lengths take 4 bytes (protocol 315 and later).
    bool large_sdu = false;
    ConnectionState state = ConnectionState::Disconnected;
    std::uint8_t sequence_number = 0;
    // receive_more's wait for one packet.
    std::chrono::steady_clock::duration continuation_limit = std::chrono::seconds(30);
    // The handle's closed flag: set here too when a broken exchange leaves
    // the stream at an unknown place.
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
    // The payload of the reply being read by a query or fetch.
    std::vector<std::uint8_t> reply_buffer;

    ConnectionInner();
    ~ConnectionInner();
    ConnectionInner(ConnectionInner&&) noexcept;
    ConnectionInner& operator=(ConnectionInner&&) noexcept;
    static ConnectionInner new_with_cache(std::size_t statement_cache_size);

    asio::awaitable<Result<void>> send(Bytes packet);
    // One whole packet, header included.
    asio::awaitable<Result<Bytes>> receive();
    // Appends the TTC bytes of one more DATA packet; false when none came in
    // time (the connection is then marked closed: the reply is half read).
    asio::awaitable<Result<bool>> receive_more(std::vector<std::uint8_t>& buffer);
    // A DATA packet's payload appended to `buffer`; any other packet fails.
    static Result<bool> append_data(const Bytes& packet, std::vector<std::uint8_t>& buffer);
    // After a break marker: sends a reset and returns the first packet after
    // the server's reset that is not a marker.
    asio::awaitable<Result<Bytes>> handle_marker_reset();
    // Whether LOB response bytes already hold their closing message.
    static bool scan_for_terminal_message(std::span<const std::uint8_t> bytes);
    // 1, 2, ..., 255, 1, ...
    std::uint8_t next_sequence_number();
    // Writes the close-cursors message for the cursors the statement cache
    // let go of, to ride in front of the next call; the list is emptied
    // once that call is sent (sent_pending_closes).
    Result<void> write_pending_closes(WriteBuffer& w);
    void sent_pending_closes();
};

// The state behind the connection's lock.
struct SharedInner {
    rt::Mutex lock;
    ConnectionInner inner;
    explicit SharedInner(ConnectionInner i) : inner(std::move(i)) {}
};

// The process-wide connection id counter: 1, 2, ...
std::uint32_t next_connection_id();

class Connection {
public:
    Config config;
    std::shared_ptr<SharedInner> inner;
    std::uint32_t id = 0;

    Connection(Config config, ConnectionInner inner, std::uint32_t id);
    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;
    // Sets the closed flag; the socket closes with the last reference.
    ~Connection();

    bool is_closed() const { return closed_ && closed_->load(std::memory_order_relaxed); }
    void mark_closed() {
        if (closed_) closed_->store(true, std::memory_order_relaxed);
    }
    // Fails at once on a closed handle, without waiting for the lock.
    asio::awaitable<Result<void>> ensure_ready();
    // Logs off when ready; never fails; a second call sends nothing.
    asio::awaitable<void> close();
    static asio::awaitable<Result<void>> send_marker(ConnectionInner& inner, std::uint8_t kind);
    // Opens the socket and runs the handshake, all within the configured
    // connect time limit.
    static asio::awaitable<Result<Connection>> connect_with_config(Config config);
    // CONNECT, negotiation and login; leaves the connection Ready.
    asio::awaitable<Result<void>> perform_handshake();

    // A query and its first batch of rows, through the statement cache.
    asio::awaitable<Result<QueryResult>> query(std::string sql, std::vector<Value> binds = {},
                                               ReplyReader::Form form = ReplyReader::Form::Values);
    // The exchange of one analysed query (with a define round for LOB,
    // JSON and VECTOR columns); neither the cache nor readiness is checked.
    asio::awaitable<Result<QueryResult>> execute_query_with_params(
        const Statement& statement, std::vector<Value> binds = {}, ReplyReader::Form form = ReplyReader::Form::Values);
    asio::awaitable<Result<QueryResult>> fetch_more(std::uint16_t cursor_id, std::vector<ColumnInfo> columns,
                                                    std::uint32_t num_rows,
                                                    ReplyReader::Form form = ReplyReader::Form::Values);
    asio::awaitable<Result<void>> close_cursors(std::vector<std::uint16_t> cursor_ids);
    // A statement that returns no rows (a query goes the query way).
    asio::awaitable<Result<QueryResult>> execute(std::string sql, std::vector<Value> binds = {});
    // One PL/SQL block, CALL or ALTER SESSION with its binds.
    asio::awaitable<Result<PlsqlResult>> execute_plsql(std::string sql, std::vector<BindParam> params = {});

    asio::awaitable<Result<LobData>> read_lob(LobLocator locator);
    asio::awaitable<Result<Bytes>> read_blob(LobLocator locator);
    asio::awaitable<Result<std::string>> read_clob(LobLocator locator);

private:
    std::shared_ptr<std::atomic<bool>> closed_;
};

// Resolves the configured address, connects to the first address that
// accepts and switches no-delay on.
asio::awaitable<Result<std::unique_ptr<OracleStream>>> open_tcp(const Config& config);

}  // namespace oracle_net
