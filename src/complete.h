// The completion catalog of one connection and database: what the catalog
// loaders fill and completion and the inspections read.
#pragma once
#include <string>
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

}  // namespace complete
