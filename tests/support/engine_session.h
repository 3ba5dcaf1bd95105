#pragma once
// A test's pooled sessions on one of the engines here: the postgres or
// mariadb peer, or a SQLite or DuckDB file in a temporary folder.
//
//   class MyTest : public ::testing::TestWithParam<std::string>, protected EngineSession {
//       MyTest() : EngineSession("test") {}
//       void SetUp() override { open_engine(GetParam(), "my"); ... }
//   };
#include <stdexcept>
#include <string>

#include "config.h"
#include "db/pool.h"
#include "dialect.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"

class EngineSession {
protected:
    explicit EngineSession(std::string scope) : scope_(std::move(scope)) {}

    rt::Runtime runtime;
    db::Pool pool;
    peers::TempDir tmp;
    config::ConnectionConfig conf;
    std::string database;
    Dialect dialect;

    // "postgres" and "mariadb" take the peer's record (ids `id`-pg and
    // `id`-my) and its database; "sqlite" and "duckdb" a new file in tmp.
    void open_engine(const std::string& engine, const std::string& id) {
        if (engine == "postgres") {
            conf = peers::record(peers::get("postgres"), config::Driver::Postgres, id + "-pg");
            dialect = Dialect::Postgres;
        } else if (engine == "mariadb") {
            conf = peers::record(peers::get("mariadb"), config::Driver::MariaDb, id + "-my");
            dialect = Dialect::MySql;
        } else {
            const bool lite = engine == "sqlite";
            conf.id = engine;
            conf.driver = lite ? config::Driver::Sqlite : config::Driver::DuckDb;
            conf.path = (tmp / (engine + ".db")).string();
            conf.create_if_missing = true;
            dialect = lite ? Dialect::Sqlite : Dialect::DuckDb;
        }
        database = conf.default_database();
    }

    template <class T>
    T wait(asio::awaitable<T> t) {
        auto r = rt::block_on(runtime, std::move(t));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    db::SessionHandle session() {
        auto s = wait(pool.get(conf, database, scope_));
        if (!s) throw std::runtime_error(s.error().message);
        return *s;
    }

private:
    std::string scope_;
};
