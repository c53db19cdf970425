/*
 * Checks how TypeScript imports become dependency facts, how a specifier turns into a repository
 * path or file, and which qualified names an import binds. The extraction and binding tests parse
 * a source text with ParseTS and compare the result with short strings. The resolution tests call
 * the resolvers directly with alias tables, file sets and indexes built on the spot. Each test
 * builds its own data, so their order does not matter.
 */
#include "internal/extractors/tsextractor/imports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// One dependency fact as "line name source [reexport] [dynamic]".
std::string describe(const facts::Fact& f) {
  std::string out = std::to_string(f.line) + " " + f.name.str() + " " + f.PropString("source").str();
  if (f.PropBool("reexport")) out += " reexport";
  if (f.PropBool("dynamic")) out += " dynamic";
  return out;
}

// The parse result stays in a local for the whole loop, since the extraction works on its root and
// source. The returned strings own their text and keep the extractor's order, which ElementsAre
// then checks.
std::vector<std::string> imports(std::string_view src, std::string_view file, const AliasTable* aliases = nullptr,
                                 bool sveltekit = false) {
  auto parsed = testing::ParseTS(src);
  std::vector<std::string> out;
  for (const facts::Fact& f : extractImports(*parsed.kinds, parsed.root, parsed.source, file, aliases, sveltekit)) {
    out.push_back(describe(f));
  }
  return out;
}

TEST(ResolveImportPath, AliasesThenRelativeThenExternal) {
  // In each entry the first field replaces the key, the second is added after the rest of the
  // specifier, and the flag makes the alias exact. So "@ui/button" loses "@ui/" and becomes
  // "packages/ui/src/" + "button" + "/index".
  AliasTable aliases = {
      {"~/", tsAlias{"src/", "", false}},
      {"~/lib/", tsAlias{"packages/lib/", "", false}},
      {"config", tsAlias{"src/config/index.ts", "", true}},
      {"@ui/", tsAlias{"packages/ui/src/", "/index", false}},
      {"", tsAlias{"src/", "", false}},
      {"exact/", tsAlias{"nowhere/", "", true}},
  };
  struct Case {
    std::string spec;
    std::string dir;
    std::string want;
    bool external;
  };
  // Relative specifiers are joined to the importing directory and then cleaned: "../../x" from "a"
  // climbs one level above the root and stays "../x", while "./lib/../b" from "src" drops "lib"
  // with its "..". An empty specifier gives an empty external path.
  const Case cases[] = {
      {"~/components/x", "web", "src/components/x", false},
      {"~/lib/x", "web", "packages/lib/x", false},  // the longer key wins
      {"config", "web", "src/config/index.ts", false},
      {"config/x", "web", "config/x", true},  // an exact alias needs the whole specifier
      {"@ui/button", "web", "packages/ui/src/button/index", false},
      {"exact/x", "web", "exact/x", true},  // exact aliases never apply as prefixes
      {"react", "web", "react", true},      // the empty key never applies
      {"../../x", "a", "../x", false},
      {"./a", ".", "a", false},
      {"./lib/../b", "src", "src/b", false},
      {"", "src", "", true},
  };
  for (const Case& c : cases) {
    ResolvedImport got = resolveImportPath(c.spec, c.dir, &aliases);
    EXPECT_EQ(got.path, c.want) << c.spec;
    EXPECT_EQ(got.external, c.external) << c.spec;
  }
  EXPECT_EQ(resolveImportPath("~/x", "src", nullptr).path, "~/x");
  // The replacement is cleaned as well: in "apps/web/../../libs/app/util" the two ".." cancel
  // "web" and "apps".
  AliasTable dotted = {{"@app/", tsAlias{"apps/web/../../libs/app/", "", false}}};
  EXPECT_EQ(resolveImportPath("@app/util", "src", &dotted).path, "libs/app/util");
}

// A static import repeated on the next line gives a second fact, unlike the dynamic forms. The
// last three statements give none: an exported constant and a bare export list have no source, and
// `import q = require(...)` is not reported.
TEST(ExtractImports, StaticFormsInStatementOrder) {
  EXPECT_THAT(imports("import A from './a';\n"
                      "import React from 'react';\n"
                      "import type { T } from './types';\n"
                      "import './side';\n"
                      "import './side';\n"
                      "export * from './x';\n"
                      "export { y } from './y';\n"
                      "export const z = 1;\n"
                      "export { A };\n"
                      "import q = require('./q');\n",
                      "src/b.ts"),
              ElementsAre("1 src -> src/a internal", "2 src -> react external", "3 src -> src/types internal",
                          "4 src -> src/side internal", "5 src -> src/side internal",
                          "6 src -> src/x internal reexport", "7 src -> src/y internal reexport"));
  EXPECT_THAT(imports("import a from './a'", "index.ts"), ElementsAre("1 . -> a internal"));
}

TEST(ExtractImports, ImportsNestedInNamespacesAreNotRead) {
  EXPECT_THAT(imports("namespace N { import x = require('./x'); }\ndeclare module 'm' { import y from './y'; }",
                      "src/a.ts"),
              ElementsAre());
}

TEST(ExtractImports, DynamicFormsOncePerTargetAfterStaticOnes) {
  EXPECT_THAT(imports("function load() {\n"
                      "  const a = require('./a');\n"
                      "  return import('./a');\n"
                      "}\n"
                      "const b = import(`./b`);\n"
                      "const c = require(name);\n"
                      "lazy(() => import('./pages/' + p));\n"
                      "const d = import('./d').then(m => require('lodash'));\n",
                      "src/x.ts"),
              ElementsAre("2 src -> src/a internal dynamic", "8 src -> src/d internal dynamic",
                          "8 src -> lodash external dynamic"));
}

// The walk passes over subtrees whose bytes hold neither callee's word:
// dynamic forms deep inside others are found in order, and the words in
// strings, comments and longer names find nothing.
TEST(ExtractImports, DynamicFormsDeepInsideSubtreesWithoutTheirWords) {
  // The keys "required" and "importance" contain the searched words, so a text match alone proves
  // nothing. The real calls sit in an argument list inside nested blocks and in a conditional
  // inside an arrow function.
  EXPECT_THAT(imports("const schema = { name: { required: true }, importance: 2 };\n"
                      "class Page {\n"
                      "  title() { return other(); }\n"
                      "  async open(xs: string[]) {\n"
                      "    if (xs.length) { for (const x of xs) { await load(x, import('./deep/page')); } }\n"
                      "  }\n"
                      "}\n"
                      "// require('./commented')\n"
                      "const s = \"import('./quoted')\";\n"
                      "const g = () => [1, 2].map(n => n ? require('./g') : f(n));\n",
                      "src/x.ts"),
              ElementsAre("5 src -> src/deep/page internal dynamic", "10 src -> src/g internal dynamic"));
}

TEST(ExtractImports, DynamicImportsBehindBlanksAndComments) {
  // Files without a dynamic form skip the tree walk; the text test must not
  // miss one written with blanks or comments before its parenthesis.
  EXPECT_THAT(imports("const a = import /* lazy */\n  // chunk\n  ('./a');\n", "src/x.ts"),
              ElementsAre("1 src -> src/a internal dynamic"));
  EXPECT_THAT(imports("import { x } from './x';\nexport const importer = x;\n", "src/x.ts"),
              ElementsAre("1 src -> src/x internal"));
}

TEST(ExtractImports, StaticImportSuppressesDynamicOnesOfTheSameTarget) {
  EXPECT_THAT(imports("import './a';\nconst x = require('./a');\nconst y = import('./a');\n", "src/x.ts"),
              ElementsAre("1 src -> src/a internal"));
  // A member call named require is no require call.
  EXPECT_THAT(imports("module.require('./a');\n", "src/x.ts"), ElementsAre());
}

// With the flag the $app, $env and $service-worker modules are marked framework. "$lib/x" is not
// one of them and, with no alias table to map it, stays external.
TEST(ExtractImports, SvelteKitModulesAreFrameworkOnlyWithTheFlag) {
  const char* src = "import { goto } from '$app/navigation';\nimport { env } from '$env/static/private';\n"
                    "import sw from '$service-worker';\nimport x from '$lib/x';\n";
  EXPECT_THAT(imports(src, "src/routes/+page.ts", nullptr, true),
              ElementsAre("1 src/routes -> $app/navigation framework", "2 src/routes -> $env/static/private framework",
                          "3 src/routes -> $service-worker framework", "4 src/routes -> $lib/x external"));
  EXPECT_THAT(imports(src, "src/routes/+page.ts", nullptr, false)[0], "1 src/routes -> $app/navigation external");
}

TEST(ExtractImports, FactShape) {
  auto parsed = testing::ParseTS("\n\nexport * from './x';\n");
  auto got = extractImports(*parsed.kinds, parsed.root, parsed.source, "src/a.ts", nullptr, false);
  ASSERT_EQ(got.size(), 1u);
  const facts::Fact& f = got[0];
  EXPECT_EQ(f.kind, "dependency");
  EXPECT_EQ(f.file, "src/a.ts");
  EXPECT_EQ(f.line, 3);
  EXPECT_EQ(f.PropString("language"), "typescript");
  // The three are language, source and reexport. A flag that does not apply is left out, so
  // dynamic is not among them.
  EXPECT_EQ(f.PropCount(), 3u);
  ASSERT_EQ(f.Rels().size(), 1u);
  EXPECT_EQ(f.Rels()[0], (facts::Relation{"imports", "src/x"}));
}

TEST(ResolveModuleFile, ExtensionsBeforeIndexFiles) {
  // Both files fit the import, and the one beside the directory wins. The dir field is the
  // directory of the file found: "src/ui" here, "src/ui/Button" when the index file is the match.
  NameSet both = {"src/ui/Button.tsx", "src/ui/Button/index.ts"};
  auto got = resolveModuleFile("src/ui/Button", both);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->file, "src/ui/Button.tsx");
  EXPECT_EQ(got->dir, "src/ui");

  NameSet index_only = {"src/ui/Button/index.ts"};
  got = resolveModuleFile("src/ui/Button", index_only);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->file, "src/ui/Button/index.ts");
  EXPECT_EQ(got->dir, "src/ui/Button");

  NameSet exact = {"src/a.js", "src/a.js.ts"};
  got = resolveModuleFile("src/a.js", exact);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->file, "src/a.js");

  // ES-module TypeScript imports its sources under their emitted names.
  NameSet esm = {"src/util.ts", "src/View.tsx", "src/page.tsx"};
  // A .js name can stand for .ts or, as the page case shows, .tsx, and .jsx for .tsx. No such
  // exchange leads from .mjs to .ts, so the last lookup finds nothing.
  EXPECT_EQ(resolveModuleFile("src/util.js", esm)->file, "src/util.ts");
  EXPECT_EQ(resolveModuleFile("src/View.jsx", esm)->file, "src/View.tsx");
  EXPECT_EQ(resolveModuleFile("src/page.js", esm)->file, "src/page.tsx");
  EXPECT_EQ(resolveModuleFile("src/page.js", esm)->dir, "src");
  EXPECT_FALSE(resolveModuleFile("src/util.mjs", esm));

  // In name order .gjs would come first, so taking .mjs shows that a set order of extensions
  // decides. A path with no candidate gives an empty result.
  NameSet order = {"src/a.mjs", "src/a.vue", "src/a.gjs"};
  EXPECT_EQ(resolveModuleFile("src/a", order)->file, "src/a.mjs");
  EXPECT_FALSE(resolveModuleFile("src/b", order));
}

TEST(FileIndex, ResolvesPathLikeSpecifiersByNearestDirectory) {
  // Two files end in lib/util, so the importing file decides. From apps/web/src/page.ts the web
  // file shares apps, web and src, three directories, and the admin file just apps. From libs/x.ts
  // neither shares one, and the tie gives no answer.
  tsFileIndex index = newTSFileIndex({"apps/web/src/lib/util.ts", "apps/admin/src/lib/util.ts",
                                      "apps/web/src/components/Button/index.tsx", "packages/a/b.ts",
                                      "packages/a/b.tsx"});
  EXPECT_EQ(index.resolve("~/lib/util", "apps/web/src/page.ts"), "apps/web/src/lib/util.ts");
  EXPECT_EQ(index.resolve("~/lib/util", "apps/admin/src/x/page.ts"), "apps/admin/src/lib/util.ts");
  EXPECT_EQ(index.resolve("~/lib/util", "libs/x.ts"), std::nullopt);  // ambiguous
  // The match may be an index file, which stands for its directory. In the next case the
  // specifier's own extension is no obstacle: "components/Button.tsx" still finds
  // Button/index.tsx.
  EXPECT_EQ(index.resolve("@/components/Button", "apps/web/src/page.ts"),
            "apps/web/src/components/Button/index.tsx");
  EXPECT_EQ(index.resolve("components/Button.tsx", "apps/web/x.ts"), "apps/web/src/components/Button/index.tsx");
  EXPECT_EQ(index.resolve("a/b", "x.ts"), "packages/a/b.ts");  // one stem, two files: the first in order
  // Only path-like names are looked up.
  EXPECT_EQ(index.resolve("util", "apps/web/src/page.ts"), std::nullopt);
  EXPECT_EQ(index.resolve("@scope/util", "apps/web/src/page.ts"), std::nullopt);
  EXPECT_EQ(index.resolve("$lib", "apps/web/src/page.ts"), std::nullopt);
  EXPECT_EQ(index.resolve("", "apps/web/src/page.ts"), std::nullopt);
  EXPECT_EQ(index.resolve("eb/src/lib/util", "x.ts"), std::nullopt);  // a match ends at a "/"
}

// TypeScript takes "../core" beside core.ts and core/ for the file, so the
// import names the file; a directory alone, or beside its index, keeps
// the path.
TEST(FileIndex, AFileWinsOverTheDirectoryOfItsName) {
  const tsFileIndex index = newTSFileIndex({"src/core.ts", "src/core/index.ts", "src/core/result.ts", "src/db/index.ts",
                                            "src/ui.tsx", "src/ui/button.ts", "src/lone.ts"});
  EXPECT_EQ(index.importTarget("src/core"), "src/core.ts");
  EXPECT_EQ(index.importTarget("src/ui"), "src/ui.tsx");
  EXPECT_EQ(index.importTarget("src/db"), "src/db");      // only the directory
  EXPECT_EQ(index.importTarget("src/lone"), "src/lone");  // only the file
  EXPECT_EQ(index.importTarget("src/core/result"), "src/core/result");

  auto parsed = testing::ParseTS("import type { Result } from '../core';\nimport { q } from '../db';\n");
  std::vector<std::string> got;
  for (const facts::Fact& f :
       extractImports(*parsed.kinds, parsed.root, parsed.source, "src/handlers/h.ts", nullptr, false, &index)) {
    got.push_back(describe(f) + " -> " + f.Rels().front().target.str());
  }
  EXPECT_THAT(got, ElementsAre("1 src/handlers -> src/core.ts internal -> src/core.ts",
                               "2 src/handlers -> src/db internal -> src/db"));
}

// A declaration file that declares only ambient names yields no fact; one
// an import names gets its file-level fact, so the import names something
// measured.
TEST(DeclarationFiles, AnImportedOneIsMeasured) {
  const auto dep = [](std::string_view target, std::string_view source = "internal") {
    facts::Fact f;
    f.kind = "dependency";
    f.name = "src -> " + std::string(target);
    f.SetProp("source", source);
    f.AddRelation("imports", target);
    return f;
  };
  // Four files, two results: src/unused.d.ts is named by no fact, and lib/x.d.ts just by an
  // external one. An import may give the full file name or leave off ".d.ts", as "src/types/env"
  // does.
  const NameSet silent = {"src/global.d.ts", "src/types/env.d.ts", "src/unused.d.ts", "lib/x.d.ts"};
  const std::vector<facts::Fact> facts = {dep("src/global.d.ts"), dep("src/types/env"), dep("lib/x.d.ts", "external"),
                                          dep("src/other")};
  std::vector<std::string> got;
  for (const facts::Fact& f : importedDeclarationFiles(facts, silent)) {
    EXPECT_EQ(f.kind, "file_ref");
    EXPECT_EQ(f.file, f.name);
    EXPECT_TRUE(f.Rels().empty());
    got.push_back(f.name.str());
  }
  EXPECT_THAT(got, ElementsAre("src/global.d.ts", "src/types/env.d.ts"));
}

TEST(FileIndex, SharedDirsCountsLeadingDirectoryElements) {
  // Two files at the root share one, as if their directory "." were an element; "." and "a"
  // differ, hence the 0 of the last case. Counting stops at the first difference, so the "b"
  // common to a/b and x/b adds nothing.
  EXPECT_EQ(sharedDirs("a.ts", "b.ts"), 1);
  EXPECT_EQ(sharedDirs("a/b/c.ts", "a/b/d/e.ts"), 2);
  EXPECT_EQ(sharedDirs("a/b/c.ts", "x/b/c.ts"), 0);
  EXPECT_EQ(sharedDirs("a.ts", "a/b.ts"), 0);
}

TEST(ImportBindings, InRepositoryAndPackageImports) {
  // Each name maps to the symbol's place, a dot and its exported name, so `a as b` is found under
  // "b" as "pkg.a". For a repository file the place is its directory: "./lib/util" from src/app
  // gives "src/app/lib". The namespace import and the require call bind nothing.
  auto parsed = testing::ParseTS("import { a as b, c } from 'pkg';\n"
                                 "import Def from 'pkg';\n"
                                 "import Local, { helper } from './lib/util';\n"
                                 "import * as ns from './ns';\n"
                                 "import { x } from 'comps/widget';\n"
                                 "import { helper as Local2 } from '../shared';\n"
                                 "const r = require('./r');\n");
  // Lets the bare specifier "comps/widget" resolve to src/comps/widget.ts, so "x" counts as local
  // and not as a package name.
  tsFileIndex index = newTSFileIndex({"src/comps/widget.ts"});
  ImportBindings got =
      buildImportBindings(*parsed.kinds, parsed.root, parsed.source, "src/app/main.ts", nullptr, nullptr, &index);
  EXPECT_THAT(got.all, UnorderedElementsAre(Pair("b", "pkg.a"), Pair("c", "pkg.c"), Pair("Local", "src/app/lib.Local"),
                                            Pair("helper", "src/app/lib.helper"), Pair("x", "src/comps.x"),
                                            Pair("Local2", "src.helper")));
  EXPECT_THAT(got.local, UnorderedElementsAre(Pair("Local", "src/app/lib.Local"), Pair("helper", "src/app/lib.helper"),
                                              Pair("x", "src/comps.x"), Pair("Local2", "src.helper")));
}

// The names an import binds carry the directory that holds the imported
// file's symbols: for an index file that is the imported directory itself.
TEST(ImportBindings, BaseIsWhereTheImportedFilesSymbolsLive) {
  // The file set tells an index file from a plain one: "./core" is src/core/index.ts, so its names
  // live in "src/core", while "./util" is src/util.ts with names in "src". With no match, as for
  // "./missing", the path's parent directory is used.
  const NameSet files = {"src/main.ts",        "src/util.ts",          "src/core/index.ts",
                         "server/presenters/index.ts", "server/logging/Logger.ts", "src/both.ts",
                         "src/both/index.ts",  "src/ui/index.tsx"};
  const AliasTable aliases = {{"@server/", tsAlias{"server/", "", false}}};
  struct Case {
    std::string import;
    std::string local;
    std::string want;  // empty: not bound
  };
  const Case cases[] = {
      {"import { total } from './util';", "total", "src.total"},
      {"import { money } from './core';", "money", "src/core.money"},
      {"import Core from './core';", "Core", "src/core.Core"},
      {"import { View } from './ui';", "View", "src/ui.View"},
      {"import { presentUser } from '@server/presenters';", "presentUser", "server/presenters.presentUser"},
      {"import { Logger } from '@server/logging/Logger';", "Logger", "server/logging.Logger"},
      {"import { pick } from './both';", "pick", "src.pick"},  // both.ts comes before both/index.ts
      {"import { gone } from './missing';", "gone", "src.gone"},
      {"import { useState } from 'react';", "useState", "react.useState"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import);
    auto parsed = testing::ParseTS(c.import + "\n");
    ImportBindings got =
        buildImportBindings(*parsed.kinds, parsed.root, parsed.source, "src/main.ts", &aliases, &files, nullptr);
    ASSERT_TRUE(got.all.contains(c.local));
    EXPECT_EQ(got.all.at(c.local), c.want);
  }
}

TEST(ImportBindings, NamedImportReplacesButDefaultDoesNot) {
  // A is bound from pkg first, and the later named import replaces it. For C the named import
  // comes first; the later default import leaves it alone in all, but local takes "sub.C". x.ts
  // lies at the root, so the place is "." and "..B" reads as ".", a dot and "B".
  auto parsed = testing::ParseTS("import { A } from 'pkg';\nimport A2, { B as A } from './m';\n"
                                 "import { C } from './c';\nimport C from './sub/d';\n");
  ImportBindings got = buildImportBindings(*parsed.kinds, parsed.root, parsed.source, "x.ts", nullptr, nullptr, nullptr);
  EXPECT_EQ(got.all.at("A"), "..B");
  EXPECT_EQ(got.all.at("C"), "..C");
  EXPECT_EQ(got.local.at("C"), "sub.C");
}

}  // namespace
}  // namespace tarvo::tsextractor
