// Router groups, mounts and aliases of one file, and the composition of
// prefixes into full route paths across files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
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

// One parsed snippet.
struct rpTestTree {
  // Must stay unchanged while the tree is in use, because the node texts are read back from it.
  std::string src;
  TSParser* parser = nullptr;
  TSTree* tree = nullptr;
  // Parses in the constructor, after src has been set, so the buffer given to the parser is the
  // one the tests read from later.
  explicit rpTestTree(std::string s) : src(std::move(s)) {
    parser = ts_parser_new();
    ts_parser_set_language(parser, pyLanguage());
    tree = ts_parser_parse_string(parser, nullptr, src.data(), static_cast<uint32_t>(src.size()));
  }
  ~rpTestTree() {
    ts_tree_delete(tree);
    ts_parser_delete(parser);
  }
  // The node belongs to the tree and is good only as long as this object.
  TSNode root() const { return ts_tree_root_node(tree); }
  // The first call in the tree.
  TSNode firstCall() const {
    // Pushing the children last-first gives source order, so an outer call is found before the
    // calls in its arguments.
    std::vector<TSNode> stack{root()};
    while (!stack.empty()) {
      TSNode n = stack.back();
      stack.pop_back();
      if (pyKind(n) == "call") return n;
      for (uint32_t i = ts_node_named_child_count(n); i > 0; --i) stack.push_back(ts_node_named_child(n, i - 1));
    }
    // A null node tells the caller that there was no call.
    return TSNode{};
  }
};

// The tree ends with this function. That is fine because the topology is returned by value. An
// import map is passed only where a snippet needs names from elsewhere.
pyRouterTopology rpCollect(const std::string& src, std::string_view rel, const StringMap& imports = {}) {
  rpTestTree t(src);
  return collectRouterTopology(t.root(), t.src, rel, pyModulePath(rel), imports);
}

// An empty parent or prefix still leaves its blank, so a mount without a parent key starts with "
// <- " and one without a prefix ends in a space.
std::string rpMountText(const pyRouterMount& m) {
  return m.parent + " <- " + m.child + " (" + m.childName + ") " + m.prefix;
}

// A group without a prefix shows as two blanks before "app" or "ctor=", or as one trailing blank
// when neither follows.
std::string rpGroupText(const pyRouterGroup& g) {
  return g.key + " " + g.prefix + (g.isApp ? " app" : "") + (g.ctor.empty() ? "" : " ctor=" + g.ctor);
}

TEST(PyKinds, RouterTopology) {
  // The collector compares these names as strings, so a misspelt one would compile and then match
  // nothing.
  kindcheck::ExpectPyKinds({"call", "assignment", "class_definition", "function_definition", "attribute",
                            "identifier", "keyword_argument", "comment", "string", "interpolation", "string_content"},
                           {"left", "right", "function", "object", "attribute", "arguments", "name", "value",
                            "parameters", "body"});
}

TEST(PyRouterCollect, GroupsMountsAndAliases) {
  // Each line of the snippet stands for one case: known constructors, a factory call, mounts by
  // name, by keyword and on parents that are not names, a router local to a function, and one kept
  // on self.
  auto topo = rpCollect(R"(
app = FastAPI()
api = fastapi.APIRouter(prefix="/api")
router = build_router()
app.include_router(api, prefix="/v1")
api.include_router(users.router)
api.include_router(prefix="/kw", router=api)
get_app().include_router(api)
mod.app.include_router(make_router())

def make():
    r = APIRouter(prefix="/x")
    r.include_router(other)
    inner = build_router()
    return r

class Svc:
    def __init__(self):
        self.router = APIRouter(prefix="/svc")
    def setup(self):
        self.router.include_router(api)
)",
                        "app/main.py", {{"users", "app/api/endpoints/users"}});
  std::vector<std::string> groups;
  for (const auto& g : topo.groups) groups.push_back(rpGroupText(g));
  // The variable r does not appear. Its group is filed under the function make, and self.router
  // under the class Svc and not under __init__, so that setup could refer to it as well.
  EXPECT_THAT(groups, ElementsAre("app/main.app  app", "app/main.api /api", "app/main.make /x",
                                  "app/main.Svc.router /svc"));
  std::vector<std::string> mounts;
  for (const auto& m : topo.mounts) mounts.push_back(rpMountText(m));
  // Six mounts come from seven calls, because the one passing router=api has no positional
  // argument. users.router goes through the import map, while other and make_router are not
  // imported and are taken as names of app/main itself.
  EXPECT_THAT(mounts, ElementsAre("app/main.app <- app/main.api (api) /v1",
                                  "app/main.api <- app/api/endpoints/users.router (router) ",
                                  // a call result or attribute chain has no parent key
                                  " <- app/main.api (api) ", " <- app/main.make_router (make_router) ",
                                  // a router built in the function is found by its local name
                                  "app/main.make <- app/main.other (other) ",
                                  // self.router is an attribute, no plain name
                                  " <- app/main.api (api) "));
  // Of the two build_router() assignments only the module-level one counts. inner sits in make()
  // and is passed over.
  ASSERT_EQ(topo.aliases.size(), 1u);  // none inside a function
  EXPECT_EQ(topo.aliases[0].key, "app/main.router");
  EXPECT_EQ(topo.aliases[0].target, "app/main.build_router");
  EXPECT_EQ(topo.aliases[0].targetName, "build_router");
  EXPECT_EQ(topo.relFile, "app/main.py");
}

// A file naming no router word is read for its module-level aliases only,
// passing over function bodies; the aliases are the same as a full walk's
// (the same file with a router word in a comment).
TEST(PyRouterCollect, AliasesWithoutRouterWordsMatchTheFullWalk) {
  // No line here may contain one of the words the collector searches for, or the short walk would
  // not be exercised. A name with "Router" in it would be enough.
  const std::string src = R"(
svc = make_service()
if DEBUG:
    client = factory.build()

class Holder:
    inner = make_inner()
    def method(self):
        local = make_local()

def setup():
    hidden = make_hidden()
    def nested():
        deeper = make_deeper()
)";
  // Key and target are compared together, so a change in either shows up.
  auto keys = [](const pyRouterTopology& topo) {
    std::vector<std::string> out;
    for (const auto& a : topo.aliases) out.push_back(a.key + " -> " + a.target);
    return out;
  };
  const pyRouterTopology pruned = rpCollect(src, "app/m.py");
  // The added comment changes nothing in the code of the snippet but is enough to make the
  // collector enter function bodies.
  const pyRouterTopology full = rpCollect(src + "# APIRouter\n", "app/m.py");
  // client counts although it stands under an if, and inner although it stands in a class, whose
  // name does not become part of the key. The names bound in method, setup and nested are missing.
  EXPECT_THAT(keys(pruned), ElementsAre("app/m.svc -> app/m.make_service", "app/m.client -> app/m.factory.build",
                                        "app/m.inner -> app/m.make_inner"));
  EXPECT_EQ(keys(pruned), keys(full));
  EXPECT_THAT(pruned.groups, IsEmpty());
  EXPECT_THAT(pruned.mounts, IsEmpty());
}

TEST(PyRouterCollect, RouterConstructorsByShortName) {
  // The last segment of the called name decides. MyRouter, DefaultRouter and the bare Router are
  // kept with their class name for a later check, while Blueprint and routers.APIRouter need none
  // and carry no ctor.
  auto topo = rpCollect(R"(
a = MyRouter()
b = DefaultRouter(prefix="/d")
c = Router()
d = Blueprint("d", __name__)
e = routers.APIRouter()
f = Rter()
)",
                        "m.py");
  std::vector<std::string> groups;
  for (const auto& g : topo.groups) groups.push_back(rpGroupText(g));
  // DefaultRouter is still listed here, since collection sees one file and cannot tell what the
  // class derives from.
  EXPECT_THAT(groups,
              ElementsAre("m.a  ctor=MyRouter", "m.b /d ctor=DefaultRouter", "m.c  ctor=Router", "m.d ", "m.e "));
  // Rter is a factory call: an alias, never a group.
  ASSERT_EQ(topo.aliases.size(), 1u);
  EXPECT_EQ(topo.aliases[0].target, "m.Rter");
}

TEST(PyRouterCollect, PrefixTemplates) {
  // The cases are a constant joined with text, two adjacent literals, an f-string with a format
  // spec, a parameter used as a prefix, and an imported constant used inside a function.
  auto topo = rpCollect(R"(
a = APIRouter(prefix=settings.API + "/a")
b = APIRouter(prefix="/b" "/c")
c = APIRouter(prefix=f"/{x:>3}")

def make(BASE):
    d = APIRouter(prefix=BASE)
    a.include_router(d, prefix=cfg.V1)
)",
                        "m.py", {{"cfg", "app/cfg"}});
  ASSERT_EQ(topo.groups.size(), 4u);
  // Later assertions dereference the optional and index into it, so this one has to stop the test
  // on failure.
  ASSERT_TRUE(topo.groups[0].prefixParts.has_value());
  ASSERT_EQ(topo.groups[0].prefixParts->size(), 2u);
  // settings is not in the import map, so the reference is placed in the module m.
  EXPECT_EQ((*topo.groups[0].prefixParts)[0].ref, "m.settings.API");
  EXPECT_EQ((*topo.groups[0].prefixParts)[1].lit, "/a");
  EXPECT_EQ(topo.groups[1].prefix, "/b/c");  // all literal: no template
  EXPECT_FALSE(topo.groups[1].prefixParts.has_value());
  // Neither value can be known. Taking BASE for a module constant would give a wrong path, so the
  // prefix is left empty and no template is kept.
  for (int i : {2, 3}) {  // a format spec, a parameter shadowing a constant
    EXPECT_EQ(topo.groups[i].prefix, "") << i;
    EXPECT_FALSE(topo.groups[i].prefixParts.has_value()) << i;
  }
  ASSERT_EQ(topo.mounts.size(), 1u);
  ASSERT_TRUE(topo.mounts[0].prefixParts.has_value());
  // cfg is not bound inside make, so it is looked up in the import map even though the call stands
  // in a function.
  EXPECT_EQ((*topo.mounts[0].prefixParts)[0].ref, "app/cfg.V1");
}

TEST(PyRouterCollect, KwargStringTakesOnlyPlainStrings) {
  struct Case {
    std::string call;
    std::string want;
  };
  // When the keyword is given twice the first value wins. An f-string, a constant, an empty string
  // and a missing keyword all give the same empty result.
  const std::vector<Case> cases = {
      {R"(f(prefix="/a"))", "/a"},
      {R"(f(x, prefix='/b', prefix="/c"))", "/b"},
      {R"(f(prefix=f"/{v}"))", ""},
      {R"(f(prefix=PREFIX))", ""},
      {R"(f(prefix=""))", ""},
      {R"(f(other="/o"))", ""},
      {R"(f())", ""},
  };
  for (const auto& c : cases) {
    rpTestTree t(c.call);
    // The call text is printed on failure to show which row went wrong.
    EXPECT_EQ(kwargString(t.firstCall(), t.src, "prefix"), c.want) << c.call;
  }
}

TEST(PyRouterSubclasses, DirectAndTransitiveByShortName) {
  // Builds a class fact with one implements relation per base, the shape apiRouterSubclasses
  // reads.
  auto cls = [](std::string name, std::vector<std::string> bases) {
    facts::Fact f;
    f.kind = "symbol";
    f.name = facts::Str(name);
    f.SetProp("symbol_kind", "class");
    facts::RelationList rels;
    for (auto& b : bases) rels.push_back({"implements", facts::Str(b)});
    f.relations = facts::Relations(std::move(rels));
    return f;
  };
  // Versioned is found through Base, and Other through the bare name Versioned without its module.
  // DefaultRouter stays out because nothing links SimpleRouter to APIRouter, and Loose has no
  // bases at all.
  FactVec facts = {
      cls("a/v.Versioned", {"a/base.Base"}),  // listed before its base is known
      cls("a/base.Base", {"fastapi.APIRouter"}),
      cls("b/x.Other", {"object", "Versioned"}),
      cls("c/rest.DefaultRouter", {"rest_framework.routers.SimpleRouter"}),
      cls("c/rest.Loose", {}),
  };
  // It names APIRouter as a base but is a function, so it must not appear in the result.
  facts::Fact fn = cls("a/f.notAClass", {"APIRouter"});
  fn.SetProp("symbol_kind", "function");
  facts.push_back(fn);
  EXPECT_THAT(apiRouterSubclasses(facts), ElementsAre("Base", "Other", "Versioned"));

  // A deep hierarchy listed leaves first.
  FactVec deep;
  // The chain runs from C3000 down to C0, and C0 alone names APIRouter. All 3001 classes must be
  // found although each one is listed before its base, which a single pass in list order would
  // miss.
  const int n = 3000;
  for (int i = n; i > 0; --i) deep.push_back(cls("m.C" + std::to_string(i), {"m.C" + std::to_string(i - 1)}));
  deep.push_back(cls("m.C0", {"APIRouter"}));
  EXPECT_EQ(apiRouterSubclasses(deep).size(), static_cast<size_t>(n + 1));
}

// --- composition on hand-made topologies

facts::Fact rpRoute(std::string path) {
  // Name and path start out equal, as composition rewrites both. The method and the handler are
  // there so that a test can check they survive.
  facts::Fact f;
  f.kind = "route";
  f.name = facts::Str(path);
  f.SetProp("path", facts::Str(path));
  f.SetProp("method", "GET");
  f.relations = facts::Relations(facts::RelationList{{"handled_by", "x.h"}});
  return f;
}

// An empty ctor means a known constructor, so composition takes the group without looking for a
// class.
pyRouterGroup rpGroup(std::string key, std::string prefix, std::string ctor = {}) {
  pyRouterGroup g;
  g.key = std::move(key);
  g.prefix = std::move(prefix);
  g.ctor = std::move(ctor);
  return g;
}

pyRouterMount rpMount(std::string parent, std::string child, std::string prefix) {
  pyRouterMount m;
  // Has to come before child is moved from. "app/users.router" gives "router", and a key without a
  // dot gives the whole text, as npos + 1 is 0.
  m.childName = child.substr(child.rfind('.') + 1);
  m.parent = std::move(parent);
  m.child = std::move(child);
  m.prefix = std::move(prefix);
  return m;
}

std::vector<std::string> rpNames(const FactVec& facts) {
  std::vector<std::string> out;
  for (const auto& f : facts) out.emplace_back(f.name.view());
  return out;
}

// The package directories are left empty. These tests write their keys in full, so groups are
// found by exact match and the indexes hardly matter.
FactVec rpCompose(FactVec facts, const std::vector<pyRouterTopology>& topos, StringSet modules = {}) {
  return composeRouterPrefixes(std::move(facts), topos, modules, {});
}

TEST(PyRouterCompose, FeatureRouterUnderApplication) {
  // The application and the router come from two topologies, as they would from two files, and
  // meet only through the key "app/users.router".
  pyRouterTopology main{.relFile = "app/main.py"};
  main.groups = {rpGroup("app/main.app", "")};
  main.mounts = {rpMount("app/main.app", "app/users.router", "/api")};
  pyRouterTopology users{.relFile = "app/users.py"};
  users.groups = {rpGroup("app/users.router", "/users")};
  // Each entry names a position in the fact list and the group the route was declared on.
  users.routes = {{0, "app/users.router"}, {1, "app/users.router"}};
  FactVec got = rpCompose({rpRoute("/{id}"), rpRoute("/list/")}, {main, users});
  // The path above the router is "/api" and its own prefix "/users" follows, so "/{id}" becomes
  // "/api/users/{id}". The trailing slash of "/list/" is lost in joining.
  EXPECT_THAT(rpNames(got), ElementsAre("/api/users/{id}", "/api/users/list"));
  EXPECT_EQ(got[0].PropString("path").view(), "/api/users/{id}");
  EXPECT_EQ(got[0].PropString("method").view(), "GET");
  EXPECT_TRUE(got[0].HasRelation("handled_by", "x.h"));
}

TEST(PyRouterCompose, OneFactPerMountPointInSortedOrder) {
  pyRouterTopology t{.relFile = "m.py"};
  t.groups = {rpGroup("m.app", ""), rpGroup("m.r", "/items")};
  // The mounts are given with "/v2" first, so the expected order can only come from sorting.
  t.mounts = {rpMount("m.app", "m.r", "/v2"), rpMount("m.app", "m.r", "/v1")};
  t.routes = {{1, "m.r"}};
  FactVec got = rpCompose({rpRoute("/before"), rpRoute("/{id}"), rpRoute("/after")}, {t});
  // The route at index 1 is replaced by two facts in its own place, and its neighbours keep their
  // paths and their order.
  EXPECT_THAT(rpNames(got), ElementsAre("/before", "/v1/items/{id}", "/v2/items/{id}", "/after"));
}

TEST(PyRouterCompose, RootsUnknownGroupsAndUntouchedProjects) {
  pyRouterTopology t{.relFile = "m.py"};
  t.groups = {rpGroup("m.r", "/r/")};
  // Only index 0 names a known group. Index 1 has an unknown one, index 2 an empty one, and 99
  // lies beyond the three facts and must be ignored.
  t.routes = {{0, "m.r"}, {1, "m.nogroup"}, {2, ""}, {99, "m.r"}};
  EXPECT_THAT(rpNames(rpCompose({rpRoute("/x/"), rpRoute("/keep/"), rpRoute("keep2")}, {t})),
              ElementsAre("/r/x", "/keep/", "keep2"));

  // Without any group nothing is normalised.
  pyRouterTopology none{.relFile = "m.py"};
  none.routes = {{0, "m.r"}};
  // With no group the function returns early, and even the trailing slash remains.
  EXPECT_THAT(rpNames(rpCompose({rpRoute("/x/")}, {none})), ElementsAre("/x/"));
}

TEST(PyRouterCompose, MountCycles) {
  // Two routers that include each other and that no root reaches.
  pyRouterTopology loose{.relFile = "m.py"};
  loose.groups = {rpGroup("m.a", "/a"), rpGroup("m.b", "/b")};
  // Each router is mounted by the other, so neither can serve as a root.
  loose.mounts = {rpMount("m.a", "m.b", "/x"), rpMount("m.b", "m.a", "/y")};
  loose.routes = {{0, "m.a"}, {1, "m.b"}};
  // The trailing slashes show that the facts were passed through and not joined with an empty
  // prefix.
  EXPECT_THAT(rpNames(rpCompose({rpRoute("/p/"), rpRoute("/q/")}, {loose})), ElementsAre("/p/", "/q/"));

  // Under a root the cycle is cut where it comes back; the acyclic chains
  // keep every result.
  pyRouterTopology rooted{.relFile = "m.py"};
  rooted.groups = {rpGroup("m.app", ""), rpGroup("m.a", "/a"), rpGroup("m.b", "/b")};
  // From the application, a is reached at "/v1" and b at "/direct". From a at "/v1/a" the walk
  // goes on to b with "/x", and from b at "/direct/b" to a with "/y". Each chain ends there,
  // because the next step would return to a router already on it.
  rooted.mounts = {rpMount("m.app", "m.a", "/v1"), rpMount("m.a", "m.b", "/x"), rpMount("m.b", "m.a", "/y"),
                   rpMount("m.app", "m.b", "/direct")};
  rooted.routes = {{0, "m.a"}, {1, "m.b"}};
  EXPECT_THAT(rpNames(rpCompose({rpRoute("/p"), rpRoute("/q")}, {rooted})),
              ElementsAre("/direct/b/y/a/p", "/v1/a/p", "/direct/b/q", "/v1/a/x/b/q"));
}

TEST(PyRouterCompose, DuplicateKeysAndIgnoredRouterClasses) {
  // This fact lets Versioned count as an APIRouter subclass. It takes index 0, so the routes below
  // start at 1.
  facts::Fact base;
  base.kind = "symbol";
  base.name = "m.Versioned";
  base.SetProp("symbol_kind", "class");
  base.relations = facts::Relations(facts::RelationList{{"implements", "fastapi.APIRouter"}});

  pyRouterTopology t{.relFile = "m.py"};
  t.groups = {rpGroup("m.app", ""),
              // two routers built in one factory
              rpGroup("m.factory", "/one"), rpGroup("m.factory", "/two"),
              rpGroup("m.ver", "/ver", "Versioned"), rpGroup("m.rest", "/rest", "DefaultRouter")};
  // The mount of m.rest finds no group, because DefaultRouter has no class fact leading to
  // APIRouter and its group is left out.
  t.mounts = {rpMount("m.app", "m.factory", "/f"), rpMount("m.app", "m.ver", ""), rpMount("m.app", "m.rest", "/r")};
  t.routes = {{1, "m.factory"}, {2, "m.ver"}, {3, "m.rest"}};
  FactVec got = rpCompose({base, rpRoute("/a"), rpRoute("/b"), rpRoute("/c")}, {t});
  // The factory's own prefix is dropped since "/one" and "/two" disagree, but its mount prefix
  // "/f" still applies. m.ver keeps "/ver" below an empty mount prefix, and "/c" is left as it
  // was.
  EXPECT_THAT(rpNames(got), ElementsAre("m.Versioned", "/f/a", "/ver/b", "/c"));
}

TEST(PyRouterCompose, AliasesFactoriesAndUnnamedParents) {
  // router = build_router() in main; the factory's group is its function key.
  pyRouterTopology main{.relFile = "app/main.py"};
  main.groups = {rpGroup("app/main.app", "")};
  // The mount below names app/main.router, which is no group. This alias leads on to the factory's
  // group, where the prefix "/f" and the route are found.
  main.aliases = {{"app/main.router", "app/factory.build_router", "build_router"}};
  main.mounts = {rpMount("app/main.app", "app/main.router", "/api"),
                 // include_router on a call result: the parent has no key
                 rpMount("", "app/factory.make_other", "/o")};
  pyRouterTopology factory{.relFile = "app/factory.py"};
  factory.groups = {rpGroup("app/factory.build_router", "/f"), rpGroup("app/factory.make_other", "")};
  factory.routes = {{0, "app/factory.build_router"}, {1, "app/factory.make_other"}};
  // The empty parent key becomes a root without a prefix, so its child is served at "/o" and then
  // at the route's own path.
  EXPECT_THAT(rpNames(rpCompose({rpRoute("/x"), rpRoute("/y")}, {main, factory})),
              ElementsAre("/api/f/x", "/o/y"));
}

TEST(PyRouterResolveKey, ByKeyPackageInitAndShortName) {
  routerGroupMap groups;
  groups["app/api/__init__.router"] = rpGroup("app/api/__init__.router", "");
  groups["app/users.router"] = rpGroup("app/users.router", "");
  groups["app/items.router"] = rpGroup("app/items.router", "");
  groups["app/main.admin"] = rpGroup("app/main.admin", "");
  // The index must agree with the groups above, since the short-name step returns its entry
  // without looking it up again.
  routerShortIndex shortIdx = {{"router", {"app/api/__init__.router", "app/users.router", "app/items.router"}},
                               {"admin", {"app/main.admin"}}};
  const StringSet modules = {"app/api/__init__", "app/users", "app/items", "app/main"};
  const StringSet pkgDirs = {"app", "app/api"};
  const suffixIndex idx = buildSuffixIndex(modules, pkgDirs);
  const StringSet roots = importableRoots(modules, pkgDirs);
  // Left empty, so no case here depends on a name passed on by another module.
  const reexportIndex reexports;
  struct Case {
    std::string written, name, want;
  };
  // The rows follow the order of the lookup: exact key, package written with a slash, dotted
  // module, dotted package, then the short name. "x/y.admin" matches no key, but admin is borne by
  // a single group, so that one is taken.
  const std::vector<Case> cases = {
      {"app/users.router", "router", "app/users.router"},
      {"app/api.router", "router", "app/api/__init__.router"},
      {"app.users.router", "router", "app/users.router"},
      {"app.api.router", "router", "app/api/__init__.router"},
      {"x/y.admin", "admin", "app/main.admin"},
      {"api.v1.router", "router", ""},  // three groups named router
      {"nothing", "nothing", ""},
  };
  for (const auto& c : cases) {
    // The directory "app" is where the written name is assumed to stand.
    EXPECT_EQ(resolveRouterKey(c.written, c.name, groups, shortIdx, idx, roots, "app", reexports), c.want)
        << c.written;
  }
}

// --- the whole extractor over a temporary repository

class PyRouterRepoTest : public ::testing::Test {
 protected:
  // Writes a file below the temporary root and lists it for the extractor. The list keeps the
  // order of the calls, so a test that compares facts in order depends on it.
  void Write(const std::string& rel, const std::string& body) {
    std::filesystem::path p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary and closes at the end of the statement, so the content is on disk
    // before Extract reads it.
    std::ofstream(p) << body;
    files_.push_back(rel);
  }
  // "METHOD path" of every server route, in fact order.
  std::vector<std::string> Routes() {
    PythonExtractor x;
    auto got = x.Extract(base::Context::background(), root_.string(), files_);
    EXPECT_TRUE(got.ok());
    std::vector<std::string> out;
    // EXPECT_TRUE does not stop the function, so this return keeps a failed result from being
    // dereferenced.
    if (!got.ok()) return out;
    for (const auto& f : *got) {
      if (f.kind.view() != "route" || f.PropString("role").view() != "server") continue;
      out.push_back(std::string(f.PropString("method").view()) + " " + std::string(f.name.view()));
    }
    return out;
  }
  // Must be declared before root_, which is initialised from it.
  const base::TempTree tmp_{"py-routers"};
  const std::filesystem::path root_ = tmp_.path();
  plugin::FileList files_;
};

TEST_F(PyRouterRepoTest, ThreeLevelsAcrossFilesWithSettingsPrefix) {
  Write("requirements.txt", "fastapi\n");
  Write("app/__init__.py", "");
  Write("app/core/__init__.py", "");
  // The prefix constant is a class attribute reached through an instance, so settings.API_V1 has
  // to be followed from the variable to its class.
  Write("app/core/config.py", "class Settings:\n    API_V1 = \"/api/v1\"\n\nsettings = Settings()\n");
  // The same router is mounted twice, once with a prefix that resolves and once with one that does
  // not, so each route below it must come out twice.
  Write("app/main.py",
        "from fastapi import FastAPI\nfrom app.api import api_router\nfrom app.core.config import settings\n"
        "app = FastAPI()\napp.include_router(api_router, prefix=settings.API_V1)\n"
        "app.include_router(api_router, prefix=settings.MISSING)\n");
  // The middle router lives in the package's own module, while main.py imports it from app.api. It
  // has no prefix of its own and mounts users.router through a relative import.
  Write("app/api/__init__.py",
        "from fastapi import APIRouter\nfrom .endpoints import users\napi_router = APIRouter()\n"
        "api_router.include_router(users.router)\n");
  Write("app/api/endpoints/__init__.py", "");
  Write("app/api/endpoints/users.py",
        "from fastapi import APIRouter\nrouter = APIRouter(prefix=\"/users\")\n\n"
        "@router.get(\"/{user_id}/\")\ndef get_user(user_id):\n    return user_id\n");
  // A prefix that does not render counts as empty.
  EXPECT_THAT(Routes(), ElementsAre("GET /api/v1/users/{user_id}", "GET /users/{user_id}"));
}

TEST_F(PyRouterRepoTest, FactorySelfRouterAndBlueprints) {
  Write("requirements.txt", "fastapi\nflask\n");
  // build_router holds one router and two holds a pair with different prefixes. Both routers in
  // two are filed under the function's key.
  Write("svc/factory.py",
        "from fastapi import APIRouter\n\ndef build_router():\n    router = APIRouter(prefix=\"/f\")\n\n"
        "    @router.get(\"/ping\")\n    def ping():\n        return 1\n\n    return router\n\n"
        "def two():\n    a = APIRouter(prefix=\"/a\")\n    b = APIRouter(prefix=\"/b\")\n\n"
        "    @a.get(\"/shared\")\n    def shared():\n        return 1\n\n    return a\n");
  // Nothing mounts this router. The route is declared in a different method from the one that
  // builds it, so the group has to be found through the class.
  Write("svc/views.py",
        "from fastapi import APIRouter\n\nclass Views:\n    def __init__(self):\n"
        "        self.router = APIRouter(prefix=\"/views\")\n\n    def setup(self):\n"
        "        @self.router.get(\"/all\")\n        def all_():\n            return 1\n");
  Write("svc/main.py",
        "from fastapi import FastAPI\nfrom svc.factory import build_router, two\nfrom flask import Blueprint\n"
        "app = FastAPI()\napp.include_router(build_router(), prefix=\"/api\")\n"
        "app.include_router(two(), prefix=\"/t\")\n"
        "bp = Blueprint(\"bp\", __name__, url_prefix=\"/bp\")\n\n@bp.route(\"/orders/\")\n"
        "def orders():\n    return 1\n");
  std::vector<std::string> got = Routes();
  // ping gets "/api" and "/f". shared gets only "/t", because "/a" and "/b" disagree and neither
  // is used. The view and the blueprint are mounted nowhere and are served at their own prefixes.
  EXPECT_THAT(got, ::testing::UnorderedElementsAre("GET /api/f/ping", "GET /t/shared", "GET /views/all",
                                                   "GET /bp/orders"));
}

TEST_F(PyRouterRepoTest, DjangoIncludesOfAnyURLModuleAndTheViewsTheyName) {
  Write("requirements.txt", "Django==4.2\n");
  // The included module is called private, not urls, so a search by the usual file name would miss
  // it.
  Write("config/urls.py",
        "from django.urls import include, path\nfrom shop import views\n"
        "urlpatterns = [\n    path('', views.home),\n    path('private/', include('shop.urls.private')),\n]\n");
  Write("shop/__init__.py", "");
  Write("shop/urls/__init__.py", "");
  // A URL module named after what it serves; a list added to urlpatterns
  // is served where urlpatterns is, and "" at the include's own path.
  Write("shop/urls/private.py",
        "from django.urls import path\nfrom shop.views import AccountView, orders\n"
        "extra = [path('orders/', orders)]\n"
        "urlpatterns = [path('', AccountView.as_view())]\nurlpatterns += extra\n");
  Write("shop/views.py",
        "from django.views import View\n\ndef home(request):\n    return 1\n\n"
        "def orders(request):\n    return 1\n\nclass AccountView(View):\n    pass\n");
  // Extract is called directly here instead of through Routes(), since the handler of each route
  // is checked too.
  PythonExtractor x;
  auto got = x.Extract(base::Context::background(), root_.string(), files_);
  ASSERT_TRUE(got.ok());
  std::vector<std::string> routes;
  for (const auto& f : *got) {
    if (f.kind.view() != "route") continue;
    std::string line = f.name.str();
    for (const auto& r : f.Rels()) {
      if (r.kind == "handled_by") line += " -> " + r.target.str();
    }
    // No route fact may still carry view_ref in the final output, whether or not its view was
    // found.
    EXPECT_EQ(f.Prop("view_ref"), nullptr);
    routes.push_back(std::move(line));
  }
  // The empty path in private.py is served at "private/" itself. orders is declared in the list
  // extra but is still served below "private/", because that list is added to urlpatterns.
  EXPECT_THAT(routes, ::testing::UnorderedElementsAre("* / -> shop/views.home", "* private/orders/ -> shop/views.orders",
                                                      "* private/ -> shop/views.AccountView"));
}

TEST_F(PyRouterRepoTest, FlaskBlueprintsAreServedBelowTheirPrefixes) {
  Write("requirements.txt", "flask\n");
  // The blueprint is made in the package and routed in a module that
  // imports it; registering it with a url_prefix serves it there instead of
  // its own, and a nested blueprint is served below its parent's.
  Write("shop/admin/__init__.py",
        "from flask import Blueprint\nbp = Blueprint(\"admin\", __name__, url_prefix=\"/admin\")\nfrom . import views\n");
  // The route is on a name imported from the package, so its group has to be found through the
  // import and not in this module.
  Write("shop/admin/views.py",
        "from . import bp\n\n@bp.route(\"/users\")\ndef users():\n    return 1\n");
  // v1 is registered on api without a url_prefix and keeps its own, so the two prefixes add up.
  // lone is registered nowhere.
  Write("shop/api.py",
        "from flask import Blueprint\napi = Blueprint(\"api\", __name__, url_prefix=\"/api\")\n"
        "v1 = Blueprint(\"v1\", __name__, url_prefix=\"/v1\")\n"
        "@v1.route(\"/items\", methods=[\"POST\"])\ndef items():\n    return 1\n"
        "api.register_blueprint(v1)\n"
        "lone = Blueprint(\"lone\", __name__, url_prefix=\"/lone\")\n"
        "@lone.route(\"/\")\ndef lone_index():\n    return 1\n");
  // Flask is not among the constructors that make a group, so app becomes one only by being the
  // parent of a mount. The first registration gives a url_prefix and the second does not, which
  // covers both ways of placing a blueprint.
  Write("shop/app.py",
        "from flask import Flask\nfrom shop.admin import bp as admin_bp\nfrom shop.api import api\n"
        "app = Flask(__name__)\napp.register_blueprint(admin_bp, url_prefix=\"/backoffice\")\n"
        "app.register_blueprint(api)\n\n@app.route(\"/health\")\ndef health():\n    return 1\n");
  // "/admin" is gone from the first path because "/backoffice" replaces it. items gets "/api" and
  // "/v1", and the "/" route of lone folds into "/lone". health stays at its own path, as app has
  // no prefix.
  EXPECT_THAT(Routes(), ::testing::UnorderedElementsAre("GET /backoffice/users", "POST /api/v1/items", "GET /lone",
                                                        "GET /health"));
}

}  // namespace
}  // namespace tarvo::pythonextractor
