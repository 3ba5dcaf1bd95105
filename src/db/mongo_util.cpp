// MongoDB adapter helpers that need no server: error mapping, argument
// readers, reply checks, index texts and the catalog's small mappings.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "config.h"
#include "db/mongo_driver.h"
#include "db/mongo_library.h"
#include "mql/fill.h"
#include "mql/refs.h"
#include "mql/value.h"
#include "strutil.h"

namespace db::mongo {

using mql::fill;

namespace {

// Turns driver errors, server replies and statement arguments into the types the rest of the
// MongoDB adapter uses, without contacting a server. Errors flow through err, which picks a text
// and a DbErrorKind; replies that came back without a driver error still go through check_write,
// as a refused write can sit inside them. Arguments go through arg_value, on which arg_doc and
// arg_docs build, so a missing argument and a failed conversion stay apart. The rest are pure
// functions on documents and names that keep no state between calls; take_password is the one that
// changes its argument in place.
std::string first_line(std::string_view s) {
    auto nl = s.find('\n');
    if (nl == std::string_view::npos) return std::string(s);
    auto line = s.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

// Names of the server codes this program's messages meet most, for replies
// that carry no codeName.
std::string_view known_code_name(std::uint32_t code) {
    // A code not listed gives an empty view, which err takes as the sign to fall back to "Error".
    switch (code) {
    case 2: return "BadValue";
    case 11: return "UserNotFound";
    case 13: return "Unauthorized";
    case 18: return "AuthenticationFailed";
    case 26: return "NamespaceNotFound";
    case 27: return "IndexNotFound";
    case 48: return "NamespaceExists";
    case 50: return "MaxTimeMSExpired";
    case 59: return "CommandNotFound";
    case 11000: return "DuplicateKey";
    case 11601: return "Interrupted";
    default: return "";
    }
}

// A missing field and one that isn't a string both give an empty text, so a caller that must tell
// them apart has to look at the field itself, as check_write does.
std::string string_field(const Doc& d, std::string_view key) {
    auto v = d.get(key);
    if (!v || v->type() != BSON_TYPE_UTF8) return {};
    return std::string(v->string());
}

}  // namespace

// Reads any of the three numeric types as a whole number; other types give nullopt. Doubles are
// cut toward zero, so 2.9 gives 2 and -2.9 gives -2.
std::optional<std::int64_t> number(const bson_value_t& v) {
    switch (v.value_type) {
    case BSON_TYPE_INT32: return v.value.v_int32;
    case BSON_TYPE_INT64: return v.value.v_int64;
    case BSON_TYPE_DOUBLE: {
        double x = std::trunc(v.value.v_double);
        if (std::isnan(x)) return 0;
        // Casting a double outside the range of int64 is undefined, so large values saturate. The
        // bound lies a little under INT64_MAX (about 9.223e18), which keeps every value that
        // reaches the cast in range.
        if (x >= 9.2e18) return INT64_MAX;
        if (x <= -9.2e18) return INT64_MIN;
        return static_cast<std::int64_t>(x);
    }
    default: return std::nullopt;
    }
}

// The domain is looked at first because codes repeat between domains. A case that ends in break
// falls to the last line, which passes the message on as a plain SQL error.
DbError err(const bson_error_t& e, const bson_t* reply) {
    std::string msg = e.message;
    switch (e.domain) {
    case MONGOC_ERROR_SERVER: {
        std::string name;
        if (reply) {
            Doc r(reply);
            name = string_field(r, "codeName");
        }
        // The server's own codeName wins, then the table above, then "Error". A duplicate key
        // without a codeName thus ends in "(DuplicateKey, code 11000)".
        if (name.empty()) name = std::string(known_code_name(e.code));
        if (name.empty()) name = "Error";
        std::string text = fill("{} ({}, code {})", {msg, name, std::to_string(e.code)});
        // Both a time limit and an interruption count as a cancel, so callers see the same kind
        // whichever side stopped the operation.
        if (e.code == 50 || e.code == 11601) return DbError::cancelled(std::move(text));
        if (e.code == 13 || e.code == 18) return DbError(std::move(text), DbErrorKind::Authentication);
        return DbError::sql(std::move(text));
    }
    case MONGOC_ERROR_WRITE_CONCERN:
        return DbError::sql(fill("Write concern: {} (code {})", {msg, std::to_string(e.code)}));
    case MONGOC_ERROR_CLIENT:
        if (e.code == MONGOC_ERROR_CLIENT_AUTHENTICATE)
            return DbError(fill("Authentication failed: {}", {msg}), DbErrorKind::Authentication);
        break;
    case MONGOC_ERROR_COMMAND:
        if (e.code == MONGOC_ERROR_COMMAND_INVALID_ARG) return DbError::sql(msg);
        break;
    case MONGOC_ERROR_BSON:
        return DbError::sql(msg);
    case MONGOC_ERROR_STREAM:
        if (e.code == MONGOC_ERROR_STREAM_NAME_RESOLUTION) return DbError(msg, DbErrorKind::ConnectionLost);
        return DbError(fill("Connection error: {}", {msg}), DbErrorKind::ConnectionLost);
    case MONGOC_ERROR_SERVER_SELECTION:
        // Just the first line of the message is kept, so that the text stays a single line.
        return DbError(fill("Couldn't reach the server: {}", {first_line(msg)}), DbErrorKind::ConnectionLost);
    case MONGOC_ERROR_COLLECTION:
        // A single write refused by the server (a duplicate key, say).
        if (e.code >= 100 || e.code == 2) return DbError::sql(fill("{} (code {})", {msg, std::to_string(e.code)}));
        break;
    default: break;
    }
    return DbError::sql(msg);
}

// Wraps one reply as a result set of one document and marks it as not editable, giving the reason
// that goes with it.
Output one(Doc document) {
    Documents d;
    d.documents.push_back(std::move(document));
    d.edit = mql::cells::NotEditable{"it's a server reply, not documents of a collection"};
    return d;
}

Output count_doc(std::int64_t n) {
    Doc d;
    d.append("count", Value::int64(n));
    return one(std::move(d));
}

// Anything that isn't a Message must hold Documents here, as std::get throws on another
// alternative.
std::string summary(const mql::command::Command& command, const Output& output) {
    if (auto* m = std::get_if<Message>(&output)) return m->text;
    return summary(command, std::span<const Doc>(std::get<Documents>(output).documents));
}

// Three outcomes: an error when the expression can't become BSON, an empty optional when there is
// no argument at pos, otherwise the value.
std::expected<std::optional<Value>, DbError> arg_value(const std::vector<Expr>& args, std::size_t pos) {
    if (pos >= args.size()) return std::optional<Value>();
    auto v = mql::value::to_bson(args[pos]);
    if (!v) return std::unexpected(DbError::sql(std::move(v.error().message)));
    return std::optional<Value>(std::move(*v));
}

// A missing argument gives an empty document, so optional filters and options need no special case
// in the caller.
std::expected<Doc, DbError> arg_doc(const std::vector<Expr>& args, std::size_t pos, std::string_view what) {
    auto v = arg_value(args, pos);
    if (!v) return std::unexpected(std::move(v.error()));
    if (!*v) return Doc();
    if ((*v)->type() != BSON_TYPE_DOCUMENT)
        return std::unexpected(DbError::sql(fill("Expected {} to be a document ({…})", {what})));
    return (*v)->doc();
}

// Accepts an array of documents, or, for the pipeline alone, its stages as separate arguments. A
// missing argument gives an empty list.
std::expected<std::vector<Doc>, DbError> arg_docs(const std::vector<Expr>& args, std::size_t pos, std::string_view what) {
    std::vector<Doc> out;
    auto v = arg_value(args, pos);
    if (!v) return std::unexpected(std::move(v.error()));
    if (!*v) return out;
    if ((*v)->type() == BSON_TYPE_ARRAY) {
        // The callback has no way to end the walk, so the flag makes it skip what follows the
        // first element that isn't a document.
        bool bad = false;
        (*v)->doc().each([&](std::string_view, const bson_value_t& e) {
            if (bad) return;
            if (e.value_type != BSON_TYPE_DOCUMENT) {
                bad = true;
                return;
            }
            out.push_back(mql::bson::doc_of(e));
        });
        if (bad) return std::unexpected(DbError::sql(fill("Expected {} to be documents", {what})));
        return out;
    }
    // The choice hangs on the exact wording of what: a caller that words it differently loses the
    // form with separate stages.
    if ((*v)->type() == BSON_TYPE_DOCUMENT && what == "the pipeline") {
        out.push_back((*v)->doc());
        for (std::size_t i = pos + 1; i < args.size(); ++i) {
            auto s = arg_value(args, i);
            if (!s) return std::unexpected(std::move(s.error()));
            // The inner optional is filled, since i is below args.size(). The first argument that
            // isn't a document ends the stages and isn't an error here; it may be the options.
            if ((**s).type() != BSON_TYPE_DOCUMENT) break;
            out.push_back((**s).doc());
        }
        return out;
    }
    return std::unexpected(DbError::sql(fill("Expected {} as an array ([…])", {what})));
}

// Looks for a failure inside a reply. Write errors come before a write concern error, and of
// several write errors the first is reported.
std::expected<void, DbError> check_write(const Doc& reply) {
    if (auto we = reply.get("writeErrors"); we && we->type() == BSON_TYPE_ARRAY) {
        Doc arr = we->doc();
        // A BSON array is a document whose keys are "0", "1" and so on, so this is its first
        // element.
        if (auto first = arr.get("0"); first && first->type() == BSON_TYPE_DOCUMENT) {
            Doc e = first->doc();
            std::string msg = string_field(e, "errmsg");
            if (msg.empty() && !(e.get("errmsg") && e.get("errmsg")->type() == BSON_TYPE_UTF8)) msg = "The write failed";
            std::int64_t code = 0;
            if (auto c = e.get("code")) code = number(c->raw()).value_or(0);
            return std::unexpected(DbError::sql(fill("{} (code {})", {msg, std::to_string(code)})));
        }
    }
    if (auto wc = reply.get("writeConcernError"); wc && wc->type() == BSON_TYPE_DOCUMENT) {
        Doc e = wc->doc();
        auto m = e.get("errmsg");
        std::string msg = m && m->type() == BSON_TYPE_UTF8 ? std::string(m->string()) : "not satisfied";
        return std::unexpected(DbError::sql(fill("Write concern: {}", {msg})));
    }
    return {};
}

// Joins each key and its direction with underscores: {a: 1, b: -1} gives "a_1_b_-1", and {loc:
// "2dsphere"} gives "loc_2dsphere". A direction of 1.0 is written as 1, since number makes it
// whole.
std::string index_name(const Doc& keys) {
    std::string out;
    bool first = true;
    keys.each([&](std::string_view key, const bson_value_t& v) {
        if (!first) out += '_';
        first = false;
        out += key;
        out += '_';
        if (v.value_type == BSON_TYPE_UTF8) {
            out.append(v.value.v_utf8.str, v.value.v_utf8.len);
        } else if (auto n = number(v)) {
            out += std::to_string(*n);
        } else {
            mql::value::write(out, v);
        }
    });
    return out;
}

// Rebuilds a createIndex call from a document that describes an index. Without a usable key
// document the keys come out as an empty document.
std::string index_statement(std::string_view collection, const Doc& index) {
    Doc keys;
    if (auto k = index.get("key"); k && k->type() == BSON_TYPE_DOCUMENT) keys = k->doc();
    Doc options;
    index.each([&](std::string_view key, const bson_value_t& v) {
        // The keys are already the first argument, and v and ns aren't options to repeat; the
        // rest, name included, is passed on in its order.
        if (key == "key" || key == "v" || key == "ns") return;
        options.append(key, Value::from(v));
    });
    std::string out = collection_ref(collection);
    out += ".createIndex(";
    mql::value::write_doc(out, keys);
    out += ", ";
    mql::value::write_doc(out, options);
    out += ")";
    return out;
}

// The answer depends on the driver set in the configuration, so another driver is replaced in a
// copy first; the caller's configuration stays as it was.
std::string default_database(const config::ConnectionConfig& c) {
    if (c.driver == config::Driver::MongoDb) return c.default_database();
    auto copy = c;
    copy.driver = config::Driver::MongoDb;
    return copy.default_database();
}

// Cuts the password out of uri and returns it unescaped. User information u:a%40b leaves u in the
// text and returns a@b. Without a scheme, an "@" or a ":" before it, uri is unchanged and the
// result is nullopt.
std::optional<std::string> take_password(std::string& uri) {
    std::string_view text = uri;
    std::size_t scheme = std::string_view::npos;
    // The trimmed text is tested, so leading blanks do no harm, but the offset is taken in the
    // untrimmed text, because the erase below works on uri itself.
    for (std::string_view s : {"mongodb://", "mongodb+srv://"})
        if (strutil::trim(text).starts_with(s)) scheme = text.find(s) + s.size();
    if (scheme == std::string_view::npos) return std::nullopt;
    // The user information ends at the authority's last "@"; the password
    // is what follows its first ":".
    std::size_t authority_end = text.find_first_of("/?", scheme);
    if (authority_end == std::string_view::npos) authority_end = text.size();
    std::size_t at = text.substr(0, authority_end).rfind('@');
    if (at == std::string_view::npos || at < scheme) return std::nullopt;
    std::size_t colon = text.substr(0, at).find(':', scheme);
    if (colon == std::string_view::npos) return std::nullopt;
    // Copied before the erase, as text is a view into uri and its contents shift then. The erase
    // takes the ":" too and leaves the "@" in place.
    std::string escaped(text.substr(colon + 1, at - colon - 1));
    uri.erase(colon, at - colon);
    // Without the driver the password is kept as written.
    char* plain = library_error() ? nullptr : mongoc_uri_unescape(escaped.c_str());
    std::string out = plain ? plain : escaped;
    bson_free(plain);
    return out;
}

// Splits a host list at commas. "a:27018, b" with port 27017 gives a with 27018 and b with 27017;
// empty parts are skipped.
std::vector<std::pair<std::string, std::uint16_t>> server_list(std::string_view hosts, std::uint16_t port) {
    std::vector<std::pair<std::string, std::uint16_t>> out;
    std::size_t start = 0;
    while (start <= hosts.size()) {
        auto comma = hosts.find(',', start);
        auto part = strutil::trim(hosts.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!part.empty()) {
            // The last colon is the one that counts, so "[::1]:5" splits into "[::1]" and 5. In
            // "[::1]" what follows it is "1]", not a number, so the part stays whole and gets the
            // default port.
            auto colon = part.rfind(':');
            std::optional<std::uint16_t> own;
            if (colon != std::string_view::npos) {
                auto digits = part.substr(colon + 1);
                if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
                unsigned value = 0;
                bool all_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
                if (all_digits) {
                    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                    if (ec == std::errc() && p == digits.data() + digits.size() && value <= 65535) own = static_cast<std::uint16_t>(value);
                }
            }
            if (own) out.emplace_back(std::string(part.substr(0, colon)), *own);
            else out.emplace_back(std::string(part), port);
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// Hides the server's own databases, except the one named by own, so a connection made to admin,
// say, still lists it.
std::vector<std::string> user_databases(std::vector<std::string> names, std::string_view own) {
    std::erase_if(names, [&](const std::string& n) {
        return (n == "admin" || n == "config" || n == "local") && n != own;
    });
    return names;
}

std::vector<ColumnInfo> collection_columns(const std::vector<Doc>& sampled) {
    std::vector<ColumnInfo> out;
    for (auto& [path, types] : field_types(std::span<const Doc>(sampled), 1)) {
        ColumnInfo c;
        c.name = path;
        c.data_type = types;
        // The comparison is done first, then both flags take its result: _id is the one column
        // marked as key and not null.
        c.not_null = c.primary_key = path == "_id";
        out.push_back(std::move(c));
    }
    return out;
}

// Leaves out the index on _id, which the server creates by itself with a collection.
std::vector<Doc> copy_indexes(std::vector<Doc> index_documents) {
    std::erase_if(index_documents, [](const Doc& d) {
        auto n = d.get("name");
        return n && n->type() == BSON_TYPE_UTF8 && n->string() == "_id_";
    });
    return index_documents;
}

Doc key_document(const std::vector<std::string>& columns) {
    Doc d;
    for (const auto& c : columns) d.append(c, Value::int32(1));
    return d;
}

// Fails on the first option that the statement fills in itself. The walk can't be stopped, so hit
// keeps the first match.
std::expected<void, DbError> refuse_own_fields(const Doc& options, std::initializer_list<std::string_view> own) {
    std::optional<std::string> hit;
    options.each([&](std::string_view key, const bson_value_t&) {
        if (!hit && std::find(own.begin(), own.end(), key) != own.end()) hit = std::string(key);
    });
    if (hit)
        return std::unexpected(DbError::sql(fill("The options can't set \"{}\": the statement sets that field itself", {*hit})));
    return {};
}

// Fields of opts come first, then those of extra in their order; opts itself isn't changed.
Doc Ctx::with(const Doc& extra) const {
    Doc out = opts;
    extra.each([&](std::string_view key, const bson_value_t& v) { out.append(key, Value::from(v)); });
    return out;
}

}  // namespace db::mongo
