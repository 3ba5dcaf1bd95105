#pragma once
// A private program folder for the saved-query tests, and small file and git
// helpers over real temporary folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "persist.h"
#include "saved.h"
#include "strutil.h"
#include "support/app_harness.h"

namespace saved {
inline void PrintTo(const GitStatus& s, std::ostream* os) {
    *os << "{branch \"" << s.branch << "\"";
    for (const auto& [path, state] : s.files) *os << ", " << state << " " << path;
    *os << "}";
}
}  // namespace saved

namespace saved_test {

namespace fs = std::filesystem;

// The program's files in a private folder for each test.
using Env = app_test::Env;

inline void put(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// git in folder; fails the test when git does.
inline std::string git(const fs::path& folder, std::vector<std::string> args) {
    auto r = saved::git_commit(folder, args);
    EXPECT_TRUE(r.has_value()) << args.front() << ": " << (r ? "" : r.error());
    return r.value_or("");
}

inline void git_init(const fs::path& folder) {
    fs::create_directories(folder);
    git(folder, {"init", "-q", "-b", "main"});
    git(folder, {"config", "user.email", "t@example.com"});
    git(folder, {"config", "user.name", "T"});
    git(folder, {"config", "commit.gpgsign", "false"});
}

inline const saved::SavedQuery* find(const saved::Library& lib, std::string_view id) {
    for (const auto& q : lib.queries)
        if (q.id == id) return &q;
    return nullptr;
}

}  // namespace saved_test
