// Server-free helpers of the MongoDB adapter.
#include "mql/refs.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "mql/fill.h"
#include "mql/lex.h"

namespace db::mongo {

namespace {

constexpr std::array<std::string_view, 21> kDbMethodNames = {
    "stats", "version", "getName", "hostInfo", "serverBuildInfo", "isMaster", "hello", "currentOp", "getProfilingStatus",
    "getUsers", "getRoles", "runCommand", "createView", "getSiblingDB", "getCollection", "createCollection", "serverStatus",
    "listCommands", "listCollections", "getCollectionNames", "getCollectionInfos"};

bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size();) {
        auto c = mql::lex::char_at(s, i);
        bool ok = c.cp != 0xFFFD && (i == 0 ? mql::lex::is_ident_start(c.cp) : mql::lex::is_ident_part(c.cp));
        if (!ok) return false;
        i += c.len;
    }
    return true;
}

// A count field of a reply: integers as they are, doubles truncated.
long long count_field(const mql::bson::Doc& d, std::string_view key) {
    auto v = d.get(key);
    if (!v) return 0;
    switch (v->type()) {
    case BSON_TYPE_INT32: return v->raw().value.v_int32;
    case BSON_TYPE_INT64: return v->raw().value.v_int64;
    case BSON_TYPE_DOUBLE: {
        double x = std::trunc(v->raw().value.v_double);
        if (std::isnan(x)) return 0;
        return x >= 9.2e18 ? 9223372036854775807LL : x <= -9.2e18 ? (-9223372036854775807LL - 1) : static_cast<long long>(x);
    }
    default: return 0;
    }
}

void walk(const bson_t* doc, const std::string& prefix, std::size_t depth, std::vector<std::pair<std::string, std::vector<std::string_view>>>& list) {
    bson_iter_t it;
    if (!bson_iter_init(&it, doc)) return;
    while (bson_iter_next(&it)) {
        std::string_view key(bson_iter_key(&it), bson_iter_key_len(&it));
        std::string path = prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
        bson_type_t t = bson_iter_type(&it);
        std::string_view name = type_alias(t);
        auto entry = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == path; });
        if (entry == list.end()) {
            list.push_back({path, {name}});
        } else if (std::find(entry->second.begin(), entry->second.end(), name) == entry->second.end()) {
            entry->second.push_back(name);
        }
        if (depth <= 1) continue;
        if (t == BSON_TYPE_DOCUMENT) {
            mql::bson::Doc sub = mql::bson::doc_of(*bson_iter_value(&it));
            walk(sub.get(), path, depth - 1, list);
        } else if (t == BSON_TYPE_ARRAY) {
            mql::bson::Doc arr = mql::bson::doc_of(*bson_iter_value(&it));
            bson_iter_t el;
            if (!bson_iter_init(&el, arr.get())) continue;
            for (int n = 0; n < 20 && bson_iter_next(&el); ++n) {
                if (bson_iter_type(&el) != BSON_TYPE_DOCUMENT) continue;
                mql::bson::Doc sub = mql::bson::doc_of(*bson_iter_value(&el));
                walk(sub.get(), path, depth - 1, list);
            }
        }
    }
}

}  // namespace

std::string_view type_alias(bson_type_t t) {
    switch (t) {
    case BSON_TYPE_DOUBLE: return "double";
    case BSON_TYPE_UTF8: return "string";
    case BSON_TYPE_ARRAY: return "array";
    case BSON_TYPE_DOCUMENT: return "object";
    case BSON_TYPE_BOOL: return "bool";
    case BSON_TYPE_NULL: return "null";
    case BSON_TYPE_REGEX: return "regex";
    case BSON_TYPE_CODE: return "javascript";
    case BSON_TYPE_CODEWSCOPE: return "javascriptWithScope";
    case BSON_TYPE_INT32: return "int";
    case BSON_TYPE_INT64: return "long";
    case BSON_TYPE_TIMESTAMP: return "timestamp";
    case BSON_TYPE_BINARY: return "binData";
    case BSON_TYPE_OID: return "objectId";
    case BSON_TYPE_DATE_TIME: return "date";
    case BSON_TYPE_SYMBOL: return "symbol";
    case BSON_TYPE_DECIMAL128: return "decimal";
    case BSON_TYPE_UNDEFINED: return "undefined";
    case BSON_TYPE_MAXKEY: return "maxKey";
    case BSON_TYPE_MINKEY: return "minKey";
    case BSON_TYPE_DBPOINTER: return "dbPointer";
    default: return "undefined";
    }
}

std::string collection_ref(std::string_view name) {
    if (is_identifier(name) && std::find(kDbMethodNames.begin(), kDbMethodNames.end(), name) == kDbMethodNames.end())
        return "db." + std::string(name);
    return "db.getCollection(" + mql::lex::quote(name) + ")";
}

std::string summary(const mql::command::Command& command, std::span<const mql::bson::Doc> documents) {
    using mql::fill;
    std::string d = mql::command::describe(command);
    std::string_view method = mql::command::method_of(command);
    static const mql::bson::Doc kEmpty;
    const mql::bson::Doc& first = documents.empty() ? kEmpty : documents.front();
    auto count = [&](std::string_view key) { return std::to_string(count_field(first, key)); };
    if (method == "insertOne") return fill("{}: inserted 1 document", {d});
    if (method == "insert" || method == "insertMany") {
        auto ids = first.get("insertedIds");
        std::size_t n = ids && ids->type() == BSON_TYPE_ARRAY ? ids->doc().count() : 0;
        return fill("{}: inserted {} documents", {d, std::to_string(n)});
    }
    if (method == "update" || method == "updateOne" || method == "updateMany" || method == "replaceOne")
        return fill("{}: matched {}, modified {}, upserted {}", {d, count("matchedCount"), count("modifiedCount"), count("upsertedCount")});
    if (method == "remove" || method == "deleteOne" || method == "deleteMany") return fill("{}: deleted {}", {d, count("deletedCount")});
    return fill("{}: {} document(s)", {d, std::to_string(documents.size())});
}

std::vector<std::pair<std::string, std::string>> field_types(std::span<const mql::bson::Doc> documents, std::size_t depth) {
    std::vector<std::pair<std::string, std::vector<std::string_view>>> list;
    for (const auto& d : documents) walk(d.get(), "", depth, list);
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(list.size());
    for (auto& [path, names] : list) {
        std::string joined;
        for (std::size_t k = 0; k < names.size(); ++k) joined += (k ? " | " : "") + std::string(names[k]);
        out.emplace_back(std::move(path), std::move(joined));
    }
    return out;
}

}  // namespace db::mongo
