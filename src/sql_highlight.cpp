// Colouring by token kind; keywords and types are looked up after ASCII
// lower-casing in small sorted tables. Nothing is cached: the editor calls
// this again whenever the text changes.
#include "sql_highlight.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sql_highlight {
namespace {

// A count larger than the entries would leave empty views at the end, which fail the sort check
// below. Words are lower case because lookup folds only the text, not the table.
constexpr std::array<std::string_view, 111> kKeywords = {
    "add", "all", "alter", "analyze", "and", "any", "array", "as", "asc", "begin", "between", "by", "call",
    "cascade", "case", "cast", "check", "column", "comment", "commit", "constraint", "create", "cross", "cte",
    "database", "default", "delete", "desc", "distinct", "do", "drop", "else", "end", "except", "exists",
    "explain", "false", "fetch", "filter", "first", "for", "foreign", "from", "full", "function", "grant", "group",
    "having", "if", "ilike", "in", "index", "inner", "insert", "intersect", "interval", "into", "is", "join", "key",
    "language", "lateral", "left", "like", "limit", "materialized", "natural", "not", "null", "nulls", "offset",
    "on", "only", "or", "order", "outer", "over", "partition", "primary", "procedure", "recursive", "references",
    "refresh", "replace", "returning", "returns", "revoke", "right", "rollback", "schema", "select", "sequence",
    "set", "show", "table", "then", "to", "trigger", "true", "truncate", "union", "unique", "update", "using",
    "vacuum", "values", "view", "when", "where", "window", "with"};

// Each word of a multi-word type has its own entry, since the lexer hands over one word at a time:
// "double" and "precision" are found separately.
constexpr std::array<std::string_view, 34> kTypes = {
    "bigint", "bigserial", "bool", "boolean", "bytea", "char", "character", "date", "decimal", "double", "float",
    "float4", "float8", "inet", "int", "int2", "int4", "int8", "integer", "json", "jsonb", "numeric", "precision",
    "real", "serial", "smallint", "text", "time", "timestamp", "timestamptz", "uuid", "varchar", "varying", "zone"};

static_assert(std::is_sorted(kKeywords.begin(), kKeywords.end()));
static_assert(std::is_sorted(kTypes.begin(), kTypes.end()));

// Plain must stay the zero value: it also marks a free slot in WordTable, whose arrays start
// zeroed.
enum class WordClass : std::uint8_t { Plain, Keyword, Type };

// Words are looked up on every colouring of the whole text, so they are
// packed, lower-cased, into 16 bytes and found in a small open-addressing
// table instead of comparing strings.
struct Packed {
    // The first eight bytes of a word go in lo and the rest in hi; unused bytes stay zero, so
    // equality compares whole words.
    std::uint64_t lo = 0, hi = 0;
    bool operator==(const Packed&) const = default;
};

// Returns false, leaving p untouched, for a word that is empty or too long to pack. "Select" puts
// 's' in bits 0 to 7 of lo and 'e' in bits 8 to 15; a ninth character would start at bit 0 of hi.
bool pack(std::string_view word, Packed& p) {
    if (word.empty() || word.size() > 16) return false;
    // The loop only ORs bits in, so anything left in p would corrupt the key.
    p = {};
    for (std::size_t i = 0; i < word.size(); ++i) {
        auto c = static_cast<unsigned char>(word[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
        (i < 8 ? p.lo : p.hi) |= std::uint64_t{c} << (8 * (i % 8));
    }
    return true;
}

class WordTable {
public:
    WordTable() {
        for (std::string_view k : kKeywords) add(k, WordClass::Keyword);
        for (std::string_view t : kTypes) add(t, WordClass::Type);
    }
    // Linear probing: a free slot means the word is absent. The loop ends because 145 words leave
    // most of the 512 slots free.
    WordClass find(std::string_view word) const {
        Packed p;
        if (!pack(word, p)) return WordClass::Plain;
        for (std::size_t i = slot(p);; i = (i + 1) & (kSize - 1)) {
            if (cls_[i] == WordClass::Plain) return WordClass::Plain;
            if (keys_[i] == p) return cls_[i];
        }
    }

private:
    // Must be a power of two for the masks to wrap, and must match the shift in slot(): 64 - 55
    // gives 9 bits, or 512 values.
    static constexpr std::size_t kSize = 512;  // a quarter full at most
    static std::size_t slot(const Packed& p) {
        return static_cast<std::size_t>(((p.lo ^ (p.hi * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full) >> 55) &
               (kSize - 1);
    }
    void add(std::string_view word, WordClass c) {
        Packed p;
        // The result is ignored, so each table word must be 1 to 16 bytes long; the longest now,
        // "materialized", has 12.
        pack(word, p);
        std::size_t i = slot(p);
        while (cls_[i] != WordClass::Plain) i = (i + 1) & (kSize - 1);
        keys_[i] = p;
        cls_[i] = c;
    }
    std::array<Packed, kSize> keys_{};
    std::array<WordClass, kSize> cls_{};
};

WordClass classify(std::string_view word) {
    // Built on the first call; initialisation of a local static is thread-safe, and afterwards the
    // table is only read.
    static const WordTable table;
    return table.find(word);
}

// True when each byte is in the set: "->>" passes, while "::" and "@>" don't and are drawn in the
// foreground colour.
bool plain_operator(std::string_view op) {
    return std::all_of(op.begin(), op.end(), [](char c) {
        return std::string_view("+-*/%=<>!|&^~").find(c) != std::string_view::npos;
    });
}

// Scales by 0.55 and rounds to nearest: 100 gives 55, and 255 gives 140.
std::uint8_t tint(std::uint8_t channel) {
    return static_cast<std::uint8_t>(std::min(255.0, std::floor(channel * 0.55 + 0.5)));
}

}  // namespace

Color marked_background(const Theme& theme) {
    const Color& s = theme.selection;
    return Color{tint(s.r), tint(s.g), tint(s.b), tint(s.a)};
}

namespace {

// Colours [start, end) into `sink`, lexing into `toks`. Dollar-quoted
// bodies recurse with a buffer of their own.
template <typename F>
void color_into(std::string_view text, std::size_t start, std::size_t end, Dialect dialect, const Theme& theme,
                F& sink, std::vector<sql_lex::Token>& toks) {
    end = std::min(end, text.size());
    // Also keeps substr from throwing when start is past the text, and ends the recursion for an
    // empty body such as $$$$.
    if (start >= end) return;
    std::string_view part = text.substr(start, end - start);
    sql_lex::tokens(part, dialect, toks);
    std::size_t pos = 0;  // relative to start
    // Token offsets are relative to part; the sink gets offsets into the whole text and never an
    // empty range.
    auto emit = [&](std::size_t a, std::size_t b, Color c) {
        if (a < b) sink(start + a, start + b, c);
    };
    for (const sql_lex::Token& t : toks) {
        // The lexer yields no tokens for blanks, so gaps are filled here and after the loop; the
        // ranges then cover [start, end) without holes.
        emit(pos, t.start, theme.foreground);
        pos = t.end;
        std::string_view tt = t.text(part);
        using K = sql_lex::Kind;
        switch (t.kind) {
        case K::Word:
        case K::Param: {
            WordClass wc = classify(tt);
            Color c = theme.foreground;
            // Tables win over the function colour: "values (" stays a keyword, while "count (" is
            // drawn as a function if the theme has that colour.
            if (wc == WordClass::Keyword) {
                c = theme.keyword;
            } else if (wc == WordClass::Type) {
                c = theme.type;
            } else if (t.kind == K::Word && theme.function) {
                // Only spaces and tabs may stand before the bracket; a line break or comment
                // between them leaves the name in the foreground colour.
                std::size_t k = t.end;
                while (k < part.size() && (part[k] == ' ' || part[k] == '\t')) ++k;
                if (k < part.size() && part[k] == '(') c = *theme.function;
            }
            emit(t.start, t.end, c);
            break;
        }
        case K::QuotedIdent: emit(t.start, t.end, theme.quoted_name); break;
        case K::String: {
            std::optional<std::size_t> n = sql_lex::dollar_tag_len(tt);
            // The length test stops an opening tag from also serving as its own closing one: a
            // lone "$$" has n = 2 and size 2, below 4, so it is coloured as a plain string.
            if (n && tt.size() >= 2 * *n && tt.substr(tt.size() - *n) == tt.substr(0, *n)) {
                emit(t.start, t.start + *n, theme.string);
                // The recursive call clears the buffer it lexes into, and toks is still being
                // iterated here.
                std::vector<sql_lex::Token> inner;
                color_into(text, start + t.start + *n, start + t.end - *n, dialect, theme, sink, inner);
                emit(t.end - *n, t.end, theme.string);
            } else {
                emit(t.start, t.end, theme.string);
            }
            break;
        }
        case K::Number: emit(t.start, t.end, theme.number); break;
        case K::Operator:
            emit(t.start, t.end, plain_operator(tt) && theme.operator_ ? *theme.operator_ : theme.foreground);
            break;
        case K::LineComment:
        case K::BlockComment: emit(t.start, t.end, theme.comment); break;
        case K::BatchSeparator: emit(t.start, t.end, theme.keyword); break;
        case K::Open:
        case K::Close:
        case K::Comma:
        case K::Semicolon:
        case K::Dot: emit(t.start, t.end, theme.foreground); break;
        }
    }
    emit(pos, part.size(), theme.foreground);
}

// Whether sections, met in text order, overlap any of a set of ranges:
// the ranges sorted by start, and the furthest end among those that start
// before the section ends.
class Overlap {
public:
    explicit Overlap(const std::vector<sql_lex::Range>& ranges) : ranges_(ranges) {
        std::sort(ranges_.begin(), ranges_.end(), [](auto& a, auto& b) { return a.start < b.start; });
    }
    // Calls must come in text order, since next_ never moves back. With ranges [2,5) and [3,20),
    // section [6,8) raises reach_ to 20 and hits; [20,22) only touches and doesn't.
    bool hits(std::size_t start, std::size_t end) {
        while (next_ < ranges_.size() && ranges_[next_].start < end) {
            reach_ = std::max(reach_, ranges_[next_].end);
            ++next_;
        }
        return reach_ > start;
    }
    bool empty() const { return ranges_.empty(); }

private:
    std::vector<sql_lex::Range> ranges_;
    std::size_t next_ = 0;
    std::size_t reach_ = 0;
};

}  // namespace

void color_range(std::string_view text, std::size_t start, std::size_t end, Dialect dialect, const Theme& theme,
                 const Sink& sink) {
    std::vector<sql_lex::Token> toks;
    auto call = [&](std::size_t a, std::size_t b, Color c) { sink(a, b, c); };
    color_into(text, start, end, dialect, theme, call, toks);
}

// Scans the marks afresh for each section, so unlike Overlap it accepts sections in any order, at
// a cost that grows with the number of marks. It never merges neighbours.
void append_section(LayoutJob& job, std::size_t start, std::size_t end, Color color, Font font, const Marks& marks,
                    Color marked_bg) {
    Section s{start, end, TextFormat{font, color, Color{0, 0, 0, 0}, std::nullopt}};
    for (const sql_lex::Range& r : marks.problems) {
        if (overlaps(r, start, end)) {
            s.format.underline = Underline{kProblemWidth, kProblemColor};
            break;
        }
    }
    for (const sql_lex::Range& r : marks.marked) {
        if (overlaps(r, start, end)) {
            s.format.background = marked_bg;
            break;
        }
    }
    job.sections.push_back(s);
}

LayoutJob highlight_marked(std::string_view text, Dialect dialect, Font font, const Theme& theme,
                           const Marks& marks) {
    LayoutJob job;
    highlight_marked(job, text, dialect, font, theme, marks);
    return job;
}

void highlight_marked(LayoutJob& job, std::string_view text, Dialect dialect, Font font, const Theme& theme,
                      const Marks& marks) {
    job.text.assign(text);
    job.sections.clear();
    // The reused job loses its wrap width and row limit here, so a caller that wants them must set
    // them again after each call.
    job.wrap_width.reset();
    job.max_rows = 0;
    // Roughly a section per eight bytes of a script; growing later copies all.
    job.sections.reserve(text.size() / 8 + 16);
    const Color bg = marked_background(theme);
    Overlap problems(marks.problems), marked(marks.marked);
    const bool plain = problems.empty() && marked.empty();
    // Neighbours drawn alike are one section (a name, the blank after it
    // and a comma), which keeps a large script's sections to a fraction
    // of its tokens.
    auto sink = [&](std::size_t a, std::size_t b, Color c) {
        // A mark that covers part of a token decorates the whole range passed in.
        bool under = !plain && problems.hits(a, b);
        bool back = !plain && marked.hits(a, b);
        if (!job.sections.empty()) {
            Section& l = job.sections.back();
            // Merging needs touching ranges with the same colour and the same decorations;
            // otherwise an underline or tint would spread to a neighbour outside the mark.
            if (l.end == a && l.format.color == c && l.format.underline.has_value() == under &&
                (l.format.background == bg) == back && (back || l.format.background == Color{0, 0, 0, 0})) {
                l.end = b;
                return;
            }
        }
        Section& s = job.sections.emplace_back();
        s.start = a;
        s.end = b;
        s.format.font = font;
        s.format.color = c;
        if (under) s.format.underline = Underline{kProblemWidth, kProblemColor};
        if (back) s.format.background = bg;
    };
    // The editor colours on the UI thread on every change: one token buffer
    // per thread is kept between calls.
    thread_local std::vector<sql_lex::Token> toks;
    // Frees a buffer left over from a much larger script; swapping is needed because clear() keeps
    // the capacity. For 3,000 bytes the bound is 2 * 1,016 + 65,536 = 67,568 tokens, well above
    // the lexer's own reserve, so ordinary edits don't reallocate.
    if (toks.capacity() > 2 * (text.size() / 3 + 16) + 65536) std::vector<sql_lex::Token>().swap(toks);
    color_into(text, 0, text.size(), dialect, theme, sink, toks);
}

}  // namespace sql_highlight
