// MySQL and MariaDB sessions over MariaDB Connector/C (it speaks to both
// servers). The library's calls block, so each operation is one job on the
// blocking pool, taken while the session's async mutex is held: the async
// workers never wait on the server, and a cancel's second connection never
// needs the mutex.
#include "db/mysql.h"

#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "config.h"
#include "db/credentials.h"
#include "db/mysql_library.h"
#include "db/mysql_load.h"
#include "db/oracle.h"
#include "sql_lex.h"
#include "rt/asio.h"
#include "rt/sync.h"

namespace db::mysql {

namespace {

using credentials::lossy_utf8;
using credentials::trim;
using credentials::valid_utf8;


void library_init() {
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

struct Closer {
    void operator()(MYSQL* m) const {
        if (m) mysql_close(m);
    }
};
using Handle = std::unique_ptr<MYSQL, Closer>;

LibError lib_error(MYSQL* m) {
    LibError e;
    e.code = mysql_errno(m);
    e.message = lossy_utf8(mysql_error(m));
    if (const char* s = mysql_sqlstate(m)) e.sqlstate = s;
    return e;
}

DbError fail(MYSQL* m) { return err(lib_error(m)); }

// Client error codes of a socket, TLS or time-out failure.
bool is_io_error(unsigned code) {
    switch (code) {
    case 2001:  // CR_SOCKET_CREATE_ERROR
    case 2002:  // CR_CONNECTION_ERROR
    case 2003:  // CR_CONN_HOST_ERROR
    case 2004:  // CR_IPSOCK_ERROR
    case 2005:  // CR_UNKNOWN_HOST
    case 2006:  // CR_SERVER_GONE_ERROR
    case 2011:  // CR_TCP_CONNECTION
    case 2012:  // CR_SERVER_HANDSHAKE_ERR
    case 2013:  // CR_SERVER_LOST
    case 2026:  // CR_SSL_CONNECTION_ERROR
    case 2055:  // CR_SERVER_LOST_EXTENDED
        return true;
    default: return false;
    }
}

}  // namespace

struct Conn {
    rt::Mutex mutex;
    Handle handle;
};

Opts::~Opts() {
    // The password never outlives the options in readable memory.
    volatile char* p = password.data();
    for (std::size_t i = 0; i < password.size(); ++i) p[i] = 0;
}

std::optional<TlsOpts> ssl_opts(const config::ConnectionConfig& c) {
    TlsOpts t;
    switch (c.ssl_mode) {
    case config::SslMode::Disable: return std::nullopt;
    case config::SslMode::Prefer:
    case config::SslMode::Require: break;
    case config::SslMode::VerifyCa: t.verify_chain = true; break;
    case config::SslMode::VerifyFull: t.verify_chain = t.verify_host = true; break;
    }
    t.root_cert = std::string(trim(c.ssl_root_cert));
    return t;
}

Opts opts(const config::ConnectionConfig& c, std::string_view database, std::optional<TlsOpts> tls) {
    Opts o;
    auto [host, port] = c.endpoint();
    o.host = std::move(host);
    o.port = port;
    o.user = std::string(trim(c.user));
    o.password = c.password;
    if (!database.empty()) o.database = std::string(database);
    if (!trim(c.init_sql).empty()) o.init_sql = c.init_sql;
    o.tls = std::move(tls);
    return o;
}

bool is_tls_unsupported(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return lower.find("ssl") != std::string::npos || lower.find("tls") != std::string::npos;
}

std::uint64_t connect_limit_secs(const config::ConnectionConfig& c) {
    return c.connect_timeout_secs < 1 ? 1 : c.connect_timeout_secs;
}

MyCancel cancel_data(const MySession& s) { return MyCancel{s.options, s.connection_id}; }

// ---- values ----

bool is_binary_column(unsigned type, unsigned charset) {
    if (charset != 63) return false;
    switch (type) {
    case 15: case 249: case 250: case 251: case 252: case 253: case 254: case 255: return true;
    default: return false;
    }
}

ValueKind value_kind(unsigned type, unsigned charset) {
    switch (type) {
    case 0: case 1: case 2: case 3: case 8: case 9: case 13: case 246: return ValueKind::Integer;
    case 4: case 5: return ValueKind::Float;
    case 7: case 10: case 11: case 12: case 14: case 17: case 18: case 19: return ValueKind::DateTime;
    case 15: case 247: case 248: case 249: case 250: case 251: case 252: case 253: case 254:
        return charset == 63 ? ValueKind::Other : ValueKind::Text;
    default: return ValueKind::Other;
    }
}

std::optional<std::string> display_bytes(std::optional<std::string_view> bytes, bool binary) {
    if (!bytes) return std::nullopt;
    if (binary || !valid_utf8(*bytes)) return oracle::hex(*bytes);
    return std::string(*bytes);
}

std::string display(std::int64_t v) { return std::to_string(v); }
std::string display(std::uint64_t v) { return std::to_string(v); }

namespace {
template <class F>
std::string shortest(F v) {
    // Shortest round-trip text, never in exponent form.
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}
std::string two(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u", v);
    return buf;
}
}  // namespace

std::string display(double v) { return shortest(v); }
std::string display(float v) { return shortest(v); }

std::string display(const DateTime& v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year, v.month, v.day);
    std::string out = buf;
    if (v.hour == 0 && v.minute == 0 && v.second == 0 && v.micros == 0) return out;
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", v.hour, v.minute, v.second);
    out += buf;
    if (v.micros) {
        std::snprintf(buf, sizeof buf, ".%06u", v.micros);
        out += buf;
    }
    return out;
}

std::string display(const Time& v) {
    std::string out = v.negative ? "-" : "";
    out += two(v.days * 24 + v.hours) + ":" + two(v.minutes) + ":" + two(v.seconds);
    if (v.micros) {
        char buf[16];
        std::snprintf(buf, sizeof buf, ".%06u", v.micros);
        out += buf;
    }
    return out;
}

DbError err(const LibError& e) {
    if (e.code > 0 && e.code < 2000) {
        std::string text = e.message + " [" + e.sqlstate + "]";
        switch (e.code) {
        case 1045: case 1698: case 1820: case 1862: return DbError(std::move(text), DbErrorKind::Authentication);
        case 1053: case 1927: case 2006: case 2013: return DbError(std::move(text), DbErrorKind::ConnectionLost);
        case 1317: return DbError(std::move(text), DbErrorKind::Cancelled);
        default: return DbError(std::move(text), DbErrorKind::Sql);
        }
    }
    if (is_io_error(e.code)) return DbError(e.message, DbErrorKind::ConnectionLost);
    return DbError(e.message, DbErrorKind::Other);
}

// ---- connecting ----

namespace {

std::expected<Handle, LibError> connect_blocking(const Opts& o, std::uint64_t limit_secs) {
    if (auto why = db::mysql::library_error()) return std::unexpected(LibError{2000, *why, "HY000"});
    library_init();
    Handle h(mysql_init(nullptr));
    if (!h) return std::unexpected(LibError{2008, "MySQL client ran out of memory", "HY000"});
    MYSQL* m = h.get();
    unsigned timeout = limit_secs > 3600 * 24 ? 3600 * 24 : static_cast<unsigned>(limit_secs);
    mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // Always the TCP connection we dial, never the server's local socket.
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);
    // Text goes both ways as UTF-8 with every character (emoji too),
    // whatever the server's default character set is.
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (o.init_sql) mysql_optionsv(m, MYSQL_INIT_COMMAND, o.init_sql->c_str());
    // LOAD DATA LOCAL lets the server name the file the client sends, so a
    // hostile or intercepted server could read any file of the user's: the
    // library's own file reader is replaced by one that sends only an
    // import's rows from memory, while that import runs.
    unsigned local_infile = 1;
    mysql_optionsv(m, MYSQL_OPT_LOCAL_INFILE, &local_infile);
    guard_local_infile(m);
    if (o.tls) {
        my_bool on = 1;
        mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &on);
        if (o.tls->verify_chain) {
            // The extra root beside the system's trust store.
            if (!o.tls->root_cert.empty()) mysql_optionsv(m, MYSQL_OPT_SSL_CA, o.tls->root_cert.c_str());
            mysql_optionsv(m, MYSQL_OPT_SSL_CAPATH, "/etc/ssl/certs");
        }
        my_bool verify = o.tls->verify_host ? 1 : 0;
        mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    }
    unsigned long flags = CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS | CLIENT_FOUND_ROWS;
    if (!mysql_real_connect(m, o.host.c_str(), o.user.c_str(), o.password.c_str(),
                            o.database ? o.database->c_str() : nullptr, o.port, nullptr, flags))
        return std::unexpected(lib_error(m));
    // The library quietly stays plain when the server offers no TLS; a mode
    // that asks for TLS must not. The text names TLS, so Prefer retries plain.
    if (o.tls && !mysql_get_ssl_cipher(m))
        return std::unexpected(LibError{2026, "TLS was requested but the server doesn't support it", "HY000"});
    return h;
}

// The whole connect (TCP, TLS, sign-in, start-up statements) within the
// limit; an abandoned attempt closes its own connection when it ends.
asio::awaitable<std::expected<Handle, DbError>> connect(std::shared_ptr<const Opts> o, std::uint64_t limit_secs) {
    auto job = [o, limit_secs] { return connect_blocking(*o, limit_secs); };
    auto r = co_await rt::with_timeout(rt::blocking(std::move(job)), std::chrono::seconds(limit_secs));
    if (!r)
        co_return std::unexpected(DbError("connection timed out: the server didn't finish connecting (network, TLS "
                                          "and sign-in) within " + std::to_string(limit_secs) +
                                              " s; check the host and port, and that the server is running",
                                          DbErrorKind::ConnectionLost));
    if (!*r) co_return std::unexpected(DbError(std::move(r->error())));
    if (!**r) co_return std::unexpected(err((**r).error()));
    co_return std::move(***r);
}

}  // namespace

asio::awaitable<std::expected<MySession, DbError>> open(config::ConnectionConfig c, std::string database) {
    const auto limit = connect_limit_secs(c);
    auto o = std::make_shared<const Opts>(opts(c, database, ssl_opts(c)));
    auto h = co_await connect(o, limit);
    if (!h && c.ssl_mode == config::SslMode::Prefer && is_tls_unsupported(h.error().message) &&
        h.error().kind != DbErrorKind::Authentication) {
        o = std::make_shared<const Opts>(opts(c, database, std::nullopt));
        h = co_await connect(o, limit);
    }
    if (!h) co_return std::unexpected(std::move(h.error()));
    auto conn = std::make_shared<Conn>();
    conn->handle = std::move(*h);
    if (c.read_only) {
        auto job = [conn]() -> std::expected<void, DbError> {
            MYSQL* m = conn->handle.get();
            static constexpr std::string_view q = "SET SESSION TRANSACTION READ ONLY";
            if (mysql_real_query(m, q.data(), q.size())) return std::unexpected(fail(m));
            return {};
        };
        auto r = co_await rt::blocking(std::move(job));
        if (!r) co_return std::unexpected(DbError(std::move(r.error())));
        if (!*r) co_return std::unexpected(std::move(r->error()));
    }
    MySession s;
    s.database = std::move(database);
    s.options = std::move(o);
    s.connection_id = static_cast<std::uint32_t>(mysql_thread_id(conn->handle.get()));
    s.conn = std::move(conn);
    co_return s;
}

// ---- running ----

std::expected<void, DbError> exec(MYSQL* m, std::string_view sql) {
    if (mysql_real_query(m, sql.data(), sql.size())) return std::unexpected(fail(m));
    // Drain every result so the connection is idle again.
    for (;;) {
        if (MYSQL_RES* res = mysql_store_result(m)) mysql_free_result(res);
        else if (mysql_field_count(m) != 0) return std::unexpected(fail(m));
        int st = mysql_next_result(m);
        if (st < 0) return {};
        if (st > 0) return std::unexpected(fail(m));
    }
}

namespace {

// Runs job(MYSQL*) on the blocking pool while the session's mutex is held.
template <class F>
auto locked(const MySession& s, F job) -> asio::awaitable<std::invoke_result_t<F&, MYSQL*>> {
    using R = std::invoke_result_t<F&, MYSQL*>;
    using E = typename R::error_type;
    auto conn = s.conn;
    if (!conn || !conn->handle) co_return std::unexpected(E(std::string("The MySQL connection is closed")));
    // The permit travels with the job: a caller that stops waiting must not
    // let the next statement onto the connection while the job still runs.
    auto permit = co_await conn->mutex.lock();
    auto work = [conn, job = std::move(job), permit = std::move(permit)]() mutable { return job(conn->handle.get()); };
    auto r = co_await rt::blocking(std::move(work));
    if (!r) co_return std::unexpected(E(std::move(r.error())));
    co_return std::move(*r);
}

std::uint64_t affected(MYSQL* m) {
    auto n = mysql_affected_rows(m);
    return n == static_cast<my_ulonglong>(-1) ? 0 : n;
}

// KILL QUERY on the session's connection id, over a connection of its own.
std::expected<void, std::string> kill_query(const MyCancel& c) {
    auto h = connect_blocking(*c.options, 3600 * 24);
    if (!h) return std::unexpected(err(h.error()).message);
    const std::string q = "KILL QUERY " + std::to_string(c.connection_id);
    if (auto r = exec(h->get(), q); !r) return std::unexpected(r.error().message);
    return {};  // closing the handle sends COM_QUIT
}

constexpr unsigned kQueryInterrupted = 1317;  // ER_QUERY_INTERRUPTED

bool in_transaction(MYSQL* m) {
    unsigned int status = 0;
    if (mariadb_get_infov(m, MARIADB_CONNECTION_SERVER_STATUS, &status)) return true;  // can't tell
    return status & SERVER_STATUS_IN_TRANS;
}

// `stop`, when given, is used once a set passes the limit: the server is
// told to stop the statement, and the interruption that follows ends the
// run with the sets read so far instead of failing it.
std::expected<std::vector<SetResult>, DbError> run_blocking(MYSQL* m, std::string_view sql, std::uint64_t limit,
                                                            const MyCancel* stop = nullptr) {
    if (mysql_real_query(m, sql.data(), sql.size())) return std::unexpected(fail(m));
    std::vector<SetResult> sets;
    std::vector<bool> binary;
    bool asked = false, killed = false;
    auto interrupted = [&] { return killed && mysql_errno(m) == kQueryInterrupted; };
    for (;;) {
        SetResult set;
        if (MYSQL_RES* res = mysql_use_result(m)) {
            const unsigned n = mysql_num_fields(res);
            const MYSQL_FIELD* fields = mysql_fetch_fields(res);
            binary.assign(n, false);
            set.names.reserve(n);
            set.kinds.reserve(n);
            set.origins.reserve(n);
            auto text = [](const char* p, unsigned long len) { return p ? std::string(p, len) : std::string(); };
            for (unsigned i = 0; i < n; ++i) {
                const MYSQL_FIELD& f = fields[i];
                set.names.push_back(lossy_utf8(std::string_view(f.name, f.name_length)));
                set.kinds.push_back(value_kind(f.type, f.charsetnr));
                // The server's own word on where the column comes from:
                // empty for expressions and literals.
                set.origins.push_back({text(f.db, f.db_length), text(f.org_table, f.org_table_length),
                                       text(f.org_name, f.org_name_length)});
                binary[i] = is_binary_column(f.type, f.charsetnr);
            }
            set.rows.set_width(n);
            set.has_columns = true;
            std::uint64_t total = 0;
            while (MYSQL_ROW row = mysql_fetch_row(res)) {
                ++total;
                if (total > limit) {
                    // A failed kill reads on, as without one.
                    if (stop && !asked) {
                        asked = true;
                        killed = kill_query(*stop).has_value();
                    }
                    continue;  // counted, never converted
                }
                const unsigned long* len = mysql_fetch_lengths(res);
                set.rows.begin_row();
                for (unsigned i = 0; i < n; ++i) {
                    if (!row[i]) {
                        set.rows.add_null();
                        continue;
                    }
                    std::string_view v(row[i], len[i]);
                    if (binary[i] || !valid_utf8(v)) set.rows.add_cell(oracle::hex(v));
                    else set.rows.add_cell(v);
                }
            }
            bool failed = mysql_errno(m) != 0;
            set.stopped = failed && interrupted();
            DbError e;
            if (failed) e = fail(m);
            mysql_free_result(res);
            if (failed && !set.stopped) return std::unexpected(std::move(e));
            set.count = total;
            if (set.stopped) {
                sets.push_back(std::move(set));
                return sets;
            }
        } else if (mysql_field_count(m) == 0) {
            set.count = affected(m);
        } else {
            return std::unexpected(fail(m));
        }
        sets.push_back(std::move(set));
        int st = mysql_next_result(m);
        if (st < 0) break;
        if (st > 0) {
            // The kill came after its set ended and stopped a later statement.
            if (interrupted()) {
                sets.back().stopped = true;
                return sets;
            }
            return std::unexpected(fail(m));
        }
    }
    // A kill that came after the last statement ended may be left on the
    // connection for its next statement: a statement of no account takes it.
    if (killed) (void)exec(m, "DO 0");
    return sets;
}

// ---- stopping at the fetch limit ----

// A locking read must lock every row it reads, so it is never capped.
bool locks_rows(std::string_view sql) {
    std::string_view prev;
    for (auto& t : sql_lex::tokens(sql, Dialect::MySql)) {
        if (t.kind != sql_lex::Kind::Word) continue;
        auto w = t.text(sql);
        if (sql_lex::word_is(w, "share") || (sql_lex::word_is(w, "update") && sql_lex::word_is(prev, "for")))
            return true;
        prev = w;
    }
    return false;
}

// Whether a run asks the server to send at most limit + 1 rows per SELECT.
bool caps(std::string_view sql, std::uint64_t limit) {
    return limit < std::numeric_limits<std::uint32_t>::max() && !locks_rows(sql);
}

std::optional<std::uint64_t> select_limit(MYSQL* m) {
    std::string_view q = "SELECT @@SESSION.sql_select_limit";
    if (mysql_real_query(m, q.data(), q.size())) return std::nullopt;
    MYSQL_RES* res = mysql_store_result(m);
    if (!res) return std::nullopt;
    std::optional<std::uint64_t> v;
    if (MYSQL_ROW row = mysql_fetch_row(res); row && row[0]) v = std::strtoull(row[0], nullptr, 10);
    mysql_free_result(res);
    return v;
}

// The server's own cap on the rows a SELECT returns to the client (not
// subqueries, INSERT ... SELECT or routines) is set to the limit plus one
// for the run, so the rows past it are never made or sent, and nothing
// needs cancelling (the user's transaction stays as it was). The session's
// own cap is put back unless the script set another.
std::expected<std::vector<SetResult>, DbError> run_capped(MYSQL* m, std::string_view sql, std::uint64_t limit,
                                                          const MyCancel* stop) {
    if (!caps(sql, limit)) return run_blocking(m, sql, limit, stop);
    auto before = select_limit(m);
    if (!before) return std::unexpected(fail(m));
    const std::string cap = std::to_string(limit + 1);
    if (*before <= limit + 1) return run_blocking(m, sql, limit, stop);
    if (auto set = exec(m, "SET SESSION sql_select_limit = " + cap); !set) return std::unexpected(set.error());
    auto r = run_blocking(m, sql, limit, stop);
    auto restored = exec(m, "SET SESSION sql_select_limit = IF(@@SESSION.sql_select_limit = " + cap + ", " +
                                std::to_string(*before) + ", @@SESSION.sql_select_limit)");
    if (r && !restored) return std::unexpected(restored.error());
    return r;
}

// A script written for the mysql client may change its terminator with
// DELIMITER lines, which the server does not know. Such a script goes as
// the client sends it: without those lines, and with each changed
// terminator written as a semicolon on a line of its own (after a comment
// too), which the server reads as the end of the text before it, a
// routine's body and all.
std::string without_delimiter_lines(std::string sql) {
    auto toks = sql_lex::tokens(sql, Dialect::MySql);
    if (std::none_of(toks.begin(), toks.end(), [](const sql_lex::Token& t) {
            return t.kind == sql_lex::Kind::BatchSeparator;
        }))
        return sql;
    std::string out;
    std::size_t from = 0;
    std::string_view terminator = ";";
    bool ended = true;  // no statement since the last end (END; before $$ needs no second one)
    for (const auto& t : toks) {
        std::string_view text = t.text(sql);
        if (t.kind == sql_lex::Kind::BatchSeparator) {
            out.append(sql, from, t.start - from);
            if (auto d = sql_lex::delimiter_set(text)) terminator = *d;
            from = t.end;
        } else if (t.kind == sql_lex::Kind::Semicolon && terminator != ";" && text == terminator) {
            out.append(sql, from, t.start - from);
            out.append(ended ? "\n" : "\n;\n");
            from = t.end;
            ended = true;
        } else if (!t.is_comment()) {
            ended = t.kind == sql_lex::Kind::Semicolon;
        }
    }
    out.append(sql, from);
    return out;
}

QueryOutcome outcome_of(std::vector<SetResult> sets, std::chrono::steady_clock::time_point start, bool capped) {
    QueryOutcome out;
    const bool numbered = sets.size() > 1;
    bool stopped = false;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        auto& set = sets[i];
        stopped = stopped || set.stopped;
        std::string line = numbered ? "Statement " + std::to_string(i + 1) + ": " : "";
        // A capped or stopped set's count is where the server stopped, not
        // the set's size.
        if ((capped || set.stopped) && set.has_columns && set.count > set.rows.size())
            line += "Fetch stopped after " + std::to_string(set.rows.size()) +
                    " rows (raise the limit in connection settings)";
        else line += std::to_string(set.count) + (set.count == 1 ? " row" : " rows");
        if (!set.has_columns) line += " affected";
        out.messages.push_back(std::move(line));
        if (!set.has_columns) continue;
        ResultSet rs;
        rs.more = set.count > set.rows.size();
        rs.columns = std::move(set.names);
        rs.kinds = std::move(set.kinds);
        rs.origins = std::move(set.origins);
        rs.rows = std::move(set.rows);
        rs.dialect = Dialect::MySql;
        out.result = std::move(rs);
    }
    // The statements before stay done (each one commits by itself unless a
    // transaction is open, which the kill leaves open).
    if (stopped)
        out.messages.push_back(
            "The script was cancelled after the fetch limit was reached; statements after that point didn't run");
    out.elapsed = std::chrono::steady_clock::now() - start;
    return out;
}

}  // namespace

asio::awaitable<std::expected<std::vector<SetResult>, DbError>> run(const MySession& s, std::string sql,
                                                                     std::uint64_t limit) {
    auto job = [sql = std::move(sql), limit](MYSQL* m) { return run_capped(m, sql, limit, nullptr); };
    co_return co_await locked(s, std::move(job));
}

asio::awaitable<std::expected<TextRows, DbError>> rows(const MySession& s, std::string sql) {
    auto sets = co_await run(s, std::move(sql), UINT64_MAX);
    if (!sets) co_return std::unexpected(std::move(sets.error()));
    TextRows out;
    for (auto it = sets->rbegin(); it != sets->rend(); ++it) {
        if (!it->has_columns) continue;
        out.reserve(it->rows.size());
        for (std::size_t r = 0; r < it->rows.size(); ++r) out.push_back(it->rows.row_copy(r));
        break;
    }
    co_return out;
}

bool has_mode(std::string_view modes, std::string_view wanted) {
    while (!modes.empty()) {
        auto comma = modes.find(',');
        if (credentials::iequals_ascii(modes.substr(0, comma), wanted)) return true;
        if (comma == std::string_view::npos) break;
        modes.remove_prefix(comma + 1);
    }
    return false;
}

sql_lex::MySqlSession text_reading(std::string_view sql_mode, std::string_view version) {
    sql_lex::MySqlSession r;
    r.ansi_quotes = has_mode(sql_mode, "ANSI_QUOTES");
    r.no_backslash_escapes = has_mode(sql_mode, "NO_BACKSLASH_ESCAPES");
    r.mariadb = version.find("MariaDB") != std::string_view::npos;
    // major.minor.patch as the server compares versioned comments: 10.6.11 is 100611.
    std::uint32_t parts[3] = {0, 0, 0};
    const char* p = version.data();
    const char* end = version.data() + version.size();
    for (int i = 0; i < 3 && p < end; ++i) {
        auto [next, ec] = std::from_chars(p, end, parts[i]);
        if (ec != std::errc()) break;
        p = next;
        if (p == end || *p != '.') break;
        ++p;
    }
    r.version = parts[0] * 10000 + parts[1] * 100 + parts[2];
    return r;
}

asio::awaitable<std::expected<sql_lex::MySqlSession, DbError>> text_reading(const MySession& s) {
    auto r = co_await rows(s, "SELECT @@SESSION.sql_mode, VERSION()");
    if (!r) co_return std::unexpected(std::move(r.error()));
    if (r->empty() || r->front().size() < 2 || !r->front()[0] || !r->front()[1])
        co_return std::unexpected(DbError("The server didn't say its sql_mode and version"));
    co_return text_reading(*r->front()[0], *r->front()[1]);
}

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(const MySession& s, gate::Text text,
                                                                 std::uint64_t limit, OpenTransaction around) {
    std::string sql = std::move(text).take();
    const auto start = std::chrono::steady_clock::now();
    sql = without_delimiter_lines(std::move(sql));
    const bool capped = caps(sql, limit);
    std::optional<MyCancel> stop;
    if (around != OpenTransaction::Kept && s.options) stop = cancel_data(s);
    auto job = [sql = std::move(sql), limit, stop](MYSQL* m) {
        return run_capped(m, sql, limit, stop ? &*stop : nullptr);
    };
    auto sets = co_await locked(s, std::move(job));
    if (!sets) co_return std::unexpected(std::move(sets.error()));
    co_return outcome_of(std::move(*sets), start, capped);
}

asio::awaitable<std::expected<DryRun, DbError>> dry_run(const MySession& s, gate::Texts texts,
                                                        std::uint64_t limit) {
    std::vector<std::string> stmts = gate::strings(std::move(texts));
    // The whole dry run holds the connection, so nothing else can run
    // inside its transaction.
    auto job = [stmts = std::move(stmts), limit](MYSQL* m) -> std::expected<DryRun, DbError> {
        if (auto r = run_blocking(m, "START TRANSACTION", 1); !r) return std::unexpected(std::move(r.error()));
        DryRun out;
        std::optional<DbError> failure;
        for (const auto& stmt : stmts) {
            const auto start = std::chrono::steady_clock::now();
            auto sets = run_blocking(m, stmt, limit);
            if (!sets) {
                failure = std::move(sets.error());
                break;
            }
            out.outcomes.push_back(outcome_of(std::move(*sets), start, false));
            if (!in_transaction(m)) {
                out.transaction_open = false;
                break;
            }
        }
        auto rb = run_blocking(m, "ROLLBACK", 1);
        out.rolled_back = rb.has_value();
        if (!rb) out.rollback_error = std::move(rb.error());
        out.failed = std::move(failure);
        return out;
    };
    co_return co_await locked(s, std::move(job));
}

asio::awaitable<std::expected<std::uint64_t, DbError>> apply_edits(const MySession& s, gate::Writes writes,
                                                                    bool one_row,
                                                                    std::shared_ptr<const std::atomic<bool>> stop) {
    auto job = [stmts = std::move(writes).take(), one_row, stop](MYSQL* m) -> std::expected<std::uint64_t, DbError> {
        if (stop && stop->load()) return std::unexpected(DbError(rt::kAbandonedText));
        if (auto r = exec(m, "START TRANSACTION"); !r) return std::unexpected(std::move(r.error()));
        // The library never rolls back by itself: a failed edit must not
        // leave its transaction open for the next statement on this session.
        auto abandon = [m](DbError e) -> std::expected<std::uint64_t, DbError> {
            if (auto rb = exec(m, "ROLLBACK"); !rb) return std::unexpected(std::move(rb.error()));
            return std::unexpected(std::move(e));
        };
        std::uint64_t total = 0;
        for (const auto& stmt : stmts) {
            if (stop && stop->load()) return abandon(DbError(rt::kAbandonedText));
            if (mysql_real_query(m, stmt.data(), stmt.size())) return abandon(fail(m));
            std::uint64_t n = 0;
            bool known = false;
            for (;;) {
                if (MYSQL_RES* res = mysql_store_result(m)) mysql_free_result(res);
                else if (mysql_field_count(m) != 0) return abandon(fail(m));
                else {
                    n = affected(m);
                    known = mysql_affected_rows(m) != static_cast<my_ulonglong>(-1);
                }
                int st = mysql_next_result(m);
                if (st < 0) break;
                if (st > 0) return abandon(fail(m));
            }
            if (one_row && (!known || n != 1)) return abandon(DbError(not_one_row(n, stmt)));
            total += n;
        }
        if (auto r = exec(m, "COMMIT"); !r) {
            exec(m, "ROLLBACK");
            return std::unexpected(std::move(r.error()));
        }
        return total;
    };
    co_return co_await locked(s, std::move(job));
}

asio::awaitable<std::expected<void, std::string>> with_connection(const MySession& s, ConnectionJob job) {
    co_return co_await locked(s, std::move(job));
}

asio::awaitable<std::expected<void, std::string>> cancel(MyCancel c) {
    if (!c.options) co_return std::unexpected(std::string("There is no MySQL statement to cancel"));
    auto job = [c]() { return kill_query(c); };
    auto r = co_await rt::blocking(std::move(job));
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return std::move(*r);
}

}  // namespace db::mysql

// ---- catalog ----

namespace db::mysql {

namespace {

constexpr Dialect kMy = Dialect::MySql;

// String literals escaped by the library for the session's own sql_mode
// (NO_BACKSLASH_ESCAPES changes what a backslash means).
asio::awaitable<std::expected<std::vector<std::string>, std::string>> literals(const MySession& s,
                                                                               std::vector<std::string> texts) {
    auto job = [texts = std::move(texts)](MYSQL* m) -> std::expected<std::vector<std::string>, DbError> {
        std::vector<std::string> out;
        out.reserve(texts.size());
        for (const auto& t : texts) {
            std::string buf(2 * t.size() + 1, '\0');
            auto n = mysql_real_escape_string(m, buf.data(), t.data(), static_cast<unsigned long>(t.size()));
            if (n == static_cast<unsigned long>(-1)) return std::unexpected(DbError("The name couldn't be quoted for MySQL"));
            buf.resize(n);
            out.push_back("'" + buf + "'");
        }
        return out;
    };
    auto r = co_await locked(s, std::move(job));
    if (!r) co_return std::unexpected(std::move(r.error().message));
    co_return std::move(*r);
}
std::string cell(const std::vector<std::optional<std::string>>& row, std::size_t i) {
    return i < row.size() && row[i] ? *row[i] : std::string();
}
std::string joined(const std::vector<std::string>& items, bool quote) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += quote ? kMy.quote_ident(items[i]) : items[i];
    }
    return out;
}

}  // namespace

bool is_system_database(std::string_view n) {
    return n == "information_schema" || n == "mysql" || n == "performance_schema" || n == "sys";
}

std::string version_label(std::string_view v) {
    std::string lower(v);
    std::ranges::transform(lower, lower.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (lower.find("mariadb") != std::string::npos) return "MariaDB " + std::string(v.substr(0, v.find('-')));
    return "MySQL " + std::string(v);
}

std::vector<KeyInfo> build_keys(const TextRows& key_rows) {
    struct Building {
        KeyInfo key;
        std::string ref_schema, ref_table;
        std::vector<std::string> ref_columns;
        std::string on_delete, on_update;
    };
    std::vector<Building> keys;
    for (const auto& row : key_rows) {
        const std::string name = cell(row, 0), type = cell(row, 1);
        const KeyKind kind = type == "PRIMARY KEY" ? KeyKind::Primary
                             : type == "UNIQUE"    ? KeyKind::Unique
                                                   : KeyKind::Foreign;
        // The join is by constraint name, so a unique key and a foreign key
        // of one name each see the other's column rows: only a foreign key's
        // own rows name a referenced table.
        if ((kind == KeyKind::Foreign) != !cell(row, 4).empty()) continue;
        // By name and kind: a unique key and a foreign key may share a name.
        auto it = std::ranges::find_if(keys, [&](const Building& b) { return b.key.name == name && b.key.kind == kind; });
        if (it == keys.end()) {
            keys.push_back({KeyInfo{name, kind, {}, {}, {}, {}}, cell(row, 3), cell(row, 4), {}, cell(row, 6),
                            cell(row, 7)});
            it = keys.end() - 1;
        }
        it->key.columns.push_back(cell(row, 2));
        it->ref_columns.push_back(cell(row, 5));
    }
    std::vector<KeyInfo> out;
    out.reserve(keys.size());
    for (auto& b : keys) {
        auto& k = b.key;
        switch (k.kind) {
        case KeyKind::Primary: k.definition = "PRIMARY KEY (" + joined(k.columns, true) + ")"; break;
        case KeyKind::Unique: k.definition = "UNIQUE (" + joined(k.columns, true) + ")"; break;
        case KeyKind::Foreign:
            k.definition = "FOREIGN KEY (" + joined(k.columns, true) + ") REFERENCES " +
                           kMy.qualified(b.ref_schema, b.ref_table) + " (" + joined(b.ref_columns, true) + ")";
            // RESTRICT is what a key without an action gets, and means NO ACTION here.
            for (auto [phrase, rule] : {std::pair{" ON DELETE ", &b.on_delete}, std::pair{" ON UPDATE ", &b.on_update}})
                if (!rule->empty() && *rule != "RESTRICT" && *rule != "NO ACTION") k.definition += phrase + *rule;
            k.references = references_text(b.ref_schema, b.ref_table, b.ref_columns);
            k.target = FkTarget{b.ref_schema, b.ref_table, b.ref_columns};
            break;
        }
        out.push_back(std::move(k));
    }
    return out;
}

std::vector<IndexInfo> build_indexes(const TextRows& index_rows, std::string_view schema, std::string_view table) {
    std::vector<IndexInfo> out;
    std::vector<std::vector<std::string>> quoted;  // entries as written in the definition
    for (const auto& row : index_rows) {
        const std::string name = cell(row, 0);
        std::string entry, written;
        if (row.size() > 2 && row[2]) {
            entry = *row[2];
            written = kMy.quote_ident(entry);
        } else if (row.size() > 3 && row[3]) {
            entry = written = "(" + *row[3] + ")";
        }
        auto it = std::ranges::find_if(out, [&](const IndexInfo& i) { return i.name == name; });
        if (it == out.end()) {
            IndexInfo idx;
            idx.name = name;
            idx.primary = name == "PRIMARY";
            idx.unique = cell(row, 1) == "0";
            out.push_back(std::move(idx));
            quoted.emplace_back();
            it = out.end() - 1;
        }
        it->columns.push_back(std::move(entry));
        quoted[static_cast<std::size_t>(it - out.begin())].push_back(std::move(written));
    }
    const std::string target = kMy.qualified(schema, table);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::string cols;
        for (std::size_t j = 0; j < quoted[i].size(); ++j) cols += (j ? ", " : "") + quoted[i][j];
        // The primary key's index is made by its constraint, never by CREATE INDEX.
        if (out[i].primary) out[i].definition = "ALTER TABLE " + target + " ADD PRIMARY KEY (" + cols + ")";
        else
            out[i].definition = std::string("CREATE ") + (out[i].unique ? "UNIQUE " : "") + "INDEX " +
                                kMy.quote_ident(out[i].name) + " ON " + target + " (" + cols + ")";
    }
    return out;
}

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_databases(
    const MySession& s, const config::ConnectionConfig& c) {
    if (!c.show_all_databases && !trim(c.database).empty())
        co_return std::vector<std::string>{std::string(trim(c.database))};
    auto r = co_await rows(s, "SHOW DATABASES");
    if (!r) co_return std::unexpected(std::move(r.error().message));
    std::vector<std::string> out;
    for (const auto& row : *r) {
        if (row.empty() || !row[0]) continue;
        if (!c.show_system_schemas && is_system_database(*row[0])) continue;
        out.push_back(*row[0]);
    }
    co_return out;
}

std::vector<std::string> list_schemas(const MySession& s) { return {s.database}; }

asio::awaitable<std::expected<SchemaObjects, std::string>> objects(const MySession& s, std::string schema) {
    std::vector<std::string> names(1, schema);  // no braced list inside co_await: g++ 12
    auto lits = co_await literals(s, std::move(names));
    if (!lits) co_return std::unexpected(std::move(lits.error()));
    auto r = co_await rows(s, "SELECT table_name, table_type, table_rows, table_comment FROM information_schema.tables "
                              "WHERE table_schema = " + (*lits)[0] + " ORDER BY table_name");
    if (!r) co_return std::unexpected(std::move(r.error().message));
    SchemaObjects groups{{std::string(group::tables), {}}, {std::string(group::views), {}}};
    for (const auto& row : *r) {
        if (row.empty() || !row[0]) continue;
        DbObject o;
        o.schema = schema;
        o.name = *row[0];
        const bool view = cell(row, 1) == "VIEW";
        o.kind = view ? ObjKind::View : ObjKind::Table;
        if (!view && row.size() > 2 && row[2]) {
            double est = 0;
            auto [p, ec] = std::from_chars(row[2]->data(), row[2]->data() + row[2]->size(), est);
            if (ec == std::errc() && p == row[2]->data() + row[2]->size()) o.detail = estimate_detail(est);
        }
        if (auto c = cell(row, 3); !c.empty()) o.comment = std::move(c);
        groups[view ? 1 : 0].objects.push_back(std::move(o));
    }
    co_return groups;
}

asio::awaitable<std::expected<complete::Catalog, std::string>> load_catalog(const MySession& s, bool show_system) {
    auto r = co_await rows(
        s, "SELECT c.table_schema, c.table_name, t.table_type, c.column_name, c.column_type FROM "
           "information_schema.columns c JOIN information_schema.tables t ON t.table_schema = c.table_schema AND "
           "t.table_name = c.table_name ORDER BY c.table_schema, c.table_name, c.ordinal_position");
    if (!r) co_return std::unexpected(std::move(r.error().message));
    complete::Catalog cat;
    cat.dialect = Dialect::MySql;
    for (const auto& row : *r) {
        std::string schema = cell(row, 0), table = cell(row, 1);
        if (!show_system && is_system_database(schema)) continue;
        if (std::ranges::find(cat.schemas, schema) == cat.schemas.end()) cat.schemas.push_back(schema);
        if (!cat.tables.empty() && cat.tables.back().schema == schema && cat.tables.back().name == table) {
            cat.tables.back().columns.emplace_back(cell(row, 3), cell(row, 4));
            continue;
        }
        complete::Table t;
        t.schema = std::move(schema);
        t.name = std::move(table);
        t.columns.emplace_back(cell(row, 3), cell(row, 4));
        t.kind = cell(row, 2) == "VIEW" ? 'v' : 'r';
        cat.tables.push_back(std::move(t));
    }
    if (!s.database.empty()) cat.search_path.push_back(s.database);
    co_return cat;
}

asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(const MySession& s, std::string schema,
                                                                             std::string table) {
    std::vector<std::string> names;
    names.push_back(schema);
    names.push_back(table);
    auto lits = co_await literals(s, std::move(names));
    if (!lits) co_return std::unexpected(std::move(lits.error()));
    const std::string sl = (*lits)[0], tl = (*lits)[1];
    auto cols = co_await rows(s, "SELECT column_name, column_type, is_nullable, column_default, column_comment, "
                                 "column_key, extra FROM information_schema.columns WHERE table_schema = " +
                                     sl + " AND table_name = " + tl + " ORDER BY ordinal_position");
    if (!cols) co_return std::unexpected(std::move(cols.error().message));
    auto key_rows = co_await rows(
        s, "SELECT tc.constraint_name, tc.constraint_type, k.column_name, k.referenced_table_schema, "
           "k.referenced_table_name, k.referenced_column_name, rc.delete_rule, rc.update_rule FROM "
           "information_schema.table_constraints tc JOIN "
           "information_schema.key_column_usage k ON k.constraint_schema = tc.constraint_schema AND "
           "k.constraint_name = tc.constraint_name AND k.table_schema = tc.table_schema AND k.table_name = "
           "tc.table_name LEFT JOIN information_schema.referential_constraints rc ON rc.constraint_schema = "
           "tc.constraint_schema AND rc.constraint_name = tc.constraint_name AND rc.table_name = tc.table_name WHERE tc.table_schema = " + sl + " AND tc.table_name = " + tl +
           " AND tc.constraint_type IN ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY') ORDER BY FIELD(tc.constraint_type, "
           "'PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY'), tc.constraint_name, k.ordinal_position");
    if (!key_rows) co_return std::unexpected(std::move(key_rows.error().message));
    auto checks = co_await rows(s, "SELECT cc.constraint_name, cc.check_clause FROM information_schema.check_constraints cc "
                                   "WHERE cc.constraint_schema = " + sl + " AND cc.table_name = " + tl +
                                   " ORDER BY cc.constraint_name");
    if (!checks)
        checks = co_await rows(
            s, "SELECT cc.constraint_name, cc.check_clause FROM information_schema.check_constraints cc JOIN "
               "information_schema.table_constraints tc ON tc.constraint_schema = cc.constraint_schema AND "
               "tc.constraint_name = cc.constraint_name WHERE tc.table_schema = " + sl + " AND tc.table_name = " + tl +
               " AND tc.constraint_type = 'CHECK' ORDER BY cc.constraint_name");
    const std::string index_tail = " FROM information_schema.statistics WHERE table_schema = " + sl +
                                   " AND table_name = " + tl + " ORDER BY index_name = 'PRIMARY' DESC, index_name, seq_in_index";
    auto idx = co_await rows(s, "SELECT index_name, non_unique, column_name, expression" + index_tail);
    if (!idx) idx = co_await rows(s, "SELECT index_name, non_unique, column_name, NULL" + index_tail);
    if (!idx) co_return std::unexpected(std::move(idx.error().message));

    RelationDetails d;
    d.dialect = Dialect::MySql;
    d.keys = build_keys(*key_rows);
    const auto pk = d.primary_key_columns();
    for (const auto& row : *cols) {
        ColumnInfo c;
        c.name = cell(row, 0);
        c.data_type = cell(row, 1);
        c.not_null = cell(row, 2) == "NO";
        if (row.size() > 3 && row[3]) c.default_ = *row[3];
        if (auto cm = cell(row, 4); !cm.empty()) c.comment = std::move(cm);
        c.primary_key = pk.empty() ? cell(row, 5) == "PRI" : std::ranges::find(pk, c.name) != pk.end();
        std::string extra = cell(row, 6);
        std::ranges::transform(extra, extra.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        c.generated = extra.find("auto_increment") != std::string::npos || extra.find("generated") != std::string::npos;
        d.columns.push_back(std::move(c));
    }
    if (checks)
        for (const auto& row : *checks) d.checks.emplace_back(cell(row, 0), "CHECK (" + cell(row, 1) + ")");
    d.indexes = build_indexes(*idx, schema, table);
    co_return d;
}

asio::awaitable<std::expected<std::string, std::string>> object_ddl(const MySession& s, std::string schema,
                                                                   DbObject object) {
    const std::string sql = std::string("SHOW CREATE ") + (object.kind == ObjKind::View ? "VIEW" : "TABLE") + " " +
                            kMy.qualified(schema, object.name);
    auto r = co_await rows(s, sql);
    if (!r) co_return std::unexpected(std::move(r.error().message));
    std::string ddl = r->empty() ? std::string() : cell(r->front(), 1);
    co_return ddl + ";";
}

asio::awaitable<std::expected<std::string, std::string>> server_version(const MySession& s) {
    auto r = co_await rows(s, "SELECT VERSION()");
    if (!r) co_return std::unexpected(std::move(r.error().message));
    co_return version_label(r->empty() ? std::string() : cell(r->front(), 0));
}

}  // namespace db::mysql
