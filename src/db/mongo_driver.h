// The blocking side of the MongoDB adapter: libmongoc handles and the
// statement runners that use them. Everything here runs on the blocking
// pool, one statement per job.
#pragma once
#include <mongoc/mongoc.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/mongo.h"

namespace db::mongo {

struct Client {
    mongoc_client_pool_t* pool = nullptr;
    mongoc_uri_t* uri = nullptr;

    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client();
};

// A client popped from the pool for one job; pushed back when it ends.
class Lease {
public:
    explicit Lease(Client& c) : pool_(c.pool), client_(mongoc_client_pool_pop(c.pool)) {}
    ~Lease() {
        if (client_) mongoc_client_pool_push(pool_, client_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    mongoc_client_t* get() const { return client_; }

private:
    mongoc_client_pool_t* pool_;
    mongoc_client_t* client_;
};

// The logical session of the statement being run, published for Cancel.
struct Running {
    std::mutex m;
    std::optional<Doc> lsid;
};

// One statement's driver context: the client and the options every
// operation carries (the statement's logical session).
struct Ctx {
    mongoc_client_t* client = nullptr;
    Doc opts;  // holds "sessionId" when the statement has a session

    // opts plus extra fields, for one operation.
    Doc with(const Doc& extra) const;
};

// A database handle of a statement.
struct DbH {
    Ctx& ctx;
    std::string name;
    mongoc_database_t* h;

    DbH(Ctx& c, std::string n) : ctx(c), name(std::move(n)), h(mongoc_client_get_database(c.client, name.c_str())) {}
    ~DbH() { mongoc_database_destroy(h); }
    DbH(const DbH&) = delete;
    DbH& operator=(const DbH&) = delete;
};

// A collection handle of a statement's database.
struct Coll {
    mongoc_collection_t* h;
    Coll(DbH& db, const std::string& name) : h(mongoc_database_get_collection(db.h, name.c_str())) {}
    ~Coll() { mongoc_collection_destroy(h); }
    Coll(const Coll&) = delete;
    Coll& operator=(const Coll&) = delete;
};

using OutputResult = std::expected<Output, DbError>;

OutputResult run_command_sync(Ctx& ctx, const std::string& database, const mql::command::Command& command,
                              std::size_t fetch_limit);
OutputResult run_show(DbH& db, const std::string& what);
OutputResult run_collection(DbH& db, const std::string& collection, const std::string& method,
                            const std::vector<Expr>& args,
                            const std::vector<std::pair<std::string, std::vector<Expr>>>& chain,
                            std::size_t fetch_limit);
OutputResult run_db(DbH& db, const std::string& method, const std::vector<Expr>& args);
// The collection's estimated document count (metadata only).
std::expected<std::int64_t, DbError> estimated_count_of(DbH& db, const std::string& collection);

std::expected<Doc, DbError> run_command_doc(DbH& db, const Doc& command);
// A command that writes: its reply goes through check_write as well.
std::expected<Doc, DbError> run_write_doc(DbH& db, const Doc& command);
OutputResult users_or_roles(DbH& db, const char* command, const char* field);
// Reads the cursor up to max documents; more is true when one more came.
// The cursor is destroyed.
std::expected<std::pair<std::vector<Doc>, bool>, DbError> drain(mongoc_cursor_t* cursor, std::size_t max);
// Runs a cursor-returning command and reads it to the end.
std::expected<std::vector<Doc>, DbError> cursor_command(DbH& db, const Doc& command);

// The command's own fields may not be set through an options document.
std::expected<void, DbError> refuse_own_fields(const Doc& options, std::initializer_list<std::string_view> own);

// Called with every new client pool before it is used (tests install
// command monitoring here).
void set_pool_hook(std::function<void(mongoc_client_pool_t*)> hook);

}  // namespace db::mongo
