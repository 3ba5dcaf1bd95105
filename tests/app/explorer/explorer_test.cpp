// The explorer's model driven the way the frame drives it: actions applied,
// frames run until the answers are in, against the real PostgreSQL peer,
// SQLite files and the Local DuckDB database.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/action.h"
#include "app/app.h"
#include "app/explorer.h"
#include "app/explorer_refs.h"
#include "ddl.h"
#include "app/start_app.h"
#include "file_panel.h"
#include "conn_dialog.h"
#include "db/catalog.h"
#include "db/duckdb.h"
#include "db/keychain.h"
#include "db/pool.h"
#include "db/run.h"
#include "rt/asio.h"
#include "rt/runtime.h"
#include "menu.h"
#include "settings.h"
#include "support/app_harness.h"
#include "support/records.h"
#include "support/wait.h"

namespace {

using app::Action;
using app_test::Env;
using app_test::pump;
namespace act = app::action;
namespace ex = app::explorer;

// The id passed in is the one tree keys and caches use: "pg" gives node keys that start with
// "h:pg".
config::ConnectionConfig pg_record(std::string id) {
    return peers::record(peers::get("postgres"), config::Driver::Postgres, std::move(id));
}

// Runs SQL on the peer through a pooled session of its own scope.
db::QueryOutcome run_sql(app::QuilvaneApp& a, const config::ConnectionConfig& c, const std::string& sql,
                         const std::string& scope = "test") {
    // The coroutine takes its inputs by value, so its frame owns them for as long as it is
    // suspended.
    auto task = [](db::Pool pool, config::ConnectionConfig c, std::string sql,
                   std::string scope) -> asio::awaitable<std::expected<db::QueryOutcome, db::DbError>> {
        // The name is copied out first because the record is moved into the same call that needs
        // it, and the order in which arguments are evaluated is not fixed.
        std::string database = c.database;
        auto s = co_await pool.get(std::move(c), database, std::move(scope));
        if (!s) co_return std::unexpected(s.error());
        co_return co_await db::run_query(*s, std::move(sql), 1000);
    };
    // The result has two layers: the outer one fails when the task gave no answer at all, the
    // inner one when the database refused.
    auto r = rt::block_on(a.runtime(), task(*a.pool_, c, sql, scope));
    EXPECT_TRUE(r && *r) << (r ? (*r ? "" : r->error().message) : r.error());
    // A failure is recorded by the check above but doesn't end the test; the caller gets an empty
    // outcome and has to test its result before reading cells.
    return r && *r ? std::move(**r) : db::QueryOutcome{};
}

template <class T>
bool is_loaded(const app::Loadable<T>& l) {
    // An entry can also hold Loading or Failed, so an entry that merely exists in a cache is not
    // yet loaded.
    return std::holds_alternative<T>(l);
}

// Builds a group whose objects have nothing but a schema and a name, which is enough for the merge
// tests because they compare labels and counts.
db::ObjectGroup group(std::string label, std::vector<std::string> names) {
    db::ObjectGroup g{std::move(label), {}};
    for (auto& n : names) g.objects.push_back(db::DbObject{.schema = "s", .name = n});
    return g;
}

// Shortens each group to label and object count, such as "views:2", so one comparison covers both
// the order of the groups and which of them were replaced.
std::vector<std::string> labels(const db::SchemaObjects& s) {
    std::vector<std::string> out;
    for (auto& g : s) out.push_back(g.label + ":" + std::to_string(g.objects.size()));
    return out;
}

TEST(ExplorerModel, MergeGroupReplacesRemovesOrInsertsOnlyTheNamedGroup) {
    db::SchemaObjects cached = {group("tables", {"a"}), group("views", {"v"}), group("functions", {"f"})};
    struct Case {
        const char* name;
        db::SchemaObjects fresh;
        std::string label;
        std::vector<std::string> want;
    };
    // The fresh lists differ from the cached one in more than the named group. In the first case
    // fresh "tables" has three objects and the order is reversed, yet the result keeps tables:1
    // and the cached order. In the third, "sequences" follows "tables" in the fresh list and so
    // lands right after it, ahead of the cached views.
    std::vector<Case> cases = {
        {"replaced in place, others untouched",
         {group("functions", {}), group("views", {"v1", "v2"}), group("tables", {"a", "b", "c"})},
         "views",
         {"tables:1", "views:2", "functions:1"}},
        {"gone from the answer: removed", {group("tables", {"a"})}, "views", {"tables:1", "functions:1"}},
        {"new: after the groups before it in the fresh order",
         {group("tables", {"a"}), group("sequences", {"q"}), group("functions", {"f"})},
         "sequences",
         {"tables:1", "sequences:1", "views:1", "functions:1"}},
        {"neither cached nor fresh: unchanged", {group("tables", {"a"})}, "types", {"tables:1", "views:1", "functions:1"}},
    };
    for (auto& c : cases) EXPECT_EQ(labels(ex::merge_group(cached, c.fresh, c.label)), c.want) << c.name;
}

TEST(ExplorerModel, ShortVersionAndKeys) {
    struct Case {
        std::string in, want;
    };
    // The usual result is two words with runs of blanks collapsed. A leading "SQL Server" keeps
    // its year as a third word, while "Microsoft SQL Server 2019" is cut after two, and the text
    // ending in "(ODBC)" comes back whole.
    for (auto& c : std::vector<Case>{
             {"PostgreSQL 16.2 on x86_64-pc-linux-gnu, compiled by gcc", "PostgreSQL 16.2"},
             {"SQL Server 2022 16.0.1000.6 RTM", "SQL Server 2022"},
             {"Microsoft SQL Server 2019", "Microsoft SQL"},
             {"  MariaDB \t 10.11.6 ", "MariaDB 10.11.6"},
             {"SQLite", "SQLite"},
             {"", ""},
             {"PostgreSQL 15 via driver (ODBC)", "PostgreSQL 15 via driver (ODBC)"},
         })
        EXPECT_EQ(conn_dialog::short_version(c.in), c.want) << c.in;
    // Names with slashes and colons are concatenated as they are.
    EXPECT_EQ(ex::group_key("c1", "a/b", "s:1", "views"), "h:c1/d:a/b/s:s:1/g:views");
    // An object key ends with the object's own id: schema and name, then kind, then number, as in
    // "s.t:Table#7".
    EXPECT_EQ(ex::object_key("c1", "d", "s", db::ObjId{"s", "t", 7, db::ObjKind::Table}), "h:c1/d:d/s:s/o:s.t:Table#7");
}

TEST(ExplorerActions, TreeStateConnectionListAndShownDatabases) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    for (auto id : {"a", "b", "c"}) {
        config::ConnectionConfig c = config::ConnectionConfig::make_default();
        c.id = id;
        c.name = id;
        a.hosts.push_back(app::Host{c});
    }
    // Writes the list as one string with L for Local, so the starting order is "Labc".
    auto order = [&] {
        std::string s;
        for (auto& h : a.hosts) s += h.config.id == "local" ? "L" : h.config.id;
        return s;
    };
    // Opening and closing the same node cancel out, leaving no trace in the set.
    a.apply(Action{act::ToggleNode{"h:a"}});
    a.apply(Action{act::ToggleNode{"h:a"}});
    EXPECT_TRUE(a.expanded.empty());

    // Slots are insertion points before the move.
    a.apply(Action{act::MoveConnection{"a", 1}});  // its own slot
    // Connection "a" sits at index 1, so the insertion points before and after it, 1 and 2, both
    // leave it where it is.
    a.apply(Action{act::MoveConnection{"a", 2}});  // the next one
    EXPECT_EQ(order(), "Labc");
    // A move that changes nothing doesn't write the connections file; the real moves below do.
    EXPECT_FALSE(std::filesystem::exists(env.dir / "connections.json"));
    // With four entries slot 4 is the end of the list, counted before Local is taken out: "Labc"
    // becomes "abcL".
    a.apply(Action{act::MoveConnection{"local", 4}});
    EXPECT_EQ(order(), "abcL");
    a.apply(Action{act::MoveConnection{"c", 0}});
    EXPECT_EQ(order(), "cabL");
    EXPECT_TRUE(std::filesystem::exists(env.dir / "connections.json"));

    // Hiding: from all loaded names; the last shown one stays.
    app::Host* b = a.find_host("b");
    // Sets the loaded names by hand, as if the server had answered, so no connection is needed.
    b->databases = std::vector<std::string>{"x", "y", "z"};
    // An empty list of shown databases means all are shown. Hiding y therefore has to write out
    // the remaining names, x and z.
    a.apply(Action{act::HideDatabase{"b", "y"}});
    EXPECT_EQ(b->config.explorer_databases, (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(a.status, "Showing 2 of 3 databases of b");
    a.apply(Action{act::HideDatabase{"b", "x"}});
    // By now z is the only one shown, so the request is ignored. Removing it would empty the list,
    // and an empty list means all databases.
    a.apply(Action{act::HideDatabase{"b", "z"}});
    EXPECT_EQ(b->config.explorer_databases, (std::vector<std::string>{"z"}));

    // The chooser keeps names the server did not list this time.
    b->config.explorer_databases = {"x", "gone"};
    a.apply(Action{act::ChooseDatabases{"b"}});
    ASSERT_TRUE(a.db_chooser);
    EXPECT_EQ(a.db_chooser->entries,
              (std::vector<std::pair<std::string, bool>>{{"x", true}, {"y", false}, {"z", false}}));
    a.db_chooser->entries[2].second = true;
    // The chooser stores the ticked names in the order they were loaded and then appends the kept
    // name it couldn't list, giving x, z, gone.
    a.chooser_done();
    EXPECT_FALSE(a.db_chooser);
    EXPECT_EQ(b->config.explorer_databases, (std::vector<std::string>{"x", "z", "gone"}));
    a.apply(Action{act::ShowAllDatabases{"b"}});
    EXPECT_TRUE(b->config.explorer_databases.empty());
    EXPECT_EQ(a.status, "Showing all databases of b");

    // Disconnect closes the host and everything below it, not a host
    // whose id merely starts the same way.
    a.expanded = {"h:b", "h:b/d:x", "h:b/d:x/s:public", "h:bb", "h:a"};
    // Schemas cached for the host must go together with its open nodes, or a later connect would
    // start with old entries.
    a.schemas[{"b", "x"}] = std::vector<std::string>{"public"};
    a.apply(Action{act::Disconnect{"b"}});
    EXPECT_EQ(a.expanded, (std::set<std::string>{"h:a", "h:bb"}));
    EXPECT_FALSE(b->databases);
    EXPECT_TRUE(a.schemas.empty());
    EXPECT_EQ(a.status, "Disconnected");

    // Local is never deleted; another connection only after "Delete".
    a.apply(Action{act::DeleteConnection{"local"}});
    EXPECT_TRUE(a.dialogs.empty());
    a.apply(Action{act::DeleteConnection{"a"}});
    ASSERT_EQ(a.dialogs.size(), 1u);
    EXPECT_EQ(a.dialogs.front()->text,
              "Are you sure you want to delete the connection \u201Ca\u201D?\n\nThe saved settings and password are "
              "removed. Databases on the server are not affected.");
    // Buttons are answered by index: 0 is Cancel and 1 is Delete.
    a.dialogs.answer(0);  // Cancel, also what closing the dialog answers
    EXPECT_TRUE(a.find_host("a"));
    // A chooser open on it closes with it.
    a.find_host("a")->databases = std::vector<std::string>{"x"};
    a.apply(Action{act::ChooseDatabases{"a"}});
    ASSERT_TRUE(a.db_chooser);
    a.apply(Action{act::DeleteConnection{"a"}});
    a.dialogs.answer(1);
    EXPECT_FALSE(a.find_host("a"));
    EXPECT_EQ(order(), "cbL");
    // The check on the chooser comes after a frame, which gives it the chance to notice that its
    // connection is gone.
    ui.frame([&] { a.ui(); });
    EXPECT_FALSE(a.db_chooser);
}

TEST(ExplorerModel, ChooserFilterAndAllOrNoneTouchOnlyMatchingEntries) {
    // The filter is trimmed and compared without regard to case, so "  SA " matches "sales" and
    // "SAMPLE" but not "orders".
    app::DbChooser c{"x", {{"sales", true}, {"SAMPLE", true}, {"orders", true}}, "  SA ", std::nullopt};
    EXPECT_TRUE(c.matches("sales"));
    EXPECT_TRUE(c.matches("SAMPLE"));
    EXPECT_FALSE(c.matches("orders"));
    c.check_matching(false);
    // Clearing the matching entries leaves just "orders" ticked, although the filter hides it.
    EXPECT_EQ(c.checked(), 1u);
    EXPECT_TRUE(c.entries[2].second);
    // An empty filter matches all entries, so ticking the matching ones now reaches all three.
    c.filter.clear();
    c.check_matching(true);
    EXPECT_EQ(c.checked(), 3u);
}

TEST(ExplorerActions, SaveFailureIsSaidAndTheListStaysInMemory) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    std::filesystem::create_directories(env.dir / "blocked");
    // The variable now names an existing directory, so saving the list as a file there fails. It
    // is set after the application was built, which means the path is looked up at the time of
    // saving.
    setenv("QUILVANE_CONFIG", (env.dir / "blocked").c_str(), 1);
    a.open_file_database(config::Driver::DuckDb, (env.dir / "x.duckdb").string());
    EXPECT_EQ(a.hosts.size(), 2u);
    EXPECT_TRUE(a.status.starts_with("Connecting to x.duckdb")) << a.status;
    a.apply(Action{act::ShowAllDatabases{a.hosts.back().config.id}});
    EXPECT_EQ(a.status, "Showing all databases of x.duckdb");  // the failure text was replaced
    // Called directly, with no later step writing the status line, so the failure text stays
    // visible here.
    a.save_hosts();
    EXPECT_TRUE(a.status.starts_with("Could not save connections: ")) << a.status;
    EXPECT_EQ(a.hosts.size(), 2u);
}

// An application whose keychain is an in-memory one.
class ExplorerPasswords : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the application goes first and
    // the keychain it points to outlives it.
    Env env;
    ui_test::Headless ui;
    db::keychain::Keychain kc{db::keychain::MemoryStore{}};
    app::QuilvaneApp a{std::make_shared<app::Context>()};
    // The application gets a plain pointer to the keychain, which the fixture owns.
    void SetUp() override { a.keychain = &kc; }
};

TEST_F(ExplorerPasswords, SshSecretLoadsWhateverThePasswordSource) {
    config::ConnectionConfig c = config::ConnectionConfig::make_default();
    c.id = "t1";
    // With this source the database password comes from a file, so the "db-secret" stored below
    // must not end up in the record. The tunnel's secret is a separate keychain entry and is still
    // needed.
    c.auth = config::AuthSource::PgPass;
    c.ssh.enabled = true;
    ASSERT_TRUE(kc.write(db::keychain::service_name, db::keychain::ssh_account(c), "tunnel-secret"));
    ASSERT_TRUE(kc.write(db::keychain::service_name, "t1", "db-secret"));
    a.hosts.push_back(app::Host{c});
    app::Host& h = a.hosts.back();
    // False means the secrets are not there yet and the caller has to wait; password_looked_up
    // turns true when the background read is done.
    EXPECT_FALSE(a.ensure_password(h, {}));  // read in the background
    ASSERT_TRUE(pump(a, ui, [&] { return h.password_looked_up; }));
    EXPECT_EQ(h.config.ssh.secret, "tunnel-secret");
    EXPECT_TRUE(h.config.password.empty());  // .pgpass gives that one
    // Once per run: a later change of the keychain is not read again.
    ASSERT_TRUE(kc.write(db::keychain::service_name, db::keychain::ssh_account(c), "changed"));
    h.config.ssh.secret.clear();
    // The answer is now true at once. The secret was cleared by hand and stays empty, which shows
    // that no second read took place.
    EXPECT_TRUE(a.ensure_password(h, {}));
    EXPECT_TRUE(h.config.ssh.secret.empty());
}

// An application with its own files and the PostgreSQL peer's record.
class ExplorerPostgres : public ::testing::Test {
protected:
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a{std::make_shared<app::Context>()};
    config::ConnectionConfig c = pg_record("pg");
    // The application gets a copy of the record, so a test changes c before this call. Later
    // changes made to the application's host don't reach c, and run_sql keeps working with the
    // original.
    void add_host() { a.hosts.push_back(app::Host{c}); }
};

TEST_F(ExplorerPostgres, ConnectingFillsTheCachesLevelByLevel) {
    c.name = "Peer";
    // The schema is dropped first because the peer outlives a test, and objects left by an earlier
    // run would change the counts below.
    run_sql(a, c,
            "DROP SCHEMA IF EXISTS explorer_t CASCADE; CREATE SCHEMA explorer_t; "
            "CREATE TABLE explorer_t.items (id int PRIMARY KEY, label text NOT NULL); "
            "CREATE VIEW explorer_t.v AS SELECT 1 AS one");
    c.explorer_databases = {c.database};  // one shown database opens by itself
    add_host();

    // This one action leads through several answers: the host connects, its databases arrive, and
    // the single shown database opens and loads its schemas.
    a.apply(Action{act::Connect{"pg"}});
    EXPECT_EQ(a.status, "Connecting to Peer\u2026");
    ASSERT_TRUE(pump(a, ui, [&] { return a.schemas.contains({"pg", c.database}) &&
                                         is_loaded(a.schemas.at({"pg", c.database})); }));
    app::Host& h = *a.find_host("pg");
    EXPECT_EQ(a.status, "Connected to Peer");
    ASSERT_TRUE(h.server_version);
    EXPECT_TRUE(h.server_version->starts_with("PostgreSQL 15")) << *h.server_version;
    EXPECT_TRUE(a.expanded.contains("h:pg/d:" + c.database));
    auto& names = std::get<std::vector<std::string>>(a.schemas.at({"pg", c.database}));
    EXPECT_NE(std::find(names.begin(), names.end(), "explorer_t"), names.end());

    // Opening the schema loads its groups; an open object gets its details.
    std::string skey = ex::schema_key("pg", c.database, "explorer_t");
    // Opening a node and loading its content are two actions. The open state matters later, when
    // the refresh and the reconnect reload whatever is open.
    a.apply(Action{act::ToggleNode{skey}});
    a.apply(Action{act::LoadObjects{"pg", c.database, "explorer_t"}});
    std::tuple okey{std::string("pg"), c.database, std::string("explorer_t")};
    // at() throws for a missing key, so this wait relies on the load action having stored an entry
    // for the schema right away.
    ASSERT_TRUE(pump(a, ui, [&] { return is_loaded(a.objects.at(okey)); }));
    // A copy of the groups, not a reference, since a refresh may replace the cached list.
    auto groups = *std::get<std::shared_ptr<db::SchemaObjects>>(a.objects.at(okey));
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups.front().label, "tables");
    db::DbObject items = groups.front().objects.at(0);
    a.apply(Action{act::ToggleNode{ex::object_key("pg", c.database, "explorer_t", items.id())}});
    a.apply(Action{act::LoadDetails{"pg", c.database, "explorer_t", items}});
    // Details are keyed by connection, database and the object's full id, so two tables of the
    // same name in different schemas don't share an entry.
    std::tuple dkey{std::string("pg"), c.database, items.id().to_string()};
    ASSERT_TRUE(pump(a, ui, [&] { return is_loaded(a.details.at(dkey)); }));
    auto& d = *std::get<std::shared_ptr<db::RelationDetails>>(a.details.at(dkey));
    ASSERT_EQ(d.columns.size(), 2u);
    EXPECT_TRUE(d.columns[0].primary_key);

    // Finds the table by its id string alone, without naming a connection, and the result's third
    // part is the schema it was found in.
    auto found = a.find_loaded_table(items.id().to_string());
    ASSERT_TRUE(found);
    EXPECT_EQ(std::get<2>(*found), "explorer_t");
    EXPECT_FALSE(a.find_loaded_table("explorer_t.v:View#0"));  // views are not tables

    a.ensure_catalog("pg", c.database);
    ASSERT_TRUE(pump(a, ui, [&] { return is_loaded(a.catalogs.at({"pg", c.database})); }));

    // A single-group refresh merges into the cached groups and reloads
    // the open objects below it.
    run_sql(a, c, "CREATE VIEW explorer_t.w AS SELECT 2 AS two");
    a.apply(Action{act::LoadGroup{"pg", c.database, "explorer_t", "views"}});
    // The group's key stays in this set while its refresh is under way, so an empty set is the
    // sign that the answer has been merged.
    EXPECT_TRUE(a.refreshing_groups.contains(ex::group_key("pg", c.database, "explorer_t", "views")));
    ASSERT_TRUE(pump(a, ui, [&] { return a.refreshing_groups.empty(); }));
    groups = *std::get<std::shared_ptr<db::SchemaObjects>>(a.objects.at(okey));
    auto views = std::find_if(groups.begin(), groups.end(), [](auto& g) { return g.label == "views"; });
    ASSERT_NE(views, groups.end());
    // The count covers the view "v" from the start and "w", which was made after the first load.
    EXPECT_EQ(views->objects.size(), 2u);

    // Reconnecting forgets the levels and loads the open ones again.
    a.apply(Action{act::Connect{"pg"}});
    // The old entries go as soon as the action is applied, before any answer. The wait below needs
    // contains() for that reason: the key is missing until the schema is loaded again.
    EXPECT_FALSE(a.objects.contains(okey));
    ASSERT_TRUE(pump(a, ui, [&] { return a.objects.contains(okey) && is_loaded(a.objects.at(okey)) &&
                                         a.details.contains(dkey) && is_loaded(a.details.at(dkey)); }));
}

// Refresh on a table dropped outside the program: the schema's list is read
// again, the table leaves the tree, and the status line says it is gone.
TEST_F(ExplorerPostgres, RefreshOfATableDroppedOutsideSaysItIsGone) {
    run_sql(a, c,
            "DROP SCHEMA IF EXISTS explorer_gone CASCADE; CREATE SCHEMA explorer_gone; "
            "CREATE TABLE explorer_gone.kept (id int); CREATE TABLE explorer_gone.dropped (id int)");
    add_host();
    a.apply(Action{act::LoadObjects{"pg", c.database, "explorer_gone"}});
    std::tuple okey{std::string("pg"), c.database, std::string("explorer_gone")};
    ASSERT_TRUE(pump(a, ui, [&] { return a.objects.contains(okey) && is_loaded(a.objects.at(okey)); }));
    // Collects object names from all groups of the schema, and gives an empty list while the entry
    // is still loading.
    auto tables = [&] {
        std::vector<std::string> out;
        if (auto* l = std::get_if<std::shared_ptr<db::SchemaObjects>>(&a.objects.at(okey)))
            for (const auto& g : **l)
                for (const auto& o : g.objects) out.push_back(o.name);
        // Sorted so that the comparison doesn't depend on the order in which the server lists the
        // tables.
        std::ranges::sort(out);
        return out;
    };
    ASSERT_EQ(tables(), (std::vector<std::string>{"dropped", "kept"}));
    // The object is copied from the cache before the table is dropped, because the refresh needs
    // the id of something the server no longer has.
    db::DbObject dropped;
    for (const auto& g : *std::get<std::shared_ptr<db::SchemaObjects>>(a.objects.at(okey)))
        for (const auto& o : g.objects)
            if (o.name == "dropped") dropped = o;
    run_sql(a, c, "DROP TABLE explorer_gone.dropped");
    a.apply(Action{act::LoadDetails{"pg", c.database, "explorer_gone", dropped}});
    // Waiting for a loaded entry alone could pass at once on the old list, so the wait also asks
    // for the shorter one.
    ASSERT_TRUE(pump(a, ui, [&] { return is_loaded(a.objects.at(okey)) && tables().size() == 1; }));
    EXPECT_EQ(tables(), std::vector<std::string>{"kept"});
    EXPECT_EQ(a.status, "\u201cdropped\u201d no longer exists in explorer_gone");
}

TEST_F(ExplorerPostgres, FailedSignInAsksForThePasswordWithTheServersMessageOnlyAfterATry) {
    // The right password is kept aside before the record is spoiled, because the prompt further
    // down has to be given one that works.
    const std::string right = c.password;
    c.name = "Peer";
    c.password = "wrong";
    add_host();
    // Marks the keychain as already consulted, so the connection is tried with "wrong" as it
    // stands.
    a.hosts.back().password_looked_up = true;
    a.apply(Action{act::Connect{"pg"}});
    ASSERT_TRUE(pump(a, ui, [&] { return a.password_prompt.has_value(); }));
    // While the prompt waits no failure shows: the tree row is as before
    // the click, and the rejection is the prompt's red line.
    EXPECT_EQ(a.status, "Password required for Peer");
    EXPECT_FALSE(a.find_host("pg")->databases);
    EXPECT_FALSE(a.expanded.contains(app::explorer::host_key("pg")));
    // An error in the prompt means a password was tried and refused; a prompt that opens before
    // any try has none.
    ASSERT_TRUE(a.password_prompt->error);
    EXPECT_NE(a.password_prompt->error->find("password"), std::string::npos) << *a.password_prompt->error;
    // Cancelling also restores the status line, which would otherwise go on asking for a password.
    a.answer_password({.cancel = true});
    EXPECT_FALSE(a.password_prompt);
    EXPECT_EQ(a.status, "Ready");

    // The refused password is forgotten with the prompt: the next click
    // asks again with no error, as nothing was tried yet; a password from
    // .pgpass is never asked for.
    EXPECT_TRUE(a.find_host("pg")->config.password.empty());
    a.apply(Action{act::Connect{"pg"}});
    ASSERT_TRUE(pump(a, ui, [&] { return a.password_prompt.has_value(); }));
    EXPECT_FALSE(a.password_prompt->error);
    // Connect in the prompt takes the typed password, saves the record
    // (never the password itself) and connects.
    a.password_prompt->password = right;
    a.password_prompt->save = false;
    a.answer_password({.connect = true});
    EXPECT_FALSE(a.password_prompt);
    // The entry may hold Loading or Failed before the names arrive, so its presence alone doesn't
    // prove that the connection worked.
    ASSERT_TRUE(pump(a, ui, [&] {
        auto& d = a.find_host("pg")->databases;
        return d && std::holds_alternative<std::vector<std::string>>(*d);
    }));
    // Looks in the saved file itself: the record is there under its name, but the typed password
    // isn't.
    EXPECT_EQ(env.read("connections.json").find(right), std::string::npos);
    EXPECT_NE(env.read("connections.json").find("Peer"), std::string::npos);
    a.apply(Action{act::Disconnect{"pg"}});
    a.find_host("pg")->config.password.clear();
    a.find_host("pg")->config.auth = config::AuthSource::PgPass;
    // Names a password file that doesn't exist, so signing in has to fail. That failure stays on
    // the host as Failed and no prompt opens.
    a.find_host("pg")->config.pgpass_file = (env.dir / "none").string();
    a.apply(Action{act::Connect{"pg"}});
    ASSERT_TRUE(pump(a, ui, [&] { return std::holds_alternative<app::Failed>(*a.find_host("pg")->databases); }));
    EXPECT_FALSE(a.password_prompt);
}

TEST_F(ExplorerPostgres, LateAnswersOfAnOlderRequestAreDropped) {
    add_host();

    // Disconnected while connecting: the answer opens nothing again.
    a.apply(Action{act::Connect{"pg"}});
    // Comes straight after the connect with no frame between them, so no answer to the connect can
    // have been taken in yet.
    a.apply(Action{act::Disconnect{"pg"}});
    a.load_schemas("pg", c.database);  // a later request, whose answer must arrive
    ASSERT_TRUE(pump(a, ui, [&] { return is_loaded(a.schemas.at({"pg", c.database})); }));
    // Gives the answer of the abandoned connect five more frames to turn up before the host is
    // checked.
    ui.frames(5, [&] { a.ui(); });
    EXPECT_FALSE(a.find_host("pg")->databases);
    EXPECT_EQ(a.status, "Disconnected");

    // Two requests for one key: only the newer one's answer is stored.
    a.load_schemas("pg", c.database);
    // The entry remembers the number of the request it waits for. An answer is stored when its
    // number matches, so first - 1 stands for an older request.
    std::uint64_t first = std::get<app::Loading>(a.schemas.at({"pg", c.database})).request;
    a.sender().send(app::msg::SchemasLoaded{"pg", c.database, std::unexpected(std::string("old")), first - 1});
    // The real answer may come first or after; the stale failure never shows.
    ui.frame([&] { a.ui(); });
    // The entry may be loading or loaded at this point, depending on how quickly the server
    // replied, so only the stale failure is ruled out.
    EXPECT_FALSE(std::holds_alternative<app::Failed>(a.schemas.at({"pg", c.database})));
    ASSERT_TRUE(pump(a, ui, [&] { return is_loaded(a.schemas.at({"pg", c.database})); }));
    ui.frames(3, [&] { a.ui(); });
    EXPECT_TRUE(is_loaded(a.schemas.at({"pg", c.database})));
}

TEST_F(ExplorerPostgres, RefreshLeavesARunningConsoleQueryRunning) {
    add_host();
    a.apply(Action{act::Connect{"pg"}});
    ASSERT_TRUE(pump(a, ui, [&] { return is_loaded(*a.find_host("pg")->databases); }));

    // A console's session, busy with a statement.
    auto get = [](db::Pool pool, config::ConnectionConfig c) -> asio::awaitable<db::SessionHandle> {
        std::string database = c.database;
        // The scope picks the session: asking again with "query:1" returns the same one, which the
        // last check of this test builds on.
        auto s = co_await pool.get(std::move(c), database, "query:1");
        co_return s ? *s : nullptr;
    };
    auto console = rt::block_on(a.runtime(), get(*a.pool_, c));
    ASSERT_TRUE(console && *console);
    // Its statement waits on a lock this test holds, so it is still running
    // through the refresh however slow the machine is.
    const std::string key = std::to_string(980000000 + ::getpid());
    // A session-level advisory lock belongs to the session that took it, so the unlock has to use
    // the "holder" scope again. The process id in the key keeps test runs side by side from
    // blocking each other.
    run_sql(a, c, "SELECT pg_advisory_lock(" + key + ")", "holder");
    auto run = [](db::SessionHandle s, std::string sql) -> asio::awaitable<std::expected<db::QueryOutcome, db::DbError>> {
        co_return co_await db::run_query(std::move(s), std::move(sql), 100);
    };
    // Started without waiting for it, since the statement can't finish until the lock is released
    // further down.
    auto running = rt::spawn_future(a.runtime(), run(*console, "SELECT pg_advisory_xact_lock(" + key + "), 42"));
    auto waiting = [&] {
        // Counts requests for this key that are still waiting. A count of 1 proves that the
        // console's statement has reached the server and is blocked.
        auto o = run_sql(a, c, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND objid = " + key,
                         "holder");
        return o.result && o.result->rows.cell(0, 0).value_or("") == "1";
    };
    // Without this wait the refresh could run before the statement had started, and the test would
    // prove nothing.
    ASSERT_TRUE(test_wait::within_a_minute(waiting));

    a.execute(menu::Command::RefreshExplorer);
    EXPECT_TRUE(std::holds_alternative<app::Loading>(*a.find_host("pg")->databases));
    ASSERT_TRUE(pump(a, ui, [&] { return is_loaded(*a.find_host("pg")->databases); }));
    // A wait of zero seconds just asks for the state: timeout means the query is still running
    // after the refresh has finished.
    EXPECT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    run_sql(a, c, "SELECT pg_advisory_unlock(" + key + ")", "holder");
    auto r = running.get();
    ASSERT_TRUE(r);
    ASSERT_TRUE(*r) << r->error().message;
    ASSERT_TRUE((*r)->result);
    EXPECT_EQ((*r)->result->rows.size(), 1u);
    // The console keeps its session (its transaction, temporary tables, settings).
    auto again = rt::block_on(a.runtime(), get(*a.pool_, c));
    // The pool returns the same handle for the console's scope, so the refresh didn't replace its
    // session.
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *console);
}

TEST_F(ExplorerPostgres, TimeZoneSettingReachesPooledSessions) {
    auto show = [&](const char* scope) {
        auto o = run_sql(a, c, "SHOW TIME ZONE", scope);
        return o.result ? std::string(o.result->rows.cell(0, 0).value_or("")) : std::string();
    };
    std::string server = show("query:1");
    // Picks a zone that differs from the server's own, or the switch could do nothing and still
    // pass.
    std::string zone = server == "Asia/Tokyo" ? "America/Lima" : "Asia/Tokyo";
    // TZ gives the process its local zone and has to be set before the switch is applied.
    setenv("TZ", zone.c_str(), 1);

    a.settings->data.local_timestamps = true;
    a.apply_time_zone();
    EXPECT_EQ(a.status, "Timestamps will be shown in local time (re-run queries to refresh)");
    // The session "query:1" was already open, so the new zone reaches it some time after the call,
    // hence the wait. The check is not a fatal one: ending the test here would skip the unsetenv
    // and leave the zone set for later tests.
    EXPECT_TRUE(pump(a, ui, [&] { return show("query:1") == zone; }));
    // A session opened later sets the zone itself.
    EXPECT_EQ(show("query:2"), zone);

    // A marker text: if the second call did anything, it would replace this line.
    a.status = "unchanged";
    a.apply_time_zone();  // no change of the switch: nothing happens
    EXPECT_EQ(a.status, "unchanged");

    a.settings->data.local_timestamps = false;
    a.apply_time_zone();
    EXPECT_EQ(a.status, "Timestamps will be shown in the server's time zone (re-run queries to refresh)");
    EXPECT_TRUE(pump(a, ui, [&] { return show("query:1") == server; }));
    unsetenv("TZ");
}

// ---- database files and Local ----

std::filesystem::path sqlite_file(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Creating a table makes SQLite write the database to disk; opening alone doesn't put a
    // database header in the file.
    sqlite3_exec(db, "CREATE TABLE t(x int)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

TEST(ExplorerFiles, DroppedDatabaseOpensAsAConnectionAndACsvBecomesALocalView) {
    Env env;
    ui_test::Headless ui;
    auto ctx = std::make_shared<app::Context>();
    app::QuilvaneApp a(ctx);
    auto db = sqlite_file(env.dir / "shop.sqlite");
    std::ofstream(env.dir / "Sales 2024.csv") << "id,amount\n1,10\n2,20\n";

    // Both paths arrive in one drop and part ways by file type: the database becomes a new
    // connection, the CSV a view in Local.
    ctx->add_dropped({db.string(), (env.dir / "Sales 2024.csv").string()});
    ui.frame([&] { a.ui(); });
    ASSERT_EQ(a.hosts.size(), 2u);
    app::Host& h = a.hosts.back();
    EXPECT_EQ(h.config.driver, config::Driver::Sqlite);
    EXPECT_EQ(h.config.display_name(), "shop.sqlite");
    EXPECT_EQ(h.config.color, (std::array<std::uint8_t, 3>{0x5A, 0xA8, 0x6A}));
    // The new connection is also selected in the tree; node keys of connections are "h:" followed
    // by the id.
    EXPECT_EQ(a.selected_node, "h:" + h.config.id);
    std::string id = h.config.id;

    std::string local_db = a.find_host("local")->config.default_database();
    std::tuple lkey{std::string("local"), local_db, std::string("main")};
    ASSERT_TRUE(pump(a, ui, [&] { return a.status.starts_with("Added"); }));
    // The view's name comes from the file name without its extension, in lower case and with the
    // blank replaced: "Sales 2024.csv" gives sales_2024.
    EXPECT_EQ(a.status, "Added sales_2024 to Local");
    EXPECT_TRUE(a.expanded.contains(ex::group_key("local", local_db, "main", "views")));
    ASSERT_TRUE(pump(a, ui, [&] { return a.objects.contains(lkey) && is_loaded(a.objects.at(lkey)); }));
    auto& local_groups = *std::get<std::shared_ptr<db::SchemaObjects>>(a.objects.at(lkey));
    auto views = std::find_if(local_groups.begin(), local_groups.end(), [](auto& g) { return g.label == "views"; });
    ASSERT_NE(views, local_groups.end());
    EXPECT_EQ(views->objects.at(0).name, "sales_2024");

    app::Host* file = a.find_host(id);
    ASSERT_TRUE(pump(a, ui, [&] { return file->databases && is_loaded(*file->databases); }));
    // A SQLite file has no list of databases on a server, so its own schema name, "main", stands
    // as the one database.
    EXPECT_EQ(std::get<std::vector<std::string>>(*file->databases), std::vector<std::string>{"main"});

    // The same file again reuses its connection; as DuckDB it is another.
    a.open_file_database(config::Driver::Sqlite, db.string());
    // A connection is reused when both driver and path agree, which is why opening the same path
    // as DuckDB below adds a third host.
    EXPECT_EQ(a.hosts.size(), 2u);
    a.open_file_database(config::Driver::DuckDb, db.string());
    EXPECT_EQ(a.hosts.size(), 3u);
}

TEST(ExplorerFiles, PinAPostgresResultAndRefreshItFromItsSource) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    auto c = pg_record("pg");
    c.name = "Peer";
    a.hosts.push_back(app::Host{c});
    run_sql(a, c, "DROP TABLE IF EXISTS pin_src; CREATE TABLE pin_src(n int); INSERT INTO pin_src VALUES (1),(2),(3)");

    std::string sql = "SELECT n FROM pin_src ORDER BY n";
    // The text was changed after the run: the statement that ran is the source.
    std::size_t i = a.new_tab("pg", c.database, "Console 1", "SELECT 42 AS typed_since");
    // Result and statement are filled in by hand, as if the console had run the query. The pin
    // takes its source from last_sql and not from the editor's text.
    a.tabs[i].outcome = run_sql(a, c, sql);
    a.tabs[i].last_sql = sql;
    a.pin_dialog.emplace();
    // The blanks around the name are trimmed, as the status line with "pinned_n" shows.
    a.pin_dialog->name = "  pinned_n ";
    a.pin_dialog->label = "Peer";
    a.pin_dialog->tab = a.tabs[i].id;
    a.start_pin();
    // The dialog is marked busy as soon as the pin starts; it closes on success and stays open
    // with an error on failure.
    EXPECT_TRUE(a.pin_dialog->busy);
    ASSERT_TRUE(pump(a, ui, [&] { return !a.pin_dialog; }));
    EXPECT_EQ(a.status, "Pinned 3 rows as pinned_n in Local");

    // Pinning the same name again without replace keeps the dialog open.
    a.pin_dialog.emplace();
    a.pin_dialog->name = "pinned_n";
    a.pin_dialog->tab = a.tabs[i].id;
    a.start_pin();
    // Reads the dialog without testing that it is there, since a failed pin has to leave it open.
    ASSERT_TRUE(pump(a, ui, [&] { return !a.pin_dialog->busy; }));
    EXPECT_EQ(a.status, "Pin failed");
    ASSERT_TRUE(a.pin_dialog->error);
    EXPECT_TRUE(a.pin_dialog->error->ends_with("\nChoose another name, or replace that table.")) << *a.pin_dialog->error;
    a.pin_dialog.reset();

    // A fourth row makes the refreshed table differ from the pinned one, so "4 rows" below proves
    // that the source was read again.
    run_sql(a, c, "INSERT INTO pin_src VALUES (4)");
    std::string local_db = a.find_host("local")->config.default_database();
    // Asks for a refresh and waits until the confirmation is up. The pinned table's source has to
    // be read before the question can show it.
    auto refresh = [&] {
        a.apply(Action{act::RefreshPin{"local", local_db, "pinned_n"}});
        EXPECT_EQ(a.status, "Refreshing pinned_n\u2026");
        return pump(a, ui, [&] { return a.pin_refresh.has_value(); });
    };

    // Nothing runs before the user has seen the query and its target.
    ASSERT_TRUE(refresh());
    EXPECT_EQ(a.pin_refresh->sql, sql);
    EXPECT_EQ(a.pin_refresh->source_label, "Peer \u203A " + c.database);
    EXPECT_EQ(a.pin_refresh->target_label, "Local \u203A " + local_db);
    // No name has to be typed while the target is not marked as production.
    EXPECT_FALSE(a.pin_refresh->expected);
    a.answer_pin_refresh(false);
    ui.frames(5, [&] { a.ui(); });
    // The status line stays as it was after the refusal, even after five frames, so no refresh was
    // started.
    EXPECT_EQ(a.status, "Refreshing pinned_n\u2026");

    // On production the name must be typed first.
    a.find_host("local")->config.environment = config::Environment::Production;
    ASSERT_TRUE(refresh());
    // The name to type is that of the target, Local, because that is where the table gets
    // replaced; the source connection plays no part in this.
    EXPECT_EQ(a.pin_refresh->expected, "Local");
    EXPECT_FALSE(a.pin_refresh->matches());
    // The typed name is trimmed before it is compared, so the blanks don't stand in the way.
    a.pin_refresh->typed = " Local ";
    a.answer_pin_refresh(true);
    ASSERT_TRUE(pump(a, ui, [&] { return a.status.starts_with("Refreshed"); }));
    EXPECT_EQ(a.status, "Refreshed pinned_n: 4 rows from Peer \u203A " + c.database);

    // A source connection that is gone is said, and nothing runs.
    a.hosts.erase(std::find_if(a.hosts.begin(), a.hosts.end(), [](auto& h) { return h.config.id == "pg"; }));
    a.apply(Action{act::RefreshPin{"local", local_db, "pinned_n"}});
    ASSERT_TRUE(pump(a, ui, [&] { return !a.dialogs.empty(); }));
    EXPECT_EQ(a.dialogs.front()->title, "Couldn't refresh pinned_n");
    EXPECT_TRUE(a.dialogs.front()->text.starts_with("The connection it was pinned from no longer exists."));
    // With the source connection gone there is nothing to confirm, so the dialog explains the
    // failure and no question opens.
    EXPECT_FALSE(a.pin_refresh);
}

// ---- the connection dialog, console and drop arms ----

TEST_F(ExplorerPasswords, EditOpensTheDialogOnACopyWithItsPasswordAndDuplicateOnANewId) {
    config::ConnectionConfig c = config::ConnectionConfig::make_default();
    c.id = "n1";
    c.name = "Sales";
    // Marks the password as kept in the keychain, where the entry written next is found under the
    // connection's id.
    c.save_password = true;
    ASSERT_TRUE(kc.write(db::keychain::service_name, "n1", "pw"));
    a.hosts.push_back(app::Host{c});

    // Edit: the saved password is in the dialog's copy once the keychain answered.
    app::perform(a, app::start::EditConnection{"n1"});  // the start page's entry
    // The dialog opens after the background read of the keychain, so it has to be waited for. The
    // duplicate below opens at once.
    ASSERT_TRUE(pump(a, ui, [&] { return a.conn_dialog_slot.has_value(); }));
    EXPECT_FALSE(a.conn_dialog_slot->is_new);
    EXPECT_EQ(a.conn_dialog_slot->config.id, "n1");
    EXPECT_EQ(a.conn_dialog_slot->config.password, "pw");
    a.conn_dialog_slot.reset();

    a.apply(Action{act::DuplicateConnection{"n1"}});
    ASSERT_TRUE(a.conn_dialog_slot);
    EXPECT_TRUE(a.conn_dialog_slot->is_new);
    EXPECT_EQ(a.conn_dialog_slot->config.name, "Sales (copy)");
    // The new id has 36 characters while "n1" has two, so saving the copy can't overwrite the
    // original.
    EXPECT_EQ(a.conn_dialog_slot->config.id.size(), 36u);
    EXPECT_EQ(a.hosts.size(), 2u);  // nothing saved before the dialog saves
    EXPECT_FALSE(std::filesystem::exists(env.dir / "connections.json"));
    a.conn_dialog_slot.reset();

    // An id that no connection has is ignored without opening a dialog.
    a.apply(Action{act::EditConnection{"gone"}});
    EXPECT_FALSE(a.conn_dialog_slot);
}

TEST_F(ExplorerPostgres, TableActionsOpenConsolesAndDeleteAsksThenRuns) {
    c.name = "Peer";
    run_sql(a, c,
            "DROP SCHEMA IF EXISTS arms_t CASCADE; CREATE SCHEMA arms_t; "
            "CREATE TABLE arms_t.items (id int PRIMARY KEY, label text); "
            "INSERT INTO arms_t.items VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    add_host();
    const std::string dbn = c.database;
    // The table object is built by hand here, so its real oid has to be fetched from the server;
    // casting the name to regclass gives it.
    auto oid = run_sql(a, c, "SELECT 'arms_t.items'::regclass::oid");
    ASSERT_TRUE(oid.result);
    db::DbObject items{.schema = "arms_t", .name = "items", .kind = db::ObjKind::Table};
    items.oid = static_cast<std::uint32_t>(std::stoul(std::string(*oid.result->cell(0, 0))));
    // Looks a tab up by title at each use, so no pointer is kept across frames or while further
    // tabs are opened. Null when there is none.
    auto tab_titled = [&](const std::string& title) -> app::QueryTab* {
        for (auto& t : a.tabs)
            if (t.title == title) return &t;
        return nullptr;
    };

    // Open Data: a console on the table; a second time selects the same one.
    a.apply(Action{act::OpenTable{"pg", dbn, "arms_t", "items"}});
    ASSERT_EQ(a.tabs.size(), 1u);
    EXPECT_EQ(a.tabs[0].title, "items");
    EXPECT_EQ(a.tabs[0].table, std::make_pair(std::string("arms_t"), std::string("items")));
    a.apply(Action{act::OpenTable{"pg", dbn, "arms_t", "items"}});
    EXPECT_EQ(a.tabs.size(), 1u);

    // Count Rows runs at once; Show DDL fills its console when the DDL comes.
    a.apply(Action{act::CountRows{"pg", dbn, "arms_t", "items"}});
    a.apply(Action{act::ShowDdl{"pg", dbn, "arms_t", items}});
    app::QueryTab* ddl = tab_titled("items (DDL)");
    ASSERT_TRUE(ddl);
    // The console opens at once with a placeholder, which the wait below uses to see that the DDL
    // has arrived.
    EXPECT_EQ(ddl->editor, "-- loading\u2026");
    // The count and the DDL are fetched independently and may come in either order, so one wait
    // covers both.
    ASSERT_TRUE(pump(a, ui, [&] {
        app::QueryTab* count = tab_titled("count items");
        return count && count->outcome && count->outcome->result && tab_titled("items (DDL)")->editor != "-- loading\u2026";
    }));
    EXPECT_EQ(tab_titled("count items")->outcome->result->cell(0, 0), "3");
    EXPECT_NE(tab_titled("items (DDL)")->editor.find("CREATE TABLE"), std::string::npos) << tab_titled("items (DDL)")->editor;

    // New Query Console: consecutive numbers, on the node's connection and database.
    const auto first = a.console_counter;
    a.apply(Action{act::NewConsole{"pg", dbn}});
    a.apply(Action{act::NewConsole{"pg", dbn}});
    // The counter holds the number the next console will get. Read before the two actions, it
    // names the first of them, and the second gets one more.
    EXPECT_EQ(a.tabs.back().title, "Console " + std::to_string(first + 1));
    EXPECT_EQ(a.tabs[a.tabs.size() - 2].title, "Console " + std::to_string(first));
    EXPECT_EQ(a.tabs.back().conn_id, "pg");
    EXPECT_EQ(a.tabs.back().database, dbn);

    // Deleting asks first, naming what goes; only "Delete" runs the statement.
    auto drop = [&](ddl::DropItem item) {
        a.apply(Action{act::DropObject{std::make_shared<ddl::DropItem>(item), "pg", dbn, "arms_t", items}});
    };
    drop(ddl::DropItem::column("label"));
    ASSERT_EQ(a.dialogs.size(), 1u);
    EXPECT_EQ(a.dialogs.front()->title, "Delete Column");
    // The question shows the exact statement that would run, so the user can check it before
    // agreeing.
    EXPECT_EQ(a.dialogs.front()->text,
              "Are you sure you want to delete the column \u201Clabel\u201D from \u201Citems\u201D?\n\n"
              "ALTER TABLE arms_t.items DROP COLUMN label;\n\nThis can't be undone.");
    a.dialogs.answer(0);  // Cancel
    drop(ddl::DropItem::table());
    ASSERT_EQ(a.dialogs.size(), 1u);
    EXPECT_EQ(a.dialogs.front()->title, "Delete Table");
    EXPECT_TRUE(a.dialogs.front()->text.starts_with(
        "Are you sure you want to delete the table \u201Citems\u201D and all of its data?"));
    a.dialogs.answer(1);
    // The status changes as soon as the answer is given; "Done: " follows when the server has
    // replied.
    EXPECT_EQ(a.status, "Running: DROP TABLE arms_t.items;");
    ASSERT_TRUE(pump(a, ui, [&] { return a.status.starts_with("Done: "); })) << a.status;
    // string_agg over no rows still gives one row, holding NULL, so a dropped table reads as an
    // empty optional and not as a missing cell.
    auto left = run_sql(a, c,
                        "SELECT string_agg(column_name, ',') FROM information_schema.columns "
                        "WHERE table_schema = 'arms_t' AND table_name = 'items'");
    ASSERT_TRUE(left.result);
    EXPECT_EQ(left.result->cell(0, 0), std::nullopt);  // the table is gone, with the column Cancel kept
    // A statement that fails says so, with the statement and the server's reason.
    drop(ddl::DropItem::table());
    // The table is already gone, so the same statement now fails on the server.
    a.dialogs.answer(1);
    ASSERT_TRUE(pump(a, ui, [&] { return a.status == "Schema change failed"; })) << a.status;
    ASSERT_EQ(a.dialogs.size(), 1u);
    EXPECT_TRUE(a.dialogs.front()->text.starts_with("DROP TABLE arms_t.items;\n\n")) << a.dialogs.front()->text;
    a.dialogs.answer(0);

    // On production the guard asks before a drop runs; a statement that
    // can't be made is said, with no question.
    a.find_host("pg")->config.environment = config::Environment::Production;
    // Puts the table back so that there is something to drop. run_sql uses the fixture's own
    // record, which the changes to the application's host don't touch.
    run_sql(a, c, "CREATE TABLE arms_t.items (id int)");
    drop(ddl::DropItem::table());
    a.dialogs.answer(1);
    // On production the usual question comes first and the guard second, so agreeing to the dialog
    // alone doesn't run the statement.
    EXPECT_TRUE(a.guard);
    // The driver decides how the statement is built. SQLite doesn't allow dropping the indexes it
    // makes itself for constraints, so there is no statement to ask about and the reason goes to
    // the status line.
    a.find_host("pg")->config.driver = config::Driver::Sqlite;
    drop(ddl::DropItem::index("sqlite_autoindex_items_1", false));
    EXPECT_TRUE(a.dialogs.empty());
    EXPECT_TRUE(a.status.starts_with("SQLite made this index")) << a.status;
}

TEST(ExplorerFiles, OpenSqliteAndAddFilesGoThroughTheWindowsFilePanel) {
    Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    auto db = sqlite_file(env.dir / "picked.sqlite");
    std::ofstream(env.dir / "one.csv") << "id\n1\n";
    std::ofstream(env.dir / "two.csv") << "id\n2\n";
    std::vector<file_panel::Request> asked;
    std::vector<std::string> answer;
    // Takes the place of the system's file panel: it records what was asked and returns whatever
    // "answer" holds at that moment, so the test sets the reply before each action.
    file_panel::set_answerer([&](const file_panel::Request& r) -> std::optional<std::vector<std::string>> {
        asked.push_back(r);
        return answer;
    });
    struct Reset {
        // Runs on leaving the test, also when a fatal check ends it early. It is declared after
        // the two vectors and so destroyed before them, and the answerer is gone while the things
        // it refers to still exist.
        ~Reset() { file_panel::set_answerer({}); }
    } reset;

    answer = {db.string()};
    a.execute(menu::Command::OpenSqlite);
    ASSERT_TRUE(pump(a, ui, [&] { return a.hosts.size() == 2u; }));
    EXPECT_EQ(a.hosts.back().config.path, db.string());
    EXPECT_EQ(a.selected_node, "h:" + a.hosts.back().config.id);
    app::perform(a, app::start::OpenSqliteFile{});  // the same file: its connection again
    ui.frames(2, [&] { a.ui(); });
    // The panel was shown a second time, but the same path leads back to the existing connection,
    // so the list doesn't grow.
    EXPECT_EQ(a.hosts.size(), 2u);

    answer = {(env.dir / "one.csv").string(), (env.dir / "two.csv").string()};
    a.apply(Action{act::AddLocalFiles{false}});
    ASSERT_TRUE(pump(a, ui, [&] { return a.status.starts_with("Added"); })) << a.status;
    // Two files chosen in one panel give one message with a count, unlike the single file, which
    // is named.
    EXPECT_EQ(a.status, "Added 2 views to Local");

    // The reply still holds the two CSV paths, but only the request made to the panel is checked
    // from here on.
    a.apply(Action{act::AddLocalFiles{true}});
    // Four requests: SQLite opened from the menu, again from the start page, then the files and
    // the folder.
    ASSERT_EQ(asked.size(), 4u);
    struct Want {
        const char* title;
        bool folder, many;
        std::size_t filters;
    };
    // The rows follow the order of the requests. Only adding files allows several choices, and the
    // folder request has no filters.
    const Want want[] = {{"Open SQLite Database", false, false, 2},
                         {"Open SQLite Database", false, false, 2},
                         {"Add CSV, Parquet or JSON Files", false, true, 2},
                         {"Add a Folder of CSV, Parquet or JSON Files", true, false, 0}};
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].title, want[i].title) << i;
        EXPECT_EQ(asked[i].folder, want[i].folder) << i;
        EXPECT_EQ(asked[i].many, want[i].many) << i;
        EXPECT_EQ(asked[i].filters.size(), want[i].filters) << i;
    }
    EXPECT_EQ(asked[0].filters[0].extensions, (std::vector<std::string>{"sqlite", "sqlite3", "db", "db3"}));
}

}  // namespace
