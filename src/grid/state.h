// The grid's state over one result: selection, display order, sort, staged
// edits and view flags. The rows themselves stay in the ResultSet.
#pragma once
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/result.h"
#include "grid/action.h"
#include "grid/find.h"

namespace grid {

// Gives every binding of any grid to a result its own number; 0 is never given.
extern std::atomic<std::uint64_t> NEXT_GENERATION;

enum class SortDirection : std::uint8_t { Ascending, Descending };

struct Sort {
    std::size_t column = 0;  // result column
    SortDirection direction = SortDirection::Ascending;
    bool operator==(const Sort&) const = default;
};

// Work over a large result that would hold the frame: run once, on any
// thread, on copies that share the result's rows; the grid takes the answer
// in a later frame.
struct GridJob {
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    virtual ~GridJob() = default;
    void run();

protected:
    virtual void work() = 0;
};

// A new row order, while the grid keeps showing the old one.
// A row order handed to background work: row position -> result row, in
// half the bytes of the grid's own (no result has 2^32 rows). Without a
// list it is the order the result came in.
struct SharedOrder {
    std::shared_ptr<const std::vector<std::uint32_t>> rows;
    std::size_t count = 0;

    std::size_t size() const { return count; }
    std::size_t operator[](std::size_t i) const { return rows ? (*rows)[i] : i; }
};
SharedOrder share_order(const std::vector<std::size_t>& order);

struct SortJob : GridJob {
    db::ResultSet result;
    std::optional<Sort> sort;
    std::set<std::size_t> added;
    std::vector<std::size_t> order;  // once done; empty when it failed
    SharedOrder shared;              // the same, made here rather than on the window's thread

protected:
    void work() override;
};

enum class CopyFormat : std::uint8_t { Selection, Tsv, Csv };
struct CopyJob;

// Sorts and copies of at least this many rows run in the background.
inline constexpr std::size_t kBackgroundRows = 50'000;
// A search of at least this many cells runs in the background: a cell
// costs up to a few tenths of a microsecond.
inline constexpr std::size_t kBackgroundCells = 20'000;

// (row position, column position)
using Position = std::pair<std::size_t, std::size_t>;

struct InlineEdit {
    std::string text;
    std::size_t row = 0;     // result row
    std::size_t column = 0;  // result column
    bool focus = true;
};

// An edit target, or the reason a cell or a row can't be written.
using Editable = std::variant<std::shared_ptr<const db::EditTarget>, std::string>;

struct GridState {
    std::optional<Position> anchor;
    std::optional<Position> cursor;
    std::optional<std::size_t> focus_row;
    std::vector<std::size_t> row_order;
    // Changes whenever row_order is replaced: the find's fingerprint takes
    // it in place of a million indices.
    std::uint64_t order_version = 0;
    std::vector<std::size_t> visible_columns;
    std::optional<InlineEdit> inline_edit;
    std::optional<std::string> notice;
    // Why Submit is off for now: the JSON view's text is refused, and what
    // is written must be what it shows.
    std::optional<std::string> submit_held;
    std::uint64_t widths_for = 0;
    std::optional<std::vector<float>> widths;
    std::optional<Sort> sort;
    std::uint64_t generation = 0;
    std::map<std::pair<std::size_t, std::size_t>, std::optional<std::string>> edits;
    std::set<std::size_t> added;
    std::set<std::size_t> deleted;
    std::uint64_t version = 0;
    bool dragging = false;
    bool reveal_cursor = false;
    bool saving = false;
    bool transposed = false;
    bool json_view = false;
    bool document_result = false;
    Find find;
    Pattern column_filter;
    // The drawn table: the identity its widths belong to (generation, column
    // order, keys first, transposition), the widths the user sees (result
    // columns, or when transposed the header column then the result rows),
    // and the cell or header whose context menu is open.
    std::uint64_t table_key = 0;
    std::vector<float> table_widths;
    std::optional<Position> menu_cell;
    std::optional<std::size_t> menu_column;
    // The sort being worked out in the background; a newer sort, a resort
    // or a new result drops it, and its answer with it.
    std::shared_ptr<SortJob> sorting;
    // A copy being built in the background, for the clipboard.
    std::shared_ptr<CopyJob> copying;

    // Binding to results and ordering rows.
    void reset(const db::ResultSet* result);
    void refreshed(const db::ResultSet& result);
    void resort(const db::ResultSet& result);
    // A click on a column's header: ascending, descending, then unsorted.
    // A large result's new order comes later (see `sorting`).
    void sort_by(const db::ResultSet& result, std::size_t column);
    // The background jobs for the caller to start on a pool, each once.
    std::vector<std::shared_ptr<GridJob>> jobs_to_start();
    // Takes a finished background sort's order; one never started by then
    // is worked out here. Called at the start of every frame of the grid.
    void take_sorted(const db::ResultSet& result);
    // The row order for background searches, copies and exports, made once
    // for each order_version (by the sort job, for its order) and shared: a
    // click hands them a pointer, not a million indices.
    SharedOrder shared_order() const;
    std::vector<std::size_t> selected_rows() const;
    Editable row_table(const db::ResultSet& result) const;

    // Staged edits.
    void stage(const db::ResultSet& result, std::size_t row, std::size_t column, std::optional<std::string> value);
    Editable cell_editable(const db::ResultSet& result, std::size_t row, std::size_t column) const;
    GridAction start_inline(const db::ResultSet& result, std::size_t row, std::size_t column);
    std::optional<Position> next_editable(const db::ResultSet& result, std::size_t row, std::size_t column,
                                          bool forward) const;
    std::size_t edit_count() const;
    void add_row(db::ResultSet& result);
    void delete_rows(db::ResultSet& result, const std::vector<std::size_t>& rows);
    void revert(db::ResultSet& result);
    bool commit_edits(db::ResultSet& result);
    // The staged value when there is one, else the result's cell.
    std::optional<std::string_view> current_value(const db::ResultSet& result, std::size_t row, std::size_t column) const;

    // The statements that write the staged changes, or why they can't be made.
    std::expected<std::vector<std::string>, std::string> update_statements(const db::ResultSet& result) const;

    // Pasting tab-separated text at the cursor.
    void paste(db::ResultSet& result, std::string_view text, const std::vector<std::size_t>& unique_columns);

    // The selected cells as text; nothing without a selection.
    std::optional<std::string> selection_text(const db::ResultSet& result, const std::vector<std::size_t>& columns) const;
    // Text for the clipboard: the selection, or every row as TSV or CSV. A
    // small one comes at once; a large one is built in the background
    // (`copying`) and comes from take_copied.
    std::optional<std::string> copy_text(const db::ResultSet& result, const std::vector<std::size_t>& columns,
                                         CopyFormat format);
    // A background copy's text once it is built (one never started by then
    // is built here). Called at the start of every frame of the grid.
    std::optional<std::string> take_copied();

private:
    void clear_selection();
    void clear_staged();

    mutable SharedOrder shared_order_;
    mutable std::uint64_t shared_order_version_ = 0;
};

// A copy of every row or of the selection, over a snapshot of the rows,
// columns, selection and staged values.
struct CopyJob : GridJob {
    db::ResultSet result;
    SharedOrder rows;
    std::optional<Position> anchor, cursor;
    std::map<std::pair<std::size_t, std::size_t>, std::optional<std::string>> edits;
    std::vector<std::size_t> columns;
    CopyFormat format = CopyFormat::Selection;
    std::string text;  // once done

protected:
    void work() override;
};

// The matches of a find over a snapshot of the rows, columns and staged
// values.
struct FindJob : GridJob {
    db::ResultSet result;
    SharedOrder rows;
    std::vector<std::size_t> columns;  // the visible columns
    std::map<std::pair<std::size_t, std::size_t>, std::optional<std::string>> edits;
    std::optional<Matcher> matcher;  // this job's own: only its thread uses it
    std::atomic<bool> cancelled{false};
    std::vector<Cell> matches;  // once done
    bool complete = false;      // still false once done: it failed or was cancelled

protected:
    void work() override;
};

// The sort comparison of two cells (nothing = NULL): NULLs last, numbers by
// value, other texts by bytes. A strict weak order over all texts.
std::weak_ordering compare(std::optional<std::string_view> a, std::optional<std::string_view> b);

// Display order of the columns before the column filter.
std::vector<std::size_t> column_order(const db::ResultSet& result, bool alphabetical, bool keys_first);

// Every cell showing the same database value as (row, column), itself included.
std::vector<std::pair<std::size_t, std::size_t>> same_cells(const db::ResultSet& result, std::size_t row,
                                                            std::size_t column);
// The cell's target, or why it can't be written (ignores staged rows).
Editable cell_target(const db::ResultSet& result, std::size_t row, std::size_t column);

}  // namespace grid
