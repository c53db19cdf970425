/*
 * Reads architecture declarations from Ruby source by walking its syntax tree, without running the
 * code, and turns them into components, rules and recipe uses. SurfaceWalker goes through
 * statements in source order and collects results and problems in lists inherited from
 * SurfaceReader; ParseRubySurfaceWith then moves those into the returned surface. Source order
 * matters, because the subject of a law must already be in the shared declared set, filled by part
 * and rails. Verbs are looked up in tables that give the rule form, which setForm writes into the
 * rule. A mistake is recorded with fail and reading goes on, so one pass can report several.
 */
#include "internal/intent/rubysurface.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>

#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/lower.h"
#include "internal/grammars/grammars.h"
#include "internal/intent/rubysurface_read.h"
#include "internal/intent/ruleforms.h"
#include "internal/intent/slug.h"

namespace tarvo::intent {
namespace {

// Columns are the verb, the rule form it sets and the role of the far side, which picks the rule
// field that receives the names. A new role also needs a branch in readEdgeLine, or its names are
// dropped. Two verbs share require_edge and differ in the direction set there.
constexpr std::array<LawEdgeVerb, 8> kLawEdgeVerbTable{{
    {"must_not_call", "forbid", "to"},
    {"must_not_reach", "forbid_reach", "to"},
    {"may_only_call", "allow", "only"},
    {"is_reached_only_by", "protect", "owners"},
    {"must_be_reached_by", "require_edge", "to"},
    {"must_reach", "require_edge", "to"},
    {"stays_inside", "private", "except"},
    {"must_follow", "protocol", "steps"},
}};

// Verbs that speak about the part itself. A form that takes arguments needs its own branch in
// readMemberArguments; without one the arguments are ignored.
constexpr std::array<LawMemberVerb, 15> kLawMemberVerbTable{{
    {"must_define", "require_defines"},
    {"must_define_one_of", "require_defines"},
    {"must_not_reach_includers", "independent"},
    {"must_not_cycle_with", "forbid_cycles"},
    {"names_must_match", "require_name"},
    {"names_must_not_match", "forbid_name"},
    {"must_be_empty", "forbid_fact"},
    {"at_most", "cap"},
    {"must_carry", "require"},
    {"advises", "guide"},
    {"storage_must_stay_home", "storage_stays_home"},
    {"must_keep_budget", "cap_runtime"},
    {"must_have_consumer", "require_consumer"},
    {"must_be_unique_across", "unique_across"},
    {"must_be_governed", "require_governed"},
}};

// The names are written in the form componentToken would produce, since declareRailsParts copies
// them unchanged. The concerns glob lies inside the models one, so a file there matches both.
constexpr std::array<RailsPart, 10> kRailsPartTable{{
    {"models", "app/models/**"},
    {"controllers", "app/controllers/**"},
    {"jobs", "app/jobs/**"},
    {"mailers", "app/mailers/**"},
    {"policies", "app/policies/**"},
    {"serializers", "app/serializers/**"},
    {"components", "app/components/**"},
    {"channels", "app/channels/**"},
    {"helpers", "app/helpers/**"},
    {"concerns", "app/models/concerns/**"},
}};

// A decimal integer with an optional sign, after trimming; nothing else.
std::optional<int64_t> rbWholeNumber(std::string_view s) {
  s = base::trim_space(s);
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    // from_chars accepts a minus but no plus, so the plus is cut off by hand; without this test
    // "+-5" would be read as -5.
    if (s.starts_with('-')) return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Parsing must succeed and use up the text: "12" passes, while "1_000" stops at the underscore,
  // and blank or 64-bit overflowing input sets an error.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Forms whose rules read an edge kind and default it to calls.
bool rbDefaultsToCalls(std::string_view form) {
  // Of the forms in the edge verb table, private is the one left out, so stays_inside gets no edge
  // kind unless the law gives one.
  return form == "forbid" || form == "forbid_reach" || form == "allow" || form == "protect" || form == "protocol" ||
         form == "require_edge";
}

class SurfaceWalker final : public SurfaceReader {
 public:
  using SurfaceReader::SurfaceReader;

  // Finds every `architecture` call at any depth, in source order, and reads
  // its body; the walk never descends into one. A cursor, not recursion, so
  // deeply nested input costs no stack.
  void walkTop(TSNode root) {
    tsutil::Preorder(root, [&](TSNode node) {
      // Unnamed nodes are bare tokens such as punctuation and keywords, which cannot hold a call.
      if (!ts_node_is_named(node)) return tsutil::Visit::kSkipChildren;
      if (!is(node, RubyKind::kCall) || methodName(node) != "architecture") return tsutil::Visit::kDescend;
      // A call without a block contributes nothing and is not reported.
      if (const TSNode body = blockBody(node); !ts_node_is_null(body)) readDeclarations(body);
      return tsutil::Visit::kSkipChildren;
    });
  }

 private:
  std::string_view firstArgument(const std::vector<TSNode>& arguments) const {
    // Callers take an empty result to mean that the argument is missing or is not a symbol or
    // string.
    return symbolOrString(firstOrNil(arguments));
  }

  void readDeclarations(TSNode body) {
    for (const TSNode statement : statements(body)) readStatement(statement);
  }

  // Runs once per statement and acts at once, which is why a part has to stand above the laws that
  // use it.
  void readStatement(TSNode statement) {
    const std::string_view name = methodName(statement);
    if (name == "law") {
      readLaw(statement);
    } else if (name == "part") {
      readPart(statement);
    } else if (name == "rails") {
      declareRailsParts();
    } else if (name == "use_recipe") {
      readRecipeUse(statement);
    } else {
      fail(statement, fmt::format("{} is not a declaration; write part, rails or law", base::quote(text(statement))));
    }
  }

  void readPart(TSNode statement) {
    const std::vector<TSNode> arguments = argumentNodes(statement);
    if (arguments.empty()) {
      fail(statement, "part needs a name");
      return;
    }
    const std::string_view written = firstArgument(arguments);
    if (written.empty()) {
      fail(statement, "a part's name is a symbol or a string");
      return;
    }
    ConstraintComponent component;
    // The component gets the normalised name, while declared keeps the written one:
    // background_jobs is stored as background-jobs here but looked up with its underscore in a
    // law.
    component.name = componentToken(written);
    for (const KeywordPair& pair : keywordPairs(arguments)) {
      const std::string_view key = symbolOrString(pair.key);
      if (key == "files") {
        // Appends, so a files key given twice adds up; the single-valued keys below keep the last
        // value.
        std::ranges::move(stringList(pair.value), std::back_inserter(component.match));
      } else if (key == "kind") {
        component.kind = symbolOrString(pair.value);
      } else if (key == "service") {
        component.service = symbolOrString(pair.value);
      } else if (key == "named") {
        component.name_pattern = symbolOrString(pair.value);
      } else if (key == "where") {
        component.where = hash(pair.value);
      } else if (key == "owns") {
        component.owns = symbolOrString(pair.value);
      } else if (key == "ancestor") {
        component.ancestor = symbolOrString(pair.value);
      } else if (key == "public") {
        std::ranges::move(stringList(pair.value), std::back_inserter(component.public_));
      } else if (key == "handles") {
        std::ranges::move(stringList(pair.value), std::back_inserter(component.handles));
      } else if (key == "governed_by") {
        component.governed_by = symbolOrString(pair.value);
      } else {
        // An unknown key is reported without giving up the part, which is still added if its other
        // keys select something.
        fail(pair.key, fmt::format("a part takes files, kind, service, named, "
                                   "where, owns, ancestor, public, handles "
                                   "or governed_by, not {}",
                                   base::quote(key)));
      }
    }
    // The surface's own test of a selector: a service alone narrows nothing
    // down to a part of the code.
    const bool selects = !component.match.empty() || component.where.has_value() || !component.name_pattern.empty() ||
                         !component.ancestor.empty() || !component.governed_by.empty() || !component.handles.empty();
    // Kind, owns and public do not count either. A refused part stays out of declared, so a law
    // about it reports a problem of its own.
    if (!selects) {
      fail(statement, fmt::format("part {} selects nothing: give it files, "
                                  "where, named or ancestor",
                                  base::quote(written)));
      return;
    }
    // Stored as written because readSubjectLine compares it with the receiver text, and a Ruby
    // method name cannot contain a hyphen.
    declared.emplace(written);
    components.push_back(std::move(component));
  }

  void declareRailsParts() {
    for (const RailsPart& part : railsParts()) {
      // The emplace tests and records in one step: a part the file declared earlier under this
      // name keeps its own selector, and a second rails line adds nothing.
      if (!declared.emplace(part.name).second) continue;
      ConstraintComponent component;
      component.name = part.name;
      component.match.emplace_back(part.glob);
      components.push_back(std::move(component));
    }
  }

  void readLaw(TSNode statement) {
    const std::string_view sentence = firstArgument(argumentNodes(statement));
    const TSNode body = blockBody(statement);
    if (sentence.empty() || ts_node_is_null(body)) {
      fail(statement, "a law is a sentence and a block");
      return;
    }
    ConstraintRule rule;
    // The sentence supplies both the default id and the default reason; id, why or because lines
    // in the body may replace them.
    rule.id = slug(sentence);
    rule.because = sentence;
    bool stated = false;
    for (const TSNode line : statements(body)) readLawLine(rule, line, stated);
    // Also reached when the subject line was rejected, so such a law reports two problems and
    // yields no rule.
    if (!stated) {
      fail(statement, fmt::format("law {} says nothing: give it a sentence "
                                  "like jobs.must_not_call controllers",
                                  base::quote(sentence)));
      return;
    }
    // Only require_edge keeps a separate edge kind for its condition. For other forms the via
    // given to when_calling becomes the rule's own and replaces the calls default. This waits for
    // the end of the body because when_calling may stand before or after the subject line.
    if (!rule.when_via.empty() && rule.require_edge.empty()) {
      rule.via = std::move(rule.when_via);
      rule.when_via.clear();
    }
    rules.push_back(std::move(rule));
  }

  // Handles one line of a law's body: bare words fill in details of the rule, and a line with a
  // receiver states it. A line that fails leaves the rest of the law to be read.
  void readLawLine(ConstraintRule& rule, TSNode line, bool& stated) {
    const std::string_view verb = methodName(line);
    const std::vector<TSNode> arguments = argumentNodes(line);
    const std::string_view argument = firstArgument(arguments);
    if (verb == "id") {
      if (argument.empty()) return fail(line, "id takes the token a finding should carry");
      // Taken as written, without the slug step the sentence goes through.
      rule.id = argument;
    } else if (verb == "via") {
      rule.via = argument;
    } else if (verb == "why" || verb == "because") {
      if (argument.empty()) return fail(line, fmt::format("{} takes the reason as a string", verb));
      rule.because = argument;
    } else if (verb == "mode") {
      rule.mode = argument;
    } else if (verb == "since") {
      rule.since = argument;
    } else if (verb == "exempt") {
      readExemption(rule, line, arguments, argument);
    } else if (verb == "growth") {
      const std::optional<int64_t> growth = rbWholeNumber(argument);
      if (!growth) return fail(line, "growth takes a whole number");
      rule.growth = *growth;
    } else if (verb == "seen_in") {
      if (argument.empty()) return fail(line, "seen_in takes the measurement as a string");
      // Adds to the reason as it stands: "Jobs stay small" with seen_in "41 hits" becomes "Jobs
      // stay small (41 hits)". A why line further down replaces the whole text, measurement
      // included.
      rule.because = fmt::format("{} ({})", base::trim_space(rule.because), argument);
    } else if (verb == "exemplar") {
      if (argument.empty()) return fail(line, "exemplar takes the prior art as a string");
      rule.exemplars.emplace_back(argument);
    } else if (verb == "direction") {
      rule.direction = argument;
    } else if (verb == "when_calling") {
      // Literals from several when_calling lines add up, and the emptiness check below looks at
      // the accumulated list.
      std::ranges::move(literalList(arguments), std::back_inserter(rule.when_edge_to));
      for (const KeywordPair& pair : keywordPairs(arguments)) {
        if (symbolOrString(pair.key) == "via") rule.when_via = symbolOrString(pair.value);
      }
      if (rule.when_edge_to.empty()) fail(line, "when_calling names the literals a member must already reach");
    } else if (verb == "when_carrying") {
      readPropMatch(rule.when_prop_contains, line, arguments, "when_carrying");
    } else if (!receiverName(line).empty()) {
      readSubjectLine(rule, line, arguments, stated);
    } else {
      fail(line, fmt::format("{} is not part of a law", base::quote(text(line))));
    }
  }

  void readPropMatch(std::optional<PropMatch>& target, TSNode line, const std::vector<TSNode>& arguments,
                     std::string_view name) {
    // Built aside and assigned only when complete, so a faulty line leaves an earlier match in
    // place. The name parameter is the verb to quote, as when_carrying and must_carry share this
    // reader.
    PropMatch match;
    for (const KeywordPair& pair : keywordPairs(arguments)) {
      const std::string_view key = symbolOrString(pair.key);
      if (key == "prop") match.prop = symbolOrString(pair.value);
      if (key == "value") match.value = symbolOrString(pair.value);
    }
    if (match.prop.empty() || match.value.empty()) {
      fail(line, fmt::format("{} names the prop and the value it must contain", name));
      return;
    }
    target = std::move(match);
  }

  void readExemption(ConstraintRule& rule, TSNode line, const std::vector<TSNode>& arguments,
                     std::string_view witness) {
    ConstraintExemption exemption;
    exemption.witness = witness;
    for (const KeywordPair& pair : keywordPairs(arguments)) {
      const std::string_view key = symbolOrString(pair.key);
      if (key == "owner") exemption.owner = symbolOrString(pair.value);
      if (key == "because") exemption.because = symbolOrString(pair.value);
      if (key == "since") exemption.since = symbolOrString(pair.value);
    }
    // Witness and reason are required; owner and since may stay blank.
    if (exemption.witness.empty() || exemption.because.empty()) {
      fail(line, "an exemption names what it carves out and why");
      return;
    }
    rule.exempt.push_back(std::move(exemption));
  }

  void readSubjectLine(ConstraintRule& rule, TSNode line, const std::vector<TSNode>& arguments, bool& stated) {
    // The flag is set once a line has been accepted, so after a rejected subject line another one
    // may still state the law.
    if (stated) return fail(line, "a law states one thing; write a second law for the rest");
    const std::string_view subject = receiverName(line);
    // Compares the receiver as written, before componentToken, to match how parts are recorded.
    if (!declared.contains(subject)) {
      return fail(line, fmt::format("{} is not a part; declare it with part or rails first", base::quote(subject)));
    }
    const std::string_view verb = methodName(line);
    // No verb appears in both tables, so the order of the two lookups does not affect the result.
    if (const LawEdgeVerb* edge = findLawEdgeVerb(verb)) {
      stated = readEdgeLine(rule, line, arguments, *edge, subject);
    } else if (const LawMemberVerb* member = findLawMemberVerb(verb)) {
      setForm(rule, member->form, componentToken(subject));
      // Set before the arguments are read: a bad argument is then reported by itself, without the
      // law also being said to state nothing, and the rule is kept.
      stated = true;
      readMemberArguments(rule, line, arguments, member->form);
    } else {
      fail(line, fmt::format("{} is not something a part can be told to do", base::quote(verb)));
    }
  }

  // Whether the line stated the rule.
  bool readEdgeLine(ConstraintRule& rule, TSNode line, const std::vector<TSNode>& arguments, const LawEdgeVerb& edge,
                    std::string_view subject) {
    // Literals are tried before parts. If the line has one, the far side goes to to_name and part
    // names on the same line are not read.
    if (std::vector<std::string> literals = literalList(arguments); !literals.empty()) {
      // Only the forms with a to field have a literal counterpart; lists such as only, owners,
      // except and steps hold parts.
      if (edge.role != "to") {
        fail(line, fmt::format("{} takes parts, not literals; only the forms "
                               "with a single far end read a literal",
                               edge.verb));
        return false;
      }
      setForm(rule, edge.form, componentToken(subject));
      std::ranges::move(literals, std::back_inserter(rule.to_name));
      for (const KeywordPair& pair : keywordPairs(arguments)) {
        if (symbolOrString(pair.key) == "receiver") rule.receiver = symbolOrString(pair.value);
      }
      defaultVia(rule, edge.form);
      return true;
    }
    std::vector<std::string> names = partList(arguments);
    // Names may come as plain arguments or under a keyword named after the role, such as except:,
    // and the two lists are joined.
    std::ranges::move(partsNamedBy(arguments, edge.role), std::back_inserter(names));
    // stays_inside makes sense without names, as a boundary with no exceptions; the other edge
    // verbs need a far side.
    if (names.empty() && edge.verb != "stays_inside") {
      fail(line, fmt::format("{} names the part on the other side", edge.verb));
      return false;
    }
    setForm(rule, edge.form, componentToken(subject));
    // Normalised like the component names so that the two compare equal. The declared set is not
    // consulted for the far side here.
    for (std::string& name : names) name = componentToken(name);
    if (edge.role == "to") {
      // The list has an element here, because the one verb allowed an empty list has the role
      // except. Names after the first are dropped.
      rule.to = std::move(names.front());
    } else if (edge.role == "only") {
      rule.only = std::move(names);
    } else if (edge.role == "owners") {
      rule.owners = std::move(names);
    } else if (edge.role == "except") {
      rule.except = std::move(names);
    } else if (edge.role == "steps") {
      rule.steps = std::move(names);
    }
    defaultVia(rule, edge.form);
    // Tells apart the two verbs that share the form: jobs.must_reach audit is outbound,
    // jobs.must_be_reached_by audit is inbound. A direction line above this one is overwritten,
    // one below it wins.
    if (edge.form == "require_edge") rule.direction = edge.verb == "must_reach" ? "outbound" : "inbound";
    return true;
  }

  static void defaultVia(ConstraintRule& rule, std::string_view form) {
    // Fills a blank only, so an earlier via line is kept; a later one assigns outright, and either
    // order gives the written value.
    if (rule.via.empty() && rbDefaultsToCalls(form)) rule.via = "calls";
  }

  // Forms without a branch, such as independent, forbid_fact and require_governed, take nothing
  // further, and arguments given to them are ignored.
  void readMemberArguments(ConstraintRule& rule, TSNode line, const std::vector<TSNode>& arguments,
                           std::string_view form) {
    const std::string_view argument = firstArgument(arguments);
    if (form == "require_defines") {
      // The number of arguments decides, not the verb: must_define :call sets method, and
      // must_define :call, :perform sets any_of.
      if (arguments.size() > 1) {
        rule.any_of = symbolList(arguments);
      } else {
        rule.method = argument;
      }
    } else if (form == "forbid_cycles") {
      // Adds the listed parts as component tokens; the subject is held by the form key and is not
      // added here.
      for (const std::string& name : symbolList(arguments)) rule.among.push_back(componentToken(name));
    } else if (form == "require_name" || form == "forbid_name") {
      rule.pattern = argument;
      for (const KeywordPair& pair : keywordPairs(arguments)) {
        const std::string_view key = symbolOrString(pair.key);
        if (key == "surface") rule.surface = symbolOrString(pair.value);
        if (key == "requires") rule.requires_ = symbolOrString(pair.value);
      }
    } else if (form == "cap") {
      const std::optional<int64_t> limit = rbWholeNumber(argument);
      // The form is already set by now, so the rule survives with max_members left as it was.
      if (!limit) return fail(line, "at_most takes a number");
      rule.max_members = *limit;
    } else if (form == "require") {
      readPropMatch(rule.must_prop_contain, line, arguments, "must_carry");
    } else if (form == "guide") {
      rule.message = argument;
    } else if (form == "cap_runtime") {
      readBudget(rule, arguments);
    } else if (form == "unique_across") {
      for (const KeywordPair& pair : keywordPairs(arguments)) {
        const std::string_view key = symbolOrString(pair.key);
        if (key == "by") {
          rule.by = symbolOrString(pair.value);
        } else {
          fail(pair.key, fmt::format("must_be_unique_across takes by:, not {}", base::quote(key)));
        }
      }
    }
  }

  // Takes each key on its own: a max that is not a whole number is reported, and a metric on the
  // same line is still stored.
  void readBudget(ConstraintRule& rule, const std::vector<TSNode>& arguments) {
    for (const KeywordPair& pair : keywordPairs(arguments)) {
      const std::string_view key = symbolOrString(pair.key);
      if (key == "metric") {
        rule.metric = symbolOrString(pair.value);
      } else if (key == "max") {
        if (const std::optional<int64_t> max = rbWholeNumber(symbolOrString(pair.value))) {
          rule.max = *max;
        } else {
          fail(pair.value, "max takes a whole number");
        }
      } else {
        fail(pair.key, fmt::format("must_keep_budget takes metric: and max:, not {}", base::quote(key)));
      }
    }
  }

  // Checks the shape of the use but does not look the recipe up, so an unknown recipe name passes
  // here.
  void readRecipeUse(TSNode statement) {
    const std::vector<TSNode> arguments = argumentNodes(statement);
    RecipeInstantiation use;
    use.recipe = firstArgument(arguments);
    if (use.recipe.empty()) return fail(statement, "use_recipe names the recipe to instantiate");
    for (const KeywordPair& pair : keywordPairs(arguments)) {
      const std::string_view key = symbolOrString(pair.key);
      if (key == "as") use.as = symbolOrString(pair.value);
      if (key == "mode") use.mode = symbolOrString(pair.value);
    }
    if (use.as.empty()) {
      return fail(statement,
                  "use_recipe needs an as: naming this instantiation, since a "
                  "recipe may be instantiated more than "
                  "once");
    }
    const TSNode body = blockBody(statement);
    if (ts_node_is_null(body)) return fail(statement, "use_recipe binds each role the recipe declares, in a block");
    for (const TSNode line : statements(body)) readBinding(use, line);
    // If no bind line was accepted, this problem comes on top of those the lines reported
    // themselves.
    if (use.bind.empty()) {
      return fail(statement,
                  fmt::format("use_recipe {} binds no role, so it selects nothing", base::quote(use.recipe)));
    }
    recipe_uses.push_back(std::move(use));
  }

  // Accepts fewer keys than a part does: owns, public, handles and governed_by are refused. The
  // role name is kept as written.
  void readBinding(RecipeInstantiation& use, TSNode line) {
    if (methodName(line) != "bind") return fail(line, "only bind lines belong in a use_recipe block");
    const std::vector<TSNode> arguments = argumentNodes(line);
    const std::string_view role = firstArgument(arguments);
    if (role.empty()) return fail(line, "bind names the recipe role it fills");
    RecipeBinding binding;
    for (const KeywordPair& pair : keywordPairs(arguments)) {
      const std::string_view key = symbolOrString(pair.key);
      if (key == "files") {
        std::ranges::move(stringList(pair.value), std::back_inserter(binding.match));
      } else if (key == "kind") {
        binding.kind = symbolOrString(pair.value);
      } else if (key == "service") {
        binding.service = symbolOrString(pair.value);
      } else if (key == "named") {
        binding.name_pattern = symbolOrString(pair.value);
      } else if (key == "where") {
        binding.where = hash(pair.value);
      } else if (key == "ancestor") {
        binding.ancestor = symbolOrString(pair.value);
      } else {
        // Reported without dropping the binding, which is stored with whatever other keys it has.
        fail(pair.key, fmt::format("a bind takes files, kind, service, named, "
                                   "where or ancestor, not {}",
                                   base::quote(key)));
      }
    }
    // A second bind of the same role replaces the first one whole; their selectors are not merged.
    use.bind.insert_or_assign(std::string(role), std::move(binding));
  }
};

}  // namespace

const std::array<LawEdgeVerb, 8>& lawEdgeVerbs() { return kLawEdgeVerbTable; }
const std::array<LawMemberVerb, 15>& lawMemberVerbs() { return kLawMemberVerbTable; }
const std::array<RailsPart, 10>& railsParts() { return kRailsPartTable; }

// The pointer refers to a constant table with static lifetime, so callers may keep it; null means
// the word is no edge verb.
const LawEdgeVerb* findLawEdgeVerb(std::string_view verb) {
  const auto it = std::ranges::find(kLawEdgeVerbTable, verb, &LawEdgeVerb::verb);
  return it == kLawEdgeVerbTable.end() ? nullptr : &*it;
}

const LawMemberVerb* findLawMemberVerb(std::string_view verb) {
  const auto it = std::ranges::find(kLawMemberVerbTable, verb, &LawMemberVerb::verb);
  return it == kLawMemberVerbTable.end() ? nullptr : &*it;
}

// The one spelling rule for component names, used for parts, subjects and far sides so they meet:
// " Background_Jobs " becomes "background-jobs".
std::string componentToken(std::string_view name) {
  std::string token = facts::ToLower(base::trim_space(name));
  std::ranges::replace(token, '_', '-');
  return token;
}

// Returns false and leaves the rule alone when no row has this key. The walker ignores the result,
// so the form names in the verb tables must match the keys in ruleForms.
bool setForm(ConstraintRule& rule, std::string_view form, std::string value) {
  for (const RuleForm& row : ruleForms()) {
    if (row.key != form) continue;
    row.set(rule, std::move(value));
    return true;
  }
  return false;
}

RubySurface ParseRubySurfaceWith(const TSLanguage* language, std::string_view content, std::string_view path) {
  const RubyTree tree(language, content);
  // Nothing has been read at this point, so the surface carries the problem alone and its file has
  // no path.
  if (!tree.ok()) return {{}, {fmt::format("{}: the Ruby grammar could not be loaded", path)}};
  SurfaceWalker reader(language, content, std::string(path));
  reader.walkTop(tree.root());
  // Broken syntax can hide a whole architecture block inside an error node,
  // where the walk finds nothing to complain about: say so, or the file's
  // rules would vanish without a word.
  if (ts_node_has_error(tree.root()))
    reader.fail(reader.firstSyntaxError(tree.root()), "this is not valid Ruby syntax");
  // Done after the last fail, so the syntax problem is sorted in too; the order is that of the
  // text, not of the source.
  std::ranges::sort(reader.problems);
  RubySurface out;
  out.file.path = path;
  // Declarations that could be read are returned even when there are problems, so a caller has to
  // look at both.
  out.file.components = std::move(reader.components);
  out.file.rules = std::move(reader.rules);
  out.file.use_recipe = std::move(reader.recipe_uses);
  out.problems = std::move(reader.problems);
  return out;
}

RubySurface ParseRubySurface(std::string_view content, std::string_view path) {
  return ParseRubySurfaceWith(grammars::ruby(), content, path);
}

}  // namespace tarvo::intent
