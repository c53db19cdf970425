// Outgoing HTTP calls as client routes: which calls count, their method,
// path, target hint and host, the package's base-URL literals, and the
// path-literal probe of the body analysis.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/goextractor/kinds_test.h"

namespace tarvo::goextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testutil::ParseGo;

std::string HttpcFile(std::string_view decls, std::string_view body,
                      std::string_view imports = "\"net/http\"\n\t\"os\"") {
  return "package svc\n\nimport (\n\t" + std::string(imports) + "\n)\n\n" + std::string(decls) +
         "\nfunc call() {\n\t" + std::string(body) + "\n}\n";
}

// The client facts of the first file, with base-URL literals from all files.
FactVec HttpcRun(const std::vector<std::string>& srcs) {
  std::vector<std::unique_ptr<goFile>> files;
  goFiles all;
  for (size_t i = 0; i < srcs.size(); ++i) {
    files.push_back(ParseGo(srcs[i], "svc/f" + std::to_string(i) + ".go"));
    all.push_back(files.back().get());
  }
  goPosTable pos;
  return extractHTTPClientFacts(pos, *files[0], "svc/billing_client.go", "svc", collectBaseURLLiterals(all));
}

TEST(GoHTTPClient, CallShapesPathsMethodsAndHints) {
  struct Case {
    std::string_view call;
    std::string_view name;  // empty: no fact
    std::string_view method;
    std::string_view hint;
  };
  const Case cases[] = {
      {R"(http.NewRequest("POST", os.Getenv("BILLING_SERVICE_URL")+"/invoices", body))", "/invoices", "POST",
       "billing"},
      {R"(http.Get("https://example.com/users"))", "", "", ""},
      {R"(http.Get(base + "/users"))", "/users", "GET", ""},
      {R"(http.Get(base + "/users/" + id))", "/users/{}", "GET", ""},
      {R"(http.Get(base + "/files/" + name + ".json"))", "/files/{}", "GET", ""},
      {R"(http.Get(base + "/a" + id + "/b"))", "/a/b", "GET", ""},
      {R"(http.Get(base + "/search?q=" + term))", "/search", "GET", ""},
      {R"(http.Get(base + "/" + id))", "", "", ""},
      {R"(http.Get(base + "/items/" + id + "/"))", "/items/{}/", "GET", ""},
      {R"(http.Get((base + "/p/") + id))", "/p/{}", "GET", ""},
      {R"(http.Get("v1/users"))", "v1/users", "GET", ""},
      {R"(http.Get("/"))", "", "", ""},
      {R"(http.Get(fmt.Sprintf("/users/%s", id)))", "", "", ""},
      {R"(http.Get(u.String()))", "", "", ""},
      {R"(http.Head(base + "/ping"))", "/ping", "HEAD", ""},
      {R"(http.PostForm(base+"/login", vals))", "/login", "POST", ""},
      {R"(http.Put(base + "/x"))", "", "", ""},
      {R"(http.NewRequest(http.MethodPost, base+"/x", nil))", "/x", "POST", ""},
      {R"(http.NewRequest(method, base+"/x", nil))", "/x", "GET", ""},
      {R"(http.NewRequestWithContext(ctx, "patch", base+"/x", nil))", "/x", "PATCH", ""},
      {R"(http.NewRequest("GET"))", "", "", ""},
      {R"(client.Delete(base + "/x"))", "/x", "DELETE", ""},
      {R"(client.Post(base+"/x", "application/json", body))", "", "", ""},
      {R"(client.Fetch(base + "/x"))", "", "", ""},
      {R"(http.Get(os.Getenv("PAYMENTS_API_BASE_URL") + "/x"))", "/x", "GET", "paymentsapi"},
      {R"(http.Get(os.Getenv("A_URL") + os.Getenv("USERS_HOST") + "/x"))", "/x", "GET", "users"},
      {R"(http.Get(os.Getenv("_URL") + "/x"))", "/x", "GET", "url"},
      {R"(http.Get(os.Getenv(name) + "/x"))", "/x", "GET", ""},
  };
  for (const Case& c : cases) {
    FactVec facts = HttpcRun({HttpcFile("", c.call)});
    if (c.name.empty()) {
      EXPECT_THAT(facts, IsEmpty()) << c.call;
      continue;
    }
    ASSERT_EQ(facts.size(), 1u) << c.call;
    EXPECT_EQ(facts[0].name, c.name) << c.call;
    EXPECT_EQ(facts[0].PropString("method"), c.method) << c.call;
    ASSERT_NE(facts[0].Prop("target_hint"), nullptr) << c.call;
    EXPECT_EQ(facts[0].PropString("target_hint"), c.hint) << c.call;
    EXPECT_EQ(facts[0].Prop("external"), nullptr) << c.call;
  }
}

TEST(GoHTTPClient, FactShapeAndOneFactPerCall) {
  FactVec facts = HttpcRun({HttpcFile("", "x, y := http.Get(base + \"/a\"), c.Get(base + \"/b\")")});
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].name, "/a");
  EXPECT_EQ(facts[1].name, "/b");
  const facts::Fact& f = facts[0];
  EXPECT_EQ(f.kind, "route");
  EXPECT_EQ(f.file, "svc/billing_client.go");
  EXPECT_EQ(f.line, 10);
  EXPECT_EQ(facts[1].line, 10);
  EXPECT_EQ(f.PropString("role"), "client");
  EXPECT_EQ(f.PropString("framework"), "net-http");
  EXPECT_EQ(f.PropString("language"), "go");
  EXPECT_EQ(f.PropString("source"), "go-http-client");
  EXPECT_EQ(f.PropString("api"), "billing_client");
  EXPECT_EQ(f.PropCount(), 7u);
  ASSERT_EQ(f.Rels().size(), 1u);
  EXPECT_TRUE(f.HasRelation("declares", "svc"));
}

TEST(GoHTTPClient, NeedsTheNetHTTPImport) {
  EXPECT_THAT(HttpcRun({HttpcFile("", "c.Get(base + \"/x\")", "\"github.com/go-resty/resty/v2\"")}), IsEmpty());
  EXPECT_THAT(HttpcRun({HttpcFile("", "c.Get(base + \"/x\")", "nethttp \"net/http\"")}), Not(IsEmpty()));
}

TEST(GoHTTPClient, HostFromBaseURLLiteralsOfThePackage) {
  struct Case {
    std::string_view otherFile;  // declarations of a second file of the package
    bool external;
    std::string_view host;  // empty: no host prop
  };
  const Case cases[] = {
      {"const base = \"https://api.example.com/v1\"", true, "api.example.com"},
      // The user info never reaches the facts; the port stays.
      {"const base = \"https://svc:s3cret@api.example.com:8443\"", true, "api.example.com:8443"},
      {"var base = \"https://a.example.com\"\nfunc init() { base = \"https://b.example.com\" }", true, ""},
      {"var base = \"https://a.example.com\"\nvar c = Config{base: \"https://a.example.com/x\"}", true,
       "a.example.com"},
      {"var base = \"https://a.example.com\"\nfunc init() { base = \"ftp.example.com\" }", false, ""},
      {"var other = \"https://a.example.com\"", false, ""},
  };
  for (const Case& c : cases) {
    FactVec facts = HttpcRun({HttpcFile("", "http.Get(base + \"/orders\")"), "package svc\n\n" + std::string(c.otherFile) + "\n"});
    ASSERT_EQ(facts.size(), 1u) << c.otherFile;
    EXPECT_EQ(facts[0].PropBool("external"), c.external) << c.otherFile;
    if (c.host.empty()) {
      EXPECT_EQ(facts[0].Prop("host"), nullptr) << c.otherFile;
    } else {
      EXPECT_EQ(facts[0].PropString("host"), c.host) << c.otherFile;
    }
    for (const auto& [key, value] : facts[0].CloneProps()) {
      if (const base::Str* text = value.as_string()) {
        EXPECT_THAT(std::string(text->view()), Not(HasSubstr("s3cret"))) << std::string(key.view());
      }
    }
  }
  // A selector as the base names its field.
  FactVec viaField = HttpcRun({HttpcFile("", "http.Get(c.base + \"/orders\")"),
                               "package svc\n\nvar c = Config{base: \"http://cfg.local:9000\"}\n"});
  ASSERT_EQ(viaField.size(), 1u);
  EXPECT_EQ(viaField[0].PropString("host"), "cfg.local:9000");
}

TEST(GoHTTPClient, BaseURLLiteralsCollectsEveryAssignmentInOrder) {
  auto file = ParseGo(R"(package svc

const (
	a, b = "https://one", "https://two"
)

var _ = "https://blank"

type T struct{ URL string }

func f() {
	a = "https://three"
	x, a := 1, "https://three"
	t.a += "https://four"
	empty := ""
	fmt.Println(T{URL: "https://five"}, x, empty)
	var n = name
}
)");
  StringListMap got = collectBaseURLLiterals({file.get()});
  EXPECT_THAT(got["a"], ElementsAre("https://one", "https://three", "https://three", "https://four"));
  EXPECT_THAT(got["b"], ElementsAre("https://two"));
  EXPECT_THAT(got["URL"], ElementsAre("https://five"));
  EXPECT_EQ(got.count("_"), 0u);
  EXPECT_EQ(got.count("empty"), 0u);
  EXPECT_EQ(got.count("n"), 0u);
}

TEST(GoHTTPClient, PathLiteralProbe) {
  struct Case {
    std::string_view call;
    std::string_view path;
    std::string_view method;
    bool found;
  };
  // The method is the one the call states; "" where it states none.
  const Case cases[] = {
      {R"(do("/users/1", Req{Method: http.MethodPost}))", "/users/1", "POST", true},
      {R"(do("x", "/a b", "/ok", "/late"))", "/ok", "", true},
      {R"(do("//", "/", name))", "", "", false},
      {R"(do(Opts{Method: "put"}, Opts{Method: m}, "/p"))", "/p", "PUT", true},
      {R"(do(Opts{Method: "put"}, Opts{Method: "delete"}))", "", "DELETE", false},
      {R"(do(ctx, http.MethodPatch, "/p"))", "/p", "PATCH", true},
      {R"(do("PUT", "/p"))", "/p", "PUT", true},
      {R"(search(ctx, "/p", "delete"))", "/p", "", true},
  };
  for (const Case& c : cases) {
    auto file = ParseGo("package svc\n\nfunc f() {\n\t" + std::string(c.call) + "\n}\n");
    const TSNode call = testutil::FirstOfKind(*file, "call_expression");
    goPathArg got = pathLiteralArg(call, file->src);
    EXPECT_EQ(got.path, c.path) << c.call;
    EXPECT_EQ(statedMethod(call, "svc.do", file->src).method, c.method) << c.call;
    EXPECT_EQ(got.found, c.found) << c.call;
  }
}

TEST(GoHTTPClient, ModuleLocalCallee) {
  EXPECT_TRUE(isModuleLocalCallee("internal/store.Save"));
  EXPECT_FALSE(isModuleLocalCallee("..Helper"));  // nothing before the first dot
  EXPECT_TRUE(isModuleLocalCallee("github.com/x/y.Do"));
  EXPECT_FALSE(isModuleLocalCallee(".Helper"));
  EXPECT_FALSE(isModuleLocalCallee("/x.Do"));
  EXPECT_FALSE(isModuleLocalCallee(""));
}

}  // namespace
}  // namespace tarvo::goextractor
