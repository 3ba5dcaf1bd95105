// Mock data generation for one table: the plan made from the table's
// relation details, the values loaded from the database before generating
// (referenced rows, existing keys, current maxima), the rows themselves with
// key collisions retried, and the INSERT statements. Only `prepare` touches
// the database; the rest is pure and safe to call every frame.
#pragma once
#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/catalog.h"
#include "db/session.h"
#include "dialect.h"
#include "mock_data.h"

namespace mock_data {

// Rows limits of the loading queries.
inline constexpr std::size_t kKeyLookupRows = 100;
inline constexpr std::size_t kReferencedRows = 10000;
inline constexpr std::size_t kExistingKeys = 1000000;
// Attempts beyond the first for one row whose keys collide.
inline constexpr int kRetries = 50;

struct Plan {
    std::string schema;
    std::string table;
    std::vector<ColumnPlan> columns;
    std::vector<db::FkTarget> fks;
    std::vector<std::vector<std::size_t>> unique_sets;
    std::uint64_t rows = 100;
    std::uint64_t seed = 1;
    Dialect dialect;

    // The plan proposed for a table: generators suggested per column,
    // database-filled columns left to the database, foreign keys taken
    // from the referenced rows, CHECK rules applied. Never fails.
    static Plan make(Dialect dialect, std::string schema, std::string table, const db::RelationDetails& details);
    // As make, with the day (since 1970) and seed given instead of read
    // from the clock.
    static Plan make_at(Dialect dialect, std::string schema, std::string table, const db::RelationDetails& details,
                        std::int64_t today, std::uint64_t seed);

    // The first reason the plan can't run ("column: message"), if any.
    std::optional<std::string> problem(std::span<const FkValues> fk_values) const;
    // Why `count` rows can't have different values in a single-column key
    // ("column: why; add at most n rows"), if its generator makes fewer.
    std::optional<std::string> keys_problem(std::uint64_t count) const;
    // Indexes of the columns the INSERT names (generator not Default).
    std::vector<std::size_t> filled() const;
    // Integer columns the database doesn't fill: their maxima are loaded.
    std::vector<std::string> int_columns() const;
};

// Nanoseconds since 1970 by the system clock, 1 before that: a new seed.
std::uint64_t clock_seed();
// Whole days since 1970 by the system clock, 0 before that.
std::int64_t clock_today();

// Loads what generating needs to know of the data already there. The first
// failing query's message is the error; nothing partial comes back.
asio::awaitable<std::expected<Prepared, std::string>> prepare(db::SessionHandle session, Plan plan);

using GeneratedRow = std::vector<Value>;

// A set of key texts, compact: the texts back to back in one buffer, found
// through an open-addressed table of 8-byte slots (offset and a few bits of
// the hash), instead of a node, a string and a bucket per key. A slot whose
// bits match is checked against the text itself, so membership is exact
// whatever the hash.
class KeySet {
public:
    using Hash = std::uint64_t (*)(std::string_view);
    explicit KeySet(Hash hash = nullptr);
    bool contains(std::string_view key) const;
    // False, adding nothing, when the key is there already.
    bool insert(std::string_view key);
    std::size_t size() const { return count_; }

private:
    std::string_view text_at(std::uint64_t slot) const;
    // The slot holding the key, or the empty one where it would go.
    std::size_t find(std::string_view key, std::uint64_t hash) const;
    void grow();

    Hash hash_;
    std::vector<std::uint64_t> slots_;  // 0: empty
    std::string texts_;                 // each key: 4-byte length, then its bytes
    std::size_t count_ = 0;
};

// The rows of `generate`, made a batch at a time: memory holds one batch
// and the keys that must stay apart. Only keys that could meet each other
// are kept: a key set with a Sequence column keeps nothing (its numbers
// already differ from row to row and start above the column's maximum),
// and one of a single column whose values differ from row to row by
// construction is checked against the keys already there only. Reads the
// plan and prepared data it was given, which must outlive it.
class Generator {
public:
    // Plan::problem's text when the plan can't run.
    static std::expected<Generator, std::string> start(const Plan& plan, const Prepared& prepared,
                                                       std::uint64_t count);
    static std::expected<Generator, std::string> start(Plan&&, const Prepared&, std::uint64_t) = delete;
    static std::expected<Generator, std::string> start(const Plan&, Prepared&&, std::uint64_t) = delete;
    // Up to n of the rows still to make; none once all are made.
    std::expected<std::vector<GeneratedRow>, std::string> next(std::uint64_t n);
    bool done() const { return made_ == count_; }

private:
    Generator(const Plan& plan, const Prepared& prepared, std::uint64_t count);

    const Plan* plan_;
    const Prepared* prepared_;
    std::uint64_t count_ = 0, made_ = 0, serial_ = 0;
    Random random_;
    // Per unique set: what its keys are checked against.
    enum class Check : std::uint8_t { None, Existing, All };
    std::vector<Check> checks_;
    std::vector<KeySet> used_;  // the keys made, for sets checked against All
    std::vector<const Row*> picked_;
    std::vector<std::string> keys_;
};

// `count` rows, one value per plan column, keys clear of each other and of
// the existing ones.
std::expected<std::vector<GeneratedRow>, std::string> generate(const Plan& plan, const Prepared& prepared,
                                                               std::uint64_t count);
// One batch's SQL literals: per row, the values of the columns the INSERT
// names, in that order.
std::vector<std::vector<std::string>> literal_rows(const Plan& plan, std::span<const GeneratedRow> rows);
// The INSERT statements for the plan's rows.
std::expected<std::vector<std::string>, std::string> build(const Plan& plan, const Prepared& prepared);
// The statements for rows already made.
std::vector<std::string> insert_statements(const Plan& plan, const std::vector<GeneratedRow>& rows);

// The display texts of the values joined by U+001F, the form existing keys
// are compared in.
std::string key_text(std::span<const std::string> parts);

}  // namespace mock_data
