// The copy job: creates the copy, fills it a page at a time in one
// transaction per page, adds indexes and keys after the rows, and removes
// the copy again when anything fails once it exists.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "copy_table.h"
#include "copy_table_text.h"
#include "db/load_rows.h"
#include "db/mongo.h"
#include "db/run.h"
#include "db/tool_session.h"
#include "rt/asio.h"
#include "strutil.h"

namespace copy_table {

using namespace strutil;

namespace {

CopyResult not_made(std::string message) { return std::unexpected(CopyFailure{failure::NotMade{std::move(message)}}); }

asio::awaitable<std::expected<void, std::string>> in_transaction(const db::SessionHandle& session,
                                                                 std::vector<std::string> statements,
                                                                 db::Between between = {}) {
    co_return co_await db::run_in_transaction_progress(session, std::move(statements), nullptr, std::move(between));
}

// The first cell of a one-row result, trimmed; nothing for NULL or no row.
std::optional<std::string> first_cell(const db::QueryOutcome& out) {
    if (!out.result || out.result->row_count() == 0 || out.result->columns.empty()) return std::nullopt;
    auto cell = out.result->cell(0, 0);
    if (!cell) return std::nullopt;
    return std::string(trim(*cell));
}

// A count written as a decimal number, fraction dropped, below zero as 0.
std::optional<std::uint64_t> count_of(std::string_view t) {
    std::uint64_t n = 0;
    if (auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n); ec == std::errc() && p == t.data() + t.size())
        return n;
    double d = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size() || !std::isfinite(d)) return std::nullopt;
    if (d <= 0) return 0;
    return static_cast<std::uint64_t>(d);
}

db::mongo::MongoSession* mongo_of(const db::SessionHandle& s) {
    auto* m = s ? std::get_if<db::Session::Mongo>(&s->engine) : nullptr;
    return m && m->s ? m->s.get() : nullptr;
}

}  // namespace

void Progress::stage(std::string_view text) {
    std::string copy(text);
    std::lock_guard lk(m_);
    stage_.swap(copy);
}

std::string Progress::stage() const {
    std::lock_guard lk(m_);
    return stage_;
}

const std::string& message(const CopyFailure& f) {
    return std::visit([](const auto& v) -> const std::string& { return v.message; }, f);
}

std::optional<std::uint64_t> affected_rows(const db::QueryOutcome& outcome) {
    for (const auto& m : outcome.messages) {
        if (!m.ends_with(" affected")) continue;
        const auto row = m.rfind(" row");
        if (row == std::string::npos) continue;
        std::size_t start = row;
        while (start > 0 && m[start - 1] >= '0' && m[start - 1] <= '9') --start;
        std::uint64_t n = 0;
        auto [p, ec] = std::from_chars(m.data() + start, m.data() + row, n);
        if (start < row && ec == std::errc() && p == m.data() + row) return n;
    }
    return std::nullopt;
}

asio::awaitable<CopyPlan> match_references(db::SessionHandle target, CopyPlan plan) {
    const std::string self(trim(plan.target_table));
    for (const auto& key : plan.foreign_keys_specs()) {
        if (!key.ref_table) continue;
        const auto& [ref_schema, ref_table] = *key.ref_table;
        if (ref_table == self) continue;
        auto groups = co_await db::list_objects(target, ref_schema, false);
        if (!groups) continue;
        const db::DbObject* found = nullptr;
        for (bool exact : {true, false}) {
            for (const auto& g : *groups)
                for (const auto& o : g.objects)
                    if (!found && (exact ? o.name == ref_table : iequals_ascii(o.name, ref_table))) found = &o;
            if (found) break;
        }
        if (!found) continue;
        auto details = co_await db::relation_details(target, ref_schema, *found);
        if (!details) continue;
        for (std::size_t i = 0; i < std::min(key.columns.size(), key.ref_columns.size()); ++i) {
            auto ref = std::ranges::find_if(details->columns, [&](const db::ColumnInfo& c) {
                return iequals_ascii(c.name, key.ref_columns[i]);
            });
            auto col = std::ranges::find(plan.columns, key.columns[i], &CopyColumn::target_name);
            if (ref != details->columns.end() && col != plan.columns.end())
                col->target_type = strip_identity(ref->data_type);
        }
    }
    co_return plan;
}

asio::awaitable<std::optional<std::string>> oracle_blobs_fit(db::SessionHandle source, const CopyPlan& plan) {
    if (!plan.copy_rows || plan.same_place) co_return std::nullopt;
    auto check = plan.oracle_blob_check();
    if (!check) co_return std::nullopt;
    auto r = co_await db::run_query(source, *check, 1);
    if (!r) co_return r.error().message;
    const std::string cell = first_cell(*r).value_or("");
    if (cell == "0") co_return std::nullopt;
    co_return fill("{} row(s) hold BLOB values longer than 2000 bytes, which can't be read from Oracle whole yet. "
                   "Copy the structure only, or copy within Oracle.",
                   cell);
}

asio::awaitable<void> count_rows(db::SessionHandle session, const CopyPlan& plan, Progress& progress) {
    if (auto* m = mongo_of(session)) {
        auto n = co_await db::mongo::count_documents(*m, plan.source_schema, plan.source_table);
        if (n) progress.rows_total = static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0));
        co_return;
    }
    const std::string source = mock_data::qualified(plan.source_dialect, plan.source_schema, plan.source_table);
    auto r = co_await db::run_query(session, fill("SELECT COUNT(*) FROM {}", source), 1);
    if (!r) co_return;
    if (auto cell = first_cell(*r))
        if (auto n = count_of(*cell)) progress.rows_total = *n;
}

namespace {

// One page on its way to the target: the source's rows as the cells the
// bulk path takes (viewing the rows' text, which stays put when the page
// moves), or as literals.
struct PageOut {
    Page rows;
    std::vector<db::Cell> cells;
    std::deque<std::string> held;  // the values the cells view that the rows don't hold
    std::vector<std::vector<std::string>> literals;
    bool as_cells = false;

    std::size_t size() const { return as_cells ? rows.size() : literals.size(); }
};

using ReadPage = std::expected<std::optional<PageOut>, std::string>;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string hex_of(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// SQLite hands out text whose bytes aren't UTF-8 with U+FFFD in their
// place. A value read with one is looked up by its bytes (in its own row
// where a single integer key names the row): when no row holds exactly
// them, the source held other bytes, and the row is refused rather than
// copied changed.
asio::awaitable<std::expected<void, std::string>> sqlite_text_unchanged(const db::SessionHandle& source,
                                                                        const CopyPlan& plan, const LiteralRules& rules,
                                                                        const Page& rows) {
    const std::string table = mock_data::qualified(plan.source_dialect, plan.source_schema, plan.source_table);
    const Paging paging = plan.paging();
    const std::vector<std::string> keys = plan.details.primary_key_columns();
    const bool by_key = paging.mode == 1 && keys.size() == 1 && paging.key < rows.width();
    for (std::size_t c = 0; c < rows.width() && c < rules.columns.size(); ++c) {
        if (rules.columns[c].source_class == Class::Binary) continue;
        std::vector<std::string> checked;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const auto cell = rows.cell(r, c);
            if (!cell || !cell->contains(kReplacement)) continue;
            std::string where = fill("CAST({} AS BLOB) = X'{}'",
                                     mock_data::ident(plan.source_dialect, rules.columns[c].source_name), hex_of(*cell));
            if (by_key) {
                const auto key = rows.cell(r, paging.key);
                if (key && plain_number(*key))
                    where += fill(" AND {} = {}", mock_data::ident(plan.source_dialect, keys[0]), *key);
            } else if (std::ranges::find(checked, *cell) != checked.end()) {
                continue;
            }
            checked.emplace_back(*cell);
            auto n = co_await db::run_query(source, fill("SELECT count(*) FROM {} WHERE {}", table, where), 1);
            if (!n) co_return std::unexpected(fill("Reading {}: {}", table, n.error().message));
            if (first_cell(*n) != "0") continue;
            co_return std::unexpected(fill("{}: \u201c{}\u201d holds bytes that aren't UTF-8 text, read as U+FFFD; "
                                           "correct the value in the source, or copy the column as binary",
                                           rules.columns[c].source_name, clip40(*cell)));
        }
    }
    co_return std::expected<void, std::string>{};
}

// The next page of the source; nothing once the source is exhausted, and
// the first row that can't be written ends it.
asio::awaitable<ReadPage> read_page(Reader& reader, db::SessionHandle source, const CopyPlan& plan,
                                    const LiteralRules& rules, bool cells, const Progress& progress) {
    auto page = co_await reader.next(source, plan, progress);
    if (!page) co_return std::unexpected(std::move(page.error()));
    if (!*page) co_return ReadPage{std::nullopt};
    PageOut out{.rows = std::move(**page)};
    const Page& rows = out.rows;
    if (plan.source_dialect == Dialect::Sqlite)
        if (auto same = co_await sqlite_text_unchanged(source, plan, rules, rows); !same)
            co_return std::unexpected(std::move(same.error()));
    out.as_cells = cells && rules.cells_fit(rows.width());
    if (out.as_cells) {
        out.cells.reserve(rows.size() * rows.width());
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (auto r = rules.cells(rows, i, out.cells, out.held); !r) co_return std::unexpected(std::move(r.error()));
    } else {
        out.literals.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto lits = rules.row(rows, i);
            if (!lits) co_return std::unexpected(std::move(lits.error()));
            out.literals.push_back(std::move(*lits));
        }
        out.rows.clear();
    }
    co_return ReadPage{std::move(out)};
}

// The page's cells handed out a batch of rows at a time; the page outlives
// the stream.
db::RowSource cell_source(const PageOut& page) {
    const std::size_t width = page.rows.width();
    return [&page, width, at = std::size_t{0}](std::vector<db::Cell>& cells) mutable -> std::expected<std::size_t, std::string> {
        const std::size_t n = std::min<std::size_t>(db::kRowsPerStep, page.rows.size() - at);
        const auto from = page.cells.begin() + static_cast<std::ptrdiff_t>(at * width);
        cells.assign(from, from + static_cast<std::ptrdiff_t>(n * width));
        at += n;
        return n;
    };
}

// One page's rows in one transaction: through the engine's bulk path, or
// as INSERT statements.
asio::awaitable<std::expected<void, std::string>> write_page(db::SessionHandle target, const CopyPlan& plan,
                                                             const Steps& steps, bool bulk, const std::string& table,
                                                             const std::vector<std::string>& columns, PageOut page,
                                                             db::Between between, db::Commit commit) {
    if (page.as_cells) {
        db::RowStream rows{plan.target_schema, plan.target_trimmed(), columns, cell_source(page)};
        co_return co_await db::load_held(target, {}, std::move(rows), nullptr, std::move(between), commit);
    }
    if (bulk) {
        db::RowLoad load{plan.target_schema, plan.target_trimmed(), columns, std::move(page.literals)};
        co_return co_await db::load_rows(target, {}, std::move(load), nullptr, std::move(between), commit);
    }
    auto statements = mock_data::insert_batches(plan.target_dialect, table, columns, std::move(page.literals));
    if (steps.identity_insert) {
        statements.insert(statements.begin(), steps.identity_insert->first);
        statements.push_back(steps.identity_insert->second);
    }
    co_return co_await in_transaction(target, std::move(statements), std::move(between));
}

}  // namespace

asio::awaitable<std::expected<std::uint64_t, std::string>> copy_rows(db::SessionHandle source, db::SessionHandle target,
                                                                     const CopyPlan& plan, const Steps& steps,
                                                                     Progress& progress) {
    co_await count_rows(plan.same_place ? target : source, plan, progress);
    progress.stage("Copying rows");
    if (plan.same_place) {
        std::uint64_t copied = progress.rows_total;
        if (steps.identity_insert) {
            std::vector<std::string> list{steps.identity_insert->first, plan.insert_select(),
                                          steps.identity_insert->second};
            auto r = co_await in_transaction(target, std::move(list));
            if (!r) co_return std::unexpected(std::move(r.error()));
        } else {
            // One statement commits alone, and its outcome says how many
            // rows it inserted: the count before it may have failed or aged.
            auto r = co_await db::run_query(target, plan.insert_select(), 1);
            if (!r) co_return std::unexpected(std::move(r.error().message));
            copied = affected_rows(*r).value_or(copied);
        }
        progress.rows_done = copied;
        co_return copied;
    }
    const std::vector<std::string> columns = plan.insert_columns();
    const std::string table = plan.table_sql();
    const LiteralRules rules = plan.literal_rules();
    // The engine's bulk path, where no identity statements wrap the rows:
    // it takes the page's cells themselves where they stand for the same
    // values as their literals.
    const bool bulk_path = db::has_bulk_path(plan.target_dialect) && !steps.identity_insert;
    Reader reader(plan);
    // With a session of its own the source reads the next page, and its
    // rows become cells or literals, while the target writes this one.
    const bool read_ahead = source != target;
    // DuckDB spends about as long committing a page as taking its rows, so
    // the pages go in on two connections of their own that take turns: one
    // takes the next page's rows while the other commits this page. Each
    // page is still one transaction, committed in order, and a page whose
    // predecessor failed is never committed (closing its connection rolls
    // it back).
    std::array<db::SessionHandle, 2> beside;
    if (read_ahead && bulk_path) {
        for (auto& one : beside) {
            auto made = co_await db::load_beside(target);
            if (!made || !*made) break;
            one = std::move(*made);
        }
        if (!beside[1]) beside = {};
    }
    db::SessionHandle open;  // the page written beside, not yet committed
    std::uint64_t open_read = 0;  // rows read up to the end of that page
    std::size_t turn = 0;
    auto page = co_await read_page(reader, source, plan, rules, bulk_path, progress);
    for (;;) {
        if (!page) co_return std::unexpected(std::move(page.error()));
        if (!*page) break;
        PageOut rows = std::move(**page);
        const std::uint64_t read = reader.rows_read;
        if (rows.size() == 0) {
            page = co_await read_page(reader, source, plan, rules, bulk_path, progress);
            continue;
        }
        // Between two batches of the page the counter moves and a stop is
        // heard: a source read in one page would otherwise ignore it.
        const bool bulk = rows.as_cells || (bulk_path && db::loadable(rows.literals));
        const std::uint64_t in_page = rows.size(), before = read - in_page;
        const std::uint64_t per = bulk                                      ? db::kRowsPerStep
                                  : plan.target_dialect == Dialect::Odbc ? 1
                                                                          : mock_data::kBatchRows;
        const std::uint64_t lead = steps.identity_insert ? 1 : 0;
        const bool later = beside[0] && bulk;
        // A page committed later counts once its commit is in: meanwhile
        // its batches only hear the stop.
        db::Between between = [&progress, in_page, before, per, lead, later](std::uint64_t done) {
            const std::uint64_t batches = done > lead ? done - lead : 0;
            if (!later) progress.rows_done = before + std::min(batches * per, in_page);
            if (progress.moved) progress.moved();
            return !progress.stop.load();
        };
        const db::SessionHandle on = later ? beside[turn++ % 2] : target;
        if (open && !later) {
            auto commit = db::end_load(std::move(open), true);
            open.reset();
            if (auto c = co_await std::move(commit); !c) co_return std::unexpected(std::move(c.error()));
            progress.rows_done = open_read;
        }
        auto write = write_page(on, plan, steps, bulk, table, columns, std::move(rows), std::move(between),
                                later ? db::Commit::Later : db::Commit::Now);
        std::expected<void, std::string> r;
        if (open) {
            // Named first: g++ 12 destroys some temporaries of a co_await
            // expression twice.
            auto commit = db::end_load(std::move(open), true);
            open.reset();
            auto write_and_read = rt::both(std::move(write), read_page(reader, source, plan, rules, bulk_path, progress));
            auto [committed, rest] = co_await rt::both(std::move(commit), std::move(write_and_read));
            if (!committed) co_return std::unexpected(std::move(committed.error()));
            progress.rows_done = open_read;
            r = std::move(rest.first);
            page = std::move(rest.second);
        } else if (read_ahead) {
            auto [written, next] = co_await rt::both(std::move(write), read_page(reader, source, plan, rules, bulk_path, progress));
            r = std::move(written);
            page = std::move(next);
        } else {
            r = co_await std::move(write);
            if (r) page = co_await read_page(reader, source, plan, rules, bulk_path, progress);
        }
        if (!r) {
            // A page rolled back by a stop says so, not how.
            std::string why = std::move(r.error());
            if (progress.stop) why = std::string(kStopped);
            co_return std::unexpected(std::move(why));
        }
        if (later) {
            open = on;
            open_read = read;
        } else {
            progress.rows_done = read;
        }
    }
    if (open) {
        auto commit = db::end_load(std::move(open), true);
        if (auto c = co_await std::move(commit); !c) co_return std::unexpected(std::move(c.error()));
        progress.rows_done = open_read;
    }
    co_return reader.rows_read;
}

asio::awaitable<CopyResult> run(db::SessionHandle source, db::SessionHandle target, CopyPlan plan,
                                std::shared_ptr<Progress> progress) {
    if (!progress) progress = std::make_shared<Progress>();
    if (plan.target_dialect == Dialect::Mongo) {
        if (!mongo_of(target)) co_return not_made("That isn't a MongoDB connection");
        co_return co_await run_mongo(std::move(source), std::move(target), std::move(plan), std::move(progress));
    }
    if (plan.target_dialect != Dialect::Sqlite && plan.copy_foreign_keys && !plan.same_place)
        plan = co_await match_references(target, std::move(plan));
    auto steps = plan.steps();
    if (!steps) co_return not_made(std::move(steps.error()));
    if (auto blobs = co_await oracle_blobs_fit(source, plan)) co_return not_made(std::move(*blobs));
    progress->stage("Creating the table");
    if (steps->create.empty()) co_return not_made("Nothing to create");
    std::vector<std::string> first{steps->create.front()};
    if (auto r = co_await in_transaction(target, std::move(first)); !r) co_return not_made(std::move(r.error()));

    // From here on the copy exists: a failure removes it again.
    std::optional<std::string> failed;
    std::uint64_t rows = 0;
    if (steps->create.size() > 1) {
        std::vector<std::string> rest(steps->create.begin() + 1, steps->create.end());
        if (auto r = co_await in_transaction(target, std::move(rest)); !r) failed = std::move(r.error());
    }
    if (!failed && plan.copy_rows) {
        auto r = co_await copy_rows(source, target, plan, *steps, *progress);
        if (r) rows = *r;
        else failed = std::move(r.error());
    }
    if (!failed && !steps->after.empty()) {
        progress->stage("Adding indexes and keys");
        if (auto r = co_await in_transaction(target, steps->after); !r) failed = std::move(r.error());
    }
    if (!failed) co_return rows;

    progress->stage("Removing the unfinished copy");
    std::vector<std::string> drop{steps->drop};
    auto dropped = co_await in_transaction(target, std::move(drop));
    if (dropped) co_return not_made(std::move(*failed));
    co_return std::unexpected(CopyFailure{failure::LeftBehind{
        fill("{}\n\nThe copy couldn't be removed again ({}), so it may hold some of the rows.", *failed, dropped.error())}});
}

asio::awaitable<CopyResult> run_pooled(db::Pool pool, config::ConnectionConfig source, std::string source_db,
                                       config::ConnectionConfig target, std::string target_db, CopyPlan plan,
                                       std::shared_ptr<Progress> progress, bool one_session, std::string scope) {
    auto from = co_await pool.get(std::move(source), std::move(source_db), scope);
    if (!from) co_return not_made(std::move(from.error().message));
    db::SessionHandle to = *from;
    if (!one_session) {
        auto got = co_await pool.get(std::move(target), std::move(target_db), scope);
        if (!got) co_return not_made(std::move(got.error().message));
        to = std::move(*got);
    }
    db::SessionHandle source_session = *from;
    auto r = co_await run(std::move(*from), to, std::move(plan), std::move(progress));
    if (!r) {
        // As the console after a failed run: a session the server ended
        // is not handed to the next copy.
        co_await db::forget_if_lost(pool, source_session);
        if (to != source_session) co_await db::forget_if_lost(pool, to);
    }
    co_return r;
}

// ---- Into a collection ----

asio::awaitable<CopyResult> run_mongo(db::SessionHandle source, db::SessionHandle target, CopyPlan plan,
                                      std::shared_ptr<Progress> progress) {
    if (!progress) progress = std::make_shared<Progress>();
    db::mongo::MongoSession* to = mongo_of(target);
    if (!to) co_return not_made("That isn't a MongoDB connection");
    if (auto p = plan.problem()) co_return not_made(std::move(*p));
    if (auto blobs = co_await oracle_blobs_fit(source, plan)) co_return not_made(std::move(*blobs));
    progress->stage("Creating the collection");
    const std::string database = plan.target_schema;
    const std::string collection(trim(plan.target_table));
    // Current servers answer "create" on an existing collection without an
    // error, and a failure below drops what this run made: a collection that
    // is already there stops the copy, as an existing table does.
    auto before = co_await db::mongo::collection_info(*to, database, collection);
    if (!before) co_return not_made(std::move(before.error().message));
    if (before->has_value()) co_return not_made("A collection of that name is already there");
    if (auto made = co_await db::mongo::create_collection(*to, database, collection); !made)
        co_return not_made(std::move(made.error().message));

    // From here on the collection exists: a failure drops it again.
    auto body = [&]() -> asio::awaitable<std::expected<std::uint64_t, std::string>> {
        Reader reader(plan);
        if (db::mongo::MongoSession* from = mongo_of(source)) {
            if (plan.copy_rows) {
                co_await count_rows(source, plan, *progress);
                progress->stage("Copying documents");
                for (;;) {
                    auto page = co_await reader.next_documents(source, plan, *progress);
                    if (!page) co_return std::unexpected(std::move(page.error()));
                    if (!*page) break;
                    auto in = co_await db::mongo::insert_documents(*to, database, collection, std::move(**page));
                    if (!in) co_return std::unexpected(std::move(in.error()));
                    progress->rows_done = reader.rows_read;
                }
            }
            if (plan.copy_indexes) {
                progress->stage("Adding indexes");
                auto listed = co_await db::mongo::indexes(*from, plan.source_schema, plan.source_table);
                if (!listed) co_return std::unexpected(std::move(listed.error().message));
                for (auto& ix : db::mongo::copy_indexes(std::move(*listed)))
                    if (auto r = co_await db::mongo::create_index_like(*to, database, collection, std::move(ix)); !r)
                        co_return std::unexpected(std::move(r.error().message));
            }
            co_return reader.rows_read;
        }
        if (plan.copy_rows) {
            co_await count_rows(source, plan, *progress);
            progress->stage("Copying rows");
            for (;;) {
                auto page = co_await reader.next(source, plan, *progress);
                if (!page) co_return std::unexpected(std::move(page.error()));
                if (!*page) break;
                std::vector<mql::bson::Doc> docs;
                docs.reserve((*page)->size());
                for (std::size_t i = 0; i < (*page)->size(); ++i) {
                    auto d = plan.row_document((*page)->row_copy(i));
                    if (!d) co_return std::unexpected(std::move(d.error()));
                    docs.push_back(std::move(*d));
                }
                auto in = co_await db::mongo::insert_documents(*to, database, collection, std::move(docs));
                if (!in) co_return std::unexpected(std::move(in.error()));
                progress->rows_done = reader.rows_read;
            }
        }
        progress->stage("Adding indexes");
        for (auto& ix : plan.mongo_indexes())
            if (auto r = co_await db::mongo::create_index(*to, database, collection, ix.name, ix.fields, ix.unique); !r)
                co_return std::unexpected(std::move(r.error().message));
        co_return reader.rows_read;
    };
    auto done = co_await body();
    if (done) co_return *done;

    progress->stage("Removing the unfinished copy");
    auto dropped = co_await db::mongo::drop_collection(*to, database, collection);
    if (dropped) co_return not_made(std::move(done.error()));
    co_return std::unexpected(CopyFailure{failure::LeftBehind{
        fill("{}\n\nThe collection couldn't be removed again ({}), so it may hold some of the documents.", done.error(),
             dropped.error().message)}});
}

}  // namespace copy_table
