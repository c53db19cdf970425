// The counterfactual of a patch: the repository copied into a scratch
// directory of its own, the patch played onto the copy, both trees
// snapshotted, and their constraint findings compared by title.
#pragma once

#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/facts/fact.h"
#include "pkg/plan/patch.h"
#include "pkg/plan/plan.h"

namespace tarvo::facts {
struct Snapshot;
}

namespace tarvo::plan {

// A directory made with mkdtemp (so mode 0700) under TMPDIR, else /tmp,
// named "tarvo-plan-" and a unique part. It is removed with everything in
// it when the owner goes, however the work ends; the removal never follows
// a symbolic link, and the copy inside holds the repository's links.
class scratchDir {
 public:
  static base::Result<scratchDir> make();
  scratchDir(scratchDir&& other) noexcept;
  scratchDir& operator=(scratchDir&&) = delete;
  scratchDir(const scratchDir&) = delete;
  ~scratchDir();
  const std::string& path() const { return path_; }

 private:
  explicit scratchDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Removes the tree at path without following any symbolic link in it;
// directories whose permissions keep their entries in are opened up first.
// Best effort: what cannot be removed stays.
void removeTreeNoFollow(const std::string& path);

base::Result<Counterfactual> counterfactual(const base::Context& ctx, const Request& req,
                                            const std::vector<PatchFile>& patch);

// The snapshot's insights of source "constraints", by title.
std::vector<facts::Insight> constraintFindings(const facts::Snapshot& snapshot);
Verdict verdictOf(const facts::Insight& finding);
// By title, bytewise; equal titles keep their order.
void sortVerdicts(std::vector<Verdict>& verdicts);

}  // namespace tarvo::plan
