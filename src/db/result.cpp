#include "db/result.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace db {

void Rows::set_width(std::size_t w) {
    assert(empty());
    width_ = w;
}

std::optional<std::string_view> Rows::cell(std::size_t row, std::size_t col) const {
    std::size_t i = row * width_ + col;
    std::uint32_t e = ends_[i];
    if (e & kNull) return std::nullopt;
    std::uint32_t b = col == 0 ? 0 : (ends_[i - 1] & ~kNull);
    return std::string_view(text_).substr(row_start_[row] + b, e - b);
}

void Rows::set_cell(std::size_t row, std::size_t col, std::optional<std::string_view> v) {
    auto cells = row_copy(row);
    cells[col] = v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
    std::uint64_t start = text_.size();
    std::size_t base = row * width_;
    for (std::size_t c = 0; c < width_; ++c) {
        if (cells[c]) text_.append(*cells[c]);
        std::uint64_t rel = text_.size() - start;
        if (rel >= kNull) throw std::length_error("row too large");
        ends_[base + c] = static_cast<std::uint32_t>(rel) | (cells[c] ? 0 : kNull);
    }
    row_start_[row] = start;
    rewritten_ = true;
}

void Rows::begin_row() {
    row_start_.push_back(text_.size());
}

void Rows::end_cell(bool null) {
    std::uint64_t rel = text_.size() - row_start_.back();
    if (rel >= kNull) throw std::length_error("row too large");
    ends_.push_back(static_cast<std::uint32_t>(rel) | (null ? kNull : 0));
}

void Rows::add_cell(std::string_view text) {
    text_.append(text);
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
    if (!rewritten_) text_.resize(row_start_[rows]);
    row_start_.resize(rows);
    ends_.resize(rows * width_);
}

void Rows::reserve(std::size_t rows, std::size_t text_bytes) {
    row_start_.reserve(rows);
    ends_.reserve(rows * width_);
    text_.reserve(text_bytes);
}

void Rows::shrink_to_fit() {
    text_.shrink_to_fit();
    row_start_.shrink_to_fit();
    ends_.shrink_to_fit();
}

void Rows::clear() {
    text_.clear();
    row_start_.clear();
    ends_.clear();
    rewritten_ = false;
}

std::size_t Rows::bytes_used() const {
    return text_.capacity() + row_start_.capacity() * sizeof(std::uint64_t) +
           ends_.capacity() * sizeof(std::uint32_t);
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
