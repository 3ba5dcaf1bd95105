// The SQL context of the cursor and the ranking of suggestions.
#include <algorithm>
#include <optional>

#include "complete_context.h"
#include "strutil.h"

namespace complete {

namespace {

// Unquoted, these end a table reference: in "from a left join b", "left" must not be taken as the
// alias of a.
constexpr std::string_view stop_words[] = {
    "where", "join",  "inner",     "left",   "right",     "full",    "cross",   "outer",   "on",     "using",
    "group", "order", "having",    "limit",  "offset",    "union",   "intersect", "except", "set",   "values",
    "returning", "natural", "lateral", "window", "for",   "select",  "from",    "as",
};
// Looking back from the cursor, the nearest word found in this list or the next decides whether
// columns or tables are offered.
constexpr std::string_view column_words[] = {"on",   "or",   "by",    "and",   "set",   "not",    "when",     "then",
                                             "else", "case", "where", "using", "select", "having", "distinct",
                                             "returning"};
constexpr std::string_view table_words[] = {"from", "join", "into", "update", "table", "truncate"};

template <std::size_t N>
bool one_of(const std::string& s, const std::string_view (&set)[N]) {
    return std::find(std::begin(set), std::end(set), s) != std::end(set);
}

bool is_stop(const Token& t) {
    auto* w = t.word();
    return w && !w->quoted && one_of(w->text, stop_words);
}

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `t` is lower-case; `l` is lower-case or ASCII.
bool starts_folded(std::string_view l, std::string_view t) {
    // Only `l` is folded here, and only its ASCII letters, so an upper-case letter in `t` would
    // never match.
    if (l.size() < t.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (fold(l[i]) != t[i]) return false;
    return true;
}

bool contains_folded(std::string_view l, std::string_view t) {
    // Written as a sum because l.size() - t.size() would wrap around when `t` is the longer one.
    for (std::size_t i = 0; i + t.size() <= l.size(); ++i)
        if (starts_folded(l.substr(i), t)) return true;
    return false;
}

}  // namespace

// Collects the tables named after FROM, JOIN, INTO and UPDATE anywhere in the statement. "from a
// x, s.b join c" gives a with alias x, b with schema s, and c. A parenthesis after the keyword
// yields nothing itself, but a FROM inside it is met later in the scan.
std::vector<TableRef> references(std::span<const Token> st) {
    std::vector<TableRef> refs;
    std::size_t i = 0;
    while (i < st.size()) {
        auto* w = st[i].word();
        bool from = st[i].is_word("from");
        if (!w || w->quoted || !(from || w->text == "join" || w->text == "into" || w->text == "update")) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        for (;;) {
            if (j >= st.size() || !st[j].word() || is_stop(st[j])) break;
            TableRef r;
            // Needs three tokens: with "s." at the end of the statement, s is read as a plain
            // table name.
            if (j + 2 < st.size() && st[j + 1].is_punct('.') && st[j + 2].word()) {
                r.schema = st[j].word()->text;
                r.name = st[j + 2].word()->text;
                j += 3;
            } else {
                r.name = st[j].word()->text;
                j += 1;
            }
            if (j < st.size() && st[j].is_word("as")) ++j;
            // With or without AS, the next word is the alias unless it is an unquoted stop word; a
            // quoted "left" does count as an alias.
            if (j < st.size() && st[j].word() && !is_stop(st[j])) {
                r.alias = st[j].word()->text;
                ++j;
            }
            refs.push_back(std::move(r));
            // Only FROM takes a comma list; after the other keywords a comma ends the reading, as
            // in "insert into t (a, b)" or "update t set a = 1, b = 2".
            if (from && j + 1 < st.size() && st[j].is_punct(',')) {
                ++j;
                continue;
            }
            break;
        }
        // Go on from where reading ended, so a JOIN after the list starts a new reading.
        i = std::max(j, i + 1);
    }
    return refs;
}

namespace {

Kind table_kind(const Table& t) { return (t.kind == 'v' || t.kind == 'm') ? Kind::View : Kind::Table; }

// Moves or builds the ranked entries of `found` into `out`.
void rank_into(Candidates& found, std::string_view typed, Suggestions& out) {
    // Must come before the entries are read: it adds those for suggestions the sources appended to
    // `built`. `cat` is used only for entries that point into the catalog, so it may be null when
    // all are built.
    found.take_built();
    const Catalog* cat = found.catalog;
    const auto& entries = found.entries;
    using From = Candidates::From;
    // Labels and kinds, read in place; a qualified table's label is
    // spelled once into one buffer, reserved first so views stay valid.
    static thread_local std::vector<std::string_view> labels;
    static thread_local std::vector<Kind> kinds;
    static thread_local std::string spelled;
    labels.resize(entries.size());
    kinds.resize(entries.size());
    // Exact size of all the qualified labels, one byte each for the dot. Were the buffer to grow
    // in the loop below, the views already stored in `labels` would dangle.
    std::size_t room = 0;
    for (const auto& e : entries)
        if (e.from == From::QualifiedTable)
            room += cat->tables[e.index].schema.size() + 1 + cat->tables[e.index].name.size();
    spelled.clear();
    spelled.reserve(room);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        switch (e.from) {
        case From::Built:
            labels[i] = found.built[e.index].label;
            kinds[i] = found.built[e.index].kind;
            break;
        case From::Table:
            labels[i] = cat->tables[e.index].name;
            kinds[i] = table_kind(cat->tables[e.index]);
            break;
        case From::QualifiedTable: {
            const Table& t = cat->tables[e.index];
            std::size_t at = spelled.size();
            spelled += t.schema;
            spelled += '.';
            spelled += t.name;
            labels[i] = std::string_view(spelled).substr(at);
            kinds[i] = table_kind(t);
            break;
        }
        case From::Schema:
            labels[i] = cat->schemas[e.index];
            kinds[i] = Kind::Schema;
            break;
        }
    }
    // Score 0 is a match at the start of the label or of its part after the last dot, score 1 a
    // match elsewhere. For "or", both "orders" and "public.orders" score 0 and "vendor" scores 1.
    const std::string t = lower_utf8(typed);
    const std::size_t n = t.size();
    struct Scored {
        int score;
        std::size_t at;
    };
    static thread_local std::vector<Scored> keep;  // reused: it may hold a whole catalog
    keep.clear();
    keep.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // With nothing typed every entry is kept with equal score, so kind, length and spelling
        // decide the order.
        if (n == 0) {
            keep.push_back({0, i});
            continue;
        }
        std::string_view label = labels[i];
        // Most labels are ASCII: compare them folded in place rather than lower-case a copy.
        std::string lowered;
        // `l` may come to view `lowered`, which therefore has to outlive the comparisons below.
        std::string_view l = label;
        if (!is_ascii(label)) l = lowered = lower_utf8(label);
        auto dot = l.rfind('.');
        std::string_view last = dot == std::string_view::npos ? l : l.substr(dot + 1);
        // Matches inside a label count only from two bytes typed on and only for columns, tables
        // and views. The test on the kind relies on the order of the Kind enumerators: schemas,
        // functions and keywords come after View.
        if (starts_folded(l, t) || starts_folded(last, t)) keep.push_back({0, i});
        else if (n == 1 || kinds[i] > Kind::View) continue;
        else if (contains_folded(l, t)) keep.push_back({1, i});
    }
    // Ties keep the list's order. Only the head is sorted: a catalog gives
    // thousands of candidates for at most 50 places; the head grows while
    // repeats (same label and kind, next to each other once sorted) leave
    // it short.
    auto before = [&](const Scored& a, const Scored& b) {
        // The final comparison by position makes this a total order, so the result is the same
        // however far the sort has to go. Of equal labels and kinds, the one listed first comes
        // first and is the one kept.
        std::string_view x = labels[a.at], y = labels[b.at];
        if (a.score != b.score) return a.score < b.score;
        if (kinds[a.at] != kinds[b.at]) return kinds[a.at] < kinds[b.at];
        if (x.size() != y.size()) return x.size() < y.size();
        if (x != y) return x < y;
        return a.at < b.at;
    };
    // Equal label and kind also mean equal score, so repeats always end up adjacent and comparing
    // neighbours finds them all.
    auto repeats = [&](const Scored& a, const Scored& b) {
        return labels[a.at] == labels[b.at] && kinds[a.at] == kinds[b.at];
    };
    std::size_t head = std::min<std::size_t>(keep.size(), 64);
    while (true) {
        std::partial_sort(keep.begin(), keep.begin() + static_cast<std::ptrdiff_t>(head), keep.end(), before);
        std::size_t distinct = 0;
        for (std::size_t i = 0; i < head; ++i)
            if (i == 0 || !repeats(keep[i - 1], keep[i])) ++distinct;
        // If the first 64 hold only 40 distinct suggestions, 128 are sorted next, until there are
        // more than 50 or no candidates are left.
        if (distinct > 50 || head == keep.size()) break;
        head = std::min(keep.size(), head * 2);
    }
    out.clear();
    out.reserve(std::min<std::size_t>(head, 50));
    for (std::size_t i = 0; i < head; ++i) {
        // Compared with what was taken: a built entry's label moves out with it.
        const std::size_t at = keep[i].at;
        if (!out.empty() && out.back().label == labels[at] && out.back().kind == kinds[at]) continue;
        if (out.size() == 50) break;
        out.push_back(found.take(entries[at]));
    }
    // A lone suggestion that would insert what is already typed, ignoring ASCII case, is no help,
    // so the list is emptied.
    if (out.size() == 1 && strutil::iequals_ascii(out[0].insert, typed)) out.clear();
}

}  // namespace

// Ranks a list without a catalog: it is moved into `built`, and the ranked head, at most 50,
// replaces it.
void rank(Suggestions& list, std::string_view typed) {
    Candidates found;
    found.built = std::move(list);
    Suggestions out;
    rank_into(found, typed, out);
    list = std::move(out);
}

// Completes at byte offset `c`: finds the statement around it, reads the word and dotted path
// before it, gathers candidates for that context and ranks them. The early returns leave an empty
// list and an empty replace range at `c`.
Result sql_complete(std::string_view text, std::size_t c, const Catalog* catalog, Dialect dialect,
                    bool explicit_request) {
    Result r;
    r.replace_start = r.replace_end = c;
    // A catalog's own dialect overrides the argument, which counts only while there is no catalog.
    if (catalog) dialect = catalog->dialect;
    const std::vector<Token> all = tokenize(text, dialect);

    std::size_t first = 0, last = all.size();
    // Keeps the tokens between the last semicolon ending at or before the cursor and the first one
    // starting at or after it. With the cursor at the end of "select 1; sel", only "sel" remains.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!all[i].is_punct(';')) continue;
        if (all[i].end <= c) first = i + 1;
        else if (all[i].start >= c) {
            last = i;
            break;
        }
    }
    std::span<const Token> st(all.data() + first, last - first);

    std::string typed;
    std::size_t word_start = c;
    std::size_t word_index = 0;
    std::vector<std::string> path;
    std::vector<TableRef> refs;
    if (st.empty()) {
        if (!explicit_request) return r;
    } else {
        // Strictly inside a string or number nothing is offered, even on explicit request; right
        // after its last byte the cursor counts as outside.
        for (const auto& t : st)
            if (t.start < c && t.end > c && std::holds_alternative<Token::Literal>(t.value)) return r;
        std::optional<std::size_t> at;
        for (std::size_t i = 0; i < st.size(); ++i)
            if (st[i].end == c && st[i].start < c) at = i;
        // Only an unquoted word ending exactly at the cursor counts as typed. `typed` is cut from
        // the text rather than the token, so it keeps the user's case.
        if (at && st[*at].word() && !st[*at].word()->quoted) {
            typed = std::string(text.substr(st[*at].start, c - st[*at].start));
            word_start = st[*at].start;
            word_index = *at;
        } else {
            // No word is being typed: the index is the number of tokens ending at or before the
            // cursor, the place where a new word would go.
            word_index = 0;
            for (const auto& t : st)
                if (t.end <= c) ++word_index;
        }
        // Walks back over pairs of name and dot: in "a.b.na" the word has index 4, b is found
        // first and a is put before it, giving a, b. Right after "a." the path is a and `typed` is
        // empty.
        for (std::size_t i = word_index; i >= 2 && st[i - 1].is_punct('.') && st[i - 2].word(); i -= 2)
            path.insert(path.begin(), st[i - 2].word()->text);
        if (typed.empty() && path.empty() && !explicit_request) return r;
        refs = references(st);
    }
    r.replace_start = word_start;

    // The sources may append a whole large catalog; keeping that buffer
    // between requests spares allocating and touching it anew each time.
    static thread_local Candidates scratch;
    scratch.clear();
    Candidates& found = scratch;
    if (!catalog) {
        r.loading = true;
        if (path.empty()) add_keywords(found.built, typed, dialect);
    } else if (path.empty() && word_index == 0) {
        // At the start of a statement a keyword is likeliest, but tables are offered too.
        add_keywords(found.built, typed, dialect);
        add_tables(*catalog, found);
    } else if (path.empty()) {
        int context = 0;  // 1 columns, 2 tables
        // Starts just before the current word, so that word cannot set its own context. In "select
        // x from t where a" the scan meets "where" first and offers columns; after "from a," it
        // passes a and stops at "from", offering tables.
        for (std::size_t i = word_index; i-- > 0 && context == 0;) {
            auto* w = st[i].word();
            if (!w || w->quoted) continue;
            if (one_of(w->text, column_words)) context = 1;
            else if (one_of(w->text, table_words)) context = 2;
        }
        if (context == 1) {
            add_ref_columns(*catalog, refs, found.built);
            // Without any table named in the statement, columns come from the catalog at large,
            // and only once two bytes are typed.
            if (refs.empty() && typed.size() > 1) add_path_columns(*catalog, found.built);
            add_functions(found.built, typed, dialect);
            add_keywords(found.built, typed, dialect);
        } else if (context == 2) {
            add_tables(*catalog, found);
        } else {
            add_keywords(found.built, typed, dialect);
            add_tables(*catalog, found);
        }
    } else if (path.size() <= 2) {
        // Names after a dot are looked up by their path alone, with no keywords or functions mixed
        // in; a path of three or more names gives no suggestions.
        qualified(*catalog, path, refs, found.built);
    }
    rank_into(found, typed, r.list);
    scratch.clear();
    return r;
}

}  // namespace complete
