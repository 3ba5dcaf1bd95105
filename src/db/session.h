// An open connection to one engine, whatever the engine, and the handle that
// cancels the statement running on it. Engines are told apart by the
// variant; each variant holds its adapter's session object through a shared
// handle, so this header needs only their names.
#pragma once
#include <asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dialect.h"

namespace db {
namespace postgres { struct PgSession; struct PgCancel; }
namespace sqlite { struct LiteSession; struct Interrupt; }
namespace snowflake { struct SfSession; struct SfCancel; }
namespace mysql { struct MySession; struct MyCancel; }
namespace oracle { struct OraSession; struct OraCancel; }
namespace mssql { struct MsSession; struct MsCancel; }
namespace odbc { struct OdbcSession; struct Inner; }
namespace duckdb { struct DuckSession; class Interrupt; }
namespace mongo { struct MongoSession; struct MongoCancel; }

struct CancelHandle;

// Never copied: shared through std::shared_ptr<Session> (a session handle).
// The engine session closes when the last handle goes.
struct Session {
    struct Postgres { std::shared_ptr<postgres::PgSession> s; };
    struct Sqlite { std::shared_ptr<sqlite::LiteSession> s; };
    struct Snowflake { std::shared_ptr<snowflake::SfSession> s; };
    struct MySql { std::shared_ptr<mysql::MySession> s; };  // MariaDB too
    struct Oracle { std::shared_ptr<oracle::OraSession> s; };
    struct MsSql { std::shared_ptr<mssql::MsSession> s; };
    struct Odbc { std::shared_ptr<odbc::OdbcSession> s; };
    struct DuckDb { std::shared_ptr<duckdb::DuckSession> s; };
    struct Mongo { std::shared_ptr<mongo::MongoSession> s; };
    using Engine = std::variant<Postgres, Sqlite, Snowflake, MySql, Oracle, MsSql, Odbc, DuckDb, Mongo>;

    Engine engine;
    // Opened for a read-only connection: scripts that would make it
    // writable are refused, and the mode is set again before each run; on
    // engines with no read-only mode to set, only queries run.
    bool read_only = false;

    explicit Session(Engine e) : engine(std::move(e)) {}
    Session(Session&&) = default;
    Session& operator=(Session&&) = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // What a later cancel needs; no lock, no I/O, usable after the session
    // was released.
    CancelHandle cancel_handle() const;
    Dialect dialect() const;
    // Whether the pool may hand the session out again (never waits).
    bool is_live() const;
};

using SessionHandle = std::shared_ptr<Session>;

// A warning the session gives once, where it is first used (a SQL Server
// login under a certificate nobody checked); none for other engines.
std::optional<std::string> take_open_warning(const Session& s);

// Cancels whatever statement its session runs. Holds no reference to the
// Session, only shares of what a cancel needs.
struct CancelHandle {
    struct Postgres { std::shared_ptr<const postgres::PgCancel> c; };
    struct Sqlite { std::shared_ptr<sqlite::Interrupt> c; };
    struct Snowflake { std::shared_ptr<const snowflake::SfCancel> c; };
    struct MySql { std::shared_ptr<const mysql::MyCancel> c; };
    struct Oracle { std::shared_ptr<const oracle::OraCancel> c; };
    struct MsSql { std::shared_ptr<const mssql::MsCancel> c; };
    struct Odbc { std::shared_ptr<odbc::Inner> c; };
    struct DuckDb { std::shared_ptr<duckdb::Interrupt> c; };
    struct Mongo { std::shared_ptr<const mongo::MongoCancel> c; };
    using Engine = std::variant<Postgres, Sqlite, Snowflake, MySql, Oracle, MsSql, Odbc, DuckDb, Mongo>;

    Engine engine;

    // Whether the request could be delivered, not whether a statement stopped.
    asio::awaitable<std::expected<void, std::string>> cancel() const;
};

// Whether the engine drops a cancel that comes before its statement starts
// (between statements, or while the statement is still being read), so a
// caller should send it again while the request goes on.
bool cancel_may_be_lost(const CancelHandle& h);

// The engine's name in messages, by variant index (same order in both
// variants).
std::string_view engine_label(std::size_t variant_index);
// The text of an engine whose adapter is not part of this build yet.
std::string not_available(std::string_view engine);

}  // namespace db
