// The text an engine's runner takes (postgres::run_query and the others,
// each engine's dry_run and Oracle's script runners). Only the gate hands
// one out, from what it admitted; see gate.h.
#pragma once
#include <string>
#include <utility>
#include <vector>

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

}  // namespace db::gate
