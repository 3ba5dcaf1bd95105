#include "db/credentials_task.h"

#include <gtest/gtest.h>

namespace {

using namespace db::credentials;

TEST(PasswordTask, RunsOnTheBlockingPoolAndPassesResultsThrough) {
    rt::Runtime runtime;
    const std::string ok = "printf 'task-pw\\n'";
    auto r = rt::block_on(runtime, password_task(ok));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "task-pw");
    forget_command(ok);

    auto failed = rt::block_on(runtime, password_task("exit 4"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, std::unexpected(std::string("The password command failed (exit status: 4)")));
}

}  // namespace
