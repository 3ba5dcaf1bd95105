#pragma once
// A scripted SQL Server on loopback for the wire client's and the session's
// tests, and for FreeTDS's tsql as a check that it speaks real TDS. It
// serves connections one after another on its own thread: answers PRELOGIN
// with the configured encryption, runs TLS inside PRELOGIN packets (or TLS
// first for strict encryption), reads LOGIN7 and undoes the password
// scrambling, answers with scripted tokens, then answers each batch (SQL
// batches and sp_executesql calls alike). It records what arrived and
// whether it came under TLS.
//
//   fake_tds::Options o;  o.encryption = fake_tds::Enc::NotSupported;
//   fake_tds::Server server(o);
//   ... connect to 127.0.0.1:server.port() ...
//   auto seen = server.seen();  EXPECT_EQ(seen[0].login->password, "pw");
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fake_tds {

using Bytes = std::vector<std::uint8_t>;

// The PRELOGIN encryption byte the server answers with.
enum class Enc : std::uint8_t { Off = 0, On = 1, NotSupported = 2, Required = 3 };

struct Login7 {
    std::size_t length = 0;  // of the whole message
    std::uint32_t tds_version = 0;
    std::uint32_t packet_size = 0;
    std::uint8_t type_flags = 0;
    std::string host, user, password, app, server, database;
    Bytes sspi;
    bool fed_auth = false;  // a feature extension was present
};

struct Batch {
    std::string sql;
    bool under_tls = false;
};

// What one connection brought.
struct Seen {
    bool prelogin = false;
    std::uint8_t client_encryption = 0xFF;
    std::string instance;
    bool prelogin_under_tls = false;
    int handshakes = 0;
    std::string tls_version;
    std::vector<std::string> alpn_offered;
    std::optional<Login7> login;
    bool login_under_tls = false;
    std::vector<Bytes> sspi_replies;
    std::vector<Batch> batches;
    int attentions = 0;
    bool closed_by_client = false;
    std::vector<std::string> failures;
};

// How the server ends a connection in the middle of a request: a close
// (FIN), a reset (RST), or a close after part of its answer went out.
enum class Cut : std::uint8_t { None, Close, Reset, InHeader, MidPacket, AtAttention };

struct Options {
    Enc encryption = Enc::Off;
    // TLS first, directly on TCP (TDS 8.0).
    bool strict = false;
    // PEM files for the server's TLS.
    std::string cert_path, key_path;
    // Highest TLS version offered: 0 = as servers do (TLS 1.2 inside
    // PRELOGIN, TLS 1.3 when strict), 12 = TLS 1.2, 13 = TLS 1.3.
    int max_tls = 0;
    // The password a login must bring; empty: any. Another one is refused
    // with error 18456.
    std::string password;
    // Accepts and says nothing.
    bool silent = false;
    // Reads LOGIN7 and never answers.
    bool stall_after_login = false;
    // Answers the first handshake flight with a packet of type 4.
    bool wrong_handshake_packet = false;
    // The tokens answering LOGIN7; empty: login_ok().
    Bytes login_reply;
    // Sent as an SSPI token after LOGIN7; the client's reply is then read
    // before login_reply goes out.
    std::optional<Bytes> sspi_challenge;
    // The tokens answering a batch; unset: batch_reply(). An empty answer
    // sends nothing (a batch still running, until an Attention comes).
    std::function<Bytes(const std::string& sql)> on_batch;
    // Connections served before the thread ends (0: until destroyed).
    int max_connections = 0;
    // The responses to an Attention, each a message of its own; empty: one
    // DONE with the Attention bit (after a DONE ending a batch that was
    // still running without an answer). A server still sending a batch's
    // response finishes it before it acknowledges.
    std::vector<Bytes> attention_replies;
    // Stops reading a batch of more than one packet after its first packet
    // for this long, as a server that has stopped taking input; then drops
    // whatever else arrives until the client hangs up (0: never stops).
    std::chrono::milliseconds stall_long_batches{0};
    // Ends the connection instead of answering a batch (AtAttention: says
    // nothing, and ends it when the Attention comes); None answers.
    std::function<Cut(const std::string& sql)> cut;
    // Ends the connection after the first packet of a batch of more than
    // one, with the rest of it unread (the client is still writing).
    Cut cut_long_batches = Cut::None;
};

class Server {
public:
    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const { return port_; }
    // One entry per connection, the current one included.
    std::vector<Seen> seen() const;
    // Waits until n connections have ended.
    bool wait_closed(std::size_t n, std::chrono::milliseconds limit = std::chrono::minutes(1));
    // Cuts the connection being served, as a server that ended the session
    // does; the next connection is served as usual.
    void drop_connection();

    struct Conn;

private:
    void run();
    void serve(int fd);

    Options o_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    void* ctx_ = nullptr;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<Seen> seen_;
    std::size_t closed_ = 0;
    bool stop_ = false;
    int conn_fd_ = -1;
    std::thread thread_;
};

// Token builders (little-endian, texts UTF-16).
namespace tok {
Bytes login_ack(const std::string& program = "Microsoft SQL Server", std::uint32_t tds_version = 0x74000004);
Bytes env_database(const std::string& db, const std::string& old = "");
Bytes env_packet_size(std::uint32_t size);
Bytes env_collation();
Bytes env_routing(const std::string& host, std::uint16_t port);
Bytes env_begin_tran(std::uint8_t id = 1);
Bytes env_commit_tran(std::uint8_t id = 1);
Bytes error(std::uint32_t number, std::uint8_t cls, const std::string& text, std::uint8_t state = 1,
            std::uint32_t line = 1);
Bytes info(std::uint32_t number, const std::string& text);
Bytes done(std::uint16_t status = 0, std::uint64_t rows = 0, std::uint8_t token = 0xFD, std::uint16_t curcmd = 0xC1);
Bytes sspi(const Bytes& bytes);
// COLMETADATA for INT NULL columns.
Bytes int_columns(const std::vector<std::string>& names);
Bytes int_row(const std::vector<std::int32_t>& values);
}  // namespace tok

// LOGINACK, database, collation and packet size changes, DONE.
Bytes login_ok();
// "select 1" gives one unnamed INT column with 1; anything else DONE.
Bytes batch_reply(const std::string& sql);

// ---- canned result sets of text columns (catalog tests) ----
// NVARCHAR columns; a row's nullopt is NULL.
using TextRow = std::vector<std::optional<std::string>>;
namespace tok {
Bytes text_columns(const std::vector<std::string>& names);
Bytes text_row(const TextRow& values);
}  // namespace tok
// Column list, rows and the final DONE with the row count.
Bytes text_result(const std::vector<std::string>& names, const std::vector<TextRow>& rows);

// The answer to a login with the wrong password.
Bytes login_failed(const std::string& user);

// ---- canned answers that other TDS clients read too (tedious, tsql) ----
// "select types": a column of each type, in ROW and NBCROW rows, NULL in
// each; "select three": three result sets in one batch; "select error": a
// row, then error 207 on line 3; "waitfor delay '00:01'": nothing until an
// Attention. Anything else as batch_reply.
Bytes canned_reply(const std::string& sql);

// Scrambling LOGIN7 applies to a password, and its inverse.
std::uint8_t scramble(std::uint8_t b);
std::uint8_t unscramble(std::uint8_t b);

}  // namespace fake_tds
