#include "internal/linkers/binders/mixinowner/mixinowner.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "internal/base/log.h"
#include "internal/facts/store.h"
#include "internal/linkers/binders/scan.h"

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

// Member name -> the kind of the mixin it came through, ascending by name:
// views into the member lists and the facts, which outlive the projection.
using MixinProjection = std::map<std::string_view, std::string_view>;

// One includer of one repository.
struct MixinIncluder {
  std::string repo;
  MixinProjection members;
  base::Value prop;  // `mixin_members`, built once for every fact of the name
};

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
    const std::string_view owner = memberOwner(f.name.view());
    const auto it = modules.find(owner);
    auto slot = members.find(owner);
    if (slot == members.end()) slot = members.emplace(*it, std::vector<std::string>{}).first;
    slot->second.push_back(f.name.str());
  }
  for (auto& [module, list] : members) std::sort(list.begin(), list.end());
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

  // Includer name -> its projection in each repository that mixes into it.
  std::unordered_map<std::string, std::vector<MixinIncluder>, base::StrHash, base::StrEq> projection;
  size_t includers = 0;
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
    std::vector<MixinIncluder>& per_repo = projection[std::string(includer)];
    auto at =
        std::find_if(per_repo.begin(), per_repo.end(), [&](const MixinIncluder& i) { return i.repo == f.repo.view(); });
    if (at == per_repo.end()) {
      per_repo.push_back(MixinIncluder{f.repo.str(), {}, {}});
      at = per_repo.end() - 1;
      ++includers;
    }
    const auto listed = members.find(module);
    if (listed == members.end()) continue;
    // The first mixin in store order that brings a member decides its kind.
    for (const std::string& member : listed->second) at->members.try_emplace(member, kind_text->view());
  }

  if (includers == 0) {
    if (mixins > 0) {
      base::logf("[mixin-owner] {} mixin(s), {} naming no module fact, nothing projected", mixins, unresolved);
    }
    return {};
  }

  // One shared text per member name and mixin kind: a member is projected
  // into many includers.
  std::unordered_map<std::string_view, base::Str> texts;
  const auto text_of = [&](std::string_view s) -> const base::Str& {
    auto it = texts.find(s);
    if (it == texts.end()) it = texts.emplace(s, base::Str(s)).first;
    return it->second;
  };
  for (auto& [name, per_repo] : projection) {
    for (MixinIncluder& inc : per_repo) {
      if (inc.members.empty()) continue;
      base::StringMap prop;
      for (const auto& [member, kind] : inc.members) prop.set(member, text_of(kind));
      inc.prop = base::Value(std::move(prop));
    }
  }

  int64_t appended = 0;
  const base::Str has_method("has_method");
  const auto includer = [&](const facts::Fact& f) { return f.kind == "symbol" && projection.contains(f.name.view()); };
  UpdateWhereWanted(store, all, includer, [&](facts::Fact& f) {
    const auto it = projection.find(f.name.view());
    for (const MixinIncluder& inc : it->second) {
      if (inc.repo != f.repo.view() || inc.members.empty()) continue;
      // Gather first: appending may move the relation list the views point into.
      std::unordered_set<std::string_view> owned;
      for (const facts::Relation& r : f.Rels()) {
        if (r.kind == "has_method") owned.insert(r.target.view());
      }
      std::vector<std::string_view> missing;
      for (const auto& [member, kind] : inc.members) {
        if (!owned.contains(member)) missing.push_back(member);
      }
      for (const std::string_view member : missing) f.AddRelation(has_method, text_of(member));
      appended += static_cast<int64_t>(missing.size());
      f.SetProp("mixin_members", inc.prop);
    }
  });
  base::logf(
      "[mixin-owner] {} includer(s) own {} projected member(s) through {} mixin(s); {} mixin(s) name no module fact",
      includers, appended, mixins, unresolved);
  return {};
}

}  // namespace tarvo::binders::mixinowner
