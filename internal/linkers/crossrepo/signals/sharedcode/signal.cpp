/*
 * Finds type names declared in more than one repository and reports each pair of repositories that
 * shares enough of them. Contribute groups the type symbols by identity and repository, forms
 * repository pairs, drops the identities whose files are not similar when source is available, and
 * last writes the evidence to the sink. FileComparer lives for one such call and reads a file when
 * a comparison first needs it. The maps hold views into the facts, which must therefore stay
 * unchanged while Contribute runs.
 */
#include "internal/linkers/crossrepo/signals/sharedcode/signal.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "internal/base/str.h"

namespace tarvo::signals::sharedcode {
namespace {

bool IsTypeKind(std::string_view kind) {
  return kind == "class" || kind == "struct" || kind == "interface" || kind == "enum";
}

// The declarations of one identity in one repository.
struct RepoDecls {
  std::string_view repo;
  std::vector<const facts::Fact*> facts;
};

// A repository's module names as a set, to find the longest one that a
// symbol name begins with, followed by ".", by looking up the name's
// prefixes that end before a ".".
struct ModuleSet {
  std::vector<std::string> names;
  // The views point into names, so names must not change once the set is filled.
  std::unordered_set<std::string_view> set;
  explicit ModuleSet(std::vector<std::string> n) : names(std::move(n)) {
    set.reserve(names.size());
    for (const std::string& m : names) set.insert(m);
  }
  std::string_view Identity(std::string_view name) const {
    // Goes from the last dot to the first, so the longest module is tried first. The test for dot
    // 0 is needed because dot - 1 would wrap around and restart the search at the end.
    for (size_t dot = name.rfind('.'); dot != std::string_view::npos; dot = dot == 0 ? std::string_view::npos : name.rfind('.', dot - 1)) {
      if (dot + 1 < name.size() && set.contains(name.substr(0, dot))) return name.substr(dot + 1);
    }
    // No module matched: the general rule.
    return typeIdentity(name, {});
  }
};

struct Pair {
  std::string_view first, second;
  std::set<std::string_view> identities;
  // The number of shared names before file comparison removes some from identities.
  int64_t name_matches = 0;
};

}  // namespace

// A file that cannot be read or is too large is stored as an empty optional, so it is not tried
// again. The returned pointer survives later insertions, since unordered_map does not move its
// elements; similar relies on this when it holds two.
const std::vector<uint32_t>* FileComparer::linesOf(const facts::Fact& fact) {
  const std::string_view path = fact.file.view();
  auto it = tokens_.find(path);
  if (it == tokens_.end()) {
    std::optional<std::vector<uint32_t>> set;
    auto [text, found] = input_.ReadSource(fact);
    if (found && static_cast<int64_t>(text.size()) <= v_.thresholds.max_compared_file_bytes) {
      set = dict_.TokenSet(text);
    }
    it = tokens_.emplace(std::string(path), std::move(set)).first;
  }
  return it->second ? &*it->second : nullptr;
}

bool FileComparer::similar(const facts::Fact& a, const facts::Fact& b) {
  std::string_view pa = a.file.view(), pb = b.file.view();
  // Ordering the paths gives (a, b) and (b, a) the same cache key.
  if (pb < pa) std::swap(pa, pb);
  const std::string key = base::pair_key(pa, pb);
  auto it = similarity_.find(key);
  if (it == similarity_.end()) {
    const std::vector<uint32_t>* ta = linesOf(a);
    const std::vector<uint32_t>* tb = linesOf(b);
    // A file without a token set scores 0.0, which fails any threshold above zero.
    it = similarity_.emplace(key, ta && tb ? Jaccard(*ta, *tb) : 0.0).first;
  }
  return it->second >= v_.thresholds.min_file_similarity;
}

// Stops at the first similar pair. The cap on facts per identity and repository bounds the work:
// at a cap of 3 there are at most 9 comparisons.
bool Signal::verifyIdentity(const std::vector<const facts::Fact*>& first,
                            const std::vector<const facts::Fact*>& second, FileComparer& comparer) const {
  for (const facts::Fact* a : first) {
    for (const facts::Fact* b : second) {
      if (comparer.similar(*a, *b)) return true;
    }
  }
  return false;
}

void Signal::Contribute(plugin::SignalInput& input, plugin::EvidenceSink& sink) {
  const vocab::Thresholds& t = v_->thresholds;
  const auto n = static_cast<int64_t>(input.Repos().size());

  // Declarations: identity -> the repositories declaring it, in first-seen
  // order, each with at most max_facts_per_identity_repo facts. Identities
  // view the fact names, which outlive the call.
  std::unordered_map<std::string_view, std::vector<RepoDecls>> decls;
  std::unordered_map<std::string_view, ModuleSet> modules;
  for (const facts::Fact& f : input.Facts()) {
    if (f.kind != "symbol" || f.repo.empty() || !IsTypeKind(f.PropString("symbol_kind").view())) continue;
    if (isNonContractSharedFile(f.file.view())) continue;
    auto m = modules.find(f.repo.view());
    if (m == modules.end()) m = modules.emplace(f.repo.view(), input.ModuleNames(f.repo.view())).first;
    const std::string_view identity = m->second.Identity(f.name.view());
    if (!isDistinctiveIdentity(identity)) continue;
    std::vector<RepoDecls>& repos = decls[identity];
    auto r = std::find_if(repos.begin(), repos.end(), [&](const RepoDecls& d) { return d.repo == f.repo.view(); });
    if (r == repos.end()) {
      repos.push_back({f.repo.view(), {}});
      r = repos.end() - 1;
    }
    // Beyond the cap the fact is dropped, but the repository still counts as declaring the
    // identity.
    if (static_cast<int64_t>(r->facts.size()) < t.max_facts_per_identity_repo) r->facts.push_back(&f);
  }

  std::unordered_map<std::string_view, std::string> languages;
  auto language = [&](std::string_view repo) -> const std::string& {
    auto it = languages.find(repo);
    if (it == languages.end()) it = languages.emplace(repo, input.PrimaryLanguage(repo)).first;
    return it->second;
  };

  std::map<std::string, Pair> pairs;
  for (auto& [identity, repos] : decls) {
    if (repos.size() < 2) continue;
    const bool namespaced = identity.find("::") != std::string_view::npos;
    if (!namespaced && isUbiquitousIdentity(static_cast<int64_t>(repos.size()), n)) continue;
    // Sorting by label makes every pair run from the smaller to the larger label, so the
    // identities of two repositories gather under one key.
    std::sort(repos.begin(), repos.end(), [](const RepoDecls& a, const RepoDecls& b) { return a.repo < b.repo; });
    for (size_t i = 0; i < repos.size(); ++i) {
      for (size_t j = i + 1; j < repos.size(); ++j) {
        if (!namespaced && language(repos[i].repo) != language(repos[j].repo)) continue;
        Pair& p = pairs[base::pair_key(repos[i].repo, repos[j].repo)];
        p.first = repos[i].repo;
        p.second = repos[j].repo;
        p.identities.insert(identity);
      }
    }
  }
  // Must run before the erasure below, which would otherwise lower the count to the verified
  // names.
  for (auto& [key, p] : pairs) p.name_matches = static_cast<int64_t>(p.identities.size());

  if (input.HasSource()) {
    FileComparer comparer(*v_, input);
    // Both lookups succeed because each identity and label in pairs was taken from decls.
    auto of = [&](std::string_view identity, std::string_view repo) -> const std::vector<const facts::Fact*>& {
      const std::vector<RepoDecls>& repos = decls.find(identity)->second;
      return std::find_if(repos.begin(), repos.end(), [&](const RepoDecls& d) { return d.repo == repo; })->facts;
    };
    for (auto& [key, p] : pairs) {
      std::erase_if(p.identities, [&](std::string_view identity) {
        return !verifyIdentity(of(identity, p.first), of(identity, p.second), comparer);
      });
    }
  }

  for (const auto& [key, p] : pairs) {
    // The minimum applies to what is left after verification, not to the name matches.
    if (static_cast<int64_t>(p.identities.size()) < t.min_shared_symbols) continue;
    auto [directed, any] = sink.DirectedPairs(p.first, p.second);
    auto report = [&](auto& evidence) {
      evidence.Via("shared_symbols");
      evidence.Unverified(kSymbolsBucket, p.name_matches);
      for (std::string_view identity : p.identities) evidence.Sample(kSymbolsBucket, identity);
    };
    // Where directed edges already join the two repositories, each of them gets the evidence;
    // otherwise the pair gets an undirected coupling.
    if (any) {
      for (const auto& [consumer, provider] : directed) report(sink.Edge(consumer, provider));
    } else {
      report(sink.Coupling(p.first, p.second));
    }
  }
}

}  // namespace tarvo::signals::sharedcode
