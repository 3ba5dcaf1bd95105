#include "db/credentials.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <thread>

#include "config.h"
#include "db/credentials_testing.h"

namespace {

using namespace db::credentials;
using testing_cred::TempHome;
using namespace std::chrono_literals;

TEST(ExpandHome, OnlyALeadingTildeSlash) {
    Env env;
    env.home = "/home/ann";
    EXPECT_EQ(expand_home("~/a/b", env), std::filesystem::path("/home/ann/a/b"));
    EXPECT_EQ(expand_home("~", env), std::filesystem::path("~"));
    EXPECT_EQ(expand_home("~bob/x", env), std::filesystem::path("~bob/x"));
    EXPECT_EQ(expand_home(" ~/x", env), std::filesystem::path(" ~/x"));  // not trimmed
    EXPECT_EQ(expand_home("/abs/~/x", env), std::filesystem::path("/abs/~/x"));
    env.home.reset();
    EXPECT_EQ(expand_home("~/a", env), std::filesystem::path("~/a"));
}

TEST(Tilde, InsideHomeComponentWise) {
    Env env;
    env.home = "/home/ann";
    EXPECT_EQ(tilde("/home/ann/.pgpass", env), "~/.pgpass");
    EXPECT_EQ(tilde("/home/ann/a/b", env), "~/a/b");
    EXPECT_EQ(tilde("/home/ann", env), "~/");
    EXPECT_EQ(tilde("/home/ann/", env), "~/");
    EXPECT_EQ(tilde("/home/anna/x", env), "/home/anna/x");
    EXPECT_EQ(tilde("/etc/my.cnf", env), "/etc/my.cnf");
    EXPECT_EQ(tilde("/etc/\xff", env), "/etc/\xEF\xBF\xBD");
    env.home.reset();
    EXPECT_EQ(tilde("/home/ann/x", env), "/home/ann/x");
}

TEST(ApplyFound, PasswordAndNonBlankUserOnly) {
    config::ConnectionConfig c;
    c.user = "configured";
    c.host = "h";
    c.port = 1;
    c.password = "old";
    apply_found(c, Resolved{"label", std::string("  "), std::string(""), std::string("other"), 2});
    EXPECT_EQ(c.user, "configured");
    EXPECT_EQ(c.password, "");
    EXPECT_EQ(c.host, "h");
    EXPECT_EQ(c.port, 1);
    apply_found(c, Resolved{"label", std::string(" found "), std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(c.user, " found ");
    EXPECT_EQ(c.password, "");
}

// Each test runs commands of its own so the process-wide cache can't join them.
class PasswordCommand : public ::testing::Test {
protected:
    TempHome t;
    std::string file(const char* name) { return (t.dir / name).string(); }
    std::expected<std::string, std::string> run(const std::string& cmd, std::chrono::milliseconds limit = 4min) {
        CommandOptions o;
        o.limit = limit;
        return password_from_command(cmd, o);
    }
};

TEST_F(PasswordCommand, Output) {
    struct Case {
        std::string what, command;
        std::expected<std::string, std::string> want;
    };
    const Case cases[] = {
        {"final line feed", "printf 'pw1\\n'", "pw1"},
        {"final CR LF", "printf 'pw2\\r\\n'", "pw2"},
        {"only one line break removed", "printf 'pw3\\n\\n'", "pw3\n"},
        {"spaces and inner breaks kept", "printf ' a b \\n\\nc\\t\\n'", " a b \n\nc\t"},
        {"no line break", "printf pw4", "pw4"},
        {"lone CR then LF", "printf 'x\\r'", "x"},
        {"single line feed", "printf '\\n'", std::unexpected("The password command printed nothing")},
        {"nothing", "true", std::unexpected("The password command printed nothing")},
        {"stdin is the null device", "cat", std::unexpected("The password command printed nothing")},
        {"non-text", "printf '\\377\\n'", std::unexpected("The password command printed non-text")},
        {"first non-blank stderr line", "printf '\\n  \\r\\n   oops here  \\nsecond\\n' >&2; exit 1",
         std::unexpected("The password command failed: oops here")},
        {"exit status", "exit 3", std::unexpected("The password command failed (exit status: 3)")},
        {"signal", "kill -9 $$", std::unexpected("The password command failed (signal: 9 (SIGKILL))")},
        {"blank", " \t\n ", std::unexpected("Enter a command that prints the password")},
    };
    for (const auto& c : cases) {
        forget_command(c.command);
        EXPECT_EQ(run(c.command), c.want) << c.what;
    }
}

TEST_F(PasswordCommand, PathGetsTheSystemFolders) {
    TempHome h;
    Env env = h.env();
    CommandOptions o;
    o.env = &env;
    (*h.vars)["PATH"] = "/custom/bin";
    const std::string cmd = "printf '%s\\n' \"$PATH\" # path-1";
    EXPECT_EQ(password_from_command(cmd, o), "/custom/bin:/usr/local/bin:/usr/bin:/bin");
    forget_command(cmd);
    (*h.vars)["PATH"] = "/bad\xff";
    EXPECT_EQ(password_from_command(cmd, o), ":/usr/local/bin:/usr/bin:/bin");
    forget_command(cmd);
    h.vars->clear();
    EXPECT_EQ(password_from_command(cmd, o), ":/usr/local/bin:/usr/bin:/bin");
    forget_command(cmd);
}

TEST_F(PasswordCommand, CacheAcrossForgetAndAge) {
    const std::string cmd = "echo run >> '" + file("count") + "'; wc -l < '" + file("count") + "'";
    EXPECT_EQ(run(cmd), "1");
    EXPECT_EQ(run("   " + cmd + "\n"), "1");  // trimmed key, not run again
    forget_command("  " + cmd);
    EXPECT_EQ(run(cmd), "2");
    forget_command(cmd);

    auto base = std::chrono::steady_clock::now();
    auto at = base;
    CommandOptions o;
    o.now = [&] { return at; };
    EXPECT_EQ(password_from_command(cmd, o), "3");
    at = base + 599s + 999ms;
    EXPECT_EQ(password_from_command(cmd, o), "3");
    at = base + 600s;
    EXPECT_EQ(password_from_command(cmd, o), "4");
    forget_command(cmd);
}

TEST_F(PasswordCommand, FailuresAreNotCached) {
    const std::string flag = file("flag");
    const std::string cmd = "test -f '" + flag + "' || { touch '" + flag + "'; echo first >&2; exit 1; }; echo ok";
    EXPECT_EQ(run(cmd), std::unexpected(std::string("The password command failed: first")));
    EXPECT_EQ(run(cmd), "ok");
    forget_command(cmd);
}

TEST_F(PasswordCommand, SameCommandAtOnceRunsOnce) {
    const std::string cmd = "sleep 0.3; echo run >> '" + file("count") + "'; wc -l < '" + file("count") + "'";
    auto a = std::async(std::launch::async, [&] { return run(cmd); });
    auto b = std::async(std::launch::async, [&] { return run(cmd); });
    EXPECT_EQ(a.get(), "1");
    EXPECT_EQ(b.get(), "1");
    forget_command(cmd);
}

bool process_gone(pid_t pid) {
    // Gone, or a zombie waiting for its new parent; a busy machine may take
    // its time, so this waits up to a minute.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
        if (::kill(pid, 0) != 0) return true;
        std::string stat;
        if (auto s = read_file("/proc/" + std::to_string(pid) + "/stat")) stat = *s;
        auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST_F(PasswordCommand, TimeOutKillsTheWholeGroup) {
    const std::string pids = file("pids");
    const std::string cmd = "sleep 300 & echo $! > '" + pids + "'; echo $$ >> '" + pids + "'; sleep 300";
    auto start = std::chrono::steady_clock::now();
    auto r = run(cmd, 1s);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r, std::unexpected(std::string("The password command didn't finish within 1 second")));
    // Far below the command's own five minutes, generous for a busy machine.
    EXPECT_LT(took, 4min);
    auto text = read_file(pids);
    ASSERT_TRUE(text);
    std::size_t checked = 0;
    for (std::size_t pos = 0; pos < text->size();) {
        auto nl = text->find('\n', pos);
        pid_t pid = std::stoi(text->substr(pos, nl - pos));
        EXPECT_TRUE(process_gone(pid)) << pid;
        ++checked;
        pos = nl == std::string::npos ? text->size() : nl + 1;
    }
    EXPECT_EQ(checked, 2u);
}

TEST_F(PasswordCommand, GrandchildHoldingThePipe) {
    const std::string cmd = "sleep 300 & printf 'never seen\\n'";
    auto start = std::chrono::steady_clock::now();
    auto r = run(cmd);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r, std::unexpected(std::string("The password command printed nothing")));
    // Two seconds' grace, and not the grandchild's five minutes (generous
    // for a busy machine).
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 4min);
}

TEST_F(PasswordCommand, GrandchildHoldingOnlyStderr) {
    // Standard output ends at once; the lingering standard error counts as empty.
    const std::string cmd = "sleep 300 >/dev/null & printf 'pw\\n'";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(cmd), "pw");
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 4min);
    forget_command(cmd);
}

}  // namespace
