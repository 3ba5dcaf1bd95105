// Reads console statements into commands and answers whether each only
// reads. Method and command names compare exactly, case-sensitively.
#include "mql/command.h"

#include <algorithm>
#include <array>

#include "mql/fill.h"

namespace mql::command {

using namespace parse;
using lex::TokenKind;

namespace {

constexpr std::array<std::string_view, 16> kValueNames = {
    "NaN", "Date", "UUID", "MinKey", "MaxKey", "RegExp", "ISODate", "BinData", "HexData", "ObjectId", "Infinity", "NumberInt",
    "Timestamp", "NumberLong", "Decimal128", "NumberDecimal"};

constexpr std::array<std::string_view, 19> kCollectionReads = {
    "find", "findOne", "aggregate", "count", "countDocuments", "estimatedDocumentCount", "distinct", "getIndexes", "indexes",
    "getIndexKeys", "stats", "dataSize", "storageSize", "totalSize", "totalIndexSize", "isCapped", "getName", "exists",
    "latencyStats"};

constexpr std::array<std::string_view, 20> kDbReads = {
    "stats", "getName", "getCollectionNames", "getCollectionInfos", "listCollections", "version", "hostInfo", "serverBuildInfo",
    "isMaster", "hello", "currentOp", "getProfilingStatus", "getUsers", "getRoles", "serverStatus", "listCommands",
    "getUser", "getRole", "getProfilingLevel", "printShardingStatus"};

// validate is not among them: it locks the collection exclusively and can
// repair it, as the collection method validate() does.
constexpr std::array<std::string_view, 26> kReadCommands = {
    "ping", "buildInfo", "buildinfo", "serverStatus", "dbStats", "dbstats", "collStats", "collstats", "listCollections",
    "listIndexes", "listDatabases", "count", "distinct", "find", "hello", "isMaster", "ismaster", "hostInfo",
    "connectionStatus", "explain", "usersInfo", "rolesInfo", "getParameter", "getCmdLineOpts", "currentOp", "listCommands"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view s) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

// One link of a postfix chain, root outwards.
struct Step {
    enum Kind { Member, Index, Call } kind;
    const Expr* node;
    std::string_view name() const { return node->as<parse::Member>()->name; }
    const std::vector<Expr>& args() const { return node->as<parse::Call>()->args; }
    const Expr& index() const { return *node->as<parse::Index>()->index; }
};

const std::string* str_literal(const Expr& e) {
    auto* s = e.as<Str>();
    return s ? &s->value : nullptr;
}

// What a statement was before it becomes a command.
struct Statement {
    std::variant<Command, Expr> body;
    std::size_t start, end;
};

}  // namespace

ParseError error(std::size_t start, std::size_t end, std::string message) { return ParseError{std::move(message), start, end}; }

std::expected<std::string, ParseError> string_arg(std::size_t start, std::size_t end, const std::vector<Expr>& args) {
    if (!args.empty())
        if (auto* s = str_literal(args[0])) return *s;
    return std::unexpected(error(start, end, fill("Expected {} as a string", {"the collection name"})));
}

std::expected<Command, ParseError> command(const Expr& e, std::size_t start, std::size_t end) {
    auto fail = [&](std::string message) { return std::unexpected(error(start, end, std::move(message))); };
    std::vector<Step> steps;
    const Expr* cur = &e;
    for (;;) {
        if (auto* m = cur->as<parse::Member>()) {
            steps.push_back({Step::Member, cur});
            cur = m->object.get();
        } else if (auto* ix = cur->as<parse::Index>()) {
            steps.push_back({Step::Index, cur});
            cur = ix->object.get();
        } else if (auto* c = cur->as<parse::Call>()) {
            steps.push_back({Step::Call, cur});
            cur = c->callee.get();
        } else {
            break;
        }
    }
    std::reverse(steps.begin(), steps.end());
    auto* root = cur->as<Ident>();
    if (!root) return Command{std::nullopt, Value{e}, start, end};
    if (root->name != "db") {
        if (steps.size() == 1 && steps[0].kind == Step::Call && steps[0].args().size() == 1 &&
            (root->name == "print" || root->name == "printjson"))
            return Command{std::nullopt, Value{steps[0].args()[0]}, start, end};
        if (in(kValueNames, root->name)) return Command{std::nullopt, Value{e}, start, end};
        return fail(fill("Unknown name “{}”: statements start with db (db.collection.find(…)), show or use", {root->name}));
    }
    if (steps.empty()) return fail("Expected a collection and a method, such as db.orders.find()");

    std::optional<std::string> database;
    std::vector<std::string> path;
    std::size_t i = 0, m = steps.size();
    bool method_found = false;
    while (i < steps.size() && !method_found) {
        const Step& s = steps[i];
        bool call_next = i + 1 < steps.size() && steps[i + 1].kind == Step::Call;
        if (s.kind == Step::Member && call_next) {
            const auto& call_args = steps[i + 1].args();
            if (!path.empty()) {
                m = i;
                method_found = true;
            } else if (s.name() == "getSiblingDB") {
                const std::string* name = call_args.empty() ? nullptr : str_literal(call_args[0]);
                if (!name) return fail(fill("Expected {} as a string", {"the database name"}));
                database = *name;
                i += 2;
            } else if (s.name() == "getCollection") {
                auto name = string_arg(start, end, call_args);
                if (!name) return std::unexpected(name.error());
                path.push_back(std::move(*name));
                m = i + 2;
                method_found = true;
            } else {
                if (i + 2 < steps.size()) return fail(fill("Nothing can be chained after db.{}()", {s.name()}));
                return Command{database, Db{std::string(s.name()), call_args}, start, end};
            }
        } else if (s.kind == Step::Member) {
            path.emplace_back(s.name());
            ++i;
        } else if (s.kind == Step::Index) {
            const std::string* name = str_literal(s.index());
            if (!name || !path.empty())
                return std::unexpected(error(s.index().start, s.index().end, "Expected a collection name: db[\"name\"]"));
            path.push_back(*name);
            ++i;
        } else {
            return fail("db can't be called");
        }
    }
    if (!method_found) m = steps.size();

    if (path.empty()) return fail("Expected a collection and a method, such as db.orders.find()");
    std::string name;
    for (std::size_t k = 0; k < path.size(); ++k) name += (k ? "." : "") + path[k];
    if (m >= steps.size()) return fail(fill("Call a method on the collection, such as db.{}.find()", {name}));
    std::vector<std::pair<std::string, std::vector<Expr>>> pairs;
    for (std::size_t k = m; k < steps.size(); k += 2) {
        if (steps[k].kind != Step::Member) return fail("Expected a method call");
        if (k + 1 >= steps.size() || steps[k + 1].kind != Step::Call)
            return fail(fill("Expected a call: .{}() (properties aren't supported)", {steps[k].name()}));
        pairs.emplace_back(std::string(steps[k].name()), steps[k + 1].args());
    }
    Collection c{std::move(name), std::move(pairs[0].first), std::move(pairs[0].second), {}};
    for (std::size_t k = 1; k < pairs.size(); ++k) c.chain.push_back(std::move(pairs[k]));
    return Command{database, std::move(c), start, end};
}

std::expected<std::vector<Command>, ParseError> commands(std::string_view text) {
    Parser p(text);
    std::vector<Statement> statements;
    for (;;) {
        while (p.cur_is(";")) ++p.pos;
        if (p.done()) break;
        const lex::Token& t = p.tokens[p.pos];
        if (t.kind == TokenKind::Ident && p.pos + 1 < p.tokens.size() && !p.newline_before[p.pos + 1]) {
            const lex::Token& arg = p.tokens[p.pos + 1];
            std::string_view word = t.text(text);
            if (word == "use" && (arg.kind == TokenKind::Ident || arg.kind == TokenKind::Str || arg.kind == TokenKind::Number)) {
                // As in the shell, the rest of the line names the database:
                // the server allows "my-db" and "2024sales".
                std::size_t last = p.pos + 1;
                while (last + 1 < p.tokens.size() && !p.newline_before[last + 1] && !p.tokens[last + 1].is(text, ";")) ++last;
                std::size_t end = p.tokens[last].end;
                std::string name = last == p.pos + 1 && arg.kind == TokenKind::Str ? lex::unquote(arg.text(text))
                                                                                    : std::string(text.substr(arg.start, end - arg.start));
                p.pos = last + 1;
                if (auto done = p.end_statement(); !done) return std::unexpected(done.error());
                statements.push_back({Command{std::nullopt, Use{std::move(name)}, t.start, end}, t.start, end});
                continue;
            }
            if ((arg.kind == TokenKind::Ident || arg.kind == TokenKind::Str) && word == "show") {
                std::string value = arg.kind == TokenKind::Str ? lex::unquote(arg.text(text)) : std::string(arg.text(text));
                p.pos += 2;
                if (auto done = p.end_statement(); !done) return std::unexpected(done.error());
                statements.push_back({Command{std::nullopt, Show{std::move(value)}, t.start, arg.end}, t.start, arg.end});
                continue;
            }
        }
        auto e = p.expr();
        if (!e) return std::unexpected(e.error());
        if (auto end = p.end_statement(); !end) return std::unexpected(end.error());
        std::size_t s = e->start, en = e->end;
        statements.push_back({std::move(*e), s, en});
    }
    std::vector<Command> out;
    out.reserve(statements.size());
    for (auto& st : statements) {
        if (auto* c = std::get_if<Command>(&st.body)) {
            out.push_back(std::move(*c));
            continue;
        }
        auto c = command(std::get<Expr>(st.body), st.start, st.end);
        if (!c) return std::unexpected(c.error());
        out.push_back(std::move(*c));
    }
    return out;
}

bool writes_output(const Expr& e) {
    if (auto* a = e.as<Array>()) return std::any_of(a->items.begin(), a->items.end(), writes_output);
    if (auto* o = e.as<Object>())
        return std::any_of(o->entries.begin(), o->entries.end(),
                           [](const Entry& en) { return en.key == "$out" || en.key == "$merge" || writes_output(en.value); });
    return false;
}

namespace {

std::optional<std::string> first_write(const Command& c);
std::optional<std::string> write_inside(const Expr& e);

std::optional<std::string> write_in_list(const std::vector<Expr>& list) {
    for (const auto& x : list)
        if (auto w = write_inside(x)) return w;
    return std::nullopt;
}

// The first database call inside an expression that writes, described. A
// value such as printjson(db.c.deleteMany({})) or [db.c.drop()] is only as
// safe as the calls it holds; a call that doesn't read as a command counts
// as a write.
std::optional<std::string> write_inside(const Expr& e) {
    const Expr* root = &e;
    for (;;) {
        if (auto* m = root->as<parse::Member>()) root = m->object.get();
        else if (auto* ix = root->as<parse::Index>()) root = ix->object.get();
        else if (auto* call = root->as<parse::Call>()) root = call->callee.get();
        else break;
    }
    auto* id = root->as<Ident>();
    if (id && id->name == "db" && e.as<parse::Call>()) {
        auto c = command(e, e.start, e.end);
        if (!c) return std::string("A database call");
        return first_write(*c);
    }
    if (auto* m = e.as<parse::Member>()) return write_inside(*m->object);
    if (auto* ix = e.as<parse::Index>()) {
        if (auto w = write_inside(*ix->object)) return w;
        return write_inside(*ix->index);
    }
    if (auto* call = e.as<parse::Call>()) {
        if (auto w = write_inside(*call->callee)) return w;
        return write_in_list(call->args);
    }
    if (auto* n = e.as<parse::New>()) {
        if (auto w = write_inside(*n->callee)) return w;
        return write_in_list(n->args);
    }
    if (auto* u = e.as<parse::Unary>()) return write_inside(*u->operand);
    if (auto* b = e.as<parse::Binary>()) {
        if (auto w = write_inside(*b->left)) return w;
        return write_inside(*b->right);
    }
    if (auto* a = e.as<Array>()) return write_in_list(a->items);
    if (auto* o = e.as<Object>())
        for (const auto& en : o->entries)
            if (auto w = write_inside(en.value)) return w;
    return std::nullopt;
}

// Whether the command's own method or server command only reads.
bool method_reads(const Command& c) {
    if (auto* col = std::get_if<Collection>(&c.target)) {
        if (col->method == "explain") {
            // Explaining runs no write, unless an output stage is asked for.
            if (std::any_of(col->args.begin(), col->args.end(), writes_output)) return false;
            return std::none_of(col->chain.begin(), col->chain.end(),
                                [](const auto& call) { return std::any_of(call.second.begin(), call.second.end(), writes_output); });
        }
        if (!in(kCollectionReads, col->method)) return false;
        if (col->method == "aggregate") return std::none_of(col->args.begin(), col->args.end(), writes_output);
        return true;
    }
    if (auto* db = std::get_if<Db>(&c.target)) {
        if (in(kDbReads, db->method)) return true;
        if (db->method != "runCommand" && db->method != "adminCommand") return false;
        if (db->args.empty()) return false;
        const Expr& first = db->args[0];
        if (auto* s = str_literal(first)) return in(kReadCommands, *s);
        if (auto* o = first.as<Object>()) {
            if (o->entries.empty() || !in(kReadCommands, o->entries[0].key)) return false;
            // usersInfo with showCredentials hands out password hashes.
            if (o->entries[0].key == "usersInfo" &&
                std::any_of(o->entries.begin(), o->entries.end(), [](const Entry& en) { return en.key == "showCredentials"; }))
                return false;
            return std::none_of(o->entries.begin(), o->entries.end(), [](const Entry& en) { return writes_output(en.value); });
        }
        return false;
    }
    return true;  // show, use and bare values
}

std::optional<std::string> first_write(const Command& c) {
    if (!method_reads(c)) return describe(c);
    if (auto* col = std::get_if<Collection>(&c.target)) {
        if (auto w = write_in_list(col->args)) return w;
        for (const auto& call : col->chain)
            if (auto w = write_in_list(call.second)) return w;
    } else if (auto* db = std::get_if<Db>(&c.target)) {
        return write_in_list(db->args);
    } else if (auto* v = std::get_if<Value>(&c.target)) {
        return write_inside(v->expr);
    }
    return std::nullopt;
}

}  // namespace

bool is_read(const Command& c) { return !first_write(c); }

std::string_view method_of(const Command& c) {
    if (auto* col = std::get_if<Collection>(&c.target)) return col->method;
    if (auto* db = std::get_if<Db>(&c.target)) return db->method;
    return {};
}

std::string describe(const Command& c) {
    struct V {
        std::string operator()(const Show& s) { return fill("show {}", {s.what}); }
        std::string operator()(const Use& u) { return fill("use {}", {u.database}); }
        std::string operator()(const Db& d) { return fill("db.{}()", {d.method}); }
        std::string operator()(const Collection& col) { return fill("db.{}.{}()", {col.name, col.method}); }
        std::string operator()(const Value&) { return "A value"; }
    };
    return std::visit(V{}, c.target);
}

std::expected<void, std::string> check_read_only(std::string_view text) {
    auto cmds = commands(text);
    if (!cmds) return std::unexpected(cmds.error().located(text));
    for (const auto& c : *cmds)
        if (auto w = first_write(c)) return std::unexpected(fill("{} changes data or collections, and this connection only reads", {*w}));
    return {};
}

}  // namespace mql::command
