// Snowflake sessions over the SQL API: sign-in (key-pair JWT or a bearer
// token), statements submitted and followed over HTTPS, values turned into
// display text, and the catalog statements. There is no socket protocol:
// every statement, poll, result partition and cancel is one HTTP request.
#pragma once
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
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
#include <variant>
#include <vector>

#include "complete.h"
#include "db/catalog.h"
#include "db/error.h"
#include "db/gate_text.h"
#include "db/result.h"

struct evp_pkey_st;

namespace config {
struct ConnectionConfig;
}
namespace net {
class Client;
struct Request;
}

namespace db::snowflake {

// ---- sign-in and requests ----

// The domain of the service's account hosts, a process-wide setting.
inline constexpr std::string_view kDefaultServiceDomain = "snowflakecomputing.com";
std::string service_domain();
void set_service_domain(std::string domain);

// The account identifier in the account setting: scheme, trailing "/" and
// the ".<domain>" (or China-region domain) suffix removed. May be empty.
std::string account_host(std::string_view setting, std::string_view domain);
std::string account_host(std::string_view setting);
// Whether a host name built from the account holds only letters, digits,
// ".", "_" and "-": anything else (":", "/", "#", "@") would point the
// request, and its token, at another host.
bool plain_host_name(std::string_view name);
// The domain the account's host lies in: the China-region domain when the
// setting names a host there, otherwise the service domain.
inline constexpr std::string_view kChinaDomain = "snowflakecomputing.cn";
std::string account_domain(std::string_view setting);
// A name as Snowflake stores it: quoted names unquoted, plain ones upper-cased.
std::string stored_name(std::string_view name);
// The account part of the JWT claims: up to the first ".", upper-cased.
std::string jwt_account(std::string_view account);

using PrivateKey = std::shared_ptr<evp_pkey_st>;
// An RSA key from a PEM file (PKCS#1, PKCS#8, or encrypted PKCS#8).
std::expected<PrivateKey, std::string> read_private_key(std::string_view path, std::string_view passphrase);
// "SHA256:" and the Base64 digest of the public key's DER form.
std::expected<std::string, std::string> public_key_fingerprint(const PrivateKey& key);
// An RS256 JWT issued at `now` (seconds since 1970), valid for an hour.
std::expected<std::string, std::string> make_jwt(const PrivateKey& key, std::string_view iss, std::string_view sub,
                                                 std::uint64_t now);

struct KeyPairAuth {
    std::string iss;
    std::string sub;
    PrivateKey key;
};
struct TokenAuth {
    std::string token;
    std::string type;  // "OAUTH" or "PROGRAMMATIC_ACCESS_TOKEN"
};
using Auth = std::variant<KeyPairAuth, TokenAuth>;

// The clock and poll pauses; tests replace them.
struct Timing {
    std::function<std::uint64_t()> now;  // seconds since 1970; empty: the system clock
    std::chrono::milliseconds poll_fast{200};
    std::chrono::milliseconds poll_slow{1000};
    std::chrono::milliseconds fast_for{2000};
    // Answers that ask the client to slow down (429, 503, 504) are retried
    // after pauses that start here and double, at most `retries` times.
    std::chrono::milliseconds retry_first{1000};
    int retries = 5;
};

// The shared state of one open session. Immutable once built, apart from
// the guarded slots; neither lock is ever held across a network wait.
struct Inner {
    std::string base;  // scheme, host and port; no trailing "/"
    std::string warehouse;
    std::string role;
    Auth auth;
    std::shared_ptr<net::Client> client;
    Timing timing;

    // A request to base + path with the sign-in headers.
    std::expected<net::Request, std::string> request(std::string method, std::string_view path);

    void set_running(std::string handle);
    // Also forgets a cancel request: the submission it was meant for ended.
    void clear_running();
    std::optional<std::string> running() const;
    // A cancel asked for while a submission waits to retry ends that wait.
    void request_cancel();
    void forget_cancel();
    bool cancel_requested() const;

private:
    std::mutex jwt_mutex_;
    std::optional<std::pair<std::string, std::uint64_t>> jwt_;  // token, issued at
    mutable std::mutex running_mutex_;
    std::optional<std::string> running_;
    bool cancel_requested_ = false;
};

struct SfSession {
    std::string database;  // stored form; empty: none sent
    std::string schema;    // stored form; empty: none sent
    std::shared_ptr<Inner> inner;
};

struct SfCancel {
    std::shared_ptr<Inner> inner;
    asio::awaitable<std::expected<void, std::string>> cancel() const;
};

// ---- statements ----

// One statement's answer: cells as the server sent them.
struct RawResult {
    std::vector<std::string> names;
    std::vector<std::string> types;  // lower case: "fixed", "text", ...
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::uint64_t total = 0;
};

inline constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// The sign-in probe included. Timing is for tests.
asio::awaitable<std::expected<SfSession, DbError>> connect(config::ConnectionConfig c, std::string database,
                                                           Timing timing = {});
// One result per statement. `single` sends the text as exactly one
// statement (catalog work), so nothing in it can add another.
asio::awaitable<std::expected<std::vector<RawResult>, DbError>> execute(const SfSession& s, std::string sql,
                                                                        std::size_t limit, bool single = false);
// The last statement's rows as display text; a single statement.
asio::awaitable<std::expected<std::vector<std::vector<std::optional<std::string>>>, std::string>> query(
    const SfSession& s, std::string sql);
// The last statement's rows as maps from lower-case column name to raw text.
asio::awaitable<std::expected<std::vector<std::map<std::string, std::string>>, std::string>> show(const SfSession& s,
                                                                                                 std::string sql);
asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(const SfSession& s, gate::Text script,
                                                                std::size_t limit);
// The statements in one request between BEGIN and ROLLBACK. Statements
// that commit on their own (DDL) or end the transaction are refused first.
asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(const SfSession& s,
                                                                           gate::Texts statements,
                                                                           std::size_t limit);
// The statements in one request between BEGIN and COMMIT; with
// check_one_row, one script block that rolls all back unless each changes
// exactly one row.
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(const SfSession& s, gate::Writes writes,
                                                                         bool check_one_row);

// The script block behind apply_updates, and how its answer reads.
std::string edit_block(const std::vector<std::string>& statements, bool check_one_row);
std::expected<void, std::string> edit_answer(const std::vector<std::string>& statements,
                                             std::optional<std::string_view> answer);
// Why a statement can't be dry-run on Snowflake, if it can't.
std::optional<std::string> dry_run_refusal(const std::vector<std::string>& statements);

// ---- values ----

ValueKind value_kind(std::string_view type);
std::string display_value(std::string_view type, std::string_view cell);
std::vector<std::vector<std::optional<std::string>>> display_rows(std::vector<std::vector<std::optional<std::string>>> rows,
                                                                  const std::vector<std::string>& types);
std::optional<std::pair<std::int64_t, std::string>> split_seconds(std::string_view text);
std::string timestamp(std::int64_t seconds, std::string_view fraction);
std::string column_type(std::string_view name, std::optional<std::string_view> length,
                        std::optional<std::string_view> precision, std::optional<std::string_view> scale);

// ---- catalog ----

// A string literal Snowflake reads back as the same text: quotes doubled
// and backslashes escaped (Snowflake reads "\" as an escape inside '...').
std::string literal(std::string_view text);

using KeyRows = std::vector<std::map<std::string, std::string>>;
// (name, values in key_sequence order), in order of first appearance.
std::vector<std::pair<std::string, std::vector<std::string>>> group_keys(const KeyRows& rows, std::string_view name_col,
                                                                         std::string_view value_col);

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(const SfSession& s, bool show_system);
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_databases(const SfSession& s,
                                                                                     const config::ConnectionConfig& c);
asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(const SfSession& s, std::string schema);
asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(const SfSession& s, std::string schema,
                                                                             std::string name);
asio::awaitable<std::expected<std::string, std::string>> object_ddl(const SfSession& s, std::string schema,
                                                                   DbObject object);
asio::awaitable<std::expected<std::string, std::string>> server_version(const SfSession& s);
asio::awaitable<std::expected<complete::Catalog, std::string>> load_catalog(const SfSession& s, bool show_system);

}  // namespace db::snowflake
