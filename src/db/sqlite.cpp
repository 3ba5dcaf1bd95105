/*
 * Opens SQLite databases, runs SQL on them and reads their schema into the shared catalog records.
 * The work is done by blocking functions on a raw handle; the coroutines at the end pack their
 * arguments into a job and await it. Queries go through run_text_blocking, which hands statements
 * with columns to fetch, and fetch asks table_reads and source_tables which cells can be edited.
 * Writes run inside a transaction opened here, with NoTransactionControl keeping the statements
 * from ending it. Fenced sessions carry an authorizer that this guard has to call while active and
 * put back afterwards.
 */
#include "db/sqlite.h"
#include "strutil.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <system_error>
#include <variant>

#include "config.h"
#include "db/credentials.h"
#include "db/edit.h"
#include "db/run.h"
#include "db/sqlite_library.h"
#include "db/sqlite_with.h"
#include "sql_lex.h"

namespace fs = std::filesystem;

namespace db::sqlite {

namespace {

constexpr Dialect kDialect = Dialect::Sqlite;

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n\f\v");
    // Text made of white space alone gives an empty result; without this the end position below
    // would be npos as well.
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n\f\v");
    return std::string(s.substr(b, e - b + 1));
}

// Changes A to Z only and doesn't depend on the locale, so the bytes of UTF-8 names pass through
// untouched.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}


// Returns at least one piece: empty text gives one empty string, and "a, b" split at ", " gives
// "a" and "b". The separator must not be empty, or the loop would not move on.
std::vector<std::string> split(std::string_view text, std::string_view sep) {
    std::vector<std::string> out;
    while (true) {
        auto at = text.find(sep);
        out.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return out;
        text.remove_prefix(at + sep.size());
    }
}

std::string ident(std::string_view name) { return kDialect.quote_ident(name); }

// Owns a prepared statement for the length of a scope.
struct Stmt {
    sqlite3_stmt* p = nullptr;
    Stmt() = default;
    // A copy would finalize the same statement twice, so copying is ruled out.
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    // Finalizing a null pointer does nothing, so this also fits a statement that failed to
    // prepare.
    ~Stmt() { sqlite3_finalize(p); }
};

// A statement parameter: text, or an integer (flags compare as numbers).
using Arg = std::variant<std::string, std::int64_t>;

std::optional<std::string> text_at(sqlite3_stmt* st, int i) {
    // The type is asked before the text, because reading a column as text may convert it and the
    // type is undefined after that.
    if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    // The byte count is read after the text, so it is the length of the UTF-8 form just produced.
    // Taking the length from SQLite and not from a terminator keeps NUL bytes inside the value.
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
}

std::string text_or_empty(sqlite3_stmt* st, int i) { return text_at(st, i).value_or(std::string()); }

// Runs one statement with its parameters and calls f(stmt) for each row.
template <class F>
std::expected<void, DbError> each_row(sqlite3* db, const std::string& sql, const std::vector<Arg>& args, F f) {
    Stmt st;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st.p, nullptr);
    // On failure SQLite sets the statement to null, so the destructor has nothing to free.
    if (rc != SQLITE_OK) return std::unexpected(err(db, rc));
    if (!st.p) return std::unexpected(DbError("The query is empty"));
    // With numbered parameters the count is the largest index: a query that uses ?1 twice still
    // takes one argument. A mismatch is refused because SQLite would silently read an unbound
    // parameter as NULL.
    if (sqlite3_bind_parameter_count(st.p) != static_cast<int>(args.size()))
        return std::unexpected(DbError("The query takes " + std::to_string(sqlite3_bind_parameter_count(st.p)) +
                                       " parameter(s), not " + std::to_string(args.size())));
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Parameters are numbered from 1, the vector from 0.
        int n = static_cast<int>(i + 1);
        if (auto* s = std::get_if<std::string>(&args[i]))
            rc = sqlite3_bind_text64(st.p, n, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else rc = sqlite3_bind_int64(st.p, n, std::get<std::int64_t>(args[i]));
        if (rc != SQLITE_OK) return std::unexpected(err(db, rc));
    }
    while ((rc = sqlite3_step(st.p)) == SQLITE_ROW) f(st.p);
    // The loop also ends on an error in mid-result, after f has already seen some rows, so callers
    // have to discard what they gathered when this fails.
    if (rc != SQLITE_DONE) return std::unexpected(err(db, rc));
    return {};
}

// First column of every row as text (NULL as empty text).
std::expected<std::vector<std::string>, DbError> strings(sqlite3* db, const std::string& sql,
                                                         const std::vector<Arg>& args) {
    std::vector<std::string> out;
    // NULL and empty text look the same in this list; queries that need the difference use
    // each_row with text_at.
    auto r = each_row(db, sql, args, [&](sqlite3_stmt* st) { out.push_back(text_or_empty(st, 0)); });
    if (!r) return std::unexpected(r.error());
    return out;
}

// Runs a text of one or more statements, results discarded.
std::expected<void, DbError> exec(sqlite3* db, const std::string& sql) {
    // SQLite stops at the first statement that fails. Those before it have taken effect, and
    // undoing them is up to the transaction the caller has open.
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(err(db, rc));
    return {};
}

std::expected<void, std::string> exec_text(sqlite3* db, const std::string& sql) {
    auto r = exec(db, sql);
    if (!r) return std::unexpected(r.error().message);
    return {};
}

std::string home_dir() {
    const char* h = std::getenv("HOME");
    return h && *h ? h : "";
}

}  // namespace

// ---- handles ----

void Interrupt::interrupt() {
    // Held during the call so that the connection can't close in between. Conn's destructor takes
    // the same mutex to clear conn, and a cancel that arrives later finds null and does nothing.
    std::lock_guard lock(mutex);
    if (conn) sqlite3_interrupt(conn);
}

Conn::~Conn() {
    // An Interrupt can outlive its connection, because LiteSession keeps its own shared pointer to
    // it. Clearing it has to come before the close. An open that failed early has no Interrupt
    // yet.
    if (interrupt) {
        std::lock_guard lock(interrupt->mutex);
        interrupt->conn = nullptr;
    }
    // With close_v2 a handle that still has unfinished statements is released once the last of
    // them is finalized.
    if (handle) sqlite3_close_v2(handle);
}

bool LiteSession::usable() const {
    if (!conn) return false;
    // try_to_lock returns at once, so asking doesn't wait behind a running query.
    std::unique_lock lock(conn->mutex, std::try_to_lock);
    // A busy connection is in use, so it is usable; the flag is only ever set
    // under the mutex, and a stale read here just delays the drop by one get.
    if (!lock.owns_lock()) return true;
    return !conn->unusable;
}

// ---- errors ----

DbError err(int code, std::string_view message) {
    std::string text = message.empty()
                           ? "Error code " + std::to_string(code) + ": " + sqlite3_errstr(code)
                           : std::string(message);
    // The low byte is the primary code and the higher bits add detail: SQLITE_IOERR_READ is 266,
    // which is 10 + 256, and masks to SQLITE_IOERR. Masking lets one case cover the extended forms
    // of its code.
    switch (code & 0xff) {
    case SQLITE_INTERRUPT: return DbError::cancelled("Cancelled (" + text + ")");
    // Only the fence of a read-only or model session denies anything.
    case SQLITE_AUTH:
        return DbError::sql(text + " (this session reaches only its own database: ATTACH, DETACH, VACUUM, "
                                   "load_extension(), fts3_tokenizer() and pragmas that change the schema's "
                                   "handling are refused)");
    // A file that can't be opened and one that isn't a database are reported as a lost connection,
    // not as a mistake in the SQL.
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB: return DbError(std::move(text), DbErrorKind::ConnectionLost);
    default: return DbError::sql(std::move(text));
    }
}

DbError err(sqlite3* db, int rc) {
    // sqlite3_open_v2 leaves a null handle when it can't allocate one, so there is no connection
    // to ask for a message.
    if (!db) return err(rc, "");
    int code = sqlite3_extended_errcode(db);
    // The connection's code is the extended form of rc unless something ran
    // in between; rc is the truth then.
    if ((code & 0xff) != (rc & 0xff)) code = rc;
    // The message belongs to the connection's latest call, so this has to run before another call
    // on the same handle replaces it.
    const char* m = sqlite3_errmsg(db);
    return err(code, m ? m : "");
}

// ---- connecting ----

std::string expand(std::string_view path) {
    // Handles "~/" at the start and nothing else: "~name/x" stays as it is, and so does the whole
    // path when HOME is unset or empty.
    if (path.size() >= 2 && path.starts_with("~/")) {
        std::string home = home_dir();
        if (!home.empty()) return (fs::path(home) / path.substr(2)).string();
    }
    return std::string(path);
}

namespace {

// A fenced session (read-only, or one a model drives) reaches no file but
// its own: ATTACH would open (or create) another one, and VACUUM INTO
// writes through an ATTACH of its own. fts3_tokenizer() answers with a
// tokenizer's address in the process's memory, and with two arguments
// installs one from an address; load_extension() runs a library's code.
// The pragmas named here would let the schema write itself, or trust it.
int fence_authorizer(void*, int action, const char* a1, const char* a2, const char*, const char*) {
    auto is = [](const char* name, std::initializer_list<const char*> names) {
        return name && std::any_of(names.begin(), names.end(), [&](const char* n) { return sqlite3_stricmp(name, n) == 0; });
    };
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
    if (action == SQLITE_FUNCTION && is(a2, {"fts3_tokenizer", "load_extension"})) return SQLITE_DENY;
    // a2 is the value given: reading the pragma stays allowed.
    if (action == SQLITE_PRAGMA && a2 &&
        is(a1, {"writable_schema", "schema_version", "trusted_schema", "temp_store_directory", "data_store_directory"}))
        return SQLITE_DENY;
    return SQLITE_OK;
}

// The session's own settings tell a fenced one: read-only, or no database
// may be attached to it.
bool fenced(sqlite3* db) {
    // A limit of -1 reads the setting without changing it. open_blocking sets the attach limit to
    // 0 on the sessions it fences, which is what this recognizes.
    return sqlite3_db_readonly(db, "main") == 1 || sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, -1) == 0;
}

}  // namespace

// Read-only wins over create-if-missing. The URI flag lets a path that starts with "file:" carry
// parameters. NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use
// one connection at the same time.
int open_flags(const config::ConnectionConfig& c) {
    if (c.read_only) return SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (c.create_if_missing)
        return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    return SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
}

// The order of the steps matters: the fence goes up before the init SQL, so that text is held to
// the same refusals, and query_only comes after it. Each failure returns before a session exists,
// and conn closes the handle on the way out.
std::expected<LiteSession, std::string> open_blocking(const std::string& path, int flags, std::uint64_t busy_timeout_ms,
                                                      const std::string& init_sql, bool fence) {
    // c_str() would end at the NUL and open a file with a shorter name than the one asked for.
    if (path.find('\0') != std::string::npos)
        return std::unexpected("Cannot open " + path + ": the path holds a NUL character");
    // The connection closes with `conn` on every failure below.
    if (auto why = db::sqlite::library_error()) return std::unexpected("Cannot open " + path + ": " + *why);
    auto conn = std::make_shared<Conn>();
    // SQLite usually hands back a handle even when opening fails, and that handle still has to be
    // closed. Storing it in conn at once leaves this to the destructor and lets err() read its
    // message.
    int rc = sqlite3_open_v2(path.c_str(), &conn->handle, flags, nullptr);
    sqlite3* db = conn->handle;
    if (rc != SQLITE_OK) return std::unexpected("Cannot open " + path + ": " + err(db, rc).message);
    // Makes later calls return the detailed codes; err() masks them when it sorts failures into
    // kinds.
    sqlite3_extended_result_codes(db, 1);

    // SQLite takes an int, so a larger setting is capped at INT_MAX. Without the cap it could turn
    // negative, which means no waiting at all.
    int ms = static_cast<int>(std::min<std::uint64_t>(busy_timeout_ms, INT_MAX));
    if (rc = sqlite3_busy_timeout(db, ms); rc != SQLITE_OK) return std::unexpected(err(db, rc).message);

    // The file is outside input: its schema must not be able to corrupt the
    // database through writable_schema and the like, nor run functions with
    // side effects from views and triggers.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, static_cast<int*>(nullptr));
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, static_cast<int*>(nullptr));
    // A read-only session is fenced whether or not the caller asked for it.
    if (flags & SQLITE_OPEN_READONLY) fence = true;
    if (fence) {
        // SQLite's own switches first; the authorizer names what they leave.
        sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, static_cast<int*>(nullptr));
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, static_cast<int*>(nullptr));
        sqlite3_set_authorizer(db, fence_authorizer, nullptr);
    }

    // Init SQL of white space alone is skipped. It may hold several statements, and the first
    // failure gives up the whole connection.
    if (!trim(init_sql).empty()) {
        if (auto r = exec(db, init_sql); !r) return std::unexpected("Init SQL failed: " + r.error().message);
    }
    // The temporary schema stays writable under a read-only open.
    if (flags & SQLITE_OPEN_READONLY)
        if (auto r = exec(db, "PRAGMA query_only = 1"); !r) return std::unexpected(r.error().message);
    // Created last, so the init SQL can't be cancelled through it. The connection and the session
    // share the one object.
    conn->interrupt = std::make_shared<Interrupt>(db);
    LiteSession s;
    s.interrupt = conn->interrupt;
    s.conn = std::move(conn);
    return s;
}

// ---- values ----

namespace {

// Valid UTF-8 goes in unchanged, and other bytes go through lossy_utf8 so that the output stays
// readable as text.
void append_text(std::string& out, const unsigned char* p, std::size_t n) {
    auto s = std::string_view(reinterpret_cast<const char*>(p), n);
    // Most text is ASCII: check that first, it is cheap.
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }) ||
        credentials::valid_utf8(s))
        out.append(s);
    else out.append(credentials::lossy_utf8(s));
}

void append_real(std::string& out, double v) {
    // Fixed notation writes out every zero, so the largest and smallest doubles need more than 300
    // characters.
    char buf[400];
    // Whole numbers below 1e15 get one decimal, so 3 stored as a real shows as "3.0" and can be
    // told from the integer 3. Infinity fails the first test and comes out below as "inf".
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) {
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
        out.append(buf, r.ptr);
        return;
    }
    // Shortest text that reads back as the same number, never an exponent.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

void append_blob(std::string& out, const unsigned char* p, std::size_t n) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "x'";
    // The first 64 bytes are shown as 128 hex digits. With 65 bytes or more an ellipsis follows
    // the closing quote, so a shortened value is not a valid literal. An empty blob gives x''.
    std::size_t shown = std::min<std::size_t>(n, 64);
    for (std::size_t i = 0; i < shown; ++i) {
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 15];
    }
    out += '\'';
    if (n > 64) out += "\u2026";
}

// Appends to out without clearing it, so fetch can write straight into its row storage. The caller
// has already dealt with NULL.
void append_value(std::string& out, sqlite3_value* v, int type) {
    switch (type) {
    case SQLITE_INTEGER: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(sqlite3_value_int64(v)));
        out.append(buf, r.ptr);
        break;
    }
    case SQLITE_FLOAT: append_real(out, sqlite3_value_double(v)); break;
    case SQLITE_BLOB: {
        // The pointer is fetched before the size, here and for text below, because fetching it may
        // convert the value and change its length.
        auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(v));
        append_blob(out, p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
        break;
    }
    default: {
        const unsigned char* p = sqlite3_value_text(v);
        append_text(out, p, p ? static_cast<std::size_t>(sqlite3_value_bytes(v)) : 0);
        break;
    }
    }
}

}  // namespace

// Returns false for NULL and leaves out untouched, so the caller can tell NULL from an empty
// string.
bool append_cell(std::string& out, sqlite3_value* v) {
    int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) return false;
    append_value(out, v, type);
    return true;
}

std::optional<std::string> cell(sqlite3_value* v) {
    std::string out;
    if (!append_cell(out, v)) return std::nullopt;
    return out;
}

// Looks for parts of the declared type, so "VARCHAR(20)" is Text and "TINYINT(1)" is Integer. The
// first match wins, which makes the order of the tests part of the rule. No match gives no kind,
// and fetch then goes by the values it saw.
std::optional<ValueKind> kind_of_decl(std::string_view declared) {
    std::string t = strutil::ascii_upper(declared);
    auto has = [&](std::string_view part) { return t.find(part) != std::string::npos; };
    if (has("BOOL")) return ValueKind::Boolean;
    if (has("DATE") || has("TIME")) return ValueKind::DateTime;
    if (has("INT")) return ValueKind::Integer;
    if (has("REAL") || has("FLOA") || has("DOUB")) return ValueKind::Float;
    // NUMERIC and DECIMAL columns get the Integer kind, although their values may have decimals.
    if (has("NUM") || has("DEC")) return ValueKind::Integer;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return ValueKind::Text;
    return std::nullopt;
}

// ---- scripts ----

namespace {

// SQLite gives each value its own type, so this is asked per cell. NULL says nothing about the
// column and gives no kind.
std::optional<ValueKind> observed(int type) {
    switch (type) {
    case SQLITE_INTEGER: return ValueKind::Integer;
    case SQLITE_FLOAT: return ValueKind::Float;
    case SQLITE_TEXT: return ValueKind::Text;
    case SQLITE_BLOB: return ValueKind::Other;
    default: return std::nullopt;
    }
}

// Reads the rows of a statement with result columns, up to the limit, and
// decides every column's kind and edit entry.
std::expected<ResultSet, DbError> fetch(sqlite3* db, sqlite3_stmt* st, std::size_t limit, std::size_t& fetched) {
    int ncol = sqlite3_column_count(st);
    auto width = static_cast<std::size_t>(ncol);
    ResultSet rs;
    rs.dialect = Dialect::Sqlite;
    for (int i = 0; i < ncol; ++i) {
        const char* name = sqlite3_column_name(st, i);
        rs.columns.emplace_back(name ? name : "");
    }
    std::vector<std::optional<ValueKind>> seen(width);
    // Remembers the columns in which a blob turned up. One such value is enough for source_tables
    // to refuse edits to the column.
    std::vector<bool> binary(width, false);
    rs.rows.set_width(width);
    fetched = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // One row beyond the limit is stepped to, but not stored, to learn whether more exist.
        // With a limit of 2, a third row sets more, while a result of exactly two rows ends with
        // SQLITE_DONE and leaves it unset.
        if (fetched >= limit) {
            rs.more = true;
            break;
        }
        rs.rows.begin_row();
        std::string& arena = rs.rows.arena();  // begin_row may have started a new chunk
        for (int i = 0; i < ncol; ++i) {
            sqlite3_value* v = sqlite3_column_value(st, i);
            int type = sqlite3_value_type(v);
            if (type == SQLITE_NULL) {
                rs.rows.end_cell(true);
                continue;
            }
            // The first value that isn't NULL decides, and later values of another type don't
            // change it.
            if (!seen[i]) seen[i] = observed(type);
            if (type == SQLITE_BLOB) binary[i] = true;
            append_value(arena, v, type);
            rs.rows.end_cell(false);
        }
        ++fetched;
    }
    // SQLITE_ROW is accepted too, because that is the code left over when the limit ended the
    // loop.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return std::unexpected(err(db, rc));
    rs.rows.shrink_to_fit();

    std::vector<std::optional<Origin>> origins(width);
    for (int i = 0; i < ncol; ++i) {
        std::optional<ValueKind> declared;
        if (const char* d = sqlite3_column_decltype(st, i)) declared = kind_of_decl(d);
        // The declared type comes first, then the first value seen. A computed column over no
        // rows, or over NULLs alone, has neither and gets Other.
        rs.kinds.push_back(declared.value_or(seen[i].value_or(ValueKind::Other)));
        const char* database = sqlite3_column_database_name(st, i);
        const char* table = sqlite3_column_table_name(st, i);
        const char* column = sqlite3_column_origin_name(st, i);
        // SQLite names an origin for plain column references and gives null for expressions, so a
        // computed column stays without one and can't be edited.
        if (database && table && column) origins[i] = Origin{database, table, column};
    }
    // The text of this one statement, not of the whole script, so reads made by its neighbours
    // don't count.
    const char* sql = sqlite3_sql(st);
    auto reads = table_reads(db, sql ? sql : "");
    auto sources = source_tables(db, origins, binary, reads);
    if (!sources) return std::unexpected(sources.error());
    rs.key_positions = std::move(sources->keys);
    rs.edit = std::move(sources->edit);
    // Runs last because it needs both the kinds and the edit entries.
    edit::refuse_inexact_keys(Dialect::Sqlite, rs.kinds, rs.edit);
    return rs;
}

}  // namespace

namespace {

// Runs the statements one by one, each adding a message. The first failure ends the script and
// drops the messages so far, but what earlier statements changed stays unless the caller has a
// transaction open and rolls it back.
std::expected<QueryOutcome, DbError> run_text_blocking(sqlite3* db, std::string_view script, std::size_t row_limit) {
    auto start = std::chrono::steady_clock::now();
    QueryOutcome out;
    // SQLite reads at most the given length; a NUL byte ends the script.
    const char* pos = script.data();
    const char* end = pos + script.size();
    while (pos < end) {
        Stmt st;
        const char* tail = nullptr;
        // The length parameter is an int, so a longer rest is offered in part.
        auto n = static_cast<int>(std::min<std::ptrdiff_t>(end - pos, INT_MAX));
        int rc = sqlite3_prepare_v2(db, pos, n, &st.p, &tail);
        if (rc != SQLITE_OK) return std::unexpected(err(db, rc));
        // SQLite stops at a NUL byte and reports an end that hasn't moved. Without this check the
        // loop would go round on the same spot forever.
        if (!tail || tail <= pos) break;
        pos = tail;
        if (!st.p) continue;  // white space, comments or a lone semicolon

        // Statements such as INSERT without RETURNING have no result columns. With RETURNING they
        // do, and go through fetch like a SELECT.
        if (sqlite3_column_count(st.p) == 0) {
            // Triggers and foreign-key actions count too: the connection's total.
            auto before = sqlite3_total_changes64(db);
            while ((rc = sqlite3_step(st.p)) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE) return std::unexpected(err(db, rc));
            // The total only grows, so the difference is this statement's share. A CREATE TABLE
            // reports 0.
            out.messages.push_back(std::to_string(sqlite3_total_changes64(db) - before) + " row(s) affected");
            continue;
        }
        std::size_t fetched = 0;
        auto rs = fetch(db, st.p, row_limit, fetched);
        if (!rs) return std::unexpected(rs.error());
        if (rs->more)
            out.messages.push_back("Fetch stopped after " + std::to_string(row_limit) +
                                   " rows (raise the limit in connection settings)");
        else out.messages.push_back(std::to_string(fetched) + " row(s) fetched");
        // A later result replaces an earlier one: a script with two SELECTs shows the rows of the
        // second and the messages of both.
        out.result = std::move(*rs);
    }
    out.elapsed = std::chrono::steady_clock::now() - start;
    return out;
}

}  // namespace

std::expected<QueryOutcome, DbError> run_script_blocking(sqlite3* db, const gate::Text& script, std::size_t row_limit) {
    return run_text_blocking(db, script.str(), row_limit);
}

// ---- editable results ----

std::optional<std::string> view_sql(sqlite3* db, const std::vector<std::string>& parts) {
    std::vector<std::string> databases;
    if (parts.size() == 1) {
        // Repeats SQLite's lookup order for a bare name: the comparison gives 0 for temp and 1 for
        // the others, so temp comes first, then main and the attached databases by number.
        auto names = strings(db, "select name from pragma_database_list order by name <> 'temp', seq", {});
        if (!names) return std::nullopt;
        databases = std::move(*names);
    } else if (parts.size() == 2) {
        databases.push_back(parts[0]);
    } else {
        // A name with three or more parts can't be a SQLite object.
        return std::nullopt;
    }
    for (const auto& d : databases) {
        std::optional<std::string> found;
        auto r = each_row(db,
                          "select sql from " + ident(d) +
                              ".sqlite_schema where type = 'view' and name = ?1 collate nocase",
                          {parts.back()}, [&](sqlite3_stmt* st) {
                              if (!found) found = text_or_empty(st, 0);
                          });
        // A database that can't be read is passed over, not reported. The cost is that the name is
        // then treated as a table.
        if (r && found) return found;
    }
    return std::nullopt;
}

std::vector<std::vector<std::string>> table_reads(sqlite3* db, std::string_view sql) {
    // Views nest; the depth bound stops a chain that never ends.
    constexpr int kMaxDepth = 16;
    struct Work {
        std::string text;
        int depth = 0;
    };
    // A work list in place of recursion: each text gives the names it reads, and a name that is a
    // view puts the view's own text back on the list. If view v reads t twice, a query on v yields
    // t twice, which is how source_tables learns that a row of t is not pinned down.
    std::vector<Work> work{{std::string(sql), 0}};
    std::vector<std::vector<std::string>> out;
    while (!work.empty()) {
        Work w = std::move(work.back());
        work.pop_back();
        auto reads = edit::table_reads(w.text, Dialect::Sqlite);
        // At the bound the names are passed on as they stand, views included, without another
        // lookup.
        if (w.depth >= kMaxDepth) {
            std::move(reads.begin(), reads.end(), std::back_inserter(out));
            continue;
        }
        for (auto& r : reads) {
            if (auto v = view_sql(db, r)) work.push_back({std::move(*v), w.depth + 1});
            else out.push_back(std::move(r));
        }
    }
    return out;
}

std::expected<SourceColumns, DbError> source_tables(sqlite3* db, const std::vector<std::optional<Origin>>& origins,
                                                    const std::vector<bool>& binary,
                                                    const std::vector<std::vector<std::string>>& reads) {
    // Decides for each result column whether it can be edited, and if not, why. Each column starts
    // with a refusal, which is replaced by a sharper reason or, once its table passes the checks,
    // by an edit target. A failed key query is the one case that fails the whole call.
    const std::size_t n = origins.size();
    SourceColumns out;
    out.keys.assign(n, std::nullopt);
    out.edit.reserve(n);
    for (const auto& o : origins)
        out.edit.emplace_back(std::string(o ? "its table's primary key isn't in the result"
                                            : "it's computed, not a table column"));

    // The distinct tables in the order their columns first appear. That order feeds the key
    // positions below.
    std::vector<std::pair<std::string, std::string>> tables;
    for (const auto& o : origins)
        if (o && std::find(tables.begin(), tables.end(), std::pair(o->database, o->table)) == tables.end())
            tables.emplace_back(o->database, o->table);

    auto of_table = [&](std::size_t col, const std::pair<std::string, std::string>& t) {
        return origins[col] && origins[col]->database == t.first && origins[col]->table == t.second;
    };
    // Gives the same refusal to the columns of one table and leaves the other tables alone, so a
    // join can be partly editable.
    auto set_reason = [&](const std::pair<std::string, std::string>& t, std::string_view reason) {
        for (std::size_t c = 0; c < n; ++c)
            if (of_table(c, t)) out.edit[c] = std::string(reason);
    };

    for (std::size_t i = 0; i < tables.size(); ++i) {
        const auto& t = tables[i];
        // Each table gets its own block of 1000 positions: the second key column of the second
        // table is 1000 * 1 + 1 = 1001.
        auto base = static_cast<std::uint32_t>(1000 * i);
        auto pk = strings(db, "select name from pragma_table_info(?1, ?2) where pk > 0 order by pk",
                          {t.second, t.first});
        if (!pk) return std::unexpected(pk.error());
        if (pk->empty()) {
            set_reason(t, "its table has no primary key");
            continue;
        }

        std::vector<std::size_t> at;
        for (const auto& key : *pk) {
            // Takes the first result column that shows this key column; a second copy of it in the
            // select list isn't needed.
            for (std::size_t c = 0; c < n; ++c)
                if (of_table(c, t) && credentials::iequals_ascii(origins[c]->column, key)) {
                    at.push_back(c);
                    break;
                }
        }
        // With part of a key missing a row can't be identified, so the columns keep the refusal
        // they started with.
        if (at.size() != pk->size()) continue;
        // Set before the checks on reads, so key columns are marked as such even when the table
        // turns out not to be editable.
        for (std::size_t k = 0; k < at.size(); ++k) out.keys[at[k]] = base + static_cast<std::uint32_t>(k);

        // Counts how often the query reads this table, views unfolded. A name without a database
        // counts whichever database the table is in, which can refuse an edit but not wrongly
        // allow one. Qualified names have to match in both parts.
        auto matches = std::count_if(reads.begin(), reads.end(), [&](const std::vector<std::string>& r) {
            if (r.empty() || !credentials::iequals_ascii(r.back(), t.second)) return false;
            return r.size() == 1 || credentials::iequals_ascii(r[r.size() - 2], t.first);
        });
        if (matches == 0) {
            set_reason(t, "its table couldn't be found in the query");
            continue;
        }
        // In a self-join one result row can show two rows of the same table, and the column
        // origins don't tell which of them a cell belongs to.
        if (matches > 1) {
            set_reason(t, "the query reads its table more than once");
            continue;
        }
        // Pairs each quoted key column with the result column that holds its value, so an edit can
        // find its row from the displayed data.
        std::vector<std::pair<std::string, std::size_t>> key;
        for (std::size_t k = 0; k < at.size(); ++k) key.emplace_back(ident((*pk)[k]), at[k]);
        std::string table = ident(t.first) + "." + ident(t.second);
        for (std::size_t c = 0; c < n; ++c) {
            if (!of_table(c, t)) continue;
            // Checked last, and per column: a blob column is refused while its neighbours in the
            // same table stay editable.
            if (binary[c]) out.edit[c] = std::string("binary values can't be edited here");
            else out.edit[c] = std::make_shared<const EditTarget>(EditTarget{table, ident(origins[c]->column), key});
        }
    }
    return out;
}

// ---- transactions, edits, facts ----

namespace {

// While alive, statements that begin or end a transaction fail to prepare:
// inside our own transaction a COMMIT would make work permanent that the
// caller is then told failed, and a ROLLBACK would undo work it is told
// succeeded. Savepoints nest inside the transaction and stay allowed.
class NoTransactionControl {
public:
    // A fenced session's own authorizer goes on underneath, and comes back
    // afterwards: it is the session's fence, not this guard's to drop.
    explicit NoTransactionControl(sqlite3* db) : db_(db) {
        // Has to be read before the next line, since a connection holds one authorizer and setting
        // this one replaces the session's fence.
        state_.fenced = fenced(db_);
        // SQLite keeps the pointer to state_, so the guard must stay in place until lift() has
        // run.
        sqlite3_set_authorizer(db_, &deny, &state_);
    }
    ~NoTransactionControl() { lift(); }
    // Has to come before the code's own ROLLBACK, which deny would refuse like any other. A second
    // call does nothing, so the destructor can follow an early lift.
    void lift() {
        if (db_) sqlite3_set_authorizer(db_, state_.fenced ? fence_authorizer : nullptr, nullptr);
        db_ = nullptr;
    }
    // The failure text for a statement that failed while this was alive.
    std::string message(const DbError& e) const {
        // Once a transaction statement has been refused, the plain explanation takes the place of
        // SQLite's authorization error.
        if (!state_.refused) return e.message;
        return "These statements already run in one transaction, so none of them may begin, commit or roll back one";
    }

private:
    struct State {
        bool refused = false;
        bool fenced = false;
    };
    static int deny(void* p, int action, const char* a, const char* b, const char* c, const char* d) {
        auto* st = static_cast<State*>(p);
        // BEGIN, COMMIT and ROLLBACK share one action code, while savepoints have their own and
        // pass. On a fenced session the other actions still go through the fence, so the guard
        // adds to it and doesn't loosen it.
        if (action != SQLITE_TRANSACTION) return st->fenced ? fence_authorizer(nullptr, action, a, b, c, d) : SQLITE_OK;
        st->refused = true;
        return SQLITE_DENY;
    }
    sqlite3* db_;
    State state_;
};

constexpr std::string_view kAbandoned = rt::kAbandonedText;

// A null flag means that the caller offers no way to stop.
bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

// A failed or busy COMMIT leaves SQLite's transaction open: roll it back so
// the session is never left inside it.
std::expected<void, std::string> commit(sqlite3* db) {
    // The error is taken from the COMMIT. The result of the ROLLBACK is ignored, so it can't hide
    // why the commit failed.
    if (auto r = exec(db, "COMMIT"); !r) {
        (void)exec(db, "ROLLBACK");
        return std::unexpected(r.error().message);
    }
    return {};
}

}  // namespace

namespace {

// The statements in one transaction; `before_commit`, when given, may still
// refuse the work, which is then rolled back.
std::expected<void, std::string> transaction_blocking(
    sqlite3* db, const std::vector<std::string>& stmts, std::atomic<std::uint64_t>* progress,
    const std::atomic<bool>* stop, const std::function<std::expected<void, std::string>()>& before_commit,
    const Between& between = {}) {
    // Checked before BEGIN, so work abandoned early leaves nothing to roll back.
    if (stopped(stop)) return std::unexpected(std::string(kAbandoned));
    if (auto r = exec_text(db, "BEGIN"); !r) return r;
    {
        NoTransactionControl guard(db);
        std::uint64_t done = 0;
        for (const auto& s : stmts) {
            std::expected<void, DbError> r =
                stopped(stop) ? std::unexpected(DbError(std::string(kAbandoned))) : exec(db, s);
            if (!r) {
                // The text is built while the refusal is still recorded. Then the guard is lifted,
                // because the ROLLBACK below would be denied under it.
                std::string text = guard.message(r.error());
                guard.lift();
                (void)exec(db, "ROLLBACK");
                return std::unexpected(std::move(text));
            }
            // Counts statements that have run, not work that has been kept: a later failure rolls
            // them back without taking the count down.
            if (progress) progress->fetch_add(1);
            // The hook gets the number of statements done so far, starting at 1, and returning
            // false undoes the whole transaction.
            if (between && !between(++done)) {
                guard.lift();
                (void)exec(db, "ROLLBACK");
                return std::unexpected(std::string(kStoppedBetween));
            }
        }
    }
    // By now the guard is gone and the transaction is still open, so the check sees the finished
    // work and can still have it undone.
    if (before_commit)
        if (auto r = before_commit(); !r) {
            (void)exec(db, "ROLLBACK");
            return r;
        }
    return commit(db);
}

// The first row of `table`, or of a table whose foreign key refers to it,
// that refers to a row that isn't there; a key that refers to columns that
// aren't a key any more fails the check with SQLite's own text.
std::expected<void, std::string> check_references(sqlite3* db, const std::string& schema, const std::string& table) {
    // Finds the tables in this schema with a foreign key to the table. The table itself is left
    // out by name, since it is added at the front below whether or not it refers to itself.
    auto children = strings(db,
                            "select distinct m.name from " + ident(schema) +
                                ".sqlite_schema m, pragma_foreign_key_list(m.name, ?2) f\n"
                                " where m.type = 'table' and f.\"table\" = ?1 collate nocase and m.name <> ?1",
                            {table, schema});
    if (!children) return std::unexpected(children.error().message);
    children->insert(children->begin(), table);
    for (const auto& t : *children) {
        std::optional<std::string> rowid, parent;
        std::int64_t fk = 0;
        bool bad = false;
        auto r = each_row(db, "select rowid, parent, fkid from pragma_foreign_key_check(?1, ?2) limit 1", {t, schema},
                          [&](sqlite3_stmt* st) {
                              bad = true;
                              // The rowid is NULL for a table declared WITHOUT ROWID; the message
                              // then says "a row of" in place of a row number.
                              rowid = text_at(st, 0);
                              parent = text_at(st, 1);
                              fk = sqlite3_column_int64(st, 2);
                          });
        if (!r) return std::unexpected(r.error().message);
        if (!bad) continue;
        // A foreign key over several columns has one row per column under the same id, so the
        // names are joined. If this lookup fails, the message shows "?" and the broken key is
        // still reported.
        auto from = strings(db, "select group_concat(\"from\", ', ') from pragma_foreign_key_list(?1, ?2) where id = ?3",
                            {t, schema, fk});
        const std::string columns = from && !from->empty() ? from->front() : "?";
        return std::unexpected("This change breaks a foreign key: " +
                               (rowid ? "row " + *rowid + " of " + t : "a row of " + t) + " refers to " +
                               parent.value_or("?") + " through (" + columns + "), and " + parent.value_or("?") +
                               " has no such row. Nothing was changed.");
    }
    return {};
}

}  // namespace

std::expected<void, std::string> run_in_transaction_blocking(sqlite3* db, const gate::Writes& writes,
                                                             std::atomic<std::uint64_t>* progress,
                                                             const std::atomic<bool>* stop, const Between& between) {
    return transaction_blocking(db, writes.statements(), progress, stop, {}, between);
}

std::expected<void, std::string> run_rebuild_blocking(sqlite3* db, const std::string& schema, const std::string& table,
                                                      const gate::Writes& writes,
                                                      const std::atomic<bool>* stop) {
    const std::vector<std::string>& stmts = writes.statements();
    // Both settings are read before anything is changed, so a failure here leaves the session as
    // it was.
    auto fk = strings(db, "PRAGMA foreign_keys", {});
    auto legacy = strings(db, "PRAGMA legacy_alter_table", {});
    if (!fk || !legacy) return std::unexpected((!fk ? fk.error() : legacy.error()).message);
    const bool enforced = !fk->empty() && fk->front() == "1";
    const bool legacy_on = !legacy->empty() && legacy->front() == "1";
    // Dropping the old table would otherwise delete its rows first, and with
    // them, through ON DELETE actions, rows of the tables that refer to it.
    // The setting can't change inside a transaction.
    if (enforced)
        if (auto r = exec_text(db, "PRAGMA foreign_keys = OFF"); !r) return r;
    std::function<std::expected<void, std::string>()> check;
    // With enforcement off for the rebuild, nothing would notice rows that lost their parent, so
    // they are looked for before the commit. A session that didn't enforce foreign keys isn't held
    // to them here either.
    if (enforced) check = [&] { return check_references(db, schema, table); };
    auto result = transaction_blocking(db, stmts, nullptr, stop, check);
    // Both settings are put back whether or not the transaction worked, and both attempts are made
    // before either result is looked at. The legacy setting is written back even if unchanged,
    // since the statements may have switched it.
    auto legacy_back = exec_text(db, legacy_on ? "PRAGMA legacy_alter_table = ON" : "PRAGMA legacy_alter_table = OFF");
    auto fk_back = enforced ? exec_text(db, "PRAGMA foreign_keys = ON") : std::expected<void, std::string>{};
    // The failure of the work itself is reported ahead of a failure to restore a setting.
    if (!result) return result;
    if (!fk_back) return fk_back;
    return legacy_back;
}

// Each statement has to change exactly one row. With none or several the transaction is rolled
// back, so an edit to a row that has since changed or gone can't half succeed.
std::expected<std::uint64_t, std::string> apply_updates_blocking(sqlite3* db, const gate::Writes& writes,
                                                                 const std::atomic<bool>* stop) {
    const std::vector<std::string>& stmts = writes.statements();
    if (stopped(stop)) return std::unexpected(std::string(kAbandoned));
    if (auto r = exec_text(db, "BEGIN"); !r) return std::unexpected(r.error());
    {
        NoTransactionControl guard(db);
        auto fail = [&](std::string text) -> std::expected<std::uint64_t, std::string> {
            // The guard has to go first, or the ROLLBACK would be refused.
            guard.lift();
            (void)exec(db, "ROLLBACK");
            return std::unexpected(std::move(text));
        };
        for (const auto& s : stmts) {
            // Looked at before each statement, so stopping takes effect between statements and
            // undoes those already run.
            if (stopped(stop)) return fail(std::string(kAbandoned));
            Stmt st;
            int rc = sqlite3_prepare_v2(db, s.c_str(), static_cast<int>(s.size()), &st.p, nullptr);
            // The authorizer is asked while a statement is being prepared, so a refused COMMIT
            // shows up here and guard.message can explain it. Failures while stepping are reported
            // in SQLite's own words.
            if (rc != SQLITE_OK) return fail(guard.message(err(db, rc)) + "\n" + s);
            auto before = sqlite3_total_changes64(db);
            if (st.p) {
                while ((rc = sqlite3_step(st.p)) == SQLITE_ROW) {
                }
                if (rc != SQLITE_DONE) return fail(err(db, rc).message + "\n" + s);
            }
            // sqlite3_changes keeps the count of the last INSERT, UPDATE or
            // DELETE, so a statement that changed nothing must not read it.
            std::int64_t changed = sqlite3_total_changes64(db) == before ? 0 : sqlite3_changes64(db);
            // Changes made by triggers don't count in sqlite3_changes64: an UPDATE of one row
            // whose trigger writes three log rows still gives 1 and passes.
            if (changed != 1) return fail(not_one_row(static_cast<std::uint64_t>(changed), s));
        }
    }
    if (auto r = commit(db); !r) return std::unexpected(r.error());
    // Each statement changed one row, so the number of statements is also the number of rows.
    return stmts.size();
}

// Runs the statements for their results and then rolls back. A failing statement doesn't fail the
// call: it is kept in failed next to the outcomes before it, and an error result means that BEGIN
// itself didn't work.
std::expected<DryRunSteps, DbError> dry_run_blocking(sqlite3* db, const std::vector<std::string>& stmts,
                                                     std::size_t row_limit) {
    if (auto r = exec(db, "BEGIN"); !r) return std::unexpected(r.error());
    DryRunSteps out;
    {
        NoTransactionControl guard(db);
        for (const auto& s : stmts) {
            auto r = run_text_blocking(db, s, row_limit);
            if (!r) {
                // The message is replaced in place, so the error keeps its kind.
                r.error().message = guard.message(r.error());
                out.failed = std::move(r.error());
                break;
            }
            out.outcomes.push_back(std::move(*r));
            // Back in autocommit: something ended our transaction.
            if (sqlite3_get_autocommit(db)) {
                // Stops here because further statements would each commit on their own and could
                // not be undone.
                out.ended = true;
                break;
            }
        }
    }
    // SQLite may have rolled back by itself already, and a second ROLLBACK would then be an error.
    // The guard went out of scope above, so this one is allowed.
    if (!sqlite3_get_autocommit(db))
        if (auto rb = exec(db, "ROLLBACK"); !rb) out.rollback = std::move(rb.error());
    return out;
}

std::expected<std::vector<std::string>, std::string> list_schemas_blocking(sqlite3* db) {
    // The order is SQLite's own numbering: main is 0, temp is 1 and attached databases follow.
    auto names = strings(db, "select name from pragma_database_list order by seq", {});
    if (!names) return std::unexpected(names.error().message);
    return std::move(*names);
}

std::expected<std::string, std::string> server_version_blocking(sqlite3* db) {
    auto v = strings(db, "select sqlite_version()", {});
    if (!v) return std::unexpected(v.error().message);
    if (v->empty()) return std::unexpected(std::string("select sqlite_version() returned no row"));
    return "SQLite " + v->front();
}

// ---- catalog ----

std::expected<SchemaObjects, std::string> list_objects_blocking(sqlite3* db, const std::string& schema,
                                                                bool include_system) {
    // The positions matter: the row handler picks a group by number, 0 for tables, 1 for views, 2
    // for indexes and 3 for triggers.
    SchemaObjects out{{std::string(group::tables), {}},
                      {std::string(group::views), {}},
                      {std::string(group::indexes), {}},
                      {std::string(group::triggers), {}}};
    // The flag is bound as a number and switches the name filter off when it is 1. The underscore
    // is escaped because LIKE would otherwise let it stand for any character and hide a table
    // named "sqlitex1".
    std::string sql = "select type, name, tbl_name, coalesce(sql, '') from " + ident(schema) +
                      ".sqlite_schema\n"
                      "             where ?1 or name not like 'sqlite\\_%' escape '\\'\n"
                      "             order by name";
    auto r = each_row(db, sql, {std::int64_t{include_system}}, [&](sqlite3_stmt* st) {
        std::string type = text_or_empty(st, 0);
        DbObject o{schema, text_or_empty(st, 1), {}, std::nullopt, 0, ObjKind::Table};
        std::string table = text_or_empty(st, 2);
        std::string text = text_or_empty(st, 3);
        std::size_t group = 0;
        if (type == "table") {
            // The schema table has no flag for virtual tables or for WITHOUT ROWID, so both are
            // recognized from the stored CREATE text, upper-cased first.
            std::string up = strutil::ascii_upper(text);
            if (up.starts_with("CREATE VIRTUAL")) {
                o.kind = ObjKind::ForeignTable;
                o.detail = "virtual";
            } else if (up.find("WITHOUT ROWID") != std::string::npos) {
                o.detail = "without rowid";
            }
        } else if (type == "view") {
            group = 1;
            o.kind = ObjKind::View;
        } else if (type == "index") {
            group = 2;
            o.kind = ObjKind::Index;
            // An index that SQLite made for a PRIMARY KEY or UNIQUE constraint has no stored SQL,
            // which coalesce turned into empty text.
            o.detail = "on " + table + (text.empty() ? " (automatic)" : "");
        } else if (type == "trigger") {
            group = 3;
            o.kind = ObjKind::Trigger;
            o.detail = "on " + table;
        } else {
            return;
        }
        out[group].objects.push_back(std::move(o));
    });
    if (!r) return std::unexpected(r.error().message);
    return out;
}

std::expected<std::vector<complete::Table>, std::string> load_catalog_blocking(sqlite3* db,
                                                                               const std::vector<std::string>& schemas,
                                                                               bool show_system) {
    std::vector<complete::Table> out;
    for (const auto& schema : schemas) {
        // The left join keeps an object even when no columns come back for it; it then arrives as
        // one row with a NULL column name.
        std::string sql = "select m.name, m.type, p.name, p.type\n"
                          "                     from " +
                          ident(schema) +
                          ".sqlite_schema m\n"
                          "                     left join pragma_table_info(m.name, ?1) p\n"
                          "                     where m.type in ('table', 'view')\n"
                          "                       and (?2 or m.name not like 'sqlite\\_%' escape '\\')\n"
                          "                     order by m.name, p.cid";
        auto r = each_row(db, sql, {schema, std::int64_t{show_system}}, [&](sqlite3_stmt* st) {
            std::string name = text_or_empty(st, 0);
            // Rows arrive sorted by name, so a new table starts whenever the name differs from the
            // last one added. The schema is compared too, because the last table of one schema and
            // the first of the next can share a name.
            if (out.empty() || out.back().schema != schema || out.back().name != name)
                out.push_back({schema, name, {}, text_or_empty(st, 1) == "view" ? 'v' : 'r'});
            // A NULL name is the left join's empty row: the table stays and no column is added.
            if (auto column = text_at(st, 2)) out.back().columns.emplace_back(*column, lower(text_or_empty(st, 3)));
        });
        if (!r) return std::unexpected(r.error().message);
    }
    return out;
}

std::expected<std::string, std::string> object_ddl_blocking(sqlite3* db, const std::string& schema,
                                                            const std::string& name, bool with_dependants) {
    std::string table = ident(schema) + ".sqlite_schema";
    // The outer optional tells whether a row was found, the inner one whether that row has SQL. An
    // automatic index exists but has none, so it gets a comment line, while an unknown name gives
    // an error.
    std::optional<std::optional<std::string>> stored;
    auto r = each_row(db, "select sql from " + table + " where name = ?1", {name}, [&](sqlite3_stmt* st) {
        if (!stored) stored = text_at(st, 0);
    });
    if (!r) return std::unexpected(r.error().message);
    if (!stored) return std::unexpected(std::string("The query returned no row"));
    std::string out = stored->value_or("-- " + name + " has no stored definition") + ";";
    if (with_dependants) {
        // Indexes come before triggers because the types sort alphabetically. Automatic indexes
        // have no SQL and are left out, as the table's own text creates them.
        auto deps = strings(db,
                            "select sql from " + table +
                                " where tbl_name = ?1 and type in ('index', 'trigger')\n"
                                "                     and sql is not null order by type, name",
                            {name});
        if (!deps) return std::unexpected(deps.error().message);
        for (const auto& d : *deps) out += "\n\n" + d + ";";
    }
    return out;
}

// ---- relation details ----

std::optional<std::string> index_filter(std::string_view definition) {
    // Works on tokens, so a WHERE inside a string, a quoted name or brackets isn't taken for the
    // filter. "CREATE INDEX i ON t(a) WHERE a > 0;" gives "a > 0".
    int depth = 0;
    for (const auto& t : sql_lex::tokens(definition, Dialect::Sqlite)) {
        if (t.kind == sql_lex::Kind::Open) ++depth;
        else if (t.kind == sql_lex::Kind::Close) --depth;
        else if (depth == 0 && t.kind == sql_lex::Kind::Word && sql_lex::word_is(t.text(definition), "WHERE")) {
            std::string cond = trim(definition.substr(t.end));
            while (!cond.empty() && cond.back() == ';') cond.pop_back();
            // Trimmed again because removing the semicolon can leave white space in front of it.
            cond = trim(cond);
            if (cond.empty()) return std::nullopt;
            return cond;
        }
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> check_constraints(std::string_view create_table) {
    // Comments are dropped so that looking at the neighbouring token works: CHECK and its bracket
    // can have a comment between them. The constraint's text is cut from the original, so comments
    // inside it are kept.
    std::vector<sql_lex::Token> toks;
    for (const auto& t : sql_lex::tokens(create_table, Dialect::Sqlite))
        if (!t.is_comment() && t.kind != sql_lex::Kind::BatchSeparator) toks.push_back(t);
    auto word = [&](std::size_t i, std::string_view w) {
        return toks[i].kind == sql_lex::Kind::Word && sql_lex::word_is(toks[i].text(create_table), w);
    };
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i + 1 < toks.size(); ++i) {
        if (!word(i, "CHECK") || toks[i + 1].kind != sql_lex::Kind::Open || toks[i + 1].text(create_table) != "(")
            continue;
        // Until the matching bracket is found, close is one past the last token. If the text ends
        // first, the constraint runs to the end of the text.
        std::size_t open = i + 1, close = toks.size();
        int depth = 0;
        for (std::size_t j = open; j < toks.size(); ++j) {
            if (toks[j].kind == sql_lex::Kind::Open) ++depth;
            else if (toks[j].kind == sql_lex::Kind::Close && --depth == 0) {
                close = j;
                break;
            }
        }
        std::string name;
        // A named constraint has its name right before CHECK and the word CONSTRAINT before that,
        // so at least two tokens have to come first.
        if (i >= 2 && word(i - 2, "CONSTRAINT")) {
            name = sql_lex::unquote(toks[i - 1].text(create_table));
        } else {
            // The number counts the constraints found so far, named ones included: an unnamed
            // check after one named check is "check_2".
            name = "check_" + std::to_string(out.size() + 1);
        }
        std::size_t end = close < toks.size() ? toks[close].end : create_table.size();
        out.emplace_back(std::move(name), "CHECK " + std::string(create_table.substr(toks[open].start, end - toks[open].start)));
        // Goes on after the closing bracket, so nothing inside the expression is taken for another
        // constraint.
        i = close < toks.size() ? close : toks.size();
    }
    return out;
}

std::expected<RelationDetails, std::string> relation_details_blocking(sqlite3* db, const std::string& schema,
                                                                      const std::string& table) {
    RelationDetails d;
    d.dialect = Dialect::Sqlite;
    const std::vector<Arg> args{table, schema};
    auto fail = [](const DbError& e) { return std::unexpected(e.message); };

    // table_xinfo also lists generated columns, marked 2 for virtual and 3 for stored, which
    // table_info leaves out. The value 1 marks hidden columns of virtual tables, and these are
    // skipped.
    auto cols = each_row(db,
                         "select name, type, \"notnull\", dflt_value, pk from pragma_table_xinfo(?1, ?2) "
                         "where hidden in (0, 2, 3) order by cid",
                         args, [&](sqlite3_stmt* st) {
                             ColumnInfo c;
                             c.name = text_or_empty(st, 0);
                             c.data_type = lower(text_or_empty(st, 1));
                             c.not_null = sqlite3_column_int(st, 2) != 0;
                             c.default_ = text_at(st, 3);
                             c.primary_key = sqlite3_column_int(st, 4) > 0;
                             d.columns.push_back(std::move(c));
                         });
    if (!cols) return fail(cols.error());

    // Ordered by place in the key, which can differ from the column order: PRIMARY KEY (b, a)
    // gives b, a.
    auto pk = strings(db, "select name from pragma_table_info(?1, ?2) where pk > 0 order by pk", args);
    if (!pk) return fail(pk.error());
    if (!pk->empty())
        d.keys.push_back({"primary key", KeyKind::Primary, *pk, std::nullopt, std::nullopt,
                          "PRIMARY KEY (" + strutil::join(*pk, ", ") + ")"});

    // Column names are joined with character 31 and split at the same character below, so a comma
    // inside a name does no harm. An indexed expression has no name and shows as "<expression>".
    // The primary key's index sorts first.
    auto idx = each_row(db,
                        "select il.name, il.origin, coalesce(m.sql, ''), il.\"unique\",\n"
                        "                    (select group_concat(coalesce(ii.name, '<expression>'), char(31))\n"
                        "                     from pragma_index_info(il.name, ?2) ii where ii.seqno >= 0)\n"
                        "             from pragma_index_list(?1, ?2) il\n"
                        "             left join " +
                            ident(schema) +
                            ".sqlite_schema m on m.name = il.name\n"
                            "             order by il.origin = 'pk' desc, il.name",
                        args, [&](sqlite3_stmt* st) {
                            IndexInfo ix;
                            ix.name = text_or_empty(st, 0);
                            std::string origin = text_or_empty(st, 1);
                            ix.definition = text_or_empty(st, 2);
                            // The left join gives no SQL for automatic indexes, so a description
                            // is made from the origin: "pk" for the primary key and "u" for a
                            // UNIQUE constraint.
                            if (ix.definition.empty())
                                ix.definition = origin == "pk"  ? "PRIMARY KEY (automatic index)"
                                                : origin == "u" ? "UNIQUE constraint (automatic index)"
                                                                : "automatic index";
                            ix.unique = sqlite3_column_int(st, 3) != 0;
                            if (auto names = text_at(st, 4)) ix.columns = split(*names, "\x1f");
                            ix.filter = index_filter(ix.definition);
                            ix.primary = origin == "pk";
                            // Picks the UNIQUE constraints by the description set above. An index
                            // made with CREATE UNIQUE INDEX has SQL of its own and is listed as an
                            // index, not as a key. The names are copied because ix is moved right
                            // after.
                            if (ix.unique && !ix.primary && ix.definition.starts_with("UNIQUE constraint"))
                                d.keys.push_back({ix.name, KeyKind::Unique, ix.columns, std::nullopt, std::nullopt,
                                                  "UNIQUE (" + strutil::join(ix.columns, ", ") + ")"});
                            d.indexes.push_back(std::move(ix));
                        });
    if (!idx) return fail(idx.error());

    auto fks = each_row(db,
                        "select id, \"table\", group_concat(\"from\", ', '), group_concat(\"to\", ', '),\n"
                        "                          on_update, on_delete\n"
                        "                   from pragma_foreign_key_list(?1, ?2) group by id order by id",
                        args, [&](sqlite3_stmt* st) {
                            std::string parent = text_or_empty(st, 1);
                            auto from = text_at(st, 2);
                            auto to = text_at(st, 3);
                            KeyInfo k;
                            k.name = "fk_" + std::to_string(sqlite3_column_int64(st, 0));
                            k.kind = KeyKind::Foreign;
                            if (from) k.columns = split(*from, ", ");
                            std::vector<std::string> parent_cols;
                            if (to) parent_cols = split(*to, ", ");
                            // A foreign key declared without parent columns has NULL here, meaning
                            // the parent's primary key. The reference is then the bare table name
                            // and the target has no columns.
                            k.references = to ? parent + " (" + *to + ")" : parent;
                            k.definition = "FOREIGN KEY (" + strutil::join(k.columns, ", ") + ") REFERENCES " + parent;
                            if (to) k.definition += " (" + *to + ")";
                            for (auto [label, col] : {std::pair{" ON UPDATE ", 4}, std::pair{" ON DELETE ", 5}}) {
                                std::string action = text_or_empty(st, col);
                                // NO ACTION is the default and is left out of the definition.
                                if (action != "NO ACTION") k.definition += label + action;
                            }
                            // The parent is looked for in the same schema, because SQLite foreign
                            // keys don't reach into another database.
                            k.target = FkTarget{schema, parent, std::move(parent_cols)};
                            d.keys.push_back(std::move(k));
                        });
    if (!fks) return fail(fks.error());

    auto trg = each_row(db,
                        "select name, sql from " + ident(schema) +
                            ".sqlite_schema where type = 'trigger'\n"
                            "                 and tbl_name = ?1 collate nocase and sql is not null order by name",
                        {table}, [&](sqlite3_stmt* st) { d.triggers.emplace_back(text_or_empty(st, 0), text_or_empty(st, 1)); });
    if (!trg) return fail(trg.error());

    // A view has no CREATE TABLE text, and a failure here only costs the checks.
    auto create = strings(db, "select sql from " + ident(schema) + ".sqlite_master where type = 'table' and name = ?1",
                          {table});
    if (create && !create->empty()) {
        d.checks = check_constraints(create->front());
        // AUTOINCREMENT can only follow the INTEGER PRIMARY KEY, so the table's
        // one key column is the one the database numbers.
        const bool counted = std::ranges::any_of(sql_lex::tokens(create->front(), Dialect::Sqlite), [&](const auto& t) {
            return t.kind == sql_lex::Kind::Word && strutil::iequals_ascii(t.text(create->front()), "AUTOINCREMENT");
        });
        // A comparison on tokens and not on raw text, so the word inside a string or a comment
        // doesn't count.
        if (counted && pk->size() == 1)
            for (auto& c : d.columns)
                if (c.name == pk->front()) c.generated = true;
    }
    return d;
}

// ---- async operations ----
// Closures are named locals before they are awaited on: g++ 12 corrupts a
// closure temporary with non-trivial captures inside a co_await expression.

asio::awaitable<std::expected<LiteSession, DbError>> connect(config::ConnectionConfig c) {
    std::string path = expand(trim(c.path));
    // Tested on the setting itself, before any use of the path, because SQLite takes an empty name
    // as a request for a temporary database.
    if (trim(c.path).empty()) co_return std::unexpected(DbError("Choose a database file for this connection"));
    std::error_code ec;
    (void)fs::status(fs::path(path), ec);
    // A path that can't be looked up sets ec. It is reported here in plain words unless SQLite is
    // allowed to create the file.
    if (ec && !c.create_if_missing) co_return std::unexpected(DbError("Database file not found: " + path));
    // The settings are copied into the job, so it doesn't refer to c. A read-only connection needs
    // no mention here: open_blocking fences it from the flags.
    auto job = [path, flags = open_flags(c), busy = c.busy_timeout_ms, init = c.init_sql, fence = c.model_session] {
        return open_blocking(path, flags, busy, init, fence);
    };
    auto r = co_await rt::blocking(std::move(job));
    // Two layers can fail: the outer result is that of rt::blocking and the inner one that of
    // open_blocking. Both end up as a plain DbError.
    if (!r) co_return std::unexpected(DbError(std::move(r.error())));
    if (!*r) co_return std::unexpected(DbError(std::move(r->error())));
    co_return std::move(**r);
}

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(LiteSession s, gate::Text script,
                                                                 std::size_t row_limit) {
    // The script is moved into the job, so the job owns what it reads and holds no reference into
    // this coroutine. The operations below do the same with their arguments.
    auto job = [script = std::move(script), row_limit](sqlite3* db) {
        return run_script_blocking(db, script, row_limit);
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<void, std::string>> run_in_transaction(
    LiteSession s, gate::Writes writes, std::shared_ptr<std::atomic<std::uint64_t>> progress,
    std::shared_ptr<const std::atomic<bool>> stop, Between between) {
    // The job holds the shared pointers themselves, which keeps the counter and the stop flag
    // alive while the blocking function works with the raw ones.
    auto job = [writes = std::move(writes), progress, stop, between = std::move(between)](sqlite3* db) {
        return run_in_transaction_blocking(db, writes, progress.get(), stop.get(), between);
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<void, std::string>> run_rebuild(LiteSession s, std::string schema, std::string table,
                                                              gate::Writes writes,
                                                              std::shared_ptr<const std::atomic<bool>> stop) {
    // The stop flag is the one control passed on: a rebuild reports no progress and has no hook
    // between statements.
    auto job = [schema = std::move(schema), table = std::move(table), writes = std::move(writes), stop](sqlite3* db) {
        return run_rebuild_blocking(db, schema, table, writes, stop.get());
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(LiteSession s, gate::Writes writes,
                                                                         std::shared_ptr<const std::atomic<bool>> stop) {
    // On success the awaited value is the number of statements, each of which changed one row.
    auto job = [writes = std::move(writes), stop](sqlite3* db) {
        return apply_updates_blocking(db, writes, stop.get());
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<DryRunSteps, DbError>> dry_run(LiteSession s, gate::Texts texts,
                                                             std::size_t row_limit) {
    // The texts are turned into plain strings before the job starts, since dry_run_blocking takes
    // a vector of strings.
    auto job = [stmts = gate::strings(std::move(texts)), row_limit](sqlite3* db) { return dry_run_blocking(db, stmts, row_limit); };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(LiteSession s) {
    auto job = [](sqlite3* db) { return list_schemas_blocking(db); };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<std::string, std::string>> server_version(LiteSession s) {
    auto job = [](sqlite3* db) { return server_version_blocking(db); };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(LiteSession s, std::string schema,
                                                                        bool include_system) {
    // The flag reaches the query as its bound parameter, so the filtering of system names happens
    // in SQL.
    auto job = [schema = std::move(schema), include_system](sqlite3* db) {
        return list_objects_blocking(db, schema, include_system);
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<std::vector<complete::Table>, std::string>> load_catalog(
    LiteSession s, std::vector<std::string> schemas, bool show_system) {
    // The schemas are read in one job and in the order given, and the first one that fails ends
    // the load.
    auto job = [schemas = std::move(schemas), show_system](sqlite3* db) {
        return load_catalog_blocking(db, schemas, show_system);
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<std::string, std::string>> object_ddl(LiteSession s, std::string schema, std::string name,
                                                                    bool with_dependants) {
    auto job = [schema = std::move(schema), name = std::move(name), with_dependants](sqlite3* db) {
        return object_ddl_blocking(db, schema, name, with_dependants);
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(LiteSession s, std::string schema,
                                                                              std::string table) {
    // One job runs all the queries for the relation on the same handle. A failure in any of them
    // but the CREATE TABLE lookup becomes the result.
    auto job = [schema = std::move(schema), table = std::move(table)](sqlite3* db) {
        return relation_details_blocking(db, schema, table);
    };
    co_return co_await with(s, std::move(job));
}

}  // namespace db::sqlite
