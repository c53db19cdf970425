#include "internal/facts/vocab.h"

#include <gtest/gtest.h>

#include "internal/facts/snapshot.h"

namespace tarvo::facts {
namespace {

TEST(FactsVocab, IsTestPath) {
  struct Case {
    const char* path;
    bool want;
  };
  const Case cases[] = {
      {"src/mocks/api.ts", true},   {"src/app.test.ts", true},    {"tests", true},
      {"pkg/conftest.py", true},    {"lib/x_spec.rb", true},      {"e2e/login.e2e-spec.tsx", true},
      {"src/Test/app.ts", false},   {"src/app.TEST.ts", false},   {"tests\\app.ts", false},
      {"", false},                  {"src/testing.go", false},    {"src/Mocks/a.swift", true},
      // Test files beside the code they test, or in a folder of another name.
      {"table/table_test.cc", true}, {"db/x_test.cpp", true},     {"util/env_unittest.cc", true},
      {"UnitTests/RoutingTests.swift", true}, {"lib/SlugifierTest.php", true},
      {"src/latest.cc", false},     {"src/Contest.php", false},   {"Sources/App/Tests.swift.md", false},
      {"src/parser-test.cc", true}, {"lib/list_test.c", true},    {"net/http_tests.cpp", true},
      {"src/contest.c", false},
      // Kotlin Multiplatform and Android test source sets.
      {"shared/src/commonTest/kotlin/A.kt", true}, {"app/src/androidUnitTest/B.kt", true},
      {"lib/src/linuxX64Test/C.kt", true},         {"lib/src/commonMain/kotlin/D.kt", false},
      {"src/Test/x.kt", false},                    {"src/latestTest.kt", false},
      {"app/src/main/kotlin/com/shop/abTest/Variant.kt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTestPath(c.path), c.want) << c.path;
}

TEST(FactsVocab, ModuleRoleForPath) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"tools/bin", "tooling"},          {"app/my_test_helpers", "test"},
      {"app/integration-Tests", "unknown"}, {"", "unknown"},
      {"scripts/tests", "tooling"},      {"src/test-utils", "test"},
      {"Testing/Tests", "test"},         {"lib/core", "unknown"},
      {"a/__spec__", "test"},
      {"shared/src/commonTest/kotlin", "test"}, {"shared/src/jvmTest", "test"},
      {"shared/src/commonMain/kotlin", "unknown"}, {"web/abTest", "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(ModuleRoleForPath(c.path), c.want) << c.path;
}

TEST(FactsVocab, JoinRoutePath) {
  struct Case {
    const char* prefix;
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"", "", "/"},
      {"  /shop/ ", "//items//", "/shop/items"},
      {"api/", "/users/:id", "/api/users/:id"},
      {"/api", "users/:id", "/api/users/:id"},
      {"", "/users/", "/users"},
      {"/api/", "//v1//x", "/api/v1/x"},
      {"/a b/", "c", "/a b/c"},
      {"\u3000/api\u00a0", "x", "/api/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinRoutePath(c.prefix, c.path), c.want) << c.prefix << "|" << c.path;
}

TEST(FactsVocab, PrefixRouteRecordsEveryPrefixPutBeforeThePath) {
  Fact f;
  f.kind = "route";
  f.name = "/users/{id}";
  f.SetProp("path", Str("/users/{id}"));
  PrefixRoute(f, "/v1/");
  PrefixRoute(f, "api");
  EXPECT_EQ(f.name.view(), "/api/v1/users/{id}");
  EXPECT_EQ(f.PropString("path").view(), "/api/v1/users/{id}");
  EXPECT_EQ(f.PropString("mount_prefix").view(), "/api/v1");

  // A prefix of no segments leaves the fact as it was; a route without a
  // "path" prop gains none.
  Fact root;
  root.name = "/";
  PrefixRoute(root, "//");
  EXPECT_EQ(root.name.view(), "/");
  EXPECT_EQ(root.Prop("mount_prefix"), nullptr);
  PrefixRoute(root, "/admin");
  EXPECT_EQ(root.name.view(), "/admin");
  EXPECT_EQ(root.Prop("path"), nullptr);
  EXPECT_EQ(root.PropString("mount_prefix").view(), "/admin");
}

TEST(FactsVocab, NormalizeRemoteDropsCredentialsPortsAndDotGit) {
  struct Case {
    const char* url;
    const char* want;
  };
  const Case cases[] = {
      {"https://user:secret@Githost:8443/Team/App.git/", "githost/team/app"},
      {"git@githost:team/app.git", "githost/team/app"},
      {"ssh://git@githost:22/org/repo.git", "githost/org/repo"},
      {"githost:org/repo", "githost:org/repo"},
      {".git", ""},
      {"https://githost:8443", "githost:8443"},
      {"  ", ""},
      {"https://token@host/x/y", "host/x/y"},
      {"HTTPS://HOST/Ünï/Repo", "host/ünï/repo"},
      {"https://githost/team/x.git?private_token=glpat-secret", "githost/team/x"},
      {"https://githost/team/x.git#main", "githost/team/x"},
      {"git@githost:team/app.git?private_token=secret", "githost/team/app"},
      {"https://githost/team/x?mail=a@b", "githost/team/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeRemote(c.url), c.want) << c.url;
}

TEST(FactsVocab, RepositoryNames) {
  EXPECT_EQ(RepoLabel("", "/work/api/"), "api");
  EXPECT_EQ(RepoLabel("git@githost:team/app.git", "/elsewhere/x"), "app");
  EXPECT_EQ(RepoLabel("no-slash", "/work/dir"), "dir");
  EXPECT_EQ(RepoDirName("C:\\src\\proj\\"), "proj");
  EXPECT_EQ(RepoDirName("///"), "");
  EXPECT_EQ(RepoDirName(""), "");
  EXPECT_EQ(RepoDirName("plain"), "plain");
  EXPECT_EQ(NormalizeRepoLabel(" Billing-API "), "billingapi");
  EXPECT_EQ(NormalizeRepoLabel("billing_api"), "billingapi");
}

TEST(FactsVocab, SameRepoAndIdentity) {
  auto meta = [](const char* path, const char* remote) {
    SnapshotMeta m;
    m.repo_path = path;
    if (remote) m.git = GitInfo{.ref = "", .commit = "c", .dirty = false, .remote = remote};
    return m;
  };
  const SnapshotMeta a = meta("/w/app", "https://githost/team/app.git");
  const SnapshotMeta b = meta("/w/app", "https://githost/team/other.git");
  const SnapshotMeta c = meta("/x/app", nullptr);
  const SnapshotMeta d = meta("/x/lib", nullptr);
  const SnapshotMeta no_path = meta("", nullptr);
  EXPECT_FALSE(SameRepo(a, b));  // remotes differ, directory names match
  EXPECT_TRUE(SameRepo(a, c));   // only one has a remote: directory names decide
  EXPECT_FALSE(SameRepo(a, d));
  EXPECT_TRUE(SameRepo(no_path, d));
  EXPECT_TRUE(SameRepo(no_path, a));
  EXPECT_EQ(RepoIdentity(a), "githost/team/app");
  EXPECT_EQ(RepoIdentity(c), "app");
}

TEST(FactsVocab, ProtocolsAndSources) {
  EXPECT_EQ(MessagingProtocolFamily("  Kafka-Secure "), "kafka");
  EXPECT_EQ(MessagingProtocolFamily("AMQP"), "amqp");
  EXPECT_TRUE(IsKafkaProtocol("KAFKA"));
  EXPECT_FALSE(IsKafkaProtocol("kafka-plain"));
  EXPECT_TRUE(IsMessagingCodeSource("go-kafka-call"));
  EXPECT_FALSE(IsMessagingCodeSource("kafka"));
  EXPECT_EQ(LinkerMechanisms().size(), 8u);
  EXPECT_EQ(ClientCallSources().size(), 23u);
  EXPECT_EQ(MeasuredEcosystems().size(), 6u);
  for (const std::string& s : ClientOnlySources()) EXPECT_TRUE(ClientCallSources().contains(s)) << s;
}

TEST(FactsVocab, ServicesModulesAndSymbols) {
  EXPECT_EQ(ClassifyService(0, 3, 0), "isolated");
  EXPECT_EQ(ClassifyService(0, 3, 1), "coverage_gap");
  EXPECT_EQ(ClassifyService(1, 0, 0), "connected");
  EXPECT_EQ(ClassifyService(1, 3, 1), "connected");

  Fact m;
  m.SetProp("crate", "");
  m.SetProp("project", 3);
  m.SetProp("jvm_module", "core");
  m.SetProp("pub_package", "pkg");
  EXPECT_EQ(CompilationUnit(m), "core");
  EXPECT_EQ(CompilationUnit(Fact{}), "");
  m.AddRelation("depends_on", "a");
  m.AddRelation("calls", "b");
  m.AddRelation("depends_on", "c");
  EXPECT_EQ(DependsOnCount(m), 2);

  auto sym = [](const char* name, const char* file, int cond) {
    Fact f;
    f.kind = "symbol";
    f.name = name;
    f.file = file;
    if (cond >= 0) f.SetProp("conditional", cond == 1);
    return f;
  };
  std::vector<Fact> in = {sym("a", "x", 1), sym("a", "x", -1), sym("a", "x", 1),
                          sym("a", "y", 1), sym("a", "x", 0),  sym("b", "x", 1)};
  std::vector<Fact> out = CanonicalSymbols(in);
  std::vector<std::string> got;
  for (const Fact& f : out) got.push_back(f.name + "@" + f.file + (f.PropBool("conditional") ? "?" : ""));
  EXPECT_EQ(got, (std::vector<std::string>{"a@x?", "a@x", "a@y?", "a@x", "b@x?"}));
}

}  // namespace
}  // namespace tarvo::facts
