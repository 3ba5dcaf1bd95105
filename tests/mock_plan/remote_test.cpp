// Made statements a batch at a time in one transaction on SQL Server,
// Oracle and Snowflake, against fake servers that speak each protocol:
// each batch is made only once the one before it has run, a failure or a
// stop midway sends no COMMIT (nor moves Snowflake's gathered rows into
// the table) and ends the transaction, and the window's insert goes the
// same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "db/pool.h"
#include "db/run_batches.h"
#include "db/tool_session.h"
#include "db/snowflake_testing.h"
#include "mock_data_plan_load.h"
#include "rt/asio.h"
#include "rt/sync.h"
#include "support/fake_tds.h"
#include "support/oracle_sql_fake.h"
#include "support/records.h"
#include "strutil.h"
#include "support/wait.h"
#include "tds/tls_pki.h"

using namespace mock_data;

namespace {

// Statements holding this fail at the server.
constexpr std::string_view kRefused = "'refused'";

// One engine's fake server: what it was asked to run, and what the
// transaction statements around the batches are.
class Remote {
public:
    virtual ~Remote() = default;
    virtual config::ConnectionConfig config() const = 0;
    // Every statement the server got since the session opened, in order.
    virtual std::vector<std::string> sent() const = 0;
    virtual void opened() = 0;
    // Around the batches written into `into`, for the table `target`.
    virtual std::vector<std::string> begin(const std::string& into, const std::string& target) const = 0;
    virtual std::vector<std::string> commit(const std::string& into, const std::string& target) const = 0;
    virtual std::vector<std::string> rollback(const std::string& into) const = 0;
    // Where the batches go: the table itself, or one of the engine's own.
    virtual bool gathers() const { return false; }
    virtual Dialect dialect() const = 0;
    // Cuts the open connections, as a server that ended the sessions does.
    virtual void drop() {}
    // Whether a Cancel made between two batches refuses the next one (SQL
    // Server's cancel holds for the rest of the run it was made for).
    virtual bool cancel_refuses_next() const { return false; }
};

class MsSql : public Remote {
public:
    MsSql() : server_(options()) {}
    config::ConnectionConfig config() const override { return fake_tds::record(server_.port()); }
    std::vector<std::string> sent() const override {
        std::vector<std::string> out;
        for (const auto& s : server_.seen())
            for (const auto& b : s.batches) out.push_back(b.sql);
        return std::vector<std::string>(out.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, out.size())), out.end());
    }
    void opened() override { mark_ += sent().size(); }
    std::vector<std::string> begin(const std::string&, const std::string&) const override {
        return {"BEGIN TRANSACTION"};
    }
    std::vector<std::string> commit(const std::string&, const std::string&) const override {
        return {"COMMIT TRANSACTION"};
    }
    std::vector<std::string> rollback(const std::string&) const override {
        return {"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"};
    }
    Dialect dialect() const override { return Dialect::MsSql; }
    void drop() override { server_.drop_connection(); }
    bool cancel_refuses_next() const override { return true; }

private:
    static fake_tds::Options options() {
        namespace tok = fake_tds::tok;
        fake_tds::Options o;
        o.encryption = fake_tds::Enc::Off;
        o.cert_path = tds_test::pki().at("srv.pem");
        o.key_path = tds_test::pki().at("srv.key");
        o.on_batch = [](const std::string& sql) {
            auto cat = [](std::initializer_list<fake_tds::Bytes> parts) {
                fake_tds::Bytes b;
                for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
                return b;
            };
            if (sql == "BEGIN TRANSACTION") return cat({tok::env_begin_tran(), tok::done()});
            if (sql == "COMMIT TRANSACTION") return cat({tok::env_commit_tran(), tok::done()});
            if (sql.find(kRefused) != std::string::npos)
                return cat({tok::error(2627, 14, "Violation of UNIQUE KEY constraint"), tok::done(2)});
            return tok::done(0x10, 1);
        };
        return o;
    }
    fake_tds::Server server_;
    std::size_t mark_ = 0;
};

class Oracle : public Remote {
public:
    Oracle() {
        db_.on("SELECT SYS_CONTEXT('USERENV', 'SID') FROM dual",
               oracle_sql_fake::Rows{{{"SID", 1, 100}}, {{std::string("42")}}});
        db_.on("SELECT serial# FROM v$session WHERE sid = 42",
               oracle_sql_fake::Rows{{{"SERIAL#", 2, 22}}, {{std::string("7")}}});
        db_.on([](std::string_view sql) { return sql.find(kRefused) != std::string_view::npos; },
               oracle_sql_fake::Fail{1, "ORA-00001: unique constraint (S.K) violated"});
    }
    ~Oracle() override { EXPECT_TRUE(db_.failures().empty()) << db_.failures().front(); }
    config::ConnectionConfig config() const override {
        config::ConnectionConfig c;
        c.id = "ora-" + std::to_string(db_.port());
        c.driver = config::Driver::Oracle;
        c.host = "127.0.0.1";
        c.port = db_.port();
        c.user = "scott";
        c.password = "tiger";
        c.database = "FREEPDB1";
        c.ssl_mode = config::SslMode::Disable;
        return c;
    }
    std::vector<std::string> sent() const override {
        using C = oracle_sql_fake::Call;
        std::vector<std::string> out;
        // A cancel's statements go on a connection of their own.
        for (const auto& r : db_.requests())
            if ((r.call == C::Query || r.call == C::Execute || r.call == C::Plsql || r.call == C::Reexecute) &&
                !cancel_statement(r.sql))
                out.push_back(r.sql);
        return std::vector<std::string>(out.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, out.size())), out.end());
    }
    void opened() override { mark_ += sent().size(); }
    std::vector<std::string> begin(const std::string&, const std::string&) const override { return {}; }
    std::vector<std::string> commit(const std::string&, const std::string&) const override { return {"COMMIT"}; }
    std::vector<std::string> rollback(const std::string&) const override { return {"ROLLBACK"}; }
    Dialect dialect() const override { return Dialect::Oracle; }
    void drop() override { db_.drop_connections(); }
    bool cancel_sent() const {
        for (const auto& q : db_.sql())
            if (q == "ALTER SYSTEM CANCEL SQL '42, 7'") return true;
        return false;
    }
    oracle_sql_fake::Server& fake() { return db_; }
    static bool cancel_statement(std::string_view sql) {
        return sql.starts_with("SELECT serial# FROM v$session") || sql.starts_with("ALTER SYSTEM CANCEL SQL");
    }

private:
    oracle_sql_fake::Server db_;
    std::size_t mark_ = 0;
};

class Snowflake : public Remote {
public:
    Snowflake() {
        api_.on([this](const fake::Recorded& r) {
            const std::string sql = sftest::statement_of(r);
            if (sql.find(kRefused) != std::string::npos ||
                (refuse_staging_ && sql.starts_with("CREATE TRANSIENT TABLE")))
                return fake::Reply{422, R"({"message":"Duplicate key value violates unique constraint","sqlState":"23505"})"};
            if (refuse_drop_ && sql.starts_with("DROP TABLE"))
                return fake::Reply{422, R"({"message":"Insufficient privileges to operate on table","sqlState":"42501"})"};
            if (sftest::Json::parse(r.body, nullptr, false).value("parameters", sftest::Json::object())
                    .value("MULTI_STATEMENT_COUNT", "1") != "1")
                return sftest::ok(R"({"statementHandles":[]})");
            return sftest::one_row();
        });
    }
    config::ConnectionConfig config() const override {
        auto c = sftest::record(api_);
        c.id = "sf-" + std::to_string(api_.port());
        return c;
    }
    std::vector<std::string> sent() const override {
        std::vector<std::string> out;
        for (const auto& r : api_.requests())
            if (r.method == "POST" && !sftest::statement_of(r).empty()) out.push_back(sftest::statement_of(r));
        return out;
    }
    void opened() override { api_.forget(); }
    std::vector<std::string> begin(const std::string& into, const std::string& target) const override {
        return {"CREATE TRANSIENT TABLE " + into + " AS SELECT " + names() + " FROM " + target + " WHERE 1 = 0"};
    }
    std::vector<std::string> commit(const std::string& into, const std::string& target) const override {
        return {"INSERT INTO " + target + " (" + names() + ") SELECT " + names() + " FROM " + into,
                "DROP TABLE IF EXISTS " + into};
    }
    std::vector<std::string> rollback(const std::string& into) const override {
        return {"DROP TABLE IF EXISTS " + into};
    }
    bool gathers() const override { return true; }
    Dialect dialect() const override { return Dialect::Snowflake; }
    void refuse_staging() { refuse_staging_ = true; }
    void refuse_drop() { refuse_drop_ = true; }

private:
    static std::string names() {
        const Dialect d = Dialect::Snowflake;
        return d.quote_ident("k") + ", " + d.quote_ident("name");
    }
    std::atomic<bool> refuse_staging_{false};  // read by the server's threads: outlives them
    std::atomic<bool> refuse_drop_{false};
    fake::SqlApi api_;
};

std::unique_ptr<Remote> remote(std::string_view name) {
    if (name == "mssql") return std::make_unique<MsSql>();
    if (name == "oracle") return std::make_unique<Oracle>();
    return std::make_unique<Snowflake>();
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class MockRemote : public ::testing::TestWithParam<std::string> {
protected:
    std::unique_ptr<Remote> server = remote(GetParam());
    rt::Runtime runtime;
    db::Pool pool;
    const db::BatchTarget target{"s", "t", {"k", "name"}};

    void TearDown() override { pool.release("edit"); }

    std::string target_name() const { return server->dialect().qualified(target.schema, target.table); }

    // What the server got since the session opened: the engine's
    // statements before the batches, n batch statements, and those that
    // keep the rows or drop them.
    void expect_batches(std::size_t n, bool kept) {
        const auto sent = server->sent();
        std::string into = target_name();
        if (server->gathers() && !sent.empty()) {
            const std::string_view create = "CREATE TRANSIENT TABLE ";
            into = sent[0].substr(create.size(), sent[0].find(" AS SELECT ") - create.size());
        }
        const auto before = server->begin(into, target_name());
        const auto after = kept ? server->commit(into, target_name()) : server->rollback(into);
        ASSERT_EQ(sent.size(), before.size() + n + after.size()) << ::testing::PrintToString(sent);
        EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before.size())),
                  before);
        EXPECT_EQ(std::vector<std::string>(sent.end() - static_cast<std::ptrdiff_t>(after.size()), sent.end()), after);
        for (std::size_t i = before.size(); i < before.size() + n; ++i) {
            EXPECT_TRUE(sent[i].starts_with("INSERT ")) << sent[i];
            EXPECT_NE(sent[i].find(" " + into + " ("), std::string::npos) << sent[i].substr(0, 80);
        }
    }

    db::SessionHandle session() {
        auto s = rt::block_on(runtime, pool.get(server->config(), "", "edit"));
        if (!s || !*s) throw std::runtime_error(s ? s->error().message : s.error());
        server->opened();
        return **s;
    }

    // Three batches of two statements, each naming the table it was asked
    // for; with `fail_at`, that batch fails to be made.
    struct Made {
        std::mutex m;
        std::vector<std::size_t> seen_when_called;  // statements the server had when each call came
        std::vector<std::string> into;
        std::vector<std::string> statements;
    };
    db::NextBatchInto batches(std::shared_ptr<Made> made, std::optional<std::size_t> refused_in = {},
                              std::optional<std::size_t> fail_at = {}) {
        Remote* r = server.get();
        return [made, r, refused_in, fail_at](const std::string& into) -> db::Batch {
            std::lock_guard lock(made->m);
            const std::size_t call = made->seen_when_called.size() + 1;
            const auto sent = r->sent();
            made->seen_when_called.push_back(static_cast<std::size_t>(
                std::count_if(sent.begin(), sent.end(), [&](const std::string& s) { return s.starts_with("INSERT INTO " + into + " "); })));
            made->into.push_back(into);
            if (fail_at == call) return std::unexpected(std::string("Only 2 rows can have different keys"));
            if (call > 3) return std::nullopt;
            std::vector<std::string> batch;
            for (std::size_t i = 0; i < 2; ++i) {
                const std::string value = refused_in == call && i == 0 ? std::string(kRefused) : std::to_string(call * 10 + i);
                batch.push_back("INSERT INTO " + into + " (k, name) VALUES (" + value + ", 'x')");
            }
            made->statements.insert(made->statements.end(), batch.begin(), batch.end());
            return batch;
        };
    }
};

// Each batch is made only after the statements of the one before it have
// reached the server: memory holds one batch, never the whole list.
TEST_P(MockRemote, EachBatchIsMadeOnceTheOneBeforeItRan) {
    auto made = std::make_shared<Made>();
    std::vector<std::uint64_t> heard;
    auto r = rt::block_on(runtime, db::run_batches_in_transaction(session(), target, batches(made),
                                                                  [&](std::uint64_t done) {
                                                                      heard.push_back(done);
                                                                      return true;
                                                                  }));
    ASSERT_TRUE(r && *r) << (r ? r->error() : r.error());
    EXPECT_EQ((*r)->statements, 6u);
    EXPECT_EQ(made->seen_when_called, (std::vector<std::size_t>{0, 2, 4, 6}));
    EXPECT_EQ(heard, (std::vector<std::uint64_t>{1, 2, 3}));
    const std::string into = made->into.at(0);
    EXPECT_TRUE(std::all_of(made->into.begin(), made->into.end(), [&](const std::string& i) { return i == into; }));
    EXPECT_EQ(into == target_name(), !server->gathers()) << into;
    EXPECT_EQ(server->sent(), joined({server->begin(into, target_name()), made->statements,
                                      server->commit(into, target_name())}));
}

// A statement the server refuses, a batch that can't be made and a stop
// after the first batch: no COMMIT goes (nothing reaches the table), the
// transaction is rolled back, and the next run on the session is whole.
TEST_P(MockRemote, AFailureOrAStopMidwayKeepsNothing) {
    enum class How { Refused, NotMade, Stopped };
    for (How how : {How::Refused, How::NotMade, How::Stopped}) {
        SCOPED_TRACE(static_cast<int>(how));
        auto s = session();
        auto made = std::make_shared<Made>();
        auto next = batches(made, how == How::Refused ? std::optional<std::size_t>(2) : std::nullopt,
                            how == How::NotMade ? std::optional<std::size_t>(2) : std::nullopt);
        db::Between between = [how](std::uint64_t done) { return !(how == How::Stopped && done == 1); };
        auto r = rt::block_on(runtime, db::run_batches_in_transaction(s, target, std::move(next), between));
        ASSERT_TRUE(r);
        ASSERT_FALSE(*r);
        const std::string into = made->into.at(0);
        std::vector<std::string> ran(made->statements.begin(), made->statements.begin() + 2);
        switch (how) {
        case How::Refused:
            // The server's own message.
            EXPECT_NE(strutil::ascii_lower(r->error()).find("unique"), std::string::npos) << r->error();
            ran.push_back(made->statements.at(2));
            break;
        case How::NotMade: EXPECT_EQ(r->error(), "Only 2 rows can have different keys"); break;
        case How::Stopped: EXPECT_EQ(r->error(), db::kStoppedBetween); break;
        }
        EXPECT_EQ(made->seen_when_called.size(), how == How::Stopped ? 1u : 2u);
        EXPECT_EQ(server->sent(), joined({server->begin(into, target_name()), ran, server->rollback(into)}));

        server->opened();
        auto again = std::make_shared<Made>();
        auto whole = rt::block_on(runtime, db::run_batches_in_transaction(s, target, batches(again)));
        ASSERT_TRUE(whole && *whole) << (whole ? whole->error() : whole.error());
        const std::string next_into = again->into.at(0);
        EXPECT_EQ(server->sent(), joined({server->begin(next_into, target_name()), again->statements,
                                          server->commit(next_into, target_name())}));
    }
}

Plan plan_for(Dialect d, std::uint64_t rows) {
    db::RelationDetails details;
    details.columns.push_back({.name = "k", .data_type = "integer", .not_null = true});
    details.columns.push_back({.name = "name", .data_type = "varchar(40)"});
    details.keys.push_back({.name = "t_k", .kind = db::KeyKind::Unique, .columns = {"k"}});
    Plan p = Plan::make_at(d, "s", "t", details, 20000, 7);
    p.columns[0].gen = Gen::Sequence;
    p.columns[1].gen = Gen::FirstName;
    p.rows = rows;
    return p;
}

// The window's insert: 250 rows in three batches into the table (or the
// engine's own), then kept; Cancel pressed after the first batch and held
// there until it reached the engine: the run goes to the next batch's end
// (SQL Server refuses that batch, its run being cancelled), hears the stop
// and rolls back before the answer comes, which says nothing was added.
TEST_P(MockRemote, TheWindowsInsertGoesABatchAtATime) {
    auto s = session();
    const Plan p = plan_for(server->dialect(), 250);
    auto done = rt::block_on(runtime, insert_rows(s, p, std::make_shared<const Prepared>(), nullptr));
    ASSERT_TRUE(done && *done) << (done ? done->error() : done.error());
    EXPECT_EQ((*done)->rows, 250u);
    expect_batches(3, true);

    server->opened();
    auto signal = std::make_shared<rt::Semaphore>(0);
    auto stop = std::make_shared<InsertStop>();
    std::atomic<bool> held{false};
    stop->heard = [&, weak = std::weak_ptr<InsertStop>(stop)](std::uint64_t n, std::uint64_t) {
        if (n != 1) return;
        signal->release();
        held = test_wait::within_a_minute([&] {
            auto st = weak.lock();
            return st && st->passed_on();
        });
    };
    auto stopped = rt::block_on(runtime, stoppable_insert(s, p, std::make_shared<const Prepared>(), signal, stop));
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(held) << "the stop was never passed on";
    ASSERT_FALSE(*stopped);
    EXPECT_EQ(stopped->error(), kInsertStopped);
    expect_batches(server->cancel_refuses_next() ? 1 : 2, false);
}

// Cancel while a batch runs long at the server: Oracle is sent the cancel
// the console's Cancel sends, the batch ends at once, the transaction is
// rolled back with no COMMIT, and the answer says the insert was stopped.
TEST(MockOracleStop, CancelEndsTheRunningBatch) {
    Oracle server;
    rt::Runtime runtime;
    db::Pool pool;
    auto s = rt::block_on(runtime, pool.get(server.config(), "", "edit"));
    ASSERT_TRUE(s && *s);
    server.opened();
    const Plan p = plan_for(Dialect::Oracle, 250);
    auto signal = std::make_shared<rt::Semaphore>(0);
    auto stop = std::make_shared<InsertStop>();
    // Made before the second batch: it hangs until the cancel comes.
    stop->heard = [&](std::uint64_t n, std::uint64_t) {
        if (n != 1) return;
        server.fake().once([](std::string_view sql) { return sql.starts_with("INSERT ALL"); },
                           oracle_sql_fake::Break{.until = "ALTER SYSTEM CANCEL SQL"});
        signal->release();
    };
    auto stopped = rt::block_on(runtime, stoppable_insert(**s, p, std::make_shared<const Prepared>(), signal, stop));
    ASSERT_TRUE(stopped);
    ASSERT_FALSE(*stopped);
    EXPECT_EQ(stopped->error(), kInsertStopped);
    EXPECT_TRUE(server.cancel_sent());
    const auto sent = server.sent();
    ASSERT_EQ(sent.size(), 3u) << ::testing::PrintToString(sent);
    EXPECT_TRUE(sent[0].starts_with("INSERT ALL") && sent[1].starts_with("INSERT ALL"));
    EXPECT_EQ(sent[2], "ROLLBACK");
    pool.release("edit");
}

INSTANTIATE_TEST_SUITE_P(Engines, MockRemote, ::testing::Values("mssql", "oracle", "snowflake"),
                         [](const auto& info) { return info.param; });

// Snowflake without the right to make its gathering table: the statements
// go as one request between BEGIN and COMMIT, once all are made, and a stop
// heard before that sends nothing.
TEST(MockSnowflake, WithoutItsOwnTableTheListGoesInOneRequest) {
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        Snowflake server;
        server.refuse_staging();
        rt::Runtime runtime;
        db::Pool pool;
        auto s = rt::block_on(runtime, pool.get(server.config(), "", "edit"));
        ASSERT_TRUE(s && *s);
        server.opened();
        const db::BatchTarget target{"s", "t", {"k", "name"}};
        const std::string table = Dialect(Dialect::Snowflake).qualified("s", "t");
        int calls = 0;
        db::NextBatchInto next = [&](const std::string& into) -> db::Batch {
            EXPECT_EQ(into, table);
            if (++calls > 2) return std::nullopt;
            return std::vector<std::string>{"INSERT INTO " + into + " VALUES (" + std::to_string(calls) + ")"};
        };
        std::vector<std::uint64_t> heard;
        auto r = rt::block_on(runtime, db::run_batches_in_transaction(**s, target, next, [&](std::uint64_t n) {
                                  heard.push_back(n);
                                  return !stop;
                              }));
        ASSERT_TRUE(r);
        EXPECT_EQ(heard, std::vector<std::uint64_t>{2});
        const auto sent = server.sent();
        ASSERT_EQ(sent.size(), stop ? 1u : 2u);
        EXPECT_TRUE(sent[0].starts_with("CREATE TRANSIENT TABLE ")) << sent[0];
        if (stop) {
            ASSERT_FALSE(*r);
            EXPECT_EQ(r->error(), db::kStoppedBetween);
        } else {
            ASSERT_TRUE(*r) << r->error();
            EXPECT_EQ(sent[1], "BEGIN;\nINSERT INTO " + table + " VALUES (1);\nINSERT INTO " + table + " VALUES (2);\nCOMMIT;");
        }
        pool.release("edit");
    }
}

// Snowflake refusing to drop its gathering table: the rows that went in
// are still added, and the answer names the table left in the schema; a
// failed run says it beside its own failure.
TEST(MockSnowflake, AGatheringTableLeftBehindIsSaid) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        Snowflake server;
        server.refuse_drop();
        rt::Runtime runtime;
        db::Pool pool;
        auto s = rt::block_on(runtime, pool.get(server.config(), "", "edit"));
        ASSERT_TRUE(s && *s);
        server.opened();
        const db::BatchTarget target{"s", "t", {"k", "name"}};
        int calls = 0;
        db::NextBatchInto next = [&](const std::string& into) -> db::Batch {
            if (++calls > 1) return std::nullopt;
            const std::string value = refused ? std::string(kRefused) : "1";
            return std::vector<std::string>{"INSERT INTO " + into + " VALUES (" + value + ")"};
        };
        auto r = rt::block_on(runtime, db::run_batches_in_transaction(**s, target, next));
        ASSERT_TRUE(r);
        const auto sent = server.sent();
        ASSERT_FALSE(sent.empty());
        ASSERT_TRUE(sent.back().starts_with("DROP TABLE IF EXISTS ")) << sent.back();
        const std::string staging = sent.back().substr(std::string_view("DROP TABLE IF EXISTS ").size());
        const std::string left = "The table " + staging + " that gathered the rows could not be dropped: ";
        if (refused) {
            ASSERT_FALSE(*r);
            EXPECT_NE(strutil::ascii_lower(r->error()).find("unique"), std::string::npos) << r->error();
            EXPECT_NE(r->error().find(left), std::string::npos) << r->error();
        } else {
            ASSERT_TRUE(*r) << r->error();
            EXPECT_EQ((*r)->statements, 1u);
            EXPECT_TRUE((*r)->note.starts_with(left)) << (*r)->note;
            EXPECT_NE((*r)->note.find("Insufficient privileges"), std::string::npos) << (*r)->note;
        }
        pool.release("edit");
    }
}

// The window's insert passes the note on with the rows it added.
TEST(MockSnowflake, TheInsertKeepsTheNote) {
    Snowflake server;
    server.refuse_drop();
    rt::Runtime runtime;
    db::Pool pool;
    auto s = rt::block_on(runtime, pool.get(server.config(), "", "edit"));
    ASSERT_TRUE(s && *s);
    server.opened();
    auto done = rt::block_on(runtime, insert_rows(**s, plan_for(Dialect::Snowflake, 250), std::make_shared<const Prepared>(), nullptr));
    ASSERT_TRUE(done && *done) << (done ? done->error() : done.error());
    EXPECT_EQ((*done)->rows, 250u);
    EXPECT_NE((*done)->note.find("could not be dropped: Insufficient privileges"), std::string::npos) << (*done)->note;
    pool.release("edit");
}

}  // namespace

// The server ends the session while it waits in the pool between two adds:
// at most the add that finds it ended fails, and the next runs on a new
// session, as the console's next run does.
TEST(MockRemoteLost, AnAddAfterTheServerDroppedTheSessionReconnects) {
    for (std::string name : {"mssql", "oracle"}) {
        SCOPED_TRACE(name);
        auto server = remote(name);
        rt::Runtime runtime;
        db::Pool pool;
        const Plan p = plan_for(server->dialect(), 150);
        std::function<asio::awaitable<std::expected<Added, std::string>>(db::SessionHandle)> work =
            [p](db::SessionHandle s) { return insert_rows(std::move(s), p, std::make_shared<const Prepared>(), nullptr); };
        auto add = [&]() -> std::string {
            auto done = rt::block_on(runtime, db::with_tool_session<Added>(pool, server->config(), "", "edit", work));
            if (!done) return done.error();
            return *done ? std::string("added") : done->error();
        };
        EXPECT_EQ(add(), "added");
        server->drop();
        const std::string first = add();
        EXPECT_EQ(add(), "added") << "after: " << first;
    }
}

// SQL Server ends the connection while an add's INSERT waits for its answer
// (closed, reset, or cut inside the answer): that add fails with the
// connection lost ("No more packets in the wire" where the stream just
// ended) and the next add runs on a new connection.
TEST(MockRemoteLost, AnAddCutMidStatementFailsAndTheNextReconnects) {
    using fake_tds::Cut;
    struct Case {
        Cut cut;
        const char* says;
    };
    const Case cases[] = {{Cut::Close, "No more packets in the wire"},
                          {Cut::Reset, "Connection reset by peer"},
                          {Cut::MidPacket, "bytes remaining on stream"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::atomic<bool> armed{false};
        fake_tds::Options o;
        o.encryption = fake_tds::Enc::Off;
        o.cert_path = tds_test::pki().at("srv.pem");
        o.key_path = tds_test::pki().at("srv.key");
        o.on_batch = [](const std::string& sql) {
            fake_tds::Bytes b;
            if (sql == "BEGIN TRANSACTION") b = fake_tds::tok::env_begin_tran();
            if (sql == "COMMIT TRANSACTION") b = fake_tds::tok::env_commit_tran();
            auto d = sql.starts_with("INSERT") ? fake_tds::tok::done(0x10, 1) : fake_tds::tok::done();
            b.insert(b.end(), d.begin(), d.end());
            return b;
        };
        o.cut = [&](const std::string& sql) {
            return sql.starts_with("INSERT") && armed.exchange(false) ? c.cut : Cut::None;
        };
        fake_tds::Server server(o);
        rt::Runtime runtime;
        db::Pool pool;
        const Plan p = plan_for(Dialect::MsSql, 150);
        std::function<asio::awaitable<std::expected<Added, std::string>>(db::SessionHandle)> work =
            [p](db::SessionHandle s) { return insert_rows(std::move(s), p, std::make_shared<const Prepared>(), nullptr); };
        auto add = [&]() -> std::string {
            auto done = rt::block_on(runtime, db::with_tool_session<Added>(pool, fake_tds::record(server.port()), "",
                                                                           "edit", work));
            if (!done) return done.error();
            return *done ? std::string("added") : done->error();
        };
        EXPECT_EQ(add(), "added");
        armed = true;
        const std::string first = add();
        EXPECT_NE(first.find(c.says), std::string::npos) << first;
        EXPECT_EQ(add(), "added") << "after: " << first;
        EXPECT_EQ(server.seen().size(), 2u);
    }
}
