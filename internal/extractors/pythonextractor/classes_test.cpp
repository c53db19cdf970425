/*
 * Drives the Python walker's class, function and decorator handlers over small inline sources and
 * checks the facts they append. Most tests build a clsTestFile, which parses the source and fills
 * in a walker, then call walkTop or a single handler and look facts up by kind and name. The
 * handlers report through the walker's own fields, so the tests read w.facts and w.fileRefs and
 * check that the per-function state is reset. Several expectations are exact lists, so the order
 * in which facts are emitted matters too. The last two tests bypass the walker and run tables
 * through applyDecoratorProps and routeMethods.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/pythonextractor/walker.h"
#include "internal/facts/testing.h"

namespace tarvo::pythonextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A walker over one parsed file, for driving the definition handlers
// directly.
struct clsTestFile {
  // Tree nodes hold only byte offsets into this text, so it must stay unchanged for as long as the
  // tree is read.
  std::string src;
  TSParser* parser = nullptr;
  TSTree* tree = nullptr;
  // The walker keeps this member's address. Being declared before w, it is destroyed after it. The
  // tests put nothing in it.
  StringSet modules;
  pyWalker w;
  // The relative path decides every name the tests expect: "app/models.py" gives the module path
  // "app/models" and the directory "app". The argument s has been moved from once the body runs,
  // so everything below reads the member src.
  clsTestFile(std::string s, std::string_view rel, bool django = false) : src(std::move(s)) {
    parser = ts_parser_new();
    ts_parser_set_language(parser, pyLanguage());
    // The null old tree asks for a full parse, and the length is passed because the parser takes a
    // byte count, not a terminated string.
    tree = ts_parser_parse_string(parser, nullptr, src.data(), static_cast<uint32_t>(src.size()));
    w.src = src;
    w.relFile = std::string(rel);
    w.modPath = pyModulePath(rel);
    w.dir = pyDirOf(rel);
    w.isDjango = django;
    w.modules = &modules;
  }
  ~clsTestFile() {
    ts_tree_delete(tree);
    ts_parser_delete(parser);
  }
  // Hands every top-level definition to its handler.
  void walkTop() {
    TSNode root = ts_tree_root_node(tree);
    // Only direct children of the root are looked at. Anonymous nodes are counted as well, but
    // their kinds match none of the three tests below.
    for (uint32_t i = 0; i < ts_node_child_count(root); ++i) {
      TSNode c = ts_node_child(root, i);
      std::string_view k = pyKind(c);
      // A plain definition has no decorator names to pass on, hence the empty list. A decorated
      // one sits inside a single decorated_definition node, so the definition it wraps is not met
      // here a second time.
      if (k == "class_definition") w.handleClass(c, {});
      if (k == "function_definition") w.handleFunction(c, {});
      if (k == "decorated_definition") w.handleDecoratedDefinition(c);
    }
  }
  const facts::Fact* find(std::string_view kind, std::string_view name) const {
    return facts::testing::FindFact(w.facts, kind, name);
  }
  // Keeps emission order and duplicates: a route with two methods is two facts, so its name is
  // listed twice.
  std::vector<std::string> names(std::string_view kind) const {
    std::vector<std::string> out;
    for (const facts::Fact& f : w.facts) {
      if (f.kind == kind) out.emplace_back(f.name);
    }
    return out;
  }
};

// One source is walked with the Django flag on and then off, so any difference in the facts comes
// from the flag alone.
TEST(PyClasses, DjangoRecognitionFollowsTheFlag) {
  const std::string src =
      "class Order(models.Model):\n    pass\n"
      "class OrderItem(TimeStampedModel, SomeMixin):\n    pass\n"
      "class Foo(SomeMixin, APIView):\n    pass\n"
      "class UserSer(serializers.ModelSerializer):\n    pass\n"
      "class HTTPServer(Model, APIView):\n    pass\n";
  clsTestFile django(src, "app/models.py", true);
  django.walkTop();
  // A table name is the directory and the lower-cased class name: OrderItem in app/models.py gives
  // app_orderitem. TimeStampedModel counts as a model base, while ModelSerializer does not, so
  // UserSer adds no table.
  EXPECT_THAT(django.names("storage"), ElementsAre("app_order", "app_orderitem", "app_httpserver"));
  // The storage fact comes just before its class.
  ASSERT_GE(django.w.facts.size(), 2u);
  EXPECT_EQ(django.w.facts[0].kind, "storage");
  EXPECT_EQ(django.w.facts[0].PropString("class"), "app/models.Order");
  EXPECT_EQ(django.w.facts[0].PropString("storage_kind"), "table");
  EXPECT_EQ(django.w.facts[1].name, "app/models.Order");
  EXPECT_EQ(django.find("symbol", "app/models.Order")->PropString("framework"), "django");
  EXPECT_EQ(django.find("symbol", "app/models.Foo")->PropString("django_component"), "view");
  EXPECT_EQ(django.find("symbol", "app/models.UserSer")->PropString("django_component"), "serializer");
  // The first matching base wins: a model, not also a view.
  EXPECT_EQ(django.find("symbol", "app/models.HTTPServer")->PropString("django_component"), "");

  clsTestFile plain(src, "app/models.py", false);
  plain.walkTop();
  EXPECT_THAT(plain.names("storage"), IsEmpty());
  // Prop returning null shows that the key is absent, which a comparison with an empty string
  // would not tell apart from an empty value.
  EXPECT_EQ(plain.find("symbol", "app/models.Order")->Prop("framework"), nullptr);
  EXPECT_EQ(plain.find("symbol", "app/models.Foo")->Prop("django_component"), nullptr);
}

// A class is abstract through any one of several signs: an ABC or Protocol base, an ABCMeta
// metaclass, an abstractmethod, or a method that raises NotImplementedError. The source has one
// class for each.
TEST(PyClasses, ClassFlagsAndBases) {
  clsTestFile f(
      "class Shape(ABC): pass\n"
      "class P(Protocol): pass\n"
      "class M(metaclass=abc.ABCMeta): pass\n"
      "class Abs:\n    @abstractmethod\n    def f(self): pass\n"
      "class NI:\n    def f(self):\n        raise NotImplementedError\n"
      "class Color(str, Enum): pass\n"
      "class User(BaseModel): pass\n"
      "class UserBaseModel(SomethingBaseModel): pass\n"
      "class Box(Generic[T], pkg.Base): pass\n"
      "class _Hidden: pass\n",
      "pkg/shapes.py");
  f.walkTop();
  struct Case {
    const char* name;
    // Expected flags in the order the rows give them: Color is {false, true, false}, an enum only,
    // although Enum is its second base.
    bool abstract, isEnum, dataClass;
  };
  // UserBaseModel is a data class through SomethingBaseModel, so the base need not be named
  // exactly BaseModel. Box has bases too, but none that sets a flag.
  const Case cases[] = {
      {"Shape", true, false, false}, {"P", true, false, false},     {"M", true, false, false},
      {"Abs", true, false, false},   {"NI", true, false, false},    {"Color", false, true, false},
      {"User", false, false, true},  {"UserBaseModel", false, false, true}, {"Box", false, false, false},
  };
  for (const Case& c : cases) {
    const facts::Fact* s = f.find("symbol", std::string("pkg/shapes.") + c.name);
    // A missing symbol ends the test here, before the pointer is dereferenced below.
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->PropBool("abstract"), c.abstract) << c.name;
    EXPECT_EQ(s->PropBool("enum"), c.isEnum) << c.name;
    EXPECT_EQ(s->PropBool("data_class"), c.dataClass) << c.name;
    // The flags are absent, never false.
    if (!c.abstract) EXPECT_EQ(s->Prop("abstract"), nullptr) << c.name;
    EXPECT_EQ(s->PropString("symbol_kind"), "class");
    EXPECT_TRUE(s->PropBool("exported"));
  }
  // The leading underscore alone makes the class unexported.
  EXPECT_FALSE(f.find("symbol", "pkg/shapes._Hidden")->PropBool("exported"));
  // The declares relation names the directory and comes first, then the bases in source order.
  // Generic[T] loses its subscript, while pkg.Base keeps its qualifier.
  EXPECT_THAT(f.find("symbol", "pkg/shapes.Box")->Rels(),
              ElementsAre(facts::Relation{"declares", "pkg"}, facts::Relation{"implements", "Generic"},
                          facts::Relation{"implements", "pkg.Base"}));
  // A metaclass is a keyword argument and not a base, so it sets the abstract flag without an
  // implements relation.
  EXPECT_THAT(f.find("symbol", "pkg/shapes.M")->Rels(), ElementsAre(facts::Relation{"declares", "pkg"}));
}

TEST(PyClasses, FunctionProps) {
  clsTestFile f(
      "async def f() -> \"Item\":\n    return 1\n"
      "def _g(x):\n    pass\n"
      "def h() -> Optional[int]: pass\n",
      "app/svc.py");
  f.walkTop();
  const facts::Fact* af = f.find("symbol", "app/svc.f");
  ASSERT_NE(af, nullptr);
  // Fact lines count from 1, whereas tree-sitter rows count from 0.
  EXPECT_EQ(af->line, 1);
  EXPECT_EQ(af->PropString("symbol_kind"), "function");
  EXPECT_EQ(af->PropString("language"), "python");
  EXPECT_TRUE(af->PropBool("async"));
  // The annotation is kept as written, so a quoted forward reference keeps its quotes.
  EXPECT_EQ(af->PropString("return_type"), "\"Item\"");
  EXPECT_EQ(af->Prop("receiver"), nullptr);
  // No decision point and no loop: cyclomatic 1 and no loop props.
  ASSERT_NE(af->Prop("cyclomatic"), nullptr);
  // as_int gives a null pointer for a value of another type, so this check guards the dereference
  // that follows.
  ASSERT_NE(af->Prop("cyclomatic")->as_int(), nullptr);
  EXPECT_EQ(*af->Prop("cyclomatic")->as_int(), 1);
  EXPECT_EQ(af->Prop("loop_depth"), nullptr);
  EXPECT_EQ(af->Prop("calls_in_loop"), nullptr);
  EXPECT_THAT(af->Rels(), ElementsAre(facts::Relation{"declares", "app"}));

  const facts::Fact* g = f.find("symbol", "app/svc._g");
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(g->PropBool("exported"));
  EXPECT_EQ(g->Prop("async"), nullptr);
  // With no annotation the key is left out altogether, as async is for an ordinary def.
  EXPECT_EQ(g->Prop("return_type"), nullptr);
  EXPECT_EQ(f.find("symbol", "app/svc.h")->PropString("return_type"), "Optional[int]");
  // The walk leaves no function state behind.
  EXPECT_THAT(f.w.ownerStack, IsEmpty());
  EXPECT_EQ(f.w.metrics, nullptr);
  EXPECT_EQ(f.w.funcSymbol, "");
  EXPECT_FALSE(f.w.localTypes.has_value());
}

TEST(PyClasses, MethodsAreNamedByTheirClasses) {
  clsTestFile f("def method(self):\n    pass\n", "pkg/m.py");
  // The stack runs from the outermost class to the innermost. Setting it by hand makes a top-level
  // def look like a method: B then A gives pkg/m.B.A.method, with only the innermost, A, as
  // receiver.
  f.w.classStack = {"B", "A"};
  TSNode root = ts_tree_root_node(f.tree);
  // The second argument carries decorator names, so "staticmethod" sets the static property
  // without a decorator in the source.
  f.w.handleFunction(ts_node_child(root, 0), {"staticmethod"});
  const facts::Fact* m = f.find("symbol", "pkg/m.B.A.method");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->PropString("symbol_kind"), "method");
  EXPECT_EQ(m->PropString("receiver"), "A");
  EXPECT_TRUE(m->PropBool("static"));
  // The handler must leave the class stack as it found it, since later methods of the same class
  // are named from it.
  EXPECT_THAT(f.w.classStack, ElementsAre("B", "A"));
}

TEST(PyClasses, ExposeAndApiViewRoutes) {
  clsTestFile f(
      "@expose('')\n"
      "def index():\n    pass\n"
      "@expose('/save', methods=['post', HTTPMethod.PUT])\n"
      "def save():\n    pass\n"
      "@api_view(['GET', 'POST'])\n"
      "def list_users(request):\n    pass\n"
      "def plain():\n    pass\n",
      "app/views.py");
  f.walkTop();
  const facts::Fact* idx = f.find("symbol", "app/views.index");
  ASSERT_NE(idx, nullptr);
  EXPECT_EQ(idx->PropString("web_component"), "route_handler");

  std::vector<std::string> methods;
  for (const facts::Fact& r : f.w.facts) {
    if (r.kind != "route") continue;
    // The method is put before the fact name because the two /save routes share a name and differ
    // only in that property. A view's name already starts with its method, which is why GET
    // appears twice in the list below.
    methods.push_back(r.PropString("method").str() + " " + r.name.str());
    EXPECT_EQ(r.PropString("role"), "server");
    EXPECT_EQ(r.PropString("language"), "python");
    // The handler property and the handled_by relation must name the same symbol.
    EXPECT_TRUE(r.HasRelation("handled_by", r.PropString("handler").str())) << r.name.str();
  }
  EXPECT_THAT(methods, ElementsAre("GET /", "POST /save", "PUT /save", "GET GET (view) app/views.list_users",
                                   "POST POST (view) app/views.list_users"));
  // An empty path in the decorator is stored as "/", both as the fact's name and as its path.
  const facts::Fact* root = f.find("route", "/");
  EXPECT_EQ(root->PropString("framework"), "flask");
  EXPECT_EQ(root->PropString("path"), "/");
  EXPECT_EQ(root->PropString("handler"), "app/views.index");
  EXPECT_EQ(root->line, 1);
  const facts::Fact* view = f.find("route", "GET (view) app/views.list_users");
  EXPECT_EQ(view->PropString("framework"), "django");
  // api_view gives methods but no path, so the route is named after the view function and has no
  // path property.
  EXPECT_EQ(view->Prop("path"), nullptr);
  EXPECT_EQ(view->line, 8);  // the def, not its decorator
  // api_view is no route decorator shape: the function is not marked.
  EXPECT_EQ(f.find("symbol", "app/views.list_users")->Prop("web_component"), nullptr);
  EXPECT_EQ(f.find("symbol", "app/views.plain")->Prop("web_component"), nullptr);
}

TEST(PyClasses, RouteDecoratorsMarkTheHandlerAndEmitOnce) {
  clsTestFile f(
      "@app.route('/users', methods=['GET', 'POST'])\n"
      "def users():\n    pass\n"
      "@expose('/once')\n"
      "def once():\n    pass\n",
      "app/views.py");
  f.walkTop();
  EXPECT_EQ(f.find("symbol", "app/views.users")->PropString("web_component"), "route_handler");
  // Reaching the same decorator again (a second walk over guarded
  // definitions) gives no second route.
  TSNode root = ts_tree_root_node(f.tree);
  // Named child 1 of the root is the decorated function once, which walkTop has already handled.
  f.w.handleDecoratedDefinition(ts_node_named_child(root, 1));
  EXPECT_THAT(f.names("route"), ElementsAre("/users", "/users", "/once"));
  std::vector<int> idx;
  TSNode dec = ts_node_named_child(ts_node_named_child(root, 1), 0);
  // For a decorator already handled, both results are still true although no route is added and
  // idx stays empty. Two true values therefore do not mean that a fact was emitted.
  EXPECT_EQ(f.w.emitDecoratorRoute(dec, f.w.text(dec), idx), std::make_pair(true, true));
  EXPECT_THAT(idx, IsEmpty());
}

TEST(PyClasses, RouteDecoratorsOnAClassGiveNoRoute) {
  clsTestFile f(
      "@ns.route('/items')\n"
      "@ns.doc(params={'id': 'x'})\n"
      "class Items(Resource):\n"
      "    @ns.expect(model)\n"
      "    def get(self):\n        pass\n"
      "@app.route('/health')\n"
      "def health():\n    pass\n",
      "app/api.py");
  f.walkTop();
  // The health function after the class still gets its route, so passing over the class's
  // decorators does not stop the walk.
  EXPECT_THAT(f.names("route"), ElementsAre("/health"));
  EXPECT_NE(f.find("symbol", "app/api.Items"), nullptr);
  EXPECT_EQ(f.find("symbol", "app/api.Items.get")->Prop("web_component"), nullptr);
}

TEST(PyClasses, RegistrationOverloadAndDecoratorProps) {
  clsTestFile f(
      "@app.errorhandler(404)\n"
      "@app.before_request\n"
      "def oops(e):\n    pass\n"
      "@typing.overload\n"
      "def over(x: int): ...\n"
      "@celery.shared_task\n"
      "def job():\n    pass\n"
      "@attr.s\n"
      "class Point: pass\n",
      "app/hooks.py");
  f.walkTop();
  // One calls relation per definition, whatever the number of registrations.
  EXPECT_THAT(f.w.fileRefs, ElementsAre(facts::Relation{"calls", "app/hooks.oops"}));
  // An overload stub gives no symbol at all.
  EXPECT_EQ(f.find("symbol", "app/hooks.over"), nullptr);
  // shared_task sets the framework to celery as well as the task flag.
  const facts::Fact* job = f.find("symbol", "app/hooks.job");
  EXPECT_TRUE(job->PropBool("task"));
  EXPECT_EQ(job->PropString("framework"), "celery");
  EXPECT_TRUE(f.find("symbol", "app/hooks.Point")->PropBool("data_class"));
}

// A decorator written as a call hands the function to what registers it;
// a call that only wraps it (lru_cache) and a bare decorator do not, but
// pytest's fixture does, without a call.
TEST(PyClasses, CallDecoratorsAndFixturesRegister) {
  clsTestFile f(
      "@app.view(\"submit\")\n"
      "def on_submit(ack):\n    pass\n"
      "@scheduler.add(minutes=5)\n"
      "def sweep():\n    pass\n"
      "@inspect_command(alias='q')\n"
      "def queues(state):\n    pass\n"
      "@pytest.fixture\n"
      "def celery_app():\n    pass\n"
      "@functools.lru_cache(maxsize=None)\n"
      "def cached():\n    pass\n"
      "@login_required\n"
      "def plain():\n    pass\n",
      "app/slack.py");
  f.walkTop();
  std::vector<std::string> registered;
  for (const facts::Relation& r : f.w.fileRefs) {
    // Keeps calls into this module only. The decorators inspect_command and login_required are
    // bare names and resolve here as app/slack symbols; queues is listed before its own decorator.
    // The functions cached and plain are missing, since neither is registered.
    if (r.kind == "calls" && r.target.view().starts_with("app/slack.")) registered.emplace_back(r.target);
  }
  // Besides the decorators themselves, which a decorator's application names.
  EXPECT_THAT(registered, ElementsAre("app/slack.on_submit", "app/slack.sweep", "app/slack.queues",
                                      "app/slack.inspect_command", "app/slack.celery_app", "app/slack.login_required"));
}

TEST(PyClasses, ApplyDecoratorProps) {
  struct Case {
    const char* name;
    // Matters for app.function, which is registered with the flag on and gets nothing with it off.
    // app.on_event is registered even with it off.
    bool modal;
    std::vector<std::pair<std::string, std::string>> want;  // key, value as text
  };
  // The qualifier counts for short names: attr.s marks a data class and other.s does not.
  // app.route sets nothing here, as marking a route handler is not this function's work.
  const Case cases[] = {
      {"app.function", true, {{"framework_registered", "true"}}},
      {"app.function", false, {}},
      {"stub.cls", true, {{"framework_registered", "true"}}},
      {"app.on_event", false, {{"framework_registered", "true"}}},
      {"celery.task", false, {{"task", "true"}}},
      {"shared_task", false, {{"framework", "celery"}, {"task", "true"}}},
      {"click.group", false, {{"cli_command", "true"}}},
      {"attrs.define", false, {{"data_class", "true"}}},
      {"attr.s", false, {{"data_class", "true"}}},
      {"other.s", false, {}},
      {"functools.cached_property", false, {{"property", "true"}}},
      {"classmethod", false, {{"class_method", "true"}}},
      {"staticmethod", false, {{"static", "true"}}},
      {"abc.abstractmethod", false, {{"abstract", "true"}}},
      {"app.route", false, {}},
  };
  for (const Case& c : cases) {
    base::ValueMap props;
    applyDecoratorProps(props, c.name, c.modal);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [k, v] : props) {
      // A value that is neither boolean nor string shows as "?", so a wrong type fails the
      // comparison instead of passing unnoticed.
      std::string shown = v.as_bool() ? (*v.as_bool() ? "true" : "false") : v.as_string() ? v.as_string()->str() : "?";
      got.emplace_back(std::string(std::string_view(k)), shown);
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(PyClasses, RouteMethodsUpperCaseEachItem) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  // Items may be strings or attributes such as HTTPMethod.POST, in a list, tuple or set. Unknown
  // methods are dropped: FETCH with head leaves HEAD alone. GET is the default when nothing usable
  // remains, as with [VERBS], or when no methods are given.
  const Case cases[] = {
      {"@app.route('/u', methods=['GET', 'POST'])", {"GET", "POST"}},
      {"@app.route('/u', methods=['post'])", {"POST"}},
      {"@app.route('/u', methods=[HTTPMethod.POST])", {"POST"}},
      {"@app.route('/u', methods=(\"put\", 'Delete'))", {"PUT", "DELETE"}},
      {"@app.route('/u', methods={'PATCH'})", {"PATCH"}},
      {"@app.route('/u', methods=[VERBS])", {"GET"}},
      {"@app.route('/u', methods=['FETCH', 'head'])", {"HEAD"}},
      {"@app.route('/u')", {"GET"}},
      {"app.add_url_rule('/u', view_func=v, methods = ['options'])", {"OPTIONS"}},
  };
  for (const Case& c : cases) EXPECT_EQ(routeMethods(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tarvo::pythonextractor
