/*
 * Exercises the decorator readers on small parsed snippets. Most tests are tables: each source is
 * parsed, firstOfKind finds the decorator, class or class body in it, and the reader's result is
 * compared with the expected text or flag. Every parse result must stay alive while its nodes are
 * in use, which is why it is held in a local beside them.
 */
#include "internal/extractors/tsextractor/decorators.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/bodykinds.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::ElementsAre;

// The first node of the kind in pre-order, or a null node.
TSNode firstOfKind(const tsutil::KindTable& kinds, TSNode node, std::string_view kind) {
  // The named check skips keyword tokens whose kind has the same spelling as a named node.
  if (kinds.Of(node) == kind && ts_node_is_named(node)) return node;
  // Goes through anonymous children as well; the node itself was tested first, which makes the
  // order pre-order.
  for (uint32_t i = 0; i < ts_node_child_count(node); ++i) {
    TSNode found = firstOfKind(kinds, ts_node_child(node, i), kind);
    if (!ts_node_is_null(found)) return found;
  }
  return TSNode{};
}

TEST(DecoratorNames, NameAndArgumentsOfEachShape) {
  struct Case {
    const char* src;
    const char* name;
    bool has_arguments;
  };
  // An empty call still has an argument list, so @ns.Get() counts as having arguments. A qualified
  // name without a call and a parenthesised expression are shapes with no name.
  const Case cases[] = {
      {"@Get class A {}", "Get", false},
      {"@Get(':id') class A {}", "Get", true},
      {"@ns.Get() class A {}", "ns.Get", true},
      {"@ns.X class A {}", "", false},
      {"@(foo) class A {}", "", false},
  };
  for (const Case& c : cases) {
    auto parsed = testing::ParseTS(c.src);
    DecoratorNameArgs d =
        decoratorNameArgs(*parsed.kinds, firstOfKind(*parsed.kinds, parsed.root, "decorator"), parsed.source);
    EXPECT_EQ(d.name, c.name) << c.src;
    EXPECT_EQ(!ts_node_is_null(d.arguments), c.has_arguments) << c.src;
  }
}

// The export cases put the decorator on either side of the keyword, so both the class and its
// export statement get searched.
TEST(DecoratorLookup, ExactNameOnTheClassOrItsExportStatement) {
  struct Case {
    const char* src;
    bool found;
    const char* first_string;
  };
  // Found and first_string are independent: a bare decorator, an empty call and an object argument
  // are all found with an empty string, and the 'users' inside the object is not picked up. A
  // string after another argument still counts. Qualified and longer names do not match.
  const Case cases[] = {
      {"@Entity('users') class User {}", true, "users"},
      {"@Entity() class User {}", true, ""},
      {"@Entity class User {}", true, ""},
      {"@Entity({ name: 'users' }) class User {}", true, ""},
      {"@Entity(opts, \"users\") class User {}", true, "users"},
      {"@Entity('users') export class User {}", true, "users"},
      {"export @Entity('users') class User {}", true, "users"},
      {"@orm.Entity('users') class User {}", false, ""},
      {"@EntityLike('users') class User {}", false, ""},
      {"class User {}", false, ""},
  };
  for (const Case& c : cases) {
    auto parsed = testing::ParseTS(c.src);
    const tsutil::KindTable& kinds = *parsed.kinds;
    TSNode cls = firstOfKind(kinds, parsed.root, "class_declaration");
    // Fatal because the lookups below need a real class node.
    ASSERT_FALSE(ts_node_is_null(cls)) << c.src;
    FoundDecorator d = classDecorator(kinds, cls, parsed.source, "Entity");
    EXPECT_EQ(d.found, c.found) << c.src;
    EXPECT_EQ(d.first_string, c.first_string) << c.src;
    // classDecoratorArgs compares names by a different route than classDecorator, and the two must
    // agree on each of these sources.
    EXPECT_EQ(classDecoratorArgs(kinds, cls, parsed.source, "Entity").found, c.found) << c.src;
  }
}

TEST(DecoratorArgs, PathArgumentAndObjectProps) {
  struct Case {
    const char* src;
    const char* path;
  };
  // Only quotes are trimmed, so "/cats/" keeps its slashes. A template is accepted as the value of
  // path but not as a direct argument, and an identifier or an array gives nothing. The object is
  // consulted when the string is empty, and only the first object is read.
  const Case cases[] = {
      {"@C('cats') class A {}", "cats"},
      {"@C(\"/cats/\") class A {}", "/cats/"},
      {"@C() class A {}", ""},
      {"@C class A {}", ""},
      {"@C({ path: 'cats', host: 'x' }) class A {}", "cats"},
      {"@C({ 'path': `v1/cats` }) class A {}", "v1/cats"},
      {"@C({ path: prefix }) class A {}", ""},
      {"@C({ host: 'x' }, { path: 'second' }) class A {}", ""},
      {"@C('', { path: 'fallback' }) class A {}", "fallback"},
      {"@C(['a', 'b']) class A {}", ""},
      {"@C(`${base}/x`) class A {}", ""},
  };
  for (const Case& c : cases) {
    auto parsed = testing::ParseTS(c.src);
    const tsutil::KindTable& kinds = *parsed.kinds;
    DecoratorNameArgs d = decoratorNameArgs(kinds, firstOfKind(kinds, parsed.root, "decorator"), parsed.source);
    EXPECT_EQ(decoratorPathArg(kinds, d.arguments, parsed.source), c.path) << c.src;
  }
}

TEST(DecoratorSets, SortedDistinctNamesWithoutWhiteSpace) {
  EXPECT_EQ(decoratorSetProp({}), "");
  EXPECT_EQ(decoratorSetProp({"Index", "Column", "Index"}), "Column Index");
  // The names with a space or a tab are dropped, and A sorts before b by byte value.
  EXPECT_EQ(decoratorSetProp({"ns .Get", "b", "a\tb", "A"}), "A b");

  // The first class has its decorators on the export statement, the second repeats one, and the
  // third has a callee with a space in it, so only Injectable remains.
  auto parsed = testing::ParseTS("@Entity() @Index() export class User {}\n@A @A class X {}\n"
                                 "@ns .Get() @Injectable() class Y {}\nclass Z {}\n");
  const tsutil::KindTable& kinds = *parsed.kinds;
  std::vector<std::string> props;
  std::vector<TSNode> classes;
  tsForEachChild(parsed.root, [&](TSNode stmt) {
    // Unwraps the export so that classDecoratorNames is handed the class and has to climb to the
    // statement itself. The 11 is the length of "declaration".
    TSNode cls = kinds.Of(stmt) == "export_statement" ? ts_node_child_by_field_name(stmt, "declaration", 11) : stmt;
    props.push_back(classDecoratorNames(kinds, cls, parsed.source));
  });
  EXPECT_THAT(props, ElementsAre("Entity Index", "A", "Injectable", ""));
}

TEST(Getters, GetAccessorsOnly) {
  // The third line holds a method that is merely named get, and the fourth has a modifier before
  // the keyword; expected are false and true.
  auto parsed = testing::ParseTS("class A {\n  get total() { return 1; }\n  get() {}\n  static get count() {}\n"
                                 "  set total(v) {}\n  async load() {}\n}\n");
  const tsutil::KindTable& kinds = *parsed.kinds;
  std::vector<bool> getters;
  tsForEachChild(firstOfKind(kinds, parsed.root, "class_body"), [&](TSNode member) {
    // The braces of the class body are anonymous children and would otherwise add entries.
    if (ts_node_is_named(member)) getters.push_back(isGetterDefinition(kinds, member));
  });
  EXPECT_THAT(getters, ElementsAre(true, false, true, false, false));
  // A node that is not a method definition gives false instead of being searched.
  EXPECT_FALSE(isGetterDefinition(kinds, parsed.root));
}

TEST(MemberNames, PlainPropertyIdentifiersOnly) {
  auto parsed = testing::ParseTS("class A {\n  find() {}\n  ['computed']() {}\n  #secret() {}\n  'quoted'() {}\n}\n");
  const tsutil::KindTable& kinds = *parsed.kinds;
  std::vector<std::string> names;
  tsForEachChild(firstOfKind(kinds, parsed.root, "class_body"), [&](TSNode member) {
    if (ts_node_is_named(member)) names.push_back(methodDecoratorName(kinds, member, parsed.source));
  });
  // Members without a plain name still give an entry, so the positions line up with the source.
  EXPECT_THAT(names, ElementsAre("find", "", "", ""));
}

}  // namespace
}  // namespace tarvo::tsextractor
