// The prop-implication family: tokens of text props that every fact of a
// kind carries, or that the facts carrying another token carry.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "internal/base/utf8.h"
#include "internal/intent/slug.h"
#include "internal/mining/scope.h"

namespace tarvo::mining {

namespace {

// Both views point into the props of the facts, so the tables must not outlive the members they
// were built from.
struct propPair {
  std::string_view prop;
  std::string_view value;
};

struct propPairHash {
  size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
    const size_t a = std::hash<std::string_view>{}(p.first);
    // Mixes the two hashes unevenly, so that swapping prop and token gives a different result.
    return a ^ (std::hash<std::string_view>{}(p.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

// The pairs of one kind, numbered in (prop, value) byte order, with each
// member's own pairs and each pair's holders (member positions, ascending).
struct propTables {
  std::vector<propPair> pairs;
  // Has one entry more than there are members: members with 2, 0 and 3 pairs give 0, 2, 2, 5.
  std::vector<uint32_t> memberStart;  // member i's pairs: [memberStart[i], memberStart[i + 1])
  std::vector<uint32_t> memberPairs;
  std::vector<std::vector<uint32_t>> holders;
};

// Numbers the pairs as they are first met, renumbers them in sorted order, then inverts the member
// lists into holder lists.
propTables propBuildTables(const std::vector<member>& ms) {
  std::unordered_map<std::pair<std::string_view, std::string_view>, uint32_t, propPairHash> ids;
  std::vector<propPair> found;
  std::vector<uint32_t> start{0};
  std::vector<uint32_t> flat;
  std::vector<uint32_t> mine;
  for (const member& m : ms) {
    mine.clear();
    const facts::Props& props = m.fact->props;
    if (const base::ValueMap* map = props.get()) {
      // The map holds its keys in byte order already.
      for (const auto& [key, value] : *map) {
        const base::Str* text = value.as_string();
        // Values that are not text, and empty text, contribute no pairs.
        if (text == nullptr || text->view().empty()) continue;
        for (std::string_view token : base::split_space_fields(text->view())) {
          // A new id is the next index into found, so the two must grow together.
          auto [it, fresh] = ids.try_emplace({key.view(), token}, static_cast<uint32_t>(found.size()));
          if (fresh) found.push_back(propPair{key.view(), token});
          // A token repeated within one prop counts once, so "btn big btn" gives two pairs and the
          // holder counts are counts of facts, not of occurrences.
          if (std::find(mine.begin(), mine.end(), it->second) == mine.end()) mine.push_back(it->second);
        }
      }
    }
    flat.insert(flat.end(), mine.begin(), mine.end());
    // Pushed for members without props too, so that index i keeps meaning member i.
    start.push_back(static_cast<uint32_t>(flat.size()));
  }
  // Renumber in sorted order, so that sorting ids sorts pairs.
  std::vector<uint32_t> order(found.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (found[a].prop != found[b].prop) return found[a].prop < found[b].prop;
    return found[a].value < found[b].value;
  });
  // The inverse of order, from old id to new: pairs met as c, a, b give the order 1, 2, 0 and the
  // rank 2, 0, 1.
  std::vector<uint32_t> rank(found.size());
  propTables t;
  t.pairs.reserve(found.size());
  for (uint32_t i = 0; i < order.size(); ++i) {
    rank[order[i]] = i;
    t.pairs.push_back(found[order[i]]);
  }
  for (uint32_t& id : flat) id = rank[id];
  t.memberStart = std::move(start);
  t.memberPairs = std::move(flat);
  t.holders.resize(t.pairs.size());
  // Members are visited in ascending order and hold each pair once, so every holder list comes out
  // ascending and free of repeats. The merge walks in mineProps rely on that.
  for (uint32_t i = 0; i + 1 < t.memberStart.size(); ++i) {
    for (uint32_t j = t.memberStart[i]; j < t.memberStart[i + 1]; ++j) t.holders[t.memberPairs[j]].push_back(i);
  }
  return t;
}

std::string propDetail(const propPair& p) { return fmt::format("missing {} {}", p.prop, p.value); }

Exception propException(const member& m, const propPair& p) {
  return Exception{std::string(m.name), std::string(m.file), propDetail(p)};
}

// Puts the two pairs in a fixed order first, so (a, b) and (b, a) give the same key.
std::string propReversedPairKey(const propPair& a, const propPair& b) {
  const bool aFirst = a.prop != b.prop ? a.prop < b.prop : a.value <= b.value;
  const propPair& lo = aFirst ? a : b;
  const propPair& hi = aFirst ? b : a;
  return identityKey({lo.prop, lo.value, hi.prop, hi.value});
}

}  // namespace

// Handles each kind on its own: tokens that nearly the whole kind carries come first, then those
// that nearly all holders of another token carry. The second pass leaves out tokens the first
// already found common enough.
void scope::mineProps(candidateQueue& out) {
  for (size_t k = 0; k < kMemberKindCount; ++k) {
    const std::vector<member>& ms = members[k];
    if (ms.empty()) continue;
    const std::string_view kind = kMemberKinds[k];
    const propTables t = propBuildTables(ms);
    const MinedComponent component = kindComponent(kind, ms);
    const int64_t n = static_cast<int64_t>(ms.size());

    // Fills in what both forms share. The caller still has to set the rule id, the prop
    // conditions, the identity, the counts and the confidence.
    auto candidate = [&](std::string stmt, std::vector<Exception> exceptions) {
      Candidate c;
      c.Family = "prop-implication";
      c.Kind = std::string(kind);
      c.Service = service;
      c.Statement = statement(std::move(stmt));
      c.Exceptions = std::move(exceptions);
      c.Components = {component};
      c.Rule = advisoryRule();
      c.Rule.require = component.name;
      return c;
    };

    // Unconditional: the whole kind carries the token.
    for (uint32_t p = 0; p < t.pairs.size(); ++p) {
      const std::vector<uint32_t>& holders = t.holders[p];
      const int64_t h = static_cast<int64_t>(holders.size());
      const double confidence = static_cast<double>(h) / static_cast<double>(n);
      if (confidence < cfg.MinConfidence) continue;
      if (!passesFloors(kPropImplication, n, static_cast<size_t>(n - h))) continue;
      const propPair& pp = t.pairs[p];
      std::vector<Exception> exceptions;
      size_t next = 0;
      // Walks the members and the ascending holders side by side: with holders 0 and 2 among four
      // members, 1 and 3 become the exceptions.
      for (uint32_t i = 0; i < ms.size(); ++i) {
        if (next < holders.size() && holders[next] == i) {
          ++next;
          continue;
        }
        exceptions.push_back(propException(ms[i], pp));
      }
      Candidate c = candidate(fmt::format("{}/{} {} facts have {} containing {}", h, n, kind, pp.prop, pp.value),
                              std::move(exceptions));
      c.Rule.id = intent::slug({"mined", kind, "all", pp.prop, pp.value});
      c.Rule.must_prop_contain = intent::PropMatch{std::string(pp.prop), std::string(pp.value)};
      // The word "all" here and "when" below keep the identities of the two forms apart.
      c.Identity = identityKey({"prop-implication", service, kind, "all", pp.prop, pp.value});
      c.Numerator = h;
      c.Denominator = n;
      c.Confidence = confidence;
      out.push_back(std::move(c));
    }

    // Conditional: the holders of one token carry another.
    std::vector<Candidate> conditional;
    // Of each conditional candidate: the same for "A implies B" and "B
    // implies A".
    std::vector<std::string> pairKeys;
    // Scratch shared by every round of the loop over a, and all zero at the start of each. Only
    // the touched entries are reset, so a round costs no more than the pairs it meets.
    std::vector<uint32_t> count(t.pairs.size(), 0);
    std::vector<uint32_t> touched;
    for (uint32_t a = 0; a < t.pairs.size(); ++a) {
      const std::vector<uint32_t>& holders = t.holders[a];
      const int64_t m = static_cast<int64_t>(holders.size());
      touched.clear();
      for (uint32_t i : holders) {
        for (uint32_t j = t.memberStart[i]; j < t.memberStart[i + 1]; ++j) {
          const uint32_t b = t.memberPairs[j];
          // Every token implies itself, so the pair is not counted against itself.
          if (b == a) continue;
          if (count[b]++ == 0) touched.push_back(b);
        }
      }
      // Pairs are touched in the order the holders list them; sorting the ids puts the candidates
      // in (prop, value) order.
      std::sort(touched.begin(), touched.end());
      const propPair& pa = t.pairs[a];
      for (uint32_t b : touched) {
        const int64_t c = count[b];
        // Reset before any of the tests below can skip ahead, or the count would leak into the
        // next token's round.
        count[b] = 0;
        // The divisor is at least 1, because a pair exists only if some member holds it.
        const double d = static_cast<double>(c) / static_cast<double>(m);
        if (d < cfg.MinConfidence) continue;
        const double e = static_cast<double>(t.holders[b].size()) / static_cast<double>(n);
        // The second token must not already be common across the kind, and must be more common
        // among the holders. With a threshold of 0.9, 19 of 20 holders against 30 of 100 facts
        // gives 0.95 over 0.30 and passes.
        if (e >= cfg.MinConfidence || !(d > e)) continue;
        const propPair& pb = t.pairs[b];
        if (!passesFloors(kPropImplication, m, static_cast<size_t>(m - c))) continue;
        // Pairs that share a prop or a token are counted as tautological. The test comes after the
        // floors, so the tally holds only candidates that would otherwise have been proposed.
        if (!cfg.IncludeTautologies && (pa.prop == pb.prop || pa.value == pb.value)) {
          ++suppressed[kPropImplication].Tautological;
          continue;
        }
        std::vector<Exception> exceptions;
        const std::vector<uint32_t>& withB = t.holders[b];
        size_t next = 0;
        // Both lists ascend, so next never moves back and one pass finds the holders of the first
        // token that lack the second.
        for (uint32_t i : holders) {
          while (next < withB.size() && withB[next] < i) ++next;
          if (next < withB.size() && withB[next] == i) continue;
          exceptions.push_back(propException(ms[i], pb));
        }
        Candidate cand =
            candidate(fmt::format("{}/{} {} facts whose {} contains {} also have {} containing {}", c, m, kind,
                                  pa.prop, pa.value, pb.prop, pb.value),
                      std::move(exceptions));
        cand.Rule.id = intent::slug({"mined", kind, pa.prop, pa.value, "implies", pb.prop, pb.value});
        cand.Rule.when_prop_contains = intent::PropMatch{std::string(pa.prop), std::string(pa.value)};
        cand.Rule.must_prop_contain = intent::PropMatch{std::string(pb.prop), std::string(pb.value)};
        cand.Identity =
            identityKey({"prop-implication", service, kind, "when", pa.prop, pa.value, "then", pb.prop, pb.value});
        // Pushed in step with conditional, so that one index serves both lists.
        pairKeys.push_back(propReversedPairKey(pa, pb));
        cand.Numerator = c;
        cand.Denominator = m;
        cand.Confidence = d;
        conditional.push_back(std::move(cand));
      }
    }
    if (!cfg.IncludeTautologies) {
      // Of "A implies B" and "B implies A" both at confidence 1, which share
      // their holders, one is kept: the larger denominator, then the smaller
      // identity.
      std::map<std::string, std::vector<size_t>> groups;
      for (size_t i = 0; i < conditional.size(); ++i) {
        // The exact comparison is sound because equal counts divide to exactly 1. An implication
        // with even one exception is left out of the groups, so its reverse is kept as well.
        if (conditional[i].Confidence == 1.0) groups[pairKeys[i]].push_back(i);
      }
      std::vector<bool> dropped(conditional.size(), false);
      for (auto& [key, positions] : groups) {
        if (positions.size() < 2) continue;
        std::stable_sort(positions.begin(), positions.end(), [&](size_t x, size_t y) {
          if (conditional[x].Denominator != conditional[y].Denominator) {
            return conditional[x].Denominator > conditional[y].Denominator;
          }
          return conditional[x].Identity < conditional[y].Identity;
        });
        // The first position after sorting is the one kept; the rest are dropped and counted as
        // tautological.
        for (size_t i = 1; i < positions.size(); ++i) {
          dropped[positions[i]] = true;
          ++suppressed[kPropImplication].Tautological;
        }
      }
      // Survivors leave in the order they were found, so dropping some does not reorder the
      // others.
      for (size_t i = 0; i < conditional.size(); ++i) {
        if (!dropped[i]) out.push_back(std::move(conditional[i]));
      }
    } else {
      for (Candidate& c : conditional) out.push_back(std::move(c));
    }
  }
}

}  // namespace tarvo::mining
