#include "internal/history/share.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/format.h"
#include "internal/base/scoped_env.h"
#include "internal/history/writer_test_support.h"
#include "pkg/history/gzip.h"
#include "pkg/history/read.h"
#include "pkg/history/root.h"

namespace tarvo::history {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using writertest::contentsFor;
using writertest::entryFor;
using writertest::factLine;
using writertest::gitAt;
using writertest::idsOf;
using writertest::modeOf;
using writertest::readText;
using writertest::ScratchDir;
using writertest::snapshotID;

void writeText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

size_t countFiles(const std::string& dir) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    (void)e;
    n++;
  }
  return n;
}

std::chrono::system_clock::time_point at(std::string_view text) { return *base::parse_rfc3339(text); }

SharedGCOptions gcOptions(int64_t keep_last, std::optional<std::chrono::system_clock::time_point> since = std::nullopt,
                          bool apply = false) {
  SharedGCOptions o;
  o.KeepLast = keep_last;
  o.KeepSince = since;
  o.Apply = apply;
  return o;
}

// Two machines are two home directories; each test starts as machine "a".
class ShareTest : public ::testing::Test {
 protected:
  void SetUp() override { useHome("a"); }

  void useHome(const std::string& name) {
    const std::string path = tmp_ / ("home-" + name);
    std::filesystem::create_directories(path);
    home_.reset();
    home_.emplace("HOME", path.c_str());
  }

  std::string root(const std::string& name) const { return tmp_ / ("hist-" + name); }

  // Revision n of the local history: facts m1..mn, committed at c<n>.
  Entry record(const std::string& local, uint32_t n, std::optional<facts::GitInfo> git = std::nullopt,
               bool with_contents = true) {
    std::vector<std::string> lines;
    for (uint32_t i = 1; i <= n; i++) lines.push_back(factLine(fmt::format("m{}", i)));
    Entry e = entryFor(n, git ? git : gitAt(fmt::format("c{}", n)));
    auto r = Append(local, e, {.RevisionKeep = -1}, with_contents ? std::optional(contentsFor(e, lines)) : std::nullopt,
                    0);
    EXPECT_TRUE(r.ok() && *r) << (r ? "declined" : r.error().message());
    return e;
  }

  PushReport push(const std::string& local, bool all = false) {
    auto r = Push(local, store_, "", all);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r ? *r : PushReport{};
  }

  PullReport pull(const std::string& local, const PullOptions& opts = {}) {
    auto r = Pull(local, store_, "", opts);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r ? *r : PullReport{};
  }

  Share open() {
    auto s = OpenShare(store_);
    EXPECT_TRUE(s.ok()) << s.error().message();
    return s ? *s : Share{};
  }

  std::string chainOf(const std::string& source) const { return ShareChainPath(store_, source); }

  // Links a hand-made record onto a chain, as a teammate's writer would.
  void appendRecord(const std::string& source, ShareRecord r) {
    Share s = open();
    r.Prev = s.Heads.contains(source) ? s.Heads.at(source) : "";
    auto line = EncodeRecord(r);
    ASSERT_TRUE(line.ok()) << line.error().message();
    ASSERT_TRUE(appendChain(chainOf(source), *line + "\n").ok());
  }

  ShareVerifyReport verify() {
    auto v = VerifyShare(store_);
    EXPECT_TRUE(v.ok()) << v.error().message();
    return v ? *v : ShareVerifyReport{};
  }

  void expectOnlySound() {
    const ShareVerifyReport v = verify();
    for (const ShareProblem& p : v.Problems) ADD_FAILURE() << p.Kind << ": " << p.Detail;
    EXPECT_EQ(v.Verified + v.Pruned, v.Revisions);
  }

  ScratchDir tmp_{"share"};
  std::string store_ = tmp_ / "team/store";
  std::optional<base::ScopedEnv> home_;
};

TEST_F(ShareTest, SourceIDIsMadeOnceAndSanitised) {
  auto first = SourceID();
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_THAT(*first, ::testing::MatchesRegex("[A-Za-z0-9._-]+-[0-9a-f]{8}"));
  const std::string file = tmp_ / "home-a/.tarvo/source";
  EXPECT_EQ(readText(file), *first + "\n");
  EXPECT_EQ(modeOf(file), 0644);
  auto again = SourceID();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first);

  writeText(file, "  \n");
  EXPECT_EQ(*SourceID(), "machine");
  writeText(file, " my box/ü\n");
  EXPECT_EQ(*SourceID(), "my_box__");

  const struct {
    std::string_view raw, want;
  } cases[] = {{"laptop-1.x_y", "laptop-1.x_y"}, {"a b", "a_b"}, {"ü", "_"}, {"日本", "__"},
               {"", "machine"},              {".", "machine"}, {"..", "machine"}, {"../x", ".._x"}};
  for (const auto& c : cases) EXPECT_EQ(sanitizeSource(c.raw), c.want) << c.raw;
}

TEST_F(ShareTest, FirstPushCreatesATeamReadableStoreAndASecondChangesNothing) {
  const std::string local = root("a");
  facts::GitInfo secret = gitAt("c1");
  secret.remote = "https://alice:hunter2@github.com/acme/shop.git";
  record(local, 1, secret);
  record(local, 2);
  record(local, 3, gitAt("c3", true));  // a dirty working tree

  const mode_t old_mask = ::umask(077);  // modes must not depend on it
  const PushReport first = push(local);
  ::umask(old_mask);
  EXPECT_EQ(first.Pushed, 2);
  EXPECT_EQ(first.NewPayloads, 2);
  EXPECT_EQ(first.SkippedWorking, 1);
  EXPECT_EQ(first.AlreadyThere, 0);
  EXPECT_EQ(first.Dir, store_);

  EXPECT_EQ(readText(store_ + "/format"), "shared-history/1\n");
  EXPECT_EQ(modeOf(store_ + "/format"), 0644);
  for (const char* d : {"", "/entries", "/chains"}) EXPECT_EQ(modeOf(store_ + d), 0755) << d;
  EXPECT_EQ(modeOf(ShareEntryPath(store_, snapshotID(1))), 0644);
  EXPECT_EQ(modeOf(chainOf(first.Source)), 0644);
  const std::string anchor = anchorPath(local, store_, first.Source);
  EXPECT_EQ(modeOf(anchor), 0644);
  EXPECT_THAT(writertest::namesWithPrefix(store_, "format.tmp-"), IsEmpty());
  EXPECT_THAT(writertest::namesWithPrefix(store_ + "/entries", ".tmp-"), IsEmpty());

  Share s = open();
  EXPECT_EQ(readText(anchor), s.Heads.at(first.Source) + "\n");
  const std::string chain = readText(chainOf(first.Source));
  EXPECT_THAT(chain, Not(HasSubstr("hunter2")));
  EXPECT_THAT(chain, HasSubstr("https://github.com/acme/shop.git"));
  expectOnlySound();
  EXPECT_EQ(verify().Verified, 2);

  const PushReport second = push(local);
  EXPECT_EQ(second.Pushed, 0);
  EXPECT_EQ(second.NewPayloads, 0);
  EXPECT_EQ(second.AlreadyThere, 2);
  EXPECT_EQ(readText(chainOf(first.Source)), chain);
  EXPECT_EQ(readText(anchor), s.Heads.at(first.Source) + "\n");

  // Asked for, the working revision goes too.
  const PushReport all = push(local, true);
  EXPECT_EQ(all.Pushed, 1);
  EXPECT_EQ(all.AlreadyThere, 2);
  expectOnlySound();
}

TEST_F(ShareTest, PushReportsRevisionsItCannotStore) {
  const std::string local = root("a");
  record(local, 1, std::nullopt, /*with_contents=*/false);
  Entry odd = entryFor(2, gitAt("c2"));
  odd.ID = "sha256:../../escape";
  ASSERT_TRUE(Append(local, odd, {}, contentsFor(odd, {factLine("m")}), 0).ok());
  record(local, 3);

  for (int run = 0; run < 2; run++) {
    const PushReport r = push(local);
    EXPECT_THAT(r.HeaderOnly, ElementsAre(ShortID(snapshotID(1))));
    ASSERT_EQ(r.Failed.size(), 1u);
    EXPECT_THAT(r.Failed[0], HasSubstr("revision id \"sha256:../../escape\" is not of the form the store writes"));
    EXPECT_EQ(r.Pushed + r.AlreadyThere, 1);
  }
  EXPECT_EQ(open().Revisions().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "team/escape.json.gz"));
  EXPECT_EQ(countFiles(store_ + "/entries"), 1u);
}

TEST_F(ShareTest, PushRefusesAChainThatLostItsAnchorUntilTheAnchorIsRemoved) {
  const std::string local = root("a");
  record(local, 1);
  const PushReport first = push(local);
  record(local, 2);
  push(local);
  const std::string chain = chainOf(first.Source);
  std::string text = readText(chain);
  text.erase(text.find('\n') + 1);  // the last record removed by hand
  writeText(chain, text);

  auto refused = Push(local, store_, "", false);
  ASSERT_FALSE(refused.ok());
  const std::string anchor = readText(anchorPath(local, store_, first.Source));
  EXPECT_EQ(refused.error().message(),
            fmt::format("this machine last pushed chain record {} to {}, and the store's chain for {} no longer "
                        "contains it — the chain was truncated or rewritten. Refusing to push onto it; run `history "
                        "verify {}` and repair the store first",
                        ShortID(anchor.substr(0, anchor.size() - 1)), store_, first.Source, store_));
  EXPECT_EQ(readText(chain), text);

  std::filesystem::remove(anchorPath(local, store_, first.Source));
  const PushReport again = push(local);
  EXPECT_EQ(again.Pushed, 1);
  EXPECT_EQ(again.NewPayloads, 0);  // its entry file outlived the record
  EXPECT_EQ(again.AlreadyThere, 1);
  expectOnlySound();
}

TEST_F(ShareTest, TwoMachinesPushingOneRevisionShareItsEntry) {
  record(root("a"), 1);
  const PushReport a = push(root("a"));
  useHome("b");
  record(root("b"), 1);
  const PushReport b = push(root("b"));
  EXPECT_NE(a.Source, b.Source);
  EXPECT_EQ(a.NewPayloads, 1);
  EXPECT_EQ(b.NewPayloads, 0);
  EXPECT_EQ(b.Pushed, 1);

  Share s = open();
  EXPECT_EQ(s.Sources.size(), 2u);
  const auto revs = s.Revisions();
  ASSERT_EQ(revs.size(), 2u);
  EXPECT_EQ(revs[0].Payload, revs[1].Payload);
  EXPECT_EQ(countFiles(store_ + "/entries"), 1u);
  const ShareVerifyReport v = verify();
  EXPECT_TRUE(v.Clean());
  EXPECT_EQ(v.Revisions, 1);
  EXPECT_EQ(v.Verified, 1);
}

TEST_F(ShareTest, PullImportsAnotherMachinesRevisionsOnce) {
  const std::string a = root("a");
  record(a, 1);
  record(a, 2);
  const PushReport pushed = push(a);
  // A teammate's writer that kept credentials in a record.
  ShareRecord leaky = open().Revisions()[1];
  leaky.Git->remote = "https://bob:s3cret@example.com/shop.git";
  leaky.Source.clear();
  appendRecord("-teammate", leaky);  // sorts before any machine's chain

  useHome("b");
  const std::string b = root("b");
  const PullReport first = pull(b);
  EXPECT_EQ(first.Repo, "/src/shop");
  EXPECT_EQ(first.Pulled, 2);
  EXPECT_EQ(first.AlreadyLocal, 1);  // the second record of revision 2
  EXPECT_EQ(first.BeyondKeep, 0);

  auto entries = Read(b);
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(idsOf(*entries), (std::vector<std::string>{snapshotID(1), snapshotID(2)}));
  for (const Entry& e : *entries) {
    EXPECT_EQ(e.Origin, e.ID == snapshotID(2) ? "-teammate" : pushed.Source);
    auto snap = Load(b, e);
    ASSERT_TRUE(snap.ok()) << snap.error().message();
    EXPECT_EQ((*snap)->facts->size(), e.ID == snapshotID(1) ? 1u : 2u);
  }
  EXPECT_THAT(readText(LogPath(b)), Not(HasSubstr("s3cret")));

  const PullReport second = pull(b);
  EXPECT_EQ(second.Pulled, 0);
  EXPECT_EQ(second.AlreadyLocal, 3);
}

TEST_F(ShareTest, PullGoesOnPastPrunedAndMissingRevisionsAndStopsAtATamperedOne) {
  const std::string a = root("a");
  for (uint32_t n = 1; n <= 4; n++) record(a, n);
  push(a);
  auto gc = SharedGC(store_, gcOptions(3, std::nullopt, true));
  ASSERT_TRUE(gc.ok()) << gc.error().message();
  std::filesystem::remove(ShareEntryPath(store_, snapshotID(2)));
  const std::string third = ShareEntryPath(store_, snapshotID(3));
  const std::string intact = readText(third);
  auto json = gzipDecompress(intact);
  ASSERT_TRUE(json.ok());
  std::string altered = *json;
  altered.replace(altered.find("m1"), 2, "m9");
  writeText(third, *gzipCompress(altered));

  useHome("b");
  const std::string b = root("b");
  auto stopped = Pull(b, store_, "", {});
  ASSERT_FALSE(stopped.ok());
  EXPECT_TRUE(stopped.error().is(kErrTampered)) << stopped.error().message();
  EXPECT_THAT(stopped.error().message(), HasSubstr("does not match the digest its chain record carries"));
  auto none = Read(b);
  EXPECT_TRUE(!none.ok() || none->empty());

  writeText(third, intact);
  const PullReport r = pull(b);
  EXPECT_THAT(r.Pruned, ElementsAre(ShortID(snapshotID(1))));
  EXPECT_THAT(r.Gaps, ElementsAre(ShortID(snapshotID(2))));
  EXPECT_EQ(r.Pulled, 2);
}

TEST_F(ShareTest, PullLeavesOutASourceWhoseChainDoesNotReadAndTakesTheOthers) {
  const std::string a = root("a");
  record(a, 1);
  record(a, 2);
  push(a);
  const std::string broken = chainOf("-broken");
  writeText(broken, "{\"prev\":\"\",\"kind\":\"revision\"}\nnot a record\n");

  useHome("b");
  const std::string b = root("b");
  ::testing::internal::CaptureStderr();
  const PullReport r = pull(b);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.Pulled, 2);
  ASSERT_EQ(r.SkippedSources.size(), 1u);
  EXPECT_THAT(r.SkippedSources[0], ::testing::StartsWith(broken + ":2: malformed record"));
  EXPECT_THAT(log, HasSubstr("[history] warning: pull skips a source whose chain does not read: " + broken + ":2:"));
  // Verify still lists the break.
  const ShareVerifyReport v = verify();
  ASSERT_FALSE(v.Problems.empty());
  EXPECT_EQ(v.Problems[0].Kind, "chain-break");
}

TEST_F(ShareTest, APayloadSwappedForABombIsTamperedForVerifyAndPull) {
  const std::string a = root("a");
  record(a, 1);
  push(a);
  // Megabytes of zeros from a few kilobytes, in members that carry their
  // lengths as the writer makes them.
  auto bomb = gzipCompress(std::string(size_t{24} << 20, '\0'));
  ASSERT_TRUE(bomb.ok());
  ASSERT_LT(bomb->size(), size_t{64} << 10);
  writeText(ShareEntryPath(store_, snapshotID(1)), *bomb);

  const ShareVerifyReport v = verify();
  ASSERT_EQ(v.Problems.size(), 1u);
  EXPECT_EQ(v.Problems[0].Kind, "tampered");
  EXPECT_THAT(v.Problems[0].Detail, HasSubstr("does not match the digest its chain record carries"));

  useHome("b");
  auto pulled = Pull(root("b"), store_, "", {});
  ASSERT_FALSE(pulled.ok());
  EXPECT_TRUE(pulled.error().is(kErrTampered)) << pulled.error().message();
}

// Anyone who can write the store can put a link, a FIFO or a device where
// a file of it belongs, or link one of its directories elsewhere: push,
// pull and verify read none of it (no link followed, no FIFO waited on, no
// device read), name what they met as tampering, and write nothing outside.
TEST_F(ShareTest, AHostileStoreIsReadAsItsOwnRegularFilesOnly) {
  namespace fs = std::filesystem;
  const std::string outside = tmp_ / "outside";
  fs::create_directories(outside);
  struct Case {
    std::string name;
    std::function<void(const std::string& chain, const std::string& entry)> make;
    std::string why;  // in every command's answer
  };
  const Case cases[] = {
      {"the chain a link to a device",
       [](const std::string& chain, const std::string&) {
         fs::remove(chain);
         fs::create_symlink("/dev/zero", chain);
       },
       "not a regular file"},
      {"the chain a FIFO",
       [](const std::string& chain, const std::string&) {
         fs::remove(chain);
         ASSERT_EQ(::mkfifo(chain.c_str(), 0644), 0);
       },
       "not a regular file"},
      {"the format marker a link to a device",
       [this](const std::string&, const std::string&) {
         fs::remove(store_ + "/format");
         fs::create_symlink("/dev/zero", store_ + "/format");
       },
       "not a regular file"},
      {"an entry a link to a device",
       [](const std::string&, const std::string& entry) {
         fs::remove(entry);
         fs::create_symlink("/dev/zero", entry);
       },
       "not a regular file"},
      {"the entries linked out of the store",
       [&](const std::string&, const std::string&) {
         fs::rename(store_ + "/entries", outside + "/entries");
         fs::create_symlink(outside + "/entries", store_ + "/entries");
       },
       "is a symbolic link, not a directory"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_ = tmp_ / ("team/store-" + std::to_string(++n));
    useHome("a");
    const std::string a = root("a-" + std::to_string(n));
    record(a, 1);
    const PushReport pushed = push(a);
    c.make(chainOf(pushed.Source), ShareEntryPath(store_, snapshotID(1)));
    record(a, 2);

    useHome("b");
    ::testing::internal::CaptureStderr();
    auto pulled = Pull(root("b-" + std::to_string(n)), store_, "", {});
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(pulled.ok());
    EXPECT_THAT(pulled.error().message(), HasSubstr(c.why));
    auto verified = VerifyShare(store_);
    const std::string verdict =
        verified.ok() ? (verified->Problems.empty() ? "" : verified->Problems[0].Kind + ": " + verified->Problems[0].Detail)
                      : verified.error().message();
    EXPECT_THAT(verdict, HasSubstr(c.why));
    if (verified.ok()) EXPECT_THAT(verdict, ::testing::StartsWith("tampered: "));
    useHome("a");
    auto again = Push(a, store_, "", false);
    if (c.name != "an entry a link to a device") {
      ASSERT_FALSE(again.ok());
      EXPECT_THAT(again.error().message(), HasSubstr(c.why));
    }
  }
  // The first of the revisions left the store with it; nothing more did.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside + "/entries"), fs::directory_iterator()), 1);
}

// A chain altered by hand is named as tampered, not as a store without
// revisions.
TEST_F(ShareTest, PullNamesATamperedChainAsTampered) {
  const std::string a = root("a");
  record(a, 1);
  record(a, 2);
  const PushReport pushed = push(a);
  std::string text = readText(chainOf(pushed.Source));
  text.replace(text.find("\"prev\":\"sha256:"), 20, "\"prev\":\"sha256:0000");
  writeText(chainOf(pushed.Source), text);

  useHome("b");
  ::testing::internal::CaptureStderr();
  auto pulled = Pull(root("b"), store_, "", {});
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(pulled.ok());
  EXPECT_TRUE(pulled.error().is(kErrTampered)) << pulled.error().message();
  EXPECT_THAT(pulled.error().message(), HasSubstr("every chain that records one is tampered"));
  EXPECT_THAT(pulled.error().message(), HasSubstr("chain broken"));
}

TEST_F(ShareTest, PullKeepsAtMostTheNewestRevisionKeep) {
  const std::string a = root("a");
  for (uint32_t n = 1; n <= 5; n++) record(a, n);
  push(a);
  useHome("b");
  const struct {
    const char* name;
    PullOptions opts;
    std::vector<uint32_t> want;
    int64_t beyond;
    bool contents;
  } cases[] = {
      {"cap 2, no contents", {.Keep = {.RevisionKeep = 2}, .Blobs = false}, {4, 5}, 3, false},
      {"no cap", {.Keep = {.RevisionKeep = -1}}, {1, 2, 3, 4, 5}, 0, true},
      {"cap above the count", {.Keep = {.RevisionKeep = 9}}, {1, 2, 3, 4, 5}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string b = root(std::string("b-") + c.name);
    for (int run = 0; run < 2; run++) {
      const PullReport r = pull(b, c.opts);
      EXPECT_EQ(r.Pulled, run == 0 ? static_cast<int64_t>(c.want.size()) : 0);
      EXPECT_EQ(r.AlreadyLocal, run == 0 ? 0 : static_cast<int64_t>(c.want.size()));
      EXPECT_EQ(r.BeyondKeep, c.beyond);
    }
    auto entries = Read(b);
    ASSERT_TRUE(entries.ok());
    std::vector<std::string> want;
    for (uint32_t n : c.want) want.push_back(snapshotID(n));
    EXPECT_EQ(idsOf(*entries), want);
    for (const Entry& e : *entries) {
      EXPECT_EQ(e.Blob.has_value(), c.contents);
      EXPECT_EQ(Load(b, e).ok(), c.contents);
    }
    EXPECT_EQ(std::filesystem::exists(b + "/seg"), c.contents);
  }
}

TEST_F(ShareTest, SharedGCRemovesWhatNoPolicyKeepsAndRecordsItFirst) {
  const struct {
    const char* name;
    SharedGCOptions opts;
    std::string policy;
    std::vector<uint32_t> removed;
  } cases[] = {
      {"keep-last", gcOptions(2), "keep-last 2", {1, 2, 3}},
      {"keep-since", gcOptions(0, at("2026-01-01T00:00:04Z")), "keep-since 2026-01-01T00:00:04Z", {1, 2, 3}},
      {"both", gcOptions(1, at("2026-01-01T00:00:03+00:00")), "keep-last 1, keep-since 2026-01-01T00:00:03Z", {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_ = tmp_ / (std::string("team-") + c.name);
    const std::string a = root(std::string("a-") + c.name);
    for (uint32_t n = 1; n <= 5; n++) record(a, n);
    const PushReport pushed = push(a);
    const std::string chain = readText(chainOf(pushed.Source));

    SharedGCOptions dry = c.opts;
    auto plan = SharedGC(store_, dry);
    ASSERT_TRUE(plan.ok()) << plan.error().message();
    EXPECT_EQ(plan->Policy, c.policy);
    EXPECT_EQ(plan->Revisions, 5);
    EXPECT_EQ(plan->Kept, 5 - static_cast<int64_t>(c.removed.size()));
    std::vector<std::string> ids;
    int64_t bytes = 0;
    for (const SharedGCRemoval& r : plan->Removals) {
      ids.push_back(r.ID);
      bytes += r.Bytes;
      EXPECT_EQ(r.Source, pushed.Source);
      EXPECT_EQ(r.Repo, "/src/shop");
      EXPECT_EQ(r.Bytes, static_cast<int64_t>(std::filesystem::file_size(ShareEntryPath(store_, r.ID))));
    }
    std::vector<std::string> want;
    for (uint32_t n : c.removed) want.push_back(snapshotID(n));
    EXPECT_EQ(ids, want);
    EXPECT_EQ(plan->Bytes, bytes);
    EXPECT_EQ(readText(chainOf(pushed.Source)), chain);  // a dry run writes nothing
    EXPECT_EQ(countFiles(store_ + "/entries"), 5u);

    SharedGCOptions apply = c.opts;
    apply.Apply = true;
    apply.Now = at("2026-02-03T04:05:06.7Z");
    auto done = SharedGC(store_, apply);
    ASSERT_TRUE(done.ok()) << done.error().message();
    EXPECT_TRUE(done->Applied);
    EXPECT_EQ(done->Removals.size(), c.removed.size());
    Share s = open();
    const ShareRecord& prune = s.Records.back();
    EXPECT_EQ(prune.Kind, "prune");
    EXPECT_EQ(prune.At, "2026-02-03T04:05:06Z");
    EXPECT_EQ(prune.Policy, c.policy);
    EXPECT_EQ(prune.Pruned, want);
    EXPECT_EQ(s.Records.size(), 6u);
    EXPECT_EQ(countFiles(store_ + "/entries"), 5 - c.removed.size());
    const ShareVerifyReport v = verify();
    EXPECT_TRUE(v.Clean());
    EXPECT_EQ(v.Pruned, static_cast<int64_t>(c.removed.size()));

    auto again = SharedGC(store_, apply);
    ASSERT_TRUE(again.ok());
    EXPECT_THAT(again->Removals, IsEmpty());
    EXPECT_EQ(again->Kept, 5);
    EXPECT_EQ(open().Records.size(), 6u);  // nothing to record
    // The anchor stays where the push left it, so the next push proceeds.
    record(a, 6);
    EXPECT_EQ(push(a).Pushed, 1);
  }

  auto none = SharedGC(store_, gcOptions(0));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "shared gc needs a retention policy: --keep-last or --keep-since");
}

// Other machines may be pushing into the store as it is collected: an
// applied collection removes only the temporary files older than an hour,
// which a killed push left; a dry run removes none.
TEST_F(ShareTest, SharedGCRemovesTheTemporaryFilesAKilledPushLeft) {
  const std::string a = root("a");
  record(a, 1);
  push(a);
  const auto now = at("2026-02-03T04:05:06Z");
  const auto setModified = [](const std::string& p, std::chrono::system_clock::time_point t) {
    const timespec ts{std::chrono::system_clock::to_time_t(t), 0};
    const timespec times[2] = {ts, ts};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
  };
  const std::string old_entry = store_ + "/entries/.tmp-entry-1111";
  const std::string old_marker = store_ + "/format.tmp-2222";
  const std::string pushing = store_ + "/entries/.tmp-entry-3333";
  for (const std::string& p : {old_entry, old_marker, pushing}) writeText(p, "partial");
  setModified(old_entry, now - std::chrono::hours(2));
  setModified(old_marker, now - std::chrono::minutes(61));
  setModified(pushing, now - std::chrono::minutes(59));

  auto dry = SharedGC(store_, gcOptions(5));
  ASSERT_TRUE(dry.ok()) << dry.error().message();
  EXPECT_EQ(dry->StaleTemps, 0);
  EXPECT_TRUE(std::filesystem::exists(old_entry));

  SharedGCOptions apply = gcOptions(5, std::nullopt, true);
  apply.Now = now;
  auto done = SharedGC(store_, apply);
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(done->StaleTemps, 2);
  EXPECT_FALSE(std::filesystem::exists(old_entry));
  EXPECT_FALSE(std::filesystem::exists(old_marker));
  EXPECT_TRUE(std::filesystem::exists(pushing));
  expectOnlySound();
}

TEST_F(ShareTest, SharedGCRefusesAnIDThatCannotNameAFileAndWritesNothing) {
  for (const std::string& bad : {std::string("sha256:../../x"), "sha256:" + std::string(64, 'A')}) {
    SCOPED_TRACE(bad);
    store_ = tmp_ / ("team-" + std::to_string(bad.size()));
    const std::string a = root("a-" + std::to_string(bad.size()));
    record(a, 1);
    record(a, 2);
    const PushReport pushed = push(a);
    ShareRecord odd = open().Revisions()[0];
    odd.ID = bad;
    odd.Source.clear();
    appendRecord(pushed.Source, odd);
    const std::string chain = readText(chainOf(pushed.Source));

    auto r = SharedGC(store_, gcOptions(1, std::nullopt, true));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(),
              fmt::format("{}:3: revision id {} is not of the form the store writes (sha256: and 64 lowercase hex "
                          "digits) — refusing to use it as a file name",
                          chainOf(pushed.Source), base::quote(bad)));
    EXPECT_EQ(readText(chainOf(pushed.Source)), chain);
    EXPECT_EQ(countFiles(store_ + "/entries"), 2u);

    useHome("b");
    auto pulled = Pull(root("b-" + std::to_string(bad.size())), store_, "", {});
    ASSERT_FALSE(pulled.ok());
    EXPECT_TRUE(pulled.error().is(kErrTampered)) << pulled.error().message();
    useHome("a");
  }
}

TEST_F(ShareTest, AppendRepairsATornTailWithoutChangingWhatReadersSee) {
  ASSERT_TRUE(initShare(store_).ok());
  const std::string chain = chainOf("m");
  auto lineOf = [](std::string prev, uint32_t n) {
    ShareRecord r;
    r.Prev = std::move(prev);
    r.Kind = "revision";
    r.Repo = "/src/shop";
    r.ID = snapshotID(n);
    return *EncodeRecord(r);
  };
  const std::string first = lineOf("", 1);
  const std::string whole = lineOf(ShareRecordHash(first), 2);
  const struct {
    const char* name;
    std::string tail;       // the last line, left without its line feed
    std::string tail_kept;  // what stays of it
    std::string prev;       // the head readers see
    size_t records;
  } cases[] = {
      {"parseable tail completed", whole, whole + "\n", ShareRecordHash(whole), 3},
      {"parseable tail with CR", whole + "\r", whole + "\r\n", ShareRecordHash(whole), 3},
      {"torn tail cut", whole.substr(0, whole.size() / 2), "", ShareRecordHash(first), 2},
      {"blank tail cut", "  ", "", ShareRecordHash(first), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(chain, first + "\n" + c.tail);
    ASSERT_EQ(open().Heads.at("m"), c.prev);
    const std::string next = lineOf(c.prev, 3);
    ASSERT_TRUE(appendChain(chain, next + "\n").ok());
    EXPECT_EQ(readText(chain), first + "\n" + c.tail_kept + next + "\n");
    EXPECT_EQ(open().Records.size(), c.records);
  }
}

TEST_F(ShareTest, TwoProcessesPushingOneChainAtOnceKeepItLinked) {
  ASSERT_TRUE(SourceID().ok());  // one source for both
  constexpr uint32_t kEach = 15;
  for (int k = 0; k < 2; k++) {
    for (uint32_t i = 1; i <= kEach; i++) record(root(std::to_string(k)), static_cast<uint32_t>(k) * 100 + i);
  }
  pid_t children[2];
  for (int k = 0; k < 2; k++) {
    children[k] = ::fork();
    ASSERT_GE(children[k], 0);
    if (children[k] == 0) {
      auto r = Push(root(std::to_string(k)), store_, "", false);
      ::_exit(r.ok() && r->Pushed == kEach ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Share s = open();
  EXPECT_EQ(s.Sources.size(), 1u);
  EXPECT_EQ(s.Revisions().size(), 2u * kEach);
  expectOnlySound();
  EXPECT_EQ(push(root("0")).AlreadyThere, kEach);
  EXPECT_EQ(push(root("1")).AlreadyThere, kEach);
}

// A writer killed at a point leaves a store that verifies (pruned
// revisions aside) and that the next push, pull and collection accept.
class ShareCrash : public ShareTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShareCrash, KilledWriterLeavesASoundStore) {
  const std::string point = GetParam();
  const bool in_gc = point == "prune records appended" || point == "pruned entry removed";
  const std::string a = root("a");
  for (uint32_t n = 1; n <= 3; n++) record(a, n);
  if (in_gc) push(a);
  record(a, 4);

  EXPECT_EXIT(
      {
        setSplitChainAppendForTesting(true);
        setCrashPointForTesting([&](std::string_view p) {
          if (p == point) ::raise(SIGKILL);
        });
        if (in_gc) {
          (void)SharedGC(store_, gcOptions(1, std::nullopt, true));
        } else {
          (void)Push(a, store_, "", false);
        }
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");

  expectOnlySound();
  record(a, 5);
  const PushReport next = push(a);
  EXPECT_EQ(next.Pushed + next.AlreadyThere, 5);
  EXPECT_TRUE(next.Failed.empty());
  auto gc = SharedGC(store_, gcOptions(2, std::nullopt, true));
  ASSERT_TRUE(gc.ok()) << gc.error().message();
  expectOnlySound();

  useHome("b");
  const PullReport pulled = pull(root("b"));
  EXPECT_EQ(pulled.Pulled, 2);
  EXPECT_TRUE(pulled.Gaps.empty());
}

INSTANTIATE_TEST_SUITE_P(Points, ShareCrash,
                         ::testing::Values("shared entry staged", "shared entries written", "chain append half written",
                                           "prune records appended", "pruned entry removed"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace tarvo::history
