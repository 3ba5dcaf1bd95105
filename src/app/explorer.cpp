// The explorer's model: node keys, the group merge, the short version,
// the actions the tree and its menus push, and how the answers of the
// explorer's tasks reach the caches. The tasks themselves are in
// explorer_tasks.cpp.
#include "app/explorer.h"
#include "conn_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/action.h"
#include "app/app.h"
#include "app/host_dialect.h"
#include "app/explorer_menu.h"
#include "app/explorer_refs.h"
#include "ddl.h"
#include "config.h"
#include "dialect.h"
#include "db/catalog.h"
#include "db/duckdb.h"
#include "db/keychain.h"
#include "db/odbc.h"
#include "db/pool.h"
#include "local.h"
#include "overloaded.h"
#include "persist.h"
#include "settings.h"
#include "strutil.h"

namespace app {

namespace explorer {

// Node keys are paths that grow by one step per level. For connection "a1", database "shop" and
// schema "public" they run "h:a1", "h:a1/d:shop", "h:a1/d:shop/s:public". The expanded set holds
// these strings, and Disconnect finds a connection's nodes by this prefix, so a child key must
// keep its parent's key in front.
std::string host_key(std::string_view conn) { return "h:" + std::string(conn); }

std::string database_key(std::string_view conn, std::string_view database) {
    return host_key(conn) + "/d:" + std::string(database);
}

std::string schema_key(std::string_view conn, std::string_view database, std::string_view schema) {
    return database_key(conn, database) + "/s:" + std::string(schema);
}

std::string group_key(std::string_view conn, std::string_view database, std::string_view schema,
                      std::string_view label) {
    return schema_key(conn, database, schema) + "/g:" + std::string(label);
}

// Objects hang under the schema, beside the groups and not inside them, so an object's key does
// not depend on the label of the group that lists it.
std::string object_key(std::string_view conn, std::string_view database, std::string_view schema,
                       const db::ObjId& id) {
    return schema_key(conn, database, schema) + "/o:" + id.to_string();
}

// Puts one group of a fresh schema read into a copy of the cached list and leaves the other cached
// groups as they were. The fresh list also supplies the order of the groups, which decides where a
// group goes that the cache did not have.
db::SchemaObjects merge_group(const db::SchemaObjects& cached, db::SchemaObjects fresh, std::string_view label) {
    // The labels are copied before the objects are moved out, because the order is still needed at
    // the end.
    std::vector<std::string> order;
    for (auto& g : fresh) order.push_back(g.label);
    std::vector<db::DbObject> objects;
    for (auto& g : fresh)
        if (g.label == label) {
            objects = std::move(g.objects);
            break;
        }
    db::SchemaObjects out = cached;
    auto it = std::find_if(out.begin(), out.end(), [&](const db::ObjectGroup& g) { return g.label == label; });
    if (it != out.end()) {
        // A group that came back empty, or did not come back, loses its place in the list instead
        // of staying as an empty heading.
        if (objects.empty()) out.erase(it);
        else it->objects = std::move(objects);
        return out;
    }
    if (objects.empty()) return out;
    // A label the fresh list lacks gets a rank equal to order.size(), which the loop below treats
    // as unknown.
    auto rank = [&](std::string_view l) { return std::find(order.begin(), order.end(), l) - order.begin(); };
    auto mine = rank(label);
    // The insert position is the count of cached groups that rank before the new one. With fresh
    // order tables, views, functions and a cache of tables, functions, the label "views" has rank
    // 1; only tables (0) is lower, so p is 1 and views lands between them. Unknown labels are not
    // counted.
    std::size_t p = 0;
    for (auto& g : out) {
        auto r = rank(g.label);
        if (r < static_cast<std::ptrdiff_t>(order.size()) && r < mine) ++p;
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(p), db::ObjectGroup{std::string(label), std::move(objects)});
    return out;
}


// An id with no host gives "No connection", so the caller always has text to show.
std::string target_label(const std::vector<Host>& hosts, std::string_view conn, std::string_view database) {
    for (auto& h : hosts)
        if (h.config.id == conn) return h.config.display_name() + " \u203A " + std::string(database);
    return "No connection";
}

// An empty choice means no filter, not an empty result. Otherwise the order is that of the full
// list, and a chosen name the server no longer returns is left out.
std::vector<std::string> shown(const std::vector<std::string>& all, const std::vector<std::string>& chosen) {
    if (chosen.empty()) return all;
    std::vector<std::string> out;
    for (auto& n : all)
        if (std::find(chosen.begin(), chosen.end(), n) != chosen.end()) out.push_back(n);
    return out;
}

std::optional<std::string> system_time_zone() {
    // TZ first (":" marks a file name for the C library), then the zone
    // file's link, then Debian's plain-text file.
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        // The colon is cut off first, so ":Europe/Paris" gives "Europe/Paris". A value that starts
        // with "/" is a file path and not a zone name, so it falls through to the system's own
        // files.
        std::string z = tz[0] == ':' ? tz + 1 : tz;
        if (!z.empty() && z[0] != '/') return z;
    }
    // With an error code the call does not throw. If the path does not exist or is a plain file,
    // ec is set and the next source is tried.
    std::error_code ec;
    auto link = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec) {
        std::string s = link.string();
        // "zoneinfo/" is 9 characters long, so "/usr/share/zoneinfo/Europe/Paris" leaves
        // "Europe/Paris". A link that points elsewhere falls through.
        if (auto at = s.find("zoneinfo/"); at != std::string::npos) return s.substr(at + 9);
    }
    // A file that can't be opened makes getline fail, which ends in nullopt like a blank first
    // line.
    std::ifstream f("/etc/timezone");
    std::string line;
    if (std::getline(f, line) && !strutil::trim(line).empty()) return std::string(strutil::trim(line));
    return std::nullopt;
}

}  // namespace explorer

namespace {

// Whether an answer with this request number is the one the entry waits for.
template <class T>
bool awaited(const Loadable<T>& l, std::uint64_t request) {
    // An entry that already holds a value or a failure waits for nothing, so a late answer to it
    // is refused, as is one with an older request number.
    auto* w = std::get_if<Loading>(&l);
    return w && w->request == request;
}

// The same test for a cache keyed by connection and more. A key that is gone, for instance after
// forget_cache, counts as not awaited, and so forgetting an entry also cancels the answers still
// on their way.
template <class Map, class Key>
bool awaited(const Map& m, const Key& k, std::uint64_t request) {
    auto it = m.find(k);
    return it != m.end() && awaited(it->second, request);
}

// Null covers three cases alike: never asked for, still loading, and failed. Callers that must
// tell them apart have to look at the Loadable itself.
template <class T>
const T* loaded(const std::optional<Loadable<T>>& l) {
    return l ? std::get_if<T>(&*l) : nullptr;
}

// Works for keys that are pairs or tuples, as long as the connection id is their first element.
template <class Map>
void erase_connection(Map& m, const std::string& id) {
    std::erase_if(m, [&](const auto& e) { return std::get<0>(e.first) == id; });
}

// Drivers whose database is a file on disk. The password prompt and the production check of a pin
// refresh treat them differently from servers.
bool is_file(config::Driver d) { return d == config::Driver::Sqlite || d == config::Driver::DuckDb; }

// What the main window's file panel was opened for.
enum FileOwner : unsigned { kOpenSqlite = 1, kAddFiles, kAddFolder };

}  // namespace

// An ODBC source's server, once known, decides the forms its names and text
// are written in.
Dialect host_dialect(const Host* h) {
    // Without a host there is still a dialect to write with, Postgres. An ODBC host whose server
    // version is not known yet falls through to its driver's general dialect.
    if (!h) return Dialect(Dialect::Postgres);
    if (h->config.driver == config::Driver::Odbc && h->server_version) return db::odbc::dialect_for(*h->server_version);
    return dialect_of(h->config.driver);
}

Dialect QuilvaneApp::host_dialect_of(std::string_view conn_id) { return host_dialect(find_host(conn_id)); }

// The pointer leads into the hosts vector, so adding, removing or moving a host makes it invalid.
// Look the host up again after such a step, and do not keep it across a wait.
Host* QuilvaneApp::find_host(std::string_view id) {
    for (auto& h : hosts)
        if (h.config.id == id) return &h;
    return nullptr;
}

// Clears the four caches keyed by connection and more, but not the host's own database list, which
// the caller resets or reloads. Answers still under way for the erased entries are then refused by
// awaited.
void QuilvaneApp::forget_cache(const std::string& id) {
    erase_connection(catalogs, id);
    erase_connection(schemas, id);
    erase_connection(objects, id);
    erase_connection(details, id);
}

void QuilvaneApp::save_hosts() {
    std::vector<config::ConnectionConfig> list;
    for (auto& h : hosts) list.push_back(h.config);
    if (auto r = config::save_connections(list); !r) status = "Could not save connections: " + r.error();
    // The list holds copies of the configurations, passwords included. They are wiped whether or
    // not the save worked.
    for (auto& c : list) wipe(c.password);
}

// Gives the database and the full schema list that the schema filter works on. There is a result
// only for Oracle, whose first database stands for the connection, and only once both lists are
// loaded; otherwise nullopt.
std::optional<std::pair<std::string, std::vector<std::string>>> QuilvaneApp::filtered_schemas(
    const std::string& id) const {
    for (auto& h : hosts) {
        if (h.config.id != id) continue;
        if (h.config.driver != config::Driver::Oracle) return std::nullopt;
        auto* dbs = loaded(h.databases);
        if (!dbs || dbs->empty()) return std::nullopt;
        auto it = schemas.find({id, dbs->front()});
        if (it == schemas.end()) return std::nullopt;
        auto* list = std::get_if<std::vector<std::string>>(&it->second);
        if (!list) return std::nullopt;
        return std::make_pair(dbs->front(), *list);
    }
    return std::nullopt;
}

void QuilvaneApp::set_explorer_databases(const std::string& id, std::vector<std::string> names) {
    Host* h = find_host(id);
    if (!h) return;
    auto* dbs = loaded(h->databases);
    // Only the status line uses the total, so a list that is not loaded counts as 0 and does not
    // stop the change.
    std::size_t total = dbs ? dbs->size() : 0;
    std::size_t n = names.size();
    // An empty list is stored as it is and means that no filter applies. The count is taken before
    // the names are moved away.
    h->config.explorer_databases = std::move(names);
    save_hosts();
    std::string name = h->config.display_name();
    status = n == 0 ? "Showing all databases of " + name
                    : "Showing " + std::to_string(n) + " of " + std::to_string(total) + " databases of " + name;
}

// The schema counterpart of set_explorer_databases; the total comes from filtered_schemas and is 0
// where that has no answer.
void QuilvaneApp::set_explorer_schemas(const std::string& id, std::vector<std::string> names) {
    Host* h = find_host(id);
    if (!h) return;
    auto f = filtered_schemas(id);
    std::size_t total = f ? f->second.size() : 0;
    std::size_t n = names.size();
    h->config.explorer_schemas = std::move(names);
    save_hosts();
    std::string name = h->config.display_name();
    status = n == 0 ? "Showing all schemas of " + name
                    : "Showing " + std::to_string(n) + " of " + std::to_string(total) + " schemas of " + name;
}

void QuilvaneApp::open_db_chooser(const std::string& id) {
    Host* h = find_host(id);
    // The chooser needs the loaded list to offer, so it does not open while the connection is
    // loading or failed.
    auto* dbs = h ? loaded(h->databases) : nullptr;
    if (!dbs) return;
    // The last field stays empty for a database chooser. chooser_done reads it to decide which of
    // the two filters to change.
    DbChooser c{id, {}, {}, std::nullopt};
    auto& chosen = h->config.explorer_databases;
    // With no filter stored, every entry starts ticked, to match what the tree shows.
    for (auto& n : *dbs)
        c.entries.emplace_back(n, chosen.empty() || std::find(chosen.begin(), chosen.end(), n) != chosen.end());
    db_chooser = std::move(c);
}

void QuilvaneApp::open_schema_chooser(const std::string& id, const std::string& database) {
    Host* h = find_host(id);
    auto it = schemas.find({id, database});
    if (!h || it == schemas.end()) return;
    auto* list = std::get_if<std::vector<std::string>>(&it->second);
    if (!list) return;
    // The database given here marks this as a schema chooser for chooser_done.
    DbChooser c{id, {}, {}, database};
    auto& chosen = h->config.explorer_schemas;
    // The stored schema filter is applied to Oracle connections only; for other drivers the
    // entries start ticked even if a list is stored.
    bool narrowed = h->config.driver == config::Driver::Oracle && !chosen.empty();
    for (auto& n : *list)
        c.entries.emplace_back(n, !narrowed || std::find(chosen.begin(), chosen.end(), n) != chosen.end());
    db_chooser = std::move(c);
}

void QuilvaneApp::chooser_done() {
    if (!db_chooser) return;
    // The state is moved out and the chooser closed first, so it is gone however the rest ends.
    DbChooser c = std::move(*db_chooser);
    db_chooser.reset();
    // With everything ticked the filter is saved as an empty list instead of a list of names, so
    // databases or schemas created later appear too.
    bool all = std::all_of(c.entries.begin(), c.entries.end(), [](auto& e) { return e.second; });
    std::vector<std::string> names;
    if (!all) {
        for (auto& [n, checked] : c.entries)
            if (checked) names.push_back(n);
        // Names the chooser did not list (not returned this time) are kept.
        if (Host* h = find_host(c.conn_id)) {
            // If the entries are a (ticked) and b (not), and the stored filter is a, z, the result
            // is a, z: z was not on offer, so the user did not untick it.
            auto& current = c.database ? h->config.explorer_schemas : h->config.explorer_databases;
            for (auto& n : current)
                if (std::none_of(c.entries.begin(), c.entries.end(), [&](auto& e) { return e.first == n; }))
                    names.push_back(n);
        }
    }
    if (c.database) set_explorer_schemas(c.conn_id, std::move(names));
    else set_explorer_databases(c.conn_id, std::move(names));
}

// Looks for a table by the text of its id through the loaded object lists of all connections and
// returns the first match in the map's order. Lists still loading or failed are skipped, so
// nullopt does not prove that the table does not exist. The object is returned as a copy and
// outlives a later reload.
std::optional<std::tuple<std::string, std::string, std::string, db::DbObject>> QuilvaneApp::find_loaded_table(
    std::string_view id) const {
    for (auto& [key, entry] : objects) {
        auto* groups = std::get_if<std::shared_ptr<db::SchemaObjects>>(&entry);
        if (!groups || !*groups) continue;
        for (auto& g : **groups)
            for (auto& o : g.objects)
                if (o.kind == db::ObjKind::Table && o.id().to_string() == id)
                    return std::make_tuple(std::get<0>(key), std::get<1>(key), std::get<2>(key), o);
    }
    return std::nullopt;
}

void QuilvaneApp::refresh_explorer() {
    // The ids are collected before anything is applied, so the loop over hosts is over when the
    // reconnects start. Hosts never asked for their databases are left alone, while loading and
    // failed ones are asked again.
    std::vector<std::string> ids;
    for (auto& h : hosts)
        if (h.databases) ids.push_back(h.config.id);
    for (auto& id : ids) apply(Action{action::Connect{id}});
}

void QuilvaneApp::open_sqlite() {
    file_panel::Request r;
    r.title = "Open SQLite Database";
    r.filters = {{"SQLite database", {"sqlite", "sqlite3", "db", "db3"}}, {"All files", {"*"}}};
    // Only asks; the answer is picked up later by take_chosen_files under the same owner value.
    files.open(kOpenSqlite, std::move(r));
}

void QuilvaneApp::take_chosen_files() {
    // Each take names the owner the panel was opened for, so a choice reaches the code that asked
    // for it. Opening SQLite uses the first path alone, while the two local requests pass on the
    // whole list.
    if (auto p = files.take(kOpenSqlite); p && !p->empty()) open_file_database(config::Driver::Sqlite, p->front());
    for (unsigned owner : {kAddFiles, kAddFolder})
        if (auto p = files.take(owner)) add_local_files(std::move(*p));
}

// Opens a file as a connection, and reuses the host that already has this driver and path. Paths
// are compared as text, so two spellings of one file make two hosts.
void QuilvaneApp::open_file_database(config::Driver driver, const std::string& path) {
    std::string text = std::filesystem::path(path).string();
    std::string id;
    for (auto& h : hosts)
        if (h.config.driver == driver && h.config.path == text) {
            id = h.config.id;
            break;
        }
    if (id.empty()) {
        auto c = config::ConnectionConfig::make_default();
        c.driver = driver;
        c.path = text;
        c.color = {0x5A, 0xA8, 0x6A};
        // The id is kept before the configuration is moved into the host, since both the selection
        // and the connect need it.
        id = c.id;
        hosts.push_back(Host{std::move(c), std::nullopt, std::nullopt, true});
        save_hosts();
    }
    selected_node = explorer::host_key(id);
    connect(id);
}

void QuilvaneApp::open_dropped(const std::vector<std::string>& paths) {
    // Database files each become a connection of their own; the rest go to Local in one call.
    std::vector<std::filesystem::path> list(paths.begin(), paths.end());
    auto sorted = local::sort_dropped(list);
    for (auto& [driver, p] : sorted.databases) open_file_database(driver, p.string());
    std::vector<std::string> others;
    for (auto& p : sorted.others) others.push_back(p.string());
    add_local_files(std::move(others));
}

// Makes Local show its current contents, with the given group open if there is one.
void QuilvaneApp::refresh_local(std::optional<std::string> group) {
    Host* h = find_host("local");
    if (!h) return;
    std::string database = h->config.default_database();
    // The nodes are expanded before anything is loaded, because the answers look at this set.
    // After a connect, the Connected answer loads the schemas of an expanded database, and the
    // SchemasLoaded answer then loads the objects of the expanded "main".
    expanded.insert(explorer::host_key("local"));
    expanded.insert(explorer::database_key("local", database));
    expanded.insert(explorer::schema_key("local", database, "main"));
    if (group) expanded.insert(explorer::group_key("local", database, "main", *group));
    // The catalog describes the old contents, so it is dropped here and not left until the next
    // reconnect.
    catalogs.erase({"local", database});
    // With the database list already there, reading "main" again is enough; otherwise the whole
    // chain starts with a connect.
    if (loaded(h->databases)) load_objects("local", database, "main");
    else connect("local");
}

void QuilvaneApp::answer_pin_refresh(bool confirm) {
    if (!pin_refresh) return;
    // The prompt is taken out and closed before the checks, so a refusal or a name that does not
    // match ends the refresh and the user has to start it again.
    PinRefreshPrompt p = std::move(*pin_refresh);
    pin_refresh.reset();
    if (!confirm || !p.matches()) return;
    refresh_pin_from(std::move(p));
}

// Returns true only when the setting differs from what was last applied, so it can be called
// repeatedly at little cost. No settings at all counts as switched off.
bool QuilvaneApp::apply_time_zone() {
    bool on = settings && settings->data.local_timestamps;
    if (on == local_timestamps_applied) return false;
    local_timestamps_applied = on;
    // Switched off, the pool gets an empty zone, which is also how an unreadable system zone
    // arrives there.
    std::optional<std::string> zone;
    if (on) zone = explorer::system_time_zone();
    set_pool_time_zone(zone);
    // A system zone that can't be read leaves the sessions on the server's;
    // the text still follows the switch.
    status = on ? "Timestamps will be shown in local time (re-run queries to refresh)"
                : "Timestamps will be shown in the server's time zone (re-run queries to refresh)";
    return true;
}

// ---- actions ----

void QuilvaneApp::apply(Action a) {
    // The action is this call's own copy, so the handlers may move strings out of it. It is gone
    // once apply returns; handlers that go on later, after a dialog or a wait for secrets,
    // therefore capture copies or moved values and not references.
    visit_each(
        static_cast<action::Variant&>(a),
        overloaded{
            [&](action::ToggleNode& x) {
                // erase returns 0 when the key was not in the set, and then the node is opened
                // instead.
                if (!expanded.erase(x.key)) expanded.insert(std::move(x.key));
            },
            [&](action::SelectNode& x) { selected_node = std::move(x.key); },
            [&](action::Connect& x) {
                // The caches go first, so answers to loads from before the reconnect are no longer
                // awaited.
                forget_cache(x.connection);
                // Only the explorer's own sessions: a console's running
                // statement keeps its session.
                pool_->release_connection(x.connection, "meta");
                connect(x.connection);
            },
            [&](action::Disconnect& x) {
                // What waited on the keychain for this connection is dropped too.
                password_waiters.erase(x.connection);
                // The sessions end first, then the state that came from them. Resetting the
                // database list below also makes a Connected answer still under way stale.
                pool_->disconnect(x.connection);
                forget_cache(x.connection);
                if (Host* h = find_host(x.connection)) {
                    h->databases.reset();
                    h->server_version.reset();
                }
                std::string key = explorer::host_key(x.connection);
                // The "/" after the key matters: without it, disconnecting "h:a1" would also
                // collapse the nodes of "h:a12".
                std::erase_if(expanded, [&](const std::string& k) { return k == key || k.starts_with(key + "/"); });
                status = "Disconnected";
            },
            [&](action::LoadSchemas& x) { load_schemas(x.connection, x.database); },
            [&](action::LoadObjects& x) { load_objects(x.connection, x.database, x.schema); },
            [&](action::LoadGroup& x) {
                auto it = objects.find({x.connection, x.database, x.schema});
                // A single group can be refreshed only into a list that is already loaded. While
                // the schema is loading, failed or was never read there is nothing to merge into,
                // so the whole schema is loaded.
                if (it != objects.end() && std::holds_alternative<std::shared_ptr<db::SchemaObjects>>(it->second)) {
                    // When the host is not ready, the same action is applied again later and
                    // repeats the check above, since the cached list may be gone by then.
                    Host* h = ready_host(x.connection, [this, x] { apply(Action{x}); });
                    if (!h) return;
                    auto key = explorer::group_key(x.connection, x.database, x.schema, x.group);
                    // Marks the group as being read while the old list stays in the cache; the
                    // ObjectsLoaded answer takes the mark away.
                    refreshing_groups.insert(key);
                    fetch_objects(h->config, x.connection, x.database, x.schema, x.group);
                } else {
                    load_objects(x.connection, x.database, x.schema);
                }
            },
            [&](action::LoadDetails& x) { load_details(x.connection, x.database, x.schema, x.object); },
            [&](action::AddLocalFiles& x) {
                file_panel::Request r;
                if (x.folder) {
                    r.title = "Add a Folder of CSV, Parquet or JSON Files";
                    r.folder = true;
                } else {
                    r.title = "Add CSV, Parquet or JSON Files";
                    r.many = true;
                    r.filters = {{"Data files", {"csv", "tsv", "txt", "parquet", "json", "jsonl", "ndjson", "gz", "zst"}},
                                 {"All files", {"*"}}};
                }
                // Files and folder have separate owner values, though take_chosen_files treats
                // their answers alike.
                files.open(x.folder ? kAddFolder : kAddFiles, std::move(r));
            },
            [&](action::RefreshPin& x) { refresh_pin(x.connection, x.database, x.name); },
            [&](action::DeleteConnection& x) {
                // Local is found by this fixed id in refresh_local and elsewhere, so it cannot be
                // deleted.
                if (x.connection == "local") return;
                Host* h = find_host(x.connection);
                std::string name = h ? h->config.display_name() : std::string();
                // The first button is what closing the dialog answers.
                dialogs.show({platform::Level::Warning,
                              "Delete Connection",
                              "Are you sure you want to delete the connection \u201C" + name +
                                  "\u201D?\n\nThe saved settings and password are removed. Databases on the "
                                  "server are not affected.",
                              {"Cancel", "Delete"},
                              [this, id = x.connection](int answer) {
                                  // Answers are button positions: 0 is Cancel, 1 is Delete.
                                  if (answer != 1) return;
                                  pool_->disconnect(id);
                                  forget_cache(id);
                                  // The secrets are removed while the host still exists, because
                                  // its configuration is needed to find them. The host is looked
                                  // up again since time has passed while the dialog was open.
                                  if (Host* h = find_host(id)) forget_secrets(h->config);
                                  std::erase_if(hosts, [&](const Host& h) { return h.config.id == id; });
                                  std::erase_if(tabs, [&](const QueryTab& t) { return t.conn_id == id; });
                                  // Closing tabs can leave the index past the end: with index 4
                                  // and three tabs left it becomes 2, and with none left 0.
                                  if (active_tab >= tabs.size()) active_tab = tabs.empty() ? 0 : tabs.size() - 1;
                                  save_hosts();
                              }});
            },
            [&](action::MoveConnection& x) {
                auto it = std::find_if(hosts.begin(), hosts.end(),
                                       [&](const Host& h) { return h.config.id == x.connection; });
                if (it == hosts.end()) return;
                std::size_t from = static_cast<std::size_t>(it - hosts.begin());
                // The target is a gap in the list as it stands before the move. The gaps just
                // before and just after the host both leave it where it is, so nothing is saved.
                if (x.to == from || x.to == from + 1) return;
                Host moved = std::move(*it);
                hosts.erase(it);
                // Taking the host out shifts later gaps down by one. In A B C D, moving A (from 0)
                // to gap 3 leaves B C D, inserts at 2 and gives B C A D. The min keeps a target
                // past the end at the end.
                std::size_t at = std::min(hosts.size(), from < x.to ? x.to - 1 : x.to);
                hosts.insert(hosts.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
                save_hosts();
            },
            [&](action::ChooseDatabases& x) { open_db_chooser(x.connection); },
            [&](action::ChooseSchemas& x) { open_schema_chooser(x.connection, x.database); },
            [&](action::HideDatabase& x) {
                Host* h = find_host(x.connection);
                if (!h) return;
                std::vector<std::string> list = h->config.explorer_databases;
                // An empty filter shows everything, so hiding one database starts from the full
                // loaded list and removes that name from it.
                if (auto* dbs = loaded(h->databases); list.empty() && dbs) list = *dbs;
                std::erase(list, x.database);
                // Hiding the last shown database does nothing, because an empty filter would bring
                // all of them back.
                if (!list.empty()) set_explorer_databases(x.connection, std::move(list));
            },
            [&](action::HideSchema& x) {
                Host* h = find_host(x.connection);
                if (!h) return;
                std::vector<std::string> list = h->config.explorer_schemas;
                // As for databases: with no filter stored, the loaded schema list is the starting
                // point, and an empty outcome is not saved.
                if (auto it = schemas.find({x.connection, x.database}); list.empty() && it != schemas.end())
                    if (auto* l = std::get_if<std::vector<std::string>>(&it->second)) list = *l;
                std::erase(list, x.schema);
                if (!list.empty()) set_explorer_schemas(x.connection, std::move(list));
            },
            [&](action::ShowAllDatabases& x) { set_explorer_databases(x.connection, {}); },
            [&](action::ShowAllSchemas& x) { set_explorer_schemas(x.connection, {}); },
            [&](action::DebugRoutine& x) { open_debugger(x.connection, x.database, x.schema, x.object); },
            [&](action::Dump& x) { open_dump(x.connection, x.restore, x.database, x.scope ? *x.scope : dump::Scope{}); },
            [&](action::CopyText& x) {
                // Without an ImGui context there is no clipboard to write to, and the call would
                // fail.
                if (ImGui::GetCurrentContext()) ImGui::SetClipboardText(x.text.c_str());
            },
            [&](action::PickTable& x) {
                // Picking replaces the whole selection, and a pick without a table only clears it.
                picks.clear();
                if (x.table) picks.push_back(std::move(x.table));
            },
            [&](action::TogglePick& x) {
                if (!x.table) return;
                // Tables are compared by what they name and not by pointer, so picking the same
                // table from a newly loaded list still unpicks it.
                auto it = std::find_if(picks.begin(), picks.end(),
                                       [&](auto& p) { return p && p->same(*x.table); });
                if (it != picks.end()) picks.erase(it);
                else picks.push_back(std::move(x.table));
            },
            [&](action::EditConnection& x) {
                // The dialog's copy carries the saved password: after the one-time lookup.
                Host* h = ready_host(x.connection, [this, x] { apply(Action{x}); });
                if (!h) return;
                open_conn_dialog(h->config, false);
            },
            [&](action::DuplicateConnection& x) {
                Host* h = find_host(x.connection);
                if (!h) return;
                config::ConnectionConfig c = h->config;
                // Hosts are told apart by id, so the copy needs its own before the dialog can
                // treat it as a new connection.
                c.id = persist::new_uuid();
                c.name = h->config.display_name() + " (copy)";
                open_conn_dialog(std::move(c), true);
            },
            [&](action::OpenTable& x) {
                open_table(std::move(x.connection), std::move(x.database), std::move(x.schema), std::move(x.table));
            },
            [&](action::CountRows& x) {
                // The SQL goes to the tab as a copy first and is then moved into the run, so the
                // tab shows the very text that is executed.
                std::string sql = host_dialect(find_host(x.connection)).count_rows(x.schema, x.table);
                std::size_t i = new_tab(x.connection, x.database, "count " + x.table, sql);
                run_tab_checked(i, std::move(sql), false);
            },
            [&](action::ShowDdl& x) { show_ddl(x.connection, x.database, x.schema, x.object); },
            [&](action::NewTable& x) { open_new_table(x.connection, x.database, x.schema); },
            [&](action::GenerateData& x) { open_mock_data(x.connection, x.database, x.schema, x.object); },
            [&](action::CopyTable& x) { open_copy(x.connection, x.database, x.schema, x.object); },
            [&](action::ImportData& x) { open_import(x.connection, x.database, x.schema, x.object); },
            [&](action::ShowDiagram& x) {
                open_diagram(x.connection, x.database, x.schema, x.scope ? *x.scope : er::Scope{});
            },
            [&](action::ModifyTable& x) { open_modify_table(x.connection, x.database, x.object); },
            [&](action::CompareStructure& x) {
                // A comparison needs both sides; with one of them null the action does nothing.
                if (x.left && x.right) open_compare(*x.left, *x.right);
            },
            [&](action::CompareData& x) {
                if (x.left && x.right) open_data_compare(*x.left, *x.right);
            },
            [&](action::OpenDdlDialog& x) {
                open_ddl_dialog(static_cast<ddl::DdlKind>(x.kind), x.connection, x.database, x.schema, x.object);
            },
            [&](action::NewConsole& x) { new_console_for(std::move(x.connection), std::move(x.database)); },
            [&](action::DropObject& x) {
                if (!x.item) return;
                const ddl::DropItem item = *x.item;
                // The statement is built before the question is asked. An object that can't be
                // dropped this way ends with a status line and no dialog, and the user confirms
                // the very SQL that will run.
                auto sql = item.sql({x.schema, x.object.name, host_dialect(find_host(x.connection))});
                if (!sql) {
                    status = sql.error();
                    return;
                }
                // Changes the wording only: a Mongo table is called a collection, and its contents
                // documents.
                const bool collection = item.is_table() && host_dialect(find_host(x.connection)) == Dialect::Mongo;
                std::string kind = collection ? "Collection" : std::string(item.kind_name());
                std::string question =
                    collection ? "Are you sure you want to delete the collection \u201C" + x.object.name +
                                     "\u201D and all of its documents?"
                    : item.is_table()
                        ? "Are you sure you want to delete the table \u201C" + x.object.name + "\u201D and all of its data?"
                        : "Are you sure you want to delete the " + strutil::ascii_lower(kind) + " \u201C" + item.name() +
                              "\u201D from \u201C" + x.object.name + "\u201D?";
                // The first button is what closing the dialog answers.
                dialogs.show({platform::Level::Warning,
                              "Delete " + kind,
                              question + "\n\n" + *sql + "\n\nThis can't be undone.",
                              {"Cancel", "Delete"},
                              [this, sql = *sql, conn = std::move(x.connection), database = std::move(x.database),
                               schema = std::move(x.schema),
                               object = std::make_shared<db::DbObject>(std::move(x.object))](int answer) mutable {
                                  // The handler owns the names and the SQL, as the action is gone
                                  // by the time a button is pressed. The status line reads the SQL
                                  // before it is moved into run_ddl.
                                  if (answer != 1) return;
                                  status = "Running: " + sql;
                                  run_ddl(std::move(conn), std::move(database), std::move(schema), std::move(object),
                                          std::move(sql));
                              }});
            },
        });
}

// ---- answers ----

void QuilvaneApp::apply_explorer(msg::Connected& c) {
    Host* h = find_host(c.conn_id);
    // Disconnected, deleted or asked again since: the answer is stale.
    if (!h || !h->databases || !awaited(*h->databases, c.request)) return;
    std::string name = h->config.display_name();
    if (!c.result) {
        const db::DbError& e = c.result.error();
        auto& cfg = h->config;
        // True where a typed password can help: file databases, and connections that log in with a
        // password. Snowflake reading its connections file is left out, because its credentials
        // come from that file.
        bool typed = is_file(cfg.driver) ||
                     (cfg.auth == config::AuthSource::Password &&
                      !(cfg.driver == config::Driver::Snowflake &&
                        cfg.snowflake_auth == config::SnowflakeAuth::ConnectionsToml));
        if (e.kind == db::DbErrorKind::Authentication && typed) {
            // One prompt exists at a time, so a newer rejection replaces a prompt open for another
            // connection.
            password_prompt.reset();
            // The server's message is passed on only if a password was tried. With none set, the
            // failure just means that one is needed, and the prompt opens without an error.
            password_prompt.emplace(c.conn_id,
                                    cfg.password.empty() ? std::nullopt
                                                         : std::optional<std::string>(e.message),
                                    cfg.save_password);
            // The prompt says what is wanted (and a rejection, in red): the
            // connection waits for it rather than showing a failure.
            status = "Password required for " + name;
            // Back to "not asked" and collapsed, unlike the Failed state set further down for
            // other errors.
            h->databases.reset();
            expanded.erase(explorer::host_key(c.conn_id));
            return;
        }
        status = "Connection to " + name + " failed";
        h->databases = Failed{e.message};
        return;
    }
    auto& [version, names] = *c.result;
    // Only the progress line is replaced; a message written by something else in the meantime
    // stays.
    if (status.size() > 12 && status.starts_with("Connecting to")) status = "Connected to " + name;
    auto show = explorer::shown(names, h->config.explorer_databases);
    // A connection that shows a single database opens it by itself. If the node was open already,
    // insert reports false and the loop below does the loading, so it is not started here as well.
    if (show.size() == 1 && expanded.insert(explorer::database_key(c.conn_id, show.front())).second)
        load_schemas(c.conn_id, show.front());
    // Nodes that stayed open across a reconnect have lost their cached schemas, so they are read
    // again. This runs over the full list, hidden databases included.
    for (auto& d : names)
        if (expanded.contains(explorer::database_key(c.conn_id, d)) && !schemas.contains({c.conn_id, d}))
            load_schemas(c.conn_id, d);
    // load_schemas may not move the host, but look it up again all the same.
    if ((h = find_host(c.conn_id))) {
        h->server_version = conn_dialog::short_version(version);
        // Last, because the loops above still use the names. It also ends the Loading state, so a
        // second answer with this request number is ignored.
        h->databases = std::move(names);
    }
}

void QuilvaneApp::apply_explorer(msg::SchemasLoaded& s) {
    std::pair key{s.conn_id, s.database};
    if (!awaited(schemas, key, s.request)) return;
    if (s.result) {
        // Schemas left open in the tree get their objects read again unless the cache has an entry
        // for them. This comes before the names are moved into the cache.
        for (auto& name : *s.result)
            if (expanded.contains(explorer::schema_key(s.conn_id, s.database, name)) &&
                !objects.contains({s.conn_id, s.database, name}))
                load_objects(s.conn_id, s.database, name);
        schemas[key] = std::move(*s.result);
    } else {
        schemas[key] = Failed{s.result.error()};
    }
}

// Takes the answer to a whole schema read or to a single group. Both end with a new list in the
// cache, the details of expanded objects read again, and, for a whole read, a pending check for a
// vanished object settled.
void QuilvaneApp::apply_explorer(msg::ObjectsLoaded& o) {
    std::tuple key{o.conn_id, o.database, o.schema};
    std::shared_ptr<db::SchemaObjects> value;
    if (o.group) {
        auto gk = explorer::group_key(o.conn_id, o.database, o.schema, *o.group);
        // During a group refresh the cache entry stays loaded and has no Loading state to compare
        // with, so the request number is kept in its own map. A newer refresh of the same group
        // makes this answer stale.
        auto r = group_requests.find(gk);
        if (r == group_requests.end() || r->second != o.request) return;
        // Both marks are cleared before the checks below, so a failed or unusable answer does not
        // leave the group marked as refreshing.
        group_requests.erase(r);
        refreshing_groups.erase(gk);
        auto it = objects.find(key);
        auto* cached = it == objects.end()
                           ? nullptr
                           : std::get_if<std::shared_ptr<db::SchemaObjects>>(&it->second);
        // A whole reload started since, or the cache was forgotten.
        if (!cached || !*cached) return;
        // A failed group refresh only writes a status line; the old list stays, unlike a failed
        // whole read, which replaces it.
        if (!o.result) {
            status = "Couldn't refresh " + *o.group + ": " + o.result.error();
            return;
        }
        // The merge makes a new list and does not change the cached one, so whoever still holds
        // the old pointer keeps a consistent list.
        value = std::make_shared<db::SchemaObjects>(
            explorer::merge_group(**cached, std::move(**o.result), *o.group));
    } else {
        if (!awaited(objects, key, o.request)) return;
        if (!o.result) {
            objects[key] = Failed{o.result.error()};
            return;
        }
        // A result without a list is stored as an empty one, so the code below can follow the
        // pointer.
        value = *o.result ? *o.result : std::make_shared<db::SchemaObjects>();
    }
    for (auto& g : *value) {
        // After a group refresh only that group is new, so open objects in the other groups are
        // not read again.
        if (o.group && g.label != *o.group) continue;
        for (auto& obj : g.objects)
            if (expanded.contains(explorer::object_key(o.conn_id, o.database, o.schema, obj.id())))
                load_details(o.conn_id, o.database, o.schema, obj);
    }
    // DetailsLoaded leaves a name here when a table came back without columns. Only a whole read
    // can settle it, since a group answer says nothing new about the other groups.
    if (auto gone = gone_check.find(key); gone != gone_check.end() && !o.group) {
        const bool still = std::ranges::any_of(*value, [&](const db::ObjectGroup& g) {
            return std::ranges::any_of(g.objects, [&](const db::DbObject& obj) { return obj.name == gone->second; });
        });
        if (!still) status = "\u201c" + gone->second + "\u201d no longer exists in " + o.schema;
        gone_check.erase(gone);
    }
    // Stored after the loops, which still read the list through this pointer.
    objects[key] = std::move(value);
}

void QuilvaneApp::apply_explorer(msg::DetailsLoaded& d) {
    std::tuple key{d.conn_id, d.database, d.object};
    if (!awaited(details, key, d.request)) return;
    // No columns: the table may have been dropped outside the program. Its
    // schema's list is read again, and says so when the table is gone.
    if (d.result && *d.result && (*d.result)->columns.empty())
        for (const auto& [where, loaded] : objects) {
            // The answer names the object but not its schema, so the loaded lists of that database
            // are searched for its id. Each schema that lists it gets a check, kept by name for
            // the later message.
            const auto& [conn, database, schema] = where;
            const auto* list = std::get_if<std::shared_ptr<db::SchemaObjects>>(&loaded);
            if (conn != d.conn_id || database != d.database || !list || !*list) continue;
            for (const auto& g : **list)
                for (const auto& obj : g.objects)
                    if (obj.id().to_string() == d.object) gone_check[where] = obj.name;
        }
    if (d.result) details[key] = std::move(*d.result);
    else details[key] = Failed{d.result.error()};
    // Runs after the loop over objects, so no load starts while that map is being walked. A schema
    // already being read is skipped, as its answer will settle the check.
    for (const auto& [where, name] : gone_check)
        if (std::get<0>(where) == d.conn_id && std::get<1>(where) == d.database && !objects_reading(where))
            load_objects(std::get<0>(where), std::get<1>(where), std::get<2>(where));
}

// True only while a whole read is under way; a group refresh leaves the entry loaded and is not
// seen here.
bool QuilvaneApp::objects_reading(const std::tuple<std::string, std::string, std::string>& where) const {
    auto it = objects.find(where);
    return it != objects.end() && std::holds_alternative<Loading>(it->second);
}

void QuilvaneApp::apply_explorer(msg::CatalogLoaded& c) {
    std::pair key{c.conn_id, c.database};
    // Erasing the entry, as refresh_local does after a change, makes an answer still under way
    // stale.
    if (!awaited(catalogs, key, c.request)) return;
    if (c.result) catalogs[key] = std::move(*c.result);
    else catalogs[key] = Failed{c.result.error()};
}

void QuilvaneApp::apply_explorer(msg::DatabasesListed& d) {
    // This cache is keyed by the connection alone, and forget_cache does not clear it.
    if (!awaited(all_databases, d.conn_id, d.request)) return;
    if (d.result) all_databases[d.conn_id] = std::move(*d.result);
    else all_databases[d.conn_id] = Failed{d.result.error()};
}

void QuilvaneApp::apply_explorer(msg::PinFinished& p) {
    // The dialog may have been closed since, or opened for another tab; only the one that started
    // this pin may be changed.
    bool dialog_open = pin_dialog && pin_dialog->tab == p.source_tab;
    if (!p.result) {
        // Where the dialog or a message says why, the line goes with the
        // next click or key.
        if (p.from_dialog) {
            status = "Pin failed";
            if (dialog_open) {
                // Copied only while the dialog is there to show the reason; with the dialog
                // closed, the status line stays.
                status_until_input = status;
                pin_dialog->busy = false;
                // If the table name is taken, the message gets a second line saying what to do;
                // other errors are shown as they came.
                pin_dialog->error = p.result.error().find("already exists") != std::string::npos
                                        ? p.result.error() + "\nChoose another name, or replace that table."
                                        : p.result.error();
            }
        } else {
            status = "Couldn't refresh " + p.table;
            status_until_input = status;
            dialogs.show({platform::Level::Error, status,
                          p.result.error() + "\n\nThe table was left as it was.", {"OK"}, {}});
        }
        return;
    }
    if (p.from_dialog && dialog_open) pin_dialog.reset();
    // Local is opened down to "main" so the new table can be seen. For another connection the
    // object list is read again and the catalog dropped, without changing what is expanded.
    if (p.conn_id == "local") {
        refresh_local(std::nullopt);
    } else {
        load_objects(p.conn_id, p.database, "main");
        catalogs.erase({p.conn_id, p.database});
    }
    // Written last, so it replaces a line the reload may have set.
    status = std::move(*p.result);
}

void QuilvaneApp::apply_explorer(msg::PinSourceRead& r) {
    // The ways a refresh can fail here share this: a status line that goes with the next input,
    // and a dialog with the reason.
    auto fail = [&](const std::string& text) {
        status = "Couldn't refresh " + r.table;
        status_until_input = status;
        dialogs.show({platform::Level::Error, status, text, {"OK"}, {}});
    };
    if (!r.result) return fail(r.result.error());
    const db::duckdb::PinSource& src = **r.result;
    // The table remembers the id of the connection its query ran on, and that connection may have
    // been deleted since.
    Host* source = find_host(src.conn_id);
    if (!source)
        return fail("The connection it was pinned from no longer exists. Run the query on another "
                    "connection and pin the result under the same name instead.");
    // The stored query is checked for the driver it will run on before the user is asked anything.
    if (auto ok = local::check_refreshable(src.sql, source->config.driver); !ok)
        return fail(ok.error());
    Host* target = find_host(r.conn_id);
    if (!target) return;
    // Nothing runs before the user has seen the query and where it writes.
    PinRefreshPrompt p;
    // The prompt carries everything the refresh needs, both where the query runs and where the
    // result goes, because the answer comes in a later frame through answer_pin_refresh.
    p.table = r.table;
    p.conn_id = r.conn_id;
    p.database = r.database;
    p.source_conn = src.conn_id;
    p.source_database = src.database;
    p.sql = src.sql;
    p.source_label = explorer::target_label(hosts, src.conn_id, src.database);
    p.target_label = explorer::target_label(hosts, r.conn_id, r.database);
    // Replacing the table is a schema change: on production the
    // guard's rule applies (a file database types its name).
    if (target->config.environment == config::Environment::Production) {
        // On a server, refreshing into the production database "sales" expects "sales" to be
        // typed. A file database, or a blank database name, expects the connection's display name
        // instead. Outside production, expected is not set.
        bool by_name = is_file(target->config.driver) || strutil::trim(r.database).empty();
        p.expected = by_name ? target->config.display_name() : r.database;
    }
    pin_refresh = std::move(p);
}

void QuilvaneApp::apply_explorer(msg::LocalFilesAdded& f) {
    if (!f.result) {
        status = "Couldn't add the files to Local";
        dialogs.show({platform::Level::Error, "Couldn't add the files", f.result.error(), {"OK"}, {}});
        return;
    }
    // The group "views" is opened because added files appear in Local as views.
    refresh_local(std::string("views"));
    // A single file is named in the message, several are only counted. Set after the refresh, so
    // this line is the one that stays.
    status = f.result->size() == 1 ? "Added " + f.result->front() + " to Local"
                                   : "Added " + std::to_string(f.result->size()) + " views to Local";
}

}  // namespace app
