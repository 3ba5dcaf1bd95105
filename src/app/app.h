// The whole state of the desktop user interface. One instance, owned by the
// window framework and touched only on the user-interface thread; tasks get
// clones of the message sender, the drawing context and the pool, never the
// object.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "app/channel.h"
#include "app/context.h"
#include "app/msg.h"
#include "app/prompt.h"
#include "app/tab.h"
#include "app/window.h"
#include "config.h"
#include "menu.h"
#include "pin_dialog.h"
#include "platform/dialogs.h"

namespace rt {
class Runtime;
}
namespace db {
class Pool;
}
namespace settings {
struct Settings;
struct PrefsWindow;
struct FontCatalog;
}
namespace editor_theme {
struct Library;
}

namespace app {

// A lazily loaded value: loading, loaded, or failed with a message. A
// missing cache key means it was never requested.
struct Loading {};
struct Failed {
    std::string message;
};
template <class T>
using Loadable = std::variant<Loading, T, Failed>;

// One saved connection as the interface holds it.
struct Host {
    config::ConnectionConfig config;
    std::optional<std::string> version;  // short form, once a connect succeeded
    std::optional<Loadable<std::vector<std::string>>> databases;  // absent: never opened
    bool password_looked_up = false;
};

// Elapsed time as the status bar writes it: "950 ms", "1.50 s", "1m 01s".
std::string duration_text(std::chrono::nanoseconds elapsed);

enum class Sidebar : std::uint8_t { Explorer, Saved };

// The kind of window that has the keyboard focus, in the order Close Tab
// goes through them.
enum class Focused : std::uint8_t {
    Main, ConnDialog, Prefs, ValuePanel, SaveQuery, Ddl, Mock, Designer, Import, Copy, Dump, Compare,
    DataCompare, Er, Debugger, Export, Pin, About, Licenses,
};

class QuilvaneApp final : public WindowApp {
public:
    explicit QuilvaneApp(ContextPtr ctx);
    ~QuilvaneApp() override;

    // One frame; see frame.cpp for the steps.
    void ui() override;
    void process_messages();

    // Starting work: defined in tasks.h (needs Asio).
    Channel<Msg>::Sender sender() const { return sender_; }
    rt::Runtime& runtime() { return *runtime_; }
    const ContextPtr& context() const { return ctx_; }

    std::size_t new_tab(std::string conn_id, std::string database, std::string title, std::string text);

    // Role 1..5 first, in this order, so the runtime stops before the rest goes.
    std::unique_ptr<rt::Runtime> runtime_;
    std::unique_ptr<db::Pool> pool_;
    Channel<Msg>::Sender sender_;
    Channel<Msg>::Receiver receiver_;
    ContextPtr ctx_;

    std::vector<Host> hosts;
    std::map<std::pair<std::string, std::string>, Loadable<std::vector<std::string>>> schema_lists;
    std::map<std::tuple<std::string, std::string, std::string>, Loadable<std::shared_ptr<later::SchemaObjects>>> objects;
    std::map<std::pair<std::string, std::string>, Loadable<std::shared_ptr<later::Catalog>>> catalogs;
    std::map<std::string, Loadable<std::vector<std::string>>> all_databases;
    std::set<std::string> expanded;
    std::optional<std::string> selected_node;
    std::set<std::string> refreshing_groups;

    std::vector<QueryTab> tabs;
    std::size_t active_tab = 0;

    std::string status = "Ready";
    std::unique_ptr<settings::Settings> settings;
    std::unique_ptr<editor_theme::Library> themes;
    std::unique_ptr<settings::PrefsWindow> prefs;
    std::unique_ptr<settings::FontCatalog> fonts;

    // (connection id, database, SQL) for a console to open next frame.
    std::optional<std::tuple<std::string, std::string, std::string>> pending_console;
    std::chrono::steady_clock::time_point last_saved_check;
    bool saved_check_running = false;
    std::vector<std::string> startup_problems;

    std::uint32_t console_counter = 1;
    std::uint64_t tab_id_counter = 0;
    bool sidebar_shown = true;
    Sidebar sidebar = Sidebar::Explorer;
    bool ai_button_clicked = false;  // per frame
    float sidebar_width = 300;
    float ai_width = 380;

    platform::Dialogs dialogs;

    // The menu bar and what it sends; the edit commands wait here for the
    // window that has the focus.
    std::optional<menu::NativeMenu> menu;
    Channel<menu::Command>::Sender commands;
    Channel<menu::Command>::Receiver command_queue;
    std::vector<menu::Command> pending_edits;
    Focused focused = Focused::Main;

    std::optional<PasswordPrompt> password_prompt;
    std::optional<local::PinDialog> pin_dialog;

    void execute(menu::Command c);
    menu::MenuState menu_state() const;
    // Saves the preferences; a failure becomes the status text.
    void save_settings();
    // After any change of the settings: applies what lives outside the
    // record and saves it (settings_changed.cpp).
    void settings_changed();
    // Between frames: rebuilds the font atlas when the fonts changed.
    bool before_frame() override;
    // The explorer's selected schema as (connection id, database, schema).
    std::optional<std::tuple<std::string, std::string, std::string>> new_table_target() const;
    // "Name as user" for the password prompt; empty when the id is gone.
    std::string prompt_line(const std::string& conn_id) const;

    // Used by the frame and the tests.
    void status_bar();
    void drop_catalog_if_schema_changed(const QueryTab& tab);
    std::string tab_target(const QueryTab& tab) const;
    bool any_running() const;

private:
    QuilvaneApp(ContextPtr ctx, std::pair<Channel<Msg>::Sender, Channel<Msg>::Receiver> channel,
                std::pair<Channel<menu::Command>::Sender, Channel<menu::Command>::Receiver> command_channel);
    void apply(Msg m);
    void window_pass();
    void answer_password(PromptAnswer a);
};

}  // namespace app
