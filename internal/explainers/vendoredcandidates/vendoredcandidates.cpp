/*
 * Finds directories that look like bundled copies of other projects and sums them up in one
 * insight. ExplainFiles first picks directories by the paths of licence files in the walk, then
 * describe goes through the store's facts to count files, languages and references from elsewhere.
 * Small candidates are dropped and the rest sorted by size only after that, because describe
 * addresses candidates by their position in the vector. CandidateMatcher supplies that position
 * for each fact's file.
 */
#include "internal/explainers/vendoredcandidates/vendoredcandidates.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "internal/base/path.h"
#include "internal/base/str.h"
#include "internal/base/utf8.h"

namespace tarvo::explainers::vendoredcandidates {
namespace {

using NameSet = std::set<std::string, std::less<>>;

// Case matters: "Pods" is CocoaPods' folder, "pods" may be anything.
const NameSet& ParentNames() {
  // NameSet compares transparently, so a string_view can be looked up without building a string
  // first.
  static const NameSet names = {"third_party", "thirdparty", "3rdparty", "external",
                                "externals",   "extern",     "deps",     "contrib",
                                "vendored",    "Pods",       "Carthage", "bower_components"};
  return names;
}

// Compared with the lower-cased base name.
const NameSet& LicenceNames() {
  static const NameSet names = {"license",     "license.txt",    "license.md", "license.rst",
                                "licence",     "licence.txt",    "licence.md", "copying",
                                "copying.txt", "copying.md",     "license-mit", "license-apache",
                                "unlicense",   "copyright"};
  return names;
}

// This counts files that carry facts in the store, not files on disk; three are enough.
constexpr int64_t kMinFiles = 3;

// findCandidates sets dir and licence, the latter being the full path of the licence file;
// describe fills in the rest.
struct Candidate {
  std::string dir;
  std::string licence;
  int64_t files = 0;
  std::vector<std::string> languages;
  int64_t inbound = 0;
};

// The parent or the grandparent of dir is a dependency parent; dir itself
// or an ancestor further up does not count.
bool hasCandidateAncestor(std::string_view dir) {
  const std::vector<std::string_view> parts = base::split_views(dir, '/');
  const size_t n = parts.size();
  if (n >= 2 && ParentNames().contains(parts[n - 2])) return true;
  // For third_party/a/b there are three parts and parts[0] is the parent name, so it counts. The
  // size checks keep the unsigned indices from wrapping on short paths such as third_party alone.
  if (n >= 3 && ParentNames().contains(parts[n - 3])) return true;
  return false;
}

std::vector<Candidate> findCandidates(const plugin::FileList& walked) {
  std::vector<Candidate> found;
  std::unordered_set<std::string> seen;
  for (const std::string& p : walked) {
    const size_t slash = p.rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(p)
                                                             : std::string_view(p).substr(slash + 1);
    if (!LicenceNames().contains(base::ascii_lower(name))) continue;
    std::string dir = base::path::dir(p);
    if (dir == "." || !hasCandidateAncestor(dir)) continue;
    // The first licence file in walk order wins for its directory. The set keeps its own copy, so
    // dir can be moved from afterwards.
    if (!seen.insert(dir).second) continue;
    Candidate c;
    c.dir = std::move(dir);
    c.licence = p;
    found.push_back(std::move(c));
  }
  // Sorting puts an outer directory ahead of one nested in it. With both deps/a and deps/a/b as
  // candidates, the matcher meets deps/a first and gives it the files of both, so deps/a/b ends
  // with no files and is dropped later.
  std::sort(found.begin(), found.end(),
            [](const Candidate& a, const Candidate& b) { return a.dir < b.dir; });
  return found;
}

// Which candidate a file belongs to: the first whose directory begins the
// path or occurs inside it as a whole segment run. The paths are views into
// the store's fact list, which outlives the matcher.
class CandidateMatcher {
 public:
  explicit CandidateMatcher(const std::vector<Candidate>& candidates) {
    for (const Candidate& c : candidates) {
      // The trailing slash keeps deps/d1 from claiming deps/d12/x.c. The infix form finds the same
      // directory deeper in a path, as in build/deps/d1/gen.c.
      prefixes_.push_back(c.dir + "/");
      infixes_.push_back("/" + c.dir + "/");
    }
  }

  // The facts of one file come together and share its interned path, so
  // the last answer is kept beside the cache.
  int matchCandidate(const base::Str& path) {
    if (!last_.empty() && path.shares_with(last_)) return last_result_;
    last_ = path;
    last_result_ = matchCandidate(path.view());
    return last_result_;
  }

  int matchCandidate(std::string_view path) {
    if (path.empty()) return -1;
    // With a few candidates the test is cheaper than a cache look-up.
    if (prefixes_.size() <= kUncachedCandidates) return Match(path);
    // One look-up serves both cases, with -1 as a placeholder until Match has run. A stored -1 is
    // also a real answer, so a file outside the candidates is not scanned again.
    auto [it, fresh] = cache_.try_emplace(path, -1);
    if (fresh) it->second = Match(path);
    return it->second;
  }

 private:
  static constexpr size_t kUncachedCandidates = 8;

  // The result is an index into the vector given to the constructor, so that vector must keep its
  // order while results are in use.
  int Match(std::string_view path) const {
    for (size_t i = 0; i < prefixes_.size(); ++i) {
      if (path.starts_with(prefixes_[i]) || path.find(infixes_[i]) != std::string_view::npos) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  std::vector<std::string> prefixes_;
  std::vector<std::string> infixes_;
  std::unordered_map<std::string_view, int> cache_;
  base::Str last_;
  int last_result_ = -1;
};

// Needs two passes over the facts: a relation may point to a fact that comes later in the list, so
// the owner of each name has to be known before relations are counted.
void describe(const facts::Store& store, std::vector<Candidate>& candidates) {
  CandidateMatcher matcher(candidates);
  const facts::FactList all = store.FactsRef();
  std::unordered_map<std::string_view, int> owner;  // fact name -> candidate
  std::unordered_set<std::string_view> counted;
  std::vector<std::set<std::string>> languages(candidates.size());
  for (const facts::Fact& f : all) {
    const int c = matcher.matchCandidate(f.file);
    if (c < 0) continue;
    // If facts in different candidates share a name, the later one in the list owns it.
    owner[f.name.view()] = c;
    // A file counts once, at its first fact, however many facts it holds.
    if (counted.insert(f.file.view()).second) ++candidates[c].files;
    const base::Str& lang = f.PropString("language");
    if (!lang.empty()) languages[c].insert(lang.str());
  }
  if (owner.empty()) return;  // no fact lies in a candidate: nothing is inbound either
  for (const facts::Fact& f : all) {
    const facts::RelationList& rels = f.Rels();
    if (rels.empty()) continue;
    const int from = matcher.matchCandidate(f.file);
    for (const facts::Relation& r : rels) {
      auto it = owner.find(r.target.view());
      // from is -1 for a file outside the candidates, so references from there and from other
      // candidates count, while those within one candidate do not. Each relation counts by itself,
      // even when several come from one fact.
      if (it != owner.end() && it->second != from) ++candidates[it->second].inbound;
    }
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    // The sets have already removed duplicates and sorted the names, so the detail text does not
    // depend on fact order.
    candidates[i].languages.assign(languages[i].begin(), languages[i].end());
  }
}

// Only candidates with at least kMinFiles files get here, so "files" needs no singular, unlike the
// inbound count.
std::string Detail(const Candidate& c) {
  std::string out = fmt::format("{} files", c.files);
  if (!c.languages.empty()) out += fmt::format(", {}", fmt::join(c.languages, "/"));
  out += ", " + base::path::base(c.licence);
  if (c.inbound == 0) {
    out += ", no inbound refs";
  } else if (c.inbound == 1) {
    out += ", 1 inbound ref";
  } else {
    out += fmt::format(", {} inbound refs", c.inbound);
  }
  return out;
}

}  // namespace

bool UnderDependencyParent(std::string_view path) {
  if (path.empty()) return false;
  // The copy is needed to rewrite the separators, and it must outlive the loop because the
  // segments are views into it.
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  for (std::string_view seg : base::split_views(slashed, '/')) {
    if (ParentNames().contains(seg)) return true;
  }
  return false;
}

base::Result<plugin::InsightList> Explainer::Explain(const base::Context&, facts::Store&) {
  return plugin::InsightList{};
}

base::Result<plugin::InsightList> Explainer::ExplainFiles(const base::Context&, facts::Store& store,
                                                          const plugin::FileList& walked) {
  plugin::InsightList out;
  std::vector<Candidate> candidates = findCandidates(walked);
  if (candidates.empty()) return out;
  describe(store, candidates);
  // The counts are zero until describe has run, so filtering any earlier would drop every
  // candidate.
  std::erase_if(candidates, [](const Candidate& c) { return c.files < kMinFiles; });
  if (candidates.empty()) return out;
  // Reordering is fine from here on, since no matcher index is used any more. Directories are
  // unique, so the name settles each tie.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.files != b.files) return a.files > b.files;
    return a.dir < b.dir;
  });

  int64_t files = 0;
  for (const Candidate& c : candidates) files += c.files;
  facts::Insight in;
  in.title = fmt::format("{} director{} look like vendored third-party code ({} files)",
                         candidates.size(), candidates.size() == 1 ? "y" : "ies", files);
  in.description =
      "Each directory below sits under a conventionally named parent (third_party, external, "
      "contrib, deps, Pods, …) AND carries its own licence file, which is what an in-tree copy of "
      "another project looks like. That is a hint, not a verdict: the same names are used for "
      "first-party code, so read the list before acting on it. Nothing has been excluded — these "
      "files are in this snapshot. To leave them out of future ones, add the globs below to "
      "`ignore:` in your tarvo config.";
  in.confidence = 1.0;
  in.informational = true;
  std::vector<facts::Evidence> evidence;
  // The first action is a heading for the globs. They follow in the order of the evidence, so
  // evidence i belongs to action i + 1.
  in.actions.push_back("Add to `ignore:` in the tarvo config any of these you agree are vendored:");
  for (const Candidate& c : candidates) {
    facts::Evidence ev;
    ev.file = c.licence;
    ev.detail = Detail(c);
    evidence.push_back(std::move(ev));
    in.actions.push_back(fmt::format("  - \"{}/**\"", c.dir));
  }
  in.evidence = std::move(evidence);
  out.push_back(std::move(in));
  return out;
}

}  // namespace tarvo::explainers::vendoredcandidates
