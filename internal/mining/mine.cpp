// The mining run: one scope per repository (or one for the whole store),
// the five families over each, then the ranking.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

#include "internal/explainers/constraints/members.h"
#include "internal/facts/store.h"
#include "internal/intent/constraints.h"
#include "internal/intent/slug.h"
#include "internal/mining/placement.h"
#include "internal/mining/scope.h"

namespace tarvo::mining {

namespace {

// The allFacts list of a kind, or -1 for kinds that are not mined.
int mineFactList(std::string_view kind) {
  for (size_t i = 0; i < kMemberKindCount; ++i) {
    if (kind == kMemberKinds[i]) return static_cast<int>(i);
  }
  return kind == "dependency" ? static_cast<int>(kDependencyList) : -1;
}

std::string_view mineRepoRelative(const facts::Fact& f) {
  std::string_view file = f.file.view();
  const std::string_view repo = f.repo.view();
  if (!repo.empty() && file.size() > repo.size() && file.starts_with(repo) && file[repo.size()] == '/') {
    file.remove_prefix(repo.size() + 1);
  }
  return file;
}

// The first eight bytes of a text, zero-padded, as a number: ordering these
// orders the texts, but for ties.
uint64_t minePrefixKey(std::string_view text) {
  uint64_t key = 0;
  const size_t n = std::min<size_t>(8, text.size());
  for (size_t i = 0; i < 8; ++i) {
    key = key << 8 | (i < n ? static_cast<unsigned char>(text[i]) : 0);
  }
  return key;
}

// By name, then file, then as the constraints evaluator orders facts of one
// name and file, equal ones in the order given. The
// comparisons mostly end at the names' leading bytes, held beside the
// positions, rather than at texts all over the heap: a list can hold a
// million members.
void mineSortMembers(std::vector<member>& list) {
  struct entry {
    uint64_t prefix;
    uint32_t at;
  };
  std::vector<entry> order(list.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = entry{minePrefixKey(list[i].name), i};
  std::sort(order.begin(), order.end(), [&list](const entry& x, const entry& y) {
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    const member& a = list[x.at];
    const member& b = list[y.at];
    if (a.name != b.name) return a.name < b.name;
    if (a.file != b.file) return a.file < b.file;
    if (explainers::constraints::sameNameFactBefore(*a.fact, *b.fact)) return true;
    if (explainers::constraints::sameNameFactBefore(*b.fact, *a.fact)) return false;
    return x.at < y.at;
  });
  std::vector<member> sorted;
  sorted.reserve(list.size());
  for (const entry& e : order) sorted.push_back(list[e.at]);
  list.swap(sorted);
}

// A rule naming a component by its old name names it by the new one.
void renameInRule(MinedRule& r, const std::string& from, const std::string& to) {
  for (std::string* field : {&r.forbid, &r.to, &r.allow, &r.require, &r.require_defines, &r.require_name}) {
    if (*field == from) *field = to;
  }
  for (std::string& name : r.only) {
    if (name == from) name = to;
  }
}

// Two candidates of one scope that declare different components under one
// name (a directory's edges and its symbols' names, two directories whose
// names slug alike) could not both be adopted: in (family, service,
// statement) order, a later selector of a taken name takes the name and its
// kind, or failing that the name, "-" and a count.
void nameComponentsApart(std::vector<Candidate>& candidates, const std::vector<uint32_t>& order) {
  const auto sameSelector = [](const MinedComponent& a, const MinedComponent& b) {
    return a.service == b.service && a.kind == b.kind && a.match == b.match;
  };
  // (service, declared name) -> the selector declared under it; and (service,
  // mined name) -> the names its selectors were given.
  std::map<std::pair<std::string, std::string>, MinedComponent> declared;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> givenFor;
  for (uint32_t i : order) {
    Candidate& c = candidates[i];
    for (MinedComponent& comp : c.Components) {
      const std::string mined = comp.name;
      std::string name;
      for (const std::string& given : givenFor[{c.Service, mined}]) {
        if (sameSelector(declared.at({c.Service, given}), comp)) name = given;
      }
      if (name.empty()) {
        std::vector<std::string> tries{mined};
        if (!comp.kind.empty()) tries.push_back(intent::slug({mined, comp.kind}));
        for (int n = 2; name.empty(); ++n) {
          if (tries.empty()) tries.push_back(fmt::format("{}-{}", mined, n));
          if (!declared.contains({c.Service, tries.front()})) name = tries.front();
          tries.erase(tries.begin());
        }
        MinedComponent as = comp;
        as.name = name;
        declared.emplace(std::pair{c.Service, name}, std::move(as));
        givenFor[{c.Service, mined}].push_back(name);
      }
      if (name != mined) {
        renameInRule(c.Rule, mined, name);
        comp.name = name;
      }
    }
  }
}

}  // namespace

scope newScope(const std::vector<const facts::Fact*>& facts, std::string service, const Config& cfg,
               suppressedCounts& suppressed, const placement& place) {
  scope s{cfg, std::move(service), {}, {}, suppressed};
  s.place = &place;
  // A service fact is a member of a component naming its service, so it
  // carries edges only in a scope of one repository among several.
  const bool services = !s.service.empty();
  std::string_view lastFile;
  for (const facts::Fact* f : facts) {
    const std::string_view file = mineRepoRelative(*f);
    if (!file.empty() && file != lastFile) {
      s.files.push_back(file);
      lastFile = file;
    }
    if (f->name.view().empty()) continue;
    const std::string_view kind = f->kind.view();
    if (kind == "file_ref" || (services && kind == "service")) {
      s.carriers.push_back(member{f->name.view(), file, f});
      continue;
    }
    const int list = mineFactList(kind);
    if (list < 0) continue;
    s.allFacts[list].push_back(member{f->name.view(), file, f});
  }
  std::sort(s.files.begin(), s.files.end());
  s.files.erase(std::unique(s.files.begin(), s.files.end()), s.files.end());
  for (auto& list : s.allFacts) mineSortMembers(list);
  mineSortMembers(s.carriers);
  for (size_t k = 0; k < kMemberKindCount; ++k) {
    std::vector<member>& kept = s.members[k];
    for (const member& m : s.allFacts[k]) {
      if (m.file.empty()) continue;
      if (!kept.empty() && kept.back().name == m.name) continue;
      kept.push_back(m);
    }
  }
  return s;
}

void scope::mine(candidateQueue& out) {
  mineProps(out);
  mineNaming(out);
  mineEdges(out);
  mineDefines(out);
}

Report Mine(const facts::Store& store, Config cfg) {
  std::vector<facts::Str> labels = store.RepoLabels();
  std::sort(labels.begin(), labels.end(), [](const facts::Str& a, const facts::Str& b) { return a.view() < b.view(); });
  suppressedCounts suppressed;
  for (size_t i = 0; i < suppressed.size(); ++i) suppressed[i].Family = kFamilies[i];
  if (cfg.MinSupport < 1) cfg.MinSupport = 1;

  // One walk of the store's own list splits it by repository; the scopes
  // view the facts instead of copying them.
  const facts::FactList all = store.FactsRef();
  const placement place(store);
  candidateQueue candidates;
  auto run = [&](const std::vector<const facts::Fact*>& facts, std::string service) {
    newScope(facts, std::move(service), cfg, suppressed, place).mine(candidates);
  };
  if (labels.size() < 2) {
    std::vector<const facts::Fact*> facts;
    facts.reserve(all.size());
    for (const facts::Fact& f : all) facts.push_back(&f);
    run(facts, "");
  } else {
    std::unordered_map<std::string_view, size_t> index;
    for (size_t i = 0; i < labels.size(); ++i) index.emplace(labels[i].view(), i);
    std::vector<std::vector<const facts::Fact*>> byRepo(labels.size());
    for (const facts::Fact& f : all) {
      auto it = index.find(f.repo.view());
      if (it != index.end()) byRepo[it->second].push_back(&f);
    }
    for (size_t i = 0; i < labels.size(); ++i) {
      run(byRepo[i], labels[i].str());
      std::vector<const facts::Fact*>().swap(byRepo[i]);
    }
  }

  Report report;
  report.Config = cfg;
  report.FactCount = static_cast<int64_t>(all.size());
  report.Candidates = finalize(candidates);
  report.Suppressed.assign(suppressed.begin(), suppressed.end());
  return report;
}

std::vector<Candidate> finalize(candidateQueue& candidates) {
  // Moved out from the front, so that the queue's blocks are freed as the
  // vector fills.
  std::vector<Candidate> all;
  all.reserve(candidates.size());
  while (!candidates.empty()) {
    all.push_back(std::move(candidates.front()));
    candidates.pop_front();
  }
  return finalize(std::move(all));
}

std::vector<Candidate> finalize(std::vector<Candidate> candidates) {
  // Sorted through positions and compact keys: a candidate is a large
  // record, and a run can hold hundreds of thousands.
  struct sortKey {
    std::string_view family;
    std::string_view service;
    std::string_view statement;
  };
  std::vector<sortKey> keys;
  keys.reserve(candidates.size());
  for (const Candidate& c : candidates) keys.push_back(sortKey{c.Family, c.Service, c.Statement});
  std::vector<uint32_t> order(candidates.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    const sortKey& a = keys[x];
    const sortKey& b = keys[y];
    if (a.family != b.family) return a.family < b.family;
    if (a.service != b.service) return a.service < b.service;
    return a.statement < b.statement;
  });
  std::vector<sortKey>().swap(keys);
  // Repeated ids are counted over the ids as made, before any is changed.
  std::vector<int64_t> repeat(candidates.size(), 0);
  {
    std::unordered_map<std::string_view, int64_t> seen;
    seen.reserve(candidates.size());
    for (uint32_t i : order) repeat[i] = ++seen[candidates[i].Rule.id];
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (repeat[i] > 1) candidates[i].Rule.id += fmt::format("-{}", repeat[i]);
  }
  std::vector<int64_t>().swap(repeat);
  nameComponentsApart(candidates, order);
  std::vector<double> score(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) score[i] = candidates[i].Score();
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return score[x] > score[y]; });
  // Put in rank order in place, one cycle of the permutation at a time.
  std::vector<bool> placed(candidates.size(), false);
  for (uint32_t start = 0; start < order.size(); ++start) {
    if (placed[start] || order[start] == start) continue;
    Candidate held = std::move(candidates[start]);
    uint32_t at = start;
    while (order[at] != start) {
      candidates[at] = std::move(candidates[order[at]]);
      placed[at] = true;
      at = order[at];
    }
    candidates[at] = std::move(held);
    placed[at] = true;
  }
  return candidates;
}

MinedComponent scope::kindComponent(std::string_view kind, const std::vector<member>& ms) const {
  MinedComponent c;
  c.name = intent::slug({"mined", kind});
  c.service = service;
  c.kind = std::string(kind);
  c.match = topPatterns(ms);
  return c;
}

MinedComponent scope::dirComponent(std::string_view dir, std::string_view kind) const {
  MinedComponent c;
  c.name = intent::slug({"mined", dir});
  c.service = service;
  c.kind = std::string(kind);
  c.match = {std::string(dir) + "/**"};
  return c;
}

std::string scope::statement(std::string body) const {
  if (service.empty()) return body;
  return "[" + service + "] " + body;
}

bool scope::passesFloors(familyIndex family, int64_t denominator, size_t exceptions) {
  if (denominator < cfg.MinSupport) {
    ++suppressed[family].BelowSupportFloor;
    return false;
  }
  if (static_cast<int64_t>(exceptions) > cfg.MaxExceptions) {
    ++suppressed[family].OverExceptionCeiling;
    return false;
  }
  return true;
}

std::string identityKey(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) out += '|';
    first = false;
    for (char ch : part) {
      if (ch == '\\') {
        out += "\\\\";
      } else if (ch == '|') {
        out += "\\|";
      } else {
        out += ch;
      }
    }
  }
  return out;
}

std::string_view clusterOf(std::string_view path) {
  const size_t first = path.find('/');
  if (first == std::string_view::npos) return {};
  const size_t second = path.find('/', first + 1);
  if (second == std::string_view::npos) return path.substr(0, first);
  return path.substr(0, second);
}

std::vector<std::string_view> clusterPrefixes(std::string_view path) {
  std::array<std::string_view, 3> found;
  const size_t n = clusterPrefixesInto(path, found);
  return std::vector<std::string_view>(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n));
}

size_t clusterPrefixesInto(std::string_view path, std::array<std::string_view, 3>& out) {
  size_t n = 0;
  size_t pos = 0;
  while (n < out.size()) {
    const size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) break;
    out[n++] = path.substr(0, slash);
    pos = slash + 1;
  }
  return n;
}

std::vector<std::string> topPatterns(const std::vector<member>& ms) {
  std::vector<std::string> out;
  for (const member& m : ms) {
    const size_t slash = m.file.find('/');
    if (slash == std::string_view::npos || slash == 0) {
      out.emplace_back(m.file);
    } else {
      out.push_back(std::string(m.file.substr(0, slash)) + "/**");
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string exceptionClause(const std::vector<Exception>& exceptions) {
  if (exceptions.empty()) return "No exceptions in the mined snapshot.";
  std::string out = "Exceptions: ";
  for (size_t i = 0; i < exceptions.size(); ++i) {
    if (i > 0) out += ", ";
    out += exceptions[i].Name;
    if (!exceptions[i].File.empty()) out += " (" + exceptions[i].File + ")";
  }
  return out + ".";
}

std::string minedBecause(std::string_view statement, const std::vector<Exception>& exceptions) {
  std::string out;
  appendMinedBecause(out, statement, exceptions);
  return out;
}

void appendMinedBecause(std::string& out, std::string_view statement, const std::vector<Exception>& exceptions) {
  static constexpr std::string_view head = "Mined regularity: ";
  static constexpr std::string_view none = "No exceptions in the mined snapshot.";
  static constexpr std::string_view tail = " Rewrite this rationale before adopting.";
  size_t size = head.size() + statement.size() + 2 + tail.size();
  if (exceptions.empty()) {
    size += none.size();
  } else {
    size += std::string_view("Exceptions: ").size() + 1;
    for (size_t i = 0; i < exceptions.size(); ++i) {
      size += (i > 0 ? 2 : 0) + exceptions[i].Name.size();
      if (!exceptions[i].File.empty()) size += exceptions[i].File.size() + 3;
    }
  }
  out.reserve(out.size() + size);
  out += head;
  out += statement;
  out += ". ";
  if (exceptions.empty()) {
    out += none;
  } else {
    out += "Exceptions: ";
    for (size_t i = 0; i < exceptions.size(); ++i) {
      if (i > 0) out += ", ";
      out += exceptions[i].Name;
      if (!exceptions[i].File.empty()) {
        out += " (";
        out += exceptions[i].File;
        out += ')';
      }
    }
    out += '.';
  }
  out += tail;
}

MinedRule advisoryRule() {
  MinedRule r;
  r.mode = "advisory";
  return r;
}

bool unmatchablePath(std::string_view dir) { return !intent::validConstraintMatch(std::string(dir) + "/**"); }

}  // namespace tarvo::mining
