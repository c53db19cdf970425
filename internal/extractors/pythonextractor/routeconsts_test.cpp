// Route constants: what a file defines, how references reach them across
// files, and how pending route paths get filled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/temp_tree_test.h"
#include "internal/extractors/pythonextractor/kinds_test.h"
#include "internal/extractors/pythonextractor/python.h"
#include "internal/extractors/pythonextractor/routes.h"
#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An empty ref is what marks a part as literal for renderDepth, so a literal may itself be the
// empty string.
pyPathPart rcLit(std::string s) { return {std::move(s), ""}; }
pyPathPart rcRef(std::string s) { return {"", std::move(s)}; }

pyConst rcConst(std::string key, pyPathTemplate parts) { return {std::move(key), std::move(parts)}; }

// Leaves paths unset, since the resolver's loading step reads just relFile and consts; the route
// test fills paths itself.
pyRouterTopology rcTopo(std::string rel, std::vector<pyConst> consts) {
  pyRouterTopology t;
  t.relFile = std::move(rel);
  t.consts = std::move(consts);
  return t;
}

// The resolver over hand-made topology records; the module set and package
// directories follow from the files.
struct rcRepo {
  std::vector<pyRouterTopology> topos;
  StringSet modules;
  StringSet pkgDirs;
  // Stays empty here but must be a member: the resolver keeps its address, so the repo has to
  // outlive each resolver made from it.
  reexportIndex reexports;
  explicit rcRepo(std::vector<pyRouterTopology> t) : topos(std::move(t)) {
    StringList files;
    for (const auto& x : topos) files.push_back(x.relFile);
    for (const auto& f : files) modules.insert(pyModulePath(f));
    pkgDirs = packageDirs(files);
  }
  // The constructor stores pointers to indexes held inside the resolver itself. Returning the
  // fresh object directly builds it in the caller's variable, so those pointers stay valid.
  constResolver resolver() const { return constResolver(topos, modules, pkgDirs, reexports); }
};

// A small project in which ROOT has three definitions: two in config.py and one more under the
// same key in app/main.py. The lower-case settings entries mimic the instance copies that
// collectConsts makes, with USERS still referring to the class. BARE and EMPTY probe the leading
// slash rule.
rcRepo rcShop() {
  return rcRepo({
      rcTopo("app/__init__.py", {}),
      rcTopo("app/api/__init__.py", {rcConst("app/api/__init__.PREFIX", {rcLit("/api")})}),
      rcTopo("app/core/__init__.py", {}),
      rcTopo("app/core/config.py",
             {
                 rcConst("app/core/config.Settings.API_V1", {rcLit("/api/v1")}),
                 rcConst("app/core/config.Settings.USERS", {rcRef("app/core/config.Settings.API_V1"), rcLit("/users")}),
                 rcConst("app/core/config.ROOT", {rcLit("/root")}),
                 rcConst("app/core/config.ROOT", {rcLit("/second")}),
                 rcConst("app/core/config.BARE", {rcLit("api/v1")}),
                 rcConst("app/core/config.EMPTY", {rcLit("")}),
                 rcConst("app/core/config.settings.API_V1", {rcLit("/api/v1")}),
                 rcConst("app/core/config.settings.USERS",
                         {rcRef("app/core/config.Settings.API_V1"), rcLit("/users")}),
             }),
      rcTopo("app/main.py", {rcConst("app/main.API", {rcLit("/x")}), rcConst("app/core/config.ROOT", {rcLit("/dup")})}),
  });
}

// The same constant is reached by the key forms that references take: slashed for local names and
// relative imports, dotted for absolute imports. On failure the text must be empty too, not a
// partly rendered path.
TEST(PyConstResolver, RendersReferencesAcrossFiles) {
  struct Case {
    const char* name;
    pyPathTemplate parts;
    std::string dir;
    bool ok;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"literals only", {rcLit("/a"), rcLit(""), rcLit("/b")}, "app", true, "/a/b"},
      {"same file plus literal", {rcRef("app/main.API"), rcLit("/items")}, "app", true, "/x/items"},
      {"class sibling", {rcRef("app/core/config.Settings.USERS")}, "app/core", true, "/api/v1/users"},
      {"first definition wins", {rcRef("app/core/config.ROOT")}, "app", true, "/root"},
      {"absolute module import", {rcRef("app.core.config.ROOT")}, "app", true, "/root"},
      {"instance by absolute import", {rcRef("app.core.config.settings.USERS")}, "app/api", true, "/api/v1/users"},
      {"instance by relative import", {rcRef("app/core/config.settings.API_V1")}, "app/api", true, "/api/v1"},
      {"package init by absolute import", {rcRef("app.api.PREFIX"), rcLit("/v2")}, "app", true, "/api/v2"},
      {"package init by relative import", {rcRef("app/api.PREFIX")}, "app", true, "/api"},
      {"empty renders empty", {rcRef("app/core/config.EMPTY")}, "app", true, ""},
      {"no leading slash", {rcRef("app/core/config.BARE"), rcLit("/items")}, "app", false, ""},
      {"unknown name", {rcRef("app/main.NOPE")}, "app", false, ""},
      {"unknown dotted name", {rcRef("app.core.config.NOPE")}, "app", false, ""},
      {"stdlib module", {rcRef("os.sep")}, "app", false, ""},
      // A "/" key is never mapped through the module index.
      {"relative key taken as written", {rcRef("core/config.ROOT")}, "app", false, ""},
  };
  const rcRepo repo = rcShop();
  for (const Case& c : cases) {
    // A new resolver for each case keeps remembered results and failures from one case out of the
    // next.
    constResolver r = repo.resolver();
    auto [got, ok] = r.renderPath(c.parts, c.dir);
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// renderDepth accepts api/v1 as it is, because a constant may be a middle piece of a path. The
// leading slash is demanded by renderPath, once the whole text is joined.
TEST(PyConstResolver, RenderDepthKeepsTextWithoutLeadingSlash) {
  const rcRepo repo = rcShop();
  constResolver r = repo.resolver();
  EXPECT_EQ(r.renderDepth({rcRef("app/core/config.BARE")}, "app", 0), std::make_pair(std::string("api/v1"), true));
  const constDef* d = r.lookup("app.api.PREFIX", "app/core");
  ASSERT_NE(d, nullptr);
  // The definition carries the directory of its own file and not the asker's app/core, since
  // references inside it have to be resolved from where it was written.
  EXPECT_EQ(d->dir, "app/api");
  EXPECT_EQ(r.lookup("app.api.NOPE", "app"), nullptr);
}

// c1 refers to c2 and so on; the last of n constants is the literal.
rcRepo rcChain(int n) {
  std::vector<pyConst> cs;
  for (int i = 1; i <= n; ++i) {
    std::string key = "m.c" + std::to_string(i);
    if (i == n) {
      cs.push_back(rcConst(key, {rcLit("/end")}));
    } else {
      cs.push_back(rcConst(key, {rcRef("m.c" + std::to_string(i + 1))}));
    }
  }
  // The file lies at the root, and the tests pass "." as its directory, so a direct request and a
  // nested reference share the same memo entries.
  return rcRepo({rcTopo("m.py", std::move(cs))});
}

TEST(PyConstResolver, NestingIsBoundedAndCyclesFail) {
  {
    const rcRepo repo = rcChain(8);
    constResolver r = repo.resolver();
    // The request itself is depth 0 and c1 is rendered at depth 1, so the literal in c8 is reached
    // at depth 8, the last one allowed.
    EXPECT_EQ(r.renderPath({rcRef("m.c1")}, "."), std::make_pair(std::string("/end"), true));
  }
  {
    const rcRepo repo = rcChain(9);
    constResolver r = repo.resolver();
    // One link more puts c9 at depth 9, past the limit, and each constant on the way back is
    // marked as failed.
    EXPECT_FALSE(r.renderPath({rcRef("m.c1")}, ".").second);
    // c2 alone is eight deep and would render, but its failure under this
    // directory is remembered.
    EXPECT_FALSE(r.renderPath({rcRef("m.c2")}, ".").second);
    // A new resolver has no remembered failure, and starting at c2 puts c9 at depth 8 again.
    EXPECT_TRUE(repo.resolver().renderPath({rcRef("m.c2")}, ".").second);
  }
  {
    // Two constants that refer to each other. No separate cycle check exists; the depth limit ends
    // the recursion.
    const rcRepo repo(
        {rcTopo("m.py", {rcConst("m.a", {rcRef("m.b"), rcLit("/a")}), rcConst("m.b", {rcRef("m.a"), rcLit("/b")})})});
    constResolver r = repo.resolver();
    EXPECT_FALSE(r.renderPath({rcRef("m.a")}, ".").second);
    // Answered from the failures stored while m.a unwound, without walking the cycle again.
    EXPECT_FALSE(r.renderPath({rcRef("m.b")}, ".").second);
  }
}

// collectConsts compares node kinds and field names as plain strings, where a name the grammar
// does not have would match nothing and raise no error. New kinds used there belong in this list.
TEST(PyKinds, RouteConstants) {
  kindcheck::ExpectPyKinds({"block", "if_statement", "elif_clause", "else_clause", "try_statement", "except_clause",
                            "finally_clause", "expression_statement", "class_definition", "function_definition",
                            "decorated_definition", "assignment", "identifier", "string", "attribute",
                            "binary_operator", "concatenated_string", "parenthesized_expression", "call"},
                           {"name", "body", "left", "right", "function"});
}

// The constants of one parsed file, each as key = its template, references
// in braces.
std::vector<std::string> rcCollect(const std::string& src, std::string_view modPath, const StringMap& imports) {
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, pyLanguage());
  TSTree* tree = ts_parser_parse_string(parser, nullptr, src.data(), static_cast<uint32_t>(src.size()));
  std::vector<std::string> out;
  for (const pyConst& c : collectConsts(ts_tree_root_node(tree), src, modPath, imports)) {
    std::string line = c.key + " =";
    // Each part gets a leading blank, so API + "/v1" in app/main prints as app/main.V1 =
    // {app/main.API} /v1 and shows that the reference is not resolved yet.
    for (const pyPathPart& p : c.parts) line += p.ref.empty() ? " " + p.lit : " {" + p.ref + "}";
    out.push_back(line);
  }
  ts_tree_delete(tree);
  ts_parser_delete(parser);
  return out;
}

// Copies take the class's own attributes only: a nested class's constants
// have another owner.
TEST(PyCollectConsts, ModuleAndClassConstantsThenInstanceCopies) {
  // Puts assignments into the scopes that are walked, such as if branches, try clauses and class
  // bodies, and into those that are not: functions, loops, with blocks and decorated classes. The
  // calls at the end probe the instance pass.
  const std::string src = R"(from app.core.config import settings, ROOT
API = "/api"
API = "/second"
V1 = API + "/v1"
PATH = settings.PREFIX + "/y"
X: str = ("/annot")
N = 3
a, b = "/a", "/b"
if DEBUG:
    DBG = "/dbg"
elif OTHER:
    DBG = "/other"
else:
    DBG = "/nodbg"
try:
    T = "/t"
except ImportError:
    T = "/e"
finally:
    F = "/f"
class Settings:
    A = "/a"
    B = A + "/b"
    G = ROOT
    H = self.A
    class Inner:
        D = "/d"
        E = D
    def method(self):
        M = "/m"
@dataclass
class Dec:
    Z = "/z"
def f():
    FN = "/fn"
for i in items:
    L = "/loop"
while True:
    W = "/while"
with open(p) as fh:
    WI = "/with"
x += "/aug"
s = Settings()
inner = Inner()
other = Missing()
def g():
    t = Settings()
)";
  // Order matters in this check. Duplicates such as the two API entries and three DBG entries all
  // stay in source order, because the resolver later keeps the first. In the class body A becomes
  // a sibling attribute, while ROOT goes through its import. The copies for s come last and still
  // refer to Settings.A. inner gets none, since the class is owned by Settings and is not a
  // module-level Inner.
  EXPECT_THAT(rcCollect(src, "app/main", {{"settings", "app.core.config.settings"}, {"ROOT", "app.core.config.ROOT"}}),
              ElementsAre("app/main.API = /api", "app/main.API = /second", "app/main.V1 = {app/main.API} /v1",
                          "app/main.PATH = {app.core.config.settings.PREFIX} /y", "app/main.X = /annot",
                          "app/main.DBG = /dbg", "app/main.DBG = /other", "app/main.DBG = /nodbg",
                          "app/main.T = /t", "app/main.T = /e", "app/main.F = /f", "app/main.Settings.A = /a",
                          "app/main.Settings.B = {app/main.Settings.A} /b",
                          "app/main.Settings.G = {app.core.config.ROOT}", "app/main.Settings.Inner.D = /d",
                          "app/main.Settings.Inner.E = {app/main.Settings.Inner.D}", "app/main.s.A = /a",
                          "app/main.s.B = {app/main.Settings.A} /b", "app/main.s.G = {app.core.config.ROOT}"));
}

TEST(PyCollectConsts, NothingToCopyWithoutClassConstants) {
  // P is a string and not a class, so no constant has a class as its owner and the instance pass
  // ends before it looks at obj.
  EXPECT_THAT(rcCollect("P = '/p'\nobj = P()\n", "m", {}), ElementsAre("m.P = /p"));
  // Function bodies are not walked, so their locals never become constants.
  EXPECT_THAT(rcCollect("def f():\n    X = '/x'\n", "m", {}), IsEmpty());
}

// The state of a route whose path could not be read as a literal: no name yet, a pending mark, and
// a method that must survive the filling.
facts::Fact rcPendingRoute() {
  facts::Fact f;
  f.kind = "route";
  f.SetProp("path_pending", true);
  f.SetProp("method", "GET");
  return f;
}

TEST(PyResolveRoutePaths, FillsRenderedPathsAndLeavesTheRestPending) {
  FactVec facts{rcPendingRoute(), rcPendingRoute(), rcPendingRoute()};
  facts::Fact bare;
  bare.kind = "route";  // no props at all
  facts.push_back(bare);
  rcRepo repo({rcTopo("svc/api.py", {rcConst("svc/api.V1", {rcLit("/v1")}), rcConst("svc/api.E", {rcLit("")})})});
  // The first number in each entry is an index into facts. The entries cover a rendered path, an
  // unknown constant, an empty path, a fact without props and two indexes out of range.
  repo.topos[0].paths = {
      {0, {rcRef("svc/api.V1"), rcLit("/items")}},
      {1, {rcRef("svc/api.MISSING"), rcLit("/x")}},
      {2, {rcRef("svc/api.E")}},
      {3, {rcRef("svc/api.V1")}},
      {4, {rcRef("svc/api.V1")}},  // past the end: ignored
      {-1, {rcRef("svc/api.V1")}},
  };
  constResolver r = repo.resolver();
  resolveRoutePaths(facts, repo.topos, r);
  // Paths are filled in place, so the out-of-range entries must neither add a fact nor touch an
  // existing one.
  ASSERT_EQ(facts.size(), 4u);
  EXPECT_EQ(facts[0].name, "/v1/items");
  EXPECT_EQ(facts[0].PropString("path"), "/v1/items");
  EXPECT_EQ(facts[0].Prop("path_pending"), nullptr);
  EXPECT_EQ(facts[0].PropString("method"), "GET");
  // A reference that cannot be resolved leaves the fact as it was: no name, no path, and the mark
  // still set for the later drop.
  EXPECT_EQ(facts[1].name, "");
  EXPECT_TRUE(facts[1].PropBool("path_pending"));
  EXPECT_EQ(facts[1].Prop("path"), nullptr);
  // The constant renders to an empty string, which counts as a success and is written as the root
  // path.
  EXPECT_EQ(facts[2].name, "/");
  EXPECT_EQ(facts[2].PropString("path"), "/");
  // Name and path are set even on a fact that had no props, and clearing a mark that was never
  // there does no harm.
  EXPECT_EQ(facts[3].name, "/v1");
  EXPECT_EQ(facts[3].PropString("path"), "/v1");
}

// The whole extractor over a small FastAPI project whose paths are built from
// constants of other modules.
TEST(PyRouteConstantsEndToEnd, PathsResolveThroughImportsAndBadOnesDrop) {
  namespace fs = std::filesystem;
  const base::TempTree tree("py-consts");
  const fs::path root = tree.path();
  auto write = [&](const std::string& rel, const std::string& body) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << body;
  };
  write("requirements.txt", "fastapi\n");
  write("app/__init__.py", "");
  write("app/core/__init__.py", "");
  // The routes use the instance settings and not the class, so they resolve only if the instance
  // copies are made. BARE has no leading slash and serves the route that must drop.
  write("app/core/config.py", "class Settings:\n    API_V1 = '/api/v1'\n    BARE = 'v1'\nsettings = Settings()\n");
  write("app/api/__init__.py", "PREFIX = '/pkg'\n");
  // API is assigned twice, and the first value has to win. LOOPED is assigned in a for loop, which
  // is not walked, so its route has nothing to resolve to.
  write("app/main.py", R"(from fastapi import FastAPI
from app.core.config import settings
from app.api import PREFIX
API = "/local"
API = "/again"
EMPTY = ""
app = FastAPI()
@app.get(API + "/items")
def items(): pass
@app.get(settings.API_V1 + "/users")
def users(): pass
@app.get(PREFIX + "/abs")
def by_abs(): pass
@app.get(settings.BARE + "/bare")
def bare(): pass
@app.get(EMPTY)
def empty(): pass
@app.get(LOOPED)
def looped(): pass
for _ in range(2):
    LOOPED = "/loop"
)");
  // Reaches the same constants through relative imports, one naming a module in a sibling package
  // and one the file's own package, whose PREFIX lives in __init__.py.
  write("app/api/users.py", R"(from fastapi import FastAPI
from ..core.config import settings
from . import PREFIX
app = FastAPI()
@app.get(settings.API_V1 + "/rel")
def rel(): pass
@app.get(PREFIX + "/relpkg")
def relpkg(): pass
)");
  plugin::FileList files = {"app/__init__.py", "app/api/__init__.py", "app/api/users.py", "app/core/__init__.py",
                            "app/core/config.py", "app/main.py", "requirements.txt"};
  PythonExtractor x;
  auto got = x.Extract(base::Context::background(), root.string(), files);
  ASSERT_TRUE(got.ok());
  std::vector<std::string> routes;
  for (const facts::Fact& f : *got) {
    if (f.kind != "route") continue;
    EXPECT_EQ(f.Prop("path_pending"), nullptr) << f.name.view();
    // The path property and the fact's name are written together and must not drift apart.
    EXPECT_EQ(f.PropString("path").view(), f.name.view());
    routes.push_back(std::string(f.file.view()) + " " + std::string(f.name.view()));
  }
  // Sorted by file and then path, so the check does not depend on the order in which the extractor
  // emits facts.
  std::sort(routes.begin(), routes.end());
  // Six of the eight declared routes remain. The one built on BARE would read v1/bare without a
  // leading slash, and LOOPED is unknown, so both are dropped and not reported with a wrong path.
  EXPECT_THAT(routes, ElementsAre("app/api/users.py /api/v1/rel", "app/api/users.py /pkg/relpkg", "app/main.py /",
                                  "app/main.py /api/v1/users", "app/main.py /local/items", "app/main.py /pkg/abs"));
}

}  // namespace
}  // namespace tarvo::pythonextractor
