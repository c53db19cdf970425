/*
 * Runs the independence verdict over small stores built fact by fact and checks the titles,
 * evidence and confidence of the insights that come back. The Ind helpers make the facts and the
 * rule; IndRepo records which names are members or carriers, then hands the verdict the same three
 * inputs on each run: a fact index, the member facts and the source facts. A case adds its facts
 * first and asks for the verdict last, because the index is built from the store at that moment.
 * The last test goes through the whole explainer instead, with the component and the rule given as
 * facts.
 */
#include "internal/explainers/constraints/independentform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/explainers/constraints/members.h"
#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::CodeFact;
using testing::ComponentFact;
using testing::ExplainBothWays;
using testing::FindTitle;
using testing::RuleFact;
using testing::Text;

// The trailing slash matters: IndFile appends a bare file name directly to this prefix.
constexpr std::string_view kIndConcerns = "app/models/concerns/";

// A resolved dependency fact saying includer includes (or extends) parent.
Fact IndIncludes(std::string_view includer, std::string_view parent) {
  // The file is the same for every inclusion and lies outside the concerns folder, so an ancestry
  // fact made here does not sit in a member's file.
  Fact f = CodeFact("dependency", std::string(includer) + " -> " + std::string(parent), "app/models/x.rb");
  // The resolution level is what makes the fact count as ancestry. A test that overwrites it with
  // "declared" expects the rule to report that it cannot be evaluated.
  f.SetProp("resolution_level", "resolved");
  f.AddRelation("implements", parent);
  return f;
}

// A symbol with calls edges.
Fact IndSymbol(std::string_view name, std::string_view file, const std::vector<std::string>& calls = {}) {
  Fact f = CodeFact("symbol", name, file);
  // One relation is added per target in the order given, and the unmerged-verdicts test expects
  // its verdicts in that same order.
  for (const std::string& target : calls) f.AddRelation("calls", target);
  return f;
}

// The mixins component as the driver prepares it: its members, its carriers
// and the rest of the store.
struct IndRepo {
  facts::Store store;
  // Membership is kept by name, not by fact, so another fact in the store with a listed name
  // counts as a member too.
  std::vector<std::string> member_names;
  std::vector<std::string> carrier_names;

  IndRepo& member(Fact f) {
    // The name is copied out before the fact is moved into the store; the reverse order would read
    // a moved-from fact.
    member_names.push_back(f.name.str());
    store.Add({std::move(f)});
    return *this;
  }
  IndRepo& carrier(Fact f) {
    carrier_names.push_back(f.name.str());
    store.Add({std::move(f)});
    return *this;
  }
  // The name goes into neither list, so the verdict can meet this fact only through the index.
  // Methods of a member and the ancestry facts are added this way.
  IndRepo& other(Fact f) {
    store.Add({std::move(f)});
    return *this;
  }
  // Rebuilds the driver's inputs from the recorded names. The reference lists hold pointers to
  // facts reached through the index, so the index and the store must stay alive for the whole
  // call.
  std::vector<Insight> verdict(const rule& r) const {
    const factIndex idx(store);
    FactRefs members;
    FactRefs sources;
    for (const Fact& f : idx.all()) {
      const std::string name = f.name.str();
      const bool is_member = std::find(member_names.begin(), member_names.end(), name) != member_names.end();
      const bool is_carrier = std::find(carrier_names.begin(), carrier_names.end(), name) != carrier_names.end();
      if (is_member) members.push_back(&f);
      // Sources are the members plus the carriers: a carrier may hold edges that speak for a
      // member without being one itself.
      if (is_member || is_carrier) sources.push_back(&f);
    }
    // Both lists are put in name order, so the order in which a test adds its facts does not
    // decide the order of the lists.
    sortFactsByNameThenFile(members);
    sortFactsByNameThenFile(sources);
    return verdictIndependent(r, idx, {{"mixins", members}}, {{"mixins", sources}});
  }
};

// With the default empty mode the expected titles start with plain "Constraint"; "strict" and
// "advisory" change that opening word.
rule IndRule(std::string mode = "") {
  rule r;
  r.id = "mixins-alone";
  r.mode = std::move(mode);
  r.because = "Mixins stay reusable.";
  r.source = "tarvo-intent.yaml";
  r.independent = "mixins";
  return r;
}

std::string IndFile(std::string_view base) { return std::string(kIndConcerns) + std::string(base); }

// Covers a cut at "#", a cut at "." when a "#" follows later, no separator, a leading separator
// and the empty name. In "#x.y" the leading "#" settles the matter, so the later "." does not cut
// and the name stays whole.
TEST(OwnerPart, CutsAtTheFirstSeparatorUnlessItLeads) {
  struct Case {
    std::string_view name, want;
  } cases[] = {
      {"Invoice#save", "Invoice"}, {"Invoice.build#x", "Invoice"}, {"Invoice", "Invoice"},
      {".hidden", ".hidden"},      {"#x.y", "#x.y"},               {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ownerPart(c.name), c.want) << c.name;
}

// The store holds an inclusion and a call that would be a breach, but the inclusion is only
// declared. The expected answer is a single insight saying the rule could not be evaluated, not an
// empty list that would read as a pass.
TEST(Independent, WithoutResolvedAncestryCannotBeEvaluated) {
  IndRepo repo;
  repo.member(IndSymbol("Auditable", IndFile("auditable.rb")))
      .other(IndSymbol("Auditable#touch", IndFile("auditable.rb"), {"Invoice#save"}));
  Fact declared = IndIncludes("Invoice", "Auditable");
  // Replaces the "resolved" that IndIncludes set, leaving the relation itself intact, so the level
  // is the one difference from a usable ancestry fact.
  declared.SetProp("resolution_level", "declared");
  repo.other(declared);

  const auto out = repo.verdict(IndRule());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].title, "Constraint rule mixins-alone cannot be evaluated: no resolved ancestry in this snapshot");
  EXPECT_EQ(out[0].description,
            "independent reads who includes each member off the ancestry a resolving provider emitted, and no provider "
            "contributed any to this snapshot. The rule emitted no verdict: a mixin that looks independent because "
            "nobody resolved its includers must not read as compliance. Configure a resolving provider such as "
            "rubydex, then regenerate. Because: Mixins stay reusable.");
  // The outcome carries full confidence and is not informational, so it stands beside real
  // breaches rather than as a side note.
  EXPECT_EQ(out[0].confidence, 1.0);
  EXPECT_FALSE(out[0].informational);
  ASSERT_TRUE(out[0].evidence);
  ASSERT_EQ(out[0].evidence->size(), 1u);
  EXPECT_EQ((*out[0].evidence)[0].fact, "rule: mixins-alone");
  EXPECT_EQ((*out[0].evidence)[0].detail, "declared in tarvo-intent.yaml");
  EXPECT_THAT(out[0].actions, ElementsAre("Configure a resolving provider and regenerate the snapshot"));
}

// The call sits on Auditable#touch, which is not a listed member. The breach is still charged to
// Auditable, while the evidence names the method that makes the call.
TEST(Independent, MethodCallingItsIncluderIsABreach) {
  IndRepo repo;
  repo.member(IndSymbol("Auditable", IndFile("auditable.rb")))
      .other(IndSymbol("Auditable#touch", IndFile("auditable.rb"), {"Invoice#save"}))
      .other(IndIncludes("Invoice", "Auditable"));

  const auto out = repo.verdict(IndRule());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].title, "Constraint mixins-alone violated: Auditable reaches its includer Invoice");
  EXPECT_EQ(out[0].description,
            "Auditable is included by Invoice (resolved ancestry), and Auditable#touch calls Invoice#save. A mixin "
            "that reaches the class including it is one half of that class hiding in a module, so neither can be "
            "read or reused alone. The rule is declared and membership is exact, so this is a decided-rule breach, "
            "not a heuristic. Because: Mixins stay reusable.");
  EXPECT_EQ(out[0].confidence, 1.0);
  ASSERT_TRUE(out[0].evidence);
  ASSERT_EQ(out[0].evidence->size(), 1u);
  const facts::Evidence& at = (*out[0].evidence)[0];
  EXPECT_EQ(at.file, IndFile("auditable.rb"));
  EXPECT_EQ(at.symbol, "Auditable#touch");
  EXPECT_EQ(at.detail, "calls Invoice#save");
  // This evidence points at code by file and symbol, so the fact field stays empty, unlike the
  // evidence of the unevaluated rule, which fills it.
  EXPECT_TRUE(at.fact.empty());
  EXPECT_THAT(out[0].actions, ElementsAre("Move what Auditable needs from Invoice into the module, or pass it in",
                                          "Amend the rule on its declaring page if the decision behind it changed"));
}

TEST(Independent, WhichTargetsCountAsIncluders) {
  // Invoice includes Auditable and Ledger includes Invoice, so Ledger is an
  // includer of Auditable too; Report includes only Billable; .hidden
  // includes Auditable and is compared whole.
  struct Case {
    std::string target;
    std::vector<std::string> want;
  } cases[] = {
      {"Invoice#save", {"Constraint mixins-alone violated: Auditable reaches its includer Invoice"}},
      {"Invoice.build", {"Constraint mixins-alone violated: Auditable reaches its includer Invoice"}},
      {"Ledger#post", {"Constraint mixins-alone violated: Auditable reaches its includer Ledger"}},
      {"Report#render", {}},
      {"Invoiced#x", {}},
      {".hidden", {"Constraint mixins-alone violated: Auditable reaches its includer .hidden"}},
      {".hidden#x", {}},
  };
  // A new store per case keeps one target's breach out of the next. "Invoiced#x" guards against
  // matching by prefix, and ".hidden#x" stays whole because its first separator leads, so it does
  // not equal the includer ".hidden".
  for (const auto& c : cases) {
    IndRepo repo;
    repo.member(IndSymbol("Auditable", IndFile("auditable.rb")))
        .member(IndSymbol("Billable", IndFile("billable.rb")))
        .other(IndSymbol("Auditable#touch", IndFile("auditable.rb"), {c.target}))
        .other(IndIncludes("Invoice", "Auditable"))
        .other(IndIncludes("Ledger", "Invoice"))
        .other(IndIncludes("Report", "Billable"))
        .other(IndIncludes(".hidden", "Auditable"));
    EXPECT_EQ(linktest::Titles(repo.verdict(IndRule())), c.want) << c.target;
  }
}

TEST(Independent, WhichFactsSpeakForAMember) {
  // Each case adds one fact (beside the member Auditable, included by
  // Invoice) and says whether it reaches the includer for Auditable.
  struct Case {
    std::string what;
    Fact fact;
    // Whether the fact is passed among the sources as a carrier or is left to be found through the
    // index.
    bool carrier;
    // Number of insights expected, so 0 means the fact does not speak for Auditable.
    size_t want;
  };
  // Both conditions hold here: the fact lies in the member's file and its name mentions Auditable.
  // The next two facts each drop one of them and are expected to yield nothing.
  Fact dep_in_member_file = CodeFact("dependency", "auditable -> Auditable hooks", IndFile("auditable.rb"));
  dep_in_member_file.AddRelation("calls", "Invoice");
  Fact dep_elsewhere = CodeFact("dependency", "app: Auditable -> Invoice", "app/models/invoice.rb");
  dep_elsewhere.AddRelation("calls", "Invoice");
  Fact dep_carrier = CodeFact("dependency", "concerns -> Invoice", IndFile("auditable.rb"));
  dep_carrier.AddRelation("calls", "Invoice#save");
  // The nested symbol lives in lib/helpers.rb, so its name alone ties it to the member. The
  // look-alike shares the member's file but has "_" after the name instead of a separator, and is
  // not counted.
  const std::vector<Case> cases = {
      {"a method", IndSymbol("Auditable#touch", IndFile("auditable.rb"), {"Invoice#save"}), false, 1},
      {"a nested symbol", IndSymbol("Auditable.Helpers", "lib/helpers.rb", {"Invoice#save"}), false, 1},
      {"a look-alike name", IndSymbol("Auditable_helper", IndFile("auditable.rb"), {"Invoice#save"}), false, 0},
      {"a dependency of a member file naming the member", dep_in_member_file, true, 1},
      {"a dependency of another file naming the member", dep_elsewhere, true, 0},
      {"a carrier not naming the member", dep_carrier, true, 0},
  };
  for (const auto& c : cases) {
    IndRepo repo;
    repo.member(IndSymbol("Auditable", IndFile("auditable.rb"))).other(IndIncludes("Invoice", "Auditable"));
    if (c.carrier) {
      repo.carrier(c.fact);
    } else {
      repo.other(c.fact);
    }
    EXPECT_EQ(repo.verdict(IndRule()).size(), c.want) << c.what;
  }
}

// Billable is added first, yet Auditable's verdicts are expected first. Two calls into Invoice
// give two verdicts with the same title, told apart by their evidence. Billable#charge also calls
// Invoice but yields nothing, since Invoice includes only Auditable.
TEST(Independent, VerdictsComeMemberByMemberUnmerged) {
  IndRepo repo;
  repo.member(IndSymbol("Billable", IndFile("billable.rb"), {"Report#render"}))
      .member(IndSymbol("Auditable", IndFile("auditable.rb")))
      .other(IndSymbol("Auditable#touch", IndFile("auditable.rb"), {"Invoice#save", "Invoice#reload"}))
      .other(IndSymbol("Billable#charge", IndFile("billable.rb"), {"Invoice#save"}))
      .other(IndIncludes("Invoice", "Auditable"))
      .other(IndIncludes("Report", "Billable"));

  const auto out = repo.verdict(IndRule());
  EXPECT_EQ(linktest::Titles(out), (std::vector<std::string>{
                                       "Constraint mixins-alone violated: Auditable reaches its includer Invoice",
                                       "Constraint mixins-alone violated: Auditable reaches its includer Invoice",
                                       "Constraint mixins-alone violated: Billable reaches its includer Report",
                                   }));
  std::vector<std::string> details;
  for (const auto& in : out) details.push_back((*in.evidence)[0].detail.str());
  EXPECT_THAT(details, ElementsAre("calls Invoice#save", "calls Invoice#reload", "calls Report#render"));
}

TEST(Independent, ConfidenceAndTitleFollowTheMode) {
  struct Case {
    std::string mode;
    std::string title;
    double confidence;
  } cases[] = {
      {"", "Constraint mixins-alone violated: Auditable reaches its includer Invoice", 1.0},
      {"strict", "Strict constraint mixins-alone violated: Auditable reaches its includer Invoice", 1.0},
      {"advisory", "Advisory constraint mixins-alone violated: Auditable reaches its includer Invoice", 0.9},
  };
  for (const auto& c : cases) {
    IndRepo repo;
    // Here the member fact itself makes the call and the target is the bare class name, with no
    // method part to cut.
    repo.member(IndSymbol("Auditable", IndFile("auditable.rb"), {"Invoice"}))
        .other(IndIncludes("Invoice", "Auditable"));
    const auto out = repo.verdict(IndRule(c.mode));
    ASSERT_EQ(out.size(), 1u) << c.mode;
    EXPECT_EQ(out[0].title, c.title);
    EXPECT_EQ(out[0].confidence, c.confidence) << c.mode;
  }
}

TEST(Independent, ThroughTheExplainer) {
  std::vector<Fact> facts = {
      ComponentFact("mixins", {{"match", Text("app/models/concerns/**")}, {"kind", Text("symbol")}}),
      RuleFact("mixins-alone", {{"independent", Text("mixins")}, {"because", Text("Mixins stay reusable.")}}),
      IndSymbol("Auditable", IndFile("auditable.rb")),
      IndSymbol("Auditable#touch", "app/models/concerns/auditable.rb", {"Invoice#save"}),
      IndSymbol("Invoice", "app/models/invoice.rb"),
      IndIncludes("Invoice", "Auditable"),
  };
  const auto insights = ExplainBothWays(facts);
  EXPECT_NE(FindTitle(insights, "Constraint mixins-alone violated: Auditable reaches its includer Invoice"), nullptr);

  // Drops the inclusion, which must therefore stay last in the list. Without it no ancestry is
  // left, and the same rule turns from a breach into one that cannot be evaluated.
  facts.pop_back();
  EXPECT_NE(FindTitle(ExplainBothWays(facts),
                      "Constraint rule mixins-alone cannot be evaluated: no resolved ancestry in this snapshot"),
            nullptr);
}

}  // namespace
}  // namespace tarvo::explainers::constraints
