// Rows into a MySQL or MariaDB table through one prepared INSERT whose
// parameters are bound as arrays: MariaDB takes a whole batch in one
// bulk execute, in the binary protocol, with no SQL text to parse.
#pragma once
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/between.h"
#include "db/load_rows.h"
#include "db/mysql.h"

struct st_mysql_stmt;

namespace db::mysql {

// One table's rows on a connection the caller holds, inside the caller's
// transaction: prepared once, then any number of batches put, then
// finished. Each cell is bound as what its literal stores in an INSERT.
class BulkInsert {
public:
    // How a batch reaches the server: as arrays in one bulk execute
    // (MariaDB), or as one INSERT with placeholders for each of its rows
    // (MySQL servers have no bulk execute).
    enum class Execute { Arrays, Rows };

    // The way the connection's server takes best.
    static std::expected<BulkInsert, std::string> prepare(st_mysql* m, std::string_view schema, std::string_view table,
                                                          const std::vector<std::string>& columns);
    static std::expected<BulkInsert, std::string> prepare(st_mysql* m, std::string_view schema, std::string_view table,
                                                          const std::vector<std::string>& columns, Execute how);
    // The rows (literals as in RowLoad) sent in as few executes as their
    // values' types allow.
    std::expected<void, std::string> put(std::span<const std::vector<std::string>> rows);
    // The same for cells as a stream gives them, row after row.
    std::expected<void, std::string> put(std::span<const Cell> cells);
    // Closes the statement; the transaction stays the caller's.
    std::expected<void, std::string> finish();

    BulkInsert(BulkInsert&& o) noexcept;
    BulkInsert& operator=(BulkInsert&&) = delete;
    BulkInsert(const BulkInsert&) = delete;
    ~BulkInsert();

private:
    BulkInsert() = default;
    std::expected<void, std::string> fail() const;
    // The prepared INSERT for that many rows, made anew when it changes.
    std::expected<void, std::string> statement(std::size_t rows);
    // Sends `rows` rows, each read into its values by read_row(row, values).
    template <class ReadRow>
    std::expected<void, std::string> put_rows(std::size_t rows, ReadRow read_row);
    st_mysql* m_ = nullptr;
    st_mysql_stmt* st_ = nullptr;
    std::size_t st_rows_ = 0;  // the rows st_ has placeholders for
    std::string head_;         // INSERT INTO ... VALUES
    std::size_t width_ = 0;
    Execute how_ = Execute::Arrays;
    // The most bytes of values one execute may carry, under the server's
    // max_allowed_packet; and the rows sent so far, by which a server's
    // "at row N" of one execute is told as the load's row.
    std::size_t budget_ = 0, packet_limit_ = 0;
    std::uint64_t sent_ = 0;
    // A failure of the execute just sent, its row counted in the load; a
    // warning from it fails it too.
    std::expected<void, std::string> executed();
};

// Makes the connection answer a server's request for a local file with a
// refusal, whatever file it names: only a load in progress sends its own
// rows, from memory, and never a file.
void guard_local_infile(st_mysql* m);

// The server's "at row N" of an execute told as row `before` + N.
std::string at_load_row(std::string message, std::uint64_t before);
// The row a message names ("at row N"), counted from 1.
std::optional<std::uint64_t> named_row(std::string_view message);

// The statements, then the rows, in one transaction, as db::load_rows
// does for every engine: progress per statement and per kRowsPerStep rows,
// between asked after each, all rolled back on a failure, a stop or a
// caller that stops waiting.
asio::awaitable<std::expected<void, std::string>> load(const MySession& s, gate::Writes before,
                                                       RowLoad rows,
                                                       std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                                       Between between);
// The same with rows pulled from a stream a batch at a time, sent as one
// LOAD DATA LOCAL fed from memory where the server takes it.
asio::awaitable<std::expected<void, std::string>> load(const MySession& s, gate::Writes before,
                                                       RowStream rows,
                                                       std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                                       Between between);

}  // namespace db::mysql
