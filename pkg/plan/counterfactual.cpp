/*
 * Works out how a patch would change a repository's constraint findings by applying it to a
 * scratch copy. The copy is made and patched first, then the repository and the copy are
 * snapshotted in that order, and findings are sorted by whether their title occurs in both runs.
 * The scratch directory belongs to a local object, so an early return or an exception removes it
 * as well. Rule names and reasons are parsed back out of the finding text, which ties ruleOf and
 * becauseOf to its exact wording.
 */
#include "pkg/plan/counterfactual.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "internal/base/path.h"
#include "internal/facts/snapshot.h"

namespace tarvo::plan {

base::Result<scratchDir> scratchDir::make() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. A trailing slash is then dropped, so "/var/tmp/" gives
  // "/var/tmp/tarvo-plan-XXXXXX".
  std::string pattern = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  if (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/tarvo-plan-XXXXXX";
  // mkdtemp overwrites the six X characters in place, so on success pattern holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) return base::Error::from_errno("mkdtemp", pattern, errno);
  return scratchDir(std::move(pattern));
}

// The source must end up empty, or both destructors would remove the same tree; a plain string
// move does not promise that.
scratchDir::scratchDir(scratchDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

scratchDir::~scratchDir() {
  if (!path_.empty()) removeTreeNoFollow(path_);
}

namespace {

// A directory of the tree opened without following a link, with the
// directory that holds it. Opening one the tree's own permissions lock
// (a copied 0500 or 0000 directory) first makes it ours to empty.
int openDirNoFollow(int parent, const char* name) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(parent, name, flags);
  if (fd >= 0 || errno != EACCES) return fd;
  struct stat st;
  // fchmodat with flag 0 follows links, so the entry has to be a directory itself before its mode
  // is changed.
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return -1;
  if (::fchmodat(parent, name, 0700, 0) != 0) return -1;
  return ::openat(parent, name, flags);
}

}  // namespace

// Walks depth first with an explicit stack of open directories. Entries are opened and removed
// relative to their parent's descriptor, and a directory is removed only once readdir has run out
// of entries in it.
void removeTreeNoFollow(const std::string& path) {
  struct frame {
    DIR* dir;
    int parent;  // the holding directory's descriptor; AT_FDCWD for the top
    std::string name;
  };
  int top = openDirNoFollow(AT_FDCWD, path.c_str());
  if (top < 0) {
    ::unlink(path.c_str());  // a link or a file: only the entry itself goes
    return;
  }
  ::fchmod(top, 0700);
  std::vector<frame> stack;
  // On success the stream owns the descriptor and closedir closes it; on failure it is still ours
  // to close.
  if (DIR* d = ::fdopendir(top)) {
    stack.push_back({d, AT_FDCWD, path});
  } else {
    ::close(top);
    return;
  }
  while (!stack.empty()) {
    DIR* dir = stack.back().dir;
    const int fd = ::dirfd(dir);
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      // Both values are taken before the pop destroys the frame. The parent's descriptor is still
      // open, because its frame lies below this one on the stack.
      const int parent = stack.back().parent;
      const std::string name = std::move(stack.back().name);
      stack.pop_back();
      ::closedir(dir);
      ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
      continue;
    }
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    // Some filesystems report DT_UNKNOWN; for those the attempt to open the entry as a directory
    // settles the question.
    if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) {
      ::unlinkat(fd, e->d_name, 0);
      continue;
    }
    const int sub = openDirNoFollow(fd, e->d_name);
    if (sub < 0) {
      ::unlinkat(fd, e->d_name, 0);  // not a directory after all (a link, when d_type was unknown)
      continue;
    }
    ::fchmod(sub, 0700);
    DIR* d = ::fdopendir(sub);
    if (d == nullptr) {
      ::close(sub);
      continue;
    }
    // The name is copied because the next readdir on the same stream may overwrite the entry.
    stack.push_back({d, fd, std::string(n)});
  }
}

namespace {

// The scratch copy is named like the repository, so that the patched run
// labels its facts as the unpatched run does.
std::string scratchName(const std::string& root) {
  std::string name = base::path::base(base::path::clean(root));
  // With ".." as the name, the copy's path would lead out of the scratch directory.
  if (name == "/" || name == "." || name == "..") name = "repo";
  return name;
}

// Asks the factory for a new generator on each call. A null generator or snapshot becomes an
// error, so callers may dereference the result unchecked.
base::Result<std::shared_ptr<const facts::Snapshot>> generate(const base::Context& ctx, const EngineFactory& factory,
                                                             const std::string& dir) {
  auto gen = factory();
  if (!gen) return gen.error();
  if (*gen == nullptr) return base::Error("the engine factory gave no generator");
  auto snap = (*gen)->GenerateSnapshot(ctx, dir, false);
  if (!snap) return snap.error();
  if (*snap == nullptr) return base::Error("the snapshot run gave no snapshot");
  return std::move(*snap);
}

bool declaresComponent(const facts::Snapshot& snapshot) {
  if (!snapshot.facts) return false;
  for (const facts::Fact& f : *snapshot.facts) {
    if (f.kind.view() != "intent") continue;
    const facts::Value* v = f.Prop("intent_kind");
    const facts::Str* kind = v != nullptr ? v->as_string() : nullptr;
    if (kind != nullptr && kind->view() == "component") return true;
  }
  return false;
}

}  // namespace

std::vector<facts::Insight> constraintFindings(const facts::Snapshot& snapshot) {
  std::vector<facts::Insight> out;
  if (!snapshot.insights) return out;
  for (const facts::Insight& in : *snapshot.insights) {
    if (in.source == "constraints") out.push_back(in);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const facts::Insight& a, const facts::Insight& b) { return a.title < b.title; });
  return out;
}

// A finding without evidence gives a verdict with an empty evidence list.
Verdict verdictOf(const facts::Insight& finding) {
  Verdict v;
  v.Rule = ruleOf(finding.title);
  v.Title = finding.title;
  v.Because = becauseOf(finding.description);
  if (finding.evidence) v.Evidence = *finding.evidence;
  return v;
}

void sortVerdicts(std::vector<Verdict>& verdicts) {
  std::stable_sort(verdicts.begin(), verdicts.end(),
                   [](const Verdict& a, const Verdict& b) { return a.Title < b.Title; });
}

// Takes the text between a known prefix and its separator: "Constraint a violated: gone" gives
// "a". Guidance titles carry the rule after the first ": ", so "Guidance for x: g" gives "g".
// Other titles give an empty string.
std::string ruleOf(std::string_view title) {
  struct row {
    std::array<std::string_view, 3> prefixes;
    std::string_view separator;
  };
  static constexpr row kRows[] = {
      {{"Strict constraint ", "Advisory constraint ", "Constraint "}, " violated:"},
      {{"forbid_reach rule ", "require_edge rule ", "protocol rule "}, " skipped:"},
  };
  for (const row& r : kRows) {
    for (std::string_view prefix : r.prefixes) {
      if (!title.starts_with(prefix)) continue;
      const std::string_view rest = title.substr(prefix.size());
      const size_t at = rest.find(r.separator);
      if (at != std::string_view::npos) return std::string(rest.substr(0, at));
    }
  }
  constexpr std::string_view kGuidance = "Guidance for ";
  if (title.starts_with(kGuidance)) {
    const std::string_view rest = title.substr(kGuidance.size());
    const size_t at = rest.find(": ");
    if (at != std::string_view::npos) return std::string(rest.substr(at + 2));
  }
  return "";
}

std::string becauseOf(std::string_view description) {
  constexpr std::string_view kBecause = "Because: ";
  // The last marker wins, so an earlier "Because: " inside the description does not cut the reason
  // short.
  const size_t at = description.rfind(kBecause);
  if (at == std::string_view::npos) return "";
  return std::string(description.substr(at + kBecause.size()));
}

base::Result<Counterfactual> counterfactual(const base::Context& ctx, const Request& req,
                                            const std::vector<PatchFile>& patch) {
  auto dir = scratchDir::make();
  if (!dir) return dir.error();
  const std::string copy = dir->path() + "/" + scratchName(req.Root);
  std::set<std::string> skip;
  if (!req.OutputDir.empty()) skip.insert(req.OutputDir);
  if (auto copied = copyTree(req.Root, copy, skip); !copied) {
    return base::Error::wrap("materializing the scratch copy", copied.error());
  }
  // Applied before either snapshot, so a patch that does not fit costs no engine run.
  if (auto applied = applyPatch(copy, patch); !applied) return applied.error();

  std::shared_ptr<const facts::Snapshot> before;
  {
    auto snap = generate(ctx, req.Factory, req.Root);
    if (!snap) return base::Error::wrap("snapshotting the unpatched tree", snap.error());
    before = std::move(*snap);
  }
  std::shared_ptr<const facts::Snapshot> after;
  {
    auto snap = generate(ctx, req.Factory, copy);
    if (!snap) return base::Error::wrap("snapshotting the patched scratch copy", snap.error());
    after = std::move(*snap);
  }

  Counterfactual cf;
  // Read from the patched tree, so a component that the patch itself declares counts.
  cf.ConstraintsDeclared = declaresComponent(*after);
  for (const PatchFile& f : patch) cf.PatchFiles.push_back(fmt::format("{} ({})", f.Path, f.Op));
  std::sort(cf.PatchFiles.begin(), cf.PatchFiles.end());

  const std::vector<facts::Insight> was = constraintFindings(*before);
  const std::vector<facts::Insight> is = constraintFindings(*after);
  // The views point into the titles held by was and is, so neither vector may change while the
  // sets are in use.
  std::unordered_set<std::string_view> was_titles, is_titles;
  for (const facts::Insight& in : was) was_titles.insert(in.title);
  for (const facts::Insight& in : is) is_titles.insert(in.title);
  // Findings are placed one by one, so a title reported twice by the patched run yields two
  // verdicts. Unchanged ones carry the patched run's description and evidence.
  for (const facts::Insight& in : is) {
    (was_titles.count(in.title) ? cf.Unchanged : cf.New).push_back(verdictOf(in));
  }
  for (const facts::Insight& in : was) {
    if (is_titles.count(in.title) == 0) cf.Resolved.push_back(verdictOf(in));
  }
  sortVerdicts(cf.New);
  sortVerdicts(cf.Resolved);
  sortVerdicts(cf.Unchanged);
  return cf;
}

}  // namespace tarvo::plan
