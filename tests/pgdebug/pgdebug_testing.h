// The debugger tests' database: a fresh database per test with PL/pgSQL
// functions and a procedure, helpers to find routines and to see whether
// any backend is left in it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

#include "config.h"
#include "db/pgdebug.h"
#include "db/postgres.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"
#include "support/ungated.h"

namespace pgdebug_test {

using namespace db;
namespace pgd = db::pgdebug;
namespace pgc = db::postgres;

// twice's body; its statements' lines are found in the source the server
// gives back.
inline const char* kFixture = R"SQL(
create type pair as (a int, b text);
create table log (v text);
create function add_one(n int) returns int language plpgsql as $$
declare
  r int;
begin
  r := n + 1;
  return r;
end $$;
create function twice(n int) returns int language plpgsql as $$
declare
  x int;
begin
  x := add_one(n);
  x := add_one(x);
  return x;
end $$;
create function series(n int) returns setof int language plpgsql as $$
begin
  return query select generate_series(1, n);
end $$;
create function make_pair(a int, b text, out_unused int default 0) returns pair language plpgsql as $$
begin
  return (a, b)::pair;
end $$;
create function strict_one(n int) returns int language plpgsql strict as $$
begin
  return n;
end $$;
create function with_out(a int, int, out total int) language plpgsql as $$
begin
  total := a;
end $$;
create procedure note(v text) language plpgsql as $$
begin
  insert into log values (v);
end $$;
)SQL";

// Each test debugs in a database of its own: ctest runs tests side by side,
// and the prerequisites depend on the database's extensions.
class PgDebug : public ::testing::Test {
protected:
    rt::Runtime runtime;
    peers::Peer peer = peers::get("postgres_debug");
    std::string db_name;

    template <class T>
    T wait(asio::awaitable<T> task) {
        auto r = rt::block_on(runtime, std::move(task));
        if (!r) throw std::runtime_error(r.error());
        if constexpr (!std::is_void_v<T>) return std::move(*r);
    }

    config::ConnectionConfig conf(std::string database = {}) {
        auto c = peers::record(peer, config::Driver::Postgres, "pg");
        c.database = database.empty() ? db_name : database;
        return c;
    }
    pgc::PgSession open(const config::ConnectionConfig& c) {
        auto s = wait(pgc::connect(c, c.database));
        if (!s) throw std::runtime_error(s.error().message);
        return std::move(*s);
    }
    QueryOutcome exec(const pgc::PgSession& s, std::string sql) {
        auto r = wait(pgc::run_query(s, ungated(sql), 10000));
        if (!r) throw std::runtime_error(sql + ": " + r.error().message);
        return std::move(*r);
    }
    std::string one(const pgc::PgSession& s, std::string sql) {
        auto o = exec(s, std::move(sql));
        auto c = o.result ? o.result->cell(0, 0) : std::nullopt;
        return c ? std::string(*c) : "";
    }
    std::uint32_t oid(const std::string& signature) {
        auto s = open(conf());
        return static_cast<std::uint32_t>(std::stoul(one(s, "select '" + signature + "'::regprocedure::oid")));
    }

    // Never dropped while tests run: DROP DATABASE signals every backend,
    // and the extension's debugger session fails a step it is waiting in
    // ("select() failed waiting for target"). The peer goes after the run.
    void make_database(bool with_extension) {
        db_name = "dbg_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                  std::to_string(::getpid());
        std::transform(db_name.begin(), db_name.end(), db_name.begin(),
                       [](char c) { return static_cast<char>(std::tolower(c)); });
        auto admin = open(conf(peer["database"]));
        exec(admin, "create database " + db_name + " template template0");
        auto s = open(conf());
        exec(s, kFixture);
        if (with_extension) exec(s, "create extension pldbgapi");
    }
    void SetUp() override { make_database(true); }

    // Backends in the test database other than the watcher's own, waited
    // for to go for at most a minute.
    int backends_left() {
        auto watcher = open(conf(peer["database"]));
        int n = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        do {
            n = std::stoi(one(watcher, "select count(*) from pg_stat_activity where datname = '" + db_name + "'"));
            if (n == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        return n;
    }

    std::pair<pgd::Handle, pgd::Snapshot> start(const std::string& signature, std::vector<std::string> args,
                                                pgd::StartLimits limits = {}) {
        auto r = try_start(signature, std::move(args), limits);
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    pgd::Res<std::pair<pgd::Handle, pgd::Snapshot>> try_start(const std::string& signature,
                                                              std::vector<std::string> args,
                                                              pgd::StartLimits limits = {}) {
        auto f = oid(signature);
        auto call = wait(pgd::call_sql(conf(), db_name, f, std::move(args)));
        if (!call) return std::unexpected(call.error());
        return wait(pgd::Debugger::start(conf(), db_name, f, *call, limits));
    }
};

// The line (from 1) of the first source line containing `needle`.
inline int line_of(const std::string& source, std::string_view needle) {
    int line = 1;
    std::size_t at = 0;
    while (true) {
        auto nl = source.find('\n', at);
        std::string_view l = std::string_view(source).substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (l.find(needle) != std::string_view::npos) return line;
        if (nl == std::string::npos) return -1;
        at = nl + 1;
        ++line;
    }
}

inline std::optional<std::string> value_of(const std::vector<pgd::Variable>& vars, std::string_view name) {
    for (auto& v : vars)
        if (v.name == name) return v.value;
    return std::string("(no such variable)");
}

inline std::string first_cell(const QueryOutcome& o) {
    auto c = o.result ? o.result->cell(0, 0) : std::nullopt;
    return c ? std::string(*c) : "(none)";
}

}  // namespace pgdebug_test
