// The debugger's application side: opening its window for a routine, the
// readiness check, starting a run, every window command as a task on the
// shared debugger under its lock, applying the answers, and stopping a run
// whose window is closed or replaced.
#include <imgui.h>

#include <asio/error.hpp>

#include "app/app.h"
#include "app/tasks.h"
#include "db/pgdebug.h"
#include "db/postgres.h"
#include "editor_theme.h"
#include "native_window.h"
#include "overloaded.h"
#include "settings.h"

namespace app {

namespace {

namespace pgd = db::pgdebug;
namespace dbg = msg::debug;
namespace act = debugger::act;
namespace phase = debugger::phase;

// Runs are numbered across the whole process, not per window, so that an
// answer for a closed or replaced window never matches a later one. UI
// thread only.
std::uint64_t g_debug_runs = 0;

// Shown in two ways by apply_debug_action: Start turns it into a Failed phase, while
// CreateExtension makes it the note of a Setup phase.
const std::string kConnectionGone = "The connection is gone";

// A fault or cancellation inside the work still ends in a text.
template <class T>
asio::awaitable<Res<T>> guarded(asio::awaitable<Res<T>> work) {
    // The work is awaited inside the try, so a throw at any depth of it lands here and becomes the
    // error side of the result. The caller's coroutine then still reaches its co_return, and the
    // window gets a message instead of staying in Checking or Running.
    try {
        co_return co_await std::move(work);
    } catch (const std::system_error& e) {
        // A cancelled operation arrives as a system_error with operation_aborted, so this handler
        // must stand before the one for std::exception, its base class, which would pass false for
        // cancellation.
        co_return std::unexpected(panic_message(e.code() == asio::error::operation_aborted, e.what()));
    } catch (const std::exception& e) {
        co_return std::unexpected(panic_message(false, e.what()));
    } catch (...) {
        co_return std::unexpected(panic_message(false, ""));
    }
}

using Readiness = std::pair<pgd::Parameters, std::optional<std::string>>;

// Success carries two things: the parameters, and a note that is empty when debugging can start. A
// note is not an error, so the window can show the argument fields together with the reason it
// can't start yet.
asio::awaitable<Res<Readiness>> ready_work(config::ConnectionConfig c, std::string database, std::uint32_t function,
                                           bool create_extension) {
    // The empty error is only a starting value; one of the two branches below overwrites it before
    // it is tested.
    Res<db::postgres::PgSession> s = std::unexpected(std::string());
    if (create_extension) s = co_await pgd::session_with_extension(std::move(c), std::move(database));
    else s = co_await pgd::session(std::move(c), std::move(database));
    if (!s) co_return std::unexpected(std::move(s.error()));
    auto params = co_await pgd::parameters(*s, function);
    if (!params) co_return std::unexpected(std::move(params.error()));
    auto note = co_await pgd::check(*s);
    if (!note) co_return std::unexpected(std::move(note.error()));
    co_return Readiness{std::move(*params), std::move(*note)};
}

// The run number goes through untouched and comes back with the answer, where apply_debug compares
// it with the window's current one.
asio::awaitable<Msg> ready_task(config::ConnectionConfig c, std::string database, std::uint32_t function,
                                bool create_extension, std::uint64_t run) {
    auto r = co_await guarded(ready_work(std::move(c), std::move(database), function, create_extension));
    co_return msg::Debugger{dbg::Ready{std::move(r)}, run};
}

using Started = std::pair<pgd::Handle, pgd::Snapshot>;

// Builds the SQL of the call first and starts the debugger with it. If the text can't be built,
// that error is the result and no debugger is started.
asio::awaitable<Res<Started>> start_work(config::ConnectionConfig c, std::string database, std::uint32_t function,
                                         std::vector<std::string> arguments, std::vector<pgd::Breakpoint> breakpoints) {
    // The config and the database name are copied here because the start below still needs both;
    // the arguments have no later use and are moved.
    auto call = co_await pgd::call_sql(c, database, function, std::move(arguments));
    if (!call) co_return std::unexpected(std::move(call.error()));
    co_return co_await pgd::Debugger::start(std::move(c), std::move(database), function, std::move(*call), {},
                                            std::move(breakpoints));
}

asio::awaitable<Msg> start_task(config::ConnectionConfig c, std::string database, std::uint32_t function,
                                std::vector<std::string> arguments, std::vector<pgd::Breakpoint> breakpoints,
                                std::uint64_t run) {
    auto r = co_await guarded(
        start_work(std::move(c), std::move(database), function, std::move(arguments), std::move(breakpoints)));
    co_return msg::Debugger{dbg::Started{std::move(r)}, run};
}

// Turns the plain result of finish() into the outcome type that go() gives, so an abort reaches
// apply_debug as the same Stepped event as a step. It never yields Paused: the call is over either
// way.
pgd::StepOutcome ended(Res<db::QueryOutcome> r) {
    if (!r) return pgd::outcome::Failed{std::move(r.error())};
    return pgd::outcome::Finished{std::move(*r)};
}

// One window command on the debugger, holding its lock throughout.
asio::awaitable<Msg> command_task(pgd::Handle h, std::uint64_t run, debugger::DebugAction a) {
    // Commands are separate tasks, and a second one may be spawned before the first has answered.
    // The lock makes them take turns on the debugger. The handle and the action are held by value,
    // so the pointers taken into the action below stay valid across each co_await.
    auto lock = co_await h->mutex.lock();
    pgd::Debugger& d = h->debugger;
    dbg::Event ev;
    if (auto* t = std::get_if<act::ToggleBreakpoint>(&a)) {
        auto r = co_await d.breakpoint(t->function, t->line, t->set);
        ev = dbg::Breakpoints{std::move(r)};
    } else if (auto* f = std::get_if<act::SelectFrame>(&a)) {
        auto r = co_await d.select_frame(f->level);
        // The level is sent back with the variables so that apply_debug can set the selected frame
        // from the answer, once the switch has worked.
        ev = dbg::FrameVariables{std::move(r), f->level};
    } else if (auto* v = std::get_if<act::SetVariable>(&a)) {
        auto r = co_await d.set_variable(v->name, v->line, v->value);
        ev = dbg::Deposited{std::move(r)};
    } else if (std::holds_alternative<act::Abort>(a)) {
        // Abort is followed by finish, whose result is the call's end; stop_task keeps the same
        // order.
        co_await d.abort();
        auto r = co_await d.finish();
        ev = dbg::Stepped{ended(std::move(r))};
    } else {
        // Only the two steps and Continue reach this branch, since apply_debug_action sends no
        // other action here; whatever isn't a step counts as Continue.
        pgd::StepKind kind = std::holds_alternative<act::StepInto>(a)   ? pgd::StepKind::StepInto
                             : std::holds_alternative<act::StepOver>(a) ? pgd::StepKind::StepOver
                                                                        : pgd::StepKind::Continue;
        auto r = co_await d.go(kind);
        ev = dbg::Stepped{std::move(r)};
    }
    co_return msg::Debugger{std::move(ev), run};
}

// The abort for a run nobody watches any more. It takes the same lock as command_task, so it waits
// for a command in progress, and it drops the result because no window is left to show it.
asio::awaitable<void> stop_task(pgd::Handle h) {
    auto lock = co_await h->mutex.lock();
    co_await h->debugger.abort();
    auto r = co_await h->debugger.finish();
    (void)r;
}

// Weighs the window background by how bright each colour looks and calls it dark below one half. A
// grey of 0.1 in each channel gives 0.1, dark; pure green gives 0.7152, light. Alpha is ignored.
bool dark_mode() {
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    return 0.2126f * bg.x + 0.7152f * bg.y + 0.0722f * bg.z < 0.5f;
}

}  // namespace

void QuilvaneApp::open_debugger(const std::string& conn_id, const std::string& database, const std::string& schema,
                                const db::DbObject& routine) {
    // Opening the routine already shown keeps its window, its run and its breakpoints, and only
    // raises it. Any other routine replaces the window.
    if (debug_window && debug_window->is_for(conn_id, database, routine.id())) {
        native_window::bring_to_front("debugger");
        return;
    }
    // The exchange empties the member before the new window exists, so no command of the new
    // window can reach the old run.
    stop_debugging(std::exchange(debugger_handle, nullptr));
    debug_window.reset();
    debugger::DebugWindow w;
    w.conn_id = conn_id;
    w.database = database;
    w.schema = schema;
    w.routine = routine;
    w.run_number = ++g_debug_runs;
    debug_window = std::move(w);
    std::uint64_t run = debug_window->run_number;
    // With no host ready, this returns null and the callback carries on later. By then the window
    // may be closed or replaced, so the callback holds the run number by value and compares it
    // before starting the check.
    Host* h = ready_host(conn_id, [this, run, conn_id, database, oid = routine.oid] {
        if (Host* host = find_host(conn_id); host && debug_window && debug_window->run_number == run)
            debug_ready(run, host->config, database, oid, false);
    });
    if (!h) return;
    debug_ready(debug_window->run_number, h->config, database, routine.oid, false);
}

void QuilvaneApp::debug_ready(std::uint64_t run, config::ConnectionConfig c, std::string database,
                              std::uint32_t function, bool create_extension) {
    spawn_task(runtime(), sender(), ctx_, ready_task(std::move(c), std::move(database), function, create_extension, run));
}

void QuilvaneApp::debugger_window() {
    if (!debug_window) return;
    static const editor_theme::Theme fallback = editor_theme::builtins().front();
    const editor_theme::Theme& theme =
        themes && settings
            ? themes->for_mode(settings->editor_theme_dark, settings->editor_theme_light, dark_mode())
            : fallback;
    auto shown = debug_window->show(theme, pending_edits);
    if (shown.focused) focused = Focused::Debugger;
    // Applied only after show() has returned, because Close destroys the very window that show()
    // runs on.
    apply_debug_action(std::move(shown.action));
}

// Runs on the UI thread's state and hands the slow work to tasks. The action is taken by value
// because command() moves it into a task, so a branch must not read its fields after calling
// command() or step().
void QuilvaneApp::apply_debug_action(debugger::DebugAction a) {
    if (!debug_window) return;
    debugger::DebugWindow& w = *debug_window;
    auto command = [&] {
        if (!debugger_handle) return;  // no run yet, or it has ended
        spawn_task(runtime(), sender(), ctx_, command_task(debugger_handle, w.run_number, std::move(a)));
    };
    auto step = [&] {
        // The phase changes before the task is spawned, so the window shows Running at once. A
        // breakpoint answer that arrives meanwhile is recognised by this phase in apply_debug.
        w.phase = phase::Running{};
        command();
    };
    visit_each(a, overloaded{
                   [&](act::NoAction&) {},
                   [&](act::Close&) { close_debugger_if(); },
                   [&](act::Start& s) {
                       stop_debugging(std::exchange(debugger_handle, nullptr));
                       // The new number makes answers still on their way from the previous run
                       // stale, so they can't overwrite this one's state.
                       w.run_number = ++g_debug_runs;
                       w.arguments = s.arguments;
                       w.last_stop.reset();
                       w.error.reset();
                       w.stop_asked = false;
                       // Deleted since the window opened: no answer would ever come.
                       if (!find_host(w.conn_id)) {
                           w.phase = phase::Failed{kConnectionGone};
                           return;
                       }
                       w.phase = phase::Running{};
                       // When the host isn't ready, the callback replays the whole action, so this
                       // branch runs again from the top and draws another run number.
                       Host* h = ready_host(w.conn_id, [this, a] { apply_debug_action(a); });
                       if (!h) return;
                       // The breakpoints of the run before are set in the new one.
                       spawn_task(runtime(), sender(), ctx_,
                                  start_task(h->config, w.database, w.routine.oid, s.arguments, w.breakpoints,
                                             w.run_number));
                   },
                   [&](act::CreateExtension&) {
                       if (!find_host(w.conn_id)) {
                           // The known parameters are passed along so that the setup view keeps
                           // its fields beside the note.
                           w.phase = phase::Setup{w.parameters, kConnectionGone};
                           return;
                       }
                       w.phase = phase::Checking{};
                       Host* h = ready_host(w.conn_id, [this, a] { apply_debug_action(a); });
                       if (!h) return;
                       // The run number is kept, as no call has been started; the answer is a
                       // second Ready for the same window.
                       debug_ready(w.run_number, h->config, w.database, w.routine.oid, true);
                   },
                   [&](act::ToggleBreakpoint& t) {
                       // While a run exists the server's list decides, and the window's copy
                       // changes only when the answer comes.
                       if (debugger_handle) return command();
                       // The call has ended: the list waits for the next run.
                       if (!std::holds_alternative<phase::Failed>(w.phase) &&
                           !std::holds_alternative<phase::Finished>(w.phase))
                           return;
                       const pgd::Breakpoint at{t.function, t.line};
                       std::erase(w.breakpoints, at);
                       if (t.set) w.breakpoints.push_back(at);
                   },
                   [&](act::SelectFrame&) { command(); },
                   [&](act::SetVariable&) { command(); },
                   [&](act::StepInto&) { step(); },
                   [&](act::StepOver&) { step(); },
                   [&](act::Continue&) { step(); },
                   [&](act::Abort&) {
                       // Remembered until the call's end arrives, where apply_debug moves it into
                       // the Failed phase.
                       w.stop_asked = true;
                       step();
                   },
               });
}

// A null handle means there is nothing to stop, so callers can pass the exchanged member without
// testing it. Callers that own the member empty it in the same expression, so a run is handed over
// once.
void QuilvaneApp::stop_debugging(db::pgdebug::Handle h) {
    if (!h) return;
    rt::spawn(runtime(), stop_task(std::move(h)), [](rt::Result<void>) {});
}

void QuilvaneApp::close_debugger_if() {
    stop_debugging(std::exchange(debugger_handle, nullptr));
    debug_window.reset();
}

void QuilvaneApp::apply_debug(msg::Debugger& m) {
    if (!debug_window || m.run != debug_window->run_number) {
        // A run that started after its window went would otherwise keep
        // its call paused at the server: stop it.
        if (auto* s = std::get_if<dbg::Started>(&m.event); s && s->result) stop_debugging(s->result->first);
        return;
    }
    debugger::DebugWindow& w = *debug_window;
    // Shared by the first stop and each later pause. The selection returns to frame 0 and the
    // variables of a chosen frame are dropped, as they belong to the previous stop. The copies are
    // taken before the snapshot is moved into the phase; the other order would read an emptied
    // one.
    auto stopped = [&](pgd::Snapshot snap) {
        w.selected_frame = 0;
        w.frame_variables.reset();
        w.breakpoints = snap.breakpoints;
        w.last_stop = snap;
        w.phase = phase::Stopped{std::move(snap)};
    };
    std::visit(overloaded{
                   [&](dbg::Ready& r) {
                       if (r.result) {
                           w.parameters = r.result->first;
                           // Each argument starts as the parameter's default, so
                           // leaving it debugs the call that leaves it out.
                           if (w.arguments.size() != w.parameters.size()) {
                               // Sizes differ on the first answer: with two parameters, 0 is not
                               // 2, so both fields are filled. After CreateExtension the second
                               // answer finds 2 and 2, and the arguments already there stay.
                               w.arguments.clear();
                               for (auto& p : w.parameters) w.arguments.push_back(p.fallback.value_or(""));
                           }
                           w.phase = phase::Setup{std::move(r.result->first), std::move(r.result->second)};
                       } else {
                           // A failed check also ends in Setup, with its error as the note and no
                           // parameters, rather than in Failed, which is for a run.
                           w.phase = phase::Setup{{}, std::move(r.result.error())};
                       }
                   },
                   [&](dbg::Started& s) {
                       if (!s.result) {
                           w.phase = phase::Failed{std::move(s.result.error())};
                           return;
                       }
                       debugger_handle = std::move(s.result->first);
                       stopped(std::move(s.result->second));
                   },
                   [&](dbg::Stepped& s) {
                       if (auto* p = std::get_if<pgd::outcome::Paused>(&s.outcome)) {
                           stopped(std::move(p->snapshot));
                           return;
                       }
                       // Anything but a pause ends the run. With the handle gone, later breakpoint
                       // toggles edit the window's own list instead of being sent.
                       debugger_handle.reset();
                       if (auto* f = std::get_if<pgd::outcome::Failed>(&s.outcome))
                           w.phase = phase::Failed{std::move(f->message), std::exchange(w.stop_asked, false)};
                       else
                           w.phase = phase::Finished{std::move(std::get<pgd::outcome::Finished>(s.outcome).outcome)};
                       // Cleared for a call that finished in spite of Stop too, so the mark can't
                       // colour a later failure.
                       w.stop_asked = false;
                   },
                   [&](dbg::Breakpoints& b) {
                       if (!b.result) {
                           w.error = std::move(b.result.error());
                       } else if (auto* st = std::get_if<phase::Stopped>(&w.phase)) {
                           // Two copies are kept in step: the snapshot's, and the window's, which
                           // outlives the stop and seeds the next run.
                           w.breakpoints = *b.result;
                           st->snapshot.breakpoints = std::move(*b.result);
                       } else if (std::holds_alternative<phase::Running>(w.phase)) {
                           // A step began before the answer came: the list
                           // still is the one the next run starts with.
                           w.breakpoints = std::move(*b.result);
                       }
                   },
                   [&](dbg::FrameVariables& f) {
                       // On failure the selected frame and its variables stay as they were, so the
                       // two still belong together.
                       if (!f.result) {
                           w.error = std::move(f.result.error());
                           return;
                       }
                       w.selected_frame = f.level;
                       w.frame_variables = std::move(*f.result);
                   },
                   [&](dbg::Deposited& d) {
                       if (!d.result) {
                           w.error = std::move(d.result.error());
                           return;
                       }
                       // The fresh values go into the snapshot only while the call is still
                       // paused; if a step has begun since, they are dropped and the next stop
                       // brings its own.
                       if (auto* st = std::get_if<phase::Stopped>(&w.phase)) st->snapshot.variables = std::move(*d.result);
                       w.error.reset();
                   },
               },
               m.event);
}

}  // namespace app
