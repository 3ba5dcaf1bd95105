#include <gtest/gtest.h>

#include <cmath>

#include "fonts.h"
#include "settings.h"
#include "start_page.h"
#include "support/imgui_headless.h"

namespace {

TEST(StartPage, AgoTexts) {
    const std::int64_t now = 1'800'000'000;
    struct Case {
        std::int64_t elapsed;
        const char* text;
    } cases[] = {
        {0, "just now"},          {59, "just now"},          {60, "1 min ago"},
        {3599, "59 min ago"},     {3600, "1 hour ago"},      {7199, "1 hour ago"},
        {7200, "2 hours ago"},    {86399, "23 hours ago"},   {86400, "1 day ago"},
        {172799, "1 day ago"},    {172800, "2 days ago"},    {2591999, "29 days ago"},
        {2592000, "1 month ago"}, {5183999, "1 month ago"},  {5184000, "2 months ago"},
        {-500, "just now"},  // a time in the future
    };
    for (auto& c : cases) EXPECT_EQ(app::start::ago(now - c.elapsed, now), c.text) << c.elapsed;
    EXPECT_EQ(app::start::ago(0, -5), "just now");  // a clock before 1970
    EXPECT_EQ(app::start::ago(std::uint64_t{UINT64_MAX}), "just now");
}

TEST(StartPage, ConnectionDetailNeverShowsAPassword) {
    using config::Driver;
    struct Case {
        Driver driver;
        const char* host;
        const char* database;
        const char* path;
        const char* odbc;
        const char* detail;
    } cases[] = {
        {Driver::Postgres, "db", "shop", "", "", "db:5432/shop"},
        {Driver::Postgres, "db", "", "", "", "db:5432"},
        {Driver::Sqlite, "db", "x", "/data/app.sqlite", "", "/data/app.sqlite"},
        {Driver::DuckDb, "db", "x", "/data/a.duckdb", "", "/data/a.duckdb"},
        {Driver::Snowflake, "acme-xy123", "db", "", "", "acme-xy123"},
        {Driver::Odbc, "", "", "", "DSN=pg;UID=ada", "DSN=pg;UID=ada"},
        {Driver::Odbc, "", "", "", "DSN=pg;UID=ada;PWD=secret;", "DSN=pg;UID=ada;PWD=\u2022\u2022\u2022\u2022;"},
        {Driver::Odbc, "", "", "", "Driver={x};pwd = {se;cr}}et};Server=h",
         "Driver={x};pwd =\u2022\u2022\u2022\u2022;Server=h"},
        {Driver::Odbc, "", "", "", "Password=hunter2", "Password=\u2022\u2022\u2022\u2022"},
        {Driver::MongoDb, "localhost", "", "", "", "localhost:5432"},
    };
    for (auto& c : cases) {
        config::ConnectionConfig cfg;
        cfg.driver = c.driver;
        cfg.host = c.host;
        cfg.database = c.database;
        cfg.path = c.path;
        cfg.odbc_connection_string = c.odbc;
        EXPECT_EQ(app::start::conn_detail(cfg), c.detail) << c.odbc;
    }
}

// A MongoDB connection string is used instead of the host and port fields:
// the row shows its hosts (never the sign-in before them) and the database.
TEST(StartPage, MongoDetailComesFromItsConnectionString) {
    struct Case {
        const char* uri;
        const char* database;
        const char* detail;
    } cases[] = {
        {"mongodb://ada:s3cret@db1.example:27018,db2.example:27019/sales?replicaSet=rs0", "",
         "db1.example:27018,db2.example:27019/sales"},
        {"  mongodb+srv://cluster0.example.net/?retryWrites=true  ", "", "cluster0.example.net"},
        {"mongodb://h:27017/app", "reports", "h:27017/reports"},
        {"mongodb://h?tls=true", "", "h"},
        {"mongodb://a@b@h:1/x/y", "", "h:1/x/y"},
    };
    for (auto& c : cases) {
        config::ConnectionConfig cfg;
        cfg.driver = config::Driver::MongoDb;
        cfg.host = "localhost";
        cfg.port = 5432;
        cfg.mongo_uri = c.uri;
        cfg.database = c.database;
        EXPECT_EQ(app::start::conn_detail(cfg), c.detail) << c.uri;
    }
}

// The card once said eight while the heading listed ten engines.
TEST(StartPage, NewConnectionCardCountsTheEnginesListed) {
    EXPECT_EQ(app::start::new_connection_subtitle(), "Any of ten database types");
    EXPECT_EQ(app::start::engines_line(),
              "PostgreSQL \u00B7 MySQL \u00B7 MariaDB \u00B7 Oracle \u00B7 SQL Server \u00B7 SQLite \u00B7 DuckDB \u00B7 "
              "Snowflake \u00B7 MongoDB \u00B7 ODBC");
}

TEST(StartPage, LayoutByWidth) {
    struct Case {
        float available, width, indent;
        bool side_by_side;
    } cases[] = {
        {647, 599, 24, false},  // 599: cards and lists stacked
        {648, 600, 24, true},   // 600: side by side
        {2000, 820, 590, true}, // wide windows keep 820, centred
        {300, 320, 0, false},   // never narrower than 320, never a negative indent
    };
    for (auto& c : cases) {
        auto l = app::start::layout(c.available);
        EXPECT_EQ(l.content_width, c.width) << c.available;
        EXPECT_EQ(l.indent, c.indent) << c.available;
        EXPECT_EQ(l.side_by_side, c.side_by_side) << c.available;
    }
}

TEST(StartPage, UnseenAndEarlierReleases) {
    std::vector<whats_new::Release> r{{"Unreleased", {}}, {"Build 9 \u00B7 2026-12-17", {}}, {"Build 3 \u00B7 2026-12-16", {}}};
    struct Case {
        const char* seen;
        std::size_t unseen, earlier_from;
    } cases[] = {
        {"", 3, 3},                           // first run: all new, none earlier
        {"Unreleased", 0, 0},                 // up to date
        {"Build 9 \u00B7 2026-12-17", 1, 1},  // one newer release
        {"Build 1 \u00B7 2020-01-01", 0, 0},  // a title no longer listed: all earlier
    };
    for (auto& c : cases) {
        auto s = app::start::split_releases(r, c.seen);
        EXPECT_EQ(s.unseen, c.unseen) << c.seen;
        EXPECT_EQ(s.earlier_from, c.earlier_from) << c.seen;
    }
}

TEST(StartPage, RecentSavedQueriesNewestFirstStable) {
    std::vector<SavedQuery> qs;
    for (int i = 0; i < 10; ++i) qs.push_back({.id = "q" + std::to_string(i), .updated = std::uint64_t(100 + i)});
    qs[2].updated = 500;
    qs[7].updated = 500;  // equal times keep library order
    auto r = saved::recent(qs, 6);
    std::vector<std::string> ids;
    for (auto* q : r) ids.push_back(q->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"q2", "q7", "q9", "q8", "q6", "q5"}));
}

// The hint names the shortcut Save Query has here, not the Mac's.
TEST(StartPage, SaveQueryHintNamesThisDesktopsShortcut) {
    ui_test::Headless ui;
    app::start::StartPage page;
    page.icon = 0;  // no texture without a window
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 800));
        ImGui::Begin("start");
        page.ui({}, {}, [](std::string_view) -> std::optional<std::string> { return std::nullopt; }, "");
        ImGui::End();
    };
    ui.frames(3, draw);
    EXPECT_TRUE(ui_test::find_text("Recent Saved Queries"));
    EXPECT_TRUE(ui_test::find_text("Save a query"));
    EXPECT_TRUE(ui_test::find_text("(Ctrl+Shift+S)"));
}

// The narrowest page with the cards side by side: each card's title and
// subtitle stay inside it, cut short with "…" where it has no room for
// them, and the card's tooltip then shows them whole.
TEST(StartPage, NarrowCardsKeepTheirTextsInside) {
    ui_test::Headless ui;
    settings::FontCatalog fonts = settings::FontCatalog::load();  // the program's own fonts
    fonts.apply(settings::Settings{});
    ui.io().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    app::start::StartPage page;
    page.icon = 0;  // no texture without a window
    float width = 600;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 800));
        ImGui::Begin("start", nullptr, ImGuiWindowFlags_NoDecoration);
        page.ui({}, {}, [](std::string_view) -> std::optional<std::string> { return std::nullopt; }, "");
        ImGui::End();
    };
    auto side_by_side = [&] {
        auto a = ui_test::line_box("New Connection"), b = ui_test::line_box("New Query");
        return a && b && std::abs(a->first.y - b->first.y) < 1;
    };
    for (ui.frames(2, draw); !side_by_side() && width < 800; ui.frames(2, draw)) ++width;
    ASSERT_TRUE(side_by_side());
    // Titles start 62 into their cards; cards are 12 apart.
    const float first = ui_test::line_box("New Connection")->first.x;
    const float step = ui_test::line_box("New Query")->first.x - first, card = step - 12;
    const struct {
        const char* text;
        int card;
    } lines[] = {{"New Connection", 0}, {"Any of", 0},  {"New Query", 1},
                 {"A blank", 1},        {"Open SQLite", 2}, {"Browse", 2}};
    for (const auto& l : lines) {
        auto box = ui_test::line_box(l.text);
        ASSERT_TRUE(box) << l.text;
        EXPECT_LE(box->second.x, first - 62 + l.card * step + card) << l.text << " runs past its card";
    }
    if (!ui_test::find_text("New Query Console")) {
        auto at = ui_test::find_text("New Query");
        ui.move(*at, draw);
        ui.frames(2, draw);
        EXPECT_NE(ui_test::tooltip_text().find("NewQueryConsole"), std::string::npos) << ui_test::tooltip_text();
    }
}

}  // namespace
