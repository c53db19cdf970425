// Outbound HTTP client calls: the import gate, which calls are requests,
// which first argument names the URL, the external host, and that neither
// credentials nor query strings reach a fact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/scalaextractor/dsl.h"
#include "internal/extractors/scalaextractor/testutil.h"

namespace tarvo::scalaextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testutil::ParseScala;

constexpr std::string_view kSttpImport = "import sttp.client3._\n";

FactVec clientFacts(std::string_view src) {
  const testutil::ParsedScala p = ParseScala(src);
  return extractHTTPClients(p.root, p.source, "app/Client.scala", "app");
}

// "METHOD name" of each client call, " host=..." behind an external one.
std::vector<std::string> clientSummary(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    std::string s = std::string(f.PropString("method").view()) + " " + std::string(f.name.view());
    if (testutil::Flag(f, "external")) s += " host=" + std::string(f.PropString("host").view());
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::string> callRoutes(std::string_view call) {
  return clientSummary(clientFacts(std::string(kSttpImport) + "object C {\n  val r = " + std::string(call) + "\n}\n"));
}

TEST(ScalaHTTPClients, RequestCallsAndTheirURLs) {
  struct Case {
    std::string call;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {R"(basicRequest.get(uri"/api/users"))", {"GET /api/users"}},
           {R"(basicRequest.get(uri"https://api.example.com:8443/v1/x"))",
            {"GET https://api.example.com:8443/v1/x host=api.example.com:8443"}},
           {R"(basicRequest.post(uri"http://billing"))", {"POST http://billing host=billing"}},
           {R"(basicRequest.put(uri"https:///x"))", {"PUT https:///x host="}},
           {R"(requests.post("/orders"))", {"POST /orders"}},
           {R"(requests.delete("""/raw"""))", {"DELETE /raw"}},
           {R"(client.patch("/p").head("/h").options("/o"))", {"OPTIONS /o", "HEAD /h", "PATCH /p"}},
           {R"(ws.url("/health"))", {"* /health"}},
           {R"(Request().uri("/u"))", {"* /u"}},
           {R"(quickRequest.get[String](uri"/x"))", {"GET /x"}},
           {R"(basicRequest.get(uri"/a").send(backend))", {"GET /a"}},
           {R"(httpx.get("httpbin"))", {"GET httpbin"}},  // "http" at the start is enough
           // The first candidate decides; arguments that are no strings are
           // passed over, and so is an empty literal.
           {R"(c.get(1, f(), "", "/abs"))", {"GET /abs"}},
           {R"(c.get("relative", "/abs"))", {}},
           {R"(c.get(s"/a/$id", "/abs"))", {}},
           {R"(c.get("/a$b"))", {}},
           {R"(basicRequest.post(uri"$base/orders"))", {}},
           {R"(basicRequest.get(uri"api/users"))", {}},
           {"client.get(endpoint)", {}},
           {"client.get()", {}},
           {R"(client.GET("/x"))", {}},
           {R"(client.fetch("/x"))", {}},
           {R"(get("/x"))", {}},
           {R"(Http("http://x/y"))", {}},
       }) {
    EXPECT_EQ(callRoutes(c.call), c.want) << c.call;
  }
}

TEST(ScalaHTTPClients, NoCredentialOrQueryReachesAFact) {
  const FactVec facts = clientFacts(std::string(kSttpImport) +
                                    "object C {\n"
                                    "  val r = basicRequest.get(uri\"https://user:token@api.example.com:8443/v1/orders?key=secret\")\n"
                                    "}\n");
  ASSERT_EQ(facts.size(), 1u);
  const facts::Fact& f = facts[0];
  EXPECT_EQ(f.name, "https://api.example.com:8443/v1/orders");
  EXPECT_EQ(f.PropString("path"), "https://api.example.com:8443/v1/orders");
  EXPECT_EQ(f.PropString("host"), "api.example.com:8443");
  const std::string line = facts::testing::FactLines(facts);
  for (const char* secret : {"user", "token", "secret", "key", "@", "?"}) EXPECT_THAT(line, Not(HasSubstr(secret)));

  struct Case {
    std::string url, want;
  };
  for (const Case& c : std::vector<Case>{
           {"https://u:p@h.example/x", "https://h.example/x"},
           {"http://u@h", "http://h"},
           {"https://api.example.com?mail=a@b.example", "https://api.example.com"},  // an "@" in the query is no user info
           {"//u:p@cdn.example/x", "//cdn.example/x"},
           {"https://h/a@b/c", "https://h/a@b/c"},  // an "@" in the path is no user info
           {"/path?token=1", "/path"},
           {"/a#frag", "/a"},
           {"/a?x=1#f", "/a"},
           {"https://h", "https://h"},
           {"/x", "/x"},
       }) {
    EXPECT_EQ(cleanClientURL(c.url), c.want) << c.url;
  }

  // In a call: the user info goes from the name, the path and the host of
  // every form, and a relative path loses its query.
  EXPECT_THAT(callRoutes(R"(ws.url("http://admin:hunter2@internal:9000"))"), ElementsAre("* http://internal:9000 host=internal:9000"));
  EXPECT_THAT(callRoutes(R"(requests.get("/search?q=x&apikey=k"))"), ElementsAre("GET /search"));
  EXPECT_THAT(callRoutes(R"(requests.get("//bob:pw@cdn/x"))"), ElementsAre("GET //cdn/x"));
  EXPECT_THAT(callRoutes(R"(requests.get("https://h.example#top"))"), ElementsAre("GET https://h.example host=h.example"));
}

TEST(ScalaHTTPClients, ExternalHost) {
  struct Case {
    std::string url;
    bool external;
    std::string host;
  };
  for (const Case& c : std::vector<Case>{
           {"http://a.example/x", true, "a.example"},
           {"https://a.example:8443/x/y", true, "a.example:8443"},
           {"https://a.example", true, "a.example"},
           {"http://", true, ""},
           {"/x", false, ""},
           {"ftp://a/x", false, ""},
           {"httpx://a/x", false, ""},
           {"HTTP://a/x", false, ""},
       }) {
    const auto [host, external] = externalHost(c.url);
    EXPECT_EQ(external, c.external) << c.url;
    EXPECT_EQ(host, c.host) << c.url;
  }
}

TEST(ScalaHTTPClients, FactShapeAndLine) {
  const FactVec facts = clientFacts(std::string(kSttpImport) +  // 1
                                    "object C {\n"               // 2
                                    "  val a =\n"                // 3
                                    "    basicRequest\n"         // 4
                                    "      .get(uri\"/api/users\")\n"  // 5
                                    "  val b = basicRequest.get(uri\"https://x.example/y\")\n"  // 6
                                    "}\n");
  ASSERT_EQ(facts.size(), 2u);
  const facts::Fact& rel = facts[0];
  EXPECT_EQ(rel.kind, "route");
  EXPECT_EQ(rel.name, "/api/users");
  EXPECT_EQ(rel.file, "app/Client.scala");
  EXPECT_EQ(rel.line, 4);  // where the call begins
  EXPECT_EQ(rel.PropString("language"), "scala");
  EXPECT_EQ(rel.PropString("source"), "scala-http-client");
  EXPECT_EQ(rel.PropString("role"), "client");
  EXPECT_EQ(rel.PropString("method"), "GET");
  EXPECT_EQ(rel.PropString("path"), "/api/users");
  EXPECT_EQ(rel.Prop("framework"), nullptr);
  EXPECT_EQ(rel.PropCount(), 5u);
  EXPECT_THAT(testutil::Targets(rel, "declares"), ElementsAre("app"));
  EXPECT_EQ(rel.Rels().size(), 1u);

  const facts::Fact& ext = facts[1];
  EXPECT_EQ(ext.line, 6);
  EXPECT_TRUE(testutil::Flag(ext, "external"));
  EXPECT_EQ(ext.PropString("host"), "x.example");
  EXPECT_EQ(ext.PropCount(), 7u);
}

TEST(ScalaHTTPClients, TheGateIsASubstringOfTheWholeFile) {
  const std::string body = "object C { val r = c.get(\"/x\") }\n";
  struct Case {
    std::string head;
    bool calls;
  };
  for (const Case& c : std::vector<Case>{
           {"import sttp.client3._\n", true},
           {"import sttp.model.Uri\n", true},
           {"import play.api.libs.ws.WSClient\n", true},
           {"import org.http4s.client.Client\n", true},
           {"import org.apache.pekko.http.scaladsl.Http\n", true},
           {"import akka.http.scaladsl.HttpExt\n", true},
           {"import scalaj.http._\n", true},
           {"// uses requests.get\n", true},
           {"val pendingrequests.size = 1\n", true},
           {"import akka.http.scaladsl.model._\n", false},
           {"import Requests\n", false},
           {"", false},
       }) {
    EXPECT_EQ(importsScalaHTTPClient(c.head + body), c.calls) << c.head;
    EXPECT_EQ(clientFacts(c.head + body).size(), c.calls ? 1u : 0u) << c.head;
  }
}

TEST(ScalaHTTPClients, BrokenSourceNeverCrashes) {
  using namespace std::string_literals;
  for (const std::string& src : std::vector<std::string>{
           std::string(kSttpImport) + "object C { val r = basicRequest.get(uri\"/a\xff\xfe\"",
           std::string(kSttpImport) + "object C { val r = c.get(\"\0/x\") \0 }"s,
           std::string(kSttpImport) + "c.get(\"",
           std::string(kSttpImport) + "c.get(uri\"",
       }) {
    (void)clientFacts(src);
  }
  EXPECT_THAT(clientFacts(std::string(kSttpImport)), IsEmpty());
}

}  // namespace
}  // namespace tarvo::scalaextractor
