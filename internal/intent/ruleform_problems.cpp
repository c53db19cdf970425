/*
 * Turns one constraint rule into a list of readable problems, an empty list meaning that no check
 * objected. A checker object lives for a single call and runs four passes in order: how many forms
 * are set, whether each form's subject is declared, the chosen form's own keys, then keys that
 * clash with or stray from the forms that are set. The passes share one problem list and one
 * message prefix, and none stops the others, so a rule can collect problems from several passes.
 * The order of passes and of checks within them is the order of the output, which callers see as
 * it stands.
 */
#include "internal/intent/ruleform_problems.h"

#include <algorithm>
#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/nearest.h"
#include "internal/base/utf8.h"
#include "internal/intent/constraints.h"
#include "internal/intent/ruleforms.h"

namespace tarvo::intent {

namespace {

// Method names and exemplars are single tokens written by hand; only the
// blank and the tab are looked for there.
bool formTextHasBlankOrTab(std::string_view s) { return s.find_first_of(" \t") != std::string_view::npos; }

// The compiled target lists are joined by blanks and split back at any
// Unicode White_Space rune, so a target must carry none of them.
bool formTextHasUnicodeSpace(std::string_view s) {
  // Each turn drops the bytes of one decoded rune, so multi-byte spaces such as U+00A0 are seen
  // whole. The loop condition also keeps decode_rune from being handed an empty view.
  while (!s.empty()) {
    // A byte that is not UTF-8 decodes as U+FFFD of width 1: no space.
    const base::DecodedRune d = base::decode_rune(s);
    if (base::is_space_rune(d.rune)) return true;
    s.remove_prefix(d.width);
  }
  return false;
}

// Lets requiresPairing tell a pattern with exactly one wildcard from an exact name, which has
// none.
std::size_t formTextStarCount(std::string_view s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '*'));
}

// Shared by the to_name and when_edge_to messages. It goes in as a format argument and not as a
// format string, so braces added here would print as they are. The when_edge_to message continues
// the sentence with a comma, so the text must not end in a full stop.
constexpr std::string_view kFormTargetSplitNote =
    "must carry no whitespace — the compiled rule holds the targets as one whitespace-separated set, and the "
    "split that reads it back is Unicode White_Space's";

// Collects the problems of one rule; every message opens with the rule's
// location and id.
class RuleFormChecker {
 public:
  // The label is read only here, to build the prefix, while declared, noun and rule are kept by
  // reference or view and must outlive the checker.
  RuleFormChecker(std::string_view label, const NameSet& declared, std::string_view noun, const ConstraintRule& rule)
      : declared_(declared), noun_(noun), r_(rule), prefix_(fmt::format("{} ({}): ", label, rule.id)) {}

  // Moves the list out at the end, so a checker is good for one run. Reordering the four calls
  // reorders the messages.
  std::vector<std::string> run() {
    formCount();
    subjects();
    ownChecks();
    crossFormChecks();
    return std::move(problems_);
  }

 private:
  // The prefix is joined on after formatting, so braces in a label or rule id stay plain text. The
  // format string itself is checked against its arguments at compile time.
  template <typename... Args>
  void add(fmt::format_string<Args...> format, Args&&... args) {
    problems_.push_back(prefix_ + fmt::format(format, std::forward<Args>(args)...));
  }

  // An empty name passes: a key that must be present is reported by its form's own check, and an
  // optional one may be absent. The hint closes the message and may add nothing: "biling" gains a
  // suggestion of "billing", "ghost" gains none.
  void nameTest(std::string_view key, const std::string& name) {
    if (name.empty() || declared_.contains(name)) return;
    add("{} {} names no declared {}{}", key, base::quote(name), noun_, declaredNameHint(name, declared_));
  }

  void nameTests(std::string_view key, const std::vector<std::string>& names) {
    for (const std::string& name : names) nameTest(key, name);
  }

  // An empty via is refused like a wrong one, so forms for which via is optional must test for
  // presence before calling this.
  void viaEdgeKind() {
    if (IsRuleEdgeKind(r_.via)) return;
    add("via {} is not a rule edge kind (allowed: {})", base::quote(r_.via), ruleEdgeKindList());
  }

  // Counts over the whole form table, which is wider than the sequence in ownChecks: forbid_fact
  // together with cap counts as 2.
  void formCount() {
    const auto& forms = ruleForms();
    const auto count = std::count_if(forms.begin(), forms.end(), [&](const RuleForm& f) { return !f.get(r_).empty(); });
    if (count == 0) {
      // A rule without a form is most often a form key misspelled: name it.
      std::vector<std::string_view> keys;
      for (const RuleForm& f : forms) keys.push_back(f.key);
      // The first unknown key that lies near a form key wins. With "severity" and "forbidd", the
      // former has no near form and is passed over, and the latter yields the hint for forbid.
      for (const std::string& unknown : r_.unknown_keys) {
        const std::string_view near = base::nearest_name(unknown, keys);
        if (near.empty()) continue;
        add("exactly one of {} selects the rule form (0 given); {} is no rule key — did you mean {}?", ruleFormKeys(),
            base::quote(unknown), near);
        // The hinted message already states the count of 0, so leaving here keeps the plain count
        // message from repeating it.
        return;
      }
    }
    // Reached with 0 when no unknown key was near a form, and with 2 or more when forms compete.
    if (count != 1) add("exactly one of {} selects the rule form ({} given)", ruleFormKeys(), count);
  }

  // A form key's value is the name of the rule's subject. Forms left unset give an empty string,
  // which nameTest skips, so a rule with two forms has both subjects tested.
  void subjects() {
    for (const RuleForm& form : ruleForms()) nameTest(form.key, form.get(r_));
  }

  // Only the first form of this sequence that the rule sets has its own
  // keys checked; a rule with two forms already carries the count problem.
  void ownChecks() {
    using Check = void (RuleFormChecker::*)();
    // Order matters when a rule sets several forms, since the first match is the one checked.
    // forbid_fact, storage_stays_home, cap_runtime, require_consumer, unique_across and
    // require_governed have no entry, so a rule with just one of these goes on to the cross-form
    // checks.
    static constexpr std::pair<std::string ConstraintRule::*, Check> kSequence[] = {
        {&ConstraintRule::forbid, &RuleFormChecker::forbid},
        {&ConstraintRule::forbid_reach, &RuleFormChecker::forbidReach},
        {&ConstraintRule::allow, &RuleFormChecker::allow},
        {&ConstraintRule::protect, &RuleFormChecker::protect},
        {&ConstraintRule::private_, &RuleFormChecker::privateForm},
        {&ConstraintRule::cap, &RuleFormChecker::cap},
        {&ConstraintRule::require_edge, &RuleFormChecker::requireEdge},
        {&ConstraintRule::require_defines, &RuleFormChecker::requireDefines},
        {&ConstraintRule::forbid_cycles, &RuleFormChecker::forbidCycles},
        {&ConstraintRule::independent, &RuleFormChecker::independent},
        {&ConstraintRule::require_name, &RuleFormChecker::requireName},
        {&ConstraintRule::forbid_name, &RuleFormChecker::forbidName},
        {&ConstraintRule::protocol, &RuleFormChecker::protocol},
        {&ConstraintRule::require, &RuleFormChecker::require},
        {&ConstraintRule::guide, &RuleFormChecker::guide},
    };
    for (const auto& [field, check] : kSequence) {
      if (!(r_.*field).empty()) {
        (this->*check)();
        return;
      }
    }
  }

  // Only a missing far end is reported here; giving both to and to_name is left to
  // crossFormChecks, as is the via.
  void forbid() {
    if (r_.to.empty() && r_.to_name.empty()) {
      add("forbid needs a far end — a to component, or a to_name literal where the far end is something the "
          "snapshot measures no fact for");
    }
    nameTest("to", r_.to);
  }

  // via is optional for this form and is checked in crossFormChecks only when set.
  void forbidReach() {
    if (r_.to.empty()) add("forbid_reach needs a to component");
    nameTest("to", r_.to);
  }

  void allow() {
    if (r_.only.empty()) add("allow needs at least one only component");
    nameTests("only", r_.only);
  }

  void protect() {
    if (r_.owners.empty()) add("protect needs at least one owners component");
    nameTests("owners", r_.owners);
  }

  // except is optional, so an empty list is no problem, unlike only and owners.
  void privateForm() { nameTests("except", r_.except); }

  // Zero stands for an absent max_members as well as a cap of 0, so both get this message, as does
  // a negative number.
  void cap() {
    if (r_.max_members <= 0) add("cap needs max_members of at least 1 — an empty surface is forbid_fact's form");
  }

  // Checks via itself, because the via check that opens crossFormChecks covers only forbid, allow
  // and protect. A missing direction fails the set lookup just as a misspelled one does, and to
  // may be left out.
  void requireEdge() {
    viaEdgeKind();
    if (!edgeDirections().contains(r_.direction)) {
      add("require_edge needs a direction (allowed: {}) — inbound demands a measured edge land on each member, "
          "outbound demands each member make one",
          "inbound, outbound");
    }
    nameTest("to", r_.to);
    whenEdgeToEntries();
  }

  // The branches exclude each other, so at most one problem comes out. Declaring both keys is
  // tested first: method "save record" with any_of {"save"} gives only the conflict, not the blank
  // or the single name.
  void requireDefines() {
    if (!r_.method.empty() && !r_.any_of.empty()) {
      add("method and any_of both name what the class members must define; declare exactly one");
    } else if (r_.any_of.size() == 1) {
      add("any_of with one name is method; use method");
    } else if (r_.any_of.empty()) {
      if (r_.method.empty() || formTextHasBlankOrTab(r_.method)) {
        add("require_defines needs a method — one whitespace-free method name the class members must define — or "
            "an any_of list");
      }
    } else if (std::any_of(r_.any_of.begin(), r_.any_of.end(),
                           [](const std::string& m) { return m.empty() || formTextHasBlankOrTab(m); })) {
      add("any_of names must be whitespace-free method names");
    }
  }

  void forbidCycles() {
    if (r_.among.empty()) {
      add("forbid_cycles needs among — the other parts that may not depend on {} in a circle", r_.forbid_cycles);
    }
    // A name is tested for both faults on its own, so an undeclared subject repeated here is
    // reported as undeclared and as repeated.
    for (const std::string& name : r_.among) {
      nameTest("among", name);
      if (name == r_.forbid_cycles) add("among repeats the subject {}", name);
    }
  }

  // independent is also absent from the via forms in crossFormChecks, so a via on it draws that
  // message as well.
  void independent() {
    if (!r_.via.empty()) add("independent walks every rule-via edge kind, so it takes no via");
  }

  void requireName() {
    if (!ValidNamePattern(r_.pattern)) {
      add("require_name needs a pattern that is an exact name, a prefix*, or a *suffix (no other pattern forms)");
    }
  }

  void forbidName() {
    if (!ValidNamePattern(r_.pattern)) {
      add("forbid_name needs a pattern that is an exact name, a prefix*, or a *suffix (no other pattern forms)");
    }
    // The comparison is exact, so "Exported" is refused.
    if (!r_.surface.empty() && r_.surface != "exported") {
      add("surface must be exported or absent (absent means every member)");
    }
  }

  // Steps are taken in order, and each recurrence after the first is reported: a, b, a, c gives
  // one repeat, for the third step. Two empty steps satisfy the minimum of 2 and skip the name
  // test, but the second still counts as a repeat.
  void protocol() {
    viaEdgeKind();
    if (r_.steps.size() < 2) add("protocol needs at least 2 steps — a single step declares no order to conform to");
    NameSet seen;
    for (const std::string& step : r_.steps) {
      nameTest("steps", step);
      if (!seen.insert(step).second) {
        add("step {} appears twice in the declared order — each step holds one position", base::quote(step));
      }
    }
  }

  void require() {
    const auto& must = r_.must_prop_contain;
    // The order of the tests matters: the optional is read only once it is known to hold a value.
    if (!must || must->prop.empty() || must->value.empty()) {
      add("require needs must_prop_contain with prop and value — a requirement that demands nothing enforces "
          "nothing");
    }
    const auto& when = r_.when_prop_contains;
    if (when && (when->prop.empty() || when->value.empty())) {
      add("when_prop_contains needs both prop and value; omit it to require of every member");
    }
    // via is needed only when there is an edge antecedent. A missing via and an unknown one share
    // this message.
    if (!r_.when_edge_to.empty() && !IsRuleEdgeKind(r_.via)) {
      add("when_edge_to needs a via (allowed: {}) — the antecedent reads one kind of the member's own outgoing "
          "edges, and which kind is never defaulted",
          ruleEdgeKindList());
    }
    whenEdgeToEntries();
  }

  // The antecedent targets of require and require_edge are compiled and
  // matched alike, so both forms hold them to the same shape.
  void whenEdgeToEntries() {
    // Whitespace is tested before the pattern shape, so each target gives at most one problem. An
    // empty target holds no space and is caught by the second test, as are "a*b" and a bare "*".
    for (std::size_t i = 0; i < r_.when_edge_to.size(); ++i) {
      const std::string& target = r_.when_edge_to[i];
      if (formTextHasUnicodeSpace(target)) {
        add("when_edge_to[{}] {} {}, so a target carrying any space rune at all would validate as one name and "
            "evaluate as another",
            i, base::quote(target), kFormTargetSplitNote);
      } else if (!ValidNamePattern(target)) {
        add("when_edge_to[{}] {} must be a literal edge target — an exact name, a prefix*, or a *suffix (no other "
            "pattern forms) — never a component name",
            i, base::quote(target));
      }
    }
  }

  void guide() {
    if (r_.message.empty()) add("guide needs a message — the advice is what a guidance rule delivers");
    for (std::size_t i = 0; i < r_.exemplars.size(); ++i) {
      const std::string& exemplar = r_.exemplars[i];
      // Exemplars are looked at one by one and the message carries the index, because an empty
      // entry could not be found by its text.
      if (exemplar.empty() || formTextHasBlankOrTab(exemplar)) {
        add("exemplars[{}] {} must be a non-empty whitespace-free file path or fact name", i, base::quote(exemplar));
      } else if (exemplar.size() > 2 && exemplar.starts_with("**/")) {
        add("exemplars[{}] {} names prior art, not a pattern — give the file or fact a reader should open", i,
            base::quote(exemplar));
      }
    }
    // An absent mode is accepted. Guide rules are left out of the mode check in crossFormChecks,
    // so "strict" here is not measured against the enforcement modes too.
    if (!r_.mode.empty() && !guidanceModes().contains(r_.mode)) {
      add("mode {} is not a guidance mode (allowed: {}) — guidance steers, never enforces; graduating it to law "
          "means writing a law form",
          base::quote(r_.mode), "advisory, notify");
    }
  }

  // Runs for a to_name on any form, so a misplaced list has its entries checked as well.
  void toNameEntries() {
    for (std::size_t i = 0; i < r_.to_name.size(); ++i) {
      const std::string& target = r_.to_name[i];
      if (formTextHasUnicodeSpace(target)) {
        add("to_name[{}] {} {}", i, base::quote(target), kFormTargetSplitNote);
      } else if (!ValidNamePattern(target)) {
        add("to_name[{}] {} must be a literal edge target — an exact name, a prefix*, or a *suffix (no other "
            "pattern forms) — never a component name",
            i, base::quote(target));
      }
    }
  }

  // Only the first reason that applies is reported: wrong form, then no antecedent, then unknown
  // kind. A when_via that is missing though needed is handled in crossFormChecks.
  void whenVia() {
    if (r_.when_via.empty()) return;
    if (r_.require_edge.empty()) {
      add("when_via belongs to the require_edge form, whose via names the edge the rule demands — every other form "
          "reads its antecedent on via itself");
    } else if (r_.when_edge_to.empty()) {
      add("when_via names the edge kind the when_edge_to antecedent reads, and no antecedent is declared");
    } else if (!IsRuleEdgeKind(r_.when_via)) {
      add("when_via {} is not a measured edge kind (allowed: {})", base::quote(r_.when_via), ruleEdgeKindList());
    }
  }

  // One star on each side gives one stem to carry over: with_* and without_* pair up, whereas
  // with_* and without do not, the second having no star.
  void requiresPairing() {
    if (r_.requires_.empty()) return;
    if (r_.require_name.empty()) {
      add("requires belongs to the require_name form");
    } else if (formTextStarCount(r_.pattern) != 1 || formTextStarCount(r_.requires_) != 1) {
      add("requires pairs names through one * in pattern and one * in requires (with_* requires without_*)");
    }
  }

  void receiver() {
    if (r_.receiver.empty()) return;
    if (r_.forbid.empty() || r_.to_name.empty()) {
      add("receiver belongs to the forbid form with a to_name literal");
    } else if (r_.receiver != "none" && r_.receiver != "any") {
      add("receiver is none or any, not {}", base::quote(r_.receiver));
    }
  }

  // Looks at which form fields are set, not at the one ownChecks picked. With forbid and allow
  // both set, an only list is therefore no stray key.
  void crossFormChecks() {
    const ConstraintRule& r = r_;
    if (!r.forbid.empty() || !r.allow.empty() || !r.protect.empty()) viaEdgeKind();
    if (!r.forbid_reach.empty() && !r.via.empty()) viaEdgeKind();
    // The forms listed here take a via. A rule with when_edge_to is also let off below, whatever
    // its form, and a misplaced antecedent is then reported by its own check further down.
    const bool via_form = !r.forbid.empty() || !r.allow.empty() || !r.protect.empty() || !r.forbid_reach.empty() ||
                          !r.require_edge.empty() || !r.protocol.empty();
    if (!via_form && r.when_edge_to.empty() && !r.via.empty()) {
      add("via belongs to the edge forms (forbid, forbid_reach, allow, require_edge, protocol) and to require's "
          "when_edge_to antecedent, not this one");
    }
    if (r.forbid.empty() && r.forbid_reach.empty() && r.require_edge.empty() && !r.to.empty()) {
      add("to belongs to the forbid, forbid_reach and require_edge forms");
    }
    if (r.require_edge.empty() && !r.direction.empty()) add("direction belongs to the require_edge form");
    if (r.protocol.empty() && !r.steps.empty()) add("steps belongs to the protocol form");
    if (r.allow.empty() && !r.only.empty()) add("only belongs to the allow form");
    if (r.protect.empty() && !r.owners.empty()) add("owners belongs to the protect form");
    if (r.private_.empty() && !r.except.empty()) add("except belongs to the private form");
    if (r.cap.empty() && r.max_members != 0) add("max_members belongs to the cap form");
    // Presence alone counts, so a match whose prop and value are both empty is still a stray key.
    if (r.require.empty() && (r.when_prop_contains || r.must_prop_contain)) {
      add("when_prop_contains/must_prop_contain belong to the require form");
    }
    if (!r.to_name.empty()) {
      if (r.forbid.empty()) {
        add("to_name belongs to the forbid form — the other edge forms resolve their far end against a component's "
            "members, and naming a literal there has not been given a meaning");
      } else if (!r.to.empty()) {
        add("to and to_name both name the far end; declare exactly one, because a component resolves against "
            "measured facts and a literal against the recorded edge target");
      }
      toNameEntries();
    }
    if (r.require.empty() && r.require_edge.empty() && !r.when_edge_to.empty()) {
      add("when_edge_to belongs to the require and require_edge forms");
    }
    whenVia();
    // Complements whenVia, which returns early when when_via is empty, so a rule never gets a
    // message from both.
    if (!r.require_edge.empty() && !r.when_edge_to.empty() && r.when_via.empty()) {
      add("when_edge_to on the require_edge form needs a when_via (allowed: {}) — via already names the edge this "
          "rule demands, so the kind the antecedent reads is never defaulted from it",
          ruleEdgeKindList());
    }
    if (r.require_defines.empty() && (!r.method.empty() || !r.any_of.empty())) {
      add("method belongs to the require_defines form, as does any_of");
    }
    if (r.forbid_cycles.empty() && !r.among.empty()) add("among belongs to the forbid_cycles form");
    if (r.require_name.empty() && r.forbid_name.empty() && !r.pattern.empty()) {
      add("pattern belongs to the require_name and forbid_name forms");
    }
    requiresPairing();
    receiver();
    if (r.forbid_name.empty() && !r.surface.empty()) add("surface belongs to the forbid_name form");
    if (r.guide.empty() && (!r.message.empty() || !r.exemplars.empty())) {
      add("message/exemplars belong to the guide form");
    }
    // Covers any rule without a guide, even one with no form at all.
    if (r.guide.empty() && !r.mode.empty() && !enforcementModes().contains(r.mode)) {
      add("mode {} is not an enforcement mode (allowed: {})", base::quote(r.mode), "advisory, ratchet, strict");
    }
    // Only an empty string fails; a single blank passes.
    if (r.because.empty()) add("needs a because — a rule with no stated rationale cannot surface one in its findings");
  }

  // Borrowed from the caller, like noun_ and r_, and only read.
  const NameSet& declared_;
  std::string_view noun_;
  const ConstraintRule& r_;
  std::string prefix_;
  std::vector<std::string> problems_;
};

}  // namespace

// The checker is a temporary that ends with this statement, so the references it holds cannot
// outlive the arguments. The returned vector owns its strings.
std::vector<std::string> ruleFormProblems(std::string_view label, const NameSet& declared, std::string_view noun,
                                          const ConstraintRule& rule) {
  return RuleFormChecker(label, declared, noun, rule).run();
}

}  // namespace tarvo::intent
