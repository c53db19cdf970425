// The method-presence family: directories whose plain classes define a
// method much more often than the plain classes elsewhere.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "internal/intent/slug.h"
#include "internal/mining/scope.h"

namespace tarvo::mining {

namespace {

// The names that compose behaviour in (a class that implements, includes or
// extends something), whose definitions may live elsewhere.
std::unordered_set<std::string_view> composedNames(const std::vector<member>& symbols,
                                                   const std::vector<member>& dependencies) {
  std::unordered_set<std::string_view> out;
  for (const member& m : symbols) {
    for (const facts::Relation& rel : m.fact->Rels()) {
      if (rel.kind == "implements") {
        out.insert(m.name);
        break;
      }
    }
  }
  for (const member& m : dependencies) {
    for (const facts::Relation& rel : m.fact->Rels()) {
      if (rel.kind != "implements") continue;
      const std::string_view target = rel.target.view();
      const size_t tail = target.size() + 4;
      if (m.name.size() >= tail && m.name.ends_with(target) &&
          m.name.substr(m.name.size() - tail, 4) == " -> ") {
        out.insert(m.name.substr(0, m.name.size() - tail));
      }
    }
  }
  return out;
}

// The methods of class c: the rest of every symbol name that begins with c
// and "#" or ".", when non-empty and without blanks or tabs; sorted.
std::vector<std::string_view> definedMethods(const std::vector<std::string_view>& names, std::string_view c) {
  std::vector<std::string_view> out;
  std::string head(c);
  for (char sep : {'#', '.'}) {
    head.resize(c.size());
    head += sep;
    for (auto it = std::lower_bound(names.begin(), names.end(), std::string_view(head));
         it != names.end() && it->starts_with(head); ++it) {
      const std::string_view rest = it->substr(head.size());
      if (rest.empty() || rest.find_first_of(" \t") != std::string_view::npos) continue;
      out.push_back(rest);
    }
  }
  // A method found under both separators counts once.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

void scope::mineDefines(candidateQueue& out) {
  const std::vector<member>& symbols = allFacts[3];
  if (symbols.empty()) return;
  const std::unordered_set<std::string_view> composed = composedNames(symbols, allFacts[kDependencyList]);
  // Sorted distinct names, and whether every fact of each is a class. A
  // struct counts as a class, as the rule this family proposes judges it.
  std::vector<std::string_view> names;
  std::unordered_map<std::string_view, bool> isClass;
  for (const member& m : symbols) {
    if (names.empty() || names.back() != m.name) names.push_back(m.name);
    const std::string_view kind = m.fact->PropString("symbol_kind").view();
    const bool cls = kind == "class" || kind == "struct";
    auto [it, fresh] = isClass.try_emplace(m.name, cls);
    if (!fresh && !cls) it->second = false;
  }
  struct plainClass {
    const member* m;
    std::vector<std::string_view> methods;
  };
  std::vector<plainClass> plain;
  for (const member& m : members[3]) {
    auto it = isClass.find(m.name);
    if (it == isClass.end() || !it->second || composed.contains(m.name)) continue;
    plain.push_back(plainClass{&m, definedMethods(names, m.name)});
  }
  if (plain.empty()) return;
  std::unordered_map<std::string_view, int64_t> global;
  std::map<std::string_view, std::vector<uint32_t>> under;
  for (uint32_t i = 0; i < plain.size(); ++i) {
    for (std::string_view m : plain[i].methods) ++global[m];
    for (std::string_view d : clusterPrefixes(plain[i].m->file)) under[d].push_back(i);
  }
  const double p = static_cast<double>(plain.size());
  std::unordered_map<std::string_view, std::vector<std::string_view>> emitted;
  for (const auto& [d, classes] : under) {
    // A directory no path pattern can name is never proposed.
    if (unmatchablePath(d)) continue;
    std::map<std::string_view, int64_t> local;
    for (uint32_t i : classes) {
      for (std::string_view m : plain[i].methods) ++local[m];
    }
    const int64_t c = static_cast<int64_t>(classes.size());
    for (const auto& [method, l] : local) {
      const double rate = static_cast<double>(l) / static_cast<double>(c);
      if (rate < cfg.MinConfidence || !(rate > static_cast<double>(global[method]) / p)) continue;
      auto done = emitted.find(method);
      if (done != emitted.end() &&
          std::any_of(done->second.begin(), done->second.end(), [&d = d](std::string_view above) {
            return d == above || (d.size() > above.size() && d.starts_with(above) && d[above.size()] == '/');
          })) {
        continue;
      }
      if (!passesFloors(kMethodPresence, c, static_cast<size_t>(c - l))) continue;
      emitted[method].push_back(d);
      Candidate cand;
      cand.Family = "method-presence";
      cand.Kind = "symbol";
      cand.Service = service;
      for (uint32_t i : classes) {
        const plainClass& pc = plain[i];
        if (std::binary_search(pc.methods.begin(), pc.methods.end(), method)) continue;
        cand.Exceptions.push_back(Exception{std::string(pc.m->name), std::string(pc.m->file),
                                            "no measured definition of " + std::string(method)});
      }
      cand.Statement = statement(fmt::format("{}/{} plain classes under {}/ define {}", l, c, d, method));
      cand.Numerator = l;
      cand.Denominator = c;
      cand.Confidence = rate;
      cand.Identity = identityKey({"method-presence", service, d, method});
      cand.Components = {dirComponent(d, "symbol")};
      cand.Rule = advisoryRule();
      cand.Rule.id = intent::slug({"mined", d, "defines", method});
      cand.Rule.require_defines = cand.Components[0].name;
      cand.Rule.method = std::string(method);
      out.push_back(std::move(cand));
    }
  }
}

}  // namespace tarvo::mining
