// The explorer's loaders and the Local database's tasks: each marks its
// cache entry with a fresh request number, copies what the task needs and
// starts one task that answers with one message carrying that number.
#include <algorithm>

#include "app/app.h"
#include "app/tasks.h"
#include "db/catalog.h"
#include "db/duckdb.h"
#include "db/pool.h"
#include "db/run.h"
#include "local.h"
#include "mock_data.h"
#include "rt/runtime.h"
#include "strutil.h"

namespace app {

namespace {

using Fail = std::function<Msg(std::string)>;

// Exactly one message per task: a task that throws or is cancelled answers
// through `fail` with the task-failure text, so no entry stays loading.
void spawn_one(QuilvaneApp& app, asio::awaitable<Msg> task, Fail fail) {
    // The watcher owns its own sender, context and fail closure, so it needs nothing from the app
    // object when the task ends. Callers hand in a fail that builds the same message type as the
    // task, with the same keys, so a failure finds its way to the same place as an answer.
    rt::spawn(app.runtime(), std::move(task),
              [sender = app.sender(), ctx = app.context(), fail = std::move(fail)](rt::Result<Msg> r) {
                  try {
                      // The outer result only says whether the task ran to its end. An error the
                      // task met and handled is already inside the message and takes this branch
                      // too.
                      if (r) sender.send(std::move(*r));
                      else sender.send(fail(panic_message(r.error() == rt::kCancelledText, r.error())));
                  } catch (...) {
                      // Never throw from the watcher; the repaint still goes out.
                  }
                  // This stands outside the try so that a throw while sending cannot skip it. The
                  // context may be null, in which case no repaint is requested.
                  if (ctx) ctx->request_repaint();
              });
}

// A pooled session, or the error's message.
asio::awaitable<Res<db::SessionHandle>> session(db::Pool pool, config::ConnectionConfig cfg, std::string database,
                                                std::string scope) {
    // Reduces the pool's error to its text, which is all that the messages built from this result
    // carry. connect() needs the whole DbError and therefore calls the pool itself.
    auto s = co_await pool.get(std::move(cfg), std::move(database), std::move(scope));
    if (!s) co_return std::unexpected(std::move(s.error().message));
    co_return std::move(*s);
}

// Moves a loaded value behind a shared pointer and passes an error through unchanged, so that
// copying the message later copies a pointer and not the whole list.
template <class T>
Res<std::shared_ptr<T>> shared(std::expected<T, std::string> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return std::make_shared<T>(std::move(*r));
}

// The null test comes first because the engine is read through the handle. Callers rely on a true
// answer before they dereference the session for calls that only DuckDB has.
bool is_duckdb(const db::SessionHandle& s) { return s && std::holds_alternative<db::Session::DuckDb>(s->engine); }

}  // namespace

void QuilvaneApp::connect(const std::string& id) {
    // The closure repeats the whole call and captures its arguments by value, because it may run
    // after this call has returned. A null host ends the call here, before a request number is
    // used or any entry is marked as loading.
    Host* h = ready_host(id, [this, id] { connect(id); });
    if (!h) return;
    // One counter serves all the explorer's loads, so a number is never shared by two of them. If
    // connecting twice gives 8 and then 9, the entry holds 9 and the late answer 8 can be told
    // from the current one.
    std::uint64_t request = ++explorer_requests;
    h->databases = Loading{request};
    expanded.insert(explorer::host_key(id));
    status = "Connecting to " + h->config.display_name() + "\u2026";
    // The lambda captures nothing and takes all it needs as parameters by value. Those live in the
    // coroutine's frame, whereas captures would live in this local closure, which is gone once
    // connect() returns while the task is still suspended.
    auto task = [](db::Pool pool, config::ConnectionConfig cfg, std::uint64_t request) -> asio::awaitable<Msg> {
        // Copied first because cfg is moved away further down, while the message needs the id to
        // the end.
        std::string id = cfg.id;
        // The empty error is only a placeholder, as the message must hold some result; each path
        // below overwrites it before the message is returned.
        msg::Connected out{id, std::unexpected(db::DbError()), request};
        std::string database = cfg.default_database();
        auto s = co_await pool.get(cfg, database, "meta");
        if (!s) {
            out.result = std::unexpected(std::move(s.error()));
            co_return out;
        }
        auto version = co_await db::server_version(*s);
        if (!version) {
            out.result = std::unexpected(db::DbError(std::move(version.error())));
            co_return out;
        }
        // Version and names travel as one pair, so a failure of either makes the whole connect
        // fail. This is the last use of cfg, hence the move here and the copy given to the pool
        // above.
        auto names = co_await db::list_databases(*s, std::move(cfg));
        if (!names) out.result = std::unexpected(db::DbError(std::move(names.error())));
        else out.result = std::make_pair(std::move(*version), std::move(*names));
        co_return out;
    };
    // The host's config is copied into the task now, so later edits to the connection, or its
    // removal, do not reach a running task.
    spawn_one(*this, task(*pool_, h->config, request), [id, request](std::string e) -> Msg {
        return msg::Connected{id, std::unexpected(db::DbError(std::move(e))), request};
    });
}

void QuilvaneApp::load_schemas(const std::string& id, const std::string& database) {
    Host* h = ready_host(id, [this, id, database] { load_schemas(id, database); });
    if (!h) return;
    std::uint64_t request = ++explorer_requests;
    // Replaces whatever the entry held, including an earlier result or error. Calling this again
    // is therefore a reload.
    schemas[{id, database}] = Loading{request};
    auto task = [](db::Pool pool, config::ConnectionConfig cfg, std::string database,
                   std::uint64_t request) -> asio::awaitable<Msg> {
        // Both values are read before cfg is moved into the session call; read afterwards they
        // would come from a moved-from object.
        bool system = cfg.show_system_schemas;
        std::string id = cfg.id;
        auto s = co_await session(pool, std::move(cfg), database, "meta");
        Res<std::vector<std::string>> r = std::unexpected(std::string());
        if (!s) r = std::unexpected(std::move(s.error()));
        else r = co_await db::list_schemas(*s, system);
        co_return msg::SchemasLoaded{id, database, std::move(r), request};
    };
    spawn_one(*this, task(*pool_, h->config, database, request), [id, database, request](std::string e) -> Msg {
        return msg::SchemasLoaded{id, database, std::unexpected(std::move(e)), request};
    });
}

void QuilvaneApp::load_objects(const std::string& id, const std::string& database, const std::string& schema) {
    Host* h = ready_host(id, [this, id, database, schema] { load_objects(id, database, schema); });
    if (!h) return;
    // fetch_objects draws the number and starts the task, and the number it returns is what ties
    // this entry to the answer. No group is passed, as the whole schema is being loaded.
    objects[{id, database, schema}] = Loading{fetch_objects(h->config, id, database, schema, std::nullopt)};
}

std::uint64_t QuilvaneApp::fetch_objects(config::ConnectionConfig config, const std::string& id, const std::string& database,
                                const std::string& schema, std::optional<std::string> group) {
    std::uint64_t request = ++explorer_requests;
    // With a group, the number is kept under the group's own key and the schema's entry in objects
    // is left alone here, so its present contents are not replaced by a loading mark. The two uses
    // are told apart by the group in the answer.
    if (group) group_requests[explorer::group_key(id, database, schema, *group)] = request;
    auto task = [](db::Pool pool, config::ConnectionConfig cfg, std::string id, std::string database,
                   std::string schema, std::optional<std::string> group,
                   std::uint64_t request) -> asio::awaitable<Msg> {
        bool system = cfg.show_system_schemas;
        auto s = co_await session(pool, std::move(cfg), database, "meta");
        Res<std::shared_ptr<db::SchemaObjects>> r = std::unexpected(std::string());
        if (!s) r = std::unexpected(std::move(s.error()));
        else {
            // The listing covers the whole schema even when a group was given; the group is not
            // part of the query and only travels back in the message.
            auto objects = co_await db::list_objects(*s, schema, system);
            r = shared(std::move(objects));
        }
        co_return msg::ObjectsLoaded{id, database, schema, group, std::move(r), request};
    };
    spawn_one(*this, task(*pool_, std::move(config), id, database, schema, group, request),
              [id, database, schema, group, request](std::string e) -> Msg {
                  return msg::ObjectsLoaded{id, database, schema, group, std::unexpected(std::move(e)), request};
              });
    return request;
}

void QuilvaneApp::load_details(const std::string& id, const std::string& database, const std::string& schema,
                               const db::DbObject& object) {
    // The cache key is the connection, the database and this text, without a separate schema. The
    // same text goes into the message, so that the answer finds the entry marked below.
    std::string key = object.id().to_string();
    Host* h = ready_host(id, [this, id, database, schema, object] { load_details(id, database, schema, object); });
    if (!h) return;
    std::uint64_t request = ++explorer_requests;
    details[{id, database, key}] = Loading{request};
    auto task = [](db::Pool pool, config::ConnectionConfig cfg, std::string database, std::string schema,
                   db::DbObject object, std::string key, std::uint64_t request) -> asio::awaitable<Msg> {
        std::string id = cfg.id;
        auto s = co_await session(pool, std::move(cfg), database, "meta");
        Res<std::shared_ptr<db::RelationDetails>> r = std::unexpected(std::string());
        if (!s) r = std::unexpected(std::move(s.error()));
        else {
            // Needs the object itself and not just its key, which is why the task carries both.
            auto details = co_await db::relation_details(*s, schema, object);
            r = shared(std::move(details));
        }
        co_return msg::DetailsLoaded{id, database, key, std::move(r), request};
    };
    spawn_one(*this, task(*pool_, h->config, database, schema, object, key, request),
              [id, database, key, request](std::string e) -> Msg {
                  return msg::DetailsLoaded{id, database, key, std::unexpected(std::move(e)), request};
              });
}

void QuilvaneApp::ensure_catalog(const std::string& id, const std::string& database) {
    // Unlike the other loaders this one does nothing when an entry exists, even one still loading,
    // so it can be called repeatedly without starting a second task. A fresh load needs the entry
    // removed first.
    if (id.empty() || catalogs.contains({id, database})) return;
    Host* h = ready_host(id, [this, id, database] { ensure_catalog(id, database); });
    if (!h) return;
    std::uint64_t request = ++explorer_requests;
    catalogs[{id, database}] = Loading{request};
    auto task = [](db::Pool pool, config::ConnectionConfig cfg, std::string database,
                   std::uint64_t request) -> asio::awaitable<Msg> {
        bool system = cfg.show_system_schemas;
        std::string id = cfg.id;
        auto s = co_await session(pool, std::move(cfg), database, "meta");
        Res<std::shared_ptr<const complete::Catalog>> r = std::unexpected(std::string());
        // The catalog stays in scope through the final else, which moves it out. It is shared as
        // const, so holders of the pointer can read it but not change it.
        if (!s) r = std::unexpected(std::move(s.error()));
        else if (auto c = co_await db::load_catalog(*s, system); !c) r = std::unexpected(std::move(c.error()));
        else r = std::make_shared<const complete::Catalog>(std::move(*c));
        co_return msg::CatalogLoaded{id, database, std::move(r), request};
    };
    spawn_one(*this, task(*pool_, h->config, database, request), [id, database, request](std::string e) -> Msg {
        return msg::CatalogLoaded{id, database, std::unexpected(std::move(e)), request};
    });
}

void QuilvaneApp::load_all_databases(const std::string& id) {
    Host* h = ready_host(id, [this, id] { load_all_databases(id); });
    if (!h) return;
    std::uint64_t request = ++explorer_requests;
    // Kept apart from the host's own databases entry, so listing everything does not disturb the
    // tree's present list.
    all_databases[id] = Loading{request};
    auto task = [](db::Pool pool, config::ConnectionConfig cfg, std::uint64_t request) -> asio::awaitable<Msg> {
        std::string id = cfg.id;
        std::string database = cfg.default_database();
        // The session gets a copy of cfg because the config is still changed and used below.
        auto s = co_await session(pool, cfg, database, "meta");
        Res<std::vector<std::string>> r = std::unexpected(std::string());
        if (!s) {
            r = std::unexpected(std::move(s.error()));
        } else {
            // Set only on the task's copy: this one listing ignores the connection's choice of
            // databases, and the saved setting stays as it is.
            cfg.show_all_databases = true;
            r = co_await db::list_databases(*s, std::move(cfg));
        }
        co_return msg::DatabasesListed{id, std::move(r), request};
    };
    spawn_one(*this, task(*pool_, h->config, request), [id, request](std::string e) -> Msg {
        return msg::DatabasesListed{id, std::unexpected(std::move(e)), request};
    });
}

// ---- Local files and pins ----

void QuilvaneApp::add_local_files(std::vector<std::string> paths) {
    if (paths.empty()) return;
    Host* h = ready_host("local", [this, paths] { add_local_files(paths); });
    if (!h) return;
    // There is no cache entry and no request number here; progress shows only in the status text,
    // and the outcome arrives as a LocalFilesAdded message.
    status = "Adding files to Local\u2026";
    auto task = [](db::Pool pool, config::ConnectionConfig cfg,
                   std::vector<std::string> paths) -> asio::awaitable<Msg> {
        std::string database = cfg.default_database();
        auto s = co_await session(pool, std::move(cfg), database, "local");
        if (!s) co_return msg::LocalFilesAdded{std::unexpected(std::move(s.error()))};
        // The engine is checked on the opened session, before the dereference below hands it to a
        // DuckDB-only function.
        if (!is_duckdb(*s))
            co_return msg::LocalFilesAdded{std::unexpected(std::string("Files can only be added to a DuckDB database"))};
        std::vector<std::filesystem::path> list(paths.begin(), paths.end());
        // Named, not built inside the co_await: g++ 12 destroys such temporaries twice.
        auto views = co_await db::duckdb::register_files(**s, std::move(list));
        co_return msg::LocalFilesAdded{std::move(views)};
    };
    // The retry closure above took its own copy of the paths, so they can be moved into the task
    // here.
    spawn_one(*this, task(*pool_, h->config, std::move(paths)),
              [](std::string e) -> Msg { return msg::LocalFilesAdded{std::unexpected(std::move(e))}; });
}

namespace {

// "Pinned 1,234 rows as t in Local"; "Refreshed t: 1,234 rows from label".
asio::awaitable<Res<std::uint64_t>> pin_into(db::Pool pool, config::ConnectionConfig cfg, std::string database,
                                             std::optional<db::duckdb::PinSource> source, std::string table,
                                             db::ResultSet result, std::string comment, bool replace, bool refresh) {
    // Shared by start_pin, which passes refresh as false and replace from the dialog, and
    // refresh_pin_from, which passes true for both. The result is the number of rows, which both
    // callers put into their text.
    auto s = co_await session(pool, std::move(cfg), database, "local");
    if (!s) co_return std::unexpected(std::move(s.error()));
    co_return co_await db::pin_result(*s, std::move(source), std::move(table), std::move(result), std::move(comment),
                                      replace, refresh);
}

}  // namespace

void QuilvaneApp::start_pin() {
    // A retry reads everything anew from the dialog, which may have been closed in the meantime;
    // that is why the closure below captures no more than this.
    if (!pin_dialog) return;
    // The dialog remembers its tab by id, so a tab that was closed or moved within the list is
    // handled: it is either found again or the call ends quietly.
    auto t = std::find_if(tabs.begin(), tabs.end(), [&](const QueryTab& q) { return q.id == pin_dialog->tab; });
    if (t == tabs.end() || !t->outcome || !t->outcome->result) return;
    Host* h = ready_host("local", [this] { start_pin(); });
    if (!h) return;
    // The statement that produced the rows, not what the editor holds now.
    std::string sql = t->last_sql.value_or(t->editor);
    std::string comment = local::pin_comment(pin_dialog->label, sql);
    // Marked busy only once the host is ready. Set any earlier, the dialog would stay busy after a
    // call that returned without starting a task.
    pin_dialog->busy = true;
    pin_dialog->error.reset();
    std::string database = h->config.default_database();
    std::optional<db::duckdb::PinSource> source;
    // A tab without a connection has no place to rerun its statement, so its table is pinned
    // without a source.
    if (!t->conn_id.empty()) source = db::duckdb::PinSource{t->conn_id, t->database, sql};
    std::uint64_t tab = t->id;
    // Surrounding blanks are dropped, so " sales " becomes the table "sales"; the trimmed name is
    // used for the table and in the messages.
    std::string table(strutil::trim(pin_dialog->name));
    auto task = [](db::Pool pool, config::ConnectionConfig cfg, std::string database,
                   std::optional<db::duckdb::PinSource> source, std::string table, db::ResultSet result,
                   std::string comment, bool replace, std::uint64_t tab) -> asio::awaitable<Msg> {
        // The table name is passed as a copy because the text and the message below still need it,
        // while the rows are moved on.
        auto n = co_await pin_into(pool, std::move(cfg), database, std::move(source), table, std::move(result),
                                   std::move(comment), replace, false);
        Res<std::string> text = std::unexpected(std::string());
        if (!n) text = std::unexpected(std::move(n.error()));
        else text = "Pinned " + mock_data::group_digits(*n) + " rows as " + table + " in Local";
        co_return msg::PinFinished{true, tab, std::move(text), "local", database, table};
    };
    // The rows are copied out of the tab into the task, so the tab keeps showing its result and
    // may even be closed while the pin is written.
    spawn_one(*this,
              task(*pool_, h->config, database, std::move(source), table, *t->outcome->result, std::move(comment),
                   pin_dialog->replace, tab),
              [tab, database, table](std::string e) -> Msg {
                  return msg::PinFinished{true, tab, std::unexpected(std::move(e)), "local", database, table};
              });
}

// Only the first half of a refresh: it reads where the table's rows came from and answers with
// that. Rerunning the statement and replacing the rows is done by refresh_pin_from.
void QuilvaneApp::refresh_pin(const std::string& id, const std::string& database, const std::string& table) {
    Host* h = ready_host(id, [this, id, database, table] { refresh_pin(id, database, table); });
    if (!h) return;
    status = "Refreshing " + table + "\u2026";
    auto task = [](db::Pool pool, config::ConnectionConfig cfg, std::string database,
                   std::string table) -> asio::awaitable<Msg> {
        std::string id = cfg.id;
        msg::PinSourceRead out{id, database, table, std::unexpected(std::string())};
        auto s = co_await session(pool, std::move(cfg), database, "local");
        if (!s) {
            out.result = std::unexpected(std::move(s.error()));
        } else if (!is_duckdb(*s)) {
            out.result = std::unexpected(std::string("Only tables in a DuckDB database are pinned"));
        } else {
            // The source goes into the message behind a shared pointer; a failure to read it
            // leaves the table untouched, as nothing has been written yet.
            auto src = co_await db::duckdb::pin_source(**s, table);
            if (!src) out.result = std::unexpected(std::move(src.error()));
            else out.result = std::make_shared<db::duckdb::PinSource>(std::move(*src));
        }
        co_return out;
    };
    spawn_one(*this, task(*pool_, h->config, database, table), [id, database, table](std::string e) -> Msg {
        return msg::PinSourceRead{id, database, table, std::unexpected(std::move(e))};
    });
}

void QuilvaneApp::refresh_pin_from(PinRefreshPrompt p) {
    // Two connections take part: the source, where the statement runs, and the target, which holds
    // the pinned table. If either is gone, nothing is started.
    Host* source = find_host(p.source_conn);
    Host* target = find_host(p.conn_id);
    if (!source || !target) return;
    auto again = [this, p] { refresh_pin_from(p); };
    // The source is asked first, and the target only once the source has its password. The closure
    // starts the whole call over, looking both hosts up again instead of keeping pointers to them.
    if (!ensure_password(*source, again) || !ensure_password(*target, again)) return;
    std::string comment = local::pin_comment(p.source_label, p.sql);
    auto task = [](db::Pool pool, config::ConnectionConfig src, config::ConnectionConfig dst,
                   PinRefreshPrompt p, std::string comment) -> asio::awaitable<Msg> {
        msg::PinFinished out{false, 0, std::unexpected(std::string()), p.conn_id, p.database, p.table};
        // The row limit is the source connection's, and must be read before src is moved into the
        // session call.
        std::size_t limit = static_cast<std::size_t>(src.max_fetch_rows);
        auto s = co_await session(pool, std::move(src), p.source_database, "pin");
        if (!s) {
            out.result = std::unexpected(std::move(s.error()));
            co_return out;
        }
        auto ran = co_await db::run_query(*s, p.sql, limit);
        if (!ran) {
            // The pool has to see the error before its message is moved out on the next line, so
            // that it can drop a session whose connection is lost.
            pool.forget_if_lost(*s, ran.error());
            out.result = std::unexpected(std::move(ran.error().message));
            co_return out;
        }
        // A statement can succeed without returning rows. Stopping here keeps the replacing write
        // below from being reached, so the old rows stay.
        if (!ran->result) {
            out.result = std::unexpected(std::string("The query no longer returns rows, so the table was left as it was"));
            co_return out;
        }
        // Read now because the result is moved into pin_into below, while the flag is needed for
        // the final text.
        bool more = ran->result->more;
        db::duckdb::PinSource source{p.source_conn, p.source_database, p.sql};
        auto n = co_await pin_into(pool, std::move(dst), p.database, std::move(source), p.table,
                                   std::move(*ran->result), std::move(comment), true, true);
        if (!n) {
            out.result = std::unexpected(std::move(n.error()));
            co_return out;
        }
        std::string text = "Refreshed " + p.table + ": " + mock_data::group_digits(*n) + " rows from " + p.source_label;
        // With a limit of 1000 and more rows waiting, the text reads "Refreshed t: 1,000 rows from
        // label (stopped at the connection's row limit)".
        if (more) text += " (stopped at the connection's row limit)";
        out.result = std::move(text);
        co_return out;
    };
    // Copied before p is moved into the task, as the failure message needs them as well.
    std::string id = p.conn_id, database = p.database, table = p.table;
    spawn_one(*this, task(*pool_, source->config, target->config, std::move(p), std::move(comment)),
              [id, database, table](std::string e) -> Msg {
                  return msg::PinFinished{false, 0, std::unexpected(std::move(e)), id, database, table};
              });
}

void QuilvaneApp::set_pool_time_zone(std::optional<std::string> zone) {
    // This task has no message to send, so it bypasses spawn_one and its watcher ignores the
    // outcome. An empty zone is passed on to the pool like any other value.
    auto task = [](db::Pool pool, std::optional<std::string> zone) -> asio::awaitable<void> {
        co_await pool.set_time_zone(std::move(zone));
    };
    // Nothing is reported: a session that refuses the zone keeps its own.
    rt::spawn(runtime(), task(*pool_, std::move(zone)), [](rt::Result<void>) {});
}

}  // namespace app
