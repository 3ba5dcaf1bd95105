#include "db/result.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace db {

void Rows::set_width(std::size_t w) {
    assert(empty());
    width_ = w;
}

namespace {

// The first chunk grows by doubling over the first batch of rows (DuckDB
// hands out 2048 at a time); later chunks are a multiple of its size, so a
// large result is a few dozen chunks and a small one stays small.
constexpr std::size_t kFirstRows = 2048;
constexpr std::size_t kFirstBytes = std::size_t(4) << 20;
constexpr std::size_t kMinChunk = std::size_t(64) << 10;
constexpr std::size_t kMaxChunk = std::size_t(32) << 20;

}  // namespace

std::optional<std::string_view> Rows::cell(std::size_t row, std::size_t col) const {
    std::size_t i = row * width_ + col;
    std::uint32_t e = ends_[i];
    if (e & kNull) return std::nullopt;
    std::uint32_t b = col == 0 ? 0 : (ends_[i - 1] & ~kNull);
    return std::string_view(chunk_of(row)).substr(offset_of(row) + b, e - b);
}

std::uint64_t Rows::open_row(std::size_t expect) {
    if (text_.empty()) text_.emplace_back();
    std::string* cur = &text_.back();
    if (chunk_bytes_ == 0 && (size() >= kFirstRows || cur->size() >= kFirstBytes))
        chunk_bytes_ = std::clamp(cur->size() * 8, kMinChunk, kMaxChunk);
    if (chunk_bytes_ != 0 && size() > 0) {
        // Room for the row, or for two average rows, else a fresh chunk; the
        // old chunk's unused tail is at most that much.
        std::size_t avg = (text_bytes_ + cur->size()) / size();
        std::size_t need = std::max(expect, 2 * avg);
        if (cur->capacity() - cur->size() < need) {
            text_bytes_ += cur->size();
            text_.emplace_back();
            cur = &text_.back();
            cur->reserve(std::max(chunk_bytes_, need));
        }
    }
    if (text_.size() - 1 > (~std::uint64_t(0) >> kChunkShift) || cur->size() > kOffsetMask)
        throw std::length_error("result too large");
    return (std::uint64_t(text_.size() - 1) << kChunkShift) | cur->size();
}

void Rows::set_cell(std::size_t row, std::size_t col, std::optional<std::string_view> v) {
    auto cells = row_copy(row);
    cells[col] = v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
    std::size_t expect = 0;
    for (auto& c : cells)
        if (c) expect += c->size();
    std::uint64_t start = open_row(expect);
    std::string& t = text_.back();
    std::size_t from = t.size();
    std::size_t base = row * width_;
    for (std::size_t c = 0; c < width_; ++c) {
        if (cells[c]) t.append(*cells[c]);
        std::uint64_t rel = t.size() - from;
        if (rel >= kNull) throw std::length_error("row too large");
        ends_[base + c] = static_cast<std::uint32_t>(rel) | (cells[c] ? 0 : kNull);
    }
    row_start_[row] = start;
    rewritten_ = true;
}

void Rows::begin_row() {
    std::uint64_t start = open_row(0);
    row_start_.push_back(start);
    open_at_ = start & kOffsetMask;
}

void Rows::end_cell(bool null) {
    std::uint64_t rel = text_.back().size() - open_at_;
    if (rel >= kNull) throw std::length_error("row too large");
    ends_.push_back(static_cast<std::uint32_t>(rel) | (null ? kNull : 0));
}

void Rows::add_cell(std::string_view text) {
    text_.back().append(text);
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
    if (!rewritten_) {
        std::size_t keep = row_start_[rows] >> kChunkShift;
        text_.resize(keep + 1);
        text_.back().resize(offset_of(rows));
        text_bytes_ = 0;
        for (std::size_t k = 0; k < keep; ++k) text_bytes_ += text_[k].size();
    }
    row_start_.resize(rows);
    ends_.resize(rows * width_);
}

void Rows::reserve(std::size_t, std::size_t text_bytes) {
    if (text_.empty()) text_.emplace_back();
    if (text_.size() == 1) text_.back().reserve(text_bytes);
}

void Rows::shrink_to_fit() {
    // Earlier chunks were filled to their end; only the last has slack. The
    // offsets' blocks have at most one partly used block each.
    if (!text_.empty()) text_.back().shrink_to_fit();
    text_.shrink_to_fit();
}

void Rows::clear() {
    text_.clear();
    chunk_bytes_ = 0;
    text_bytes_ = 0;
    row_start_.clear();
    ends_.clear();
    rewritten_ = false;
}

std::size_t Rows::bytes_used() const {
    std::size_t n = text_.capacity() * sizeof(std::string);
    for (const auto& t : text_) n += t.capacity();
    return n + row_start_.size() * sizeof(std::uint64_t) + ends_.size() * sizeof(std::uint32_t);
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
                    for (char ch : text) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
                }
                if (k == 3 && chars <= list[2].chars) return true;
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
    into.rows = rows.size();
}

}  // namespace db

// ---- editable cells ----

namespace db {

namespace {

const EditTarget* target_of(const ResultSet& rs, std::size_t col) {
    if (col >= rs.edit.size()) return nullptr;
    auto* t = std::get_if<std::shared_ptr<const EditTarget>>(&rs.edit[col]);
    return t && *t ? t->get() : nullptr;
}

// Whether the row has a table row behind it: every key cell present.
bool has_table_row(const ResultSet& rs, std::size_t row, const EditTarget& t) {
    if (row >= rs.rows.size()) return t.key.empty();
    return std::all_of(t.key.begin(), t.key.end(),
                       [&](const auto& k) { return k.second < rs.rows.width() && !rs.rows.is_null(row, k.second); });
}

}  // namespace

EditEntry ResultSet::cell_target(std::size_t row, std::size_t col) const {
    if (col >= edit.size()) return std::string("column details are unknown for this query");
    const EditTarget* t = target_of(*this, col);
    if (!t || mongo) return edit[col];
    if (!has_table_row(*this, row, *t)) return std::string("no table row is behind it (the join found no match)");
    return edit[col];
}

std::vector<std::pair<std::size_t, std::size_t>> ResultSet::same_cells(std::size_t row, std::size_t col) const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    const EditTarget* t = target_of(*this, col);
    if (!t || mongo || !has_table_row(*this, row, *t) || row >= rows.size()) return {{row, col}};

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
