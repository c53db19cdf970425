// End-to-end runs of Extract (and the test-reference pass) over the small
// repositories under testdata/. Each fixture's whole output is compared with
// its expected.jsonl; run with TARVO_UPDATE_GOLDEN=1 to rewrite those files
// after an intended change, and review the diff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/base/fs.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/filerefs.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/facts/testing.h"
#include "internal/facts/vocab.h"

namespace tarvo::tsextractor {
namespace {

using facts::testing::FactLines;
using facts::testing::FindFact;
using facts::testing::NamesOf;

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempRepo;

// facts holds the output of Extract first and the test references after it. log is what both
// passes wrote to standard error.
struct RunOutput {
  std::vector<facts::Fact> facts;
  std::string log;
};

// Extract over the fixture's walked files, then the test-reference pass
// over its test files, as the engine drives them (with its default globs,
// test files go to the test pass only).
RunOutput ExtractRepo(const std::string& root, const clientspec::SpecList& clients = {}) {
  std::vector<std::string> all = detectnames::Walk(root);
  // The expected output lies inside the fixture directory, so the walk finds it; it is removed to
  // keep it from becoming input to the run it judges.
  std::erase(all, "expected.jsonl");
  TSExtractor ts;
  ts.SetClientSpecs(clients);
  std::vector<std::string> sources, tests;
  for (const std::string& f : all) {
    // A test path that the extractor doesn't own goes into neither list, yet it stays in all,
    // which the test-reference pass receives as well.
    if (!facts::IsTestPath(f)) {
      sources.push_back(f);
    } else if (ts.OwnsFile(f)) {
      tests.push_back(f);
    }
  }
  RunOutput run;
  ::testing::internal::CaptureStderr();
  auto facts = ts.Extract(base::Context(), root, sources);
  auto refs = ts.ExtractTestRefs(base::Context(), root, tests, all);
  run.log = ::testing::internal::GetCapturedStderr();
  // These are EXPECT and not ASSERT because ASSERT can only be used in a function returning void.
  // The checks below therefore test ok() again before touching a value.
  EXPECT_TRUE(facts.ok());
  EXPECT_TRUE(refs.ok());
  if (facts.ok()) run.facts = std::move(*facts);
  if (refs.ok()) run.facts.insert(run.facts.end(), refs->begin(), refs->end());
  return run;
}

class Fixture : public ::testing::TestWithParam<const char*> {};

// The comparison is of the complete text, so an additional fact, a lost one or a changed order
// fails the test just as a wrong property does.
TEST_P(Fixture, OutputMatchesExpected) {
  const std::string root = testing::kTestdata + "/" + GetParam();
  const std::string got = FactLines(ExtractRepo(root).facts);
  const std::string expected_path = root + "/expected.jsonl";
  // An environment variable that is set but empty counts as not set, so it doesn't rewrite the
  // expected files.
  if (const char* update = std::getenv("TARVO_UPDATE_GOLDEN"); update && *update) {
    std::ofstream(expected_path, std::ios::binary) << got;
    // Skipping keeps a rewriting run from being reported as a pass, since nothing was compared.
    GTEST_SKIP() << "rewrote " << expected_path;
  }
  auto want = base::read_file(expected_path);
  // ASSERT stops the test here, because the next line dereferences the result of the read.
  ASSERT_TRUE(want.ok()) << expected_path << " is missing: run with TARVO_UPDATE_GOLDEN=1";
  EXPECT_EQ(got, *want);
}

// GoogleTest allows only letters, digits and underscores in the name of a parameterized test, so
// hyphens and slashes are removed: "apollo/server" becomes "apolloserver". Two fixtures that
// differ only in those characters would end up with the same name, which is an error.
INSTANTIATE_TEST_SUITE_P(Repositories, Fixture,
                         ::testing::Values(
                             "plain-lib",
                             "vue-app",
                             "nuxt-app",
                             "nextjs",
                             "sveltekit-app",
                             "react-native-app",
                             "stimulus-app",
                             "aliases",
                             "monorepo",
                             "commonjs",
                             "minified",
                             "express-app",
                             "nestjs-app",
                             "kafka-app",
                             "orm-schemas",
                             "apollo/server",
                             "apollo/client",
                             "dir-imports"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           std::erase(name, '/');
                           return name;
                         });

TEST(PlainLibrary, ModulesFileRefsAndTestRefs) {
  const RunOutput run = ExtractRepo(testing::kTestdata + "/plain-lib");
  const facts::Fact* src = FindFact(run.facts, "module", "src");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->file, "src");
  EXPECT_EQ(src->line, 0);
  EXPECT_EQ(src->PropString("language"), "typescript");
  EXPECT_EQ(src->PropString("package_name"), "plain-lib");
  EXPECT_TRUE(src->Rels().empty());

  const facts::Fact* format = FindFact(run.facts, "file_ref", "src/format.ts");
  ASSERT_NE(format, nullptr);
  EXPECT_TRUE(format->HasRelation("calls", "src.clamp"));
  EXPECT_TRUE(format->HasRelation("calls", "src.sum"));
  const facts::Fact* index = FindFact(run.facts, "file_ref", "src/index.ts");
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(index->HasRelation("calls", "src.sum"));

  // This fact comes from the second pass: test/math.test.ts is a test path and is never handed to
  // Extract by the helper.
  const facts::Fact* test = FindFact(run.facts, "test_ref", "test/math.test.ts");
  ASSERT_NE(test, nullptr);
  EXPECT_TRUE(test->HasRelation("calls", "src.sum"));
  EXPECT_TRUE(test->HasRelation("calls", "src.Stats"));
  EXPECT_NE(FindFact(run.facts, "symbol", "src.sum"), nullptr);
}

// Each route is flattened to "name method router file" so that one matcher covers all four values.
// The matcher allows any order but no extra route.
TEST(NextJsRepository, PagesAndAppRouterRoutes) {
  const RunOutput run = ExtractRepo(testing::kTestdata + "/nextjs");
  std::vector<std::string> routes;
  for (const facts::Fact& f : run.facts) {
    if (f.kind == "route") routes.push_back(std::string(f.name.view()) + " " + std::string(f.PropString("method").view()) +
                                            " " + std::string(f.PropString("router").view()) + " " +
                                            std::string(f.file.view()));
  }
  // The name /about is expected twice, once from each router, so routes of the same name are not
  // merged. The app one shows that the directory (marketing) leaves no trace in the route name,
  // though it stays in the file path.
  EXPECT_THAT(routes, ::testing::UnorderedElementsAre("/ GET pages pages/index.tsx", "/about GET pages pages/about.jsx",
                                                      "/blog/[slug] GET pages pages/blog/[slug].tsx",
                                                      "/api/users/[id] ALL pages pages/api/users/[id].ts",
                                                      "/about GET app app/(marketing)/about/page.tsx",
                                                      "/api/users ALL app app/api/users/route.ts"));
  const facts::Fact* home = FindFact(run.facts, "file_ref", "pages/index.tsx");
  ASSERT_NE(home, nullptr);
  // The count is checked along with the target, so that a second, unwanted reference from this
  // page would be noticed.
  EXPECT_EQ(home->Rels().size(), 1u);
  EXPECT_TRUE(home->HasRelation("calls", "components.Button"));
}

// The expected targets begin with real directories of the repository; an alias that was not
// resolved would leave something else in front of the symbol name.
TEST(AliasRepository, ReferencesResolveThroughExtendedTsconfigPaths) {
  const RunOutput run = ExtractRepo(testing::kTestdata + "/aliases");
  const facts::Fact* main = FindFact(run.facts, "file_ref", "src/main.ts");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->HasRelation("calls", "src/features/cart.cartTotal"));
  EXPECT_TRUE(main->HasRelation("calls", "src/lib.formatMoney"));
}

// Calls through an import of a directory (its index file), also through a
// path alias, name the symbol where the index file declares it; a default
// import names its file's symbol only when a symbol of that file bears it.
TEST(DirectoryImports, CallsAndFileSymbolsNameWhatTheTargetFilesDeclare) {
  const RunOutput run = ExtractRepo(testing::kTestdata + "/dir-imports");
  const facts::Fact* total = FindFact(run.facts, "symbol", "src.total");
  ASSERT_NE(total, nullptr);
  EXPECT_TRUE(total->HasRelation("calls", "src/core.money"));
  EXPECT_TRUE(total->HasRelation("calls", "server/presenters.presentUser"));
  // Each declared symbol is confirmed first. Without that, the checks on reference targets below
  // could agree with names that no file declares.
  for (const char* declared : {"src/core.money", "server/presenters.presentUser", "src.Anon", "src.useMobile",
                               "src.Widget", "src.Shape", "src/panel.PanelIndex", "src/menu.makeMenu"}) {
    EXPECT_NE(FindFact(run.facts, "symbol", declared), nullptr) << declared;
  }

  // The targets are collected into plain strings so that the same list can be searched for names
  // that must be there and names that must not.
  const facts::Fact* main = FindFact(run.facts, "file_ref", "src/main.ts");
  ASSERT_NE(main, nullptr);
  std::vector<std::string> targets;
  for (const facts::Relation& r : main->Rels()) targets.emplace_back(r.target.view());
  // Anonymous defaults (a function, a class, an index file's) and a class
  // that bears its file's name are kept; named defaults are not.
  for (const char* kept : {"src.Anon", "src.Widget", "src.Shape", "src/panel.PanelIndex"}) {
    EXPECT_THAT(targets, Contains(kept));
  }
  // Neither of these is a declared symbol. The declarations are src.useMobile and
  // src/menu.makeMenu, so a name that differs even in the case of one letter has to go.
  for (const char* dropped : {"src.UseMobile", "src/menu.MenuIndex"}) {
    EXPECT_THAT(targets, Not(Contains(dropped)));
  }
  EXPECT_THAT(targets, Contains("src.useMobile"));  // the named reference stays
}

// Both modules lie below their package directories, and each must take the name of the package
// nearest to it: packages/ui/src gets @acme/ui, not the name of its neighbour.
TEST(Monorepo, ModulesCarryTheirWorkspacePackage) {
  const RunOutput run = ExtractRepo(testing::kTestdata + "/monorepo");
  const facts::Fact* ui = FindFact(run.facts, "module", "packages/ui/src");
  const facts::Fact* api = FindFact(run.facts, "module", "packages/api/src");
  ASSERT_NE(ui, nullptr);
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(ui->PropString("package_name"), "@acme/ui");
  EXPECT_EQ(api->PropString("package_name"), "@acme/api");
  // A workspace package is imported by name: not a file reference.
  const facts::Fact* server = FindFact(run.facts, "file_ref", "packages/api/src/server.ts");
  ASSERT_NE(server, nullptr);
  // The reference inside the package proves that calls of this file are recorded, which gives the
  // negative check on the next line its meaning.
  EXPECT_TRUE(server->HasRelation("calls", "packages/api/src.loadUser"));
  EXPECT_FALSE(server->HasRelation("calls", "packages/ui/src.renderBadge"));
}

TEST(CommonJsRepository, CjsFilesAreDetectedAndExtracted) {
  const std::string root = testing::kTestdata + "/commonjs";
  TSExtractor ts;
  // Detection is tested separately because the helper calls Extract directly and would pass even
  // if the repository were not recognized.
  EXPECT_TRUE(*ts.Detect(root));
  const RunOutput run = ExtractRepo(root);
  const facts::Fact* index = FindFact(run.facts, "file_ref", "lib/index.cjs");
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(index->HasRelation("calls", "lib.parse"));
  EXPECT_TRUE(index->HasRelation("calls", "lib.util"));
  // The call of require is recorded like other calls, under the directory of the calling file,
  // hence lib.require.
  EXPECT_TRUE(index->HasRelation("calls", "lib.require"));
  EXPECT_NE(FindFact(run.facts, "module", "lib"), nullptr);
}

TEST(MinifiedRepository, BundleIsSkippedWithALogLine) {
  const RunOutput run = ExtractRepo(testing::kTestdata + "/minified");
  EXPECT_THAT(run.log, HasSubstr("[ts-extractor] skipping minified/bundled file public/app.bundle.js\n"));
  // Beyond the log line, no fact at all may name the bundle as its file. The list of modules then
  // shows that public got none either, since a directory needs a file with facts.
  for (const facts::Fact& f : run.facts) EXPECT_NE(f.file, "public/app.bundle.js");
  EXPECT_THAT(NamesOf(run.facts, "module"), ::testing::ElementsAre("src"));
}

// An inline SVG path of the given size, as an icon's <path d="…"> holds it.
std::string SvgPath(size_t bytes) {
  // The 20 in the loop condition is the length of the text around the path: 15 bytes in front,
  // with the indentation, and 5 behind, with the line break. One step adds at most 10 bytes, so
  // the returned line is between bytes and bytes + 9 long.
  std::string d = "M12 2";
  for (int i = 0; d.size() + 20 < bytes; ++i) d += " L" + std::to_string(i % 97) + "." + std::to_string(i % 7) + " 3.5";
  return "      <path d=\"" + d + "\" />\n";
}

TEST(Pipeline, HandWrittenFilesWithLongLiteralsAreReadAndBundlesSkipped) {
  TempRepo repo;
  // A 256-line page whose line 250 is an inline SVG path of 3,922 bytes.
  std::string page = "import { api } from './api';\nexport function Page() {\n  fetch('/api/items');\n";
  for (int i = 4; i < 248; ++i) page += "  const v" + std::to_string(i) + " = api.get(" + std::to_string(i) + ");\n";
  page += "  return (\n    <svg>\n" + SvgPath(3922) + "    </svg>\n  );\n}\n";
  for (int i = 254; i <= 256; ++i) page += "export const c" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  repo.Write("src/Page.tsx", page);
  // A 9-line icon component whose one SVG line holds 91% of its bytes.
  const std::string icon = "import React from 'react';\nexport function CheckIcon() {\n  return (\n    <svg>\n" +
                           SvgPath(2200) + "    </svg>\n  );\n}\nexport default CheckIcon;\n";
  repo.Write("src/CheckIcon.tsx", icon);
  repo.Write("src/api.ts", "export const api = { get(n: number) { return n; } };\n");
  // A bundle: 40 KB of minified code on one line, and a small file with a
  // long line whose name says it is minified.
  std::string bundle = "/*! app */\n";
  while (bundle.size() < 40'000) bundle += "function a" + std::to_string(bundle.size()) + "(){return fetch('/x')}";
  repo.Write("dist/app.js", bundle + "\n");
  repo.Write("vendor/lib.min.js", "export function lib() { return 1; }\nvar t=\"" + std::string(2500, 'x') + "\";\n");
  TSExtractor ts;
  ::testing::internal::CaptureStderr();
  auto facts = ts.Extract(base::Context(), repo.path(),
                          {"dist/app.js", "src/CheckIcon.tsx", "src/Page.tsx", "src/api.ts", "vendor/lib.min.js"});
  // The captured text is fetched before the first ASSERT, because a return with the capture still
  // open would leave it active for the next test.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(facts.ok());
  // These two lines check the test's own input, not the extractor: if the page or the icon were
  // edited, the sizes described above could silently stop being true. The products avoid the
  // rounding of an integer division.
  ASSERT_EQ(std::count(page.begin(), page.end(), '\n'), 256);
  ASSERT_GT(SvgPath(2200).size() * 100, icon.size() * 91);

  const facts::Fact* pageFn = FindFact(*facts, "symbol", "src.Page");
  ASSERT_NE(pageFn, nullptr);
  EXPECT_TRUE(pageFn->HasRelation("calls", "src.fetch"));
  EXPECT_NE(FindFact(*facts, "symbol", "src.CheckIcon"), nullptr);
  EXPECT_NE(FindFact(*facts, "dependency", "src -> src/api"), nullptr) << "the page's import";
  const facts::Fact* client = FindFact(*facts, "route", "/api/items");
  ASSERT_NE(client, nullptr) << "the page's fetch call";
  EXPECT_EQ(client->file, "src/Page.tsx");
  // A skip message contains the path of its file, so the absence of "src/" shows that none of the
  // three source files was turned away.
  EXPECT_THAT(log, Not(HasSubstr("src/")));

  EXPECT_THAT(log, HasSubstr("skipping minified/bundled file dist/app.js"));
  EXPECT_THAT(log, HasSubstr("skipping minified/bundled file vendor/lib.min.js"));
  // Facts from the skipped files would show up here through their paths. The summary of kind
  // "extraction" is the one exception, as it doesn't belong under src.
  for (const facts::Fact& f : *facts) EXPECT_TRUE(f.file.view().starts_with("src") || f.kind == "extraction") << f.file.view();
  const facts::Fact* skipped = FindFact(*facts, "extraction", "typescript:source_files");
  ASSERT_NE(skipped, nullptr);
  // Both dist/app.js and vendor/lib.min.js are counted under the same reason, which gives the 2.
  EXPECT_EQ(skipped->PropString("unresolved_macros"), "long_line=2");
}

TEST(Pipeline, UnreadableFileIsLoggedAndTheRunGoesOn) {
  TempRepo repo;
  repo.Write("index.ts", "export function main() { return 1; }\n");
  TSExtractor ts;
  ::testing::internal::CaptureStderr();
  // gone.ts is listed but never written, as if the file had vanished between the walk and the
  // read.
  auto facts = ts.Extract(base::Context(), repo.path(), {"index.ts", "gone.ts"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(facts.ok());
  EXPECT_THAT(log, HasSubstr("[ts-extractor] error reading gone.ts: "));
  // A file at the top gives the module ".".
  EXPECT_THAT(NamesOf(*facts, "module"), ::testing::ElementsAre("."));
  // The name is the directory, a dot and the symbol, so main in the directory "." gives "..main".
  EXPECT_NE(FindFact(*facts, "symbol", "..main"), nullptr);
}

TEST(Pipeline, DirectoryWithoutFactsGetsNoModule) {
  TempRepo repo;
  repo.Write("src/app.ts", "export function run() { return 2; }\n");
  repo.Write("types/empty.ts", "\n");
  repo.Write("styles/site.css", "body {}\n");
  TSExtractor ts;
  // Two different cases are covered: site.css is not a TypeScript file and is dropped from the
  // list, while empty.ts is read but yields no facts.
  auto facts = ts.Extract(base::Context(), repo.path(), {"src/app.ts", "types/empty.ts", "styles/site.css"});
  ASSERT_TRUE(facts.ok());
  EXPECT_THAT(NamesOf(*facts, "module"), ::testing::ElementsAre("src"));
}

TEST(Pipeline, SymbolicLinkOutOfTheRepositoryIsNotRead) {
  TempRepo outside;
  outside.Write("secret.ts", "export function secret() { return 1; }\n");
  TempRepo repo;
  repo.Mkdir("src");
  // The first argument is the target and the second the link, so the repository holds a link with
  // an ordinary source name whose content lies outside its root.
  std::filesystem::create_symlink(outside.path() + "/secret.ts", repo.path() + "/src/link.ts");
  TSExtractor ts;
  ::testing::internal::CaptureStderr();
  auto facts = ts.Extract(base::Context(), repo.path(), {"src/link.ts"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(facts.ok());
  // The read fails like that of an unreadable file: a log line, no facts, and so no module for src
  // either.
  EXPECT_TRUE(facts->empty());
  EXPECT_THAT(log, HasSubstr("[ts-extractor] error reading src/link.ts: "));
}

TEST(Pipeline, CancelledRunReturnsWithoutError) {
  TempRepo repo;
  repo.Write("src/app.ts", "export function run() { return 2; }\n");
  base::Context cancelled = base::Context::background().child();
  // The context is cancelled before Extract starts, so the outcome doesn't depend on timing.
  cancelled.cancel();
  TSExtractor ts;
  auto facts = ts.Extract(cancelled, repo.path(), {"src/app.ts"});
  ASSERT_TRUE(facts.ok());
  // A cancelled run looks the same as one over a repository without facts. A caller that needs to
  // tell them apart has to ask the context.
  EXPECT_TRUE(facts->empty());
}

// The export clause is matched by name alone. "export { run }" marks the function src.run and also
// the method src.Job.run, which has the same last name.
TEST(Pipeline, ExportedLocalNamesMarkEverySymbolOfThatName) {
  TempRepo repo;
  repo.Write("src/a.ts", "function run() {}\nclass Job { run() {} }\nexport { run };\n");
  TSExtractor ts;
  auto facts = ts.Extract(base::Context(), repo.path(), {"src/a.ts"});
  ASSERT_TRUE(facts.ok());
  const facts::Fact* fn = FindFact(*facts, "symbol", "src.run");
  const facts::Fact* method = FindFact(*facts, "symbol", "src.Job.run");
  ASSERT_NE(fn, nullptr);
  ASSERT_NE(method, nullptr);
  EXPECT_TRUE(fn->PropBool("exported"));
  EXPECT_TRUE(method->PropBool("exported"));
}

TEST(Pipeline, GrammarFollowsTheExactFileNameCase) {
  // JSX parses only with the TSX grammar: a .TSX file is read as TypeScript,
  // where the element is a syntax error and refers to nothing.
  TempRepo repo;
  // Both files get the same text, so the extension is the only thing that can make their facts
  // differ.
  const std::string src = "export const A = () => <Card />;\n";
  repo.Write("x/Widget.tsx", src);
  repo.Write("y/Widget.TSX", src);
  TSExtractor ts;
  auto facts = ts.Extract(base::Context(), repo.path(), {"x/Widget.tsx", "y/Widget.TSX"});
  ASSERT_TRUE(facts.ok());
  const facts::Fact* tsx = FindFact(*facts, "file_ref", "x/Widget.tsx");
  ASSERT_NE(tsx, nullptr);
  EXPECT_TRUE(tsx->HasRelation("calls", "x.Card"));
  const facts::Fact* upper = FindFact(*facts, "file_ref", "y/Widget.TSX");
  // Two outcomes are accepted, no file_ref fact at all or one without the reference, because how
  // much survives a syntax error is not what this test fixes.
  EXPECT_TRUE(upper == nullptr || !upper->HasRelation("calls", "y.Card"));
}

}  // namespace
}  // namespace tarvo::tsextractor
