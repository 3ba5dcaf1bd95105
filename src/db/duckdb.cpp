#include "db/duckdb.h"

#include <duckdb.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "config.h"
#include "db/duckdb_format.h"
#include "db/duckdb_with.h"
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

std::expected<void, std::string> exec_text(duckdb_connection c, const std::string& sql) {
    auto r = exec(c, sql);
    if (!r) return std::unexpected(r.error().message);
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

std::size_t live_instances() {
    std::lock_guard lock(registry_mutex);
    std::size_t n = 0;
    for (auto& [k, w] : registry())
        if (!w.expired()) ++n;
    return n;
}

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

    duckdb_config cfg = nullptr;
    if (duckdb_create_config(&cfg) == DuckDBError) return std::unexpected(std::string("DuckDB couldn't make its configuration"));
    struct CfgGuard {
        duckdb_config& c;
        ~CfgGuard() { duckdb_destroy_config(&c); }
    } cfg_guard{cfg};
    std::vector<std::pair<const char*, const char*>> opts = {{"autoinstall_known_extensions", "false"},
                                                             {"autoload_known_extensions", "false"}};
    if (c.read_only) opts.push_back({"access_mode", "READ_ONLY"});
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

    reg[key.key] = inst;
    return inst;
}

std::expected<DuckSession, std::string> connect_blocking(const config::ConnectionConfig& c, const std::string& database) {
    if (trim(c.path).empty() && c.id != "local") return std::unexpected(std::string("Choose a database file for this connection"));
    auto inst = instance(c);
    if (!inst) return std::unexpected(inst.error());

    auto conn = std::make_shared<Conn>();
    conn->instance = *inst;
    {
        std::lock_guard lock((*inst)->mutex);
        if (duckdb_connect((*inst)->db, &conn->handle) == DuckDBError) {
            conn->handle = nullptr;
            return std::unexpected(std::string("DuckDB couldn't make a connection to ") + (*inst)->key);
        }
    }
    conn->interrupt = std::make_shared<Interrupt>(conn->handle);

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
    return s;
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
    for (auto& st : safety::statements(texts, Dialect::DuckDb))
        out.push_back(Statement{std::move(st.text), std::move(st.verb), st.has_returning});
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
        Prepared p;
        if (duckdb_prepare(c, st.text.c_str(), &p.p) == DuckDBError) return std::unexpected(err(prepare_message(p.p)));
        if (changes_rows(st) || is_command(st.verb)) {
            Result res;
            res.live = true;
            if (duckdb_execute_prepared(p.p, &res.r) == DuckDBError) return std::unexpected(err(result_message(res.r)));
            if (changes_rows(st)) out.messages.push_back(std::to_string(duckdb_rows_changed(&res.r)) + " row(s) affected");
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

std::expected<void, std::string> run_in_transaction_blocking(duckdb_connection c, const std::vector<std::string>& stmts,
                                                             std::atomic<std::uint64_t>* progress) {
    if (auto r = exec_text(c, "BEGIN"); !r) return r;
    for (auto& s : stmts) {
        if (auto r = exec_text(c, s); !r) {
            (void)exec(c, "ROLLBACK");
            return r;
        }
        if (progress) progress->fetch_add(1);
    }
    if (auto r = exec_text(c, "COMMIT"); !r) {
        // A session must never stay inside a failed transaction.
        (void)exec(c, "ROLLBACK");
        return r;
    }
    return {};
}

std::expected<std::uint64_t, std::string> apply_updates_blocking(duckdb_connection c,
                                                                 const std::vector<std::string>& stmts) {
    if (auto r = exec_text(c, "BEGIN"); !r) return std::unexpected(r.error());
    auto fail = [&](std::string text) -> std::expected<std::uint64_t, std::string> {
        (void)exec(c, "ROLLBACK");
        return std::unexpected(std::move(text));
    };
    for (auto& s : stmts) {
        Prepared p;
        if (duckdb_prepare(c, s.c_str(), &p.p) == DuckDBError) return fail(err(prepare_message(p.p)).message + "\n" + s);
        Result res;
        res.live = true;
        if (duckdb_execute_prepared(p.p, &res.r) == DuckDBError) return fail(err(result_message(res.r)).message + "\n" + s);
        idx_t n = duckdb_rows_changed(&res.r);
        if (n != 1) return fail(not_one_row(n, s));
    }
    if (auto r = exec_text(c, "COMMIT"); !r) {
        (void)exec(c, "ROLLBACK");
        return std::unexpected(r.error());
    }
    return stmts.size();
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

std::expected<std::vector<std::string>, DbError> strings(duckdb_connection c, const std::string& sql,
                                                         const std::vector<std::string>& params) {
    Result res;
    if (auto r = run_bound(c, sql, params, res); !r) return std::unexpected(r.error());
    auto col = column_for(duckdb_column_logical_type(&res.r, 0));
    if (!col) return std::unexpected(DbError(col.error()));
    std::vector<std::string> out;
    each_chunk(res.r, [&](duckdb_vector v, idx_t n) {
        col->bind(v);
        for (idx_t r = 0; r < n; ++r) {
            std::string text;
            if (col->valid(r)) col->write(text, r);
            out.push_back(std::move(text));
        }
    });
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

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(DuckSession s, std::string script, std::size_t row_limit) {
    auto stmts = statements(script);
    auto job = [stmts = std::move(stmts), row_limit](duckdb_connection c) {
        return run_statements_blocking(c, stmts, row_limit);
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<void, std::string>> run_in_transaction(
    DuckSession s, std::vector<std::string> stmts, std::shared_ptr<std::atomic<std::uint64_t>> progress) {
    auto job = [stmts = std::move(stmts), progress](duckdb_connection c) {
        return run_in_transaction_blocking(c, stmts, progress.get());
    };
    co_return co_await with(s, std::move(job));
}

asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(DuckSession s, std::vector<std::string> stmts) {
    auto job = [stmts = std::move(stmts)](duckdb_connection c) { return apply_updates_blocking(c, stmts); };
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

}  // namespace db::duckdb
