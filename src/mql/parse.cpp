// Recursive-descent parser of shell expressions. It knows only expressions;
// what a statement means is the command reader's business. The first error
// stops the parse: no recovery, no partial tree.
#include "mql/parse.h"

#include "mql/fill.h"

namespace mql::parse {

using lex::TokenKind;

// Taking the expression by value lets callers move a finished subtree in, as the parser does with
// each child, or pass a copy.
Box::Box(Expr e) : p_(std::make_unique<Expr>(std::move(e))) {}
// Copying an Expr copies the Boxes inside it, so this recurses through the whole subtree. A
// default or moved-from Box holds null and copies as null.
Box::Box(const Box& o) : p_(o.p_ ? std::make_unique<Expr>(*o.p_) : nullptr) {}
Box& Box::operator=(const Box& o) {
    // The new copy is complete before the old tree is freed, so the source may sit inside the tree
    // being replaced. The self test only saves a pointless deep copy.
    if (this != &o) p_ = o.p_ ? std::make_unique<Expr>(*o.p_) : nullptr;
    return *this;
}
// Defaulted here, where Expr is complete: the header declares Box while Expr is only a forward
// declaration, and unique_ptr can't delete an incomplete type.
Box::~Box() = default;

std::string ParseError::located(std::string_view text) const {
    // The clamp keeps the loop and the substr below in range when start lies past the end of the
    // given text.
    std::size_t at = std::min(start, text.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < at; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    std::size_t column = 1 + lex::char_count(text.substr(line_start, at - line_start));
    return fill("{} (line {}, column {})", {message, std::to_string(line), std::to_string(column)});
}

// Fills three parallel vectors, so one index serves tokens, newline_before and feed_before. The
// parser stores only a view and offsets into it, so the caller's text must outlive the parser.
Parser::Parser(std::string_view src) : text(src) {
    bool newline = false, feed = false;
    for (const auto& t : lex::tokens(src)) {
        if (lex::is_trivia(t.kind)) {
            // The flags add up over a run of trivia, so a break inside or between comments counts
            // for the next significant token. In "a\r(b)" the bracket gets newline but not feed,
            // and is read as a call of a.
            if (lex::has_line_break(t.text(src))) newline = true;
            if (t.text(src).find('\n') != std::string_view::npos) feed = true;
            continue;
        }
        tokens.push_back(t);
        newline_before.push_back(newline);
        feed_before.push_back(feed);
        newline = feed = false;
    }
}

ParseError Parser::error_here(std::string message) const {
    if (pos < tokens.size()) return {std::move(message), tokens[pos].start, tokens[pos].end};
    std::size_t e = end_offset();
    return {std::move(message), e, e};
}

// Names the token that stands in the way, or says that the text ended; tok_text may only be called
// while pos is in range.
ParseError Parser::close_error(std::string_view what) const {
    if (pos < tokens.size()) return error_here(fill("Expected {} but found {}", {what, tok_text(pos)}));
    return error_here(fill("Expected {} but the text ended", {what}));
}

// Returns the end offset of the consumed token, which callers use as the end of their node. On a
// mismatch pos stays put, so the error marks the offending token.
Result<std::size_t> Parser::expect(std::string_view p) {
    if (cur_is(p)) return tokens[pos++].end;
    return std::unexpected(close_error(p));
}

// Consumes the operator only when it belongs to the level asked for; 0 leaves pos alone and ends
// the loop in fold. The size test keeps a longer operator from matching by its first character.
char Parser::binary_op(std::string_view ops) {
    if (pos >= tokens.size() || tokens[pos].kind != TokenKind::Punct) return 0;
    auto t = tok_text(pos);
    if (t.size() != 1 || ops.find(t[0]) == std::string_view::npos) return 0;
    // Outside brackets a line that starts with "+" or "-" is a statement of
    // its own (a signed number), as the statement ranges cut it; "*", "/"
    // and "%" can't start one, so they continue the line before.
    if ((t[0] == '+' || t[0] == '-') && signs_start_lines && newline_before[pos] && brackets_ == 0) return 0;
    ++pos;
    return t[0];
}

Expr binary(char op, Expr left, Expr right) {
    // The node spans both operands: in "1 + 23" the left is 0 to 1 and the right 4 to 6, so the
    // result is 0 to 6.
    std::size_t s = left.start, e = right.end;
    return Expr{Binary{op, Box(std::move(left)), Box(std::move(right))}, s, e};
}

// Leaves depth_ raised, even on failure, so a caller must already hold a DepthScope that puts it
// back.
Result<void> Parser::deeper() {
    if (++depth_ > kMaxDepth)
        return std::unexpected(error_here(fill("Nested too deeply (more than {} levels)", {std::to_string(kMaxDepth)})));
    return {};
}

namespace {

// Puts the parser's depth back when a level of the grammar returns.
struct DepthScope {
    std::size_t& depth;
    // Initialized from the member above, so the reference has to stay declared first. Restoring a
    // saved value, not subtracting one, undoes however many times the level called deeper.
    std::size_t saved = depth;
    ~DepthScope() { depth = saved; }
};

// Counts the brackets the parser is inside while a bracketed part is read.
struct BracketScope {
    std::size_t& count;
    explicit BracketScope(std::size_t& c) : count(c) { ++count; }
    // Runs on early error returns too, so the count always matches the brackets being read.
    ~BracketScope() { --count; }
};

}  // namespace

// Left-associative operands joined by one level's operators. Each fold
// nests the tree one level deeper, so it counts as depth too.
Result<Expr> Parser::fold(std::string_view ops, Result<Expr> (Parser::*operand)()) {
    DepthScope scope{depth_};
    auto left = (this->*operand)();
    if (!left) return left;
    // The right operand comes from the next tighter level and the result becomes the new left, so
    // "1-2-3" grows as (1-2) and then ((1-2)-3).
    while (char op = binary_op(ops)) {
        // The depth stays raised until fold returns. With plain numbers at the top level, the
        // 499th "+" brings it to 499 and its operand to 500, which still passes; one more "+" is
        // refused.
        if (auto d = deeper(); !d) return std::unexpected(d.error());
        auto right = (this->*operand)();
        if (!right) return right;
        left = binary(op, std::move(*left), std::move(*right));
    }
    return left;
}

// Precedence comes from the call chain: expr joins terms and term joins unaries, so "1+2*3"
// becomes 1+(2*3).
Result<Expr> Parser::expr() { return fold("+-", &Parser::term); }
Result<Expr> Parser::term() { return fold("*/%", &Parser::unary); }

Result<Expr> Parser::unary() {
    DepthScope scope{depth_};
    if (auto d = deeper(); !d) return std::unexpected(d.error());
    if (pos < tokens.size() && tokens[pos].kind == TokenKind::Punct) {
        auto t = tok_text(pos);
        if (t == "-" || t == "+" || t == "!") {
            std::size_t s = tokens[pos].start;
            ++pos;
            // The recursion reads the operand with its postfixes before the sign is applied, so
            // "-a.b" negates the member b of a.
            auto operand = unary();
            if (!operand) return operand;
            std::size_t e = operand->end;
            return Expr{Unary{t[0], Box(std::move(*operand))}, s, e};
        }
    }
    auto e = primary();
    if (!e) return e;
    for (;;) {
        // Each postfix wraps the tree so far in another node, so a long chain such as a.b.c counts
        // towards the depth limit like nested brackets. cur_is comes before feed_before[pos]
        // because it also proves that pos is in range.
        bool postfix = cur_is(".") || cur_is("?.") || ((cur_is("(") || cur_is("[")) && !feed_before[pos]);
        if (postfix)
            if (auto d = deeper(); !d) return std::unexpected(d.error());
        if (cur_is(".") || cur_is("?.")) {
            ++pos;
            if (pos >= tokens.size() || tokens[pos].kind != TokenKind::Ident) return std::unexpected(error_here("Expected a name after ."));
            std::string name(tok_text(pos));
            // The end must be taken before pos moves on, while it still points at the name.
            std::size_t s = e->start, end = tokens[pos].end;
            ++pos;
            e = Expr{Member{Box(std::move(*e)), std::move(name)}, s, end};
        } else if (cur_is("(") && !feed_before[pos]) {
            auto a = args();
            if (!a) return std::unexpected(a.error());
            std::size_t s = e->start;
            e = Expr{Call{Box(std::move(*e)), std::move(a->first)}, s, a->second};
        } else if (cur_is("[") && !feed_before[pos]) {
            // Inside the brackets a line starting with "+" or "-" goes on with the index
            // expression instead of ending it.
            BracketScope inside{brackets_};
            ++pos;
            auto index = expr();
            if (!index) return index;
            auto close = expect("]");
            if (!close) return std::unexpected(close.error());
            std::size_t s = e->start;
            e = Expr{Index{Box(std::move(*e)), Box(std::move(*index))}, s, *close};
        } else {
            return e;
        }
    }
}

Result<Expr> Parser::primary() {
    if (pos >= tokens.size()) return std::unexpected(error_here("Expected a value but the text ended"));
    // This reference stays valid through the recursive calls because parsing moves pos but never
    // changes tokens.
    const lex::Token& t = tokens[pos];
    std::string_view text_ = t.text(text);
    switch (t.kind) {
    case TokenKind::Ident: {
        if (text_ == "new") {
            DepthScope scope{depth_};
            if (auto d = deeper(); !d) return std::unexpected(d.error());
            ++pos;
            // The callee is read with primary, not unary, so the first argument list goes to new
            // and not to a call. In "new a.b(1).c" the loop below builds a.b, (1) becomes the
            // arguments, and unary then adds .c to the finished New node.
            auto callee = primary();
            if (!callee) return callee;
            while (cur_is(".")) {
                if (auto d = deeper(); !d) return std::unexpected(d.error());
                ++pos;
                if (pos >= tokens.size() || tokens[pos].kind != TokenKind::Ident)
                    return std::unexpected(error_here("Expected a name after ."));
                std::size_t s = callee->start, e = tokens[pos].end;
                callee = Expr{Member{Box(std::move(*callee)), std::string(tok_text(pos))}, s, e};
                ++pos;
            }
            std::vector<Expr> arguments;
            // Without an argument list, as in "new Date", the arguments stay empty and the node
            // ends with its callee.
            std::size_t end = callee->end;
            if (at()) {
                auto a = args();
                if (!a) return std::unexpected(a.error());
                arguments = std::move(a->first);
                end = a->second;
            }
            return Expr{New{Box(std::move(*callee)), std::move(arguments)}, t.start, end};
        }
        ++pos;
        if (text_ == "true") return Expr{Bool{true}, t.start, t.end};
        if (text_ == "false") return Expr{Bool{false}, t.start, t.end};
        if (text_ == "null") return Expr{Null{}, t.start, t.end};
        if (text_ == "undefined") return Expr{Undefined{}, t.start, t.end};
        return Expr{Ident{std::string(text_)}, t.start, t.end};
    }
    case TokenKind::Str: {
        lex::Char first = lex::char_at(text_, 0);
        bool closed = false;
        // A lone quote is its own first and last character, so it has to be ruled out by length
        // before the two are compared.
        if (text_.size() > first.len) {
            // The last character equals the first (quotes are ASCII).
            closed = text_.back() == text_.front();
        }
        if (!closed) return std::unexpected(error_here("This string isn't closed"));
        if (text_.front() == '`' && text_.find("${") != std::string_view::npos)
            return std::unexpected(error_here("Template strings with ${…} aren't supported"));
        // Advancing only after the checks keeps both errors above on the string token itself.
        ++pos;
        return Expr{Str{lex::unquote(text_)}, t.start, t.end};
    }
    case TokenKind::Number:
        ++pos;
        return Expr{Number{std::string(text_)}, t.start, t.end};
    case TokenKind::Regex: {
        ++pos;
        // Flags hold no slash, so the last one closes the pattern even when the pattern contains
        // others. For "/ab/i" last is 3, giving the pattern "ab" and the flags "i".
        std::size_t last = text_.rfind('/');
        return Expr{Regex{std::string(text_.substr(1, last - 1)), std::string(text_.substr(last + 1))}, t.start, t.end};
    }
    case TokenKind::Punct:
        if (text_ == "(") {
            BracketScope inside{brackets_};
            ++pos;
            auto inner = expr();
            if (!inner) return inner;
            auto close = expect(")");
            if (!close) return std::unexpected(close.error());
            // Parentheses make no node of their own; the inner expression is widened to cover
            // them. "(1)" yields a Number spanning 0 to 3.
            inner->start = t.start;
            inner->end = *close;
            return inner;
        }
        if (text_ == "[") return array();
        if (text_ == "{") return object();
        break;
    default:
        break;
    }
    return std::unexpected(error_here(fill("Unexpected {}", {text_})));
}

// A bracketed, comma-separated list; a trailing comma is allowed.
Result<std::pair<std::vector<Expr>, std::size_t>> Parser::list(std::string_view open, std::string_view close, std::string_view what) {
    if (auto o = expect(open); !o) return std::unexpected(o.error());
    BracketScope inside{brackets_};
    std::vector<Expr> out;
    for (;;) {
        // Testing for the closer before each item accepts both an empty list and a trailing comma.
        // The returned offset is just past the closer.
        if (cur_is(close)) return std::pair{std::move(out), tokens[pos++].end};
        auto e = expr();
        if (!e) return std::unexpected(e.error());
        out.push_back(std::move(*e));
        if (cur_is(",")) {
            ++pos;
        } else if (!cur_is(close)) {
            return std::unexpected(close_error(what));
        }
    }
}

Result<std::pair<std::vector<Expr>, std::size_t>> Parser::args() { return list("(", ")", "a , or ) to close the arguments"); }

Result<Expr> Parser::array() {
    // Called with pos on the opening bracket, so reading the token without a range check is fine
    // here; list then consumes it.
    std::size_t start = tokens[pos].start;
    auto items = list("[", "]", "a , or ] to close the array");
    if (!items) return std::unexpected(items.error());
    return Expr{Array{std::move(items->first)}, start, items->second};
}

Result<Expr> Parser::object() {
    std::size_t start = tokens[pos].start;
    if (auto open = expect("{"); !open) return std::unexpected(open.error());
    BracketScope inside{brackets_};
    std::vector<Entry> entries;
    while (pos < tokens.size()) {
        if (cur_is("}")) {
            std::size_t end = tokens[pos++].end;
            return Expr{Object{std::move(entries)}, start, end};
        }
        const lex::Token& k = tokens[pos];
        std::string key;
        // Bare names and numbers keep their spelling, so the key in {1.0: 2} is "1.0", while
        // quoted keys are decoded: {a: 1} and {"a": 1} give the same key. Words such as new and
        // true are plain names here.
        if (k.kind == TokenKind::Ident || k.kind == TokenKind::Number) {
            key = std::string(k.text(text));
        } else if (k.kind == TokenKind::Str) {
            key = lex::unquote(k.text(text));
        } else if (k.is(text, "...")) {
            return std::unexpected(error_here("Spreading (...) isn't supported"));
        } else if (k.is(text, "[")) {
            return std::unexpected(error_here("Computed keys ([…]) aren't supported"));
        } else {
            return std::unexpected(error_here(fill("Expected a field name but found {}", {k.text(text)})));
        }
        ++pos;
        if (!cur_is(":")) return std::unexpected(close_error(fill("a : after “{}”", {key})));
        ++pos;
        auto value = expr();
        if (!value) return value;
        entries.push_back({std::move(key), std::move(*value)});
        if (cur_is(",")) {
            ++pos;
            if (pos >= tokens.size()) break;
        } else if (!cur_is("}")) {
            return std::unexpected(close_error("a , or } to close the object"));
        }
    }
    // Reached when the tokens run out where a key or "}" was due, as in "{" or "{a: 1,". For "{a:
    // 1" the error comes from the check after the value instead.
    return std::unexpected(error_here("This { isn't closed"));
}

// A semicolon is consumed, but after a line break pos stays on the next statement's first token,
// and the end of the text is accepted as well.
Result<void> Parser::end_statement() {
    if (pos >= tokens.size()) return {};
    if (cur_is(";")) {
        ++pos;
        return {};
    }
    if (newline_before[pos]) return {};
    return std::unexpected(error_here(fill("Expected the statement to end (with ; or a new line) before {}", {tok_text(pos)})));
}

Result<Expr> parse_value(std::string_view text) {
    Parser p(text);
    // With no statements to separate, "1\n-2" is read as one subtraction.
    p.signs_start_lines = false;
    if (p.tokens.empty()) return std::unexpected(ParseError{"There's no value", text.size(), text.size()});
    auto e = p.expr();
    if (!e) return e;
    // Tokens left after a complete expression, even a semicolon, make the whole text an error.
    if (!p.done()) return std::unexpected(p.error_here("Expected the value to end here"));
    return e;
}

std::vector<std::pair<std::size_t, std::size_t>> statement_ranges(std::string_view text) {
    return statement_ranges(text, lex::tokens(text));
}

// One pass that keeps the open statement as start and last_end, so ranges exclude surrounding
// trivia and the closing semicolon: "a; b" gives 0 to 1 and 3 to 4. The line-break rules must stay
// in step with binary_op and unary, or the ranges would cut where the parser reads on.
std::vector<std::pair<std::size_t, std::size_t>> statement_ranges(std::string_view text, std::span<const lex::Token> tokens) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    long depth = 0;
    bool open = false, line_break = false, feed = false, have_prev = false, prev_ends_expr = false;
    std::size_t start = 0, last_end = 0;
    for (const auto& t : tokens) {
        if (lex::is_trivia(t.kind)) {
            if (lex::has_line_break(t.text(text))) line_break = true;
            if (t.text(text).find('\n') != std::string_view::npos) feed = true;
            continue;
        }
        std::string_view s = t.text(text);
        bool punct = t.kind == TokenKind::Punct;
        bool one = punct && s.size() == 1;
        char c = one ? s[0] : 0;
        // A closer never starts a new statement, even on its own line. An unmatched one takes
        // depth below zero, which is why the tests below use "less than 1" and "at most 0" and
        // still split.
        if (one && (c == ')' || c == ']' || c == '}')) {
            --depth;
        } else if ((one && (c == ',' || c == ':' || c == '.' || c == '*' || c == '/' || c == '%')) || s == "?.") {
            // continues the statement across a line break: a member access or
            // a binary operator can't start a statement and belongs to the
            // line before, as the parser reads it
        } else {
            // A call or index goes on after a line break that holds no
            // line feed (db.c.drop, a carriage return, ()), as the parser reads it.
            bool continues = one && (c == '(' || c == '[') && !feed;
            // A break splits only outside brackets and after something that can end an expression.
            // "a\n.b\nc" gives 0 to 4 and 5 to 6: the dot joins b to a, then c starts anew.
            if (have_prev && prev_ends_expr && depth < 1 && line_break && open && !continues) {
                out.emplace_back(start, last_end);
                open = false;
            }
            if (one && c == ';' && depth <= 0) {
                // In "a\n;" the line break has already closed the statement, so this test prevents
                // a second range; a lone semicolon yields none.
                if (open) out.emplace_back(start, last_end);
                open = false;
                have_prev = false;
                line_break = false;
                continue;
            }
            if (one && (c == '(' || c == '[' || c == '{')) ++depth;
        }
        if (!open) start = t.start;
        open = true;
        have_prev = true;
        // After an operator, comma or opening bracket the expression still needs more, so "1 +\n2"
        // stays one statement.
        prev_ends_expr = !punct || (one && (c == ')' || c == ']' || c == '}' || c == ';'));
        last_end = t.end;
        // Both flags describe only the trivia directly before the next token.
        line_break = feed = false;
    }
    // The last statement needs no terminator, and unclosed brackets still yield a range up to the
    // last token.
    if (open) out.emplace_back(start, last_end);
    return out;
}

}  // namespace mql::parse
