// MongoDB sessions: opening, running a console's text statement by
// statement against Cancel, grid edits and the catalog's server calls.
#include "db/mongo.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "config.h"
#include "db/bson_library.h"
#include "db/credentials.h"
#include "db/mongo_driver.h"
#include "db/mongo_library.h"
#include "mql/fill.h"
#include "rt/asio.h"
#include "strutil.h"

namespace db::mongo {

using mql::fill;

namespace {

// Guards g_pool_hook, which a test may set while open reads it on a thread of the blocking pool.
std::mutex g_hook_mutex;
std::function<void(mongoc_client_pool_t*)> g_pool_hook;

void init_driver() {
    // Sessions may be opened at the same time, but mongoc_init must have finished before another
    // driver call is made. call_once makes a second caller wait until the first is through, then
    // does nothing.
    static std::once_flag once;
    std::call_once(once, [] {
        mongoc_init();
        // Failures come back as error values; the driver's own log lines
        // (connection strings included) stay out of the terminal.
        mongoc_log_set_handler([](mongoc_log_level_t, const char*, const char*, void*) {}, nullptr);
    });
}

// Runs f(ctx) on the blocking pool with a client of the session's pool.
template <class F>
auto on_pool(std::shared_ptr<Client> client, F f)
    -> asio::awaitable<std::invoke_result_t<F&, Ctx&>> {
    using R = std::invoke_result_t<F&, Ctx&>;
    // The job owns its share of the client, so the pool outlives a blocking call whose awaiting
    // coroutine has gone. The lease is a local of the job and ends first, handing its client back
    // while the pool still exists.
    auto job = [client = std::move(client), f = std::move(f)]() mutable -> R {
        Lease lease(*client);
        Ctx ctx;
        ctx.client = lease.get();
        return f(ctx);
    };
    auto r = co_await rt::blocking(std::move(job));
    // Two failures meet here: the job that couldn't run or was given up arrives as text from
    // rt::blocking, and f's own error is already inside R. Wrapping the first makes callers handle
    // one error type, so f has to return an expected with DbError.
    if (!r) co_return R(std::unexpect, DbError(std::move(r.error())));
    co_return std::move(*r);
}

// For callers whose interface carries only text: the error's kind is dropped and its message kept.
std::expected<void, std::string> to_message(std::expected<void, DbError> r) {
    if (!r) return std::unexpected(std::move(r.error().message));
    return {};
}

// Where one statement's job stands, shared with the Cancel path.
struct Statement {
    // Guards the three fields below. Whoever takes it first decides the race: either the job sets
    // started and must then be killed, or Cancel sets skip and the job sends no command.
    std::mutex m;
    bool started = false;  // the job got past its cancel check
    bool skip = false;     // cancelled before it started: send nothing
    // Set together with started, under the same lock. It stays empty when the driver couldn't
    // start a session, and then there is nothing to name in a kill.
    std::optional<Doc> lsid;
};

constexpr const char* kCancelled = "The statement was cancelled";
constexpr const char* kKilling =
    "The statement was cancelled; the server is asked to stop it, and the next run here says whether it did";
constexpr const char* kKilled = "The server stopped the statement cancelled before";
constexpr const char* kMayFinish =
    "The server didn't confirm that it stopped the statement cancelled before, so it may still finish";

// After Cancel won: true when the statement never started (nothing was
// sent), so there is nothing to kill.
bool stopped_before_start(Statement& st) {
    // Testing started and setting skip has to be one locked step. Otherwise the job could start
    // between the two, and the user would be told that nothing ran.
    std::lock_guard lk(st.m);
    if (st.started) return false;
    st.skip = true;
    return true;
}

// Asks the server to kill the statement's logical session; true when it
// confirmed.
asio::awaitable<bool> kill_statement(std::shared_ptr<Client> client, std::shared_ptr<Statement> st) {
    // Copied out under the lock, so that the lock isn't held across the co_await below while the
    // job may want it.
    std::optional<Doc> lsid;
    {
        std::lock_guard lk(st->m);
        lsid = st->lsid;
    }
    if (!lsid) co_return false;
    // The kill leases a client of its own from the pool, since the statement's client may still be
    // blocked inside the driver call that is to be stopped.
    auto kill = [lsid = std::move(*lsid)](Ctx& ctx) -> std::expected<bool, DbError> {
        Doc sessions;
        // BSON arrays are documents keyed by position, so a list of one session id is a document
        // with the single key "0".
        sessions.append("0", Value::document(lsid));
        Doc cmd;
        cmd.append("killSessions", Value::array(sessions));
        DbH admin(ctx, "admin");
        auto r = run_command_doc(admin, cmd);
        return r.has_value();
    };
    // The result has three layers: r is false on a timeout, *r is false when the command failed,
    // and **r is the confirmation itself. Only when all three hold does the server count as having
    // stopped the statement.
    auto r = co_await rt::with_timeout(on_pool(std::move(client), std::move(kill)), std::chrono::seconds(5));
    co_return r && *r && **r;
}

// `generation`: the cancel count when the run began.
asio::awaitable<OutputResult> run_raced(const MongoSession& s, std::string database, mql::command::Command command,
                                        std::size_t fetch_limit, std::uint64_t generation) {
    // Shared, not a local: after a cancel this coroutine returns while the job and the kill may
    // both still be using it.
    auto st = std::make_shared<Statement>();
    auto job = [st, database = std::move(database), command = std::move(command), fetch_limit](Ctx& ctx) -> OutputResult {
        {
            // First of two looks at skip. A job that waited for a thread or a client while the
            // user cancelled ends here without even starting a session.
            std::lock_guard lk(st->m);
            if (st->skip) return std::unexpected(DbError::cancelled(kCancelled));
        }
        bson_error_t error;
        mongoc_client_session_t* cs = mongoc_client_start_session(ctx.client, nullptr, &error);
        // The session gives the statement an id the server can be asked to kill. Its sessionId
        // goes into ctx.opts for the commands that follow. A session that can't be started isn't
        // an error: the statement still runs, but a later cancel can't stop it on the server.
        if (cs) {
            bson_t opts = BSON_INITIALIZER;
            if (mongoc_client_session_append(cs, &opts, &error)) ctx.opts = Doc(&opts);
            bson_destroy(&opts);
        }
        {
            // Second look, because a cancel may have come while the session was being started.
            // From here on Cancel sees started and the id together, so it can't find a running
            // statement whose session id is still on its way.
            std::lock_guard lk(st->m);
            if (st->skip) {
                if (cs) mongoc_client_session_destroy(cs);
                return std::unexpected(DbError::cancelled(kCancelled));
            }
            st->started = true;
            if (cs) st->lsid = Doc(mongoc_client_session_get_lsid(cs));
        }
        // Runs outside the lock. Holding it here would make stopped_before_start wait for the
        // statement it's meant to give up on.
        auto out = run_command_sync(ctx, database, command, fetch_limit);
        // A session belongs to the client it was started on, so it ends before the client returns
        // to the pool. on_pool keeps its lease until this job has returned, which gives that
        // order.
        if (cs) mongoc_client_session_destroy(cs);
        return out;
    };
    auto work = on_pool(s.client, std::move(job));
    auto cancel = s.cancel;
    // The job may reach the server before this waits: a cancel then is
    // seen in the count, not lost for the whole statement.
    auto fired = [cancel, generation] { return cancel->fired.load() != generation; };
    // Whichever finishes first decides. Losing the race doesn't interrupt a driver call that is
    // already blocking, which is why the started and skip flags and the kill are needed.
    auto race = co_await rt::first_of(std::move(work), cancel->notify.wait_unless(fired));
    if (race.index() == 0) co_return std::move(std::get<0>(race));
    // A job that hasn't started will now find skip set, so no kill is sent and the message
    // promises nothing about the server.
    if (stopped_before_start(*st)) co_return std::unexpected(DbError::cancelled(kCancelled));
    // The run ends now; the kill, which a server may be slow to answer or
    // never answer, goes on by itself and leaves its outcome for the next run.
    auto kill = [](std::shared_ptr<Client> client, std::shared_ptr<Statement> st,
                   std::shared_ptr<KillNotes> notes) -> asio::awaitable<void> {
        const bool killed = co_await kill_statement(std::move(client), std::move(st));
        notes->add(killed ? kKilled : kMayFinish);
    };
    // The coroutine takes what it needs as parameters, not captures: parameters are kept in its
    // own frame, while captures would die with the lambda when this function returns. It also
    // holds the client and the notes themselves, so it doesn't depend on the session object living
    // on.
    asio::co_spawn(co_await asio::this_coro::executor, kill(s.client, st, s.kills), asio::detached);
    co_return std::unexpected(DbError::cancelled(kKilling));
}

}  // namespace

// Tests watch the commands a pool sends (command monitoring must be set
// before the pool hands out a client).
void set_pool_hook(std::function<void(mongoc_client_pool_t*)> hook) {
    // Affects pools opened from now on. open calls the hook with this mutex held, so a hook must
    // not call set_pool_hook itself.
    std::lock_guard lk(g_hook_mutex);
    g_pool_hook = std::move(hook);
}

// Either pointer may still be null, because open drops a half-built Client on its early returns.
// By the time this runs no lease may be left on the pool; jobs ensure that by holding the
// shared_ptr for as long as they run.
Client::~Client() {
    if (pool) mongoc_client_pool_destroy(pool);
    if (uri) mongoc_uri_destroy(uri);
}

asio::awaitable<std::expected<MongoSession, DbError>> open(config::ConnectionConfig c, std::string database) {
    auto job = [c = std::move(c), database = std::move(database)]() mutable -> std::expected<MongoSession, DbError> {
        // The driver is opened here, off the runtime's threads.
        if (auto why = db::bson::library_error()) return std::unexpected(DbError(*why));
        // Both library checks come before init_driver, which already calls into the driver.
        if (auto why = library_error()) return std::unexpected(DbError(*why));
        init_driver();
        auto client = std::make_shared<Client>();
        bson_error_t error;
        std::string uri_text(strutil::trim(c.mongo_uri));
        // With a tunnel the saved connection string is passed over, since its hosts aren't the
        // tunnel's local end. The address is then built from c.endpoint() below.
        const bool from_uri = !uri_text.empty() && !c.tunnel_port;
        if (from_uri) {
            client->uri = mongoc_uri_new_with_error(uri_text.c_str(), &error);
            if (!client->uri)
                return std::unexpected(DbError(fill("The connection string: {}", {err(error).message}), DbErrorKind::ConnectionLost));
        } else {
            auto [host, port] = c.endpoint();
            auto servers = server_list(host, port);
            // No host given means this machine, on the port from the endpoint.
            if (servers.empty()) servers.emplace_back("localhost", port);
            // The address list goes into a connection string: a host that
            // could add options or credentials to it is refused.
            std::string text = "mongodb://";
            for (std::size_t i = 0; i < servers.size(); ++i) {
                const auto& h = servers[i].first;
                // The parameter is unsigned char because std::isalnum is undefined for negative
                // values, which a plain char may hold for bytes above 127.
                bool plain = std::all_of(h.begin(), h.end(), [](unsigned char ch) {
                    return std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_' || ch == ':' || ch == '[' || ch == ']' || ch == '%';
                });
                if (!plain) return std::unexpected(DbError::sql(fill("The host \"{}\" can't be used in a MongoDB address", {h})));
                bool v6 = h.find(':') != std::string::npos && h.front() != '[';
                text += (i ? "," : "") + (v6 ? "[" + h + "]" : h) + ":" + std::to_string(servers[i].second);
            }
            text += "/";
            client->uri = mongoc_uri_new_with_error(text.c_str(), &error);
            if (!client->uri)
                return std::unexpected(DbError(fill("The host list: {}", {err(error).message}), DbErrorKind::ConnectionLost));
            // Without a direct connection the driver would learn the replica set members' own
            // addresses from the server and try to reach those, past the tunnel.
            if (c.tunnel_port) mongoc_uri_set_option_as_bool(client->uri, MONGOC_URI_DIRECTCONNECTION, true);
        }
        mongoc_uri_t* uri = client->uri;
        // A saved connection string keeps its user but not the password,
        // which is kept with the connection's other secrets.
        if (from_uri && !c.password.empty()) {
            // The saved password fills a gap only: the string must name a user and carry no
            // password itself. A string without a user may use another way to authenticate, and
            // one with a password keeps it.
            const char* uri_user = mongoc_uri_get_username(uri);
            const char* uri_password = mongoc_uri_get_password(uri);
            if (uri_user && *uri_user && !(uri_password && *uri_password)) mongoc_uri_set_password(uri, c.password.c_str());
        }
        // Runs after the step above, so a user entered in the connection's own field replaces the
        // one in the string, together with password and auth source. The source is "admin" when
        // none is given.
        auto user = strutil::trim(c.user);
        if (c.auth != config::AuthSource::NoPassword && !user.empty()) {
            auto source = strutil::trim(c.mongo_auth_db);
            mongoc_uri_set_username(uri, std::string(user).c_str());
            mongoc_uri_set_password(uri, c.password.c_str());
            mongoc_uri_set_auth_source(uri, source.empty() ? "admin" : std::string(source).c_str());
        }
        switch (c.ssl_mode) {
        case config::SslMode::Disable:
        case config::SslMode::Prefer:
            // Disable and Prefer both mean no TLS for an address built from host and port. A
            // connection string keeps whatever it says about TLS itself, so a "tls=true" in it
            // still holds.
            if (!from_uri) mongoc_uri_set_option_as_bool(uri, MONGOC_URI_TLS, false);
            break;
        case config::SslMode::Require:
        case config::SslMode::VerifyCa:
        case config::SslMode::VerifyFull: {
            mongoc_uri_set_option_as_bool(uri, MONGOC_URI_TLS, true);
            auto ca = strutil::trim(c.ssl_root_cert);
            // Optional: without a CA file the driver falls back on its default trust store.
            if (!ca.empty())
                mongoc_uri_set_option_as_utf8(uri, MONGOC_URI_TLSCAFILE, credentials::expand_home(ca).string().c_str());
            if (c.ssl_mode == config::SslMode::Require) {
                // Require asks for encryption without insisting on a certificate that can be
                // verified; the two Verify modes below do insist.
                mongoc_uri_set_option_as_bool(uri, MONGOC_URI_TLSALLOWINVALIDCERTIFICATES, true);
            } else {
                // The connection string's own leniency must not undo the
                // dialog's verify mode.
                for (const char* lenient : {MONGOC_URI_TLSINSECURE, MONGOC_URI_TLSALLOWINVALIDCERTIFICATES,
                                            MONGOC_URI_TLSALLOWINVALIDHOSTNAMES})
                    mongoc_uri_set_option_as_bool(uri, lenient, false);
            }
            break;
        }
        }
        if (auto app = strutil::trim(c.application_name); !app.empty()) mongoc_uri_set_appname(uri, std::string(app).c_str());
        // The clamp to between one second and one day keeps the product inside an int32: 86400 s
        // becomes 86,400,000 ms, and 0 becomes 1000 ms. It is done in 64 bits, before the cast, so
        // that a huge setting can't wrap.
        const auto ms = static_cast<std::int32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(c.connect_timeout_secs, 1), 86400) * 1000);
        mongoc_uri_set_option_as_int32(uri, MONGOC_URI_CONNECTTIMEOUTMS, ms);
        // The connect timeout covers one socket. Server selection covers the wait for any usable
        // server, so both need the limit for the ping below to give up in time.
        mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS, ms);

        MongoSession s;
        s.read_only = c.read_only;
        // The first name that isn't empty wins: the caller's argument, the connection's setting,
        // the database in the connection string, and last "test", the server's customary default.
        if (!database.empty()) s.database = database;
        else if (auto d = strutil::trim(c.database); !d.empty()) s.database = std::string(d);
        else if (const char* d = mongoc_uri_get_database(uri); d && *d) s.database = d;
        else s.database = "test";

        // The pool takes its own copy of the URI, so every option has to be set before this line;
        // later changes to uri wouldn't reach it.
        client->pool = mongoc_client_pool_new_with_error(uri, &error);
        if (!client->pool) return std::unexpected(err(error));
        // Version 2 puts server errors in an error domain of their own, apart from the driver's.
        // It has to be chosen before the pool hands out its first client, and so before the lease
        // below.
        mongoc_client_pool_set_error_api(client->pool, MONGOC_ERROR_API_VERSION_2);
        {
            std::lock_guard lk(g_hook_mutex);
            if (g_pool_hook) g_pool_hook(client->pool);
        }
        {
            // Creating a pool contacts nobody. The ping makes the first real connection, so a
            // wrong host, password or certificate is reported by open and not by the first query.
            Lease lease(*client);
            Doc ping;
            ping.append("ping", Value::int32(1));
            bson_t reply = BSON_INITIALIZER;
            bool ok = mongoc_client_command_simple(lease.get(), "admin", ping.get(), nullptr, &reply, &error);
            // Doc keeps its own copy of the reply, so the driver's buffer can be freed at once, on
            // success and failure alike. The reply is passed to err along with the error because
            // it may say more than the error does.
            Doc r(&reply);
            bson_destroy(&reply);
            if (!ok) return std::unexpected(err(error, r.get()));
        }
        s.client = std::move(client);
        return s;
    };
    auto r = co_await rt::blocking(std::move(job));
    if (!r) co_return std::unexpected(DbError(std::move(r.error())));
    co_return std::move(*r);
}

asio::awaitable<std::expected<Output, DbError>> run_command(const MongoSession& session, std::string database,
                                                            mql::command::Command command, std::size_t fetch_limit) {
    // Taken before the command starts: a cancel raises the count, and run_raced compares it with
    // this value. A cancel from before this point therefore doesn't touch this command.
    const auto generation = session.cancel->fired.load();
    co_return co_await run_raced(session, std::move(database), std::move(command), fetch_limit, generation);
}

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(const MongoSession& session, gate::Text admitted,
                                                                std::size_t fetch_limit) {
    const std::string text = std::move(admitted).take();
    using namespace mql::command;
    const auto start = std::chrono::steady_clock::now();
    // Cancels from now on end this run, also between two statements.
    const auto generation = session.cancel->fired.load();
    // A limit of 0 is raised to 1, so the statements below are never run with a fetch limit of
    // nothing.
    fetch_limit = std::max<std::size_t>(fetch_limit, 1);
    // The whole text is parsed before anything is sent. A syntax error in the third statement
    // therefore keeps the first two from running as well.
    auto cmds = commands(text);
    if (!cmds) co_return std::unexpected(DbError::sql(cmds.error().located(text)));
    if (cmds->empty()) co_return std::unexpected(DbError::sql("There's nothing to run"));
    // Checked for all statements ahead of the loop, so a script that reads first and writes later
    // is refused whole instead of stopping halfway.
    if (session.read_only)
        for (const auto& c : *cmds)
            if (!is_read(c))
                co_return std::unexpected(DbError::sql(fill("{} would change data, and this connection is read-only", {describe(c)})));

    std::string current = session.database;
    QueryOutcome out;
    const bool several = cmds->size() >= 2;
    for (std::size_t i = 0; i < cmds->size(); ++i) {
        Command& c = (*cmds)[i];
        // A use statement is handled here and sends nothing. It changes only this run's local
        // name; session.database stays as it was, so the next run starts from there again.
        if (auto* u = std::get_if<Use>(&c.target)) {
            current = u->database;
            out.messages.push_back(fill("switched to db {} (for the rest of this script; pick the database in the toolbar to keep it)", {current}));
            continue;
        }
        std::string db = c.database.value_or(current);
        // True only for rows from the session's own database. With the session on "shop", a find
        // after "use logs" isn't its own, and after "use shop" it is again. A database named in
        // the statement itself counts as foreign even when it is the same one.
        const bool own_db = !c.database && current == session.database;
        std::expected<Output, DbError> r;
        // A cancel that came between two statements finds nobody waiting on the notification, so
        // the count is compared before the next one is sent.
        if (session.cancel->fired.load() != generation) r = std::unexpected(DbError::cancelled(kCancelled));
        else r = co_await run_raced(session, db, c, fetch_limit, generation);
        // The first failure ends the script and only the error is returned, without the messages
        // of earlier statements, though what those wrote stays written. Kill notes are not taken
        // on this path and wait for a later run.
        if (!r) {
            DbError e = std::move(r.error());
            // The position counts from 1 and includes use statements, so it matches what the user
            // sees in the text.
            if (several) e = std::move(e).prefixed(fill("Statement {} ({}): ", {std::to_string(i + 1), describe(c)}));
            co_return std::unexpected(std::move(e));
        }
        out.messages.push_back(summary(c, *r));
        if (auto* d = std::get_if<Documents>(&*r)) {
            // The grid's edits come back through apply_updates, which writes to session.database.
            // Rows from another database would be saved into the wrong one, so they are marked as
            // not editable.
            mql::cells::Source edit = d->edit;
            if (std::holds_alternative<mql::cells::FromCollection>(edit) && !own_db)
                edit = mql::cells::NotEditable{"the documents are in another database than the console's"};
            // Each statement that returns documents replaces the grid of the one before, so the
            // last one is shown. Other statements leave only their summary in the messages.
            out.result = mql::cells::result_set(d->documents, edit, d->more);
        }
    }
    // What the server answered to kills sent after earlier runs ended.
    for (auto& note : session.kills->take()) out.notices.push_back(std::move(note));
    out.elapsed = std::chrono::steady_clock::now() - start;
    co_return out;
}

asio::awaitable<std::expected<std::uint64_t, std::string>> apply_updates(const MongoSession& session,
                                                                         gate::Writes writes) {
    const std::vector<std::string>& statements = writes.statements();
    // The server has no read-only mode of its own: this is the fence.
    if (session.read_only) co_return std::unexpected(std::string("This connection is read-only"));
    // One parsed edit. The text is kept beside the parsed parts so that an error can quote the
    // edit it is about.
    struct Edit {
        std::string collection;
        Doc filter, update;
        std::string statement;
    };
    // All edits are parsed before the server is contacted, so one that can't be read stops the
    // list while nothing has been saved.
    std::vector<Edit> edits;
    for (auto& text : statements) {
        auto cmds = mql::command::commands(text);
        if (!cmds) co_return std::unexpected(cmds.error().located(text));
        if (cmds->empty()) co_return std::unexpected(std::string("an empty edit"));
        auto* col = std::get_if<mql::command::Collection>(&cmds->back().target);
        if (!col || col->method != "updateOne") co_return std::unexpected(fill("Not an update: {}", {text}));
        auto filter = arg_doc(col->args, 0, "the filter");
        if (!filter) co_return std::unexpected(std::move(filter.error().message));
        auto update = arg_doc(col->args, 1, "the update");
        if (!update) co_return std::unexpected(std::move(update.error().message));
        edits.push_back({col->name, std::move(*filter), std::move(*update), std::move(text)});
    }
    if (edits.empty()) co_return 0;
    // Two passes on one client: the first checks that each filter matches exactly one document,
    // the second writes. If the third of three edits matches nothing, the first pass ends the job
    // before the first edit is saved.
    auto job = [database = session.database, edits = std::move(edits)](Ctx& ctx) -> std::expected<std::uint64_t, DbError> {
        DbH db(ctx, database);
        auto fail = [](std::string m) { return std::unexpected(DbError(std::move(m))); };
        for (const auto& e : edits) {
            // At most two matches tell "one" from "several".
            Coll coll(db, e.collection);
            // Only the count matters, so just _id is fetched, and at most two of them: 0 means the
            // row is gone, 1 is right, and 2 stands for "several" without reading the rest.
            Doc projection;
            projection.append("_id", Value::int32(1));
            Doc opts;
            opts.append("limit", Value::int64(2));
            opts.append("projection", Value::document(projection));
            mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll.h, e.filter.get(), opts.get(), nullptr);
            auto found = drain(cursor, 2);
            if (!found) return fail(found.error().message);
            auto n = found->first.size();
            if (n != 1) return fail(not_one_row(n, e.statement));
        }
        std::uint64_t total = 0;
        std::size_t applied = 0;
        // Edits apply one by one: a failure says how many are already in.
        auto after = [&](std::string m) {
            // With nothing saved yet the message stands alone. If the third edit fails after two
            // went in, the user is told that 2 earlier edits stay saved, since no transaction
            // takes them back.
            if (applied == 0) return m;
            return fill("{}\n{} earlier edit(s) of this list were already saved and stay saved.", {m, std::to_string(applied)});
        };
        for (const auto& e : edits) {
            Coll coll(db, e.collection);
            bson_t reply = BSON_INITIALIZER;
            bson_error_t error;
            bool ok = mongoc_collection_update_one(coll.h, e.filter.get(), e.update.get(), nullptr, &reply, &error);
            Doc r(&reply);
            bson_destroy(&reply);
            if (!ok) return fail(after(err(error, r.get()).message));
            auto matched = r.get("matchedCount");
            // Checked again although the first pass found one match, because another client, or an
            // earlier edit of this list, may have changed the document since. A reply without the
            // field counts as 0 and so as a failure.
            std::int64_t m = matched ? number(matched->raw()).value_or(0) : 0;
            if (m != 1) {
                if (applied == 0) return fail(not_one_row(static_cast<std::uint64_t>(m), e.statement));
                return fail(after(fill("An edit matched {} documents instead of one, so it and the edits after it were not saved: {}",
                                       {std::to_string(m), e.statement})));
            }
            auto modified = r.get("modifiedCount");
            // Counts changed documents, not edits: an update that sets the value already there
            // matches one and modifies none. Three edits, one of them such, give a total of 2.
            total += static_cast<std::uint64_t>(modified ? number(modified->raw()).value_or(0) : 0);
            ++applied;
        }
        return total;
    };
    auto r = co_await on_pool(session.client, std::move(job));
    if (!r) co_return std::unexpected(std::move(r.error().message));
    co_return *r;
}

// --- Catalog ------------------------------------------------------------

asio::awaitable<std::expected<std::vector<CollectionEntry>, DbError>> collections(const MongoSession& session,
                                                                                  std::string database) {
    auto job = [database = std::move(database)](Ctx& ctx) -> std::expected<std::vector<CollectionEntry>, DbError> {
        DbH db(ctx, database);
        Doc cmd;
        cmd.append("listCollections", Value::int32(1));
        cmd.append("nameOnly", Value::boolean(true));
        // Together with nameOnly this lets a user who has rights on single collections only still
        // get those listed, where the plain command would be refused.
        cmd.append("authorizedCollections", Value::boolean(true));
        auto docs = cursor_command(db, cmd);
        if (!docs) return std::unexpected(std::move(docs.error()));
        std::vector<CollectionEntry> out;
        for (const auto& d : *docs) {
            auto name = d.get("name");
            // An entry without a text name is left out instead of failing the whole list.
            if (!name || name->type() != BSON_TYPE_UTF8) continue;
            auto type = d.get("type");
            out.push_back({std::string(name->string()), type && type->type() == BSON_TYPE_UTF8 && type->string() == "view"});
        }
        // The server promises no order. The view flag breaks ties between equal names.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return std::tie(a.name, a.view) < std::tie(b.name, b.view); });
        return out;
    };
    co_return co_await on_pool(session.client, std::move(job));
}

asio::awaitable<std::expected<std::vector<Doc>, DbError>> sample(const MongoSession& session, std::string database,
                                                                 std::string collection) {
    auto job = [database = std::move(database), collection = std::move(collection)](Ctx& ctx) -> std::expected<std::vector<Doc>, DbError> {
        DbH db(ctx, database);
        Coll coll(db, collection);
        Doc opts;
        // The first 200 documents in whatever order the server returns them: there is no sort and
        // no random choice.
        opts.append("limit", Value::int64(200));
        Doc filter;
        mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll.h, filter.get(), opts.get(), nullptr);
        auto r = drain(cursor, 200);
        if (!r) return std::unexpected(std::move(r.error()));
        // The explicit move matters: first is a member of r, not a local variable of its own, so a
        // plain return would copy all the documents.
        return std::move(r->first);
    };
    co_return co_await on_pool(session.client, std::move(job));
}

asio::awaitable<std::expected<std::vector<Doc>, DbError>> indexes(const MongoSession& session, std::string database,
                                                                  std::string collection) {
    auto job = [database = std::move(database), collection = std::move(collection)](Ctx& ctx) -> std::expected<std::vector<Doc>, DbError> {
        DbH db(ctx, database);
        Doc cmd;
        cmd.append("listIndexes", Value::str(collection));
        // Returns the server's index descriptions unchanged. Those still carry fields that can't
        // be sent back, which create_index_like removes.
        return cursor_command(db, cmd);
    };
    co_return co_await on_pool(session.client, std::move(job));
}

asio::awaitable<std::expected<void, std::string>> insert_documents(const MongoSession& session, std::string database,
                                                                   std::string collection, std::vector<Doc> documents) {
    if (session.read_only) co_return std::unexpected(std::string("This connection is read-only"));
    // The driver treats an insert of no documents as an error, so an empty list succeeds here
    // without a call.
    if (documents.empty()) co_return std::expected<void, std::string>{};
    auto job = [database = std::move(database), collection = std::move(collection),
                documents = std::move(documents)](Ctx& ctx) -> std::expected<void, DbError> {
        DbH db(ctx, database);
        Coll coll(db, collection);
        // An array, not a vector: bson_t's alignment attribute would be
        // dropped from a vector's element type.
        auto raw = std::make_unique<const bson_t*[]>(documents.size());
        // The pointers only borrow from documents, which the job owns, so the vector must stay
        // unchanged until the insert has returned.
        for (std::size_t i = 0; i < documents.size(); ++i) raw[i] = documents[i].get();
        bson_error_t error;
        bson_t reply = BSON_INITIALIZER;
        // Without options the insert is ordered: it stops at the first document that fails, for
        // example on a duplicate _id, and those before it stay in the collection.
        bool ok = mongoc_collection_insert_many(coll.h, raw.get(), documents.size(), nullptr, &reply, &error);
        Doc r(&reply);
        bson_destroy(&reply);
        if (!ok) return std::unexpected(err(error, r.get()));
        return {};
    };
    co_return to_message(co_await on_pool(session.client, std::move(job)));
}

asio::awaitable<std::expected<std::int64_t, DbError>> estimated_count(const MongoSession& session, std::string database,
                                                                      std::string collection) {
    auto job = [database = std::move(database), collection = std::move(collection)](Ctx& ctx) -> std::expected<std::int64_t, DbError> {
        DbH db(ctx, database);
        return estimated_count_of(db, collection);
    };
    co_return co_await on_pool(session.client, std::move(job));
}

asio::awaitable<std::expected<std::optional<Doc>, DbError>> collection_info(const MongoSession& session,
                                                                            std::string database,
                                                                            std::string collection) {
    auto job = [database = std::move(database), collection = std::move(collection)](Ctx& ctx) -> std::expected<std::optional<Doc>, DbError> {
        DbH db(ctx, database);
        Doc filter;
        filter.append("name", Value::str(collection));
        Doc cmd;
        cmd.append("listCollections", Value::int32(1));
        cmd.append("filter", Value::document(filter));
        auto docs = cursor_command(db, cmd);
        if (!docs) return std::unexpected(std::move(docs.error()));
        // No match is an answer, not an error: the empty optional tells the caller that the
        // collection doesn't exist or isn't visible to this user.
        if (docs->empty()) return std::optional<Doc>{};
        return std::optional<Doc>{std::move(docs->front())};
    };
    co_return co_await on_pool(session.client, std::move(job));
}

asio::awaitable<std::expected<std::vector<std::string>, DbError>> database_names(const MongoSession& session) {
    auto job = [](Ctx& ctx) -> std::expected<std::vector<std::string>, DbError> {
        // listDatabases is accepted on the admin database only, whichever database the session is
        // on.
        DbH admin(ctx, "admin");
        Doc cmd;
        cmd.append("listDatabases", Value::int32(1));
        cmd.append("nameOnly", Value::boolean(true));
        auto r = run_command_doc(admin, cmd);
        if (!r) return std::unexpected(std::move(r.error()));
        std::vector<std::string> out;
        if (auto dbs = r->get("databases"); dbs && dbs->type() == BSON_TYPE_ARRAY)
            dbs->doc().each([&](std::string_view, const bson_value_t& v) {
                // Elements that aren't documents, or have no text name, are skipped. A reply
                // without the array gives an empty list and not an error.
                if (v.value_type != BSON_TYPE_DOCUMENT) return;
                auto n = mql::bson::doc_of(v).get("name");
                if (n && n->type() == BSON_TYPE_UTF8) out.emplace_back(n->string());
            });
        return out;
    };
    co_return co_await on_pool(session.client, std::move(job));
}

asio::awaitable<std::expected<std::string, DbError>> server_version(const MongoSession& session) {
    auto job = [](Ctx& ctx) -> std::expected<std::string, DbError> {
        DbH admin(ctx, "admin");
        Doc cmd;
        cmd.append("buildInfo", Value::int32(1));
        auto r = run_command_doc(admin, cmd);
        if (!r) return std::unexpected(std::move(r.error()));
        auto v = r->get("version");
        // An empty string means that the server answered without a version; a command that failed
        // is an error instead.
        return std::string(v && v->type() == BSON_TYPE_UTF8 ? v->string() : "");
    };
    co_return co_await on_pool(session.client, std::move(job));
}

// --- Table copy -----------------------------------------------------------

namespace {

std::expected<void, DbError> read_only_refused() {
    return std::unexpected(DbError::sql("This connection is read-only"));
}

// One write command in the database; its reply only checked.
asio::awaitable<std::expected<void, DbError>> write_command(const MongoSession& session, std::string database,
                                                            Doc command) {
    // Doesn't look at read_only itself, so each caller has to refuse a read-only session before
    // coming here.
    auto job = [database = std::move(database), command = std::move(command)](Ctx& ctx) -> std::expected<void, DbError> {
        DbH db(ctx, database);
        auto r = run_write_doc(db, command);
        if (!r) return std::unexpected(std::move(r.error()));
        return {};
    };
    co_return co_await on_pool(session.client, std::move(job));
}

}  // namespace

asio::awaitable<std::expected<void, DbError>> create_collection(const MongoSession& session, std::string database,
                                                                std::string collection) {
    // Refused before anything is sent, as in the other writing functions: the server doesn't know
    // that the connection is meant to be read-only.
    if (session.read_only) co_return read_only_refused();
    Doc cmd;
    cmd.append("create", Value::str(collection));
    co_return co_await write_command(session, std::move(database), std::move(cmd));
}

asio::awaitable<std::expected<void, DbError>> drop_collection(const MongoSession& session, std::string database,
                                                              std::string collection) {
    if (session.read_only) co_return read_only_refused();
    Doc cmd;
    cmd.append("drop", Value::str(collection));
    co_return co_await write_command(session, std::move(database), std::move(cmd));
}

asio::awaitable<std::expected<std::int64_t, DbError>> count_documents(const MongoSession& session, std::string database,
                                                                      std::string collection) {
    auto job = [database = std::move(database), collection = std::move(collection)](Ctx& ctx) -> std::expected<std::int64_t, DbError> {
        DbH db(ctx, database);
        Coll coll(db, collection);
        Doc filter;
        bson_error_t error;
        // The empty filter matches every document, so this is an exact count that the server has
        // to work out, slower on a large collection than estimated_count. The driver reports
        // failure as -1, hence the test for a negative number.
        std::int64_t n = mongoc_collection_count_documents(coll.h, filter.get(), nullptr, nullptr, nullptr, &error);
        if (n < 0) return std::unexpected(err(error));
        return n;
    };
    co_return co_await on_pool(session.client, std::move(job));
}

asio::awaitable<std::expected<std::vector<Doc>, DbError>> read_documents(const MongoSession& session,
                                                                         std::string database, std::string collection,
                                                                         std::optional<Value> after, std::size_t limit) {
    auto job = [database = std::move(database), collection = std::move(collection), after = std::move(after),
                limit](Ctx& ctx) -> std::expected<std::vector<Doc>, DbError> {
        DbH db(ctx, database);
        Coll coll(db, collection);
        Doc filter;
        // Reads on from a known place instead of skipping rows, so a later page costs no more than
        // the first. Without after it starts at the lowest _id; with after 50 and limit 100 it
        // asks for the 100 lowest ids above 50.
        if (after) {
            Doc gt;
            gt.append("$gt", *after);
            filter.append("_id", Value::document(gt));
        }
        Doc sort;
        // The ascending order is what makes paging work: the _id of the last document returned is
        // the value to pass as after next time. It also lets the server use the index on _id.
        sort.append("_id", Value::int32(1));
        Doc opts;
        opts.append("sort", Value::document(sort));
        opts.append("limit", Value::int64(static_cast<std::int64_t>(limit)));
        mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll.h, filter.get(), opts.get(), nullptr);
        // The same limit goes to the server and to drain, so neither side handles more than one
        // page.
        auto r = drain(cursor, limit);
        if (!r) return std::unexpected(std::move(r.error()));
        return std::move(r->first);
    };
    co_return co_await on_pool(session.client, std::move(job));
}

asio::awaitable<std::expected<void, DbError>> create_index(const MongoSession& session, std::string database,
                                                           std::string collection, std::string name,
                                                           std::vector<std::string> fields, bool unique) {
    if (session.read_only) co_return read_only_refused();
    Doc index;
    index.append("key", Value::document(key_document(fields)));
    index.append("name", Value::str(name));
    // Sent only when wanted; leaving the field out means an ordinary index.
    if (unique) index.append("unique", Value::boolean(true));
    co_return co_await create_index_like(session, std::move(database), std::move(collection), std::move(index));
}

asio::awaitable<std::expected<void, DbError>> create_index_like(const MongoSession& session, std::string database,
                                                                std::string collection, Doc index) {
    if (session.read_only) co_return read_only_refused();
    Doc clean;
    index.each([&](std::string_view key, const bson_value_t& v) {
        // These two fields come with an index description read from a server but don't belong in a
        // new one: "v" is the index format's version, which the target server should choose, and
        // "ns" names the collection it was read from. Everything else, such as the key, name and
        // unique, is copied in its order.
        if (key != "v" && key != "ns") clean.append(key, Value::from(v));
    });
    Doc list;
    // createIndexes takes a list, so the one index becomes an array with the single key "0".
    list.append("0", Value::document(clean));
    Doc cmd;
    cmd.append("createIndexes", Value::str(collection));
    cmd.append("indexes", Value::array(list));
    co_return co_await write_command(session, std::move(database), std::move(cmd));
}

}  // namespace db::mongo
