// Temporary trees, engines and small readers for the engine's tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/process.h"
#include "internal/base/temp_tree_test.h"
#include "internal/config/config.h"
#include "internal/engine/cache.h"
#include "internal/engine/engine.h"
#include "internal/factpath/factpath.h"
#include "internal/facts/store.h"

namespace tarvo::engine::testing {

// A fresh directory, removed with everything in it at the end of the test.
using TempDir = base::TempTree;

// An engine over the default configuration.
inline std::unique_ptr<Engine> NewEngine() {
  auto e = Engine::New(std::make_shared<config::Config>(config::Default()));
  EXPECT_TRUE(e.ok());
  return std::move(*e);
}

// The whole content of a file; "" when it cannot be read.
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The names of the store's facts, in store order.
inline std::vector<std::string> Names(const facts::Store& store) {
  std::vector<std::string> out;
  for (const auto& f : store.All()) out.push_back(f.name.str());
  return out;
}

// git in dir with a fixed identity and date, so that commits are repeatable
// and no user or system configuration is read.
inline void Git(const std::string& dir, std::vector<std::string> words) {
  std::vector<std::string> argv = {"git", "-C", dir};
  argv.insert(argv.end(), words.begin(), words.end());
  auto r = base::run_process(argv, {"GIT_AUTHOR_NAME=t", "GIT_AUTHOR_EMAIL=t@example.com",
                                    "GIT_COMMITTER_NAME=t", "GIT_COMMITTER_EMAIL=t@example.com",
                                    "GIT_AUTHOR_DATE=2024-05-01T10:00:00Z",
                                    "GIT_COMMITTER_DATE=2024-05-01T10:00:00Z",
                                    "GIT_CONFIG_GLOBAL=/dev/null", "GIT_CONFIG_NOSYSTEM=1"});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->exit_code, 0) << words[0];
}

// The messages of a captured log, without their time stamps.
inline std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1) {
    constexpr size_t kStamp = sizeof("2025/01/02 03:04:05 ") - 1;
    out.push_back(log.substr(at + kStamp, nl - at - kStamp));
  }
  return out;
}

// The cache key the named extractor gets over the files of hashes, with
// file's hash replaced by hash where file is given: comparing two shows
// whether that file enters the key.
inline std::string ExtractorKeyWith(const std::vector<std::shared_ptr<plugin::Extractor>>& extractors,
                                    std::map<std::string, std::string> hashes, const std::string& name,
                                    const std::string& file = {}, const std::string& hash = {}) {
  if (!file.empty()) hashes[file] = hash;
  std::vector<std::string> files;
  for (const auto& [f, _] : hashes) files.push_back(f);
  auto keys = ComputeExtractorKeys(extractors, files, hashes);
  EXPECT_TRUE(keys.has_value());
  return keys ? keys->at(name) : std::string();
}

// A test of an extractor run over a repository in a temporary directory:
// files written into it, runs with what they logged kept, the log's lines
// of the extractor's tag, and the error reading a file gives.
template <class ExtractorT>
class ExtractorDriverTest : public ::testing::Test {
 protected:
  void Write(const std::string& rel, const std::string& body) { tmp_.Write(rel, body); }
  plugin::FactList Run(const std::vector<std::string>& files, const base::Context& ctx = base::Context::background()) {
    ::testing::internal::CaptureStderr();
    auto got = ExtractorT().Extract(ctx, tmp_.path(), files);
    log_ = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(got.ok());
    return got.ok() ? *got : plugin::FactList{};
  }
  // The last run's log lines holding tag, from the tag on (without their
  // time stamps).
  std::vector<std::string> LinesTagged(std::string_view tag) const {
    std::vector<std::string> out;
    for (size_t at = 0, nl; (nl = log_.find('\n', at)) != std::string::npos; at = nl + 1) {
      const std::string_view line = std::string_view(log_).substr(at, nl - at);
      if (const size_t t = line.find(tag); t != std::string_view::npos) out.emplace_back(line.substr(t));
    }
    return out;
  }
  // The message reading rel in the repository fails with.
  std::string ReadError(const std::string& rel) const {
    auto r = factpath::ReadInRoot(tmp_.path(), rel);
    EXPECT_FALSE(r.ok()) << rel;
    return r.ok() ? "" : r.error().message();
  }

  TempDir tmp_;
  std::string log_;
};

}  // namespace tarvo::engine::testing
