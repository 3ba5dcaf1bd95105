// The whole state of the desktop user interface. One instance, owned by the
// window framework and touched only on the user-interface thread; tasks get
// clones of the message sender, the drawing context and the pool, never the
// object.
#pragma once
#include <chrono>
#include <functional>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "app/ai_glue.h"
#include "app/channel.h"
#include "app/console_guard.h"
#include "app/context.h"
#include "app/debug_window.h"
#include "app/explorer.h"
#include "app/msg.h"
#include "app/prompt.h"
#include "app/tab.h"
#include "app/window.h"
#include "config.h"
#include "conn_dialog.h"
#include "compare_ui.h"
#include "copy_table_ui.h"
#include "data_compare.h"
#include "data_compare_ui.h"
#include "dump_ui.h"
#include "file_panel.h"
#include "menu.h"
#include "pin_dialog.h"
#include "platform/dialogs.h"
#include "saved_ui.h"
#include "ddl_ui.h"
#include "er_ui.h"
#include "export.h"
#include "import.h"
#include "mock_data_ui.h"
#include "table_designer_ui.h"

namespace rt {
class Runtime;
class Semaphore;
}
namespace app::console {
struct ConnectStop;
struct Link;
}
namespace db {
class Pool;
struct DbObject;
}
namespace settings {
struct Settings;
struct PrefsWindow;
struct FontCatalog;
}
namespace editor_theme {
struct Library;
struct Theme;
}
namespace grid {
struct ValueView;
}
namespace app::start {
struct StartPage;
}
namespace about {
struct AboutWindow;
}
namespace compare {
struct TableRef;
}
namespace licenses {
struct LicensesWindow;
}
namespace db::keychain {
class Keychain;
}
namespace ai {
struct AiState;
struct KeyStore;
struct ToolUse;
}

namespace app {

// A lazily loaded value: loading, loaded, or failed with a message. A
// missing cache key means it was never requested.
struct Loading {
    std::uint64_t request = 0;  // the explorer's request this entry waits for
};
struct Failed {
    std::string message;
};
template <class T>
using Loadable = std::variant<Loading, T, Failed>;

// One saved connection as the interface holds it.
struct Host {
    config::ConnectionConfig config;
    std::optional<std::string> server_version;  // short form, once a connect succeeded
    std::optional<Loadable<std::vector<std::string>>> databases;  // absent: never opened
    bool password_looked_up = false;
};

struct Action;
struct KeychainJobs;
struct AiWaits;

namespace workspace {
struct Requests;
struct CloseRequest;
struct PaneClicks;
}

// Where the export and dump windows start, always a whole path: the settings'
// export folder when it is a folder, else the user's downloads folder, else
// the home folder, else the current folder.
std::filesystem::path export_folder(const settings::Settings* s);
// What the export window writes of a console's result: its columns in the
// grid's order, its rows as the grid sorts them, and the SQL target.
// At most `limit` rows; `total` says how many the result has.
export_data::Preview export_preview(const QueryTab& t, const settings::Settings* s,
                                    std::size_t limit = export_data::kAllRows);
// What export_preview reads of a console, copied whole so that the rows can
// be turned into a preview off the frame: the result's text is a few large
// buffers, so the copy costs little beside making every cell a string.
struct ExportSource {
    db::ResultSet result;
    grid::SharedOrder row_order;
    std::string title;
    bool alphabetical = false;
    bool key_first = false;
};
ExportSource export_source(const QueryTab& t, const settings::Settings* s);
export_data::Preview export_preview(const ExportSource& from, std::size_t limit = export_data::kAllRows);

// Elapsed time as the status bar writes it: "950 ms", "1.50 s", "1m 01s".
std::string duration_text(std::chrono::nanoseconds elapsed);

enum class Sidebar : std::uint8_t { Explorer, Saved };

// The Save Query dialog and the console tab it came from (none for Edit Details…).
struct SaveQuerySlot {
    saved::SaveDialog dialog;
    std::optional<std::uint64_t> tab;
};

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
    std::map<std::pair<std::string, std::string>, Loadable<std::vector<std::string>>> schemas;
    std::map<std::tuple<std::string, std::string, std::string>, Loadable<std::shared_ptr<std::vector<db::ObjectGroup>>>> objects;
    // Keyed by the object's ObjId text.
    std::map<std::tuple<std::string, std::string, std::string>, Loadable<std::shared_ptr<db::RelationDetails>>> details;
    std::map<std::pair<std::string, std::string>, Loadable<std::shared_ptr<const complete::Catalog>>> catalogs;
    // Per catalog, the table names a script named that it didn't hold and
    // that it was read again for: each name once (console_inspect.cpp).
    std::map<std::pair<std::string, std::string>, std::set<std::string>> catalog_rereads;
    std::map<std::string, Loadable<std::vector<std::string>>> all_databases;
    std::set<std::string> expanded;
    std::optional<std::string> selected_node;
    std::set<std::string> refreshing_groups;
    // The explorer's filter text and the tables picked for the compare tools.
    std::string explorer_filter;
    std::vector<std::shared_ptr<compare::TableRef>> picks;

    // ---- the explorer's operations (explorer.cpp, explorer_tasks.cpp) ----
    std::uint64_t explorer_requests = 0;               // last request number handed out
    std::map<std::string, std::uint64_t> group_requests;  // group key -> its refresh's request
    std::optional<DbChooser> db_chooser;
    std::optional<PinRefreshPrompt> pin_refresh;
    bool local_timestamps_applied = false;
    file_panel::Panel files;  // the main window's file panel
    db::keychain::Keychain* keychain = nullptr;  // none: the system's

    void apply(Action a);
    // The one-time keychain lookup of the host's secrets (keychain_tasks.cpp).
    // True when the record holds them; otherwise the lookup runs in the
    // background (started once) and `then` runs after it has answered.
    bool ensure_password(Host& h, std::function<void()> then);
    void forget_cache(const std::string& id);
    void save_hosts();
    void connect(const std::string& id);
    void load_schemas(const std::string& id, const std::string& database);
    void load_objects(const std::string& id, const std::string& database, const std::string& schema);
    // Schemas read again to see whether a table that showed no columns is
    // still there (its name), and whether such a read is under way.
    std::map<std::tuple<std::string, std::string, std::string>, std::string> gone_check;
    bool objects_reading(const std::tuple<std::string, std::string, std::string>& where) const;
    // The request number of the task it starts.
    std::uint64_t fetch_objects(config::ConnectionConfig config, const std::string& id, const std::string& database,
                       const std::string& schema, std::optional<std::string> group);
    void load_details(const std::string& id, const std::string& database, const std::string& schema,
                      const db::DbObject& object);
    void ensure_catalog(const std::string& id, const std::string& database);
    void load_all_databases(const std::string& id);
    std::optional<std::pair<std::string, std::vector<std::string>>> filtered_schemas(const std::string& id) const;
    void set_explorer_databases(const std::string& id, std::vector<std::string> names);
    void set_explorer_schemas(const std::string& id, std::vector<std::string> names);
    void open_db_chooser(const std::string& id);
    void open_schema_chooser(const std::string& id, const std::string& database);
    void chooser_done();
    void explorer_modals();
    void open_sqlite();
    // Carries out what the main window's file panel chose this frame.
    void take_chosen_files();
    // Reconnects every connected host, in host order.
    void refresh_explorer();
    // The first loaded table whose ObjId text is `id`, as (connection,
    // database, schema, object); objects of other kinds are skipped.
    std::optional<std::tuple<std::string, std::string, std::string, db::DbObject>> find_loaded_table(
        std::string_view id) const;
    void open_file_database(config::Driver driver, const std::string& path);
    void open_dropped(const std::vector<std::string>& paths);
    void refresh_local(std::optional<std::string> group);
    void add_local_files(std::vector<std::string> paths);
    void start_pin();
    void refresh_pin(const std::string& id, const std::string& database, const std::string& table);
    void answer_pin_refresh(bool confirm);
    void refresh_pin_from(PinRefreshPrompt p);
    void set_pool_time_zone(std::optional<std::string> zone);
    bool apply_time_zone();  // whether it set the status text
    Host* find_host(std::string_view id);
    // find_host, then the one-time password lookup; none also while that
    // lookup runs, and `then` runs after it.
    Host* ready_host(std::string_view id, std::function<void()> then);
    // Keychain jobs, one at a time in the order asked.
    std::shared_ptr<KeychainJobs> keychain_jobs;
    std::map<std::string, std::vector<std::function<void()>>> password_waiters;
    void keychain_job(std::function<void()> job);
    void secrets_loaded(msg::SecretsLoaded& m);
    // Writes (or removes) the record's keychain items after a save; a failure
    // becomes the status text.
    void store_secrets(config::ConnectionConfig c, bool typed = false);
    void forget_secrets(config::ConnectionConfig c);
    void secrets_stored(msg::SecretsStored& m);
    // The explorer's answers: connections, its tree, catalogs and Local.
    void apply_explorer(msg::Connected& m);
    void apply_explorer(msg::SchemasLoaded& m);
    void apply_explorer(msg::ObjectsLoaded& m);
    void apply_explorer(msg::DetailsLoaded& m);
    void apply_explorer(msg::CatalogLoaded& m);
    void apply_explorer(msg::DatabasesListed& m);
    void apply_explorer(msg::PinFinished& m);
    void apply_explorer(msg::PinSourceRead& m);
    void apply_explorer(msg::LocalFilesAdded& m);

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
    std::optional<conn_dialog::ConnDialog> conn_dialog_slot;

    void execute(menu::Command c);
    // The connection dialog (conn_dialog_app.cpp).
    void open_conn_dialog(config::ConnectionConfig c, bool is_new);
    void conn_dialog_window();
    void conn_dialog_apply(conn_dialog::DialogAction action);
    void conn_dialog_tested(msg::ConnectionTested& m);
    menu::MenuState menu_state() const;
    // Saves the preferences; a failure becomes the status text.
    bool save_settings();  // whether it set the status text
    // After any change of the settings: applies what lives outside the
    // record and saves it (settings_changed.cpp).
    void settings_changed();
    // Between frames: rebuilds the font atlas when the fonts changed.
    bool before_frame() override;
    // A frame that drew a character the atlas lacks asks for the next one,
    // which builds every glyph range.
    void after_frame() override;
    void after_render() override;  // chart pictures (chart_app.cpp)
    // The explorer's selected schema as (connection id, database, schema).
    std::optional<std::tuple<std::string, std::string, std::string>> new_table_target() const;
    // "Name as user" for the password prompt; empty when the id is gone.
    std::string prompt_line(const std::string& conn_id) const;

    // Used by the frame and the tests.
    void status_bar();
    void drop_catalog_if_schema_changed(const QueryTab& tab);
    std::string tab_target(const QueryTab& tab) const;
    bool any_running() const;

    // ---- Query consoles (console_*.cpp) ----
    std::optional<GuardPrompt> guard;
    // (console id, run) of consoles closed while running before their
    // cancel handle came: the handle is used as soon as it arrives.
    std::set<std::pair<std::uint64_t, std::uint64_t>> closed_runs;
    // Per console, its latest request's stop: Cancel before the session
    // (and its cancel handle) came gives the connect up.
    std::map<std::uint64_t, std::shared_ptr<console::ConnectStop>> connecting;
    // Cancels sent, by (console id, run), until that request's answer comes:
    // a cancel that reached the server before its statement started is lost
    // there, so it is sent again while the request goes on.
    struct CancelSent {
        std::shared_ptr<db::CancelHandle> handle;
        std::chrono::steady_clock::time_point at;
    };
    std::map<std::pair<std::uint64_t, std::uint64_t>, CancelSent> cancels_sent;
    void send_cancel(std::uint64_t console, std::uint64_t run, std::shared_ptr<db::CancelHandle> handle);
    void repeat_cancels();
    // A new request's link, its stop recorded for the console.
    console::Link request_link(const QueryTab& t);

    std::pair<std::string, std::string> default_console_target() const;
    void new_console_for(std::string conn_id, std::string database);
    void new_console();
    void close_tab(std::size_t index);
    // On quit: cancels every running statement, waiting at most `within`.
    void cancel_running(std::chrono::milliseconds within);
    void drop_consoles_of(const std::string& conn_id);
    void run_tab_checked(std::size_t index, std::string text, bool after_dry_run);
    void run_tab_now(std::size_t index, std::string text);
    void cancel_tab(std::size_t index);
    // With the cancel handle just come: sends the Cancel pressed before it.
    void cancel_if_asked(QueryTab& t);
    std::optional<std::string_view> refresh_blocker(std::size_t index) const;
    // The tab's inspections of its current text; none while its catalog isn't loaded (console_inspect.cpp).
    std::shared_ptr<const inspect::Analysis> star_analysis(std::size_t index);
    std::optional<std::string_view> refresh_tab(std::size_t index);
    void explain_tab(std::size_t index, bool analyze);
    void explain_now(std::size_t index, std::string statement, bool analyze);
    void dry_run_tab(std::size_t index);
    void dry_run_sql(std::size_t index, std::string text);
    void submit_edits(std::size_t index);
    void open_table(std::string conn_id, std::string database, std::string schema, std::string table);
    // The result columns in UNIQUE constraints of the console's result table,
    // as far as its details are loaded (console_unique.cpp).
    std::optional<std::vector<std::size_t>> unique_columns(std::size_t index);
    void show_ddl(std::string conn_id, std::string database, std::string schema, const db::DbObject& object);
    void run_ddl(std::string conn_id, std::string database, std::string schema, std::shared_ptr<db::DbObject> object,
                 std::string sql);
    void run_ddl_now(std::string conn_id, std::string database, std::string schema,
                     std::shared_ptr<db::DbObject> object, std::string sql);
    void format_sql();
    void put_guard(GuardPrompt p);
    void answer_guard(GuardAnswer a);
    bool designer_holds(const Guarded::Design& g) const;
    void guard_dialog();
    // A console's own news: the status line while it is in front, kept for
    // when it comes back to the front otherwise.
    void console_status(QueryTab& t, std::string text);
    // The console whose status the line shows (its id); 0 before any.
    std::uint64_t status_console = 0;
    // The status line follows the console in front (workspace.cpp).
    void follow_front_status();
    // What the status bar drew this frame: the text and the console in front.
    std::pair<std::string, std::uint64_t> status_drawn;
    // A failure's status line (its reason shown elsewhere) that goes with the
    // user's next click or key, unless another line has replaced it since.
    std::string status_until_input;
    void apply_console(msg::CancelReady& m);
    void apply_console(msg::QueryFinished& m);
    void apply_console(msg::EditsSaved& m);
    void apply_console(msg::ExplainFinished& m);
    void apply_console(msg::DryRunFinished& m);
    void apply_console(msg::DdlApplied& m);

    // ---- Start page, About and licences windows (start_app.cpp) ----
    std::unique_ptr<start::StartPage> start_state;
    std::unique_ptr<about::AboutWindow> about_window;
    std::unique_ptr<licenses::LicensesWindow> licenses_window;
    // Starts the mail program (argv, no shell); the error text when it
    // could not. Empty: the real one. Tests put theirs here.
    std::function<std::optional<std::string>(const std::vector<std::string>&)> mail_launcher;
    void start_page();
    void show_about();
    void show_licenses();
    void compose_mail(bool feature);
    void info_windows();
    // ---- Saved queries: the panel, the Save Query dialog, the folder (saved_app.cpp) ----
    std::unique_ptr<saved::Library> saved_library;
    saved::Browser saved_browser;
    std::optional<SaveQuerySlot> save_query_slot;
    // Shows a folder in the file manager; the error text when it could not.
    // Empty: the real one. Tests put theirs here.
    std::function<std::expected<void, std::string>(const std::string&)> folder_opener;
    // The library, read from the place the settings name on first use (the
    // constructor); the start page, the panel and the dialog share it.
    saved::Library& saved_queries();
    // Opens the saved query with that id in a console (and runs it when asked).
    void open_saved(const std::string& id, bool run);
    // The Save Query dialog for the active console's selection or text.
    void save_query();
    void saved_ui();
    void saved_action(saved::BrowserAction a);
    void save_query_window();
    // The frame loop's look at the folder for outside changes.
    void check_saved_folder();
    void saved_folder_checked(msg::SavedFolderChecked& m);
    // ---- The table designer (table_designer_app.cpp) ----
    std::optional<table_designer::TableDesigner> designer;
    void open_new_table(const std::string& conn_id, const std::string& database, const std::string& schema);
    void open_modify_table(const std::string& conn_id, const std::string& database, const db::DbObject& table);
    void designer_window();
    // `confirmed`: the production guard has already been answered.
    void execute_design(std::vector<std::string> statements, bool confirmed = false);
    void design_applied(msg::DesignApplied& m);
    // ---- The New Column, Index and Key dialog (ddl_app.cpp) ----
    std::optional<ddl::DdlDialog> ddl_dialog;
    void open_ddl_dialog(ddl::DdlKind kind, const std::string& conn_id, const std::string& database,
                         const std::string& schema, const db::DbObject& table);
    void ddl_window();
    // ---- The PL/pgSQL debugger (debugging.cpp) ----
    std::optional<debugger::DebugWindow> debug_window;
    db::pgdebug::Handle debugger_handle;
    void open_debugger(const std::string& conn_id, const std::string& database, const std::string& schema,
                       const db::DbObject& routine);
    void debug_ready(std::uint64_t run, config::ConnectionConfig c, std::string database, std::uint32_t function,
                     bool create_extension);
    void debugger_window();
    void apply_debug_action(debugger::DebugAction a);
    void stop_debugging(db::pgdebug::Handle h);
    void close_debugger_if();
    void apply_debug(msg::Debugger& m);
    // ---- The dump window (dump_app.cpp) ----
    std::optional<dump::DumpWindow> dump_window;
    void open_dump(const std::string& conn_id, bool restore, const std::string& database, dump::Scope scope);
    void dump_window_pass();
    // `asked`: when the user pressed the start button; none: now.
    void start_dump(std::optional<std::chrono::steady_clock::time_point> asked = std::nullopt);
    // ---- The mock data window (mock_data_app.cpp) ----
    std::optional<mock_data::MockDialog> mock_dialog;
    void open_mock_data(const std::string& conn_id, const std::string& database, const std::string& schema,
                        const db::DbObject& table);
    void start_mock_prepare();
    void start_mock_insert();
    // Given once to stop the running insert, which then rolls back.
    std::shared_ptr<rt::Semaphore> mock_insert_stop;
    // Closes the window; `stop` also stops its running insert.
    void close_mock(bool stop);
    void mock_window();
    void mock_prepared(msg::MockPrepared& m);
    void mock_rows_added(msg::MockRowsAdded& m);
    // ---- The import window (import_app.cpp) ----
    std::optional<import::ImportDialog> import_dialog;
    void open_import(const std::string& conn_id, const std::string& database, const std::string& schema,
                     const std::optional<db::DbObject>& table);
    void start_import();
    void import_window();
    void import_finished(msg::ImportFinished& m);
    // The table's relation details once loaded, else none.
    const db::RelationDetails* loaded_details(const std::string& conn_id, const std::string& database,
                                              const db::DbObject& object) const;
    // ---- The table copy window (copy_table_app.cpp) ----
    std::optional<copy_table::CopyDialog> copy_dialog;
    void open_copy(const std::string& conn_id, const std::string& database, const std::string& schema,
                   const db::DbObject& object);
    // The target lists the window offers this frame; missing ones are asked for.
    copy_table::CopyTargets copy_targets();
    void start_copy();
    void copy_window();
    void copy_finished(msg::CopyFinished& m);
    // ---- The compare tools (compare_app.cpp, data_compare_app.cpp) ----
    std::optional<compare::CompareWindow> compare_window;
    std::optional<data_compare::DataCompareWindow> data_compare_window;
    // Both ask for the sides' details; the sides are ordered (A, B is not B, A).
    void open_compare(const compare::TableRef& left, const compare::TableRef& right);
    void open_data_compare(const compare::TableRef& left, const compare::TableRef& right);
    void compare_window_pass();
    void data_compare_window_pass();
    // The differences file written for the window; its text goes into the window's message.
    void compare_csv_saved(msg::CompareCsvSaved& m);
    // A side's relation details in the cache; none when never asked for.
    const Loadable<std::shared_ptr<db::RelationDetails>>* side_details(const compare::TableRef& side) const;
    // The same entry as the compare windows see it.
    compare::SideState side_state(const compare::TableRef& side) const;
    // Asks for each side's details unless they are loaded.
    void load_compare_sides(const compare::TableRef& left, const compare::TableRef& right);
    // False while a side's secrets are still being read (or a side is gone).
    bool start_data_compare(const compare::TableRef& left, const compare::TableRef& right, data_compare::Plan plan,
                            std::shared_ptr<data_compare::Job> job);
    // ---- The ER diagram (er_app.cpp) ----
    std::optional<er::ErWindow> er_window;
    void open_diagram(const std::string& conn_id, const std::string& database, const std::string& schema,
                      const er::Scope& scope);
    void start_er_load();
    void er_window_pass();
    void er_loaded(msg::ErLoaded& m);
    // ---- The export window (export_app.cpp) ----
    std::optional<export_data::ExportDialog> export_dialog;
    // On the active console's result; nothing without one.
    void open_export();
    // The window's output kind into the settings, then settings_changed.
    void remember_extractor();
    // After a copy or a file: the same, but the preferences are written (a
    // disk write the frame waits for) only when the window's kind changed.
    void remember_used_extractor();
    void export_window();
    // Every row of the console's result to the clipboard in the window's kind.
    void copy_export(const QueryTab& tab);
    // Asks before replacing a file, then writes every row.
    void save_export(std::string path);
    // Renders and writes on the blocking pool; the answer is export_written.
    void write_export(std::string path);
    void export_written(msg::ExportWritten& m);
    std::optional<std::string> export_writing;  // the file being written
    // The dialect of the connection's driver; PostgreSQL when it is gone.
    Dialect host_dialect_of(std::string_view conn_id);
    // ---- The AI assistant's chats, model lists and keys (ai_app.cpp) ----
    std::unique_ptr<ai::AiState> ai_state;
    // The keychain's baseline of the AI keys; only keychain jobs touch it.
    std::shared_ptr<ai::KeyStore> ai_keys;
    bool ai_keys_loaded = false;
    bool ai_keys_sync_pending = false;  // settings applied before the keys were read
    // Each settings change is a round; the keychain answers a round's key save
    // later, and its error shows only where the steps after it left no text.
    std::uint64_t settings_round = 0;
    bool settings_round_later_text = false;
    // The start-up part: the chats, and the keys read in the background.
    void ai_start();
    // After the settings changed: the chats follow the engines, the keychain the keys.
    void ai_settings_applied();
    // Sends the chat of that engine to its model.
    void ai_request(const std::string& engine_id);
    // Starts listing the engine's models for the panel's cache.
    void ai_list_models(const std::string& engine_id);
    void apply_ai(msg::ModelsListed& m);
    void apply_ai(msg::AiReplied& m);
    void apply_ai(msg::AiKeys& m);
    // The assistant's console work (ai_app.cpp): a chat's console, the
    // panel and its requests, and the tool calls run a little every frame.
    std::shared_ptr<AiWaits> ai_waits;  // questions and file jobs awaited
    std::size_t ai_console(const std::string& engine_id, bool activate);
    // The tab is an assistant's console: its sessions are fenced as MCP's are.
    bool ai_console_tab(std::uint64_t tab_id) const;
    void ai_panel();
    void ai_step();
    void ai_step_chat(const std::string& engine_id);
    AiToolOutcome ai_tool(const std::string& engine_id, const ai::ToolUse& call);
    // ---- The central workspace (workspace.cpp, toolbar.cpp, results.cpp) ----
    // The central area, once a frame: the start page, or the consoles.
    void main_ui();
    // Closes every console whose index passes, then picks the active one.
    void close_tabs(const std::function<bool(std::size_t)>& closes);
    // ---- Closing and quitting with staged grid edits (console_close.cpp) ----
    // As close_tabs, but consoles with staged edits first ask Save, Discard or Cancel.
    void close_consoles(const std::function<bool(std::size_t)>& closes);
    // Quit: at once, or after the same question when edits are staged.
    void ask_quit();
    // Asks Save, Discard or Cancel about the consoles' staged edits; `then`
    // hears Save (true) or Discard (false), Cancel nothing.
    void ask_about_staged(std::string_view verb, std::string_view doing, const std::vector<std::uint64_t>& held,
                          std::function<void(bool save)> then);
    // The window's close button: false while the question is asked instead.
    bool may_close() override;
    // The consoles (ids) whose grids hold staged edits.
    std::vector<std::uint64_t> staged_consoles() const;
    void close_ids(const std::vector<std::uint64_t>& ids);
    // Submits the console's edits; `waiting` holds its id while they are saved.
    void save_before(std::uint64_t id, std::set<std::uint64_t>& waiting);
    // A save ended: the console closes, or the program quits, when it was waiting for it.
    void saved_for_close(std::uint64_t id, bool ok);
    std::set<std::uint64_t> close_after_save, quit_after_save;
    bool asking_to_close = false;
    std::optional<workspace::CloseRequest> tab_strip(bool& new_console_asked);
    void toolbar(workspace::Requests& r);
    // The active console's editor with its completion popup.
    void console_editor(std::size_t index, const editor_theme::Theme& theme, workspace::Requests& r);
    void carry_out(const workspace::Requests& r);
    void results_ui(std::size_t index);
    void results_after(std::size_t index, workspace::PaneClicks& c);
    // The JSON view of a console's result, and the value viewer docked
    // beside its grid or in its own window (true: the viewer asked to move).
    grid::GridAction json_result(QueryTab& t, const editor_theme::Theme& theme);
    bool value_panel(QueryTab* t, const editor_theme::Theme& theme, bool docked);
    std::shared_ptr<grid::ValueView> value_viewer;  // one for the application
    // The editor theme of the current light or dark look.
    editor_theme::Theme frame_theme() const;
    // The completion catalog of (connection, database) once it has loaded.
    std::shared_ptr<const complete::Catalog> loaded_catalog(const std::string& id, const std::string& database) const;
    // The password prompt's answer: Connect stores the typed password in the
    // record (and the keychain when asked), saves and connects.
    void answer_password(PromptAnswer a);

private:
    QuilvaneApp(ContextPtr ctx, std::pair<Channel<Msg>::Sender, Channel<Msg>::Receiver> channel,
                std::pair<Channel<menu::Command>::Sender, Channel<menu::Command>::Receiver> command_channel);
    void apply(Msg m);
    void window_pass();
};

}  // namespace app
