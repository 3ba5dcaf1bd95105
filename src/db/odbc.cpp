/*
 * Runs SQL over the ODBC C API, with one environment for the process and one connection per shared
 * Inner, and copies result sets out as text. Connection settings become one connection string, and
 * connect_blocking opens it and prepares the session before handing it out. The coroutines near
 * the end wrap the *_blocking functions as jobs, and those jobs reach the connection through
 * locked. Dry runs and writes turn autocommit off, run their list, end the transaction and turn
 * autocommit on again, in that order. A cancel takes a different mutex, which guards just the
 * handle of the running statement, so it can act while the connection is busy.
 */
#include "db/odbc.h"
#include "strutil.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "config.h"
#include "db/odbc_util.h"
#include "db/odbc_library.h"
#include "db/odbc_with.h"
#include "db/run_batches.h"
#include "persist.h"
#include "sql_lex.h"

namespace fs = std::filesystem;

namespace db::odbc {

namespace {

using detail::ok;
using detail::Stmt;

// The range covers tab, line feed, vertical tab, form feed and carriage return. The parameter is
// unsigned so that bytes from 0x80 up, parts of UTF-8 characters, compare as large numbers and
// don't match.
bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The Unicode white space beyond ASCII that a pasted string may carry.
constexpr std::string_view kWideSpaces[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                            "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
                                            "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// Trims white space, Unicode's included, at both ends.
std::string_view trim_ws(std::string_view s) {
    // Gives the byte length of the white space character at the front, or 0 to end the loop below.
    // A no-break space is two bytes in UTF-8 and U+3000 is three, so the whole character goes at
    // once and no stray byte is left.
    auto front = [](std::string_view t) -> std::size_t {
        if (t.empty()) return 0;
        if (is_space(t[0])) return 1;
        for (auto w : kWideSpaces)
            if (t.starts_with(w)) return w.size();
        return 0;
    };
    auto back = [](std::string_view t) -> std::size_t {
        if (t.empty()) return 0;
        if (is_space(t.back())) return 1;
        for (auto w : kWideSpaces)
            if (t.ends_with(w)) return w.size();
        return 0;
    };
    while (auto n = front(s)) s.remove_prefix(n);
    while (auto n = back(s)) s.remove_suffix(n);
    return s;
}

// The one environment of the process; a failed creation is tried again on
// the next use.
std::mutex env_mutex;
// Guarded by env_mutex. Once set, it is shared by every connection and kept for the rest of the
// process.
SQLHENV env_handle = SQL_NULL_HENV;

std::expected<SQLHENV, DbError> environment() {
    std::lock_guard lock(env_mutex);
    if (env_handle != SQL_NULL_HENV) return env_handle;
    // Has to come before the first ODBC call: an error text here ends the attempt, and the handle
    // stays null for a later try.
    if (auto why = db::odbc::library_error()) return std::unexpected(DbError(*why));
    SQLHENV env = SQL_NULL_HENV;
    if (!ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return std::unexpected(DbError("Failed to allocate ODBC Environment."));
    // ODBC wants the version declared before a connection is allocated on the environment. The
    // number travels in the pointer argument itself, so there is no length to give.
    if (!ok(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3_80), 0))) {
        // Diagnostics belong to the handle, so they are read before it is freed.
        DbError e = err(SQL_HANDLE_ENV, env, "SQLSetEnvAttr");
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return std::unexpected(DbError(
            "The ODBC diver manager installed in your system does not seem to support ODBC API version 3.80 which is "
            "required by this application. Please make sure to install a driver manager supporting ODBC API version "
            "3.80 or higher. " +
            e.message));
    }
    // Stored after both steps have worked, so that an environment without a version is not handed
    // to the next caller.
    env_handle = env;
    return env;
}

// The running-statement slot, filled for the life of one run and emptied
// under its mutex before the statement is freed (so a cancel in progress
// finishes first).
struct RunningSlot {
    Inner& in;
    RunningSlot(Inner& i, SQLHSTMT h) : in(i) {
        std::lock_guard lock(in.running_mutex);
        in.running = h;
    }
    ~RunningSlot() {
        std::lock_guard lock(in.running_mutex);
        in.running = nullptr;
    }
};

// An attribute the driver can't give comes back as an empty string, the same as an empty answer;
// left_catalog_blocking compares two results of this function and relies on that being stable.
std::string connect_attr_text(SQLHDBC dbc, SQLINTEGER attr) {
    std::string buf(1024, '\0');
    SQLINTEGER len = 0;
    if (!ok(SQLGetConnectAttr(dbc, attr, buf.data(), static_cast<SQLINTEGER>(buf.size()), &len))) return "";
    // The buffer began as zeros, so the text ends at the first NUL, whatever length the driver
    // reported.
    buf.resize(std::strlen(buf.c_str()));
    return strutil::lossy_utf8(buf);
}

// A whole cell as text, however long; none for NULL.
std::expected<std::optional<std::string>, DbError> read_cell(SQLHSTMT st, SQLUSMALLINT col) {
    std::string value;
    char buf[8192];
    // Repeated SQLGetData calls on one column continue where the last one stopped, so a long cell
    // arrives in pieces.
    while (true) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(st, col, SQL_C_CHAR, buf, sizeof buf, &ind);
        // The value ended exactly with the piece before, so what has been gathered is complete.
        if (rc == SQL_NO_DATA) break;
        if (!ok(rc)) return std::unexpected(err(SQL_HANDLE_STMT, st, "SQLGetData"));
        if (ind == SQL_NULL_DATA) return std::optional<std::string>{};
        // The indicator tells what was left before this call. For 20000 bytes it reads 20000, then
        // 11809, then 3618: the first two calls each yield 8191 bytes and go round again, and the
        // third fits in the buffer and ends the loop. SQL_NO_TOTAL means more is left but the
        // driver can't say how much.
        bool partial = rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf));
        if (partial) {
            // The last byte of a full buffer is the terminating NUL, not data.
            value.append(buf, sizeof buf - 1);
            continue;
        }
        value.append(buf, ind >= 0 ? static_cast<std::size_t>(ind) : std::strlen(buf));
        break;
    }
    // Converted once the cell is whole, because a piece may end in the middle of a multi-byte
    // character.
    return std::optional<std::string>(strutil::lossy_utf8(value));
}

// Reads the current result of an executed statement, at most limit rows of it. Names and kinds are
// filled in column order, so both have ncol entries. An error in any cell drops the whole set.
std::expected<SetResult, DbError> read_set(SQLHSTMT st, SQLSMALLINT ncol, std::size_t limit) {
    SetResult set;
    for (SQLUSMALLINT i = 1; i <= ncol; ++i) {
        char name[1024];
        SQLSMALLINT len = 0;
        if (!ok(SQLColAttribute(st, i, SQL_DESC_NAME, name, sizeof name, &len, nullptr)))
            return std::unexpected(err(SQL_HANDLE_STMT, st, "SQLColAttribute"));
        set.columns.push_back(strutil::lossy_utf8(std::string_view(name, std::strlen(name))));
        SQLLEN type = 0;
        // A column whose type can't be read is still shown, with the kind Other; a missing name,
        // by contrast, fails the set.
        set.kinds.push_back(ok(SQLColAttribute(st, i, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type))
                                ? kind_of(static_cast<int>(type))
                                : ValueKind::Other);
    }
    set.rows.set_width(static_cast<std::size_t>(ncol));
    while (true) {
        SQLRETURN rc = SQLFetch(st);
        if (rc == SQL_NO_DATA) break;
        if (!ok(rc)) return std::unexpected(err(SQL_HANDLE_STMT, st, "SQLFetch"));
        // Tested after the fetch, so more is set when a further row really exists. With a limit of
        // 100, a set of 100 rows ends at SQL_NO_DATA and more stays unset; with 101 rows the last
        // is fetched, not stored, and sets it.
        if (set.rows.size() >= limit) {
            set.more = true;
            break;
        }
        set.rows.begin_row();
        // Columns are read from left to right, since many drivers allow SQLGetData in rising
        // column order and no other.
        for (SQLUSMALLINT i = 1; i <= ncol; ++i) {
            auto cell = read_cell(st, i);
            if (!cell) return std::unexpected(cell.error());
            // NULL goes in as nullopt, which keeps it apart from an empty string.
            set.rows.add(*cell ? std::optional<std::string_view>(**cell) : std::nullopt);
        }
    }
    set.rows.shrink_to_fit();
    return set;
}

// Runs one statement and gathers what it returns: either a row count or a list of sets. The caller
// must hold the connection, as Inner::run does through locked.
std::expected<Outcome, DbError> run_on(Inner& in, SQLHDBC dbc, std::string_view sql, std::size_t limit) {
    Stmt st;
    if (!st.alloc(dbc)) return std::unexpected(err(SQL_HANDLE_DBC, dbc, "SQLAllocHandle"));
    // Declared after st on purpose: locals are destroyed in reverse order, so the slot is emptied
    // while the handle is still valid, on the error returns too.
    RunningSlot slot(in, st.h);
    // SQLExecDirect takes a pointer to non-const text, so it gets a copy of its own.
    std::string text(sql);
    SQLRETURN rc = SQLExecDirect(st.h, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    // SQL_NO_DATA: a searched UPDATE or DELETE that matched nothing.
    if (!ok(rc) && rc != SQL_NO_DATA) return std::unexpected(err(SQL_HANDLE_STMT, st.h, "SQLExecDirect"));
    SQLSMALLINT ncol = 0;
    if (!ok(SQLNumResultCols(st.h, &ncol))) return std::unexpected(err(SQL_HANDLE_STMT, st.h, "SQLNumResultCols"));
    // No columns in the first result means the statement gives a count rather than rows. A first
    // result with columns goes to the loop below.
    if (ncol <= 0) {
        SQLLEN n = 0;
        if (!ok(SQLRowCount(st.h, &n))) return std::unexpected(err(SQL_HANDLE_STMT, st.h, "SQLRowCount"));
        // Below zero the driver doesn't know (-1, or a count it can't give).
        return Outcome{Outcome::Affected{n < 0 ? std::nullopt : std::optional<std::uint64_t>(n)}};
    }
    Outcome::Sets sets;
    while (true) {
        if (ncol > 0) {
            auto set = read_set(st.h, ncol, limit);
            if (!set) return std::unexpected(set.error());
            sets.sets.push_back(std::move(*set));
        }
        // Moving on discards the rows of the current set that were not read, so a set cut off at
        // the limit doesn't hold up the next one.
        rc = SQLMoreResults(st.h);
        if (rc == SQL_NO_DATA) break;
        if (!ok(rc)) return std::unexpected(err(SQL_HANDLE_STMT, st.h, "SQLMoreResults"));
        // A later result may be a row count: it has no columns and no rows.
        ncol = 0;
        if (!ok(SQLNumResultCols(st.h, &ncol))) return std::unexpected(err(SQL_HANDLE_STMT, st.h, "SQLNumResultCols"));
    }
    return Outcome{std::move(sets)};
}

// Executes one statement directly and drops whatever it returns; the row
// count, or none when the driver doesn't know it.
std::expected<std::optional<std::uint64_t>, DbError> exec_discard(SQLHDBC dbc, const std::string& sql) {
    // Fills no RunningSlot, so Inner::cancel doesn't reach statements sent from here.
    Stmt st;
    if (!st.alloc(dbc)) return std::unexpected(err(SQL_HANDLE_DBC, dbc, "SQLAllocHandle"));
    std::string text = sql;
    SQLRETURN rc = SQLExecDirect(st.h, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    if (!ok(rc) && rc != SQL_NO_DATA) return std::unexpected(err(SQL_HANDLE_STMT, st.h, "SQLExecDirect"));
    // By now the statement has run, so a count that can't be read becomes "unknown" instead of an
    // error.
    SQLLEN n = -1;
    if (!ok(SQLRowCount(st.h, &n))) n = -1;
    SQLCloseCursor(st.h);  // fails harmlessly when there is no cursor
    return n < 0 ? std::nullopt : std::optional<std::uint64_t>(n);
}

// With autocommit off, the next statement opens a transaction that stays open until end_tran.
// Turning it on commits whatever is still open, by the rules of ODBC, so callers must end the
// transaction first.
std::expected<void, DbError> set_autocommit(SQLHDBC dbc, bool on) {
    auto v = reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF));
    if (!ok(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, v, 0)))
        return std::unexpected(err(SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr"));
    return {};
}

// Before a statement list the program wrote: its literals read as written.
std::expected<void, DbError> keep_literal_setting(const Inner& in, SQLHDBC dbc) {
    // Empty when connect_blocking found no such statement for this server; there is nothing to
    // restore then.
    if (in.literal_sql.empty()) return {};
    if (auto r = exec_discard(dbc, in.literal_sql); !r) return std::unexpected(std::move(r.error()));
    return {};
}

// Ends the open transaction of the whole connection; how is SQL_COMMIT or SQL_ROLLBACK.
std::expected<void, DbError> end_tran(SQLHDBC dbc, SQLSMALLINT how) {
    if (!ok(SQLEndTran(SQL_HANDLE_DBC, dbc, how))) return std::unexpected(err(SQL_HANDLE_DBC, dbc, "SQLEndTran"));
    return {};
}

// Whether the driver says it runs statements in transactions; a driver that
// can't answer is not trusted with a dry run.
std::expected<void, DbError> transactions_supported(SQLHDBC dbc) {
    // Starts as "none", so a driver that reports success without writing a value counts as having
    // no transactions.
    SQLUSMALLINT capable = SQL_TC_NONE;
    if (!ok(SQLGetInfo(dbc, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr)))
        return std::unexpected(err(SQL_HANDLE_DBC, dbc, "SQLGetInfo"));
    if (capable == SQL_TC_NONE) return std::unexpected(DbError("the driver reports no transaction support"));
    return {};
}

// Frees the handle in every case, so dbc must not be used afterwards. The caller must be the last
// user of the connection.
void disconnect(SQLHDBC dbc) {
    if (!ok(SQLDisconnect(dbc))) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        // State 25000 means a transaction is still open, which makes SQLDisconnect refuse. Rolling
        // it back discards unfinished work and lets the second attempt go through. The message
        // text isn't needed, so no buffer is passed for it.
        if (ok(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, nullptr, 0, &len)) &&
            std::string_view(reinterpret_cast<char*>(state)) == "25000") {
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
            SQLDisconnect(dbc);
        }
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

}  // namespace

// ---- start-up, drivers, connection strings ----

void init_config_path(const std::string& root) {
    // A folder already set in the environment wins, and so does a file in the usual place; the
    // search below is for when both are absent.
    if (std::getenv("ODBCSYSINI")) return;
    // With an error_code, exists reports a path it can't look at as missing instead of throwing.
    std::error_code ec;
    if (fs::exists(root + "/etc/odbcinst.ini", ec)) return;
    // Homebrew's prefix on Linux, then where a driver manager built from
    // source keeps its files.
    for (const char* dir : {"/home/linuxbrew/.linuxbrew/etc", "/usr/local/etc"}) {
        std::string folder = root + dir;
        if (fs::exists(fs::path(folder) / "odbcinst.ini", ec)) {
            // Names the folder, not the file. It changes the environment of the process, so it has
            // to happen before the driver manager first looks for its settings.
            setenv("ODBCSYSINI", folder.c_str(), 1);
            return;
        }
    }
}

// Without an environment both lists come back empty. An error while listing ends that list and
// keeps the names found so far.
Installed installed() {
    Installed out;
    auto env = environment();
    if (!env) return out;
    SQLCHAR desc[1024], attr[4096];
    SQLSMALLINT dlen = 0, alen = 0;
    for (SQLUSMALLINT dir = SQL_FETCH_FIRST;; dir = SQL_FETCH_NEXT) {
        SQLRETURN rc = SQLDrivers(*env, dir, desc, sizeof desc, &dlen, attr, sizeof attr, &alen);
        if (!ok(rc)) break;
        out.drivers.push_back(strutil::lossy_utf8(reinterpret_cast<char*>(desc)));
    }
    // SQL_FETCH_FIRST starts a listing of user and system data sources together, and
    // SQL_FETCH_NEXT carries it on.
    for (SQLUSMALLINT dir = SQL_FETCH_FIRST;; dir = SQL_FETCH_NEXT) {
        SQLRETURN rc = SQLDataSources(*env, dir, desc, sizeof desc, &dlen, attr, sizeof attr, &alen);
        if (!ok(rc)) break;
        out.sources.push_back(strutil::lossy_utf8(reinterpret_cast<char*>(desc)));
    }
    return out;
}

std::string escape_value(std::string_view v) {
    // A value is read up to the next ';' unless braced, and drivers differ on
    // '{', '}', '=', '+' and surrounding blanks inside a bare value.
    bool brace = v.find_first_of(";{}=+") != std::string_view::npos ||
                 (!v.empty() && (is_space(v.front()) || is_space(v.back())));
    // An empty value stays bare too, since it has no character that would need braces.
    if (!brace) return std::string(v);
    std::string out = "{";
    // Inside braces a closing brace must be doubled, or the value would end there: a;b}c becomes
    // {a;b}}c}, which attributes() reads back as a;b}c.
    for (char c : v) {
        out += c;
        if (c == '}') out += '}';
    }
    out += '}';
    return out;
}

// Splits a connection string into its pairs, in order and with repeats. Each pair's span runs from
// begin to end, where end is the index of its ';' or the length of the text. UID=me;PWD={a;b}
// gives UID with the span 0 to 6 and the value me, then PWD with the span 7 to 16 and the value
// a;b.
std::vector<Attribute> attributes(std::string_view s) {
    std::vector<Attribute> out;
    std::size_t i = 0;
    // The last index allowed equals the size: text that ends in ';', or is empty, gets one more
    // pass, which finds an empty key, stores nothing and stops.
    while (i <= s.size()) {
        Attribute a;
        a.begin = i;
        std::size_t end = s.find_first_of("=;", i);
        a.key = trim_ws(s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
        std::size_t semi = std::string_view::npos;
        // A key with no '=' before its ';' is kept, with an empty value.
        if (end != std::string_view::npos && s[end] == ';') {
            semi = end;
        } else if (end != std::string_view::npos) {
            // Blanks are skipped just to see whether a brace follows. A bare value is taken from
            // right after the '=', blanks included.
            std::size_t j = end + 1;
            while (j < s.size() && is_space(s[j])) ++j;
            if (j < s.size() && s[j] == '{') {
                std::size_t k = j + 1;
                for (; k < s.size(); ++k) {
                    if (s[k] != '}') {
                        a.value += s[k];
                    } else if (k + 1 < s.size() && s[k + 1] == '}') {
                        // Two closing braces stand for one that belongs to the value; the extra
                        // step passes over the second.
                        a.value += '}';
                        ++k;
                    } else {
                        break;
                    }
                }
                if (k >= s.size()) {  // unclosed brace: the pair runs to the end
                    a.end = s.size();
                    if (!a.key.empty()) out.push_back(std::move(a));
                    return out;
                }
                // The search starts behind the closing brace, so a ';' inside the braces doesn't
                // split the pair. Text between the brace and the next ';' belongs to the span but
                // not to the value.
                semi = s.find(';', k + 1);
            } else {
                semi = s.find(';', end + 1);
                a.value = std::string(s.substr(end + 1, semi == std::string_view::npos ? std::string_view::npos : semi - end - 1));
            }
        }
        a.end = semi == std::string_view::npos ? s.size() : semi;
        if (!a.key.empty()) out.push_back(std::move(a));
        if (semi == std::string_view::npos) break;
        i = semi + 1;
    }
    return out;
}

std::vector<std::string> connection_keys(std::string_view s) {
    std::vector<std::string> keys;
    for (auto& a : attributes(s)) keys.emplace_back(a.key);
    return keys;
}

// Cuts every PWD or Password pair out of text, in any letter case, and returns the value, or none
// if there was no such key. DSN=x;PWD=p;UID=me becomes DSN=x;UID=me and yields p.
std::optional<std::string> take_password(std::string& text) {
    std::optional<std::string> found;
    auto pairs = attributes(text);
    // Back to front, so that earlier spans stay where they were; a driver
    // reads the first of repeated keys, so that one's value is kept.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        if (!strutil::iequals_ascii(it->key, "PWD") && !strutil::iequals_ascii(it->key, "Password")) continue;
        // Each match overwrites the one before, and the walk ends at the front, so the first
        // pair's value is what remains.
        found = std::move(it->value);
        std::size_t end = it->end < text.size() ? it->end + 1 : it->end;  // with its ';'
        text.erase(it->begin, end - it->begin);
    }
    return found;
}

// Adds the user and password fields to the connection string, unless it already has a key of that
// name, which then wins. DSN=x; with the user me and the password a;b becomes
// DSN=x;UID=me;PWD={a;b}.
std::string full_connection_string(const config::ConnectionConfig& c) {
    std::string base(trim_ws(c.odbc_connection_string));
    while (!base.empty() && base.back() == ';') base.pop_back();
    // The user name is trimmed but the password is not, because blanks at its ends may be part of
    // it.
    std::pair<std::string_view, std::string> pairs[] = {{"UID", std::string(trim_ws(c.user))}, {"PWD", c.password}};
    for (auto& [key, value] : pairs) {
        if (value.empty()) continue;
        if (!base.empty()) {
            bool present = false;
            // The keys are parsed again for each field, since the first one may have added to
            // base.
            for (auto& k : connection_keys(base)) present = present || strutil::iequals_ascii(k, key);
            if (present) continue;
            base += ';';
        }
        base += key;
        base += '=';
        base += escape_value(value);
    }
    return base;
}

// ---- errors ----

DbError err(short handle_type, Handle h, std::string_view function) {
    // Call it straight after the failing function and with the same handle: the next ODBC call on
    // that handle replaces its diagnostics. It reads the first record, and that record's state
    // also picks the error kind.
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    std::string msg(1024, '\0');
    SQLRETURN rc = SQLGetDiagRec(handle_type, h, 1, state, &native, reinterpret_cast<SQLCHAR*>(msg.data()),
                                 static_cast<SQLSMALLINT>(msg.size()), &len);
    // len leaves out the NUL, so 1023 characters just fit and 1024 don't. A message of 1500 is
    // asked for again with room for 1501; reading a record doesn't use it up.
    if (ok(rc) && len >= static_cast<SQLSMALLINT>(msg.size())) {
        msg.assign(static_cast<std::size_t>(len) + 1, '\0');
        rc = SQLGetDiagRec(handle_type, h, 1, state, &native, reinterpret_cast<SQLCHAR*>(msg.data()),
                           static_cast<SQLSMALLINT>(msg.size()), &len);
    }
    if (!ok(rc))
        return DbError("No Diagnostics available. The ODBC function call to " + std::string(function) +
                       " returned an error. Sadly neither the ODBC driver manager, nor the driver were polite enough to "
                       "leave a diagnostic record specifying what exactly went wrong.");
    msg.resize(std::strlen(msg.c_str()));
    std::string code(reinterpret_cast<char*>(state));
    return DbError("State: " + code + ", Native error: " + std::to_string(native) + ", Message: " + strutil::lossy_utf8(msg),
                   DbError::kind_of_sqlstate(code));
}

// Maps an ODBC type code to the kind stored beside a column. Cells are read as text whatever the
// kind.
ValueKind kind_of(int t) {
    switch (t) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: return ValueKind::Text;
    // The exact numeric types share one kind, whatever scale the column declares.
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_BIGINT:
    case SQL_TINYINT: return ValueKind::Integer;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: return ValueKind::Float;
    case SQL_BIT: return ValueKind::Boolean;
    // These are the date and time codes of ODBC 3, the version family that environment() asks for.
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: return ValueKind::DateTime;
    default: return ValueKind::Other;
    }
}

// ---- the session ----

Inner::~Inner() {
    // Runs when the last shared owner lets go, which also covers a connect_blocking that fails
    // after it has connected.
    if (conn) disconnect(conn);
}

// Holds the connection for this one statement; a list of statements takes it anew for each.
std::expected<Outcome, DbError> Inner::run(std::string_view sql, std::size_t fetch_limit) {
    return locked(*this, [&](Handle dbc) { return run_on(*this, dbc, sql, fetch_limit); });
}

void Inner::cancel() {
    // Holding the mutex during SQLCancel keeps RunningSlot from emptying the slot, and so the
    // statement from being freed, until the call returns. ODBC allows this call from another
    // thread while the statement runs.
    std::lock_guard lock(running_mutex);
    if (running) SQLCancel(running);
}

bool OdbcSession::is_closed() const {
    if (!inner) return true;
    // Doesn't wait: if the lock is taken, the connection is in use, and it is reported as open.
    std::unique_lock lock(inner->conn_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    if (inner->broken) return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    // A driver that can't answer leaves the connection counted as open.
    if (!ok(SQLGetConnectAttr(inner->conn, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr))) return false;
    return dead == SQL_CD_TRUE;
}

std::string OdbcSession::version_label() const { return (inner ? inner->dbms : std::string("ODBC")) + " (ODBC)"; }

// Opens the connection and sets up the session in a fixed order: server name, read-only mode,
// literal setting, then the init statements. A failure in a statement sent here gives up the whole
// connection.
std::expected<std::shared_ptr<Inner>, DbError> connect_blocking(const std::string& connection_string,
                                                                 const std::vector<std::string>& init,
                                                                 std::uint32_t login_timeout_secs, bool read_only) {
    auto env = environment();
    if (!env) return std::unexpected(env.error());
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!ok(SQLAllocHandle(SQL_HANDLE_DBC, *env, &dbc))) return std::unexpected(err(SQL_HANDLE_ENV, *env, "SQLAllocHandle"));
    // Has to be set before connecting to have an effect. The result is ignored, so a driver
    // without this attribute can still connect.
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(login_timeout_secs)), 0);
    std::string text = connection_string;
    SQLSMALLINT out_len = 0;
    // With SQL_DRIVER_NOPROMPT a missing setting is an error and no dialog opens.
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLSMALLINT>(text.size()),
                                    nullptr, 0, &out_len, SQL_DRIVER_NOPROMPT);
    if (!ok(rc)) {
        DbError e = err(SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
        // Not connected yet, so the handle is freed directly and disconnect isn't needed.
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return std::unexpected(std::move(e));
    }
    auto in = std::make_shared<Inner>();
    in->conn = dbc;  // from here on the Inner disconnects it
    // The catalog at the start, kept so that left_catalog_blocking can tell later whether the
    // session has moved.
    in->catalog = connect_attr_text(dbc, SQL_ATTR_CURRENT_CATALOG);
    char name[512] = {};
    SQLSMALLINT len = 0;
    // This name chooses the dialect and the set-up statements below. The fallback ODBC matches
    // none of the known servers, so no such statement is sent for it.
    in->dbms = ok(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, &len)) && name[0]
                   ? strutil::lossy_utf8(std::string_view(name, std::strlen(name)))
                   : std::string("ODBC");
    if (read_only) {
        SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_MODE_READ_ONLY)),
                          0);
        // Drivers may take the mode and ignore it (psqlODBC, MariaDB's):
        // read it back, and else ask the server itself.
        SQLUINTEGER mode = SQL_MODE_READ_WRITE;
        // mode starts as read-write, so a driver that succeeds without filling it in isn't taken
        // at its word. When the driver does confirm the mode, read_only_sql stays empty and
        // nothing is repeated later.
        if (!ok(SQLGetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, &mode, 0, nullptr)) || mode != SQL_MODE_READ_ONLY)
            in->read_only_sql = read_only_statement(in->dbms);
        if (!in->read_only_sql.empty())
            if (auto r = exec_discard(dbc, in->read_only_sql); !r) return std::unexpected(std::move(r.error()));
    }
    in->literal_sql = literal_statement(in->dbms);
    if (!in->literal_sql.empty())
        if (auto r = exec_discard(dbc, in->literal_sql); !r) return std::unexpected(std::move(r.error()));
    // Runs last and in order, so these statements already meet the settings made above and may
    // build on one another.
    for (auto& sql : init) {
        if (auto r = exec_discard(dbc, sql); !r)
            return std::unexpected(DbError("Init SQL failed: " + r.error().message, DbErrorKind::Sql));
    }
    return in;
}

// Removes white space at both ends and then the semicolons at the end, so that " delete from t;; "
// becomes "delete from t".
std::string trimmed_statement(std::string_view s) {
    s = trim_ws(s);
    while (!s.empty() && s.back() == ';') s.remove_suffix(1);
    return std::string(s);
}

namespace {

// Looks for a part of the name in lower case, because the reported names may carry more words or
// other capitals.
bool mysql_family(std::string_view dbms) {
    std::string name = strutil::ascii_lower(dbms);
    return name.find("mysql") != std::string::npos || name.find("mariadb") != std::string::npos;
}

}  // namespace

// Gives the statement that makes a session of this server read-only, or an empty string for a
// server not listed, which callers take as nothing to send.
std::string read_only_statement(std::string_view dbms) {
    std::string name = strutil::ascii_lower(dbms);
    if (name.find("postgres") != std::string::npos) return "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY";
    if (mysql_family(dbms)) return "SET SESSION TRANSACTION READ ONLY";
    if (name.find("sqlite") != std::string::npos) return "PRAGMA query_only = 1";
    return {};
}

// With this setting on, PostgreSQL treats a backslash in an ordinary '...' literal as a plain
// character.
std::string literal_statement(std::string_view dbms) {
    if (strutil::ascii_lower(dbms).find("postgres") != std::string::npos) return "SET standard_conforming_strings = on";
    return {};
}

// The dialect stays Odbc for every server; the flag tells the splitter apart for the MySQL family.
Dialect dialect_for(std::string_view dbms) {
    Dialect d(Dialect::Odbc);
    d.mysql_server = mysql_family(dbms);
    return d;
}

std::expected<std::vector<Outcome>, DbError> run_statements_blocking(Inner& in, const std::vector<std::string>& stmts,
                                                                     std::size_t fetch_limit) {
    std::vector<Outcome> out;
    for (std::size_t i = 0; i < stmts.size(); ++i) {
        // Sent again before every statement, because an earlier one may have changed the session's
        // mode. It returns no rows, so the limit of 1 has no effect.
        if (!in.read_only_sql.empty())
            if (auto again = in.run(in.read_only_sql, 1); !again) return std::unexpected(std::move(again.error()));
        auto r = in.run(stmts[i], fetch_limit);
        if (!r) {
            // The number counts from 1 and is left out for a single statement. Outcomes gathered
            // before the failure are dropped.
            if (stmts.size() > 1) return std::unexpected(std::move(r.error()).prefixed("Statement " + std::to_string(i + 1) + ": "));
            return std::unexpected(std::move(r.error()));
        }
        out.push_back(std::move(*r));
    }
    return out;
}

// Makes one message for each count or set, such as "Statement 2: 3 rows affected". Each set
// replaces q.result, so the last one is what gets shown.
QueryOutcome to_outcome(std::vector<Outcome> outcomes, std::chrono::steady_clock::time_point start, Dialect dialect) {
    QueryOutcome q;
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
        std::string prefix = outcomes.size() == 1 ? "" : "Statement " + std::to_string(k + 1) + ": ";
        if (auto* a = std::get_if<Outcome::Affected>(&outcomes[k].value)) {
            if (!a->count) q.messages.push_back(prefix + "done");
            else if (*a->count == 1) q.messages.push_back(prefix + "1 row affected");
            else q.messages.push_back(prefix + std::to_string(*a->count) + " rows affected");
            continue;
        }
        for (auto& set : std::get<Outcome::Sets>(outcomes[k].value).sets) {
            std::size_t n = set.rows.size();
            q.messages.push_back(prefix + std::to_string(n) + " row" + (n == 1 ? "" : "s") +
                                 (set.more ? " (more not fetched)" : ""));
            ResultSet rs;
            // Sized from the columns, so it has to come before they are moved away in the next
            // statement; n above was likewise taken before the rows are moved.
            rs.edit.assign(set.columns.size(), EditEntry(std::string(kNotEditable)));
            rs.columns = std::move(set.columns);
            rs.kinds = std::move(set.kinds);
            rs.rows = std::move(set.rows);
            rs.more = set.more;
            rs.dialect = dialect;
            q.result = std::move(rs);
        }
    }
    // Measured from the caller's start, so waiting for a worker and for the connection counts as
    // well.
    q.elapsed = std::chrono::steady_clock::now() - start;
    return q;
}

// Runs the statements in a transaction and rolls it back, keeping what they returned. The first
// failure ends the list but not the clean-up.
std::expected<std::vector<Outcome>, DbError> dry_run_blocking(Inner& in, const std::vector<std::string>& stmts,
                                                              std::size_t fetch_limit) {
    auto begun = locked(in, [](Handle dbc) -> std::expected<void, DbError> {
        // Asked before anything runs: without transactions the statements would take effect for
        // good.
        auto supported = transactions_supported(dbc);
        if (supported) supported = set_autocommit(dbc, false);
        if (!supported) return std::unexpected(DbError(std::string(kNoTransactions) + supported.error().message));
        return {};
    });
    if (!begun) return std::unexpected(begun.error());
    std::vector<Outcome> out;
    std::optional<DbError> failed;
    for (auto& s : stmts) {
        auto r = in.run(trimmed_statement(s), fetch_limit);
        if (!r) {
            failed = std::move(r.error());
            break;
        }
        out.push_back(std::move(*r));
    }
    auto ended = locked(in, [](Handle dbc) -> std::expected<void, DbError> {
        // The rollback must come first, since turning autocommit on would commit the open work.
        // Its result is the one reported.
        auto rolled = end_tran(dbc, SQL_ROLLBACK);
        (void)set_autocommit(dbc, true);
        return rolled;
    });
    // A lock broken meanwhile rolled nothing back: say so before anything else.
    if (!ended && ended.error().message == kBroken) return std::unexpected(ended.error());
    // The statement's own error explains more than a failed rollback that may follow from it, so
    // it goes first.
    if (failed) return std::unexpected(std::move(*failed));
    if (!ended) return std::unexpected(ended.error());
    return out;
}

// Saves all the edits or none, under one hold of the connection. With check_one_row, an edit that
// changes no row or several rows counts as a failure.
std::expected<std::uint64_t, std::string> apply_updates_blocking(Inner& in, const gate::Writes& writes,
                                                                 bool check_one_row) {
    const std::vector<std::string>& stmts = writes.statements();
    return locked(in, [&](Handle dbc) -> std::expected<std::uint64_t, std::string> {
        // Sent while autocommit is still on, so it isn't part of the transaction and a later
        // rollback doesn't undo it.
        if (auto r = keep_literal_setting(in, dbc); !r) return std::unexpected(r.error().message);
        if (auto r = set_autocommit(dbc, false); !r) return std::unexpected(r.error().message);
        std::optional<std::string> failure;
        for (auto& s : stmts) {
            auto n = exec_discard(dbc, trimmed_statement(s));
            if (!n) {
                failure = n.error().message;
                break;
            }
            if (!check_one_row) continue;
            // A driver that can't tell how many rows changed can't prove
            // the edit hit exactly one.
            if (!*n) {
                failure = "The ODBC driver didn't report how many rows an edit changed, so no changes were saved: " + s;
                break;
            }
            if (**n != 1) {
                failure = not_one_row(**n, s);
                break;
            }
        }
        if (!failure)
            if (auto c = end_tran(dbc, SQL_COMMIT); !c) failure = c.error().message;
        // Also reached when the commit itself failed, so the transaction is ended before
        // autocommit comes back on.
        if (failure) (void)end_tran(dbc, SQL_ROLLBACK);
        (void)set_autocommit(dbc, true);
        if (failure) return std::unexpected(std::move(*failure));
        // The number of statements, not of rows: three edits give 3.
        return static_cast<std::uint64_t>(stmts.size());
    });
}

std::expected<bool, std::string> left_catalog_blocking(Inner& in) {
    return locked(in, [&](Handle dbc) -> std::expected<bool, std::string> {
        // If the driver can't name the catalog, both sides are empty and the answer is false.
        return connect_attr_text(dbc, SQL_ATTR_CURRENT_CATALOG) != in.catalog;
    });
}

// ---- async operations ----
// Closures are named locals before they are awaited on: g++ 12 corrupts a
// closure temporary with non-trivial captures inside a co_await expression.

asio::awaitable<std::expected<OdbcSession, DbError>> connect(config::ConnectionConfig c) {
    if (trim_ws(c.odbc_connection_string).empty())
        co_return std::unexpected(DbError("Enter a connection string or choose a data source"));
    std::string text = full_connection_string(c);
    // ODBC reads a login timeout of 0 as no limit, so 0 becomes 1. The upper bound keeps the cast
    // from wrapping a large number to a small one.
    auto timeout = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(c.connect_timeout_secs, 1, UINT32_MAX));
    std::vector<std::string> init;
    // The server's name isn't known before connecting, so the init script is split by the plain
    // ODBC rules.
    for (auto r : sql_lex::split(c.init_sql, Dialect::Odbc, true)) init.push_back(c.init_sql.substr(r.start, r.end - r.start));
    auto job = [text = std::move(text), init = std::move(init), timeout, read_only = c.read_only] {
        return connect_blocking(text, init, timeout, read_only);
    };
    auto r = co_await rt::blocking(std::move(job));
    // Two layers of failure: the outer one comes from running the job, the inner one from
    // connecting.
    if (!r) co_return std::unexpected(DbError(std::move(r.error())));
    if (!*r) co_return std::unexpected(std::move(r->error()));
    co_return OdbcSession{std::move(**r)};
}

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(OdbcSession s, gate::Text text, std::size_t fetch_limit) {
    // The split yields offsets, so the script has to stay unchanged until all the pieces have been
    // copied out.
    const std::string script = std::move(text).take();
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> stmts;
    // Split where the server behind the source ends a statement, as the gate read it.
    for (auto r : sql_lex::split(script, dialect_for(s.inner->dbms), true))
        stmts.push_back(script.substr(r.start, r.end - r.start));
    // The closure owns the statements, so they last as long as the job does.
    auto job = [stmts = std::move(stmts), fetch_limit](Inner& in) { return run_statements_blocking(in, stmts, fetch_limit); };
    auto r = co_await blocking(s.inner, std::move(job));
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return to_outcome(std::move(*r), start, dialect_for(s.inner->dbms));
}

asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(OdbcSession s, gate::Texts texts,
                                                                            std::size_t fetch_limit) {
    auto start = std::chrono::steady_clock::now();
    auto job = [stmts = gate::strings(std::move(texts)), fetch_limit](Inner& in) { return dry_run_blocking(in, stmts, fetch_limit); };
    auto r = co_await blocking(s.inner, std::move(job));
    if (!r) co_return std::unexpected(std::move(r.error()));
    std::vector<QueryOutcome> out;
    // Each statement is converted alone, so its messages carry no number. All share one start, so
    // each shows the time of the whole dry run.
    for (auto& o : *r) {
        std::vector<Outcome> one;
        one.push_back(std::move(o));
        out.push_back(to_outcome(std::move(one), start, dialect_for(s.inner->dbms)));
    }
    co_return out;
}

asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(OdbcSession s, gate::Writes writes,
                                                                         bool check_one_row) {
    auto job = [writes = std::move(writes), check_one_row](Inner& in) {
        return apply_updates_blocking(in, writes, check_one_row);
    };
    co_return co_await blocking(s.inner, std::move(job));
}

// Runs batches from next in a single transaction until it returns an empty optional. A failure, or
// a stop between batches, rolls back the earlier batches too.
asio::awaitable<std::expected<std::uint64_t, std::string>> apply_batches(OdbcSession s, gate::Writer,
                                                                         NextBatch next, Between between) {
    auto job = [next = std::move(next), between = std::move(between)](Inner& in) {
        return locked(in, [&](Handle dbc) -> std::expected<std::uint64_t, std::string> {
            if (auto r = keep_literal_setting(in, dbc); !r) return std::unexpected(r.error().message);
            if (auto r = set_autocommit(dbc, false); !r) return std::unexpected(r.error().message);
            std::optional<std::string> failure;
            std::uint64_t statements = 0, batches = 0;
            for (;;) {
                // Called on the job's thread with the connection held, so the time it takes to
                // make a batch also keeps other users of the session waiting.
                auto batch = next();
                if (!batch) {
                    failure = std::move(batch.error());
                    break;
                }
                if (!*batch) break;
                for (const auto& stmt : **batch) {
                    if (auto n = exec_discard(dbc, trimmed_statement(stmt)); !n) {
                        failure = n.error().message;
                        break;
                    }
                    ++statements;
                }
                // The break above leaves just the loop over one batch; this one leaves the loop
                // over all of them.
                if (failure) break;
                // Gets the number of finished batches, 1 after the first, and returns false to
                // stop. An empty function means no stops.
                if (between && !between(++batches)) {
                    failure = std::string(kStoppedBetween);
                    break;
                }
            }
            if (!failure)
                if (auto c = end_tran(dbc, SQL_COMMIT); !c) failure = c.error().message;
            if (failure) (void)end_tran(dbc, SQL_ROLLBACK);
            (void)set_autocommit(dbc, true);
            if (failure) return std::unexpected(std::move(*failure));
            return statements;
        });
    };
    co_return co_await blocking(s.inner, std::move(job));
}

asio::awaitable<std::expected<bool, std::string>> left_catalog(OdbcSession s) {
    auto job = [](Inner& in) { return left_catalog_blocking(in); };
    co_return co_await blocking(s.inner, std::move(job));
}

}  // namespace db::odbc
