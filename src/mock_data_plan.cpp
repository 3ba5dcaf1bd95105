// The generation plan, the loading queries and row generation.
#include "mock_data_plan.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "db/run.h"
#include "strutil.h"

namespace mock_data {

namespace {

// Separates the parts of a composite key, so ("a", "bc") and ("ab", "c") give different texts.
// Both key_text and Generator::next use it; if the two differed, generated composite keys would
// never match those read from the table.
constexpr char kUnitSeparator = '\x1f';

bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads a trimmed decimal integer with an optional plus sign, which from_chars doesn't take by
// itself. The whole text has to be consumed, so "12a", "1.5", an empty field and a number beyond
// 64 bits all give nullopt.
std::optional<std::int64_t> whole(std::string_view s) {
    s = strutil::trim(s);
    if (s.starts_with('+')) s.remove_prefix(1);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}


std::string quoted(std::string_view s) { return "\u201c" + std::string(s) + "\u201d"; }

// The message for one column, if its settings can't make values.
std::optional<std::string> column_problem(const ColumnPlan& c, std::span<const FkValues> fk_values) {
    // Checks both ends with the same reader and reports the first that fails. Equal ends pass, so
    // 5 to 5 is a range of one value, while 5 to 3 is backwards.
    auto range = [&](auto read, std::string_view not_read) -> std::optional<std::string> {
        auto from = read(c.from);
        if (!from) return quoted(strutil::trim(c.from)) + std::string(not_read);
        auto to = read(c.to);
        if (!to) return quoted(strutil::trim(c.to)) + std::string(not_read);
        if (*from > *to) return "the range is backwards";
        return std::nullopt;
    };
    switch (c.gen) {
    case Gen::Null:
        if (!c.nullable) return "can't be empty";
        return std::nullopt;
    case Gen::Integer: return range(whole, " isn't a whole number");
    case Gen::Decimal: return range(finite_number, " isn't a number");
    case Gen::Date:
    case Gen::Timestamp:
        return range([](std::string_view s) { return parse_date(strutil::trim(s)); }, " isn't a date (YYYY-MM-DD)");
    case Gen::Words:
    case Gen::Title: {
        auto from = whole(c.from);
        if (!from) return quoted(strutil::trim(c.from)) + " isn't a whole number";
        auto to = whole(c.to);
        if (!to) return quoted(strutil::trim(c.to)) + " isn't a whole number";
        // Zero words is refused, and equal ends are a fixed count: 3 to 3 passes, 0 to 3 doesn't.
        if (*from < 1 || *to < *from) return "give a word count like 1 to 5";
        return std::nullopt;
    }
    case Gen::OneOf:
        if (list_values(c.values).empty()) return "enter values separated by commas";
        return std::nullopt;
    case Gen::Reference:
        // An empty referenced table only blocks a column that must have a value; a nullable one
        // passes. The first half of c.fk indexes fk_values, which prepare fills in the order of
        // plan.fks.
        if (c.fk && c.fk->first < fk_values.size() && fk_values[c.fk->first].rows.empty() && !c.nullable)
            return "the referenced table has no rows yet; fill it first";
        return std::nullopt;
    default: return std::nullopt;
    }
}

// The number in the last run of ASCII digits, if it fits 64 bits.
std::optional<std::uint64_t> last_number(std::string_view text) {
    // Trims from the end to the last digit, then walks back over the run: "INV7-0042-b" gives 42,
    // not 7. Text without digits gives nullopt.
    std::size_t end = text.size();
    while (end > 0 && !digit(text[end - 1])) --end;
    if (end == 0) return std::nullopt;
    std::size_t start = end;
    while (start > 0 && digit(text[start - 1])) --start;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data() + start, text.data() + end, v);
    if (ec != std::errc()) return std::nullopt;
    return v;
}

// A maximum's text truncated toward zero, saturating at the ends.
std::optional<std::int64_t> truncated(std::string_view text) {
    // Examples: "12.9" gives 12, "-3.7" gives -3 and "1e3" gives 1000. The first two are cut at
    // the point and read as integers; only the exponent form needs the double further down.
    text = strutil::trim(text);
    if (!reads_as_finite(text)) return std::nullopt;
    constexpr auto lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
    // Plain integers exactly, so large keys don't pass through a double.
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.find_first_of("eE") == std::string_view::npos) {
        std::string_view int_part = digits.substr(0, digits.find('.'));
        // Nothing before the point, as in ".5" or "-.5", truncates to zero. from_chars would
        // report these as invalid.
        if (int_part.empty() || int_part == "-") return 0;
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(int_part.data(), int_part.data() + int_part.size(), v);
        // from_chars leaves v untouched on overflow, so the sign of the text decides which end to
        // return.
        if (ec == std::errc::result_out_of_range) return int_part.starts_with('-') ? lo : hi;
        if (ec == std::errc() && p == int_part.data() + int_part.size()) return v;
    }
    double d = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if (ec != std::errc() || !std::isfinite(d)) return std::nullopt;
    d = std::trunc(d);
    // The upper limit isn't exact as a double: it rounds up to 2^63, one past the largest value.
    // Comparing with >= keeps 2^63 itself out of the cast below, where it would be undefined
    // behaviour.
    if (d <= static_cast<double>(lo)) return lo;
    if (d >= static_cast<double>(hi)) return hi;
    return static_cast<std::int64_t>(d);
}

std::string joined(std::span<const std::string> parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : "") + parts[i];
    return out;
}

// SELECT DISTINCT of the columns, none of them NULL.
std::string distinct_query(Dialect d, std::string_view table, std::span<const std::string> columns) {
    // The table arrives already qualified, while the column names are quoted here. At least one
    // column is needed, or the WHERE would have no condition; prepare skips the query when it has
    // none.
    std::vector<std::string> names, tests;
    for (const auto& c : columns) {
        names.push_back(ident(d, c));
        tests.push_back(ident(d, c) + " IS NOT NULL");
    }
    return "SELECT DISTINCT " + joined(names, ", ") + " FROM " + std::string(table) + " WHERE " +
           joined(tests, " AND ");
}

}  // namespace

// Nanoseconds since 1970, whatever the clock's own tick is, or 1 if the clock stands before 1970.
// Seconds and remainder are converted apart and then added up.
std::uint64_t clock_seed() {
    auto ns = std::chrono::system_clock::now().time_since_epoch();
    if (ns.count() < 0) return 1;
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(ns);
    auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(ns - secs);
    return static_cast<std::uint64_t>(secs.count()) * 1000000000ULL + static_cast<std::uint64_t>(rest.count());
}

// Whole days since 1970-01-01 in UTC, not local time, so near midnight it can differ from the
// user's date. A clock before 1970 counts as day 0.
std::int64_t clock_today() {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return secs.count() < 0 ? 0 : secs.count() / 86400;
}

// The text form of a key as prepare stores it. Generator::next builds the same form in place, so a
// change here has to be made there too.
std::string key_text(std::span<const std::string> parts) { return joined(parts, std::string_view(&kUnitSeparator, 1)); }

// Reads the clock for the date and the seed. make_at takes both as arguments, so equal inputs can
// be planned again with the same seed.
Plan Plan::make(Dialect dialect, std::string schema, std::string table, const db::RelationDetails& details) {
    return make_at(dialect, std::move(schema), std::move(table), details, clock_today(), clock_seed());
}

// Works in a fixed order: the keys first, because the columns look up their foreign key and
// uniqueness in them, then the columns, and last the CHECK clauses, which narrow columns that
// already have a suggested generator.
Plan Plan::make_at(Dialect dialect, std::string schema, std::string table, const db::RelationDetails& details,
                   std::int64_t today, std::uint64_t seed) {
    Plan plan;
    plan.schema = std::move(schema);
    plan.table = std::move(table);
    plan.dialect = dialect;
    plan.seed = seed;

    // Filled in step with plan.fks, so one index f serves both lists and later
    // Prepared::fk_values. The pointers refer into details and are used only within this call.
    std::vector<const db::KeyInfo*> foreign;
    for (const auto& k : details.keys)
        if (k.kind == db::KeyKind::Foreign && k.target) {
            foreign.push_back(&k);
            plan.fks.push_back(*k.target);
        }
    bool single_pk = false;
    for (const auto& k : details.keys) {
        if (k.kind == db::KeyKind::Foreign) continue;
        if (k.kind == db::KeyKind::Primary && k.columns.size() == 1) single_pk = true;
        std::vector<std::size_t> set;
        for (const auto& name : k.columns) {
            // Sets hold column positions, not names; they stay valid because plan.columns is
            // filled in the order of details.columns. A name that isn't among the columns is left
            // out.
            auto it = std::ranges::find(details.columns, name, &db::ColumnInfo::name);
            if (it != details.columns.end()) set.push_back(static_cast<std::size_t>(it - details.columns.begin()));
        }
        if (!set.empty()) plan.unique_sets.push_back(std::move(set));
    }

    for (std::size_t i = 0; i < details.columns.size(); ++i) {
        const auto& info = details.columns[i];
        ColumnPlan c;
        // The first foreign key that contains the column wins. The pair is the key's index and the
        // column's place within that key, so the parts of a composite key can be taken from one
        // referenced row.
        for (std::size_t f = 0; f < foreign.size() && !c.fk; ++f) {
            const auto& cols = foreign[f]->columns;
            if (auto it = std::ranges::find(cols, info.name); it != cols.end())
                c.fk = std::pair{f, static_cast<std::size_t>(it - cols.begin())};
        }
        c.max_len = max_len(info.data_type);
        c.name = info.name;
        c.type = info.data_type;
        c.nullable = !(info.not_null || info.primary_key);
        // Only a set of one column makes it unique by itself. In a key over (a, b), a may repeat
        // as long as b differs.
        c.unique = std::ranges::any_of(plan.unique_sets, [&](const auto& s) { return s.size() == 1 && s[0] == i; });
        const std::string def = strutil::ascii_lower(info.default_.value_or(""));
        // Recognises columns the database numbers itself by their default text. SQLite needs its
        // own case: a sole primary key declared INTEGER is an alias of the rowid and gets a number
        // without any default.
        c.auto_ = info.generated || def.find("nextval") != std::string::npos ||
                  def.find("identity") != std::string::npos || def.find("autoincrement") != std::string::npos ||
                  (dialect == Dialect::Sqlite && info.primary_key && single_pk &&
                   strutil::iequals_ascii(info.data_type, "integer"));
        c.class_ = class_of(info.data_type);
        // Only a starting value. The suggestion comes after the name, type, length and key fields
        // are set, since it is handed the column to work from.
        c.gen = Gen::Null;
        suggest(c, plan.table, today);
        plan.columns.push_back(std::move(c));
    }

    // The same clause can reach a column both through its rules and through the mention search
    // below, so repeats are dropped.
    auto add_check = [](ColumnPlan& c, const std::string& clause) {
        if (std::ranges::find(c.checks, clause) == c.checks.end()) c.checks.push_back(clause);
    };
    for (const auto& [name, clause] : details.checks) {
        for (const auto& [column, rule] : check_rules(clause)) {
            auto it = std::ranges::find_if(plan.columns,
                                           [&](const ColumnPlan& c) { return strutil::iequals_ascii(c.name, column); });
            if (it == plan.columns.end()) continue;
            // A column the database fills or that belongs to a foreign key keeps its settings; the
            // clause is still recorded for it.
            if (!it->auto_ && !it->fk) it->narrow(rule);
            add_check(*it, clause);
        }
        // Catches clauses that gave no rule for a column but still name it, such as a comparison
        // of two columns, so that they are listed with it as well.
        for (auto& c : plan.columns)
            if (mentions(clause, c.name)) add_check(c, clause);
    }
    return plan;
}

// Columns left to the database are absent from the INSERT altogether. literal_rows and
// insert_statements both go through this list, which keeps values and column names in the same
// order.
std::vector<std::size_t> Plan::filled() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].gen != Gen::Default) out.push_back(i);
    return out;
}

std::vector<std::string> Plan::int_columns() const {
    std::vector<std::string> out;
    for (const auto& c : columns)
        if (c.class_ == Class::Integer && !c.auto_) out.push_back(c.name);
    return out;
}

// Returns the first problem in column order, with the column's name in front, or nullopt if all
// settings can be used.
std::optional<std::string> Plan::problem(std::span<const FkValues> fk_values) const {
    if (filled().empty()) return "Choose values for at least one column";
    for (const auto& c : columns)
        if (auto p = column_problem(c, fk_values)) return c.name + ": " + *p;
    return std::nullopt;
}

// Refuses early when one column can't give enough different values: a capacity of 10 passes for 10
// rows and fails for 11. Composite keys aren't counted here; they run into the retry limit in
// Generator::next instead.
std::optional<std::string> Plan::keys_problem(std::uint64_t count) const {
    for (const auto& set : unique_sets) {
        if (set.size() != 1 || set[0] >= columns.size()) continue;
        const ColumnPlan& c = columns[set[0]];
        // NULLs never collide, and the database fills its own.
        if (c.gen == Gen::Default || c.gen == Gen::Null || (c.nullable && c.null_share != 0)) continue;
        if (auto cap = capacity(c); cap && cap->values < count)
            return c.name + ": " + cap->why + "; add at most " + group_digits(cap->values) + " rows";
    }
    return std::nullopt;
}

// Loads the referenced rows, then the existing keys, then the integer maxima, one query after
// another; the first error ends it. The plan is taken by value so that it lives in the coroutine's
// frame across each co_await.
asio::awaitable<std::expected<Prepared, std::string>> prepare(db::SessionHandle session, Plan plan) {
    const Dialect d = plan.dialect;
    Prepared out;
    for (const auto& target : plan.fks) {
        std::vector<std::string> columns = target.columns;
        if (columns.empty() && d == Dialect::Sqlite) {
            auto r = co_await db::run_query(session,
                                            "SELECT name FROM pragma_table_info(" + d.string_literal(target.table) +
                                                ", " + d.string_literal(target.schema) + ") WHERE pk > 0 ORDER BY pk",
                                            kKeyLookupRows);
            if (!r) co_return std::unexpected(r.error().message);
            if (r->result)
                for (std::size_t i = 0; i < r->result->row_count(); ++i)
                    if (auto cell = r->result->cell(i, 0)) columns.emplace_back(*cell);
        }
        // Added to the output even when it stays empty, because fk_values is indexed by the
        // position in plan.fks.
        FkValues entry;
        if (!columns.empty()) {
            auto r = co_await db::run_query(session, distinct_query(d, qualified(d, target.schema, target.table), columns),
                                            kReferencedRows);
            if (!r) co_return std::unexpected(r.error().message);
            if (r->result) {
                entry.kinds = r->result->kinds;
                const std::size_t width = r->result->columns.size();
                for (std::size_t i = 0; i < r->result->row_count(); ++i) {
                    Row row;
                    for (std::size_t c = 0; c < width; ++c) {
                        auto cell = r->result->cell(i, c);
                        row.push_back(cell ? std::optional<std::string>(*cell) : std::nullopt);
                    }
                    entry.rows.push_back(std::move(row));
                }
            }
        }
        out.fk_values.push_back(std::move(entry));
    }

    const std::string own = qualified(d, plan.schema, plan.table);
    for (const auto& set : plan.unique_sets) {
        std::set<std::string> keys;
        // When the database fills every column of the set there are no generated values to
        // compare, so the query is skipped. The empty set is still pushed to keep existing in line
        // with unique_sets.
        if (!std::ranges::all_of(set, [&](std::size_t i) { return plan.columns[i].auto_; })) {
            std::vector<std::string> columns;
            for (std::size_t i : set) columns.push_back(plan.columns[i].name);
            auto r = co_await db::run_query(session, distinct_query(d, own, columns), kExistingKeys);
            if (!r) co_return std::unexpected(r.error().message);
            if (r->result) {
                const std::size_t width = r->result->columns.size();
                // Reused from row to row; each complete row overwrites every part before the key
                // is built.
                std::vector<std::string> parts(width);
                for (std::size_t i = 0; i < r->result->row_count(); ++i) {
                    bool null = false;
                    for (std::size_t c = 0; c < width && !null; ++c) {
                        auto cell = r->result->cell(i, c);
                        if (!cell) null = true;
                        else parts[c].assign(*cell);
                    }
                    if (!null) keys.insert(key_text(parts));
                }
            }
        }
        out.existing.push_back(std::move(keys));
    }

    const auto ints = plan.int_columns();
    // One query gets all maxima, in the order of ints, so column c of the result belongs to
    // ints[c]. MAX over no values is NULL, which leaves that column without an entry in maxima.
    if (!ints.empty()) {
        std::vector<std::string> maxes;
        for (const auto& name : ints) maxes.push_back("MAX(" + ident(d, name) + ")");
        auto r = co_await db::run_query(session, "SELECT " + joined(maxes, ", ") + " FROM " + own, 1);
        if (!r) co_return std::unexpected(r.error().message);
        if (r->result && r->result->row_count() > 0)
            for (std::size_t c = 0; c < ints.size() && c < r->result->columns.size(); ++c)
                if (auto cell = r->result->cell(0, c))
                    if (auto v = truncated(*cell)) out.maxima[ints[c]] = *v;
    }
    co_return out;
}

namespace {

// A set holding a Sequence column can't collide: the column's numbers differ
// from row to row and start above the maximum already there (a table
// without one has no key to meet either). A NULL part makes no key at all.
bool can_collide(const Plan& plan, const Prepared& prepared, std::size_t set) {
    // With no keys in the table, or none loaded for this set, a Sequence column is enough by
    // itself. Otherwise its maximum must be known: prepare only loads maxima for integer columns,
    // so a Sequence in a column of another class is still checked.
    const bool none_there = set >= prepared.existing.size() || prepared.existing[set].empty();
    for (std::size_t i : plan.unique_sets[set]) {
        const ColumnPlan& col = plan.columns[i];
        if (col.gen == Gen::Sequence && (none_there || prepared.maxima.contains(col.name))) return false;
    }
    return true;
}

}  // namespace

// A null hash stands for default_hash, chosen at each use.
KeySet::KeySet(Hash hash) : hash_(hash) {}

namespace {

// A slot packs two things: the low 24 bits hold a tag from the hash, the 40 bits above hold the
// text's offset plus one. The plus one keeps a used slot from being 0, which marks an empty one.
constexpr unsigned kTagBits = 24;
constexpr std::uint64_t kTagMask = (std::uint64_t{1} << kTagBits) - 1;

std::uint64_t default_hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

// Takes a used slot only; 0 would give a wrapped offset. The view points into texts_, so it may
// dangle after the next insert.
std::string_view KeySet::text_at(std::uint64_t slot) const {
    const std::size_t at = static_cast<std::size_t>((slot >> kTagBits) - 1);
    std::uint32_t n = 0;
    // Each record is a four-byte length and then the key's bytes, so lengths can start at any
    // address. Copying avoids an unaligned read.
    std::memcpy(&n, texts_.data() + at, sizeof n);
    return std::string_view(texts_).substr(at + sizeof n, n);
}

// Returns the slot that holds the key, or the empty one where it would go. It needs a table that
// isn't empty and has a free slot, or the probe would never end; insert sees to both by growing
// first.
std::size_t KeySet::find(std::string_view key, std::uint64_t hash) const {
    // Works as a modulo only because the slot count is a power of two: grow starts at 64 and
    // doubles.
    const std::size_t mask = slots_.size() - 1;
    // The slot's bits come from the top of the hash, the position from the
    // bottom, so keys sharing a position rarely share bits too.
    const std::uint64_t tag = hash >> (64 - kTagBits);
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = slots_[i];
        // The tag is compared first, so the text is mostly read only for a real match. The full
        // comparison is still needed, since different keys can share a tag.
        if (slot == 0 || ((slot & kTagMask) == tag && text_at(slot) == key)) return i;
    }
}

// Doubles the table and places each slot again. Slot values stay as they are because texts_
// doesn't move its records; only positions change. The hash is computed anew, as a slot keeps just
// 24 bits of it.
void KeySet::grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
    const Hash h = hash_ ? hash_ : default_hash;
    const std::size_t mask = slots_.size() - 1;
    for (std::uint64_t slot : old) {
        if (slot == 0) continue;
        std::size_t i = static_cast<std::size_t>(h(text_at(slot))) & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

bool KeySet::contains(std::string_view key) const {
    // Before the first insert there are no slots at all, and find would index into an empty
    // vector.
    if (count_ == 0) return false;
    return slots_[find(key, (hash_ ? hash_ : default_hash)(key))] != 0;
}

// Adds the key and returns true, or returns false if it is already there. With 64 slots, 48 keys
// fit (48 * 4 = 192 = 64 * 3) and the next insert grows the table to 128.
bool KeySet::insert(std::string_view key) {
    // At most three quarters full, so probes stay short.
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const std::uint64_t hash = (hash_ ? hash_ : default_hash)(key);
    const std::size_t i = find(key, hash);
    if (slots_[i] != 0) return false;
    const auto n = static_cast<std::uint32_t>(key.size());
    // The offset is taken before the length and text are appended, so it points at the start of
    // this record.
    const std::uint64_t at = texts_.size();
    texts_.append(reinterpret_cast<const char*>(&n), sizeof n);
    texts_.append(key);
    slots_[i] = (at + 1) << kTagBits | hash >> (64 - kTagBits);
    ++count_;
    return true;
}

// Keeps pointers to the plan and the prepared data, so both must outlive the generator. The random
// source starts from the plan's seed, so the same plan, data and count give the same rows.
Generator::Generator(const Plan& plan, const Prepared& prepared, std::uint64_t count)
    : plan_(&plan), prepared_(&prepared), count_(count), random_{plan.seed} {
    const std::size_t sets = plan.unique_sets.size();
    used_.resize(sets);
    keys_.resize(sets);

    std::vector<std::uint64_t> numbers;
    for (std::size_t s = 0; s < sets && s < prepared.existing.size(); ++s)
        if (plan.unique_sets[s].size() == 1)
            for (const auto& key : prepared.existing[s])
                if (auto n = last_number(key)) numbers.push_back(*n);
    // The loop below makes one pass and only moves upwards, so it needs the numbers in ascending
    // order.
    std::ranges::sort(numbers);

    // Starts at a multiple of 10 from 1000 to 90990, then steps past numbers already in
    // single-column keys. From 5000 with 100 rows, an existing 5020 moves it to 5021 and then 5110
    // to 5111, while 5300 is out of reach and is ignored.
    serial_ = 1000 + 10 * random_.below(9000);
    for (std::uint64_t n : numbers)
        if (serial_ <= n && n < serial_ + count) serial_ = n + 1;
    picked_.assign(prepared.fk_values.size(), nullptr);

    // Every attempt takes one serial: the last one any row can have, as
    // digits (all 20 once the run would wrap around, still never repeating
    // within it).
    const unsigned __int128 last =
        static_cast<unsigned __int128>(serial_) + static_cast<unsigned __int128>(count) * (kRetries + 1);
    // The sum is made in 128 bits because count times the attempts can pass 64. Twenty is the
    // number of digits in the largest 64-bit value.
    const std::size_t digits = last > std::numeric_limits<std::uint64_t>::max()
                                   ? 20
                                   : std::to_string(static_cast<std::uint64_t>(last)).size();
    // All compares with the table's keys and this run's, Existing only with the table's, None with
    // neither. A set drops to Existing when its single column gives a different value on each row
    // by itself.
    checks_.resize(sets, Check::All);
    for (std::size_t s = 0; s < sets; ++s) {
        const auto& set = plan.unique_sets[s];
        if (!can_collide(plan, prepared, s)) checks_[s] = Check::None;
        else if (set.size() == 1 && distinct_per_row(plan.columns[set[0]], digits)) checks_[s] = Check::Existing;
    }
}

// Checks the settings and the key capacity before a generator is made, so unusable plans fail
// before any row is generated.
std::expected<Generator, std::string> Generator::start(const Plan& plan, const Prepared& prepared,
                                                       std::uint64_t count) {
    if (auto p = plan.problem(prepared.fk_values)) return std::unexpected(*p);
    if (auto p = plan.keys_problem(count)) return std::unexpected(*p);
    return Generator(plan, prepared, count);
}

// Returns up to n rows, fewer at the end of the run and none once it is done. The random source,
// the serial and the used keys carry over between calls, so batches join up into the same rows as
// one large call.
std::expected<std::vector<GeneratedRow>, std::string> Generator::next(std::uint64_t n) {
    const Plan& plan = *plan_;
    const Prepared& prepared = *prepared_;
    std::vector<GeneratedRow> rows;
    rows.reserve(std::min(n, count_ - made_));
    for (; made_ < count_ && rows.size() < n; ++made_) {
        const std::uint64_t l = made_;
        // One turn is a whole new row, not a repair of the colliding column. A row gets its first
        // attempt and up to kRetries more.
        for (int attempt = 0;; ++attempt) {
            for (std::size_t f = 0; f < prepared.fk_values.size(); ++f) {
                const auto& entry = prepared.fk_values[f];
                // One referenced row is chosen per foreign key and attempt, so all columns of a
                // composite key come from the same row. Null means there is nothing to refer to.
                picked_[f] = entry.rows.empty() ? nullptr : &entry.rows[random_.below(entry.rows.size())];
            }
            // Chosen once per attempt and handed to every column, so that columns using the name
            // agree within a row.
            Person person;
            person.first = first_names[random_.below(first_names.size())];
            person.last = last_names[random_.below(last_names.size())];
            GeneratedRow row;
            row.reserve(plan.columns.size());
            for (const auto& col : plan.columns)
                row.push_back(value(col, prepared, picked_, person, l, serial_, random_));

            bool collides = false;
            for (std::size_t s = 0; s < plan.unique_sets.size(); ++s) {
                std::string& k = keys_[s];
                // Cleared before any skip, because an empty text means there is no key to compare.
                // A key left over from the last attempt would otherwise be tested or stored again.
                k.clear();
                const bool there = s < prepared.existing.size() && !prepared.existing[s].empty();
                if (checks_[s] == Check::None || (checks_[s] == Check::Existing && !there)) continue;
                for (std::size_t i = 0; i < plan.unique_sets[s].size(); ++i) {
                    const Value& v = row[plan.unique_sets[s][i]];
                    // A key with a NULL part doesn't count as a duplicate, so the parts gathered
                    // so far are dropped.
                    if (std::holds_alternative<Value::Null>(v.v)) {
                        k.clear();
                        break;
                    }
                    if (i) k += kUnitSeparator;
                    k += v.display();
                }
                if (k.empty()) continue;
                if ((there && prepared.existing[s].contains(k)) || used_[s].contains(k)) collides = true;
            }
            // Moves on even when the row is rejected, so the next attempt gets new values from
            // columns built on the serial.
            ++serial_;
            if (collides) {
                if (attempt == kRetries) {
                    // The key whose values ran out, by its columns' names.
                    std::string names;
                    // Names only the first set that collides. The check above doesn't stop at a
                    // collision, so the key texts of all sets belong to this attempt.
                    for (std::size_t s = 0; s < plan.unique_sets.size(); ++s)
                        if (!keys_[s].empty() && ((s < prepared.existing.size() && prepared.existing[s].contains(keys_[s])) ||
                                                  used_[s].contains(keys_[s]))) {
                            for (std::size_t c : plan.unique_sets[s])
                                names += (names.empty() ? "" : ", ") + ("\u201c" + plan.columns[c].name + "\u201d");
                            break;
                        }
                    // l counts the rows finished over the whole run, including those returned by
                    // earlier calls.
                    return std::unexpected("Only " + std::to_string(l) + (l == 1 ? " row" : " rows") + " can have different keys in " + names +
                                           " with these values; add fewer rows");
                }
                continue;
            }
            // Keys are stored only once the row is accepted; storing those of rejected attempts
            // would block values that no row has. Sets checked only against the table are not
            // stored, which saves memory on long runs.
            for (std::size_t s = 0; s < keys_.size(); ++s)
                if (checks_[s] == Check::All && !keys_[s].empty()) used_[s].insert(keys_[s]);
            rows.push_back(std::move(row));
            break;
        }
    }
    return rows;
}

// Holds all rows in memory at once; build works through the same generator in batches.
std::expected<std::vector<GeneratedRow>, std::string> generate(const Plan& plan, const Prepared& prepared,
                                                               std::uint64_t count) {
    auto generator = Generator::start(plan, prepared, count);
    if (!generator) return std::unexpected(generator.error());
    return generator->next(count);
}

// A row has one value per plan column, so filled() gives the right positions in it. Values of
// columns left to the database are passed over here.
std::vector<std::vector<std::string>> literal_rows(const Plan& plan, std::span<const GeneratedRow> rows) {
    const auto written = plan.filled();
    std::vector<std::vector<std::string>> out;
    out.reserve(rows.size());
    for (const GeneratedRow& row : rows) {
        std::vector<std::string> cells;
        cells.reserve(written.size());
        for (std::size_t i : written) cells.push_back(row[i].sql(plan.dialect));
        out.push_back(std::move(cells));
    }
    return out;
}

std::vector<std::string> insert_statements(const Plan& plan, const std::vector<GeneratedRow>& rows) {
    std::vector<std::string> names;
    for (std::size_t i : plan.filled()) names.push_back(plan.columns[i].name);
    const std::string table = qualified(plan.dialect, plan.schema, plan.table);
    // One batch's literals at a time: a million rows' worth never sit in memory at once.
    std::vector<std::string> out;
    const std::span<const GeneratedRow> all(rows);
    for (std::size_t start = 0; start < rows.size(); start += kBatchRows) {
        // The last batch takes just the rows that remain.
        auto batch = all.subspan(start, std::min(kBatchRows, rows.size() - start));
        for (auto& statement : insert_batches(plan.dialect, table, names, literal_rows(plan, batch)))
            out.push_back(std::move(statement));
    }
    return out;
}

// Makes plan.rows rows. If a later batch fails, the statements made so far are dropped and only
// the error is returned.
std::expected<std::vector<std::string>, std::string> build(const Plan& plan, const Prepared& prepared) {
    auto generator = Generator::start(plan, prepared, plan.rows);
    if (!generator) return std::unexpected(generator.error());
    // A batch made, written out and dropped before the next.
    std::vector<std::string> out;
    while (!generator->done()) {
        auto rows = generator->next(kBatchRows);
        if (!rows) return std::unexpected(rows.error());
        for (auto& statement : insert_statements(plan, *rows)) out.push_back(std::move(statement));
    }
    return out;
}

}  // namespace mock_data
