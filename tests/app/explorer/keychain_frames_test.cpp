// The keychain answers in the background: a keychain that holds its answer
// (as one waiting on its unlock prompt does) holds up no frame, the
// password it gives still reaches the first connect, and a save it refuses
// leaves its error on the status line. The local-time switch reaches pooled
// sessions as soon as it changes.
#include <gtest/gtest.h>

#include <future>

#include "app/action.h"
#include "app/app.h"
#include "db/keychain.h"
#include "db/pool.h"
#include "db/run.h"
#include "rt/asio.h"
#include "settings.h"
#include "support/app_harness.h"
#include "support/records.h"

namespace {

using namespace std::chrono_literals;
using app_test::Env;
using Clock = std::chrono::steady_clock;

config::ConnectionConfig pg_record(std::string id) {
    return peers::record(peers::get("postgres"), config::Driver::Postgres, std::move(id));
}

// A held keychain call waits a minute for its answer; anything on the
// frame's thread that waited for one takes at least that long, and nothing
// else comes near it even on a busy machine.
constexpr auto kWaitedForTheKeychain = 30s;

// Runs frames until pred holds, for up to a minute; no frame may wait for
// the keychain.
template <class P>
bool frames_until(app::QuilvaneApp& a, ui_test::Headless& ui, P pred) {
    auto end = Clock::now() + 60s;
    while (!pred() && Clock::now() < end) {
        auto start = Clock::now();
        ui.frame([&] { a.ui(); });
        EXPECT_LT(Clock::now() - start, kWaitedForTheKeychain) << "a frame waited";
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

bool connected(app::QuilvaneApp& a, const std::string& id) {
    app::Host* h = a.find_host(id);
    return h && h->databases && std::holds_alternative<std::vector<std::string>>(*h->databases);
}

TEST(KeychainFrames, ASlowLookupHoldsUpNoFrameAndItsPasswordConnects) {
    Env env;
    ui_test::Headless ui;
    config::ConnectionConfig c = pg_record("slow");
    db::keychain::MemoryStore store;
    store.items[{"Quilvane", "slow"}] = c.password;
    std::promise<void> answer;
    store.hold = answer.get_future().share();
    // Declared before the program: its keychain jobs may still hold it.
    db::keychain::Keychain kc{std::move(store)};
    app::QuilvaneApp a(std::make_shared<app::Context>());
    a.keychain = &kc;
    c.password.clear();
    c.save_password = true;
    a.hosts.push_back(app::Host{c});

    auto start = Clock::now();
    a.apply(app::Action{app::action::Connect{"slow"}});
    EXPECT_LT(Clock::now() - start, kWaitedForTheKeychain);
    // Frames go on while the keychain holds its answer, and the connect
    // waits for it.
    ui.frames(3, [&] { a.ui(); });
    EXPECT_LT(Clock::now() - start, kWaitedForTheKeychain) << "a frame waited";
    EXPECT_FALSE(a.find_host("slow")->password_looked_up);
    EXPECT_FALSE(connected(a, "slow"));
    answer.set_value();
    ASSERT_TRUE(frames_until(a, ui, [&] { return connected(a, "slow"); })) << a.status;
    EXPECT_FALSE(a.password_prompt);
}

TEST(KeychainFrames, AFailedSaveKeepsItsErrorOnTheStatusLine) {
    struct Case {
        const char* name;
        std::function<void(app::QuilvaneApp&, const config::ConnectionConfig&)> save;
        std::string says;
    };
    std::vector<Case> cases = {
        {"connection dialog",
         [](app::QuilvaneApp& a, const config::ConnectionConfig& c) {
             a.open_conn_dialog(c, false);
             a.conn_dialog_apply(conn_dialog::DialogAction::Save);
         },
         "Keychain error: "},
        {"password prompt",
         [](app::QuilvaneApp& a, const config::ConnectionConfig& c) {
             a.password_prompt.emplace(c.id, std::nullopt, true);
             a.password_prompt->password = c.password;
             a.answer_password(app::PromptAnswer{.connect = true});
         },
         "Keychain error: the password wasn't saved: "},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        Env env;
        ui_test::Headless ui;
        // A stand-in keychain: every save says that nothing was kept, and
        // it answers only once the connect has.
        db::keychain::MemoryStore store;
        store.stand_in = true;
        std::promise<void> answer;
        store.hold = answer.get_future().share();
        db::keychain::Keychain kc{std::move(store)};
        app::QuilvaneApp a(std::make_shared<app::Context>());
        a.keychain = &kc;
        config::ConnectionConfig c = pg_record("kept");
        a.hosts.push_back(app::Host{c, {}, {}, true});

        // The save comes back with the keychain still holding its answer:
        // no keychain call ran on this thread.
        auto start = Clock::now();
        k.save(a, c);
        EXPECT_LT(Clock::now() - start, kWaitedForTheKeychain);
        EXPECT_FALSE(a.status.starts_with("Keychain error: ")) << a.status;
        ASSERT_TRUE(frames_until(a, ui, [&] { return connected(a, "kept"); })) << a.status;
        answer.set_value();
        auto saved = [&] { return a.status.starts_with("Keychain error: "); };
        ASSERT_TRUE(frames_until(a, ui, saved)) << a.status;
        EXPECT_EQ(a.status, k.says + std::string(db::keychain::no_secret_service_text));
        // Nothing said since replaces it.
        ui.frames(3, [&] { a.ui(); });
        EXPECT_TRUE(a.status.starts_with("Keychain error: ")) << a.status;
    }
}

TEST(SettingsChanged, LocalTimeReachesPooledSessionsAtOnce) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    config::ConnectionConfig c = pg_record("tz");
    auto show = [&] {
        auto task = [](db::Pool pool, config::ConnectionConfig c) -> asio::awaitable<std::string> {
            std::string database = c.database;
            auto s = co_await pool.get(std::move(c), database, "query:1");
            if (!s) co_return "no session: " + s.error().message;
            auto o = co_await db::run_query(*s, "SHOW TIME ZONE", 10);
            if (!o || !o->result) co_return "failed";
            co_return std::string(o->result->rows.cell(0, 0).value_or(""));
        };
        auto r = rt::block_on(a.runtime(), task(*a.pool_, c));
        return r ? *r : r.error();
    };
    const std::string server = show();
    const std::string zone = server == "Asia/Tokyo" ? "America/Lima" : "Asia/Tokyo";
    setenv("TZ", zone.c_str(), 1);

    // As the preferences window reports its switch turned on, then off.
    a.settings->data.local_timestamps = true;
    a.settings_changed();
    EXPECT_TRUE(app_test::pump(a, ui, [&] { return show() == zone; })) << show();
    a.settings->data.local_timestamps = false;
    a.settings_changed();
    EXPECT_TRUE(app_test::pump(a, ui, [&] { return show() == server; })) << show();
    unsetenv("TZ");
}

}  // namespace
