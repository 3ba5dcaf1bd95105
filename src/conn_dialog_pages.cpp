// The dialog's frame (tabs, page area, footer) and the pages that every
// server engine shares: General, SSL / TLS, SSH, Options and Advanced.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "color_chooser.h"
#include "conn_dialog.h"
#include "conn_dialog_widgets.h"
#include "db/credentials.h"
#include "db/tns.h"
#include "app/prompt.h"
#include "mcp_command.h"
#include "motion.h"
#include "platform/fonts.h"

namespace conn_dialog {

using config::Driver;
using config::SslMode;
using db::credentials::is_blank;

namespace {

// Indexed by the numeric value of SslMode, so the order here must follow the enum. ssl() uses an
// entry both as the row's hint and as the tooltip in the list.
constexpr std::string_view kSslDescriptions[] = {
    "Never use TLS",
    "Use TLS if the server supports it, no certificate checks",
    "Always use TLS, no certificate checks",
    "Always use TLS and verify the server certificate chain",
    "Always use TLS, verify the chain and the host name",
};
constexpr std::string_view kProductionHint = "Asks before risky changes; outlined in the connection's color";

// Lists the enum values 0 to N-1 for a combo: all_values<SslMode, 5>() yields the values 0, 1, 2,
// 3 and 4. This needs an enum without gaps that starts at zero, and N has to be raised by hand
// when a value is added, or the new one is missing from the list.
template <class E, std::size_t N>
std::span<const E> all_values() {
    // Static, because the returned span points into this array and must stay valid after the call.
    // It is built once for each pair of E and N.
    static const auto values = [] {
        std::array<E, N> v{};
        for (std::size_t i = 0; i < N; ++i) v[i] = static_cast<E>(i);
        return v;
    }();
    return values;
}

// The engines that general() can draw. Its field labels and placeholders are chosen on the
// assumption that no other driver gets past this check.
bool server_engine(Driver d) {
    return d == Driver::Postgres || d == Driver::MySql || d == Driver::MariaDb || d == Driver::Oracle ||
           d == Driver::MsSql;
}

void spinner() {
    const float r = ImGui::GetTextLineHeight() * 0.4f;
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImVec2 c(p.x + r + 1, p.y + ImGui::GetTextLineHeight() / 2);
    const float t = static_cast<float>(motion::clock()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The arc covers 4.2 of the circle's 6.28 radians, so a gap remains, and moving the start
    // angle with the clock makes it turn.
    dl->PathArcTo(c, r, t, t + 4.2f, 16);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2);
    // Drawing through the draw list doesn't move the cursor. The dummy takes up the circle's
    // space, so that a SameLine() after it lands to the right: with a line height of 20 the radius
    // is 8 and the space is 18 wide.
    ImGui::Dummy(ImVec2(r * 2 + 2, ImGui::GetTextLineHeight()));
}

// The "Run on connect" block: a divider, the label, a three-line editor.
void statements_block(form::Form& f, std::string& sql, const char* placeholder) {
    f.divider();
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextUnformatted("Run on connect");
    // Remembered before the editor is drawn, since the placeholder is painted over it afterwards
    // and the cursor has moved on by then.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2;
    ImGui::InputTextMultiline("##init_sql", &sql, ImVec2(ImGui::CalcItemWidth(), h), ImGuiInputTextFlags_AllowTabInput);
    // The multi-line input takes no hint of its own, so the placeholder is drawn by hand at the
    // spot where typed text would start. It goes away as soon as the editor has the focus, even
    // before a character is typed.
    if (sql.empty() && !ImGui::IsItemActive()) {
        const ImGuiStyle& st = ImGui::GetStyle();
        ImGui::GetWindowDrawList()->AddText(ImVec2(p.x + st.FramePadding.x, p.y + st.FramePadding.y),
                                            ImGui::GetColorU32(ImGuiCol_TextDisabled), placeholder);
    }
    ImGui::Dummy(ImVec2(0, 6));
}

}  // namespace

// The hint is chosen before the combo is drawn, so it follows a new choice one frame later. The
// names are looked up by the enum's numeric value, and their number must match the 4 given to
// all_values().
void environment_row(form::Form& f, config::Environment& env) {
    std::optional<std::string_view> hint;
    if (env == config::Environment::Production) hint = kProductionHint;
    f.row_with_hint("Environment", hint, [&] {
        static constexpr std::string_view names[] = {"Not set", "Development", "Staging", "Production"};
        ui::combo<config::Environment>("##environment", env, all_values<config::Environment, 4>(),
                                       [](config::Environment e) { return names[static_cast<int>(e)]; },
                                       ui::field_width());
    });
}

// Draws one frame of the dialog from top to bottom: tabs, scrolling page, footer, then the file
// panel. Returns the footer button clicked in this frame, or nothing; carrying the action out is
// left to the caller.
std::optional<DialogAction> ConnDialog::contents() {
    // A named object, so it lives until the function returns and covers the file rows in
    // page_body() as well as draw_panel() at the end.
    file_panel::Using own_panel(files);
    form::set_field_width(320);
    // Must come before the tab bar: engine_section() may have changed the driver in the last
    // frame, and the page is then still the one picked from the former engine's tabs.
    page = fix_page(page, config.driver);
    int current = static_cast<int>(page);
    form::tab_bar(current, tab_list(config.driver));
    page = static_cast<Page>(current);

    // The footer keeps its place at the bottom: the page area leaves it the
    // height it took last frame (the same with a test's outcome or without,
    // so the page's rows never move when one comes).
    ImGuiStorage* store = ImGui::GetStateStorage();
    const ImGuiID footer_key = ImGui::GetID("conn_dialog_footer");
    // Separator, gap, outcome, buttons and gap, each with the item spacing.
    const float estimate = 1 + 4 + 2 * ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeight() + 4 +
                           5 * ImGui::GetStyle().ItemSpacing.y;
    // The first frame has no measured height yet and uses the estimate. Later frames use what the
    // footer really took, stored further down.
    const float footer_h = store->GetFloat(footer_key, estimate);
    // A negative height tells ImGui to fill the window down to that distance from its bottom edge.
    ImGui::BeginChild("##page", ImVec2(0, -footer_h));
    // The pages share one child window and so one scroll position. Without the reset, a page
    // opened from a scrolled-down one would start somewhere in its middle. It has to happen
    // between BeginChild and EndChild to act on that child.
    if (drawn_page != page) {
        ImGui::SetScrollY(0.0f);
        drawn_page = page;
    }
    page_body();
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::EndChild();
    const float top = ImGui::GetCursorPosY();
    auto action = footer();
    // The cursor's way down during footer() is the height that the next frame reserves, so a
    // change of font or style corrects itself after one frame.
    store->SetFloat(footer_key, ImGui::GetCursorPosY() - top);
    // Comes after the page, whose file rows may just have opened the panel. A path picked while
    // the panel is drawn here is taken by its row in the next frame.
    draw_panel();
    return action;
}

// Draws the engine picker and, when the engine changes, brings the rest of the dialog's state in
// line with it. The connection with the id "local" shows its engine as plain text, so it can't be
// switched.
void ConnDialog::engine_section() {
    form::section("", [&](form::Form& f) {
        f.row("Database type", [&] {
            if (config.id == "local") {
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(driver_label(config.driver).data());
                return;
            }
            const Driver before = config.driver;
            ImGui::SetNextItemWidth(ui::field_width());
            // Lets the list grow up to 400 pixels high; a longer one scrolls.
            ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 400));
            if (ImGui::BeginCombo("##driver", driver_label(config.driver).data(), ImGuiComboFlags_HeightLargest)) {
                for (Driver d : driver_order())
                    if (ImGui::Selectable(driver_label(d).data(), d == config.driver)) config.driver = d;
                ImGui::EndCombo();
            }
            // Picking the engine that is already set does nothing, so entered values and a test's
            // outcome survive that. By the time switch_defaults() runs, the config already holds
            // the new driver.
            if (config.driver != before) {
                switch_defaults(config);
                // A test's outcome was about the engine before.
                test_outcome = std::monostate{};
                test_warning.reset();
                test_run = 0;  // waits for no test now
            }
        });
    });
}

// Draws the rows of the current page. The General page has a different set of rows for some
// engines, while the MCP section closes the Options page whichever engine is set.
void ConnDialog::page_body() {
    switch (page) {
        case Page::General:
            engine_section();
            // The engine may have changed just now: the tabs follow next frame,
            // the page's rows already in this one.
            switch (config.driver) {
                case Driver::Snowflake: snowflake_general(); break;
                case Driver::Odbc: odbc_general(); break;
                case Driver::MongoDb: mongo_general(); break;
                case Driver::Sqlite:
                case Driver::DuckDb: sqlite_general(); break;
                // Also reached by a driver not listed above, which is why general() checks the
                // engine again for itself.
                default: general(); break;
            }
            break;
        case Page::SslTls: ssl(); break;
        case Page::Ssh: ssh(); break;
        case Page::Options:
            if (config.driver == Driver::Sqlite || config.driver == Driver::DuckDb) sqlite_options();
            else server_options();
            mcp_options();
            break;
        case Page::Advanced: advanced(); break;
    }
}

// Draws the test's outcome and the three buttons, and reports a click as an action without
// changing the config or starting a test itself.
std::optional<DialogAction> ConnDialog::footer() {
    std::optional<DialogAction> action;
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    // The outcome has room of its own, two lines high whether or not there
    // is one; a longer text scrolls inside it.
    const float outcome_h = 2 * ImGui::GetTextLineHeightWithSpacing();
    ImGui::BeginChild("##outcome", ImVec2(0, outcome_h), false);
    ImGui::PushTextWrapPos(0.0f);
    // One branch for each state that has something to show; the empty state matches none and
    // leaves the area blank. The branches are picked at compile time because some alternatives
    // have no text member, and o.text would not compile for them.
    std::visit(
        [&](auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, Testing>) {
                spinner();
                ImGui::SameLine();
                ImGui::TextUnformatted("Testing connection\u2026");
            } else if constexpr (std::is_same_v<T, Connected>) {
                ui::colored_text(ui::kGreen, "\u2714 Connected: " + o.text);
            } else if constexpr (std::is_same_v<T, TestFailed>) {
                ui::colored_text(ui::kRed, "\u2716 " + o.text);
            }
        },
        test_outcome);
    // Independent of the outcome above it, so a warning can stand below a successful test as well
    // as a failed one.
    if (test_warning) ui::colored_text(ui::warning_color(), "\u26A0 " + *test_warning);
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    // Read once into a constant, so that BeginDisabled() and EndDisabled() stay paired. While a
    // test runs, the button can't ask for another.
    const bool testing = std::holds_alternative<Testing>(test_outcome);
    if (testing) ImGui::BeginDisabled();
    if (ImGui::Button("Test Connection")) action = DialogAction::Test;
    if (testing) ImGui::EndDisabled();
    const ImGuiStyle& st = ImGui::GetStyle();
    // A button's width is its text plus the frame padding on both sides. It is worked out in
    // advance because the buttons are placed from the right edge.
    const float save_w = ImGui::CalcTextSize("Save").x + st.FramePadding.x * 2;
    const float cancel_w = ImGui::CalcTextSize("Cancel").x + st.FramePadding.x * 2;
    const float right = ImGui::GetWindowContentRegionMax().x;
    const bool savable = can_save(config);
    // Save is drawn first although it stands rightmost. With a right edge of 600, widths of 50 for
    // Save and 60 for Cancel and a spacing of 8, Save starts at 550 and Cancel at 482.
    ImGui::SameLine(right - save_w);
    if (!savable) ImGui::BeginDisabled();
    if (ImGui::Button("Save")) action = DialogAction::Save;
    if (!savable) ImGui::EndDisabled();
    ImGui::SameLine(right - save_w - st.ItemSpacing.x - cancel_w);
    if (ImGui::Button("Cancel")) action = DialogAction::Cancel;
    ImGui::Dummy(ImVec2(0, 4));
    return action;
}

// ---- General page of the five server engines ----

void ConnDialog::general() {
    // The lambdas below run while their section is drawn, so a change made in an upper row already
    // decides which rows follow in the same frame. An example is the Oracle choice between a host
    // and a TNS alias.
    const Driver d = config.driver;
    if (!server_engine(d)) return;
    const bool oracle = d == Driver::Oracle;
    form::section("Connection", [&](form::Form& f) {
        f.row("Name", [&] {
            std::string ph = server_name_placeholder(config);
            form::text_field("##name", config.name, ph.c_str());
        });
        f.row("Color", [&] { color_chooser::color_button("##color", config.color); });
        environment_row(f, config.environment);
        if (oracle) {
            f.row("Connect using", [&] {
                const std::vector<std::string> entries{"Host and service", "TNS alias (tnsnames.ora)"};
                // A negative result means nothing was picked in this frame, so use_tns changes on
                // a real choice only.
                int k = ui::menu_combo("##oracle_connect", entries[use_tns ? 1 : 0], entries, ui::field_width(),
                                       entries[use_tns ? 1 : 0]);
                if (k >= 0) use_tns = k == 1;
            });
            // With host and service chosen, no alias may stay behind in the config. Going to the
            // host fields and back therefore starts again at "Choose…", while the path of the
            // tnsnames.ora file is kept.
            if (!use_tns) config.oracle_tns_alias.clear();
        }
        if (oracle && use_tns) {
            std::vector<std::string> names;
            // If the aliases can't be had, the list stays empty and the rows are still drawn, so
            // the file can be chosen in the row below.
            if (auto a = db::tns::aliases(config))
                for (auto& [name, target] : *a) names.push_back(name);
            f.row("TNS alias", [&] {
                std::string face = config.oracle_tns_alias.empty() ? "Choose\u2026" : config.oracle_tns_alias;
                int k = ui::menu_combo("##oracle_alias", face, names, ui::field_width(), config.oracle_tns_alias);
                if (k >= 0) config.oracle_tns_alias = names[static_cast<std::size_t>(k)];
            });
            // The placeholder is worked out from a default config and not from this one, so the
            // file chosen in this row has no influence on it. If that gives no path, the text
            // names the environment variable instead.
            auto defaults = config::ConnectionConfig::make_default();
            auto p = db::tns::path(defaults);
            std::string ph = p ? db::credentials::tilde(*p) : std::string("$TNS_ADMIN/tnsnames.ora");
            file_row(f, "tnsnames.ora", config.oracle_tns_file, ph, true);
            // Leaves the section's lambda and not general(): host, port and service name are
            // skipped, their values stay in the config, and the Authentication section still
            // follows.
            return;
        }
        f.row_with_hint("Host", "Name, IP or socket directory",
                        [&] { form::text_field("##host", config.host, "localhost"); });
        f.row("Port", [&] { ui::port("##port", config.port); });
        struct DbRow {
            const char* label;
            const char* hint;
            const char* placeholder;
        };
        // The last case stands for MySQL and MariaDB, the two engines left after the check at the
        // top.
        DbRow row = d == Driver::Postgres ? DbRow{"Database", "Used for the first connection", "postgres"}
                    : d == Driver::MsSql  ? DbRow{"Database", "Optional: the login's default otherwise", "master"}
                    : oracle ? DbRow{"Service name", "The database service, e.g. a pluggable database", "FREEPDB1"}
                             : DbRow{"Database", "Optional: where consoles start", "shop"};
        // Whatever the label says, the text goes to config.database. For Oracle that field holds
        // the service name.
        f.row_with_hint(row.label, row.hint, [&] { form::text_field("##database", config.database, row.placeholder); });
    });
    if (oracle && use_tns && !is_blank(config.oracle_tns_alias)) {
        // The scale belongs to the window and not to the next item, so it has to be set back to 1
        // or the rest of the page would shrink too.
        ImGui::SetWindowFontScale(0.9f);
        ui::status_line(tns_line(config));
        ImGui::SetWindowFontScale(1.0f);
    }
    form::section("Authentication", [&](form::Form& f) {
        // Drawn before the test of config.auth below, so that choosing Kerberos hides the User row
        // at once. The user name already entered isn't cleared by that.
        auth_choice(f);
        if (config.auth != config::AuthSource::Kerberos) {
            const char* ph = d == Driver::MySql || d == Driver::MariaDb ? "root"
                             : oracle                                  ? "SYSTEM"
                             : d == Driver::MsSql                      ? "sa"
                                                                       : "postgres";
            f.row("User", [&] { form::text_field("##user", config.user, ph); });
        }
        password_rows(f, "Password");
    });
    auth_status();
    if (oracle) form::footnote("Connects directly over Oracle's network protocol; no Oracle client software is needed.");
    if (d == Driver::MsSql)
        form::footnote("Entra ID (Azure AD) sign-in isn't supported yet. Batches are separated by GO lines.");
    // The URL import and the footnote with the resulting URL are for PostgreSQL; the other engines
    // end here.
    if (d != Driver::Postgres) return;

    form::section("Import", [&](form::Form& f) {
        f.row_with_hint("Connection URL", "postgres://\u2026 or key=value; fills in the fields", [&] {
            // A text that failed to apply may hold a password: keep it masked
            // until the password is gone from it.
            if (import_masked && !import_secret(import_text)) import_masked = false;
            const auto fw = form::field_width();
            ui::text("##import", import_text, "postgres://user@host/db", fw ? *fw - 60 : 180,
                     import_masked ? ImGuiInputTextFlags_Password : 0);
            ImGui::SameLine();
            if (ImGui::Button("Apply")) {
                // On success the fields are filled in and the text is wiped, as it may have
                // carried a password. On failure the text stays, so that it can be corrected and
                // applied again.
                if (auto r = config.apply_connection_string(import_text)) {
                    import_error.reset();
                    import_masked = false;
                    // Has to look at the text before it is wiped on the next line, or the password
                    // in it would no longer be found.
                    if (import_secret(import_text)) config.password_loaded = true;
                    app::wipe(import_text);
                } else {
                    // The parser's message may quote the text, so a password is taken out before
                    // the message is kept and shown. The field is masked only if a secret is found
                    // in the text; a mistyped URL without one stays readable.
                    import_error = redact_secret(r.error(), import_text);
                    import_masked = import_secret(import_text).has_value();
                }
            }
        });
    });
    if (import_error) ui::colored_text(ui::kRed, *import_error);
    form::footnote(postgres_url(config));
}

// ---- SSL / TLS ----

void ConnDialog::ssl() {
    const bool pg = config.driver == Driver::Postgres;
    // Read before the mode's combo is drawn, so the certificate rows below follow a changed mode
    // one frame later.
    const bool tls = config.ssl_mode != SslMode::Disable;
    form::section("Encryption", [&](form::Form& f) {
        f.row_with_hint("SSL mode", kSslDescriptions[static_cast<int>(config.ssl_mode)], [&] {
            ui::combo<SslMode>(
                "##sslmode", config.ssl_mode, all_values<SslMode, 5>(),
                ssl_mode_label, 140,
                [](const SslMode& m) { ImGui::SetTooltip("%s", kSslDescriptions[static_cast<int>(m)].data()); });
        });
        if (pg) {
            f.row_with_hint("Direct TLS", "Skip the plaintext handshake (PostgreSQL 17+)", [&] {
                // Read again here, after the combo, so this toggle follows a changed mode at once.
                // Disabling greys it out and leaves the stored value alone.
                const bool off = config.ssl_mode == SslMode::Disable;
                if (off) ImGui::BeginDisabled();
                form::toggle("##direct_tls", config.direct_tls);
                if (off) ImGui::EndDisabled();
            });
        }
    });
    form::section("Certificates", [&](form::Form& f) {
        // With TLS off the file rows are greyed out but keep their paths, which are there again
        // when a mode with TLS is chosen.
        file_row(f, "CA certificate", config.ssl_root_cert, "root.crt (PEM)", tls);
        if (pg) {
            file_row(f, "Client certificate", config.ssl_client_cert, "client.crt (PEM)", tls);
            file_row(f, "Client key", config.ssl_client_key, "client.key (PKCS#8 PEM)", tls);
        }
    });
    // Explains where an engine departs from the general meaning of the modes above. Engines
    // without a case get no footnote.
    switch (config.driver) {
        case Driver::Postgres:
            form::footnote("Convert an RSA key with: openssl pkcs8 -topk8 -nocrypt -in client.key -out client.pk8.key");
            break;
        case Driver::MsSql:
            form::footnote(
                "SQL Server always encrypts the sign-in. \"disable\" leaves the rest unencrypted, \"prefer\" and "
                "\"require\" encrypt without checking the server's certificate, and the verify modes check it against "
                "the CA certificate (or the system's).");
            break;
        case Driver::MongoDb:
            form::footnote(
                "MongoDB has no \"use TLS if offered\": prefer connects without TLS, like disable. require encrypts "
                "without checking the server's certificate; the verify modes check it against the CA certificate (or "
                "the system's). Atlas (mongodb+srv://) turns TLS on by itself.");
            break;
        case Driver::Oracle:
            form::footnote(
                "Oracle serves TLS (TCPS) on its own listener port, often 2484, so \"prefer\" connects without TLS. "
                "With require or verify, the server's certificate is always checked against the CA certificate (or the "
                "public roots).");
            break;
        default: break;
    }
}

// ---- SSH ----

void ConnDialog::ssh() {
    // A reference into the config, so the rows below edit the tunnel's settings directly.
    config::SshTunnel& t = config.ssh;
    form::section("", [&](form::Form& f) {
        f.row_with_hint("Use SSH tunnel", "Reach the server through a jump host (bastion)",
                        [&] { form::toggle("##ssh_enabled", t.enabled); });
    });
    // Read after the toggle, so the sections below follow a click in the same frame. The constant
    // also keeps BeginDisabled() here and EndDisabled() after the last section paired. In between,
    // the fields are greyed out and keep their values.
    const bool off = !t.enabled;
    if (off) ImGui::BeginDisabled();
    form::section("Jump host", [&](form::Form& f) {
        f.row("Host", [&] {
            const float port_w = 90;
            // Host and port share the row's width: with a field of 320 and a spacing of 8, the
            // port takes 90 and the host gets 222.
            ui::text("##ssh_host", t.host, "bastion.example.com",
                     ui::field_width() - port_w - ImGui::GetStyle().ItemSpacing.x);
            ImGui::SameLine();
            ui::port("##ssh_port", t.port, port_w);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Port");
        });
        f.row("User", [&] { form::text_field("##ssh_user", t.user, "ec2-user"); });
    });
    form::section("Authentication", [&](form::Form& f) {
        f.row("Sign in with", [&] {
            static constexpr std::string_view names[] = {"SSH agent", "Key file", "Password"};
            ui::combo<config::SshAuth>("##ssh_auth", t.auth, all_values<config::SshAuth, 3>(),
                                       [](config::SshAuth a) { return names[static_cast<int>(a)]; }, ui::field_width());
        });
        if (t.auth == config::SshAuth::Agent) {
            f.row_with_hint("Agent socket", "Empty: $SSH_AUTH_SOCK, the system's agent", [&] {
                form::text_field("##agent_socket", t.agent_socket,
                                 "~/.1password/agent.sock");
            });
            // The agent needs no secret, so the rows below are skipped. This leaves only the
            // section's lambda, so the keep-alive section is still drawn and EndDisabled() is
            // still reached.
            return;
        }
        const bool key = t.auth == config::SshAuth::KeyFile;
        if (key) file_row(f, "Private key", t.key_file, "~/.ssh/id_ed25519", true);
        const std::string name = key ? "Passphrase" : "Password";
        f.row(name + " from", [&] {
            const std::vector<std::string> entries{"Typed or Keychain", "Command"};
            // There is no flag for this choice: a secret_command that isn't empty means "Command".
            // Deleting the whole text in the command field therefore brings back the typed secret
            // in the next frame.
            const std::string& face = t.secret_command.empty() ? entries[0] : entries[1];
            int k = ui::menu_combo("##ssh_secret_from", face, entries, ui::field_width(), face);
            // Going back to the typed secret drops the command, as its being empty is what marks
            // that choice.
            if (k == 0) t.secret_command.clear();
            // Starts with some text because an empty command would switch straight back to the
            // typed secret. A command that is already there is kept when "Command" is picked
            // again.
            if (k == 1 && t.secret_command.empty()) t.secret_command = "op read ";
        });
        if (t.secret_command.empty()) {
            std::optional<std::string_view> hint;
            if (key) hint = "Empty if the key has none";
            f.row_with_hint(name, hint, [&] {
                // Leaves 34 pixels for the eye button, which shares show_ssh_secret with the field
                // and switches between masked and plain text.
                ui::secret("##ssh_secret", t.secret, show_ssh_secret, ui::field_width() - 34, config.ssh_secret_loaded);
                ImGui::SameLine();
                ui::eye("##ssh_eye", show_ssh_secret);
            });
            f.row("Save in Keychain", [&] { form::toggle("##ssh_save", t.save_secret); });
        } else {
            f.row_with_hint(name + " command", "Prints it, e.g. 1Password's op read",
                            [&] { ui::text("##ssh_command", t.secret_command, "", ui::field_width()); });
        }
    });
    form::section("Connection", [&](form::Form& f) {
        f.row_with_hint("Keep-alive", "Seconds between messages that keep the tunnel open; 0 = none",
                        [&] { ui::number("##keepalive", t.keepalive_secs, 0, 3600, "%llu s"); });
    });
    // Comes before the footnote, so that the explanation isn't greyed out along with the fields.
    if (off) ImGui::EndDisabled();
    form::footnote(
        "The server's host and port on the General tab are reached from the jump host, so \"localhost\" there means "
        "the jump host itself. The jump host's key is checked against ~/.ssh/known_hosts; a host not listed yet is "
        "added to it.");
}

// ---- Options ----

namespace {

// Shared by both kinds of Options page. The two limits start at 1, so zero can't be entered to
// mean "no limit".
void results_section(config::ConnectionConfig& c) {
    form::section("Results", [&](form::Form& f) {
        f.row("Rows when opening a table", [&] { ui::number("##row_limit", c.default_row_limit, 1, 1000000, "%llu"); });
        f.row_with_hint("Maximum rows fetched", "Larger results are cut off to save memory",
                        [&] { ui::number("##max_rows", c.max_fetch_rows, 1, 10000000, "%llu"); });
    });
}

}  // namespace

// Serves the engines other than SQLite and DuckDB, so it also covers Snowflake, ODBC and MongoDB,
// which have General pages of their own.
void ConnDialog::server_options() {
    const Driver d = config.driver;
    form::section("Explorer", [&](form::Form& f) {
        // Left out for Oracle and ODBC; the setting in the config isn't touched.
        if (d != Driver::Oracle && d != Driver::Odbc)
            f.row_with_hint("Show all databases", "Off: only the connection's database",
                            [&] { form::toggle("##all_dbs", config.show_all_databases); });
        if (d == Driver::Postgres)
            f.row("Show template databases", [&] { form::toggle("##templates", config.show_template_databases); });
        // Starts as an empty text and not as null, because a string view can't be made from a null
        // pointer. An engine without a case simply shows no hint.
        const char* hint = "";
        switch (d) {
            case Driver::Postgres: hint = "pg_catalog, information_schema, \u2026"; break;
            case Driver::Snowflake: hint = "INFORMATION_SCHEMA"; break;
            case Driver::MySql:
            case Driver::MariaDb: hint = "mysql, sys, information_schema, \u2026"; break;
            case Driver::Oracle: hint = "SYS, SYSTEM and other Oracle-maintained users"; break;
            case Driver::MsSql: hint = "master, model, msdb, tempdb; sys, INFORMATION_SCHEMA"; break;
            case Driver::Odbc: hint = "information_schema, pg_catalog, sys, \u2026"; break;
            case Driver::MongoDb: hint = "admin, config, local; system.* collections"; break;
            default: break;
        }
        f.row_with_hint("Show system schemas", hint, [&] { form::toggle("##system", config.show_system_schemas); });
    });
    results_section(config);
    form::section("Session", [&](form::Form& f) {
        // The others have no session mode to set: only queries are let through.
        const char* ro = d == Driver::Postgres                        ? "default_transaction_read_only = on"
                         : d == Driver::MySql || d == Driver::MariaDb ? "SET SESSION TRANSACTION READ ONLY"
                                                                      : "Statements that write are refused";
        f.row_with_hint("Read-only", ro, [&] { form::toggle("##read_only", config.read_only); });
        // MongoDB and Snowflake get the Read-only toggle but no editor for statements to run on
        // connect.
        if (d == Driver::MongoDb || d == Driver::Snowflake) return;
        // The last example serves the engines without one of their own: PostgreSQL, MySQL, MariaDB
        // and ODBC. It is a mere placeholder and isn't stored in init_sql.
        const char* ph = d == Driver::MsSql    ? "SET LOCK_TIMEOUT 5000;"
                         : d == Driver::Oracle ? "ALTER SESSION SET CURRENT_SCHEMA = HR;"
                                               : "SET statement_timeout = '60s';";
        statements_block(f, config.init_sql, ph);
    });
}

// Serves DuckDB as well. The two differ in their hints and in the busy timeout, which is offered
// for SQLite alone and goes up to 600000 ms, that is ten minutes.
void ConnDialog::sqlite_options() {
    const bool sqlite = config.driver == Driver::Sqlite;
    form::section("Explorer", [&](form::Form& f) {
        f.row_with_hint("Show system objects", sqlite ? "sqlite_ tables and the temp schema" : "information_schema and pg_catalog",
                        [&] { form::toggle("##system", config.show_system_schemas); });
    });
    results_section(config);
    form::section("Session", [&](form::Form& f) {
        if (sqlite)
            f.row_with_hint("Busy timeout", "How long to wait when another program holds a lock",
                            [&] { ui::number("##busy", config.busy_timeout_ms, 0, 600000, "%llu ms"); });
        statements_block(f, config.init_sql, sqlite ? "PRAGMA foreign_keys = ON;" : "SET threads = 4;");
    });
}

void ConnDialog::mcp_options() {
    form::section("AI Assistants (MCP)", [&](form::Form& f) {
        f.row_with_hint("Available to AI assistants", "Claude Code, Claude Desktop and other MCP clients",
                        [&] { form::toggle("##mcp", config.mcp_enabled); });
        f.row_with_hint("Allow changes", "Off: assistants can only run queries. On: they may also change the data and tables of this database", [&] {
            // Read after the toggle above, so this row follows it at once. Turning the access off
            // greys out the permission to write but doesn't clear it: it shows its former value
            // when access is turned on again.
            const bool off = !config.mcp_enabled;
            if (off) ImGui::BeginDisabled();
            form::toggle("##mcp_writes", config.mcp_allow_writes);
            if (off) ImGui::EndDisabled();
        });
    });
    if (config.mcp_enabled)
        form::footnote("Assistants reach shared connections through the Quilvane MCP server; add it to Claude Code with: " +
                       mcp::claude_add_command());
}

// ---- Advanced (PostgreSQL) ----

void ConnDialog::advanced() {
    form::section("Network", [&](form::Form& f) {
        f.row_with_hint("Connect timeout", "0 = wait indefinitely",
                        [&] { ui::number("##timeout", config.connect_timeout_secs, 0, 600, "%llu s"); });
        f.row("TCP keepalives", [&] { form::toggle("##keepalives", config.keepalives); });
        f.row("Keepalive idle time", [&] {
            // The idle time can be edited only while keepalives are on. Its lower bound is 1, so
            // the toggle above is the way to turn them off, not a zero here.
            const bool off = !config.keepalives;
            if (off) ImGui::BeginDisabled();
            ui::number("##idle", config.keepalives_idle_secs, 1, 7200, "%llu s");
            if (off) ImGui::EndDisabled();
        });
    });
    form::section("Protocol", [&](form::Form& f) {
        f.row("Application name", [&] { form::text_field("##app_name", config.application_name, "Quilvane"); });
        f.row_with_hint("Target session", "read-write connects to the primary only", [&] {
            // Two values are enough for a plain comparison: whatever isn't ReadWrite is shown as
            // "any".
            ui::combo<config::TargetSession>(
                "##target_session", config.target_session, all_values<config::TargetSession, 2>(),
                [](config::TargetSession t) { return t == config::TargetSession::ReadWrite ? "read-write" : "any"; }, 140);
        });
        f.row("Channel binding", [&] {
            // The position of a name is the numeric value of its ChannelBinding, so a new value
            // needs its name at the same place and a higher count in all_values().
            static constexpr std::string_view names[] = {"disable", "prefer", "require"};
            ui::combo<config::ChannelBinding>("##channel_binding", config.channel_binding,
                                              all_values<config::ChannelBinding, 3>(),
                                              [](config::ChannelBinding b) { return names[static_cast<int>(b)]; }, 140);
        });
        f.row_with_hint("Startup options", "e.g. -c search_path=app,public",
                        [&] { form::text_field("##options", config.options, "-c work_mem=64MB"); });
    });
}

}  // namespace conn_dialog
