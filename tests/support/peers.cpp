#include "support/peers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace peers {

namespace fs = std::filesystem;

const std::string& Peer::operator[](std::string_view key) const {
  auto it = values.find(key);
  if (it == values.end())
    throw std::runtime_error("peer '" + name + "' has no value '" + std::string(key) + "'");
  return it->second;
}

int Peer::port() const {
  const std::string& p = (*this)["port"];
  try {
    return std::stoi(p);
  } catch (const std::exception&) {
    throw std::runtime_error("peer '" + name + "' has a bad port '" + p + "'");
  }
}

fs::path dir() {
  if (const char* d = std::getenv("QUILVANE_PEERS_DIR"); d && *d) return d;
  return QUILVANE_PEERS_DIR;
}

Peer get(std::string_view name) {
  Peer peer{std::string(name), {}};
  fs::path file = dir() / (peer.name + ".env");
  std::ifstream in(file);
  if (!in)
    throw std::runtime_error(
        "peer '" + peer.name + "' is not running: " + file.string() +
        " is missing. Run the test through ctest (it starts the peer), or start it by hand with "
        "tests/peers/peer.sh start " + peer.name + " " + dir().string());
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    peer.values.insert_or_assign(line.substr(0, eq), line.substr(eq + 1));
  }
  return peer;
}

void export_env(const Peer& peer) {
  for (const auto& [key, value] : peer.values) {
    bool upper = !key.empty() && key.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
    if (upper) ::setenv(key.c_str(), value.c_str(), 1);
  }
}

namespace {

fs::path make_temp() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/quilvane-test-XXXXXX";
  if (!::mkdtemp(tmpl.data()))
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
  return tmpl;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Folders handed out by temp_dir(), removed when the test that asked ends.
// Folders asked for outside a test (suite set-up, main) wait for exit.
struct Pending {
  std::mutex mu;
  std::vector<fs::path> test_paths;
  std::vector<fs::path> exit_paths;
  bool listening = false;

  void remove(std::vector<fs::path>& which) {
    std::vector<fs::path> taken;
    {
      std::lock_guard lock(mu);
      taken.swap(which);
    }
    for (const auto& p : taken) remove_quietly(p);
  }
};

Pending& pending() {
  static Pending* p = [] {
    auto* made = new Pending;
    std::atexit([] {
      pending().remove(pending().test_paths);
      pending().remove(pending().exit_paths);
    });
    return made;
  }();
  return *p;
}

class Cleaner : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { pending().remove(pending().test_paths); }
};

}  // namespace

fs::path temp_dir() {
  fs::path p = make_temp();
  Pending& pend = pending();
  bool in_test = ::testing::UnitTest::GetInstance()->current_test_info() != nullptr;
  bool add_listener = false;
  {
    std::lock_guard lock(pend.mu);
    (in_test ? pend.test_paths : pend.exit_paths).push_back(p);
    add_listener = in_test && !pend.listening;
    if (in_test) pend.listening = true;
  }
  if (add_listener) ::testing::UnitTest::GetInstance()->listeners().Append(new Cleaner);
  return p;
}

TempDir::TempDir() : path_(make_temp()) {}
TempDir::~TempDir() { remove_quietly(path_); }

}  // namespace peers
