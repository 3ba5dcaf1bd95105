// Opening sessions by driver, connecting with password sources, and the
// session's own small operations.
#include "db/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "db/connect.h"
#include "db/duckdb.h"
#include "db/run.h"
#include "rt/asio.h"
#include "support/fake_tds.h"
#include "support/peers.h"
#include "support/records.h"
#include "support/wait.h"
#include "tds/tls_pki.h"

using namespace db;

namespace {

class SessionTest : public ::testing::Test {
protected:
    rt::Runtime runtime;
    peers::TempDir tmp;

    config::ConnectionConfig duck(std::string id = "d1") {
        config::ConnectionConfig c;
        c.id = std::move(id);
        c.driver = config::Driver::DuckDb;
        c.path = (tmp / (c.id + ".duckdb")).string();
        c.create_if_missing = true;
        return c;
    }

    std::expected<Session, DbError> open_(const config::ConnectionConfig& c, std::string db = "") {
        auto r = rt::block_on(runtime, db::open(c, std::move(db)));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    std::expected<Session, DbError> connect_(const config::ConnectionConfig& c, std::string db = "") {
        auto r = rt::block_on(runtime, db::connect(c, std::move(db)));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    // Blocking threads running a job, none left waiting for a thread.
    std::size_t blocking_busy() const {
        if (runtime.blocking_queued() != 0) return 0;
        return runtime.blocking_threads() - runtime.blocking_idle();
    }
};

TEST_F(SessionTest, DuckDbFileGivesTheDuckDbVariant) {
    auto s = open_(duck());
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_TRUE(std::holds_alternative<Session::DuckDb>(s->engine));
    EXPECT_EQ(s->dialect(), Dialect::DuckDb);
    EXPECT_TRUE(s->is_live());
    EXPECT_TRUE(std::holds_alternative<CancelHandle::DuckDb>(s->cancel_handle().engine));
}

TEST_F(SessionTest, BlankPaths) {
    auto c = duck();
    c.path = " ";
    auto s = open_(c);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, "Choose a database file for this connection");
    EXPECT_EQ(s.error().kind, DbErrorKind::Other);

    c.id = "local";
    EXPECT_TRUE(open_(c));
}

TEST_F(SessionTest, AnEmptySessionVariantRunsAndCancelsNothing) {
    // A variant without its engine session cancels nothing and says why.
    Session ora(Session::Oracle{});
    auto r = rt::block_on(runtime, ora.cancel_handle().cancel());
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    auto q = rt::block_on(runtime, run_query(std::make_shared<Session>(Session::Oracle{}), "select 1", 10));
    ASSERT_TRUE(q);
    EXPECT_FALSE(*q);
}

TEST_F(SessionTest, ConnectAppendsTheCredentialNote) {
    auto c = duck();
    c.driver = config::Driver::Postgres;
    c.auth = config::AuthSource::PgPass;
    c.pgpass_file = (tmp / "no_pgpass").string();
    c.host = (tmp / "no-socket-here").string();  // fails at once
    auto s = connect_(c, "postgres");
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().message.find("no-socket-here"), std::string::npos) << s.error().message;
    EXPECT_TRUE(s.error().message.ends_with("doesn't exist)")) << s.error().message;
    EXPECT_NE(s.error().message.find("\n("), std::string::npos);
}

// Reading other tools' files happens on the blocking pool: connects stuck
// on a file leave the two workers free for every other task.
TEST_F(SessionTest, StuckCredentialFilesLeaveTheWorkersFree) {
    auto fifo = tmp / "pgpass";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto c = duck();
    c.driver = config::Driver::Postgres;
    c.auth = config::AuthSource::PgPass;
    c.pgpass_file = fifo.string();
    auto a = rt::spawn_future(runtime, db::connect(c, "postgres"));
    auto b = rt::spawn_future(runtime, db::connect(c, "postgres"));
    // Each connect has failed or sits on a blocking thread before the
    // trivial task comes (a connect that finds the FIFO at once is gone
    // before the other starts, so both are never seen busy together).
    ASSERT_TRUE(test_wait::within_a_minute([&] {
        std::size_t ended = 0;
        for (auto* f : {&a, &b}) ended += f->wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        return blocking_busy() + ended >= 2;
    }));
    auto trivial = rt::spawn_future(runtime, []() -> asio::awaitable<int> { co_return 1; }());
    // Workers stuck in the FIFO would hold it until the FIFO is opened
    // below; the minute is only for a busy machine.
    bool in_time = trivial.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    // Let readers stuck in the FIFO's open go, so that a failure ends.
    int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
    EXPECT_TRUE(in_time);
    for (auto* f : {&a, &b}) {
        auto s = f->get();
        ASSERT_TRUE(s);
        ASSERT_FALSE(*s);
        EXPECT_TRUE(s->error().message.ends_with("was ignored because it is not a regular file)")) << s->error().message;
    }
}

asio::awaitable<std::expected<QueryOutcome, DbError>> sqlite_select(config::ConnectionConfig c) {
    auto s = co_await db::open(c, "");
    if (!s) co_return std::unexpected(std::move(s.error()));
    co_return co_await run_query(std::make_shared<Session>(std::move(*s)), "select 1", 10);
}

// Certificate files too: a CA file that is a FIFO fails the connect on its
// own, and a query on another engine still answers meanwhile.
TEST_F(SessionTest, CertificateFifosLeaveTheWorkersFree) {
    auto fifo = tmp / "ca.pem";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fake_tds::Options tds_options;
    tds_options.encryption = fake_tds::Enc::On;
    tds_options.cert_path = tds_test::pki().at("srv.pem");
    tds_options.key_path = tds_test::pki().at("srv.key");
    fake_tds::Server tds(tds_options);
    // Oracle's TCPS starts TLS right after the TCP connect: a silent listener will do.
    fake_tds::Options silent;
    silent.silent = true;
    fake_tds::Server listener(silent);

    config::ConnectionConfig pg;
    pg.driver = config::Driver::Postgres;
    pg.host = "127.0.0.1";
    pg.ssl_mode = config::SslMode::VerifyFull;
    auto ms = fake_tds::record(tds.port());
    ms.ssl_mode = config::SslMode::VerifyCa;
    config::ConnectionConfig ora;
    ora.driver = config::Driver::Oracle;
    ora.host = "127.0.0.1";
    ora.port = listener.port();
    ora.user = "scott";
    ora.password = "tiger";
    ora.ssl_mode = config::SslMode::Require;

    std::vector<std::future<rt::Result<std::expected<Session, DbError>>>> connects;
    for (auto* c : {&pg, &ms, &ora}) {
        c->ssl_root_cert = fifo.string();
        connects.push_back(rt::spawn_future(runtime, db::connect(*c, "")));
        connects.push_back(rt::spawn_future(runtime, db::connect(*c, "")));
    }
    // Each connect has failed or sits on a blocking thread before the query comes.
    ASSERT_TRUE(test_wait::within_a_minute([&] {
        auto ended = std::count_if(connects.begin(), connects.end(), [](auto& f) {
            return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        return blocking_busy() + static_cast<std::size_t>(ended) >= connects.size();
    }));
    auto lite = duck("lite");
    lite.driver = config::Driver::Sqlite;
    auto query = rt::spawn_future(runtime, sqlite_select(lite));
    bool in_time = query.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    // Let readers stuck in the FIFO's open go, again and again (for up to a
    // minute), so that a failure ends.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
        bool all = std::all_of(connects.begin(), connects.end(),
                               [](auto& f) { return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
        if (all) break;
        int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) ::close(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(in_time);
    auto q = query.get();
    ASSERT_TRUE(q && *q);
    for (std::size_t i = 0; i < connects.size(); ++i) {
        auto s = connects[i].get();
        ASSERT_TRUE(s) << i;
        ASSERT_FALSE(*s) << i;
        EXPECT_NE(s->error().message.find("not a regular file"), std::string::npos) << i << ": " << s->error().message;
    }
}

TEST_F(SessionTest, ConnectWithPasswordCommand) {
    auto c = duck();
    c.auth = config::AuthSource::Command;
    c.password_command = "echo pw";
    EXPECT_TRUE(connect_(c));

    c.password_command = "echo nope >&2; exit 3";
    auto bad = connect_(c);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, DbErrorKind::Other);
}

TEST_F(SessionTest, SshSettingsAreIgnoredForFiles) {
    auto c = duck();
    c.ssh.enabled = true;
    c.ssh.host = "db1,db2";
    auto s = connect_(c);
    EXPECT_TRUE(s) << s.error().message;
}

}  // namespace
