// libpq is opened on first use, not at start-up: with its own libraries
// (LDAP, Kerberos, TLS) it cost a large part of the start of a run that
// never touches PostgreSQL (`--mcp`). Each function the program calls
// forwards to the library's own, looked up once when it is opened.
#include "db/pq_library.h"

#include "lazy_library.h"

#include <libpq-fe.h>

#include <string>

namespace {

// clang-format off
#define PQ_FUNCTIONS(X) \
    X(PQcancel) \
    X(PQclear) \
    X(PQcmdTuples) \
    X(PQconnectPoll) \
    X(PQconnectStartParams) \
    X(PQconninfoFree) \
    X(PQconninfoParse) \
    X(PQconsumeInput) \
    X(PQerrorMessage) \
    X(PQfinish) \
    X(PQflush) \
    X(PQfname) \
    X(PQfreeCancel) \
    X(PQfreemem) \
    X(PQftable) \
    X(PQftablecol) \
    X(PQftype) \
    X(PQgetCancel) \
    X(PQgetCopyData) \
    X(PQgetResult) \
    X(PQgetisnull) \
    X(PQgetlength) \
    X(PQgetvalue) \
    X(PQisBusy) \
    X(PQlibVersion) \
    X(PQnfields) \
    X(PQnotifies) \
    X(PQntuples) \
    X(PQputCopyData) \
    X(PQputCopyEnd) \
    X(PQresultErrorField) \
    X(PQresultErrorMessage) \
    X(PQresultStatus) \
    X(PQsendQuery) \
    X(PQsendQueryParams) \
    X(PQsetErrorVerbosity) \
    X(PQsetNoticeReceiver) \
    X(PQsetSingleRowMode) \
    X(PQsetnonblocking) \
    X(PQsocket) \
    X(PQstatus) \
    X(PQtransactionStatus)
// clang-format on

LAZY_LIBRARY(PQ_FUNCTIONS, "libpq.so.5", "libpq")

}  // namespace

namespace db::pq {

// Reads the error kept by load() itself rather than going through api(), so a caller can ask why
// the library is not there without calling any libpq function.
std::optional<std::string> library_error() { return lazy_library::reason(load().error); }

}  // namespace db::pq

// The functions the program calls, as the library's headers declare them.
int PQcancel(PGcancel* cancel, char* errbuf, int errbufsize) { return api().PQcancel(cancel, errbuf, errbufsize); }
// A CellPage's storage ends here through the deleter set in page_of, possibly long after its
// request finished: a PGresult doesn't depend on its connection.
void PQclear(PGresult* res) { api().PQclear(res); }
// The text is empty for a command that has no count, which count_of turns into "0". The parameter
// isn't const, hence the cast there.
char* PQcmdTuples(PGresult* res) { return api().PQcmdTuples(res); }
PostgresPollingStatusType PQconnectPoll(PGconn* conn) { return api().PQconnectPoll(conn); }
PGconn* PQconnectStartParams(const char* const* keywords, const char* const* values, int expand_dbname) {
    return api().PQconnectStartParams(keywords, values, expand_dbname);
}
void PQconninfoFree(PQconninfoOption* connOptions) { api().PQconninfoFree(connOptions); }
// The returned array goes back through PQconninfoFree and an error text through PQfreemem, so the
// library that allocated them also frees them.
PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) {
    return api().PQconninfoParse(conninfo, errmsg);
}
int PQconsumeInput(PGconn* conn) { return api().PQconsumeInput(conn); }
char* PQerrorMessage(const PGconn* conn) { return api().PQerrorMessage(conn); }
void PQfinish(PGconn* conn) { api().PQfinish(conn); }
// 1 means output is still queued: read_page waits until the socket is writable and calls again. 0
// means all is sent, -1 a failure.
int PQflush(PGconn* conn) { return api().PQflush(conn); }
char* PQfname(const PGresult* res, int field_num) { return api().PQfname(res, field_num); }
void PQfreeCancel(PGcancel* cancel) { api().PQfreeCancel(cancel); }
void PQfreemem(void* ptr) { api().PQfreemem(ptr); }
Oid PQftable(const PGresult* res, int field_num) { return api().PQftable(res, field_num); }
// Table columns count from 1 while field_num counts from 0: selecting only a table's third column
// gives 3 for field 0. A computed column gives 0.
int PQftablecol(const PGresult* res, int field_num) { return api().PQftablecol(res, field_num); }
Oid PQftype(const PGresult* res, int field_num) { return api().PQftype(res, field_num); }
PGcancel* PQgetCancel(PGconn* conn) { return api().PQgetCancel(conn); }
int PQgetCopyData(PGconn* conn, char** buffer, int async) { return api().PQgetCopyData(conn, buffer, async); }
// Null ends the request, so callers loop until they see it. In single-row mode each row is a
// result of its own, which is why append_row reads row 0, and a PGRES_TUPLES_OK without rows
// closes the set.
PGresult* PQgetResult(PGconn* conn) { return api().PQgetResult(conn); }
// Must be asked before the value is used: a null cell also reads as an empty string of length 0.
int PQgetisnull(const PGresult* res, int tup_num, int field_num) { return api().PQgetisnull(res, tup_num, field_num); }
int PQgetlength(const PGresult* res, int tup_num, int field_num) { return api().PQgetlength(res, tup_num, field_num); }
// Points into the result, so a view made from it is valid only until PQclear.
char* PQgetvalue(const PGresult* res, int tup_num, int field_num) { return api().PQgetvalue(res, tup_num, field_num); }
// Doesn't read the socket; without PQconsumeInput between calls, a loop on it would never end.
int PQisBusy(PGconn* conn) { return api().PQisBusy(conn); }
int PQlibVersion() { return api().PQlibVersion(); }
int PQnfields(const PGresult* res) { return api().PQnfields(res); }
PGnotify* PQnotifies(PGconn* conn) { return api().PQnotifies(conn); }
int PQntuples(const PGresult* res) { return api().PQntuples(res); }
int PQputCopyData(PGconn* conn, const char* buffer, int nbytes) { return api().PQputCopyData(conn, buffer, nbytes); }
int PQputCopyEnd(PGconn* conn, const char* errormsg) { return api().PQputCopyEnd(conn, errormsg); }
char* PQresultErrorField(const PGresult* res, int fieldcode) { return api().PQresultErrorField(res, fieldcode); }
char* PQresultErrorMessage(const PGresult* res) { return api().PQresultErrorMessage(res); }
ExecStatusType PQresultStatus(const PGresult* res) { return api().PQresultStatus(res); }
int PQsendQuery(PGconn* conn, const char* query) { return api().PQsendQuery(conn, query); }
// resultFormat 0 asks for text cells, which cell_of hands out unchanged.
int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes, const char* const* paramValues, const int* paramLengths, const int* paramFormats, int resultFormat) {
    return api().PQsendQueryParams(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat);
}
PGVerbosity PQsetErrorVerbosity(PGconn* conn, PGVerbosity verbosity) {
    return api().PQsetErrorVerbosity(conn, verbosity);
}
PQnoticeReceiver PQsetNoticeReceiver(PGconn* conn, PQnoticeReceiver proc, void* arg) {
    return api().PQsetNoticeReceiver(conn, proc, arg);
}
// Takes effect only between sending a query and its first PQgetResult, so run_cursor and
// run_script call it right after send.
int PQsetSingleRowMode(PGconn* conn) { return api().PQsetSingleRowMode(conn); }
int PQsetnonblocking(PGconn* conn, int arg) { return api().PQsetnonblocking(conn, arg); }
int PQsocket(const PGconn* conn) { return api().PQsocket(conn); }
ConnStatusType PQstatus(const PGconn* conn) { return api().PQstatus(conn); }
// Answers from libpq's own state without a trip to the server. A failed transaction is
// PQTRANS_INERROR, not idle, so the checks against PQTRANS_IDLE still send its ROLLBACK.
PGTransactionStatusType PQtransactionStatus(const PGconn* conn) { return api().PQtransactionStatus(conn); }
