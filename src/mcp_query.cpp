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
#include "rt/asio.h"
#include "sql_effects.h"
#include "sql_lex.h"

namespace mcp {

namespace {

constexpr std::string_view kFirstWords[] = {"SELECT", "WITH", "SHOW", "DESC", "DESCRIBE", "EXPLAIN", "TABLE", "VALUES"};
constexpr std::string_view kRefused[] = {"INTO",   "DROP",   "CALL",   "EXEC",   "MERGE",   "ALTER",   "GRANT",   "INSERT",
                                         "UPDATE", "DELETE", "UPSERT", "CREATE", "REVOKE", "REPLACE", "EXECUTE", "TRUNCATE"};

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

}  // namespace

namespace {

std::optional<std::string> refused_words(std::string_view script, Dialect d) {
    for (std::string_view st : sql_lex::statements(script, d)) {
        std::vector<std::string> words;
        for (const auto& t : sql_lex::tokens(st, d)) {
            if (t.kind != sql_lex::Kind::Word) continue;
            std::string w(t.text(st));
            for (auto& c : w)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            words.push_back(std::move(w));
        }
        if (words.empty()) continue;
        bool ok = listed(words.front(), kFirstWords);
        for (auto& w : words)
            if (listed(w, kRefused)) ok = false;
        if (words.front() == "EXPLAIN" && (listed("ANALYZE", words) || listed("ANALYSE", words))) ok = false;
        if (!ok) return refusal("refused: " + words.front());
        // A query that passes the words may still call a function whose
        // effects the read-only transaction can't hold back.
        if (auto why = sql_effects::escaping(st, d)) return refusal(*why);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> check_read_only(std::string_view script, config::Driver driver,
                                           const std::optional<sql_lex::MySqlSession>& session) {
    if (driver == config::Driver::MongoDb) {
        auto r = mql::command::check_read_only(script);
        if (r) return std::nullopt;
        return refusal(r.error());
    }
    for (const sql_lex::Reading& reading :
         sql_lex::readings(script, dialect_of(driver), driver == config::Driver::MariaDb, session))
        if (auto refused = refused_words(reading.text, reading.dialect)) return refused;
    return std::nullopt;
}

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

Json query_result(const db::QueryOutcome& out, std::size_t limit) {
    Json r;
    r["messages"] = out.messages;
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
    r["columns"] = rs.columns;
    std::size_t count = rows.size();
    r["rows"] = std::move(rows);
    r["row_count"] = count;
    r["truncated"] = truncated;
    return r;
}

asio::awaitable<ToolOutcome> Server::run_query(config::ConnectionConfig c, std::string database, Json args,
                                               CancelToken token) {
    auto script = arg(args, "sql");
    if (!script) co_return std::unexpected(std::string("sql is required"));
    // MySQL text reads as the session's sql_mode and version say: that
    // check waits for the session.
    const bool by_session = c.driver == config::Driver::MySql || c.driver == config::Driver::MariaDb;
    if (!c.mcp_allow_writes && !by_session)
        if (auto refused = check_read_only(*script, c.driver)) co_return std::unexpected(std::move(*refused));
    std::size_t limit = row_limit(member(args, "max_rows"), c.max_fetch_rows);

    std::string scope = "mcp";
    auto get = pool.get(c, database, std::move(scope));
    auto session = co_await std::move(get);
    if (!session) co_return std::unexpected(session.error().message);
    if (!c.mcp_allow_writes && by_session) {
        auto reads_as = co_await db::text_reading(*session);
        if (auto refused = check_read_only(*script, c.driver, reads_as)) co_return std::unexpected(std::move(*refused));
    }

    // PostgreSQL runs a read-only call inside a read-only transaction that
    // is always rolled back: whatever a function sets (set_config) dies
    // with it instead of carrying over to the next call.
    bool fenced = !c.mcp_allow_writes && c.driver == config::Driver::Postgres;
    if (fenced) {
        auto begin = db::run_query(*session, "BEGIN READ ONLY", 1);
        auto begun = co_await std::move(begin);
        if (!begun) {
            pool.forget_if_lost(*session, begun.error());
            co_return std::unexpected(begun.error().message);
        }
    }
    auto run = db::run_query(*session, *script, limit);
    auto watch = cancel_when(token, *session);
    auto race = co_await rt::first_of(std::move(run), std::move(watch));
    auto done = std::move(std::get<0>(race));
    if (fenced) {
        auto rollback = db::run_query(*session, "ROLLBACK", 1);
        auto undone = co_await std::move(rollback);
        if (!undone) {
            pool.forget_if_lost(*session, undone.error());
            if (done) co_return std::unexpected(undone.error().message);
        }
    }
    // Session locks outlive the rollback: a function the check can't see
    // into may have taken one. A session that can't let go is not reused.
    if (!c.mcp_allow_writes) {
        auto release = db::release_session_locks(*session);
        if (auto released = co_await std::move(release); !released) {
            pool.forget(*session);
            if (done) co_return std::unexpected(released.error().message);
        }
    }
    if (!done) {
        pool.forget_if_lost(*session, done.error());
        co_return std::unexpected(done.error().message);
    }
    co_return query_result(*done, limit);
}

}  // namespace mcp
