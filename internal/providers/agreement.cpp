#include "internal/providers/agreement.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <tuple>
#include <unordered_set>

namespace tarvo::providers {
namespace {

constexpr size_t kMaxExamples = 10;

// One "calls" relation of one provider. The texts are views into the
// providers' facts, which outlive the pairing (a target that agreement
// replaces is kept aside until the end).
struct CallRef {
  std::string_view target;  // as the provider wrote it
  std::string_view norm;    // its receiver normalised
  std::string_view file;
  uint64_t site_hash;  // of file, line and method
  uint32_t sep_at;     // where the target splits
  int32_t line;
  uint32_t provider;
  uint32_t index;     // of the fact in its provider's list
  uint32_t relation;  // of the relation in the fact
  bool dot;           // the separator is "."

  std::string_view sep() const { return target.substr(sep_at, 1); }
  std::string_view method() const { return target.substr(sep_at + 1); }
};

uint64_t Mix(uint64_t h, uint64_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }
uint64_t HashText(std::string_view s) { return std::hash<std::string_view>{}(s); }
uint64_t SiteHash(const CallRef& r) { return r.site_hash; }

// The site of a call: file, method and line, whatever the receiver; its key
// adds the normalised receiver.
bool SameSite(const CallRef& a, const CallRef& b) {
  return a.line == b.line && a.file == b.file && a.method() == b.method();
}

std::string Decimal(int64_t n) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, end);
}

// The text of a call's key, which orders the agreements.
std::string KeyText(const CallRef& r) {
  std::string key(r.file);
  key.push_back('\0');
  key.append(Decimal(r.line)).push_back('\0');
  key.append(r.norm).push_back('\0');
  key.append(r.method());
  return key;
}

// The references in groups of equal sites, each group in collection order:
// ids[begin, end) per group.
struct Grouping {
  std::vector<uint32_t> ids;
  std::vector<std::pair<uint32_t, uint32_t>> groups;
};

template <class Hash, class Same>
Grouping Group(const std::vector<CallRef>& refs, Hash hash, Same same) {
  std::vector<std::pair<uint64_t, uint32_t>> hashed(refs.size());
  for (uint32_t i = 0; i < refs.size(); ++i) hashed[i] = {hash(refs[i]), i};
  std::sort(hashed.begin(), hashed.end());
  Grouping g;
  g.ids.reserve(refs.size());
  g.groups.reserve(refs.size());
  std::vector<uint32_t> rest, next;  // of a hash shared by several keys
  for (size_t b = 0; b < hashed.size();) {
    size_t e = b + 1;
    while (e < hashed.size() && hashed[e].first == hashed[b].first) ++e;
    rest.clear();
    for (size_t i = b; i < e; ++i) rest.push_back(hashed[i].second);
    // One group per key among the ids of the hash, each in id order.
    while (!rest.empty()) {
      const auto begin = static_cast<uint32_t>(g.ids.size());
      next.clear();
      for (uint32_t id : rest) {
        if (g.ids.size() == begin || same(refs[g.ids[begin]], refs[id])) {
          g.ids.push_back(id);
        } else {
          next.push_back(id);
        }
      }
      g.groups.emplace_back(begin, static_cast<uint32_t>(g.ids.size()));
      rest.swap(next);
    }
    b = e;
  }
  // In the order of their first references, so that a walk over the groups
  // visits the providers' facts about in list order.
  std::sort(g.groups.begin(), g.groups.end(),
            [&g](const auto& x, const auto& y) { return g.ids[x.first] < g.ids[y.first]; });
  return g;
}

// An agreement's change of its keeper fact's name, applied once all are
// known: a fact that keeps several has them applied in key order.
struct NameEdit {
  uint32_t provider;
  uint32_t index;
  uint32_t ref;  // of the kept reference, for its key
  base::Str old_target;
  base::Str new_target;
};

std::string Edited(std::string name, std::string_view old_target, std::string_view new_target) {
  if (name.ends_with(old_target)) name.resize(name.size() - old_target.size());
  name += new_target;
  return name;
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
  for (const CallRef* r : refs) entries.push_back(names[r->provider] + "=" + std::string(r->target));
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

  size_t calls = 0;
  for (const auto& list : lists) {
    for (const facts::Fact& f : list) {
      for (const facts::Relation& r : f.Rels()) calls += r.kind == "calls";
    }
  }
  std::vector<CallRef> refs;
  refs.reserve(calls);
  std::deque<std::string> normalised;  // the receivers that normalising changed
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
        const std::string_view target = rels[r].target;
        auto split = splitCallee(target);
        if (!split) continue;
        std::string_view norm = split->receiver;
        // Only a marker or a leading "::" changes a receiver.
        if (norm.find_first_of("<:") != std::string_view::npos) {
          std::string n = normaliseReceiver(norm);
          if (n != norm) norm = normalised.emplace_back(std::move(n));
        }
        // Hashed now, while the texts are at hand.
        const uint64_t site = Mix(Mix(HashText(f.file), static_cast<uint64_t>(f.line)), HashText(split->method));
        refs.push_back(CallRef{target, norm, f.file, site,
                               static_cast<uint32_t>(split->receiver.size()), f.line, p, i, r, split->sep == "."});
      }
    }
  }

  // One pass over the sites: within each, the keys (by receiver) that more
  // than one provider read agree, then what is left differs or is read by
  // one provider alone.
  const Grouping by_site = Group(refs, SiteHash, SameSite);
  std::vector<bool> agreed(refs.size());
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> dropped;  // provider, fact, relation
  std::vector<NameEdit> edits;
  std::vector<std::vector<uint8_t>> edited(lists.size());  // per fact: agreements it keeps, up to 2
  for (size_t p = 0; p < lists.size(); ++p) edited[p].resize(lists[p].size());
  const base::Str agreement_key("resolution_agreement");
  const base::Value agreement_value{base::Str("agreement")};
  std::vector<std::vector<const CallRef*>> differing_sites;
  std::vector<uint32_t> key_ids, rest, next;
  std::vector<std::pair<uint32_t, uint32_t>> keys;
  std::vector<std::vector<uint32_t>> groups;
  std::vector<const CallRef*> unagreed;
  for (const auto& [site_begin, site_end] : by_site.groups) {
    const bool several_providers =
        refs[by_site.ids[site_begin]].provider != refs[by_site.ids[site_end - 1]].provider;
    if (several_providers) {
      // The site's keys, each in collection order.
      key_ids.clear();
      keys.clear();
      rest.assign(by_site.ids.begin() + site_begin, by_site.ids.begin() + site_end);
      while (!rest.empty()) {
        const auto begin = static_cast<uint32_t>(key_ids.size());
        next.clear();
        for (uint32_t id : rest) {
          if (key_ids.size() == begin || refs[key_ids[begin]].norm == refs[id].norm) {
            key_ids.push_back(id);
          } else {
            next.push_back(id);
          }
        }
        keys.emplace_back(begin, static_cast<uint32_t>(key_ids.size()));
        rest.swap(next);
      }
      for (const auto& [begin, end] : keys) {
        if (refs[key_ids[begin]].provider == refs[key_ids[end - 1]].provider) continue;
        groups.clear();
        for (uint32_t at = begin; at < end; ++at) {
          const uint32_t id = key_ids[at];
          if (groups.empty() || refs[groups.back().front()].provider != refs[id].provider) groups.emplace_back();
          groups.back().push_back(id);
        }
        size_t n = groups.front().size();
        for (const auto& g : groups) n = std::min(n, g.size());
        const uint32_t keeper = refs[groups.front().front()].provider;
        for (size_t m = 0; m < n; ++m) {
          const uint32_t kept_id = groups.front()[m];
          const CallRef& kept = refs[kept_id];
          std::string_view sep = kept.sep();
          for (const auto& g : groups) {
            if (refs[g[m]].dot) sep = ".";
          }
          facts::Fact& fact = lists[keeper][kept.index];
          facts::Relation& rel = fact.relations.mut()[kept.relation];
          base::Str new_target = rel.target;
          if (kept.norm.size() != kept.sep_at || sep != kept.sep()) {
            std::string text(kept.norm);
            text.append(sep).append(kept.method());
            new_target = base::Str(text);
          }
          edits.push_back(NameEdit{keeper, kept.index, kept_id, rel.target, new_target});
          rel.target = std::move(new_target);
          fact.props.mut().set(agreement_key, agreement_value);
          uint8_t& count = edited[keeper][kept.index];
          count = static_cast<uint8_t>(std::min(count + 1, 2));
          for (const auto& g : groups) {
            const CallRef& r = refs[g[m]];
            agreed[g[m]] = true;
            ++records[r.provider].agreed;
            if (r.provider != keeper) dropped.emplace_back(r.provider, r.index, r.relation);
          }
        }
      }
    }
    unagreed.clear();
    bool two_receivers = false;
    for (uint32_t at = site_begin; at < site_end; ++at) {
      const uint32_t id = by_site.ids[at];
      if (agreed[id]) continue;
      const CallRef& r = refs[id];
      two_receivers = two_receivers || (!unagreed.empty() && r.norm != unagreed.front()->norm);
      unagreed.push_back(&r);
    }
    if (!several_providers || !two_receivers) {
      for (const CallRef* r : unagreed) ++records[r->provider].one_sided;
    } else {
      differing_sites.push_back(unagreed);
    }
  }

  // The names: a fact that keeps several agreements takes them in the
  // ascending order of their keys' texts.
  std::vector<std::pair<std::string, const NameEdit*>> ordered;
  for (const NameEdit& e : edits) {
    facts::Fact& fact = lists[e.provider][e.index];
    if (edited[e.provider][e.index] > 1) {
      ordered.emplace_back(KeyText(refs[e.ref]), &e);
    } else if (!(e.old_target == e.new_target && fact.name.ends_with(e.old_target))) {
      fact.name = base::Str(Edited(std::string(fact.name.view()), e.old_target, e.new_target));
    }
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, e] : ordered) {
    facts::Fact& fact = lists[e->provider][e->index];
    fact.name = base::Str(Edited(std::string(fact.name.view()), e->old_target, e->new_target));
  }

  std::sort(differing_sites.begin(), differing_sites.end(), [](const auto& a, const auto& b) {
    const CallRef &x = *a.front(), &y = *b.front();
    const std::string_view xm = x.method(), ym = y.method();
    return std::tie(x.file, x.line, xm) < std::tie(y.file, y.line, ym);
  });
  std::vector<std::map<std::string, facts::ProviderDifference>> differences(lists.size());
  for (const auto& site_refs : differing_sites) {
    const CallRef& site = *site_refs.front();
    std::set<std::string> receivers;
    for (const CallRef* r : site_refs) receivers.emplace(r->norm);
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

  // Dropping the confirmed copies, in place; a fact left without relations
  // goes.
  std::sort(dropped.begin(), dropped.end());
  size_t at = 0;
  for (uint32_t p = 0; p < lists.size() && at < dropped.size(); ++p) {
    if (std::get<0>(dropped[at]) != p) continue;
    std::vector<facts::Fact>& list = lists[p];
    size_t n = 0;
    for (uint32_t i = 0; i < list.size(); ++i) {
      facts::Fact& f = list[i];
      if (at < dropped.size() && std::get<0>(dropped[at]) == p && std::get<1>(dropped[at]) == i) {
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
      }
      if (n != i) list[n] = std::move(f);
      ++n;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(n), list.end());
  }
  return lists;
}

}  // namespace tarvo::providers
