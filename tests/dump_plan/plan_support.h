// Shared by the plan tests: a step written out as text, one field a line, so
// a golden case reads like the step and a failure shows the differing line.
#pragma once
#include <string>
#include <vector>

#include "dump.h"

namespace dump_test {

inline std::string render(const dump::Step& s) {
    std::string out = "label: " + s.label + "\nprogram: " + s.program.string() + "\nargs:";
    for (auto& a : s.args) out += " [" + a + "]";
    if (!s.env.empty()) {
        out += "\nenv:";
        for (auto& [n, v] : s.env) out += " " + n + "=" + v;
    }
    if (!s.env_remove.empty()) {
        out += "\nenv_remove:";
        for (auto& n : s.env_remove) out += " " + n;
    }
    for (auto& [p, text] : s.files) out += "\nfile " + p.string() + ":\n" + text;
    if (s.input) out += "\ninput: " + s.input->string();
    if (s.output) out += "\noutput: " + s.output->string();
    if (s.warn_code) out += "\nwarn_code: " + std::to_string(*s.warn_code);
    if (s.script_guard == dump::ScriptGuard::PairLeftOut) out += "\nscript: pair left out";
    if (s.script_guard == dump::ScriptGuard::Restricted) out += "\nscript: restricted";
    return out;
}

inline std::string render(const std::expected<std::vector<dump::Step>, std::string>& plan) {
    if (!plan) return "error: " + plan.error();
    std::string out;
    for (auto& s : *plan) out += (out.empty() ? "" : "\n--\n") + render(s);
    return out;
}

// Every "{name}" in the text replaced by its value.
inline std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (auto& [k, v] : values)
        for (std::size_t at; (at = text.find(k)) != std::string::npos;) text.replace(at, k.size(), v);
    return text;
}

}  // namespace dump_test
