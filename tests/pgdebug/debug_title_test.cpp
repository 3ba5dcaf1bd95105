// The debugger window's words: its title gives the routine's arguments in
// one pair of parentheses whatever the explorer's detail adds after them,
// and a call ended by Stop reads as stopped, not as an error.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/debug_window.h"
#include "support/app_harness.h"
#include "support/imgui_headless.h"

namespace {

namespace act = debugger::act;
namespace phase = debugger::phase;
namespace dbg = app::msg::debug;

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
    }
}

TEST(DebugTitle, ACallEndedByStopReadsAsStopped) {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    db::DbObject r;
    r.schema = "public";
    r.name = "twice";
    r.detail = "(n integer) \u2192 integer";
    r.oid = 7;
    r.kind = db::ObjKind::Function;
    a.open_debugger("gone", "db", "public", r);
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

    // Stop: the call fails by design.
    a.apply_debug_action(act::Abort{});
    send(dbg::Stepped{db::pgdebug::outcome::Failed{"canceling statement due to user request"}});
    ASSERT_TRUE(std::holds_alternative<phase::Failed>(w.phase));
    EXPECT_EQ(debugger::phase_text(w.phase), "Stopped");

    // The routine's own failure still reads as one.
    send(dbg::Started{std::pair{db::pgdebug::Handle(), s}});
    a.apply_debug_action(act::Continue{});
    send(dbg::Stepped{db::pgdebug::outcome::Failed{"division by zero"}});
    EXPECT_EQ(debugger::phase_text(w.phase), "Finished with an error");
}

}  // namespace
