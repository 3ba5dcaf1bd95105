// Quoting, literals and small statement templates per dialect. Generated
// SQL never writes quotes by hand; it comes through here.
#include "dialect.h"

#include <algorithm>
#include <array>

#include "config.h"
#include "db/result.h"
#include "mql/cells.h"
#include "mql/lex.h"
#include "mql/refs.h"
#include "mql/value.h"
#include "strutil.h"

namespace {

// Joins text pieces; numbers go through std::to_string first.
template <typename... Parts>
std::string cat(const Parts&... parts) {
    // At least one part is needed, as the sum over an empty pack doesn't compile. A bare number
    // doesn't compile either, having no conversion to string_view.
    std::string out;
    // Adding up the sizes first lets the appends run without growing the string again.
    out.reserve((std::string_view(parts).size() + ...));
    (out.append(std::string_view(parts)), ...);
    return out;
}

// Reserved words, compiled in. Postgres, Snowflake and DuckDB share list A.
constexpr std::array<std::string_view, 77> kListA = {
    "all", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric", "both", "case", "cast", "check",
    "collate", "column", "constraint", "create", "current_catalog", "current_date", "current_role", "current_time",
    "current_timestamp", "current_user", "default", "deferrable", "desc", "distinct", "do", "else", "end", "except",
    "false", "fetch", "for", "foreign", "from", "grant", "group", "having", "in", "initially", "intersect", "into",
    "lateral", "leading", "limit", "localtime", "localtimestamp", "not", "null", "offset", "on", "only", "or",
    "order", "placing", "primary", "references", "returning", "select", "session_user", "some", "symmetric",
    "table", "then", "to", "trailing", "true", "union", "unique", "user", "using", "variadic", "when", "where",
    "window", "with"};

// Words PostgreSQL takes as type or function names but not as bare column
// names (`left`, `join`, `like`...): list A leaves them out, yet a CREATE
// TABLE with one of them unquoted fails.
constexpr std::array<std::string_view, 23> kListF = {
    "authorization", "binary", "collation", "concurrently", "cross", "current_schema", "freeze", "full", "ilike",
    "inner", "is", "isnull", "join", "left", "like", "natural", "notnull", "outer", "overlaps", "right", "similar",
    "tablesample", "verbose"};

// DuckDB's words beyond list A and F that it refuses as bare column names.
constexpr std::array<std::string_view, 17> kListG = {
    "anti", "asof", "at", "by", "describe", "glob", "lambda", "pivot", "pivot_longer", "pivot_wider", "positional",
    "qualify", "semi", "show", "summarize", "unpack", "unpivot"};

// List B serves Sqlite. It is lower case, so quote_ident folds a name before looking it up.
constexpr std::array<std::string_view, 147> kListB = {
    "abort", "action", "add", "after", "all", "alter", "always", "analyze", "and", "as", "asc", "attach",
    "autoincrement", "before", "begin", "between", "by", "cascade", "case", "cast", "check", "collate", "column",
    "commit", "conflict", "constraint", "create", "cross", "current", "current_date", "current_time",
    "current_timestamp", "database", "default", "deferrable", "deferred", "delete", "desc", "detach", "distinct",
    "do", "drop", "each", "else", "end", "escape", "except", "exclude", "exclusive", "exists", "explain", "fail",
    "filter", "first", "following", "for", "foreign", "from", "full", "generated", "glob", "group", "groups",
    "having", "if", "ignore", "immediate", "in", "index", "indexed", "initially", "inner", "insert", "instead",
    "intersect", "into", "is", "isnull", "join", "key", "last", "left", "like", "limit", "match", "materialized",
    "natural", "no", "not", "nothing", "notnull", "null", "nulls", "of", "offset", "on", "or", "order", "others",
    "outer", "over", "partition", "plan", "pragma", "preceding", "primary", "query", "raise", "range", "recursive",
    "references", "regexp", "reindex", "release", "rename", "replace", "restrict", "returning", "right",
    "rollback", "row", "rows", "savepoint", "select", "set", "table", "temp", "temporary", "then", "ties", "to",
    "transaction", "trigger", "unbounded", "union", "unique", "update", "using", "vacuum", "values", "view",
    "virtual", "when", "where", "window", "with", "without"};

// List C serves MySql, and an ODBC source marked mysql_server through it. Entries must stay lower
// case, because the lookup folds the name and not the list.
constexpr std::array<std::string_view, 72> kListC = {
    "add", "all", "alter", "and", "as", "asc", "between", "by", "case", "check", "column", "constraint", "create",
    "cross", "database", "default", "delete", "desc", "distinct", "drop", "else", "exists", "false", "for",
    "foreign", "from", "group", "having", "if", "in", "index", "inner", "insert", "interval", "into", "is", "join",
    "key", "keys", "left", "like", "limit", "match", "not", "null", "on", "or", "order", "outer", "primary", "range",
    "references", "rename", "replace", "right", "schema", "select", "set", "show", "table", "then", "to", "true",
    "union", "unique", "update", "use", "using", "values", "when", "where", "with"};

// List D serves Oracle and is upper case: a name gets as far as this lookup only when its letters
// are all upper case, so nothing is folded. A lower-case entry added here would match nothing.
constexpr std::array<std::string_view, 108> kListD = {
    "ACCESS", "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUDIT", "BETWEEN", "BY", "CHAR", "CHECK",
    "CLUSTER", "COLUMN", "COMMENT", "COMPRESS", "CONNECT", "CREATE", "CURRENT", "DATE", "DECIMAL", "DEFAULT",
    "DELETE", "DESC", "DISTINCT", "DROP", "ELSE", "EXCLUSIVE", "EXISTS", "FILE", "FLOAT", "FOR", "FROM", "GRANT",
    "GROUP", "HAVING", "IDENTIFIED", "IMMEDIATE", "IN", "INCREMENT", "INDEX", "INITIAL", "INSERT", "INTEGER",
    "INTERSECT", "INTO", "IS", "LEVEL", "LIKE", "LOCK", "LONG", "MAXEXTENTS", "MINUS", "MLSLABEL", "MODE", "MODIFY",
    "NOAUDIT", "NOCOMPRESS", "NOT", "NOWAIT", "NULL", "NUMBER", "OF", "OFFLINE", "ON", "ONLINE", "OPTION", "OR",
    "ORDER", "PCTFREE", "PRIOR", "PUBLIC", "RAW", "RENAME", "RESOURCE", "REVOKE", "ROW", "ROWID", "ROWNUM", "ROWS",
    "SELECT", "SESSION", "SET", "SHARE", "SIZE", "SMALLINT", "START", "SUCCESSFUL", "SYNONYM", "SYSDATE", "TABLE",
    "THEN", "TO", "TRIGGER", "UID", "UNION", "UNIQUE", "UPDATE", "USER", "VALIDATE", "VALUES", "VARCHAR",
    "VARCHAR2", "VIEW", "WHENEVER", "WHERE", "WITH"};

// List E serves MsSql, looked up with folding, so entries must be lower case.
constexpr std::array<std::string_view, 183> kListE = {
    "add", "all", "alter", "and", "any", "as", "asc", "authorization", "backup", "begin", "between", "break",
    "browse", "bulk", "by", "cascade", "case", "check", "checkpoint", "close", "clustered", "coalesce", "collate",
    "column", "commit", "compute", "constraint", "contains", "containstable", "continue", "convert", "create",
    "cross", "current", "current_date", "current_time", "current_timestamp", "current_user", "cursor", "database",
    "dbcc", "deallocate", "declare", "default", "delete", "deny", "desc", "disk", "distinct", "distributed",
    "double", "drop", "dump", "else", "end", "errlvl", "escape", "except", "exec", "execute", "exists", "exit",
    "external", "fetch", "file", "fillfactor", "for", "foreign", "freetext", "freetexttable", "from", "full",
    "function", "goto", "grant", "group", "having", "holdlock", "identity", "identity_insert", "identitycol", "if",
    "in", "index", "inner", "insert", "intersect", "into", "is", "join", "key", "kill", "left", "like", "lineno",
    "load", "merge", "national", "nocheck", "nonclustered", "not", "null", "nullif", "of", "off", "offsets", "on",
    "open", "opendatasource", "openquery", "openrowset", "openxml", "option", "or", "order", "outer", "over",
    "percent", "pivot", "plan", "precision", "primary", "print", "proc", "procedure", "public", "raiserror", "read",
    "readtext", "reconfigure", "references", "replication", "restore", "restrict", "return", "revert", "revoke",
    "right", "rollback", "rowcount", "rowguidcol", "rule", "save", "schema", "securityaudit", "select",
    "semantickeyphrasetable", "session_user", "set", "setuser", "shutdown", "some", "statistics", "system_user",
    "table", "tablesample", "textsize", "then", "to", "top", "tran", "transaction", "trigger", "truncate",
    "try_convert", "tsequal", "union", "unique", "unpivot", "update", "updatetext", "use", "user", "values",
    "varying", "view", "waitfor", "when", "where", "while", "with", "within", "writetext"};

// A reserved-word list ordered at compile time by length, then bytes, with
// where each length starts: a lookup only compares words of the name's
// length. Completion quotes every name of a large catalog through here.
template <std::size_t N>
struct WordSet {
    // This bounds both the start table and the buffer in listed(). The static_asserts below stop
    // the build if a list gains a longer word.
    static constexpr std::size_t kLongest = 32;
    std::array<std::string_view, N> words;
    // Two slots more than kLongest, because contains() reads start[size + 1] and size may be
    // kLongest itself: index 33 is the last one.
    std::array<std::size_t, kLongest + 2> start{};  // words of length n: [start[n], start[n + 1])

    // Runs at compile time for the sets below. The lists can be written in any order, since the
    // copy in `words` is sorted here.
    constexpr explicit WordSet(std::array<std::string_view, N> list) : words(list) {
        std::sort(words.begin(), words.end(), [](std::string_view a, std::string_view b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        // start[n] becomes the index of the first word of length n or more. In list F, one word
        // has two letters, none has three and four have four, so start[2] is 0, start[3] and
        // start[4] are 1, and start[5] is 5. `i` only moves forward because the words are already
        // ordered by length.
        std::size_t i = 0;
        for (std::size_t n = 0; n < start.size(); ++n) {
            while (i < N && words[i].size() < n) ++i;
            start[n] = i;
        }
    }
    // Case counts here; folding is up to the caller. "left" in set F is searched among words[1] to
    // words[4] only, and a three-letter name gets an empty range, hence false.
    bool contains(std::string_view word) const {
        // Without this test a long name would index past the end of `start`.
        if (word.size() > kLongest) return false;
        auto first = words.begin() + static_cast<std::ptrdiff_t>(start[word.size()]);
        auto last = words.begin() + static_cast<std::ptrdiff_t>(start[word.size() + 1]);
        // Within one length the constructor's order is plain byte order, which is what
        // binary_search needs from its range.
        return std::binary_search(first, last, word);
    }
};
// The template argument N is deduced from each list's array size, so adding a word means
// correcting the size only where the list is declared.
constexpr WordSet kSetA(kListA);
constexpr WordSet kSetB(kListB);
constexpr WordSet kSetC(kListC);
constexpr WordSet kSetD(kListD);
constexpr WordSet kSetE(kListE);
constexpr WordSet kSetF(kListF);
constexpr WordSet kSetG(kListG);
// start.back() counts the words of at most kLongest bytes. It equals the list's size only if no
// word was left out as too long.
static_assert(kSetF.start.back() == kListF.size() && kSetG.start.back() == kListG.size(),
              "a reserved word is longer than WordSet::kLongest");
static_assert(kSetA.start.back() == kListA.size() && kSetB.start.back() == kListB.size() &&
                  kSetC.start.back() == kListC.size() && kSetD.start.back() == kListD.size() &&
                  kSetE.start.back() == kListE.size(),
              "a reserved word is longer than WordSet::kLongest");

// `fold` lowers ASCII letters first (the lists are lower case, except D).
template <std::size_t N>
bool listed(const WordSet<N>& set, std::string_view word, bool fold = false) {
    // Left uninitialised: only the first word.size() bytes are written and looked at.
    char buf[WordSet<N>::kLongest];
    if (fold) {
        // Must come before the loop, which would otherwise write past the end of buf.
        if (word.size() > sizeof buf) return false;  // longer than any listed word
        for (std::size_t i = 0; i < word.size(); ++i) {
            char c = word[i];
            buf[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        }
        // The view now points into buf, so it is good only until this function returns.
        word = std::string_view(buf, word.size());
    }
    return set.contains(word);
}

// ASCII only and independent of the locale; the bytes of a UTF-8 character pass through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

// These tests compare plain ranges instead of using <cctype>, so the locale has no say and a
// negative char (a byte of 0x80 or more) simply fails them.
bool upper_az(char c) { return c >= 'A' && c <= 'Z'; }
bool lower_az(char c) { return c >= 'a' && c <= 'z'; }
bool letter(char c) { return upper_az(c) || lower_az(c); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Decodes one UTF-8 character at i (advancing i); malformed bytes read as U+FFFD.
char32_t next_char(std::string_view s, std::size_t& i) {
    // The caller must make sure that i < s.size(). The unsigned type keeps the shifts below from
    // dragging a sign bit along.
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 110 means two bytes, 1110 three, 11110 four. A
    // continuation byte or any other value gives 0.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A character cut off by the end of the text is handled like a bad lead byte. Stepping one
    // byte ahead guarantees that a caller's loop ends.
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the lead byte's payload bits; the loop then adds six bits per further byte. For the
    // bytes C3 A9, C3 leaves 3, and 3 << 6 | 0x29 is 0xE9.
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

// A rough Unicode letter test for MongoDB names: every character beyond
// Latin-1's symbols counts, except the punctuation, symbol and space blocks.
bool unicode_letter(char32_t cp) {
    if (cp < 0x80) return letter(static_cast<char>(cp));
    // The three letters that stand among Latin-1's symbols.
    if (cp == 0xAA || cp == 0xB5 || cp == 0xBA) return true;
    // Covers the controls and symbols below 0xC0, the multiplication and division signs, and
    // U+FFFD, so a name with bytes next_char couldn't decode ends up quoted.
    if (cp < 0xC0 || cp == 0xD7 || cp == 0xF7 || cp == 0xFFFD) return false;
    if (cp >= 0x2000 && cp <= 0x2BFF) return false;  // punctuation, symbols, arrows, shapes
    if (cp >= 0x3000 && cp <= 0x303F) return false;  // CJK punctuation
    if (cp >= 0xFE30 && cp <= 0xFE4F) return false;
    if (cp >= 0xFF00 && cp <= 0xFF0F) return false;
    if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
    return true;
}

// True when a name can stand unquoted: letters, `_` and `$` anywhere, ASCII digits anywhere but
// first. `a1` passes, while `1a` and `a-b` don't.
bool mongo_bare(std::string_view name) {
    std::size_t i = 0;
    bool first = true;
    while (i < name.size()) {
        char32_t cp = next_char(name, i);
        // The cp < 0x80 test must precede the cast, which keeps only the low byte: U+2030 would
        // turn into 0x30 and pass as the digit 0.
        bool ok = cp == '_' || cp == '$' || unicode_letter(cp) || (!first && cp < 0x80 && digit(static_cast<char>(cp)));
        if (!ok) return false;
        first = false;
    }
    // An empty name never enters the loop and must be quoted to be seen at all.
    return !name.empty();
}

std::string mongo_quote(std::string_view text) { return mql::lex::quote(text); }

// A grid cell as MongoDB shell text: the typed value the cell stands for,
// or the text as a string when it does not fit the column's type.
std::string mongo_literal(db::ValueKind kind, std::string_view text) {
    auto value = mql::cells::cell_value(kind, mql::cells::CellType::Other, text);
    if (!value) return mongo_quote(text);
    std::string out;
    mql::value::write(out, *value);
    return out;
}

// Only the closing character is doubled, since it alone could end the text early: `a]b` in
// brackets becomes `[a]]b]`, while `a[b` becomes `[a[b]`. Names and strings both go through here,
// so it's gives 'it''s'.
std::string enclose(std::string_view name, char open, char close) {
    std::string out(1, open);
    for (char c : name) {
        out.push_back(c);
        if (c == close) out.push_back(c);
    }
    out.push_back(close);
    return out;
}

// A decimal integer of magnitude below 2^24: exact in every float type.
bool small_integer(std::string_view t) {
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    // Catches empty text and a lone sign. A fraction or exponent fails too, so "1.0" doesn't count
    // as a small integer.
    if (t.empty() || !std::all_of(t.begin(), t.end(), digit)) return false;
    while (t.size() > 1 && t[0] == '0') t.remove_prefix(1);
    // Nine digits without leading zeros are at least 100000000, well over the limit. The test also
    // keeps stoul from throwing on a number too long for it.
    if (t.size() > 8) return false;
    // 16777216 is 2^24: 16777215 passes and 16777216 doesn't. A single-precision float has 24
    // significant bits, so integers below this are held without rounding.
    return std::stoul(std::string(t)) < 16777216ul;
}

// Gives the refusals of same_value their common ending, such as "Floating-point values can't be
// matched exactly on Oracle".
std::string refusal(std::string_view what, Dialect d) {
    return cat(what, " can't be matched exactly on ", d.name());
}

}  // namespace

bool reads_as_float(std::string_view t) {
    // One sign at most is removed; in "--1" the second one stays and the digit count below comes
    // out as 0.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    std::string l = lower(t);
    if (l == "inf" || l == "infinity" || l == "nan") return true;
    // `digits` counts both sides of the point together, so ".5" and "5." are numbers but "." is
    // not.
    std::size_t i = 0, digits = 0;
    while (i < t.size() && digit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && digit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        // Remembers where the exponent's digits should begin, so that "1e" and "1e+" are turned
        // down for having none.
        std::size_t exp = i;
        while (i < t.size() && digit(t[i])) ++i;
        if (i == exp) return false;
    }
    // The whole text must be used up. literal() may write such text without quotes, so a trailing
    // space or word, as in "1 x", has to make this false.
    return i == t.size();
}

bool reads_as_finite(std::string_view t) {
    if (!reads_as_float(t)) return false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    // What passed above is either a number, starting with a digit or a point once the sign is
    // gone, or one of the words, starting with a letter. The first character therefore settles it:
    // "-.5" is finite, "-inf" is not.
    return !t.empty() && (digit(t[0]) || t[0] == '.');
}

// The views point at string literals, so they stay valid for the whole run. The names also end up
// in the messages that same_value returns.
std::string_view Dialect::name() const {
    switch (value) {
    case Postgres: return "Postgres";
    case Sqlite: return "Sqlite";
    case Snowflake: return "Snowflake";
    case MySql: return "MySql";
    case Oracle: return "Oracle";
    case MsSql: return "MsSql";
    case Odbc: return "Odbc";
    case DuckDb: return "DuckDb";
    case Mongo: return "Mongo";
    }
    // Reached only if the four-bit field holds a number with no enumerator.
    return "Postgres";
}

std::string_view to_string(Dialect d) { return d.name(); }

Dialect dialect_of(config::Driver driver) {
    using config::Driver;
    // There is no default label, so a compiler can warn when a driver is added without a dialect.
    switch (driver) {
    case Driver::Postgres: return Dialect::Postgres;
    case Driver::Sqlite: return Dialect::Sqlite;
    case Driver::Snowflake: return Dialect::Snowflake;
    case Driver::MySql: return Dialect::MySql;
    case Driver::Oracle: return Dialect::Oracle;
    case Driver::MsSql: return Dialect::MsSql;
    case Driver::Odbc: return Dialect::Odbc;
    case Driver::MariaDb: return Dialect::MySql;
    case Driver::DuckDb: return Dialect::DuckDb;
    case Driver::MongoDb: return Dialect::Mongo;
    }
    return Dialect::Postgres;
}

// A name goes bare only if every character suits the dialect's unquoted form and the word isn't
// reserved. Where the engine folds unquoted names, a letter of the other case forces quotes, as
// the engine would otherwise look for a different name.
std::string Dialect::quote_ident(std::string_view name) const {
    // Empty names fail first, which also makes begin() + 1 valid. The predicates accept ASCII
    // only, so names with other characters are quoted in each dialect that uses this helper.
    auto all = [&](auto first_ok, auto rest_ok) {
        if (name.empty() || !first_ok(name[0])) return false;
        return std::all_of(name.begin() + 1, name.end(), rest_ok);
    };
    auto az_ = [](char c) { return lower_az(c) || c == '_'; };
    auto AZ_ = [](char c) { return upper_az(c) || c == '_'; };
    auto alpha_ = [](char c) { return letter(c) || c == '_'; };
    bool bare = false;
    switch (value) {
    case Postgres:
        // PostgreSQL lowers unquoted names: `users` stays bare and `Users` becomes "Users".
        // Whatever reaches the lookups is already lower case, so they don't fold.
        bare = all(az_, [](char c) { return lower_az(c) || digit(c) || c == '_'; }) && !listed(kSetA, name) &&
               !listed(kSetF, name);
        break;
    case Snowflake:
        // Snowflake raises unquoted names to upper case: `ORDERS` stays bare and `orders` is
        // quoted. List A is lower case, hence the folding lookup.
        bare = all(AZ_, [](char c) { return upper_az(c) || digit(c) || c == '_' || c == '$'; }) &&
               !listed(kSetA, name, true);
        break;
    case DuckDb:
    case Sqlite:
        // Mixed case may go bare here, as both engines match names without regard to ASCII case.
        // The lookups must fold for the same reason: `Order` is as reserved as `order`.
        bare = all(alpha_, [](char c) { return letter(c) || digit(c) || c == '_'; }) &&
               !(value == DuckDb
                     ? listed(kSetA, name, true) || listed(kSetF, name, true) || listed(kSetG, name, true)
                     : listed(kSetB, name, true));
        break;
    case MySql:
        // Returns on its own line because the shared ending uses double quotes, which MySQL reads
        // as a string unless ANSI_QUOTES is set.
        bare = all(alpha_, [](char c) { return letter(c) || digit(c) || c == '_' || c == '$'; }) &&
               !listed(kSetC, name, true);
        return bare ? std::string(name) : enclose(name, '`', '`');
    case Oracle:
        // The first character must be a letter, so `_ID` is quoted although `_` may follow later.
        // `EMP_ID` goes bare and `emp_id` doesn't.
        bare = all(upper_az, [](char c) { return upper_az(c) || digit(c) || c == '_' || c == '$' || c == '#'; }) &&
               !listed(kSetD, name);
        break;
    case MsSql:
        // `#` and `@` are accepted only after the first character: `a#b` is bare, `#t` becomes
        // `[#t]`.
        bare = all(alpha_, [](char c) { return letter(c) || digit(c) || c == '_' || c == '$' || c == '#' || c == '@'; }) &&
               !listed(kSetE, name, true);
        return bare ? std::string(name) : enclose(name, '[', ']');
    case Odbc:
        // Any other ODBC source leaves `bare` false, so its names get double quotes whatever they
        // contain. No reserved-word list is chosen for an engine that isn't known here.
        if (mysql_server) return Dialect(MySql).quote_ident(name);
        break;
    case Mongo:
        return mongo_bare(name) ? std::string(name) : mongo_quote(name);
    }
    return bare ? std::string(name) : enclose(name, '"', '"');
}

std::string Dialect::qualified(std::string_view schema, std::string_view name) const {
    // "(default)" stands for having no schema, so it must not be written out as a name.
    if (value == Odbc && (schema.empty() || schema == "(default)")) return quote_ident(name);
    // The schema plays no part in a collection reference.
    if (value == Mongo) return db::mongo::collection_ref(name);
    // Each part is quoted on its own, so a point inside a name stays inside it: schema `a` and
    // table `b.c` give a."b.c" on Postgres.
    return cat(quote_ident(schema), ".", quote_ident(name));
}

std::string Dialect::string_literal(std::string_view text) const {
    switch (value) {
    // A backslash is an escape inside '...' unless the session's sql_mode
    // has NO_BACKSLASH_ESCAPES, and the text may run on another session than
    // the one that read the value: text holding one is written in hex, which
    // reads the same in every mode.
    case MySql: {
        if (text.find('\\') == std::string_view::npos) return enclose(text, '\'', '\'');
        static constexpr char kHex[] = "0123456789ABCDEF";
        // A bare X'...' is a binary string in MySQL; the _utf8mb4 introducer makes it text again.
        // `a\b` becomes _utf8mb4 X'615C62'.
        std::string out = "_utf8mb4 X'";
        out.reserve(out.size() + 2 * text.size() + 1);
        // The bytes are read as unsigned, or c >> 4 could be negative and index before kHex.
        for (unsigned char c : text) {
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
        return out + "'";
    }
    // Reads a backslash as an escape inside '...': a lone one could end the
    // literal early.
    case Snowflake: {
        std::string escaped;
        escaped.reserve(text.size() + 2);
        for (char c : text) {
            escaped.push_back(c);
            // The backslash is doubled here and the quote in enclose, so both escapes hold: `it's
            // \n` becomes 'it''s \\n'.
            if (c == '\\') escaped.push_back(c);
        }
        return enclose(escaped, '\'', '\'');
    }
    case MsSql:
        // The N prefix makes it a Unicode string; without it, characters outside the database's
        // code page would be lost.
        return "N" + enclose(text, '\'', '\'');
    // A backslash escapes inside '...' while standard_conforming_strings is
    // off, which a role, a database or the session itself may set, and the
    // text may run on a session other than the one that read the value:
    // text holding one is written as E'...', which reads one way under
    // either setting.
    case Postgres: {
        if (text.find('\\') == std::string_view::npos) return enclose(text, '\'', '\'');
        // In the E form a backslash is an escape under either setting, so each one is doubled:
        // `a\b` becomes E'a\\b'.
        std::string escaped;
        escaped.reserve(text.size() + 2);
        for (char c : text) {
            escaped.push_back(c);
            if (c == '\\') escaped.push_back(c);
        }
        return "E" + enclose(escaped, '\'', '\'');
    }
    case Mongo:
        return mongo_quote(text);
    case Odbc:
        if (mysql_server) return Dialect(MySql).string_literal(text);
        [[fallthrough]];
    default:
        // Sqlite, Oracle, DuckDb and the remaining ODBC sources end here, with the single quote as
        // the only character that is escaped.
        return enclose(text, '\'', '\'');
    }
}

std::string Dialect::literal(db::ValueKind kind, std::string_view text) const {
    if (value == Mongo) return mongo_literal(kind, text);
    // PostgreSQL takes a quoted literal's type from what it is compared with or stored into, so
    // '42' works for a number column and the server parses the digits itself.
    if (value == Postgres) return string_literal(text);
    if ((kind == db::ValueKind::Integer || kind == db::ValueKind::Float) && reads_as_float(text)) return std::string(text);
    return string_literal(text);
}

namespace {

// The dialect whose row limit an ODBC source's DBMS takes, by its name.
std::optional<Dialect::Value> limit_words_of(std::string_view dbms) {
    // The DBMS is found by a lower-case substring, so a longer label such as "PostgreSQL 1.2"
    // matches as well.
    const std::string name = strutil::ascii_lower(dbms);
    // Postgres stands here for "takes LIMIT" and says nothing about how names are quoted: MySQL
    // and SQLite give the same answer.
    for (std::string_view w : {"postgres", "mysql", "mariadb", "sqlite", "duckdb"})
        if (name.find(w) != std::string::npos) return Dialect::Postgres;
    if (name.find("sql server") != std::string::npos) return Dialect::MsSql;
    if (name.find("oracle") != std::string::npos) return Dialect::Oracle;
    // An empty or unknown name ends here, and select_rows then writes no limit.
    return std::nullopt;
}

}  // namespace

std::string Dialect::select_rows(std::string_view schema, std::string_view name, std::uint64_t limit,
                                 std::string_view dbms) const {
    // A copy, so that turning on mysql_server below affects this statement's names and not the
    // caller's dialect.
    Dialect names = *this;
    // A MySQL or MariaDB server behind the source reads "..." as a string.
    if (value == Odbc) {
        const std::string lower = strutil::ascii_lower(dbms);
        if (lower.find("mysql") != std::string::npos || lower.find("mariadb") != std::string::npos) names.mysql_server = true;
    }
    std::string q = names.qualified(schema, name);
    std::string n = std::to_string(limit);
    // The limit's wording is chosen apart from the quoting. For an ODBC source whose dbms is
    // "PostgreSQL", schema `s`, table `t` and limit 100, the names come out the ODBC way as
    // "s"."t" and the last line is LIMIT 100.
    Value words = value;
    if (value == Odbc) words = limit_words_of(dbms).value_or(Odbc);
    switch (words) {
    case Oracle: return cat("SELECT *\nFROM ", q, "\nFETCH FIRST ", n, " ROWS ONLY;");
    case MsSql: return cat("SELECT TOP (", n, ") *\nFROM ", q, ";");
    // No limit is written, so whoever reads the result has to stop at the row count.
    case Odbc: return cat("SELECT *\nFROM ", q, ";");
    case Mongo: return cat(q, ".find({}).limit(", n, ")");
    default: return cat("SELECT *\nFROM ", q, "\nLIMIT ", n, ";");
    }
}

// Unlike select_rows this gets no dbms, so for a MySQL server behind ODBC the names come out right
// only if mysql_server is already set on the dialect.
std::string Dialect::count_rows(std::string_view schema, std::string_view name) const {
    if (value == Mongo) return cat(qualified(schema, name), ".countDocuments({})");
    return cat("SELECT count(*) FROM ", qualified(schema, name), ";");
}

// `column` is pasted in as it stands, several times in some forms, so it must already be a quoted
// name or expression.
std::expected<std::string, std::string> Dialect::same_value(db::ValueKind kind, std::string_view column,
                                                            std::optional<std::string_view> value_text) const {
    // An equals sign against NULL is true for no row. This comes before the switch, so NULL can be
    // matched even for kinds that are refused below.
    if (!value_text) return cat(column, " IS NULL");
    std::string_view v = *value_text;
    switch (kind) {
    case db::ValueKind::Text: {
        std::string lit = string_literal(v);
        switch (value) {
        case Postgres:
            // The first comparison uses the column's own type, the second compares bytes under the
            // C collation. Casting a char(n) column to text drops its trailing spaces, hence the
            // rtrim form in the list. A varchar holding 'ab' still doesn't match 'ab ', as the
            // first comparison fails.
            return cat(column, " = ", lit, " AND ", column, "::text COLLATE \"C\" IN (", lit, ", rtrim(", lit, ", ' '))");
        // The explicit collation overrides the column's own, such as NOCASE, under which 'A' would
        // equal 'a'.
        case Sqlite: return cat(column, " = ", lit, " COLLATE BINARY");
        case Snowflake: return cat("COLLATE(", column, ", 'utf8') = ", lit);
        case MySql:
            // The binary collation tells case and accents apart but still ignores trailing spaces,
            // so 'a' would equal 'a ' without the length test. Converting both sides to utf8mb4
            // lets a column in another character set be compared.
            return cat("CONVERT(", column, " USING utf8mb4) COLLATE utf8mb4_bin = CONVERT(", lit,
                       " USING utf8mb4) COLLATE utf8mb4_bin AND CHAR_LENGTH(", column, ") = CHAR_LENGTH(", lit, ")");
        case Oracle:
            // Counts the value's bytes before quoting. Oracle's string literals end at 4000 bytes
            // by default, so longer text is refused before anything is sent.
            if (v.size() > 4000) return std::unexpected(std::string("Text longer than 4000 bytes can't be matched exactly on Oracle"));
            // COMPARE gives 0 when both texts are equal in full, trailing spaces included.
            return cat("DBMS_LOB.COMPARE(", column, ", TO_CLOB(", lit, ")) = 0");
        case MsSql:
            // BIN2 compares code points, but `=` in SQL Server ignores trailing spaces; DATALENGTH
            // catches those, with 2 bytes for N'a' and 4 for N'a '. The casts make both lengths
            // count UTF-16 bytes, whatever the column's type.
            return cat("CAST(", column, " AS NVARCHAR(MAX)) COLLATE Latin1_General_BIN2 = ", lit,
                       " AND DATALENGTH(CAST(", column, " AS NVARCHAR(MAX))) = DATALENGTH(", lit, ")");
        case Odbc: return cat(column, " = ", lit);
        // Overrides a collation the column may carry, such as one that ignores case.
        case DuckDb: return cat(column, " COLLATE \"binary\" = ", lit);
        case Mongo: return std::unexpected(refusal("Text values", *this));
        }
        break;
    }
    case db::ValueKind::Integer:
        // Postgres gets the text quoted and parses it itself. For the others, text that isn't a
        // number, such as "abc", is refused instead of being compared as a string.
        if (value == Postgres || reads_as_float(v)) return cat(column, " = ", literal(kind, v));
        return std::unexpected(refusal("Non-numeric integer values", *this));
    case db::ValueKind::Float:
        // A column's 0.1 in single precision differs from 0.1 in double, so an equality could miss
        // the very row it was read from. Hence 7 is accepted for every dialect, while 0.1 is
        // accepted only on Postgres and Sqlite.
        if (value == Postgres || value == Sqlite || small_integer(v)) return cat(column, " = ", literal(kind, v));
        return std::unexpected(refusal("Floating-point values", *this));
    case db::ValueKind::Boolean:
        return cat(column, " = ", literal(kind, v));
    case db::ValueKind::DateTime:
        // Refused whatever the dialect; for this kind only a NULL can be matched.
        return std::unexpected(refusal("Date and time values", *this));
    case db::ValueKind::Other:
        break;
    }
    return std::unexpected(refusal("Values of this type", *this));
}
