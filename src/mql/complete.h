// Completion for MongoDB consoles: where the cursor stands in a shell
// statement (open brackets, collection, what is expected there), the
// suggestions for that place, and the signature box of operators and
// methods. Pure functions of the text, the cursor and the catalog.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "complete_context.h"  // the completion catalog, suggestions and ranking
#include "complete_signature.h"
#include "mql/bson.h"
#include "mql/guide.h"
#include "mql/lex.h"
#include "mql/pipeline.h"

namespace mql::complete {

using pipeline::Fields;
using Op = guide::Operator;
using Pairs = std::span<const guide::Key>;  // (name, help) rows

// One bracket opened in the statement before the cursor and not yet closed.
struct Frame {
    std::optional<std::string> owner_key;  // the key whose value the bracket opens
    std::optional<std::string> method;     // "(" after an identifier: its name
    std::optional<std::string> key;        // the object entry being written
    std::size_t start = 0;                 // byte offset of the bracket
    std::size_t index = 0;                 // commas seen at this level
    char open = '(';
    std::optional<char> first;  // first character of the first token inside
    bool at_key = false;        // an object where a key is expected

    bool operator==(const Frame&) const = default;
};

// What is expected at the cursor.
struct Role {
    enum class Kind : std::uint8_t { Query, FieldQuery, Update, Fields, Stage, Expression, Group, Accumulator, Keys, Options, Other };
    Kind kind = Kind::Other;
    Pairs list;  // Keys and Options only

    bool operator==(const Role& o) const {
        return kind == o.kind && list.data() == o.list.data() && list.size() == o.list.size();
    }
};

extern const Pairs UPDATE_OPTIONS;
extern const Pairs AGGREGATE_OPTIONS;
extern const Pairs INDEX_OPTIONS;
extern const Pairs SYSTEM_VARIABLES;

extern const Pairs DB_METHODS;
extern const Pairs COLLECTION_METHODS;
extern const Pairs CURSOR_METHODS;
extern const Pairs AGGREGATE_CURSOR_METHODS;
extern const Pairs SHOW_TARGETS;
extern const Pairs STATEMENT_STARTS;
extern const Pairs SHELL_VALUES;

// The analysis of one cursor position; views into the caller's text,
// tokens and catalog.
struct Ctx {
    std::vector<lex::Token> tokens;  // significant tokens of the statement before the position
    std::vector<Frame> frames;       // outermost first
    std::optional<std::string> collection;
    std::string_view text;
    std::span<const lex::Token> all_tokens;
    const ::complete::Catalog* catalog = nullptr;

    Fields fields() const;
    static Fields fields_of(const ::complete::Catalog* catalog, std::string_view name);
    Fields pipeline_fields(std::size_t p) const;
    std::vector<std::pair<std::string, std::string>> variables() const;
};

Ctx context(std::string_view text, std::span<const lex::Token> all_tokens, std::size_t position,
            const ::complete::Catalog* catalog);
Role role(std::span<const Frame> frames);
Role query_role(std::span<const Frame> frames, std::size_t n);
std::optional<std::size_t> pipeline_at(std::span<const Frame> frames);
std::optional<std::string> chain_method(std::string_view text, std::span<const lex::Token> tokens);
std::vector<std::pair<std::string, std::optional<std::string>>> object_entries(std::string_view text,
                                                                               std::span<const lex::Token> all_tokens,
                                                                               std::size_t from);
std::vector<std::string> sub_keys(const Ctx& ctx, const Frame& frame, std::string_view key);
std::vector<bson::Doc> stages_in(std::string_view text);

struct Completion {
    ::complete::Suggestions suggestions;  // ranked
    std::size_t start = 0;                // the bytes an accepted suggestion replaces
    std::size_t end = 0;
    bool loading = false;  // no catalog yet: collection or field names are missing
    bool at_key = false;   // a key or a stage name goes here: show the list unasked
};

Completion complete(std::string_view text, std::size_t cursor, const ::complete::Catalog* catalog, bool explicit_request);

bool is_plain_name(std::string_view text);

// The catalogue row a name stands for at a place of this role.
const Op* find_op(std::string_view name, const Role& role);
::complete::Signature op_signature(const Op& op, std::optional<std::string_view> key);
std::optional<::complete::Signature> signature(std::string_view text, std::size_t cursor);
// A method's help text read as its parameter names, when it is such a list.
std::optional<std::vector<std::string>> method_params(std::string_view help);

}  // namespace mql::complete
