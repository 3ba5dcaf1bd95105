// The "run_query" tool: the word check in front of a connection that only
// reads, the row limit and text budget of its answer, and the engine's
// cancel sent while a cancelled call's statement still runs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

#include "db/run.h"
#include "dialect.h"
#include "mcp.h"
#include "mql/command.h"
#include "read_only.h"
#include "rt/asio.h"
#include "sql_lex.h"
#include "strutil.h"

namespace mcp {

namespace {

// What holds the engine's session read-only behind the word check. An ODBC
// data source is judged as if nothing did: which driver answers is known
// only on the session.
read_only::Fence fence_of(config::Driver d) {
    using config::Driver;
    switch (d) {
    case Driver::Postgres:
    case Driver::MySql:
    case Driver::MariaDb: return read_only::Fence::Transaction;
    case Driver::Sqlite:
    case Driver::DuckDb: return read_only::Fence::File;
    default: return read_only::Fence::None;
    }
}

template <class List>
bool listed(std::string_view w, const List& list) {
    return std::find(std::begin(list), std::end(list), w) != std::end(list);
}

std::string refusal(std::string_view why) {
    return "This connection is read-only for AI assistants, so only queries can run (" + std::string(why) +
           "). The user can allow changes in Quilvane: edit the connection, Options tab.";
}

// Asks the engine to stop the session's statement once the token is
// cancelled, at once and then every 250 ms. Never finishes by itself: the
// run it races ends it.
asio::awaitable<int> cancel_when(CancelToken token, db::SessionHandle session) {
    co_await token.cancelled();
    auto handle = session->cancel_handle();
    while (true) {
        auto sent = handle.cancel();
        (void)co_await std::move(sent);
        co_await rt::sleep(std::chrono::milliseconds(250));
    }
}

// Engines inside this process: their interrupt always lands, and a second
// session of the same file must not open while the first still runs.
bool in_process(config::Driver d) { return d == config::Driver::Sqlite || d == config::Driver::DuckDb; }

// For a statement already given up on: the engine is asked to stop it a
// few times over, since a cancel that comes before the statement starts
// is dropped; what comes of it is nobody's to wait for.
asio::awaitable<void> keep_cancelling(db::CancelHandle handle) {
    for (int i = 0; i < 8; ++i) {
        auto sent = handle.cancel();
        (void)co_await std::move(sent);
        co_await rt::sleep(std::chrono::milliseconds(250));
    }
}

// Ends once the token is cancelled, the engine's cancel on its way.
asio::awaitable<int> give_up(CancelToken token, db::CancelHandle handle) {
    co_await token.cancelled();
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, keep_cancelling(std::move(handle)), asio::detached);
    co_return 0;
}

}  // namespace

namespace {

// `fenced`: the gate's own check (read_only::gate), as every other path to
// a read-only session runs it; otherwise the word check alone.
std::optional<std::string> check(std::string_view script, config::Driver driver, Dialect dialect,
                                 const std::optional<sql_lex::MySqlSession>& session, bool fenced) {
    if (driver == config::Driver::MongoDb) {
        auto r = mql::command::check_read_only(script);
        if (r) return std::nullopt;
        return refusal(r.error());
    }
    // The server behind an ODBC source may be MySQL or MariaDB, which run
    // different versioned comments: both readings must pass.
    for (bool mariadb : {driver == config::Driver::MariaDb || dialect.mysql_server, false}) {
        for (const sql_lex::Reading& reading : sql_lex::readings(script, dialect, mariadb, session)) {
            auto why = fenced ? read_only::gate(reading.text, reading.dialect, fence_of(driver))
                              : read_only::writes(reading.text, reading.dialect, false);
            if (why) return refusal(*why);
        }
        if (!dialect.mysql_server || session) break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> check_read_only(std::string_view script, config::Driver driver, Dialect dialect,
                                           const std::optional<sql_lex::MySqlSession>& session) {
    return check(script, driver, dialect, session, false);
}

std::optional<std::string> check_read_only(std::string_view script, config::Driver driver,
                                           const std::optional<sql_lex::MySqlSession>& session) {
    return check(script, driver, dialect_of(driver), session, false);
}

std::optional<std::string> check_fenced(std::string_view script, config::Driver driver, Dialect dialect,
                                        const std::optional<sql_lex::MySqlSession>& session) {
    return check(script, driver, dialect, session, true);
}

std::optional<std::string> check_fenced(std::string_view script, config::Driver driver,
                                        const std::optional<sql_lex::MySqlSession>& session) {
    return check(script, driver, dialect_of(driver), session, true);
}

bool row_count_allowed(const Json& max_rows) {
    if (max_rows.is_number_unsigned()) {
        auto v = max_rows.get<std::uint64_t>();
        return v >= 1 && v <= kMostRows;
    }
    if (max_rows.is_number_integer()) {
        auto v = max_rows.get<std::int64_t>();
        return v >= 1 && v <= static_cast<std::int64_t>(kMostRows);
    }
    if (max_rows.is_number_float()) {
        double v = max_rows.get<double>();
        return std::isfinite(v) && std::floor(v) == v && v >= 1 && v <= static_cast<double>(kMostRows);
    }
    return false;
}

namespace {

// Words after which DuckDB takes a table, and so a file in a table's place.
constexpr std::string_view kTableWords[] = {"from",      "join",    "table",       "describe",    "desc", "show",
                                            "summarize", "pivot",   "pivot_wider", "pivot_longer", "unpivot"};
// Words that end a FROM list at their level.
constexpr std::string_view kAfterFrom[] = {"select", "where",  "group",     "having",    "order", "limit",
                                           "offset", "qualify", "window",   "union",     "except", "intersect",
                                           "returning", "set",  "values"};
// Calls whose arguments use FROM as a separator: extract(year FROM d).
constexpr std::string_view kFromInCall[] = {"extract", "substring", "trim", "overlay", "position"};
// The endings by which DuckDB's replacement scans (and its extensions) take
// a table name for a file.
constexpr std::string_view kDataFiles[] = {"csv",  "tsv",  "tbl",  "txt",  "dat",    "parquet", "parq",    "json",
                                           "jsonl", "ndjson", "geojson", "gz", "gzip", "zst",  "zstd",  "bz2",
                                           "xz",   "lz4",  "xlsx", "xls",  "arrow",  "ipc",    "feather", "avro",
                                           "orc",  "duckdb", "db",  "sqlite", "sqlite3"};

bool looks_like_file(std::string_view name) {
    if (name.find_first_of("/\\:*?~") != std::string_view::npos) return true;
    auto dot = name.rfind('.');
    return dot != std::string_view::npos && listed(strutil::ascii_lower(name.substr(dot + 1)), kDataFiles);
}

// The name that starts at toks[i] when DuckDB would read it as a file: a
// string, or a (dotted) name that looks like a path or a data file. DuckDB
// reads a name it finds no table for, dots and all, as a file name.
std::optional<std::string> file_name_at(const std::vector<sql_lex::Token>& toks, std::size_t i, std::string_view st) {
    using sql_lex::Kind;
    std::string joined, shown;
    bool quoted = false;
    std::size_t last = i;
    for (; i < toks.size(); i += 2) {
        const auto& t = toks[i];
        if (t.kind == Kind::String) return std::string(t.text(st));
        if (t.kind != Kind::Word && t.kind != Kind::QuotedIdent) break;
        if (!joined.empty()) {
            joined += '.';
            shown += '.';
        }
        quoted = quoted || t.kind == Kind::QuotedIdent;
        joined += t.kind == Kind::QuotedIdent ? sql_lex::unquote(t.text(st)) : std::string(t.text(st));
        shown += t.text(st);
        last = i;
        if (i + 1 >= toks.size() || toks[i + 1].kind != Kind::Dot) break;
    }
    if (joined.empty() || (!quoted && joined.find('.') == std::string::npos)) return std::nullopt;
    // A call: read_csv(...) and the like are the function check's to judge.
    if (last + 1 < toks.size() && toks[last + 1].kind == Kind::Open) return std::nullopt;
    if (looks_like_file(joined)) return shown;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> file_read(std::string_view script, config::Driver driver) {
    if (driver != config::Driver::DuckDb) return std::nullopt;
    using sql_lex::Kind;
    const Dialect d = dialect_of(driver);
    for (std::string_view st : sql_lex::statements(script, d)) {
        auto toks = sql_lex::tokens(st, d);
        std::erase_if(toks, [](const sql_lex::Token& t) { return t.is_comment(); });
        struct Level {
            bool in_from = false;
            bool call_args = false;
        };
        std::vector<Level> levels(1);
        for (std::size_t i = 0; i < toks.size(); ++i) {
            const auto& t = toks[i];
            bool table_next = false;
            if (t.kind == Kind::Open) {
                const bool call = i > 0 && toks[i - 1].kind == Kind::Word &&
                                  listed(strutil::ascii_lower(toks[i - 1].text(st)), kFromInCall);
                levels.push_back({false, call});
            } else if (t.kind == Kind::Close) {
                if (levels.size() > 1) levels.pop_back();
            } else if (t.kind == Kind::Comma) {
                table_next = levels.back().in_from;
            } else if (t.kind == Kind::Word) {
                const std::string w = strutil::ascii_lower(t.text(st));
                if (listed(w, kAfterFrom)) levels.back().in_from = false;
                if ((w == "from" || w == "join") && !levels.back().call_args) levels.back().in_from = true;
                table_next = listed(w, kTableWords) && !(w == "from" && levels.back().call_args);
            }
            if (!table_next) continue;
            if (auto name = file_name_at(toks, i + 1, st)) return "It reads " + *name + " as a file.";
        }
    }
    return std::nullopt;
}

namespace {

// DuckDB calls this server can't let through. enable_logging() points the
// database's log at a file, which DuckDB, kept from files here, then fails
// to write on every later statement, and at the end; the progress bar's
// printing stays off. query() and json_execute_serialized_sql() run SQL
// made from text at run time, where no check sees it first.
std::optional<std::string> duckdb_refusal(std::string_view script) {
    using sql_lex::Kind;
    for (std::string_view st : sql_lex::statements(script, Dialect::DuckDb)) {
        auto toks = sql_lex::tokens(st, Dialect::DuckDb);
        std::erase_if(toks, [](const sql_lex::Token& t) { return t.is_comment(); });
        for (std::size_t i = 0; i < toks.size(); ++i) {
            if (toks[i].kind != Kind::Word && toks[i].kind != Kind::QuotedIdent) continue;
            const std::string name = strutil::ascii_lower(
                toks[i].kind == Kind::QuotedIdent ? sql_lex::unquote(toks[i].text(st)) : std::string(toks[i].text(st)));
            const bool call = i + 1 < toks.size() && toks[i + 1].kind == Kind::Open;
            if (name == "enable_logging")
                return std::string("enable_logging is refused: this server keeps DuckDB from files, so the log could "
                                   "not be written and every later statement would fail.");
            if (name == "enable_print_progress_bar")
                return std::string("enable_print_progress_bar is refused: the progress bar would draw into this "
                                   "server's log.");
            if (call && (name == "query" || name == "json_execute_serialized_sql"))
                return name + "() is refused: it runs SQL made from text while the query runs, which nothing can "
                              "check first.";
        }
    }
    return std::nullopt;
}

}  // namespace

std::size_t row_limit(const Json& max_rows, std::uint64_t connection_cap) {
    std::size_t asked = kDefaultRows;
    if (max_rows.is_number_unsigned()) {
        asked = static_cast<std::size_t>(std::min<std::uint64_t>(max_rows.get<std::uint64_t>(), kMostRows));
    } else if (max_rows.is_number_integer()) {
        if (auto v = max_rows.get<std::int64_t>(); v >= 0) asked = static_cast<std::size_t>(std::min<std::int64_t>(v, kMostRows));
    } else if (max_rows.is_number_float()) {
        double v = max_rows.get<double>();
        if (v >= 0 && std::isfinite(v) && std::floor(v) == v) asked = static_cast<std::size_t>(std::min<double>(v, kMostRows));
    }
    if (asked == 0) return 1;
    std::uint64_t cap = connection_cap == 0 ? 1 : connection_cap;
    return static_cast<std::size_t>(std::min<std::uint64_t>({asked, kMostRows, cap}));
}

void name_the_limit(std::vector<std::string>& messages, std::size_t limit, std::optional<std::size_t> max_rows) {
    // Below what the call asked for, the connection's own cap stopped it:
    // the engine's line is right as it is.
    if (limit < max_rows.value_or(kDefaultRows)) return;
    const std::string engine_line =
        "Fetch stopped after " + std::to_string(limit) + " rows (raise the limit in connection settings)";
    const std::string ours = "Fetch stopped after " + std::to_string(limit) +
                             (max_rows ? " rows (the call's max_rows)"
                                       : " rows (the default without max_rows, which takes up to " +
                                             std::to_string(kMostRows) + ")");
    // MySQL numbers its lines when a script gives more than one result.
    for (auto& m : messages)
        if (m.ends_with(engine_line)) m.replace(m.size() - engine_line.size(), engine_line.size(), ours);
}

Json query_result(const db::QueryOutcome& out, std::size_t limit) {
    Json r;
    r["messages"] = out.messages;
    // Server notices and warnings (RAISE NOTICE, a deprecation), as the
    // console shows them beside the status lines; a server that sends
    // without end doesn't fill the reply.
    constexpr std::size_t kMostNotices = 100;
    for (std::size_t i = 0; i < out.notices.size() && i < kMostNotices; ++i)
        r["messages"].push_back(cut_message(out.notices[i]));
    if (out.notices.size() > kMostNotices)
        r["messages"].push_back("\u2026 and " + std::to_string(out.notices.size() - kMostNotices) + " more notices");
    r["elapsed_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(out.elapsed).count();
    if (!out.result) return r;
    const db::ResultSet& rs = *out.result;
    bool truncated = rs.more || rs.row_count() > limit;
    std::size_t kept = std::min(rs.row_count(), limit);
    std::size_t total = 0;
    for (const auto& c : rs.columns) total += c.size() + 4;
    Json rows = Json::array();
    for (std::size_t i = 0; i < kept; ++i) {
        Json row = Json::array();
        for (std::size_t c = 0; c < rs.columns.size(); ++c) {
            auto cell = rs.cell(i, c);
            total += cell ? cell->size() + 4 : 5;
            row.push_back(cell ? Json(std::string(*cell)) : Json(nullptr));
        }
        if (total > kTextBudget) {
            truncated = true;
            break;
        }
        rows.push_back(std::move(row));
    }
    std::size_t count = rows.size();
    // The status line counted the rows the engine gave; say which of them
    // the reply leaves out, or a cut row would pass for an empty result.
    if (count < kept)
        r["messages"].push_back(std::to_string(kept - count) + " of " + std::to_string(kept) +
                                " row(s) cut off: the reply holds at most " + std::to_string(kTextBudget) +
                                " bytes of rows");
    r["columns"] = rs.columns;
    r["rows"] = std::move(rows);
    r["row_count"] = count;
    r["truncated"] = truncated;
    return r;
}

asio::awaitable<ToolOutcome> Server::run_query(config::ConnectionConfig c, std::string database, Json args,
                                               CancelToken token) {
    auto script = arg(args, "sql");
    if (!script) co_return std::unexpected(std::string("sql is required"));
    if (c.driver == config::Driver::DuckDb)
        if (auto refused = duckdb_refusal(*script)) co_return std::unexpected(std::move(*refused));
    // MySQL text reads as the session's sql_mode and version say, and an
    // ODBC source's as its server reads it: that check waits for the session.
    const bool by_session = c.driver == config::Driver::MySql || c.driver == config::Driver::MariaDb ||
                            c.driver == config::Driver::Odbc;
    if (!c.mcp_allow_writes && !by_session)
        if (auto refused = check_fenced(*script, c.driver)) co_return std::unexpected(std::move(*refused));
    std::size_t limit = row_limit(member(args, "max_rows"), c.max_fetch_rows);

    std::string scope = "mcp";
    auto get = pool.get(c, database, std::move(scope));
    auto session = co_await std::move(get);
    if (!session) co_return std::unexpected(session.error().message);
    if (!c.mcp_allow_writes && by_session) {
        auto reads_as = co_await db::text_reading(*session);
        if (auto refused = check_fenced(*script, c.driver, (*session)->dialect(), reads_as))
            co_return std::unexpected(std::move(*refused));
    }

    auto work = statement(c, *session, *script, limit, token);
    std::expected<db::QueryOutcome, std::string> done;
    if (in_process(c.driver)) {
        done = co_await std::move(work);
    } else {
        auto stop = give_up(token, (*session)->cancel_handle());
        auto race = co_await rt::first_of(std::move(work), std::move(stop));
        if (race.index() == 1) {
            // The server may never answer again: the session isn't waited
            // for, and the next call on this database opens another.
            pool.forget(*session);
            co_return std::unexpected(std::string("cancelled"));
        }
        done = std::move(std::get<0>(race));
    }
    if (!done) co_return std::unexpected(std::move(done.error()));
    std::optional<std::size_t> asked;
    if (Json max_rows = member(args, "max_rows"); row_count_allowed(max_rows))
        asked = static_cast<std::size_t>(max_rows.get<double>());
    name_the_limit(done->messages, limit, asked);
    co_return query_result(*done, limit);
}

asio::awaitable<std::expected<db::QueryOutcome, std::string>> Server::statement(config::ConnectionConfig c,
                                                                                db::SessionHandle session,
                                                                                std::string script, std::size_t limit,
                                                                                CancelToken token) {
    // PostgreSQL runs a read-only call inside a read-only transaction that
    // is always rolled back: whatever a function sets (set_config) dies
    // with it instead of carrying over to the next call.
    bool fenced = !c.mcp_allow_writes && c.driver == config::Driver::Postgres;
    if (fenced) {
        auto begin = db::run_query(session, "BEGIN READ ONLY", 1);
        auto begun = co_await std::move(begin);
        if (!begun) {
            pool.forget_if_lost(session, begun.error());
            co_return std::unexpected(begun.error().message);
        }
    }
    // Rows past the limit inside that transaction are then stopped, not read;
    // so are MySQL's after a read-only call's text was judged to only read.
    const bool my = c.driver == config::Driver::MySql || c.driver == config::Driver::MariaDb;
    auto around = db::OpenTransaction::Kept;
    if (fenced) around = db::OpenTransaction::RolledBack;
    else if (my && !c.mcp_allow_writes) around = db::OpenTransaction::OnlyReads;
    std::expected<db::QueryOutcome, db::DbError> done;
    if (in_process(c.driver)) {
        auto run = db::run_query(session, script, limit, around);
        auto watch = cancel_when(token, session);
        auto race = co_await rt::first_of(std::move(run), std::move(watch));
        done = std::move(std::get<0>(race));
    } else {
        auto run = db::run_query(session, script, limit, around);
        done = co_await std::move(run);
    }
    if (fenced) {
        auto rollback = db::run_query(session, "ROLLBACK", 1);
        auto undone = co_await std::move(rollback);
        if (!undone) {
            pool.forget_if_lost(session, undone.error());
            if (done) co_return std::unexpected(undone.error().message);
        }
    }
    // Session locks outlive the rollback: a function the check can't see
    // into may have taken one. A session that can't let go is not reused.
    if (!c.mcp_allow_writes) {
        auto release = db::release_session_locks(session);
        if (auto released = co_await std::move(release); !released) {
            pool.forget(session);
            if (done) co_return std::unexpected(released.error().message);
        }
    }
    if (!done) {
        pool.forget_if_lost(session, done.error());
        co_return std::unexpected(done.error().message);
    }
    co_return std::move(*done);
}

}  // namespace mcp
