#include "db/gate.h"

#include "db/edit.h"
#include "db/mysql.h"
#include "db/odbc.h"
#include "db/postgres.h"
#include "sql_lex.h"

namespace db::gate {

namespace {

asio::awaitable<std::optional<sql_lex::MySqlSession>> reading_of(const Session& session) {
    if (auto* m = std::get_if<Session::MySql>(&session.engine); m && m->s)
        if (auto r = co_await mysql::text_reading(*m->s)) co_return *r;
    co_return std::nullopt;
}

std::string refused(std::string_view why) {
    return std::string(edit::kReadOnlyRefusal) + ", so only queries can run (" + std::string(why) + ")";
}

}  // namespace

Texts Admitted::take() && {
    Texts out;
    for (auto& t : texts_) out.push_back(Text(std::move(t)));
    return out;
}

Text Admitted::script() && {
    std::string out;
    for (auto& t : texts_) out += t;
    return Text(std::move(out));
}

// SQL Server and Snowflake have no read-only mode; Oracle's read-only
// transaction, which each run is given, ends at DDL or a COMMIT inside the
// script; an ODBC driver without a statement for it may ignore the access
// mode it was asked for.
read_only::Fence fence_of(const Session& session) {
    using read_only::Fence;
    switch (session.engine.index()) {
    case 0: return Fence::Transaction;  // PostgreSQL
    case 1: return Fence::File;         // SQLite
    case 3: return Fence::Transaction;  // MySQL, MariaDB
    case 6: {
        auto* o = std::get_if<Session::Odbc>(&session.engine);
        return o && o->s && o->s->inner && !o->s->inner->read_only_sql.empty() ? Fence::Transaction : Fence::None;
    }
    case 7: return Fence::File;  // DuckDB
    default: return Fence::None;
    }
}

std::expected<Writer, std::string> admit_writer(const Session& session) {
    // Not every engine has a read-only mode of its own to refuse a write.
    if (session.read_only) return std::unexpected(std::string(edit::kReadOnlyRefusal));
    return Writer();
}

std::expected<Writes, std::string> Writer::admit(std::vector<std::string> statements) const {
    for (const auto& s : statements)
        if (auto refused = sql_lex::nul_refusal(s)) return std::unexpected(std::move(*refused));
    return Writes(std::move(statements));
}

std::expected<Writes, std::string> admit_writes(const Session& session, std::vector<std::string> statements) {
    auto writer = admit_writer(session);
    if (!writer) return std::unexpected(std::move(writer.error()));
    return writer->admit(std::move(statements));
}

std::optional<Admitted> release_locks(const Session& session) {
    std::vector<std::string> text;
    if (auto* p = std::get_if<Session::Postgres>(&session.engine); p && p->s)
        text.emplace_back("SELECT pg_advisory_unlock_all()");
    else if (auto* m = std::get_if<Session::MySql>(&session.engine); m && m->s)
        text.emplace_back("DO RELEASE_ALL_LOCKS()");
    else
        return std::nullopt;
    return Admitted(session, std::move(text));
}

asio::awaitable<std::expected<Admitted, DbError>> admit(const Session& session, std::vector<std::string> texts) {
    // Every script the user or the assistant runs passes here, before any
    // guard or engine reads it.
    for (const auto& t : texts)
        if (auto refused = sql_lex::nul_refusal(t)) co_return std::unexpected(DbError::sql(std::move(*refused)));
    // MongoDB's own reader refuses every write on a read-only session.
    if (!session.read_only || std::holds_alternative<Session::Mongo>(session.engine))
        co_return Admitted(session, std::move(texts));
    // MySQL text is read as the session's sql_mode and version say.
    std::optional<sql_lex::MySqlSession> reads_as = co_await reading_of(session);
    const read_only::Fence fence = fence_of(session);
    for (const auto& text : texts)
        for (const auto& reading : sql_lex::readings(text, session.dialect(), true, reads_as)) {
            if (auto writable = read_only::refusal(reading.text, reading.dialect))
                co_return std::unexpected(DbError::sql(std::move(*writable)));
            if (auto why = read_only::gate(reading.text, reading.dialect, fence))
                co_return std::unexpected(DbError::sql(refused(*why)));
        }
    if (auto* p = std::get_if<Session::Postgres>(&session.engine); p && p->s)
        if (auto kept = co_await postgres::keep_read_only(*p->s); !kept) co_return std::unexpected(std::move(kept.error()));
    if (auto* m = std::get_if<Session::MySql>(&session.engine); m && m->s) {
        std::vector<std::string> mode;
        mode.emplace_back("SET SESSION TRANSACTION READ ONLY");
        auto set = mysql::run_query(*m->s, Admitted(session, std::move(mode)).script(), 1);
        auto r = co_await std::move(set);
        if (!r) co_return std::unexpected(std::move(r.error()));
    }
    co_return Admitted(session, std::move(texts));
}

}  // namespace db::gate
