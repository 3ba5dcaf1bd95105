// The shell formatter: a bracket tree of tokens, written flat when a group
// fits in the width, otherwise one element per line; long method chains
// break before each call after the first.
#include "mql/format.h"

// g++ 12 reports a false maybe-uninitialized when vectors of the node
// variant reallocate.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <span>

#include "mql/fill.h"

namespace mql::format {

using lex::TokenKind;

namespace {

char closer_of(char open) { return open == '(' ? ')' : open == '[' ? ']' : '}'; }

bool is_punct(const TokNode& t, std::string_view s) { return t.kind == TokenKind::Punct && t.text == s; }

const TokNode* tok(const Node& n) { return std::get_if<TokNode>(&n); }
const Group* group_of(const Node& n) { return std::get_if<Group>(&n); }

std::string_view trim_comment(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\v' || s.back() == '\f'))
        s.remove_suffix(1);
    return s;
}

// Whether a string token ends with its own, unescaped quote.
bool closed_string(std::string_view t) {
    for (std::size_t p = 1; p < t.size(); ++p) {
        if (t[p] == '\\') ++p;
        else if (t[p] == t[0]) return p + 1 == t.size();
    }
    return false;
}

bool is_one(const Tok& t, char c) { return t.kind == TokenKind::Punct && t.text.size() == 1 && t.text[0] == c; }

// The formatter's tokens. An unclosed string, block comment or regex is
// refused: once its line is joined to the next, it would take in the text
// after it.
std::expected<std::vector<Tok>, std::string> make_toks(std::string_view text) {
    std::vector<Tok> out;
    auto toks = lex::tokens(text);
    std::size_t newlines = 0;
    bool feed = false;
    for (std::size_t i = 0; i < toks.size(); ++i) {
        const auto& t = toks[i];
        std::string_view s = t.text(text);
        if (t.kind == TokenKind::Space) {
            newlines += lex::line_breaks(s);
            feed = feed || s.find('\n') != std::string_view::npos;
            continue;
        }
        if (t.kind == TokenKind::Str && !closed_string(s))
            return std::unexpected(fill("Unclosed {}: nothing was formatted", {s.substr(0, 1)}));
        if (t.kind == TokenKind::BlockComment && (s.size() < 4 || !s.ends_with("*/")))
            return std::unexpected(std::string("Unclosed /*: nothing was formatted"));
        // A slash where a regex may start but none ends on its line: joined
        // to the next line it could become one.
        if (t.is(text, "/") && lex::regex_allowed(text, std::span(toks).first(i)))
            return std::unexpected(std::string("Unclosed /: nothing was formatted"));
        if (t.kind == TokenKind::LineComment) s = trim_comment(s);
        bool statement_start = out.empty() || newlines > 0 || is_one(out.back(), ';');
        out.push_back({std::string(s), newlines, feed, t.kind});
        newlines = 0;
        feed = false;
        if (statement_start && t.kind == TokenKind::Ident && s == "use") {
            // The rest of the line names the database ("use my-db"): it stays
            // one piece, as the command reader takes it.
            std::size_t j = i + 1;
            if (j < toks.size() && toks[j].kind == TokenKind::Space && !lex::has_line_break(toks[j].text(text))) ++j;
            if (j >= toks.size() || (toks[j].kind != TokenKind::Ident && toks[j].kind != TokenKind::Str && toks[j].kind != TokenKind::Number))
                continue;
            std::size_t last = j;
            for (std::size_t k = j + 1; k < toks.size(); ++k) {
                const auto& u = toks[k];
                if (u.kind == TokenKind::LineComment || u.is(text, ";") || lex::has_line_break(u.text(text))) break;
                if (u.kind != TokenKind::Space) last = k;
            }
            out.push_back({std::string(text.substr(toks[j].start, toks[last].end - toks[j].start)), 0, false, TokenKind::Ident});
            i = last;
        }
    }
    return out;
}

// Deeper bracket nesting is refused rather than recursed into: a pasted run
// of brackets must not exhaust the stack.
constexpr std::size_t kMaxDepth = 500;

std::expected<std::vector<Item>, std::string> parse_seq(const std::vector<Tok>& toks, std::size_t& pos, char closer, std::size_t depth) {
    bool top = closer == 0;
    char sep = top ? ';' : ',';
    std::vector<Item> items;
    Item pending;
    bool after_separator = false;
    auto finish = [&] {
        items.push_back(std::move(pending));
        pending = Item{};
    };
    while (pos < toks.size()) {
        const Tok& t = toks[pos];
        if (!top && is_one(t, closer)) {
            if (!pending.nodes.empty()) finish();
            ++pos;
            return items;
        }
        if (is_one(t, ')') || is_one(t, ']') || is_one(t, '}')) return std::unexpected(fill("Unmatched {}: nothing was formatted", {t.text}));
        if (is_one(t, sep)) {
            if (top) pending.nodes.push_back(TokNode{t.kind, t.text});
            finish();
            after_separator = true;
            ++pos;
            continue;
        }
        if (t.kind == TokenKind::LineComment && after_separator && t.newlines == 0 && !items.empty()) {
            items.back().comment = t.text;
            ++pos;
            continue;
        }
        after_separator = false;
        if (top && t.newlines > 0 && !pending.nodes.empty()) {
            // A comment that starts a line counts as the code after it on that
            // line ("/* c */ db.b.find()" starts a statement); a comment with
            // nothing after it on its line joins the line before.
            const Tok* first = &t;
            std::size_t k = pos;
            while (first->kind == TokenKind::BlockComment && k + 1 < toks.size() && toks[k + 1].newlines == 0) first = &toks[++k];
            bool comment = first->kind == TokenKind::LineComment || first->kind == TokenKind::BlockComment;
            // A binary operator that can't start a statement continues the
            // line before, as the statement ranges and the parser read it.
            // A call or an index after line breaks with no line feed among
            // them (a carriage return) goes on too: "db.c.drop\r()" is one call.
            bool continues = (first->kind == TokenKind::Punct && (first->text == "." || first->text == "?." || first->text == "*" ||
                                                                  first->text == "/" || first->text == "%")) ||
                             comment || ((is_one(*first, '(') || is_one(*first, '[')) && !first->feed && !t.feed);
            const Node& last = pending.nodes.back();
            bool last_ends = group_of(last) || tok(last)->kind != TokenKind::Punct;
            if (!continues && last_ends) finish();
        }
        if (pending.nodes.empty() && t.newlines > 1) pending.blank_before = true;
        if (is_one(t, '(') || is_one(t, '[') || is_one(t, '{')) {
            char open = t.text[0];
            if (depth >= kMaxDepth) return std::unexpected(std::string("Nested too deeply: nothing was formatted"));
            ++pos;
            auto inner = parse_seq(toks, pos, closer_of(open), depth + 1);
            if (!inner) return inner;
            Group& g = std::get<Group>(pending.nodes.emplace_back(std::in_place_type<Group>));
            g.open = open;
            g.close = closer_of(open);
            g.items = std::move(*inner);
            continue;
        }
        pending.nodes.push_back(TokNode{t.kind, t.text});
        ++pos;
    }
    if (!top) return std::unexpected(fill("Unclosed {}: nothing was formatted", {std::string(1, closer == ')' ? '(' : closer == ']' ? '[' : '{')}));
    if (!pending.nodes.empty()) finish();
    return items;
}

bool space_between(const Node& prev, const Node& next, const Node* before_prev) {
    const TokNode* p = tok(prev);
    if (const Group* g = group_of(next); g && (g->open == '(' || g->open == '[')) {
        if (!p) return false;
        if (p->kind != TokenKind::Ident && p->kind != TokenKind::Str) return true;
        return p->text == "return" || p->text == "typeof" || p->text == "new";
    }
    if (const TokNode* n = tok(next); n && (is_punct(*n, ".") || is_punct(*n, "?.") || is_punct(*n, ",") || is_punct(*n, ":") || is_punct(*n, ";")))
        return false;
    if (!p) return true;
    if (is_punct(*p, "?.") || is_punct(*p, "...")) return false;
    if (lex::char_count(p->text) > 1) return true;
    if (is_punct(*p, ".")) return false;
    if (is_punct(*p, "!") || is_punct(*p, "+") || is_punct(*p, "-")) {
        if (!before_prev) return false;
        const TokNode* b = tok(*before_prev);
        bool prefix = b && b->kind == TokenKind::Punct && b->text != ")" && b->text != "]" && b->text != "}";
        return !prefix;
    }
    return true;
}

// Whether two texts written side by side would lex as other tokens than
// each on its own: two signs as "--", a number and a dot as "1.", "/" and
// "/" as a comment.
bool would_join(const std::string& a, const std::string& b) {
    auto apart = lex::tokens(a);
    for (auto t : lex::tokens(b)) {
        t.start += a.size();
        t.end += a.size();
        apart.push_back(t);
    }
    auto together = lex::tokens(a + b);
    return !std::equal(apart.begin(), apart.end(), together.begin(), together.end(),
                       [](const lex::Token& x, const lex::Token& y) { return x.start == y.start && x.end == y.end && x.kind == y.kind; });
}

// A token node that isn't a line comment (a line break always follows one).
const TokNode* inline_tok(const Node& n) {
    const TokNode* t = tok(n);
    return t && t->kind != TokenKind::LineComment ? t : nullptr;
}

// One space between two nodes on a line: where the layout wants one, and
// wherever writing them together would change the tokens. Three tokens can
// join where no two of them do (". . ." as "..."), so the one before the
// previous counts when nothing separates it from the previous.
bool spaced(const std::vector<Node>& nodes, std::size_t i) {
    const Node* before = i >= 2 ? &nodes[i - 2] : nullptr;
    if (space_between(nodes[i - 1], nodes[i], before)) return true;
    const TokNode* a = inline_tok(nodes[i - 1]);
    const TokNode* b = tok(nodes[i]);
    if (!a || !b) return false;
    if (would_join(a->text, b->text)) return true;
    const TokNode* z = before ? inline_tok(*before) : nullptr;
    if (!z || space_between(*before, nodes[i - 1], i >= 3 ? &nodes[i - 3] : nullptr) || would_join(z->text, a->text)) return false;
    return would_join(z->text + a->text, b->text);
}

std::optional<std::string> flat_group(const Group& g);

struct Writer {
    std::string out;
    std::size_t column = 0;

    void text(std::string_view s) {
        out += s;
        std::size_t nl = s.rfind('\n');
        if (nl == std::string_view::npos)
            column += lex::char_count(s);
        else
            column = lex::char_count(s.substr(nl + 1));
    }
    void newline(std::size_t n, char brk = '\n') {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += brk;
        out.append(n, ' ');
        column = n;
    }

    void seq(const std::vector<Node>& nodes, std::size_t indent, const std::vector<std::size_t>& breaks);
    void group(const Group& g, std::size_t indent, std::size_t reserve);
};

void Writer::seq(const std::vector<Node>& nodes, std::size_t indent, const std::vector<std::size_t>& breaks) {
    bool line_start = false;  // a line comment just ended the line
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        bool is_break = std::find(breaks.begin(), breaks.end(), i) != breaks.end();
        if (is_break)
            newline(indent + 2);
        else if (i > 0 && !line_start && spaced(nodes, i))
            text(" ");
        line_start = false;
        std::size_t here = breaks.empty() || i < breaks.front() ? indent : indent + 2;
        if (const Group* g = group_of(nodes[i])) {
            std::size_t reserve = 0;
            for (std::size_t k = i + 1; k < nodes.size(); ++k) {
                if (group_of(nodes[k])) {
                    reserve += 1;
                    break;
                }
                reserve += lex::char_count(tok(nodes[k])->text) + 1;
            }
            group(*g, here, reserve);
        } else {
            const TokNode* t = tok(nodes[i]);
            text(t->text);
            if (t->kind == TokenKind::LineComment && i + 1 < nodes.size()) {
                // A call or an index after the comment stays in its statement
                // only past a line break that isn't a line feed.
                const Group* next = group_of(nodes[i + 1]);
                newline(here, next && (next->open == '(' || next->open == '[') ? '\r' : '\n');
                line_start = true;
            }
        }
    }
}

void Writer::group(const Group& g, std::size_t indent, std::size_t reserve) {
    if (auto f = flat_group(g); f && f->size() + column + reserve <= kWidth) {
        text(*f);
        return;
    }
    if (g.open == '(' && !g.items.empty()) {
        const Item& last = g.items.back();
        const Group* inner = last.nodes.size() == 1 ? group_of(last.nodes[0]) : nullptr;
        bool no_comments = std::none_of(g.items.begin(), g.items.end(), [](const Item& it) { return it.comment.has_value(); });
        if (inner && (inner->open == '{' || inner->open == '[') && no_comments) {
            std::string prefix;
            bool ok = true;
            for (std::size_t k = 0; k + 1 < g.items.size() && ok; ++k) {
                auto f = flat(g.items[k].nodes);
                if (!f) ok = false;
                else prefix += *f + ", ";
            }
            if (ok && column + prefix.size() + 1 < kWidth) {
                text("(");
                text(prefix);
                group(*inner, indent, reserve + 1);
                text(")");
                return;
            }
        }
    }
    text(std::string(1, g.open));
    if (!g.items.empty()) {
        bool comma_opened_line = false;
        for (std::size_t k = 0; k < g.items.size(); ++k) {
            const Item& it = g.items[k];
            if (comma_opened_line) {
                if (!it.nodes.empty()) text(" ");
            } else {
                if (k > 0 && it.blank_before) out += '\n';
                newline(indent + 2);
            }
            seq(it.nodes, indent + 2, {});
            comma_opened_line = false;
            if (k + 1 < g.items.size() || it.nodes.empty()) {  // see ends_empty
                // After a line comment the comma starts the next line, and
                // the next element follows it there.
                const TokNode* end = it.nodes.empty() ? nullptr : tok(it.nodes.back());
                if (end && end->kind == TokenKind::LineComment) {
                    newline(indent + 2);
                    comma_opened_line = !it.comment;
                }
                text(",");
            }
            if (it.comment) text(" " + *it.comment);
        }
        newline(indent);
    }
    text(std::string(1, g.close));
    column = indent + 1;
}

// Chain breaks: before every ".name(" call but the first, given three or more.
std::vector<std::size_t> statement_breaks(const std::vector<Node>& nodes) {
    std::vector<std::size_t> calls;
    for (std::size_t i = 0; i + 2 < nodes.size(); ++i) {
        const TokNode* dot = tok(nodes[i]);
        const TokNode* name = tok(nodes[i + 1]);
        const Group* args = group_of(nodes[i + 2]);
        if (dot && is_punct(*dot, ".") && name && name->kind == TokenKind::Ident && args && args->open == '(') calls.push_back(i);
    }
    if (calls.size() < 3) return {};
    calls.erase(calls.begin());
    return calls;
}

}  // namespace

bool has_line_comment(const Node& n) {
    if (const TokNode* t = tok(n)) return t->kind == TokenKind::LineComment;
    for (const Item& it : group_of(n)->items) {
        if (it.comment) return true;
        for (const Node& c : it.nodes)
            if (has_line_comment(c)) return true;
    }
    return false;
}

namespace {

void write_flat(std::string& out, const std::vector<Node>& nodes);

// A group whose last element is empty ("[1,,]"): a comma after it keeps it,
// where nothing before the closer would make the comma before it a trailing
// one that the next format drops.
bool ends_empty(const Group& g) { return !g.items.empty() && g.items.back().nodes.empty(); }

void write_flat_group(std::string& out, const Group& g) {
    bool padded = g.open == '{' && !g.items.empty();
    out += g.open;
    if (padded) out += ' ';
    for (std::size_t k = 0; k < g.items.size(); ++k) {
        if (k) out += ", ";
        write_flat(out, g.items[k].nodes);
    }
    if (ends_empty(g)) out += ',';
    if (padded) out += ' ';
    out += g.close;
}

void write_flat(std::string& out, const std::vector<Node>& nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0 && spaced(nodes, i)) out += ' ';
        if (const TokNode* t = tok(nodes[i]))
            out += t->text;
        else
            write_flat_group(out, *group_of(nodes[i]));
    }
}

std::optional<std::string> flat_group(const Group& g) {
    for (const Item& it : g.items) {
        if (it.comment) return std::nullopt;
        for (const Node& c : it.nodes)
            if (has_line_comment(c)) return std::nullopt;
    }
    std::string out;
    write_flat_group(out, g);
    return out;
}

}  // namespace

std::optional<std::string> flat(const std::vector<Node>& nodes) {
    for (const Node& n : nodes)
        if (has_line_comment(n)) return std::nullopt;
    std::string out;
    write_flat(out, nodes);
    return out;
}

std::vector<std::pair<lex::TokenKind, std::string>> kept_tokens(std::string_view text) {
    std::vector<std::pair<TokenKind, std::string>> out;
    std::size_t comma = SIZE_MAX;  // a comma that a closer would drop
    bool on_comma_line = false;    // a line comment here joins the comma's element
    for (const auto& t : lex::tokens(text)) {
        std::string_view s = t.text(text);
        if (t.kind == TokenKind::Space) {
            if (lex::has_line_break(s)) on_comma_line = false;
            continue;
        }
        if (t.kind == TokenKind::LineComment && comma != SIZE_MAX && on_comma_line) {
            on_comma_line = false;
        } else {
            if (comma != SIZE_MAX && t.kind == TokenKind::Punct && (s == ")" || s == "]" || s == "}"))
                out.erase(out.begin() + static_cast<long>(comma));
            comma = t.is(text, ",") ? out.size() : SIZE_MAX;
            on_comma_line = comma != SIZE_MAX;
        }
        out.emplace_back(t.kind, t.kind == TokenKind::LineComment ? trim_comment(s) : s);
    }
    return out;
}

std::expected<std::string, std::string> format(std::string_view text) {
    auto toks = make_toks(text);
    if (!toks) return std::unexpected(toks.error());
    std::size_t pos = 0;
    auto items = parse_seq(*toks, pos, 0, 0);
    if (!items) return std::unexpected(items.error());
    Writer w;
    for (std::size_t i = 0; i < items->size(); ++i) {
        const Item& it = (*items)[i];
        if (i > 0) {
            w.out += '\n';
            if (it.blank_before) w.out += '\n';
            w.column = 0;
        }
        auto f = flat(it.nodes);
        if (f && f->size() <= kWidth)
            w.text(*f);
        else
            w.seq(it.nodes, 0, statement_breaks(it.nodes));
        if (it.comment) w.text(" " + *it.comment);
    }
    if (!text.empty() && text.back() == '\n' && !w.out.empty()) w.out += '\n';
    return w.out;
}

}  // namespace mql::format
