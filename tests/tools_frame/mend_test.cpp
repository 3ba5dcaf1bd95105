// A design that fails half way on an engine that commits its schema
// changes statement by statement: the table is read again and the designer
// starts over from what the table now is, so the next try doesn't repeat
// what already went through.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/action.h"
#include "tools_open/tools_testing.h"

namespace {

namespace act = app::action;

TEST(ToolsFrame, AMariaDbDesignFailingHalfWayIsReadAgain) {
    tools_test::Program p;
    const std::string my = p.db("my");
    const std::size_t console = p.console("my");
    p.run(console, "drop table if exists t_mend");
    p.run(console, "create table t_mend (id int primary key, a int)");
    p.apply(app::Action{act::ModifyTable{"my", my, my, p.listed("my", my, "t_mend")}});
    ASSERT_TRUE(p.pump([&] { return p.a().designer && p.a().designer->design.has_value(); }));
    auto has_column = [&](const char* name) {
        auto& cols = p.a().designer->design->columns;
        return std::ranges::any_of(cols, [&](auto& c) { return c.name == name; });
    };
    EXPECT_FALSE(has_column("b"));

    // The first statement commits, the second fails.
    p.a().execute_design({"alter table t_mend add column b int", "alter table t_mend add column c no_such_type"});
    ASSERT_TRUE(p.pump([&] { return p.a().designer && !p.a().designer->busy; }));
    EXPECT_EQ(p.a().status, "Changing the table failed");
    ASSERT_TRUE(p.a().designer->error);
    EXPECT_TRUE(p.a().designer->error->ends_with(
        "\nPart of the change may have been made; the table was read again."))
        << *p.a().designer->error;
    // The design is built again from the table as it is now: b is in it.
    ASSERT_TRUE(p.pump([&] { return p.a().designer->design.has_value(); }));
    EXPECT_TRUE(has_column("b"));
    EXPECT_FALSE(has_column("c"));
    EXPECT_TRUE(p.a().designer->error->ends_with("the table was read again.")) << "the failure stays shown";
    p.run(console, "drop table if exists t_mend");
}

}  // namespace
