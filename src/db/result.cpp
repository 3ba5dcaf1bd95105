/*
 * Stores query results compactly with copy-on-write, measures their longest values, and answers
 * which cells an edit can reach. A row opens through open_row, which picks the text chunk, and
 * each cell then adds its end offset to a list indexed by row * width, so every row needs exactly
 * width() cells. Writers go through own() before they touch the store, because a copy may still be
 * reading it. The ResultSet methods at the end read those cells as key values, to tell whether a
 * table row lies behind a cell and which other cells show the same value.
 */
#include "db/result.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <stdexcept>

namespace db {

// Cells are found at row * width_ + col, so a new width over stored rows would make each lookup
// land on the wrong cell.
void Rows::set_width(std::size_t w) {
    assert(empty());
    width_ = w;
}

namespace {

// The first chunk grows by doubling over the first batch of rows (DuckDB
// hands out 2048 at a time); later chunks are a multiple of its size, so a
// large result is a few dozen chunks and a small one stays small.
constexpr std::size_t kFirstRows = 2048;
// A first chunk that reaches exactly 4 MiB gives later chunks of 8 * 4 = 32 MiB, which is also the
// upper bound; 2048 rows of 20 bytes give 40,960 * 8 = 327,680 bytes.
constexpr std::size_t kFirstBytes = std::size_t(4) << 20;
constexpr std::size_t kMinChunk = std::size_t(64) << 10;
constexpr std::size_t kMaxChunk = std::size_t(32) << 20;

}  // namespace

// Both sides are marked shared, the source through its mutable flag, so whichever writes first
// goes through unshare().
Rows::Rows(const Rows& o)
    : width_(o.width_), store_(o.store_), shared_(o.store_ != nullptr), chunk_bytes_(o.chunk_bytes_),
      text_bytes_(o.text_bytes_), open_at_(o.open_at_), rewritten_(o.rewritten_) {
    if (store_) o.shared_ = true;
}

Rows& Rows::operator=(const Rows& o) {
    if (this == &o) return *this;
    width_ = o.width_;
    store_ = o.store_;
    shared_ = store_ != nullptr;
    if (store_) o.shared_ = true;
    chunk_bytes_ = o.chunk_bytes_;
    text_bytes_ = o.text_bytes_;
    open_at_ = o.open_at_;
    rewritten_ = o.rewritten_;
    return *this;
}

// The flag travels with the store, since older copies may still hold it. The source keeps its
// width and is otherwise left as an empty object, ready for new rows.
Rows::Rows(Rows&& o) noexcept
    : width_(o.width_), store_(std::move(o.store_)), shared_(o.shared_), chunk_bytes_(o.chunk_bytes_),
      text_bytes_(o.text_bytes_), open_at_(o.open_at_), rewritten_(o.rewritten_) {
    o.shared_ = false;
    o.chunk_bytes_ = o.text_bytes_ = o.open_at_ = 0;
    o.rewritten_ = false;
}

Rows& Rows::operator=(Rows&& o) noexcept {
    if (this == &o) return *this;
    width_ = o.width_;
    store_ = std::move(o.store_);
    shared_ = o.shared_;
    chunk_bytes_ = o.chunk_bytes_;
    text_bytes_ = o.text_bytes_;
    open_at_ = o.open_at_;
    rewritten_ = o.rewritten_;
    o.shared_ = false;
    o.chunk_bytes_ = o.text_bytes_ = o.open_at_ = 0;
    o.rewritten_ = false;
    return *this;
}

// Gives this object a store of its own: a new one if it had none, a full copy if others still hold
// it, else the one it has. The other copies keep their flag; the last of them finds a count of 1
// at its next write and copies nothing.
void Rows::unshare() {
    if (!store_) {
        store_ = std::make_shared<Store>();
    } else if (store_.use_count() > 1) {
        store_ = std::make_shared<Store>(*store_);
    } else {
        // The other copies are gone, maybe on another thread: what they read
        // happened before this write.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    shared_ = false;
}

// Ends are relative to the row's start. A row "ab", NULL, "xyz" stores 2, 2 with the top bit, and
// 5, so column 2 runs from 2 to 5 once the bit is masked off its neighbour. The view points into
// the stored chunk, so it must not be kept across a change to the rows.
std::optional<std::string_view> Rows::cell(std::size_t row, std::size_t col) const {
    std::size_t i = row * width_ + col;
    const auto& ends = store_->ends;
    std::uint32_t e = ends[i];
    if (e & kNull) return std::nullopt;
    std::uint32_t b = col == 0 ? 0 : (ends[i - 1] & ~kNull);
    return std::string_view(chunk_of(row)).substr(offset_of(row) + b, e - b);
}

// Chooses the chunk for the next row and packs its position into 64 bits, without recording the
// row: the caller stores the result in row_start.
std::uint64_t Rows::open_row(std::size_t expect) {
    Store& s = own();
    if (s.text.empty()) s.text.emplace_back();
    std::string* cur = &s.text.back();
    const std::size_t n = s.row_start.size();
    if (chunk_bytes_ == 0 && (n >= kFirstRows || cur->size() >= kFirstBytes))
        chunk_bytes_ = std::clamp(cur->size() * 8, kMinChunk, kMaxChunk);
    // The row count is the divisor below, and it can be 0 here with a chunk size already set,
    // after truncate(0).
    if (chunk_bytes_ != 0 && n > 0) {
        // Room for the row, or for two average rows, else a fresh chunk; the
        // old chunk's unused tail is at most that much.
        std::size_t avg = (text_bytes_ + cur->size()) / n;
        // begin_row passes 0, so the average decides: 3000 rows holding 300,000 bytes average 100,
        // and a chunk with fewer than 200 bytes free is left behind.
        std::size_t need = std::max(expect, 2 * avg);
        if (cur->capacity() - cur->size() < need) {
            // The old chunk's size is added before emplace_back, which may move the strings and
            // leave cur dangling.
            text_bytes_ += cur->size();
            s.text.emplace_back();
            cur = &s.text.back();
            cur->reserve(std::max(chunk_bytes_, need));
        }
    }
    if (s.text.size() - 1 > (~std::uint64_t(0) >> kChunkShift) || cur->size() > kOffsetMask)
        throw std::length_error("result too large");
    // Chunk 2 at offset 5 becomes (2 << 40) | 5; the check above keeps both parts within their
    // bits.
    return (std::uint64_t(s.text.size() - 1) << kChunkShift) | cur->size();
}

// The row must exist. Its cells and the new value are copied out before the store changes, so v
// may itself be a view into these rows.
void Rows::set_cell(std::size_t row, std::size_t col, std::optional<std::string_view> v) {
    auto cells = row_copy(row);
    cells[col] = v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
    std::size_t expect = 0;
    for (auto& c : cells)
        if (c) expect += c->size();
    std::uint64_t start = open_row(expect);
    Store& s = own();
    std::string& t = s.text.back();
    std::size_t from = t.size();
    std::size_t base = row * width_;
    for (std::size_t c = 0; c < width_; ++c) {
        if (cells[c]) t.append(*cells[c]);
        std::uint64_t rel = t.size() - from;
        if (rel >= kNull) throw std::length_error("row too large");
        s.ends[base + c] = static_cast<std::uint32_t>(rel) | (cells[c] ? 0 : kNull);
    }
    s.row_start[row] = start;
    // From here on a later row may start before an earlier one, so truncate must no longer cut
    // text by row position.
    rewritten_ = true;
}

// open_row has already made the store this object's own, so it is used directly. open_at_ keeps
// the offset within the chunk, from which end_cell measures.
void Rows::begin_row() {
    std::uint64_t start = open_row(0);
    store_->row_start.push_back(start);
    open_at_ = start & kOffsetMask;
}

// Whatever was appended to the arena since the last end becomes this cell. A NULL appends nothing,
// so its end repeats the previous one. Ends from 2^31 up are refused because the top bit is the
// NULL mark.
void Rows::end_cell(bool null) {
    Store& s = own();
    std::uint64_t rel = s.text.back().size() - open_at_;
    if (rel >= kNull) throw std::length_error("row too large");
    s.ends.push_back(static_cast<std::uint32_t>(rel) | (null ? kNull : 0));
}

void Rows::add_cell(std::string_view text) {
    own().text.back().append(text);
    end_cell(false);
}

void Rows::add_null() { end_cell(true); }

void Rows::push_row(std::span<const std::optional<std::string>> cells) {
    begin_row();
    for (auto& c : cells) c ? add_cell(*c) : add_null();
}

void Rows::push_row(std::initializer_list<std::optional<std::string_view>> cells) {
    begin_row();
    for (auto& c : cells) add(c);
}

void Rows::truncate(std::size_t rows) {
    if (rows >= size()) return;
    Store& s = own();
    if (!rewritten_) {
        // Row starts still ascend, so all text from the first dropped row on can go. If that row
        // starts in chunk 2 at offset 500, chunks 0 to 2 stay and chunk 2 is cut to 500 bytes.
        // This must be read before row_start is shortened below.
        std::size_t keep = s.row_start[rows] >> kChunkShift;
        std::size_t at = offset_of(rows);
        s.text.resize(keep + 1);
        s.text.back().resize(at);
        text_bytes_ = 0;
        for (std::size_t k = 0; k < keep; ++k) text_bytes_ += s.text[k].size();
    }
    s.row_start.resize(rows);
    s.ends.resize(rows * width_);
}

// The row count is ignored, and once a second chunk exists the call changes nothing, as open_row
// then sizes the chunks.
void Rows::reserve(std::size_t, std::size_t text_bytes) {
    Store& s = own();
    if (s.text.empty()) s.text.emplace_back();
    if (s.text.size() == 1) s.text.back().reserve(text_bytes);
}

void Rows::shrink_to_fit() {
    // Shared rows are not copied just to lose their slack.
    if (!store_ || (shared_ && store_.use_count() > 1)) return;
    // Earlier chunks were filled to their end; only the last has slack. The
    // offsets' blocks have at most one partly used block each.
    Store& s = own();
    if (!s.text.empty()) s.text.back().shrink_to_fit();
    s.text.shrink_to_fit();
}

void Rows::clear() {
    // Copies keep what they share; this one starts afresh.
    if (shared_) store_.reset();
    // An unshared store is emptied and kept for the next rows. The width stays as it was.
    if (store_) {
        store_->text.clear();
        store_->row_start.clear();
        store_->ends.clear();
    }
    shared_ = false;
    chunk_bytes_ = 0;
    text_bytes_ = 0;
    rewritten_ = false;
}

// Copies that share a store each report its full size, so summing over copies counts the text more
// than once.
std::size_t Rows::bytes_used() const {
    if (!store_) return 0;
    const Store& s = *store_;
    std::size_t n = s.text.capacity() * sizeof(std::string);
    for (const auto& t : s.text) n += t.capacity();
    return n + s.row_start.size() * sizeof(std::uint64_t) + s.ends.size() * sizeof(std::uint32_t);
}

std::vector<std::optional<std::string>> Rows::row_copy(std::size_t row) const {
    std::vector<std::optional<std::string>> out;
    out.reserve(width_);
    for (std::size_t c = 0; c < width_; ++c) {
        auto v = cell(row, c);
        out.push_back(v ? std::optional<std::string>(std::string(*v)) : std::nullopt);
    }
    return out;
}

void measure_longest(const Rows& rows, Longest& into) {
    const std::size_t m = rows.width();
    // Rows of the same width and at least the same number are taken to be the earlier ones grown.
    // For other rows the caller must pass a fresh Longest.
    if (into.columns.size() != m || into.rows > rows.size()) into = Longest{0, std::vector<Longest::Column>(m)};
    std::size_t open = 0;
    for (const auto& c : into.columns) open += !c.done;
    if (open > 0)
        rows.for_each_length(
            [&](std::size_t r, std::size_t c, std::size_t bytes, bool null) {
                Longest::Column& col = into.columns[c];
                if (col.done) return true;
                auto& list = col.top;
                std::uint8_t& k = col.count;
                // A value's characters never exceed its bytes: most cells are
                // passed over without their text being read.
                if (k == 3 && (null ? 6 : bytes) <= list[2].chars) return true;
                std::size_t chars = 6;
                if (!null) {
                    chars = 0;
                    const std::string_view text = *rows.cell(r, c);
                    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the
                    // two bytes C3 A9 count as one character.
                    for (char ch : text) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
                }
                if (k == 3 && chars <= list[2].chars) return true;
                // Shifts shorter values down to make room: with 9, 7, 5 kept, a new 8 pushes out
                // the 5 and leaves 9, 8, 7. Equal lengths don't shift, so the earlier row stays
                // ahead.
                std::size_t at = k < 3 ? k : 2;
                while (at > 0 && list[at - 1].chars < chars) {
                    list[at] = list[at - 1];
                    --at;
                }
                list[at] = Longest::Value{chars, r};
                if (k < 3) ++k;
                if (k == 3 && list[2].chars > 400) {
                    col.done = true;
                    --open;
                }
                return open > 0;
            },
            into.rows);
    // Set to the full size even when the walk stopped early: by then every column was done, and
    // the skipped rows could change nothing.
    into.rows = rows.size();
}

}  // namespace db

// ---- editable cells ----

namespace db {

namespace {

// Null covers three cases: no details for the column, a refusal text in place of a target, and an
// empty pointer.
const EditTarget* target_of(const ResultSet& rs, std::size_t col) {
    if (col >= rs.edit.size()) return nullptr;
    auto* t = std::get_if<std::shared_ptr<const EditTarget>>(&rs.edit[col]);
    return t && *t ? t->get() : nullptr;
}

// Whether the row has a table row behind it: every key cell present.
bool has_table_row(const ResultSet& rs, std::size_t row, const EditTarget& t) {
    // A row outside the result has no key cells to look at, so it passes just for a target without
    // a key. In the test below the width check comes first, so is_null is not asked about a column
    // outside the row.
    if (row >= rs.rows.size()) return t.key.empty();
    return std::all_of(t.key.begin(), t.key.end(),
                       [&](const auto& k) { return k.second < rs.rows.width() && !rs.rows.is_null(row, k.second); });
}

}  // namespace

EditEntry ResultSet::cell_target(std::size_t row, std::size_t col) const {
    if (col >= edit.size()) return std::string("column details are unknown for this query");
    const EditTarget* t = target_of(*this, col);
    // The entry goes back as it is, either the refusal text or, for MongoDB, a target whose key
    // cells are not checked here.
    if (!t || mongo) return edit[col];
    if (!has_table_row(*this, row, *t)) return std::string("no table row is behind it (the join found no match)");
    return edit[col];
}

std::vector<std::pair<std::size_t, std::size_t>> ResultSet::same_cells(std::size_t row, std::size_t col) const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    const EditTarget* t = target_of(*this, col);
    if (!t || mongo || !has_table_row(*this, row, *t) || row >= rows.size()) return {{row, col}};

    // These are the key values that identify the table row. has_table_row has shown that none is
    // NULL, so a row with a NULL key cell can't match them below.
    std::vector<std::optional<std::string_view>> given;
    for (const auto& k : t->key) given.push_back(rows.cell(row, k.second));

    std::vector<std::size_t> cols;
    bool one_table = true;
    for (std::size_t c = 0; c < edit.size(); ++c) {
        const EditTarget* o = target_of(*this, c);
        if (!o) continue;
        if (o->table != t->table) one_table = false;
        if (o->table == t->table && o->column == t->column) cols.push_back(c);
    }
    // One table read once: no other row shows the same table row.
    std::size_t first = one_table ? row : 0, last = one_table ? row + 1 : rows.size();
    // In a join where rows 0 and 4 both carry customer key 7, an edit of the customer's name in
    // row 0 yields that column in rows 0 and 4.
    for (std::size_t r = first; r < last; ++r)
        for (std::size_t c : cols) {
            const EditTarget* o = target_of(*this, c);
            bool same = o->key.size() == given.size();
            for (std::size_t k = 0; same && k < given.size(); ++k)
                same = o->key[k].second < rows.width() && rows.cell(r, o->key[k].second) == given[k];
            if (same) out.emplace_back(r, c);
        }
    if (out.empty()) out.emplace_back(row, col);
    return out;
}

}  // namespace db
