// A console's first run on a SQL Server session that logged in under a
// certificate nobody checked carries the warning as a notice line; later
// runs on the same session do not repeat it.
#include <gtest/gtest.h>

#include "app/console_task.h"
#include "db/mssql.h"
#include "support/fake_tds.h"
#include "support/records.h"
#include "tds/tls_pki.h"

namespace {

TEST(ConsoleWarning, TheFirstRunOfAnUncheckedSessionSaysSo) {
    fake_tds::Options o;
    o.cert_path = tds_test::pki().at("srv.pem");
    o.key_path = tds_test::pki().at("srv.key");
    fake_tds::Server server(o);
    auto c = fake_tds::record(server.port(), config::ConnectionConfig::make_default());
    db::Pool pool;
    auto [sender, receiver] = app::Channel<app::Msg>::make();
    std::vector<std::vector<std::string>> notices;
    for (std::uint64_t run = 1; run <= 2; ++run) {
        auto m = rt::block_on(rt::global(), app::console::run_task(pool, c, "", "select 1", 100,
                                                                   app::console::Link{sender, nullptr, 1, run}));
        ASSERT_TRUE(m) << m.error();
        auto& finished = std::get<app::msg::QueryFinished>(*m);
        ASSERT_TRUE(finished.result) << finished.result.error().message;
        EXPECT_EQ(finished.result->messages, std::vector<std::string>{"1 row"});
        notices.push_back(finished.result->notices);
    }
    EXPECT_EQ(notices[0], std::vector<std::string>{db::mssql::kUnverifiedWarning});
    EXPECT_TRUE(notices[1].empty());
    EXPECT_EQ(server.seen().size(), 1u);
}

}  // namespace
