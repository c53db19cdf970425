/*
 * Checks the symbol index and its name helpers on small Python sources that are really parsed, and
 * on tables of input and expected text. A helper struct owns each parsed source and finds nodes by
 * kind, and the tests hand those nodes to the functions with the same source text. Matchers
 * without "Unordered" rely on the sorted order of the containers. The sources mix cases that must
 * be found with cases that must be left out, so an edit to one usually changes the expected list
 * too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// One parsed source held for the length of a test.
struct symIdxTree {
  // Nodes carry byte offsets into this text, so tests must pass src, and not another string, along
  // with the nodes.
  std::string src;
  TSParser* parser = nullptr;
  TSTree* tree = nullptr;
  explicit symIdxTree(std::string s) : src(std::move(s)) {
    parser = ts_parser_new();
    // The language has to be set before parsing, since a parser without one returns no tree.
    ts_parser_set_language(parser, pyLanguage());
    // Parses the member and not the argument s, which has been moved from by now.
    tree = ts_parser_parse_string(parser, nullptr, src.data(), static_cast<uint32_t>(src.size()));
  }
  // Both handles are freed when the test's scope ends, so nodes taken from the tree must not be
  // used after that.
  ~symIdxTree() {
    ts_tree_delete(tree);
    ts_parser_delete(parser);
  }
  TSNode root() const { return ts_tree_root_node(tree); }
  // The first node of the kind in document order.
  TSNode first(std::string_view kind) const {
    std::vector<TSNode> stack{root()};
    while (!stack.empty()) {
      TSNode n = stack.back();
      stack.pop_back();
      if (pyKind(n) == kind) return n;
      // Children go on the stack last to first, so the leftmost is popped next and the walk
      // follows document order. Counting down from the child count to 1 keeps the unsigned index
      // from wrapping when there are no children.
      for (uint32_t i = ts_node_child_count(n); i > 0; --i) stack.push_back(ts_node_child(n, i - 1));
    }
    return TSNode{};
  }
};

TEST(PySymbolIndex, TablesHaveTheirSizes) {
  // The set drops duplicates, so this counts distinct names; adding a name that is already present
  // would not change it.
  EXPECT_EQ(pyBuiltinTypes().size(), 53u);
  EXPECT_EQ(djangoViewBases().size(), 21u);
  EXPECT_EQ(pyRegistrationDecorators().size(), 18u);
}

TEST(PySymbolIndex, IndexesTopLevelClassesAndDefinitions) {
  symIdxTree t(
      "from abc import ABC, ABCMeta, abstractmethod\n"
      "class Repo(ABC):\n"
      "    @abstractmethod\n"
      "    def save(self): ...\n"
      "class Meta(metaclass=ABCMeta):\n"
      "    pass\n"
      "class Base:\n"
      "    def run(self):\n"
      "        raise NotImplementedError\n"
      "class Box(Generic[T]):\n"
      "    @property\n"
      "    def size(self): return 1\n"
      "    @dataclass\n"
      "    class Inner: pass\n"
      "class A(pkg.Base, Mixin):\n"
      "    def go(self): pass\n"
      "class P(typing.Protocol): pass\n"
      "class W:\n"
      "    @abc.abstractmethod(1)\n"
      "    def x(self): pass\n"
      "@register\n"
      "class Deco: pass\n"
      "@cache\n"
      "def helper(): pass\n"
      "def plain(): pass\n"
      "if TYPE_CHECKING:\n"
      "    def hidden(): pass\n"
      "def outer():\n"
      "    def inner(): pass\n");
  pySymbolIndex idx;
  indexTree(t.root(), t.src, "pkg/m.py", idx);

  ASSERT_EQ(idx.moduleDefs.count("pkg/m"), 1u);
  // "hidden" sits under an "if" and "inner" inside a function, so neither is a direct child of the
  // root. Method names are missing for the same reason.
  EXPECT_THAT(idx.moduleDefs["pkg/m"], UnorderedElementsAre("Repo", "Meta", "Base", "Box", "A", "P", "W", "Deco",
                                                            "helper", "plain", "outer"));
  EXPECT_THAT(idx.implMap, IsEmpty());

  struct Want {
    const char* key;
    bool abstract;
    std::vector<std::string> bases;
  };
  const Want wants[] = {
      {"pkg/m.Repo", true, {"ABC"}},
      // Keyword arguments are no bases, so the metaclass does not count here.
      {"pkg/m.Meta", false, {}},
      // Methods that only raise leave the index's class concrete.
      {"pkg/m.Base", false, {}},
      {"pkg/m.Box", false, {"Generic"}},
      {"pkg/m.A", false, {"pkg.Base", "Mixin"}},
      {"pkg/m.P", true, {"typing.Protocol"}},
      {"pkg/m.W", true, {}},
      {"pkg/m.Deco", false, {}},
  };
  // The size check catches extra entries that the loop below would not notice, such as the nested
  // class Inner.
  EXPECT_EQ(idx.classes.size(), std::size(wants));
  for (const Want& w : wants) {
    auto it = idx.classes.find(w.key);
    // A fatal assertion, because the lines below dereference the iterator.
    ASSERT_NE(it, idx.classes.end()) << w.key;
    EXPECT_EQ(it->second->qualName, w.key);
    EXPECT_EQ(it->second->isAbstract, w.abstract) << w.key;
    EXPECT_EQ(it->second->bases, w.bases) << w.key;
  }
  // A decorated nested class is not a method.
  EXPECT_THAT(idx.classes["pkg/m.Box"]->methods, ElementsAre("size"));
  EXPECT_THAT(idx.classes["pkg/m.Repo"]->methods, ElementsAre("save"));
}

TEST(PySymbolIndex, NotImplementedBodies) {
  struct Case {
    const char* body;
    bool notImplemented;
  };
  // The true cases cover a bare raise, a docstring and comment before it, and a decorated method.
  // The false ones include a body with only a docstring and one that goes on after the raise.
  const Case cases[] = {
      {"    def f(self):\n        raise NotImplementedError\n", true},
      {"    def f(self):\n        \"\"\"Doc.\"\"\"\n        # later\n        raise NotImplementedError('subclass')\n",
       true},
      {"    @staticmethod\n    def f():\n        raise NotImplementedError()\n", true},
      {"    def f(self):\n        pass\n", false},
      {"    def f(self):\n        ...\n", false},
      {"    def f(self):\n        raise ValueError\n", false},
      {"    def f(self):\n        \"\"\"Only a doc.\"\"\"\n", false},
      {"    def f(self):\n        raise NotImplementedError\n        return 1\n", false},
  };
  for (const Case& c : cases) {
    // The bodies are already indented by four spaces, so a class line in front makes valid source.
    symIdxTree t(std::string("class C:\n") + c.body);
    TSNode body = pyField(t.first("class_definition"), "body");
    EXPECT_EQ(bodyHasNotImplementedMethod(body, t.src), c.notImplemented) << c.body;
  }
  // Null nodes must give a plain answer, since a definition may lack the field a caller asks for.
  EXPECT_FALSE(bodyHasNotImplementedMethod(TSNode{}, ""));
  EXPECT_FALSE(bodyHasAbstractMethod(TSNode{}, ""));
  EXPECT_TRUE(ts_node_is_null(funcDefOf(TSNode{})));
}

TEST(PySymbolIndex, StripGenericWrapper) {
  // "Broken[" covers an opening bracket with nothing after it, which must give an empty result and
  // not read past the end.
  const std::pair<const char*, const char*> cases[] = {
      {"Optional[Foo]", "Foo"},
      {"Dict[str, Foo]", "str"},
      {"Union[None, Foo]", "Foo"},
      {"Optional[List[Foo]]", "List[Foo]"},
      {"Foo | None", "Foo"},
      {"None | Foo", "Foo"},
      {"None | None", ""},
      {"Foo", "Foo"},
      {"List[ Foo ]", "Foo"},
      {"Broken[", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(stripGenericWrapper(in), want) << in;
}

TEST(PySymbolIndex, ResolveTypeNames) {
  // "Empty" and "blank" are bound to empty text, one for the plain lookup and one for the dotted
  // lookup. Both must resolve to nothing.
  const StringMap imports = {{"User", "app/models.User"}, {"models", "app/models"}, {"Empty", ""}, {"blank", ""}};
  struct Case {
    const char* text;
    bool withImports;
    const char* want;
  };
  // Without imports a plain name still falls back to the module, while a dotted one has no binding
  // to start from and gives nothing.
  const Case cases[] = {
      {"User", true, "app/models.User"},
      {"models.User", true, "app/models.User"},
      {" Foo ", true, "pkg/m.Foo"},
      {"Optional[Foo]", true, "pkg/m.Foo"},
      {"Optional[str]", true, ""},
      {"int", true, ""},
      {"T", true, ""},
      // An empty binding still wins over the module's own name.
      {"Empty", true, ""},
      {"blank.Thing", true, ""},
      {"other.Thing", true, ""},
      {"Foo", false, "pkg/m.Foo"},
      {"models.User", false, ""},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveTypeNamePy(c.text, "pkg/m", c.withImports ? &imports : nullptr), c.want) << c.text;
  }
}

TEST(PySymbolIndex, ParameterAndLocalTypes) {
  // The parameters left out each show a different rule: self and cls by name, n by its builtin
  // type, plain for lack of an annotation, and the two starred ones because their first child is
  // not an identifier.
  symIdxTree t(
      "def f(self, repo: Repo, cls: X, n: int = 0, item: Optional[Item] = None, *args: Foo, plain=1, **kw: Bar):\n"
      "    x: Optional[Foo] = None\n"
      "    y = Foo()\n"
      "    z = foo()\n"
      "    k: int = 0\n"
      "    e = Exception()\n"
      "    u = User()\n"
      "    b: Base = Impl()\n"
      "    a.b = Foo()\n"
      "    if cond:\n"
      "        w = Widget()\n"
      "    y = Later()\n"
      "    def nested():\n"
      "        q = Hidden()\n"
      "    class K:\n"
      "        r = Hidden()\n");
  const StringMap imports = {{"User", "app/models.User"}};
  TSNode fn = t.first("function_definition");
  // The result is ordered by name, so item comes before repo although the source has them the
  // other way round.
  EXPECT_THAT(collectParamTypes(pyField(fn, "parameters"), t.src, &imports, "pkg/m"),
              ElementsAre(Pair("item", "pkg/m.Item"), Pair("repo", "pkg/m.Repo")));
  EXPECT_THAT(collectParamTypes(TSNode{}, t.src, &imports, "pkg/m"), IsEmpty());

  StringMap locals;
  collectLocalTypesNode(pyField(fn, "body"), t.src, &imports, "pkg/m", locals);
  // w shows that the walk enters an "if" block, and y keeps its last assignment. q and r are
  // missing because they belong to the nested function and class.
  EXPECT_THAT(locals, ElementsAre(Pair("b", "pkg/m.Base"), Pair("u", "app/models.User"), Pair("w", "pkg/m.Widget"),
                                  Pair("x", "pkg/m.Foo"), Pair("y", "pkg/m.Later")));
}

TEST(PySymbolIndex, NameHelpers) {
  EXPECT_TRUE(hasDecorator({"app.route", "typing.overload"}, "overload"));
  EXPECT_FALSE(hasDecorator({"app.route", "overloads"}, "overload"));
  EXPECT_FALSE(hasDecorator({}, "overload"));

  // The byte strings are a capital and a small accented letter in UTF-8, which shows that the case
  // test works on characters and not bytes. The lone "\xC3" is an incomplete sequence.
  const std::pair<const char*, bool> caps[] = {
      {"Foo", true}, {"\xC3\x89lan", true}, {"_Foo", false}, {"foo", false}, {"", false}, {"\xC3", false},
      {"\xC3\xA9t\xC3\xA9", false},
  };
  for (const auto& [in, want] : caps) EXPECT_EQ(pyCapitalized(in), want) << in;

  symIdxTree t("def go(): pass\n");
  EXPECT_EQ(pyFuncName(t.first("function_definition"), t.src), "go");
  // The root node has no name field, so the result is empty text.
  EXPECT_EQ(pyFuncName(t.root(), t.src), "");
  // The first child of a function definition is the "def" keyword and not a string.
  EXPECT_TRUE(stmtIsDocstring(t.first("function_definition")) == false);
}

TEST(PySymbolIndex, ImportsAreClaimedOnce) {
  symIdxTree t("import os\nimport sys\n");
  pyWalker w;
  TSNode first = t.first("import_statement");
  EXPECT_TRUE(w.claimImport(first));
  EXPECT_FALSE(w.claimImport(first));
  // A second statement starts at another byte, so the earlier claim does not block it.
  EXPECT_TRUE(w.claimImport(ts_node_next_named_sibling(first)));
  EXPECT_TRUE(w.claimImport(TSNode{}));
  // Asked twice on purpose: a null node is never recorded, so the answer stays true.
  EXPECT_TRUE(w.claimImport(TSNode{}));
}

}  // namespace
}  // namespace tarvo::pythonextractor
