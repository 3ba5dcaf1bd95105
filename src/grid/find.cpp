// Compiling find and filter patterns, computing and stepping through the
// matches, and narrowing the columns by name.
#include "grid/find.h"
#include "grid/pcre2_library.h"

// Must stand before the include of pcre2.h: it makes names such as pcre2_match mean the functions
// for 8-bit units, which fit the bytes of a std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

#include "grid/state.h"

namespace grid {

// Holds one of two engines: either `re2` is set, or the three PCRE2 pointers are. Matcher::search
// tells them apart by testing `re2`.
struct Matcher::Impl {
    std::unique_ptr<re2::RE2> re2;
    pcre2_code* pcre = nullptr;
    pcre2_match_context* context = nullptr;
    pcre2_match_data* data = nullptr;  // one match at a time: a matcher serves one thread

    // The pointers are tested because they stay null for an RE2 pattern, and some of them when
    // compile_pcre returns early.
    ~Impl() {
        if (data) pcre2_match_data_free(data);
        if (context) pcre2_match_context_free(context);
        if (pcre) pcre2_code_free(pcre);
    }
};

namespace {

// PCRE2 backtracks: a pathological expression gives up on a cell rather
// than stall the frame.
constexpr std::uint32_t kMatchLimit = 1'000'000;

// Every ASCII character other than a letter, digit or underscore gets a
// backslash, which both engines read as that character itself.
std::string escape_literal(std::string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        // A NUL byte is spelled out as \x00 rather than put raw behind a backslash.
        if (b == 0) {
            out += "\\x00";
            continue;
        }
        // Bytes from 0x80 are parts of longer UTF-8 characters, which a backslash would split.
        // Letters and digits stay bare because a backslash would give them a meaning, as in "\d".
        // "a.b_c" becomes "a\.b_c".
        bool word = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b >= 0x80;
        if (!word) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The last line of an engine's message, trimmed.
std::string one_line(std::string_view msg) {
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.remove_suffix(1);
    // The trailing line ends are gone by now, so the last "\n" found is the one before the final
    // line with text.
    if (auto nl = msg.rfind('\n'); nl != std::string_view::npos) msg = msg.substr(nl + 1);
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!msg.empty() && space(msg.front())) msg.remove_prefix(1);
    while (!msg.empty() && space(msg.back())) msg.remove_suffix(1);
    return std::string(msg);
}

std::string too_large() {
    return "Compiled regex exceeds size limit of " + std::to_string(kPatternSizeLimit) + " bytes";
}

std::expected<std::shared_ptr<Matcher::Impl>, std::string> compile_re2(const std::string& source, bool match_case) {
    RE2::Options opt;
    opt.set_case_sensitive(match_case);
    // RE2 would otherwise write a bad pattern to its log as well; the error is returned to the
    // caller instead.
    opt.set_log_errors(false);
    opt.set_max_mem(static_cast<int64_t>(kPatternSizeLimit));
    auto impl = std::make_shared<Matcher::Impl>();
    impl->re2 = std::make_unique<re2::RE2>(source, opt);
    if (!impl->re2->ok()) {
        // Both engines report an oversized pattern with the same words, so RE2's own message is
        // replaced here.
        if (impl->re2->error_code() == RE2::ErrorPatternTooLarge) return std::unexpected(too_large());
        return std::unexpected(one_line(impl->re2->error()));
    }
    return impl;
}

std::expected<std::shared_ptr<Matcher::Impl>, std::string> compile_pcre(const std::string& source, bool match_case) {
    // UCP makes \b and \w follow Unicode, so "é" counts as a letter at a word's edge.
    // MATCH_INVALID_UTF lets a cell with broken UTF-8 be searched instead of failing as a whole.
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (!match_case) flags |= PCRE2_CASELESS;
    int code = 0;
    PCRE2_SIZE offset = 0;
    // Comes before the first PCRE2 call: if the library reports a reason, no PCRE2 function is
    // called.
    if (auto why = grid::pcre2::library_error()) return std::unexpected(*why);
    auto impl = std::make_shared<Matcher::Impl>();
    impl->pcre = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), flags, &code, &offset,
                               nullptr);
    if (!impl->pcre) {
        PCRE2_UCHAR buf[256];
        // A negative result means that no usable text was written, and the fixed wording below is
        // used.
        int n = pcre2_get_error_message(code, buf, sizeof buf);
        return std::unexpected(one_line(n > 0 ? std::string_view(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n))
                                              : std::string_view("invalid expression")));
    }
    std::size_t size = 0;
    pcre2_pattern_info(impl->pcre, PCRE2_INFO_SIZE, &size);
    // PCRE2 tells the size after compiling, so the limit is applied here. Returning drops `impl`,
    // whose destructor frees the compiled code.
    if (size > kPatternSizeLimit) return std::unexpected(too_large());
    impl->context = pcre2_match_context_create(nullptr);
    // A match that passes this limit ends with a negative code, which search() treats as not
    // found.
    pcre2_set_match_limit(impl->context, kMatchLimit);
    impl->data = pcre2_match_data_create_from_pattern(impl->pcre, nullptr);
    return impl;
}

// Fast enough to run over a million row indices every frame.
struct Hasher {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    void add(std::uint64_t v) {
        // The old state is mixed in through shifts, so the order of the values counts: 1 then 2
        // differs from 2 then 1.
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xFF51AFD7ED558CCDull;
    }
    void add(std::string_view s) {
        // The length goes in first, so "ab" followed by "c" does not feed the same values as "a"
        // followed by "bc".
        add(s.size());
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t w;
            // memcpy reads the eight bytes wherever they start; a cast pointer would need them
            // aligned.
            std::memcpy(&w, s.data() + i, 8);
            add(w);
        }
        // The last 0 to 7 bytes are padded with zeros. The length added above tells real zero
        // bytes from padding.
        std::uint64_t tail = 0;
        std::memcpy(&tail, s.data() + i, s.size() - i);
        add(tail);
    }
    void add(const std::vector<std::size_t>& v) {
        add(v.size());
        for (std::size_t x : v) add(x);
    }
};

}  // namespace

bool Matcher::search(std::string_view text) const {
    // PartialMatch finds the pattern anywhere in the text, as pcre2_match does below without an
    // anchoring option.
    if (impl_->re2) return re2::RE2::PartialMatch(text, *impl_->re2);
    // Each call writes to impl_->data although the method is const, so two threads must not search
    // with the same matcher.
    int rc = pcre2_match(impl_->pcre, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, impl_->data,
                         impl_->context);
    return rc >= 0;
}

std::expected<std::optional<Matcher>, std::string> Pattern::matcher() const {
    // An empty pattern is no error: the caller gets an empty optional and has to test it
    // separately from a failed compile.
    if (text.empty()) return std::optional<Matcher>();
    std::string source = regex ? text : escape_literal(text);
    // RE2 takes time linear in the text but its \b knows just ASCII words, so whole words go to
    // PCRE2. The group keeps alternatives together: "a|b" becomes "\b(?:a|b)\b", where without it
    // each \b would bind to one side.
    auto impl = whole_word ? compile_pcre("\\b(?:" + source + ")\\b", match_case) : compile_re2(source, match_case);
    if (!impl) return std::unexpected(std::move(impl.error()));
    return std::optional<Matcher>(Matcher(std::move(*impl)));
}

// The binary search needs `matches` sorted by row, then column, which is the order search_cells
// produces.
bool Find::is_match(Cell c) const { return std::binary_search(matches.begin(), matches.end(), c); }

std::uint64_t find_fingerprint(const GridState& g) {
    Hasher h;
    const Pattern& p = g.find.pattern;
    h.add(std::string_view(p.text));
    // Packs the options into separate bits: match_case is 1, whole_word 2, regex 4, so case and
    // regex together give 5.
    h.add(std::uint64_t(p.match_case) | std::uint64_t(p.whole_word) << 1 | std::uint64_t(p.regex) << 2);
    // An empty find text matches nothing whatever the rows: no need to look at them.
    if (p.text.empty()) return h.h;
    h.add(g.generation);
    // The order's content is not hashed, just its version and size. Code that reorders the rows
    // must therefore change order_version, or update_matches keeps the old matches.
    h.add(g.order_version);
    h.add(g.row_order.size());
    h.add(g.visible_columns);
    h.add(g.edits.size());
    for (auto& [cell, value] : g.edits) {
        h.add(cell.first);
        h.add(cell.second);
        // Keeps a staged NULL apart from a staged empty string.
        h.add(std::uint64_t(value.has_value()));
        if (value) h.add(std::string_view(*value));
    }
    return h.h;
}

namespace {

using Edits = std::map<std::pair<std::size_t, std::size_t>, std::optional<std::string>>;

// Every cell of `rows` x `columns` the matcher finds text in, in (row,
// column) order; stops early, with what it has, once `cancelled` is set.
template <class Rows>
std::vector<Cell> search_cells(const db::ResultSet& result, const Rows& rows,
                               const std::vector<std::size_t>& columns, const Edits& edits, const Matcher& matcher,
                               const std::atomic<bool>* cancelled) {
    std::vector<Cell> out;
    const bool any_edits = !edits.empty();
    for (std::size_t rp = 0; rp < rows.size(); ++rp) {
        // The flag is read once every 1024 rows, which keeps its cost low and still ends a
        // cancelled search soon. Searches made directly by update_matches pass no flag.
        if (cancelled && rp % 1024 == 0 && cancelled->load(std::memory_order_relaxed)) break;
        std::size_t row = rows[rp];
        for (std::size_t cp = 0; cp < columns.size(); ++cp) {
            std::size_t col = columns[cp];
            std::optional<std::string_view> v;
            auto staged = any_edits ? edits.find({row, col}) : edits.end();
            // A staged value replaces the stored one in the search. A staged NULL leaves `v`
            // empty, so the cell is skipped rather than searched by its old text.
            if (staged != edits.end()) {
                if (staged->second) v = *staged->second;
            } else if (row < result.row_count() && col < result.columns.size()) {
                v = result.cell(row, col);
            }
            if (!v) continue;
            // Booleans are searched as label_text shows them, so "true" finds a stored "t".
            if (col < result.kinds.size() && result.kinds[col] == db::ValueKind::Boolean) {
                if (*v == "t") v = "true";
                else if (*v == "f") v = "false";
            }
            // Positions within `rows` and `columns` are stored, not the indices found there. They
            // come out sorted and hold as long as both orders stay the same.
            if (matcher.search(*v)) out.emplace_back(rp, cp);
        }
    }
    return out;
}

// The matches found: the current one is the first at or after the cursor,
// which moves there.
void settle_matches(GridState& g, std::vector<Cell> matches) {
    Find& f = g.find;
    f.matches = std::move(matches);
    // With no match the cursor and the selection stay where they are.
    if (f.matches.empty()) return;
    Cell from = g.cursor.value_or(Cell{0, 0});
    auto it = std::lower_bound(f.matches.begin(), f.matches.end(), from);
    // Past the last match it wraps to the first. With matches at (2,0) and (5,1), a cursor at
    // (3,0) picks index 1 and one at (6,0) picks index 0.
    std::size_t i = it == f.matches.end() ? 0 : static_cast<std::size_t>(it - f.matches.begin());
    f.current = i;
    // Anchor and cursor on the same cell make a selection of that one cell.
    g.anchor = g.cursor = f.matches[i];
    g.reveal_cursor = true;
}

void drop_search(Find& f) {
    // The flag is set before the pointer is let go, so a job that still runs stops early; its
    // matches are not picked up any more.
    if (f.searching) f.searching->cancelled.store(true, std::memory_order_relaxed);
    f.searching.reset();
}

}  // namespace

void FindJob::work() {
    if (matcher) matches = search_cells(result, rows, columns, edits, *matcher, &cancelled);
    // A cancelled search may hold part of the matches, so it is marked as not complete.
    complete = !cancelled.load(std::memory_order_relaxed);
    // The shared rows go back as soon as possible.
    result = db::ResultSet();
    rows = {};
    matcher.reset();
}

void update_matches(GridState& g, const db::ResultSet& result) {
    Find& f = g.find;
    std::uint64_t fp = find_fingerprint(g);
    // Nothing that affects the matches has changed: either they are in place, or a search is
    // running and is looked after here. Repeated calls therefore cost little more than the
    // fingerprint.
    if (fp == f.fingerprint) {
        if (!f.searching) return;
        // exchange returns the previous value, so exactly one caller gets to run the job; if
        // nobody has started it yet, it runs here.
        if (!f.searching->started.exchange(true)) f.searching->run();
        if (!f.searching->done.load(std::memory_order_acquire)) return;
        // Moving the pointer out ends the search state, so the result is settled once and later
        // calls return early.
        std::shared_ptr<FindJob> job = std::move(f.searching);
        if (!job->complete) {
            f.error = std::string(kSearchFailed);
            return;
        }
        settle_matches(g, std::move(job->matches));
        return;
    }
    drop_search(f);
    // Stored before the pattern is compiled, so a faulty pattern is reported once and not compiled
    // again on each call; its error stays until something changes.
    f.fingerprint = fp;
    f.matches.clear();
    f.current.reset();
    f.error.reset();
    auto m = f.pattern.matcher();
    if (!m) {
        f.error = std::move(m.error());
        return;
    }
    if (!*m) return;
    // Small grids are searched at once and have their matches on return; larger ones get a job
    // whose result a later call collects.
    if (g.row_order.size() * g.visible_columns.size() < kBackgroundCells) {
        settle_matches(g, search_cells(result, g.row_order, g.visible_columns, g.edits, **m, nullptr));
        return;
    }
    // The copy shares the result's rows; the row order is shared by every
    // search until it changes, the other lists are short.
    auto job = std::make_shared<FindJob>();
    job->result = result;
    job->rows = g.shared_order();
    f.searching_rows = job->rows.size();
    job->columns = g.visible_columns;
    job->edits = g.edits;
    // The matcher moves into the job, which becomes its sole user, as its match data allows one
    // search at a time.
    job->matcher = std::move(**m);
    f.searching = std::move(job);
}

void step_match(GridState& g, Step step) {
    Find& f = g.find;
    if (step == Step::None || f.matches.empty()) return;
    std::size_t n = f.matches.size();
    // Adding n before subtracting keeps the unsigned value from going below zero: with 3 matches
    // and current 0, a step back gives (0 + 3 - 1) % 3 = 2. Without a current match either
    // direction starts at the first.
    std::size_t i = !f.current ? 0 : step == Step::Next ? (*f.current + 1) % n : (*f.current + n - 1) % n;
    f.current = i;
    g.anchor = g.cursor = f.matches[i];
    g.reveal_cursor = true;
}

void set_visible_columns(GridState& g, std::vector<std::size_t> columns) {
    if (columns == g.visible_columns) return;
    // Anchor and cursor are positions within visible_columns and would point at other columns
    // after the change. The fingerprint covers the columns too, so the next update_matches
    // searches again.
    g.anchor.reset();
    g.cursor.reset();
    g.dragging = false;
    g.visible_columns = std::move(columns);
}

std::vector<std::size_t> filter_columns(const db::ResultSet& result, const std::vector<std::size_t>& order,
                                        const Pattern& filter) {
    auto m = filter.matcher();
    // An empty filter and one that doesn't compile both keep all columns, so they don't vanish
    // while an expression is half typed.
    if (!m || !*m) return order;
    std::vector<std::size_t> kept;
    for (std::size_t c : order)
        if (c < result.columns.size() && (*m)->search(result.columns[c])) kept.push_back(c);
    return kept;
}

}  // namespace grid
