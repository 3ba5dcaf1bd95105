// The text an engine's runner takes (postgres::run_query and the others,
// each engine's dry_run and Oracle's script runners), and the right to
// write an engine's write functions take. Only the gate hands them out;
// see gate.h.
#pragma once
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace db {
struct Session;
}

namespace db::gate {

class Admitted;
struct ForTests;  // defined only in the tests' support folder

class Text {
public:
    const std::string& str() const { return text_; }
    std::string take() && { return std::move(text_); }

private:
    explicit Text(std::string t) : text_(std::move(t)) {}
    friend class Admitted;
    friend struct ForTests;

    std::string text_;
};

using Texts = std::vector<Text>;

// The strings again, for the runner that took them.
inline std::vector<std::string> strings(Texts texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (auto& t : texts) out.push_back(std::move(t).take());
    return out;
}

class Writer;
class Writes;

// The right to write on this session: refused, with the read-only
// connection's refusal, when the session is read-only.
std::expected<Writer, std::string> admit_writer(const Session& session);
// Statements admitted to write on this session: admit_writer's refusal,
// and a NUL anywhere, refuse them.
std::expected<Writes, std::string> admit_writes(const Session& session, std::vector<std::string> statements);

// Held by the write paths whose statements are made while they run (the
// batches of run_batches_in_transaction): their statements become Writes
// only through it.
class Writer {
public:
    // Statements made under this right (a NUL anywhere refuses them).
    std::expected<Writes, std::string> admit(std::vector<std::string> statements) const;

private:
    Writer() = default;
    friend std::expected<Writer, std::string> admit_writer(const Session&);
    friend struct ForTests;
};

// What every engine write function (apply_updates, run_in_transaction and
// their blocking forms, the loads) takes instead of plain strings.
class Writes {
public:
    const std::vector<std::string>& statements() const { return statements_; }
    std::vector<std::string> take() && { return std::move(statements_); }

private:
    explicit Writes(std::vector<std::string> s) : statements_(std::move(s)) {}
    friend class Writer;
    friend struct ForTests;

    std::vector<std::string> statements_;
};

}  // namespace db::gate
