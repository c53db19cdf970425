/*
 * Checks how HTTP client calls in TypeScript source become route facts, along with the helpers
 * behind that. The table tests hand a snippet and a file path to extractHTTPClientFacts and
 * compare the facts as the one-line strings routeLines makes of them; other tests read single
 * properties. Order counts wherever whole lists are compared, and facts come grouped by
 * recogniser, not by their place in the text. Refused inputs matter as much as accepted ones, so
 * many rows expect an empty list. The later tests call path cleaning, name hints, shadowing and
 * brace matching directly.
 */
#include "internal/extractors/tsextractor/http_clients.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/extractors/tsextractor/routes_testutil.h"

namespace tarvo::tsextractor::routes {
namespace {

using ::testing::ElementsAre;
using tsextractor::testing::readTestdata;
using tsextractor::testing::routeLines;

// One row of a table test. src is a plain pointer, so text built at run time has to outlive the
// table. An empty want says that the snippet must yield no fact.
struct ClientCase {
  const char* name;
  const char* src;
  std::vector<std::string> want;  // routeLine of each fact, in order
};

TEST(HTTPClients, RecognisersAndTheirMethods) {
  const ClientCase cases[] = {
      {"fetch with query", "\n  fetch('/api/users?active=1')", {"GET /api/users f.ts:2 fetch"}},
      {"fetch options verb", "fetch('/api/items', { method: 'post' })", {"POST /api/items f.ts:1 fetch"}},
      {"fetch verb taken as written", "fetch('/api/items', {method: 'query'})", {"QUERY /api/items f.ts:1 fetch"}},
      {"absolute urls refused", "fetch('https://x.io/a'); axios.get('http://x.io/b')", {}},
      {"paths without a segment refused", "fetch('/'); fetch(''); fetch('/${id}'); fetch(url)", {}},
      {"single assignment", "const USERS = '/api/users';\nfetch(USERS)", {"GET /api/users f.ts:2 fetch"}},
      {"reassigned name dropped", "const USERS = '/api/users';\nUSERS = '/other';\nfetch(USERS)", {}},
      {"base literal replaces the placeholder",
       "const API = '/api'; fetch(`${API}/users/${id}`)",
       {"GET /api/users/{} f.ts:1 fetch"}},
      {"unknown placeholder dropped", "fetch(`${HOST}/users/${id}`)", {"GET /users/{} f.ts:1 fetch"}},
      {"trailing placeholder removed", "fetch(`/search${qs}`)", {"GET /search f.ts:1 fetch"}},
      {"template tail", "api.get(`${process.env.ORDERS_API_URL}/orders`)", {"GET /orders f.ts:1 axios"}},
      {"server objects left alone",
       "const app = express();\napp.get('/health', h);\naxios.get('/health');\n"
       "this.http.get('/health')",
       {"GET /health f.ts:3 axios", "GET /health f.ts:4 axios"}},
      {"openapi-fetch", "client.GET(\"/pets/{petId}\")", {"GET /pets/{petId} f.ts:1 openapi-fetch"}},
      {"request object verb", "request({ url: '/x', method: 'DELETE' })", {"DELETE /x f.ts:1 request-options"}},
      {"url alone is no request", "const o = { url: '/x' }", {}},
      {"request option key", "request({ url: '/x', headers: h })", {"GET /x f.ts:1 request-options"}},
      {"url identifier",
       "const endpoint = '/e';\nsend({ url: endpoint, body: data })",
       {"* /e f.ts:2 request-options"}},
      {"shorthand keys are no option keys", "const endpoint = '/e';\nsend({ url: endpoint, body })", {}},
      {"first recogniser wins", "fetch('/a').get('/a')", {"GET /a f.ts:1 fetch"}},
  };
  for (const ClientCase& c : cases) {
    EXPECT_EQ(routeLines(extractHTTPClientFacts(c.src, "f.ts")), c.want) << c.name;
  }
}

// The method, the path's end and the call itself come from the code at the
// call site, never from a default where the code says otherwise.
TEST(HTTPClients, TheCallSiteSaysTheMethodAndTheShape) {
  const ClientCase cases[] = {
      {"called verb over an options object",
       "(options.client ?? client).post({ url: '/api/v1/login/access-token' })",
       {"POST /api/v1/login/access-token f.ts:1 request-options"}},
      {"literal method argument", "fetch('/api/items', 'PUT')", {"PUT /api/items f.ts:1 fetch"}},
      {"conditional of literals gives one fact each",
       "const url = '/api/fav';\nthis.session.fetch(url, op === 'unfavorite' ? 'DELETE' : 'POST')",
       {"DELETE /api/fav f.ts:2 fetch", "POST /api/fav f.ts:2 fetch"}},
      {"a method that is no literal keeps the default", "fetch('/api/items', verb)", {"GET /api/items f.ts:1 fetch"}},
      {"type members are no calls",
       "export type GetUsersData = {\n  url: '/api/v1/users/';\n  query?: { skip?: number };\n};\n"
       "interface Req { url: '/api/v1/items/'; }",
       {}},
      {"object literal beside a type is a call",
       "type T = { url: string };\nrequest({ url: '/api/v1/items/', method: 'POST' })",
       {"POST /api/v1/items/ f.ts:2 request-options"}},
      {"concatenation with a name ends in a placeholder",
       "this.http.get('/profiles/' + username)",
       {"GET /profiles/{} f.ts:1 axios"}},
      {"concatenation of literals stays whole", "axios.get('/a/' + 'b')", {"GET /a/ f.ts:1 axios"}},
  };
  for (const ClientCase& c : cases) {
    EXPECT_EQ(routeLines(extractHTTPClientFacts(c.src, "f.ts")), c.want) << c.name;
  }
}

TEST(HTTPClients, PropsOfAClientFact) {
  FactList facts = extractHTTPClientFacts("const u = '/u';\napi.get(`${this.paymentsBaseUrl}/pay`); fetch(u)",
                                          "src/api/users.service.ts");
  // Stops the test on a wrong count, since the lines below index facts[0] and facts[1] and would
  // read past the end of a shorter list.
  ASSERT_EQ(facts.size(), 2u);
  const facts::Fact& tail = facts[1];  // recognisers run in their order, not in text order
  EXPECT_EQ(tail.name.view(), "/pay");
  EXPECT_EQ(tail.PropString("role").view(), "client");
  EXPECT_EQ(tail.PropString("source").view(), "ts-http-client");
  EXPECT_EQ(tail.PropString("language").view(), "typescript");
  EXPECT_EQ(tail.PropString("api").view(), "users.service");
  EXPECT_EQ(tail.PropString("derived").view(), "template-tail");
  // Made from the placeholder's last member name: paymentsBaseUrl loses its Url ending and is
  // lowered, which leaves paymentsbase.
  EXPECT_EQ(tail.PropString("target_hint").view(), "paymentsbase");
  // An ordinary path leaves the property out altogether instead of setting it to false, hence the
  // null check.
  EXPECT_EQ(tail.Prop("test_double"), nullptr);
  EXPECT_TRUE(tail.HasRelation("declares", "src/api"));
  EXPECT_EQ(facts[0].PropString("derived").view(), "single-assignment");
  EXPECT_EQ(facts[0].Prop("target_hint"), nullptr);
}

// The base URL an axios instance is made with goes before every call on it:
// the linker then matches the call's whole served path.
TEST(HTTPClients, AxiosInstancesRecordTheirBase) {
  // api and this.ext each have one literal base. env's base holds a placeholder and twice is given
  // two different bases, so both count as unknown, like other, which is not created in this text.
  // Rooted paths on these three still yield facts, with an empty base.
  const std::string src =
      "const api = axios.create({ timeout: 5, baseURL: '/internal/api/' });\n"
      "api.delete(`/v1/admin/templates/${id}`);\n"
      "class S { constructor() { this.ext = axios.create({ baseURL: 'https://user:pw@crm.example.com/v2' }); }\n"
      "  load() { return this.ext.get(`${x}/contacts`); } }\n"
      "const env = axios.create({ baseURL: `${process.env.API}/api` });\n"
      "env.get('/a'); other.get('/b'); axios.get('/c');\n"
      "const twice = axios.create({ baseURL: '/a' }); const t2 = 1; twice = axios.create({ baseURL: '/b' });\n"
      "twice.get('/d');\n"
      // A relative path is joined to the base only where the base is known.
      "api.get('shares/all'); api.post(\"./shares\"); this.ext.get(`contacts/${id}`);\n"
      "env.get('rel'); other.get('rel'); twice.get('rel'); api.get('https://x.io/a'); api.get(`${u}`);\n";
  FactList facts = extractHTTPClientFacts(src, "web/api.ts");
  std::vector<std::string> got;
  for (const facts::Fact& f : facts) {
    // Name and base stay separate: api.get('shares/all') gives the name /shares/all with base_path
    // /internal/api, the base's trailing slash being cut. An absolute base is split into a host
    // and a path, here /v2, and marks the fact external.
    got.push_back(std::string(f.name.view()) + " base=" + std::string(f.PropString("base_path").view()) +
                  " host=" + std::string(f.PropString("host").view()) + (f.PropBool("external") ? " external" : ""));
  }
  // Nine facts are expected. The relative paths on env, other and twice have no known base to join
  // and yield none; neither do the absolute URL and the lone placeholder passed to api.get.
  EXPECT_THAT(got, ::testing::UnorderedElementsAre("/v1/admin/templates/{} base=/internal/api host=",
                                                   "/contacts base=/v2 host=crm.example.com external",
                                                   "/a base= host=", "/b base= host=", "/c base= host=",
                                                   "/d base= host=", "/shares/all base=/internal/api host=",
                                                   "/shares base=/internal/api host=",
                                                   "/contacts/{} base=/v2 host=crm.example.com external"));
  // The defaults' base counts for calls on axios itself.
  facts = extractHTTPClientFacts("axios.defaults.baseURL = '/api';\naxios.get('/users'); axios.get('teams')", "web/a.ts");
  // The relative 'teams' is accepted because the default base is known, and it gains a leading
  // slash to become /teams.
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].PropString("base_path").view(), "/api");
  EXPECT_EQ(facts[1].name.view(), "/teams");
  EXPECT_EQ(facts[1].PropString("base_path").view(), "/api");
}

// A call that hands a handler function over declares a server route,
// whatever the reader knows of its receiver: no client call passes one.
TEST(HTTPClients, ACallHoldingAHandlerIsNoClientCall) {
  // The 5000 blanks push the handler's end far from the start of the call, so it has to be
  // recognised without its closing brace in view. The string is a named local because its row
  // keeps only the c_str() pointer.
  const std::string long_handler = "app.post('/upload', async (req, res) => {\n" + std::string(5000, ' ') + "res.send('x')\n})";
  // A handler counts as a direct argument, as the name of a function the file declares, or as a
  // handler key, method or shorthand in route options. Functions under other keys, such as
  // onUploadProgress and validateStatus, leave the call a client call.
  const ClientCase cases[] = {
      {"arrow handler on an untraced app", "app.get(\"/robots.txt\", (req, res) => res.send('x'))", {}},
      {"async handler after options", "server.get('/items', { schema }, async (request, reply) => ({}))", {}},
      {"function handler", "router.post('/x', auth, function (req, res) {})", {}},
      {"typed arrow", "r.put('/x', (req: Request, res: Response): void => {})", {}},
      {"a handler longer than the argument window", long_handler.c_str(), {}},
      {"a function the file declares",
       "function health(req, res) {}\nconst list = async (req, res) => {}\napp.get('/health', health)\n"
       "app.get('/list', list)",
       {}},
      {"fastify route options", "server.route({ method: 'GET', url: '/:id', handler: getUser })", {}},
      {"route options with a handler method",
       "server.route({\n  method: 'POST',\n  url: '/users',\n  async handler(req, reply) {},\n})",
       {}},
      {"shorthand handler", "fastify.route({ method: 'GET', url: '/users', schema, handler })", {}},
      // Clients pass data, options and names of other things.
      {"options and data stay calls",
       "const payload = build();\naxios.post('/orders', payload, { headers })\napi.get('/users', config)\n"
       "fetch('/a', opts)",
       {"GET /a f.ts:4 fetch", "POST /orders f.ts:2 axios", "GET /users f.ts:3 axios"}},
      {"a callback inside the options", "axios.post('/upload', form, { onUploadProgress: (e) => tick(e) })",
       {"POST /upload f.ts:1 axios"}},
      {"request options with a function value", "request({ url: '/x', method: 'GET', validateStatus: (s) => s < 500 })",
       {"GET /x f.ts:1 request-options"}},
  };
  for (const ClientCase& c : cases) {
    EXPECT_EQ(routeLines(extractHTTPClientFacts(c.src, "f.ts")), c.want) << c.name;
  }
}

TEST(HTTPClients, Fixtures) {
  FactList facts =
      extractHTTPClientFacts(readTestdata("http-clients/src/api/users.service.ts"), "src/api/users.service.ts");
  // fetch with a literal before fetch with a resolved name, whatever the text order
  EXPECT_THAT(routeLines(facts), ElementsAre("POST /api/users src/api/users.service.ts:16 fetch",
                                             "GET /api/users src/api/users.service.ts:12 fetch",
                                             "GET /pets/{petId} src/api/users.service.ts:28 openapi-fetch",
                                             "GET /users/{} src/api/users.service.ts:20 axios",
                                             "GET /orders src/api/users.service.ts:24 axios",
                                             "DELETE /users/{} src/api/users.service.ts:32 request-options"));
  // Facts from a test double are marked, not dropped: the PUT route still comes out, with
  // test_double set to true.
  FactList doubles = extractHTTPClientFacts(readTestdata("http-clients/src/msw/handlers.ts"), "src/msw/handlers.ts");
  ASSERT_EQ(doubles.size(), 1u);
  EXPECT_TRUE(doubles[0].PropBool("test_double"));
  EXPECT_EQ(doubles[0].PropString("method").view(), "PUT");
}

TEST(HTTPClients, CleanTSPath) {
  // API is the one name with a known base. The last member name decides, so ${this.API} and
  // ${cfg({ a: 1 }).API} both become /api, while another leading placeholder is dropped.
  BaseLiterals bases = {{"API", "/api"}};
  struct Case {
    const char* raw;
    std::optional<std::string> want;
  };
  // Worked through: ${ API }/x?y=1 becomes /api/x, the name being trimmed and replaced and the
  // query cut. /x/${a}${b} gives /x/{}, as touching placeholders merge into one. /{}/{} and //
  // hold no literal segment and are refused.
  const Case cases[] = {
      {"  /a/b/ ", "/a/b/"},
      {"${this.API}/x", "/api/x"},
      {"${ API }/x?y=1", "/api/x"},
      {"${other}/x/${id}", "/x/{}"},
      {"/x/${a}${b}", "/x/{}"},
      {"https://h/x", std::nullopt},
      {"${base}https://h", std::nullopt},
      {"/{}/{}", std::nullopt},
      {"//", std::nullopt},
      {"x/y", std::nullopt},
      // A "?" inside a placeholder is its expression's, not the query's.
      {"/auth/oauth/${provider?.toUpperCase()}/exists", "/auth/oauth/{}/exists"},
      {"/integrations/${id}${flag ? '?x=1' : ''}", "/integrations/{}"},
      {"/integrations/${id}${\n  flag ? '?x=1' : ''\n}", "/integrations/{}"},
      {"/x/${f({ a: 1 })}/y", "/x/{}/y"},
      {"${cfg({ a: 1 }).API}/x", "/api/x"},
      {"/v1/categories?counts=true", "/v1/categories"},
      // A line feed or a tab is no part of a URL; nor is an open placeholder.
      {"/a/${id}\n/b", std::nullopt},
      {"/a/\tb", std::nullopt},
      {"/a/${provider", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanTSPath(c.raw, &bases), c.want) << c.raw;
  // Without a table API is unknown too, so its placeholder is dropped: /x here against /api/x
  // above.
  EXPECT_EQ(cleanTSPath("${API}/x", nullptr), "/x");
}

TEST(HTTPClients, SmallHelpers) {
  EXPECT_EQ(mapClientVerb(" delete "), "DELETE");
  // query is read as GET here, unlike the method option of fetch, which is taken as written and
  // gives QUERY.
  EXPECT_EQ(mapClientVerb("query"), "GET");
  EXPECT_EQ(mapClientVerb("fetch"), "");
  // The last member name loses its _API_URL ending and is lowered, which leaves orders.
  EXPECT_EQ(tsBaseHint("${process.env.ORDERS_API_URL}/x"), "orders");
  EXPECT_EQ(tsBaseHint("${url}/x"), "");  // a suffix that is the whole name gives nothing
  EXPECT_EQ(tsBaseHint("${user-svc}/x"), "");
  EXPECT_EQ(tsBaseHint("/x"), "");
  EXPECT_TRUE(testDoublePath("mirage/config.js"));
  EXPECT_TRUE(testDoublePath("src/__mocks__/api.ts"));
  EXPECT_FALSE(testDoublePath("src/mswx/api.ts"));
  EXPECT_EQ(tsAPIHint("a/b.c.ts"), "b.c");
  EXPECT_EQ(tsAPIHint("Makefile"), "Makefile");
  // A name is kept while its literals agree: a is set twice to /x and stays. b takes two values
  // and is out, even though it returns to /1. c holds a placeholder, so it is no literal.
  EXPECT_EQ(fileBaseLiterals("a = '/x'; a = '/x'; b = '/1'; b = '/2'; b = '/1'; c = `/t${x}`; private d = \"/d\""),
            (BaseLiterals{{"a", "/x"}, {"d", "/d"}}));
}

TEST(HTTPClients, ACallSiteAnotherRecogniserReadsGivesOneFact) {
  FactList facts = extractHTTPClientFacts("this.http.get('/a/b');\nthis.http.post('/a/b', x);\nfetch('/c/d')", "f.ts");
  ASSERT_EQ(facts.size(), 3u);
  dropShadowedClientCalls(facts, ClientCallSites{{1, "GET"}, {3, "POST"}});
  EXPECT_THAT(routeLines(facts), ElementsAre("GET /c/d f.ts:3 fetch", "POST /a/b f.ts:2 axios"));
}

TEST(HTTPClients, BraceWindows) {
  std::string src = "f(x , {a: {b: 1}}, 2)";
  EXPECT_EQ(optionsObjectAfter(src, 3), "{a: {b: 1}}");
  EXPECT_EQ(optionsObjectAfter(src, 2), std::nullopt);  // the next byte is not a comma
  // The innermost object around the range wins. The outer braces are at offsets 6 and 16, the
  // inner ones at 10 and 15, so 12 to 13 gives the inner object and 7 to 8 the outer. 1 to 2 lies
  // before both.
  EXPECT_EQ(enclosingObject(src, 12, 13), "{b: 1}");
  EXPECT_EQ(enclosingObject(src, 7, 8), "{a: {b: 1}}");
  EXPECT_EQ(enclosingObject(src, 1, 2), std::nullopt);
  // The object is well formed, but its closing brace comes after 5000 blanks, so the search gives
  // up and returns nullopt instead of a partial object.
  std::string far = "{ url: '/x', headers: h" + std::string(5000, ' ') + "}";
  EXPECT_EQ(enclosingObject(far, 2, 11), std::nullopt);
}

}  // namespace
}  // namespace tarvo::tsextractor::routes
