/*
 * Pins down what CompileFacts produces: the order, names and files of the facts and the exact keys
 * and values in their props. Most checks render a fact's props to one line of text with
 * factsgenElementProps and compare it with a wanted string, so an extra, missing or wrongly typed
 * key fails the test. Components and rules are covered by tables whose cases each compile a
 * declaration holding a single element. The last test calls the form groups directly instead of
 * going through CompileFacts.
 */
#include "internal/intent/factsgen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/intent/intent.h"

// Declarations are written as designated initializers that name only the
// keys a case is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Props written with their kinds visible: texts in single quotes, lists in
// brackets, integers and booleans bare; keys in map (byte) order.
std::string factsgenKindedValue(const base::Value& v) {
  // Each accessor yields null for a value of another kind, so the first one that answers decides
  // the rendering. A text 3 comes out as '3' and an integer 3 as 3, which lets a wanted string
  // tell them apart.
  if (const auto* s = v.as_string()) return "'" + std::string(s->view()) + "'";
  if (const auto* i = v.as_int()) return std::to_string(*i);
  if (const auto* b = v.as_bool()) return *b ? "true" : "false";
  if (const auto* l = v.as_string_list()) {
    std::string out = "[";
    for (size_t k = 0; k < l->size(); ++k) out += (k ? " '" : "'") + std::string((*l)[k].view()) + "'";
    return out + "]";
  }
  // No wanted string contains this marker, so a value of an unexpected kind fails the comparison
  // instead of passing unnoticed.
  return "<other kind>";
}

// The element's own props: the base keys left out unless the element
// replaced `source`.
std::string factsgenElementProps(const facts::Fact& f, std::string_view declared_source = "tarvo-intent.yaml") {
  std::string out;
  for (const auto& [key, value] : *f.props) {
    // These two keys are checked by their own expectations in the tests, so they are kept out of
    // the wanted strings.
    if (key == "intent_kind" || key == "overridden") continue;
    // A source equal to the declared one is the base key and is skipped. One that differs came
    // from the element, for example a constraints file, and stays visible.
    if (key == "source" && value == base::Value(declared_source)) continue;
    if (!out.empty()) out += ' ';
    out += std::string(key.view()) + ":" + factsgenKindedValue(value);
  }
  return out;
}

// Copies the names into plain strings, so that a whole list can be compared at once and order and
// count are checked together.
std::vector<std::string> factsgenNames(const std::vector<facts::Fact>& facts) {
  std::vector<std::string> names;
  for (const auto& f : facts) names.emplace_back(f.name.view());
  return names;
}

// One declaration with every kind of element, ten facts in all: one each for the service, seam,
// surface, component and rule, two dependencies and three layers.
Declaration factsgenOneOfEach() {
  Declaration d;
  d.service = {"billing", "charges cards"};
  d.consumes = {{"ledger", "http"}};
  d.serves = {{"grpc", "the billing api"}};
  // Three layers show the order index going 0, 1, 2, and the last one has no paths, to cover the
  // empty list. They are assigned before the dependencies here, yet their facts come after them.
  d.layers = {{"domain", {"src/domain/**"}}, {"app", {"src/app/**", "src/cli"}}, {"infra", {}}};
  // The pair covers both values of safety_path, and an ecosystem left empty as well as one that is
  // set.
  d.dependencies = {{"stripe", "payments", "", true}, {"pg", "storage", "npm", false}};
  d.components = {{.name = "api", .match = {"src/api/**"}}};
  d.rules = {{.id = "no-db", .forbid = "api", .to = "db"}};
  d.source = "tarvo-intent.yaml";
  return d;
}

TEST(CompileFacts, NullDeclarationAndUnnamedServiceGiveNoFacts) {
  EXPECT_THAT(CompileFacts(nullptr), IsEmpty());
  Declaration d;
  // The description alone must not be enough, since the service fact depends on the name.
  d.service.description = "a description without a name";
  EXPECT_THAT(CompileFacts(&d), IsEmpty());
}

TEST(CompileFacts, ElementsComeInFixedOrderWithTheirProps) {
  const Declaration d = factsgenOneOfEach();
  const auto facts = CompileFacts(&d);
  EXPECT_THAT(factsgenNames(facts),
              ElementsAre("service billing", "consumes ledger via http", "serves grpc", "depends on stripe",
                          "depends on pg", "layer domain", "layer app", "layer infra", "component: api",
                          "rule: no-db"));
  const std::vector<std::string> kinds = {"service", "consumes", "serves", "dependency", "dependency",
                                          "layer",   "layer",    "layer",  "component",  "rule"};
  // Stops the test on a wrong count, because the loop indexes kinds and the lines below index
  // facts by fixed positions.
  ASSERT_EQ(facts.size(), kinds.size());
  for (size_t i = 0; i < facts.size(); ++i) {
    const facts::Fact& f = facts[i];
    EXPECT_EQ(f.kind, "intent");
    EXPECT_EQ(f.file, "tarvo-intent.yaml") << f.name.view();
    EXPECT_EQ(f.PropString("intent_kind"), kinds[i]) << f.name.view();
    EXPECT_EQ(f.PropString("source"), "tarvo-intent.yaml") << f.name.view();
    // The key must be absent, not present with the value false.
    EXPECT_EQ(f.Prop("overridden"), nullptr) << f.name.view();
    // Facts of this kind carry no repo, no relations and no line number.
    EXPECT_TRUE(f.repo.empty());
    EXPECT_TRUE(f.Rels().empty());
    EXPECT_EQ(f.line, 0);
  }
  // The map sorts its keys, so description comes first although service_name is set first.
  EXPECT_EQ(factsgenElementProps(facts[0]), "description:'charges cards' service_name:'billing'");
  EXPECT_EQ(factsgenElementProps(facts[1]), "target:'ledger' via:'http'");
  EXPECT_EQ(factsgenElementProps(facts[2]), "description:'the billing api' via:'grpc'");
  // The empty ecosystem of this dependency leaves no key, while the next fact shows 'npm'.
  EXPECT_EQ(factsgenElementProps(facts[3]), "package_name:'stripe' purpose:'payments' safety_path:true");
  EXPECT_EQ(factsgenElementProps(facts[4]), "ecosystem:'npm' package_name:'pg' purpose:'storage' safety_path:false");
  EXPECT_EQ(factsgenElementProps(facts[5]), "layer_name:'domain' order:0 paths:['src/domain/**']");
  EXPECT_EQ(factsgenElementProps(facts[6]), "layer_name:'app' order:1 paths:['src/app/**' 'src/cli']");
  // An empty path list is still written, as [].
  EXPECT_EQ(factsgenElementProps(facts[7]), "layer_name:'infra' order:2 paths:[]");
}

TEST(CompileFacts, ConfigurationEntryMarksEveryFactOverridden) {
  Declaration d = factsgenOneOfEach();
  // Source and file are separate: the source follows the declaration, while the file stays the
  // intent file name.
  d.source = "cluster-config";
  d.overridden = true;
  for (const auto& f : CompileFacts(&d)) {
    EXPECT_EQ(f.file, "tarvo-intent.yaml") << f.name.view();
    EXPECT_EQ(f.PropString("source"), "cluster-config") << f.name.view();
    // Must hold before the next line dereferences the pointer.
    ASSERT_NE(f.Prop("overridden"), nullptr) << f.name.view();
    EXPECT_EQ(*f.Prop("overridden"), base::Value(true)) << f.name.view();
  }
  // The same declaration with just the flag turned off, which shows that the flag and not the
  // changed source adds the key.
  d.overridden = false;
  for (const auto& f : CompileFacts(&d)) EXPECT_EQ(f.Prop("overridden"), nullptr) << f.name.view();
}

TEST(CompileFacts, ComponentProps) {
  using Kind = WhereValue::Kind;
  // In the where case, kind moves to its own key, and the text "low prio 5%" becomes
  // low%20prio%205%25, with %20 for a blank and %25 for the percent sign. The integer is written
  // as retries=3, and the list-valued tags does not appear in the text at all. In the case with
  // every optional key, the handles "get" and "Post" come out in upper case as 'GET POST'.
  struct Case {
    std::string name;
    ConstraintComponent c;
    std::string want;
    // Just the constraints file case overrides this default; there the fact's file moves along
    // with its source.
    std::string file = "tarvo-intent.yaml";
  } cases[] = {
      {"no match patterns: empty text", {.name = "api"}, "component:'api' match:''"},
      {"match sorted",
       {.name = "api", .match = {"b/**", "a/**"}},
       "component:'api' match:'a/** b/**'"},
      {"kind from the where map, left out of where; where escapes blank and percent",
       {.name = "jobs",
        .where = WhereMap{{"kind", {Kind::kText, "symbol"}},
                          {"queue", {Kind::kText, "low prio 5%"}},
                          {"retries", {Kind::kInteger, "3"}},
                          {"tags", {Kind::kList, "[\"a\"]"}}}},
       "component:'jobs' kind:'symbol' match:'' where:'queue=low%20prio%205%25 retries=3'"},
      {"own kind wins; a where of kind alone writes no where",
       {.name = "r", .kind = "route", .where = WhereMap{{"kind", {Kind::kText, "symbol"}}}},
       "component:'r' kind:'route' match:''"},
      {"every optional key",
       {.name = "web",
        .service = "shop",
        .match = {"app/**"},
        .name_pattern = "*Controller",
        .owns = "methods",
        .ancestor = "Base",
        .public_ = {"z.rb", "a.rb"},
        .handles = {"get", "Post"},
        .governed_by = "docs/adr/*.md"},
       "ancestor:'Base' component:'web' governed_by:'docs/adr/*.md' handles:'GET POST' match:'app/**' "
       "name_pattern:'*Controller' owns:'methods' public:'a.rb z.rb' service:'shop'"},
      {"from a constraints file and a recipe",
       {.name = "ports",
        .source_file = "tarvo/constraints/hex.yaml",
        .recipe = "ports-and-adapters",
        .instance = "core",
        .role = "ports"},
       "component:'ports' instance:'core' match:'' recipe:'ports-and-adapters' role:'ports' "
       "source:'tarvo/constraints/hex.yaml'",
       "tarvo/constraints/hex.yaml"},
  };
  for (const auto& c : cases) {
    Declaration d;
    // Must equal the default of factsgenElementProps; with another value, source would show up in
    // every rendered text.
    d.source = "tarvo-intent.yaml";
    d.components = {c.c};
    const auto facts = CompileFacts(&d);
    // Guards the access to facts[0] below and names the failing case.
    ASSERT_EQ(facts.size(), 1u) << c.name;
    EXPECT_EQ(facts[0].name, "component: " + c.c.name) << c.name;
    EXPECT_EQ(facts[0].file, c.file) << c.name;
    EXPECT_EQ(factsgenElementProps(facts[0]), c.want) << c.name;
  }
}

TEST(CompileFacts, DeclaredListsKeepTheirOrder) {
  Declaration d;
  // Each list is declared out of order, so sorting one in place instead of a copy would change it
  // and be caught.
  d.components = {{.name = "api", .match = {"b/**", "a/**"}, .public_ = {"z", "a"}}};
  d.rules = {{.id = "r", .allow = "api", .only = {"c", "a"}}};
  // A full copy taken before the call, as the reference for the comparisons below.
  const Declaration before = d;
  (void)CompileFacts(&d);
  EXPECT_EQ(d.components[0].match, before.components[0].match);
  EXPECT_EQ(d.components[0].public_, before.components[0].public_);
  EXPECT_EQ(d.rules[0].only, before.rules[0].only);
}

TEST(CompileFacts, RuleProps) {
  const ConstraintExemption late{"b.rb", "ann", "legacy <old> & slow", "2024-01-01"};
  // Has nothing but a witness; the encoded object still holds all four keys, three of them with
  // empty texts.
  const ConstraintExemption early{"a.rb", "", "", ""};
  // Every wanted text holds because, mode and rule, since these are written for any rule, with
  // because:'' when no reason is given. Several cases declare a field that the form does not use,
  // such as receiver without to_name or via on a private rule, to show that it is dropped. For
  // growth, 3 is written as an integer, while -2 leaves no key.
  struct Case {
    std::string name;
    ConstraintRule r;
    std::string want;
  } cases[] = {
      // Modes.
      {"no mode: ratchet", {.id = "r", .forbid_fact = "a"}, "because:'' forbid_fact:'a' mode:'ratchet' rule:'r'"},
      {"guide without mode: notify",
       {.id = "g", .guide = "api", .message = "use the client"},
       "because:'' guide:'api' message:'use the client' mode:'notify' rule:'g'"},
      {"guide keeps advisory, exemplars sorted",
       {.id = "g", .guide = "api", .exemplars = {"b.rb", "a.rb"}, .mode = "advisory", .because = "x"},
       "because:'x' exemplars:'a.rb b.rb' guide:'api' message:'' mode:'advisory' rule:'g'"},
      // Edge forms.
      {"forbid with to_name writes no to",
       {.id = "r", .forbid = "web", .to = "db", .to_name = {"Z", "A"}, .receiver = "Repo"},
       "because:'' forbid:'web' mode:'ratchet' receiver:'Repo' rule:'r' to_name:'A Z' via:''"},
      {"forbid without to_name: to and via always, no receiver",
       {.id = "r", .forbid = "web", .receiver = "Repo"},
       "because:'' forbid:'web' mode:'ratchet' rule:'r' to:'' via:''"},
      {"forbid_reach: via only when given",
       {.id = "r", .forbid_reach = "web", .to = "db"},
       "because:'' forbid_reach:'web' mode:'ratchet' rule:'r' to:'db'"},
      {"allow", {.id = "r", .allow = "web", .only = {"b", "a"}, .via = "calls"},
       "allow:'web' because:'' mode:'ratchet' only:'a b' rule:'r' via:'calls'"},
      {"protect", {.id = "r", .protect = "db", .owners = {}},
       "because:'' mode:'ratchet' owners:'' protect:'db' rule:'r' via:''"},
      {"private drops a declared via",
       {.id = "r", .private_ = "core", .except = {"y", "x"}, .via = "imports"},
       "because:'' except:'x y' mode:'ratchet' private:'core' rule:'r'"},
      {"require_edge with when_edge_to",
       {.id = "r", .when_edge_to = {"q", "p"}, .when_via = "calls", .require_edge = "h", .direction = "outbound",
        .via = "imports"},
       "because:'' direction:'outbound' mode:'ratchet' require_edge:'h' rule:'r' via:'imports' "
       "when_edge_to:'p q' when_via:'calls'"},
      {"require_edge: to only when given, no when_via alone",
       {.id = "r", .to = "t", .when_via = "calls", .require_edge = "h", .direction = "inbound", .via = "calls"},
       "because:'' direction:'inbound' mode:'ratchet' require_edge:'h' rule:'r' to:'t' via:'calls'"},
      {"protocol keeps step order",
       {.id = "r", .protocol = "saga", .steps = {"c", "a", "b"}, .via = "calls"},
       "because:'' mode:'ratchet' protocol:'saga' rule:'r' steps:'c a b' verification:'structural' via:'calls'"},
      // Member forms.
      {"cap", {.id = "r", .cap = "api", .max_members = 12},
       "because:'' cap:'api' max_members:12 mode:'ratchet' rule:'r'"},
      {"require_defines", {.id = "r", .require_defines = "jobs", .method = "perform", .any_of = {"z", "a"}},
       "any_of:'z a' because:'' method:'perform' mode:'ratchet' require_defines:'jobs' rule:'r'"},
      {"forbid_cycles", {.id = "r", .forbid_cycles = "mods", .among = {}},
       "among:'' because:'' forbid_cycles:'mods' mode:'ratchet' rule:'r'"},
      {"independent", {.id = "r", .independent = "a"}, "because:'' independent:'a' mode:'ratchet' rule:'r'"},
      {"require with both pairs and an edge condition",
       {.id = "r", .require = "m", .when_prop_contains = PropMatch{"kind", "job"}, .when_edge_to = {"y", "x"},
        .must_prop_contain = PropMatch{"queue", "low"}, .via = "calls"},
       "because:'' mode:'ratchet' must_prop:'queue' must_value:'low' require:'m' rule:'r' via:'calls' "
       "when_edge_to:'x y' when_prop:'kind' when_value:'job'"},
      {"require alone carries no via",
       {.id = "r", .require = "m", .must_prop_contain = PropMatch{"queue", "low"}, .via = "calls"},
       "because:'' mode:'ratchet' must_prop:'queue' must_value:'low' require:'m' rule:'r'"},
      // Naming forms.
      {"require_name", {.id = "r", .require_name = "c", .pattern = "*Job", .requires_ = "suffix"},
       "because:'' mode:'ratchet' pattern:'*Job' require_name:'c' requires:'suffix' rule:'r'"},
      {"forbid_name", {.id = "r", .forbid_name = "c", .pattern = "Util*"},
       "because:'' forbid_name:'c' mode:'ratchet' pattern:'Util*' rule:'r'"},
      // Graph laws, since and growth.
      {"cap_runtime", {.id = "r", .cap_runtime = "api", .metric = "queries", .max = 5},
       "because:'' cap_runtime:'api' max:5 metric:'queries' mode:'ratchet' rule:'r'"},
      {"growth above zero, since",
       {.id = "r", .forbid_fact = "a", .since = "2024-05-01", .growth = 3},
       "because:'' forbid_fact:'a' growth:3 mode:'ratchet' rule:'r' since:'2024-05-01'"},
      {"growth zero or negative writes nothing",
       {.id = "r", .forbid_fact = "a", .growth = -2},
       "because:'' forbid_fact:'a' mode:'ratchet' rule:'r'"},
      // Ownership, exemptions, recipes and source.
      {"owns encoded",
       {.id = "r", .forbid = "web", .owns = {{"web", "methods"}, {"api", "nothing"}}},
       "because:'' forbid:'web' mode:'ratchet' owns:'api=nothing web=methods' rule:'r' to:'' via:''"},
      {"exemptions sorted by witness, all keys, JSON escapes",
       {.id = "r", .forbid_fact = "a", .exempt = {late, early}},
       "because:'' exempt:'[{\"witness\":\"a.rb\",\"owner\":\"\",\"because\":\"\",\"since\":\"\"},"
       "{\"witness\":\"b.rb\",\"owner\":\"ann\",\"because\":\"legacy \\u003cold\\u003e \\u0026 slow\","
       "\"since\":\"2024-01-01\"}]' forbid_fact:'a' mode:'ratchet' rule:'r'"},
      {"recipe-made rule from a constraints file",
       {.id = "core.no-db", .forbid_fact = "a", .source_file = "tarvo/constraints/hex.yaml", .recipe = "clean",
        .instance = "core"},
       "because:'' forbid_fact:'a' instance:'core' mode:'ratchet' recipe:'clean' rule:'core.no-db' "
       "source:'tarvo/constraints/hex.yaml'"},
  };
  for (const auto& c : cases) {
    // A fresh declaration for each case, so no element of an earlier case can leak into the count
    // or the texts.
    Declaration d;
    d.source = "tarvo-intent.yaml";
    d.rules = {c.r};
    const auto facts = CompileFacts(&d);
    ASSERT_EQ(facts.size(), 1u) << c.name;
    EXPECT_EQ(facts[0].name, "rule: " + c.r.id) << c.name;
    // The expected file follows from the rule itself, so this table needs no file column like the
    // one for components.
    EXPECT_EQ(facts[0].file, c.r.source_file.empty() ? "tarvo-intent.yaml" : c.r.source_file) << c.name;
    EXPECT_EQ(facts[0].PropString("intent_kind"), "rule") << c.name;
    EXPECT_EQ(factsgenElementProps(facts[0]), c.want) << c.name;
  }
}

TEST(CompileFacts, DuplicateNamesAreKeptInDeclaredOrder) {
  Declaration d;
  // The two components differ in their patterns alone, which is how the checks below tell them
  // apart.
  d.components = {{.name = "api", .match = {"a/**"}}, {.name = "api", .match = {"b/**"}}};
  // The ids run z before a, so sorting the rules by id would break the expected order.
  d.rules = {{.id = "z", .forbid_fact = "api"}, {.id = "a", .forbid_fact = "api"}};
  const auto facts = CompileFacts(&d);
  EXPECT_THAT(factsgenNames(facts), ElementsAre("component: api", "component: api", "rule: z", "rule: a"));
  EXPECT_EQ(facts[0].PropString("match"), "a/**");
  EXPECT_EQ(facts[1].PropString("match"), "b/**");
}

TEST(FormGroups, RuleOfAnotherGroupAddsNothing) {
  const ConstraintRule guide{.id = "g", .guide = "api", .message = "m"};
  const ConstraintRule forbid{.id = "f", .forbid = "api"};
  // One map is shared by all four calls, so a key added by any of them would make one of the
  // emptiness checks fail.
  base::ValueMap props;
  edgeFormProps(props, guide);
  memberFormProps(props, guide);
  EXPECT_TRUE(props.empty());
  // The roles are swapped here: the rule now has an edge form, and the two groups that do not know
  // forbid must leave the map alone.
  namingAndGuidanceProps(props, forbid);
  memberFormProps(props, forbid);
  EXPECT_TRUE(props.empty());
}

}  // namespace
}  // namespace tarvo::intent

#pragma GCC diagnostic pop
