// MongoDB sessions over libmongoc. The driver blocks, so every statement's
// driver work runs on the blocking pool as one job, awaited by the run's
// task and raced against Cancel. Each statement runs in a logical session
// of its own, so that Cancel can ask the server to kill it.
#pragma once
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/catalog.h"
#include "db/error.h"
#include "db/gate_text.h"
#include "db/result.h"
#include "mql/bson.h"
#include "mql/cells.h"
#include "mql/command.h"
#include "rt/sync.h"

namespace config {
struct ConnectionConfig;
}

namespace db::mongo {

using mql::bson::Doc;
using mql::bson::Value;
using mql::parse::Expr;

// The driver's client pool and options of one session (mongo_driver.h).
struct Client;

// Fired by the session's cancel handle. Waits armed at that moment wake;
// the count lets a run notice a Cancel that came between two statements.
struct MongoCancel {
    mutable rt::Notifier notify;
    mutable std::atomic<std::uint64_t> fired{0};

    void fire() const {
        fired.fetch_add(1);
        notify.notify_all();
    }
};

// What the server answered to the kills of cancelled statements, which go
// on after their run ended: the session's next run tells them.
struct KillNotes {
    std::mutex m;
    std::vector<std::string> notes;

    void add(std::string note) {
        std::lock_guard lk(m);
        notes.push_back(std::move(note));
    }
    std::vector<std::string> take() {
        std::lock_guard lk(m);
        return std::exchange(notes, {});
    }
};

struct MongoSession {
    std::string database;  // the console's; a use statement never changes it
    std::shared_ptr<Client> client;
    std::shared_ptr<MongoCancel> cancel = std::make_shared<MongoCancel>();
    bool read_only = false;
    std::shared_ptr<KillNotes> kills = std::make_shared<KillNotes>();
};

// The result of one statement.
struct Documents {
    std::vector<Doc> documents;
    mql::cells::Source edit;  // the collection they can be written back to, or why not
    bool more = false;
};
struct Message {
    std::string text;
};
using Output = std::variant<Documents, Message>;

// --- Session ------------------------------------------------------------

asio::awaitable<std::expected<MongoSession, DbError>> open(config::ConnectionConfig config, std::string database);

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(const MongoSession& session, gate::Text text,
                                                                std::size_t fetch_limit);
asio::awaitable<std::expected<Output, DbError>> run_command(const MongoSession& session, std::string database,
                                                            mql::command::Command command, std::size_t fetch_limit);

// Grid edits: "db.getCollection(…).updateOne(filter, update)" statements,
// all checked to match exactly one document before any is applied.
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(const MongoSession& session,
                                                                         gate::Writes writes);

// --- Catalog ------------------------------------------------------------

struct CollectionEntry {
    std::string name;
    bool view = false;
    bool operator==(const CollectionEntry&) const = default;
};
asio::awaitable<std::expected<std::vector<CollectionEntry>, DbError>> collections(const MongoSession& session,
                                                                                  std::string database);
asio::awaitable<std::expected<std::vector<Doc>, DbError>> sample(const MongoSession& session, std::string database,
                                                                 std::string collection);
asio::awaitable<std::expected<std::vector<Doc>, DbError>> indexes(const MongoSession& session, std::string database,
                                                                  std::string collection);
asio::awaitable<std::expected<void, std::string>> insert_documents(const MongoSession& session, std::string database,
                                                                   std::string collection, std::vector<Doc> documents);
asio::awaitable<std::expected<std::vector<std::string>, DbError>> database_names(const MongoSession& session);
asio::awaitable<std::expected<std::string, DbError>> server_version(const MongoSession& session);
// The estimated document count of a collection (metadata only).
asio::awaitable<std::expected<std::int64_t, DbError>> estimated_count(const MongoSession& session, std::string database,
                                                                      std::string collection);
// listCollections filtered to one name: its description, or nothing when
// the collection is gone.
asio::awaitable<std::expected<std::optional<Doc>, DbError>> collection_info(const MongoSession& session,
                                                                            std::string database,
                                                                            std::string collection);

// Collection operations of a table copy. Those that write refuse a
// read-only connection with "This connection is read-only".
asio::awaitable<std::expected<void, DbError>> create_collection(const MongoSession& session, std::string database,
                                                                std::string collection);
asio::awaitable<std::expected<void, DbError>> drop_collection(const MongoSession& session, std::string database,
                                                              std::string collection);
// Counted with an empty filter.
asio::awaitable<std::expected<std::int64_t, DbError>> count_documents(const MongoSession& session, std::string database,
                                                                      std::string collection);
// Sorted by _id, those after `after` when given, at most `limit`.
asio::awaitable<std::expected<std::vector<Doc>, DbError>> read_documents(const MongoSession& session,
                                                                         std::string database, std::string collection,
                                                                         std::optional<Value> after, std::size_t limit);
// Each field ascending; the unique option only when set.
asio::awaitable<std::expected<void, DbError>> create_index(const MongoSession& session, std::string database,
                                                           std::string collection, std::string name,
                                                           std::vector<std::string> fields, bool unique);
// An index document as listIndexes gave it, without its "v" and "ns".
asio::awaitable<std::expected<void, DbError>> create_index_like(const MongoSession& session, std::string database,
                                                                std::string collection, Doc index);

// The catalog operations of db::list_databases and its siblings.
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_databases(const MongoSession& session,
                                                                                    bool show_all, bool show_system);
asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(const MongoSession& session, std::string database,
                                                                        bool include_system);
asio::awaitable<std::expected<std::string, std::string>> server_label(const MongoSession& session);
asio::awaitable<std::expected<complete::Catalog, std::string>> load_catalog(const MongoSession& session, bool show_system);
asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(const MongoSession& session,
                                                                             std::string database,
                                                                             std::string collection);
asio::awaitable<std::expected<std::string, std::string>> object_ddl(const MongoSession& session, std::string database,
                                                                   std::string collection);

// Their parts without a server.
// The database list from the server's answer: system databases left out
// unless asked for (or the own one), the own one added, sorted; a user who
// may not list databases (code 13) gets the own one alone.
std::expected<std::vector<std::string>, std::string> database_list(std::expected<std::vector<std::string>, DbError> listed,
                                                                   std::string_view own, bool show_system);
// "system.*" names (7 characters or more) are hidden unless asked for.
bool hidden_system_name(std::string_view name);
// Keys and indexes of relation details from the index documents.
void add_indexes(RelationDetails& details, std::string_view collection, const std::vector<Doc>& index_documents);
// The shell statements that re-create a collection or view and its indexes.
std::string ddl_text(std::string_view database, std::string_view collection, const Doc& info,
                     const std::vector<Doc>& index_documents);

// The server list of the client options: host text split at ",", each part
// with its own ":port" or the endpoint's port.
std::vector<std::pair<std::string, std::uint16_t>> server_list(std::string_view hosts, std::uint16_t port);
// The database list without admin, config and local (unless one is the
// connection's own database).
std::vector<std::string> user_databases(std::vector<std::string> names, std::string_view own);
// Relation-details columns of sampled documents.
std::vector<ColumnInfo> collection_columns(const std::vector<Doc>& sampled);
// Table copy: index documents without the default _id_ index, and the
// ascending key document of a column list.
std::vector<Doc> copy_indexes(std::vector<Doc> index_documents);
Doc key_document(const std::vector<std::string>& columns);

// --- Helpers without a server ---------------------------------------------

// A driver error as a DbError; `reply` (when the driver gave one) supplies
// the server's code name.
DbError err(const bson_error_t& error, const bson_t* reply = nullptr);
std::string summary(const mql::command::Command& command, const Output& output);
Output one(Doc document);
Output count_doc(std::int64_t n);
std::expected<Doc, DbError> arg_doc(const std::vector<Expr>& args, std::size_t pos, std::string_view what);
std::expected<std::vector<Doc>, DbError> arg_docs(const std::vector<Expr>& args, std::size_t pos, std::string_view what);
std::expected<std::optional<Value>, DbError> arg_value(const std::vector<Expr>& args, std::size_t pos);
std::expected<void, DbError> check_write(const Doc& reply);
std::string index_name(const Doc& keys);
std::string index_statement(std::string_view collection, const Doc& index);
std::string default_database(const config::ConnectionConfig& config);
// Takes the password out of a mongodb:// or mongodb+srv:// connection string
// (the user stays) and returns it unescaped; nothing when it holds none.
std::optional<std::string> take_password(std::string& uri);
// A number read as the shell does: doubles truncated toward zero, 32- and
// 64-bit integers as they are; nothing for other values.
std::optional<std::int64_t> number(const bson_value_t& v);

}  // namespace db::mongo
