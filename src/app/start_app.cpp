// The start page in the central area, and the About and licences windows:
// building the page's inputs each frame and carrying out what it asks for.
#include <imgui.h>

#include "about.h"
#include "app_icon.h"
#include "build_info.h"
#include "app/action.h"
#include "app/app.h"
#include "app/start_app.h"
#include "db/pool.h"
#include "fonts.h"
#include "licences.h"
#include "native_window.h"
#include "overloaded.h"
#include "saved.h"
#include "settings.h"
#include "start_page.h"

namespace app {

// The rows and lookups are built again each frame, while start_state keeps the page's own state
// between frames.
void QuilvaneApp::start_page() {
    if (!start_state) start_state = std::make_unique<start::StartPage>();
    const saved::Library& library = saved_queries();

    std::vector<start::ConnRow> rows;
    rows.reserve(hosts.size());
    // Each row points at the config inside hosts, so the rows must not outlive this call or a
    // change to that vector. Without a pool every connection shows as not connected.
    for (const Host& h : hosts) rows.push_back({&h.config, pool_ && pool_->is_connected(h.config.id)});
    const auto recent = saved::recent(library.queries, 6);
    const start::NameLookup name_of = [this](std::string_view id) -> std::optional<std::string> {
        for (const Host& h : hosts)
            if (h.config.id == id) return h.config.display_name();
        return std::nullopt;
    };
    const std::string seen = settings ? settings->whats_new_seen : std::string();
    auto action = start_state->ui(rows, recent, name_of, seen);
    // Most of the function only feeds the page. Nothing is carried out until the page returns an
    // action, which perform then takes over.
    if (!action) return;

    perform(*this, std::move(*action));
}

void perform(QuilvaneApp& a, start::StartAction act) {
    std::visit(overloaded{
                   [&a](start::NewConnection&) { a.open_conn_dialog(config::ConnectionConfig::make_default(), true); },
                   [&a](start::NewConsole&) { a.new_console(); },
                   [&a](start::OpenSqliteFile&) { a.open_sqlite(); },
                   [&a](start::Connect& c) {
                       const std::string key = "h:" + c.id;
                       a.apply(Action{action::SelectNode{key}});
                       const Host* h = a.find_host(c.id);
                       // A host whose database list has not been read is connected first. One that
                       // already has it needs no new connection, so its explorer node is just
                       // opened.
                       if (h && !h->databases) a.apply(Action{action::Connect{c.id}});
                       else a.expanded.insert(key);
                   },
                   [&a](start::EditConnection& c) { a.apply(Action{action::EditConnection{c.id}}); },
                   [&a](start::OpenSavedQuery& q) { a.open_saved(q.id, false); },
                   [&a](start::ReportIssue&) { a.compose_mail(false); },
                   [&a](start::RequestFeature&) { a.compose_mail(true); },
                   [&a](start::About&) { a.show_about(); },
                   [&a](start::MarkWhatsNewSeen& m) {
                       // This leaves only the handler, so the repaint test after the visit still
                       // runs.
                       if (!a.settings) return;
                       a.settings->whats_new_seen = m.title;
                       a.save_settings();
                   },
               },
               act);
    // The toolkit can't throw a frame away: draw the next one at once so
    // the new tab replaces the page without waiting for input.
    if (!a.tabs.empty() && a.context()) a.context()->request_repaint();
}

// A mail_launcher, when set, takes the place of the default way of opening the mail. The returned
// value is an error text, so an empty optional leaves the status line alone.
void QuilvaneApp::compose_mail(bool feature) {
    auto err = mail_launcher ? about::compose(feature, mail_launcher) : about::compose(feature);
    if (err) status = *err;
}

// The pointer doubles as the open flag: while it is set, a second request raises the window
// instead of making another. show_licenses works the same way.
void QuilvaneApp::show_about() {
    if (about_window) native_window::bring_to_front("about_window");
    else about_window = std::make_unique<about::AboutWindow>();
}

void QuilvaneApp::show_licenses() {
    if (licenses_window) native_window::bring_to_front("licenses_window");
    else licenses_window = std::make_unique<licenses::LicensesWindow>();
}

void QuilvaneApp::info_windows() {
    if (about_window) {
        about::AboutWindow& w = *about_window;
        // The texture is made when the window is first drawn and reused until it closes.
        if (!w.icon) w.icon = app_icon::make_texture();
        // A copy of the handle, which the drawing callback and the release below both use.
        const std::uintptr_t icon = *w.icon;
        auto out = native_window::show("about_window", std::string("About ") + build_info::product, {440, 520},
                                       pending_edits, [&] { return about::contents(icon); });
        if (out.focused) focused = Focused::About;
        // Closing wins over an action from the same frame. The texture is released by hand here,
        // before the window object that refers to it goes.
        if (out.closed) {
            app_icon::release(icon);
            about_window.reset();
        } else if (out.action) {
            switch (*out.action) {
                case about::Action::ShowLicenses: show_licenses(); break;
                case about::Action::ReportIssue: compose_mail(false); break;
                case about::Action::RequestFeature: compose_mail(true); break;
            }
        }
    }
    // Comes after the About block, so a licences window requested there is already drawn in the
    // same frame.
    if (licenses_window) {
        ImFont* mono = settings::text_font(settings::TextStyle::Monospace);
        auto out = native_window::show("licenses_window", "Third-Party Licenses", {600, 640}, pending_edits,
                                       [&] { licenses_window->contents(mono); });
        if (out.focused) focused = Focused::Licenses;
        if (out.closed) licenses_window.reset();
    }
}

}  // namespace app
