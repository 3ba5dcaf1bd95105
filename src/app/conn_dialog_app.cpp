// The application's side of the connection dialog: opening it in its slot,
// showing it each frame, and carrying out Save, Test and Cancel.
#include <asio/error.hpp>

#include "app/app.h"
#include "app/tasks.h"
#include "db/catalog.h"
#include "db/connect.h"
#include "db/pool.h"
#include "native_window.h"
#include "persist.h"

namespace app {

namespace {

// Numbers every Test press; a result carries its number, so an answer for an
// earlier press, or for a dialog since closed, finds no match. UI thread only.
std::uint64_t g_test_runs = 0;

// Connects, then asks for the server version and the databases, and ends at the first step that
// fails with that step's message. The settings are taken by value because the dialog can be edited
// or closed while this is suspended; warning refers to a local of test_task, which outlives the
// awaited call.
asio::awaitable<Res<std::string>> test_connection(config::ConnectionConfig copy,
                                                  std::optional<std::string>& warning) {
    const std::string database = copy.default_database();
    auto session = co_await db::connect(copy, database);
    if (!session) co_return std::unexpected(std::move(session.error().message));
    // Closed when this task ends; it never enters the pool.
    auto handle = std::make_shared<db::Session>(std::move(*session));
    // Taken before the queries, so the warning still reaches the dialog when one of them fails.
    warning = db::take_open_warning(*handle);
    auto version = co_await db::server_version(handle);
    if (!version) co_return std::unexpected(std::move(version.error()));
    auto databases = co_await db::list_databases(handle, copy);
    if (!databases) co_return std::unexpected(std::move(databases.error()));
    co_return conn_dialog::connected_text(*version, databases->size());
}

// A fault inside the test still ends in a text for the dialog's footer.
asio::awaitable<Msg> test_task(config::ConnectionConfig copy, std::uint64_t run) {
    Res<std::string> result;
    std::optional<std::string> warning;
    try {
        result = co_await test_connection(std::move(copy), warning);
    } catch (const std::system_error& e) {
        // This handler has to precede the one for std::exception, which would catch a system_error
        // too and lose the distinction between a cancelled operation and a real fault.
        result = std::unexpected(panic_message(e.code() == asio::error::operation_aborted, e.what()));
    } catch (const std::exception& e) {
        result = std::unexpected(panic_message(false, e.what()));
    } catch (...) {
        result = std::unexpected(panic_message(false, ""));
    }
    co_return msg::ConnectionTested{std::move(result), run, std::move(warning)};
}

// Decides whether Save leaves the password in the settings or wipes it. SQLite and DuckDB are
// answered before auth is looked at; other drivers need Password as their source, and Snowflake
// must also not take its login from ConnectionsToml.
bool keeps_password(const config::ConnectionConfig& c) {
    using config::Driver;
    if (c.driver == Driver::Sqlite || c.driver == Driver::DuckDb) return true;
    if (c.auth != config::AuthSource::Password) return false;
    return !(c.driver == Driver::Snowflake && c.snowflake_auth == config::SnowflakeAuth::ConnectionsToml);
}

}  // namespace

void QuilvaneApp::open_conn_dialog(config::ConnectionConfig c, bool is_new) {
    const bool unnamed_new = is_new && c.name.empty();
    native_window::open(
        "conn_dialog", conn_dialog_slot,
        [&](const conn_dialog::ConnDialog& open) {
            // An open dialog serves the request when it edits the same connection, or when both
            // are new and still unnamed; the ids need not match then. A new dialog that has been
            // given a name no longer counts.
            return open.config.id == c.id || (open.is_new && open.config.name.empty() && unnamed_new);
        },
        [&] {
            conn_dialog::ConnDialog d(std::move(c), is_new);
            // The callback holds its own copy of ctx_ and refers to neither the dialog nor the
            // application.
            d.repaint = [ctx = ctx_] {
                if (ctx) ctx->request_repaint();
            };
            return d;
        });
}

void QuilvaneApp::conn_dialog_window() {
    if (!conn_dialog_slot) return;
    conn_dialog::ConnDialog& d = *conn_dialog_slot;
    const char* title = d.is_new ? "New Connection" : "Edit Connection";
    auto out = native_window::show("conn_dialog", title, {800, 600}, pending_edits, [&] { return d.contents(); });
    if (out.focused) focused = Focused::ConnDialog;
    std::optional<conn_dialog::DialogAction> action = out.action;
    // Closing the window overrides whatever action its contents returned in the same frame.
    if (out.closed) action = conn_dialog::DialogAction::Cancel;
    // This comes last because Save and Cancel empty the slot, after which d refers to nothing.
    if (action) conn_dialog_apply(*action);
}

void QuilvaneApp::conn_dialog_apply(conn_dialog::DialogAction action) {
    if (!conn_dialog_slot) return;
    conn_dialog::ConnDialog& d = *conn_dialog_slot;
    switch (action) {
        case conn_dialog::DialogAction::Cancel: conn_dialog_slot.reset(); break;
        case conn_dialog::DialogAction::Test:
            d.test_outcome = conn_dialog::Testing{};
            d.test_warning.reset();
            // The number is set before the task starts, so its answer can be matched. After
            // presses 4 and 5, the answer to 4 is dropped and the dialog waits for 5.
            d.test_run = ++g_test_runs;
            spawn_task(runtime(), sender(), ctx_, test_task(d.config, d.test_run));
            break;
        case conn_dialog::DialogAction::Save: {
            config::ConnectionConfig c = std::move(d.config);
            // The settings were moved out first; from here on d must not be used.
            conn_dialog_slot.reset();
            conn_dialog::move_string_password(c);
            // An unwanted password is wiped before store_secrets sees the settings and before they
            // are copied into hosts.
            if (!keeps_password(c)) wipe(c.password);
            store_secrets(c);
            // A copy, since c is moved into hosts below while the id is still needed to drop the
            // old connection and connect again.
            const std::string id = c.id;
            auto h = std::find_if(hosts.begin(), hosts.end(), [&](const Host& x) { return x.config.id == id; });
            if (h != hosts.end()) {
                wipe(h->config.password);
                h->config = std::move(c);
                h->password_looked_up = true;
            } else {
                hosts.push_back(Host{std::move(c), {}, {}, true});
            }
            save_hosts();
            // What was open or cached for the old settings goes; the
            // explorer connects again with the new ones.
            pool_->disconnect(id);
            forget_cache(id);
            all_databases.erase(id);
            connect(id);
            break;
        }
    }
}

void QuilvaneApp::conn_dialog_tested(msg::ConnectionTested& m) {
    if (!conn_dialog_slot || conn_dialog_slot->test_run != m.run) return;
    conn_dialog_slot->test_warning = std::move(m.warning);
    if (m.result) conn_dialog_slot->test_outcome = conn_dialog::Connected{std::move(*m.result)};
    else conn_dialog_slot->test_outcome = conn_dialog::TestFailed{std::move(m.result.error())};
}

}  // namespace app
