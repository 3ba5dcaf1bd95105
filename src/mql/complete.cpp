// Where the cursor stands in a shell statement: the statement's tokens, its
// collection, the brackets still open, what is expected there, and the
// fields and variables known at that point.
#include "mql/complete.h"

#include <algorithm>

#include "mql/parse.h"
#include "mql/value.h"

namespace mql::complete {

using lex::Token;
using lex::TokenKind;

namespace {

// method_role hands this table out for the third argument of updateOne, updateMany and replaceOne,
// found by counting commas in the call's frame.
constexpr guide::Key update_options[] = {
    {"upsert", "insert when nothing matches"},
    {"arrayFilters", "[conditions] for $[name]"},
    {"collation", "{locale: …}"},
    {"hint", "an index"},
};
constexpr guide::Key aggregate_options[] = {
    {"allowDiskUse", "spill large stages to disk"},
    {"maxTimeMS", "a time limit"},
    {"collation", "{locale: …}"},
    {"hint", "an index"},
    {"comment", "for the profiler"},
    {"let", "variables for the pipeline"},
};
constexpr guide::Key index_options[] = {
    {"unique", "no two documents alike"},
    {"name", "the index's name"},
    {"sparse", "skip documents without the field"},
    {"expireAfterSeconds", "TTL index"},
    {"partialFilterExpression", "index matching documents only"},
    {"collation", "{locale: …}"},
    {"hidden", "not used by queries"},
};
constexpr guide::Key system_variables[] = {
    {"$$ROOT", "the whole document being processed"},
    {"$$CURRENT", "the document at this point (usually $$ROOT)"},
    {"$$NOW", "the current date and time"},
    {"$$REMOVE", "leave the field out"},
    {"$$CLUSTER_TIME", "the cluster's timestamp"},
};

// Depends on the declaration order of TokenKind: BlockComment and the kinds declared before it are
// dropped, so a kind added to that enum must go on the right side of it.
bool significant(const Token& t) { return t.kind > TokenKind::BlockComment; }

// A token one character long: that character, else 0.
char one(std::string_view text, const Token& t) { return t.end - t.start == 1 ? text[t.start] : 0; }
bool opens(char c) { return c == '(' || c == '[' || c == '{'; }
bool closes(char c) { return c == ')' || c == ']' || c == '}'; }

// Strings are unquoted so that {"$match": …} and {$match: …} yield the same key for the
// comparisons made on frames and entries.
std::string tok_text(std::string_view text, const Token& t) {
    return t.kind == TokenKind::Str ? lex::unquote(t.text(text)) : std::string(t.text(text));
}

// The first token whose start is at or after `pos`.
std::size_t first_at(std::span<const Token> all, std::size_t pos) {
    // Needs the tokens in text order. When no token starts at or after the offset the result is
    // all.size(), which ends the callers' loops at once.
    auto it = std::lower_bound(all.begin(), all.end(), pos, [](const Token& t, std::size_t p) { return t.start < p; });
    return static_cast<std::size_t>(it - all.begin());
}

// Tries the statements before the position from the last backwards and returns the start of the
// first one the cursor still belongs to: it is on the same line, the text after the statement goes
// on with a dot, or the statement has a bracket open. Otherwise the position itself comes back,
// meaning a new, empty statement.
std::size_t statement_start(std::string_view text, std::span<const Token> all, std::size_t position) {
    // The tokens before the position: lexing that part again would cost as much as the whole analysis.
    auto before = std::lower_bound(all.begin(), all.end(), position, [](const Token& t, std::size_t p) { return t.end <= p; });
    // A token that reaches past the position is not passed on, so a range cannot end after the
    // position and the subtraction for the gap below cannot wrap.
    const auto ranges = parse::statement_ranges(text, all.first(static_cast<std::size_t>(before - all.begin())));
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
        auto [s, e] = *r;
        std::string_view gap = text.substr(e, position - e);
        if (gap.find('\n') == std::string_view::npos) return s;
        // A call chain may go on in the next line, as in db.c.find() followed by a line that
        // starts with .sort, so a newline alone does not end the statement.
        auto first = gap.find_first_not_of(" \t\r\n\f\v");
        if (first != std::string_view::npos && gap[first] == '.') return s;
        // Counts openers minus closers inside the statement, without pairing their kinds. For
        // db.c.find({ this gives 2, so a cursor some lines further down is still inside that call.
        long balance = 0;
        for (std::size_t i = first_at(all, s); i < all.size() && all[i].end <= e; ++i) {
            if (all[i].kind != TokenKind::Punct) continue;
            char c = one(text, all[i]);
            if (opens(c)) ++balance;
            else if (closes(c)) --balance;
        }
        if (balance > 0) return s;
    }
    // With the start equal to the position, context() finds no tokens before the cursor and so
    // builds no frames and no collection.
    return position;
}

// Reads the collection from fixed token positions, so the list must start with the statement's
// first token and hold no blanks or comments. The result is empty for a statement that does not
// begin with "db." or has no complete collection part yet.
std::optional<std::string> collection_of(std::string_view text, const std::vector<Token>& t) {
    auto is = [&](std::size_t i, std::string_view s) { return i < t.size() && t[i].text(text) == s; };
    if (!is(0, "db") || !is(1, ".")) return std::nullopt;
    std::size_t h = 2;
    if (is(h, "getSiblingDB")) {
        // From getSiblingDB the tokens are the name, "(", the argument, ")" and ".", which puts
        // the dot at h + 4 and the next name at h + 5. Anything shorter is still being typed and
        // has no collection.
        if (!is(h + 4, ".") || h + 5 >= t.size()) return std::nullopt;
        h += 5;
    }
    if (is(h, "getCollection") && is(h + 1, "(") && h + 2 < t.size() && t[h + 2].kind == TokenKind::Str)
        return lex::unquote(t[h + 2].text(text));
    // An identifier belongs to the name when a dot follows it; the last one may be a method or an
    // unfinished word. In db.orders.items.find( the loop joins "orders.items" and stops at find,
    // which is followed by a bracket. For the same reason db.orders alone gives nothing.
    if (h < t.size() && t[h].kind == TokenKind::Ident && is(h + 1, ".")) {
        std::string name(t[h].text(text));
        for (h += 2; h < t.size() && t[h].kind == TokenKind::Ident && is(h + 1, "."); h += 2) {
            name += '.';
            name += t[h].text(text);
        }
        return name;
    }
    return std::nullopt;
}

// One pass with a stack: an opener pushes a frame, a closer pops one, and commas and colons update
// the innermost frame. What is left at the end are the brackets open at the cursor, outermost
// first.
std::vector<Frame> frames_of(std::string_view text, const std::vector<Token>& t) {
    std::vector<Frame> frames;
    for (std::size_t j = 0; j < t.size(); ++j) {
        // Runs before the token is handled, so an opening bracket is recorded as the first
        // character of its parent. pipeline_at uses this to tell aggregate([ from aggregate({.
        if (!frames.empty() && !frames.back().first) frames.back().first = text[t[j].start];
        const char c = one(text, t[j]);
        if (opens(c)) {
            Frame f;
            // A bracket directly after a colon is the value of the key before it: in {$match: {
            // the inner frame gets "$match". An object inside an array has no owner key, and
            // query_role relies on that.
            if (j >= 2 && one(text, t[j - 1]) == ':') f.owner_key = tok_text(text, t[j - 2]);
            if (c == '(' && j >= 1 && t[j - 1].kind == TokenKind::Ident) f.method = std::string(t[j - 1].text(text));
            f.start = t[j].start;
            f.open = c;
            f.at_key = c == '{';
            frames.push_back(std::move(f));
        } else if (closes(c)) {
            // The innermost frame is dropped whatever kind of closer comes, and a closer with
            // nothing open is ignored, so half-typed text cannot underflow the stack.
            if (!frames.empty()) frames.pop_back();
        } else if (c == ',') {
            if (frames.empty()) continue;
            Frame& f = frames.back();
            // In a call this is the zero-based argument number, in an array the element number.
            // Commas inside nested brackets count for the nested frame.
            ++f.index;
            f.at_key = f.open == '{';
            f.key.reset();
        } else if (c == ':') {
            if (frames.empty()) continue;
            frames.back().at_key = false;
            if (j >= 1) frames.back().key = tok_text(text, t[j - 1]);
        }
    }
    return frames;
}

// Picks the role from the innermost round bracket: its method name, the argument the cursor is in
// (a) and the number of brackets open inside that argument (d). In updateOne({a: 1}, {$set: {
// these are a = 1 and d = 2, so field names are expected. A call without a known method gives
// Other.
Role method_role(std::span<const Frame> frames) {
    std::size_t c = frames.size();
    for (std::size_t i = frames.size(); i-- > 0;)
        if (frames[i].open == '(') {
            c = i;
            break;
        }
    if (c == frames.size()) return {};
    const std::size_t d = frames.size() - c - 1;
    if (d == 0) return {};
    const Frame& call = frames[c];
    const std::string m = call.method.value_or("");
    const std::size_t a = call.index;
    using K = Role::Kind;
    enum Rule { Query, Update, FieldsRule, Other };
    // For Update, depth 1 holds the update operators and depth 2 the fields under one of them.
    // FieldsRule also accepts depth 2 when the outer bracket is an array, which covers
    // insertMany([{.
    auto apply = [&](Rule r) -> Role {
        switch (r) {
        case Query: return query_role(frames, d);
        case Update: return d == 1 ? Role{K::Update} : d == 2 ? Role{K::Fields} : Role{};
        case FieldsRule: return d == 1 || (d == 2 && frames[c + 1].open == '[') ? Role{K::Fields} : Role{};
        case Other: return {};
        }
        return {};
    };
    // The list gives the rules by argument position; arguments beyond it get the rule in later.
    auto by_arg = [&](std::initializer_list<Rule> first_args, Rule later) {
        auto it = first_args.begin();
        return a < first_args.size() ? apply(it[a]) : apply(later);
    };
    if (m == "find" || m == "findOne") return by_arg({Query, FieldsRule}, Other);
    if (m == "count" || m == "countDocuments" || m == "deleteOne" || m == "deleteMany" || m == "findOneAndDelete")
        return by_arg({Query}, Other);
    if (m == "updateOne" || m == "updateMany") {
        // Holds at any depth inside the third argument, since d is not looked at here. Keys of a
        // nested object that the guide knows are caught earlier, in role().
        if (a == 2) return {K::Options, UPDATE_OPTIONS};
        return by_arg({Query, Update}, Other);
    }
    if (m == "findOneAndUpdate") return by_arg({Query, Update}, Other);
    if (m == "replaceOne") {
        if (a == 2) return {K::Options, UPDATE_OPTIONS};
        return by_arg({Query, FieldsRule}, FieldsRule);
    }
    if (m == "findOneAndReplace") return by_arg({Query}, FieldsRule);
    if (m == "distinct") return by_arg({Other, Query}, Other);
    if (m == "insertOne" || m == "insertMany") return apply(FieldsRule);
    if (m == "sort" || m == "hint" || m == "project" || m == "projection") return by_arg({FieldsRule}, Other);
    if (m == "createIndex") {
        if (a == 1) return {K::Options, INDEX_OPTIONS};
        return by_arg({FieldsRule}, Other);
    }
    // The first argument of aggregate is normally recognised by pipeline_at before this function
    // is reached, so the second one alone is handled here.
    if (m == "aggregate" && a == 1) return {K::Options, AGGREGATE_OPTIONS};
    return {};
}

// The significant tokens after `from`, walked as one object or array.
template <class F>
void walk_object(std::string_view text, std::span<const Token> all, std::size_t from, F&& on_token) {
    // The walk covers the full token list, so entries after the cursor are seen too. Depth 0 is
    // the level directly inside the bracket at from. An opener is reported with the depth of the
    // level it stands in, closers are not reported, and the closer at depth 0 ends the walk. The
    // callback returns false to stop early.
    int depth = 0;
    bool first = true;
    const Token* prev = nullptr;
    const Token* prev2 = nullptr;
    for (std::size_t i = first_at(all, from + 1); i < all.size(); ++i) {
        const Token& t = all[i];
        if (!significant(t)) continue;
        const char c = one(text, t);
        if (first) {
            first = false;
            if (closes(c)) return;
            if (opens(c)) depth = 1;
            else if (!on_token(i, depth, prev, prev2)) return;
        } else if (opens(c)) {
            if (!on_token(i, depth, prev, prev2)) return;
            ++depth;
        } else if (closes(c)) {
            if (depth == 0) return;
            --depth;
        } else if (!on_token(i, depth, prev, prev2)) {
            return;
        }
        // Closers are remembered as well, so prev and prev2 are the two preceding significant
        // tokens even where the callback was not run for them.
        prev2 = prev;
        prev = &t;
    }
}

}  // namespace

// Role equality compares the address and size of the list, not its rows, so code that returns or
// expects this role has to use this same span.
const Pairs UPDATE_OPTIONS{update_options};
const Pairs AGGREGATE_OPTIONS{aggregate_options};
const Pairs INDEX_OPTIONS{index_options};
// These names already carry their "$$", while variables() adds the prefix to the names it finds in
// the text.
const Pairs SYSTEM_VARIABLES{system_variables};

// The result keeps views of the text and the tokens and a pointer to the catalog, so the caller
// must keep all three alive and unchanged while it uses the Ctx.
Ctx context(std::string_view text, std::span<const Token> all_tokens, std::size_t position,
            const ::complete::Catalog* catalog) {
    position = std::min(position, text.size());
    Ctx ctx;
    ctx.text = text;
    ctx.all_tokens = all_tokens;
    ctx.catalog = catalog;
    const std::size_t start = statement_start(text, all_tokens, position);
    // A token that ends exactly at the position is included. A caller that wants the word under
    // the cursor left out passes the start of that word, as signature() does.
    for (std::size_t i = first_at(all_tokens, start); i < all_tokens.size() && all_tokens[i].end <= position; ++i)
        if (significant(all_tokens[i])) ctx.tokens.push_back(all_tokens[i]);
    ctx.collection = collection_of(text, ctx.tokens);
    ctx.frames = frames_of(text, ctx.tokens);
    return ctx;
}

// The second parameter is the number of brackets from the start of the filter to the cursor. In
// find({$or: [{age: { the last object is owned by "age" and takes field operators, while the one
// around it is an array element without owner and is a filter of its own.
Role query_role(std::span<const Frame> frames, std::size_t n) {
    using K = Role::Kind;
    if (n <= 1 || frames.empty()) return {K::Query};
    const auto& owner = frames.back().owner_key;
    if (!owner || *owner == "$elemMatch") return {K::Query};
    if (*owner == "$expr") return {K::Expression};
    return {K::FieldQuery};
}

// Searches from the innermost bracket, so a pipeline nested in $lookup or $facet wins over the one
// around it. The result is the index of the bracket that directly holds the stages.
std::optional<std::size_t> pipeline_at(std::span<const Frame> frames) {
    for (std::size_t k = frames.size(); k-- > 0;) {
        const Frame& f = frames[k];
        if (f.open == '[') {
            if (f.owner_key == "pipeline") return k;
            if (k >= 2 && frames[k - 1].owner_key == "$facet") return k;
            if (k >= 1 && frames[k - 1].open == '(' && frames[k - 1].method == "aggregate" && frames[k - 1].index == 0)
                return k;
        } else if (f.open == '(' && f.method == "aggregate" && (f.first == '{' || (!f.first && f.index == 0))) {
            // Stages may be passed as plain arguments, aggregate({…}, {…}), and then the call's
            // own bracket is the pipeline. It also counts while the call is still empty, but not
            // once its first argument starts with "[".
            return k;
        }
    }
    return std::nullopt;
}

// The order of the tests matters: an object with keys known to the guide comes first, then the
// innermost pipeline, then the method call around the cursor.
Role role(std::span<const Frame> frames) {
    using K = Role::Kind;
    if (frames.empty()) return {};
    const Frame& f = frames.back();
    if (f.open == '{' && f.owner_key)
        if (auto keys = guide::keys_of(*f.owner_key); !keys.empty()) return {K::Keys, keys};
    if (auto p = pipeline_at(frames)) {
        auto r = frames.subspan(*p + 1);
        const std::size_t n = r.size();
        // A call opened inside the pipeline, such as ISODate(, takes the cursor out of the stage's
        // own syntax, so method_role decides instead.
        if (std::none_of(r.begin(), r.end(), [](const Frame& x) { return x.open == '('; })) {
            if (n <= 1) return {K::Stage};
            // r[0] is the stage object and r[1] the bracket opened by its value, whose owner key
            // is the stage name.
            const auto& stage = r[1].owner_key;
            if (!stage) return {K::Expression};
            // One less than n because the stage object itself is not part of the filter; in
            // {$match: { n is 2 and the filter depth is 1.
            if (*stage == "$match") return query_role(frames, n - 1);
            if (*stage == "$group") {
                if (n == 2) return {K::Group};
                // In {$group: {total: { an accumulator is due, while under _id the value is an
                // expression. One level deeper, as in {total: {$sum: {, it is an expression again.
                if (n == 3 && r[2].owner_key != "_id") return {K::Accumulator};
                return {K::Expression};
            }
            if (*stage == "$project" || *stage == "$addFields" || *stage == "$set")
                return n == 2 ? Role{K::Fields} : Role{K::Expression};
            if (*stage == "$sort" || *stage == "$sortByCount") return {K::Fields};
            if (*stage == "$bucket" || *stage == "$bucketAuto" || *stage == "$setWindowFields") {
                // Directly inside output come field names the user invents, so nothing specific is
                // expected there; the brackets below it hold accumulators.
                if (std::any_of(r.begin(), r.end(), [](const Frame& x) { return x.owner_key == "output"; }))
                    return f.owner_key == "output" ? Role{K::Other} : Role{K::Accumulator};
                return {K::Expression};
            }
            return {K::Expression};
        }
    }
    return method_role(frames);
}

// Finds the first method called outside other round brackets, skipping the two that select a
// database or collection. db.getCollection("a").find({}).sort( gives "find". The first token seeds
// the depth because the loop starts at 1 to have a token to look back at.
std::optional<std::string> chain_method(std::string_view text, std::span<const Token> tokens) {
    if (tokens.empty()) return std::nullopt;
    const char c0 = one(text, tokens[0]);
    long depth = c0 == '(' ? 1 : c0 == ')' ? -1 : 0;
    std::optional<std::string> name;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const char c = one(text, tokens[i]);
        if (c == '(') {
            const Token& p = tokens[i - 1];
            if (depth == 0 && p.kind == TokenKind::Ident && !name) {
                auto n = p.text(text);
                if (n != "getCollection" && n != "getSiblingDB") name = std::string(n);
            }
            ++depth;
        } else if (c == ')') {
            --depth;
        }
    }
    return name;
}

// Lists the entries of one level in text order, duplicates included. A value is filled in when its
// first token is a string: {from: "a", as: x} gives from with "a" and as with none.
std::vector<std::pair<std::string, std::optional<std::string>>> object_entries(std::string_view text,
                                                                               std::span<const Token> all,
                                                                               std::size_t from) {
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    walk_object(text, all, from, [&](std::size_t i, int depth, const Token* prev, const Token*) {
        if (depth == 0 && one(text, all[i]) == ':' && prev) {
            std::optional<std::string> value;
            for (std::size_t k = i + 1; k < all.size(); ++k) {
                if (!significant(all[k])) continue;
                if (all[k].kind == TokenKind::Str) value = lex::unquote(all[k].text(text));
                break;
            }
            out.emplace_back(tok_text(text, *prev), std::move(value));
        }
        return true;
    });
    return out;
}

// The brace is reported at depth 0, with the colon and the key as the two tokens before it. For
// {let: {x: 1, y: 2}} and "let" the result is x and y. The first matching entry ends the walk.
std::vector<std::string> sub_keys(const Ctx& ctx, const Frame& frame, std::string_view key) {
    std::vector<std::string> out;
    walk_object(ctx.text, ctx.all_tokens, frame.start, [&](std::size_t i, int depth, const Token* prev, const Token* prev2) {
        if (depth == 0 && one(ctx.text, ctx.all_tokens[i]) == '{' && prev && prev2 && one(ctx.text, *prev) == ':' &&
            tok_text(ctx.text, *prev2) == key) {
            for (auto& [k, v] : object_entries(ctx.text, ctx.all_tokens, ctx.all_tokens[i].start)) out.push_back(std::move(k));
            return false;
        }
        return true;
    });
    return out;
}

// Text that does not parse is cut at its last comma and tried again, which drops the unfinished
// tail: {$match: {a: 1}}, {$project: {b fails once and then gives the $match stage. The text
// shrinks on each failure, so the loop ends, but it costs one parse per comma removed.
std::vector<bson::Doc> stages_in(std::string_view text) {
    std::vector<bson::Doc> out;
    while (true) {
        auto v = value::parse("[" + std::string(text) + "]");
        if (v && v->type() == BSON_TYPE_ARRAY) {
            v->doc().each([&](std::string_view, const bson_value_t& e) {
                if (e.value_type == BSON_TYPE_DOCUMENT) out.push_back(bson::doc_of(e));
            });
            return out;
        }
        auto comma = text.rfind(',');
        if (comma == std::string_view::npos) return out;
        text = text.substr(0, comma);
    }
}

Fields Ctx::fields_of(const ::complete::Catalog* catalog, std::string_view name) {
    if (!catalog) return {};
    for (const auto& t : catalog->tables)
        if (t.name == name) return t.columns;
    return {};
}

Fields Ctx::fields() const {
    if (auto p = pipeline_at(frames)) return pipeline_fields(*p);
    if (!collection) return {};
    return fields_of(catalog, *collection);
}

// Works out the fields that enter the stage at the cursor: first the fields the pipeline starts
// from, then the effect of the finished stages before the cursor.
Fields Ctx::pipeline_fields(std::size_t p) const {
    const Frame& pf = frames[p];
    Fields input;
    if (pf.owner_key == "pipeline" && p > 0) {
        std::optional<std::string> source;
        const auto entries = object_entries(text, all_tokens, frames[p - 1].start);
        // "from" is preferred to "coll" whatever their order in the text, and either may stand
        // after the pipeline. An empty name counts as not given. A name the catalog lacks gives no
        // fields instead of falling back to the statement's collection.
        for (std::string_view k : {"from", "coll"}) {
            for (const auto& [key, v] : entries)
                if (key == k && v && !v->empty()) {
                    source = *v;
                    break;
                }
            if (source) break;
        }
        input = source ? fields_of(catalog, *source) : collection ? fields_of(catalog, *collection) : Fields{};
    } else if (p >= 2 && frames[p - 1].owner_key == "$facet") {
        // Leaves out the $facet object and what is inside it, so the search finds the enclosing
        // pipeline and the recursion goes to a smaller index. Its fields are computed up to the
        // $facet stage.
        auto outer = std::span<const Frame>(frames).first(p - 1);
        if (auto q = pipeline_at(outer)) input = pipeline_fields(*q);
    } else if (collection) {
        input = fields_of(catalog, *collection);
    }
    const std::size_t begin = pf.start + 1;
    // Stops at the bracket of the stage being written, so that stage does not change its own
    // input. Between stages, the last token before the cursor is the end.
    const std::size_t end = p + 1 < frames.size() ? frames[p + 1].start : tokens.empty() ? 0 : tokens.back().end;
    if (end <= begin) return input;
    return pipeline::fields_after(stages_in(text.substr(begin, end - begin)), std::move(input), catalog);
}

std::vector<std::pair<std::string, std::string>> Ctx::variables() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& v : SYSTEM_VARIABLES) out.emplace_back(v.name, v.help);
    // Goes from the outermost frame inwards, so names bound by inner operators come later in the
    // list. A name bound twice appears twice.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        if (f.open != '{') continue;
        const std::string owner = f.owner_key.value_or("");
        if (owner == "$map" || owner == "$filter") {
            // "this" stays when the object has no "as" entry, or one whose value is empty or not a
            // string.
            std::string n = "this";
            for (const auto& [k, v] : object_entries(text, all_tokens, f.start))
                if (k == "as" && v && !v->empty()) {
                    n = *v;
                    break;
                }
            out.emplace_back("$$" + n, "each element");
        } else if (owner == "$reduce") {
            out.emplace_back("$$value", "the result so far");
            out.emplace_back("$$this", "the element");
        }
        // The outermost bracket is also searched for "let" when it is an object, whatever its
        // owner.
        std::string_view let_key = owner == "$let" ? "vars" : (owner == "$lookup" || i == 0) ? "let" : "";
        if (!let_key.empty())
            for (auto& k : sub_keys(*this, f, let_key)) out.emplace_back("$$" + k, "a let variable");
    }
    return out;
}

}  // namespace mql::complete
