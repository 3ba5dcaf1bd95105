#include "db/connect.h"

#include <memory>

#include "db/credentials.h"
#include "db/duckdb.h"
#include "db/mysql.h"
#include "db/postgres.h"
#include "db/mycnf.h"
#include "db/mongo.h"
#include "db/odbc.h"
#include "db/oracle.h"
#include "db/pgpass.h"
#include "db/sftoml.h"
#include "db/mssql.h"
#include "db/snowflake.h"
#include "db/sqlite.h"
#include "db/ssh.h"
#include "rt/asio.h"

namespace db {

namespace credentials {

namespace {

// The sources read from other tools' files. Blocking: a file can stall
// (a FIFO, a hung network mount), so this runs on the blocking pool.
std::expected<Prepared, std::string> from_files(config::ConnectionConfig copy, const std::string& database) {
    using config::AuthSource;
    if (copy.driver == config::Driver::Snowflake && copy.snowflake_auth == config::SnowflakeAuth::ConnectionsToml) {
        auto entry = sftoml::entry(copy);
        if (!entry) return std::unexpected(entry.error());
        auto kind = sftoml::apply(copy, entry->second);
        if (!kind) return std::unexpected(kind.error());
        copy.snowflake_auth = *kind;
        return Prepared{std::move(copy), std::nullopt};
    }
    std::optional<std::string> note;
    if (copy.auth == AuthSource::PgPass) {
        auto found = pgpass::lookup(copy, database);
        if (auto* f = std::get_if<pgpass::Found>(&found)) copy.password = f->password;
        else note = pgpass::note(found, copy, database);
    } else {
        auto found = copy.auth == AuthSource::OptionFile ? mycnf::option_file(copy) : mycnf::login_path(copy.mysql_login_path);
        if (found) apply_found(copy, std::move(*found));
        else note = found.error();
    }
    return Prepared{std::move(copy), std::move(note)};
}

}  // namespace

asio::awaitable<std::expected<Prepared, std::string>> resolve(config::ConnectionConfig copy, std::string database) {
    using config::AuthSource;
    bool toml = copy.driver == config::Driver::Snowflake && copy.snowflake_auth == config::SnowflakeAuth::ConnectionsToml;
    if (toml || copy.auth == AuthSource::PgPass || copy.auth == AuthSource::OptionFile ||
        copy.auth == AuthSource::LoginPath) {
        // A named closure: g++ 12 corrupts closure temporaries inside co_await.
        auto job = [copy = std::move(copy), database = std::move(database)]() mutable {
            return from_files(std::move(copy), database);
        };
        auto r = co_await rt::blocking(std::move(job));
        if (!r) co_return std::unexpected(std::move(r.error()));
        co_return std::move(*r);
    }
    if (copy.auth == AuthSource::Command) {
        auto job = [cmd = copy.password_command] { return password_from_command(cmd); };
        auto r = co_await rt::blocking(std::move(job));
        if (!r) co_return std::unexpected(r.error());
        if (!*r) co_return std::unexpected(r->error());
        copy.password = std::move(**r);
    }
    co_return Prepared{std::move(copy), std::nullopt};
}

}  // namespace credentials

namespace {

asio::awaitable<std::expected<Session, DbError>> open_engine(config::ConnectionConfig config, std::string database) {
    switch (config.driver) {
    case config::Driver::DuckDb: {
        auto s = co_await duckdb::connect(std::move(config), std::move(database));
        if (!s) co_return std::unexpected(DbError(std::move(s.error())));
        co_return Session(Session::DuckDb{std::make_shared<duckdb::DuckSession>(std::move(*s))});
    }
    case config::Driver::MySql:
    case config::Driver::MariaDb: {
        auto s = co_await mysql::open(std::move(config), std::move(database));
        if (!s) co_return std::unexpected(std::move(s.error()));
        co_return Session(Session::MySql{std::make_shared<mysql::MySession>(std::move(*s))});
    }
    case config::Driver::Sqlite: {
        auto s = co_await sqlite::connect(std::move(config));
        if (!s) co_return std::unexpected(std::move(s.error()));
        co_return Session(Session::Sqlite{std::make_shared<sqlite::LiteSession>(std::move(*s))});
    }
    case config::Driver::Postgres: {
        auto s = co_await postgres::connect(std::move(config), std::move(database));
        if (!s) co_return std::unexpected(std::move(s.error()));
        co_return Session(Session::Postgres{std::make_shared<postgres::PgSession>(std::move(*s))});
    }
    case config::Driver::Odbc: {
        auto s = co_await odbc::connect(std::move(config));
        if (!s) co_return std::unexpected(std::move(s.error()));
        co_return Session(Session::Odbc{std::make_shared<odbc::OdbcSession>(std::move(*s))});
    }
    case config::Driver::MongoDb: {
        auto s = co_await mongo::open(std::move(config), std::move(database));
        if (!s) co_return std::unexpected(std::move(s.error()));
        co_return Session(Session::Mongo{std::make_shared<mongo::MongoSession>(std::move(*s))});
    }
    case config::Driver::Snowflake: {
        auto s = co_await snowflake::connect(std::move(config), std::move(database));
        if (!s) co_return std::unexpected(std::move(s.error()));
        co_return Session(Session::Snowflake{std::make_shared<snowflake::SfSession>(std::move(*s))});
    }
    case config::Driver::MsSql: {
        auto s = co_await mssql::connect(std::move(config), std::move(database));
        if (!s) co_return std::unexpected(std::move(s.error()));
        co_return Session(Session::MsSql{std::make_shared<mssql::MsSession>(std::move(*s))});
    }
    case config::Driver::Oracle: {
        auto s = co_await oracle::connect(std::move(config), std::move(database));
        if (!s) co_return std::unexpected(std::move(s.error()));
        co_return Session(Session::Oracle{std::move(*s)});
    }
    default: co_return std::unexpected(DbError(not_available(config::engine_label(config.driver))));
    }
}

}  // namespace

asio::awaitable<std::expected<Session, DbError>> open(config::ConnectionConfig config, std::string database) {
    const bool read_only = config.read_only;
    auto s = co_await open_engine(std::move(config), std::move(database));
    if (s) s->read_only = read_only;
    co_return s;
}

asio::awaitable<std::expected<Session, DbError>> connect(config::ConnectionConfig config, std::string database) {
    auto prepared = co_await credentials::resolve(std::move(config), database);
    if (!prepared) co_return std::unexpected(DbError(std::move(prepared.error())));
    if (auto routed = co_await ssh::route(prepared->config); !routed) co_return std::unexpected(DbError(std::move(routed.error())));
    auto command = prepared->config.auth == config::AuthSource::Command ? std::optional(prepared->config.password_command)
                                                                        : std::nullopt;
    auto session = co_await open(prepared->config, std::move(database));
    if (!session) {
        if (command) credentials::forget_command(*command);
        DbError e = std::move(session.error());
        if (prepared->note) e.message += "\n(" + *prepared->note + ")";
        co_return std::unexpected(std::move(e));
    }
    co_return std::move(*session);
}

}  // namespace db
