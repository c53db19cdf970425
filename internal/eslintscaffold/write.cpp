// Rendering every candidate and writing the scaffolds to disk.
#include <string>
#include <vector>

#include "internal/base/atomic_file.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/eslintscaffold/eslintscaffold.h"

namespace tarvo::eslintscaffold {

namespace {
constexpr mode_t kScaffoldFileMode = 0644;
}  // namespace

// Touches no disk. Each candidate ends up either in Skips with its reason or in Scaffolds, both in
// input order.
Rendered Render(const std::vector<mining::Candidate>& candidates) {
  Rendered r;
  for (const mining::Candidate& c : candidates) {
    if (std::string reason = detail::ineligible(c); !reason.empty()) {
      r.Skips.push_back(Skip{c.Identity, std::move(reason)});
      continue;
    }
    Scaffold s;
    s.RuleID = c.Rule.id;
    // Every family other than naming that gets past ineligible is rendered as an import rule.
    if (c.Family == "naming") {
      s.RuleFile = detail::renderNamingRule(c);
      s.TestFile = detail::renderNamingTest(c);
    } else {
      s.RuleFile = detail::renderForbidImportRule(c);
      s.TestFile = detail::renderForbidImportTest(c);
    }
    s.Candidate = c;
    r.Scaffolds.push_back(std::move(s));
  }
  return r;
}

// Stops at the first failure and returns it in Err; files written before it stay on disk and are
// listed in Files.
Written Write(const std::string& dir, const std::vector<mining::Candidate>& candidates) {
  Rendered rendered = Render(candidates);
  Written w;
  w.Scaffolds = std::move(rendered.Scaffolds);
  w.Skips = std::move(rendered.Skips);
  // With nothing to write, neither the directories nor an index are created.
  if (w.Scaffolds.empty()) return w;
  const std::string tests = base::path::join(dir, "tests");
  if (base::Status st = base::make_dirs(tests, 0755); !st) {
    w.Err = st;
    return w;
  }
  auto put = [&](const std::string& path, const std::string& text) {
    base::Status st = base::write_file_atomic(path, text, kScaffoldFileMode);
    // Recorded only after success, so Files never names a file that failed.
    if (st) w.Files.push_back(path);
    return st;
  };
  for (const Scaffold& s : w.Scaffolds) {
    if (base::Status st = put(base::path::join(dir, s.RuleID + ".js"), s.RuleFile); !st) {
      w.Err = st;
      return w;
    }
    if (base::Status st = put(base::path::join(tests, s.RuleID + ".test.js"), s.TestFile); !st) {
      w.Err = st;
      return w;
    }
  }
  // Written last, so that the index requires only rule files already in place.
  if (base::Status st = put(base::path::join(dir, "index.js"), detail::renderIndex(w.Scaffolds)); !st) w.Err = st;
  return w;
}

}  // namespace tarvo::eslintscaffold
