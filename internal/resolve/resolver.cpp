/*
 * Turns what a user typed into the name of one fact, or into a ranked choice or an error with
 * suggestions. NodeName drives the work: it normalizes the query, tries an exact name, then
 * gathers and ranks facts whose names contain the text, and falls back to services, file base
 * names and suggestions when none do. RankedCandidates shares the first steps but returns the bare
 * ranking. Searches go through the name index while it still matches the store and walk the store
 * otherwise, so both paths must apply the same filters.
 */
#include "internal/resolve/resolver.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/facts/lower.h"
#include "internal/facts/store.h"
#include "internal/resolve/text.h"

namespace tarvo::resolve {
namespace {

// A scoped search keeps at most this many scored facts at once, and prunes
// them to the best kPruneTo distinct names whenever the buffer fills.
constexpr size_t kBufferCap = 1000;
// Half the cap, so a prune frees at least 500 slots and the next one is at least 500 facts away.
constexpr size_t kPruneTo = 500;
constexpr size_t kMaxAlternatives = 10;
constexpr size_t kMaxCandidates = 3;
constexpr size_t kMaxSuggestions = 5;

// Keeps the ranking order. A name found in several repositories appears once, and an empty skip
// leaves out nothing but empty names.
std::vector<std::string> DistinctNames(const std::vector<ScoredCandidate>& ranked,
                                       std::string_view skip) {
  std::vector<std::string> names;
  for (const ScoredCandidate& c : ranked) {
    if (names.size() == kMaxAlternatives) break;
    if (c.name.empty() || c.name == skip) continue;
    if (std::find(names.begin(), names.end(), c.name) != names.end()) continue;
    names.push_back(c.name);
  }
  return names;
}

std::vector<ScoredCandidate> FirstCandidates(const std::vector<ScoredCandidate>& ranked) {
  size_t n = std::min(ranked.size(), kMaxCandidates);
  return std::vector<ScoredCandidate>(ranked.begin(), ranked.begin() + static_cast<ptrdiff_t>(n));
}

// The longest run of ASCII letters, digits and "_"; the first on a tie.
std::string_view LongestAlnumRun(std::string_view s) {
  auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::string_view best;
  size_t i = 0;
  while (i < s.size()) {
    if (!word(s[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < s.size() && word(s[i])) ++i;
    if (i - start > best.size()) best = s.substr(start, i - start);
  }
  return best;
}

// The file's base name, lower-cased, is the name, or is the name plus a
// source extension.
bool FileBaseMatches(std::string_view file, std::string_view lower_name) {
  std::string lower = facts::ToLower(file);
  std::string_view base = AfterLastSlash(lower);
  return base == lower_name || StemOf(base, false) == lower_name;
}

bool ShorterOrSmaller(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

// Empty lists are left out rather than written as empty arrays, while "query" and "ambiguous" are
// written in all cases.
void WriteJSON(base::JsonWriter& w, const NameResolution& r) {
  w.begin_object();
  w.field("query", r.query);
  w.field_omitempty("matched", r.matched);
  if (!r.alternatives.empty()) {
    w.key("alternatives");
    w.begin_array();
    for (const std::string& a : r.alternatives) w.string(a);
    w.end_array();
  }
  if (!r.candidates.empty()) {
    w.key("candidates");
    w.begin_array();
    for (const ScoredCandidate& c : r.candidates) WriteJSON(w, c);
    w.end_array();
  }
  w.field_omitempty("confidence", r.confidence);
  w.field_omitempty("auto_picked", r.auto_picked);
  w.field("ambiguous", r.ambiguous);
  w.end_object();
}

std::vector<std::string> Resolver::RepoLabels() const {
  std::vector<std::string> labels;
  labels.reserve(repo_paths.size());
  for (const auto& entry : repo_paths) labels.push_back(entry.first);
  return labels;
}

// Lets "api store" mean "repo:api store" when "api" is a known label. A lone "api" stays plain
// text, as does a query whose first word is already a scope.
std::string Resolver::PrefixRepoLabel(std::string_view query) const {
  std::vector<std::string_view> words = SplitFields(query);
  if (words.size() < 2 || SplitScopeToken(words[0])) return std::string(query);
  std::string_view first = words[0];
  bool label = false;
  // A label configured without a path does not count here, but it is still accepted if the store
  // knows it.
  if (auto it = repo_paths.find(first); it != repo_paths.end() && !it->second.empty()) {
    label = true;
  } else if (store != nullptr) {
    std::vector<base::Str> labels = store->RepoLabels();
    label = std::find(labels.begin(), labels.end(), first) != labels.end();
  }
  if (!label) return std::string(query);
  // Blanks before the label would leave "repo:" standing alone as a word.
  return "repo:" + std::string(query.substr(static_cast<size_t>(first.data() - query.data())));
}

bool Resolver::FilesCarryLabel(const std::string& label) const {
  // A repository whose symbols have files outside "<label>/" was stored
  // with plain relative paths.
  return store == nullptr || !store->HasFileOutside(label, "symbol", label + "/");
}

// With roots "/r" and "/r/api", "/r/api/a.go" lies in both and the longer root wins. The result is
// "api/a.go" for label "api" when stored files carry the label, and "a.go" when they do not. A
// path under no known root comes back unchanged.
std::string Resolver::NormalizeToRelative(std::string_view path) const {
  if (path.empty() || path[0] != '/') return std::string(path);
  // With nested repositories the innermost one that holds the path wins.
  const std::string* label = nullptr;
  std::string rel;
  size_t root_len = 0;
  for (const auto& [l, root] : repo_paths) {
    base::Result<std::string> r = base::path::rel(root, path);
    if (!r.ok() || r->starts_with("..")) continue;
    // The cleaned length is compared so that a trailing slash in the configured root does not make
    // it look deeper.
    size_t len = base::path::clean(root).size();
    if (label == nullptr || len > root_len) {
      label = &l;
      rel = std::move(*r);
      root_len = len;
    }
  }
  if (label != nullptr) return FilesCarryLabel(*label) ? base::path::join(*label, rel) : rel;
  if (!repo_path.empty()) {
    base::Result<std::string> r = base::path::rel(repo_path, path);
    if (r.ok() && !r->starts_with("..")) return std::move(*r);
  }
  return std::string(path);
}

// With labels "api" and "web", "store/" becomes whichever of "api/store/" and "web/store/" match
// facts. A prefix that already starts with a label is kept.
std::vector<std::string> Resolver::ExpandFilePrefix(std::string_view prefix) const {
  if (prefix.empty() || prefix.starts_with('/') || repo_paths.empty()) return {std::string(prefix)};
  for (const auto& entry : repo_paths) {
    const std::string& label = entry.first;
    // The label must end at a slash or at the end of the prefix: "apiary/x" does not start with
    // label "api".
    if (prefix == label || (prefix.starts_with(label) && prefix.size() > label.size() &&
                            prefix[label.size()] == '/')) {
      return {std::string(prefix)};
    }
  }
  std::vector<std::string> out;
  if (store != nullptr) {
    for (const auto& entry : repo_paths) {
      facts::QueryOpts opts;
      opts.file_prefix = entry.first + "/" + std::string(prefix);
      // Only whether anything matches counts; nothing is copied.
      if (store->QueryEach([](const facts::Fact&) {}, opts) > 0) out.push_back(opts.file_prefix);
    }
  }
  // The list is not left empty, so the caller searches at least once and finds nothing by the
  // normal route.
  if (out.empty()) out.emplace_back(prefix);
  return out;
}

// Null tells the caller to walk the store: positions from an index built over other facts would
// miss new ones. The pointer is borrowed from the resolver's shared one.
const NameIndex* Resolver::Index() const {
  if (index == nullptr || store == nullptr || !index->Covers(*store)) return nullptr;
  return index.get();
}

// An unscoped search returns the matches uncut in store order. A scoped one scores facts as they
// come and returns at most kPruneTo, so a broad filter does not hold every match in memory.
std::vector<facts::Fact> Resolver::GatherCandidates(std::string_view name,
                                                    const ScopedQuery& s) const {
  if (store == nullptr) return {};
  // An empty name matches anything in a scoped search, but NameContains returns nothing for it, so
  // the store has to be walked.
  const NameIndex* index = name.empty() ? nullptr : Index();
  std::vector<uint32_t> hits;
  if (index != nullptr) hits = index->NameContains(facts::ToLower(name));
  if (!s.Scoped()) {
    if (index == nullptr) return store->Query("", "", name, "");
    std::vector<facts::Fact> out;
    out.reserve(hits.size());
    for (uint32_t p : hits) out.push_back(index->Facts()[p]);
    return out;
  }

  // A single empty prefix stands for no file filter and keeps the loop below the same for both
  // cases.
  std::vector<std::string> prefixes =
      s.file.empty() ? std::vector<std::string>{""} : ExpandFilePrefix(s.file);
  std::string lower_text = facts::ToLower(s.text);
  std::vector<Scored> buffer;
  buffer.reserve(kBufferCap);
  // Once the buffer holds kPruneTo distinct names, a fact that does not beat
  // the last of them could never make the cut.
  std::optional<Scored> bar;
  for (const std::string& prefix : prefixes) {
    const auto visit = [&](const facts::Fact& f) {
      // Tested here because neither the store's options nor the index loop filters by symbol kind.
      if (!s.symbol_kind.empty() && f.PropString("symbol_kind") != s.symbol_kind) return;
      double score = ScoreCandidate(f, s, lower_text);
      if (bar && !Before(f, score, bar->fact, bar->score)) return;
      buffer.push_back({f, score});
      if (buffer.size() == kBufferCap) {
        KeepBest(buffer, kPruneTo);
        // The bar is set only when the prune leaves the full 500. With fewer distinct names left,
        // even a low-scoring fact may bring a new name that belongs in the result.
        if (buffer.size() == kPruneTo) bar = buffer.back();
      }
    };
    if (index != nullptr) {
      // The same filter as the store's query, over the facts named alike.
      for (uint32_t p : hits) {
        const facts::Fact& f = index->Facts()[p];
        if (!s.kinds.empty() && std::find(s.kinds.begin(), s.kinds.end(), f.kind) == s.kinds.end()) continue;
        if (!s.repo.empty() && f.repo != s.repo) continue;
        if (!prefix.empty() && !f.file.starts_with(prefix)) continue;
        visit(f);
      }
      continue;
    }
    facts::QueryOpts opts;
    opts.repo = s.repo;
    opts.kinds = s.kinds;
    opts.file_prefix = prefix;
    opts.name = std::string(name);
    store->QueryEach(visit, opts);
  }
  // Needed even if the buffer never filled: it may hold up to 999 facts that have not been pruned
  // since they were added.
  KeepBest(buffer, kPruneTo);
  std::vector<facts::Fact> out;
  out.reserve(buffer.size());
  for (Scored& e : buffer) out.push_back(std::move(e.fact));
  return out;
}

// Expects ranked best first, since it stops at the first fact of a lower tier. If the top two
// share a tier but lie in "api" and "web" the answer is true; if the one in "web" is a tier below,
// it is false. A query that names its repository has settled the matter.
bool Resolver::CrossRepoAmbiguous(const std::vector<ScoredCandidate>& ranked,
                                  const ScopedQuery& s) const {
  if (!s.repo.empty() || ranked.size() < 2 || repo_paths.size() <= 1) return false;
  std::string lower_text = facts::ToLower(s.text);
  int tier = MatchTier(ranked[0].name, lower_text);
  std::vector<std::string_view> repos;
  for (const ScoredCandidate& c : ranked) {
    if (MatchTier(c.name, lower_text) != tier) break;
    if (std::find(repos.begin(), repos.end(), c.repo) == repos.end()) repos.push_back(c.repo);
    if (repos.size() > 1) return true;
  }
  return false;
}

// The comparison ignores case, but the name returned is the one stored in the fact.
std::optional<std::string> Resolver::ServiceNamed(std::string_view name) const {
  if (store == nullptr) return std::nullopt;
  for (const facts::Fact& f : store->ByKind("service")) {
    if (EqualFold(f.name, name)) return f.name.str();
  }
  return std::nullopt;
}

// Tries the labels first, matching a service by its repository or its own name. Then, with
// repo_path "/src/shop", the name "Shop" gives the first service that has no repository.
std::optional<std::string> Resolver::RepoLabelToService(std::string_view name) const {
  if (store == nullptr) return std::nullopt;
  std::vector<facts::Fact> services;
  bool loaded = false;
  // Services are fetched at most once, and not at all when the name matches no label or directory.
  auto load = [&] {
    if (!loaded) services = store->ByKind("service");
    loaded = true;
  };
  for (const auto& entry : repo_paths) {
    const std::string& label = entry.first;
    if (!EqualFold(label, name)) continue;
    load();
    for (const facts::Fact& f : services) {
      if (EqualFold(f.repo, label) || EqualFold(f.name, label)) return f.name.str();
    }
  }
  if (!repo_path.empty() && EqualFold(base::path::base(repo_path), name)) {
    load();
    for (const facts::Fact& f : services) {
      if (f.repo.empty()) return f.name.str();
    }
  }
  return std::nullopt;
}

// Returns one fact per distinct name, the first in order, so a single result means the file base
// points to a single name.
std::vector<facts::Fact> Resolver::ByFileBasename(std::string_view name,
                                                  const ScopedQuery& s) const {
  std::vector<facts::Fact> out;
  if (store == nullptr) return out;
  std::string lower_name = facts::ToLower(name);
  std::unordered_set<std::string_view> taken;
  if (const NameIndex* index = Index()) {
    for (uint32_t p : index->SymbolsWithFileBase(lower_name)) {
      const facts::Fact& f = index->Facts()[p];
      if (!s.repo.empty() && !EqualFold(f.repo, s.repo)) continue;
      // The view points into the index's facts, which outlive the set.
      if (!taken.insert(f.name.view()).second) continue;
      out.push_back(f);
    }
    return out;
  }
  std::vector<facts::Fact> symbols = store->ByKind("symbol");
  for (facts::Fact& f : symbols) {
    if (f.file.empty() || !FileBaseMatches(f.file, lower_name)) continue;
    if (!s.repo.empty() && !EqualFold(f.repo, s.repo)) continue;
    // The view points into `symbols`, which outlives the set.
    if (!taken.insert(f.name.view()).second) continue;
    // Copied, not moved: taken still holds a view of the name inside `symbols`.
    out.push_back(f);
  }
  return out;
}

// Looks for names holding the most telling word of a failed query and returns up to five, shortest
// first.
std::vector<std::string> Resolver::SuggestNames(std::string_view name, const ScopedQuery& s) const {
  std::string_view core = LongestAlnumRun(name);
  if (std::string_view last = LastSegment(name); core.size() < last.size()) {
    core = LongestAlnumRun(last);
  }
  if (name.find('/') != std::string_view::npos) {
    std::string_view run = LongestAlnumRun(StemOf(AfterLastSlash(name), true));
    // For "authentication/user.go" the file's "user" replaces the longer directory name. For
    // "x/db.go" the run has two characters, under the minimum of three, so the earlier core stays.
    if (run.size() >= 3) core = run;
  }
  if (core.size() < 3 || store == nullptr) return {};

  bool show_repo = repo_paths.size() > 1;
  std::vector<std::string> held;
  const auto visit = [&](const facts::Fact& f) {
    // With several repositories the label doubles as a scoped query, such as "repo:api
    // api/store.Store".
    std::string label = show_repo && !f.repo.empty() ? "repo:" + f.repo + " " + f.name
                                                     : f.name.str();
    // held stays sorted and free of duplicates, so the five kept do not depend on the order of
    // visits, and the index and the store scan agree.
    auto at = std::lower_bound(held.begin(), held.end(), label, ShorterOrSmaller);
    if (at != held.end() && *at == label) return;
    // With five held, a label that sorts after them all cannot get in; one that sorts earlier
    // pushes out the last.
    if (held.size() == kMaxSuggestions && at == held.end()) return;
    held.insert(at, std::move(label));
    if (held.size() > kMaxSuggestions) held.pop_back();
  };
  if (const NameIndex* index = Index()) {
    for (uint32_t p : index->NameContains(facts::ToLower(core))) {
      const facts::Fact& f = index->Facts()[p];
      if (s.repo.empty() || f.repo == s.repo) visit(f);
    }
    return held;
  }
  facts::QueryOpts opts;
  opts.name = std::string(core);
  opts.repo = s.repo;
  store->QueryEach(visit, opts);
  return held;
}

// Steps run from the surest match to the loosest and the first that settles the query ends it. A
// plain name without a resolution means nothing had to be weighed; an empty name with a resolution
// leaves the choice to the caller.
base::Result<Resolved> Resolver::NodeName(std::string_view query) const {
  std::string q = PrefixRepoLabel(query);
  ScopedQuery s = ParseScopedQuery(q);
  // Scoring and confidence compare names with the text as it is searched,
  // so an absolute path is judged in its repository-relative form.
  s.text = NormalizeToRelative(s.text);
  const std::string& n = s.text;

  // The exact lookup takes no scope, so a scoped query has to skip it or it could return a fact
  // outside the scope.
  if (!s.Scoped() && store != nullptr) {
    std::vector<facts::Fact> exact = store->LookupByExactName(n);
    if (!exact.empty()) return Resolved{exact[0].name.str(), std::nullopt};
  }

  std::vector<facts::Fact> candidates = GatherCandidates(n, s);
  if (!candidates.empty()) {
    if (candidates.size() == 1) return Resolved{candidates[0].name.str(), std::nullopt};
    // A service with exactly this name wins over longer names that merely contain it.
    if (auto service = ServiceNamed(n)) return Resolved{*service, std::nullopt};

    std::vector<ScoredCandidate> ranked = RankCandidates(candidates, s);
    NameResolution r;
    r.query = q;
    r.candidates = FirstCandidates(ranked);
    r.confidence = PickConfidence(ranked, s.text);
    r.ambiguous = true;
    const std::string& best = ranked[0].name;
    // A confidence of 0.9 picks the best name and sets auto_picked. At 0.5 with two candidates the
    // best is still returned as matched, but auto_picked stays false; with three the name is left
    // empty. Exactly 0.8 does not count as confident, and a tie across repositories blocks both
    // routes.
    if (!CrossRepoAmbiguous(ranked, s) && (r.confidence > 0.8 || ranked.size() == 2)) {
      r.matched = best;
      r.alternatives = DistinctNames(ranked, best);
      r.auto_picked = r.confidence > 0.8;
      return Resolved{best, std::move(r)};
    }
    r.alternatives = DistinctNames(ranked, {});
    return Resolved{"", std::move(r)};
  }

  if (auto service = ServiceNamed(n)) return Resolved{*service, std::nullopt};
  if (auto service = RepoLabelToService(n)) return Resolved{*service, std::nullopt};
  // Reached when no name contains the text, so "store.go" can still lead to the symbols in that
  // file.
  std::vector<facts::Fact> by_file = ByFileBasename(n, s);
  if (by_file.size() == 1) return Resolved{by_file[0].name.str(), std::nullopt};
  if (by_file.size() > 1) {
    // Several names from matching files are listed without picking one, however well the first
    // ranks.
    std::vector<ScoredCandidate> ranked = RankCandidates(by_file, s);
    NameResolution r;
    r.query = q;
    r.alternatives = DistinctNames(ranked, {});
    r.candidates = FirstCandidates(ranked);
    r.ambiguous = true;
    return Resolved{"", std::move(r)};
  }

  std::vector<std::string> suggestions = SuggestNames(n, s);
  if (suggestions.empty()) return base::Error(fmt::format("no facts matching {}", base::quote(q)));
  return base::Error(
      fmt::format("no facts matching {}; did you mean: {} (tip: scope with repo:/kind:/file:)",
                  base::quote(q), fmt::join(suggestions, ", ")));
}

// Skips the exact and service shortcuts and the fallbacks, so a query that NodeName settles
// through a file name may give an empty list here.
std::vector<ScoredCandidate> Resolver::RankedCandidates(std::string_view query) const {
  ScopedQuery s = ParseScopedQuery(PrefixRepoLabel(query));
  s.text = NormalizeToRelative(s.text);
  return RankCandidates(GatherCandidates(s.text, s), s);
}

}  // namespace tarvo::resolve
