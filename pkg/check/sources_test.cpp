/*
 * Tests how verdict paths are placed in repositories, read, and named for the CI host, and which
 * files and verdicts receive guidance. Most tests build SnapshotMeta values by hand and pass them
 * through SourcesAttached, so the real AttachSources makes the members under test. Tests that read
 * files or depend on the working directory use a temporary directory, and where they change
 * directory a guard restores it. The guard is declared after the temporary directory and so is
 * destroyed first, which moves the process out before the directory is deleted.
 */
#include "pkg/check/sources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/sha256.h"
#include "internal/facts/store.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

namespace fs = std::filesystem;

// A directory of its own for each test, removed at the end.
class SourcesTempDir {
 public:
  SourcesTempDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string rather than a
    // literal.
    std::string tmpl = (fs::temp_directory_path() / "tarvo-sources-XXXXXX").string();
    // The canonical form matters because tests compare against paths derived from the working
    // directory, which would differ if the temporary directory were reached through a link.
    path_ = fs::canonical(::mkdtemp(tmpl.data())).string();
  }
  ~SourcesTempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string Write(const std::string& rel, const std::string& content) const {
    const fs::path p = fs::path(path_) / rel;
    // Parent directories are made first, since opening a file stream does not create them.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

 private:
  std::string path_;
};

// Restores the working directory when the test ends, however it ends.
class SourcesCwd {
 public:
  SourcesCwd() : saved_(fs::current_path()) {}
  ~SourcesCwd() { fs::current_path(saved_); }
  void To(const std::string& dir) { fs::current_path(dir); }

 private:
  fs::path saved_;
};

facts::SnapshotMeta SourcesMeta(std::string repo_path, std::string label, std::vector<facts::FileHash> hashes = {}) {
  facts::SnapshotMeta m;
  m.repo_path = std::move(repo_path);
  m.repo_label = std::move(label);
  m.file_hashes = std::move(hashes);
  return m;
}

// Takes the content rather than a digest, so a test can record a hash that deliberately differs
// from what it writes to disk.
facts::FileHash SourcesHash(std::string path, std::string_view content) {
  return {std::move(path), base::sha256_hex(content), ""};
}

// Sources for the repositories, each answered by its own metadata.
Verdict SourcesAttached(const std::vector<std::pair<std::string, facts::SnapshotMeta>>& repos) {
  std::vector<std::string> paths;
  for (const auto& [path, meta] : repos) paths.push_back(path);
  return AttachSources(Verdict{}, paths, [&](std::string_view asked) {
    for (const auto& [path, meta] : repos) {
      // The match is on the exact string passed in, so AttachSources must hand over the path
      // untouched; any other spelling ends in the failure below.
      if (path == asked) return meta;
    }
    ADD_FAILURE() << "metadata asked for " << asked;
    return facts::SnapshotMeta{};
  });
}

// The directory comes from the path passed in, while the label comes from the metadata: repo_label
// if set, otherwise the last name in the metadata's repo_path. None of these directories has to
// exist.
TEST(AttachSources, LabelsDirectoriesAndHashesOfEachRepository) {
  const Verdict v = SourcesAttached({
      {"/w/api", SourcesMeta("/w/api", "", {SourcesHash("src/a.ts", "a")})},
      {"/w/web", SourcesMeta("/elsewhere/web-app/", "web", {})},
      {"/w/lib", SourcesMeta("C:\\code\\lib\\", "", {})},
  });
  ASSERT_TRUE(v.sources);
  const auto& members = v.sources->members();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].label, "api");
  EXPECT_EQ(members[0].dir, "/w/api");
  EXPECT_EQ(members[0].hashes.at("src/a.ts"), base::sha256_hex("a"));
  // The explicit label wins over "web-app", the directory name in the metadata.
  EXPECT_EQ(members[1].label, "web");
  EXPECT_EQ(members[2].label, "lib");  // backslashes separate too, trailing ones ignored
}

// The lookup sees "./repo" exactly as the caller wrote it, while the member stores the absolute
// path with the "./" gone. The repo directory is never created, so making the path absolute cannot
// depend on its existence.
TEST(AttachSources, AsksForTheMetadataOfThePathAsPassedAndStoresItAbsolute) {
  SourcesTempDir dir;
  SourcesCwd cwd;
  cwd.To(dir.path());
  std::vector<std::string> asked;
  const Verdict v = AttachSources(Verdict{}, {"./repo"}, [&](std::string_view p) {
    asked.emplace_back(p);
    return SourcesMeta("/x/repo", "");
  });
  EXPECT_THAT(asked, ElementsAre("./repo"));
  ASSERT_EQ(v.sources->members().size(), 1u);
  EXPECT_EQ(v.sources->members()[0].dir, dir.path() + "/repo");
}

// Covers the two modes of locate. One repository claims every non-empty path and consults its
// hashes just to decide whether a leading label is dropped; two repositories require a label as
// the first segment.
TEST(SourcesLocate, PlacesPathsInTheirRepositories) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, facts::SnapshotMeta>> repos;
    std::string path;
    std::optional<std::pair<std::string, std::string>> want;  // label, relative path
  };
  // The label is left empty here, so "repo" in the expected results is derived from the repository
  // path.
  const auto one_unlabelled = std::vector<std::pair<std::string, facts::SnapshotMeta>>{
      {"/w/repo", SourcesMeta("/w/repo", "", {SourcesHash("src/a.ts", "")})}};
  // This pair differs only in the recorded path. The input "api/x.ts" is the same for both, yet it
  // stays whole here and loses its first segment in the next set.
  const auto api_dir_recorded = std::vector<std::pair<std::string, facts::SnapshotMeta>>{
      {"/w/api", SourcesMeta("/w/api", "api", {SourcesHash("api/x.ts", "")})}};
  const auto api_bare_recorded = std::vector<std::pair<std::string, facts::SnapshotMeta>>{
      {"/w/api", SourcesMeta("/w/api", "api", {SourcesHash("x.ts", "")})}};
  // No hashes are recorded, which shows that choosing among several members rests on labels alone.
  const auto two = std::vector<std::pair<std::string, facts::SnapshotMeta>>{
      {"/w/api", SourcesMeta("/w/api", "api")}, {"/w/web", SourcesMeta("/w/web", "web")}};
  const std::vector<Case> cases = {
      {"one repository without label", one_unlabelled, "src/a.ts", {{"repo", "src/a.ts"}}},
      {"one repository, any path is its own", one_unlabelled, "x.ts", {{"repo", "x.ts"}}},
      {"a directory named like the label", api_dir_recorded, "api/x.ts", {{"api", "api/x.ts"}}},
      {"the label prefix dropped", api_bare_recorded, "api/x.ts", {{"api", "x.ts"}}},
      {"the empty path", one_unlabelled, "", std::nullopt},
      {"second of two", two, "web/src/b.ts", {{"web", "src/b.ts"}}},
      {"first of two", two, "api/src/a.ts", {{"api", "src/a.ts"}}},
      {"no member so labelled", two, "lib/c.ts", std::nullopt},
      {"a bare name among two", two, "c.ts", std::nullopt},
  };
  for (const Case& c : cases) {
    const Verdict v = SourcesAttached(c.repos);
    const auto got = v.sources->locate(c.path);
    // An empty want means the path must not be located, so the checks that dereference the result
    // are skipped.
    if (!c.want) {
      EXPECT_FALSE(got) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->member->label, c.want->first) << c.name;
    EXPECT_EQ(got->rel, c.want->second) << c.name;
  }
  // A default Sources has no members and therefore locates nothing.
  EXPECT_FALSE(Sources().locate("src/a.ts"));
}

// The repository sits in a subdirectory so that secret.ts can lie next to it, outside the member
// but within reach of "..", an absolute path or a link.
TEST(SourcesFrame, ShowsOnlyFilesInsideTheMemberThatStillMatchTheirHash) {
  SourcesTempDir root;
  const std::string repo = root.path() + "/repo";
  root.Write("repo/src/same.ts", "const a = 1;\n");
  root.Write("repo/src/edited.ts", "edited later\n");
  root.Write("repo/src/unhashed.ts", "never hashed\n");
  root.Write("secret.ts", "outside\n");
  // The link itself is inside the repository while its target is not, so a check of the path text
  // alone would let it through.
  fs::create_symlink(root.path() + "/secret.ts", repo + "/src/link.ts");
  const Verdict v = SourcesAttached({{repo, SourcesMeta(repo, "", {
                                                                     SourcesHash("src/same.ts", "const a = 1;\n"),
                                                                     SourcesHash("src/edited.ts", "as snapshotted\n"),
                                                                 })}});
  struct Case {
    std::string path;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"src/same.ts", "const a = 1;\n"},
      {"src/edited.ts", std::nullopt},
      {"src/unhashed.ts", "never hashed\n"},
      {"src/missing.ts", std::nullopt},
      {"../secret.ts", std::nullopt},
      {"src/../../secret.ts", std::nullopt},
      {root.path() + "/secret.ts", std::nullopt},
      {"src/link.ts", std::nullopt},
  };
  for (const Case& c : cases) {
    // Calls the free function, so its choice between attached sources and the working directory is
    // exercised as well.
    EXPECT_EQ(frameSource(v, c.path), c.want) << c.path;
  }
}

// A default verdict has a null sources pointer, so reading starts at the working directory, here
// "work". There are no recorded hashes in this mode; staying below that directory is the one
// condition tested.
TEST(SourcesFrame, WithoutMembersReadsBelowTheWorkingDirectoryOnly) {
  SourcesTempDir root;
  root.Write("work/src/a.ts", "here\n");
  root.Write("secret.ts", "outside\n");
  SourcesCwd cwd;
  cwd.To(root.path() + "/work");
  const Verdict v;  // sources never attached
  EXPECT_THAT(frameSource(v, "src/a.ts"), Optional(std::string("here\n")));
  EXPECT_EQ(frameSource(v, "../secret.ts"), std::nullopt);
  EXPECT_EQ(frameSource(v, root.path() + "/secret.ts"), std::nullopt);
}

// The same path gets different names depending on the working directory. From web/src, the file
// web/src/b.ts is "b.ts"; from api it would need "../web/src/b.ts", so the path within its member,
// "src/b.ts", is expected.
TEST(SourcesHostPath, NamesFilesFromTheWorkingDirectoryOrFallsBackToTheMemberPath) {
  SourcesTempDir root;
  root.Write("api/src/a.ts", "a");
  root.Write("web/src/b.ts", "b");
  const std::string api = root.path() + "/api";
  const std::string web = root.path() + "/web";
  const Verdict v = SourcesAttached({{api, SourcesMeta(api, "api")}, {web, SourcesMeta(web, "web")}});
  SourcesCwd cwd;
  struct Case {
    std::string cwd;
    std::string path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {root.path(), "web/src/b.ts", "web/src/b.ts"},
      {web, "web/src/b.ts", "src/b.ts"},
      {api, "web/src/b.ts", "src/b.ts"},  // outside the working directory
      {web + "/src", "web/src/b.ts", "b.ts"},
      {root.path(), "lib/c.ts", "lib/c.ts"},  // not located: unchanged
      {root.path(), "c.ts", "c.ts"},
  };
  for (const Case& c : cases) {
    // hostPath reads the working directory at each call, so it can be changed between cases while
    // the verdict stays the same.
    cwd.To(c.cwd);
    EXPECT_EQ(hostPath(v, c.path), c.want) << c.path << " from " << c.cwd;
  }
}

facts::Fact SourcesFact(std::string_view kind, std::string_view file, std::string_view repo = "") {
  facts::Fact f;
  f.kind = kind;
  f.name = std::string(kind) + ":" + std::string(file);
  f.file = file;
  f.repo = repo;
  return f;
}

// Expected order is added, removed, then changed facts, with Before ahead of After. Of the seven
// facts, one is an extraction, one has no file and one repeats src/a.ts, which leaves four files.
TEST(ChangedFiles, FirstSeenFilesOfAddedRemovedThenChangedFacts) {
  diff::SnapshotDiff d;
  d.FactsAdded = {SourcesFact("extraction", "src/gen.ts"), SourcesFact("module", ""),
                  SourcesFact("module", "src/a.ts", "api")};
  d.FactsRemoved = {SourcesFact("function", "src/a.ts", "web"), SourcesFact("module", "src/r.ts")};
  d.FactsChanged = {{SourcesFact("module", "src/before.ts"), SourcesFact("module", "src/after.ts")}};
  const auto got = changedFiles(d);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Path, "src/a.ts");
  EXPECT_EQ(got[0].Repo, "api");  // the later fact of another repository adds nothing
  EXPECT_EQ(got[1].Path, "src/r.ts");
  EXPECT_EQ(got[2].Path, "src/before.ts");
  EXPECT_EQ(got[3].Path, "src/after.ts");

  diff::SnapshotDiff fileless;
  fileless.FactsAdded = {SourcesFact("extraction", "src/gen.ts"), SourcesFact("module", "")};
  // Both sides of a changed fact are filtered separately: Before is dropped for its kind, After
  // for its empty file.
  fileless.FactsChanged = {{SourcesFact("extraction", "x.ts"), SourcesFact("route", "")}};
  EXPECT_THAT(changedFiles(fileless), IsEmpty());
}

// Builds a declared-intent fact directly, so the guidance test needs no YAML file on disk.
facts::Fact SourcesIntent(std::string_view intent_kind, std::string_view name,
                          const std::vector<std::pair<std::string, std::string>>& props) {
  facts::Fact f;
  f.kind = "intent";
  f.name = name;
  f.file = "tarvo-intent.yaml";
  f.SetProp("intent_kind", base::Value(intent_kind));
  f.SetProp("source", base::Value("tarvo-intent.yaml"));
  for (const auto& [key, value] : props) f.SetProp(key, base::Value(std::string_view(value)));
  return f;
}

TEST(AttachGuidance, OnlyGradedVerdictsWithADeltaCarryGuidance) {
  facts::Store store;
  store.Add({SourcesIntent("component", "component: app", {{"component", "app"}, {"match", "app/**"}}),
             SourcesIntent("rule", "rule: app-guide",
                           {{"rule", "app-guide"}, {"guide", "app"}, {"message", "Prefer services."}})});
  auto delta = std::make_shared<diff::SnapshotDiff>();
  delta->FactsAdded = {SourcesFact("module", "app/pay.rb")};

  struct Case {
    std::string_view status;
    bool with_delta;
    bool with_store;
    bool want;
  };
  const std::vector<Case> cases = {
      {kClean, true, true, true},           {kRegression, true, true, true},
      {kPartialClean, true, true, true},    {kPartialRegression, true, true, true},
      {kIncomparable, true, true, false},   {kUsageError, true, true, false},
      {kClean, false, true, false},         {kClean, true, false, false},
  };
  for (const Case& c : cases) {
    Verdict v;
    v.Status = std::string(c.status);
    // Without this the verdict keeps its null Diff, the case AttachGuidance must return unchanged.
    if (c.with_delta) v.Diff = delta;
    const Verdict got = AttachGuidance(v, c.with_store ? &store : nullptr);
    if (!c.want) {
      EXPECT_THAT(got.Guidance, IsEmpty()) << c.status;
      continue;
    }
    // Stops the test before indexing when nothing was attached.
    ASSERT_EQ(got.Guidance.size(), 1u) << c.status;
    EXPECT_EQ(got.Guidance[0].Rule, "app-guide");
    EXPECT_THAT(got.Guidance[0].MatchedFiles, ElementsAre("app/pay.rb"));
  }
}

}  // namespace
}  // namespace tarvo::check
