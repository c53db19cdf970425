// Outgoing HTTP calls: the string resolver behind their paths, the path
// normaliser, Refit methods and the client route facts.
#include "internal/extractors/dotnetextractor/http_clients.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/extractors/dotnetextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::dotnetextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// "METHOD path" of every client call the scan finds in the snippet.
std::vector<std::string> ClientCalls(std::string_view src) {
  // Kept in a local because the root node points into the parsed tree and its byte ranges refer to
  // parsed.source, so both have to outlive the scan.
  testutil::ParsedCs parsed = testutil::ParseCs(src);
  std::vector<std::string> out;
  for (const clientCall& c : collectHTTPClientCalls(parsed.root, parsed.source, "src/App/A.cs", "src/App")) {
    out.push_back(c.Method + " " + c.Path);
  }
  return out;
}

// The body starts on the third line of the snippet. The parameters have no string value, so id
// inside an interpolation comes out as the hole {id}. No client variable is declared, so a
// receiver called client has to be recognised by its name alone.
std::string InMethod(std::string_view body) {
  return "class C {\n  void M(int id, object body) {\n" + std::string(body) + "\n  }\n}\n";
}

// With Base = "api/", $"{Base}orders/{id}" becomes api/orders/{id} and is normalised to
// /api/orders/{id}, while Base + "orders/" + id gives no call, because a "+" chain needs a value
// for each operand. A hole holding a name or member access keeps the last name, {user.Id} to {Id};
// other expressions leave {}.
TEST(HttpClientScan, ResolvesPathsOfClientCalls) {
  struct Case {
    std::string name;
    std::string src;
    // Compared in order, so the scan has to report calls in source order; an empty list means the
    // snippet must give no call.
    std::vector<std::string> want;
  };
  // A local declared after the call still resolves, but a call inside a lambda does not see the
  // locals around it. A call whose path cannot be resolved, or normalises to nothing usable, is
  // dropped.
  const std::vector<Case> cases = {
      {"absolute URL with a query", InMethod(R"(client.GetAsync("https://shop.example/catalog/users?page=2#x");)"),
       {"GET /catalog/users"}},
      {"bare host, root and placeholder only",
       InMethod(R"(client.GetAsync("https://shop.example"); client.GetAsync("/"); client.GetAsync($"{id}");)"),
       {}},
      {"concatenation with a parameter does not resolve",
       "class C { const string Base = \"api/\"; void M(int id) { client.DeleteAsync(Base + \"orders/\" + id); } }",
       {}},
      {"interpolation of a constant and a parameter",
       "class C { const string Base = \"api/\"; void M(int id) { client.DeleteAsync($\"{Base}orders/{id}\"); } }",
       {"DELETE /api/orders/{id}"}},
      {"local before and after the call; not inside a lambda",
       InMethod("var url = \"/items\";\nclient.PostAsync(url, body);\nrun(() => client.PutAsync(url, body));\n"
                "client.PatchAsync(later, body);\nvar later = \"/later\";"),
       {"POST /items", "PATCH /later"}},
      {"constant declared below its use",
       "class C { void M() { http.GetStringAsync(Users + \"/all\"); } const string Users = \"/users\"; }",
       {"GET /users/all"}},
      {"both marker orders of verbatim interpolation",
       InMethod(R"(client.GetAsync(@$"/users/{user.Id}"); client.GetAsync($@"/people/{user.Id}");)"),
       {"GET /users/{Id}", "GET /people/{Id}"}},
      {"format and alignment cut, other expressions blank",
       InMethod(R"(client.GetAsync($"/a/{id:D}/{ id , 5 }/{a + b}");)"), {"GET /a/{id}/{id}/{}"}},
      // Only HTTP clients are clients: by the declared type, by a name that
      // says so, or as the result of a call that makes one.
      {"receivers that are no HTTP client",
       "class C {\n  const string UserAccessToken = \"user_token\";\n  readonly HttpClient _backend;\n"
       "  async Task M(IHttpClientFactory factory) {\n"
       "    await SecureStorage.GetAsync(UserAccessToken);\n    await cache.GetAsync(\"profile\");\n"
       "    await _repository.GetAsync(\"/orders\");\n    await _backend.GetAsync(\"/backend\");\n"
       "    await Http.GetFromJsonAsync<Item[]>(\"/items\");\n    await factory.CreateClient(\"x\").DeleteAsync(\"/made\");\n"
       "    await this._apiClient.PostAsync(\"/api\", null);\n  }\n}\n",
       {"GET /backend", "GET /items", "DELETE /made", "POST /api"}},
      {"a nested interpolation is one hole",
       InMethod(R"(client.GetAsync($"{UriHelper.CombineUri(_baseUrl, $"api/orders/{orderId}")}");)"
                R"(client.GetAsync($"/orders/{Pick($"{id}")}/items/{id}");)"),
       {"GET /orders/{}/items/{id}"}},
      {"unknown methods and calls without a receiver",
       InMethod(R"(client.SendAsync(request); GetAsync("/x");)"), {}},
      {"a listed method called with type arguments",
       InMethod(R"(client.GetFromJsonAsync<User>("/generic"); client.PostAsJsonAsync<Order>("/orders", o);)"),
       {"GET /generic", "POST /orders"}},
      {"arrow property, field and raw string",
       "class C {\n  string Root => \"/root\";\n  static readonly string Raw = \"\"\"/raw\"\"\";\n"
       "  void M() { client.GetByteArrayAsync(Root + Raw); client.DeleteFromJsonAsync(Missing); }\n}\n",
       {"GET /root/raw"}},
      {"property with an accessor body is not read",
       "class C { string P { get { return \"/p\"; } } void M() { client.GetAsync(P); } }", {}},
      {"top-level statements",
       "var catalog = \"http://catalog:8080/catalog/\";\nawait http.GetStreamAsync(catalog + \"items\");\n",
       {"GET /catalog/items"}},
      {"a non-plus operator does not resolve", InMethod(R"(client.GetAsync("/a" - "b");)"), {}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(ClientCalls(c.src), ElementsAreArray(c.want)) << c.name;
  }
}

// Line is one-based: the call stands on the third line of the snippet and is expected as 3. File
// and Dir come back just as they were passed in.
TEST(HttpClientScan, CallsCarryFileDirAndLine) {
  testutil::ParsedCs parsed = testutil::ParseCs("class C {\n  void M() {\n    client.PutAsJsonAsync(\"/x\", 1);\n  }\n}\n");
  std::vector<clientCall> calls = collectHTTPClientCalls(parsed.root, parsed.source, "src/App/A.cs", "src/App");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Method, "PUT");
  EXPECT_EQ(calls[0].File, "src/App/A.cs");
  EXPECT_EQ(calls[0].Dir, "src/App");
  EXPECT_EQ(calls[0].Line, 3);
}

// The resolver evaluates a "+" chain with its own stack: a chain this long
// would overflow the call stack of a recursive evaluation.
TEST(HttpClientScan, LongConcatenationResolves) {
  // The chain parses left-nested, so 200000 operands make 199999 binary expressions, one inside
  // the other. The value also has to come through the declaration of u.
  constexpr int kTerms = 200000;
  std::string src = "class C { void M() { var u = \"/p\"";
  // Starts at 1 because "/p" is already the first operand; the remaining 199999 add one "a" each,
  // the count the expected path uses.
  for (int i = 1; i < kTerms; ++i) src += " + \"a\"";
  src += "; client.GetAsync(u); } }";
  std::vector<std::string> got = ClientCalls(src);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "GET /p" + std::string(kTerms - 1, 'a'));
}

// The rows pin the order of the steps. For a bare host followed by ?x=/a, the host is cut at the
// first slash before the query is, giving /a; cutting at "?" first would leave no path. Just one
// trailing slash goes, so /a// becomes /a/, and // shrinks to the refused root. Holes alone,
// {base}/{id}, are refused too, but a literal x among them is enough.
TEST(HttpClientScan, NormalizeClientPath) {
  struct Case {
    std::string_view in;
    std::string_view want;  // empty: unusable
  };
  for (const Case& c : {
           Case{"  api/users/ ", "/api/users"},
           Case{"https://h.example/a/b?q=1", "/a/b"},
           Case{"https://h.example", ""},
           Case{"https://h.example?x=/a", "/a"},  // the first "/" after the scheme, wherever it is
           Case{"/a#frag", "/a"},
           Case{"?only", ""},
           Case{"/", ""},
           Case{"//", ""},
           Case{"/a//", "/a/"},
           Case{"{base}/{id}", ""},
           Case{"{base}//x//", "/{base}//x/"},  // repeated slashes stay
           Case{"", ""},
       }) {
    auto [path, usable] = normalizeClientPath(c.in);
    EXPECT_EQ(usable, !c.want.empty()) << c.in;
    if (usable) {
      EXPECT_EQ(path, c.want) << c.in;
    }
  }
}

TEST(HttpClientRefit, AttributesOnMethods) {
  const std::string src =
      "interface IUsers {\n"
      "  [Get(\"/users/{id}\")] Task<User> One(int id);\n"
      "  [Headers(\"X: y\")] [Get(\"/hidden\")] Task Hidden();\n"
      "  [Refit.Get(\"/qualified\")] Task Qualified();\n"
      "  [PostAttribute(@\"orders/\"), Delete(\"/orders/{id}\")] Task Both();\n"
      "  [Head(Route)] Task NotLiteral();\n"
      "  [Options(\"/\")] Task Root();\n"
      "}\n"
      "class Plain { [Patch(\"https://api.example/items?x\")] void P() {} }\n";
  auto [facts, scaffold] = extractFileASTFull(src, "src/Api/IUsers.cs");
  std::vector<std::string> got;
  for (const clientCall& c : scaffold.clients) got.push_back(c.Method + " " + c.Path + " @" + std::to_string(c.Line));
  EXPECT_THAT(got, ElementsAre("GET /users/{id} @2", "POST /orders @5", "DELETE /orders/{id} @5", "PATCH /items @9"));
}

TEST(HttpClientFacts, DeduplicatedByMethodPathAndDir) {
  const std::vector<clientCall> calls = {
      {"GET", "/users", "svc/A.cs", "svc", 3},
      {"GET", "/users", "svc/B.cs", "svc", 9},
      {"GET", "/users", "web/C.cs", "web", 4},
      {"POST", "/users", "svc/B.cs", "svc", 12},
  };
  FactVec got = clientRouteFacts(calls);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(facts::testing::FactLines({got[0]}),
            facts::testing::FactLines({[] {
              facts::Fact f;
              f.kind = "route";
              f.name = "/users";
              f.file = "svc/A.cs";
              f.line = 3;
              f.SetProp("method", base::Value("GET"));
              f.SetProp("role", base::Value("client"));
              f.SetProp("language", base::Value("csharp"));
              f.SetProp("framework", base::Value("httpclient"));
              // The relation points at the directory of the call, not at its file.
              f.AddRelation(facts::Str("declares"), facts::Str("svc"));
              return f;
            }()}));
  EXPECT_EQ(got[1].file, "web/C.cs");
  EXPECT_EQ(got[2].PropString("method"), "POST");
  EXPECT_THAT(clientRouteFacts({}), IsEmpty());
}

}  // namespace
}  // namespace tarvo::dotnetextractor
