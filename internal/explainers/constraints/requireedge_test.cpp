/*
 * Tests the require_edge rule form in two ways: the phrase builders are called directly on
 * hand-built rules, and the verdicts are read from whole evaluations. For the second, helpers
 * assemble a small repository of symbol, component and rule facts, load it into a store, evaluate
 * it and return the insights filed under one rule id. The expectations keep three outcomes apart
 * for a member: compliant and silent, violated, or listed in a low-confidence skip advisory
 * because the snapshot cannot measure its edges. Many fixtures therefore hold one fact whose only
 * job is to prove that a file kind does source the demanded edge kind.
 */
#include "internal/explainers/constraints/requireedge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::CodeFact;
using testing::ComponentFact;
using testing::ExplainBothWays;
using testing::RuleFact;
using testing::Text;

// when_via is filled in even when no targets are given, so a rule built here has an antecedent
// only if when_edge_to is non-empty.
rule ReqEdgeRule(std::string direction, std::string to, std::vector<std::string> when_edge_to = {}) {
  rule r;
  r.id = "wired";
  r.require_edge = "handlers";
  r.direction = std::move(direction);
  r.to = std::move(to);
  r.via = "calls";
  r.when_via = "imports";
  r.when_edge_to = std::move(when_edge_to);
  return r;
}

// An empty counterpart must drop the whole "from web" or "into db" tail, not leave a dangling
// preposition. Inbound phrases pair with "from" and outbound ones with "into".
TEST(RequireEdgePhrases, WitnessDemandAndScopeByDirectionAndCounterpart) {
  struct Case {
    rule r;
    std::string witness;
    std::string demand;
  };
  const std::vector<Case> cases = {
      {ReqEdgeRule("inbound", "web"), "H has no inbound calls edge from web",
       "at least one measured calls edge from web must land on it"},
      {ReqEdgeRule("inbound", ""), "H has no inbound calls edge", "at least one measured calls edge must land on it"},
      {ReqEdgeRule("outbound", "db"), "H has no outbound calls edge into db",
       "it must make at least one measured calls edge into db"},
      {ReqEdgeRule("outbound", ""), "H has no outbound calls edge", "it must make at least one measured calls edge"},
      // Anything but "inbound" reads as outbound.
      {ReqEdgeRule("Inbound", ""), "H has no outbound calls edge", "it must make at least one measured calls edge"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(requireEdgeWitness("H", c.r), c.witness) << c.r.direction;
    EXPECT_EQ(requireEdgeDemand(c.r), c.demand) << c.r.direction;
  }
  // This rule still carries when_via "imports", so the empty scope shows that the target list
  // alone decides whether there is an antecedent.
  EXPECT_EQ(requireEdgeScope(ReqEdgeRule("inbound", "")), "");
  // Target patterns are printed as written, globs included, and joined with "or". The leading
  // space lets the clause be appended straight after a component name.
  EXPECT_EQ(requireEdgeScope(ReqEdgeRule("inbound", "", {"*Repo.save", "db.*"})),
            " that makes a imports edge to *Repo.save or db.*");
}

// Builds the evidence expected for one member, leaving the fact field empty. The default line of 0
// is what skip advisories carry for a member, while violations carry the line of the member's own
// fact.
facts::Evidence ReqEdgeEv(std::string file, std::string symbol, std::string detail, int32_t line = 0) {
  facts::Evidence e;
  e.file = file;
  e.symbol = symbol;
  e.detail = detail;
  e.line = line;
  return e;
}

// Evidence for the rule itself, which leads the list in skip advisories. It has no file or line of
// its own, only the declaring document in the detail.
facts::Evidence ReqEdgeRuleEv(std::string id) {
  facts::Evidence e;
  e.fact = "rule: " + id;
  e.detail = "declared in tarvo-intent.yaml";
  return e;
}

// Each pair in rels is a relation kind followed by a target name. The target is plain text and
// need not match a fact in the store, which the Log.write call further down relies on.
facts::Fact ReqEdgeFact(std::string_view kind, std::string_view name, std::string_view file, int32_t line,
                        std::vector<std::pair<std::string_view, std::string_view>> rels = {}) {
  facts::Fact f = CodeFact(kind, name, file);
  f.line = line;
  for (const auto& [k, t] : rels) f.AddRelation(k, t);
  return f;
}

// Rule on the handlers component with a fixed reason, which comes back as the "Because: handlers
// are wired" tail of the descriptions. Extra properties such as to, mode or the antecedent go
// after the base ones.
facts::Fact ReqEdgeRuleFact(std::string_view id, std::string_view direction, std::string_view via,
                            testing::TestProps more = {}) {
  testing::TestProps props = {{"require_edge", Text("handlers")},
                              {"direction", Text(direction)},
                              {"via", Text(via)},
                              {"because", Text("handlers are wired")}};
  for (auto& p : more) props.push_back(std::move(p));
  return RuleFact(id, props);
}

// The rule's verdicts in the order the form returns them.
std::vector<Insight> ReqEdgeVerdicts(std::vector<facts::Fact> facts, std::string_view id = "wired") {
  facts::Store store;
  store.Add(std::move(facts));
  evaluation ev = evaluate(store, {}, false);
  // Looked up with find because a rule that produced no insight may have no entry. Both cases come
  // back as an empty vector, so a fully compliant rule compares equal to an empty list of titles.
  auto it = ev.verdictsByRule.find(id);
  return it == ev.verdictsByRule.end() ? std::vector<Insight>{} : it->second;
}

// Handlers in src/handlers, a db component, and a web caller.
std::vector<facts::Fact> ReqEdgeRepo(std::vector<facts::Fact> extra) {
  // Db.query is the usual call target and the only fact placed in db. It makes no calls itself, so
  // it does not show that .ts files source them; a test that needs a verdict must supply such a
  // fact. Extra facts follow the defaults, including a second handlers declaration where a test
  // passes one.
  std::vector<facts::Fact> out = {
      ReqEdgeFact("symbol", "Db.query", "src/db/q.ts", 2),
      ComponentFact("handlers", {{"match", Text("src/handlers/**")}}),
      ComponentFact("db", {{"match", Text("src/db/**")}}),
      ComponentFact("web", {{"match", Text("src/web/**")}}),
  };
  for (auto& f : extra) out.push_back(std::move(f));
  return out;
}

// Orders does double duty: it is the compliant member, and its call from a .ts file proves that
// .ts facts source calls edges. Without it, the missing edge of Users would count as unmeasured
// and give a skip instead of a violation.
TEST(RequireEdge, OutboundMemberMakingNoEdgeIsABreachAtItsLine) {
  const auto out = ReqEdgeVerdicts(ReqEdgeRepo({
      ReqEdgeFact("symbol", "Orders", "src/handlers/orders.ts", 4, {{"calls", "Db.query"}}),
      ReqEdgeFact("symbol", "Users", "src/handlers/users.ts", 11),
      ReqEdgeRuleFact("wired", "outbound", "calls"),
  }));
  // Only Users appears, since a compliant member produces no insight of its own.
  ASSERT_THAT(linktest::Titles(out), ElementsAre("Constraint wired violated: Users has no outbound calls edge"));
  EXPECT_EQ(out[0].description,
            "Users is a member of handlers, so it must make at least one measured calls edge — and the graph measures "
            "none. The rule is declared, membership is exact, and facts of this member's file kind demonstrably "
            "source calls edges elsewhere in this snapshot, so the absence is measured, never extraction blindness. "
            "Because: handlers are wired");
  EXPECT_EQ(out[0].confidence, 1.0);
  EXPECT_THAT(*out[0].evidence,
              ElementsAre(ReqEdgeEv("src/handlers/users.ts", "Users", "no measured outbound calls edge", 11)));
  EXPECT_THAT(out[0].actions,
              ElementsAre("Add the demanded edge from the member, or retire it, if the rule stands",
                          "Amend the rule on its declaring page if the decision behind it changed"));
}

// Readme sits in a .md file, a kind with no calls edge in this snapshot, so each run yields a skip
// next to the violation of Users. The mode changes the title prefix and confidence of the
// violation, with 0.9 for advisory, but leaves the skip's title and its 0.4 alone.
TEST(RequireEdge, ModeSetsViolationConfidenceButTheSkipStaysLow) {
  struct Case {
    std::string mode;
    std::string title;
    double confidence;
  };
  const std::vector<Case> cases = {
      {"strict", "Strict constraint wired violated: Users has no outbound calls edge", 1.0},
      {"ratchet", "Constraint wired violated: Users has no outbound calls edge", 1.0},
      {"advisory", "Advisory constraint wired violated: Users has no outbound calls edge", 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto out = ReqEdgeVerdicts(ReqEdgeRepo({
        ReqEdgeFact("symbol", "Orders", "src/handlers/orders.ts", 4, {{"calls", "Db.query"}}),
        ReqEdgeFact("symbol", "Users", "src/handlers/users.ts", 11),
        ReqEdgeFact("symbol", "Readme", "src/handlers/README.md", 1),
        ReqEdgeRuleFact("wired", "outbound", "calls", {{"mode", Text(c.mode)}}),
    }));
    // A hard assertion, because both elements are indexed below. The violation comes first and the
    // skip advisory last.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].title, c.title);
    EXPECT_EQ(out[0].confidence, c.confidence);
    EXPECT_EQ(out[1].title, "require_edge rule wired skipped: calls edge visibility unmeasured for 1 member(s)");
    EXPECT_EQ(out[1].confidence, 0.4);
  }
}

// An outbound edge can be credited to a member from its own fact, from a method it owns, or from
// another fact that carries the edge at the member's file. The module src/handlers/carried has no
// relation itself; the dependency fact in the same file makes its call.
TEST(RequireEdge, OutboundEdgesFromTheMemberItsOwnedMethodOrACarrierAtItsFile) {
  facts::Fact cls = ReqEdgeFact("symbol", "Billing", "src/handlers/billing.ts", 1, {{"has_method", "Billing#charge"}});
  cls.SetProp("symbol_kind", Text("class"));
  // The method lives in src/gen, outside the src/handlers glob, so its call can only help Billing
  // through the has_method relation and the component's owns setting.
  facts::Fact method = ReqEdgeFact("symbol", "Billing#charge", "src/gen/charge.ts", 3, {{"calls", "Db.query"}});
  method.SetProp("symbol_kind", Text("method"));
  const std::vector<facts::Fact> base = {
      cls,
      method,
      ReqEdgeFact("symbol", "Orders", "src/handlers/orders.ts", 4, {{"calls", "Db.query"}}),
      ReqEdgeFact("module", "src/handlers/carried", "src/handlers/carried.ts", 1),
      ReqEdgeFact("dependency", "src/handlers/carried -> src/db/q", "src/handlers/carried.ts", 2,
                  {{"calls", "Db.query"}}),
      ReqEdgeFact("symbol", "Stray", "src/handlers/stray.ts", 5, {{"calls", "Log.write"}}),
  };
  struct Case {
    std::string label;
    std::string owns;
    std::string to;
    std::vector<std::string> want;
  };
  // With methods owned and any target accepted, every member has a call, even Stray, whose target
  // Log.write names no fact here. With nothing owned, Billing loses the call made by
  // Billing#charge. With the target narrowed to db, Billing passes again through its method, and
  // Stray fails because Log.write is not a member of db.
  const std::vector<Case> cases = {
      {"owned methods, any target", "methods", "", {}},
      {"nothing owned",
       "nothing",
       "",
       {"Constraint wired violated: Billing has no outbound calls edge"}},
      {"owned methods, into db",
       "methods",
       "db",
       {"Constraint wired violated: Stray has no outbound calls edge into db"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The repository is put together by hand instead of through ReqEdgeRepo, because the handlers
    // component has to carry the owns value of the row.
    std::vector<facts::Fact> facts = base;
    facts.push_back(ComponentFact("handlers", {{"match", Text("src/handlers/**")}, {"owns", Text(c.owns)}}));
    facts.push_back(ComponentFact("db", {{"match", Text("src/db/**")}}));
    facts.push_back(ReqEdgeFact("symbol", "Db.query", "src/db/q.ts", 2));
    testing::TestProps more;
    // A row without a counterpart leaves the property off the rule altogether instead of sending
    // empty text.
    if (!c.to.empty()) more.push_back({"to", Text(c.to)});
    facts.push_back(ReqEdgeRuleFact("wired", "outbound", "calls", more));
    EXPECT_EQ(linktest::Titles(ReqEdgeVerdicts(facts)), c.want);
  }
}

// The file kind of the member itself is checked, not the kind of the file where an edge was found.
// Orders makes .ts a measured kind, so Users gets a verdict, while the two .rb members are set
// aside before any edge can count for them.
TEST(RequireEdge, OutboundMemberOfAnUnmeasuredFileKindIsSkippedEvenWithAnEdge) {
  // Billing's own class (.rb) sources no calls anywhere; its owned method's
  // call is found but cannot make it compliant.
  facts::Fact cls = ReqEdgeFact("symbol", "Billing", "src/handlers/billing.rb", 1, {{"has_method", "Billing#charge"}});
  cls.SetProp("symbol_kind", Text("class"));
  facts::Fact method = ReqEdgeFact("symbol", "Billing#charge", "src/gen/charge.ts", 3, {{"calls", "Db.query"}});
  method.SetProp("symbol_kind", Text("method"));
  const auto out = ReqEdgeVerdicts(ReqEdgeRepo({
      cls,
      method,
      ReqEdgeFact("symbol", "Audit", "src/handlers/audit.rb", 8),
      ReqEdgeFact("symbol", "Users", "src/handlers/users.ts", 11),
      ReqEdgeFact("symbol", "Orders", "src/handlers/orders.ts", 4, {{"calls", "Db.query"}}),
      ComponentFact("handlers", {{"match", Text("src/handlers/**")}, {"owns", Text("methods")}}),
      ReqEdgeRuleFact("wired", "outbound", "calls"),
  }));
  // One advisory covers all skipped members, so two of them still give a single insight, placed
  // after the violations.
  ASSERT_THAT(linktest::Titles(out),
              ElementsAre("Constraint wired violated: Users has no outbound calls edge",
                          "require_edge rule wired skipped: calls edge visibility unmeasured for 2 member(s)"));
  const Insight& skip = out[1];
  EXPECT_EQ(skip.description,
            "The rule demands an outbound calls edge for every member of handlers, but the snapshot measures no "
            "calls edges from any fact of the skipped members' file kinds, so a member making none cannot be told "
            "apart from one whose extractor does not measure them. The skipped member(s), in name order: Audit, "
            "Billing. No verdict was reached for them — skipped, never silently compliant, never falsely violated — "
            "and this advisory exists so that the skip cannot be read as compliance. Because: handlers are wired");
  EXPECT_THAT(*skip.evidence,
              ElementsAre(ReqEdgeRuleEv("wired"),
                          ReqEdgeEv("src/handlers/audit.rb", "Audit", "calls edge visibility unmeasured"),
                          ReqEdgeEv("src/handlers/billing.rb", "Billing", "calls edge visibility unmeasured")));
  EXPECT_THAT(skip.actions,
              ElementsAre("Regenerate with an extractor that measures calls edges for these file kinds if the rule "
                          "should verdict here",
                          "Narrow the component selectors on the declaring page to the measurable members"));
}

// Without a counterpart every fact that makes an edge is searched; with one, only the members of
// that component are. Cron.tick lies in src/jobs, which no component matches, so its call counts
// in the first case and not in the second.
TEST(RequireEdge, InboundSearchesEveryEdgeFactOrOnlyTheSourcesOfTo) {
  const std::vector<facts::Fact> base = {
      ReqEdgeFact("symbol", "Orders", "src/handlers/orders.ts", 4),
      ReqEdgeFact("symbol", "Users", "src/handlers/users.ts", 11),
      ReqEdgeFact("symbol", "Idle", "src/handlers/idle.ts", 6),
      ReqEdgeFact("symbol", "Page.render", "src/web/page.ts", 1, {{"calls", "Orders"}}),
      ReqEdgeFact("symbol", "Cron.tick", "src/jobs/cron.ts", 1, {{"calls", "Users"}, {"imports", "Idle"}}),
  };
  struct Case {
    std::string to;
    std::vector<std::string> want;
  };
  // In the first row Page.render reaches Orders and Cron.tick reaches Users, leaving Idle, whose
  // only inbound edge is an import and not a call. In the second row the call to Users is no
  // longer searched, so Users joins Idle.
  const std::vector<Case> cases = {
      {"", {"Constraint wired violated: Idle has no inbound calls edge"}},
      {"web",
       {"Constraint wired violated: Idle has no inbound calls edge from web",
        "Constraint wired violated: Users has no inbound calls edge from web"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::vector<facts::Fact> facts = base;
    testing::TestProps more;
    if (!c.to.empty()) more.push_back({"to", Text(c.to)});
    facts.push_back(ReqEdgeRuleFact("wired", "inbound", "calls", more));
    const auto out = ReqEdgeVerdicts(ReqEdgeRepo(facts));
    // Must stop the test on a mismatch, since out[0] is read next. Idle sorts before Users, so the
    // evidence check below fits both rows.
    ASSERT_EQ(linktest::Titles(out), c.want);
    EXPECT_THAT(out[0].description, HasSubstr("and the searched sources' file kinds demonstrably source calls"));
    EXPECT_THAT(out[0].actions[0],
                "Wire a counterpart that makes the demanded edge, or retire the member, if the rule stands");
    EXPECT_THAT(*out[0].evidence,
                ElementsAre(ReqEdgeEv("src/handlers/idle.ts", "Idle", "no measured inbound calls edge", 6)));
  }
}

// For inbound rules the blind spot lies with the searched sources, not with the member. One source
// kind that never makes the demanded edge is enough to skip every member, even Orders, which has a
// call from Page.render.
TEST(RequireEdge, InboundFromABlindFileKindSkipsEveryMemberInScope) {
  const std::vector<facts::Fact> base = {
      ReqEdgeFact("symbol", "Orders", "src/handlers/orders.ts", 4),
      ReqEdgeFact("symbol", "Users", "src/handlers/users.ts", 11),
      ReqEdgeFact("symbol", "Page.render", "src/web/page.ts", 1, {{"calls", "Orders"}}),
      // Python facts are measured to import, never to call; one Ruby fact
      // of another repository likewise.
      ReqEdgeFact("module", "tools/gen", "tools/gen.py", 1, {{"imports", "os"}}),
  };
  facts::Fact ruby = ReqEdgeFact("module", "lib/x", "lib/x.rb", 1, {{"depends_on", "y"}});
  // File kinds are told apart by repository as well as extension, which is why the advisory names
  // ".rb files in api". The fact's depends_on edge is what marks its kind as measured for some
  // edges but not for calls.
  ruby.repo = "api";
  struct Case {
    std::string label;
    std::string to;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"every edge fact",
       "",
       {"require_edge rule wired skipped: calls edge visibility unmeasured for 2 member(s)"}},
      // The sources of web hold no blind class: a verdict is reached.
      {"sources of web", "web", {"Constraint wired violated: Users has no inbound calls edge from web"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<facts::Fact> facts = base;
    facts.push_back(ruby);
    testing::TestProps more;
    if (!c.to.empty()) more.push_back({"to", Text(c.to)});
    facts.push_back(ReqEdgeRuleFact("wired", "inbound", "calls", more));
    const auto out = ReqEdgeVerdicts(ReqEdgeRepo(facts));
    ASSERT_EQ(linktest::Titles(out), c.want);
    // The checks below concern the wording of the skip, which the web row does not produce.
    if (!c.to.empty()) continue;
    EXPECT_EQ(out[0].description,
              "The rule demands an inbound calls edge for every member of handlers, but the searched sources include "
              "file kinds the snapshot measures other edge kinds from but never calls (.py files, .rb files in api), "
              "so a missing calls edge cannot be told apart from one those extractors cannot see. The skipped "
              "member(s), in name order: Orders, Users. No verdict was reached for them — skipped, never silently "
              "compliant, never falsely violated — and this advisory exists so that the skip cannot be read as "
              "compliance. Because: handlers are wired");
    EXPECT_THAT(*out[0].evidence,
                ElementsAre(ReqEdgeRuleEv("wired"),
                            ReqEdgeEv("src/handlers/orders.ts", "Orders", "calls edge visibility unmeasured"),
                            ReqEdgeEv("src/handlers/users.ts", "Users", "calls edge visibility unmeasured")));
  }
}

// The edge targets are paths without an extension, such as src/handlers/users, and count for a
// member when its file, here src/handlers/users.ts, is the one meant. Orders fails because its
// inbound edge is an import while the rule demands depends_on.
TEST(RequireEdge, InboundPathTargetsGroundOntoMemberFiles) {
  facts::Fact markup = ReqEdgeFact("dependency", "src/web/page.html -> src/handlers/users", "src/web/page.html", 3,
                                   {{"depends_on", "src/handlers/users"}});
  markup.SetProp("resolution_level", Text("markup-declared"));
  // Though it reaches no member, this fact is needed: it is the only .ts source of a depends_on
  // edge. Without it the import in a.ts would make .ts a blind kind, and all members would be
  // skipped instead of judged.
  facts::Fact plain = ReqEdgeFact("dependency", "src/web/b.ts -> src/handlers/idle", "src/web/b.ts", 3,
                                  {{"depends_on", "src/handlers/idle"}});
  const auto out = ReqEdgeVerdicts(ReqEdgeRepo({
      ReqEdgeFact("symbol", "Orders", "src/handlers/orders.ts", 4),
      ReqEdgeFact("symbol", "Users", "src/handlers/users.ts", 11),
      ReqEdgeFact("symbol", "Idle", "src/handlers/idle.ts", 6),
      ReqEdgeFact("dependency", "src/web/a.ts -> src/handlers/orders", "src/web/a.ts", 1,
                  {{"imports", "src/handlers/orders"}}),
      markup,
      plain,
      ReqEdgeRuleFact("wired", "inbound", "depends_on"),
  }));
  // Only the markup-declared depends_on grounds; the plain one names no
  // member and no path.
  EXPECT_THAT(linktest::Titles(out), ElementsAre("Constraint wired violated: Idle has no inbound depends_on edge",
                                                 "Constraint wired violated: Orders has no inbound depends_on edge"));
}

// An import with a path target counts for the member at that path without any resolution_level
// property, unlike the depends_on edges in the test above.
TEST(RequireEdge, InboundImportGroundsOntoTheMemberFile) {
  const auto out = ReqEdgeVerdicts(ReqEdgeRepo({
      ReqEdgeFact("symbol", "Orders", "src/handlers/orders.ts", 4),
      ReqEdgeFact("symbol", "Users", "src/handlers/users.ts", 11),
      ReqEdgeFact("dependency", "src/web/a.ts -> src/handlers/orders", "src/web/a.ts", 1,
                  {{"imports", "src/handlers/orders"}}),
      ReqEdgeRuleFact("wired", "inbound", "imports"),
  }));
  EXPECT_THAT(linktest::Titles(out), ElementsAre("Constraint wired violated: Users has no inbound imports edge"));
}

TEST(RequireEdge, AntecedentPicksTheMembersJudged) {
  const std::vector<facts::Fact> members = {
      ReqEdgeFact("symbol", "Orders", "src/handlers/orders.ts", 4, {{"imports", "app.OrderRepository"}}),
      ReqEdgeFact("symbol", "Users", "src/handlers/users.ts", 11, {{"imports", "app.UserRepository"}}),
      ReqEdgeFact("symbol", "Misc", "src/handlers/misc.ts", 2, {{"calls", "Db.query"}}),
      ReqEdgeFact("symbol", "Doc", "src/handlers/doc.md", 1),
  };
  struct Case {
    std::string targets;
    std::vector<std::string> want;
  };
  // The glob "*Repository" matches both imported names, "app.User*" only app.UserRepository, and
  // "*Service" neither. In the last case the rule reports that its antecedent selected nobody, so
  // that silence is not taken for compliance.
  const std::vector<Case> cases = {
      // Misc makes no matching import: neither judged nor skipped, though
      // it makes no calls; Doc is out of scope too.
      {"*Repository",
       {"Constraint wired violated: Orders has no outbound calls edge",
        "Constraint wired violated: Users has no outbound calls edge"}},
      {"app.User*", {"Constraint wired violated: Users has no outbound calls edge"}},
      {"*Service", {"require_edge rule wired skipped: no member of handlers makes a imports edge the antecedent "
                    "selects"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targets);
    std::vector<facts::Fact> facts = members;
    facts.push_back(ReqEdgeRuleFact("wired", "outbound", "calls",
                                    {{"when_via", Text("imports")}, {"when_edge_to", Text(c.targets)}}));
    const auto out = ReqEdgeVerdicts(ReqEdgeRepo(facts));
    ASSERT_EQ(linktest::Titles(out), c.want);
    if (c.want.size() == 1 && c.targets == "app.User*") {
      EXPECT_THAT(out[0].description,
                  ::testing::StartsWith("Users is a member of handlers that makes a imports edge to app.User*, so it "
                                        "must make"));
    }
    // The count of 4 is the whole component before the antecedent is applied: Orders, Users, Misc
    // and Doc.
    if (c.targets == "*Service") {
      EXPECT_THAT(*out[0].evidence,
                  ElementsAre(ReqEdgeRuleEv("wired"),
                              ::testing::Field(&facts::Evidence::detail,
                                               base::Str("4 member(s), none selected by the imports edge "
                                                         "antecedent"))));
    }
  }
}

TEST(RequireEdge, SameNamedMemberFactsCountOnceOnTheFirst) {
  const auto out = ReqEdgeVerdicts(ReqEdgeRepo({
      ReqEdgeFact("symbol", "Dup", "src/handlers/b.ts", 9),
      ReqEdgeFact("symbol", "Dup", "src/handlers/a.ts", 3),
      ReqEdgeFact("symbol", "Orders", "src/handlers/orders.ts", 4, {{"calls", "Db.query"}}),
      ReqEdgeRuleFact("wired", "outbound", "calls"),
  }));
  ASSERT_THAT(linktest::Titles(out), ElementsAre("Constraint wired violated: Dup has no outbound calls edge"));
  // Member facts run by name then file, so a.ts is the first.
  EXPECT_THAT(*out[0].evidence, ElementsAre(ReqEdgeEv("src/handlers/a.ts", "Dup", "no measured outbound calls edge", 3)));
}

// Calls the verdict function directly with a component that has no members, bypassing the
// evaluation used by the other tests. No violation and no advisory may come out, in either
// direction.
TEST(RequireEdge, EmptyComponentGivesNoInsightAtAll) {
  facts::Store store;
  const factIndex idx(store);
  methodIndex methods(idx);
  const grounding ground;
  const ByComponent<component> comps = {{"handlers", component{}}};
  const ByComponent<NameSet> names = {{"handlers", {}}};
  const ByComponent<FactRefs> none = {{"handlers", {}}};
  resolver res(comps, names, none, none, ground, methods);
  for (const std::string direction : {"inbound", "outbound"}) {
    rule r = ReqEdgeRule(direction, "");
    EXPECT_TRUE(verdictRequireEdge(r, {}, none, none, names, {}, res, ground).empty()) << direction;
    // With an antecedent set, the advisory about no member being selected must stay away too: it
    // is meant for a component that has members, none of which match.
    r.when_edge_to = {"*Repository"};
    EXPECT_TRUE(verdictRequireEdge(r, {}, none, none, names, {}, res, ground).empty()) << direction;
  }
}

// No rule id is passed here, so the result may hold insights beyond this rule's own. The check
// therefore asks only that the violation and the skip are among the titles.
TEST(RequireEdge, DriverOutputSurvivesTheFactsFileRoundTrip) {
  const auto all = ExplainBothWays(ReqEdgeRepo({
      ReqEdgeFact("symbol", "Orders", "src/handlers/orders.ts", 4, {{"calls", "Db.query"}}),
      ReqEdgeFact("symbol", "Users", "src/handlers/users.ts", 11),
      ReqEdgeFact("symbol", "Readme", "src/handlers/README.md", 1),
      ReqEdgeRuleFact("wired", "outbound", "calls"),
  }));
  EXPECT_THAT(linktest::Titles(all),
              ::testing::IsSupersetOf({"Constraint wired violated: Users has no outbound calls edge",
                                       "require_edge rule wired skipped: calls edge visibility unmeasured for 1 "
                                       "member(s)"}));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
