/*
 * Checks the blame command at two levels. The command tests use a fixture that appends history
 * entries in a scratch repository, dispatches the command and captures both streams, while the
 * render tests call the text functions and resolveStoreDir directly on hand-made values. The
 * fixture derives ids, times and commits from one running counter, so entries are in time order
 * and the expected headers can be worked out beforehand. The last test adds a shared store beside
 * the local history and ends by altering one of its payloads.
 */
#include "pkg/command/blame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "internal/base/fs.h"
#include "internal/history/write.h"
#include "internal/workspace/testtree.h"
#include "pkg/command/history_common.h"
#include "pkg/history/share_fixture.h"

namespace tarvo::command {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using workspace::testing::TempTree;

std::string blameFactLine(std::string_view name, int line) {
  return fmt::format(R"({{"kind":"module","name":"{}","file":"{}.go","line":{}}})", name, name, line);
}

// A repository whose history lives in <repo>/hist (through its skelda.yaml),
// recorded with the history writer.
struct BlameFixture {
  std::string out, err;
  // The sinks write into out and err, so the strings are declared, and thereby constructed, before
  // them.
  base::StringSink out_sink{out}, err_sink{err};
  Runner r;
  TempTree t;
  std::string repo;
  uint32_t recorded = 0;

  BlameFixture() {
    // The runner keeps pointers to the fixture's own sinks, so a copied fixture would still write
    // into the strings of the first one.
    r.out = &out_sink;
    r.err = &err_sink;
    r.spawn_update_refresh = nullptr;
    // The expected messages start with this short name, which shows that they take it from the
    // runner rather than from fixed text.
    r.bin.name = "tv";
    repo = t.Mkdir("repo");
    // The directory set here has to match the one Record appends to, or the command would find no
    // history.
    t.Write("repo/skelda.yaml", "history:\n  dir: hist\n");
  }

  // Appends one revision holding these lines and returns its entry for building expected headers.
  // Either dirty or with_git = false makes it a working revision, which the command leaves out by
  // default.
  history::Entry Record(std::vector<std::string> lines, bool dirty = false, bool with_git = true) {
    ++recorded;
    history::Entry e;
    // Seven digits and 57 letters make the 64 hex digits of a SHA-256 id. The counter comes first
    // because a short id shows only seven characters: the first revision is listed as 0000001.
    e.ID = fmt::format("sha256:{:07d}{}", recorded, std::string(57, 'a'));
    e.Repo = "github.com/acme/shop";
    // The counter fills the seconds, so times grow with each call and remain valid for up to 59
    // revisions in a fixture.
    e.At = fmt::format("2026-02-03T04:05:{:02d}Z", recorded);
    e.Epoch = "0123456789ab";
    if (with_git) {
      e.Git = facts::GitInfo{};
      // The letter and eleven digits fill exactly the twelve characters a header shows; the ffff
      // behind them must not appear in the output.
      e.Git->commit = fmt::format("c{:011d}ffff", recorded);
      e.Git->ref = "main";
      e.Git->dirty = dirty;
    }
    history::Contents c;
    c.FactLines = std::move(lines);
    // The receipt repeats the entry's id, time and git data, so that both describe the same
    // revision.
    c.Receipt.snapshot_id = e.ID;
    c.Receipt.repo_path = repo;
    c.Receipt.generated_at = e.At;
    c.Receipt.git = e.Git;
    auto wrote = history::Append(repo + "/hist", e, history::Options{}, c, 0);
    EXPECT_TRUE(wrote.ok()) << wrote.error().message();
    return e;
  }

  // Puts the subcommand in front, so tests list only what follows it, and empties both streams, so
  // each check sees a single call.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "blame");
    out.clear();
    err.clear();
    return *r.Dispatch({}, args);
  }
};

// Fits only entries recorded clean and with git data, since it dereferences e.Git and leaves no
// place for a dirty mark.
std::string blameHeader(const history::Entry& e) {
  return fmt::format("{}  {}  ({}, main)\n", history::ShortID(e.ID), shortDate(e.At), e.Git->commit.substr(0, 12));
}

TEST(BlameCommand, UsageAndMissingPattern) {
  BlameFixture f;
  EXPECT_EQ(f.Run({"-h"}), 0);
  EXPECT_THAT(f.err, StartsWith("Usage: tv blame [flags] <pattern> [repo_path|config_path]\n\n"
                                "Show when something entered the architecture and when it left.\n\n"));
  EXPECT_THAT(f.err, HasSubstr("Flags:\n  -all\n    \tinclude working revisions (uncommitted trees)\n"));
  EXPECT_THAT(f.err, HasSubstr("  -store string\n    \talso search a shared history store"));
  EXPECT_TRUE(f.out.empty());

  EXPECT_EQ(f.Run({"--bogus"}), 2);
  EXPECT_THAT(f.err, StartsWith("flag provided but not defined: -bogus\nUsage: tv blame"));

  EXPECT_EQ(f.Run({}), 2);
  EXPECT_EQ(f.err, "tv blame: needs something to look for, e.g. `tv blame internal/server`\n");
}

// The report goes to the error stream although the status is 0, so whoever reads the output gets
// nothing to misread as events.
TEST(BlameCommand, NoHistoryIsReportedWithStatusZero) {
  BlameFixture f;
  EXPECT_EQ(f.Run({"cart", f.repo}), 0);
  EXPECT_THAT(f.err, StartsWith("No architecture history for " + f.repo + ".\n"));
  EXPECT_TRUE(f.out.empty());
}

// Of the four revisions the second is dirty and the third has no git data, which leaves the first
// and fourth to search. In those, cart appears once and then vanishes, giving two events.
TEST(BlameCommand, TextListsEventsOfCommittedRevisions) {
  BlameFixture f;
  const auto first = f.Record({blameFactLine("web", 1), blameFactLine("cart", 3)});
  f.Record({blameFactLine("web", 1), blameFactLine("cart", 3), blameFactLine("cartx", 0)}, /*dirty=*/true);
  f.Record({blameFactLine("web", 1), blameFactLine("cart", 3)}, false, /*with_git=*/false);
  const auto gone = f.Record({blameFactLine("web", 1)});

  // The upper-case pattern checks that matching ignores case.
  ASSERT_EQ(f.Run({"CART", f.repo}), 0) << f.err;
  EXPECT_EQ(f.out, blameHeader(first) + "    + module      cart  (cart.go:3)\n" + blameHeader(gone) +
                       "    - module      cart  (cart.go:3)\n"
                       "\n2 events across 2 searched revisions.\n");

  // Working revisions are searched only when asked for.
  ASSERT_EQ(f.Run({"--all", "--first", "--full", "cartx", f.repo}), 0) << f.err;
  EXPECT_THAT(f.out, HasSubstr("c00000000002, main, dirty)\n    + " + blameFactLine("cartx", 0) + "\n"));
  // The search stops at the second revision, the first to hold cartx, so two of the four are
  // counted and the later removal is not reported.
  EXPECT_THAT(f.out, HasSubstr("\n1 event across 2 searched revisions.\n"));
}

TEST(BlameCommand, JSONWithoutEvents) {
  BlameFixture f;
  f.Record({blameFactLine("web", 1)});
  ASSERT_EQ(f.Run({"--json", "nothing", f.repo}), 0) << f.err;
  // Events is null rather than an empty list when nothing matches, while Scanned still counts the
  // one revision.
  EXPECT_EQ(f.out,
            "{\n  \"Pattern\": \"nothing\",\n  \"Events\": null,\n  \"Scanned\": 1,\n  \"Skipped\": 0,\n"
            "  \"Pruned\": 0\n}\n");
}

TEST(BlameCommand, StoreThatCannotBeOpenedIsFatal) {
  BlameFixture f;
  // The local history would match web, yet the unusable store ends the command before any of it is
  // printed.
  f.Record({blameFactLine("web", 1)});
  EXPECT_EQ(f.Run({"--store", "/nonexistent-tarvo-store", "web", f.repo}), 2);
  EXPECT_THAT(f.err, StartsWith("tv blame: "));
  EXPECT_TRUE(f.out.empty());
}

TEST(BlameRender, LineHeads) {
  // Not JSON, so it can't be decoded: the short form keeps 120 of the 130 characters and adds an
  // ellipsis.
  const std::string longLine = std::string(130, 'x');
  struct Case {
    std::string line;
    bool full;
    std::string want;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"module","name":"a","file":"a.go","line":7})", false, "module      a  (a.go:7)"},
      {R"({"kind":"module","name":"a","file":"a.go","line":0})", false, "module      a"},
      {R"({"kind":"module","name":"a","line":4})", false, "module      a"},
      {R"({"title":"Cycle: a -> b","kind":"cycle"})", false, "Cycle: a -> b"},
      {R"({"kind":"module","name":"a","line":"7"})", false, R"({"kind":"module","name":"a","line":"7"})"},
      {longLine, false, std::string(120, 'x') + "…"},
      {longLine, true, longLine},
      {R"({"kind":"module","name":"a","file":"a.go","line":7})", true,
       R"({"kind":"module","name":"a","file":"a.go","line":7})"},

      // A name decoded from its line is shown escaped: it cannot start a
      // line of its own or reach the terminal as a control byte.
      {R"({"kind":"module","name":"m\n::error::x","file":"a\u001b]0;T\u0007.go","line":7})", false,
       R"(module      m\n::error::x  (a\x1b]0;T\a.go:7))"},
      {R"({"title":"Cycle: a\n## b","kind":"cycle"})", false, R"(Cycle: a\n## b)"},
      {"raw \xFF\x1b", true, "raw \xEF\xBF\xBD\\x1b"},
  };
  for (const Case& c : cases) EXPECT_EQ(blameLine(c.line, c.full), c.want) << c.line;
}

TEST(BlameRender, NotesAndStoreOrigins) {
  history::Blame b;
  b.Pattern = "a\"b";
  b.Scanned = 1;
  b.Skipped = 1;
  b.Pruned = 1;
  EXPECT_EQ(renderBlame(b, false, false),
            "Nothing matching \"a\\\"b\" in 1 searched revision.\n"
            "1 older revision could not be searched: their contents are no longer stored,\n"
            "so anything that appeared and vanished within them is invisible here.\n"
            "1 revision were pruned from the shared store by retention — removed on record,\nnot missing.\n");
  b.Skipped = 0;
  b.Pruned = 0;
  EXPECT_EQ(unreadNote(b), "");

  history::BlameEvent e;
  e.Entry.ID = "sha256:abcdef0123";
  // Text that isn't a time is shown as it stands.
  e.Entry.At = "not a time";
  e.Origins = {"local", "store:laptop"};
  e.Added = {"plain"};
  b.Events = {e};
  // This entry has no decorations, so the two-space gaps on either side of them meet and four
  // blanks stand before the bracket.
  EXPECT_EQ(renderBlame(b, false, true),
            "abcdef0  not a time    [local, store:laptop]\n    + plain\n\n1 event across 1 searched revision.\n");
}

TEST(BlameRender, StoreDirectory) {
  config::Config cfg;
  cfg.history.shared_dir = "team/store";
  EXPECT_EQ(resolveStoreDir("", "/src/shop", cfg).value(), "/src/shop/team/store");
  EXPECT_EQ(resolveStoreDir("/abs/store", "/src/shop", cfg).value(), "/abs/store");
  EXPECT_EQ(resolveStoreDir("rel", "/src/shop", cfg).value(), "/src/shop/rel");
  // With neither source set the result must be empty, not the repository path, since empty is what
  // tells historyWithStore to open no store.
  cfg.history.shared_dir.clear();
  EXPECT_EQ(resolveStoreDir("", "/src/shop", cfg).value(), "");
}

TEST(BlameCommand, StoreRevisionsAreSearchedAndNamedByOrigin) {
  BlameFixture f;
  const auto first = f.Record({blameFactLine("web", 1)});
  // Placed inside the repository so that the relative shared_dir further down reaches the same
  // store.
  history::testing::ShareStoreFixture store(f.t.Mkdir("repo/team/store"));
  auto committed = [](std::string commit) {
    facts::GitInfo g;
    g.ref = "main";
    g.commit = std::move(commit);
    return g;
  };
  history::Entry teammate;
  teammate.ID = history::testing::ShareTestID("teammate");
  teammate.At = "2026-02-03T05:00:00Z";
  teammate.Git = committed("d00000000000ffff");
  // Carries the id of the local revision, so the union holds it once: with the teammate's, two
  // revisions are searched, not three.
  store.PushRevision("m1", history::testing::ShareTestPayload(first.ID, first.Repo, {blameFactLine("web", 1)}),
                     first.At, first.Git);
  store.PushRevision("m2",
                     history::testing::ShareTestPayload(teammate.ID, first.Repo,
                                                        {blameFactLine("web", 1), blameFactLine("cart", 3)}),
                     teammate.At, teammate.Git);
  // A teammate's working tree is left out like a local one.
  facts::GitInfo dirty = committed("e00000000000ffff");
  dirty.dirty = true;
  store.PushRevision("m2", history::testing::ShareTestPayload(history::testing::ShareTestID("dirty"), first.Repo, {}),
                     "2026-02-03T05:30:00Z", dirty);
  const auto pruned = history::testing::ShareTestID("pruned");
  store.PushRevision("m2", history::testing::ShareTestPayload(pruned, first.Repo, {}), "2026-02-03T06:00:00Z",
                     committed("f00000000000ffff"));
  // The removal is put on record before the payload file is deleted, so the revision counts as
  // pruned instead of skipped and brings up the retention note.
  store.Prune("m2", {pruned}, "2026-02-04T00:00:00Z", "keep-last 2");
  std::filesystem::remove(history::ShareEntryPath(store.dir(), pruned));

  ASSERT_EQ(f.Run({"--store", store.dir(), "cart", f.repo}), 0) << f.err;
  const std::string header = history::ShortID(teammate.ID) + "  2026-02-03 05:00  (d00000000000, main, from m2)  [store:m2]\n";
  EXPECT_EQ(f.out, header +
                       "    + module      cart  (cart.go:3)\n"
                       "\n1 event across 2 searched revisions.\n"
                       "1 revision were pruned from the shared store by retention — removed on record,\nnot missing.\n");

  // The store from the configuration, relative to the repository.
  f.t.Write("repo/skelda.yaml", "history:\n  dir: hist\n  shared_dir: team/store\n");
  ASSERT_EQ(f.Run({"--json", "cart", f.repo}), 0) << f.err;
  EXPECT_THAT(f.out, HasSubstr("\"origins\": [\n        \"store:m2\"\n      ]"));

  // A store revision whose payload was altered stops the search.
  store.PutPayload(history::testing::ShareTestPayload(teammate.ID, first.Repo, {blameFactLine("forged", 1)}));
  // The replaced payload keeps the teammate's id but has other contents, so the digest no longer
  // agrees. The whole command fails, even though the local revision could still be read.
  EXPECT_EQ(f.Run({"cart", f.repo}), 2);
  EXPECT_THAT(f.err, StartsWith("tv blame: "));
  EXPECT_THAT(f.err, HasSubstr("the stored payload does not match the digest its chain record carries"));
  EXPECT_TRUE(f.out.empty());
}

}  // namespace
}  // namespace tarvo::command
