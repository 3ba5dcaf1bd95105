// The ODBC driver manager is opened on first use, not at start-up: a run
// that opens no ODBC connection (`--mcp` serving other engines) does not pay
// for loading it. Each function the program calls forwards to the library's
// own, looked up once when it is opened.
#include "db/odbc_library.h"

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <type_traits>

#include "lazy_library.h"

namespace {

// clang-format off
#define ODBC_FUNCTIONS(X) \
    X(SQLAllocHandle) \
    X(SQLCancel) \
    X(SQLCloseCursor) \
    X(SQLColAttribute) \
    X(SQLColumns) \
    X(SQLDataSources) \
    X(SQLDisconnect) \
    X(SQLDriverConnect) \
    X(SQLDrivers) \
    X(SQLEndTran) \
    X(SQLExecDirect) \
    X(SQLFetch) \
    X(SQLForeignKeys) \
    X(SQLFreeHandle) \
    X(SQLGetConnectAttr) \
    X(SQLGetData) \
    X(SQLGetDiagRec) \
    X(SQLGetInfo) \
    X(SQLMoreResults) \
    X(SQLNumResultCols) \
    X(SQLPrimaryKeys) \
    X(SQLRowCount) \
    X(SQLSetConnectAttr) \
    X(SQLSetEnvAttr) \
    X(SQLStatistics) \
    X(SQLTables)
// clang-format on

LAZY_LIBRARY(ODBC_FUNCTIONS, "libodbc.so.2", "The ODBC driver manager (unixODBC)")

}  // namespace

namespace db::odbc {

// Goes through load(), so asking for the error is itself a first use that opens the library; a
// caller can learn why it is unavailable before it makes any SQL call.
std::optional<std::string> library_error() { return lazy_library::reason(load().error); }

}  // namespace db::odbc

// Hidden: where a test links the library itself too, the library's calls
// among its own functions must not come through here.
#pragma GCC visibility push(hidden)

// The functions the program calls, as the library's headers declare them.
SQLRETURN SQLAllocHandle(SQLSMALLINT a0, SQLHANDLE a1, SQLHANDLE *a2) { return api().SQLAllocHandle(a0, a1, a2); }
// The member access on api() picks the looked-up function, not this one of the same name, so the
// call does not recurse. A further function needs both an entry in ODBC_FUNCTIONS and a forwarder
// here.
SQLRETURN SQLCancel(SQLHSTMT a0) { return api().SQLCancel(a0); }
SQLRETURN SQLCloseCursor(SQLHSTMT a0) { return api().SQLCloseCursor(a0); }
// The parameter types must match sql.h exactly: with a different list this would become a C++
// overload, and the C symbol that callers use would stay undefined.
SQLRETURN SQLColAttribute(SQLHSTMT a0, SQLUSMALLINT a1, SQLUSMALLINT a2, SQLPOINTER a3, SQLSMALLINT a4, SQLSMALLINT *a5, SQLLEN *a6) { return api().SQLColAttribute(a0, a1, a2, a3, a4, a5, a6); }
SQLRETURN SQLColumns(SQLHSTMT a0, SQLCHAR *a1, SQLSMALLINT a2, SQLCHAR *a3, SQLSMALLINT a4, SQLCHAR *a5, SQLSMALLINT a6, SQLCHAR *a7, SQLSMALLINT a8) { return api().SQLColumns(a0, a1, a2, a3, a4, a5, a6, a7, a8); }
// Works on an environment handle, so no connection is needed. The position in the list is kept in
// that handle and a1 selects first or next, so two loops over one handle disturb each other.
SQLRETURN SQLDataSources(SQLHENV a0, SQLUSMALLINT a1, SQLCHAR *a2, SQLSMALLINT a3, SQLSMALLINT *a4, SQLCHAR *a5, SQLSMALLINT a6, SQLSMALLINT *a7) { return api().SQLDataSources(a0, a1, a2, a3, a4, a5, a6, a7); }
// Has to come before the connection handle is freed; freeing one that is still connected fails.
SQLRETURN SQLDisconnect(SQLHDBC a0) { return api().SQLDisconnect(a0); }
SQLRETURN SQLDriverConnect(SQLHDBC a0, SQLHWND a1, SQLCHAR *a2, SQLSMALLINT a3, SQLCHAR *a4, SQLSMALLINT a5, SQLSMALLINT *a6, SQLUSMALLINT a7) { return api().SQLDriverConnect(a0, a1, a2, a3, a4, a5, a6, a7); }
SQLRETURN SQLDrivers(SQLHENV a0, SQLUSMALLINT a1, SQLCHAR *a2, SQLSMALLINT a3, SQLSMALLINT *a4, SQLCHAR *a5, SQLSMALLINT a6, SQLSMALLINT *a7) { return api().SQLDrivers(a0, a1, a2, a3, a4, a5, a6, a7); }
SQLRETURN SQLEndTran(SQLSMALLINT a0, SQLHANDLE a1, SQLSMALLINT a2) { return api().SQLEndTran(a0, a1, a2); }
// An UPDATE or DELETE that matches no row may return SQL_NO_DATA, which detail::ok counts as false
// although nothing failed.
SQLRETURN SQLExecDirect(SQLHSTMT a0, SQLCHAR *a1, SQLINTEGER a2) { return api().SQLExecDirect(a0, a1, a2); }
// The end of the rows is SQL_NO_DATA, also false for detail::ok, so a fetch loop must look at the
// code itself to tell the end from an error.
SQLRETURN SQLFetch(SQLHSTMT a0) { return api().SQLFetch(a0); }
SQLRETURN SQLForeignKeys(SQLHSTMT a0, SQLCHAR *a1, SQLSMALLINT a2, SQLCHAR *a3, SQLSMALLINT a4, SQLCHAR *a5, SQLSMALLINT a6, SQLCHAR *a7, SQLSMALLINT a8, SQLCHAR *a9, SQLSMALLINT a10, SQLCHAR *a11, SQLSMALLINT a12) { return api().SQLForeignKeys(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12); }
// SQLHANDLE is untyped, so the compiler cannot check that a0 names the kind of handle a1 was
// allocated as. The destructor of detail::Stmt ends here.
SQLRETURN SQLFreeHandle(SQLSMALLINT a0, SQLHANDLE a1) { return api().SQLFreeHandle(a0, a1); }
SQLRETURN SQLGetConnectAttr(SQLHDBC a0, SQLINTEGER a1, SQLPOINTER a2, SQLINTEGER a3, SQLINTEGER *a4) { return api().SQLGetConnectAttr(a0, a1, a2, a3, a4); }
// Repeated calls on one column continue a long value: ten characters read into a 5-byte text
// buffer arrive as 4, 4 and 2, each with a terminator, the first two calls returning
// SQL_SUCCESS_WITH_INFO. A NULL shows only in a5.
SQLRETURN SQLGetData(SQLHSTMT a0, SQLUSMALLINT a1, SQLSMALLINT a2, SQLPOINTER a3, SQLLEN a4, SQLLEN *a5) { return api().SQLGetData(a0, a1, a2, a3, a4, a5); }
// Records count from 1 and belong to the last call on the handle, so they must be read before that
// handle is used again.
SQLRETURN SQLGetDiagRec(SQLSMALLINT a0, SQLHANDLE a1, SQLSMALLINT a2, SQLCHAR *a3, SQLINTEGER *a4, SQLCHAR *a5, SQLSMALLINT a6, SQLSMALLINT *a7) { return api().SQLGetDiagRec(a0, a1, a2, a3, a4, a5, a6, a7); }
SQLRETURN SQLGetInfo(SQLHDBC a0, SQLUSMALLINT a1, SQLPOINTER a2, SQLSMALLINT a3, SQLSMALLINT *a4) { return api().SQLGetInfo(a0, a1, a2, a3, a4); }
SQLRETURN SQLMoreResults(SQLHSTMT a0) { return api().SQLMoreResults(a0); }
SQLRETURN SQLNumResultCols(SQLHSTMT a0, SQLSMALLINT *a1) { return api().SQLNumResultCols(a0, a1); }
SQLRETURN SQLPrimaryKeys(SQLHSTMT a0, SQLCHAR *a1, SQLSMALLINT a2, SQLCHAR *a3, SQLSMALLINT a4, SQLCHAR *a5, SQLSMALLINT a6) { return api().SQLPrimaryKeys(a0, a1, a2, a3, a4, a5, a6); }
SQLRETURN SQLRowCount(SQLHSTMT a0, SQLLEN *a1) { return api().SQLRowCount(a0, a1); }
SQLRETURN SQLSetConnectAttr(SQLHDBC a0, SQLINTEGER a1, SQLPOINTER a2, SQLINTEGER a3) { return api().SQLSetConnectAttr(a0, a1, a2, a3); }
// The ODBC version has to be set this way before a connection handle is allocated from the
// environment.
SQLRETURN SQLSetEnvAttr(SQLHENV a0, SQLINTEGER a1, SQLPOINTER a2, SQLINTEGER a3) { return api().SQLSetEnvAttr(a0, a1, a2, a3); }
SQLRETURN SQLStatistics(SQLHSTMT a0, SQLCHAR *a1, SQLSMALLINT a2, SQLCHAR *a3, SQLSMALLINT a4, SQLCHAR *a5, SQLSMALLINT a6, SQLUSMALLINT a7, SQLUSMALLINT a8) { return api().SQLStatistics(a0, a1, a2, a3, a4, a5, a6, a7, a8); }
SQLRETURN SQLTables(SQLHSTMT a0, SQLCHAR *a1, SQLSMALLINT a2, SQLCHAR *a3, SQLSMALLINT a4, SQLCHAR *a5, SQLSMALLINT a6, SQLCHAR *a7, SQLSMALLINT a8) { return api().SQLTables(a0, a1, a2, a3, a4, a5, a6, a7, a8); }

#pragma GCC visibility pop
