// Sign-in: the password source drop-down, the rows each source needs, its
// status line, and the Test of a password command on a thread of its own.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "conn_dialog.h"
#include "conn_dialog_widgets.h"
#include "db/mycnf.h"

namespace conn_dialog {

using config::AuthSource;
using config::Driver;

// Runs before password_rows: a source the engine doesn't offer is first turned into Password, so
// neither the drop-down nor the rows after it meet an unlisted value. For example, LoginPath left
// over from an engine that offers it becomes Password once the new engine doesn't.
void ConnDialog::auth_choice(form::Form& f) {
    auto offered = offered_sources(config.driver);
    if (std::find(offered.begin(), offered.end(), config.auth) == offered.end()) config.auth = AuthSource::Password;
    const Driver d = config.driver;
    f.row(d == Driver::Snowflake ? "Secret from" : "Authentication", [&] {
        ui::combo<AuthSource>("##auth_source", config.auth, offered, [d](AuthSource a) { return source_label(a, d); },
                              ui::field_width());
    });
}

// Only the Password source uses the label, which is how Snowflake turns the same row into "Token"
// or "Key passphrase". Values typed for one source stay in the config when another is chosen.
void ConnDialog::password_rows(form::Form& f, std::string_view label) {
    switch (config.auth) {
        case AuthSource::Password:
            f.row(label, [&] {
                ui::secret("##password", config.password, show_password, ui::field_width() - 34, config.password_loaded);
                ImGui::SameLine();
                ui::eye("##eye", show_password);
            });
            f.row_with_hint("Save in Keychain", "Otherwise you're asked once per session",
                            [&] { form::toggle("##save_password", config.save_password); });
            break;
        case AuthSource::PgPass:
            // The variable changes only the placeholder; the stored path stays as it is.
            file_row(f, "Password file", config.pgpass_file, std::getenv("PGPASSFILE") ? "$PGPASSFILE" : "~/.pgpass",
                     true);
            break;
        case AuthSource::OptionFile: file_row(f, "Option file", config.mysql_option_file, "~/.my.cnf", true); break;
        case AuthSource::LoginPath:
            f.row_with_hint("Login path", "Made with mysql_config_editor", [&] {
                std::vector<std::string> names;
                // Read again whenever the row is drawn. A failed read leaves the list empty, but
                // the drop-down still shows the stored path as its face.
                if (auto groups = db::mycnf::login_paths())
                    for (auto& g : *groups) names.push_back(g.name);
                // An empty stored path stands for "client" in both directions: it is shown as
                // "client", and choosing "client" stores an empty string again.
                std::string face = config.mysql_login_path.empty() ? "client" : config.mysql_login_path;
                int k = ui::menu_combo("##login_path", face, names, ui::field_width(), face);
                if (k >= 0) {
                    const std::string& name = names[static_cast<std::size_t>(k)];
                    config.mysql_login_path = name == "client" ? std::string() : name;
                }
            });
            break;
        case AuthSource::Command:
            f.row_with_hint("Password command", "Prints the password, e.g. 1Password's op read", [&] {
                ui::text("##password_command", config.password_command, "op read \"op://Private/Prod DB/password\"",
                         ui::field_width() - 54);
                ImGui::SameLine();
                // Read once before the button, because a press sets command_test. Asking again
                // afterwards would call EndDisabled without its BeginDisabled.
                const bool running = command_test.has_value();
                if (running) ImGui::BeginDisabled();
                if (ImGui::Button("Test")) start_command_test();
                if (running) ImGui::EndDisabled();
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                    ImGui::SetTooltip("Run the command now (the password isn't shown)");
            });
            break;
        case AuthSource::Kerberos:
        case AuthSource::NoPassword: break;
    }
}

// The detached thread owns the promise and copies of the command and repaint, so it never touches
// the dialog, which may be gone before the command ends. Whatever repaint captures has to outlive
// the thread.
void ConnDialog::start_command_test() {
    std::promise<CommandOutcome> promise;
    auto future = promise.get_future();
    try {
        std::thread([command = config.password_command, promise = std::move(promise), repaint = repaint]() mutable {
            try {
                promise.set_value(test_command(command));
            } catch (...) {
                // The dialog sees the channel closed and offers Test again.
            }
            // Comes after set_value, so that the frame it asks for finds the outcome ready.
            if (repaint) repaint();
        }).detach();
    } catch (const std::system_error&) {
        return;  // no thread: nothing runs, Test stays offered
    }
    // Stored only once the thread exists, since a value here is what greys the Test button. If the
    // thread can't start, the previous result stays on show.
    command_test = std::move(future);
    command_result = std::monostate{};
}

// Polls with a zero wait, so a frame never blocks on a slow command. An outcome that arrives while
// another source is selected stays in the future until this is called again.
void ConnDialog::collect_command_test() {
    if (!command_test) return;
    if (command_test->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    try {
        // The outcome's type picks the alternative: a 16-character password gives the number 16, a
        // failure gives the runner's text. When get throws, the result stays empty, as
        // start_command_test left it.
        auto r = command_test->get();
        if (r) command_result = *r;
        else command_result = std::move(r.error());
    } catch (const std::future_error&) {
        // The thread ended without an outcome.
    }
    // A future can be read only once, so it is dropped in either case, which also enables Test
    // again.
    command_test.reset();
}

void ConnDialog::auth_status() {
    switch (config.auth) {
        case AuthSource::Password: break;
        case AuthSource::PgPass:
        case AuthSource::OptionFile:
        case AuthSource::LoginPath:
            if (auto line = source_status(config)) ui::status_line(*line);
            break;
        case AuthSource::Command:
            // Collected before the line is built, so a test that has just ended shows its outcome
            // in this frame instead of still counting as running.
            collect_command_test();
            if (auto line = command_status(command_result, command_test.has_value())) ui::status_line(*line);
            form::footnote(
                "Runs when connecting (the result is kept for 10 minutes). For 1Password, install its command-line "
                "tool (op), turn on \"Integrate with 1Password CLI\" in 1Password's Developer "
                "settings, and copy an item's reference with Copy Secret Reference.");
            break;
        case AuthSource::Kerberos:
            form::footnote(
                "Signs in with your Kerberos ticket: run kinit you@REALM first (klist shows it). The SQL Server has "
                "to be in the same Kerberos realm or Active Directory domain.");
            break;
        case AuthSource::NoPassword:
            form::footnote(
                "Signs in without a password, for servers that trust this machine or user (trust, peer or socket "
                "authentication) or check a client certificate (SSL / TLS tab).");
            break;
    }
}

}  // namespace conn_dialog
