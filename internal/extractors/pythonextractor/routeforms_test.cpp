// Server routes: path templates, reference keys, call arguments, and the
// decorator and add_*route forms through the per-file walk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/pythonextractor/routes.h"
#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One parsed snippet; Expr is the first expression statement's expression,
// Call the first call at any depth.
class RfParsed {
 public:
  // Takes over the source before parsing, because node offsets index into src_ and Text reads from
  // it. Nodes and the src() view are usable only while this object lives.
  explicit RfParsed(std::string src) : src_(std::move(src)) {
    parser_ = ts_parser_new();
    ts_parser_set_language(parser_, pyLanguage());
    tree_ = ts_parser_parse_string(parser_, nullptr, src_.data(), static_cast<uint32_t>(src_.size()));
  }
  ~RfParsed() {
    ts_tree_delete(tree_);
    ts_parser_delete(parser_);
  }
  // The object owns the raw parser and tree pointers; a copy would delete both a second time.
  RfParsed(const RfParsed&) = delete;
  RfParsed& operator=(const RfParsed&) = delete;

  std::string_view src() const { return src_; }
  // Steps from the module to its first statement and then to that statement's first named child,
  // so a snippet must begin with the expression under test.
  TSNode Expr() const { return ts_node_named_child(ts_node_named_child(ts_tree_root_node(tree_), 0), 0); }
  TSNode Call() const {
    std::vector<TSNode> stack{ts_tree_root_node(tree_)};
    while (!stack.empty()) {
      TSNode n = stack.back();
      stack.pop_back();
      if (pyKind(n) == "call") return n;
      // Pushing the children in reverse makes the leftmost one pop first, so the search runs in
      // source order and an outer call is found before the calls in its arguments.
      for (uint32_t i = ts_node_named_child_count(n); i-- > 0;) stack.push_back(ts_node_named_child(n, i));
    }
    return TSNode{};
  }
  std::string Text(TSNode n) const { return std::string(pyText(n, src_)); }

 private:
  std::string src_;
  TSParser* parser_ = nullptr;
  TSTree* tree_ = nullptr;
};

// A template printed as its pieces: literals as written, references in <>.
std::string rfShow(const std::pair<pyPathTemplate, bool>& t) {
  // A separate word for failure, since a successful but empty template prints as an empty string.
  if (!t.second) return "FAIL";
  std::string out;
  // A piece counts as a reference when its ref is set. PREFIX + '/x' therefore prints as
  // <m.PREFIX>[/x], which shows both the order and the borders of the pieces.
  for (const pyPathPart& p : t.first) out += p.ref.empty() ? "[" + p.lit + "]" : "<" + p.ref + ">";
  return out;
}

// Names starting with an upper-case letter are constants of module m.
std::string rfUpperKey(std::string_view ref) {
  // Lower-case names get an empty key, which stands for a local variable and makes pathTemplate
  // fail.
  if (ref.empty() || ref[0] < 'A' || ref[0] > 'Z') return {};
  return "m." + std::string(ref);
}

// Runs one expression per row through pathTemplate with rfUpperKey as the resolver, so neither
// imports nor a walker are involved.
TEST(PyPathTemplate, Forms) {
  struct Case {
    const char* src;
    const char* want;
  };
  // Adjacent literals stay separate pieces and are not merged. The rows with doubled braces differ
  // only in the string prefix: rf'' halves them, the plain string keeps them. The '/a\\n' row
  // holds a backslash and an n in the Python source, and both must come out undecoded.
  const Case cases[] = {
      {"'/users'", "[/users]"},
      {"''", ""},
      {"'/a' '/b'", "[/a][/b]"},
      {"PREFIX + '/x'", "<m.PREFIX>[/x]"},
      {"(PREFIX + '/x') + Cfg.SUB", "<m.PREFIX>[/x]<m.Cfg.SUB>"},
      {"f'{PREFIX}/items/{{item_id}}'", "<m.PREFIX>[/items/{item_id}]"},
      {"rf'/a{{b}}'", "[/a{b}]"},
      {"'/a{{b}}'", "[/a{{b}}]"},
      {"'/a\\n'", "[/a\\n]"},
      {"f'{PREFIX!r}/x'", "FAIL"},
      {"f'{PREFIX:>10}/x'", "FAIL"},
      {"f'{local}/x'", "FAIL"},
      {"make_path('/x')", "FAIL"},
      {"PREFIX - '/x'", "FAIL"},
      {"PREFIX + paths[0]", "FAIL"},
      {"42", "FAIL"},
  };
  for (const Case& c : cases) {
    RfParsed p(std::string(c.src) + "\n");
    EXPECT_EQ(rfShow(pathTemplate(p.Expr(), p.src(), rfUpperKey)), c.want) << c.src;
  }
  // The null node is what callPathArg returns for a call without a path.
  EXPECT_EQ(rfShow(pathTemplate(TSNode{}, "", rfUpperKey)), "FAIL");
}

// Python's + groups to the left, so this source parses into a tree about 20000 levels deep with
// the first literal at the bottom. A version that recursed per level could exhaust the call stack.
TEST(PyPathTemplate, LongPlusChainDoesNotRecurse) {
  std::string src = "'/a'";
  for (int i = 0; i < 20000; ++i) src += " + '/x'";
  RfParsed p(src + "\n");
  auto t = pathTemplate(p.Expr(), p.src(), rfUpperKey);
  ASSERT_TRUE(t.second);
  // One opening literal plus 20000 added ones. The check on the last piece below confirms that
  // source order survived.
  EXPECT_EQ(t.first.size(), 20001u);
  EXPECT_EQ(t.first.back().lit, "/x");
}

TEST(PyConstRefKey, HeadDecides) {
  // One import with a dotted target, one with a slashed target and one with an empty target.
  // Targets go into the key unchanged, so both spellings have to come through.
  const StringMap imports{{"settings", "app.core.config.settings"}, {"users", "app/api/users"}, {"gone", ""}};
  EXPECT_EQ(constRefKey("PREFIX", "app/main", imports), "app/main.PREFIX");
  EXPECT_EQ(constRefKey("Cfg.PREFIX", "app/main", imports), "app/main.Cfg.PREFIX");
  EXPECT_EQ(constRefKey("settings.API_V1", "app/main", imports), "app.core.config.settings.API_V1");
  // Without a dot there is no tail to append, so the import target alone is the key.
  EXPECT_EQ(constRefKey("users", "app/main", imports), "app/api/users");
  // An import with an empty target must give no key, and not fall back to app/main.gone.X.
  EXPECT_EQ(constRefKey("gone.X", "app/main", imports), "");
  EXPECT_EQ(constRefKey("self.prefix", "app/main", imports), "");
  EXPECT_EQ(constRefKey("cls.PREFIX", "app/main", imports), "");
}

TEST(PyCallArgs, PathPositionalAndKeyword) {
  {
    // The comment after the parenthesis must not be taken for the path. The splat ends the
    // positional list after view, while endpoint is still found behind it.
    RfParsed p("r.add(  # note\n  '/a', view, *rest, endpoint=h, methods=['GET'])\n");
    TSNode call = p.Call();
    EXPECT_EQ(p.Text(callPathArg(call, p.src())), "'/a'");
    std::vector<std::string> pos;
    for (TSNode n : positionalArgs(call)) pos.push_back(p.Text(n));
    EXPECT_THAT(pos, ElementsAre("'/a'", "view"));
    EXPECT_EQ(p.Text(keywordArg(call, p.src(), "endpoint")), "h");
    // A missing keyword gives a null node, not an empty text.
    EXPECT_TRUE(ts_node_is_null(keywordArg(call, p.src(), "name")));
  }
  {
    // The path is found by its keyword although another keyword comes first, and the whole
    // expression is returned, not just its first operand.
    RfParsed p("r.add(endpoint=h, path=P + '/x')\n");
    EXPECT_EQ(p.Text(callPathArg(p.Call(), p.src())), "P + '/x'");
    EXPECT_THAT(positionalArgs(p.Call()), IsEmpty());
  }
  {
    RfParsed p("r.add(endpoint=h)\n");
    // With neither a positional argument nor path= the result is null, which pathTemplate turns
    // into a failure.
    EXPECT_TRUE(ts_node_is_null(callPathArg(p.Call(), p.src())));
  }
}

// The route facts of a walk of app/m.py, one line each:
// "METHOD path framework" and, when set, protocol, pending flag, handler and
// handled_by.
std::vector<std::string> rfRoutes(const FactVec& ff) {
  std::vector<std::string> out;
  // Gives an empty string for a property that is not set, so the optional parts of a line appear
  // only when present. A value that is neither string nor bool shows as "?".
  auto prop = [](const facts::Fact& f, std::string_view key) -> std::string {
    const base::Value* v = f.Prop(key);
    if (v == nullptr) return {};
    if (const auto* s = v->as_string()) return std::string(s->view());
    if (const bool* b = v->as_bool()) return *b ? "true" : "false";
    return "?";
  };
  for (const facts::Fact& f : ff) {
    if (f.kind != "route") continue;
    std::string line = prop(f, "method") + " " + f.name.str() + " " + prop(f, "framework");
    // The name and the path property are written from the same text, so this marker shows up in a
    // line only if the two drift apart.
    if (prop(f, "path") != f.name.str()) line += " path!=name";
    if (!prop(f, "protocol").empty()) line += " protocol=" + prop(f, "protocol");
    if (!prop(f, "path_pending").empty()) line += " pending=" + prop(f, "path_pending");
    if (!prop(f, "handler").empty()) line += " handler=" + prop(f, "handler");
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == "handled_by") line += " handled_by=" + r.target.str();
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Walks the snippet as app/m.py, which is why the expected keys begin with app/m. The default
// flags describe a FastAPI project without Flask.
pyFileResult rfWalk(const std::string& src, bool hasFlask = false, bool hasFastAPI = true) {
  static const StringSet modules;
  return extractFileIndexed(src, "app/m.py", false, hasFlask, hasFastAPI, modules);
}

// Sends each snippet through the whole file walk and compares the route lines in order, so a
// missing, extra or reordered route fails its row.
TEST(PyRouteForms, DecoratorsAndCalls) {
  struct Case {
    const char* name;
    const char* src;
    bool flask;
    bool fastapi;
    std::vector<std::string> want;
  };
  // The two flags are Flask and FastAPI in the project. A pending route has an empty name, hence
  // the two spaces in "GET  fastapi". The handler is set even for an endpoint the file does not
  // define, whereas handled_by appears only in rows where it does. The websocket call row passes
  // methods=['POST'] and still expects GET, since that form ignores the keyword.
  const Case cases[] = {
      {"empty path is the root",
       "@app.get('')\ndef f(): pass\n",
       false,
       true,
       {"GET / fastapi handler=app/m.f handled_by=app/m.f"}},
      {"route lists its methods, always flask",
       "@app.route('/o', methods=['GET', 'POST'])\ndef f(): pass\n",
       false,
       true,
       {"GET /o flask handler=app/m.f handled_by=app/m.f", "POST /o flask handler=app/m.f handled_by=app/m.f"}},
      {"lower-case methods are upper-cased",
       "@app.route('/o', methods=['post'])\ndef f(): pass\n",
       false,
       true,
       {"POST /o flask handler=app/m.f handled_by=app/m.f"}},
      {"verb framework by project",
       "@bp.post('/o')\ndef f(): pass\n",
       true,
       false,
       {"POST /o flask handler=app/m.f handled_by=app/m.f"}},
      {"neither flag gives fastapi",
       "@app.delete('/o')\ndef f(): pass\n",
       false,
       false,
       {"DELETE /o fastapi handler=app/m.f handled_by=app/m.f"}},
      {"api_route by project",
       "@app.api_route('/o', methods=['PUT'])\ndef f(): pass\n",
       true,
       true,
       {"PUT /o fastapi handler=app/m.f handled_by=app/m.f"}},
      {"websocket",
       "@app.websocket('/ws')\nasync def f(ws): pass\n",
       false,
       true,
       {"GET /ws fastapi protocol=websocket handler=app/m.f handled_by=app/m.f"}},
      {"computed literal path",
       "@app.get(('/a' '/b'))\ndef f(): pass\n",
       false,
       true,
       {"GET /a/b fastapi handler=app/m.f handled_by=app/m.f"}},
      {"literal then + is computed, never the literal alone",
       "@app.get('/a' + '/b')\ndef f(): pass\n",
       false,
       true,
       {"GET /a/b fastapi handler=app/m.f handled_by=app/m.f"}},
      {"adjacent literals are computed",
       "@app.get('/a' '/b', tags=['x'])\ndef f(): pass\n",
       false,
       true,
       {"GET /a/b fastapi handler=app/m.f handled_by=app/m.f"}},
      {"literal followed by a keyword stays literal",
       "@app.get('/a' , response_model=X)\ndef f(): pass\n",
       false,
       true,
       {"GET /a fastapi handler=app/m.f handled_by=app/m.f"}},
      {"call path gives nothing", "@app.get(make_path('/x'))\ndef f(): pass\n", false, true, {}},
      {"conversion gives nothing", "P = '/p'\n@app.get(f'{P!r}/x')\ndef f(): pass\n", false, true, {}},
      {"format spec gives nothing", "P = '/p'\n@app.get(f'{P:>4}/x')\ndef f(): pass\n", false, true, {}},
      {"add_route literal, unresolved endpoint",
       "app.add_route('/h', health)\n",
       false,
       true,
       {"GET /h fastapi handler=app/m.health"}},
      {"add_route endpoint defined in the file",
       "def health(): pass\napp.add_route('/h', health)\n",
       false,
       true,
       {"GET /h fastapi handler=app/m.health handled_by=app/m.health"}},
      {"add_route keyword endpoint and methods",
       "app.add_api_route(path='/h', endpoint=health, methods=['post', 'GET'])\n",
       false,
       true,
       {"POST /h fastapi handler=app/m.health", "GET /h fastapi handler=app/m.health"}},
      {"add_route path from a constant gives nothing", "P = '/p'\napp.add_route(P + '/h', health)\n", false, true, {}},
      {"add_api_route path from a constant is pending",
       "P = '/p'\napp.add_api_route(P + '/h', health)\n",
       false,
       true,
       {"GET  fastapi pending=true handler=app/m.health"}},
      {"add_route with the method first gives nothing", "app.add_route('GET', '/h', health)\n", false, true, {}},
      {"endpoint on another object has no handler",
       "app.add_api_route('/h', views.health)\n",
       false,
       true,
       {"GET /h fastapi"}},
      {"websocket call forms",
       "app.add_api_websocket_route('/ws', feed, methods=['POST'])\n",
       false,
       true,
       {"GET /ws fastapi protocol=websocket handler=app/m.feed"}},
      {"unknown call attribute", "app.add_view('/h', health)\n", false, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rfRoutes(rfWalk(c.src, c.flask, c.fastapi).ff), c.want) << c.name;
  }
}

// A path built from a constant must keep its pieces, because the fact itself carries only an empty
// name and the pending flag.
TEST(PyRouteForms, PendingTemplateIsRecorded) {
  pyFileResult r = rfWalk("PREFIX = '/api'\n@router.get(f'{PREFIX}/items/{{item_id}}')\ndef f(): pass\n");
  EXPECT_THAT(rfRoutes(r.ff), ElementsAre("GET  fastapi pending=true handler=app/m.f handled_by=app/m.f"));
  ASSERT_EQ(r.topo.paths.size(), 1u);
  // The doubled braces have become single ones, and the constant is keyed by the module that uses
  // it. The true in the pair merely satisfies rfShow, which expects pathTemplate's result.
  EXPECT_EQ(rfShow({r.topo.paths[0].parts, true}), "<app/m.PREFIX>[/items/{item_id}]");
  // The recorded index has to lead back to the route fact, as it is the only link between the two.
  EXPECT_EQ(r.ff[static_cast<size_t>(r.topo.paths[0].idx)].kind, "route");
}

// The same decorator text is read twice, first where prefix is a parameter and then at module
// level.
TEST(PyRouteForms, LocalNamesShadowConstants) {
  const std::string inner =
      "def build(prefix):\n"
      "    @router.get(prefix + '/x')\n"
      "    def f(): pass\n";
  // The parameter hides any module constant of that name, so its key is empty and no route comes
  // out.
  EXPECT_THAT(rfRoutes(rfWalk(inner).ff), IsEmpty());
  // At module level the name gets a key although the snippet never assigns it; whether such a
  // constant exists is not checked at this stage.
  pyFileResult r = rfWalk("@router.get(prefix + '/x')\ndef f(): pass\n");
  ASSERT_EQ(r.topo.paths.size(), 1u);
  EXPECT_EQ(rfShow({r.topo.paths[0].parts, true}), "<app/m.prefix>[/x]");
}

TEST(PyRouteForms, RouterGroupKeys) {
  // Collects the group keys in recording order. There is one entry per route fact, so a call with
  // two methods lists its key twice.
  auto groups = [](const pyFileResult& r) {
    std::vector<std::string> out;
    for (const pyRouteRef& ref : r.topo.routes) out.push_back(ref.group);
    return out;
  };
  EXPECT_THAT(groups(rfWalk("@router.get('/a')\ndef f(): pass\n")), ElementsAre("app/m.router"));
  // A router reached through another object has a dotted expression and gets no group.
  EXPECT_THAT(groups(rfWalk("@api.router.get('/a')\ndef f(): pass\n")), IsEmpty());
  // Both the call and the decorator use the local r, so both are keyed by the enclosing function
  // make and end up in one group.
  EXPECT_THAT(groups(rfWalk("def make():\n"
                            "    r = APIRouter()\n"
                            "    r.add_api_route('/a', h)\n"
                            "    @r.get('/b')\n"
                            "    def g(): pass\n"
                            "    return r\n")),
              ElementsAre("app/m.make", "app/m.make"));

  // Inside a class, self.router and self.handle are both keyed through the class name. The two
  // methods give two facts that share one handler and one group.
  pyFileResult api = rfWalk(
      "class Api:\n"
      "    def __init__(self):\n"
      "        self.router.add_api_route('/h', self.handle, methods=['GET', 'POST'])\n"
      "    def handle(self): pass\n");
  EXPECT_THAT(rfRoutes(api.ff), ElementsAre("GET /h fastapi handler=app/m.Api.handle handled_by=app/m.Api.handle",
                                            "POST /h fastapi handler=app/m.Api.handle handled_by=app/m.Api.handle"));
  EXPECT_THAT(groups(api), ElementsAre("app/m.Api.router", "app/m.Api.router"));
}

TEST(PyRouteForms, GuardedDefinitions) {
  // Routes under if, else and try must be found, including one nested two blocks deep. The
  // definition under TYPE_CHECKING must yield nothing, and the plain class and function under "if
  // True" have no decorator to report.
  const std::string src =
      "if DEBUG:\n"
      "    @app.get('/dbg')\n"
      "    def dbg(): pass\n"
      "else:\n"
      "    try:\n"
      "        @app.post('/t')\n"
      "        def t(): pass\n"
      "    except ImportError:\n"
      "        pass\n"
      "if TYPE_CHECKING:\n"
      "    @app.get('/typed')\n"
      "    def typed(): pass\n"
      "if True:\n"
      "    class C:\n"
      "        pass\n"
      "    def outer():\n"
      "        pass\n";
  pyFileResult r = rfWalk(src);
  EXPECT_THAT(rfRoutes(r.ff), ElementsAre("GET /dbg fastapi handler=app/m.dbg handled_by=app/m.dbg",
                                          "POST /t fastapi handler=app/m.t handled_by=app/m.t"));
}

// A call that two walks reach, or one walk twice, yields its routes once.
TEST(PyRouteForms, CallEmitsOnce) {
  RfParsed p("app.add_api_route('/h', health, methods=['GET', 'POST'])\n");
  // The walker is filled in by hand so that emitCallRoute can be called directly, with no file
  // walk around it.
  pyWalker w;
  StringSet modules;
  w.src = p.src();
  w.relFile = "app/m.py";
  w.modPath = "app/m";
  w.dir = "app";
  w.modules = &modules;
  w.emitCallRoute(p.Call());
  // The second call finds the start byte already in emittedRoutes and returns before adding
  // anything.
  w.emitCallRoute(p.Call());
  // There is no handled_by here, unlike in the full walk, because emitCallRoute itself sets only
  // the handler property.
  EXPECT_THAT(rfRoutes(w.facts),
              ElementsAre("GET /h fastapi handler=app/m.health", "POST /h fastapi handler=app/m.health"));
  // One entry per method; a repeated emission would make it four.
  EXPECT_EQ(w.routeHandlers.size(), 2u);
}

// Puts the deep + chain through the complete walk, so every other step that visits the argument
// has to cope with the depth too, not just pathTemplate.
TEST(PyRouteForms, LongPathThroughTheFileWalk) {
  std::string path = "'/a'";
  for (int i = 0; i < 20000; ++i) path += " + '/x'";
  pyFileResult r = rfWalk("app.add_api_route(" + path + ", h)\n");
  std::string want = "/a";
  for (int i = 0; i < 20000; ++i) want += "/x";
  // Asserted first, so that the facts are known not to be empty when the next line reads the last
  // one.
  ASSERT_EQ(rfRoutes(r.ff).size(), 1u);
  // All the pieces are literals, so the path is joined at once and is not pending. A last fact of
  // another kind compares as an empty string and fails.
  EXPECT_EQ(r.ff.back().kind == "route" ? r.ff.back().name.str() : std::string(), want);
}

}  // namespace
}  // namespace tarvo::pythonextractor
