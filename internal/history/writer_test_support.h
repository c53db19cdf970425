// Fixtures the writer's tests share: a scratch history root and revisions
// with small, decodable contents.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "internal/base/fs.h"
#include "internal/base/temp_tree_test.h"
#include "pkg/history/blobs.h"
#include "pkg/history/history.h"

namespace tarvo::history::writertest {

// A fresh directory under the test's temporary directory, removed after.
class ScratchDir : public base::TempTree {
 public:
  explicit ScratchDir(std::string_view name) : TempTree("tarvo-history-" + std::string(name)) {}

  std::string operator/(std::string_view rel) const { return At(std::string(rel)); }
};

// "sha256:" and 64 hex digits, distinct per n.
inline std::string snapshotID(uint32_t n) { return fmt::format("sha256:{:08x}{}", n, std::string(56, 'e')); }

inline facts::GitInfo gitAt(std::string commit, bool dirty = false) {
  facts::GitInfo git;
  git.ref = "main";
  git.commit = std::move(commit);
  git.dirty = dirty;
  return git;
}

inline Entry entryFor(uint32_t n, std::optional<facts::GitInfo> git, std::string epoch = "0123456789ab") {
  Entry e;
  e.ID = snapshotID(n);
  e.Repo = "/src/shop";
  e.At = fmt::format("2026-01-01T00:00:{:02d}Z", n % 60);
  e.Epoch = std::move(epoch);
  e.Git = std::move(git);
  e.Summary.FactCount = n % 1000;
  return e;
}

// A decodable fact line.
inline std::string factLine(std::string_view name) {
  return fmt::format(R"({{"kind":"module","name":"{}","file":"{}"}})", name, name);
}

// Contents whose receipt names the entry, as a recorded snapshot's does.
inline Contents contentsFor(const Entry& e, std::vector<std::string> fact_lines) {
  Contents c;
  c.FactLines = std::move(fact_lines);
  c.Receipt.snapshot_id = e.ID;
  c.Receipt.repo_path = e.Repo;
  c.Receipt.generated_at = e.At;
  c.Receipt.git = e.Git;
  c.Receipt.fact_count = static_cast<int64_t>(c.FactLines.size());
  return c;
}

inline std::string readText(const std::string& path) {
  auto text = base::read_file(path);
  return text ? *text : std::string("<unreadable>");
}

inline mode_t modeOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The names in dir beginning with prefix.
inline std::vector<std::string> namesWithPrefix(const std::string& dir, std::string_view prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

// The ids of the entries, in their order.
inline std::vector<std::string> idsOf(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.ID);
  return out;
}

}  // namespace tarvo::history::writertest
