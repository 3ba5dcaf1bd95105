// The engine-independent result model: what running a script yields.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dialect.h"

namespace mql::cells {
struct MongoMeta;
}

namespace db {

enum class ValueKind : std::uint8_t { Text = 0, Integer = 1, Float = 2, Boolean = 3, DateTime = 4, Other = 5 };

// Where one result column can be written back to.
struct EditTarget {
    std::string table;   // qualified and quoted for the dialect
    std::string column;  // quoted column name
    std::vector<std::pair<std::string, std::size_t>> key;  // quoted key column, result-column index
};

// Per column: a shared target, or the reason the column can't be edited.
using EditEntry = std::variant<std::shared_ptr<const EditTarget>, std::string>;

// The table column behind a result column as the engine's own result
// metadata names it (MySQL); empty texts for a computed column.
struct ColumnOrigin {
    std::string database;
    std::string table;
    std::string column;
    bool operator==(const ColumnOrigin&) const = default;
};

// Rows of optional text cells, stored compactly: the text in chunks, per
// row a 64-bit start (chunk and offset), per cell a 32-bit end offset
// relative to the row start whose top bit marks NULL. A result of millions
// of short cells then costs little more than its text. Nothing stored is
// moved as the rows grow (a row never spans two text chunks; new chunks are
// sized from the first rows; the offsets are kept in blocks), so a fetch
// peaks near the size it ends at.
//
// A copy shares the stored rows and costs nothing; the first change to
// either side of a copy gives it its own rows (copy on write). A background
// job can so read a copy while the window goes on with the original. Copies
// are made on the thread that owns the source.
class Rows {
public:
    Rows() = default;
    explicit Rows(std::size_t width) : width_(width) {}
    Rows(const Rows& o);
    Rows& operator=(const Rows& o);
    Rows(Rows&& o) noexcept;
    Rows& operator=(Rows&& o) noexcept;
    ~Rows() = default;

    std::size_t size() const { return store_ ? store_->row_start.size() : 0; }
    bool empty() const { return size() == 0; }
    std::size_t width() const { return width_; }
    void set_width(std::size_t w);  // only while empty

    std::optional<std::string_view> cell(std::size_t row, std::size_t col) const;
    bool is_null(std::size_t row, std::size_t col) const { return store_->ends[row * width_ + col] & kNull; }

    // Building a row: begin_row, then exactly width() add_cell/add_null calls.
    void begin_row();
    void add_cell(std::string_view text);
    void add_null();
    void add(std::optional<std::string_view> v) { v ? add_cell(*v) : add_null(); }
    // Appends a row whose bytes are built in place: after begin_row, write
    // into arena() and finish each cell with end_cell. begin_row may move to
    // a new chunk, so take arena() again after each begin_row.
    std::string& arena() { return own().text.back(); }
    void end_cell(bool null = false);

    void push_row(std::span<const std::optional<std::string>> cells);
    void push_row(std::initializer_list<std::optional<std::string_view>> cells);

    // Replaces one cell by rewriting its row at the arena's end (rare: the
    // old bytes stay behind).
    void set_cell(std::size_t row, std::size_t col, std::optional<std::string_view> v);
    void truncate(std::size_t rows);
    // Room for the text of the first rows (the offsets grow in blocks).
    void reserve(std::size_t rows, std::size_t text_bytes);
    // Gives back the slack of growth once a result is complete; copies at
    // most the last chunk of text.
    void shrink_to_fit();
    void clear();
    std::size_t bytes_used() const;
    // Whether this and `o` read the same stored rows (a copy not yet changed).
    bool shares_with(const Rows& o) const { return store_ && store_ == o.store_; }

    std::vector<std::optional<std::string>> row_copy(std::size_t row) const;

    // Calls f(row, column, bytes, null) for every cell in row order, walking
    // the offsets alone (the grid's width measuring looks at millions of
    // lengths and at few texts), from row `from` on; stops when f returns false.
    template <class F>
    void for_each_length(F&& f, std::size_t from = 0) const {
        std::size_t row = from, col = 0;
        std::uint32_t begin = 0;
        if (from >= size()) return;
        const auto& ends = store_->ends;
        for (auto it = ends.begin() + static_cast<std::ptrdiff_t>(from * width_); it != ends.end(); ++it) {
            std::uint32_t e = *it;
            std::uint32_t end = e & ~kNull;
            if (!f(row, col, static_cast<std::size_t>(end - begin), (e & kNull) != 0)) return;
            begin = end;
            if (++col == width_) {
                col = 0;
                begin = 0;
                ++row;
            }
        }
    }

private:
    static constexpr std::uint32_t kNull = 0x8000'0000u;
    static constexpr int kChunkShift = 40;  // row start: chunk index above, offset below
    static constexpr std::uint64_t kOffsetMask = (std::uint64_t(1) << kChunkShift) - 1;
    // The heavy part, shared between copies.
    struct Store {
        std::vector<std::string> text;
        std::deque<std::uint64_t> row_start;
        std::deque<std::uint32_t> ends;
    };
    // The store, made this object's alone first. A plain flag keeps the
    // fetch's loops free of atomic reads; the count is looked at only once
    // a copy was made.
    Store& own() {
        if (!store_ || shared_) [[unlikely]]
            unshare();
        return *store_;
    }
    void unshare();
    // Opens room for a row of about `expect` bytes; returns its start.
    std::uint64_t open_row(std::size_t expect);
    const std::string& chunk_of(std::size_t row) const { return store_->text[store_->row_start[row] >> kChunkShift]; }
    std::size_t offset_of(std::size_t row) const { return store_->row_start[row] & kOffsetMask; }

    std::size_t width_ = 0;
    std::shared_ptr<Store> store_;  // none until the first row
    mutable bool shared_ = false;   // a copy was made: look at the count before writing
    std::size_t chunk_bytes_ = 0;   // 0 while the first chunk still grows
    std::size_t text_bytes_ = 0;    // text in all chunks but the last
    std::size_t open_at_ = 0;       // offset of the row being built, in the last chunk
    bool rewritten_ = false;        // row starts no longer ascend: never shrink the arena
};

// The three longest values of each column, from the rows in their fetched
// order: a value enters when fewer than three are kept or it is longer than
// the shortest kept; a column is done once its shortest kept value passes 400
// characters. The grid's widths read this, measured with the fetch, so no
// frame scans a whole result.
struct Longest {
    struct Value {
        std::size_t chars = 0;  // a NULL counts as 6, the characters of "<null>"
        std::size_t row = 0;
    };
    struct Column {
        std::array<Value, 3> top{};  // longest first
        std::uint8_t count = 0;
        bool done = false;
    };
    std::size_t rows = 0;  // rows looked at
    std::vector<Column> columns;
};

// Goes on from where `into` stopped (from the start when it does not fit the
// rows), through the rows added since.
void measure_longest(const Rows& rows, Longest& into);

struct ResultSet {
    std::vector<std::string> columns;
    std::vector<ValueKind> kinds;
    std::vector<std::optional<std::uint32_t>> key_positions;  // empty, or one per column
    std::vector<EditEntry> edit;                              // empty, or one per column
    std::vector<ColumnOrigin> origins;                        // empty, or one per column
    Rows rows;
    std::shared_ptr<const mql::cells::MongoMeta> mongo;
    bool more = false;
    Dialect dialect;
    Longest longest;  // empty until measured

    std::size_t row_count() const { return rows.size(); }
    std::optional<std::string_view> cell(std::size_t r, std::size_t c) const { return rows.cell(r, c); }

    // The column's target for this row, or the reason the cell can't be
    // edited (also when the row has no table row behind it).
    EditEntry cell_target(std::size_t row, std::size_t col) const;
    // Every cell showing the same table value as this one, itself included,
    // in row and then column order: one edit changes them all.
    std::vector<std::pair<std::size_t, std::size_t>> same_cells(std::size_t row, std::size_t col) const;
};

struct QueryOutcome {
    std::vector<std::string> messages;
    std::vector<std::string> notices;
    std::optional<ResultSet> result;
    std::chrono::nanoseconds elapsed{0};
};

}  // namespace db
