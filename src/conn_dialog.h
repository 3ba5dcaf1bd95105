// The connection dialog: a working copy of one saved connection edited on
// tabbed pages, with the rows each engine uses, the sources of its password,
// and a footer that asks the application to test, save or discard it. The
// dialog writes nothing itself; the application carries out its action.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config.h"
#include "db/credentials.h"
#include "file_panel.h"
#include "form.h"

namespace conn_dialog {

enum class Page : std::uint8_t { General, SslTls, Ssh, Options, Advanced };
enum class DialogAction : std::uint8_t { Save, Cancel, Test };

struct Testing {};
struct Connected {
    std::string text;
};
struct TestFailed {
    std::string text;
};
using TestOutcome = std::variant<std::monostate, Testing, Connected, TestFailed>;

// What a password-command test gives: the password's length in characters, or
// the runner's error text. The password itself never leaves the test thread.
using CommandOutcome = std::expected<std::size_t, std::string>;
using CommandResult = std::variant<std::monostate, std::size_t, std::string>;

// A status line under a section: a confirmed source, a problem, or a note
// that something is still running.
struct StatusLine {
    enum class Kind : std::uint8_t { Ok, Warning, Weak };
    Kind kind = Kind::Ok;
    std::string text;
    bool operator==(const StatusLine&) const = default;
};

struct ConnDialog {
    TestOutcome test_outcome;
    std::optional<std::future<CommandOutcome>> command_test;
    config::ConnectionConfig config;
    std::string import_text;
    std::optional<std::string> import_error;
    // Set by a failed Apply of a text holding a password: the field is then
    // masked until the password is gone from it.
    bool import_masked = false;
    std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> odbc_lists;
    CommandResult command_result;
    bool is_new = false;
    bool show_password = false;
    bool show_ssh_secret = false;
    bool use_tns = false;
    Page page = Page::General;
    // The number of the Test whose outcome the footer waits for: a result
    // carrying another number belongs to an earlier dialog or press.
    std::uint64_t test_run = 0;
    // What the connect of the last Test warned of (an unchecked certificate).
    std::optional<std::string> test_warning;
    // The page the page area last showed: a new dialog, or another page,
    // starts at the top rather than where the last one was scrolled to.
    std::optional<Page> drawn_page;
    // Asks the window for a frame from another thread (the command test).
    std::function<void()> repaint;
    // The dialog's own file panel, so that another window's never closes it.
    file_panel::Panel files{"connection"};

    ConnDialog(config::ConnectionConfig c, bool is_new);

    // One frame of the window's content.
    std::optional<DialogAction> contents();

    // Pages and sections.
    // The General page below the engine row, by engine: sections, status
    // lines and notes.
    void general();
    void snowflake_general();
    void odbc_general();
    void mongo_general();
    void sqlite_general();
    void auth_choice(form::Form& f);
    void password_rows(form::Form& f, std::string_view label);
    void auth_status();
    void ssl();
    void ssh();
    void server_options();
    void sqlite_options();
    void mcp_options();
    void advanced();

    // Starts a run of the password command on a thread of its own.
    void start_command_test();
    // Takes a finished command test's outcome, if any.
    void collect_command_test();

private:
    void engine_section();
    void page_body();
    std::optional<DialogAction> footer();
};

// ---- rules, each a plain function of the working copy ----

std::vector<form::Tab> tab_list(config::Driver d);
// The page after the engine changed: one of the engine's tabs.
Page fix_page(Page page, config::Driver d);
bool can_save(const config::ConnectionConfig& c);
void switch_defaults(config::ConnectionConfig& c);
// The sign-in an engine proposes when the login name isn't known.
std::string_view admin_user(config::Driver d);
std::uint16_t default_port(config::Driver d);

// Engines in the order the drop-down lists them, and their names.
std::span<const config::Driver> driver_order();
std::string_view driver_label(config::Driver d);

std::span<const config::AuthSource> offered_sources(config::Driver d);
std::string_view source_label(config::AuthSource a, config::Driver d);

// The status line of a file-based source (nothing for the others).
std::optional<StatusLine> source_status(const config::ConnectionConfig& c,
                                        const db::credentials::Env& env = db::credentials::Env::process());
// The line of a finished or running command test.
std::optional<StatusLine> command_status(const CommandResult& r, bool running);
// The password's length in Unicode scalar values.
std::size_t char_count(std::string_view utf8);
// Runs the command as a Test does: fresh, not from the cache.
CommandOutcome test_command(const std::string& command);

// "disable", "prefer", "require", "verify-ca", "verify-full".
std::string_view ssl_mode_label(config::SslMode m);
// "postgresql://user@host:port/db?sslmode=mode", parts as they are.
std::string postgres_url(const config::ConnectionConfig& c);
// The password a pasted connection text names (URL user info, password=
// key or query parameter), if any.
std::optional<std::string> import_secret(std::string_view text);
// An Apply error with the text's password written over.
std::string redact_secret(std::string error, std::string_view text);
// On Save: a password written into an ODBC or MongoDB connection string is
// taken out of the string, which is stored in the connections file, and
// becomes the connection's password, kept with its other secrets; the
// connecting code adds it back.
void move_string_password(config::ConnectionConfig& c);

// Name placeholders per engine.
std::string server_name_placeholder(const config::ConnectionConfig& c);
std::string mongo_name_placeholder(const config::ConnectionConfig& c);
std::string file_name_placeholder(std::string_view path);

// Oracle's resolved-alias line.
StatusLine tns_line(const config::ConnectionConfig& c, const db::credentials::Env& env = db::credentials::Env::process());
std::string_view snowflake_auth_label(config::SnowflakeAuth a);
// Snowflake's connections.toml line.
StatusLine snowflake_line(const config::ConnectionConfig& c,
                          const db::credentials::Env& env = db::credentials::Env::process());

// ODBC: the string a choice in "Driver or data source" writes.
std::string odbc_dsn_string(std::string_view name);
std::string odbc_driver_string(std::string_view name);

// SQLite and DuckDB: extensions, and the note about the file.
std::span<const std::string_view> file_extensions(config::Driver d);
std::string size_text(std::uint64_t bytes);
std::optional<std::string> file_note(const config::ConnectionConfig& c,
                                     const db::credentials::Env& env = db::credentials::Env::process());

// The short form of a server version for the test's text.
std::string short_version(std::string_view version);
// The footer's text for a test that connected.
std::string connected_text(std::string_view version, std::size_t databases);

// ---- rows shared by the pages ----

void environment_row(form::Form& f, config::Environment& env);
void file_row(form::Form& f, std::string_view label, std::string& path, std::string_view placeholder, bool enabled);

// ---- the file panels ----

using FileFilter = file_panel::Filter;
struct PanelRequest {
    bool save = false;
    std::vector<FileFilter> filters;
    std::string suggested_name;
};
// Answers a panel without showing it (tests): the chosen path or nothing.
using PanelAnswerer = std::function<std::optional<std::string>(const PanelRequest&)>;
void set_panel_answerer(PanelAnswerer a);
// These work on the panel of the window being drawn (file_panel::current).
// Opens the panel for the widget `owner` (an ImGui id).
void open_panel(unsigned owner, PanelRequest request);
// The path chosen for `owner` this frame, once.
std::optional<std::string> take_panel_choice(unsigned owner);
// Draws the open panel, if any; call once per frame inside the dialog window.
void draw_panel();

}  // namespace conn_dialog
