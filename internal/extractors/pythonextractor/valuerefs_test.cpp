/*
 * Tests the pyWalker methods that turn names used as values into relations, and the statement
 * handler that reads table names, __all__ lists and Django URL patterns. Each test parses a short
 * snippet with tree-sitter, sets the walker's state by hand instead of walking a file, and calls a
 * method on a chosen node. Some methods return a relation; others write to the open fact or, with
 * no fact open, to fileRefs. Slot 0 of facts is taken by the owning symbol, so facts made by the
 * code under test start at index 1.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <string>
#include <vector>

#include "internal/extractors/pythonextractor/django.h"
#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One parsed snippet and a walker over it, placed inside a function of
// pkg/mod.py whose symbol fact is open.
class VrSnippet {
 public:
  // The syntax tree holds byte offsets and no text, so w.src has to be the very string that was
  // parsed.
  explicit VrSnippet(std::string src, std::string relFile = "pkg/mod.py") : src_(std::move(src)) {
    parser_ = ts_parser_new();
    ts_parser_set_language(parser_, pyLanguage());
    tree_ = ts_parser_parse_string(parser_, nullptr, src_.data(), static_cast<uint32_t>(src_.size()));
    w.src = src_;
    w.relFile = relFile;
    w.modPath = pyModulePath(relFile);
    w.dir = pyDirOf(relFile);
    facts::Fact owner;
    owner.kind = base::Str("symbol");
    owner.name = base::Str(w.modPath + ".f");
    w.facts.push_back(owner);
    // An index into w.facts, not a fact: value relations now land on facts[0].
    w.ownerStack.push_back(0);
    // The names the tests resolve come from here on: imports, the module's own definitions, one
    // bound local that must resolve to nothing, and one local with a known type.
    w.imports = {{"mod", "pkg.mod"}, {"views", "app.views"}, {"handlers", "app.handlers"}};
    index_.moduleDefs[w.modPath] = {"on_start", "on_stop", "worker"};
    w.index = &index_;
    w.localBound = StringSet{"local_var"};
    w.localTypes = StringMap{{"repo", "app/repo.SqlRepo"}};
  }
  // Nodes point into the tree, so a TSNode taken from a snippet must not be used after it is gone.
  ~VrSnippet() {
    ts_tree_delete(tree_);
    ts_parser_delete(parser_);
  }
  // A copy would delete the same tree and parser twice, and its w.index would still point at the
  // other snippet's index_.
  VrSnippet(const VrSnippet&) = delete;
  VrSnippet& operator=(const VrSnippet&) = delete;

  // The first node of the kind in document order.
  TSNode First(std::string_view kind) const {
    std::vector<TSNode> stack{ts_tree_root_node(tree_)};
    while (!stack.empty()) {
      TSNode n = stack.back();
      stack.pop_back();
      if (pyKind(n) == kind) return n;
      // Children go on last first, so the leftmost comes off next and a parent is met before its
      // descendants. That is why First("argument_list") gives the outer call's list.
      for (uint32_t i = ts_node_child_count(n); i > 0; --i) stack.push_back(ts_node_child(n, i - 1));
    }
    // A null node when the snippet has no such kind.
    return TSNode{};
  }
  // The right side of the snippet's first assignment.
  TSNode Rhs() const { return pyField(First("assignment"), "right"); }
  // "kind target" of each relation of the open fact.
  std::vector<std::string> OwnerRels() const { return Describe(w.facts[0].Rels()); }
  static std::vector<std::string> Describe(const RelVec& rels) {
    std::vector<std::string> out;
    for (const auto& r : rels) out.push_back(r.kind.str() + " " + r.target.str());
    return out;
  }

  pyWalker w;
  pySymbolIndex index_;

 private:
  std::string src_;
  TSParser* parser_ = nullptr;
  TSTree* tree_ = nullptr;
};

// Not found becomes "", which is how the case tables below spell "no relation".
std::string vrDescribe(const pyValueRef& r) { return r.found ? r.kind + " " + r.target : ""; }

// A capitalised name is decided before any lookup, so SomeClass gives its bare name though nothing
// defines it. self has neither a local type nor an import, and in mod.sub.handle the object is
// itself an attribute, so both give nothing.
TEST(ValueRefRelationTest, NamesAndAttributes) {
  struct {
    std::string_view expr;
    std::string_view want;
  } cases[] = {
      {"on_start", "calls pkg/mod.on_start"},
      {"SomeClass", "instantiates SomeClass"},
      {"print", ""},  // a builtin
      {"local_var", ""},  // bound in the function
      {"nowhere", ""},
      {"mod.handle", "calls pkg.mod.handle"},
      {"repo.save", "calls app/repo.SqlRepo.save"},  // a local type before an import
      {"self.handle", ""},
      {"mod.sub.handle", ""},
      {"'text'", ""},
  };
  for (const auto& c : cases) {
    VrSnippet s("x = " + std::string(c.expr) + "\n");
    EXPECT_EQ(vrDescribe(s.w.valueRefRelation(s.Rhs())), c.want) << c.expr;
  }
}

// Walks the lookup order: names bound in the function, methods of the innermost class, imports,
// then the module's definitions in the index.
TEST(ValueRefTargetTest, MethodsImportsAndNoIndex) {
  VrSnippet s("x = 1\n");
  s.w.methodSets.push_back({"handle"});
  s.w.classStack = {"Outer", "Inner"};
  s.w.imports["on_stop"] = "other.on_stop";
  EXPECT_EQ(s.w.valueRefTarget("handle"), "pkg/mod.Outer.Inner.handle");
  EXPECT_EQ(s.w.valueRefTarget("on_stop"), "other.on_stop");  // the import wins over the module def
  EXPECT_EQ(s.w.valueRefTarget("on_start"), "pkg/mod.on_start");
  // Without an index the module's own definitions are unknown, so on_start no longer resolves.
  s.w.index = nullptr;
  EXPECT_EQ(s.w.valueRefTarget("on_start"), "");
  // A local binding hides even a method that resolved a moment ago.
  s.w.localBound->insert("handle");
  EXPECT_EQ(s.w.valueRefTarget("handle"), "");
}

// Dictionary keys are not taken, so on_start as a key of y adds nothing. on_stop is expected
// twice, once from the list and once from the tuple: repeats are not merged here.
TEST(CollectionValueRefsTest, ElementsAndDictionaryValues) {
  VrSnippet s("x = [on_start, on_stop, 'a', print]\ny = {'k': worker, on_start: 1}\nz = (on_stop,)\n");
  s.w.emitCollectionValueRefs(s.Rhs());
  s.w.emitCollectionValueRefs(s.First("dictionary"));
  s.w.emitCollectionValueRefs(s.First("tuple"));
  s.w.emitCollectionValueRefs(s.First("call"));  // no collection: nothing
  EXPECT_THAT(s.OwnerRels(), ElementsAre("calls pkg/mod.on_start", "calls pkg/mod.on_stop", "calls pkg/mod.worker",
                                         "calls pkg/mod.on_stop"));

  VrSnippet noIndex("x = [on_start, on_stop]\n");
  noIndex.w.index = nullptr;
  noIndex.w.emitCollectionValueRefs(noIndex.Rhs());
  EXPECT_THAT(noIndex.OwnerRels(), IsEmpty());
}

TEST(ArgRefRelationsTest, IdentifiersAttributesAndKeywordValues) {
  // A positional argument counts only when it is a plain name or an attribute. The on_start inside
  // g(...) and the one in the lambda are therefore not reported, nor is *rest. A keyword argument
  // is judged by its value: target=on_stop counts, key='x' does not.
  VrSnippet s("f(worker, views.index, 1, *rest, g(on_start), lambda: on_start, target=on_stop, key='x')\n");
  EXPECT_THAT(VrSnippet::Describe(s.w.argRefRelations(s.First("argument_list"))),
              ElementsAre("calls pkg/mod.worker", "calls app.views.index", "calls pkg/mod.on_stop"));
}

// Without a colon a string needs at least three dotted segments: 'pkg.tasks.cleanup' has three and
// passes, 'pkg.tasks' has two and does not. With a colon that rule gives way to
// configuredPythonSymbol, so the short 'app:main' passes.
TEST(StringRefRelationTest, DottedAndColonForms) {
  struct {
    std::string_view lit;
    std::string_view want;
  } cases[] = {
      {"'pkg.tasks.cleanup'", "calls pkg.tasks.cleanup"},
      {"'pkg.tasks:cleanup'", "calls pkg.tasks:cleanup"},
      {"'app:main'", "calls app:main"},
      {"'pkg.tasks'", ""},
      {"'hello world'", ""},
      {"'a:b:c'", ""},
      {"'a.b.c d'", ""},
      {"f'{a}.b.c'", ""},
      {"f'pkg.a.b'", "calls pkg.a.b"},  // no placeholder
      {"''", ""},
  };
  for (const auto& c : cases) {
    VrSnippet s("x = " + std::string(c.lit) + "\n");
    EXPECT_EQ(vrDescribe(s.w.stringRefRelation(s.Rhs())), c.want) << c.lit;
  }
}

// The first argument must be a plain name with a known type or import, the second a string of
// exactly one identifier; a default value after them changes nothing. A computed name such as
// 'on_' + kind can't be known from the source and gives no relation.
TEST(GetattrRefRelationTest, PlainNameOnAKnownObject) {
  struct {
    std::string_view call;
    std::string_view want;
  } cases[] = {
      {"getattr(handlers, 'on_start')", "names app.handlers.on_start"},
      {"getattr(handlers, 'on_start', None)", "names app.handlers.on_start"},
      {"getattr(repo, 'save')", "names app/repo.SqlRepo.save"},
      {"getattr(handlers, 'on_' + kind)", ""},
      {"getattr(handlers, 'a.b')", ""},
      {"getattr(handlers, f'{x}')", ""},
      {"getattr(unknown, 'x')", ""},
      {"getattr(handlers)", ""},
      {"getattr(self.h, 'x')", ""},
      {"hasattr(handlers, 'x')", ""},
  };
  for (const auto& c : cases) {
    VrSnippet s("x = " + std::string(c.call) + "\n");
    EXPECT_EQ(vrDescribe(s.w.getattrRefRelation(s.Rhs())), c.want) << c.call;
  }
  // A getattr of the file's own shadows the builtin, as does a local or an
  // import of that name.
  const auto shadowed = [](auto&& shadow) {
    VrSnippet s("x = getattr(handlers, 'on_start')\n");
    // Runs after the constructor has filled the walker and before the lookup, so each case changes
    // just one source of names.
    shadow(s.w);
    return vrDescribe(s.w.getattrRefRelation(s.Rhs()));
  };
  EXPECT_EQ(shadowed([](pyWalker& w) { w.index->moduleDefs[w.modPath].insert("getattr"); }), "");
  EXPECT_EQ(shadowed([](pyWalker& w) { w.localBound->insert("getattr"); }), "");
  EXPECT_EQ(shadowed([](pyWalker& w) { w.imports["getattr"] = "lib.getattr"; }), "");
  // An import entry with an empty target does not count as shadowing, so the builtin still
  // applies.
  EXPECT_EQ(shadowed([](pyWalker& w) { w.imports["getattr"] = ""; }), "names app.handlers.on_start");
}

// These relations are of kind "names", not "calls". default_handler resolves to nothing and is
// dropped.
TEST(FallbackRefsTest, BooleanValuesGiveNames) {
  VrSnippet s("x = on_start or default_handler\n");
  s.w.emitFallbackRefs(s.Rhs());
  EXPECT_THAT(s.OwnerRels(), ElementsAre("names pkg/mod.on_start"));

  // Outside any fact, relations go to the file's reference list.
  VrSnippet top("x = on_stop and worker\n");
  top.w.ownerStack.clear();
  top.w.emitFallbackRefs(top.Rhs());
  EXPECT_THAT(top.OwnerRels(), IsEmpty());
  EXPECT_THAT(VrSnippet::Describe(top.w.fileRefs), ElementsAre("names pkg/mod.on_stop", "names pkg/mod.worker"));
}

TEST(CollectRefValueIdentsTest, ListsAndBooleanChains) {
  // Only expression lists and boolean operators are descended into, so the names inside d.e, f(g)
  // and not h stay out.
  VrSnippet s("return a, b or c, d.e, f(g), not h\n");
  std::vector<std::string> names;
  for (TSNode n : collectRefValueIdents(s.First("expression_list"))) names.emplace_back(s.w.text(n));
  EXPECT_THAT(names, ElementsAre("a", "b", "c"));
  EXPECT_THAT(collectRefValueIdents(TSNode{}), IsEmpty());

  // The chain nests to the left, one boolean_operator per "or", 19999 deep. It would strain a
  // recursive walk; collectRefValueIdents keeps its own stack instead.
  std::string chain = "x = t0";
  for (int i = 1; i < 20000; ++i) chain += " or t" + std::to_string(i);
  VrSnippet deep(chain + "\n");
  EXPECT_EQ(collectRefValueIdents(deep.Rhs()).size(), 20000u);
}

TEST(HandleExprStatementTest, TableNames) {
  VrSnippet inClass("    __tablename__ = 'users'\n", "pkg/models.py");
  inClass.w.classStack = {"User"};
  inClass.w.handleExprStatement(inClass.First("expression_statement"));
  // The owner symbol plus the new storage fact.
  ASSERT_EQ(inClass.w.facts.size(), 2u);
  const facts::Fact& t = inClass.w.facts[1];
  EXPECT_EQ(t.kind, "storage");
  EXPECT_EQ(t.name, "users");
  EXPECT_EQ(t.file, "pkg/models.py");
  EXPECT_EQ(t.line, 1);
  EXPECT_EQ(t.PropString("storage_kind"), "table");
  EXPECT_EQ(t.PropString("framework"), "sqlalchemy");
  EXPECT_EQ(t.PropString("class"), "pkg/models.User");
  // The target is the directory of the file, pkg, not its module.
  EXPECT_THAT(VrSnippet::Describe(t.Rels()), ElementsAre("declares pkg"));

  VrSnippet top("x = 1\n__tablename__ = \"orders\"\n", "pkg/models.py");
  top.w.isDjango = true;
  top.w.handleExprStatement(top.First("expression_statement"));  // x = 1: nothing
  // First would return x = 1 again, so the second statement is reached as its sibling.
  TSNode second = ts_node_next_named_sibling(top.First("expression_statement"));
  top.w.handleExprStatement(second);
  ASSERT_EQ(top.w.facts.size(), 2u);
  EXPECT_EQ(top.w.facts[1].name, "orders");
  EXPECT_EQ(top.w.facts[1].line, 2);
  // With no class open the fact gets neither a class property nor a declares relation.
  EXPECT_EQ(top.w.facts[1].Prop("class"), nullptr);
  EXPECT_THAT(top.w.facts[1].Rels(), IsEmpty());
}

// The names a module lists in __all__ are its interface, named from the
// file; a class body's __all__ is no module's.
TEST(HandleExprStatementTest, AllListsTheModulesPublicNames) {
  VrSnippet top("__all__ = ('padlist', \"chunks\")\n__all__ += ['later']\n__all__.extend(['more'])\nother = ['no']\n",
                "utils/functional.py");
  TSNode stmt = top.First("expression_statement");
  // Four statements: the three forms of __all__ in turn, then other = ['no'], which must add
  // nothing.
  for (int i = 0; i < 4; ++i, stmt = ts_node_next_named_sibling(stmt)) top.w.handleExprStatement(stmt);
  EXPECT_THAT(VrSnippet::Describe(top.w.fileRefs),
              ElementsAre("names utils/functional.padlist", "names utils/functional.chunks",
                          "names utils/functional.later", "names utils/functional.more"));
  VrSnippet inClass("    __all__ = ['x']\n", "pkg/m.py");
  // A non-empty class stack is what tells the handler it is in a class body.
  inClass.w.classStack = {"A"};
  inClass.w.handleExprStatement(inClass.First("expression_statement"));
  EXPECT_THAT(inClass.w.fileRefs, IsEmpty());
}

TEST(HandleExprStatementTest, DjangoUrlPatterns) {
  const std::string urls =
      "\nurlpatterns = [\n    path('a/', views.a),\n    re_path(r'^b/$', views.b),\n"
      "    path('users/', views.UserList.as_view()), path('api/', include(('app.api.urls', 'api'))),\n"
      "    path('old/', include(legacy.urls)),\n    path('', views.home),\n"
      "    re_path(r'^m/(?P<a>\\w+)/'\n            r'(?P<b>\\w+)/$', views.m),\n"
      "    re_path(r'^lists/(?P<id>[^/]+)/', include(list_patterns)),\n"
      "    path('profile/', include([\n        path('me/', views.me, {'x': ']'}),\n"
      "        path('deep/', include([re_path(r'^a[]]$', views.a)])),\n    ])),\n    path('z/', views.z),\n]\n";
  const auto routes = [&](std::string_view file, bool django, const std::string& src) {
    VrSnippet s(src, std::string(file));
    s.w.isDjango = django;
    s.w.djangoURLModule = django && isDjangoURLModule(file, src);
    s.w.handleExprStatement(s.First("expression_statement"));
    std::vector<std::string> out;
    // Starts at 1 to skip the owner symbol.
    for (size_t i = 1; i < s.w.facts.size(); ++i) {
      const facts::Fact& f = s.w.facts[i];
      EXPECT_EQ(f.kind, "route");
      EXPECT_EQ(f.PropString("role"), "server");
      EXPECT_EQ(f.PropString("framework"), "django");
      // A URL pattern names no HTTP method, so the property must be absent, not empty.
      EXPECT_EQ(f.Prop("method"), nullptr);
      EXPECT_THAT(f.Rels(), IsEmpty());
      out.push_back(std::to_string(f.line) + " " + f.name.str() + " | " + f.PropString("path").str() + " | " +
                    f.PropString("handler").str());
    }
    return out;
  };
  // Each pattern at its own line; two on one line share it. An include is
  // no route of its own, and "" is the root of wherever the list is served.
  const std::vector<std::string> want = {"3 * a/ | a/ | views.a", "4 * ^b/$ | ^b/$ | views.b",
                                         "5 * users/ | users/ | views.UserList.as_view", "7 * / |  | views.home",
                                         "8 * ^m/(?P<a>\\w+)/(?P<b>\\w+)/$ | ^m/(?P<a>\\w+)/(?P<b>\\w+)/$ | views.m",
                                         "12 * profile/me/ | profile/me/ | views.me",
                                         "13 * profile/deep/a[]]$ | profile/deep/a[]]$ | views.a",
                                         "15 * z/ | z/ | views.z"};
  EXPECT_THAT(routes("app/urls.py", true, urls), ElementsAreArray(want));
  // Whatever its file is called, a module of urlpatterns is a URL module.
  EXPECT_THAT(routes("app/urls/private.py", true, urls), ElementsAreArray(want));
  EXPECT_THAT(routes("app/routes.py", true, urls), ElementsAreArray(want));
  VrSnippet s(urls, "app/urls.py");
  s.w.isDjango = true;
  s.w.djangoURLModule = true;
  s.w.handleExprStatement(s.First("expression_statement"));
  // include(legacy.urls) names neither a module nor a list.
  ASSERT_EQ(s.w.djangoIncludes.size(), 2u);
  // From the tuple form include(('app.api.urls', 'api')): the module is its first element, and the
  // app's name is not kept.
  EXPECT_EQ(s.w.djangoIncludes[0].prefix, "api/");
  EXPECT_EQ(s.w.djangoIncludes[0].module, "app.api.urls");
  EXPECT_EQ(s.w.djangoIncludes[0].from, "urlpatterns");
  // An include of a bare name fills list and leaves module empty. The include([...]) forms leave
  // no entry, since their patterns are read in place.
  EXPECT_EQ(s.w.djangoIncludes[1].list, "list_patterns");
  EXPECT_EQ(s.w.djangoIncludes[1].module, "");
  // One entry per route, eight as in want; patterns inside an included list belong to the group of
  // the statement's variable too.
  ASSERT_EQ(s.w.djangoPatterns.size(), 8u);
  EXPECT_EQ(s.w.djangoPatterns[0].group, "urlpatterns");
  // The view each pattern names, as the file's imports name it.
  EXPECT_EQ(s.w.facts[3].PropString("view_ref"), "app.views.UserList");
  // A path() call alone does not make a URL module: this file has no urlpatterns.
  EXPECT_THAT(routes("app/paths.py", true, "x = [path('a/', views.a)]\n"), IsEmpty());
  EXPECT_THAT(routes("app/urls.py", false, urls), IsEmpty());
}

TEST(HandleExprStatementTest, DjangoListsAddedToAListAreServedWhereItIs) {
  // The right side is cut at each "+" outside brackets and strings into api_patterns, the literal
  // list and extra. Only the bare names become includes; the literal list gives a route instead.
  const std::string src = "urlpatterns += api_patterns + [path('x/', v)] + extra\n";
  VrSnippet s(src, "app/urls.py");
  s.w.isDjango = true;
  s.w.djangoURLModule = true;
  s.w.handleExprStatement(s.First("expression_statement"));
  std::vector<std::string> added;
  // The prefix is empty because an added list is served at the same place as the list it joins.
  for (const pyDjangoInclude& i : s.w.djangoIncludes) added.push_back(i.from + " <- " + i.list + " at '" + i.prefix + "'");
  EXPECT_THAT(added, ElementsAre("urlpatterns <- api_patterns at ''", "urlpatterns <- extra at ''"));
}

}  // namespace
}  // namespace tarvo::pythonextractor
