/*
 * Pins the exact wording, number and order of the problems that ruleFormProblems returns. Each
 * test hands a table of small rules to one shared helper, which adds the common prefix to the
 * expected texts and compares complete lists. Rules normally pass through a function that fills in
 * the id and the rationale, so a problem that appears comes from the keys the case shows. Since
 * the comparison is ordered, moving a check in the implementation breaks cases here even if the
 * same problems are still found.
 */
#include "internal/intent/ruleform_problems.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Rules are written as designated initializers that name only the keys a
// case is about; the compiler would flag every key left at its default.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The names ghost, orders and c are used in the cases as undeclared ones, so adding any of them
// here would silence the problems those cases expect. billing and jobs also serve as the nearest
// matches for the hints.
const NameSet kDeclared{"api", "db", "jobs", "billing", "a", "b"};

// Spelled out by hand instead of taken from ruleEdgeKindList, so that a change to the list or its
// order shows up as a failure.
constexpr const char* kEdgeKinds = "calls, depends_on, implements, imports";

// Gives a rule its id and a rationale, so each case shows only the keys it is
// about.
ConstraintRule ruled(ConstraintRule r) {
  // The expected prefix contains this id, so the two have to stay the same.
  r.id = "r";
  // Fills only an empty rationale, which means a case about a missing one cannot go through this
  // function.
  if (r.because.empty()) r.because = "why";
  return r;
}

// One row of a table. The name is printed when the row fails, and an empty want says the rule must
// give no problem at all.
struct FormCase {
  const char* name;
  ConstraintRule rule;
  std::vector<std::string> want;  // without the "rules[0] (r): " prefix
};

// Every case uses the label "rules[0]" and the same declared names; only the noun can vary.
void expectProblems(const std::vector<FormCase>& cases, std::string_view noun = "component") {
  for (const FormCase& c : cases) {
    std::vector<std::string> want;
    // Restores the prefix that rows leave out, so "cap needs ..." is compared as "rules[0] (r):
    // cap needs ...".
    for (const std::string& w : c.want) want.push_back("rules[0] (r): " + w);
    // ElementsAreArray demands the same length and the same order, so an extra problem fails a row
    // just as a missing one does.
    EXPECT_THAT(ruleFormProblems("rules[0]", kDeclared, noun, c.rule), ElementsAreArray(want)) << c.name;
  }
}

// Takes the value with its quotes already on, so an absent via is passed as a pair of quotes with
// nothing between them.
std::string viaProblem(std::string_view quoted_via) {
  return "via " + std::string(quoted_via) + " is not a rule edge kind (allowed: " + kEdgeKinds + ")";
}

// Expected where a rule sets a via but neither an edge form nor a when_edge_to.
const std::string kViaBelongs =
    "via belongs to the edge forms (forbid, forbid_reach, allow, require_edge, protocol) and to require's "
    "when_edge_to antecedent, not this one";

// Covers the count of forms, the hint for a misspelled key, the subject test and the choice of
// which form's checks run.
TEST(RuleFormProblems, CountsFormsAndTestsSubjects) {
  // Ends in a blank so that a row can append either the bare count or the count followed by a
  // hint. The names stand in the order of the form table, which differs from the order in which
  // forms are checked.
  const std::string count =
      "exactly one of forbid, forbid_reach, allow, protect, private, forbid_fact, cap, require, require_edge, "
      "require_defines, forbid_cycles, independent, require_name, forbid_name, protocol, guide, storage_stays_home, "
      "cap_runtime, require_consumer, unique_across, require_governed selects the rule form ";
  // The first row shows the passes adding up: the form count gives 0, no form's own checks run,
  // and the via is then stray because no edge form is set. In the row with an undeclared subject,
  // the subject's problem precedes the missing far end because subjects are tested before the
  // form's keys.
  expectProblems({
      {"no form, a via", ruled({.via = "calls"}), {count + "(0 given)", kViaBelongs}},
      {"a misspelled form key is named with the form it is nearest",
       ruled({.unknown_keys = {"severity", "forbidd"}}),
       {count + R"((0 given); "forbidd" is no rule key — did you mean forbid?)"}},
      {"an unknown key near no form", ruled({.unknown_keys = {"severity"}}), {count + "(0 given)"}},
      {"an undeclared name near a declared one",
       ruled({.forbid = "api", .to = "biling", .via = "calls"}),
       {R"(to "biling" names no declared component — did you mean "billing"?)"}},
      {"an undeclared name beginning with a declared one",
       ruled({.forbid = "jobs_worker", .to = "db", .via = "calls"}),
       {R"(forbid "jobs_worker" names no declared component — did you mean "jobs"?)"}},
      // Only forbid's checks run: the undeclared only entry is never tested,
      // and only is no stray key while allow is set.
      {"forbid and allow",
       ruled({.forbid = "api", .to = "db", .allow = "jobs", .only = {"ghost"}, .via = "bogus"}),
       {count + "(2 given)", viaProblem(R"("bogus")")}},
      {"undeclared subject before the form's checks",
       ruled({.forbid = "ghost", .via = "calls"}),
       {R"(forbid "ghost" names no declared component)",
        "forbid needs a far end — a to component, or a to_name literal where the far end is something the "
        "snapshot measures no fact for"}},
      {"a graph law has no checks of its own", ruled({.storage_stays_home = "db"}), {}},
      // forbid_fact is outside the sequence, so cap is the form checked.
      {"first form of the sequence, not of the table",
       ruled({.forbid_fact = "api", .cap = "db"}),
       {count + "(2 given)", "cap needs max_members of at least 1 — an empty surface is forbid_fact's form"}},
  });
}

// Follows the far end of a forbid rule: a component, a literal, both, or a literal with a
// receiver.
TEST(RuleFormProblems, ForbidFarEndAndLiteralTargets) {
  // Starts with a blank because each row puts the key, index and quoted target in front of it.
  const std::string split =
      " must carry no whitespace — the compiled rule holds the targets as one whitespace-separated set, and the "
      "split that reads it back is Unicode White_Space's";
  // The same shape of text for the other fault, a target without whitespace that is still no
  // accepted pattern.
  const std::string literal =
      " must be a literal edge target — an exact name, a prefix*, or a *suffix (no other pattern forms) — never a "
      "component name";
  expectProblems({
      {"to_name alone", ruled({.forbid = "api", .to_name = {"*Client", "Stripe"}, .via = "calls"}), {}},
      {"to and to_name",
       ruled({.forbid = "api", .to = "db", .to_name = {"Foo"}, .via = "calls"}),
       {"to and to_name both name the far end; declare exactly one, because a component resolves against measured "
        "facts and a literal against the recorded edge target"}},
      {"to_name entries",
       ruled({.forbid = "api", .to_name = {"Foo Bar", "Foo\u00a0Bar", "a*b", ""}, .via = "calls"}),
       {R"(to_name[0] "Foo Bar")" + split, R"(to_name[1] "Foo\u00a0Bar")" + split, R"(to_name[2] "a*b")" + literal,
        R"(to_name[3] "")" + literal}},
      {"to_name on another form",
       ruled({.forbid_reach = "api", .to = "db", .to_name = {"Foo"}}),
       {"to_name belongs to the forbid form — the other edge forms resolve their far end against a component's "
        "members, and naming a literal there has not been given a meaning"}},
      {"undeclared to", ruled({.forbid = "api", .to = "ghost", .via = "calls"}),
       {R"(to "ghost" names no declared component)"}},
      {"receiver with to_name", ruled({.forbid = "api", .to_name = {"Foo"}, .receiver = "any", .via = "calls"}), {}},
      {"receiver with to", ruled({.forbid = "api", .to = "db", .receiver = "none", .via = "calls"}),
       {"receiver belongs to the forbid form with a to_name literal"}},
      {"receiver of another word", ruled({.forbid = "api", .to_name = {"Foo"}, .receiver = "All", .via = "calls"}),
       {R"(receiver is none or any, not "All")"}},
  });
}

// Sets out which forms demand a via, which merely accept one and which refuse it.
TEST(RuleFormProblems, ViaPerForm) {
  // protect reports a missing via as an empty quoted one, while forbid_reach stays silent without
  // it and objects only to a wrong one. "Calls" fails on its capital letter, and its problem comes
  // second because the form's own check for to has already run. For independent both messages are
  // expected, one from its own check and one from the cross-form pass. The require row passes
  // because its when_edge_to gives the via something to describe.
  expectProblems({
      {"protect without via", ruled({.protect = "api", .owners = {"jobs"}}), {viaProblem(R"("")")}},
      {"private with via", ruled({.private_ = "api", .via = "calls"}), {kViaBelongs}},
      {"forbid_reach without via", ruled({.forbid_reach = "api", .to = "db"}), {}},
      {"forbid_reach with a via of the wrong case", ruled({.forbid_reach = "api", .via = "Calls"}),
       {"forbid_reach needs a to component", viaProblem(R"("Calls")")}},
      {"independent with via", ruled({.independent = "api", .via = "imports"}),
       {"independent walks every rule-via edge kind, so it takes no via", kViaBelongs}},
      {"require with when_edge_to takes a via", ruled({.require = "api", .when_edge_to = {"Foo*"},
                                                        .must_prop_contain = PropMatch{"p", "v"}, .via = "calls"}),
       {}},
  });
}

// Deals with the forms that hold lists of component names, where an empty list and an undeclared
// entry are separate problems.
TEST(RuleFormProblems, EdgeFormLists) {
  // The stray max_members is expected after the undeclared only entry, since an allow rule's own
  // keys are checked first. In the four-step protocol the second a is reported before the
  // undeclared c, following the steps and not the kind of problem. With two empty steps the
  // missing via comes first, neither step is tested as a name, and the second is still a repeat.
  expectProblems({
      {"allow without only", ruled({.allow = "api", .via = "calls"}), {"allow needs at least one only component"}},
      {"allow with a stray max_members",
       ruled({.allow = "api", .only = {"db", "ghost"}, .max_members = 5, .via = "calls"}),
       {R"(only "ghost" names no declared component)", "max_members belongs to the cap form"}},
      {"protect without owners", ruled({.protect = "api", .via = "calls"}),
       {"protect needs at least one owners component"}},
      {"private except", ruled({.private_ = "api", .except = {"ghost", "db"}}),
       {R"(except "ghost" names no declared component)"}},
      {"protocol of one step", ruled({.protocol = "api", .steps = {"a"}, .via = "calls"}),
       {"protocol needs at least 2 steps — a single step declares no order to conform to"}},
      {"protocol repeating a step", ruled({.protocol = "api", .steps = {"a", "b", "a", "c"}, .via = "calls"}),
       {R"(step "a" appears twice in the declared order — each step holds one position)",
        R"(steps "c" names no declared component)"}},
      {"protocol of two empty steps", ruled({.protocol = "api", .steps = {"", ""}}),
       {viaProblem(R"("")"),
        R"(step "" appears twice in the declared order — each step holds one position)"}},
  });
}

// Covers cap, require_defines and forbid_cycles, with rows on either side of the limits they set.
TEST(RuleFormProblems, MemberFormChecks) {
  // Shared by 0 and -1: the first row never sets max_members, so it also shows that an absent cap
  // is treated as 0.
  const std::string cap = "cap needs max_members of at least 1 — an empty surface is forbid_fact's form";
  // Expected both for a method containing a blank and for no method at all.
  const std::string needs_method =
      "require_defines needs a method — one whitespace-free method name the class members must define — or an "
      "any_of list";
  // Rows with several faults show that require_defines reports one problem at most: two spaced
  // names in any_of give a single message, and a spaced method beside a one-name any_of gives only
  // the conflict between the two keys. The among row yields two because each entry is judged
  // alone, orders as undeclared and billing as the subject itself.
  expectProblems({
      {"cap 0", ruled({.cap = "api"}), {cap}},
      {"cap -1", ruled({.cap = "api", .max_members = -1}), {cap}},
      {"cap 1", ruled({.cap = "api", .max_members = 1}), {}},
      {"method", ruled({.require_defines = "api", .method = "save"}), {}},
      {"method with a blank", ruled({.require_defines = "api", .method = "save record"}), {needs_method}},
      {"neither method nor any_of", ruled({.require_defines = "api"}), {needs_method}},
      {"any_of of one", ruled({.require_defines = "api", .any_of = {"save"}}),
       {"any_of with one name is method; use method"}},
      {"any_of of two", ruled({.require_defines = "api", .any_of = {"save", "destroy"}}), {}},
      {"any_of with spaced names", ruled({.require_defines = "api", .any_of = {"save", "destroy all", "x y"}}),
       {"any_of names must be whitespace-free method names"}},
      {"method and any_of",
       ruled({.require_defines = "api", .method = "save record", .any_of = {"save"}}),
       {"method and any_of both name what the class members must define; declare exactly one"}},
      {"method on another form", ruled({.cap = "api", .max_members = 1, .method = "save"}),
       {"method belongs to the require_defines form, as does any_of"}},
      {"among repeating the subject", ruled({.forbid_cycles = "billing", .among = {"orders", "billing"}}),
       {R"(among "orders" names no declared component)", "among repeats the subject billing"}},
      {"forbid_cycles without among", ruled({.forbid_cycles = "billing"}),
       {"forbid_cycles needs among — the other parts that may not depend on billing in a circle"}},
  });
}

// Exercises the two forms that can carry an edge antecedent, and the split between via and
// when_via: require reads its antecedent on via, require_edge on when_via.
TEST(RuleFormProblems, RequireAndRequireEdge) {
  // One message for a missing direction and for "Inbound", since the allowed words are lower case.
  const std::string direction =
      "require_edge needs a direction (allowed: inbound, outbound) — inbound demands a measured edge land on each "
      "member, outbound demands each member make one";
  // Keys appear in the order the struct declares them, as C++ designated initializers require,
  // which is why to stands before require_edge. The row without direction or via fixes the order
  // via, direction, to. In the row of incomplete matches all five problems appear: the two
  // property matches, the missing via, then targets 0 and 1. The missing via does not stop the
  // targets from being checked, and "Ok*" at index 2 adds nothing.
  expectProblems({
      {"direction in capitals", ruled({.require_edge = "api", .direction = "Inbound", .via = "calls"}), {direction}},
      {"no direction, no via", ruled({.to = "ghost", .require_edge = "api"}),
       {viaProblem(R"("")"), direction, R"(to "ghost" names no declared component)"}},
      {"when_edge_to without when_via",
       ruled({.when_edge_to = {"Foo"}, .require_edge = "api", .direction = "outbound", .via = "calls"}),
       {std::string("when_edge_to on the require_edge form needs a when_via (allowed: ") + kEdgeKinds +
        ") — via already names the edge this rule demands, so the kind the antecedent reads is never defaulted "
        "from it"}},
      {"require_edge antecedent targets keep the literal shape",
       ruled({.when_edge_to = {"Foo\u2003Bar", "*", "Ok*"}, .when_via = "calls", .require_edge = "api",
              .direction = "outbound", .via = "calls"}),
       {R"(when_edge_to[0] "Foo\u2003Bar" must carry no whitespace — the compiled rule holds the targets as one )"
        "whitespace-separated set, and the split that reads it back is Unicode White_Space's, so a target carrying "
        "any space rune at all would validate as one name and evaluate as another",
        R"(when_edge_to[1] "*" must be a literal edge target — an exact name, a prefix*, or a *suffix (no other )"
        "pattern forms) — never a component name"}},
      {"when_via without when_edge_to",
       ruled({.when_via = "calls", .require_edge = "api", .direction = "inbound", .via = "calls"}),
       {"when_via names the edge kind the when_edge_to antecedent reads, and no antecedent is declared"}},
      {"when_via of no edge kind",
       ruled({.when_edge_to = {"Foo"}, .when_via = "reads", .require_edge = "api", .direction = "inbound",
              .via = "calls"}),
       {std::string(R"(when_via "reads" is not a measured edge kind (allowed: )") + kEdgeKinds + ")"}},
      {"when_via on require",
       ruled({.require = "api", .when_via = "calls", .must_prop_contain = PropMatch{"p", "v"}}),
       {"when_via belongs to the require_edge form, whose via names the edge the rule demands — every other form "
        "reads its antecedent on via itself"}},
      {"require with incomplete matches and bad targets",
       ruled({.require = "api",
              .when_prop_contains = PropMatch{"p", ""},
              .when_edge_to = {"Foo\tBar", "a*b", "Ok*"},
              .must_prop_contain = PropMatch{"", "v"}}),
       {"require needs must_prop_contain with prop and value — a requirement that demands nothing enforces nothing",
        "when_prop_contains needs both prop and value; omit it to require of every member",
        std::string("when_edge_to needs a via (allowed: ") + kEdgeKinds +
            ") — the antecedent reads one kind of the member's own outgoing edges, and which kind is never "
            "defaulted",
        R"(when_edge_to[0] "Foo\tBar" must carry no whitespace — the compiled rule holds the targets as one )"
        "whitespace-separated set, and the split that reads it back is Unicode White_Space's, so a target carrying "
        "any space rune at all would validate as one name and evaluate as another",
        R"(when_edge_to[1] "a*b" must be a literal edge target — an exact name, a prefix*, or a *suffix (no other )"
        "pattern forms) — never a component name"}},
      {"require without must_prop_contain", ruled({.require = "api"}),
       {"require needs must_prop_contain with prop and value — a requirement that demands nothing enforces "
        "nothing"}},
  });
}

// Covers name patterns, their pairing through requires, and the message, exemplars and mode of
// guidance.
TEST(RuleFormProblems, NamingAndGuide) {
  const std::string prior = " names prior art, not a pattern — give the file or fact a reader should open";
  // Used for an exemplar with a tab in it and for an empty one.
  const std::string blank = " must be a non-empty whitespace-free file path or fact name";
  expectProblems({
      {"paired patterns", ruled({.require_name = "api", .pattern = "with_*", .requires_ = "without_*"}), {}},
      {"requires without a star", ruled({.require_name = "api", .pattern = "with_*", .requires_ = "without"}),
       {"requires pairs names through one * in pattern and one * in requires (with_* requires without_*)"}},
      {"require_name without a pattern", ruled({.require_name = "api"}),
       {"require_name needs a pattern that is an exact name, a prefix*, or a *suffix (no other pattern forms)"}},
      {"forbid_name with requires and a surface",
       ruled({.forbid_name = "api", .pattern = "a*b", .surface = "all", .requires_ = "x*"}),
       {"forbid_name needs a pattern that is an exact name, a prefix*, or a *suffix (no other pattern forms)",
        "surface must be exported or absent (absent means every member)", "requires belongs to the require_name form"}},
      {"guide exemplars and mode",
       ruled({.guide = "api", .message = "m", .exemplars = {"**/x.ts", "src/a.ts", "a\tb", "", "**/"},
              .mode = "strict"}),
       {R"(exemplars[0] "**/x.ts")" + prior, R"(exemplars[2] "a\tb")" + blank, R"(exemplars[3] "")" + blank,
        R"(exemplars[4] "**/")" + prior,
        "mode \"strict\" is not a guidance mode (allowed: advisory, notify) — guidance steers, never enforces; "
        "graduating it to law means writing a law form"}},
      {"guide without message, notify mode", ruled({.guide = "api", .mode = "notify"}),
       {"guide needs a message — the advice is what a guidance rule delivers"}},
      {"guidance mode on a law", ruled({.forbid = "api", .to = "db", .via = "calls", .mode = "notify"}),
       {R"(mode "notify" is not an enforcement mode (allowed: advisory, ratchet, strict))"}},
  });
}

// Fixes the order of the stray-key messages by putting keys of many other forms on one rule.
TEST(RuleFormProblems, StrayKeysInStepOrder) {
  // The cap itself is valid with max_members of 1, so every problem here comes from the cross-form
  // pass, in the order that pass runs. X and Y are well-formed targets, which keeps entry problems
  // out of the list. No via is set: with a when_edge_to present it would add no message of its
  // own.
  expectProblems({
      {"every auxiliary key on a cap rule",
       ruled({.to = "db",
              .to_name = {"X"},
              .only = {"db"},
              .owners = {"db"},
              .except = {"db"},
              .cap = "api",
              .max_members = 1,
              .when_edge_to = {"Y"},
              .when_via = "calls",
              .must_prop_contain = PropMatch{"p", "v"},
              .method = "m",
              .among = {"db"},
              .pattern = "p",
              .surface = "exported",
              .requires_ = "q*",
              .receiver = "any",
              .direction = "inbound",
              .steps = {"db"},
              .message = "m"}),
       {"to belongs to the forbid, forbid_reach and require_edge forms",
        "direction belongs to the require_edge form", "steps belongs to the protocol form",
        "only belongs to the allow form", "owners belongs to the protect form", "except belongs to the private form",
        "when_prop_contains/must_prop_contain belong to the require form",
        "to_name belongs to the forbid form — the other edge forms resolve their far end against a component's "
        "members, and naming a literal there has not been given a meaning",
        "when_edge_to belongs to the require and require_edge forms",
        "when_via belongs to the require_edge form, whose via names the edge the rule demands — every other form "
        "reads its antecedent on via itself",
        "method belongs to the require_defines form, as does any_of", "among belongs to the forbid_cycles form",
        "pattern belongs to the require_name and forbid_name forms", "requires belongs to the require_name form",
        "receiver belongs to the forbid form with a to_name literal", "surface belongs to the forbid_name form",
        "message/exemplars belong to the guide form"}},
  });
}

// Shows that the rationale is tested for emptiness only and that its problem closes the list.
TEST(RuleFormProblems, BecauseIsRequiredAndLast) {
  const std::string because = "needs a because — a rule with no stated rationale cannot surface one in its findings";
  // These rows set the id themselves and bypass ruled, which would otherwise supply the missing
  // rationale. A single blank is enough to pass. The second row also lacks a via, so the rationale
  // can be seen to come after another cross-form problem.
  expectProblems({
      {"one blank", {.id = "r", .forbid_reach = "api", .to = "db", .because = " "}, {}},
      {"absent", {.id = "r", .forbid = "api", .to = "db"}, {viaProblem(R"("")"), because}},
  });
}

// The noun only changes the wording; the set of declared names stays the same.
TEST(RuleFormProblems, NamesTheNounOfTheDeclaredSet) {
  // ghost lies near no declared name, so the message ends right after the noun, without a hint.
  expectProblems({{"recipe role", ruled({.forbid = "ghost", .to = "db", .via = "calls"}),
                   {R"(forbid "ghost" names no declared role)"}}},
                 "role");
}

// Two complete rules, one require_edge and one require, must give an empty list.
TEST(RuleFormProblems, EveryFormValidOnItsOwnGivesNothing) {
  // The call is made directly and needs no expected prefix, because the label would appear only in
  // a problem.
  EXPECT_THAT(ruleFormProblems("x", kDeclared, "component",
                               ruled({.to = "db", .require_edge = "api", .direction = "inbound", .via = "imports"})),
              IsEmpty());
  // Passes without a via, since require asks for one only when it has a when_edge_to.
  EXPECT_THAT(ruleFormProblems("x", kDeclared, "component",
                               ruled({.require = "api", .must_prop_contain = PropMatch{"p", "v"}})),
              IsEmpty());
}

}  // namespace
}  // namespace tarvo::intent

#pragma GCC diagnostic pop
