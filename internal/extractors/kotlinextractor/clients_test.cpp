// The line scans for HTTP routes: Retrofit verb annotations (client routes,
// attributed to the method they annotate) and servlet registrations
// (server routes), with their path cleaning and the credentials an
// absolute URL must never carry into a fact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/extractors/kotlinextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::kotlinextractor {
namespace {

using testutil::FileFacts;
using testutil::Find;
using testutil::Flag;
using testutil::Targets;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// "name method [host]" of each route, in order.
std::vector<std::string> clientsSummary(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    std::string s = std::string(f.name.view()) + " " + std::string(f.PropString("method").view());
    if (f.Prop("host") != nullptr) s += " @" + std::string(f.PropString("host").view());
    out.push_back(std::move(s));
  }
  return out;
}

TEST(KotlinRetrofit, VerbAnnotationsGiveRoutes) {
  struct Case {
    std::string line;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {R"(@GET("users/{id}"))", {"users/{id} GET"}},
           {R"(@POST("/users"))", {"/users POST"}},
           {R"(@PUT(value = "items"))", {"items PUT"}},
           {R"(@DELETE ( value="a/b" ))", {"a/b DELETE"}},
           {R"(@PATCH(" spaced "))", {"spaced PATCH"}},
           {R"(@HEAD("h"))", {"h HEAD"}},
           {R"(@OPTIONS("o"))", {"o OPTIONS"}},
           // The query string is cut; a literal that is all query is nothing.
           {R"(@GET("search?q={q}"))", {"search GET"}},
           {R"(@GET("?q=1"))", {}},
           {R"(@GET(""))", {}},
           {R"(@GET("   "))", {}},
           // Only the upper-case verbs of the list, written with their literal.
           {R"(@get("x"))", {}},
           {R"(@Get("x"))", {}},
           {R"(@HTTP(method = "GET", path = "x"))", {}},
           {R"(@GET(path = "x"))", {}},
           {R"(@GET(Paths.USERS))", {}},
           {R"(@GET)", {}},
           // The scan does not read syntax: a comment or a string still counts.
           {R"(// @GET("in/comment"))", {"in/comment GET"}},
           {R"k(val doc = """@POST("in/string")""")k", {"in/string POST"}},
           // One route per line, the first match.
           {R"(@GET("a") @POST("b"))", {"a GET"}},
           {"@GET(\"crlf\")\r", {"crlf GET"}},
       }) {
    const FactVec got = extractRetrofitFacts(c.line + "\n", "api/Api.kt");
    EXPECT_EQ(clientsSummary(got), c.want) << c.line;
  }
}

// A test's or an instrumented test's HTTP interface is no outbound route.
TEST(KotlinRetrofit, TestSourcesGiveNoClientRoute) {
  for (const char* rel : {"app/src/test/kotlin/a/FakeApi.kt", "app/src/androidTest/java/a/FakeApi.kt"}) {
    EXPECT_TRUE(extractRetrofitFacts("@GET(\"users\")\n", rel).empty()) << rel;
  }
  EXPECT_EQ(extractRetrofitFacts("@GET(\"users\")\n", "app/src/main/kotlin/a/Api.kt").size(), 1u);
}

TEST(KotlinRetrofit, AbsoluteUrlsAreExternalAndNamedByTheirPath) {
  struct Case {
    std::string literal, name, host;
  };
  for (const Case& c : std::vector<Case>{
           {"https://api.example.com/v1/users/", "v1/users", "api.example.com"},
           {"http://host.io", "host.io", "host.io"},
           {"https://host.io/", "host.io", "host.io"},
           {"https://host.io//", "host.io", "host.io"},
           {"https://host.io:8443/x?y=1", "x", "host.io:8443"},
           {"https://host.io#top", "host.io", "host.io"},
           {"https://cdn.io/a/{id}/b", "a/{id}/b", "cdn.io"},
       }) {
    const FactVec got = extractRetrofitFacts("@GET(\"" + c.literal + "\")", "Api.kt");
    ASSERT_EQ(got.size(), 1u) << c.literal;
    EXPECT_EQ(got[0].name, c.name) << c.literal;
    EXPECT_TRUE(Flag(got[0], "external")) << c.literal;
    EXPECT_EQ(got[0].PropString("host"), c.host) << c.literal;
  }
  // Anything else is a relative path, kept as written.
  for (const std::string literal : {"ftp://x/y", "//cdn.io/x", "HTTPS://x/y", "api/https://x"}) {
    const FactVec got = extractRetrofitFacts("@GET(\"" + literal + "\")", "Api.kt");
    ASSERT_EQ(got.size(), 1u) << literal;
    EXPECT_EQ(got[0].name, literal);
    EXPECT_EQ(got[0].Prop("external"), nullptr) << literal;
    EXPECT_EQ(got[0].Prop("host"), nullptr) << literal;
  }
}

// User info in a URL is a credential: neither the host nor the name (nor
// any other text of the fact) keeps it.
TEST(KotlinRetrofit, UserInfoNeverReachesAFact) {
  struct Case {
    std::string literal, name;
  };
  for (const Case& c : std::vector<Case>{
           {"https://user:secret@api.example.com/v1/x", "v1/x"},
           {"https://user:secret@api.example.com", "api.example.com"},
           {"https://secret@api.example.com/", "api.example.com"},
           {"http://us:secret@api.example.com:8080/v1?k=secret", "v1"},
       }) {
    const FactVec got = extractRetrofitFacts("@GET(\"" + c.literal + "\")\nfun f(): Call<X>\n", "Api.kt");
    ASSERT_EQ(got.size(), 1u) << c.literal;
    EXPECT_EQ(got[0].name, c.name) << c.literal;
    EXPECT_THAT(std::string(got[0].PropString("host").view()), HasSubstr("api.example.com")) << c.literal;
    EXPECT_THAT(facts::testing::FactLines(got), Not(HasSubstr("secret"))) << c.literal;
  }
  // A URL the absolute pattern does not take keeps its form as the name,
  // all but the user info; an "@" elsewhere is no credential.
  for (const Case& c : std::vector<Case>{
           {"HTTPS://user:secret@api.example.com/v1", "HTTPS://api.example.com/v1"},
           {"ftp://secret@files.example.com/a", "ftp://files.example.com/a"},
           {"//u:secret@cdn.example.com/x?k=v", "//cdn.example.com/x"},
           {"users/me@home", "users/me@home"},
           {"a/b://c@d", "a/b://c@d"},
           {"mailto:me@x", "mailto:me@x"},
       }) {
    const FactVec got = extractRetrofitFacts("@GET(\"" + c.literal + "\")", "Api.kt");
    ASSERT_EQ(got.size(), 1u) << c.literal;
    EXPECT_EQ(got[0].name, c.name) << c.literal;
    EXPECT_EQ(got[0].Prop("host"), nullptr) << c.literal;
    EXPECT_THAT(facts::testing::FactLines(got), Not(HasSubstr("secret"))) << c.literal;
  }
}

TEST(KotlinRetrofit, RouteFactShape) {
  const std::string src =
      "package com.ex.api\n"
      "\n"
      "interface UserApi {\n"
      "    @GET(\"users/{id}\")\n"
      "    suspend fun get(@Path(\"id\") id: String): User\n"
      "\n"
      "    @POST(\"https://api.example.com/users\")\n"
      "    fun create(@Body u: User): Call<User>\n"
      "}\n";
  const std::string dir = "app/src/main/kotlin/com/ex/api";
  const FactVec got = extractRetrofitFacts(src, dir + "/UserApi.kt");
  ASSERT_EQ(got.size(), 2u);
  for (const facts::Fact& f : got) {
    EXPECT_EQ(f.kind, "route");
    EXPECT_EQ(f.file, dir + "/UserApi.kt");
    EXPECT_EQ(f.PropString("role"), "client");
    EXPECT_EQ(f.PropString("framework"), "retrofit");
    EXPECT_EQ(f.PropString("source"), "retrofit");
    EXPECT_EQ(f.PropString("language"), "kotlin");
    EXPECT_EQ(f.PropString("api"), "UserApi");
    EXPECT_THAT(Targets(f, "declares"), ElementsAre(dir));
    EXPECT_EQ(f.Prop("caller"), nullptr);  // only the per-file step attributes
  }
  EXPECT_EQ(got[0].line, 4);
  EXPECT_EQ(got[0].PropCount(), 6u);
  EXPECT_EQ(got[1].line, 7);
  EXPECT_EQ(clientsSummary(got), (std::vector<std::string>{"users/{id} GET", "users POST @api.example.com"}));
  EXPECT_THAT(extractRetrofitFacts("interface A { fun f(): Call<X> }\n", "A.kt"), IsEmpty());
}

TEST(KotlinRetrofit, ApiHintIsTheBaseNameWithoutItsLastExtension) {
  for (const auto& [file, want] : std::vector<std::pair<std::string, std::string>>{
           {"app/src/main/kotlin/com/ex/api/UserApi.kt", "UserApi"},
           {"UserApi.kt", "UserApi"},
           {"a/b/My.Api.kt", "My.Api"},
           {"a.b/NoExt", "NoExt"},
       }) {
    EXPECT_EQ(apiHint(file), want) << file;
  }
  EXPECT_EQ(cleanClientPath("  users/{id}?x=1 "), "users/{id}");
  EXPECT_EQ(cleanClientPath("?x"), "");
}

// The route takes the symbol of the smallest function scope around its
// line that starts on a symbol's line: the annotated method for an
// annotation on its own line or in a stack of annotations, the enclosing
// function for an anonymous one; nothing outside every function.
TEST(KotlinRetrofit, CallerIsTheAnnotatedMethod) {
  const std::string src =
      "package com.ex.api\n"                     // 1
      "\n"                                       // 2
      "// @GET(\"outside\")\n"                   // 3
      "interface UserApi {\n"                    // 4
      "    @GET(\"users/{id}\")\n"               // 5
      "    suspend fun get(id: String): User\n"  // 6
      "\n"                                       // 7
      "    @Headers(\"Accept: x\")\n"            // 8
      "    @POST(\"users\")\n"                   // 9
      "    fun create(\n"                        // 10
      "        @Body u: User,\n"                 // 11
      "    ): Call<User>\n"                      // 12
      "}\n"                                      // 13
      "\n"                                       // 14
      "fun wire() {\n"                           // 15
      "    val f = fun() { /* @PUT(\"anon\") */ }\n"  // 16
      "    servlets.addServlet(\"/api/*\", ApiServlet())\n"  // 17
      "}\n";                                     // 18
  const std::string dir = "app/src/main/kotlin/com/ex/api";
  const FactVec facts = FileFacts(src, dir + "/UserApi.kt").facts;
  std::vector<std::string> callers;
  for (const facts::Fact& f : facts) {
    if (f.kind != "route") continue;
    const base::Value* caller = f.Prop("caller");
    callers.push_back(std::string(f.name.view()) + "<-" +
                      (caller == nullptr ? "-" : std::string(f.PropString("caller").view())));
  }
  EXPECT_THAT(callers, ElementsAre("outside<--", "users/{id}<-" + dir + ".UserApi.get",
                                   "users<-" + dir + ".UserApi.create", "anon<-" + dir + ".wire", "/api<--"));
  // The routes follow the walk's facts, Retrofit before servlets.
  ASSERT_GE(facts.size(), 5u);
  EXPECT_EQ(facts[facts.size() - 5].name, "outside");
  EXPECT_EQ(facts.back().PropString("framework"), "servlet");
}

// A source whose tree cannot be set up (tree-sitter takes 32-bit lengths)
// gives its route facts alone, unattributed. The oversized source is an
// unbacked reservation of address space that nothing reads.
TEST(KotlinRetrofit, RoutesOfAnUnparsableFileKeepNoCaller) {
  const size_t size = size_t{UINT32_MAX} + 2;
  void* mem = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mem == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  const std::string small = "interface Api {\n    @GET(\"users\")\n    fun users(): Call<X>\n}\n";
  FactVec routes = extractRetrofitFacts(small, "api/Api.kt");
  ASSERT_EQ(routes.size(), 1u);
  static const jvmsrc::PackageIndex index;
  kotlinProbes probes;
  probes.pkgIndex = &index;
  const kotlinFileFacts got =
      extractFileWithClients(std::string_view(static_cast<const char*>(mem), size), "api/Api.kt", probes, routes);
  ::munmap(mem, size);
  ASSERT_EQ(got.facts.size(), 1u);
  EXPECT_EQ(got.facts[0].name, "users");
  EXPECT_EQ(got.facts[0].Prop("caller"), nullptr);
  // The same route in the parsed file is attributed.
  const FactVec parsed = FileFacts(small, "api/Api.kt").facts;
  EXPECT_EQ(Find(parsed, "route", "users")->PropString("caller"), "api.Api.users");
}

TEST(KotlinServlet, MappingsAreCleaned) {
  for (const auto& [mapping, want] : std::vector<std::pair<std::string, std::string>>{
           {"/", ""},
           {"/*", ""},
           {"*", ""},
           {"/api/*", "/api"},
           {"/files/**", "/files/*"},
           {"/api/v1/", "/api/v1"},
           {"/a//", "/a"},
           {"/a*", "/a"},
           {"/x?y=1", "/x"},
           {"/x/*?y", "/x"},
           {" /a/ ", "/a"},
           {"/a/ *", "/a"},
           {"*.do", "*.do"},
           {"api", "api"},
       }) {
    EXPECT_EQ(cleanServletPath(mapping), want) << mapping;
  }
}

TEST(KotlinServlet, RegistrationsGiveServerRoutes) {
  const std::string src =
      "fun main() {\n"
      "    context.addServletWithMapping(\"/api/*\", HealthServlet::class.java)\n"
      "    handler.addServlet( \"/users\" , UserServlet )\n"
      "    handler.addServlet(\"/\", RootServlet::class.java)\n"
      "    handler.addServlet(\"/*\", Catch::class.java)\n"
      "    handler.addServlet(name, Other::class.java)\n"
      "    handler.addServlet(\"/multi\",\n"
      "        Next::class.java)\n"
      "    addServlet(\"/bare\", Bare::class.java)\n"
      "    // ctx.addServlet(\"/commented\", C::class.java)\n"
      "}\n";
  const std::string dir = "server/src/main/kotlin/com/ex";
  const FactVec got = extractServletRouteFacts(src, dir + "/Main.kt");
  std::vector<std::string> summary;
  for (const facts::Fact& f : got) {
    summary.push_back(std::to_string(f.line) + " " + std::string(f.name.view()) + " " +
                      std::string(f.PropString("handler").view()));
    EXPECT_EQ(f.kind, "route");
    EXPECT_EQ(f.PropString("role"), "server");
    EXPECT_EQ(f.PropString("method"), "*");
    EXPECT_EQ(f.PropString("framework"), "servlet");
    EXPECT_EQ(f.PropString("language"), "kotlin");
    EXPECT_EQ(f.Prop("source"), nullptr);
    EXPECT_THAT(Targets(f, "declares"), ElementsAre(dir));
  }
  EXPECT_THAT(summary, ElementsAre("2 /api HealthServlet::class.java", "3 /users UserServlet",
                                   "10 /commented C::class.java"));
  // Servlet routes are never attributed, even inside a function.
  for (const facts::Fact& f : FileFacts(src, dir + "/Main.kt").facts) {
    if (f.kind == "route") {
      EXPECT_EQ(f.Prop("caller"), nullptr) << f.name.view();
    }
  }
}

}  // namespace
}  // namespace tarvo::kotlinextractor
