// The engines here, each with a fresh schema, database or file of its own,
// pooled sessions on them, and the copy job run to its end.
#pragma once
#include <random>
#include <stdexcept>

#include "copy_table.h"
#include "db/catalog.h"
#include "db/pool.h"
#include "db/run.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"

namespace copy_env {

using Cells = copy_table::Cells;

// A number from 0 to 999999 without leading zeros, so a draw of 7000042 gives "42". It keeps the
// schemas and databases of separate runs on one server apart.
inline std::string suffix() {
    std::random_device rd;
    return std::to_string(rd() % 1000000);
}

// Where a test's tables live. PostgreSQL shares the peer's database and gets a fresh schema in it;
// MariaDB and MongoDB use one fresh name for both fields; the file engines use the schema "main".
struct Place {
    std::string name;  // postgres, mariadb, sqlite, duckdb, mongo
    config::ConnectionConfig conf;
    std::string database, schema;
    Dialect dialect;
};

class Env {
public:
    rt::Runtime runtime;
    // Declared after the runtime, so it is destroyed before it.
    db::Pool pool;
    peers::TempDir tmp;
    std::vector<Place> made;

    ~Env() {
        for (auto& p : made) {
            if (p.name == "postgres") (void)try_run(p, "DROP SCHEMA IF EXISTS " + p.schema + " CASCADE");
            if (p.name == "mariadb") (void)try_run(p, "DROP DATABASE IF EXISTS " + p.schema);
            if (p.name == "mongo") (void)try_run(p, "db.dropDatabase()");
        }
        // The drops above take their sessions under "test", so this release has to follow them. It
        // also has to come before the members go, since the SQLite and DuckDB files lie in tmp.
        pool.release("test");
        pool.release("copy");
    }

    // Any name other than the three servers makes a file, and anything but "sqlite" there means
    // DuckDB.
    Place make(const std::string& name, const std::string& tag, bool read_only = false) {
        Place p{.name = name};
        if (name == "postgres") {
            p.conf = peers::record(peers::get("postgres"), config::Driver::Postgres, "c-pg-" + tag);
            p.database = p.conf.database;
            p.schema = "c_" + tag + "_" + suffix();
            p.dialect = Dialect::Postgres;
        } else if (name == "mariadb") {
            p.conf = peers::record(peers::get("mariadb"), config::Driver::MariaDb, "c-my-" + tag);
            p.schema = p.database = "c_" + tag + "_" + suffix();
            p.dialect = Dialect::MySql;
        } else if (name == "mongo") {
            auto mg = peers::get("mongo");
            p.conf.id = "c-mg-" + tag;
            p.conf.driver = config::Driver::MongoDb;
            p.conf.host = mg["host"];
            p.conf.port = static_cast<std::uint16_t>(mg.port());
            p.conf.ssl_mode = config::SslMode::Disable;
            p.conf.auth = config::AuthSource::NoPassword;
            p.schema = p.database = "c_" + tag + "_" + suffix();
            p.dialect = Dialect::Mongo;
        } else {
            const bool lite = name == "sqlite";
            p.conf.id = name + "-" + tag;
            p.conf.driver = lite ? config::Driver::Sqlite : config::Driver::DuckDb;
            // The path depends on name and tag alone: asking one Env twice for "sqlite" with tag
            // "num" gives the same sqlitenum.db. A second empty file needs another tag.
            p.conf.path = (tmp / (name + tag + ".db")).string();
            p.conf.create_if_missing = true;
            p.database = p.conf.default_database();
            p.dialect = lite ? Dialect::Sqlite : Dialect::DuckDb;
            p.schema = "main";
        }
        // Recorded before the CREATE, so cleanup also covers a place whose creation threw, and
        // before read_only is set, so the drop runs on a writable connection.
        made.push_back(p);
        if (name == "postgres") run(p, "CREATE SCHEMA " + p.schema);
        if (name == "mariadb") {
            // The new database doesn't exist yet, so the session that creates it opens on the
            // peer's own.
            Place server = p;
            server.database = peers::get("mariadb")["database"];
            run(server, "CREATE DATABASE " + p.schema + " CHARACTER SET utf8mb4");
        }
        if (read_only) {
            p.conf.read_only = true;
            // With another id, plan() and copy() take this as a different place from its writable
            // twin.
            p.conf.id += "-ro";
        }
        return p;
    }

    // Throws only for the error block_on itself reports. T is often an expected of its own, and
    // that inner error stays for the caller to check.
    template <class T>
    T block(asio::awaitable<T> t) {
        auto r = rt::block_on(runtime, std::move(t));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    db::SessionHandle session(const Place& p, const std::string& scope = "test") {
        auto s = block(pool.get(p.conf, p.database, scope));
        if (!s) throw std::runtime_error(s.error().message);
        return *s;
    }
    // A failed query comes back as a value, but failing to get a session still throws. A statement
    // without a result set gives an empty vector, just like a SELECT that finds no rows.
    std::expected<std::vector<Cells>, std::string> try_run(const Place& p, const std::string& sql) {
        auto r = block(db::run_query(session(p), sql, 1'000'000));
        if (!r) return std::unexpected(r.error().message);
        std::vector<Cells> rows;
        if (r->result)
            for (std::size_t i = 0; i < r->result->row_count(); ++i) rows.push_back(r->result->rows.row_copy(i));
        return rows;
    }
    std::vector<Cells> run(const Place& p, const std::string& sql) {
        auto r = try_run(p, sql);
        if (!r) throw std::runtime_error(sql + ": " + r.error());
        return *r;
    }
    // Throws on no rows and on NULL, so a test that expects NULL must use run(). Further rows and
    // columns are ignored.
    std::string one(const Place& p, const std::string& sql) {
        auto rows = run(p, sql);
        if (rows.empty() || rows[0].empty() || !rows[0][0]) throw std::runtime_error("no value: " + sql);
        return *rows[0][0];
    }
    // Matches the exact name in any group of the schema; nullopt is how tests see that a stopped
    // copy left no table.
    std::optional<db::DbObject> object(const Place& p, const std::string& name) {
        auto groups = block(db::list_objects(session(p), p.schema, false));
        if (!groups) throw std::runtime_error(groups.error());
        for (const auto& g : *groups)
            for (const auto& o : g.objects)
                if (o.name == name) return o;
        return std::nullopt;
    }
    db::RelationDetails details(const Place& p, const std::string& table) {
        auto o = object(p, table);
        if (!o) throw std::runtime_error("no table " + table + " in " + p.schema);
        auto d = block(db::relation_details(session(p), p.schema, *o));
        if (!d) throw std::runtime_error(d.error());
        return *d;
    }
    // A plan from `table` of src into dst, as the copy window makes it.
    copy_table::CopyPlan plan(const Place& src, const std::string& table, const Place& dst, std::string target) {
        auto plan = copy_table::CopyPlan::make(src.dialect, src.schema, table, "", details(src, table));
        plan.target_dialect = dst.dialect;
        plan.target_schema = dst.schema;
        // Tags matter here: two PostgreSQL places made with one tag share id and database, so they
        // count as the same place although their schemas differ; with two tags they don't.
        plan.same_place = src.conf.id == dst.conf.id && src.database == dst.database;
        plan.target_table = std::move(target);
        // Takes no arguments and works from the plan itself, so the target's dialect is set first.
        plan.columns = plan.translated_columns();
        plan.copy_checks = src.dialect == dst.dialect;
        plan.copy_foreign_keys = plan.same_place && dst.dialect != Dialect::Odbc && dst.dialect != Dialect::Mongo;
        return plan;
    }
    // A copy that stops is returned in the result, not thrown. Pass a progress to watch it from
    // outside; otherwise a new one is made.
    copy_table::CopyResult copy(const Place& src, const Place& dst, copy_table::CopyPlan plan,
                                std::shared_ptr<copy_table::Progress> progress = nullptr) {
        if (!progress) progress = std::make_shared<copy_table::Progress>();
        const bool one = src.conf.id == dst.conf.id && src.database == dst.database;
        return block(copy_table::run_pooled(pool, src.conf, src.database, dst.conf, dst.database, std::move(plan),
                                            progress, one));
    }
};

}  // namespace copy_env
