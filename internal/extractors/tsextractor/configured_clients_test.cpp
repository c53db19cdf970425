/*
 * Runs the configured-client recogniser over small TypeScript sources and a fixture project, and
 * checks the facts, counts and callers that come out. Typically a case builds a specification with
 * apiSpec, wraps a method body with inShop and hands both to runOn, which parses, recognises,
 * appends the findings to the file's statement facts and then attributes callers. The counts kept
 * per specification are the input of clientCoverageFacts; the fixture test first merges those of
 * two files. The tests of the parts skip this path and call one helper directly on a node picked
 * out of the parsed tree.
 */
#include "internal/extractors/tsextractor/configured_clients.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/config/config.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/extractors/tsextractor/walk.h"

namespace tarvo::tsextractor::clients {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Describes a client with two call shapes: `get(path, options)`, whose verb may stand in the
// options under `method`, and `call(service, path)`, where the path moves to the second argument
// because the first names the service. Argument positions count from 0. The sources in these tests
// must type their member as `ApiClient`, the one receiver type listed, to be recognised.
clientspec::Spec apiSpec(std::string default_verb = "") {
  clientspec::Method get;
  get.name = "get";
  get.path_arg = 0;
  get.options_arg = 1;
  get.verb_option = "method";
  get.default_verb = std::move(default_verb);
  clientspec::Method call;
  call.name = "call";
  call.service_arg = 0;
  call.path_arg = 1;
  return clientspec::Spec{"api", "typescript", {"ApiClient"}, {get, call}};
}

// The configured facts exist twice, in `result.facts` and as copies at the end of `facts`. Only
// the copies go through attributeClientCallers, so a check of `caller` has to read `facts`.
struct FileRun {
  configuredClientResult result;
  FactVec facts;  // symbols of the file, then the configured facts, callers attributed
};

FileRun runOn(const std::string& src, const clientspec::SpecList& specs, const std::string& file = "src/shop.ts") {
  const testing::ParsedTS parsed = testing::ParseTS(src);
  tsFileContext ctx;
  ctx.source = parsed.source;
  ctx.file = file;
  // The directory is derived from the file name, so a test that passes another `file` also moves
  // the `declares` target and the symbol prefix.
  ctx.dir = base::path::dir(file);
  FileRun run;
  run.result = clients::configuredClientFacts(*parsed.kinds, parsed.root, ctx, specs);
  // Symbols go in before the configured facts, and attribution runs last, when both are in one
  // vector. Tests lean on this order: with a single client call, `run.facts.back()` is its fact.
  run.facts = extractStatements(*parsed.kinds, parsed.root, ctx, 2);
  run.facts.insert(run.facts.end(), run.result.facts.begin(), run.result.facts.end());
  attributeClientCallers(*parsed.kinds, parsed.root, run.facts);
  return run;
}

// The class around a method body.
std::string inShop(const std::string& body, const std::string& members = "") {
  return "export class Shop {\n  constructor(private api: ApiClient) {}\n" + members + "  async load(id: string) {\n" +
         body + "\n  }\n}\n";
}

struct Outcome {
  std::string path;    // the fact's name, empty when no fact
  std::string method;
  std::string skipped;  // the cause counted, empty when none
};

// Condenses a run with one client call into its path, verb and skip cause. Only the first fact and
// the first cause are read, so a body with several calls would be checked in part.
Outcome outcomeOf(const FileRun& run) {
  Outcome out;
  if (!run.result.facts.empty()) {
    out.path = run.result.facts[0].name.str();
    out.method = run.result.facts[0].PropString("method").str();
  }
  // The count entry is looked up under the name apiSpec gives, so a specification renamed by a
  // test would show no cause here.
  auto it = run.result.counts.find("api");
  if (it != run.result.counts.end() && !it->second.skipped.empty()) out.skipped = it->second.skipped.begin()->first;
  return out;
}

// Pins the length of the pattern text, so an edit that drops or adds a character fails here even
// if no sample call notices it.
TEST(ConfiguredClientPatterns, QuotedLengthHolds) { EXPECT_EQ(thisMemberCallPattern.size(), 61u); }

// Each row is one call in its own run. A row expects either a path with a verb or a skip cause,
// never both, since a skipped call leaves no fact.
TEST(ConfiguredClientCalls, PathsVerbsAndSkipCauses) {
  struct Case {
    const char* label;
    std::string body;
    std::string members;
    std::string default_verb;
    Outcome want;
  };
  // The verb comes from the options if they hold a known one, else from the default, else it is
  // `*`: `'fetch'` is no verb, so that row falls back to GET, while `HttpMethod.Post` counts by
  // its last part, upper-cased. Paths are folded from literals, class constants and locals
  // assigned once: `BASE + '/x'` with BASE `'/base'` gives `/base/x`. An unknown part inside a
  // template becomes `{}`, but a path that is nothing but an unknown name is skipped as
  // `dynamic_path`.
  const std::vector<Case> cases = {
      {"no verb stated", "this.api.get('/orders');", "", "", {"/orders", "*", ""}},
      {"default verb", "this.api.get('/orders');", "", "GET", {"/orders", "GET", ""}},
      {"verb from options", "this.api.get('/orders', { method: 'POST' });", "", "GET", {"/orders", "POST", ""}},
      {"enum verb", "this.api.get('/orders', { 'method': HttpMethod.Post });", "", "", {"/orders", "POST", ""}},
      {"upper enum verb", "this.api.get('/orders', { method: Verb.DELETE });", "", "", {"/orders", "DELETE", ""}},
      {"no verb word", "this.api.get('/orders', { method: 'fetch' });", "", "GET", {"/orders", "GET", ""}},
      {"single-assigned local", "const BASE = '/base';\nthis.api.get(BASE + '/x');", "", "", {"/base/x", "*", ""}},
      {"local through locals", "const A = '/a';\nconst B = A + '/b';\nthis.api.get(B);", "", "", {"/a/b", "*", ""}},
      {"local assigned twice", "let BASE = '/base';\nBASE = '/other';\nthis.api.get(BASE + '/x');", "", "",
       {"", "", "dynamic_path"}},
      {"parameter shadows", "this.api.get(id);", "", "", {"", "", "dynamic_path"}},
      {"class constant in template", "this.api.get(`${this.root}/items/${id}`);", "  root = '/shop';\n", "",
       {"/shop/items/{}", "*", ""}},
      {"static constant", "this.api.get(Shop.BASE + '/list');", "  static BASE = '/v1';\n", "", {"/v1/list", "*", ""}},
      {"missing path", "this.api.get();", "", "", {"", "", "missing_path_argument"}},
      {"absolute url", "this.api.get('https://x.example/orders');", "", "", {"", "", "non_route_path"}},
      {"root only", "this.api.get('/');", "", "", {"", "", "non_route_path"}},
      {"leading slash added", "this.api.get('items');", "", "", {"/items", "*", ""}},
      {"nested member", "this.api.admin.get('/x');", "", "", {"/x", "*", ""}},
      {"awaited receiver", "(await this.api).get('/x');", "", "", {"/x", "*", ""}},
      {"non-null receiver", "this.api!.get('/x');", "", "", {"/x", "*", ""}},
      {"split callee", "this\n  .api\n  .get('/x');", "", "", {"/x", "*", ""}},
  };
  for (const Case& c : cases) {
    // The default verb belongs to the specification, so every row needs a fresh one.
    const FileRun run = runOn(inShop(c.body, c.members), {apiSpec(c.default_verb)});
    const Outcome got = outcomeOf(run);
    EXPECT_EQ(got.path, c.want.path) << c.label;
    EXPECT_EQ(got.method, c.want.method) << c.label;
    EXPECT_EQ(got.skipped, c.want.skipped) << c.label;
  }
}

TEST(ConfiguredClientCalls, FactCarriesSpecServiceHintAndDeclares) {
  // The three calls differ only in how well the service argument resolves. All three still yield a
  // route, because the service affects `target_hint` alone and an unknown service is no reason to
  // skip.
  const FileRun run = runOn(inShop("this.api.call('billing', '/invoices');\nthis.api.call(svc, '/x');\n"
                               "this.api.call(`${x}-svc`, '/y');"),
                        {apiSpec()});
  ASSERT_EQ(run.result.facts.size(), 3u);
  const facts::Fact& f = run.result.facts[0];
  EXPECT_EQ(f.kind, "route");
  EXPECT_EQ(f.name, "/invoices");
  EXPECT_EQ(f.file, "src/shop.ts");
  EXPECT_EQ(f.line, 4);
  EXPECT_EQ(f.PropString("role"), "client");
  EXPECT_EQ(f.PropString("framework"), "configured-client");
  EXPECT_EQ(f.PropString("language"), "typescript");
  EXPECT_EQ(f.PropString("source"), "configured-http-client");
  EXPECT_EQ(f.PropString("client_spec"), "api");
  EXPECT_EQ(f.PropString("target_hint"), "billing");
  // The property is absent rather than false for ordinary files, hence the null check.
  EXPECT_EQ(f.Prop("test_double"), nullptr);
  EXPECT_TRUE(f.HasRelation("declares", "src"));
  EXPECT_EQ(run.result.facts[1].Prop("target_hint"), nullptr);  // unresolved service
  EXPECT_EQ(run.result.facts[2].Prop("target_hint"), nullptr);  // holds "{}"

  // The same call in a file under `__mocks__` keeps its fact but is marked, which shows that the
  // mark depends on the file path and not on the source.
  const FileRun mock = runOn(inShop("this.api.get('/x');"), {apiSpec()}, "src/__mocks__/shop.ts");
  ASSERT_EQ(mock.result.facts.size(), 1u);
  EXPECT_TRUE(mock.result.facts[0].PropBool("test_double"));
}

// Three calls must stay out: one on a member of another type, one in a class nested in a function,
// and one on a bare `api` that is no member of `this`.
TEST(ConfiguredClientCalls, OnlyTypedMembersOfTopLevelClassesCount) {
  const std::string src =
      "export class Shop {\n"
      "  constructor(private api: ApiClient, private other: Other) {}\n"
      "  load() { this.other.get('/x'); }\n"
      "}\n"
      "function make() {\n"
      "  class Inner { constructor(private api: ApiClient) {} load() { this.api.get('/inner'); } }\n"
      "}\n"
      "api.get('/outside');\n";
  const FileRun run = runOn(src, {apiSpec()});
  EXPECT_THAT(run.result.facts, IsEmpty());
  ASSERT_EQ(run.result.counts.count("api"), 1u);
  const clientCount& c = run.result.counts.at("api");
  // Only Shop's `api` is counted. Had Inner been visited too, this would be 2 and `/inner` would
  // be a fact. A receiver that is never called still gives the specification an entry.
  EXPECT_EQ(c.receivers, 1);
  EXPECT_EQ(c.calls, 0);
}

// A field initialised by `inject(ApiClient)` is a receiver, but one that merely has the type
// annotation is not, unlike the annotated constructor parameter used elsewhere.
TEST(ConfiguredClientCalls, InjectedFieldsAreReceiversAnnotatedOnesAreNot) {
  const FileRun injected = runOn("class A { api = inject(ApiClient); load() { this.api.get('/a'); } }", {apiSpec()});
  EXPECT_EQ(injected.result.counts.at("api").receivers, 1);
  EXPECT_EQ(injected.result.facts.size(), 1u);
  const FileRun annotated = runOn("class A { api: ApiClient; load() { this.api.get('/a'); } }", {apiSpec()});
  // No receiver means no entry for the specification at all, not an entry with zeros, so
  // `at("api")` would throw here.
  EXPECT_THAT(annotated.result.counts, IsEmpty());
  EXPECT_THAT(annotated.result.facts, IsEmpty());
}

// Identical facts on one line collapse into one, while the counts go by call. `calls` and `routes`
// may therefore exceed the number of facts.
TEST(ConfiguredClientCalls, SameCallTwiceOnOneLineGivesOneFactAndTwoCounts) {
  const FileRun run = runOn(inShop("this.api.get('/a'); this.api.get('/a');"), {apiSpec()});
  EXPECT_EQ(run.result.facts.size(), 1u);
  EXPECT_EQ(run.result.counts.at("api").calls, 2);
  EXPECT_EQ(run.result.counts.at("api").routes, 2);
}

// Both specifications claim `get` on the same receiver type. The one listed later wins the call,
// so the order of the list matters and the call is not reported twice.
TEST(ConfiguredClientCalls, LaterSpecificationReplacesMethodOfSameReceiver) {
  clientspec::Spec other = apiSpec();
  other.name = "gateway";
  const FileRun run = runOn(inShop("this.api.get('/a');"), {apiSpec(), other});
  ASSERT_EQ(run.result.facts.size(), 1u);
  EXPECT_EQ(run.result.facts[0].PropString("client_spec"), "gateway");
  // Both specifications name the receiver type, so both count it.
  EXPECT_EQ(run.result.counts.at("api").receivers, 1);
  EXPECT_EQ(run.result.counts.at("gateway").receivers, 1);
  // The earlier specification sees the receiver but is not charged with the call it lost.
  EXPECT_EQ(run.result.counts.at("api").calls, 0);
}

TEST(ConfiguredClientCoverage, OneFactPerSpecification) {
  // `x` and `y` are declared nowhere, so one call resolves and two are skipped as `dynamic_path`.
  const FileRun run = runOn(inShop("this.api.get('/a');\nthis.api.get(x);\nthis.api.get(y);"), {apiSpec()});
  clientspec::Spec idle = apiSpec();
  idle.name = "idle";
  // The idle specification took no part in the run and has no entry in the counts; it must still
  // get a coverage fact, in the order of the list.
  const FactVec facts = clients::clientCoverageFacts("/repos/shop/", {apiSpec(), idle}, run.result.counts);
  ASSERT_EQ(facts.size(), 2u);
  const facts::Fact& f = facts[0];
  EXPECT_EQ(f.kind, "extraction");
  EXPECT_EQ(f.name, "typescript:client:api");
  // The last part of the repository path, with the trailing slash ignored.
  EXPECT_EQ(f.file, "shop");
  EXPECT_EQ(f.line, 0);
  EXPECT_TRUE(f.Rels().empty());
  EXPECT_EQ(f.PropString("extractor"), "typescript");
  EXPECT_EQ(f.PropString("language"), "typescript");
  EXPECT_EQ(f.PropString("client_spec"), "api");
  EXPECT_EQ(f.PropString("skipped"), "dynamic_path=2");
  EXPECT_EQ(*f.PropAny("receivers").as_int(), 1);
  const base::ValueList* edges = f.PropAny("edge_coverage").as_list();
  ASSERT_NE(edges, nullptr);
  ASSERT_EQ(edges->size(), 1u);
  const base::ValueMap* edge = (*edges)[0].as_map();
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->find("edge_type")->as_string()->view(), "configured_http_call");
  // Detected is the sum of the other two: 3 calls are 1 resolved and 2 unresolved.
  EXPECT_EQ(*edge->find("detected")->as_int(), 3);
  EXPECT_EQ(*edge->find("resolved")->as_int(), 1);
  EXPECT_EQ(*edge->find("unresolved")->as_int(), 2);

  const facts::Fact& none = facts[1];
  EXPECT_EQ(none.name, "typescript:client:idle");
  EXPECT_EQ(none.Prop("skipped"), nullptr);
  // With no calls the edge record is still there and holds zeros, whereas `skipped` is left out.
  EXPECT_EQ(*none.PropAny("edge_coverage").as_list()->front().as_map()->find("detected")->as_int(), 0);
}

TEST(ClientCallerAttribution, InnermostFunctionSymbolBecomesCaller) {
  // The trailing constant adds a symbol that is no function, which must not be taken for the
  // caller.
  const std::string src = inShop("this.api.get('/a');") + "export const top = 1;\n";
  const FileRun run = runOn(src, {apiSpec()});
  std::string load_symbol;
  for (const facts::Fact& f : run.facts) {
    // The symbol name is looked up instead of spelled out, so the check holds whatever prefix the
    // extractor puts before `.load`.
    if (f.kind == "symbol" && f.name.ends_with(".load")) load_symbol = f.name.str();
  }
  ASSERT_FALSE(load_symbol.empty());
  ASSERT_EQ(run.result.facts.size(), 1u);
  EXPECT_EQ(run.facts.back().PropString("caller"), load_symbol);

  // Client facts outside every function, and sources that are no client
  // calls, get no caller.
  const testing::ParsedTS parsed = testing::ParseTS("function f() {\n  g();\n}\n");
  tsFileContext ctx;
  ctx.source = parsed.source;
  ctx.file = "a.ts";
  ctx.dir = ".";
  FactVec facts = extractStatements(*parsed.kinds, parsed.root, ctx, 2);
  // Builds a client fact by hand, so that its source and line can be varied without a matching
  // call in the parsed text.
  auto client = [](std::string_view source, int line) {
    facts::Fact f;
    f.kind = "route";
    f.name = "/x";
    f.line = line;
    f.SetProp("role", "client");
    f.SetProp("source", source);
    return f;
  };
  facts.push_back(client("ts-http-client", 2));
  facts.push_back(client("openapi-typescript", 2));
  facts.push_back(client("ts-http-client", 4));
  attributeClientCallers(*parsed.kinds, parsed.root, facts);
  const size_t n = facts.size();
  // The three facts were pushed last, so they are addressed from the end; `facts[0]` is the symbol
  // of `f`.
  EXPECT_EQ(facts[n - 3].PropString("caller"), facts[0].name);
  EXPECT_EQ(facts[n - 2].Prop("caller"), nullptr);
  EXPECT_EQ(facts[n - 1].Prop("caller"), nullptr);
}

// Left out are the parameters `p` and `q`, also where `var p` declares the name again, `b` without
// a value, and `c` and `d`, which are written later, `d` by `+=`. `p2` stays although its name
// begins like a parameter's. The names come sorted, not in source order.
TEST(ConfiguredClientParts, SingleAssignedLocals) {
  const testing::ParsedTS parsed = testing::ParseTS(
      "function m(p, q = 1) { const a = '/a'; let b; let c = 1; c = 2; const p2 = 1; let d = 1; d += 1;"
      " const e = 1; const e2 = e; var p = 3; }");
  TSNode fn = ts_node_named_child(parsed.root, 0);
  std::vector<std::string> names;
  for (const auto& [name, node] : singleAssignedLocals(*parsed.kinds, fn, parsed.source)) names.push_back(name);
  EXPECT_THAT(names, ElementsAre("a", "e", "e2", "p2"));
}

// `+` groups to the left, so the tree is about 20000 nodes deep and a resolver that called itself
// per operand could exhaust the stack.
TEST(ConfiguredClientParts, DeepConcatenationsResolveWithoutRecursion) {
  std::string expr = "'/a'";
  for (int i = 0; i < 20000; ++i) expr += " + 'b'";
  const testing::ParsedTS parsed = testing::ParseTS("x(" + expr + ");");
  TSNode call = ts_node_named_child(ts_node_named_child(parsed.root, 0), 0);
  const std::vector<TSNode> args = callArguments(*parsed.kinds, call);
  ASSERT_EQ(args.size(), 1u);
  // Every operand is a literal, so the resolver needs no class name and no tables of constants.
  const pathResolver resolver(*parsed.kinds, parsed.source, "", nullptr, nullptr);
  const std::optional<std::string> text = resolver.text(args[0]);
  ASSERT_TRUE(text.has_value());
  // `/a` gives 2 characters and each `'b'` one more.
  EXPECT_EQ(text->size(), 2u + 20000u);
}

TEST(ConfiguredClientParts, ArgumentsSkipComments) {
  const testing::ParsedTS parsed = testing::ParseTS("f(/* a */ 1, // b\n 2);");
  TSNode call = ts_node_named_child(ts_node_named_child(parsed.root, 0), 0);
  // Comments are named nodes in tree-sitter, so counting named children would give 4.
  EXPECT_EQ(callArguments(*parsed.kinds, call).size(), 2u);
}

// The fixture's wrapper, described under `clients:` of its configuration.
TEST(ConfiguredClientFixture, WrapperCallsOfTheShopBecomeRoutes) {
  const std::string root = std::string(TARVO_TESTDATA) + "/configured-client";
  auto config = config::Load(root + "/skelda.yaml");
  ASSERT_TRUE(config.ok()) << config.error().message();
  clientspec::SpecList specs;
  // The configuration may describe clients of other languages, which this extractor must not be
  // given.
  for (const clientspec::Spec& spec : config->clients) {
    if (spec.language == "typescript") specs.push_back(spec);
  }
  ASSERT_EQ(specs.size(), 1u);

  // Collected over both files, since the coverage fact speaks for the whole run and not for one
  // file.
  clientCounts counts;
  std::vector<std::string> got;
  for (const std::string file : {"src/api/api-client.ts", "src/orders/orders.service.ts"}) {
    auto src = base::read_file(root + "/" + file);
    ASSERT_TRUE(src.ok()) << file;
    const FileRun run = runOn(*src, specs, file);
    mergeClientCounts(counts, run.result.counts);
    for (const facts::Fact& f : run.facts) {
      // `run.facts` also holds the symbols and other statement facts; it is read instead of
      // `run.result.facts` because the expected lines include the caller.
      if (f.PropString("source") != "configured-http-client") continue;
      got.push_back(f.file.str() + ":" + std::to_string(f.line) + " " + f.PropString("method").str() + " " +
                    f.name.str() + " hint=" + f.PropString("target_hint").str() + " caller=" +
                    f.PropString("caller").str());
    }
  }
  // The match is exact and ordered, so it also shows that the client's own file contributes no
  // route.
  EXPECT_THAT(got, ElementsAre("src/orders/orders.service.ts:15 GET /orders hint= caller=src/orders.OrdersService.list",
                               "src/orders/orders.service.ts:19 GET /items/{} hint= caller=src/orders.OrdersService.byId",
                               "src/orders/orders.service.ts:24 PUT /orders/{}/cancel hint=billing "
                               "caller=src/orders.OrdersService.cancel"));

  const FactVec coverage = clients::clientCoverageFacts(root, specs, counts);
  ASSERT_EQ(coverage.size(), 1u);
  EXPECT_EQ(coverage[0].name, "typescript:client:orders-api");
  EXPECT_EQ(coverage[0].file, "configured-client");
  EXPECT_EQ(*coverage[0].PropAny("receivers").as_int(), 1);
  EXPECT_EQ(coverage[0].PropString("skipped"), "dynamic_path=1,non_route_path=1");
  const base::ValueMap* edge = coverage[0].PropAny("edge_coverage").as_list()->front().as_map();
  // The 3 routes above plus the 2 skipped calls, one per cause.
  EXPECT_EQ(*edge->find("detected")->as_int(), 5);
  EXPECT_EQ(*edge->find("resolved")->as_int(), 3);
}

}  // namespace
}  // namespace tarvo::tsextractor::clients
