#include "internal/linkers/binders/mixinowner/mixinowner.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "internal/base/log.h"
#include "internal/facts/store.h"
#include "internal/linkers/binders/scan.h"
#include "internal/parallel/map_files.h"

namespace tarvo::binders::mixinowner {

namespace {

constexpr std::string_view kMixinArrow = " -> ";

std::string_view MixinTrim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

bool IsRubyModule(const facts::Fact& f) {
  return f.kind == "symbol" && f.PropString("symbol_kind") == "interface" && f.PropString("language") == "ruby";
}

// The kind of mixin a dependency fact records; nullptr for any other fact.
const base::Str* MixinKind(const facts::Fact& f) {
  if (f.kind != "dependency") return nullptr;
  const base::Value* kind = f.Prop("mixin_kind");
  const base::Str* text = kind == nullptr ? nullptr : kind->as_string();
  return text == nullptr || text->empty() ? nullptr : text;
}

// One includer of one repository: the modules it mixes in, in store order,
// each with the kind of its mixin.
struct MixinIncluder {
  std::string_view repo;
  std::vector<std::pair<const std::vector<const base::Str*>*, const base::Str*>> sources;
  // Its members ascending by name, each with the kind of the first mixin in
  // store order that brings it, and `mixin_members`, built once for every
  // fact of the name.
  std::vector<std::pair<const base::Str*, const base::Str*>> members;
  base::Value prop;
};

void Project(MixinIncluder& inc) {
  for (const auto& [listed, kind] : inc.sources) {
    for (const base::Str* member : *listed) inc.members.emplace_back(member, kind);
  }
  // Stable: of equal names the first in source order stays.
  std::stable_sort(inc.members.begin(), inc.members.end(),
                   [](const auto& a, const auto& b) { return a.first->view() < b.first->view(); });
  inc.members.erase(std::unique(inc.members.begin(), inc.members.end(),
                                [](const auto& a, const auto& b) { return a.first->view() == b.first->view(); }),
                    inc.members.end());
  if (inc.members.empty()) return;
  base::StringMap prop;
  prop.reserve(inc.members.size());
  for (const auto& [member, kind] : inc.members) prop.set(*member, *kind);
  inc.prop = base::Value(std::move(prop));
}

// The members of inc that the fact does not already own as `has_method`.
std::vector<const base::Str*> Missing(const facts::Fact& f, const MixinIncluder& inc) {
  std::unordered_set<std::string_view> owned;
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind == "has_method") owned.insert(r.target.view());
  }
  std::vector<const base::Str*> missing;
  for (const auto& [member, kind] : inc.members) {
    if (!owned.contains(member->view())) missing.push_back(member);
  }
  return missing;
}

}  // namespace

ModuleSet moduleFacts(const facts::FactList& facts) {
  ModuleSet modules;
  for (const size_t p : FactsWhere(facts, IsRubyModule)) modules.emplace(facts[p].name.view());
  return modules;
}

MemberMap membersByModule(const facts::FactList& facts, const ModuleSet& modules) {
  MemberMap members;
  if (modules.empty()) return members;
  const std::vector<size_t> owned = FactsWhere(facts, [&](const facts::Fact& f) {
    if (f.kind != "symbol") return false;
    const std::string_view owner = memberOwner(f.name.view());
    return !owner.empty() && modules.contains(owner);
  });
  for (const size_t p : owned) {
    const facts::Fact& f = facts[p];
    members[*modules.find(memberOwner(f.name.view()))].push_back(&f.name);
  }
  for (auto& [module, list] : members) {
    std::sort(list.begin(), list.end(), [](const base::Str* a, const base::Str* b) { return a->view() < b->view(); });
  }
  return members;
}

std::string_view memberOwner(std::string_view name) {
  const size_t hash = name.rfind('#');
  if (hash != std::string_view::npos && hash > 0) return name.substr(0, hash);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name.substr(dot).find("::") == std::string_view::npos) {
    return name.substr(0, dot);
  }
  return {};
}

std::pair<std::string_view, std::string_view> splitMixin(std::string_view name) {
  const size_t arrow = name.find(kMixinArrow);
  if (arrow == std::string_view::npos) return {};
  return {MixinTrim(name.substr(0, arrow)), MixinTrim(name.substr(arrow + kMixinArrow.size()))};
}

std::string resolveLexically(std::string_view text, std::string_view includer, const ModuleSet& modules) {
  if (text.starts_with("::")) {
    const std::string_view rest = text.substr(2);
    return modules.contains(rest) ? std::string(rest) : std::string();
  }
  std::string candidate;
  for (std::string_view scope = includer; !scope.empty();) {
    candidate.assign(scope);
    candidate += "::";
    candidate += text;
    if (modules.contains(candidate)) return candidate;
    const size_t cut = scope.rfind("::");
    scope = cut == std::string_view::npos ? std::string_view() : scope.substr(0, cut);
  }
  return modules.contains(text) ? std::string(text) : std::string();
}

base::Status Binder::Bind(const base::Context&, facts::Store& store) {
  const facts::FactList all = store.FactsRef();
  // Without a mixin nothing is projected and nothing is said: most runs
  // hold no Ruby at all.
  const std::vector<size_t> mixin_facts = FactsWhere(all, [](const facts::Fact& f) { return MixinKind(f) != nullptr; });
  if (mixin_facts.empty()) return {};
  const ModuleSet modules = moduleFacts(all);
  const MemberMap members = membersByModule(all, modules);

  // Includer name -> its records, one per repository that mixes into it.
  std::vector<MixinIncluder> includers;
  std::unordered_map<std::string_view, std::vector<size_t>> by_name;
  int64_t mixins = 0;
  int64_t unresolved = 0;
  for (const size_t p : mixin_facts) {
    const facts::Fact& f = all[p];
    const base::Str* kind_text = MixinKind(f);
    ++mixins;
    const auto [includer, text] = splitMixin(f.name.view());
    if (includer.empty() || text.empty()) continue;  // malformed: neither resolved nor unresolved
    const std::string module = resolveLexically(text, includer, modules);
    if (module.empty()) {
      ++unresolved;
      continue;
    }
    std::vector<size_t>& per_repo = by_name[includer];
    auto at = std::find_if(per_repo.begin(), per_repo.end(),
                           [&](size_t i) { return includers[i].repo == f.repo.view(); });
    if (at == per_repo.end()) {
      per_repo.push_back(includers.size());
      includers.push_back(MixinIncluder{f.repo.view(), {}, {}, {}});
      at = per_repo.end() - 1;
    }
    const auto listed = members.find(module);
    if (listed == members.end()) continue;
    includers[*at].sources.emplace_back(&listed->second, kind_text);
  }

  if (includers.empty()) {
    if (mixins > 0) {
      base::logf("[mixin-owner] {} mixin(s), {} naming no module fact, nothing projected", mixins, unresolved);
    }
    return {};
  }

  // Each includer's projection depends on its own mixins alone: they are
  // worked out on the workers, and so is what each fact of an includer's
  // name lacks, as the facts read are not edited until the write pass.
  parallel::ForEachRange(includers.size(), 16, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) Project(includers[i]);
  });
  const auto includer_of = [&](const facts::Fact& f) -> const MixinIncluder* {
    if (f.kind != "symbol") return nullptr;
    const auto it = by_name.find(f.name.view());
    if (it == by_name.end()) return nullptr;
    for (const size_t i : it->second) {
      if (includers[i].repo == f.repo.view()) return includers[i].members.empty() ? nullptr : &includers[i];
    }
    return nullptr;
  };
  const auto includes = [&](const facts::Fact& f) { return includer_of(f) != nullptr; };
  const std::vector<size_t> owners = FactsWhere(all, includes);
  std::vector<std::vector<const base::Str*>> missing(owners.size());
  parallel::ForEachRange(owners.size(), 64, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) missing[k] = Missing(all[owners[k]], *includer_of(all[owners[k]]));
  });

  int64_t appended = 0;
  const base::Str has_method("has_method");
  UpdateAtPositions(store, all, owners, includes, [&](size_t k, facts::Fact& f) {
    const MixinIncluder& inc = *includer_of(f);
    // Gather first: appending may move the relation list the views point into.
    const std::vector<const base::Str*> lacking = k < owners.size() ? std::move(missing[k]) : Missing(f, inc);
    for (const base::Str* member : lacking) f.AddRelation(has_method, *member);
    appended += static_cast<int64_t>(lacking.size());
    f.SetProp("mixin_members", inc.prop);
  });
  base::logf(
      "[mixin-owner] {} includer(s) own {} projected member(s) through {} mixin(s); {} mixin(s) name no module fact",
      includers.size(), appended, mixins, unresolved);
  return {};
}

}  // namespace tarvo::binders::mixinowner
