// The MariaDB client library is opened on first use, not at start-up: with
// OpenSSL under it, it cost a part of the start of a run that never touches
// MySQL or MariaDB (`--mcp`). Each function the program calls forwards to the
// library's own, looked up once when it is opened.
#include "db/mysql_library.h"

#include <mysql.h>

#include <cstdarg>
#include <string>
#include <type_traits>

#include "lazy_library.h"

namespace {

// clang-format off
#define MARIADB_FUNCTIONS(X) \
    X(mariadb_get_infov) \
    X(mysql_optionsv) \
    X(mysql_affected_rows) \
    X(mysql_close) \
    X(mysql_errno) \
    X(mysql_error) \
    X(mysql_fetch_fields) \
    X(mysql_fetch_lengths) \
    X(mysql_fetch_row) \
    X(mysql_field_count) \
    X(mysql_free_result) \
    X(mysql_get_ssl_cipher) \
    X(mysql_init) \
    X(mysql_next_result) \
    X(mysql_num_fields) \
    X(mysql_real_connect) \
    X(mysql_real_escape_string) \
    X(mysql_real_query) \
    X(mysql_server_init) \
    X(mysql_set_local_infile_handler) \
    X(mysql_sqlstate) \
    X(mysql_stmt_attr_set) \
    X(mysql_stmt_bind_param) \
    X(mysql_stmt_close) \
    X(mysql_stmt_errno) \
    X(mysql_stmt_error) \
    X(mysql_stmt_execute) \
    X(mysql_stmt_init) \
    X(mysql_stmt_prepare) \
    X(mysql_stmt_sqlstate) \
    X(mysql_store_result) \
    X(mysql_thread_id) \
    X(mysql_use_result) \
    X(mysql_warning_count)
// clang-format on

LAZY_LIBRARY(MARIADB_FUNCTIONS, "libmariadb.so.3", "The MariaDB client library")

}  // namespace

namespace db::mysql {

std::optional<std::string> library_error() { return lazy_library::reason(load().error); }

}  // namespace db::mysql

// Hidden: where a test links the library itself too, the library's calls
// among its own functions must not come through here.
#pragma GCC visibility push(hidden)

// The functions the program calls, as the library's headers declare them.
my_ulonglong mysql_affected_rows(MYSQL *a0) { return api().mysql_affected_rows(a0); }
void mysql_close(MYSQL *a0) { api().mysql_close(a0); }
unsigned int mysql_errno(MYSQL *a0) { return api().mysql_errno(a0); }
const char *mysql_error(MYSQL *a0) { return api().mysql_error(a0); }
MYSQL_FIELD *mysql_fetch_fields(MYSQL_RES *a0) { return api().mysql_fetch_fields(a0); }
long unsigned int *mysql_fetch_lengths(MYSQL_RES *a0) { return api().mysql_fetch_lengths(a0); }
MYSQL_ROW mysql_fetch_row(MYSQL_RES *a0) { return api().mysql_fetch_row(a0); }
unsigned int mysql_field_count(MYSQL *a0) { return api().mysql_field_count(a0); }
void mysql_free_result(MYSQL_RES *a0) { api().mysql_free_result(a0); }
const char *mysql_get_ssl_cipher(MYSQL *a0) { return api().mysql_get_ssl_cipher(a0); }
MYSQL *mysql_init(MYSQL *a0) { return api().mysql_init(a0); }
int mysql_next_result(MYSQL *a0) { return api().mysql_next_result(a0); }
unsigned int mysql_num_fields(MYSQL_RES *a0) { return api().mysql_num_fields(a0); }
MYSQL *mysql_real_connect(MYSQL *a0, const char *a1, const char *a2, const char *a3, const char *a4, unsigned int a5, const char *a6, long unsigned int a7) { return api().mysql_real_connect(a0, a1, a2, a3, a4, a5, a6, a7); }
long unsigned int mysql_real_escape_string(MYSQL *a0, char *a1, const char *a2, long unsigned int a3) { return api().mysql_real_escape_string(a0, a1, a2, a3); }
int mysql_real_query(MYSQL *a0, const char *a1, long unsigned int a2) { return api().mysql_real_query(a0, a1, a2); }
int mysql_server_init(int a0, char **a1, char **a2) { return api().mysql_server_init(a0, a1, a2); }
const char *mysql_sqlstate(MYSQL *a0) { return api().mysql_sqlstate(a0); }
my_bool mysql_stmt_attr_set(MYSQL_STMT *a0, enum enum_stmt_attr_type a1, const void *a2) { return api().mysql_stmt_attr_set(a0, a1, a2); }
my_bool mysql_stmt_bind_param(MYSQL_STMT *a0, MYSQL_BIND *a1) { return api().mysql_stmt_bind_param(a0, a1); }
my_bool mysql_stmt_close(MYSQL_STMT *a0) { return api().mysql_stmt_close(a0); }
unsigned int mysql_stmt_errno(MYSQL_STMT *a0) { return api().mysql_stmt_errno(a0); }
const char *mysql_stmt_error(MYSQL_STMT *a0) { return api().mysql_stmt_error(a0); }
int mysql_stmt_execute(MYSQL_STMT *a0) { return api().mysql_stmt_execute(a0); }
MYSQL_STMT *mysql_stmt_init(MYSQL *a0) { return api().mysql_stmt_init(a0); }
int mysql_stmt_prepare(MYSQL_STMT *a0, const char *a1, long unsigned int a2) { return api().mysql_stmt_prepare(a0, a1, a2); }
const char *mysql_stmt_sqlstate(MYSQL_STMT *a0) { return api().mysql_stmt_sqlstate(a0); }
MYSQL_RES *mysql_store_result(MYSQL *a0) { return api().mysql_store_result(a0); }
long unsigned int mysql_thread_id(MYSQL *a0) { return api().mysql_thread_id(a0); }
MYSQL_RES *mysql_use_result(MYSQL *a0) { return api().mysql_use_result(a0); }
unsigned int mysql_warning_count(MYSQL *a0) { return api().mysql_warning_count(a0); }
void mysql_set_local_infile_handler(MYSQL *a0, int (*a1)(void **, const char *, void *),
                                    int (*a2)(void *, char *, unsigned int), void (*a3)(void *),
                                    int (*a4)(void *, char *, unsigned int), void *a5) {
    api().mysql_set_local_infile_handler(a0, a1, a2, a3, a4, a5);
}
// The options and values the program sets and reads each take one pointer.
int mysql_optionsv(MYSQL* mysql, enum mysql_option option, ...) {
    va_list args;
    va_start(args, option);
    const void* value = va_arg(args, const void*);
    va_end(args);
    return api().mysql_optionsv(mysql, option, value);
}
my_bool mariadb_get_infov(MYSQL* mysql, enum mariadb_value value, void* arg, ...) {
    return api().mariadb_get_infov(mysql, value, arg);
}

#pragma GCC visibility pop
