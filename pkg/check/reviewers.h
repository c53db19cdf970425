// Who owns the modules a change touched, measured from git history rather
// than declared: the last commits of the repository are attributed to the
// snapshot's modules through the paths they touched, and each author's
// share of a module's commits makes them a major or a minor contributor.
// The routing it attaches to a verdict steers people and is never graded.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/check/verdict.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::check {

// An author at or above this share of a module's commits is major there.
inline constexpr double kMajorShare = 0.05;
// The top author owns a module from this share on (when it is not sparse).
inline constexpr double kOwnerShare = 0.5;
// A module touched by fewer commits of the window is sparse.
inline constexpr int64_t kSparseCommits = 5;

// The authorship of one module over the window.
struct ModuleAuthorship {
  std::string Module;                   // "module"
  std::map<std::string, double> Shares;  // "shares": author -> share of the module's commits
  int64_t Commits = 0;                  // "commits"
  int64_t Total = 0;                    // "total": distinct authors
  int64_t Major = 0;                    // "major"
  int64_t Minor = 0;                    // "minor"
  std::string TopAuthor;                // "top_author"
  double TopShare = 0;                  // "top_share"
  bool Sparse = false;                  // "sparse", left out when false

  // The author's share; 0 for an author with no commit here.
  double ShareOf(std::string_view author) const;
  // Not sparse, and a share of at least kMajorShare.
  bool IsMajor(std::string_view author) const;
  // A share below kMajorShare.
  bool IsMinor(std::string_view author) const;
};

// One window of history read against a snapshot's modules.
struct Authorship {
  int64_t Window = 0;   // "window": commits asked for
  int64_t Commits = 0;  // "commits": commits read, merges excluded
  std::string Cause;    // "cause": "no_git", "empty_window" or "shallow"; left out when empty
  std::map<std::string, ModuleAuthorship> byModule;  // modules some commit touched
  std::set<std::string, std::less<>> authors;        // every author of the window

  bool Knows(std::string_view author) const { return authors.find(author) != authors.end(); }
};

// Reads the last window commits of the repository (merges excluded) against
// the store's non-test modules. Never fails: trouble ends in Cause.
Authorship ReadAuthorship(const std::string& repo_dir, int64_t window, const facts::Store* store);

// The given actor trimmed, else git's configured user name; "" when neither.
std::string Actor(const std::string& repo_dir, std::string_view given);

// The verdict with the owners of the modules its delta touched and, for an
// actor who is a minor contributor there, the importing modules where the
// actor is major. Unchanged without a store, an authorship or a diff, or
// when the verdict was not graded.
Verdict AttachReviewers(const facts::Store* store, const Authorship* authorship, std::string_view actor, Verdict v);

// One module's authorship from its per-author commit counts and its commit
// count.
ModuleAuthorship summarise(std::string module, const std::map<std::string, int64_t>& counts, int64_t commits);

// The importers (each once) that have authorship, are not sparse and where
// the actor is major, best share first, then by name.
std::vector<MajorMinorDependency> majorMinorDependencies(const Authorship& authorship, std::string_view actor,
                                                         const std::vector<std::string>& importers);

}  // namespace tarvo::check
