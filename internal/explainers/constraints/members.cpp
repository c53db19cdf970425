#include "internal/explainers/constraints/members.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/facts/store.h"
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


// The positions, ascending and distinct, of the facts bearing one of the
// names: the candidates of a selector that names its members.
template <class Names>
std::vector<uint32_t> namedCandidates(const factIndex& facts, const Names& names) {
  std::vector<uint32_t> out;
  const facts::FactList& all = facts.all();
  for (const auto& name : names) {
    // The store's name index points into the very list the index reads.
    facts.store().EachNamed(name, [&](const Fact& f) {
      if (&f >= all.begin() && &f < all.end()) out.push_back(static_cast<uint32_t>(&f - all.begin()));
    });
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

struct memberFileIndex {
  // The facts of one file and repository label, by store position.
  struct group {
    std::string_view file;
    std::vector<uint32_t> positions;
  };
  std::vector<group> groups;
  // Every path a group is matched under (its file, and the file below its
  // label) with the group, sorted by path.
  std::vector<std::pair<std::string_view, uint32_t>> paths;

  explicit memberFileIndex(const factIndex& facts);
  // Adds the groups whose paths equal path, or lie in [from, to).
  void addExact(std::string_view path, std::vector<uint32_t>& into) const;
  void addRange(std::string_view from, std::string_view to, std::vector<uint32_t>& into) const;
};

memberFileIndex::memberFileIndex(const factIndex& facts) {
  std::unordered_map<std::string, uint32_t> group_of;  // file, NUL, label
  const facts::FactList& all = facts.all();
  // Facts of one file come together: the last group seen saves most look-ups.
  uint32_t last = UINT32_MAX;
  for (size_t i = 0; i < all.size(); ++i) {
    const Fact& f = all[i];
    if (f.file.empty()) continue;
    if (last != UINT32_MAX && f.file.view() == groups[last].file && f.repo == all[groups[last].positions[0]].repo) {
      groups[last].positions.push_back(static_cast<uint32_t>(i));
      continue;
    }
    auto [it, fresh] = group_of.try_emplace(base::pair_key(f.file, f.repo), static_cast<uint32_t>(groups.size()));
    if (fresh) groups.push_back(group{f.file.view(), {}});
    last = it->second;
    groups[last].positions.push_back(static_cast<uint32_t>(i));
  }
  paths.reserve(groups.size() * 2);
  for (uint32_t g = 0; g < groups.size(); ++g) {
    paths.emplace_back(groups[g].file, g);
    if (auto below = fileBelowRepo(all[groups[g].positions[0]])) paths.emplace_back(*below, g);
  }
  std::sort(paths.begin(), paths.end());
}

void memberFileIndex::addExact(std::string_view path, std::vector<uint32_t>& into) const {
  auto it = std::lower_bound(paths.begin(), paths.end(), path,
                             [](const auto& entry, std::string_view p) { return entry.first < p; });
  for (; it != paths.end() && it->first == path; ++it) into.push_back(it->second);
}

void memberFileIndex::addRange(std::string_view from, std::string_view to, std::vector<uint32_t>& into) const {
  const auto below = [](const auto& entry, std::string_view p) { return entry.first < p; };
  auto it = std::lower_bound(paths.begin(), paths.end(), from, below);
  const auto end = std::lower_bound(it, paths.end(), to, below);
  for (; it != end; ++it) into.push_back(it->second);
}

const std::array<std::string_view, 4>& memberKinds() {
  static const std::array<std::string_view, 4> kinds{"module", "symbol", "route", "storage"};
  return kinds;
}

const std::array<std::string_view, 4>& directKinds() {
  static const std::array<std::string_view, 4> kinds{"test_ref", "file_ref", "lint", "dependency"};
  return kinds;
}

namespace {

// Facts of one name and file (a method and an accessor of one name, say)
// are ordered by where they stand, so the first of them is the same
// whatever order the store holds them in: a snapshot read back and the run
// that wrote it then pick the same fact.
// Facts alike in all of that (three operations of one path in one API
// document) are ordered by their props, compared as written.
bool propsBefore(const Fact& a, const Fact& b) {
  static const base::ValueMap kNone;
  if (a.props.shares_with(b.props)) return false;
  const base::ValueMap& pa = a.props.absent() ? kNone : *a.props;
  const base::ValueMap& pb = b.props.absent() ? kNone : *b.props;
  auto ia = pa.begin();
  auto ib = pb.begin();
  for (; ia != pa.end() && ib != pb.end(); ++ia, ++ib) {
    if (auto c = std::string_view(ia->first) <=> std::string_view(ib->first); c != 0) return c < 0;
    if (ia->second == ib->second) continue;
    return base::format_value(ia->second) < base::format_value(ib->second);
  }
  return ia == pa.end() && ib != pb.end();
}

}  // namespace

bool sameNameFactBefore(const Fact& a, const Fact& b) {
  if (a.line != b.line) return a.line < b.line;
  if (a.column != b.column) return a.column < b.column;
  if (auto c = a.kind.view() <=> b.kind.view(); c != 0) return c < 0;
  return propsBefore(a, b);
}

namespace {

bool nameThenFileBefore(const Fact* a, const Fact* b) {
  if (auto c = a->name.view() <=> b->name.view(); c != 0) return c < 0;
  if (auto c = a->file.view() <=> b->file.view(); c != 0) return c < 0;
  return sameNameFactBefore(*a, *b);
}

}  // namespace

void sortFactsByNameThenFile(FactRefs& facts) {
  constexpr size_t kKeyedFrom = 256;
  if (facts.size() < kKeyedFrom) {
    std::stable_sort(facts.begin(), facts.end(), nameThenFileBefore);
    return;
  }
  // A long list sorts its keys side by side instead of reaching through
  // every pointer at every comparison; the old position breaks ties, which
  // keeps the order stable.
  // The name's first 16 bytes, read as two big-endian numbers, settle most
  // comparisons without reading the texts: unequal heads order as the
  // bytes do, and equal heads fall back to the whole text.
  struct keyed {
    uint64_t head[2];
    std::string_view name;
    std::string_view file;
    size_t at;
    const Fact* fact;
  };
  const auto headOf = [](std::string_view text, size_t from) {
    uint64_t v = 0;
    for (size_t i = from; i < from + 8; ++i) v = v << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return v;
  };
  std::vector<keyed> keys;
  keys.reserve(facts.size());
  for (size_t i = 0; i < facts.size(); ++i) {
    const std::string_view name = facts[i]->name.view();
    keys.push_back({{headOf(name, 0), headOf(name, 8)}, name, facts[i]->file.view(), i, facts[i]});
  }
  std::sort(keys.begin(), keys.end(), [](const keyed& a, const keyed& b) {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    if (auto c = a.name <=> b.name; c != 0) return c < 0;
    if (auto c = a.file <=> b.file; c != 0) return c < 0;
    if (sameNameFactBefore(*a.fact, *b.fact)) return true;
    if (sameNameFactBefore(*b.fact, *a.fact)) return false;
    return a.at < b.at;
  });
  for (size_t i = 0; i < keys.size(); ++i) facts[i] = keys[i].fact;
}

FactRefs mergeByNameThenFile(const FactRefs& first, const FactRefs& second) {
  FactRefs out;
  out.reserve(first.size() + second.size());
  std::merge(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(out), nameThenFileBefore);
  return out;
}

selectorIndexes::selectorIndexes(const factIndex& facts) : facts_(&facts) {}
selectorIndexes::~selectorIndexes() = default;

std::vector<uint32_t> selectorIndexes::fileCandidates(const std::vector<std::string>& patterns) {
  if (!files_) files_ = std::make_unique<memberFileIndex>(*facts_);
  std::vector<uint32_t> groups;
  for (std::string_view p : patterns) {
    if (p.size() >= 3 && p.starts_with(kBasenamePrefix)) {
      // Every path of a group shares the file's base name.
      const std::string_view glob = p.substr(kBasenamePrefix.size());
      for (uint32_t g = 0; g < files_->groups.size(); ++g) {
        if (matchConstraintBasename(files_->groups[g].file, glob)) groups.push_back(g);
      }
    } else if (p.size() >= 3 && p.ends_with(kSubtreeSuffix)) {
      // The prefix itself, and the paths from "prefix/" up to "prefix0",
      // '0' being the byte after '/': "src/a/**" never reaches "src/ab".
      const std::string_view prefix = p.substr(0, p.size() - kSubtreeSuffix.size());
      files_->addExact(prefix, groups);
      files_->addRange(std::string(prefix) + '/', std::string(prefix) + '0', groups);
    } else {
      files_->addExact(p, groups);
    }
  }
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  std::vector<uint32_t> out;
  for (uint32_t g : groups) {
    const auto& positions = files_->groups[g].positions;
    out.insert(out.end(), positions.begin(), positions.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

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

  const auto selects = [&](const Fact& f) {
    if (!c.service.empty() && f.repo != c.service) return false;
    if (!matchMemberFile(f, c)) return false;
    if (!c.name_pattern.empty() && !intent::MatchBoundedName(f.name, c.name_pattern)) return false;
    if (!matchesWhere(f, c.where)) return false;
    if (descendants && !descendants->contains(f.name)) return false;
    if (handlers != nullptr && !handlers->contains(f.name)) return false;
    if (governed != nullptr && !governedMember(*governed, f)) return false;
    return true;
  };
  const std::vector<std::string_view> kinds = memberScanKinds(c);
  membership m;
  // A selector that pins files or names is answered from its candidates,
  // visited kind by kind in store order as a full scan would visit them.
  std::optional<std::vector<uint32_t>> candidates;
  if (!c.match.empty()) {
    candidates = indexes.fileCandidates(c.match);
  } else if (descendants && !descendants->contains(std::string_view())) {
    // The name index holds no empty name: a set holding one is scanned.
    candidates = namedCandidates(facts, *descendants);
  } else if (handlers != nullptr && !handlers->contains(std::string_view())) {
    candidates = namedCandidates(facts, *handlers);
  }
  if (candidates) {
    const facts::FactList& all = facts.all();
    for (std::string_view kind : kinds) {
      for (uint32_t p : *candidates) {
        const Fact& f = all[p];
        if (f.kind.view() == kind && selects(f)) m.facts.push_back(&f);
      }
    }
  } else {
    for (std::string_view kind : kinds) {
      for (const Fact* f : facts.ofKind(kind)) {
        if (selects(*f)) m.facts.push_back(f);
      }
    }
  }
  for (const Fact* f : m.facts) m.names.insert(f->name);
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

bool summaryEdgeFact(const Fact& fact) {
  return fact.kind.view() == "dependency" && fact.PropString("coupling_kind").view() == "symbol-rollup";
}

bool edgeCarrierKind(const Fact& fact) {
  const std::string_view kind = fact.kind.view();
  if (kind == "file_ref") return true;
  return kind == "dependency" && !summaryEdgeFact(fact);
}

FactRefs carrierFacts(const factIndex& facts, const component& c, selectorIndexes& indexes) {
  FactRefs out;
  // Only a carrier at a matched file can carry for a component with path
  // patterns.
  if (!c.match.empty() && c.name_pattern.empty()) {
    const facts::FactList& all = facts.all();
    for (uint32_t p : indexes.fileCandidates(c.match)) {
      const Fact& f = all[p];
      if (edgeCarrierKind(f) && carrierFor(f, c)) out.push_back(&f);
    }
    return out;
  }
  for (std::string_view kind : {"dependency", "file_ref"}) {
    for (const Fact* f : facts.ofKind(kind)) {
      if (edgeCarrierKind(*f) && carrierFor(*f, c)) out.push_back(f);
    }
  }
  return out;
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

namespace {

// White_Space among the ASCII bytes, the only space most texts hold.
constexpr bool asciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether the rune ending just before at in text is White_Space; the start
// of text counts as such. A byte that is not part of valid UTF-8 is not.
bool spaceBefore(std::string_view text, size_t at) {
  if (at == 0) return true;
  if (const auto last = static_cast<unsigned char>(text[at - 1]); last < 0x80) return asciiSpace(last);
  for (size_t width = 1; width <= 4 && width <= at; ++width) {
    const unsigned char lead = static_cast<unsigned char>(text[at - width]);
    if ((lead & 0xC0) == 0x80) continue;  // a continuation byte: step further back
    const base::DecodedRune d = base::decode_rune(text.substr(at - width));
    return d.width == width && base::is_space_rune(d.rune);
  }
  return false;
}

bool spaceAt(std::string_view text, size_t at) {
  if (at >= text.size()) return true;
  if (const auto next = static_cast<unsigned char>(text[at]); next < 0x80) return asciiSpace(next);
  return base::is_space_rune(base::decode_rune(text.substr(at)).rune);
}

bool holdsSpace(std::string_view s) {
  for (size_t at = 0; at < s.size();) {
    if (const auto c = static_cast<unsigned char>(s[at]); c < 0x80) {
      if (asciiSpace(c)) return true;
      ++at;
      continue;
    }
    const base::DecodedRune d = base::decode_rune(s.substr(at));
    if (base::is_space_rune(d.rune)) return true;
    at += d.width;
  }
  return false;
}

}  // namespace

// The value's occurrences in the text, each bounded by White_Space or an end:
// the same answer as splitting the text at White_Space and comparing the
// fields, without splitting a long text for every rule that asks.
bool propSetContains(std::string_view prop, std::string_view value, const Fact& fact) {
  if (value.empty()) return false;
  if (holdsSpace(value)) return false;  // no field does
  const std::string_view text = fact.PropString(prop).view();
  for (size_t at = text.find(value); at != std::string_view::npos; at = text.find(value, at + 1)) {
    if (spaceBefore(text, at) && spaceAt(text, at + value.size())) return true;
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
