// The tool runner: hands file tools to the shared-folder tools on the
// blocking pool; otherwise finds the shared connection a tool names, waits
// for its turn on that connection's database (or gives up when the call is
// cancelled) and runs the tool's body.
#include <algorithm>
#include <variant>

#include "db/catalog.h"
#include "db/keychain.h"
#include "files.h"
#include "mcp.h"
#include "rt/asio.h"
#include "strutil.h"

namespace mcp {

// Turns a tool name and its JSON arguments into a result or an error text. Server::tool is the way
// in: it first picks off the tools that need no database, then takes the settings from
// connection(), the permits from exclusive(), and passes both on to the tool's body. Calls share
// two tables on the Server, the passwords already read and the mutexes per connection and
// database, each behind its own std::mutex. The permits have to be held before a body touches a
// session and until it has finished.
std::string keychain_password(const config::ConnectionConfig& c) {
    auto copy = c;
    db::keychain::load_password(copy);
    return copy.password;
}

namespace {

// File databases have no password to fetch, and a Snowflake login through ConnectionsToml is ruled
// out whatever auth says. For the rest, save_password must be set and auth must be Password.
bool uses_keychain(const config::ConnectionConfig& c) {
    using config::Driver;
    if (!c.save_password || c.driver == Driver::Sqlite || c.driver == Driver::DuckDb) return false;
    if (c.driver == Driver::Snowflake && c.snowflake_auth == config::SnowflakeAuth::ConnectionsToml) return false;
    return c.auth == config::AuthSource::Password;
}

// An unknown name and a connection that isn't shared get the same text, so the reply doesn't tell
// them apart.
std::string not_available(std::string_view name) {
    return "no connection named \"" + std::string(name) + "\" is available; use list_connections";
}

}  // namespace

// Works on settings loaded afresh and returns a changed copy, so the limits set here are never
// written back. It reads files and perhaps the keychain, which is why tool() runs it on the
// blocking pool.
std::expected<config::ConnectionConfig, std::string> Server::connection(const Json& args) {
    auto name = arg(args, "connection");
    if (!name) return std::unexpected(std::string("connection is required"));
    auto all = config::load_connections();
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const config::ConnectionConfig& c) { return c.id == *name || c.display_name() == *name; });
    // Ignoring case is the second choice: with "Prod" and "prod" both defined, asking for "prod"
    // gets the exact one even when "Prod" comes first.
    if (it == all.end())
        it = std::find_if(all.begin(), all.end(),
                          [&](const config::ConnectionConfig& c) { return strutil::iequals_ascii(c.display_name(), *name); });
    if (it == all.end() || !it->mcp_enabled) return std::unexpected(not_available(*name));

    config::ConnectionConfig work = *it;
    // This can only tighten: a connection the user made read-only stays so when writes are
    // allowed. Writes need mcp_allow_writes true and read_only false, the same rule
    // list_connections reports.
    if (!work.mcp_allow_writes) work.read_only = true;
    work.model_session = true;
    if (uses_keychain(work)) {
        // Held across the one keychain read, so each connection is read once.
        std::lock_guard lk(passwords_m);
        auto found = passwords.find(work.id);
        // The id is the key, so renaming a connection causes no second read. An empty result is
        // stored like any other.
        if (found == passwords.end()) found = passwords.emplace(work.id, read_keychain(work)).first;
        work.password = found->second;
        work.password_loaded = true;
    }
    return work;
}

// Returns one permit per distinct database; the caller keeps the vector for as long as it needs
// them to itself.
asio::awaitable<std::vector<rt::Permit>> Server::exclusive(std::string connection_id, std::vector<std::string> databases) {
    // One fixed order for everybody: a call for (a, b) and another for (b, a) both take a first,
    // so neither can hold what the other waits for.
    std::sort(databases.begin(), databases.end());
    // Most tools pass the same name twice. Without this the second lock would wait for the permit
    // this very call holds. unique only drops neighbours, so the sort must come first.
    databases.erase(std::unique(databases.begin(), databases.end()), databases.end());
    std::vector<std::shared_ptr<rt::Mutex>> mutexes;
    {
        // Guards the table alone and is released before the first co_await, so no thread lock is
        // held while the coroutine is suspended.
        std::lock_guard lk(locks_m);
        for (auto& d : databases) {
            // The lookup inserts a null pointer for a new pair, filled in on the next line.
            // Callers share the mutex through shared_ptr copies.
            auto& m = locks[{connection_id, d}];
            if (!m) m = std::make_shared<rt::Mutex>();
            mutexes.push_back(m);
        }
    }
    std::vector<rt::Permit> held;
    for (auto& m : mutexes) held.push_back(co_await m->lock());
    co_return held;
}

asio::awaitable<ToolOutcome> Server::tool(std::string name, Json args, std::string key) {
    auto specs = files::specs();
    if (std::any_of(specs.begin(), specs.end(), [&](const files::FileToolSpec& s) { return s.name == name; })) {
        // No connection, lock or token: the file system is all they share.
        auto job = [name, args]() -> ToolOutcome {
            auto done = files::call_with(files::shared(), name, args);
            // An empty answer means call_with didn't know the name; otherwise the tool's own
            // result or error passes through.
            return done ? std::move(*done) : std::unexpected("unknown tool: " + name);
        };
        auto r = co_await rt::blocking(std::move(job));
        // Two layers of failure: r is whether the job ran at all, *r is what the tool itself
        // answered.
        if (!r) co_return std::unexpected(r.error());
        co_return std::move(*r);
    }
    if (name == "list_connections" || name == "list_saved_queries" || name == "get_saved_query") {
        // They read files: off the runtime's workers.
        auto job = [this, name, args]() -> ToolOutcome {
            if (name == "list_connections") return list_connections(pool);
            if (name == "list_saved_queries") return list_saved_queries(args);
            return get_saved_query(args);
        };
        auto r = co_await rt::blocking(std::move(job));
        if (!r) co_return std::unexpected(r.error());
        co_return std::move(*r);
    }

    // Copies args, because the tool's body still needs them after the lookup.
    auto find = [this, args] { return connection(args); };
    auto found = co_await rt::blocking(std::move(find));
    if (!found) co_return std::unexpected(found.error());
    if (!*found) co_return std::unexpected(found->error());
    config::ConnectionConfig conn = std::move(**found);

    std::string database = conn.default_database();
    if (args.is_object()) {
        auto it = args.find("database");
        // A missing, non-string or blank value keeps the connection's default: "  sales " gives
        // "sales", while "   " or 5 changes nothing.
        if (it != args.end() && it->is_string() && !strutil::is_blank(it->get_ref<const std::string&>()))
            database = std::string(strutil::trim(it->get_ref<const std::string&>()));
    }
    // Starts equal to database, so a comparison without other_database stays within one database
    // and takes one lock. With "sales" and "archive" it takes two.
    std::string other = database;
    if (name == "compare_tables")
        if (auto o = arg(args, "other_database")) other = *o;

    auto token = this->token(key);
    std::vector<std::string> names{database, other};
    auto wait = exclusive(conn.id, std::move(names));
    auto stop = token.cancelled();
    // Index 0 is the permits, index 1 the cancellation, following the order of the arguments.
    auto race = co_await rt::first_of(std::move(wait), std::move(stop));
    if (race.index() == 1) co_return std::unexpected(std::string("cancelled"));
    // Lives in this coroutine's frame, so the bodies below are awaited here and not handed back
    // unfinished; the permits last until they end.
    auto guards = std::move(std::get<0>(race));

    if (name == "list_databases" || name == "list_schemas" || name == "get_ddl") {
        if (name == "get_ddl") {
            auto find = object(conn, database, std::move(args), "name");
            auto found = co_await std::move(find);
            if (!found) co_return std::unexpected(found.error());
            auto read = db::object_ddl(found->session, found->schema, found->object);
            auto ddl = co_await std::move(read);
            if (!ddl) co_return std::unexpected(ddl.error());
            Json r;
            r["ddl"] = std::move(*ddl);
            co_return r;
        }
        std::string scope = "mcp";
        auto get = pool.get(conn, database, std::move(scope));
        auto session = co_await std::move(get);
        if (!session) co_return std::unexpected(session.error().message);
        Json r;
        if (name == "list_databases") {
            auto list = db::list_databases(*session, conn);
            auto listed = co_await std::move(list);
            if (!listed) co_return std::unexpected(listed.error());
            r["databases"] = *listed;
        } else {
            auto list = schemas(database, *session, conn);
            auto listed = co_await std::move(list);
            if (!listed) co_return std::unexpected(listed.error());
            // Names the database actually used, which the client may not know when it left the
            // argument out.
            r["database"] = database;
            r["schemas"] = *listed;
        }
        co_return r;
    }
    if (name == "list_objects") {
        auto body = list_objects(std::move(conn), std::move(database), std::move(args));
        co_return co_await std::move(body);
    }
    if (name == "describe_table") {
        auto body = describe(std::move(conn), std::move(database), std::move(args));
        co_return co_await std::move(body);
    }
    if (name == "compare_tables") {
        auto body = compare(std::move(conn), std::move(database), std::move(other), std::move(args));
        co_return co_await std::move(body);
    }
    if (name == "run_query") {
        // The race above covered only the wait for the lock; the token goes along so that the
        // query itself can be cancelled.
        auto body = run_query(std::move(conn), std::move(database), std::move(args), std::move(token));
        co_return co_await std::move(body);
    }
    // Reached only after the connection was found and locked, so an unknown tool called without a
    // connection gets "connection is required" instead.
    std::string unknown = "unknown tool: " + name;
    co_return std::unexpected(std::move(unknown));
}

}  // namespace mcp
