/*
 * Runs short TypeScript sources through the walk and checks the facts that come out for functions
 * held in object literals. A helper reduces those facts to names with a registration mark, so a
 * table of sources can be compared with plain lists of strings. The remaining tests look at the
 * depth limit, at the full shape of one member fact, and at the two header functions that work
 * directly on syntax nodes. The tests share no state.
 */
#include "internal/extractors/tsextractor/object_members.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/testutil.h"
#include "internal/extractors/tsextractor/walk.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::WalkFacts;

// The object members as "name" with " registered" when marked so.
std::vector<std::string> members(std::string_view src) {
  std::vector<std::string> out;
  for (const facts::Fact& f : WalkFacts(src, "src/x.ts")) {
    // The walk also returns a symbol for the variable itself, which is not marked as a member and
    // is dropped here.
    if (!f.PropBool("object_member")) continue;
    out.push_back(f.name.str() + (f.PropBool("framework_registered") ? " registered" : ""));
  }
  return out;
}

// The lists are compared in order, so each case also fixes the walk order. An arrow function that
// is the variable's whole value gives nothing, while an arrow function under a key is a member and
// the object it returns directly adds to the path, as in make and make.run. An object returned
// from a block body is not followed.
TEST(ObjectMembers, KeyPathsAndRegistration) {
  struct Case {
    const char* src;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"const api = { list() {}, get: async (id) => {}, nested: { deep: function () {} } };",
       {"src.api.list", "src.api.get", "src.api.nested.deep"}},
      {"const store = createStore({ actions: { load() {} } });", {"src.store.actions.load registered"}},
      {"const x = (defineThing({ a() {} }) as Thing);", {"src.x.a registered"}},
      {"const y = { b: () => {} } satisfies Api;", {"src.y.b"}},
      {"const z = wrap({ c() {} })!;", {"src.z.c registered"}},
      {"const cfg = { 'kebab-key': () => {} };", {}},
      {"const cfg = { 'plain': () => {}, \"$x_1\": () => {} };", {"src.cfg.plain", "src.cfg.$x_1"}},
      {"const cfg = { [k]: () => {}, 1: () => {}, ...rest, short };", {}},
      {"const f = () => ({ run() {} });", {}},
      {"const o = { make: () => ({ run() {} }) };", {"src.o.make", "src.o.make.run"}},
      {"const o = { make() { return { hidden() {} }; } };", {"src.o.make"}},
      {"const o = { a() {}, a: () => {} };", {"src.o.a"}},
      {"const n = 1;", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(members(c.src), c.want) << c.src;
}

// The function at k7 has a path of exactly seven keys and is kept. Its sibling k8 is a seventh key
// too, so the f inside it would be the eighth and gives no member.
TEST(ObjectMembers, KeyPathsStopAtSevenKeys) {
  const std::vector<std::string> got =
      members("const d = { k1: { k2: { k3: { k4: { k5: { k6: { k7: () => {}, k8: { f: () => {} } } } } } } } };");
  EXPECT_THAT(got, ElementsAre("src.d.k1.k2.k3.k4.k5.k6.k7"));
}

TEST(ObjectMembers, MemberFactShape) {
  std::vector<facts::Fact> facts = WalkFacts("function helper() {}\nexport const api = {\n  list() { helper(); },\n"
                                             "  get: (id) => helper(),\n};\n",
                                             "src/svc/api.ts");
  // The order is helper, the variable api, then its members list and get.
  ASSERT_EQ(facts.size(), 4u);
  EXPECT_EQ(facts[1].name, "src/svc.api");
  const facts::Fact& list = facts[2];
  EXPECT_EQ(list.kind, "symbol");
  EXPECT_EQ(list.name, "src/svc.api.list");
  EXPECT_EQ(list.file, "src/svc/api.ts");
  EXPECT_EQ(list.line, 3);
  EXPECT_EQ(list.PropString("symbol_kind"), "function");
  EXPECT_TRUE(list.PropBool("exported"));
  EXPECT_EQ(list.PropString("language"), "typescript");
  EXPECT_TRUE(list.PropBool("object_member"));
  // For a member not reached through a call the property is absent, not stored as false.
  EXPECT_EQ(list.Prop("framework_registered"), nullptr);
  ASSERT_GE(list.Rels().size(), 2u);
  EXPECT_EQ(list.Rels()[0], (facts::Relation{"declares", "src/svc"}));
  EXPECT_EQ(list.Rels()[1], (facts::Relation{"calls", "src/svc.helper"}));
  EXPECT_EQ(facts[3].line, 4);  // the line of its pair
  EXPECT_TRUE(facts[3].HasRelation("calls", "src/svc.helper"));
}

TEST(ObjectMembers, HasObjectMembersAndKeys) {
  auto parsed = testing::ParseTS("x = [{ a() {} }, { b: 1 }, 'k', \"with space\", `t`];");
  const tsutil::KindTable& kinds = *parsed.kinds;
  std::vector<TSNode> elements;
  // The steps go from the root to the expression statement, to the assignment, and then to its
  // right side, the array. The 5 is the length of the field name.
  TSNode array = ts_node_child_by_field_name(ts_node_named_child(ts_node_named_child(parsed.root, 0), 0), "right", 5);
  for (uint32_t i = 0; i < ts_node_named_child_count(array); ++i) elements.push_back(ts_node_named_child(array, i));
  ASSERT_EQ(elements.size(), 5u);
  EXPECT_TRUE(members::hasObjectMembers(kinds, elements[0], parsed.source));
  EXPECT_FALSE(members::hasObjectMembers(kinds, elements[1], parsed.source));
  // A zeroed TSNode is tree-sitter's null node, and both functions must accept it.
  EXPECT_FALSE(members::hasObjectMembers(kinds, TSNode{}, parsed.source));
  EXPECT_EQ(members::objectKey(kinds, elements[2], parsed.source), "k");
  EXPECT_EQ(members::objectKey(kinds, elements[3], parsed.source), "");
  EXPECT_EQ(members::objectKey(kinds, elements[4], parsed.source), "");  // a template is no key
  EXPECT_EQ(members::objectKey(kinds, TSNode{}, parsed.source), "");
}

}  // namespace
}  // namespace tarvo::tsextractor
