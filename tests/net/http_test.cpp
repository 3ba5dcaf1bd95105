// The curl-on-Asio client against a local responder.
#include <gtest/gtest.h>

#include "net/http.h"
#include "rt/asio.h"
#include "support/fake_sql_api.h"

using namespace std::chrono_literals;

namespace {

// Runs the HTTP client against a scripted server on this machine. The fixture's members are built
// in order, as the client needs the runtime's executor, and are destroyed in reverse, so the
// client goes before the server and the runtime. Its send helper blocks until one transfer ends,
// while tests that need overlap or a timeout drive the client's send themselves.
struct Http : ::testing::Test {
    rt::Runtime runtime;
    fake::SqlApi server;
    std::shared_ptr<net::Client> client = net::Client::make(runtime.io().get_executor(), {"Test/1", 2min}).value();

    std::expected<net::Response, net::Error> send(net::Request r) {
        // Two results are nested here: the outer one tells whether the task ran, the inner one
        // whether the transfer worked. Only the outer is checked, so tests can expect a failed
        // transfer.
        auto out = rt::block_on(runtime, client->send(std::move(r)));
        EXPECT_TRUE(out) << out.error();
        return std::move(*out);
    }
};

TEST_F(Http, SendsMethodHeadersAndBody) {
    // The replies are used in order, one for each request below.
    server.script({{201, "made"}, {200, std::string(300000, 'x')}, {204, ""}});
    auto r = send({"POST", server.base() + "/a?b=c", {{"X-One", "1"}, {"Authorization", "Bearer s", true}}, "{\"k\":1}"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->body, "made");
    auto big = send({"GET", server.base() + "/big", {}, std::nullopt});
    ASSERT_TRUE(big);
    EXPECT_EQ(big->body.size(), 300000u);
    // A POST without a body must still announce a length of 0, which is checked on the third
    // recorded request.
    auto empty_post = send({"POST", server.base() + "/c", {}, std::nullopt});
    ASSERT_TRUE(empty_post);
    EXPECT_EQ(empty_post->status, 204);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/a?b=c");
    EXPECT_EQ(seen[0].body, "{\"k\":1}");
    EXPECT_EQ(seen[0].header("x-one"), "1");
    EXPECT_EQ(seen[0].header("user-agent"), "Test/1");
    EXPECT_EQ(seen[0].header("expect"), "");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[2].header("content-length"), "0");
}

TEST_F(Http, ManyTransfersAtOnce) {
    // Echoing the target shows an answer delivered to the wrong request, and the delay lets the
    // transfers overlap.
    server.on([](const fake::Recorded& r) { return fake::Reply{200, r.target, 20ms}; });
    std::vector<std::future<rt::Result<std::expected<net::Response, net::Error>>>> all;
    // All 16 are started before the first is waited for; waiting inside this loop would run them
    // one by one.
    for (int i = 0; i < 16; ++i)
        all.push_back(rt::spawn_future(runtime, client->send({"GET", server.base() + "/" + std::to_string(i), {}, {}})));
    for (int i = 0; i < 16; ++i) {
        auto r = all[i].get();
        ASSERT_TRUE(r && *r);
        EXPECT_EQ((*r)->body, "/" + std::to_string(i));
    }
}

TEST_F(Http, FailuresAreTold) {
    int port = 0;
    {
        // Lives only long enough to lend its port; once the block ends nothing should be listening
        // there, so the connection is refused.
        fake::SqlApi gone;
        port = gone.port();
    }
    auto refused = send({"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().failure, net::Failure::Connect);
    EXPECT_FALSE(refused.error().text.empty());

    auto odd = send({"GET", "ftp://127.0.0.1/x", {}, {}});  // only http and https
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().failure, net::Failure::Other);
}

TEST_F(Http, AbandonedRequestLeavesTheClientUsable) {
    // The first reply is held for a minute, far beyond the 50ms timeout, so only the timeout can
    // end that wait. The second proves that a dropped transfer does not block the client.
    server.script({{200, "late", 1min}, {200, "next"}});
    auto r = rt::block_on(runtime, rt::with_timeout(client->send({"GET", server.base() + "/slow", {}, {}}), 50ms));
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);  // gave up waiting: the transfer was dropped
    auto next = send({"GET", server.base() + "/next", {}, {}});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "next");
}

TEST(HttpText, StatusText) {
    EXPECT_EQ(net::status_text(401), "401 Unauthorized");
    EXPECT_EQ(net::status_text(403), "403 Forbidden");
    // A code without a known phrase gives the number alone.
    EXPECT_EQ(net::status_text(599), "599");
}

}  // namespace
