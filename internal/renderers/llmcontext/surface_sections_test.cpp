/*
 * Checks the text of the cross-repository, entry point, route and storage sections, and the two
 * small helpers for sample previews and path prefixes. The builders at the top make facts with
 * just the props these sections read. Each test puts such facts into a snapshot, renders one or
 * more sections and compares the Markdown. Facts are often added out of order, so the expected
 * texts also fix the sorting, and the larger tests sit at or just past the limits of 15, 25 and
 * 60.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/renderers/llmcontext/sections.h"
#include "internal/renderers/llmcontext/testing.h"

namespace tarvo::llmcontext {
namespace {

using testing::MakeFact;
using testing::SnapshotOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The type prop is what renderCrossRepo selects by; a dependency fact without it is an ordinary
// import and is passed over.
facts::Fact CrossRepo(std::string_view name, std::string_view repo) {
  facts::Fact f = MakeFact("dependency", name, "", repo);
  f.SetProp("type", base::Value("cross_repo"));
  return f;
}

// Without a method the prop is not set at all, so the sections print an empty place for it.
facts::Fact Route(std::string_view path, std::string_view file, std::string_view method = "") {
  facts::Fact f = MakeFact("route", path, file);
  if (!method.empty()) f.SetProp("method", base::Value(method));
  return f;
}

// Each symbol gets the same file, which is why src/app.go appears in all the expected lines for
// functions.
facts::Fact Function(std::string_view name, bool exported, std::string_view symbol_kind = "function") {
  facts::Fact f = MakeFact("symbol", name, "src/app.go");
  f.SetProp("symbol_kind", base::Value(symbol_kind));
  if (exported) f.SetProp("exported", base::Value(true));
  return f;
}

// The snapshot is not empty: lodash is a dependency without the cross_repo type, and pkg.helper is
// an exported function whose name is neither a main nor a handler.
TEST(SurfaceSections, AreLeftOutWithoutTheirFactsButEntryPointsSaysSo) {
  const facts::Snapshot s = SnapshotOf({MakeFact("dependency", "lodash", "a.ts"), Function("pkg.helper", true)});
  const Input in(s);
  EXPECT_EQ(renderCrossRepo(in), "");
  EXPECT_EQ(renderRoutes(in), "");
  EXPECT_EQ(renderStorage(in), "");
  EXPECT_EQ(renderEntryPoints(in), "## Entry Points\n\n_No entry points detected._\n\n");
}

// A frontend with no server: its calls and its mock server's routes are no
// routes it serves.
TEST(SurfaceSections, OnlyServedRoutesAreRoutesOrEntryPoints) {
  facts::Fact call = Route("/images/x.jpeg", "src/App.jsx", "GET");
  call.SetProp("role", "client");
  facts::Fact mock = Route("/api/articles", "src/mocks/handlers.ts", "GET");
  mock.SetProp("test_double", true);
  const facts::Snapshot s = SnapshotOf({call, mock});
  // The two renderers print each route the Input lists, so client calls and test doubles have to
  // be kept out when the Input is built.
  const Input in(s);
  EXPECT_EQ(renderRoutes(in), "");
  EXPECT_EQ(renderEntryPoints(in), "## Entry Points\n\n_No entry points detected._\n\n");
}

TEST(CrossRepo, NamesTheProviderByItsLastDependsOnElseByTheName) {
  facts::Fact by_name = CrossRepo("web -> api", "web");
  facts::Fact by_relation = CrossRepo("web -> api", "web");
  by_relation.AddRelation("depends_on", "legacy");
  by_relation.AddRelation("depends_on", "orders");
  // With no relation and no arrow in the name, the provider falls back to the consumer's own
  // label, so both cells read mobile.
  facts::Fact bare = CrossRepo("mobile", "mobile");
  // Counts read back from JSON are floats: they count like integers, and a
  // count below 1 leaves its part out.
  by_name.SetProp("via", base::Value(base::ValueList{base::Value("http"), base::Value(1.0), base::Value("imports")}));
  by_name.SetProp("endpoint_count", base::Value(5.0));
  by_name.SetProp("endpoints", base::Value(base::StringList{"a", "b", "c", "d", "e"}));
  by_name.SetProp("import_count", base::Value(2));
  // Truncated to 0, which is below 1, so no endpoint part appears and the detail starts with the
  // shared symbol.
  by_relation.SetProp("endpoint_count", base::Value(0.9));
  by_relation.SetProp("symbol_count", base::Value(int64_t{1}));
  // The two web facts have equal names, so they keep this order: the orders row comes before the
  // api row. The mobile fact is stored last but sorts first.
  const facts::Snapshot s = SnapshotOf({by_relation, by_name, bare});
  EXPECT_EQ(renderCrossRepo(Input(s)),
            "## Cross-Repo Dependencies\n\n"
            "How requests and code flow between repositories. Traverse from a repo label (service node) to follow "
            "these edges.\n\n"
            "| Consumer | Provider | Via | Detail |\n"
            "|----------|----------|-----|--------|\n"
            "| `mobile` | `mobile` |  | cross-repo dependency |\n"
            "| `web` | `orders` |  | 1 shared symbol(s):  |\n"
            "| `web` | `api` | http+imports | 5 endpoint(s): a, b, c, \u2026; 2 import(s):  |\n"
            "\n");
}

// Three samples are shown whole; the dots come only when something was left out, as with five.
TEST(CrossRepo, PreviewsAtMostThreeSamples) {
  struct Case {
    std::vector<std::string_view> in;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{"a"}, "a"},
      {{"a", "b", "c"}, "a, b, c"},
      {{"a", "b", "c", "d", "e"}, "a, b, c, \u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(samplePreview(c.in), c.want);
}

TEST(EntryPoints, FindsMainsExportedHandlerFunctionsAppsAndRoutes) {
  facts::Fact app = MakeFact("symbol", "ShopApp", "Shop/ShopApp.swift");
  app.SetProp("ios_component", base::Value("swiftui_app"));
  // Five of the eight facts give a line. Among those left out, cli.main has the right name but is
  // a method, so it is not listed as a main.
  const facts::Snapshot s = SnapshotOf({
      Function("main.main", true),
      Function("api.HandleOrders", true),
      Function("api.serveRequest", true, "method"),  // only functions are handlers
      Function("api.handlerFor", false),             // and only exported ones
      Function("cli.main", false, "method"),
      app,
      Route("/orders", "api/routes.go", "GET"),
      Route("/health", "api/routes.go"),
  });
  // The kinds follow byte order: app, handler, main, route. The /health line has two spaces where
  // its method would be, which also puts it ahead of GET.
  EXPECT_EQ(renderEntryPoints(Input(s)),
            "## Entry Points\n\n"
            "- **app**: `ShopApp` (Shop/ShopApp.swift)\n"
            "- **handler**: `api.HandleOrders` (src/app.go)\n"
            "- **main**: `main.main` (src/app.go)\n"
            "- **route**  `/health` (api/routes.go)\n"
            "- **route** GET `/orders` (api/routes.go)\n"
            "\n");
}

TEST(EntryPoints, ShowsEveryMainButFifteenOfOtherKinds) {
  std::vector<facts::Fact> fs;
  // Starting at 10 keeps all the numbers two digits long, so byte order and number order agree.
  for (int i = 0; i < 20; ++i) fs.push_back(Function("cmd" + std::to_string(10 + i) + ".main", false));
  for (int i = 0; i < 16; ++i) fs.push_back(Function("api.Handle" + std::to_string(10 + i), true));
  const std::string text = renderEntryPoints(Input(SnapshotOf(fs)));
  // The 16 handlers run from Handle10 to Handle25, so the fifteenth and last one shown is
  // Handle24.
  EXPECT_THAT(text, StartsWith("## Entry Points\n\n16 handlers, 15 shown:\n- **handler**: `api.Handle10`"));
  EXPECT_THAT(text, HasSubstr("`api.Handle24` (src/app.go)\n"
                              "- \u2026 and 1 more (query_facts(kind=\"route\") for all)\n"
                              "- **main**: `cmd10.main`"));
  EXPECT_THAT(text, Not(HasSubstr("api.Handle25")));
  EXPECT_THAT(text, HasSubstr("- **main**: `cmd29.main` (src/app.go)\n\n"));
  // The line with the counts appears only when something is cut, and all 20 mains are shown.
  EXPECT_THAT(text, Not(HasSubstr("mains")));
}

TEST(Routes, SixtyRoutesMakeTheTableSortedByPathThenFile) {
  std::vector<facts::Fact> fs;
  for (int i = 0; i < 59; ++i) fs.push_back(Route("/r" + std::to_string(10 + i), "b.ts", "GET"));
  // The sixtieth route, so the table is still used. It is added last but printed first: it shares
  // /r10 with another route, and a.ts sorts before b.ts.
  facts::Fact typed = Route("/r10", "a.ts", "POST");
  typed.SetProp("type", base::Value("rest"));
  fs.push_back(typed);
  const std::string text = renderRoutes(Input(SnapshotOf(fs)));
  EXPECT_THAT(text, StartsWith("## Routes\n\n"
                               "| Method | Path | File | Type |\n"
                               "|--------|------|------|------|\n"
                               "| POST | `/r10` | `a.ts` | rest |\n"
                               "| GET | `/r10` | `b.ts` |  |\n"
                               "| GET | `/r11` | `b.ts` |  |\n"));
}

TEST(Routes, SixtyOneRoutesAreGroupedByPrefixKeepingSixtyGroups) {
  std::vector<facts::Fact> fs;
  for (int i = 0; i < 70; ++i) fs.push_back(Route("/g" + std::to_string(100 + i) + "/x", "a.ts"));
  // These three routes share the group /api, with or without the leading slash. Sorted by name,
  // "/api" comes before "/api/users/list" and "api/users", so it is the example.
  fs.push_back(Route("/api/users/list", "a.ts", "GET"));
  fs.push_back(Route("api/users", "b.ts", "POST"));
  fs.push_back(Route("/api", "c.ts", "GET"));
  // The 73 routes fall into 71 groups. The cap of 60 leaves /api, first with 3 routes, and 59
  // groups of one route each, /g100 to /g158.
  const std::string text = renderRoutes(Input(SnapshotOf(fs)));
  EXPECT_THAT(text, StartsWith("## Routes\n\n"
                               "73 routes, grouped by path prefix. query_facts(kind=\"route\") for all of them.\n\n"
                               "| Prefix | Routes | Methods | Example |\n"
                               "|--------|--------|---------|----------|\n"
                               "| `/api` | 3 | GET, POST | `/api` |\n"
                               "| `/g100` | 1 |  | `/g100/x` |\n"));
  EXPECT_THAT(text, HasSubstr("| `/g158` | 1 |  | `/g158/x` |\n\n"));
  EXPECT_THAT(text, Not(HasSubstr("/g159")));
}

// Only one leading slash is dropped, so "//x" stays whole, while a double slash further in, as in
// "/a//b", just ends the first segment.
TEST(Routes, GroupsByTheFirstPathSegment) {
  struct Case {
    std::string_view path, want;
  } cases[] = {
      {"/api/users/list", "/api"}, {"api/users", "/api"}, {"/users", "/users"}, {"/", "/"},
      {"", "/"},                   {"//x", "//x"},        {"/a//b", "/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(pathPrefix(c.path), c.want) << c.path;
}

TEST(Storage, SixtyFactsMakeTheTable) {
  facts::Fact users = MakeFact("storage", "users", "db/users.rb");
  users.SetProp("storage_kind", base::Value("table"));
  users.SetProp("operation", base::Value("read"));
  // The cache fact has neither a kind nor an operation. The table leaves those cells empty, unlike
  // the summary, which files such a store under unknown.
  EXPECT_EQ(renderStorage(Input(SnapshotOf({users, MakeFact("storage", "cache", "c.rb")}))),
            "## Storage\n\n"
            "| Name | Kind | Operation | File |\n"
            "|------|------|-----------|------|\n"
            "| `cache` |  |  | `c.rb` |\n"
            "| `users` | table | read | `db/users.rb` |\n"
            "\n");
}

TEST(Storage, PastSixtyFactsListsTwentyFiveDistinctNamesPerKind) {
  std::vector<facts::Fact> fs;
  // 26 names in two files each make 52 facts, and the ten below bring the total to 62, past the
  // limit of 60. The table kind then counts 26 distinct names, shows t10 to t34 and reports 1
  // more.
  for (int i = 0; i < 26; ++i) {
    for (std::string_view file : {"a.rb", "b.rb"}) {  // one table in two files counts once
      facts::Fact f = MakeFact("storage", "t" + std::to_string(10 + i), file);
      f.SetProp("storage_kind", base::Value("table"));
      fs.push_back(f);
    }
  }
  for (int i = 0; i < 10; ++i) fs.push_back(MakeFact("storage", "k" + std::to_string(i), "c.rb"));
  std::string names;
  // The separator carries the closing and opening backticks between two names; the outermost pair
  // is in the expected text below.
  for (int i = 0; i < 25; ++i) names += (i ? "`, `t" : "t") + std::to_string(10 + i);
  EXPECT_EQ(renderStorage(Input(SnapshotOf(fs))),
            "## Storage\n\n"
            "62 data stores. query_facts(kind=\"storage\") for all of them.\n\n"
            "- **table** (26): `" + names + "` \u2026 and 1 more\n"
            "- **unknown** (10): `k0`, `k1`, `k2`, `k3`, `k4`, `k5`, `k6`, `k7`, `k8`, `k9`\n"
            "\n");
}

}  // namespace
}  // namespace tarvo::llmcontext
