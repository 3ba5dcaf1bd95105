// Statements over the SQL API against the fake API: submission, polls,
// partitions, errors, cancel, dry runs and edits, and the opening checks.
#include <gtest/gtest.h>

#include <future>
#include <list>
#include <thread>

#include "db/error.h"
#include "db/run.h"
#include "db/session.h"
#include "db/snowflake.h"
#include "db/snowflake_testing.h"
#include "rt/asio.h"
#include "support/ungated.h"

namespace sf = db::snowflake;
using namespace sftest;
using namespace std::chrono_literals;

namespace {

// Each test gets its own runtime, which runs the awaitables, and its own fake API, which answers
// and records their requests. The helpers below block the test thread until a task is done, so a
// test reads as straight code; only the cancel tests leave a task running beside it.
class SnowflakeApi : public ::testing::Test {
protected:
    // Sessions that tasks still running when a test fails may use: they
    // outlive the runtime.
    std::list<sf::SfSession> kept;
    rt::Runtime runtime;
    // Declared last, so it is destroyed first, before the runtime and the kept sessions.
    fake::SqlApi api;

    // After a passing test no task holds them: they go while the runtime
    // that their strands belong to is still there.
    void TearDown() override {
        // After a failure the list is left alone and goes as an ordinary member. Members are
        // destroyed in reverse order of declaration, so that happens after the runtime has gone.
        if (!HasFailure()) kept.clear();
    }

    // Cuts the poll and retry pauses to milliseconds, so answers that make the client wait don't
    // slow the tests. The other fields keep their defaults; SlowDownAnswersAreRetried counts on
    // that when it reads the number of retries from a plain sf::Timing.
    static sf::Timing fast() {
        sf::Timing t;
        t.poll_fast = 1ms;
        t.poll_slow = 5ms;
        t.retry_first = 1ms;
        return t;
    }

    // Connecting sends one probe statement, so exactly one reply is scripted for it. The probe is
    // then dropped from the record, which lets a test count its own requests from zero.
    sf::SfSession open(std::string database = "analytics", sf::Timing timing = fast()) {
        api.script({one_row()});
        auto s = rt::block_on(runtime, sf::connect(record(api), std::move(database), std::move(timing)));
        // Two layers can fail: the outer value says whether the task itself completed, the inner
        // one whether connect succeeded. Only the inner one carries a database error with a
        // message.
        EXPECT_TRUE(s && *s) << (s && !*s ? s->error().message : "task failed");
        api.forget();
        return std::move(**s);
    }

    // Waits (5 s at most) for a run that a cancel should end.
    template <class Future>
    static void expect_cancelled(Future& running) {
        // The bound turns a cancel that never lands into a failure; get() alone would block for as
        // long as the query runs. An ASSERT here returns from this helper only, so the calling
        // test carries on after it.
        ASSERT_EQ(running.wait_for(1min), std::future_status::ready);
        auto out = running.get();
        // The task must complete normally and its result must hold an error: a cancelled query is
        // an ordinary failed outcome, not a broken task.
        ASSERT_TRUE(out);
        ASSERT_FALSE(*out);
        EXPECT_EQ(out->error().kind, db::DbErrorKind::Cancelled);
    }

    // Unwraps only the outer layer, the one that tells whether the task completed. What the
    // operation itself returned, error included, goes back to the test, which is why callers still
    // check the value they get.
    template <class T>
    T run(asio::awaitable<T> task) {
        auto r = rt::block_on(runtime, std::move(task));
        EXPECT_TRUE(r) << r.error();
        return std::move(*r);
    }
};

// Follows one statement through its whole life: a POST, two GETs of the status address, then the
// result turned into columns, cells and a message.
TEST_F(SnowflakeApi, SubmitPollsUntilDone) {
    auto s = open();
    EXPECT_EQ(s.inner->base, api.base());  // trailing "/" dropped, no domain added
    const std::string status = R"({"statementHandle":"h1","statementStatusUrl":"/api/v2/statements/h1?requestId=r"})";
    // Replies are used up in order: the POST gets the first 202, the first poll the second 202,
    // and the second poll the result. That makes the three requests checked below.
    api.script({{202, status}, {202, status}, ok(result({{"N", "FIXED"}}, Json::array({Json::array({"42"})}),
                                                        {{"statementHandle", "h1"}}))});
    auto out = run(sf::run_query(s, ungated("select 42"), 100));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->messages, std::vector<std::string>{"1 row"});
    ASSERT_TRUE(out->result);
    EXPECT_EQ(out->result->kinds, std::vector<db::ValueKind>{db::ValueKind::Integer});
    EXPECT_EQ(out->result->cell(0, 0), "42");
    // The entry is a variant. std::get throws when it holds something other than text, so this
    // also checks that a reason is given in place of a way to edit.
    EXPECT_EQ(std::get<std::string>(out->result->edit.at(0)), "editing Snowflake results isn't supported yet");

    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].method, "POST");
    ASSERT_TRUE(reqs[0].target.starts_with("/api/v2/statements?requestId="));
    EXPECT_TRUE(reqs[0].target.ends_with("&async=true")) << reqs[0].target;
    // The request id itself isn't compared, only its length: the target must be 36 characters
    // longer than the fixed text around the id.
    EXPECT_EQ(reqs[0].target.size(), std::string("/api/v2/statements?requestId=&async=true").size() + 36);
    // The body is compared as text, so the order of the keys counts too. The database was opened
    // as "analytics" and goes out in upper case, while the role keeps its mixed case, and the
    // statement count is a string, not a number.
    EXPECT_EQ(reqs[0].body, R"({"statement":"select 42","parameters":{"MULTI_STATEMENT_COUNT":"1"},)"
                            R"("database":"ANALYTICS","schema":"SALES","warehouse":"WH","role":"Analyst"})");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok-123");
    EXPECT_EQ(reqs[0].header("x-snowflake-authorization-token-type"), "PROGRAMMATIC_ACCESS_TOKEN");
    EXPECT_EQ(reqs[0].header("accept"), "application/json");
    EXPECT_EQ(reqs[0].header("content-type"), "application/json");
    EXPECT_EQ(reqs[0].header("user-agent"), "Quilvane/0.1.0");
    // The status address is used as it was given, query part included, and each poll carries the
    // token again.
    for (int i : {1, 2}) {
        EXPECT_EQ(reqs[i].method, "GET");
        EXPECT_EQ(reqs[i].target, "/api/v2/statements/h1?requestId=r");
        EXPECT_EQ(reqs[i].header("authorization"), "Bearer tok-123");
    }
    EXPECT_EQ(s.inner->running(), std::nullopt);  // emptied when the submission ended
}

// The answer to a script holds no rows, only one handle per statement. Each handle is then fetched
// with its own GET, in the order listed.
TEST_F(SnowflakeApi, ThreeStatementsGiveThreeResults) {
    auto s = open("");
    api.on([](const fake::Recorded& r) {
        // The 7 isn't a string, so it can't be a handle and is passed over. Three handles remain,
        // and the numbering of the messages has no gap where it stood.
        if (r.method == "POST") return ok(R"({"statementHandle":"m","statementHandles":["a","b",7,"c"]})");
        Json rows = Json::array();
        // A different row count for each handle shows which answer ended up in which message: a
        // has 2 rows, b has 1 and c has 0.
        int n = r.target.ends_with("/a") ? 2 : r.target.ends_with("/b") ? 1 : 0;
        for (int i = 0; i < n; ++i) rows.push_back(Json::array({i, nullptr}));
        return ok(result({{"X", "fixed"}, {"Y", "text"}}, rows));
    });
    auto out = run(sf::run_query(s, ungated("select 1; select 2; select 3"), 100));
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->messages, (std::vector<std::string>{"Statement 1: 2 rows", "Statement 2: 1 row", "Statement 3: 0 rows"}));
    // The result shown is that of the last statement. Handle c returned no rows, yet its column
    // names are still there.
    EXPECT_EQ(out->result->columns, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(out->result->row_count(), 0u);
    auto reqs = api.requests();
    // One submission and one GET for each of the three usable handles.
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].body.find("\"database\""), std::string::npos);  // no database: none sent
    EXPECT_EQ(reqs[1].target, "/api/v2/statements/a");
    EXPECT_EQ(reqs[3].target, "/api/v2/statements/c");
}

// The result is split into four partitions. The first comes with the answer itself and the others
// have to be asked for by number, so the row limit decides how many requests are made.
TEST_F(SnowflakeApi, RowLimitFetchesOnlyThePartitionsItNeeds) {
    auto s = open();
    // Each partition holds 80 rows. A limit of 100 takes all of the first and 20 of the second, so
    // partitions 2 and 3 must never be requested.
    Json first = Json::array(), more = Json::array();
    for (int i = 0; i < 80; ++i) first.push_back(Json::array({std::to_string(i)}));
    for (int i = 80; i < 160; ++i) more.push_back(Json::array({std::to_string(i)}));
    api.script({ok(result({{"I", "fixed"}}, first,
                          {{"statementHandle", "p"},
                           {"resultSetMetaData", {{"numRows", 250}, {"partitionInfo", Json::array({{}, {}, {}, {}})}}}})),
                fake::Reply{200, Json{{"data", more}}.dump(), 0ms, "application/json", true}});  // compressed
    auto out = run(sf::run_query(s, ungated("select i from t"), 100));
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->result->row_count(), 100u);
    // The second partition starts at row 80, so its twentieth row is row 99, the last one kept.
    EXPECT_EQ(out->result->cell(99, 0), "99");
    EXPECT_TRUE(out->result->more);
    // The message gives the total from numRows, not the 100 rows that were kept.
    EXPECT_EQ(out->messages, std::vector<std::string>{"250 rows"});
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // Partitions count from 0 in the address, and partition 0 arrived with the first answer.
    EXPECT_EQ(reqs[1].target, "/api/v2/statements/p?partition=1");

    // A part that can't be read fails the result instead of leaving rows out.
    api.script({ok(result({{"I", "fixed"}}, first,
                          {{"statementHandle", "p"}, {"resultSetMetaData", {{"partitionInfo", Json::array({{}, {}})}}}})),
                {200, "\x1f\x8b not a result"}});
    // The limit is above the 80 rows of the first partition, so the second one has to be fetched
    // and read.
    auto broken = run(sf::run_query(s, ungated("select i from t"), 1000));
    ASSERT_FALSE(broken);
    // The message counts from 1: "part 2" is the one requested as partition=1.
    EXPECT_EQ(broken.error().message, "Snowflake sent part 2 of the result in a form that couldn't be read");

    // Without numRows the first partition's rows are the total.
    api.script({ok(R"({"data":[["1"],["2"]]})")});
    auto bare = run(sf::run_query(s, ungated("select 1"), 100));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->messages, std::vector<std::string>{"2 rows"});
}

// Each reply ends the statement at its first request. The HTTP status, the body and the SQLSTATE
// together decide the message and the kind of the error.
TEST_F(SnowflakeApi, FailedAnswersBecomeErrors) {
    auto s = open();
    // A body that isn't JSON is shown as text, cut after 500 characters. The opening tags take 12,
    // which leaves 488 of the two-byte letters, or 12 + 976 = 988 bytes. Counting bytes instead
    // would give a shorter text.
    std::string html = "<html><body>";
    for (int i = 0; i < 600; ++i) html += "\xC3\xA9";  // é: 2 bytes, 1 character
    // A SQLSTATE is added in brackets when the answer has one; the "code" field is not shown. Two
    // answers with status 422 differ in kind because 57014 means cancelled. A 202 without a status
    // address is Other: the statement was taken, but there is nowhere to ask about it.
    struct Case {
        fake::Reply reply;
        std::string message;
        db::DbErrorKind kind;
    } cases[] = {
        {{401, R"({"message":"Invalid OAuth access token.","code":"390303"})"},
         "Snowflake refused the sign-in (401 Unauthorized): Invalid OAuth access token.",
         db::DbErrorKind::Authentication},
        {{403, "nope"}, "Snowflake refused the sign-in (403 Forbidden): nope", db::DbErrorKind::Authentication},
        {{500, html, 0ms, "text/html"}, html.substr(0, 12 + 488 * 2), db::DbErrorKind::Sql},
        {{422, R"({"message":"Object 'T' does not exist or not authorized.","sqlState":"42S02"})"},
         "Object 'T' does not exist or not authorized. [42S02]", db::DbErrorKind::Sql},
        {{422, R"({"message":"SQL execution canceled","sqlState":"57014"})"}, "SQL execution canceled [57014]",
         db::DbErrorKind::Cancelled},
        {{400, R"({"message":"bad request"})"}, "bad request", db::DbErrorKind::Sql},
        {{202, "not json"}, "Snowflake didn't say where to check the statement", db::DbErrorKind::Other},
    };
    for (const auto& c : cases) {
        api.script({c.reply});
        auto out = run(sf::run_query(s, ungated("select 1"), 10));
        ASSERT_FALSE(out) << c.message;
        EXPECT_EQ(out.error().message, c.message);
        EXPECT_EQ(out.error().kind, c.kind) << c.message;
    }
}

TEST_F(SnowflakeApi, PollAddressMustBeAPathOnTheSameHost) {
    auto s = open();
    // An absolute address on the session's own host is polled by its path.
    api.script({{202, Json{{"statementHandle", "h"}, {"statementStatusUrl", api.base() + "/api/v2/statements/h"}}.dump()},
                one_row()});
    ASSERT_TRUE(run(sf::run_query(s, ungated("select 1"), 10)));
    ASSERT_EQ(api.requests().size(), 2u);
    // Only the path is left: the scheme, host and port of the session's own address were taken
    // off.
    EXPECT_EQ(api.requests()[1].target, "/api/v2/statements/h");

    // Joined to the base address, "@other.example/x" would turn the real host into a user name and
    // send the token elsewhere. The last entry starts with the whole base address, but the extra
    // digit makes it a different port, so comparing prefixes isn't enough.
    for (std::string url : {std::string("@other.example/x"), std::string("//other.example/x"),
                            std::string("https://other.example/x"), std::string("x/y"), std::string("/a b"),
                            std::string("/x@other.example"), std::string("http://127.0.0.1:1/x"), api.base() + "0/x"}) {
        api.forget();
        api.script({{202, Json{{"statementHandle", "h"}, {"statementStatusUrl", url}}.dump()}});
        auto out = run(sf::run_query(s, ungated("select 1"), 10));
        ASSERT_FALSE(out) << url;
        EXPECT_EQ(out.error().message, "Snowflake didn't say where to check the statement") << url;
        // The submission is the only request: the address is turned down before any poll goes out.
        EXPECT_EQ(api.requests().size(), 1u) << url;
    }
}

// Settings are checked in a fixed order, and the first problem found is the one reported. Most
// cases therefore fill in everything except the field they are about.
TEST_F(SnowflakeApi, OpeningChecksSettingsBeforeAnyTraffic) {
    struct Case {
        std::string host, user, password;
        config::SnowflakeAuth auth;
        std::string message;
    };
    // An account that would make the address name another host (and send the token there).
    const std::string plain_only = R"(The Snowflake account identifier can hold only letters, digits, ".", "_" and "-".)";
    // Whatever is appended after "#" belongs to the fragment of a URL, so the host would stay
    // localhost, at the port of the fake.
    const std::string elsewhere = "localhost:" + std::to_string(api.port()) + "/x#";
    Case cases[] = {
        {"  ", "u", "t", config::SnowflakeAuth::AccessToken, "Enter the Snowflake account identifier."},
        {".snowflakecomputing.com", "u", "t", config::SnowflakeAuth::OAuth, "Enter the Snowflake account identifier."},
        {"acct", "", "t", config::SnowflakeAuth::KeyPair, "Enter the Snowflake user name."},
        {"https://my_org-acct.eu-west-1/", "", "t", config::SnowflakeAuth::KeyPair, "Enter the Snowflake user name."},
        {"acct", "u", "  ", config::SnowflakeAuth::AccessToken, "Enter the token."},
        {"acct", "u", "t", config::SnowflakeAuth::ConnectionsToml, "connections.toml wasn't read"},
        {elsewhere, "u", "t", config::SnowflakeAuth::AccessToken, plain_only},
        {"https://" + elsewhere, "u", "t", config::SnowflakeAuth::OAuth, plain_only},
        {"acct@127.0.0.1", "u", "t", config::SnowflakeAuth::AccessToken, plain_only},
        {"acct/../x?y", "u", "t", config::SnowflakeAuth::AccessToken, plain_only},
        {"ac ct", "u", "t", config::SnowflakeAuth::AccessToken, plain_only},
        {"HTTPS://acct", "u", "t", config::SnowflakeAuth::AccessToken, plain_only},
    };
    for (const auto& c : cases) {
        // Starts from settings that work with the fake, so only the fields replaced here can be
        // the cause of the refusal.
        auto cfg = record(api);
        cfg.host = c.host;
        cfg.user = c.user;
        cfg.password = c.password;
        cfg.snowflake_auth = c.auth;
        auto s = run(sf::connect(cfg, "", fast()));
        ASSERT_FALSE(s) << c.message;
        EXPECT_EQ(s.error().message, c.message);
        EXPECT_EQ(s.error().kind, db::DbErrorKind::Other);
    }
    // Plain HTTP carries the token in the clear: only to this computer.
    for (std::string host : {"http://example.com:8080", "http://127.0.0.1.example.com/", "http://u@127.0.0.1:1/",
                             "http://10.0.0.1"}) {
        auto cfg = record(api);
        cfg.host = host;
        auto s = run(sf::connect(cfg, "", fast()));
        ASSERT_FALSE(s) << host;
        EXPECT_TRUE(s.error().message.starts_with("A plain http:// address is only accepted for this computer"))
            << s.error().message;
    }
    // Covers both loops above: not one of the refused settings led to a request.
    EXPECT_TRUE(api.requests().empty());

    // The probe's refusal is the connect's error.
    api.script({{401, R"({"message":"Programmatic access token is invalid."})"}});
    auto refused = run(sf::connect(record(api), "", fast()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, db::DbErrorKind::Authentication);
    // A refused sign-in isn't repeated, unlike the slow-down answers: the probe is sent once.
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(statement_of(api.requests()[0]), "SELECT 1");
}

// The fake answers a synchronous submission only after its long wait, so
// Cancel reaches the statement at once only when it went asynchronously.
TEST_F(SnowflakeApi, CancelPostsToTheStatementBeingPolled) {
    // The spawned query uses this session, and a failing ASSERT would leave the test while the
    // query still runs, so the session lives in the fixture. A std::list keeps the reference valid
    // when more sessions are added.
    auto& s = kept.emplace_back(open());
    // It works on the session's shared inner state, which is where a running query leaves its
    // handle, so it can be made before the query starts.
    sf::SfCancel cancel{s.inner};
    ASSERT_TRUE(run(cancel.cancel()));  // nothing heard of yet: nothing sent
    EXPECT_TRUE(api.requests().empty());

    api.hold_until_cancelled("h9");
    auto running = rt::spawn_future(runtime, sf::run_query(s, ungated("call system$wait(600)"), 10));
    // Returns once the submission has reached the fake. The session may not have read the answer
    // yet, hence the second wait below.
    ASSERT_TRUE(api.wait_for(1));
    const auto deadline = std::chrono::steady_clock::now() + 1min;
    while (!s.inner->running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // Cancelling before the handle is stored would have nothing to post to, so the test goes on
    // only when the handle is there.
    EXPECT_EQ(s.inner->running(), "h9");
    auto sent = run(cancel.cancel());
    EXPECT_TRUE(sent) << (sent ? "" : sent.error());
    expect_cancelled(running);
    // The number of polls before the cancel depends on timing, so the request is searched for
    // rather than expected at a fixed place.
    bool posted = false;
    for (const auto& r : api.requests())
        if (r.method == "POST" && r.target == "/api/v2/statements/h9/cancel") {
            posted = true;
            EXPECT_TRUE(r.body.empty());
            EXPECT_EQ(r.header("content-type"), "application/json");
            EXPECT_EQ(r.header("authorization"), "Bearer tok-123");
        }
    EXPECT_TRUE(posted);

    // A refused cancel is reported, not swallowed.
    api.on([](const fake::Recorded& r) {
        // Only the cancel is refused; other requests are told that the statement is still running.
        if (r.target.ends_with("/cancel"))
            return fake::Reply{422, R"({"message":"Statement h8 not found","code":"000709"})"};
        return fake::Reply{202, R"({"statementHandle":"h8","statementStatusUrl":"/api/v2/statements/h8"})"};
    });
    // Storing a handle directly stands in for a running query, so the answer to the cancel can be
    // tested without one.
    s.inner->set_running("h8");
    auto refused = run(cancel.cancel());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Snowflake didn't cancel the statement (422 Unprocessable Entity): Statement h8 not found");
    // No query owns this handle, so nothing else would clear it.
    s.inner->clear_running();
}

// A user without a default warehouse: the service refuses multi-statement
// requests that name none, so one statement must go as a single one.
TEST_F(SnowflakeApi, OneStatementGoesAsASingleStatementRequest) {
    // Opens its own session because open() has no way to leave out the warehouse.
    auto cfg = record(api);
    cfg.warehouse = "";
    api.script({one_row()});
    auto s = run(sf::connect(cfg, "", fast()));
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(Json::parse(api.requests().at(0).body)["parameters"]["MULTI_STATEMENT_COUNT"], "1");  // the probe
    // The count "0" lets a request hold any number of statements; "1" makes it a plain single one.
    // A closing semicolon and line break don't add a statement. The same one-row answer is a good
    // result for one statement and an error for a script of two.
    struct Case {
        std::string script, count;
        bool ok;
    } cases[] = {
        {"select 1", "1", true},
        {"select 1;\n", "1", true},
        {"select 1; select 2", "0", false},
    };
    for (const auto& c : cases) {
        api.forget();
        api.on([](const fake::Recorded&) { return one_row(); });
        auto out = run(sf::run_query(*s, ungated(c.script), 10));
        EXPECT_EQ(bool(out), c.ok) << c.script;
        ASSERT_FALSE(api.requests().empty());
        // Only the first request is looked at, because that is the submission, which carries the
        // count.
        EXPECT_EQ(Json::parse(api.requests()[0].body)["parameters"]["MULTI_STATEMENT_COUNT"], c.count) << c.script;
    }
}

// 429, 503 and 504 ask the client to slow down: the same request is sent
// again after growing pauses, a resubmission flagged as a retry of its id.
TEST_F(SnowflakeApi, SlowDownAnswersAreRetried) {
    auto s = open();
    const std::string status = R"({"statementHandle":"h1","statementStatusUrl":"/api/v2/statements/h1"})";
    const fake::Reply busy{429, R"({"message":"Too many requests"})"};
    // The POST meets 429, then 503, and is accepted on its third try. The first poll meets 504,
    // then 429, and gets the rows on its third try. That makes six requests.
    api.script({busy, {503, "unavailable"}, {202, status}, {504, "gateway"}, busy, one_row()});
    auto out = run(sf::run_query(s, ungated("select 1"), 10));
    ASSERT_TRUE(out) << out.error().message;
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 6u);
    EXPECT_TRUE(reqs[0].target.ends_with("&async=true"));
    // The request id stays the same, so the service can tell a repeat from a new statement. The
    // flag is added once, even on the second repeat; repeated polls need none, as they start
    // nothing.
    for (int i : {1, 2}) EXPECT_EQ(reqs[i].target, reqs[0].target + "&retry=true");
    for (int i : {3, 4, 5}) EXPECT_EQ(reqs[i].target, "/api/v2/statements/h1");

    // The retries are bounded.
    api.forget();
    api.on([busy](const fake::Recorded&) { return busy; });
    auto gave_up = run(sf::run_query(s, ungated("select 1"), 10));
    ASSERT_FALSE(gave_up);
    EXPECT_EQ(gave_up.error().message, "Too many requests");
    // The first attempt plus the allowed repeats. After that the last answer is reported like any
    // other failure.
    EXPECT_EQ(api.requests().size(), 1u + sf::Timing{}.retries);
}

TEST_F(SnowflakeApi, CancelEndsTheWaitBeforeARetry) {
    sf::Timing slow = fast();
    // The long pause holds the query between its first and second attempt, which is where the
    // cancel has to reach it.
    slow.retry_first = 60s;
    auto& s = kept.emplace_back(open("analytics", slow));
    api.on([](const fake::Recorded&) { return fake::Reply{429, R"({"message":"Too many requests"})"}; });
    auto running = rt::spawn_future(runtime, sf::run_query(s, ungated("select 1"), 10));
    ASSERT_TRUE(api.wait_for(1));
    // With no handle there is no address to cancel at, so the cancel has to end the pause inside
    // the client itself.
    ASSERT_TRUE(run(sf::SfCancel{s.inner}.cancel()));  // no handle known yet: nothing to post
    expect_cancelled(running);
    // Neither a second attempt nor a cancel request went out.
    EXPECT_EQ(api.requests().size(), 1u);
}

TEST_F(SnowflakeApi, DryRunIsOneRequestHoldingItsRollback) {
    auto s = open();
    // The four handles stand for BEGIN, the UPDATE, the SELECT and ROLLBACK. Answers are chosen by
    // the end of the address, and the first and last share the plain "ok" row.
    api.on([](const fake::Recorded& r) {
        if (r.method == "POST") return ok(R"({"statementHandles":["b","u","q","r"]})");
        if (r.target.ends_with("/u"))
            return ok(result({{"number of rows updated", "fixed"}}, Json::array({Json::array({"3"})})));
        if (r.target.ends_with("/q")) return ok(result({{"A", "date"}}, Json::array({Json::array({"0"})})));
        return ok(result({{"status", "text"}}, Json::array({Json::array({"ok"})})));
    });
    auto out = run(sf::dry_run(s, ungated_list({"UPDATE t SET a = 1 -- trailing note", "SELECT a FROM t;"}), 100));
    ASSERT_TRUE(out) << out.error().message;
    // Four statements ran, but the results of BEGIN and ROLLBACK are left out, so the list matches
    // the statements passed in.
    ASSERT_EQ(out->size(), 2u);
    EXPECT_EQ((*out)[0].messages, std::vector<std::string>{"1 row"});
    // A date arrives as a number of days since 1970-01-01, so "0" is that day.
    EXPECT_EQ((*out)[1].result->cell(0, 0), "1970-01-01");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 5u);
    // Each semicolon stands on a line of its own. Right after "-- trailing note" it would be part
    // of the comment, and the UPDATE would run into the SELECT. The semicolon that the SELECT
    // already had is dropped, so no empty statement appears.
    EXPECT_EQ(statement_of(reqs[0]),
              "BEGIN TRANSACTION;\nUPDATE t SET a = 1 -- trailing note\n;\nSELECT a FROM t\n;\nROLLBACK;");

    api.forget();
    // Snowflake commits around a DDL statement, so the closing ROLLBACK couldn't undo it, and a
    // BEGIN would interfere with the transaction around the list. One such statement refuses the
    // whole list, the harmless SELECT before it included.
    for (std::string st : {"CREATE TABLE x (a INT)", "drop table t", "BEGIN", "ALTER TABLE t ADD b INT"}) {
        auto refused = run(sf::dry_run(s, ungated_list({"SELECT 1", st}), 100));
        ASSERT_FALSE(refused) << st;
        EXPECT_EQ(refused.error().kind, db::DbErrorKind::Sql);
        EXPECT_NE(refused.error().message.find("can't be dry-run"), std::string::npos) << refused.error().message;
    }
    EXPECT_TRUE(api.requests().empty());
}

TEST_F(SnowflakeApi, EditBlockText) {
    EXPECT_EQ(sf::edit_block({"UPDATE \"T\" SET \"A\" = 'it''s \\ x' WHERE \"ID\" = 1;"}, true),
              "EXECUTE IMMEDIATE 'DECLARE\n"
              "  qzt_rows INTEGER DEFAULT 0;\n"
              "BEGIN\n"
              "  BEGIN TRANSACTION;\n"
              "  UPDATE \"T\" SET \"A\" = ''it''''s \\\\ x'' WHERE \"ID\" = 1\n"
              "  ;\n"
              "  qzt_rows := COALESCE(SQLROWCOUNT, 0);\n"
              "  IF (qzt_rows <> 1) THEN\n"
              "    ROLLBACK;\n"
              "    RETURN ''QZT_NOT_ONE_ROW 1 '' || qzt_rows;\n"
              "  END IF;\n"
              "  COMMIT;\n"
              "  RETURN ''QZT_OK'';\n"
              "EXCEPTION\n"
              "  WHEN OTHER THEN\n"
              "    ROLLBACK;\n"
              "    RAISE;\n"
              "END;'");
    // Without edits the frame stays the same, with nothing between BEGIN TRANSACTION and COMMIT.
    EXPECT_EQ(sf::edit_block({}, false),
              "EXECUTE IMMEDIATE 'DECLARE\n  qzt_rows INTEGER DEFAULT 0;\nBEGIN\n  BEGIN TRANSACTION;\n  COMMIT;\n"
              "  RETURN ''QZT_OK'';\nEXCEPTION\n  WHEN OTHER THEN\n    ROLLBACK;\n    RAISE;\nEND;'");
}

TEST_F(SnowflakeApi, EditListIsOneRequestThatRollsBackOnAnyFailure) {
    auto s = open();
    const std::vector<std::string> edits = {"UPDATE t SET a = 1 WHERE id = 1", "UPDATE t SET a = 2 WHERE id = 2"};
    // Builds the answer to a block: one row with one cell, holding the text that the block
    // returns.
    auto answer = [](std::string value) {
        return ok(result({{"anonymous block", "text"}}, Json::array({Json::array({value})})));
    };
    api.script({answer("QZT_OK")});
    // QZT_OK carries no number, so the 2 is the number of edits, each of which changed one row.
    EXPECT_EQ(run(sf::apply_updates(s, ungated_writes(edits), true)), 2u);
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    auto body = Json::parse(reqs[0].body);
    // Two edits, yet one statement: they are wrapped in a single EXECUTE IMMEDIATE.
    EXPECT_EQ(body["parameters"]["MULTI_STATEMENT_COUNT"], "1");
    EXPECT_EQ(body["statement"], sf::edit_block(edits, true));

    // Position first, then the row count: the second edit changed 2 rows, so the error names
    // edits[1].
    api.script({answer("QZT_NOT_ONE_ROW 2 2")});
    auto two = run(sf::apply_updates(s, ungated_writes(edits), true));
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error(), db::not_one_row(2, edits[1]));

    // Without the one-row rule: the statements between BEGIN and COMMIT, as one script.
    api.forget();
    api.on([](const fake::Recorded& r) {
        if (r.method == "POST") return ok(R"({"statementHandles":["b","u1","u2","c"]})");
        return ok(result({{"status", "text"}}, Json::array({Json::array({"ok"})})));
    });
    EXPECT_EQ(run(sf::apply_updates(s, ungated_writes(edits), false)), 2u);
    reqs = api.requests();
    // One submission and a GET for each of the four handles.
    ASSERT_EQ(reqs.size(), 5u);
    body = Json::parse(reqs[0].body);
    EXPECT_EQ(body["parameters"]["MULTI_STATEMENT_COUNT"], "0");
    EXPECT_EQ(body["statement"],
              "BEGIN;\nUPDATE t SET a = 1 WHERE id = 1;\nUPDATE t SET a = 2 WHERE id = 2;\nCOMMIT;");

    api.script({{422, R"({"message":"Numeric value 'x' is not recognized","sqlState":"22018"})"}});
    auto failed = run(sf::apply_updates(s, ungated_writes(edits), false));
    ASSERT_FALSE(failed);
    // The error is plain text here, with the SQLSTATE added as it is for queries.
    EXPECT_EQ(failed.error(), "Numeric value 'x' is not recognized [22018]");

    // The request succeeded, but the text is neither of the two markers. Whether the commit took
    // place is unknown, so the error claims neither outcome.
    api.script({answer("something else")});
    auto unclear = run(sf::apply_updates(s, ungated_writes(edits), true));
    ASSERT_FALSE(unclear);
    EXPECT_EQ(unclear.error(), "Snowflake gave no clear answer to the edit, so check whether the changes were saved");
}

}  // namespace

// Snowflake has no read-only session: on a read-only connection only
// queries are submitted.
TEST_F(SnowflakeApi, AReadOnlyConnectionSubmitsOnlyQueries) {
    // Wraps the session for the engine-independent layer, because the read-only flag belongs to
    // that handle and not to the Snowflake session.
    auto handle = std::make_shared<db::Session>(db::Session::Snowflake{std::make_shared<sf::SfSession>(open())});
    handle->read_only = true;
    struct Case {
        const char* script;
        const char* refused;  // nullptr: runs
    };
    // The second script begins with a query and is refused for its DELETE, so every statement of a
    // script counts, not just the first.
    const Case cases[] = {
        {"insert into t values (1)", "refused: INSERT"},
        {"select 1; delete from t", "refused: DELETE"},
        {"copy into t from @stage", "refused: COPY"},
        {"put file:///tmp/x @stage", "refused: PUT"},
        {"create or replace table t (x int)", "refused: CREATE"},
        {"select 1", nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.script);
        // Only the script that is meant to run gets a reply; the others must be refused before
        // they need one.
        if (!k.refused) api.script({one_row()});
        // The bare text goes through db::run_query, where the read-only rule applies. The other
        // tests here call the sf functions with ungated() values instead.
        auto r = run(db::run_query(handle, k.script, 100));
        if (!k.refused) {
            EXPECT_TRUE(r) << r.error().message;
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message,
                  std::string("This connection is read-only, so only queries can run (") + k.refused + ")");
    }
    std::vector<std::string> submitted;
    for (const auto& r : api.requests())
        if (auto s = statement_of(r); !s.empty()) submitted.push_back(s);
    EXPECT_EQ(submitted, std::vector<std::string>{"select 1"});
}
