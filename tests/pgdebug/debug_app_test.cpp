// The debugger's tasks and window: phase changes from the window's actions
// and the tasks' answers, answers for older runs and for replaced windows
// dropped, the window's controls, and (against the server) a whole run
// from the explorer's action, with nothing left running at the server
// after the window closes.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/action.h"
#include "app/app.h"
#include "app/debug_window.h"
#include "editor_theme.h"
#include "pgdebug/pgdebug_testing.h"
#include "support/app_harness.h"
#include "support/imgui_headless.h"

namespace {

using namespace std::chrono_literals;
namespace act = debugger::act;
namespace phase = debugger::phase;
namespace dbg = app::msg::debug;
using debugger::DebugAction;
using debugger::DebugWindow;

// Only the oid and name vary in the calls below. The detail stays "n integer" even for a routine
// with other arguments, such as note(text), so it can't be taken as the real signature; the live
// tests read parameters from the debugger's answer.
db::DbObject routine(std::string name, std::uint32_t oid, std::string detail = "n integer") {
    db::DbObject o;
    o.schema = "public";
    o.name = std::move(name);
    o.detail = std::move(detail);
    o.oid = oid;
    o.kind = db::ObjKind::Function;
    return o;
}

// The function oid goes into the stop, the one stack frame and the key of the source, so a lookup
// of the source by stop.function succeeds. The line isn't checked against the source, so callers
// have to pass one that exists in it.
db::pgdebug::Snapshot snapshot(std::uint32_t function, std::int32_t line, std::string source) {
    db::pgdebug::Snapshot s;
    s.stop = {"twice", function, line};
    s.stack = {{"twice", "n=5", 0, function, line}};
    // n's value agrees with the frame's "n=5"; x has no value, which is how a null is passed here.
    s.variables = {{"n", "A", "integer", "5", 0, true}, {"x", "L", "integer", std::nullopt, 3, true}};
    s.sources[function] = std::move(source);
    return s;
}

// Compiles only where T is exactly one of the action's alternatives, so a wrong type is a build
// error and not a quiet false.
template <class T>
bool holds(const DebugAction& a) {
    return std::holds_alternative<T>(a);
}

// ---- the window's state from actions and answers, without a server ----

TEST(DebugState, AnswersOfOtherRunsAndWindowsAreDropped) {
    // Declared before the app, so both outlive it: locals are destroyed in reverse order, and the
    // app still has its ImGui context while it is torn down.
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    // No host is added to the app, so the id "gone" matches nothing and no real answer can
    // interfere with the ones built by hand.
    a.open_debugger("gone", "db", "public", routine("first", 1));
    ASSERT_TRUE(a.debug_window);
    const std::uint64_t first = a.debug_window->run_number;
    EXPECT_TRUE(std::holds_alternative<phase::Checking>(a.debug_window->phase));

    // The same routine again keeps the window and its run.
    a.open_debugger("gone", "db", "public", routine("first", 1));
    EXPECT_EQ(a.debug_window->run_number, first);

    // Another routine takes over the window under a new run number, which is what makes answers
    // for the first one recognisable.
    a.open_debugger("gone", "db", "public", routine("second", 2));
    const std::uint64_t second = a.debug_window->run_number;
    EXPECT_NE(second, first);
    // A successful check for the first run. Were the number not compared, it would turn Checking
    // into Setup with the parameter "a".
    app::msg::Debugger old{dbg::Ready{std::pair{db::pgdebug::Parameters{{"a", "int"}}, std::nullopt}}, first};
    a.apply_debug(old);
    EXPECT_TRUE(std::holds_alternative<phase::Checking>(a.debug_window->phase));

    // The same kind of answer under the current number. The empty optional means there is no note,
    // and the second parameter is unnamed, which has to be kept because arguments go by position.
    app::msg::Debugger ready{dbg::Ready{std::pair{db::pgdebug::Parameters{{"n", "integer"}, {"", "text"}},
                                                  std::optional<std::string>()}},
                             second};
    a.apply_debug(ready);
    auto* setup = std::get_if<phase::Setup>(&a.debug_window->phase);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->parameters.size(), 2u);
    EXPECT_EQ(a.debug_window->parameters, setup->parameters);

    // Start moves to a new run: the old run's start answer is stale. The
    // connection was deleted, so no answer of its own would ever come.
    a.apply_debug_action(act::Start{{"5", ""}});
    auto* gone = std::get_if<phase::Failed>(&a.debug_window->phase);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->message, "The connection is gone");
    const std::uint64_t third = a.debug_window->run_number;
    EXPECT_GT(third, second);
    EXPECT_EQ(a.debug_window->arguments, (std::vector<std::string>{"5", ""}));
    // Its text differs from the message shown, so taking this answer by mistake would be visible
    // even though the phase would be Failed either way.
    app::msg::Debugger late{dbg::Started{std::unexpected(std::string("old"))}, second};
    a.apply_debug(late);
    EXPECT_EQ(std::get<phase::Failed>(a.debug_window->phase).message, "The connection is gone");
    // Without a connection this action comes back as Setup with the reason in its note, not as
    // Failed.
    a.apply_debug_action(act::CreateExtension{});
    auto* note = std::get_if<phase::Setup>(&a.debug_window->phase);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->note, "The connection is gone");
    // Still accepted under the third number: asking for the extension didn't begin a new run. The
    // phase moves from Setup to Failed.
    app::msg::Debugger failed{dbg::Started{std::unexpected(std::string("no luck"))}, third};
    a.apply_debug(failed);
    auto* f = std::get_if<phase::Failed>(&a.debug_window->phase);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->message, "no luck");

    // Closed: nothing reaches a window any more.
    a.apply_debug_action(act::Close{});
    EXPECT_FALSE(a.debug_window);
    a.apply_debug(failed);
    EXPECT_FALSE(a.debug_window);
}

TEST(DebugState, StopsStepsAndCommandAnswers) {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    a.open_debugger("gone", "db", "public", routine("twice", 7));
    const std::uint64_t run = a.debug_window->run_number;
    // The reference holds for the whole test because the window is neither closed nor given
    // another routine.
    DebugWindow& w = *a.debug_window;
    auto send = [&](dbg::Event e) {
        app::msg::Debugger m{std::move(e), run};
        a.apply_debug(m);
    };
    // A start's answer brings the debugger handle and the first stop together. The stop is put
    // both in the phase and in last_stop, which outlives the phase.
    send(dbg::Started{std::pair{db::pgdebug::Handle(), snapshot(7, 3, "a\nb\nc\nd")}});
    ASSERT_TRUE(std::holds_alternative<phase::Stopped>(w.phase));
    ASSERT_TRUE(w.last_stop);

    // The number after the variables is the frame they belong to. They are kept beside the
    // snapshot's own variables and don't replace them.
    send(dbg::FrameVariables{std::vector<db::pgdebug::Variable>{{"m", "A", "int", "1", 0, true}}, 1});
    EXPECT_EQ(w.selected_frame, 1);
    ASSERT_TRUE(w.frame_variables);

    // A refused breakpoint is reported in w.error and leaves the call paused; the std::get of
    // Stopped below would throw otherwise.
    send(dbg::Breakpoints{std::unexpected(std::string("no breakpoint there"))});
    EXPECT_EQ(w.error, "no breakpoint there");
    send(dbg::Breakpoints{std::vector<db::pgdebug::Breakpoint>{{7, 2}}});
    EXPECT_EQ(std::get<phase::Stopped>(w.phase).snapshot.breakpoints, (std::vector<db::pgdebug::Breakpoint>{{7, 2}}));
    EXPECT_EQ(w.error, "no breakpoint there");  // only a value change clears it
    // The answer to a value change carries the new variable list, which replaces the snapshot's: n
    // goes from "5" to "9".
    send(dbg::Deposited{std::vector<db::pgdebug::Variable>{{"n", "A", "integer", "9", 0, true}}});
    EXPECT_FALSE(w.error);
    EXPECT_EQ(std::get<phase::Stopped>(w.phase).snapshot.variables.front().value, "9");

    // Without a debugger (its handle is empty here) a step is discarded,
    // and the window stays as the step left it.
    a.apply_debug_action(act::StepOver{});
    EXPECT_TRUE(std::holds_alternative<phase::Running>(w.phase));
    // A new stop resets what was chosen at the old one: the selected frame goes from 1 back to 0
    // and that frame's variables are dropped, since they described the earlier stop. The run
    // number is unchanged, as steps belong to the same run.
    send(dbg::Stepped{db::pgdebug::outcome::Paused{snapshot(7, 4, "a\nb\nc\nd")}});
    EXPECT_EQ(std::get<phase::Stopped>(w.phase).snapshot.stop.line, 4);
    EXPECT_EQ(w.selected_frame, 0);
    EXPECT_FALSE(w.frame_variables);

    db::QueryOutcome done;
    done.messages = {"SELECT 1"};
    send(dbg::Stepped{db::pgdebug::outcome::Finished{done}});
    EXPECT_TRUE(std::holds_alternative<phase::Finished>(w.phase));
    EXPECT_FALSE(a.debugger_handle);
    ASSERT_TRUE(w.last_stop);
    EXPECT_EQ(w.last_stop->stop.line, 4);
}

// A call's stops show the server's breakpoints, and the window keeps them;
// once the call has ended a toggle edits that list for the next run.
TEST(DebugState, BreakpointsAreKeptAndEditedAfterTheCallEnds) {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    a.open_debugger("gone", "db", "public", routine("twice", 7));
    DebugWindow& w = *a.debug_window;
    auto send = [&](dbg::Event e) {
        // The number is read at the time of sending, so the answer counts as current whatever run
        // the window is on.
        app::msg::Debugger m{std::move(e), w.run_number};
        a.apply_debug(m);
    };
    auto paused = snapshot(7, 3, "a\nb\nc\nd");
    paused.breakpoints = {{7, 2}};
    send(dbg::Started{std::pair{db::pgdebug::Handle(), paused}});
    EXPECT_EQ(w.breakpoints, (std::vector<debugger::Breakpoint>{{7, 2}}));
    send(dbg::Breakpoints{std::vector<db::pgdebug::Breakpoint>{{7, 2}, {7, 4}}});
    EXPECT_EQ(w.breakpoints, (std::vector<debugger::Breakpoint>{{7, 2}, {7, 4}}));

    // Both ways a call can end must leave the list editable. The second pass sends its answer to a
    // window whose call has already failed, and it is still applied because the run number
    // matches.
    for (bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "finished");
        if (stopped) send(dbg::Stepped{db::pgdebug::outcome::Failed{"canceling statement due to user request"}});
        else send(dbg::Stepped{db::pgdebug::outcome::Finished{}});
        ASSERT_FALSE(a.debugger_handle);
        EXPECT_EQ(w.breakpoints, (std::vector<debugger::Breakpoint>{{7, 2}, {7, 4}}));
        // From {2, 4}: clearing 2 leaves {4}, setting 1 appends it to give {4, 1}, and setting 1
        // again adds no duplicate. Clearing 1 and setting 2 then gives {4, 2}: new entries go to
        // the end and the list isn't sorted by line.
        a.apply_debug_action(act::ToggleBreakpoint{7, 2, false});
        a.apply_debug_action(act::ToggleBreakpoint{7, 1, true});
        a.apply_debug_action(act::ToggleBreakpoint{7, 1, true});
        EXPECT_EQ(w.breakpoints, (std::vector<debugger::Breakpoint>{{7, 4}, {7, 1}}));
        a.apply_debug_action(act::ToggleBreakpoint{7, 1, false});
        a.apply_debug_action(act::ToggleBreakpoint{7, 2, true});
        EXPECT_EQ(w.breakpoints, (std::vector<debugger::Breakpoint>{{7, 4}, {7, 2}}));
        // Puts the original order back, since the comparisons depend on order and the next pass
        // and the check after the loop start from this list.
        w.breakpoints = {{7, 2}, {7, 4}};
    }
    // While a start is on its way there is nothing to edit.
    w.phase = phase::Running{};
    a.apply_debug_action(act::ToggleBreakpoint{7, 1, true});
    EXPECT_EQ(w.breakpoints, (std::vector<debugger::Breakpoint>{{7, 2}, {7, 4}}));
}

// ---- the window's controls ----

struct Drawn {
    // The headless context comes first so that it exists before the window is made and is
    // destroyed last. Its size matches the ImGui window in draw(), which therefore fills the
    // display and lets coordinates be used as they are.
    ui_test::Headless ui{ImVec2(1150, 760)};
    editor_theme::Theme theme = editor_theme::builtins().front();
    DebugWindow w;
    DebugAction last = act::NoAction{};
    // Gathers what the window asked for over several frames, because one click or key press spans
    // more than one. Nothing here carries the actions out; a test that needs their effect changes
    // w itself.
    std::vector<DebugAction> actions;
    ImGuiID wanted = 0;
    std::string wanted_label;

    // Draws one frame of the debugger window and records the action it returns.
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1150, 760));
        ImGui::Begin("debugger", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        // Has to be done between Begin and End: ImGui hashes a label together with the current
        // window's id stack, so the same label elsewhere gives another id.
        if (!wanted_label.empty()) wanted = ImGui::GetID(wanted_label.c_str());
        last = w.contents(theme);
        if (!holds<act::NoAction>(last)) actions.push_back(last);
        ImGui::End();
    }
    // The callback holds a pointer to this object, so it must not be kept longer than the object.
    ui_test::Draw fn() {
        return [this] { draw(); };
    }
    // Where the toolbar button with that label is: found by hovering.
    std::optional<ImVec2> find(std::string label) {
        wanted_label = std::move(label);
        // This frame computes the id of the new label before the first hover is compared with it.
        ui.frame(fn());
        // Probes x from 4 to 692 in steps of 8 and y from 4 to 34 in steps of 6, so a button has
        // to lie in that strip and be larger than a step to be found. Each probe draws a frame,
        // because ImGui works out what is hovered while drawing.
        for (float y = 4; y < 40; y += 6)
            for (float x = 4; x < 700; x += 8) {
                ui.move(ImVec2(x, y), fn());
                if (GImGui->HoveredId == wanted) return ImVec2(x, y);
            }
        return std::nullopt;
    }
    // Gives the last action this click caused. Earlier ones are cleared first, and one more frame
    // is drawn to catch an action that comes a frame late. NoAction also covers a button that
    // changes the window by itself.
    DebugAction click(ImVec2 at) {
        actions.clear();
        ui.click(at, fn());
        ui.frame(fn());
        return actions.empty() ? DebugAction(act::NoAction{}) : actions.back();
    }
    // The first gutter toggle met going down from the toolbar: where it is
    // and what clicking there gave.
    std::optional<std::pair<ImVec2, act::ToggleBreakpoint>> first_toggle() {
        // Tries x = 12, inside the gutter, every 3 pixels from y = 40 down. These are real clicks,
        // but the resulting action is only returned, so the window's breakpoints stay as they
        // were.
        for (float y = 40; y < 200; y += 3) {
            DebugAction a = click(ImVec2(12, y));
            if (holds<act::ToggleBreakpoint>(a)) return std::pair{ImVec2(12, y), std::get<act::ToggleBreakpoint>(a)};
        }
        return std::nullopt;
    }
};

// The cut is the smallest indent among lines that aren't blank. In the first case that is 4, so "
// b" keeps two spaces, while the line of two spaces counts for nothing and becomes empty. In the
// fourth it is 1, and the two-byte character is left whole. An empty source is still one empty
// line.
TEST(DebugWindowDraw, SourceLinesLoseTheirCommonIndent) {
    struct Case {
        std::string source;
        std::vector<std::string> want;
    } cases[] = {
        {"    a\n      b\n\n  \n    c", {"a", "  b", "", "", "c"}},
        {"\nbegin\n  x := 1;\nend", {"", "begin", "  x := 1;", "end"}},
        {"\t\tx\n\t\ty", {"x", "y"}},
        {"  a\n \xC3\xA9", {" a", "\xC3\xA9"}},
        {"", {""}},
    };
    for (auto& c : cases) EXPECT_EQ(debugger::shown_lines(c.source), c.want) << c.source;
}

// The number beside each key is the index of the expected action in the DebugAction variant, the
// same indices the toolbar test ties to its labels: 3 for Step Into, 4 for Step Over, 5 for
// Continue. Reordering the variant breaks both tests.
TEST(DebugWindowDraw, ShortcutsOnlyWhilePaused) {
    Drawn d;
    d.w.phase = phase::Stopped{snapshot(7, 2, "a\nb\nc")};
    struct Case {
        int key;
        std::size_t index;
    } cases[] = {{296, 3}, {297, 4}, {298, 5}};
    for (auto& c : cases) {
        d.actions.clear();
        d.ui.key(static_cast<ImGuiKey>(c.key), d.fn());
        // Exactly one, so a press must not fire again in the other frames drawn for it.
        ASSERT_EQ(d.actions.size(), 1u);
        EXPECT_EQ(d.actions[0].index(), c.index);
    }
    d.w.phase = phase::Running{};
    d.actions.clear();
    // The key that stepped a moment ago does nothing while a command runs, and below, paused
    // again, nothing when Ctrl is held.
    d.ui.key(static_cast<ImGuiKey>(297), d.fn());
    EXPECT_TRUE(d.actions.empty());
    d.w.phase = phase::Stopped{snapshot(7, 2, "a\nb\nc")};
    d.ui.key(static_cast<ImGuiKey>(297), d.fn(), {.ctrl = true});
    EXPECT_TRUE(d.actions.empty());
}

TEST(DebugWindowDraw, ToolbarByPhase) {
    Drawn d;
    // Two parameters and nothing typed: Start must still carry one argument for each, both empty
    // strings, including the unnamed one.
    d.w.phase = phase::Setup{{{"n", "integer"}, {"", "text"}}, std::nullopt};
    auto debug = d.find("\u25B6 Debug");
    ASSERT_TRUE(debug);
    auto a = d.click(*debug);
    ASSERT_TRUE(holds<act::Start>(a));
    EXPECT_EQ(std::get<act::Start>(a).arguments, (std::vector<std::string>{"", ""}));

    // A note disables Debug; the extension's note offers to create it.
    d.w.phase = phase::Setup{{}, "The pldbgapi extension isn't created in this database: run CREATE EXTENSION pldbgapi."};
    EXPECT_TRUE(holds<act::NoAction>(d.click(*debug)));

    d.w.phase = phase::Stopped{snapshot(7, 2, "a\nb\nc")};
    // Buttons are looked up by label each time, as their places depend on what the phase puts in
    // the toolbar. The number is the action's index in the variant.
    for (auto [label, index] : {std::pair{"Step Over", 4}, {"Step Into", 3}, {"Continue", 5}, {"\u23F9 Stop", 6}}) {
        auto at = d.find(label);
        ASSERT_TRUE(at) << label;
        EXPECT_EQ(d.click(*at).index(), static_cast<std::size_t>(index)) << label;
    }

    db::QueryOutcome o;
    d.w.phase = phase::Finished{o};
    // Finished carries no parameters, so the window's own copy is what Setup is rebuilt from. The
    // window makes this change itself and reports no action, hence NoAction from the click
    // together with a new phase.
    d.w.parameters = {{"n", "integer"}};
    auto change = d.find("Change Arguments\u2026");
    ASSERT_TRUE(change);
    EXPECT_TRUE(holds<act::NoAction>(d.click(*change)));
    auto* setup = std::get_if<phase::Setup>(&d.w.phase);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->parameters, d.w.parameters);
    EXPECT_FALSE(setup->note);
}

// The characters a draw list shows, in drawing order: each glyph quad is
// found by its texture corner in one of the atlas's fonts.
std::string drawn_text(const ImDrawList* dl) {
    std::string out;
    const auto& v = dl->VtxBuffer;
    // ImGui writes a glyph as four vertices in a row, starting with the top left and top right
    // corners, so v[i] and v[i + 1] give U0, V0 and U1. Other shapes don't come in fours, so the
    // scan moves one vertex at a time until something matches.
    for (int i = 0; i + 3 < v.Size; ++i) {
        bool found = false;
        for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
            // The coordinates are copied from the glyph, which is why exact float comparison
            // works. Glyphs of no width are skipped, and so are those outside ASCII, which
            // wouldn't fit in one char.
            for (const ImFontGlyph& g : font->Glyphs)
                if (g.U0 == v[i].uv.x && g.V0 == v[i].uv.y && g.U1 == v[i + 1].uv.x && g.V0 == v[i + 1].uv.y &&
                    g.U0 != g.U1 && g.Codepoint < 0x80) {
                    out += static_cast<char>(g.Codepoint);
                    found = true;
                    break;
                }
            if (found) break;
        }
        // Together with the loop's own step this skips the four vertices of the glyph. Blanks have
        // no quad, so neighbouring cells run together in the text, as in "col_1col_2".
        if (found) i += 3;
    }
    return out;
}

TEST(DebugWindowDraw, ResultShowsEveryColumn) {
    Drawn d;
    db::QueryOutcome o;
    o.result.emplace();
    std::vector<std::optional<std::string>> row;
    for (int c = 1; c <= 100; ++c) {
        o.result->columns.push_back("col_" + std::to_string(c));
        o.result->kinds.push_back(db::ValueKind::Text);
        row.push_back("v_" + std::to_string(c));
    }
    // The width is set before the row goes in and equals the number of columns, kinds and values,
    // 100 of each.
    o.result->rows.set_width(100);
    o.result->rows.push_row(row);
    d.w.phase = phase::Finished{o};
    // Two frames, because ImGui lays out a scrolling area from the content size it measured in the
    // frame before.
    d.ui.frames(2, d.fn());
    ImGuiWindow* area = nullptr;
    // A child window's name is built from its parent's name and an id, so it can only be looked
    // for by a part of it.
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("debug_outcome") != std::string_view::npos) area = w;
    ASSERT_TRUE(area);
    // Only the columns in view are drawn.
    EXPECT_TRUE(drawn_text(area->DrawList).starts_with("col_1col_2")) << drawn_text(area->DrawList);
    EXPECT_EQ(drawn_text(area->DrawList).find("col_100"), std::string::npos);
    // Scrolled to the right end, the last column is drawn.
    ImGui::SetScrollX(area, 1e6f);
    // The scroll target is taken up at the area's next Begin and limited to the widest scroll
    // there is, so the huge value simply means the right end.
    d.ui.frames(2, d.fn());
    const std::string shown = drawn_text(area->DrawList);
    EXPECT_NE(shown.find("col_100"), std::string::npos) << shown;
    EXPECT_NE(shown.find("v_100"), std::string::npos) << shown;
}

TEST(DebugWindowDraw, GutterTogglesBreakpointsWhilePaused) {
    Drawn d;
    d.w.phase = phase::Stopped{snapshot(7, 2, "a := 1;\nb := 2;\nreturn a;")};
    // The first toggle met going down the gutter is line 1's.
    auto found = d.first_toggle();
    ASSERT_TRUE(found);
    const auto [at, t] = *found;
    // Lines count from 1, and the toggle names the function as well, since a line alone wouldn't
    // tell which source it is in.
    EXPECT_EQ(t.function, 7u);
    EXPECT_EQ(t.line, 1);
    EXPECT_TRUE(t.set);
    std::get<phase::Stopped>(d.w.phase).snapshot.breakpoints = {{7, 1}};
    DebugAction a = d.click(at);
    ASSERT_TRUE(holds<act::ToggleBreakpoint>(a));
    EXPECT_FALSE(std::get<act::ToggleBreakpoint>(a).set);
    // Not while a command runs.
    d.w.last_stop = std::get<phase::Stopped>(d.w.phase).snapshot;
    d.w.phase = phase::Running{};
    EXPECT_TRUE(holds<act::NoAction>(d.click(at)));
}

// After the call ended the gutter still sets and clears breakpoints, on
// the window's list: the next run starts with them.
TEST(DebugWindowDraw, GutterEditsTheBreakpointsOnceTheCallEnded) {
    Drawn d;
    d.w.last_stop = snapshot(7, 2, "a := 1;\nb := 2;\nreturn a;");
    d.w.last_stop->breakpoints = {{7, 3}};  // the server's, from that stop
    using debugger::Phase;
    // Both are wrapped in Phase because the elements of a braced list in a for loop must share one
    // type.
    for (Phase ended : {Phase(phase::Finished{}), Phase(phase::Failed{"canceled", true})}) {
        SCOPED_TRACE(ended.index());
        d.w.phase = ended;
        d.w.breakpoints = {};
        auto found = d.first_toggle();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->second.line, 1);
        EXPECT_TRUE(found->second.set);
        d.w.breakpoints = {{7, 1}};
        DebugAction a = d.click(found->first);
        ASSERT_TRUE(holds<act::ToggleBreakpoint>(a));
        EXPECT_FALSE(std::get<act::ToggleBreakpoint>(a).set);
    }
}

}  // namespace

// ---- a whole run against the server ----

using pgdebug_test::PgDebug;

// Adds an app without a display to the server fixture. The app is declared after env and ui, so it
// is destroyed before them.
class DebugApp : public PgDebug {
protected:
    app_test::Env env;
    ui_test::Headless ui;
    std::unique_ptr<app::QuilvaneApp> a = std::make_unique<app::QuilvaneApp>(std::make_shared<app::Context>());

    // Opens the debugger the way the explorer does and waits for Setup, the phase at index 1. It
    // hides the fixture's own open, which is why the tests write PgDebug::open for a plain
    // connection. A failed ASSERT here leaves this helper only, not the test that called it.
    void open(const std::string& name, const std::string& signature) {
        auto c = conf();
        // The action below finds its host by this id.
        c.id = "pg";
        a->hosts.push_back(app::Host{c});
        a->hosts.back().password_looked_up = true;
        a->apply(app::Action(app::action::DebugRoutine{"pg", db_name, "public", routine(name, oid(signature))}));
        ASSERT_TRUE(app_test::pump(*a, ui, [&] { return a->debug_window && a->debug_window->phase.index() == 1; }));
    }
    // Runs the app's frames until p accepts the phase; answers are taken in during those frames,
    // so a plain wait would see no change. False when the time runs out, and also if the window
    // stays closed, as p isn't called then.
    template <class P>
    bool until(P p, std::chrono::milliseconds within = 1min) {
        return app_test::pump(*a, ui, [&] { return a->debug_window && p(a->debug_window->phase); }, within);
    }
};

TEST_F(DebugApp, RunFromTheExplorerThenCloseWhilePaused) {
    open("twice", "twice(int)");
    // Refers into the phase, so it may be used only until Start replaces that phase.
    auto& setup = std::get<phase::Setup>(a->debug_window->phase);
    EXPECT_EQ(setup.parameters, (db::pgdebug::Parameters{{"n", "integer"}}));
    EXPECT_FALSE(setup.note);

    a->apply_debug_action(act::Start{{"5"}});
    ASSERT_TRUE(until([](auto& p) { return p.index() == 3; }));
    const auto& snap = std::get<phase::Stopped>(a->debug_window->phase).snapshot;
    // The first stop is on the first assignment, before it has run. The line is looked up by its
    // text, so edits above it in the routine don't break the test.
    EXPECT_EQ(snap.stop.line, pgdebug_test::line_of(snap.sources.at(snap.stop.function), "x := add_one(n)"));
    ASSERT_TRUE(a->debugger_handle);

    a->apply_debug_action(act::StepOver{});
    // While the step runs the phase isn't Stopped, get_if gives null and the wait goes on. With n
    // = 5, add_one makes x 6.
    ASSERT_TRUE(until([&](auto& p) {
        auto* s = std::get_if<phase::Stopped>(&p);
        return s && pgdebug_test::value_of(s->snapshot.variables, "x") == "6";
    }));

    a->focused = app::Focused::Main;
    a->execute(menu::Command::CloseTab);  // the main window has the focus: nothing closes
    EXPECT_TRUE(a->debug_window);
    a->focused = app::Focused::Debugger;
    a->execute(menu::Command::CloseTab);
    EXPECT_FALSE(a->debug_window);
    EXPECT_FALSE(a->debugger_handle);
    // Closing a window that is paused has to end the server sessions too, not just drop the
    // handle.
    EXPECT_EQ(backends_left(), 0);
}

TEST_F(DebugApp, StartAnsweredAfterTheWindowClosedIsStopped) {
    open("note", "note(text)");
    // The argument is text and brings its own SQL quotes. No frame is run between Start and Close,
    // so the answer is sure to find the window gone.
    a->apply_debug_action(act::Start{{"'late'"}});
    a->apply_debug_action(act::Close{});
    ASSERT_FALSE(a->debug_window);
    // The start's answer still comes; its paused call must not stay.
    auto end = std::chrono::steady_clock::now() + 1min;
    // Starts at a value no count can have, so the check at the end can't pass unless the server
    // was asked.
    int left = -1;
    while (std::chrono::steady_clock::now() < end) {
        // The late answer is handled in the app's frames, so they must go on without a window.
        ui.frame([&] { a->ui(); });
        // Connects to a different database, because the query counts sessions in db_name and would
        // otherwise count this one and never reach 0.
        auto watcher = PgDebug::open(conf(peer["database"]));
        left = std::stoi(one(watcher, "select count(*) from pg_stat_activity where datname = '" + db_name + "'"));
        if (left == 0) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(left, 0);
    // An empty log shows the paused call was stopped and not allowed to run on to its end.
    EXPECT_EQ(one(PgDebug::open(conf()), "select count(*) from log"), "0");
}

TEST_F(DebugApp, CreateExtensionFromTheSetupNote) {
    // Must come before open, which runs the check that finds the extension missing.
    exec(PgDebug::open(conf()), "drop extension pldbgapi");
    open("add_one", "add_one(int)");
    const std::uint64_t run = a->debug_window->run_number;
    auto* setup = std::get_if<phase::Setup>(&a->debug_window->phase);
    ASSERT_TRUE(setup && setup->note);
    EXPECT_NE(setup->note->find("CREATE EXTENSION pldbgapi"), std::string::npos);
    // Creating the extension leads back through Checking, under the same run number, to Setup; the
    // note is gone because the check now succeeds.
    a->apply_debug_action(act::CreateExtension{});
    EXPECT_TRUE(std::holds_alternative<phase::Checking>(a->debug_window->phase));
    ASSERT_TRUE(until([](auto& p) { return p.index() == 1; }));
    EXPECT_EQ(a->debug_window->run_number, run);
    EXPECT_FALSE(std::get<phase::Setup>(a->debug_window->phase).note);
}

// A breakpoint set while paused, then the call stopped: breakpoints are
// changed in the stopped window, and Debug Again sets them in the new call,
// which runs to the one kept past the one cleared.
TEST_F(DebugApp, BreakpointsOutliveTheirRunAndChangeAfterIt) {
    open("twice", "twice(int)");
    const std::uint32_t twice = oid("twice(int)");
    a->apply_debug_action(act::Start{{"5"}});
    ASSERT_TRUE(until([](auto& p) { return p.index() == 3; }));
    const std::string src = std::get<phase::Stopped>(a->debug_window->phase).snapshot.sources.at(twice);
    const int second = pgdebug_test::line_of(src, "x := add_one(x)"), ret = pgdebug_test::line_of(src, "return x");
    // Stays good across both runs: Start changes the phase and run number of this window but
    // doesn't replace it.
    auto& w = *a->debug_window;
    // While paused the change goes to the server, so the list has to be waited for. After the call
    // has ended, the toggles further down take effect at once.
    a->apply_debug_action(act::ToggleBreakpoint{twice, second, true});
    ASSERT_TRUE(until([&](auto&) { return !w.breakpoints.empty(); }));
    EXPECT_EQ(w.breakpoints, (std::vector<debugger::Breakpoint>{{twice, second}}));
    a->apply_debug_action(act::Continue{});
    ASSERT_TRUE(until([&](auto& p) {
        auto* s = std::get_if<phase::Stopped>(&p);
        return s && s->snapshot.stop.line == second;
    }));
    a->apply_debug_action(act::Abort{});
    ASSERT_TRUE(until([](auto& p) { return p.index() == 4; }));
    // phase_text says "Stopped" for a call the user ended. That isn't phase::Stopped, which means
    // paused and is index 3, not 4.
    EXPECT_EQ(debugger::phase_text(w.phase), "Stopped");

    a->apply_debug_action(act::ToggleBreakpoint{twice, second, false});
    a->apply_debug_action(act::ToggleBreakpoint{twice, ret, true});
    // The window kept the arguments of the first run, so this repeats the call with "5".
    a->apply_debug_action(act::Start{w.arguments});
    ASSERT_TRUE(until([](auto& p) { return p.index() == 3; }));
    EXPECT_EQ(std::get<phase::Stopped>(w.phase).snapshot.breakpoints,
              (std::vector<debugger::Breakpoint>{{twice, ret}}));
    a->apply_debug_action(act::Continue{});
    // Waits for the command to end in whatever way, not for a pause. If the call ran to its end,
    // the assertion below then fails at once and prints the phase.
    ASSERT_TRUE(until([&](auto& p) { return p.index() != 2; }));
    auto* at = std::get_if<phase::Stopped>(&w.phase);
    ASSERT_TRUE(at) << debugger::phase_text(w.phase);
    EXPECT_EQ(at->snapshot.stop.line, ret);
    // Reaching the return without stopping at the cleared line means both assignments ran: 5 to 6
    // to 7.
    EXPECT_EQ(pgdebug_test::value_of(at->snapshot.variables, "x"), "7");
    a->apply_debug_action(act::Close{});
    EXPECT_EQ(backends_left(), 0);
}
