// A scratch repository with a configured history directory, a runner whose
// streams are captured, and helpers that record revisions through the
// history writer, for the tests of the history commands.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "internal/base/io.h"
#include "internal/base/temp_tree_test.h"
#include "internal/history/write.h"
#include "pkg/command/runner.h"
#include "pkg/history/blobs.h"
#include "pkg/history/history.h"

namespace tarvo::command::testing {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
    ::tzset();
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
    ::tzset();
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// "sha256:" + the 7 given hex digits + 57 zeros.
inline std::string revisionID(std::string_view short_id) {
  return "sha256:" + std::string(short_id) + std::string(57, '0');
}

inline std::string moduleLine(std::string_view name) {
  return fmt::format(R"({{"kind":"module","name":"{}","file":"{}.go"}})", name, name);
}
inline std::string symbolLine(std::string_view name) {
  return fmt::format(R"({{"kind":"symbol","name":"{}","file":"{}.go"}})", name, name);
}

class HistoryCommandTest : public ::testing::Test {
 protected:
  HistoryCommandTest() {
    std::filesystem::create_directories(repo_);
    std::filesystem::create_directories(base_ + "/home");
    home_.emplace("HOME", base_ + "/home");
    writeFile(repo_ + "/skelda.yaml", fmt::format("history:\n  dir: {}\n", root_));
    r_.out = &out_sink_;
    r_.err = &err_sink_;
    r_.spawn_update_refresh = [] {};
  }

  static void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // A committed revision on main at the given time.
  static history::Entry revision(std::string_view short_id, std::string at, std::string commit,
                                 std::string epoch = "aaaaaa000000") {
    history::Entry e;
    e.ID = revisionID(short_id);
    e.Repo = "shop";
    e.At = std::move(at);
    e.Epoch = std::move(epoch);
    facts::GitInfo git;
    git.ref = "main";
    git.commit = std::move(commit);
    e.Git = git;
    return e;
  }

  // Appends e with the given fact lines as its contents (none: a revision
  // whose contents were never stored).
  void record(const history::Entry& e, std::optional<std::vector<std::string>> fact_lines = std::vector<std::string>{}) {
    std::optional<history::Contents> contents;
    if (fact_lines) {
      history::Contents c;
      c.FactLines = *fact_lines;
      std::sort(c.FactLines.begin(), c.FactLines.end());
      c.Receipt.snapshot_id = e.ID;
      c.Receipt.repo_path = repo_;
      c.Receipt.generated_at = e.At;
      c.Receipt.git = e.Git;
      c.Receipt.fact_count = static_cast<int64_t>(c.FactLines.size());
      c.Receipt.tarvo_version = tarvo_version_;
      if (!extractors_.empty()) c.Receipt.extractors = extractors_;
      contents = std::move(c);
    }
    auto appended = history::Append(root_, e, history::Options{}, contents, 0);
    ASSERT_TRUE(appended.ok()) << appended.error().message();
  }

  void clearOutput() {
    out_.clear();
    err_.clear();
  }

  const base::TempTree tmp_{"tarvo-histcmd"};
  const std::string base_ = tmp_.path();
  const std::string repo_ = base_ + "/repo";
  // Under ~/.tarvo: the repository's own configuration names it, and such a
  // file may name no directory outside the repository and ~/.tarvo.
  const std::string root_ = base_ + "/home/.tarvo/history";
  // What the receipts of recorded revisions name.
  std::string tarvo_version_;
  std::vector<std::string> extractors_;
  std::string out_, err_;
  base::StringSink out_sink_{out_}, err_sink_{err_};
  Runner r_;
  ScopedEnv tz_{"TZ", "UTC"};
  std::optional<ScopedEnv> home_;
};

}  // namespace tarvo::command::testing
