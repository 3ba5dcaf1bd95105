// A delimited file loaded by the engine's own reader (DuckDB's read_csv)
// instead of rows sent from here, where the file is one the reader reads
// exactly as the import did: the engine reads it on all its threads.
#pragma once
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/session.h"

namespace db {

// One target column: the file column it takes, whether the value is one of
// the words for true and false ("1", "t", "y", "yes", "true" and their
// opposites, any case) rather than text the engine casts, and whether some
// value of it has white space to trim (with the load's trim on).
struct CsvColumn {
    std::size_t position = 0;
    bool boolean = false;
    bool trim = true;
};

struct CsvLoad {
    // The text the rows were checked in: the file itself, mapped.
    std::shared_ptr<const std::string_view> text;
    // The open file the text maps, kept open by `text`. The reader reads it
    // by this descriptor, not by its name: the very file that was checked,
    // whatever the name has come to mean since (renamed over, a folder or
    // link on the way replaced).
    int fd = -1;
    // Whether the file was written since it was mapped.
    std::function<bool()> changed;
    char separator = ',';
    bool header = true;
    std::size_t width = 0;     // the values of a full record
    bool multi_line = false;   // a record may span lines
    bool trim = true;          // ASCII white space off both ends
    bool empty_is_null = true;
    bool null_padding = false; // short records are filled (missing values empty)
    std::uint64_t rows = 0;    // the file's records, every one loaded
    std::string schema, table;
    std::vector<std::string> columns;  // unquoted target names
    std::vector<CsvColumn> values;     // one per column
    // Run on a thread of its own while the reader reads (the import's row
    // check): the load commits only when it answers true as well.
    std::function<bool()> beside;
};

// Whether the file can be handed to the engine's reader at all: an open
// file under a name the reader won't take for a pattern, and options it
// can say.
bool readable_as_is(const CsvLoad& load);

// The statements, then the file's rows, in one transaction. True when it
// committed; false when the engine has no such reader, or its reader failed
// or read the file differently (other records, a changed file): rolled back
// then, and the rows are for the caller to send. An error only when the
// gate refused the write or the caller stopped waiting. progress counts the statements and then the
// load's steps (db::load_steps of its rows) as the reader gets on.
asio::awaitable<std::expected<bool, std::string>> load_csv(SessionHandle session, std::vector<std::string> before,
                                                           CsvLoad load,
                                                           std::shared_ptr<std::atomic<std::uint64_t>> progress);

}  // namespace db
