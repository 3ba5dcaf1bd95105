// The debugger window's words: its title and heading give the routine's
// arguments in one pair of parentheses whatever the explorer's detail adds
// after them, arguments start as the parameters' defaults, and a call ended
// by Stop reads as stopped, not as an error.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/debug_window.h"
#include "editor_theme.h"
#include "support/app_harness.h"
#include "support/imgui_headless.h"

namespace {

namespace act = debugger::act;
namespace phase = debugger::phase;
namespace dbg = app::msg::debug;

// A function of schema public as the explorer lists it.
db::DbObject function(std::string name, std::string detail) {
    db::DbObject r;
    r.schema = "public";
    r.name = std::move(name);
    r.detail = std::move(detail);
    r.oid = 7;
    r.kind = db::ObjKind::Function;
    return r;
}

TEST(DebugTitle, ArgumentsInOnePairOfParentheses) {
    struct Case {
        const char* detail;
        const char* title;
    };
    const Case cases[] = {
        {"(amount numeric, rate numeric) \u2192 numeric", "Debug \u2014 shop.add_tax(amount numeric, rate numeric)"},
        {"()", "Debug \u2014 shop.add_tax()"},
        {"(v numeric(10,2)) \u2192 numeric(10,2)", "Debug \u2014 shop.add_tax(v numeric(10,2))"},
        {"amount numeric", "Debug \u2014 shop.add_tax(amount numeric)"},
        {"", "Debug \u2014 shop.add_tax()"},
    };
    for (const Case& c : cases) {
        debugger::DebugWindow w;
        w.schema = "shop";
        w.routine.name = "add_tax";
        w.routine.detail = c.detail;
        EXPECT_EQ(w.title(), c.title) << c.detail;
        // The heading over the arguments: the detail's own parentheses only.
        ui_test::Headless ui;
        w.phase = phase::Setup{{}, std::nullopt};
        ui.frames(2, [&] {
            ImGui::Begin("debug_body");
            (void)w.contents(editor_theme::builtins().front());
            ImGui::End();
        });
        EXPECT_TRUE(ui_test::find_text("add_tax(", "debug_body")) << c.detail;
        EXPECT_FALSE(ui_test::find_text("add_tax((", "debug_body")) << c.detail;
    }
}

// A parameter with a DEFAULT starts with it as its argument, so leaving the
// grid as proposed debugs the call that leaves the argument out.
TEST(DebugTitle, ArgumentsStartAsTheParametersDefaults) {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    a.open_debugger("gone", "db", "public", function("add_tax", "(amount numeric, rate numeric DEFAULT 0.2) \u2192 numeric"));
    auto& w = *a.debug_window;
    app::msg::Debugger m{dbg::Ready{std::pair{db::pgdebug::Parameters{{"amount", "numeric"}, {"rate", "numeric", "0.2"}},
                                              std::optional<std::string>()}},
                         w.run_number};
    a.apply_debug(m);
    EXPECT_EQ(w.arguments, (std::vector<std::string>{"", "0.2"}));
}

TEST(DebugTitle, ACallEndedByStopReadsAsStopped) {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    a.open_debugger("gone", "db", "public", function("twice", "(n integer) \u2192 integer"));
    auto& w = *a.debug_window;
    auto send = [&](dbg::Event e) {
        app::msg::Debugger m{std::move(e), w.run_number};
        a.apply_debug(m);
    };
    db::pgdebug::Snapshot s;
    s.stop = {"twice", 7, 2};
    s.stack = {{"twice", "n=5", 0, 7, 2}};
    s.sources[7] = "a\nb";
    send(dbg::Started{std::pair{db::pgdebug::Handle(), s}});
    ASSERT_TRUE(std::holds_alternative<phase::Stopped>(w.phase));

    // What the output pane shows under the toolbar.
    auto output = [&] {
        ui.frames(3, [&] { a.ui(); });
        std::string seen;
        for (const char* t : {"canceling", "PLDBGBREAK", "divisionbyzero"})
            if (ui_test::find_text(t, "Debug")) seen += std::string(seen.empty() ? "" : " ") + t;
        return seen;
    };

    // Stop: the call fails by design, and the output holds no error.
    a.apply_debug_action(act::Abort{});
    send(dbg::Stepped{db::pgdebug::outcome::Failed{"ERROR: canceling statement due to user request\nNOTICE: PLDBGBREAK:6"}});
    ASSERT_TRUE(std::holds_alternative<phase::Failed>(w.phase));
    EXPECT_EQ(debugger::phase_text(w.phase), "Stopped");
    EXPECT_EQ(output(), "");

    // The routine's own failure still reads as one, without the debugger's notice.
    send(dbg::Started{std::pair{db::pgdebug::Handle(), s}});
    a.apply_debug_action(act::Continue{});
    send(dbg::Stepped{db::pgdebug::outcome::Failed{"division by zero\nNOTICE: PLDBGBREAK:6"}});
    EXPECT_EQ(debugger::phase_text(w.phase), "Finished with an error");
    EXPECT_EQ(output(), "divisionbyzero");
}

}  // namespace
