// The completion catalog of one connection and database: what the catalog
// loaders fill and completion and the inspections read.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialect.h"

namespace complete {

struct Table {
    std::string schema;
    std::string name;
    std::vector<std::pair<std::string, std::string>> columns;  // name, type text
    char kind = 'r';  // 'v' view, 'm' materialized view, 'f' foreign table, anything else a table

    bool operator==(const Table&) const = default;
};

struct Catalog {
    std::vector<std::string> schemas;
    std::vector<std::string> search_path;
    std::vector<Table> tables;
    Dialect dialect;

    // With a schema: that schema and name; without: the search path in
    // order, then any schema. Names compare with ASCII case folding.
    const Table* resolve(std::optional<std::string_view> schema, std::string_view name) const;
};

}  // namespace complete

// ---- tokens for analysis (completion, inspections, editable results) ----
#include <cstddef>
#include <string_view>
#include <variant>

namespace complete {

// One token of SQL text without comments or separator lines; [start, end)
// are byte offsets into the text.
struct Token {
    struct Word {
        std::string text;  // plain words lower-cased; quoted names unquoted
        bool quoted = false;
        bool operator==(const Word&) const = default;
    };
    struct Punct {
        char c = 0;
        bool operator==(const Punct&) const = default;
    };
    struct Literal {
        bool operator==(const Literal&) const = default;
    };

    std::size_t start = 0;
    std::size_t end = 0;
    std::variant<Word, Punct, Literal> value;

    bool operator==(const Token&) const = default;
    const Word* word() const { return std::get_if<Word>(&value); }
    bool is_punct(char c) const {
        auto* p = std::get_if<Punct>(&value);
        return p && p->c == c;
    }
    // A plain (unquoted) word with this lower-case text.
    bool is_word(std::string_view lower) const {
        auto* w = word();
        return w && !w->quoted && w->text == lower;
    }
};

std::vector<Token> tokenize(std::string_view text, Dialect dialect);

// Full Unicode case mapping of UTF-8 text (C.UTF-8 tables).
std::string lower_utf8(std::string_view s);
std::string upper_utf8(std::string_view s);
char32_t first_char(std::string_view s);
char32_t last_char(std::string_view s);
bool is_upper(char32_t c);
bool is_alnum(char32_t c);

}  // namespace complete

// ---- suggestions and their sources ----
namespace complete {

// The number orders suggestions of equal score.
enum class Kind : std::uint8_t { Column, Table, View, Schema, Function, Keyword };

// The mark drawn before a row's label.
std::string_view mark(Kind k);

struct Suggestion {
    std::string label;
    std::string insert;
    std::string detail;
    std::string doc;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tab_stops;  // character offsets into `insert`
    std::string syntax;
    Kind kind = Kind::Keyword;

    bool operator==(const Suggestion&) const = default;
};

// A table named by the statement, in normalized token texts.
struct TableRef {
    std::string name;
    std::optional<std::string> schema;
    std::optional<std::string> alias;

    bool operator==(const TableRef&) const = default;
};

using Suggestions = std::vector<Suggestion>;

// What the sources give before ranking. A catalog's tables and schemas
// (tens of thousands) stay references into it: ranking reads only their
// labels and kinds, and only the ones shown are built.
struct Candidates {
    enum class From : std::uint8_t { Built, Table, QualifiedTable, Schema };
    struct Entry {
        From from;
        std::uint32_t index;  // into `built`, the catalog's tables or its schemas
    };
    const Catalog* catalog = nullptr;
    Suggestions built;  // the other sources append here
    std::vector<Entry> entries;
    std::size_t taken = 0;  // of `built`, already in `entries`

    // Entries, in order, for what was appended to `built` since the last call.
    void take_built();
    void clear();
    // The suggestion of an entry; a built one is moved out.
    Suggestion take(const Entry& e);
};

Suggestion table_item(const Table& t, bool qualify, Dialect dialect);
// The catalog's tables (qualified outside the search path), then its schemas.
void add_tables(const Catalog& cat, Candidates& out);
// The same, built.
void add_tables(const Catalog& cat, Suggestions& out);
void add_ref_columns(const Catalog& cat, const std::vector<TableRef>& refs, Suggestions& out);
void add_path_columns(const Catalog& cat, Suggestions& out);
void qualified(const Catalog& cat, const std::vector<std::string>& path, const std::vector<TableRef>& refs,
               Suggestions& out);
void add_keywords(Suggestions& out, std::string_view typed, Dialect dialect);
void add_functions(Suggestions& out, std::string_view typed, Dialect dialect);
std::string keyword_case(std::string_view word, std::string_view typed);

}  // namespace complete
