/*
 * Turns import and dependency relations into evidence on edges between repositories. Contribute
 * takes the relations fact by fact and first lets importProvider match the parts of a target
 * against repository labels; a target it cannot place goes to QualifiedIndex, which knows the
 * qualified names declared by symbols. Answers are remembered per importer, including the
 * failures. Throughout, an empty provider string means that no single repository can be named.
 */
#include "internal/linkers/crossrepo/signals/imports/signal.h"

#include <memory>
#include <unordered_map>

#include "internal/base/utf8.h"
#include "internal/facts/vocab.h"

namespace tarvo::signals::imports {
namespace {

std::string_view WithoutAt(std::string_view target) {
  if (target.starts_with('@')) target.remove_prefix(1);
  return target;
}

// Calls fn with each non-empty part between slashes until fn returns false: "a//b/" gives "a" and
// "b". The parts are views into s and live no longer than its text.
template <class F>
void EachPart(std::string_view s, F&& fn) {
  size_t at = 0;
  while (at <= s.size()) {
    const size_t slash = s.find('/', at);
    const size_t end = slash == std::string_view::npos ? s.size() : slash;
    if (end > at && !fn(s.substr(at, end - at))) return;
    if (slash == std::string_view::npos) return;
    at = slash + 1;
  }
}

// A key is absent, held by one repository, or held by "" once two different ones have claimed it.
// The empty mark is final, so a third repository cannot take the name over; a repeat from the same
// repository changes nothing.
template <class Map>
void Enter(Map& m, std::string_view key, std::string_view repo) {
  auto it = m.find(key);
  if (it == m.end()) {
    m.emplace(std::string(key), std::string(repo));
  } else if (!it->second.empty() && it->second != repo) {
    it->second.clear();  // declared by several repositories
  }
}

}  // namespace

// "@acme/ui" gives "acme"; a target with no parts gives an empty view.
std::string_view leadingSegment(std::string_view target) {
  std::string_view first;
  EachPart(WithoutAt(target), [&](std::string_view part) {
    first = part;
    return false;
  });
  return first;
}

std::vector<std::string_view> importCandidates(std::string_view target) {
  std::vector<std::string_view> out;
  EachPart(WithoutAt(target), [&](std::string_view part) {
    out.push_back(part);
    return true;
  });
  return out;
}

std::optional<std::string> importProvider(std::string_view target, std::string_view importer,
                                          const plugin::StringSet& top_dirs, const plugin::StringSet& own_scopes,
                                          plugin::SignalInput& input) {
  target = base::trim_space(target);
  // Relative and absolute paths are rejected before any part is tried, since a directory name in
  // them could equal a repository label.
  if (target.empty() || target.starts_with('.') || target.starts_with('/')) return std::nullopt;
  // Normalised like a repository label before it is compared with the importer's directories and
  // scopes.
  const std::string lead = facts::NormalizeRepoLabel(leadingSegment(target));
  if (top_dirs.contains(lead)) return std::nullopt;  // the importer's own code
  if (target.starts_with('@') && own_scopes.contains(lead)) return std::nullopt;  // its own package
  std::optional<std::string> found;
  EachPart(WithoutAt(target), [&](std::string_view part) {
    auto [repo, ok] = input.ResolveRepo(part);
    // A part that resolves to the importer is passed over rather than ending the search, so a
    // later part can still name another repository.
    if (ok && repo != importer) {
      found = std::move(repo);
      return false;
    }
    return true;
  });
  return found;
}

QualifiedIndex::QualifiedIndex(const std::vector<facts::Fact>& facts) {
  for (const facts::Fact& f : facts) {
    if (f.kind != "symbol" || f.repo.empty()) continue;
    const std::string_view fqn = f.PropString("fqn").view();
    if (fqn.empty()) continue;
    Enter(types_, fqn, f.repo.view());
    // "com.acme.Foo" is entered as a type and "com.acme" as its package; a name without a dot has
    // no package entry.
    const size_t dot = fqn.rfind('.');
    if (dot != std::string_view::npos && dot > 0) Enter(packages_, fqn.substr(0, dot), f.repo.view());
  }
}

std::optional<std::string> QualifiedIndex::Find(const Map& m, std::string_view key) {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// Tries the exact name, then the package for a wildcard, then the name without its last part:
// "com.acme.Foo.bar" falls back to the type "com.acme.Foo". An ambiguous name is a hit holding "",
// so it ends the search instead of falling through.
std::optional<std::string> QualifiedIndex::provider(std::string_view target) const {
  if (auto hit = Find(types_, target)) return hit;
  if (target.ends_with(".*")) return Find(packages_, target.substr(0, target.size() - 2));
  const size_t dot = target.rfind('.');
  if (dot != std::string_view::npos && dot > 0) return Find(types_, target.substr(0, dot));
  return std::nullopt;
}

void Signal::Contribute(plugin::SignalInput& input, plugin::EvidenceSink& sink) {
  std::unique_ptr<QualifiedIndex> qualified;
  // The importer's directories and scopes, for the run of facts of one
  // repository that usually come together.
  std::string importer;
  plugin::StringSet top_dirs, own_scopes;
  bool have_importer = false;
  // The provider of each target already placed for this importer: files of
  // one repository import the same few targets over and over.
  struct Placed {
    std::string provider;  // empty: none
    // Kept while further edges are requested, so the sink must not move an edge once it has handed
    // it out.
    plugin::EdgeEvidence* edge = nullptr;
  };
  std::unordered_map<std::string_view, Placed> placed;

  for (const facts::Fact& f : input.Facts()) {
    if (f.repo.empty() || f.kind == "service") continue;
    for (const facts::Relation& rel : f.Rels()) {
      if (rel.kind != "imports" && rel.kind != "depends_on") continue;
      if (!have_importer || importer != f.repo.view()) {
        importer = f.repo.str();
        top_dirs = input.TopDirs(importer);
        own_scopes = input.OwnScopes(importer);
        // Both the provider and the edge depend on the importer, so entries must not carry over to
        // the next one.
        placed.clear();
        have_importer = true;
      }
      const std::string_view target = rel.target.view();
      auto known = placed.find(target);
      if (known == placed.end()) {
        // An empty provider is none: no label is empty, and the index
        // marks an ambiguous name with "".
        std::string provider = importProvider(target, importer, top_dirs, own_scopes, input).value_or("");
        if (provider.empty()) {
          // Built when a target first needs it and then kept for all importers, as it does not
          // depend on them. That is also why a hit on the importer itself has to be discarded
          // afterwards.
          if (!qualified) qualified = std::make_unique<QualifiedIndex>(input.Facts());
          provider = qualified->provider(target).value_or("");
          if (provider == importer) provider.clear();
        }
        plugin::EdgeEvidence* edge = provider.empty() ? nullptr : &sink.Edge(importer, provider);
        known = placed.emplace(target, Placed{std::move(provider), edge}).first;
      }
      plugin::EdgeEvidence* edge = known->second.edge;
      if (edge == nullptr) continue;
      // Runs for each relation, not once per target, so repeated imports add their evidence again
      // through the remembered edge.
      edge->Via("import");
      edge->Sample(kImportsBucket, target);
    }
  }
}

}  // namespace tarvo::signals::imports
