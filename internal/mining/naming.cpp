// The naming family: a prefix or suffix that nearly every fact of a kind
// under one directory carries, and that is rarer across the kind.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "internal/intent/slug.h"
#include "internal/mining/scope.h"

namespace tarvo::mining {

namespace {

// A suffix pattern "*body" or a prefix pattern "body*", viewing the name
// that suggested it.
struct namePattern {
  // Borrows the bytes of the name it was cut from, so a pattern must not outlive the member list;
  // text() makes the owning copy.
  std::string_view body;
  bool suffix = false;

  // Counts the star as well as the body, so it is the length of text().
  size_t size() const { return body.size() + 1; }
  // Reads the pattern as text() would spell it without building the string: for the suffix "test"
  // index 0 is the star and index 1 is 't', for the prefix "get_" index 4 is the star. The index
  // must be below size().
  char at(size_t i) const {
    if (suffix) return i == 0 ? '*' : body[i - 1];
    return i < body.size() ? body[i] : '*';
  }
  std::string text() const { return suffix ? "*" + std::string(body) : std::string(body) + "*"; }
  bool operator==(const namePattern& o) const { return suffix == o.suffix && body == o.body; }
};

// Flips one bit for a suffix, so that "*body" and "body*" over the same bytes hash apart, in step
// with operator==.
struct namePatternHash {
  size_t operator()(const namePattern& p) const { return std::hash<std::string_view>{}(p.body) ^ (p.suffix ? 1 : 0); }
};

// Byte order of the written patterns, compared as unsigned so that bytes from 0x80 up sort after
// ASCII on every platform.
bool namingBytesBefore(const namePattern& a, const namePattern& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a.at(i));
    const auto y = static_cast<unsigned char>(b.at(i));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// A body holding one of these bytes is not yielded, so the star added by text() is the only one in
// a pattern.
bool namingUnfit(char ch) {
  switch (ch) {
    case '*': case '?': case '[': case ']': case '{': case '}': case '\t': case '\n': case ' ':
      return true;
    default:
      return false;
  }
}

// The split falls after such a byte, so the separator stays with the prefix: "get_user" splits
// into "get_" and "user".
bool namingBoundaryChar(char ch) {
  return ch == '#' || ch == '-' || ch == '.' || ch == '/' || ch == ':' || ch == '_';
}

// The prefix and suffix patterns a name suggests, at each boundary in order.
template <class Fn>
void namePatterns(std::string_view name, Fn&& yield) {
  const size_t len = name.size();
  // The first and last unfit bytes settle each split in constant time: a suffix from i is usable
  // when the last one lies before i, a prefix up to i when the first lies at i or later.
  size_t firstUnfit = len;
  size_t lastUnfit = std::string_view::npos;
  for (size_t i = 0; i < len; ++i) {
    if (namingUnfit(name[i])) {
      if (firstUnfit == len) firstUnfit = i;
      lastUnfit = i;
    }
  }
  for (size_t i = 1; i < len; ++i) {
    const char before = name[i - 1];
    const char at = name[i];
    // A lower-case letter followed by an upper-case one also splits, so "userService" gives
    // "user*" and "*Service", while "HTTPServer" has no such step and gives nothing.
    const bool boundary = namingBoundaryChar(before) || (before >= 'a' && before <= 'z' && at >= 'A' && at <= 'Z');
    if (!boundary) continue;
    // Bodies shorter than three bytes are dropped. Since i only grows, a name yields a given
    // pattern at most once, and the counts built from this are counts of members.
    if (len - i >= 3 && (lastUnfit == std::string_view::npos || lastUnfit < i)) yield(namePattern{name.substr(i), true});
    if (i >= 3 && firstUnfit >= i) yield(namePattern{name.substr(0, i), false});
  }
}

// The star may stand for nothing, so a name equal to the body matches too.
bool matchMinedName(std::string_view name, const namePattern& p) {
  return p.suffix ? name.ends_with(p.body) : name.starts_with(p.body);
}

// A prefix pattern that every name carrying the cluster's path begins with.
bool constructionSatisfiedPattern(std::string_view cluster, const namePattern& p) {
  if (p.suffix) return false;
  const std::string_view t = p.body;
  if (t.size() > cluster.size() + 1) return false;
  if (!cluster.starts_with(t.substr(0, std::min(t.size(), cluster.size())))) return false;
  if (t.size() <= cluster.size()) return true;
  const char last = t.back();  // the one byte past the cluster
  return last == '/' || last == '.';
}

struct bestPattern {
  std::string pattern;  // empty when none qualifies
  namePattern key;
  int64_t matches = 0;
  // Set when a pattern set aside as holding by construction would have met the confidence
  // threshold, whether or not another pattern was found.
  bool tautological = false;
};

// Works in two stages: the patterns are ranked by how many names suggest them, then the five
// leaders are matched against every name and the widest match wins.
bestPattern bestNamePattern(std::string_view cluster, const std::vector<member>& ms,
                            const std::vector<uint32_t>& positions, bool includeTautologies, double minConfidence) {
  std::unordered_map<namePattern, int64_t, namePatternHash> counts;
  std::unordered_map<namePattern, int64_t, namePatternHash> byConstruction;
  for (uint32_t pos : positions) {
    namePatterns(ms[pos].name, [&](const namePattern& p) {
      // Counted apart so that these patterns take no place in the shortlist.
      if (!includeTautologies && constructionSatisfiedPattern(cluster, p)) {
        ++byConstruction[p];
      } else {
        ++counts[p];
      }
    });
  }
  const double size = static_cast<double>(positions.size());
  bestPattern best;
  for (const auto& [p, n] : byConstruction) {
    if (static_cast<double>(n) / size >= minConfidence) best.tautological = true;
  }
  std::vector<std::pair<namePattern, int64_t>> ranked(counts.begin(), counts.end());
  // A total order over distinct patterns, so the iteration order of the hash map cannot show in
  // the result.
  auto before = [](const std::pair<namePattern, int64_t>& a, const std::pair<namePattern, int64_t>& b) {
    if (a.second != b.second) return a.second > b.second;
    if (a.first.size() != b.first.size()) return a.first.size() > b.first.size();
    return namingBytesBefore(a.first, b.first);
  };
  const size_t keep = std::min<size_t>(5, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + keep, ranked.end(), before);
  bool found = false;
  for (size_t i = 0; i < keep; ++i) {
    const namePattern& p = ranked[i].first;
    // Matching can exceed the suggestion count: "a_test" suggests "*test", which "latest" also
    // ends with although it has no boundary there.
    int64_t matches = 0;
    for (uint32_t pos : positions) matches += matchMinedName(ms[pos].name, p) ? 1 : 0;
    if (static_cast<double>(matches) / size < minConfidence) continue;
    // On equal matches the longer, more specific pattern wins; on a full tie the one ranked
    // earlier stays.
    if (!found || matches > best.matches || (matches == best.matches && p.size() > best.key.size())) {
      found = true;
      best.key = p;
      best.matches = matches;
    }
  }
  if (found) best.pattern = best.key.text();
  return best;
}

}  // namespace

// For each kind, groups names by directory, takes the best pattern of each directory and proposes
// it when it holds more often there than across the kind.
void scope::mineNaming(candidateQueue& out) {
  for (size_t k = 0; k < kMemberKindCount; ++k) {
    const std::vector<member>& ms = members[k];
    if (ms.empty()) continue;
    const std::string_view kind = kMemberKinds[k];
    // Each directory's member names, each with its first fact there (the
    // component of a directory holds every name a fact under it bears),
    // the directories then taken in byte order.
    const std::vector<member>& named = allFacts[k];
    std::unordered_map<std::string_view, std::vector<uint32_t>> byCluster;
    {
      std::array<std::string_view, 3> prefixes;
      for (uint32_t i = 0; i < named.size(); ++i) {
        const size_t n = clusterPrefixesInto(named[i].file, prefixes);
        for (size_t j = 0; j < n; ++j) {
          std::vector<uint32_t>& held = byCluster[prefixes[j]];
          // Only the last held name is compared, so repeats collapse when allFacts lists equal
          // names side by side.
          if (held.empty() || named[held.back()].name != named[i].name) held.push_back(i);
        }
      }
    }
    // Points at the vectors inside byCluster, which must not change from here on.
    std::vector<std::pair<std::string_view, const std::vector<uint32_t>*>> clusters;
    clusters.reserve(byCluster.size());
    for (const auto& [dir, positions] : byCluster) clusters.emplace_back(dir, &positions);
    // Byte order puts a directory ahead of those beneath it, which the covered check below depends
    // on.
    std::sort(clusters.begin(), clusters.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    std::unordered_map<std::string, std::vector<std::string_view>> proposed;
    // Kept per pattern, since several directories can arrive at the same one and each rate takes a
    // pass over the whole kind.
    std::unordered_map<std::string, double> globalRate;
    for (const auto& [cluster, held] : clusters) {
      const std::vector<uint32_t>& positions = *held;
      // A directory no path pattern can name is never proposed.
      if (unmatchablePath(cluster)) continue;
      const bestPattern best =
          bestNamePattern(cluster, named, positions, cfg.IncludeTautologies, cfg.MinConfidence);
      if (best.tautological) ++suppressed[kNaming].Tautological;
      if (best.pattern.empty()) continue;
      bool covered = false;
      if (auto it = proposed.find(best.pattern); it != proposed.end()) {
        for (std::string_view done : it->second) {
          // The slash test makes "app/models" cover "app/models/admin" but not "app/models_old".
          if (cluster == done || (cluster.size() > done.size() && cluster.starts_with(done) && cluster[done.size()] == '/')) {
            covered = true;
            break;
          }
        }
      }
      if (covered) continue;
      const int64_t size = static_cast<int64_t>(positions.size());
      const double confidence = static_cast<double>(best.matches) / static_cast<double>(size);
      auto rate = globalRate.find(best.pattern);
      if (rate == globalRate.end()) {
        int64_t all = 0;
        for (const member& m : ms) all += matchMinedName(m.name, best.key) ? 1 : 0;
        rate = globalRate.emplace(best.pattern, static_cast<double>(all) / static_cast<double>(ms.size())).first;
      }
      // With 9 of 10 names in the directory and 30 of 100 in the kind, 0.9 beats 0.3 and the
      // pattern stays; an equal rate says nothing special about the directory.
      if (!(confidence > rate->second)) continue;
      if (!passesFloors(kNaming, size, static_cast<size_t>(size - best.matches))) continue;
      // A lone name always fits a pattern cut from itself, 1 of 1, so it is no evidence of a
      // convention.
      if (!cfg.IncludeTautologies && (size == 1 || constructionSatisfiedPattern(cluster, best.key))) {
        ++suppressed[kNaming].Tautological;
        continue;
      }
      // Recorded only after every test has passed, so a directory that was turned down does not
      // cover its subdirectories.
      proposed[best.pattern].push_back(cluster);
      Candidate c;
      c.Family = "naming";
      c.Kind = std::string(kind);
      c.Service = service;
      // Leaves out the counts, so the identity holds steady while matches and size change.
      c.Identity = identityKey({"naming", service, kind, cluster, best.pattern});
      c.Statement = statement(fmt::format("{}/{} {} facts under {}/ are named {}", best.matches, size, kind, cluster,
                                          best.pattern));
      c.Numerator = best.matches;
      c.Denominator = size;
      c.Confidence = confidence;
      // Every misfit becomes an exception, but only the first three matches are kept as witnesses.
      for (uint32_t pos : positions) {
        const member& m = named[pos];
        if (!matchMinedName(m.name, best.key)) {
          c.Exceptions.push_back(
              Exception{std::string(m.name), std::string(m.file), "name outside " + best.pattern});
        } else if (c.Witnesses.size() < 3) {
          c.Witnesses.push_back(Witness{std::string(m.name), std::string(m.file), ""});
        }
      }
      const MinedComponent component = dirComponent(cluster, kind);
      c.Rule = advisoryRule();
      c.Rule.id = intent::slug({"mined", cluster, kind, "named", best.pattern});
      c.Rule.require_name = component.name;
      c.Rule.pattern = best.pattern;
      c.Components = {component};
      out.push_back(std::move(c));
    }
  }
}

}  // namespace tarvo::mining
