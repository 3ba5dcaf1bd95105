// The SQL context of the cursor and the ranking of suggestions.
#include <algorithm>
#include <optional>

#include "complete_context.h"
#include "strutil.h"

namespace complete {

namespace {

constexpr std::string_view stop_words[] = {
    "where", "join",  "inner",     "left",   "right",     "full",    "cross",   "outer",   "on",     "using",
    "group", "order", "having",    "limit",  "offset",    "union",   "intersect", "except", "set",   "values",
    "returning", "natural", "lateral", "window", "for",   "select",  "from",    "as",
};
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
    if (l.size() < t.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (fold(l[i]) != t[i]) return false;
    return true;
}

bool contains_folded(std::string_view l, std::string_view t) {
    for (std::size_t i = 0; i + t.size() <= l.size(); ++i)
        if (starts_folded(l.substr(i), t)) return true;
    return false;
}

}  // namespace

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
            if (j + 2 < st.size() && st[j + 1].is_punct('.') && st[j + 2].word()) {
                r.schema = st[j].word()->text;
                r.name = st[j + 2].word()->text;
                j += 3;
            } else {
                r.name = st[j].word()->text;
                j += 1;
            }
            if (j < st.size() && st[j].is_word("as")) ++j;
            if (j < st.size() && st[j].word() && !is_stop(st[j])) {
                r.alias = st[j].word()->text;
                ++j;
            }
            refs.push_back(std::move(r));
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

// Moves the ranked entries of `list` into `out`.
void rank_into(Suggestions& list, std::string_view typed, Suggestions& out) {
    const std::string t = lower_utf8(typed);
    const std::size_t n = t.size();
    struct Scored {
        int score;
        std::size_t at;
    };
    static thread_local std::vector<Scored> keep;  // reused: it may hold a whole catalog
    keep.clear();
    keep.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (n == 0) {
            keep.push_back({0, i});
            continue;
        }
        const std::string& label = list[i].label;
        // Most labels are ASCII: compare them folded in place rather than lower-case a copy.
        std::string lowered;
        std::string_view l = label;
        if (!is_ascii(label)) l = lowered = lower_utf8(label);
        auto dot = l.rfind('.');
        std::string_view last = dot == std::string_view::npos ? l : l.substr(dot + 1);
        if (starts_folded(l, t) || starts_folded(last, t)) keep.push_back({0, i});
        else if (n == 1 || list[i].kind > Kind::View) continue;
        else if (contains_folded(l, t)) keep.push_back({1, i});
    }
    // Ties keep the list's order. Only the head is sorted: a catalog gives
    // thousands of candidates for at most 50 places; the head grows while
    // repeats (same label and kind, next to each other once sorted) leave
    // it short.
    auto before = [&](const Scored& a, const Scored& b) {
        const Suggestion& x = list[a.at];
        const Suggestion& y = list[b.at];
        if (a.score != b.score) return a.score < b.score;
        if (x.kind != y.kind) return x.kind < y.kind;
        if (x.label.size() != y.label.size()) return x.label.size() < y.label.size();
        if (x.label != y.label) return x.label < y.label;
        return a.at < b.at;
    };
    auto repeats = [&](const Scored& a, const Scored& b) {
        return list[a.at].label == list[b.at].label && list[a.at].kind == list[b.at].kind;
    };
    std::size_t head = std::min<std::size_t>(keep.size(), 64);
    while (true) {
        std::partial_sort(keep.begin(), keep.begin() + static_cast<std::ptrdiff_t>(head), keep.end(), before);
        std::size_t distinct = 0;
        for (std::size_t i = 0; i < head; ++i)
            if (i == 0 || !repeats(keep[i - 1], keep[i])) ++distinct;
        if (distinct > 50 || head == keep.size()) break;
        head = std::min(keep.size(), head * 2);
    }
    out.clear();
    out.reserve(std::min<std::size_t>(head, 50));
    for (std::size_t i = 0; i < head; ++i) {
        Suggestion& s = list[keep[i].at];
        if (!out.empty() && out.back().label == s.label && out.back().kind == s.kind) continue;
        if (out.size() == 50) break;
        out.push_back(std::move(s));
    }
    if (out.size() == 1 && strutil::iequals_ascii(out[0].insert, typed)) out.clear();
}

}  // namespace

void rank(Suggestions& list, std::string_view typed) {
    Suggestions out;
    rank_into(list, typed, out);
    list = std::move(out);
}

Result sql_complete(std::string_view text, std::size_t c, const Catalog* catalog, Dialect dialect,
                    bool explicit_request) {
    Result r;
    r.replace_start = r.replace_end = c;
    if (catalog) dialect = catalog->dialect;
    const std::vector<Token> all = tokenize(text, dialect);

    std::size_t first = 0, last = all.size();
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
        for (const auto& t : st)
            if (t.start < c && t.end > c && std::holds_alternative<Token::Literal>(t.value)) return r;
        std::optional<std::size_t> at;
        for (std::size_t i = 0; i < st.size(); ++i)
            if (st[i].end == c && st[i].start < c) at = i;
        if (at && st[*at].word() && !st[*at].word()->quoted) {
            typed = std::string(text.substr(st[*at].start, c - st[*at].start));
            word_start = st[*at].start;
            word_index = *at;
        } else {
            word_index = 0;
            for (const auto& t : st)
                if (t.end <= c) ++word_index;
        }
        for (std::size_t i = word_index; i >= 2 && st[i - 1].is_punct('.') && st[i - 2].word(); i -= 2)
            path.insert(path.begin(), st[i - 2].word()->text);
        if (typed.empty() && path.empty() && !explicit_request) return r;
        refs = references(st);
    }
    r.replace_start = word_start;

    // The sources may append a whole large catalog; keeping that buffer
    // between requests spares allocating and touching it anew each time.
    static thread_local Suggestions scratch;
    scratch.clear();
    Suggestions& found = scratch;
    if (!catalog) {
        r.loading = true;
        if (path.empty()) add_keywords(found, typed, dialect);
    } else if (path.empty() && word_index == 0) {
        add_keywords(found, typed, dialect);
        add_tables(*catalog, found);
    } else if (path.empty()) {
        int context = 0;  // 1 columns, 2 tables
        for (std::size_t i = word_index; i-- > 0 && context == 0;) {
            auto* w = st[i].word();
            if (!w || w->quoted) continue;
            if (one_of(w->text, column_words)) context = 1;
            else if (one_of(w->text, table_words)) context = 2;
        }
        if (context == 1) {
            add_ref_columns(*catalog, refs, found);
            if (refs.empty() && typed.size() > 1) add_path_columns(*catalog, found);
            add_functions(found, typed, dialect);
            add_keywords(found, typed, dialect);
        } else if (context == 2) {
            add_tables(*catalog, found);
        } else {
            add_keywords(found, typed, dialect);
            add_tables(*catalog, found);
        }
    } else if (path.size() <= 2) {
        qualified(*catalog, path, refs, found);
    }
    rank_into(found, typed, r.list);
    scratch.clear();
    return r;
}

}  // namespace complete
