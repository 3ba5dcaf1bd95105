// The command model of a MongoDB console: the whole text becomes a list of
// commands before anything runs, each classified as a read or a write.
#pragma once
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "mql/parse.h"

namespace mql::command {

using parse::Expr;
using parse::ParseError;

struct Show { std::string what; };
struct Use { std::string database; };
struct Db {
    std::string method;
    std::vector<Expr> args;
};
struct Collection {
    std::string name;  // dotted parts joined with "."
    std::string method;
    std::vector<Expr> args;
    std::vector<std::pair<std::string, std::vector<Expr>>> chain;  // sort, limit … in text order
};
struct Value { Expr expr; };

using Target = std::variant<Show, Use, Db, Collection, Value>;

struct Command {
    std::optional<std::string> database;  // set by db.getSiblingDB("…")
    Target target;
    std::size_t start = 0;
    std::size_t end = 0;
};

std::expected<std::vector<Command>, ParseError> commands(std::string_view text);
std::expected<Command, ParseError> command(const Expr& e, std::size_t start, std::size_t end);
std::expected<std::string, ParseError> string_arg(std::size_t start, std::size_t end, const std::vector<Expr>& args);
ParseError error(std::size_t start, std::size_t end, std::string message);

// True when the command only reads, and so does every database call inside
// its arguments or value (printjson(db.c.deleteMany({})) writes).
bool is_read(const Command& c);
bool writes_output(const Expr& e);
std::string describe(const Command& c);
// Success when a read-only connection may run the text, else the refusal.
std::expected<void, std::string> check_read_only(std::string_view text);

// The method of a Db or Collection target; empty for the others.
std::string_view method_of(const Command& c);

}  // namespace mql::command
