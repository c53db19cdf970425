/*
 * Checks the decoders by feeding them small YAML documents and comparing the records or the exact
 * error messages. Most tests go through DecodeDeclaration, many of them by a helper that reports a
 * failed decode and carries on with an empty record. Tables drive the checks of rule keys, `where`
 * values, null handling and error texts, so a new case is usually a new row. The last test builds
 * documents whose aliases explode or refer to themselves, to show that the walk stops at its
 * bounds.
 */
#include "internal/intent/decode.h"

#include <string>
#include <vector>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvo::intent {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using DecodedKind = WhereValue::Kind;

// Uses EXPECT rather than ASSERT because a fatal assertion can only be used in a function
// returning void. On failure the caller gets an empty Declaration, so tests must check sizes
// before they index into it.
Declaration MustDecodeDeclaration(const std::string& yaml) {
  auto d = DecodeDeclaration(yaml);
  EXPECT_TRUE(d.ok()) << yaml << "\n-> " << d.error().message();
  return d.ok() ? *d : Declaration{};
}

// Every key of a rule reaches its own field: one table, so a key spelled
// wrong or wired to a neighbour's field shows by name.
TEST(DecodeRule, EveryKeyReachesItsField) {
  using Text = std::string ConstraintRule::*;
  using List = std::vector<std::string> ConstraintRule::*;
  // Pointers to members let one loop both write the YAML for a key and check its field. The tables
  // cover the rule's text, list and integer keys; `owns`, `exempt` and the two property matches
  // are records and are tested separately.
  const std::pair<const char*, Text> texts[] = {
      {"id", &ConstraintRule::id},
      {"forbid", &ConstraintRule::forbid},
      {"forbid_reach", &ConstraintRule::forbid_reach},
      {"to", &ConstraintRule::to},
      {"allow", &ConstraintRule::allow},
      {"protect", &ConstraintRule::protect},
      {"private", &ConstraintRule::private_},
      {"forbid_fact", &ConstraintRule::forbid_fact},
      {"cap", &ConstraintRule::cap},
      {"require", &ConstraintRule::require},
      {"when_via", &ConstraintRule::when_via},
      {"require_defines", &ConstraintRule::require_defines},
      {"method", &ConstraintRule::method},
      {"storage_stays_home", &ConstraintRule::storage_stays_home},
      {"cap_runtime", &ConstraintRule::cap_runtime},
      {"metric", &ConstraintRule::metric},
      {"require_consumer", &ConstraintRule::require_consumer},
      {"unique_across", &ConstraintRule::unique_across},
      {"by", &ConstraintRule::by},
      {"require_governed", &ConstraintRule::require_governed},
      {"since", &ConstraintRule::since},
      {"forbid_cycles", &ConstraintRule::forbid_cycles},
      {"independent", &ConstraintRule::independent},
      {"require_name", &ConstraintRule::require_name},
      {"forbid_name", &ConstraintRule::forbid_name},
      {"pattern", &ConstraintRule::pattern},
      {"surface", &ConstraintRule::surface},
      {"requires", &ConstraintRule::requires_},
      {"receiver", &ConstraintRule::receiver},
      {"require_edge", &ConstraintRule::require_edge},
      {"direction", &ConstraintRule::direction},
      {"protocol", &ConstraintRule::protocol},
      {"guide", &ConstraintRule::guide},
      {"message", &ConstraintRule::message},
      {"via", &ConstraintRule::via},
      {"mode", &ConstraintRule::mode},
      {"because", &ConstraintRule::because},
  };
  // A list key wired as a text, or the reverse, would not compile here, since each table has one
  // member type.
  const std::pair<const char*, List> lists[] = {
      {"to_name", &ConstraintRule::to_name},       {"only", &ConstraintRule::only},
      {"owners", &ConstraintRule::owners},         {"except", &ConstraintRule::except},
      {"when_edge_to", &ConstraintRule::when_edge_to}, {"any_of", &ConstraintRule::any_of},
      {"among", &ConstraintRule::among},           {"steps", &ConstraintRule::steps},
      {"exemplars", &ConstraintRule::exemplars},
  };
  // The order of the rows matters: the numbers are handed out in this order when writing and
  // counted again in the same order when checking.
  const std::pair<const char*, int64_t ConstraintRule::*> ints[] = {
      {"max_members", &ConstraintRule::max_members},
      {"max", &ConstraintRule::max},
      {"growth", &ConstraintRule::growth},
  };

  // The unknown key opens the list item, so every generated key can follow at the same indent of
  // four spaces without a special case for the first.
  std::string yaml = "rules:\n  - other: ignored\n";
  // Each value contains its own key, as in `cap: v-cap`, so a value that lands in a neighbour's
  // field is seen at once.
  for (const auto& [key, field] : texts) yaml += fmt::format("    {}: v-{}\n", key, key);
  // Two items per list show that both are kept and in order; the first one names its key.
  for (const auto& [key, field] : lists) yaml += fmt::format("    {}: [a-{}, b]\n", key, key);
  int64_t n = 1;
  // Gives max_members 1, max 2 and growth 3. All differ from zero, so a key that was not read is
  // noticed as well.
  for (const auto& [key, field] : ints) yaml += fmt::format("    {}: {}\n", key, n++);
  const Declaration d = MustDecodeDeclaration(yaml);
  // Fatal, because the next line indexes the first rule.
  ASSERT_EQ(d.rules.size(), 1u);
  const ConstraintRule& r = d.rules[0];
  for (const auto& [key, field] : texts) EXPECT_EQ(r.*field, std::string("v-") + key) << key;
  for (const auto& [key, field] : lists) {
    EXPECT_EQ(r.*field, (std::vector<std::string>{std::string("a-") + key, "b"})) << key;
  }
  // Starts again at 1 to repeat the numbering used when the YAML was written.
  n = 1;
  for (const auto& [key, field] : ints) EXPECT_EQ(r.*field, n++) << key;
  // Neither key was written, so both must be unset rather than empty matches.
  EXPECT_FALSE(r.when_prop_contains.has_value());
  EXPECT_FALSE(r.must_prop_contain.has_value());
}

// One document with the nested records filled in. Unknown keys are scattered over several levels
// (`team`, `weight`, `colour`, `extra`, `extra_top`) and must neither fail nor disturb their
// neighbours.
TEST(DecodeDeclaration, ReadsEveryRecordAndIgnoresUnknownKeys) {
  const Declaration d = MustDecodeDeclaration(R"(
service: {name: billing, description: Bills customers, team: payments}
consumes: [{repo: ledger, via: http, weight: 3}]
serves: [{via: kafka, description: invoice events}]
layers:
  - {name: domain, paths: [src/domain, 'src\legacy']}
dependencies:
  - {name: rails, purpose: web framework, ecosystem: rubygems, safety_path: true}
  - {name: rake, purpose: tasks}
components:
  - name: api
    service: billing
    match: [app/api/**]
    kind: symbol
    name_pattern: Api*
    where: {visibility: public}
    owns: methods
    ancestor: ApplicationController
    public: [app/api/public/**]
    handles: [GET, POST]
    governed_by: adr-7
    colour: red
rules:
  - id: api-owns
    forbid: api
    to: db
    owns: [{component: api, owns: nothing, extra: 1}]
    forbidd: db
    when_prop_contains: {prop: layer, value: web}
    must_prop_contain: {prop: tier}
    exempt:
      - {witness: a -> b, owner: ann, because: legacy, since: 2024-01-31}
extra_top: {anything: [1, 2]}
)");
  EXPECT_EQ(d.service.name, "billing");
  EXPECT_EQ(d.service.description, "Bills customers");
  ASSERT_EQ(d.consumes.size(), 1u);
  EXPECT_EQ(d.consumes[0].repo, "ledger");
  EXPECT_EQ(d.consumes[0].via, "http");
  ASSERT_EQ(d.serves.size(), 1u);
  EXPECT_EQ(d.serves[0].description, "invoice events");
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0].paths, (std::vector<std::string>{"src/domain", "src\\legacy"}));  // as written
  ASSERT_EQ(d.dependencies.size(), 2u);
  EXPECT_EQ(d.dependencies[0].ecosystem, "rubygems");
  EXPECT_TRUE(d.dependencies[0].safety_path);
  // The second dependency leaves `safety_path` out, so the switch has to stay at false.
  EXPECT_FALSE(d.dependencies[1].safety_path);

  ASSERT_EQ(d.components.size(), 1u);
  const ConstraintComponent& c = d.components[0];
  EXPECT_EQ(c.name, "api");
  EXPECT_EQ(c.service, "billing");
  EXPECT_EQ(c.match, std::vector<std::string>{"app/api/**"});
  EXPECT_EQ(c.kind, "symbol");
  EXPECT_EQ(c.name_pattern, "Api*");
  // The key `where` keeps a kind with each value: an unquoted word is a text.
  EXPECT_EQ(c.where, (WhereMap{{"visibility", {DecodedKind::kText, "public"}}}));
  EXPECT_EQ(c.owns, "methods");
  EXPECT_EQ(c.ancestor, "ApplicationController");
  EXPECT_EQ(c.public_, std::vector<std::string>{"app/api/public/**"});
  EXPECT_EQ(c.handles, (std::vector<std::string>{"GET", "POST"}));
  EXPECT_EQ(c.governed_by, "adr-7");
  // Not a YAML key: decoding leaves it empty.
  EXPECT_TRUE(c.source_file.empty());

  ASSERT_EQ(d.rules.size(), 1u);
  const ConstraintRule& r = d.rules[0];
  ASSERT_EQ(r.owns.size(), 1u);
  EXPECT_EQ(r.owns[0].component, "api");
  EXPECT_EQ(r.owns[0].owns, "nothing");
  ASSERT_TRUE(r.when_prop_contains.has_value());
  EXPECT_EQ(r.when_prop_contains->prop, "layer");
  EXPECT_EQ(r.when_prop_contains->value, "web");
  ASSERT_TRUE(r.must_prop_contain.has_value());
  EXPECT_EQ(r.must_prop_contain->prop, "tier");
  // The document gives only `prop`, so the match exists while its value is the empty text.
  EXPECT_EQ(r.must_prop_contain->value, "");
  ASSERT_EQ(r.exempt.size(), 1u);
  EXPECT_EQ(r.exempt[0].witness, "a -> b");
  EXPECT_EQ(r.exempt[0].owner, "ann");
  EXPECT_EQ(r.exempt[0].because, "legacy");
  // The date is unquoted in the YAML and still arrives as the text that was written.
  EXPECT_EQ(r.exempt[0].since, "2024-01-31");
  // A rule keeps the keys it does not know, for its checks to name.
  EXPECT_EQ(r.unknown_keys, std::vector<std::string>{"forbidd"});
  EXPECT_FALSE(d.use_recipe);
  EXPECT_TRUE(d.source.empty());
}

// Each row states whether `where`, `when_prop_contains` and `use_recipe` count as present, and how
// many components result. The rows pair absent, null and empty forms: `where: ` with nothing after
// it is null and counts as absent, `where: {}` counts as present, and `use_recipe` counts as
// present in all its forms, null included.
TEST(DecodeDeclaration, AbsentNullAndEmptyStayApartWhereTheyMatter) {
  struct Case {
    const char* yaml;
    bool where, when_prop, use_recipe;
    size_t components;
  } cases[] = {
      {"components: [{name: a}]\n", false, false, false, 1},
      {"components: [{name: a, where: }]\nrules: [{when_prop_contains: ~}]\n", false, false, false, 1},
      {"components: [{name: a, where: {}}]\nrules: [{when_prop_contains: {}}]\n", true, true, false, 1},
      {"components: []\nuse_recipe:\n", false, false, true, 0},
      {"components:\nuse_recipe: []\n", false, false, true, 0},
      {"use_recipe: {recipe: layered}\n", false, false, true, 0},
      {"use_recipe: ~\n", false, false, true, 0},
      {"", false, false, false, 0},
  };
  for (const Case& c : cases) {
    const Declaration d = MustDecodeDeclaration(c.yaml);
    EXPECT_EQ(d.components.size(), c.components) << c.yaml;
    EXPECT_EQ(d.use_recipe, c.use_recipe) << c.yaml;
    // Several rows have no component or no rule, so the checks on the first element are skipped
    // for them.
    if (!d.components.empty()) {
      EXPECT_EQ(d.components[0].where.has_value(), c.where) << c.yaml;
      if (c.where) {
        // Present must also mean empty here: the map exists and holds no entries.
        EXPECT_TRUE(d.components[0].where->empty()) << c.yaml;
      }
    }
    if (!d.rules.empty()) {
      EXPECT_EQ(d.rules[0].when_prop_contains.has_value(), c.when_prop) << c.yaml;
    }
  }

  // Null scalars keep their zero values; texts are kept exactly as written.
  const Declaration nulls = MustDecodeDeclaration(
      "service: ~\nlayers: [~]\ndependencies: [{name: x, safety_path: ~}]\n"
      "rules: [{id: ~, max_members: ~, because: '  two  spaces '}]\n");
  EXPECT_EQ(nulls.service.name, "");
  // A null item is not dropped from its list: `[~]` gives one layer with zero fields.
  ASSERT_EQ(nulls.layers.size(), 1u);
  EXPECT_EQ(nulls.layers[0].name, "");
  EXPECT_FALSE(nulls.dependencies[0].safety_path);
  EXPECT_EQ(nulls.rules[0].id, "");
  // A null under an integer key is no error, unlike a text such as `many`; the field keeps its
  // zero.
  EXPECT_EQ(nulls.rules[0].max_members, 0);
  // The spaces stand inside quotes, so they belong to the value and must not be trimmed.
  EXPECT_EQ(nulls.rules[0].because, "  two  spaces ");
}

// Rows run from texts through booleans, integers and floats to values that have no plain digits.
// The limits are covered from both sides: 9223372036854775807 is the largest signed 64-bit integer
// and stays one, while the next number is out of range. Integers lose their notation (0x1F is 31)
// and floats their exponent (1e21 is written out in full).
TEST(DecodeWhere, ValuesKeepWhatTheYamlReaderMadeOfThem) {
  struct Case {
    const char* value;  // as written after "k: "
    DecodedKind kind;
    std::string text;  // checked for the scalar kinds
  } cases[] = {
      {"public", DecodedKind::kText, "public"},
      {"\"5\"", DecodedKind::kText, "5"},
      {"'true'", DecodedKind::kText, "true"},
      {"yes", DecodedKind::kText, "yes"},
      {"True", DecodedKind::kText, "True"},
      {"!!str 5", DecodedKind::kText, "5"},
      {"'>= 100'", DecodedKind::kText, ">= 100"},
      {"\"<any>\"", DecodedKind::kText, "<any>"},
      {"1_000", DecodedKind::kText, "1_000"},
      {"true", DecodedKind::kBoolean, "true"},
      {"false", DecodedKind::kBoolean, "false"},
      {"3", DecodedKind::kInteger, "3"},
      {"-12", DecodedKind::kInteger, "-12"},
      {"+7", DecodedKind::kInteger, "7"},
      {"0x1F", DecodedKind::kInteger, "31"},
      {"0o17", DecodedKind::kInteger, "15"},
      {"9223372036854775807", DecodedKind::kInteger, "9223372036854775807"},
      {"-9223372036854775808", DecodedKind::kInteger, "-9223372036854775808"},
      {"9223372036854775808", DecodedKind::kOutOfRange, ""},
      {"99999999999999999999", DecodedKind::kOutOfRange, ""},
      {"0.5", DecodedKind::kFloat, "0.5"},
      {"2.0", DecodedKind::kFloat, "2"},
      {"1e21", DecodedKind::kFloat, "1000000000000000000000"},
      {"1.5e-7", DecodedKind::kFloat, "0.00000015"},
      {"-.25", DecodedKind::kFloat, "-0.25"},
      {"!!float 5", DecodedKind::kFloat, "5"},
      {"1e400", DecodedKind::kOutOfRange, ""},
      {".inf", DecodedKind::kOutOfRange, ""},
      {"-.Inf", DecodedKind::kOutOfRange, ""},
      {".nan", DecodedKind::kOutOfRange, ""},
      {"~", DecodedKind::kNull, ""},
      {"", DecodedKind::kNull, ""},
      {"[a, 1]", DecodedKind::kList, ""},
      {"{b: 2}", DecodedKind::kMap, ""},
  };
  for (const Case& c : cases) {
    // The value is placed inside a flow map, so an empty one leaves `k: ` with nothing after it,
    // which YAML reads as null.
    const std::string yaml = std::string("components: [{name: a, where: {k: ") + c.value + "}}]\n";
    const Declaration d = MustDecodeDeclaration(yaml);
    ASSERT_EQ(d.components.size(), 1u);
    // Fatal, since the next line dereferences the optional and looks up the key.
    ASSERT_TRUE(d.components[0].where.has_value()) << yaml;
    // A reference into d, which lives until the end of this loop round.
    const WhereValue& v = d.components[0].where->at("k");
    EXPECT_EQ(v.kind, c.kind) << c.value;
    // Rows of the other kinds leave their text blank in the table, so only the kind is compared
    // for them.
    if (v.scalar()) {
      EXPECT_EQ(v.text, c.text) << c.value;
    }
  }
}

// Values that are no property test still compare as values: two where maps
// are equal exactly when they hold the same YAML values.
TEST(DecodeWhere, NonScalarsAreToldApartByValue) {
  // Returns the value under `k` as a copy, because the declaration it comes from ends with the
  // call. If decoding failed, the helper has already reported it and a default value is returned
  // instead of touching a missing component.
  auto value = [](const std::string& v) {
    const Declaration d = MustDecodeDeclaration("components: [{name: a, where: {k: " + v + "}}]\n");
    return d.components.empty() || !d.components[0].where ? WhereValue{} : d.components[0].where->at("k");
  };
  // Chosen so that near neighbours meet: [1] and ['1'] differ only in quoting, [1] and [1.0] only
  // in number kind, {a: 1} and {b: 1} only in the key, [1, 2] and [2, 1] only in order.
  const std::string distinct[] = {"[1]",  "['1']", "[1.0]", "[true]", "[~]",    "[[1]]",  "{a: 1}",
                                  "{a: '1'}", "{b: 1}", "[1, 2]", "[2, 1]", "9223372036854775808", ".inf",
                                  "-.inf", ".nan", "[.inf]"};
  for (const std::string& a : distinct) {
    for (const std::string& b : distinct) {
      // Compares the spellings, which are all distinct in the list, so each value is checked
      // against every other one and in both directions.
      if (a != b) {
        EXPECT_NE(value(a), value(b)) << a << " vs " << b;
      }
    }
  }
  // Equal although the keys come in another order and 1 is once written as 0x1: rendering sorts
  // the keys and normalises the integers.
  EXPECT_EQ(value("{a: 1, b: [x]}"), value("{b: [x], a: 0x1}"));
  // Two spellings of null must give one value.
  EXPECT_EQ(value("~"), value("null"));
}

// Each row pairs a faulty document with its whole message, so line, key path, expected kind and
// offending value are all fixed. Quoting matters in several rows: "5" is no integer and 'true' is
// no switch. A key given twice is reported at its second place and names the line of the first. An
// error at the root has no path, as the row for `hello` shows.
TEST(DecodeDeclaration, WrongKindsNameTheLineAndTheKeyPath) {
  struct Case {
    const char* yaml;
    const char* want;
  } cases[] = {
      {"rules:\n  - id: big\n    max_members: many\n", "line 3: rules[0].max_members: expected an integer, got \"many\""},
      {"rules: [{max: \"5\"}]\n", "line 1: rules[0].max: expected an integer, got \"5\""},
      {"rules: [{growth: 1.5}]\n", "line 1: rules[0].growth: expected an integer, got \"1.5\""},
      {"rules: [{max: 9223372036854775808}]\n",
       "line 1: rules[0].max: expected an integer, got \"9223372036854775808\""},
      {"dependencies: [{name: a, safety_path: yes}]\n",
       "line 1: dependencies[0].safety_path: expected true or false, got \"yes\""},
      {"dependencies:\n  - name: a\n  - safety_path: on\n",
       "line 3: dependencies[1].safety_path: expected true or false, got \"on\""},
      {"dependencies: [{safety_path: 'true'}]\n",
       "line 1: dependencies[0].safety_path: expected true or false, got \"true\""},
      {"service: {name: [a]}\n", "line 1: service.name: expected a text, got a list"},
      {"service: billing\n", "line 1: service: expected a map, got \"billing\""},
      {"rules: [{because: {a: 1}}]\n", "line 1: rules[0].because: expected a text, got a map"},
      {"components: {a: 1}\n", "line 1: components: expected a list, got a map"},
      {"components: [x]\n", "line 1: components[0]: expected a map, got \"x\""},
      {"components: [{match: app/**}]\n", "line 1: components[0].match: expected a list, got \"app/**\""},
      {"components: [{where: [a]}]\n", "line 1: components[0].where: expected a map, got a list"},
      {"rules: [{when_prop_contains: x}]\n", "line 1: rules[0].when_prop_contains: expected a map, got \"x\""},
      {"rules:\n  - id: a\n    id: b\n", "line 3: rules[0].id: given twice (first on line 2)"},
      {"components:\n  - name: a\n    where: {k: 1, k: 2}\n",
       "line 3: components[0].where.k: given twice (first on line 3)"},
      {"hello\n", "line 1: expected a map, got \"hello\""},
  };
  for (const Case& c : cases) {
    auto d = DecodeDeclaration(c.yaml);
    // Fatal, because there is no error to read when decoding succeeds.
    ASSERT_FALSE(d.ok()) << c.yaml;
    EXPECT_EQ(d.error().message(), c.want);
  }

  // The list is never closed, so the parser fails before any record is read. Such an error has a
  // column in place of a key path; only that shape is checked, not the wording.
  auto syntax = DecodeDeclaration("rules:\n  - [a\n");
  ASSERT_FALSE(syntax.ok());
  EXPECT_THAT(syntax.error().message(), StartsWith("line "));
  EXPECT_THAT(syntax.error().message(), HasSubstr(", column "));
}

// Covers the `use_recipe` list of a constraints file: one instantiation with bindings and an
// exemption, and one with only `recipe` and `as`, to show that the rest is optional.
TEST(DecodeConstraintsFile, ReadsInstantiationsWithBindingsAndExemptions) {
  auto f = DecodeConstraintsFile(R"(
components:
  - {name: jobs, match: [app/jobs/**]}
rules:
  - {id: no-jobs, forbid: jobs, to: web, via: calls, because: jobs have no request}
use_recipe:
  - recipe: layered
    as: shop
    mode: advisory
    bind:
      ui: {match: [app/ui/**], where: {kind: symbol}, public: [app/ui/api/**], handles: [GET]}
      data:
      core: {service: core, owns: methods, ancestor: Base, governed_by: adr-2, kind: module, name_pattern: Core*}
    exempt:
      - {rule: no-skip, witness: a -> b, owner: bo, because: migration, since: 2025-02-01}
  - recipe: cqrs
    as: orders
)");
  ASSERT_TRUE(f.ok()) << f.error().message();
  // Decoding works on text alone and knows no file name, so the path stays empty.
  EXPECT_TRUE(f->path.empty());
  ASSERT_EQ(f->components.size(), 1u);
  ASSERT_EQ(f->rules.size(), 1u);
  EXPECT_EQ(f->rules[0].because, "jobs have no request");
  ASSERT_EQ(f->use_recipe.size(), 2u);

  const RecipeInstantiation& shop = f->use_recipe[0];
  EXPECT_EQ(shop.recipe, "layered");
  EXPECT_EQ(shop.as, "shop");
  EXPECT_EQ(shop.mode, "advisory");
  // Three roles, because `data:` counts as bound although nothing follows it.
  ASSERT_EQ(shop.bind.size(), 3u);
  const RecipeBinding& ui = shop.bind.at("ui");
  EXPECT_EQ(ui.match, std::vector<std::string>{"app/ui/**"});
  EXPECT_EQ(ui.where, (WhereMap{{"kind", {DecodedKind::kText, "symbol"}}}));
  EXPECT_EQ(ui.public_, std::vector<std::string>{"app/ui/api/**"});
  EXPECT_EQ(ui.handles, std::vector<std::string>{"GET"});
  // All its selector fields keep their zero values, and `where` is unset rather than an empty map.
  const RecipeBinding& data = shop.bind.at("data");  // bound to an empty selector: still bound
  EXPECT_TRUE(data.match.empty());
  EXPECT_FALSE(data.where.has_value());
  const RecipeBinding& core = shop.bind.at("core");
  EXPECT_EQ(core.service, "core");
  EXPECT_EQ(core.owns, "methods");
  EXPECT_EQ(core.ancestor, "Base");
  EXPECT_EQ(core.governed_by, "adr-2");
  EXPECT_EQ(core.kind, "module");
  EXPECT_EQ(core.name_pattern, "Core*");
  ASSERT_EQ(shop.exempt.size(), 1u);
  EXPECT_EQ(shop.exempt[0].rule, "no-skip");
  EXPECT_EQ(shop.exempt[0].witness, "a -> b");
  EXPECT_EQ(shop.exempt[0].owner, "bo");
  EXPECT_EQ(shop.exempt[0].because, "migration");
  EXPECT_EQ(shop.exempt[0].since, "2025-02-01");

  EXPECT_EQ(f->use_recipe[1].as, "orders");
  // No `bind` key leaves an empty map, which is not an error.
  EXPECT_TRUE(f->use_recipe[1].bind.empty());

  auto bad = DecodeConstraintsFile("use_recipe:\n  - recipe: layered\n    bind:\n      ui: {match: app/**}\n");
  ASSERT_FALSE(bad.ok());
  // The role name becomes part of the key path, between `bind` and the faulty key.
  EXPECT_EQ(bad.error().message(), "line 4: use_recipe[0].bind.ui.match: expected a list, got \"app/**\"");
  // The same key that a declaration accepts with any value must be a list in a constraints file.
  auto scalar = DecodeConstraintsFile("use_recipe: layered\n");
  ASSERT_FALSE(scalar.ok());
  EXPECT_EQ(scalar.error().message(), "line 1: use_recipe: expected a list, got \"layered\"");
}

// Aliases are used in three ways: as an ordinary shared list, as nested lists that multiply in
// size, and as a map that contains itself.
TEST(DecodeDeclaration, AliasesAreReadAsCopiesWithinTheBound) {
  const Declaration shared = MustDecodeDeclaration(
      "x-match: &m [app/**, lib/**]\ncomponents:\n  - {name: a, match: *m}\n  - {name: b, match: *m}\n");
  ASSERT_EQ(shared.components.size(), 2u);
  // Checks the second use of the alias, which must be as complete as the first.
  EXPECT_EQ(shared.components[1].match, (std::vector<std::string>{"app/**", "lib/**"}));

  // Nine levels of ten aliases under one where value: a billion values.
  std::string bomb = "x: [&l0 [v, v, v, v, v, v, v, v, v, v]";
  // Every level holds ten aliases of the level before it. The first list has 10 scalars, so the
  // last one, l8, stands for 10 to the power of 9, though the text itself stays short.
  for (int i = 1; i <= 8; ++i) {
    const std::string prev = "*l" + std::to_string(i - 1);
    bomb += ", &l" + std::to_string(i) + " [" + prev;
    // Starts at 1 because the first alias was already written with the opening bracket.
    for (int k = 1; k < 10; ++k) bomb += ", " + prev;
    bomb += "]";
  }
  // `x` is an unknown key and serves only to define the anchors; the expansion happens where
  // `where` reads *l8.
  bomb += "]\ncomponents:\n  - name: a\n    where: {k: *l8}\n";
  auto exploded = DecodeDeclaration(bomb);
  ASSERT_FALSE(exploded.ok());
  // The line is where the aliased lists are written, and the path is where the walk came from. The
  // check stops at the opening bracket, so it does not depend on the exact item at which the bound
  // is reached.
  EXPECT_THAT(exploded.error().message(), StartsWith("line 1: components[0].where.k["));
  EXPECT_THAT(exploded.error().message(), HasSubstr(": more than 100000 values (through aliases?)"));

  // The anchor names the very map that holds the alias, so each `k` leads back to the same map
  // without end.
  auto looped = DecodeDeclaration("components:\n  - name: a\n    where: &w {k: *w}\n");
  ASSERT_FALSE(looped.ok());
  EXPECT_THAT(looped.error().message(), StartsWith("line 3: components[0].where.k.k.k"));
  // Each round adds one level but only one value, so the depth bound is met long before the bound
  // of 100000 values.
  EXPECT_THAT(looped.error().message(), HasSubstr("nested more than 200 levels deep"));
}

}  // namespace
}  // namespace tarvo::intent
