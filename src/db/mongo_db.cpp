// Database methods, server commands, show words and the dispatch of one
// parsed statement; all on the blocking side.
#include <algorithm>

#include "db/mongo_driver.h"
#include "mql/fill.h"
#include "mql/value.h"

namespace db::mongo {

using mql::fill;

namespace {

// Builds the one-field command {name: 1}, so cmd1("dbStats") gives {dbStats: 1}. Fields appended
// afterwards follow the name, which has to stay first because the server takes a command's first
// key as its name.
Doc cmd1(const char* name) {
    Doc d;
    d.append(name, Value::int32(1));
    return d;
}

// Stable sort by the string field "name": documents without one first.
void sort_by_name(std::vector<Doc>& docs) {
    // An absent or non-string name becomes nullopt, which compares less than any string. Strings
    // compare byte by byte, so "Zoo" comes before "apple".
    auto key = [](const Doc& d) -> std::optional<std::string> {
        auto n = d.get("name");
        if (!n || n->type() != BSON_TYPE_UTF8) return std::nullopt;
        return std::string(n->string());
    };
    std::stable_sort(docs.begin(), docs.end(), [&](const Doc& a, const Doc& b) { return key(a) < key(b); });
}

// A missing field and one that isn't an array both give an empty vector, so callers can't tell
// them from an empty list. Elements that aren't documents are skipped.
std::vector<Doc> documents_of_array(const Doc& reply, std::string_view field) {
    std::vector<Doc> out;
    auto v = reply.get(field);
    if (!v || v->type() != BSON_TYPE_ARRAY) return out;
    v->doc().each([&](std::string_view, const bson_value_t& e) {
        if (e.value_type == BSON_TYPE_DOCUMENT) out.push_back(mql::bson::doc_of(e));
    });
    return out;
}

Output documents(std::vector<Doc> docs, const char* reason) {
    return Documents{std::move(docs), mql::cells::NotEditable{reason}, false};
}

// Turns argument 0 into a command: the string "ping" becomes {ping: 1}, while a document is used
// as it is. No value or another type is refused under the name of the calling method, and an
// evaluation error passes through unchanged.
std::expected<Doc, DbError> command_document(const std::vector<Expr>& args, const std::string& method) {
    auto refuse = [&] { return std::unexpected(DbError::sql(fill("{}() needs a command document", {method}))); };
    auto v = arg_value(args, 0);
    if (!v) return std::unexpected(std::move(v.error()));
    if (!*v) return refuse();
    if ((*v)->type() == BSON_TYPE_UTF8) {
        Doc d;
        d.append((*v)->string(), Value::int32(1));
        return d;
    }
    if ((*v)->type() == BSON_TYPE_DOCUMENT) return (*v)->doc();
    return refuse();
}

// Commands whose replies report write errors; a raw command of these kinds
// gets the same reply check as the methods that send them.
bool writes(const Doc& command) {
    static constexpr std::string_view kWriting[] = {
        "insert", "update", "delete", "findAndModify", "findandmodify", "createIndexes", "dropIndexes", "drop",
        "renameCollection", "create", "dropDatabase", "collMod"};
    bool hit = false;
    bool first = true;
    // Only the first key decides, since it names the command: {insert: "c", ...} counts as a
    // write, but {find: "insert"} doesn't. The match is case-sensitive, hence both spellings of
    // findAndModify.
    command.each([&](std::string_view key, const bson_value_t&) {
        if (first) hit = std::find(std::begin(kWriting), std::end(kWriting), key) != std::end(kWriting);
        first = false;
    });
    return hit;
}

}  // namespace

// Sends one command with the statement's options, so it runs in the statement's session. A failure
// still has a reply, which err() reads along with the driver's error.
std::expected<Doc, DbError> run_command_doc(DbH& db, const Doc& command) {
    bson_t reply = BSON_INITIALIZER;
    bson_error_t error;
    bool ok = mongoc_database_command_with_opts(db.h, command.get(), nullptr, db.ctx.opts.get(), &reply, &error);
    Doc r(&reply);
    bson_destroy(&reply);
    if (!ok) return std::unexpected(err(error, r.get()));
    return r;
}

// A command can answer ok: 1 and still list write errors in its reply, so success from the driver
// isn't enough for a write. check_write gets the reply only after the command itself succeeded.
std::expected<Doc, DbError> run_write_doc(DbH& db, const Doc& command) {
    auto r = run_command_doc(db, command);
    if (!r) return r;
    if (auto w = check_write(*r); !w) return std::unexpected(std::move(w.error()));
    return r;
}

std::expected<std::pair<std::vector<Doc>, bool>, DbError> drain(mongoc_cursor_t* cursor, std::size_t max) {
    std::vector<Doc> out;
    bool more = false;
    const bson_t* doc = nullptr;
    while (mongoc_cursor_next(cursor, &doc)) {
        // The limit is tested after a document arrives and before it is stored. With max 5 and six
        // results, the sixth sets more and is dropped; with exactly five, the loop ends by itself
        // and more stays false.
        if (out.size() >= max) {
            more = true;
            break;
        }
        out.emplace_back(doc);
    }
    bson_error_t error;
    const bson_t* reply = nullptr;
    // The loop also ends when the cursor fails, so the error has to be asked for here, or a broken
    // read would pass for a short result. After an early stop the question is skipped.
    if (!more && mongoc_cursor_error_document(cursor, &error, &reply)) {
        // The error is built before the cursor is destroyed, because reply points into memory the
        // cursor owns.
        DbError e = err(error, reply);
        mongoc_cursor_destroy(cursor);
        return std::unexpected(std::move(e));
    }
    mongoc_cursor_destroy(cursor);
    return std::pair{std::move(out), more};
}

std::expected<std::vector<Doc>, DbError> cursor_command(DbH& db, const Doc& command) {
    bson_t reply = BSON_INITIALIZER;
    bson_error_t error;
    if (!mongoc_database_command_with_opts(db.h, command.get(), nullptr, db.ctx.opts.get(), &reply, &error)) {
        DbError e = err(error, &reply);
        // No cursor exists on this path to take the reply, so it is destroyed here. On the success
        // path a second destroy would free it twice.
        bson_destroy(&reply);
        return std::unexpected(std::move(e));
    }
    // The cursor takes the reply (and destroys it).
    mongoc_cursor_t* cursor = mongoc_cursor_new_from_command_reply_with_opts(db.ctx.client, &reply, db.ctx.opts.get());
    // With SIZE_MAX as the limit the whole result is held in memory, and the more flag has no use.
    // drain destroys the cursor on success and on failure.
    auto r = drain(cursor, SIZE_MAX);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(r->first);
}

// Runs {command: 1} against the handle's own database and lists the documents in the reply's array
// called field. run_db and run_show share it, so both give the same listing.
OutputResult users_or_roles(DbH& db, const char* command, const char* field) {
    auto r = run_command_doc(db, cmd1(command));
    if (!r) return std::unexpected(std::move(r.error()));
    return documents(documents_of_array(*r, field), "users and roles are changed with commands");
}

// Compares the method name exactly, one branch after another; each branch returns, and a name that
// matches none reaches the error at the end.
OutputResult run_db(DbH& db, const std::string& m, const std::vector<Expr>& args) {
    auto reply_of = [&](const Doc& cmd) -> OutputResult {
        auto r = run_command_doc(db, cmd);
        if (!r) return std::unexpected(std::move(r.error()));
        return one(std::move(*r));
    };
    // Opens a second handle on "admin" over the same context, so the command keeps the statement's
    // client and session whatever database is current. The handle is released on return, and only
    // the reply leaves.
    auto on_admin = [&](const Doc& cmd) -> std::expected<Doc, DbError> {
        DbH admin(db.ctx, "admin");
        return run_command_doc(admin, cmd);
    };
    // Answered from the handle, without asking the server.
    if (m == "getName") {
        Doc d;
        d.append("name", Value::str(db.name));
        return one(std::move(d));
    }
    if (m == "stats") return reply_of(cmd1("dbStats"));
    if (m == "version") {
        auto r = run_command_doc(db, cmd1("buildInfo"));
        if (!r) return std::unexpected(std::move(r.error()));
        auto v = r->get("version");
        Doc d;
        d.append("version", Value::str(v && v->type() == BSON_TYPE_UTF8 ? v->string() : ""));
        return one(std::move(d));
    }
    if (m == "serverBuildInfo") return reply_of(cmd1("buildInfo"));
    // Both names send hello, so isMaster() shows the fields of a hello reply, such as
    // isWritablePrimary.
    if (m == "hello" || m == "isMaster") return reply_of(cmd1("hello"));
    if (m == "serverStatus") return reply_of(cmd1("serverStatus"));
    if (m == "listCommands") return reply_of(cmd1("listCommands"));
    if (m == "getProfilingStatus") {
        Doc d;
        // The value -1 reads the profiling level without changing it. cmd1 won't do here, because
        // {profile: 1} would switch profiling on.
        d.append("profile", Value::int32(-1));
        return reply_of(d);
    }
    if (m == "hostInfo") {
        auto r = on_admin(cmd1("hostInfo"));
        if (!r) return std::unexpected(std::move(r.error()));
        return one(std::move(*r));
    }
    if (m == "currentOp") {
        auto r = on_admin(cmd1("currentOp"));
        if (!r) return std::unexpected(std::move(r.error()));
        // Only the operations in inprog are shown; the reply's other fields are left out.
        return documents(documents_of_array(*r, "inprog"), "operations in progress can't be edited");
    }
    if (m == "getCollectionNames" || m == "getCollectionInfos" || m == "listCollections") {
        Doc cmd = cmd1("listCollections");
        // Together with nameOnly, this lets a user without the right to list the whole database
        // still see the collections they have access to.
        cmd.append("authorizedCollections", Value::boolean(true));
        if (m == "getCollectionNames") cmd.append("nameOnly", Value::boolean(true));
        auto filter = arg_value(args, 0);
        if (!filter) return std::unexpected(std::move(filter.error()));
        // Only a document is used as the filter; an argument of another type is ignored and the
        // listing stays unfiltered.
        if (*filter && (**filter).type() == BSON_TYPE_DOCUMENT) cmd.append("filter", **filter);
        auto docs = cursor_command(db, cmd);
        if (!docs) return std::unexpected(std::move(docs.error()));
        sort_by_name(*docs);
        if (m == "getCollectionNames") {
            // Even with nameOnly the server sends more than the name, such as the type, so each
            // document is cut down to {name: ...}. The sort has already run on the same field, so
            // the order holds.
            for (auto& d : *docs) {
                auto n = d.get("name");
                Doc only;
                only.append("name", Value::str(n && n->type() == BSON_TYPE_UTF8 ? n->string() : ""));
                d = std::move(only);
            }
        }
        return documents(std::move(*docs), "collections are changed with createCollection, drop and renameCollection");
    }
    if (m == "getUsers") return users_or_roles(db, "usersInfo", "users");
    if (m == "getRoles") return users_or_roles(db, "rolesInfo", "roles");
    if (m == "runCommand" || m == "adminCommand") {
        auto cmd = command_document(args, m);
        if (!cmd) return std::unexpected(std::move(cmd.error()));
        std::expected<Doc, DbError> r = m == "runCommand" ? run_command_doc(db, *cmd) : on_admin(*cmd);
        // A raw command gets the write check only if it was sent successfully and its name is in
        // the writing list. Without it, an insert through runCommand that broke a unique index
        // would look like a success.
        if (r && writes(*cmd))
            if (auto w = check_write(*r); !w) return std::unexpected(std::move(w.error()));
        if (!r) return std::unexpected(std::move(r.error()));
        return one(std::move(*r));
    }
    if (m == "createCollection") {
        auto name = arg_value(args, 0);
        if (!name) return std::unexpected(std::move(name.error()));
        if (!*name || (**name).type() != BSON_TYPE_UTF8) return std::unexpected(DbError::sql("createCollection() needs the name"));
        auto options = arg_doc(args, 1, "the options");
        if (!options) return std::unexpected(std::move(options.error()));
        // The options are copied into the same command below, so a "create" among them would clash
        // with the one set from the name.
        if (auto own = refuse_own_fields(*options, {"create"}); !own) return std::unexpected(std::move(own.error()));
        Doc cmd;
        cmd.append("create", **name);
        // Options go in after the name: createCollection("log", {capped: true, size: 4096}) sends
        // {create: "log", capped: true, size: 4096}.
        options->each([&](std::string_view k, const bson_value_t& v) { cmd.append(k, Value::from(v)); });
        auto r = run_write_doc(db, cmd);
        if (!r) return std::unexpected(std::move(r.error()));
        return Message{fill("Created collection {}", {(**name).string()})};
    }
    if (m == "createView") {
        auto name = arg_value(args, 0);
        if (!name) return std::unexpected(std::move(name.error()));
        auto source = arg_value(args, 1);
        if (!source) return std::unexpected(std::move(source.error()));
        if (!*name || !*source || (**name).type() != BSON_TYPE_UTF8 || (**source).type() != BSON_TYPE_UTF8)
            return std::unexpected(DbError::sql("createView() needs the view's name, the source collection and a pipeline"));
        auto stages = arg_docs(args, 2, "the pipeline");
        if (!stages) return std::unexpected(std::move(stages.error()));
        // Stages given one per argument end before the options.
        std::size_t options_at = 3;
        // A pipeline given as one array fills argument 2, so the options stay at 3. If argument 2
        // is itself a document, the stages are separate arguments: two of them take 2 and 3, and
        // the options are looked for at 4.
        if (args.size() > 2) {
            auto first = arg_value(args, 2);
            if (first && *first && (**first).type() == BSON_TYPE_DOCUMENT) options_at = 2 + stages->size();
        }
        auto options = arg_doc(args, options_at, "the options");
        if (!options) return std::unexpected(std::move(options.error()));
        if (auto own = refuse_own_fields(*options, {"create", "viewOn", "pipeline"}); !own)
            return std::unexpected(std::move(own.error()));
        Doc pipeline;
        // A BSON array is stored as a document with the keys "0", "1" and so on, so the index
        // becomes the key and the stages keep their order.
        for (std::size_t i = 0; i < stages->size(); ++i) pipeline.append(std::to_string(i), Value::document((*stages)[i]));
        Doc cmd;
        cmd.append("create", **name);
        cmd.append("viewOn", **source);
        cmd.append("pipeline", Value::array(pipeline));
        options->each([&](std::string_view k, const bson_value_t& v) { cmd.append(k, Value::from(v)); });
        auto r = run_write_doc(db, cmd);
        if (!r) return std::unexpected(std::move(r.error()));
        return Message{fill("Created view {}", {(**name).string()})};
    }
    if (m == "dropDatabase") {
        auto r = run_write_doc(db, cmd1("dropDatabase"));
        if (!r) return std::unexpected(std::move(r.error()));
        return Message{fill("Dropped database {}", {db.name})};
    }
    return std::unexpected(DbError::sql(fill("Unknown or unsupported database method db.{}()", {m})));
}

OutputResult run_show(DbH& db, const std::string& what) {
    if (what == "dbs" || what == "databases") {
        DbH admin(db.ctx, "admin");
        // listDatabases is accepted only on the admin database, so the statement's own handle
        // isn't used.
        auto r = run_command_doc(admin, cmd1("listDatabases"));
        if (!r) return std::unexpected(std::move(r.error()));
        auto docs = documents_of_array(*r, "databases");
        sort_by_name(docs);
        return documents(std::move(docs), "databases are listed, not edited");
    }
    if (what == "users") return users_or_roles(db, "usersInfo", "users");
    if (what == "roles") return users_or_roles(db, "rolesInfo", "roles");
    // Passes no arguments, so this listing has no filter and is the same as getCollectionNames().
    if (what == "tables" || what == "collections") return run_db(db, "getCollectionNames", {});
    if (what == "profile") {
        Coll coll(db, "system.profile");
        Doc sort;
        sort.append("ts", Value::int32(-1));
        Doc extra;
        extra.append("sort", Value::document(sort));
        // A find doesn't pick up the statement's options by itself; with() joins the sort to them
        // so that the session goes along.
        Doc opts = db.ctx.with(extra);
        Doc filter;
        mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll.h, filter.get(), opts.get(), nullptr);
        // Newest first, at most five entries. The more flag is dropped, so nothing tells the user
        // that older entries exist.
        auto r = drain(cursor, 5);
        if (!r) return std::unexpected(std::move(r.error()));
        return documents(std::move(r->first), "the profile is read-only");
    }
    return std::unexpected(DbError::sql(fill("Unknown: show {} (try show dbs, show collections, show users)", {what})));
}

// Opens the database handle, then tries the kinds of target in turn. The handle lives until the
// chosen runner returns, and fetch_limit matters only for collection methods.
OutputResult run_command_sync(Ctx& ctx, const std::string& database, const mql::command::Command& command,
                              std::size_t fetch_limit) {
    using namespace mql::command;
    DbH db(ctx, database);
    if (auto* s = std::get_if<Show>(&command.target)) return run_show(db, s->what);
    if (auto* d = std::get_if<Db>(&command.target)) return run_db(db, d->method, d->args);
    if (auto* c = std::get_if<Collection>(&command.target))
        return run_collection(db, c->name, c->method, c->args, c->chain, fetch_limit);
    // The name is qualified because plain Value in this file means the BSON value used to build
    // documents.
    if (auto* v = std::get_if<mql::command::Value>(&command.target)) {
        auto value = mql::value::to_bson(v->expr);
        if (!value) return std::unexpected(DbError::sql(std::move(value.error().message)));
        Doc d;
        // Results are lists of documents, so a bare value is wrapped: 5 is shown as {value: 5}. No
        // command is sent for it.
        d.append("value", *value);
        Documents out;
        out.documents.push_back(std::move(d));
        out.edit = mql::cells::NotEditable{"it's a value, not a document of a collection"};
        return out;
    }
    return std::unexpected(DbError::sql("A use statement runs no command"));
}

}  // namespace db::mongo
