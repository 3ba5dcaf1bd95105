#include "db/duckdb.h"

#include <duckdb.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <system_error>

#include <sys/stat.h>

#include <date/tz.h>

#include "config.h"
#include "persist.h"
#include "db/duckdb_format.h"
#include "db/duckdb_library.h"
#include "db/duckdb_with.h"
#include "db/run.h"
#include "db/session.h"
#include "safety.h"
#include "sql_lex.h"

namespace fs = std::filesystem;

namespace db::duckdb {

namespace {

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n\f\v");
    return std::string(s.substr(b, e - b + 1));
}

// Owns a duckdb_result, a prepared statement or a chunk for the length of a scope.
struct Result {
    duckdb_result r{};
    bool live = false;
    ~Result() {
        if (live) duckdb_destroy_result(&r);
    }
};
struct Prepared {
    duckdb_prepared_statement p = nullptr;
    ~Prepared() { duckdb_destroy_prepare(&p); }
};
struct Extracted {
    duckdb_extracted_statements e = nullptr;
    ~Extracted() { duckdb_destroy_extracted(&e); }
};
struct Chunk {
    duckdb_data_chunk c = nullptr;
    ~Chunk() {
        if (c) duckdb_destroy_data_chunk(&c);
    }
};

std::string result_message(duckdb_result& r) {
    const char* m = duckdb_result_error(&r);
    return m && *m ? m : "DuckDB reported an error without a message";
}

// Runs a text of one or more statements, results discarded.
std::expected<void, DbError> exec(duckdb_connection c, const std::string& sql) {
    Result res;
    res.live = true;
    if (duckdb_query(c, sql.c_str(), &res.r) == DuckDBError) return std::unexpected(err(result_message(res.r)));
    return {};
}

std::string prepare_message(duckdb_prepared_statement p) {
    const char* m = duckdb_prepare_error(p);
    return m && *m ? m : "DuckDB couldn't prepare the statement";
}

// A formatter for a logical type this function takes ownership of.
std::expected<format::Column, std::string> column_for(duckdb_logical_type type, const void* zone = nullptr) {
    auto col = format::Column::make(type, zone);
    duckdb_destroy_logical_type(&type);
    return col;
}

std::string home_dir() {
    const char* h = std::getenv("HOME");
    return h && *h ? h : "";
}

// Registry of open databases: weak references, so a database closes when its
// last session goes. An entry stays until its database has closed, so that
// the file is not opened a second time while the close still writes it.
std::mutex registry_mutex;
std::condition_variable registry_closed;
std::map<std::string, std::weak_ptr<Instance>>& registry() {
    static std::map<std::string, std::weak_ptr<Instance>> r;
    return r;
}

// Closes the database (a checkpoint: seconds for a large write-ahead log)
// and then lets a waiting open of the same file go on.
struct CloseNow {
    void operator()(Instance* inst) const {
        std::string key = inst->key;
        delete inst;
        {
            std::lock_guard lock(registry_mutex);
            auto& reg = registry();
            if (auto it = reg.find(key); it != reg.end() && it->second.expired()) reg.erase(it);
        }
        registry_closed.notify_all();
    }
};

// A close waiting for a blocking thread. Whoever comes first runs it: the
// job, or an open of the same file (which must not wait for a job queued
// behind it). A job dropped at shutdown runs it as it is destroyed.
struct PendingClose {
    std::mutex m;
    std::unique_ptr<Instance, CloseNow> inst;
    // False when another thread took it first.
    bool run() {
        std::unique_ptr<Instance, CloseNow> mine;
        {
            std::lock_guard lock(m);
            mine = std::move(inst);
        }
        return mine != nullptr;  // closes as mine goes
    }
    ~PendingClose() { run(); }
};

std::map<std::string, std::weak_ptr<PendingClose>>& pending_closes() {  // under registry_mutex
    static std::map<std::string, std::weak_ptr<PendingClose>> p;
    return p;
}

// The last release of an instance, on whatever thread let it go (the UI's
// among them): the close itself runs on the blocking pool.
void close_later(Instance* inst) {
    if (!inst->db) {  // never opened, never registered (released under the registry's lock)
        delete inst;
        return;
    }
    if (rt::Runtime::in_blocking_pool()) {
        CloseNow{}(inst);
        return;
    }
    auto pc = std::make_shared<PendingClose>();
    pc->inst.reset(inst);
    {
        std::lock_guard lock(registry_mutex);
        auto& p = pending_closes();
        std::erase_if(p, [](auto& e) { return e.second.expired(); });
        p[inst->key] = pc;
    }
    registry_closed.notify_all();
    rt::Runtime* r = rt::Runtime::current();
    (r ? *r : rt::global()).post_blocking([pc] { pc->run(); });
}

}  // namespace

std::expected<void, std::string> exec_text(duckdb_connection c, const std::string& sql) {
    auto r = exec(c, sql);
    if (!r) return std::unexpected(r.error().message);
    return {};
}

std::expected<std::uint64_t, std::string> changed_rows(duckdb_connection c, const std::string& sql) {
    Result res;
    res.live = true;
    if (duckdb_query(c, sql.c_str(), &res.r) == DuckDBError) return std::unexpected(err(result_message(res.r)).message);
    return duckdb_rows_changed(&res.r);
}

// ---- handles ----

Instance::~Instance() {
    if (db) duckdb_close(&db);
}

void Interrupt::interrupt() {
    std::lock_guard lock(mutex_);
    if (conn_) duckdb_interrupt(conn_);
}

Conn::~Conn() {
    if (interrupt) {
        std::lock_guard lock(interrupt->mutex_);
        interrupt->conn_ = nullptr;
    }
    if (handle) duckdb_disconnect(&handle);
}

bool DuckSession::usable() const {
    if (!conn) return false;
    std::unique_lock lock(conn->mutex, std::try_to_lock);
    // A busy connection is in use, so it is usable; the flag is only ever set
    // under the mutex, and a stale read here just delays the drop by one get.
    if (!lock.owns_lock()) return true;
    return !conn->unusable;
}

// ---- errors ----

DbError err(std::string_view text) {
    if (text.find("INTERRUPT") != std::string_view::npos)
        return DbError("Cancelled (" + std::string(text) + ")", DbErrorKind::Cancelled);
    return DbError::sql(std::string(text));
}

// ---- instances ----

InstanceKey instance_key(const config::ConnectionConfig& c) {
    std::string p = trim(c.path);
    if (p.empty() || p == ":memory:") {
        // The NUL byte keeps every file path out of this key space.
        return {std::string("memory:\0", 8) + c.id, "memory:" + c.id, true};
    }
    if (p.size() >= 2 && p.starts_with("~/")) {
        std::string home = home_dir();
        if (!home.empty()) p = (fs::path(home) / p.substr(2)).string();
    }
    // Two spellings of one file (relative, "..", symbolic links) must share
    // one instance: DuckDB refuses a second open of a file it holds.
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(p), ec);
    if (ec) abs = fs::path(p);
    fs::path canon = fs::weakly_canonical(abs, ec);
    if (ec) canon = abs.lexically_normal();
    std::string k = canon.string();
    return {k, k, false};
}

void keep_private(const Instance& inst) {
    // Only ever narrows the mode; a missing log (after a checkpoint) is fine.
    ::chmod(inst.key.c_str(), 0600);
    ::chmod((inst.key + ".wal").c_str(), 0600);
}

std::size_t live_instances() {
    std::lock_guard lock(registry_mutex);
    std::size_t n = 0;
    for (auto& [k, w] : registry())
        if (!w.expired()) ++n;
    return n;
}

namespace {
std::atomic<bool> files_kept_out{false};
}  // namespace

void keep_files_out() { files_kept_out = true; }

std::expected<std::shared_ptr<Instance>, std::string> instance(const config::ConnectionConfig& c) {
    InstanceKey key = instance_key(c);
    std::shared_ptr<Instance> live;  // released after the lock: that may close it
    std::unique_lock lock(registry_mutex);
    auto& reg = registry();
    for (auto it = reg.find(key.key); it != reg.end(); it = reg.find(key.key)) {
        live = it->second.lock();
        if (live) break;
        // Its last session went and the close has not finished: run it here
        // when no thread has taken it yet, else wait for it.
        std::shared_ptr<PendingClose> pc;
        if (auto p = pending_closes().find(key.key); p != pending_closes().end()) pc = p->second.lock();
        lock.unlock();
        bool ran = pc && pc->run();
        pc.reset();
        lock.lock();
        if (!ran && reg.contains(key.key) && reg[key.key].expired()) registry_closed.wait(lock);
    }
    if (live) {
        if (live->read_only == c.read_only) return live;
        if (live->read_only)
            return std::unexpected("Cannot open " + key.shown +
                                   " for changes: another connection has it open read-only. Close that connection first.");
        return std::unexpected("Cannot open " + key.shown +
                               " read-only: another connection has it open for changes. Close that connection first.");
    }

    if (auto why = library_error()) return std::unexpected(*why);
    duckdb_config cfg = nullptr;
    if (duckdb_create_config(&cfg) == DuckDBError) return std::unexpected(std::string("DuckDB couldn't make its configuration"));
    struct CfgGuard {
        duckdb_config& c;
        ~CfgGuard() { duckdb_destroy_config(&c); }
    } cfg_guard{cfg};
    std::vector<std::pair<const char*, const char*>> opts = {{"autoinstall_known_extensions", "false"},
                                                             {"autoload_known_extensions", "false"}};
    if (c.read_only) {
        // Read-only covers the user's other files too: no COPY ... TO, no
        // read_csv of any path, no ATTACH of another file for writing, and
        // no SET that would turn that back on.
        opts.push_back({"access_mode", "READ_ONLY"});
        opts.push_back({"enable_external_access", "false"});
        opts.push_back({"lock_configuration", "true"});
    } else if (files_kept_out) {
        // DuckDB refuses to turn it back on while the database is open, and
        // with it off the allowed folders can't be widened either. The lock
        // keeps the settings that still write a file of their own choosing
        // (profiling_output with enable_profiling) from being set.
        opts.push_back({"enable_external_access", "false"});
        opts.push_back({"lock_configuration", "true"});
    }
    for (auto [name, value] : opts)
        if (duckdb_set_config(cfg, name, value) == DuckDBError)
            return std::unexpected(err(std::string("DuckDB refused the option ") + name).message);

    std::string open_path = ":memory:";
    if (!key.memory) {
        std::error_code ec;
        bool there = fs::exists(fs::path(key.key), ec);
        if ((ec || !there) && !c.create_if_missing) return std::unexpected("Database file not found: " + key.shown);
        fs::path parent = fs::path(key.key).parent_path();
        if (!parent.empty()) fs::create_directories(parent, ec);  // a failure shows in the open below
        // The Local database lives in the program's own folder, beside the
        // connections file: that folder is the user's alone.
        if (c.id == "local" && !parent.empty()) ::chmod(parent.c_str(), 0700);
        open_path = key.key;
    }

    std::shared_ptr<Instance> inst(new Instance, close_later);
    inst->key = key.key;
    inst->read_only = c.read_only;
    char* open_err = nullptr;
    if (duckdb_open_ext(open_path.c_str(), &inst->db, cfg, &open_err) == DuckDBError) {
        std::string m = err(open_err && *open_err ? open_err : "DuckDB couldn't open the database").message;
        if (open_err) duckdb_free(open_err);
        inst->db = nullptr;
        if (m.find("lock") != std::string::npos)
            return std::unexpected("Cannot open " + key.shown + ": another program has it open (" + m + ")");
        return std::unexpected("Cannot open " + key.shown + ": " + m);
    }
    if (open_err) duckdb_free(open_err);
    if (c.id == "local" && !key.memory) {
        inst->private_files = true;
        keep_private(*inst);
    }

    reg[key.key] = inst;
    return inst;
}

namespace {

std::expected<std::shared_ptr<Conn>, std::string> new_conn(const std::shared_ptr<Instance>& inst) {
    auto conn = std::make_shared<Conn>();
    conn->instance = inst;
    {
        std::lock_guard lock(inst->mutex);
        if (duckdb_connect(inst->db, &conn->handle) == DuckDBError) {
            conn->handle = nullptr;
            return std::unexpected(std::string("DuckDB couldn't make a connection to ") + inst->key);
        }
    }
    // A headless server's output is a protocol: the progress bar never
    // draws there (a PRAGMA passes the configuration lock; SET doesn't).
    if (files_kept_out)
        if (auto r = exec(conn->handle, "PRAGMA disable_print_progress_bar"); !r) return std::unexpected(r.error().message);
    conn->interrupt = std::make_shared<Interrupt>(conn->handle);
    return conn;
}

}  // namespace

std::expected<DuckSession, std::string> connect_blocking(const config::ConnectionConfig& c, const std::string& database) {
    if (trim(c.path).empty() && c.id != "local") return std::unexpected(std::string("Choose a database file for this connection"));
    auto inst = instance(c);
    if (!inst) return std::unexpected(inst.error());

    auto made = new_conn(*inst);
    if (!made) return std::unexpected(made.error());
    std::shared_ptr<Conn> conn = std::move(*made);

    auto current = strings(conn->handle, "select current_database()", {});
    if (!current) return std::unexpected(current.error().message);
    if (current->empty()) return std::unexpected(std::string("select current_database() returned no row"));
    if (!database.empty() && database != current->front()) {
        auto used = exec(conn->handle, "USE " + Dialect(Dialect::DuckDb).quote_ident(database));
        if (!used && database != c.default_database()) return std::unexpected(used.error().message);
    }
    if (!trim(c.init_sql).empty()) {
        auto r = exec(conn->handle, c.init_sql);
        if (!r) return std::unexpected("Init SQL failed: " + r.error().message);
    }
    DuckSession s;
    s.interrupt = conn->interrupt;
    s.instance = *inst;
    s.conn = std::move(conn);
    s.init_sql = c.init_sql;
    return s;
}

std::expected<DuckSession, std::string> connect_beside_blocking(const DuckSession& s) {
    if (!s.conn || !s.instance) return std::unexpected(std::string(kUnusable));
    auto where = locked(*s.conn, [](duckdb_connection c) {
        return strings(c, "SELECT current_database() || chr(0) || current_schema()", {});
    });
    if (!where) return std::unexpected(where.error().message);
    const std::string both = where->empty() ? std::string() : where->front();
    const std::size_t cut = both.find('\0');
    if (cut == std::string::npos) return std::unexpected(std::string("DuckDB didn't name the session's schema"));
    auto made = new_conn(s.instance);
    if (!made) return std::unexpected(made.error());
    if (!trim(s.init_sql).empty()) {
        auto r = exec((*made)->handle, s.init_sql);
        if (!r) return std::unexpected("Init SQL failed: " + r.error().message);
    }
    const Dialect d(Dialect::DuckDb);
    auto used = exec((*made)->handle, "USE " + d.quote_ident(both.substr(0, cut)) + "." + d.quote_ident(both.substr(cut + 1)));
    if (!used) return std::unexpected(used.error().message);
    DuckSession out;
    out.interrupt = (*made)->interrupt;
    out.instance = s.instance;
    out.conn = std::move(*made);
    out.init_sql = s.init_sql;
    return out;
}

// ---- scripts ----

bool is_command(std::string_view verb) {
    static constexpr std::array<std::string_view, 25> kCommands = {
        "SET",     "USE",     "END",     "DROP",     "LOAD",     "ALTER",   "RESET",   "BEGIN",      "START",
        "ABORT",   "FORCE",   "CREATE",  "ATTACH",   "DETACH",   "COMMIT",  "EXPORT",  "IMPORT",     "VACUUM",
        "INSTALL", "COMMENT", "ANALYZE", "PREPARE",  "ROLLBACK", "CHECKPOINT", "DEALLOCATE"};
    return std::find(kCommands.begin(), kCommands.end(), verb) != kCommands.end();
}

std::vector<Statement> statements(std::string_view script) {
    std::vector<std::string_view> texts;
    for (auto r : sql_lex::split(script, Dialect::DuckDb, true)) texts.push_back(script.substr(r.start, r.end - r.start));
    std::vector<Statement> out;
    for (auto& st : safety::statements(texts, Dialect::DuckDb)) {
        // EXPLAIN ANALYZE is read as the statement it runs, but it answers with its plan.
        std::string verb = st.runs_from > 0 ? "EXPLAIN" : std::move(st.verb);
        out.push_back(Statement{std::move(st.text), std::move(verb), st.has_returning});
    }
    return out;
}

ValueKind kind_of(int id) {
    switch (id) {
    case DUCKDB_TYPE_BOOLEAN: return ValueKind::Boolean;
    case DUCKDB_TYPE_TINYINT:
    case DUCKDB_TYPE_SMALLINT:
    case DUCKDB_TYPE_INTEGER:
    case DUCKDB_TYPE_BIGINT:
    case DUCKDB_TYPE_UTINYINT:
    case DUCKDB_TYPE_USMALLINT:
    case DUCKDB_TYPE_UINTEGER:
    case DUCKDB_TYPE_UBIGINT:
    case DUCKDB_TYPE_HUGEINT:
    case DUCKDB_TYPE_UHUGEINT:
    case DUCKDB_TYPE_DECIMAL: return ValueKind::Integer;
    case DUCKDB_TYPE_FLOAT:
    case DUCKDB_TYPE_DOUBLE: return ValueKind::Float;
    case DUCKDB_TYPE_TIMESTAMP:
    case DUCKDB_TYPE_TIMESTAMP_S:
    case DUCKDB_TYPE_TIMESTAMP_MS:
    case DUCKDB_TYPE_TIMESTAMP_NS:
    case DUCKDB_TYPE_TIMESTAMP_TZ:
    case DUCKDB_TYPE_DATE:
    case DUCKDB_TYPE_TIME:
    case DUCKDB_TYPE_TIME_NS:
    case DUCKDB_TYPE_TIME_TZ:
    case DUCKDB_TYPE_INTERVAL: return ValueKind::DateTime;
    case DUCKDB_TYPE_VARCHAR:
    case DUCKDB_TYPE_ENUM:
    case DUCKDB_TYPE_UUID: return ValueKind::Text;
    default: return ValueKind::Other;
    }
}

namespace {

bool changes_rows(const Statement& st) {
    static constexpr std::array<std::string_view, 6> kVerbs = {"COPY", "MERGE", "INSERT", "UPDATE", "DELETE", "TRUNCATE"};
    return !st.has_returning && std::find(kVerbs.begin(), kVerbs.end(), st.verb) != kVerbs.end();
}

// Fetches a streaming result into a ResultSet, up to the row limit.
std::expected<ResultSet, DbError> fetch(duckdb_result& res, std::size_t limit, const void* zone, std::uint64_t& fetched) {
    ResultSet rs;
    rs.dialect = Dialect::DuckDb;
    idx_t ncol = duckdb_column_count(&res);
    std::vector<format::Column> cols;
    cols.reserve(ncol);
    for (idx_t i = 0; i < ncol; ++i) {
        const char* name = duckdb_column_name(&res, i);
        rs.columns.emplace_back(name ? name : "");
        auto col = column_for(duckdb_column_logical_type(&res, i), zone);
        if (!col) return std::unexpected(DbError(col.error()));
        rs.kinds.push_back(kind_of(col->type_id()));
        cols.push_back(std::move(*col));
    }
    rs.rows.set_width(ncol);
    fetched = 0;
    while (true) {
        Chunk chunk;
        chunk.c = duckdb_fetch_chunk(res);
        if (!chunk.c) {
            // No chunk: the end, or a failure (an interrupt among them).
            const char* m = duckdb_result_error(&res);
            if (m && *m) return std::unexpected(err(m));
            break;
        }
        idx_t n = duckdb_data_chunk_get_size(chunk.c);
        if (n == 0) break;
        for (idx_t i = 0; i < ncol; ++i) cols[i].bind(duckdb_data_chunk_get_vector(chunk.c, i));
        idx_t take = n;
        bool stop = false;
        if (rs.rows.size() + n > limit) {
            take = limit - rs.rows.size();
            stop = true;
        }
        for (idx_t r = 0; r < take; ++r) {
            rs.rows.begin_row();
            std::string& arena = rs.rows.arena();  // the row's chunk
            for (idx_t i = 0; i < ncol; ++i) {
                if (!cols[i].valid(r)) {
                    rs.rows.end_cell(true);
                    continue;
                }
                cols[i].write(arena, r);
                rs.rows.end_cell(false);
            }
        }
        fetched += take;
        if (stop) {
            rs.more = true;
            break;
        }
    }
    rs.rows.shrink_to_fit();
    return rs;
}

// The session's time zone, read only when the statement returns time
// stamps with time zone (before it runs: a streaming result must be the
// connection's only query).
const void* session_zone(duckdb_connection c, duckdb_prepared_statement p) {
    bool wanted = false;
    for (idx_t i = 0; i < duckdb_prepared_statement_column_count(p) && !wanted; ++i) {
        duckdb_logical_type t = duckdb_prepared_statement_column_logical_type(p, i);
        wanted = format::has_time_zone(t);
        duckdb_destroy_logical_type(&t);
    }
    if (!wanted) return nullptr;
    auto name = strings(c, "select current_setting('TimeZone')", {});
    return name && !name->empty() ? format::zone_named(name->front()) : nullptr;
}

}  // namespace

std::expected<QueryOutcome, DbError> run_statements_blocking(duckdb_connection c, const std::vector<Statement>& stmts,
                                                              std::size_t row_limit) {
    auto start = std::chrono::steady_clock::now();
    QueryOutcome out;
    for (auto& st : stmts) {
        // DuckDB itself makes several statements of some (a PIVOT without
        // its IN list, COPY FROM DATABASE): it splits the text, the ones
        // before the last run first and the last answers for the statement.
        Extracted ex;
        idx_t count = duckdb_extract_statements(c, st.text.c_str(), &ex.e);
        if (count == 0) {
            const char* m = ex.e ? duckdb_extract_statements_error(ex.e) : nullptr;
            if (m && *m) return std::unexpected(err(m));
            continue;  // nothing but comments
        }
        for (idx_t i = 0; i + 1 < count; ++i) {
            Prepared before;
            if (duckdb_prepare_extracted_statement(c, ex.e, i, &before.p) == DuckDBError)
                return std::unexpected(err(prepare_message(before.p)));
            Result res;
            res.live = true;
            if (duckdb_execute_prepared(before.p, &res.r) == DuckDBError) return std::unexpected(err(result_message(res.r)));
        }
        Prepared p;
        if (duckdb_prepare_extracted_statement(c, ex.e, count - 1, &p.p) == DuckDBError)
            return std::unexpected(err(prepare_message(p.p)));
        // Split up, a COPY (FROM DATABASE) copies more than one table's rows: no count of its own.
        const bool counted = changes_rows(st) && count == 1;
        if (changes_rows(st) || is_command(st.verb)) {
            Result res;
            res.live = true;
            if (duckdb_execute_prepared(p.p, &res.r) == DuckDBError) return std::unexpected(err(result_message(res.r)));
            if (counted) out.messages.push_back(std::to_string(duckdb_rows_changed(&res.r)) + " row(s) affected");
            else out.messages.push_back(st.verb + " completed");
            continue;
        }
        const void* zone = session_zone(c, p.p);
        Result res;
        res.live = true;
        if (duckdb_execute_prepared_streaming(p.p, &res.r) == DuckDBError) return std::unexpected(err(result_message(res.r)));
        std::uint64_t fetched = 0;
        auto rs = fetch(res.r, row_limit, zone, fetched);
        if (!rs) return std::unexpected(rs.error());
        if (rs->more)
            out.messages.push_back("Fetch stopped after " + std::to_string(row_limit) +
                                   " rows (raise the limit in connection settings)");
        else out.messages.push_back(std::to_string(fetched) + " row(s) fetched");
        out.result = std::move(*rs);
    }
    out.elapsed = std::chrono::steady_clock::now() - start;
    return out;
}

// ---- transactions, edits, facts ----

namespace {

constexpr std::string_view kAbandoned = rt::kAbandonedText;

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

// DuckDB's client cannot say whether a transaction is open; the id of the
// current one changes when a statement ended it (a new one starts for the
// next query). Empty when it can't be read.
std::string transaction_id(duckdb_connection c) {
    auto id = strings(c, "select txid_current()::varchar", {});
    return id && !id->empty() ? id->front() : std::string();
}

}  // namespace

std::expected<void, std::string> run_in_transaction_blocking(duckdb_connection c, const gate::Writes& writes,
                                                             std::atomic<std::uint64_t>* progress,
                                                             const std::atomic<bool>* stop, const Between& between) {
    const std::vector<std::string>& stmts = writes.statements();
    if (stopped(stop)) return std::unexpected(std::string(kAbandoned));
    if (auto r = exec_text(c, "BEGIN"); !r) return r;
    std::uint64_t done = 0;
    for (auto& s : stmts) {
        auto r = stopped(stop) ? std::expected<void, std::string>(std::unexpect, kAbandoned) : exec_text(c, s);
        if (!r) {
            (void)exec(c, "ROLLBACK");
            return r;
        }
        if (progress) progress->fetch_add(1);
        if (between && !between(++done)) {
            (void)exec(c, "ROLLBACK");
            return std::unexpected(std::string(kStoppedBetween));
        }
    }
    if (auto r = exec_text(c, "COMMIT"); !r) {
        // A session must never stay inside a failed transaction.
        (void)exec(c, "ROLLBACK");
        return r;
    }
    return {};
}

std::expected<std::uint64_t, std::string> apply_updates_blocking(duckdb_connection c, const gate::Writes& writes,
                                                                 bool check_one_row, const std::atomic<bool>* stop) {
    const std::vector<std::string>& stmts = writes.statements();
    if (stopped(stop)) return std::unexpected(std::string(kAbandoned));
    if (auto r = exec_text(c, "BEGIN"); !r) return std::unexpected(r.error());
    auto fail = [&](std::string text) -> std::expected<std::uint64_t, std::string> {
        (void)exec(c, "ROLLBACK");
        return std::unexpected(std::move(text));
    };
    std::uint64_t changed = 0;
    for (auto& s : stmts) {
        if (stopped(stop)) return fail(std::string(kAbandoned));
        Prepared p;
        if (duckdb_prepare(c, s.c_str(), &p.p) == DuckDBError) return fail(err(prepare_message(p.p)).message + "\n" + s);
        Result res;
        res.live = true;
        if (duckdb_execute_prepared(p.p, &res.r) == DuckDBError) return fail(err(result_message(res.r)).message + "\n" + s);
        idx_t n = duckdb_rows_changed(&res.r);
        if (check_one_row && n != 1) return fail(not_one_row(n, s));
        changed += n;
    }
    if (auto r = exec_text(c, "COMMIT"); !r) {
        (void)exec(c, "ROLLBACK");
        return std::unexpected(r.error());
    }
    return check_one_row ? stmts.size() : changed;
}

std::expected<DryRunSteps, DbError> dry_run_blocking(duckdb_connection c, const std::vector<std::string>& stmts,
                                                     std::size_t row_limit) {
    if (auto r = exec(c, "BEGIN"); !r) return std::unexpected(r.error());
    const std::string id = transaction_id(c);
    DryRunSteps out;
    for (const auto& text : stmts) {
        auto r = run_statements_blocking(c, statements(text), row_limit);
        if (!r) {
            out.failed = std::move(r.error());
            break;
        }
        out.outcomes.push_back(std::move(*r));
        if (!id.empty() && transaction_id(c) != id) {
            out.ended = true;
            break;
        }
    }
    // Also after a failure: DuckDB keeps an aborted transaction open until
    // it is rolled back. With none open (it was ended), there's nothing to do.
    if (!out.ended)
        if (auto rb = exec(c, "ROLLBACK"); !rb) out.rollback = std::move(rb.error());
    return out;
}

std::expected<std::vector<std::string>, std::string> list_schemas_blocking(duckdb_connection c, bool show_system) {
    auto names = strings(c,
                         "select schema_name from duckdb_schemas()\n"
                         "where database_name = current_database()\n"
                         "order by schema_name <> 'main', schema_name",
                         {});
    if (!names) return std::unexpected(names.error().message);
    if (!show_system)
        std::erase_if(*names, [](const std::string& n) {
            return n == "quilvane" || n == "information_schema" || n == "pg_catalog";
        });
    return std::move(*names);
}

std::expected<std::string, std::string> server_version_blocking(duckdb_connection c) {
    auto v = strings(c, "select version()", {});
    if (!v) return std::unexpected(v.error().message);
    if (v->empty()) return std::unexpected(std::string("select version() returned no row"));
    return "DuckDB " + v->front();
}

namespace {

// Prepares sql, binds the text parameters and runs it to a materialised result.
std::expected<void, DbError> run_bound(duckdb_connection c, const std::string& sql, const std::vector<std::string>& params,
                                       Result& res) {
    Prepared p;
    if (duckdb_prepare(c, sql.c_str(), &p.p) == DuckDBError) return std::unexpected(err(prepare_message(p.p)));
    if (duckdb_nparams(p.p) != params.size()) {
        duckdb_clear_bindings(p.p);
        return std::unexpected(DbError("The query takes " + std::to_string(duckdb_nparams(p.p)) + " parameter(s), not " +
                                       std::to_string(params.size())));
    }
    for (std::size_t i = 0; i < params.size(); ++i)
        if (duckdb_bind_varchar_length(p.p, i + 1, params[i].data(), params[i].size()) == DuckDBError)
            return std::unexpected(DbError("A parameter value couldn't be bound"));
    res.live = true;
    if (duckdb_execute_prepared(p.p, &res.r) == DuckDBError) return std::unexpected(err(result_message(res.r)));
    if (duckdb_column_count(&res.r) == 0) return std::unexpected(DbError("The query returned no columns"));
    return {};
}

// Calls f(first column's vector, row count) for each chunk of a result.
template <class F>
void each_chunk(duckdb_result& res, F f) {
    while (true) {
        Chunk chunk;
        chunk.c = duckdb_fetch_chunk(res);
        if (!chunk.c) return;
        idx_t n = duckdb_data_chunk_get_size(chunk.c);
        if (n == 0) return;
        f(duckdb_data_chunk_get_vector(chunk.c, 0), n);
    }
}

}  // namespace

std::expected<bool, DbError> transaction_open_blocking(duckdb_connection c) {
    // Outside a transaction every query is one of its own with a new id;
    // inside one, both queries share its id.
    constexpr const char* kId = "select txid_current()";
    auto first = strings(c, kId, {});
    if (!first) return std::unexpected(first.error());
    auto second = strings(c, kId, {});
    if (!second) return std::unexpected(second.error());
    return *first == *second;
}

std::expected<std::vector<std::string>, DbError> strings(duckdb_connection c, const std::string& sql,
                                                         const std::vector<std::string>& params) {
    auto found = rows(c, sql, params);
    if (!found) return std::unexpected(found.error());
    std::vector<std::string> out;
    out.reserve(found->size());
    for (auto& row : *found) out.push_back(std::move(row[0].text));
    return out;
}

std::vector<std::string> name_list(duckdb_vector list, std::uint64_t row) {
    std::vector<std::string> out;
    uint64_t* validity = duckdb_vector_get_validity(list);
    if (validity && !duckdb_validity_row_is_valid(validity, row)) return out;
    auto* entries = static_cast<duckdb_list_entry*>(duckdb_vector_get_data(list));
    duckdb_vector child = duckdb_list_vector_get_child(list);
    auto col = column_for(duckdb_vector_get_column_type(child));
    if (!col) return out;
    col->bind(child);
    auto e = entries[row];
    for (std::uint64_t i = 0; i < e.length; ++i) {
        std::string v;
        if (col->valid(e.offset + i)) col->write(v, e.offset + i);
        out.push_back(std::move(v));
    }
    return out;
}

std::expected<std::vector<std::vector<std::string>>, DbError> name_lists(duckdb_connection c, const std::string& sql,
                                                                         const std::vector<std::string>& params) {
    Result res;
    if (auto r = run_bound(c, sql, params, res); !r) return std::unexpected(r.error());
    if (duckdb_column_type(&res.r, 0) != DUCKDB_TYPE_LIST)
        return std::unexpected(DbError("The query's first column is not a list"));
    std::vector<std::vector<std::string>> out;
    each_chunk(res.r, [&](duckdb_vector v, idx_t n) {
        for (idx_t r = 0; r < n; ++r) out.push_back(name_list(v, r));
    });
    return out;
}

// ---- catalog ----

std::expected<std::vector<Row>, DbError> rows(duckdb_connection c, const std::string& sql,
                                              const std::vector<std::string>& params) {
    Result res;
    if (auto r = run_bound(c, sql, params, res); !r) return std::unexpected(r.error());
    idx_t ncol = duckdb_column_count(&res.r);
    std::vector<std::optional<format::Column>> cols(ncol);  // empty for LIST columns
    for (idx_t i = 0; i < ncol; ++i) {
        if (duckdb_column_type(&res.r, i) == DUCKDB_TYPE_LIST) continue;
        auto col = column_for(duckdb_column_logical_type(&res.r, i));
        if (!col) return std::unexpected(DbError(col.error()));
        cols[i] = std::move(*col);
    }
    std::vector<Row> out;
    while (true) {
        Chunk chunk;
        chunk.c = duckdb_fetch_chunk(res.r);
        if (!chunk.c) {
            const char* m = duckdb_result_error(&res.r);
            if (m && *m) return std::unexpected(err(m));
            break;
        }
        idx_t n = duckdb_data_chunk_get_size(chunk.c);
        if (n == 0) break;
        std::vector<duckdb_vector> vecs(ncol);
        for (idx_t i = 0; i < ncol; ++i) {
            vecs[i] = duckdb_data_chunk_get_vector(chunk.c, i);
            if (cols[i]) cols[i]->bind(vecs[i]);
        }
        for (idx_t r = 0; r < n; ++r) {
            Row row(ncol);
            for (idx_t i = 0; i < ncol; ++i) {
                Cell& cell = row[i];
                if (cols[i]) {
                    if (!cols[i]->valid(r)) continue;
                    cols[i]->write(cell.text, r);
                } else {
                    uint64_t* validity = duckdb_vector_get_validity(vecs[i]);
                    if (validity && !duckdb_validity_row_is_valid(validity, r)) continue;
                    cell.items = name_list(vecs[i], r);
                }
                cell.null = false;
            }
            out.push_back(std::move(row));
        }
    }
    return out;
}

std::vector<std::string> name_list(std::string_view text) {
    std::string t = trim(text);
    std::string_view v = t;
    while (v.starts_with('[')) v.remove_prefix(1);
    while (v.ends_with(']')) v.remove_suffix(1);
    std::vector<std::string> out;
    if (v.empty()) return out;
    while (true) {
        auto at = v.find(", ");
        out.push_back(trim(v.substr(0, at)));
        if (at == std::string_view::npos) break;
        v.remove_prefix(at + 2);
    }
    return out;
}

namespace {

std::optional<std::string> text_or_none(const Cell& c) {
    if (c.null) return std::nullopt;
    return c.text;
}

std::string trim_statement(std::string_view sql) {
    std::string s(sql);
    while (!s.empty()) {
        char ch = s.back();
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v') s.pop_back();
        else break;
    }
    while (!s.empty() && s.back() == ';') s.pop_back();
    return s;
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

}  // namespace

std::expected<SchemaObjects, std::string> list_objects_blocking(duckdb_connection c, const std::string& schema) {
    // The fifth column is the name a pin is recorded under (DuckDB's
    // Unicode lower case), for tables only.
    auto found = rows(c,
                      "select 'table', table_name, coalesce(estimated_size, 0)::varchar, comment, lower(table_name)\n"
                      "                   from duckdb_tables() where database_name = current_database() and schema_name = ?1\n"
                      "                 union all\n"
                      "                 select 'view', view_name, '', comment, ''\n"
                      "                   from duckdb_views() where database_name = current_database() and schema_name = ?1\n"
                      "                    and not internal\n"
                      "                 union all\n"
                      "                 select 'sequence', sequence_name, '', comment, ''\n"
                      "                   from duckdb_sequences() where database_name = current_database() and schema_name = ?1\n"
                      "                 union all\n"
                      "                 select 'index', index_name, 'on ' || table_name, comment, ''\n"
                      "                   from duckdb_indexes() where database_name = current_database() and schema_name = ?1\n"
                      "                 union all\n"
                      "                 select distinct 'macro', function_name, function_type, comment, ''\n"
                      "                   from duckdb_functions() where database_name = current_database() and schema_name = ?1\n"
                      "                    and not internal and function_type in ('macro', 'table_macro')\n"
                      "                 order by 2",
                      {schema});
    if (!found) return std::unexpected(found.error().message);
    auto pinned = pins(c);
    SchemaObjects groups = {{std::string(group::tables), {}},  {std::string(group::views), {}},
                            {std::string(group::sequences), {}}, {std::string(group::indexes), {}},
                            {std::string(group::macros), {}}};
    for (auto& row : *found) {
        DbObject o;
        o.schema = schema;
        o.name = row[1].text;
        o.comment = text_or_none(row[3]);
        const std::string& kind = row[0].text;
        std::size_t g = 0;
        if (kind == "table") {
            o.kind = ObjKind::Table;
            auto pin = schema == "main" ? pinned.find(row[4].text) : pinned.end();
            if (pin != pinned.end()) {
                o.detail = human_count(static_cast<double>(pin->second.second)) + " rows · pinned " +
                           pinned_when(pin->second.first);
            } else {
                double estimate = 0;
                auto& t = row[2].text;
                std::from_chars(t.data(), t.data() + t.size(), estimate);
                o.detail = human_count(estimate) + " rows";
            }
        } else if (kind == "view") {
            o.kind = ObjKind::View;
            g = 1;
        } else if (kind == "sequence") {
            o.kind = ObjKind::Sequence;
            g = 2;
        } else if (kind == "index") {
            o.kind = ObjKind::Index;
            o.detail = row[2].text;
            g = 3;
        } else {
            o.kind = ObjKind::Function;
            o.detail = row[2].text == "table_macro" ? "table macro" : "macro";
            g = 4;
        }
        groups[g].objects.push_back(std::move(o));
    }
    return groups;
}

std::expected<std::vector<complete::Table>, std::string> load_catalog_blocking(duckdb_connection c,
                                                                               const std::vector<std::string>& schemas) {
    auto found = rows(c,
                      "select c.schema_name, c.table_name, t.kind, c.column_name, lower(c.data_type)\n"
                      "                     from duckdb_columns() c\n"
                      "                     join (select schema_name, table_name, 'r' as kind from duckdb_tables()\n"
                      "                           where database_name = current_database()\n"
                      "                           union all\n"
                      "                           select schema_name, view_name, 'v' from duckdb_views()\n"
                      "                           where database_name = current_database() and not internal) t\n"
                      "                       using (schema_name, table_name)\n"
                      "                     where c.database_name = current_database()\n"
                      "                     order by c.schema_name, c.table_name, c.column_index",
                      {});
    if (!found) return std::unexpected(found.error().message);
    std::vector<complete::Table> out;
    for (auto& row : *found) {
        if (std::ranges::find(schemas, row[0].text) == schemas.end()) continue;
        if (out.empty() || out.back().schema != row[0].text || out.back().name != row[1].text) {
            complete::Table t;
            t.schema = row[0].text;
            t.name = row[1].text;
            t.kind = row[2].text.empty() ? 'r' : row[2].text.front();
            out.push_back(std::move(t));
        }
        out.back().columns.emplace_back(std::move(row[3].text), std::move(row[4].text));
    }
    return out;
}

std::expected<RelationDetails, std::string> relation_details_blocking(duckdb_connection c, const std::string& schema,
                                                                      const std::string& name) {
    RelationDetails d;
    d.dialect = Dialect::DuckDb;
    auto cols = rows(c,
                     "select column_name, lower(data_type), not is_nullable, column_default, comment\n"
                     "                 from duckdb_columns()\n"
                     "                 where database_name = current_database() and schema_name = ?1 and table_name = ?2\n"
                     "                 order by column_index",
                     {schema, name});
    if (!cols) return std::unexpected(cols.error().message);
    for (auto& row : *cols) {
        ColumnInfo ci;
        ci.name = row[0].text;
        ci.data_type = row[1].text;
        ci.not_null = row[2].text == "true";
        ci.default_ = text_or_none(row[3]);
        if (!row[4].null && !row[4].text.empty()) ci.comment = row[4].text;
        d.columns.push_back(std::move(ci));
    }

    // Column lists are read as lists, not as their text form, so a name
    // holding ", " stays one name.
    auto cons = rows(c,
                     "select constraint_type, coalesce(constraint_name, ''),\n"
                     "                        constraint_column_names, constraint_text,\n"
                     "                        coalesce(referenced_table, ''), referenced_column_names\n"
                     "                 from duckdb_constraints()\n"
                     "                 where database_name = current_database() and schema_name = ?1 and table_name = ?2\n"
                     "                   and constraint_type in ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY', 'CHECK')\n"
                     "                 order by case constraint_type when 'PRIMARY KEY' then 0 when 'UNIQUE' then 1\n"
                     "                          when 'FOREIGN KEY' then 2 else 3 end, constraint_index",
                     {schema, name});
    if (!cons) return std::unexpected(cons.error().message);
    for (auto& row : *cons) {
        const std::string& type = row[0].text;
        if (type == "CHECK") {
            d.checks.emplace_back(row[1].text, row[3].text);
            continue;
        }
        KeyInfo k;
        k.name = row[1].text.empty() ? lower_ascii(type) : row[1].text;
        k.columns = row[2].items;
        k.definition = row[3].text;
        if (type == "PRIMARY KEY") {
            k.kind = KeyKind::Primary;
            for (auto& col : d.columns)
                if (std::find(k.columns.begin(), k.columns.end(), col.name) != k.columns.end()) col.primary_key = true;
        } else if (type == "UNIQUE") {
            k.kind = KeyKind::Unique;
        } else {
            k.kind = KeyKind::Foreign;
            const auto& ref_cols = row[5].items;
            std::string joined;
            for (auto& rc : ref_cols) joined += (joined.empty() ? "" : ", ") + rc;
            k.references = row[4].text + " (" + joined + ")";
            k.target = FkTarget{schema, row[4].text, ref_cols};
        }
        d.keys.push_back(std::move(k));
    }

    auto idx = rows(c,
                    "select index_name, coalesce(sql, ''), is_unique, is_primary,\n"
                    "                        coalesce(expressions::varchar, '')\n"
                    "                 from duckdb_indexes()\n"
                    "                 where database_name = current_database() and schema_name = ?1 and table_name = ?2\n"
                    "                 order by index_name",
                    {schema, name});
    if (!idx) return std::unexpected(idx.error().message);
    for (auto& row : *idx) {
        IndexInfo ii;
        ii.name = row[0].text;
        ii.definition = row[1].text;
        ii.unique = row[2].text == "true";
        ii.primary = row[3].text == "true";
        for (auto& e : name_list(row[4].text)) {
            std::string_view v = e;
            while (!v.empty() && (v.front() == '\'' || v.front() == '"')) v.remove_prefix(1);
            while (!v.empty() && (v.back() == '\'' || v.back() == '"')) v.remove_suffix(1);
            ii.columns.emplace_back(v);
        }
        d.indexes.push_back(std::move(ii));
    }
    return d;
}

std::expected<std::string, std::string> object_ddl_blocking(duckdb_connection c, const std::string& schema,
                                                            const DbObject& object) {
    std::string sql;
    switch (object.kind) {
    case ObjKind::Table:
        sql = "select sql from duckdb_tables() where database_name = current_database() and schema_name = ?1 and "
              "table_name = ?2";
        break;
    case ObjKind::View:
        sql = "select sql from duckdb_views() where database_name = current_database() and schema_name = ?1 and "
              "view_name = ?2";
        break;
    case ObjKind::Sequence:
        // The stored text leaves the schema out; ?3 is the qualified name.
        sql = "select 'CREATE SEQUENCE ' || ?3 || ' INCREMENT BY ' || increment_by || ' MINVALUE ' || min_value ||\n"
              "       ' MAXVALUE ' || max_value || ' START ' || start_value ||\n"
              "       case when cycle then ' CYCLE' else ' NO CYCLE' end\n"
              "from duckdb_sequences() where database_name = current_database() and schema_name = ?1 and "
              "sequence_name = ?2";
        break;
    case ObjKind::Index:
        sql = "select sql from duckdb_indexes() where database_name = current_database() and schema_name = ?1 and "
              "index_name = ?2";
        break;
    default:
        sql = "select 'CREATE MACRO ' || ?3 || '(' ||\n"
              "                         array_to_string(parameters, ', ') || ') AS ' ||\n"
              "                         case when function_type = 'table_macro' then 'TABLE ' else '' end ||\n"
              "                         macro_definition\n"
              "                  from duckdb_functions() where database_name = current_database()\n"
              "                   and schema_name = ?1 and function_name = ?2 limit 1";
        break;
    }
    std::vector<std::string> params{schema, object.name};
    if (sql.find("?3") != std::string::npos) params.push_back(Dialect(Dialect::DuckDb).qualified(schema, object.name));
    auto found = rows(c, sql, params);
    if (!found) return std::unexpected(found.error().message);
    std::string out;
    if (found->empty() || found->front()[0].null) out = "-- " + object.name + " has no stored definition";
    else out = trim_statement(found->front()[0].text) + ";";
    if (object.kind == ObjKind::Table) {
        auto idx = rows(c,
                        "select sql from duckdb_indexes() where database_name = current_database()\n"
                        "                 and schema_name = ?1 and table_name = ?2 and sql is not null order by index_name",
                        {schema, object.name});
        if (!idx) return std::unexpected(idx.error().message);
        for (auto& row : *idx) out += "\n\n" + trim_statement(row[0].text) + ";";
    }
    return out;
}

// ---- pinned results ----

std::vector<std::string> unique_columns(const std::vector<std::string>& names) {
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
            if (x != y) return false;
        }
        return true;
    };
    std::vector<std::string> out;
    out.reserve(names.size());
    for (auto& n : names) {
        std::string base = trim(n).empty() ? std::string("column") : n;
        std::string cand = base;
        for (int k = 2; std::any_of(out.begin(), out.end(), [&](auto& a) { return same(a, cand); }); ++k)
            cand = base + "_" + std::to_string(k);
        out.push_back(std::move(cand));
    }
    return out;
}

namespace {

constexpr std::string_view kPinsTable =
    "CREATE SCHEMA IF NOT EXISTS quilvane;\n"
    "CREATE TABLE IF NOT EXISTS quilvane.pins (\n"
    "     table_name VARCHAR PRIMARY KEY, conn_id VARCHAR, database VARCHAR, sql VARCHAR,\n"
    "         pinned_at_ms BIGINT, rows BIGINT, truncated BOOLEAN, table_comment VARCHAR)";

// A metadata row p describes its table only while a table of that name in
// the current schema still carries the comment the pin wrote: a pinned table
// that was dropped, renamed or replaced by the user's own table no longer
// counts as pinned.
constexpr std::string_view kIsThePin =
    "exists (select 1 from duckdb_tables() t where t.database_name = current_database()\n"
    "        and t.schema_name = current_schema() and lower(t.table_name) = p.table_name\n"
    "        and coalesce(t.comment, '') = coalesce(p.table_comment, ''))";

std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts) out += p;
    return out;
}

// Runs a statement with text parameters, results discarded.
std::expected<void, DbError> exec_bound(duckdb_connection c, const std::string& sql,
                                        const std::vector<std::string>& params) {
    Prepared p;
    if (duckdb_prepare(c, sql.c_str(), &p.p) == DuckDBError) return std::unexpected(err(prepare_message(p.p)));
    for (std::size_t i = 0; i < params.size(); ++i)
        if (duckdb_bind_varchar_length(p.p, i + 1, params[i].data(), params[i].size()) == DuckDBError)
            return std::unexpected(DbError("A parameter value couldn't be bound"));
    Result res;
    res.live = true;
    if (duckdb_execute_prepared(p.p, &res.r) == DuckDBError) return std::unexpected(err(result_message(res.r)));
    return {};
}

// Forgets the metadata of pins whose tables are gone or are no longer the
// pin. Best effort: a failure leaves rows that kIsThePin already ignores.
void forget_stale_pins(duckdb_connection c) {
    (void)exec(c, cat({"DELETE FROM quilvane.pins p WHERE NOT ", kIsThePin}));
}

std::string staging_name() {
    std::string u = persist::new_uuid();
    std::erase(u, '-');
    return "__qzt_pin_" + u;
}

struct Candidate {
    std::string_view type;
    std::string_view pattern;  // empty: none
};

std::span<const Candidate> candidates(ValueKind kind) {
    static constexpr Candidate kNumber[] = {
        {"BIGINT", "[+-]?[0-9]+"}, {"DECIMAL", "[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)"}, {"DOUBLE", ""}};
    static constexpr Candidate kBoolean[] = {{"BOOLEAN", ""}};
    static constexpr Candidate kDateTime[] = {{"DATE", "-?[0-9]{4,}-[0-9]{2}-[0-9]{2}"},
                                              {"TIME", "[0-9]{2}:[0-9]{2}(:[0-9]{2}(\\.[0-9]+)?)?"},
                                              {"TIMESTAMP", "[^+]*[0-9](\\.[0-9]+)?"},
                                              {"TIMESTAMPTZ", ""},
                                              {"INTERVAL", ""}};
    switch (kind) {
    case ValueKind::Integer:
    case ValueKind::Float: return kNumber;
    case ValueKind::Boolean: return kBoolean;
    case ValueKind::DateTime: return kDateTime;
    default: return {};
    }
}

// The types the staging columns are cast to.
std::expected<std::vector<std::string>, DbError> infer_types(duckdb_connection c, const std::string& staging,
                                                             const std::vector<ValueKind>& kinds) {
    std::vector<std::string> types(kinds.size(), "VARCHAR");
    std::vector<std::pair<std::size_t, std::string_view>> tested;  // column, type
    std::string tests;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        std::string col = "c" + std::to_string(i);
        for (auto& cand : candidates(kinds[i])) {
            std::string cond;
            std::string cast = cat({"try_cast(", col, " as ", cand.type, ") is null"});
            std::string match = cat({"not regexp_full_match(trim(", col, "), '", cand.pattern, "')"});
            if (cand.pattern.empty()) cond = cast;
            else if (cand.type == "DECIMAL") cond = match;
            else cond = match + " or " + cast;
            if (!tests.empty()) tests += ", ";
            tests += cat({"count(*) filter (where ", col, " is not null and (", cond, ")) = 0"});
            tested.emplace_back(i, cand.type);
        }
    }
    if (tested.empty()) return types;
    auto found = rows(c, "select " + tests + " from temp.main." + staging, {});
    if (!found) return std::unexpected(found.error());
    if (found->size() != 1) return std::unexpected(DbError("The type test returned no row"));
    const Row& passed = found->front();
    for (std::size_t t = tested.size(); t-- > 0;)
        if (passed[t].text == "true") types[tested[t].first] = tested[t].second;

    for (std::size_t i = 0; i < types.size(); ++i) {
        if (types[i] != "DECIMAL") continue;
        std::string col = "c" + std::to_string(i);
        auto size = rows(c,
                         cat({"select max(length(ltrim(split_part(ltrim(trim(", col, "), '+-'), '.', 1), '0'))), ",
                              "max(length(split_part(trim(", col, "), '.', 2))) from temp.main.", staging}),
                         {});
        if (!size) return std::unexpected(size.error());
        long whole = 0, frac = 0;
        if (!size->empty()) {
            auto& r = size->front();
            std::from_chars(r[0].text.data(), r[0].text.data() + r[0].text.size(), whole);
            std::from_chars(r[1].text.data(), r[1].text.data() + r[1].text.size(), frac);
        }
        long precision = whole + frac;
        if (precision >= 39) types[i] = "VARCHAR";
        else types[i] = "DECIMAL(" + std::to_string(std::max(precision, 1L)) + ", " + std::to_string(frac) + ")";
    }
    return types;
}

std::int64_t now_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return std::max<std::int64_t>(ms.count(), 0);
}

// Steps after the staging table exists; the caller drops it whatever happens.
std::expected<std::uint64_t, DbError> pin_from_staging(duckdb_connection c, const Pin& pin, const std::string& staging,
                                                       const std::vector<std::string>& names) {
    const ResultSet& rs = pin.result;
    std::size_t ncol = names.size();
    {
        duckdb_appender app = nullptr;
        struct Guard {
            duckdb_appender& a;
            ~Guard() { duckdb_appender_destroy(&a); }
        } guard{app};
        auto app_error = [&]() {
            duckdb_error_data e = duckdb_appender_error_data(app);
            const char* m = e ? duckdb_error_data_message(e) : nullptr;
            DbError out = err(m && *m ? m : "DuckDB's appender failed");
            if (e) duckdb_destroy_error_data(&e);
            return out;
        };
        if (duckdb_appender_create_ext(c, "temp", "main", staging.c_str(), &app) == DuckDBError) {
            if (!app) return std::unexpected(DbError("DuckDB couldn't open an appender on " + staging));
            return std::unexpected(app_error());
        }
        for (std::size_t r = 0; r < rs.row_count(); ++r) {
            for (std::size_t i = 0; i < ncol; ++i) {
                auto v = i < rs.rows.width() ? rs.cell(r, i) : std::nullopt;
                duckdb_state st = v ? duckdb_append_varchar_length(app, v->data(), v->size()) : duckdb_append_null(app);
                if (st == DuckDBError) return std::unexpected(app_error());
            }
            if (duckdb_appender_end_row(app) == DuckDBError) return std::unexpected(app_error());
        }
        if (duckdb_appender_flush(app) == DuckDBError) return std::unexpected(app_error());
    }

    std::vector<ValueKind> kinds(ncol, ValueKind::Other);
    for (std::size_t i = 0; i < ncol && i < rs.kinds.size(); ++i) kinds[i] = rs.kinds[i];
    auto types = infer_types(c, staging, kinds);
    if (!types) return std::unexpected(types.error());

    Dialect duck(Dialect::DuckDb);
    std::string select;
    for (std::size_t i = 0; i < ncol; ++i) {
        if (i) select += ", ";
        select += cat({"CAST(c", std::to_string(i), " AS ", (*types)[i], ") AS ", duck.quote_ident(names[i])});
    }
    std::string table = duck.quote_ident(pin.table);
    std::string create = cat({"CREATE ", pin.replace ? "OR REPLACE " : "", "TABLE ", table, " AS SELECT ", select,
                              " FROM temp.main.", staging, ";\n                     COMMENT ON TABLE ", table, " IS ",
                              duck.string_literal(pin.comment), ";\n                     ", kPinsTable, ";"});

    if (auto r = exec(c, "BEGIN"); !r) return std::unexpected(r.error());
    auto inside = [&]() -> std::expected<void, DbError> {
        if (pin.refresh) {
            // Checked inside the transaction: a table the user made under
            // this name since the pin is never overwritten by a refresh.
            auto still = rows(c, cat({"SELECT count(*) FROM quilvane.pins p WHERE p.table_name = lower(?) AND ", kIsThePin}),
                              {pin.table});
            if (!still) return std::unexpected(still.error());
            if (still->empty() || still->front()[0].text == "0")
                return std::unexpected(DbError(pin.table + " isn't the pinned table any more, so Refresh from Source "
                                                           "won't replace it"));
        }
        if (auto r = exec(c, create); !r) return r;
        if (auto r = exec_bound(c, cat({"DELETE FROM quilvane.pins p WHERE p.table_name = lower(?) OR NOT ", kIsThePin}),
                                {pin.table});
            !r)
            return r;
        if (pin.source) {
            const PinSource& src = *pin.source;
            auto r = exec_bound(c,
                                "INSERT INTO quilvane.pins (table_name, conn_id, database, sql, pinned_at_ms, rows, "
                                "truncated, table_comment) VALUES (lower(?), ?, ?, ?, CAST(? AS BIGINT), CAST(? AS BIGINT), "
                                "CAST(? AS BOOLEAN), ?)",
                                {pin.table, src.conn_id, src.database, src.sql, std::to_string(now_ms()),
                                 std::to_string(rs.row_count()), rs.more ? "true" : "false", pin.comment});
            if (!r) return r;
        }
        return {};
    };
    if (auto r = inside(); !r) {
        (void)exec(c, "ROLLBACK");
        return std::unexpected(r.error());
    }
    if (auto r = exec(c, "COMMIT"); !r) {
        (void)exec(c, "ROLLBACK");
        return std::unexpected(r.error());
    }
    return rs.row_count();
}

}  // namespace

std::expected<std::uint64_t, std::string> pin_result_blocking(duckdb_connection c, const Pin& pin) {
    auto names = unique_columns(pin.result.columns);
    std::string staging = staging_name();
    std::string defs;
    for (std::size_t i = 0; i < names.size(); ++i) defs += (i ? ", c" : "c") + std::to_string(i) + " VARCHAR";
    if (auto r = exec(c, "CREATE TEMP TABLE " + staging + " (" + defs + ")"); !r) return std::unexpected(r.error().message);
    auto out = pin_from_staging(c, pin, staging, names);
    (void)exec(c, "DROP TABLE IF EXISTS temp.main." + staging);
    if (!out) return std::unexpected(out.error().message);
    return *out;
}

std::map<std::string, std::pair<std::int64_t, std::int64_t>> pins(duckdb_connection c) {
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> out;
    auto found = rows(c,
                      cat({"SELECT table_name, pinned_at_ms, rows FROM quilvane.pins p\n"
                           "         WHERE exists (SELECT 1 FROM duckdb_tables() WHERE database_name = current_database()\n"
                           "                       AND schema_name = 'quilvane' AND table_name = 'pins')\n"
                           "         AND ",
                           kIsThePin}),
                      {});
    if (!found) return out;
    for (auto& row : *found) {
        if (row.size() < 3 || row[0].null || row[1].null || row[2].null) continue;
        std::int64_t at = 0, n = 0;
        auto& a = row[1].text;
        auto& b = row[2].text;
        if (std::from_chars(a.data(), a.data() + a.size(), at).ec != std::errc{}) continue;
        if (std::from_chars(b.data(), b.data() + b.size(), n).ec != std::errc{}) continue;
        out[row[0].text] = {at, n};
    }
    return out;
}

std::string pinned_when(std::int64_t ms) {
    using namespace std::chrono;
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Beyond a few thousand years either way the calendar can't show it.
    constexpr std::int64_t kLimit = 200'000LL * 365 * 86'400'000;
    if (ms > kLimit || ms < -kLimit) return {};
    sys_seconds at{floor<seconds>(milliseconds(ms))};
    const date::time_zone* zone = nullptr;
    try {
        zone = date::current_zone();
    } catch (...) {
        zone = nullptr;  // no zone database: UTC
    }
    auto local = [&](sys_seconds t) {
        return zone ? zone->to_local(t).time_since_epoch() : t.time_since_epoch();
    };
    auto when = local(at);
    auto now = local(floor<seconds>(system_clock::now()));
    auto day = floor<days>(when);
    year_month_day ymd{sys_days{day}};
    year_month_day today{sys_days{floor<days>(now)}};
    hh_mm_ss<seconds> hms{duration_cast<seconds>(when - day)};
    if (!ymd.ok()) return {};
    char buf[64];
    unsigned m = static_cast<unsigned>(ymd.month());
    if (ymd.year() == today.year())
        std::snprintf(buf, sizeof buf, "%s %u %02d:%02d", kMonths[m - 1].data(), static_cast<unsigned>(ymd.day()),
                      static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()));
    else
        std::snprintf(buf, sizeof buf, "%s %u %d %02d:%02d", kMonths[m - 1].data(), static_cast<unsigned>(ymd.day()),
                      static_cast<int>(ymd.year()), static_cast<int>(hms.hours().count()),
                      static_cast<int>(hms.minutes().count()));
    return buf;
}

std::expected<PinSource, std::string> pin_source_blocking(duckdb_connection c, const std::string& table) {
    forget_stale_pins(c);
    auto found = rows(c, cat({"SELECT conn_id, database, sql FROM quilvane.pins p WHERE table_name = lower(?) AND ", kIsThePin}),
                      {table});
    std::string none = table + " wasn't pinned from a query, so there's nothing to refresh it from";
    if (!found) {
        if (found.error().message.find("does not exist") != std::string::npos) return std::unexpected(none);
        return std::unexpected(found.error().message);
    }
    if (found->empty()) return std::unexpected(none);
    auto& r = found->front();
    return PinSource{r[0].text, r[1].text, r[2].text};
}

// ---- file views ----

std::optional<std::string> reader_for(const fs::path& path) {
    std::string name = lower_ascii(path.filename().string());
    if (name.ends_with(".gz")) name.resize(name.size() - 3);
    else if (name.ends_with(".zst")) name.resize(name.size() - 4);
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string_view ext = std::string_view(name).substr(dot + 1);
    if (ext == "csv" || ext == "tsv" || ext == "txt") return "read_csv";
    if (ext == "json" || ext == "jsonl" || ext == "ndjson") return "read_json";
    if (ext == "parquet" || ext == "pq") return "read_parquet";
    return std::nullopt;
}

std::string table_name(std::string_view text) {
    std::string out;
    for (char ch : text) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (u >= 'A' && u <= 'Z') out.push_back(static_cast<char>(u - 'A' + 'a'));
        else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) out.push_back(ch);
        else if (u < 0x80 || (u & 0xC0) != 0x80) out.push_back('_');  // one underscore per character
    }
    std::string squeezed;
    for (char ch : out)
        if (ch != '_' || squeezed.empty() || squeezed.back() != '_') squeezed.push_back(ch);
    auto b = squeezed.find_first_not_of('_');
    if (b == std::string::npos) return "t";
    squeezed = squeezed.substr(b, squeezed.find_last_not_of('_') - b + 1);
    if (squeezed.front() >= '0' && squeezed.front() <= '9') return "t_" + squeezed;
    return squeezed;
}

namespace {

std::string glob_literal(std::string_view text) {
    std::string out;
    for (char ch : text) {
        if (ch == '*' || ch == '?' || ch == '[') out += {'[', ch, ']'};
        else out.push_back(ch);
    }
    return out;
}

// table_name of a file or folder name up to its first dot.
std::string base_name(const fs::path& path) {
    std::string name = path.filename().string();
    return table_name(std::string_view(name).substr(0, name.find('.')));
}

}  // namespace

std::expected<std::vector<ViewEntry>, std::string> file_views(const fs::path& given) {
    std::error_code ec;
    bool folder = fs::is_directory(given, ec);
    // "dir/" has no file name; the folder's own name is what names its view.
    fs::path path = folder && !given.has_filename() ? given.parent_path() : given;
    if (!folder) {
        auto reader = reader_for(path);
        if (!reader) return std::unexpected(path.filename().string() + " isn't a CSV, Parquet or JSON file");
        return std::vector<ViewEntry>{{base_name(path), *reader, path.string(), glob_literal(path.string())}};
    }

    std::set<std::pair<std::string, std::string>> pairs;  // reader, suffix
    std::set<fs::path> listed;                            // canonical paths: a link loop is walked once
    std::vector<fs::path> stack{path};
    while (!stack.empty()) {
        fs::path folder = std::move(stack.back());
        stack.pop_back();
        fs::path canon = fs::canonical(folder, ec);
        if (ec) canon = folder;
        if (!listed.insert(canon).second) continue;
        fs::directory_iterator it(folder, ec);
        if (ec) return std::unexpected(folder.string() + ": " + ec.message());
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return std::unexpected(folder.string() + ": " + ec.message());
            std::error_code entry_ec;
            const fs::path& p = it->path();
            if (it->is_directory(entry_ec)) {  // follows links
                stack.push_back(p);
                continue;
            }
            if (entry_ec) continue;
            auto reader = reader_for(p);
            if (!reader) continue;
            std::string name = p.filename().string();
            pairs.emplace(*reader, name.substr(name.find('.') + 1));
        }
        if (ec) return std::unexpected(folder.string() + ": " + ec.message());
    }
    if (pairs.empty()) return std::unexpected(path.string() + " has no CSV, Parquet or JSON files");
    std::string base = base_name(path);
    std::vector<ViewEntry> out;
    for (auto& [reader, suffix] : pairs) {
        std::string name = pairs.size() == 1 ? base : base + "_" + table_name(suffix);
        std::string tail = (fs::path("**") / ("*." + suffix)).string();
        out.push_back({std::move(name), reader, (path / tail).string(),
                       (fs::path(glob_literal(path.string())) / ("**/*." + glob_literal(suffix))).string()});
    }
    return out;
}

std::expected<std::vector<std::string>, std::string> register_views_blocking(duckdb_connection c,
                                                                            const std::vector<ViewEntry>& entries) {
    Dialect duck(Dialect::DuckDb);
    std::vector<std::string> made;
    for (auto& e : entries) {
        std::string marker = "File: " + e.location;
        auto in_use = rows(c,
                           "select lower(table_name), coalesce(comment, '') from duckdb_tables()\n"
                           "                         where database_name = current_database() and schema_name = current_schema()\n"
                           "                         union all\n"
                           "                         select lower(view_name), coalesce(comment, '') from duckdb_views()\n"
                           "                         where database_name = current_database() and schema_name = current_schema()",
                           {});
        if (!in_use) return std::unexpected(in_use.error().message);
        std::map<std::string, std::string> names;
        for (auto& r : *in_use) names.emplace(r[0].text, r[1].text);
        std::string name = e.name;
        for (int k = 2;; ++k) {
            auto it = names.find(name);
            if (it == names.end() || it->second == marker) break;
            name = e.name + "_" + std::to_string(k);
        }
        std::string view = duck.quote_ident(name);
        // The reader's name comes from a fixed list; the pattern is a
        // string literal, so no file name can change the statement.
        auto r = exec(c, cat({"CREATE OR REPLACE VIEW ", view, " AS SELECT * FROM ", e.reader, "(",
                              duck.string_literal(e.pattern), ");\n                 COMMENT ON VIEW ", view, " IS ",
                              duck.string_literal(marker), ";"}));
        if (!r) return std::unexpected(e.location + ": " + r.error().message);
        made.push_back(std::move(name));
    }
    return made;
}

// ---- async operations ----
// Closures are named locals before they are awaited on: g++ 12 corrupts a
// closure temporary with non-trivial captures inside a co_await expression.

asio::awaitable<std::expected<DuckSession, std::string>> connect(config::ConnectionConfig c, std::string database) {
    if (trim(c.path).empty() && c.id != "local") co_return std::unexpected(std::string("Choose a database file for this connection"));
    auto job = [c = std::move(c), database = std::move(database)] { return connect_blocking(c, database); };
    auto r = co_await rt::blocking(std::move(job));
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return std::move(*r);
}

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(DuckSession s, gate::Text script, std::size_t row_limit) {
    auto stmts = statements(script.str());
    auto job = [stmts = std::move(stmts), row_limit](duckdb_connection c) {
        return run_statements_blocking(c, stmts, row_limit);
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<bool, DbError>> transaction_open(DuckSession s) {
    co_return co_await with(s, [](duckdb_connection c) { return transaction_open_blocking(c); });
}

asio::awaitable<std::expected<void, std::string>> run_in_transaction(
    DuckSession s, gate::Writes writes, std::shared_ptr<std::atomic<std::uint64_t>> progress,
    std::shared_ptr<const std::atomic<bool>> stop, Between between) {
    auto job = [writes = std::move(writes), progress, stop, between = std::move(between)](duckdb_connection c) {
        return run_in_transaction_blocking(c, writes, progress.get(), stop.get(), between);
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(DuckSession s, gate::Writes writes,
                                                                         bool check_one_row,
                                                                         std::shared_ptr<const std::atomic<bool>> stop) {
    auto job = [writes = std::move(writes), check_one_row, stop](duckdb_connection c) {
        return apply_updates_blocking(c, writes, check_one_row, stop.get());
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<DryRunSteps, DbError>> dry_run(DuckSession s, gate::Texts texts,
                                                             std::size_t row_limit) {
    auto job = [stmts = gate::strings(std::move(texts)), row_limit](duckdb_connection c) {
        return dry_run_blocking(c, stmts, row_limit);
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(DuckSession s, bool show_system) {
    auto job = [show_system](duckdb_connection c) { return list_schemas_blocking(c, show_system); };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<std::string, std::string>> server_version(DuckSession s) {
    auto job = [](duckdb_connection c) { return server_version_blocking(c); };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(DuckSession s, std::string schema) {
    auto job = [schema = std::move(schema)](duckdb_connection c) { return list_objects_blocking(c, schema); };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<std::vector<complete::Table>, std::string>> load_catalog(DuckSession s,
                                                                                       std::vector<std::string> schemas) {
    auto job = [schemas = std::move(schemas)](duckdb_connection c) { return load_catalog_blocking(c, schemas); };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(DuckSession s, std::string schema,
                                                                              std::string name) {
    auto job = [schema = std::move(schema), name = std::move(name)](duckdb_connection c) {
        return relation_details_blocking(c, schema, name);
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<std::string, std::string>> object_ddl(DuckSession s, std::string schema, DbObject object) {
    auto job = [schema = std::move(schema), object = std::move(object)](duckdb_connection c) {
        return object_ddl_blocking(c, schema, object);
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<std::uint64_t, std::string>> pin_result(DuckSession s, Pin pin) {
    auto job = [pin = std::move(pin)](duckdb_connection c) { return pin_result_blocking(c, pin); };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<PinSource, std::string>> pin_source(const Session& s, std::string table) {
    auto* d = std::get_if<Session::DuckDb>(&s.engine);
    if (!d || !d->s) co_return std::unexpected(std::string("Only tables in a DuckDB database are pinned"));
    auto job = [table = std::move(table)](duckdb_connection c) { return pin_source_blocking(c, table); };
    co_return co_await with(*d->s, std::move(job));
}

asio::awaitable<std::expected<std::vector<std::string>, std::string>> register_files(const Session& s,
                                                                                     std::vector<fs::path> paths) {
    auto* d = std::get_if<Session::DuckDb>(&s.engine);
    if (!d || !d->s) co_return std::unexpected(std::string("Files can only be added to a DuckDB database"));
    DuckSession session = *d->s;
    // The walk reads the file system, so it too runs on the blocking pool,
    // before the connection is locked.
    auto walk = [paths = std::move(paths)]() -> std::expected<std::vector<ViewEntry>, std::string> {
        std::vector<ViewEntry> all;
        for (auto& p : paths) {
            auto v = file_views(p);
            if (!v) return std::unexpected(v.error());
            all.insert(all.end(), v->begin(), v->end());
        }
        return all;
    };
    auto entries = co_await rt::blocking(std::move(walk));
    if (!entries) co_return std::unexpected(std::move(entries.error()));
    if (!*entries) co_return std::unexpected(std::move(entries->error()));
    auto job = [entries = std::move(**entries)](duckdb_connection c) { return register_views_blocking(c, entries); };
    co_return co_await with(session, std::move(job));
}

}  // namespace db::duckdb
