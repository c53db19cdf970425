// Outbound HTTP client routes: libraries and client objects, methods, the
// URL shapes that give a path and those that give none, callers and repeats.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <string>
#include <vector>

#include "internal/extractors/pythonextractor/clients.h"
#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Goes through the full extraction of a file and keeps only facts with this source, so routes
// found by other recognisers cannot disturb the counts.
std::vector<facts::Fact> hctRoutes(const std::string& src, const std::string& rel = "app/client.py") {
  pyFileResult r = extractFileIndexed(src, rel, false, false, false, StringSet{});
  std::vector<facts::Fact> out;
  for (const facts::Fact& f : r.ff) {
    if (f.kind == "route" && f.PropString("source") == "python-http-client") out.push_back(f);
  }
  return out;
}

// "METHOD path framework host caller" of each client route.
std::vector<std::string> hctSummary(const std::string& src, const std::string& rel = "app/client.py") {
  std::vector<std::string> out;
  for (const facts::Fact& f : hctRoutes(src, rel)) {
    // A missing host or caller prints as empty text, so a route without a host has two spaces
    // before its caller in the expected strings.
    out.push_back(f.PropString("method").str() + " " + f.name.str() + " " + f.PropString("framework").str() + " " +
                  f.PropString("host").str() + " " + f.PropString("caller").str());
  }
  return out;
}

// The sizes make a table entry that is added or lost show up here, next to the two shapes
// libraryOf has to handle: with a dot and without.
TEST(PyHTTPClientTables, Contents) {
  EXPECT_EQ(pyHTTPLibraries().size(), 3u);
  EXPECT_EQ(pyHTTPClientConstructors().size(), 5u);
  EXPECT_EQ(pyHTTPVerbs().size(), 7u);
  EXPECT_EQ(libraryOf("httpx.AsyncClient"), "httpx");
  EXPECT_EQ(libraryOf("requests"), "requests");
}

// One call that exercises scheme, port and query together, with every property of the resulting
// fact checked.
TEST(PyHTTPClient, ModuleCallWithSchemePortAndQuery) {
  const std::string src =
      "import requests\n"
      "\n"
      "def sync_users():\n"
      "    return requests.get('https://svc:8080/v1/users?page=2')\n";
  std::vector<facts::Fact> routes = hctRoutes(src);
  ASSERT_EQ(routes.size(), 1u);
  const facts::Fact& f = routes[0];
  EXPECT_EQ(f.name, "/v1/users");
  EXPECT_EQ(f.file, "app/client.py");
  // Lines count from one: the call stands on the fourth line of the source.
  EXPECT_EQ(f.line, 4);
  EXPECT_EQ(f.PropString("role"), "client");
  EXPECT_EQ(f.PropString("method"), "GET");
  EXPECT_EQ(f.PropString("framework"), "requests");
  EXPECT_EQ(f.PropString("language"), "python");
  EXPECT_TRUE(f.PropBool("external"));
  EXPECT_EQ(f.PropString("host"), "svc:8080");
  EXPECT_EQ(f.PropString("caller"), "app/client.sync_users");
  // The relation points to the directory of the file, not to the file itself.
  EXPECT_THAT(f.Rels(), ElementsAre(facts::Relation{"declares", "app"}));
}

TEST(PyHTTPClient, ClientObjectsAndImportForms) {
  struct Case {
    const char* name;
    const char* src;
    std::vector<std::string> want;
  };
  // Each case binds the client in another way. In the first, f'{BASE}/orders/{oid}' drops the
  // leading unknown and keeps the last as "{}". The empty cases fail at different steps: an
  // unbound receiver, an attribute that is no verb, a call without a URL, and a library that is
  // named in a comment but not imported.
  const std::vector<Case> cases = {
      {"httpx client and f-string",
       "import httpx\nclient = httpx.Client()\ndef f(oid):\n    client.post(f'{BASE}/orders/{oid}')\n",
       {"POST /orders/{} httpx  app/client.f"}},
      {"with Session() and url keyword",
       "from requests import Session\ndef f():\n    with Session() as s:\n        s.delete(url=URL + '/items')\n",
       {"DELETE /items requests  app/client.f"}},
      {"async with AsyncClient",
       "import httpx\nasync def f():\n    async with httpx.AsyncClient() as c:\n        await c.post('/events')\n",
       {"POST /events httpx  app/client.f"}},
      {"aliased module and base variable",
       "import requests as rq\ndef sync_orders():\n    rq.get(BASE + '/v1/orders')\n",
       {"GET /v1/orders requests  app/client.sync_orders"}},
      {"aliased constructor on self attribute",
       "from aiohttp import ClientSession as CS\nclass Api:\n    def __init__(self):\n"
       "        self.http = CS()\n    async def put(self):\n        await self.http.put('/v2/items/' + key)\n",
       {"PUT /v2/items/{} aiohttp  app/client.Api.put"}},
      {"unknown object and unknown verb",
       "import requests\ndef f():\n    other.get('/x')\n    requests.fetch('/x')\n    requests.get()\n", {}},
      {"requests only in a comment",
       "# uses requests elsewhere\ndef f():\n    session.get('/x')\n    requests.get('/x')\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hctSummary(c.src), c.want) << c.name;
  }
}

TEST(PyHTTPClient, RequestMethodArgument) {
  struct Case {
    const char* call;
    const char* want;  // empty: no fact
  };
  // Case does not matter, so 'patch' and "Options" are accepted. 'FETCH' is no known method, the
  // variable m reads as "M", and the last call lacks a second argument.
  const std::vector<Case> cases = {
      {"s.request('patch', '/x')", "PATCH"},
      {"s.request(\"Options\", '/x')", "OPTIONS"},
      {"s.request('FETCH', '/x')", ""},
      {"s.request(m, '/x')", ""},
      {"s.request('/x')", ""},
  };
  for (const Case& c : cases) {
    // The session is bound at module level and used inside a function, which works because client
    // names hold for the whole file.
    const std::string src = "import requests\ns = requests.Session()\ndef f():\n    " + std::string(c.call) + "\n";
    std::vector<facts::Fact> routes = hctRoutes(src);
    if (std::string(c.want).empty()) {
      EXPECT_THAT(routes, IsEmpty()) << c.call;
      continue;
    }
    ASSERT_EQ(routes.size(), 1u) << c.call;
    EXPECT_EQ(routes[0].PropString("method"), c.want) << c.call;
    EXPECT_EQ(routes[0].name, "/x") << c.call;
  }
}

TEST(PyHTTPClient, URLShapes) {
  struct Case {
    const char* url;
    const char* path;  // empty: no fact
    const char* host;
  };
  const std::vector<Case> cases = {
      {"'/a/b#frag'", "/a/b", ""},
      {"'http://svc/'\n    'v1/' + x", "/v1/{}", "svc"},
      {"('/a' + '/b')", "/a/b", ""},
      {"'/users/' + str(uid) + '/orders'", "/users/{}/orders", ""},
      {"url", "", ""},
      {"'https://svc'", "", ""},
      {"'https://svc/'", "", ""},
      {"'https://svc/?q=1'", "", ""},
      {"f'https://{host}/v1'", "", ""},
      {"'http:///v1'", "", ""},
      {"'v1/users'", "", ""},
      {"'/users/%s' % uid", "", ""},
      {"'/users/{}'.format(uid)", "", ""},
      {"'/{}'", "", ""},
      {"f'/{a}/{b}'", "", ""},
      {"base - '/x'", "", ""},
  };
  for (const Case& c : cases) {
    const std::string src = "import requests\ndef f():\n    requests.get(" + std::string(c.url) + ")\n";
    std::vector<facts::Fact> routes = hctRoutes(src);
    if (std::string(c.path).empty()) {
      EXPECT_THAT(routes, IsEmpty()) << c.url;
      continue;
    }
    ASSERT_EQ(routes.size(), 1u) << c.url;
    EXPECT_EQ(routes[0].name, c.path) << c.url;
    EXPECT_EQ(routes[0].PropString("host"), c.host) << c.url;
    // "external" must be present exactly when a host is, so the test asks for the property itself,
    // not for its value.
    EXPECT_EQ(routes[0].Prop("external") != nullptr, !std::string(c.host).empty()) << c.url;
  }
}

TEST(PyHTTPClient, UserInfoNeverStored) {
  struct Case {
    const char* url;
    const char* host;
  };
  // The second URL has several "@" before the host, so cutting at the first one would leave part
  // of the user info in the result.
  const std::vector<Case> cases = {
      {"'https://user:pw@svc/v1'", "svc"},
      {"'http://a@b:s3cr@t@svc:8443/v1/x'", "svc:8443"},
  };
  for (const Case& c : cases) {
    const std::string src = "import requests\ndef f():\n    requests.get(" + std::string(c.url) + ")\n";
    std::vector<facts::Fact> routes = hctRoutes(src);
    ASSERT_EQ(routes.size(), 1u) << c.url;
    EXPECT_EQ(routes[0].PropString("host"), c.host) << c.url;
    // The path is checked too, since the user info must not move there when it is cut from the
    // host.
    EXPECT_THAT(routes[0].name.str(), Not(HasSubstr("@"))) << c.url;
  }
  // With nothing after the "@" there is no host, and the whole URL is refused.
  EXPECT_THAT(hctRoutes("import requests\ndef f():\n    requests.get('https://user@/v1')\n"), IsEmpty());
}

TEST(PyHTTPClient, TestPathGivesNothing) {
  // The same source is run under two paths, so only the path can explain the different results.
  const std::string src = "import requests\ndef test_it():\n    requests.get('/v1/users')\n";
  EXPECT_THAT(hctRoutes(src, "tests/test_client.py"), IsEmpty());
  EXPECT_EQ(hctRoutes(src, "app/client.py").size(), 1u);
}

// A call reached twice keeps one fact; the visit inside a function gives it
// its caller, and a later caller does not replace it.
TEST(PyHTTPClient, RepeatedVisitKeepsOneFactAndTakesCaller) {
  // The walker is driven by hand here, because the test has to choose how often the call is
  // visited and which owners are on the stack each time.
  const std::string src = "import requests\nrequests.post('/jobs')\n";
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, pyLanguage());
  TSTree* tree = ts_parser_parse_string(parser, nullptr, src.data(), static_cast<uint32_t>(src.size()));
  TSNode root = ts_tree_root_node(tree);
  // Child 1 of the root is the statement after the import, and its first named child is the call.
  TSNode call = ts_node_named_child(ts_node_named_child(root, 1), 0);
  ASSERT_EQ(pyKind(call), "call");

  pyWalker w;
  // prepareHTTPClients reads src and relFile, so they are set before it runs.
  w.src = src;
  w.relFile = "app/jobs.py";
  w.dir = "app";
  w.prepareHTTPClients(root);
  w.emitHTTPClientRoute(call);
  ASSERT_EQ(w.facts.size(), 1u);
  // With an empty owner stack the property is missing altogether, not stored as an empty string.
  EXPECT_EQ(w.facts[0].Prop("caller"), nullptr);

  // Appends an owner fact and pushes its index, as the stack holds positions in facts. Growing the
  // vector also shows that the route is still found at index 0.
  auto pushOwner = [&](const char* name, const char* kind) {
    facts::Fact owner;
    owner.kind = "symbol";
    owner.name = name;
    base::ValueMap props;
    props.set("symbol_kind", kind);
    owner.props = facts::Props(std::move(props));
    w.facts.push_back(std::move(owner));
    w.ownerStack.push_back(static_cast<int>(w.facts.size()) - 1);
  };
  // A class is the innermost owner but cannot be a caller, so the route stays without one.
  pushOwner("app/jobs.Worker", "class");
  w.emitHTTPClientRoute(call);
  EXPECT_EQ(w.facts[0].Prop("caller"), nullptr);
  // The first function on the stack supplies the caller; the method pushed next must not replace
  // it.
  pushOwner("app/jobs.run", "function");
  w.emitHTTPClientRoute(call);
  pushOwner("app/jobs.other", "method");
  w.emitHTTPClientRoute(call);
  // A negative owner must be ignored rather than used as an index.
  w.ownerStack.push_back(-1);
  w.emitHTTPClientRoute(call);

  int routes = 0;
  // The owner facts share the vector, so routes are counted by kind instead of by its size.
  for (const facts::Fact& f : w.facts) routes += f.kind == "route" ? 1 : 0;
  EXPECT_EQ(routes, 1);
  EXPECT_EQ(w.facts[0].PropString("caller"), "app/jobs.run");
  // Nodes point into the tree, so it is deleted only after the last visit.
  ts_tree_delete(tree);
  ts_parser_delete(parser);
}

// A URL of many + terms is read without recursion.
TEST(PyHTTPClient, LongConcatenation) {
  std::string expr = "'/v1'";
  // Each term nests the expression one level deeper, so a recursive reader would need some 20000
  // frames.
  for (int i = 0; i < 20000; ++i) expr += " + '/a'";
  const std::string src = "x = " + expr + "\n";
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, pyLanguage());
  TSTree* tree = ts_parser_parse_string(parser, nullptr, src.data(), static_cast<uint32_t>(src.size()));
  // The path down is root, expression statement, assignment.
  TSNode assignment = ts_node_named_child(ts_node_named_child(ts_tree_root_node(tree), 0), 0);
  pyRequestTarget t = pyRequestPath(pyField(assignment, "right"), src);
  EXPECT_TRUE(t.found);
  // "/v1" has 3 characters and each of the 20000 terms adds the 2 of "/a": 40003 in all.
  EXPECT_EQ(t.path.size(), 3u + 20000u * 2u);
  EXPECT_TRUE(t.path.starts_with("/v1/a/a"));
  // A null node is an ordinary input and gives not found.
  EXPECT_FALSE(pyRequestPath(TSNode{}, src).found);
  ts_tree_delete(tree);
  ts_parser_delete(parser);
}

}  // namespace
}  // namespace tarvo::pythonextractor
