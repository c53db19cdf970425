// Return annotations, self-attribute types, module-level globals and local
// types inferred from calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {
namespace {

using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// One parsed source held for the length of a test.
struct retTypesTree {
  // Tree nodes hold byte offsets and no text, so names are read back from this string and it has
  // to live as long as the tree.
  std::string src;
  TSParser* parser = nullptr;
  TSTree* tree = nullptr;
  explicit retTypesTree(std::string s) : src(std::move(s)) {
    parser = ts_parser_new();
    ts_parser_set_language(parser, pyLanguage());
    tree = ts_parser_parse_string(parser, nullptr, src.data(), static_cast<uint32_t>(src.size()));
  }
  ~retTypesTree() {
    ts_tree_delete(tree);
    ts_parser_delete(parser);
  }
  TSNode root() const { return ts_tree_root_node(tree); }
  // The n-th node of the kind in document order.
  TSNode nth(std::string_view kind, int n = 0) const {
    std::vector<TSNode> stack{root()};
    while (!stack.empty()) {
      TSNode node = stack.back();
      stack.pop_back();
      // The short circuit lowers n on a matching kind only, so n counts matches and not visited
      // nodes.
      if (pyKind(node) == kind && n-- == 0) return node;
      // Children go on the stack last to first, so a parent is met before its children and
      // siblings in source order. The indexes used in the tests below depend on this.
      for (uint32_t i = ts_node_child_count(node); i > 0; --i) stack.push_back(ts_node_child(node, i - 1));
    }
    return TSNode{};
  }
};

// Covers the three outcomes of pyValueType: a wrapper peeled to one name, a union or container
// refused, and malformed or empty text refused. The doubly nested Optional shows that peeling
// repeats, and Manager[User] that a generic class keeps its head.
TEST(PyValueType, Annotations) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"Optional['User']", "User"},   {"User | None", "User"},      {"None | User", "User"},
      {"User | Admin", ""},           {"list[User]", ""},           {"dict[str, User]", ""},
      {"Union[A, None]", ""},         {"'Repo'", "Repo"},           {" \"models.User\" ", "models.User"},
      {"typing.Any", "typing.Any"},   {"Any", ""},                  {"str", ""},
      {"Manager[User]", "Manager"},   {"typing.Optional[Foo]", "Foo"}, {"Optional[Optional[X | None]]", "X"},
      {"Manager[User", ""},           {"", ""},                     {"''", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pyValueType(c.in), c.want) << c.in;
}

// The source mixes plain, decorated and redefined functions with methods, so one tree serves both
// collectors.
TEST(PyReturnTypes, ModuleFunctionsAndMethods) {
  retTypesTree t(
      "from app.models import User\n"
      "def get() -> Optional['User']: pass\n"
      "@cache\n"
      "def make() -> Widget: pass\n"
      "def many() -> list[User]: pass\n"
      "def make() -> 'Gadget': pass\n"
      "class C:\n"
      "    def build(self) -> Widget: pass\n"
      "    @staticmethod\n"
      "    def user() -> User | None: pass\n"
      "    def plain(self): pass\n");
  // many is missing because a list names no single class, and make carries the later of its two
  // annotations. The methods of C are absent since only top-level statements are read.
  EXPECT_THAT(collectFuncReturnAnnotations(t.root(), t.src),
              UnorderedElementsAre(Pair("get", "User"), Pair("make", "Gadget")));
  StringMap imports{{"User", "app/models.User"}};
  // User goes through the import map, while Widget has no import and is taken as a class of app/m.
  // The staticmethod counts like the rest, and plain has no annotation to record.
  EXPECT_THAT(collectMethodReturnTypes(pyField(t.nth("class_definition"), "body"), t.src, imports, "app/m"),
              UnorderedElementsAre(Pair("build", "app/m.Widget"), Pair("user", "app/models.User")));
}

// Each attribute stands for one source of a type or one reason to refuse it: cache is given two
// classes, error a builtin, raw an unannotated parameter and other just None. The assignment in
// the nested function must not leak into the class.
TEST(PySelfAttrTypes, FromMethodsPropertiesAndClassAnnotations) {
  retTypesTree t(
      "class Svc:\n"
      "    limit: Limiter\n"
      "    def __init__(self, repo: UserRepo, raw):\n"
      "        self.repo = repo\n"
      "        self.raw = raw\n"
      "        self.cache = Cache()\n"
      "        self.error = ValueError()\n"
      "        self.conn: Conn = None\n"
      "        self.other = None\n"
      "        def inner(self):\n"
      "            self.inner = Inner()\n"
      "        f = lambda: setattr(self, 'x', 1)\n"
      "    def reset(self):\n"
      "        self.cache = OtherCache()\n"
      "        self.conn = None\n"
      "        if True:\n"
      "            self.client = Client()\n"
      "    @property\n"
      "    def store(self) -> Store: pass\n"
      "    @functools.cached_property\n"
      "    def pool(self) -> Pool: pass\n"
      "    @cache\n"
      "    def plain(self) -> Plain:\n"
      "        self.late = Late()\n");
  StringMap attrs = collectSelfAttrTypes(pyField(t.nth("class_definition"), "body"), t.src, {}, "m");
  // conn keeps its annotated type although None is assigned twice, and client is found inside an
  // if. plain is no property, so its return type is not recorded, but its body is still read and
  // gives late.
  EXPECT_THAT(attrs, UnorderedElementsAre(Pair("limit", "m.Limiter"), Pair("repo", "m.UserRepo"),
                                          Pair("conn", "m.Conn"), Pair("client", "m.Client"),
                                          Pair("store", "m.Store"), Pair("pool", "m.Pool"), Pair("late", "m.Late")));
}

// A method body is read only when its text may assign an attribute of
// self; every spelling the grammar takes for one is still read, and bodies
// that only read self give nothing.
TEST(PySelfAttrTypes, EverySpellingOfAnAssignmentIsRead) {
  struct Case {
    const char* body;
    const char* type;  // "" when no attribute type is recorded
  };
  const Case cases[] = {
      {"self.a = Repo()", "m.Repo"},
      {"self . a = Repo()", "m.Repo"},
      {"self.\\\n        a = Repo()", "m.Repo"},
      {"self.a \\\n        = Repo()", "m.Repo"},
      {"self.a: Repo = make()", "m.Repo"},
      {"if self.a == 1: self.a = Repo()", "m.Repo"},
      {"return self.a", ""},
      {"self.a += Repo()", ""},
      {"self.a[0] = Repo()", ""},
      {"myself.a = Repo()", ""},
  };
  for (const Case& c : cases) {
    // The statement sits eight columns deep in a method, which is why the continuation lines in
    // the cases are indented.
    retTypesTree t("class Svc:\n    def m(self):\n        " + std::string(c.body) + "\n");
    StringMap attrs = collectSelfAttrTypes(pyField(t.nth("class_definition"), "body"), t.src, {}, "m");
    // An empty type means that no entry at all may exist; an entry with an empty value would fail
    // here.
    if (*c.type == '\0') {
      EXPECT_TRUE(attrs.empty()) << c.body;
    } else {
      EXPECT_THAT(attrs, UnorderedElementsAre(Pair("a", c.type))) << c.body;
    }
  }
}

TEST(PySelfAttrTypes, PropertyDecoratorsAndSelfNames) {
  // One matching decorator in the list is enough, whatever its position, module prefix,
  // surrounding blanks or call arguments. The negative case holds names that merely contain or
  // resemble property.
  EXPECT_TRUE(isPropertyDecorated({"@cache", "@property"}));
  EXPECT_TRUE(isPropertyDecorated({" @functools.cached_property "}));
  EXPECT_TRUE(isPropertyDecorated({"@x.property(doc='a')"}));
  EXPECT_FALSE(isPropertyDecorated({"@prop.setter", "@properties"}));

  retTypesTree t("self.a\ncls.b\nself.c.d\n");
  EXPECT_EQ(selfAttrName(t.nth("attribute", 0), t.src), "a");
  EXPECT_EQ(selfAttrName(t.nth("attribute", 1), t.src), "");
  // Index 2 is the outer node self.c.d, because a parent is visited before its children; the inner
  // self.c would be index 3.
  EXPECT_EQ(selfAttrName(t.nth("attribute", 2), t.src), "");  // self.c.d: the object is self.c
}

// client is assigned twice with the same class and stays, while other loses its type to None. The
// assignments under if and inside f are not direct statements of the module and are not read.
TEST(PyGlobalTypes, OnlyUnambiguousModuleLevelAssignments) {
  retTypesTree t(
      "from httpx import Client\n"
      "client = Client()\n"
      "client = Client()\n"
      "other = Client()\n"
      "other = None\n"
      "made = make_client()\n"
      "err = ValueError()\n"
      "typed: Optional[Session] = None\n"
      "n: int = 0\n"
      "if True:\n"
      "    inside = Client()\n"
      "def f():\n"
      "    local = Client()\n");
  StringMap imports{{"Client", "httpx.Client"}};
  EXPECT_THAT(collectGlobalTypes(t.root(), t.src, "pkg/net", imports),
              UnorderedElementsAre(Pair("pkg/net.client", "httpx.Client"), Pair("pkg/net.typed", "pkg/net.Session")));
  // For a package file each key appears twice, with and without __init__, but the value does not
  // change: Session is still the class pkg/__init__.Session under both keys.
  EXPECT_THAT(collectGlobalTypes(t.root(), t.src, "pkg/__init__", imports),
              UnorderedElementsAre(Pair("pkg/__init__.client", "httpx.Client"), Pair("pkg.client", "httpx.Client"),
                                   Pair("pkg/__init__.typed", "pkg/__init__.Session"),
                                   Pair("pkg.typed", "pkg/__init__.Session")));
}

// The walker as the function walk leaves it before the body walk: the file's
// return annotations, the class's maps, the function's locals.
TEST(PyLocalTypes, FromCallResultsAndSelfAttributes) {
  retTypesTree t(
      "def make_widget() -> Widget: pass\n"
      "class C:\n"
      "    def m(self, make_widget2):\n"
      "        a = self.build()\n"
      "        b = make_widget()\n"
      "        c = (await self.repo)\n"
      "        with open_db() as db, self.build() as w:\n"
      "            pass\n"
      "        if (n := make_widget()):\n"
      "            pass\n"
      "        d = make_widget()\n"
      "        d = self.build()\n"
      "        for e in items:\n"
      "            pass\n"
      "        e = make_widget()\n"
      "        g = make_widget()\n"
      "        g += 1\n"
      "        kept = self.build()\n"
      "        x, y = make_widget(), make_widget()\n"
      "        shadow = make_local()\n"
      "        def inner():\n"
      "            z = make_widget()\n");
  pyWalker w;
  w.src = t.src;
  w.modPath = "app/m";
  w.funcReturns = collectFuncReturnAnnotations(t.root(), t.src);
  // make_local has a known return type but is also listed in localBound below, so shadow staying
  // untyped proves that a local binding hides the module function.
  w.funcReturns["make_local"] = "Local";
  w.classStack.push_back("C");
  w.selfAttrTypes.push_back({{"repo", "app/repo.Repo"}});
  w.methodReturnTypes.push_back({{"build", "app/m.Builder"}});
  // Placed before the inference runs. The body assigns self.build() to kept, and the result must
  // still be Annotated and not Builder.
  w.localTypes = StringMap{{"kept", "app/m.Annotated"}};
  w.localBound = StringSet{"make_local", "shadow"};
  // Index 0 is make_widget at the top of the source, so index 1 is the method m.
  TSNode method = t.nth("function_definition", 1);
  w.inferLocalTypes(pyField(method, "body"));
  // Absent names each lost their type for a reason: db comes from an unknown function, d has two
  // classes, e is also a loop variable, g is augmented, x and y are unpacked, and z belongs to the
  // nested function.
  EXPECT_THAT(*w.localTypes, UnorderedElementsAre(Pair("a", "app/m.Builder"), Pair("b", "app/m.Widget"),
                                                  Pair("c", "app/repo.Repo"), Pair("w", "app/m.Builder"),
                                                  Pair("n", "app/m.Widget"), Pair("kept", "app/m.Annotated")));
}

// With no class entered, the per-class stacks are empty, and both lookups must return an empty
// type without touching a last element.
TEST(PyLocalTypes, OutsideAClassNoSelfTypes) {
  retTypesTree t("self.repo\nself.build()\n");
  pyWalker w;
  w.src = t.src;
  EXPECT_EQ(w.selfAttrType(t.nth("attribute")), "");
  EXPECT_EQ(w.callResultType(t.nth("call")), "");
}

}  // namespace
}  // namespace tarvo::pythonextractor
