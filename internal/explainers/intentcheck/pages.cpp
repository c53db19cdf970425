/*
 * Checks what pages declare (claims, relations and code anchors, stored as facts of kind "intent")
 * against the other facts in the same store. Each verdict function first collects the declarations
 * and the lookup data they need, then walks the declarations in store order and adds an insight
 * for those that fail. Collecting comes first because a declaration may precede the facts that
 * answer it. The lookup maps hold views and pointers into the facts, so those must stay unchanged
 * until the function returns. A claim about a repository outside the given set is skipped, while
 * an anchor into one is counted and ends in a notice.
 */
#include "internal/explainers/intentcheck/pages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "internal/base/utf8.h"

namespace tarvo::explainers::intentcheck {
namespace {

// The keys are views that own no text, so the strings behind them must outlive the map.
template <class V>
using pageViewMap = std::unordered_map<std::string_view, V>;

bool pageIntentOf(const facts::Fact& f, std::string_view intent_kind) {
  return f.kind == "intent" && f.PropString("intent_kind") == intent_kind;
}

// The NUL byte keeps the two parts apart: without it ("a", "bc") and ("ab", "c") would both give
// "abc" and match each other.
std::string pageJoinKey(std::string_view repo, std::string_view path) {
  std::string key;
  key.reserve(repo.size() + 1 + path.size());
  key.append(repo).push_back('\0');
  key.append(path);
  return key;
}

// A claimed value: an integer, or a number read back as floating point and
// truncated toward zero. Nothing for any other value.
std::optional<int64_t> pageClaimedValue(const facts::Fact& f) {
  const base::Value* v = f.Prop("value");
  if (v == nullptr) return std::nullopt;
  if (const int64_t* i = v->as_int()) return *i;
  const double* d = v->as_float();
  // NaN compares false with both bounds below, so it has to be turned away here or it would reach
  // the cast.
  if (d == nullptr || std::isnan(*d)) return std::nullopt;
  constexpr double lo = static_cast<double>(std::numeric_limits<int64_t>::min());
  // The largest int64_t has no exact double; it rounds up to 2^63, one past the range. Hence the
  // test below is >=, which clamps 2^63 itself instead of casting it, as converting an
  // out-of-range double is undefined. Infinities are clamped by the same two tests.
  constexpr double hi = static_cast<double>(std::numeric_limits<int64_t>::max());
  if (*d <= lo) return std::numeric_limits<int64_t>::min();
  if (*d >= hi) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(std::trunc(*d));
}

// What the claims of one snapshot read, built in one pass: the
// cross-repository edges by name, and the facts of the claimed kinds and
// repositories by kind, then repository.
struct pageClaimIndex {
  pageViewMap<std::vector<const facts::Fact*>> edges;
  // Holds only the kind and repository pairs that some fact-count claim names, so looking up
  // another pair yields the empty list.
  pageViewMap<pageViewMap<std::vector<const facts::Fact*>>> by_kind_repo;

  // Lets a failed lookup return a reference too; the static vector lives long enough for callers
  // to hold it.
  static const std::vector<const facts::Fact*>& none() {
    static const std::vector<const facts::Fact*> empty;
    return empty;
  }
  const std::vector<const facts::Fact*>& edgesNamed(std::string_view name) const {
    auto it = edges.find(name);
    return it == edges.end() ? none() : it->second;
  }
  const std::vector<const facts::Fact*>& factsOf(std::string_view kind, std::string_view repo) const {
    auto k = by_kind_repo.find(kind);
    if (k == by_kind_repo.end()) return none();
    auto r = k->second.find(repo);
    return r == k->second.end() ? none() : r->second;
  }
};

// Walks the claims to learn what is needed, then the facts once to fill it in, so the cost does
// not grow as claims times facts.
pageClaimIndex pageIndexClaims(const facts::FactList& all, const std::vector<const facts::Fact*>& claims) {
  pageClaimIndex index;
  bool seams = false;
  for (const facts::Fact* c : claims) {
    if (c->PropString("metric") == "seam") {
      seams = true;
    } else if (c->PropString("metric") == "fact-count") {
      // The result is dropped on purpose: operator[] creates the empty slot that the fact loop
      // later fills. Claims on the same pair share one slot, so facts are not listed twice.
      index.by_kind_repo[c->PropString("fact_kind").view()][c->PropString("intent_owner").view()];
    }
  }
  if (!seams && index.by_kind_repo.empty()) return index;
  for (const facts::Fact& f : all) {
    // No continue follows, because a dependency fact can be an edge for a seam claim and also be
    // counted by a claim on the kind "dependency".
    if (seams && f.kind == "dependency" && f.PropString("type") == "cross_repo") {
      index.edges[f.name.view()].push_back(&f);
    }
    auto k = index.by_kind_repo.find(f.kind.view());
    if (k == index.by_kind_repo.end()) continue;
    auto r = k->second.find(f.repo.view());
    if (r != k->second.end()) r->second.push_back(&f);
  }
  return index;
}

// Rebuilds the edge name from the claim, such as "api -> billing", and looks for an edge of that
// name whose "via" values include the claimed one. One matching edge is enough.
bool pageSeamHolds(const pageClaimIndex& index, const facts::Fact& claim) {
  const std::string_view consumer = claim.PropString("intent_owner").view();
  const std::string_view via = claim.PropString("via").view();
  const std::string name = fmt::format("{} -> {}", consumer, claim.PropString("provider").view());
  for (const facts::Fact* edge : index.edgesNamed(name)) {
    // The name is only text, so the edge must also be recorded under the consumer's repository.
    if (edge->repo.view() != consumer) continue;
    const std::vector<std::string_view> vias = propTexts(*edge, "via");
    if (std::find(vias.begin(), vias.end(), via) != vias.end()) return true;
  }
  return false;
}

// Counts the facts of the claimed kind and repository that pass both prefix filters; an empty
// prefix filters nothing. The file prefix is tested without the repository prefix, so "src/"
// matches a file stored as "api/src/a.ts".
int64_t pageMeasuredCount(const pageClaimIndex& index, const facts::Fact& claim) {
  const std::string_view file_prefix = claim.PropString("file_prefix").view();
  const std::string_view name_prefix = claim.PropString("name_prefix").view();
  int64_t n = 0;
  for (const facts::Fact* f : index.factsOf(claim.PropString("fact_kind"), claim.PropString("intent_owner"))) {
    if (!file_prefix.empty() && !unprefixedFile(*f).starts_with(file_prefix)) continue;
    if (!name_prefix.empty() && !f->name.starts_with(name_prefix)) continue;
    ++n;
  }
  return n;
}

// Confidence is 1.0 because both kinds of claim are compared exactly, unlike the capped verdicts
// on relations and anchors.
facts::Insight pageClaimFailed(const facts::Fact& claim, std::string description, std::vector<std::string> actions) {
  return factInsight("Claim failed: " + claim.name.str(), std::move(description), 1.0, claim.name.view(),
                     "claimed in " + claim.PropString("source").str(), std::move(actions));
}

// The files one repository's measured facts lie in.
struct pageRepoFiles {
  std::vector<std::string_view> raw;    // as stored, for extensions and base names
  std::vector<std::string_view> files;  // stored and unprefixed, sorted
  // A file feeds just one of these two sets: its lower-cased extension if it has one, otherwise
  // its lower-cased base name.
  std::unordered_set<std::string> exts;
  std::unordered_set<std::string> bases;

  // Must run after the last file is added and before judges or touches: one reads the sets filled
  // here, the other searches files in sorted order.
  void seal() {
    std::sort(raw.begin(), raw.end());
    raw.erase(std::unique(raw.begin(), raw.end()), raw.end());
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (std::string_view f : raw) {
      if (std::string ext = fileExt(f); !ext.empty()) {
        exts.insert(std::move(ext));
      } else {
        bases.insert(fileBase(f));
      }
    }
  }
  // Tells whether a missing path means anything. A path with an extension counts only if the
  // repository has a measured file with that extension, and one without only if an extensionless
  // measured file shares its base name. Otherwise the graph may simply not measure such files.
  bool judges(std::string_view path) const {
    const std::string ext = fileExt(path);
    return ext.empty() ? bases.contains(fileBase(path)) : exts.contains(ext);
  }
  // The path itself, or a file under it when it names a directory.
  bool touches(std::string_view path) const {
    if (std::binary_search(files.begin(), files.end(), path)) return true;
    // The added slash stops "services/bill" from matching "services/billing/pay.go". Files under
    // the directory sort together from the lower bound on, so testing that one entry settles it.
    const std::string dir = std::string(path) + "/";
    auto it = std::lower_bound(files.begin(), files.end(), std::string_view(dir));
    return it != files.end() && it->starts_with(dir);
  }
};

// Expects the path with its trailing slash already removed; the title still shows the anchor's
// name as declared.
facts::Insight pageDanglingAnchor(const facts::Fact& anchor, std::string_view repo, std::string_view path) {
  return factInsight(
      "Dangling code anchor: " + anchor.name.str(),
      fmt::format("The page anchors to {} in {}, the graph measures files of that kind in that repo, and none "
                  "touches this path. The code moved or was deleted \u2014 or this one file eluded extraction \u2014 "
                  "so the confidence is capped.",
                  path, repo),
      0.8, anchor.name.view(), "declared in " + anchor.PropString("source").str(),
      {"Fix the path if the code moved", "Remove the anchor if the code is gone",
       "Record an extraction-gap verdict if the path is real but unparsed"});
}

}  // namespace

// Metrics other than "seam" and "fact-count" pass through without a verdict.
plugin::InsightList claimVerdicts(const facts::Store& store, const RepoSet& repos, const PageSet& retired) {
  const facts::FactList all = store.FactsRef();
  std::vector<const facts::Fact*> claims;
  for (const facts::Fact& f : all) {
    if (pageIntentOf(f, "claim") && !retired.contains(f.PropString("source").view())) claims.push_back(&f);
  }
  plugin::InsightList out;
  if (claims.empty()) return out;
  const pageClaimIndex index = pageIndexClaims(all, claims);
  for (const facts::Fact* claim : claims) {
    const base::Str& metric = claim->PropString("metric");
    if (metric == "seam") {
      // A seam needs both ends in the snapshot, since an edge to an unmeasured repository could be
      // absent for that reason alone.
      if (!repos.contains(claim->PropString("intent_owner").view()) ||
          !repos.contains(claim->PropString("provider").view())) {
        continue;
      }
      if (pageSeamHolds(index, *claim)) continue;
      out.push_back(pageClaimFailed(*claim, "The claimed seam is not measured in this snapshot.",
                                    {"Re-measure; remove or correct the claim if the seam is gone"}));
    } else if (metric == "fact-count") {
      // Without this a claim of 7 facts in an uncarried repository would fail against a count of
      // 0.
      if (!repos.contains(claim->PropString("intent_owner").view())) continue;
      const std::optional<int64_t> value = pageClaimedValue(*claim);
      if (!value) continue;
      const int64_t measured = pageMeasuredCount(index, *claim);
      // A surplus fails as much as a shortfall, and a claim of 0 holds when nothing of that kind
      // was measured.
      if (measured == *value) continue;
      out.push_back(pageClaimFailed(
          *claim,
          fmt::format("The page claims {} and the graph measures {}. Either the architecture moved or the claim is "
                      "stale \u2014 the mismatch itself is exact.",
                      *value, measured),
          {"Re-measure and update the claim", "Investigate the movement if the claim was current"}));
    }
  }
  return out;
}

plugin::InsightList relationVerdicts(const facts::Store& store) {
  // Filled completely before a relation is judged, since the target page may come later in the
  // store than the page pointing to it.
  std::unordered_set<std::string, base::StrHash, base::StrEq> pages;
  std::vector<const facts::Fact*> relations;
  for (const facts::Fact& f : store.FactsRef()) {
    if (pageIntentOf(f, "page")) {
      pages.insert(pageJoinKey(f.repo.view(), f.file.view()));
      // A page is entered under its stored and its unprefixed path, so a relation may use either
      // form. The repository in the key keeps a page of the same path elsewhere from satisfying
      // it.
      pages.insert(pageJoinKey(f.repo.view(), unprefixedFile(f)));
    } else if (pageIntentOf(f, "relation")) {
      relations.push_back(&f);
    }
  }
  plugin::InsightList out;
  for (const facts::Fact* r : relations) {
    const base::Str& to = r->PropString("to");
    if (pages.contains(pageJoinKey(r->repo.view(), to.view()))) continue;
    out.push_back(factInsight(
        "Dangling knowledge relation: " + r->name.str(),
        fmt::format("The page declares a {} relation to {}, and no compiled page exists at that path. Either the "
                    "target was deleted or moved, or it does not carry a page declaration \u2014 this verdict cannot "
                    "tell which, so its confidence is capped.",
                    r->PropString("rel").view(), to.view()),
        0.8, r->name.view(), "declared in " + r->PropString("source").str(),
        {"Fix the path if the target moved", "Remove the relation if the target is gone",
         "Add a page declaration to the target if it should compile"}));
  }
  return out;
}

plugin::InsightList anchorVerdicts(const facts::Store& store, const RepoSet& repos, const PageSet& retired) {
  const facts::FactList all = store.FactsRef();
  std::vector<const facts::Fact*> anchors;
  pageViewMap<pageRepoFiles> files;  // only the carried repositories some anchor cites
  for (const facts::Fact& f : all) {
    if (!pageIntentOf(f, "anchor") || retired.contains(f.PropString("source").view())) continue;
    anchors.push_back(&f);
    const std::string_view repo = f.PropString("intent_owner").view();
    // An entry is made even if no file turns up for the repository, so a missing entry later means
    // exactly that the repository is not carried.
    if (auto it = repos.find(repo); it != repos.end()) files.try_emplace(*it);
  }
  if (!files.empty()) {
    for (const facts::Fact& f : all) {
      // A declaration is not a measurement: counting the files of intent facts could let a page's
      // own claims vouch for a path.
      if (f.kind == "intent" || f.repo.empty() || f.file.empty()) continue;
      auto it = files.find(f.repo.view());
      if (it == files.end()) continue;
      pageRepoFiles& rf = it->second;
      // Facts of one file often follow each other, so this drops repeats in a run cheaply; seal
      // removes the scattered ones.
      if (!rf.raw.empty() && rf.raw.back() == f.file.view()) continue;
      rf.raw.push_back(f.file.view());
      rf.files.push_back(f.file.view());
      // Equal sizes mean no prefix was removed, and the same text would only be added twice.
      if (const std::string_view bare = unprefixedFile(f); bare.size() != f.file.size()) rf.files.push_back(bare);
    }
    for (auto& [repo, rf] : files) rf.seal();
  }

  plugin::InsightList out;
  AnchorCounts absent;
  for (const facts::Fact* a : anchors) {
    const std::string_view repo = a->PropString("intent_owner").view();
    std::string_view path = a->PropString("path").view();
    // Without this "services/billing/" would have an empty last segment and never be judged. A
    // bare "/" becomes empty and is skipped below.
    if (path.ends_with('/')) path.remove_suffix(1);
    if (repo.empty() || path.empty()) continue;
    auto it = files.find(repo);
    if (it == files.end()) {
      ++absent[{a->PropString("source").str(), std::string(repo)}];
      continue;
    }
    if (!it->second.judges(path) || it->second.touches(path)) continue;
    out.push_back(pageDanglingAnchor(*a, repo, path));
  }
  // The counts sit in an ordered map, so the notices come out by page and then repository, after
  // the verdicts.
  plugin::InsightList notices = unaskedAnchorNotices(absent, repos);
  out.insert(out.end(), std::make_move_iterator(notices.begin()), std::make_move_iterator(notices.end()));
  return out;
}

plugin::InsightList unaskedAnchorNotices(const AnchorCounts& counts, const RepoSet& repos) {
  plugin::InsightList out;
  if (counts.empty()) return out;
  const std::string carried = repos.empty() ? "none" : fmt::format("{}", fmt::join(repos, ", "));
  for (const auto& [key, count] : counts) {
    const auto& [page, repo] = key;
    // The first evidence entry made by factInsight is given the page as its file below, so there
    // must be at least one.
    facts::Insight notice = factInsight(
        fmt::format("Anchors not checked: {} names repo {}, absent from this snapshot", page, repo),
        fmt::format("{} anchor(s) on this page name the repo {}, and this snapshot carries {}. Their paths were "
                    "neither joined nor reported dangling, because a snapshot cannot say whether a citation into a "
                    "repository it never measured went stale. A single-repository snapshot takes its label from the "
                    "repository directory's own name, so a clone or a checkout under a different name reaches this "
                    "state without the declaration changing. Note that governed_by and require_governed still "
                    "resolve these anchors: with one repository loaded they drop the label, since there is nothing "
                    "else the path could mean.",
                    count, repo, carried),
        0.4, "page: " + page, fmt::format("anchors name repo {}; snapshot carries {}", repo, carried),
        {"Index the repository these anchors name beside this one, so the citations are checked",
         "Correct the anchors' repo if they mean the repository this snapshot measured"});
    (*notice.evidence)[0].file = page;
    out.push_back(std::move(notice));
  }
  return out;
}

std::string fileBase(std::string_view path) {
  const size_t slash = path.rfind('/');
  return base::ascii_lower(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string fileExt(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  // Only the last segment is searched, so "a.b/c" has no extension. A leading dot belongs to the
  // name, as in ".gitignore", while "x." yields ".".
  if (dot == std::string_view::npos || dot == 0) return "";
  return base::ascii_lower(last.substr(dot));
}

}  // namespace tarvo::explainers::intentcheck
