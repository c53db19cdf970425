/*
 * Measures who contributes to which module from git history and routes a verdict's reviewers by
 * it. ReadAuthorship runs one git log, the walker credits commits to the non-test modules their
 * paths resolve to, and summarise turns the counts into shares, a top author and a major and minor
 * split. AttachReviewers later works from that finished Authorship without running git. Both sides
 * resolve paths through reviewersModuleOf, so the module names they look up by agree. Git trouble
 * ends in Cause and is not raised.
 */
#include "pkg/check/reviewers.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/base/git.h"
#include "internal/base/utf8.h"
#include "internal/explainers/common/module_graph.h"
#include "internal/explainers/common/modules.h"
#include "internal/facts/store.h"
#include "pkg/check/sources.h"

namespace tarvo::check {
namespace {

namespace common = explainers::common;

// The non-test module a path of the window belongs to; "" when none.
std::string reviewersModuleOf(const common::ModuleSets& sets, std::string_view path, std::string_view repo) {
  facts::Fact f;
  f.file = path;
  f.repo = repo;
  std::string m = common::resolveModuleDir(sets.production, sets.test, f);
  if (!sets.production.contains(m) || sets.test.contains(m)) return "";
  return m;
}

// Per-module counts while the log is walked.
struct reviewersCounts {
  std::map<std::string, std::map<std::string, int64_t>> byAuthor;  // module -> author -> commits
  std::map<std::string, int64_t> commits;                         // module -> commits
};

// Both counters rise together, so a module's per-author counts add up to its commit count. The set
// holds a module once, so a commit with three files in one module adds 1, not 3. An empty author
// marks either a nameless commit or the state before the first header, and nothing is counted for
// it.
void reviewersCloseCommit(reviewersCounts& counts, const std::string& author, const std::set<std::string>& modules) {
  if (author.empty()) return;
  for (const std::string& m : modules) {
    ++counts.byAuthor[m][author];
    ++counts.commits[m];
  }
}

// Walks "git log -z --format=%x00%aN --name-only": an empty field opens a
// commit and the field after it is the author; the paths follow, the first
// behind the one line feed git writes after the header. NUL separation
// keeps paths as they are, where line-based output would quote them.
void reviewersWalkLog(std::string_view log, const common::ModuleSets& sets, Authorship& a, reviewersCounts& counts) {
  std::string author;
  std::set<std::string> modules;
  bool expectAuthor = false;
  bool firstPath = false;
  size_t start = 0;
  // The bound includes log.size() so that the empty field after a closing NUL is still read. The
  // bytes NUL Ann NUL LF a.ts NUL NUL Bob split into "", Ann, LF a.ts, "", Bob: the second empty
  // field closes Ann's commit and announces Bob.
  while (start <= log.size()) {
    size_t end = log.find('\0', start);
    const bool last = end == std::string_view::npos;
    if (last) end = log.size();
    std::string_view field = log.substr(start, end - start);
    start = end + 1;
    // Tested before the empty-field case, because a blank author name is an empty field too and
    // would otherwise pass for the start of another commit. Such a commit raises neither Commits
    // nor a module count.
    if (expectAuthor) {
      expectAuthor = false;
      author = std::string(base::trim_space(field));
      if (!author.empty()) {
        a.authors.insert(author);
        ++a.Commits;
      }
      firstPath = true;
      if (last) break;
      continue;
    }
    if (field.empty()) {
      if (last) break;
      reviewersCloseCommit(counts, author, modules);
      author.clear();
      modules.clear();
      expectAuthor = true;
      continue;
    }
    if (firstPath) {
      firstPath = false;
      // The field is not empty here, so front() is valid. A later file name that really begins
      // with a line feed keeps it.
      if (field.front() == '\n') field.remove_prefix(1);
    }
    if (!author.empty() && !field.empty()) {
      std::string m = reviewersModuleOf(sets, field, "");
      if (!m.empty()) modules.insert(std::move(m));
    }
    if (last) break;
  }
  // No header follows the last commit, so the loop ends without closing it.
  reviewersCloseCommit(counts, author, modules);
}

}  // namespace

double ModuleAuthorship::ShareOf(std::string_view author) const {
  auto it = Shares.find(std::string(author));
  return it == Shares.end() ? 0.0 : it->second;
}

bool ModuleAuthorship::IsMajor(std::string_view author) const { return !Sparse && ShareOf(author) >= kMajorShare; }

// Not the opposite of IsMajor: Sparse is ignored here, so the sole author of a four-commit module
// is neither major nor minor, while someone with no commits is minor in it.
bool ModuleAuthorship::IsMinor(std::string_view author) const { return ShareOf(author) < kMajorShare; }

ModuleAuthorship summarise(std::string module, const std::map<std::string, int64_t>& counts, int64_t commits) {
  ModuleAuthorship m;
  m.Module = std::move(module);
  m.Commits = commits;
  m.Total = static_cast<int64_t>(counts.size());
  m.Sparse = commits < kSparseCommits;
  for (const auto& [author, n] : counts) {  // ascending byte order of name
    const double share = commits > 0 ? static_cast<double>(n) / static_cast<double>(commits) : 0.0;
    m.Shares[author] = share;
    // Counted by share alone, also in a sparse module, where IsMajor still says no. The bound is
    // inclusive: 1 commit of 20 is 0.05 and major, 1 of 21 is about 0.048 and minor.
    if (share >= kMajorShare) {
      ++m.Major;
    } else {
      ++m.Minor;
    }
    if (share > m.TopShare) {
      m.TopAuthor = author;
      m.TopShare = share;
    }
  }
  return m;
}

Authorship ReadAuthorship(const std::string& repo_dir, int64_t window, const facts::Store* store) {
  Authorship a;
  a.Window = window;
  if (window <= 0 || store == nullptr) {
    a.Cause = "empty_window";
    return a;
  }
  if (!base::RunGit(repo_dir, {"rev-parse", "--is-inside-work-tree"})) {
    a.Cause = "no_git";
    return a;
  }
  // A .mailmap that is no regular file maps no name, and git would wait on
  // it: the names are then read as the commits hold them, without it.
  const bool mailmap = !base::IrregularGitFile(repo_dir, {.mailmap = true});
  std::vector<std::string> words = {"log",  "-z", "--relative", "--no-merges", "--no-ext-diff", "--no-textconv",
                                    "-n",   std::to_string(window), mailmap ? "--format=%x00%aN" : "--format=%x00%an",
                                    "--name-only"};
  // The -c option belongs to git itself, so it must stand before the log subcommand.
  if (!mailmap) words.insert(words.begin(), {"-c", "log.mailmap=false"});
  auto log = base::RunGitRaw(repo_dir, words, {.opens = mailmap ? base::kGitOpensAuthors : base::kGitOpensCommits});
  if (!log) {
    // git log refuses a repository without commits; that is an empty
    // history, not a missing git.
    a.Cause = base::RunGit(repo_dir, {"rev-parse", "--verify", "-q", "HEAD"}) ? "no_git" : "empty_window";
    return a;
  }
  const common::ModuleSets sets = common::ModuleNameSets(*store);
  reviewersCounts counts;
  reviewersWalkLog(*log, sets, a, counts);
  if (a.Commits == 0) {
    a.Cause = "empty_window";
    return a;
  }
  // A full window needs no older history, so shallowness matters only when fewer commits came
  // back. This Cause is a caveat, not a failure: the modules below are still filled in from what
  // was read.
  if (a.Commits < window) {
    auto shallow = base::RunGit(repo_dir, {"rev-parse", "--is-shallow-repository"});
    if (shallow && base::trim_space(*shallow) == "true") a.Cause = "shallow";
  }
  for (const auto& [module, n] : counts.commits) a.byModule[module] = summarise(module, counts.byAuthor[module], n);
  return a;
}

std::string Actor(const std::string& repo_dir, std::string_view given) {
  std::string_view trimmed = base::trim_space(given);
  if (!trimmed.empty()) return std::string(trimmed);
  auto name = base::RunGit(repo_dir, {"config", "user.name"});
  if (!name) return "";
  return std::string(base::trim_space(*name));
}

std::vector<MajorMinorDependency> majorMinorDependencies(const Authorship& authorship, std::string_view actor,
                                                         const std::vector<std::string>& importers) {
  std::vector<MajorMinorDependency> out;
  std::unordered_set<std::string> seen;
  for (const std::string& importer : importers) {
    if (!seen.insert(importer).second) continue;
    auto it = authorship.byModule.find(importer);
    if (it == authorship.byModule.end() || !it->second.IsMajor(actor)) continue;
    out.push_back({importer, it->second.ShareOf(actor)});
  }
  std::sort(out.begin(), out.end(), [](const MajorMinorDependency& x, const MajorMinorDependency& y) {
    if (x.Share != y.Share) return x.Share > y.Share;
    return x.Dependent < y.Dependent;
  });
  return out;
}

Verdict AttachReviewers(const facts::Store* store, const Authorship* authorship, std::string_view actor, Verdict v) {
  if (store == nullptr || authorship == nullptr || !v.Diff) return v;
  if (v.Status != kClean && v.Status != kRegression && v.Status != kPartialClean && v.Status != kPartialRegression) {
    return v;
  }
  auto r = std::make_shared<Reviewers>();
  r->Actor = std::string(actor);
  r->Window = authorship->Window;
  r->Cause = authorship->Cause;
  std::string who(actor);
  // The record keeps the actor as given; clearing who is what switches off the actor's share, the
  // minor flag and the importer lookup for a name the window does not hold.
  if (!who.empty() && !authorship->Knows(who)) {
    r->ActorUnknown = true;
    who.clear();
  }

  const common::ModuleSets sets = common::ModuleNameSets(*store);
  std::set<std::string> touched;
  for (const explainers::constraints::ChangedFile& f : changedFiles(*v.Diff)) {
    std::string m = reviewersModuleOf(sets, f.Path, f.Repo);
    if (!m.empty()) touched.insert(std::move(m));
  }

  // The module graph runs from importer to imported; it is turned round here to ask who imports a
  // touched module. It is built just for a known actor, since the owner part needs no graph.
  std::unordered_map<std::string, std::vector<std::string>> importers;
  if (!who.empty()) {
    for (const auto& [from, targets] : common::BuildModuleGraphExcluding(*store, {})) {
      for (const std::string& to : targets) importers[to].push_back(from);
    }
  }

  for (const std::string& module : touched) {
    auto it = authorship->byModule.find(module);
    if (it == authorship->byModule.end()) continue;
    const ModuleAuthorship& ma = it->second;
    ReviewerRoute route;
    route.Module = module;
    route.Minor = ma.Minor;
    route.Total = ma.Total;
    route.Commits = ma.Commits;
    if (!ma.Sparse && ma.TopShare >= kOwnerShare) {
      route.Owner = ma.TopAuthor;
      route.OwnerShare = ma.TopShare;
    }
    if (!who.empty()) {
      route.ActorShare = ma.ShareOf(who);
      route.ActorIsMinor = ma.IsMinor(who);
      if (route.ActorIsMinor) {
        auto imp = importers.find(module);
        if (imp != importers.end()) route.ViaDependents = majorMinorDependencies(*authorship, who, imp->second);
      }
    }
    r->Routes.push_back(std::move(route));
  }
  // Set even with no routes, so that Cause and ActorUnknown are still carried along.
  v.Reviewers = std::move(r);
  return v;
}

}  // namespace tarvo::check
