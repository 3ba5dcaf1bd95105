// Running a program: its input, output, error text and exit status, a
// program that isn't there, output that fills both pipes while its input is
// still being written, and the time limit and linger.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/peers.h"
#include "platform/child.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using platform::child::Command;
using platform::child::Ran;
using platform::child::Stream;
using platform::child::run;

Command sh(std::string script) { return Command{.argv = {"sh", "-c", std::move(script)}}; }

bool gone(pid_t pid) {
    return test_wait::within_a_minute([&] {
        if (::kill(pid, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
    });
}

TEST(Child, InputOutputAndStatus) {
    struct Case {
        const char* what;
        Command command;
        std::string out, err;
        int code;
    };
    auto with = [](Command c, auto change) {
        change(c);
        return c;
    };
    const Case cases[] = {
        {"input comes back", with(Command{.argv = {"cat"}}, [](Command& c) { c.input = "one\ntwo"; }), "one\ntwo", "", 0},
        {"empty input ends at once", with(Command{.argv = {"cat"}}, [](Command& c) { c.input = ""; }), "", "", 0},
        {"no input: the null device", Command{.argv = {"cat"}}, "", "", 0},
        {"both streams and a code", sh("printf out; printf err >&2; exit 3"), "out", "err", 3},
        {"output dropped", with(sh("printf out; printf err >&2"), [](Command& c) { c.out = Stream::null; }), "", "err", 0},
        {"killed by a signal", sh("printf before; kill -9 $$"), "before", "", -1},
        {"arguments are not shell words", Command{.argv = {"printf", "%s|", "$HOME", "a b", ";true"}}, "$HOME|a b|;true|", "", 0},
    };
    for (const auto& c : cases) {
        auto r = run(c.command);
        ASSERT_TRUE(r) << c.what << ": " << r.error().message();
        EXPECT_EQ(r->out, c.out) << c.what;
        EXPECT_EQ(r->err, c.err) << c.what;
        EXPECT_EQ(r->exit_code(), c.code) << c.what;
        EXPECT_EQ(r->ok(), c.code == 0) << c.what;
        EXPECT_TRUE(r->out_whole && r->err_whole && !r->timed_out) << c.what;
    }
}

TEST(Child, MissingProgram) {
    for (const char* name : {"quilvane-no-such-program", "/nonexistent/quilvane"}) {
        auto r = run(Command{.argv = {name}});
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().message(), "No such file or directory") << name;
        EXPECT_FALSE(platform::child::start_detached({name})) << name;
    }
    EXPECT_FALSE(run(Command{}));
}

TEST(Child, FillsBothPipesWhileInputIsWritten) {
    // tee copies its input to both streams as it reads: unless all three
    // pipes are served together each side waits on the other for good.
    std::string input;
    for (int i = 0; input.size() < (4u << 20); ++i) input += "line " + std::to_string(i) + "\n";
    Command c{.argv = {"tee", "/dev/stderr"}};
    c.input = input;
    auto r = run(c);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->ok());
    EXPECT_TRUE(r->out == input) << r->out.size();
    EXPECT_TRUE(r->err == input) << r->err.size();
}

TEST(Child, InputLeftUnread) {
    // The child ends without reading: the rest is dropped instead of ending
    // this process with SIGPIPE, and a program it left behind holding the
    // input unread doesn't keep the call waiting. (A list started with &
    // reads the null device unless told otherwise.)
    for (const char* script : {"exit 0", "exec 3<&0; sleep infinity <&3 3<&- >/dev/null 2>&1 & echo $!"}) {
        Command c = sh(script);
        c.input = std::string(8u << 20, 'x');
        auto r = run(c);
        ASSERT_TRUE(r) << script << ": " << r.error().message();
        EXPECT_TRUE(r->ok()) << script;
        if (r->out.empty()) continue;
        const pid_t left = std::stoi(r->out);
        ::kill(left, SIGKILL);
        EXPECT_TRUE(gone(left));
    }
}

TEST(Child, EnvironmentAndFolder) {
    ::setenv("QUILVANE_CHILD_A", "old", 1);
    ::setenv("QUILVANE_CHILD_B", "kept", 1);
    peers::TempDir dir;
    Command c = sh("env | grep '^QUILVANE_CHILD_' | sort; pwd");
    c.env = {"QUILVANE_CHILD_A=new", "QUILVANE_CHILD_C=added"};
    c.folder = dir.path();
    auto r = run(c);
    ::unsetenv("QUILVANE_CHILD_A");
    ::unsetenv("QUILVANE_CHILD_B");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->out, "QUILVANE_CHILD_A=new\nQUILVANE_CHILD_B=kept\nQUILVANE_CHILD_C=added\n" +
                          std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(Child, LimitKillsTheGroup) {
    peers::TempDir dir;
    const auto pids = dir / "pids";
    // The child and what it started would hold the output open until killed.
    Command c = sh("sleep infinity & echo $! > '" + pids.string() + "'; echo $$ >> '" + pids.string() +
                   "'; sleep infinity");
    c.own_group = true;
    c.limit = 1s;
    auto r = run(c);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->timed_out);
    EXPECT_FALSE(r->ok());
    EXPECT_EQ(r->exit_code(), -1);
    // Whichever of them had started by then is gone too.
    std::ifstream in(pids);
    for (std::string line; std::getline(in, line);) EXPECT_TRUE(gone(std::stoi(line))) << line;
}

TEST(Child, LingerKeepsWhatWasWrittenBeforeTheEnd) {
    // A program left behind holds both pipes; with no linger only what is
    // already in them is read.
    Command c = sh("sleep infinity & echo $! >&2; printf early");
    c.linger = 0ms;
    auto r = run(c);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->ok());
    EXPECT_EQ(r->out, "early");
    EXPECT_FALSE(r->out_whole);
    EXPECT_FALSE(r->err_whole);
    const pid_t left = std::stoi(r->err);
    ::kill(left, SIGKILL);
    EXPECT_TRUE(gone(left));
}

TEST(Child, StartedDetached) {
    peers::TempDir dir;
    const auto mark = dir / "mark";
    ASSERT_TRUE(platform::child::start_detached({"touch", mark.string()}));
    EXPECT_TRUE(test_wait::within_a_minute([&] { return std::filesystem::exists(mark); }));
}

}  // namespace
