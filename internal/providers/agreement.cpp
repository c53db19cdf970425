#include "internal/providers/agreement.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace tarvo::providers {
namespace {

constexpr uint32_t kNoRef = UINT32_MAX;
constexpr size_t kMaxExamples = 10;

// One "calls" relation of one provider.
struct CallRef {
  uint32_t provider;
  uint32_t index;     // of the fact in its provider's list
  uint32_t relation;  // of the relation in the fact
  base::Str target;   // as the provider wrote it; raw views into it
  callee raw;
  std::string norm;   // the receiver normalised
  base::Str file;
  int32_t line;
  uint32_t next_by_key = kNoRef;
  uint32_t next_by_site = kNoRef;
};

// The key of a call: file, line, normalised receiver and method; and its
// site: file, method and line, whatever the receiver.
struct CallKey {
  std::string_view file;
  int32_t line;
  std::string_view receiver;
  std::string_view method;
  bool operator==(const CallKey&) const = default;
};
struct CallSite {
  std::string_view file;
  std::string_view method;
  int32_t line;
  bool operator==(const CallSite&) const = default;
};

size_t Mix(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

struct CallKeyHash {
  size_t operator()(const CallKey& k) const {
    std::hash<std::string_view> hs;
    return Mix(Mix(Mix(hs(k.file), static_cast<size_t>(k.line)), hs(k.receiver)), hs(k.method));
  }
};
struct CallSiteHash {
  size_t operator()(const CallSite& s) const {
    std::hash<std::string_view> hs;
    return Mix(Mix(hs(s.file), hs(s.method)), static_cast<size_t>(s.line));
  }
};

// The first and last reference of a chain threaded through the references.
struct Chain {
  uint32_t head = kNoRef;
  uint32_t tail = kNoRef;
};

std::string Decimal(int64_t n) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, end);
}

std::string KeyText(const CallKey& k) {
  std::string key(k.file);
  key.push_back('\0');
  key.append(Decimal(k.line)).push_back('\0');
  key.append(k.receiver).push_back('\0');
  key.append(k.method);
  return key;
}

std::string WithoutMarkers(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '<' && c != '>') out.push_back(c);
  }
  return out;
}

std::string Describe(const std::vector<std::string>& names, const std::vector<const CallRef*>& refs) {
  std::vector<std::string> entries;
  entries.reserve(refs.size());
  for (const CallRef* r : refs) entries.push_back(names[r->provider] + "=" + r->target);
  std::sort(entries.begin(), entries.end());
  std::string out;
  for (const std::string& e : entries) {
    if (!out.empty()) out.push_back(' ');
    out += e;
  }
  return out;
}

}  // namespace

std::optional<callee> splitCallee(std::string_view target) {
  const size_t at = target.find_last_of("#.");
  if (at == std::string_view::npos || at == 0 || at + 1 == target.size()) return std::nullopt;
  return callee{target.substr(0, at), target.substr(at, 1), target.substr(at + 1)};
}

std::string normaliseReceiver(std::string_view receiver) {
  // Each "<" in turn pairs with the first ">" after it that no earlier "<"
  // took; once a "<" finds none, no later one can. One pass over the
  // positions does what deleting the pairs one by one would.
  std::vector<size_t> opens, closes;
  for (size_t i = 0; i < receiver.size(); ++i) {
    if (receiver[i] == '<') opens.push_back(i);
    if (receiver[i] == '>') closes.push_back(i);
  }
  std::vector<bool> gone(receiver.size());
  size_t c = 0;
  for (size_t open : opens) {
    while (c < closes.size() && closes[c] < open) ++c;
    if (c == closes.size()) break;
    gone[open] = true;
    gone[closes[c++]] = true;
  }
  std::string out;
  out.reserve(receiver.size());
  for (size_t i = 0; i < receiver.size(); ++i) {
    if (!gone[i]) out.push_back(receiver[i]);
  }
  if (out.starts_with("::")) out.erase(0, 2);
  return out;
}

bool sameButForMarkers(const std::set<std::string>& receivers) {
  if (receivers.empty()) return true;
  const std::string first = WithoutMarkers(*receivers.begin());
  return std::all_of(receivers.begin(), receivers.end(),
                     [&](const std::string& r) { return WithoutMarkers(r) == first; });
}

std::vector<std::vector<facts::Fact>> pairAcrossProviders(const std::vector<std::string>& names,
                                                          std::vector<std::vector<facts::Fact>> lists,
                                                          std::vector<facts::ProviderRecord>& records) {
  if (lists.size() < 2) return lists;

  std::vector<CallRef> refs;
  std::unordered_set<std::string> alias_sites;
  for (uint32_t p = 0; p < lists.size(); ++p) {
    for (uint32_t i = 0; i < lists[p].size(); ++i) {
      const facts::Fact& f = lists[p][i];
      const facts::RelationList& rels = f.Rels();
      if (f.kind == "dependency" && rels.empty() && f.PropString("resolution_cause") == "alias") {
        alias_sites.insert(std::string(f.file.view()) + '\0' + Decimal(f.line));
      }
      for (uint32_t r = 0; r < rels.size(); ++r) {
        if (rels[r].kind != "calls") continue;
        auto split = splitCallee(rels[r].target);
        if (!split) continue;
        refs.push_back(CallRef{p, i, r, rels[r].target, *split, normaliseReceiver(split->receiver), f.file, f.line});
      }
    }
  }

  // Chains by key and by site, in collection order, which is by provider
  // first. The views point into refs, which no longer grows.
  std::unordered_map<CallKey, Chain, CallKeyHash> by_key;
  std::unordered_map<CallSite, Chain, CallSiteHash> by_site;
  by_key.reserve(refs.size());
  by_site.reserve(refs.size());
  auto append = [&refs](Chain& chain, uint32_t id, uint32_t CallRef::*next) {
    if (chain.head == kNoRef) {
      chain.head = id;
    } else {
      refs[chain.tail].*next = id;
    }
    chain.tail = id;
  };
  for (uint32_t id = 0; id < refs.size(); ++id) {
    const CallRef& r = refs[id];
    append(by_key[CallKey{r.file, r.line, r.norm, r.raw.method}], id, &CallRef::next_by_key);
    append(by_site[CallSite{r.file, r.raw.method, r.line}], id, &CallRef::next_by_site);
  }

  // Agreement, keys in ascending order of their text; a key only one
  // provider read is passed over.
  std::vector<std::pair<std::string, uint32_t>> shared_keys;
  for (const auto& [key, chain] : by_key) {
    if (refs[chain.head].provider != refs[chain.tail].provider) shared_keys.emplace_back(KeyText(key), chain.head);
  }
  std::sort(shared_keys.begin(), shared_keys.end());
  std::vector<bool> agreed(refs.size());
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> dropped;  // provider, fact, relation
  const base::Str agreement_key("resolution_agreement");
  const base::Value agreement_value{base::Str("agreement")};
  std::vector<std::vector<uint32_t>> groups;
  for (const auto& [text, head] : shared_keys) {
    groups.clear();
    for (uint32_t id = head; id != kNoRef; id = refs[id].next_by_key) {
      if (groups.empty() || refs[groups.back().front()].provider != refs[id].provider) groups.emplace_back();
      groups.back().push_back(id);
    }
    size_t n = groups.front().size();
    for (const auto& g : groups) n = std::min(n, g.size());
    const uint32_t keeper = refs[groups.front().front()].provider;
    for (size_t m = 0; m < n; ++m) {
      const CallRef& kept = refs[groups.front()[m]];
      std::string_view sep = kept.raw.sep;
      for (const auto& g : groups) {
        if (refs[g[m]].raw.sep == ".") sep = ".";
      }
      const std::string new_target = kept.norm + std::string(sep) + std::string(kept.raw.method);
      facts::Fact& fact = lists[keeper][kept.index];
      facts::Relation& rel = fact.relations.mut()[kept.relation];
      const base::Str old_target = rel.target;
      rel.target = base::Str(new_target);
      std::string name(fact.name.view());
      if (name.ends_with(old_target.view())) name.resize(name.size() - old_target.size());
      fact.name = base::Str(name + new_target);
      fact.props.mut().set(agreement_key, agreement_value);
      for (const auto& g : groups) {
        const CallRef& r = refs[g[m]];
        agreed[g[m]] = true;
        ++records[r.provider].agreed;
        if (r.provider != keeper) dropped.emplace_back(r.provider, r.index, r.relation);
      }
    }
  }

  // Differences and one-sided calls by site; only sites with differences
  // need their order, for the examples.
  std::vector<std::pair<CallSite, std::vector<const CallRef*>>> differing_sites;
  std::vector<const CallRef*> unagreed;
  for (const auto& [site, chain] : by_site) {
    unagreed.clear();
    std::set<std::string> receivers;
    for (uint32_t id = chain.head; id != kNoRef; id = refs[id].next_by_site) {
      if (agreed[id]) continue;
      unagreed.push_back(&refs[id]);
      receivers.insert(refs[id].norm);
    }
    const bool several = refs[chain.head].provider != refs[chain.tail].provider;
    if (!several || receivers.size() < 2) {
      for (const CallRef* r : unagreed) ++records[r->provider].one_sided;
      continue;
    }
    differing_sites.emplace_back(site, unagreed);
  }
  std::sort(differing_sites.begin(), differing_sites.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.file, a.first.line, a.first.method) < std::tie(b.first.file, b.first.line, b.first.method);
  });
  std::vector<std::map<std::string, facts::ProviderDifference>> differences(lists.size());
  for (const auto& [site, site_refs] : differing_sites) {
    std::set<std::string> receivers;
    for (const CallRef* r : site_refs) receivers.insert(r->norm);
    const std::string line = Decimal(site.line);
    std::string cause = "differing";
    if (alias_sites.contains(std::string(site.file) + '\0' + line)) {
      cause = "alias-resolved";
    } else if (sameButForMarkers(receivers)) {
      cause = "singleton-spelling";
    }
    const std::string example = std::string(site.file) + ":" + line + " " + Describe(names, site_refs);
    for (const CallRef* r : site_refs) {
      ++records[r->provider].differing;
      facts::ProviderDifference& d = differences[r->provider][cause];
      d.cause = cause;
      ++d.count;
      if (d.examples.size() < kMaxExamples) d.examples.push_back(example);
    }
  }
  for (size_t p = 0; p < lists.size(); ++p) {
    for (auto& [cause, d] : differences[p]) records[p].differences.push_back(std::move(d));
  }

  // Dropping the confirmed copies; a fact left without relations goes.
  std::sort(dropped.begin(), dropped.end());
  size_t at = 0;
  for (uint32_t p = 0; p < lists.size() && at < dropped.size(); ++p) {
    if (std::get<0>(dropped[at]) != p) continue;
    std::vector<facts::Fact> kept;
    kept.reserve(lists[p].size());
    for (uint32_t i = 0; i < lists[p].size(); ++i) {
      facts::Fact& f = lists[p][i];
      if (at == dropped.size() || std::get<0>(dropped[at]) != p || std::get<1>(dropped[at]) != i) {
        kept.push_back(std::move(f));
        continue;
      }
      const facts::RelationList& rels = f.Rels();
      facts::RelationList left;
      for (uint32_t r = 0; r < rels.size(); ++r) {
        if (at < dropped.size() && dropped[at] == std::tuple{p, i, r}) {
          ++at;
        } else {
          left.push_back(rels[r]);
        }
      }
      if (left.empty()) continue;
      f.relations = facts::Relations(std::move(left));
      kept.push_back(std::move(f));
    }
    lists[p] = std::move(kept);
  }
  return lists;
}

}  // namespace tarvo::providers
