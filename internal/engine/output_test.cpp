/*
 * Publishes small hand-built snapshots into an engine, has it write them under temporary
 * repositories, and checks the files, captured log and metadata that result. ServeTagged must come
 * before a write that is meant to succeed, because an engine with nothing published refuses to
 * write. The .tarvo directory is then read back as names, modes, bytes or parsed metadata.
 * Rotation and pinning work on what an earlier write left on disk, so their tests depend on the
 * order and number of writes. Planted links, devices, FIFOs and directories check that a refusal
 * leaves the old files and outside targets as they were.
 */
#include "internal/engine/output.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/path.h"
#include "internal/base/sha256.h"
#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/engine/testfakes.h"
#include "internal/engine/testutil.h"
#include "internal/facts/snapshot.h"

namespace tarvo::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::NewEngine;
using testing::Slurp;
using testing::TempDir;

// Bare names of the direct children, subdirectories included but not entered. Comparing the whole
// set therefore catches leftover files as well as missing ones. A missing dir makes the iterator
// throw, which fails the test.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The permission bits alone: 0777 masks off the file type and the setuid, setgid and sticky bits.
// stat follows links, so for a link this is the mode of its target.
unsigned Mode(const std::string& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Publishes a snapshot of one fact (named after tag), one insight and one
// renderer artifact; returns the bundle.
std::shared_ptr<const SnapshotBundle> ServeTagged(Engine& e, const std::string& tag,
                                                  std::vector<facts::Artifact> artifacts = {
                                                      {"llm_context.md", "# context <&>", "markdown"}}) {
  // The tag goes into the fact, the repository path, the id and the insight title, so two tags
  // give files with different bytes and a test can tell which publication a file came from.
  auto store = std::make_shared<facts::Store>();
  store->Add(testing::MakeFact("module", "mod-" + tag, "src/" + tag + ".py", 1));
  store->Freeze();
  auto snap = std::make_shared<facts::Snapshot>();
  snap->meta.repo_path = "/served/" + tag;
  // Not a real digest: tag "a" gives "sha256:a", which the tests compare literally with the ids in
  // the receipt and metadata.
  snap->meta.snapshot_id = "sha256:" + tag;
  snap->meta.fact_count = 1;
  snap->facts = store->FactsRef();
  facts::Insight in;
  in.title = "Insight " + tag;
  in.confidence = 0.5;
  in.evidence = std::vector<facts::Evidence>{};
  snap->insights = std::vector<facts::Insight>{in};
  snap->artifacts = std::move(artifacts);
  auto b = std::make_shared<SnapshotBundle>();
  b->store = store;
  b->snapshot = snap;
  // Makes the bundle the served one directly, with no run over a repository. A later call replaces
  // it, which is how the rotation test moves from one snapshot to the next.
  e.PublishForTest(b);
  return b;
}

// A parse failure is recorded without stopping the test, and default metadata is returned in place
// of dereferencing an error. The caller's own comparisons then run against empty fields.
facts::SnapshotMeta MetaFile(const std::string& out) {
  auto meta = facts::ParseSnapshotMeta(Slurp(out + "/snapshot.meta.json"));
  EXPECT_TRUE(meta.ok()) << meta.error().message();
  return meta.ok() ? *meta : facts::SnapshotMeta{};
}

// The refusal must come before the output directory is created, so a failed call leaves no empty
// .tarvo behind.
TEST(WriteArtifacts, BeforeAnyRunFailsAndCreatesNothing) {
  TempDir repo;
  auto e = NewEngine();
  auto st = e->WriteArtifacts(repo.path());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "no snapshot generated");
  EXPECT_FALSE(fs::exists(repo.path() + "/.tarvo"));
}

TEST(WriteArtifacts, WritesTheSnapshotFilesWithTheirModes) {
  TempDir repo;
  auto e = NewEngine();
  ServeTagged(*e, "a");
  ASSERT_TRUE(e->WriteArtifacts(repo.path()).ok());
  const std::string out = repo.path() + "/.tarvo";
  EXPECT_EQ(Entries(out), (std::set<std::string>{"facts.jsonl", "insights.json", "snapshot.meta.json",
                                                 "receipt.json", "run.json", "llm_context.md"}));
  // The process umask can be read only by setting it, so it is set to 0 and put back at once. It
  // decides the expected directory mode: 022 gives 0755 & ~022 = 0755, while 077 would give 0700.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(Mode(out), 0755u & ~mask);
  // Unlike the directory, the files are expected to be exactly 0644 whatever the umask is, so a
  // mode left to the umask would fail here under 077.
  EXPECT_EQ(Mode(out + "/run.json"), 0644u);
  EXPECT_EQ(Mode(out + "/insights.json"), 0644u);
  // The characters <, & and > are ones an escaping JSON or HTML writer would change; a renderer
  // artifact must reach the disk byte for byte.
  EXPECT_EQ(Slurp(out + "/llm_context.md"), "# context <&>");
  // The files hold what the served snapshot gives in memory.
  for (const char* name : {"facts.jsonl", "insights.json"}) {
    EXPECT_EQ(Slurp(out + "/" + name), *e->GetArtifact(name)) << name;
  }
  // Indented by two blanks, no trailing newline.
  const std::string meta = Slurp(out + "/snapshot.meta.json");
  // The 18 characters are the brace, the newline, two blanks, the 11 of the quoted key, the colon,
  // a blank and the opening quote of the value.
  EXPECT_EQ(meta.substr(0, 18), "{\n  \"repo_path\": \"");
  EXPECT_NE(meta.back(), '\n');
}

// The metadata and the receipt carry the hash map themselves, so neither can list its own hash.
// run.json is left out as well, so the time of a write does not enter the hashes.
TEST(WriteArtifacts, OutputHashesCoverFactsInsightsAndRendererArtifactsOnly) {
  TempDir repo;
  auto e = NewEngine();
  ServeTagged(*e, "a");
  ASSERT_TRUE(e->WriteArtifacts(repo.path()).ok());
  const std::string out = repo.path() + "/.tarvo";
  const facts::SnapshotMeta meta = MetaFile(out);
  // Recomputed from the bytes on disk, so the check covers what was really written. Comparing
  // whole maps also fails on an extra entry.
  const std::map<std::string, std::string> want = {
      {"facts.jsonl", "sha256:" + base::sha256_hex(Slurp(out + "/facts.jsonl"))},
      {"insights.json", "sha256:" + base::sha256_hex(Slurp(out + "/insights.json"))},
      {"llm_context.md", "sha256:" + base::sha256_hex("# context <&>")},
  };
  EXPECT_EQ(meta.output_hashes, want);
  auto receipt = facts::ParseReceipt(Slurp(out + "/receipt.json"));
  ASSERT_TRUE(receipt.ok());
  EXPECT_EQ(receipt->output_hashes, want);
  EXPECT_EQ(receipt->snapshot_id, "sha256:a");
  // The served snapshot carries them too once the files are written.
  auto served = facts::ParseSnapshotMeta(*e->GetArtifact("snapshot.meta.json"));
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(served->output_hashes, want);
}

// Three writes are needed: the first has nothing to rotate, the second moves the first into
// previous/, and the third must replace that copy with the second instead of keeping the oldest.
TEST(WriteArtifacts, RotationKeepsTheWriteBeforeTheLatest) {
  TempDir repo;
  auto e = NewEngine();
  const std::string out = repo.path() + "/.tarvo";
  const std::string prev = out + "/previous";

  ServeTagged(*e, "first");
  ASSERT_TRUE(e->WriteArtifacts(repo.path()).ok());
  EXPECT_FALSE(fs::exists(prev));
  const std::string first_facts = Slurp(out + "/facts.jsonl");
  const std::string first_run = Slurp(out + "/run.json");

  ServeTagged(*e, "second");
  ASSERT_TRUE(e->WriteArtifacts(repo.path()).ok());
  // llm_context.md is in the output directory but not here, since rotation copies kArtifactSet and
  // renderer artifacts are not part of it.
  EXPECT_EQ(Entries(prev), (std::set<std::string>{"facts.jsonl", "insights.json", "snapshot.meta.json",
                                                  "receipt.json", "run.json"}));
  EXPECT_EQ(Slurp(prev + "/facts.jsonl"), first_facts);
  EXPECT_EQ(Slurp(prev + "/run.json"), first_run);
  // Tighter than the output directory: the copies are open to the owner alone, although the files
  // beside them are readable by others.
  EXPECT_EQ(Mode(prev), 0700u);
  const std::string second_facts = Slurp(out + "/facts.jsonl");
  // Guards the next check: if both tags gave the same bytes, comparing previous/ with the second
  // write could not tell it from the first.
  ASSERT_NE(second_facts, first_facts);

  ServeTagged(*e, "third");
  ASSERT_TRUE(e->WriteArtifacts(repo.path()).ok());
  EXPECT_EQ(Slurp(prev + "/facts.jsonl"), second_facts);
  EXPECT_THAT(Slurp(prev + "/insights.json"), HasSubstr("Insight second"));
  // No staging or set-aside directory is left behind.
  for (const auto& name : Entries(out)) EXPECT_THAT(name, Not(HasSubstr(".tmp-")));
}

// run.json is the optional member of the set: its absence must neither stop the other four from
// being rotated nor be logged as a failed rotation.
TEST(WriteArtifacts, OutputWithoutRunJsonRotatesWithoutIt) {
  TempDir repo;
  auto e = NewEngine();
  const std::string out = repo.path() + "/.tarvo";
  ServeTagged(*e, "a");
  ASSERT_TRUE(e->WriteArtifacts(repo.path()).ok());
  fs::remove(out + "/run.json");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(e->WriteArtifacts(repo.path()).ok());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, Not(HasSubstr("could not rotate")));
  EXPECT_EQ(Entries(out + "/previous"),
            (std::set<std::string>{"facts.jsonl", "insights.json", "snapshot.meta.json", "receipt.json"}));
}

TEST(WriteArtifacts, SecondRepositoryOfOnePublicationGetsACopyOfTheFacts) {
  TempDir a, b;
  auto e = NewEngine();
  ServeTagged(*e, "union");
  ::testing::internal::CaptureStderr();
  // The same repository twice serialises afresh both times.
  ASSERT_TRUE(e->WriteArtifacts(a.path()).ok());
  // Writing to the same repository again does not count as a second repository, so this line must
  // log a plain write and not a copy.
  ASSERT_TRUE(e->WriteArtifacts(a.path()).ok());
  ASSERT_TRUE(e->WriteArtifacts(b.path()).ok());
  const std::string log = ::testing::internal::GetCapturedStderr();

  const std::string fa = a.path() + "/.tarvo/facts.jsonl";
  const std::string fb = b.path() + "/.tarvo/facts.jsonl";
  EXPECT_EQ(Slurp(fa), Slurp(fb));
  EXPECT_EQ(MetaFile(a.path() + "/.tarvo").output_hashes.at("facts.jsonl"),
            MetaFile(b.path() + "/.tarvo").output_hashes.at("facts.jsonl"));
  // The newline right after the path matters: the log line of a copy goes on with "(copied from
  // ...", so this text matches fresh writes alone.
  const std::string fresh_a = "[engine] wrote " + fa + "\n";
  int fresh = 0;
  // Counts the matches by searching again one character past the last one. Two are expected, one
  // for each write to a.
  for (size_t at = log.find(fresh_a); at != std::string::npos; at = log.find(fresh_a, at + 1)) ++fresh;
  EXPECT_EQ(fresh, 2) << log;
  EXPECT_THAT(log, ::testing::HasSubstr("[engine] wrote " + fb + " (copied from this run's first write)\n"));
}

// The members of a union are written at once: each directory gets the same
// files, the store is serialised once, a directory that fails leaves the
// others written, and its history revision is not stored.
TEST(WriteArtifacts, EveryDirectoryOfAUnionAtOnceEachWithItsRevision) {
  TempDir a, b, c;
  auto e = NewEngine();
  ServeTagged(*e, "union");
  // c cannot take its insights.json.
  fs::create_directories(c.path() + "/.tarvo/insights.json/held");
  // The directories are written at once, so the recorder may be called from several threads; the
  // lock guards the shared map.
  std::mutex mu;
  std::map<std::string, std::pair<std::string, bool>> records;  // repo -> facts path, proceed
  e->SetSnapshotRecorder([&](const SnapshotRecord& r) {
    // proceed reports whether the record's directory was written successfully. It is asked before
    // the lock is taken, so one callback does not hold up the others while it waits for an answer.
    // A record without the function counts as false.
    const bool proceed = r.proceed && r.proceed();
    std::lock_guard lock(mu);
    records[r.repo_path] = {r.facts_path, proceed};
  });

  ::testing::internal::CaptureStderr();
  // The results come back in the order of the paths given, so index 2 is c, the directory that
  // cannot be completed.
  const std::vector<base::Status> written = e->WriteArtifactsOf({a.path(), b.path(), c.path()});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_TRUE(written[0].ok());
  EXPECT_TRUE(written[1].ok());
  ASSERT_FALSE(written[2].ok());
  // A file cannot be renamed over the directory planted under this name, so c fails at this step
  // and the message names the file it was writing.
  EXPECT_THAT(written[2].error().message(), HasSubstr("writing insights.json"));

  const std::string facts = Slurp(a.path() + "/.tarvo/facts.jsonl");
  EXPECT_EQ(facts, *e->GetArtifact("facts.jsonl"));
  // c is included on purpose: facts.jsonl is written before insights.json, so its copy is complete
  // even though the directory as a whole fails.
  for (const TempDir* d : {&b, &c}) EXPECT_EQ(Slurp(d->path() + "/.tarvo/facts.jsonl"), facts) << d->path();
  for (const char* name : {"insights.json", "snapshot.meta.json", "receipt.json", "llm_context.md"}) {
    // No per-member metadata was published, so the metadata and receipt of a and b must match too.
    // run.json is left out of the comparison because it holds the time of writing.
    EXPECT_EQ(Slurp(a.path() + "/.tarvo/" + name), Slurp(b.path() + "/.tarvo/" + name)) << name;
  }
  // The failure at insights.json stops c there: metadata describing files that were not all
  // written must not appear.
  EXPECT_FALSE(fs::exists(c.path() + "/.tarvo/snapshot.meta.json"));
  // The first path in the list is the one that serialises the store; the other two take their
  // facts from it.
  EXPECT_THAT(log, HasSubstr("[engine] wrote " + a.path() + "/.tarvo/facts.jsonl\n"));
  for (const TempDir* d : {&b, &c}) {
    EXPECT_THAT(log, HasSubstr("[engine] wrote " + d->path() + "/.tarvo/facts.jsonl (copied from this run's first write)\n"));
  }

  using Record = std::pair<std::string, bool>;
  // c is still recorded with its facts path, but with proceed false, which tells a recorder not to
  // store that revision.
  EXPECT_EQ(records, (std::map<std::string, Record>{{a.path(), {a.path() + "/.tarvo/facts.jsonl", true}},
                                                    {b.path(), {b.path() + "/.tarvo/facts.jsonl", true}},
                                                    {c.path(), {c.path() + "/.tarvo/facts.jsonl", false}}}));
  // No temporary file is left in any directory.
  for (const TempDir* d : {&a, &b, &c}) {
    for (const auto& name : Entries(d->path() + "/.tarvo")) EXPECT_THAT(name, Not(HasSubstr(".tmp-"))) << d->path();
  }
}

TEST(WriteArtifacts, ArtifactNamesThatAreNotPlainFileNamesAreRefused) {
  for (const std::string name : {"../escape.md", "sub/x.md", "/abs.md", "a\\b.md", "", ".", ".."}) {
    TempDir parent;
    // The repository sits one level below the temporary directory, so the parent can be listed to
    // show that nothing was created beside it.
    const std::string repo = parent.Mkdir("repo");
    auto e = NewEngine();
    ServeTagged(*e, "a", {{name, "payload", "markdown"}});
    auto st = e->WriteArtifacts(repo);
    ASSERT_FALSE(st.ok()) << name;
    EXPECT_EQ(st.error().message(), "writing " + name + ": artifact name is not a plain file name");
    EXPECT_EQ(Entries(parent.path()), std::set<std::string>{"repo"}) << name;
    // The names are checked before the first snapshot file is written, so a bad one does not leave
    // a half-written output.
    EXPECT_FALSE(fs::exists(repo + "/.tarvo/facts.jsonl")) << name;
  }
}

TEST(WriteArtifacts, RecorderGetsTheWrittenMetaAndServedMetaStaysTheUnions) {
  TempDir repo;
  auto e = NewEngine();
  auto served = ServeTagged(*e, "union");
  // A union member: its own metadata under its absolute path.
  facts::SnapshotMeta member;
  // The member has neither a snapshot id nor hashes of its own; the checks below show that the
  // write fills in both while keeping the member's label.
  member.repo_path = repo.path();
  member.repo_label = "member";
  auto with_members = std::make_shared<SnapshotBundle>(*served);
  with_members->members =
      std::make_shared<const std::map<std::string, facts::SnapshotMeta>>(
          std::map<std::string, facts::SnapshotMeta>{{repo.path(), member}});
  // Copying the bundle shares the same store and snapshot and adds the member map, so this second
  // publication differs from the first only in its members.
  e->PublishForTest(with_members);

  std::vector<SnapshotRecord> records;
  e->SetSnapshotRecorder([&](const SnapshotRecord& r) { records.push_back(r); });
  ASSERT_TRUE(e->WriteArtifacts(repo.path()).ok());

  const std::string out = repo.path() + "/.tarvo";
  ASSERT_EQ(records.size(), 1u);
  const SnapshotRecord& r = records[0];
  EXPECT_EQ(r.repo_path, repo.path());
  EXPECT_EQ(r.facts_path, out + "/facts.jsonl");
  EXPECT_EQ(r.previous_dir, out + "/previous");
  // Compares pointers: the recorder is given the very snapshot object that was published.
  EXPECT_EQ(r.snapshot, served->snapshot);
  EXPECT_EQ(r.meta.repo_label, "member");
  EXPECT_EQ(r.meta.snapshot_id, "sha256:union");
  // Three entries: facts.jsonl, insights.json and the renderer artifact llm_context.md.
  EXPECT_EQ(r.meta.output_hashes.size(), 3u);
  EXPECT_TRUE(r.repos().empty());  // one repository
  EXPECT_EQ(MetaFile(out).repo_label, "member");
  // The served metadata gains the hashes but keeps the union's provenance.
  const auto now = e->Snapshot();
  EXPECT_EQ(now->meta.repo_path, "/served/union");
  EXPECT_EQ(now->meta.output_hashes.size(), 3u);
  // Adding the hashes to the served metadata must not drop the member map from the current bundle,
  // or later writes would lose the members' own metadata.
  EXPECT_TRUE(e->Current()->members);
}

// A repository may carry its own .tarvo: the output directory must be a
// real directory of it, or nothing is written, pinned or read there.
TEST(HostileOutputDir, ALinkOrFileInItsPlaceIsRefusedAndNothingLeavesTheRepository) {
  // make puts something in the place of .tarvo, and says is the part of the message that differs
  // between cases. A link is refused even when its target lies inside the repository.
  struct Case {
    const char* what;
    std::function<void(TempDir&)> make;
    const char* says;
  } cases[] = {
      {"a link to a directory outside", [](TempDir& t) { t.Link(t.Mkdir("victim"), "repo/.tarvo"); },
       "is a symbolic link, not a directory"},
      {"a link to a directory inside", [](TempDir& t) { t.Link("sub", "repo/.tarvo"); t.Mkdir("repo/sub"); },
       "is a symbolic link, not a directory"},
      {"a file", [](TempDir& t) { t.Write("repo/.tarvo", "x"); }, "is not a directory"},
  };
  for (const auto& c : cases) {
    TempDir t;
    t.Mkdir("repo");
    c.make(t);
    const std::string repo = t.path() + "/repo";
    auto e = NewEngine();
    ServeTagged(*e, "a");
    const std::string out = repo + "/.tarvo";
    // The braced list makes all three calls, in order, before the first check. Writing, pinning
    // and the bare check must refuse with the same message.
    for (const base::Status& st : {e->WriteArtifacts(repo), e->SetBaseline(repo), e->CheckOutputDir(repo)}) {
      ASSERT_FALSE(st.ok()) << c.what;
      EXPECT_EQ(st.error().message(), "output directory \"" + out + "\": \"" + out + "\" " + c.says +
                                          "; tarvo writes only into a real directory of the repository")
          << c.what;
    }
    base::Context ctx = base::Context::background();
    // A full run must refuse as well. Only the differing part of the message is looked for, since
    // a run may add words of its own.
    auto run = e->GenerateSnapshot(ctx, repo, false);
    ASSERT_FALSE(run.ok()) << c.what;
    EXPECT_THAT(run.error().message(), HasSubstr(c.says)) << c.what;
    // victim exists in the first case and sub in the second, hence the guards. An empty directory
    // shows that no write went through the link.
    if (fs::exists(t.path() + "/victim")) EXPECT_TRUE(Entries(t.path() + "/victim").empty()) << c.what;
    if (fs::exists(repo + "/sub")) EXPECT_TRUE(Entries(repo + "/sub").empty()) << c.what;
  }
}

// Links and devices among the artifacts are never followed: rotation
// refuses to copy them (so nothing outside reaches previous/ and no device
// is copied until the disk is full), the write replaces them with its own
// files, and the links' targets stay as they were.
TEST(HostileOutputDir, LinkedArtifactsAreReplacedNeverCopiedOrFollowed) {
  for (const char* linked : {"facts.jsonl", "insights.json", "receipt.json", "run.json"}) {
    for (const bool to_device : {true, false}) {
      TempDir t;
      const std::string secret = t.Write("secret", "outside bytes");
      const std::string repo = t.Mkdir("repo");
      const std::string out = repo + "/.tarvo";
      t.Write("repo/.tarvo/facts.jsonl", "{}\n");
      // For facts.jsonl this clears the file just written to make room for the link. For the other
      // names nothing is there and remove does nothing, but facts.jsonl stays, so there is an
      // output to rotate.
      fs::remove(out + "/" + linked);
      fs::create_symlink(to_device ? "/dev/zero" : secret, out + "/" + linked);
      auto e = NewEngine();
      ServeTagged(*e, "a");
      ::testing::internal::CaptureStderr();
      // A failed rotation is logged and does not fail the write: the new snapshot matters more
      // than the copy of the old one.
      ASSERT_TRUE(e->WriteArtifacts(repo).ok()) << linked;
      const std::string log = ::testing::internal::GetCapturedStderr();
      const std::string what = std::string(linked) + (to_device ? " -> /dev/zero" : " -> secret");
      // Rotation is all or nothing: with run.json linked, the files before it in copy order are
      // fine, yet no partial previous/ may appear.
      EXPECT_FALSE(fs::exists(out + "/previous")) << what;
      EXPECT_THAT(log, HasSubstr("could not rotate previous snapshot: open " + out + "/" + linked +
                                 ": not a regular file")) << what;
      EXPECT_FALSE(fs::is_symlink(out + "/" + linked)) << what;
      EXPECT_TRUE(fs::is_regular_file(out + "/" + linked)) << what;
      EXPECT_EQ(Slurp(secret), "outside bytes") << what;
    }
  }
  {
    // A FIFO in facts.jsonl's place is neither waited on nor rotated, and
    // the log says why previous/ was not written.
    TempDir t;
    const std::string repo = t.Mkdir("repo");
    const std::string out = t.Mkdir("repo/.tarvo");
    // Opening a FIFO to read normally blocks until a writer comes, and none ever does here, so a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo((out + "/facts.jsonl").c_str(), 0600), 0);
    auto e = NewEngine();
    ServeTagged(*e, "a");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(e->WriteArtifacts(repo).ok());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("could not rotate previous snapshot: open " + out + "/facts.jsonl: not a regular file"));
    EXPECT_FALSE(fs::exists(out + "/previous"));
    EXPECT_TRUE(fs::is_regular_file(out + "/facts.jsonl"));
  }
  // A previous/ or baseline/ the repository carries as a link is replaced,
  // its target left alone.
  TempDir t;
  const std::string elsewhere = t.Mkdir("elsewhere");
  t.Write("elsewhere/keep", "k");
  const std::string repo = t.Mkdir("repo");
  t.Link(elsewhere, "repo/.tarvo/previous");
  t.Link(elsewhere, "repo/.tarvo/baseline");
  auto e = NewEngine();
  ServeTagged(*e, "a");
  ASSERT_TRUE(e->WriteArtifacts(repo).ok());
  // The first write finds no facts.jsonl to rotate, so it takes this second one to replace the
  // previous link; SetBaseline then replaces the baseline link.
  ASSERT_TRUE(e->WriteArtifacts(repo).ok());
  ASSERT_TRUE(e->SetBaseline(repo).ok());
  EXPECT_FALSE(fs::is_symlink(repo + "/.tarvo/previous"));
  EXPECT_FALSE(fs::is_symlink(repo + "/.tarvo/baseline"));
  EXPECT_EQ(Entries(elsewhere), (std::set<std::string>{"keep"}));
}

TEST(SessionMark, RunJsonWithoutSessionClientHoldsOnlyTheTime) {
  TempDir repo;
  auto e = NewEngine();
  ServeTagged(*e, "a");
  ASSERT_TRUE(e->WriteArtifacts(repo.path()).ok());
  const std::string out = repo.path() + "/.tarvo";
  // The pattern must match the whole file, so it also rules out an agent_pid key, indentation and
  // a trailing newline. A pid of 0 is left out, not written as 0.
  EXPECT_THAT(Slurp(out + "/run.json"),
              ::testing::MatchesRegex(R"(\{"at":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"\})"));

  e->SetSessionClient(4242);
  // Writes the mark alone over the existing run.json, so the new pid shows without another
  // WriteArtifacts.
  ASSERT_TRUE(e->WriteSessionMark(out, "run.json").ok());
  auto mark = ReadSessionMark(out, "run.json");
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->agent_pid, 4242);
  EXPECT_THAT(Slurp(out + "/run.json"), ::testing::StartsWith("{\"agent_pid\":4242,\"at\":\""));
}

// A missing file, a key of the wrong type and a document that is not an object all give the same
// nullopt. In old.json the unknown key is skipped and the absent pid keeps its default of 0.
TEST(SessionMark, UnreadableOrUndecodableMarkIsAbsent) {
  TempDir dir;
  dir.Write("bad.json", "{\"agent_pid\":\"x\"}");
  dir.Write("list.json", "[]");
  dir.Write("old.json", "{\"at\":\"2025-03-04T05:06:07Z\",\"extra\":1}");
  EXPECT_FALSE(ReadSessionMark(dir.path(), "missing.json"));
  EXPECT_FALSE(ReadSessionMark(dir.path(), "bad.json"));
  EXPECT_FALSE(ReadSessionMark(dir.path(), "list.json"));
  auto ok = ReadSessionMark(dir.path(), "old.json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->at, "2025-03-04T05:06:07Z");
  EXPECT_EQ(ok->agent_pid, 0);
}

TEST(ResolveBaselineDir, ChoiceNamesPinnedPreviousOrAPath) {
  struct Case {
    std::string choice, want;
  } cases[] = {
      {"", "/r/.tarvo/baseline"},
      {"pinned", "/r/.tarvo/baseline"},
      {"  PiNnEd\t", "/r/.tarvo/baseline"},
      {"PREVIOUS", "/r/.tarvo/previous"},
      {" previous ", "/r/.tarvo/previous"},
      {"  /Some/Dir ", "  /Some/Dir "},
      {"rel/Base", "rel/Base"},
  };
  // Blanks and case are dropped only to recognise the two words: "  PiNnEd" with a tab after it
  // becomes pinned, while "  /Some/Dir " matches neither and comes back with its blanks and
  // capitals.
  for (const auto& c : cases) EXPECT_EQ(ResolveBaselineDir("/r/.tarvo", c.choice), c.want) << c.choice;
}

// Pinning looks for facts.jsonl on disk before it touches baseline/, so a failed call keeps the
// earlier pin.
TEST(SetBaseline, WithoutFactsFailsAndLeavesTheBaselineAlone) {
  TempDir repo;
  auto e = NewEngine();
  repo.Write(".tarvo/baseline/keep.txt", "old");
  auto st = e->SetBaseline(repo.path());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(),
            "no snapshot to pin as baseline (run generate_snapshot first): stat " + repo.path() +
                "/.tarvo/facts.jsonl: no such file or directory");
  EXPECT_EQ(Slurp(repo.path() + "/.tarvo/baseline/keep.txt"), "old");
}

TEST(SetBaseline, FailedCopyKeepsTheOldBaselineAndNoStagingDir) {
  TempDir repo;
  auto e = NewEngine();
  // A directory passes the test for existence, so the failure comes later, during the copy. That
  // is the point where a baseline cleared too early would already be lost.
  repo.Mkdir(".tarvo/facts.jsonl");  // found, but cannot be copied
  repo.Write(".tarvo/baseline/keep.txt", "old");
  auto st = e->SetBaseline(repo.path());
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().message(), HasSubstr("not a regular file"));
  EXPECT_EQ(Slurp(repo.path() + "/.tarvo/baseline/keep.txt"), "old");
  EXPECT_EQ(Entries(repo.path() + "/.tarvo"), (std::set<std::string>{"baseline", "facts.jsonl"}));
}

TEST(SetBaseline, PinsTheArtifactSetAndReplacesAnEarlierPin) {
  TempDir repo;
  auto e = NewEngine();
  e->SetSessionClient(77);
  ServeTagged(*e, "a");
  ASSERT_TRUE(e->WriteArtifacts(repo.path()).ok());
  const std::string out = repo.path() + "/.tarvo";
  const std::string baseline = out + "/baseline";
  // Planted in the old baseline to show that a pin replaces the directory as a whole; merging into
  // it would leave stale.txt in the listing below.
  repo.Write(".tarvo/baseline/stale.txt", "old pin");

  ASSERT_TRUE(e->SetBaseline(repo.path()).ok());
  // The copied run.json says who wrote the snapshot, and pin.json, added by the pin itself, says
  // who pinned it.
  EXPECT_EQ(Entries(baseline), (std::set<std::string>{"facts.jsonl", "insights.json", "snapshot.meta.json",
                                                      "receipt.json", "run.json", "pin.json"}));
  EXPECT_EQ(Slurp(baseline + "/facts.jsonl"), Slurp(out + "/facts.jsonl"));
  EXPECT_EQ(Mode(baseline), 0700u);
  EXPECT_EQ(Mode(baseline + "/pin.json"), 0644u);
  auto pin = ReadSessionMark(baseline, "pin.json");
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->agent_pid, 77);
  for (const auto& name : Entries(out)) EXPECT_THAT(name, Not(HasSubstr(".tmp-")));
}

TEST(GetArtifact, NamesTheMissingSnapshotOrArtifact) {
  auto e = NewEngine();
  auto none = e->GetArtifact("facts.jsonl");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no snapshot generated");

  ServeTagged(*e, "a");
  // run.json is not served from memory, although a snapshot is published: it describes a write to
  // a directory, and none has happened here.
  auto run = e->GetArtifact("run.json");
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().message(), "artifact \"run.json\" not found");
  EXPECT_EQ(*e->GetArtifact("llm_context.md"), "# context <&>");
  // The receipt is available before any write, built from the published snapshot.
  auto receipt = facts::ParseReceipt(*e->GetArtifact("receipt.json"));
  ASSERT_TRUE(receipt.ok());
  EXPECT_EQ(receipt->snapshot_id, "sha256:a");
}

}  // namespace
}  // namespace tarvo::engine
