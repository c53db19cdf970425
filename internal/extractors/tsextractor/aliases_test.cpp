#include "internal/extractors/tsextractor/aliases.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/path.h"
#include "internal/base/temp_tree_test.h"
#include "internal/factpath/factpath.h"
#include "internal/extractors/tsextractor/imports.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

const std::string kFixtures = std::string(TARVO_TESTDATA) + "/tsconfig";

tsAlias prefix(std::string replacement, std::string suffix = "") {
  return tsAlias{std::move(replacement), std::move(suffix), false};
}
tsAlias exact(std::string replacement) { return tsAlias{std::move(replacement), "", true}; }

std::vector<std::string> dirs(const std::vector<tsAliasRoot>& roots) {
  std::vector<std::string> out;
  for (const tsAliasRoot& r : roots) out.push_back(r.dir);
  return out;
}

const AliasTable& tableOf(const std::vector<tsAliasRoot>& roots, std::string_view dir) {
  for (const tsAliasRoot& r : roots) {
    if (r.dir == dir) return r.aliases;
  }
  static const AliasTable none;
  ADD_FAILURE() << "no alias root " << dir;
  return none;
}

TEST(TSConfigAliases, CommentsTrailingCommasAndPatternRules) {
  auto roots = collectTSAliasRoots(kFixtures + "/jsonc");
  ASSERT_THAT(dirs(roots), ElementsAre(""));
  EXPECT_THAT(roots[0].aliases,
              ElementsAre(Pair("", prefix("src/")),            // "*" gives the empty key
                          Pair("config", exact("src/config/index.ts")),
                          Pair("http://cdn/", prefix("vendor/cdn/")),  // "//" inside a string stays
                          Pair("typed/", prefix("types/", ".d.ts")),   // targets are trimmed
                          Pair("~/", prefix("src/"))));                // only the first target counts
  // "lib/*" -> "./src/lib" has a star on one side only, and "gone/*" is
  // commented out.
}

TEST(TSConfigAliases, ExtendsChainsInAMonorepo) {
  auto roots = collectTSAliasRoots(kFixtures + "/monorepo");
  // Pre-order in name order; dot directories, node_modules and directories
  // three levels down are never searched.
  ASSERT_THAT(dirs(roots), ElementsAre("", "a/b", "apps/api", "apps/empty", "apps/short", "apps/web"));
  EXPECT_THAT(tableOf(roots, ""), ElementsAre(Pair("~lib/", prefix("libs/shared/src/"))));
  EXPECT_THAT(tableOf(roots, "a/b"), ElementsAre(Pair("@ab/", prefix("a/b/src/"))));
  // The base URL of the extending file is not used: non-relative targets
  // are taken from the directory of the file that declares "paths".
  EXPECT_THAT(tableOf(roots, "apps/api"), ElementsAre(Pair("@db/", prefix("apps/api/../../configs/db/")),
                                                      Pair("@rel/", prefix("apps/api/../../configs/rel/"))));
  // An empty "paths" object yields nothing, so tsconfig.base.json is read.
  EXPECT_THAT(tableOf(roots, "apps/empty"), ElementsAre(Pair("#app/", prefix("apps/empty/app/"))));
  // "extends" without ".json" finds the file the compiler would find, and
  // keys match without regard to case.
  EXPECT_THAT(tableOf(roots, "apps/short"), ElementsAre(Pair("@shared/", prefix("apps/short/../../libs/shared/"))));
  const AliasTable& web = tableOf(roots, "apps/web");
  EXPECT_THAT(web, ElementsAre(Pair("~lib/", prefix("apps/web/../../libs/shared/src/"))));
  EXPECT_EQ(resolveImportPath("~lib/util", "apps/web/src", &web).path, "libs/shared/src/util");
}

TEST(TSConfigAliases, UnfollowedChainsYieldNothing) {
  const std::string root = kFixtures + "/monorepo";
  const std::string apps = root + "/apps/";
  EXPECT_FALSE(aliasesAtDir(root, apps + "cycle"));  // two files extending each other
  EXPECT_FALSE(aliasesAtDir(root, apps + "pkg"));    // a package reference
  EXPECT_FALSE(aliasesAtDir(root, apps + "arr"));    // an array under "extends" makes the file unreadable
  EXPECT_FALSE(aliasesAtDir(root, apps + "missing"));
}

TEST(TSConfigAliases, DeepProjectsAreSearchedDeeper) {
  auto deep = collectTSAliasRoots(kFixtures + "/deep");
  ASSERT_THAT(dirs(deep), ElementsAre("src/main/webapp/app"));
  EXPECT_THAT(deep[0].aliases, ElementsAre(Pair("app/", prefix("src/main/webapp/app/src/"))));
  EXPECT_THAT(collectTSAliasRoots(kFixtures + "/shallow"), ElementsAre());
}

TEST(TSConfigAliases, ResolveExtends) {
  EXPECT_EQ(resolveTSConfigExtends("/r/apps/web/tsconfig.json", "../../tsconfig.base.json"), "/r/tsconfig.base.json");
  EXPECT_EQ(resolveTSConfigExtends("/r/apps/web/tsconfig.json", "./base"), "/r/apps/web/base.json");
  EXPECT_EQ(resolveTSConfigExtends("/r/apps/web/tsconfig.json", "/etc/tsconfig"), "/etc/tsconfig.json");
  EXPECT_EQ(resolveTSConfigExtends("/r/apps/web/tsconfig.json", "../tsconfig.base"), "/r/apps/tsconfig.base");
  EXPECT_EQ(resolveTSConfigExtends("/r/tsconfig.json", "@tsconfig/node18"), "");
  EXPECT_EQ(resolveTSConfigExtends("/r/tsconfig.json", ""), "");
}

// A repository is outside input: a tsconfig file, or a file its "extends"
// names, that is a link to a device, a FIFO, a file outside the repository
// or a file past the bound is refused unread, and the search goes on as for
// an unreadable file.
TEST(TSConfigAliases, HostileConfigFilesAreRefusedUnread) {
  const base::TempTree outside("tsconfig-outside",
                               {{"tsconfig.json", R"({"compilerOptions": {"paths": {"@secret/*": ["./s/*"]}}})"}});
  const base::TempTree tree("tsconfig-hostile");
  const std::string root = tree.Mkdir("repo");
  const std::string usable = R"({"compilerOptions": {"paths": {"@ok/*": ["./ok/*"]}}})";
  // zero: the tsconfig.json is a link to /dev/zero, so tsconfig.base.json is read.
  tree.Link("/dev/zero", "repo/zero/tsconfig.json");
  tree.Write("repo/zero/tsconfig.base.json", usable);
  // fifo: a FIFO would block the open forever.
  tree.Mkdir("repo/fifo");
  ASSERT_EQ(mkfifo(tree.At("repo/fifo/tsconfig.json").c_str(), 0644), 0);
  // extzero: "extends" names a link to /dev/zero.
  tree.Write("repo/extzero/tsconfig.json", R"({"extends": "./z.json"})");
  tree.Link("/dev/zero", "repo/extzero/z.json");
  // extout, extabs: "extends" climbs out of the repository, or names a file
  // outside it absolutely; extlink: a link to the outside file.
  tree.Write("repo/extout/tsconfig.json", R"({"extends": "../../../)" + base::path::base(outside.path()) +
                                              R"(/tsconfig.json"})");
  tree.Write("repo/extabs/tsconfig.json", R"({"extends": ")" + outside.At("tsconfig.json") + R"("})");
  tree.Link(outside.At("tsconfig.json"), "repo/extlink/tsconfig.json");
  // big: past the bound, though what it starts with would parse.
  tree.Write("repo/big/tsconfig.json", usable);
  std::filesystem::resize_file(tree.At("repo/big/tsconfig.json"), factpath::kConfigFileLimit + 1);
  // inner: a link that stays inside the repository is read.
  tree.Write("repo/shared/base.json", usable);
  tree.Link("../shared/base.json", "repo/inner/tsconfig.json");

  ::testing::internal::CaptureStderr();
  const auto roots = collectTSAliasRoots(root);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(dirs(roots), ElementsAre("inner", "zero"));
  EXPECT_THAT(tableOf(roots, "zero"), ElementsAre(Pair("@ok/", prefix("zero/ok/"))));
  for (const char* file : {"zero/tsconfig.json", "fifo/tsconfig.json", "extzero/z.json", "extlink/tsconfig.json",
                           "big/tsconfig.json"}) {
    EXPECT_THAT(log, ::testing::HasSubstr(std::string("[ts-extractor] skipping file \"") + file + "\""));
  }
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("@secret")));
}

TEST(TSConfigAliases, ChainOfMoreThan32FilesYieldsNothing) {
  const base::TempTree tree("tsconfig-chain");
  const std::string& dir = tree.path();
  auto write = [&](int i, const std::string& body) {
    std::ofstream(dir + "/c" + std::to_string(i) + ".json") << body;
  };
  // c0 extends c1 ... extends cN, and only cN declares "paths".
  auto chain = [&](int n) {
    for (int i = 0; i < n; ++i) write(i, "{\"extends\": \"./c" + std::to_string(i + 1) + ".json\"}");
    write(n, R"({"compilerOptions": {"paths": {"@x/*": ["./x/*"]}}})");
  };
  chain(31);  // 32 files
  EXPECT_TRUE(tryParseTSConfigAliases(dir, dir + "/c0.json"));
  chain(32);  // 33 files
  EXPECT_FALSE(tryParseTSConfigAliases(dir, dir + "/c0.json"));
}

TEST(TSConfigAliases, ByteOrderMarkAndTypeErrors) {
  const base::TempTree tree("tsconfig-read");
  const std::string& dir = tree.path();
  auto aliases = [&](const std::string& body) {
    std::ofstream(dir + "/tsconfig.json", std::ios::trunc) << body;
    return tryParseTSConfigAliases(dir, dir + "/tsconfig.json");
  };
  EXPECT_TRUE(aliases("\xEF\xBB\xBF{\"compilerOptions\": {\"paths\": {\"@x/*\": [\"./x/*\"]}}}"));
  EXPECT_TRUE(aliases(R"({"extends": null, "compilerOptions": {"baseUrl": null, "paths": {"@x/*": ["./x/*"], "@y": null}}})"));
  EXPECT_FALSE(aliases(R"({"compilerOptions": {"baseUrl": 1, "paths": {"@x/*": ["./x/*"]}}})"));
  EXPECT_FALSE(aliases(R"({"compilerOptions": {"paths": {"@x/*": "./x/*"}}})"));
  EXPECT_FALSE(aliases(R"({"compilerOptions": {"paths": {"@x/*": [1]}}})"));
  EXPECT_FALSE(aliases(R"({"compilerOptions": {"paths": null}})"));
  EXPECT_FALSE(aliases(R"([])"));
  EXPECT_FALSE(aliases(R"({"compilerOptions": )"));
}

// A JavaScript project's jsconfig.json reads like tsconfig.json, and a base
// URL without "paths" (what the NestJS CLI writes) resolves a bare specifier
// to what lies below it, while a package name stays a package.
TEST(TSConfigAliases, JSConfigAndBaseUrlWithoutPaths) {
  const base::TempTree outside("tsconfig-outside", {{"tsconfig.json", R"({"compilerOptions": {"paths": {"@o/*": ["./o/*"]}}})"}});
  const base::TempTree tree("tsconfig-js", {
      {"backend/jsconfig.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {"@/*": ["src/*"]}}})"},
      {"backend/src/routes/flows.js", ""},
      {"web/jsconfig.json", R"({"compilerOptions": {"baseUrl": "src"}})"},
      {"web/src/hooks/useAuth.js", ""},
      {"web/src/components/index.js", ""},
      {"web/src/App.jsx", ""},
      {"web/src/node_modules/x/index.js", ""},
      {"api/tsconfig.json", R"({"extends": "./tsconfig.base.json"})"},
      {"api/tsconfig.base.json", R"({"compilerOptions": {"baseUrl": "./"}})"},
      {"api/src/users/users.service.ts", ""},
      {"api/test/app.e2e-spec.ts", ""},
  });
  tree.Link(outside.path() + "/tsconfig.json", "linked/tsconfig.json");
  tree.Write("linked/src/a.ts", "");
  const std::vector<tsAliasRoot> roots = collectTSAliasRoots(tree.path());
  ASSERT_THAT(dirs(roots), ElementsAre("api", "backend", "web"));
  const struct {
    std::string_view dir, spec;
    std::string want;
    bool external;
  } cases[] = {
      {"backend/src/app", "@/routes/flows", "backend/src/routes/flows", false},
      {"web/src/pages", "hooks/useAuth", "web/src/hooks/useAuth", false},
      {"web/src/pages", "components", "web/src/components", false},
      {"web/src/pages", "App", "web/src/App", false},
      {"web/src/pages", "react", "react", true},
      {"web/src/pages", "react-dom/client", "react-dom/client", true},
      {"web/src/pages", "node_modules/x", "node_modules/x", true},
      {"api/src/users", "src/users/users.service", "api/src/users/users.service", false},
      {"api/src/users", "@nestjs/common", "@nestjs/common", true},
      {"linked/src", "@o/x", "@o/x", true},  // a configuration outside the repository is not read
  };
  for (const auto& c : cases) {
    const ResolvedImport got = resolveImportPath(c.spec, c.dir, aliasesForDir(roots, c.dir));
    EXPECT_EQ(got.path, c.want) << c.spec;
    EXPECT_EQ(got.external, c.external) << c.spec;
  }
}

TEST(AliasesForDir, DeepestApplyingRootWins) {
  std::vector<tsAliasRoot> roots = {
      {"", {{"root/", prefix("r/")}}},
      {"packages", {{"pk/", prefix("p/")}}},
      {"packages/ui", {{"ui/", prefix("u/")}}},
  };
  auto key = [&](std::string_view dir) {
    const AliasTable* t = aliasesForDir(roots, dir);
    return t == nullptr ? std::string("none") : t->begin()->first;
  };
  EXPECT_EQ(key("packages/ui/src"), "ui/");
  EXPECT_EQ(key("packages/ui"), "ui/");
  EXPECT_EQ(key("packages/api"), "pk/");
  EXPECT_EQ(key("packagesX/a"), "root/");
  EXPECT_EQ(key("."), "root/");
  std::vector<tsAliasRoot> no_root = {roots[1]};
  EXPECT_EQ(aliasesForDir(no_root, "."), nullptr);
  EXPECT_EQ(aliasesForDir({}, "src"), nullptr);
}

TEST(StripJSONC, CommentsAndTrailingCommas) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"{\"a\": 1, // c\n\"b\": 2}", "{\"a\": 1, \n\"b\": 2}"},
      {"{\"a\": 1 // c\r\n}", "{\"a\": 1 \r\n}"},
      {"{\"url\": \"http://x/*y*/\"}", "{\"url\": \"http://x/*y*/\"}"},
      {"{\"q\": \"a\\\"//b\"}", "{\"q\": \"a\\\"//b\"}"},
      {"{'s': '//x'}", "{'s': '//x'}"},
      {"[1, 2, ]", "[1, 2 ]"},
      {"{\"a\": [1,],\n}", "{\"a\": [1]\n}"},
      {"[1, /* two */ 2]", "[1,  2]"},
      {"{\"a\": 1, /* last */ }", "{\"a\": 1  }"},
      {"{\"a\": 1, // last\n}", "{\"a\": 1 \n}"},
      {"/*/ still a comment */1", "1"},
      {"1 /* never closed\n\n", "1 "},
      {"1 // to the end", "1 "},
      {"\"open string // kept", "\"open string // kept"},
  };
  for (const Case& c : cases) EXPECT_EQ(stripJSONC(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tarvo::tsextractor
