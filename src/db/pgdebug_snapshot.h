// What the PL/pgSQL debugger shows at a stop, as plain values the window and
// the application's messages can hold without the debugger's session code
// (no Asio, no libpq here).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/result.h"

namespace db::pgdebug {

// Where the target is paused.
struct Stop {
    std::string target;  // empty when the server gives none
    std::uint32_t function = 0;
    std::int32_t line = 0;
    bool operator==(const Stop&) const = default;
};

struct Frame {
    std::string target;
    std::string args;
    std::int32_t level = 0;
    std::uint32_t function = 0;
    std::int32_t line = 0;
    bool operator==(const Frame&) const = default;
};

struct Variable {
    std::string name;
    std::string var_class;
    std::string type;
    std::optional<std::string> value;  // absent: NULL
    std::int32_t line = 0;
    bool unique = true;
    bool operator==(const Variable&) const = default;
};

using Breakpoint = std::pair<std::uint32_t, std::int32_t>;  // (function oid, line)
using Sources = std::map<std::uint32_t, std::string>;

struct Snapshot {
    Stop stop;
    std::vector<Frame> stack;
    std::vector<Variable> variables;
    std::vector<Breakpoint> breakpoints;
    Sources sources;
};

// An input of the routine; the name is empty for an unnamed one, and the
// default is its DEFAULT expression as the server prints it.
struct Parameter {
    std::string name;
    std::string type;
    std::optional<std::string> fallback;
    bool operator==(const Parameter&) const = default;
};
using Parameters = std::vector<Parameter>;

namespace outcome {
struct Paused { Snapshot snapshot; };
struct Finished { QueryOutcome outcome; };
struct Failed { std::string message; };
}  // namespace outcome
using StepOutcome = std::variant<outcome::Paused, outcome::Finished, outcome::Failed>;

enum class StepKind : std::uint8_t { StepInto, StepOver, Continue };

// An open debugger behind its asynchronous mutex (pgdebug.h).
struct Locked;
using Handle = std::shared_ptr<Locked>;

}  // namespace db::pgdebug
