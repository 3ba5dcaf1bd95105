// Collection methods of a MongoDB console: queries with their cursor
// chains, aggregation, counts and facts, and the methods that write.
#include <algorithm>
#include <cstdlib>

#include "db/mongo_driver.h"
#include "mql/fill.h"
#include "mql/value.h"

namespace db::mongo {

using mql::fill;

namespace {

using Chain = std::vector<std::pair<std::string, std::vector<Expr>>>;

DbError sql(std::string text) { return DbError::sql(std::move(text)); }

// Reads the first argument of a chained call as a number. An argument that can't be evaluated
// keeps its own error; a missing or non-numeric one is refused by name, as in ".skip() needs a
// number".
std::expected<std::int64_t, DbError> number_arg(const std::vector<Expr>& args, const std::string& call) {
    auto refuse = [&] { return std::unexpected(sql(fill(".{}() needs a number", {call}))); };
    auto v = arg_value(args, 0);
    if (!v) return std::unexpected(std::move(v.error()));
    if (!*v) return refuse();
    auto n = number((**v).raw());
    if (!n) return refuse();
    return *n;
}

// The hint of a find or aggregate: an index name or a key pattern.
std::optional<Value> hint_of(const Value& v) {
    // An empty result lets find and aggregate each refuse in their own words.
    if (v.type() == BSON_TYPE_UTF8 || v.type() == BSON_TYPE_DOCUMENT) return v;
    return std::nullopt;
}

// A collation document as the server reads it; the reader's message on a
// field it doesn't know or of the wrong type.
std::expected<void, std::string> check_collation(const Doc& c) {
    // The fields accepted and their BSON types. A name outside this table is refused here, before
    // anything reaches the server.
    static constexpr std::pair<std::string_view, bson_type_t> kFields[] = {
        {"locale", BSON_TYPE_UTF8},        {"caseLevel", BSON_TYPE_BOOL},   {"caseFirst", BSON_TYPE_UTF8},
        {"strength", BSON_TYPE_INT32},     {"numericOrdering", BSON_TYPE_BOOL}, {"alternate", BSON_TYPE_UTF8},
        {"maxVariable", BSON_TYPE_UTF8},   {"normalization", BSON_TYPE_BOOL}, {"backwards", BSON_TYPE_BOOL}};
    std::optional<std::string> problem;
    bool locale = false;
    c.each([&](std::string_view key, const bson_value_t& v) {
        // The walk goes on over the remaining fields after a problem, so this keeps the first
        // message from being overwritten.
        if (problem) return;
        auto f = std::find_if(std::begin(kFields), std::end(kFields), [&](const auto& e) { return e.first == key; });
        if (f == std::end(kFields)) {
            problem = fill("unknown field {}", {key});
            return;
        }
        // A number typed in the console may arrive as a 64-bit integer or a double, so strength
        // accepts those too; the other fields need their exact type.
        bool ok = v.value_type == f->second ||
                  (f->second == BSON_TYPE_INT32 && (v.value_type == BSON_TYPE_INT64 || v.value_type == BSON_TYPE_DOUBLE));
        if (!ok) problem = fill("{} has the wrong type", {key});
        if (key == "locale") locale = true;
    });
    // A bad field is reported ahead of a missing locale. An empty document has no bad field and
    // fails on the locale.
    if (problem) return std::unexpected(*problem);
    if (!locale) return std::unexpected(std::string("locale is missing"));
    return {};
}

// A BSON array is a document whose keys are the positions "0", "1", "2", so two documents become
// {"0": …, "1": …}. Callers wrap the result in Value::array to give it the array type.
Doc array_of(const std::vector<Doc>& docs) {
    Doc a;
    for (std::size_t i = 0; i < docs.size(); ++i) a.append(std::to_string(i), Value::document(docs[i]));
    return a;
}

// A field that is missing or isn't a number counts as 0.
std::int64_t reply_count(const Doc& reply, std::string_view field) {
    auto v = reply.get(field);
    return v ? number(v->raw()).value_or(0) : 0;
}

// Counts by running the filter on the server, in contrast to estimated_count_of, which reads
// metadata. Serves count(), countDocuments() and a find chain that ends in a count.
OutputResult count_matching(DbH& db, const std::string& collection, const Doc& filter) {
    Coll coll(db, collection);
    bson_error_t error;
    bson_t reply = BSON_INITIALIZER;
    std::int64_t n =
        mongoc_collection_count_documents(coll.h, filter.get(), db.ctx.opts.get(), nullptr, &reply, &error);
    // r is read after the reply is destroyed, so it has to hold its own copy of the data.
    Doc r(&reply);
    bson_destroy(&reply);
    // The driver reports failure as a negative count, so 0 is a valid result.
    if (n < 0) return std::unexpected(err(error, r.get()));
    return count_doc(n);
}

// --- Queries ----------------------------------------------------------------

OutputResult find(DbH& db, const std::string& collection, bool find_one, const std::vector<Expr>& args,
                  const Chain& chain, std::size_t fetch_limit) {
    // Runs in three steps: the arguments and the chained calls are gathered into locals, a count
    // or explain then leaves early, and otherwise the options are built and the query is sent.
    // Nothing goes to the server until the whole chain has been accepted.
    auto filter = arg_doc(args, 0, "the filter");
    if (!filter) return std::unexpected(std::move(filter.error()));
    std::optional<Doc> projection, sort, collation;
    if (args.size() >= 2) {
        auto p = arg_doc(args, 1, "the projection");
        if (!p) return std::unexpected(std::move(p.error()));
        projection = std::move(*p);
    }
    std::optional<std::int64_t> skip, limit, max_time;
    std::optional<std::uint32_t> batch;
    // findOne is a find with a limit of 1; the rest of the function treats both alike.
    if (find_one) limit = 1;
    std::optional<Value> hint, comment;
    bool disk = false;
    enum class End { Query, Count, Explain } end = End::Query;
    const std::vector<Expr>* explain_args = nullptr;

    // The calls are taken in the order written, and a repeated one replaces the earlier value, so
    // .sort({a: 1}).sort({b: 1}) sorts by b. A count or explain ends the reading.
    for (const auto& [name, cargs] : chain) {
        if (name == "sort") {
            auto s = arg_doc(cargs, 0, "the sort");
            if (!s) return std::unexpected(std::move(s.error()));
            sort = std::move(*s);
        } else if (name == "skip") {
            auto n = number_arg(cargs, name);
            if (!n) return std::unexpected(std::move(n.error()));
            // A negative skip is treated as 0.
            skip = std::max<std::int64_t>(*n, 0);
        } else if (name == "limit") {
            auto n = number_arg(cargs, name);
            if (!n) return std::unexpected(std::move(n.error()));
            // The sign is dropped, so limit(-5) asks for 5. The smallest 64-bit value has no
            // positive counterpart, and llabs on it would overflow, hence the separate case.
            limit = *n == INT64_MIN ? INT64_MAX : std::llabs(*n);
        } else if (name == "hint") {
            auto v = arg_value(cargs, 0);
            if (!v) return std::unexpected(std::move(v.error()));
            std::optional<Value> h = *v ? hint_of(**v) : std::nullopt;
            if (!h) return std::unexpected(sql(".hint() needs an index name or keys"));
            hint = std::move(h);
        } else if (name == "projection" || name == "project") {
            auto p = arg_doc(cargs, 0, "the projection");
            if (!p) return std::unexpected(std::move(p.error()));
            projection = std::move(*p);
        } else if (name == "comment") {
            auto v = arg_value(cargs, 0);
            if (!v) return std::unexpected(std::move(v.error()));
            // Without an argument the comment stays unset and isn't sent.
            if (*v) comment = std::move(**v);
        } else if (name == "maxTimeMS") {
            auto n = number_arg(cargs, name);
            if (!n) return std::unexpected(std::move(n.error()));
            max_time = *n;
        } else if (name == "batchSize") {
            auto n = number_arg(cargs, name);
            if (!n) return std::unexpected(std::move(n.error()));
            batch = static_cast<std::uint32_t>(*n);
        } else if (name == "collation") {
            auto c = arg_doc(cargs, 0, "the collation");
            if (!c) return std::unexpected(std::move(c.error()));
            // Checked here so that the message names the field at fault, for instance "The
            // collation: locale is missing".
            if (auto ok = check_collation(*c); !ok) return std::unexpected(sql(fill("The collation: {}", {ok.error()})));
            collation = std::move(*c);
        } else if (name == "allowDiskUse") {
            disk = true;
        } else if (name == "count" || name == "size" || name == "itcount") {
            end = End::Count;
            break;
        } else if (name == "explain") {
            end = End::Explain;
            // Points into the chain, which the caller owns and which outlives this call; it is set
            // on the one path that reads it later.
            explain_args = &cargs;
            break;
        } else if (name == "toArray" || name == "forEach" || name == "map" || name == "pretty") {
        } else {
            return std::unexpected(sql(fill("Unsupported cursor method .{}()", {name})));
        }
    }

    if (end == End::Count) return count_matching(db, collection, *filter);
    if (end == End::Explain) {
        // The query is rebuilt as a find command inside an explain command, because explain wraps
        // a command and not a driver cursor. The command name has to be the first field in both
        // documents.
        Doc inner;
        inner.append("find", Value::str(collection));
        inner.append("filter", Value::document(*filter));
        if (sort) inner.append("sort", Value::document(*sort));
        if (projection) inner.append("projection", Value::document(*projection));
        if (limit) inner.append("limit", Value::int64(*limit));
        // A string argument is passed on as it stands and true means allPlansExecution; false or
        // no argument keeps queryPlanner.
        std::string verbosity = "queryPlanner";
        auto v = arg_value(*explain_args, 0);
        if (!v) return std::unexpected(std::move(v.error()));
        if (*v && (**v).type() == BSON_TYPE_UTF8) verbosity = std::string((**v).string());
        else if (*v && (**v).type() == BSON_TYPE_BOOL && (**v).raw().value.v_bool) verbosity = "allPlansExecution";
        Doc cmd;
        cmd.append("explain", Value::document(inner));
        cmd.append("verbosity", Value::str(verbosity));
        auto r = run_command_doc(db, cmd);
        if (!r) return std::unexpected(std::move(r.error()));
        return one(std::move(*r));
    }

    // Capped one below the maximum so that f + 1 can't overflow.
    const std::int64_t f = static_cast<std::int64_t>(std::min<std::size_t>(fetch_limit, INT64_MAX - 1));
    // One document more than is shown is requested, so that a further one can be noticed. With a
    // fetch limit of 100, no limit sends 101, limit(20) sends 20 and limit(500) sends 101.
    std::int64_t sent = f + 1;
    if (limit) sent = *limit == 0 ? 0 : std::min(*limit, f + 1);
    Doc extra;
    if (sort) extra.append("sort", Value::document(*sort));
    if (projection) extra.append("projection", Value::document(*projection));
    if (skip) extra.append("skip", Value::int64(*skip));
    // limit(0) means no limit in MongoDB, so the option is left out; the number of documents read
    // is still bounded by the f given to drain.
    if (sent > 0) extra.append("limit", Value::int64(sent));
    if (hint) extra.append("hint", *hint);
    if (comment) extra.append("comment", *comment);
    if (max_time) extra.append("maxTimeMS", Value::int64(*max_time));
    if (batch) extra.append("batchSize", Value::int64(*batch));
    if (collation) extra.append("collation", Value::document(*collation));
    if (disk) extra.append("allowDiskUse", Value::boolean(true));
    // The query's own options are combined with those the context carries for its calls.
    Doc opts = db.ctx.with(extra);
    Coll coll(db, collection);
    mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll.h, filter->get(), opts.get(), nullptr);
    // The cursor is handed to drain and isn't used or destroyed here afterwards. The collection
    // handle it was made from lives until the function returns.
    auto r = drain(cursor, static_cast<std::size_t>(f));
    if (!r) return std::unexpected(std::move(r.error()));
    // Naming the collection as the source sets these documents apart from the results marked
    // NotEditable; the last value tells whether there are more.
    return Documents{std::move(r->first), mql::cells::FromCollection{collection}, r->second};
}

OutputResult aggregate(DbH& db, const std::string& collection, const std::vector<Expr>& args, const Chain& chain,
                       std::size_t fetch_limit) {
    // The pipeline is read first, then the options argument, then the chained calls, which can
    // still change the time limit. An explain anywhere in the chain takes a separate path.
    auto stages = arg_docs(args, 0, "the pipeline");
    if (!stages) return std::unexpected(std::move(stages.error()));
    Doc options;
    if (args.size() >= 2) {
        auto second = arg_value(args, 1);
        if (!second) return std::unexpected(std::move(second.error()));
        if (*second && (**second).type() == BSON_TYPE_DOCUMENT) options = (**second).doc();
    }
    Doc pipeline = array_of(*stages);
    // Looked for before the other chained calls are checked, so with an explain present those
    // calls are neither validated nor applied.
    if (std::any_of(chain.begin(), chain.end(), [](const auto& c) { return c.first == "explain"; })) {
        Doc inner;
        inner.append("aggregate", Value::str(collection));
        inner.append("pipeline", Value::array(pipeline));
        inner.append("cursor", Value::document(Doc()));
        Doc cmd;
        cmd.append("explain", Value::document(inner));
        cmd.append("verbosity", Value::str("queryPlanner"));
        auto r = run_command_doc(db, cmd);
        if (!r) return std::unexpected(std::move(r.error()));
        return one(std::move(*r));
    }
    Doc extra;
    if (auto v = options.get("allowDiskUse"); v && v->type() == BSON_TYPE_BOOL) extra.append("allowDiskUse", *v);
    // Held in a local and not appended at once, because a chained maxTimeMS may replace it and the
    // field must appear once: {maxTimeMS: 1000} followed by .maxTimeMS(5000) sends 5000.
    std::optional<std::int64_t> max_time;
    if (auto v = options.get("maxTimeMS")) max_time = number(v->raw());
    if (auto v = options.get("let"); v && v->type() == BSON_TYPE_DOCUMENT) extra.append("let", *v);
    if (auto v = options.get("hint")) {
        // A hint of the wrong type is refused and not dropped, since without it the server would
        // choose a plan by itself.
        auto h = hint_of(*v);
        if (!h) return std::unexpected(sql("hint needs an index name or keys"));
        extra.append("hint", *h);
    }
    for (const auto& [name, cargs] : chain) {
        if (name == "maxTimeMS") {
            auto v = arg_value(cargs, 0);
            if (!v) return std::unexpected(std::move(v.error()));
            if (*v)
                if (auto n = number((**v).raw())) max_time = n;
        } else if (name != "batchSize" && name != "toArray" && name != "forEach" && name != "map" && name != "pretty") {
            return std::unexpected(sql(fill("Unsupported cursor method .{}()", {name})));
        }
    }
    if (max_time) extra.append("maxTimeMS", Value::int64(*max_time));
    Doc opts = db.ctx.with(extra);
    Coll coll(db, collection);
    // The driver takes a pipeline either as a bare array or as a document with a "pipeline" array;
    // this is the second form.
    Doc wrapped;
    wrapped.append("pipeline", Value::array(pipeline));
    mongoc_cursor_t* cursor = mongoc_collection_aggregate(coll.h, MONGOC_QUERY_NONE, wrapped.get(), opts.get(), nullptr);
    // No limit is added to the pipeline, as that would change what it computes; the reading stops
    // at the fetch limit instead.
    auto r = drain(cursor, fetch_limit);
    if (!r) return std::unexpected(std::move(r.error()));
    // A stage can reshape, join or group documents, so a result need not match a stored document
    // that an edit could be written to.
    return Documents{std::move(r->first), mql::cells::NotEditable{"documents from an aggregation can't be written back"},
                     r->second};
}

// Sends the distinct command and turns each value into a small document with the field as its key:
// distinct("city") gives {city: "Rome"}, {city: "Oslo"}. A dotted path stays one key, dots
// included.
OutputResult distinct(DbH& db, const std::string& collection, const std::vector<Expr>& args, std::size_t fetch_limit) {
    auto field = arg_value(args, 0);
    if (!field) return std::unexpected(std::move(field.error()));
    if (!*field || (**field).type() != BSON_TYPE_UTF8) return std::unexpected(sql("distinct() needs the field name as a string"));
    auto filter = arg_doc(args, 1, "the filter");
    if (!filter) return std::unexpected(std::move(filter.error()));
    Doc cmd;
    cmd.append("distinct", Value::str(collection));
    cmd.append("key", **field);
    cmd.append("query", Value::document(*filter));
    auto r = run_command_doc(db, cmd);
    if (!r) return std::unexpected(std::move(r.error()));
    Documents out;
    out.edit = mql::cells::NotEditable{"distinct values aren't documents"};
    if (auto values = r->get("values"); values && values->type() == BSON_TYPE_ARRAY) {
        values->doc().each([&](std::string_view, const bson_value_t& v) {
            // The server returns all values in one reply, so the limit is applied here. With a
            // limit of 2 and three values, two are kept and more is set; with exactly two it stays
            // unset.
            if (out.documents.size() >= fetch_limit) {
                out.more = true;
                return;
            }
            Doc d;
            d.append((**field).string(), Value::from(v));
            out.documents.push_back(std::move(d));
        });
    }
    return out;
}

// Serves stats() and the size methods from the same $collStats stage, so each of them costs one
// aggregation; the size methods then pick a single field.
OutputResult storage(DbH& db, const std::string& collection, const std::string& method) {
    Doc coll_stats;
    coll_stats.append("storageStats", Value::document(Doc()));
    Doc stage;
    stage.append("$collStats", Value::document(coll_stats));
    Doc wrapped;
    wrapped.append("pipeline", Value::array(array_of({stage})));
    Coll coll(db, collection);
    mongoc_cursor_t* cursor = mongoc_collection_aggregate(coll.h, MONGOC_QUERY_NONE, wrapped.get(), db.ctx.opts.get(), nullptr);
    // One result document is enough, as the statistics are read from the first.
    auto r = drain(cursor, 1);
    if (!r) return std::unexpected(std::move(r.error()));
    Doc stats;
    if (!r->first.empty())
        if (auto s = r->first[0].get("storageStats"); s && s->type() == BSON_TYPE_DOCUMENT) stats = s->doc();
    if (method == "stats") return one(std::move(stats));
    // The server calls the data size "size"; the other size methods share their name with the
    // field they read. The result is labelled with the server's name, so dataSize() answers {size:
    // …}.
    std::string field = method == "dataSize" ? "size" : method;
    Doc d;
    auto v = stats.get(field);
    // A statistic the reply doesn't hold shows as null, which keeps it distinct from a size of 0.
    d.append(field, v ? *v : Value::null());
    return one(std::move(d));
}

// Returns the definitions as the server lists them, or just their key patterns for getIndexKeys:
// {v: 2, key: {a: 1}, name: "a_1"} becomes {a: 1}.
OutputResult index_list(DbH& db, const std::string& collection, bool keys_only) {
    Doc cmd;
    cmd.append("listIndexes", Value::str(collection));
    auto docs = cursor_command(db, cmd);
    if (!docs) return std::unexpected(std::move(docs.error()));
    std::vector<Doc> out;
    for (auto& d : *docs) {
        if (!keys_only) {
            out.push_back(std::move(d));
        } else if (auto k = d.get("key"); k && k->type() == BSON_TYPE_DOCUMENT) {
            out.push_back(k->doc());
        }
    }
    return Documents{std::move(out), mql::cells::NotEditable{"index definitions are changed with createIndex and dropIndex"}, false};
}

// Reads the flag from the collection's creation options. The filter on the exact name means the
// first entry of the first batch is the one wanted.
OutputResult is_capped(DbH& db, const std::string& collection) {
    Doc filter;
    filter.append("name", Value::str(collection));
    Doc cmd;
    cmd.append("listCollections", Value::int32(1));
    cmd.append("filter", Value::document(filter));
    auto r = run_command_doc(db, cmd);
    if (!r) return std::unexpected(std::move(r.error()));
    // Each level of the reply is checked for its type before going deeper. A level that is absent,
    // as for a collection created without options or one that doesn't exist, leaves the answer at
    // false.
    bool capped = false;
    if (auto cursor = r->get("cursor"); cursor && cursor->type() == BSON_TYPE_DOCUMENT)
        if (auto batch = cursor->doc().get("firstBatch"); batch && batch->type() == BSON_TYPE_ARRAY)
            if (auto first = batch->doc().get("0"); first && first->type() == BSON_TYPE_DOCUMENT)
                if (auto options = first->doc().get("options"); options && options->type() == BSON_TYPE_DOCUMENT)
                    if (auto c = options->doc().get("capped"); c && c->type() == BSON_TYPE_BOOL) capped = c->raw().value.v_bool;
    Doc d;
    d.append("capped", Value::boolean(capped));
    return one(std::move(d));
}

// --- Writes -----------------------------------------------------------------

Doc merged(Doc fixed, const Doc& options) {
    // Appends the options after the fixed fields without looking for duplicates, so callers first
    // make sure that the two share no name. The order matters as well: a command's name must be
    // its first field, and it comes from the fixed part.
    options.each([&](std::string_view key, const bson_value_t& v) { fixed.append(key, Value::from(v)); });
    return fixed;
}

// Copies a document minus one top-level field and keeps the order of the rest. Used for options
// that exist in the console method but not under that name in the server's statement.
Doc without(const Doc& d, std::string_view key) {
    Doc out;
    d.each([&](std::string_view k, const bson_value_t& v) {
        if (k != key) out.append(k, Value::from(v));
    });
    return out;
}

// Covers three console methods with one insert command. insertOne takes exactly one document,
// while insert and insertMany take a single document or an array of them.
OutputResult insert(DbH& db, const std::string& collection, const std::string& method, const std::vector<Expr>& args) {
    std::vector<Doc> docs;
    if (method == "insertOne") {
        auto d = arg_doc(args, 0, "the document");
        if (!d) return std::unexpected(std::move(d.error()));
        docs.push_back(std::move(*d));
    } else {
        auto first = arg_value(args, 0);
        if (!first) return std::unexpected(std::move(first.error()));
        if (*first && (**first).type() == BSON_TYPE_DOCUMENT) {
            docs.push_back((**first).doc());
        } else {
            auto list = arg_docs(args, 0, "the documents");
            if (!list) return std::unexpected(std::move(list.error()));
            docs = std::move(*list);
        }
        // An empty array would otherwise be sent as a command with nothing to insert.
        if (docs.empty()) return std::unexpected(sql("There's no document to insert"));
    }
    auto options = arg_doc(args, 1, "the options");
    if (!options) return std::unexpected(std::move(options.error()));
    // The options are merged into the top level of the command, so a field named "insert" or
    // "documents" among them would collide with the command's own.
    if (auto own = refuse_own_fields(*options, {"insert", "documents"}); !own) return std::unexpected(std::move(own.error()));
    Doc ids;
    for (std::size_t i = 0; i < docs.size(); ++i) {
        auto id = docs[i].get("_id");
        // An insert reply holds counts but no ids, so a missing _id is generated here and can be
        // reported afterwards. An _id that was given is kept as it is, whatever its type.
        if (!id) {
            bson_oid_t oid;
            bson_oid_init(&oid, nullptr);
            Doc with_id;
            with_id.append("_id", Value::oid(oid));
            // The document is rebuilt to put _id first, ahead of its own fields. It had no _id, so
            // the merge can't create a second one.
            docs[i] = merged(std::move(with_id), docs[i]);
            id = Value::oid(oid);
        }
        // Keyed by position, which lets the same document serve as the insertedIds array and as
        // the lookup for insertOne.
        ids.append(std::to_string(i), *id);
    }
    Doc cmd;
    cmd.append("insert", Value::str(collection));
    cmd.append("documents", Value::array(array_of(docs)));
    auto r = run_write_doc(db, merged(std::move(cmd), *options));
    if (!r) return std::unexpected(std::move(r.error()));
    Doc out;
    out.append("acknowledged", Value::boolean(true));
    // insertOne filled the list with exactly one document, so the entry "0" exists here.
    if (method == "insertOne") out.append("insertedId", *ids.get("0"));
    else out.append("insertedIds", Value::array(ids));
    return one(std::move(out));
}

// Counts the top-level names that start with "$": {$set: {a: 1}, b: 2} gives 1. Nested names
// aren't looked at.
std::size_t operator_fields(const Doc& d) {
    std::size_t n = 0;
    d.each([&](std::string_view key, const bson_value_t&) { n += !key.empty() && key[0] == '$'; });
    return n;
}

// Builds one update command with a single statement in it. What separates the four methods is the
// check on the update's form and the value of multi.
OutputResult update(DbH& db, const std::string& collection, const std::string& method, const std::vector<Expr>& args) {
    auto filter = arg_doc(args, 0, "the filter");
    if (!filter) return std::unexpected(std::move(filter.error()));
    auto u = arg_value(args, 1);
    if (!u) return std::unexpected(std::move(u.error()));
    if (!*u || ((**u).type() != BSON_TYPE_DOCUMENT && (**u).type() != BSON_TYPE_ARRAY))
        return std::unexpected(sql("Expected the update as a document or pipeline"));
    // A pipeline skips these checks, as does the older update(), which takes operators and whole
    // documents alike. An empty document passes for updateOne and updateMany and is left to the
    // server to judge.
    if ((**u).type() == BSON_TYPE_DOCUMENT) {
        Doc doc = (**u).doc();
        std::size_t ops = operator_fields(doc);
        if (method == "replaceOne" && ops > 0)
            return std::unexpected(sql("A replacement document can't use update operators ($set, …): use updateOne"));
        if ((method == "updateOne" || method == "updateMany") && ops == 0 && !doc.empty())
            return std::unexpected(sql("The update needs operators such as {$set: {…}}; to replace the whole document use replaceOne"));
    }
    auto options = arg_doc(args, 2, "the options");
    if (!options) return std::unexpected(std::move(options.error()));
    bool multi = method == "updateMany";
    // For update() the option decides; updateOne, updateMany and replaceOne settle it by their
    // name, whatever the option says.
    if (method == "update")
        if (auto m = options->get("multi"); m && m->type() == BSON_TYPE_BOOL && m->raw().value.v_bool) multi = true;
    // The statement gets its own multi below, so the option is taken out first or the field would
    // appear twice.
    Doc rest = without(*options, "multi");
    if (auto own = refuse_own_fields(rest, {"q", "u"}); !own) return std::unexpected(std::move(own.error()));
    Doc statement;
    statement.append("q", Value::document(*filter));
    statement.append("u", **u);
    statement.append("multi", Value::boolean(multi));
    statement = merged(std::move(statement), rest);
    Doc cmd;
    cmd.append("update", Value::str(collection));
    cmd.append("updates", Value::array(array_of({statement})));
    auto r = run_write_doc(db, cmd);
    if (!r) return std::unexpected(std::move(r.error()));
    std::int64_t n = reply_count(*r, "n"), modified = reply_count(*r, "nModified");
    std::optional<Value> upserted;
    if (auto up = r->get("upserted"); up && up->type() == BSON_TYPE_ARRAY)
        if (auto first = up->doc().get("0"); first && first->type() == BSON_TYPE_DOCUMENT) upserted = first->doc().get("_id");
    Doc out;
    out.append("acknowledged", Value::boolean(true));
    // The server's n includes an upserted document. An upsert that matched nothing replies with n
    // 1, nModified 0 and an upserted entry, which gives matchedCount 0 and upsertedCount 1; a
    // plain update of three matches keeps 3.
    out.append("matchedCount", Value::int64(upserted ? n - 1 : n));
    out.append("modifiedCount", Value::int64(modified));
    out.append("upsertedCount", Value::int64(upserted ? 1 : 0));
    if (upserted) out.append("upsertedId", *upserted);
    return one(std::move(out));
}

// Follows the shape of update: one delete command with one statement, into which the remaining
// options are merged.
OutputResult remove(DbH& db, const std::string& collection, const std::string& method, const std::vector<Expr>& args) {
    auto filter = arg_doc(args, 0, "the filter");
    if (!filter) return std::unexpected(std::move(filter.error()));
    auto options = arg_doc(args, 1, "the options");
    if (!options) return std::unexpected(std::move(options.error()));
    bool single = method == "deleteOne";
    // Just as with multi, the option counts for the older remove(); deleteOne and deleteMany go by
    // their name.
    if (method == "remove")
        if (auto j = options->get("justOne"); j && j->type() == BSON_TYPE_BOOL && j->raw().value.v_bool) single = true;
    // justOne has already been translated into the limit, and the server's delete statement has no
    // field of that name.
    Doc rest = without(*options, "justOne");
    if (auto own = refuse_own_fields(rest, {"q", "limit"}); !own) return std::unexpected(std::move(own.error()));
    Doc statement;
    statement.append("q", Value::document(*filter));
    // In a delete statement a limit of 1 removes the first match and 0 removes every match; no
    // other value is used.
    statement.append("limit", Value::int32(single ? 1 : 0));
    statement = merged(std::move(statement), rest);
    Doc cmd;
    cmd.append("delete", Value::str(collection));
    cmd.append("deletes", Value::array(array_of({statement})));
    auto r = run_write_doc(db, cmd);
    if (!r) return std::unexpected(std::move(r.error()));
    Doc out;
    out.append("acknowledged", Value::boolean(true));
    out.append("deletedCount", Value::int64(reply_count(*r, "n")));
    return one(std::move(out));
}

OutputResult find_and_modify(DbH& db, const std::string& collection, const std::string& method,
                             const std::vector<Expr>& args) {
    // Handles the three findOneAnd methods with one findAndModify command, which changes a
    // document and returns it in a single atomic step.
    auto filter = arg_doc(args, 0, "the filter");
    if (!filter) return std::unexpected(std::move(filter.error()));
    bool remove = method == "findOneAndDelete";
    std::optional<Value> update;
    if (!remove) {
        auto u = arg_value(args, 1);
        if (!u) return std::unexpected(std::move(u.error()));
        if (!*u) return std::unexpected(sql("Expected the update as a document or pipeline"));
        update = std::move(**u);
    }
    // A delete has no update argument, so its options come second, while the other two methods
    // have them third.
    auto options = arg_doc(args, remove ? 1 : 2, "the options");
    if (!options) return std::unexpected(std::move(options.error()));
    if (auto own = refuse_own_fields(*options, {"findAndModify", "query", "update", "remove"}); !own)
        return std::unexpected(std::move(own.error()));
    Doc cmd;
    cmd.append("findAndModify", Value::str(collection));
    cmd.append("query", Value::document(*filter));
    if (remove) cmd.append("remove", Value::boolean(true));
    else cmd.append("update", *update);
    // The console's option names are turned into the command's: projection becomes fields, and
    // returnNewDocument and returnDocument become new. Others, such as sort and upsert, go through
    // under their own name.
    options->each([&](std::string_view key, const bson_value_t& v) {
        if (key == "projection") {
            cmd.append("fields", Value::from(v));
        } else if (key == "returnNewDocument") {
            cmd.append("new", Value::from(v));
        } else if (key == "returnDocument") {
            // "after" gives true, and anything else, "before" included, gives false, which returns
            // the document as it was before the change.
            bool after = v.value_type == BSON_TYPE_UTF8 && std::string_view(v.value.v_utf8.str, v.value.v_utf8.len) == "after";
            cmd.append("new", Value::boolean(after));
        } else {
            cmd.append(key, Value::from(v));
        }
    });
    auto r = run_write_doc(db, cmd);
    if (!r) return std::unexpected(std::move(r.error()));
    Documents out;
    out.edit = mql::cells::FromCollection{collection};
    // The value is null when there is no document to return; the result is then an empty list and
    // not an error.
    if (auto v = r->get("value"); v && v->type() == BSON_TYPE_DOCUMENT) out.documents.push_back(v->doc());
    return out;
}

// Both forms end up as one createIndexes command: a single key pattern is treated as a list of
// one, and the options are repeated in the definition of each index.
OutputResult create_indexes(DbH& db, const std::string& collection, const std::string& method,
                            const std::vector<Expr>& args) {
    std::vector<Doc> keys;
    if (method == "createIndexes") {
        auto k = arg_docs(args, 0, "the index keys");
        if (!k) return std::unexpected(std::move(k.error()));
        keys = std::move(*k);
    } else {
        auto k = arg_doc(args, 0, "the index keys");
        if (!k) return std::unexpected(std::move(k.error()));
        keys.push_back(std::move(*k));
    }
    auto options = arg_doc(args, 1, "the options");
    if (!options) return std::unexpected(std::move(options.error()));
    // Each definition receives its key pattern below, so a "key" among the options would clash
    // with it.
    if (auto own = refuse_own_fields(*options, {"key"}); !own) return std::unexpected(std::move(own.error()));
    std::vector<std::string> names;
    std::vector<Doc> indexes;
    for (const auto& k : keys) {
        auto n = options->get("name");
        // The server requires a name for every index. One given as a string is used, otherwise it
        // is derived from the key pattern.
        std::string name = n && n->type() == BSON_TYPE_UTF8 ? std::string(n->string()) : index_name(k);
        Doc index;
        // Tells whether the options held a name. If so, it was written in its place among them; if
        // not, it is added after the loop, so each definition has it once.
        bool named = false;
        options->each([&](std::string_view key, const bson_value_t& v) {
            if (key == "name") {
                index.append("name", Value::str(name));
                named = true;
            } else {
                index.append(key, Value::from(v));
            }
        });
        if (!named) index.append("name", Value::str(name));
        index.append("key", Value::document(k));
        names.push_back(std::move(name));
        indexes.push_back(std::move(index));
    }
    Doc cmd;
    cmd.append("createIndexes", Value::str(collection));
    cmd.append("indexes", Value::array(array_of(indexes)));
    auto r = run_write_doc(db, cmd);
    if (!r) return std::unexpected(std::move(r.error()));
    if (names.size() == 1) return Message{fill("Created index {}", {names[0]})};
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
    return Message{fill("Created indexes {}", {joined})};
}

// The argument, be it an index name or a key pattern, is passed to the server unchanged. With
// none, "*" is sent, which stands for all indexes except the one on _id.
OutputResult drop_indexes(DbH& db, const std::string& collection, const std::vector<Expr>& args) {
    auto v = arg_value(args, 0);
    if (!v) return std::unexpected(std::move(v.error()));
    Doc cmd;
    cmd.append("dropIndexes", Value::str(collection));
    cmd.append("index", *v ? **v : Value::str("*"));
    auto r = run_write_doc(db, cmd);
    if (!r) return std::unexpected(std::move(r.error()));
    return Message{fill("Dropped the index on {}", {collection})};
}

// Calls the driver directly, and not through run_write_doc, because it needs the error's domain
// and code to tell a missing collection from a real failure.
OutputResult drop(DbH& db, const std::string& collection) {
    Doc cmd;
    cmd.append("drop", Value::str(collection));
    bson_t reply = BSON_INITIALIZER;
    bson_error_t error;
    bool ok = mongoc_database_command_with_opts(db.h, cmd.get(), nullptr, db.ctx.opts.get(), &reply, &error);
    // The Doc is used below on both paths, after the raw reply has been released.
    Doc r(&reply);
    bson_destroy(&reply);
    if (!ok) {
        // Code 26 is the server's NamespaceNotFound. Dropping what isn't there is answered with a
        // message; the domain is checked too, since the driver's own errors number their codes
        // separately.
        if (error.domain == MONGOC_ERROR_SERVER && error.code == 26) return Message{fill("{} doesn't exist", {collection})};
        return std::unexpected(err(error, r.get()));
    }
    // A command can succeed and still report a problem with the write in its reply, so the reply
    // is checked even when the call returned true.
    if (auto w = check_write(r); !w) return std::unexpected(std::move(w.error()));
    return Message{fill("Dropped {}", {collection})};
}

OutputResult rename(DbH& db, const std::string& collection, const std::vector<Expr>& args) {
    auto to = arg_value(args, 0);
    if (!to) return std::unexpected(std::move(to.error()));
    if (!*to || (**to).type() != BSON_TYPE_UTF8) return std::unexpected(sql("renameCollection() needs the new name"));
    auto drop_target = arg_value(args, 1);
    if (!drop_target) return std::unexpected(std::move(drop_target.error()));
    // An existing target is replaced only on an explicit true; a missing argument or one of
    // another type means false.
    bool dt = *drop_target && (**drop_target).type() == BSON_TYPE_BOOL && (**drop_target).raw().value.v_bool;
    std::string new_name((**to).string());
    Doc cmd;
    // The command takes full names, database included, and both use the current database, so a
    // rename never moves a collection to another one.
    cmd.append("renameCollection", Value::str(db.name + "." + collection));
    cmd.append("to", Value::str(db.name + "." + new_name));
    cmd.append("dropTarget", Value::boolean(dt));
    // The server accepts renameCollection on the admin database alone. The second handle shares
    // the context, and so the connection and its options.
    DbH admin(db.ctx, "admin");
    auto r = run_write_doc(admin, cmd);
    if (!r) return std::unexpected(std::move(r.error()));
    return Message{fill("Renamed {} to {}", {collection, new_name})};
}

}  // namespace

// Unlike count_matching it takes no filter, and the figure can be off, for example after an
// unclean shutdown or on a sharded cluster.
std::expected<std::int64_t, DbError> estimated_count_of(DbH& db, const std::string& collection) {
    Coll coll(db, collection);
    bson_error_t error;
    bson_t reply = BSON_INITIALIZER;
    // The driver refuses a logical session here; the count reads metadata only.
    std::int64_t n = mongoc_collection_estimated_document_count(coll.h, nullptr, nullptr, &reply, &error);
    Doc r(&reply);
    bson_destroy(&reply);
    if (n < 0) return std::unexpected(err(error, r.get()));
    return n;
}

// Maps a method name to the function that runs it. Names sharing a function are told apart inside
// it by the name passed along or by a flag, so a new alias has to be handled there as well as
// here.
OutputResult run_collection(DbH& db, const std::string& collection, const std::string& m, const std::vector<Expr>& args,
                            const Chain& chain, std::size_t fetch_limit) {
    if (m == "find" || m == "findOne") return find(db, collection, m == "findOne", args, chain, fetch_limit);
    if (m == "aggregate") return aggregate(db, collection, args, chain, fetch_limit);
    if (m == "count" || m == "countDocuments") {
        auto filter = arg_doc(args, 0, "the filter");
        if (!filter) return std::unexpected(std::move(filter.error()));
        return count_matching(db, collection, *filter);
    }
    if (m == "estimatedDocumentCount") {
        auto n = estimated_count_of(db, collection);
        if (!n) return std::unexpected(std::move(n.error()));
        return count_doc(*n);
    }
    if (m == "distinct") return distinct(db, collection, args, fetch_limit);
    // Answered from the argument, without a server call.
    if (m == "getName") {
        Doc d;
        d.append("name", Value::str(collection));
        return one(std::move(d));
    }
    if (m == "isCapped") return is_capped(db, collection);
    if (m == "stats" || m == "dataSize" || m == "storageSize" || m == "totalSize" || m == "totalIndexSize")
        return storage(db, collection, m);
    if (m == "getIndexes" || m == "indexes") return index_list(db, collection, false);
    if (m == "getIndexKeys") return index_list(db, collection, true);
    if (m == "insert" || m == "insertOne" || m == "insertMany") return insert(db, collection, m, args);
    if (m == "update" || m == "updateOne" || m == "updateMany" || m == "replaceOne") return update(db, collection, m, args);
    if (m == "remove" || m == "deleteOne" || m == "deleteMany") return remove(db, collection, m, args);
    if (m == "findOneAndUpdate" || m == "findOneAndReplace" || m == "findOneAndDelete")
        return find_and_modify(db, collection, m, args);
    if (m == "createIndex" || m == "ensureIndex" || m == "createIndexes") return create_indexes(db, collection, m, args);
    if (m == "dropIndex" || m == "dropIndexes") return drop_indexes(db, collection, args);
    if (m == "drop") return drop(db, collection);
    if (m == "renameCollection") return rename(db, collection, args);
    if (m == "bulkWrite") return std::unexpected(sql("bulkWrite isn't supported yet: run the inserts, updates and deletes one by one"));
    // Reached when no branch above matched; a new method therefore needs its own branch before
    // this line.
    return std::unexpected(sql(fill("Unknown or unsupported collection method {}()", {m})));
}

}  // namespace db::mongo
