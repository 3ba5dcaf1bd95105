#include "app/app.h"

#include <imgui.h>

#include <cstdio>

#include "about.h"
#include "ai.h"
#include "db/pool.h"
#include "licences.h"
#include "saved.h"
#include "start_page.h"
#include "app/prefs.h"
#include "editor_theme.h"
#include "fonts.h"
#include "native_window.h"
#include "persist.h"
#include "rt/runtime.h"
#include "settings.h"

namespace app {


QuilvaneApp::QuilvaneApp(ContextPtr ctx)
    : QuilvaneApp(std::move(ctx), Channel<Msg>::make(), Channel<menu::Command>::make()) {}

QuilvaneApp::QuilvaneApp(ContextPtr ctx, std::pair<Channel<Msg>::Sender, Channel<Msg>::Receiver> channel,
                         std::pair<Channel<menu::Command>::Sender, Channel<menu::Command>::Receiver> command_channel)
    // A quit never waits on a library call stuck in a read: such a job is
    // left to end with the process.
    : runtime_(std::make_unique<rt::Runtime>(rt::Options{
          .workers = 2, .worker_name = "quilvane-db", .leave_blocking_after = std::chrono::seconds(1)})),
      sender_(std::move(channel.first)),
      receiver_(std::move(channel.second)),
      ctx_(std::move(ctx)),
      commands(std::move(command_channel.first)),
      command_queue(std::move(command_channel.second)) {
    for (auto& c : config::load_connections()) hosts.push_back(Host{std::move(c)});

    // Zoom belongs to the program's own commands (font sizes), not Ctrl+wheel.
    ImGui::GetIO().FontAllowUserScaling = false;

    settings = std::make_unique<settings::Settings>(settings::Settings::load());
    settings->data.value_panel_pinned = true;
    native_window::apply_theme(settings->theme);
    // One toolkit style here serves both looks.
    settings::apply(settings->density, ImGui::GetStyle(), ImGui::GetStyle());
    // The AI keys come from the keychain right after the settings, the chats from the engines.
    ai_start();
    prefs = std::make_unique<settings::PrefsWindow>();
    fonts = std::make_unique<settings::FontCatalog>(settings::FontCatalog::load());
    fonts->apply(*settings);

    pool_ = std::make_unique<db::Pool>();
    themes = std::make_unique<editor_theme::Library>(editor_theme::Library::load());
    saved_queries();
    last_saved_check = std::chrono::steady_clock::now();

    // Local time kept from an earlier run is applied without a word: its
    // status text reports a switch made now.
    apply_time_zone();
    status = "Ready";
    menu = menu::NativeMenu::install();
    startup_problems = persist::take_problems();
    if (!startup_problems.empty()) status = startup_problems.front();
}

QuilvaneApp::~QuilvaneApp() {
    cancel_running(std::chrono::seconds(3));
    // A dump's runner holds a blocking thread that the runtime waits for: stopped first.
    if (dump_window && dump_window->job && dump_window->job->stop) dump_window->job->stop->store(true);
    // The runtime first: running tasks are cancelled before anything they
    // might still reach goes away.
    runtime_.reset();
    pool_.reset();
}

std::size_t QuilvaneApp::new_tab(std::string conn_id, std::string database, std::string title, std::string text) {
    QueryTab t;
    t.id = ++tab_id_counter;
    t.title = std::move(title);
    t.conn_id = std::move(conn_id);
    t.database = std::move(database);
    t.editor = std::move(text);
    tabs.push_back(std::move(t));
    active_tab = tabs.size() - 1;
    return active_tab;
}

bool QuilvaneApp::any_running() const {
    for (auto& t : tabs)
        if (t.running) return true;
    return false;
}

std::string QuilvaneApp::tab_target(const QueryTab& tab) const {
    for (auto& h : hosts)
        if (h.config.id == tab.conn_id) return h.config.display_name() + " \u203A " + tab.database;
    return "No connection";
}

}  // namespace app
