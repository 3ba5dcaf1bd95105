// The dump window in headless frames: what it proposes when it opens, the
// checks that hold the start back and their order, the restore question,
// the status line, a format change renaming the file, the file panel's
// modes, and the application's opening, start and close of a running job.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <imgui.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "app/action.h"
#include "db/keychain.h"
#include "dump_ui.h"
#include "job_support.h"
#include "rt/runtime.h"
#include "settings.h"
#include "support/app_harness.h"
#include "support/imgui_headless.h"
#include "support/peers.h"

namespace {

namespace fs = std::filesystem;
using config::ConnectionConfig;
using config::Driver;
using dump::DumpWindow;

ConnectionConfig connection(Driver d) {
    ConnectionConfig c;
    c.id = "conn-1";
    c.name = "shop server";
    c.driver = d;
    c.host = "db.example";
    c.path = "/data/shop.db";
    return c;
}

// Waits (up to a minute) for the window's own search to end, so that a
// toolkit put in the slot afterwards stays there.
void settle(DumpWindow& w) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard lock(w.tools->mutex);
            if (w.tools->result) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void found(DumpWindow& w, const fs::path& folder, std::string_view dump, std::string_view restore,
           std::string_view client) {
    settle(w);
    std::lock_guard lock(w.tools->mutex);
    w.tools->result = dump::Toolkit{.folder = folder, .version = "15.4", .dump = dump, .restore = restore, .client = client};
}

std::optional<std::string> blocker_of(const DumpWindow& w) {
    std::optional<std::expected<dump::Toolkit, std::string>> f;
    {
        std::lock_guard lock(w.tools->mutex);
        f = w.tools->result;
    }
    std::vector<std::string> missing;
    if (f && *f) missing = (*f)->missing(w.request.restore);
    return w.blocker(f, missing);
}

// A window drawn by the dialog host in headless frames.
struct Shown {
    ui_test::Headless ui;
    DumpWindow& w;
    dump::DumpAction last = dump::act::Nothing{};
    std::vector<menu::Command> edits;
    ui_test::Draw draw = [this] { last = w.show(edits).action; };

    explicit Shown(DumpWindow& window) : w(window) { ui.frames(3, draw); }
    std::optional<ImVec2> footer(std::string_view text) {
        return ui_test::find_text(text, w.title() + "###dump_window/dump_footer");
    }
    std::optional<ImVec2> central(std::string_view text) {
        return ui_test::find_text(text, w.title() + "###dump_window/dump_central");
    }
    void click(std::optional<ImVec2> at) {
        ASSERT_TRUE(at);
        ui.click(*at, draw);
        ui.frame(draw);
    }
};

TEST(DumpWindow, OpeningProposesFileTitleAndTarget) {
    struct Case {
        Driver driver;
        bool restore;
        dump::Scope scope;
        std::string file, title, target;
    };
    const std::vector<Case> cases = {
        {Driver::Sqlite, false, {}, "/tmp/shop.sqlite", "Dump \u2014 shop server", "main"},
        {Driver::Sqlite, false, dump::scope::Table{"main", "orders"}, "/tmp/orders.sql", "Dump \u2014 table main.orders",
         "main"},
        {Driver::Oracle, false, dump::scope::Schema{"HR"}, "HR.dmp", "Dump \u2014 schema HR", "HR"},
        {Driver::Postgres, false, {}, "/tmp/main.dump", "Dump \u2014 main", "main"},
        {Driver::MySql, false, dump::scope::Table{"main", "a/b:c"}, "/tmp/a_b_c.sql", "Dump \u2014 table a/b:c", "main"},
        {Driver::MsSql, false, {}, "/tmp/main.bacpac", "Dump \u2014 main", "main"},
        {Driver::Postgres, true, {}, "", "Restore \u2014 main", "main"},
        {Driver::Sqlite, true, {}, "", "Restore \u2014 shop server", "main"},
    };
    for (auto& c : cases) {
        auto w = DumpWindow::make(nullptr, connection(c.driver), c.restore, "main", c.scope, "/tmp", std::nullopt);
        EXPECT_EQ(w.request.file, c.file) << c.title;
        EXPECT_EQ(w.title(), c.title);
        EXPECT_EQ(w.request.target, c.target) << c.title;
        EXPECT_TRUE(w.is_for("conn-1", c.restore, "main", c.scope));
        EXPECT_FALSE(w.is_for("conn-1", !c.restore, "main", c.scope));
        EXPECT_FALSE(w.is_for("conn-1", c.restore, "main", dump::scope::Schema{"other"}));
        settle(w);
    }
}

TEST(DumpWindow, BlockersInOrder) {
    peers::TempDir t;
    std::ofstream(t / "shop.sql") << "select 1;\n";
    for (auto tool : {"pg_dump", "pg_restore", "psql", "sqlite3"}) dump_test::stub(t.path(), tool, "exit 0");
    fs::create_directories(t / "empty");
    const std::string existing = (t / "shop.sql").string();

    struct Case {
        const char* what;
        Driver driver;
        bool restore;
        std::function<void(DumpWindow&)> change;
        std::optional<std::string> blocker;
    };
    auto file = [](std::string f) { return [f](DumpWindow& w) { w.request.file = f; }; };
    const std::vector<Case> cases = {
        {"searching", Driver::Postgres, false, [](DumpWindow& w) { std::lock_guard l(w.tools->mutex); w.tools->result.reset(); },
         "The tools weren't found"},
        {"search failed", Driver::Postgres, false,
         [](DumpWindow& w) { std::lock_guard l(w.tools->mutex); w.tools->result = std::unexpected(std::string("x")); },
         "The tools weren't found"},
        {"two missing", Driver::Postgres, true,
         [&](DumpWindow& w) { found(w, t / "empty", "pg_dump", "pg_restore", "psql"); },
         "pg_restore and psql wasn't found"},
        {"one name once", Driver::Sqlite, true,
         [&](DumpWindow& w) { found(w, t / "empty", "sqlite3", "sqlite3", "sqlite3"); }, "sqlite3 wasn't found"},
        {"read-only restore", Driver::Postgres, true,
         [&](DumpWindow& w) { w.read_only = true; w.request.file = existing; }, "This connection is read-only"},
        {"read-only dump", Driver::Postgres, false, [](DumpWindow& w) { w.read_only = true; }, std::nullopt},
        {"no dump file", Driver::Postgres, false, file("  "), "Choose where to save the dump"},
        {"no restore file", Driver::Postgres, true, file(""), "Choose the dump to restore"},
        {"no Oracle file", Driver::Oracle, true, file(" "), "Enter the dump file's name"},
        {"bacpac in capitals", Driver::MsSql, false, file("Shop.BACPAC"), std::nullopt},
        {"only the extension", Driver::MsSql, false, file(".bacpac"), std::nullopt},
        {"not a bacpac", Driver::MsSql, false, file("x.bacpa"), "SqlPackage needs a file whose name ends with .bacpac"},
        {"file gone", Driver::Postgres, true, file((t / "gone.sql").string()), "The file doesn't exist"},
        {"Oracle file on the server", Driver::Oracle, true, file("gone.dmp"), std::nullopt},
        {"blank target", Driver::Postgres, true,
         [&](DumpWindow& w) { w.request.file = existing; w.request.target = "  "; }, "Enter the database to restore into"},
        {"SQLite needs no target", Driver::Sqlite, true,
         [&](DumpWindow& w) { w.request.file = existing; w.request.target.clear(); }, std::nullopt},
        {"ready", Driver::Postgres, true, file(existing), std::nullopt},
    };
    for (auto& c : cases) {
        auto w = DumpWindow::make(nullptr, connection(c.driver), c.restore, "main", {}, "/tmp", std::nullopt);
        const bool sqlite = c.driver == Driver::Sqlite;
        found(w, t.path(), sqlite ? "sqlite3" : "pg_dump", sqlite ? "sqlite3" : "pg_restore", sqlite ? "sqlite3" : "psql");
        c.change(w);
        EXPECT_EQ(blocker_of(w), c.blocker) << c.what;
    }

    // In a frame: the start button is disabled and says why on hover.
    auto w = DumpWindow::make(nullptr, connection(Driver::Postgres), true, "main", {}, "/tmp", std::nullopt);
    found(w, t.path(), "pg_dump", "pg_restore", "psql");
    Shown s(w);
    auto restore = s.footer("Restore");
    ASSERT_TRUE(restore);
    s.ui.move(*restore, s.draw);
    s.ui.frame(s.draw);
    EXPECT_EQ(ui_test::tooltip_text(), "Choosethedumptorestore");
    s.click(restore);
    EXPECT_FALSE(w.confirming);

    // While the tools are being looked for, a start does nothing.
    {
        std::lock_guard l(w.tools->mutex);
        w.tools->result.reset();
    }
    rt::Runtime runtime;
    w.start(connection(Driver::Postgres), runtime);
    EXPECT_FALSE(w.job);
}

TEST(DumpWindow, RestoreQuestion) {
    peers::TempDir t;
    const fs::path file = t / "shop.sql";
    std::ofstream(file) << "select 1;\n";
    auto w = DumpWindow::make(nullptr, connection(Driver::Sqlite), true, "main", {}, "/tmp", std::nullopt);
    dump_test::stub(t.path(), "sqlite3", "exit 0");
    found(w, t.path(), "sqlite3", "sqlite3", "sqlite3");
    w.request.file = file.string();
    Shown s(w);

    s.click(s.footer("Restore"));
    ASSERT_TRUE(w.confirming);
    EXPECT_TRUE(s.central("This runs the dump's statements in shop server on shop server, changing what's there."));
    EXPECT_TRUE(s.footer("Don't Restore"));
    ASSERT_TRUE(s.footer("Restore Now"));
    s.click(s.footer("Don't Restore"));
    EXPECT_FALSE(w.confirming);
    EXPECT_EQ(w.request.file, file.string());
    EXPECT_TRUE(std::holds_alternative<dump::act::Nothing>(s.last));

    // The file goes while the question shows: the question goes too.
    s.click(s.footer("Restore"));
    ASSERT_TRUE(w.confirming);
    fs::remove(file);
    s.ui.frames(2, s.draw);
    EXPECT_FALSE(w.confirming);
    EXPECT_FALSE(s.footer("Restore Now"));
    EXPECT_EQ(blocker_of(w), "The file doesn't exist");

    // A database copy is asked about as a replacement; Restore Now starts.
    std::ofstream(file) << std::string("SQLite format 3\0", 16) << std::string(100, '\0');
    s.ui.frame(s.draw);
    s.click(s.footer("Restore"));
    EXPECT_TRUE(s.central("Everything in shop server will be replaced by the dump. Restore?"));
    auto now = s.footer("Restore Now");
    ASSERT_TRUE(now);
    s.ui.move(*now, s.draw);
    dump::DumpAction pressed = dump::act::Nothing{};
    auto watch = [&] {
        s.draw();
        if (std::holds_alternative<dump::act::Start>(s.last)) pressed = s.last;
    };
    s.ui.click(*now, watch);
    EXPECT_TRUE(std::holds_alternative<dump::act::Start>(pressed));
}

TEST(DumpWindow, StatusLine) {
    struct Elapsed {
        long long s;
        const char* text;
    };
    for (auto [s, text] : {Elapsed{0, "0 s"}, Elapsed{59, "59 s"}, Elapsed{60, "1:00"}, Elapsed{3599, "59:59"},
                           Elapsed{3600, "1:00:00"}, Elapsed{36061, "10:01:01"}})
        EXPECT_EQ(dump::elapsed_text(std::chrono::seconds(s)), text);

    peers::TempDir t;
    std::ofstream(t / "out.dump") << std::string(1500, 'x');
    using std::chrono::seconds;
    auto w = DumpWindow::make(nullptr, connection(Driver::Postgres), false, "main", {}, "/tmp", std::nullopt);
    settle(w);
    auto job = [&](bool restore, std::optional<std::expected<void, std::string>> outcome) {
        w.request.restore = restore;
        w.job = dump::Job{};
        w.job->started = std::chrono::steady_clock::now() - seconds(3);
        if (restore) {
            w.job->input_size = 2000;
            w.job->fed->store(1000);
        } else {
            w.job->dump_file = t / "out.dump";
        }
        w.job->outcome->value = std::move(outcome);
        if (outcome) w.job->take_finished();
    };
    job(true, std::nullopt);
    EXPECT_EQ(w.status_text(), "1.0 KB of 2.0 KB \u00B7 3 s");
    job(false, std::nullopt);
    EXPECT_EQ(w.status_text(), "Running\u2026 1.5 KB written \u00B7 3 s");
    w.job->dump_file = t / "not yet";
    EXPECT_EQ(w.status_text(), "Running\u2026 3 s");
    job(false, std::expected<void, std::string>{});
    w.job->elapsed = seconds(61);
    EXPECT_EQ(w.status_text(), "Dump finished in 1:01 (1.5 KB).");
    job(true, std::expected<void, std::string>{});
    w.job->elapsed = seconds(61);
    EXPECT_EQ(w.status_text(), "Restore finished in 1:01.");
    // A restore that meets what is already there names the choice that replaces it.
    const std::string there = "ERROR: schema \"public\" already exists";
    const std::string hint = "\nTick \u201cDrop objects first\u201d to replace what's already there.";
    job(true, std::unexpected(there));
    EXPECT_EQ(w.status_text(), there + hint);
    w.request.clean = true;
    EXPECT_EQ(w.status_text(), there);
    w.request.clean = false;
    job(false, std::unexpected(there));
    EXPECT_EQ(w.status_text(), there) << "a dump replaces nothing";
    job(false, std::unexpected(std::string("Cancelled")));
    EXPECT_EQ(w.status_text(), "Cancelled");

    // Drawn: the failure in the footer, the log with its lines.
    w.job->log->lines = {"\u25B8 Dumping main", "$ pg_dump --verbose"};
    Shown s(w);
    EXPECT_TRUE(s.footer("Cancelled"));
    EXPECT_TRUE(ui_test::find_text("$pg_dump--verbose"));
    // Copy puts the whole log on the clipboard.
    s.click(s.central("Copy"));
    EXPECT_STREQ(ImGui::GetClipboardText(), "\u25B8 Dumping main\n$ pg_dump --verbose");

    // Running: Cancel in place of the buttons, and it asks the job to stop.
    w.job = dump::Job{};
    s.ui.frame(s.draw);
    EXPECT_FALSE(s.footer("Close"));
    s.click(s.footer("Cancel"));
    EXPECT_TRUE(w.job->stop->load());
}

TEST(DumpWindow, FormatChangeRenamesTheFile) {
    auto pg = DumpWindow::make(nullptr, connection(Driver::Postgres), false, "shop", {}, "/tmp", std::nullopt);
    settle(pg);
    Shown s(pg);
    ASSERT_EQ(pg.request.file, "/tmp/shop.dump");
    auto pick = [&](const char* from, const char* to) {
        s.click(s.central(from));
        auto at = ui_test::find_text(to, "##Combo");
        ASSERT_TRUE(at) << to;
        s.click(at);
    };
    pick("Custom archive (.dump)", "Directory");
    EXPECT_EQ(pg.request.file, "/tmp/shop");
    EXPECT_EQ(pg.request.pg_format, dump::PgFormat::Directory);
    pick("Directory", "Tar archive (.tar)");
    EXPECT_EQ(pg.request.file, "/tmp/shop.tar");
    // Data only hides Drop objects first; its value stays.
    pg.request.clean = true;
    pick("Structure and data", "Data only");
    EXPECT_FALSE(s.central("Drop objects first"));
    EXPECT_TRUE(pg.request.clean);

    auto lite = DumpWindow::make(nullptr, connection(Driver::Sqlite), false, "main", {}, "/tmp", std::nullopt);
    settle(lite);
    Shown l(lite);
    EXPECT_FALSE(l.central("Contents"));
    l.click(l.central("SQL script"));
    EXPECT_EQ(lite.request.file, "/tmp/shop.sql");
    EXPECT_TRUE(l.central("Contents"));
    l.click(l.central("Database copy"));
    EXPECT_EQ(lite.request.file, "/tmp/shop.sqlite");
    EXPECT_FALSE(l.central("Contents"));
}

TEST(DumpWindow, FilePanelModes) {
    peers::TempDir t;
    std::vector<file_panel::Request> asked;
    std::string answer;
    file_panel::set_answerer([&](const file_panel::Request& r) -> std::optional<std::vector<std::string>> {
        asked.push_back(r);
        return std::vector<std::string>{answer};
    });

    // The tools folder: a folder, remembered through the action.
    auto w = DumpWindow::make(nullptr, connection(Driver::Postgres), true, "shop", {}, t.path(), std::nullopt);
    settle(w);
    Shown s(w);
    answer = (t / "bin").string();
    dump::DumpAction got = dump::act::Nothing{};
    auto keep = [&] {
        s.draw();
        if (!std::holds_alternative<dump::act::Nothing>(s.last)) got = s.last;
    };
    // The test font draws "\u2026" as "?".
    auto choose = s.central("Choose Folder");
    ASSERT_TRUE(choose);
    s.ui.click(*choose, keep);
    s.ui.frame(keep);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].folder);
    ASSERT_TRUE(std::holds_alternative<dump::act::ToolsFolder>(got));
    EXPECT_EQ(std::get<dump::act::ToolsFolder>(got).folder, answer);
    EXPECT_EQ(w.tools_folder, answer);
    s.ui.frame(s.draw);
    got = dump::act::Nothing{};
    auto usual = s.central("Use the Usual Places");
    ASSERT_TRUE(usual);
    s.ui.click(*usual, keep);
    ASSERT_TRUE(std::holds_alternative<dump::act::ToolsFolder>(got));
    EXPECT_EQ(std::get<dump::act::ToolsFolder>(got).folder, std::nullopt);
    EXPECT_EQ(w.tools_folder, std::nullopt);

    // A PostgreSQL restore: Folder… picks a directory-format dump, Choose… a file.
    answer = (t / "shop.dir").string();
    s.click(s.central("?Folder?"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].folder);
    EXPECT_FALSE(asked[1].save);
    EXPECT_EQ(w.request.file, answer);
    s.click(s.central("Choose?"));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_FALSE(asked[2].folder);
    EXPECT_EQ(asked[2].start_folder, t.path().string());

    // A dump: a save panel in the proposed file's folder, with its name.
    auto d = DumpWindow::make(nullptr, connection(Driver::Postgres), false, "shop", {}, t.path(), std::nullopt);
    settle(d);
    Shown ds(d);
    answer = (t / "picked.dump").string();
    ds.click(ds.central("Choose?"));
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_TRUE(asked[3].save);
    EXPECT_EQ(asked[3].suggested_name, "shop.dump");
    EXPECT_EQ(asked[3].start_folder, t.path().string());
    EXPECT_EQ(d.request.file, answer);
    // "Folder…" is only for a PostgreSQL restore.
    EXPECT_FALSE(ds.central("?Folder?"));
    file_panel::set_answerer({});
}

// Points the application's dump window at a tools folder and waits for the
// search to find the tools there. A search started earlier may still land
// last (it then decides): the search is asked again until this one stands.
bool use_tools(app::QuilvaneApp& a, ui_test::Headless& ui, const fs::path& folder) {
    a.dump_window->tools_folder = folder.string();
    for (int attempt = 0; attempt < 5; ++attempt) {
        a.dump_window->look_for_tools();
        std::optional<fs::path> found;
        app_test::pump(a, ui, [&] {
            std::lock_guard l(a.dump_window->tools->mutex);
            const auto& r = a.dump_window->tools->result;
            if (r && *r) found = (*r)->folder;
            return r.has_value();
        });
        if (found == folder) return true;
    }
    return false;
}

// The application: the explorer's entry opens the window, a dump of an
// SQLite file runs to its end, and closing a running job stops it first.
TEST(DumpWindow, ApplicationOpensStartsAndStops) {
    app_test::Env env;
    peers::TempDir t;
    const fs::path db = t / "shop.db";
    {
        dump::Step make{.program = "/usr/bin/sqlite3", .args = {db.string(), "create table t(x); insert into t values (7);"}};
        dump::Shared shared;
        ASSERT_TRUE(dump::run_steps({make}, shared));
    }
    // A slow sqlite3 in the remembered tools folder, for the stop.
    fs::create_directories(t / "slow");
    dump_test::stub(t / "slow", "sqlite3", "[ \"$1\" = -version ] && { echo 3.99.0; exit 0; }; exec sleep 600");
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    ConnectionConfig c = connection(Driver::Sqlite);
    c.path = db.string();
    a.hosts.push_back(app::Host{c});
    a.hosts.back().password_looked_up = true;  // no keychain here
    a.settings->export_dir = t.path().string();

    a.apply(app::Action{app::action::Dump{false, std::make_shared<dump::Scope>(), c.id, "main"}});
    ASSERT_TRUE(a.dump_window);
    EXPECT_EQ(a.dump_window->request.file, (t / "shop.sqlite").string());
    ASSERT_TRUE(app_test::pump(a, ui, [&] { return !blocker_of(*a.dump_window); }));
    a.dump_window->request.sqlite_format = dump::SqliteFormat::Script;
    a.dump_window->request.file = (t / "shop.sql").string();
    a.start_dump();
    ASSERT_TRUE(app_test::pump(a, ui, [&] { return a.status == "Dump finished"; })) << a.status;
    std::ifstream in(t / "shop.sql");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("INSERT INTO t VALUES(7);"), std::string::npos) << text;

    // Another request for the same dump keeps the window and its job.
    a.apply(app::Action{app::action::Dump{false, std::make_shared<dump::Scope>(), c.id, "main"}});
    EXPECT_TRUE(a.dump_window->job);

    // The slow tools: the window remembers them and a running job keeps it.
    ASSERT_TRUE(use_tools(a, ui, t / "slow"));
    a.start_dump();
    ASSERT_TRUE(a.dump_window->running());
    a.apply(app::Action{app::action::Dump{true, std::make_shared<dump::Scope>(), c.id, "main"}});
    EXPECT_FALSE(a.dump_window->request.restore);
    // Escape closes the window: the job is stopped and the window stays.
    auto inside = ui_test::find_text("Output");
    ASSERT_TRUE(inside);
    ui.click(*inside, [&] { a.ui(); });
    ui.key(ImGuiKey_Escape, [&] { a.ui(); });
    ASSERT_TRUE(a.dump_window);
    EXPECT_TRUE(a.dump_window->job->stop->load());
    ASSERT_TRUE(app_test::pump(a, ui, [&] { return !a.dump_window->running(); }));
    EXPECT_EQ(a.dump_window->job->failure(), "Cancelled");
    ui.frame([&] { a.ui(); });
    EXPECT_EQ(a.status, "Dump failed");
    ui.key(ImGuiKey_Escape, [&] { a.ui(); });
    EXPECT_FALSE(a.dump_window);
}

// A restore's time counts from the click on "Restore Now": the wait for
// the keychain before the job starts is part of it, as is the job itself.
// The window's clock moves only when the test moves it.
TEST(DumpWindow, ARestoreCountsFromTheClick) {
    using namespace std::chrono_literals;
    app_test::Env env;
    peers::TempDir t;
    const fs::path file = t / "shop.sql", gate = t / "gate";
    std::ofstream(file) << "select 1;\n";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    // psql holds the job until the test writes to the gate; held open here
    // for both ends, so neither side's open waits.
    const int gate_fd = ::open(gate.c_str(), O_RDWR);
    ASSERT_GE(gate_fd, 0);
    dump_test::stub(t.path(), "psql", "read go < '" + gate.string() + "'; cat > /dev/null");
    dump_test::stub(t.path(), "pg_restore", "exit 0");
    db::keychain::MemoryStore store;
    store.items[{"Quilvane", "conn-1"}] = "secret";
    std::promise<void> answer;
    store.hold = answer.get_future().share();
    db::keychain::Keychain kc{std::move(store)};

    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    a.keychain = &kc;
    ConnectionConfig c = connection(Driver::Postgres);
    c.host = "127.0.0.1";
    c.port = 1;
    c.save_password = true;
    a.hosts.push_back(app::Host{c});
    a.apply(app::Action{app::action::Dump{true, std::make_shared<dump::Scope>(), c.id, "shop"}});
    ASSERT_TRUE(a.dump_window);
    DumpWindow& w = *a.dump_window;
    auto now = std::chrono::steady_clock::now();
    w.clock = [&] { return now; };
    found(w, t.path(), "pg_dump", "pg_restore", "psql");
    w.request.file = file.string();
    auto draw = [&] { a.ui(); };
    const std::string footer = w.title() + "###dump_window/dump_footer";
    ui.frames(3, draw);
    for (const char* button : {"Restore", "Restore Now"}) {
        auto at = ui_test::find_text(button, footer);
        ASSERT_TRUE(at) << button;
        ui.click(*at, draw);
        ui.frame(draw);
    }
    // The keychain holds the start back for seven seconds.
    EXPECT_FALSE(w.job);
    now += 7s;
    answer.set_value();
    ASSERT_TRUE(app_test::pump(a, ui, [&] { return w.job.has_value(); }));
    now += 3s;
    ASSERT_EQ(::write(gate_fd, "go\n", 3), 3);
    ASSERT_TRUE(app_test::pump(a, ui, [&] { return a.status == "Restored into shop"; })) << a.status;
    EXPECT_EQ(w.status_text(), "Restore finished in 10 s.");
    ::close(gate_fd);
}

// The tools folder chosen in the window is the engine's entry in the
// settings until "Use the Usual Places"; quitting stops a running dump
// rather than waiting for it.
TEST(DumpWindow, ApplicationRemembersToolsAndQuitsWhileRunning) {
    app_test::Env env;
    peers::TempDir t;
    fs::create_directories(t / "slow");
    dump_test::stub(t / "slow", "sqlite3", "[ \"$1\" = -version ] && { echo 3.99.0; exit 0; }; exec sleep 600");
    file_panel::set_answerer([&](const file_panel::Request&) -> std::optional<std::vector<std::string>> {
        return std::vector<std::string>{(t / "slow").string()};
    });
    std::chrono::steady_clock::time_point quit;
    {
        ui_test::Headless ui;
        app::QuilvaneApp a(std::make_shared<app::Context>());
        ConnectionConfig c = connection(Driver::Sqlite);
        c.path = (t / "shop.db").string();
        a.hosts.push_back(app::Host{c});
        a.hosts.back().password_looked_up = true;  // no keychain here
        a.apply(app::Action{app::action::Dump{false, std::make_shared<dump::Scope>(), c.id, "main"}});
        auto draw = [&] { a.ui(); };
        ui.frames(3, draw);
        auto choose = ui_test::find_text("Choose Folder");
        ASSERT_TRUE(choose);
        ui.click(*choose, draw);
        ui.frame(draw);
        EXPECT_EQ(a.settings->dump_tools_folders["SQLite"], (t / "slow").string());
        EXPECT_NE(env.read("settings.json").find((t / "slow").string()), std::string::npos);
        ASSERT_TRUE(app_test::pump(a, ui, [&] { return a.dump_window->tools_folder && !blocker_of(*a.dump_window); }));
        auto usual = ui_test::find_text("Use the Usual Places");
        ASSERT_TRUE(usual);
        ui.click(*usual, draw);
        ui.frame(draw);
        EXPECT_FALSE(a.settings->dump_tools_folders.contains("SQLite"));
        EXPECT_FALSE(a.dump_window->tools_folder);

        // Back to the slow tools, a dump started, then the program quits.
        ASSERT_TRUE(use_tools(a, ui, t / "slow"));
        a.start_dump();
        ASSERT_TRUE(app_test::pump(a, ui, [&] { return !a.dump_window->job->log_lines().empty(); }));
        quit = std::chrono::steady_clock::now();
    }
    // Far below the tool's ten minutes: quitting did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::minutes(1));
    file_panel::set_answerer({});
}

}  // namespace
