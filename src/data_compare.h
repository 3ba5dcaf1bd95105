// Comparing the rows of two tables: the plan (shared columns, key), the SELECT
// of each page, the run that reads both sides page by page through pooled
// sessions, the streaming matcher with its canonical cell forms, and what is
// made of the outcome: the sync script and the differences file.
#pragma once
#include <asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config.h"
#include "db/catalog.h"
#include "db/cell_page.h"
#include "db/pool.h"
#include "dialect.h"
#include "mock_data.h"

namespace rt {
class Runtime;
}

namespace data_compare {

using mock_data::Class;

inline constexpr std::uint64_t kPageRows = 5000;
inline constexpr std::size_t kMaxDiffs = 100000;
inline constexpr std::string_view kLeftScope = "compare-left";
inline constexpr std::string_view kRightScope = "compare-right";

// One row as read: a text per plan column, absent = NULL.
using Row = std::vector<std::optional<std::string>>;

struct Source {
    std::string schema;
    std::string table;  // unqualified
    Dialect dialect;
    bool operator==(const Source&) const = default;
};

// One column both tables have, paired by name.
struct Column {
    std::string left_name, right_name;
    std::string left_type, right_type;
    bool left_identity = false, right_identity = false;
    bool operator==(const Column&) const = default;
};

struct Plan {
    Source left, right;
    std::vector<Column> columns;   // key columns first (the window builds it so)
    std::vector<std::size_t> key;  // positions in columns; never empty

    const Source& source(int side) const { return side == 0 ? left : right; }
    // A single integer key: pages by key range instead of offset.
    bool key_ranges(int side) const;
    // The SELECT of one page of a side; ODBC reads the whole table at once.
    std::string page_sql(int side, std::optional<std::string_view> after, std::uint64_t offset) const;
};

// ---- preparing a plan ----

struct Shared {
    std::vector<Column> columns;  // left table order
    std::vector<std::string> left_only, right_only;
};
// Pairs by name ignoring ASCII case; the left spelling and order win.
Shared shared_columns(const std::vector<db::ColumnInfo>& left, const std::vector<db::ColumnInfo>& right);
// Positions in `columns` of the left primary key, else the right one; empty when neither fits.
std::vector<std::size_t> default_key(const std::vector<Column>& columns, const db::RelationDetails& left,
                                     const db::RelationDetails& right);

// ---- canonical forms ----

std::string normalize_number(std::string_view text);
std::string normalize_datetime(std::string_view text);
// Compact JSON with object keys in byte order and numbers canonical; nullopt
// when the text is not JSON.
std::optional<std::string> sorted_json(std::string_view text);

// ---- matching ----

enum class Kind : std::uint8_t { Changed, OnlyLeft, OnlyRight };

struct DiffRow {
    std::vector<std::size_t> changed;  // ascending; Changed rows only
    std::optional<Row> left, right;
    Kind kind = Kind::Changed;
    bool operator==(const DiffRow&) const = default;
};

struct Outcome {
    std::vector<DiffRow> rows;  // by key, at most kMaxDiffs
    std::uint64_t same = 0, changed = 0, only_left = 0, only_right = 0;
    bool truncated = false;
    // Rows whose key an earlier row of the same side already had, per side:
    // such keys don't name one row, so no script may be written from them.
    std::array<std::uint64_t, 2> repeated{0, 0};
};

class Matcher {
public:
    explicit Matcher(const Plan& plan);
    // One page of a side (0 left, 1 right), in any interleaving.
    void add(int side, std::vector<Row> rows);
    // The same for cells viewed in the page's own storage: rows that pair
    // and agree are never copied.
    void add(int side, db::CellPage page);
    Outcome finish() &&;

    std::optional<std::string> norm(std::size_t column, const std::optional<std::string>& value) const;
    std::strong_ordering cmp_keys(const Row& a, const Row& b) const;
    std::vector<std::size_t> pair(const Row& left, const Row& right) const;
    const std::vector<Class>& classes() const { return classes_; }

private:
    // The canonical key cells with their hash, worked out once per row.
    struct Key {
        std::vector<std::optional<std::string>> cells;
        std::size_t hash = 0;
        bool operator==(const Key& o) const { return hash == o.hash && cells == o.cells; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return k.hash; }
    };
    // First in, first out; most keys hold one row.
    struct Queue {
        std::vector<Row> rows;
        std::size_t head = 0;
    };
    // Both sides ordered by the server on one integer key: rows are paired
    // by walking the two sides together, with no map and no key text. A
    // row stays a view into its page until it turns out to differ.
    using Cells = std::span<const db::CellPage::Cell>;
    struct Ordered {
        __int128 key = 0;
        Cells row;
    };
    struct Lane {
        std::vector<Ordered> rows;  // read, not yet paired or given up
        std::size_t head = 0;
        std::optional<__int128> last;
        // The pages the rows view, each with the count of rows walked past
        // once its last row is: it is let go then.
        std::deque<std::pair<db::CellPage, std::uint64_t>> pages;
        std::uint64_t added = 0, passed = 0;
    };
    std::string norm_text(std::size_t column, std::string_view value) const;
    // Over the cap only the counts grow: nothing is kept.
    bool full();
    void keep(DiffRow d);
    void add_hashed(int side, std::vector<Row>& rows, std::size_t from);
    void place(int side, Key key, Row row);
    void walk();
    // A row the walk can't place (no integer key, out of order): everything
    // held goes back to the map as if it had been matched that way all along.
    void leave_ordered();
    Key key_of(const Row& row) const;

    std::vector<Class> classes_;
    bool ordered_ = false;
    std::array<Lane, 2> lanes_;
    std::array<std::vector<Row>, 2> alone_;  // rows the walk found no partner for, in order read
    std::vector<std::size_t> key_;
    Outcome out_;
    std::array<std::unordered_map<Key, Queue, KeyHash>, 2> pending_;
    // The last key read on each side: pages come in key order, so a repeat
    // follows its first row; what is read in no order (ODBC) repeats a key
    // that is still waiting for its partner.
    std::array<std::optional<Key>, 2> last_;
};

// ---- the run ----

using Result = std::expected<std::shared_ptr<const Outcome>, std::string>;

// Shared between the run and the window. The window reads the counters
// without a lock and the outcome under the mutex; the application sets stop.
struct Job {
    std::array<std::atomic<std::uint64_t>, 2> rows_read{0, 0};
    std::atomic<bool> stop{false};

    bool running() const;
    // The stored result; nothing while running.
    std::optional<Result> outcome() const;
    void set_outcome(Result r);

private:
    mutable std::mutex mutex_;
    std::optional<Result> outcome_;
};

// The reading position of one side.
struct Reader {
    std::optional<std::string> after;  // key-range paging: last key read
    std::uint64_t read = 0;
    int side = 0;
    bool done = false;

    // Reads the next page on the session; its rows, or the failure text.
    asio::awaitable<std::expected<db::CellPage, std::string>> next(const Plan& plan, db::SessionHandle session);
};

// Opens a session per side ("compare-left", "compare-right"), reads both
// tables page by page, a left page then a right one while the pages before
// them are matched, and releases both scopes on every path, stop, failure
// and cancellation included.
asio::awaitable<Result> run(db::Pool pool, config::ConnectionConfig left, std::string left_database,
                            config::ConnectionConfig right, std::string right_database, Plan plan,
                            std::shared_ptr<Job> job);

// Spawns run on the runtime and stores its result in the job; a task that
// ends without one (an exception, cancelled at shutdown) stores
// failure_text of the runtime's reason (the reason itself without it). Then
// calls done (a repaint request) from a runtime thread.
void start(rt::Runtime& runtime, db::Pool pool, config::ConnectionConfig left, std::string left_database,
           config::ConnectionConfig right, std::string right_database, Plan plan, std::shared_ptr<Job> job,
           std::function<void()> done, std::function<std::string(std::string_view)> failure_text = {});

// ---- what is made of an outcome ----

// INSERT, UPDATE and DELETE statements that make the target (the right table
// when to_right) match the other; the refusal text when none can be written.
std::expected<std::string, std::string> sync_script(const Plan& plan, const Outcome& outcome, bool to_right);

// "<left>-vs-<right>-differences.csv".
std::string csv_name(const Plan& plan);
// The differences file's text: a header, one line per difference, CRLF.
std::string csv_text(const Plan& plan, const Outcome& outcome);
// Writes the file on the blocking pool; "Saved <path>" or "⚠ Couldn't save <path>: <why>".
asio::awaitable<std::string> save_csv(Plan plan, std::shared_ptr<const Outcome> outcome, std::filesystem::path path);

}  // namespace data_compare

namespace csv {
// Quoted (inner quotes doubled) only when it holds a comma, quote, CR or LF.
std::string field(std::string_view text);
}  // namespace csv
