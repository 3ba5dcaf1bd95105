// The PL/pgSQL debugger's session: the prerequisites, the call statement,
// the start sequence with its wait for the break notice, stepping and the
// inspection calls. Every pldbg call goes through the debugger session; the
// target session only runs the call.
#include "db/pgdebug.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "config.h"
#include "db/connect.h"
#include "db/gate.h"
#include "db/run.h"
#include "db/session.h"
#include "dialect.h"
#include "read_only.h"
#include "rt/asio.h"
#include "strutil.h"

namespace db::pgdebug {

using strutil::trim;

using postgres::PgSession;
using Row = std::vector<std::optional<std::string>>;
using Args = std::vector<std::optional<std::string>>;
using CallResult = std::expected<QueryOutcome, DbError>;

namespace {

// What finish() answers once the call's outcome has already been collected.
constexpr std::string_view kEnded = "The debugging session has ended";

Args args1(std::string a) {
    Args v;
    v.emplace_back(std::move(a));
    return v;
}
Args args2(std::string a, std::string b) {
    Args v = args1(std::move(a));
    v.emplace_back(std::move(b));
    return v;
}

// NULL and an empty string become the same here. Where the difference matters, as with a
// variable's value or a parameter's default, the optional cell is kept instead.
std::string text(const std::optional<std::string>& cell) { return cell ? *cell : std::string(); }

// Lenient on purpose of use: NULL, text that isn't a number and a value too large for T all give
// 0, and anything after the digits is ignored, so a caller can't tell these from a real 0. T must
// therefore be wide enough for the column, which is why function oids are read as int64.
template <class T>
T number(const std::optional<std::string>& cell) {
    T v{};
    if (!cell) return v;
    auto s = trim(*cell);
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Cells arrive as text, where PostgreSQL writes a boolean as "t" or "f". NULL counts as false.
bool flag(const std::optional<std::string>& cell) { return cell && *cell == "t"; }

// The session is taken by reference, so it must outlive the await; the SQL and its parameters are
// moved in.
asio::awaitable<Res<postgres::Table>> rows(const PgSession& s, std::string sql, Args params) {
    co_return co_await postgres::query(s, std::move(sql), std::move(params));
}

// A query that must answer exactly one row.
asio::awaitable<Res<Row>> one_row(const PgSession& s, std::string sql, Args params) {
    auto r = co_await postgres::query(s, std::move(sql), std::move(params));
    if (!r) co_return std::unexpected(std::move(r.error()));
    // No row is as much an error as two. Callers may therefore use the row without checking for
    // emptiness, though its cells can still be NULL.
    if (r->size() != 1) co_return std::unexpected(std::string("query returned an unexpected number of rows"));
    co_return std::move(r->front());
}

// Errors reach the debugger as plain strings, so the end of a session is recognised by its
// wording. go() relies on this to tell a call that has ended from a step that failed.
bool ends_session(std::string_view error) {
    return error.find("debugger connection terminated") != std::string_view::npos ||
           error.find("target backend") != std::string_view::npos;
}

}  // namespace

// ---- the call running on the target session ----

struct TargetTask {
    // Guards `result`, which the finished call writes and the debugger's side reads.
    std::mutex m;
    // Empty while the call runs. Two levels of failure are kept apart: the outer one is the task
    // itself failing, the inner one is the database's error for the call.
    std::optional<rt::Result<CallResult>> result;
    rt::Semaphore done{0};  // released once when the call has ended

    bool ended() {
        std::lock_guard lk(m);
        return result.has_value();
    }
    // True when the call ended within d.
    asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration d) {
        // Polls every 20 ms and leaves `done` alone, so a later wait() still finds its permit. The
        // last check after the loop catches a call that ended during the final sleep.
        const auto end = std::chrono::steady_clock::now() + d;
        while (!ended() && std::chrono::steady_clock::now() < end) co_await rt::sleep(std::chrono::milliseconds(20));
        co_return ended();
    }
    // Suspends until the call has ended, however long that takes. `result` is stored before `done`
    // is released, so it is set by the time it is read here.
    asio::awaitable<rt::Result<CallResult>> wait() {
        { auto p = co_await done.acquire(); }
        // There is no co_await between this lock and the return, so the mutex isn't held across a
        // suspension. The result is copied, not moved, which keeps ended() true afterwards.
        std::lock_guard lk(m);
        co_return *result;
    }
};

namespace {

// Both parameters are taken by value because the coroutine runs detached and outlives the function
// that started it.
asio::awaitable<CallResult> run_call(PgSession s, gate::Text call) {
    co_return co_await postgres::run_query(std::move(s), std::move(call), 10000);
}

// The session moves into the task, so it closes when the call ends.
asio::awaitable<std::shared_ptr<TargetTask>> spawn_target(PgSession s, gate::Text call) {
    // Shared between the caller and the completion handler: the handler's copy keeps the task
    // alive until the call ends, even if the debugger has dropped its own.
    auto t = std::make_shared<TargetTask>();
    auto ex = co_await asio::this_coro::executor;
    auto done = [t](rt::Result<CallResult> r) {
        {
            // The result goes in first and the mutex is freed before the release below. Releasing
            // first would let wait() read an empty optional.
            std::lock_guard lk(t->m);
            t->result = std::move(r);
        }
        t->done.release();
    };
    // Detached, so spawn_target returns while the call is still running; its outcome arrives only
    // through `done`.
    asio::co_spawn(ex, rt::detail::run_reporting<CallResult, decltype(done)>(run_call(std::move(s), std::move(call)),
                                                                               std::move(done)),
                   asio::detached);
    co_return t;
}

// Only for a failed outcome: the caller must have seen !r or !*r, because the last line reads an
// error that a successful call doesn't have.
std::string call_failure(const rt::Result<CallResult>& r) {
    if (!r) return "The call's task failed: " + r.error();
    return r->error().message;
}

// A target left paused would wait for a debugger for ever, holding its
// locks. Only an attached debugger can end that wait, so attach when the
// break notice came but no one attached yet, and abort the target; before
// the notice the call is still running its own statement: cancel it, and
// terminate its backend when that is not enough. Then wait for the call.
asio::awaitable<void> end_target(const PgSession& dbg, std::optional<std::int32_t> port,
                                 std::optional<std::int32_t> attached,
                                 std::shared_ptr<const postgres::PgCancel> cancel, std::string pid,
                                 TargetTask& task) {
    // A call that has already ended has nothing to abort, and its backend needs no terminating.
    if (task.ended()) co_return;
    if (!attached && port) {
        auto a = co_await rows(dbg, "select pldbg_attach_to_port($1)", args1(std::to_string(*port)));
        // If attaching fails, `attached` stays empty and the cancel request below is used instead.
        if (a && a->size() == 1) attached = number<std::int32_t>(a->front().at(0));
    }
    if (attached) {
        // The answer is dropped, because what counts is whether the call ends, and the wait below
        // finds that out.
        auto r = co_await rows(dbg, "select pldbg_abort_target($1)", args1(std::to_string(*attached)));
        (void)r;
    } else if (cancel) {
        auto r = co_await cancel->cancel();
        (void)r;
    }
    if (co_await task.wait_for(std::chrono::seconds(2))) co_return;
    // Reached when neither the abort nor the cancel ended the call within two seconds. It runs on
    // the debugger's session, since the target's is busy with the call.
    auto r = co_await rows(dbg, "select pg_terminate_backend($1::int4)", args1(pid));
    (void)r;
    // Bounded, so a backend that doesn't go away can't hold the caller for ever: with the two
    // seconds above, the waits add up to about twelve.
    co_await task.wait_for(std::chrono::seconds(10));
}

}  // namespace

// ---- sessions and prerequisites ----

namespace {

// The Session too, for what runs through the gate.
asio::awaitable<Res<SessionHandle>> open_session(config::ConnectionConfig c, std::string database) {
    auto s = co_await db::connect(std::move(c), std::move(database));
    if (!s) co_return std::unexpected(std::move(s.error().message));
    // `p` points into `s`, so both checks come before the session is moved into the shared handle.
    // A connection to another engine and one without a live PgSession give the same message.
    auto* p = std::get_if<Session::Postgres>(&s->engine);
    if (!p || !p->s) co_return std::unexpected(std::string("Debugging needs a PostgreSQL connection"));
    co_return std::make_shared<Session>(std::move(*s));
}

// Valid only for a handle from open_session, which has checked both the engine and the pointer;
// std::get throws for any other engine.
const PgSession& pg_of(const SessionHandle& h) { return *std::get<Session::Postgres>(h->engine).s; }

}  // namespace

asio::awaitable<Res<PgSession>> pg(config::ConnectionConfig c, std::string database) {
    auto s = co_await open_session(std::move(c), std::move(database));
    if (!s) co_return std::unexpected(std::move(s.error()));
    // Returns a copy of the PgSession; the Session it came from goes when the handle does, at the
    // end of this function.
    co_return pg_of(*s);
}

asio::awaitable<Res<PgSession>> session_with_extension(config::ConnectionConfig c, std::string database) {
    auto s = co_await open_session(std::move(c), std::move(database));
    if (!s) co_return std::unexpected(std::move(s.error()));
    // Goes through db::run_query, which takes the full Session, and that is why the handle is
    // opened rather than a bare PgSession. IF NOT EXISTS makes a repeat harmless.
    auto r = co_await db::run_query(*s, "CREATE EXTENSION IF NOT EXISTS pldbgapi", 0);
    if (!r) co_return std::unexpected(std::move(r.error().message));
    co_return pg_of(*s);
}

asio::awaitable<Res<PgSession>> session(config::ConnectionConfig c, std::string database) {
    co_return co_await pg(std::move(c), std::move(database));
}

// Has three answers: an error when the query itself failed, nullopt when debugging can start, and
// otherwise a text naming the first thing that is missing.
asio::awaitable<Res<std::optional<std::string>>> check(PgSession s) {
    // shared_preload_libraries is readable only by superusers and members of
    // pg_read_all_settings; for anyone else its test is skipped, so that a
    // plain user learns what is really missing.
    auto r = co_await one_row(
        s,
        "select exists (select 1 from pg_extension where extname = 'pldbgapi'), exists (select 1 from "
        "pg_available_extensions where name = 'pldbgapi'), case when (select rolsuper from pg_roles where rolname = "
        "current_user) or pg_has_role(current_user, 'pg_read_all_settings', 'member') then "
        "current_setting('shared_preload_libraries') like '%plugin_debugger%' else true end, (select rolsuper from "
        "pg_roles where rolname = current_user)",
        Args());
    if (!r) co_return std::unexpected(std::move(r.error()));
    const Row& row = *r;
    std::optional<std::string> note;
    // The tests follow the order in which an administrator has to act, not the order of the
    // columns. On a server with nothing set up, row[1], row[2] and row[0] are all false, and only
    // the install advice is given, since CREATE EXTENSION couldn't work yet.
    if (!flag(row[1]))
        note = "The pldebugger extension isn't installed on this server. Install it (e.g. the "
               "postgresql-NN-pldebugger package), add plugin_debugger to shared_preload_libraries, restart "
               "PostgreSQL, then run CREATE EXTENSION pldbgapi.";
    else if (!flag(row[2]))
        note = "plugin_debugger isn't in shared_preload_libraries. Run ALTER SYSTEM SET shared_preload_libraries = "
               "'plugin_debugger' (keeping any libraries already listed) and restart PostgreSQL.";
    else if (!flag(row[0]))
        note = "The pldbgapi extension isn't created in this database: run CREATE EXTENSION pldbgapi.";
    else if (!flag(row[3]))
        note = "Debugging functions needs a superuser connection.";
    co_return note;
}

asio::awaitable<Res<Parameters>> parameters(PgSession s, std::uint32_t function) {
    // proallargtypes and proargmodes are null when a function has only plain input arguments,
    // hence the fallbacks to proargtypes and a filled-in 'i'. The ordinality n counts output
    // arguments too, as the default lookup expects: for (IN a, OUT b, IN c) the rows kept have n 1
    // and 3.
    auto r = co_await rows(
        s,
        "select coalesce(a.name, ''), format_type(a.type, null), pg_get_function_arg_default(p.oid, a.n::int) "
        "from pg_proc p, unnest(coalesce(p.proallargtypes, "
        "p.proargtypes::oid[]), coalesce(p.proargmodes, array_fill('i'::\"char\", "
        "array[array_length(p.proargtypes::oid[], 1)])), coalesce(p.proargnames, array_fill(''::text, "
        "array[coalesce(array_length(p.proallargtypes, 1), array_length(p.proargtypes::oid[], 1))]))) with "
        "ordinality as a(type, mode, name, n) where p.oid = $1::int8::oid and a.mode in ('i', 'b', 'v') order by a.n",
        args1(std::to_string(function)));
    if (!r) co_return std::unexpected(std::move(r.error()));
    Parameters out;
    // The default stays optional, so that "no default" differs from a default. An unnamed
    // parameter gets an empty name.
    for (auto& row : *r) out.push_back({text(row[0]), text(row[1]), row.size() > 2 ? row[2] : std::nullopt});
    co_return out;
}

// Builds the text only and runs nothing. A procedure needs CALL; a set or a composite result is
// selected from, so that its fields come out as columns; anything else is a plain SELECT.
std::string call_statement(std::string_view prokind, bool returns_set, std::string_view typtype,
                           std::string_view schema, std::string_view name, const std::vector<std::string>& arguments) {
    Dialect d(Dialect::Postgres);
    std::string ref = d.quote_ident(schema) + "." + d.quote_ident(name) + "(";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i) ref += ", ";
        auto a = trim(arguments[i]);
        // Arguments go in as SQL expressions, not as quoted values, so a string needs its own
        // quotes. A blank one becomes NULL to keep the later ones in position: {"1", " "} gives
        // (1, NULL).
        ref += a.empty() ? std::string_view("NULL") : a;
    }
    ref += ")";
    if (prokind == "p") return "CALL " + ref;
    if (returns_set || typtype == "c") return "SELECT * FROM " + ref;
    return "SELECT " + ref;
}

asio::awaitable<Res<std::string>> call_sql(config::ConnectionConfig c, std::string database, std::uint32_t function,
                                           std::vector<std::string> arguments) {
    auto s = co_await session(std::move(c), std::move(database));
    if (!s) co_return std::unexpected(std::move(s.error()));
    // An oid that no longer exists gives no row, which one_row turns into an error.
    auto r = co_await one_row(*s,
                              "select p.prokind::text, p.proretset, n.nspname::text, p.proname::text, "
                              "t.typtype::text from pg_proc p join pg_namespace n on n.oid = p.pronamespace join "
                              "pg_type t on t.oid = p.prorettype where p.oid = $1::int8::oid",
                              args1(std::to_string(function)));
    if (!r) co_return std::unexpected(std::move(r.error()));
    const Row& row = *r;
    // The cells aren't passed in column order: typtype is the last column but comes before the
    // schema and the name in call_statement's parameters.
    co_return call_statement(text(row[0]), flag(row[1]), text(row[4]), text(row[2]), text(row[3]), arguments);
}

// Returns the port from the first notice that holds a well-formed one. Notices without the mark,
// or with something other than a number after it, are passed over.
std::optional<std::int32_t> break_port(const std::vector<std::string>& notices) {
    constexpr std::string_view mark = "PLDBGBREAK:";
    for (auto& n : notices) {
        auto at = n.find(mark);
        if (at == std::string::npos) continue;
        std::string_view rest = std::string_view(n).substr(at + mark.size());
        // Cuts at a second mark, if there is one, so that only the text between the two is read as
        // the port.
        rest = trim(rest.substr(0, rest.find(mark)));
        // std::from_chars doesn't accept a leading plus sign, so "+3" has to become "3" first.
        if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
        std::int32_t port = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
        // The whole rest must be digits: "3" is a port, while "3x" stops early and the search goes
        // on with the next notice.
        if (ec == std::errc() && end == rest.data() + rest.size() && !rest.empty()) return port;
    }
    return std::nullopt;
}

// Expects function, line and target name in that order, which the selects in start() and go()
// spell out. Missing or NULL cells become 0 or an empty string.
Stop stop_from(const Row& row) {
    Stop s;
    // Read as int64 first because an oid is unsigned: 3000000000 doesn't fit an int32 and would
    // come out as 0.
    s.function = static_cast<std::uint32_t>(number<std::int64_t>(row.size() > 0 ? row[0] : std::nullopt));
    s.line = number<std::int32_t>(row.size() > 1 ? row[1] : std::nullopt);
    s.target = row.size() > 2 ? text(row[2]) : std::string();
    return s;
}

// The name is pasted into the SQL by go(), since a function name can't be a parameter; it comes
// from this fixed list only.
std::string_view step_function(StepKind kind) {
    switch (kind) {
        case StepKind::StepInto: return "pldbg_step_into";
        case StepKind::StepOver: return "pldbg_step_over";
        case StepKind::Continue: return "pldbg_continue";
    }
    return "pldbg_step_over";
}

// ---- starting ----

asio::awaitable<Res<std::pair<Handle, Snapshot>>> Debugger::start(config::ConnectionConfig c, std::string database,
                                                                  std::uint32_t function, std::string call,
                                                                  StartLimits limits,
                                                                  std::vector<Breakpoint> breakpoints) {
    // The call the debugger runs is text for the session like any other: on
    // a read-only connection it passes the same check.
    if (c.read_only)
        if (auto why = read_only::gate(call, Dialect::Postgres, read_only::Fence::Transaction))
            co_return std::unexpected("This connection is read-only, so the routine can't be debugged (" + *why + ")");
    // The debugger needs a session of its own: the target's is occupied by the call until that
    // ends, and can't answer anything while it is paused.
    auto dbg = co_await pg(c, database);
    if (!dbg) co_return std::unexpected(std::move(dbg.error()));
    auto note = co_await check(*dbg);
    // Two tests, because the check can fail to run or can run and find something missing.
    if (!note) co_return std::unexpected(std::move(note.error()));
    if (*note) co_return std::unexpected(std::move(**note));

    // These outlive the block below, which gives up the target session itself; they are what is
    // left for watching the call and ending it.
    std::shared_ptr<TargetTask> task;
    std::shared_ptr<postgres::Notices> notices;
    std::shared_ptr<const postgres::PgCancel> cancel;
    std::string pid;
    {
        auto handle = co_await open_session(c, database);
        if (!handle) co_return std::unexpected(std::move(handle.error()));
        // The call reaches the target only as the gate admitted it.
        std::vector<std::string> texts;
        texts.push_back(std::move(call));
        // Admission comes before the oid is marked for debugging and before the call is spawned,
        // so a refused call leaves nothing to undo.
        auto admitted = co_await gate::admit(**handle, std::move(texts));
        if (!admitted) co_return std::unexpected(std::move(admitted.error().message));
        PgSession target = pg_of(*handle);
        // Has to be asked now, as the session is busy once the call runs. end_target needs the pid
        // as its last resort.
        auto p = co_await one_row(target, "select pg_backend_pid()", Args());
        if (!p) co_return std::unexpected(std::move(p.error()));
        pid = text(p->at(0));
        // Must run on the target session: it asks for a break on entry in the backend that
        // executes it, and that has to be the one running the call.
        auto b = co_await one_row(target, "select pldbg_oid_debug($1::int8::oid)", args1(std::to_string(function)));
        if (!b) co_return std::unexpected(std::move(b.error()));
        // Only the call's notices count.
        target.take_notices();
        // Taken before `target` is moved into the task on the way to spawn_target. The loop below
        // reads new notices through this pointer while the call runs.
        notices = target.notices;
        cancel = target.cancel;
        task = co_await spawn_target(std::move(target), std::move(*admitted).script());
    }

    // The clock starts after the call is spawned, so connecting and checking don't use up the
    // limit.
    const auto began = std::chrono::steady_clock::now();
    std::optional<std::int32_t> port;
    while (true) {
        // Looked at before ended(), so a break notice that has arrived wins over a call that has
        // finished in the meantime.
        if ((port = break_port(notices->copy()))) break;
        if (task->ended()) {
            auto r = co_await task->wait();
            // The call may fail before it reaches the function, for example while an argument is
            // evaluated; its own error says more than the message below.
            if (!r || !*r) co_return std::unexpected(call_failure(r));
            co_return std::unexpected(std::string("The call finished without entering the function"));
        }
        if (std::chrono::steady_clock::now() - began > limits.wait) {
            // There is no port yet, so end_target can't attach and goes by way of the cancel
            // request.
            co_await end_target(*dbg, std::nullopt, std::nullopt, cancel, pid, *task);
            co_return std::unexpected(std::string("The function didn't start within 20 seconds"));
        }
        co_await rt::sleep(std::chrono::milliseconds(20));
    }

    // From here a failure must not leave the target waiting for a debugger.
    std::optional<std::int32_t> attached;
    // Captures by reference, so it sees `port` and `attached` as they are when it is called:
    // before the attach below succeeds, end_target attaches by itself, and afterwards it aborts
    // through the existing handle.
    auto fail = [&](std::string text) -> asio::awaitable<Res<std::pair<Handle, Snapshot>>> {
        co_await end_target(*dbg, port, attached, cancel, pid, *task);
        co_return std::unexpected(std::move(text));
    };
    // A caller can force the failure path at this point, with the target paused and nobody
    // attached; the given text becomes the error.
    if (limits.fail_after_break) co_return co_await fail(*limits.fail_after_break);
    auto a = co_await one_row(*dbg, "select pldbg_attach_to_port($1)", args1(std::to_string(*port)));
    if (!a) co_return co_await fail(std::move(a.error()));
    attached = number<std::int32_t>(a->at(0));
    // Comes after the attach because it takes the handle that the attach returned. It answers with
    // the first stop.
    auto w = co_await one_row(*dbg, "select func::int8, linenumber, targetname from pldbg_wait_for_breakpoint($1)",
                              args1(std::to_string(*attached)));
    if (!w) co_return co_await fail(std::move(w.error()));

    auto locked = std::make_shared<Locked>(Debugger(*dbg, task, *attached));
    for (auto [oid, line] : breakpoints) {
        // The list this returns is ignored, because snapshot() reads the breakpoints again.
        // Setting them before returning means the first step already honours them.
        auto set = co_await locked->debugger.breakpoint(oid, line, true);
        if (!set) co_return co_await fail(std::move(set.error()));
    }
    auto snap = co_await locked->debugger.snapshot(stop_from(*w));
    if (!snap) co_return co_await fail(std::move(snap.error()));
    co_return std::pair<Handle, Snapshot>{std::move(locked), std::move(*snap)};
}

// ---- at a stop ----

asio::awaitable<Res<Snapshot>> Debugger::snapshot(Stop stop) {
    // Reads everything a stop shows: stack, variables, breakpoints and sources. The first failure
    // ends it without a partial snapshot.
    const std::string h = std::to_string(handle_);
    auto st = co_await rows(session_, "select level, targetname, func::int8, linenumber, args from pldbg_get_stack($1)",
                            args1(h));
    if (!st) co_return std::unexpected(std::move(st.error()));
    Snapshot snap;
    for (auto& row : *st) {
        Frame f;
        f.level = number<std::int32_t>(row[0]);
        f.target = text(row[1]);
        f.function = static_cast<std::uint32_t>(number<std::int64_t>(row[2]));
        f.line = number<std::int32_t>(row[3]);
        f.args = text(row[4]);
        snap.stack.push_back(std::move(f));
    }
    // The stop's own line is one past the statement's; the innermost frame
    // has the right one.
    auto top = std::find_if(snap.stack.begin(), snap.stack.end(), [](const Frame& f) { return f.level == 0; });
    stop.line = top != snap.stack.end() ? top->line : stop.line - 1;

    auto vars = co_await variables();
    if (!vars) co_return std::unexpected(std::move(vars.error()));
    auto bps = co_await breakpoints();
    if (!bps) co_return std::unexpected(std::move(bps.error()));

    std::vector<std::uint32_t> wanted;
    for (auto& f : snap.stack) wanted.push_back(f.function);
    // The stop's function is normally in the stack already; adding it covers a stack that lacks
    // it, and the test below skips duplicates.
    wanted.push_back(stop.function);
    for (std::uint32_t oid : wanted) {
        // Each source is fetched once for the life of this Debugger, so stepping within the same
        // functions costs no further queries. A failed fetch stores nothing.
        if (sources_.contains(oid)) continue;
        auto src = co_await one_row(session_, "select pldbg_get_source($1, $2::int8::oid)",
                                    args2(h, std::to_string(oid)));
        if (!src) co_return std::unexpected(std::move(src.error()));
        sources_[oid] = text(src->at(0));
    }
    snap.stop = std::move(stop);
    snap.variables = std::move(*vars);
    snap.breakpoints = std::move(*bps);
    // Copied, not moved, because the next stop needs the cache. It also holds functions that have
    // since left the stack.
    snap.sources = sources_;
    co_return snap;
}

asio::awaitable<Res<std::vector<Variable>>> Debugger::variables() {
    auto r = co_await rows(
        session_,
        "select name, varclass::text, linenumber, isunique, format_type(dtype, null), value from pldbg_get_variables($1)",
        args1(std::to_string(handle_)));
    if (!r) co_return std::unexpected(std::move(r.error()));
    std::vector<Variable> out;
    for (auto& row : *r) {
        Variable v;
        v.name = text(row[0]);
        v.var_class = text(row[1]);
        v.line = number<std::int32_t>(row[2]);
        v.unique = flag(row[3]);
        v.type = text(row[4]);
        // Stays optional, so that a NULL variable isn't shown as an empty string.
        v.value = row[5];
        out.push_back(std::move(v));
    }
    co_return out;
}

asio::awaitable<Res<std::vector<Breakpoint>>> Debugger::breakpoints() {
    auto r = co_await rows(session_, "select func::int8, linenumber from pldbg_get_breakpoints($1)",
                           args1(std::to_string(handle_)));
    if (!r) co_return std::unexpected(std::move(r.error()));
    std::vector<Breakpoint> out;
    for (auto& row : *r) {
        auto line = number<std::int32_t>(row[1]);
        // Entries without a positive line aren't tied to a source line and are left out; number()
        // turns a NULL line into 0, so those go too.
        if (line > 0) out.emplace_back(static_cast<std::uint32_t>(number<std::int64_t>(row[0])), line);
    }
    co_return out;
}

asio::awaitable<Res<std::vector<Breakpoint>>> Debugger::breakpoint(std::uint32_t function, std::int32_t line,
                                                                   bool set) {
    std::string sql = set ? "select pldbg_set_breakpoint($1, $2::int8::oid, $3)"
                          : "select pldbg_drop_breakpoint($1, $2::int8::oid, $3)";
    Args a = args2(std::to_string(handle_), std::to_string(function));
    a.emplace_back(std::to_string(line));
    auto r = co_await one_row(session_, std::move(sql), std::move(a));
    if (!r) co_return std::unexpected(std::move(r.error()));
    // The boolean answer isn't read. The caller gets a fresh list instead, which shows what is in
    // place after the change.
    co_return co_await breakpoints();
}

asio::awaitable<Res<std::vector<Variable>>> Debugger::select_frame(std::int32_t level) {
    auto r = co_await rows(session_, "select * from pldbg_select_frame($1, $2)",
                           args2(std::to_string(handle_), std::to_string(level)));
    if (!r) co_return std::unexpected(std::move(r.error()));
    // The row returned by the selection is dropped; reading the variables afterwards gives those
    // of the frame just selected.
    co_return co_await variables();
}

asio::awaitable<Res<std::vector<Variable>>> Debugger::set_variable(std::string name, std::int32_t line,
                                                                   std::string value) {
    // `name` and `value` are copied into the parameters, not moved, because the message below
    // still needs them.
    Args a = args2(std::to_string(handle_), name);
    a.emplace_back(std::to_string(line));
    a.emplace_back(value);
    auto r = co_await one_row(session_, "select pldbg_deposit_value($1, $2, $3, $4)", std::move(a));
    if (!r) co_return std::unexpected(std::move(r.error()));
    // A value the extension turns down is a false answer, not a query error, so it needs its own
    // test.
    if (!flag(r->at(0))) co_return std::unexpected(value + " isn't a valid value for " + name);
    co_return co_await variables();
}

// ---- moving on ----

asio::awaitable<StepOutcome> Debugger::go(StepKind kind) {
    // Shared by the three places where the call turns out to be over. The outcome then comes from
    // the call's task, so a call that ended with an error is reported as Failed with that error.
    auto finished = [this]() -> asio::awaitable<StepOutcome> {
        auto r = co_await finish();
        if (!r) co_return outcome::Failed{std::move(r.error())};
        co_return outcome::Finished{std::move(*r)};
    };
    std::string sql = "select func::int8, linenumber, targetname from " + std::string(step_function(kind)) + "($1)";
    auto r = co_await rows(session_, std::move(sql), args1(std::to_string(handle_)));
    if (!r) {
        if (ends_session(r.error())) co_return co_await finished();
        co_return outcome::Failed{std::move(r.error())};
    }
    // A stop without a function is the extension's way of saying the
    // target has gone.
    if (r->empty() || !r->front()[0]) co_return co_await finished();
    auto snap = co_await snapshot(stop_from(r->front()));
    // The target can also go away between the stop and the reading of its state, so the same test
    // for an ended session applies here.
    if (!snap) {
        if (ends_session(snap.error())) co_return co_await finished();
        co_return outcome::Failed{std::move(snap.error())};
    }
    co_return outcome::Paused{std::move(*snap)};
}

asio::awaitable<Res<QueryOutcome>> Debugger::finish() {
    // Taken out before the wait, so that the outcome is handed out once: a second finish() finds
    // no task and answers kEnded.
    auto task = std::move(target_);
    target_.reset();
    if (!task) co_return std::unexpected(std::string(kEnded));
    // Waits for the whole call, which may still have statements to run after the last stop.
    auto r = co_await task->wait();
    if (!r || !*r) co_return std::unexpected(call_failure(r));
    co_return std::move(**r);
}

asio::awaitable<void> Debugger::abort() {
    // Only asks for the abort: it neither waits nor reports a failure. `target_` is left in place,
    // so finish() can still collect how the call ended.
    auto r = co_await rows(session_, "select pldbg_abort_target($1)", args1(std::to_string(handle_)));
    (void)r;
}

}  // namespace db::pgdebug
