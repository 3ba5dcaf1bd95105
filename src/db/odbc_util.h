// Small pieces the ODBC adapter's files share; includes the ODBC headers, so
// only the adapter's own .cpp files include it.
#pragma once
#include <sql.h>
#include <sqlext.h>

namespace db::odbc::detail {

inline bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// A statement handle freed at the end of a scope.
struct Stmt {
    SQLHSTMT h = SQL_NULL_HSTMT;
    Stmt() = default;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() {
        if (h != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    // Allocates on the connection; false on failure (h stays null).
    bool alloc(SQLHDBC dbc) {
        if (ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h))) return true;
        h = SQL_NULL_HSTMT;
        return false;
    }
};

}  // namespace db::odbc::detail
