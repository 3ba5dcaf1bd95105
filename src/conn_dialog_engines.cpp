// The General page of the engines with a section of their own: Snowflake,
// ODBC, MongoDB, and the database files of SQLite and DuckDB.
#include <imgui.h>

#include "color_chooser.h"
#include "conn_dialog.h"
#include "conn_dialog_widgets.h"
#include "db/odbc.h"
#include "db/sftoml.h"

namespace conn_dialog {

using config::Driver;
using config::SnowflakeAuth;
using db::credentials::is_blank;

namespace {

// The rows every engine section here begins with. The placeholder is passed beside the name and
// isn't written to it, so an empty name stays empty in the config.
void identity_rows(form::Form& f, config::ConnectionConfig& c, const std::string& name_placeholder) {
    f.row("Name", [&] { form::text_field("##name", c.name, name_placeholder.c_str()); });
    f.row("Color", [&] { color_chooser::color_button("##color", c.color); });
    environment_row(f, c.environment);
}

}  // namespace

// ---- Snowflake ----

void ConnDialog::snowflake_general() {
    // Reads the file on each call, so a path typed in the File row below changes the offered names
    // from the next frame. A failed read leaves names empty: the "Fill in from" row disappears and
    // the Connection drop-down offers only "(default)".
    auto file = db::sftoml::connections(config.snowflake_config_file);
    std::vector<std::string> names;
    if (file)
        for (auto& [name, entry] : file->list) names.push_back(name);

    form::section("Connection", [&](form::Form& f) {
        identity_rows(f, config, config.user + "@" + config.host);
        if (!names.empty()) {
            f.row_with_hint("Fill in from", "A connection in connections.toml", [&] {
                int k = ui::menu_combo("##sf_fill", "Choose\u2026", names, ui::field_width());
                if (k < 0) return;
                // names was filled from this list in the same order, so one index serves both. A
                // row with names in it also implies that the file was read.
                const auto& [name, entry] = file->list[static_cast<std::size_t>(k)];
                // The entry is applied to a copy, so one that is refused halfway leaves the edited
                // connection as it was. The error takes the place of a test's outcome.
                config::ConnectionConfig clone = config;
                auto kind = db::sftoml::apply(clone, entry);
                if (!kind) {
                    test_outcome = TestFailed{kind.error()};
                    return;
                }
                clone.snowflake_auth = *kind;
                // The source goes back to Password so that the entry's own secret counts, not a
                // command or file chosen earlier.
                clone.auth = config::AuthSource::Password;
                clone.password_loaded = true;  // the entry's secret, or none, is what Save stores
                // A name already typed is kept; only a blank one takes the entry's name.
                if (is_blank(clone.name)) clone.name = name;
                // The rows below read config afresh and show the new values in this same frame.
                // The earlier test outcome is cleared because it was about the values just
                // replaced.
                config = std::move(clone);
                test_outcome = std::monostate{};
            });
        }
        f.row_with_hint("Account", "Account identifier, e.g. myorg-myaccount",
                        [&] { form::text_field("##account", config.host, "myorg-myaccount"); });
        f.row_with_hint("Database", "Optional: where consoles start",
                        [&] { form::text_field("##database", config.database, "ANALYTICS"); });
        f.row_with_hint("Warehouse", "Optional: the user's default otherwise",
                        [&] { form::text_field("##warehouse", config.warehouse, "COMPUTE_WH"); });
        f.row_with_hint("Role", "Optional: the user's default otherwise",
                        [&] { form::text_field("##role", config.role, "ANALYST"); });
    });

    form::section("Authentication", [&](form::Form& f) {
        f.row("Sign in with", [&] {
            static constexpr SnowflakeAuth kinds[] = {SnowflakeAuth::AccessToken, SnowflakeAuth::KeyPair,
                                                      SnowflakeAuth::OAuth, SnowflakeAuth::ConnectionsToml};
            ui::combo<SnowflakeAuth>("##snowflake_auth", config.snowflake_auth, kinds, snowflake_auth_label,
                                     ui::field_width());
        });
        // Read after the drop-down, so a new choice changes the rows below in the same frame.
        const bool now_toml = config.snowflake_auth == SnowflakeAuth::ConnectionsToml;
        if (now_toml) {
            f.row_with_hint("Connection", "Empty: the default connection", [&] {
                // The default sits at index 0 and is stored as an empty name; the rest keep their
                // index in entries. With names dev and prod, choosing index 2 stores "prod" and
                // index 0 clears the field. A stored name that the file no longer has still shows
                // as the face.
                std::vector<std::string> entries{"(default)"};
                entries.insert(entries.end(), names.begin(), names.end());
                std::string face = config.snowflake_connection.empty() ? "(default)" : config.snowflake_connection;
                int k = ui::menu_combo("##sf_connection", face, entries, ui::field_width(), face);
                if (k == 0) config.snowflake_connection.clear();
                else if (k > 0) config.snowflake_connection = entries[static_cast<std::size_t>(k)];
            });
            file_row(f, "File", config.snowflake_config_file, "~/.snowflake/connections.toml", true);
        }
        std::optional<std::string_view> user_hint;
        if (now_toml) user_hint = "Used when connections.toml doesn't set one";
        f.row_with_hint("User", user_hint, [&] { form::text_field("##user", config.user, "JSMITH"); });
        if (config.snowflake_auth == SnowflakeAuth::KeyPair) {
            f.row_with_hint("Private key", "PEM file (.p8) registered on the user", [&] {
                const auto fw = form::field_width();
                // Leaves 70 pixels for the button beside it: a field width of 300 gives a 230
                // pixel text box. Without a width from the form, the box is 170.
                ui::text("##private_key", config.private_key_path, "~/.ssh/snowflake_key.p8", fw ? *fw - 70 : 170);
                ImGui::SameLine();
                // The same id opens the panel and claims its answer. The choice arrives in a later
                // frame than the press, so it is asked for on every frame, outside the button's
                // branch.
                const unsigned owner = ImGui::GetID("##key_choose");
                if (ImGui::Button("Choose\u2026"))
                    open_panel(owner, PanelRequest{false, {{"Private key", {"p8", "pem", "key"}}, {"All files", {"*"}}}, ""});
                if (auto chosen = take_panel_choice(owner)) config.private_key_path = std::move(*chosen);
            });
        }
        // The entry in the file supplies the secret, so there is no source or password to ask for.
        // The status below follows the same split and shows the file's line instead of
        // auth_status.
        if (now_toml) return;
        auth_choice(f);
        password_rows(f, config.snowflake_auth == SnowflakeAuth::KeyPair ? "Key passphrase" : "Token");
    });
    if (config.snowflake_auth == SnowflakeAuth::ConnectionsToml) ui::status_line(snowflake_line(config));
    else auth_status();
    form::footnote(
        "Uses Snowflake's SQL API over HTTPS. Create a programmatic access token in Snowsight under your profile, or "
        "register a key pair with ALTER USER \u2026 SET RSA_PUBLIC_KEY.");
}

// ---- ODBC ----

void ConnDialog::odbc_general() {
    // Asked for once and kept with the dialog, so later frames don't query the driver manager
    // again. While the lists are kept, a newly installed driver doesn't show up.
    if (!odbc_lists) {
        auto found = db::odbc::installed();
        odbc_lists.emplace(std::move(found.drivers), std::move(found.sources));
    }
    const auto [drivers, sources] = *odbc_lists;
    form::section("Connection", [&](form::Form& f) {
        identity_rows(f, config, config.display_name());
        f.row_with_hint("Driver or data source", "Fills in the connection string", [&] {
            std::vector<std::string> entries;
            // The menu puts data sources before drivers, the reverse of the pair's order, and the
            // index arithmetic below depends on it. With 2 sources and 3 drivers, index 1 is the
            // second source and index 3 is drivers[3 - 2], the second driver.
            for (auto& s : sources) entries.push_back("Data source: " + s);
            for (auto& d : drivers) entries.push_back("Driver: " + d);
            int k = ui::menu_combo("##odbc_insert", entries.empty() ? "None installed" : "Choose\u2026", entries,
                                   ui::field_width());
            if (k < 0) return;
            const auto i = static_cast<std::size_t>(k);
            // Replaces the whole string, including anything typed by hand.
            config.odbc_connection_string =
                i < sources.size() ? odbc_dsn_string(sources[i]) : odbc_driver_string(drivers[i - sources.size()]);
        });
        f.row_with_hint("Connection string", "Without the user and password", [&] {
            form::text_field("##odbc_string", config.odbc_connection_string,
                             "Driver={PostgreSQL Unicode};Server=localhost;Database=shop");
        });
    });
    form::section("Authentication", [&](form::Form& f) {
        auth_choice(f);
        f.row_with_hint("User", "Optional: added as UID", [&] { form::text_field("##user", config.user, ""); });
        password_rows(f, "Password");
    });
    auth_status();
    form::footnote(
        "Connects through the database's own ODBC driver, which has to be installed (for example apt install "
        "odbc-postgresql). Drivers registered in odbcinst.ini are listed above; a driver can also be named by path: "
        "Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;\u2026");
}

// ---- MongoDB ----

void ConnDialog::mongo_general() {
    form::section("Connection", [&](form::Form& f) {
        identity_rows(f, config, mongo_name_placeholder(config));
        f.row_with_hint("Connection string", "Optional: mongodb:// or mongodb+srv://, used instead of the host and port",
                        [&] {
                            form::text_field("##mongo_uri", config.mongo_uri,
                                             "mongodb+srv://cluster0.example.mongodb.net/?retryWrites=true");
                        });
        // Decided again after the field: typing the string greys these at once.
        const bool given = !is_blank(config.mongo_uri);
        f.row_with_hint("Host", "Name or IP; several, comma-separated, for a replica set", [&] {
            // The flag is fixed for the rest of the section, which keeps each BeginDisabled paired
            // with its EndDisabled. Greyed values stay in the config, so clearing the connection
            // string brings the host and port back into use.
            if (given) ImGui::BeginDisabled();
            form::text_field("##host", config.host, "localhost");
            if (given) ImGui::EndDisabled();
        });
        f.row("Port", [&] {
            if (given) ImGui::BeginDisabled();
            ui::port("##port", config.port);
            if (given) ImGui::EndDisabled();
        });
        // Not greyed by a connection string, unlike the host and port.
        f.row_with_hint("Database", "Optional: where consoles start",
                        [&] { form::text_field("##database", config.database, "test"); });
    });
    form::section("Authentication", [&](form::Form& f) {
        auth_choice(f);
        // Tested after the drop-down, so choosing no password removes the user, password and auth
        // database rows at once. Their values stay in the config and return with another source.
        if (config.auth == config::AuthSource::NoPassword) return;
        f.row_with_hint("User", "Empty: no sign-in", [&] { form::text_field("##user", config.user, "admin"); });
        password_rows(f, "Password");
        f.row_with_hint("Auth database", "Where the user is defined (authSource)",
                        [&] { form::text_field("##auth_db", config.mongo_auth_db, "admin"); });
    });
    // Outside the section, so the early return above doesn't skip the note for signing in without
    // a password.
    auth_status();
    form::footnote(
        "Consoles run MQL as in the MongoDB shell: db.orders.find({status: \"open\"}), show collections, "
        "db.orders.aggregate([\u2026]). A user and password typed here are used even with a connection string; leave "
        "them empty to use the string's own.");
}

// ---- SQLite and DuckDB ----

void ConnDialog::sqlite_general() {
    // The connection with this id has a fixed file: its path is shown as plain text, and only the
    // name, color and environment can be edited.
    const bool local = config.id == "local";
    const std::string engine(driver_label(config.driver));
    const auto exts = file_extensions(config.driver);
    // Needs at least one extension for the driver, since front on an empty span is undefined. The
    // first one also shapes the suggestions: with "duckdb" first, the placeholder is
    // ~/data/app.duckdb and New proposes database.duckdb.
    const std::string first(exts.front());
    form::section("Database File", [&](form::Form& f) {
        identity_rows(f, config, file_name_placeholder(config.path));
        if (local) {
            f.row("File", [&] {
                ImGui::AlignTextToFramePadding();
                // Printed through "%s" so that a percent sign in the path isn't taken for a
                // format.
                ImGui::TextDisabled("%s", config.path.c_str());
            });
            // Leaves the whole section, so the create and read-only switches aren't drawn either.
            return;
        }
        f.row("File", [&] {
            FileFilter own{engine + " database", {}};
            for (auto e : exts) own.extensions.emplace_back(e);
            const auto fw = form::field_width();
            std::string ph = "~/data/app." + first;
            ui::text("##path", config.path, ph.c_str(), fw ? *fw - 40 : 200);
            ImGui::SameLine();
            // Each button has its own id, because the two answers are handled differently: an
            // existing file only sets the path, while a new one also changes the create switch.
            const unsigned choose = ImGui::GetID("##file_choose");
            if (ImGui::Button("Choose\u2026")) open_panel(choose, PanelRequest{false, {own, {"All files", {"*"}}}, ""});
            if (auto chosen = take_panel_choice(choose)) config.path = std::move(*chosen);
            ImGui::SameLine();
            const unsigned create = ImGui::GetID("##file_new");
            // Opens as a save panel and offers only the engine's own extensions, without the "All
            // files" filter that Choose has.
            if (ImGui::Button("New\u2026")) open_panel(create, PanelRequest{true, {own}, "database." + first});
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Create a new, empty database file");
            if (auto chosen = take_panel_choice(create)) {
                config.path = std::move(*chosen);
                // The dialog doesn't create the file itself, so the path may name nothing yet;
                // without this switch, connecting would report it as missing. Choose leaves the
                // switch as the user set it.
                config.create_if_missing = true;
            }
        });
        f.row_with_hint("Create if missing", "Otherwise a missing file is an error",
                        [&] { form::toggle("##create", config.create_if_missing); });
        f.row_with_hint("Open read-only", "Nothing can be changed", [&] { form::toggle("##read_only", config.read_only); });
    });
    if (local) {
        form::footnote(
            "Local is Quilvane's own DuckDB database. Drop CSV, Parquet or JSON files on the explorer to query them "
            "here, and use Pin\u2026 on any result to copy it here as a table, then join them all in a Local console.");
    } else if (auto note = file_note(config)) {
        form::footnote(*note);
    }
}

}  // namespace conn_dialog
