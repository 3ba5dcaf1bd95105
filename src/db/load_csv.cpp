#include "db/load_csv.h"

#include <duckdb.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "db/duckdb.h"
#include "db/duckdb_with.h"
#include "db/error.h"
#include "db/load_steps.h"
#include "db/stop_on_exit.h"
#include "dialect.h"

namespace db {

namespace {

using namespace db::bulk;

// The white space strutil::trim takes off, as an SQL expression.
constexpr const char* kSpaces = "' ' || chr(9) || chr(10) || chr(13) || chr(11) || chr(12)";

// The value of target column k: the file's text as the import's row check
// reads it. read_csv gives NULL for an unquoted empty value and for the
// values a short record lacks, which the import reads as empty.
std::string value_of(const CsvLoad& load, std::size_t k) {
    const CsvColumn& col = load.values[k];
    std::string v = "c" + std::to_string(col.position);
    // Trimming costs the reader most of its speed: only where it changes a value.
    if (load.trim && col.trim) v = "trim(" + v + ", " + kSpaces + ")";
    v = load.empty_is_null ? "nullif(" + v + ", '')" : "coalesce(" + v + ", '')";
    // Text the engine casts, as the rows sent from here are.
    if (col.boolean)
        v = "CASE WHEN " + v + " IS NULL THEN NULL WHEN lower(" + v +
            ") IN ('1', 't', 'y', 'yes', 'true') THEN 'true' ELSE 'false' END";
    return v;
}

// The name the reader opens: the kept descriptor's, which opens the very
// file that was mapped again, whatever its own name has come to mean.
std::string reader_path(const CsvLoad& load) { return "/proc/self/fd/" + std::to_string(load.fd); }

// DuckDB reads a file on all its threads unless records span lines and
// short ones are filled: then it can't tell where a record starts.
bool parallel_first(const CsvLoad& load) { return !(load.multi_line && load.null_padding); }

std::string insert_sql(const CsvLoad& load, bool parallel) {
    const Dialect d(Dialect::DuckDb);
    std::string names, values, columns;
    for (std::size_t k = 0; k < load.columns.size(); ++k) {
        if (k) names += ", ", values += ", ";
        names += d.quote_ident(load.columns[k]);
        values += value_of(load, k);
    }
    for (std::size_t p = 0; p < load.width; ++p) {
        if (p) columns += ", ";
        columns += "'c" + std::to_string(p) + "': 'VARCHAR'";
    }
    const std::string sep(1, load.separator);
    return "INSERT INTO " + d.qualified(load.schema, load.table) + " (" + names + ") SELECT " + values +
           " FROM read_csv(" + quote_literal(reader_path(load)) +
           ", auto_detect = false, delim = " + quote_literal(sep) +
           ", quote = '\"', escape = '\"', header = " + (load.header ? "true" : "false") + ", columns = {" + columns +
           "}, null_padding = " + (load.null_padding ? "true" : "false") +
           ", allow_quoted_nulls = false, strict_mode = true, compression = 'none', parallel = " +
           (parallel ? "true" : "false") + ")";
}

// Whether the open file still holds the text: its size (it may have grown
// while it was being mapped) and no write since it was mapped.
bool unchanged(const CsvLoad& load) {
    struct stat st {};
    return ::fstat(load.fd, &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_size) == load.text->size() && !(load.changed && load.changed());
}

// While the reader runs: its progress into the counter, and an interrupt
// when the caller stops waiting. DuckDB takes both calls from another
// thread while a statement runs.
class Watch {
public:
    Watch(duckdb_connection c, std::atomic<std::uint64_t>* progress, std::uint64_t steps, const std::atomic<bool>* stop)
        : thread_([this, c, progress, steps, stop, base = progress ? progress->load() : 0] {
              std::unique_lock lock(mutex_);
              while (!cv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) {
                  if (stop && stop->load()) duckdb_interrupt(c);
                  if (!progress) continue;
                  const double pct = duckdb_query_progress(c).percentage;
                  if (pct >= 0)
                      progress->store(base + static_cast<std::uint64_t>(static_cast<double>(steps) *
                                                                        std::min(pct, 100.0) / 100.0));
              }
          }) {}
    ~Watch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// The reader's rows, checked against what the import read.
std::expected<void, std::string> read_rows(duckdb_connection c, const CsvLoad& load, bool parallel, Steps& steps,
                                           const std::atomic<bool>* stop, const std::shared_future<bool>& beside) {
    if (!unchanged(load)) return std::unexpected(std::string("the file changed"));
    const std::uint64_t base = steps.progress ? steps.progress->load() : 0;
    std::expected<std::uint64_t, std::string> n;
    {
        Watch watch(c, steps.progress, load_steps(load.rows), stop);
        n = duckdb::changed_rows(c, insert_sql(load, parallel));
    }
    if (stop && stop->load()) return std::unexpected(std::string(rt::kAbandonedText));
    if (!n) return std::unexpected(n.error());
    if (*n != load.rows) return std::unexpected(std::string("the reader found other records"));
    // The commit waits for the check beside the reader.
    if (beside.valid() && !beside.get()) return std::unexpected(std::string("the check found rows that don't load as read"));
    if (!unchanged(load)) return std::unexpected(std::string("the file changed"));
    if (steps.progress) steps.progress->store(base + load_steps(load.rows));
    return {};
}

std::expected<bool, std::string> load(duckdb_connection c, const std::vector<std::string>& before,
                                      const CsvLoad& file, std::atomic<std::uint64_t>* progress,
                                      const std::atomic<bool>* stop) {
    const std::uint64_t start = progress ? progress->load() : 0;
    // The reader tells its progress only with the progress bar on, which
    // is off for every other statement of the session.
    const bool told = duckdb::exec_text(c, "SET enable_progress_bar_print = false") &&
                      duckdb::exec_text(c, "SET progress_bar_time = 0") &&
                      duckdb::exec_text(c, "SET enable_progress_bar = true");
    Steps steps{progress, nullptr};
    // Once for both attempts below; waited for before this returns.
    std::shared_future<bool> beside;
    if (file.beside) beside = std::async(std::launch::async, file.beside).share();
    auto attempt = [&](bool parallel) {
        return in_transaction([c](const std::string& sql) { return duckdb::exec_text(c, sql); },
                              [&] { return read_rows(c, file, parallel, steps, stop, beside); }, before, steps, stop);
    };
    // The parallel reader may refuse a file whose quoted line breaks it
    // can't place (never reading it otherwise): the file is read again
    // from its start on one thread.
    const bool parallel = parallel_first(file);
    auto r = attempt(parallel);
    if (!r && parallel && !(stop && stop->load()) && (!beside.valid() || beside.get())) {
        if (progress) progress->store(start);
        r = attempt(false);
    }
    if (told)
        for (const char* s :
             {"RESET enable_progress_bar", "RESET progress_bar_time", "RESET enable_progress_bar_print"})
            (void)duckdb::exec_text(c, s);
    if (r) return true;
    if (stop && stop->load()) return std::unexpected(std::string(rt::kAbandonedText));
    if (progress) progress->store(start);
    return false;
}

}  // namespace

bool readable_as_is(const CsvLoad& load) {
    // read_csv takes these characters for a pattern of many files, and a
    // name with a scheme for a remote file.
    const std::string path = reader_path(load);
    if (load.fd < 0 || path.find_first_of("*?[]{}") != std::string::npos || path.find("://") != std::string::npos)
        return false;
    const char s = load.separator;
    if (s == '"' || s == '\n' || s == '\r' || s == '\0' || static_cast<unsigned char>(s) >= 0x80) return false;
    return load.text && load.width > 0 && load.columns.size() == load.values.size() &&
           std::ranges::all_of(load.values, [&](const CsvColumn& v) { return v.position < load.width; });
}

asio::awaitable<std::expected<bool, std::string>> load_csv(SessionHandle session, std::vector<std::string> before,
                                                           CsvLoad file,
                                                           std::shared_ptr<std::atomic<std::uint64_t>> progress) {
    if (!session || !readable_as_is(file)) co_return false;
    auto* d = std::get_if<Session::DuckDb>(&session->engine);
    if (!d || !d->s) co_return false;
    auto writes = gate::admit_writes(*session, std::move(before));
    if (!writes) co_return std::unexpected(std::move(writes.error()));
    StopOnExit stop;
    auto job = [writes = std::move(*writes), file = std::move(file), progress, flag = stop.flag](duckdb_connection c) {
        return load(c, writes.statements(), file, progress.get(), flag.get());
    };
    co_return co_await duckdb::with(*d->s, std::move(job));
}

}  // namespace db
