#include "internal/intent/constraints.h"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/json_reader.h"
#include "internal/base/json_writer.h"
#include "internal/base/utf8.h"
#include "internal/base/value.h"
#include "internal/intent/graphlaws.h"
#include "internal/intent/ownership.h"
#include "internal/intent/ruleform_problems.h"
#include "internal/intent/ruleforms.h"
#include "internal/intent/where.h"

namespace tarvo::intent {

namespace {

// The label a declaration file that has no path of its own is known by.
constexpr std::string_view kDeclarationFileLabel = "tarvo-intent.yaml";
constexpr std::string_view kMeasuredKindsText = "dependency, file_ref, lint, module, route, storage, symbol, test_ref";

bool holdsPatternGlob(std::string_view s) { return s.find_first_of("*?[]{}") != std::string_view::npos; }

std::string joinSelectorPart(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// "<file>: <section>[<i>]", or "<section>[<i>]" for the intent file.
std::string sectionEntryLocation(std::string_view source_file, std::string_view section, int index) {
  if (source_file.empty()) return fmt::format("{}[{}]", section, index);
  return fmt::format("{}: {}[{}]", source_file, section, index);
}

// Non-recipe entries are numbered per declaring file, so a location points
// at the entry as the user wrote it in that file.
class PerFileEntryCounter {
 public:
  int next(const std::string& source_file) { return counts_[source_file]++; }

 private:
  std::map<std::string, int, std::less<>> counts_;
};

std::string constraintComponentLocation(const ConstraintComponent& c, PerFileEntryCounter& counter) {
  if (!c.recipe.empty()) {
    return fmt::format("{}: use_recipe {} (recipe {}) role {}", c.source_file, c.instance, c.recipe, c.role);
  }
  return sectionEntryLocation(c.source_file, "components", counter.next(c.source_file));
}

std::string constraintRuleLocation(const ConstraintRule& r, PerFileEntryCounter& counter) {
  if (!r.recipe.empty()) {
    std::string_view own_id = r.id;
    const std::string prefix = r.instance + "/";
    if (own_id.starts_with(prefix)) own_id.remove_prefix(prefix.size());
    return fmt::format("{}: use_recipe {} (recipe {}) rule {}", r.source_file, r.instance, r.recipe, own_id);
  }
  return sectionEntryLocation(r.source_file, "rules", counter.next(r.source_file));
}

void appendCheckProblems(std::vector<std::string>& out, std::vector<std::string> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

std::vector<std::string> ancestorProblems(std::string_view label, const ConstraintComponent& c) {
  std::vector<std::string> problems;
  if (c.ancestor.empty()) return problems;
  if (!validConstantPath(c.ancestor)) {
    problems.push_back(
        fmt::format("{} ({}): ancestor {} must be a constant path such as ApplicationRecord or ViewComponent::Base",
                    label, c.name, base::quote(c.ancestor)));
  }
  if (!c.kind.empty() && c.kind != "symbol") {
    problems.push_back(fmt::format("{} ({}): ancestor selects classes, so kind must be symbol or absent, not {}", label,
                                   c.name, base::quote(c.kind)));
  }
  return problems;
}

std::vector<std::string> exemptionProblems(std::string_view label, std::string_view rule_id,
                                           const std::vector<ConstraintExemption>& exemptions) {
  std::vector<std::string> problems;
  NameSet witnesses;
  for (size_t i = 0; i < exemptions.size(); ++i) {
    const ConstraintExemption& e = exemptions[i];
    const std::string prefix = fmt::format("{} ({}): exempt[{}]", label, rule_id, i);
    if (base::trim_space(e.witness).empty()) {
      problems.push_back(fmt::format(
          "{}: missing witness — the exact violation identity the rule would otherwise report, matched exactly "
          "(no glob forms)",
          prefix));
    } else if (witnesses.contains(e.witness)) {
      problems.push_back(fmt::format("{}: witness {} is already exempted on this rule", prefix, base::quote(e.witness)));
    }
    witnesses.insert(e.witness);
    if (base::trim_space(e.owner).empty()) {
      problems.push_back(fmt::format("{}: missing owner — an exemption is a decision someone signs", prefix));
    }
    if (base::trim_space(e.because).empty()) {
      problems.push_back(fmt::format(
          "{}: missing because — an exemption with no recorded reason is how a violation goes permanently silent",
          prefix));
    }
    if (!validCalendarDate(e.since)) {
      problems.push_back(fmt::format("{}: since {} must be YYYY-MM-DD", prefix, base::quote(e.since)));
    }
  }
  return problems;
}

// What the first component of a name left behind for the later ones.
struct FirstComponentOfName {
  std::string source_file;
  std::string selector;
};

std::vector<std::string> singleComponentProblems(std::string_view label, const ConstraintComponent& c,
                                              const std::map<std::string, FirstComponentOfName, std::less<>>& first) {
  std::vector<std::string> problems;
  const bool from_recipe = !c.recipe.empty();
  if (!from_recipe && !isLowercaseToken(c.name)) {
    problems.push_back(fmt::format("{}: name {} must be a lowercase token", label, base::quote(c.name)));
  }
  if (!c.service.empty() && !isLowercaseToken(c.service)) {
    problems.push_back(
        fmt::format("{} ({}): service {} must be a lowercase token", label, c.name, base::quote(c.service)));
  }
  if (!c.Selects()) {
    problems.push_back(
        fmt::format("{} ({}): needs at least one match pattern, a service, or a where predicate", label, c.name));
  }
  for (size_t i = 0; i < c.match.size(); ++i) {
    if (validConstraintMatch(c.match[i])) continue;
    problems.push_back(fmt::format(
        "{}.match[{}]: {} must be an exact path, a prefix/** subtree, or a **/name basename glob carrying at most "
        "one * around a non-empty literal (no other glob forms)",
        label, i, base::quote(c.match[i])));
  }
  if (!c.kind.empty() && !measuredFactKinds().contains(c.kind)) {
    problems.push_back(fmt::format("{}: kind {} is not a measured fact kind (allowed: {})", label,
                                   base::quote(c.kind), kMeasuredKindsText));
  }
  if (!c.name_pattern.empty() && !ValidNamePattern(c.name_pattern)) {
    problems.push_back(fmt::format(
        "{} ({}): name_pattern {} must be an exact name, a prefix*, or a *suffix (no other pattern forms)", label,
        c.name, base::quote(c.name_pattern)));
  }
  appendCheckProblems(problems, ancestorProblems(label, c));
  appendCheckProblems(problems, graphComponentProblems(label, c));
  for (size_t i = 0; i < c.public_.size(); ++i) {
    if (validConstraintMatch(c.public_[i])) continue;
    problems.push_back(
        fmt::format("{}.public[{}]: {} must be an exact path, a prefix/** subtree, or a **/name basename glob", label,
                    i, base::quote(c.public_[i])));
  }
  appendCheckProblems(problems, whereProblems(label, c));
  appendCheckProblems(problems, componentOwnershipProblems(label, c));
  if (auto it = first.find(c.name); it != first.end() && it->second.selector != selectorOf(c)) {
    if (c.source_file.empty() && it->second.source_file.empty()) {
      problems.push_back(fmt::format("{}: component {} is declared twice in this declaration with a different selector",
                                     label, base::quote(c.name)));
    } else {
      const std::string_view by = it->second.source_file.empty() ? kDeclarationFileLabel : it->second.source_file;
      problems.push_back(fmt::format("{}: component {} is already declared by {} with a different selector", label,
                                     base::quote(c.name), by));
    }
  }
  return problems;
}

std::vector<std::string> singleRuleProblems(std::string_view label, const ConstraintRule& r, const NameSet& declared,
                                         const std::map<std::string, const ConstraintComponent*>& by_name,
                                         std::map<std::string, std::string, std::less<>>& seen_ids) {
  std::vector<std::string> problems;
  const bool from_recipe = !r.recipe.empty();
  if (!from_recipe && !isLowercaseToken(r.id)) {
    problems.push_back(fmt::format("{}: id {} must be a lowercase token", label, base::quote(r.id)));
  } else if (auto it = seen_ids.find(r.id); it != seen_ids.end()) {
    if (r.source_file.empty() && it->second.empty()) {
      problems.push_back(fmt::format("{}: id {} is declared twice in this declaration", label, base::quote(r.id)));
    } else {
      const std::string_view by = it->second.empty() ? kDeclarationFileLabel : std::string_view(it->second);
      problems.push_back(fmt::format("{}: id {} is already declared by {}", label, base::quote(r.id), by));
    }
  }
  seen_ids.try_emplace(r.id, r.source_file);

  appendCheckProblems(problems, ruleFormProblems(label, declared, "component", r));
  appendCheckProblems(problems, graphRuleProblems(label, r));
  appendCheckProblems(problems, ownershipProblems(label, declared, "component", r));
  appendCheckProblems(problems, edgeRoleProblems(label, by_name, "component", r));
  if (!r.guide.empty() && !r.exempt.empty()) {
    problems.push_back(fmt::format(
        "{} ({}): exempt belongs to the law forms — guidance emits no violations to exempt", label, r.id));
  }
  appendCheckProblems(problems, exemptionProblems(label, r.id, r.exempt));
  return problems;
}

}  // namespace

std::vector<std::string> constraintProblems(const std::vector<ConstraintComponent>& components,
                                            const std::vector<ConstraintRule>& rules) {
  std::map<std::string, const ConstraintComponent*> by_name;
  for (const ConstraintComponent& c : components) by_name.try_emplace(c.name, &c);

  std::vector<std::string> problems;
  std::map<std::string, FirstComponentOfName, std::less<>> first;
  NameSet declared;
  PerFileEntryCounter component_index;
  for (const ConstraintComponent& c : components) {
    const std::string label = constraintComponentLocation(c, component_index);
    appendCheckProblems(problems, singleComponentProblems(label, c, first));
    if (declared.insert(c.name).second) first.emplace(c.name, FirstComponentOfName{c.source_file, selectorOf(c)});
  }

  std::map<std::string, std::string, std::less<>> seen_ids;
  PerFileEntryCounter rule_index;
  for (const ConstraintRule& r : rules) {
    const std::string label = constraintRuleLocation(r, rule_index);
    appendCheckProblems(problems, singleRuleProblems(label, r, declared, by_name, seen_ids));
  }
  return problems;
}

bool isLowercaseToken(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-'; });
}

bool ValidNamePattern(std::string_view pattern) {
  if (pattern.starts_with('*')) {
    pattern.remove_prefix(1);
  } else if (pattern.ends_with('*')) {
    pattern.remove_suffix(1);
  }
  return !pattern.empty() && !holdsPatternGlob(pattern);
}

bool MatchBoundedName(std::string_view name, std::string_view pattern) {
  if (pattern.starts_with('*')) return name.ends_with(pattern.substr(1));
  if (pattern.ends_with('*')) return name.starts_with(pattern.substr(0, pattern.size() - 1));
  return name == pattern;
}

bool validConstraintMatch(std::string_view pattern) {
  if (pattern.size() > 2 && pattern.starts_with("**/")) return ValidBasenameGlob(pattern.substr(3));
  if (pattern.size() > 2 && pattern.ends_with("/**")) pattern.remove_suffix(3);
  return !pattern.empty() && !holdsPatternGlob(pattern);
}

bool ValidBasenameGlob(std::string_view glob) {
  std::string rest(glob);
  if (auto star = rest.find('*'); star != std::string::npos) rest.erase(star, 1);
  return !rest.empty() && rest.find_first_of("/*?[]{}\\") == std::string::npos;
}

bool validConstantPath(std::string_view path) {
  auto validSegment = [](std::string_view seg) {
    if (seg.empty() || seg[0] < 'A' || seg[0] > 'Z') return false;
    return std::all_of(seg.begin(), seg.end(), [](char ch) {
      return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    });
  };
  while (true) {
    const size_t sep = path.find("::");
    if (!validSegment(path.substr(0, sep))) return false;
    if (sep == std::string_view::npos) return true;
    path.remove_prefix(sep + 2);
  }
}

std::string selectorOf(const ConstraintComponent& component) {
  std::vector<std::string> match = component.match;
  std::stable_sort(match.begin(), match.end());
  std::vector<std::string> where;
  if (component.where) {
    for (const auto& [key, value] : *component.where) where.push_back(key + "=" + value.text);
  }
  std::stable_sort(where.begin(), where.end());

  const std::string parts[] = {
      component.service, component.kind,     component.name_pattern,       joinSelectorPart(match, ","),
      joinSelectorPart(where, ","), component.owns, component.ancestor, joinSelectorPart(component.public_, ","),
  };
  std::string out;
  for (size_t i = 0; i < std::size(parts); ++i) {
    if (i > 0) out.push_back('\0');
    out += parts[i];
  }
  return out;
}

std::string EncodeExemptions(const std::vector<ConstraintExemption>& exemptions) {
  if (exemptions.empty()) return {};
  std::vector<ConstraintExemption> sorted = exemptions;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ConstraintExemption& a, const ConstraintExemption& b) { return a.witness < b.witness; });
  std::string out;
  base::JsonWriter w(out);
  w.begin_array();
  for (const ConstraintExemption& e : sorted) {
    w.begin_object();
    w.field("witness", e.witness);
    w.field("owner", e.owner);
    w.field("because", e.because);
    w.field("since", e.since);
    w.end_object();
  }
  w.end_array();
  return w.ok() ? out : std::string();
}

namespace {

// Reads one member of an exemption object: a text, or null for none.
bool decodeExemptionText(const base::Value& v, std::string& out) {
  if (v.is_null()) return true;
  const base::Str* s = v.as_string();
  if (s == nullptr) return false;
  out = std::string(s->view());
  return true;
}

std::optional<ConstraintExemption> decodeExemptionObject(const base::Value& v) {
  ConstraintExemption e;
  if (v.is_null()) return e;
  const base::ValueMap* object = v.as_map();
  if (object == nullptr) return std::nullopt;
  const std::pair<std::string_view, std::string ConstraintExemption::*> fields[] = {
      {"witness", &ConstraintExemption::witness},
      {"owner", &ConstraintExemption::owner},
      {"because", &ConstraintExemption::because},
      {"since", &ConstraintExemption::since},
  };
  for (const auto& [key, field] : fields) {
    const base::Value* member = object->find(key);
    if (member != nullptr && !decodeExemptionText(*member, e.*field)) return std::nullopt;
  }
  return e;
}

}  // namespace

std::vector<ConstraintExemption> DecodeExemptions(std::string_view text) {
  if (text.empty()) return {};
  base::Result<base::Value> parsed = base::parse_json(text);
  if (!parsed.ok()) return {};
  const base::ValueList* list = parsed->as_list();
  if (list == nullptr) return {};
  std::vector<ConstraintExemption> out;
  out.reserve(list->size());
  for (const base::Value& item : *list) {
    std::optional<ConstraintExemption> e = decodeExemptionObject(item);
    if (!e) return {};
    out.push_back(std::move(*e));
  }
  return out;
}

}  // namespace tarvo::intent
