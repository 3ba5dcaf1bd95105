// What the application does with the start page's requests.
#include <gtest/gtest.h>

#include "about.h"
#include "app/start_app.h"
#include "licences.h"
#include "saved.h"
#include "settings.h"
#include "support/app_harness.h"

namespace {

TEST(StartApp, GotItStoresTheTitleInTheSettingsFile) {
    // Locals are destroyed in reverse order, so the app goes first, while the headless UI and the
    // environment still exist. The other tests here keep the same order.
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    app::perform(a, app::start::MarkWhatsNewSeen{"Build 9 \u00B7 2026-12-17"});
    EXPECT_EQ(a.settings->whats_new_seen, "Build 9 \u00B7 2026-12-17");
    // Loads again right after perform, so the title has to be saved by the time perform returns,
    // not at exit.
    EXPECT_EQ(settings::Settings::load().whats_new_seen, "Build 9 \u00B7 2026-12-17");
}

TEST(StartApp, MailFailureGoesToTheStatusLine) {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    std::vector<std::string> seen;
    // Set before perform so that the request ends up in this lambda. It fails for whatever program
    // is tried, which drives compose to its final error text; argv.at(1) is the mail address.
    a.mail_launcher = [&](const std::vector<std::string>& argv) -> std::optional<std::string> {
        seen.push_back(argv.at(1));
        return "No such file or directory";
    };
    app::perform(a, app::start::ReportIssue{});
    EXPECT_EQ(a.status, "Could not open your mail app: No such file or directory");
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen[0].starts_with("mailto:support@quilvane.app?subject=Quilvane%20Issue%20Report&body="));
}

TEST(StartApp, ConnectToAnUnknownIdOnlySelectsAndExpands) {
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    app::perform(a, app::start::Connect{"gone"});
    // Tree nodes are keyed by "h:" plus the connection id, and both fields change although no
    // connection has that id.
    EXPECT_EQ(a.selected_node, "h:gone");
    EXPECT_TRUE(a.expanded.contains("h:gone"));
}

TEST(StartApp, RecentQueryOpensInAConsoleWithoutRunning) {
    app_test::Env env;
    // Written before the app is built, so the query is there whenever the file is read. This test
    // writes no connection "c9", and the tab must open all the same.
    env.write("saved_queries.json",
              R"([{"id":"a1","name":"Orders","sql":"select 1","conn_id":"c9","database":"shop","updated":5}])");
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    // An id that is not in the file is ignored without opening an empty tab.
    app::perform(a, app::start::OpenSavedQuery{"nope"});
    EXPECT_TRUE(a.tabs.empty());
    app::perform(a, app::start::OpenSavedQuery{"a1"});
    ASSERT_EQ(a.tabs.size(), 1u);
    EXPECT_EQ(a.tabs[0].title, "Orders");
    EXPECT_EQ(a.tabs[0].editor, "select 1");
    EXPECT_EQ(a.tabs[0].database, "shop");
    // Keeps the link from the tab back to its stored query.
    EXPECT_EQ(a.tabs[0].saved_id, "a1");
    EXPECT_FALSE(a.tabs[0].running);
}

TEST(StartApp, PageAndInformationWindowsDrawHeadless) {
    app_test::Env env;
    env.write("connections.json",
              R"([{"id":"c1","name":"Shop","driver":"Odbc","odbc_connection_string":"DSN=x;PWD=hunter2"}])");
    ui_test::Headless ui(ImVec2(1280, 800));
    app::QuilvaneApp a(std::make_shared<app::Context>());
    // Several frames are drawn because Dear ImGui can need more than one to settle sizes.
    ui.frames(3, [&] { a.ui(); });
    EXPECT_GT(ui.vertex_count(), 0);
    // About twice: one window, brought forward the second time.
    app::perform(a, app::start::About{});
    ui.frames(2, [&] { a.ui(); });
    const auto* first = a.about_window.get();
    app::perform(a, app::start::About{});
    // The same pointer means the window object was reused, not replaced.
    EXPECT_EQ(a.about_window.get(), first);
    a.show_licenses();
    // Set before the next frames so that they draw a filtered list with an entry unfolded, not
    // just the plain one.
    a.licenses_window->filter = "mit";
    a.licenses_window->expanded.insert(0);
    ui.frames(2, [&] { a.ui(); });
    a.show_licenses();
    EXPECT_EQ(a.licenses_window->filter, "mit");  // open: only brought forward
}

}  // namespace
