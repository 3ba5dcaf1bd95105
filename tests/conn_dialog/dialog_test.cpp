// The dialog drawn headless: every engine's every page, the page fix-up on an
// engine change, and the file panel's plumbing.
#include "conn_dialog.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "conn_dialog_widgets.h"
#include "fonts.h"
#include "settings.h"
#include "support/imgui_headless.h"

namespace {

using config::Driver;
using conn_dialog::ConnDialog;
using conn_dialog::Page;

constexpr Driver kAll[] = {Driver::Postgres, Driver::Sqlite, Driver::Snowflake, Driver::MySql, Driver::Oracle,
                           Driver::MsSql,    Driver::Odbc,   Driver::MariaDb,   Driver::DuckDb, Driver::MongoDb};

std::optional<conn_dialog::DialogAction> frame(ui_test::Headless& ui, ConnDialog& d, int n = 1) {
    std::optional<conn_dialog::DialogAction> action;
    ui.frames(n, [&] {
        ImGui::SetNextWindowSize(ImVec2(800, 620));
        ImGui::Begin("New Connection###conn_dialog");
        action = d.contents();
        ImGui::End();
    });
    return action;
}

// Every engine, every tab, every password source it offers and the test
// outcomes: the pages draw without breaking the toolkit's rules (a Begin
// without its End, a disabled block left open, ...).
TEST(DialogDraw, EveryEnginePageAndSource) {
    ui_test::Headless ui;
    for (Driver drv : kAll) {
        auto c = config::ConnectionConfig::make_default();
        c.driver = drv;
        conn_dialog::switch_defaults(c);
        ConnDialog d(c, true);
        for (const auto& tab : conn_dialog::tab_list(drv)) {
            d.page = static_cast<Page>(tab.value);
            frame(ui, d, 2);
            for (auto a : conn_dialog::offered_sources(drv)) {
                d.config.auth = a;
                frame(ui, d);
            }
            d.config.ssh.enabled = !d.config.ssh.enabled;
            d.config.mcp_enabled = true;
            for (auto s : {config::SshAuth::KeyFile, config::SshAuth::Password, config::SshAuth::Agent}) {
                d.config.ssh.auth = s;
                frame(ui, d);
            }
            d.config.ssh.secret_command = "op read x";
            d.config.ssh.auth = config::SshAuth::Password;
            frame(ui, d);
            EXPECT_EQ(d.page, static_cast<Page>(tab.value)) << conn_dialog::driver_label(drv);
        }
        d.page = Page::General;
        for (conn_dialog::TestOutcome o : {conn_dialog::TestOutcome{conn_dialog::Testing{}},
                                           conn_dialog::TestOutcome{conn_dialog::Connected{"PostgreSQL 16.2"}},
                                           conn_dialog::TestOutcome{conn_dialog::TestFailed{"refused"}}}) {
            d.test_outcome = o;
            frame(ui, d);
        }
    }
    // The special rows: Oracle by TNS alias, Snowflake from connections.toml,
    // the Local connection.
    auto o = config::ConnectionConfig::make_default();
    o.driver = Driver::Oracle;
    o.oracle_tns_alias = "SALES";
    ConnDialog od(o, false);
    EXPECT_TRUE(od.use_tns);
    frame(ui, od, 2);
    auto s = config::ConnectionConfig::make_default();
    s.driver = Driver::Snowflake;
    for (auto k : {config::SnowflakeAuth::KeyPair, config::SnowflakeAuth::OAuth, config::SnowflakeAuth::ConnectionsToml}) {
        s.snowflake_auth = k;
        ConnDialog sd(s, true);
        frame(ui, sd, 2);
    }
    ConnDialog ld(config::ConnectionConfig::local(), false);
    frame(ui, ld, 2);
}

// A connection's "read_only" holds on every engine, so every engine's
// dialog offers the switch: the file engines on General, the others under
// Options.
TEST(DialogDraw, EveryEngineOffersTheReadOnlySwitch) {
    ui_test::Headless ui(ImVec2(1280, 2400));
    for (Driver drv : kAll) {
        auto c = config::ConnectionConfig::make_default();
        c.driver = drv;
        conn_dialog::switch_defaults(c);
        ConnDialog d(c, true);
        const bool file = drv == Driver::Sqlite || drv == Driver::DuckDb;
        d.page = file ? Page::General : Page::Options;
        ui.frames(2, [&] {
            ImGui::SetNextWindowSize(ImVec2(800, 2300));
            ImGui::Begin("New Connection###conn_dialog");
            d.contents();
            ImGui::End();
        });
        EXPECT_TRUE(ui_test::find_text(file ? "Open read-only" : "Read-only")) << conn_dialog::driver_label(drv);
    }
}

TEST(DialogDraw, EngineChangeFallsBackToAnExistingTab) {
    ui_test::Headless ui;
    ConnDialog d(config::ConnectionConfig::make_default(), true);
    d.page = Page::Advanced;
    frame(ui, d);
    EXPECT_EQ(d.page, Page::Advanced);
    d.config.driver = Driver::MySql;
    frame(ui, d);
    EXPECT_EQ(d.page, Page::General);
    d.page = Page::Ssh;
    d.config.driver = Driver::Sqlite;
    frame(ui, d);
    EXPECT_EQ(d.page, Page::General);
    d.page = Page::Options;
    d.config.driver = Driver::Odbc;
    frame(ui, d);
    EXPECT_EQ(d.page, Page::Options);
}

// Drawn tall enough for every row to show, at the program's own fonts:
// no hint or other text runs under a field, on any engine's page, with
// Production's hint shown and a connection string entered.
TEST(DialogDraw, NoTextRunsUnderAField) {
    ui_test::Headless ui(ImVec2(1280, 2400));
    settings::FontCatalog fonts = settings::FontCatalog::load();
    fonts.apply(settings::Settings{});
    ui.io().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    for (Driver drv : kAll) {
        auto c = config::ConnectionConfig::make_default();
        c.driver = drv;
        conn_dialog::switch_defaults(c);
        c.environment = config::Environment::Production;
        c.ssh.enabled = true;
        ConnDialog d(c, true);
        for (const auto& tab : conn_dialog::tab_list(drv)) {
            d.page = static_cast<Page>(tab.value);
            for (const char* uri : {"", "mongodb://db1,db2/?replicaSet=rs0"}) {
                d.config.mongo_uri = uri;
                ui.frames(3, [&] {
                    ImGui::SetNextWindowSize(ImVec2(800, 2300));
                    ImGui::Begin("New Connection###conn_dialog");
                    d.contents();
                    ImGui::End();
                });
                EXPECT_EQ(ui_test::glyphs_across_frames(), 0)
                    << conn_dialog::driver_label(drv) << " page " << tab.label << " uri " << uri;
            }
        }
    }
}

// One click puts the cursor in the port field; what is typed is held to
// 1 … 65535.
TEST(DialogDraw, PortIsTypedAfterOneClick) {
    struct Case {
        const char* typed;
        std::uint16_t port;
    };
    for (const Case& c : {Case{"6543", 6543}, Case{"70000", 65535}, Case{"0", 1}}) {
        ui_test::Headless ui;
        std::uint16_t port = 5432;
        ImVec2 at;
        auto draw = [&] {
            ImGui::Begin("w");
            conn_dialog::ui::port("##port", port);
            at = ui_test::item_center();
            ImGui::End();
        };
        ui.frame(draw);
        ui.click(at, draw);
        ui.key(ImGuiKey_A, draw, {.ctrl = true});
        ui.type(c.typed, draw);
        ui.key(ImGuiKey_Enter, draw);
        EXPECT_EQ(port, c.port) << c.typed;
    }
}

TEST(DialogDraw, HiddenRowsKeepTheirValues) {
    ui_test::Headless ui;
    auto c = config::ConnectionConfig::make_default();
    c.driver = Driver::MySql;
    c.auth = config::AuthSource::LoginPath;
    c.mysql_login_path = "prod";
    c.show_all_databases = false;
    ConnDialog d(c, false);
    frame(ui, d);
    d.config.driver = Driver::Postgres;
    frame(ui, d);
    // PostgreSQL offers no login path: the source falls back, the field stays.
    EXPECT_EQ(d.config.auth, config::AuthSource::Password);
    EXPECT_EQ(d.config.mysql_login_path, "prod");
    d.config.driver = Driver::Oracle;
    d.page = Page::Options;
    frame(ui, d);
    EXPECT_FALSE(d.config.show_all_databases);
    // Oracle "Host and service" drops a TNS alias; by alias it is kept.
    d.page = Page::General;
    d.config.oracle_tns_alias = "SALES";
    frame(ui, d);
    EXPECT_EQ(d.config.oracle_tns_alias, "");
}

TEST(FilePanel, AnswersGoToTheRowThatAsked) {
    std::vector<conn_dialog::PanelRequest> seen;
    conn_dialog::set_panel_answerer([&](const conn_dialog::PanelRequest& r) -> std::optional<std::string> {
        seen.push_back(r);
        if (r.save) return std::nullopt;  // cancelled
        return "/home/ada/certs/root.crt";
    });
    conn_dialog::open_panel(7, {});
    EXPECT_EQ(conn_dialog::take_panel_choice(8), std::nullopt);
    EXPECT_EQ(conn_dialog::take_panel_choice(7), "/home/ada/certs/root.crt");
    EXPECT_EQ(conn_dialog::take_panel_choice(7), std::nullopt);  // once
    conn_dialog::open_panel(9, {true, {{"DuckDB database", {"duckdb", "ddb", "db"}}}, "database.duckdb"});
    EXPECT_EQ(conn_dialog::take_panel_choice(9), std::nullopt);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].suggested_name, "database.duckdb");
    conn_dialog::set_panel_answerer({});

    // Without an answerer the panel is drawn as a modal browser.
    ui_test::Headless ui;
    conn_dialog::open_panel(10, {false, {{"Private key", {"p8"}}, {"All files", {"*"}}}, ""});
    ui.frames(3, [&] {
        ImGui::Begin("w");
        conn_dialog::draw_panel();
        ImGui::End();
    });
    EXPECT_EQ(conn_dialog::take_panel_choice(10), std::nullopt);
}

// Help texts and placeholders name this desktop's packages and places, not
// another platform's package manager or folders.
TEST(DialogDraw, NamesThisDesktopsPlaces) {
    ui_test::Headless ui(ImVec2(1280, 2400));
    settings::FontCatalog fonts = settings::FontCatalog::load();
    fonts.apply(settings::Settings{});
    ui.io().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    for (Driver drv : kAll) {
        auto c = config::ConnectionConfig::make_default();
        c.driver = drv;
        conn_dialog::switch_defaults(c);
        c.ssh.enabled = true;
        c.ssh.auth = config::SshAuth::Agent;
        ConnDialog d(c, true);
        for (const auto& tab : conn_dialog::tab_list(drv)) {
            d.page = static_cast<Page>(tab.value);
            for (auto a : conn_dialog::offered_sources(drv)) {
                d.config.auth = a;
                ui.frames(2, [&] {
                    ImGui::SetNextWindowSize(ImVec2(800, 2300));
                    ImGui::Begin("New Connection###conn_dialog");
                    d.contents();
                    ImGui::End();
                });
                for (const char* mac : {"homebrew", "brew", "~/Library", "Finder"})
                    EXPECT_FALSE(ui_test::find_text(mac)) << conn_dialog::driver_label(drv) << " page " << tab.label
                                                           << " shows " << mac;
            }
        }
    }
    // The texts that replaced them are the ones drawn.
    auto o = config::ConnectionConfig::make_default();
    o.driver = Driver::Odbc;
    conn_dialog::switch_defaults(o);
    ConnDialog od(o, true);
    ui.frames(2, [&] {
        ImGui::SetNextWindowSize(ImVec2(800, 2300));
        ImGui::Begin("New Connection###conn_dialog");
        od.contents();
        ImGui::End();
    });
    EXPECT_TRUE(ui_test::find_text("/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so"));
}

}  // namespace
