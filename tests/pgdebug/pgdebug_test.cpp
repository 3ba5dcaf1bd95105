// The PL/pgSQL debugger's session against the test server: the call
// statement, the prerequisites, starting, stepping, breakpoints, variables,
// aborting, and that no target backend is left behind when a start fails.
#include "db/pgdebug.h"

#include <gtest/gtest.h>

#include "pgdebug/pgdebug_testing.h"

using namespace pgdebug_test;

// A procedure gives CALL; a set-returning function or one with a composite result (typtype c)
// gives SELECT * FROM, so its columns come apart; anything else gives a plain SELECT. Arguments
// are put in as SQL text, trimmed, with a blank one becoming NULL. Names are quoted only where
// needed, and a quote inside is doubled: Add"One becomes "Add""One".
TEST(PgDebugText, CallStatementByKindAndArguments) {
    struct Case {
        const char* kind;
        bool set;
        const char* typtype;
        const char* schema;
        const char* name;
        std::vector<std::string> args;
        const char* want;
    } cases[] = {
        {"p", false, "p", "public", "note", {"'x'"}, "CALL public.note('x')"},
        {"f", true, "b", "public", "series", {" 3 "}, "SELECT * FROM public.series(3)"},
        {"f", false, "c", "public", "make_pair", {"1", "'a, b'"}, "SELECT * FROM public.make_pair(1, 'a, b')"},
        {"f", false, "b", "public", "add_one", {"  "}, "SELECT public.add_one(NULL)"},
        {"f", false, "b", "My Schema", "Add\"One", {"", "now()"}, "SELECT \"My Schema\".\"Add\"\"One\"(NULL, now())"},
        {"f", false, "b", "s", "none", {}, "SELECT s.none()"},
    };
    for (auto& c : cases)
        EXPECT_EQ(pgd::call_statement(c.kind, c.set, c.typtype, c.schema, c.name, c.args), c.want) << c.want;
}

// The marker may follow any severity prefix, and spaces around the number or a leading plus are
// accepted. A marker without a number is passed over for the next notice, so x and then +7 gives
// 7, while 5PLDBGBREAK:6 stops at the first number, 5.
TEST(PgDebugText, BreakNoticeGivesThePort) {
    struct Case {
        std::vector<std::string> notices;
        std::optional<std::int32_t> port;
    } cases[] = {
        {{"NOTICE: PLDBGBREAK:51234"}, 51234},
        {{"NOTICE: hello", "INFO: PLDBGBREAK: 42 "}, 42},
        {{"NOTICE: PLDBGBREAK:x", "NOTICE: PLDBGBREAK:+7"}, 7},
        {{"NOTICE: PLDBGBREAK:5PLDBGBREAK:6"}, 5},
        {{"NOTICE: nothing here"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(pgd::break_port(c.notices), c.port);
}

// The same forms as above, but with the routine's kind, set and result type read from the server's
// catalog. The blank third argument of make_pair becomes NULL; the parameter's default of 0 is not
// put in its place.
TEST_F(PgDebug, CallSqlByRoutineKind) {
    struct Case {
        const char* signature;
        std::vector<std::string> args;
        const char* want;
    } cases[] = {
        {"note(text)", {"'hi'"}, "CALL public.note('hi')"},
        {"series(int)", {"3"}, "SELECT * FROM public.series(3)"},
        {"make_pair(int,text,int)", {"1", "'a'", ""}, "SELECT * FROM public.make_pair(1, 'a', NULL)"},
        {"add_one(int)", {""}, "SELECT public.add_one(NULL)"},
    };
    for (auto& c : cases) {
        auto r = wait(pgd::call_sql(conf(), db_name, oid(c.signature), c.args));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.want);
    }
}

TEST_F(PgDebug, ParametersAreTheInputsInOrder) {
    auto s = open(conf());
    auto p = wait(pgd::parameters(s, oid("with_out(int,int)")));
    ASSERT_TRUE(p) << p.error();
    // The OUT parameter total is left out, and the unnamed input keeps its place with an empty
    // name, so positions still match the call's arguments.
    EXPECT_EQ(*p, (pgd::Parameters{{"a", "integer"}, {"", "integer"}}));
    p = wait(pgd::parameters(s, oid("note(text)")));
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (pgd::Parameters{{"v", "text"}}));
    // A DEFAULT comes with its parameter.
    p = wait(pgd::parameters(s, oid("make_pair(int,text,int)")));
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (pgd::Parameters{{"a", "integer"}, {"b", "text"}, {"out_unused", "integer", "0"}}));
}

TEST_F(PgDebug, CheckNamesWhatIsMissing) {
    const std::string create = "The pldbgapi extension isn't created in this database: run CREATE EXTENSION pldbgapi.";
    const std::string superuser = "Debugging functions needs a superuser connection.";
    std::string role = db_name + "_plain";
    auto su = open(conf());
    // Roles belong to the whole server, not to one database, so the name is built from this test's
    // own database name to keep tests running side by side apart.
    exec(su, "drop role if exists " + role + "; create role " + role + " login password 'pw'");
    auto plain = conf();
    plain.user = role;
    plain.password = "pw";

    auto ready = wait(pgd::check(open(conf())));
    ASSERT_TRUE(ready) << ready.error();
    // There are two levels of result: an error means the check itself failed, while an empty
    // optional means nothing is missing.
    EXPECT_EQ(*ready, std::nullopt);
    // Not a permission error on shared_preload_libraries: the real reason.
    auto r = wait(pgd::check(open(plain)));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, superuser);

    exec(su, "drop extension pldbgapi");
    // The null pointer stands for the superuser's own connection. Both roles get the same answer,
    // which shows that a missing extension is reported ahead of missing superuser rights.
    for (auto* c : {&plain, static_cast<config::ConnectionConfig*>(nullptr)}) {
        auto x = wait(pgd::check(open(c ? *c : conf())));
        ASSERT_TRUE(x) << x.error();
        EXPECT_EQ(*x, create);
    }
    // DROP ROLE fails while the role still holds objects or privileges, so those are dropped
    // first.
    exec(open(conf(peer["database"])), "drop owned by " + role + "; drop role " + role);
}

TEST_F(PgDebug, AnotherEngineIsRefused) {
    peers::TempDir dir;
    config::ConnectionConfig c;
    c.driver = config::Driver::Sqlite;
    c.path = (dir / "x.sqlite").string();
    c.create_if_missing = true;
    auto r = wait(pgd::session(c, ""));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Debugging needs a PostgreSQL connection");
}

// Follows one call all the way: twice(5) calls add_one(5), which gives 6, then add_one(6), which
// gives the final 7.
TEST_F(PgDebug, StepsIntoNestedCallsAndFinishesWithTheResult) {
    auto [h, snap] = start("twice(int)", {"5"});
    const std::uint32_t twice = oid("twice(int)"), add_one = oid("add_one(int)");
    ASSERT_TRUE(snap.sources.contains(twice));
    const std::string& src = snap.sources.at(twice);
    EXPECT_EQ(snap.stop.function, twice);
    // The session starts paused on the first statement, before it has run.
    EXPECT_EQ(snap.stop.line, line_of(src, "x := add_one(n)"));
    ASSERT_EQ(snap.stack.size(), 1u);
    EXPECT_EQ(snap.stack[0].level, 0);
    EXPECT_EQ(snap.stack[0].line, snap.stop.line);
    EXPECT_EQ(value_of(snap.variables, "n"), "5");

    auto& d = h->debugger;
    auto into = wait(d.go(pgd::StepKind::StepInto));
    auto* in = std::get_if<pgd::outcome::Paused>(&into);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->snapshot.stop.function, add_one);
    ASSERT_EQ(in->snapshot.stack.size(), 2u);
    // The innermost call comes first in the stack, so the caller, twice, is now at index 1.
    EXPECT_EQ(in->snapshot.stack[0].function, add_one);
    ASSERT_TRUE(in->snapshot.sources.contains(add_one));
    // Sources seen at earlier stops stay in later snapshots.
    EXPECT_EQ(in->snapshot.sources.at(twice), src);
    EXPECT_EQ(in->snapshot.stop.line, line_of(in->snapshot.sources.at(add_one), "r := n + 1"));

    const int ret = line_of(in->snapshot.sources.at(add_one), "return r");
    auto set = wait(d.breakpoint(add_one, ret, true));
    ASSERT_TRUE(set) << set.error();
    // Setting or clearing a breakpoint returns the list as it stands afterwards. It is searched,
    // not compared whole, because it may hold other breakpoints too.
    EXPECT_NE(std::find(set->begin(), set->end(), pgd::Breakpoint{add_one, ret}), set->end());
    auto dropped = wait(d.breakpoint(add_one, ret, false));
    ASSERT_TRUE(dropped) << dropped.error();
    EXPECT_EQ(std::find(dropped->begin(), dropped->end(), pgd::Breakpoint{add_one, ret}), dropped->end());

    // A caller frame shows its own variables.
    auto caller = wait(d.select_frame(1));
    ASSERT_TRUE(caller) << caller.error();
    EXPECT_EQ(value_of(*caller, "n"), "5");
    // n is 5 in both frames, so it can't tell them apart; r is declared only in add_one, and its
    // absence shows that these are twice's variables.
    EXPECT_EQ(value_of(*caller, "r"), "(no such variable)");

    auto over = wait(d.go(pgd::StepKind::StepOver));
    auto* ov = std::get_if<pgd::outcome::Paused>(&over);
    ASSERT_TRUE(ov) << (std::holds_alternative<pgd::outcome::Failed>(over)
                            ? std::get<pgd::outcome::Failed>(over).message
                            : "finished");
    // Looking at the caller's frame doesn't move the run: the step is still taken in add_one, and
    // the snapshot's variables are the inner frame's again.
    EXPECT_EQ(ov->snapshot.stop.line, ret);
    EXPECT_EQ(value_of(ov->snapshot.variables, "r"), "6");

    // The routine's own breakpoint may stop it again on its way out.
    pgd::StepOutcome end = wait(d.go(pgd::StepKind::Continue));
    // The count bounds the loop, so a run that keeps pausing fails the test instead of hanging it.
    for (int i = 0; i < 10 && std::holds_alternative<pgd::outcome::Paused>(end); ++i)
        end = wait(d.go(pgd::StepKind::Continue));
    auto* fin = std::get_if<pgd::outcome::Finished>(&end);
    ASSERT_TRUE(fin) << (std::holds_alternative<pgd::outcome::Failed>(end)
                             ? std::get<pgd::outcome::Failed>(end).message
                             : "paused");
    EXPECT_EQ(first_cell(fin->outcome), "7");
    // The result was already handed over with Finished, so asking again is an error.
    auto again = wait(d.finish());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "The debugging session has ended");
}

TEST_F(PgDebug, ChangedVariableChangesTheResult) {
    auto [h, snap] = start("twice(int)", {"5"});
    auto& d = h->debugger;
    // A refused value leaves the session usable, as the next call shows.
    auto bad = wait(d.set_variable("n", 0, "abc"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "abc isn't a valid value for n");
    auto good = wait(d.set_variable("n", 0, "10"));
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(value_of(*good, "n"), "10");
    pgd::StepOutcome end = wait(d.go(pgd::StepKind::Continue));
    for (int i = 0; i < 10 && std::holds_alternative<pgd::outcome::Paused>(end); ++i)
        end = wait(d.go(pgd::StepKind::Continue));
    auto* fin = std::get_if<pgd::outcome::Finished>(&end);
    ASSERT_TRUE(fin);
    // The run was paused before twice's first statement, so both additions start from the new
    // value: 10 + 1 + 1 = 12.
    EXPECT_EQ(first_cell(fin->outcome), "12");
}

TEST_F(PgDebug, AbortMakesTheCallFail) {
    auto [h, snap] = start("note(text)", {"'kept?'"});
    auto& d = h->debugger;
    // The procedure is paused before its insert, so the aborted call must leave no row in log.
    wait(d.abort());
    auto r = wait(d.finish());
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    // The handle is released before counting because its session has backends in the same
    // database. The row count comes last, since its own connection would be counted too.
    h.reset();
    EXPECT_EQ(backends_left(), 0);
    EXPECT_EQ(one(open(conf()), "select count(*) from log"), "0");
}

TEST_F(PgDebug, StartFailures) {
    // A strict function called with NULL is never entered.
    auto r = try_start("strict_one(int)", {""});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The call finished without entering the function");
    // The call fails before the function starts: its own error.
    r = try_start("add_one(int)", {"1/0"});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("division by zero"), std::string::npos) << r.error();
}

// On a read-only connection the debugger's call is checked as any text is:
// an argument that makes a large object is refused before the call runs.
TEST_F(PgDebug, ReadOnlyCallPassesTheGate) {
    auto ro = conf();
    ro.read_only = true;
    const std::string objects = "select count(*) from pg_largeobject_metadata";
    const std::string before = one(open(conf()), objects);
    auto f = oid("add_one(int)");
    // call_sql only builds the text, so it succeeds on a read-only connection as well; the refusal
    // has to come from start.
    auto call = wait(pgd::call_sql(ro, db_name, f, {"(select lo_from_bytea(0, 'x'))::text::int"}));
    ASSERT_TRUE(call) << call.error();
    auto r = wait(pgd::Debugger::start(ro, db_name, f, *call, {}));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("read-only"), std::string::npos) << r.error();
    EXPECT_EQ(one(open(conf()), objects), before);
}

TEST_F(PgDebug, SlowStartIsAbortedAndLeavesNoBackend) {
    pgd::StartLimits limits;
    // The argument is evaluated before add_one is entered, so the sleep holds back the break
    // notice far beyond this shortened limit.
    limits.wait = std::chrono::milliseconds(500);
    auto r = try_start("add_one(int)", {"(select 1 from pg_sleep(30))"}, limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The function didn't start within 20 seconds");
    EXPECT_EQ(backends_left(), 0);
}

TEST_F(PgDebug, FailureAfterTheBreakNoticeLeavesNoBackend) {
    pgd::StartLimits limits;
    // By now the call's backend has reached the breakpoint and waits for a debugger, so start has
    // to end it itself before returning the error.
    limits.fail_after_break = "injected";
    auto r = try_start("note(text)", {"'x'"}, limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "injected");
    EXPECT_EQ(backends_left(), 0);
    EXPECT_EQ(one(open(conf()), "select count(*) from log"), "0");
}
