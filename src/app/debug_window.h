// The PL/pgSQL debugger's window: argument entry, the paused source with
// its breakpoint gutter, the call stack and variables, and the call's
// result. It draws its state and returns one action a frame; the
// application runs the work and changes the state when the answer comes.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/catalog.h"
#include "db/pgdebug_snapshot.h"
#include "menu.h"
#include "theme.h"

namespace debugger {

using db::pgdebug::Breakpoint;
using db::pgdebug::Parameters;
using db::pgdebug::Snapshot;
using db::pgdebug::Variable;

namespace phase {
struct Checking {};
struct Setup {
    Parameters parameters;
    std::optional<std::string> note;  // why debugging can't start yet
};
struct Running {};
struct Stopped { Snapshot snapshot; };
struct Failed {
    std::string message;
    bool stopped = false;  // the user's Stop ended the call: not an error of the routine
};
struct Finished { db::QueryOutcome outcome; };
}  // namespace phase
using Phase = std::variant<phase::Checking, phase::Setup, phase::Running, phase::Stopped, phase::Failed,
                           phase::Finished>;

namespace act {
struct NoAction {};
struct Close {};
struct Start { std::vector<std::string> arguments; };
struct StepInto {};
struct StepOver {};
struct Continue {};
struct Abort {};
struct ToggleBreakpoint {
    std::uint32_t function = 0;
    std::int32_t line = 0;
    bool set = true;
};
struct SelectFrame { std::int32_t level = 0; };
struct SetVariable {
    std::string name, value;
    std::int32_t line = 0;
};
struct CreateExtension {};
}  // namespace act
using DebugAction = std::variant<act::NoAction, act::Close, act::Start, act::StepInto, act::StepOver, act::Continue,
                                 act::Abort, act::ToggleBreakpoint, act::SelectFrame, act::SetVariable,
                                 act::CreateExtension>;

struct Editing {
    std::string name;
    std::int32_t line = 0;
    std::string text;
};

struct Location {
    std::uint32_t function = 0;
    std::int32_t line = 0;
    bool operator==(const Location&) const = default;
};

struct DebugWindow {
    std::string conn_id;
    std::string database;
    std::string schema;
    db::DbObject routine;
    std::vector<std::string> arguments;
    Parameters parameters;
    std::optional<Snapshot> last_stop;
    // The breakpoints the user set: the server's list while a call is
    // paused, kept after it ends for the next Debug Again.
    std::vector<Breakpoint> breakpoints;
    std::optional<std::vector<Variable>> frame_variables;
    std::optional<Editing> editing;
    std::optional<std::string> error;
    Phase phase = phase::Checking{};
    std::uint64_t run_number = 1;
    std::optional<Location> shown_location;
    std::int32_t selected_frame = 0;
    bool stop_asked = false;  // Stop was chosen; the call's end it brings is no error

    // Pure widget state: each function's scroll position and the side and
    // bottom panels' sizes.
    std::map<std::uint32_t, float> scroll_of;
    float side_width = 380;
    float result_height = 180;
    bool editing_focus = false;  // the value field takes the focus once

    struct Shown {
        DebugAction action;
        bool focused = false;
    };
    // In the dialog host's window "debugger"; a closed window gives Close.
    Shown show(const editor_theme::Theme& theme, std::vector<menu::Command>& edits);
    bool is_for(std::string_view conn, std::string_view db, const db::ObjId& id) const;
    std::string title() const;
    // The body inside the current window.
    DebugAction contents(const editor_theme::Theme& theme);

    // The snapshot shown: the paused one, else the last stop.
    const Snapshot* displayed() const;
    // The function and line shown: the selected frame's, else the stop's.
    std::optional<Location> location() const;

private:
    void toolbar(DebugAction& out);
    void setup_ui(DebugAction& out);
    void debug_ui(DebugAction& out, const editor_theme::Theme& theme);
    void source_view(DebugAction& out, const editor_theme::Theme& theme, const Snapshot& snap, Location at);
    void side_panel(DebugAction& out, const Snapshot& snap);
    void outcome_ui();
};

// A source's lines as shown: the common indent of its non-blank lines cut
// off; a line too short for that cut, or one it would split a character
// of, loses its leading white space instead.
std::vector<std::string> shown_lines(std::string_view source);

// The phase line of the toolbar.
std::string phase_text(const Phase& p);

}  // namespace debugger
