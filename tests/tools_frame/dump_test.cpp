// The end of a dump or restore job as the frame reports it, once: its
// status line, and after a restore, whatever its outcome, the connection's
// caches forgotten and the connection opened again.
#include <gtest/gtest.h>

#include "app/action.h"
#include "dump.h"
#include "tools_open/tools_testing.h"

namespace {

namespace act = app::action;

TEST(ToolsFrame, AFinishedDumpOrRestoreIsReportedOnce) {
    struct Case {
        bool restore;
        bool ok;
        const char* status;
        const char* target = nullptr;  // typed into "Into database"
    };
    const Case cases[] = {
        {false, true, "Dump finished"},
        {false, false, "Dump failed"},
        {true, true, "Restored into main"},
        {true, true, "Restored into copy", " copy "},
        {true, false, "Restore failed"},
    };
    tools_test::Program p;
    auto& a = p.a();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        a.dump_window.reset();
        p.apply(app::Action{act::Dump{c.restore, std::make_shared<dump::Scope>(), "lite", "main"}});
        ASSERT_TRUE(a.dump_window);
        a.dump_window->request.database = " main ";
        if (c.target) a.dump_window->request.target = c.target;
        // A cached entry of the connection, and another connection's.
        const std::tuple<std::string, std::string, std::string> mine{"lite", "main", "t"}, theirs{"pg", "x", "t"};
        a.details[mine] = app::Failed{"before"};
        a.details[theirs] = app::Failed{"before"};
        a.find_host("lite")->databases.reset();
        dump::Job job;
        job.outcome->value = c.ok ? std::expected<void, std::string>() : std::unexpected(std::string("broken"));
        a.dump_window->job = std::move(job);
        a.status = "Ready";
        p.frame();
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.details.contains(mine), !c.restore);
        EXPECT_TRUE(a.details.contains(theirs));
        // Connecting again asks for its databases.
        EXPECT_EQ(a.find_host("lite")->databases.has_value(), c.restore);
        // Reported once: the next frame leaves the status alone.
        a.status = "Ready";
        p.frame();
        EXPECT_EQ(a.status, "Ready");
    }
}

}  // namespace
