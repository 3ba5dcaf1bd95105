// Debugging one PL/pgSQL function or procedure through the server's
// pldbgapi extension. Two sessions of its own, never from the pool: the
// debugger session calls the pldbg functions; the target session runs the
// call, whose server process stops at the routine and waits to be attached.
#pragma once
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/error.h"
#include "db/pgdebug_snapshot.h"
#include "db/postgres.h"
#include "rt/sync.h"

namespace config {
struct ConnectionConfig;
}

namespace db::pgdebug {

template <class T>
using Res = std::expected<T, std::string>;

// A fresh PostgreSQL session; pg and session are the same operation.
asio::awaitable<Res<postgres::PgSession>> pg(config::ConnectionConfig c, std::string database);
asio::awaitable<Res<postgres::PgSession>> session(config::ConnectionConfig c, std::string database);
// The same, with pldbgapi created in the database first (as any text the
// user runs, through the gate).
asio::awaitable<Res<postgres::PgSession>> session_with_extension(config::ConnectionConfig c, std::string database);

// Nothing when the server can debug here, else what is missing.
asio::awaitable<Res<std::optional<std::string>>> check(postgres::PgSession s);
asio::awaitable<Res<Parameters>> parameters(postgres::PgSession s, std::uint32_t function);
// The statement that runs the routine with the user's argument expressions.
asio::awaitable<Res<std::string>> call_sql(config::ConnectionConfig c, std::string database,
                                           std::uint32_t function, std::vector<std::string> arguments);

// The call's statement from its parts: prokind, proretset ("t"/"f"), the
// return type's typtype, and the routine reference's pieces.
std::string call_statement(std::string_view prokind, bool returns_set, std::string_view typtype,
                           std::string_view schema, std::string_view name, const std::vector<std::string>& arguments);
// The port of the first break notice, if any.
std::optional<std::int32_t> break_port(const std::vector<std::string>& notices);
// A row of (function, line, target name).
Stop stop_from(const std::vector<std::optional<std::string>>& row);
// The extension function a step runs.
std::string_view step_function(StepKind kind);

struct TargetTask;  // the call on the target session, running on its own

// Only tests change these.
struct StartLimits {
    std::chrono::milliseconds wait{20000};
    // A failure to report right after the break notice, before attaching.
    std::optional<std::string> fail_after_break;
};

class Debugger {
public:
    // The first stop's snapshot with the debugger behind its mutex; the
    // breakpoints are set at that stop (those of an earlier run).
    static asio::awaitable<Res<std::pair<Handle, Snapshot>>> start(config::ConnectionConfig c, std::string database,
                                                                   std::uint32_t function, std::string call,
                                                                   StartLimits limits = {},
                                                                   std::vector<Breakpoint> breakpoints = {});

    asio::awaitable<StepOutcome> go(StepKind kind);
    asio::awaitable<Res<QueryOutcome>> finish();
    asio::awaitable<void> abort();
    asio::awaitable<Res<std::vector<Breakpoint>>> breakpoints();
    asio::awaitable<Res<std::vector<Breakpoint>>> breakpoint(std::uint32_t function, std::int32_t line, bool set);
    asio::awaitable<Res<std::vector<Variable>>> select_frame(std::int32_t level);
    asio::awaitable<Res<std::vector<Variable>>> set_variable(std::string name, std::int32_t line, std::string value);
    asio::awaitable<Res<std::vector<Variable>>> variables();
    asio::awaitable<Res<Snapshot>> snapshot(Stop stop);

    Debugger(postgres::PgSession s, std::shared_ptr<TargetTask> t, std::int32_t h)
        : session_(std::move(s)), target_(std::move(t)), handle_(h) {}

private:
    postgres::PgSession session_;
    Sources sources_;
    std::shared_ptr<TargetTask> target_;  // null once finished
    std::int32_t handle_ = 0;
};

struct Locked {
    explicit Locked(Debugger d) : debugger(std::move(d)) {}
    rt::Mutex mutex;
    Debugger debugger;
};

}  // namespace db::pgdebug
