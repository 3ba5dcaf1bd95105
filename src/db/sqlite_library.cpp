// SQLite is opened on first use, not at start-up: a run that opens no SQLite
// file (`--mcp` serving other engines, a window without one) does not pay
// for loading it and binding its symbols. Each function the program calls
// forwards to the library's own, looked up once when it is opened.
#include "db/sqlite_library.h"

#include <sqlite3.h>

#include <cstdarg>
#include <string>
#include <type_traits>

#include "lazy_library.h"

namespace {

// clang-format off
#define SQLITE_FUNCTIONS(X) \
    X(sqlite3_db_config) \
    X(sqlite3_bind_double) \
    X(sqlite3_bind_int) \
    X(sqlite3_bind_int64) \
    X(sqlite3_bind_null) \
    X(sqlite3_bind_parameter_count) \
    X(sqlite3_bind_text64) \
    X(sqlite3_busy_timeout) \
    X(sqlite3_changes64) \
    X(sqlite3_close_v2) \
    X(sqlite3_column_bytes) \
    X(sqlite3_column_count) \
    X(sqlite3_column_database_name) \
    X(sqlite3_column_decltype) \
    X(sqlite3_column_int) \
    X(sqlite3_column_int64) \
    X(sqlite3_column_name) \
    X(sqlite3_column_origin_name) \
    X(sqlite3_column_table_name) \
    X(sqlite3_column_text) \
    X(sqlite3_column_type) \
    X(sqlite3_column_value) \
    X(sqlite3_db_readonly) \
    X(sqlite3_errmsg) \
    X(sqlite3_errstr) \
    X(sqlite3_exec) \
    X(sqlite3_extended_errcode) \
    X(sqlite3_extended_result_codes) \
    X(sqlite3_finalize) \
    X(sqlite3_get_autocommit) \
    X(sqlite3_interrupt) \
    X(sqlite3_limit) \
    X(sqlite3_open_v2) \
    X(sqlite3_prepare_v2) \
    X(sqlite3_reset) \
    X(sqlite3_set_authorizer) \
    X(sqlite3_sql) \
    X(sqlite3_step) \
    X(sqlite3_stricmp) \
    X(sqlite3_total_changes64) \
    X(sqlite3_value_blob) \
    X(sqlite3_value_bytes) \
    X(sqlite3_value_double) \
    X(sqlite3_value_int64) \
    X(sqlite3_value_text) \
    X(sqlite3_value_type)
// clang-format on

LAZY_LIBRARY(SQLITE_FUNCTIONS, "libsqlite3.so.0", "The SQLite library")

}  // namespace

namespace db::sqlite {

std::optional<std::string> library_error() { return lazy_library::reason(load().error); }

}  // namespace db::sqlite

// Hidden: where a test links the library itself too, the library's calls
// among its own functions must not come through here.
#pragma GCC visibility push(hidden)

// The functions the program calls, as the library's headers declare them.
int sqlite3_bind_double(sqlite3_stmt *a0, int a1, double a2) { return api().sqlite3_bind_double(a0, a1, a2); }
int sqlite3_bind_int(sqlite3_stmt *a0, int a1, int a2) { return api().sqlite3_bind_int(a0, a1, a2); }
int sqlite3_bind_int64(sqlite3_stmt *a0, int a1, sqlite3_int64 a2) { return api().sqlite3_bind_int64(a0, a1, a2); }
int sqlite3_bind_null(sqlite3_stmt *a0, int a1) { return api().sqlite3_bind_null(a0, a1); }
int sqlite3_bind_parameter_count(sqlite3_stmt *a0) { return api().sqlite3_bind_parameter_count(a0); }
int sqlite3_bind_text64(sqlite3_stmt *a0, int a1, const char *a2, sqlite3_uint64 a3, std::type_identity_t<void (*) (void *)> a4, unsigned char a5) { return api().sqlite3_bind_text64(a0, a1, a2, a3, a4, a5); }
int sqlite3_busy_timeout(sqlite3 *a0, int a1) { return api().sqlite3_busy_timeout(a0, a1); }
sqlite3_int64 sqlite3_changes64(sqlite3 *a0) { return api().sqlite3_changes64(a0); }
int sqlite3_close_v2(sqlite3 *a0) { return api().sqlite3_close_v2(a0); }
int sqlite3_column_bytes(sqlite3_stmt *a0, int a1) { return api().sqlite3_column_bytes(a0, a1); }
int sqlite3_column_count(sqlite3_stmt *a0) { return api().sqlite3_column_count(a0); }
const char *sqlite3_column_database_name(sqlite3_stmt *a0, int a1) { return api().sqlite3_column_database_name(a0, a1); }
const char *sqlite3_column_decltype(sqlite3_stmt *a0, int a1) { return api().sqlite3_column_decltype(a0, a1); }
int sqlite3_column_int(sqlite3_stmt *a0, int a1) { return api().sqlite3_column_int(a0, a1); }
sqlite3_int64 sqlite3_column_int64(sqlite3_stmt *a0, int a1) { return api().sqlite3_column_int64(a0, a1); }
const char *sqlite3_column_name(sqlite3_stmt *a0, int a1) { return api().sqlite3_column_name(a0, a1); }
const char *sqlite3_column_origin_name(sqlite3_stmt *a0, int a1) { return api().sqlite3_column_origin_name(a0, a1); }
const char *sqlite3_column_table_name(sqlite3_stmt *a0, int a1) { return api().sqlite3_column_table_name(a0, a1); }
const unsigned char *sqlite3_column_text(sqlite3_stmt *a0, int a1) { return api().sqlite3_column_text(a0, a1); }
int sqlite3_column_type(sqlite3_stmt *a0, int a1) { return api().sqlite3_column_type(a0, a1); }
sqlite3_value *sqlite3_column_value(sqlite3_stmt *a0, int a1) { return api().sqlite3_column_value(a0, a1); }
int sqlite3_db_readonly(sqlite3 *a0, const char *a1) { return api().sqlite3_db_readonly(a0, a1); }
const char *sqlite3_errmsg(sqlite3 *a0) { return api().sqlite3_errmsg(a0); }
const char *sqlite3_errstr(int a0) { return api().sqlite3_errstr(a0); }
int sqlite3_exec(sqlite3 *a0, const char *a1, std::type_identity_t<int (*) (void *, int, char **, char **)> a2, void *a3, char **a4) { return api().sqlite3_exec(a0, a1, a2, a3, a4); }
int sqlite3_extended_errcode(sqlite3 *a0) { return api().sqlite3_extended_errcode(a0); }
int sqlite3_extended_result_codes(sqlite3 *a0, int a1) { return api().sqlite3_extended_result_codes(a0, a1); }
int sqlite3_finalize(sqlite3_stmt *a0) { return api().sqlite3_finalize(a0); }
int sqlite3_get_autocommit(sqlite3 *a0) { return api().sqlite3_get_autocommit(a0); }
void sqlite3_interrupt(sqlite3 *a0) { api().sqlite3_interrupt(a0); }
int sqlite3_limit(sqlite3 *a0, int a1, int a2) { return api().sqlite3_limit(a0, a1, a2); }
int sqlite3_open_v2(const char *a0, sqlite3 **a1, int a2, const char *a3) { return api().sqlite3_open_v2(a0, a1, a2, a3); }
int sqlite3_prepare_v2(sqlite3 *a0, const char *a1, int a2, sqlite3_stmt **a3, const char **a4) { return api().sqlite3_prepare_v2(a0, a1, a2, a3, a4); }
int sqlite3_reset(sqlite3_stmt *a0) { return api().sqlite3_reset(a0); }
int sqlite3_set_authorizer(sqlite3 *a0, std::type_identity_t<int (*) (void *, int, const char *, const char *, const char *, const char *)> a1, void *a2) { return api().sqlite3_set_authorizer(a0, a1, a2); }
const char *sqlite3_sql(sqlite3_stmt *a0) { return api().sqlite3_sql(a0); }
int sqlite3_step(sqlite3_stmt *a0) { return api().sqlite3_step(a0); }
int sqlite3_stricmp(const char *a0, const char *a1) { return api().sqlite3_stricmp(a0, a1); }
sqlite3_int64 sqlite3_total_changes64(sqlite3 *a0) { return api().sqlite3_total_changes64(a0); }
const void *sqlite3_value_blob(sqlite3_value *a0) { return api().sqlite3_value_blob(a0); }
int sqlite3_value_bytes(sqlite3_value *a0) { return api().sqlite3_value_bytes(a0); }
double sqlite3_value_double(sqlite3_value *a0) { return api().sqlite3_value_double(a0); }
sqlite3_int64 sqlite3_value_int64(sqlite3_value *a0) { return api().sqlite3_value_int64(a0); }
const unsigned char *sqlite3_value_text(sqlite3_value *a0) { return api().sqlite3_value_text(a0); }
int sqlite3_value_type(sqlite3_value *a0) { return api().sqlite3_value_type(a0); }
// Only the switches that take an int and an int* are used (DEFENSIVE,
// TRUSTED_SCHEMA and the like); a switch with other arguments needs its own
// case here.
int sqlite3_db_config(sqlite3* db, int op, ...) {
    va_list args;
    va_start(args, op);
    const int value = va_arg(args, int);
    int* out = va_arg(args, int*);
    va_end(args);
    return api().sqlite3_db_config(db, op, value, out);
}

#pragma GCC visibility pop
