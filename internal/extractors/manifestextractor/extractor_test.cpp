// The driver: exact-constraint test, merge and props, the lock search and
// the walk, on small trees written per test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/manifestextractor/manifest.h"

namespace tarvo::manifestextractor {
namespace {

using engine::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Passes an empty file list, since the extractor does its own walk. A failed run is recorded with
// EXPECT, because ASSERT cannot return from a function that has a result; the caller then gets an
// empty list and its own size checks stop it.
plugin::FactList extractTree(const TempDir& dir) {
  ManifestExtractor ex;
  auto got = ex.Extract(base::Context(), dir.path(), {});
  EXPECT_TRUE(got.ok());
  return got.ok() ? std::move(*got) : plugin::FactList{};
}

const facts::Fact* findDep(const plugin::FactList& fs, std::string_view name) {
  for (const auto& f : fs)
    if (f.name == name) return &f;
  return nullptr;
}

// The package URLs in fact order, so one ElementsAre checks both the merging and the order.
std::vector<std::string> depNames(const plugin::FactList& fs) {
  std::vector<std::string> out;
  for (const auto& f : fs) out.emplace_back(f.name.view());
  return out;
}

TEST(ManifestExactConstraint, NamesOneVersionOnly) {
  struct Case {
    const char* in;
    bool exact;
  };
  // The edges matter here: "v" and "==" are prefixes with no version after them, "vv1" has one v
  // too many, "latest" has no number, and "1.0, <2" and "1 - 2" start like an exact version but go
  // on into a range.
  const Case cases[] = {
      {"1.2.3", true},  {"v1.2.3", true}, {"==1.0", true},  {"= 2.0", true},   {" 0.1 ", true},
      {"^1.2", false},  {"~> 7.0", false}, {">=1", false},  {"1.x", false},    {"1.X", false},
      {"1.2.*", false}, {"latest", false}, {"v", false},    {"", false},       {"1.0, <2", false},
      {"1 - 2", false}, {"==", false},     {"=1|2", false}, {"===1", true},   {"vv1", false},
  };
  // The quotes round the input keep the empty string and the padded " 0.1 " readable in a failure
  // message.
  for (const auto& c : cases) EXPECT_EQ(isExactConstraint(c.in), c.exact) << "'" << c.in << "'";
}

TEST(ManifestTextHelpers, LinesAndUnquote) {
  EXPECT_THAT(lines("a\r\r\nb"), ElementsAre("a", "b"));
  EXPECT_THAT(lines("a\n"), ElementsAre("a", ""));
  // Empty text is one empty line, not none, so a reader's loop still runs once for a missing file,
  // which reads as "".
  EXPECT_THAT(lines(""), ElementsAre(""));
  EXPECT_EQ(unquote("  \"x y\" "), "x y");
  EXPECT_EQ(unquote("'x'"), "x");
  EXPECT_EQ(unquote("'x\""), "'x\"");
  // A single quote mark is both the first and the last character, so a comparison of the two ends
  // alone would take it for a pair; it must stay.
  EXPECT_EQ(unquote("\""), "\"");
  EXPECT_EQ(unquote("\"\"a\"\""), "\"a\"");
}

// Fills pkgDep by position. The first four fields are all strings, so a change in their order
// would still compile and swap values silently here.
pkgDep dep(std::string name, std::string eco, std::string constraint, std::string resolved, bool dev,
           std::string manifest, std::string unread = "") {
  return pkgDep{std::move(name), std::move(eco), std::move(constraint), std::move(resolved),
                dev,             std::move(manifest), std::move(unread)};
}

TEST(ManifestFactsFor, MergesByPackageURLInFirstSeenOrder) {
  // Three npm entries share b: the first has no version, the second brings 2.0.1 and wins, and
  // 3.0.0 comes too late. The rubygems b has another package URL and so makes a fact of its own.
  const DepList deps = {
      dep("b", "npm", "^1", "", true, "a/package.json", "a/pnpm-lock.yaml"),
      dep("left-pad", "npm", "^1", "", true, "a/package.json"),
      dep("", "npm", "1", "1", false, "a/package.json"),  // no name: dropped
      dep("x", "", "1", "1", false, "a/package.json"),    // no ecosystem: dropped
      dep("b", "npm", "~2", "2.0.1", true, "b/package.json"),
      dep("left-pad", "npm", "^1", "", false, "b/package.json"),
      dep("b", "npm", "3", "3.0.0", false, "c/package.json"),
      dep("b", "rubygems", "", "", false, "Gemfile"),
  };
  const auto fs = factsFor(deps);
  ASSERT_THAT(depNames(fs), ElementsAre("pkg:npm/b", "pkg:npm/left-pad", "pkg:gem/b"));

  // The first later entry with a version brings its manifest and drops the
  // unread lock; the constraint stays the first one's, dev clears on any
  // non-dev entry.
  const auto& b = fs[0];
  EXPECT_EQ(b.kind, "dependency");
  EXPECT_EQ(b.file, "b/package.json");
  EXPECT_EQ(b.PropString("manifest"), "b/package.json");
  EXPECT_EQ(b.PropString("resolved_version"), "2.0.1");
  EXPECT_EQ(b.PropString("constraint"), "^1");
  EXPECT_FALSE(b.PropBool("dev"));
  // The constraint ^1 is a range, so it is the resolved 2.0.1 that makes this true.
  EXPECT_TRUE(b.PropBool("pinned"));
  EXPECT_EQ(b.Prop("unresolved_lock"), nullptr);
  EXPECT_EQ(b.line, 0);
  EXPECT_TRUE(b.relations.get() == nullptr || b.relations->empty());

  // Neither left-pad entry has a version, so the later one clears dev but does not take over the
  // file.
  EXPECT_FALSE(fs[1].PropBool("dev"));
  EXPECT_EQ(fs[1].file, "a/package.json");
}

TEST(ManifestProps, CarryExactlyOneOfPinnedAndUnresolvedLock) {
  struct Case {
    pkgDep d;
    // Null means the prop must be absent, which is a different answer from a stored false.
    const base::Value* pinned;
    const char* unresolved;
  };
  const base::Value yes(true), no(false);
  // With ^1 and an unread pnpm-lock.yaml the version is unknown, so pinned is left out and the
  // lock is named instead. An exact 1.0.0 or a resolved 1.4.0 settles the version, and the lock is
  // then not mentioned.
  const Case cases[] = {
      {dep("a", "npm", "^1", "", false, "package.json"), &no, nullptr},
      {dep("a", "npm", "^1", "", false, "package.json", "pnpm-lock.yaml"), nullptr, "pnpm-lock.yaml"},
      {dep("a", "npm", "1.0.0", "", false, "package.json", "pnpm-lock.yaml"), &yes, nullptr},
      {dep("a", "npm", "^1", "1.4.0", false, "package.json", "pnpm-lock.yaml"), &yes, nullptr},
  };
  for (const auto& c : cases) {
    const auto m = props(c.d);
    const base::Value* p = m.find("pinned");
    if (c.pinned == nullptr) {
      EXPECT_EQ(p, nullptr);
    } else {
      // A fatal check, because the next line dereferences the pointer.
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(*p, *c.pinned);
    }
    const base::Value* u = m.find("unresolved_lock");
    if (c.unresolved == nullptr) {
      EXPECT_EQ(u, nullptr);
    } else {
      ASSERT_NE(u, nullptr);
      EXPECT_EQ(*u, base::Value(c.unresolved));
    }
  }
  const auto m = props(dep("g", "go", "", "", false, "go.mod"));
  EXPECT_EQ(m.size(), 8u);  // constraint and resolved_version present though empty
  EXPECT_EQ(*m.find("type"), base::Value("package"));
  EXPECT_EQ(*m.find("constraint"), base::Value(""));
}

TEST(ManifestPurl, TypesAndNamesAsWritten) {
  // The scope's @ and the slash go in unescaped. Two ecosystems change their type name: go becomes
  // golang and rubygems becomes gem.
  EXPECT_EQ(purl(dep("@scope/pkg", "npm", "", "", false, "")), "pkg:npm/@scope/pkg");
  EXPECT_EQ(purl(dep("github.com/a/b", "go", "", "", false, "")), "pkg:golang/github.com/a/b");
  EXPECT_EQ(purl(dep("rails", "rubygems", "", "", false, "")), "pkg:gem/rails");
  EXPECT_EQ(purl(dep("http", "pub", "", "", false, "")), "pkg:pub/http");
  EXPECT_EQ(purl(dep("serde", "cargo", "", "", false, "")), "pkg:cargo/serde");
}

TEST(ManifestDetection, ManifestNamesOnlyAndOwnership) {
  ManifestExtractor ex;
  EXPECT_TRUE(*ex.DetectFiles("/x", {"src/a.go", "web/package.json"}));
  // The last name ends in package.json but is not equal to it; base names are compared whole.
  EXPECT_FALSE(*ex.DetectFiles("/x", {"Cargo.lock", "package-lock.json", "mypackage.json"}));
  for (const char* p : {"go.mod", "a/Gemfile", "pubspec.yaml", "x/Cargo.toml", "requirements.txt",
                        "pyproject.toml", "a/b/yarn.lock", "Gemfile.lock", "Cargo.lock", "pubspec.lock",
                        "package-lock.json"})
    EXPECT_TRUE(ex.OwnsFile(p)) << p;
  // Owning is narrower than noticing: the npm reader reports pnpm-lock.yaml as an unread lock, yet
  // it is not an owned file.
  for (const char* p : {"uv.lock", "poetry.lock", "pnpm-lock.yaml", "go.sum", "dev-requirements.txt"})
    EXPECT_FALSE(ex.OwnsFile(p)) << p;

  TempDir dir;
  dir.Write("Cargo.lock", "[[package]]\nname = \"a\"\nversion = \"1\"\n");
  // The writes add up in one directory, so their order counts: the lock alone, and then a manifest
  // under node_modules, must each fail to trigger detection before svc/go.mod does.
  EXPECT_FALSE(*ex.Detect(dir.path()));
  EXPECT_THAT(extractTree(dir), IsEmpty());
  dir.Write("node_modules/x/package.json", R"({"dependencies":{"a":"1"}})");
  EXPECT_FALSE(*ex.Detect(dir.path()));
  dir.Write("svc/go.mod", "module x\n");
  EXPECT_TRUE(*ex.Detect(dir.path()));
}

TEST(ManifestExtract, NearestLockWinsAndSkippedDirectoriesAreNeverRead) {
  TempDir dir;
  const std::string pkg = R"({"dependencies":{"a":"^1"}})";
  // Holds a alone, so the 2.2.2 expected for b can come only from svc's own lock, while web/app
  // has no lock and climbs two levels to this one.
  dir.Write("package-lock.json", R"({"packages":{"node_modules/a":{"version":"1.0.0"}}})");
  dir.Write("web/app/package.json", pkg);
  dir.Write("svc/package.json", R"({"dependencies":{"b":"^2"}})");
  dir.Write("svc/package-lock.json", R"({"packages":{"node_modules/b":{"version":"2.2.2"}}})");
  for (const char* skipped : {"node_modules/m", "vendor", "testdata", ".hidden"})
    dir.Write(std::string(skipped) + "/package.json", R"({"dependencies":{"skipped":"1.0.0"}})");
  // The engine's list is ignored: the extractor walks on its own.
  const auto fs = extractTree(dir);
  // web is written before svc but its fact comes second, so the order does not follow creation. A
  // manifest read from a skipped directory would add pkg:npm/skipped and fail this match.
  ASSERT_THAT(depNames(fs), ElementsAre("pkg:npm/b", "pkg:npm/a"));
  EXPECT_EQ(fs[0].PropString("resolved_version"), "2.2.2");
  EXPECT_EQ(fs[1].PropString("resolved_version"), "1.0.0");
  EXPECT_EQ(fs[1].file, "web/app/package.json");
}

TEST(ManifestExtract, NpmLockPreferenceAndUnreadLocks) {
  TempDir dir;
  const std::string pkg = R"({"dependencies":{"a":"^1"}})";
  // A package-lock.json above beats a yarn.lock beside the manifest.
  dir.Write("package-lock.json", R"({"packages":{"node_modules/a":{"version":"1.1.0"}}})");
  // The two locks disagree, 1.1.0 above and 1.9.0 beside, so the version in the fact tells which
  // one was used.
  dir.Write("one/yarn.lock", "a@^1:\n  version \"1.9.0\"\n");
  dir.Write("one/package.json", pkg);
  const auto fs = extractTree(dir);
  ASSERT_EQ(fs.size(), 1u);
  EXPECT_EQ(fs[0].PropString("resolved_version"), "1.1.0");

  TempDir pnpm;
  pnpm.Write("w/package.json", pkg);
  pnpm.Write("w/pnpm-lock.yaml", "lockfileVersion: 9\n");
  auto got = extractTree(pnpm);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Prop("pinned"), nullptr);
  EXPECT_EQ(got[0].PropString("unresolved_lock"), "w/pnpm-lock.yaml");

  pnpm.Write("w/pnpm-lock.yaml", "");  // an empty file is not there
  got = extractTree(pnpm);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Prop("unresolved_lock"), nullptr);
  // With the lock gone, ^1 is a plain range again: pinned must be present and false, where the run
  // above had no such prop.
  EXPECT_FALSE(got[0].PropBool("pinned"));
  EXPECT_NE(got[0].Prop("pinned"), nullptr);
}

// A damaged package-lock.json stops every search that reaches it, not just
// the first one: the lock above it never resolves either manifest, nor does
// the yarn.lock beside one of them.
TEST(ManifestExtract, DamagedPackageLockStopsEverySearch) {
  TempDir dir;
  dir.Write("package-lock.json", R"({"packages":{"node_modules/a":{"version":"1.0.0"}}})");
  dir.Write("apps/package-lock.json", "{not json");
  dir.Write("apps/x/package.json", R"({"dependencies":{"a":"^1"}})");
  dir.Write("apps/y/package.json", R"({"dependencies":{"c":"^1"}})");
  dir.Write("apps/y/yarn.lock", "c@^1:\n  version \"1.0.0\"\n");
  // One byte is enough to make this lock count as present, so a missing unresolved_lock shows that
  // the search ended before it.
  dir.Write("apps/y/pnpm-lock.yaml", "x");
  const auto fs = extractTree(dir);
  ASSERT_THAT(depNames(fs), ElementsAre("pkg:npm/a", "pkg:npm/c"));
  for (const auto& f : fs) {
    // If the searches went on, a would get 1.0.0 from the root lock and c 1.0.0 from its
    // yarn.lock.
    EXPECT_EQ(f.PropString("resolved_version"), "") << f.name.view();
    EXPECT_EQ(f.Prop("unresolved_lock"), nullptr) << f.name.view();
    EXPECT_FALSE(f.PropBool("pinned"));
  }
}

// Manifests and locks are read only inside the repository: a link that
// leads out of it reads as a missing file.
TEST(ManifestExtract, LinksOutOfTheRepositoryAreNotRead) {
  TempDir outside;
  const std::string pkg = outside.Write("package.json", R"({"dependencies":{"secret":"1.0.0"}})");
  const std::string lock = outside.Write("package-lock.json", R"({"packages":{"node_modules/a":{"version":"1.0.0"}}})");
  TempDir dir;
  dir.Mkdir("app");
  std::filesystem::create_symlink(pkg, dir.path() + "/package.json");
  dir.Write("app/package.json", R"({"dependencies":{"a":"^1"}})");
  std::filesystem::create_symlink(lock, dir.path() + "/app/package-lock.json");
  const auto fs = extractTree(dir);
  ASSERT_THAT(depNames(fs), ElementsAre("pkg:npm/a"));
  // Had the linked lock been read, this would be 1.0.0.
  EXPECT_EQ(fs[0].PropString("resolved_version"), "");
}

TEST(ManifestExtract, CancelledRunGivesNoFacts) {
  TempDir dir;
  dir.Write("go.mod", "require a.b/c v1.0.0\n");
  // Cancelled before Extract starts, over a go.mod with a usable requirement, so the result has to
  // be an error and not a shorter or empty list.
  base::Context ctx = base::Context().child();
  ctx.cancel();
  ManifestExtractor ex;
  auto got = ex.Extract(ctx, dir.path(), {});
  EXPECT_FALSE(got.ok());
}

TEST(ManifestReadCtx, LockSearchCachesEachCandidateOnce) {
  TempDir dir;
  dir.Write("a/b/Gemfile", "");
  dir.Write("Gemfile.lock", "GEM\n  specs:\n    rack (2.0)\n");
  readCtx ctx(dir.path());
  // Tries a/b/Gemfile.lock, a/Gemfile.lock and then Gemfile.lock; the first two are missing, and
  // that absence is cached along with the parse.
  auto hit = ctx.lock("a/b/Gemfile", "Gemfile.lock", gemfileLock);
  EXPECT_EQ(hit.path, "Gemfile.lock");
  ASSERT_NE(hit.map, nullptr);
  EXPECT_EQ(hit.map->at("rack"), "2.0");
  // The file changes under the run: the cached parse and the cached absence
  // of a/Gemfile.lock still answer.
  dir.Write("Gemfile.lock", "");
  dir.Write("a/Gemfile.lock", "GEM\n  specs:\n    rack (9.0)\n");
  auto again = ctx.lock("a/b/Gemfile", "Gemfile.lock", gemfileLock);
  // Equal pointers show that the same cached map answers; a new search would have met rack 9.0 in
  // a/Gemfile.lock first.
  EXPECT_EQ(again.map, hit.map);
  // exists is not cached, so it sees the new a/Gemfile.lock that lock passes over. From the root
  // manifest, the emptied Gemfile.lock counts as none.
  EXPECT_EQ(ctx.exists("a/b/Gemfile", "Gemfile.lock"), "a/Gemfile.lock");
  EXPECT_EQ(ctx.exists("Gemfile", "Gemfile.lock"), "");
  // The temporary context dies at the end of this statement and its map cache with it, so the
  // check uses path, a string of its own.
  EXPECT_EQ(readCtx(dir.path()).lock("a/b/Gemfile", "none.lock", gemfileLock).path, "");
}

}  // namespace
}  // namespace tarvo::manifestextractor
