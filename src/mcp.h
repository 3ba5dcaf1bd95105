// The `--mcp` mode: a Model Context Protocol server on standard input and
// output. One JSON-RPC message per line each way; the read loop answers
// everything but "tools/call" itself, which runs in a task of its own.
// Only the writer task touches standard output; logs go to standard error.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "config.h"
#include "db/catalog.h"
#include "db/pool.h"
#include "db/result.h"
#include "rt/sync.h"
#include "sql_lex.h"

namespace saved {
struct SavedQuery;
}

namespace mcp {

using Json = nlohmann::ordered_json;
// A tool's outcome: its JSON value or one plain error text.
using ToolOutcome = std::expected<Json, std::string>;

// Entry of the `--mcp` mode: serves until standard input ends and every
// reply is written.
void run();

// ---- messages ----

// One input line read as a message. A JSON number keeps no text of its
// own, so the id and a cancellation's "requestId" are kept as the exact
// compact text they were read with (1.50 stays 1.50).
struct Message {
    Json value;
    std::optional<std::string> id;          // compact text; none: a notification
    std::optional<std::string> request_id;  // "params"."requestId", compact text
    std::vector<Message> batch;             // a batch's elements, when value is an array
};

// The version agreed when the client asks for none the server knows.
inline constexpr const char* kDefaultVersion = "2025-06-18";
// The protocol version whose clients may send batches (the next one
// dropped them again).
inline constexpr const char* kBatchVersion = "2025-03-26";

// A line that can't be served: the reader's description of the fault and,
// when the top level of a request was read, its id (compact text).
struct ParseFault {
    std::string message;
    std::optional<std::string> id;
};

// The line as one JSON value, or why it can't be.
std::expected<Message, ParseFault> parse_line(std::string_view line);

// Splits bytes read from the input into lines: a line feed ends a line, a
// carriage return before it is dropped, the last line needs no line feed.
class LineSplitter {
public:
    void feed(std::string_view bytes);
    // The next whole line, if one is complete.
    std::optional<std::string> next();
    // At end of input: what is left, when anything is.
    std::optional<std::string> rest();

private:
    std::string buf_;
    std::size_t start_ = 0;
    std::size_t scanned_ = 0;  // no line feed in buf_ before this
};

std::string error_reply(const std::string& id, std::int64_t code, std::string_view message);
std::string success_reply(const std::string& id, const Json& result);
// The version "initialize" agrees to for these params.
std::string protocol_version(const Json& params);
Json initialize(const Json& params);
// Why "initialize" can't be answered with these params: they must carry
// protocolVersion (a string), capabilities and clientInfo (with its name
// and version); none when they do.
std::optional<std::string> initialize_fault(const Json& params);
Json tool_result(const Json& value);
// A tool's error text (a server's error, a notice) in a reply: at most
// kMessageCap bytes, cut on a character boundary with a note of its size.
inline constexpr std::size_t kMessageCap = 8192;
std::string cut_message(std::string_view message);
Json tool_error(std::string_view message);
// "method" when it is a string, else the empty name.
std::string method_of(const Json& message);
// The member, or null when missing (or when v is no object).
Json member(const Json& v, std::string_view name);
// Whether a message is a JSON-RPC request or notification to serve; else
// the -32600 reply it gets, or none for a client's own response.
struct Standing {
    bool serve;
    std::optional<std::string> reply;
};
Standing standing(const Message& m);
// A "tools/call" request's -32602 reply when it names no tool or its
// arguments are no object; looked at before any connection is.
std::optional<std::string> call_refusal(const Message& m);
// The answer to a message that is not "tools/call": none for a
// notification.
std::optional<std::string> answer(const Message& m);
// The member as trimmed text; none when missing, not a string or blank.
std::optional<std::string> arg(const Json& args, std::string_view name);

// ---- tool definitions ----
Json db_tools();
// The file tools as MCP definitions.
Json file_tools();
Json tools();
// Whether "tools/list" lists a tool of this name.
bool is_tool(std::string_view name);

// ---- cancellation ----

// The cancellation flag of one request; copies share it. Waiters wake when
// it is set.
class CancelToken {
public:
    CancelToken();
    void cancel() const;
    bool is_cancelled() const;
    asio::awaitable<void> cancelled() const;
    bool same(const CancelToken& o) const { return s_ == o.s_; }

private:
    struct State;
    std::shared_ptr<State> s_;
};

// ---- the query tool and its guard ----

// Nothing when the script may run on a connection that only reads, else
// the refusal text. A check of words and of the server functions called
// whose effects escape a read-only transaction, not of what the statements
// do: the engines' own read-only modes stand behind it. On MySQL and MariaDB
// the words are read as `session` reads them; without a session, every way
// they could be read must pass.
std::optional<std::string> check_read_only(std::string_view script, config::Driver driver,
                                           const std::optional<sql_lex::MySqlSession>& session = std::nullopt);
// The same read as the server behind the connection reads it (`dialect`:
// an ODBC source on MySQL or MariaDB reads as MySQL).
std::optional<std::string> check_read_only(std::string_view script, config::Driver driver, Dialect dialect,
                                           const std::optional<sql_lex::MySqlSession>& session = std::nullopt);

// On DuckDB: the reason when the script reads a file through a name in a
// table's place (FROM '~/data.csv', TABLE "x.json", DESCRIBE 'http://…', a
// glob), which DuckDB does without a function call. Nothing elsewhere.
std::optional<std::string> file_read(std::string_view script, config::Driver driver);

// As check_read_only, for a session its engine holds read-only (the MCP
// server's, writes not allowed): a statement whose first word begins no
// statement on any engine is left to the engine's own syntax error.
std::optional<std::string> check_fenced(std::string_view script, config::Driver driver,
                                        const std::optional<sql_lex::MySqlSession>& session = std::nullopt);
std::optional<std::string> check_fenced(std::string_view script, config::Driver driver, Dialect dialect,
                                        const std::optional<sql_lex::MySqlSession>& session = std::nullopt);

inline constexpr std::size_t kDefaultRows = 200;
inline constexpr std::size_t kMostRows = 5000;
inline constexpr std::size_t kTextBudget = 300000;

// The rows "run_query" fetches: "max_rows" (a whole JSON number from 0 up,
// else the default) within the highest limit and the connection's cap.
std::size_t row_limit(const Json& max_rows, std::uint64_t connection_cap);
// Whether a JSON number is a row count "max_rows" accepts: whole, 1 to kMostRows.
bool row_count_allowed(const Json& max_rows);

// The engines' "Fetch stopped after N rows" line names the connection's
// setting; when the call's row limit stopped the fetch, it says so instead.
void name_the_limit(std::vector<std::string>& messages, std::size_t limit, std::optional<std::size_t> max_rows);

// "messages" (the server's notices after the status lines) and "elapsed_ms", then the result set's columns and the rows
// kept within the row limit and the text budget.
Json query_result(const db::QueryOutcome& out, std::size_t limit);

// ---- catalog tools ----

using Names = std::expected<std::vector<std::string>, std::string>;
// The schemas of a database; on MySQL and MariaDB the database itself.
asio::awaitable<Names> schemas(std::string database, db::SessionHandle session, config::ConnectionConfig c);
// The schema used when the client names none.
asio::awaitable<std::expected<std::string, std::string>> default_schema(std::string database,
                                                                        db::SessionHandle session,
                                                                        config::ConnectionConfig c);

// An object found by name: the schema searched, the session it was read
// through and the object as the catalog lists it.
struct Found {
    std::string schema;
    db::SessionHandle session;
    db::DbObject object;
};

// ---- the server ----

// The connection's database password from the keychain, empty when none.
std::string keychain_password(const config::ConnectionConfig& c);

struct Server {
    db::Pool pool;

    std::mutex passwords_m;
    std::map<std::string, std::string> passwords;  // connection id -> keychain password

    std::mutex locks_m;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<rt::Mutex>> locks;

    std::mutex tokens_m;
    std::map<std::string, CancelToken> tokens;

    CancelToken track(const std::string& key);
    void untrack(const std::string& key, const CancelToken& token);
    CancelToken token(const std::string& key);
    void cancel(const std::string& key);

    // Any message, "tools/call" included.
    asio::awaitable<std::optional<std::string>> handle(Message m);

    asio::awaitable<ToolOutcome> tool(std::string name, Json args, std::string key);
    std::expected<config::ConnectionConfig, std::string> connection(const Json& args);
    asio::awaitable<std::vector<rt::Permit>> exclusive(std::string connection_id, std::vector<std::string> databases);

    // The object the argument `key` names ("table", "name", "other_table").
    asio::awaitable<std::expected<Found, std::string>> object(config::ConnectionConfig c, std::string database,
                                                              Json args, std::string key);
    asio::awaitable<ToolOutcome> list_objects(config::ConnectionConfig c, std::string database, Json args);
    asio::awaitable<ToolOutcome> describe(config::ConnectionConfig c, std::string database, Json args);
    asio::awaitable<ToolOutcome> compare(config::ConnectionConfig c, std::string database, std::string other,
                                         Json args);
    // Watches the token while the statement runs. Once it is cancelled the
    // engine is asked to stop; on a server the call then ends at once and
    // its session is dropped (a server that stops answering holds nothing
    // else), while SQLite and DuckDB, whose interrupt always lands, are
    // asked every 250 ms until the statement ends.
    asio::awaitable<ToolOutcome> run_query(config::ConnectionConfig c, std::string database, Json args,
                                           CancelToken token);
    // The statement's part of run_query on its session: the read-only
    // transaction around it, the run, the session locks let go.
    asio::awaitable<std::expected<db::QueryOutcome, std::string>> statement(config::ConnectionConfig c,
                                                                            db::SessionHandle session,
                                                                            std::string script, std::size_t limit,
                                                                            CancelToken token);
    // Reads the keychain once per connection per run. Swappable for tests.
    std::function<std::string(const config::ConnectionConfig&)> read_keychain = keychain_password;
};

// The read loop over standard input, its replies written to `protocol`;
// returns when input has ended and every reply has been written or dropped.
asio::awaitable<void> serve(int protocol);

// ---- connection and saved-query tools ----
Json list_connections(const db::Pool& pool);
Json list_saved_queries(const Json& args);
ToolOutcome get_saved_query(const Json& args);
// The saved queries in library order, read afresh.
std::vector<saved::SavedQuery> load_saved_queries();

}  // namespace mcp
