// libmongoc is opened on first use, not at start-up: loading it runs the
// driver's own initialisation (SASL plug-ins, TLS, counters), most of the
// start of a run that never touches MongoDB (`--mcp`, a window without a
// MongoDB connection). Each function the program calls forwards to the
// library's own, looked up once when the library is opened.
#include "db/mongo_library.h"

#include "lazy_library.h"

#include <mongoc/mongoc.h>

#include <string>

namespace {

// clang-format off
#define MONGOC_FUNCTIONS(X) \
    X(mongoc_client_command_simple) \
    X(mongoc_client_get_database) \
    X(mongoc_client_pool_destroy) \
    X(mongoc_client_pool_new_with_error) \
    X(mongoc_client_pool_pop) \
    X(mongoc_client_pool_push) \
    X(mongoc_client_pool_set_error_api) \
    X(mongoc_client_session_append) \
    X(mongoc_client_session_destroy) \
    X(mongoc_client_session_get_lsid) \
    X(mongoc_client_start_session) \
    X(mongoc_collection_aggregate) \
    X(mongoc_collection_count_documents) \
    X(mongoc_collection_destroy) \
    X(mongoc_collection_estimated_document_count) \
    X(mongoc_collection_find_with_opts) \
    X(mongoc_collection_insert_many) \
    X(mongoc_collection_update_one) \
    X(mongoc_cursor_destroy) \
    X(mongoc_cursor_error_document) \
    X(mongoc_cursor_new_from_command_reply_with_opts) \
    X(mongoc_cursor_next) \
    X(mongoc_database_command_with_opts) \
    X(mongoc_database_destroy) \
    X(mongoc_database_get_collection) \
    X(mongoc_init) \
    X(mongoc_log_set_handler) \
    X(mongoc_uri_destroy) \
    X(mongoc_uri_get_database) \
    X(mongoc_uri_get_password) \
    X(mongoc_uri_get_username) \
    X(mongoc_uri_new_with_error) \
    X(mongoc_uri_set_appname) \
    X(mongoc_uri_set_auth_source) \
    X(mongoc_uri_set_option_as_bool) \
    X(mongoc_uri_set_option_as_int32) \
    X(mongoc_uri_set_option_as_utf8) \
    X(mongoc_uri_set_password) \
    X(mongoc_uri_set_username) \
    X(mongoc_uri_unescape)
// clang-format on

LAZY_LIBRARY(MONGOC_FUNCTIONS, "libmongoc-1.0.so.0", "The MongoDB driver")

}  // namespace

namespace db::mongo {

// Goes through load(), so asking for the error can itself be what opens the library. The
// forwarders below return the driver's own types and have no way to say that the library didn't
// open; this function does.
std::optional<std::string> library_error() { return lazy_library::reason(load().error); }

}  // namespace db::mongo

// The functions the program calls, as the driver's headers declare them.
bool mongoc_client_command_simple(mongoc_client_t* client, const char* db_name, const bson_t* command, const mongoc_read_prefs_t* read_prefs, bson_t* reply, bson_error_t* error) {
    // The call goes to the table member of the same name, not back to this function. The parameter
    // list has to match the header exactly: a different one would make a C++ overload and leave
    // the C function undefined.
    return api().mongoc_client_command_simple(client, db_name, command, read_prefs, reply, error);
}
mongoc_database_t* mongoc_client_get_database(mongoc_client_t* client, const char* name) {
    // The handle belongs to the caller; DbH pairs it with mongoc_database_destroy. It depends on
    // the client, so it has to be gone before the client returns to the pool.
    return api().mongoc_client_get_database(client, name);
}
// Clients taken from the pool have to be pushed back first, so no Lease may outlive the pool it
// came from.
void mongoc_client_pool_destroy(mongoc_client_pool_t* pool) { api().mongoc_client_pool_destroy(pool); }
mongoc_client_pool_t* mongoc_client_pool_new_with_error(const mongoc_uri_t* uri, bson_error_t* error) {
    // Returns null and fills error when the pool can't be made from the URI.
    return api().mongoc_client_pool_new_with_error(uri, error);
}
// Waits while all the pool's clients are in use, which is one reason it belongs on the blocking
// side. Lease calls it on construction.
mongoc_client_t* mongoc_client_pool_pop(mongoc_client_pool_t* pool) { return api().mongoc_client_pool_pop(pool); }
void mongoc_client_pool_push(mongoc_client_pool_t* pool, mongoc_client_t* client) {
    // The client has to go back to the pool it was popped from, which is why Lease keeps both
    // pointers.
    api().mongoc_client_pool_push(pool, client);
}
bool mongoc_client_pool_set_error_api(mongoc_client_pool_t* pool, int32_t version) {
    // Has to be called before the first client is popped, since it sets the error format for the
    // pool's clients.
    return api().mongoc_client_pool_set_error_api(pool, version);
}
bool mongoc_client_session_append(const mongoc_client_session_t* client_session, bson_t* opts, bson_error_t* error) {
    // Adds the "sessionId" field to opts, which is how a session reaches the operations that are
    // given those options.
    return api().mongoc_client_session_append(client_session, opts, error);
}
void mongoc_client_session_destroy(mongoc_client_session_t* session) { api().mongoc_client_session_destroy(session); }
const bson_t* mongoc_client_session_get_lsid(const mongoc_client_session_t* session) {
    // The returned document belongs to the session, so a copy is needed if it is to be used after
    // the session is destroyed.
    return api().mongoc_client_session_get_lsid(session);
}
mongoc_client_session_t* mongoc_client_start_session(mongoc_client_t* client, const mongoc_session_opt_t* opts, bson_error_t* error) {
    // Returns null and fills error on failure. The session is tied to this client and has to be
    // destroyed before the client is pushed back.
    return api().mongoc_client_start_session(client, opts, error);
}
mongoc_cursor_t* mongoc_collection_aggregate(mongoc_collection_t* collection, mongoc_query_flags_t flags, const bson_t* pipeline, const bson_t* opts, const mongoc_read_prefs_t* read_prefs) {
    // Gives a cursor even when the pipeline is bad; the failure shows up only when the cursor is
    // read and then asked for its error.
    return api().mongoc_collection_aggregate(collection, flags, pipeline, opts, read_prefs);
}
int64_t mongoc_collection_count_documents(mongoc_collection_t* coll, const bson_t* filter, const bson_t* opts, const mongoc_read_prefs_t* read_prefs, bson_t* reply, bson_error_t* error) {
    // Counts by running a query with the filter, and returns -1 on failure, so the result has to
    // be checked before it is used as a size.
    return api().mongoc_collection_count_documents(coll, filter, opts, read_prefs, reply, error);
}
void mongoc_collection_destroy(mongoc_collection_t* collection) { api().mongoc_collection_destroy(collection); }
int64_t mongoc_collection_estimated_document_count(mongoc_collection_t* coll, const bson_t* opts, const mongoc_read_prefs_t* read_prefs, bson_t* reply, bson_error_t* error) {
    // Takes no filter because it reads the collection's metadata, which makes it quick but not
    // exact. Failure is -1 here too.
    return api().mongoc_collection_estimated_document_count(coll, opts, read_prefs, reply, error);
}
mongoc_cursor_t* mongoc_collection_find_with_opts(mongoc_collection_t* collection, const bson_t* filter, const bson_t* opts, const mongoc_read_prefs_t* read_prefs) {
    // Sends nothing yet; the query goes out with the first mongoc_cursor_next, so errors surface
    // there.
    return api().mongoc_collection_find_with_opts(collection, filter, opts, read_prefs);
}
bool mongoc_collection_insert_many(mongoc_collection_t* collection, const bson_t** documents, size_t n_documents, const bson_t* opts, bson_t* reply, bson_error_t* error) {
    // documents is an array of n_documents pointers, and the documents have to stay alive until
    // the call returns.
    return api().mongoc_collection_insert_many(collection, documents, n_documents, opts, reply, error);
}
bool mongoc_collection_update_one(mongoc_collection_t* collection, const bson_t* selector, const bson_t* update, const bson_t* opts, bson_t* reply, bson_error_t* error) {
    return api().mongoc_collection_update_one(collection, selector, update, opts, reply, error);
}
// Also frees the last document read and the error reply, so both have to be copied or used before
// this call.
void mongoc_cursor_destroy(mongoc_cursor_t* cursor) { api().mongoc_cursor_destroy(cursor); }
bool mongoc_cursor_error_document(mongoc_cursor_t* cursor, bson_error_t* error, const bson_t** doc) {
    // Returns true if the cursor has failed. The document put in doc belongs to the cursor.
    return api().mongoc_cursor_error_document(cursor, error, doc);
}
mongoc_cursor_t* mongoc_cursor_new_from_command_reply_with_opts(struct _mongoc_client_t* client, bson_t* reply, const bson_t* opts) {
    // Takes over the reply whether or not the cursor turns out usable, so the caller must not
    // destroy it; cursor_command relies on this.
    return api().mongoc_cursor_new_from_command_reply_with_opts(client, reply, opts);
}
// False means either the end or an error, and only mongoc_cursor_error_document tells them apart.
// The document is valid until the next call, so drain stores it in a Doc at once.
bool mongoc_cursor_next(mongoc_cursor_t* cursor, const bson_t** bson) { return api().mongoc_cursor_next(cursor, bson); }
bool mongoc_database_command_with_opts(mongoc_database_t* database, const bson_t* command, const mongoc_read_prefs_t* read_prefs, const bson_t* opts, bson_t* reply, bson_error_t* error) {
    // Sets reply on failure as well, so the caller has to destroy it on both paths.
    return api().mongoc_database_command_with_opts(database, command, read_prefs, opts, reply, error);
}
void mongoc_database_destroy(mongoc_database_t* database) { api().mongoc_database_destroy(database); }
mongoc_collection_t* mongoc_database_get_collection(mongoc_database_t* database, const char* name) {
    return api().mongoc_database_get_collection(database, name);
}
// Has to run before the driver's other functions.
void mongoc_init() { api().mongoc_init(); }
void mongoc_log_set_handler(mongoc_log_func_t log_func, void* user_data) {
    // The handler is set for the whole process, not for one client, and may be called from several
    // threads.
    api().mongoc_log_set_handler(log_func, user_data);
}
void mongoc_uri_destroy(mongoc_uri_t* uri) { api().mongoc_uri_destroy(uri); }
// The strings from this and the next two getters belong to the URI and end with it; null means
// that the URI has no such part.
const char* mongoc_uri_get_database(const mongoc_uri_t* uri) { return api().mongoc_uri_get_database(uri); }
const char* mongoc_uri_get_password(const mongoc_uri_t* uri) { return api().mongoc_uri_get_password(uri); }
const char* mongoc_uri_get_username(const mongoc_uri_t* uri) { return api().mongoc_uri_get_username(uri); }
mongoc_uri_t* mongoc_uri_new_with_error(const char* uri_string, bson_error_t* error) {
    // Returns null and fills error when the string can't be parsed. The caller destroys the
    // result.
    return api().mongoc_uri_new_with_error(uri_string, error);
}
bool mongoc_uri_set_appname(mongoc_uri_t* uri, const char* value) { return api().mongoc_uri_set_appname(uri, value); }
bool mongoc_uri_set_auth_source(mongoc_uri_t* uri, const char* value) {
    return api().mongoc_uri_set_auth_source(uri, value);
}
bool mongoc_uri_set_option_as_bool(mongoc_uri_t* uri, const char* option, bool value) {
    // The three typed setters return false when the option can't be set with that type, so an
    // ignored result can hide a setting that never took effect.
    return api().mongoc_uri_set_option_as_bool(uri, option, value);
}
bool mongoc_uri_set_option_as_int32(mongoc_uri_t* uri, const char* option, int32_t value) {
    return api().mongoc_uri_set_option_as_int32(uri, option, value);
}
bool mongoc_uri_set_option_as_utf8(mongoc_uri_t* uri, const char* option, const char* value) {
    return api().mongoc_uri_set_option_as_utf8(uri, option, value);
}
bool mongoc_uri_set_password(mongoc_uri_t* uri, const char* password) {
    // Takes the password as plain text, not percent-encoded as it would be inside a URI string.
    return api().mongoc_uri_set_password(uri, password);
}
bool mongoc_uri_set_username(mongoc_uri_t* uri, const char* username) {
    return api().mongoc_uri_set_username(uri, username);
}
// Returns a new string that the caller frees with bson_free, or null when the escapes are
// malformed.
char* mongoc_uri_unescape(const char* escaped_string) { return api().mongoc_uri_unescape(escaped_string); }
