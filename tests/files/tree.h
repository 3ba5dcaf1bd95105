// A real temporary folder tree for the file tool tests, with its canonical
// path, so expected paths read as the tools give them.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "../config/scratch.h"
#include "files.h"
#include "support/peers.h"

namespace files_test {

namespace fs = std::filesystem;

struct Tree {
    peers::TempDir dir;
    fs::path t = fs::canonical(dir.path());

    std::string at(std::string_view rel) const { return (t / rel).string(); }
    // A file with its folders.
    void file(std::string_view rel, const std::string& bytes = "") const {
        fs::create_directories((t / rel).parent_path());
        scratch::write(t / rel, bytes);
    }
    void folder(std::string_view rel) const { fs::create_directories(t / rel); }
    void link(std::string_view rel, const fs::path& target) const { fs::create_symlink(target, t / rel); }
    files::SharedFolder share(std::string_view rel, bool changes) const { return {at(rel), changes}; }
};

// The call's result object, failing the test on an error or no answer.
inline files::Json ok(const std::vector<files::SharedFolder>& f, std::string_view name, const files::Json& args) {
    auto r = files::call_with(f, name, args);
    if (!r) {
        ADD_FAILURE() << name << ": no answer";
        return {};
    }
    if (!*r) {
        ADD_FAILURE() << name << " " << args.dump() << ": " << r->error();
        return {};
    }
    return **r;
}

// The call's error text ("" when it succeeded).
inline std::string err(const std::vector<files::SharedFolder>& f, std::string_view name, const files::Json& args) {
    auto r = files::call_with(f, name, args);
    if (!r) return "no answer";
    return *r ? std::string() : r->error();
}

}  // namespace files_test
