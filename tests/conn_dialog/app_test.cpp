// The application's handling of the dialog: which open request keeps the
// open dialog, Save into the connections file and the Secret Service, Test
// against the harness's PostgreSQL, and results of earlier tests dropped.
#include "app/app.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "db/keychain.h"
#include "db/mssql.h"
#include "support/app_harness.h"
#include "support/fake_tds.h"
#include "support/records.h"
#include "support/wait.h"
#include "tds/tls_pki.h"

namespace {

using namespace std::chrono_literals;
using conn_dialog::DialogAction;

using app_test::Env;

// Long enough for a real connect and two catalog queries under load.
bool pump_long(app::QuilvaneApp& a, ui_test::Headless& ui, const std::function<bool()>& pred) {
    return app_test::pump(a, ui, pred);
}

TEST(ConnDialogApp, OpenKeepsOrReplacesByTheRule) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    a.open_conn_dialog(config::ConnectionConfig::make_default(), true);
    ASSERT_TRUE(a.conn_dialog_slot);
    const std::string first = a.conn_dialog_slot->config.id;
    a.conn_dialog_slot->config.host = "typed";
    // A second New Connection keeps the unnamed new one.
    a.open_conn_dialog(config::ConnectionConfig::make_default(), true);
    EXPECT_EQ(a.conn_dialog_slot->config.id, first);
    EXPECT_EQ(a.conn_dialog_slot->config.host, "typed");
    // A Duplicate (a name, new) replaces it.
    auto dup = config::ConnectionConfig::make_default();
    dup.name = "prod (copy)";
    a.open_conn_dialog(dup, true);
    EXPECT_EQ(a.conn_dialog_slot->config.id, dup.id);
    // Edit of the same connection keeps it; of another replaces it.
    a.conn_dialog_slot->config.host = "edited";
    a.open_conn_dialog(dup, false);
    EXPECT_EQ(a.conn_dialog_slot->config.host, "edited");
    auto other = config::ConnectionConfig::make_default();
    a.open_conn_dialog(other, false);
    EXPECT_EQ(a.conn_dialog_slot->config.id, other.id);
    EXPECT_FALSE(a.conn_dialog_slot->is_new);
    ui.frames(2, [&] { a.ui(); });
    a.conn_dialog_apply(DialogAction::Cancel);
    EXPECT_FALSE(a.conn_dialog_slot);
    // The menu command opens a new one.
    a.execute(menu::Command::NewConnection);
    ASSERT_TRUE(a.conn_dialog_slot);
    EXPECT_TRUE(a.conn_dialog_slot->is_new);
}

TEST(ConnDialogApp, SaveWritesTheFileAndTheSecretStore) {
    peers::export_env(peers::get("keyring"));
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    auto c = config::ConnectionConfig::make_default();
    c.name = "shop";
    a.open_conn_dialog(c, true);
    a.conn_dialog_slot->config.password = "Tr0ub4dor&3";
    a.conn_dialog_slot->config.password_loaded = true;
    a.conn_dialog_apply(DialogAction::Save);
    EXPECT_FALSE(a.conn_dialog_slot);
    // The saved connection is opened again with its new settings.
    EXPECT_EQ(a.status, "Connecting to shop\u2026");

    const std::string json = env.read("connections.json");
    EXPECT_NE(json.find(c.id), std::string::npos);
    EXPECT_NE(json.find("\"shop\""), std::string::npos);
    EXPECT_EQ(json.find("Tr0ub4dor"), std::string::npos);
    auto& kc = db::keychain::system();
    ASSERT_FALSE(kc.is_stand_in());
    // The keychain is written in the background.
    EXPECT_TRUE(pump_long(a, ui, [&] {
        return kc.read("Quilvane", c.id).value_or(std::nullopt) == std::optional<std::string>("Tr0ub4dor&3");
    }));
    auto h = std::find_if(a.hosts.begin(), a.hosts.end(), [&](const app::Host& x) { return x.config.id == c.id; });
    ASSERT_NE(h, a.hosts.end());
    EXPECT_TRUE(h->password_looked_up);

    // Edited to a .pgpass source: the typed password is dropped and so is the item.
    auto edited = h->config;
    a.open_conn_dialog(edited, false);
    a.conn_dialog_slot->config.auth = config::AuthSource::PgPass;
    a.conn_dialog_apply(DialogAction::Save);
    EXPECT_TRUE(pump_long(a, ui, [&] {
        return kc.read("Quilvane", c.id).value_or(std::optional<std::string>("read failed")) == std::nullopt;
    }));
    EXPECT_EQ(std::count_if(a.hosts.begin(), a.hosts.end(), [&](const app::Host& x) { return x.config.id == c.id; }), 1);
    EXPECT_EQ(a.hosts.back().config.password, "");
    EXPECT_NE(env.read("connections.json").find("\"PgPass\""), std::string::npos);
}

// A password written into an ODBC connection string or a MongoDB URI is
// kept in the Secret Service, not in the connections file; connecting
// still signs in with it.
TEST(ConnDialogApp, SaveKeepsAStringsPasswordOutOfTheFile) {
    peers::export_env(peers::get("keyring"));
    auto pg = peers::get("postgres");
    auto odbc = peers::get("odbc");
    peers::export_env(odbc);
    auto mg = peers::get("mongo");
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    auto& kc = db::keychain::system();
    ASSERT_FALSE(kc.is_stand_in());

    auto odbc_conn = config::ConnectionConfig::make_default();
    odbc_conn.driver = config::Driver::Odbc;
    odbc_conn.odbc_connection_string = "DSN=" + odbc["dsn_postgres"] + ";PWD=" + pg["password"] + ";";
    odbc_conn.user = pg["user"];
    auto mongo_conn = config::ConnectionConfig::make_default();
    mongo_conn.driver = config::Driver::MongoDb;
    // PLAIN: the test server answers it in one step.
    mongo_conn.mongo_uri = "mongodb://app:Tr0ub4dor%263@" + mg["host"] + ":" + mg["port"] +
                           "/?directConnection=true&authMechanism=PLAIN&authSource=$external";
    mongo_conn.user.clear();
    mongo_conn.ssl_mode = config::SslMode::Disable;
    struct Case {
        config::ConnectionConfig c;
        std::string secret, in_file;
    } cases[] = {
        {odbc_conn, pg["password"], pg["password"]},
        {mongo_conn, "Tr0ub4dor&3", "Tr0ub4dor"},
    };
    for (auto& t : cases) {
        SCOPED_TRACE(config::engine_label(t.c.driver));
        a.open_conn_dialog(t.c, true);
        a.conn_dialog_apply(DialogAction::Save);
        EXPECT_EQ(env.read("connections.json").find(t.in_file), std::string::npos);
        // The keychain is written in the background.
        EXPECT_TRUE(pump_long(a, ui, [&] {
            return kc.read("Quilvane", t.c.id).value_or(std::nullopt) == std::optional<std::string>(t.secret);
        }));
        // Save opened the connection with its new settings.
        auto* h = a.find_host(t.c.id);
        ASSERT_TRUE(h);
        ASSERT_TRUE(pump_long(a, ui, [&] { return h->databases && !std::holds_alternative<app::Loading>(*h->databases); }));
        auto* failed = std::get_if<app::Failed>(&*h->databases);
        EXPECT_FALSE(failed) << failed->message;
    }
}

TEST(ConnDialogApp, TestReportsTheServerVersion) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    auto pg = peers::get("postgres");
    auto c = peers::record(pg, config::Driver::Postgres, "pg-test");
    a.open_conn_dialog(c, false);
    a.conn_dialog_apply(DialogAction::Test);
    EXPECT_TRUE(std::holds_alternative<conn_dialog::Testing>(a.conn_dialog_slot->test_outcome));
    ASSERT_TRUE(pump_long(a, ui, [&] { return !std::holds_alternative<conn_dialog::Testing>(a.conn_dialog_slot->test_outcome); }));
    auto* ok = std::get_if<conn_dialog::Connected>(&a.conn_dialog_slot->test_outcome);
    ASSERT_TRUE(ok) << std::get<conn_dialog::TestFailed>(a.conn_dialog_slot->test_outcome).text;
    EXPECT_TRUE(ok->text.starts_with("PostgreSQL 15.")) << ok->text;
    EXPECT_TRUE(ok->text.ends_with(" database(s) visible")) << ok->text;

    // A wrong password fails with the server's text; nothing was saved.
    a.conn_dialog_slot->config.password = "wrong";
    a.conn_dialog_apply(DialogAction::Test);
    ASSERT_TRUE(pump_long(a, ui, [&] { return !std::holds_alternative<conn_dialog::Testing>(a.conn_dialog_slot->test_outcome); }));
    auto* failed = std::get_if<conn_dialog::TestFailed>(&a.conn_dialog_slot->test_outcome);
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->text.find("password authentication failed"), std::string::npos) << failed->text;
    EXPECT_EQ(env.read("connections.json").find("pg-test"), std::string::npos);
}

// A SQL Server login under a certificate nobody checked is reported beside
// the Test's result, whatever the result; a verified one is not.
TEST(ConnDialogApp, TestWarnsOfAnUncheckedCertificate) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    fake_tds::Options o;
    o.encryption = fake_tds::Enc::On;
    o.cert_path = tds_test::pki().at("srv.pem");
    o.key_path = tds_test::pki().at("srv.key");
    fake_tds::Server server(o);
    struct Case {
        config::SslMode mode;
        std::optional<std::string> warning;
    } cases[] = {
        {config::SslMode::Disable, db::mssql::kUnverifiedWarning},
        {config::SslMode::Require, db::mssql::kUnverifiedWarning},
        {config::SslMode::VerifyCa, std::nullopt},
    };
    for (auto& t : cases) {
        auto c = fake_tds::record(server.port(), config::ConnectionConfig::make_default());
        c.ssl_mode = t.mode;
        c.ssl_root_cert = tds_test::pki().at("ca.pem");
        a.open_conn_dialog(c, true);
        a.conn_dialog_slot->test_warning = "from an earlier press";
        a.conn_dialog_apply(DialogAction::Test);
        EXPECT_FALSE(a.conn_dialog_slot->test_warning);
        ASSERT_TRUE(pump_long(a, ui, [&] { return !std::holds_alternative<conn_dialog::Testing>(a.conn_dialog_slot->test_outcome); }));
        EXPECT_EQ(a.conn_dialog_slot->test_warning, t.warning);
        ui.frames(2, [&] { a.ui(); });
        a.conn_dialog_apply(DialogAction::Cancel);
    }
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);
    for (auto& s : seen) EXPECT_TRUE(s.login_under_tls);
}

// A result belongs to the press that started it: an answer for a dialog that
// was closed (or an earlier press) never reaches the one open now.
// A listening socket that never accepts: a client's connect completes and
// then waits for the server's first word until its own time-out.
struct Silent {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    std::uint16_t port = 0;
    Silent() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 8);
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Silent() { ::close(fd); }
};

TEST(ConnDialogApp, ResultOfAnEarlierTestIsDropped) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    auto c = config::ConnectionConfig::make_default();
    c.host = "127.0.0.1";
    c.port = 1;  // nothing listens
    a.open_conn_dialog(c, true);
    a.conn_dialog_apply(DialogAction::Test);
    const std::uint64_t old_run = a.conn_dialog_slot->test_run;
    // Its refusal is taken as it comes and delivered below, while the next
    // dialog's test runs.
    std::vector<app::Msg> early;
    auto refused = [&] {
        while (auto m = a.receiver_.try_recv()) early.push_back(std::move(*m));
        return std::any_of(early.begin(), early.end(), [&](const app::Msg& m) {
            auto* t = std::get_if<app::msg::ConnectionTested>(&m);
            return t && t->run == old_run;
        });
    };
    ASSERT_TRUE(test_wait::within_a_minute(refused));
    a.conn_dialog_apply(DialogAction::Cancel);
    // The next dialog's test waits on a server that accepts and never answers.
    Silent silent;
    auto slow = config::ConnectionConfig::make_default();
    slow.host = "127.0.0.1";
    slow.port = silent.port;
    a.open_conn_dialog(slow, true);
    a.conn_dialog_apply(DialogAction::Test);
    const std::uint64_t run = a.conn_dialog_slot->test_run;
    EXPECT_NE(run, old_run);
    // The first dialog's refusal arrives meanwhile, and a made-up one too.
    for (auto& m : early) a.sender().send(std::move(m));
    a.sender().send(app::msg::ConnectionTested{std::string("stale"), old_run});
    ui.frame([&] { a.ui(); });
    EXPECT_TRUE(std::holds_alternative<conn_dialog::Testing>(a.conn_dialog_slot->test_outcome));
    a.sender().send(app::msg::ConnectionTested{std::string("PostgreSQL 16.2 \u00B7 1 database(s) visible"), run});
    ui.frame([&] { a.ui(); });
    auto* ok = std::get_if<conn_dialog::Connected>(&a.conn_dialog_slot->test_outcome);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text, "PostgreSQL 16.2 \u00B7 1 database(s) visible");
    // With no dialog open a result changes nothing.
    a.conn_dialog_apply(DialogAction::Cancel);
    a.sender().send(app::msg::ConnectionTested{std::string("late"), run});
    ui.frame([&] { a.ui(); });
    EXPECT_FALSE(a.conn_dialog_slot);
}

}  // namespace
