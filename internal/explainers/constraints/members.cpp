#include "internal/explainers/constraints/members.h"

#include <algorithm>

#include <fmt/format.h>

#include "internal/base/utf8.h"
#include "internal/intent/constraints.h"

namespace tarvo::explainers::constraints {

namespace {

// The kinds a component scans, in scan order.
std::vector<std::string_view> memberScanKinds(const component& c) {
  if (!c.ancestor.empty() || !c.handles.empty()) return {"symbol"};
  const auto& direct = directKinds();
  if (std::find(direct.begin(), direct.end(), c.kind) != direct.end()) return {c.kind};
  std::vector<std::string_view> kinds;
  for (std::string_view k : memberKinds()) {
    if (c.kind.empty() || k == c.kind) kinds.push_back(k);
  }
  if (!c.service.empty() && c.kind.empty()) kinds.push_back("service");
  return kinds;
}

// The file below the fact's own repository label, when the file starts with
// that label and a slash.
std::optional<std::string_view> fileBelowRepo(const Fact& fact) {
  std::string_view file = fact.file;
  std::string_view repo = fact.repo;
  if (repo.empty() || file.size() <= repo.size() || !file.starts_with(repo) || file[repo.size()] != '/') {
    return std::nullopt;
  }
  return file.substr(repo.size() + 1);
}

std::string joinMemberNames(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

constexpr std::string_view kBasenamePrefix = "**/";
constexpr std::string_view kSubtreeSuffix = "/**";

}  // namespace

const std::array<std::string_view, 4>& memberKinds() {
  static const std::array<std::string_view, 4> kinds{"module", "symbol", "route", "storage"};
  return kinds;
}

const std::array<std::string_view, 4>& directKinds() {
  static const std::array<std::string_view, 4> kinds{"test_ref", "file_ref", "lint", "dependency"};
  return kinds;
}

void sortFactsByNameThenFile(FactRefs& facts) {
  std::stable_sort(facts.begin(), facts.end(), [](const Fact* a, const Fact* b) {
    if (auto c = a->name.view() <=> b->name.view(); c != 0) return c < 0;
    return a->file.view() < b->file.view();
  });
}

selectorIndexes::selectorIndexes(const factIndex& facts) : facts_(&facts) {}
selectorIndexes::~selectorIndexes() = default;

const resolvedAncestry& selectorIndexes::resolved() {
  if (!resolved_) resolved_.emplace(newResolvedAncestry(*facts_));
  return *resolved_;
}

const NameSet& selectorIndexes::handlers(const std::vector<std::string>& methods) {
  std::string key;
  for (const std::string& m : methods) {
    key += m;
    key.push_back('\0');
  }
  if (auto it = handlers_.find(key); it != handlers_.end()) return it->second;
  return handlers_.emplace(std::move(key), routeHandlers(*facts_, methods)).first->second;
}

const anchorKeySet& selectorIndexes::governed(std::string_view governed_by) {
  if (auto it = governed_.find(governed_by); it != governed_.end()) return it->second;
  return governed_.emplace(std::string(governed_by), governedFiles(*facts_, governed_by)).first->second;
}

membership resolveMembership(const factIndex& facts, const component& c, selectorIndexes& indexes) {
  std::optional<NameSet> descendants;
  if (!c.ancestor.empty()) descendants = indexes.resolved().descendantsOf(c.ancestor);
  const NameSet* handlers = c.handles.empty() ? nullptr : &indexes.handlers(c.handles);
  const anchorKeySet* governed = c.governed_by.empty() ? nullptr : &indexes.governed(c.governed_by);

  membership m;
  for (std::string_view kind : memberScanKinds(c)) {
    for (const Fact* f : facts.ofKind(kind)) {
      if (!c.service.empty() && f->repo != c.service) continue;
      if (!matchMemberFile(*f, c)) continue;
      if (!c.name_pattern.empty() && !intent::MatchBoundedName(f->name, c.name_pattern)) continue;
      if (!matchesWhere(*f, c.where)) continue;
      if (descendants && !descendants->contains(f->name)) continue;
      if (handlers != nullptr && !handlers->contains(f->name)) continue;
      if (governed != nullptr && !governedMember(*governed, *f)) continue;
      m.names.insert(f->name);
      m.facts.push_back(f);
    }
  }
  sortFactsByNameThenFile(m.facts);
  return m;
}

membership resolveMembership(const factIndex& facts, const component& c) {
  selectorIndexes indexes(facts);
  return resolveMembership(facts, c, indexes);
}

bool matchMemberFile(const Fact& fact, const component& c) {
  if (!c.match.empty()) return matchConstraintFile(c.match, fact);
  return !c.service.empty() || c.predicated();
}

bool matchConstraintFile(const std::vector<std::string>& patterns, const Fact& fact) {
  if (fact.file.empty()) return false;
  if (matchConstraintPath(fact.file, patterns)) return true;
  const std::optional<std::string_view> below = fileBelowRepo(fact);
  return below && matchConstraintPath(*below, patterns);
}

bool matchConstraintPath(std::string_view path, const std::vector<std::string>& patterns) {
  for (std::string_view p : patterns) {
    bool hit = false;
    if (p.size() >= 3 && p.starts_with(kBasenamePrefix)) {
      hit = matchConstraintBasename(path, p.substr(kBasenamePrefix.size()));
    } else if (p.size() >= 3 && p.ends_with(kSubtreeSuffix)) {
      std::string_view prefix = p.substr(0, p.size() - kSubtreeSuffix.size());
      hit = path == prefix || (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/');
    } else {
      hit = path == p;
    }
    if (hit) return true;
  }
  return false;
}

bool matchConstraintBasename(std::string_view path, std::string_view glob) {
  if (!intent::ValidBasenameGlob(glob)) return false;
  const size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t star = glob.find('*');
  if (star == std::string_view::npos) return base == glob;
  std::string_view head = glob.substr(0, star);
  std::string_view tail = glob.substr(star + 1);
  return base.size() >= head.size() + tail.size() && base.starts_with(head) && base.ends_with(tail);
}

bool carrierFor(const Fact& dependency, const component& c) {
  if (!c.name_pattern.empty()) return false;
  if (!c.service.empty() && c.service != dependency.repo.view()) return false;
  if (!matchMemberFile(dependency, c)) return false;
  // Ancestor, handles and governed_by pick members, not the files that
  // carry their edges.
  if (!c.predicated()) return true;
  return matchesWhere(dependency, c.where);
}

NameSet unaskedComponents(const factIndex& facts, const ByComponent<component>& components) {
  const std::vector<std::string>& labels = facts.repoLabels();
  NameSet unasked;
  for (const auto& [name, c] : components) {
    if (c.service.empty()) continue;
    if (!std::binary_search(labels.begin(), labels.end(), c.service)) unasked.insert(base::Str(name));
  }
  return unasked;
}

bool propSetContains(std::string_view prop, std::string_view value, const Fact& fact) {
  for (std::string_view word : base::split_space_fields(fact.PropString(prop))) {
    if (word == value) return true;
  }
  return false;
}

std::vector<std::string> cappedNames(const std::vector<std::string>& names) {
  constexpr size_t kShown = 8;
  if (names.size() <= kShown) return names;
  std::vector<std::string> capped(names.begin(), names.begin() + kShown);
  capped.push_back(fmt::format("and {} more", names.size() - kShown));
  return capped;
}

std::vector<Insight> oneLevelSuperclassAdvisories(const factIndex& facts, const std::vector<std::string>& names,
                                                  const ByComponent<component>& components,
                                                  const ByComponent<NameSet>& members, const NameSet& unasked,
                                                  const NameSet& unevaluable) {
  std::vector<std::string_view> selected;
  for (const std::string& name : names) {
    if (unasked.contains(name) || unevaluable.contains(name)) continue;
    auto c = components.find(name);
    auto m = members.find(name);
    if (c == components.end() || m == members.end() || m->second.empty()) continue;
    const auto& where = c->second.where;
    if (std::any_of(where.begin(), where.end(), [](const intent::WherePair& p) { return p.prop == "superclass"; })) {
      selected.push_back(name);
    }
  }
  if (selected.empty()) return {};

  const ancestry tree = newAncestry(facts);
  std::vector<Insight> out;
  for (std::string_view name : selected) {
    const component& c = components.find(name)->second;
    const std::vector<std::string> outside = tree.outsideChildren(members.find(name)->second);
    if (outside.empty()) continue;
    Insight in;
    in.title = fmt::format(
        "Constraint component {} selects one inheritance level and {} measured subclass(es) fall outside it", name,
        outside.size());
    in.description = fmt::format(
        "The component tests the superclass property, which the extractor records exactly as the source wrote it "
        "— one level. The snapshot measures {} class(es) that name a member as their parent and are not members "
        "themselves, so every rule naming {} judges the parents and says nothing about them: {}. This is not a "
        "dead selector and not an unmeasured property; the selector worked and reaches less than the concept it "
        "names. The count is lexical, like the property: it is neither a floor nor a ceiling. It misses a "
        "subclass that spelled its parent relatively (the unqualified Base inside a module writes text no "
        "member's fact name equals), and it over-attributes when two differently-scoped parents were written "
        "with the same text, because the index is keyed on the parent as written and read by the member's "
        "resolved name. This vocabulary has no transitive spelling: a rule that must cover the hierarchy has to "
        "name each level, or the component has to be widened another way.{}",
        outside.size(), name, joinMemberNames(cappedNames(outside)), componentRecipeProvenance(c));
    in.confidence = 0.4;
    facts::Evidence declared = componentEvidence(c);
    facts::Evidence file;
    file.file = c.source;
    file.fact = fmt::format("component: {}", name);
    file.detail = "the declaring file";
    in.evidence = std::vector<facts::Evidence>{std::move(declared), std::move(file)};
    in.actions = {fmt::format("Decide in {} whether the rule is about the classes naming that parent directly, or "
                              "about the whole hierarchy",
                              c.source),
                  "Add the intermediate parents as their own components if the rule must reach the classes below "
                  "them"};
    out.push_back(std::move(in));
  }
  return out;
}

}  // namespace tarvo::explainers::constraints
