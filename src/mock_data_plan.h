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
// `count` rows, one value per plan column, keys clear of each other and of
// the existing ones.
std::expected<std::vector<GeneratedRow>, std::string> generate(const Plan& plan, const Prepared& prepared,
                                                               std::uint64_t count);
// The INSERT statements for the plan's rows.
std::expected<std::vector<std::string>, std::string> build(const Plan& plan, const Prepared& prepared);
// The statements for rows already made.
std::vector<std::string> insert_statements(const Plan& plan, const std::vector<GeneratedRow>& rows);

// The display texts of the values joined by U+001F, the form existing keys
// are compared in.
std::string key_text(std::span<const std::string> parts);

}  // namespace mock_data
