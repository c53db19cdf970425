#include "internal/extractors/tsutil/childindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/tsutil/fields.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/tsutil/parse.h"
#include "internal/grammars/grammars.h"

namespace tarvo::tsutil {
namespace {

// The children a fresh cursor gives, the list every reader had before, and
// the fields the cursor names them by.
struct cursorRead {
  std::vector<TSNode> children;
  std::vector<TSFieldId> fields;
};
cursorRead readByCursor(TSNode node) {
  cursorRead out;
  TSTreeCursor c = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&c)) {
    do {
      out.children.push_back(ts_tree_cursor_current_node(&c));
      out.fields.push_back(ts_tree_cursor_current_field_id(&c));
    } while (ts_tree_cursor_goto_next_sibling(&c));
  }
  ts_tree_cursor_delete(&c);
  return out;
}
std::vector<TSNode> cursorChildren(TSNode node) { return readByCursor(node).children; }

void expectSameNodes(const std::vector<TSNode>& got, const std::vector<TSNode>& want, TSNode parent) {
  ASSERT_EQ(got.size(), want.size()) << ts_node_type(parent) << " at " << ts_node_start_byte(parent);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(ts_node_eq(got[i], want[i]));
    EXPECT_EQ(ts_node_start_byte(got[i]), ts_node_start_byte(want[i]));
    EXPECT_EQ(ts_node_end_byte(got[i]), ts_node_end_byte(want[i]));
    EXPECT_EQ(ts_node_symbol(got[i]), ts_node_symbol(want[i]));
  }
}

// Hidden rules between a node and its children (Python's statement and
// expression supertypes), zero-width and missing nodes, errors, a wide list
// and a deep chain: every node's children come out of the index as a cursor
// gives them, through every reader of the thread's index.
TEST(ChildIndex, EveryNodeHasTheChildrenACursorGives) {
  struct input {
    const TSLanguage* language;
    std::string src;
  };
  std::string wide = "x = [";
  for (int i = 0; i < 2000; ++i) wide += std::to_string(i) + ", ";
  wide += "]\n";
  std::string deep = "y = " + std::string(300, '(') + "1" + std::string(300, ')') + "\n";
  const std::vector<input> inputs = {
      {grammars::python(),
       "import os\n@app.get('/x')\nasync def f(a, *b, c=1, **d) -> int:\n    return [i for i in a if i]\n"
       "class C(B):\n    def m(self):\n        with open(x) as (p, q):\n            pass\n"},
      {grammars::python(), "def broken(:\n    x = \nclass\n  y = f(\n"},
      {grammars::python(), wide + deep},
      {grammars::ruby(), "class A < B\n  def m(x, *y)\n    x.each { |z| puts z }\n  end\nend\n"},
      {grammars::go(),
       "package p\nimport (\n\t\"fmt\"\n\tx \"os\"\n)\ntype T[K comparable] struct{ a, b int; c map[K]string }\n"
       "func (t *T[K]) M(a, b int, c ...string) (int, error) {\n\tswitch v := any(a).(type) {\n\tcase int:\n"
       "\t\treturn v, nil\n\t}\n\tfor i, s := range c { fmt.Println(i, s) }\n\treturn 0, x.ErrClosed\n}\n"},
  };
  for (const input& in : inputs) {
    const ParsedSource tree = Parse(in.language, in.src);
    ASSERT_TRUE(tree.ok());
    const ChildIndex index(tree.root());
    const ChildIndexScope scope(index);
    std::vector<TSNode> stack{tree.root()};
    std::vector<TSNode> all;
    size_t visited = 0;
    while (!stack.empty()) {
      const TSNode n = stack.back();
      stack.pop_back();
      ++visited;
      const std::vector<TSNode> want = cursorChildren(n);
      std::span<const TSNode> kids;
      ASSERT_TRUE(IndexedChildren(n, kids)) << ts_node_type(n);
      expectSameNodes(std::vector<TSNode>(kids.begin(), kids.end()), want, n);
      std::span<const TSFieldId> fields;
      ASSERT_TRUE(IndexedChildren(n, kids, fields));
      const std::vector<TSFieldId> wantFields = readByCursor(n).fields;
      EXPECT_EQ(std::vector<TSFieldId>(fields.begin(), fields.end()), wantFields) << ts_node_type(n);
      expectSameNodes(Children(n), want, n);
      std::vector<TSNode> named;
      for (TSNode c : want) {
        if (ts_node_is_named(c)) named.push_back(c);
      }
      expectSameNodes(NamedChildren(n), named, n);
      std::vector<TSNode> pushed;
      PushChildren(pushed, n);
      std::vector<TSNode> popped(pushed.rbegin(), pushed.rend());
      expectSameNodes(popped, want, n);
      std::vector<TSNode> each;
      ForEachChild(n, [&](TSNode c) { each.push_back(c); });
      expectSameNodes(each, want, n);
      // Nodes reached another way (a field) are found as well.
      for (TSNode c : want) stack.push_back(c);
      all.push_back(n);
    }
    EXPECT_GT(visited, 10u);
    // Asked for out of the walk's order, and twice in a row, every node
    // still has its own children.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      for (int twice = 0; twice < 2; ++twice) {
        std::span<const TSNode> kids;
        ASSERT_TRUE(IndexedChildren(*it, kids));
        expectSameNodes(std::vector<TSNode>(kids.begin(), kids.end()), cursorChildren(*it), *it);
      }
    }
  }
}

// A walk from the index visits the nodes a cursor's walk visits, in its
// order, with the fields a cursor names (none for the walk's own root, as a
// cursor made on it has no parent), and skips and stops where it is told.
TEST(ChildIndex, WalksFromTheIndexVisitWhatACursorWalkVisits) {
  struct visit {
    const void* id;
    uint32_t start;
    TSFieldId field;
    bool operator==(const visit&) const = default;
  };
  const std::string src =
      "package p\nfunc f(a int) (r int) {\n\tswitch v := g(a).(type) {\n\tcase int:\n\t\tr = v\n\t}\n"
      "\tfor i := 0; i < a; i++ {\n\t\tr += h(i, func() int { return i })\n\t}\n\treturn\n}\n"
      "var x, y = 1, \"s\"\n";
  const ParsedSource tree = Parse(grammars::go(), src);
  ASSERT_TRUE(tree.ok());
  // Skips the children of every call and stops at the limit'th node; from
  // the root and from a node inside (whose own field is then none).
  const auto walk = [&](TSNode from, size_t limit) {
    std::vector<visit> out;
    PreorderWithField(from, [&](TSNode n, TSFieldId field) {
      out.push_back({n.id, ts_node_start_byte(n), field});
      if (out.size() == limit) return Visit::kStop;
      return std::string_view(ts_node_type(n)) == "call_expression" ? Visit::kSkipChildren : Visit::kDescend;
    });
    std::vector<visit> plain;
    Preorder(from, [&](TSNode n) {
      plain.push_back({n.id, ts_node_start_byte(n), 0});
      if (plain.size() == limit) return Visit::kStop;
      return std::string_view(ts_node_type(n)) == "call_expression" ? Visit::kSkipChildren : Visit::kDescend;
    });
    EXPECT_EQ(plain.size(), out.size());
    for (size_t i = 0; i < plain.size() && i < out.size(); ++i) EXPECT_EQ(plain[i].id, out[i].id);
    return out;
  };
  const TSNode inner = ts_node_named_child(tree.root(), 1);  // the function
  ASSERT_STREQ(ts_node_type(inner), "function_declaration");
  for (TSNode from : {tree.root(), inner, ts_node_child_by_field_name(inner, "body", 4)}) {
    for (size_t limit : {size_t{5}, SIZE_MAX}) {
      const std::vector<visit> byCursor = walk(from, limit);
      const ChildIndex index(tree.root());
      const ChildIndexScope scope(index);
      const std::vector<visit> byIndex = walk(from, limit);
      EXPECT_EQ(byIndex, byCursor);
      ASSERT_FALSE(byIndex.empty());
      EXPECT_EQ(byIndex.front().field, 0);
      if (limit == 5) {
        EXPECT_EQ(byIndex.size(), 5u);
      } else {
        EXPECT_GT(byIndex.size(), 20u);
        EXPECT_TRUE(std::any_of(byIndex.begin(), byIndex.end(), [](const visit& v) { return v.field != 0; }));
      }
    }
  }
}

// A field read under the index is the child the tree's own look-up gives,
// for every node and every field of the grammar: fields on hidden rules
// (Python's suites, Ruby's bodies), comments standing where a field's node
// begins, several children under one field, missing and error nodes.
TEST(ChildIndex, FieldChildIsTheTreesOwnFieldLookUp) {
  struct input {
    const TSLanguage* language;
    std::string src;
  };
  const std::vector<input> inputs = {
      {grammars::python(),
       "@d  # c\n@e(1)\nasync def f(a: int = 1, *b, **k) -> T:  # c\n    # c\n    x: int = y if z else w\n"
       "    for i in a:  # c\n        pass\n    else:\n        pass\n    return lambda q: q\n"
       "class C(B, metaclass=M):  # c\n    \"doc\"\n    def m(self): return self.x[1:2]\n"
       "try:\n    import a.b as c\nexcept (E, F) as e:  # c\n    raise\nfinally:\n    del x\n"
       "while x: y += 1\nmatch p:\n    case [1, *r] if r:\n        pass\n"},
      {grammars::python(), "def broken(:\n    x = \nclass\n  y = f(\nif x\n    pass\n"},
      {grammars::ruby(),
       "class A < B # c\n  def m(x, y = 1, *z, k:, &b) # c\n    x.each { |v| puts v } # c\n  rescue E => e\n"
       "    retry\n  ensure\n    y\n  end\n  def self.s = 1\n  C = Struct.new(:a) do\n    def q; end\n  end\nend\n"
       "case x\nwhen 1, 2 then a\nelse b\nend\nh = { a: 1, 'b' => 2 }\nz = a&.b(c) || d[1]\n"},
      {grammars::ruby(), "def broken(\n  x = \nclass\n  y.(\n"},
  };
  size_t found = 0;
  for (const input& in : inputs) {
    const ParsedSource tree = Parse(in.language, in.src);
    ASSERT_TRUE(tree.ok());
    const uint32_t fieldCount = ts_language_field_count(in.language);
    std::vector<std::pair<TSNode, std::vector<TSNode>>> want;
    std::vector<TSNode> stack{tree.root()};
    while (!stack.empty()) {
      const TSNode n = stack.back();
      stack.pop_back();
      std::vector<TSNode> byField;
      for (TSFieldId id = 0; id <= fieldCount; ++id) byField.push_back(ts_node_child_by_field_id(n, id));
      want.emplace_back(n, std::move(byField));
      for (TSNode c : cursorChildren(n)) stack.push_back(c);
    }
    const ChildIndex index(tree.root());
    const ChildIndexScope scope(index);
    for (const auto& [n, byField] : want) {
      for (TSFieldId id = 0; id <= fieldCount; ++id) {
        const TSNode got = FieldChild(n, id);
        EXPECT_TRUE(ts_node_eq(got, byField[id]) && ts_node_start_byte(got) == ts_node_start_byte(byField[id]))
            << ts_node_type(n) << " at " << ts_node_start_byte(n) << ", field "
            << (id == 0 ? "none" : ts_language_field_name_for_id(in.language, id));
        if (!ts_node_is_null(got)) ++found;
      }
    }
    EXPECT_TRUE(ts_node_is_null(FieldChild(TSNode{}, 1)));
  }
  EXPECT_GT(found, 100u);
}

// Another tree's nodes, a null node and calls after the scope ends read the
// tree itself; an inner scope gives the outer one back when it ends.
TEST(ChildIndex, NodesOutsideTheIndexedTreeAreReadFromTheTree) {
  const std::string a = "def f():\n    return 1\n";
  const std::string b = "class K:\n    x = 1\n    y = 2\n";
  const ParsedSource ta = Parse(grammars::python(), a);
  const ParsedSource tb = Parse(grammars::python(), b);
  const ChildIndex ia(ta.root());
  std::span<const TSNode> kids;
  EXPECT_FALSE(IndexedChildren(ta.root(), kids));  // no scope yet
  {
    const ChildIndexScope outer(ia);
    EXPECT_TRUE(IndexedChildren(ta.root(), kids));
    EXPECT_FALSE(IndexedChildren(tb.root(), kids));
    EXPECT_FALSE(IndexedChildren(TSNode{}, kids));
    expectSameNodes(Children(tb.root()), cursorChildren(tb.root()), tb.root());
    EXPECT_TRUE(Children(TSNode{}).empty());
    {
      const ChildIndex ib(tb.root());
      const ChildIndexScope inner(ib);
      EXPECT_TRUE(IndexedChildren(tb.root(), kids));
      EXPECT_FALSE(IndexedChildren(ta.root(), kids));
    }
    EXPECT_TRUE(IndexedChildren(ta.root(), kids));
  }
  EXPECT_FALSE(IndexedChildren(ta.root(), kids));
}

}  // namespace
}  // namespace tarvo::tsutil
