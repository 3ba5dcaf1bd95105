// Binding the grid to a result, the row order and its sort comparison, the
// column order, the selected rows and the single table behind a result.
#include "grid/state.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "dialect.h"
#include "grid/reasons.h"

namespace grid {

// Keeps a permutation of result row numbers and replaces it whenever the result, the sort or the
// added rows change. A bind starts with the identity order; a header click either sorts at once or
// queues a job on a snapshot, whose answer a later frame takes if its size still fits. Replacing
// the order also raises a version number, and the compact copy handed to background work is cached
// against that number. Sorting reduces each cell to a small key first, so the comparisons seldom
// read the cell itself.
std::atomic<std::uint64_t> NEXT_GENERATION{1};

namespace {

// Where a cell falls in the sort: texts that sort below "0" by bytes, then
// numbers, then NaN, then the other texts, then NULL. Putting all numbers
// in one block keeps the order transitive; the split of the texts keeps
// "" and " 5" before the numbers and words after them.
enum class Rank : std::uint8_t { LowText, Number, NaN, HighText, Null };

struct Key {
    Rank rank;
    double number = 0;
    std::string_view text;
};

// Nothing means the text sorts as text. The whole text must be a number: a partly read one goes to
// strtod instead.
std::optional<double> parse_number(std::string_view t) {
    if (t.empty() || !reads_as_float(t)) return std::nullopt;
    // from_chars accepts a leading minus but not a leading plus, so the plus is cut off here.
    std::string_view body = t[0] == '+' ? t.substr(1) : t;
    double d = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
    // from_chars leaves the value alone on overflow and underflow.
    if (ec != std::errc() || end != body.data() + body.size()) return std::strtod(std::string(t).c_str(), nullptr);
    return d;
}

Key key_of(std::optional<std::string_view> v) {
    if (!v) return {Rank::Null};
    if (auto n = parse_number(*v)) {
        if (std::isnan(*n)) return {Rank::NaN};
        // Negative zero becomes plain zero. The two are equal as doubles but differ in their bits,
        // and sort_item orders numbers by bits.
        return {Rank::Number, *n == 0 ? 0.0 : *n};
    }
    return {*v < std::string_view("0") ? Rank::LowText : Rank::HighText, 0, *v};
}

// The rank decides first, so number and text are read only when both keys are of the same kind.
// Two NaNs, or two NULLs, are equivalent.
std::weak_ordering compare_keys(const Key& a, const Key& b) {
    if (a.rank != b.rank) return a.rank < b.rank ? std::weak_ordering::less : std::weak_ordering::greater;
    switch (a.rank) {
    case Rank::Number:
        if (a.number < b.number) return std::weak_ordering::less;
        if (b.number < a.number) return std::weak_ordering::greater;
        return std::weak_ordering::equivalent;
    case Rank::LowText:
    case Rank::HighText: {
        int c = a.text.compare(b.text);
        return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
    }
    default: return std::weak_ordering::equivalent;
    }
}

// One row's place in a sort: the rank and a 64-bit prefix decide most
// comparisons without touching the cell's bytes again.
struct SortItem {
    std::uint64_t prefix;
    std::uint64_t prefix2;  // text bytes 8 to 15
    std::string_view text;
    std::uint32_t row;
    Rank rank;
};

// The text in the item is a view, so the cell's bytes must outlive it. The row is narrowed to 32
// bits to keep the item small.
SortItem sort_item(std::optional<std::string_view> v, std::size_t row) {
    Key k = key_of(v);
    SortItem item{0, 0, {}, static_cast<std::uint32_t>(row), k.rank};
    if (k.rank == Rank::Number) {
        // Doubles as unsigned integers in the same order.
        std::uint64_t bits;
        std::memcpy(&bits, &k.number, sizeof bits);
        // A set sign bit means negative, where larger bits mean a smaller number, so all bits are
        // flipped; otherwise only the sign bit is set. -2.0 becomes 3FFF..., -1.0 becomes 400F...
        // and 1.0 becomes BFF0..., which compare in that order as unsigned integers.
        item.prefix = bits >> 63 ? ~bits : bits | (std::uint64_t(1) << 63);
    } else if (k.rank == Rank::LowText || k.rank == Rank::HighText) {
        item.text = k.text;
        auto byte = [&](std::size_t i) -> std::uint64_t {
            // The cast keeps bytes from 0x80 up positive, matching string_view's byte order. Past
            // the end the text counts as zero bytes.
            return i < k.text.size() ? static_cast<unsigned char>(k.text[i]) : 0u;
        };
        // The first byte lands in the highest place, so comparing integers compares the text from
        // its start: "ab" gives 0x6162000000000000.
        for (std::size_t i = 0; i < 8; ++i) item.prefix = item.prefix << 8 | byte(i);
        for (std::size_t i = 8; i < 16; ++i) item.prefix2 = item.prefix2 << 8 | byte(i);
    }
    return item;
}

// Must order items just as compare_keys orders their keys, since compare and the sort are meant to
// agree.
int compare_items(const SortItem& a, const SortItem& b) {
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    if (a.prefix2 != b.prefix2) return a.prefix2 < b.prefix2 ? -1 : 1;
    // For numbers the prefix is the whole value, and NaN and NULL leave both prefixes zero, so
    // there is nothing more to compare.
    if (a.rank != Rank::LowText && a.rank != Rank::HighText) return 0;
    // The first 16 bytes are known to be equal here, so only the rest is compared; a text of up to
    // 16 bytes has an empty rest.
    std::string_view x = a.text.size() > 16 ? a.text.substr(16) : std::string_view();
    std::string_view y = b.text.size() > 16 ? b.text.substr(16) : std::string_view();
    if (int c = x.compare(y)) return c;
    // Equal prefixes padded with zero bytes: the shorter text is less.
    return a.text.size() < b.text.size() ? -1 : a.text.size() > b.text.size() ? 1 : 0;
}

// The pointer is borrowed from the result. Null covers a column out of range, one that holds a
// reason instead of a target, and an empty target.
const db::EditTarget* target_of(const db::ResultSet& r, std::size_t column) {
    if (column >= r.edit.size()) return nullptr;
    if (auto* t = std::get_if<std::shared_ptr<const db::EditTarget>>(&r.edit[column])) return t->get();
    return nullptr;
}

// Lower case by the C library's Unicode tables; bytes that aren't UTF-8
// stay as they are.
std::string lower_unicode(std::string_view s) {
    // Made once and kept for the life of the program. If the locale can't be made, only A to Z are
    // lowered below.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the sequence; 0 marks a continuation byte or one that
        // can't start a character.
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool ok = n != 0 && i + n <= s.size();
        char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; ok && k < n; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            // Each continuation byte adds six bits: C3 89 gives 3 << 6 | 9 = C9, whose lower case
            // E9 is written back as C3 A9.
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok || !utf8) {
            out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : s[i]);
            // Only one byte is passed over, so a valid character right after a broken one is still
            // recognised.
            ++i;
            continue;
        }
        auto lc = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
        // Encoded afresh rather than patched in place, since the lower case letter may need a
        // different number of bytes from the original.
        if (lc < 0x80) out.push_back(static_cast<char>(lc));
        else if (lc < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (lc >> 6)));
            out.push_back(static_cast<char>(0x80 | (lc & 0x3F)));
        } else if (lc < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (lc >> 12)));
            out.push_back(static_cast<char>(0x80 | ((lc >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (lc & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (lc >> 18)));
            out.push_back(static_cast<char>(0x80 | ((lc >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((lc >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (lc & 0x3F)));
        }
        i += n;
    }
    return out;
}

}  // namespace

// Equivalent doesn't mean identical: "1" and "1.0" have the same numeric key.
std::weak_ordering compare(std::optional<std::string_view> a, std::optional<std::string_view> b) {
    return compare_keys(key_of(a), key_of(b));
}

void GridState::clear_selection() {
    anchor.reset();
    cursor.reset();
    dragging = false;
}

// Staged edits, additions and deletions name rows by result row number, so they mean nothing once
// the rows change.
void GridState::clear_staged() {
    edits.clear();
    added.clear();
    deleted.clear();
    focus_row.reset();
    inline_edit.reset();
    notice.reset();
}

// Null unbinds the grid and leaves it with no rows. Jobs dropped here may still be running: a
// worker holding its own pointer finishes, but its answer is never taken.
void GridState::reset(const db::ResultSet* result) {
    sort.reset();
    sorting.reset();
    copying.reset();
    // The new result changes the matches' fingerprint: a search of the old
    // rows can stop.
    if (find.searching) find.searching->cancelled.store(true, std::memory_order_relaxed);
    find.searching.reset();
    shared_order_ = {};
    clear_selection();
    clear_staged();
    // The number is drawn from a counter shared by all grids, so two bindings never have the same
    // one, even for the same result.
    generation = NEXT_GENERATION.fetch_add(1);
    row_order.clear();
    ++order_version;
    // They name columns of the result before; the table sets them again.
    visible_columns.clear();
    ++version;
    if (!result) return;
    row_order.resize(result->row_count());
    for (std::size_t i = 0; i < row_order.size(); ++i) row_order[i] = i;
    // The fresh order is the identity, which needs no list; recording the version next saves
    // shared_order a scan of every row.
    shared_order_ = SharedOrder{nullptr, row_order.size()};
    shared_order_version_ = order_version;
    bool mongo = result->mongo != nullptr;
    // The view is switched only when the kind of result changes, so a choice between JSON and
    // table lasts across results of the same kind.
    if (document_result != mongo) {
        document_result = mongo;
        json_view = mongo;
    }
}

// For new rows in the result already bound: unlike reset, it keeps the sort, the selection and the
// generation where they still fit.
void GridState::refreshed(const db::ResultSet& result) {
    ++version;
    // Must come before resort, which reads the added rows and would place old row numbers at the
    // end.
    clear_staged();
    if (sort && sort->column >= result.columns.size()) sort.reset();
    resort(result);
    if (result.row_count() == 0) {
        clear_selection();
        return;
    }
    std::size_t last = row_order.empty() ? 0 : row_order.size() - 1;
    // A selection past the new end moves to the last row: position 9 becomes 4 when five rows
    // remain.
    if (anchor && anchor->first > last) anchor->first = last;
    if (cursor && cursor->first > last) cursor->first = last;
}

namespace {

// The display order: the result's rows sorted (ties by row number, which a
// stable sort would give, faster), then the rows added in the grid.
std::vector<std::size_t> ordered_rows(const db::ResultSet& result, const std::optional<Sort>& sort,
                                      const std::set<std::size_t>& added) {
    std::size_t n = result.row_count();
    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t r = 0; r < n; ++r)
        if (!added.contains(r)) order.push_back(r);
    // A sort on a column the result lacks is ignored, leaving the rows in result order.
    if (sort && sort->column < result.columns.size()) {
        // Keys once per row, then the comparisons on the keys alone.
        std::vector<SortItem> items;
        items.reserve(order.size());
        for (std::size_t r : order) items.push_back(sort_item(result.cell(r, sort->column), r));
        bool desc = sort->direction == SortDirection::Descending;
        std::sort(items.begin(), items.end(), [desc](const SortItem& a, const SortItem& b) {
            int c = compare_items(a, b);
            // Descending reverses the whole key order, so NULLs come first then. Ties still go by
            // ascending row number in both directions.
            if (c != 0) return desc ? c > 0 : c < 0;
            return a.row < b.row;
        });
        for (std::size_t i = 0; i < items.size(); ++i) order[i] = items[i].row;
    }
    // Added rows stay out of the sort and follow in ascending row number; those beyond the result
    // are skipped.
    for (std::size_t r : added)
        if (r < n) order.push_back(r);
    return order;
}

}  // namespace

// The caller must have claimed the job by setting started, as this doesn't check it.
void GridJob::run() {
    try {
        work();
    } catch (...) {
        // Out of memory: the answer stays empty, which the grid takes as failed.
    }
    // Set after a failure too, or the grid would wait for ever. The release pairs with the acquire
    // in take_sorted, so a thread that sees done also sees the answer.
    done.store(true, std::memory_order_release);
}

void SortJob::work() {
    order = ordered_rows(result, sort, added);
    shared = share_order(order);
    result = db::ResultSet();  // the shared rows go back as soon as possible
}

void GridState::resort(const db::ResultSet& result) {
    // A background sort still under way would otherwise overwrite this newer order later.
    sorting.reset();
    row_order = ordered_rows(result, sort, added);
    ++order_version;
}

SharedOrder share_order(const std::vector<std::size_t>& order) {
    std::size_t i = 0;
    while (i < order.size() && order[i] == i) ++i;
    // An order such as 0, 1, 2 needs no list; 1, 0, 2 does. An empty order counts as the identity.
    if (i == order.size()) return {nullptr, order.size()};
    return {std::make_shared<const std::vector<std::uint32_t>>(order.begin(), order.end()), order.size()};
}

SharedOrder GridState::shared_order() const {
    // The size check also catches a row_order that grew or shrank without a new version. The cache
    // is written from a const method without a lock, so calls must not overlap.
    if (shared_order_version_ != order_version || shared_order_.size() != row_order.size()) {
        shared_order_ = share_order(row_order);
        shared_order_version_ = order_version;
    }
    return shared_order_;
}

// Three clicks on one column give ascending, descending, then no sort; a click on another column
// starts again at ascending.
void GridState::sort_by(const db::ResultSet& result, std::size_t column) {
    if (!sort) sort = Sort{column, SortDirection::Ascending};
    else if (sort->direction == SortDirection::Ascending)
        sort = Sort{column, sort->column == column ? SortDirection::Descending : SortDirection::Ascending};
    else if (sort->column == column) sort.reset();
    else sort = Sort{column, SortDirection::Ascending};
    clear_selection();
    if (result.row_count() < kBackgroundRows) {
        resort(result);
        return;
    }
    // The copy shares the rows: cheap, and safe to read on another thread.
    auto job = std::make_shared<SortJob>();
    job->result = result;
    job->sort = sort;
    job->added = added;
    // Replaces any sort still pending. Until take_sorted runs, sort already names the new order
    // while row_order holds the old one.
    sorting = std::move(job);
}

std::vector<std::shared_ptr<GridJob>> GridState::jobs_to_start() {
    std::vector<std::shared_ptr<GridJob>> out;
    // exchange returns the earlier value, so a job is handed out once however often this is
    // called. The caller's pointer keeps it alive if the grid drops it.
    if (sorting && !sorting->started.exchange(true)) out.push_back(sorting);
    if (copying && !copying->started.exchange(true)) out.push_back(copying);
    if (find.searching && !find.searching->started.exchange(true)) out.push_back(find.searching);
    return out;
}

void GridState::take_sorted(const db::ResultSet& result) {
    if (!sorting) return;
    // Nobody claimed the job, so it runs here and the call waits for it.
    if (!sorting->started.exchange(true)) sorting->run();
    if (!sorting->done.load(std::memory_order_acquire)) return;
    std::shared_ptr<SortJob> job = std::move(sorting);
    // Rows added or dropped since: the order no longer fits; work it out again.
    if (job->order.size() != result.row_count() || job->order.empty()) {
        resort(result);
        return;
    }
    row_order = std::move(job->order);
    ++order_version;
    shared_order_ = std::move(job->shared);
    // Stored after the version was raised, so shared_order accepts the job's list without building
    // another.
    shared_order_version_ = order_version;
    // Positions picked meanwhile named rows of the old order.
    clear_selection();
}

std::vector<std::size_t> column_order(const db::ResultSet& result, bool alphabetical, bool keys_first) {
    std::size_t m = result.columns.size();
    std::vector<std::size_t> order(m);
    for (std::size_t i = 0; i < m; ++i) order[i] = i;
    if (alphabetical && m > 1) {
        std::vector<std::string> lowered;
        lowered.reserve(m);
        for (auto& name : result.columns) lowered.push_back(lower_unicode(name));
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            // The index breaks ties, so names that differ only in case keep their result order:
            // "b", "A", "a" gives 1, 2, 0.
            return std::tie(lowered[a], a) < std::tie(lowered[b], b);
        });
    }
    if (keys_first && m > 1) {
        auto rank = [&](std::size_t c) -> std::uint64_t {
            if (c < result.key_positions.size() && result.key_positions[c]) return *result.key_positions[c];
            return 4294967295u;
        };
        // Keys move to the front by their position in the key. The rest share one rank, and the
        // stable sort keeps the order they had, alphabetical or not.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
    }
    return order;
}

std::vector<std::size_t> GridState::selected_rows() const {
    if (!anchor || !cursor) return {};
    // Positions name the row first whether or not the grid is transposed.
    std::size_t a = anchor->first;
    std::size_t b = cursor->first;
    std::vector<std::size_t> out;
    // Works whichever end came first: anchor 5 and cursor 3 give positions 3, 4 and 5, each turned
    // into its result row. Positions past the end are left out.
    for (std::size_t p = std::min(a, b); p <= std::max(a, b) && p < row_order.size(); ++p) out.push_back(row_order[p]);
    return out;
}

// Columns without a target don't count against the result: one table must merely be behind all
// those that have one.
Editable GridState::row_table(const db::ResultSet& result) const {
    if (result.mongo) return std::string(reason::kDocuments);
    std::shared_ptr<const db::EditTarget> first;
    for (std::size_t c = 0; c < result.edit.size(); ++c) {
        auto* t = std::get_if<std::shared_ptr<const db::EditTarget>>(&result.edit[c]);
        if (!t || !*t) continue;
        if (!first) first = *t;
        else if ((*t)->table != first->table) return std::string(reason::kTwoTables);
    }
    if (first) return first;
    if (result.columns.empty()) return std::string(reason::kNotEditable);
    if (result.edit.empty()) return std::string(reason::kUnknown);
    // With no target in any column, the first column's reason speaks for the whole result.
    if (auto* why = std::get_if<std::string>(&result.edit[0])) return *why;
    return std::string(reason::kUnknown);
}

// ---- cells that show one database value ----

Editable cell_target(const db::ResultSet& result, std::size_t row, std::size_t column) {
    if (column >= result.edit.size()) return std::string(reason::kUnknown);
    if (auto* why = std::get_if<std::string>(&result.edit[column])) return *why;
    auto target = std::get<std::shared_ptr<const db::EditTarget>>(result.edit[column]);
    if (!target) return std::string(reason::kUnknown);
    // Every key column must be in the result with a value, since a NULL there doesn't identify a
    // database row.
    for (auto& [name, col] : target->key) {
        if (row >= result.row_count() || col >= result.columns.size() || !result.cell(row, col))
            return std::string(reason::kNoRow);
    }
    return target;
}

std::vector<std::pair<std::size_t, std::size_t>> same_cells(const db::ResultSet& result, std::size_t row,
                                                            std::size_t column) {
    // The answer whenever the cell can't be tied to a keyed database row: just the cell itself.
    std::vector<std::pair<std::size_t, std::size_t>> alone{{row, column}};
    if (result.mongo) return alone;
    auto t = cell_target(result, row, column);
    auto* target = std::get_if<std::shared_ptr<const db::EditTarget>>(&t);
    if (!target || (*target)->key.empty()) return alone;
    const db::EditTarget& mine = **target;

    std::vector<std::size_t> columns;  // columns writing to the same table column
    bool one_table = true;
    for (std::size_t c = 0; c < result.edit.size(); ++c) {
        const db::EditTarget* other = target_of(result, c);
        if (!other) continue;
        // A single column that writes to another table limits the search to the given row.
        if (other->table != mine.table) one_table = false;
        if (other->table == mine.table && other->column == mine.column) columns.push_back(c);
    }
    std::vector<std::optional<std::string_view>> key;
    for (auto& [name, col] : mine.key) key.push_back(result.cell(row, col));
    // Compares by the key's result columns. The key values can't be NULL here, because cell_target
    // has refused such rows.
    auto same_key = [&](std::size_t r) {
        for (std::size_t k = 0; k < key.size(); ++k)
            if (result.cell(r, mine.key[k].second) != key[k]) return false;
        return true;
    };
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t from = one_table ? 0 : row, to = one_table ? result.row_count() : row + 1;
    for (std::size_t r = from; r < to; ++r) {
        if (r != row && !same_key(r)) continue;
        // If columns 0 and 2 write to the same table column and rows 4 and 7 have the same key,
        // asking for (4, 0) gives (4, 0), (4, 2), (7, 0) and (7, 2).
        for (std::size_t c : columns) out.emplace_back(r, c);
    }
    // Callers can count on finding the cell they asked about in the answer.
    if (std::find(out.begin(), out.end(), std::pair(row, column)) == out.end()) return alone;
    return out;
}

}  // namespace grid
