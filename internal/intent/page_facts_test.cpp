/*
 * Checks how an intent block is compiled into facts: their order, names, props and relations, and
 * which elements yield no fact. The tests build PageIntent values directly and hand them to
 * CompilePageFacts, so neither parsing nor validation takes part and even blocks that validation
 * refuses can be tried. Two helpers flatten the result into strings, one for the names and one for
 * the props and relations, so that a whole list can be compared in one expectation.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/intent/intent.h"

// Blocks are written as designated initializers that name only the keys a
// case is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Props with their kinds visible (texts quoted, lists bracketed, integers
// bare), intent_kind and source left out; then the relations.
std::string pageFactShape(const facts::Fact& f) {
  // Props are written in the order the map yields them, which the expected strings rely on: they
  // list the keys alphabetically, not in the order the compiler sets them.
  std::string out;
  for (const auto& [key, value] : *f.props) {
    if (key == "intent_kind" || key == "source") continue;
    if (!out.empty()) out += ' ';
    out += std::string(key.view()) + ":";
    // The kind is probed one accessor after another, so a number stored as text would show as '12'
    // and not as 12, and a comparison would fail on the wrong kind as well as on the wrong value.
    if (const auto* s = value.as_string()) {
      out += "'" + std::string(s->view()) + "'";
    } else if (const auto* i = value.as_int()) {
      out += std::to_string(*i);
    } else if (const auto* l = value.as_string_list()) {
      out += "[";
      // The separating blank goes before each item but the first, giving ['billing' 'api'].
      for (size_t k = 0; k < l->size(); ++k) out += (k ? " '" : "'") + std::string((*l)[k].view()) + "'";
      out += "]";
    } else {
      out += "<other kind>";
    }
  }
  for (const auto& r : f.Rels()) out += " -> " + std::string(r.kind.view()) + " " + std::string(r.target.view());
  return out;
}

std::vector<std::string> pageFactNames(const std::vector<facts::Fact>& facts) {
  std::vector<std::string> names;
  for (const auto& f : facts) names.emplace_back(f.name.view());
  return names;
}

// Fills each section of the block, with two relations, two layer sets and both claim metrics, to
// pin the order of the whole list. Affects is left unset, so no such key may appear in the page's
// shape.
TEST(CompilePageFacts, EveryElementInOrder) {
  const PageIntent b{
      .page = PageDecl{.type = "adr",
                       .status = "accepted",
                       .scope = {"billing", "api"},
                       .origin = {"slack"},
                       .relations = {{"supersedes", "docs/b.md"}, {"part-of", "docs/index.md"}},
                       .anchors = {{"api", "app/models"}}},
      .consumes = {{"web", "api", "http"}},
      .layers = {{"api", {{"domain", {"src/domain/**"}}, {"app", {"src/app/**", "src/cli"}}}},
                 {"web", {{"ui", {"ui/**"}}, {"lib", {"lib"}}}}},
      .claims = {{.metric = "seam", .consumer = "web", .provider = "api", .via = "kafka"},
                 {.metric = "fact-count", .repo = "api", .kind = "route", .value = 12}},
  };
  const auto facts = CompilePageFacts(b, "docs/a.md");
  EXPECT_THAT(pageFactNames(facts),
              ElementsAre("page: docs/a.md", "docs/a.md supersedes docs/b.md", "docs/a.md part-of docs/index.md",
                          "anchor: api app/models", "web consumes api via http", "api layer domain", "api layer app",
                          "web layer ui", "web layer lib", "claim: seam web -> api via kafka",
                          "claim: api route = 12"));
  // The fields common to all the facts are checked one by one in the loop, and only what differs
  // goes into the shapes.
  std::vector<std::string> shapes;
  for (const auto& f : facts) {
    EXPECT_EQ(f.kind, "intent");
    EXPECT_EQ(f.file, "docs/a.md");
    EXPECT_EQ(f.PropString("source"), "docs/a.md");
    EXPECT_EQ(f.Prop("overridden"), nullptr);
    EXPECT_TRUE(f.repo.empty());
    // The shape leaves intent_kind out, so it is put in front here; each expected string therefore
    // starts with the kind of its fact.
    shapes.push_back(std::string(f.PropString("intent_kind").view()) + " " + pageFactShape(f));
  }
  // The order numbers run 0 and 1 for api and again 0 and 1 for web, which shows that counting
  // restarts with each layer set.
  EXPECT_THAT(shapes,
              ElementsAre("page origin:['slack'] page_type:'adr' scope:['billing' 'api'] status:'accepted'",
                          "relation rel:'supersedes' to:'docs/b.md' -> depends_on docs/b.md",
                          "relation rel:'part-of' to:'docs/index.md' -> depends_on docs/index.md",
                          "anchor intent_owner:'api' path:'app/models' -> depends_on api/app/models",
                          "consumes intent_owner:'web' target:'api' via:'http'",
                          "layer intent_owner:'api' layer_name:'domain' order:0 paths:['src/domain/**']",
                          "layer intent_owner:'api' layer_name:'app' order:1 paths:['src/app/**' 'src/cli']",
                          "layer intent_owner:'web' layer_name:'ui' order:0 paths:['ui/**']",
                          "layer intent_owner:'web' layer_name:'lib' order:1 paths:['lib']",
                          "claim intent_owner:'web' metric:'seam' provider:'api' via:'kafka'",
                          "claim fact_kind:'route' intent_owner:'api' metric:'fact-count' value:12"));
}

TEST(CompilePageFacts, HeaderKeysOnlyWhenGiven) {
  const PageIntent b{.page = PageDecl{.type = "note"}};
  const auto facts = CompilePageFacts(b, "docs/n.md");
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(pageFactShape(facts[0]), "page_type:'note'");
}

// A block without a header still yields its other facts. The claim's value is 0 to show that a
// given zero is kept, since only a missing value drops a count.
TEST(CompilePageFacts, WithoutHeaderNoPageFacts) {
  const PageIntent b{.claims = {{.metric = "fact-count", .repo = "api", .kind = "route", .value = 0}}};
  const auto facts = CompilePageFacts(b, "docs/c.md");
  EXPECT_THAT(pageFactNames(facts), ElementsAre("claim: api route = 0"));
  EXPECT_THAT(CompilePageFacts(PageIntent{}, "docs/empty.md"), IsEmpty());
}

TEST(CompilePageFacts, FactCountClaimNames) {
  struct Case {
    std::string file_prefix, name_prefix, name;
  } cases[] = {
      {"", "", "claim: api route = 12"},
      {"app/", "Order", "claim: api route app/ Order = 12"},
      {"", "Order", "claim: api route Order = 12"},
      {"app/", "", "claim: api route app/ = 12"},
      {" ", "\t", "claim: api route = 12"},
  };
  // The last row has a blank and a tab as prefixes. Joined they trim to nothing, so the name is
  // the same as without prefixes, yet both props must be present with their raw text.
  for (const auto& c : cases) {
    const PageIntent b{.claims = {{.metric = "fact-count",
                                   .repo = "api",
                                   .kind = "route",
                                   .file_prefix = c.file_prefix,
                                   .name_prefix = c.name_prefix,
                                   .value = 12}}};
    const auto facts = CompilePageFacts(b, "docs/c.md");
    ASSERT_EQ(facts.size(), 1u) << c.name;
    EXPECT_EQ(facts[0].name, c.name);
    // A prefix is written only when given, blank ones included.
    EXPECT_EQ(facts[0].Prop("file_prefix") != nullptr, !c.file_prefix.empty()) << c.name;
    EXPECT_EQ(facts[0].Prop("name_prefix") != nullptr, !c.name_prefix.empty()) << c.name;
    // Where a prefix was not given the prop is absent, and PropString is then expected to compare
    // equal to the empty text.
    EXPECT_EQ(facts[0].PropString("file_prefix"), c.file_prefix) << c.name;
    EXPECT_EQ(facts[0].PropString("name_prefix"), c.name_prefix) << c.name;
  }
}

// The first claim has a known metric but no value and the second an unknown metric; both are
// dropped without an error, leaving an empty list.
TEST(CompilePageFacts, ClaimsWithoutAFactFormAreSkipped) {
  const PageIntent b{.claims = {{.metric = "fact-count", .repo = "api", .kind = "route"}, {.metric = "count"}}};
  EXPECT_THAT(CompilePageFacts(b, "docs/c.md"), IsEmpty());
}

}  // namespace
}  // namespace tarvo::intent

#pragma GCC diagnostic pop
