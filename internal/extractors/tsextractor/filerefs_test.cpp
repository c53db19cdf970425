/*
 * Checks the reference facts of single files, the test pass over a repository on disk, and the
 * limits for minified sources. Most cases go through Refs, which parses a snippet, runs
 * collectTSFileRefs without aliases and returns the relation targets in order. The file set passed
 * in decides whether an import resolves to a file or just to a directory, so many expectations
 * turn on it. The test pass and the limits are exercised directly, through ExtractTestRefs and
 * Judge.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/path.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/filerefs.h"
#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::ElementsAre;
using testing::ParseTS;
using testing::TempRepo;

// The "calls" targets of the file's reference fact; empty when none.
std::vector<std::string> Refs(std::string_view src, const std::string& file, const NameSet* ts_files,
                              std::string_view kind = "file_ref",
                              std::vector<FileSymbolRef>* file_symbols = nullptr) {
  // parsed has to stay in scope until the fact is built, since the context and the root node are
  // taken from it.
  auto parsed = ParseTS(src, tsxFile(file));
  tsFileContext ctx;
  ctx.source = parsed.source;
  ctx.file = file;
  ctx.dir = base::path::dir(file);
  ctx.tsx = parsed.tsx;
  ctx.ts_files = ts_files;
  TSExtractor ts;
  auto fact = ts.collectTSFileRefs(*parsed.kinds, parsed.root, ctx, nullptr, kind, file_symbols);
  std::vector<std::string> out;
  // An empty list always means that there was no fact, because collectTSFileRefs never returns one
  // without relations.
  if (!fact) return out;
  EXPECT_EQ(fact->kind, kind);
  EXPECT_EQ(fact->name, file);
  EXPECT_EQ(fact->file, file);
  EXPECT_EQ(fact->line, 1);
  EXPECT_EQ(fact->PropString("language"), "typescript");
  for (const auto& r : fact->Rels()) {
    EXPECT_EQ(r.kind, "calls");
    out.emplace_back(r.target.view());
  }
  return out;
}

TEST(FileRefs, FileReferringToNothingGetsNoFact) {
  const NameSet files = {"src/types.ts"};
  EXPECT_TRUE(Refs("type A = { x: number };\n", "src/types.ts", &files).empty());
}

TEST(FileRefs, ImportedNamesUsedComponentsAndDefaultFilesEachOnce) {
  // The listed index file makes "../hooks" resolve to the folder src/hooks, so the hook is named
  // src/hooks.useUser.
  const NameSet files = {"src/pages/home.tsx", "src/components/Button.tsx", "src/hooks/index.ts"};
  const std::string src = R"(import Button from "../components/Button";
import { useUser } from "../hooks";
export function Home() {
  const user = useUser();
  return <div><Button /><Card /></div>;
}
)";
  const auto refs = Refs(src, "src/pages/home.tsx", &files);
  EXPECT_THAT(refs, ::testing::Contains("src/hooks.useUser"));
  // The walk meets Button twice, as the tag of the element and again as the identifier inside it,
  // yet it is listed once.
  EXPECT_EQ(std::count(refs.begin(), refs.end(), "src/components.Button"), 1);
  // Card is not imported, but its capital letter makes it a component of the file's own directory.
  EXPECT_THAT(refs, ::testing::Contains("src/pages.Card"));
  EXPECT_THAT(refs, ::testing::Not(::testing::Contains(::testing::HasSubstr("div"))));

  // Without the index file the named import keeps the target path's
  // directory.
  const NameSet without_index = {"src/pages/home.tsx", "src/components/Button.tsx"};
  EXPECT_THAT(Refs(src, "src/pages/home.tsx", &without_index), ::testing::Contains("src.useUser"));
}

// A default import names its target file's symbol, which exists only when
// that file's default export is anonymous: the name is handed back to be
// confirmed, unless something else in the file refers to it too. The test
// pass, which cannot confirm it, leaves it out.
TEST(FileRefs, FileSymbolsOfDefaultImportsAwaitConfirmation) {
  const NameSet files = {"src/view.ts", "src/useMobile.ts", "src/Button.tsx", "src/Widget.tsx"};
  const std::string src =
      "import useMobile from './useMobile';\nimport Button from './Button';\n"
      "export { default } from './Widget';\nexport function View() { useMobile(); return Button; }\n";
  std::vector<FileSymbolRef> pending;
  // The first two names come from the walk of View's body. The re-export follows, and then the
  // file symbol of useMobile.ts, whose capital U sets it apart from the name used in the code.
  EXPECT_THAT(Refs(src, "src/view.ts", &files, "file_ref", &pending),
              ElementsAre("src.useMobile", "src.Button", "src.Widget", "src.UseMobile"));
  ASSERT_EQ(pending.size(), 2u);  // src.Button is also a named reference
  EXPECT_EQ(pending[0].name, "src.Widget");
  EXPECT_EQ(pending[0].file, "src/Widget.tsx");
  EXPECT_EQ(pending[1].name, "src.UseMobile");
  EXPECT_EQ(pending[1].file, "src/useMobile.ts");

  // With no list to hand names back in, src.UseMobile is missing, while the re-exported src.Widget
  // stays.
  EXPECT_THAT(Refs(src, "src/view.ts", &files, "test_ref"), ElementsAre("src.useMobile", "src.Button", "src.Widget"));
}

TEST(FileRefs, NamespaceMemberNamesTheTargetsSymbolWithoutDescending) {
  const NameSet files = {"src/x.ts", "src/api.ts"};
  // The callee is a member expression, so the call itself adds nothing; the one name comes from
  // the member, with the namespace giving the directory.
  EXPECT_THAT(Refs("import * as api from './api';\napi.getUser();\n", "src/x.ts", &files),
              ElementsAre("src.getUser"));
}

TEST(FileRefs, LocalCallsAndArgumentsNameTheFilesDirectory) {
  EXPECT_THAT(Refs("format(x);\n", "lib/util.ts", nullptr), ElementsAre("lib.format", "lib.x"));
}

TEST(FileRefs, TopLevelRequireBindsItsNameAtOnce) {
  const NameSet files = {"src/a.js", "src/m.js"};
  // The declared m is an identifier already bound when the walk reaches it, so it comes before the
  // call. require is itself a called name without an import and is placed in the file's directory.
  EXPECT_THAT(Refs("const m = require('./m');\n", "src/a.js", &files), ElementsAre("src.m", "src.require"));
  // Names in a destructuring pattern are another node kind than identifiers, so the declaration
  // does not count as a use: b appears because it is called, and a does not appear. "./lib/m" is
  // not in the set, which leaves the path's directory, src/lib.
  EXPECT_THAT(Refs("const { a, b } = require('./lib/m');\nb();\n", "src/a.js", &files),
              ElementsAre("src.require", "src/lib.b"));
}

TEST(FileRefs, ReExportsAddTheirNamesAfterTheWalk) {
  const NameSet files = {"src/index.ts", "src/Widget.tsx"};
  // The alias y is ignored, and './util' is not in the set, so x is placed in src, the directory
  // of the path.
  EXPECT_THAT(Refs("export { default } from './Widget';\nexport { x as y } from './util';\n", "src/index.ts", &files),
              ElementsAre("src.Widget", "src.x"));
  // Gone has no file to take a symbol name from, so the word "default" itself is kept.
  EXPECT_THAT(Refs("export { default } from './Gone';\n", "src/index.ts", &files), ElementsAre("src.default"));
  EXPECT_TRUE(Refs("export * from './Widget';\n", "src/index.ts", &files).empty());
}

TEST(FileRefs, ExternalImportsAreNoReferences) {
  EXPECT_TRUE(Refs("import React from 'react';\nimport { x } from 'lodash';\n", "src/a.ts", nullptr).empty());
}

TEST(FileRefs, JsxTagsResolveThroughImportsNamespacesOrTheDirectory) {
  const NameSet files = {"src/app.tsx", "src/ui/index.ts"};
  const std::string src = R"(import * as UI from './ui';
import { Panel as P } from './ui';
const a = <UI.Card />;
const b = <P.Header />;
const c = <section />;
)";
  // Card is looked up in the namespace's directory, while P.Header leads to the import behind P
  // under its original name, Panel. The lowercase section names nothing.
  EXPECT_THAT(Refs(src, "src/app.tsx", &files), ElementsAre("src/ui.Card", "src/ui.Panel"));
}

TEST(TestFiles, SuffixesAndTheTestsElement) {
  struct Case {
    const char* path;
    bool want;
  };
  // The cases pair each rule with a near miss: a dotted suffix on a .js file, a dashed suffix
  // outside tests, a directory that merely ends in "tests", and capitals.
  const Case cases[] = {
      {"src/app.test.ts", true},       {"src/app.spec.tsx", true},      {"src/app.test.js", false},
      {"src/app.spec.js", false},      {"tests/unit/login-test.js", true}, {"app/login-test.js", false},
      {"tests/x-test.gts", true},      {"src/APP.TEST.TS", false},      {"mytests/a-test.ts", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isTSTestFile(c.path), c.want) << c.path;
}

TEST(TestRefs, TestPassResolvesImportsLikeTheMainPass) {
  TempRepo repo;
  repo.Write("src/components/index.ts", "export const Button = 1;\n");
  repo.Write("src/pages/home.test.tsx",
             "import { Button } from '../components';\nit('renders', () => render(<Button />));\n");
  // One line of more than 40,000 bytes makes this file count as minified.
  repo.Write("src/pages/long.test.ts", "const x = '" + std::string(40'000, 'a') + "';\n");
  repo.Write("src/pages/skipped.ts", "import { Button } from '../components';\nButton;\n");
  TSExtractor ts;
  // gone.test.ts is listed but never written, so reading it fails. skipped.ts has a reference, but
  // its name is not that of a test file.
  const std::vector<std::string> all = {"src/components/index.ts", "src/pages/home.test.tsx",
                                        "src/pages/long.test.ts", "src/pages/skipped.ts", "src/pages/gone.test.ts"};
  ::testing::internal::CaptureStderr();
  auto facts = ts.ExtractTestRefs(base::Context(), repo.path(),
                                  {"src/pages/home.test.tsx", "src/pages/long.test.ts", "src/pages/skipped.ts",
                                   "src/pages/gone.test.ts"},
                                  all);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(facts.ok());
  // One fact for home.test.tsx and one for the coverage; the minified file and the missing one
  // yield none of their own.
  ASSERT_EQ(facts->size(), 2u);
  const facts::Fact& f = (*facts)[0];
  EXPECT_EQ(f.kind, "test_ref");
  EXPECT_EQ(f.name, "src/pages/home.test.tsx");
  // The folder import meets the index file's symbol, as in the main pass.
  EXPECT_TRUE(f.HasRelation("calls", "src/components.Button"));
  EXPECT_THAT(log, ::testing::HasSubstr("[ts-extractor] error reading test file src/pages/gone.test.ts: "));
  // The minified test file is left out with a word and counted.
  EXPECT_THAT(log, ::testing::HasSubstr("skipping minified/bundled file src/pages/long.test.ts"));
  const facts::Fact& skipped = (*facts)[1];
  EXPECT_EQ(skipped.kind, "extraction");
  EXPECT_EQ(skipped.name, "typescript:test_files");
  EXPECT_EQ(skipped.PropString("unresolved_macros"), "long_line=1");
}

TEST(MemberCallRoots, StartFromTheLocalBindings) {
  auto parsed = ParseTS("const helpers = { run() {} };\nconst n = 1;\n");
  const NameMap local = {{"api", "src/api.api"}};
  // A top-level object holding a member function roots the calls on its
  // members too; a plain value does not.
  const NameMap want = {{"api", "src/api.api"}, {"helpers", "src.helpers"}};
  // n is left out since its value is a number, and the binding passed in comes through unchanged.
  EXPECT_EQ(memberCallRoots(*parsed.kinds, parsed.root, parsed.source, "src", local), want);
}

TEST(OverlongLines, OnlyLargeFilesMostlyOfLinesOver2000BytesAreMinified) {
  using sourceguard::Verdict;
  // Empty lines that dilute the long ones. With 40,000 bytes of text before them, the long line
  // holds about 71 percent of the file, still enough to be judged minified.
  const std::string body(16'000, '\n');
  struct Case {
    std::string src;
    Verdict want;
  };
  const std::vector<Case> cases = {
      {"", Verdict::kRead},
      {"x\n" + std::string(30'000, 'a'), Verdict::kRead},  // a small file, whatever its lines
      {std::string(17'000, 'a') + "\n" + std::string(17'000, 'b'), Verdict::kLongLine},
      {std::string(2'000, 'a') + "\n" + std::string(40'000, '\n'), Verdict::kRead},  // not mostly long lines
      {std::string(20 * 2'000, 'a') + body, Verdict::kLongLine},
      {[&] {
         // Each round adds 2,001 bytes, so the loop ends after 20 lines with 40,020 bytes. The
         // file is large enough to be judged, but no line exceeds the limit.
         std::string lines;
         while (lines.size() < 40'000) lines += std::string(2'000, 'a') + "\n";
         return lines;
       }(),
       Verdict::kRead},  // lines of exactly 2000 bytes are not long
  };
  // The size is printed to tell the cases apart, as the sources are too long to show.
  for (const Case& c : cases) EXPECT_EQ(sourceguard::Judge("src/a.ts", c.src, kTSSourceLimits), c.want) << c.src.size();
}

}  // namespace
}  // namespace tarvo::tsextractor
