// The runner against stub tools: outcomes and their messages, the log's
// lines, input feeding, files the owner's alone, stopping, and a child whose
// state can't be read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "dump.h"
#include "job_support.h"
#include "rt/runtime.h"
#include "support/peers.h"

namespace {

namespace fs = std::filesystem;
using dump::Shared;
using dump::Step;
using dump_test::mode_of;
using dump_test::stub;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Ran {
    std::string outcome;
    std::vector<std::string> log;
};
Ran run(const std::vector<Step>& steps, const Shared& shared = {}) {
    auto r = dump::run_steps(steps, shared);
    return {r ? "ok" : r.error(), shared.log->lines};
}

TEST(DumpRun, OutcomesAndLog) {
    peers::TempDir t;
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::int32_t> warn_code;
        std::string outcome;
        std::vector<std::string> log_tail;  // after the label and command lines
    };
    const std::vector<Case> cases = {
        {"fine", "printf 'one\\r\\n\\ntwo \\377'; printf 'err\\n' >&2", {}, "ok", {}},
        {"fails", "echo bad >&2; exit 3", {}, "fails stopped with an error (exit status 3)", {"bad"}},
        {"warns", "exit 5", 5, "warns finished, but with errors: see the output", {}},
        {"other", "exit 4", 5, "other stopped with an error (exit status 4)", {}},
        {"killed", "kill -9 $$", {}, "killed was stopped", {}},
    };
    for (auto& c : cases) {
        Step s{.label = c.name, .program = stub(t.path(), c.name, c.body), .args = {"a b"}, .warn_code = c.warn_code};
        Step later{.label = "never", .program = "/bin/true"};
        auto ran = run({s, later});
        EXPECT_EQ(ran.outcome, c.outcome) << c.name;
        ASSERT_GE(ran.log.size(), 2u) << c.name;
        EXPECT_EQ(ran.log[0], std::string("\u25B8 ") + c.name);
        EXPECT_EQ(ran.log[1], std::string("$ ") + c.name + " 'a b'");
        std::vector<std::string> tail(ran.log.begin() + 2, ran.log.end());
        if (std::string(c.name) == "fine") {
            // Line ends go, an empty line stays, bad bytes are replaced; the
            // two streams' order between them isn't fixed. The next step runs.
            ASSERT_GE(tail.size(), 2u);
            EXPECT_EQ(tail[tail.size() - 2], "\u25B8 never");
            tail.resize(tail.size() - 2);
            std::ranges::sort(tail);
            EXPECT_EQ(tail, (std::vector<std::string>{"", "err", "one", "two \uFFFD"}));
        } else {
            EXPECT_EQ(tail, c.log_tail) << c.name;
        }
    }

    // Start and file failures.
    auto missing = run({Step{.label = "x", .program = t / "absent"}});
    EXPECT_EQ(missing.outcome, "Could not run " + (t / "absent").string() + ": No such file or directory");
    auto cat = stub(t.path(), "cat", "cat");
    auto no_input = run({Step{.label = "x", .program = cat, .input = t / "gone.sql"}});
    EXPECT_EQ(no_input.outcome, "Could not read " + (t / "gone.sql").string() + ": No such file or directory");
    auto no_folder = run({Step{.label = "x", .program = cat, .output = t / "no" / "out"}});
    EXPECT_EQ(no_folder.outcome, "Could not write " + (t / "no" / "out").string() + ": No such file or directory");
}

TEST(DumpRun, FeedsInputAndKeepsFilesPrivate) {
    peers::TempDir t;
    std::string big(3 * 256 * 1024 + 17, 'x');
    for (std::size_t i = 0; i < big.size(); i += 997) big[i] = '\n';
    std::ofstream(t / "in.sql") << big;
    // An existing dump file readable by others, and a parameter file.
    std::ofstream(t / "out.sql") << "old contents that are longer than nothing";
    fs::permissions(t / "out.sql", fs::perms(0644));
    const fs::path par = t / "params";
    auto tool = stub(t.path(), "tool", "stat -c 'par %a' '" + par.string() + "' >&2; cat '" + par.string() + "' >&2; cat");
    Shared shared;
    auto ran = run({Step{.label = "copy",
                         .program = tool,
                         .files = {{par, "userid=x\n"}},
                         .input = t / "in.sql",
                         .output = t / "out.sql"}},
                   shared);
    ASSERT_EQ(ran.outcome, "ok");
    EXPECT_EQ(read(t / "out.sql"), big);
    EXPECT_EQ(shared.fed->load(), big.size());
    EXPECT_EQ(mode_of(t / "out.sql"), 0600u);
    EXPECT_EQ(ran.log, (std::vector<std::string>{"\u25B8 copy", "$ tool < " + (t / "in.sql").string() + " > " +
                                                                    (t / "out.sql").string(),
                                                 "par 600", "userid=x"}));
    EXPECT_FALSE(fs::exists(par));

    // What a tool writes itself is the owner's alone too.
    auto writer = stub(t.path(), "writer", "echo made > '" + (t / "made").string() + "'; mkdir '" +
                                               (t / "made.d").string() + "'");
    ASSERT_EQ(run({Step{.label = "w", .program = writer}}).outcome, "ok");
    EXPECT_EQ(mode_of(t / "made"), 0600u);
    EXPECT_EQ(mode_of(t / "made.d"), 0700u);

    // A tool that stops reading early: the feed ends quietly, the exit decides.
    auto early = stub(t.path(), "early", "head -c 10 >/dev/null; exit 0");
    EXPECT_EQ(run({Step{.label = "e", .program = early, .input = t / "in.sql"}}).outcome, "ok");
}

// A client command that opens an editor or a pager would read the rest of
// the restore's input as its keys: every step gets a program that does
// nothing, whatever the user's environment names.
TEST(DumpRun, StepsGetAnEditorAndPagerThatDoNothing) {
    peers::TempDir t;
    auto tool = stub(t.path(), "tool", "echo \"e=$EDITOR v=$VISUAL p=$PAGER pe=$PSQL_EDITOR pp=$PSQL_PAGER\"");
    setenv("EDITOR", "vi", 1);
    setenv("PSQL_PAGER", "less", 1);
    auto ran = run({Step{.label = "l", .program = tool, .env = {{"VISUAL", "emacs"}}}});
    unsetenv("EDITOR");
    unsetenv("PSQL_PAGER");
    ASSERT_EQ(ran.outcome, "ok");
    const std::string t_ = std::string(dump::kNoProgram);
    EXPECT_NE(dump_test::joined(ran.log).find("e=" + t_ + " v=" + t_ + " p=" + t_ + " pe=" + t_ + " pp=" + t_),
              std::string::npos)
        << dump_test::joined(ran.log);
}

TEST(DumpRun, SecretsNeverReachTheLog) {
    peers::TempDir t;
    auto tool = stub(t.path(), "tool", "env; echo \"$@\"; echo \"say $PGPASSWORD and $SSH_PW\" >&2");
    Shared shared;
    shared.secrets = {"hunter2-long", "ssh-secret"};
    setenv("PGPASSFILE", "/should/go", 1);
    auto ran = run({Step{.label = "dump with hunter2-long",
                         .program = tool,
                         .args = {"--password=hunter2-long"},
                         .env = {{"PGPASSWORD", "hunter2-long"}, {"SSH_PW", "ssh-secret"}},
                         .env_remove = {"PGPASSFILE", "PGPASSWORD"}}},
                   shared);
    unsetenv("PGPASSFILE");
    ASSERT_EQ(ran.outcome, "ok");
    const std::string log = dump_test::joined(ran.log);
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    EXPECT_EQ(log.find("ssh-secret"), std::string::npos) << log;
    EXPECT_NE(log.find("PGPASSWORD=\u2022\u2022\u2022\u2022\n"), std::string::npos) << log;
    EXPECT_NE(log.find("say \u2022\u2022\u2022\u2022 and \u2022\u2022\u2022\u2022"), std::string::npos) << log;
    EXPECT_NE(log.find("$ tool '--password=\u2022\u2022\u2022\u2022'"), std::string::npos) << log;
    EXPECT_EQ(log.find("PGPASSFILE"), std::string::npos) << log;
}

// A script that was clean when the restore was planned and whose tail is
// rewritten in place once the client has started: the client gets only
// bytes that were scanned, and is stopped before the new command reaches it.
TEST(DumpRun, ARestoredScriptRewrittenWhileItIsFedIsStopped) {
    peers::TempDir t;
    struct Case {
        config::Driver driver;
        std::string client, command;  // the line written into the tail, and the name found
        dump::Toolkit tools;
    };
    const std::vector<Case> cases = {
        {config::Driver::MariaDb, "mariadb", "system",
         {t.path(), "10.11", "mariadb-dump", "mariadb", "mariadb", true, false}},
        // --sandbox still runs \e: the sandboxed client's input is scanned too.
        {config::Driver::MariaDb, "mariadb", "\\e", {t.path(), "10.11", "mariadb-dump", "mariadb", "mariadb", true, true}},
        {config::Driver::Postgres, "psql", "\\!", {t.path(), "16", "pg_dump", "pg_restore", "psql", false, false, false}},
        {config::Driver::Sqlite, "sqlite3", ".trace", {t.path(), "3.40", "sqlite3", "sqlite3", "sqlite3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        const fs::path script = t / ("in-" + c.client + ".sql"), got = t / ("got-" + c.client);
        std::string text;
        while (text.size() < 1024 * 1024) text += "select 1;\n";
        std::ofstream(script) << text;
        // Two of the script's lines, near its end, become the command's.
        std::string line = c.command + " touch made";
        line.resize(19, ' ');
        const std::size_t at = text.size() - 40;
        // The client reads its first line, the tail changes, then it takes the rest.
        stub(t.path(), c.client,
             "IFS= read -r first; printf '%s\\n' '" + line + "' | dd of='" + script.string() + "' bs=1 seek=" + std::to_string(at) +
                 " conv=notrunc 2>/dev/null; exec cat > '" + got.string() + "'");
        config::ConnectionConfig conn;
        conn.driver = c.driver;
        conn.host = "127.0.0.1";
        conn.user = "u";
        conn.database = "d";
        conn.path = (t / "target.db").string();
        dump::Request r{.database = "d", .file = script.string(), .target = "d", .restore = true, .driver = c.driver};
        auto steps = dump::plan(r, conn, c.tools, t.path());
        ASSERT_TRUE(steps) << steps.error();
        auto ran = run(*steps);
        EXPECT_EQ(ran.outcome, "Line " + std::to_string(1 + at / 10) + " of " + script.string() + " holds " +
                                   c.command + ", which it didn't hold when it was checked: the restore was stopped.");
        EXPECT_EQ(read(got).find("touch"), std::string::npos);
    }
}

// A feeder that fails partway (an allocation on a very long line, here
// injected) ends the client before it sees the end of its input, which it
// would take for the whole script, and fails the step with a text.
TEST(DumpRun, AFeederThatFailsStopsTheClient) {
    peers::TempDir t;
    const fs::path got = t / "got";
    // Runs its input once it has all of it, as a client does with a script.
    auto client = stub(t.path(), "client", "cat > '" + got.string() + "'; echo ran > '" + (t / "ran").string() + "'");
    std::ofstream(t / "in.sql") << "select 1;\n";
    struct Case {
        std::string name;
        std::function<void(std::string_view)> hook;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"bad_alloc", [](std::string_view) { throw std::bad_alloc(); }, "std::bad_alloc"},
        {"other", [](std::string_view) { throw 7; }, "unknown cause"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(t / "ran");
        dump::set_feed_hook(c.hook);
        auto ran = run({Step{.label = "r", .program = client, .input = t / "in.sql"}});
        dump::set_feed_hook({});
        EXPECT_EQ(ran.outcome, "Feeding " + (t / "in.sql").string() + " to client failed (" + c.why +
                                   "): the restore was stopped.");
        EXPECT_FALSE(fs::exists(t / "ran"));
    }
}

// The same with a NUL written into the tail: psql and sqlite3 would stop
// reading that line there, and join what follows to it, where the scan read
// on past the NUL.
TEST(DumpRun, ANulWrittenIntoAScriptWhileItIsFedIsStopped) {
    peers::TempDir t;
    const std::vector<std::pair<config::Driver, dump::Toolkit>> cases = {
        {config::Driver::MariaDb, {t.path(), "10.11", "mariadb-dump", "mariadb", "mariadb", true, false}},
        {config::Driver::Postgres, {t.path(), "16", "pg_dump", "pg_restore", "psql", false, false, false}},
        {config::Driver::Postgres, {t.path(), "17", "pg_dump", "pg_restore", "psql", false, false, true}},
        {config::Driver::Sqlite, {t.path(), "3.40", "sqlite3", "sqlite3", "sqlite3"}},
    };
    for (const auto& [driver, tools] : cases) {
        const std::string client(tools.client);
        SCOPED_TRACE(client + " " + std::string(tools.version));
        const fs::path script = t / ("nul-" + client + ".sql"), got = t / ("nul-got-" + client);
        std::string text;
        while (text.size() < 1024 * 1024) text += "select 1;\n";
        std::ofstream(script) << text;
        // A letter of a "select" near the end becomes a NUL.
        const std::size_t at = text.size() - 37;
        stub(t.path(), client,
             "IFS= read -r first; printf '\\000' | dd of='" + script.string() + "' bs=1 seek=" + std::to_string(at) +
                 " conv=notrunc 2>/dev/null; exec cat > '" + got.string() + "'");
        config::ConnectionConfig conn;
        conn.driver = driver;
        conn.host = "127.0.0.1";
        conn.user = "u";
        conn.database = "d";
        conn.path = (t / "target.db").string();
        dump::Request r{.database = "d", .file = script.string(), .target = "d", .restore = true, .driver = driver};
        auto steps = dump::plan(r, conn, tools, t.path());
        ASSERT_TRUE(steps) << steps.error();
        auto ran = run(*steps);
        EXPECT_EQ(ran.outcome, "Line " + std::to_string(1 + at / 10) + ", column 4 of " + script.string() +
                                   " holds a NUL character, which it didn't hold when it was checked: the restore was "
                                   "stopped.");
        EXPECT_EQ(read(got).find('\0'), std::string::npos);
    }
}

// A stub that writes its pid and then sleeps (ten minutes) as a long dump
// would.
struct Sleeper {
    fs::path pid_file;
    Step step;
    explicit Sleeper(const fs::path& dir) : pid_file(dir / "pid") {
        step = Step{.label = "long", .program = stub(dir, "long", "echo $$ > '" + pid_file.string() + "'; exec sleep 600")};
    }
    // The pid once the whole line is written; a busy machine may be slow
    // to start the stub, so this waits up to a minute.
    pid_t wait_pid() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            std::ifstream in(pid_file);
            std::string line;
            if (std::getline(in, line) && !in.eof()) return static_cast<pid_t>(std::stol(line));
            if (std::chrono::steady_clock::now() > end) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(DumpRun, CancelKillsTheToolAndLeavesNoChild) {
    peers::TempDir t;
    Sleeper s(t.path());

    // Before the first step: nothing starts.
    Shared before;
    before.stop->store(true);
    auto none = run({s.step}, before);
    EXPECT_EQ(none.outcome, "Cancelled");
    EXPECT_TRUE(none.log.empty());
    EXPECT_FALSE(fs::exists(s.pid_file));

    Shared shared;
    std::expected<void, std::string> result;
    std::chrono::steady_clock::time_point ended;
    std::thread runner([&] {
        result = dump::run_steps({s.step, Step{.label = "after", .program = "/bin/true"}}, shared);
        ended = std::chrono::steady_clock::now();
    });
    const pid_t pid = s.wait_pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(alive(pid));
    const auto stopped = std::chrono::steady_clock::now();
    shared.stop->store(true);
    runner.join();
    EXPECT_EQ(result, std::unexpected(std::string("Cancelled")));
    // Far below the tool's ten minutes and generous for a busy machine:
    // the cancel did not wait for the tool.
    EXPECT_LT(ended - stopped, std::chrono::minutes(1));
    EXPECT_FALSE(alive(pid));
    EXPECT_EQ(dump_test::joined(shared.log->lines).find("after"), std::string::npos);
}

TEST(DumpRun, UnreadableChildStateKillsTheChild) {
    peers::TempDir t;
    Sleeper s(t.path());
    std::atomic<bool> fail{false};
    dump::set_child_poll([&](int pid, int* status, int options) {
        if (!fail) return static_cast<int>(::waitpid(pid, status, options));
        errno = EIO;
        return -1;
    });
    std::expected<void, std::string> result;
    std::thread runner([&] { result = dump::run_steps({s.step}, Shared{}); });
    const pid_t pid = s.wait_pid();
    ASSERT_GT(pid, 0);
    fail = true;
    runner.join();
    dump::set_child_poll({});
    EXPECT_EQ(result, std::unexpected(std::string(std::strerror(EIO))));
    const bool left = alive(pid);
    if (left) ::kill(pid, SIGKILL);
    EXPECT_FALSE(left) << "the tool was left running";
}

TEST(DumpRun, SizesJobsAndPrivateFolder) {
    struct Bytes {
        std::uint64_t n;
        const char* text;
    };
    for (auto [n, text] : {Bytes{0, "0 bytes"}, Bytes{1, "1 bytes"}, Bytes{999, "999 bytes"}, Bytes{1000, "1.0 KB"},
                           Bytes{1'500'000, "1.5 MB"}, Bytes{999'950'000, "1000.0 MB"}, Bytes{2'340'000'000, "2.3 GB"},
                           Bytes{1'000'000'000'000'000, "1000.0 TB"}})
        EXPECT_EQ(dump::format_bytes(n), text) << n;

    peers::TempDir t;
    fs::create_directories(t / "d" / "sub");
    std::ofstream(t / "d" / "a") << std::string(100, 'a');
    std::ofstream(t / "d" / "sub" / "deep") << std::string(5000, 'b');
    // The subfolder counts its own entry's size, not the 5000 bytes inside.
    struct stat sub {};
    ASSERT_EQ(::lstat((t / "d" / "sub").c_str(), &sub), 0);
    EXPECT_EQ(dump::output_size(t / "d"), 100 + static_cast<std::uint64_t>(sub.st_size));
    EXPECT_EQ(dump::output_size(t / "d" / "a"), 100u);
    EXPECT_EQ(dump::output_size(t / "nothing"), std::nullopt);

    fs::path made;
    {
        auto dir = dump::PrivateDir::make();
        ASSERT_TRUE(dir) << dir.error();
        made = dir->path();
        EXPECT_TRUE(made.filename().string().starts_with("quilvane-"));
        EXPECT_EQ(mode_of(made), 0700u);
        std::ofstream(made / "x") << "x";
    }
    EXPECT_FALSE(fs::exists(made));

    // A finished job reports once.
    dump::Job job;
    EXPECT_TRUE(job.running());
    EXPECT_EQ(job.take_finished(), std::nullopt);
    job.outcome->value = std::unexpected(std::string("Cancelled"));
    EXPECT_FALSE(job.running());
    EXPECT_EQ(job.take_finished(), false);
    EXPECT_TRUE(job.elapsed.has_value());
    EXPECT_EQ(job.take_finished(), std::nullopt);
}

TEST(DumpRun, JobRecordAndTaskFailures) {
    peers::TempDir t;
    std::ofstream(t / "in.sql") << "select 1;\n";
    fs::create_directories(t / "dir.dump");
    auto record = [](dump::Request r) { return dump::new_job(r); };
    dump::Request r{.file = " " + (t / "in.sql").string() + " ", .restore = true};
    EXPECT_EQ(record(r).input_size, 10u);
    r.file = (t / "dir.dump").string();
    EXPECT_EQ(record(r).input_size, 0u);
    dump::Request d{.file = "~/x.dump"};
    auto env = db::credentials::Env::process();
    ASSERT_TRUE(env.home);
    EXPECT_EQ(dump::new_job(d).dump_file, *env.home / "x.dump");
    d.driver = config::Driver::Oracle;
    EXPECT_EQ(dump::new_job(d).dump_file, std::nullopt);

    // Failures before the first step: nothing logged.
    rt::Runtime runtime;
    dump::Toolkit k{.folder = t.path(), .dump = "pg_dump", .restore = "pg_restore", .client = "psql"};
    config::ConnectionConfig c;
    c.driver = config::Driver::Postgres;
    c.host = "127.0.0.1";
    c.auth = config::AuthSource::Command;
    c.password_command = "echo nope >&2; exit 1";
    dump::Request dr{.file = (t / "x.dump").string()};
    auto failed = dump_test::run_job(runtime, c, dr, k);
    EXPECT_TRUE(failed.outcome.starts_with("Could not get the connection's password: ")) << failed.outcome;
    EXPECT_EQ(failed.log, "");
    c.auth = config::AuthSource::Password;
    c.host = "a,b";
    c.ssh.enabled = true;
    c.ssh.host = "127.0.0.1";
    EXPECT_EQ(dump_test::run_job(runtime, c, dr, k).outcome, "An SSH tunnel reaches one server: enter a single host");
    c.ssh.enabled = false;
    dr.file = " ";
    EXPECT_EQ(dump_test::run_job(runtime, c, dr, k).outcome, "Choose where to save the dump");
}

TEST(DumpRun, TaskMasksThePasswordAndDropsItsFolder) {
    peers::TempDir t;
    // Stub tools that show what they were given: the environment, the
    // arguments, and Oracle's parameter file with its folder's permissions.
    dump_test::stub(t.path(), "pg_dump", "env | sort; echo \"$@\"");
    dump_test::stub(t.path(), "expdp",
                    "env | sort; echo \"$@\"; par=${1#parfile=}; echo \"$par\" > '" + (t / "par").string() +
                        "'; stat -c 'folder %a' \"$(dirname \"$par\")\"; stat -c 'file %a' \"$par\"; cat \"$par\"");
    rt::Runtime runtime;
    struct Case {
        config::Driver driver;
        const char* tool;
        std::vector<std::string> shown;
    };
    for (auto& [driver, tool, shown] :
         {Case{config::Driver::Postgres, "pg_dump", {"PGPASSWORD=\u2022\u2022\u2022\u2022\n", "PGHOST=127.0.0.1\n"}},
          Case{config::Driver::Oracle, "expdp", {"folder 700\n", "file 600\n", "userid=\"me/\"\"\u2022\u2022\u2022\u2022\"\"@"}}}) {
        dump::Toolkit k{.folder = t.path(), .dump = tool, .restore = tool, .client = tool};
        config::ConnectionConfig c;
        c.driver = driver;
        c.host = "127.0.0.1";
        c.port = 5432;
        c.user = "me";
        c.password = "pa ss'w0rd";
        c.database = "shop";
        dump::Request r{.database = "shop", .file = driver == config::Driver::Oracle ? "x.dmp" : (t / "x.dump").string(),
                        .driver = driver};
        auto done = dump_test::run_job(runtime, c, r, k);
        ASSERT_EQ(done.outcome, "ok") << done.log;
        EXPECT_EQ(done.log.find("w0rd"), std::string::npos) << done.log;
        for (auto& part : shown) EXPECT_NE(done.log.find(part), std::string::npos) << part << "\n" << done.log;
    }
    // Oracle's parameter file and the job's folder are gone.
    std::ifstream in(t / "par");
    std::string par;
    std::getline(in, par);
    ASSERT_FALSE(par.empty());
    EXPECT_TRUE(fs::path(par).parent_path().filename().string().starts_with("quilvane-")) << par;
    EXPECT_FALSE(fs::exists(fs::path(par).parent_path())) << par;
}

}  // namespace
