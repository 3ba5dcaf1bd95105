// The working state of one analysis: a walk over the token list with a
// stack of scopes. Shared by the query walk, the name lookups and the
// data-changing statements.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "inspect/inspect.h"

namespace inspect {

using Cols = std::optional<std::vector<std::string>>;

struct Cte {
    std::string name;  // lower-cased
    Cols columns;
    std::size_t symbol = 0;
};

// How a FROM item joins the items before it; star expansion needs it when a
// join merges columns.
struct Join {
    bool group_start = true;  // first item, or after a ","
    bool natural = false;
    std::optional<std::vector<std::string>> using_cols;
    bool nested = false;        // inside a parenthesized join
    bool opaque = false;        // USING or NATURAL where the merge can't be followed
};

struct Source {
    std::optional<std::size_t> symbol;
    std::vector<std::string> names;  // qualifiers that select it
    std::string display;
    Cols columns;
    std::optional<std::string> qualifier;  // as typed, for expanded stars
    Join join;
};

struct Frame {
    std::vector<Source> sources;
    std::vector<std::string> aliases;
    std::vector<Cte> ctes;
};

using Scopes = std::vector<Frame>;

// Token positions; ranges of positions are [first, end).
using Pos = std::size_t;

struct AliasAt {
    bool found = false;
    Pos pos = 0;
    Cols columns;
    Pos after = 0;
};

struct Resolved {
    std::string display;
    Cols columns;
    std::optional<std::size_t> symbol;
};

class Analyzer {
public:
    Analyzer(std::string_view text, const complete::Catalog& catalog);
    Analysis run();

    // ---- the query walk ----
    Cols query(Pos a, Pos b, const Scopes& scopes);
    struct WithList {
        Pos end;        // just past the list (where reading stopped when incomplete)
        bool complete;  // false: the list is cut short or malformed
    };
    WithList with_list(Pos i, Pos b, const Scopes& scopes, std::vector<Cte>& ctes);
    Cols select(Pos a, Pos b, const Scopes& scopes, const std::vector<Cte>& ctes);
    std::vector<std::pair<Pos, Pos>> from_items(Pos a, Pos b, const Scopes& scopes, std::vector<Source>& sources);
    AliasAt alias(Pos i, Pos b) const;
    Resolved resolve_table(Pos at, const std::optional<std::string>& schema, const std::string& name,
                           const Scopes& scopes, bool quiet);
    void check_exprs(Pos a, Pos b, const Scopes& scopes, bool select_list);

    // ---- data-changing statements ----
    void insert(Pos a, Pos b);
    void update(Pos a, Pos b);
    void remove(Pos a, Pos b);
    void create_as(Pos a, Pos b);
    std::optional<std::pair<Source, Pos>> target(Pos i, Pos end, const Scopes& scopes);
    void set_list(Pos a, Pos b, const Source& target, const Scopes& scopes);
    std::pair<std::vector<Cte>, Pos> leading_with(Pos i, Pos b);
    void clauses(Pos from, Pos end, const Scopes& scopes);

    // ---- helpers ----
    std::size_t new_symbol(std::string name, SymbolKind kind, Pos at);
    std::size_t alias_symbol(Pos at);
    void occurrence(std::size_t symbol, Pos at);
    bool operand_before(Pos i) const;
    std::string_view raw(Pos i) const;
    Pos close(Pos i, Pos b) const;
    template <class Test>
    std::vector<Pos> top_level(Pos a, Pos b, Test test) const {
        std::vector<Pos> out;
        int depth = 0;
        for (Pos i = a; i < b; ++i) {
            if (punct(i, '(')) ++depth;
            else if (punct(i, ')')) --depth;
            else if (depth == 0 && test(i)) out.push_back(i);
        }
        return out;
    }
    void problem(Pos at, std::string message);

    bool word(Pos i) const { return i < toks_.size() && toks_[i].word(); }
    bool word_is(Pos i, std::string_view w) const { return i < toks_.size() && toks_[i].is_word(w); }
    bool punct(Pos i, char c) const { return i < toks_.size() && toks_[i].is_punct(c); }
    bool literal(Pos i) const;
    const std::string& text_of(Pos i) const;  // a word's stored text, empty otherwise
    std::string lower(Pos i) const;          // a word's text lower-cased

    const complete::Catalog& catalog() const { return cat_; }
    Dialect dialect() const { return cat_.dialect; }
    bool in_schemas(std::string_view s) const;
    const complete::Table* find_table(const std::optional<std::string>& schema, const std::string& name);

private:
    void note_ddl(Pos a, Pos b);
    void statement(Pos a, Pos b);
    void unqualified(Pos i, const Scopes& scopes);
    Pos qualified(Pos i, const Scopes& scopes);
    void add_star(Pos a, Pos b, const std::vector<Source>& sources);

    std::string_view text_;
    const complete::Catalog& cat_;
    std::vector<complete::Token> toks_;
    Analysis out_;
    std::unordered_map<std::string, Cols> created_;
    std::unordered_map<std::string, std::size_t> table_symbols_;
    std::unordered_set<std::size_t> problem_starts_;
    Range stmt_{0, 0};
    // (hash of the ASCII-lower-cased name, table index), sorted; built on first use.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> by_name_;
    bool indexed_ = false;
};

// Names of merged and plain columns for a lone "*" over these sources, in
// the order the engine lists them; none when unknown. `qualify` writes each
// plain column as qualifier.column (quoted for the dialect).
struct StarColumns {
    Cols names;       // plain names, for the select's output
    Cols texts;       // ready to insert
    std::string reason;
};
StarColumns star_columns(const std::vector<Source>& sources, Dialect dialect);

bool non_column_word(std::string_view w);
// An unquoted word that is one of these.
bool any_of_words(const complete::Token& t, std::initializer_list<std::string_view> words);

}  // namespace inspect
