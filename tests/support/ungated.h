#pragma once
// Text handed straight to an engine's runner, past the gate: for the tests
// of the runners themselves. Program code has no way to make one.
#include <string>
#include <vector>

#include "db/gate_text.h"

namespace db::gate {
struct ForTests {
    static Text text(std::string t) { return Text(std::move(t)); }
    static Writes writes(std::vector<std::string> s) { return Writes(std::move(s)); }
    static Writer writer() { return Writer(); }
};
}  // namespace db::gate

inline db::gate::Text ungated(std::string text) { return db::gate::ForTests::text(std::move(text)); }

inline db::gate::Texts ungated_list(std::vector<std::string> texts) {
    db::gate::Texts out;
    for (auto& t : texts) out.push_back(ungated(std::move(t)));
    return out;
}

// Statements handed straight to an engine's write function, past the gate.
inline db::gate::Writes ungated_writes(std::vector<std::string> statements) {
    return db::gate::ForTests::writes(std::move(statements));
}
inline db::gate::Writer ungated_writer() { return db::gate::ForTests::writer(); }
