/*
 * Checks the contract, guidance, member count and exemplar queries against small stores built in
 * memory. A test lists code facts, components and rules through the testutil helpers, loads them
 * with ContractStore, runs a query and compares the result as structs or as exact JSON text. The
 * path tests are also driven directly with hand-made components, and the exemplar index is held
 * against a plain walk over the facts. Stores are local to their test, so no state passes from one
 * to the next.
 */
#include "internal/explainers/constraints/contracts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"
#include "internal/intent/constraints.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::CodeFact;
using testing::ComponentFact;
using testing::RuleFact;
using testing::Text;

// The store must outlive any factIndex or exemplarIndex made from it, because their views point
// into its texts; keep the returned pointer in a variable declared before them.
std::unique_ptr<facts::Store> ContractStore(std::vector<Fact> facts) {
  auto store = std::make_unique<facts::Store>();
  store->Add(std::move(facts));
  return store;
}

// Passing false gives the plain list form, in which an empty list is written as null. Comparing
// whole texts pins the key order and the omitted keys along with the values.
template <class T>
std::string ContractJSON(const std::vector<T>& items) {
  std::string out;
  base::JsonWriter w(out);
  base::write_list(w, items, false);
  return out;
}

// Writes a single object, so a test can look at one type without the brackets of a list. The
// overload of WriteJSON is picked by the item's type.
template <class T>
std::string ContractJSONOne(const T& item) {
  std::string out;
  base::JsonWriter w(out);
  WriteJSON(w, item);
  return out;
}

// The domain/infra declaration of a small TypeScript service.
std::vector<Fact> ContractLayers() {
  // The rule has to stay last: the exemptions test adds a property to it through facts.back().
  return {
      CodeFact("module", "src/domain/order", "src/domain/order.ts"),
      CodeFact("module", "src/infra/db", "src/infra/db.ts"),
      ComponentFact("domain", {{"match", Text("src/domain/**")}}),
      ComponentFact("infra", {{"match", Text("src/infra/**")}}),
      RuleFact("domain-no-infra", {{"forbid", Text("domain")},
                                   {"to", Text("infra")},
                                   {"via", Text("imports")},
                                   {"mode", Text("ratchet")},
                                   {"because", Text("the domain stays pure")}}),
  };
}

TEST(ContractFor, BindsTheRulesNamingEachContainingComponent) {
  auto store = ContractStore(ContractLayers());
  const Contract got = ContractFor(*store, "src/domain/order.ts");
  EXPECT_TRUE(got.Declared);
  // "exemptions" and "guidance" are missing from the text because both lists are empty.
  EXPECT_EQ(ContractJSON(got.Components),
            R"([{"component":"domain","source":"tarvo-intent.yaml","rules":[{"rule":"domain-no-infra",)"
            R"("statement":"domain must not reach infra via imports","because":"the domain stays pure",)"
            R"("mode":"ratchet","source":"tarvo-intent.yaml"}]}])");
  // A file not yet written is matched by the patterns alone.
  EXPECT_EQ(ContractFor(*store, "src/infra/cache.ts").Components.size(), 1u);
}

TEST(ContractFor, CarriesExemptionsAndGuidanceInRuleOrder) {
  std::vector<Fact> facts = ContractLayers();
  // Changes the "domain-no-infra" rule, which ContractLayers puts at the end; it must run before
  // the next push_back makes another fact the last.
  facts.back().SetProp("exempt", intent::EncodeExemptions({{"src/domain/order -> src/infra/db via imports", "core",
                                                            "until the port lands", "2026-03-01"}}));
  // The exemplars are given out of order on purpose. "src/domain/order" is a module's name,
  // "src/infra/db.ts" is a file, and "Missing" is neither.
  facts.push_back(RuleFact("a-guide", {{"guide", Text("domain")},
                                       {"message", Text("Use the repository port.")},
                                       {"mode", Text("notify")},
                                       {"exemplars", Text("src/infra/db.ts Missing src/domain/order")},
                                       {"because", Text("one seam")}}));
  auto store = ContractStore(std::move(facts));
  EXPECT_EQ(ContractJSON(ContractFor(*store, "src/domain/order.ts").Components),
            R"([{"component":"domain","source":"tarvo-intent.yaml","rules":[{"rule":"domain-no-infra",)"
            R"("statement":"domain must not reach infra via imports","because":"the domain stays pure",)"
            R"("mode":"ratchet","source":"tarvo-intent.yaml","exemptions":[{"witness":)"
            R"("src/domain/order -\u003e src/infra/db via imports","owner":"core","because":"until the port lands",)"
            R"("since":"2026-03-01"}]}],"guidance":[{"rule":"a-guide","message":"Use the repository port.",)"
            R"("mode":"notify","because":"one seam","source":"tarvo-intent.yaml","exemplars":[)"
            R"({"exemplar":"Missing","presence":"absent"},{"exemplar":"src/domain/order","presence":"present"},)"
            R"({"exemplar":"src/infra/db.ts","presence":"present"}]}]}])");
}

// Both patterns select the file, and the result is in name order, "all" before "web", though the
// facts are added the other way round.
TEST(ContractFor, AComponentNoRuleNamesIsListedWithNullRules) {
  auto store = ContractStore({ComponentFact("web", {{"match", Text("**/*.tsx")}}),
                              ComponentFact("all", {{"match", Text("src/**")}})});
  const Contract got = ContractFor(*store, "src/ui/button.tsx");
  EXPECT_EQ(ContractJSON(got.Components),
            R"([{"component":"all","source":"tarvo-intent.yaml","rules":null},)"
            R"({"component":"web","source":"tarvo-intent.yaml","rules":null}])");
}

TEST(ContractFor, NoDeclaredComponentMeansNoContractWasAsked) {
  // Declared must stay false for an empty store, for one with code alone and for one whose guide
  // rule names a component that is not declared.
  const std::vector<std::vector<Fact>> stores = {
      {},
      {CodeFact("module", "src/a", "src/a.ts")},
      // A rule without any component declares no contract either.
      {RuleFact("g", {{"guide", Text("web")}, {"exemplars", Text("src/a.ts")}})},
  };
  // The index is printed on failure, as the stores have no names of their own.
  for (size_t i = 0; i < stores.size(); ++i) {
    auto store = ContractStore(stores[i]);
    const Contract got = ContractFor(*store, "src/a.ts");
    EXPECT_FALSE(got.Declared) << i;
    EXPECT_THAT(got.Components, IsEmpty()) << i;
    EXPECT_THAT(GuidanceForFiles(*store, {{"src/a.ts", ""}}), IsEmpty()) << i;
    EXPECT_THAT(MemberCounts(*store), IsEmpty()) << i;
  }
}

TEST(ContractFor, PathsOutsideTheRepositoryLieInNoComponent) {
  // Every pattern shape, and a service component, would otherwise match
  // some of these texts.
  auto store = ContractStore({CodeFact("module", "src/a", "src/a.ts"),
                              ComponentFact("any-ts", {{"match", Text("**/*.ts")}}),
                              ComponentFact("src", {{"match", Text("src/**")}}),
                              ComponentFact("shop", {{"service", Text("shop")}})});
  // Shows first that an ordinary path is found, by "any-ts" and "src", so the empty results below
  // come from the path and not from the store. "shop" is not among them because the path lacks its
  // prefix.
  ASSERT_EQ(ContractFor(*store, "src/a.ts").Components.size(), 2u);
  // Paths are not normalised: "src/x/../a.ts" would resolve to a place inside the repository and
  // is refused all the same, because one of its pieces is "..".
  for (const char* path : {"", "/src/a.ts", "/etc/passwd.ts", "src/../../etc/x.ts", "src/..", "..", "../src/a.ts",
                           "shop/../x.ts", "src/x/../a.ts"}) {
    const Contract got = ContractFor(*store, path);
    // A refused path is different from a store without components, so Declared remains true.
    EXPECT_TRUE(got.Declared) << path;
    EXPECT_THAT(got.Components, IsEmpty()) << path;
    EXPECT_THAT(GuidanceForFiles(*store, {{path, "shop"}, {path, ""}}), IsEmpty()) << path;
  }
  // Dots that do not climb are ordinary names.
  EXPECT_EQ(ContractFor(*store, "src/..a.ts").Components.size(), 2u);
}

TEST(ContractFor, APredicatedComponentHoldsOnlyItsMembersFiles) {
  // Sets the property that the component's where clause asks for; the "helper" fact goes without
  // it and so stays outside the membership.
  auto classFact = [](std::string_view name, std::string_view file, std::string_view repo = "") {
    Fact f = CodeFact("symbol", name, file, repo);
    f.SetProp("symbol_kind", "class");
    return f;
  };
  // The labelled "Invoice" fact lets the cases reach one file by two spellings, with and without
  // "shop/".
  auto store = ContractStore({
      classFact("Order", "src/order.ts"),
      classFact("Invoice", "shop/src/invoice.ts", "shop"),
      CodeFact("symbol", "helper", "src/helper.ts"),
      ComponentFact("classes", {{"match", Text("src/** shop/src/**")}, {"where", Text("symbol_kind=class")}}),
  });
  struct Case {
    std::string target;
    bool contained;
  };
  // "src/helper.ts" passes the file patterns, so the membership is resolved, and it fails there
  // because no member has that file. "src/new.ts" has no facts at all and is answered without
  // resolving anything.
  const std::vector<Case> cases = {
      {"src/order.ts", true},         // a member's file
      {"Order", true},                // a member's name
      {"src/invoice.ts", true},       // a member's file below its repository label
      {"shop/src/invoice.ts", true},  // and as recorded
      {"src/helper.ts", false},       // matched by the patterns, no member there
      {"src/new.ts", false},          // a file not yet written
      {"helper", false},              // a fact that is no member
  };
  // One component is declared, so the count is 1 when it holds the target and 0 otherwise.
  for (const auto& c : cases) {
    EXPECT_EQ(ContractFor(*store, c.target).Components.size(), c.contained ? 1u : 0u) << c.target;
  }
}

TEST(ContractFor, MemberNamesCountForPathComponentsToo) {
  auto store = ContractStore({CodeFact("symbol", "Billing.charge", "billing/app/pay.rb", "billing"),
                              CodeFact("symbol", "Shop.cart", "shop/app/cart.rb", "shop"),
                              ComponentFact("pay", {{"service", Text("billing")}, {"match", Text("app/**")}})});
  EXPECT_EQ(ContractFor(*store, "Billing.charge").Components.size(), 1u);
  // The fact exists but its label is "shop", so it cannot be a member of a component of service
  // "billing".
  EXPECT_THAT(ContractFor(*store, "Shop.cart").Components, IsEmpty());
  EXPECT_THAT(ContractFor(*store, "Unknown").Components, IsEmpty());
}

// Both repositories declare "core" with the same pattern, so a rule leaking across labels would
// show up in the other binding. The facts of "b" are added first, while the result must start with
// "a".
TEST(ContractFor, EachRepositoryBindsItsOwnRules) {
  auto store = ContractStore({
      ComponentFact("core", {{"match", Text("src/**")}}, "b"),
      ComponentFact("core", {{"match", Text("src/**")}, {"source", Text("a.yaml")}}, "a"),
      RuleFact("b-cap", {{"cap", Text("core")}, {"max_members", int64_t{3}}, {"mode", Text("strict")}}, "b"),
      RuleFact("a-empty", {{"forbid_fact", Text("core")}, {"mode", Text("advisory")}}, "a"),
  });
  const Contract got = ContractFor(*store, "src/x.ts");
  // An assertion rather than an expectation, since the lines below index into the list.
  ASSERT_EQ(got.Components.size(), 2u);
  EXPECT_EQ(got.Components[0].Source, "a.yaml");
  EXPECT_THAT(got.Components[0].Rules,
              ElementsAre(RuleBinding{"a-empty", "core must have no members", "", "advisory", "tarvo-intent.yaml", {}}));
  EXPECT_EQ(got.Components[1].Source, "tarvo-intent.yaml");
  EXPECT_THAT(got.Components[1].Rules,
              ElementsAre(RuleBinding{"b-cap", "core must not exceed 3 members", "", "strict", "tarvo-intent.yaml", {}}));
}

TEST(PathInComponent, ServiceAndPatterns) {
  component billing;
  billing.service = "billing";
  billing.match = {"app/**"};
  component wholeService;
  wholeService.service = "billing";
  component plain;
  plain.match = {"app/**", "**/*.rb"};
  // Has neither service nor patterns, and so must hold nothing; an empty pattern list means
  // "everything" only next to a service.
  component nothing;
  struct Case {
    const component* c;
    std::string path;
    bool want;
  };
  const std::vector<Case> cases = {
      {&billing, "billing/app/x.rb", true},  // the patterns below the service prefix
      {&billing, "app/x.rb", false},         // no service prefix
      {&billing, "billing/lib/x.rb", false},
      {&billing, "billingx/app/x.rb", false},
      {&wholeService, "billing/anything", true},
      {&wholeService, "billing", false},
      {&plain, "app", true},
      {&plain, "app/deep/x.py", true},
      {&plain, "lib/x.rb", true},
      {&plain, "application/x.py", false},
      {&nothing, "app/x.rb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pathInComponent(c.path, *c.c), c.want) << c.path;
}

// Uses the same kinds of component as the path test above, now with the label of the change, which
// can replace the service prefix or contradict the service.
TEST(FileInComponent, ServiceRepoAndPatterns) {
  component billing;
  billing.service = "billing";
  billing.match = {"app/**"};
  component wholeService;
  wholeService.service = "billing";
  component plain;
  plain.match = {"app/**"};
  struct Case {
    const component* c;
    std::string path;
    std::string repo;
    bool want;
  };
  const std::vector<Case> cases = {
      {&billing, "app/x.rb", "billing", true},
      {&billing, "app/x.rb", "shop", false},
      {&billing, "billing/app/x.rb", "", true},
      {&billing, "app/x.rb", "", false},  // no label and no service prefix
      {&billing, "billing/app/x.rb", "billing", true},
      {&billing, "billing/lib/x.rb", "billing", false},
      {&wholeService, "lib/x.rb", "billing", true},
      {&wholeService, "billing/lib/x.rb", "", true},
      {&wholeService, "lib/x.rb", "", false},
      {&plain, "app/x.rb", "", true},
      {&plain, "shop/app/x.rb", "shop", true},  // below the change's label
      {&plain, "shop/app/x.rb", "", false},
      {&plain, "shop/app/x.rb", "billing", false},
  };
  // The label is printed with the path, because the same path appears in several cases with
  // different answers.
  for (const auto& c : cases) EXPECT_EQ(fileInComponent(c.path, c.repo, *c.c), c.want) << c.path << " @" << c.repo;
}

TEST(GuidanceForFiles, MatchesGuideRulesInRuleOrderWithDistinctSortedFiles) {
  // Two of these rules should be reported. "m-lib" guides a component that no changed file
  // touches, "n-undeclared" guides one that does not exist, and "b-law" is not a guide rule.
  auto store = ContractStore({
      CodeFact("module", "app/pay", "app/pay.rb"),
      ComponentFact("app", {{"match", Text("app/**")}}),
      ComponentFact("lib", {{"match", Text("lib/**")}}),
      RuleFact("z-notify", {{"guide", Text("app")},
                            {"message", Text("Prefer services.")},
                            {"mode", Text("notify")},
                            {"exemplars", Text("app/pay.rb app/gone.rb")}}),
      RuleFact("a-advise", {{"guide", Text("app")}, {"mode", Text("advisory")}, {"source", Text("")}}),
      RuleFact("m-lib", {{"guide", Text("lib")}}),
      RuleFact("n-undeclared", {{"guide", Text("web")}}),
      RuleFact("b-law", {{"forbid_fact", Text("app")}}),
  });
  // "app/z.rb" is changed under two labels and must be listed once. "web/x.rb" would fit
  // "n-undeclared" by name, but no component "web" is declared.
  const auto got = GuidanceForFiles(*store, {{"app/z.rb", "a"}, {"app/b.rb", ""}, {"app/z.rb", "b"}, {"web/x.rb", ""}});
  // "a-advise" comes first though it is added after "z-notify". Its source was set to the empty
  // text, so the key is left out, as is "exemplars", which it does not have.
  EXPECT_EQ(ContractJSON(got),
            R"([{"rule":"a-advise","component":"app","message":"","mode":"advisory","because":"",)"
            R"("matched_files":["app/b.rb","app/z.rb"]},)"
            R"({"rule":"z-notify","component":"app","message":"Prefer services.","mode":"notify","because":"",)"
            R"("source":"tarvo-intent.yaml","exemplars":[{"exemplar":"app/gone.rb","presence":"absent"},)"
            R"({"exemplar":"app/pay.rb","presence":"present"}],"matched_files":["app/b.rb","app/z.rb"]}])");
  // No files gives no guidance, and neither does a file outside all patterns.
  EXPECT_THAT(GuidanceForFiles(*store, {}), IsEmpty());
  EXPECT_THAT(GuidanceForFiles(*store, {{"docs/x.md", ""}}), IsEmpty());
}

// Both repositories have a guide for "web", but "a" alone declares it, so "b-guide" has no
// component to steer. The changed file has no label, which a component without a service accepts.
TEST(GuidanceForFiles, EachRepositoryGuidesItsOwnComponents) {
  auto store = ContractStore({
      ComponentFact("web", {{"match", Text("src/**")}}, "a"),
      RuleFact("b-guide", {{"guide", Text("web")}}, "b"),
      RuleFact("a-guide", {{"guide", Text("web")}}, "a"),
  });
  const auto got = GuidanceForFiles(*store, {{"src/x.ts", ""}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Rule, "a-guide");
}

// The store has components and rules but no code facts. Even "tarvo-intent.yaml", the file the
// intent facts come from, must then read "unmeasured" and not "present".
TEST(ExemplarStatus, OnlyIntentFactsLeaveEveryExemplarUnmeasured) {
  auto store = ContractStore({
      ComponentFact("app", {{"match", Text("app/**")}}),
      RuleFact("g", {{"guide", Text("app")}, {"exemplars", Text("tarvo-intent.yaml Missing **/*.yaml app/x.rb")}}),
  });
  const auto contract = ContractFor(*store, "app/x.rb");
  ASSERT_EQ(contract.Components.size(), 1u);
  ASSERT_EQ(contract.Components[0].Guidance.size(), 1u);
  for (const auto& s : contract.Components[0].Guidance[0].Exemplars) {
    EXPECT_EQ(s.Presence, "unmeasured") << s.Exemplar;
    EXPECT_EQ(s.Label(), "unmeasured — no snapshot");
  }
  const auto guidance = GuidanceForFiles(*store, {{"app/x.rb", ""}});
  ASSERT_EQ(guidance.size(), 1u);
  // The contract and the guidance of a change must describe the exemplars of one rule in the same
  // way.
  EXPECT_EQ(guidance[0].Exemplars, contract.Components[0].Guidance[0].Exemplars);
  // The lint notes test the intent facts themselves: their declaring file
  // is all there is to find.
  EXPECT_THAT(AbsentExemplars(*store), ElementsAre(ExemplarNote{"g", "Missing"}, ExemplarNote{"g", "app/x.rb"}));
}

// Builds the struct directly, so the words are checked without a store; only "unmeasured" gets a
// longer text.
TEST(ExemplarStatus, LabelIsThePresenceWordElse) {
  EXPECT_EQ((ExemplarStatus{"x", "present"}.Label()), "present");
  EXPECT_EQ((ExemplarStatus{"x", "absent"}.Label()), "absent");
  EXPECT_EQ((ExemplarStatus{"x", "unmeasured"}.Label()), "unmeasured — no snapshot");
}

// Holds the sorted look-ups of the index against the slow definition they replace: an exemplar is
// present when a fact bears it as its name or has a file that it matches.
TEST(ExemplarPresent, EqualsMatchingEveryFactAgainstTheExemplar) {
  // The odd facts are there for the edges. The file "billing/" leaves an empty path below its
  // label and an empty base name, and "lib" is at once a name and a file outside its label
  // "other".
  auto store = ContractStore({
      CodeFact("module", "src/a", "src/a/index.ts"),
      CodeFact("symbol", "Payments.charge", "billing/app/pay.rb", "billing"),
      CodeFact("symbol", "", "billing/", "billing"),
      CodeFact("module", "lib", "lib", "other"),
  });
  const factIndex facts(*store);
  // One index serves the whole table, so later cases also run on path sets that earlier ones
  // built.
  exemplarIndex index(facts);
  struct Case {
    std::string exemplar;
    bool want;
  };
  const std::vector<Case> cases = {
      {"src/a/index.ts", true},      // a file
      {"app/pay.rb", true},          // a file below its repository label
      {"billing/app/pay.rb", true},  // as recorded
      {"Payments.charge", true},     // a name
      {"src/a", true},               // a name that is also a directory
      {"src/a/**", true},            // a subtree
      {"src/**", true},
      {"app/**", true},  // a subtree below the repository label
      {"lib/**", true},  // the prefix itself is a file
      {"src/a/index.ts/**", true},
      {"src/ab/**", false},
      {"sr/**", false},
      {"**/index.ts", true},  // a base name glob
      {"**/*.rb", true},
      {"**/*.py", false},
      {"**/pay.rb", true},
      {"**/p*.rb", true},
      {"**/*ndex.ts", true},
      {"**/index*", true},
      {"**/inde*.rb", false},
      {"**/lib", true},
      {"**/li", false},
      {"**/x/y.ts", false},  // not a valid base name glob
      {"src/a/*.ts", false},  // a star outside a base name glob is a literal
      {"src", false},
      {"index.ts", false},
      {"", true},  // the empty name, and the empty path below "billing/"
  };
  for (const auto& c : cases) {
    // The table itself is checked against the slow walk first, so a failure tells whether the
    // expected value or the index is wrong.
    bool brute = false;
    for (const Fact& f : facts.all()) {
      if (f.name.view() == c.exemplar || matchConstraintFile({c.exemplar}, f)) brute = true;
    }
    EXPECT_EQ(brute, c.want) << "case table wrong for " << c.exemplar;
    EXPECT_EQ(exemplarPresent(index, c.exemplar), c.want) << c.exemplar;
  }
}

TEST(ExemplarStatuses, SortsACopyAndKeepsRepeats) {
  auto store = ContractStore({CodeFact("module", "b", "b.ts")});
  const factIndex facts(*store);
  exemplarIndex index(facts);
  // "b" is present through the module's name and appears twice because repeats are kept. The code
  // fact makes the store measured, so the others read "absent".
  EXPECT_THAT(exemplarStatuses(index, {"c", "b", "a", "b"}),
              ElementsAre(ExemplarStatus{"a", "absent"}, ExemplarStatus{"b", "present"}, ExemplarStatus{"b", "present"},
                          ExemplarStatus{"c", "absent"}));
}

TEST(AbsentExemplars, GuideRulesInRuleOrderExemplarsInByteOrder) {
  // Rule "z" is added before "a" and lists "zz" before "aa", so both orders must come from the
  // query. "law" also carries an exemplar, which is not reported because it guides nothing.
  auto store = ContractStore({
      CodeFact("module", "src/a", "src/a.ts"),
      ComponentFact("web", {{"match", Text("src/**")}}),
      RuleFact("z", {{"guide", Text("web")}, {"exemplars", Text("zz src/a.ts aa")}}),
      RuleFact("a", {{"guide", Text("web")}, {"exemplars", Text("**/*.go src/**")}}),
      RuleFact("law", {{"forbid_fact", Text("web")}, {"exemplars", Text("ignored")}}),
  });
  EXPECT_THAT(AbsentExemplars(*store),
              ElementsAre(ExemplarNote{"a", "**/*.go"}, ExemplarNote{"z", "aa"}, ExemplarNote{"z", "zz"}));
  // An empty store has no rules and so no notes. The temporary store lives to the end of the
  // query, and the notes own their texts.
  EXPECT_THAT(AbsentExemplars(*ContractStore({})), IsEmpty());
}

TEST(MemberCounts, CountsMemberNamesWithTheSelectorSummary) {
  // "Order" occurs as a symbol and as a module and counts once. "Cart" counts for "src" as well,
  // since its file below the label "shop" is "src/cart.ts".
  auto store = ContractStore({
      CodeFact("symbol", "Order", "src/order.ts"),
      CodeFact("module", "Order", "src/order.ts"),
      CodeFact("symbol", "Line", "src/line.ts"),
      CodeFact("symbol", "Cart", "shop/src/cart.ts", "shop"),
      ComponentFact("src", {{"match", Text("src/**")}}),
      ComponentFact("empty", {{"match", Text("none/**")}, {"kind", Text("symbol")}}),
      ComponentFact("shop", {{"service", Text("shop")}}, "z"),
      ComponentFact("named", {{"kind", Text("symbol")}, {"name_pattern", Text("Order")}}),
  });
  // "src" has the three names Order, Line and Cart, and "shop" has Cart alone. "named" counts 0
  // although a symbol "Order" exists, as its selector has neither a service nor a pattern. "shop"
  // comes last because it is declared under the label "z".
  EXPECT_EQ(ContractJSON(MemberCounts(*store)),
            R"([{"component":"empty","members":0,"selector":"match none/**, kind symbol"},)"
            R"({"component":"named","members":0,"selector":"kind symbol, name Order"},)"
            R"({"component":"src","members":3,"selector":"match src/**"},)"
            R"({"component":"shop","members":1,"selector":"service shop"}])");
}

// Separates the two treatments of empty values: some keys vanish, while the others stay with an
// empty text, a zero or null.
TEST(ContractJSON, EmptyFieldsAreLeftOutOrNull) {
  // A zero count is still written; only the empty selector goes away.
  EXPECT_EQ(ContractJSONOne(ComponentCount{"c", 0, ""}), R"({"component":"c","members":0})");
  EXPECT_EQ(ContractJSONOne(ComponentBinding{"c", "", {}, {}}), R"({"component":"c","rules":null})");
  // The same object shows both rules for lists: "exemplars" is left out and "matched_files"
  // becomes null.
  EXPECT_EQ(ContractJSONOne(GuidanceMatch{"r", "c", "m", "notify", "b", "", {}, {}}),
            R"({"rule":"r","component":"c","message":"m","mode":"notify","because":"b","matched_files":null})");
  // Only the source may vanish from a rule; the empty statement, reason and mode keep their keys.
  EXPECT_EQ(ContractJSONOne(RuleBinding{"r", "", "", "", "", {}}),
            R"({"rule":"r","statement":"","because":"","mode":""})");
  EXPECT_EQ(ContractJSONOne(ExemptionBinding{}), R"({"witness":"","owner":"","because":"","since":""})");
  EXPECT_EQ(ContractJSONOne(GuidanceBinding{"r", "", "", "", "s", {{"e", "absent"}}}),
            R"({"rule":"r","message":"","mode":"","because":"","source":"s",)"
            R"("exemplars":[{"exemplar":"e","presence":"absent"}]})");
  EXPECT_EQ(ContractJSONOne(ExemplarNote{"r", "e"}), R"({"rule":"r","exemplar":"e"})");
}

}  // namespace
}  // namespace tarvo::explainers::constraints
